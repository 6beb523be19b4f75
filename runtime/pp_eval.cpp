// pp_eval.cpp - code that runs under an eval context: eval blocks, string
// evals, require and do FILE, and the code blocks of patterns, which are
// compiled at run time into units of their own.
//
// Everything an eval changes while it is compiled or run is saved on the
// save stack of the scope it enters, so that leaving the eval normally and
// unwinding it after a die restore the same state.
#include "runtime/ctl_internal.h"
#include "runtime/pp_core_internal.h"

#include <errno.h>

static void push_undef(void) {
    SV **sp = VN_stack_sp;
    EXTEND(sp, 1);
    *++sp = &VN_sv_undef;
    VN_stack_sp = sp;
}

// ------------------------------------------------------------------
// eval BLOCK

OP *Vorn_pp_entertry(void) {
    U8 gimme = vn_gimme(VN_op);
    ENTER;
    SAVETMPS;
    Vorn_push_return(cLOGOPx(VN_op)->op_other->op_next);
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_EVAL, VN_stack_sp, gimme);
    PUSHEVAL(cx, VN_op->op_type, (SV *)0);
    VN_eval_root = VN_op;
    VN_in_eval = EVAL_INEVAL;
    vn_clear_errsv();
    if (CATCH_GET) return Vorn_docatch(VN_op->op_next);
    return VN_op->op_next;
}

OP *Vorn_pp_leavetry(void) {
    CONTEXT *cx;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    Vorn_cx_popeval(cx);
    Vorn_pop_return();
    I32 base = cx->u.blk.saved_sp;
    VN_stack_sp = vn_copy_results(VN_stack_sp, base, base, cx->u.blk.gimme, SVs_MORTAL | SVs_PAD_TEMP);
    VN_curpm = newpm;
    LEAVE;
    vn_clear_errsv();
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// Compiling and starting (doeval)

// The code value an eval is compiled into: run once, with a pad and a
// pad-name list of its own (slot 0 of the pad reserved). Its outer unit is
// the code whose lexicals the eval sees.
static CV *new_eval_unit(CV *outside) {
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
    CvFLAGS(cv) |= CVf_UNIQUE;
    VN_comppad = Vorn_newAV();
    Vorn_av_push(VN_comppad, 0);
    VN_curpad = AvARRAY(VN_comppad);
    VN_comppad_name = Vorn_newAV();
    VN_comppad_name_fill = 0;
    VN_min_intro_pending = 0;
    VN_padix = 0;
    // The code value releases its pads itself.
    AV *padlist = Vorn_newAV();
    AvFLAGS(padlist) &= (U8)~AVf_REAL;
    Vorn_av_store(padlist, 0, (SV *)VN_comppad_name);
    Vorn_av_store(padlist, 1, (SV *)VN_comppad);
    CvPADLIST(cv) = padlist;
    if (outside) CvOUTSIDE(cv) = (CV *)Vorn_sv_newref((SV *)outside);
    return cv;
}

// The sub the eval was called from (below the eval's own context, not
// past another eval), else the unit being compiled.
static CV *enclosing_cv(void) {
    for (I32 i = cxstack_ix - 1; i >= 0; i--) {
        CONTEXT *cx = &cxstack[i];
        if (CxTYPE(cx) == CX_EVAL) break;
        if (CxTYPE(cx) == CX_SUB) return cx->u.blk.u.sub.cv;
    }
    return VN_compcv;
}

static void save_pad_state(void) {
    SAVEI32(VN_padix);
    SAVESPTR(VN_curpad);
    SAVESPTR(VN_comppad);
    SAVESPTR(VN_comppad_name);
    SAVEI32(VN_comppad_name_fill);
    SAVEI32(VN_min_intro_pending);
    SAVEI32(VN_max_intro_pending);
    SAVESPTR(VN_compcv);
}

// The input separator the compiled code runs with: the program's own.
static void restore_rs(void) {
    if (!VN_nrs) return;
    Vorn_sv_free(VN_rs);
    VN_rs = Vorn_sv_newref(VN_nrs);
}

static bool parse_unit(void) {
    if (!&Vorn_yyparse) return false;
    return Vorn_yyparse() == 0 && !VN_error_count && VN_eval_root;
}

// Compilation failed: the eval's context goes, and the eval's value is
// undef with $@ holding the error; a require and a pattern fail instead.
static OP *eval_failed(OP *saveop, OP **startop) {
    VN_op = saveop;
    if (VN_eval_root) {
        Vorn_op_free(VN_eval_root);
        VN_eval_root = 0;
    }
    VN_stack_sp = VN_stack_base + POPMARK;
    CONTEXT *cx;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    VN_curpm = newpm;
    Vorn_cx_popeval(cx);
    U16 optype = cx->u.blk.u.eval.op_type;
    if (!startop) Vorn_pop_return();
    Vorn_lex_end();
    LEAVE;
    SV *err = vn_errsv();
    const char *msg = err ? SvPV_nolen(err) : "";
    if (optype == OP_REQUIRE) {
        if (*msg) return Vorn_die("%s", msg);
        return Vorn_die("Compilation failed in require");
    }
    if (startop) Vorn_croak("%sCompilation failed in regexp", *msg ? msg : "Unknown error\n");
    restore_rs();
    push_undef();
    return saveop->op_next;
}

static void apply_context(OP *root, U8 gimme) {
    if (gimme == GIMME_VOID) Vorn_scalarvoid(root);
    else if (gimme == GIMME_LIST) Vorn_list(root);
    else Vorn_scalar(root);
}

// The debugger learns of each required file once it is compiled.
static void tell_debugger_postponed(void) {
    CV *cv = vorn_get_cv("DB::postponed", 0);
    if (!cv) return;
    SV **sp = VN_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, 1);
    *++sp = (SV *)VN_compiling.cop_filegv;
    VN_stack_sp = sp;
    vorn_call_sv((SV *)cv, G_DISCARD);
}

