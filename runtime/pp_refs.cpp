// pp_refs.cpp - references and globs: the reference constructors, ref and
// bless, the scalar, glob and code dereferences, prototype, glob slots,
// $#array, pos, defined and undef, study, lock, and the pad aggregates.
#include "runtime/pp_ops_internal.h"
#include "runtime/elem_internal.h"

#include "vorn_regex.h"
#include "values/sv_body_internal.h"

// ------------------------------------------------------------------
// Reference constructors

SV *vn_refto(SV *sv) {
    if (!sv) {
        sv = Vorn_newSV(0);
    } else if (SvTYPE(sv) == SVt_PVLV && LvTYPE(sv) == 'y') {
        // A deferred element is created now and referred to itself.
        if (LvTARGLEN(sv)) Vorn_vivify_defelem(sv);
        sv = LvTARG(sv) ? Vorn_sv_newref(LvTARG(sv)) : &VN_sv_undef;
    } else if (sv->flags & SVs_PAD_TEMP) {
        // A reference never points at a pad temporary, which the op
        // reuses: it gets a copy.
        sv = Vorn_newSVsv(sv);
    } else {
        sv->flags &= ~SVs_MORTAL;
        sv = vorn_refcnt_inc(sv);
    }
    // A new mortal reference, its head and body taken in line.
    SV *rv = vorn_new_head();
    vorn_upgrade_null_to_rv(rv);
    SvRV(rv) = sv;
    rv->flags |= SVf_REF;
    return vorn_push_mortal(rv);
}

OP *Vorn_pp_srefgen(void) {
    *VN_stack_sp = vn_refto(*VN_stack_sp);
    return VN_op->op_next;
}

OP *Vorn_pp_refgen(void) {
    I32 markix = POPMARK;
    SV **mark = VN_stack_base + markix;
    if (vn_gimme(VN_op) != GIMME_LIST) {
        SV *sv = VN_stack_sp > mark ? *VN_stack_sp : &VN_sv_undef;
        VN_stack_sp = vn_push(mark, vn_refto(sv));
        return VN_op->op_next;
    }
    // The temporaries stack grows once for all the new references.
    I32 need = VN_tmps_ix + (I32)(VN_stack_sp - mark) + 1;
    while (need >= VN_tmps_max) Vorn_tmps_grow();
    for (I32 i = markix + 1; VN_stack_base + i <= VN_stack_sp; i++) VN_stack_base[i] = vn_refto(VN_stack_base[i]);
    return VN_op->op_next;
}

OP *Vorn_pp_ref(void) {
    SV *sv = *VN_stack_sp;
    if (sv) SvGETMAGIC(sv);
    if (!sv || !SvROK(sv) || !SvRV(sv)) {
        *VN_stack_sp = &VN_sv_no;
        return VN_op->op_next;
    }
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setpv(targ, Vorn_sv_reftype(SvRV(sv), 1));
    return vn_un_result(targ);
}

