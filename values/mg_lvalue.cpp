// mg_lvalue.cpp - magic of values that stand for part of another value:
// substr and vec lvalues, match positions, an array's last index, the
// lvalue of keys, globs, elements not yet created, and breakpoints.
//
// The lvalue kinds live on an SVt_PVLV value whose target is the value
// they stand for; reading the lvalue fetches from the target, assigning
// to it writes through.
#include "values/mg_internal.h"

static IV array_base(void) { return VN_curcop ? VN_curcop->cop_arybase : 0; }

// Positions and lengths count characters when the current statement was
// compiled under the UTF-8 hint.
static bool utf8_hint(void) { return VN_curcop && (VN_curcop->op_private & OPpHINT_UTF8); }

// ---------------------------------------------------------------------
// substr

// The part the lvalue covers, limited to what the target's string holds.
static void substr_span(SV *sv, STRLEN len, STRLEN *off, STRLEN *n) {
    XPVLV *lv = vorn_lv(sv);
    *off = lv->targoff > len ? len : lv->targoff;
    STRLEN want = lv->targlen > 0 ? (STRLEN)lv->targlen : 0;
    *n = want > len - *off ? len - *off : want;
}

int Vorn_magic_getsubstr(SV *sv, MAGIC *) {
    SV *targ = vorn_lv(sv)->targ;
    if (!targ) {
        Vorn_sv_setsv(sv, &VN_sv_undef);
        return 0;
    }
    STRLEN len, off, n;
    const char *s = SvPV(targ, len);
    substr_span(sv, len, &off, &n);
    Vorn_sv_setpvn(sv, s + off, n);
    return 0;
}

int Vorn_magic_setsubstr(SV *sv, MAGIC *) {
    SV *targ = vorn_lv(sv)->targ;
    if (!targ) return 0;
    STRLEN len, off, n, vlen;
    (void)SvPV(targ, len);
    substr_span(sv, len, &off, &n);
    const char *value = SvPV(sv, vlen);
    Vorn_sv_insert(targ, off, n, value, vlen);
    return 0;
}

// ---------------------------------------------------------------------
// vec

// A big-endian field of nbytes bytes at byte index at; bytes beyond the
// string count as 0.
static UV big_endian_field(const U8 *s, STRLEN len, STRLEN at, int nbytes) {
    UV v = 0;
    for (int i = 0; i < nbytes; i++) v = (v << 8) | (at + (STRLEN)i < len ? s[at + i] : 0);
    return v;
}

// The bit field as the reading vec operator gives it: widths below 8 lie
// within one byte; 8, 16 and 32 are whole bytes, big-endian; any other
// width, or a field the string does not reach, reads as 0 (but a 16 or 32
// bit field takes the bytes that exist).
static UV vec_read(const U8 *s, STRLEN len, STRLEN bitoff, I32 bits) {
    if (bits < 1) return 0;
    uint64_t need = ((uint64_t)bitoff + (uint64_t)bits + 7) / 8;
    STRLEN at = bitoff / 8;
    if (need > len) {
        if (bits == 16 || bits == 32) return big_endian_field(s, len, at, bits / 8);
        return 0;
    }
    if (bits < 8) return (UV)((s[at] >> (bitoff % 8)) & ((1u << bits) - 1));
    if (bits == 8 || bits == 16 || bits == 32) return big_endian_field(s, len, at, bits / 8);
    return 0;
}

int Vorn_magic_getvec(SV *sv, MAGIC *) {
    XPVLV *lv = vorn_lv(sv);
    if (!lv->targ) {
        Vorn_sv_setsv(sv, &VN_sv_undef);
        return 0;
    }
    STRLEN len;
    const U8 *s = (const U8 *)SvPV(lv->targ, len);
    Vorn_sv_setuv(sv, vec_read(s, len, lv->targoff, lv->targlen));
    return 0;
}

int Vorn_magic_setvec(SV *sv, MAGIC *) {
    if (!Vorn_do_vecset) Vorn_croak("panic: vec assignment is not available");
    Vorn_do_vecset(sv);
    return 0;
}

// ---------------------------------------------------------------------
// pos, and the match position it reads

int Vorn_magic_getpos(SV *sv, MAGIC *) {
    SV *targ = vorn_lv(sv)->targ;
    MAGIC *found = targ ? Vorn_mg_find(targ, 'g') : 0;
    if (!found || found->mglen < 0) {
        Vorn_sv_setsv(sv, &VN_sv_undef);
        return 0;
    }
    I32 pos = found->mglen;
    if (utf8_hint()) Vorn_sv_pos_b2u(targ, &pos);
    Vorn_sv_setiv(sv, pos + array_base());
    return 0;
}

