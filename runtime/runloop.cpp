// runloop.cpp - the run loop, and the debugging entry points of the
// interface, which this build keeps inert.
#include "vorn.h"

// The innermost loop of the interpreter: one indirect call and one store
// per op. Signals, tracing and time are never looked at here; anything
// that must interrupt the run does so through the ops themselves.
int Vorn_runops_standard(void) {
    while ((VN_op = VN_op->op_ppaddr()) != 0) {
    }
    VN_tainted = 0;
    return 0;
}

// Op tracing is not part of this build.
int Vorn_runops_debug(void) {
    return Vorn_runops_standard();
}

I32 Vorn_debop(OP *o) {
    (void)o;
    return 0;
}

void Vorn_watch(char **addr) {
    (void)addr;
}

void Vorn_debprofdump(void) {}

void Vorn_cx_dump(CONTEXT *cx) {
    (void)cx;
}