OP *Vorn_pp_bless(void) {
    HV *stash;
    if (vn_maxarg(VN_op) < 2) {
        stash = VN_curcop->cop_stash ? VN_curcop->cop_stash : VN_defstash;
    } else {
        SV *ssv = *VN_stack_sp--;
        STRLEN len;
        const char *name = SvPV(ssv, len);
        if (len == 0) {
            if (Vorn_ckwarn(OPW_MISC)) Vorn_warner(OPW_MISC, "Explicit blessing to '' (assuming package main)");
            name = "main";
            len = 4;
        }
        stash = Vorn_gv_stashpvn(name, len, 1);
    }
    (void)Vorn_sv_bless(*VN_stack_sp, stash);
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// Scalar and glob dereference

// The referent of a reference after any overloaded dereference of its
// class (method number amg).
static SV *overloaded_referent(SV *sv, int amg) {
    if (VN_amagic_generation) {
        while (SvAMAGIC(sv)) {
            SV *tmp = Vorn_amagic_call(sv, &VN_sv_undef, amg, AMGf_noright | AMGf_unary);
            if (!tmp) break;
            if (!SvROK(tmp)) Vorn_croak("Overloaded dereference did not return a reference");
            if (tmp == sv || SvRV(tmp) == SvRV(sv)) break;
            sv = tmp;
        }
    }
    return SvRV(sv);
}

// A name used as a symbolic reference to kind ("a SCALAR", "a symbol"),
// or null for an undefined value read in rvalue context.
static const char *symbolic_name(SV *sv, const char *kind) {
    bool strict = (VN_op->op_private & OPpSTRICT_REFS) != 0;
    if (!SvOK(sv)) {
        if ((VN_op->op_flags & OPf_REF) || strict) Vorn_croak(VN_no_usym, kind);
        if (Vorn_ckwarn(WARN_UNINIT)) Vorn_warner(WARN_UNINIT, "%s", VN_warn_uninit);
        return 0;
    }
    const char *sym = SvPV_nolen(sv);
    if (strict) Vorn_croak(VN_no_symref, sym, kind);
    return sym;
}

OP *Vorn_pp_rv2sv(void) {
    OP *o = VN_op;
    SV *sv = *VN_stack_sp;
    GV *gv = 0;
    if (!SvROK(sv) && SvTYPE(sv) != SVt_PVGV) SvGETMAGIC(sv);
    if (SvROK(sv)) {
        sv = overloaded_referent(sv, AMG_TO_SV);
        if (!sv || SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV || SvTYPE(sv) == SVt_PVCV)
            Vorn_croak("Not a SCALAR reference");
    } else {
        if (SvTYPE(sv) == SVt_PVGV) {
            gv = (GV *)sv;
        } else {
            const char *sym = symbolic_name(sv, "a SCALAR");
            if (!sym) {
                *VN_stack_sp = &VN_sv_undef;
                return o->op_next;
            }
            gv = Vorn_gv_fetchpv(sym, GV_ADD, SVt_PV);
        }
        sv = GvSV(gv);
    }
    if (o->op_flags & OPf_MOD) {
        if (o->op_private & OPpLVAL_INTRO) {
            if (!gv) Vorn_croak("Can't localize through a reference");
            sv = Vorn_save_scalar(gv);
        } else if (o->op_private & OPpDEREF) {
            Vorn_vivify_ref(sv, o->op_private & OPpDEREF);
        }
    }
    *VN_stack_sp = sv;
    return o->op_next;
}

// A glob around an IO handle that was reached by reference.
static GV *glob_for_io(SV *io) {
    GV *gv = (GV *)Vorn_sv_newmortal();
    Vorn_gv_init(gv, 0, "", 0, 0);
    GvIOp(gv) = (IO *)Vorn_sv_newref(io);
    return gv;
}

OP *Vorn_pp_rv2gv(void) {
    OP *o = VN_op;
    SV *sv = *VN_stack_sp;
    if (!SvROK(sv) && SvTYPE(sv) != SVt_PVGV) SvGETMAGIC(sv);
    if (SvROK(sv)) {
        sv = overloaded_referent(sv, AMG_TO_GV);
        if (sv && SvTYPE(sv) == SVt_PVIO) sv = (SV *)glob_for_io(sv);
        else if (!sv || SvTYPE(sv) != SVt_PVGV) Vorn_croak("Not a GLOB reference");
    } else if (SvTYPE(sv) != SVt_PVGV) {
        const char *sym = symbolic_name(sv, "a symbol");
        if (!sym) {
            *VN_stack_sp = &VN_sv_undef;
            return o->op_next;
        }
        sv = (SV *)Vorn_gv_fetchpv(sym, GV_ADD, SVt_PVGV);
    }
    if (o->op_private & OPpLVAL_INTRO) Vorn_save_gp((GV *)sv, !(o->op_flags & OPf_SPECIAL));
    *VN_stack_sp = sv;
    return o->op_next;
}

// ------------------------------------------------------------------
// Code

// A closure prototype is never run itself: each use gets its own copy.
static SV *closure_of(CV *cv) {
    if (CvFLAGS(cv) & CVf_CLONE) return Vorn_sv_2mortal((SV *)Vorn_cv_clone(cv));
    return (SV *)cv;
}

OP *Vorn_pp_rv2cv(void) {
    HV *stash;
    GV *gv;
    // The sub is created as a stub (for autoloading) unless SPECIAL says
    // not to, as under defined.
    CV *cv = Vorn_sv_2cv(*VN_stack_sp, &stash, &gv, !(VN_op->op_flags & OPf_SPECIAL));
    *VN_stack_sp = cv ? closure_of(cv) : &VN_sv_undef;
    return VN_op->op_next;
}

OP *Vorn_pp_anoncode(void) {
    OP *o = VN_op;
    CV *cv = o->op_targ ? (CV *)VN_curpad[o->op_targ] : (CV *)((SVOP *)o)->op_sv;
    VN_stack_sp = vn_push(VN_stack_sp, closure_of(cv));
    return o->op_next;
}

// The prototype of an overridable built-in, from its operand descriptors:
// ";" before the first optional operand, a backslash before an array or
// a hash.
static SV *builtin_prototype(const char *name) {
    int i;
    for (i = 0; i < VN_maxo; i++)
        if (strcmp(name, VN_op_name[i]) == 0 || strcmp(name, VN_op_desc[i]) == 0) break;
    if (i == VN_maxo) Vorn_croak("Cannot find an opnumber for \"%s\"", name);
    char str[32];
    size_t n = 0;
    bool seen_optional = false;
    U32 args = VN_opargs[i];
    for (int k = 0; k < 5; k++) {
        U32 d = OA_OPERAND(args, k);
        if (!d) break;
        if ((d & OA_OPTIONAL) && !seen_optional) {
            seen_optional = true;
            str[n++] = ';';
        }
        U32 kind = d & OA_KIND_MASK;
        if (kind == OA_AVREF || kind == OA_HVREF) str[n++] = '\\';
        str[n++] = "?$@@%&*$"[kind];
    }
    return Vorn_sv_2mortal(Vorn_newSVpvn(str, (STRLEN)n));
}

OP *Vorn_pp_prototype(void) {
    SV *sv = *VN_stack_sp;
    SV *ret = &VN_sv_undef;
    STRLEN len;
    const char *s = SvPV(sv, len);
    if (len >= 7 && strncmp(s, "CORE::", 6) == 0) {
        I32 code = Vorn_keyword(s + 6, (I32)(len - 6));
        if (code < 0) ret = builtin_prototype(s + 6);
        else if (!code) Vorn_croak("Cannot find an opnumber for \"%s\"", s + 6);
    } else {
        HV *stash;
        GV *gv;
        CV *cv = Vorn_sv_2cv(sv, &stash, &gv, 0);
        if (cv && SvPOK(cv)) ret = Vorn_sv_2mortal(Vorn_newSVpvn(SvPVX(cv), SvCUR(cv)));
    }
    *VN_stack_sp = ret;
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// Glob slots and array length

// *glob{NAME}: a reference to the slot's value, or the glob's names.
static SV *glob_slot(GV *gv, const char *elem) {
    SV *ref = 0;
    if (!strcmp(elem, "ARRAY")) ref = (SV *)GvAV(gv);
    else if (!strcmp(elem, "HASH")) ref = (SV *)GvHV(gv);
    else if (!strcmp(elem, "SCALAR")) ref = GvSV(gv);
    else if (!strcmp(elem, "CODE")) ref = (SV *)GvCVu(gv);
    else if (!strcmp(elem, "IO") || !strcmp(elem, "FILEHANDLE")) ref = (SV *)GvIOp(gv);
    else if (!strcmp(elem, "GLOB")) ref = (SV *)gv;
    else if (!strcmp(elem, "NAME")) return Vorn_sv_2mortal(Vorn_newSVpvn(GvNAME(gv), (STRLEN)GvNAMELEN(gv)));
    else if (!strcmp(elem, "PACKAGE") && GvSTASH(gv) && HvNAME(GvSTASH(gv)))
        return Vorn_sv_2mortal(Vorn_newSVpv(HvNAME(GvSTASH(gv)), 0));
    return ref ? Vorn_sv_2mortal(Vorn_newRV(ref)) : &VN_sv_undef;
}

OP *Vorn_pp_gelem(void) {
    SV *elemsv = *VN_stack_sp--;
    GV *gv = (GV *)*VN_stack_sp;
    const char *elem = SvPV_nolen(elemsv);
    *VN_stack_sp = SvTYPE(gv) == SVt_PVGV && GvGP(gv) ? glob_slot(gv, elem) : &VN_sv_undef;
    return VN_op->op_next;
}

OP *Vorn_pp_av2arylen(void) {
    AV *av = (AV *)*VN_stack_sp;
    SV *sv = AvARYLEN(av);
    if (!sv) {
        sv = Vorn_newSV(0);
        Vorn_sv_upgrade(sv, SVt_IV);
        Vorn_sv_magic(sv, (SV *)av, '#', 0, 0);
        AvARYLEN(av) = sv;
    }
    *VN_stack_sp = sv;
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// pos

OP *Vorn_pp_pos(void) {
    OP *o = VN_op;
    SV *sv = *VN_stack_sp;
    SV *targ = vn_targ(o);
    if (o->op_flags & OPf_MOD) {
        vn_make_lvalue(targ, '.', sv);
        *VN_stack_sp = targ;  // no set-magic: it would move the position
        return o->op_next;
    }
    MAGIC *mg = SvTYPE(sv) >= SVt_PVMG ? Vorn_mg_find(sv, 'g') : 0;
    if (!mg || mg->mglen < 0) {
        *VN_stack_sp = &VN_sv_undef;
        return o->op_next;
    }
    I32 i = mg->mglen;
    if (vn_in_utf8()) Vorn_sv_pos_b2u(sv, &i);
    Vorn_sv_setiv(targ, i + vn_arybase());
    return vn_un_result(targ);
}

// ------------------------------------------------------------------
// defined and undef

static bool is_defined(SV *sv) {
    if (!sv || !SvANY(sv)) return false;
    switch (SvTYPE(sv)) {
    case SVt_PVAV: return AvMAX((AV *)sv) >= 0 || SvGMAGICAL(sv);
    case SVt_PVHV: return HvARRAY((HV *)sv) || SvGMAGICAL(sv);
    case SVt_PVCV: return CvROOT((CV *)sv) || CvXSUB((CV *)sv);
    default:
        SvGETMAGIC(sv);
        return SvOK(sv) != 0;
    }
}

OP *Vorn_pp_defined(void) {
    *VN_stack_sp = vn_bool(is_defined(*VN_stack_sp));
    return VN_op->op_next;
}

// A code value or format loses its body but keeps its glob.
static void undef_code(CV *cv) {
    if (SvTYPE(cv) == SVt_PVCV && Vorn_ckwarn(OPW_MISC) && Vorn_cv_const_sv(cv)) {
        GV *gv = CvGV(cv);
        const char *name = (CvFLAGS(cv) & CVf_ANON) || !gv ? "(anonymous)" : GvNAME(GvEGV(gv) ? GvEGV(gv) : gv);
        Vorn_warner(OPW_MISC, "Constant subroutine %s undefined", name);
    }
    GV *gv = (GV *)Vorn_sv_newref((SV *)CvGV(cv));
    Vorn_cv_undef(cv);
    CvGV(cv) = gv;
}

// A real glob gets a fresh, empty body; a glob copied into a scalar
// becomes undefined.
static void undef_glob(GV *gv) {
    if (SvFAKE(gv)) {
        Vorn_sv_setsv((SV *)gv, &VN_sv_undef);
        return;
    }
    Vorn_gp_free(gv);
    GP *gp = (GP *)calloc(1, sizeof(GP));
    if (!gp) Vorn_croak("%s", VN_no_mem);
    GvGP(gv) = Vorn_gp_ref(gp);
    gp->gp_sv = Vorn_newSV(0);
    gp->gp_line = VN_curcop->cop_line;
    gp->gp_egv = gv;
    GvMULTI_on(gv);
}

static void undef_scalar(SV *sv) {
    if (SvTYPE(sv) >= SVt_PV && !SvROK(sv)) {
        if (SvOOK(sv)) Vorn_sv_backoff(sv);
        if (SvPVX(sv) && SvLEN(sv)) free(SvPVX(sv));
        SvPVX(sv) = 0;
        SvLEN(sv) = 0;
        SvCUR(sv) = 0;
    }
    SvOK_off(sv);
    SvSETMAGIC(sv);
}

OP *Vorn_pp_undef(void) {
    if (!vn_has_operand(VN_op)) {
        VN_stack_sp = vn_push(VN_stack_sp, &VN_sv_undef);
        return VN_op->op_next;
    }
    SV *sv = *VN_stack_sp;
    *VN_stack_sp = &VN_sv_undef;
    if (!sv || SvREADONLY(sv)) return VN_op->op_next;
    if (SvROK(sv)) Vorn_sv_unref(sv);
    switch (SvTYPE(sv)) {
    case SVt_NULL: break;
    case SVt_PVAV: Vorn_av_undef((AV *)sv); break;
    case SVt_PVHV: Vorn_hv_undef((HV *)sv); break;
    case SVt_PVCV: case SVt_PVFM: undef_code((CV *)sv); break;
    case SVt_PVGV: undef_glob((GV *)sv); break;
    default: undef_scalar(sv); break;
    }
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// study

// The two position tables: room for n entries of the next-position
// chain, grown by a quarter when too small, and 256 first positions.
static void study_tables(I32 n) {
    if (n <= VN_maxscream) return;
    int64_t want = VN_maxscream < 0 ? (int64_t)n + 80 : (int64_t)n + n / 4;
    if (want > 0x3FFFFFFF) Vorn_croak("do_study: out of memory");
    if (!VN_screamfirst) VN_screamfirst = (I32 *)malloc(256 * sizeof(I32));
    I32 *next = (I32 *)realloc(VN_screamnext, (size_t)want * sizeof(I32));
    if (!VN_screamfirst || !next) Vorn_croak("do_study: out of memory");
    VN_screamnext = next;
    VN_maxscream = (I32)want;
}

OP *Vorn_pp_study(void) {
    SV *sv = *VN_stack_sp;
    if (sv == VN_lastscream) {
        if (sv->flags & SVp_STUDIED) {
            *VN_stack_sp = &VN_sv_yes;
            return VN_op->op_next;
        }
    } else {
        SV *old = VN_lastscream;
        VN_lastscream = Vorn_sv_newref(sv);
        if (old) {
            old->flags &= ~SVp_STUDIED;
            Vorn_sv_free(old);
        }
    }
    STRLEN len;
    const U8 *s = (const U8 *)SvPV(sv, len);
    if (len == 0) {
        *VN_stack_sp = &VN_sv_no;
        return VN_op->op_next;
    }
    if (len > 0x3FFFFFFF) Vorn_croak("do_study: out of memory");
    study_tables((I32)len);
    I32 *first = VN_screamfirst, *next = VN_screamnext;
    for (int c = 0; c < 256; c++) first[c] = -1;
    for (I32 pos = (I32)len - 1; pos >= 0; pos--) {
        U8 c = s[pos];
        next[pos] = first[c] < 0 ? -pos : first[c] - pos;
        first[c] = pos;
    }
    sv->flags |= SVp_STUDIED;
    // Assigning to the string must forget the tables: the position magic
    // does that when it is set.
    if (!Vorn_mg_find(sv, 'g')) {
        Vorn_sv_magic(sv, 0, 'g', 0, 0);
        MAGIC *mg = Vorn_mg_find(sv, 'g');
        if (mg) mg->mglen = -1;
    }
    *VN_stack_sp = &VN_sv_yes;
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// lock and per-thread data

OP *Vorn_pp_lock(void) {
    SV *sv = *VN_stack_sp;
    svtype t = SvTYPE(sv);
    if (t == SVt_PVAV || t == SVt_PVHV || t == SVt_PVCV) *VN_stack_sp = vn_refto(sv);
    return VN_op->op_next;
}

OP *Vorn_pp_threadsv(void) {
    Vorn_croak("tried to access per-thread data in non-threaded vorn");
}

// ------------------------------------------------------------------
// Pad arrays and hashes

static VN_NOINLINE OP *padav_general(OP *o);

OP *Vorn_pp_padav(void) {
    OP *o = VN_op;
    // The array itself, as an element access or a push wants it.
    if ((o->op_flags & OPf_REF) && !(o->op_private & OPpLVAL_INTRO)) {
        SV **sp = VN_stack_sp;
        if (VORN_LIKELY(VN_stack_max - sp >= 1)) {
            SV *av = VN_curpad[o->op_targ];
            // The element that the index op and the aelem after this one
            // would fetch, fetched here when it is the plain case; in
            // any other case the two ops run after the array as usual.
            if (o->op_private & OPpPADAV_ELEM) {
                OP *aelem;
                SV *sv = vn_elem_in_place(o, (AV *)av, &aelem);
                if (sv) {
                    sp[1] = sv;
                    VN_stack_sp = sp + 1;
                    return aelem->op_next;
                }
            }
            sp[1] = av;
            VN_stack_sp = sp + 1;
            return o->op_next;
        }
    }
    return padav_general(o);
}

static OP *padav_general(OP *o) {
    AV *av = (AV *)VN_curpad[o->op_targ];
    if (o->op_private & OPpLVAL_INTRO) Vorn_save_clearsv(&VN_curpad[o->op_targ]);
    SV **sp = VN_stack_sp;
    if (o->op_flags & OPf_REF) {
        VN_stack_sp = vn_push(sp, (SV *)av);
        return o->op_next;
    }
    if (vn_gimme(o) != GIMME_LIST) {
        SV *sv = Vorn_sv_newmortal();
        Vorn_sv_setiv(sv, Vorn_av_len(av) + 1);
        VN_stack_sp = vn_push(sp, sv);
        return o->op_next;
    }
    I32 count = (SvRMAGICAL(av) ? Vorn_av_len(av) : AvFILLp(av)) + 1;
    I32 spix = (I32)(sp - VN_stack_base);
    sp = vn_extend(sp, (uint64_t)count);
    if (!SvRMAGICAL(av) && AvREIFY(av) && !AvREAL(av)) {
        vn_copy_borrowed(sp + 1, av, count);
    } else if (SvRMAGICAL(av) || (AvREIFY(av) && !AvREAL(av))) {
        // Element by element: a tie's fetches run Vorn code.
        for (I32 i = 0; i < count; i++) {
            SV **svp = Vorn_av_fetch(av, i, 0);
            VN_stack_base[spix + 1 + i] = svp && *svp ? *svp : &VN_sv_undef;
        }
    } else if (count > 0) {
        vn_copy_elements(sp + 1, av, count);
    }
    VN_stack_sp = VN_stack_base + spix + count;
    return o->op_next;
}

OP *Vorn_pp_padhv(void) {
    OP *o = VN_op;
    HV *hv = (HV *)VN_curpad[o->op_targ];
    VN_stack_sp = vn_push(VN_stack_sp, (SV *)hv);
    if (o->op_private & OPpLVAL_INTRO) Vorn_save_clearsv(&VN_curpad[o->op_targ]);
    if (o->op_flags & OPf_REF) return o->op_next;
    U8 gimme = vn_gimme(o);
    if (gimme == GIMME_LIST) return Vorn_do_kv();
    if (gimme == GIMME_SCALAR) {
        SV *sv = Vorn_sv_newmortal();
        if (HvFILL(hv)) Vorn_sv_setpvf(sv, "%ld/%ld", (long)HvFILL(hv), (long)HvMAX(hv) + 1);
        else Vorn_sv_setiv(sv, 0);
        *VN_stack_sp = sv;
    }
    return o->op_next;
}
