// gv.cpp - globs and stashes: name lookup with package qualification, the
// names that always live in main, turning a stash entry into a glob, slots
// on demand, stash lookup, file globs, full names, generated globs and the
// used-once report.
//
// A package 'A::B' is the hash of the glob "B::" in the stash of 'A', which
// is the hash of the glob "A::" in the main stash; lookup walks that tree
// one component at a time, so there is no table of qualified names to keep
// in step with it.
#include "values/gv_internal.h"

static inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

static char *copy_bytes(const char *s, STRLEN len) {
    char *p = (char *)malloc((size_t)len + 1);
    if (len) memcpy(p, s, len);
    p[len] = '\0';
    return p;
}

// ---------------------------------------------------------------------
// Turning a stash entry into a glob

// The empty subroutine a forward declaration stands for. It needs no pad
// list of its own: a definition compiled later reuses this code value and
// hands it the pad list of the body.
static CV *declared_sub(void) {
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
    return cv;
}

// A declaration stored in the stash before the glob existed becomes the
// glob's (bodiless) subroutine, keeping its prototype.
static void install_declaration(GV *gv, char *proto) {
    CV *cv = declared_sub();
    GvCV(gv) = cv;
    VN_sub_generation++;
    CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
    CvFILEGV(cv) = VN_curcop->cop_filegv;
    CvSTASH(cv) = VN_curstash;
    if (proto) {
        Vorn_sv_setpv((SV *)cv, proto);
        free(proto);
    }
}

void Vorn_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi) {
    SV *sv = (SV *)gv;
    bool declared = SvTYPE(sv) > SVt_NULL;
    char *proto = 0;
    if (declared && SvPOK(sv)) proto = copy_bytes(SvPVX(sv), SvCUR(sv));
    if (SvTYPE(sv) >= SVt_PVIV && (sv->flags & SVf_OFFSET)) Vorn_sv_backoff(sv);
    if (sv->flags & SVf_REF) {
        SV *target = SvRV(sv);
        SvRV(sv) = 0;
        sv->flags &= ~SVf_REF;
        Vorn_sv_free(target);
    }

    Vorn_sv_upgrade(sv, SVt_PVGV);
    if (SvPVX(sv) && SvLEN(sv)) free(SvPVX(sv));
    SvPVX(sv) = 0;
    SvCUR(sv) = 0;
    SvLEN(sv) = 0;
    sv->flags &= ~(SVf_ALL_OK | SVf_OVERLOADED);

    GP *gp = (GP *)calloc(1, sizeof(GP));
    GvGP(gv) = Vorn_gp_ref(gp);
    gp->gp_sv = Vorn_newSV(0);
    gp->gp_line = VN_curcop->cop_line;
    gp->gp_filegv = VN_curcop->cop_filegv;
    gp->gp_cvgen = 0;
    gp->gp_egv = gv;

    Vorn_sv_magic(sv, sv, '*', name, (I32)len);
    GvSTASH(gv) = (HV *)Vorn_sv_newref((SV *)stash);
    GvNAME(gv) = copy_bytes(name, len);
    GvNAMELEN(gv) = (I32)len;
    if (multi) GvMULTI_on(gv);
    if (declared) install_declaration(gv, proto);
}

// ---------------------------------------------------------------------
// Slots on demand

GV *Vorn_gv_AVadd(GV *gv) {
    if (!gv || SvTYPE(gv) != SVt_PVGV) Vorn_croak("Bad symbol for array");
    if (!GvAV(gv)) GvAV(gv) = Vorn_newAV();
    return gv;
}

GV *Vorn_gv_HVadd(GV *gv) {
    if (!gv || SvTYPE(gv) != SVt_PVGV) Vorn_croak("Bad symbol for hash");
    if (!GvHV(gv)) GvHV(gv) = Vorn_newHV();
    return gv;
}

GV *Vorn_gv_IOadd(GV *gv) {
    if (!gv || SvTYPE(gv) != SVt_PVGV) Vorn_croak("Bad symbol for filehandle");
    if (!GvIOp(gv)) GvIOp(gv) = Vorn_newIO();
    return gv;
}

void vorn_gv_add_slot(GV *gv, I32 sv_type) {
    switch (sv_type) {
    case SVt_PVAV: Vorn_gv_AVadd(gv); break;
    case SVt_PVHV: Vorn_gv_HVadd(gv); break;
    case SVt_PVIO: Vorn_gv_IOadd(gv); break;
    default: break;
    }
}

