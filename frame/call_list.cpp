// call_list.cpp - running the BEGIN, INIT and END blocks: each code value
// is shifted off its list and called, trapped, in a jump environment of
// its own.
#include "frame/callin_internal.h"
#include "frame/frame_internal.h"

static void leave_scopes_to(I32 depth) {
    while (VN_scopestack_ix > depth) LEAVE;
}

// Messages from here name the place compilation had reached.
static void at_compile_line(U16 line) {
    VN_curcop = &VN_compiling;
    VN_compiling.cop_line = line;
}

// A block that died: its error, with the phase that failed, ends the
// compilation or the clean-up.
static void block_failed(AV *list, SV *err, I32 oldscope) VORN_NORETURN;
static void block_failed(AV *list, SV *err, I32 oldscope) {
    Vorn_sv_catpv(err, list == VN_beginav ? "BEGIN failed--compilation aborted" : "END failed--cleanup aborted");
    leave_scopes_to(oldscope);
    Vorn_croak("%s", SvPV_nolen(err));
}

void Vorn_call_list(I32 oldscope, AV *list) {
    dJUMP_ENV;
    volatile int ret;
    volatile U16 oldline = VN_curcop ? VN_curcop->cop_line : 0;
    while (Vorn_av_len(list) >= 0) {
        SV *cv = Vorn_av_shift(list);
        if (!cv || SvTYPE(cv) != SVt_PVCV) continue;
        Vorn_save_freesv(cv);
        JUMP_ENV_PUSH(ret);
        switch (ret) {
        case 0: {
            PUSHMARK(VN_stack_sp);
            vorn_call_sv(cv, G_EVAL | G_DISCARD | G_EXIT_PASSES);
            SV *err = vorn_errsv();
            STRLEN len = 0;
            if (err && SvOK(err)) (void)SvPV(err, len);
            if (len) {
                JUMP_ENV_POP;
                at_compile_line(oldline);
                block_failed(list, err, oldscope);
            }
            break;
        }
        case 1:
            VN_statusvalue = 1;
            [[fallthrough]];
        case 2:
            // exit in a block ends the program as it asked, with its
            // status; the END blocks not yet run still run.
            leave_scopes_to(oldscope);
            FREETMPS;
            VN_curstash = VN_defstash;
            if (VN_endav) Vorn_call_list(oldscope, VN_endav);
            JUMP_ENV_POP;
            at_compile_line(oldline);
            vorn_exit_unwind();
        case 3:
            if (!VN_restartop) {
                fputs("panic: restartop\n", stderr);
                FREETMPS;
                break;
            }
            JUMP_ENV_POP;
            at_compile_line(oldline);
            JUMP_ENV_JUMP(3);
        }
        JUMP_ENV_POP;
    }
}
