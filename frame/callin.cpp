// callin.cpp - the call-in interface: C code (the host, extensions, the
// interpreter's own hooks) looks up variables and calls subroutines,
// methods and source text.
//
// A call runs the ordinary subroutine-entry op on a temporary op record
// and then the run loop, exactly as a call from Vorn code would; with
// G_EVAL it also plays the part of an eval block: an eval context, and a
// jump environment that catches the dies unwound to it.
#include "frame/callin_internal.h"
#include "frame/frame_internal.h"

#include <string.h>

// The compiler declares a named subroutine; until it is linked in, a
// declaration is a bare code value in the glob.
#pragma weak Vorn_newSUB
#pragma weak Vorn_start_subparse

// ------------------------------------------------------------------
// Looking up variables and subroutines

SV *vorn_get_sv(const char *name, I32 create) {
    GV *gv = Vorn_gv_fetchpv(name, create, SVt_PV);
    return gv ? GvSV(gv) : 0;
}

AV *vorn_get_av(const char *name, I32 create) {
    GV *gv = Vorn_gv_fetchpv(name, create, SVt_PVAV);
    if (!gv) return 0;
    return create ? GvAV(Vorn_gv_AVadd(gv)) : GvAV(gv);
}

HV *vorn_get_hv(const char *name, I32 create) {
    GV *gv = Vorn_gv_fetchpv(name, create, SVt_PVHV);
    if (!gv) return 0;
    return create ? GvHV(Vorn_gv_HVadd(gv)) : GvHV(gv);
}

static CV *declare_sub(const char *name, GV *gv) {
    if (&Vorn_newSUB && &Vorn_start_subparse) {
        I32 floor = Vorn_start_subparse(0, 0);
        return Vorn_newSUB(floor, Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(name, 0)), 0, 0);
    }
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
    GvCV(gv) = cv;
    GvCVGEN(gv) = 0;
    VN_sub_generation++;
    CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
    CvSTASH(cv) = GvSTASH(gv);
    CvFILEGV(cv) = VN_curcop ? VN_curcop->cop_filegv : 0;
    return cv;
}

// A method cached from a base class is not the glob's own subroutine.
CV *vorn_get_cv(const char *name, I32 create) {
    GV *gv = Vorn_gv_fetchpv(name, create, SVt_PVCV);
    if (!gv) return 0;
    CV *cv = GvCVu(gv);
    if (!cv && create) cv = declare_sub(name, gv);
    return cv;
}

// ------------------------------------------------------------------
// The call engine

static void set_errsv_empty(void) {
    SV *err = vorn_errsv();
    if (err) Vorn_sv_setpvn(err, "", 0);
}

static U8 want_of(I32 flags) {
    if ((flags & G_VOID) == G_VOID) return OPf_WANT_VOID;
    if (flags & G_ARRAY) return OPf_WANT_LIST;
    return OPf_WANT_SCALAR;
}

static I32 results_since(I32 mark) {
    return (I32)(VN_stack_sp - (VN_stack_base + mark));
}

static void push_item(SV *sv) {
    SV **sp = VN_stack_sp;
    if (VN_stack_max - sp < 1) sp = Vorn_stack_grow(sp, sp, 1);
    *++sp = sv;
    VN_stack_sp = sp;
}

// A die caught by the call's own eval frame: no result in list context,
// one undefined result otherwise.
static I32 results_after_caught_die(I32 flags, I32 oldmark) {
    VN_stack_sp = VN_stack_base + oldmark;
    if (flags & G_ARRAY) return 0;
    push_item(&VN_sv_undef);
    return 1;
}

// Subroutine tracing routes the call through the debugger's sub hook,
// except for calls from or into the debugger itself.
static bool traced_call(SV *sv, I32 flags) {
    if (!(VN_vorndb & 0x01) || (flags & G_NODEBUG) || VN_curstash == VN_debstash) return false;
    if (!VN_DBcv) {
        if (!VN_DBsub || !GvGP(VN_DBsub)) return false;
        VN_DBcv = GvCV(VN_DBsub);
        if (!VN_DBcv) return false;
    }
    return !(SvTYPE(sv) == SVt_PVCV && CvSTASH((CV *)sv) == VN_debstash);
}

// Runs the entry op on the temporary op, then the loop from what it
// returns (nothing for a native sub). After a restart the loop runs from
// the op the caught die resumes at.
static void run_body(OP *myop, bool is_eval) {
    if (VN_op == myop) VN_op = is_eval ? Vorn_pp_entereval() : Vorn_pp_entersub();
    if (VN_op) VN_runops();
}

