// context.cpp - the context stack of the current stack set: growth, the
// calling context of the innermost sub or eval, the searches used by
// return, die and the loop exits, and unwinding.
//
// Restore actions run here may call back into Vorn code (a released value
// can have a destructor), which runs on a stack set of its own; still,
// every loop re-reads cx_ix after each step and never keeps a record
// pointer across a release.
#include "vorn.h"

#include <stdlib.h>
#include <string.h>

// The pattern ops, which alone push substitution contexts, free their
// matcher state; the reference is weak so that runtime/ links before they
// exist.
VORN_BEGIN_DECLS
VORN_API void Vorn_rxres_free(void **rsp) __attribute__((weak));
VORN_END_DECLS

I32 Vorn_cxinc(void) {
    STACKINFO *si = VN_curstackinfo;
    I32 max = si->cx_max * 3 / 2;
    // At a capacity of 0, 1 or 2 records the bare factor gains nothing.
    if (max <= si->cx_max) max = si->cx_max + 1;
    si->cx_max = max;
    si->contexts = (CONTEXT *)realloc(si->contexts, (size_t)(max + 1) * sizeof(CONTEXT));
    return si->cx_ix + 1;
}

// ------------------------------------------------------------------
// Calling context

U8 Vorn_block_gimme(void) {
    I32 cxix = Vorn_dopoptosub(cxstack_ix);
    if (cxix < 0) return GIMME_VOID;
    U8 gimme = cxstack[cxix].u.blk.gimme;
    switch (gimme) {
    case GIMME_SCALAR:
    case GIMME_LIST:
    case GIMME_VOID:
        return gimme;
    default:
        Vorn_croak("panic: bad gimme: %d\n", (int)gimme);
    }
}

I32 Vorn_dowantarray(void) {
    U8 gimme = Vorn_block_gimme();
    return gimme == GIMME_VOID ? GIMME_SCALAR : gimme;
}

// ------------------------------------------------------------------
// Searches

I32 Vorn_dopoptosub(I32 start) {
    for (I32 i = start; i >= 0; i--) {
        U32 kind = CxTYPE(&cxstack[i]);
        if (kind == CX_SUB || kind == CX_EVAL) return i;
    }
    return -1;
}

I32 Vorn_dopoptoeval(I32 start) {
    for (I32 i = start; i >= 0; i--)
        if (CxTYPE(&cxstack[i]) == CX_EVAL) return i;
    return -1;
}

// The messages for a loop exit that leaves a context of each kind; null
// where the kind is passed silently.
static const char *const exiting_message[] = {
    "Exiting pseudo-block via %s",   // CX_NULL
    "Exiting subroutine via %s",     // CX_SUB
    "Exiting eval via %s",           // CX_EVAL
    0,                               // CX_LOOP
    "Exiting substitution via %s",   // CX_SUBST
    0,                               // CX_BLOCK
};

// Loop exits are warned under the general category (bit 38 of a
// statement's warning bits).
static void warn_exiting(U32 kind) {
    if (kind > CX_BLOCK || !exiting_message[kind]) return;
    if (!Vorn_ckwarn(WARN_MISC)) return;
    Vorn_warner(WARN_MISC, exiting_message[kind], VN_op_name[VN_op->op_type]);
}

// Shared walk of the two loop searches: a loop ends the search when it
// matches (any loop when label is null); a pseudo-block ends it with -1.
static I32 find_loop(I32 start, const char *label) {
    for (I32 i = start; i >= 0; i--) {
        CONTEXT *cx = &cxstack[i];
        U32 kind = CxTYPE(cx);
        if (kind == CX_LOOP) {
            const char *have = cx->u.blk.u.loop.label;
            if (!label || (have && strcmp(have, label) == 0)) return i;
            continue;
        }
        warn_exiting(kind);
        if (kind == CX_NULL) return -1;
    }
    return -1;
}

I32 Vorn_dopoptoloop(I32 start) {
    return find_loop(start, 0);
}

I32 Vorn_dopoptolabel(const char *label) {
    return find_loop(cxstack_ix, label);
}

// ------------------------------------------------------------------
// Leaving contexts

