// vorn.cpp - the vorn program: runs the script its command line names
// with one interpreter, and exits with the script's status.
#include <vorn.h>
#include <stdlib.h>

extern char **environ;

int main(int argc, char **argv) {
    Vorn_OS2_init(environ);
    VornInterpreter *interp = vorn_alloc();
    if (!interp) return 1;
    vorn_construct(interp);
    int status = vorn_parse(interp, 0, argc, argv, 0);
    if (status == 0) status = vorn_run(interp);
    vorn_destruct(interp);
    vorn_free(interp);
    exit(status);
}
