// check_vars.cpp - check routines of constants, variables, references and
// the ops that modify or test their operands: const, the rv2 family,
// anonymous subs, refgen/chop/chomp, defined/lock, undef/pos and the
// increments, delete, exists, pop and shift.
#include "compiler/check_internal.h"

OP *Vorn_ck_svconst(OP *o) {
    if (cSVOPx(o)->op_sv) cSVOPx(o)->op_sv->flags |= SVf_READONLY;
    return o;
}

// The kind a constant reference must point to under a dereferencing op
// (a constant sub's value), or null when it does.
static const char *bad_constant_ref(I32 type, SV *rsv) {
    U32 kind = SvTYPE(rsv);
    switch (type) {
    case OP_RV2SV:
        return kind > SVt_PVMG ? "a SCALAR" : 0;
    case OP_RV2AV:
        return kind != SVt_PVAV ? "an ARRAY" : 0;
    case OP_RV2HV:
        if (kind == SVt_PVHV) return 0;
        if (kind == SVt_PVAV) {
            // A pseudo-hash: an array whose first element refers to a hash.
            SV **ksv = Vorn_av_fetch((AV *)rsv, 0, 0);
            if (ksv && SvROK(*ksv) && SvTYPE(SvRV(*ksv)) == SVt_PVHV) return 0;
        }
        return "a HASH";
    case OP_RV2CV:
        return kind != SVt_PVCV ? "a CODE" : 0;
    default:
        return 0;
    }
}

static const char *strict_bareword_kind(I32 type) {
    switch (type) {
    case OP_RV2SV: return "a SCALAR";
    case OP_RV2AV: return "an ARRAY";
    case OP_RV2HV: return "a HASH";
    default: return 0;
    }
}

static U32 wanted_glob_slot(I32 type) {
    switch (type) {
    case OP_RV2CV: return SVt_PVCV;
    case OP_RV2SV: return SVt_PV;
    case OP_RV2AV: return SVt_PVAV;
    case OP_RV2HV: return SVt_PVHV;
    default: return SVt_PVGV;
    }
}

OP *Vorn_ck_rvconst(OP *o) {
    SVOP *kid = (SVOP *)vn_first(o);
    o->op_private |= (U8)(VN_hints & HINT_STRICT_REFS);
    if (kid->op_type != OP_CONST) return o;
    SV *kidsv = kid->op_sv;
    if (SvROK(kidsv) && SvREADONLY(kidsv)) {
        const char *bad = bad_constant_ref(o->op_type, SvRV(kidsv));
        if (bad) Vorn_croak("Constant is not %s reference", bad);
        return o;
    }
    const char *name = SvPV_nolen(kidsv);
    if ((VN_hints & HINT_STRICT_REFS) && (kid->op_private & OPpCONST_BARE)) {
        const char *kind = strict_bareword_kind(o->op_type);
        if (kind) Vorn_croak("Can't use bareword (\"%s\") as %s ref while \"strict refs\" in use", name, kind);
    }
    // A bareword the tokenizer already entered is only looked up, so that
    // its use is not counted twice.
    I32 add = (o->op_type == OP_RV2CV ? GV_ADDMULTI : 0) | ((kid->op_private & OPpCONST_ENTERED) ? 0 : GV_ADD);
    GV *gv = Vorn_gv_fetchpv(name, add, wanted_glob_slot(o->op_type));
    if (!gv) return o;
    // The constant becomes a gv op in place (the two records share their
    // layout).
    Vorn_sv_free(kidsv);
    ((GVOP *)kid)->op_gv = (GV *)Vorn_sv_newref((SV *)gv);
    vn_retype((OP *)kid, OP_GV);
    return o;
}

