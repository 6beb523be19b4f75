// pp_ctl.cpp - leaving and asking about frames: the end of a sub, return,
// exit, caller, wantarray and the debugger's statement op; and the small control ops:
// the flip-flop range, xor, the logical assignments and reset.
#include "runtime/ctl_internal.h"
#include "runtime/pp_core_internal.h"
#include "values/sv_body_internal.h"

// ------------------------------------------------------------------
// return

// A return in a sort comparator ends the comparator's run loop with the
// value in slot 1 of its stack, where the comparison looks for it.
static bool in_sort_comparator(void) {
    if (VN_curstackinfo->kind != SI_SORT) return false;
    return cxstack_ix == VN_sortcxix || Vorn_dopoptosub(cxstack_ix) <= VN_sortcxix;
}

static OP *return_from_comparator(SV *value) {
    if (cxstack_ix > VN_sortcxix) Vorn_dounwind(VN_sortcxix);
    AvARRAY(VN_curstack)[1] = value;
    VN_stack_sp = VN_stack_base + 1;
    return 0;
}

// The body type of a number the result copy below can make directly,
// or 0 (SVt_NULL) for anything else.
static inline U32 plain_number(SV *sv) {
    U32 flags = SvFLAGS(sv);
    if ((flags & (SVTYPEMASK | SVf_NUM_OK)) == (SVt_NV | SVf_NUM_OK)) return SVt_NV;
    if ((flags & (SVTYPEMASK | SVf_INT_OK)) == (SVt_IV | SVf_INT_OK)) return SVt_IV;
    return 0;
}

// Gives sv, a fresh or reused value of that body type, the number and its
// one form, as the general copy gives them.
static inline void set_plain_number(SV *sv, SV *from, U32 type) {
    if (type == SVt_IV) {
        SvIVX(sv) = SvIVX(from);
        SvFLAGS(sv) = SVt_IV | SVf_INT_ONLY | SVs_MORTAL;
    } else {
        SvNVX(sv) = SvNVX(from);
        SvFLAGS(sv) = SVt_NV | SVf_NUM_ONLY | SVs_MORTAL;
    }
}

// A new mortal of the body type of a plain number, holding the number
// of from.
static inline SV *new_number_copy(SV *from, U32 type) {
    // A fresh head with the body the upgrade out of SVt_NULL would give.
    SV *copy = vorn_new_head();
    copy->body = type == SVt_IV ? vorn_new_xiv() : vorn_new_xnv();
    set_plain_number(copy, from, type);
    if (++VN_tmps_ix >= VN_tmps_max) Vorn_tmps_grow();
    VN_tmps_stack[VN_tmps_ix] = copy;
    return copy;
}

// The copy of a sub's result that is no temporary. A plain integer or
// double is made without the general copy's dispatch; the copy of a
// tainted expression, which the general copy marks, takes the general way.
static SV *result_copy(SV *sv) {
    U32 type = plain_number(sv);
    if (!type || (VN_tainting && VN_tainted)) return Vorn_sv_mortalcopy(sv);
    return new_number_copy(sv, type);
}

// FREETMPS for a recursing sub's frame: plain integers and doubles that
// nothing else holds (the results of the calls it made, mostly) go back
// to their lists in line, newest first, as the general sweep would
// release them, running nothing; the first other value leaves it and
// everything below to the general sweep.
static inline void sweep_frame_temps(void) {
    I32 ix = VN_tmps_ix;
    I32 floor = VN_tmps_floor;
    SV **tmps = VN_tmps_stack;
    while (ix > floor) {
        SV *sv = tmps[ix];
        if (!sv || sv->refcnt != 1) break;
        U32 kind = sv->flags & (SVTYPEMASK | SVf_READONLY | SVs_OBJECT | SVf_OFFSET);
        if (kind == SVt_NV) vorn_del_xnv(sv->body);
        else if (kind == SVt_IV) vorn_del_xiv(sv->body);
        else break;
        tmps[ix--] = 0;
        sv->refcnt = 0;
        vorn_del_head(sv);
    }
    VN_tmps_ix = ix;
    if (ix > floor) Vorn_free_tmps();
}

