// sv_convert.cpp - reading a scalar as an integer, a double, a string or a
// truth value; the number grammar; string lengths in bytes and characters.
//
// The readers are the slow paths behind SvIV, SvNV and SvPV: they compute
// the form that is missing and cache it in the body (public and private
// flags both), so the next read is one flag test. Called directly on a
// value whose form is already public, they simply return it. Two kinds of value are
// never cached that way: read-only values (their bodies are shared
// constants) and values with get magic (they must be fetched again for
// every use, so only the private flags are set).

#include "values/sv_convert_internal.h"
#include "values/sv_body_internal.h"
#include <ctype.h>
#include <errno.h>

static_assert(AMG_TO_CV == 62 && AMG_COUNT == 64, "overload method numbers");

// ---------------------------------------------------------------------
// The standard numeric locale around C library conversions

// Numbers are always read and printed with the standard decimal point; the
// local numeric locale, when a script selected one, comes back afterwards.
static bool numeric_enter(void) {
    if (!VN_numeric_local || VN_numeric_standard) return false;
    Vorn_set_numeric_standard();
    return true;
}
static void numeric_leave(bool switched) {
    if (switched) Vorn_set_numeric_local();
}

// The C library also reads hexadecimal floating-point text ("0x10" is 16
// to it); a string's numeric value only ever has decimal syntax, so such
// text counts for its leading zero alone. Returns whether s is such text,
// with *neg telling its sign.
static bool hex_float_text(const char *s, bool *neg) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') s++;
    *neg = *s == '-';
    if (*s == '+' || *s == '-') s++;
    return s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

NV vorn_atof(const char *s) {
    bool neg;
    if (hex_float_text(s, &neg)) return neg ? -0.0 : 0.0;
    bool switched = numeric_enter();
    NV d = atof(s);
    numeric_leave(switched);
    return d;
}

STRLEN vorn_format_nv(char *buf, size_t size, NV nv) {
    int saved_errno = errno;
    bool switched = numeric_enter();
    int n = snprintf(buf, size, "%.15g", nv);
    numeric_leave(switched);
    errno = saved_errno;
    if (n < 0) n = 0;
    if ((size_t)n >= size) n = (int)size - 1;
    return (STRLEN)n;
}

// The decimal conversions of integer-looking text behave as they do with a
// 32-bit long: out-of-range text saturates instead of keeping low bits.
static IV decimal_to_iv(const char *s) {
    long v = atol(s);
    if (v > (long)IV_MAX) return IV_MAX;
    if (v < (long)IV_MIN) return IV_MIN;
    return (IV)v;
}

static UV decimal_to_uv(const char *s) {
    while (isspace((unsigned char)*s)) s++;
    bool negative = *s == '-';
    errno = 0;
    unsigned long long v = strtoull(s, 0, 10);
    if (errno == ERANGE) return UV_MAX;
    // A minus sign negates in unsigned arithmetic; the magnitude must still
    // fit in 32 bits.
    unsigned long long magnitude = negative ? 0ULL - v : v;
    if (magnitude > UV_MAX) return UV_MAX;
    return negative ? (UV)(0u - (UV)magnitude) : (UV)magnitude;
}

// ---------------------------------------------------------------------
// Warnings

void vorn_report_uninit(SV *sv, bool with_exceptions) {
    if (with_exceptions && ((sv->flags & SVs_PAD_TEMP) || VN_localizing)) return;
    if (Vorn_ckwarn(WARN_UNINIT)) Vorn_warner(WARN_UNINIT, "%s", VN_warn_uninit);
}

// Longest rendering before the cut; one more byte may expand to four.
enum { NOT_NUMBER_LIMIT = 56 };

