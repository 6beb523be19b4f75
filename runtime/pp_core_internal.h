// pp_core_internal.h - helpers shared by the core ops: targets, wanted
// contexts, the copying of block results, deferred-element placeholders.
#pragma once
#include "vorn.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

// The parts of an lvalue scalar (SVt_PVLV).
#define LV_BODY(sv)    ((XPVLV *)(sv)->body)
#define LvTYPE(sv)     (LV_BODY(sv)->lvtype)
#define LvTARG(sv)     (LV_BODY(sv)->targ)
#define LvTARGOFF(sv)  (LV_BODY(sv)->targoff)
#define LvTARGLEN(sv)  (LV_BODY(sv)->targlen)

// The op's pad target. An op built without one (a temporary op of the
// call-in interface, say) gets a fresh mortal instead: slot 0 of a pad is
// @_ and must never be written as a scalar.
static inline SV *vn_targ(OP *o) {
    return o->op_targ ? VN_curpad[o->op_targ] : Vorn_sv_newmortal();
}

// The context the op wants; unspecified means that of the innermost sub
// or eval.
static inline U8 vn_gimme(OP *o) {
    return (U8)OP_GIMME(o, Vorn_block_gimme());
}

// Plain blocks resolve an unspecified context from the innermost context
// of any kind, scalar when there is none.
static inline U8 vn_block_gimme(OP *o) {
    U8 dfl = cxstack_ix >= 0 ? cxstack[cxstack_ix].u.blk.gimme : (U8)GIMME_SCALAR;
    return (U8)OP_GIMME(o, dfl);
}

// The stack top at the start of the innermost block: a statement never
// sees what the previous one left.
static inline SV **vn_block_floor(void) {
    return VN_stack_base + (cxstack_ix >= 0 ? cxstack[cxstack_ix].u.blk.saved_sp : 0);
}

// A statement boundary (nextstate op `next`) as far as it goes when there
// is nothing to sweep and no signal to take: the statement becomes the
// current one, the taint flag is reset and the stack goes back to the
// block's floor. Returns the op after it. Ops that make the boundary of
// the statement after them (vn_boundary_after), and the call for its
// body's first statement, share it with Vorn_pp_nextstate's own steps.
static inline OP *vn_make_boundary(OP *next, SV **floor) {
    VN_curcop = (COP *)next;
    VN_tainted = 0;
    VN_stack_sp = floor;
    return next->op_next;
}

// Whether next, the op a statement's last op goes on to, is the following
// statement's boundary and can be made there (see above); false when the
// nextstate op must run itself (or next is none).
static inline bool vn_boundary_after(OP *next) {
    return next && next->op_type == OP_NEXTSTATE && VN_tmps_ix <= VN_tmps_floor && !VN_sig_pending;
}

// Private flags the peephole pass sets (and clears otherwise) where a
// shorter run is known to give the same result. Other op types use the
// bits for other things; a gv op made from a bareword keeps the bits of
// the constant it was, which never include 0x04, and a padsv has only
// its declaration and vivification bits.
//  gv: the rv2av that follows wants only the array (no local, no list or
//      length), which this op pushes itself when the glob has one, and
//      goes on after the rv2av.
//  return: the statement's first op, with no mark of its own; the items
//      start at the block's floor, where the statement began.
//  padsv: a declaration that is the target of the sassign that follows
//      makes a plain assignment itself and goes on after the sassign.
//  gv (0x01): the entersub that follows calls the glob's code; the gv
//      runs the call itself, handing the glob over without the stack.
//  padav: the array is the first operand of the aelem two ops on, whose
//      index is the op in between, a plain padsv or a const; the padav
//      fetches the element itself when it can and goes on after the
//      aelem. (A padav's only other bit is its declaration's.)
//  rv2av: the same for the array of a reference, after the op that
//      pushed it (its other bits are the operand count, strict refs and
//      local).
//  padsv (0x10): a plain read that is the left operand of the numeric
//      operator two ops on, whose right operand is the const or plain
//      padsv between them: the padsv runs the operator's plain case on
//      both operands in place and goes on after the operator.
//  const (0x08): the right operand of the numeric operator that follows;
//      the const runs the operator's plain case on the stack top and
//      itself, and goes on after the operator.
//  gv (0x08): with OPpGV_ARRAY, the op after the rv2av is a shift of
//      that array, whose plain case the gv makes itself, going on after
//      the shift.
// In each case the ops passed over stay in the chain and run as before
// whenever the plain case does not hold.
#define OPpGV_ARRAY      0x04
#define OPpGV_CALL       0x01
#define OPpGV_SHIFT      0x08
#define OPpPADSV_ASSIGN  0x04
#define OPpPADSV_BINOP   0x10
#define OPpCONST_BINOP   0x08
#define OPpRETURN_FLOOR  0x40
#define OPpANONLIST_REF  0x40
#define OPpPADAV_ELEM    0x04
#define OPpRV2AV_ELEM    0x04

