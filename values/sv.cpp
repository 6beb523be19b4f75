// sv.cpp - the scalar core: heads and body arenas, upgrade, buffer growth,
// reference counting, freeing, the immortals and the global sweeps.
#include "values/sv_body_internal.h"
#include <stdint.h>

// Every richer body record must begin with the fields of the poorer one:
// code reads pv/cur/len/iv/nv/magic/stash through the smallest record that
// has the field, whatever the value's type.
#define SAME_FIELD(a, b, f) static_assert(offsetof(a, f) == offsetof(b, f), #a " and " #b " disagree on " #f)
SAME_FIELD(XPV, XPVIV, pv); SAME_FIELD(XPV, XPVIV, cur); SAME_FIELD(XPV, XPVIV, len);
SAME_FIELD(XPVIV, XPVNV, iv); SAME_FIELD(XPVNV, XPVMG, nv);
SAME_FIELD(XPVMG, XPVBM, magic); SAME_FIELD(XPVMG, XPVBM, stash);
SAME_FIELD(XPVMG, XPVLV, magic); SAME_FIELD(XPVMG, XPVLV, stash);
SAME_FIELD(XPVMG, XPVGV, magic); SAME_FIELD(XPVMG, XPVGV, stash);
SAME_FIELD(XPVMG, XPVIO, magic); SAME_FIELD(XPVMG, XPVIO, stash);
SAME_FIELD(XPVMG, XPVCV, magic); SAME_FIELD(XPVMG, XPVCV, stash);
SAME_FIELD(XPVCV, XPVFM, xcv_flags);
static_assert(offsetof(XPVAV, array) == offsetof(XPV, pv) && offsetof(XPVAV, fill) == offsetof(XPV, cur) &&
              offsetof(XPVAV, max) == offsetof(XPV, len) && offsetof(XPVAV, magic) == offsetof(XPVMG, magic) &&
              offsetof(XPVAV, stash) == offsetof(XPVMG, stash), "XPVAV must overlay XPVMG");
static_assert(offsetof(XPVHV, array) == offsetof(XPV, pv) && offsetof(XPVHV, fill) == offsetof(XPV, cur) &&
              offsetof(XPVHV, max) == offsetof(XPV, len) && offsetof(XPVHV, keys) == offsetof(XPVIV, iv) &&
              offsetof(XPVHV, magic) == offsetof(XPVMG, magic) && offsetof(XPVHV, stash) == offsetof(XPVMG, stash),
              "XPVHV must overlay XPVMG");
static_assert(sizeof(SV) == sizeof(AV) && sizeof(SV) == sizeof(HV) && sizeof(SV) == sizeof(GV) &&
              sizeof(SV) == sizeof(CV) && sizeof(SV) == sizeof(IO), "all heads share one layout");

enum { ARENA_BYTES = 1008 };

// ---------------------------------------------------------------------
// Heads

void Vorn_sv_add_arena(char *ptr, U32 size, U32 flags) {
    memset(ptr, 0, size);
    SV *arena = (SV *)ptr;
    U32 nslots = size / (U32)sizeof(SV);
    arena->body = VN_sv_arenaroot;
    arena->refcnt = nslots;
    arena->flags = flags;
    VN_sv_arenaroot = arena;
    // Slots 1..n-1 are chained in address order; the last one continues
    // whatever free list existed, so a block offered by a host while heads
    // are still free loses none of them.
    SV *last = arena + nslots - 1;
    for (SV *sv = arena + 1; sv < last; sv++) {
        sv->body = sv + 1;
        sv->flags = SVt_FREE;
    }
    last->body = VN_sv_root;
    last->flags = SVt_FREE;
    VN_sv_root = arena + 1;
}

SV *vorn_sv_more_heads(void) {
    if (VN_nice_chunk) {
        char *chunk = VN_nice_chunk;
        U32 size = VN_nice_chunk_size;
        VN_nice_chunk = 0;
        VN_nice_chunk_size = 0;
        Vorn_sv_add_arena(chunk, size, 0);
    } else {
        Vorn_sv_add_arena((char *)malloc(ARENA_BYTES), ARENA_BYTES, 0);
    }
    return VN_sv_root;
}

static inline SV *new_head(void) { return vorn_new_head(); }
static inline void del_head(SV *sv) { vorn_del_head(sv); }

// ---------------------------------------------------------------------
// Small bodies (the lists themselves are in sv_body_internal.h).

static_assert(sizeof(NV) >= sizeof(void *), "an NV slot must hold a free-list link");
static_assert(offsetof(XPVIV, iv) <= VORN_XIV_HEAD && offsetof(XPVNV, nv) <= VORN_XNV_HEAD,
              "offset bodies stay in block");

