// values/av.cpp - arrays: a block of element pointers with a movable front.
//
// Layout reminders (XPVAV): `alloc` is the start of the block, `array` lies at
// or after it (shift abandons the front slot instead of moving the rest),
// `max` counts usable slots from `array`, `fill` is the last element.
// In a real array every slot that holds no element names &VN_sv_undef, which
// is never counted as a reference; in a non-owning array the slots beyond
// `fill` may name anything.
//
// Element drops can run destructors, and a destructor may look at the very
// array being changed. Every drop below therefore happens only after the slot
// (or the whole block) has been detached from the array.

#include "vorn.h"
#include "values/sv_body_internal.h"
#include "values/sv_convert_internal.h"

#include <stdlib.h>
#include <string.h>

#define UNDEF (&VN_sv_undef)

// The largest block an array may own. Sizes the language can observe are 32
// bits wide, so a block whose byte size does not fit them cannot exist; this
// also keeps an absurd index from reserving gigabytes that would then have to
// be filled.
static const uint64_t AV_MAX_BLOCK_BYTES = 0xFFFFFFFFu;

static void av_croak_readonly(void) VORN_NORETURN;
static void av_croak_readonly(void) { Vorn_croak("%s", VN_no_modify); }

static void av_croak_nomem(void) VORN_NORETURN;
static void av_croak_nomem(void) { Vorn_croak("%s", VN_no_mem); }

static MAGIC *av_tied(AV *av) {
    return SvRMAGICAL(av) ? Vorn_mg_find((SV *)av, 'P') : NULL;
}

// The last index as the program sees it: a magical array answers through its
// magic (a tie asks FETCHSIZE), a negative answer meaning empty.
static I32 av_top(AV *av) {
    if (SvRMAGICAL(av)) {
        I32 top = (I32)Vorn_mg_size((SV *)av);
        return top < 0 ? -1 : top;
    }
    return AvFILLp(av);
}

// Negative keys count from the end. False when the key stays negative.
static bool av_adjust_key(AV *av, I32 *key) {
    if (*key >= 0) return true;
    *key += av_top(av) + 1;
    return *key >= 0;
}

// A reifiable array holds borrowed pointers; one whose value has since been
// freed (or that was never set) counts as no element.
static bool av_dead_borrow(AV *av, SV *sv) {
    return AvREIFY(av) && !AvREAL(av) && (!sv || SvIS_FREED(sv));
}

static void av_drop(SV *sv) {
    if (sv && sv != UNDEF) Vorn_sv_free(sv);
}

// ------------------------------------------------------------------
// Tie calls

// Runs METHOD of the tie object on a stack set of its own. Pushes the object,
// then `arg` if given, then `undefs` copies of undef. With a scalar-context
// call the result is a new copy of the returned value (or undef); discarding
// calls return null.
static SV *av_tie_call(AV *av, MAGIC *tie, const char *method, I32 flags,
                       bool protect_tmps, SV *arg, I32 undefs) {
    SV *result = NULL;
    ENTER;
    if (protect_tmps) SAVETMPS;
    Vorn_push_stackinfo(SI_MAGIC);
    SV **sp = VN_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, (int)undefs + 2);
    *++sp = tie->mgobj ? tie->mgobj : Vorn_sv_2mortal(Vorn_newRV((SV *)av));
    if (arg) *++sp = arg;
    for (I32 i = 0; i < undefs; i++) *++sp = UNDEF;
    PUTBACK;
    I32 count = vorn_call_method(method, flags);
    if (!(flags & G_DISCARD)) {
        SPAGAIN;
        result = count > 0 ? Vorn_newSVsv(*sp) : UNDEF;
    }
    Vorn_pop_stackinfo();
    if (protect_tmps) FREETMPS;
    LEAVE;
    return result;
}

