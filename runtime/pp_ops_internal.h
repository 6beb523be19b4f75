// pp_ops_internal.h - helpers shared by the operator ops (arithmetic,
// comparison, bit, string, list, hash and reference ops): operand counts,
// targets, the overloaded-operator dispatch and the common result steps.
#pragma once
#include "runtime/pp_core_internal.h"

#include <ctype.h>
#include <math.h>

// Warning categories of these ops.
#define OPW_OCTAL  2    // "Illegal octal digit ignored"
#define OPW_MISC   19   // hex digits, odd hashes, blessing to ''
#define OPW_SUBSTR 22   // "substr outside of string"

// The compile-time hints copied into the private byte of the shift, bit
// and complement ops: integer arithmetic.
#define OPp_HINT_INTEGER 0x01

// Under the UTF-8 hint of the current statement, string ops count in
// characters.
static inline bool vn_in_utf8(void) {
    return VN_curcop && (VN_curcop->op_private & OPpHINT_UTF8) != 0;
}

static inline I32 vn_arybase(void) {
    return VN_curcop ? VN_curcop->cop_arybase : 0;
}

// The operand count a list op was built with (set by its check).
static inline int vn_maxarg(OP *o) {
    return o->op_private & OPpARG4_MASK;
}

// An op with an optional operand has it when it has a child.
static inline bool vn_has_operand(OP *o) {
    return (o->op_flags & OPf_KIDS) != 0;
}

// The target of a two-operand op: the left operand itself in the
// assignment form (+=, .=, ...), else the pad target.
static inline SV *vn_atarg(OP *o, SV *left) {
    return (o->op_flags & OPf_STACKED) ? left : vn_targ(o);
}

// An integer and nothing else, read from the public flags.
static inline bool vn_int_only(SV *sv) {
    return (sv->flags & (SVf_INT_OK | SVf_NUM_OK | SVf_STR_OK)) == SVf_INT_OK;
}

static inline SV *vn_bool(bool b) {
    return b ? &VN_sv_yes : &VN_sv_no;
}

