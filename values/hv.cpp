// hv.cpp - hashes: the entry arena, the hash function, bucket sizing,
// store, fetch, delete, exists, iteration, clear and undefine, copies, and
// the paths taken by tied and otherwise magical hashes.
//
// A hash is max + 1 (a power of two) chains of entries, linked at the head.
// The order `each` shows and the "used/total" of a hash in scalar context
// follow from exactly these chains, the hash function and the split rule,
// so none of them may change.
#include "values/hv_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORN_HE_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_HE_POISONING 1
#endif
#endif

#ifdef VORN_HE_POISONING
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
// Entries on the free list are poisoned, so that a use after release is
// caught although the memory never goes back to the allocator. The leak
// checker does not follow links through poisoned memory, and arena blocks
// are kept for good anyway, so they are not reported.
#define HE_POISON(he) ASAN_POISON_MEMORY_REGION((he), sizeof(HE))
#define HE_UNPOISON(he) ASAN_UNPOISON_MEMORY_REGION((he), sizeof(HE))
#define HE_BLOCK_KEPT(block) __lsan_ignore_object(block)
#else
#define HE_POISON(he) ((void)(he))
#define HE_UNPOISON(he) ((void)(he))
#define HE_BLOCK_KEPT(block) ((void)(block))
#endif

static_assert(offsetof(struct hek, key) == 2 * sizeof(U32), "key bytes follow hash and length");

// ---------------------------------------------------------------------
// The entry arena: blocks of this size carved into as many entries as fit,
// chained through `next` on VN_he_root. Blocks are never returned.

#define HE_BLOCK_BYTES 1008

static void he_arena_grow(void) {
    HE *block = (HE *)malloc(HE_BLOCK_BYTES);
    size_t n = HE_BLOCK_BYTES / sizeof(HE);
    for (size_t i = 0; i + 1 < n; i++) block[i].next = &block[i + 1];
    block[n - 1].next = VN_he_root;
    VN_he_root = block;
    HE_BLOCK_KEPT(block);
    for (size_t i = 0; i < n; i++) HE_POISON(&block[i]);
}

HE *vorn_he_take(void) {
    if (!VN_he_root) he_arena_grow();
    HE *he = VN_he_root;
    HE_UNPOISON(he);
    VN_he_root = he->next;
    return he;
}

// Released entries go to the front: the last freed is the first reused.
void vorn_he_give_back(HE *he) {
    he->next = VN_he_root;
    VN_he_root = he;
    HE_POISON(he);
}

// ---------------------------------------------------------------------
// Key records

HEK *vorn_hek_make(const char *key, I32 klen, U32 hash) {
    HEK *hek = (HEK *)malloc(HEK_SIZE(klen));
    hek->hash = hash;
    hek->klen = klen;
    if (klen) memcpy(hek->key, key, (size_t)klen);
    hek->key[klen] = '\0';
    return hek;
}

// A record whose key area holds an SV pointer instead of bytes (the keys a
// tied hash hands out). The pointer may be misaligned for a plain store on
// other layouts, hence memcpy.
static HEK *hek_make_svkey(void) {
    HEK *hek = (HEK *)calloc(1, HEK_SIZE(sizeof(SV *)));
    hek->klen = HEf_SVKEY;
    return hek;
}

static SV *hek_svkey(const HEK *hek) {
    SV *sv;
    memcpy(&sv, hek->key, sizeof sv);
    return sv;
}

static void hek_svkey_set(HEK *hek, SV *sv) { memcpy(hek->key, &sv, sizeof sv); }

// ---------------------------------------------------------------------
// The hash function

U32 Vorn_hash_key(const char *key, I32 len) {
    U32 h = 0;
    for (I32 i = 0; i < len; i++) h = h * 33 + (U32)(I32)(I8)key[i];
    return h + (h >> 5);
}

static U32 key_hash(const char *key, I32 klen, U32 hash) { return hash ? hash : Vorn_hash_key(key, klen); }

