// sub.cpp - definitions: the main program and eval bodies, subroutines
// (with forward declarations, redefinition and the BEGIN, END and INIT
// blocks), native and constant subs, formats, package, use and no, and
// do FILE.
#include "compiler/pad_internal.h"

static const char begin_not_safe[] = "BEGIN not safe after errors--compilation aborted";

// Every definition ends the same way: no line is pending any more, and
// the unit's compile state saved at the floor comes back.
static void end_definition(I32 floor) {
    VN_copline = NOLINE;
    if (VN_savestack_ix > floor) Vorn_leave_scope(floor);
}

// A warning about a definition points at the line where it began.
static void warn_at_pending_line(U32 category, const char *pat, const char *name) {
    U16 oldline = VN_curcop->cop_line;
    VN_curcop->cop_line = VN_copline;
    if (category == (U32)-1)
        Vorn_warn(pat, name);
    else
        Vorn_warner(category, pat, name);
    VN_curcop->cop_line = oldline;
}

// Subs of the package autouse are placeholders meant to be replaced.
static bool from_autouse(CV *cv) {
    GV *gv = CvGV(cv);
    HV *stash = gv ? GvSTASH(gv) : 0;
    return stash && HvNAME(stash) && strcmp(HvNAME(stash), "autouse") == 0;
}

static AV *new_args_array(void) {
    AV *av = Vorn_newAV();
    Vorn_av_extend(av, 0);
    AvFLAGS(av) = AVf_REIFY;
    return av;
}

// Calls the sub with one argument, discarding what it returns.
static void call_with(CV *cv, SV *arg) {
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 1);
    *++sp = arg;
    PUTBACK;
    vorn_call_sv((SV *)cv, G_DISCARD);
}

static const char *file_name(void) {
    GV *filegv = VN_curcop->cop_filegv;
    return filegv && GvGP(filegv) && GvSV(filegv) ? SvPV_nolen(GvSV(filegv)) : "";
}

// ---------------------------------------------------------------------
// The main program (Vorn_newPROG)

void Vorn_newPROG(OP *o) {
    if (VN_in_eval) {
        VN_eval_root = Vorn_newUNOP(OP_LEAVEEVAL, (VN_in_eval & EVAL_KEEPERR) ? OPf_SPECIAL : 0, o);
        VN_eval_start = Vorn_linklist(VN_eval_root);
        VN_eval_root->op_next = 0;
        Vorn_peep(VN_eval_start);
        return;
    }
    if (!o) return;
    o = Vorn_scalarvoid(o);
    if (o) o->op_flags |= OPf_PARENS;
    VN_main_root = Vorn_scope(o);
    VN_curcop = &VN_compiling;
    VN_main_start = LINKLIST(VN_main_root);
    VN_main_root->op_next = 0;
    Vorn_peep(VN_main_start);
    VN_compcv = 0;

    if (VN_vorndb & DBf_INTER) {
        CV *cv = vorn_get_cv("DB::postponed", 0);
        if (cv) call_with(cv, (SV *)VN_compiling.cop_filegv);
    }
}

// ---------------------------------------------------------------------
// Subroutines (Vorn_newSUB)

// Step 2: the name was only ever declared. Its stash entry holds the
// prototype text, or -1 for a declaration without one.
static CV *declare_stub(I32 floor, GV *gv, const char *ps) {
    SV *stub = (SV *)gv;
    if (SvTYPE(stub) > SVt_NULL) {
        if (!SvPOK(stub) && !(SvIOK(stub) && SvIVX(stub) == -1)) Vorn_warn("Runaway prototype");
        Vorn_cv_ckproto((CV *)stub, 0, ps);
    }
    if (ps)
        Vorn_sv_setpv(stub, ps);
    else
        Vorn_sv_setiv(stub, -1);
    Vorn_sv_free((SV *)VN_compcv);
    VN_compcv = 0;
    VN_sub_generation++;
    end_definition(floor);
    return 0;
}

// Step 3 for a sub that has a body (or is native, or promised): the new
// body replaces it.
static void replace_defined_sub(GV *gv, CV *cv, const char *name, OP *block) {
    if (VN_curstackinfo && VN_curstackinfo->kind == SI_SORT && VN_sortcop && VN_sortcop == CvSTART(cv))
        Vorn_croak("Can't redefine active sort subroutine %s", name);
    SV *const_sv = Vorn_cv_const_sv(cv);
    if (const_sv && Vorn_sv_cmp(const_sv, Vorn_op_const_sv(block, 0)) != 0)
        warn_at_pending_line((U32)-1, "Constant subroutine %s redefined", name);
    else if (Vorn_ckwarn(WARN_REDEFINE) && !from_autouse(cv))
        warn_at_pending_line(WARN_REDEFINE, const_sv ? "Constant subroutine %s redefined" : "Subroutine %s redefined",
                             name);
    GvCV(gv) = 0;
    Vorn_sv_free((SV *)cv);
}