void vorn_sv_more_slots(void **root, size_t head, size_t slot) {
    char *block = (char *)malloc(ARENA_BYTES);
    // The last whole slot: a slot size that does not divide the block
    // leaves its tail unused.
    char *last = block + head + ((ARENA_BYTES - head) / slot - 1) * slot;
    char *p = block + head;
    *root = p;
    for (; p < last; p += slot) *(void **)p = p + slot;
    *(void **)last = 0;
    if (root == &VN_xiv_root) {  // IV blocks are chained through their head
        *(void **)block = VN_xiv_arenaroot;
        VN_xiv_arenaroot = block;
    }
}

static inline void *new_xiv(void) { return vorn_new_xiv(); }
static inline void del_xiv(void *body) { vorn_del_xiv(body); }
static inline void *new_xnv(void) { return vorn_new_xnv(); }
static inline void del_xnv(void *body) { vorn_del_xnv(body); }
static inline void *new_xrv(void) { return vorn_new_xrv(); }
static inline void del_xrv(void *body) { vorn_del_xrv(body); }
static inline void *new_xpv(void) { return vorn_new_xpv(); }
static inline void del_xpv(void *body) { vorn_del_xpv(body); }

// The two richer bodies made and dropped most often, numbers with a string
// slot and arrays, are kept on lists of their own as well. Every release
// of such a body goes back to its list (never to free()), whichever way it
// was made.
void *vorn_xpvnv_root;
#define xpvnv_root vorn_xpvnv_root
void *vorn_xpvav_root;
void *vorn_small_block_root;
U32 vorn_small_block_count;
#define xpvav_root vorn_xpvav_root
static inline void *new_xpvnv(void) { return vorn_take_slot(&xpvnv_root, 0, sizeof(XPVNV)); }
static inline void *new_xpvav(void) { return vorn_take_slot(&xpvav_root, 0, sizeof(XPVAV)); }

// Gives back a body of a type above SVt_PV.
static inline void free_rich_body(U32 type, void *body) {
    if (type == SVt_PVNV) vorn_give_slot(&xpvnv_root, body);
    else if (type == SVt_PVAV) vorn_give_slot(&xpvav_root, body);
    else free(body);
}

void vorn_sv_release_body(SV *sv) {
    switch (SvTYPE(sv)) {
    case SVt_NULL: break;
    case SVt_IV: del_xiv(sv->body); break;
    case SVt_NV: del_xnv(sv->body); break;
    case SVt_RV: del_xrv(sv->body); break;
    case SVt_PV: del_xpv(sv->body); break;
    default: free_rich_body(SvTYPE(sv), sv->body); break;
    }
    sv->body = 0;
}

// ---------------------------------------------------------------------
// Creation

static SV *__attribute__((noinline)) new_sv_with_buffer(STRLEN len) {
    SV *sv = new_head();
    Vorn_sv_upgrade(sv, SVt_PV);
    Vorn_sv_grow(sv, vorn_checked_len((uint64_t)len + 1));
    return sv;
}

SV *Vorn_newSV(STRLEN len) {
    if (len) return new_sv_with_buffer(len);
    return new_head();
}

SV *Vorn_newSViv(IV i) { SV *sv = new_head(); Vorn_sv_setiv(sv, i); return sv; }
SV *Vorn_newSVuv(UV u) { SV *sv = new_head(); Vorn_sv_setuv(sv, u); return sv; }
SV *Vorn_newSVnv(NV n) { SV *sv = new_head(); Vorn_sv_setnv(sv, n); return sv; }

SV *Vorn_newSVpv(const char *s, STRLEN len) {
    SV *sv = new_head();
    if (s && !len) len = (STRLEN)strlen(s);
    Vorn_sv_setpvn(sv, s, len);
    return sv;
}

SV *Vorn_newSVpvn(const char *s, STRLEN len) {
    SV *sv = new_head();
    Vorn_sv_setpvn(sv, s, len);
    return sv;
}

SV *Vorn_newRV_noinc(SV *target) {
    SV *sv = new_head();
    sv->body = new_xrv();
    SvRV(sv) = target;
    sv->flags = SVt_RV | SVf_REF;
    target->flags &= ~SVs_MORTAL;
    return sv;
}

SV *Vorn_newRV(SV *target) { return Vorn_newRV_noinc(vorn_refcnt_inc(target)); }

SV *Vorn_sv_newref(SV *sv) {
    if (sv) sv->refcnt++;
    return sv;
}

// ---------------------------------------------------------------------
// Upgrade

// The integer a double truncates to when a body is widened; out-of-range
// and NaN values saturate instead of invoking an undefined conversion.
static inline IV trunc_to_iv(NV nv) {
    if (nv != nv) return 0;
    if (nv >= 2147483647.0) return IV_MAX;
    if (nv <= -2147483648.0) return IV_MIN;
    return (IV)nv;
}

struct saved_body {
    char *pv;
    STRLEN cur, len;
    IV iv;
    NV nv;
    MAGIC *magic;
    HV *stash;
};

