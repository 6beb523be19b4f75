// lifecycle.cpp - the interpreter's construction and destruction, the exit
// list, the exit-status rules and the two exit paths.
#include "frame/frame_internal.h"
#include "values/sv_internal.h"
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Builds and tears down the interpreter, whose state lives in the global VN_ variables rather than
// in the handle passed around. The expected order is vorn_alloc, vorn_construct, vorn_parse and
// vorn_run, vorn_destruct, vorn_free. Teardown runs from the program's ops through objects and
// exit handlers to, at a destruct level above 0, the symbol table, the remaining values and their
// arenas. The exit functions store a status in VN_statusvalue, unwind the context stacks and jump
// with code 2 to the frame set up by vorn_parse or vorn_run, which returns that status.
static const char *const no_patches[] = {0};

VornInterpreter *vorn_alloc(void) {
    // With separate copies, the program and the library would each read and write their own
    // variables, so no interpreter is handed out and the caller gets null.
    if (!vorn_vars_shared()) {
        static const char msg[] =
            "vorn: this program keeps its own copies of the interpreter variables; "
            "build it as position-independent code\n";
        (void)!write(2, msg, sizeof msg - 1);
        return 0;
    }
    VN_curinterp = 0;
    // One byte is enough: the handle is just a non-null token that the other entry points test.
    return (VornInterpreter *)malloc(1);
}

void vorn_free(VornInterpreter *interp) {
    VN_curinterp = interp;
    free(interp);
}

void vorn_add_exit_handler(void (*fn)(void *), void *arg) {
    // The list starts as null, which realloc treats as a first allocation, so no set-up call is
    // needed.
    VN_exitlist = (struct vorn_exitlistentry *)realloc(VN_exitlist, ((size_t)VN_exitlistlen + 1) * sizeof(*VN_exitlist));
    VN_exitlist[VN_exitlistlen].fn = fn;
    VN_exitlist[VN_exitlistlen].arg = arg;
    VN_exitlistlen++;
}

void vorn_init_interp_defaults(void) {
    VN_splitstr = " ";
    // A construction that comes through here puts the level back to 0, so a caller wanting full
    // teardown must set it again before vorn_destruct.
    VN_vorn_destruct_level = 0;
    VN_maxsysfd = 2;
    VN_sub_generation = 1;
    VN_op_mask = 0;
    VN_dlmax = 128;
    VN_curcopdb = 0;
    VN_copline = NOLINE;
    VN_laststatval = -1;
    VN_laststype = 234;
    VN_exitlist = 0;
    VN_exitlistlen = 0;
    VN_profiledata = 0;
    VN_rsfp = 0;
    VN_rsfp_filters = 0;
    VN_generation = 100;
    VN_in_clean_objs = false;
    VN_in_clean_all = false;
    VN_bytecode_iv_overflows = 0;
    VN_bytecode_obj_list_fill = -1;
    // These index the top entry, so -1 means empty and 0 is already one entry.
    VN_tmps_ix = -1;
    VN_tmps_floor = -1;
    VN_statname = 0;
    VN_chopset = " \n-";
    VN_curcop = &VN_compiling;
    VN_maxscream = -1;
    VN_regindent = 0;
    VN_reginterp_cnt = 0;
}

static void init_user_ids(void) {
    VN_uid = (I32)getuid();
    VN_euid = (I32)geteuid();
    VN_gid = (I32)getgid();
    VN_egid = (I32)getegid();
    // Or-ing can turn taint checks on but not off. Real uid 1000 with effective uid 0 turns them
    // on; a real uid of 0 leaves the flag as it was.
    VN_tainting |= VN_uid && (VN_euid != VN_uid || VN_egid != VN_gid);
}

