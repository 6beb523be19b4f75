// pp_compare.cpp - numeric and string comparisons and their integer
// variants.
//
// The numeric comparisons work on doubles, so a NaN operand makes every
// one of them false except !=, and <=> undefined; the C operators already
// behave that way on NaN, which the tables below rely on.
#include "runtime/pp_ops_internal.h"

// ------------------------------------------------------------------
// Numeric

static inline bool iv_test(cmp_kind k, IV l, IV r) {
    // Serves both int_compare, on the operands themselves, and str_compare, which passes a string
    // order as l and 0 as r.
    switch (k) {
    case CMP_LT: return l < r;
    case CMP_GT: return l > r;
    case CMP_LE: return l <= r;
    case CMP_GE: return l >= r;
    case CMP_EQ: return l == r;
    default: return l != r;
    }
}

// Indexed by cmp_kind, so the entries must stay in the order of its enumerators; a mismatch would
// call the wrong overloaded operator.
static const int num_method[] = {AMG_NUM_LT, AMG_NUM_GT, AMG_NUM_LE, AMG_NUM_GE, AMG_NUM_EQ, AMG_NUM_NE};

static __attribute__((noinline)) OP *num_compare_general(cmp_kind k) {
    // True means an overload has dealt with the operands and the result, so the stack must not be
    // popped again here.
    if (vn_amagic_bin(num_method[k], false)) return VN_op->op_next;
    NV r = vn_num(VN_stack_sp[0]);
    NV l = vn_num(VN_stack_sp[-1]);
    VN_stack_sp--;
    *VN_stack_sp = vn_bool(vn_nv_test(k, l, r));
    return VN_op->op_next;
}

// The plain case (vn_compare_quick) without a call.
static VN_OP_INLINE OP *num_compare(cmp_kind k) {
    SV **sp = VN_stack_sp;
    SV *result = vn_compare_quick(k, sp[-1], sp[0]);
    // A null result means the quick test could not decide. Nothing has been popped yet, so the
    // general path starts from the same two operands.
    if (!result) return num_compare_general(k);
    sp[-1] = result;
    VN_stack_sp = sp - 1;
    return VN_op->op_next;
}

// Shares the overloads of the numeric comparisons, but plain operands are converted to IV before
// the test, so fractions play no part: 2.2 == 2.7 compares 2 with 2.
static VN_OP_INLINE OP *int_compare(cmp_kind k) {
    if (vn_amagic_bin(num_method[k], false)) return VN_op->op_next;
    IV r = SvIV(VN_stack_sp[0]);
    IV l = SvIV(VN_stack_sp[-1]);
    VN_stack_sp--;
    *VN_stack_sp = vn_bool(iv_test(k, l, r));
    return VN_op->op_next;
}

OP *Vorn_pp_lt(void) { return num_compare(CMP_LT); }
OP *Vorn_pp_gt(void) { return num_compare(CMP_GT); }
OP *Vorn_pp_le(void) { return num_compare(CMP_LE); }
OP *Vorn_pp_ge(void) { return num_compare(CMP_GE); }
OP *Vorn_pp_eq(void) { return num_compare(CMP_EQ); }
OP *Vorn_pp_ne(void) { return num_compare(CMP_NE); }
OP *Vorn_pp_i_lt(void) { return int_compare(CMP_LT); }
OP *Vorn_pp_i_gt(void) { return int_compare(CMP_GT); }
OP *Vorn_pp_i_le(void) { return int_compare(CMP_LE); }
OP *Vorn_pp_i_ge(void) { return int_compare(CMP_GE); }
OP *Vorn_pp_i_eq(void) { return int_compare(CMP_EQ); }
OP *Vorn_pp_i_ne(void) { return int_compare(CMP_NE); }

// -1, 0 or 1; unordered operands (a NaN) give the undefined value.
static __attribute__((noinline)) OP *ncmp_general(void) {
    if (vn_amagic_bin(AMG_NUM_CMP, false)) return VN_op->op_next;
    NV r = vn_num(VN_stack_sp[0]);
    NV l = vn_num(VN_stack_sp[-1]);
    // Only a NaN fails all three tests. A single l != r would not do, as it is also true for
    // ordinary unequal numbers.
    if (!(l < r) && !(l == r) && !(l > r)) {
        VN_stack_sp--;
        *VN_stack_sp = &VN_sv_undef;
        return VN_op->op_next;
    }
    SV *targ = vn_targ(VN_op);
    vn_setiv(targ, l < r ? -1 : l > r ? 1 : 0);
    return vn_bin_result(targ);
}

