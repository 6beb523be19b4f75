// sv_setters.cpp - the modify guard and the setters that give a scalar a
// new integer, double or string, with their set-magic forms.
//
// Every writer runs the guard first: a read-only value refuses (except
// while the compile-time statement is current, when constants are being
// made), a reference lets go of its referent, and a glob value that was
// copied into a plain scalar becomes a plain scalar again.

#include "values/sv_convert_internal.h"
#include "values/sv_body_internal.h"

// ---------------------------------------------------------------------
// The modify guard

void vorn_sv_check_modify(SV *sv) {
    if ((sv->flags & SVf_READONLY) && VN_curcop != &VN_compiling) Vorn_croak("%s", VN_no_modify);
    if (sv->flags & SVf_REF) Vorn_sv_unref(sv);
}

// The glob body, stash, glob magic and name go; the XPVGV body stays and
// is read through its XPVMG prefix from now on.
void vorn_sv_unglob(SV *sv) {
    GV *gv = (GV *)sv;
    sv->flags &= ~SVf_FAKE;
    if (GvGP(gv)) Vorn_gp_free(gv);
    if (GvSTASH(gv)) {
        HV *stash = GvSTASH(gv);
        GvSTASH(gv) = 0;
        Vorn_sv_free((SV *)stash);
    }
    Vorn_sv_unmagic(sv, '*');
    free(GvNAME(gv));
    GvNAME(gv) = 0;
    GvNAMELEN(gv) = 0;
    GvFLAGS(gv) &= (U8)~GVf_MULTI;
    sv->flags = (sv->flags & ~(U32)SVTYPEMASK) | SVt_PVMG;
}

void Vorn_sv_force_normal(SV *sv) {
    vorn_sv_check_modify(sv);
    if (vorn_sv_is_fake_glob(sv)) vorn_sv_unglob(sv);
}

// The guard, called only for a value it has something to do for.
static inline void force_normal_if_needed(SV *sv) {
    if (VORN_UNLIKELY((sv->flags & SVf_MODIFY_GUARD) || SvTYPE(sv) == SVt_PVGV)) Vorn_sv_force_normal(sv);
}

// ---------------------------------------------------------------------
// Numbers

// Aggregates, code, real globs, formats and handles have no number slot.
static bool holds_no_number(const SV *sv) { return SvTYPE(sv) >= SVt_PVAV; }

// The number setters' plain case: a value that is no glob, not read-only,
// no reference and not chopped at the front, whose body already has the
// slot (or is empty and takes a small body from its list). Leaves the
// value as the general path would; false, untouched, otherwise.
static inline bool set_number_plain(SV *sv, U32 small, U32 first_rich, U32 only) {
    U32 flags = sv->flags, type = flags & SVTYPEMASK;
    if (flags & (SVf_MODIFY_GUARD | SVf_OFFSET)) return false;
    if (type == SVt_NULL) {
        void *body = small == SVt_IV ? vorn_try_new_xiv() : vorn_try_new_xnv();
        if (!body) return false;
        sv->body = body;
        flags |= small;
    } else if (type != small && (type < first_rich || type > SVt_PVMG)) {
        return false;
    }
    sv->flags = (flags & ~(SVf_ALL_OK | SVf_OVERLOADED)) | only;
    return true;
}

static void __attribute__((noinline)) setiv_general(SV *sv, IV i) {
    force_normal_if_needed(sv);
    switch (SvTYPE(sv)) {
    case SVt_NULL: vorn_upgrade_null_to_iv(sv); break;
    case SVt_NV: Vorn_sv_upgrade(sv, SVt_PVNV); break;
    case SVt_RV: case SVt_PV: Vorn_sv_upgrade(sv, SVt_PVIV); break;
    default:
        if (holds_no_number(sv))
            Vorn_croak("Can't coerce %s to integer in %s", vorn_sv_kind_name(sv), vorn_cur_op_desc());
        break;
    }
    vorn_sv_iok_only(sv);
    SvIVX(sv) = i;
    vorn_sv_taint_if_needed(sv);
}

void Vorn_sv_setiv(SV *sv, IV i) {
    if (VORN_LIKELY(set_number_plain(sv, SVt_IV, SVt_PVIV, SVf_INT_ONLY))) {
        SvIVX(sv) = i;
        vorn_sv_taint_if_needed(sv);
        return;
    }
    setiv_general(sv, i);
}

void Vorn_sv_setuv(SV *sv, UV u) {
    if (u <= (UV)IV_MAX) Vorn_sv_setiv(sv, (IV)u);
    else Vorn_sv_setnv(sv, (NV)u);
}

