// sv_edit.cpp - editing a scalar's string in place: appending, chopping
// the front, splicing, and the increment and decrement operators (with
// the string increment that counts "az" to "ba").

#include "values/sv_convert_internal.h"

// ---------------------------------------------------------------------
// Appending

void Vorn_sv_catpvn(SV *sv, const char *s, STRLEN len) {
    STRLEN cur;
    char *start = vorn_sv_pv_force(sv, &cur);
    // Bytes taken from this very string move with the buffer when it grows
    // (or is backed off): find them again by their offset.
    bool own = s >= start && s < start + (SvLEN(sv) > cur ? SvLEN(sv) : cur + 1);
    size_t off = own ? (size_t)(s - start) : 0;
    char *d = SvGROW(sv, vorn_checked_len((uint64_t)cur + len + 1));
    if (own) s = d + off;
    vorn_move(d + cur, s, len);
    SvCUR(sv) = cur + len;
    d[cur + len] = '\0';
    SvPOK_only(sv);
    vorn_sv_taint_if_needed(sv);
}

void Vorn_sv_catpv(SV *sv, const char *s) {
    if (!s) return;
    Vorn_sv_catpvn(sv, s, (STRLEN)strlen(s));
}

void Vorn_sv_catsv(SV *dst, SV *src) {
    if (!src) return;
    STRLEN len;
    const char *s = Vorn_sv_pvn(src, &len);
    if (s) Vorn_sv_catpvn(dst, s, len);
}

void Vorn_sv_catpvn_mg(SV *sv, const char *s, STRLEN len) { Vorn_sv_catpvn(sv, s, len); SvSETMAGIC(sv); }
void Vorn_sv_catpv_mg(SV *sv, const char *s) { Vorn_sv_catpv(sv, s); SvSETMAGIC(sv); }
void Vorn_sv_catsv_mg(SV *dst, SV *src) { Vorn_sv_catsv(dst, src); SvSETMAGIC(dst); }

// ---------------------------------------------------------------------
// Front chop

// Nothing moves: the buffer start advances and iv remembers by how much,
// so that the block can still be freed (or backed off) from its true start.
void Vorn_sv_chop(SV *sv, char *ptr) {
    if (!ptr || !(sv->flags & SVp_STR_OK)) return;
    vorn_sv_check_modify(sv);
    if (SvTYPE(sv) < SVt_PVIV) Vorn_sv_upgrade(sv, SVt_PVIV);
    if (!(sv->flags & SVf_OFFSET)) {
        SvIVX(sv) = 0;
        sv->flags |= SVf_OFFSET;
    }
    sv->flags &= ~(SVf_INT_ONLY | SVf_NUM_ONLY);
    STRLEN delta = (STRLEN)(ptr - SvPVX(sv));
    SvLEN(sv) -= delta;
    SvCUR(sv) -= delta;
    SvPVX(sv) += delta;
    SvIVX(sv) += (IV)delta;
}

// ---------------------------------------------------------------------
// Splice

// The string grows: the tail moves right to make room.
static void splice_grow(SV *sv, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen) {
    STRLEN extra = littlelen - len;
    char *big = SvGROW(sv, vorn_checked_len((uint64_t)SvCUR(sv) + extra + 1));
    vorn_move(big + offset + littlelen, big + offset + len, SvCUR(sv) - offset - len);
    vorn_move(big + offset, little, littlelen);
    SvCUR(sv) += extra;
    big[SvCUR(sv)] = '\0';
}

// The string shrinks: move whichever side of the hole is shorter. The
// front side moves by chopping, so the tail never has to.
static void splice_shrink(SV *sv, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen) {
    char *big = SvPVX(sv);
    char *mid = big + offset;
    char *midend = mid + len;
    char *bigend = big + SvCUR(sv);
    if (midend > bigend) Vorn_croak("panic: sv_insert");
    STRLEN prefix = offset, tail = (STRLEN)(bigend - midend);
    if (prefix > tail) {
        vorn_move(mid, little, littlelen);
        mid += littlelen;
        vorn_move(mid, midend, tail);
        mid += tail;
        *mid = '\0';
        SvCUR(sv) = (STRLEN)(mid - big);
    } else if (prefix) {
        // The prefix ends up just before the replacement, which ends where
        // the hole ended.
        char *repl = midend - littlelen;
        Vorn_sv_chop(sv, repl - prefix);
        vorn_move(repl - prefix, big, prefix);
        vorn_move(repl, little, littlelen);
    } else {
        char *repl = midend - littlelen;
        Vorn_sv_chop(sv, repl);
        vorn_move(repl, little, littlelen);
    }
}

