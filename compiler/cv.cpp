// cv.cpp - code values: undefining one, cloning a closure from its
// prototype, comparing prototypes, and the value of a constant sub.
#include "compiler/pad_internal.h"

// ---------------------------------------------------------------------
// Undefining (Vorn_cv_undef)

// The op tree goes with the code value, except for a clone, which shares
// its prototype's. Pads are not current while the tree is freed, so the
// ops' targets are not returned to whatever pad is being compiled.
static void free_body(CV *cv) {
    if (CvDEPTH(cv)) Vorn_croak("Can't undef active subroutine");
    ENTER;
    SAVESPTR(VN_curpad);
    VN_curpad = 0;
    if (!CvCLONED(cv)) Vorn_op_free(CvROOT(cv));
    CvROOT(cv) = 0;
    CvSTART(cv) = 0;
    LEAVE;
}

// A pad or name array being released stops being the current one.
static void release_pad_entry(SV *sv) {
    if (sv == (SV *)VN_comppad_name) {
        VN_comppad_name = 0;
    } else if (sv == (SV *)VN_comppad) {
        VN_comppad = 0;
        VN_curpad = 0;
    }
    Vorn_sv_free(sv);
}

static void release_padlist(CV *cv) {
    AV *padlist = CvPADLIST(cv);
    CvPADLIST(cv) = 0;
    // During global destruction the list may have been swept already.
    if (!padlist || !SvREFCNT(padlist) || SvTYPE(padlist) != SVt_PVAV) return;
    for (I32 i = AvFILLp(padlist); i >= 0; i--) {
        SV *sv = AvARRAY(padlist)[i];
        AvARRAY(padlist)[i] = &VN_sv_undef;
        if (!vn_pad_no_name(sv)) release_pad_entry(sv);
    }
    Vorn_sv_free((SV *)padlist);
}

void Vorn_cv_undef(CV *cv) {
    if (!CvXSUB(cv) && CvROOT(cv)) free_body(cv);
    CvXSUB(cv) = 0;
    CvXSUBANY(cv) = 0;
    cv->flags &= ~(SVf_STR_OK | SVp_STR_OK);  // forget the prototype
    CvFLAGS(cv) = 0;
    GV *gv = CvGV(cv);
    CV *outside = CvOUTSIDE(cv);
    CvGV(cv) = 0;
    CvOUTSIDE(cv) = 0;
    Vorn_sv_free((SV *)gv);
    Vorn_sv_free((SV *)outside);
    release_padlist(cv);
}

// ---------------------------------------------------------------------
// Prototypes (Vorn_cv_ckproto)

// cv may also be the declaration stub of a glob not made yet: a scalar
// holding the prototype text, or -1 for none.
void Vorn_cv_ckproto(CV *cv, GV *gv, const char *p) {
    bool had = SvPOK(cv) != 0;
    if (had == (p != 0) && (!p || strcmp(p, SvPVX(cv)) == 0)) return;
    SV *msg = Vorn_sv_newmortal();
    Vorn_sv_setpv(msg, "Prototype mismatch:");
    if (gv) {
        SV *name = Vorn_sv_newmortal();
        Vorn_gv_efullname3(name, gv, 0);
        Vorn_sv_catpvf(msg, " sub %s", SvPV_nolen(name));
    }
    if (had) Vorn_sv_catpvf(msg, " (%s)", SvPVX(cv));
    Vorn_sv_catpv(msg, " vs ");
    if (p)
        Vorn_sv_catpvf(msg, "(%s)", p);
    else
        Vorn_sv_catpv(msg, "none");
    Vorn_warn("%s", SvPVX(msg));
}

// ---------------------------------------------------------------------
// Constant subs

SV *Vorn_cv_const_sv(CV *cv) {
    if (!cv || SvTYPE(cv) != SVt_PVCV || !SvPOK(cv) || SvCUR(cv)) return 0;
    return Vorn_op_const_sv(CvSTART(cv), cv);
}

// The value of a body that only yields one constant: a const, or (for a
// closure's copy) a my variable nobody else can change. The walk also
// works on a body not threaded yet, whose leaf ops are their own next.
SV *Vorn_op_const_sv(OP *o, CV *cv) {
    if (!o) return 0;
    if (o->op_type == OP_LINESEQ && cLISTOPx(o)->op_first) o = cLISTOPx(o)->op_first->op_sibling;
    SV *sv = 0;
    for (; o; o = o->op_next) {
        U16 type = o->op_type;
        if (sv && o->op_next == o) return sv;
        if (type == OP_NEXTSTATE || type == OP_DBSTATE || type == OP_NULL || type == OP_PUSHMARK) continue;
        if (type == OP_LEAVESUB || type == OP_RETURN) break;
        if (sv) return 0;
        if (type == OP_CONST) {
            sv = cSVOPx(o)->op_sv;
        } else if (type == OP_PADSV && cv && CvPADLIST(cv)) {
            SV **padp = Vorn_av_fetch(CvPADLIST(cv), 1, 0);
            sv = padp && !vn_pad_no_name(*padp) ? AvARRAY((AV *)*padp)[o->op_targ] : 0;
            if (!sv || (!SvREADONLY(sv) && SvREFCNT(sv) > 1)) return 0;
        } else {
            return 0;
        }
    }
    if (sv) sv->flags |= SVf_READONLY;
    return sv;
}

// ---------------------------------------------------------------------
// Cloning (Vorn_cv_clone)

static AV *new_args_array(void) {
    AV *av = Vorn_newAV();
    Vorn_av_extend(av, 0);
    AvFLAGS(av) = AVf_REIFY;
    return av;
}

