// do_trans.cpp - transliteration (tr and y) at run time.
//
// The byte forms read the op's 256-entry table, one look-up per byte, and
// work in place. The UTF-8 forms ask the swash for each character; a
// result that can be longer than the source is built in a new buffer big
// enough for every character in its longest encoding (seven bytes), which
// the value then adopts.
#include "runtime/pp_ops_internal.h"
#include "runtime/trans_internal.h"

#include "vorn_unicode.h"

// The longest encoding of one character.
enum { UTF8_MAXLEN = 7 };

// ------------------------------------------------------------------
// Byte forms

static short *table_of(OP *o) {
    short *tbl = vn_trans_table(o);
    if (!tbl) Vorn_croak("panic: do_trans");
    return tbl;
}

// Ends the string at d, which lies within its buffer.
static void finish_in_place(SV *sv, U8 *d) {
    *d = '\0';
    SvCUR(sv) = (STRLEN)((char *)d - SvPVX(sv));
    SvSETMAGIC(sv);
}

static I32 byte_translate(SV *sv) {
    short *tbl = table_of(VN_op);
    U8 *s = (U8 *)SvPVX(sv), *send = s + SvCUR(sv);
    I32 matches = 0;
    for (; s < send; s++) {
        short ch = tbl[*s];
        if (ch >= 0) {
            *s = (U8)ch;
            matches++;
        }
    }
    finish_in_place(sv, send);
    return matches;
}

static I32 byte_count(SV *sv) {
    short *tbl = table_of(VN_op);
    const U8 *s = (const U8 *)SvPVX(sv), *send = s + SvCUR(sv);
    I32 matches = 0;
    for (; s < send; s++)
        if (tbl[*s] >= 0) matches++;
    return matches;
}

// With squash, a replacement is not written again right after itself:
// bytes deleted in between do not break the run, a kept byte does. Every
// byte of the search list counts, written or not.
static I32 byte_general(SV *sv) {
    short *tbl = table_of(VN_op);
    bool squash = (VN_op->op_private & OPpTRANS_SQUASH) != 0;
    U8 *s = (U8 *)SvPVX(sv), *send = s + SvCUR(sv);
    U8 *d = s;
    U8 *last = 0;  // the last replacement written
    I32 matches = 0;
    for (; s < send; s++) {
        short ch = tbl[*s];
        if (ch >= 0) {
            if (squash && last && last == d - 1 && *last == (U8)ch) continue;
            *d = (U8)ch;
            last = d++;
            matches++;
        } else if (ch == TRANS_UNMAPPED) {
            *d++ = *s;
        }
    }
    // What disappeared (deleted or squashed) counts as well.
    matches += (I32)(send - d);
    finish_in_place(sv, d);
    return matches;
}

// ------------------------------------------------------------------
// UTF-8 forms

struct swash_info {
    SV *rv;
    UV none;   // not in the search list
    UV extra;  // beyond the replacement list
    UV final;  // what replaces the latter
};

static UV hash_uv(HV *hv, const char *key, UV dflt) {
    SV **svp = Vorn_hv_fetch(hv, key, (U32)strlen(key), 0);
    return svp && *svp ? SvUV(*svp) : dflt;
}

static void swash_of(OP *o, swash_info *w) {
    w->rv = vn_trans_swash(o);
    if (!w->rv || !SvROK(w->rv) || SvTYPE(SvRV(w->rv)) != SVt_PVHV) Vorn_croak("panic: do_trans");
    HV *hv = (HV *)SvRV(w->rv);
    w->none = hash_uv(hv, "NONE", 0x7FFFFFFF);
    w->extra = w->none + 1;
    w->final = hash_uv(hv, "FINAL", 0);
}

// A character the swash may read whole: a sequence cut short by the end
// of the string is first copied into buf, padded with zero bytes.
static U8 *whole_char(U8 *s, U8 *send, U8 *buf) {
    STRLEN n = UTF8SKIP(s);
    if (n <= (STRLEN)(send - s)) return s;
    memset(buf, 0, 16);
    memcpy(buf, s, (size_t)(send - s));
    return buf;
}

// The number of bytes of the character at s, not past the end.
static STRLEN char_len(const U8 *s, const U8 *send) {
    STRLEN n = UTF8SKIP(s);
    return n < (STRLEN)(send - s) ? n : (STRLEN)(send - s);
}

static UV lookup_char(swash_info *w, U8 *s, U8 *send) {
    U8 buf[16];
    return Vorn_swash_fetch(w->rv, whole_char(s, send, buf));
}

// A byte of a byte string is looked up by its UTF-8 form.
static UV lookup_byte(swash_info *w, U8 b) {
    U8 key[2];
    if (b < 0x80) {
        key[0] = b;
    } else {
        key[0] = (U8)(0xC0 | (b >> 6));
        key[1] = (U8)(0x80 | (b & 0x3F));
    }
    return Vorn_swash_fetch(w->rv, key);
}

