// inc_path.cpp - the module search path @INC: the directories of the
// environment, each with its architecture directories when asked, then
// those the build configured.
#include "frame/cmdline_internal.h"
#include <stdlib.h>
#include <sys/stat.h>

static void push_inc(const char *dir, STRLEN len) {
    Vorn_av_push(GvAV(Vorn_gv_AVadd(VN_incgv)), Vorn_newSVpvn(dir, len));
}

static bool is_directory(const char *path) {
    struct stat st;
    return stat(path, &st) >= 0 && S_ISDIR(st.st_mode);
}

// An element's architecture directories: dir/ARCH/VERSION when it has an
// auto subdirectory, then dir/ARCH likewise; each pushed without its
// "/auto".
static void push_arch_dirs(const char *dir, STRLEN len) {
    if (!VN_archpat_auto) VN_archpat_auto = vorn_save_pv(Vorn_form("/%s/%s/auto", VORN_OSNAME, SvPV_nolen(VN_patchlevel)));
    SV *subdir = Vorn_sv_2mortal(Vorn_newSVpvn(dir, len));
    Vorn_sv_catpv(subdir, VN_archpat_auto);
    static const STRLEN auto_len = sizeof "/auto" - 1;
    if (is_directory(SvPVX(subdir))) push_inc(SvPVX(subdir), SvCUR(subdir) - auto_len);
    // Without the version part.
    STRLEN version_len = (STRLEN)strlen(SvPV_nolen(VN_patchlevel)) + 1;
    Vorn_sv_insert(subdir, len + (STRLEN)strlen(VORN_OSNAME) + 1, version_len, "", 0);
    if (is_directory(SvPVX(subdir))) push_inc(SvPVX(subdir), SvCUR(subdir) - auto_len);
}

// The platform may map library directories to another place; on this
// machine every directory stays where it is.
static const char *library_prefix(const char *dir) { return dir; }

void vorn_incpush(const char *dirs, bool addsubdirs) {
    if (!dirs) return;
    const char *p = dirs;
    while (*p) {
        while (*p == ':') p++;
        if (!*p) break;
        const char *sep = strchr(p, ':');
        STRLEN len = sep ? (STRLEN)(sep - p) : (STRLEN)strlen(p);
        SV *dir = Vorn_sv_2mortal(Vorn_newSVpvn(p, len));
        const char *mapped = library_prefix(SvPVX(dir));
        if (addsubdirs) push_arch_dirs(mapped, (STRLEN)strlen(mapped));
        push_inc(mapped, (STRLEN)strlen(mapped));
        p = sep ? sep + 1 : p + len;
    }
}

void vorn_init_inc(void) {
    if (!VN_tainting) {
        const char *lib5 = getenv("VORN5LIB");
        if (lib5)
            vorn_incpush(lib5, true);
        else
            vorn_incpush(getenv("VORNLIB"), false);
    }
    vorn_incpush(VORN_ARCHLIB, false);
    vorn_incpush(VORN_PRIVLIB, false);
    vorn_incpush(VORN_SITEARCH, false);
    vorn_incpush(VORN_SITELIB, false);
#ifdef VORN_BUILD_LIBDIR
    vorn_incpush(VORN_BUILD_LIBDIR, false);
#endif
    if (!VN_tainting) vorn_incpush(".", false);
}