// Step 1: a code value sharing the prototype's tree.
static CV *new_clone(CV *proto, CV *outside) {
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SvTYPE(proto));
    CvFLAGS(cv) |= CVf_CLONED | (CvANON(proto) ? CVf_ANON : 0);
    CvFILEGV(cv) = CvFILEGV(proto);
    CvGV(cv) = CvGV(proto) ? (GV *)Vorn_sv_newref((SV *)CvGV(proto)) : 0;
    CvSTASH(cv) = CvSTASH(proto);
    CvROOT(cv) = CvROOT(proto);
    CvSTART(cv) = CvSTART(proto);
    if (outside) CvOUTSIDE(cv) = (CV *)Vorn_sv_newref((SV *)outside);
    if (SvPOK(proto)) Vorn_sv_setpvn((SV *)cv, SvPVX(proto), SvCUR(proto));
    return cv;
}

// Step 2: the prototype's names, a pad of the prototype's size, @_.
static void new_clone_pads(CV *cv, AV *proto_names, AV *proto_pad) {
    VN_comppad_name = Vorn_newAV();
    for (I32 ix = AvFILLp(proto_names); ix >= 0; ix--) {
        SV *namesv = AvARRAY(proto_names)[ix];
        Vorn_av_store(VN_comppad_name, ix, vn_pad_no_name(namesv) ? 0 : Vorn_sv_newref(namesv));
    }
    VN_comppad = Vorn_newAV();
    AV *padlist = Vorn_newAV();
    AvFLAGS(padlist) &= (U8)~AVf_REAL;
    Vorn_av_store(padlist, 0, (SV *)VN_comppad_name);
    Vorn_av_store(padlist, 1, (SV *)VN_comppad);
    CvPADLIST(cv) = padlist;
    Vorn_av_fill(VN_comppad, AvFILLp(proto_pad));
    Vorn_av_store(VN_comppad, 0, (SV *)new_args_array());
    VN_curpad = AvARRAY(VN_comppad);
}

static SV *new_own_lexical(SV *namesv, SV *proto_value) {
    char sigil = *SvPVX(namesv);
    SV *sv;
    if (sigil == '&')
        sv = Vorn_sv_newref(proto_value);  // replaced below if it is a closure
    else if (sigil == '@')
        sv = (SV *)Vorn_newAV();
    else if (sigil == '%')
        sv = (SV *)Vorn_newHV();
    else
        sv = Vorn_newSV(0);
    if (!(sv->flags & SVs_PAD_INUSE)) PadMY_on(sv);
    return sv;
}

// Step 3 for one slot.
static void fill_clone_slot(CV *outside, I32 ix, SV *namesv, SV **ppad) {
    if (vn_pad_no_name(namesv)) {
        SV *sv = Vorn_newSV(0);
        PadTMP_on(sv);
        VN_curpad[ix] = sv;
    } else if (SvFAKE(namesv)) {
        I32 off = vn_pad_findlex_clone(SvPVX(namesv), ix, (U32)PadnameEND(namesv), outside);
        if (!off)
            Vorn_av_store(VN_comppad, ix, Vorn_sv_newref(ppad[ix]));
        else if (off != ix)
            Vorn_croak("panic: cv_clone: %s", SvPVX(namesv));
    } else {
        VN_curpad[ix] = new_own_lexical(namesv, ppad[ix]);
    }
    VN_curpad = AvARRAY(VN_comppad);
}

static bool is_closure_slot(SV *namesv, SV *value) {
    return !vn_pad_no_name(namesv) && !SvFAKE(namesv) && *SvPVX(namesv) == '&' && value &&
           SvTYPE(value) == SVt_PVCV && CvCLONE((CV *)value);
}

static CV *clone_into(CV *proto, CV *outside);

// Step 4: the anonymous subs of this one that are closures themselves
// now have variables to capture.
static void clone_nested(CV *cv, AV *proto_names, SV **ppad, I32 fpad) {
    I32 fname = AvFILLp(proto_names);
    for (I32 ix = fpad; ix > 0; ix--) {
        SV *namesv = ix <= fname ? AvARRAY(proto_names)[ix] : 0;
        if (!is_closure_slot(namesv, ppad[ix])) continue;
        CV *kid = clone_into((CV *)ppad[ix], cv);
        Vorn_sv_free(ppad[ix]);  // the reference the slot took in step 3
        CvFLAGS(kid) |= CVf_CLONE;
        PadMY_on((SV *)kid);
        VN_curpad[ix] = (SV *)kid;
    }
}

static CV *clone_into(CV *proto, CV *outside) {
    AV *padlist = CvPADLIST(proto);
    AV *proto_names = (AV *)*Vorn_av_fetch(padlist, 0, 0);
    AV *proto_pad = (AV *)*Vorn_av_fetch(padlist, 1, 0);
    SV **ppad = AvARRAY(proto_pad);
    I32 fname = AvFILLp(proto_names);
    I32 fpad = AvFILLp(proto_pad);

    ENTER;
    SAVESPTR(VN_curpad);
    SAVESPTR(VN_comppad);
    SAVESPTR(VN_comppad_name);
    SAVESPTR(VN_compcv);

    CV *cv = new_clone(proto, outside);
    VN_compcv = cv;
    new_clone_pads(cv, proto_names, proto_pad);
    for (I32 ix = fpad; ix > 0; ix--)
        fill_clone_slot(outside, ix, ix <= fname ? AvARRAY(proto_names)[ix] : 0, ppad);
    clone_nested(cv, proto_names, ppad, fpad);

    LEAVE;
    return cv;
}

CV *Vorn_cv_clone(CV *proto) { return clone_into(proto, CvOUTSIDE(proto)); }