static UV decode(U8 *s, U8 *send, STRLEN *used) {
    U8 buf[16];
    I32 ulen = 1;
    UV uv = Vorn_utf8_to_uv(whole_char(s, send, buf), &ulen);
    *used = ulen > 0 ? (STRLEN)ulen : 1;
    if (*used > (STRLEN)(send - s)) *used = (STRLEN)(send - s);
    return uv;
}

// A new buffer for a result of up to n characters.
static U8 *utf8_buffer(STRLEN n) {
    uint64_t size = vn_checked_size((uint64_t)n * UTF8_MAXLEN + 1);
    U8 *d = (U8 *)malloc((size_t)size);
    if (!d) Vorn_croak("%s", VN_no_mem);
    return d;
}

// UTF-8 in, one byte per character out, in place.
static I32 utf8_to_bytes_simple(SV *sv) {
    swash_info w;
    swash_of(VN_op, &w);
    U8 *s = (U8 *)SvPVX(sv), *send = s + SvCUR(sv), *d = s;
    I32 matches = 0;
    while (s < send) {
        UV uv = lookup_char(&w, s, send);
        STRLEN n;
        if (uv < w.none) {
            n = char_len(s, send);
            matches++;
            *d++ = (U8)uv;
        } else if (uv == w.none) {
            uv = decode(s, send, &n);
            *d++ = (U8)uv;
        } else if (uv == w.extra) {
            n = char_len(s, send);
            matches++;
            *d++ = (U8)w.final;
        } else {
            n = char_len(s, send);
        }
        s += n;
    }
    finish_in_place(sv, d);
    return matches;
}

static I32 bytes_to_utf8_simple(SV *sv) {
    swash_info w;
    swash_of(VN_op, &w);
    U8 *s = (U8 *)SvPVX(sv), *send = s + SvCUR(sv);
    U8 *start = utf8_buffer(SvCUR(sv)), *d = start;
    I32 matches = 0;
    for (; s < send; s++) {
        UV uv = lookup_byte(&w, *s);
        if (uv < w.none) {
            matches++;
            d = Vorn_uv_to_utf8(d, uv);
        } else if (uv == w.none) {
            d = Vorn_uv_to_utf8(d, *s);
        } else if (uv == w.extra) {
            matches++;
            d = Vorn_uv_to_utf8(d, w.final);
        }
    }
    Vorn_sv_usepvn_mg(sv, (char *)start, (STRLEN)(d - start));
    return matches;
}

static I32 utf8_simple(SV *sv) {
    swash_info w;
    swash_of(VN_op, &w);
    U8 *s = (U8 *)SvPVX(sv), *send = s + SvCUR(sv);
    U8 *start = utf8_buffer(SvCUR(sv)), *d = start;
    I32 matches = 0;
    while (s < send) {
        UV uv = lookup_char(&w, s, send);
        STRLEN n = char_len(s, send);
        if (uv < w.none) {
            matches++;
            d = Vorn_uv_to_utf8(d, uv);
        } else if (uv == w.none) {
            memcpy(d, s, n);
            d += n;
        } else if (uv == w.extra) {
            matches++;
            d = Vorn_uv_to_utf8(d, w.final);
        }
        s += n;
    }
    Vorn_sv_usepvn_mg(sv, (char *)start, (STRLEN)(d - start));
    return matches;
}

// Every character becomes one byte; the count is the characters.
static I32 utf8_to_bytes_all(SV *sv) {
    U8 *s = (U8 *)SvPVX(sv), *send = s + SvCUR(sv), *d = s;
    I32 matches = 0;
    while (s < send) {
        if (*s < 0x80) {
            *d++ = *s++;
        } else {
            STRLEN n;
            *d++ = (U8)decode(s, send, &n);
            s += n;
        }
        matches++;
    }
    finish_in_place(sv, d);
    return matches;
}

// Every byte of 0x80 or more becomes its two-byte form; the count is the
// length before.
static I32 bytes_to_utf8_all(SV *sv) {
    STRLEN len = SvCUR(sv);
    U8 *s = (U8 *)SvPVX(sv), *send = s + len;
    uint64_t size = vn_checked_size((uint64_t)len * 2 + 1);
    U8 *start = (U8 *)malloc((size_t)size), *d = start;
    if (!start) Vorn_croak("%s", VN_no_mem);
    for (; s < send; s++) {
        if (*s < 0x80) {
            *d++ = *s;
        } else {
            *d++ = (U8)(0xC0 | (*s >> 6));
            *d++ = (U8)(0x80 | (*s & 0x3F));
        }
    }
    Vorn_sv_usepvn_mg(sv, (char *)start, (STRLEN)(d - start));
    return (I32)len;
}