// A negative position counts from the end; anything outside the string is
// pulled back to its ends.
static I32 clamp_position(IV pos, I32 len) {
    if (pos < 0) {
        pos += len;
        return pos < 0 ? 0 : (I32)pos;
    }
    return pos > len ? len : (I32)pos;
}

int Vorn_magic_setpos(SV *sv, MAGIC *) {
    SV *targ = vorn_lv(sv)->targ;
    if (!targ) return 0;
    MAGIC *found = Vorn_mg_find(targ, 'g');
    if (!SvOK(sv)) {
        if (found) found->mglen = -1;
        return 0;
    }
    if (!found) {
        Vorn_sv_magic(targ, 0, 'g', 0, 0);
        found = Vorn_mg_find(targ, 'g');
    }
    bool utf8 = utf8_hint();
    I32 len = (I32)(utf8 ? Vorn_sv_len_utf8(targ) : Vorn_sv_len(targ));
    I32 pos = clamp_position(SvIV(sv) - array_base(), len);
    if (utf8) Vorn_sv_pos_u2b(targ, &pos, 0);
    found->mglen = pos;
    found->mgflags &= (U8)~MGf_MINMATCH;
    return 0;
}

// Any assignment to the string itself forgets where the last match ended
// (and what study learned about it).
int Vorn_magic_setmglob(SV *sv, MAGIC *mg) {
    mg->mglen = -1;
    sv->flags &= ~SVp_STUDIED;
    return 0;
}

// ---------------------------------------------------------------------
// $#array

int Vorn_magic_getarylen(SV *sv, MAGIC *mg) {
    Vorn_sv_setiv(sv, Vorn_av_len((AV *)mg->mgobj) + array_base());
    return 0;
}

int Vorn_magic_setarylen(SV *sv, MAGIC *mg) {
    Vorn_av_fill((AV *)mg->mgobj, (I32)(SvIV(sv) - array_base()));
    return 0;
}

// ---------------------------------------------------------------------
// keys as an lvalue

static bool is_tied(SV *sv) { return SvRMAGICAL(sv) && Vorn_mg_find(sv, 'P'); }

int Vorn_magic_getnkeys(SV *sv, MAGIC *) {
    HV *hv = (HV *)vorn_lv(sv)->targ;
    IV n = 0;
    if (hv) {
        Vorn_hv_iterinit(hv);
        if (is_tied((SV *)hv)) {
            while (Vorn_hv_iternext(hv)) n++;
        } else {
            n = HvKEYS(hv);
        }
    }
    Vorn_sv_setiv(sv, n);
    return 0;
}

int Vorn_magic_setnkeys(SV *sv, MAGIC *) {
    HV *hv = (HV *)vorn_lv(sv)->targ;
    if (hv) Vorn_hv_ksplit(hv, SvIV(sv));
    return 0;
}

// ---------------------------------------------------------------------
// Globs

// A glob reads as its full name. A glob copied into a scalar is marked
// fake; the mark is hidden meanwhile, since writing the name into a fake
// glob would turn it back into a plain scalar.
int Vorn_magic_getglob(SV *sv, MAGIC *mg) {
    U32 fake = sv->flags & SVf_FAKE;
    sv->flags &= ~SVf_FAKE;
    GV *gv = mg->mgobj && SvTYPE(mg->mgobj) == SVt_PVGV ? (GV *)mg->mgobj : (GV *)sv;
    Vorn_gv_efullname3(sv, gv, "*");
    sv->flags |= fake;
    return 0;
}

// Assigning a name makes the glob an alias of the glob of that name.
int Vorn_magic_setglob(SV *sv, MAGIC *) {
    if (!SvOK(sv)) return 0;
    const char *s = SvPV_nolen(sv);
    if (s[0] == '*' && s[1]) s++;
    GV *gv = Vorn_gv_fetchpv(s, GV_ADD, SVt_PVGV);
    if (!gv || (SV *)gv == sv) return 0;
    GP *gp = Vorn_gp_ref(GvGP(gv));
    if (GvGP((GV *)sv)) Vorn_gp_free((GV *)sv);
    GvGP((GV *)sv) = gp;
    return 0;
}

// ---------------------------------------------------------------------
// Deferred elements

// The element as it is now, without creating it: null when it does not
// exist. The record's object is the key of a hash (or pseudo-hash)
// element; an array element has its index in the offset.
static SV *existing_element(SV *sv, MAGIC *mg) {
    XPVLV *lv = vorn_lv(sv);
    SV *container = lv->targ;
    if (!container) return 0;
    SV *found = 0;
    if (mg->mgobj) {
        if (SvTYPE(container) == SVt_PVHV) {
            HE *he = Vorn_hv_fetch_ent((HV *)container, mg->mgobj, 0, 0);
            found = he ? HeVAL(he) : 0;
        } else {
            SV **svp = Vorn_avhv_fetch_ent((AV *)container, mg->mgobj, 0, 0);
            found = svp ? *svp : 0;
        }
    } else if ((I32)lv->targoff <= Vorn_av_len((AV *)container)) {
        SV **svp = Vorn_av_fetch((AV *)container, (I32)lv->targoff, 0);
        found = svp ? *svp : 0;
    }
    return found == &VN_sv_undef ? 0 : found;
}

