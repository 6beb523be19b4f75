// pp_core.cpp - the ops of almost every statement: statement boundaries,
// constants and variables, marks, the logical and conditional ops, string
// forms, and scalar and list assignment.
//
// Every op keeps the stack pointer in a local and writes it back once; a
// call that may run Vorn code (magic, destructors) re-reads it afterwards.
#include "runtime/pp_core_internal.h"

#include <unistd.h>

// ------------------------------------------------------------------
// Ops that do nothing at run time

OP *Vorn_pp_null(void) { return VN_op->op_next; }
OP *Vorn_pp_scalar(void) { return VN_op->op_next; }
OP *Vorn_pp_lineseq(void) { return VN_op->op_next; }
OP *Vorn_pp_scope(void) { return VN_op->op_next; }
OP *Vorn_pp_regcmaybe(void) { return VN_op->op_next; }

OP *Vorn_pp_stub(void) {
    SV **sp = VN_stack_sp;
    if (vn_gimme(VN_op) == GIMME_SCALAR) VN_stack_sp = vn_push(sp, &VN_sv_undef);
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// Statement boundaries

// The rare parts of a statement boundary: temporaries to free, signals to
// despatch.
static VN_NOINLINE OP *nextstate_sweep(void) {
    FREETMPS;
    if (VN_sig_pending) Vorn_despatch_signals();
    return VN_op->op_next;
}

OP *Vorn_pp_nextstate(void) {
    OP *o = VN_op;
    VN_curcop = (COP *)o;
    VN_tainted = 0;
    VN_stack_sp = vn_block_floor();
    // Statement boundaries are the safe points where signals that arrived
    // meanwhile run their Vorn-level handlers.
    if (VORN_UNLIKELY(VN_tmps_ix > VN_tmps_floor || VN_sig_pending)) return nextstate_sweep();
    return o->op_next;
}

// The end of a loop body: as a statement boundary, and the body's own
// dynamic scope is undone, so that a local inside the loop is restored at
// every iteration.
static VN_NOINLINE OP *unstack_sweep(void) {
    FREETMPS;
    if (VN_scopestack_ix > 0) {
        I32 oldsave = VN_scopestack[VN_scopestack_ix - 1];
        if (VN_savestack_ix > oldsave) vn_leave_scope(oldsave);
    }
    if (VN_sig_pending) Vorn_despatch_signals();
    return VN_op->op_next;
}

OP *Vorn_pp_unstack(void) {
    VN_tainted = 0;
    VN_stack_sp = vn_block_floor();
    if (VN_tmps_ix > VN_tmps_floor || VN_sig_pending ||
        (VN_scopestack_ix > 0 && VN_savestack_ix > VN_scopestack[VN_scopestack_ix - 1]))
        return unstack_sweep();
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// Constants, variables and marks

// Pushes one value when the stack has room; the caller grows it otherwise.
static inline bool push_fast(SV *sv) {
    SV **sp = VN_stack_sp;
    if (VORN_UNLIKELY(VN_stack_max - sp < 1)) return false;
    *++sp = sv;
    VN_stack_sp = sp;
    return true;
}

static VN_NOINLINE OP *push_grow(SV *sv) {
    VN_stack_sp = vn_push(VN_stack_sp, sv);
    return VN_op->op_next;
}

OP *Vorn_pp_const(void) {
    OP *o = VN_op;
    if (o->op_private & OPpCONST_BINOP) return vn_const_binop(o);
    SV *sv = ((SVOP *)o)->op_sv;
    if (VORN_UNLIKELY(!push_fast(sv))) return push_grow(sv);
    return o->op_next;
}

static VN_NOINLINE OP *push_grow_past_next(SV *sv) {
    VN_stack_sp = vn_push(VN_stack_sp, sv);
    return VN_op->op_next->op_next;
}

// The glob's array in place of the glob, as the rv2av that follows would
// find it, and on past that rv2av; the rv2av itself runs for a glob with
// no array yet.
static VN_NOINLINE OP *gv_array(OP *o, SV *gv) {
    GP *gp = (gv->flags & (SVf_REF | SVTYPEMASK)) == SVt_PVGV ? GvGP((GV *)gv) : 0;
    SV *av = gp ? (SV *)gp->gp_av : 0;
    if (VORN_UNLIKELY(!av)) {
        if (VORN_UNLIKELY(!push_fast(gv))) return push_grow(gv);
        return o->op_next;
    }
    if (o->op_private & OPpGV_SHIFT) return vn_gv_shift(o, (AV *)av);
    if (VORN_UNLIKELY(!push_fast(av))) return push_grow_past_next(av);
    return o->op_next->op_next;
}

OP *Vorn_pp_gv(void) {
    OP *o = VN_op;
    SV *sv = (SV *)((GVOP *)o)->op_gv;
    if (o->op_private & (OPpGV_ARRAY | OPpGV_CALL)) {
        if (o->op_private & OPpGV_ARRAY) return gv_array(o, sv);
        // The call that follows takes the glob from here, not the stack.
        VN_op = o->op_next;
        return vorn_entersub_glob(sv);
    }
    if (VORN_UNLIKELY(!push_fast(sv))) return push_grow(sv);
    return o->op_next;
}

OP *Vorn_pp_gvsv(void) {
    GV *gv = ((GVOP *)VN_op)->op_gv;
    if (VORN_UNLIKELY(!GvSV(gv))) GvSV(gv) = Vorn_newSV(0);
    SV *sv = (VN_op->op_private & OPpLVAL_INTRO) ? Vorn_save_scalar(gv) : GvSV(gv);
    VN_stack_sp = vn_push(VN_stack_sp, sv);
    return VN_op->op_next;
}

// A declaration (my $x), an auto-vivifying use, or a full stack.
static VN_NOINLINE OP *padsv_general(OP *o) {
    SV **slot = &VN_curpad[o->op_targ];
    VN_stack_sp = vn_push(VN_stack_sp, *slot);
    if (o->op_flags & OPf_MOD) {
        if (o->op_private & OPpLVAL_INTRO) SAVECLEARSV(*slot);
        else if (o->op_private & OPpDEREF) Vorn_vivify_ref(*slot, o->op_private & OPpDEREF);
    }
    return o->op_next;
}


// my $x = value with the value at sp, the stack's top: the declaration's
// save entry, and the sassign's assignment of a plain number or reference,
// in one step. Any other value leaves the variable for the sassign that
// follows, as the plain declaration does. The caller may not have stored
// sp yet.
static VN_NOINLINE OP *padsv_assign(OP *o, SV **sp) {
    I32 ix = VN_savestack_ix;
    if (ix + 2 > VN_savestack_max) {
        VN_stack_sp = sp;
        return padsv_general(o);
    }
    ANY *ss = VN_savestack;
    ss[ix].any_i32 = (I32)o->op_targ;
    ss[ix + 1].any_i32 = SAVE_CLEARSV;
    VN_savestack_ix = ix + 2;
    SV *target = VN_curpad[o->op_targ];
    SV *value = *sp;
    if (VORN_LIKELY(!VN_tainting) && (vn_assign_number(target, value) || vn_assign_reference(target, value))) {
        OP *next = o->op_next->op_next;
        // A statement of its own: the boundary after it is made here too,
        // dropping the value.
        if (vn_boundary_after(next)) return vn_make_boundary(next, vn_block_floor());
        *sp = target;
        VN_stack_sp = sp;
        return next;
    }
    sp[1] = target;
    VN_stack_sp = sp + 1;
    return o->op_next;
}

OP *vn_padsv_assign_at(OP *o, SV **sp) {
    return padsv_assign(o, sp);
}

// A declaration whose save entry fits is made here as well: the entry is
// what Vorn_save_clearsv pushes.
OP *Vorn_pp_padsv(void) {
    OP *o = VN_op;
    SV **sp = VN_stack_sp;
    if (VORN_UNLIKELY(VN_stack_max - sp < 1)) return padsv_general(o);
    // A marked read, a declaration and a vivifying use share one test on
    // the way to the plain read.
    if (VORN_UNLIKELY(vn_flags_private(o) & VN_FLAGS_PRIVATE_MASK(OPf_MOD, OPpPADSV_BINOP))) {
        if (o->op_private & OPpPADSV_BINOP) return vn_padsv_binop(o, sp);
        if (o->op_private & (OPpLVAL_INTRO | OPpDEREF)) {
            if (o->op_private & OPpPADSV_ASSIGN) return padsv_assign(o, sp);
            if (!(o->op_private & OPpLVAL_INTRO)) {
                // Vivifying through a defined value without get-magic
                // leaves it as it is.
                SV *sv = VN_curpad[o->op_targ];
                if (VORN_UNLIKELY((sv->flags & SVs_GET_MAGIC) || !SvOK(sv))) return padsv_general(o);
                sp[1] = sv;
                VN_stack_sp = sp + 1;
                return o->op_next;
            }
            I32 ix = VN_savestack_ix;
            if (ix + 2 > VN_savestack_max) return padsv_general(o);
            ANY *ss = VN_savestack;
            ss[ix].any_i32 = (I32)o->op_targ;
            ss[ix + 1].any_i32 = SAVE_CLEARSV;
            VN_savestack_ix = ix + 2;
        }
    }
    sp[1] = VN_curpad[o->op_targ];
    VN_stack_sp = sp + 1;
    return o->op_next;
}

static VN_NOINLINE OP *pushmark_grow(void) {
    PUSHMARK(VN_stack_sp);
    return VN_op->op_next;
}

OP *Vorn_pp_pushmark(void) {
    I32 *mp = VN_markstack_ptr + 1;
    if (VORN_UNLIKELY(mp == VN_markstack_max)) return pushmark_grow();
    VN_markstack_ptr = mp;
    *mp = (I32)(VN_stack_sp - VN_stack_base);
    return VN_op->op_next;
}

// The split op finds its pattern op on the stack.
OP *Vorn_pp_pushre(void) {
    VN_stack_sp = vn_push(VN_stack_sp, (SV *)VN_op);
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// String forms

OP *Vorn_pp_stringify(void) {
    SV **sp = VN_stack_sp;
    SV *targ = vn_targ(VN_op);
    if (*sp != targ) {
        STRLEN len = 0;
        const char *s = *sp ? SvPV(*sp, len) : "";
        Vorn_sv_setpvn(targ, s, len);
    }
    SvSETMAGIC(targ);
    *VN_stack_sp = targ;
    return VN_op->op_next;
}

// The separator is the first item after the mark.
OP *Vorn_pp_join(void) {
    SV **sp = VN_stack_sp;
    SV **mark = VN_stack_base + POPMARK;
    SV *targ = vn_targ(VN_op);
    if (mark < sp) Vorn_do_join(targ, mark[1], mark + 1, sp);
    else Vorn_do_join(targ, &VN_sv_undef, mark, mark);
    VN_stack_sp = mark;
    VN_stack_sp = vn_push(VN_stack_sp, targ);
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// Logical and conditional ops

// and: a false value is the result; a true one is dropped and the right
// side decides.
OP *Vorn_pp_and(void) {
    if (!vn_true(*VN_stack_sp)) return VN_op->op_next;
    VN_stack_sp--;
    return ((LOGOP *)VN_op)->op_other;
}

OP *Vorn_pp_or(void) {
    if (vn_true(*VN_stack_sp)) return VN_op->op_next;
    VN_stack_sp--;
    return ((LOGOP *)VN_op)->op_other;
}

OP *Vorn_pp_cond_expr(void) {
    SV *cond = *VN_stack_sp--;
    return vn_true(cond) ? ((CONDOP *)VN_op)->op_true : ((CONDOP *)VN_op)->op_false;
}

// ------------------------------------------------------------------
// Scalar assignment

static VN_NOINLINE OP *sassign_general(SV *value, SV *target) {
    if (VN_tainting && VN_tainted && !Vorn_sv_tainted(value)) VN_tainted = 0;
    if (!VN_tainting && vn_assign_reference(target, value)) {
        // Nothing below the magical types has magic to set.
    } else if (target != value) {
        Vorn_sv_setsv(target, value);
        SvSETMAGIC(target);
    }
    SV **sp = VN_stack_sp - 1;
    *sp = target;
    VN_stack_sp = sp;
    return VN_op->op_next;
}

OP *Vorn_pp_sassign(void) {
    OP *o = VN_op;
    SV **sp = VN_stack_sp;
    SV *value = sp[-1], *target = sp[0];
    if (o->op_private & OPpASSIGN_BACKWARDS) {
        SV *t = value;
        value = target;
        target = t;
    }
    // Neither side of a number assignment can carry magic: the types
    // checked exclude it.
    if (VORN_LIKELY(!VN_tainting) && vn_assign_number(target, value)) {
        sp[-1] = target;
        VN_stack_sp = sp - 1;
        return o->op_next;
    }
    return sassign_general(value, target);
}

// ------------------------------------------------------------------
// List assignment

// Replaces every right-hand item by a mortal copy, so that storing into
// the left side cannot change or free what is still to be read. The
// temporaries stack is grown once for the whole batch.
static void aassign_copy_right(SV **relem, SV **lastrelem, bool temps_too) {
    I32 need = VN_tmps_ix + (I32)(lastrelem - relem + 1);
    if (need >= VN_tmps_max) {
        VN_tmps_max = need + 1;
        VN_tmps_stack = (SV **)realloc(VN_tmps_stack, (size_t)VN_tmps_max * sizeof(SV *));
    }
    for (; relem <= lastrelem; relem++) {
        SV *sv = *relem;
        if (!sv || (!temps_too && SvTEMP(sv))) continue;
        VN_tainted = 0;
        *relem = Vorn_sv_mortalcopy(sv);
    }
}

// A value the aggregate refused (a tied one stores through its element's
// magic) is released later rather than at once: its stack slot is part of
// the result in list context.
static void aassign_refused(SV *sv) {
    Vorn_sv_2mortal(sv);
}

// The array takes all remaining items, as new copies; each stack slot is
// replaced by its copy (the list-context result).
static void aassign_array(AV *ary, SV **relem, SV **lastrelem) {
    bool magic = SvMAGICAL(ary) != 0;
    Vorn_av_clear(ary);
    Vorn_av_extend(ary, (I32)(lastrelem - relem));
    for (I32 i = 0; relem <= lastrelem; i++, relem++) {
        SV *sv = Vorn_newSV(0);
        if (*relem) Vorn_sv_setsv(sv, *relem);
        *relem = sv;
        VN_tainted = 0;
        SV **stored = Vorn_av_store(ary, i, sv);
        if (magic) {
            SvSETMAGIC(sv);
            if (!stored) aassign_refused(sv);
        }
    }
}

static void aassign_hash_store(HV *hash, bool magic, SV *key, SV *valsrc) {
    SV *val = Vorn_newSV(0);
    if (valsrc) Vorn_sv_setsv(val, valsrc);
    VN_tainted = 0;
    HE *stored = Vorn_hv_store_ent(hash, key ? key : &VN_sv_no, val, 0);
    if (magic) {
        SvSETMAGIC(val);
        if (!stored) aassign_refused(val);
    }
}

static bool is_container_ref(SV *sv) {
    if (!sv || !SvROK(sv) || !SvRV(sv)) return false;
    svtype t = SvTYPE(SvRV(sv));
    return t == SVt_PVAV || t == SVt_PVHV;
}

// The hash takes the remaining items in pairs; an odd one out becomes a
// key with an undefined value.
static void aassign_hash(HV *hash, SV **relem, SV **lastrelem, SV **firstrelem) {
    bool magic = SvMAGICAL(hash) != 0;
    Vorn_hv_clear(hash);
    for (; relem < lastrelem; relem += 2) aassign_hash_store(hash, magic, relem[0], relem[1]);
    if (relem != lastrelem) return;
    if (Vorn_ckwarn(WARN_MISC)) {
        if (relem == firstrelem && is_container_ref(*relem))
            Vorn_warner(WARN_MISC, "Reference found where even-sized list expected");
        else
            Vorn_warner(WARN_MISC, "Odd number of elements in hash assignment");
    }
    aassign_hash_store(hash, magic, *relem, 0);
}

// Clearing a non-empty aggregate frees its elements, and the right side
// may hold them without the compiler having seen it (through a reference:
// @a = (0, @$r) with $r = \@a). Unless the right side was copied already,
// its items are made safe first; temporaries are safe as they are.
static void aassign_before_clear(SV *agg, SV **relem, SV **lastrelem, bool *copied) {
    if (*copied || relem > lastrelem) return;
    bool empty = SvTYPE(agg) == SVt_PVAV ? Vorn_av_len((AV *)agg) < 0 : HvKEYS((HV *)agg) == 0;
    if (empty && !SvRMAGICAL(agg)) return;
    aassign_copy_right(relem, lastrelem, false);
    *copied = true;
}

// The ids changed by assignments to $<, $>, $( and $) take effect once the
// whole list has been assigned.
static void aassign_apply_ids(void) {
    if (VN_delaymagic & 0x03) {
        if (VN_uid != VN_euid) Vorn_croak("No setreuid available");
        int rc = setuid((uid_t)VN_uid);
        (void)rc;
        VN_uid = (I32)getuid();
        VN_euid = (I32)geteuid();
    }
    if (VN_delaymagic & 0x30) {
        if (VN_gid != VN_egid) Vorn_croak("No setregid available");
        int rc = setgid((gid_t)VN_gid);
        (void)rc;
        VN_gid = (I32)getgid();
        VN_egid = (I32)getegid();
    }
    if (VN_uid != 0 && (VN_uid != VN_euid || VN_gid != VN_egid)) VN_tainting = true;
}

// A scalar on the left that the general loop would simply copy into:
// nothing read-only, magical, aggregate or holding a reference.
static inline bool aassign_plain_target(SV *sv) {
    U32 f = sv->flags;
    return vn_plain_scalar_type(f) && !(f & (SVf_READONLY | SVf_REF | SVf_OFFSET));
}

// The general loop's work for a run of plain scalars on the left, without
// its per-item dispatch; the first lvalue of any other kind (looked at
// only when its turn comes, as there) is left to the general loop.
// Returns the first lvalue not assigned.
static SV **aassign_plain(SV **lelem, SV **lastlelem, SV ***relemp, SV **lastrelem) {
    SV **relem = *relemp;
    for (; lelem <= lastlelem && aassign_plain_target(*lelem); lelem++) {
        SV *sv = *lelem;
        VN_tainted = 0;
        if (relem <= lastrelem) {
            SV *value = *relem;
            if (VN_tainting || !value || !vn_assign_number(sv, value)) Vorn_sv_setsv(sv, value);
            *relem++ = sv;
        } else {
            Vorn_sv_setsv(sv, &VN_sv_undef);
        }
    }
    *relemp = relem;
    return lelem;
}

// The right side is copied before anything is stored when the sides may
// share a value, and before an array on the left is cleared. When every
// value on the right is a plain integer or double, the copies would hold
// nothing but the numbers: the numbers are read into locals instead, and
// stored from there.
#define AASSIGN_FAST_MAX 32

struct aassign_nums {
    I32 count;
    bool is_int[AASSIGN_FAST_MAX];
    union {
        IV iv;
        NV nv;
    } num[AASSIGN_FAST_MAX];
};

// Reads the numbers of relem .. lastrelem; false when any is not a plain
// integer or double, or when there are too many.
static bool aassign_read_numbers(SV **relem, SV **lastrelem, aassign_nums *nums) {
    if (VN_tainting || lastrelem - relem >= AASSIGN_FAST_MAX) return false;
    I32 n = 0;
    for (; relem <= lastrelem; relem++, n++) {
        SV *sv = *relem;
        if (!sv) return false;
        U32 f = sv->flags;
        if ((f & SVTYPEMASK) == SVt_IV && (f & SVf_INT_OK)) {
            nums->is_int[n] = true;
            nums->num[n].iv = SvIVX(sv);
        } else if ((f & SVTYPEMASK) == SVt_NV && (f & SVf_NUM_OK)) {
            nums->is_int[n] = false;
            nums->num[n].nv = SvNVX(sv);
        } else {
            return false;
        }
    }
    nums->count = n;
    return true;
}

static inline void aassign_set_num(SV *sv, const aassign_nums *nums, I32 i) {
    if (nums->is_int[i]) vn_set_iv(sv, nums->num[i].iv);
    else vn_set_nv(sv, nums->num[i].nv);
}

// aassign_array with the values read as numbers from the stack slots
// relem onwards (nums->count of them, from number `first`), for an array
// without magic.
// A number element that only its array holds, with no form but the
// number of type `type`: storing a new number of that type into it leaves
// it as the fresh element that would replace it would be.
static inline bool aassign_reusable(SV *sv, U32 type) {
    return SvREFCNT(sv) == 1 && (sv->flags & ~(SVf_INT_ONLY | SVf_NUM_ONLY)) == type;
}

// aassign_array_nums for an owning array with room for every value, whose
// elements are all plain numbers held by it alone: the elements that
// would be freed and made anew take the numbers in place (the clear would
// run no destructor), those past the new fill are dropped last first as
// the clear drops them. False, with nothing changed, for any other array.
static bool aassign_array_reuse(AV *ary, SV **relem, const aassign_nums *nums, I32 first) {
    I32 count = nums->count - first;
    I32 fill = AvFILLp(ary);
    if (!AvREAL(ary) || AvARRAY(ary) != AvALLOC(ary) || count - 1 > AvMAX(ary)) return false;
    SV **ary_slots = AvARRAY(ary);
    for (I32 k = 0; k <= fill; k++) {
        SV *sv = ary_slots[k];
        if (!sv || sv == &VN_sv_undef) {
            if (k < count) return false;
            continue;
        }
        U32 type = k < count ? (U32)(nums->is_int[first + k] ? SVt_IV : SVt_NV) : (sv->flags & SVTYPEMASK);
        if ((type != SVt_IV && type != SVt_NV) || !aassign_reusable(sv, type)) return false;
    }
    for (I32 k = fill; k >= count; k--) {
        SV *sv = ary_slots[k];
        ary_slots[k] = &VN_sv_undef;
        AvFILLp(ary) = k - 1;
        if (sv && sv != &VN_sv_undef) Vorn_sv_free(sv);
    }
    for (I32 k = 0; k < count; k++) {
        SV *sv;
        if (k <= fill) {
            sv = ary_slots[k];
            if (nums->is_int[first + k]) {
                SvIOK_only(sv);
                SvIVX(sv) = nums->num[first + k].iv;
            } else {
                SvNOK_only(sv);
                SvNVX(sv) = nums->num[first + k].nv;
            }
        } else {
            sv = Vorn_newSV(0);
            aassign_set_num(sv, nums, first + k);
            ary_slots[k] = sv;
            AvFILLp(ary) = k;
        }
        relem[k] = sv;
    }
    AvFILLp(ary) = count - 1;
    VN_tainted = 0;
    return true;
}

static void aassign_array_nums(AV *ary, SV **relem, const aassign_nums *nums, I32 first) {
    I32 count = nums->count - first;
    if (aassign_array_reuse(ary, relem, nums, first)) return;
    Vorn_av_clear(ary);
    Vorn_av_extend(ary, count - 1);
    for (I32 k = 0; k < count; k++) {
        SV *sv = Vorn_newSV(0);
        aassign_set_num(sv, nums, first + k);
        relem[k] = sv;
        VN_tainted = 0;
        Vorn_av_store(ary, k, sv);
    }
}

static inline bool aassign_plain_array(SV *sv) {
    return SvTYPE(sv) == SVt_PVAV && !(sv->flags & (SVs_MAGICAL | SVf_READONLY));
}

// The whole assignment when the sides may share a value: plain scalars on
// the left, ending in at most one array without magic, and plain numbers
// on the right. False, with nothing changed, for any other lists.
static bool aassign_common_numbers(SV **firstlelem, SV **lastlelem, SV **firstrelem,
                                   SV **lastrelem, bool *aggregate) {
    for (SV **l = firstlelem; l <= lastlelem; l++) {
        SV *sv = *l;
        if (aassign_plain_target(sv)) continue;
        if (l != lastlelem || !aassign_plain_array(sv)) return false;
    }
    aassign_nums nums;
    if (!aassign_read_numbers(firstrelem, lastrelem, &nums)) return false;
    SV **relem = firstrelem;
    I32 i = 0;
    for (SV **l = firstlelem; l <= lastlelem; l++) {
        SV *sv = *l;
        VN_tainted = 0;
        if (SvTYPE(sv) == SVt_PVAV) {
            aassign_array_nums((AV *)sv, relem, &nums, i);
            *aggregate = true;
        } else if (relem <= lastrelem) {
            aassign_set_num(sv, &nums, i);
            i++;
            *relem++ = sv;
        } else {
            Vorn_sv_setsv(sv, &VN_sv_undef);
        }
    }
    return true;
}

// The commonest list assignment whose sides may share a value (a swap or
// a rotation): one to four plain scalars on each side, every value a
// plain integer or double and every target one that already has the body
// for it. The numbers are read first and then stored, as
// aassign_common_numbers does, without its general bookkeeping. False,
// with nothing changed, for any other lists.
#define AASSIGN_SMALL_MAX 4

static inline bool aassign_small_numbers(SV **firstlelem, SV **lastlelem, SV **firstrelem, SV **lastrelem) {
    ptrdiff_t n = lastlelem - firstlelem + 1;
    if (n <= 0 || n > AASSIGN_SMALL_MAX || n != lastrelem - firstrelem + 1 || VN_tainting) return false;
    union {
        IV iv;
        NV nv;
    } num[AASSIGN_SMALL_MAX];
    bool is_int[AASSIGN_SMALL_MAX];
    for (ptrdiff_t i = 0; i < n; i++) {
        SV *value = firstrelem[i], *target = firstlelem[i];
        if (!value || target == value) return false;
        U32 vf = value->flags, tf = target->flags, tt = tf & SVTYPEMASK;
        if (tf & (SVf_READONLY | SVf_REF | SVf_OFFSET)) return false;
        if ((vf & SVTYPEMASK) == SVt_IV && (vf & SVf_INT_OK)) {
            if (!(tt == SVt_IV || tt == SVt_PVIV || tt == SVt_PVNV)) return false;
            is_int[i] = true;
            num[i].iv = SvIVX(value);
        } else if ((vf & SVTYPEMASK) == SVt_NV && (vf & SVf_NUM_OK)) {
            if (!(tt == SVt_NV || tt == SVt_PVNV)) return false;
            is_int[i] = false;
            num[i].nv = SvNVX(value);
        } else {
            return false;
        }
    }
    for (ptrdiff_t i = 0; i < n; i++) {
        SV *target = firstlelem[i];
        if (is_int[i]) {
            SvIOK_only(target);
            SvIVX(target) = num[i].iv;
        } else {
            SvNOK_only(target);
            SvNVX(target) = num[i].nv;
        }
        firstrelem[i] = target;
    }
    VN_tainted = 0;
    return true;
}

OP *Vorn_pp_aassign(void) {
    SV **lastlelem = VN_stack_sp;
    SV **lastrelem = VN_stack_base + POPMARK;
    SV **firstrelem = VN_stack_base + POPMARK + 1;
    SV **firstlelem = lastrelem + 1;
    SV **relem = firstrelem;
    bool copied = false, aggregate = false;

    VN_delaymagic = 0x100;
    SV **lelem = firstlelem;
    if (VN_op->op_private & OPpASSIGN_COMMON) {
        if (aassign_small_numbers(firstlelem, lastlelem, firstrelem, lastrelem)) {
            lelem = lastlelem + 1;
            relem = lastrelem + 1;
        } else if (firstlelem <= lastlelem &&
            aassign_common_numbers(firstlelem, lastlelem, firstrelem, lastrelem, &aggregate)) {
            relem = firstrelem + (lastlelem - firstlelem + 1);
            if (aggregate || relem > lastrelem + 1) relem = lastrelem + 1;
            lelem = lastlelem + 1;
        } else {
            aassign_copy_right(firstrelem, lastrelem, true);
            copied = true;
        }
    }
    lelem = aassign_plain(lelem, lastlelem, &relem, lastrelem);

    for (; lelem <= lastlelem; lelem++) {
        SV *sv = *lelem;
        VN_tainted = 0;
        switch (SvTYPE(sv)) {
        case SVt_PVAV: {
            aassign_nums nums;
            if (!copied && aassign_plain_array(sv) && aassign_read_numbers(relem, lastrelem, &nums)) {
                aassign_array_nums((AV *)sv, relem, &nums, 0);
            } else {
                aassign_before_clear(sv, relem, lastrelem, &copied);
                aassign_array((AV *)sv, relem, lastrelem);
            }
            relem = lastrelem + 1;
            aggregate = true;
            break;
        }
        case SVt_PVHV:
            aassign_before_clear(sv, relem, lastrelem, &copied);
            aassign_hash((HV *)sv, relem, lastrelem, firstrelem);
            relem = lastrelem + 1;
            aggregate = true;
            break;
        default:
            if (SvREADONLY(sv) && VN_curcop != &VN_compiling) {
                // (undef, $x) = ...: an immortal on the left swallows one
                // value.
                if (vn_immortal(sv)) {
                    relem++;
                    break;
                }
                Vorn_croak("%s", VN_no_modify);
            }
            if (SvROK(sv)) Vorn_sv_unref(sv);
            if (relem <= lastrelem) {
                Vorn_sv_setsv(sv, *relem);
                *relem++ = sv;
            } else {
                Vorn_sv_setsv(sv, &VN_sv_undef);
            }
            SvSETMAGIC(sv);
            break;
        }
    }

    if (VN_delaymagic & ~0x100u) aassign_apply_ids();
    VN_delaymagic = 0;

    U8 gimme = vn_gimme(VN_op);
    SV **sp;
    if (gimme == GIMME_VOID) {
        sp = firstrelem - 1;
    } else if (gimme == GIMME_SCALAR) {
        SV *targ = vn_targ(VN_op);
        vn_set_iv(targ, (IV)(lastrelem - firstrelem + 1));
        SvSETMAGIC(targ);
        sp = firstrelem;
        *sp = targ;
    } else if (aggregate) {
        sp = lastrelem;
    } else {
        // As many items as there were lvalues: the assigned scalars, then
        // the lvalues that got nothing.
        sp = firstrelem + (lastlelem - firstlelem);
        lelem = firstlelem + (relem - firstrelem);
        while (relem <= sp) *relem++ = lelem <= lastlelem ? *lelem++ : &VN_sv_undef;
    }
    VN_stack_sp = sp;
    return VN_op->op_next;
}