// What an eval block's entry does, for the temporary op.
static void push_eval_frame(OP *myop, I32 flags) {
    U8 gimme = (U8)OP_GIMME(myop, Vorn_block_gimme());
    ENTER;
    SAVETMPS;
    Vorn_push_return(myop->op_next);
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_EVAL, VN_stack_sp, gimme);
    PUSHEVAL(cx, 0, (SV *)0);
    VN_eval_root = myop;
    VN_in_eval = (flags & G_KEEPERR) ? 5 : 1;
    if (!(flags & G_KEEPERR)) set_errsv_empty();
}

// The eval context is still there when the call returned normally; a
// caught die has popped it already.
static void pop_eval_frame(void) {
    CONTEXT *cx;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    Vorn_cx_popeval(cx);
    Vorn_pop_return();
    VN_curpm = newpm;
    LEAVE;
}

// An exit inside a trapped call: the program ends, unless a callback
// exited with a failure status, which is an error of the callback.
static void exit_in_call(I32 flags) VORN_NORETURN;
static void exit_in_call(I32 flags) {
    if (!(flags & G_EXIT_PASSES) && VN_statusvalue) Vorn_croak("Callback called exit");
    vorn_exit_unwind();
}

// The trapped half of vorn_call_sv: an eval context and a jump
// environment around the body.
static I32 call_trapped(OP *myop, I32 flags, I32 oldmark) {
    dJUMP_ENV;
    volatile int ret;
    volatile I32 retval = 0;
    volatile I32 oldscope = VN_scopestack_ix;
    ((LOGOP *)myop)->op_other = myop;
    // The caller's mark belongs to the call, not to the eval frame.
    VN_markstack_ptr--;
    push_eval_frame(myop, flags);
    VN_markstack_ptr++;
    JUMP_ENV_PUSH(ret);
    switch (ret) {
    case 0:
    redo_body:
        run_body(myop, false);
        retval = results_since(oldmark);
        if (!(flags & G_KEEPERR)) set_errsv_empty();
        break;
    case 1:
        VN_statusvalue = 1;
        [[fallthrough]];
    case 2:
        VN_curstash = VN_defstash;
        FREETMPS;
        JUMP_ENV_POP;
        exit_in_call(flags);
    case 3:
        if (VN_restartop) {
            VN_op = VN_restartop;
            VN_restartop = 0;
            goto redo_body;
        }
        retval = results_after_caught_die(flags, oldmark);
        break;
    }
    if (VN_scopestack_ix > oldscope) pop_eval_frame();
    JUMP_ENV_POP;
    return retval;
}

I32 vorn_call_sv(SV *sv, I32 flags) {
    OP *oldop = VN_op;
    if (flags & G_DISCARD) {
        ENTER;
        SAVETMPS;
    }
    LOGOP myop;
    memset(&myop, 0, sizeof myop);
    myop.op_type = OP_ENTERSUB;
    myop.op_ppaddr = Vorn_pp_entersub;
    myop.op_flags = want_of(flags);
    if (!(flags & G_NOARGS)) myop.op_flags |= OPf_STACKED;
    Vorn_save_op();
    VN_op = (OP *)&myop;

    push_item(sv);
    I32 oldmark = TOPMARK;
    if (traced_call(sv, flags)) myop.op_private |= OPpENTERSUB_DB;

    I32 retval;
    if (flags & G_EVAL) {
        retval = call_trapped((OP *)&myop, flags, oldmark);
    } else {
        // An eval inside catches its own dies on a jump environment of
        // its own instead of unwinding the caller's C frames.
        U8 oldcatch = CATCH_GET;
        CATCH_SET(1);
        run_body((OP *)&myop, false);
        retval = results_since(oldmark);
        CATCH_SET(oldcatch);
    }
    // In void context nothing the callee left on the stack is a result.
    if ((flags & G_VOID) == G_VOID) {
        VN_stack_sp = VN_stack_base + oldmark;
        retval = 0;
    }
    if (flags & G_DISCARD) {
        VN_stack_sp = VN_stack_base + oldmark;
        retval = 0;
        FREETMPS;
        LEAVE;
    }
    VN_op = oldop;
    return retval;
}

I32 vorn_call_pv(const char *sub_name, I32 flags) {
    return vorn_call_sv((SV *)vorn_get_cv(sub_name, 1), flags);
}

