// pp_sub.cpp - subroutine calls and method lookup.
//
// A call never recurses into the run loop in C: entersub pushes a sub
// context and returns the callee's first op, and leavesub (with return,
// in pp_ctl.cpp) returns the op saved on the return-op stack. Native subs
// are the exception: they are C functions and are called directly.
//
// Each recursion depth of a sub has its own pad, built the first time the
// depth is reached and kept in the sub's pad list for later calls.
#include "runtime/pp_core_internal.h"

// Warning category of deep recursion.
enum { WARN_RECURSION = 27 };

// ------------------------------------------------------------------
// Finding the code value (step 1)

// Get-magic has run already: the text is read without fetching again.
static CV *code_by_name(SV *sv) {
    if (!SvOK(sv)) Vorn_croak(VN_no_usym, "a subroutine");
    const char *sym = SvPOKp(sv) ? SvPVX(sv) : SvPV_nolen(sv);
    if (VN_op->op_private & OPpSTRICT_REFS) Vorn_croak(VN_no_symref, sym, "a subroutine");
    return vorn_get_cv(sym, 1);
}

static CV *code_by_ref(SV *sv) {
    if (VN_amagic_generation) {
        while (SvAMAGIC(sv)) {
            SV *tmp = Vorn_amagic_call(sv, &VN_sv_undef, AMG_TO_CV, AMGf_noright | AMGf_unary);
            if (!tmp) break;
            if (!SvROK(tmp)) Vorn_croak("Overloaded dereference did not return a reference");
            if (tmp == sv || SvRV(tmp) == SvRV(sv)) break;
            sv = tmp;
        }
    }
    SV *cv = SvRV(sv);
    if (!cv || SvTYPE(cv) != SVt_PVCV) Vorn_croak("Not a CODE reference");
    return (CV *)cv;
}

// The code value the item stands for; null for the no-op call through
// VN_sv_yes (a method that did not need to exist).
static CV *resolve_code(SV *sv) {
    if (!sv) Vorn_croak("Not a CODE reference");
    switch (SvTYPE(sv)) {
    case SVt_PVCV:
        return (CV *)sv;
    case SVt_PVAV:
    case SVt_PVHV:
        Vorn_croak("Not a CODE reference");
    case SVt_PVGV: {
        CV *cv = GvCVu((GV *)sv);
        if (cv) return cv;
        HV *stash;
        GV *gv;
        return Vorn_sv_2cv(sv, &stash, &gv, 1);
    }
    default:
        if (sv == &VN_sv_yes) return 0;
        if (SvROK(sv)) return code_by_ref(sv);
        if (SvGMAGICAL(sv)) {
            Vorn_mg_get(sv);
            if (SvROK(sv)) return code_by_ref(sv);
        }
        return code_by_name(sv);
    }
}

// Step 3: a declaration without a body is completed from the glob or by
// AUTOLOAD, or the call fails.
static CV *defined_code(CV *cv) {
    for (;;) {
        if (!cv) Vorn_croak("Not a CODE reference");
        if (CvROOT(cv) || CvXSUB(cv)) return cv;
        GV *gv = CvGV(cv);
        if ((CvFLAGS(cv) & CVf_ANON) || !gv || !GvGP(gv)) Vorn_croak("Undefined subroutine called");
        if (GvCV(gv) != cv) {
            cv = GvCV(gv);
            continue;
        }
        GV *autogv = Vorn_gv_autoload4(GvSTASH(gv), GvNAME(gv), (STRLEN)GvNAMELEN(gv), 0);
        if (autogv && GvCV(autogv)) {
            cv = GvCV(autogv);
            continue;
        }
        SV *name = Vorn_sv_newmortal();
        Vorn_gv_efullname3(name, gv, 0);
        Vorn_croak("Undefined subroutine &%s called", SvPVX(name));
    }
}

// ------------------------------------------------------------------
// The debugger's sub hook (step 4)

