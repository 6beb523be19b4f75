// op.cpp - op records: the basic constructors, list shapes, execution-order
// threading, nulling and freeing.
//
// A tree is built bottom-up. Until its owner threads it, an op's op_next
// holds the op's own execution start (leaves point to themselves), or null
// when that start is not known yet; Vorn_linklist computes the missing
// starts and links siblings in execution order.
#include "op_internal.h"
#include <string.h>

OP *vn_op_alloc(size_t size, I32 type, I32 flags) {
    OP *o = (OP *)calloc(1, size);
    if (!o) Vorn_croak("%s", VN_no_mem);
    o->op_type = (U16)type;
    o->op_ppaddr = VN_ppaddr[type];
    o->op_flags = (U8)flags;
    o->op_private = (U8)(flags >> 8);
    return o;
}

OP *vn_op_check(OP *o) {
    if (VN_op_mask && VN_op_mask[o->op_type]) {
        I32 type = o->op_type;
        Vorn_op_free(o);
        Vorn_croak("%s trapped by operation mask", VN_op_desc[type]);
    }
    return VN_check[o->op_type](o);
}

// What every leaf constructor does after filling in its record.
static OP *leaf_tail(OP *o) {
    o->op_next = o;
    if (VN_opargs[o->op_type] & OA_RETSCALAR) Vorn_scalar(o);
    if (VN_opargs[o->op_type] & OA_TARGET) o->op_targ = (U32)Vorn_pad_alloc(o->op_type, SVs_PAD_TEMP);
    return vn_op_check(o);
}

OP *Vorn_newOP(I32 type, I32 flags) {
    // Loop exits and file tests may also be PVOPs or GVOPs; their plain
    // form gets room for the pointer, null, so that freeing reads the
    // record the same way for every form.
    U32 cls = VN_opargs[type] & OA_CLASS_MASK;
    size_t size = (cls == OA_LOOPEXOP || cls == OA_FILESTATOP) ? sizeof(PVOP) : sizeof(OP);
    return leaf_tail(vn_op_alloc(size, type, flags));
}

OP *Vorn_newSVOP(I32 type, I32 flags, SV *sv) {
    SVOP *o = (SVOP *)vn_op_alloc(sizeof(SVOP), type, flags);
    o->op_sv = sv;
    return leaf_tail((OP *)o);
}

OP *Vorn_newGVOP(I32 type, I32 flags, GV *gv) {
    GVOP *o = (GVOP *)vn_op_alloc(sizeof(GVOP), type, flags);
    o->op_gv = (GV *)SvREFCNT_inc(gv);
    return leaf_tail((OP *)o);
}

OP *Vorn_newPVOP(I32 type, I32 flags, char *pv) {
    PVOP *o = (PVOP *)vn_op_alloc(sizeof(PVOP), type, flags);
    o->op_pv = pv;
    return leaf_tail((OP *)o);
}

OP *Vorn_newUNOP(I32 type, I32 flags, OP *first) {
    if (!first) first = Vorn_newOP(OP_STUB, 0);
    if (VN_opargs[type] & OA_MARK) first = Vorn_force_list(first);
    UNOP *unop = (UNOP *)vn_op_alloc(sizeof(UNOP), type, flags);
    unop->op_first = first;
    unop->op_flags |= OPf_KIDS;
    unop->op_private |= OPpARG1_MASK;
    OP *o = vn_op_check((OP *)unop);
    // A check routine that threaded its result itself built a shape that
    // folding must not take apart.
    if (o->op_next) return o;
    return Vorn_fold_constants(o);
}

