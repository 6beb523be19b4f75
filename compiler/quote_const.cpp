// quote_const.cpp - the literal runs of interpolated texts: escapes,
// transliteration ranges, and the parts of a pattern that are handed to
// the pattern compiler as written.
#include "compiler/toke_internal.h"

// The backslash pairs a pattern keeps for the pattern compiler.
static const char pattern_escapes[] = "\\.^$@AGZdDwWsSbBpPXC+*?|()-nrtfeaxcz0123456789[{]} \t\n\r\f\v#";

namespace {

// What kind of text the run belongs to.
struct run_kind {
    bool trans;       // a list of tr
    bool pattern;     // a pattern
    bool replacement; // the replacement part of s///
    bool utf;         // the text is UTF-8
    bool this_utf;    // this side of a tr is UTF-8
    bool one_utf_side; // a tr with exactly one UTF-8 side
    bool extended;    // the pattern has the x modifier
};

} // namespace

static run_kind classify_run(void) {
    run_kind k;
    k.trans = VN_lex_inwhat == OP_TRANS;
    k.pattern = VN_lex_inpat != 0;
    k.replacement = VN_lex_inwhat == OP_SUBST && !VN_lex_inpat;
    k.extended = k.pattern && (((PMOP *)VN_lex_inpat)->op_pmflags & PMf_EXTENDED);
    k.utf = (VN_hints & TOKE_HINT_UTF8) != 0;
    k.this_utf = k.utf;
    k.one_utf_side = false;
    if (k.trans && VN_sublex_op) {
        // The from-list is read first, while the to-list still waits.
        U8 priv = VN_sublex_op->op_private;
        bool from_utf = (priv & OPpTRANS_FROM_UTF) != 0;
        bool to_utf = (priv & OPpTRANS_TO_UTF) != 0;
        k.this_utf = VN_lex_repl ? from_utf : to_utf;
        k.utf = k.utf || k.this_utf;
        k.one_utf_side = from_utf != to_utf;
    }
    return k;
}

// The buffer of the run's scalar, with room for n more bytes at d.
static char *reserve(SV *sv, char *d, STRLEN n) {
    STRLEN used = (STRLEN)(d - SvPVX(sv));
    if (used + n + 1 > SvLEN(sv)) Vorn_sv_grow(sv, used + n + 1 + SvLEN(sv) / 2);
    return SvPVX(sv) + used;
}

static int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Up to three octal digits at s: one byte.
static char *octal_escape(char *s, char *send, U8 *out) {
    unsigned v = 0;
    for (int i = 0; i < 3 && s < send && *s >= '0' && *s <= '7'; i++) v = v * 8 + (unsigned)(*s++ - '0');
    *out = (U8)v;
    return s;
}

// \x{...}: the code as UTF-8.
static char *braced_hex_escape(char *s, char *send, SV *sv, char **dp, const run_kind &k) {
    char *e = (char *)memchr(s, '}', (size_t)(send - s));
    if (!e) Vorn_croak("Missing right brace on \\x{}");
    if (!k.utf && Vorn_ckwarn(TOKE_W_UTF8)) Vorn_warner(TOKE_W_UTF8, "Use of \\x{} without utf8 declaration");
    UV uv = 0;
    for (char *p = s + 1; p < e; p++) {
        int v = hex_value((unsigned char)*p);
        if (v < 0) {
            if (*p == '_') continue;
            break;
        }
        uv = (uv << 4) | (UV)v;
    }
    char *d = reserve(sv, *dp, 13);
    *dp = (char *)Vorn_uv_to_utf8((U8 *)d, uv);
    return e + 1;
}

// \x with up to two hex digits: one byte, or UTF-8 in a tr with exactly
// one UTF-8 side.
static char *short_hex_escape(char *s, char *send, SV *sv, char **dp, const run_kind &k) {
    UV uv = 0;
    int n = 0;
    while (n < 2 && s + n < send && hex_value((unsigned char)s[n]) >= 0) uv = uv * 16 + (UV)hex_value((unsigned char)s[n++]);
    if (k.one_utf_side) {
        char *d = reserve(sv, *dp, 13);
        *dp = (char *)Vorn_uv_to_utf8((U8 *)d, uv);
    } else {
        if (uv >= 127 && (VN_hints & TOKE_HINT_UTF8) && Vorn_ckwarn(TOKE_W_UTF8))
            Vorn_warner(TOKE_W_UTF8, "\\x%.*s will produce malformed UTF-8 character; use \\x{%.*s} for that", n,
                        s, n, s);
        *(*dp)++ = (char)uv;
    }
    return s + n;
}

// A backslash at s (already known not to end the run): the character it
// stands for is written at *dp. Returns the position after the escape.
static char *escape(char *s, char *send, SV *sv, char **dp, const run_kind &k) {
    char c = *s;
    switch (c) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        U8 byte;
        s = octal_escape(s, send, &byte);
        *(*dp)++ = (char)byte;
        return s;
    }
    case 'x':
        if (s + 1 < send && s[1] == '{') return braced_hex_escape(s + 1, send, sv, dp, k);
        return short_hex_escape(s + 1, send, sv, dp, k);
    case 'c':
        if (s + 1 >= send) {
            *(*dp)++ = 'c';
            return s + 1;
        }
        *(*dp)++ = (char)toke_ctrl((unsigned char)s[1]);
        return s + 2;
    case 'a': *(*dp)++ = '\007'; return s + 1;
    case 'b': *(*dp)++ = '\b'; return s + 1;
    case 'e': *(*dp)++ = '\033'; return s + 1;
    case 'f': *(*dp)++ = '\f'; return s + 1;
    case 'n': *(*dp)++ = '\n'; return s + 1;
    case 'r': *(*dp)++ = '\r'; return s + 1;
    case 't': *(*dp)++ = '\t'; return s + 1;
    default:
        // Any other backslashed character stands for itself (a quoted -
        // in a tr list among them).
        *(*dp)++ = c;
        return s + 1;
    }
}

