// ck_defaults.cpp - weak stand-ins for the check routines, context marking
// and constant folding, which the compiler's context and check-routine
// code defines; its strong definitions replace these at link time. The
// stand-ins keep the constructors usable meanwhile: a check routine
// returns its op, folding folds nothing (it only gives the op its target),
// and the context functions only record the context wanted.
#include "op_internal.h"

#define VORN_CHECK(ck) __attribute__((weak)) OP *Vorn_##ck(OP *o) { return o; }
#include "opcode.def"

// Folds nothing, but gives the op what it needs to run: scalar context
// when it always returns a scalar, and its pad target.
__attribute__((weak)) OP *Vorn_fold_constants(OP *o) {
    U32 args = VN_opargs[o->op_type];
    if (args & OA_RETSCALAR) Vorn_scalar(o);
    if ((args & OA_TARGET) && !o->op_targ) o->op_targ = (U32)Vorn_pad_alloc(o->op_type, SVs_PAD_TEMP);
    return o;
}

static OP *want(OP *o, U8 want) {
    if (o && !(o->op_flags & OPf_WANT)) o->op_flags |= want;
    return o;
}

__attribute__((weak)) OP *Vorn_scalar(OP *o) { return want(o, OPf_WANT_SCALAR); }
__attribute__((weak)) OP *Vorn_list(OP *o) { return want(o, OPf_WANT_LIST); }
__attribute__((weak)) OP *Vorn_scalarvoid(OP *o) { return want(o, OPf_WANT_VOID); }
__attribute__((weak)) OP *Vorn_ref(OP *o, I32) { return want(o, OPf_WANT_SCALAR); }

// Marks o and, through lists, its elements as modified, counting the
// scalars for the split limit of a list assignment (an aggregate makes the
// count unlimited).
__attribute__((weak)) OP *Vorn_mod(OP *o, I32 type) {
    if (!o) return o;
    switch (o->op_type) {
    case OP_LIST:
        for (OP *kid = cLISTOPx(o)->op_first; kid; kid = kid->op_sibling) Vorn_mod(kid, type);
        break;
    case OP_PUSHMARK: break;
    case OP_PADAV: case OP_PADHV: case OP_RV2AV: case OP_RV2HV: case OP_ASLICE: case OP_HSLICE:
        VN_modcount = 10000;
        break;
    default:
        VN_modcount++;
        break;
    }
    o->op_flags |= OPf_MOD;
    return o;
}
