// number.cpp - numeric literals: decimal integers and fractions with
// exponents, hexadecimal, octal and binary integers, underscores between
// digits.
#include "compiler/toke_internal.h"

static int hex_letter_value(char c) {
    char l = (char)(c | 0x20);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// A hexadecimal (shift 4), octal (3) or binary (1) integer after its
// prefix. The value is kept in 32 bits; the first digit that would push
// bits out warns, once.
static char *scan_radix(char *s, int shift, UV *out) {
    const char *kind = shift == 4 ? "hex" : shift == 3 ? "octal" : "binary";
    UV u = 0;
    bool overflowed = false;
    for (;;) {
        char c = *s;
        UV b;
        if (c == '_') {
            s++;
            continue;
        }
        if (c >= '0' && c <= '9') {
            // A bad digit is reported and still used.
            if (shift == 3 && c >= '8') Vorn_yyerror("Illegal octal digit");
            if (shift == 1 && c >= '2') Vorn_yyerror("Illegal binary digit");
            b = (UV)(c - '0');
        } else if (shift == 4 && hex_letter_value(c) >= 0) {
            b = (UV)hex_letter_value(c);
        } else {
            break;
        }
        s++;
        UV n = u << shift;
        if (!overflowed && (n >> shift) != u && !(VN_hints & TOKE_HINT_NEW_BINARY)) {
            Vorn_warn("Integer overflow in %s number", kind);
            overflowed = true;
        }
        u = n | b;
    }
    *out = u;
    return s;
}

static void misplaced_underscore(bool warn, const char *lastub, const char *s) {
    if (warn && lastub && s - lastub != 3) Vorn_warner(TOKE_W_SYNTAX, "Misplaced _ in number");
}

// Copies the digits of a decimal number into VN_tokenbuf (the text the
// conversion reads). *floatit is set by a fraction or an exponent.
static char *scan_decimal_text(char *s, bool *floatit, char **endp) {
    static const char too_long[] = "Number too long";
    char *d = VN_tokenbuf;
    char *e = VN_tokenbuf + TOKENBUF_SIZE - 6; // 250 characters at most
    const char *lastub = 0;
    bool warn = Vorn_ckwarn(TOKE_W_SYNTAX);
    *floatit = false;
    while (toke_is_digit((unsigned char)*s) || *s == '_') {
        if (*s == '_') {
            // Underscores group digits by three.
            misplaced_underscore(warn, lastub, s);
            lastub = ++s;
        } else {
            if (d >= e) Vorn_croak(too_long);
            *d++ = *s++;
        }
    }
    misplaced_underscore(warn, lastub, s);
    if (*s == '.' && s[1] != '.') {
        *floatit = true;
        *d++ = *s++;
        for (; toke_is_digit((unsigned char)*s) || *s == '_'; s++) {
            if (d >= e) Vorn_croak(too_long);
            if (*s != '_') *d++ = *s;
        }
    }
    if ((*s == 'e' || *s == 'E') && toke_one_of(s[1], "+-0123456789")) {
        *floatit = true;
        s++;
        *d++ = 'e';
        if (*s == '+' || *s == '-') *d++ = *s++;
        while (toke_is_digit((unsigned char)*s)) {
            if (d >= e) Vorn_croak(too_long);
            *d++ = *s++;
        }
    }
    *d = '\0';
    *endp = d;
    return s;
}

// An integer when there was no fraction or exponent and the value is
// exactly one, else a double.
static SV *decimal_value(bool floatit) {
    Vorn_set_numeric_standard();
    NV value = strtod(VN_tokenbuf, 0);
    SV *sv = Vorn_newSV(0);
    if (!floatit && value >= (NV)IV_MIN && value <= (NV)IV_MAX && (NV)(IV)value == value)
        Vorn_sv_setiv(sv, (IV)value);
    else
        Vorn_sv_setnv(sv, value);
    return sv;
}

char *Vorn_scan_num(char *start) {
    char *s = start;
    SV *sv;
    int shift = 0;
    if (*s == '0') {
        if (s[1] == 'x') {
            shift = 4;
            s += 2;
        } else if (s[1] == 'b') {
            shift = 1;
            s += 2;
        } else if (s[1] != '.') {
            shift = 3;
        }
    } else if (!toke_is_digit((unsigned char)*s) && *s != '.') {
        Vorn_croak("panic: scan_num");
    }
    if (shift) {
        UV u;
        s = scan_radix(s, shift, &u);
        sv = Vorn_newSV(0);
        Vorn_sv_setuv(sv, u);
        if (VN_hints & TOKE_HINT_NEW_BINARY)
            sv = toke_new_constant(start, (STRLEN)(s - start), "binary", sv, 0, 0);
    } else {
        bool floatit;
        char *end;
        s = scan_decimal_text(s, &floatit, &end);
        sv = decimal_value(floatit);
        if (VN_hints & (floatit ? TOKE_HINT_NEW_FLOAT : TOKE_HINT_NEW_INTEGER)) {
            sv = toke_new_constant(VN_tokenbuf, (STRLEN)(end - VN_tokenbuf), floatit ? "float" : "integer", sv,
                                   0, 0);
        }
    }
    VN_yylval.opval = Vorn_newSVOP(OP_CONST, 0, sv);
    return s;
}