// The printable form of a string for the non-numeric warning: high bytes
// that the locale cannot print as "M-" and their low seven bits, the three
// line-control characters as escapes, other controls as '^' and a letter,
// and a trailing "..." when the text was cut.
static void render_printable(const char *s, char *out) {
    char *d = out;
    for (; *s && d < out + NOT_NUMBER_LIMIT; s++) {
        int ch = (unsigned char)*s;
        if ((ch & 128) && !isprint(ch)) {
            *d++ = 'M';
            *d++ = '-';
            ch &= 127;
        }
        switch (ch) {
        case '\n': *d++ = '\\'; *d++ = 'n'; break;
        case '\r': *d++ = '\\'; *d++ = 'r'; break;
        case '\f': *d++ = '\\'; *d++ = 'f'; break;
        case '\\': *d++ = '\\'; *d++ = '\\'; break;
        default:
            if (isprint(ch)) {
                *d++ = (char)ch;
            } else {
                *d++ = '^';
                *d++ = (char)(toupper(ch) ^ 64);
            }
        }
    }
    if (*s) {
        memcpy(d, "...", 3);
        d += 3;
    }
    *d = '\0';
}

static void warn_not_a_number(SV *sv) {
    char text[NOT_NUMBER_LIMIT + 8];
    render_printable(SvPVX(sv), text);
    if (VN_op)
        Vorn_warner(WARN_NUMERIC, "Argument \"%s\" isn't numeric in %s", text, VN_op_name[VN_op->op_type]);
    else
        Vorn_warner(WARN_NUMERIC, "Argument \"%s\" isn't numeric", text);
}

// ---------------------------------------------------------------------
// The number grammar

static inline bool grammar_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
static inline bool grammar_digit(char c) { return c >= '0' && c <= '9'; }

// Steps over the mantissa: digits with an optional fraction, or a fraction
// alone; null when there is none.
static const char *scan_mantissa(const char *s) {
    if (grammar_digit(*s)) {
        while (grammar_digit(*s)) s++;
        if (*s == '.') {
            s++;
            while (grammar_digit(*s)) s++;
        }
        return s;
    }
    if (*s == '.' && grammar_digit(s[1])) {
        s++;
        while (grammar_digit(*s)) s++;
        return s;
    }
    return 0;
}

static I32 grammar_answer(const char *start, STRLEN len) {
    const char *s = start, *end = start + len;
    while (grammar_space(*s)) s++;
    if (*s == '+' || *s == '-') s++;
    s = scan_mantissa(s);
    if (!s) return 0;
    I32 answer = 1;
    if (*s == 'e' || *s == 'E') {
        answer = 2;
        s++;
        if (*s == '+' || *s == '-') s++;
        if (!grammar_digit(*s)) return 0;
        while (grammar_digit(*s)) s++;
    }
    while (grammar_space(*s)) s++;
    if (s >= end) return answer;
    if (len == 10 && memcmp(start, "0 but true", 10) == 0) return 1;
    return 0;
}

I32 Vorn_looks_like_number(SV *sv) {
    if (!(sv->flags & (SVf_STR_OK | SVp_STR_OK))) return 1;
    if (!SvPVX(sv)) return 0;
    return grammar_answer(SvPVX(sv), SvCUR(sv));
}

// ---------------------------------------------------------------------
// String to number

static IV string_to_iv(SV *sv) {
    I32 numtype = Vorn_looks_like_number(sv);
    if (numtype == 1) return decimal_to_iv(SvPVX(sv));
    if (numtype == 0 && Vorn_ckwarn(WARN_NUMERIC)) warn_not_a_number(sv);
    return vorn_nv_to_iv(vorn_atof(SvPVX(sv)));
}

static UV string_to_uv(SV *sv) {
    I32 numtype = Vorn_looks_like_number(sv);
    if (numtype == 1) return decimal_to_uv(SvPVX(sv));
    if (numtype == 0 && Vorn_ckwarn(WARN_NUMERIC)) warn_not_a_number(sv);
    return vorn_cast_uv(vorn_atof(SvPVX(sv)));
}

// A string read as a double; the warning is left out when an integer form
// already vouches for the text.
static NV string_to_nv(SV *sv) {
    if (!(sv->flags & SVp_INT_OK) && Vorn_ckwarn(WARN_NUMERIC) && !Vorn_looks_like_number(sv))
        warn_not_a_number(sv);
    return vorn_atof(SvPVX(sv));
}

static inline bool has_string(const SV *sv) {
    return (sv->flags & SVp_STR_OK) && SvLEN(sv);
}

// The numeric value of a reference that no "0+" method converts: the
// referent's address. The integer readers keep its low 32 bits; the double
// reader keeps all of it (exact below 2^53), so numeric comparison, which
// reads doubles, never finds two references equal.
static inline uintptr_t ref_address(SV *sv) { return (uintptr_t)SvRV(sv); }