// Step 3 of the upgrade: save the old body's fields, release the body, and
// adjust the target type for the small bodies that cannot carry the saved
// forms. Returns the adjusted target type.
static U32 release_old_body(SV *sv, U32 mt, struct saved_body *b) {
    void *body = sv->body;
    switch (SvTYPE(sv)) {
    case SVt_NULL:
        break;
    case SVt_IV:
        b->iv = SvIVX(sv);
        b->nv = (NV)b->iv;
        del_xiv(body);
        if (mt == SVt_NV) mt = SVt_PVNV;
        else if (mt < SVt_PVIV) mt = SVt_PVIV;
        break;
    case SVt_NV:
        b->nv = SvNVX(sv);
        b->iv = trunc_to_iv(b->nv);
        del_xnv(body);
        if (mt < SVt_PVNV) mt = SVt_PVNV;
        break;
    case SVt_RV:
        b->pv = (char *)SvRV(sv);
        b->iv = (IV)(uintptr_t)b->pv;
        b->nv = (NV)(uintptr_t)b->pv;
        del_xrv(body);
        break;
    case SVt_PV:
        b->pv = SvPVX(sv); b->cur = SvCUR(sv); b->len = SvLEN(sv);
        del_xpv(body);
        if (mt < SVt_NV) mt = SVt_PVIV;
        else if (mt == SVt_NV) mt = SVt_PVNV;
        break;
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG: {
        U32 t = SvTYPE(sv);
        b->pv = SvPVX(sv); b->cur = SvCUR(sv); b->len = SvLEN(sv);
        b->iv = SvIVX(sv);
        if (t >= SVt_PVNV) b->nv = SvNVX(sv);
        if (t == SVt_PVMG) { b->magic = SvMAGIC(sv); b->stash = SvSTASH(sv); }
        free_rich_body(t, body);
        break;
    }
    default:
        Vorn_croak("Can't upgrade that kind of scalar");
    }
    sv->body = 0;
    return mt;
}

// The string buffer an aggregate body cannot keep (the pv slot holds the
// element or bucket array there).
static void free_saved_buffer(SV *sv, struct saved_body *b) {
    if (sv->flags & SVf_REF) return;  // pv is a referent, not a buffer
    if (b->pv && b->len) free(b->pv - ((sv->flags & SVf_OFFSET) ? b->iv : 0));
    sv->flags &= ~SVf_OFFSET;
    b->pv = 0; b->cur = b->len = 0;
}

// mem: the record's memory when it is not to be taken from calloc.
// all_set: the record has no fields beyond those set here (XPVNV, XPVMG),
// so it needs no clearing first.
static void *new_mg_body(size_t size, const struct saved_body *b, bool all_set = false, void *mem = 0) {
    if (mem && !all_set) memset(mem, 0, size);
    XPVMG *body = (XPVMG *)(mem ? mem : all_set ? malloc(size) : calloc(1, size));
    body->pv = b->pv; body->cur = b->cur; body->len = b->len;
    body->iv = b->iv; body->nv = b->nv;
    if (size >= sizeof(XPVMG)) { body->magic = b->magic; body->stash = b->stash; }
    return body;
}

// The new-array fast path below sets each of these fields by name.
static_assert(sizeof(XPVAV) == ((offsetof(XPVAV, avflags) + sizeof(U8) + alignof(XPVAV) - 1) & ~(alignof(XPVAV) - 1)),
              "XPVAV gained a field the new-array path does not set");

// The commonest upgrades, each taking its body from a list that has one:
// out of SVt_NULL into a small body or an array, and a small number
// widened to hold both numbers (the first read of an integer as a double,
// or the reverse). Each sets the same fields the general path would carry
// over. False, touching nothing, for anything else, or when the list is
// empty; the general path then refills it. Kept free of calls, so that
// the plain case needs no frame.
static inline bool upgrade_quick(SV *sv, U32 mt) {
    U32 flags = sv->flags;
    U32 old = flags & SVTYPEMASK;
    if (old == SVt_NULL && !(flags & SVf_OFFSET)) {
        void *body;
        switch (mt) {
        case SVt_IV:
            if (!(body = vorn_try_new_xiv())) return false;
            sv->body = body;
            SvIVX(sv) = 0;
            break;
        case SVt_NV:
            if (!(body = vorn_try_new_xnv())) return false;
            sv->body = body;
            SvNVX(sv) = 0.0;
            break;
        case SVt_RV:
            if (!(body = vorn_try_new_xrv())) return false;
            sv->body = body;
            SvRV(sv) = 0;
            break;
        case SVt_PV: {
            XPV *xpv = (XPV *)vorn_try_take_slot(&VN_xpv_root);
            if (!xpv) return false;
            xpv->pv = 0; xpv->cur = 0; xpv->len = 0;
            sv->body = xpv;
            break;
        }
        case SVt_PVNV: {
            XPVNV *nv = (XPVNV *)vorn_try_take_slot(&xpvnv_root);
            if (!nv) return false;
            nv->pv = 0; nv->cur = 0; nv->len = 0;
            nv->iv = 0; nv->nv = 0.0;
            sv->body = nv;
            break;
        }
        case SVt_PVAV: {
            // Every field set, as the general path leaves a new array.
            XPVAV *av = (XPVAV *)vorn_try_take_slot(&xpvav_root);
            if (!av) return false;
            av->array = 0; av->fill = -1; av->max = -1;
            av->iv = 0; av->nv = 0;
            av->magic = 0; av->stash = 0;
            av->alloc = 0; av->arylen = 0; av->avflags = 0;
            sv->body = av;
            break;
        }
        default:
            return false;
        }
        sv->flags = flags | mt;
        return true;
    }
    if (mt == SVt_PVNV && (old == SVt_IV || old == SVt_NV)) {
        XPVNV *body = (XPVNV *)vorn_try_take_slot(&xpvnv_root);
        if (!body) return false;
        body->pv = 0; body->cur = 0; body->len = 0;
        if (old == SVt_IV) {
            body->iv = SvIVX(sv);
            body->nv = (NV)body->iv;
            del_xiv(sv->body);
        } else {
            body->nv = SvNVX(sv);
            body->iv = trunc_to_iv(body->nv);
            del_xnv(sv->body);
        }
        sv->body = body;
        sv->flags = (flags & ~(U32)SVTYPEMASK) | SVt_PVNV;
        return true;
    }
    return false;
}