OP *vn_doeval(U8 gimme, OP **startop) {
    OP *saveop = VN_op;
    bool is_require = saveop && saveop->op_type == OP_REQUIRE;

    // 1, 2: a scratch unit of its own, inside the code that called it.
    VN_in_eval = EVAL_INEVAL;
    PUSHMARK(VN_stack_sp);
    save_pad_state();
    CV *caller = enclosing_cv();
    VN_compcv = new_eval_unit(is_require ? 0 : caller);
    SAVEFREESV(VN_compcv);

    // 3: compiled in the package of the calling statement.
    SAVESPTR(VN_curstash);
    VN_curstash = VN_curcop->cop_stash;
    SAVESPTR(VN_beginav);
    VN_beginav = Vorn_newAV();
    SAVEFREESV(VN_beginav);
    VN_eval_root = 0;
    VN_error_count = 0;
    VN_curcop = &VN_compiling;
    VN_compiling.cop_arybase = 0;
    Vorn_sv_free(VN_rs);
    VN_rs = Vorn_newSVpvn("\n", 1);
    if (saveop && (saveop->op_flags & OPf_SPECIAL)) VN_in_eval |= EVAL_KEEPERR;
    else vn_clear_errsv();

    // 4
    if (!parse_unit()) return eval_failed(saveop, startop);

    // 5
    restore_rs();
    VN_compiling.cop_line = 0;
    if (startop) {
        *startop = VN_eval_root;
        Vorn_sv_free((SV *)CvOUTSIDE(VN_compcv));
        CvOUTSIDE(VN_compcv) = 0;
    } else {
        SAVEFREEOP(VN_eval_root);
    }
    apply_context(VN_eval_root, gimme);
    if ((VN_vorndb & DBf_INTER) && is_require) tell_debugger_postponed();
    CvDEPTH(VN_compcv) = 1;
    VN_stack_sp = VN_stack_base + POPMARK;
    VN_op = saveop;
    return VN_eval_start;
}

// ------------------------------------------------------------------
// eval STRING

// The file glob of the statement being compiled holds a reference, which
// a "# line" directive in the compiled text may replace; the old glob
// comes back when the scope is left.
static void set_compiling_file(const char *name) {
    SAVEGENERICSV(VN_compiling.cop_filegv);
    VN_compiling.cop_filegv = (GV *)Vorn_sv_newref((SV *)Vorn_gv_fetchfile(name));
}

// The debugger keeps the source of each eval, a line per element from 1.
static void save_lines(AV *lines, SV *src) {
    STRLEN len;
    const char *s = SvPV(src, len);
    const char *end = s + len;
    I32 line = 1;
    while (s < end) {
        const char *nl = (const char *)memchr(s, '\n', (size_t)(end - s));
        const char *t = nl ? nl + 1 : end;
        SV *sv = Vorn_newSV(0);
        Vorn_sv_upgrade(sv, SVt_PVMG);
        Vorn_sv_setpvn(sv, s, (STRLEN)(t - s));
        Vorn_av_store(lines, line++, sv);
        s = t;
    }
}

