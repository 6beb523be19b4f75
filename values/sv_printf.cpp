// The formatted output engine: printf-style patterns appended to a scalar.
//
// Two kinds of callers share it. C code passes a variable argument list
// (messages, Vorn_newSVpvf, Vorn_sv_catpvf); the sprintf and printf ops pass
// an array of SVs. Integers and strings are laid out here; only the float
// conversions go to the C library, with a C format rebuilt from the
// directive. "%_" (an SV argument) exists for C callers only.
//
// Every size below is computed in 64 bits and checked against the largest
// string a program can measure (IV_MAX bytes, since lengths and the "%n"
// count are read as IVs), so that no width, precision or sum of them can
// wrap and leave a buffer shorter than what is written into it.

#include "values/sv_internal.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

// Widths and precisions are parsed saturating at this value: anything at or
// above it is too big to lay out anyway.
static const uint64_t FMT_SATURATE = (uint64_t)1 << 32;

// The statement's private bit that selects UTF-8 for %c and %s.
static const U8 FMT_UTF8_HINT = 0x08;

// The float conversion buffer, kept between calls and shared by all of
// them; it is never freed (one small block for the life of the process).
static char *fmt_floatbuf;
static STRLEN fmt_floatsize;

// One directive's flags, width, precision and size letter.
struct fmt_spec {
    bool alt;
    bool left;
    bool has_precis;
    char plus;      // 0, '+' or ' '
    char fill;      // ' ' or '0'
    char size;      // 0, 'h', 'l' or 'V'
    uint64_t width;
    uint64_t precis;
};

// Where the arguments come from: a C list, or an SV array with an index.
struct fmt_args {
    va_list *args;
    SV **svargs;
    I32 svmax;
    I32 svix;
};

// ------------------------------------------------------------------
// The target

static void fmt_no_mem(void) VORN_NORETURN;
static void fmt_no_mem(void) {
    Vorn_croak("%s", VN_no_mem);
}

// Makes room for extra bytes and the NUL after the current string;
// returns the end of the string.
static char *fmt_reserve(SV *sv, uint64_t extra) {
    uint64_t total = (uint64_t)SvCUR(sv) + extra + 1;
    if (total > (uint64_t)IV_MAX)
        fmt_no_mem();
    SvGROW(sv, (STRLEN)total);
    return SvEND(sv);
}

static bool fmt_in_buffer(SV *sv, const char *p) {
    uintptr_t start = (uintptr_t)SvPVX(sv);
    return p && (uintptr_t)p >= start && (uintptr_t)p < start + SvLEN(sv);
}

// Appends len bytes. The bytes may be the target's own string (a value
// formatted into itself), which growing the buffer moves.
static void fmt_append(SV *sv, const char *s, uint64_t len) {
    if (len == 0)
        return;
    bool own = fmt_in_buffer(sv, s);
    size_t off = own ? (size_t)(s - SvPVX(sv)) : 0;
    char *p = fmt_reserve(sv, len);
    if (own)
        s = SvPVX(sv) + off;
    memmove(p, s, (size_t)len);
    p[len] = '\0';
    SvCUR(sv) += (STRLEN)len;
}

// The target becomes a plain string whatever it held; returns its length.
static STRLEN fmt_force_string(SV *sv) {
    STRLEN len;
    if ((SvFLAGS(sv) & (SVf_STR_OK | SVf_MODIFY_GUARD | SVf_FAKE)) == SVf_STR_OK)
        len = SvCUR(sv);
    else
        (void)Vorn_sv_pvn_force(sv, &len);
    SvPOK_only(sv);
    return len;
}

// ------------------------------------------------------------------
// Arguments

// The next SV argument, or null past the end of the array.
static SV *fmt_next_sv(fmt_args *a) {
    if (a->svix >= a->svmax)
        return 0;
    return a->svargs[a->svix++];
}

static IV fmt_sv_iv(SV *sv) { return sv ? SvIV(sv) : 0; }
static UV fmt_sv_uv(SV *sv) { return sv ? SvUV(sv) : 0; }
static NV fmt_sv_nv(SV *sv) { return sv ? SvNV(sv) : 0.0; }

// A '*' width or precision.
static int64_t fmt_star_arg(fmt_args *a) {
    if (a->args)
        return va_arg(*a->args, int);
    return fmt_sv_iv(fmt_next_sv(a));
}