// The sweep of a recursing sub's temporaries before its result top, a
// plain number of body type `type` and untainted, is copied. The newest
// temporary, when it is a plain number of the result's body type that
// nothing else holds, is kept back from the sweep and receives the copy:
// releasing such a value runs nothing, so the sweep and the copy end as
// they would with a fresh value, with one release and one allocation
// fewer.
static SV *sweep_keeping_number(SV *top, U32 type) {
    I32 ix = VN_tmps_ix;
    if (ix <= VN_tmps_floor) return new_number_copy(top, type);
    SV *keep = VN_tmps_stack[ix];
    if (!keep || SvREFCNT(keep) != 1 || (SvFLAGS(keep) & ~SVf_ALL_OK) != (type | SVs_MORTAL)) {
        FREETMPS;
        return result_copy(top);
    }
    VN_tmps_stack[ix] = 0;
    VN_tmps_ix = ix - 1;
    sweep_frame_temps();
    if (plain_number(top) != type || (VN_tainting && VN_tainted)) {
        // A destructor run by the sweep changed the result or the taint
        // state: the kept value goes the way the sweep would have sent it.
        SvFLAGS(keep) &= ~SVs_MORTAL;
        Vorn_sv_free(keep);
        return result_copy(top);
    }
    set_plain_number(keep, top, type);
    if (++VN_tmps_ix >= VN_tmps_max) Vorn_tmps_grow();
    VN_tmps_stack[VN_tmps_ix] = keep;
    return keep;
}

// The scalar result of a sub: temporaries of a recursing sub are freed on
// the way out, keeping a temporary result alive through the sweep.
static SV *sub_scalar_result(CV *cv, SV *top) {
    // The commonest result of a recursing sub, a double in a variable or
    // a target, with the newest temporary a double nothing else holds
    // (an inner call's result) and, below it, plain numbers at most: the
    // sweep and the copy into the kept temporary, as sweep_keeping_number
    // makes them, in one run.
    if (!(cv && CvDEPTH(cv) > 1)) return SvTEMP(top) ? top : result_copy(top);
    if (VORN_LIKELY((top->flags & (SVTYPEMASK | SVf_NUM_OK | SVs_MORTAL)) == (SVt_NV | SVf_NUM_OK) &&
                    !VN_tainting)) {
        I32 ix = VN_tmps_ix;
        I32 floor = VN_tmps_floor;
        SV **tmps = VN_tmps_stack;
        if (ix <= floor) return new_number_copy(top, SVt_NV);
        SV *keep = tmps[ix];
        if (keep && keep->refcnt == 1 && (keep->flags & ~SVf_ALL_OK) == (SVt_NV | SVs_MORTAL)) {
            I32 i = ix - 1;
            while (i > floor) {
                SV *sv = tmps[i];
                if (!sv || sv->refcnt != 1) break;
                U32 kind = sv->flags & (SVTYPEMASK | SVf_READONLY | SVs_OBJECT | SVf_OFFSET);
                if (kind == SVt_NV) vorn_del_xnv(sv->body);
                else if (kind == SVt_IV) vorn_del_xiv(sv->body);
                else break;
                tmps[i--] = 0;
                sv->refcnt = 0;
                vorn_del_head(sv);
            }
            if (i == floor) {
                // Nothing ran: the result is as it was.
                SvNVX(keep) = SvNVX(top);
                keep->flags = SVt_NV | SVf_NUM_ONLY | SVs_MORTAL;
                tmps[floor + 1] = keep;
                VN_tmps_ix = floor + 1;
                if (i + 1 != ix) tmps[ix] = 0;
                return keep;
            }
            // Something else below: the general way takes it from here,
            // the released slots emptied.
        }
    }
    if (SvTEMP(top)) {
        Vorn_sv_newref(top);
        FREETMPS;
        return Vorn_sv_2mortal(top);
    }
    U32 type = plain_number(top);
    if (type && !(VN_tainting && VN_tainted)) return sweep_keeping_number(top, type);
    FREETMPS;
    return result_copy(top);
}

