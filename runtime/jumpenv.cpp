// jumpenv.cpp - the non-local exit through the chain of jump environments,
// and catch-and-run, the frame in which an eval keeps catching its dies.
//
// Codes: 0 the environment was just pushed, 1 restart the top-level run,
// 2 exit, 3 a die caught by an eval (resume at VN_restartop).
#include "vorn.h"

#include <stdlib.h>

void Vorn_jump_env_jump(int code) {
    if (VN_top_env->prev) siglongjmp(VN_top_env->buf, code);
    // Only the start environment is left: no frame can take the jump.
    if (code == 2) exit(VN_statusvalue);
    fputs("panic: top_env\n", stderr);
    exit(1);
}

// An eval entered while the current environment belongs to a nested run
// loop's caller (must_catch) gets an environment of its own here, so that
// its dies come back to this frame instead of unwinding that caller. Each
// caught die restarts the loop at the op after the eval, under the same
// environment; any other jump is passed on once this frame is undone.
OP *Vorn_docatch(OP *o) {
    dJUMP_ENV;
    volatile int ret;
    OP *volatile oldop = VN_op;
    JUMP_ENV_PUSH(ret);
    switch (ret) {
    case 0:
        VN_op = o;
        break;
    case 3:
        if (VN_restartop) {
            VN_op = VN_restartop;
            VN_restartop = 0;
            break;
        }
        [[fallthrough]];
    default:
        JUMP_ENV_POP;
        VN_op = oldop;
        JUMP_ENV_JUMP(ret);
    }
    VN_runops();
    JUMP_ENV_POP;
    VN_op = oldop;
    return 0;
}