static int64_t fmt_signed_arg(fmt_args *a, char size) {
    if (a->args) {
        switch (size) {
        case 'h': return (short)va_arg(*a->args, int);
        case 'l': return va_arg(*a->args, long);
        case 'V': return va_arg(*a->args, IV);
        default:  return va_arg(*a->args, int);
        }
    }
    IV iv = fmt_sv_iv(fmt_next_sv(a));
    return size == 'h' ? (short)iv : iv;
}

static uint64_t fmt_unsigned_arg(fmt_args *a, char size) {
    if (a->args) {
        switch (size) {
        case 'h': return (unsigned short)va_arg(*a->args, unsigned);
        case 'l': return va_arg(*a->args, unsigned long);
        case 'V': return va_arg(*a->args, UV);
        default:  return va_arg(*a->args, unsigned);
        }
    }
    UV uv = fmt_sv_uv(fmt_next_sv(a));
    return size == 'h' ? (unsigned short)uv : uv;
}

// ------------------------------------------------------------------
// Directive grammar

static const char *fmt_parse_flags(const char *q, const char *end, fmt_spec *f) {
    for (; q < end; q++) {
        switch (*q) {
        case ' ':
        case '+': f->plus = *q; break;
        case '-': f->left = true; break;
        case '0': f->fill = '0'; break;
        case '#': f->alt = true; break;
        default: return q;
        }
    }
    return q;
}

static const char *fmt_parse_digits(const char *q, const char *end, uint64_t *n) {
    uint64_t v = 0;
    for (; q < end && *q >= '0' && *q <= '9'; q++) {
        v = v * 10 + (uint64_t)(*q - '0');
        if (v > FMT_SATURATE)
            v = FMT_SATURATE;
    }
    *n = v;
    return q;
}

// A negative '*' width means left-justify with its absolute value.
static const char *fmt_parse_width(const char *q, const char *end, fmt_spec *f,
                                   fmt_args *a) {
    if (q < end && *q == '*') {
        int64_t w = fmt_star_arg(a);
        if (w < 0) {
            f->left = true;
            w = -w;
        }
        f->width = (uint64_t)w;
        return q + 1;
    }
    if (q < end && *q >= '1' && *q <= '9')
        return fmt_parse_digits(q, end, &f->width);
    return q;
}

// Once a '.' is seen the directive has a precision; a negative '*' gives 0.
static const char *fmt_parse_precision(const char *q, const char *end, fmt_spec *f,
                                       fmt_args *a) {
    if (q >= end || *q != '.')
        return q;
    q++;
    f->has_precis = true;
    if (q < end && *q == '*') {
        int64_t p = fmt_star_arg(a);
        f->precis = p < 0 ? 0 : (uint64_t)p;
        return q + 1;
    }
    return fmt_parse_digits(q, end, &f->precis);
}

static const char *fmt_parse_size(const char *q, const char *end, fmt_spec *f) {
    if (q < end && (*q == 'h' || *q == 'l' || *q == 'V'))
        f->size = *q++;
    return q;
}

// ------------------------------------------------------------------
// Field layout

// Lays out one field: the sign or prefix, the added zeros and the body,
// with gap fill characters to reach the width. With zero fill the sign
// goes before the gap, so "-0005"; otherwise after it, so "   -5".
static void fmt_emit(SV *sv, const fmt_spec *f, const char *sign, STRLEN signlen,
                     uint64_t zeros, const char *body, uint64_t len) {
    uint64_t have = signlen + zeros + len;
    uint64_t field = have > f->width ? have : f->width;
    uint64_t gap = field - have;
    bool own = fmt_in_buffer(sv, body);
    size_t off = own ? (size_t)(body - SvPVX(sv)) : 0;

    char *p = fmt_reserve(sv, field);
    if (own)
        body = SvPVX(sv) + off;
    if (signlen && f->fill == '0') {
        memcpy(p, sign, signlen);
        p += signlen;
    }
    if (gap && !f->left) {
        memset(p, f->fill, (size_t)gap);
        p += gap;
    }
    if (signlen && f->fill != '0') {
        memcpy(p, sign, signlen);
        p += signlen;
    }
    memset(p, '0', (size_t)zeros);
    p += zeros;
    memmove(p, body, (size_t)len);
    p += len;
    if (gap && f->left) {
        memset(p, ' ', (size_t)gap);
        p += gap;
    }
    *p = '\0';
    SvCUR(sv) = (STRLEN)(p - SvPVX(sv));
}