// The hook learns what is called by name, or by a reference where a name
// would be ambiguous.
static void tell_debugger(CV *cv, SV *called) {
    SV *dbsv = GvSV(VN_DBsub);
    if (VN_vorndb & 0x40) {
        SvUPGRADE(dbsv, SVt_PVIV);
        Vorn_save_iv(&SvIVX(dbsv));
        dbsv->flags |= SVf_INT_OK | SVp_INT_OK;
        SvIVX(dbsv) = (IV)(intptr_t)cv;  // the address, cut to an integer value
        return;
    }
    Vorn_save_item(dbsv);
    GV *gv = CvGV(cv);
    bool by_ref = (CvFLAGS(cv) & (CVf_ANON | CVf_CLONED)) || !gv || !GvGP(gv) ||
                  strcmp(GvNAME(gv), "END") == 0;
    if (!by_ref && GvCV(gv) != cv) {
        if (called && SvTYPE(called) == SVt_PVGV && GvCV((GV *)called) == cv) gv = (GV *)called;
        else by_ref = true;
    }
    if (by_ref) Vorn_sv_setsv(dbsv, Vorn_sv_2mortal(Vorn_newRV((SV *)cv)));
    else Vorn_gv_efullname3(dbsv, gv, 0);
}

static CV *debugger_sub(CV *cv, SV *called) {
    tell_debugger(cv, called);
    if (CvXSUB(cv)) VN_curcopdb = VN_curcop;
    CV *hook = GvCV(VN_DBsub);
    if (!hook) Vorn_croak("No DBsub routine");
    return hook;
}

// ------------------------------------------------------------------
// Native subs (step 5)

typedef I32 (*oldstyle_xsub)(int, int, int);

static void call_oldstyle(CV *cv) {
    SV **sp = VN_stack_sp;
    SV **mark = VN_stack_base + POPMARK;
    I32 items = (I32)(sp - mark);
    // One slot up: the old convention leaves the slot after the mark free.
    if (VN_stack_max - sp < 1) {
        I32 markix = (I32)(mark - VN_stack_base);
        sp = Vorn_stack_grow(sp, sp, 1);
        mark = VN_stack_base + markix;
    }
    for (SV **p = sp; p > mark; p--) p[1] = p[0];
    VN_stack_sp = mark + 1;
    oldstyle_xsub fn = (oldstyle_xsub)(void *)CvXSUB(cv);
    items = fn((int)(intptr_t)CvXSUBANY(cv), (int)(mark - VN_stack_base + 1), (int)items);
    VN_stack_sp = VN_stack_base + items;
}

static void call_xsub(CV *cv, bool hasargs, U8 gimme) {
    I32 markix = TOPMARK;
    if (!hasargs) {
        // &name; passes the caller's @_ on.
        AV *av = GvAV(VN_defgv);
        I32 items = av ? AvFILLp(av) + 1 : 0;
        if (items > 0) {
            SV **sp = VN_stack_sp;
            if (VN_stack_max - sp < items) sp = Vorn_stack_grow(sp, sp, items);
            for (I32 i = 0; i < items; i++) sp[i + 1] = AvARRAY(av)[i] ? AvARRAY(av)[i] : &VN_sv_undef;
            VN_stack_sp = sp + items;
        }
    }
    if (VN_curcopdb) {
        Vorn_save_sptr((SV **)&VN_curcop);
        VN_curcop = VN_curcopdb;
        VN_curcopdb = 0;
    }
    CvXSUB(cv)(cv);
    if (gimme == GIMME_SCALAR && ++markix != (I32)(VN_stack_sp - VN_stack_base)) {
        if (markix > (I32)(VN_stack_sp - VN_stack_base)) VN_stack_base[markix] = &VN_sv_undef;
        else VN_stack_base[markix] = *VN_stack_sp;
        VN_stack_sp = VN_stack_base + markix;
    }
}

// ------------------------------------------------------------------
// Subs in Vorn (steps 6 to 8)

// A pad for one more recursion depth: variables declared in an outer
// unit, and named subs, are shared with the previous depth; the sub's own
// lexicals and its temporaries are new.
static void add_recursion_pad(AV *padlist, I32 depth) {
    AV *names = (AV *)AvARRAY(padlist)[0];
    AV *prev = (AV *)AvARRAY(padlist)[depth - 1];
    I32 fill = AvFILLp(prev);
    I32 nfill = names ? AvFILLp(names) : -1;
    AV *pad = Vorn_newAV();
    Vorn_av_extend(pad, fill);
    for (I32 ix = fill; ix > 0; ix--) {
        SV *name = ix <= nfill ? AvARRAY(names)[ix] : 0;
        SV *sv;
        if (name && name != &VN_sv_undef && SvPOK(name)) {
            char sigil = SvPVX(name)[0];
            if (SvFAKE(name) || sigil == '&') {
                sv = Vorn_sv_newref(AvARRAY(prev)[ix]);
            } else {
                sv = sigil == '@' ? (SV *)Vorn_newAV() : sigil == '%' ? (SV *)Vorn_newHV() : Vorn_newSV(0);
                sv->flags |= SVs_PAD_INUSE | SVs_PAD_LEXICAL;
            }
        } else {
            sv = Vorn_newSV(0);
            sv->flags |= SVs_PAD_INUSE | SVs_PAD_TEMP;
        }
        Vorn_av_store(pad, ix, sv);
    }
    AV *args = Vorn_newAV();
    Vorn_av_extend(args, 0);
    AvFLAGS(args) = AVf_REIFY;
    Vorn_av_store(pad, 0, (SV *)args);
    Vorn_av_store(padlist, depth, (SV *)pad);
}

