// trans.cpp - the translation table of tr/// and y/// (Vorn_pmtrans),
// built at compile time from the two lists, whose ranges the tokenizer
// has already expanded (in UTF-8 text a 0xFF byte between two characters
// stands for the range between them).
//
// Byte form: 256 entries indexed by byte value: the replacement byte,
// TR_NONE (not in the search list) or TR_DELETE.
// UTF-8 form: a swash (Unicode mapping) built from a listing text with one
// line per run of code points.
#include "compiler/check_internal.h"
#include "vorn_unicode.h"

#define TR_NONE   0xFFFF
#define TR_DELETE 0xFFFE

static U16 *byte_table(OP *o) {
    U16 *tbl = (U16 *)cPVOPx(o)->op_pv;
    if (!tbl) {
        tbl = (U16 *)calloc(256, sizeof(U16));
        if (!tbl) Vorn_croak("%s", VN_no_mem);
        cPVOPx(o)->op_pv = (char *)tbl;
    }
    return tbl;
}

// The bytes outside the search list, in increasing order, take the
// replacement characters in turn.
static void complement_table(U16 *tbl, const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen, bool del) {
    for (int i = 0; i < 256; i++) tbl[i] = 0;
    for (STRLEN i = 0; i < tlen; i++) tbl[t[i]] = TR_NONE;
    STRLEN j = 0;
    for (int i = 0; i < 256; i++) {
        if (tbl[i]) continue;
        if (j < rlen) tbl[i] = r[j++];
        else if (del) tbl[i] = TR_DELETE;
        else if (rlen) tbl[i] = r[rlen - 1];
        else tbl[i] = (U16)i;
    }
}

// Each search character maps to the replacement at the same position; the
// first occurrence of a character wins. Past the end of the replacement
// list the last replacement repeats, or, under delete, the character goes.
static void plain_table(U16 *tbl, const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen, bool del) {
    for (int i = 0; i < 256; i++) tbl[i] = TR_NONE;
    for (STRLEN i = 0; i < tlen; i++) {
        if (tbl[t[i]] != TR_NONE) continue;
        if (i < rlen) tbl[t[i]] = r[i];
        else if (del) tbl[t[i]] = TR_DELETE;
        else if (rlen) tbl[t[i]] = r[rlen - 1];
    }
}

static void byte_form(OP *o, const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen) {
    bool del = (o->op_private & OPpTRANS_DELETE) != 0;
    U16 *tbl = byte_table(o);
    if (o->op_private & OPpTRANS_COMPLEMENT) {
        complement_table(tbl, t, tlen, r, rlen, del);
        return;
    }
    if (!rlen && !del) {
        // tr/abc// counts the characters and changes nothing.
        r = t;
        rlen = tlen;
        if (!(o->op_private & OPpTRANS_SQUASH)) o->op_private |= OPpTRANS_IDENTICAL;
    }
    plain_table(tbl, t, tlen, r, rlen, del);
}

// ---------------------------------------------------------------------
// UTF-8 form

// A list read as runs of code points: [first, last].
struct tr_reader {
    const U8 *p, *end;
    bool utf8;
};

static UV read_char(tr_reader *rd) {
    if (!rd->utf8) return *rd->p++;
    I32 len = 1;
    UV uv = Vorn_utf8_to_uv((U8 *)rd->p, &len);
    rd->p += len > 0 ? len : 1;
    return uv;
}

static void read_run(tr_reader *rd, UV *first, UV *last) {
    *first = *last = read_char(rd);
    if (rd->utf8 && rd->p < rd->end && *rd->p == 0xFF) {
        rd->p++;
        *last = read_char(rd);
    }
}

static void append_char(SV *sv, UV uv) {
    U8 buf[16];
    U8 *e = Vorn_uv_to_utf8(buf, uv);
    Vorn_sv_catpvn(sv, (const char *)buf, (STRLEN)(e - buf));
}

static void append_run(SV *sv, UV first, UV last) {
    append_char(sv, first);
    if (last == first) return;
    Vorn_sv_catpvn(sv, "\377", 1);
    append_char(sv, last);
}

struct cp_run { UV first, last; };

static int compare_runs(const void *a, const void *b) {
    UV x = ((const cp_run *)a)->first, y = ((const cp_run *)b)->first;
    return x < y ? -1 : x > y;
}

// A complemented search list is the list of the gaps between its runs, up
// to the largest code point.
static SV *complement_list(tr_reader rd) {
    size_t n = 0, max = 16;
    cp_run *runs = (cp_run *)malloc(max * sizeof(cp_run));
    if (!runs) Vorn_croak("%s", VN_no_mem);
    while (rd.p < rd.end) {
        if (n == max) {
            max *= 2;
            cp_run *grown = (cp_run *)realloc(runs, max * sizeof(cp_run));
            if (!grown) {
                free(runs);
                Vorn_croak("%s", VN_no_mem);
            }
            runs = grown;
        }
        read_run(&rd, &runs[n].first, &runs[n].last);
        n++;
    }
    qsort(runs, n, sizeof(cp_run), compare_runs);
    SV *gaps = Vorn_sv_2mortal(Vorn_newSVpvn("", 0));
    UV nextmin = 0;
    for (size_t i = 0; i < n; i++) {
        if (runs[i].first > nextmin) append_run(gaps, nextmin, runs[i].first - 1);
        if (runs[i].last >= nextmin) nextmin = runs[i].last + 1;
    }
    free(runs);
    append_run(gaps, nextmin, 0x7FFFFFFF);
    return gaps;
}