void Vorn_sv_insert(SV *sv, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen) {
    if (!sv) Vorn_croak("Can't modify non-existent substring");
    STRLEN cur;
    vorn_sv_pv_force(sv, &cur);
    // A replacement taken from this string would move or be overwritten
    // while the string is rearranged.
    char *copy = 0;
    if (littlelen && vorn_sv_owns_ptr(sv, little)) {
        copy = (char *)malloc(littlelen);
        memcpy(copy, little, littlelen);
        little = copy;
    }
    uint64_t end = (uint64_t)offset + len;
    if (end > cur) {
        char *big = SvGROW(sv, vorn_checked_len(end + 1));
        memset(big + cur, 0, (size_t)(end - cur));
        SvCUR(sv) = (STRLEN)end;
        big[end] = '\0';
    }
    if (littlelen > len) splice_grow(sv, offset, len, little, littlelen);
    else if (littlelen == len) vorn_move(SvPVX(sv) + offset, little, len);
    else splice_shrink(sv, offset, len, little, littlelen);
    free(copy);
    SvSETMAGIC(sv);
}

// ---------------------------------------------------------------------
// Increment and decrement

// Both begin alike: fetch, refuse read-only values, and let a reference
// either be handled by its class's operator or become its address.
// Returns false when an overloaded operator did the whole job.
static bool prepare_step(SV *sv, int method) {
    if (SvGMAGICAL(sv)) Vorn_mg_get(sv);
    if ((sv->flags & SVf_READONLY) && VN_curcop != &VN_compiling) Vorn_croak("%s", VN_no_modify);
    if (sv->flags & SVf_REF) {
        if ((sv->flags & SVf_OVERLOADED) && vorn_amagic_unary(sv, method)) return false;
        IV address = (IV)(U32)(uintptr_t)SvRV(sv);
        Vorn_sv_unref(sv);
        Vorn_sv_setiv(sv, address);
    }
    return true;
}

// Bodies that must hold a double after the step.
static void upgrade_for_nv(SV *sv) {
    switch (SvTYPE(sv)) {
    case SVt_NULL: Vorn_sv_upgrade(sv, SVt_NV); break;
    case SVt_IV: case SVt_RV: case SVt_PV: case SVt_PVIV: Vorn_sv_upgrade(sv, SVt_PVNV); break;
    default: break;
    }
}

static void set_nv_only(SV *sv, NV n) {
    upgrade_for_nv(sv);
    vorn_sv_nok_only(sv);
    SvNVX(sv) = n;
}

// Letters followed by digits, nothing else: the string counts by itself.
static bool is_magic_string(const char *s, STRLEN len) {
    const char *end = s + len;
    while (s < end && ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z'))) s++;
    while (s < end && *s >= '0' && *s <= '9') s++;
    return s == end;
}

// Adds one from the last character, keeping each position's class: digits
// wrap to '0', letters to 'a' or 'A', and a carry out of the first
// character grows the string at the front.
static void increment_string(SV *sv) {
    char *start = SvPVX(sv);
    for (char *d = start + SvCUR(sv) - 1; d >= start; d--) {
        if (*d >= '0' && *d <= '9') {
            if (*d != '9') { ++*d; return; }
            *d = '0';
        } else if (*d != 'z' && *d != 'Z') {
            ++*d;
            return;
        } else {
            *d -= 'z' - 'a';
        }
    }
    STRLEN cur = SvCUR(sv);
    char *s = SvGROW(sv, vorn_checked_len((uint64_t)cur + 2));
    memmove(s + 1, s, (size_t)cur + 1);
    s[0] = (s[1] >= '0' && s[1] <= '9') ? '1' : s[1];
    SvCUR(sv) = cur + 1;
}

void Vorn_sv_inc(SV *sv) {
    if (!sv || !prepare_step(sv, AMG_INC)) return;
    U32 flags = sv->flags;
    if (flags & SVp_NUM_OK) {
        vorn_sv_nok_only(sv);
        SvNVX(sv) += 1.0;
    } else if (flags & SVp_INT_OK) {
        if (SvIVX(sv) == IV_MAX) {
            Vorn_sv_setnv(sv, (NV)IV_MAX + 1.0);
        } else {
            vorn_sv_iok_only(sv);
            ++SvIVX(sv);
        }
    } else if (!(flags & SVp_STR_OK) || !SvPVX(sv) || !SvCUR(sv)) {
        set_nv_only(sv, 1.0);
    } else if (!is_magic_string(SvPVX(sv), SvCUR(sv))) {
        Vorn_sv_setnv(sv, vorn_atof(SvPVX(sv)) + 1.0);
    } else {
        increment_string(sv);
    }
}

void Vorn_sv_dec(SV *sv) {
    if (!sv || !prepare_step(sv, AMG_DEC)) return;
    U32 flags = sv->flags;
    if (flags & SVp_NUM_OK) {
        vorn_sv_nok_only(sv);
        SvNVX(sv) -= 1.0;
    } else if (flags & SVp_INT_OK) {
        if (SvIVX(sv) == IV_MIN) {
            Vorn_sv_setnv(sv, (NV)IV_MIN - 1.0);
        } else {
            vorn_sv_iok_only(sv);
            --SvIVX(sv);
        }
    } else if (!(flags & SVp_STR_OK)) {
        set_nv_only(sv, -1.0);
    } else {
        Vorn_sv_setnv(sv, vorn_atof(SvPVX(sv)) - 1.0);
    }
}
