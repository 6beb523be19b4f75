// pp_list.cpp - list operators: list, the array, hash and list slices,
// anonymous arrays and hashes, push, pop, shift, unshift, splice and
// reverse.
//
// Positions on the argument stack are kept as indices across anything
// that may run Vorn code (tie methods, magic): a nested run may grow the
// stack.
#include "runtime/pp_ops_internal.h"
#include "runtime/pp_core_internal.h"
#include "values/sv_body_internal.h"

#include "vorn_frame.h"
#include "vorn_unicode.h"

// An item of the stack that is a hole of an array stands for undef.
static inline SV *item(SV *sv) {
    return sv ? sv : &VN_sv_undef;
}

static inline SV **at(I32 ix) {
    return VN_stack_base + ix;
}

static inline I32 top_ix(void) {
    return (I32)(VN_stack_sp - VN_stack_base);
}

// Scalar context keeps only the last item above the mark (undef when
// there is none).
static void keep_last(I32 markix) {
    SV *last = top_ix() > markix ? item(*VN_stack_sp) : &VN_sv_undef;
    VN_stack_sp = vn_push(at(markix), last);
}

static MAGIC *tied(AV *av) {
    return SvRMAGICAL(av) ? Vorn_mg_find((SV *)av, 'P') : 0;
}

static SV *tie_object(AV *av, MAGIC *mg) {
    return mg->mgobj ? mg->mgobj : Vorn_sv_2mortal(Vorn_newRV((SV *)av));
}

// ------------------------------------------------------------------
// list and slices

OP *Vorn_pp_list(void) {
    I32 markix = POPMARK;
    if (vn_gimme(VN_op) != GIMME_LIST) keep_last(markix);
    return VN_op->op_next;
}

// Indices of an array slice read as integers; positive ones count from
// the array base.
static I32 slice_index(SV *sv) {
    IV elem = SvIV(item(sv));
    if (elem > 0) elem -= vn_arybase();
    return elem;
}

// local @a[...] first extends the array to the largest index.
static void extend_for_local(AV *av, I32 markix) {
    IV max = -1;
    for (I32 i = markix + 1; i <= top_ix(); i++) {
        IV elem = SvIV(item(*at(i)));
        if (elem > max) max = elem;
    }
    if (max > AvMAX(av)) Vorn_av_extend(av, max);
}

OP *Vorn_pp_aslice(void) {
    OP *o = VN_op;
    SV *av = *VN_stack_sp--;
    I32 markix = POPMARK;
    bool lval = (o->op_flags & OPf_MOD) != 0;
    bool intro = lval && (o->op_private & OPpLVAL_INTRO);
    if (av && SvTYPE(av) == SVt_PVAV) {
        if (intro) extend_for_local((AV *)av, markix);
        for (I32 i = markix + 1; i <= top_ix(); i++) {
            I32 elem = slice_index(*at(i));
            SV **svp = Vorn_av_fetch((AV *)av, elem, lval);
            if (lval) {
                if (!svp || !*svp || *svp == &VN_sv_undef) Vorn_croak(VN_no_aelem, (int)elem);
                if (intro) Vorn_save_aelem((AV *)av, elem, svp);
            }
            *at(i) = svp && *svp ? *svp : &VN_sv_undef;
        }
    }
    if (vn_gimme(o) != GIMME_LIST) keep_last(markix);
    return o->op_next;
}

// The slot of one key in a hash or a pseudo-hash.
static SV **hslice_slot(SV *hv, SV *keysv, bool lval) {
    if (SvTYPE(hv) == SVt_PVHV) {
        HE *he = Vorn_hv_fetch_ent((HV *)hv, keysv, lval, 0);
        return he ? &HeVAL(he) : 0;
    }
    return Vorn_avhv_fetch_ent((AV *)hv, keysv, lval, 0);
}

OP *Vorn_pp_hslice(void) {
    OP *o = VN_op;
    SV *hv = *VN_stack_sp--;
    I32 markix = POPMARK;
    bool lval = (o->op_flags & OPf_MOD) != 0;
    bool intro = (o->op_private & OPpLVAL_INTRO) != 0;
    bool realhv = hv && SvTYPE(hv) == SVt_PVHV;
    bool pseudo = hv && SvTYPE(hv) == SVt_PVAV;
    if (pseudo && intro) Vorn_croak("Can't localize pseudo-hash element");
    if (realhv || pseudo) {
        for (I32 i = markix + 1; i <= top_ix(); i++) {
            SV *keysv = item(*at(i));
            SV **svp = hslice_slot(hv, keysv, lval);
            if (lval) {
                if (!svp || !*svp || *svp == &VN_sv_undef) Vorn_croak(VN_no_helem, SvPV_nolen(keysv));
                if (intro) Vorn_save_helem((HV *)hv, keysv, svp);
            }
            *at(i) = svp && *svp ? *svp : &VN_sv_undef;
        }
    }
    if (vn_gimme(o) != GIMME_LIST) keep_last(markix);
    return o->op_next;
}

