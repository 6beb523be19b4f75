// sv_assign.cpp - copying one scalar into another (assignment), including
// glob values, references stored into globs, and the copy constructor.
//
// The copy is driven by the source's type: small bodies take a fast path,
// aggregates are refused, globs alias bodies, and everything else widens
// the destination to hold the source's forms before they are copied. A
// mortal string source with no other owner hands over its buffer instead
// of being copied: it would be freed at the next statement anyway.

#include "values/sv_convert_internal.h"
#include "values/sv_body_internal.h"

// What the source's type leaves to do once the destination is prepared.
enum copy_step {
    COPY_DONE,      // the value is already copied
    COPY_UNDEF,     // the source holds nothing
    COPY_GLOB,      // alias the source glob's body
    COPY_FORMS      // copy the reference, string and number forms
};

// ---------------------------------------------------------------------
// Small helpers on globs

static inline GV *effective_glob(GV *gv) {
    return GvGP(gv) && GvEGV(gv) ? GvEGV(gv) : gv;
}
static inline const char *effective_name(GV *gv) { return GvNAME(effective_glob(gv)); }

// The statement being run belongs to another package than the glob, so
// whatever it stores there counts as imported.
static inline bool stored_from_elsewhere(GV *gv) {
    return VN_curcop->cop_stash != GvSTASH(gv);
}

// Redefining the subroutine whose body a running sort compares with would
// pull the ops from under it.
static bool is_active_sort_sub(CV *cv) {
    return cv && VN_curstackinfo && VN_curstackinfo->kind == SI_SORT && VN_sortcop == CvSTART(cv);
}

static bool defined_in_autouse(CV *cv) {
    GV *gv = CvGV(cv);
    HV *stash = gv && GvXPVGV(gv) ? GvSTASH(gv) : 0;
    return stash && HvNAME(stash) && strcmp(HvNAME(stash), "autouse") == 0;
}

// ---------------------------------------------------------------------
// A glob source: the destination shares its body

static void assign_glob(SV *dst, GV *src) {
    GV *gv = (GV *)dst;
    if (SvTYPE(dst) != SVt_PVGV) {
        // A plain scalar becomes a fake glob: it names the source's glob but
        // may be turned back into a scalar by the next assignment.
        const char *name = GvNAME(src);
        I32 len = GvNAMELEN(src);
        Vorn_sv_upgrade(dst, SVt_PVGV);
        Vorn_sv_magic(dst, dst, '*', name, len);
        GvSTASH(gv) = (HV *)Vorn_sv_newref((SV *)GvSTASH(src));
        char *copy = (char *)malloc((size_t)len + 1);
        vorn_move(copy, name, (size_t)len);
        copy[len] = '\0';
        GvNAME(gv) = copy;
        GvNAMELEN(gv) = len;
        dst->flags |= SVf_FAKE;
    } else if (GvGP(gv) && is_active_sort_sub(GvCV(gv))) {
        Vorn_croak("Can't redefine active sort subroutine %s", GvNAME(gv));
    }
    vorn_sv_ok_off(dst);
    GvFLAGS(gv) &= (U8)~GVf_INTRO;
    Vorn_gp_free(gv);
    GvGP(gv) = Vorn_gp_ref(GvGP(src));
    vorn_sv_taint_if_needed(dst);
    if (stored_from_elsewhere(gv)) GvFLAGS(gv) |= GVf_IMPORTED;
    GvFLAGS(gv) |= GVf_MULTI;
}

// ---------------------------------------------------------------------
// A reference stored into a glob: it fills the slot of its kind

// local *name = \...: the glob gets a body of its own for the scope; the
// shared one loses this user (it comes back when the scope is left).
static void give_fresh_body(GV *gv) {
    GvGP(gv)->gp_refcnt--;
    GvFLAGS(gv) &= (U8)~GVf_INTRO;
    GP *gp = (GP *)calloc(1, sizeof(GP));
    gp->gp_refcnt = 1;
    gp->gp_sv = Vorn_newSV(0);
    gp->gp_line = VN_curcop->cop_line;
    gp->gp_egv = gv;
    GvGP(gv) = gp;
}