static void fmt_emit_string(SV *sv, const fmt_spec *f, const char *s, uint64_t len) {
    if (f->has_precis && len > f->precis)
        len = f->precis;
    fmt_emit(sv, f, "", 0, 0, s, len);
}

// ------------------------------------------------------------------
// Strings and characters

static bool fmt_utf8_hint(void) {
    return VN_curcop && (VN_curcop->op_private & FMT_UTF8_HINT);
}

// Bytes taken by the first n characters of s, stopping at its end.
static STRLEN fmt_utf8_bytes(const char *s, STRLEN len, uint64_t n) {
    STRLEN b = 0;
    for (; n && b < len; n--)
        b += UTF8SKIP(s + b);
    return b < len ? b : len;
}

static STRLEN fmt_utf8_chars(const char *s, STRLEN len) {
    STRLEN n = 0;
    for (STRLEN b = 0; b < len; n++)
        b += UTF8SKIP(s + b);
    return n;
}

// Under the UTF-8 hint an SV string's precision and width count
// characters: the precision is turned into bytes, and the width grows by
// the bytes the printed characters take beyond one each.
static void fmt_sv_string(SV *sv, fmt_spec *f, SV *arg) {
    STRLEN len = 0;
    const char *s = arg ? SvPV(arg, len) : "";
    if (!fmt_utf8_hint()) {
        fmt_emit_string(sv, f, s, len);
        return;
    }
    STRLEN out = f->has_precis ? fmt_utf8_bytes(s, len, f->precis) : len;
    if (f->width)
        f->width += out - fmt_utf8_chars(s, out);
    fmt_emit(sv, f, "", 0, 0, s, out);
}

static void fmt_conv_s(SV *sv, fmt_spec *f, fmt_args *a) {
    if (a->args) {
        const char *s = va_arg(*a->args, const char *);
        if (!s)
            s = "(null)";
        fmt_emit_string(sv, f, s, strlen(s));
        return;
    }
    fmt_sv_string(sv, f, fmt_next_sv(a));
}

static void fmt_conv_sv(SV *sv, fmt_spec *f, SV *arg) {
    STRLEN len = 0;
    const char *s = arg ? SvPV(arg, len) : "";
    fmt_emit_string(sv, f, s, len);
}

// Under the UTF-8 hint the character's encoding, else one byte.
static void fmt_conv_c(SV *sv, fmt_spec *f, fmt_args *a) {
    int64_t v = a->args ? va_arg(*a->args, int) : fmt_sv_iv(fmt_next_sv(a));
    U8 buf[16];
    STRLEN len = 1;
    if (fmt_utf8_hint())
        len = (STRLEN)(Vorn_uv_to_utf8(buf, (UV)v) - buf);
    else
        buf[0] = (U8)v;
    fmt_emit_string(sv, f, (const char *)buf, len);
}

// ------------------------------------------------------------------
// Integers

static const char fmt_lower_hex[] = "0123456789abcdef";
static const char fmt_upper_hex[] = "0123456789ABCDEF";

// Writes the digits of uv backwards, ending at end; returns their start.
static char *fmt_digits(char *end, uint64_t uv, unsigned base, const char *digits) {
    do {
        *--end = digits[uv % base];
    } while (uv /= base);
    return end;
}

// The digits of uv in its base with the sign or prefix apart. The '0' of
// an alternate octal joins the digits (so a precision counts it); "0x"
// stays in the prefix.
static void fmt_integer(SV *sv, const fmt_spec *f, uint64_t uv, unsigned base,
                        char conv, char *sign, STRLEN signlen) {
    char buf[32];
    char *end = buf + sizeof buf;
    const char *set = conv == 'X' ? fmt_upper_hex : fmt_lower_hex;
    char *digits = fmt_digits(end, uv, base, set);
    if (base == 8 && f->alt && *digits != '0')
        *--digits = '0';
    if (base == 16 && f->alt && uv && conv != 'p') {
        sign[signlen++] = '0';
        sign[signlen++] = conv;
    }
    uint64_t len = (uint64_t)(end - digits);
    uint64_t zeros = 0;
    if (f->has_precis) {
        if (f->precis > len)
            zeros = f->precis - len;
        else if (f->precis == 0 && len == 1 && *digits == '0')
            len = 0;
    }
    fmt_emit(sv, f, sign, signlen, zeros, digits, len);
}