// EXTEND and STORESIZE take an element count, one more than an index; the
// count of the largest index does not fit an integer value.
static void av_tie_call_size(AV *av, MAGIC *tie, const char *method, I32 last) {
    int64_t count = (int64_t)last + 1;
    SV *arg = count > IV_MAX ? Vorn_newSVnv((NV)count) : Vorn_newSViv((IV)count);
    av_tie_call(av, tie, method, G_DISCARD, true, Vorn_sv_2mortal(arg), 0);
}

// ------------------------------------------------------------------
// Creation

AV *Vorn_newAV(void) {
    AV *av = vorn_try_new_av();
    if (VORN_LIKELY(av != 0)) return av;
    av = (AV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)av, SVt_PVAV);
    AvALLOC(av) = AvARRAY(av) = NULL;
    AvFILLp(av) = AvMAX(av) = -1;
    AvFLAGS(av) = AVf_REAL;
    return av;
}

// A block of `slots` element pointers, reallocated from `block` (may be null);
// croaks when it cannot exist.
static SV **av_block_resize(SV **block, int64_t slots) {
    uint64_t bytes = (uint64_t)slots * sizeof(SV *);
    if (slots <= 0 || bytes > AV_MAX_BLOCK_BYTES) av_croak_nomem();
    SV **nb = (SV **)realloc(block, (size_t)bytes);
    if (!nb) av_croak_nomem();
    return nb;
}

static void av_fill_undef(SV **from, SV **to) {
    for (SV **p = from; p < to; p++) *p = UNDEF;
}

// Element I of a new array, a fresh head the fill covers, made a copy of
// SRC by the general setter. The slots above it name undef first: the copy
// can run code.
static void av_copy_general(SV **ary, I32 i, I32 size, SV *src) {
    av_fill_undef(ary + i + 1, ary + size);
    Vorn_sv_setsv(ary[i], src);
}

// Elements FROM.. of a new array whose block and maximum are set. The fill
// follows the copies, so an array left behind by a copy that dies owns
// exactly what it names. Nothing else can reach the new array yet, so its
// block and body stay where they are; the body is held in a local, which
// spares fetching it again after every store through a new head.
static void av_copy_elements(AV *av, I32 from, I32 size, SV **strp) {
    XPVAV *body = av->body;
    SV **ary = body->array;
    for (I32 i = from; i < size; i++) {
        SV *sv = vorn_new_head();
        ary[i] = sv;
        body->fill = i;
        SV *src = strp[i];
        if (!src) continue;
        if (vorn_copy_plain(sv, src))
            vorn_sv_taint_if_needed(sv);
        else
            av_copy_general(ary, i, size, src);
    }
}

void vorn_av_make_rest(AV *av, I32 from, I32 size, SV **strp) {
    av_copy_general(AvARRAY(av), from, size, strp[from]);
    av_copy_elements(av, from + 1, size, strp);
}

AV *Vorn_av_make(I32 size, SV **strp) {
    AV *av = vorn_try_new_av();
    if (VORN_UNLIKELY(!av)) av = Vorn_newAV();
    if (size <= 0) return av;
    SV **ary = 0;
    if (size <= VORN_SMALL_BLOCK_SLOTS) ary = vorn_try_take_small_block();
    if (!ary) ary = av_block_resize(NULL, size);
    AvALLOC(av) = AvARRAY(av) = ary;
    AvMAX(av) = size - 1;
    av_copy_elements(av, 0, size, strp);
    return av;
}

AV *Vorn_av_fake(I32 size, SV **strp) {
    AV *av = Vorn_newAV();
    AvFLAGS(av) = AVf_REIFY;
    if (size <= 0) return av;
    SV **ary = av_block_resize(NULL, size);
    memcpy(ary, strp, (size_t)size * sizeof(SV *));
    AvALLOC(av) = AvARRAY(av) = ary;
    AvFILLp(av) = AvMAX(av) = size - 1;
    for (I32 i = 0; i < size; i++)
        if (strp[i]) SvFLAGS(strp[i]) &= ~SVs_MORTAL;
    return av;
}