static int __attribute__((noinline)) upgrade_general(SV *sv, U32 mt);

int Vorn_sv_upgrade(SV *sv, U32 mt) {
    if (SvTYPE(sv) == mt || upgrade_quick(sv, mt)) return 1;
    return upgrade_general(sv, mt);
}

// Every other upgrade, and the quick ones whose list was empty.
static int upgrade_general(SV *sv, U32 mt) {
    U32 old = SvTYPE(sv);
    // An empty value has no forms to carry over: the small bodies are
    // taken straight from their lists (refilled here when empty).
    if (old == SVt_NULL && !(sv->flags & SVf_OFFSET)) {
        switch (mt) {
        case SVt_IV: vorn_upgrade_null_to_iv(sv); return 1;
        case SVt_NV: vorn_upgrade_null_to_nv(sv); return 1;
        case SVt_RV: vorn_upgrade_null_to_rv(sv); return 1;
        case SVt_PV: vorn_upgrade_null_to_pv(sv); return 1;
        case SVt_PVNV:
        case SVt_PVAV:
            // The list has a body now.
            vorn_give_slot(mt == SVt_PVNV ? &xpvnv_root : &xpvav_root, mt == SVt_PVNV ? new_xpvnv() : new_xpvav());
            upgrade_quick(sv, mt);
            return 1;
        default: break;
        }
    }
    if (mt == SVt_PVNV && (old == SVt_IV || old == SVt_NV)) {
        vorn_give_slot(&xpvnv_root, new_xpvnv());
        upgrade_quick(sv, mt);
        return 1;
    }
    if (old > SVt_PVMG) Vorn_croak("Can't upgrade that kind of scalar");
    if (mt == SVt_NULL) Vorn_croak("Can't upgrade to undef");
    if (mt < SVt_PVIV && (sv->flags & SVf_OFFSET)) Vorn_sv_backoff(sv);
    // Asked for a poorer type than it has: every caller means "at least",
    // and a smaller body would lose the forms the value holds.
    if (mt < old) return 1;

    struct saved_body b = {0, 0, 0, 0, 0.0, 0, 0};
    mt = release_old_body(sv, mt, &b);
    switch (mt) {
    case SVt_IV:
        sv->body = new_xiv();
        SvIVX(sv) = b.iv;
        break;
    case SVt_NV:
        sv->body = new_xnv();
        SvNVX(sv) = b.nv;
        break;
    case SVt_RV:
        sv->body = new_xrv();
        SvRV(sv) = (SV *)b.pv;
        break;
    case SVt_PV: {
        XPV *body = (XPV *)new_xpv();
        body->pv = b.pv; body->cur = b.cur; body->len = b.len;
        sv->body = body;
        break;
    }
    case SVt_PVIV: {
        XPVIV *body = (XPVIV *)malloc(sizeof(XPVIV));
        body->pv = b.pv; body->cur = b.cur; body->len = b.len; body->iv = b.iv;
        sv->body = body;
        if (sv->flags & (SVf_INT_OK | SVf_NUM_OK)) {
            sv->flags &= ~SVf_OFFSET;
            sv->flags |= SVf_INT_OK | SVp_INT_OK;
        }
        sv->flags &= ~(SVf_NUM_OK | SVp_NUM_OK);  // a PVIV cannot hold a float
        break;
    }
    case SVt_PVNV:
        sv->body = new_mg_body(sizeof(XPVNV), &b, true, new_xpvnv());
        break;
    case SVt_PVMG:
        sv->body = new_mg_body(sizeof(XPVMG), &b, true);
        break;
    case SVt_PVBM:
        sv->body = new_mg_body(sizeof(XPVBM), &b);
        break;
    case SVt_PVLV:
        sv->body = new_mg_body(sizeof(XPVLV), &b);
        break;
    case SVt_PVAV: {
        free_saved_buffer(sv, &b);
        XPVAV *body = (XPVAV *)new_mg_body(sizeof(XPVAV), &b, false, new_xpvav());
        body->iv = 0; body->nv = 0;
        body->fill = -1; body->max = -1;
        sv->body = body;
        break;
    }
    case SVt_PVHV: {
        free_saved_buffer(sv, &b);
        XPVHV *body = (XPVHV *)new_mg_body(sizeof(XPVHV), &b);
        body->keys = 0; body->nv = 0;
        sv->body = body;
        break;
    }
    case SVt_PVCV:
        sv->body = new_mg_body(sizeof(XPVCV), &b);
        break;
    case SVt_PVFM:
        sv->body = new_mg_body(sizeof(XPVFM), &b);
        break;
    case SVt_PVGV:
        sv->body = new_mg_body(sizeof(XPVGV), &b);
        break;
    case SVt_PVIO: {
        XPVIO *body = (XPVIO *)new_mg_body(sizeof(XPVIO), &b);
        body->page_len = 60;
        sv->body = body;
        break;
    }
    default:
        Vorn_croak("Can't upgrade that kind of scalar");
    }
    sv->flags = (sv->flags & ~(U32)SVTYPEMASK) | mt;
    return 1;
}

