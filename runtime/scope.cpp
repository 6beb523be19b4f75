// scope.cpp - scopes, the save stack and the temporaries stack: every save
// operation, the restore action of each of the 30 save kinds, and the
// sweep of temporaries.
//
// A save entry is its operand words, bottom first, with the kind code on
// top. Words are pointer-sized: pointers and longs are restored at their
// own width, the int, I32 and IV kinds at 32 bits, the I16 kind at 16.
//
// Restore actions may run Vorn code (set-magic, destructors through a
// release, destructor functions) which pushes and pops entries above the
// current index; Vorn_leave_scope therefore re-reads VN_savestack_ix after
// every step, and each action pops its operands before it runs anything.
// Wherever a slot gets its old value back, the slot is written before the
// value it held is released, so a destructor run by that release never
// sees a slot pointing at a value being freed.
#include "vorn.h"
#include "values/sv_body_internal.h"

#include <stdlib.h>

static I32 grown_capacity(I32 old) {
    I32 n = old * 3 / 2;
    return n > old ? n : old + 1;
}

// The three private OK bits sit 8 bits above their public counterparts.
static void private_ok_to_public(SV *sv) {
    SvFLAGS(sv) |= (SvFLAGS(sv) & (SVp_INT_OK | SVp_NUM_OK | SVp_STR_OK)) >> 8;
}

// Magic that a localised value shares with the value it hides. Globs are
// left out: their magic is their identity, not a hook on the value.
static bool has_value_magic(SV *sv) {
    return SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) && SvTYPE(sv) != SVt_PVGV;
}

// Hands a magic chain, with the three flags that describe it, from one
// value to another.
static void move_magic(SV *from, SV *to) {
    SvMAGIC(to) = SvMAGIC(from);
    SvFLAGS(to) = (SvFLAGS(to) & ~SVs_MAGICAL) | (SvFLAGS(from) & SVs_MAGICAL);
    SvMAGIC(from) = 0;
    SvFLAGS(from) &= ~SVs_MAGICAL;
}

static void set_magic_localizing(SV *sv, I32 how) {
    if (!SvSMAGICAL(sv)) return;
    VN_localizing = how;
    Vorn_mg_set(sv);
    VN_localizing = 0;
}

// ------------------------------------------------------------------
// Scopes

void Vorn_push_scope(void) {
    if (VN_scopestack_ix == VN_scopestack_max) {
        VN_scopestack_max = grown_capacity(VN_scopestack_max);
        VN_scopestack = (I32 *)realloc(VN_scopestack, (size_t)VN_scopestack_max * sizeof(I32));
    }
    VN_scopestack[VN_scopestack_ix++] = VN_savestack_ix;
}

void Vorn_pop_scope(void) {
    I32 oldsave = VN_scopestack[--VN_scopestack_ix];
    if (oldsave < VN_savestack_ix) Vorn_leave_scope(oldsave);
}

void Vorn_savestack_grow(void) {
    VN_savestack_max = VN_savestack_max * 3 / 2 + 4;
    VN_savestack = (ANY *)realloc(VN_savestack, (size_t)VN_savestack_max * sizeof(ANY));
}

// ------------------------------------------------------------------
// Temporaries

// The floor is read once: a destructor run by a release may raise and
// restore it, and may push new temporaries above the index, which is why
// each entry leaves the stack before it is released.
void Vorn_free_tmps(void) {
    I32 floor = VN_tmps_floor;
    while (VN_tmps_ix > floor) {
        SV *sv = VN_tmps_stack[VN_tmps_ix];
        VN_tmps_stack[VN_tmps_ix--] = 0;
        if (sv) {
            SvFLAGS(sv) &= ~SVs_MORTAL;
            vorn_sv_drop(sv);
        }
    }
}

// Called by the mortal pushers when VN_tmps_ix has reached VN_tmps_max.
void Vorn_tmps_grow(void) {
    do {
        VN_tmps_max += VN_tmps_max <= 511 ? 128 : 512;
    } while (VN_tmps_ix >= VN_tmps_max);
    VN_tmps_stack = (SV **)realloc(VN_tmps_stack, (size_t)VN_tmps_max * sizeof(SV *));
}