// ---------------------------------------------------------------------
// Buckets

HE **vorn_hv_buckets(HV *hv) {
    if (!HvARRAY(hv)) HvARRAY(hv) = (HE **)calloc((size_t)HvMAX(hv) + 1, sizeof(HE *));
    return HvARRAY(hv);
}

static HE **chain_of(HV *hv, U32 hash) { return &HvARRAY(hv)[hash & (U32)HvMAX(hv)]; }

static HE *chain_find(HV *hv, const char *key, I32 klen, U32 hash) {
    for (HE *he = *chain_of(hv, hash); he; he = he->next)
        if (vorn_he_matches(he, key, klen, hash)) return he;
    return 0;
}

// Growth may fail without ending the process: a hash that cannot grow just
// keeps longer chains.
static bool buckets_resize(HV *hv, size_t oldcount, size_t newcount) {
    bool saved = VN_nomemok;
    VN_nomemok = true;
    HE **a = (HE **)realloc(HvARRAY(hv), newcount * sizeof(HE *));
    VN_nomemok = saved;
    if (!a) return false;
    memset(a + oldcount, 0, (newcount - oldcount) * sizeof(HE *));
    HvARRAY(hv) = a;
    HvMAX(hv) = (I32)(newcount - 1);
    return true;
}

// After the array grew from oldsize buckets, moves every entry of the old
// buckets whose hash now selects another bucket to the head of that bucket.
// Such a bucket is always in the new part, so no entry is visited twice.
static void redistribute(HV *hv, I32 oldsize) {
    HE **a = HvARRAY(hv);
    U32 mask = (U32)HvMAX(hv);
    for (I32 i = 0; i < oldsize; i++) {
        if (!a[i]) continue;
        HE **link = &a[i];
        while (HE *he = *link) {
            U32 j = he->hek->hash & mask;
            if (j == (U32)i) {
                link = &he->next;
                continue;
            }
            *link = he->next;
            if (!a[j]) HvFILL(hv)++;
            he->next = a[j];
            a[j] = he;
        }
        if (!a[i]) HvFILL(hv)--;
    }
}

void vorn_hv_split(HV *hv) {
    I32 oldsize = HvMAX(hv) + 1;
    if (oldsize > 0x40000000) return;
    if (!buckets_resize(hv, (size_t)oldsize, (size_t)oldsize * 2)) return;
    redistribute(hv, oldsize);
}

// The smallest power of two not below n, or 0 when none fits in 32 bits.
static U32 round_up_pow2(U32 n) {
    U32 p = 1;
    while (p < n) {
        if (p & 0x80000000u) return 0;
        p <<= 1;
    }
    return p;
}

void Vorn_hv_ksplit(HV *hv, IV newmax) {
    if (!hv) return;
    I32 oldsize = HvMAX(hv) + 1;
    if (newmax <= oldsize) return;
    U32 newsize = round_up_pow2((U32)newmax);
    if (!newsize) return;
    size_t oldcount = HvARRAY(hv) ? (size_t)oldsize : 0;
    if (!buckets_resize(hv, oldcount, newsize)) return;
    if (HvFILL(hv)) redistribute(hv, oldsize);
}

// ---------------------------------------------------------------------
// Construction

HV *Vorn_newHV(void) {
    HV *hv = (HV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)hv, SVt_PVHV);
    SvOK_off(hv);
    SvFLAGS(hv) |= SVphv_SHARED_KEYS;
    HvMAX(hv) = 7;
    HvRITER(hv) = -1;
    HvEITER(hv) = 0;
    return hv;
}

