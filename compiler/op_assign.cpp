// op_assign.cpp - assignments: scalar, list, op-assign (+= and the like)
// and the logical assignments (&&=, ||=).
#include "op_internal.h"

// Whether the left side of = makes a list assignment.
static bool is_list_assignment(OP *o) {
    if (!o) return false;
    if (o->op_type == OP_NULL && (o->op_flags & OPf_KIDS)) o = cUNOPx(o)->op_first;
    if (o->op_type == OP_COND_EXPR) {
        OP *trueop = cCONDOPx(o)->op_first->op_sibling;
        bool t = is_list_assignment(trueop);
        bool f = is_list_assignment(trueop->op_sibling);
        if (t && f) return true;
        if (t || f) Vorn_yyerror("Assignment to both a list and a scalar");
        return false;
    }
    switch (o->op_type) {
    case OP_LIST: case OP_PADAV: case OP_PADHV: case OP_RV2AV: case OP_RV2HV: case OP_ASLICE: case OP_HSLICE:
        return true;
    default:
        return (o->op_flags & OPf_PARENS) != 0;
    }
}

/* The common-variable scan. The run time must copy the right side of a
 * list assignment first when a variable may appear on both sides, as in
 * ($a, $b) = ($b, $a). The ops that can touch variables (opargs
 * OA_DANGEROUS) are examined in execution order: a glob or pad variable
 * seen twice, or any such op that is not a plain variable access, makes the
 * assignment common. The variables seen are remembered in a small set for
 * the duration of one scan; VN_generation numbers the scans. */

typedef struct {
    const void *items[32];
    const void **more;
    size_t count, cap;
} seen_set;

static const void *pad_key(U32 targ) { return (const void *)(((uintptr_t)targ << 1) | 1); }

// Records key; true when it was already there.
static bool seen_before(seen_set *s, const void *key) {
    const void **items = s->more ? s->more : s->items;
    for (size_t i = 0; i < s->count; i++)
        if (items[i] == key) return true;
    if (s->count == s->cap) {
        size_t cap = s->cap * 2;
        const void **grown = (const void **)malloc(cap * sizeof *grown);
        if (!grown) return true;  // out of room: assume the worst
        for (size_t i = 0; i < s->count; i++) grown[i] = items[i];
        free(s->more);
        s->more = grown;
        s->cap = cap;
        items = grown;
    }
    items[s->count++] = key;
    return false;
}

// Whether op, just after last in execution order, may share a variable
// with an op seen before it.
static bool common_op(OP *op, OP *last, seen_set *seen) {
    switch (op->op_type) {
    case OP_GV: {
        GV *gv = cGVOPx(op)->op_gv;
        return gv == VN_defgv || seen_before(seen, gv);
    }
    case OP_PADSV: case OP_PADAV: case OP_PADHV: case OP_PADANY:
        return seen_before(seen, pad_key(op->op_targ));
    case OP_RV2SV: case OP_RV2AV: case OP_RV2HV: case OP_RV2GV:
        return last->op_type != OP_GV;  // a dereference of anything but a named glob
    case OP_PUSHRE: {
        GV *target = (GV *)cPMOPx(op)->op_pmreplroot;
        return target && seen_before(seen, target);
    }
    default:
        return true;
    }
}

static bool assignment_is_common(OP *o) {
    seen_set seen;
    seen.more = 0;
    seen.count = 0;
    seen.cap = sizeof seen.items / sizeof seen.items[0];
    VN_generation++;
    bool common = false;
    OP *last = o;
    for (OP *cur = LINKLIST(o); cur != o; cur = LINKLIST(cur)) {
        if ((VN_opargs[cur->op_type] & OA_DANGEROUS) && common_op(cur, last, &seen)) {
            common = true;
            break;
        }
        last = cur;
    }
    free(seen.more);
    return common;
}

// @x = split ... splits straight into the array; ($a, $b) = split ...
// never splits into more fields than are assigned.
static OP *assign_split(OP *o, OP *left, OP *right) {
    OP *pushre = cLISTOPx(right)->op_first;
    if (!pushre || pushre->op_type != OP_PUSHRE) return o;
    PMOP *pm = cPMOPx(pushre);
    if (left->op_type == OP_RV2AV && !(left->op_private & OPpLVAL_INTRO) &&
        !(o->op_private & OPpASSIGN_COMMON)) {
        OP *gvop = cUNOPx(left)->op_first;
        if (gvop->op_type != OP_GV || pm->op_pmreplroot) return o;
        pm->op_pmreplroot = (OP *)cGVOPx(gvop)->op_gv;
        pm->op_pmflags |= PMf_ONCE;
        // Detach the split from the assignment's right-hand list, drop the
        // assignment, and let the split start where the list started.
        OP *mark = cUNOPx(cBINOPx(o)->op_first)->op_first;
        mark->op_sibling = 0;
        right->op_next = mark->op_next;
        Vorn_op_free(o);
        right->op_flags &= (U8)~OPf_WANT;
        return right;
    }
    OP *limit = cLISTOPx(right)->op_last;
    if (VN_modcount < 10000 && limit && limit->op_type == OP_CONST) {
        SV *sv = cSVOPx(limit)->op_sv;
        if (SvIV(sv) == 0) Vorn_sv_setiv(sv, VN_modcount + 1);
    }
    return o;
}

static OP *list_assignment(I32 flags, OP *left, OP *right) {
    VN_modcount = 0;
    VN_eval_start = right;  // an assignment to $[ clears it: done now
    left = Vorn_mod(left, OP_AASSIGN);
    if (!VN_eval_start) {
        Vorn_op_free(left);
        Vorn_op_free(right);
        return 0;
    }
    OP *rlist = Vorn_list(Vorn_force_list(right));
    OP *llist = Vorn_list(Vorn_force_list(left));
    OP *o = Vorn_newBINOP(OP_AASSIGN, flags, rlist, llist);
    o->op_private = (U8)(flags >> 8);
    if (!(left->op_private & OPpLVAL_INTRO) && assignment_is_common(o)) o->op_private |= OPpASSIGN_COMMON;
    if (right && right->op_type == OP_SPLIT) o = assign_split(o, left, right);
    return o;
}

static OP *scalar_assignment(I32 flags, OP *left, OP *right) {
    if (!right) right = Vorn_newOP(OP_UNDEF, 0);
    if (right->op_type == OP_READLINE) {
        // The readline stores straight into the variable.
        right->op_flags |= OPf_STACKED;
        return Vorn_newBINOP(OP_NULL, flags, Vorn_mod(Vorn_scalar(left), OP_SASSIGN), Vorn_scalar(right));
    }
    VN_eval_start = right;
    OP *value = Vorn_scalar(right);
    OP *o = Vorn_newBINOP(OP_SASSIGN, flags, value, Vorn_mod(Vorn_scalar(left), OP_SASSIGN));
    if (!VN_eval_start) {
        Vorn_op_free(o);  // $[ = N took effect at compile time
        return 0;
    }
    VN_eval_start = 0;
    return o;
}

OP *Vorn_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right) {
    if (optype) {
        if (optype == OP_ANDASSIGN || optype == OP_ORASSIGN) {
            return Vorn_newLOGOP(optype, 0, Vorn_mod(Vorn_scalar(left), optype),
                                 Vorn_newUNOP(OP_SASSIGN, 0, Vorn_scalar(right)));
        }
        return Vorn_newBINOP(optype, OPf_STACKED, Vorn_mod(Vorn_scalar(left), optype), Vorn_scalar(right));
    }
    if (is_list_assignment(left)) return list_assignment(flags, left, right);
    return scalar_assignment(flags, left, right);
}