// From now on the lvalue is simply the element: the container and the key
// are let go.
static void adopt_element(SV *sv, MAGIC *mg, SV *elem) {
    XPVLV *lv = vorn_lv(sv);
    SV *container = lv->targ;
    lv->targ = Vorn_sv_newref(elem);
    lv->targlen = 0;
    if (container) Vorn_sv_free(container);
    SV *key = mg->mgobj;
    mg->mgobj = 0;
    if (key && (mg->mgflags & MGf_REFCOUNTED)) Vorn_sv_free(key);
    mg->mgflags &= (U8)~MGf_REFCOUNTED;
}

int Vorn_magic_getdefelem(SV *sv, MAGIC *mg) {
    XPVLV *lv = vorn_lv(sv);
    SV *elem = lv->targ;
    if (lv->targlen) {
        elem = existing_element(sv, mg);
        // Someone else created the element meanwhile.
        if (elem) adopt_element(sv, mg, elem);
    }
    Vorn_sv_setsv(sv, elem ? elem : &VN_sv_undef);
    return 0;
}

static SV *create_hash_element(SV *container, SV *key) {
    SV *elem = 0;
    if (SvTYPE(container) == SVt_PVHV) {
        HE *he = Vorn_hv_fetch_ent((HV *)container, key, 1, 0);
        elem = he ? HeVAL(he) : 0;
    } else {
        SV **svp = Vorn_avhv_fetch_ent((AV *)container, key, 1, 0);
        elem = svp ? *svp : 0;
    }
    if (!elem || elem == &VN_sv_undef) Vorn_croak(VN_no_helem, SvPV_nolen(key));
    return elem;
}

void Vorn_vivify_defelem(SV *sv) {
    XPVLV *lv = vorn_lv(sv);
    MAGIC *mg = Vorn_mg_find(sv, 'y');
    if (!lv->targlen || !mg || !lv->targ) return;
    SV *elem;
    if (mg->mgobj) {
        elem = create_hash_element(lv->targ, mg->mgobj);
    } else {
        AV *av = (AV *)lv->targ;
        // A placeholder past the end of an array that may not grow (a
        // foreach alias) stands for nothing: it loses its target.
        if (lv->targlen < 0 && (I32)lv->targoff > Vorn_av_len(av)) {
            lv->targ = 0;
            lv->targlen = 0;
            Vorn_sv_free((SV *)av);
            return;
        }
        SV **svp = Vorn_av_fetch(av, (I32)lv->targoff, 1);
        elem = svp ? *svp : 0;
        if (!elem || elem == &VN_sv_undef) Vorn_croak(VN_no_aelem, (int)lv->targoff);
    }
    adopt_element(sv, mg, elem);
}

// An lvalue whose element could not be created takes the assignment and
// drops it.
int Vorn_magic_setdefelem(SV *sv, MAGIC *) {
    XPVLV *lv = vorn_lv(sv);
    if (lv->targlen) Vorn_vivify_defelem(sv);
    SV *targ = lv->targ;
    if (!targ) return 0;
    Vorn_sv_setsv(targ, sv);
    SvSETMAGIC(targ);
    return 0;
}

// ---------------------------------------------------------------------
// Breakpoints: the elements of a file's line hash

// The line's entry in the file's line array holds the statement compiled
// for it: its private integer flag is set and its stash slot is the op.
int Vorn_magic_setdbline(SV *sv, MAGIC *mg) {
    GV *filegv = mg->mgobj && SvTYPE(mg->mgobj) == SVt_PVGV ? (GV *)mg->mgobj : 0;
    STRLEN klen;
    I32 line = (I32)atol(vorn_mg_key(mg, &klen));
    AV *lines = filegv && GvGP(filegv) ? GvAV(filegv) : 0;
    SV **svp = lines ? Vorn_av_fetch(lines, line, 0) : 0;
    OP *o = svp && *svp && SvTYPE(*svp) >= SVt_PVMG && SvIOKp(*svp) ? (OP *)SvSTASH(*svp) : 0;
    if (!o) {
        Vorn_warn("Can't break at that line\n");
        return 0;
    }
    o->op_private = Vorn_sv_true(sv) ? 1 : 0;
    return 0;
}