// ---------------------------------------------------------------------
// String buffers

char *Vorn_sv_grow(SV *sv, STRLEN newlen32) {
    uint64_t newlen = newlen32;
    if (sv->flags & SVf_REF) Vorn_sv_unref(sv);
    if (SvTYPE(sv) < SVt_PV) {
        Vorn_sv_upgrade(sv, SVt_PV);
    } else if (sv->flags & SVf_OFFSET) {
        Vorn_sv_backoff(sv);
        // Repeated chop-and-append would otherwise copy on every append.
        if (newlen > SvLEN(sv)) newlen += 10 * (newlen - SvCUR(sv));
        if (newlen > 0xFFFFFFFFu) newlen = 0xFFFFFFFFu;
    }
    if (newlen > SvLEN(sv)) {
        char *s = SvPVX(sv);
        if (s && SvLEN(sv)) {
            size_t usable = Vorn_malloced_size(s);
            if (usable >= newlen) {
                SvLEN(sv) = usable > 0xFFFFFFFFu ? 0xFFFFFFFFu : (STRLEN)usable;
                return s;
            }
            s = (char *)realloc(s, (size_t)newlen);
        } else {
            // A buffer the value does not own is copied, never adopted.
            char *fresh = (char *)malloc((size_t)newlen);
            if (s) {
                uint64_t keep = (uint64_t)SvCUR(sv) + 1;
                memcpy(fresh, s, (size_t)(keep < newlen ? keep : newlen));
            }
            s = fresh;
        }
        if (!s) vorn_size_overflow();
        SvPVX(sv) = s;
        SvLEN(sv) = (STRLEN)newlen;
    }
    return SvPVX(sv);
}

int Vorn_sv_backoff(SV *sv) {
    if (SvIVX(sv)) {
        char *s = SvPVX(sv);
        IV delta = SvIVX(sv);
        SvLEN(sv) += (STRLEN)delta;
        SvPVX(sv) -= delta;
        SvIVX(sv) = 0;
        memmove(SvPVX(sv), s, (size_t)SvCUR(sv) + 1);
    }
    sv->flags &= ~SVf_OFFSET;
    return 0;
}

void vorn_size_overflow(void) { Vorn_croak("%s", VN_no_mem); }

// ---------------------------------------------------------------------
// Dropping references

static void clear_string(SV *sv) {
    if (sv->flags & SVf_REF) {
        SV *target = SvRV(sv);
        SvRV(sv) = 0;
        Vorn_sv_free(target);
    } else if (SvPVX(sv) && SvLEN(sv)) {
        free(SvPVX(sv));
    }
}

// Vorn_sv_clear for the scalars below SVt_PVMG that are no object and keep
// no front-chop offset: no destructor, no magic, no offset to undo, so the
// string (or referent) and the body go straight back. False, touching
// nothing, for any other value.
static inline bool clear_plain(SV *sv) {
    U32 flags = sv->flags;
    if ((flags & (SVs_OBJECT | SVf_OFFSET)) || (flags & SVTYPEMASK) > SVt_PVNV) return false;
    switch (flags & SVTYPEMASK) {
    case SVt_NULL: break;
    case SVt_IV: del_xiv(sv->body); break;
    case SVt_NV: del_xnv(sv->body); break;
    case SVt_RV: clear_string(sv); del_xrv(sv->body); break;
    case SVt_PV: clear_string(sv); del_xpv(sv->body); break;
    default: clear_string(sv); free_rich_body(flags & SVTYPEMASK, sv->body); break;
    }
    sv->body = 0;
    sv->flags = SVt_FREE | (sv->flags & SVf_BREAK);
    return true;
}

