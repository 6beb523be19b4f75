// script.cpp - the program file: finding it (Vorn_find_script, -S),
// opening it (a file, a descriptor, standard input or the -P pipeline),
// refusing set-id scripts, and skipping the text before its #! line (-x).
#include "frame/cmdline_internal.h"
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------
// Finding the program

static bool exists_not_dir(const char *path, struct stat *st) { return stat(path, st) >= 0 && !S_ISDIR(st->st_mode); }

static bool has_extension(const char *name, const char *const *ext) {
    const char *dot = strrchr(name, '.');
    if (!dot || strchr(dot, '/')) return false;
    for (; *ext; ext++)
        if (strcmp(*ext, dot) == 0) return true;
    return false;
}

// Names this long are tried as they are only.
#define FIND_SCRIPT_MAX_EXTENDED 506

// The name, else the name with each extension in turn; the first that
// exists and is not a directory, or null.
static SV *try_with_extensions(const char *name, const char *const *ext, bool extend) {
    struct stat st;
    SV *path = Vorn_sv_2mortal(Vorn_newSVpv(name, 0));
    if (exists_not_dir(SvPVX(path), &st)) return path;
    if (!extend || SvCUR(path) > FIND_SCRIPT_MAX_EXTENDED) return 0;
    STRLEN base = SvCUR(path);
    for (; *ext; ext++) {
        SvCUR(path) = base;
        Vorn_sv_catpv(path, *ext);
        if (exists_not_dir(SvPVX(path), &st)) return path;
    }
    return 0;
}

static bool is_executable_file(const char *path) {
    struct stat st;
    return stat(path, &st) >= 0 && S_ISREG(st.st_mode) && faccessat(AT_FDCWD, path, R_OK | X_OK, AT_EACCESS) == 0;
}

char *Vorn_find_script(const char *scriptname, bool dosearch, const char **search_ext, I32 flags) {
    static const char *const default_ext[] = {".vn", 0};
    const char *const *ext = search_ext ? search_ext : default_ext;
    if (strcmp(scriptname, "-") == 0 || strncmp(scriptname, "./", 2) == 0) dosearch = false;
    if (!dosearch) return vorn_save_pv(scriptname);

    bool extend = !has_extension(scriptname, ext);
    SV *found = try_with_extensions(scriptname, ext, extend);
    if (found) return vorn_save_pv(SvPVX(found));

    const char *path = getenv("PATH");
    if (strchr(scriptname, '/') || !path) return vorn_save_pv(scriptname);
    SV *failed = 0;
    for (const char *p = path;;) {
        const char *sep = strchr(p, ':');
        STRLEN len = sep ? (STRLEN)(sep - p) : (STRLEN)strlen(p);
        SV *candidate = Vorn_sv_2mortal(Vorn_newSVpvn(p, len));
        if (len && p[len - 1] != '/') Vorn_sv_catpvn(candidate, "/", 1);
        Vorn_sv_catpv(candidate, scriptname);
        found = try_with_extensions(SvPVX(candidate), ext, extend);
        if (found) {
            if (is_executable_file(SvPVX(found))) return vorn_save_pv(SvPVX(found));
            if (!failed) failed = found;
        }
        if (!sep) break;
        p = sep + 1;
    }
    if (flags & 1) {
        if (failed) Vorn_croak("Can't %s %s%s%s", "execute", SvPVX(failed), "", "");
        Vorn_croak("Can't %s %s%s%s", "find", scriptname, " on PATH", "");
    }
    return 0;
}

// ---------------------------------------------------------------------
// Opening the program

static void set_program_file(const char *name) {
    GV *gv = Vorn_gv_fetchfile(name);
    GV *old = VN_curcop->cop_filegv;
    VN_curcop->cop_filegv = (GV *)SvREFCNT_inc(gv);
    if (old) SvREFCNT_dec(old);
}

static void close_on_exec(FILE *fp) {
    if (fp) fcntl(fileno(fp), F_SETFD, FD_CLOEXEC);
}

// The pipeline of -P: comment lines that are not preprocessor lines are
// blanked by the stream editor, then the C preprocessor runs. Every name
// pasted into the command is quoted, so that no name can change it.
static FILE *open_preprocessed(const char *scriptname, SV *includes) {
    SV *file = Vorn_sv_2mortal(Vorn_newSVpvn("", 0));
    vorn_shell_quote(file, scriptname, (STRLEN)strlen(scriptname));
    vorn_cpp_include(includes, VORN_PRIVLIB, (STRLEN)strlen(VORN_PRIVLIB));
    SV *cmd = Vorn_sv_2mortal(Vorn_newSVpvf(
        "%s %s -e '/^[^#]/b'  -e '/^#[ \t]*include[ \t]/b'  -e '/^#[ \t]*define[ \t]/b'  "
        "-e '/^#[ \t]*if[ \t]/b'  -e '/^#[ \t]*ifdef[ \t]/b'  -e '/^#[ \t]*ifndef[ \t]/b'  "
        "-e '/^#[ \t]*else/b'  -e '/^#[ \t]*elif[ \t]/b'  -e '/^#[ \t]*undef[ \t]/b'  "
        "-e '/^#[ \t]*endif/b'  -e 's/^[ \t]*#.*//'  %s | %s -C %s %s",
        VORN_SED, VN_doextract ? "-e '1,/^#/d\n'" : "", SvPVX(file), VORN_CPP, SvPV_nolen(includes), "-"));
    VN_doextract = false;
    fflush(stdout);
    fflush(stderr);
    return popen(SvPVX(cmd), "r");
}