// The call of the entersub VN_op with the code value (a glob, usually)
// in hand instead of on top of the stack.
OP *vorn_entersub_glob(SV *gv);

// The flag and private bytes of an op read as one 16-bit value, and the
// mask for bits of both, so that one test covers bits of each byte.
static inline U16 vn_flags_private(const OP *o) {
    static_assert(offsetof(OP, op_private) == offsetof(OP, op_flags) + 1, "op_private follows op_flags");
    U16 v;
    memcpy(&v, &o->op_flags, sizeof v);
    return v;
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VN_FLAGS_PRIVATE_MASK(f, p) ((U16)((f) | ((p) << 8)))
#else
#define VN_FLAGS_PRIVATE_MASK(f, p) ((U16)(((f) << 8) | (p)))
#endif

static inline bool vn_immortal(SV *sv) {
    return sv == &VN_sv_undef || sv == &VN_sv_yes || sv == &VN_sv_no;
}

// Keeps a slow path out of line, so that the fast path of an op stays a
// leaf that saves no registers.
#define VN_NOINLINE __attribute__((noinline))

// Truth as Vorn_sv_true decides it, without the call for a value whose
// public form is valid; anything else (magic, references, undefined or
// private-only forms) goes to Vorn_sv_2bool as there.
static inline int vn_true(SV *sv) {
    // The read-only truth values that comparisons push come first.
    if (sv == &VN_sv_yes) return 1;
    if (sv == &VN_sv_no || !sv) return 0;
    U32 f = sv->flags;
    if (f & SVf_STR_OK) {
        const XPV *body = (const XPV *)sv->body;
        return body && (body->cur > 1 || (body->cur == 1 && body->pv[0] != '0'));
    }
    if (f & SVf_NUM_OK) return SvNVX(sv) != 0.0;
    if (f & SVf_INT_OK) return SvIVX(sv) != 0;
    return Vorn_sv_2bool(sv);
}

// Scalar types that carry no magic, no glob and no aggregate: a number or
// a string and nothing else.
static inline bool vn_plain_scalar_type(U32 flags) {
    return (flags & SVTYPEMASK) < SVt_PVMG;
}

// Vorn_sv_setiv and Vorn_sv_setnv for a plain scalar that already has the
// slot for the number (no upgrade, nothing read-only, no reference, no
// offset string, no taint to record); anything else goes to them. Neither
// side of the fast case has magic to set.
static inline void vn_set_iv(SV *sv, IV iv) {
    U32 f = sv->flags, t = f & SVTYPEMASK;
    if (VORN_LIKELY(!(f & (SVf_READONLY | SVf_REF | SVf_OFFSET)) &&
                    (t == SVt_IV || t == SVt_PVIV || t == SVt_PVNV) && !VN_tainting)) {
        SvIOK_only(sv);
        SvIVX(sv) = iv;
        return;
    }
    Vorn_sv_setiv(sv, iv);
}

static inline void vn_set_nv(SV *sv, NV nv) {
    U32 f = sv->flags, t = f & SVTYPEMASK;
    if (VORN_LIKELY(!(f & (SVf_READONLY | SVf_REF | SVf_OFFSET)) && (t == SVt_NV || t == SVt_PVNV) &&
                    !VN_tainting)) {
        SvNOK_only(sv);
        SvNVX(sv) = nv;
        return;
    }
    Vorn_sv_setnv(sv, nv);
}

// Copies the elements of a borrowing array (one that names values it does
// not own, as @_ does) to `to`, as element fetches would give them: a
// value that has died since is no element, and its slot is cleared.
static inline void vn_copy_borrowed(SV **to, AV *av, I32 count) {
    SV **ary = AvARRAY(av);
    for (I32 i = 0; i < count; i++) {
        SV *sv = ary[i];
        if (!sv || SvIS_FREED(sv)) sv = ary[i] = &VN_sv_undef;
        to[i] = sv;
    }
}

// Copies the element pointers of a plain array, holes included; the few
// of a short one without the library call.
static inline void vn_copy_elements(SV **to, AV *av, I32 count) {
    SV **ary = AvARRAY(av);
    if (count <= 4) {
        for (I32 i = 0; i < count; i++) to[i] = ary[i];
    } else {
        memcpy(to, ary, (size_t)count * sizeof(SV *));
    }
}

// Vorn_leave_scope(oldsave), with the clearing of plain my variables on
// top of the save stack (the entries a loop body or a sub leaves every
// time) done here: a scalar below the magical types, held by the pad
// alone, with no offset or blessing, is emptied in place as the general
// walk empties it; so is one holding a reference to a value that has
// other owners, which only loses one use. The first entry of any other
// kind, and everything below it, goes to the general walk, in the same
// order.
static inline void vn_leave_scope(I32 oldsave) {
    I32 ix = VN_savestack_ix;
    ANY *ss = VN_savestack;
    SV **pad = VN_curpad;
    while (ix - 2 >= oldsave && ss[ix - 1].any_i32 == SAVE_CLEARSV) {
        SV *sv = pad[ss[ix - 2].any_i32];
        U32 f = sv->flags, type = f & SVTYPEMASK;
        if (SvREFCNT(sv) != 1 || type == SVt_NULL || type >= SVt_PVMG ||
            (f & (SVs_OBJECT | SVf_READONLY | SVf_OFFSET)))
            break;
        if (f & SVf_REF) {
            SV *rv = SvRV(sv);
            if (!rv || rv->refcnt < 2) break;
            rv->refcnt--;
            SvRV(sv) = 0;
        }
        sv->flags = f & ~(SVf_REF | SVf_ALL_OK | SVf_OVERLOADED);
        ix -= 2;
    }
    VN_savestack_ix = ix;
    if (ix > oldsave) Vorn_leave_scope(oldsave);
}

// The operand ops the peephole pass marked to run the op after them in
// their plain case (pp_operands.cpp): each does what the unmarked op does
// whenever that case does not hold. The padsv is given the stack top,
// below which it has made sure of room for one item.
OP *vn_padsv_binop(OP *o, SV **sp);
OP *vn_const_binop(OP *o);
OP *vn_gv_shift(OP *o, AV *av);
// The padsv o marked OPpPADSV_ASSIGN, run on the value at sp, the stack's
// top, before the stack pointer is stored.
OP *vn_padsv_assign_at(OP *o, SV **sp);
// my $x = shift with the shifted element value in hand: the marked padsv
// my and what follows it, sp being the stack's top, with room for two
// more above it.
OP *vn_shift_into_my_at(OP *my, SV **sp, SV *value);

// A plain number into a plain scalar that already has the body for it:
// what the general copy does for that pair (the old forms and the
// overloading mark go, the number is stored), without the call. False
// when the pair is any other.
static inline bool vn_assign_number(SV *target, SV *value) {
    U32 tf = target->flags, vf = value->flags;
    if (target == value || (tf & (SVf_READONLY | SVf_REF | SVf_OFFSET))) return false;
    U32 tt = tf & SVTYPEMASK;
    switch (vf & SVTYPEMASK) {
    case SVt_IV:
        if (!(vf & SVf_INT_OK) || !(tt == SVt_IV || tt == SVt_PVIV || tt == SVt_PVNV)) return false;
        SvIOK_only(target);
        SvIVX(target) = SvIVX(value);
        return true;
    case SVt_NV:
        if (!(vf & SVf_NUM_OK) || !(tt == SVt_NV || tt == SVt_PVNV)) return false;
        SvNOK_only(target);
        SvNVX(target) = SvNVX(value);
        return true;
    default:
        return false;
    }
}

// A plain reference into a scalar that held one before (a my variable
// cleared at scope exit keeps its body): the general copy's steps for
// that pair, without the call.
static inline bool vn_assign_reference(SV *target, SV *value) {
    U32 tf = target->flags, vf = value->flags;
    if ((vf & (SVTYPEMASK | SVf_REF | SVp_INT_OK | SVp_NUM_OK)) != (SVt_RV | SVf_REF)) return false;
    if ((tf & (SVTYPEMASK | SVf_MODIFY_GUARD | SVf_OFFSET)) != SVt_RV || target == value) return false;
    SvRV(target) = vorn_refcnt_inc(SvRV(value));
    target->flags = (tf & ~(SVf_ALL_OK | SVf_OVERLOADED)) | SVf_REF | (vf & SVf_OVERLOADED);
    return true;
}

// Pushes one value, growing the stack when needed.
static inline SV **vn_push(SV **sp, SV *sv) {
    if (VN_stack_max - sp < 1) sp = Vorn_stack_grow(sp, sp, 1);
    *++sp = sv;
    return sp;
}

// Moves the results a block left above stack index `from` down to start
// above index `to`, and returns the new top. Void keeps nothing; scalar
// keeps the top item (undef when there is none); list keeps them all.
// An item whose flags meet `keep` is kept as it is; every other one is
// replaced by a mortal copy, so that the result outlives the variables the
// block is about to release.
SV **vn_copy_results(SV **sp, I32 from, I32 to, U8 gimme, U32 keep);

// A new deferred-element lvalue for index ix of an array, or for the key
// (copied) of a hash: assigning to it creates the element. Not mortal.
SV *vn_new_defelem(SV *container, SV *key, I32 ix, I32 len);