static int utf8_length(UV uv) {
    U8 buf[16];
    return (int)(Vorn_uv_to_utf8(buf, uv) - buf);
}

// The listing lines: "from\tto\tmapped" for a run, "from\t\tmapped" for a
// single code point; XXXX for the code points past the replacement list.
struct tr_listing {
    SV *text;
    UV max;         // the largest mapped code point
    bool grows;     // some character maps to a longer encoding
    bool havefinal; // the replacement list ran out
    UV final;       // its last code point
};

static void list_runs(tr_listing *out, tr_reader t, tr_reader r) {
    UV tfirst = 1, tlast = 0, rfirst = 1, rlast = 0;
    bool rdone = false;
    while (t.p < t.end || tfirst <= tlast) {
        if (tfirst > tlast) read_run(&t, &tfirst, &tlast);
        if (!rdone && rfirst > rlast) {
            if (r.p < r.end) {
                read_run(&r, &rfirst, &rlast);
            } else {
                if (!out->havefinal) out->final = rlast;
                out->havefinal = true;
                rdone = true;
            }
        }
        UV tdiff = tlast - tfirst;
        if (rdone) {
            if (tdiff) Vorn_sv_catpvf(out->text, "%04lx\t%04lx\tXXXX\n", (unsigned long)tfirst, (unsigned long)tlast);
            else Vorn_sv_catpvf(out->text, "%04lx\t\tXXXX\n", (unsigned long)tfirst);
            tfirst = tlast + 1;
            if (tlast == 0xFFFFFFFF) break;
            continue;
        }
        UV diff = tdiff < rlast - rfirst ? tdiff : rlast - rfirst;
        if (diff) {
            Vorn_sv_catpvf(out->text, "%04lx\t%04lx\t%04lx\n", (unsigned long)tfirst, (unsigned long)(tfirst + diff),
                           (unsigned long)rfirst);
        } else {
            Vorn_sv_catpvf(out->text, "%04lx\t\t%04lx\n", (unsigned long)tfirst, (unsigned long)rfirst);
        }
        if (rfirst + diff > out->max) out->max = rfirst + diff;
        if (utf8_length(tfirst) < utf8_length(rfirst) || utf8_length(tfirst + diff) < utf8_length(rfirst + diff))
            out->grows = true;
        rfirst += diff + 1;
        tfirst += diff + 1;
    }
}

static void utf8_form(OP *o, const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen) {
    bool del = (o->op_private & OPpTRANS_DELETE) != 0;
    tr_reader tr = {t, t + tlen, (o->op_private & OPpTRANS_FROM_UTF) != 0};
    tr_reader rr = {r, r + rlen, (o->op_private & OPpTRANS_TO_UTF) != 0};
    bool complement = (o->op_private & OPpTRANS_COMPLEMENT) != 0;
    if (complement) {
        SV *gaps = complement_list(tr);
        tr.p = (const U8 *)SvPVX(gaps);
        tr.end = tr.p + SvCUR(gaps);
        tr.utf8 = true;
    }
    // An empty replacement list without delete maps every character to
    // itself (the complemented ones too): tr only counts.
    if (!rlen && !del) rr = tr;
    bool same = (rr.p == tr.p && rr.end == tr.end) ||
                (!complement && tlen == rlen && tr.utf8 == rr.utf8 && memcmp(t, r, tlen) == 0);
    if (same && !(o->op_private & OPpTRANS_SQUASH)) o->op_private |= OPpTRANS_IDENTICAL;

    tr_listing out = {Vorn_sv_2mortal(Vorn_newSVpvn("# comment\n", 10)), 0, false, false, 0};
    list_runs(&out, tr, rr);

    // NONE marks characters outside the search list, NONE + 1 those past
    // the replacement list; the entry width must hold both.
    UV none = out.max + 1;
    UV top = (del || out.havefinal) ? none + 1 : none;
    I32 bits = top > 0xFFFF ? 32 : top > 0xFF ? 16 : 8;
    SV *swash = Vorn_swash_init("utf8", "", out.text, bits, (I32)none);
    if (!del && out.havefinal && swash && SvROK(swash))
        Vorn_hv_store((HV *)SvRV(swash), "FINAL", 5, Vorn_newSVuv(out.final), 0);
    Vorn_sv_free((SV *)cPVOPx(o)->op_pv);
    cPVOPx(o)->op_pv = (char *)swash;
    if (out.grows && (o->op_private & OPpTRANS_TO_UTF)) o->op_private |= OPpTRANS_GROWS;
}

OP *Vorn_pmtrans(OP *o, OP *expr, OP *repl) {
    STRLEN tlen, rlen;
    const U8 *t = (const U8 *)SvPV(cSVOPx(expr)->op_sv, tlen);
    const U8 *r = (const U8 *)SvPV(cSVOPx(repl)->op_sv, rlen);
    if (o->op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) utf8_form(o, t, tlen, r, rlen);
    else byte_form(o, t, tlen, r, rlen);
    Vorn_op_free(expr);
    Vorn_op_free(repl);
    return o;
}