// The old subroutine of a code slot that a different one replaces: warn
// about the redefinition, refuse it under a running sort.
static void check_redefinition(GV *gv, CV *old, CV *replacement) {
    if (GvCVGEN(gv) || !(CvROOT(old) || CvXSUB(old))) return;
    SV *old_const = Vorn_cv_const_sv(old);
    bool const_changed = old_const && Vorn_sv_cmp(old_const, Vorn_cv_const_sv(replacement)) != 0;
    if (is_active_sort_sub(old)) Vorn_croak("Can't redefine active sort subroutine %s", effective_name(gv));
    if (defined_in_autouse(old)) return;
    const char *fmt = old_const ? "Constant subroutine %s redefined" : "Subroutine %s redefined";
    // A changed constant is reported even with the category off: code
    // compiled against the old value has it folded in.
    if (Vorn_ckwarn(WARN_REDEFINE)) Vorn_warner(WARN_REDEFINE, fmt, effective_name(gv));
    else if (const_changed) Vorn_warn(fmt, effective_name(gv));
}

// Stores a code value into the glob's code slot. Returns the value the
// slot held, which the caller drops (null when saved for the scope).
static SV *store_code_slot(GV *gv, CV *cv, bool intro) {
    SV *dropped = 0;
    if (intro) {
        // A cached inherited method is not the glob's own: it is dropped,
        // not saved.
        if (GvCVGEN(gv) && GvCV(gv) != cv) {
            Vorn_sv_free((SV *)GvCV(gv));
            GvCV(gv) = 0;
            GvCVGEN(gv) = 0;
            VN_sub_generation++;
        }
        Vorn_save_sptr((SV **)&GvCV(gv));
    } else {
        dropped = (SV *)GvCV(gv);
    }
    if (GvCV(gv) != cv) {
        CV *old = GvCV(gv);
        if (old) {
            check_redefinition(gv, old, cv);
            Vorn_cv_ckproto(old, gv, SvPOK(cv) ? SvPVX(cv) : 0);
        }
        GvCV(gv) = cv;
        GvCVGEN(gv) = 0;
        GvFLAGS(gv) |= GVf_ASSUMECV;
        VN_sub_generation++;
    }
    if (stored_from_elsewhere(gv)) GvFLAGS(gv) |= GVf_IMPORTED_CV;
    return dropped;
}

// Any other slot: the old value is saved for the scope or dropped.
static SV *store_plain_slot(GV *gv, SV **slot, SV *value, bool intro, U8 imported) {
    SV *dropped = 0;
    if (intro) Vorn_save_sptr(slot);
    else dropped = *slot;
    *slot = value;
    if (imported && stored_from_elsewhere(gv)) GvFLAGS(gv) |= imported;
    return dropped;
}

static void assign_ref_to_glob(GV *gv, SV *src) {
    SV *ref = Vorn_sv_newref(SvRV(src));
    bool intro = GvFLAGS(gv) & GVf_INTRO;
    if (intro) give_fresh_body(gv);
    GvFLAGS(gv) |= GVf_MULTI;
    SV *dropped;
    switch (SvTYPE(ref)) {
    case SVt_PVAV: dropped = store_plain_slot(gv, (SV **)&GvAV(gv), ref, intro, GVf_IMPORTED_AV); break;
    case SVt_PVHV: dropped = store_plain_slot(gv, (SV **)&GvHV(gv), ref, intro, GVf_IMPORTED_HV); break;
    case SVt_PVCV: dropped = store_code_slot(gv, (CV *)ref, intro); break;
    case SVt_PVIO: dropped = store_plain_slot(gv, (SV **)&GvIOp(gv), ref, intro, 0); break;
    default: dropped = store_plain_slot(gv, &GvSV(gv), ref, intro, GVf_IMPORTED_SV); break;
    }
    Vorn_sv_free(dropped);
    if (intro) Vorn_save_freesv(ref);
    vorn_sv_taint_if_needed((SV *)gv);
}

void vorn_sv_release_buffer(SV *dst) {
    if (SvTYPE(dst) < SVt_PV || !SvPVX(dst)) return;
    vorn_sv_unchop(dst);
    if (SvLEN(dst)) free(SvPVX(dst));
    SvPVX(dst) = 0;
    SvCUR(dst) = SvLEN(dst) = 0;
}

static void copy_reference(SV *dst, SV *src) {
    vorn_sv_release_buffer(dst);
    vorn_sv_ok_off(dst);
    SvRV(dst) = vorn_refcnt_inc(SvRV(src));
    dst->flags |= SVf_REF;
    if (src->flags & SVp_NUM_OK) {
        dst->flags |= SVf_NUM_ONLY;
        SvNVX(dst) = SvNVX(src);
    }
    if (src->flags & SVp_INT_OK) {
        dst->flags |= SVf_INT_ONLY;
        SvIVX(dst) = SvIVX(src);
    }
    if (src->flags & SVf_OVERLOADED) dst->flags |= SVf_OVERLOADED;
}