GV *vorn_gv_entry(HV *stash, const char *key, STRLEN len, int multi) {
    SV **svp = Vorn_hv_fetch(stash, key, len, 1);
    if (!svp || !*svp || *svp == &VN_sv_undef) return 0;
    GV *gv = (GV *)*svp;
    if (SvTYPE(gv) != SVt_PVGV) Vorn_gv_init(gv, stash, key, len, multi);
    return gv;
}

// ---------------------------------------------------------------------
// Name lookup (Vorn_gv_fetchpv)

// Step 2 for one component: enters the package comp..sep of the stash
// through its entry "comp::". The stash is named after the text of the
// whole name up to the separator. Null when there is no such entry.
static HV *enter_package(HV *stash, const char *full, const char *comp, const char *sep, I32 add,
                         GV **pkg_gv) {
    STRLEN len = (STRLEN)(sep - comp);
    char small[256];
    char *key = len + 3 <= sizeof small ? small : (char *)malloc((size_t)len + 3);
    memcpy(key, comp, len);
    key[len] = ':';
    key[len + 1] = ':';
    key[len + 2] = '\0';
    SV **svp = Vorn_hv_fetch(stash, key, len + 2, add);
    GV *gv = svp ? (GV *)*svp : 0;
    if (gv && (SV *)gv != &VN_sv_undef) {
        if (SvTYPE(gv) != SVt_PVGV) Vorn_gv_init(gv, stash, key, len + 2, add & GV_ADDMULTI);
        else GvMULTI_on(gv);
    }
    if (key != small) free(key);
    if (!gv || (SV *)gv == &VN_sv_undef) return 0;

    *pkg_gv = gv;
    if (!GvHV(gv)) GvHV(gv) = Vorn_newHV();
    HV *pkg = GvHV(gv);
    if (!HvNAME(pkg)) HvNAME(pkg) = copy_bytes(full, (STRLEN)(sep - full));
    return pkg;
}

// The entry "main::" of the main stash: the answer for a name made only of
// separators.
static GV *main_entry(void) {
    SV **svp = Vorn_hv_fetch(VN_defstash, "main::", 6, 1);
    return svp ? (GV *)*svp : 0;
}

static bool starts_identifier(const char *name) {
    if (is_ascii_alpha(*name) || *name == '_') return true;
    // Under the UTF-8 hint a multi-byte character may begin an identifier;
    // the lead byte is taken as a letter until the character tables exist.
    return (VN_curcop->op_private & 0x08) && (U8)*name >= 0xC0;
}

// Names that every package shares with main.
static bool forced_into_main(const char *name) {
    static const char *const global_names[] = {
        "SIG", "STDIN", "STDOUT", "STDERR", "INC", "ENV", "ARGV", "ARGVOUT", "_",
    };
    for (const char *g : global_names)
        if (strcmp(name, g) == 0) return true;
    return false;
}

static char sigil_of(I32 sv_type) {
    return sv_type == SVt_PVAV ? '@' : sv_type == SVt_PVHV ? '%' : '$';
}

// The imported flag that satisfies the strict check for a kind (0: the
// kind needs only to exist).
static U8 imported_flag_of(I32 sv_type) {
    if (sv_type == SVt_PVAV) return GVf_IMPORTED_AV;
    if (sv_type == SVt_PVHV) return GVf_IMPORTED_HV;
    return vorn_gv_is_scalar_kind(sv_type) ? GVf_IMPORTED_SV : 0;
}

// Strict variables cover data kinds only, and spare $a and $b (the sort
// variables).
static bool strict_applies(const char *name, STRLEN len, I32 sv_type) {
    if (!(VN_hints & 0x400)) return false;
    if (sv_type == SVt_PVCV || sv_type == SVt_PVGV || sv_type == SVt_PVFM || sv_type == SVt_PVIO)
        return false;
    return !(len == 1 && sv_type == SVt_PV && (*name == 'a' || *name == 'b'));
}

// Under strict variables the name must already be there, imported for the
// wanted kind.
static bool passes_strict(HV *stash, const char *name, STRLEN len, I32 sv_type) {
    SV **svp = Vorn_hv_fetch(stash, name, len, 0);
    if (!svp || *svp == &VN_sv_undef || SvTYPE(*svp) != SVt_PVGV) return false;
    GV *gv = (GV *)*svp;
    U8 need = imported_flag_of(sv_type);
    if (!need || (GvFLAGS(gv) & need)) return true;
    Vorn_warn("Variable \"%c%s\" is not imported", sigil_of(sv_type), name);
    if (GvGP(gv) && GvCVu(gv)) Vorn_warn("(Did you mean &%s instead?)\n", name);
    return false;
}

