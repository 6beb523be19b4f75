// main_run.cpp - the main run of the interpreter: vorn_parse (switches,
// the main package, the program text, the symbols every program has,
// compiling) and vorn_run (INIT blocks, the program, the exit status);
// with them the debugger's variables of -d.
#include "frame/cmdline_internal.h"
#include "frame/frame_internal.h"
#include "compiler/pad_internal.h"
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

// The universal methods and the allocator's statistics come from other
// parts of the library; until a build has them, they are skipped.
extern "C" VORN_API void Vorn_boot_core_UNIVERSAL(void) __attribute__((weak));
extern "C" VORN_API void Vorn_dump_mstats(const char *title) __attribute__((weak));

// Warning category of names used only once.
#define WARN_ONCE 29

// ---------------------------------------------------------------------
// The debugger's variables

void vorn_init_debugger(void) {
    VN_curstash = VN_debstash;
    VN_dbargs = GvAV(Vorn_gv_AVadd(Vorn_gv_fetchpv("args", GV_ADDMULTI, SVt_PVAV)));
    AvFLAGS(VN_dbargs) &= (U8)~AVf_REAL;
    VN_DBgv = Vorn_gv_fetchpv("DB", GV_ADDMULTI, SVt_PVGV);
    VN_DBline = Vorn_gv_fetchpv("dbline", GV_ADDMULTI, SVt_PVAV);
    VN_DBsub = Vorn_gv_HVadd(Vorn_gv_fetchpv("sub", GV_ADDMULTI, SVt_PVHV));
    VN_DBsingle = GvSV(Vorn_gv_fetchpv("single", GV_ADDMULTI, SVt_PV));
    Vorn_sv_setiv(VN_DBsingle, 0);
    VN_DBtrace = GvSV(Vorn_gv_fetchpv("trace", GV_ADDMULTI, SVt_PV));
    Vorn_sv_setiv(VN_DBtrace, 0);
    VN_DBsignal = GvSV(Vorn_gv_fetchpv("signal", GV_ADDMULTI, SVt_PV));
    Vorn_sv_setiv(VN_DBsignal, 0);
    VN_curstash = VN_defstash;
}

// ---------------------------------------------------------------------
// The symbols every program has

static void init_ids(void) {
    VN_uid = (I32)getuid();
    VN_euid = (I32)geteuid();
    VN_gid = (I32)getgid();
    VN_egid = (I32)getegid();
    VN_tainting |= VN_uid && (VN_euid != VN_uid || VN_egid != VN_gid);
}

// A handle glob NAME on the stream, and its lower-case alias sharing the
// I/O record.
static GV *standard_handle(const char *name, const char *alias, FILE *fp, bool output) {
    GV *gv = Vorn_gv_fetchpv(name, GV_ADD, SVt_PVIO);
    GvMULTI_on(gv);
    IO *io = GvIOp(gv);
    IoIFP(io) = fp;
    if (output) IoOFP(io) = fp;
    GV *other = Vorn_gv_fetchpv(alias, GV_ADD, SVt_PV);
    GvMULTI_on(other);
    IO *old = GvIOp(other);
    GvIOp(other) = (IO *)SvREFCNT_inc(io);
    if (old) SvREFCNT_dec(old);
    return gv;
}

// Step 12.
static void init_predump_symbols(void) {
    Vorn_sv_setpvn(GvSV(Vorn_gv_fetchpv("\"", GV_ADD, SVt_PV)), " ", 1);
    VN_stdingv = standard_handle("STDIN", "stdin", stdin, false);
    GV *out = standard_handle("STDOUT", "stdout", stdout, true);
    // The default output handle holds a reference to its glob.
    GV *oldout = VN_defoutgv;
    VN_defoutgv = (GV *)SvREFCNT_inc(out);
    if (oldout) SvREFCNT_dec(oldout);
    standard_handle("STDERR", "stderr", stderr, true);
    if (!VN_statname) VN_statname = Vorn_newSV(0);
    if (!VN_osname) VN_osname = vorn_save_pv(VORN_OSNAME);
}