// ------------------------------------------------------------------
// Growth

// The run loop addresses the current argument stack directly; whenever its
// block moves, the three stack pointers follow, keeping sp's offset.
static void av_rebase_stack(AV *av, ptrdiff_t sp_off) {
    if (av != VN_curstack) return;
    VN_stack_base = AvARRAY(av);
    VN_stack_sp = VN_stack_base + sp_off;
    VN_stack_max = VN_stack_base + AvMAX(av);
}

static ptrdiff_t av_stack_offset(AV *av) {
    return av == VN_curstack ? VN_stack_sp - VN_stack_base : 0;
}

// Moves the live elements down over the shifted-off slots.
static void av_reclaim_front(AV *av) {
    I32 front = (I32)(AvARRAY(av) - AvALLOC(av));
    I32 live = AvFILLp(av) + 1;
    ptrdiff_t sp_off = av_stack_offset(av);
    memmove(AvALLOC(av), AvARRAY(av), (size_t)live * sizeof(SV *));
    AvMAX(av) += front;
    AvARRAY(av) = AvALLOC(av);
    // The slots the elements came from, above their new place.
    av_fill_undef(AvARRAY(av) + live, AvARRAY(av) + live + front);
    av_rebase_stack(av, sp_off);
}

// The new maximum for key K of an array whose block starts at `alloc`;
// sets *realloc_needed when the block must grow to newmax + 1 slots.
static int64_t av_grown_max(AV *av, I32 key, bool *realloc_needed) {
    *realloc_needed = true;
    if (!AvALLOC(av)) return key < 3 ? 3 : key;
    size_t usable = Vorn_malloced_size(AvALLOC(av)) / sizeof(SV *);
    if (usable >= (size_t)key + 1) {
        *realloc_needed = false;
        return (int64_t)usable - 1;
    }
    return (int64_t)key + AvMAX(av) / 5;
}

void Vorn_av_extend(AV *av, I32 key) {
    MAGIC *tie = av_tied(av);
    if (tie) {
        av_tie_call_size(av, tie, "EXTEND", key);
        return;
    }
    if (key <= AvMAX(av)) return;

    int64_t newmax;
    bool grow = true;
    if (AvARRAY(av) != AvALLOC(av)) {
        av_reclaim_front(av);
        if ((int64_t)key <= (int64_t)AvMAX(av) - 10) return;
        newmax = (int64_t)key + AvMAX(av);
    } else {
        newmax = av_grown_max(av, key, &grow);
    }
    if (newmax > IV_MAX) av_croak_nomem();

    ptrdiff_t sp_off = av_stack_offset(av);
    I32 oldmax = AvMAX(av);
    if (grow) AvALLOC(av) = av_block_resize(AvALLOC(av), newmax + 1);
    // Every slot the array gains names undef, in non-owning arrays too: slot
    // 0 of a fresh argument stack must be a harmless element, and no slot
    // ever holds garbage.
    av_fill_undef(AvALLOC(av) + oldmax + 1, AvALLOC(av) + newmax + 1);
    AvARRAY(av) = AvALLOC(av);
    AvMAX(av) = (I32)newmax;
    av_rebase_stack(av, sp_off);
}

// ------------------------------------------------------------------
// Fetch and store

// A fresh element for an lvalue fetch: owned by real and reifiable arrays,
// a mortal in a plain non-owning one (which would never release it).
static SV *av_new_element(AV *av) {
    return (AvREAL(av) || AvREIFY(av)) ? Vorn_newSV(0) : Vorn_sv_newmortal();
}

