// op_loop.cpp - statements, blocks and loops: statement ops, block scopes,
// statement-modifier loops, while and foreach loops, loop exits.
//
// A loop is enterloop (or enteriter) and the body under a leaveloop; the
// loop record keeps the three points loop control jumps to: redo (start of
// the body), next (start of the continue block, or the test) and last (the
// leaveloop).
#include "op_internal.h"
#include <string.h>

static char *copy_string(const char *s) {
    size_t n = strlen(s) + 1;
    char *p = (char *)malloc(n);
    if (!p) Vorn_croak("%s", VN_no_mem);
    memcpy(p, s, n);
    return p;
}

/* ------------------------------------------------------------------ */
/* Statements                                                          */

// Under the debugger, a source line that holds a statement becomes the
// integer 1 remembering the statement (in its stash slot), so that a
// breakpoint can be set on it.
static void mark_breakable_line(COP *cop) {
    GV *filegv = cop->cop_filegv;
    if (!filegv || !GvGP(filegv) || !GvAV(filegv)) return;
    SV **svp = Vorn_av_fetch(GvAV(filegv), (I32)cop->cop_line, 0);
    if (!svp || !*svp || *svp == &VN_sv_undef || SvIOKp(*svp)) return;
    SV *line = *svp;
    SvUPGRADE(line, SVt_PVMG);
    SvIVX(line) = 1;
    line->flags |= SVf_INT_OK | SVp_INT_OK;
    SvSTASH(line) = (HV *)cop;
}

static bool debugging_lines(void) { return (VN_vorndb & DBf_LINE) && VN_curstash != VN_debstash; }

OP *Vorn_newSTATEOP(I32 flags, char *label, OP *o) {
    // 1. Lexicals declared so far become visible from this statement on.
    U32 seq = Vorn_intro_my();

    // 2.
    I32 type = (debugging_lines() && VN_curcop->cop_line != 0) ? OP_DBSTATE : OP_NEXTSTATE;
    COP *cop = (COP *)vn_op_alloc(sizeof(COP), type, flags);

    // 3. The UTF-8 hint travels to run time in the statement.
    cop->op_private |= (U8)(VN_hints & HINT_UTF8);
    VN_compiling.op_private = cop->op_private;
    cop->op_next = (OP *)cop;

    // 4.
    if (label) {
        cop->cop_label = label;
        VN_hints |= HINT_BLOCK_SCOPE;
    }

    // 5.
    cop->cop_seq = seq;
    cop->cop_arybase = VN_curcop->cop_arybase;
    SV *warnings = VN_curcop->cop_warnings;
    cop->cop_warnings = (!warnings || warnings == &VN_sv_yes) ? warnings : Vorn_newSVsv(warnings);

    // 6.
    if (VN_copline == NOLINE) {
        cop->cop_line = VN_curcop->cop_line;
    } else {
        cop->cop_line = VN_copline;
        VN_copline = NOLINE;
    }
    GV *filegv = VN_curcop->cop_filegv;
    cop->cop_filegv = filegv ? (GV *)SvREFCNT_inc(filegv) : 0;
    cop->cop_stash = VN_curstash;

    // 7.
    if (debugging_lines()) mark_breakable_line(cop);

    // 8.
    return Vorn_prepend_elem(OP_LINESEQ, (OP *)cop, o);
}

OP *Vorn_scope(OP *o) {
    if (!o) return o;
    if ((o->op_flags & OPf_PARENS) || (VN_vorndb & DBf_NOOPT) || VN_tainting) {
        // The block needs a run-time scope of its own.
        o = Vorn_prepend_elem(OP_LINESEQ, Vorn_newOP(OP_ENTER, 0), o);
        o->op_type = OP_LEAVE;
        o->op_ppaddr = VN_ppaddr[OP_LEAVE];
        return o;
    }
    if (o->op_type != OP_LINESEQ) return Vorn_newLISTOP(OP_SCOPE, 0, o, 0);
    o->op_type = OP_SCOPE;
    o->op_ppaddr = VN_ppaddr[OP_SCOPE];
    OP *kid = cLISTOPx(o)->op_first;
    if (kid && (kid->op_type == OP_NEXTSTATE || kid->op_type == OP_DBSTATE)) {
        // The enclosing statement already set the current line.
        COP *cop = cCOPx(kid);
        if (cop->cop_filegv) Vorn_sv_free((SV *)cop->cop_filegv);
        cop->cop_filegv = 0;
        Vorn_op_null(kid);
    }
    return o;
}

/* ------------------------------------------------------------------ */
/* Loops                                                               */

static bool is_glob(OP *o) {
    return o->op_type == OP_GLOB || (o->op_type == OP_NULL && o->op_targ == OP_GLOB);
}