void vorn_construct(VornInterpreter *interp) {
    VN_curinterp = interp;
    if (!interp) return;
    // VN_linestr doubles as the mark of a live set of values: a level 0 destruct keeps it and the
    // next construction reuses it, while a full destruct clears it and everything here is built
    // again.
    if (!VN_linestr) {
        VN_curcop = &VN_compiling;
        VN_linestr = Vorn_newSV(79);
        Vorn_sv_upgrade(VN_linestr, SVt_PVIV);
        if (!(VN_sv_undef.flags & SVf_READONLY)) vorn_make_immortals();
        // The signal dispatcher is installed with the special variables.
        VN_pidstatus = Vorn_newHV();
    }
    VN_nrs = Vorn_newSVpvn("\n", 1);
    // Both names share one value, each with its own reference, because clear_special_variables
    // drops them separately.
    VN_rs = Vorn_sv_newref(VN_nrs);
    Vorn_init_stacks();
    if (VN_vorn_destruct_level > 0) vorn_init_interp_defaults();
    init_user_ids();
    VN_lex_state = 11;  // not parsing
    VN_start_env.prev = 0;
    VN_start_env.ret = -1;
    VN_start_env.must_catch = 1;
    VN_top_env = &VN_start_env;
    VN_statusvalue = 0;
    Vorn_set_numeric_standard();
    VN_patchlevel = Vorn_newSVpvf("%7.5f", VORN_VERSION_NV);
    VN_localpatches = (const char **)no_patches;
    VN_fdpid = Vorn_newAV();
    VN_modglobal = Vorn_newHV();
    // Paired with the LEAVE at the start of vorn_destruct.
    ENTER;
}

// ---------------------------------------------------------------------
// Destruction

static void run_exit_list(void) {
    while (VN_exitlistlen > 0) {
        // Lowering the count before the call lets a handler register another one. With three
        // entries, index 2 runs first; an entry it adds takes index 2 and runs next.
        VN_exitlistlen--;
        VN_exitlist[VN_exitlistlen].fn(VN_exitlist[VN_exitlistlen].arg);
    }
    free(VN_exitlist);
    VN_exitlist = 0;
}

static void drop(SV **slot) {
    // The slot is emptied before the release, so code that runs during the freeing finds null
    // instead of a dying value.
    SV *sv = *slot;
    *slot = 0;
    Vorn_sv_free(sv);
}

static void clear_switches(void) {
    // The standard input stream belongs to the process and stays open.
    if (VN_rsfp && VN_rsfp != stdin) fclose(VN_rsfp);
    VN_rsfp = 0;
    drop((SV **)&VN_rsfp_filters);
    VN_preprocess = VN_minus_n = VN_minus_p = VN_minus_l = VN_minus_a = false;
    VN_minus_F = 0;
    VN_doswitches = false;
    VN_dowarn = 0;
    VN_doextract = VN_sawampersand = VN_sawstudy = VN_sawvec = VN_unsafe = false;
    free(VN_inplace);
    VN_inplace = 0;
    drop(&VN_e_script);
}

static void clear_special_variables(void) {
    free(VN_ofs); VN_ofs = 0; VN_ofslen = 0;
    free(VN_ors); VN_ors = 0; VN_orslen = 0;
    drop(&VN_rs);
    drop(&VN_nrs);
    VN_multiline = 0;
    drop(&VN_statname);
    VN_statgv = 0;
    drop(&VN_lastscream);
    free(VN_screamfirst); VN_screamfirst = 0;
    free(VN_screamnext); VN_screamnext = 0;
}

static void clear_well_known_globs(void) {
    drop((SV **)&VN_beginav);
    drop((SV **)&VN_endav);
    drop((SV **)&VN_initav);
    // These pointers hold no reference; the globs go when vorn_destruct frees the symbol table.
    VN_envgv = VN_siggv = VN_incgv = VN_hintgv = VN_errgv = 0;
    VN_argvgv = VN_argvoutgv = VN_stdingv = VN_last_in_gv = VN_replgv = 0;
    drop((SV **)&VN_defoutgv);  // the selected handle holds a reference
    drop(&VN_bodytarget);
    VN_compiling.cop_filegv = 0;  // freed with the symbol table
}

// Counts rest at 0 and top indexes at -1, hence the added 1 in the last two messages: a cx_ix of 2
// is reported as 3 PUSHes.
static void report_imbalances(void) {
    if (VN_scopestack_ix)
        Vorn_warn("Unbalanced scopes: %ld more ENTERs than LEAVEs\n", (long)VN_scopestack_ix);
    if (VN_savestack_ix)
        Vorn_warn("Unbalanced saves: %ld more saves than restores\n", (long)VN_savestack_ix);
    if (VN_tmps_floor != -1)
        Vorn_warn("Unbalanced tmps: %ld more allocs than frees\n", (long)VN_tmps_floor + 1);
    if (VN_curstackinfo && VN_curstackinfo->cx_ix != -1)
        Vorn_warn("Unbalanced context: %ld more PUSHes than POPs\n", (long)VN_curstackinfo->cx_ix + 1);
}