// Copies the returned items mark+1 .. sp down to the frame's base; a
// sub keeps its temporaries, an eval copies everything.
static SV **copy_returned(CONTEXT *cx, SV **mark, SV **sp, bool is_sub) {
    SV **newsp = VN_stack_base + cx->u.blk.saved_sp;
    U8 gimme = cx->u.blk.gimme;
    if (gimme == GIMME_SCALAR) {
        SV *result = &VN_sv_undef;
        if (mark < sp) result = is_sub ? sub_scalar_result(cx->u.blk.u.sub.cv, *sp) : Vorn_sv_mortalcopy(*sp);
        if (newsp >= VN_stack_max) newsp = Vorn_stack_grow(newsp, newsp, 1);
        *++newsp = result;
    } else if (gimme == GIMME_LIST) {
        while (++mark <= sp) {
            if (!is_sub) *++newsp = Vorn_sv_mortalcopy(*mark);
            else *++newsp = SvTEMP(*mark) ? *mark : result_copy(*mark);
            VN_tainted = 0;
        }
    }
    return newsp;
}

// Vorn_cx_popsub_parts for the usual frame, in line, once the frame's
// scope has been left: @_ is the array the call made current, only
// aliasing its arguments, with no magic, not read-only and held by the
// pad as well; the sub is held by more than the call. Any other frame
// takes the function, which does the same in the same order.
static inline void pop_sub_frame(CV *cv, U16 depth, AV *args, AV *saved_args) {
    if (!cv || depth == 0) {
        Vorn_cx_popsub_parts(cv, depth, args, saved_args);
        return;
    }
    if (args) {
        GP *gp = GvGP(VN_defgv);
        if (gp->gp_av != args || SvREFCNT(args) < 2 || (SvFLAGS(args) & (SVf_READONLY | SVs_MAGICAL)) ||
            AvREAL(args)) {
            Vorn_cx_popsub_parts(cv, depth, args, saved_args);
            return;
        }
        gp->gp_av = saved_args;
        SvREFCNT(args)--;
        vorn_args_empty(args);
    }
    CvDEPTH(cv) = depth;
}

// LEAVE for a sub frame, whose scope mostly holds its plain my variables
// alone, which are cleared in line.
static inline void leave_frame_scope(void) {
    I32 oldsave = VN_scopestack[--VN_scopestack_ix];
    if (oldsave < VN_savestack_ix) vn_leave_scope(oldsave);
}

static inline OP *pop_return_op(void) {
    I32 ix = VN_retstack_ix;
    if (ix <= 0) return 0;
    VN_retstack_ix = ix - 1;
    return VN_retstack[ix - 1];
}

// The rest of leaving a popped sub frame cx, its results in place: the
// scope goes first, so that a local @_ is undone before the caller's @_
// comes back, then the caller's temporaries floor and pad (kept in the
// record by a frame a call pushed), then the frame's parts. Leaving the
// scope may push contexts over the record, which is read before.
static inline __attribute__((always_inline)) OP *leave_sub_frame(CONTEXT *cx, PMOP *newpm) {
    CV *cv = cx->u.blk.u.sub.cv;
    U16 depth = cx->u.blk.u.sub.saved_depth;
    AV *args = cx->u.blk.u.sub.has_args ? cx->u.blk.u.sub.args : 0;
    AV *saved_args = cx->u.blk.u.sub.saved_args;
    bool own_state = (cx->cx_type & CX_SUB_SCOPE) != 0;
    I32 floor = cx->u.blk.u.sub.saved_tmps_floor;
    SV **pad = cx->u.blk.u.sub.saved_pad;
    VN_curpm = newpm;
    leave_frame_scope();
    if (own_state) {
        VN_tmps_floor = floor;
        VN_curpad = pad;
    }
    pop_sub_frame(cv, depth, args, saved_args);
    return pop_return_op();
}

// The end of a sub's body. A scalar result that is no temporary is
// copied, since the sub's variables and targets are reused by its next
// call; list results likewise, item by item.
OP *Vorn_pp_leavesub(void) {
    CONTEXT *cx;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    SV **sp = VN_stack_sp;
    SV **newsp = VN_stack_base + cx->u.blk.saved_sp;
    CV *cv = cx->u.blk.u.sub.cv;
    if (cx->u.blk.gimme == GIMME_SCALAR) {
        if (newsp < sp) {
            SV *top = *sp;
            if (top) {
                newsp[1] = sub_scalar_result(cv, top);
            } else {
                if (cv && CvDEPTH(cv) > 1) FREETMPS;
                newsp[1] = Vorn_sv_newmortal();
            }
        } else {
            if (newsp >= VN_stack_max) newsp = Vorn_stack_grow(newsp, newsp, 1);
            newsp[1] = &VN_sv_undef;
        }
        sp = newsp + 1;
    } else if (cx->u.blk.gimme == GIMME_LIST) {
        for (SV **p = newsp + 1; p <= sp; p++) {
            if (!*p) *p = Vorn_sv_newmortal();
            else if (!SvTEMP(*p)) *p = result_copy(*p);
            VN_tainted = 0;
        }
    }
    VN_stack_sp = sp;
    return leave_sub_frame(cx, newpm);
}