// ---------------------------------------------------------------------
// Plain arrays released with their last reference: what Vorn_sv_clear and
// Vorn_av_undef do for an array with no magic that is no object, without
// their checks for the other kinds. A reference that is the last owner of
// such an array (an element of a tree of anonymous arrays, say) releases it
// here as well, in the same order as the general path: the reference lets
// go of the array, the array is emptied and goes back to its lists, then
// the reference does.

static inline bool is_plain_array(const SV *sv) { return vorn_is_plain_array(sv); }

static void free_plain_array(SV *sv);

// An array with no element block and no length variable (a fresh empty
// anonymous array, say): its release frees nothing but its body and head,
// and can run no code.
static inline bool is_bare_array(const SV *sv) {
    const XPVAV *av = (const XPVAV *)sv->body;
    return !av->alloc && av->fill < 0 && !av->arylen;
}

// The release of a plain array whose count has just dropped to zero.
static inline void release_plain_array(SV *sv) {
    if (is_bare_array(sv)) {
        vorn_give_slot(&xpvav_root, sv->body);
        del_head(sv);
        return;
    }
    free_plain_array(sv);
}

// The reference's count has just dropped to zero.
static inline void free_ref_to_plain_array(SV *rv) {
    SV *target = SvRV(rv);
    SvRV(rv) = 0;
    target->refcnt = 0;
    release_plain_array(target);
    del_xrv(rv->body);
    if (VORN_UNLIKELY(rv->refcnt)) {  // a destructor stored a new reference
        rv->body = 0;
        rv->flags = SVt_FREE | (rv->flags & SVf_BREAK);
        return;
    }
    del_head(rv);
}

// The drop of one element of a plain array being released.
static inline void drop_array_element(SV *sv) {
    U32 refcnt = sv->refcnt;
    if (VORN_LIKELY(refcnt > 1)) {
        sv->refcnt = refcnt - 1;
        return;
    }
    U32 flags = sv->flags;
    if (refcnt == 1 && (flags & (SVTYPEMASK | SVf_REF | SVf_READONLY | SVs_OBJECT | SVf_OFFSET)) == (SVt_RV | SVf_REF)) {
        SV *target = SvRV(sv);
        if (target && target->refcnt > 1) {
            // The referent has other owners: as Vorn_sv_free drops it.
            target->refcnt--;
            del_xrv(sv->body);
            sv->refcnt = 0;
            del_head(sv);
            return;
        }
        if (target && target->refcnt == 1 && is_plain_array(target)) {
            sv->refcnt = 0;
            free_ref_to_plain_array(sv);
            return;
        }
    }
    Vorn_sv_free(sv);
}

// The array's count has just dropped to zero. The whole block is detached
// first, as Vorn_av_undef detaches it: destructors run by the drops see an
// empty array. Nothing can reach the detached block, so its slots are left
// as they are.
static void free_plain_array(SV *sv) {
    XPVAV *av = (XPVAV *)sv->body;
    SV **block = av->alloc;
    SV **ary = av->array;
    I32 fill = av->fill;
    I32 slots = (I32)(ary - block) + av->max + 1;
    av->alloc = av->array = NULL;
    av->fill = av->max = -1;
    if (av->avflags & AVf_REAL) {
        for (I32 key = fill; key >= 0; key--) {
            SV *elem = ary[key];
            if (elem && elem != &VN_sv_undef) drop_array_element(elem);
        }
    }
    if (block) vorn_free_av_block(block, slots);
    SV *arylen = av->arylen;
    if (arylen) {
        av->arylen = NULL;
        Vorn_sv_free(arylen);
    }
    vorn_give_slot(&xpvav_root, av);
    if (VORN_UNLIKELY(sv->refcnt)) {  // a destructor stored a new reference
        sv->body = 0;
        sv->flags = SVt_FREE | (sv->flags & SVf_BREAK);
        return;
    }
    del_head(sv);
}

void vorn_sv_free_ref_to_plain_array(SV *rv) { free_ref_to_plain_array(rv); }
void vorn_sv_free_plain_array(SV *sv) { free_plain_array(sv); }

// The drop of the last reference (or of one the value no longer has).
void vorn_sv_free_last_reference(SV *sv) {
    if (VORN_UNLIKELY(sv->refcnt == 0)) {
        if ((sv->flags & SVf_BREAK) || VN_in_clean_all) return;
        if ((sv->flags & SVf_READONLY) && vorn_sv_is_immortal(sv)) {
            sv->refcnt = 0x7FFFFFFF;
            return;
        }
        Vorn_warn("Attempt to free unreferenced scalar");
        return;
    }
    if (--sv->refcnt > 0) return;
    // A plain array (no object, no magic): what Vorn_sv_clear does for it,
    // without its checks for the other kinds.
    if (is_plain_array(sv)) {
        free_plain_array(sv);
        return;
    }
    if (VORN_LIKELY(!(sv->flags & SVf_READONLY)) && clear_plain(sv)) {
        if (sv->refcnt) return;  // see below
        del_head(sv);
        return;
    }
    if ((sv->flags & SVf_READONLY) && vorn_sv_is_immortal(sv)) {
        sv->refcnt = 0x7FFFFFFF;
        return;
    }
    Vorn_sv_clear(sv);
    if (sv->refcnt) return;  // a destructor stored a new reference
    del_head(sv);
}