// A line, a glob result or a directory entry can be "0", which is false:
// the loop tests that one was read at all.
OP *vn_loop_condition(OP *expr) {
    if (expr->op_type == OP_READLINE || is_glob(expr)) {
        OP *defsv = Vorn_newSVREF(Vorn_newGVOP(OP_GV, 0, VN_defgv));
        return Vorn_newUNOP(OP_DEFINED, 0, Vorn_newASSIGNOP(0, defsv, 0, expr));
    }
    if (!(expr->op_flags & OPf_KIDS)) return expr;
    OP *k1 = cUNOPx(expr)->op_first;
    OP *k2 = k1->op_sibling;
    switch (expr->op_type) {
    case OP_NULL:
        if (k2 && k2->op_type == OP_READLINE && (k2->op_flags & OPf_STACKED) &&
            (k1->op_flags & OPf_WANT) == OPf_WANT_SCALAR)
            return Vorn_newUNOP(OP_DEFINED, 0, expr);
        break;
    case OP_SASSIGN:
        if (k1->op_type == OP_READDIR || k1->op_type == OP_GLOB || k1->op_type == OP_EACH)
            return Vorn_newUNOP(OP_DEFINED, 0, expr);
        break;
    default:
        break;
    }
    return expr;
}

OP *Vorn_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block) {
    (void)debuggable;
    // 1. A do-block (or a do-sub call) runs before its first test.
    bool once = block && (block->op_flags & OPf_SPECIAL) &&
                (block->op_type == OP_ENTERSUB || block->op_type == OP_NULL);

    // 2-3.
    if (expr) {
        if (once && expr->op_type == OP_CONST && !(cSVOPx(expr)->op_sv && Vorn_sv_true(cSVOPx(expr)->op_sv))) {
            Vorn_op_free(expr);
            return block;
        }
        expr = vn_loop_condition(expr);
    }

    // 4.
    OP *listop = Vorn_append_elem(OP_LINESEQ, block, Vorn_newOP(OP_UNSTACK, 0));
    OP *o = vn_new_logop(OP_AND, 0, &expr, &listop);
    if (listop) cLISTOPx(listop)->op_last->op_next = LINKLIST(o);

    // 5.
    if (once && o != listop) o->op_next = cLOGOPx(cUNOPx(o)->op_first)->op_other;

    // 6.
    if (o == listop) o = Vorn_newUNOP(OP_NULL, 0, o);
    o->op_flags |= (U8)flags;
    o = Vorn_scope(o);
    o->op_flags |= OPf_SPECIAL;
    return o;
}

OP *Vorn_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block, OP *cont) {
    (void)debuggable;
    OP *next = 0;

    // 1.
    if (expr) expr = vn_loop_condition(expr);
    if (!block) block = Vorn_newOP(OP_NULL, 0);
    if (cont) next = LINKLIST(cont);

    // 2. Each iteration ends by resetting the stack, and reports its line.
    if (expr) {
        cont = Vorn_append_elem(OP_LINESEQ, cont, Vorn_newOP(OP_UNSTACK, 0));
        if ((U16)whileline != NOLINE) {
            VN_copline = (U16)whileline;
            cont = Vorn_append_elem(OP_LINESEQ, cont, Vorn_newSTATEOP(0, 0, 0));
        }
    }

    // 3.
    OP *listop = Vorn_append_list(OP_LINESEQ, (LISTOP *)block, (LISTOP *)cont);
    OP *redo = LINKLIST(listop);

    // 4.
    OP *o;
    if (expr) {
        VN_copline = (U16)whileline;
        Vorn_scalar(listop);
        o = vn_new_logop(OP_AND, 0, &expr, &listop);
        if (o == expr && o->op_type == OP_CONST && !Vorn_sv_true(cSVOPx(o)->op_sv)) {
            // while (0): nothing is built.
            Vorn_op_free(expr);
            Vorn_op_free((OP *)loop);
            return 0;
        }
        if (listop) {
            OP *test = o == listop ? redo : LINKLIST(o);
            cLISTOPx(listop)->op_last->op_next = test;
            if (!next) next = test;
        }
    } else {
        o = listop;
    }

    // 5.
    if (!loop) {
        loop = (LOOP *)vn_op_alloc(sizeof(LOOP), OP_ENTERLOOP, 0);
        loop->op_next = (OP *)loop;
    }
    o = Vorn_newBINOP(OP_LEAVELOOP, 0, (OP *)loop, o);
    loop->op_redoop = redo;
    loop->op_lastop = o;
    loop->op_nextop = next ? next : o;
    o->op_flags |= (U8)flags;
    o->op_private |= (U8)(flags >> 8);
    return o;
}

