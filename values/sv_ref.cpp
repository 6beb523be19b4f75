// sv_ref.cpp - references and objects (making, blessing, dropping and
// naming them), the lookups from a value to an I/O handle or a code value,
// the reset of a package's variables, and the taint mark.

#include "values/sv_convert_internal.h"
#include <unistd.h>

// ---------------------------------------------------------------------
// References

SV *Vorn_newSVrv(SV *rv, const char *classname) {
    SV *sv = Vorn_newSV(0);
    Vorn_sv_force_normal(rv);
    rv->flags &= ~SVf_OVERLOADED;
    if (SvTYPE(rv) < SVt_RV) Vorn_sv_upgrade(rv, SVt_RV);
    vorn_sv_release_buffer(rv);
    vorn_sv_ok_off(rv);
    SvRV(rv) = sv;  // the new value's one reference
    rv->flags |= SVf_REF;
    if (classname) Vorn_sv_bless(rv, Vorn_gv_stashpv(classname, 1));
    return sv;
}

SV *Vorn_sv_setref_pv(SV *rv, const char *classname, void *pv) {
    if (!pv) {
        Vorn_sv_setsv(rv, &VN_sv_undef);
        SvSETMAGIC(rv);
        return rv;
    }
    SV *sv = Vorn_newSVrv(rv, classname);
    // The integer form holds the low 32 bits of the address; the double
    // holds all of it, exactly, for a reader that needs the pointer back.
    Vorn_sv_setiv(sv, (IV)(U32)(uintptr_t)pv);
    Vorn_sv_upgrade(sv, SVt_PVNV);
    SvNVX(sv) = (NV)(uintptr_t)pv;
    sv->flags |= SVf_NUM_ONLY;
    return rv;
}

SV *Vorn_sv_setref_iv(SV *rv, const char *classname, IV iv) {
    Vorn_sv_setiv(Vorn_newSVrv(rv, classname), iv);
    return rv;
}

SV *Vorn_sv_setref_nv(SV *rv, const char *classname, NV nv) {
    Vorn_sv_setnv(Vorn_newSVrv(rv, classname), nv);
    return rv;
}

SV *Vorn_sv_setref_pvn(SV *rv, const char *classname, const char *pv, STRLEN n) {
    Vorn_sv_setpvn(Vorn_newSVrv(rv, classname), pv, n);
    return rv;
}

// A referent nobody else holds is not freed on the spot: the caller may
// still be reading it (a destructor may even be running on it), so it
// goes at the next temps flush.
void Vorn_sv_unref(SV *sv) {
    SV *rv = SvRV(sv);
    SvRV(sv) = 0;
    sv->flags &= ~(SVf_REF | SVf_OVERLOADED);
    if (!rv) return;
    if (rv->refcnt != 1 || (rv->flags & SVf_READONLY)) Vorn_sv_free(rv);
    else Vorn_sv_2mortal(rv);
}

// ---------------------------------------------------------------------
// Objects

// I/O handles are blessed when made and are not counted as objects.
SV *Vorn_sv_bless(SV *sv, HV *stash) {
    if (!(sv->flags & SVf_REF)) Vorn_croak("Can't bless non-reference value");
    SV *ref = SvRV(sv);
    if (ref->flags & SVf_READONLY) Vorn_croak("%s", VN_no_modify);
    if (ref->flags & SVs_OBJECT) {
        if (SvTYPE(ref) != SVt_PVIO) VN_sv_objcount--;
        Vorn_sv_free((SV *)SvSTASH(ref));
    }
    ref->flags |= SVs_OBJECT;
    if (SvTYPE(ref) != SVt_PVIO) VN_sv_objcount++;
    if (SvTYPE(ref) < SVt_PVMG) Vorn_sv_upgrade(ref, SVt_PVMG);
    SvSTASH(ref) = (HV *)Vorn_sv_newref((SV *)stash);
    if (VN_amagic_generation && Vorn_Gv_AMupdate(stash)) sv->flags |= SVf_OVERLOADED;
    else sv->flags &= ~SVf_OVERLOADED;
    return sv;
}

