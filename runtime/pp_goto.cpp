// pp_goto.cpp - goto and dump: goto &sub, which replaces the running
// sub's frame with a call of another sub on the same arguments, and goto
// LABEL, which searches the op trees of the enclosing frames for the
// labelled statement and rebuilds the blocks down to it.
#include "runtime/ctl_internal.h"

// ------------------------------------------------------------------
// goto &sub

// The sub to go to, completed from its glob or by AUTOLOAD when only a
// declaration exists.
static CV *goto_target(CV *cv) {
    for (;;) {
        if (CvROOT(cv) || CvXSUB(cv)) return cv;
        GV *gv = CvGV(cv);
        if (!gv || !GvGP(gv)) Vorn_croak("Goto undefined subroutine");
        if (GvCV(gv) && GvCV(gv) != cv) {
            cv = GvCV(gv);
            continue;
        }
        GV *autogv = Vorn_gv_autoload4(GvSTASH(gv), GvNAME(gv), (STRLEN)GvNAMELEN(gv), 0);
        if (autogv && GvCV(autogv) && GvCV(autogv) != cv) {
            cv = GvCV(autogv);
            continue;
        }
        SV *name = Vorn_sv_newmortal();
        Vorn_gv_efullname3(name, gv, 0);
        Vorn_croak("Goto undefined subroutine &%s", SvPVX(name));
    }
}

// The frame's own @_ goes back on the stack above its base as the new
// arguments. When @_ owned its elements (it was assigned to), they are
// handed over to the temporaries, which keep them for the new call.
static SV **push_frame_args(CONTEXT *cx, SV **sp) {
    AV *av = cx->u.blk.u.sub.args;
    I32 items = AvFILLp(av) + 1;
    EXTEND(sp, items);
    bool owned = AvREAL(av) != 0;
    if (owned) AvFLAGS(av) &= (U8)~AVf_REAL;
    for (I32 i = 0; i < items; i++) {
        SV *sv = AvARRAY(av)[i];
        if (!sv) sv = Vorn_sv_newmortal();
        else if (owned) Vorn_sv_2mortal(sv);
        *++sp = sv;
    }
    return sp;
}

static U8 want_bits(U8 gimme) {
    if (gimme == GIMME_VOID) return OPf_WANT_VOID;
    return gimme == GIMME_LIST ? OPf_WANT_LIST : OPf_WANT_SCALAR;
}

// Tracing: the sub hook's variable names the sub gone to, and DB::goto
// hears of it.
static void tell_debugger(CV *cv) {
    if (!VN_DBsub || !GvGP(VN_DBsub)) return;
    SV *dbsv = GvSV(VN_DBsub);
    if (!dbsv) return;
    if (VN_vorndb & DBf_SUB_NN) {
        Vorn_sv_setiv(dbsv, (IV)(intptr_t)cv);
    } else {
        Vorn_save_item(dbsv);
        if (CvGV(cv)) Vorn_gv_efullname3(dbsv, CvGV(cv), 0);
    }
    if (!(VN_vorndb & DBf_GOTO)) return;
    CV *gotocv = vorn_get_cv("DB::goto", 0);
    if (!gotocv) return;
    PUSHMARK(VN_stack_sp);
    vorn_call_sv((SV *)gotocv, G_SCALAR | G_NODEBUG);
    VN_stack_sp--;
}

