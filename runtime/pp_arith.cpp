// pp_arith.cpp - arithmetic: the floating operators, modulo, the 32-bit
// integer variants, increment and decrement, shifts, negation, not and
// complement, the math functions, hex and oct, and random numbers.
//
// The floating operators always compute in doubles: an integer fast path
// would wrap where a double does not. Operands are read right first, then
// left, and the result replaces both only after every operand (and any
// magic it runs) has been read.
#include "runtime/pp_ops_internal.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

// ------------------------------------------------------------------
// Conversions and shared steps

IV Vorn_cast_iv(NV d) {
    if (d != d) return 0;
    if (d >= 2147483647.0) return IV_MAX;
    if (d <= -2147483648.0) return IV_MIN;
    return (IV)d;
}

// A negative double has no unsigned value of its own: it gives the bits
// of its signed conversion.
static inline UV cast_uv(NV d) {
    if (d != d) return 0;
    if (d < 0.0) return (UV)Vorn_cast_iv(d);
    if (d >= 4294967295.0) return UV_MAX;
    return (UV)d;
}

UV Vorn_cast_uv(NV d) { return cast_uv(d); }

void Vorn_repeatcpy(char *to, const char *from, I32 len, I32 count) {
    if (len <= 0 || count <= 0) return;
    if (len == 1) {
        memset(to, *from, (size_t)count);
        return;
    }
    for (I32 i = 0; i < count; i++, to += len) memcpy(to, from, (size_t)len);
}

bool vn_amagic_bin_call(int method, bool assign) {
    SV *left = VN_stack_sp[-1], *right = VN_stack_sp[0];
    SV *res = Vorn_amagic_call(left, right, method, assign ? AMGf_assign : 0);
    if (!res) return false;
    if (assign) {
        Vorn_sv_setsv(left, res);
        SvSETMAGIC(left);
        res = left;
    }
    SV **sp = VN_stack_sp - 1;
    *sp = res;
    VN_stack_sp = sp;
    return true;
}

bool vn_amagic_un_call(int method) {
    SV *arg = *VN_stack_sp;
    SV *res = Vorn_amagic_call(arg, &VN_sv_undef, method, AMGf_noright | AMGf_unary);
    if (!res) return false;
    *VN_stack_sp = res;
    return true;
}

static inline bool assign_form(void) {
    return (VN_op->op_flags & OPf_STACKED) != 0;
}

// ------------------------------------------------------------------
// Floating operators

// The common body of the floating operators: the overload test, the
// operands (right first), the result into the target. In the assignment
// form of add and subtract an accumulator that was never set counts as 0
// without being read, so that it gives no "uninitialized" warning.
static __attribute__((noinline)) OP *float_binop_general(int method, float_kind kind) {
    bool assign = assign_form();
    if (vn_amagic_bin(method, assign)) return VN_op->op_next;
    SV *right = VN_stack_sp[0], *left = VN_stack_sp[-1];
    NV r = vn_num(right), l;
    bool soft_left = kind == FLOAT_ADD || kind == FLOAT_SUBTRACT;
    if (soft_left && assign && !SvOK(left) && !SvGMAGICAL(left)) l = 0.0;
    else l = vn_num(left);
    if (kind == FLOAT_DIVIDE && r == 0.0) Vorn_croak("Illegal division by zero");
    NV value = vn_float_compute(kind, l, r);
    SV *targ = vn_atarg(VN_op, VN_stack_sp[-1]);
    vn_setnv(targ, value);
    return vn_bin_result(targ);
}

// The plain case (vn_float_quick) without a call; anything else goes to
// the general body.
static VN_OP_INLINE OP *float_binop(int method, float_kind kind) {
    SV **sp = VN_stack_sp;
    OP *op = VN_op;
    SV *targ = vn_float_quick(op, kind, sp[-1], sp[0], false);
    if (!targ) return float_binop_general(method, kind);
    sp[-1] = targ;
    VN_stack_sp = sp - 1;
    return op->op_next;
}
OP *Vorn_pp_add(void) { return float_binop(AMG_ADD, FLOAT_ADD); }
OP *Vorn_pp_subtract(void) { return float_binop(AMG_SUBTRACT, FLOAT_SUBTRACT); }
OP *Vorn_pp_multiply(void) { return float_binop(AMG_MULTIPLY, FLOAT_MULTIPLY); }
OP *Vorn_pp_divide(void) { return float_binop(AMG_DIVIDE, FLOAT_DIVIDE); }
OP *Vorn_pp_pow(void) { return float_binop(AMG_POW, FLOAT_POW); }

