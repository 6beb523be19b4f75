// check_ops.cpp - check routines of the operators and string functions:
// patterns, repetition, concatenation, the bit operators, string
// comparisons, length, index and the locale-sensitive functions.
#include "compiler/check_internal.h"
#include "vorn_regex.h"

OP *Vorn_ck_match(OP *o) {
    o->op_private |= OPpRUNTIME;
    return o;
}

// (LIST) x N repeats the list; anything else repeats a string.
OP *Vorn_ck_repeat(OP *o) {
    OP *left = vn_first(o);
    if (!(left->op_flags & OPf_PARENS)) return Vorn_scalar(o);
    o->op_private |= OPpREPEAT_DOLIST;
    OP *right = left->op_sibling;
    left->op_sibling = 0;
    left = Vorn_force_list(left);
    left->op_sibling = right;
    cBINOPx(o)->op_first = left;
    return o;
}

// $a . $b . $c: the outer concatenation appends to the inner one's result.
OP *Vorn_ck_concat(OP *o) {
    if (vn_first(o)->op_type == OP_CONCAT) o->op_flags |= OPf_STACKED;
    return o;
}

// The integer hint travels to the run-time op.
OP *Vorn_ck_bitop(OP *o) {
    o->op_private = (U8)VN_hints;
    return o;
}

OP *Vorn_ck_scmp(OP *o) {
    o->op_private = (VN_hints & HINT_LOCALE) ? OPpLOCALE : 0;
    return o;
}

OP *Vorn_ck_lengthconst(OP *o) { return Vorn_ck_fun(o); }

// A constant search string gets its skip table now, once.
OP *Vorn_ck_index(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        OP *kid = vn_first(o)->op_sibling;  // past the mark
        if (kid) kid = kid->op_sibling;     // past the string searched
        if (kid && kid->op_type == OP_CONST) Vorn_fbm_compile(cSVOPx(kid)->op_sv, 0);
    }
    return Vorn_ck_fun(o);
}

OP *Vorn_ck_fun_locale(OP *o) {
    o = Vorn_ck_fun(o);
    if (VN_hints & HINT_LOCALE) o->op_private |= OPpLOCALE;
    return o;
}