static SV *numeric_overload(SV *sv) {
    return (sv->flags & SVf_OVERLOADED) ? vorn_amagic_unary(sv, AMG_NUMER) : 0;
}

// ---------------------------------------------------------------------
// Integers

// The integer readers share their steps; only the conversions differ.
struct int_reader {
    UV (*from_nv)(NV);
    UV (*from_string)(SV *);
    UV (*from_overload)(SV *);
};

static UV iv_from_nv(NV d) { return (UV)vorn_nv_to_iv(d); }
static UV iv_from_string(SV *sv) { return (UV)string_to_iv(sv); }
static UV iv_from_overload(SV *sv) { return (UV)Vorn_sv_iv(sv); }
static UV uv_from_string(SV *sv) { return string_to_uv(sv); }
static UV uv_from_overload(SV *sv) { return Vorn_sv_uv(sv); }

static const int_reader signed_reader = {iv_from_nv, iv_from_string, iv_from_overload};
static const int_reader unsigned_reader = {vorn_cast_uv, uv_from_string, uv_from_overload};

static inline __attribute__((always_inline)) UV read_integer(SV *sv, const int_reader *r) {
    if (!sv) return 0;
    if (sv->flags & SVf_INT_OK) return (UV)SvIVX(sv);
    if (SvGMAGICAL(sv)) {
        Vorn_mg_get(sv);
        if (sv->flags & SVp_INT_OK) return (UV)SvIVX(sv);
        if (sv->flags & SVp_NUM_OK) return r->from_nv(SvNVX(sv));
        if (has_string(sv)) return r->from_string(sv);
        if (!(sv->flags & SVf_REF)) {
            vorn_report_uninit(sv, true);
            return 0;
        }
    }
    if (sv->flags & SVf_REF) {
        SV *tmp = numeric_overload(sv);
        if (tmp) return r->from_overload(tmp);
        return (UV)(U32)ref_address(sv);
    }
    if (sv->flags & SVf_READONLY) {
        if (sv->flags & SVp_NUM_OK) return r->from_nv(SvNVX(sv));
        if (has_string(sv)) return r->from_string(sv);
        vorn_report_uninit(sv, false);
        return 0;
    }
    switch (SvTYPE(sv)) {
    case SVt_NULL: Vorn_sv_upgrade(sv, SVt_IV); break;
    case SVt_NV: Vorn_sv_upgrade(sv, SVt_PVNV); break;
    case SVt_PV: Vorn_sv_upgrade(sv, SVt_PVIV); break;
    default: break;
    }
    if (sv->flags & SVp_NUM_OK) {
        UV v = r->from_nv(SvNVX(sv));
        vorn_sv_iok_on(sv);
        SvIVX(sv) = (IV)v;
    } else if (has_string(sv)) {
        UV v = r->from_string(sv);
        vorn_sv_iok_on(sv);
        SvIVX(sv) = (IV)v;
    } else {
        vorn_report_uninit(sv, true);
        return 0;
    }
    return (UV)SvIVX(sv);
}

// A plain double (no magic, reference, read-only mark or front chop) with
// no integer form yet, read as an integer: the body widened to hold both
// numbers and the integer cached beside the double, exactly as
// read_integer leaves it, without its checks for the other kinds.
// vorn_nv_to_iv with the commonest case first: a double strictly inside
// the signed range truncates toward zero either way.
static inline IV plain_nv_to_iv(NV d) {
    if (d > -2147483648.0 && d < 2147483647.0) return (IV)d;
    return vorn_nv_to_iv(d);
}