// The frame is left as a return would leave it, without results, and the
// sub is entered in its place on the frame's arguments, in the frame's
// context; it returns where the frame would have returned, and caller
// still names the frame's caller.
static OP *goto_sub(CV *cv) {
    cv = goto_target(cv);
    I32 cxix = Vorn_dopoptosub(cxstack_ix);
    if (cxix < 0) return Vorn_die("Can't goto subroutine outside a subroutine");
    if (cxix < cxstack_ix) Vorn_dounwind(cxix);
    CONTEXT *cx = CX_CUR();
    if (CxTYPE(cx) == CX_EVAL && (cx->u.blk.u.eval.op_type == OP_ENTEREVAL || (cx->cx_type & CX_REAL_EVAL)))
        return Vorn_die("Can't goto subroutine from an eval-string");

    bool hasargs = CxTYPE(cx) == CX_SUB && cx->u.blk.u.sub.has_args;
    U8 gimme = cx->u.blk.gimme;
    I32 base = cx->u.blk.saved_sp;
    SV **sp = VN_stack_base + base;
    if (hasargs) sp = push_frame_args(cx, sp);
    VN_stack_sp = sp;

    PMOP *newpm;
    POPBLOCK(cx, newpm);
    if (CxTYPE(cx) == CX_SUB) {
        // The scope goes before the frame's parts, so that a local @_ is
        // undone first; the parts are read before it may run code.
        CV *oldcv = cx->u.blk.u.sub.cv;
        U16 depth = cx->u.blk.u.sub.saved_depth;
        AV *args = hasargs ? cx->u.blk.u.sub.args : 0;
        AV *saved_args = cx->u.blk.u.sub.saved_args;
        bool own_state = (cx->cx_type & CX_SUB_SCOPE) != 0;
        I32 floor = cx->u.blk.u.sub.saved_tmps_floor;
        SV **pad = cx->u.blk.u.sub.saved_pad;
        VN_curpm = newpm;
        LEAVE;
        if (own_state) {
            VN_tmps_floor = floor;
            VN_curpad = pad;
        }
        Vorn_cx_popsub_parts(oldcv, depth, args, saved_args);
    } else {
        Vorn_cx_popeval(cx);
        VN_curpm = newpm;
        LEAVE;
    }
    OP *retop = Vorn_pop_return();

    OP call;
    memset(&call, 0, sizeof call);
    call.op_type = OP_ENTERSUB;
    call.op_ppaddr = VN_ppaddr[OP_ENTERSUB];
    call.op_next = retop;
    call.op_flags = (U8)(want_bits(gimme) | (hasargs ? OPf_STACKED : 0));
    PUSHMARK(VN_stack_base + base);
    sp = VN_stack_sp;
    EXTEND(sp, 1);
    *++sp = (SV *)cv;
    VN_stack_sp = sp;
    OP *goto_op = VN_op;
    VN_op = &call;
    OP *next = Vorn_pp_entersub();
    VN_op = goto_op;
    if (!CvXSUB(cv) && (VN_vorndb & DBf_SUB)) tell_debugger(cv);
    return next;
}

// ------------------------------------------------------------------
// goto LABEL

enum { GOTO_DEPTH = 64 };
static const char too_deep[] = "Target of goto is too deeply nested";

static bool is_statement(OP *o) { return o->op_type == OP_NEXTSTATE || o->op_type == OP_DBSTATE; }

static bool is_block(OP *o) {
    switch (o->op_type) {
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVELOOP:
    case OP_LEAVETRY:
        return true;
    default:
        return false;
    }
}

// Depth first through the tree at o: the statements of a level are
// looked at before any is entered. On the way down, ops[] records the op
// entering each block passed (and a statement before it), null-ended;
// skip is the tree searched one level further in, already done.
static OP *find_label(OP *o, const char *label, OP **opstack, OP **limit, OP *skip) {
    OP **ops = opstack;
    if (ops >= limit) Vorn_croak(too_deep);
    if (is_block(o)) {
        *ops++ = cUNOPx(o)->op_first;
        if (ops >= limit) Vorn_croak(too_deep);
    }
    *ops = 0;
    if (!(o->op_flags & OPf_KIDS)) return 0;
    for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
        const char *have = is_statement(kid) ? cCOPx(kid)->cop_label : 0;
        if (have && strcmp(have, label) == 0) return kid;
    }
    for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
        if (kid == skip) continue;
        if (is_statement(kid) && (ops == opstack || !is_statement(ops[-1]))) *ops++ = kid;
        OP *found = find_label(kid, label, ops, limit, skip);
        if (found) return found;
    }
    *ops = 0;
    return 0;
}