// The loop variable of a foreach: a glob whose scalar the loop aliases, or
// a pad index (kept in the loop's target); null means $_.
static OP *foreach_variable(OP *sv, U32 *padoff, I32 *iterflags) {
    if (!sv) return Vorn_newGVOP(OP_GV, 0, VN_defgv);
    switch (sv->op_type) {
    case OP_RV2SV:
        sv->op_type = OP_RV2GV;
        sv->op_ppaddr = VN_ppaddr[OP_RV2GV];
        return sv;
    case OP_THREADSV:
        *iterflags |= OPf_SPECIAL;
        /* fall through */
    case OP_PADSV:
        *padoff = sv->op_targ;
        sv->op_targ = 0;  // the slot stays the variable's
        Vorn_op_free(sv);
        return 0;
    default:
        Vorn_croak("Can't use %s for loop variable", VN_op_desc[sv->op_type]);
    }
}

// for ($x .. $y) counts from $x to $y without building the list: the range
// becomes a two-element list that runs both ends.
static OP *unpick_range(OP *expr) {
    UNOP *flip = (UNOP *)cUNOPx(cUNOPx(expr)->op_first)->op_first;
    CONDOP *range = (CONDOP *)flip->op_first;
    OP *left = range->op_first;
    OP *right = left->op_sibling;
    range->op_flags &= (U8)~OPf_KIDS;
    range->op_first = 0;
    left->op_sibling = 0;

    LISTOP *listop = (LISTOP *)Vorn_newLISTOP(OP_LIST, 0, left, right);
    listop->op_first->op_next = range->op_true;
    left->op_next = range->op_false;
    right->op_next = (OP *)listop;
    listop->op_next = listop->op_first;

    Vorn_op_free(expr);
    Vorn_op_null((OP *)listop);
    return (OP *)listop;
}

static bool is_range(OP *o) {
    return o->op_type == OP_NULL && (o->op_flags & OPf_KIDS) && cUNOPx(o)->op_first->op_type == OP_FLOP;
}

OP *Vorn_newFOROP(I32 flags, char *label, I32 forline, OP *sv, OP *expr, OP *block, OP *cont) {
    U32 padoff = 0;
    I32 iterflags = 0;

    // 1.
    sv = foreach_variable(sv, &padoff, &iterflags);

    // 2. An array is iterated in place; anything else is a list whose
    // elements $_ aliases.
    if (expr->op_type == OP_RV2AV || expr->op_type == OP_PADAV) {
        expr = Vorn_mod(Vorn_force_list(Vorn_scalar(Vorn_ref(expr, OP_ITER))), OP_GREPSTART);
        iterflags |= OPf_STACKED;
    } else if (is_range(expr)) {
        expr = unpick_range(expr);
        iterflags |= OPf_STACKED;
    } else {
        expr = Vorn_mod(Vorn_force_list(expr), OP_GREPSTART);
    }

    // 3. Nothing points at the enteriter yet, so it can grow in place.
    OP *iter = Vorn_list(Vorn_convert(OP_ENTERITER, iterflags, Vorn_append_elem(OP_LIST, expr, Vorn_scalar(sv))));
    LOOP *loop = (LOOP *)realloc(iter, sizeof(LOOP));
    if (!loop) Vorn_croak("%s", VN_no_mem);
    loop->op_redoop = loop->op_nextop = loop->op_lastop = 0;
    loop->op_targ = padoff;

    // 4.
    OP *wop = Vorn_newWHILEOP(flags, 1, loop, forline, Vorn_newOP(OP_ITER, 0), block, cont);
    VN_copline = (U16)forline;
    return Vorn_newSTATEOP(0, label, wop);
}

OP *Vorn_newLOOPEX(I32 type, OP *label) {
    OP *o;
    if (type != OP_GOTO || label->op_type == OP_CONST) {
        if (label->op_type == OP_STUB && (label->op_flags & OPf_PARENS)) {
            o = Vorn_newOP(type, OPf_SPECIAL);  // last() is plain last
        } else {
            const char *name = label->op_type == OP_CONST ? Vorn_sv_2pv(cSVOPx(label)->op_sv, 0) : "";
            o = Vorn_newPVOP(type, 0, copy_string(name));
        }
        Vorn_op_free(label);
    } else {
        // goto &sub: the call is not made, its code reference is stacked.
        if (label->op_type == OP_ENTERSUB) label = Vorn_newUNOP(OP_REFGEN, 0, Vorn_mod(label, OP_REFGEN));
        o = Vorn_newUNOP(type, OPf_STACKED, label);
    }
    VN_hints |= HINT_BLOCK_SCOPE;
    return o;
}