// The compiling statement's warnings become a private copy, unless they
// are the shared defaults or the shared all-on value.
static void localize_compiling_warnings(void) {
    SAVESPTR(VN_compiling.cop_warnings);
    SV *bits = VN_compiling.cop_warnings;
    if (!bits || bits == &VN_sv_yes) return;
    VN_compiling.cop_warnings = Vorn_newSVsv(bits);
    SAVEFREESV(VN_compiling.cop_warnings);
}

static void save_hints_for_unit(void) {
    if (VN_hints & 0x20000u) Vorn_save_hints();
    else SAVEHINTS();
}

// The glob of the eval's source, "_<(eval N)", lives in the main package
// only while the eval does; returns the copy of its name that the
// deletion at scope exit uses.
static char *name_eval_source(const char *fmt, const char *code) {
    char name[64];
    if (code) snprintf(name, sizeof name, fmt, code, (unsigned long)++VN_evalseq);
    else snprintf(name, sizeof name, fmt, (unsigned long)++VN_evalseq);
    set_compiling_file(name + 2);
    VN_compiling.cop_line = 1;
    size_t len = strlen(name);
    char *safe = (char *)malloc(len + 1);
    memcpy(safe, name, len + 1);
    SAVEDELETE(VN_defstash, safe, len);
    return safe;
}

// A name that no glob has, of the same length, so that the scheduled
// deletion finds nothing: the eval's source stays for the debugger.
static void keep_eval_source(char *safe) {
    static const char kept[] = "_<(eval )";
    size_t len = strlen(safe);
    for (size_t i = 0; i < len; i++) safe[i] = i < sizeof kept - 1 ? kept[i] : ' ';
}

OP *Vorn_pp_entereval(void) {
    U8 gimme = vn_gimme(VN_op);
    SV *src = *VN_stack_sp--;
    U32 generation = VN_sub_generation;
    STRLEN len;
    const char *text = SvPV(src, len);
    if (!text || !len) {
        push_undef();
        return VN_op->op_next;
    }
    vn_taint_check(src, "eval");

    ENTER;
    Vorn_lex_start(src);
    SAVETMPS;
    char *safe = name_eval_source("_<(eval %lu)", 0);
    save_hints_for_unit();
    VN_hints = VN_op->op_targ;
    localize_compiling_warnings();

    Vorn_push_return(VN_op->op_next);
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_EVAL | CX_REAL_EVAL, VN_stack_sp, gimme);
    PUSHEVAL(cx, OP_ENTEREVAL, (SV *)0);
    if ((VN_vorndb & DBf_LINE) && VN_curstash != VN_debstash)
        save_lines(GvAV(Vorn_gv_AVadd(VN_compiling.cop_filegv)), VN_linestr);

    OP *ret = vn_doeval(gimme, 0);
    if ((VN_vorndb & DBf_INTER) && generation != VN_sub_generation && ret != VN_op->op_next)
        keep_eval_source(safe);
    return CATCH_GET ? Vorn_docatch(ret) : ret;
}

// Closure prototypes named at the top level of the eval can never be
// reached again once it ends.
static void drop_named_closures(void) {
    AV *names = VN_comppad_name;
    if (!names || AvFILLp(names) < 0) return;
    SV **svp = AvARRAY(names);
    for (I32 ix = AvFILLp(names); ix >= 0; ix--) {
        SV *sv = svp[ix];
        if (!sv || sv == &VN_sv_undef || !SvPOK(sv) || SvPVX(sv)[0] != '&') continue;
        Vorn_sv_free(sv);
        svp[ix] = &VN_sv_undef;
        SV *value = VN_curpad[ix];
        if (value && SvTYPE(value) == SVt_PVCV && (CvFLAGS((CV *)value) & CVf_CLONE)) {
            Vorn_sv_free((SV *)CvOUTSIDE((CV *)value));
            CvOUTSIDE((CV *)value) = 0;
        } else {
            Vorn_sv_free(value);
            SV *tmp = Vorn_newSV(0);
            tmp->flags |= SVs_PAD_TEMP;
            VN_curpad[ix] = tmp;
        }
    }
}

// A required file must end true: with a true last value in scalar
// context, with any value at all in list context.
static bool require_succeeded(U8 gimme, I32 base) {
    SV **sp = VN_stack_sp;
    if (gimme == GIMME_SCALAR) return sp > VN_stack_base + base && SvTRUE(*sp);
    return sp > VN_stack_base + base;
}