// ------------------------------------------------------------------
// Localising and restoring a scalar slot

// Puts a fresh undefined scalar in the slot; the slot's reference to the
// old value now belongs to the save entry pushed just before. A magical
// old value lends its chain to the new one, so that `local` on a tied or
// special variable keeps its behaviour.
static SV *localize_slot(SV **sptr) {
    SV *old = *sptr;
    SV *sv = Vorn_newSV(0);
    *sptr = sv;
    if (!old || !has_value_magic(old)) return sv;
    Vorn_sv_upgrade(sv, SvTYPE(old));
    if (SvGMAGICAL(old)) {
        bool oldtainted = VN_tainted;
        Vorn_mg_get(old);
        if (VN_tainting && VN_tainted) {
            MAGIC *mg = Vorn_mg_find(old, 't');
            if (mg) {
                Vorn_save_sptr(&mg->mgobj);
                mg->mgobj = old;
            }
        }
        private_ok_to_public(old);
        VN_tainted = oldtainted;
    }
    SvMAGIC(sv) = SvMAGIC(old);
    SvFLAGS(sv) |= SvFLAGS(old) & SVs_MAGICAL;
    set_magic_localizing(sv, 1);
    return sv;
}

// Gives the slot its saved value back. The chain the local value
// borrowed returns to the old one; a chain the old value still points to
// while the local has none was freed meanwhile and is only forgotten.
// Consumes the save entry's extra reference to old.
static void restore_slot(SV **sptr, SV *old) {
    SV *cur = *sptr;
    if (cur && has_value_magic(cur)) {
        if (SvTYPE(old) < SvTYPE(cur)) Vorn_sv_upgrade(old, SvTYPE(cur));
        move_magic(cur, old);
    } else if (has_value_magic(old)) {
        private_ok_to_public(old);
        SvFLAGS(old) &= ~SVs_MAGICAL;
        SvMAGIC(old) = 0;
    }
    *sptr = old;
    Vorn_sv_free(cur);
    set_magic_localizing(old, 2);
    Vorn_sv_free(old);
}

// ------------------------------------------------------------------
// Save operations: integers and pointers

void Vorn_save_int(int *intp) {
    SSCHECK(3);
    SSPUSHINT(*intp);
    SSPUSHPTR(intp);
    SSPUSHINT(SAVE_INT);
}

void Vorn_save_long(long *longp) {
    SSCHECK(3);
    SSPUSHLONG(*longp);
    SSPUSHPTR(longp);
    SSPUSHINT(SAVE_LONG);
}

void Vorn_save_I32(I32 *intp) {
    SSCHECK(3);
    SSPUSHINT(*intp);
    SSPUSHPTR(intp);
    SSPUSHINT(SAVE_I32);
}

void Vorn_save_I16(I16 *intp) {
    SSCHECK(3);
    SSPUSHINT(*intp);
    SSPUSHPTR(intp);
    SSPUSHINT(SAVE_I16);
}

void Vorn_save_iv(IV *ivp) {
    SSCHECK(3);
    SSPUSHIV(*ivp);
    SSPUSHPTR(ivp);
    SSPUSHINT(SAVE_IV);
}

static void save_pointer(void **p, I32 kind) {
    SSCHECK(3);
    SSPUSHPTR(*p);
    SSPUSHPTR(p);
    SSPUSHINT(kind);
}

void Vorn_save_pptr(char **pptr) {
    save_pointer((void **)pptr, SAVE_PPTR);
}

void Vorn_save_sptr(SV **sptr) {
    save_pointer((void **)sptr, SAVE_SPTR);
}

void Vorn_save_hptr(HV **hptr) {
    save_pointer((void **)hptr, SAVE_HPTR);
}

void Vorn_save_aptr(AV **aptr) {
    save_pointer((void **)aptr, SAVE_APTR);
}

// ------------------------------------------------------------------
// Save operations: values

SV *Vorn_save_scalar(GV *gv) {
    SSCHECK(3);
    SSPUSHPTR(Vorn_sv_newref((SV *)gv));
    SSPUSHPTR(Vorn_sv_newref(GvSV(gv)));
    SSPUSHINT(SAVE_SV);
    return localize_slot(&GvSV(gv));
}

