/* A host built without position-independent code that uses an interpreter
 * variable: the program holds its own copy of it, which the library would
 * never see, so vorn_alloc must refuse to make an interpreter for it. */
#include <vorn.h>
#include <stdio.h>

int main(void) {
    VornInterpreter *interp = vorn_alloc();
    if (interp) {
        vorn_free(interp);
        printf("accepted\n");
        return 1;
    }
    printf("refused, stack %s\n", VN_stack_sp ? "set" : "unset");
    return 0;
}
