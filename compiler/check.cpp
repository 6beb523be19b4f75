// check.cpp - the generic argument checker (ck_fun) that most built-in
// functions use, driven by the operand descriptors of the op table, and
// the counted errors shared by the other check routines.
//
// A check routine runs once, inside the constructor, right after the op
// was built; it may return another op in its place.
#include "compiler/check_internal.h"

OP *vn_defsv(void) { return Vorn_newSVREF(Vorn_newGVOP(OP_GV, 0, VN_defgv)); }

OP *vn_too_few_arguments(OP *o, const char *name) {
    Vorn_yyerror(Vorn_form("Not enough arguments for %s", name));
    return o;
}

OP *vn_too_many_arguments(OP *o, const char *name) {
    Vorn_yyerror(Vorn_form("Too many arguments for %s", name));
    return o;
}

OP *vn_bad_type(OP *o, I32 n, const char *want, const char *name, OP *kid) {
    Vorn_yyerror(Vorn_form("Type of arg %d to %s must be %s (not %s)", (int)n, name, want, OP_DESC(kid)));
    return o;
}

OP *vn_no_fh_allowed(OP *o) {
    Vorn_yyerror(Vorn_form("Missing comma after first argument to %s function", OP_DESC(o)));
    return o;
}

OP *Vorn_ck_null(OP *o) { return o; }

// The walk over the operands: where the current one hangs (so that it can
// be replaced) and the descriptors still to match.
struct operand_walk {
    OP *o;
    OP **link;      // the pointer to the current operand
    OP *kid;
    U32 oa;         // remaining descriptors, the current one lowest
    I32 numargs;
};

// Puts newop where the current operand was; the old one is freed.
static void replace_operand(operand_walk *w, OP *newop) {
    newop->op_sibling = w->kid->op_sibling;
    w->kid->op_sibling = 0;
    Vorn_op_free(w->kid);
    *w->link = newop;
    w->kid = newop;
}

// Wraps the current operand into the op built by wrap.
static void wrap_operand(operand_walk *w, OP *(*wrap)(OP *)) {
    OP *sibl = w->kid->op_sibling;
    w->kid->op_sibling = 0;
    OP *newop = wrap(w->kid);
    newop->op_sibling = sibl;
    *w->link = newop;
    w->kid = newop;
}

// push FOO, ... names the array @FOO; likewise a hash.
static void aggregate_operand(operand_walk *w, bool hash) {
    OP *kid = w->kid;
    I32 type = w->o->op_type;
    if (vn_is_bareword(kid)) {
        const char *name = SvPV_nolen(cSVOPx(kid)->op_sv);
        GV *gv = Vorn_gv_fetchpv(name, GV_ADD, hash ? SVt_PVHV : SVt_PVAV);
        if (Vorn_ckwarn(CKW_SYNTAX)) {
            if (hash) Vorn_warner(CKW_SYNTAX, "Hash %%%s missing the %% in argument %ld of %s()", name, (long)w->numargs, VN_op_desc[type]);
            else Vorn_warner(CKW_SYNTAX, "Array @%s missing the @ in argument %ld of %s()", name, (long)w->numargs, VN_op_desc[type]);
        }
        OP *gvop = Vorn_newGVOP(OP_GV, 0, gv);
        replace_operand(w, hash ? Vorn_newHVREF(gvop) : Vorn_newAVREF(gvop));
    } else if (hash ? (kid->op_type != OP_RV2HV && kid->op_type != OP_PADHV)
                    : (kid->op_type != OP_RV2AV && kid->op_type != OP_PADAV)) {
        vn_bad_type(w->o, w->numargs, hash ? "hash" : "array", VN_op_desc[type], kid);
    }
    Vorn_mod(w->kid, type);
}

// A block operand is run on its own by its op (grep, map, sort): it is
// threaded inside a null op that is its own start.
static OP *code_wrapper(OP *kid) {
    OP *newop = Vorn_newUNOP(OP_NULL, 0, kid);
    Vorn_linklist(kid);
    newop->op_next = newop;
    return newop;
}

static OP *glob_of_scalar(OP *kid) { return Vorn_newUNOP(OP_RV2GV, 0, Vorn_scalar(kid)); }

static void handle_operand(operand_walk *w) {
    OP *kid = w->kid;
    if (kid->op_type != OP_GV && kid->op_type != OP_RV2GV) {
        if (vn_is_bareword(kid)) {
            GV *gv = Vorn_gv_fetchpv(SvPV_nolen(cSVOPx(kid)->op_sv), GV_ADD, SVt_PVIO);
            replace_operand(w, Vorn_newGVOP(OP_GV, 0, gv));
        } else {
            wrap_operand(w, glob_of_scalar);
        }
    }
    Vorn_scalar(w->kid);
}

// Matches one operand with its descriptor. Returns false when a final
// list descriptor takes the operands that are left.
static bool match_operand(operand_walk *w) {
    switch (w->oa & OA_KIND_MASK) {
    case OA_SCALAR:
        Vorn_scalar(w->kid);
        break;
    case OA_LIST:
        if (w->oa < 16) return false;
        Vorn_list(w->kid);
        break;
    case OA_AVREF:
        aggregate_operand(w, false);
        break;
    case OA_HVREF:
        aggregate_operand(w, true);
        break;
    case OA_CVREF:
        wrap_operand(w, code_wrapper);
        break;
    case OA_FILEREF:
        handle_operand(w);
        break;
    case OA_SCALARREF:
        Vorn_mod(Vorn_scalar(w->kid), w->o->op_type);
        break;
    }
    return true;
}

OP *Vorn_ck_fun(OP *o) {
    I32 type = o->op_type;
    U32 oa = VN_opargs[type] >> OA_ARGS_SHIFT;

    // 1. A handle or block before the list fills an optional first
    // operand that a required one follows.
    if (o->op_flags & OPf_STACKED) {
        if ((oa & OA_OPTIONAL) && (oa >> 4) && !((oa >> 4) & OA_OPTIONAL)) oa &= ~(U32)OA_OPTIONAL;
        else return vn_no_fh_allowed(o);
    }

    if (o->op_flags & OPf_KIDS) {
        // 2.
        operand_walk w = {o, &cLISTOPx(o)->op_first, cLISTOPx(o)->op_first, oa, 0};
        if (vn_is_pushmark(w.kid)) {
            w.link = &w.kid->op_sibling;
            w.kid = w.kid->op_sibling;
        }
        if (!w.kid && (VN_opargs[type] & OA_DEFGV)) *w.link = w.kid = vn_defsv();
        while (w.oa && w.kid) {
            w.numargs++;
            if (!match_operand(&w)) {
                w.kid = 0;
                break;
            }
            w.oa >>= 4;
            w.link = &w.kid->op_sibling;
            w.kid = w.kid->op_sibling;
        }
        oa = w.oa;
        o->op_private = (U8)(o->op_private + w.numargs);
        if (w.kid) return vn_too_many_arguments(o, VN_op_desc[type]);
        Vorn_listkids(o);
    } else if (VN_opargs[type] & OA_DEFGV) {
        // 3.
        Vorn_op_free(o);
        return Vorn_newUNOP(type, 0, vn_defsv());
    }

    // 4.
    while (oa & OA_OPTIONAL) oa >>= 4;
    if (oa && oa != OA_LIST) return vn_too_few_arguments(o, VN_op_desc[type]);
    return o;
}