SV **Vorn_av_fetch(AV *av, I32 key, I32 lval) {
    // An existing element of a plain owning array: the slot as it is.
    if (VORN_LIKELY(av && key >= 0 && !SvRMAGICAL(av) && AvREAL(av) && key <= AvFILLp(av))) {
        SV **slot = &AvARRAY(av)[key];
        if (VORN_LIKELY(*slot != UNDEF)) return slot;
    }
    if (!av || !av_adjust_key(av, &key)) return NULL;

    if (SvRMAGICAL(av) && (Vorn_mg_find((SV *)av, 'P') || Vorn_mg_find((SV *)av, 'D'))) {
        // The element is a proxy whose magic reaches the tie or the match.
        SV *sv = Vorn_sv_newmortal();
        Vorn_mg_copy((SV *)av, sv, NULL, key);
        VN_av_fetch_sv = sv;
        return &VN_av_fetch_sv;
    }

    if (key > AvFILLp(av))
        return lval ? Vorn_av_store(av, key, av_new_element(av)) : NULL;

    SV **slot = &AvARRAY(av)[key];
    if (av_dead_borrow(av, *slot)) *slot = UNDEF;
    if (*slot == UNDEF)
        return lval ? Vorn_av_store(av, key, av_new_element(av)) : NULL;
    return slot;
}

// A non-owning array that grows past its fill gets undef in the gap. The
// current argument stack keeps its fill only while it is not current, so
// there the live part ends at sp, and sp moves up to cover the new element.
static void av_grow_fill(AV *av, I32 key) {
    I32 from = AvFILLp(av) + 1;
    if (!AvREAL(av)) {
        if (av == VN_curstack) {
            I32 sp_ix = (I32)(VN_stack_sp - VN_stack_base);
            if (from <= sp_ix) from = sp_ix + 1;
            if (sp_ix < key) VN_stack_sp = VN_stack_base + key;
        }
        av_fill_undef(AvARRAY(av) + from, AvARRAY(av) + key);
    }
    AvFILLp(av) = key;
}

// The element of a set-magical array carries the array's first magic kind
// in lower case, so that assigning it reaches the array's magic.
static void av_element_magic(AV *av, SV *val, I32 key) {
    if (val != UNDEF) {
        int kind = SvMAGIC(av)->mgtype;
        if (kind >= 'A' && kind <= 'Z') kind += 'a' - 'A';
        Vorn_sv_magic(val, (SV *)av, kind, NULL, key);
    }
    Vorn_mg_set((SV *)av);
}

SV **Vorn_av_store(AV *av, I32 key, SV *val) {
    if (!av) return NULL;
    if (!val) val = UNDEF;
    // A plain owning array with room for the key: no tie, no magic, nothing
    // read-only, no growth. The slots past the fill already name undef.
    if (VORN_LIKELY(key >= 0 && !(av->flags & (SVf_READONLY | SVs_MAGICAL)) && AvREAL(av) &&
                    key <= AvMAX(av))) {
        SV **slot = &AvARRAY(av)[key];
        SV *old = NULL;
        if (key > AvFILLp(av)) AvFILLp(av) = key;
        else old = *slot;
        *slot = val;
        av_drop(old);  // only now: a destructor of OLD must not find it in the slot
        return &AvARRAY(av)[key];
    }
    if (!av_adjust_key(av, &key)) return NULL;
    if (SvREADONLY(av) && key >= av_top(av)) av_croak_readonly();

    if (av_tied(av)) {
        // The tie's element set hook performs the store when V is assigned.
        if (val != UNDEF) Vorn_mg_copy((SV *)av, val, NULL, key);
        return NULL;
    }

    if (AvREIFY(av) && !AvREAL(av)) Vorn_av_reify(av);
    Vorn_av_extend(av, key);

    SV *old = NULL;
    if (key > AvFILLp(av))
        av_grow_fill(av, key);
    else if (AvREAL(av))
        old = AvARRAY(av)[key];
    AvARRAY(av)[key] = val;
    av_drop(old);  // only now: a destructor of OLD must not find it in the slot

    if (SvSMAGICAL(av)) av_element_magic(av, val, key);
    return &AvARRAY(av)[key];
}

// ------------------------------------------------------------------
// List operations

