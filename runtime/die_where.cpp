// die_where.cpp - where a fatal error goes: into $@ and out of the
// innermost eval, or, with no eval active, to standard error and the
// failure exit.
//
// The unwinding runs restore actions (destructors, set-magic) that may die
// again; that die enters here afresh and finds the state as far as this
// one had got, so nothing here is cached across an unwinding step.
#include "runtime/ctl_internal.h"

// Under keep-errors (a cleanup, such as a destructor, dying inside an
// eval that must not lose its own error) each distinct message is
// appended to $@ once; %@ counts how often each was seen.
static void append_cleanup_error(SV *err, const char *msg, STRLEN len) {
    static const char prefix[] = "\t(in cleanup) ";
    HV *seen = GvHV(Vorn_gv_HVadd(VN_errgv));
    SV **count = Vorn_hv_fetch(seen, msg, len, 1);
    if (!count) return;
    if (!SvIOK(*count)) {
        Vorn_sv_setiv(*count, 0);
        if (!SvPOK(err)) Vorn_sv_setpvn(err, "", 0);
        Vorn_sv_catpvn(err, prefix, sizeof prefix - 1);
        Vorn_sv_catpvn(err, msg, len);
    }
    Vorn_sv_inc(*count);
}

static void record_error(const char *msg, STRLEN len) {
    SV *err = vn_errsv();
    if (!err) return;
    if (VN_in_eval & EVAL_KEEPERR) append_cleanup_error(err, msg, len);
    else Vorn_sv_setpvn(err, msg, len);
}

// The innermost eval context, leaving (and emptying) the nested stack
// sets above it.
static I32 find_eval(void) {
    I32 cxix = Vorn_dopoptoeval(cxstack_ix);
    while (cxix < 0 && VN_curstackinfo->prev) {
        Vorn_dounwind(-1);
        Vorn_pop_stackinfo();
        cxix = Vorn_dopoptoeval(cxstack_ix);
    }
    return cxix;
}

static void print_and_fail(const char *msg, STRLEN len) VORN_NORETURN;
static void print_and_fail(const char *msg, STRLEN len) {
    fwrite(msg, 1, len, stderr);
    fflush(stderr);
    Vorn_my_failure_exit();
}

// A failed require fails its caller too, past its own eval.
static OP *rethrow_require(void) {
    SV *err = vn_errsv();
    STRLEN len = 0;
    const char *s = err ? SvPV(err, len) : "";
    if (len) return Vorn_die("%s", s);
    return Vorn_die("Compilation failed in require");
}

// Pops the eval at cxix with everything inside it; the eval's value is
// undef in scalar context. Returns the op after the eval.
static OP *leave_eval(I32 cxix, const char *msg, STRLEN len) {
    if (cxix < cxstack_ix) Vorn_dounwind(cxix);
    CONTEXT *cx;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    if (CxTYPE(cx) != CX_EVAL) {
        fprintf(stderr, "panic: die %.*s", (int)len, msg);
        Vorn_my_exit(1);
    }
    Vorn_cx_popeval(cx);
    U16 optype = cx->u.blk.u.eval.op_type;
    U8 gimme = cx->u.blk.gimme;
    VN_stack_sp = VN_stack_base + cx->u.blk.saved_sp;
    if (gimme == GIMME_SCALAR) {
        SV **sp = VN_stack_sp;
        EXTEND(sp, 1);
        *++sp = &VN_sv_undef;
        VN_stack_sp = sp;
    }
    VN_curpm = newpm;
    LEAVE;
    if (optype == OP_REQUIRE) return rethrow_require();
    return Vorn_pop_return();
}

OP *Vorn_die_where(char *message, STRLEN msglen) {
    if (VN_in_eval) {
        if (message) {
            record_error(message, msglen);
        } else {
            SV *err = vn_errsv();
            STRLEN len = 0;
            message = err ? SvPV(err, len) : (char *)"";
            msglen = len;
        }
        I32 cxix = find_eval();
        if (cxix >= 0) return leave_eval(cxix, message, msglen);
    } else if (!message) {
        SV *err = vn_errsv();
        STRLEN len = 0;
        message = err ? SvPV(err, len) : (char *)"";
        msglen = len;
    }
    print_and_fail(message, msglen);
}

OP *Vorn_die_unwind(SV *msg) {
    if (!msg) return Vorn_die_where(0, 0);
    STRLEN len;
    char *s = SvPV(msg, len);
    return Vorn_die_where(s, len);
}
