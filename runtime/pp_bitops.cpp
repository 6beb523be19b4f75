// pp_bitops.cpp - bit and, or and xor, on numbers or on strings.
//
// An operator works on numbers as soon as one operand has been used as a
// number (a private integer or float form); two plain strings are
// combined byte by byte instead.
#include "runtime/pp_ops_internal.h"

// ------------------------------------------------------------------
// Strings

// One pass of the operator over n bytes, eight at a time where possible.
// The words are moved with memcpy, so no alignment is assumed.
static void combine(I32 optype, char *d, const char *l, const char *r, STRLEN n) {
    STRLEN i = 0;
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
        uint64_t a, b;
        memcpy(&a, l + i, sizeof a);
        memcpy(&b, r + i, sizeof b);
        a = optype == OP_BIT_AND ? (a & b) : optype == OP_BIT_XOR ? (a ^ b) : (a | b);
        memcpy(d + i, &a, sizeof a);
    }
    for (; i < n; i++) {
        U8 a = (U8)l[i], b = (U8)r[i];
        d[i] = (char)(optype == OP_BIT_AND ? (a & b) : optype == OP_BIT_XOR ? (a ^ b) : (a | b));
    }
}

// Step 3: the destination's buffer, holding at least n bytes.
static char *vop_buffer(I32 optype, SV *sv, STRLEN n, STRLEN longest) {
    if (SvOK(sv) || SvTYPE(sv) > SVt_PVMG) {
        STRLEN cur;
        char *d = Vorn_sv_pvn_force(sv, &cur);
        if (cur < n) {
            d = SvGROW(sv, n + 1);
            memset(d + cur, 0, (size_t)(n - cur) + 1);
        }
        return d;
    }
    STRLEN need = optype == OP_BIT_AND ? n : longest;
    char *d = (char *)calloc((size_t)need + 1, 1);
    if (!d) Vorn_croak("%s", VN_no_mem);
    Vorn_sv_usepvn(sv, d, need);
    return SvPVX(sv);
}

void Vorn_do_vop(I32 optype, SV *sv, SV *left, SV *right) {
    // The destination is emptied first unless it is the left operand;
    // a right operand that is the destination is read from a copy.
    if (sv == right && sv != left) right = Vorn_sv_mortalcopy(right);
    if (sv != left || (optype != OP_BIT_AND && !SvOK(sv) && !SvGMAGICAL(sv))) Vorn_sv_setpvn(sv, "", 0);
    STRLEN ll, rl;
    const char *l = SvPV(left, ll);
    const char *r = SvPV(right, rl);
    STRLEN n = ll < rl ? ll : rl;
    // The left string may be the destination's own buffer, which the
    // steps below may move: its offset from the start is kept.
    bool own = sv == left;
    char *d = vop_buffer(optype, sv, n, ll > rl ? ll : rl);
    if (own) l = d;
    SvCUR(sv) = n;
    SvPOK_only(sv);
    combine(optype, d, l, r, n);
    if (optype != OP_BIT_AND && rl > n) Vorn_sv_catpvn(sv, r + n, rl - n);
    else if (optype != OP_BIT_AND && ll > n) Vorn_sv_catpvn(sv, l + n, ll - n);
    else SvPVX(sv)[n] = '\0';
    if (VN_tainting && VN_tainted) Vorn_sv_taint(sv);
}

// ------------------------------------------------------------------
// The ops

static OP *bit_op(int method, I32 optype) {
    OP *o = VN_op;
    if (vn_amagic_bin(method, (o->op_flags & OPf_STACKED) != 0)) return o->op_next;
    SV *right = VN_stack_sp[0], *left = VN_stack_sp[-1];
    SV *targ = vn_atarg(o, left);
    if (SvNIOKp(left) || SvNIOKp(right)) {
        if (o->op_private & OPp_HINT_INTEGER) {
            IV l = SvIV(left), r = SvIV(right);
            vn_setiv(targ, optype == OP_BIT_AND ? (l & r) : optype == OP_BIT_XOR ? (l ^ r) : (l | r));
        } else {
            UV l = SvUV(left), r = SvUV(right);
            vn_setuv(targ, optype == OP_BIT_AND ? (l & r) : optype == OP_BIT_XOR ? (l ^ r) : (l | r));
        }
    } else {
        Vorn_do_vop(optype, targ, left, right);
    }
    return vn_bin_result(targ);
}

OP *Vorn_pp_bit_and(void) { return bit_op(AMG_BIT_AND, OP_BIT_AND); }
OP *Vorn_pp_bit_xor(void) { return bit_op(AMG_BIT_XOR, OP_BIT_XOR); }
OP *Vorn_pp_bit_or(void) { return bit_op(AMG_BIT_OR, OP_BIT_OR); }