const char *Vorn_sv_reftype(SV *sv, int ob) {
    if (ob && (sv->flags & SVs_OBJECT)) return HvNAME(SvSTASH(sv));
    switch (SvTYPE(sv)) {
    case SVt_NULL: case SVt_IV: case SVt_NV: case SVt_RV: case SVt_PV:
    case SVt_PVIV: case SVt_PVNV: case SVt_PVMG: case SVt_PVBM:
        return (sv->flags & SVf_REF) ? "REF" : "SCALAR";
    case SVt_PVLV: return "LVALUE";
    case SVt_PVAV: return "ARRAY";
    case SVt_PVHV: return "HASH";
    case SVt_PVCV: return "CODE";
    case SVt_PVGV: return "GLOB";
    case SVt_PVFM: return "FORMAT";
    default: return "UNKNOWN";
    }
}

// The object a value refers to, or null.
static SV *referenced_object(SV *sv) {
    if (!sv) return 0;
    if (SvGMAGICAL(sv)) Vorn_mg_get(sv);
    if (!(sv->flags & SVf_REF) || !SvRV(sv)) return 0;
    SV *ref = SvRV(sv);
    return (ref->flags & SVs_OBJECT) ? ref : 0;
}

int Vorn_sv_isobject(SV *sv) { return referenced_object(sv) != 0; }

// The class itself, not its bases: the inheriting test lives with the
// universal methods.
int Vorn_sv_isa(SV *sv, const char *name) {
    SV *ref = referenced_object(sv);
    if (!ref || !SvSTASH(ref) || !HvNAME(SvSTASH(ref))) return 0;
    return strcmp(HvNAME(SvSTASH(ref)), name) == 0;
}

// ---------------------------------------------------------------------
// Lookups

static inline IO *glob_io(GV *gv) { return gv && GvGP(gv) ? GvIOp(gv) : 0; }

IO *Vorn_sv_2io(SV *sv) {
    switch (SvTYPE(sv)) {
    case SVt_PVIO:
        return (IO *)sv;
    case SVt_PVGV: {
        IO *io = glob_io((GV *)sv);
        if (!io) Vorn_croak("Bad filehandle: %s", GvNAME((GV *)sv));
        return io;
    }
    default: {
        if (!SvOK(sv)) Vorn_croak(VN_no_usym, "filehandle");
        if (sv->flags & SVf_REF) return Vorn_sv_2io(SvRV(sv));
        const char *name = Vorn_sv_pvn(sv, 0);
        IO *io = glob_io(Vorn_gv_fetchpv(name, 0, SVt_PVIO));
        if (!io) Vorn_croak("Bad filehandle: %s", name);
        return io;
    }
    }
}

// The glob's own subroutine; a method cached from a base class is not.
static inline CV *own_code(GV *gv) {
    return GvGP(gv) && !GvCVGEN(gv) ? GvCV(gv) : 0;
}

static inline HV *effective_stash(GV *gv) {
    GV *egv = GvGP(gv) && GvEGV(gv) ? GvEGV(gv) : gv;
    return GvSTASH(egv);
}

// Follows a reference to code, through overloaded "&{}" conversions while
// the class provides them.
static CV *code_referent(SV *sv, HV **st, GV **gvp) {
    while (sv->flags & SVf_OVERLOADED) {
        SV *tmp = vorn_amagic_unary(sv, AMG_TO_CV);
        if (!tmp) break;
        if (!(tmp->flags & SVf_REF)) Vorn_croak("Overloaded dereference did not return a reference");
        if (tmp == sv || SvRV(tmp) == SvRV(sv)) break;
        sv = tmp;
    }
    SV *ref = SvRV(sv);
    if (!ref || SvTYPE(ref) != SVt_PVCV) Vorn_croak("Not a subroutine reference");
    *gvp = 0;
    *st = CvSTASH((CV *)ref);
    return (CV *)ref;
}

// Compiles "sub NAME;" for the glob, as a forward declaration would.
static void declare_sub(GV *gv) {
    ENTER;
    SV *name = Vorn_newSV(0);
    Vorn_gv_efullname3(name, gv, 0);
    Vorn_newSUB(Vorn_start_subparse(0, 0), Vorn_newSVOP(OP_CONST, 0, name), 0, 0);
    LEAVE;
}