SV *Vorn_save_svref(SV **sptr) {
    SSCHECK(3);
    SSPUSHPTR(sptr);
    SSPUSHPTR(Vorn_sv_newref(*sptr));
    SSPUSHINT(SAVE_SVREF);
    return localize_slot(sptr);
}

// The slot's own reference to the saved value passes to the entry: code
// that then stores into the slot does not release what it replaces.
void Vorn_save_generic_svref(SV **sptr) {
    SSCHECK(3);
    SSPUSHPTR(sptr);
    SSPUSHPTR(Vorn_sv_newref(*sptr));
    SSPUSHINT(SAVE_GENERIC_SVREF);
}

void Vorn_save_item(SV *item) {
    SV *copy = Vorn_newSV(0);
    Vorn_sv_setsv(copy, item);
    SSCHECK(3);
    SSPUSHPTR(item);
    SSPUSHPTR(copy);
    SSPUSHINT(SAVE_ITEM);
}

void Vorn_save_list(SV **sarg, I32 maxsarg) {
    for (I32 i = 0; i < maxsarg; i++) Vorn_save_item(sarg[i]);
}

// The glob's reference to its old container moves to the entry; a magic
// chain (a tie, %ENV's hooks) moves on to the fresh container.
static void localize_container(SV *old, SV *fresh) {
    if (!SvMAGIC(old)) return;
    move_magic(old, fresh);
    set_magic_localizing(fresh, 1);
}

AV *Vorn_save_ary(GV *gv) {
    if (!GvAV(gv)) Vorn_gv_AVadd(gv);
    AV *old = GvAV(gv);
    if (AvREIFY(old)) Vorn_av_reify(old);
    SSCHECK(3);
    SSPUSHPTR(gv);
    SSPUSHPTR(old);
    SSPUSHINT(SAVE_AV);
    GvAV(gv) = 0;
    AV *av = Vorn_newAV();
    GvAV(gv) = av;
    localize_container((SV *)old, (SV *)av);
    return av;
}

HV *Vorn_save_hash(GV *gv) {
    if (!GvHV(gv)) Vorn_gv_HVadd(gv);
    HV *old = GvHV(gv);
    SSCHECK(3);
    SSPUSHPTR(gv);
    SSPUSHPTR(old);
    SSPUSHINT(SAVE_HV);
    GvHV(gv) = 0;
    HV *hv = Vorn_newHV();
    GvHV(gv) = hv;
    localize_container((SV *)old, (SV *)hv);
    return hv;
}

// The entry owns the glob's string buffer and one reference to its old
// body. Emptying gives the glob a body of its own with a fresh scalar;
// otherwise the glob goes on sharing the old body.
void Vorn_save_gp(GV *gv, I32 empty) {
    SSCHECK(6);
    SSPUSHINT(SvLEN(gv));
    SvLEN(gv) = 0;
    SSPUSHINT(SvCUR(gv));
    SSPUSHPTR(SvPVX(gv));
    SSPUSHPTR(Vorn_sv_newref((SV *)gv));
    SSPUSHPTR(GvGP(gv));
    SSPUSHINT(SAVE_GP);
    if (!empty) {
        // The assignment that follows (local *name = ...) gives the glob
        // a body of its own, or another glob's, for the scope.
        Vorn_gp_ref(GvGP(gv));
        GvFLAGS(gv) |= GVf_INTRO;
        return;
    }
    // A subroutine taken out of sight invalidates the method caches.
    if (GvCV(gv)) VN_sub_generation++;
    GP *gp = (GP *)calloc(1, sizeof(GP));
    GvGP(gv) = Vorn_gp_ref(gp);
    GvSV(gv) = Vorn_newSV(0);
    GvLINE(gv) = CopLINE(VN_curcop);
    GvFILEGV(gv) = CopFILEGV(VN_curcop);
    GvEGV(gv) = gv;
}

void Vorn_save_nogv(GV *gv) {
    SSCHECK(2);
    SSPUSHPTR(gv);
    SSPUSHINT(SAVE_NOGV);
}