// Step 4: the stash of an unqualified name. Null with *strict_failed set
// when strict variables reject the name.
static HV *default_stash(const char *name, STRLEN len, I32 add, I32 sv_type, bool *strict_failed) {
    if (!starts_identifier(name) || forced_into_main(name)) return VN_defstash;
    if (VN_curcop != &VN_compiling) return VN_curcop->cop_stash ? VN_curcop->cop_stash : VN_defstash;
    HV *stash = VN_curstash;
    if (stash && add && strict_applies(name, len, sv_type) && !passes_strict(stash, name, len, sv_type)) {
        *strict_failed = true;
        return 0;
    }
    return stash;
}

// Step 5: a name strict variables rejected counts as a compile error; the
// glob made for it is marked imported so that the error is reported once.
static HV *report_global_symbol(const char *name, I32 sv_type, U32 *add_gvflags) {
    if (vorn_gv_is_scalar_kind(sv_type) || sv_type == SVt_PVAV || sv_type == SVt_PVHV)
        Vorn_warn("Global symbol \"%c%s\" requires explicit package name", sigil_of(sv_type), name);
    else
        Vorn_warn("Global symbol \"%s\" requires explicit package name", name);
    VN_error_count++;
    *add_gvflags = imported_flag_of(sv_type);
    return VN_curstash ? VN_curstash : VN_defstash;
}

GV *Vorn_gv_fetchpv(const char *nambeg, I32 add, I32 sv_type) {
    // Step 1: a glob's printed form ("*main::x") names the glob itself.
    const char *full = nambeg;
    if (full[0] == '*' && is_ascii_alpha(full[1])) full++;

    // Step 2: the package components.
    const char *name = full;
    HV *stash = 0;
    GV *pkg_gv = 0;
    for (const char *p = full; *p; p++) {
        bool colons = p[0] == ':' && p[1] == ':';
        if (!colons && !(p[0] == '\'' && p[1])) continue;
        if (!stash) stash = VN_defstash;
        if (!stash || !SvREFCNT(stash)) return 0;  // symbol table being destroyed
        if (p > name) {
            stash = enter_package(stash, full, name, p, add, &pkg_gv);
            if (!stash) return 0;
        }
        if (colons) p++;
        name = p + 1;
        if (!*name) return pkg_gv ? pkg_gv : main_entry();
    }

    // Step 3.
    STRLEN len = (STRLEN)strlen(name);
    if (!len) len = 1;

    // Steps 4 and 5.
    U32 add_gvflags = 0;
    if (!stash) {
        bool strict_failed = false;
        stash = default_stash(name, len, add, sv_type, &strict_failed);
        if (strict_failed) stash = report_global_symbol(name, sv_type, &add_gvflags);
        if (!stash) return 0;
    }

    // Steps 6 and 7.
    if (!SvREFCNT(stash)) return 0;
    SV **svp = Vorn_hv_fetch(stash, name, len, add);
    if (!svp || *svp == &VN_sv_undef) return 0;
    GV *gv = (GV *)*svp;
    if (SvTYPE(gv) == SVt_PVGV) {
        if (add) {
            GvMULTI_on(gv);
            vorn_gv_add_slot(gv, sv_type);
        }
        return gv;
    }
    if (add & GV_NOINIT) return gv;

    // Step 8: a new glob.
    if (add & GV_ADDWARN) Vorn_warn("Had to create %s unexpectedly", nambeg);
    Vorn_gv_init(gv, stash, name, len, add & GV_ADDMULTI);
    vorn_gv_add_slot(gv, sv_type);
    GvFLAGS(gv) |= (U8)add_gvflags;
    vorn_gv_magicalize(gv, stash, name, len, add, sv_type);
    return gv;
}

// ---------------------------------------------------------------------
// Stashes

HV *Vorn_gv_stashpvn(const char *name, U32 namelen, I32 create) {
    char small[256];
    char *key = namelen + 3 <= sizeof small ? small : (char *)malloc((size_t)namelen + 3);
    memcpy(key, name, namelen);
    key[namelen] = ':';
    key[namelen + 1] = ':';
    key[namelen + 2] = '\0';
    GV *gv = Vorn_gv_fetchpv(key, create, SVt_PVHV);
    if (key != small) free(key);
    if (!gv) return 0;
    if (!GvHV(gv)) GvHV(gv) = Vorn_newHV();
    HV *stash = GvHV(gv);
    if (!HvNAME(stash)) HvNAME(stash) = copy_bytes(name, namelen);
    return stash;
}

HV *Vorn_gv_stashpv(const char *name, I32 create) {
    return Vorn_gv_stashpvn(name, (U32)strlen(name), create);
}