// Step 4, reuse: references taken to the bodiless sub (\&f before the
// definition, an AUTOLOAD stub) must reach the body.
static CV *reuse_bodiless_sub(CV *cv) {
    CV *compcv = VN_compcv;
    Vorn_cv_undef(cv);
    CvFLAGS(cv) = CvFLAGS(compcv);
    CvOUTSIDE(cv) = CvOUTSIDE(compcv);
    CvOUTSIDE(compcv) = 0;
    CvPADLIST(cv) = CvPADLIST(compcv);
    CvPADLIST(compcv) = 0;
    // A closure compiled inside still names the unit as its outside.
    if (SvREFCNT(compcv) > 1) CvOUTSIDE(compcv) = (CV *)Vorn_sv_newref((SV *)cv);
    Vorn_sv_free((SV *)compcv);
    VN_compcv = cv;
    return cv;
}

// Step 4, install: a cached method of a base class gives way.
static void install_sub(GV *gv, CV *cv) {
    CV *cached = GvCV(gv);
    GvCV(gv) = cv;
    GvCVGEN(gv) = 0;
    if (cached && cached != cv) Vorn_sv_free((SV *)cached);
    VN_sub_generation++;
}

// Step 6.
static VORN_NORETURN void abort_begin(void) {
    if ((VN_in_eval & EVAL_KEEPERR) || !VN_errgv) Vorn_croak("%s", begin_not_safe);
    // The errors found so far are in $@ and not shown yet.
    SV *err = GvSV(VN_errgv);
    Vorn_sv_catpv(err, begin_not_safe);
    SV *msg = Vorn_sv_2mortal(Vorn_newSVsv(err));
    Vorn_croak("%s", SvPV_nolen(msg));
}

// Step 7: a closure prototype keeps only what clones share (captured
// variables, anonymous subs); other subs get @_ and their temporaries.
static void finish_pad(CV *cv) {
    if (AvFILLp(VN_comppad_name) < AvFILLp(VN_comppad)) Vorn_av_store(VN_comppad_name, AvFILLp(VN_comppad), 0);
    SV **names = AvARRAY(VN_comppad_name);
    if (CvCLONE(cv)) {
        for (I32 ix = AvFILLp(VN_comppad); ix > 0; ix--) {
            SV *sv = VN_curpad[ix];
            if (!sv || vn_is_immortal(sv)) continue;
            SV *namesv = names[ix];
            if (!vn_pad_no_name(namesv) && (SvFAKE(namesv) || *SvPVX(namesv) == '&')) continue;
            VN_curpad[ix] = &VN_sv_undef;
            Vorn_sv_free(sv);
        }
        return;
    }
    Vorn_av_store(VN_comppad, 0, (SV *)new_args_array());
    VN_curpad = AvARRAY(VN_comppad);
    names = AvARRAY(VN_comppad_name);
    for (I32 ix = AvFILLp(VN_comppad); ix > 0; ix--) {
        SV *sv = VN_curpad[ix];
        if (sv && !vn_is_immortal(sv) && vn_pad_no_name(names[ix]) && !PadMY(sv)) PadTMP_on(sv);
    }
}

// Step 8.
static void attach_body(CV *cv, OP *block) {
    CvROOT(cv) = Vorn_newUNOP(OP_LEAVESUB, 0, Vorn_scalarseq(block));
    CvSTART(cv) = LINKLIST(CvROOT(cv));
    CvROOT(cv)->op_next = 0;
    Vorn_peep(CvSTART(cv));
}

// Step 9, under the debugger: where the sub is, and whether the debugger
// waits for it.
static void tell_debugger(GV *gv) {
    if (!(VN_vorndb & DBf_SUBLINE) || VN_curstash == VN_debstash) return;
    SV *where = Vorn_newSVpvf("%s:%ld-%ld", file_name(), (long)VN_subline, (long)VN_curcop->cop_line);
    SV *name = Vorn_sv_newmortal();
    Vorn_gv_efullname3(name, gv, 0);
    GV *dbsub = Vorn_gv_HVadd(Vorn_gv_fetchpv("DB::sub", GV_ADDMULTI, SVt_PVHV));
    Vorn_hv_store(GvHV(dbsub), SvPVX(name), SvCUR(name), where, 0);
    GV *postponed = Vorn_gv_fetchpv("DB::postponed", GV_ADDMULTI, SVt_PVHV);
    HV *waiting = GvHV(postponed);
    if (waiting && Vorn_hv_exists(waiting, SvPVX(name), SvCUR(name)) && GvCV(postponed))
        call_with(GvCV(postponed), name);
}