void vorn_open_script(const char *scriptname, bool dosearch, SV *includes) {
    int fdscript = -1;
    free(VN_origfilename);
    if (VN_e_script) {
        VN_origfilename = vorn_save_pv("-e");
    } else {
        VN_origfilename = Vorn_find_script(scriptname, dosearch, 0, 1);
        scriptname = VN_origfilename;
        // /dev/fd/N: the program is on a descriptor already open.
        if (strncmp(scriptname, "/dev/fd/", 8) == 0 && scriptname[8] >= '0' && scriptname[8] <= '9') {
            const char *s = scriptname + 8;
            fdscript = atoi(s);
            while (*s >= '0' && *s <= '9') s++;
            if (*s) {
                char *name = vorn_save_pv(s);
                free(VN_origfilename);
                VN_origfilename = name;
                scriptname = name;
            }
        }
    }
    set_program_file(VN_origfilename);
    if (strcmp(VN_origfilename, "-") == 0) scriptname = "";

    if (fdscript >= 0) {
        VN_rsfp = fdopen(fdscript, "r");
        close_on_exec(VN_rsfp);
    } else if (VN_preprocess) {
        VN_rsfp = open_preprocessed(scriptname, includes);
    } else if (!*scriptname) {
        vorn_forbid_setid("program input from stdin");
        VN_rsfp = stdin;
    } else {
        VN_rsfp = fopen(scriptname, "r");
        close_on_exec(VN_rsfp);
    }
    if (!VN_rsfp)
        Vorn_croak("Can't open vorn script \"%s\": %s\n", SvPV_nolen(GvSV(VN_curcop->cop_filegv)), strerror(errno));
}

// A script that is set-id itself, run by a set-id interpreter: the
// kernel's set-id scripts are not safe, so the run is refused.
void vorn_validate_suid(void) {
    if (VN_euid == VN_uid && VN_egid == VN_gid) return;
    struct stat st;
    if (fstat(fileno(VN_rsfp), &st) < 0) return;
    bool setuid_script = VN_euid != VN_uid && (uid_t)VN_euid == st.st_uid && (st.st_mode & S_ISUID);
    bool setgid_script = VN_egid != VN_gid && (gid_t)VN_egid == st.st_gid && (st.st_mode & S_ISGID);
    if ((setuid_script || setgid_script) && !VN_do_undump)
        Vorn_croak("YOU HAVEN'T DISABLED SET-ID SCRIPTS IN THE KERNEL YET!\n"
                   "FIX YOUR KERNEL, PUT A C WRAPPER AROUND THIS SCRIPT, OR USE -u AND UNDUMP!\n");
}

// One line of the program file into VN_linestr; false at its end.
static bool read_raw_line(void) {
    Vorn_sv_setpvn(VN_linestr, "", 0);
    int c;
    bool any = false;
    while ((c = getc(VN_rsfp)) != EOF) {
        char ch = (char)c;
        Vorn_sv_catpvn(VN_linestr, &ch, 1);
        any = true;
        if (c == '\n') break;
    }
    return any;
}

// -x: the text before the #! line naming this interpreter is skipped;
// that line's switches apply.
void vorn_find_beginning(void) {
    vorn_forbid_setid("-x");
    while (VN_doextract) {
        if (!read_raw_line()) Vorn_croak("No Vorn script found in input\n");
        char *s = SvPVX(VN_linestr);
        if (s[0] != '#' || s[1] != '!' || !(s = strstr(s, "vorn"))) continue;
        // The newline goes back, so that the #! line keeps its number.
        ungetc('\n', VN_rsfp);
        VN_doextract = false;
        while (*s && !(*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '#')) s++;
        char *name_end = s;
        while (*s == ' ' || *s == '\t') s++;
        if (*s++ == '-') {
            char *begin = SvPVX(VN_linestr);
            while (name_end > begin && ((name_end[-1] >= '0' && name_end[-1] <= '9') || strchr("-._", name_end[-1])))
                name_end--;
            if (name_end - begin >= 4 && strncmp(name_end - 4, "vorn", 4) == 0)
                while ((s = Vorn_moreswitches(s)) != 0) {
                }
        }
        if (VN_cddir && chdir(VN_cddir) < 0) Vorn_croak("Can't chdir to %s", VN_cddir);
    }
}