// The copy starts with the smallest bucket count that still leaves at
// least two buckets per filled source bucket. The source is walked in
// iteration order straight through its chains, so its iterator (and an
// entry it keeps for lazy deletion) stays untouched.
HV *Vorn_newHVhv(HV *ohv) {
    HV *hv = Vorn_newHV();
    if (!ohv) return hv;
    I32 max = HvMAX(ohv);
    I32 fill = HvFILL(ohv);
    while (max && max + 1 >= fill * 2) max /= 2;
    HvMAX(hv) = max;
    if (!fill) return hv;
    HE **a = HvARRAY(ohv);
    for (I32 i = 0; i <= HvMAX(ohv); i++) {
        for (HE *he = a[i]; he; he = he->next)
            Vorn_hv_store(hv, HeKEY(he), (U32)HeKLEN(he), Vorn_sv_newref(HeVAL(he)), HeHASH(he));
    }
    return hv;
}

// ---------------------------------------------------------------------
// Magic

static MAGIC *tie_magic(HV *hv) { return SvRMAGICAL(hv) ? Vorn_mg_find((SV *)hv, 'P') : 0; }

// Upper-case kinds are copied onto elements as their lower-case element
// kinds; a tie or the signal table keeps no values of its own.
static void magic_check(HV *hv, bool *needs_copy, bool *needs_store) {
    *needs_copy = false;
    *needs_store = true;
    for (MAGIC *mg = SvMAGIC(hv); mg; mg = mg->moremagic) {
        if (mg->mgtype >= 'A' && mg->mgtype <= 'Z') *needs_copy = true;
        if (mg->mgtype == 'P' || mg->mgtype == 'S') *needs_store = false;
    }
}

static bool has_magic(SV *sv) { return SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv); }

// The key of a magical element is a private copy, tainted exactly when the
// caller's key is; a taint already noticed by the statement survives.
static SV *mortal_key_copy(SV *keysv) {
    bool save_taint = VN_tainted;
    VN_tainted = VN_tainting && SvMAGICAL(keysv) && Vorn_sv_tainted(keysv);
    SV *copy = Vorn_sv_2mortal(Vorn_newSVsv(keysv));
    if (save_taint) VN_tainted = true;
    return copy;
}

// The magic step of a store: gives the value element magic for its key
// and tells whether the store goes on to the buckets. keysv is set for the
// SV-keyed form, which passes a copy of the key SV to the element magic.
static bool store_magic(HV *hv, SV *val, const char *key, I32 klen, SV *keysv) {
    bool needs_copy, needs_store;
    magic_check(hv, &needs_copy, &needs_store);
    if (needs_copy && val) {
        if (keysv)
            Vorn_mg_copy((SV *)hv, val, (const char *)mortal_key_copy(keysv), HEf_SVKEY);
        else
            Vorn_mg_copy((SV *)hv, val, key, klen);
    }
    return HvARRAY(hv) || needs_store;
}

// The element a tied fetch hands out: a mortal whose element magic reaches
// the tie. One static slot, overwritten by the next tied fetch.
static SV **tied_fetch(HV *hv, const char *key, I32 klen) {
    SV *sv = Vorn_sv_newmortal();
    Vorn_mg_copy((SV *)hv, sv, key, klen);
    VN_hv_fetch_sv = sv;
    return &VN_hv_fetch_sv;
}

static HE *tied_fetch_ent(HV *hv, SV *keysv) {
    SV *sv = Vorn_sv_newmortal();
    SV *key = Vorn_sv_2mortal(Vorn_newSVsv(keysv));
    Vorn_mg_copy((SV *)hv, sv, (const char *)key, HEf_SVKEY);
    // Made once; full destruction frees the key record and leaves the entry.
    if (!VN_hv_fetch_ent_mh) {
        VN_hv_fetch_ent_mh = vorn_he_take();
        VN_hv_fetch_ent_mh->next = 0;
        VN_hv_fetch_ent_mh->hek = 0;
    }
    if (!VN_hv_fetch_ent_mh->hek) VN_hv_fetch_ent_mh->hek = hek_make_svkey();
    hek_svkey_set(VN_hv_fetch_ent_mh->hek, key);
    VN_hv_fetch_ent_mh->val = sv;
    return VN_hv_fetch_ent_mh;
}