OP *Vorn_newBINOP(I32 type, I32 flags, OP *first, OP *last) {
    if (!first) first = Vorn_newOP(OP_NULL, 0);
    BINOP *binop = (BINOP *)vn_op_alloc(sizeof(BINOP), type, flags);
    binop->op_first = first;
    binop->op_flags |= OPf_KIDS;
    if (last) {
        binop->op_private |= OPpARG2_MASK;
        first->op_sibling = last;
    } else {
        binop->op_private |= OPpARG1_MASK;
        last = first;
    }
    binop->op_last = last;
    OP *o = vn_op_check((OP *)binop);
    if (o->op_next || o->op_type != type) return o;
    // The check routine may have replaced the second operand.
    binop = (BINOP *)o;
    if (binop->op_first->op_sibling) binop->op_last = binop->op_first->op_sibling;
    return Vorn_fold_constants(o);
}

OP *Vorn_newLISTOP(I32 type, I32 flags, OP *first, OP *last) {
    LISTOP *listop = (LISTOP *)vn_op_alloc(sizeof(LISTOP), type, flags);
    if (first) listop->op_children++;
    if (last) listop->op_children++;
    if (!last) last = first;
    else if (!first) first = last;
    else if (first != last) first->op_sibling = last;
    listop->op_first = first;
    listop->op_last = last;
    if (type == OP_LIST) {
        // A list begins with the mark its consumer pops.
        OP *pushop = Vorn_newOP(OP_PUSHMARK, 0);
        pushop->op_sibling = first;
        listop->op_first = pushop;
        listop->op_flags |= OPf_KIDS;
        if (!last) listop->op_last = pushop;
    } else if (listop->op_last) {
        listop->op_flags |= OPf_KIDS;
    }
    return (OP *)listop;
}

OP *Vorn_newPMOP(I32 type, I32 flags) {
    PMOP *pmop = (PMOP *)vn_op_alloc(sizeof(PMOP), type, flags);
    if (VN_hints & HINT_RE_TAINT) pmop->op_pmpermflags |= PMf_RETAINT;
    if (VN_hints & HINT_LOCALE) pmop->op_pmpermflags |= PMf_LOCALE;
    pmop->op_pmflags = pmop->op_pmpermflags;
    // reset finds the match-once patterns of a package through this list.
    if (type != OP_TRANS && VN_curstash) {
        pmop->op_pmnext = HvPMROOT(VN_curstash);
        HvPMROOT(VN_curstash) = pmop;
        pmop->op_pmstash = VN_curstash;
    }
    if (VN_op_mask && VN_op_mask[type]) {
        Vorn_op_free((OP *)pmop);
        Vorn_croak("%s trapped by operation mask", VN_op_desc[type]);
    }
    return (OP *)pmop;
}

void Vorn_pmflag(U16 *pmfl, int ch) {
    switch (ch) {
    case 'c': *pmfl |= PMf_CONTINUE; break;
    case 'g': *pmfl |= PMf_GLOBAL; break;
    case 'i': *pmfl |= PMf_FOLD; break;
    case 'm': *pmfl |= PMf_MULTILINE; break;
    case 'o': *pmfl |= PMf_KEEP; break;
    case 's': *pmfl |= PMf_SINGLELINE; break;
    case 'x': *pmfl |= PMf_EXTENDED; break;
    default: break;
    }
}

OP *Vorn_newNULLLIST(void) { return Vorn_newOP(OP_STUB, 0); }

/* ------------------------------------------------------------------ */
/* List shapes                                                         */

OP *Vorn_force_list(OP *o) {
    if (!o || o->op_type != OP_LIST) o = Vorn_newLISTOP(OP_LIST, 0, o, 0);
    Vorn_op_null(o);
    return o;
}

OP *Vorn_append_elem(I32 type, OP *first, OP *last) {
    if (!first) return last;
    if (!last) return first;
    // A parenthesised list is complete: (a, b), c is two elements.
    if (first->op_type != type || (type == OP_LIST && (first->op_flags & OPf_PARENS)))
        return Vorn_newLISTOP(type, 0, first, last);
    LISTOP *list = cLISTOPx(first);
    if (first->op_flags & OPf_KIDS) {
        list->op_last->op_sibling = last;
    } else {
        first->op_flags |= OPf_KIDS;
        list->op_first = last;
    }
    list->op_last = last;
    list->op_children++;
    return first;
}