// ------------------------------------------------------------------
// Modulo

// An operand as a magnitude and a sign: an integer and nothing else is
// used as it is, anything else through its double.
static VN_OP_INLINE UV modulo_magnitude(SV *sv, bool *neg) {
    if (vn_int_only(sv)) {
        IV iv = SvIVX(sv);
        *neg = iv < 0;
        return *neg ? (UV)0 - (UV)iv : (UV)iv;
    }
    NV d = vn_num(sv);
    *neg = d < 0.0;
    return cast_uv(*neg ? -d : d);
}

// The result takes the sign of the right operand: -7 % 3 is 2, 7 % -3
// is -2.
OP *Vorn_pp_modulo(void) {
    if (vn_amagic_bin(AMG_MODULO, assign_form())) return VN_op->op_next;
    bool right_neg, left_neg;
    UV right = modulo_magnitude(VN_stack_sp[0], &right_neg);
    UV left = modulo_magnitude(VN_stack_sp[-1], &left_neg);
    if (!right) Vorn_croak("Illegal modulus zero");
    UV ans = left % right;
    if (left_neg != right_neg && ans) ans = right - ans;
    SV *targ = vn_atarg(VN_op, VN_stack_sp[-1]);
    if (!right_neg) vn_setuv(targ, ans);
    else if (ans <= (UV)IV_MAX + 1) vn_setiv(targ, (IV)((UV)0 - ans));
    else Vorn_sv_setnv(targ, -(NV)ans);
    return vn_bin_result(targ);
}

// ------------------------------------------------------------------
// Integer variants: 32-bit two's complement, wrapping

static inline void int_operands(IV *l, IV *r) {
    *r = SvIV(VN_stack_sp[0]);
    *l = SvIV(VN_stack_sp[-1]);
}

static inline OP *int_result(IV value) {
    SV *targ = vn_atarg(VN_op, VN_stack_sp[-1]);
    vn_setiv(targ, value);
    return vn_bin_result(targ);
}

OP *Vorn_pp_i_add(void) {
    if (vn_amagic_bin(AMG_ADD, assign_form())) return VN_op->op_next;
    IV l, r;
    int_operands(&l, &r);
    return int_result((IV)((UV)l + (UV)r));
}

OP *Vorn_pp_i_subtract(void) {
    if (vn_amagic_bin(AMG_SUBTRACT, assign_form())) return VN_op->op_next;
    IV l, r;
    int_operands(&l, &r);
    return int_result((IV)((UV)l - (UV)r));
}

OP *Vorn_pp_i_multiply(void) {
    if (vn_amagic_bin(AMG_MULTIPLY, assign_form())) return VN_op->op_next;
    IV l, r;
    int_operands(&l, &r);
    return int_result((IV)((UV)l * (UV)r));
}

// Truncates toward zero. The one quotient that does not fit, that of
// -2147483648 by -1, wraps to -2147483648 instead of trapping.
OP *Vorn_pp_i_divide(void) {
    if (vn_amagic_bin(AMG_DIVIDE, assign_form())) return VN_op->op_next;
    IV l, r;
    int_operands(&l, &r);
    if (r == 0) Vorn_croak("Illegal division by zero");
    return int_result(r == -1 ? (IV)((UV)0 - (UV)l) : l / r);
}

// The sign of the left operand; any number modulo -1 is 0.
OP *Vorn_pp_i_modulo(void) {
    if (vn_amagic_bin(AMG_MODULO, assign_form())) return VN_op->op_next;
    IV l, r;
    int_operands(&l, &r);
    if (r == 0) Vorn_croak("Illegal modulus zero");
    return int_result(r == -1 ? 0 : l % r);
}

OP *Vorn_pp_i_negate(void) {
    if (vn_amagic_un(AMG_NEG)) return VN_op->op_next;
    IV v = SvIV(*VN_stack_sp);
    SV *targ = vn_targ(VN_op);
    vn_setiv(targ, (IV)((UV)0 - (UV)v));
    return vn_un_result(targ);
}

// ------------------------------------------------------------------
// Increment and decrement

static void check_modifiable(SV *sv) {
    if (SvREADONLY(sv) || SvTYPE(sv) > SVt_PVLV) Vorn_croak("%s", VN_no_modify);
}