// ---------------------------------------------------------------------
// A string source

// Only a buffer the mortal owns can change hands; one it merely points at
// must be copied.
static bool can_steal_string(const SV *src) {
    return (src->flags & SVs_MORTAL) && src->refcnt == 1 && !(src->flags & SVf_OFFSET) && SvLEN(src);
}

static void steal_string(SV *dst, SV *src) {
    if (SvPVX(dst) && SvLEN(dst)) free(SvPVX(dst) - ((dst->flags & SVf_OFFSET) ? SvIVX(dst) : 0));
    dst->flags &= ~SVf_OFFSET;
    SvPOK_only(dst);
    SvPVX(dst) = SvPVX(src);
    SvLEN(dst) = SvLEN(src);
    SvCUR(dst) = SvCUR(src);
    dst->flags &= ~SVs_MORTAL;
    SvOK_off(src);
    SvPVX(src) = 0;
    SvLEN(src) = SvCUR(src) = 0;
    src->flags &= ~SVs_MORTAL;
}

static void copy_string(SV *dst, SV *src) {
    STRLEN len = SvCUR(src);
    char *d = SvGROW(dst, vorn_checked_len((uint64_t)len + 1));
    vorn_move(d, SvPVX(src), len);
    d[len] = '\0';
    SvCUR(dst) = len;
    SvPOK_only(dst);
}

// Number forms that travel with a string or a reference.
static void copy_private_numbers(SV *dst, SV *src) {
    if (src->flags & SVp_NUM_OK) {
        dst->flags |= SVf_NUM_ONLY;
        SvNVX(dst) = SvNVX(src);
    }
    if (src->flags & SVp_INT_OK) {
        vorn_sv_iok_on(dst);
        SvIVX(dst) = SvIVX(src);
    }
}

// ---------------------------------------------------------------------
// The forms of the source, richest first: reference, string, double,
// integer, nothing

static void copy_forms(SV *dst, SV *src) {
    U32 sflags = src->flags;
    if (sflags & SVf_REF) {
        if (SvTYPE(dst) == SVt_PVGV) {
            assign_ref_to_glob((GV *)dst, src);
            return;
        }
        copy_reference(dst, src);
    } else if (sflags & SVp_STR_OK) {
        if (can_steal_string(src)) steal_string(dst, src);
        else copy_string(dst, src);
        copy_private_numbers(dst, src);
    } else if (sflags & SVp_NUM_OK) {
        vorn_sv_nok_only(dst);
        SvNVX(dst) = SvNVX(src);
        if (sflags & SVf_INT_OK) {
            dst->flags |= SVf_INT_ONLY;
            SvIVX(dst) = SvIVX(src);
        }
    } else if (sflags & SVp_INT_OK) {
        vorn_sv_iok_only(dst);
        SvIVX(dst) = SvIVX(src);
    } else if (SvTYPE(dst) == SVt_PVGV) {
        // A glob keeps its body: there is nothing to alias.
        if (Vorn_ckwarn(WARN_MISC)) Vorn_warner(WARN_MISC, "Undefined value assigned to typeglob");
    } else {
        vorn_sv_ok_off(dst);
    }
    vorn_sv_taint_if_needed(dst);
}

// ---------------------------------------------------------------------
// Preparing the destination by the type of the source

static inline void upgrade_below(SV *sv, U32 type) { vorn_sv_upgrade_fast(sv, type); }

static inline copy_step copy_integer_body(SV *dst, SV *src) {
    if (!(src->flags & SVf_INT_OK)) return COPY_UNDEF;
    switch (SvTYPE(dst)) {
    case SVt_NULL: vorn_upgrade_null_to_iv(dst); break;
    case SVt_NV: Vorn_sv_upgrade(dst, SVt_PVNV); break;
    case SVt_RV: case SVt_PV: Vorn_sv_upgrade(dst, SVt_PVIV); break;
    default: break;
    }
    vorn_sv_iok_only(dst);
    SvIVX(dst) = SvIVX(src);
    vorn_sv_taint_if_needed(dst);
    return COPY_DONE;
}

