// sv_body_internal.h - the head and small-body free lists of values/sv.cpp,
// inline so that the writers of values/ can make and drop the commonest
// bodies without a call. Refilling an empty list stays out of line.
#pragma once
#include "values/sv_internal.h"

// ---------------------------------------------------------------------
// Heads

// Adds a block of heads to the free list and returns its first free head.
SV *vorn_sv_more_heads(void);

static inline SV *vorn_new_head(void) {
    SV *sv = VN_sv_root;
    if (VORN_UNLIKELY(!sv)) sv = vorn_sv_more_heads();
    VN_sv_root = (SV *)sv->body;
    sv->body = 0;
    sv->refcnt = 1;
    sv->flags = 0;
    VN_sv_count++;
    return sv;
}

static inline void vorn_del_head(SV *sv) {
    sv->flags = SVt_FREE;
    sv->body = VN_sv_root;
    VN_sv_root = sv;
    VN_sv_count--;
}

// ---------------------------------------------------------------------
// Small bodies. Each free slot holds the next free slot, so a slot is at
// least pointer-sized. The IV and NV body pointers are offset back so that
// iv and nv sit where XPVIV and XPVNV keep them; the reserved block head
// keeps such a pointer inside its block.

enum {
    VORN_SLOT_WORD = sizeof(void *) > sizeof(IV) ? sizeof(void *) : sizeof(IV),
    VORN_XIV_HEAD = sizeof(XPV) > sizeof(void *) ? sizeof(XPV) : sizeof(void *),
    VORN_XNV_HEAD = sizeof(XPVIV),
};

// Carves a fresh block for the empty list at root.
void vorn_sv_more_slots(void **root, size_t head, size_t slot);

static inline void *vorn_take_slot(void **root, size_t head, size_t slot) {
    void *p = *root;
    if (VORN_UNLIKELY(!p)) {
        vorn_sv_more_slots(root, head, slot);
        p = *root;
    }
    *root = *(void **)p;
    return p;
}

static inline void vorn_give_slot(void **root, void *p) {
    *(void **)p = *root;
    *root = p;
}

static inline void *vorn_new_xiv(void) {
    char *slot = (char *)vorn_take_slot(&VN_xiv_root, VORN_XIV_HEAD, VORN_SLOT_WORD);
    return slot - offsetof(XPVIV, iv);
}
static inline void vorn_del_xiv(void *body) { vorn_give_slot(&VN_xiv_root, (char *)body + offsetof(XPVIV, iv)); }
static inline void *vorn_new_xnv(void) {
    char *slot = (char *)vorn_take_slot(&VN_xnv_root, VORN_XNV_HEAD, sizeof(NV));
    return slot - offsetof(XPVNV, nv);
}
static inline void vorn_del_xnv(void *body) { vorn_give_slot(&VN_xnv_root, (char *)body + offsetof(XPVNV, nv)); }
static inline void *vorn_new_xrv(void) { return vorn_take_slot(&VN_xrv_root, 0, VORN_SLOT_WORD); }
static inline void vorn_del_xrv(void *body) { vorn_give_slot(&VN_xrv_root, body); }
static inline void *vorn_new_xpv(void) { return vorn_take_slot(&VN_xpv_root, 0, sizeof(XPV)); }
static inline void vorn_del_xpv(void *body) { vorn_give_slot(&VN_xpv_root, body); }

// A body from a list that has one, else null (the caller then takes the
// path that refills it): lets a fast path stay free of calls.
static inline void *vorn_try_take_slot(void **root) {
    void *p = *root;
    if (p) *root = *(void **)p;
    return p;
}
static inline void *vorn_try_new_xiv(void) {
    char *slot = (char *)vorn_try_take_slot(&VN_xiv_root);
    return slot ? slot - offsetof(XPVIV, iv) : 0;
}
static inline void *vorn_try_new_xnv(void) {
    char *slot = (char *)vorn_try_take_slot(&VN_xnv_root);
    return slot ? slot - offsetof(XPVNV, nv) : 0;
}
static inline void *vorn_try_new_xrv(void) { return vorn_try_take_slot(&VN_xrv_root); }
// The list of number-with-string bodies (XPVNV), kept in sv.cpp.
extern void *vorn_xpvnv_root;
static inline void *vorn_try_new_xpvnv(void) { return vorn_try_take_slot(&vorn_xpvnv_root); }

// ---------------------------------------------------------------------
// Upgrades out of SVt_NULL to the small bodies: nothing to save, so the
// new body starts empty, as Vorn_sv_upgrade would leave it.

static inline void vorn_upgrade_null_to_iv(SV *sv) {
    sv->body = vorn_new_xiv();
    SvIVX(sv) = 0;
    sv->flags |= SVt_IV;
}
static inline void vorn_upgrade_null_to_nv(SV *sv) {
    sv->body = vorn_new_xnv();
    SvNVX(sv) = 0.0;
    sv->flags |= SVt_NV;
}
static inline void vorn_upgrade_null_to_rv(SV *sv) {
    sv->body = vorn_new_xrv();
    SvRV(sv) = 0;
    sv->flags |= SVt_RV;
}
static inline void vorn_upgrade_null_to_pv(SV *sv) {
    XPV *body = (XPV *)vorn_new_xpv();
    body->pv = 0; body->cur = 0; body->len = 0;
    sv->body = body;
    sv->flags |= SVt_PV;
}