// The method is resolved by the method op itself, so that lookups share
// its cache, AUTOLOAD and error messages.
I32 vorn_call_method(const char *methname, I32 flags) {
    OP myop;
    bool temporary = VN_op == 0;
    if (temporary) {
        memset(&myop, 0, sizeof myop);
        VN_op = &myop;
    }
    push_item(Vorn_sv_2mortal(Vorn_newSVpv(methname, 0)));
    Vorn_pp_method();
    if (temporary) VN_op = 0;
    SV *cv = *VN_stack_sp--;
    return vorn_call_sv(cv, flags);
}

I32 vorn_call_argv(const char *sub_name, I32 flags, char **argv) {
    PUSHMARK(VN_stack_sp);
    for (; argv && *argv; argv++) push_item(Vorn_sv_2mortal(Vorn_newSVpv(*argv, 0)));
    return vorn_call_pv(sub_name, flags);
}

// ------------------------------------------------------------------
// Evaluating source text

I32 vorn_eval_sv(SV *sv, I32 flags) {
    dJUMP_ENV;
    volatile int ret;
    volatile I32 retval = 0;
    OP *volatile oldop = VN_op;
    volatile I32 oldmark = (I32)(VN_stack_sp - VN_stack_base);
    if (flags & G_DISCARD) {
        ENTER;
        SAVETMPS;
    }
    UNOP myop;
    memset(&myop, 0, sizeof myop);
    myop.op_type = OP_ENTEREVAL;
    myop.op_ppaddr = Vorn_pp_entereval;
    myop.op_flags = want_of(flags);
    if (!(flags & G_NOARGS)) myop.op_flags |= OPf_STACKED;
    if (flags & G_KEEPERR) myop.op_flags |= OPf_SPECIAL;
    Vorn_save_op();
    VN_op = (OP *)&myop;
    push_item(sv);

    JUMP_ENV_PUSH(ret);
    switch (ret) {
    case 0:
    redo_body:
        run_body((OP *)&myop, true);
        retval = results_since(oldmark);
        if (!(flags & G_KEEPERR)) set_errsv_empty();
        break;
    case 1:
        VN_statusvalue = 1;
        [[fallthrough]];
    case 2:
        VN_curstash = VN_defstash;
        FREETMPS;
        JUMP_ENV_POP;
        exit_in_call(flags);
    case 3:
        if (VN_restartop) {
            VN_op = VN_restartop;
            VN_restartop = 0;
            goto redo_body;
        }
        retval = results_after_caught_die(flags, oldmark);
        break;
    }
    JUMP_ENV_POP;
    if ((flags & G_VOID) == G_VOID) {
        VN_stack_sp = VN_stack_base + oldmark;
        retval = 0;
    }
    if (flags & G_DISCARD) {
        VN_stack_sp = VN_stack_base + oldmark;
        retval = 0;
        FREETMPS;
        LEAVE;
    }
    VN_op = oldop;
    return retval;
}

// The mark pushed here is only the base of the one result; it is taken
// off again, so that repeated calls leave the mark stack as they found it.
SV *vorn_eval_pv(const char *p, I32 croak_on_error) {
    SV *src = Vorn_newSVpv(p, 0);
    I32 marks = (I32)(VN_markstack_ptr - VN_markstack);
    PUSHMARK(VN_stack_sp);
    vorn_eval_sv(src, G_SCALAR);
    Vorn_sv_free(src);
    SV *result = *VN_stack_sp--;
    VN_markstack_ptr = VN_markstack + marks;
    SV *err = vorn_errsv();
    if (croak_on_error && err && SvTRUE(err)) Vorn_croak("%s", SvPV_nolen(err));
    return result;
}

// The name goes into a single-quoted string: its backslashes and quotes
// are escaped, so that no file name changes what is compiled.
static SV *require_source(const char *name) {
    SV *src = Vorn_newSVpvn("require '", 9);
    for (const char *p = name; *p; p++) {
        if (*p == '\\' || *p == '\'') Vorn_sv_catpvn(src, "\\", 1);
        Vorn_sv_catpvn(src, p, 1);
    }
    Vorn_sv_catpvn(src, "'", 1);
    return Vorn_sv_2mortal(src);
}

void vorn_require_pv(const char *pv) {
    Vorn_push_stackinfo(SI_REQUIRE);
    vorn_eval_sv(require_source(pv), G_DISCARD);
    Vorn_pop_stackinfo();
}