static I32 utf8_count(SV *sv) {
    swash_info w;
    swash_of(VN_op, &w);
    U8 *s = (U8 *)SvPVX(sv), *send = s + SvCUR(sv);
    I32 matches = 0;
    while (s < send) {
        if (lookup_char(&w, s, send) < w.none) matches++;
        s += char_len(s, send);
    }
    return matches;
}

// The general UTF-8 form: squash, delete and complement, from UTF-8 or
// bytes, to UTF-8 or bytes.
struct general_state {
    swash_info w;
    bool from_utf, to_utf, squash, del;
    U8 *d;
    bool have_last;  // squash: a translation or FINAL was written last
    UV last;
};

// Writes a translation or FINAL, unless squash finds it repeated.
static void put_value(general_state *g, UV uv) {
    if (g->squash && g->have_last && g->last == uv) return;
    if (uv > 127 && g->to_utf) g->d = Vorn_uv_to_utf8(g->d, uv);
    else *g->d++ = (U8)uv;
    g->have_last = true;
    g->last = uv;
}

// Copies a character that is not in the search list.
static void put_unchanged(general_state *g, U8 *s, U8 *send, STRLEN n) {
    if (!g->from_utf) {
        g->d = Vorn_uv_to_utf8(g->d, *s);
    } else if (*s < 0x80) {
        *g->d++ = *s;
    } else if (g->to_utf) {
        memmove(g->d, s, n);
        g->d += n;
    } else {
        STRLEN used;
        *g->d++ = (U8)decode(s, send, &used);
    }
    g->have_last = false;
}

static I32 utf8_general(SV *sv) {
    general_state g;
    swash_of(VN_op, &g.w);
    U8 priv = VN_op->op_private;
    g.from_utf = (priv & OPpTRANS_FROM_UTF) != 0;
    g.to_utf = (priv & OPpTRANS_TO_UTF) != 0;
    g.squash = (priv & OPpTRANS_SQUASH) != 0;
    g.del = (priv & OPpTRANS_DELETE) != 0;
    g.have_last = false;
    g.last = 0;
    U8 *s = (U8 *)SvPVX(sv), *send = s + SvCUR(sv);
    // Written as UTF-8 the result may outgrow the source; written as bytes
    // from UTF-8 it never does and stays in place.
    bool fresh = g.to_utf || (priv & OPpTRANS_GROWS);
    U8 *start = fresh ? utf8_buffer(SvCUR(sv)) : s;
    g.d = start;
    I32 matches = 0;
    while (s < send) {
        STRLEN n = g.from_utf ? char_len(s, send) : 1;
        UV uv = g.from_utf ? lookup_char(&g.w, s, send) : lookup_byte(&g.w, *s);
        if (uv < g.w.none) {
            matches++;
            put_value(&g, uv);
        } else if (uv == g.w.none) {
            put_unchanged(&g, s, send, n);
        } else if (uv == g.w.extra && !g.del) {
            matches++;
            put_value(&g, g.w.final);
        } else {
            matches++;
        }
        s += n;
    }
    if (fresh) {
        Vorn_sv_usepvn(sv, (char *)start, (STRLEN)(g.d - start));
        SvSETMAGIC(sv);
    } else {
        finish_in_place(sv, g.d);
    }
    return matches;
}

// ------------------------------------------------------------------
// Dispatch

I32 Vorn_do_trans(SV *sv) {
    U8 priv = VN_op->op_private;
    if (SvREADONLY(sv) && !(priv & OPpTRANS_IDENTICAL)) Vorn_croak("%s", VN_no_modify);
    STRLEN len;
    (void)SvPV(sv, len);
    if (!len) return 0;
    if (!SvPOKp(sv)) (void)Vorn_sv_pvn_force(sv, &len);
    SvPOK_only(sv);
    switch (priv & 0x3F) {
    case 0: return byte_translate(sv);
    case OPpTRANS_IDENTICAL: return byte_count(sv);
    case OPpTRANS_FROM_UTF: return utf8_to_bytes_simple(sv);
    case OPpTRANS_TO_UTF: return bytes_to_utf8_simple(sv);
    case OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF: return utf8_simple(sv);
    case OPpTRANS_FROM_UTF | OPpTRANS_IDENTICAL: return utf8_to_bytes_all(sv);
    case OPpTRANS_TO_UTF | OPpTRANS_IDENTICAL: return bytes_to_utf8_all(sv);
    case OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF | OPpTRANS_IDENTICAL: return utf8_count(sv);
    default:
        if (priv & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) return utf8_general(sv);
        return byte_general(sv);
    }
}
