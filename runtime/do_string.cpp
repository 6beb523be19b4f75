// do_string.cpp - the string work behind the ops: sprintf's call of the
// formatting engine, assignment through a vec lvalue, and chop and chomp
// of a scalar, an array or a hash.
#include "runtime/pp_ops_internal.h"

#include "vorn_unicode.h"

// ------------------------------------------------------------------
// sprintf

void Vorn_do_sprintf(SV *sv, I32 len, SV **items) {
    if (len <= 0) {
        Vorn_sv_setpvn(sv, "", 0);
        SvSETMAGIC(sv);
        return;
    }
    STRLEN patlen;
    const char *pat = SvPV(items[0], patlen);
    // The format may be the target itself: the engine gets its own copy.
    if (items[0] == sv) pat = SvPVX(Vorn_sv_2mortal(Vorn_newSVpvn(pat, patlen)));
    int used_locale = 0;
    Vorn_sv_vsetpvfn(sv, pat, patlen, 0, items + 1, len - 1, &used_locale);
    SvSETMAGIC(sv);
    if (used_locale && VN_tainting) Vorn_sv_taint(sv);
}

// ------------------------------------------------------------------
// vec assignment

// The assigned number truncated toward zero, taken modulo 2 ** 32.
static UV vec_value(SV *sv) {
    NV d = SvNV(sv);
    if (d != d || isinf(d)) return 0;
    d = fmod(trunc(d), 4294967296.0);
    if (d < 0) d += 4294967296.0;
    return (UV)d;
}

void Vorn_do_vecset(SV *sv) {
    SV *targ = LvTARG(sv);
    if (!targ) return;
    UV value = vec_value(sv);
    uint64_t boff = LvTARGOFF(sv);
    I32 bits = LvTARGLEN(sv);
    if (bits < 1) return;
    STRLEN len;
    U8 *s = (U8 *)Vorn_sv_pvn_force(targ, &len);
    uint64_t need = (boff + (uint64_t)bits + 7) / 8;
    if (need > len) {
        // The extension and one byte past it are zeroed.
        s = (U8 *)SvGROW(targ, (STRLEN)vn_checked_size(need + 1));
        memset(s + len, 0, (size_t)(need - len) + 1);
        SvCUR(targ) = (STRLEN)need;
    }
    uint64_t off = boff >> 3;
    if (bits < 8) {
        U8 mask = (U8)(((1u << bits) - 1) << (boff & 7));
        U8 field = (U8)((value << (boff & 7)) & mask);
        s[off] = (U8)((s[off] & ~mask) | field);
    } else if (bits == 8) {
        s[off] = (U8)value;
    } else if (bits == 16) {
        s[off] = (U8)(value >> 8);
        s[off + 1] = (U8)value;
    } else if (bits == 32) {
        s[off] = (U8)(value >> 24);
        s[off + 1] = (U8)(value >> 16);
        s[off + 2] = (U8)(value >> 8);
        s[off + 3] = (U8)value;
    }
    SvPOK_only(targ);
    SvSETMAGIC(targ);
}

// ------------------------------------------------------------------
// chop and chomp

// Every element of an array that exists, and every value of a hash, in
// turn; a tied array answers its size through its magic. Returns the sum
// of what f returned.
typedef I32 (*element_fn)(SV *elem, SV *arg);

static I32 each_element(SV *sv, element_fn f, SV *arg) {
    I32 total = 0;
    if (SvTYPE(sv) == SVt_PVAV) {
        AV *av = (AV *)sv;
        I32 max = Vorn_av_len(av);
        for (I32 i = 0; i <= max; i++) {
            SV **svp = Vorn_av_fetch(av, i, 0);
            if (svp && *svp && *svp != &VN_sv_undef) total += f(*svp, arg);
        }
    } else {
        HV *hv = (HV *)sv;
        (void)Vorn_hv_iterinit(hv);
        HE *entry;
        while ((entry = Vorn_hv_iternext(hv)) != 0) total += f(Vorn_hv_iterval(hv, entry), arg);
    }
    return total;
}

static I32 chop_element(SV *elem, SV *astr) {
    Vorn_do_chop(astr, elem);
    return 0;
}

static I32 chomp_element(SV *elem, SV *) {
    return Vorn_do_chomp(elem);
}

static inline bool is_aggregate(SV *sv) {
    return SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV;
}

// The string of a scalar about to lose its end, in a buffer of its own.
static char *string_to_cut(SV *sv, STRLEN *len) {
    if (SvREADONLY(sv) && VN_curcop != &VN_compiling) Vorn_croak("%s", VN_no_modify);
    char *s = SvPV(sv, *len);
    if (*len && !SvPOK(sv)) s = Vorn_sv_pvn_force(sv, len);
    return s;
}

// Ends the string at len: what was cut is no number any more.
static void cut_at(SV *sv, char *s, STRLEN len) {
    s[len] = '\0';
    SvCUR(sv) = len;
    sv->flags &= ~(SVf_INT_ONLY | SVf_NUM_ONLY);
}

// Under the UTF-8 hint the last character goes whole: back from the last
// byte over continuation bytes, never before the start.
static STRLEN last_char_start(const char *s, STRLEN len) {
    STRLEN p = len - 1;
    while (p > 0 && ((U8)s[p] & 0xC0) == 0x80) p--;
    if ((STRLEN)UTF8SKIP(s + p) != len - p) Vorn_warn("Malformed UTF-8 character");
    return p;
}

void Vorn_do_chop(SV *astr, SV *sv) {
    if (is_aggregate(sv)) {
        (void)each_element(sv, chop_element, astr);
        return;
    }
    STRLEN len;
    char *s = string_to_cut(sv, &len);
    if (s && len) {
        STRLEN keep = vn_in_utf8() ? last_char_start(s, len) : len - 1;
        Vorn_sv_setpvn(astr, s + keep, len - keep);
        cut_at(sv, s, keep);
    } else {
        Vorn_sv_setpvn(astr, "", 0);
    }
    SvSETMAGIC(sv);
}

// How many bytes at the end of the string (s, len) match the record
// separator.
static STRLEN separator_tail(const char *s, STRLEN len) {
    STRLEN rslen;
    const char *rs = SvPV(VN_rs, rslen);
    if (rslen == 0) {
        // Paragraph mode: every trailing newline.
        STRLEN n = 0;
        while (n < len && s[len - 1 - n] == '\n') n++;
        return n;
    }
    if (rslen > len || memcmp(s + len - rslen, rs, rslen) != 0) return 0;
    return rslen;
}

I32 Vorn_do_chomp(SV *sv) {
    if (!VN_rs || !SvOK(VN_rs)) return 0;
    if (is_aggregate(sv)) return each_element(sv, chomp_element, 0);
    STRLEN len;
    char *s = string_to_cut(sv, &len);
    STRLEN removed = 0;
    if (s && len) {
        removed = separator_tail(s, len);
        if (removed) cut_at(sv, s, len - removed);
    }
    SvSETMAGIC(sv);
    return (I32)removed;
}
