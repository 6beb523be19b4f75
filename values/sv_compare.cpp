// sv_compare.cpp - string equality and ordering, by bytes and by the
// collation locale, and the cached collation keys behind the latter.

#include "values/sv_convert_internal.h"

// A missing value reads as the empty string.
static const char *string_of(SV *sv, STRLEN *len) {
    *len = 0;
    return sv ? Vorn_sv_pvn(sv, len) : 0;
}

I32 Vorn_sv_eq(SV *a, SV *b) {
    STRLEN alen, blen;
    const char *as = string_of(a, &alen);
    if (!b) return alen == 0;
    const char *bs = string_of(b, &blen);
    return alen == blen && (alen == 0 || memcmp(as, bs, alen) == 0);
}

// Bytes compare unsigned over the common prefix; on a tie the shorter
// string is less.
static I32 compare_bytes(const char *as, STRLEN alen, const char *bs, STRLEN blen) {
    if (!alen) return blen ? -1 : 0;
    if (!blen) return 1;
    int r = memcmp(as, bs, alen < blen ? alen : blen);
    if (r) return r < 0 ? -1 : 1;
    if (alen == blen) return 0;
    return alen < blen ? -1 : 1;
}

I32 Vorn_sv_cmp(SV *a, SV *b) {
    STRLEN alen, blen;
    const char *as = string_of(a, &alen);
    const char *bs = string_of(b, &blen);
    return compare_bytes(as, alen, bs, blen);
}

I32 Vorn_sv_cmp_locale(SV *a, SV *b) {
    if (VN_collation_standard) return Vorn_sv_cmp(a, b);
    STRLEN alen = 0, blen = 0;
    const char *ak = a ? Vorn_sv_collxfrm(a, &alen) : 0;
    const char *bk = b ? Vorn_sv_collxfrm(b, &blen) : 0;
    if (!ak || !alen) {
        if (bk && blen) return -1;
        return Vorn_sv_cmp(a, b);
    }
    if (!bk || !blen) return 1;
    int r = memcmp(ak, bk, alen < blen ? alen : blen);
    if (r) return r < 0 ? -1 : 1;
    // Equal keys do not make equal strings: some locales ignore characters
    // altogether, and the raw bytes break the tie.
    return Vorn_sv_cmp(a, b);
}

// ---------------------------------------------------------------------
// Collation keys

// A key begins with the collation generation it was made under.
static const size_t KEY_PREFIX = sizeof(VN_collation_ix);

static bool key_is_current(const MAGIC *mg) {
    if (!mg || !mg->mgptr) return false;
    U32 made_under;
    memcpy(&made_under, mg->mgptr, sizeof(made_under));
    return made_under == VN_collation_ix;
}

char *Vorn_sv_collxfrm(SV *sv, STRLEN *nxp) {
    MAGIC *mg = SvMAGICAL(sv) ? Vorn_mg_find(sv, 'o') : 0;
    if (!key_is_current(mg)) {
        if (mg) {
            free(mg->mgptr);
            mg->mgptr = 0;
        }
        STRLEN len, xlen;
        const char *s = Vorn_sv_pvn(sv, &len);
        char *key = Vorn_mem_collxfrm(s, len, &xlen);
        if (key && (sv->flags & SVf_READONLY)) {
            // A constant's body is shared: its key lives for the scope only.
            Vorn_save_freepv(key);
            *nxp = xlen;
            return key + KEY_PREFIX;
        }
        if (key) {
            if (!mg) {
                Vorn_sv_magic(sv, 0, 'o', 0, 0);
                mg = Vorn_mg_find(sv, 'o');
            }
            mg->mgptr = key;
            mg->mglen = (I32)xlen;
        } else if (mg) {
            // A failed transformation is remembered as a missing key.
            mg->mgptr = 0;
            mg->mglen = -1;
        }
    }
    if (mg && mg->mgptr) {
        *nxp = (STRLEN)mg->mglen;
        return mg->mgptr + KEY_PREFIX;
    }
    *nxp = 0;
    return 0;
}