// Runs once the frame's scope has been left: @_ is then the frame's own
// array again, whatever a local @_ in the sub did.
void Vorn_cx_popsub_parts(CV *cv, U16 depth, AV *args, AV *saved_args) {
    if (args) {
        GV *defgv = VN_defgv;
        AV *cur = GvAV(defgv);
        GvAV(defgv) = saved_args;
        // The call's own reference is seldom the last one: the pad holds
        // the array too.
        if (cur && SvREFCNT(cur) > 1) SvREFCNT(cur)--;
        else Vorn_sv_free((SV *)cur);
        // An @_ that still only aliases the arguments, with no magic and
        // not read-only, is emptied in place as the clear would empty it.
        if (!(SvFLAGS(args) & (SVf_READONLY | SVs_MAGICAL)) && !AvREAL(args)) {
            vorn_args_empty(args);
        } else {
            Vorn_av_clear(args);
        }
        AvFLAGS(args) &= (U8)~AVf_REAL;
    }
    if (cv) {
        CvDEPTH(cv) = depth;
        // The call's reference; the glob or a closure holds another.
        if (depth == 0) {
            if (SvREFCNT(cv) > 1) SvREFCNT(cv)--;
            else Vorn_sv_free((SV *)cv);
        }
    }
}

void Vorn_cx_popsub(CONTEXT *cx) {
    AV *args = cx->u.blk.u.sub.has_args ? cx->u.blk.u.sub.args : 0;
    Vorn_cx_popsub_parts(cx->u.blk.u.sub.cv, cx->u.blk.u.sub.saved_depth, args, cx->u.blk.u.sub.saved_args);
}

// A sub frame already off the context stack: a frame with a scope of its
// own leaves it first (its my variables cleared, its locals restored, the
// caller's pad and temporaries floor back), under the statement that
// made the call, as a return would; then the frame's parts go back.
static void unwind_sub(CONTEXT *cx) {
    CV *cv = cx->u.blk.u.sub.cv;
    U16 depth = cx->u.blk.u.sub.saved_depth;
    AV *args = cx->u.blk.u.sub.has_args ? cx->u.blk.u.sub.args : 0;
    AV *saved_args = cx->u.blk.u.sub.saved_args;
    I32 scopesp = cx->u.blk.saved_scopesp;
    if ((cx->cx_type & CX_SUB_SCOPE) && scopesp > 0 && VN_scopestack_ix >= scopesp) {
        COP *cop = VN_curcop;
        I32 floor = cx->u.blk.u.sub.saved_tmps_floor;
        SV **pad = cx->u.blk.u.sub.saved_pad;
        VN_curcop = cx->u.blk.saved_cop;
        VN_scopestack_ix = scopesp;
        LEAVE;
        VN_tmps_floor = floor;
        VN_curpad = pad;
        VN_curcop = cop;
    }
    Vorn_cx_popsub_parts(cv, depth, args, saved_args);
}

void Vorn_cx_popeval(CONTEXT *cx) {
    VN_in_eval = (U32)cx->u.blk.u.eval.saved_in_eval;
    VN_eval_root = cx->u.blk.u.eval.saved_eval_root;
}

void Vorn_cx_poploop(CONTEXT *cx) {
    SV *lval = cx->u.blk.u.loop.iter_lval;
    SV **var = cx->u.blk.u.loop.iter_var;
    SV *save = cx->u.blk.u.loop.iter_save;
    AV *ary = cx->u.blk.u.loop.iter_ary;
    cx->u.blk.u.loop.iter_lval = 0;
    cx->u.blk.u.loop.iter_ary = 0;
    Vorn_sv_free(lval);
    if (var) {
        // The element may still be on the argument stack as a result.
        SV *cur = *var;
        *var = save;
        if (cur) Vorn_sv_2mortal(cur);
    }
    // A list on the argument stack is iterated in place, without a count.
    if (ary && ary != VN_curstack && ary != VN_curstackinfo->stack)
        Vorn_sv_free((SV *)ary);
}

void Vorn_dounwind(I32 cxix) {
    while (cxstack_ix > cxix) {
        CONTEXT *cx = &cxstack[cxstack_ix];
        switch (CxTYPE(cx)) {
        case CX_SUBST:
            // The record leaves first; the state is plain memory.
            cxstack_ix--;
            if (&Vorn_rxres_free) Vorn_rxres_free(&cx->u.sbu.rx_state);
            continue;
        case CX_SUB:
            // Off the stack before its scope is left, which may push.
            cxstack_ix--;
            unwind_sub(cx);
            continue;
        case CX_EVAL:
            Vorn_cx_popeval(cx);
            break;
        case CX_LOOP:
            Vorn_cx_poploop(cx);
            break;
        default:
            break;
        }
        cxstack_ix--;
    }
}

// The context stack is indexed on every statement and call: keep the
// record a power of two in size.
static_assert(sizeof(void *) != 8 || sizeof(CONTEXT) == 128, "a context record is 128 bytes");