static void fmt_conv_signed(SV *sv, const fmt_spec *f, fmt_args *a) {
    int64_t iv = fmt_signed_arg(a, f->size);
    char sign[4];
    STRLEN signlen = 0;
    uint64_t uv;
    if (iv >= 0) {
        uv = (uint64_t)iv;
        if (f->plus)
            sign[signlen++] = f->plus;
    } else {
        uv = 0 - (uint64_t)iv;
        sign[signlen++] = '-';
    }
    fmt_integer(sv, f, uv, 10, 'd', sign, signlen);
}

static void fmt_conv_unsigned(SV *sv, const fmt_spec *f, fmt_args *a, unsigned base,
                              char conv) {
    char sign[4];
    fmt_integer(sv, f, fmt_unsigned_arg(a, f->size), base, conv, sign, 0);
}

// C callers pass a pointer; the ops get the address of the SV itself.
static void fmt_conv_p(SV *sv, const fmt_spec *f, fmt_args *a) {
    uint64_t addr;
    if (a->args)
        addr = (uintptr_t)va_arg(*a->args, void *);
    else
        addr = (uintptr_t)fmt_next_sv(a);
    char sign[4];
    fmt_integer(sv, f, addr, 16, 'p', sign, 0);
}

// ------------------------------------------------------------------
// Floats

// Makes the float buffer at least need bytes; the old contents are dead.
static void fmt_floatbuf_reserve(uint64_t need) {
    if (fmt_floatsize >= need)
        return;
    free(fmt_floatbuf);
    fmt_floatsize = 0;
    fmt_floatbuf = (char *)malloc((size_t)need + 20);
    if (!fmt_floatbuf)
        fmt_no_mem();
    fmt_floatsize = (STRLEN)need + 20;
    fmt_floatbuf[0] = '\0';
}

// Room for the digits of the value, its precision and width, and the sign,
// point, exponent and NUL. A base-2 exponent x needs x*146/485+1 digits
// before the point (146/485 just exceeds log10(2)).
static uint64_t fmt_float_need(const fmt_spec *f, char conv, NV nv) {
    uint64_t need = 0;
    if (conv != 'e' && conv != 'E' && isfinite(nv)) {
        int exp2 = INT_MIN;
        (void)frexp(nv, &exp2);
        if (exp2 == INT_MIN)
            Vorn_croak("panic: frexp");
        if (exp2 > 0)
            need = (uint64_t)exp2 * 146 / 485 + 1;
    }
    need += f->has_precis ? f->precis : 6;
    if (need < f->width)
        need = f->width;
    return need + 20;
}

// Rebuilds the directive as a C format: "%", "#", the sign flag, "-", "0",
// the width, "." and the precision, and the conversion.
static void fmt_float_format(char *out, const fmt_spec *f, char conv) {
    char *p = out;
    *p++ = '%';
    if (f->alt) *p++ = '#';
    if (f->plus) *p++ = f->plus;
    if (f->left) *p++ = '-';
    if (f->fill == '0') *p++ = '0';
    char digits[24];
    char *end = digits + sizeof digits;
    if (f->width) {
        char *d = fmt_digits(end, f->width, 10, fmt_lower_hex);
        memcpy(p, d, (size_t)(end - d));
        p += end - d;
    }
    if (f->has_precis) {
        *p++ = '.';
        char *d = fmt_digits(end, f->precis, 10, fmt_lower_hex);
        memcpy(p, d, (size_t)(end - d));
        p += end - d;
    }
    *p++ = conv;
    *p = '\0';
}

// The C library writes the value; its width already fills the field, so
// the layout that follows adds nothing unless the output is shorter.
static void fmt_conv_float(SV *sv, const fmt_spec *f, fmt_args *a, char conv,
                           int *used_locale) {
    NV nv = a->args ? va_arg(*a->args, double) : fmt_sv_nv(fmt_next_sv(a));
    if (conv == 'F')
        conv = 'f';
    uint64_t need = fmt_float_need(f, conv, nv);
    // The C library counts its output in an int.
    if (need + 20 > (uint64_t)INT_MAX)
        fmt_no_mem();
    fmt_floatbuf_reserve(need);

    char cfmt[64];
    fmt_float_format(cfmt, f, conv);
    int n = snprintf(fmt_floatbuf, fmt_floatsize, cfmt, nv);
    if (n < 0)
        fmt_no_mem();
    STRLEN len = (STRLEN)n < fmt_floatsize ? (STRLEN)n : fmt_floatsize - 1;
    if (used_locale)
        *used_locale = 1;
    fmt_emit(sv, f, "", 0, 0, fmt_floatbuf, len);
}