// -s: leading -name and -name=value arguments set $main::name; -- ends
// them. They are taken off the arguments.
static void script_switches(int *argcp, char ***argvp) {
    int argc = *argcp;
    char **argv = *argvp;
    for (; argc > 0 && argv[0][0] == '-'; argc--, argv++) {
        if (!argv[0][1]) break;
        if (argv[0][1] == '-') {
            argc--;
            argv++;
            break;
        }
        const char *name = argv[0] + 1;
        const char *eq = strchr(name, '=');
        SV *namesv = Vorn_sv_2mortal(Vorn_newSVpvn(name, eq ? (STRLEN)(eq - name) : (STRLEN)strlen(name)));
        SV *sv = GvSV(Vorn_gv_fetchpv(SvPVX(namesv), GV_ADD, SVt_PV));
        if (eq)
            Vorn_sv_setpv(sv, eq + 1);
        else
            Vorn_sv_setiv(sv, 1);
    }
    *argcp = argc;
    *argvp = argv;
}

// %ENV: one entry per name=value string of the environment.
static void init_env(char **env) {
    VN_envgv = Vorn_gv_fetchpv("ENV", GV_ADD, SVt_PVHV);
    GvMULTI_on(VN_envgv);
    HV *hv = GvHV(Vorn_gv_HVadd(VN_envgv));
    Vorn_hv_magic(hv, VN_envgv, 'E');
    if (!env) env = environ;
    // Another environment than the process's own replaces it.
    if (env != environ && environ) environ[0] = 0;
    for (; env && *env; env++) {
        const char *eq = strchr(*env, '=');
        if (!eq) continue;
        Vorn_hv_store(hv, *env, (U32)(eq - *env), Vorn_newSVpv(eq + 1, 0), 0);
    }
}

// Step 13. argv[0] is the program name.
static void init_postdump_symbols(int argc, char **argv, char **env) {
    argc--;
    argv++;
    if (VN_doswitches) script_switches(&argc, &argv);
    // The format accumulator $^A.
    VN_bodytarget = Vorn_newSV(0);
    Vorn_sv_upgrade(VN_bodytarget, SVt_PVFM);
    Vorn_sv_setpvn(VN_bodytarget, "", 0);
    VN_tainted = true;
    Vorn_sv_setpv(GvSV(Vorn_gv_fetchpv("0", GV_ADD, SVt_PV)), VN_origfilename);
    Vorn_magicname("0", "0", 1);
    Vorn_sv_setpv(GvSV(Vorn_gv_fetchpv("\030", GV_ADD, SVt_PV)), VN_origargv[0]);  // $^X
    VN_argvgv = Vorn_gv_fetchpv("ARGV", GV_ADD, SVt_PVAV);
    GvMULTI_on(VN_argvgv);
    AV *args = GvAV(Vorn_gv_AVadd(VN_argvgv));
    Vorn_av_clear(args);
    for (; argc > 0; argc--, argv++) Vorn_av_push(args, Vorn_newSVpv(argv[0], 0));
    init_env(env);
    VN_tainted = false;
    Vorn_sv_setiv(GvSV(Vorn_gv_fetchpv("$", GV_ADD, SVt_PV)), (IV)getpid());
}

// ---------------------------------------------------------------------
// vorn_parse

// Step 3: a program compiled before is thrown away.
static void free_previous_program(void) {
    if (VN_main_root) {
        if (VN_main_cv && CvPADLIST(VN_main_cv)) {
            SV **pad = Vorn_av_fetch(CvPADLIST(VN_main_cv), 1, 0);
            if (pad && *pad) VN_curpad = AvARRAY((AV *)*pad);
        }
        Vorn_op_free(VN_main_root);
        VN_main_root = 0;
    }
    VN_main_start = 0;
    CV *cv = VN_main_cv;
    VN_main_cv = 0;
    if (VN_compcv == cv) VN_compcv = 0;
    Vorn_sv_free((SV *)cv);
}