static void __attribute__((noinline)) setnv_general(SV *sv, NV n) {
    force_normal_if_needed(sv);
    switch (SvTYPE(sv)) {
    case SVt_NULL: vorn_upgrade_null_to_nv(sv); break;
    case SVt_IV: Vorn_sv_upgrade(sv, SVt_NV); break;
    case SVt_RV: case SVt_PV: case SVt_PVIV: Vorn_sv_upgrade(sv, SVt_PVNV); break;
    default:
        if (holds_no_number(sv))
            Vorn_croak("Can't coerce %s to number in %s", vorn_sv_kind_name(sv), vorn_cur_op_name());
        break;
    }
    vorn_sv_nok_only(sv);
    SvNVX(sv) = n;
    vorn_sv_taint_if_needed(sv);
}

void Vorn_sv_setnv(SV *sv, NV n) {
    if (VORN_LIKELY(set_number_plain(sv, SVt_NV, SVt_PVNV, SVf_NUM_ONLY))) {
        SvNVX(sv) = n;
        vorn_sv_taint_if_needed(sv);
        return;
    }
    setnv_general(sv, n);
}

// ---------------------------------------------------------------------
// Strings

void Vorn_sv_setpvn(SV *sv, const char *s, STRLEN len) {
    force_normal_if_needed(sv);
    if (!s) {
        vorn_sv_ok_off(sv);
        return;
    }
    vorn_sv_upgrade_fast(sv, SVt_PV);
    // The bytes may be part of this very string (a value set to a piece of
    // itself); they are found again once the buffer has grown.
    if (vorn_sv_owns_ptr(sv, s)) {
        size_t off = (size_t)(s - SvPVX(sv));
        SvGROW(sv, vorn_checked_len((uint64_t)len + 1));
        s = SvPVX(sv) + off;
    } else {
        SvGROW(sv, vorn_checked_len((uint64_t)len + 1));
    }
    char *d = SvPVX(sv);
    vorn_move(d, s, len);
    d[len] = '\0';
    SvCUR(sv) = len;
    SvPOK_only(sv);
    vorn_sv_taint_if_needed(sv);
}

void Vorn_sv_setpv(SV *sv, const char *s) {
    Vorn_sv_setpvn(sv, s, s ? (STRLEN)strlen(s) : 0);
}

void Vorn_sv_usepvn(SV *sv, char *buf, STRLEN len) {
    Vorn_sv_force_normal(sv);
    if (SvTYPE(sv) < SVt_PV) Vorn_sv_upgrade(sv, SVt_PV);
    if (!buf) {
        vorn_sv_ok_off(sv);
        return;
    }
    vorn_sv_unchop(sv);
    if (SvPVX(sv) && SvLEN(sv)) free(SvPVX(sv));
    STRLEN size = vorn_checked_len((uint64_t)len + 1);
    buf = (char *)realloc(buf, size);
    if (!buf) vorn_size_overflow();
    buf[len] = '\0';
    SvPVX(sv) = buf;
    SvCUR(sv) = len;
    SvLEN(sv) = size;
    SvPOK_only(sv);
    vorn_sv_taint_if_needed(sv);
}

void Vorn_sv_setpviv(SV *sv, IV i) {
    char buf[16];
    STRLEN len = vorn_format_iv(buf, i);
    Vorn_sv_setpvn(sv, buf, len);
}

// ---------------------------------------------------------------------
// The same, followed by set magic

void Vorn_sv_setiv_mg(SV *sv, IV i) { Vorn_sv_setiv(sv, i); SvSETMAGIC(sv); }
void Vorn_sv_setuv_mg(SV *sv, UV u) { Vorn_sv_setuv(sv, u); SvSETMAGIC(sv); }
void Vorn_sv_setnv_mg(SV *sv, NV n) { Vorn_sv_setnv(sv, n); SvSETMAGIC(sv); }
void Vorn_sv_setpv_mg(SV *sv, const char *s) { Vorn_sv_setpv(sv, s); SvSETMAGIC(sv); }
void Vorn_sv_setpvn_mg(SV *sv, const char *s, STRLEN len) { Vorn_sv_setpvn(sv, s, len); SvSETMAGIC(sv); }
void Vorn_sv_usepvn_mg(SV *sv, char *buf, STRLEN len) { Vorn_sv_usepvn(sv, buf, len); SvSETMAGIC(sv); }
void Vorn_sv_setpviv_mg(SV *sv, IV i) { Vorn_sv_setpviv(sv, i); SvSETMAGIC(sv); }