static inline bool plain_double_to_iv(SV *sv, IV *out) {
    U32 flags = sv->flags;
    if ((flags & (SVs_GET_MAGIC | SVf_REF | SVf_READONLY | SVf_OFFSET | SVp_NUM_OK | SVf_INT_OK)) != SVp_NUM_OK)
        return false;
    U32 type = flags & SVTYPEMASK;
    if (type == SVt_PVNV) {
        IV iv = plain_nv_to_iv(SvNVX(sv));
        SvIVX(sv) = iv;
        sv->flags = flags | SVf_INT_ONLY;
        *out = iv;
        return true;
    }
    if (type != SVt_NV) return false;
    XPVNV *body = (XPVNV *)vorn_try_new_xpvnv();
    if (!body) return false;
    NV nv = SvNVX(sv);
    IV iv = plain_nv_to_iv(nv);
    body->pv = 0; body->cur = 0; body->len = 0;
    body->iv = iv;
    body->nv = nv;
    vorn_del_xnv(sv->body);
    sv->body = body;
    sv->flags = (flags & ~(U32)SVTYPEMASK) | SVt_PVNV | SVf_INT_ONLY;
    *out = iv;
    return true;
}

static IV __attribute__((noinline)) sv_2iv_general(SV *sv) { return (IV)read_integer(sv, &signed_reader); }

IV Vorn_sv_2iv(SV *sv) {
    IV iv;
    if (VORN_LIKELY(sv != 0) && plain_double_to_iv(sv, &iv)) return iv;
    return sv_2iv_general(sv);
}
UV Vorn_sv_2uv(SV *sv) { return read_integer(sv, &unsigned_reader); }

// ---------------------------------------------------------------------
// Doubles

// The text holds a fraction the integer form would have lost.
static bool string_beats_integer(SV *sv) {
    return (sv->flags & SVp_STR_OK) && SvPVX(sv) && strchr(SvPVX(sv), '.') && Vorn_looks_like_number(sv);
}

static void upgrade_for_nv(SV *sv) {
    switch (SvTYPE(sv)) {
    case SVt_NULL: Vorn_sv_upgrade(sv, SVt_NV); break;
    case SVt_IV: case SVt_RV: case SVt_PV: case SVt_PVIV: Vorn_sv_upgrade(sv, SVt_PVNV); break;
    default: break;
    }
}

static NV __attribute__((noinline)) sv_2nv_general(SV *sv);

// The commonest reads kept free of calls: a cached double, a constant
// integer, and a plain small integer's first read, which widens its body
// to hold both numbers and caches the double beside it, as the steps of
// the general path would.
NV Vorn_sv_2nv(SV *sv) {
    if (!sv) return 0.0;
    U32 flags = sv->flags;
    if (flags & SVf_NUM_OK) return SvNVX(sv);
    if ((flags & (SVs_GET_MAGIC | SVf_REF | SVf_READONLY | SVp_INT_OK)) == (SVf_READONLY | SVp_INT_OK) &&
        !has_string(sv))
        return (NV)SvIVX(sv);
    if ((flags & (SVTYPEMASK | SVs_GET_MAGIC | SVf_REF | SVf_READONLY | SVp_STR_OK | SVp_INT_OK)) ==
        (SVt_IV | SVp_INT_OK)) {
        XPVNV *body = (XPVNV *)vorn_try_new_xpvnv();
        if (body) {
            IV iv = SvIVX(sv);
            NV nv = (NV)iv;
            body->pv = 0; body->cur = 0; body->len = 0;
            body->iv = iv;
            body->nv = nv;
            vorn_del_xiv(sv->body);
            sv->body = body;
            sv->flags = (flags & ~(U32)SVTYPEMASK) | SVt_PVNV | SVf_NUM_ONLY;
            return nv;
        }
    }
    return sv_2nv_general(sv);
}

