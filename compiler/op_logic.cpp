// op_logic.cpp - the branching constructors: logical ops, the conditional
// and the range. Each threads its own shape: the condition runs first,
// then the logical op, which either continues at the op after the whole
// construct or runs the other branch; a null UNOP wraps the construct so
// that both paths meet again at one op.
#include "op_internal.h"

// The condition check: an assignment of a constant used as a truth value
// is most likely a mistyped comparison.
static void check_condition(OP *o) {
    if (o->op_type == OP_SASSIGN && cBINOPx(o)->op_first->op_type == OP_CONST && Vorn_ckwarn(OPW_SYNTAX)) {
        U16 oldline = VN_curcop->cop_line;
        if (VN_copline != NOLINE) VN_curcop->cop_line = VN_copline;
        Vorn_warner(OPW_SYNTAX, "Found = in conditional, should be ==");
        VN_curcop->cop_line = oldline;
    }
    Vorn_scalar(o);
}

// The op whose false-but-defined value ("0") would end a loop or branch
// too early: an assignment of glob, each or readdir, or a readline that
// stores straight into its variable. 0 when there is none.
static I32 zero_but_defined(OP *o) {
    if (!(o->op_flags & OPf_KIDS)) return 0;
    OP *k1 = cUNOPx(o)->op_first;
    OP *k2 = k1->op_sibling;
    switch (o->op_type) {
    case OP_NULL:
        if (k2 && k2->op_type == OP_READLINE && (k2->op_flags & OPf_STACKED) &&
            (k1->op_flags & OPf_WANT) == OPf_WANT_SCALAR)
            return OP_READLINE;
        return 0;
    case OP_SASSIGN:
        if (k1->op_type == OP_GLOB || k1->op_type == OP_EACH || k1->op_type == OP_READDIR) return k1->op_type;
        return 0;
    default:
        return 0;
    }
}

static void warn_zero_but_defined(OP *first) {
    if (!Vorn_ckwarn(OPW_MISC)) return;
    I32 type = zero_but_defined(first);
    if (!type) return;
    U16 oldline = VN_curcop->cop_line;
    if (VN_copline != NOLINE) VN_curcop->cop_line = VN_copline;
    Vorn_warner(OPW_MISC, "Value of %s%s can be \"0\"; test with defined()", VN_op_desc[type],
                (type == OP_READLINE || type == OP_GLOB) ? " construct" : "() operator");
    VN_curcop->cop_line = oldline;
}

// A constant condition decides at compile time: the branch that can never
// run is freed and the other one is the result.
static OP *fold_constant_condition(I32 type, OP **firstp, OP **otherp) {
    OP *first = *firstp;
    if ((first->op_private & OPpCONST_BARE) && Vorn_ckwarn(OPW_PRECEDENCE))
        Vorn_warner(OPW_PRECEDENCE, "Probable precedence problem on %s", VN_op_desc[type]);
    if ((type == OP_AND) == (Vorn_sv_true(cSVOPx(first)->op_sv) != 0)) {
        Vorn_op_free(first);
        *firstp = 0;
        return *otherp;
    }
    Vorn_op_free(*otherp);
    *otherp = 0;
    return first;
}

OP *vn_new_logop(I32 type, I32 flags, OP **firstp, OP **otherp) {
    OP *first = *firstp;
    OP *other = *otherp;

    // 1. xor evaluates both operands: it is no branching op.
    if (type == OP_XOR) return Vorn_newBINOP(OP_XOR, flags, Vorn_scalar(first), Vorn_scalar(other));

    // 2.
    check_condition(first);

    // 3. unless/until built a not over the condition: swap and/or instead.
    if (first->op_type == OP_NOT && (first->op_flags & OPf_SPECIAL) && (type == OP_AND || type == OP_OR)) {
        type = type == OP_AND ? OP_OR : OP_AND;
        OP *notop = first;
        first = *firstp = cUNOPx(notop)->op_first;
        if (notop->op_next) first->op_next = notop->op_next;
        cUNOPx(notop)->op_first = 0;
        notop->op_flags &= (U8)~OPf_KIDS;
        Vorn_op_free(notop);
    }

    // 4-6.
    if (first->op_type == OP_CONST) return fold_constant_condition(type, firstp, otherp);
    if (first->op_type == OP_WANTARRAY) {
        if (type == OP_AND) Vorn_list(other);
        else Vorn_scalar(other);
    } else {
        warn_zero_but_defined(first);
    }

    // 7.
    if (!other) return first;
    if (type == OP_ANDASSIGN || type == OP_ORASSIGN) other->op_private |= OPpASSIGN_BACKWARDS;

    LOGOP *logop = (LOGOP *)vn_op_alloc(sizeof(LOGOP), type, flags);
    logop->op_first = first;
    logop->op_flags |= OPf_KIDS;
    logop->op_other = LINKLIST(other);
    logop->op_private |= OPpARG1_MASK;

    logop->op_next = LINKLIST(first);
    first->op_next = (OP *)logop;
    first->op_sibling = other;

    OP *o = Vorn_newUNOP(OP_NULL, 0, (OP *)logop);
    other->op_next = o;
    return o;
}