// (LIST)[SUBSCRIPTS]: the subscripts lie between the two marks, the list
// above the second.
OP *Vorn_pp_lslice(void) {
    OP *o = VN_op;
    I32 lastl = POPMARK;
    I32 firstl = POPMARK + 1;
    I32 firstr = lastl + 1;
    I32 lastr = top_ix();
    I32 max = lastr - lastl;
    I32 base = vn_arybase();

    if (vn_gimme(o) != GIMME_LIST) {
        SV *result = &VN_sv_undef;
        if (lastl >= firstl) {
            IV ix = SvIV(item(*at(lastl)));
            ix = ix < 0 ? ix + max : ix - base;
            if (ix >= 0 && ix < max) result = item(*at(firstr + ix));
        }
        VN_stack_sp = vn_push(at(firstl - 1), result);
        return o->op_next;
    }
    if (max == 0) {
        VN_stack_sp = at(firstl - 1);
        return o->op_next;
    }
    bool something = (o->op_flags & OPf_MOD) != 0;
    for (I32 i = firstl; i <= lastl; i++) {
        IV ix = SvIV(item(*at(i)));
        ix = ix < 0 ? ix + max : ix - base;
        SV *sv = ix >= 0 && ix < max ? item(*at(firstr + ix)) : &VN_sv_undef;
        *at(i) = sv;
        if (SvOK(sv) || SvGMAGICAL(sv)) something = true;
    }
    VN_stack_sp = something ? at(lastl) : at(firstl - 1);
    return o->op_next;
}

// ------------------------------------------------------------------
// Anonymous arrays and hashes

OP *Vorn_pp_anonlist(void) {
    I32 markix = POPMARK;
    I32 items = top_ix() - markix;
    // An empty list, or one or two plain values: the array is made in line.
    AV *av = vorn_try_make_small_av(items, at(markix + 1));
    if (!av) av = Vorn_av_make(items, at(markix + 1));
    SV *result;
    if (VN_op->op_private & OPpANONLIST_REF) {
        // The reference the next op would have taken (the optimiser passed
        // over it): the array belongs to the reference alone.
        SV *rv = vorn_new_head();
        rv->body = vorn_new_xrv();
        SvRV(rv) = (SV *)av;
        rv->flags = SVt_RV | SVf_REF;
        result = vorn_push_mortal(rv);
    } else {
        result = Vorn_sv_2mortal((SV *)av);
    }
    VN_stack_sp = vn_push(at(markix), result);
    return VN_op->op_next;
}