OP *Vorn_pp_return(void) {
    SV **sp = VN_stack_sp;
    SV **mark = (VN_op->op_private & OPpRETURN_FLOOR) ? vn_block_floor() : VN_stack_base + POPMARK;
    STACKINFO *si = VN_curstackinfo;
    if (si->kind == SI_SORT && in_sort_comparator()) return return_from_comparator(*sp);

    // Most returns stand in the sub's own body, with no block between.
    I32 cxix = si->cx_ix;
    if (cxix < 0 || CxTYPE(&si->contexts[cxix]) != CX_SUB) {
        cxix = Vorn_dopoptosub(cxix);
        if (cxix < 0) return Vorn_die("Can't return outside a subroutine");
        if (cxix < cxstack_ix) Vorn_dounwind(cxix);
    }

    CONTEXT *cx;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    bool is_sub = false;
    switch (CxTYPE(cx)) {
    case CX_SUB:
        // @_ and the code value are released once the results are safe
        // and the scope is left.
        is_sub = true;
        break;
    case CX_EVAL:
        Vorn_cx_popeval(cx);
        if (cx->u.blk.u.eval.op_type == OP_REQUIRE &&
            (mark == sp || (cx->u.blk.gimme == GIMME_SCALAR && !SvTRUE(*sp)))) {
            SV *name = cx->u.blk.u.eval.file_name;
            STRLEN len;
            const char *s = SvPV(name, len);
            Vorn_hv_delete(GvHV(Vorn_gv_HVadd(VN_incgv)), s, len, G_DISCARD);
            return Vorn_die("%s did not return a true value", s);
        }
        break;
    default:
        return Vorn_die("panic: return");
    }
    VN_tainted = 0;
    VN_stack_sp = copy_returned(cx, mark, sp, is_sub);
    if (!is_sub) {
        VN_curpm = newpm;
        LEAVE;
        return pop_return_op();
    }
    return leave_sub_frame(cx, newpm);
}

// ------------------------------------------------------------------
// exit

OP *Vorn_pp_exit(void) {
    IV status = 0;
    if (vn_maxarg(VN_op)) {
        SV *sv = *VN_stack_sp--;
        status = SvIV(sv);
    }
    Vorn_my_exit((U32)status);
}

// ------------------------------------------------------------------
// caller and wantarray

// The innermost sub or eval context of the set at or below start.
static I32 frame_in(STACKINFO *si, I32 start) {
    for (I32 i = start; i >= 0; i--) {
        U32 kind = CxTYPE(&si->contexts[i]);
        if (kind == CX_SUB || kind == CX_EVAL) return i;
    }
    return -1;
}

static bool is_db_sub_frame(CONTEXT *cx) {
    if (CxTYPE(cx) != CX_SUB || !VN_DBsub || !GvGP(VN_DBsub)) return false;
    CV *hook = GvCV(VN_DBsub);
    return hook && cx->u.blk.u.sub.cv == hook;
}

// The frame count levels up, not counting frames of the debugger's sub
// hook, searching the nested stack sets down to the main one; -1 when
// there are not that many.
static I32 caller_frame(I32 count, STACKINFO **sip) {
    STACKINFO *si = VN_curstackinfo;
    I32 cxix = frame_in(si, si->cx_ix);
    for (;;) {
        while (cxix < 0 && si->kind != SI_MAIN && si->prev) {
            si = si->prev;
            cxix = frame_in(si, si->cx_ix);
        }
        if (cxix < 0) return -1;
        if (is_db_sub_frame(&si->contexts[cxix])) count++;
        if (!count--) break;
        cxix = frame_in(si, cxix - 1);
    }
    *sip = si;
    return cxix;
}