OP *Vorn_newLOGOP(I32 type, I32 flags, OP *first, OP *other) {
    return vn_new_logop(type, flags, &first, &other);
}

OP *Vorn_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop) {
    if (!falseop) return Vorn_newLOGOP(OP_AND, 0, first, trueop);
    if (!trueop) return Vorn_newLOGOP(OP_OR, 0, first, falseop);

    check_condition(first);
    if (first->op_type == OP_CONST) {
        bool taken = Vorn_sv_true(cSVOPx(first)->op_sv) != 0;
        Vorn_op_free(first);
        Vorn_op_free(taken ? falseop : trueop);
        return taken ? trueop : falseop;
    }
    if (first->op_type == OP_WANTARRAY) {
        Vorn_list(trueop);
        Vorn_scalar(falseop);
    }

    CONDOP *condop = (CONDOP *)vn_op_alloc(sizeof(CONDOP), OP_COND_EXPR, flags);
    condop->op_first = first;
    condop->op_flags |= OPf_KIDS;
    condop->op_private |= OPpARG1_MASK;
    condop->op_true = LINKLIST(trueop);
    condop->op_false = LINKLIST(falseop);

    condop->op_next = LINKLIST(first);
    first->op_next = (OP *)condop;
    first->op_sibling = trueop;
    trueop->op_sibling = falseop;

    OP *o = Vorn_newUNOP(OP_NULL, 0, (OP *)condop);
    trueop->op_next = o;
    falseop->op_next = o;
    return o;
}

// The flip-flop state lives in a pad slot of its own, holding a number and
// a string.
static U32 flipflop_slot(void) {
    I32 ix = Vorn_pad_alloc(OP_RANGE, SVs_PAD_LEXICAL);
    if (ix > 0 && VN_curpad && VN_curpad[ix]) Vorn_sv_upgrade(VN_curpad[ix], SVt_PVNV);
    return (U32)ix;
}

OP *Vorn_newRANGE(I32 flags, OP *left, OP *right) {
    CONDOP *range = (CONDOP *)vn_op_alloc(sizeof(CONDOP), OP_RANGE, 0);
    range->op_first = left;
    range->op_flags = OPf_KIDS;
    range->op_private = OPpARG1_MASK;
    range->op_true = LINKLIST(left);
    range->op_false = LINKLIST(right);
    left->op_sibling = right;
    range->op_next = (OP *)range;

    OP *flip = Vorn_newUNOP(OP_FLIP, flags, (OP *)range);
    OP *flop = Vorn_newUNOP(OP_FLOP, 0, flip);
    OP *o = Vorn_newUNOP(OP_NULL, 0, flop);
    Vorn_linklist(flop);
    // Threading saw the range as its own start; in list context the range
    // goes on into its left end, so it must continue there.
    range->op_next = range->op_true;

    left->op_next = flip;
    right->op_next = flop;

    range->op_targ = flipflop_slot();
    flip->op_targ = flipflop_slot();

    // A constant end is compared with the current input line number.
    if (left->op_type == OP_CONST) flip->op_private |= OPpFLIP_LINENUM;
    if (right->op_type == OP_CONST) flop->op_private |= OPpFLIP_LINENUM;

    flip->op_next = o;
    if (!(flip->op_private & OPpFLIP_LINENUM) || !(flop->op_private & OPpFLIP_LINENUM)) Vorn_linklist(o);
    return o;
}