static inline copy_step copy_double_body(SV *dst, SV *src) {
    if (!(src->flags & SVf_NUM_OK)) return COPY_UNDEF;
    switch (SvTYPE(dst)) {
    case SVt_NULL: vorn_upgrade_null_to_nv(dst); break;
    case SVt_IV: Vorn_sv_upgrade(dst, SVt_NV); break;
    case SVt_RV: case SVt_PV: case SVt_PVIV: Vorn_sv_upgrade(dst, SVt_PVNV); break;
    default: break;
    }
    vorn_sv_nok_only(dst);
    SvNVX(dst) = SvNVX(src);
    vorn_sv_taint_if_needed(dst);
    return COPY_DONE;
}

// A reference to a glob assigned to a glob aliases it, like the glob.
static copy_step prepare_reference_body(SV *dst, SV **srcp) {
    SV *src = *srcp;
    if (SvTYPE(dst) < SVt_RV) {
        vorn_sv_upgrade_fast(dst, SVt_RV);
        return COPY_FORMS;
    }
    if (SvTYPE(dst) != SVt_PVGV || !(src->flags & SVf_REF) || !SvRV(src) || SvTYPE(SvRV(src)) != SVt_PVGV)
        return COPY_FORMS;
    GV *target = (GV *)SvRV(src);
    if ((SV *)target == dst) {
        if (stored_from_elsewhere(target)) GvFLAGS(target) |= GVf_IMPORTED;
        GvFLAGS(target) |= GVf_MULTI;
        return COPY_DONE;
    }
    *srcp = (SV *)target;
    return COPY_GLOB;
}

[[noreturn]] static void bizarre_copy(SV *src) {
    if (VN_op) Vorn_croak("Bizarre copy of %s in %s", vorn_sv_kind_name(src), VN_op_name[VN_op->op_type]);
    Vorn_croak("Bizarre copy of %s", vorn_sv_kind_name(src));
}

// Magical and other rich sources: fetch first (a magical value may turn
// out to be a glob), then widen the destination to the source's body.
static copy_step prepare_rich_body(SV *dst, SV *src) {
    if (SvGMAGICAL(src)) {
        U32 before = SvTYPE(src);
        Vorn_mg_get(src);
        if (SvTYPE(src) != before && SvTYPE(src) == SVt_PVGV && SvTYPE(dst) <= SVt_PVGV) return COPY_GLOB;
    }
    upgrade_below(dst, SvTYPE(src) == SVt_PVLV ? SVt_PVNV : SvTYPE(src));
    return COPY_FORMS;
}

static copy_step prepare_by_source(SV *dst, SV **srcp) {
    SV *src = *srcp;
    switch (SvTYPE(src)) {
    case SVt_NULL: return COPY_UNDEF;
    case SVt_IV: return copy_integer_body(dst, src);
    case SVt_NV: return copy_double_body(dst, src);
    case SVt_RV: return prepare_reference_body(dst, srcp);
    case SVt_PV: case SVt_PVFM: upgrade_below(dst, SVt_PV); return COPY_FORMS;
    case SVt_PVIV: upgrade_below(dst, SVt_PVIV); return COPY_FORMS;
    case SVt_PVNV: upgrade_below(dst, SVt_PVNV); return COPY_FORMS;
    case SVt_PVAV: case SVt_PVHV: case SVt_PVCV: case SVt_PVIO: bizarre_copy(src);
    case SVt_PVGV:
        if (SvTYPE(dst) <= SVt_PVGV) return COPY_GLOB;
        return prepare_rich_body(dst, src);
    default: return prepare_rich_body(dst, src);
    }
}

// ---------------------------------------------------------------------
// The copy