// SvUPGRADE with the commonest steps (out of SVt_NULL) taken inline.
static inline void vorn_sv_upgrade_fast(SV *sv, U32 mt) {
    if (SvTYPE(sv) >= mt) return;
    if (SvTYPE(sv) == SVt_NULL) {
        switch (mt) {
        case SVt_IV: vorn_upgrade_null_to_iv(sv); return;
        case SVt_NV: vorn_upgrade_null_to_nv(sv); return;
        case SVt_RV: vorn_upgrade_null_to_rv(sv); return;
        case SVt_PV: vorn_upgrade_null_to_pv(sv); return;
        default: break;
        }
    }
    Vorn_sv_upgrade(sv, mt);
}

// ---------------------------------------------------------------------
// Array bodies, kept on a list of their own in sv.cpp.

extern void *vorn_xpvav_root;

// A new empty owning array made in line: a head and a body from their
// lists, every field set as Vorn_newAV leaves it. Null, having taken
// nothing, when either list is empty (the caller then calls Vorn_newAV,
// which refills them).
static inline AV *vorn_try_new_av(void) {
    XPVAV *body = (XPVAV *)vorn_xpvav_root;
    if (VORN_UNLIKELY(!body || !VN_sv_root)) return 0;
    vorn_xpvav_root = *(void **)body;
    SV *sv = vorn_new_head();
    body->array = 0; body->fill = -1; body->max = -1;
    body->iv = 0; body->nv = 0;
    body->magic = 0; body->stash = 0;
    body->alloc = 0; body->arylen = 0; body->avflags = AVf_REAL;
    sv->body = body;
    sv->flags = SVt_PVAV;
    return (AV *)sv;
}

// ---------------------------------------------------------------------
// Plain copies: an integer, a double or a reference (no magic, no string)
// copied into DST, a fresh empty head, as Vorn_sv_setsv would make it, with
// tainting left to the caller. False, touching nothing, for any other
// source. The bodies come from their lists (refilled when empty).

