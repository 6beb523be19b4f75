// cmdline.cpp - the switches: one cluster at a time (Vorn_moreswitches,
// shared by the command line, VORN5OPT and the #! line), the switches
// only the command line has (-e, -I, -V, -x, -P, -S, -T, --), the usage
// and version texts, and the source filter that feeds -e text to the
// tokenizer.
#include "frame/cmdline_internal.h"
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

char *vorn_save_pvn(const char *s, size_t len) {
    char *p = (char *)malloc(len + 1);
    if (!p) Vorn_croak("%s", VN_no_mem);
    memcpy(p, s, len);
    p[len] = '\0';
    return p;
}

static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
static bool is_word(int c) { return isalnum((unsigned char)c) || c == '_'; }

// ---------------------------------------------------------------------
// The texts of -h and -v

static const char *const usage_lines[] = {
    "-0[octal]       specify record separator (\\0, if no argument)",
    "-a              autosplit mode with -n or -p (splits $_ into @F)",
    "-c              check syntax only (runs BEGIN and END blocks)",
    "-d[:debugger]   run scripts under debugger",
    "-D[number/list] set debugging flags (argument is a bit mask or flags)",
    "-e 'command'    one line of script. Several -e's allowed. Omit [programfile].",
    "-F/pattern/     split() pattern for autosplit (-a). The //'s are optional.",
    "-i[extension]   edit <> files in place (make backup if extension supplied)",
    "-Idirectory     specify @INC/#include directory (may be used more than once)",
    "-l[octal]       enable line ending processing, specifies line terminator",
    "-[mM][-]module.. executes `use/no module...' before executing your script.",
    "-n              assume 'while (<>) { ... }' loop around your script",
    "-p              assume loop like -n but print line also like sed",
    "-P              run script through C preprocessor before compilation",
    "-s              enable some switch parsing for switches after script name",
    "-S              look for the script using PATH environment variable",
    "-T              turn on tainting checks",
    "-u              dump core after parsing script",
    "-U              allow unsafe operations",
    "-v              print version number, patchlevel plus VERY IMPORTANT vorn info",
    "-V[:variable]   print vorn configuration information",
    "-w              TURN WARNINGS ON FOR COMPILATION OF YOUR SCRIPT. Recommended.",
    "-x[directory]   strip off text before #!vorn line and perhaps cd to directory",
};

static VORN_NORETURN void usage(void) {
    const char *name = VN_origargv && VN_origargv[0] ? VN_origargv[0] : "vorn";
    printf("\nUsage: %s [switches] [--] [programfile] [arguments]", name);
    for (const char *line : usage_lines) printf("\n  %s", line);
    exit(0);
}

static VORN_NORETURN void version(void) {
    printf("\nThis is vorn, version 5.%03d_%02d built for %s", 5, 53, VORN_OSNAME);
    printf("\n\nCopyright the authors of the Vorn language, and the maintainers of this\n"
           "port of its interpreter to %s.\n",
           VORN_OSNAME);
    printf("\nVorn may be copied only under the terms of the licence that comes with\n"
           "its sources; the README file of the sources names it.\n");
    printf("\nThe documentation of Vorn, including the manual pages of the language and\n"
           "of its library, comes with the sources; `vorn -h' lists the switches.\n\n");
    exit(0);
}

// ---------------------------------------------------------------------
// Set-id rules

void vorn_forbid_setid(const char *what) {
    if (VN_euid != VN_uid) Vorn_croak("No %s allowed while running setuid", what);
    if (VN_egid != VN_gid) Vorn_croak("No %s allowed while running setgid", what);
}

// ---------------------------------------------------------------------
// The switches of one cluster

// -0[octal]: the input record separator. The digits are read from the
// switch letter on, so -0 alone is a NUL, -00 paragraph mode and a value
// above 255 (-0777) reading whole files.
static char *switch_record_separator(char *s) {
    I32 numlen = 0;
    UV value = Vorn_scan_oct(s, 4, &numlen);
    Vorn_sv_free(VN_nrs);
    if (value > 255) {
        VN_nrs = &VN_sv_undef;
    } else if (value == 0 && numlen >= 2) {
        VN_nrs = Vorn_newSVpvn("", 0);
    } else {
        char ch = (char)value;
        VN_nrs = Vorn_newSVpvn(&ch, 1);
    }
    return s + numlen;
}