OP *Vorn_prepend_elem(I32 type, OP *first, OP *last) {
    if (!first) return last;
    if (!last) return first;
    if (last->op_type != type) return Vorn_newLISTOP(type, 0, first, last);
    LISTOP *list = cLISTOPx(last);
    if (type == OP_LIST) {
        // The new element goes behind the list's pushmark.
        OP *mark = list->op_first;
        first->op_sibling = mark->op_sibling;
        mark->op_sibling = first;
        if (list->op_last == mark) list->op_last = first;
    } else {
        if (!(last->op_flags & OPf_KIDS)) {
            list->op_last = first;
            last->op_flags |= OPf_KIDS;
        }
        first->op_sibling = list->op_first;
        list->op_first = first;
    }
    list->op_children++;
    return last;
}

OP *Vorn_append_list(I32 type, LISTOP *first, LISTOP *last) {
    if (!first) return (OP *)last;
    if (!last) return (OP *)first;
    if (first->op_type != type) return Vorn_prepend_elem(type, (OP *)first, (OP *)last);
    if (last->op_type != type) return Vorn_append_elem(type, (OP *)first, (OP *)last);
    OP *kids = last->op_first;
    // One mark begins the joined list; the second list's own is dropped.
    if (type == OP_LIST && kids && kids->op_type == OP_PUSHMARK) {
        OP *mark = kids;
        kids = mark->op_sibling;
        mark->op_sibling = 0;
        if (last->op_last == mark) last->op_last = 0;
        Vorn_op_free(mark);
    }
    if (kids) {
        if (first->op_flags & OPf_KIDS) first->op_last->op_sibling = kids;
        else first->op_first = kids;
        first->op_last = last->op_last;
    }
    first->op_children += last->op_children;
    if (first->op_children) first->op_flags |= OPf_KIDS;
    free(last);
    return (OP *)first;
}

OP *Vorn_convert(I32 type, I32 flags, OP *o) {
    if (!o || o->op_type != OP_LIST) o = Vorn_newLISTOP(OP_LIST, 0, o, 0);
    else o->op_flags &= (U8)~OPf_WANT;
    if (!(VN_opargs[type] & OA_MARK)) Vorn_op_null(cLISTOPx(o)->op_first);
    o->op_type = (U16)type;
    o->op_ppaddr = VN_ppaddr[type];
    o->op_flags |= (U8)flags;
    o->op_private |= (U8)(flags >> 8);
    o = vn_op_check(o);
    if (o->op_type != type) return o;
    // A check routine may have replaced the last operand; long lists are
    // left alone (their check routines never do).
    LISTOP *list = cLISTOPx(o);
    if (list->op_children < 7) {
        OP *last = 0;
        for (OP *kid = list->op_first; kid; kid = kid->op_sibling) last = kid;
        list->op_last = last;
    }
    return Vorn_fold_constants(o);
}

/* ------------------------------------------------------------------ */
/* Threading, nulling, freeing                                         */

OP *Vorn_linklist(OP *o) {
    if (o->op_next) return o->op_next;
    if (o->op_flags & OPf_KIDS) {
        // The children run in order, then the parent.
        o->op_next = LINKLIST(cUNOPx(o)->op_first);
        for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
            kid->op_next = kid->op_sibling ? LINKLIST(kid->op_sibling) : o;
    } else {
        o->op_next = o;
    }
    return o->op_next;
}

void Vorn_op_null(OP *o) {
    if (o->op_type == OP_NULL) return;
    if (o->op_type != OP_THREADSV && o->op_targ) Vorn_pad_free((I32)o->op_targ);
    // Later passes recognise a construct by the type it used to have.
    o->op_targ = o->op_type;
    o->op_type = OP_NULL;
    o->op_ppaddr = VN_ppaddr[OP_NULL];
}