static SV *mortal_pv(const char *s) { return Vorn_sv_2mortal(Vorn_newSVpv(s, 0)); }

static const char *file_of(COP *cop) {
    GV *gv = cop ? cop->cop_filegv : 0;
    return gv && GvGP(gv) && GvSV(gv) ? SvPV_nolen(GvSV(gv)) : "";
}

// @DB::args is made to show the frame's arguments, including those
// already shifted off; it does not own them.
static void set_db_args(AV *ary) {
    if (!VN_dbargs) {
        GV *gv = Vorn_gv_fetchpv("DB::args", GV_ADD, SVt_PVAV);
        GvMULTI_on(gv);
        VN_dbargs = GvAV(Vorn_gv_AVadd(gv));
        AvFLAGS(VN_dbargs) &= (U8)~AVf_REAL;
    }
    I32 off = (I32)(AvARRAY(ary) - AvALLOC(ary));
    I32 fill = AvFILLp(ary) + off;
    if (AvMAX(VN_dbargs) < fill) Vorn_av_extend(VN_dbargs, fill);
    if (fill >= 0) memcpy(AvARRAY(VN_dbargs), AvALLOC(ary), (size_t)(fill + 1) * sizeof(SV *));
    AvFILLp(VN_dbargs) = fill;
}

static SV **push_frame_details(SV **sp, CONTEXT *cx, CONTEXT *frame) {
    if (CxTYPE(cx) == CX_SUB) {
        SV *name = Vorn_sv_newmortal();
        CV *cv = frame->u.blk.u.sub.cv;
        if (cv && CvGV(cv)) Vorn_gv_efullname3(name, CvGV(cv), 0);
        else Vorn_sv_setpv(name, "(unknown)");
        *++sp = name;
        *++sp = Vorn_sv_2mortal(Vorn_newSViv((IV)cx->u.blk.u.sub.has_args));
    } else {
        *++sp = mortal_pv("(eval)");
        *++sp = Vorn_sv_2mortal(Vorn_newSViv(0));
    }
    U8 gimme = cx->u.blk.gimme;
    *++sp = gimme == GIMME_VOID ? &VN_sv_undef : Vorn_sv_2mortal(Vorn_newSViv(gimme & GIMME_LIST));
    if (CxTYPE(cx) == CX_EVAL) {
        if (cx->u.blk.u.eval.op_type == OP_ENTEREVAL) {
            SV *text = cx->u.blk.u.eval.saved_linestr;
            *++sp = text ? Vorn_sv_mortalcopy(text) : &VN_sv_undef;
            *++sp = &VN_sv_no;
        } else if (cx->u.blk.u.eval.file_name) {
            *++sp = Vorn_sv_mortalcopy(cx->u.blk.u.eval.file_name);
            *++sp = &VN_sv_yes;
        }
    } else if (cx->u.blk.u.sub.has_args && VN_curcop->cop_stash && VN_curcop->cop_stash == VN_debstash) {
        set_db_args(cx->u.blk.u.sub.args);
    }
    return sp;
}

OP *Vorn_pp_caller(void) {
    I32 count = 0;
    bool with_arg = vn_maxarg(VN_op) != 0;
    if (with_arg) {
        SV *sv = *VN_stack_sp--;
        count = (I32)SvIV(sv);
    }
    bool list = vn_gimme(VN_op) == GIMME_LIST;
    SV **sp = VN_stack_sp;
    EXTEND(sp, 7);
    STACKINFO *si;
    I32 cxix = caller_frame(count, &si);
    if (cxix < 0) {
        if (!list) *++sp = &VN_sv_undef;
        VN_stack_sp = sp;
        return VN_op->op_next;
    }
    CONTEXT *frame = &si->contexts[cxix];
    CONTEXT *cx = frame;
    // A sub called through the debugger's hook: the hook's frame tells
    // where the call came from.
    if (CxTYPE(cx) == CX_SUB) {
        I32 dbcxix = frame_in(si, cxix - 1);
        if (dbcxix >= 0 && is_db_sub_frame(&si->contexts[dbcxix])) cx = &si->contexts[dbcxix];
    }
    COP *cop = cx->u.blk.saved_cop;
    HV *stash = cop ? cop->cop_stash : 0;
    if (!list) {
        if (stash && HvNAME(stash)) {
            SV *targ = vn_targ(VN_op);
            Vorn_sv_setpv(targ, HvNAME(stash));
            *++sp = targ;
        } else {
            *++sp = &VN_sv_undef;
        }
        VN_stack_sp = sp;
        return VN_op->op_next;
    }
    *++sp = stash && HvNAME(stash) ? mortal_pv(HvNAME(stash)) : &VN_sv_undef;
    *++sp = mortal_pv(file_of(cop));
    *++sp = Vorn_sv_2mortal(Vorn_newSViv(cop ? (IV)cop->cop_line : 0));
    if (with_arg) sp = push_frame_details(sp, cx, frame);
    VN_stack_sp = sp;
    return VN_op->op_next;
}

