// pp_block.cpp - blocks and loops: plain blocks, loops and their exits,
// foreach over arrays, lists and ranges, and grep and map.
//
// Every block entry pushes a context recording where its results go; the
// matching exit copies the results down (mortal copies where the value
// belongs to something the exit is about to release) and leaves the
// scopes the entry opened. Context records are re-read by index after
// anything that can run Vorn code: their array moves when it grows.
#include "runtime/pp_core_internal.h"

// ------------------------------------------------------------------
// Results of a block

static inline SV *result_copy(SV *sv, U32 keep) {
    if (!sv) return Vorn_sv_newmortal();
    return (sv->flags & keep) ? sv : Vorn_sv_mortalcopy(sv);
}

SV **vn_copy_results(SV **sp, I32 from, I32 to, U8 gimme, U32 keep) {
    SV **mark = VN_stack_base + from;
    SV **newsp = VN_stack_base + to;
    if (gimme == GIMME_SCALAR) {
        SV *result = mark < sp ? result_copy(*sp, keep) : &VN_sv_undef;
        if (newsp >= VN_stack_max) newsp = Vorn_stack_grow(newsp, newsp, 1);
        *++newsp = result;
        VN_tainted = 0;
    } else if (gimme == GIMME_LIST) {
        // Never ahead of mark: copying in place is safe.
        while (mark < sp) {
            SV *item = *++mark;
            *++newsp = result_copy(item, keep);
            VN_tainted = 0;
        }
    }
    return newsp;
}

// ------------------------------------------------------------------
// Plain blocks

OP *Vorn_pp_enter(void) {
    U8 gimme = vn_block_gimme(VN_op);
    ENTER;
    SAVETMPS;
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_BLOCK, VN_stack_sp, gimme);
    (void)cx;
    return VN_op->op_next;
}