static void warn_deep_recursion(CV *cv) {
    if (!Vorn_ckwarn(WARN_RECURSION)) return;
    if ((VN_vorndb & 0x01) && VN_DBsub && GvCV(VN_DBsub) == cv) return;
    GV *gv = CvGV(cv);
    if ((CvFLAGS(cv) & CVf_ANON) || !gv || !GvGP(gv)) {
        Vorn_warner(WARN_RECURSION, "Deep recursion on anonymous subroutine");
        return;
    }
    SV *name = Vorn_sv_newmortal();
    Vorn_gv_efullname3(name, gv, 0);
    Vorn_warner(WARN_RECURSION, "Deep recursion on subroutine \"%s\"", SvPVX(name));
}

// The pad's @_ becomes the current @_ and aliases the arguments, which
// lose their mortal flag so that no copy can steal their buffers.
static inline __attribute__((always_inline)) void bind_args(CONTEXT *cx, SV **first, I32 items) {
    AV *av = (AV *)VN_curpad[0];
    if (!av || SvTYPE(av) != SVt_PVAV) {
        av = Vorn_newAV();
        VN_curpad[0] = (SV *)av;
    }
    if (AvREAL(av)) Vorn_av_clear(av);
    AvFLAGS(av) = AVf_REIFY;
    GP *gp = GvGP(VN_defgv);
    cx->u.blk.u.sub.saved_args = gp->gp_av;
    SvREFCNT(av)++;
    gp->gp_av = av;
    cx->u.blk.u.sub.args = av;
    if (items > AvMAX(av) + 1) {
        I32 front = (I32)(AvARRAY(av) - AvALLOC(av));
        if (front) {
            AvMAX(av) += front;
            AvARRAY(av) = AvALLOC(av);
        }
        if (items > AvMAX(av) + 1) {
            AvALLOC(av) = (SV **)realloc(AvALLOC(av), (size_t)items * sizeof(SV *));
            AvARRAY(av) = AvALLOC(av);
            AvMAX(av) = items - 1;
        }
    }
    // Calls pass a handful of arguments: a plain loop beats the call.
    SV **dst = AvARRAY(av);
    for (I32 i = 0; i < items; i++) {
        SV *arg = first[i];
        dst[i] = arg;
        if (arg) arg->flags &= ~SVs_MORTAL;
    }
    AvFILLp(av) = items - 1;
}

// The declaration of my $x = shift when op, a body's first op after its
// first statement boundary, begins that statement: the gv of *_ marked to
// shift its array, then the shift and the declaration marked to assign
// it. Null for any other op.
static inline OP *args_shift_into_my(OP *op) {
    if (op->op_type != OP_GV || (op->op_private & (OPpGV_ARRAY | OPpGV_SHIFT)) != (OPpGV_ARRAY | OPpGV_SHIFT) ||
        (SV *)((GVOP *)op)->op_gv != (SV *)VN_defgv)
        return 0;
    OP *my = op->op_next->op_next->op_next;
    return my && my->op_type == OP_PADSV && (my->op_private & OPpPADSV_ASSIGN) ? my : 0;
}

// The return-op stack push, with the growth left to the function.
static inline void push_return_op(OP *op) {
    I32 ix = VN_retstack_ix;
    if (ix < VN_retstack_max) {
        VN_retstack[ix] = op;
        VN_retstack_ix = ix + 1;
    } else {
        Vorn_push_return(op);
    }
}