OP *Vorn_pp_wantarray(void) {
    SV **sp = VN_stack_sp;
    EXTEND(sp, 1);
    I32 cxix = Vorn_dopoptosub(cxstack_ix);
    SV *answer = &VN_sv_undef;
    if (cxix >= 0) {
        U8 gimme = cxstack[cxix].u.blk.gimme;
        if (gimme == GIMME_LIST) answer = &VN_sv_yes;
        else if (gimme == GIMME_SCALAR) answer = &VN_sv_no;
    }
    *++sp = answer;
    VN_stack_sp = sp;
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// The debugger's statement

static bool debugger_wanted(void) {
    if (VN_op->op_private) return true;
    SV *vars[] = {VN_DBsingle, VN_DBsignal, VN_DBtrace};
    for (SV *sv : vars)
        if (sv && SvIV(sv)) return true;
    return false;
}

OP *Vorn_pp_dbstate(void) {
    OP *next = Vorn_pp_nextstate();
    if (!debugger_wanted()) return next;
    CV *cv = VN_DBgv && GvGP(VN_DBgv) ? GvCV(VN_DBgv) : 0;
    if (!cv) return Vorn_die("No DB::DB routine defined");
    // DB::DB does not trace itself unless asked to.
    if (CvDEPTH(cv) >= 1 && !(VN_debug & DEBUG_DB_RECURSE)) return next;
    ENTER;
    SAVETMPS;
    SAVEI32(VN_debug);
    SAVESTACK_POS();
    VN_debug = 0;
    Vorn_push_return(VN_op->op_next);
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_SUB, VN_stack_sp, GIMME_LIST);
    PUSHSUB(cx, cv, 0);
    CvDEPTH(cv)++;
    Vorn_sv_newref((SV *)cv);
    SAVESPTR(VN_curpad);
    VN_curpad = AvARRAY((AV *)*Vorn_av_fetch(CvPADLIST(cv), 1, 0));
    return CvSTART(cv);
}

// ------------------------------------------------------------------
// The flip-flop range

// A constant end is compared with the current input line number.
static bool range_end_met(OP *o, SV *sv) {
    if (o->op_private & OPpFLIP_LINENUM) {
        GV *gv = VN_last_in_gv;
        IO *io = gv && GvGP(gv) ? GvIOp(gv) : 0;
        return io && SvIV(sv) == (IV)IoLINES(io);
    }
    return SvTRUE(sv) != 0;
}

// range holds the state in its target: the right end (op_false) is
// evaluated while it is true, the left end (op_true) while it is false;
// a list evaluates both, left first.
OP *Vorn_pp_range(void) {
    CONDOP *range = cCONDOPx(VN_op);
    if (vn_gimme(VN_op) == GIMME_LIST) return range->op_true;
    return SvTRUE(VN_curpad[VN_op->op_targ]) ? range->op_false : range->op_true;
}

OP *Vorn_pp_flip(void) {
    CONDOP *range = (CONDOP *)cUNOPx(VN_op)->op_first;
    if (vn_gimme(VN_op) == GIMME_LIST) return range->op_false;
    SV **sp = VN_stack_sp;
    SV *targ = VN_curpad[VN_op->op_targ];
    if (range_end_met(VN_op, *sp)) {
        Vorn_sv_setiv(VN_curpad[range->op_targ], 1);
        if (VN_op->op_flags & OPf_SPECIAL) {
            // The three-dot form waits for the next evaluation.
            Vorn_sv_setiv(targ, 1);
            *sp = targ;
            return VN_op->op_next;
        }
        Vorn_sv_setiv(targ, 0);
        VN_stack_sp = sp - 1;
        return range->op_false;
    }
    Vorn_sv_setpvn(targ, "", 0);
    *sp = targ;
    return VN_op->op_next;
}