SV *Vorn_save_aelem(AV *av, I32 idx, SV **sptr) {
    SSCHECK(4);
    SSPUSHPTR(Vorn_sv_newref((SV *)av));
    SSPUSHINT(idx);
    SSPUSHPTR(Vorn_sv_newref(*sptr));
    SSPUSHINT(SAVE_AELEM);
    return localize_slot(sptr);
}

// The key is kept as a private copy: the caller's key is often an op's
// target, whose value changes the next time that op runs.
SV *Vorn_save_helem(HV *hv, SV *key, SV **sptr) {
    SV *keycopy = Vorn_newSVsv(key);
    SSCHECK(4);
    SSPUSHPTR(Vorn_sv_newref((SV *)hv));
    SSPUSHPTR(keycopy);
    SSPUSHPTR(Vorn_sv_newref(*sptr));
    SSPUSHINT(SAVE_HELEM);
    return localize_slot(sptr);
}

// ------------------------------------------------------------------
// Save operations: deferred actions

void Vorn_save_freesv(SV *sv) {
    SSCHECK(2);
    SSPUSHPTR(sv);
    SSPUSHINT(SAVE_FREESV);
}

void Vorn_save_freeop(OP *op) {
    SSCHECK(2);
    SSPUSHPTR(op);
    SSPUSHINT(SAVE_FREEOP);
}

void Vorn_save_freepv(char *pv) {
    SSCHECK(2);
    SSPUSHPTR(pv);
    SSPUSHINT(SAVE_FREEPV);
}

// Pads move when they grow, so the entry records the slot's index.
void Vorn_save_clearsv(SV **svp) {
    SSCHECK(2);
    I32 ix = VN_savestack_ix;
    ANY *ss = VN_savestack;
    ss[ix].any_i32 = (I32)(svp - VN_curpad);
    ss[ix + 1].any_i32 = SAVE_CLEARSV;
    VN_savestack_ix = ix + 2;
}

// Takes over key, an allocated copy of the name.
void Vorn_save_delete(HV *hv, char *key, I32 klen) {
    SSCHECK(4);
    SSPUSHINT(klen);
    SSPUSHPTR(key);
    SSPUSHPTR(Vorn_sv_newref((SV *)hv));
    SSPUSHINT(SAVE_DELETE);
}

void Vorn_save_destructor(void (*f)(void *), void *p) {
    SSCHECK(3);
    SSPUSHDPTR(f);
    SSPUSHPTR(p);
    SSPUSHINT(SAVE_DESTRUCTOR);
}

void Vorn_save_op(void) {
    SSCHECK(2);
    SSPUSHPTR(VN_op);
    SSPUSHINT(SAVE_OP);
}

// Reserves room for size bytes starting pad bytes into the reserved
// words. The answer is a byte offset from the start of the save stack,
// which stays valid when the stack moves (the address does not).
I32 Vorn_save_alloc(I32 size, I32 pad) {
    I32 word = (I32)sizeof(ANY);
    I32 n = (size + pad + word - 1) / word;
    SSCHECK(n + 2);
    I32 start = VN_savestack_ix;
    VN_savestack_ix += n;
    SSPUSHINT(n);
    SSPUSHINT(SAVE_ALLOC);
    return pad + word * start;
}

SV *Vorn_save_threadsv(U32 i) {
    (void)i;
    Vorn_croak("panic: save_threadsv called in non-threaded vorn");
}

// ------------------------------------------------------------------
// Restore actions, one per kind; each pops its own operands.

static void restore_item(void) {
    SV *copy = (SV *)SSPOPPTR;
    SV *value = (SV *)SSPOPPTR;
    Vorn_sv_replace(value, copy);
    set_magic_localizing(value, 2);
}

static void restore_sv(void) {
    SV *old = (SV *)SSPOPPTR;
    GV *gv = (GV *)SSPOPPTR;
    restore_slot(&GvSV(gv), old);
    Vorn_sv_free((SV *)gv);
}