// A plain string source (below SVt_PVMG, no reference) into a plain
// destination whose own buffer already holds it and whose body has every
// slot the source's forms need: copied as copy_forms would, without the
// preparation steps. A mortal whose buffer could change hands is left to
// the general path. False, untouched, for anything else.
static inline bool setsv_plain_string(SV *dst, SV *src) {
    U32 sflags = src->flags, dflags = dst->flags;
    U32 stype = sflags & SVTYPEMASK, dtype = dflags & SVTYPEMASK;
    if (stype < SVt_PV || stype > SVt_PVNV || (sflags & (SVf_REF | SVp_STR_OK)) != SVp_STR_OK) return false;
    if ((dflags & (SVf_MODIFY_GUARD | SVf_OFFSET)) || dtype < stype || dtype > SVt_PVMG) return false;
    STRLEN len = SvCUR(src);
    // (A length the general path refuses as too long never passes here.)
    if ((uint64_t)SvLEN(dst) < (uint64_t)len + 1 || len >= 0xFFFFFFFEu || can_steal_string(src)) return false;
    char *d = SvPVX(dst);
    vorn_move(d, SvPVX(src), len);
    d[len] = '\0';
    SvCUR(dst) = len;
    dflags = (dflags & ~(SVf_ALL_OK | SVf_OVERLOADED)) | SVf_STR_ONLY;
    if (sflags & SVp_NUM_OK) {
        dflags |= SVf_NUM_ONLY;
        SvNVX(dst) = SvNVX(src);
    }
    if (sflags & SVp_INT_OK) {
        dflags |= SVf_INT_ONLY;
        SvIVX(dst) = SvIVX(src);
    }
    dst->flags = dflags;
    vorn_sv_taint_if_needed(dst);
    return true;
}

// A plain string (SVt_PV) or number with a string (SVt_PVNV), no
// reference, into an empty value that is not read-only and keeps no front
// chop: the destination takes a body of the source's type from its list
// and a buffer of just the string's size, and the forms are copied, all as
// the general path's widening and copy_forms leave them. A mortal whose
// buffer could change hands is left to the general path. False, untouched,
// for anything else.
static inline bool setsv_string_into_empty(SV *dst, SV *src) {
    U32 sflags = src->flags, dflags = dst->flags;
    U32 stype = sflags & SVTYPEMASK;
    if ((dflags & (SVTYPEMASK | SVf_MODIFY_GUARD | SVf_OFFSET)) != SVt_NULL) return false;
    if ((sflags & (SVf_REF | SVp_STR_OK)) != SVp_STR_OK) return false;
    if (stype == SVt_PV) {
        // (A string body has no slot for number forms.)
        if (sflags & (SVp_NUM_OK | SVp_INT_OK)) return false;
    } else if (stype != SVt_PVNV) {
        return false;
    }
    STRLEN len = SvCUR(src);
    if (len >= 0xFFFFFFFEu || can_steal_string(src)) return false;
    void *body = stype == SVt_PV ? vorn_try_take_slot(&VN_xpv_root) : vorn_try_new_xpvnv();
    if (!body) return false;
    char *buf = (char *)malloc((size_t)len + 1);
    if (!buf) {
        vorn_give_slot(stype == SVt_PV ? &VN_xpv_root : &vorn_xpvnv_root, body);
        return false;
    }
    vorn_move(buf, SvPVX(src), len);
    buf[len] = '\0';
    XPV *xp = (XPV *)body;
    xp->pv = buf;
    xp->cur = len;
    xp->len = len + 1;
    dflags = (dflags & ~(SVf_ALL_OK | SVf_OVERLOADED)) | stype | SVf_STR_ONLY;
    if (stype == SVt_PVNV) {
        XPVNV *x = (XPVNV *)body;
        x->iv = 0;
        x->nv = 0.0;
        if (sflags & SVp_NUM_OK) {
            dflags |= SVf_NUM_ONLY;
            x->nv = SvNVX(src);
        }
        if (sflags & SVp_INT_OK) {
            dflags |= SVf_INT_ONLY;
            x->iv = SvIVX(src);
        }
    }
    dst->body = body;
    dst->flags = dflags;
    vorn_sv_taint_if_needed(dst);
    return true;
}

// The general copy: every source, every destination.
static void __attribute__((noinline)) setsv_general(SV *dst, SV *src) {
    if (src && (setsv_plain_string(dst, src) || setsv_string_into_empty(dst, src))) return;
    if (VORN_UNLIKELY(dst->flags & SVf_MODIFY_GUARD)) vorn_sv_check_modify(dst);
    if (!src) src = &VN_sv_undef;
    if (VORN_UNLIKELY(vorn_sv_is_fake_glob(dst))) {
        vorn_sv_unglob(dst);
        Vorn_sv_setpvn(dst, "", 0);
    }
    dst->flags &= ~SVf_OVERLOADED;
    switch (prepare_by_source(dst, &src)) {
    case COPY_DONE:
        return;
    case COPY_GLOB:
        assign_glob(dst, (GV *)src);
        return;
    case COPY_UNDEF:
        // A glob destination goes on to the undefined-glob warning.
        if (SvTYPE(dst) != SVt_PVGV) {
            vorn_sv_ok_off(dst);
            return;
        }
        copy_forms(dst, src);
        return;
    case COPY_FORMS:
        copy_forms(dst, src);
        return;
    }
}