// A (?{...}) or (?p{...}) code block is copied as written once its
// matching brace has been found; a ) must follow it.
static char *copy_code_block(char *s, char *send, char **dp) {
    char *p = s + (s[2] == 'p' ? 4 : 3);
    I32 count = 1;
    while (count && p < send) {
        if (*p == '\\' && p + 1 < send)
            p++;
        else if (*p == '{')
            count++;
        else if (*p == '}')
            count--;
        p++;
    }
    if (count || p >= send || *p != ')') Vorn_croak("Sequence (?{...}) not terminated or not {}-balanced");
    p++;
    memcpy(*dp, s, (size_t)(p - s));
    *dp += p - s;
    return p;
}

// Writes the codes from the one before the - to the one after it.
static char *expand_range(SV *sv, char *d) {
    U8 max = (U8)d[-1];
    U8 min = (U8)d[-2];
    d -= 2;
    d = reserve(sv, d, 258);
    for (unsigned i = min; i <= max; i++) *d++ = (char)i;
    return d;
}

// Whether the run stops at s: an interpolated variable starts there.
static bool variable_starts(const char *s, const char *send, const run_kind &k) {
    if (*s == '@') return s + 1 < send && (toke_is_word((unsigned char)s[1]) || toke_one_of(s[1], ":'{$"));
    if (*s != '$') return false;
    if (!k.pattern) return true;
    // In a pattern $ may be the end anchor.
    return s + 1 < send && !toke_one_of(s[1], "()| \n\t");
}

char *toke_scan_const(char *start) {
    char *send = VN_bufend;
    // Mortal until the run is complete: a bad escape dies.
    SV *sv = Vorn_sv_2mortal(Vorn_newSV((STRLEN)(send - start) + 1));
    Vorn_sv_setpvn(sv, "", 0);
    Vorn_sv_grow(sv, (STRLEN)(send - start) + 1);
    char *s = start;
    char *d = SvPVX(sv);
    run_kind k = classify_run();
    bool dorange = false;

    while (s < send || dorange) {
        d = reserve(sv, d, 16);
        if (k.trans) {
            if (dorange) {
                d = expand_range(sv, d);
                dorange = false;
                continue;
            }
            if (*s == '-' && s + 1 < send && s != start) {
                // A UTF-8 side marks the range for the translation
                // builder instead of writing it out.
                if (k.this_utf)
                    *d++ = (char)0xFF;
                else
                    dorange = true;
                s++;
                // The character after the - is copied below.
            }
        } else if (*s == '(' && k.pattern && s + 2 < send && s[1] == '?') {
            if (s[2] == '#') {
                while (s < send && *s != ')') {
                    d = reserve(sv, d, 1);
                    *d++ = *s++;
                }
                continue;
            }
            if (s[2] == '{' || (s[2] == 'p' && s + 3 < send && s[3] == '{')) {
                d = reserve(sv, d, (STRLEN)(send - s));
                s = copy_code_block(s, send, &d);
                continue;
            }
        } else if (*s == '#' && k.extended) {
            while (s + 1 < send && *s != '\n') {
                d = reserve(sv, d, 1);
                *d++ = *s++;
            }
        } else if (variable_starts(s, send, k)) {
            break;
        }

        if (*s == '\\' && s + 1 < send) {
            s++;
            if (k.pattern && toke_one_of(*s, pattern_escapes)) {
                *d++ = '\\';
                *d++ = *s++;
                continue;
            }
            if (k.replacement && *s >= '1' && *s <= '9' && !(s + 1 < send && toke_is_digit((unsigned char)s[1]))) {
                if (Vorn_ckwarn(TOKE_W_SYNTAX)) Vorn_warner(TOKE_W_SYNTAX, "\\%c better written as $%c", *s, *s);
                *--s = '$';
                break;
            }
            if (!k.trans && toke_one_of(*s, "lLuUEQ")) {
                --s;
                break;
            }
            s = escape(s, send, sv, &d, k);
            continue;
        }
        if (k.utf && (unsigned char)*s >= 0x80 && Vorn_ckwarn(TOKE_W_UTF8)) {
            int n = UTF8SKIP(s);
            d = reserve(sv, d, (STRLEN)n);
            while (n-- > 0 && s < send) *d++ = *s++;
            continue;
        }
        *d++ = *s++;
    }
    *d = '\0';
    SvCUR(sv) = (STRLEN)(d - SvPVX(sv));
    if (SvCUR(sv) + 5 < SvLEN(sv)) {
        char *p = (char *)realloc(SvPVX(sv), (size_t)SvCUR(sv) + 1);
        if (p) {
            SvPVX(sv) = p;
            SvLEN(sv) = SvCUR(sv) + 1;
        }
    }
    if (s > start) {
        toke_keep_mortal(sv);
        if (VN_hints & (k.pattern ? TOKE_HINT_NEW_RE : TOKE_HINT_NEW_STRING)) {
            const char *key = k.pattern ? "qr" : "q";
            const char *type = k.trans ? "tr" : k.replacement ? "s" : "qq";
            sv = toke_new_constant(start, (STRLEN)(s - start), key, sv, 0, type);
        }
        VN_yylval.opval = Vorn_newSVOP(OP_CONST, 0, sv);
    }
    return s;
}