void Vorn_av_push(AV *av, SV *val) {
    if (!av) return;
    if (SvREADONLY(av)) av_croak_readonly();
    MAGIC *tie = av_tied(av);
    if (tie) {
        // The caller's reference goes with the call; the tie keeps a copy.
        SV *arg = (val && val != UNDEF) ? Vorn_sv_2mortal(val) : UNDEF;
        av_tie_call(av, tie, "PUSH", G_DISCARD, false, arg, 0);
        return;
    }
    int64_t key = (int64_t)av_top(av) + 1;
    if (key > IV_MAX) av_croak_nomem();
    Vorn_av_store(av, (I32)key, val);
}

// The element leaving a slot: a borrowed pointer that has died is none.
static SV *av_taken(AV *av, SV *sv) {
    return av_dead_borrow(av, sv) ? UNDEF : sv;
}

SV *Vorn_av_pop(AV *av) {
    if (!av || av_top(av) < 0) return UNDEF;
    if (SvREADONLY(av)) av_croak_readonly();
    MAGIC *tie = av_tied(av);
    if (tie) return av_tie_call(av, tie, "POP", G_SCALAR, false, NULL, 0);
    if (AvFILLp(av) < 0) return UNDEF;

    I32 fill = AvFILLp(av);
    SV *sv = av_taken(av, AvARRAY(av)[fill]);
    AvARRAY(av)[fill] = UNDEF;
    AvFILLp(av) = fill - 1;
    SvSETMAGIC((SV *)av);
    return sv;
}

SV *Vorn_av_shift(AV *av) {
    // A plain array that has elements: no tie, no magic, nothing read-only.
    if (VORN_LIKELY(av && !(av->flags & (SVf_READONLY | SVs_MAGICAL)) && AvFILLp(av) >= 0)) {
        SV *sv = av_taken(av, AvARRAY(av)[0]);
        if (AvREAL(av)) AvARRAY(av)[0] = UNDEF;
        AvARRAY(av) += 1;
        AvMAX(av) -= 1;
        AvFILLp(av) -= 1;
        return sv;
    }
    if (!av || av_top(av) < 0) return UNDEF;
    if (SvREADONLY(av)) av_croak_readonly();
    MAGIC *tie = av_tied(av);
    if (tie) return av_tie_call(av, tie, "SHIFT", G_SCALAR, false, NULL, 0);
    if (AvFILLp(av) < 0) return UNDEF;

    // The front slot is abandoned, not filled: shift stays constant time and
    // extend, unshift and clear reclaim the space.
    SV *sv = av_taken(av, AvARRAY(av)[0]);
    if (AvREAL(av)) AvARRAY(av)[0] = UNDEF;
    AvARRAY(av) += 1;
    AvMAX(av) -= 1;
    AvFILLp(av) -= 1;
    SvSETMAGIC((SV *)av);
    return sv;
}

void Vorn_av_unshift(AV *av, I32 num) {
    if (!av || num <= 0) return;
    if (SvREADONLY(av)) av_croak_readonly();
    MAGIC *tie = av_tied(av);
    if (tie) {
        av_tie_call(av, tie, "UNSHIFT", G_DISCARD, false, NULL, num);
        return;
    }
    if (AvREIFY(av) && !AvREAL(av)) Vorn_av_reify(av);

    // Shifted-off slots in front are taken back first: nothing moves.
    I32 front = (I32)(AvARRAY(av) - AvALLOC(av));
    I32 reuse = front < num ? front : num;
    if (reuse > 0) {
        AvARRAY(av) -= reuse;
        av_fill_undef(AvARRAY(av), AvARRAY(av) + reuse);
        AvMAX(av) += reuse;
        AvFILLp(av) += reuse;
        num -= reuse;
    }
    if (num == 0) return;

    I32 fill = AvFILLp(av);
    int64_t top = (int64_t)fill + num;
    if (top > IV_MAX) av_croak_nomem();
    Vorn_av_extend(av, (I32)top);
    SV **ary = AvARRAY(av);
    memmove(ary + num, ary, (size_t)(fill + 1) * sizeof(SV *));
    av_fill_undef(ary, ary + num);
    AvFILLp(av) = (I32)top;
}