static NV sv_2nv_general(SV *sv) {
    if (!sv) return 0.0;
    if (sv->flags & SVf_NUM_OK) return SvNVX(sv);
    // A read-only integer (a constant) is read, never widened.
    if ((sv->flags & (SVs_GET_MAGIC | SVf_REF | SVf_READONLY | SVp_INT_OK)) == (SVf_READONLY | SVp_INT_OK) &&
        !has_string(sv))
        return (NV)SvIVX(sv);
    // A plain integer, the commonest first read: widened, then the double
    // cached beside it, as the steps below would do.
    if ((sv->flags & (SVs_GET_MAGIC | SVf_REF | SVf_READONLY | SVp_STR_OK | SVp_INT_OK)) == SVp_INT_OK) {
        upgrade_for_nv(sv);
        SvNVX(sv) = (NV)SvIVX(sv);
        sv->flags |= SVf_NUM_ONLY;
        return SvNVX(sv);
    }
    if (SvGMAGICAL(sv)) {
        Vorn_mg_get(sv);
        if (sv->flags & SVp_NUM_OK) return SvNVX(sv);
        if (has_string(sv)) return string_to_nv(sv);
        if (sv->flags & SVp_INT_OK) return (NV)SvIVX(sv);
        if (!(sv->flags & SVf_REF)) {
            vorn_report_uninit(sv, true);
            return 0.0;
        }
    }
    if (sv->flags & SVf_REF) {
        SV *tmp = numeric_overload(sv);
        if (tmp) return Vorn_sv_nv(tmp);
        return (NV)ref_address(sv);
    }
    if (sv->flags & SVf_READONLY) {
        if (has_string(sv)) return string_to_nv(sv);
        if (sv->flags & SVp_INT_OK) return (NV)SvIVX(sv);
        vorn_report_uninit(sv, false);
        return 0.0;
    }
    upgrade_for_nv(sv);
    if ((sv->flags & SVp_INT_OK) && !string_beats_integer(sv)) {
        SvNVX(sv) = (NV)SvIVX(sv);
    } else if (has_string(sv)) {
        SvNVX(sv) = string_to_nv(sv);
    } else {
        vorn_report_uninit(sv, true);
        return 0.0;
    }
    sv->flags |= SVf_NUM_ONLY;
    return SvNVX(sv);
}

// ---------------------------------------------------------------------
// Strings

STRLEN vorn_format_iv(char *buf, IV iv) {
    char digits[16];
    char *p = digits + sizeof(digits);
    // The magnitude is taken unsigned so that IV_MIN has one.
    UV uv = iv < 0 ? 0u - (UV)iv : (UV)iv;
    do {
        *--p = (char)('0' + uv % 10);
        uv /= 10;
    } while (uv);
    STRLEN n = 0;
    if (iv < 0) buf[n++] = '-';
    STRLEN ndigits = (STRLEN)(digits + sizeof(digits) - p);
    memcpy(buf + n, p, ndigits);
    n += ndigits;
    buf[n] = '\0';
    return n;
}

static inline char *set_len(STRLEN *lp, STRLEN len, char *s) {
    if (lp) *lp = len;
    return s;
}

// The empty string handed out for values that have none; callers never
// write through the pointer.
static char *empty_string(STRLEN *lp) { return set_len(lp, 0, (char *)""); }

// A number printed for a value that may not cache it publicly (magical or
// read-only): the text goes into the value's own buffer with only the
// private string flag, or into a mortal when the body holds a reference.
static char *keep_private_text(SV *sv, const char *text, STRLEN len, STRLEN *lp) {
    if (sv->flags & SVf_REF) {
        SV *tmp = Vorn_sv_2mortal(Vorn_newSVpvn(text, len));
        return set_len(lp, len, SvPVX(tmp));
    }
    if (SvTYPE(sv) < SVt_PV) Vorn_sv_upgrade(sv, SVt_PV);
    char *s = SvGROW(sv, len + 1);
    memcpy(s, text, (size_t)len + 1);
    SvCUR(sv) = len;
    sv->flags |= SVp_STR_OK;
    return set_len(lp, len, s);
}

static char *print_private_number(SV *sv, bool float_first, STRLEN *lp) {
    char buf[32];
    STRLEN len;
    if (float_first && (sv->flags & SVp_NUM_OK)) {
        len = vorn_format_nv(buf, sizeof(buf), SvNVX(sv));
    } else if (sv->flags & SVp_INT_OK) {
        len = vorn_format_iv(buf, SvIVX(sv));
    } else if (sv->flags & SVp_NUM_OK) {
        len = vorn_format_nv(buf, sizeof(buf), SvNVX(sv));
    } else {
        return 0;
    }
    return keep_private_text(sv, buf, len, lp);
}

// ---- The text of a reference

// Until the compiled-pattern record exists, a pattern object has no source
// to show and reads like any other blessed scalar.
// TODO(regexp): fill text, length, anchor flags and the code-block count of
// the header node from the REGEXP record once it is defined.
static bool regexp_source(REGEXP *rx, const char **text, STRLEN *len, U32 *anchor_flags, I32 *code_blocks) {
    (void)rx; (void)text; (void)len; (void)anchor_flags; (void)code_blocks;
    return false;
}

