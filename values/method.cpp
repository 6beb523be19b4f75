// method.cpp - method resolution: the depth-first, left-to-right search of
// the ISA arrays with UNIVERSAL last, the per-class method cache, SUPER::,
// and AUTOLOAD.
//
// The cache lives in the globs of the class where the lookup started: the
// code slot of that class's glob for the name takes a reference to the
// inherited subroutine and gp_cvgen records VN_sub_generation at that
// moment (an empty code slot with the current generation records that the
// method does not exist). Any change to a subroutine or an ISA array moves
// the generation, which invalidates every cache entry at once; an entry is
// checked with one comparison when it is next used.
#include "values/gv_internal.h"

// The ISA array of a stash, if its "ISA" entry is a glob that has one.
static AV *isa_array(HV *stash) {
    SV **svp = Vorn_hv_fetch(stash, "ISA", 3, 0);
    if (!svp || *svp == &VN_sv_undef || SvTYPE(*svp) != SVt_PVGV || !GvGP((GV *)*svp)) return 0;
    return GvAV((GV *)*svp);
}

// "P::SUPER" inherits what P inherits: its ISA array is P's, shared, made
// on demand (and made again when the one it had lost its magic).
static AV *super_isa(HV *stash) {
    const char *pkg = HvNAME(stash);
    size_t len = pkg ? strlen(pkg) : 0;
    if (len < 7 || strcmp(pkg + len - 7, "::SUPER") != 0) return 0;
    HV *base = Vorn_gv_stashpvn(pkg, (U32)(len - 7), 1);
    AV *av = isa_array(base);
    if (!av) return 0;
    SV **svp = Vorn_hv_fetch(stash, "ISA", 3, 1);
    if (!svp || !*svp) Vorn_croak("Cannot create %s::ISA", pkg);
    GV *gv = (GV *)*svp;
    if (SvTYPE(gv) != SVt_PVGV) Vorn_gv_init(gv, stash, "ISA", 3, 1);
    AV *old = GvAV(gv);
    GvAV(gv) = (AV *)Vorn_sv_newref((SV *)av);
    Vorn_sv_free((SV *)old);
    return av;
}

// Step 2: the class's own glob for the name. Returns true when it answers
// the lookup (*answer: the glob, or null for a cached absence).
static bool own_entry(HV *stash, const char *name, STRLEN len, I32 level, GV **topgv, GV **answer) {
    SV **svp = Vorn_hv_fetch(stash, name, len, level >= 0);
    *topgv = 0;
    if (!svp || !*svp || *svp == &VN_sv_undef) return false;
    GV *gv = (GV *)*svp;
    if (SvTYPE(gv) != SVt_PVGV) Vorn_gv_init(gv, stash, name, len, 1);
    *topgv = gv;
    CV *cv = GvCV(gv);
    if (cv) {
        // The class's own subroutine, or a cache entry still valid.
        if (!GvCVGEN(gv) || GvCVGEN(gv) == VN_sub_generation) {
            *answer = gv;
            return true;
        }
        GvCV(gv) = 0;
        GvCVGEN(gv) = 0;
        Vorn_sv_free((SV *)cv);
    } else if (GvCVGEN(gv) == VN_sub_generation) {
        *answer = 0;  // known not to exist
        return true;
    }
    return false;
}

// Step 4: the bases, depth first, left to right.
static GV *search_bases(HV *stash, AV *av, const char *name, STRLEN len, I32 level) {
    for (I32 i = 0; i <= AvFILLp(av); i++) {
        SV *base = AvARRAY(av)[i];
        if (!base) continue;
        HV *basestash = Vorn_gv_stashsv(base, 0);
        if (!basestash) {
            if (Vorn_ckwarn(10))
                Vorn_warner(10, "Can't locate package %s for @%s::ISA", SvPV_nolen(base), HvNAME(stash));
            continue;
        }
        GV *gv = Vorn_gv_fetchmeth(basestash, name, len, level >= 0 ? level + 1 : level - 1);
        if (gv) return gv;
    }
    return 0;
}

// Step 6: remember the inherited method in the class's own glob. A shared
// body would make the cache answer for the other names too; a bodiless
// declaration must stay visible as such for AUTOLOAD.
static void cache_hit(GV *topgv, GV *found) {
    CV *cv = GvCV(found);
    if (!topgv || GvREFCNT(topgv) != 1 || !cv || !(CvROOT(cv) || CvXSUB(cv))) return;
    CV *old = GvCV(topgv);
    GvCV(topgv) = (CV *)Vorn_sv_newref((SV *)cv);
    GvCVGEN(topgv) = VN_sub_generation;
    Vorn_sv_free((SV *)old);
}