static void free_cop_fields(COP *cop) {
    free(cop->cop_label);
    cop->cop_label = 0;
    if (cop->cop_filegv) Vorn_sv_free((SV *)cop->cop_filegv);
    cop->cop_filegv = 0;
    if (cop->cop_warnings && cop->cop_warnings != &VN_sv_yes) Vorn_sv_free(cop->cop_warnings);
    cop->cop_warnings = 0;
}

// A pattern op leaves the pattern list of its package. Stashes outlive
// their code except in the final sweep, when the lists are dropped whole.
static void unlink_pmop(PMOP *pm) {
    HV *stash = pm->op_pmstash;
    if (!stash || VN_in_clean_all || SvIS_FREED(stash) || !stash->body) return;
    for (PMOP **link = &HvPMROOT(stash); *link; link = &(*link)->op_pmnext) {
        if (*link == pm) {
            *link = pm->op_pmnext;
            break;
        }
    }
    pm->op_pmstash = 0;
}

// Releases what the record of o owns besides its children.
static void free_op_fields(OP *o) {
    switch (o->op_type) {
    case OP_NULL:
        // A statement nulled by Vorn_scope keeps its label and warnings.
        if (o->op_targ == OP_NEXTSTATE || o->op_targ == OP_DBSTATE) free_cop_fields(cCOPx(o));
        o->op_targ = 0;  // the former type, not a pad index
        break;
    case OP_ENTEREVAL:
    case OP_THREADSV:
        o->op_targ = 0;  // the hints, or a per-thread variable index
        break;
    case OP_ENTERITER:
        if (o->op_flags & OPf_SPECIAL) o->op_targ = 0;
        break;
    case OP_SUBST:
        Vorn_op_free(cPMOPx(o)->op_pmreplroot);
        /* fall through */
    case OP_PUSHRE:
    case OP_MATCH:
    case OP_QR:
        unlink_pmop(cPMOPx(o));
        if (cPMOPx(o)->op_pmregexp && Vorn_pregfree) Vorn_pregfree(cPMOPx(o)->op_pmregexp);
        cPMOPx(o)->op_pmregexp = 0;
        break;
    case OP_NEXTSTATE:
    case OP_DBSTATE:
        free_cop_fields(cCOPx(o));
        break;
    case OP_LAST: case OP_NEXT: case OP_REDO: case OP_DUMP: case OP_GOTO:
        if (!(o->op_flags & (OPf_KIDS | OPf_STACKED | OPf_SPECIAL))) free(cPVOPx(o)->op_pv);
        break;
    case OP_TRANS:
        if (o->op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) Vorn_sv_free((SV *)cPVOPx(o)->op_pv);
        else free(cPVOPx(o)->op_pv);
        break;
    case OP_CONST:
        Vorn_sv_free(cSVOPx(o)->op_sv);
        cSVOPx(o)->op_sv = 0;
        break;
    case OP_GVSV: case OP_GV: case OP_AELEMFAST:
        Vorn_sv_free((SV *)cGVOPx(o)->op_gv);
        cGVOPx(o)->op_gv = 0;
        break;
    default:
        // A file test on a bareword handle holds the handle's glob.
        if ((o->op_flags & OPf_REF) && !(o->op_flags & OPf_KIDS) && VN_check[o->op_type] == Vorn_ck_ftst) {
            Vorn_sv_free((SV *)cGVOPx(o)->op_gv);
            cGVOPx(o)->op_gv = 0;
        }
        break;
    }
}

void Vorn_op_free(OP *o) {
    // Ops marked 0xFFFF are shared and live as long as the interpreter.
    if (!o || o->op_seq == 0xFFFF) return;
    if (o->op_flags & OPf_KIDS) {
        OP *next;
        for (OP *kid = cUNOPx(o)->op_first; kid; kid = next) {
            next = kid->op_sibling;
            Vorn_op_free(kid);
        }
    }
    free_op_fields(o);
    if (o->op_targ > 0) Vorn_pad_free((I32)o->op_targ);
    free(o);
}