static int tied_exists(HV *hv, const char *key, I32 klen) {
    SV *sv = Vorn_sv_newmortal();
    Vorn_mg_copy((SV *)hv, sv, key, klen);
    Vorn_magic_existspack(sv, Vorn_mg_find(sv, 'p'));
    return SvTRUE(sv);
}

// ---------------------------------------------------------------------
// Store

// Steps past the magic: replace the value of an existing key, or link a new
// entry at the head of its chain. A hash splits only when an insertion
// lands in an empty bucket, so colliding keys never make it grow.
static HE *store_entry(HV *hv, const char *key, I32 klen, SV *val, U32 hash) {
    hash = key_hash(key, klen, hash);
    vorn_hv_buckets(hv);
    HE **head = chain_of(hv, hash);
    for (HE *he = *head; he; he = he->next) {
        if (!vorn_he_matches(he, key, klen, hash)) continue;
        // The new value is in place before the old one goes: dropping it
        // can run a destructor that looks at this hash.
        SV *old = he->val;
        he->val = val;
        Vorn_sv_free(old);
        return he;
    }
    HE *he = vorn_he_take();
    he->hek = (SvFLAGS(hv) & SVphv_SHARED_KEYS) ? Vorn_share_hek(key, klen, hash) : vorn_hek_make(key, klen, hash);
    he->val = val;
    bool was_empty = !*head;
    he->next = *head;
    *head = he;
    HvKEYS(hv)++;
    if (was_empty) {
        HvFILL(hv)++;
        if (HvKEYS(hv) > HvMAX(hv)) vorn_hv_split(hv);
    }
    return he;
}

SV **Vorn_hv_store(HV *hv, const char *key, U32 klen, SV *val, U32 hash) {
    if (!hv) return 0;
    if (SvMAGICAL(hv) && !store_magic(hv, val, key, (I32)klen, 0)) return 0;
    return &store_entry(hv, key, (I32)klen, val, hash)->val;
}

HE *Vorn_hv_store_ent(HV *hv, SV *keysv, SV *val, U32 hash) {
    if (!hv) return 0;
    STRLEN klen;
    const char *key = SvPV(keysv, klen);
    if (SvMAGICAL(hv) && !store_magic(hv, val, key, (I32)klen, keysv)) return 0;
    return store_entry(hv, key, (I32)klen, val, hash);
}

// ---------------------------------------------------------------------
// Fetch

SV **Vorn_hv_fetch(HV *hv, const char *key, U32 klen, I32 lval) {
    if (!hv) return 0;
    if (tie_magic(hv)) return tied_fetch(hv, key, (I32)klen);
    if (!HvARRAY(hv)) {
        if (!lval) return 0;
        vorn_hv_buckets(hv);
    }
    U32 hash = Vorn_hash_key(key, (I32)klen);
    HE *he = chain_find(hv, key, (I32)klen, hash);
    if (he) return &he->val;
    if (!lval) return 0;
    SV *sv = Vorn_newSV(0);
    SV **svp = Vorn_hv_store(hv, key, klen, sv, hash);
    if (!svp) Vorn_sv_free(sv);
    return svp;
}

HE *Vorn_hv_fetch_ent(HV *hv, SV *keysv, I32 lval, U32 hash) {
    if (!hv || !keysv) return 0;
    if (tie_magic(hv)) return tied_fetch_ent(hv, keysv);
    if (!HvARRAY(hv)) {
        if (!lval) return 0;
        vorn_hv_buckets(hv);
    }
    STRLEN klen;
    const char *key = SvPV(keysv, klen);
    hash = key_hash(key, (I32)klen, hash);
    HE *he = chain_find(hv, key, (I32)klen, hash);
    if (he || !lval) return he;
    SV *sv = Vorn_newSV(0);
    he = Vorn_hv_store_ent(hv, keysv, sv, hash);
    if (!he) Vorn_sv_free(sv);
    return he;
}

// ---------------------------------------------------------------------
// Delete

