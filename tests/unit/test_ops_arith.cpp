// Arithmetic, comparison and bit ops run on hand-built ops: doubles with
// no integer wrap, modulo signs, the 32-bit variants, shifts, NaN rules,
// string and numeric bit operations, negation, increments, the math
// functions, hex and oct, random numbers and overloaded operators.
#include "ops_support.h"

#include <math.h>

using namespace ops;

namespace {

// Expected values are written as text, so each check covers the operator and the number-to-string
// conversion together.
class ArithOps : public OpsTest {
protected:
    // Flags stay 0 here, so the result does not land in the left operand as it does with
    // OPf_STACKED. The tests pass 0x01 in priv to get signed results from the bit operators.
    std::string binop(int type, SV *l, SV *r, U8 priv = 0) { return str(run1(make(type, 0, priv), {l, r})); }
    // OPf_KIDS tells the op that an operand is on the stack; compare OP_RAND below, which is also
    // run without it.
    std::string unop(int type, SV *a, U8 priv = 0) { return str(run1(make(type, OPf_KIDS, priv), {a})); }
};

struct BinCase {
    int type;
    double l, r;
    const char *want;
};

TEST_F(ArithOps, FloatingOperatorsComputeInDoubles) {
    // The products and sums step just outside 32 bits: 2147483647 + 1 has to give 2147483648, not
    // a negative number. 1e300 * 1e10 is beyond the largest double, so it becomes inf rather than
    // an error.
    const BinCase cases[] = {
        {OP_DIVIDE, 7, 2, "3.5"},
        {OP_POW, 2, 0.5, "1.4142135623731"},
        {OP_MULTIPLY, 1e300, 1e10, "inf"},
        {OP_ADD, 2147483647, 1, "2147483648"},
        {OP_SUBTRACT, -2147483648.0, 1, "-2147483649"},
        {OP_MULTIPLY, 65536, 65536, "4294967296"},
    };
    for (const BinCase &c : cases)
        EXPECT_EQ(binop(c.type, nv(c.l), nv(c.r)), c.want) << VN_op_name[c.type] << " " << c.l << " " << c.r;
    // Integer operands do not wrap either.
    EXPECT_EQ(binop(OP_ADD, iv(IV_MAX), iv(1)), "2147483648");
}

TEST_F(ArithOps, ModuloTakesTheSignOfTheRightOperand) {
    // When the signs differ and the remainder is not zero, the result is moved to the right
    // operand's side: -10 % 3 leaves 1, and 3 - 1 = 2; 10 % -3 gives 1 - 3 = -2. A zero remainder
    // stays 0, as 9 % -3 shows. Fractions are cut first, so 7.5 % 2 is 7 % 2. 4294967295 does not
    // fit a signed 32-bit integer, yet must still count as odd.
    const BinCase cases[] = {
        {OP_MODULO, 10, 3, "1"},   {OP_MODULO, -10, 3, "2"},  {OP_MODULO, 10, -3, "-2"},
        {OP_MODULO, -10, -3, "-1"}, {OP_MODULO, 7.5, 2, "1"},  {OP_MODULO, 4294967295.0, 2, "1"},
        {OP_MODULO, 9, -3, "0"},
    };
    for (const BinCase &c : cases) EXPECT_EQ(binop(c.type, nv(c.l), nv(c.r)), c.want) << c.l << " % " << c.r;
    EXPECT_EQ(binop(OP_MODULO, iv(-10), iv(3)), "2");
    // The magnitude of IV_MIN, 2147483648, has no positive IV. It leaves 2 when divided by 3, and
    // 3 - 2 = 1.
    EXPECT_EQ(binop(OP_MODULO, iv(IV_MIN), iv(3)), "1");
}

TEST_F(ArithOps, ZeroDivisorsAreFatal) {
    EXPECT_EQ(fatal([&] { binop(OP_DIVIDE, iv(1), iv(0)); }), "Illegal division by zero.\n");
    EXPECT_EQ(fatal([&] { binop(OP_I_DIVIDE, iv(1), iv(0)); }), "Illegal division by zero.\n");
    // The divisor is cut to an integer before the zero test, so 0.5 counts as 0.
    EXPECT_EQ(fatal([&] { binop(OP_MODULO, iv(1), nv(0.5)); }), "Illegal modulus zero.\n");
    EXPECT_EQ(fatal([&] { binop(OP_I_MODULO, iv(1), iv(0)); }), "Illegal modulus zero.\n");
}

TEST_F(ArithOps, IntegerVariantsWrapIn32Bits) {
    EXPECT_EQ(binop(OP_I_ADD, iv(IV_MAX), iv(1)), "-2147483648");
    EXPECT_EQ(binop(OP_I_SUBTRACT, iv(IV_MIN), iv(1)), "2147483647");
    // The product is 2 to the 32nd, whose low 32 bits are all zero; the plain OP_MULTIPLY gives
    // 4294967296 for the same operands.
    EXPECT_EQ(binop(OP_I_MULTIPLY, iv(65536), iv(65536)), "0");
    EXPECT_EQ(binop(OP_I_DIVIDE, iv(-7), iv(2)), "-3");
    // Unlike OP_MODULO, the integer form takes the sign of the left operand, to match a quotient
    // cut toward zero: -7 = 3 * -2 - 1.
    EXPECT_EQ(binop(OP_I_MODULO, iv(-7), iv(3)), "-1");
    // Both operands are cut before dividing: 7 / 2 gives 3, while 7.9 / 2.9 is about 2.7 and would
    // give 2.
    EXPECT_EQ(binop(OP_I_DIVIDE, nv(7.9), nv(2.9)), "3");
    // The one quotient that does not fit wraps instead of trapping.
    EXPECT_EQ(binop(OP_I_DIVIDE, iv(IV_MIN), iv(-1)), "-2147483648");
    // In C++ this remainder is undefined, because the matching quotient overflows, so the op needs
    // its own path to reach 0.
    EXPECT_EQ(binop(OP_I_MODULO, iv(IV_MIN), iv(-1)), "0");
    EXPECT_EQ(unop(OP_I_NEGATE, iv(IV_MIN)), "-2147483648");
}

TEST_F(ArithOps, AssignmentFormWritesTheLeftOperand) {
    SV *acc = Vorn_newSV(0);
    // Warnings are on so that the empty warning text below proves something.
    VN_dowarn = 1;
    std::string err = warnings([&] {
        // OPf_STACKED makes the left operand the target, so the op must hand back acc itself and
        // not a temporary.
        SV *out = run1(make(OP_ADD, OPf_STACKED), {acc, iv(5)});
        EXPECT_EQ(out, acc);
    });
    EXPECT_EQ(err, "") << "an undefined accumulator reads as 0 silently";
    EXPECT_EQ(str(acc), "5");
    Vorn_sv_free(acc);
}

TEST_F(ArithOps, ShiftCountsAreTakenModulo32) {
    // 33 modulo 32 is 1, so the value moves by one bit; a count of 32 becomes 0 and leaves it
    // unchanged. C++ leaves shifts of 32 or more on a 32-bit value undefined, hence the reduction.
    EXPECT_EQ(binop(OP_LEFT_SHIFT, iv(1), iv(33)), "2");
    EXPECT_EQ(binop(OP_LEFT_SHIFT, iv(1), iv(32)), "1");
    EXPECT_EQ(binop(OP_LEFT_SHIFT, iv(1), iv(31)), "2147483648");
    EXPECT_EQ(binop(OP_RIGHT_SHIFT, iv(-1), iv(1)), "2147483647");
    // With 0x01 the value is signed and the sign bit is copied in, so -1 stays -1. Without it, -1
    // is read as 4294967295 and halves to 2147483647.
    EXPECT_EQ(binop(OP_RIGHT_SHIFT, iv(-1), iv(1), 0x01), "-1");
    EXPECT_EQ(binop(OP_LEFT_SHIFT, iv(1), iv(31), 0x01), "-2147483648");
}

TEST_F(ArithOps, NaNComparesFalseExceptNotEqual) {
    SV *inf = nv(INFINITY);
    // Infinity minus infinity is NaN under IEEE rules.
    SV *nan = run1(make(OP_SUBTRACT), {inf, inf});
    const int falses[] = {OP_LT, OP_LE, OP_GT, OP_GE, OP_EQ};
    // Comparisons answer with the shared VN_sv_yes and VN_sv_no, so the checks compare addresses,
    // not text.
    for (int type : falses) EXPECT_EQ(run1(make(type), {nan, nan}), &VN_sv_no) << VN_op_name[type];
    EXPECT_EQ(run1(make(OP_NE), {nan, nan}), &VN_sv_yes);
    // No order exists between NaN and a number, so the three-way result is undefined rather than
    // -1, 0 or 1.
    EXPECT_EQ(run1(make(OP_NCMP), {nan, iv(0)}), &VN_sv_undef);
    EXPECT_EQ(binop(OP_NCMP, iv(1), iv(2)), "-1");
    EXPECT_EQ(binop(OP_NCMP, nv(2.5), nv(2.5)), "0");
    // The integer form cuts 2.9 to 2 before comparing, so the operands are equal.
    EXPECT_EQ(binop(OP_I_NCMP, nv(2.9), iv(2)), "0");
    EXPECT_EQ(run1(make(OP_I_LT), {iv(-1), iv(0)}), &VN_sv_yes);
    EXPECT_EQ(run1(make(OP_EQ), {pv("1.0"), iv(1)}), &VN_sv_yes);
}

TEST_F(ArithOps, StringComparisonsAreBytewise) {
    EXPECT_EQ(run1(make(OP_SLT), {pv("a"), pv("b")}), &VN_sv_yes);
    EXPECT_EQ(run1(make(OP_SGE), {pv("ab"), pv("a")}), &VN_sv_yes);
    // Bytes must compare as unsigned: 0xe9 is 233 and sorts after 'z' at 122, but as a signed char
    // it would be negative and sort first.
    EXPECT_EQ(run1(make(OP_SLT), {pv("\xe9"), pv("z")}), &VN_sv_no);
    // The number 1 turns into the text "1", which differs from "1.0", although OP_EQ finds the
    // same pair equal.
    EXPECT_EQ(run1(make(OP_SEQ), {pv("1.0"), iv(1)}), &VN_sv_no);
    EXPECT_EQ(run1(make(OP_SNE), {pv("x"), pv("x")}), &VN_sv_no);
    EXPECT_EQ(binop(OP_SCMP, pv("b"), pv("a")), "1");
    EXPECT_EQ(binop(OP_SCMP, pv(""), pv("a")), "-1");
}

TEST_F(ArithOps, BitOperatorsWorkOnStringsOrNumbers) {
    // A space is 0x20, the bit that separates upper from lower case in ASCII: 0x41 | 0x20 = 0x61.
    EXPECT_EQ(binop(OP_BIT_OR, pv("AB"), pv("  ")), "ab");
    // One numeric operand is enough to make both numbers: 12 | 1 = 13.
    EXPECT_EQ(binop(OP_BIT_OR, pv("12"), iv(1)), "13");
    // OR keeps the longer operand's tail: 'a' | 'c' is 'c', 'b' | 'd' is 'f', then "ef" follows
    // unchanged.
    EXPECT_EQ(binop(OP_BIT_OR, pv("ab"), pv("cdef")), "cfef");
    // AND stops at the shorter operand, so two bytes remain: 0x61 & 0x63 is 'a' and 0x62 & 0x64 is
    // 0x60, a backquote.
    EXPECT_EQ(binop(OP_BIT_AND, pv("ab"), pv("cdef")), "a`");
    EXPECT_EQ(sv_str(run1(make(OP_BIT_XOR), {pv("ab"), pv("cdef")})).size(), 4u);
    // Past a word boundary the wide path must give the same bytes.
    EXPECT_EQ(binop(OP_BIT_OR, pv("ABCDEFGHIJKLMNOPQRS"), pv("                   ")), "abcdefghijklmnopqrs");
    EXPECT_EQ(binop(OP_BIT_AND, iv(-1), iv(255)), "255");
    EXPECT_EQ(binop(OP_BIT_XOR, iv(-1), iv(0), 0x01), "-1");
    EXPECT_EQ(binop(OP_BIT_XOR, iv(-1), iv(0)), "4294967295");
}

TEST_F(ArithOps, StringBitOperatorInPlaceKeepsTheLongerTail) {
    SV *s = Vorn_newSVpv("AB", 0);
    // The left string has to grow from two bytes to four while it is also the source of the first
    // two.
    run1(make(OP_BIT_OR, OPf_STACKED), {s, pv("  cd")});
    EXPECT_EQ(str(s), "abcd");
    Vorn_sv_free(s);
}

TEST_F(ArithOps, ComplementOfStringsAndNumbers) {
    EXPECT_EQ(unop(OP_COMPLEMENT, iv(0)), "4294967295");
    EXPECT_EQ(unop(OP_COMPLEMENT, iv(0), 0x01), "-1");
    // The explicit length is needed because the data starts with a NUL byte. The literal is split
    // because 'a' and 'b' are hex digits and would otherwise extend the \xff escape.
    SV *out = run1(make(OP_COMPLEMENT, OPf_KIDS), {pvn("\x00\xff" "abcdefghij", 12)});
    std::string bytes = sv_str(out);
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ((U8)bytes[0], 0xFF);
    EXPECT_EQ((U8)bytes[1], 0x00);
    // The tilde promotes to int, so the cast cuts the result back to one byte. This byte lies past
    // the first eight, where a word-at-a-time loop would have a tail left to handle.
    EXPECT_EQ((U8)bytes[11], (U8)~'j');
}

TEST_F(ArithOps, NegationOfStringsAndNumbers) {
    // Text that starts like an identifier gets a minus in front, and a leading sign is swapped.
    // Text that looks like a number, such as "10", is negated as a number.
    EXPECT_EQ(unop(OP_NEGATE, pv("foo")), "-foo");
    EXPECT_EQ(unop(OP_NEGATE, pv("-foo")), "+foo");
    EXPECT_EQ(unop(OP_NEGATE, pv("+foo")), "-foo");
    EXPECT_EQ(unop(OP_NEGATE, pv("_x")), "-_x");
    EXPECT_EQ(unop(OP_NEGATE, pv("10")), "-10");
    EXPECT_EQ(unop(OP_NEGATE, iv(5)), "-5");
    // The result leaves the integer range and becomes a double; OP_I_NEGATE wraps the same input
    // back to itself.
    EXPECT_EQ(unop(OP_NEGATE, iv(IV_MIN)), "2147483648");
    EXPECT_EQ(unop(OP_NEGATE, nv(1.5)), "-1.5");
    EXPECT_EQ(run1(make(OP_NOT, OPf_KIDS), {pv("0")}), &VN_sv_yes);
    EXPECT_EQ(run1(make(OP_NOT, OPf_KIDS), {pv("a")}), &VN_sv_no);
}

TEST_F(ArithOps, PostIncrementOfUndefinedGivesZero) {
    SV *x = Vorn_newSV(0), *y = Vorn_newSV(0);
    EXPECT_EQ(str(run1(make(OP_POSTINC, OPf_KIDS), {x})), "0");
    EXPECT_EQ(str(x), "1");
    SV *old = run1(make(OP_POSTDEC, OPf_KIDS), {y});
    // Postfix decrement returns the old undefined value as it was, whereas postfix increment turns
    // it into 0.
    EXPECT_FALSE(SvOK(old));
    EXPECT_EQ(str(y), "-1");
    Vorn_sv_free(x);
    Vorn_sv_free(y);
}

TEST_F(ArithOps, IncrementSteps) {
    // Letters and digits carry from right to left within their own kind: "az" becomes "ba", and
    // "Zz" carries out of the front and grows to "AAa". "1.5" looks like a number and gets 1
    // added. Decrement has no such text rule, so "aa" counts as 0 and becomes -1. The integer
    // limits step over into doubles.
    struct Case {
        SV *sv;
        int type;
        const char *want;
    } cases[] = {
        {Vorn_newSVpv("az", 0), OP_PREINC, "ba"},    {Vorn_newSVpv("Zz", 0), OP_PREINC, "AAa"},
        {Vorn_newSVpv("a9", 0), OP_PREINC, "b0"},    {Vorn_newSVpv("1.5", 0), OP_PREINC, "2.5"},
        {Vorn_newSViv(IV_MAX), OP_PREINC, "2147483648"}, {Vorn_newSViv(IV_MIN), OP_PREDEC, "-2147483649"},
        {Vorn_newSViv(41), OP_I_PREINC, "42"},       {Vorn_newSVpv("aa", 0), OP_PREDEC, "-1"},
    };
    for (Case &c : cases) {
        // The prefix forms return the variable itself, not a copy of its new value.
        EXPECT_EQ(run1(make(c.type, OPf_KIDS), {c.sv}), c.sv);
        EXPECT_EQ(str(c.sv), c.want) << VN_op_name[c.type];
        Vorn_sv_free(c.sv);
    }
}

TEST_F(ArithOps, IncrementOfReadOnlyOrAggregateIsFatal) {
    const char *msg = "Modification of a read-only value attempted.\n";
    // VN_sv_yes is shared by the whole interpreter, so changing it in place would alter later true
    // results.
    EXPECT_EQ(fatal([&] { run(make(OP_PREINC, OPf_KIDS), {&VN_sv_yes}); }), msg);
    AV *av = (AV *)Vorn_sv_2mortal((SV *)Vorn_newAV());
    EXPECT_EQ(fatal([&] { run(make(OP_POSTDEC, OPf_KIDS), {(SV *)av}); }), msg);
}

TEST_F(ArithOps, MathFunctions) {
    // The cut is toward zero; rounding down would give -4.
    EXPECT_EQ(unop(OP_INT, nv(-3.7)), "-3");
    // 1e20 is too large for an integer and must stay a double, while 7.9 below comes back as a
    // real integer.
    SV *big = run1(make(OP_INT, OPf_KIDS), {nv(1e20)});
    EXPECT_TRUE(SvNOK(big));
    EXPECT_EQ(str(big), "1e+20");
    EXPECT_TRUE(SvIOK(run1(make(OP_INT, OPf_KIDS), {nv(7.9)})));
    EXPECT_EQ(unop(OP_ABS, iv(-5)), "5");
    EXPECT_EQ(unop(OP_ABS, iv(IV_MIN)), "2147483648");
    EXPECT_EQ(unop(OP_SQRT, iv(16)), "4");
    EXPECT_EQ(unop(OP_EXP, iv(0)), "1");
    EXPECT_EQ(unop(OP_COS, iv(0)), "1");
    EXPECT_EQ(binop(OP_ATAN2, iv(0), iv(1)), "0");
    EXPECT_EQ(fatal([&] { unop(OP_LOG, iv(0)); }), "Can't take log of 0.\n");
    EXPECT_EQ(fatal([&] { unop(OP_SQRT, iv(-1)); }), "Can't take sqrt of -1.\n");
}

TEST_F(ArithOps, HexAndOct) {
    // Underscores are skipped and the 0x or x prefix is optional. OP_OCT switches to hex on 0x and
    // skips leading blanks; 755 is 7 * 64 + 5 * 8 + 5 = 493. Parsing stops at the first bad digit,
    // so "789" gives 7.
    struct Case {
        int type;
        const char *in, *want;
    } cases[] = {
        {OP_HEX, "ff_ff", "65535"}, {OP_HEX, "0xff", "255"}, {OP_HEX, "x1F", "31"},
        {OP_OCT, "0x1f", "31"},     {OP_OCT, " 755", "493"}, {OP_OCT, "0755", "493"},
        {OP_OCT, "789", "7"},       {OP_HEX, "", "0"},
    };
    for (const Case &c : cases) EXPECT_EQ(unop(c.type, pv(c.in)), c.want) << c.in;
}

TEST_F(ArithOps, HexAndOctWarnings) {
    EXPECT_EQ(warnings([&] { unop(OP_OCT, pv("789")); }), "") << "silent without -w";
    VN_dowarn = 1;
    EXPECT_EQ(warnings([&] { EXPECT_EQ(unop(OP_OCT, pv("789")), "7"); }), "Illegal octal digit ignored.\n");
    EXPECT_EQ(warnings([&] { EXPECT_EQ(unop(OP_HEX, pv("fg")), "15"); }), "Illegal hex digit ignored.\n");
    // Ten hex digits do not fit 32 bits. The result keeps the low eight, fffffff1, which is
    // 4294967281.
    VN_dowarn = 0;
    // Overflow warns once, whatever the switches.
    EXPECT_EQ(warnings([&] { EXPECT_EQ(unop(OP_HEX, pv("1ffffffff1")), "4294967281"); }),
              "Integer overflow in hex number.\n");
    // Twelve octal digits carry 36 bits, four more than fit.
    EXPECT_EQ(warnings([&] { unop(OP_OCT, pv("777777777777")); }), "Integer overflow in octal number.\n");
}

TEST_F(ArithOps, RandFollowsTheSeededGenerator) {
    // Seeds first, then scales one draw to below 2 to the 31st and cuts it to an integer for an
    // exact text match. The expected numbers pin the generator's sequence, so a change in its
    // arithmetic fails here.
    auto draw = [&](IV seed) {
        EXPECT_EQ(run1(make(OP_SRAND, OPf_KIDS), {iv(seed)}), &VN_sv_yes);
        return unop(OP_INT, run1(make(OP_RAND, OPf_KIDS), {nv(2147483648.0)}));
    };
    EXPECT_EQ(draw(1), "2078917053");
    EXPECT_EQ(draw(42), "1413335460");
    // Without an operand (or with 0) the range is [0, 1).
    for (int i = 0; i < 20; i++) {
        NV r = nvof(run1(make(OP_RAND), {}));
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        // A range of 0 is treated as 1.
        NV z = nvof(run1(make(OP_RAND, OPf_KIDS), {iv(0)}));
        EXPECT_LT(z, 1.0);
    }
}

// ------------------------------------------------------------------
// Overloaded operators

void native_body(CV *) {}

// Answers with the text "<op>(<left>,<right>,<swapped>)".
void answer(CV *cv) {
    I32 ax;
    std::vector<SV *> args = native_args(&ax);
    std::string text = GvNAME(CvGV(cv));
    text += "(";
    // args[0] is the object whose method was called, so the text starts with the other operand,
    // followed by the swapped flag.
    for (size_t i = 1; i < args.size() && i < 3; i++) text += (i > 1 ? "," : "") + sv_str(args[i]);
    text += ")";
    native_return(ax, {Vorn_sv_2mortal(Vorn_newSVpv(text.c_str(), 0))});
}

TEST_F(ArithOps, OverloadedOperatorsReplaceTheirOperands) {
    native_sub("Num::()", native_body);
    native_sub("Num::(+", answer);
    native_sub("Num::(neg", answer);
    // This is global state, set for the overload lookups here and put back to 0 at the end.
    VN_amagic_generation = 2;
    SV *obj = Vorn_sv_2mortal(Vorn_newSV(0));
    Vorn_sv_setiv(Vorn_newSVrv(obj, "Num"), 7);
    ASSERT_TRUE(SvAMAGIC(obj));
    EXPECT_EQ(binop(OP_ADD, obj, iv(2)), "(+(2,)");
    // The object still comes first in the call although it stood on the right; the 1 in the flag's
    // place tells the method that the operands were swapped.
    EXPECT_EQ(binop(OP_ADD, iv(2), obj), "(+(2,1)");
    // A unary operator has no other operand and no swap, so both places are empty.
    EXPECT_EQ(unop(OP_NEGATE, obj), "(neg(,)");
    // The assignment form copies the answer into the left operand.
    SV *acc = Vorn_sv_2mortal(Vorn_newSVsv(obj));
    EXPECT_EQ(run1(make(OP_ADD, OPf_STACKED), {acc, iv(1)}), acc);
    // acc held a reference to the object before; now it holds plain text.
    EXPECT_EQ(str(acc), "(+(1,)");
    VN_amagic_generation = 0;
}

}  // namespace