// The container the glob held during the scope gives back the magic
// chain it borrowed, and the old one returns to the slot.
static void restore_container(SV **slot, SV *old) {
    SV *cur = *slot;
    if (cur && SvMAGIC(cur)) move_magic(cur, old);
    *slot = old;
    Vorn_sv_free(cur);
    if (SvMAGICAL(old)) {
        VN_localizing = 2;
        Vorn_mg_set(old);
        VN_localizing = 0;
    }
}

static void restore_av(void) {
    SV *old = (SV *)SSPOPPTR;
    GV *gv = (GV *)SSPOPPTR;
    restore_container((SV **)&GvAV(gv), old);
}

static void restore_hv(void) {
    SV *old = (SV *)SSPOPPTR;
    GV *gv = (GV *)SSPOPPTR;
    restore_container((SV **)&GvHV(gv), old);
}

static void restore_i32(void) {
    I32 *p = (I32 *)SSPOPPTR;
    *p = SSPOPINT;
}

static void restore_long(void) {
    long *p = (long *)SSPOPPTR;
    *p = SSPOPLONG;
}

static void restore_iv(void) {
    IV *p = (IV *)SSPOPPTR;
    *p = SSPOPIV;
}

static void restore_ptr(void) {
    void **p = (void **)SSPOPPTR;
    *p = SSPOPPTR;
}

static void restore_i16(void) {
    I16 *p = (I16 *)SSPOPPTR;
    *p = (I16)SSPOPINT;
}

static void restore_nogv(void) {
    Vorn_sv_clear((SV *)SSPOPPTR);
}

static void restore_svref(void) {
    SV *old = (SV *)SSPOPPTR;
    SV **sptr = (SV **)SSPOPPTR;
    restore_slot(sptr, old);
}

static void restore_gp(void) {
    GP *ogp = (GP *)SSPOPPTR;
    GV *gv = (GV *)SSPOPPTR;
    char *pv = (char *)SSPOPPTR;
    STRLEN cur = (STRLEN)SSPOPINT;
    STRLEN len = (STRLEN)SSPOPINT;
    if (SvLEN(gv) && SvPVX(gv)) free(SvPVX(gv));
    SvPVX(gv) = pv;
    SvCUR(gv) = cur;
    SvLEN(gv) = len;
    // A localisation that no assignment took up ends with its scope.
    GvFLAGS(gv) &= (U8)~GVf_INTRO;
    if (GvGP(gv) == ogp) {
        // Saved without emptying and never replaced: the entry's is just
        // one more use of the body the glob kept.
        ogp->gp_refcnt--;
    } else {
        Vorn_gp_free(gv);
        GvGP(gv) = ogp;
    }
    // A subroutine of its own coming back into sight.
    if (ogp->gp_cv && ogp->gp_cvgen == 0) VN_sub_generation++;
    Vorn_sv_free((SV *)gv);
}

static void restore_freesv(void) {
    Vorn_sv_free((SV *)SSPOPPTR);
}

static void restore_freeop(void) {
    OP *op = (OP *)SSPOPPTR;
    if (VN_comppad) VN_curpad = AvARRAY(VN_comppad);
    Vorn_op_free(op);
}

static void restore_freepv(void) {
    free(SSPOPPTR);
}

// A lexical still referenced elsewhere (a closure, a reference) or
// blessed lives on, and the pad gets a fresh variable; anything else is
// emptied in place so that the next entry to the scope reuses it.
//
// The usual case, a scalar body below the magical ones held by the pad
// alone and holding no reference, is emptied in line by the callers.
static inline bool plain_lexical(SV *sv) {
    U32 type = SvTYPE(sv);
    return SvREFCNT(sv) == 1 && type > SVt_NULL && type < SVt_PVMG &&
           !(SvFLAGS(sv) & (SVs_OBJECT | SVf_READONLY | SVf_REF | SVf_OFFSET));
}