CV *Vorn_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref) {
    if (!sv) {
        *gvp = 0;
        return 0;
    }
    GV *gv;
    switch (SvTYPE(sv)) {
    case SVt_PVCV:
        *st = CvSTASH((CV *)sv);
        *gvp = 0;
        return (CV *)sv;
    case SVt_PVAV:
    case SVt_PVHV:
        *gvp = 0;
        return 0;
    case SVt_PVGV:
        gv = (GV *)sv;
        break;
    default:
        if (SvGMAGICAL(sv)) Vorn_mg_get(sv);
        if (sv->flags & SVf_REF) return code_referent(sv, st, gvp);
        gv = Vorn_gv_fetchpv(Vorn_sv_pvn(sv, 0), lref, SVt_PVCV);
        if (!gv) {
            *gvp = 0;
            return 0;
        }
        break;
    }
    *gvp = gv;
    *st = effective_stash(gv);
    if (lref && !own_code(gv)) {
        declare_sub(gv);
        if (!own_code(gv)) Vorn_croak("Unable to create sub named \"%s\"", Vorn_sv_pvn(sv, 0));
    }
    return own_code(gv);
}

// ---------------------------------------------------------------------
// reset

// Once-only patterns (?...?) of the package may match again.
static void reset_patterns(HV *stash) {
    for (PMOP *pm = HvPMROOT(stash); pm; pm = pm->op_pmnext) pm->op_pmdynflags &= (U8)~0x01;
}

// The letters and ranges ("a-z") of the list.
static void selected_letters(const char *s, bool todo[256]) {
    while (*s) {
        int first = (U8)*s;
        if (s[1] == '-' && s[2]) s += 2;
        int last = (U8)*s++;
        for (int c = first; c <= last; c++) todo[c] = true;
    }
}

static void reset_glob(GV *gv) {
    SV *sv = GvGP(gv) ? GvSV(gv) : 0;
    if (!sv) return;
    if (sv->flags & SVf_MODIFY_GUARD) {
        // Constants stay; a reference is let go. Neither touches the
        // glob's array or hash.
        if (!(sv->flags & SVf_READONLY)) Vorn_sv_unref(sv);
        return;
    }
    vorn_sv_ok_off(sv);
    if (SvTYPE(sv) >= SVt_PV) {
        SvCUR(sv) = 0;
        if (SvPVX(sv)) SvPVX(sv)[0] = '\0';
        vorn_sv_taint_if_needed(sv);
    }
    if (GvAV(gv)) Vorn_av_clear(GvAV(gv));
    if (GvHV(gv) && !HvNAME(GvHV(gv))) {
        Vorn_hv_clear(GvHV(gv));
        if (gv == VN_envgv && environ) environ[0] = 0;
    }
}

void Vorn_sv_reset(const char *s, HV *stash) {
    if (!*s) {
        reset_patterns(stash);
        return;
    }
    if (!HvARRAY(stash)) return;
    bool todo[256] = {false};
    selected_letters(s, todo);
    for (I32 i = 0; i <= HvMAX(stash); i++) {
        for (HE *entry = HvARRAY(stash)[i]; entry; entry = HeNEXT(entry)) {
            if (!todo[(U8)HeKEY(entry)[0]]) continue;
            SV *val = HeVAL(entry);
            if (val && SvTYPE(val) == SVt_PVGV) reset_glob((GV *)val);
        }
    }
}

// ---------------------------------------------------------------------
// Taint marks: bit 1 of the magic's length means tainted, bit 2 tainted
// only as the value the magic's object names.

void Vorn_sv_taint(SV *sv) { Vorn_sv_magic(sv, 0, 't', 0, 0); }

static MAGIC *taint_magic(SV *sv) {
    return SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) ? Vorn_mg_find(sv, 't') : 0;
}

void Vorn_sv_untaint(SV *sv) {
    MAGIC *mg = taint_magic(sv);
    if (mg) mg->mglen &= ~1;
}

int Vorn_sv_tainted(SV *sv) {
    MAGIC *mg = taint_magic(sv);
    return mg && ((mg->mglen & 1) || ((mg->mglen & 2) && mg->mgobj == sv));
}