// The string table is hidden from the sweeps (its entries are counters,
// not values) and examined afterwards: any key still counted was shared
// and never released.
static void sweep_values(void) {
    HV *strtab = VN_strtab;
    U32 strtab_flags = strtab ? strtab->flags : 0;
    if (strtab) strtab->flags = (strtab->flags & ~(U32)SVTYPEMASK) | SVt_FREE;
    I32 last = -1;
    // Freeing one value can release others, so passes repeat until nothing is left or a pass makes
    // no progress: counts of 10, 4, 4 end the loop with 4 left.
    while (VN_sv_count != 0 && VN_sv_count != last) {
        last = VN_sv_count;
        Vorn_sv_clean_all();
    }
    if (!strtab) return;
    strtab->flags = strtab_flags;
    if (HvARRAY(strtab)) {
        for (I32 i = 0; i <= HvMAX(strtab); i++) {
            for (HE *he = HvARRAY(strtab)[i]; he; he = HeNEXT(he)) {
                Vorn_warn("Unbalanced string table refcount: (%d) for \"%s\"",
                          (int)(intptr_t)HeVAL(he), HeKEY(he));
                // The slot holds a number, which must not be taken for a value pointer when the
                // table is freed below.
                HeVAL(he) = 0;
            }
        }
    }
    VN_strtab = 0;
    Vorn_sv_free((SV *)strtab);
}

// The message buffer lives outside the arenas so that it survives the
// sweeps and can still carry their warnings.
static void free_mess_sv(void) {
    SV *sv = VN_mess_sv;
    if (!sv) return;
    if (SvTYPE(sv) >= SVt_PVMG) {
        MAGIC *mg = SvMAGIC(sv);
        while (mg) {
            MAGIC *next = mg->moremagic;
            // Text with a negative length or of type 'g' is not freed here. The next link was read
            // beforehand because the record itself goes too.
            if (mg->mgptr && mg->mglen >= 0 && mg->mgtype != 'g') free(mg->mgptr);
            free(mg);
            mg = next;
        }
    }
    if (SvTYPE(sv) >= SVt_PV) {
        // Moves the text back to the start of its allocation, since free needs the address malloc
        // returned. A zero SvLEN below means the buffer is not owned.
        if (sv->flags & SVf_OFFSET) Vorn_sv_backoff(sv);
        if (SvLEN(sv)) free(SvPVX(sv));
        vorn_sv_release_body(sv);
    }
    free(sv);
    VN_mess_sv = 0;
}

void vorn_destruct(VornInterpreter *interp) {
    VN_curinterp = interp;
    if (!interp) return;
    // Read once up front, so destructors and exit handlers cannot change how far this teardown
    // goes.
    I32 level = VN_vorn_destruct_level;

    LEAVE;
    FREETMPS;
    if (VN_main_root) {
        if (VN_main_cv && CvPADLIST(VN_main_cv)) {
            AV *pads = CvPADLIST(VN_main_cv);
            SV **pad = Vorn_av_fetch(pads, 1, 0);
            // The main program's ops refer to its own pad, while VN_curpad may still point at
            // another one.
            if (pad && *pad) VN_curpad = AvARRAY((AV *)*pad);
        }
        Vorn_op_free(VN_main_root);
        VN_main_root = 0;
    }
    // The current statement may have been among the freed ops; later warnings need one that still
    // exists.
    VN_curcop = &VN_compiling;
    VN_main_start = 0;
    drop((SV **)&VN_main_cv);
    // Objects go while the symbol table still stands, so their DESTROY methods can be found.
    if (VN_sv_objcount) {
        VN_dirty = true;
        Vorn_sv_clean_objs();
    }
    drop(&VN_warnhook);
    drop(&VN_diehook);
    drop(&VN_parsehook);
    run_exit_list();
    // Level 0 leaves the remaining memory to the end of the process.
    if (level == 0) return;

    clear_switches();
    clear_special_variables();
    clear_well_known_globs();
    HV *old_main = VN_defstash;
    VN_defstash = 0;
    VN_curstash = 0;
    Vorn_sv_free((SV *)old_main);
    FREETMPS;
    if (level >= 2) report_imbalances();

    sweep_values();
    // Must precede the release of the arenas, after which the survivors are gone as well.
    if (VN_sv_count != 0) Vorn_warn("Scalars leaked: %ld\n", (long)VN_sv_count);
    Vorn_sv_free_arenas();

    // Values from the arenas are already released, so their pointers are just cleared; malloc'ed
    // buffers below still need free.
    VN_linestr = 0;
    VN_pidstatus = 0;
    // The property tables went with the arenas; their lookup cache goes too.
    VN_utf8_alnum = VN_utf8_alpha = VN_utf8_space = VN_utf8_digit = 0;
    VN_utf8_upper = VN_utf8_lower = VN_utf8_print = VN_utf8_mark = 0;
    VN_utf8_toupper = VN_utf8_totitle = VN_utf8_tolower = 0;
    VN_last_swash_hv = 0;
    VN_last_swash_tmps = 0;
    free(VN_last_swash_key);
    VN_last_swash_key = 0;
    VN_patchlevel = 0;
    VN_fdpid = 0;
    VN_modglobal = 0;
    VN_sv_count = 0;
    free(VN_origfilename); VN_origfilename = 0;
    free(VN_archpat_auto); VN_archpat_auto = 0;
    free(VN_reg_start_tmp); VN_reg_start_tmp = 0;
    free(VN_op_mask); VN_op_mask = 0;
    // The static entry of magical hash fetches keeps its key record.
    if (VN_hv_fetch_ent_mh) {
        free(VN_hv_fetch_ent_mh->hek);
        VN_hv_fetch_ent_mh->hek = 0;
    }
    Vorn_free_stacks();
    VN_hints = 0;
    VN_subname = 0;  // its value went with the arenas
    free_mess_sv();
    VN_dirty = false;
}