void Vorn_sv_free(SV *sv) {
    if (sv) vorn_sv_drop(sv);
}

// Runs the object's destructors: DESTROY is looked up again after every
// call, because a destructor may re-bless the object into another class.
static void call_destructors(SV *sv) {
    SV *target = sv;
    SV tmpref;
    tmpref.body = &target;
    tmpref.refcnt = 1;
    tmpref.flags = SVt_RV | SVf_REF | SVf_READONLY;
    HV *stash;
    do {
        stash = SvSTASH(sv);
        GV *destructor = Vorn_gv_fetchmethod(stash, "DESTROY");
        if (destructor && GvCV(destructor)) {
            ENTER;
            Vorn_push_stackinfo(SI_DESTROY);
            sv->refcnt++;
            SV **sp = VN_stack_sp;
            PUSHMARK(sp);
            EXTEND(sp, 1);
            *++sp = &tmpref;
            VN_stack_sp = sp;
            vorn_call_sv((SV *)GvCV(destructor), G_DISCARD | G_EVAL | G_KEEPERR);
            sv->refcnt--;  // directly: this drop must not free again
            Vorn_pop_stackinfo();
            LEAVE;
        }
    } while ((sv->flags & SVs_OBJECT) && SvSTASH(sv) != stash);
}


static void close_io_streams(IO *io) {
    FILE *in = IoIFP(io), *out = IoOFP(io);
    bool std_in = in == stdin || in == stdout || in == stderr;
    if (in && !std_in) fclose(in);
    if (out && out != in && out != stdin && out != stdout && out != stderr) fclose(out);
    IoIFP(io) = IoOFP(io) = 0;
}

void Vorn_sv_clear(SV *sv) {
    if (clear_plain(sv)) return;
    HV *glob_stash = 0;
    if (sv->flags & SVs_OBJECT) {
        if (VN_defstash) call_destructors(sv);
        if (sv->flags & SVs_OBJECT) {
            HV *stash = SvSTASH(sv);
            SvSTASH(sv) = 0;
            Vorn_sv_free((SV *)stash);
            sv->flags &= ~SVs_OBJECT;
            if (SvTYPE(sv) != SVt_PVIO) VN_sv_objcount--;
        }
        if (sv->refcnt) {
            if (VN_in_clean_objs) Vorn_croak("DESTROY created new reference to dead object");
            return;  // resurrected: it lives on
        }
    }
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) Vorn_mg_free(sv);

    switch (SvTYPE(sv)) {
    case SVt_PVIO: {
        IO *io = (IO *)sv;
        if (IoIFP(io) || IoOFP(io)) close_io_streams(io);
        free(io->body->top_name);
        free(io->body->fmt_name);
        free(io->body->bottom_name);
        clear_string(sv);
        break;
    }
    case SVt_PVBM:
        clear_string(sv);
        break;
    case SVt_PVCV:
    case SVt_PVFM:
        Vorn_cv_undef((CV *)sv);
        clear_string(sv);
        break;
    case SVt_PVHV:
        Vorn_hv_undef((HV *)sv);
        break;
    case SVt_PVAV:
        Vorn_av_undef((AV *)sv);
        break;
    case SVt_PVLV: {
        XPVLV *lv = (XPVLV *)sv->body;
        SV *targ = lv->targ;
        lv->targ = 0;
        Vorn_sv_free(targ);
        clear_string(sv);
        break;
    }
    case SVt_PVGV: {
        GV *gv = (GV *)sv;
        Vorn_gp_free(gv);
        free(GvNAME(gv));
        GvNAME(gv) = 0;
        glob_stash = GvSTASH(gv);
        GvSTASH(gv) = 0;
        clear_string(sv);
        break;
    }
    case SVt_PVMG:
    case SVt_PVNV:
    case SVt_PVIV:
        if (sv->flags & SVf_OFFSET) Vorn_sv_backoff(sv);
        clear_string(sv);
        break;
    case SVt_PV:
    case SVt_RV:
        clear_string(sv);
        break;
    default:
        break;
    }

    vorn_sv_release_body(sv);
    sv->flags = SVt_FREE | (sv->flags & SVf_BREAK);
    // Dropped last: freeing the stash could otherwise free this very glob.
    if (glob_stash) Vorn_sv_free((SV *)glob_stash);
}