// A magical element about to be deleted runs its clear magic (for a tie:
// DELETE, whose answer lands in the element). A hash without values of its
// own stops there (true); a tie answers with that element.
static bool delete_magic(SV *sv, bool needs_store, SV **result) {
    if (sv && has_magic(sv)) Vorn_mg_clear(sv);
    if (needs_store) return false;
    *result = 0;
    if (sv && has_magic(sv) && Vorn_mg_find(sv, 'p')) {
        Vorn_sv_unmagic(sv, 'p');
        *result = sv;
    }
    return true;
}

// Unlinks the entry at once; the one the iterator stands on stays alive
// until the iterator moves, so that the walk can still follow its link.
static SV *delete_entry(HV *hv, const char *key, I32 klen, U32 hash, I32 flags) {
    HE **head = chain_of(hv, hash);
    for (HE **link = head; *link; link = &(*link)->next) {
        HE *he = *link;
        if (!vorn_he_matches(he, key, klen, hash)) continue;
        *link = he->next;
        if (!*head) HvFILL(hv)--;
        SV *sv = (flags & G_DISCARD) || !he->val ? 0 : Vorn_sv_mortalcopy(he->val);
        HvKEYS(hv)--;
        if (he == HvEITER(hv))
            SvFLAGS(hv) |= SVphv_LAZY_DELETE;
        else
            Vorn_hv_free_ent(hv, he);
        return sv;
    }
    return 0;
}

SV *Vorn_hv_delete(HV *hv, const char *key, U32 klen, I32 flags) {
    if (!hv) return 0;
    if (SvRMAGICAL(hv)) {
        SV *result;
        bool needs_copy, needs_store;
        magic_check(hv, &needs_copy, &needs_store);
        if (needs_copy) {
            SV **svp = Vorn_hv_fetch(hv, key, klen, 1);
            if (delete_magic(svp ? *svp : 0, needs_store, &result)) return result;
        }
    }
    if (!HvARRAY(hv)) return 0;
    return delete_entry(hv, key, (I32)klen, Vorn_hash_key(key, (I32)klen), flags);
}

SV *Vorn_hv_delete_ent(HV *hv, SV *keysv, I32 flags, U32 hash) {
    if (!hv || !keysv) return 0;
    if (SvRMAGICAL(hv)) {
        SV *result;
        bool needs_copy, needs_store;
        magic_check(hv, &needs_copy, &needs_store);
        if (needs_copy) {
            HE *he = Vorn_hv_fetch_ent(hv, keysv, 1, hash);
            if (delete_magic(he ? he->val : 0, needs_store, &result)) return result;
        }
    }
    if (!HvARRAY(hv)) return 0;
    STRLEN klen;
    const char *key = SvPV(keysv, klen);
    return delete_entry(hv, key, (I32)klen, key_hash(key, (I32)klen, hash), flags);
}

// ---------------------------------------------------------------------
// Exists

int Vorn_hv_exists(HV *hv, const char *key, U32 klen) {
    if (!hv) return 0;
    if (tie_magic(hv)) return tied_exists(hv, key, (I32)klen);
    if (!HvARRAY(hv)) return 0;
    return chain_find(hv, key, (I32)klen, Vorn_hash_key(key, (I32)klen)) != 0;
}

int Vorn_hv_exists_ent(HV *hv, SV *keysv, U32 hash) {
    if (!hv || !keysv) return 0;
    if (tie_magic(hv)) return tied_exists(hv, (const char *)keysv, HEf_SVKEY);
    if (!HvARRAY(hv)) return 0;
    STRLEN klen;
    const char *key = SvPV(keysv, klen);
    return chain_find(hv, key, (I32)klen, key_hash(key, (I32)klen, hash)) != 0;
}

// ---------------------------------------------------------------------
// Entry release

