// pp_operands.cpp - operand ops that run the op after them: a padsv or
// const that feeds a numeric operator, a gv whose array is shifted.
//
// The peephole pass marks the operand op (see pp_core_internal.h); the
// ops it passes over stay in the chain. Each function here takes the
// plain case of the op it stands in for, through that op's own inline
// fast path, and otherwise does exactly what the unmarked operand op does
// and goes on to the next op, so that the rest of the chain runs as
// before.
#include "runtime/pp_ops_internal.h"

// The plain case of the numeric operator binop on the two operands: its
// result, or null when the operator itself must run. The peephole pass
// marks no assignment form and no floating operator without a target.
static VN_OP_INLINE SV *binop_quick(OP *binop, SV *left, SV *right) {
    switch (binop->op_type) {
    case OP_ADD: return vn_float_quick(binop, FLOAT_ADD, left, right, true);
    case OP_SUBTRACT: return vn_float_quick(binop, FLOAT_SUBTRACT, left, right, true);
    case OP_MULTIPLY: return vn_float_quick(binop, FLOAT_MULTIPLY, left, right, true);
    case OP_DIVIDE: return vn_float_quick(binop, FLOAT_DIVIDE, left, right, true);
    case OP_LT: return vn_compare_quick(CMP_LT, left, right);
    case OP_GT: return vn_compare_quick(CMP_GT, left, right);
    case OP_LE: return vn_compare_quick(CMP_LE, left, right);
    case OP_GE: return vn_compare_quick(CMP_GE, left, right);
    case OP_EQ: return vn_compare_quick(CMP_EQ, left, right);
    case OP_NE: return vn_compare_quick(CMP_NE, left, right);
    default: return 0;
    }
}

// padsv, then a const or another padsv, then the operator of the two.
OP *vn_padsv_binop(OP *o, SV **sp) {
    SV **pad = VN_curpad;
    SV *left = pad[o->op_targ];
    OP *second = o->op_next;
    SV *right = second->op_type == OP_CONST ? ((SVOP *)second)->op_sv : pad[second->op_targ];
    OP *binop = second->op_next;
    SV *result = binop_quick(binop, left, right);
    if (VORN_LIKELY(result != 0)) {
        sp[1] = result;
        VN_stack_sp = sp + 1;
        return binop->op_next;
    }
    sp[1] = left;
    VN_stack_sp = sp + 1;
    return second;
}

// The const as it runs unmarked; out of line, so that the fast case
// saves no registers.
static VN_NOINLINE OP *const_push(OP *o) {
    VN_stack_sp = vn_push(VN_stack_sp, ((SVOP *)o)->op_sv);
    return o->op_next;
}

// A const that is the right operand of the operator after it, whose left
// operand is on the stack top.
OP *vn_const_binop(OP *o) {
    SV **sp = VN_stack_sp;
    SV *right = ((SVOP *)o)->op_sv;
    OP *binop = o->op_next;
    SV *result = binop_quick(binop, *sp, right);
    if (VORN_LIKELY(result != 0)) {
        *sp = result;
        return binop->op_next;
    }
    return const_push(o);
}

// The rare ends of the shift below, out of line so that the common one
// saves no registers: an element the array owned goes to the caller as a
// mortal, and an array outside the plain case (or a full stack) is pushed
// for the shift op itself.
static VN_NOINLINE OP *gv_shift_owned(OP *shift, SV *sv) {
    Vorn_sv_2mortal(sv);
    VN_stack_sp = vn_push(VN_stack_sp, sv ? sv : &VN_sv_undef);
    return shift->op_next;
}

static VN_NOINLINE OP *gv_shift_array(OP *shift, AV *av) {
    VN_stack_sp = vn_push(VN_stack_sp, (SV *)av);
    return shift;
}

// my $x = shift, the shifted element in hand: what the marked padsv my
// (padsv_assign) does with it on the stack, sp being the stack's top
// below it, which has room for two more.
static VN_OP_INLINE OP *shift_into_my(OP *my, SV **sp, SV *value) {
    I32 ix = VN_savestack_ix;
    if (VORN_UNLIKELY(ix + 2 > VN_savestack_max)) {
        sp[1] = value;
        return vn_padsv_assign_at(my, sp + 1);
    }
    ANY *ss = VN_savestack;
    ss[ix].any_i32 = (I32)my->op_targ;
    ss[ix + 1].any_i32 = SAVE_CLEARSV;
    VN_savestack_ix = ix + 2;
    SV *target = VN_curpad[my->op_targ];
    if (VORN_LIKELY(!VN_tainting) && (vn_assign_number(target, value) || vn_assign_reference(target, value))) {
        OP *next = my->op_next->op_next;
        // A statement of its own: the boundary after it is made here too,
        // dropping the value.
        if (vn_boundary_after(next)) return vn_make_boundary(next, vn_block_floor());
        sp[1] = target;
        VN_stack_sp = sp + 1;
        return next;
    }
    sp[1] = value;
    sp[2] = target;
    VN_stack_sp = sp + 2;
    return my->op_next;
}

OP *vn_shift_into_my_at(OP *my, SV **sp, SV *value) {
    return shift_into_my(my, sp, value);
}

// gv rv2av shift, for a glob that has its array: the shift's plain case
// here, and on past the shift (and past the declaration it assigns, for
// my $x = shift); anything else pushes the array and goes on to the
// shift, as the gv does without the mark.
OP *vn_gv_shift(OP *o, AV *av) {
    SV **sp = VN_stack_sp;
    OP *shift = o->op_next->op_next;
    if (VORN_LIKELY(VN_stack_max - sp >= 2)) {
        SV *sv;
        shift_kind k = vn_shift_quick(av, &sv);
        if (VORN_LIKELY(k == SHIFT_BORROWED)) {
            OP *next = shift->op_next;
            if (next && next->op_type == OP_PADSV && (next->op_private & OPpPADSV_ASSIGN))
                return shift_into_my(next, sp, sv);
            sp[1] = sv;
            VN_stack_sp = sp + 1;
            return next;
        }
        if (k == SHIFT_OWNED) return gv_shift_owned(shift, sv);
    }
    return gv_shift_array(shift, av);
}