// -d[:name]: the debugger, or the module Devel::name in its place.
static char *switch_debugger(char *s) {
    vorn_forbid_setid("-d");
    s++;
    if (*s == ':' || *s == '=') {
        s++;
        setenv("VORN5DB", Vorn_form("use Devel::%s;", s), 1);
        s += strlen(s);
    }
    if (!VN_vorndb) {
        VN_vorndb = VORNDB_ALL;
        vorn_init_debugger();
    }
    return s;
}

// -i[extension]: in-place editing; the extension ends at white space, and
// a - after it continues the cluster (on a #! line).
static char *switch_inplace(char *s) {
    s++;
    char *end = s;
    while (*end && !is_space((unsigned char)*end)) end++;
    free(VN_inplace);
    VN_inplace = vorn_save_pvn(s, (size_t)(end - s));
    if (*end) {
        end++;
        if (*end == '-') end++;
    }
    return end;
}

// -Idir inside a cluster: the directory must follow at once.
static char *switch_include(char *s) {
    vorn_forbid_setid("-I");
    s++;
    while (*s && is_space((unsigned char)*s)) s++;
    if (!*s) Vorn_croak("No space allowed after -I");
    char *end = s;
    while (*end && !is_space((unsigned char)*end)) end++;
    char *dir = vorn_save_pvn(s, (size_t)(end - s));
    SAVEFREEPV(dir);
    vorn_incpush(dir, true);
    return end;
}

// -l[octal]: chomp input lines and end printed ones with the separator.
static char *switch_line_ending(char *s) {
    VN_minus_l = true;
    s++;
    free(VN_ors);
    if (isdigit((unsigned char)*s)) {
        I32 numlen = 0;
        UV value = Vorn_scan_oct(s, 3 + (*s == '0'), &numlen);
        VN_ors = vorn_save_pvn("", 1);
        VN_ors[0] = (char)value;
        VN_orslen = 1;
        return s + numlen;
    }
    // Paragraph mode reads up to blank lines, so each line printed ends in
    // one; otherwise a line ends with the current input separator.
    if (SvPOK(VN_nrs) && SvCUR(VN_nrs) == 0) {
        VN_ors = vorn_save_pvn("\n\n", 2);
        VN_orslen = 2;
    } else {
        STRLEN len;
        const char *p = SvPV(VN_nrs, len);
        VN_ors = vorn_save_pvn(p, len);
        VN_orslen = len;
    }
    return s;
}

// -Mmodule / -mmodule: a use (or no, after -) line compiled before the
// program. -Mname=a,b imports the list a,b; -mname imports nothing.
static char *switch_module(char *s) {
    char letter = *s;
    if (letter == 'M') vorn_forbid_setid("-M");
    vorn_forbid_setid("-m");
    s++;
    if (!*s) Vorn_croak("No space allowed after -%c", letter);
    const char *use = "use ";
    if (*s == '-') {
        use = "no ";
        s++;
    }
    SV *line = Vorn_newSVpv(use, 0);
    char *start = s;
    while (is_word((unsigned char)*s) || *s == ':') s++;
    if (*s == '=') {
        Vorn_sv_catpvn(line, start, (STRLEN)(s - start));
        Vorn_sv_catpv(line, " split(/,/,q{");
        Vorn_sv_catpv(line, s + 1);
        Vorn_sv_catpv(line, "})");
    } else {
        if (letter == 'm' && *s) {
            Vorn_sv_free(line);
            Vorn_croak("Can't use '%c' after -mname", *s);
        }
        Vorn_sv_catpv(line, start);
        if (letter == 'm') Vorn_sv_catpv(line, " ()");
    }
    if (!VN_preambleav) VN_preambleav = Vorn_newAV();
    Vorn_av_push(VN_preambleav, line);
    return s + strlen(s);
}

