// do_join.cpp - joining a list into one string, and listing the keys and
// values of a hash.
#include "runtime/pp_core_internal.h"

// ------------------------------------------------------------------
// join

// The exact length of the joined string when every item's length is known
// without running magic; used to size the target once.
static STRLEN joined_length(SV **mark, SV **sp, STRLEN delimlen) {
    I32 items = (I32)(sp - mark);
    STRLEN len = items > 0 ? delimlen * (STRLEN)(items - 1) : 0;
    for (SV **p = mark + 1; p <= sp; p++) {
        SV *sv = *p;
        if (!sv || SvGMAGICAL(sv) || !SvOK(sv)) continue;
        STRLEN l;
        (void)SvPV(sv, l);
        len += l;
    }
    return len;
}

void Vorn_do_join(SV *sv, SV *del, SV **mark, SV **sp) {
    I32 items = (I32)(sp - mark);
    STRLEN delimlen;
    const char *delim = SvPV(del, delimlen);
    // The target may itself be the separator: keep the text apart first.
    if (del == sv && delimlen) delim = SvPVX(Vorn_sv_2mortal(Vorn_newSVpvn(delim, delimlen)));
    if (SvTYPE(sv) < SVt_PV) Vorn_sv_upgrade(sv, SVt_PV);
    if (items > 0 && SvLEN(sv) < (STRLEN)items + (STRLEN)(items - 1) * delimlen) {
        STRLEN len = joined_length(mark, sp, delimlen);
        SvGROW(sv, len + 1);
    }
    SV **p = mark + 1;
    if (items > 0 && *p && *p != sv) {
        STRLEN len;
        const char *s = SvPV(*p, len);
        Vorn_sv_setpvn(sv, s, len);
    } else if (items <= 0 || !*p) {
        Vorn_sv_setpvn(sv, "", 0);
    }
    for (p++; p <= sp; p++) {
        if (delimlen) Vorn_sv_catpvn(sv, delim, delimlen);
        if (*p) Vorn_sv_catsv(sv, *p);
    }
    SvSETMAGIC(sv);
}

// ------------------------------------------------------------------
// keys, values, and a hash in list context

// In scalar lvalue context (keys %h = 200) the target stands for the
// hash's size.
static SV *keys_lvalue(SV *targ, HV *keys) {
    if (SvTYPE(targ) < SVt_PVLV) {
        Vorn_sv_upgrade(targ, SVt_PVLV);
        Vorn_sv_magic(targ, 0, 'k', 0, 0);
    }
    LvTYPE(targ) = 'k';
    if (LvTARG(targ) != (SV *)keys) {
        SV *old = LvTARG(targ);
        LvTARG(targ) = Vorn_sv_newref((SV *)keys);
        Vorn_sv_free(old);
    }
    return targ;
}

static IV key_count(HV *keys) {
    if (!SvRMAGICAL(keys) || !Vorn_mg_find((SV *)keys, 'P')) return HvKEYS(keys);
    IV n = 0;
    while (Vorn_hv_iternext(keys)) n++;
    return n;
}

OP *Vorn_do_kv(void) {
    OP *o = VN_op;
    SV *hv = *VN_stack_sp--;
    bool both = o->op_type == OP_RV2HV || o->op_type == OP_PADHV;
    bool dokeys = both || o->op_type == OP_KEYS;
    bool dovalues = both || o->op_type == OP_VALUES;
    if (!hv) {
        if (o->op_flags & OPf_MOD) {
            SV *targ = vn_targ(o);
            if (SvTYPE(targ) == SVt_PVLV) {
                SV *old = LvTARG(targ);
                LvTARG(targ) = 0;
                Vorn_sv_free(old);
            }
            VN_stack_sp = vn_push(VN_stack_sp, targ);
        }
        return o->op_next;
    }
    bool realhv = SvTYPE(hv) == SVt_PVHV;
    HV *keys = realhv ? (HV *)hv : Vorn_avhv_keys((AV *)hv);
    (void)Vorn_hv_iterinit(keys);

    U8 gimme = vn_gimme(o);
    if (gimme == GIMME_VOID) return o->op_next;
    if (gimme == GIMME_SCALAR) {
        SV *targ = vn_targ(o);
        if (o->op_flags & OPf_MOD) {
            VN_stack_sp = vn_push(VN_stack_sp, keys_lvalue(targ, keys));
            return o->op_next;
        }
        Vorn_sv_setiv(targ, key_count(keys));
        SvSETMAGIC(targ);
        VN_stack_sp = vn_push(VN_stack_sp, targ);
        return o->op_next;
    }

    I32 per = (dokeys ? 1 : 0) + (dovalues ? 1 : 0);
    I32 want = (I32)HvKEYS(keys) * per;
    if (want > 0 && VN_stack_max - VN_stack_sp < want) VN_stack_sp = Vorn_stack_grow(VN_stack_sp, VN_stack_sp, want);
    HE *entry;
    // Fetching a tied value runs Vorn code: the stack is re-read for each.
    while ((entry = Vorn_hv_iternext(keys)) != 0) {
        if (dokeys) VN_stack_sp = vn_push(VN_stack_sp, Vorn_hv_iterkeysv(entry));
        if (dovalues) {
            SV *val = realhv ? Vorn_hv_iterval((HV *)hv, entry) : Vorn_avhv_iterval((AV *)hv, entry);
            VN_stack_sp = vn_push(VN_stack_sp, val);
        }
    }
    return o->op_next;
}