void Vorn_sv_replace(SV *sv, SV *nsv) {
    U32 refcnt = sv->refcnt;
    Vorn_sv_force_normal(sv);
    if (nsv->refcnt != 1) Vorn_warn("Reference miscount in sv_replace()");
    if (sv->flags & SVs_MAGICAL) {
        if (SvTYPE(nsv) >= SVt_PVMG && SvMAGIC(nsv)) Vorn_mg_free(nsv);
        else SvUPGRADE(nsv, SVt_PVMG);
        SvMAGIC(nsv) = SvMAGIC(sv);
        nsv->flags |= sv->flags & SVs_MAGICAL;
        sv->flags &= ~SVs_MAGICAL;
        SvMAGIC(sv) = 0;
    }
    sv->refcnt = 0;
    Vorn_sv_clear(sv);
    sv->body = nsv->body;
    sv->refcnt = refcnt;
    sv->flags = nsv->flags;
    nsv->body = 0;
    del_head(nsv);
}

// ---------------------------------------------------------------------
// Global sweeps: every live head of every arena, header slots skipped.

typedef void (*sweep_fn)(SV *);

static void visit_live(sweep_fn fn) {
    for (SV *arena = VN_sv_arenaroot; arena; arena = (SV *)arena->body) {
        SV *end = arena + arena->refcnt;
        for (SV *sv = arena + 1; sv < end; sv++)
            if (SvTYPE(sv) != SVt_FREE) fn(sv);
    }
}

static void report_one(SV *) { fputs("****\n", stderr); }

void Vorn_sv_report_used(void) { visit_live(report_one); }

static void clean_ref_to_object(SV *sv) {
    if ((sv->flags & SVf_REF) && SvRV(sv) && (SvRV(sv)->flags & SVs_OBJECT)) {
        SV *target = SvRV(sv);
        sv->flags &= ~(SVf_REF | SVf_OVERLOADED);
        SvRV(sv) = 0;
        Vorn_sv_free(target);
    }
}

static bool holds_object(SV *slot) { return slot && (slot->flags & SVs_OBJECT); }

static void clean_named_object(SV *sv) {
    if (SvTYPE(sv) != SVt_PVGV || !GvGP((GV *)sv)) return;
    GV *gv = (GV *)sv;
    if (holds_object(GvSV(gv)) || holds_object((SV *)GvAV(gv)) || holds_object((SV *)GvHV(gv)) ||
        holds_object((SV *)GvIOp(gv)) || holds_object((SV *)GvCV(gv)))
        Vorn_sv_free(sv);
}

void Vorn_sv_clean_objs(void) {
    VN_in_clean_objs = true;
    visit_live(clean_ref_to_object);
    visit_live(clean_named_object);
    VN_in_clean_objs = false;
}

static void clean_one(SV *sv) {
    sv->flags |= SVf_BREAK;
    Vorn_sv_free(sv);
}

void Vorn_sv_clean_all(void) {
    VN_in_clean_all = true;
    visit_live(clean_one);
    VN_in_clean_all = false;
}

void Vorn_sv_free_arenas(void) {
    SV *arena = VN_sv_arenaroot;
    while (arena) {
        SV *next = (SV *)arena->body;
        if (!(arena->flags & SVf_FAKE)) free(arena);
        arena = next;
    }
    free(VN_nice_chunk);
    VN_nice_chunk = 0;
    VN_nice_chunk_size = 0;
    VN_sv_arenaroot = 0;
    VN_sv_root = 0;
}

char *Vorn_sv_peek(SV *) { return (char *)""; }
void Vorn_sv_dump(SV *) {}

// ---------------------------------------------------------------------
// The immortals, made once per process at the first construction.

static void make_boolean(SV *sv, const char *text, IV value) {
    Vorn_sv_upgrade(sv, SVt_PVNV);
    STRLEN len = (STRLEN)strlen(text);
    Vorn_sv_grow(sv, len + 1);
    memcpy(SvPVX(sv), text, (size_t)len + 1);
    SvCUR(sv) = len;
    SvIVX(sv) = value;
    SvNVX(sv) = (NV)value;
    sv->flags |= SVf_STR_ONLY | SVf_INT_ONLY | SVf_NUM_ONLY | SVf_READONLY;
    sv->refcnt = 0x7FFFFFFF;
}

void vorn_make_immortals(void) {
    VN_sv_undef.body = 0;
    VN_sv_undef.flags = SVf_READONLY;
    VN_sv_undef.refcnt = 0x7FFFFFFF;
    make_boolean(&VN_sv_no, VN_No, 0);
    make_boolean(&VN_sv_yes, VN_Yes, 1);
}

const char *vorn_sv_kind_name(const SV *sv) {
    switch (SvTYPE(sv)) {
    case SVt_NULL: case SVt_IV: case SVt_NV: case SVt_RV: case SVt_PV:
    case SVt_PVIV: case SVt_PVNV: case SVt_PVMG: case SVt_PVBM:
        return "SCALAR";
    case SVt_PVLV: return "LVALUE";
    case SVt_PVAV: return "ARRAY";
    case SVt_PVHV: return "HASH";
    case SVt_PVCV: return "CODE";
    case SVt_PVGV: return "GLOB";
    case SVt_PVFM: return "FORMAT";
    case SVt_PVIO: return "IO";
    default: return "UNKNOWN";
    }
}