// Runs after the frame's scope is entered and the callee's temporaries
// floor is set: floor and pad are the caller's, which the frame keeps in
// its record (CX_SUB_SCOPE) for whoever leaves its scope.
static inline __attribute__((always_inline)) OP *enter_vorn_sub(CV *cv, bool hasargs, U8 gimme, I32 floor,
                                                                SV **callerpad) {
    SV **sp = VN_stack_sp;
    SV **mark = VN_stack_base + POPMARK;
    I32 items = (I32)(sp - mark);
    push_return_op(VN_op->op_next);
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_SUB | CX_SUB_SCOPE, mark, gimme);
    PUSHSUB(cx, cv, hasargs);
    cx->u.blk.u.sub.saved_pad = callerpad;
    cx->u.blk.u.sub.saved_tmps_floor = floor;
    I32 depth = ++CvDEPTH(cv);
    AV *padlist = CvPADLIST(cv);
    if (depth < 2) SvREFCNT(cv)++;
    else if (depth > AvFILLp(padlist)) add_recursion_pad(padlist, depth);
    SV **pad = AvARRAY((AV *)AvARRAY(padlist)[depth]);
    VN_curpad = pad;
    OP *start = CvSTART(cv);
    if (VORN_LIKELY(depth != 100)) {
        // The body's first statement boundary is made here when it has
        // nothing to sweep and no signal to take: the frame's floor is
        // the mark, and the temporaries floor was just set. (A sub with a
        // body always has its first op.)
        if (VORN_LIKELY(start->op_type == OP_NEXTSTATE && VN_tmps_ix == VN_tmps_floor && !VN_sig_pending)) {
            OP *first = start->op_next;
            OP *my = args_shift_into_my(first);
            SV *args = pad[0];
            if (hasargs && my && items >= 1 && VN_stack_max - mark >= 2 && args &&
                (SvFLAGS(args) & (SVTYPEMASK | SVf_READONLY | SVs_MAGICAL)) == SVt_PVAV) {
                // my $x = shift as the first statement: the first
                // argument goes into the variable and @_ holds the rest,
                // as the shift would leave them.
                SV *value = mark[1];
                bind_args(cx, mark + 2, items - 1);
                if (value) value->flags &= ~SVs_MORTAL;
                else value = &VN_sv_undef;
                vn_make_boundary(start, mark);
                return vn_shift_into_my_at(my, mark, value);
            }
            if (hasargs) bind_args(cx, mark + 1, items);
            return vn_make_boundary(start, mark);
        }
        if (hasargs) bind_args(cx, mark + 1, items);
        return start;
    }
    if (hasargs) bind_args(cx, mark + 1, items);
    warn_deep_recursion(cv);
    return start;
}

// Any other call: by reference or name, of a declaration still to be
// completed, of a native sub, or under the debugger.
static VN_NOINLINE OP *entersub_general(SV *called, bool hasargs) {
    CV *cv = resolve_code(called);
    if (!cv) {
        if (hasargs) VN_stack_sp = VN_stack_base + POPMARK;
        return VN_op->op_next;
    }
    ENTER;
    I32 floor = VN_tmps_floor;
    SAVETMPS;
    cv = defined_code(cv);
    U8 gimme = vn_gimme(VN_op);
    if ((VN_op->op_private & OPpENTERSUB_DB) && VN_DBsub && GvGP(VN_DBsub) && GvCV(VN_DBsub) &&
        !(CvFLAGS(cv) & CVf_NODEBUG))
        cv = debugger_sub(cv, called);
    if (!CvXSUB(cv)) {
        // The save entries stay as well: the frame's own copy restores the
        // same values again.
        SAVESPTR(VN_curpad);
        return enter_vorn_sub(cv, hasargs, gimme, floor, VN_curpad);
    }
    if (CvFLAGS(cv) & CVf_OLDSTYLE) call_oldstyle(cv);
    else call_xsub(cv, hasargs, gimme);
    LEAVE;
    return VN_op->op_next;
}

static inline __attribute__((always_inline)) OP *entersub_with(SV *called) {
    bool hasargs = (VN_op->op_flags & OPf_STACKED) != 0;
    // The usual call: a named sub with a body, no debugger.
    if (called && SvTYPE(called) == SVt_PVGV && !(VN_op->op_private & OPpENTERSUB_DB)) {
        CV *cv = GvCVu((GV *)called);
        if (cv && CvROOT(cv) && !CvXSUB(cv)) {
            U8 gimme = vn_gimme(VN_op);
            I32 floor = VN_tmps_floor;
            vorn_scope_push();
            VN_tmps_floor = VN_tmps_ix;
            return enter_vorn_sub(cv, hasargs, gimme, floor, VN_curpad);
        }
    }
    return entersub_general(called, hasargs);
}

