// pp_trans.cpp - the transliteration op: tr on the bound value, or on $_.
#include "runtime/pp_ops_internal.h"

OP *Vorn_pp_trans(void) {
    SV **sp = VN_stack_sp;
    SV *sv;
    if (VN_op->op_flags & OPf_STACKED) sv = *sp--;
    else sv = GvSV(VN_defgv);
    VN_stack_sp = sp;
    I32 count = Vorn_do_trans(sv);
    SV *result = Vorn_sv_newmortal();
    Vorn_sv_setiv(result, count);
    VN_stack_sp = vn_push(VN_stack_sp, result);
    return VN_op->op_next;
}