// Freeing a real (not cached) code value of a package invalidates every
// method cache.
static void note_stash_code(HV *hv, SV *val) {
    if (!val || !hv || !HvNAME(hv) || SvTYPE(val) != SVt_PVGV) return;
    GV *gv = (GV *)val;
    if (GvGP(gv) && GvCV(gv) && !GvCVGEN(gv)) VN_sub_generation++;
}

static void release_key(HV *hv, HEK *hek, bool delay) {
    if (hek->klen == HEf_SVKEY) {
        SV *key = hek_svkey(hek);
        if (delay)
            Vorn_sv_2mortal(key);
        else
            Vorn_sv_free(key);
        free(hek);
    } else if (hv && (SvFLAGS(hv) & SVphv_SHARED_KEYS)) {
        Vorn_unshare_hek(hek);
    } else {
        free(hek);
    }
}

void Vorn_hv_free_ent(HV *hv, HE *entry) {
    if (!entry) return;
    SV *val = entry->val;
    note_stash_code(hv, val);
    Vorn_sv_free(val);
    release_key(hv, entry->hek, false);
    vorn_he_give_back(entry);
}

void Vorn_hv_delayfree_ent(HV *hv, HE *entry) {
    if (!entry) return;
    SV *val = entry->val;
    note_stash_code(hv, val);
    if (val) Vorn_sv_2mortal(val);
    release_key(hv, entry->hek, true);
    vorn_he_give_back(entry);
}

// ---------------------------------------------------------------------
// Iteration

// Resets the iterator and returns the entry it leaves behind for freeing:
// one deleted under the iterator, or a tie's private entry (which lies in
// no chain). The reset comes first so that a destructor run by that free
// finds a consistent iterator.
static HE *iter_detach(HV *hv) {
    HE *he = HvEITER(hv);
    bool deleted = SvFLAGS(hv) & SVphv_LAZY_DELETE;
    HvRITER(hv) = -1;
    HvEITER(hv) = 0;
    SvFLAGS(hv) &= ~SVphv_LAZY_DELETE;
    if (!he) return 0;
    return deleted || he->hek->klen == HEf_SVKEY ? he : 0;
}

I32 Vorn_hv_iterinit(HV *hv) {
    if (!hv) Vorn_croak("Bad hash");
    Vorn_hv_free_ent(hv, iter_detach(hv));
    return (I32)HvKEYS(hv);
}

// A tied hash is walked through the tie: the entry is private to the hash,
// keyed by an SV and without value; it is freed when the tie has no more
// keys.
static HE *tied_iternext(HV *hv, MAGIC *mg) {
    SV *key = Vorn_sv_newmortal();
    HE *entry = HvEITER(hv);
    if (entry && entry->hek->klen != HEf_SVKEY) {
        Vorn_hv_iterinit(hv);
        entry = 0;
    }
    if (entry) {
        SV *prev = hek_svkey(entry->hek);
        hek_svkey_set(entry->hek, 0);
        if (prev) {
            Vorn_sv_setsv(key, prev);
            Vorn_sv_free(prev);
        }
    } else {
        entry = vorn_he_take();
        entry->next = 0;
        entry->val = 0;
        entry->hek = hek_make_svkey();
        HvEITER(hv) = entry;
    }
    Vorn_magic_nextpack((SV *)hv, mg, key);
    if (SvOK(key)) {
        hek_svkey_set(entry->hek, Vorn_sv_newref(key));
        return entry;
    }
    HvEITER(hv) = 0;
    Vorn_hv_free_ent(hv, entry);
    return 0;
}

HE *Vorn_hv_iternext(HV *hv) {
    if (!hv) Vorn_croak("Bad hash");
    MAGIC *mg = tie_magic(hv);
    if (mg) return tied_iternext(hv, mg);
    HE **a = vorn_hv_buckets(hv);
    HE *old = HvEITER(hv);
    HE *he = old ? old->next : 0;
    while (!he) {
        if (++HvRITER(hv) > HvMAX(hv)) {
            HvRITER(hv) = -1;
            break;
        }
        he = a[HvRITER(hv)];
    }
    HvEITER(hv) = he;
    if (old && (SvFLAGS(hv) & SVphv_LAZY_DELETE)) {
        SvFLAGS(hv) &= ~SVphv_LAZY_DELETE;
        Vorn_hv_free_ent(hv, old);
    }
    // A destructor run by that free may have moved or reset the iterator.
    return HvEITER(hv);
}