static void clear_lexical_slow(SV *sv, I32 ix) {
    if (SvREFCNT(sv) > 1 || SvOBJECT(sv)) {
        SV *fresh;
        if (SvTYPE(sv) == SVt_PVAV) fresh = (SV *)Vorn_newAV();
        else if (SvTYPE(sv) == SVt_PVHV) fresh = (SV *)Vorn_newHV();
        else fresh = Vorn_newSV(0);
        SvFLAGS(fresh) |= SvFLAGS(sv) & (SVs_PAD_INUSE | SVs_PAD_TEMP | SVs_PAD_LEXICAL);
        VN_curpad[ix] = fresh;
        Vorn_sv_free(sv);
        return;
    }
    if (SvREADONLY(sv)) Vorn_croak("panic: leave_scope clearsv");
    if (SvROK(sv)) Vorn_sv_unref(sv);
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        Vorn_mg_free(sv);
        SvFLAGS(sv) &= ~SVs_MAGICAL;
    }
    switch (SvTYPE(sv)) {
    case SVt_NULL:
        break;
    case SVt_PVAV:
        Vorn_av_clear((AV *)sv);
        break;
    case SVt_PVHV:
        Vorn_hv_clear((HV *)sv);
        break;
    case SVt_PVCV:
        Vorn_croak("panic: leave_scope pad code");
    default:
        if (SvOOK(sv)) Vorn_sv_backoff(sv);
        SvOK_off(sv);
        break;
    }
}

static inline void clear_lexical(I32 ix) {
    SV *sv = VN_curpad[ix];
    if (plain_lexical(sv)) SvOK_off(sv);
    else clear_lexical_slow(sv, ix);
}

static void restore_clearsv(void) {
    clear_lexical(SSPOPINT);
}

static void restore_delete(void) {
    HV *hv = (HV *)SSPOPPTR;
    char *key = (char *)SSPOPPTR;
    I32 klen = SSPOPINT;
    Vorn_hv_delete(hv, key, (U32)klen, G_DISCARD);
    Vorn_sv_free((SV *)hv);
    free(key);
}

static void restore_destructor(void) {
    void *p = SSPOPPTR;
    void (*f)(void *) = SSPOPDPTR;
    f(p);
}

// Matcher state and reserved areas are plain words: dropped unread.
static void restore_drop_words(void) {
    I32 n = SSPOPINT;
    VN_savestack_ix -= n;
}

static void restore_stack_pos(void) {
    VN_stack_sp = VN_stack_base + SSPOPINT;
}

// An element slot comes back through a fetch for storing. A tied
// container hands out a temporary element, which the restore releases
// as the local value: it gets a reference for that first.
static void restore_elem_slot(SV *container, SV **svp, SV *old) {
    if (!svp || *svp == &VN_sv_undef) {
        Vorn_sv_free(old);
        return;
    }
    if (SvMAGIC(container) && Vorn_mg_find(container, 'P')) Vorn_sv_newref(*svp);
    restore_slot(svp, old);
}

static void restore_aelem(void) {
    SV *old = (SV *)SSPOPPTR;
    I32 idx = SSPOPINT;
    AV *av = (AV *)SSPOPPTR;
    restore_elem_slot((SV *)av, Vorn_av_fetch(av, idx, 1), old);
    Vorn_sv_free((SV *)av);
}

static void restore_helem(void) {
    SV *old = (SV *)SSPOPPTR;
    SV *key = (SV *)SSPOPPTR;
    HV *hv = (HV *)SSPOPPTR;
    HE *he = Vorn_hv_fetch_ent(hv, key, 1, 0);
    restore_elem_slot((SV *)hv, he ? &HeVAL(he) : 0, old);
    Vorn_sv_free(key);
    Vorn_sv_free((SV *)hv);
}

static void restore_op(void) {
    VN_op = (OP *)SSPOPPTR;
}

static void restore_hints(void) {
    U32 hints = (U32)SSPOPINT;
    if (VN_hintgv && GvGP(VN_hintgv) && GvHV(VN_hintgv)) {
        HV *hv = GvHV(VN_hintgv);
        GvHV(VN_hintgv) = 0;
        Vorn_sv_free((SV *)hv);
    }
    VN_hints = hints;
}