// The tree a context's code lies in; null when there is none to search.
static OP *probe_of(I32 ix) {
    CONTEXT *cx = &cxstack[ix];
    switch (CxTYPE(cx)) {
    case CX_EVAL:
        return VN_eval_root;
    case CX_LOOP:
        return cx->u.blk.saved_cop ? cx->u.blk.saved_cop->op_sibling : 0;
    case CX_BLOCK:
        if (ix) return cx->u.blk.saved_cop ? cx->u.blk.saved_cop->op_sibling : 0;
        return VN_main_root;
    case CX_SUB:
        if (CvDEPTH(cx->u.blk.u.sub.cv)) return CvROOT(cx->u.blk.u.sub.cv);
        [[fallthrough]];
    case CX_NULL:
        Vorn_croak("Can't \"goto\" outside a block");
    default:
        if (ix) Vorn_croak("panic: goto");
        return VN_main_root;
    }
}

// Re-runs the recorded block entries (the first is the block already
// entered), so that the labelled statement runs inside its blocks.
static void reenter_blocks(OP **enterops) {
    if (!enterops[0] || !enterops[1]) return;
    OP *oldop = VN_op;
    U8 oldcatch = CATCH_GET;
    // An eval block entered here must not run its body at once.
    CATCH_SET(0);
    for (I32 ix = 1; enterops[ix]; ix++) {
        VN_op = enterops[ix];
        if (VN_op->op_type == OP_ENTERITER) Vorn_croak("Can't \"goto\" into the middle of a foreach loop");
        VN_op->op_ppaddr();
    }
    CATCH_SET(oldcatch);
    VN_op = oldop;
}

// Leaves the contexts above ix and their stacks and scopes.
static void unwind_to(I32 ix) {
    if (ix < 0) ix = 0;
    if (ix >= cxstack_ix) return;
    Vorn_dounwind(ix);
    CONTEXT *cx;
    TOPBLOCK(cx);
    (void)cx;
    if (VN_scopestack_ix < VN_scopestack_max) {
        I32 oldsave = VN_scopestack[VN_scopestack_ix];
        if (VN_savestack_ix > oldsave) Vorn_leave_scope(oldsave);
    }
}

static OP *goto_label(const char *label) {
    OP *enterops[GOTO_DEPTH];
    enterops[0] = 0;
    OP *lastprobe = 0;
    OP *retop = 0;
    I32 ix;
    for (ix = cxstack_ix; ix >= 0; ix--) {
        if (CxTYPE(&cxstack[ix]) == CX_SUBST) continue;
        OP *probe = probe_of(ix);
        if (!probe) continue;
        retop = find_label(probe, label, enterops, enterops + GOTO_DEPTH, lastprobe);
        if (retop) break;
        lastprobe = probe;
    }
    // With no context at all, the main program is the only tree.
    if (!retop && cxstack_ix < 0 && VN_main_root)
        retop = find_label(VN_main_root, label, enterops, enterops + GOTO_DEPTH, 0);
    if (!retop) return Vorn_die("Can't find label %s", label);
    unwind_to(ix);
    reenter_blocks(enterops);
    return retop;
}

// ------------------------------------------------------------------
// The ops

static const char must_have_label[] = "goto must have label";

static OP *do_goto(bool dump) {
    const char *label = 0;
    if (VN_op->op_flags & OPf_STACKED) {
        SV *sv = *VN_stack_sp--;
        if (SvROK(sv) && SvRV(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV) return goto_sub((CV *)SvRV(sv));
        label = SvPV_nolen(sv);
        if (!dump && !*label) return Vorn_die(must_have_label);
    } else if (VN_op->op_flags & OPf_SPECIAL) {
        if (!dump) return Vorn_die(must_have_label);
    } else {
        label = cPVOPx(VN_op)->op_pv;
        if (!dump && (!label || !*label)) return Vorn_die(must_have_label);
    }
    OP *retop = 0;
    if (label && *label) retop = goto_label(label);
    if (dump) {
        // The image restarts at the target.
        VN_restartop = retop;
        VN_do_undump = true;
        Vorn_my_unexec();
        VN_restartop = 0;
        VN_do_undump = false;
    }
    return retop;
}

OP *Vorn_pp_goto(void) { return do_goto(false); }

OP *Vorn_pp_dump(void) { return do_goto(true); }