// Byte classification for the string ops: plain ASCII rules, whatever the
// locale, for bytes of either signedness.
static inline bool vn_is_alpha(U8 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static inline bool vn_is_digit(U8 c) { return c >= '0' && c <= '9'; }
static inline bool vn_is_word(U8 c) { return vn_is_alpha(c) || vn_is_digit(c) || c == '_'; }
static inline bool vn_is_idfirst(U8 c) { return vn_is_alpha(c) || c == '_'; }

// The C library's locale classification, always given an unsigned char.
static inline U8 vn_toupper_lc(U8 c) { return (U8)toupper((unsigned char)c); }
static inline U8 vn_tolower_lc(U8 c) { return (U8)tolower((unsigned char)c); }

// Replaces the two operands by the result, after its set-magic.
static inline OP *vn_bin_result(SV *result) {
    SvSETMAGIC(result);
    SV **sp = VN_stack_sp - 1;
    *sp = result;
    VN_stack_sp = sp;
    return VN_op->op_next;
}

// Replaces the one operand by the result, after its set-magic.
static inline OP *vn_un_result(SV *result) {
    SvSETMAGIC(result);
    *VN_stack_sp = result;
    return VN_op->op_next;
}

// A size that no 32-bit string length or stack index can hold is out of
// memory, before anything is written.
static inline uint64_t vn_checked_size(uint64_t n) {
    if (n > (uint64_t)0x7FFFFFFEu) Vorn_croak("%s", VN_no_mem);
    return n;
}

// Room for n more items above sp (which may move); a count the stack
// cannot index is out of memory.
static inline SV **vn_extend(SV **sp, uint64_t n) {
    uint64_t top = (uint64_t)(sp - VN_stack_base) + n;
    if (top > (uint64_t)0x7FFF0000u) Vorn_croak("%s", VN_no_mem);
    if ((uint64_t)(VN_stack_max - sp) < n) sp = Vorn_stack_grow(sp, sp, (int)n);
    return sp;
}

// Overloaded operators. Each returns true when a method of an operand's
// class gave the result, which then replaces the operands on the stack
// (copied into the left operand for an assignment form). The inline part
// answers the common case, no class with operators or no operand that
// carries them, without a call.
bool vn_amagic_bin_call(int method, bool assign);
bool vn_amagic_un_call(int method);

// Whether either operand of a two-operand op may carry operators.
static inline bool vn_amagic_pair(SV *left, SV *right) {
    return VN_amagic_generation && ((left && SvAMAGIC(left)) || (right && SvAMAGIC(right)));
}

static inline bool vn_amagic_bin(int method, bool assign) {
    if (!vn_amagic_pair(VN_stack_sp[-1], VN_stack_sp[0])) return false;
    return vn_amagic_bin_call(method, assign);
}

static inline bool vn_amagic_un(int method) {
    SV *arg = *VN_stack_sp;
    if (!VN_amagic_generation || !arg || !SvAMAGIC(arg)) return false;
    return vn_amagic_un_call(method);
}

// For the small bodies shared by a family of ops, which must be expanded
// in each op for the constant arguments to fold away.
#define VN_OP_INLINE inline __attribute__((always_inline))

// ------------------------------------------------------------------
// Numeric fast paths. Each gives exactly what the general reader or
// setter would, including what it caches in the value, and leaves every
// case it does not cover to that general code.

// The double of an operand, as SvNV reads it, when that needs no call.
// Besides a cached double, two integer cases are answered here: a
// read-only integer (a constant), which the reader converts without
// caching, and a plain integer in a body that already has room for a
// double, where the double is cached as the reader would cache it.
static VN_OP_INLINE bool vn_num_quick(SV *sv, NV *out) {
    U32 f = sv->flags;
    if (f & SVf_NUM_OK) {
        *out = SvNVX(sv);
        return true;
    }
    const U32 watched = SVp_INT_OK | SVp_STR_OK | SVs_GET_MAGIC | SVf_REF | SVf_READONLY;
    if ((f & watched) == (SVp_INT_OK | SVf_READONLY)) {
        *out = (NV)SvIVX(sv);
        return true;
    }
    if ((f & (watched | SVTYPEMASK)) == (SVp_INT_OK | SVt_PVNV)) {
        NV d = (NV)SvIVX(sv);
        SvNVX(sv) = d;
        sv->flags = f | SVf_NUM_ONLY;
        *out = d;
        return true;
    }
    return false;
}

// SvNV, with the cases above inline.
static VN_OP_INLINE NV vn_num(SV *sv) {
    NV d;
    if (vn_num_quick(sv, &d)) return d;
    return Vorn_sv_2nv(sv);
}

// A target the setters would change without any side step: no magic, not
// read-only, not a reference, no offset buffer, and no taint to record.
#define VN_TARG_GUARD (SVs_MAGICAL | SVf_READONLY | SVf_REF | SVf_OFFSET)

static inline bool vn_plain_targ(U32 f) {
    return !(f & VN_TARG_GUARD) && !(VN_tainting && VN_tainted);
}

// Vorn_sv_setnv on a body that holds a double: written in place. Returns
// false, having done nothing, for any other target.
static VN_OP_INLINE bool vn_setnv_quick(SV *sv, NV n) {
    U32 f = sv->flags;
    U32 t = f & SVTYPEMASK;
    if ((t == SVt_NV || t == SVt_PVNV) && vn_plain_targ(f)) {
        sv->flags = (f & ~(SVf_ALL_OK | SVf_OVERLOADED)) | SVf_NUM_ONLY;
        SvNVX(sv) = n;
        return true;
    }
    return false;
}

static inline void vn_setnv(SV *sv, NV n) {
    if (!vn_setnv_quick(sv, n)) Vorn_sv_setnv(sv, n);
}

// Vorn_sv_setiv: a body that holds an integer and needs no upgrade for it.
// Returns false, having done nothing, for any other target.
static VN_OP_INLINE bool vn_setiv_quick(SV *sv, IV i) {
    U32 f = sv->flags;
    U32 t = f & SVTYPEMASK;
    if ((t == SVt_IV || t == SVt_PVIV || t == SVt_PVNV) && vn_plain_targ(f)) {
        sv->flags = (f & ~(SVf_ALL_OK | SVf_OVERLOADED)) | SVf_INT_ONLY;
        SvIVX(sv) = i;
        return true;
    }
    return false;
}

static inline void vn_setiv(SV *sv, IV i) {
    if (!vn_setiv_quick(sv, i)) Vorn_sv_setiv(sv, i);
}

// Vorn_sv_setuv: an integer when the value fits one, else a double.
static inline void vn_setuv(SV *sv, UV u) {
    if (u <= (UV)IV_MAX) vn_setiv(sv, (IV)u);
    else vn_setnv(sv, (NV)u);
}

// ------------------------------------------------------------------
// The plain cases of the floating operators and numeric comparisons,
// given the operator and its two operands wherever they are: the operator
// ops take them from the stack, an operand op that the peephole pass
// marked (pp_operands.cpp) reads them in place. Each returns the result,
// or null having done nothing the general body would not do identically
// (an operand half read has at most cached its double, which the general
// reader then finds).

enum float_kind { FLOAT_ADD, FLOAT_SUBTRACT, FLOAT_MULTIPLY, FLOAT_DIVIDE, FLOAT_POW };

static VN_OP_INLINE NV vn_float_compute(float_kind kind, NV l, NV r) {
    switch (kind) {
    case FLOAT_ADD: return l + r;
    case FLOAT_SUBTRACT: return l - r;
    case FLOAT_MULTIPLY: return l * r;
    case FLOAT_DIVIDE: return l / r;
    default: return pow(l, r);
    }
}

// No operators to look for, both operands readable inline, a target that
// takes the double in place, and nothing to refuse (a zero divisor, an
// accumulator never set). The result is the target, holding the double.
// With `plain` the caller knows the op to be no assignment form and to
// have a target, which are then not tested again.
static VN_OP_INLINE SV *vn_float_quick(OP *op, float_kind kind, SV *left, SV *right, bool plain) {
    if (vn_amagic_pair(left, right)) return 0;
    bool assign = !plain && (op->op_flags & OPf_STACKED) != 0;
    NV l, r;
    if (kind == FLOAT_POW || !vn_num_quick(right, &r)) return 0;
    if ((kind == FLOAT_ADD || kind == FLOAT_SUBTRACT) && assign && !SvOK(left)) return 0;
    if (!vn_num_quick(left, &l) || (kind == FLOAT_DIVIDE && r == 0.0)) return 0;
    SV *targ = left;
    if (!assign) {
        if (!plain && !op->op_targ) return 0;
        targ = VN_curpad[op->op_targ];
    }
    if (!vn_setnv_quick(targ, vn_float_compute(kind, l, r))) return 0;
    return targ;
}

enum cmp_kind { CMP_LT, CMP_GT, CMP_LE, CMP_GE, CMP_EQ, CMP_NE };

static inline bool vn_nv_test(cmp_kind k, NV l, NV r) {
    switch (k) {
    case CMP_LT: return l < r;
    case CMP_GT: return l > r;
    case CMP_LE: return l <= r;
    case CMP_GE: return l >= r;
    case CMP_EQ: return l == r;
    default: return l != r;
    }
}

// No operators to look for and both operands readable inline; the result
// is one of the truth values.
static VN_OP_INLINE SV *vn_compare_quick(cmp_kind k, SV *left, SV *right) {
    NV l, r;
    if (vn_amagic_pair(left, right) || !vn_num_quick(right, &r) || !vn_num_quick(left, &l)) return 0;
    return vn_bool(vn_nv_test(k, l, r));
}

// ------------------------------------------------------------------
// shift

// What Vorn_av_shift does in its plain case (an array with elements, no
// tie, no magic, nothing read-only), in line; a borrowed element that has
// died is none. Returns SHIFT_NONE, having done nothing, for any other
// array; else *out is the element taken, which the caller must make
// mortal for SHIFT_OWNED (the array owned it), and which may then be null
// (a hole).
enum shift_kind { SHIFT_NONE, SHIFT_BORROWED, SHIFT_OWNED };

static VN_OP_INLINE shift_kind vn_shift_quick(AV *av, SV **out) {
    if (VORN_UNLIKELY(!av || (av->flags & (SVf_READONLY | SVs_MAGICAL)) || av->body->fill < 0)) return SHIFT_NONE;
    XPVAV *body = av->body;
    SV **ary = body->array;
    SV *sv = ary[0];
    U8 avflags = body->avflags;
    body->array = ary + 1;
    body->max -= 1;
    body->fill -= 1;
    if (avflags & AVf_REAL) {
        ary[0] = &VN_sv_undef;
        *out = sv;
        return SHIFT_OWNED;
    }
    if ((avflags & AVf_REIFY) && (!sv || SvIS_FREED(sv))) sv = &VN_sv_undef;
    *out = sv ? sv : &VN_sv_undef;
    return SHIFT_BORROWED;
}

// A fresh string buffer of at least size bytes in sv, which becomes an
// empty plain string; the caller fills it and sets the length.
char *vn_string_buffer(SV *sv, uint64_t size);

// The lvalue record behind substr, vec and pos: sv becomes an SVt_PVLV
// of the kind, standing for targ (which it holds a reference to).
void vn_make_lvalue(SV *sv, char kind, SV *targ);

// Makes a new mortal reference to sv as the reference constructors do.
SV *vn_refto(SV *sv);