static void forget_inc_entry(SV *name) {
    STRLEN len;
    const char *s = SvPV(name, len);
    Vorn_hv_delete(GvHV(Vorn_gv_HVadd(VN_incgv)), s, len, G_DISCARD);
}

OP *Vorn_pp_leaveeval(void) {
    U8 save_flags = VN_op->op_flags;
    CONTEXT *cx;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    Vorn_cx_popeval(cx);
    OP *retop = Vorn_pop_return();
    U8 gimme = cx->u.blk.gimme;
    U16 optype = cx->u.blk.u.eval.op_type;
    SV *name = cx->u.blk.u.eval.file_name;
    I32 base = cx->u.blk.saved_sp;
    VN_stack_sp = vn_copy_results(VN_stack_sp, base, base, gimme, SVs_MORTAL);
    VN_curpm = newpm;
    drop_named_closures();
    if (VN_compcv) CvDEPTH(VN_compcv) = 0;
    Vorn_lex_end();
    if (optype == OP_REQUIRE && !require_succeeded(gimme, base)) {
        // The success assumed before compiling is taken back.
        forget_inc_entry(name);
        return Vorn_die("%s did not return a true value", SvPV_nolen(name));
    }
    LEAVE;
    if (!(save_flags & OPf_SPECIAL)) vn_clear_errsv();
    return retop;
}

// ------------------------------------------------------------------
// require and do FILE

static OP *require_version(SV *sv) {
    Vorn_set_numeric_standard();
    NV have = atof(SvPV_nolen(VN_patchlevel)) + 0.00000999;
    if (have < SvNV(sv))
        return Vorn_die("Vorn %s required--this is only version %s, stopped", SvPV_nolen(sv),
                        SvPV_nolen(VN_patchlevel));
    SV **sp = VN_stack_sp;
    EXTEND(sp, 1);
    *++sp = &VN_sv_yes;
    VN_stack_sp = sp;
    return VN_op->op_next;
}

// Absolute names and names relative to the current directory are opened
// as they are; so is a name with a drive letter.
static bool opened_directly(const char *name) {
    if (name[0] == '/') return true;
    if (name[0] == '.' && (name[1] == '/' || (name[1] == '.' && name[2] == '/'))) return true;
    return name[0] && name[1] == ':';
}

// Opens the file for name; *found receives the path that opened.
static FILE *open_in_inc(const char *name, const char **found) {
    if (opened_directly(name)) {
        *found = name;
        return fopen(name, "r");
    }
    AV *inc = GvAV(Vorn_gv_AVadd(VN_incgv));
    SV *path = Vorn_sv_newmortal();
    for (I32 i = 0; i <= Vorn_av_len(inc); i++) {
        SV **dir = Vorn_av_fetch(inc, i, 1);
        Vorn_sv_setpvf(path, "%s/%s", SvPV_nolen(*dir), name);
        vn_taint_check(0, "require");
        const char *tryname = SvPVX(path);
        FILE *fp = fopen(tryname, "r");
        if (fp) {
            if (tryname[0] == '.' && tryname[1] == '/') tryname += 2;
            *found = tryname;
            return fp;
        }
    }
    return 0;
}

static OP *cannot_locate(const char *name) {
    SV *msg = Vorn_sv_2mortal(Vorn_newSVpvf("Can't locate %s in @INC", name));
    if (strstr(SvPVX(msg), ".h ")) Vorn_sv_catpv(msg, " (change .h to .ph maybe?)");
    if (strstr(SvPVX(msg), ".ph ")) Vorn_sv_catpv(msg, " (did you run h2ph?)");
    Vorn_sv_catpv(msg, " (@INC contains:");
    AV *inc = GvAV(Vorn_gv_AVadd(VN_incgv));
    for (I32 i = 0; i <= Vorn_av_len(inc); i++) {
        SV **dir = Vorn_av_fetch(inc, i, 1);
        Vorn_sv_catpvf(msg, " %s", SvPV_nolen(*dir));
    }
    Vorn_sv_catpv(msg, ")");
    return Vorn_die("%s", SvPVX(msg));
}

// A file whose compilation died is still open; one read to its end was
// closed by the tokenizer.
static void close_unfinished(void *fp) {
    if (VN_rsfp == (FILE *)fp) {
        fclose((FILE *)fp);
        VN_rsfp = 0;
    }
}