OP *Vorn_pp_leave(void) {
    CONTEXT *cx = CX_CUR();
    PMOP *newpm;
    // The match variables set inside stay visible after the block.
    if (VN_op->op_flags & OPf_SPECIAL) cx->u.blk.saved_pm = VN_curpm;
    POPBLOCK(cx, newpm);
    U8 gimme = vn_block_gimme(VN_op);
    I32 base = cx->u.blk.saved_sp;
    VN_stack_sp = vn_copy_results(VN_stack_sp, base, base, gimme, SVs_MORTAL | SVs_PAD_TEMP);
    VN_curpm = newpm;
    LEAVE;
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// Loops

// A loop owns two scopes: the outer one holds the loop variable's save
// and the temps floor, the inner one the body's own saves, which next and
// redo undo at every iteration.
//
// Entering them pushes what ENTER, SAVETMPS, the variable's SAVESPTR (when
// svp is given) and ENTER would push, in one step when both stacks have
// room for all of it. When the temps floor already stands at the top of
// the temps stack (as after a statement boundary) it is not saved: the
// floor SAVETMPS would set is the one in force, every other change of it
// inside the loop is saved and undone within the loop's scopes, and so
// the floor is the same whenever the outer scope is left.
static inline void enter_loop_scopes(SV **svp) {
    I32 six = VN_scopestack_ix;
    I32 ssix = VN_savestack_ix;
    I32 floor = VN_tmps_floor;
    I32 tmps = VN_tmps_ix;
    I32 words = (floor != tmps ? 3 : 0) + (svp ? 3 : 0);
    if (VORN_UNLIKELY(six + 2 > VN_scopestack_max || ssix + words > VN_savestack_max)) {
        ENTER;
        if (floor != tmps) SAVETMPS;
        if (svp) SAVESPTR(*svp);
        ENTER;
        return;
    }
    I32 *sc = VN_scopestack;
    ANY *ss = VN_savestack;
    sc[six] = ssix;
    I32 at = ssix;
    if (floor != tmps) {
        ss[at].any_i32 = floor;
        ss[at + 1].any_ptr = (void *)&VN_tmps_floor;
        ss[at + 2].any_i32 = SAVE_INT;
        at += 3;
        VN_tmps_floor = tmps;
    }
    if (svp) {
        ss[at].any_ptr = (void *)*svp;
        ss[at + 1].any_ptr = (void *)svp;
        ss[at + 2].any_i32 = SAVE_SPTR;
        at += 3;
    }
    sc[six + 1] = at;
    VN_scopestack_ix = six + 2;
    VN_savestack_ix = at;
}

// Pushes a loop's context record, as PUSHBLOCK and PUSHLOOP would, for the
// loop op being run. Only the parts that something reads are written: the
// saved variable, the counter and its end are read only for a record with
// a variable, and enteriter sets those itself.
static inline CONTEXT *push_loop_cx(SV **sp, U8 gimme, SV **reset) {
    STACKINFO *si = VN_curstackinfo;
    I32 ix = si->cx_ix < si->cx_max ? si->cx_ix + 1 : Vorn_cxinc();
    SV **base = VN_stack_base;
    COP *cop = VN_curcop;
    I32 retsp = VN_retstack_ix;
    I32 marksp = (I32)(VN_markstack_ptr - VN_markstack);
    I32 scopesp = VN_scopestack_ix;
    PMOP *pm = VN_curpm;
    LOOP *lo = (LOOP *)VN_op;
    si->cx_ix = ix;
    CONTEXT *cx = &si->contexts[ix];
    cx->cx_type = CX_LOOP;
    cx->u.blk.saved_sp = (I32)(sp - base);
    cx->u.blk.saved_cop = cop;
    cx->u.blk.saved_retsp = retsp;
    cx->u.blk.saved_marksp = marksp;
    cx->u.blk.saved_scopesp = scopesp;
    cx->u.blk.saved_pm = pm;
    cx->u.blk.gimme = gimme;
    cx->u.blk.u.loop.label = cop->cop_label;
    cx->u.blk.u.loop.reset_sp = (I32)(reset - base);
    cx->u.blk.u.loop.redo_op = lo->op_redoop;
    cx->u.blk.u.loop.next_op = lo->op_nextop;
    cx->u.blk.u.loop.last_op = lo->op_lastop;
    cx->u.blk.u.loop.iter_var = 0;
    cx->u.blk.u.loop.iter_lval = 0;
    cx->u.blk.u.loop.iter_ary = 0;
    return cx;
}

OP *Vorn_pp_enterloop(void) {
    U8 gimme = vn_gimme(VN_op);
    enter_loop_scopes(0);
    push_loop_cx(VN_stack_sp, gimme, VN_stack_sp);
    return VN_op->op_next;
}

// Leaves a loop's outer scope. When it holds only saved words (the temps
// floor, the loop variable's slot), they are put back here as
// Vorn_leave_scope would put them back; anything else goes to it.
static inline void leave_loop_outer(void) {
    I32 oldsave = VN_scopestack[--VN_scopestack_ix];
    I32 ix = VN_savestack_ix;
    ANY *ss = VN_savestack;
    while (ix > oldsave) {
        U32 kind = (U32)ss[ix - 1].any_i32;
        if (kind == SAVE_INT || kind == SAVE_I32) *(I32 *)ss[ix - 2].any_ptr = ss[ix - 3].any_i32;
        else if (kind == SAVE_SPTR) *(void **)ss[ix - 2].any_ptr = ss[ix - 3].any_ptr;
        else break;
        ix -= 3;
    }
    VN_savestack_ix = ix;
    if (ix > oldsave) Vorn_leave_scope(oldsave);
}

// A loop that is not the last statement of its block (the test of a
// while loop, or the iterator, leaves its false behind) is followed by a
// statement boundary, which drops whatever the loop left at once. Its
// results then need no copies, as long as making one would neither run
// magic nor keep a referent alive past the loop's scopes.
static bool loop_results_dropped(OP *next, SV **sp, I32 from) {
    if (!next || (next->op_ppaddr != Vorn_pp_nextstate && next->op_ppaddr != Vorn_pp_unstack)) return false;
    for (SV **p = VN_stack_base + from + 1; p <= sp; p++) {
        SV *sv = *p;
        if (sv && (sv->flags & (SVs_MAGICAL | SVf_REF))) return false;
    }
    return true;
}

// What Vorn_cx_poploop gives back, for a loop its own exit pops. Its
// results are copies by now, so the variable of an integer range, a
// plain scalar the loop made and alone holds, can go at once rather than
// as a mortal: releasing it runs no code. Every other case, and a range
// end that would go with the loop's reference, takes the general path.
static inline void pop_loop_parts(CONTEXT *cx) {
    SV **var = cx->u.blk.u.loop.iter_var;
    SV *cur = *var;
    SV *end = (SV *)cx->u.blk.u.loop.iter_ary;
    if (cur && SvREFCNT(cur) == 1 && !cx->u.blk.u.loop.iter_lval && end && SvTYPE(end) != SVt_PVAV &&
        SvREFCNT(end) > 1 && (cur->flags & SVTYPEMASK) < SVt_PVMG &&
        !(cur->flags & (SVs_MAGICAL | SVs_OBJECT | SVf_REF))) {
        cx->u.blk.u.loop.iter_ary = 0;
        SvREFCNT(end)--;
        *var = cx->u.blk.u.loop.iter_save;
        Vorn_sv_free(cur);
        return;
    }
    Vorn_cx_poploop(cx);
}

// Pops the innermost context, a loop: its results go down to the loop's
// mark, its variables are released, its two scopes left. Returns the
// loop's last op.
static OP *pop_loop(void) {
    STACKINFO *si = VN_curstackinfo;
    CONTEXT *cx = &si->contexts[si->cx_ix--];
    I32 scopesp = cx->u.blk.saved_scopesp;
    PMOP *newpm = cx->u.blk.saved_pm;
    VN_curcop = cx->u.blk.saved_cop;
    VN_markstack_ptr = VN_markstack + cx->u.blk.saved_marksp;
    VN_scopestack_ix = scopesp;
    VN_retstack_ix = cx->u.blk.saved_retsp;
    if (CxTYPE(cx) != CX_LOOP) Vorn_croak("panic: last");
    OP *last = cx->u.blk.u.loop.last_op;
    U8 gimme = cx->u.blk.gimme;
    if (gimme != GIMME_VOID && loop_results_dropped(last->op_next, VN_stack_sp, cx->u.blk.saved_sp))
        gimme = GIMME_VOID;
    if (gimme == GIMME_VOID) VN_stack_sp = VN_stack_base + cx->u.blk.u.loop.reset_sp;
    else VN_stack_sp = vn_copy_results(VN_stack_sp, cx->u.blk.saved_sp, cx->u.blk.u.loop.reset_sp, gimme, 0);
    // A while loop has no variable, list or counter to release; every
    // foreach has a variable.
    if (cx->u.blk.u.loop.iter_var) pop_loop_parts(cx);
    VN_curpm = newpm;
    // The inner scope, as LEAVE would leave it.
    I32 inner = VN_scopestack[--VN_scopestack_ix];
    if (inner < VN_savestack_ix) Vorn_leave_scope(inner);
    leave_loop_outer();
    return last;
}

OP *Vorn_pp_leaveloop(void) {
    pop_loop();
    return VN_op->op_next;
}

// The loop a loop exit applies to, with every context inside it unwound:
// the innermost loop (SPECIAL: no label), or the one with the label.
static void unwind_to_loop(const char *opname) {
    I32 cxix;
    if (VN_op->op_flags & OPf_SPECIAL) {
        cxix = Vorn_dopoptoloop(cxstack_ix);
        if (cxix < 0) Vorn_croak("Can't \"%s\" outside a block", opname);
    } else {
        const char *label = ((PVOP *)VN_op)->op_pv;
        cxix = Vorn_dopoptolabel(label);
        if (cxix < 0) Vorn_croak("Label not found for \"%s %s\"", opname, label);
    }
    if (cxix < cxstack_ix) Vorn_dounwind(cxix);
}

OP *Vorn_pp_last(void) {
    unwind_to_loop("last");
    return pop_loop()->op_next;
}

// next and redo: back to the state at the loop's entry, without leaving
// it; the body's saves are undone.
static CONTEXT *restart_loop(void) {
    CONTEXT *cx;
    TOPBLOCK(cx);
    VN_curpm = cx->u.blk.saved_pm;
    I32 oldsave = VN_scopestack[VN_scopestack_ix - 1];
    if (VN_savestack_ix > oldsave) Vorn_leave_scope(oldsave);
    return CX_CUR();
}

OP *Vorn_pp_next(void) {
    unwind_to_loop("next");
    return restart_loop()->u.blk.u.loop.next_op;
}

OP *Vorn_pp_redo(void) {
    unwind_to_loop("redo");
    return restart_loop()->u.blk.u.loop.redo_op;
}

// ------------------------------------------------------------------
// foreach

// A range is numeric unless its lower end is a string that does not look
// like a number, or one with a leading zero ('09' .. '11').
static bool numeric_range(SV *low) {
    if (SvNIOKp(low) || !SvPOKp(low)) return true;
    return Vorn_looks_like_number(low) && SvPVX(low)[0] != '0';
}

// Step 1 with STACKED: an array, or the two ends of a range, are on the
// stack; a range is walked without ever being built.
static SV **enter_stacked(CONTEXT *cx, SV **sp) {
    SV *ary = *sp--;
    cx->u.blk.u.loop.iter_ary = (AV *)Vorn_sv_newref(ary);
    if (SvTYPE(ary) == SVt_PVAV) return sp;
    SV *low = *sp--;
    if (numeric_range(low)) {
        if (SvNV(low) < (NV)IV_MIN || SvNV(ary) >= (NV)IV_MAX)
            Vorn_croak("Range iterator outside integer range");
        cx->u.blk.u.loop.iter_ix = SvIV(low);
        cx->u.blk.u.loop.iter_max = SvIV(ary);
    } else {
        cx->u.blk.u.loop.iter_lval = Vorn_newSVsv(low);
    }
    return sp;
}

OP *Vorn_pp_enteriter(void) {
    OP *o = VN_op;
    SV **sp = VN_stack_sp;
    SV **mark = VN_stack_base + POPMARK;
    U8 gimme = vn_gimme(o);
    SV **svp;
    if (o->op_targ) {
        svp = &VN_curpad[o->op_targ];
        enter_loop_scopes(svp);
    } else {
        ENTER;
        SAVETMPS;
        GV *gv = (GV *)*sp--;
        VN_stack_sp = sp;
        Vorn_save_scalar(gv);
        svp = &GvSV(gv);
        ENTER;
    }
    CONTEXT *cx = push_loop_cx(sp, gimme, mark);
    SV *save = *svp;
    if (save) SvREFCNT(save)++;
    cx->u.blk.u.loop.iter_var = svp;
    cx->u.blk.u.loop.iter_save = save;
    cx->u.blk.u.loop.iter_ix = -1;
    cx->u.blk.u.loop.iter_max = 0;
    if (o->op_flags & OPf_STACKED) {
        sp = enter_stacked(cx, sp);
    } else {
        // A list stays on the stack and is walked in place.
        cx->u.blk.u.loop.iter_ary = VN_curstack;
        AvFILLp(VN_curstack) = (I32)(sp - VN_stack_base);
        cx->u.blk.u.loop.iter_ix = (I32)(mark - VN_stack_base);
    }
    VN_stack_sp = sp;
    return o->op_next;
}

// Puts value into the loop variable: in place when nothing else holds
// the current one, else as a new scalar.
static void set_loop_var(SV **var, SV *value, IV ix, bool is_int) {
    SV *cur = *var;
    if (cur && SvREFCNT(cur) == 1 && !SvMAGICAL(cur) && !SvREADONLY(cur)) {
        if (is_int) vn_set_iv(cur, ix);
        else Vorn_sv_setsv(cur, value);
        return;
    }
    *var = is_int ? Vorn_newSViv(ix) : Vorn_newSVsv(value);
    Vorn_sv_free(cur);
}

// A hole of a real array is aliased through a placeholder that creates
// the element when assigned. The previous placeholder is reused while
// only the loop holds it.
static SV *hole_placeholder(CONTEXT *cx, AV *av, I32 ix) {
    SV *lv = cx->u.blk.u.loop.iter_lval;
    if (lv) {
        U32 holders = SvREFCNT(lv) - (*cx->u.blk.u.loop.iter_var == lv ? 1 : 0);
        if (holders > 1) {
            cx->u.blk.u.loop.iter_lval = 0;
            Vorn_sv_free(lv);
            lv = 0;
        }
    }
    if (!lv) return cx->u.blk.u.loop.iter_lval = vn_new_defelem((SV *)av, 0, ix, -1);
    SV *oldtarg = LvTARG(lv);
    LvTARG(lv) = Vorn_sv_newref((SV *)av);
    Vorn_sv_free(oldtarg);
    LvTARGOFF(lv) = (STRLEN)ix;
    LvTARGLEN(lv) = -1;
    SvOK_off(lv);
    return lv;
}

static bool iter_array(CONTEXT *cx, AV *av) {
    bool on_stack = av == VN_curstack;
    I32 limit = on_stack ? cx->u.blk.saved_sp : Vorn_av_len(av);
    if (cx->u.blk.u.loop.iter_ix >= limit) return false;
    I32 ix = ++cx->u.blk.u.loop.iter_ix;
    SV *sv;
    if (SvMAGICAL(av) || AvREIFY(av)) {
        SV **svp = Vorn_av_fetch(av, ix, 0);
        sv = svp ? *svp : 0;
    } else {
        sv = AvARRAY(av)[ix];
    }
    if (sv) sv->flags &= ~SVs_MORTAL;
    else sv = &VN_sv_undef;
    if (!on_stack && vn_immortal(sv)) sv = hole_placeholder(cx, av, ix);
    SV **var = cx->u.blk.u.loop.iter_var;
    SV *old = *var;
    *var = Vorn_sv_newref(sv);
    Vorn_sv_free(old);
    return true;
}

// The current string goes into the variable; the one equal to the upper
// end is the last (the value turns numeric, which ends the walk), and a
// string longer than the upper end is never reached.
static bool iter_string_range(CONTEXT *cx, SV *upper) {
    SV *cur = cx->u.blk.u.loop.iter_lval;
    STRLEN maxlen;
    const char *max = SvPV(upper, maxlen);
    if (SvNIOK(cur) || SvCUR(cur) > maxlen) return false;
    set_loop_var(cx->u.blk.u.loop.iter_var, cur, 0, false);
    if (SvCUR(cur) == maxlen && memcmp(SvPVX(cur), max, maxlen) == 0) Vorn_sv_setiv(cur, 0);
    else Vorn_sv_inc(cur);
    return true;
}

static inline bool iter_int_range(CONTEXT *cx) {
    if (cx->u.blk.u.loop.iter_ix > cx->u.blk.u.loop.iter_max) return false;
    SV **var = cx->u.blk.u.loop.iter_var;
    SV *cur = *var;
    IV ix = cx->u.blk.u.loop.iter_ix++;
    // set_loop_var's reuse of a variable only the loop holds, in line.
    if (cur && SvREFCNT(cur) == 1 && !(cur->flags & (SVs_MAGICAL | SVf_READONLY))) vn_set_iv(cur, ix);
    else set_loop_var(var, 0, ix, true);
    return true;
}

// Every other step: arrays and lists, string ranges, and an integer
// range whose variable something else holds too.
static VN_NOINLINE OP *iter_general(CONTEXT *cx, AV *av) {
    bool more;
    if (SvTYPE(av) == SVt_PVAV) more = iter_array(cx, av);
    else if (cx->u.blk.u.loop.iter_lval) more = iter_string_range(cx, (SV *)av);
    else more = iter_int_range(cx);
    VN_stack_sp = vn_push(VN_stack_sp, more ? &VN_sv_yes : &VN_sv_no);
    return VN_op->op_next;
}

OP *Vorn_pp_iter(void) {
    STACKINFO *si = VN_curstackinfo;
    I32 cxix = si->cx_ix;
    if (cxix < 0 || CxTYPE(&si->contexts[cxix]) != CX_LOOP) return Vorn_die("panic: pp_iter");
    CONTEXT *cx = &si->contexts[cxix];
    AV *av = cx->u.blk.u.loop.iter_ary;
    SV **sp = VN_stack_sp;
    // An integer range whose variable only the loop holds: the next value
    // goes into it in place (iter_int_range, in line).
    if (SvTYPE(av) != SVt_PVAV && !cx->u.blk.u.loop.iter_lval && VORN_LIKELY(VN_stack_max - sp >= 1)) {
        IV ix = cx->u.blk.u.loop.iter_ix;
        if (ix > cx->u.blk.u.loop.iter_max) {
            *++sp = &VN_sv_no;
            VN_stack_sp = sp;
            return VN_op->op_next;
        }
        SV *cur = *cx->u.blk.u.loop.iter_var;
        if (cur && SvREFCNT(cur) == 1 && !(cur->flags & (SVs_MAGICAL | SVf_READONLY))) {
            cx->u.blk.u.loop.iter_ix = ix + 1;
            vn_set_iv(cur, ix);
            *++sp = &VN_sv_yes;
            VN_stack_sp = sp;
            return VN_op->op_next;
        }
    }
    return iter_general(cx, av);
}

// ------------------------------------------------------------------
// grep and map
//
// The state lives in marks: the list's own mark, then the destination
// index (where the next kept item goes), then the source index (the item
// $_ is aliased to); map adds the mark above which the block's results
// for the current item lie. Kept items and results are collected at the
// bottom of the list's own area as the source walks up.

static void alias_defsv(SV *src) {
    if (!src) src = &VN_sv_undef;
    src->flags &= ~SVs_MORTAL;  // an alias must not be stolen from
    GvSV(VN_defgv) = src;
}

// The inner scope, entered once per item, keeps the match state of the
// block's patterns to that item.
static void enter_item(I32 src) {
    ENTER;
    Vorn_save_pptr((char **)&VN_curpm);
    alias_defsv(VN_stack_base[src]);
}

OP *Vorn_pp_grepstart(void) {
    OP *o = VN_op;
    SV **sp = VN_stack_sp;
    I32 markix = *VN_markstack_ptr;
    if (VN_stack_base + markix == sp) {
        // The result stands for that of the grepwhile or mapwhile after
        // it, whose context the compiler marks.
        (void)POPMARK;
        OP *whl = (o->op_flags & OPf_WANT) ? o : o->op_next;
        if (vn_gimme(whl) == GIMME_SCALAR) VN_stack_sp = vn_push(sp, &VN_sv_no);
        return o->op_next->op_next;
    }
    // Destination and source both start at the first item.
    PUSHMARK(VN_stack_base + markix + 1);
    PUSHMARK(VN_stack_base + markix + 1);
    ENTER;
    SAVETMPS;
    Vorn_save_sptr(&GvSV(VN_defgv));
    enter_item(*VN_markstack_ptr);
    if (o->op_type == OP_MAPSTART) PUSHMARK(sp);
    return ((LOGOP *)o->op_next)->op_other;
}

// Pops the four (map) or three (grep) marks and leaves the collected
// items, or their count in scalar context.
static OP *collect_done(U8 gimme) {
    (void)POPMARK;  // source
    I32 dst = POPMARK;
    I32 orig = POPMARK;
    I32 items = dst - (orig + 1);
    SV **sp = VN_stack_base + orig;
    if (gimme == GIMME_SCALAR) {
        SV *targ = vn_targ(VN_op);
        Vorn_sv_setiv(targ, items);
        SvSETMAGIC(targ);
        sp = vn_push(sp, targ);
    } else if (gimme == GIMME_LIST) {
        sp += items;
    }
    VN_stack_sp = sp;
    return VN_op->op_next;
}

OP *Vorn_pp_grepwhile(void) {
    SV *result = *VN_stack_sp--;
    if (SvTRUE(result)) {
        I32 dst = VN_markstack_ptr[-1]++;
        VN_stack_base[dst] = VN_stack_base[*VN_markstack_ptr];
    }
    ++*VN_markstack_ptr;
    LEAVE;
    if (VN_stack_base + *VN_markstack_ptr <= VN_stack_sp) {
        enter_item(*VN_markstack_ptr);
        return ((LOGOP *)VN_op)->op_other;
    }
    U8 gimme = vn_gimme(VN_op);
    LEAVE;
    return collect_done(gimme);
}

// Results outgrowing the room below the source: the unprocessed items
// (with the results above them) move up. They move by at least the
// shortfall, and by the whole remaining count when that is larger, so
// that a map producing several items per item moves each one rarely.
static SV **make_room(SV **sp, I32 shortfall) {
    I32 *m = VN_markstack_ptr;
    I32 count = (I32)(sp - VN_stack_base) - m[-1] + 1;
    I32 shift = shortfall > count ? shortfall : count;
    if (VN_stack_max - sp < shift) sp = Vorn_stack_grow(sp, sp, shift);
    SV **from = VN_stack_base + m[-1];
    memmove(from + shift, from, (size_t)count * sizeof(SV *));
    m[-1] += shift;
    m[0] += shift;
    return sp + shift;
}

OP *Vorn_pp_mapwhile(void) {
    SV **sp = VN_stack_sp;
    I32 *m = VN_markstack_ptr;
    I32 n = (I32)(sp - VN_stack_base) - m[0];
    m[-1]++;
    if (n > 0) {
        I32 room = m[-1] - m[-2];
        if (n > room) sp = make_room(sp, n - room);
        m = VN_markstack_ptr;
        SV **dst = VN_stack_base + m[-2];
        SV **res = VN_stack_base + m[0] + 1;
        for (I32 i = 0; i < n; i++) dst[i] = result_copy(res[i], SVs_MORTAL);
        m[-2] += n;
        sp = VN_stack_base + m[0];
    }
    VN_stack_sp = sp;
    LEAVE;
    m = VN_markstack_ptr;
    if (m[-1] <= m[0]) {
        enter_item(m[-1]);
        return ((LOGOP *)VN_op)->op_other;
    }
    U8 gimme = vn_gimme(VN_op);
    (void)POPMARK;  // results
    LEAVE;
    return collect_done(gimme);
}

OP *Vorn_pp_mapstart(void) {
    return Vorn_die("panic: mapstart");
}