// The plain case without a call, as for the comparisons above, when the
// target takes the integer in place.
OP *Vorn_pp_ncmp(void) {
    SV **sp = VN_stack_sp;
    SV *right = sp[0], *left = sp[-1];
    NV l, r;
    // Each bail-out to ncmp_general, here and below, comes before the stack is changed, because
    // that function reads both operands again and redoes the whole operation.
    if (vn_amagic_pair(left, right) ||
        !vn_num_quick(right, &r) || !vn_num_quick(left, &l))
        return ncmp_general();
    OP *op = VN_op;
    if (!(l < r) && !(l == r) && !(l > r)) return ncmp_general();
    if (!op->op_targ) return ncmp_general();
    SV *targ = VN_curpad[op->op_targ];
    if (!vn_setiv_quick(targ, l < r ? -1 : l > r ? 1 : 0)) return ncmp_general();
    sp[-1] = targ;
    VN_stack_sp = sp - 1;
    return op->op_next;
}

OP *Vorn_pp_i_ncmp(void) {
    if (vn_amagic_bin(AMG_NUM_CMP, false)) return VN_op->op_next;
    IV r = SvIV(VN_stack_sp[0]);
    IV l = SvIV(VN_stack_sp[-1]);
    SV *targ = vn_targ(VN_op);
    // Gives -1, 0 or 1 without computing l - r, which could overflow: for 3 and 5 it is 0 - 1 =
    // -1.
    vn_setiv(targ, (l > r) - (l < r));
    return vn_bin_result(targ);
}

// ------------------------------------------------------------------
// Strings: byte-wise, or by collation under the locale hint

static I32 string_order(SV *l, SV *r) {
    // The hint is read from the running op, so VN_op must still be the comparison when this is
    // called.
    return (VN_op->op_private & OPpLOCALE) ? Vorn_sv_cmp_locale(l, r) : Vorn_sv_cmp(l, r);
}

// Same cmp_kind order as num_method.
static const int str_method[] = {AMG_STR_LT, AMG_STR_GT, AMG_STR_LE, AMG_STR_GE, AMG_STR_EQ, AMG_STR_NE};

static OP *str_compare(cmp_kind k) {
    if (vn_amagic_bin(str_method[k], false)) return VN_op->op_next;
    SV *r = VN_stack_sp[0], *l = VN_stack_sp[-1];
    bool result;
    // Equality does not go through string_order, so the locale hint has no effect on it. For
    // CMP_NE with different strings both sides are false, which makes the result true. The other
    // kinds test the order against 0.
    if (k == CMP_EQ || k == CMP_NE) result = (Vorn_sv_eq(l, r) != 0) == (k == CMP_EQ);
    else result = iv_test(k, string_order(l, r), 0);
    VN_stack_sp--;
    *VN_stack_sp = vn_bool(result);
    return VN_op->op_next;
}

OP *Vorn_pp_slt(void) { return str_compare(CMP_LT); }
OP *Vorn_pp_sgt(void) { return str_compare(CMP_GT); }
OP *Vorn_pp_sle(void) { return str_compare(CMP_LE); }
OP *Vorn_pp_sge(void) { return str_compare(CMP_GE); }
OP *Vorn_pp_seq(void) { return str_compare(CMP_EQ); }
OP *Vorn_pp_sne(void) { return str_compare(CMP_NE); }

OP *Vorn_pp_scmp(void) {
    if (vn_amagic_bin(AMG_STR_CMP, false)) return VN_op->op_next;
    I32 cmp = string_order(VN_stack_sp[-1], VN_stack_sp[0]);
    SV *targ = vn_targ(VN_op);
    // Only the sign of the order is used, so a comparison returning -7 still yields -1.
    Vorn_sv_setiv(targ, cmp < 0 ? -1 : cmp > 0 ? 1 : 0);
    return vn_bin_result(targ);
}