HV *Vorn_gv_stashsv(SV *sv, I32 create) {
    STRLEN len;
    const char *name = SvPV(sv, len);
    return Vorn_gv_stashpvn(name, len, create);
}

// ---------------------------------------------------------------------
// File globs

GV *Vorn_gv_fetchfile(const char *name) {
    STRLEN namelen = (STRLEN)strlen(name);
    STRLEN keylen = namelen + 2;
    char small[256];
    char *key = keylen < sizeof small ? small : (char *)malloc((size_t)keylen + 1);
    key[0] = '_';
    key[1] = '<';
    memcpy(key + 2, name, (size_t)namelen + 1);
    // Looked up directly: a file name is no package path.
    GV *gv = vorn_gv_entry(VN_defstash, key, keylen, 0);
    if (key != small) free(key);
    Vorn_sv_setpv(GvSV(gv), name);
    // A library file: its names are used once by design.
    if (*name == '/' && (strstr(name, "/lib/") || strstr(name, ".vm"))) GvMULTI_on(gv);
    if (VN_vorndb & 0x02) Vorn_hv_magic(GvHV(Vorn_gv_HVadd(Vorn_gv_AVadd(gv))), gv, 'L');
    return gv;
}

// ---------------------------------------------------------------------
// Full names

void Vorn_gv_fullname3(SV *sv, GV *gv, const char *prefix) {
    HV *stash = GvSTASH(gv);
    if (!stash) {
        Vorn_sv_setsv(sv, &VN_sv_undef);
        return;
    }
    Vorn_sv_setpv(sv, prefix ? prefix : "");
    Vorn_sv_catpv(sv, HvNAME(stash));
    Vorn_sv_catpvn(sv, "::", 2);
    Vorn_sv_catpvn(sv, GvNAME(gv), (STRLEN)GvNAMELEN(gv));
}

void Vorn_gv_efullname3(SV *sv, GV *gv, const char *prefix) {
    GV *egv = GvGP(gv) ? GvEGV(gv) : 0;
    Vorn_gv_fullname3(sv, egv ? egv : gv, prefix);
}

void Vorn_gv_fullname(SV *sv, GV *gv) { Vorn_gv_fullname3(sv, gv, sv == (SV *)gv ? "*" : ""); }

void Vorn_gv_efullname(SV *sv, GV *gv) { Vorn_gv_efullname3(sv, gv, sv == (SV *)gv ? "*" : ""); }

// ---------------------------------------------------------------------
// Generated globs

GV *Vorn_newGVgen(const char *pack) {
    SV *name = Vorn_sv_2mortal(Vorn_newSVpvf("%s::_GEN_%ld", pack, (long)VN_gensym++));
    return Vorn_gv_fetchpv(SvPVX(name), GV_ADD, SVt_PVGV);
}

// ---------------------------------------------------------------------
// The used-once report

// The current statement takes the position of the glob's first mention,
// so that the warning points there. The statement's file glob is counted.
static void point_at_first_mention(GV *gv) {
    GV *filegv = GvFILEGV(gv);
    GV *old = VN_curcop->cop_filegv;
    VN_curcop->cop_line = GvLINE(gv);
    VN_curcop->cop_filegv = (GV *)Vorn_sv_newref((SV *)filegv);
    Vorn_sv_free((SV *)old);
}

void Vorn_gv_check(HV *stash) {
    if (!stash || !HvARRAY(stash)) return;
    for (I32 i = 0; i <= HvMAX(stash); i++) {
        for (HE *he = HvARRAY(stash)[i]; he; he = HeNEXT(he)) {
            const char *key = HeKEY(he);
            I32 klen = HeKLEN(he);
            GV *gv = (GV *)HeVAL(he);
            if (!gv || SvTYPE(gv) != SVt_PVGV) continue;
            if (klen > 0 && key[klen - 1] == ':') {
                HV *pkg = GvGP(gv) ? GvHV(gv) : 0;
                if (pkg && HvNAME(pkg)) {
                    if (pkg != VN_defstash) Vorn_gv_check(pkg);
                    continue;
                }
            }
            if (klen <= 0 || !is_ascii_alpha(*key) || GvMULTI(gv) || !GvGP(gv)) continue;
            point_at_first_mention(gv);
            GV *filegv = GvFILEGV(gv);
            if (filegv && SvTYPE(filegv) == SVt_PVGV && GvMULTI(filegv)) continue;  // a library file
            if (Vorn_ckwarn(29))
                Vorn_warner(29, "Name \"%s::%s\" used only once: possible typo", HvNAME(stash), GvNAME(gv));
        }
    }
}
