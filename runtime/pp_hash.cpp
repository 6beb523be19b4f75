// pp_hash.cpp - the hash operators: each, keys, values, delete, exists.
// A pseudo-hash (an array whose first element maps keys to indices)
// answers each and exists through its key map.
#include "runtime/pp_ops_internal.h"

OP *Vorn_pp_each(void) {
    OP *o = VN_op;
    SV *hash = *VN_stack_sp--;
    U8 gimme = vn_gimme(o);
    bool realhv = SvTYPE(hash) == SVt_PVHV;
    // Iterating a tied hash runs Vorn code.
    HE *entry = realhv ? Vorn_hv_iternext((HV *)hash) : Vorn_avhv_iternext((AV *)hash);
    if (entry) {
        VN_stack_sp = vn_push(VN_stack_sp, Vorn_hv_iterkeysv(entry));
        if (gimme == GIMME_LIST) {
            SV *targ = vn_targ(o);
            SV *val = realhv ? Vorn_hv_iterval((HV *)hash, entry) : Vorn_avhv_iterval((AV *)hash, entry);
            Vorn_sv_setsv(targ, val);
            VN_stack_sp = vn_push(VN_stack_sp, targ);
        }
    } else if (gimme == GIMME_SCALAR) {
        VN_stack_sp = vn_push(VN_stack_sp, &VN_sv_undef);
    }
    return o->op_next;
}

OP *Vorn_pp_keys(void) { return Vorn_do_kv(); }
OP *Vorn_pp_values(void) { return Vorn_do_kv(); }

static SV *delete_one(SV *hv, SV *keysv, I32 flags) {
    if (!hv || SvTYPE(hv) != SVt_PVHV) Vorn_croak("Not a HASH reference");
    SV *sv = Vorn_hv_delete_ent((HV *)hv, keysv ? keysv : &VN_sv_undef, flags, 0);
    return sv ? sv : &VN_sv_undef;
}

// In void context the deleted values are dropped at once; with a slice
// every key is deleted and scalar context keeps the last value.
OP *Vorn_pp_delete(void) {
    OP *o = VN_op;
    U8 gimme = vn_gimme(o);
    I32 flags = gimme == GIMME_VOID ? G_DISCARD : 0;
    if (o->op_private & OPpSLICE) {
        SV *hv = *VN_stack_sp--;
        I32 markix = POPMARK;
        for (I32 i = markix + 1; VN_stack_base + i <= VN_stack_sp; i++)
            VN_stack_base[i] = delete_one(hv, VN_stack_base[i], flags);
        SV **mark = VN_stack_base + markix;
        if (flags) {
            VN_stack_sp = mark;
        } else if (gimme == GIMME_SCALAR) {
            SV *last = VN_stack_sp > mark ? *VN_stack_sp : &VN_sv_undef;
            VN_stack_sp = vn_push(mark, last);
        }
        return o->op_next;
    }
    SV *keysv = *VN_stack_sp--;
    SV *hv = *VN_stack_sp--;
    SV *sv = delete_one(hv, keysv, flags);
    if (!flags) VN_stack_sp = vn_push(VN_stack_sp, sv);
    return o->op_next;
}

OP *Vorn_pp_exists(void) {
    SV *keysv = *VN_stack_sp--;
    SV *hv = *VN_stack_sp;
    bool found;
    if (hv && SvTYPE(hv) == SVt_PVHV) found = Vorn_hv_exists_ent((HV *)hv, keysv, 0) != 0;
    else if (hv && SvTYPE(hv) == SVt_PVAV) found = Vorn_avhv_exists_ent((AV *)hv, keysv, 0) != 0;
    else Vorn_croak("Not a HASH reference");
    *VN_stack_sp = vn_bool(found);
    return VN_op->op_next;
}