// Step 9, BEGIN: runs now, with the compile-time position and $/ of its
// own. The glob's reference to the sub passes to the list.
static void run_begin(GV *gv, CV *cv) {
    I32 oldscope = VN_scopestack_ix;
    ENTER;
    SAVESPTR(VN_compiling.cop_filegv);
    SAVEI16(VN_compiling.cop_line);
    if (VN_rs) {
        Vorn_save_svref(&VN_rs);
        Vorn_sv_setsv(VN_rs, VN_nrs);
    }
    if (!VN_beginav) VN_beginav = Vorn_newAV();
    Vorn_av_push(VN_beginav, (SV *)cv);
    GvCV(gv) = 0;
    Vorn_call_list(oldscope, VN_beginav);
    VN_curcop = &VN_compiling;
    VN_compiling.op_private = (U8)VN_hints;
    LEAVE;
}

// Step 9, END and INIT: kept for later (END blocks run last defined
// first). The glob's reference passes to the list.
static void collect_special(GV *gv, CV *cv, const char *s) {
    if (strcmp(s, "END") == 0) {
        if (!VN_endav) VN_endav = Vorn_newAV();
        Vorn_av_unshift(VN_endav, 1);
        Vorn_av_store(VN_endav, 0, (SV *)cv);
    } else {
        if (!VN_initav) VN_initav = Vorn_newAV();
        Vorn_av_push(VN_initav, (SV *)cv);
    }
    GvCV(gv) = 0;
}

CV *Vorn_newSUB(I32 floor, OP *o, OP *proto, OP *block) {
    // 1. The name and prototype ops go when the unit's scope is left.
    const char *name = o ? SvPV_nolen(cSVOPx(o)->op_sv) : 0;
    GV *gv = Vorn_gv_fetchpv(name ? name : "__ANON__", GV_ADDMULTI | (block ? 0 : GV_NOINIT), SVt_PVCV);
    const char *ps = proto ? SvPV_nolen(cSVOPx(proto)->op_sv) : 0;
    if (o) SAVEFREEOP(o);
    if (proto) SAVEFREEOP(proto);

    // 2.
    if (SvTYPE(gv) != SVt_PVGV) return declare_stub(floor, gv, ps);

    // 3.
    CV *cv = (name && !GvCVGEN(gv)) ? GvCV(gv) : 0;
    if (cv) {
        Vorn_cv_ckproto(cv, gv, ps);
        if (CvROOT(cv) || CvXSUB(cv) || (GvFLAGS(gv) & GVf_ASSUMECV)) {
            if (!block) {
                // A redundant declaration of a defined sub.
                SAVEFREESV(VN_compcv);
                end_definition(floor);
                return cv;
            }
            replace_defined_sub(gv, cv, name, block);
            cv = 0;
        }
    }

    // 4.
    if (cv) {
        reuse_bodiless_sub(cv);
    } else {
        cv = VN_compcv;
        if (name) install_sub(gv, cv);
    }

    // 5.
    CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
    CvFILEGV(cv) = VN_curcop->cop_filegv;
    CvSTASH(cv) = VN_curstash;
    if (ps) Vorn_sv_setpv((SV *)cv, ps);

    // 6.
    if (VN_error_count) {
        Vorn_op_free(block);
        block = 0;
        if (name && strcmp(vn_sub_basename(name), "BEGIN") == 0) abort_begin();
    }

    // 7.
    if (!block) {
        end_definition(floor);
        return cv;
    }
    finish_pad(cv);

    // 8.
    attach_body(cv, block);

    // 9. A BEGIN block is gone once it has run: nothing is returned.
    if (name) {
        tell_debugger(gv);
        const char *s = vn_sub_basename(name);
        if (strcmp(s, "BEGIN") == 0) {
            run_begin(gv, cv);
            cv = 0;
        } else if ((strcmp(s, "END") == 0 || strcmp(s, "INIT") == 0) && !VN_error_count) {
            collect_special(gv, cv, s);
        }
    }

    // 10.
    end_definition(floor);
    return cv;
}