// Pattern-flag bits of a compiled pattern's anchor flags, in the order
// their letters are written.
static const struct { U32 bit; char letter; } pattern_flag_letters[4] = {
    {0x1000, 'm'}, {0x2000, 's'}, {0x4000, 'i'}, {0x8000, 'x'}};

// "(?" flags ":" source ")": the set letters in order, then, unless all
// four are set, '-' and the clear ones in reverse order.
static char *build_regexp_text(U32 anchor_flags, const char *src, STRLEN srclen, I32 *outlen) {
    char set[4], clear[4];
    int nset = 0, nclear = 0;
    for (int i = 0; i < 4; i++) {
        if (anchor_flags & pattern_flag_letters[i].bit) set[nset++] = pattern_flag_letters[i].letter;
        else clear[nclear++] = pattern_flag_letters[i].letter;
    }
    size_t flaglen = (size_t)nset + (nclear ? 1 + (size_t)nclear : 0);
    size_t total = 2 + flaglen + 1 + (size_t)srclen + 1;
    char *out = (char *)malloc(total + 1), *d = out;
    *d++ = '(';
    *d++ = '?';
    memcpy(d, set, (size_t)nset);
    d += nset;
    if (nclear) {
        *d++ = '-';
        while (nclear) *d++ = clear[--nclear];
    }
    *d++ = ':';
    memcpy(d, src, srclen);
    d += srclen;
    *d++ = ')';
    *d = '\0';
    *outlen = (I32)total;
    return out;
}

// A blessed scalar of the class "Regexp" that carries only pattern magic:
// its text is the pattern, built once and kept in the magic record.
static char *regexp_text(SV *referent, STRLEN *lp) {
    const U32 watched = SVs_OBJECT | SVf_ALL_OK | SVs_MAGICAL;
    if ((referent->flags & watched) != (SVs_OBJECT | SVs_OTHER_MAGIC)) return 0;
    HV *stash = SvSTASH(referent);
    if (!stash || !HvNAME(stash) || strcmp(HvNAME(stash), "Regexp") != 0) return 0;
    MAGIC *mg = Vorn_mg_find(referent, 'r');
    if (!mg) return 0;
    const char *src;
    STRLEN srclen;
    U32 anchor_flags;
    I32 code_blocks;
    if (!regexp_source((REGEXP *)mg->mgobj, &src, &srclen, &anchor_flags, &code_blocks)) return 0;
    if (!mg->mgptr) mg->mgptr = build_regexp_text(anchor_flags, src, srclen, &mg->mglen);
    VN_reginterp_cnt += code_blocks;
    return set_len(lp, (STRLEN)mg->mglen, mg->mgptr);
}

// CLASS=KIND(0x...) or KIND(0x...), built into a mortal.
static char *reference_text(SV *sv, STRLEN *lp) {
    SV *referent = SvRV(sv);
    if (!referent) return set_len(lp, 7, (char *)"NULLREF");
    if (SvTYPE(referent) == SVt_PVMG) {
        char *s = regexp_text(referent, lp);
        if (s) return s;
    }
    SV *tmp = Vorn_sv_2mortal(Vorn_newSV(0));
    if (SvOBJECT(referent) && SvSTASH(referent) && HvNAME(SvSTASH(referent))) {
        Vorn_sv_setpv(tmp, HvNAME(SvSTASH(referent)));
        Vorn_sv_catpvn(tmp, "=", 1);
        Vorn_sv_catpv(tmp, vorn_sv_kind_name(referent));
    } else {
        Vorn_sv_setpv(tmp, vorn_sv_kind_name(referent));
    }
    char addr[32];
    int n = snprintf(addr, sizeof(addr), "(0x%lx)", (unsigned long)(uintptr_t)referent);
    Vorn_sv_catpvn(tmp, addr, (STRLEN)n);
    return set_len(lp, SvCUR(tmp), SvPVX(tmp));
}

// ---- Caching the printed form