OP *Vorn_pp_anonhash(void) {
    I32 markix = POPMARK;
    HV *hv = (HV *)Vorn_sv_2mortal((SV *)Vorn_newHV());
    for (I32 i = markix + 1; i <= top_ix(); i += 2) {
        SV *key = item(*at(i));
        SV *val = Vorn_newSV(0);
        if (i + 1 <= top_ix()) {
            if (*at(i + 1)) Vorn_sv_setsv(val, *at(i + 1));
        } else if (Vorn_ckwarn(OPW_MISC)) {
            Vorn_warner(OPW_MISC, "Odd number of elements in hash assignment");
        }
        if (!Vorn_hv_store_ent(hv, key, val, 0)) Vorn_sv_free(val);
    }
    VN_stack_sp = vn_push(at(markix), (SV *)hv);
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// push, unshift, pop, shift

// A tied array gets the method with the tie object and the items: the
// object takes the array's place above the mark.
static void call_tie(const char *method, I32 markix, MAGIC *mg, I32 flags) {
    AV *av = (AV *)*at(markix + 1);
    *at(markix + 1) = tie_object(av, mg);
    SV **mark = at(markix);
    PUSHMARK(mark);
    ENTER;
    (void)vorn_call_method(method, flags);
    LEAVE;
}

static OP *count_result(I32 markix, AV *av) {
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setiv(targ, Vorn_av_len(av) + 1);
    SvSETMAGIC(targ);
    VN_stack_sp = vn_push(at(markix), targ);
    return VN_op->op_next;
}

OP *Vorn_pp_push(void) {
    I32 markix = POPMARK;
    AV *av = (AV *)*at(markix + 1);
    MAGIC *mg = tied(av);
    if (mg) {
        call_tie("PUSH", markix, mg, G_SCALAR | G_DISCARD);
    } else {
        for (I32 i = markix + 2; i <= top_ix(); i++) {
            SV *sv = Vorn_newSV(0);
            if (*at(i)) Vorn_sv_setsv(sv, *at(i));
            Vorn_av_push(av, sv);
        }
    }
    return count_result(markix, av);
}

OP *Vorn_pp_unshift(void) {
    I32 markix = POPMARK;
    AV *av = (AV *)*at(markix + 1);
    MAGIC *mg = tied(av);
    if (mg) {
        call_tie("UNSHIFT", markix, mg, G_SCALAR | G_DISCARD);
    } else {
        I32 first = markix + 2;
        Vorn_av_unshift(av, top_ix() - first + 1);
        for (I32 i = first; i <= top_ix(); i++) {
            SV *sv = Vorn_newSV(0);
            if (*at(i)) Vorn_sv_setsv(sv, *at(i));
            Vorn_av_store(av, i - first, sv);
        }
    }
    return count_result(markix, av);
}

// The element taken out goes to the caller as a mortal when the array
// owned it.
static OP *taken(AV *av, SV *sv) {
    if (AvREAL(av)) Vorn_sv_2mortal(sv);
    *VN_stack_sp = sv ? sv : &VN_sv_undef;
    return VN_op->op_next;
}

OP *Vorn_pp_pop(void) {
    AV *av = (AV *)*VN_stack_sp;
    return taken(av, Vorn_av_pop(av));
}

// taken() for an element of an owning array.
static VN_NOINLINE OP *shift_taken_real(SV *sv) {
    Vorn_sv_2mortal(sv);
    *VN_stack_sp = sv ? sv : &VN_sv_undef;
    return VN_op->op_next;
}

OP *Vorn_pp_shift(void) {
    AV *av = (AV *)*VN_stack_sp;
    SV *sv;
    shift_kind k = vn_shift_quick(av, &sv);
    if (VORN_LIKELY(k == SHIFT_BORROWED)) {
        *VN_stack_sp = sv;
        return VN_op->op_next;
    }
    if (k == SHIFT_OWNED) return shift_taken_real(sv);
    return taken(av, Vorn_av_shift(av));
}

// ------------------------------------------------------------------
// splice

// The part of the array splice works on: offset, length and what stays
// after it, clamped to the array.
struct splice_range {
    I32 offset;
    I32 length;
};

static splice_range splice_bounds(AV *av, I32 markix, I32 *first_new) {
    I32 fill = AvFILLp(av);
    I32 argix = markix + 2;
    int64_t offset = 0, length = (int64_t)fill + 1;
    if (argix <= top_ix()) {
        IV given = SvIV(item(*at(argix)));
        offset = given < 0 ? (int64_t)given + fill + 1 : (int64_t)given - vn_arybase();
        if (offset < 0) Vorn_croak(VN_no_aelem, (int)given);
        argix++;
        if (argix <= top_ix()) {
            length = SvIV(item(*at(argix)));
            argix++;
            if (length < 0) {
                length += (int64_t)fill - offset + 1;
                if (length < 0) length = 0;
            }
        } else {
            length = (int64_t)fill + 1;
        }
    }
    if (offset > (int64_t)fill + 1) offset = (int64_t)fill + 1;
    if (offset + length > (int64_t)fill + 1) length = (int64_t)fill + 1 - offset;
    *first_new = argix;
    splice_range r = {(I32)offset, (I32)length};
    return r;
}

// Replaces length elements at offset by the new values (already copies)
// and returns the elements taken out in a malloc'ed block.
static SV **splice_replace(AV *av, splice_range r, SV **newv, I32 newlen) {
    SV **removed = (SV **)malloc(((size_t)r.length + 1) * sizeof(SV *));
    if (!removed) Vorn_croak("%s", VN_no_mem);
    if (r.length) memcpy(removed, AvARRAY(av) + r.offset, (size_t)r.length * sizeof(SV *));
    I32 fill = AvFILLp(av);
    I32 after = fill + 1 - (r.offset + r.length);
    I32 diff = newlen - r.length;
    if (diff > 0) Vorn_av_extend(av, (I32)vn_checked_size((uint64_t)fill + (uint64_t)diff));
    SV **ary = AvARRAY(av);
    if (diff && after) memmove(ary + r.offset + newlen, ary + r.offset + r.length, (size_t)after * sizeof(SV *));
    if (newlen) memcpy(ary + r.offset, newv, (size_t)newlen * sizeof(SV *));
    AvFILLp(av) = fill + diff;
    // Slots left behind above the new fill name no element.
    for (I32 i = fill + diff + 1; i <= fill; i++) ary[i] = &VN_sv_undef;
    return removed;
}

OP *Vorn_pp_splice(void) {
    I32 markix = POPMARK;
    AV *av = (AV *)*at(markix + 1);
    MAGIC *mg = tied(av);
    if (mg) {
        call_tie("SPLICE", markix, mg, vn_gimme(VN_op));
        return VN_op->op_next;
    }
    I32 first_new;
    splice_range r = splice_bounds(av, markix, &first_new);
    I32 newlen = top_ix() - first_new + 1;
    if (newlen < 0) newlen = 0;
    if (newlen && !AvREAL(av) && AvREIFY(av)) Vorn_av_reify(av);
    bool owns = AvREAL(av) != 0;

    // The new items are copied before the array changes: they may be its
    // own elements.
    SV **newv = (SV **)malloc(((size_t)newlen + 1) * sizeof(SV *));
    if (!newv) Vorn_croak("%s", VN_no_mem);
    for (I32 i = 0; i < newlen; i++) {
        newv[i] = Vorn_newSV(0);
        SV *src = *at(first_new + i);
        if (src) Vorn_sv_setsv(newv[i], src);
    }
    SV **removed = splice_replace(av, r, newv, newlen);
    free(newv);

    SV **sp = at(markix);
    if (vn_gimme(VN_op) == GIMME_LIST) {
        sp = vn_extend(sp, (uint64_t)r.length);
        for (I32 i = 0; i < r.length; i++) *++sp = owns ? Vorn_sv_2mortal(removed[i]) : removed[i];
    } else if (r.length) {
        if (owns)
            for (I32 i = 0; i < r.length - 1; i++)
                if (removed[i] != &VN_sv_undef) Vorn_sv_free(removed[i]);
        SV *last = removed[r.length - 1];
        sp = vn_push(sp, owns ? Vorn_sv_2mortal(last) : last);
    } else {
        sp = vn_push(sp, &VN_sv_undef);
    }
    free(removed);
    VN_stack_sp = sp;
    if (SvSMAGICAL(av)) Vorn_mg_set((SV *)av);
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// reverse

// Reverses the bytes of each multi-byte character in place, so that the
// reversal of the whole string leaves the characters whole.
static void reverse_characters(char *start, STRLEN len) {
    U8 *s = (U8 *)start, *send = s + len;
    while (s < send) {
        if (*s < 0x80) {
            s++;
            continue;
        }
        U8 *up = s;
        STRLEN n = UTF8SKIP(s);
        if (n > (STRLEN)(send - s) || (s[n - 1] & 0xC0) != 0x80) {
            Vorn_warn("Malformed UTF-8 character");
            return;
        }
        s += n;
        for (U8 *down = s - 1; down > up; up++, down--) {
            U8 t = *up;
            *up = *down;
            *down = t;
        }
    }
}

static void reverse_bytes(char *s, STRLEN len) {
    if (len < 2) return;
    for (char *up = s, *down = s + len - 1; down > up; up++, down--) {
        char t = *up;
        *up = *down;
        *down = t;
    }
}

OP *Vorn_pp_reverse(void) {
    I32 markix = POPMARK;
    if (vn_gimme(VN_op) == GIMME_LIST) {
        SV **up = at(markix + 1), **down = VN_stack_sp;
        for (; up < down; up++, down--) {
            SV *t = *up;
            *up = *down;
            *down = t;
        }
        return VN_op->op_next;
    }
    SV *targ = vn_targ(VN_op);
    I32 items = top_ix() - markix;
    if (items > 1) Vorn_do_join(targ, &VN_sv_no, at(markix), VN_stack_sp);
    else Vorn_sv_setsv(targ, items == 1 ? item(*VN_stack_sp) : GvSV(VN_defgv));
    STRLEN len;
    char *s = Vorn_sv_pvn_force(targ, &len);
    if (len > 1) {
        if (vn_in_utf8()) reverse_characters(s, len);
        reverse_bytes(s, len);
    }
    SvPOK_only(targ);
    SvSETMAGIC(targ);
    VN_stack_sp = vn_push(at(markix), targ);
    return VN_op->op_next;
}