// ---------------------------------------------------------------------
// Native subs (Vorn_newXS)

// An existing sub of the name: a cached method is dropped, a defined one
// replaced. Returns a bodiless one to reuse, or null.
static CV *xs_existing_sub(GV *gv, const char *name) {
    CV *cv = GvCV(gv);
    if (!cv) return 0;
    if (GvCVGEN(gv)) {
        GvCV(gv) = 0;
        GvCVGEN(gv) = 0;
        Vorn_sv_free((SV *)cv);
        return 0;
    }
    if (CvROOT(cv) || CvXSUB(cv) || (GvFLAGS(gv) & GVf_ASSUMECV)) {
        if (Vorn_ckwarn(WARN_REDEFINE) && !from_autouse(cv))
            warn_at_pending_line(WARN_REDEFINE, "Subroutine %s redefined", name);
        GvCV(gv) = 0;
        Vorn_sv_free((SV *)cv);
        return 0;
    }
    return cv;
}

CV *Vorn_newXS(const char *name, void (*subaddr)(CV *), const char *filename) {
    GV *gv = Vorn_gv_fetchpv(name ? name : "__ANON__", GV_ADDMULTI, SVt_PVCV);
    CV *cv = name ? xs_existing_sub(gv, name) : 0;
    if (cv) {
        Vorn_cv_undef(cv);
    } else {
        cv = (CV *)Vorn_newSV(0);
        Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
        if (name) install_sub(gv, cv);
    }
    CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
    CvFILEGV(cv) = Vorn_gv_fetchfile(filename ? filename : "");
    CvXSUB(cv) = subaddr;

    if (!name) {
        CvFLAGS(cv) |= CVf_ANON;
        return cv;
    }
    const char *s = vn_sub_basename(name);
    if (strcmp(s, "BEGIN") == 0) {
        if (!VN_beginav) VN_beginav = Vorn_newAV();
        Vorn_av_push(VN_beginav, (SV *)cv);
        GvCV(gv) = 0;
    } else if (strcmp(s, "END") == 0 || strcmp(s, "INIT") == 0) {
        collect_special(gv, cv, s);
    }
    return cv;
}

// ---------------------------------------------------------------------
// Constant subs (Vorn_newCONSTSUB)

// sub name () { value }, compiled in the given package.
void Vorn_newCONSTSUB(HV *stash, const char *name, SV *sv) {
    U32 hints = VN_hints;
    HV *old_cop_stash = VN_curcop->cop_stash;
    HV *old_curstash = VN_curstash;
    U16 oldline = VN_curcop->cop_line;
    VN_curcop->cop_line = VN_copline;
    VN_hints &= ~HINT_BLOCK_SCOPE;
    if (stash) VN_curstash = VN_curcop->cop_stash = stash;

    I32 floor = Vorn_start_subparse(0, 0);
    OP *nameop = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(name, 0));
    OP *protoop = Vorn_newSVOP(OP_CONST, 0, &VN_sv_no);  // "": no arguments
    OP *body = Vorn_newSTATEOP(0, 0, Vorn_newSVOP(OP_CONST, 0, sv));
    Vorn_newSUB(floor, nameop, protoop, body);

    VN_hints = hints;
    VN_curcop->cop_stash = old_cop_stash;
    VN_curstash = old_curstash;
    VN_curcop->cop_line = oldline;
}

// ---------------------------------------------------------------------
// Formats (Vorn_newFORM)

void Vorn_newFORM(I32 floor, OP *o, OP *block) {
    const char *name = o ? SvPV_nolen(cSVOPx(o)->op_sv) : "STDOUT";
    GV *gv = Vorn_gv_fetchpv(name, GV_ADD, SVt_PVFM);
    GvMULTI_on(gv);
    CV *old = GvFORM(gv);
    if (old) {
        if (Vorn_ckwarn(WARN_REDEFINE)) warn_at_pending_line(WARN_REDEFINE, "Format %s redefined", name);
        GvFORM(gv) = 0;
        Vorn_sv_free((SV *)old);
    }
    CV *cv = VN_compcv;
    GvFORM(gv) = cv;
    CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
    CvFILEGV(cv) = VN_curcop->cop_filegv;

    for (I32 ix = AvFILLp(VN_comppad); ix > 0; ix--) {
        SV *sv = VN_curpad[ix];
        if (sv && !PadMY(sv) && !vn_is_immortal(sv)) PadTMP_on(sv);
    }
    CvROOT(cv) = Vorn_newUNOP(OP_LEAVEWRITE, 0, Vorn_scalarseq(block));
    CvSTART(cv) = LINKLIST(CvROOT(cv));
    CvROOT(cv)->op_next = 0;
    Vorn_peep(CvSTART(cv));
    // The name lives in o until here.
    Vorn_op_free(o);
    end_definition(floor);
}