static char *cache_float_text(SV *sv) {
    if (SvTYPE(sv) < SVt_PVNV) Vorn_sv_upgrade(sv, SVt_PVNV);
    char *s = SvGROW(sv, 28);
    SvCUR(sv) = vorn_format_nv(s, SvLEN(sv) < 32 ? SvLEN(sv) : 32, SvNVX(sv));
    return s;
}

static char *cache_integer_text(SV *sv) {
    U32 public_int = sv->flags & SVf_INT_OK;
    if (SvTYPE(sv) < SVt_PVIV) Vorn_sv_upgrade(sv, SVt_PVIV);
    int saved_errno = errno;
    Vorn_sv_setpviv(sv, SvIVX(sv));
    errno = saved_errno;
    sv->flags |= public_int ? SVf_INT_ONLY : SVp_INT_OK;
    return SvPVX(sv);
}

char *Vorn_sv_2pv(SV *sv, STRLEN *lp) {
    if (!sv) return empty_string(lp);
    if (sv->flags & SVf_STR_OK) return set_len(lp, SvCUR(sv), SvPVX(sv));
    if (SvGMAGICAL(sv)) {
        Vorn_mg_get(sv);
        if (sv->flags & SVp_STR_OK) return set_len(lp, SvCUR(sv), SvPVX(sv));
        char *s = print_private_number(sv, false, lp);
        if (s) return s;
        if (!(sv->flags & SVf_REF)) {
            vorn_report_uninit(sv, true);
            return empty_string(lp);
        }
    }
    if (sv->flags & SVf_REF) {
        if (sv->flags & SVf_OVERLOADED) {
            SV *tmp = vorn_amagic_unary(sv, AMG_STRING);
            if (tmp) return Vorn_sv_pvn(tmp, lp);
        }
        return reference_text(sv, lp);
    }
    if (sv->flags & SVf_READONLY) {
        char *s = print_private_number(sv, true, lp);
        if (s) return s;
        vorn_report_uninit(sv, false);
        return empty_string(lp);
    }
    if (SvTYPE(sv) < SVt_PV) Vorn_sv_upgrade(sv, SVt_PV);
    if (sv->flags & SVp_NUM_OK) {
        cache_float_text(sv);
    } else if (sv->flags & SVp_INT_OK) {
        cache_integer_text(sv);
    } else {
        vorn_report_uninit(sv, true);
        return empty_string(lp);
    }
    sv->flags |= SVf_STR_ONLY;
    return set_len(lp, SvCUR(sv), SvPVX(sv));
}

// ---------------------------------------------------------------------
// Truth

// A string is false when it is empty or exactly "0".
static inline bool string_true(const SV *sv) {
    const XPV *body = (const XPV *)sv->body;
    return body && (body->cur > 1 || (body->cur == 1 && body->pv[0] != '0'));
}

// When both numbers are valid the double decides: an integer read of a
// non-integral double (0.5 used as an index) truncates to 0 but the value
// is still true.
int Vorn_sv_true(SV *sv) {
    if (!sv) return 0;
    if (sv->flags & SVf_STR_OK) return string_true(sv);
    if (sv->flags & SVf_NUM_OK) return SvNVX(sv) != 0.0;
    if (sv->flags & SVf_INT_OK) return SvIVX(sv) != 0;
    return Vorn_sv_2bool(sv);
}

int Vorn_sv_2bool(SV *sv) {
    if (!sv) return 0;
    if (SvGMAGICAL(sv)) Vorn_mg_get(sv);
    if (!SvOK(sv)) return 0;
    if (sv->flags & SVf_REF) {
        if (sv->flags & SVf_OVERLOADED) {
            SV *tmp = vorn_amagic_unary(sv, AMG_BOOL);
            if (tmp) return Vorn_sv_true(tmp);
        }
        return SvRV(sv) != 0;
    }
    if (sv->flags & SVp_STR_OK) return string_true(sv);
    if (sv->flags & SVp_NUM_OK) return SvNVX(sv) != 0.0;
    if (sv->flags & SVp_INT_OK) return SvIVX(sv) != 0;
    return 0;
}

// ---------------------------------------------------------------------
// Function forms of the fast readers