// Step 10: the main program's unit, which runs once.
static void init_main_cv(void) {
    VN_compcv = 0;
    VN_main_cv = vn_pad_new_unit(SVt_PVCV, CVf_UNIQUE);
}

// Step 14: the tokenizer starts on the empty line buffer; the program file
// stays open for it to read from.
static void init_lexer(void) {
    FILE *fp = VN_rsfp;
    VN_rsfp = 0;
    Vorn_lex_start(VN_linestr);
    VN_rsfp = fp;
    Vorn_sv_free(VN_subname);
    VN_subname = Vorn_newSVpvn("main", 4);
}

// Step 15.
static void compile_program(void) {
    errno = 0;
    VN_error_count = 0;
    if (Vorn_yyparse() || VN_error_count) {
        if (VN_minus_c) Vorn_croak("%s had compilation errors.\n", VN_origfilename);
        Vorn_croak("Execution of %s aborted due to compilation errors.\n", VN_origfilename);
    }
}

static void dump_mstats_if(const char *title, int above) {
    const char *s = getenv("VORN_DEBUG_MSTATS");
    if (s && atoi(s) > above && Vorn_dump_mstats) Vorn_dump_mstats(title);
}

// Step 16.
static void after_compilation(void) {
    VN_curcop->cop_line = 0;
    VN_curstash = VN_defstash;
    VN_preprocess = false;
    if (VN_e_script) {
        Vorn_sv_free(VN_e_script);
        VN_e_script = 0;
    }
    if (VN_do_undump) Vorn_my_unexec();
    if (Vorn_ckwarn(WARN_ONCE)) Vorn_gv_check(VN_defstash);
    LEAVE;
    FREETMPS;
    // Only now does $/ take what -0 asked for: the source itself was read
    // with lines ending in newlines. (The compile scope held the
    // tokenizer's own separator until it was left.)
    Vorn_sv_free(VN_rs);
    VN_rs = Vorn_sv_newref(VN_nrs);
    Vorn_sv_setsv(GvSV(Vorn_gv_fetchpv("/", GV_ADD, SVt_PV)), VN_rs);
    dump_mstats_if("after compilation:", 1);
    ENTER;
    VN_restartop = 0;
}

static void parse_body(int argc, char **argv, char **env, void (*xsinit)(void)) {
    // Step 4.
    Vorn_sv_setpvn(VN_linestr, "", 0);
    vorn_cmdline cl;
    memset(&cl, 0, sizeof cl);
    cl.cpp_includes = Vorn_sv_2mortal(Vorn_newSVpvn("", 0));
    // A new main package means the globs of an earlier one are gone, the
    // file glob of the compile-time statement with them.
    if (!VN_defstash) VN_compiling.cop_filegv = 0;
    Vorn_init_main_stash();

    // Steps 5-7.
    vorn_cmdline_switches(&cl, argc, argv);
    vorn_cmdline_environment_switches();
    const char *scriptname = cl.scriptname ? cl.scriptname : cl.argc > 0 ? cl.argv[0] : 0;
    if (VN_e_script) {
        cl.argc++;
        cl.argv--;
        scriptname = "/dev/null";
    } else if (!scriptname) {
        scriptname = "-";
    }

    // Steps 8-9.
    vorn_init_inc();
    vorn_open_script(scriptname, cl.dosearch, cl.cpp_includes);
    vorn_validate_suid();
    if (VN_doextract) vorn_find_beginning();

    // Steps 10-13.
    init_main_cv();
    if (Vorn_boot_core_UNIVERSAL) Vorn_boot_core_UNIVERSAL();
    if (xsinit) xsinit();
    init_predump_symbols();
    if (!VN_do_undump) init_postdump_symbols(cl.argc, cl.argv, env);

    // Steps 14-16.
    init_lexer();
    compile_program();
    after_compilation();
}