char *Vorn_moreswitches(char *s) {
    switch (*s) {
    case '0':
        return switch_record_separator(s);
    case 'a':
        VN_minus_a = true;
        return s + 1;
    case 'c':
        VN_minus_c = true;
        return s + 1;
    case 'd':
        return switch_debugger(s);
    case 'D':
        Vorn_warn("Recompile vorn with -DDEBUGGING to use -D switch\n");
        for (s++; is_word((unsigned char)*s); s++) {
        }
        return s;
    case 'F':
        // The pattern is the rest of the argument.
        VN_minus_F = vorn_save_pvn(s + 1, strlen(s + 1));
        VN_splitstr = VN_minus_F;
        return s + strlen(s);
    case 'h':
        usage();
    case 'i':
        return switch_inplace(s);
    case 'I':
        return switch_include(s);
    case 'l':
        return switch_line_ending(s);
    case 'M':
    case 'm':
        return switch_module(s);
    case 'n':
        VN_minus_n = true;
        return s + 1;
    case 'p':
        VN_minus_p = true;
        return s + 1;
    case 's':
        vorn_forbid_setid("-s");
        VN_doswitches = true;
        return s + 1;
    case 'T':
        if (!VN_tainting) Vorn_croak("Too late for \"-T\" option");
        return s + 1;
    case 'u':
        VN_do_undump = true;
        return s + 1;
    case 'U':
        VN_unsafe = true;
        return s + 1;
    case 'v':
        version();
    case 'w':
        if (!(VN_dowarn & DOWARN_ALL_MASK)) VN_dowarn |= DOWARN_ON;
        return s + 1;
    case 'W':
        VN_dowarn = DOWARN_ALL_ON | DOWARN_ON;
        VN_compiling.cop_warnings = &VN_sv_yes;
        return s + 1;
    case 'X':
        VN_dowarn = DOWARN_ALL_OFF;
        VN_compiling.cop_warnings = 0;
        return s + 1;
    case '*':
    case ' ':
        // More switches follow on a #! line.
        if (s[1] == '-') return s + 2;
        return 0;
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case '-':
    case 'S':
        return 0;
    case 'P':
        // Only a #! line repeating what the command line said.
        if (VN_preprocess) return s + 1;
        [[fallthrough]];
    default:
        Vorn_croak("Can't emulate -%.1s on #! line", s);
    }
}

// ---------------------------------------------------------------------
// -e: the program text, fed to the tokenizer one line at a time

static I32 read_e_script(int, SV *buf_sv, int) {
    char *p = SvPVX(VN_e_script);
    char *nl = strchr(p, '\n');
    char *end = nl ? nl + 1 : SvEND(VN_e_script);
    if (end <= p) return 0;
    Vorn_sv_catpvn(buf_sv, p, (STRLEN)(end - p));
    Vorn_sv_chop(VN_e_script, end);
    return 1;
}

static void switch_e(vorn_cmdline *cl, char *s) {
    if (VN_euid != VN_uid || VN_egid != VN_gid) Vorn_croak("No -e allowed in setuid scripts");
    if (!VN_e_script) {
        VN_e_script = Vorn_newSVpvn("", 0);
        Vorn_filter_add(read_e_script, 0);
    }
    if (*s) {
        Vorn_sv_catpv(VN_e_script, s);
    } else if (cl->argc > 1 && cl->argv[1]) {
        Vorn_sv_catpv(VN_e_script, cl->argv[1]);
        cl->argc--;
        cl->argv++;
    } else {
        Vorn_croak("No code specified for -e");
    }
    Vorn_sv_catpvn(VN_e_script, "\n", 1);
}

// ---------------------------------------------------------------------
// -I on the command line: the directory may also be the next argument

void vorn_shell_quote(SV *sv, const char *text, STRLEN len) {
    Vorn_sv_catpvn(sv, "'", 1);
    for (STRLEN i = 0; i < len; i++) {
        if (text[i] == '\'')
            Vorn_sv_catpvn(sv, "'\\''", 4);
        else
            Vorn_sv_catpvn(sv, text + i, 1);
    }
    Vorn_sv_catpvn(sv, "'", 1);
}

void vorn_cpp_include(SV *includes, const char *dir, STRLEN len) {
    Vorn_sv_catpv(includes, "-I");
    vorn_shell_quote(includes, dir, len);
    Vorn_sv_catpvn(includes, " ", 1);
}

static void switch_I(vorn_cmdline *cl, char *s) {
    vorn_forbid_setid("-I");
    if (!*s && cl->argc > 1 && cl->argv[1]) {
        s = cl->argv[1];
        cl->argc--;
        cl->argv++;
    }
    while (is_space((unsigned char)*s)) s++;
    if (!*s) Vorn_croak("No space allowed after -I");
    char *end = s;
    while (*end && !is_space((unsigned char)*end)) end++;
    char *dir = vorn_save_pvn(s, (size_t)(end - s));
    SAVEFREEPV(dir);
    vorn_incpush(dir, true);
    vorn_cpp_include(cl->cpp_includes, dir, (STRLEN)(end - s));
}