// ---------------------------------------------------------------------
// package, use and no, do FILE

// The package name as the compiler saw it last, for the scope of the
// package statement; freed when that scope is left.
static void set_package_name(const char *name, STRLEN len) {
    VN_curstname = Vorn_newSVpvn(name, len);
    SAVEFREESV(VN_curstname);
}

void Vorn_package(OP *o) {
    SAVEHPTR(VN_curstash);
    SAVESPTR(VN_curstname);
    if (o) {
        STRLEN len;
        const char *name = SvPV(cSVOPx(o)->op_sv, len);
        VN_curstash = Vorn_gv_stashpvn(name, len, 1);
        set_package_name(name, len);
        Vorn_op_free(o);
    } else {
        set_package_name("<none>", 6);
        VN_curstash = 0;
    }
    VN_copline = NOLINE;
    VN_expect = XSTATE;
}

// A sub of that name imported into the current package, or into
// CORE::GLOBAL, overrides the built-in.
static GV *override_of(const char *builtin) {
    GV *gv = Vorn_gv_fetchpv(builtin, 0, SVt_PVCV);
    if (gv && isGV(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV)) return gv;
    char global[64];
    snprintf(global, sizeof global, "CORE::GLOBAL::%s", builtin);
    gv = Vorn_gv_fetchpv(global, 0, SVt_PVCV);
    return gv && isGV(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV) ? gv : 0;
}

// A call of the overriding sub with the one argument.
static OP *call_override(GV *gv, OP *arg) {
    OP *subop = Vorn_scalar(Vorn_newUNOP(OP_RV2CV, 0, Vorn_newGVOP(OP_GV, 0, gv)));
    return Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, arg, subop));
}

// module->method(args), with the module name copied so that the op trees
// do not share it.
static OP *method_call(OP *module, const char *method, OP *args) {
    OP *pack = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVsv(cSVOPx(module)->op_sv));
    OP *meth = Vorn_newUNOP(OP_METHOD, 0, Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(method, 0)));
    return Vorn_convert(OP_ENTERSUB, OPf_STACKED | OPf_SPECIAL,
                        Vorn_append_elem(OP_LIST, Vorn_prepend_elem(OP_LIST, pack, Vorn_list(args)), meth));
}

static bool numeric_const(OP *o) { return o && o->op_type == OP_CONST && SvNIOK(cSVOPx(o)->op_sv); }

void Vorn_utilize(int aver, I32 floor, OP *version, OP *id, OP *arg) {
    // 1.
    if (id->op_type != OP_CONST) Vorn_croak("Module name must be constant");

    // 2. use Module LIST puts a lone non-numeric list in the version slot.
    OP *veop = 0;
    if (version) {
        if (!arg && !numeric_const(version)) {
            arg = version;
        } else {
            if (!numeric_const(version)) Vorn_croak("Version number must be constant number");
            veop = method_call(id, "VERSION", version);
        }
    }

    // 3. use Module () and use 5.004 import nothing.
    OP *imop;
    if (arg && arg->op_type == OP_STUB) {
        imop = arg;
    } else if (SvNIOK(cSVOPx(id)->op_sv)) {
        imop = 0;
        Vorn_op_free(arg);  // use 5.004 has nothing to pass
    } else {
        imop = method_call(id, aver ? "import" : "unimport", arg);
    }

    // 4.
    GV *gv = override_of("require");
    OP *rqop = gv ? call_override(gv, id) : Vorn_newUNOP(OP_REQUIRE, 0, id);

    // 5. The three run at once, as a BEGIN block.
    OP *body = Vorn_append_elem(OP_LINESEQ,
                                Vorn_append_elem(OP_LINESEQ, Vorn_newSTATEOP(0, 0, rqop), Vorn_newSTATEOP(0, 0, veop)),
                                Vorn_newSTATEOP(0, 0, imop));
    Vorn_newSUB(floor, Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv("BEGIN", 5)), 0, body);

    // 6.
    VN_copline = NOLINE;
    VN_expect = XSTATE;
}

OP *Vorn_dofile(OP *term) {
    GV *gv = override_of("do");
    if (gv) return call_override(gv, term);
    return Vorn_newUNOP(OP_DOFILE, 0, Vorn_scalar(term));
}