// Steps 6 and 7: compile the file as an eval, in scalar context.
static OP *load_file(FILE *fp, SV *name) {
    ENTER;
    SAVETMPS;
    Vorn_lex_start(Vorn_sv_2mortal(Vorn_newSVpvn("", 0)));
    SAVEGENERICSV(VN_rsfp_filters);
    VN_rsfp_filters = 0;
    VN_rsfp = fp;
    SAVEDESTRUCTOR(close_unfinished, fp);
    SAVEFREESV(name);
    SAVEHINTS();
    VN_hints = 0;
    SAVESPTR(VN_compiling.cop_warnings);
    VN_compiling.cop_warnings = (VN_dowarn & 0x02) ? &VN_sv_yes : 0;

    Vorn_push_return(VN_op->op_next);
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_EVAL, VN_stack_sp, GIMME_SCALAR);
    PUSHEVAL(cx, VN_op->op_type, name);
    SAVEI16(VN_compiling.cop_line);
    VN_compiling.cop_line = 0;
    OP *ret = vn_doeval(GIMME_SCALAR, 0);
    return CATCH_GET ? Vorn_docatch(ret) : ret;
}

static OP *require_file(SV *sv) {
    bool is_require = VN_op->op_type == OP_REQUIRE;
    STRLEN len;
    const char *name = SvPV(sv, len);
    if (!name || !len || !*name) return Vorn_die("Null filename used");
    vn_taint_check(sv, "require");
    HV *inc = GvHV(Vorn_gv_HVadd(VN_incgv));
    if (is_require) {
        SV **svp = Vorn_hv_fetch(inc, name, len, 0);
        if (svp && *svp != &VN_sv_undef && SvOK(*svp)) {
            SV **sp = VN_stack_sp;
            EXTEND(sp, 1);
            *++sp = &VN_sv_yes;
            VN_stack_sp = sp;
            return VN_op->op_next;
        }
    }
    // The name outlives the operand: it names the file in messages.
    SV *namesv = Vorn_newSVpvn(name, len);
    name = SvPVX(namesv);
    const char *found = 0;
    FILE *fp = open_in_inc(name, &found);
    set_compiling_file(fp ? found : name);
    if (!fp) {
        Vorn_sv_2mortal(namesv);
        if (is_require) return cannot_locate(name);
        int saved = errno;
        push_undef();
        errno = saved;
        return VN_op->op_next;
    }
    errno = 0;
    // Assumed to succeed, so that a recursive require of the name stops.
    Vorn_hv_store(inc, name, (U32)len, Vorn_newSVsv(GvSV(VN_compiling.cop_filegv)), 0);
    return load_file(fp, namesv);
}

OP *Vorn_pp_require(void) {
    SV *sv = *VN_stack_sp--;
    if (SvNIOKp(sv) && !SvPOKp(sv)) return require_version(sv);
    return require_file(sv);
}

OP *Vorn_pp_dofile(void) { return Vorn_pp_require(); }

// ------------------------------------------------------------------
// Code blocks of patterns

OP *Vorn_sv_compile_2op(SV *sv, OP **startop, const char *code, AV **padp) {
    ENTER;
    Vorn_lex_start(sv);
    SAVETMPS;
    // At compile time the code belongs to the package being compiled.
    if (VN_curcop == &VN_compiling) {
        SAVESPTR(VN_compiling.cop_stash);
        VN_compiling.cop_stash = VN_curstash;
    }
    name_eval_source("_<(%.10s_eval %lu)", code);
    SAVEHINTS();
    VN_hints = 0;
    SAVEOP();
    OP dummy;
    memset(&dummy, 0, sizeof dummy);
    dummy.op_type = OP_ENTEREVAL;
    VN_op = &dummy;
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_EVAL, VN_stack_sp, GIMME_SCALAR);
    PUSHEVAL(cx, OP_ENTEREVAL, (SV *)0);
    OP *start = vn_doeval(GIMME_SCALAR, startop);
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    VN_curpm = newpm;
    Vorn_cx_popeval(cx);
    // The root stays with the pattern only to free the tree.
    (*startop)->op_type = OP_NULL;
    (*startop)->op_ppaddr = VN_ppaddr[OP_NULL];
    Vorn_lex_end();
    *padp = (AV *)Vorn_sv_newref((SV *)VN_comppad);
    LEAVE;
    if (VN_curcop == &VN_compiling) VN_compiling.op_private = (U8)VN_hints;
    return start;
}