// ---------------------------------------------------------------------
// Exit

static I32 status_of(U32 status) {
    if (status == 0 || status == 1) return (I32)status;
    // Kept apart because the mask would turn -1 into 65535. Other values keep 16 bits: 0x10003
    // becomes 3.
    if ((I32)status == -1) return -1;
    return (I32)(status & 0xFFFF);
}

void Vorn_my_exit(U32 status) {
    VN_statusvalue = status_of(status);
    vorn_exit_unwind();
}

void Vorn_my_failure_exit(void) {
    U32 status;
    // An errno with a non-zero low byte wins; otherwise the exit code in the high byte of the last
    // status is used, or 255 if that is zero. A status of 768 gives 3, and 0 gives 255.
    if (errno & 0xFF) {
        status = (U32)errno;
    } else {
        status = (U32)(VN_statusvalue >> 8);
        status = (status & 0xFF) ? status : 255;
    }
    VN_statusvalue = status_of(status);
    vorn_exit_unwind();
}

// Pops the first block context of the main stack set, restoring what it
// saved, and leaves its scope. The context is unwound like the others
// first, so that a subroutine frame gives back its depth and @_.
static void pop_first_block(void) {
    // The slot stays readable after the unwinding, which lowers the index without releasing the
    // array.
    CONTEXT *cx = &VN_curstackinfo->contexts[0];
    Vorn_dounwind(-1);
    VN_curcop = cx->u.blk.saved_cop;
    VN_markstack_ptr = VN_markstack + cx->u.blk.saved_marksp;
    // Cutting the scope stack back first makes the LEAVE below close the block's own scope, along
    // with whatever was saved inside it.
    VN_scopestack_ix = cx->u.blk.saved_scopesp;
    VN_retstack_ix = cx->u.blk.saved_retsp;
    VN_curpm = cx->u.blk.saved_pm;
    LEAVE;
}

void vorn_exit_unwind(void) {
    drop(&VN_e_script);
    // Walk the stack sets down to the main one; testing the set rather
    // than the array also ends when a nested set was entered while the
    // argument stack was switched to another array.
    while (VN_curstackinfo && VN_curstackinfo->prev) {
        Vorn_dounwind(-1);
        Vorn_pop_stackinfo();
    }
    if (VN_curstackinfo && VN_curstackinfo->cx_ix >= 0) pop_first_block();
    // Callers must have set VN_statusvalue by now: the code 2 branches run the END blocks and then
    // return it.
    JUMP_ENV_JUMP(2);
}

// By default SIGABRT ends the process with a core image, the kind of image vorn_parse resumes from
// when VN_do_undump is set.
void Vorn_my_unexec(void) { kill(getpid(), SIGABRT); }