// ------------------------------------------------------------------
// "%n" and invalid conversions

static void fmt_conv_n(SV *sv, const fmt_spec *f, fmt_args *a, STRLEN origlen) {
    IV count = (IV)(SvCUR(sv) - origlen);
    if (a->args) {
        switch (f->size) {
        case 'h': *va_arg(*a->args, short *) = (short)count; break;
        case 'l': *va_arg(*a->args, long *) = count; break;
        case 'V': *va_arg(*a->args, IV *) = count; break;
        default:  *va_arg(*a->args, int *) = count; break;
        }
        return;
    }
    SV *target = fmt_next_sv(a);
    if (target)
        Vorn_sv_setuv_mg(target, (UV)count);
}

static bool fmt_is_shown(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || (c >= ' ' && c <= '~');
}

// The warning is composed into its own mortal, so formatting it while this
// call is still in progress is safe.
static void fmt_warn_invalid(const char *q, const char *end) {
    bool is_printf = VN_op && VN_op->op_type == OP_PRTF;
    SV *msg = Vorn_sv_newmortal();
    Vorn_sv_setpvf(msg, "Invalid conversion in %s: ", is_printf ? "printf" : "sprintf");
    if (q >= end)
        Vorn_sv_catpvf(msg, "end of string");
    else if (fmt_is_shown(*q))
        Vorn_sv_catpvf(msg, "\"%%%c\"", *q);
    else
        Vorn_sv_catpvf(msg, "\"%%\\%03o\"", (unsigned)(U8)*q);
    Vorn_warner(WARN_PRINTF, "%_", msg);
}

// Copies the directive from its '%' through the offending character
// literally, with no flags applied; returns where formatting resumes.
static const char *fmt_invalid(SV *sv, const fmt_args *a, const char *start,
                               const char *q, const char *end) {
    if (!a->args && Vorn_ckwarn(WARN_PRINTF))
        fmt_warn_invalid(q, end);
    if (q < end)
        q++;
    fmt_append(sv, start, (uint64_t)(q - start));
    return q;
}

// ------------------------------------------------------------------
// The engine

// Formats one conversion at q (the character after the size letter);
// returns where the pattern continues.
static const char *fmt_convert(SV *sv, fmt_spec *f, fmt_args *a, const char *start,
                               const char *q, const char *end, STRLEN origlen,
                               int *used_locale) {
    if (q >= end)
        return fmt_invalid(sv, a, start, q, end);
    char c = *q;
    switch (c) {
    case '%': fmt_emit_string(sv, f, q, 1); break;
    case 'c': fmt_conv_c(sv, f, a); break;
    case 's': fmt_conv_s(sv, f, a); break;
    case '_':
        if (!a->args)
            return fmt_invalid(sv, a, start, q, end);
        fmt_conv_sv(sv, f, va_arg(*a->args, SV *));
        break;
    case 'D': f->size = 'l'; fmt_conv_signed(sv, f, a); break;
    case 'd':
    case 'i': fmt_conv_signed(sv, f, a); break;
    case 'U': f->size = 'l'; fmt_conv_unsigned(sv, f, a, 10, c); break;
    case 'u': fmt_conv_unsigned(sv, f, a, 10, c); break;
    case 'O': f->size = 'l'; fmt_conv_unsigned(sv, f, a, 8, c); break;
    case 'o': fmt_conv_unsigned(sv, f, a, 8, c); break;
    case 'x':
    case 'X': fmt_conv_unsigned(sv, f, a, 16, c); break;
    case 'p': fmt_conv_p(sv, f, a); break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        fmt_conv_float(sv, f, a, c, used_locale);
        break;
    case 'n': fmt_conv_n(sv, f, a, origlen); break;
    default:
        return fmt_invalid(sv, a, start, q, end);
    }
    return q + 1;
}

// Parses and formats the directive whose '%' is at start.
static const char *fmt_directive(SV *sv, fmt_args *a, const char *start,
                                 const char *end, STRLEN origlen, int *used_locale) {
    fmt_spec f = {false, false, false, 0, ' ', 0, 0, 0};
    const char *q = fmt_parse_flags(start + 1, end, &f);
    q = fmt_parse_width(q, end, &f, a);
    q = fmt_parse_precision(q, end, &f, a);
    q = fmt_parse_size(q, end, &f);
    return fmt_convert(sv, &f, a, start, q, end, origlen, used_locale);
}