// A double with nothing to fetch, refuse or let go of steps as the
// general step would: it becomes a double only, one more or one less.
static inline bool plain_double_step(SV *sv, NV by) {
    U32 f = sv->flags;
    if ((f & (SVs_GET_MAGIC | SVf_READONLY | SVf_REF | SVf_OFFSET | SVp_NUM_OK)) != SVp_NUM_OK) return false;
    sv->flags = (f & ~(SVf_ALL_OK | SVf_OVERLOADED)) | SVf_NUM_ONLY;
    SvNVX(sv) += by;
    return true;
}

// An integer and nothing else steps in place while it cannot overflow;
// everything else takes the general step (with the string increment).
static inline void step_up(SV *sv) {
    if (vn_int_only(sv) && SvIVX(sv) != IV_MAX) {
        ++SvIVX(sv);
        sv->flags &= ~(SVp_NUM_OK | SVp_STR_OK);
    } else if (!plain_double_step(sv, 1.0)) {
        Vorn_sv_inc(sv);
    }
    SvSETMAGIC(sv);
}

static inline void step_down(SV *sv) {
    if (vn_int_only(sv) && SvIVX(sv) != IV_MIN) {
        --SvIVX(sv);
        sv->flags &= ~(SVp_NUM_OK | SVp_STR_OK);
    } else if (!plain_double_step(sv, -1.0)) {
        Vorn_sv_dec(sv);
    }
    SvSETMAGIC(sv);
}

// The copy of the old value that Vorn_sv_setsv would make, done here for
// a number without a string into a target that needs no upgrade or side
// step for it. Returns false, having done nothing, for everything else.
static inline bool copy_plain_number(SV *targ, SV *sv) {
    U32 sf = sv->flags, tf = targ->flags;
    U32 tt = tf & SVTYPEMASK;
    if (targ == sv || !vn_plain_targ(tf)) return false;
    const U32 kept = ~(SVf_ALL_OK | SVf_OVERLOADED);
    switch (sf & SVTYPEMASK) {
    case SVt_IV:
        if (!(sf & SVf_INT_OK) || !(tt == SVt_IV || tt == SVt_PVIV || tt == SVt_PVNV)) return false;
        targ->flags = (tf & kept) | SVf_INT_ONLY;
        SvIVX(targ) = SvIVX(sv);
        return true;
    case SVt_NV:
        if (!(sf & SVf_NUM_OK) || !(tt == SVt_NV || tt == SVt_PVNV)) return false;
        targ->flags = (tf & kept) | SVf_NUM_ONLY;
        SvNVX(targ) = SvNVX(sv);
        return true;
    case SVt_PVNV:
        if ((sf & (SVf_REF | SVp_STR_OK)) || tt != SVt_PVNV) return false;
        if (sf & SVp_NUM_OK) {
            U32 nf = (tf & kept) | SVf_NUM_ONLY;
            SvNVX(targ) = SvNVX(sv);
            if (sf & SVf_INT_OK) {
                nf |= SVf_INT_ONLY;
                SvIVX(targ) = SvIVX(sv);
            }
            targ->flags = nf;
            return true;
        }
        if (sf & SVp_INT_OK) {
            targ->flags = (tf & kept) | SVf_INT_ONLY;
            SvIVX(targ) = SvIVX(sv);
            return true;
        }
        return false;
    default:
        return false;
    }
}

OP *Vorn_pp_preinc(void) {
    SV *sv = *VN_stack_sp;
    check_modifiable(sv);
    step_up(sv);
    return VN_op->op_next;
}

OP *Vorn_pp_predec(void) {
    SV *sv = *VN_stack_sp;
    check_modifiable(sv);
    step_down(sv);
    return VN_op->op_next;
}

// The old value goes to the target; an undefined one reads as 0.
OP *Vorn_pp_postinc(void) {
    SV *sv = *VN_stack_sp;
    check_modifiable(sv);
    SV *targ = vn_targ(VN_op);
    if (!copy_plain_number(targ, sv)) Vorn_sv_setsv(targ, sv);
    step_up(sv);
    if (!SvOK(targ)) Vorn_sv_setiv(targ, 0);
    *VN_stack_sp = targ;
    return VN_op->op_next;
}

OP *Vorn_pp_postdec(void) {
    SV *sv = *VN_stack_sp;
    check_modifiable(sv);
    SV *targ = vn_targ(VN_op);
    if (!copy_plain_number(targ, sv)) Vorn_sv_setsv(targ, sv);
    step_down(sv);
    *VN_stack_sp = targ;
    return VN_op->op_next;
}