// -V: the configuration, printed by the Config module before the
// program would run; no program is read.
static char *switch_V(vorn_cmdline *cl, char *s) {
    if (!VN_preambleav) VN_preambleav = Vorn_newAV();
    Vorn_av_push(VN_preambleav, Vorn_newSVpv("use Config qw(myconfig config_vars)", 0));
    SV *line;
    if (*++s != ':') {
        line = Vorn_newSVpv("print myconfig();", 0);
        Vorn_sv_catpvf(line,
                       "print \"\\nCharacteristics of this binary (from libvorn): \\n\","
                       "\"  Built under %s\\n\",\"  Compiled at %s %s\\n\";",
                       VORN_OSNAME, __DATE__, __TIME__);
        Vorn_sv_catpv(line,
                      "$\"=\"\\n    \";"
                      "@env = map { \"$_=\\\"$ENV{$_}\\\"\" } sort grep {/^VORN/} keys %ENV;"
                      "print \"  \\%ENV:\\n    @env\\n\" if @env;"
                      "print \"  \\@INC:\\n    @INC\\n\";");
    } else {
        s++;
        line = Vorn_newSVpv("config_vars(qw(", 0);
        Vorn_sv_catpv(line, s);
        Vorn_sv_catpv(line, "))");
        s += strlen(s);
    }
    Vorn_av_push(VN_preambleav, line);
    cl->scriptname = "/dev/null";
    return s;
}

// Any other text after --, or a letter no switch has.
static VORN_NORETURN void unrecognized(const char *s) {
    Vorn_croak("Unrecognized switch: -%s  (-h will show valid options)", s);
}

// The letters of one argument, left to right. Returns false when the
// switches end with this argument (--), which is then skipped.
static bool one_argument(vorn_cmdline *cl) {
    static char letter_v[] = "v";
    static char letter_h[] = "h";
    char *s = cl->argv[0] + 1;
    for (;;) {
        switch (*s) {
        case '0': case 'a': case 'c': case 'd': case 'D': case 'F': case 'h': case 'i':
        case 'l': case 'm': case 'M': case 'n': case 'p': case 's': case 'u': case 'U':
        case 'v': case 'w': case 'W': case 'X': case ' ':
            s = Vorn_moreswitches(s);
            if (!s) return true;
            continue;
        case 'T':
            VN_tainting = true;
            s++;
            continue;
        case 'P':
            vorn_forbid_setid("-P");
            VN_preprocess = true;
            s++;
            continue;
        case 'S':
            vorn_forbid_setid("-S");
            cl->dosearch = true;
            s++;
            continue;
        case 'e':
            switch_e(cl, s + 1);
            return true;
        case 'I':
            switch_I(cl, s + 1);
            return true;
        case 'V':
            s = switch_V(cl, s);
            continue;
        case 'x':
            VN_doextract = true;
            s++;
            if (*s) {
                free(VN_cddir);
                VN_cddir = vorn_save_pvn(s, strlen(s));
            }
            return true;
        case '\0':
            return true;
        case '-':
            if (!s[1] || is_space((unsigned char)s[1])) return false;
            if (strcmp(s + 1, "version") == 0) {
                s = letter_v;
                continue;
            }
            if (strcmp(s + 1, "help") == 0) {
                s = letter_h;
                continue;
            }
            unrecognized(s);
        default:
            unrecognized(s);
        }
    }
}

void vorn_cmdline_switches(vorn_cmdline *cl, int argc, char **argv) {
    cl->argc = argc - 1;
    cl->argv = argv + 1;
    for (; cl->argc > 0; cl->argc--, cl->argv++) {
        if (cl->argv[0][0] != '-' || !cl->argv[0][1]) return;
        if (!one_argument(cl)) {
            cl->argc--;
            cl->argv++;
            return;
        }
    }
}

// VORN5OPT: clusters of the switches that make sense for every program
// run, each with or without its -.
void vorn_cmdline_environment_switches(void) {
    const char *value = getenv("VORN5OPT");
    if (VN_tainting || !value) return;
    char *s = vorn_save_pvn(value, strlen(value));
    SAVEFREEPV(s);
    while (s && *s) {
        while (is_space((unsigned char)*s)) s++;
        if (*s == '-') {
            s++;
            if (is_space((unsigned char)*s)) continue;
        }
        if (!*s) break;
        if (!strchr("DIMUdmw", *s)) Vorn_croak("Illegal switch in VORN5OPT: -%c", *s);
        s = Vorn_moreswitches(s);
    }
}