// A whole pattern of "%s", or of "%_" with C arguments, appends directly.
static bool fmt_fast_path(SV *sv, const char *pat, STRLEN patlen, fmt_args *a) {
    if (patlen != 2 || pat[0] != '%')
        return false;
    if (pat[1] == 's') {
        if (a->args) {
            const char *s = va_arg(*a->args, const char *);
            if (!s)
                s = "(null)";
            fmt_append(sv, s, strlen(s));
        } else if (a->svmax > 0 && a->svargs[0]) {
            STRLEN len;
            const char *s = SvPV(a->svargs[0], len);
            fmt_append(sv, s, len);
        }
        return true;
    }
    if (pat[1] == '_' && a->args) {
        SV *arg = va_arg(*a->args, SV *);
        if (arg) {
            STRLEN len;
            const char *s = SvPV(arg, len);
            fmt_append(sv, s, len);
        }
        return true;
    }
    return false;
}

// A pattern that lies in the target's own buffer would move or be
// overwritten as the target grows: format from a mortal copy instead.
static const char *fmt_detach_pattern(SV *sv, const char *pat, STRLEN patlen) {
    if (SvTYPE(sv) < SVt_PV || !SvPVX(sv) || !fmt_in_buffer(sv, pat))
        return pat;
    return SvPVX(Vorn_sv_2mortal(Vorn_newSVpvn(pat, patlen)));
}

void Vorn_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args,
                      SV **svargs, I32 svmax, int *used_locale) {
    pat = fmt_detach_pattern(sv, pat, patlen);
    STRLEN origlen = fmt_force_string(sv);
    fmt_args a = {args, svargs, svmax, 0};
    if (patlen == 0 || fmt_fast_path(sv, pat, patlen, &a))
        return;

    const char *end = pat + patlen;
    const char *p = pat;
    while (p < end) {
        const char *pct = (const char *)memchr(p, '%', (size_t)(end - p));
        if (!pct) {
            fmt_append(sv, p, (uint64_t)(end - p));
            break;
        }
        fmt_append(sv, p, (uint64_t)(pct - p));
        p = fmt_directive(sv, &a, pct, end, origlen, used_locale);
    }
}

void Vorn_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args,
                      SV **svargs, I32 svmax, int *used_locale) {
    pat = fmt_detach_pattern(sv, pat, patlen);
    Vorn_sv_setpvn(sv, "", 0);
    Vorn_sv_vcatpvfn(sv, pat, patlen, args, svargs, svmax, used_locale);
}

// ------------------------------------------------------------------
// C-argument forms

void Vorn_sv_setpvf(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Vorn_sv_vsetpvfn(sv, pat, (STRLEN)strlen(pat), &args, 0, 0, 0);
    va_end(args);
}

void Vorn_sv_catpvf(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Vorn_sv_vcatpvfn(sv, pat, (STRLEN)strlen(pat), &args, 0, 0, 0);
    va_end(args);
}

void Vorn_sv_setpvf_mg(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Vorn_sv_vsetpvfn(sv, pat, (STRLEN)strlen(pat), &args, 0, 0, 0);
    va_end(args);
    SvSETMAGIC(sv);
}

void Vorn_sv_catpvf_mg(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Vorn_sv_vcatpvfn(sv, pat, (STRLEN)strlen(pat), &args, 0, 0, 0);
    va_end(args);
    SvSETMAGIC(sv);
}

SV *Vorn_newSVpvf(const char *pat, ...) {
    SV *sv = Vorn_newSV(0);
    va_list args;
    va_start(args, pat);
    Vorn_sv_vsetpvfn(sv, pat, (STRLEN)strlen(pat), &args, 0, 0, 0);
    va_end(args);
    return sv;
}

// ------------------------------------------------------------------
// Formatting into the message buffer, without a location.

char *Vorn_form(const char *pat, ...) {
    SV *sv = vorn_mess_buffer();
    va_list args;
    va_start(args, pat);
    Vorn_sv_vsetpvfn(sv, pat, (STRLEN)strlen(pat), &args, 0, 0, 0);
    va_end(args);
    return SvPVX(sv);
}