// In list context the left end decides: a number (or what looks like one
// without a leading zero) gives the integers, a string the sequence of
// magic increments.
static bool numeric_range(SV *left) {
    if (SvNIOKp(left) || !SvPOKp(left)) return true;
    return Vorn_looks_like_number(left) && SvPVX(left)[0] != '0';
}

static SV **push_int_range(SV **sp, SV *left, SV *right) {
    if (SvNV(left) < -2147483648.0 || SvNV(right) >= 2147483647.0)
        Vorn_croak("Range iterator outside integer range");
    IV i = SvIV(left);
    IV max = SvIV(right);
    if (max < i) return sp;
    I32 count = (I32)(max - i + 1);
    while (VN_tmps_max - VN_tmps_ix <= count) Vorn_tmps_grow();
    EXTEND(sp, count);
    for (I32 n = 0; n < count; n++) *++sp = Vorn_sv_2mortal(Vorn_newSViv(i + n));
    return sp;
}

static SV **push_string_range(SV **sp, SV *left, SV *right) {
    SV *final = Vorn_sv_mortalcopy(right);
    STRLEN len;
    const char *last = SvPV(final, len);
    SV *sv = Vorn_sv_mortalcopy(left);
    STRLEN n;
    Vorn_sv_pvn_force(sv, &n);
    while (!SvNIOKp(sv) && SvCUR(sv) <= len) {
        EXTEND(sp, 1);
        *++sp = sv;
        if (strcmp(SvPVX(sv), last) == 0) break;
        sv = Vorn_sv_2mortal(Vorn_newSVsv(sv));
        Vorn_sv_inc(sv);
    }
    return sp;
}

OP *Vorn_pp_flop(void) {
    SV **sp = VN_stack_sp;
    if (vn_gimme(VN_op) == GIMME_LIST) {
        SV *right = *sp--;
        SV *left = *sp--;
        SvGETMAGIC(left);
        SvGETMAGIC(right);
        VN_stack_sp = numeric_range(left) ? push_int_range(sp, left, right) : push_string_range(sp, left, right);
        return VN_op->op_next;
    }
    OP *flip = cUNOPx(VN_op)->op_first;
    OP *range = cUNOPx(flip)->op_first;
    SV *targ = VN_curpad[flip->op_targ];
    Vorn_sv_inc(targ);
    if (range_end_met(VN_op, *sp)) {
        Vorn_sv_setiv(VN_curpad[range->op_targ], 0);
        Vorn_sv_catpv(targ, "E0");
    }
    *sp = targ;
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// Logical ops and reset

OP *Vorn_pp_xor(void) {
    SV **sp = VN_stack_sp;
    SV *right = *sp--;
    SV *left = *sp;
    *sp = (SvTRUE(left) != 0) != (SvTRUE(right) != 0) ? &VN_sv_yes : &VN_sv_no;
    VN_stack_sp = sp;
    return VN_op->op_next;
}

// The left value stays on the stack either way: as the result, or as the
// value the assignment in `other` stores.
OP *Vorn_pp_andassign(void) {
    if (!SvTRUE(*VN_stack_sp)) return VN_op->op_next;
    return cLOGOPx(VN_op)->op_other;
}

OP *Vorn_pp_orassign(void) {
    if (SvTRUE(*VN_stack_sp)) return VN_op->op_next;
    return cLOGOPx(VN_op)->op_other;
}

OP *Vorn_pp_reset(void) {
    const char *letters = "";
    if (vn_maxarg(VN_op)) {
        SV *sv = *VN_stack_sp--;
        letters = SvPV_nolen(sv);
    }
    Vorn_sv_reset(letters, VN_curcop->cop_stash);
    SV **sp = VN_stack_sp;
    EXTEND(sp, 1);
    *++sp = &VN_sv_yes;
    VN_stack_sp = sp;
    return VN_op->op_next;
}