IV Vorn_sv_iv(SV *sv) { return SvIOK(sv) ? SvIVX(sv) : Vorn_sv_2iv(sv); }
UV Vorn_sv_uv(SV *sv) { return SvIOK(sv) ? SvUVX(sv) : Vorn_sv_2uv(sv); }
NV Vorn_sv_nv(SV *sv) { return SvNOK(sv) ? SvNVX(sv) : Vorn_sv_2nv(sv); }

char *Vorn_sv_pvn(SV *sv, STRLEN *lp) {
    if (SvPOK(sv)) return set_len(lp, SvCUR(sv), SvPVX(sv));
    return Vorn_sv_2pv(sv, lp);
}

// ---------------------------------------------------------------------
// Forcing the string into the value's own buffer

static bool has_string_form(const SV *sv) {
    return SvTYPE(sv) <= SVt_PVLV || SvTYPE(sv) == SVt_PVFM;
}

char *Vorn_sv_pvn_force(SV *sv, STRLEN *lp) {
    if ((sv->flags & SVf_READONLY) && VN_curcop != &VN_compiling) Vorn_croak("%s", VN_no_modify);
    if (sv->flags & SVf_STR_OK) return set_len(lp, SvCUR(sv), SvPVX(sv));
    if (vorn_sv_is_fake_glob(sv)) vorn_sv_unglob(sv);
    if (!has_string_form(sv))
        Vorn_croak("Can't coerce %s to string in %s", vorn_sv_kind_name(sv), vorn_cur_op_name());
    STRLEN len;
    char *s = Vorn_sv_2pv(sv, &len);
    if ((sv->flags & SVf_REF) || SvTYPE(sv) < SVt_PV || s != SvPVX(sv)) {
        // The text lives in a mortal or a constant: copy it in (a mortal
        // stays valid until the next statement, past the unref below).
        if (sv->flags & SVf_REF) Vorn_sv_unref(sv);
        if (SvTYPE(sv) < SVt_PV) Vorn_sv_upgrade(sv, SVt_PV);
        char *d = SvGROW(sv, len + 1);
        vorn_move(d, s, len);
        d[len] = '\0';
        SvCUR(sv) = len;
    }
    if (!(sv->flags & SVf_STR_OK)) {
        sv->flags |= SVf_STR_ONLY;
        vorn_sv_taint_if_needed(sv);
    }
    return set_len(lp, SvCUR(sv), SvPVX(sv));
}

// ---------------------------------------------------------------------
// Lengths

STRLEN Vorn_sv_len(SV *sv) {
    if (!sv) return 0;
    if (SvGMAGICAL(sv)) return Vorn_mg_length(sv);
    STRLEN len;
    (void)Vorn_sv_pvn(sv, &len);
    return len;
}

STRLEN Vorn_sv_len_utf8(SV *sv) {
    if (!sv) return 0;
    STRLEN len;
    const U8 *s = (const U8 *)Vorn_sv_pvn(sv, &len);
    const U8 *end = s + len;
    STRLEN chars = 0;
    while (s < end) {
        s += UTF8SKIP(s);
        chars++;
    }
    return chars;
}

// Bytes taken by up to count characters starting at s, stopping at end.
static const U8 *skip_chars(const U8 *s, const U8 *end, I32 count) {
    while (s < end && count-- > 0) s += UTF8SKIP(s);
    return s < end ? s : end;
}

void Vorn_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp) {
    if (!sv) return;
    STRLEN len;
    const U8 *start = (const U8 *)Vorn_sv_pvn(sv, &len);
    const U8 *end = start + len;
    const U8 *s = skip_chars(start, end, *offsetp);
    *offsetp = (I32)(s - start);
    if (lenp) *lenp = (I32)(skip_chars(s, end, *lenp) - s);
}

void Vorn_sv_pos_b2u(SV *sv, I32 *offsetp) {
    if (!sv) return;
    STRLEN len;
    const U8 *s = (const U8 *)Vorn_sv_pvn(sv, &len);
    if (*offsetp < 0 || len < (STRLEN)*offsetp) Vorn_croak("panic: bad byte offset");
    const U8 *end = s + *offsetp;
    I32 chars = 0;
    while (s < end) {
        s += UTF8SKIP(s);
        chars++;
    }
    if (s != end) {
        Vorn_warn("Malformed UTF-8 character");
        chars--;
    }
    *offsetp = chars;
}