I32 Vorn_av_len(AV *av) {
    return av ? av_top(av) : -1;
}

// Drops the elements of a real array above index `keep`, last first, each
// after its slot has been emptied and the fill lowered past it. The fill is
// re-read on each step: a destructor may have changed the array meanwhile.
static void av_drop_above(AV *av, I32 keep) {
    while (AvFILLp(av) > keep) {
        I32 key = AvFILLp(av);
        SV *sv = AvARRAY(av)[key];
        AvARRAY(av)[key] = UNDEF;
        AvFILLp(av) = key - 1;
        av_drop(sv);
    }
}

void Vorn_av_fill(AV *av, I32 fill) {
    if (!av) Vorn_croak("panic: null array");
    if (fill < 0) fill = -1;
    MAGIC *tie = av_tied(av);
    if (tie) {
        av_tie_call_size(av, tie, "STORESIZE", fill);
        return;
    }
    if (fill > AvMAX(av)) {
        Vorn_av_store(av, fill, UNDEF);
        return;
    }
    if (AvREAL(av))
        av_drop_above(av, fill);
    else if (fill > AvFILLp(av))
        av_fill_undef(AvARRAY(av) + AvFILLp(av) + 1, AvARRAY(av) + fill + 1);
    AvFILLp(av) = fill;
    SvSETMAGIC((SV *)av);
}

// ------------------------------------------------------------------
// Clear, undefine, reify

void Vorn_av_clear(AV *av) {
    if (!av) return;
    if (SvREADONLY(av)) av_croak_readonly();
    if (SvMAGICAL(av)) Vorn_mg_clear((SV *)av);
    if (AvMAX(av) < 0) return;
    if (AvREAL(av)) av_drop_above(av, -1);
    I32 front = (I32)(AvARRAY(av) - AvALLOC(av));
    if (front) {
        AvMAX(av) += front;
        AvARRAY(av) = AvALLOC(av);
    }
    AvFILLp(av) = -1;
}

void Vorn_av_undef(AV *av) {
    if (!av) return;
    if (av_tied(av)) Vorn_av_fill(av, -1);

    // Detach the whole block first: destructors run by the drops see an
    // empty array, and may even refill it without touching the old block.
    SV **block = AvALLOC(av);
    SV **ary = AvARRAY(av);
    I32 fill = AvFILLp(av);
    I32 slots = (I32)(ary - block) + AvMAX(av) + 1;
    AvALLOC(av) = AvARRAY(av) = NULL;
    AvFILLp(av) = AvMAX(av) = -1;
    if (AvREAL(av)) {
        for (I32 key = fill; key >= 0; key--) {
            SV *sv = ary[key];
            ary[key] = UNDEF;
            av_drop(sv);
        }
    }
    if (block) vorn_free_av_block(block, slots);

    SV *arylen = AvARYLEN(av);
    AvARYLEN(av) = NULL;
    Vorn_sv_free(arylen);
}

void Vorn_av_reify(AV *av) {
    if (!av || AvREAL(av)) return;
    SV **ary = AvARRAY(av);
    av_fill_undef(ary + AvFILLp(av) + 1, ary + AvMAX(av) + 1);
    for (I32 key = AvFILLp(av); key >= 0; key--) {
        SV *sv = ary[key];
        // A dead borrowed pointer becomes no element rather than a counted
        // reference to a recycled head.
        if (!sv || SvIS_FREED(sv))
            ary[key] = UNDEF;
        else if (sv != UNDEF)
            Vorn_sv_newref(sv);
    }
    av_fill_undef(AvALLOC(av), ary);
    AvFLAGS(av) = (U8)((AvFLAGS(av) & ~AVf_REIFY) | AVf_REAL);
}