static inline bool vorn_copy_plain(SV *dst, SV *src) {
    U32 f = src->flags;
    if ((f & (SVTYPEMASK | SVf_REF | SVp_INT_OK | SVp_NUM_OK)) == (SVt_RV | SVf_REF)) {
        dst->body = vorn_new_xrv();
        SvRV(dst) = vorn_refcnt_inc(SvRV(src));
        dst->flags = SVt_RV | SVf_REF | (f & SVf_OVERLOADED);
        return true;
    }
    switch (f & SVTYPEMASK) {
    case SVt_IV:
        if (!(f & SVf_INT_OK)) return false;
        dst->body = vorn_new_xiv();
        SvIVX(dst) = SvIVX(src);
        dst->flags = SVt_IV | SVf_INT_ONLY;
        return true;
    case SVt_NV:
        if (!(f & SVf_NUM_OK)) return false;
        dst->body = vorn_new_xnv();
        SvNVX(dst) = SvNVX(src);
        dst->flags = SVt_NV | SVf_NUM_ONLY;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------
// Small element blocks. The blocks of arrays of one to three elements are
// made and dropped by the thousand (anonymous pairs, say); a bounded list
// of them saves the allocator both trips. Every block on the list is an
// ordinary heap block of at least VORN_SMALL_BLOCK_SLOTS slots, so an array
// that takes one may grow, shrink or free it as any other.

enum { VORN_SMALL_BLOCK_SLOTS = 2, VORN_SMALL_BLOCK_LARGEST = 3, VORN_SMALL_BLOCK_KEEP = 1024 };
extern void *vorn_small_block_root;
extern U32 vorn_small_block_count;

static inline SV **vorn_try_take_small_block(void) {
    void *p = vorn_small_block_root;
    if (p) {
        vorn_small_block_root = *(void **)p;
        vorn_small_block_count--;
    }
    return (SV **)p;
}

// Frees the element block of an array whose block is known to hold at
// least `slots` slots (its front gap plus its usable slots), or keeps it
// on the list when it is a small one and the list has room.
static inline void vorn_free_av_block(SV **block, I32 slots) {
    if (slots >= VORN_SMALL_BLOCK_SLOTS && slots <= VORN_SMALL_BLOCK_LARGEST &&
        vorn_small_block_count < VORN_SMALL_BLOCK_KEEP) {
        *(void **)block = vorn_small_block_root;
        vorn_small_block_root = block;
        vorn_small_block_count++;
        return;
    }
    free(block);
}

// The rest of Vorn_av_make for a new array whose element FROM is a fresh
// head, covered by the fill, that is to become a copy of strp[FROM] made
// by the general setter (values/av.cpp).
void vorn_av_make_rest(AV *av, I32 from, I32 size, SV **strp);

// Vorn_av_make for at most VORN_SMALL_BLOCK_SLOTS elements (the commonest
// anonymous lists: pairs of references or numbers, and empty ones), made
// in line in the same order. Null, having taken nothing, for a longer
// list, while copies would have to be tainted, or when the array or block
// list is empty; Vorn_av_make then makes the array.
static inline AV *vorn_try_make_small_av(I32 size, SV **strp) {
    if (size > VORN_SMALL_BLOCK_SLOTS || (VN_tainting && VN_tainted)) return 0;
    if (size > 0 && !vorn_small_block_root) return 0;
    AV *av = vorn_try_new_av();
    if (VORN_UNLIKELY(!av) || size <= 0) return av;
    SV **ary = vorn_try_take_small_block();
    XPVAV *body = av->body;
    body->alloc = body->array = ary;
    body->max = size - 1;
    for (I32 i = 0; i < size; i++) {
        SV *sv = vorn_new_head();
        ary[i] = sv;
        body->fill = i;
        SV *src = strp[i];
        if (src && VORN_UNLIKELY(!vorn_copy_plain(sv, src))) {
            vorn_av_make_rest(av, i, size, strp);
            break;
        }
    }
    return av;
}

// ---------------------------------------------------------------------
// Dropping a reference (Vorn_sv_free, and the temps sweep in line).

// An array with no magic that is no object.
static inline bool vorn_is_plain_array(const SV *sv) {
    return (sv->flags & (SVTYPEMASK | SVs_OBJECT)) == SVt_PVAV && !((const XPVAV *)sv->body)->magic;
}

// The releases of values/sv.cpp behind vorn_sv_drop: the last reference
// to a plain array dropped by a reference whose count has just become
// zero, a plain array whose count has just become zero, and the general
// drop of the last reference.
void vorn_sv_free_ref_to_plain_array(SV *rv);
void vorn_sv_free_plain_array(SV *sv);
void vorn_sv_free_last_reference(SV *sv);

// The drop of one reference to SV (not null). The last reference to a
// plain value that frees nothing else but its own string buffer (an
// undefined value, a small number, a reference whose referent has other
// owners, a string or a number with a string slot) gives body and head
// straight back to their lists, as the general drop would leave them, and
// frees the buffer last. A plain array, or a reference that is the last
// owner of one, goes to the array release; everything else to the
// general drop.
static inline void vorn_sv_drop(SV *sv) {
    U32 refcnt = sv->refcnt;
    if (VORN_LIKELY(refcnt > 1)) {
        sv->refcnt = refcnt - 1;
        return;
    }
    U32 flags = sv->flags;
    if (refcnt == 1 && !(flags & (SVf_READONLY | SVs_OBJECT | SVf_OFFSET))) {
        char *buffer = 0;
        switch (flags & SVTYPEMASK) {
        case SVt_NULL: break;
        case SVt_IV: vorn_del_xiv(sv->body); break;
        case SVt_NV: vorn_del_xnv(sv->body); break;
        case SVt_RV: {
            SV *target = SvRV(sv);
            if (!(flags & SVf_REF) || !target) goto general;
            if (target->refcnt > 1) {
                target->refcnt--;
                vorn_del_xrv(sv->body);
                break;
            }
            // The array goes first, then the reference, as the general
            // drop would release them.
            if (target->refcnt == 1 && vorn_is_plain_array(target)) {
                sv->refcnt = 0;
                vorn_sv_free_ref_to_plain_array(sv);
                return;
            }
            goto general;
        }
        case SVt_PV:
            if (flags & SVf_REF) goto general;
            if (SvPVX(sv) && SvLEN(sv)) buffer = SvPVX(sv);
            vorn_del_xpv(sv->body);
            break;
        case SVt_PVNV:
            if (flags & SVf_REF) goto general;
            if (SvPVX(sv) && SvLEN(sv)) buffer = SvPVX(sv);
            vorn_give_slot(&vorn_xpvnv_root, sv->body);
            break;
        case SVt_PVAV: {
            if (!vorn_is_plain_array(sv)) goto general;
            sv->refcnt = 0;
            XPVAV *av = (XPVAV *)sv->body;
            if (av->fill >= 0 || av->alloc || av->arylen) {
                vorn_sv_free_plain_array(sv);
                return;
            }
            // An empty array that never had a block: only its body and
            // head go back.
            vorn_give_slot(&vorn_xpvav_root, av);
            break;
        }
        default:
            goto general;
        }
        sv->refcnt = 0;
        vorn_del_head(sv);
        if (buffer) free(buffer);
        return;
    }
general:
    vorn_sv_free_last_reference(sv);
}

// ---------------------------------------------------------------------
// Mortals: the temps stack takes over one reference.

// The push for a temps stack that must grow first (sv_mortal.cpp).
SV *vorn_push_mortal_grow(SV *sv);

static inline SV *vorn_push_mortal(SV *sv) {
    I32 ix = VN_tmps_ix + 1;
    if (VORN_UNLIKELY(ix >= VN_tmps_max)) return vorn_push_mortal_grow(sv);
    VN_tmps_ix = ix;
    VN_tmps_stack[ix] = sv;
    sv->flags |= SVs_MORTAL;
    return sv;
}