OP *Vorn_ck_anoncode(OP *o) {
    // The code value lives in a pad slot of its own, named "&" and never
    // in scope, so that a closure can be cloned from it at run time.
    SV *name = Vorn_newSV(0);
    Vorn_sv_upgrade(name, SVt_PVNV);
    Vorn_sv_setpvn(name, "&", 1);
    SvIVX(name) = -1;
    SvNVX(name) = 1;
    I32 ix = Vorn_pad_alloc(o->op_type, SVs_PAD_LEXICAL);
    Vorn_av_store(VN_comppad_name, ix, name);
    SV *cv = cSVOPx(o)->op_sv;
    Vorn_av_store(VN_comppad, ix, cv);
    VN_curpad = AvARRAY(VN_comppad);
    cv->flags |= SVs_PAD_LEXICAL | SVs_PAD_INUSE;
    cSVOPx(o)->op_sv = 0;
    o->op_targ = (U32)ix;
    return o;
}

// \$x, chop $x, chomp $x with one scalar operand use the single-operand
// form, which needs no mark.
OP *Vorn_ck_spair(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        I32 type = o->op_type;
        o = vn_modkids(Vorn_ck_fun(o), type);
        // The operands hang in a nulled list (built as a unary op) or
        // right under the op (built as a list operator).
        OP *list = vn_is_pushmark(vn_first(o)) ? o : vn_first(o);
        OP *newop = vn_first(list)->op_sibling;
        if (newop && (newop->op_sibling || !(VN_opargs[newop->op_type] & OA_RETSCALAR) ||
                      newop->op_type == OP_PADAV || newop->op_type == OP_PADHV ||
                      newop->op_type == OP_RV2AV || newop->op_type == OP_RV2HV))
            return o;
        OP *mark = vn_first(list);
        mark->op_sibling = 0;
        Vorn_op_free(mark);
        cUNOPx(list)->op_first = newop;
        if (cLISTOPx(list)->op_last == mark) cLISTOPx(list)->op_last = newop;
        if (!newop) list->op_flags &= (U8)~OPf_KIDS;
    }
    vn_retype(o, o->op_type + 1);
    return Vorn_ck_fun(o);
}

OP *Vorn_ck_rfun(OP *o) {
    I32 type = o->op_type;
    return Vorn_refkids(Vorn_ck_fun(o), type);
}

OP *Vorn_ck_lfun(OP *o) {
    I32 type = o->op_type;
    return vn_modkids(Vorn_ck_fun(o), type);
}

OP *Vorn_ck_delete(OP *o) {
    o = Vorn_ck_fun(o);
    o->op_private = 0;
    if (o->op_flags & OPf_KIDS) {
        OP *kid = vn_first(o);
        if (kid->op_type == OP_HSLICE) o->op_private |= OPpSLICE;
        else if (kid->op_type != OP_HELEM) Vorn_croak("%s argument is not a HASH element or slice", OP_DESC(o));
        // delete does the fetch itself.
        Vorn_op_null(kid);
    }
    return o;
}

OP *Vorn_ck_exists(OP *o) {
    o = Vorn_ck_fun(o);
    if (o->op_flags & OPf_KIDS) {
        OP *kid = vn_first(o);
        if (kid->op_type != OP_HELEM) Vorn_croak("%s argument is not a HASH element", OP_DESC(o));
        Vorn_op_null(kid);
    }
    return o;
}

// Without an operand, code that runs once (the main program, BEGIN, an
// eval, ...) shifts the command-line arguments, a sub its own arguments.
OP *Vorn_ck_shift(OP *o) {
    I32 type = o->op_type;
    if (o->op_flags & OPf_KIDS) return Vorn_scalar(vn_modkids(Vorn_ck_fun(o), type));
    Vorn_op_free(o);
    bool once = !VN_compcv || (CvFLAGS(VN_compcv) & CVf_UNIQUE);
    GV *gv = once ? Vorn_gv_fetchpv("ARGV", GV_ADD, SVt_PVAV) : VN_defgv;
    OP *argop = Vorn_newUNOP(OP_RV2AV, 0, Vorn_scalar(Vorn_newGVOP(OP_GV, 0, gv)));
    return Vorn_newUNOP(type, 0, Vorn_scalar(argop));
}