OP *Vorn_pp_entersub(void) {
    SV *called = *VN_stack_sp--;
    return entersub_with(called);
}

OP *vorn_entersub_glob(SV *gv) {
    return entersub_with(gv);
}

// ------------------------------------------------------------------
// Method lookup

static bool identifier_start(const char *s) {
    unsigned char c = (unsigned char)s[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
    return (VN_curcop->op_private & OPpHINT_UTF8) && c >= 0xC0;
}

// The package an invocant that is no reference names: a filehandle (the
// invocant becomes a reference to its glob) or a package, created if
// missing.
static HV *invocant_package(SV **slot, SV *ob, const char *name) {
    STRLEN len = 0;
    const char *pack = 0;
    if (SvPOKp(ob)) {
        pack = SvPVX(ob);
        len = SvCUR(ob);
    } else if (SvOK(ob)) {
        pack = SvPV(ob, len);
    }
    if (!pack || !len)
        Vorn_croak("Can't call method \"%s\" %s", name,
                   SvOK(ob) ? "without a package or object reference" : "on an undefined value");
    GV *iogv = Vorn_gv_fetchpv(pack, 0, SVt_PVIO);
    if (iogv && SvTYPE(iogv) == SVt_PVGV && GvGP(iogv) && GvIOp(iogv)) {
        IO *io = GvIOp(iogv);
        *slot = Vorn_sv_2mortal(Vorn_newRV((SV *)iogv));
        if (!SvOBJECT(io)) Vorn_croak("Can't call method \"%s\" on unblessed reference", name);
        return SvSTASH(io);
    }
    if (!identifier_start(pack))
        Vorn_croak("Can't call method \"%s\" without a package or object reference", name);
    return Vorn_gv_stashpvn(pack, len, 1);
}

static HV *invocant_stash(const char *name) {
    SV **slot = VN_stack_base + TOPMARK + 1;
    SV *ob = slot <= VN_stack_sp ? *slot : 0;
    if (!ob) Vorn_croak("Can't call method \"%s\" on an undefined value", name);
    SvGETMAGIC(ob);
    if (!SvROK(ob)) return invocant_package(slot, ob, name);
    SV *referent = SvRV(ob);
    if (!referent || !SvOBJECT(referent)) Vorn_croak("Can't call method \"%s\" on unblessed reference", name);
    return SvSTASH(referent);
}

// "Pkg::meth" names the package searched; "SUPER::meth" (and a plain
// name) are reported against the package where the search began.
static void method_not_found(const char *name, HV *stash) {
    const char *leaf = name, *sep = 0;
    for (const char *p = name; *p; p++) {
        if (*p == '\'') {
            sep = p;
            leaf = p + 1;
        } else if (p[0] == ':' && p[1] == ':') {
            sep = p;
            leaf = p + 2;
            p++;
        }
    }
    const char *pack;
    int packlen;
    if (sep && !(sep - name == 5 && memcmp(name, "SUPER", 5) == 0)) {
        pack = name;
        packlen = (int)(sep - name);
    } else {
        HV *where = sep ? VN_curcop->cop_stash : stash;
        if (!where) where = VN_curstash ? VN_curstash : VN_defstash;
        pack = where && HvNAME(where) ? HvNAME(where) : "main";
        packlen = (int)strlen(pack);
    }
    Vorn_croak("Can't locate object method \"%s\" via package \"%.*s\"", leaf, packlen, pack);
}

OP *Vorn_pp_method(void) {
    SV *sv = *VN_stack_sp;
    if (SvROK(sv) && SvRV(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV) {
        *VN_stack_sp = SvRV(sv);
        return VN_op->op_next;
    }
    const char *name = SvPV_nolen(sv);
    HV *stash = invocant_stash(name);
    GV *gv = Vorn_gv_fetchmethod(stash, name);
    if (!gv) method_not_found(name, stash);
    *VN_stack_sp = SvTYPE(gv) == SVt_PVGV ? (SV *)GvCV(gv) : (SV *)gv;
    return VN_op->op_next;
}