GV *Vorn_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level) {
    // Step 1.
    if (!stash) return 0;
    if (level > 100 || level < -100)
        Vorn_croak("Recursive inheritance detected while looking for method '%s' in package '%s'", name,
                   HvNAME(stash) ? HvNAME(stash) : "");

    // Step 2.
    GV *topgv, *answer;
    if (own_entry(stash, name, len, level, &topgv, &answer)) return answer;

    // Steps 3 and 4.
    AV *av = isa_array(stash);
    if (!av || !SvMAGIC(av)) {
        AV *super = super_isa(stash);
        if (super) av = super;
    }
    GV *found = av ? search_bases(stash, av, name, len, level) : 0;

    // Step 5: every class ends in UNIVERSAL.
    bool top = level == 0 || level == -1;
    if (!found && top) {
        HV *universal = Vorn_gv_stashpvn("UNIVERSAL", 9, 0);
        if (universal) found = Vorn_gv_fetchmeth(universal, name, len, level >= 0 ? level + 1 : level - 1);
    }

    // Steps 6 and 7.
    if (found) {
        cache_hit(topgv, found);
        return found;
    }
    if (top && topgv && GvREFCNT(topgv) == 1) GvCVGEN(topgv) = VN_sub_generation;
    return 0;
}

// ---------------------------------------------------------------------
// Method calls

// Step 1 of a method call: "Pkg::name" and "Pkg'name" name the class to
// start in; "SUPER::name" starts in the bases of the package the calling
// statement was compiled in, whatever the object's class.
static HV *start_stash(HV *stash, const char *name, const char **method) {
    const char *split = 0;
    *method = name;
    for (const char *p = name; *p; p++) {
        if (*p == '\'') {
            split = p;
            *method = p + 1;
        } else if (p[0] == ':' && p[1] == ':') {
            split = p;
            *method = p + 2;
            p++;
        }
    }
    if (!split) return stash;
    STRLEN pkglen = (STRLEN)(split - name);
    if (pkglen == 5 && memcmp(name, "SUPER", 5) == 0) {
        HV *here = VN_curcop->cop_stash ? VN_curcop->cop_stash : VN_defstash;
        SV *super = Vorn_sv_2mortal(Vorn_newSVpvf("%s::SUPER", HvNAME(here) ? HvNAME(here) : "main"));
        return Vorn_gv_stashpvn(SvPVX(super), SvCUR(super), 1);
    }
    return Vorn_gv_stashpvn(name, pkglen, 1);
}

// Step 4: a declaration without a body is completed by AUTOLOAD, under the
// declared name in the declaring package.
static GV *autoload_stub(GV *gv) {
    CV *cv = GvCV(gv);
    if (CvROOT(cv) || CvXSUB(cv)) return gv;
    GV *stubgv = gv;
    if (!(CvFLAGS(cv) & CVf_ANON) && CvGV(cv) && GvGP(CvGV(cv)) && GvCV(CvGV(cv)) == cv) stubgv = CvGV(cv);
    GV *autogv = Vorn_gv_autoload4(GvSTASH(stubgv), GvNAME(stubgv), (STRLEN)GvNAMELEN(stubgv), 1);
    return autogv ? autogv : gv;
}

GV *Vorn_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload) {
    const char *method;
    stash = start_stash(stash, name, &method);
    STRLEN len = (STRLEN)strlen(method);
    GV *gv = Vorn_gv_fetchmeth(stash, method, len, 0);
    if (!gv) {
        // A class without import has nothing to import: the caller is told
        // so by a dummy that is no glob.
        if (strcmp(method, "import") == 0) return (GV *)&VN_sv_yes;
        return autoload ? Vorn_gv_autoload4(stash, method, len, 1) : 0;
    }
    return autoload ? autoload_stub(gv) : gv;
}

GV *Vorn_gv_fetchmethod(HV *stash, const char *name) { return Vorn_gv_fetchmethod_autoload(stash, name, 1); }

// ---------------------------------------------------------------------
// AUTOLOAD

GV *Vorn_gv_autoload4(HV *stash, const char *name, STRLEN len, I32 method) {
    static const char autoload[] = "AUTOLOAD";
    const STRLEN autolen = sizeof autoload - 1;
    if (len == autolen && memcmp(name, autoload, autolen) == 0) return 0;
    GV *gv = Vorn_gv_fetchmeth(stash, autoload, autolen, 0);
    if (!gv) return 0;
    CV *cv = GvCV(gv);

    // Inheriting AUTOLOAD for plain subroutine calls still works, but only
    // a method call should look in the bases.
    if (!method && (GvCVGEN(gv) || GvSTASH(gv) != stash) && Vorn_ckwarn(9))
        Vorn_warner(9, "Use of inherited AUTOLOAD for non-method %s::%.*s() is deprecated", HvNAME(stash),
                    (int)len, name);

    // $AUTOLOAD of the package the subroutine was defined in receives the
    // name asked for.
    GV *defgv = CvGV(cv) && GvXPVGV(CvGV(cv)) ? CvGV(cv) : gv;
    HV *varstash = GvSTASH(defgv) ? GvSTASH(defgv) : stash;
    GV *vargv = vorn_gv_entry(varstash, autoload, autolen, 0);
    if (!vargv) return gv;
    SV *varsv = GvSV(vargv);
    Vorn_sv_setpv(varsv, HvNAME(stash));
    Vorn_sv_catpvn(varsv, "::", 2);
    Vorn_sv_catpvn(varsv, name, len);
    if (VN_tainting) Vorn_sv_untaint(varsv);
    return gv;
}