// The integer forms step alike: the integer hint changes nothing here.
OP *Vorn_pp_i_preinc(void) { return Vorn_pp_preinc(); }
OP *Vorn_pp_i_predec(void) { return Vorn_pp_predec(); }
OP *Vorn_pp_i_postinc(void) { return Vorn_pp_postinc(); }
OP *Vorn_pp_i_postdec(void) { return Vorn_pp_postdec(); }

// ------------------------------------------------------------------
// Shifts: only the low five bits of the count are used

static inline bool integer_hint(void) {
    return (VN_op->op_private & OPp_HINT_INTEGER) != 0;
}

static OP *shift_op(int method, bool left) {
    if (vn_amagic_bin(method, assign_form())) return VN_op->op_next;
    unsigned count = (unsigned)SvIV(VN_stack_sp[0]) & 31u;
    SV *l = VN_stack_sp[-1];
    SV *targ = vn_atarg(VN_op, l);
    if (integer_hint()) {
        IV i = SvIV(l);
        vn_setiv(targ, left ? (IV)((UV)i << count) : (IV)(i >> count));
    } else {
        UV u = SvUV(l);
        vn_setuv(targ, left ? u << count : u >> count);
    }
    return vn_bin_result(targ);
}

OP *Vorn_pp_left_shift(void) { return shift_op(AMG_LSHIFT, true); }
OP *Vorn_pp_right_shift(void) { return shift_op(AMG_RSHIFT, false); }

// ------------------------------------------------------------------
// Negation, not, complement

// A number read from its private forms, which get-magic has refreshed.
static NV private_nv(SV *sv) {
    if (SvNOKp(sv)) return SvNVX(sv);
    if (SvIOKp(sv)) return (NV)SvIVX(sv);
    return SvNV(sv);
}

// A string negates as a word when it looks like one: "foo" gives "-foo",
// "-foo" gives "+foo", "+foo" gives "-foo"; any other string negates its
// number.
static void negate_string(SV *targ, SV *sv) {
    STRLEN len;
    const char *s = SvPV(sv, len);
    U8 c = len ? (U8)s[0] : 0;
    if (vn_is_idfirst(c) || (vn_in_utf8() && c >= 0xC0 && Vorn_is_utf8_idfirst((U8 *)s))) {
        Vorn_sv_setpvn(targ, "-", 1);
        Vorn_sv_catsv(targ, sv);
    } else if (c == '+' || c == '-') {
        Vorn_sv_setsv(targ, sv);
        STRLEN tlen;
        char *t = Vorn_sv_pvn_force(targ, &tlen);
        *t = c == '-' ? '+' : '-';
        SvPOK_only(targ);
    } else {
        Vorn_sv_setnv(targ, -SvNV(sv));
    }
}

OP *Vorn_pp_negate(void) {
    if (vn_amagic_un(AMG_NEG)) return VN_op->op_next;
    SV *sv = *VN_stack_sp;
    SV *targ = vn_targ(VN_op);
    SvGETMAGIC(sv);
    U32 f = sv->flags;
    if ((f & (SVp_INT_OK | SVp_NUM_OK | SVp_STR_OK)) == SVp_INT_OK && SvIVX(sv) != IV_MIN)
        vn_setiv(targ, -SvIVX(sv));
    else if ((f & (SVp_INT_OK | SVp_NUM_OK)) || !(f & SVp_STR_OK))
        vn_setnv(targ, -private_nv(sv));
    else
        negate_string(targ, sv);
    return vn_un_result(targ);
}

OP *Vorn_pp_not(void) {
    if (vn_amagic_un(AMG_NOT)) return VN_op->op_next;
    *VN_stack_sp = vn_bool(!SvTRUE(*VN_stack_sp));
    return VN_op->op_next;
}

// Complements every byte of the target's string, a word at a time where
// the run is long enough.
static void complement_bytes(char *s, STRLEN len) {
    STRLEN i = 0;
    for (; i + sizeof(uint64_t) <= len; i += sizeof(uint64_t)) {
        uint64_t w;
        memcpy(&w, s + i, sizeof w);
        w = ~w;
        memcpy(s + i, &w, sizeof w);
    }
    for (; i < len; i++) s[i] = (char)~(U8)s[i];
}

OP *Vorn_pp_complement(void) {
    if (vn_amagic_un(AMG_COMPLEMENT)) return VN_op->op_next;
    SV *sv = *VN_stack_sp;
    SV *targ = vn_targ(VN_op);
    if (SvNIOKp(sv)) {
        if (integer_hint()) Vorn_sv_setiv(targ, ~SvIV(sv));
        else Vorn_sv_setuv(targ, ~SvUV(sv));
    } else {
        if (targ != sv) Vorn_sv_setsv(targ, sv);
        STRLEN len;
        char *s = Vorn_sv_pvn_force(targ, &len);
        complement_bytes(s, len);
        SvPOK_only(targ);
    }
    return vn_un_result(targ);
}