char *Vorn_hv_iterkey(HE *entry, I32 *retlen) {
    if (entry->hek->klen == HEf_SVKEY) {
        STRLEN len;
        char *p = SvPV(hek_svkey(entry->hek), len);
        *retlen = (I32)len;
        return p;
    }
    *retlen = entry->hek->klen;
    return entry->hek->key;
}

SV *Vorn_hv_iterkeysv(HE *entry) {
    if (entry->hek->klen == HEf_SVKEY) return Vorn_sv_mortalcopy(hek_svkey(entry->hek));
    return Vorn_sv_2mortal(Vorn_newSVpvn(entry->hek->key, (STRLEN)entry->hek->klen));
}

SV *Vorn_hv_iterval(HV *hv, HE *entry) {
    if (!tie_magic(hv)) return entry->val;
    SV *sv = Vorn_sv_newmortal();
    if (entry->hek->klen == HEf_SVKEY)
        Vorn_mg_copy((SV *)hv, sv, (const char *)hek_svkey(entry->hek), HEf_SVKEY);
    else
        Vorn_mg_copy((SV *)hv, sv, entry->hek->key, entry->hek->klen);
    return sv;
}

SV *Vorn_hv_iternextsv(HV *hv, char **key, I32 *retlen) {
    HE *he = Vorn_hv_iternext(hv);
    if (!he) return 0;
    *key = Vorn_hv_iterkey(he, retlen);
    return Vorn_hv_iterval(hv, he);
}

// ---------------------------------------------------------------------
// Clear and undefine

// Empties the hash before any entry is freed: freeing a value can run a
// destructor, which must find the hash already empty rather than walk
// entries being freed or a bucket array about to be reused. Returns the
// detached (now zeroed) bucket array and its max.
static HE **drop_entries(HV *hv, I32 *maxp) {
    HE **a = HvARRAY(hv);
    I32 max = HvMAX(hv);
    HE *orphan = iter_detach(hv);
    HvARRAY(hv) = 0;
    HvFILL(hv) = 0;
    HvKEYS(hv) = 0;
    for (I32 i = 0; a && i <= max; i++) {
        HE *he = a[i];
        a[i] = 0;
        while (he) {
            HE *next = he->next;
            Vorn_hv_free_ent(hv, he);
            he = next;
        }
    }
    Vorn_hv_free_ent(hv, orphan);
    *maxp = max;
    return a;
}

void Vorn_hv_clear(HV *hv) {
    if (!hv) return;
    I32 max;
    HE **a = drop_entries(hv, &max);
    if (a && !HvARRAY(hv)) {
        HvARRAY(hv) = a;
        HvMAX(hv) = max;
    } else {
        // A destructor stored into the hash meanwhile; its array stays.
        free(a);
    }
    if (SvRMAGICAL(hv)) Vorn_mg_clear((SV *)hv);
}

void Vorn_hv_undef(HV *hv) {
    if (!hv) return;
    I32 max;
    // Repeated while destructors keep storing into the hash being undone.
    do free(drop_entries(hv, &max));
    while (HvARRAY(hv));
    free(HvNAME(hv));
    HvNAME(hv) = 0;
    HvMAX(hv) = 7;
    HvFILL(hv) = 0;
    HvKEYS(hv) = 0;
    if (SvRMAGICAL(hv)) Vorn_mg_clear((SV *)hv);
}

// ---------------------------------------------------------------------

void Vorn_hv_magic(HV *hv, GV *gv, int how) { Vorn_sv_magic((SV *)hv, (SV *)gv, how, 0, 0); }
