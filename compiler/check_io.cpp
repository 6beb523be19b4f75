// check_io.cpp - check routines of the handle, file and process ops:
// eof/getc, print/printf, truncate, the file tests and stat, select,
// system/exec and glob.
#include "compiler/check_internal.h"

// eof() (empty parentheses) tests the end of all the files of <>.
OP *Vorn_ck_eof(OP *o) {
    if (!(o->op_flags & OPf_KIDS)) return o;
    if (vn_first(o)->op_type == OP_STUB) {
        I32 type = o->op_type;
        Vorn_op_free(o);
        GV *argv = Vorn_gv_fetchpv("main::ARGV", GV_ADD, SVt_PVAV);
        // The new op passes through this routine with its operand.
        return Vorn_newUNOP(type, OPf_SPECIAL, Vorn_newGVOP(OP_GV, 0, argv));
    }
    return Vorn_ck_fun(o);
}

OP *Vorn_ck_listiob(OP *o) {
    if (!(o->op_flags & OPf_KIDS)) Vorn_prepend_elem(o->op_type, Vorn_newOP(OP_PUSHMARK, 0), o);
    OP *kid = vn_first(o);
    if (kid->op_type == OP_PUSHMARK) kid = kid->op_sibling;
    if (kid && (o->op_flags & OPf_STACKED)) {
        kid = kid->op_sibling;  // past the handle
    } else if (kid && !kid->op_sibling && vn_is_bareword(kid)) {
        // print FOO; prints $_ to the handle FOO.
        o->op_flags |= OPf_STACKED;
        OP *handle = Vorn_newUNOP(OP_RV2GV, OPf_REF, Vorn_scalar(kid));
        vn_first(o)->op_sibling = handle;
        cLISTOPx(o)->op_last = handle;
        kid = 0;
    }
    if (!kid) Vorn_append_elem(o->op_type, o, vn_defsv());
    o = Vorn_listkids(o);
    o->op_private = (VN_hints & HINT_LOCALE) ? OPpLOCALE : 0;
    return o;
}

// truncate FOO, N truncates the file open on the handle FOO.
OP *Vorn_ck_trunc(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        OP *kid = vn_first(o);
        if (kid->op_type == OP_NULL) kid = kid->op_sibling;
        if (vn_is_bareword(kid)) o->op_flags |= OPf_SPECIAL;
    }
    return Vorn_ck_fun(o);
}

OP *Vorn_ck_ftst(OP *o) {
    I32 type = o->op_type;
    // Already a test on a handle (built below).
    if (o->op_flags & OPf_REF) return o;
    OP *kid = (o->op_flags & OPf_KIDS) ? vn_first(o) : 0;
    if (kid && kid->op_type != OP_STUB) {
        if (!vn_is_bareword(kid)) return o;
        // -f FOO tests the file open on the handle FOO.
        GV *gv = Vorn_gv_fetchpv(SvPV_nolen(cSVOPx(kid)->op_sv), GV_ADD, SVt_PVIO);
        Vorn_op_free(o);
        return Vorn_newGVOP(type, OPf_REF, gv);
    }
    Vorn_op_free(o);
    // -t alone asks about standard input, every other test about $_.
    if (type == OP_FTTTY) return Vorn_newGVOP(type, OPf_REF, Vorn_gv_fetchpv("main::STDIN", GV_ADD, SVt_PVIO));
    return Vorn_newUNOP(type, 0, vn_defsv());
}

// With two or more operands select is the four-operand system call. The
// constructor only folds an op it built itself, so the new one is folded
// here.
OP *Vorn_ck_select(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        OP *kid = vn_first(o)->op_sibling;  // past the mark
        if (kid && kid->op_sibling) {
            vn_retype(o, OP_SSELECT);
            return Vorn_fold_constants(Vorn_ck_fun(o));
        }
    }
    o = Vorn_ck_fun(o);
    OP *kid = (o->op_flags & OPf_KIDS) ? vn_first(o)->op_sibling : 0;
    // select(FH) names a handle, symbolically if need be.
    if (kid && kid->op_type == OP_RV2GV) kid->op_private &= (U8)~OPpSTRICT_REFS;
    return o;
}

// exec {PROGRAM} LIST: the program's glob wrapper is not needed.
OP *Vorn_ck_exec(OP *o) {
    if (!(o->op_flags & OPf_STACKED)) return Vorn_listkids(o);
    o = Vorn_ck_fun(o);
    OP *kid = vn_first(o)->op_sibling;
    if (kid && kid->op_type == OP_RV2GV) Vorn_op_null(kid);
    return o;
}

// The sub that overrides glob, if one is imported into the current
// package or into CORE::GLOBAL.
static GV *glob_override(void) {
    GV *gv = Vorn_gv_fetchpv("glob", 0, SVt_PVCV);
    if (gv && (GvFLAGS(gv) & GVf_IMPORTED_CV)) return gv;
    gv = Vorn_gv_fetchpv("CORE::GLOBAL::glob", 0, SVt_PVCV);
    return gv && (GvFLAGS(gv) & GVf_IMPORTED_CV) ? gv : 0;
}

// An overridden glob becomes a call of the override with the pattern and
// a number telling the glob ops apart, wrapped in a null op that still
// says what it was.
static OP *call_glob_override(OP *o, GV *gv) {
    Vorn_append_elem(OP_GLOB, o, Vorn_newSVOP(OP_CONST, 0, Vorn_newSViv(VN_glob_index++)));
    vn_retype(o, OP_LIST);
    vn_retype(vn_first(o), OP_PUSHMARK);
    OP *cvop = Vorn_scalar(Vorn_newUNOP(OP_RV2CV, 0, Vorn_newGVOP(OP_GV, 0, gv)));
    o = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, o, cvop));
    o = Vorn_newUNOP(OP_NULL, 0, o);
    o->op_targ = OP_GLOB;
    return o;
}

OP *Vorn_ck_glob(OP *o) {
    if ((o->op_flags & OPf_KIDS) && !vn_first(o)->op_sibling) Vorn_append_elem(OP_GLOB, o, vn_defsv());
    GV *gv = glob_override();
    if (gv) return call_glob_override(o, gv);
    // Each glob op iterates over its own list of names, kept in a handle.
    gv = Vorn_newGVgen("main");
    Vorn_gv_IOadd(gv);
    Vorn_append_elem(OP_GLOB, o, Vorn_newGVOP(OP_GV, 0, gv));
    Vorn_scalarkids(o);
    return Vorn_ck_fun(o);
}