// ------------------------------------------------------------------
// Math functions

static OP *unary_float(NV value) {
    SV *targ = vn_targ(VN_op);
    vn_setnv(targ, value);
    return vn_un_result(targ);
}

OP *Vorn_pp_atan2(void) {
    if (vn_amagic_bin(AMG_ATAN2, false)) return VN_op->op_next;
    NV r = vn_num(VN_stack_sp[0]);
    NV l = vn_num(VN_stack_sp[-1]);
    SV *targ = vn_targ(VN_op);
    vn_setnv(targ, atan2(l, r));
    return vn_bin_result(targ);
}

OP *Vorn_pp_sin(void) {
    if (vn_amagic_un(AMG_SIN)) return VN_op->op_next;
    return unary_float(sin(vn_num(*VN_stack_sp)));
}

OP *Vorn_pp_cos(void) {
    if (vn_amagic_un(AMG_COS)) return VN_op->op_next;
    return unary_float(cos(vn_num(*VN_stack_sp)));
}

OP *Vorn_pp_exp(void) {
    if (vn_amagic_un(AMG_EXP)) return VN_op->op_next;
    return unary_float(exp(vn_num(*VN_stack_sp)));
}

OP *Vorn_pp_log(void) {
    if (vn_amagic_un(AMG_LOG)) return VN_op->op_next;
    NV value = vn_num(*VN_stack_sp);
    if (value <= 0.0) Vorn_croak("Can't take log of %g", value);
    return unary_float(log(value));
}

OP *Vorn_pp_sqrt(void) {
    if (vn_amagic_un(AMG_SQRT)) return VN_op->op_next;
    NV value = vn_num(*VN_stack_sp);
    if (value < 0.0) Vorn_croak("Can't take sqrt of %g", value);
    return unary_float(sqrt(value));
}

// Truncates toward zero; the result is an integer when it fits one.
OP *Vorn_pp_int(void) {
    SV *sv = *VN_stack_sp;
    SV *targ = vn_targ(VN_op);
    if (vn_int_only(sv)) {
        vn_setiv(targ, SvIVX(sv));
    } else {
        NV value = vn_num(sv), whole;
        if (value >= 0.0) {
            (void)modf(value, &whole);
        } else {
            (void)modf(-value, &whole);
            whole = -whole;
        }
        IV iv = Vorn_cast_iv(whole);
        if ((NV)iv == whole) vn_setiv(targ, iv);
        else vn_setnv(targ, whole);
    }
    return vn_un_result(targ);
}

OP *Vorn_pp_abs(void) {
    if (vn_amagic_un(AMG_ABS)) return VN_op->op_next;
    SV *sv = *VN_stack_sp;
    SV *targ = vn_targ(VN_op);
    if (vn_int_only(sv) && SvIVX(sv) != IV_MIN) {
        IV iv = SvIVX(sv);
        vn_setiv(targ, iv < 0 ? -iv : iv);
    } else {
        NV value = vn_num(sv);
        vn_setnv(targ, value < 0.0 ? -value : value);
    }
    return vn_un_result(targ);
}

// ------------------------------------------------------------------
// hex and oct

