// die_where.cpp - where a fatal error goes: into $@ and out of the
// innermost eval, or, with no eval active, to standard error and the
// failure exit.
#include "vorn.h"

#include <string.h>

static SV *error_sv(void) {
    return VN_errgv && GvGP(VN_errgv) ? GvSV(VN_errgv) : (SV *)0;
}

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

static void record_error(SV *msg) {
    SV *err = error_sv();
    if (!msg || !err) return;
    if (VN_in_eval & 4) {
        STRLEN len;
        const char *s = SvPV(msg, len);
        append_cleanup_error(err, s, len);
    } else if (msg != err) {
        // Copied by its text: a temporary message must keep its own
        // buffer, which is printed when no eval is found.
        if (SvROK(msg)) {
            Vorn_sv_setsv(err, msg);
        } else {
            STRLEN len;
            const char *s = SvPV(msg, len);
            Vorn_sv_setpvn(err, s, len);
        }
    }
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

static void print_and_exit(SV *msg) VORN_NORETURN;
static void print_and_exit(SV *msg) {
    SV *text = msg ? msg : error_sv();
    STRLEN len = 0;
    const char *s = text ? SvPV(text, len) : "";
    fwrite(s, 1, len, stderr);
    fflush(stderr);
    Vorn_my_failure_exit();
}

// Pops the eval at cxix with everything inside it; the eval's value is
// undef in scalar context. Returns the op after the eval.
static OP *leave_eval(I32 cxix, SV *msg) {
    if (cxix < cxstack_ix) Vorn_dounwind(cxix);
    CONTEXT *cx;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    if (CxTYPE(cx) != CX_EVAL) {
        STRLEN len = 0;
        const char *s = msg ? SvPV(msg, len) : "";
        fprintf(stderr, "panic: die %.*s", (int)len, s);
        Vorn_my_exit(1);
    }
    Vorn_cx_popeval(cx);
    U16 optype = cx->u.blk.u.eval.op_type;
    VN_stack_sp = VN_stack_base + cx->u.blk.saved_sp;
    if (cx->u.blk.gimme == GIMME_SCALAR) {
        SV **sp = VN_stack_sp;
        if (VN_stack_max - sp < 1) sp = Vorn_stack_grow(sp, sp, 1);
        *++sp = &VN_sv_undef;
        VN_stack_sp = sp;
    }
    VN_curpm = newpm;
    LEAVE;
    if (optype == OP_REQUIRE) {
        // A failed require fails its caller too, past its own eval.
        SV *err = error_sv();
        STRLEN len = 0;
        const char *s = err ? SvPV(err, len) : "";
        if (len) Vorn_croak("%s", s);
        Vorn_croak("Compilation failed in require");
    }
    return Vorn_pop_return();
}

OP *Vorn_die_unwind(SV *msg) {
    if (!VN_in_eval) print_and_exit(msg);
    record_error(msg);
    I32 cxix = find_eval();
    if (cxix < 0) print_and_exit(msg);
    return leave_eval(cxix, msg);
}
