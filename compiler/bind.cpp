// bind.cpp - the binding operators =~ and !~, and the negation built for
// unless and until.
#include "compiler/check_internal.h"

static bool is_aggregate(OP *o) {
    switch (o->op_type) {
    case OP_PADAV: case OP_PADHV: case OP_RV2AV: case OP_RV2HV:
        return true;
    default:
        return false;
    }
}

// @a =~ /x/ matches against the element count, which is rarely meant.
static void warn_aggregate_operand(OP *left, OP *right) {
    if (!is_aggregate(left) || !Vorn_ckwarn(CKW_MISC)) return;
    const char *what = right->op_type == OP_SUBST ? "substitution"
                       : right->op_type == OP_TRANS ? "transliteration"
                                                    : "pattern match";
    const char *sample = (left->op_type == OP_PADAV || left->op_type == OP_RV2AV) ? "@array" : "%hash";
    Vorn_warner(CKW_MISC, "Applying %s to %s will act on scalar(%s)", what, sample, sample);
}

OP *Vorn_bind_match(I32 type, OP *left, OP *right) {
    // 1.
    warn_aggregate_operand(left, right);

    // 2. Anything but a pattern op on the right is a pattern computed at
    // run time.
    I32 rtype = right->op_type;
    if (rtype != OP_MATCH && rtype != OP_SUBST && rtype != OP_TRANS) {
        right = Vorn_pmruntime(Vorn_newPMOP(OP_MATCH, 0), right, 0);
        rtype = OP_MATCH;
    }

    // 3. The bound operand replaces $_ as the string worked on.
    right->op_flags |= OPf_STACKED;
    if (rtype != OP_MATCH) left = Vorn_mod(left, rtype);

    // 4.
    OP *o;
    if (rtype == OP_TRANS) o = Vorn_newBINOP(OP_NULL, OPf_STACKED, Vorn_scalar(left), right);
    else o = Vorn_prepend_elem(rtype, Vorn_scalar(left), right);

    // 5.
    if (type == OP_NOT) return Vorn_newUNOP(OP_NOT, 0, Vorn_scalar(o));
    return o;
}

OP *Vorn_invert(OP *o) {
    if (!o) return o;
    // The mark lets Vorn_newLOGOP swap and/or instead of running a not.
    return Vorn_newUNOP(OP_NOT, OPf_SPECIAL, Vorn_scalar(o));
}