UV Vorn_scan_oct(const char *start, I32 len, I32 *retlen) {
    const char *s = start;
    UV value = 0;
    bool overflowed = false;
    for (; len > 0 && *s >= '0' && *s <= '7'; s++, len--) {
        UV n = value << 3;
        if (!overflowed && (n >> 3) != value) {
            Vorn_warn("Integer overflow in octal number");
            overflowed = true;
        }
        value = n | (UV)(*s - '0');
    }
    if (len > 0 && (*s == '8' || *s == '9') && Vorn_ckwarn(OPW_OCTAL))
        Vorn_warner(OPW_OCTAL, "Illegal octal digit ignored");
    if (retlen) *retlen = (I32)(s - start);
    return value;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

UV Vorn_scan_hex(const char *start, I32 len, I32 *retlen) {
    const char *s = start;
    UV value = 0;
    bool overflowed = false;
    for (; len > 0 && *s; s++, len--) {
        int digit = hex_value(*s);
        if (digit < 0) {
            // Underscores separate digits; a leading x is the prefix.
            if (*s == '_' || (*s == 'x' && !value)) continue;
            if (Vorn_ckwarn(OPW_MISC)) Vorn_warner(OPW_MISC, "Illegal hex digit ignored");
            break;
        }
        UV n = value << 4;
        if (!overflowed && (n >> 4) != value) {
            Vorn_warn("Integer overflow in hex number");
            overflowed = true;
        }
        value = n | (UV)digit;
    }
    if (retlen) *retlen = (I32)(s - start);
    return value;
}

// The scans read at most this many characters.
static const I32 SCAN_LIMIT = 99;

static I32 scan_length(STRLEN len) {
    return len < (STRLEN)SCAN_LIMIT ? (I32)len : SCAN_LIMIT;
}

OP *Vorn_pp_hex(void) {
    STRLEN len;
    const char *s = SvPV(*VN_stack_sp, len);
    I32 used;
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setuv(targ, Vorn_scan_hex(s, scan_length(len), &used));
    return vn_un_result(targ);
}

OP *Vorn_pp_oct(void) {
    STRLEN len;
    const char *s = SvPV(*VN_stack_sp, len);
    const char *end = s + len;
    while (s < end && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\f' || *s == '\r')) s++;
    if (s < end && *s == '0') s++;
    I32 used;
    UV value;
    if (s < end && *s == 'x') {
        s++;
        value = Vorn_scan_hex(s, scan_length((STRLEN)(end - s)), &used);
    } else {
        value = Vorn_scan_oct(s, scan_length((STRLEN)(end - s)), &used);
    }
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setuv(targ, value);
    return vn_un_result(targ);
}

// ------------------------------------------------------------------
// Random numbers: the additive-feedback generator with 31 words of state
// and taps 3 apart, seeded by a linear congruence

enum { RAND_DEG = 31, RAND_SEP = 3 };

static U32 random_next(void) {
    U32 *r = VN_random_state;
    r[VN_random_fptr] += r[VN_random_rptr];
    U32 out = (r[VN_random_fptr] >> 1) & 0x7FFFFFFFu;
    if (++VN_random_fptr >= RAND_DEG) {
        VN_random_fptr = 0;
        ++VN_random_rptr;
    } else if (++VN_random_rptr >= RAND_DEG) {
        VN_random_rptr = 0;
    }
    return out;
}

static void random_seed(U32 seed) {
    U32 *r = VN_random_state;
    r[0] = seed;
    for (int i = 1; i < RAND_DEG; i++) r[i] = 1103515245u * r[i - 1] + 12345u;
    VN_random_fptr = RAND_SEP;
    VN_random_rptr = 0;
    for (int i = 0; i < 10 * RAND_DEG; i++) (void)random_next();
    VN_srand_called = true;
}

// Four bytes of the system's random source when it gives a non-zero
// value; otherwise a mix of the time, the process and two addresses.
static U32 automatic_seed(void) {
    U32 seed = 0;
    int fd = open("/dev/urandom", O_RDONLY);
    if (fd >= 0) {
        if (read(fd, &seed, sizeof seed) != (ssize_t)sizeof seed) seed = 0;
        close(fd);
    }
    if (seed) return seed;
    struct timeval tv;
    gettimeofday(&tv, 0);
    volatile int local = 0;
    U32 stack = (U32)(uintptr_t)VN_stack_sp;
    U32 addr = (U32)(uintptr_t)&local;
    return 1000003u * (U32)tv.tv_sec + 3u * (U32)tv.tv_usec + 269u * (U32)getpid() + 73819u * stack +
           26107u * addr;
}

OP *Vorn_pp_rand(void) {
    NV max = 1.0;
    bool operand = vn_has_operand(VN_op);
    if (operand) max = SvNV(*VN_stack_sp);
    if (max == 0.0) max = 1.0;
    if (!VN_srand_called) random_seed(automatic_seed());
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setnv(targ, max * ((NV)random_next() / 2147483648.0));
    SvSETMAGIC(targ);
    if (operand) *VN_stack_sp = targ;
    else VN_stack_sp = vn_push(VN_stack_sp, targ);
    return VN_op->op_next;
}

OP *Vorn_pp_srand(void) {
    if (vn_has_operand(VN_op)) {
        random_seed(SvUV(*VN_stack_sp));
        *VN_stack_sp = &VN_sv_yes;
    } else {
        random_seed(automatic_seed());
        VN_stack_sp = vn_push(VN_stack_sp, &VN_sv_yes);
    }
    return VN_op->op_next;
}