// Step 2: a process restarted from a core image has everything compiled.
static int parse_after_undump(int argc, char **argv, char **env) {
    free(VN_origfilename);
    VN_origfilename = vorn_save_pv(argv[0]);
    VN_do_undump = false;
    cxstack_ix = -1;
    init_ids();
    init_postdump_symbols(argc, argv, env);
    return 0;
}

// What vorn_parse and vorn_run do when exit ends their phase: the scopes
// opened since the start go, then the END blocks run.
static int exit_status_after_end_blocks(I32 oldscope) {
    while (VN_scopestack_ix > oldscope) LEAVE;
    FREETMPS;
    VN_curstash = VN_defstash;
    if (VN_endav) Vorn_call_list(oldscope, VN_endav);
    return VN_statusvalue;
}

int vorn_parse(VornInterpreter *interp, void (*xsinit)(void), int argc, char **argv, char **env) {
    VN_curinterp = interp;
    if (!interp) return 255;
    VN_origargc = argc;
    VN_origargv = argv;
    VN_origenviron = env;
    if (VN_do_undump) return parse_after_undump(argc, argv, env);

    free_previous_program();
    VN_basetime = (IV)time(0);
    I32 oldscope = VN_scopestack_ix;
    VN_dowarn = 0;

    dJUMP_ENV;
    volatile int ret;
    JUMP_ENV_PUSH(ret);
    switch (ret) {
    case 0:
        parse_body(argc, argv, env, xsinit);
        JUMP_ENV_POP;
        return 0;
    case 1:
        VN_statusvalue = 1;
        [[fallthrough]];
    case 2: {
        int status = exit_status_after_end_blocks(oldscope);
        JUMP_ENV_POP;
        return status;
    }
    default:
        JUMP_ENV_POP;
        fputs("panic: top_env\n", stderr);
        return 1;
    }
}

// ---------------------------------------------------------------------
// vorn_run

// Step 2: what comes before the first op of the program.
static void start_program(I32 oldscope) {
    if (VN_minus_c) {
        fprintf(stderr, "%s syntax OK\n", VN_origfilename);
        Vorn_my_exit(0);
    }
    if ((VN_vorndb & VORNDB_SINGLE) && VN_DBsingle) Vorn_sv_setiv(VN_DBsingle, 1);
    if (VN_initav) Vorn_call_list(oldscope, VN_initav);
}

static void run_program(void) {
    if (VN_restartop) {
        VN_op = VN_restartop;
        VN_restartop = 0;
        VN_runops();
    } else if (VN_main_start) {
        CvDEPTH(VN_main_cv) = 1;
        VN_op = VN_main_start;
        VN_runops();
    }
    Vorn_my_exit(0);
}

int vorn_run(VornInterpreter *interp) {
    VN_curinterp = interp;
    if (!interp) return 255;
    I32 oldscope = VN_scopestack_ix;

    dJUMP_ENV;
    volatile int ret;
    JUMP_ENV_PUSH(ret);
    switch (ret) {
    case 0:
        if (!VN_restartop) start_program(oldscope);
        break;
    case 1:
        cxstack_ix = -1;  // the context stack starts again
        break;
    case 2: {
        int status = exit_status_after_end_blocks(oldscope);
        if (getenv("VORN_DEBUG_MSTATS") && Vorn_dump_mstats) Vorn_dump_mstats("after execution:  ");
        JUMP_ENV_POP;
        return status;
    }
    default:
        // A die an eval caught, to be resumed at the op after the eval.
        if (!VN_restartop) {
            fputs("panic: restartop\n", stderr);
            FREETMPS;
            JUMP_ENV_POP;
            return 1;
        }
        while (VN_curstackinfo->prev) Vorn_pop_stackinfo();
        break;
    }
    run_program();
    JUMP_ENV_POP;
    return 0;
}
