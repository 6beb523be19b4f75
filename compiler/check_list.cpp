// check_list.cpp - check routines of the list operators that take a
// pattern or a block: split, sort, grep and map.
#include "compiler/check_internal.h"

OP *Vorn_ck_split(OP *o) {
    // 1.
    if (o->op_flags & OPf_STACKED) return vn_no_fh_allowed(o);

    // 2. split needs no mark: its operands are fixed.
    LISTOP *list = cLISTOPx(o);
    OP *kid = list->op_first;
    if (kid->op_type != OP_NULL) Vorn_croak("panic: ck_split");
    list->op_first = kid->op_sibling;
    if (list->op_last == kid) list->op_last = list->op_first;
    kid->op_sibling = 0;
    Vorn_op_free(kid);

    // 3. The pattern; split ' ' is the special white-space split.
    kid = list->op_first;
    if (!kid) {
        kid = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpvn(" ", 1));
        list->op_first = list->op_last = kid;
        list->op_children++;
    }
    if (kid->op_type != OP_MATCH) {
        OP *sibl = kid->op_sibling;
        kid->op_sibling = 0;
        kid = Vorn_pmruntime(Vorn_newPMOP(OP_MATCH, OPf_SPECIAL), kid, 0);
        if (list->op_first == list->op_last) list->op_last = kid;
        list->op_first = kid;
        kid->op_sibling = sibl;
    }
    vn_retype(kid, OP_PUSHRE);
    Vorn_scalar(kid);

    // 4. The string (default $_) and the limit (default 0: no limit).
    if (!kid->op_sibling) Vorn_append_elem(OP_SPLIT, o, vn_defsv());
    kid = kid->op_sibling;
    Vorn_scalar(kid);
    if (!kid->op_sibling) Vorn_append_elem(OP_SPLIT, o, Vorn_newSVOP(OP_CONST, 0, Vorn_newSViv(0)));
    kid = kid->op_sibling;
    Vorn_scalar(kid);
    if (kid->op_sibling) return vn_too_many_arguments(o, OP_DESC(o));
    return o;
}

// The block operand of sort, grep and map runs on its own: it is threaded
// and optimised now, and its chain ends where the op takes over. Returns
// the block's first op, or null when the operand is no block.
static OP *detach_block(OP *o) {
    OP *wrapper = vn_first(o)->op_sibling;  // past the mark: the glob wrapper
    OP *kid = vn_first(wrapper);
    if (kid->op_type != OP_SCOPE && kid->op_type != OP_LEAVE) return 0;
    Vorn_linklist(kid);
    OP *k;
    if (kid->op_type == OP_SCOPE) {
        k = kid->op_next;
        kid->op_next = 0;
    } else {
        if (o->op_type == OP_SORT) {
            // The comparison runs in the sort's own scope: the leave goes.
            Vorn_op_null(kid);
            kid->op_next = kid;
            for (k = vn_first(kid)->op_next; k; k = k->op_next)
                if (k->op_next == kid) k->op_next = 0;
        } else {
            kid->op_next = 0;
        }
        k = vn_first(kid);
    }
    Vorn_peep(k);
    Vorn_op_null(wrapper);
    wrapper->op_next = o->op_type == OP_SORT ? wrapper : k;
    o->op_flags |= OPf_SPECIAL;
    return k;
}

OP *Vorn_ck_sort(OP *o) {
    if (VN_hints & HINT_LOCALE) o->op_private |= OPpLOCALE;
    if (o->op_flags & OPf_STACKED) detach_block(o);
    return o;
}

// grep and map run their block or expression once per element, the
// iterator op deciding after each run whether to go on.
OP *Vorn_ck_grep(OP *o) {
    // 1.
    I32 type = o->op_type == OP_GREPSTART ? OP_GREPWHILE : OP_MAPWHILE;
    o->op_ppaddr = VN_ppaddr[OP_GREPSTART];
    LOGOP *gwop = (LOGOP *)vn_op_alloc(sizeof(LOGOP), type, 0);

    // 2. A block ends at the iterator.
    if (o->op_flags & OPf_STACKED) {
        Vorn_ck_sort(o);
        OP *kid = vn_first(o)->op_sibling;
        for (OP *k = kid->op_next; k; k = k->op_next) kid = k;
        kid->op_next = (OP *)gwop;
        o->op_flags &= (U8)~OPf_STACKED;
    }

    // 3.
    OP *kid = vn_first(o)->op_sibling;
    if (type == OP_MAPWHILE) Vorn_list(kid);
    else Vorn_scalar(kid);
    o = Vorn_ck_fun(o);
    if (VN_error_count) {
        free(gwop);
        return o;
    }
    kid = vn_first(o)->op_sibling;
    if (kid->op_type != OP_NULL) Vorn_croak("panic: ck_grep");
    kid = vn_first(kid);

    // 4.
    gwop->op_first = Vorn_listkids(o);
    gwop->op_flags |= OPf_KIDS;
    gwop->op_private = 1;
    gwop->op_other = LINKLIST(kid);
    gwop->op_targ = (U32)Vorn_pad_alloc(type, SVs_PAD_TEMP);
    kid->op_next = (OP *)gwop;

    // 5. $_ aliases each element in turn.
    kid = vn_first(o)->op_sibling;
    if (!kid || !kid->op_sibling) return vn_too_few_arguments((OP *)gwop, OP_DESC(o));
    for (kid = kid->op_sibling; kid; kid = kid->op_sibling) Vorn_mod(kid, OP_GREPSTART);
    return (OP *)gwop;
}