// Plain copies, settled before the general path: a source without magic
// (below SVt_PVMG) that is undefined or holds only numbers, into a
// destination that is no glob, not read-only, no reference, not chopped
// at the front and already has the slots the copy needs (or is empty and
// takes a small body). Each leaves the flags and slots exactly as the
// general path would; anything else returns false untouched.
static inline bool setsv_plain(SV *dst, SV *src) {
    U32 sflags = src->flags, dflags = dst->flags;
    U32 stype = sflags & SVTYPEMASK, dtype = dflags & SVTYPEMASK;
    if ((dflags & (SVf_MODIFY_GUARD | SVf_OFFSET)) || dtype > SVt_PVMG) return false;
    const U32 forms_off = ~(SVf_ALL_OK | SVf_OVERLOADED);
    switch (stype) {
    case SVt_NULL:
        dst->flags = dflags & forms_off;
        return true;
    case SVt_IV:
        if (!(sflags & SVf_INT_OK)) return false;
        if (dtype == SVt_NULL) {
            void *body = vorn_try_new_xiv();
            if (!body) return false;
            dst->body = body;
            dflags |= SVt_IV;
        } else if (dtype != SVt_IV && dtype < SVt_PVIV) {
            return false;
        }
        dst->flags = (dflags & forms_off) | SVf_INT_ONLY;
        SvIVX(dst) = SvIVX(src);
        break;
    case SVt_NV:
        if (!(sflags & SVf_NUM_OK)) return false;
        if (dtype == SVt_NULL) {
            void *body = vorn_try_new_xnv();
            if (!body) return false;
            dst->body = body;
            dflags |= SVt_NV;
        } else if (dtype != SVt_NV && dtype < SVt_PVNV) {
            return false;
        }
        dst->flags = (dflags & forms_off) | SVf_NUM_ONLY;
        SvNVX(dst) = SvNVX(src);
        break;
    case SVt_RV:
        // A reference into a value with no string to give up.
        if ((sflags & (SVf_REF | SVp_INT_OK | SVp_NUM_OK)) != SVf_REF) return false;
        if (dtype == SVt_NULL) {
            void *body = vorn_try_new_xrv();
            if (!body) return false;
            dst->body = body;
            dflags |= SVt_RV;
        } else if (dtype != SVt_RV) {
            return false;
        }
        SvRV(dst) = vorn_refcnt_inc(SvRV(src));
        dst->flags = (dflags & forms_off) | SVf_REF | (sflags & SVf_OVERLOADED);
        break;
    case SVt_PVIV:
    case SVt_PVNV:
        // Numbers only, as copy_forms copies them into a body as rich.
        if ((sflags & (SVf_REF | SVp_STR_OK)) || dtype < stype) return false;
        if (sflags & SVp_NUM_OK) {
            dflags = (dflags & forms_off) | SVf_NUM_ONLY;
            SvNVX(dst) = SvNVX(src);
            if (sflags & SVf_INT_OK) {
                dflags |= SVf_INT_ONLY;
                SvIVX(dst) = SvIVX(src);
            }
        } else if (sflags & SVp_INT_OK) {
            dflags = (dflags & forms_off) | SVf_INT_ONLY;
            SvIVX(dst) = SvIVX(src);
        } else {
            dflags &= forms_off;
        }
        dst->flags = dflags;
        break;
    default:
        return false;
    }
    vorn_sv_taint_if_needed(dst);
    return true;
}

void Vorn_sv_setsv(SV *dst, SV *src) {
    if (src == dst) return;
    if (VORN_LIKELY(src != 0) && setsv_plain(dst, src)) return;
    setsv_general(dst, src);
}

void Vorn_sv_setsv_mg(SV *dst, SV *src) {
    Vorn_sv_setsv(dst, src);
    SvSETMAGIC(dst);
}

SV *Vorn_newSVsv(SV *old) {
    if (!old) return 0;
    if (SvIS_FREED(old)) {
        Vorn_warn("semi-panic: attempt to dup freed string");
        return 0;
    }
    SV *sv = Vorn_newSV(0);
    // A mortal's buffer is copied, not taken: the caller still reads it.
    U32 mortal = old->flags & SVs_MORTAL;
    old->flags &= ~SVs_MORTAL;
    Vorn_sv_setsv(sv, old);
    old->flags |= mortal;
    return sv;
}