// Whoever overwrote the slot kept the saved value's reference alive (see
// Vorn_save_generic_svref); a slot left untouched still holds the value
// and only the entry's own reference goes.
static void restore_generic_svref(void) {
    SV *old = (SV *)SSPOPPTR;
    SV **sptr = (SV **)SSPOPPTR;
    if (sptr && *sptr != old) {
        SV *cur = *sptr;
        *sptr = old;
        Vorn_sv_free(cur);
    }
    Vorn_sv_free(old);
}

static void (*const restore_action[])(void) = {
    restore_item,          // SAVE_ITEM
    restore_sv,            // SAVE_SV
    restore_av,            // SAVE_AV
    restore_hv,            // SAVE_HV
    restore_i32,           // SAVE_INT
    restore_long,          // SAVE_LONG
    restore_i32,           // SAVE_I32
    restore_iv,            // SAVE_IV
    restore_ptr,           // SAVE_SPTR
    restore_ptr,           // SAVE_APTR
    restore_ptr,           // SAVE_HPTR
    restore_ptr,           // SAVE_PPTR
    restore_nogv,          // SAVE_NOGV
    restore_svref,         // SAVE_SVREF
    restore_gp,            // SAVE_GP
    restore_freesv,        // SAVE_FREESV
    restore_freeop,        // SAVE_FREEOP
    restore_freepv,        // SAVE_FREEPV
    restore_clearsv,       // SAVE_CLEARSV
    restore_delete,        // SAVE_DELETE
    restore_destructor,    // SAVE_DESTRUCTOR
    restore_drop_words,    // SAVE_REGCONTEXT
    restore_stack_pos,     // SAVE_STACK_POS
    restore_i16,           // SAVE_I16
    restore_aelem,         // SAVE_AELEM
    restore_helem,         // SAVE_HELEM
    restore_op,            // SAVE_OP
    restore_hints,         // SAVE_HINTS
    restore_drop_words,    // SAVE_ALLOC
    restore_generic_svref, // SAVE_GENERIC_SVREF
};
static_assert(sizeof(restore_action) / sizeof(restore_action[0]) == SAVE_GENERIC_SVREF + 1,
              "one restore action per save kind");

// The stack's bottom is index 0 whatever the base: a base of -1 empties
// the stack and stops there.
//
// The kinds every call and block leaves behind (the integer and pointer
// restores, the clearing of `my` variables) are restored in line; the
// rest go through the table.
// The entries a call and a block leave most (a saved word, a plain my
// variable to clear) run no code when restored: a run of them is popped
// with the index and the stack held in locals, and the index is stored
// once before any other kind, whose action may push or grow the stack.
// VN_curpad is read for each clear, since a restored word may be it.
static inline I32 restore_plain_run(I32 base, I32 ix) {
    ANY *ss = VN_savestack;
    while (ix > base && ix > 0) {
        U32 kind = (U32)ss[ix - 1].any_i32;
        if (kind == SAVE_CLEARSV) {
            SV *sv = VN_curpad[ss[ix - 2].any_i32];
            if (!plain_lexical(sv)) break;
            SvOK_off(sv);
            ix -= 2;
        } else if (kind - SAVE_SPTR <= SAVE_PPTR - SAVE_SPTR) {
            *(void **)ss[ix - 2].any_ptr = ss[ix - 3].any_ptr;
            ix -= 3;
        } else if (kind == SAVE_INT || kind == SAVE_I32) {
            *(I32 *)ss[ix - 2].any_ptr = ss[ix - 3].any_i32;
            ix -= 3;
        } else {
            break;
        }
    }
    return ix;
}

void Vorn_leave_scope(I32 base) {
    if (base < -1) Vorn_croak("panic: corrupt saved stack index");
    for (;;) {
        VN_savestack_ix = restore_plain_run(base, VN_savestack_ix);
        if (!(VN_savestack_ix > base && VN_savestack_ix > 0)) return;
        // A my variable that is no plain scalar, or any kind left over.
        U32 kind = (U32)SSPOPINT;
        if (kind == SAVE_CLEARSV) {
            I32 ix = SSPOPINT;
            clear_lexical_slow(VN_curpad[ix], ix);
            continue;
        }
        if (kind > SAVE_GENERIC_SVREF) Vorn_croak("panic: leave_scope inconsistency");
        restore_action[kind]();
    }
}
