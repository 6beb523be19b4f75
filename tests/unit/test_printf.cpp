// The formatted output engine, through both kinds of callers: C code with a
// variable argument list, and the sprintf op's SV argument array.
#include "support.h"

#include <limits.h>
#include <string.h>
#include <vector>

// "%_" and the engine's own size letters are unknown to the compiler's
// format checker.
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-overflow"

namespace {

// The bytes of an SV's string form (the fast reader, so that a value that
// is already a string is taken as it is).
std::string str_of(SV *sv) {
    STRLEN len;
    const char *p = SvPV(sv, len);
    return std::string(p, len);
}

// One SV argument of a table row.
struct Arg {
    // Selects which of the other fields make_arg reads. An unsigned value travels in iv and is
    // cast back there, which keeps its bits.
    char kind;  // 'i' integer, 'u' unsigned, 'n' float, 's' string
    IV iv;
    NV nv;
    const char *s;
    STRLEN len;
};
Arg I(IV v) { return {'i', v, 0, 0, 0}; }
Arg U(UV v) { return {'u', (IV)v, 0, 0, 0}; }
Arg N(NV v) { return {'n', 0, v, 0, 0}; }
Arg S(const char *s) { return {'s', 0, 0, s, (STRLEN)strlen(s)}; }
// Takes the length from the caller, for strings with a NUL inside, which strlen in S would cut
// short.
Arg SB(const char *s, STRLEN len) { return {'s', 0, 0, s, len}; }

// Returns a new SV that the caller owns; make_args hands it on to the mortal stack at once.
SV *make_arg(const Arg &a) {
    switch (a.kind) {
    case 'i': return Vorn_newSViv(a.iv);
    case 'u': return Vorn_newSVuv((UV)a.iv);
    case 'n': return Vorn_newSVnv(a.nv);
    default:  return Vorn_newSVpvn(a.s, a.len);
    }
}

// Mortal argument SVs, so that a croak in the middle leaks nothing.
std::vector<SV *> make_args(const std::vector<Arg> &args) {
    std::vector<SV *> svs;
    for (const Arg &a : args) svs.push_back(Vorn_sv_2mortal(make_arg(a)));
    return svs;
}

// sprintf through the SV-array path.
std::string sv_format(const char *pat, const std::vector<Arg> &args, int *used_locale = 0) {
    // The SVs stay alive through the call as mortals; the vector holds just their addresses. The 0
    // after the pattern length stands in the place of the C argument list, so the engine reads
    // from the array and its count.
    std::vector<SV *> svs = make_args(args);
    SV *out = Vorn_sv_2mortal(Vorn_newSV(0));
    Vorn_sv_vsetpvfn(out, pat, (STRLEN)strlen(pat), 0, svs.data(), (I32)svs.size(), used_locale);
    return str_of(out);
}

// Takes over the SV: the bytes are copied out before it is freed, so the caller must not use it
// again.
std::string c_format_result(SV *sv) {
    std::string s = str_of(sv);
    Vorn_sv_free(sv);
    return s;
}

// The wanted text is a std::string so that it can hold NUL bytes and is compared by its full
// length.
struct Row {
    const char *pat;
    std::vector<Arg> args;
    std::string want;
};

}  // namespace

class PrintfTest : public VornTest {
protected:
    // Undoes what single tests set: warnings, the current op, which one test points at an op of
    // its own, and the 0x08 hint. Just that bit is cleared, the others in op_private stay.
    void TearDown() override {
        VN_dowarn = 0;
        VN_op = 0;
        VN_curcop->op_private &= (U8)~0x08;
        VornTest::TearDown();
    }
};

// Some rows differ from what C's printf does. A negative '*' precision counts as 0 and not as
// absent, so 0 then prints nothing; "%.0%" cuts the percent sign away; and "%05s" fills strings
// with zeros. A negative '*' width aligns left as in C. Integers are 32 bits wide here, so -1
// through "%lx" gives eight f's, and "%hd" keeps the low 16 bits: 65537 becomes 1.
TEST_F(PrintfTest, SvArgumentTable) {
    const std::vector<Row> rows = {
        // strings, width and zero fill
        {"%5s|%-5s|%05s", {S("a"), S("b"), S("c")}, "    a|b    |0000c"},
        {"%.2s|%5.1s|", {S("abc"), S("abc")}, "ab|    a|"},
        {"%5s|", {S("abcdefg")}, "abcdefg|"},
        {"%s|", {SB("a\0b", 3)}, std::string("a\0b|", 4)},
        {"%5%|%-5%|100%%", {}, "    %|%    |100%"},
        {"%.0%|", {}, "|"},
        // integers: precision, alternate forms, signs
        {"%.0d|%5.0d|", {I(0), I(0)}, "|     |"},
        {"%#o %#o %#x %#X", {I(8), I(0), I(0), I(255)}, "010 0 0 0XFF"},
        {"%#5x|%#05x|%#.4x", {I(255), I(255), I(255)}, " 0xff|0x0ff|0x00ff"},
        {"%#.3o|%.3o", {I(8), I(8)}, "010|010"},
        {"%+d % d", {I(5), I(5)}, "+5  5"},
        {"% +d|%+ d", {I(5), I(5)}, "+5| 5"},
        {"%03d|%+.3d|% 05d|%-05d|", {I(-5), I(7), I(7), I(7)}, "-05|+007| 0007|7    |"},
        {"%5d|%-5d|%05d", {I(-42), I(-42), I(-42)}, "  -42|-42  |-0042"},
        {"%d %i", {I(IV_MIN), I(-7)}, "-2147483648 -7"},
        // '*' width and precision
        {"%-*d|", {I(-4), I(1)}, "1   |"},
        {"%*d|%.*d|", {I(5), I(42), I(-1), I(0)}, "   42||"},
        {"%*.*s|", {I(4), I(2), S("abc")}, "  ab|"},
        // negative values through the unsigned conversions
        {"%x %X %o %u", {I(-1), I(-255), I(-1), I(-1)}, "ffffffff FFFFFF01 37777777777 4294967295"},
        {"%u", {U(4294967295u)}, "4294967295"},
        {"%hd %hu %hx", {I(65537), I(-1), I(0x12345)}, "1 65535 2345"},
        {"%ld %lx %Vd", {I(-3), I(-1), I(9)}, "-3 ffffffff 9"},
        {"%D %U %O", {I(-3), I(3), I(8)}, "-3 3 10"},
        {"%d", {N(3.7)}, "3"},
        // characters
        {"%c%c|%3c|%-3c|", {I(65), I(256 + 66), I('x'), I('y')}, "AB|  x|y  |"},
        // missing arguments: 0, "" and NUL
        {"%s", {}, ""},
        {"[%s] %d %x %c", {}, std::string("[] 0 0 \0", 8)},
        {"%d %d", {I(1)}, "1 0"},
        // floats through the C library, with the engine's width around them
        {"%.2f|%.0f|%10.4f|", {N(2.675), N(2.5), N(3.14159)}, "2.67|2|    3.1416|"},
        {"%-10.2e|%g|%G", {N(1234.5), N(1e-5), N(1e-5)}, "1.23e+03  |1e-05|1E-05"},
        {"%#.0f|%05.1f|%+.1f|% .1f", {N(2), N(-2.5), N(1), N(1)}, "2.|-02.5|+1.0| 1.0"},
        {"%F|%E|%-8.2f|%08.3f", {N(1.5), N(0.5), N(1.5), N(-1.5)}, "1.500000|5.000000E-01|1.50    |-001.500"},
        {"%f|%g", {I(3), S("2.5")}, "3.000000|2.5"},
        {"%.3e", {N(1e300)}, "1.000e+300"},
        // invalid directives are copied and consume nothing
        {"%y%d", {I(3)}, "%y3"},
        {"%-5y|%hq|%_", {I(1)}, "%-5y|%hq|%_"},
        {"abc%", {}, "abc%"},
    };
    // The rounding in the float rows comes from the C library: 2.675 is stored slightly below its
    // decimal value and gives 2.67, and 2.5 lies exactly halfway and goes to the even 2.
    for (const Row &r : rows) EXPECT_EQ(sv_format(r.pat, r.args), r.want) << "pattern " << r.pat;
}

TEST_F(PrintfTest, WideFloatsGrowTheSharedBuffer) {
    // One digit, the point and 500 decimals make 502.
    EXPECT_EQ(sv_format("%.500f", {N(1)}).size(), 502u);
    EXPECT_EQ(sv_format("%600.2f", {N(1)}).size(), 600u);
    // 1e308 is a 1 with 308 digits after it, 309 in all.
    std::string big = sv_format("%.0f", {N(1e308)});
    EXPECT_EQ(big.size(), 309u);
    EXPECT_EQ(big.substr(0, 3), "100");
    // A short number after the long ones must show nothing left over from them.
    EXPECT_EQ(sv_format("%.1f", {N(1)}), "1.0");
}

// The decimal point depends on the locale, so floats raise the flag. The first call has to leave
// the caller's 0 as it was.
TEST_F(PrintfTest, UsedLocaleFlagOnlyForFloats) {
    int used = 0;
    sv_format("%d %s %x", {I(1), S("a"), I(2)}, &used);
    EXPECT_EQ(used, 0);
    sv_format("%d %g", {I(1), N(0.5)}, &used);
    EXPECT_EQ(used, 1);
}

TEST_F(PrintfTest, PercentNSetsTheNextSv) {
    std::vector<SV *> svs = make_args({S("zz"), I(99)});
    SV *out = Vorn_sv_2mortal(Vorn_newSVpv("xy", 0));
    // At the "%n" the call has appended "a", "zz" and "b", which is 4 bytes; the "xy" already
    // there and the "c" still to come are not counted.
    Vorn_sv_vcatpvfn(out, "a%sb%nc", 7, 0, svs.data(), 2, 0);
    EXPECT_EQ(str_of(out), "xyazzbc");
    // Counts what this call appended, not the target's earlier contents.
    EXPECT_EQ(SvIV(svs[1]), 4);
    // With no SV left to set, nothing happens.
    EXPECT_EQ(sv_format("ab%ncd", {}), "abcd");
}

TEST_F(PrintfTest, PercentPIsTheSvAddress) {
    std::vector<SV *> svs = make_args({I(1)});
    SV *out = Vorn_sv_2mortal(Vorn_newSV(0));
    Vorn_sv_vsetpvfn(out, "%p", 2, 0, svs.data(), 1, 0);
    std::string want;
    // Spells the address in hex by taking the low four bits each time and putting the digit in
    // front, so there are no leading zeros and no 0x.
    for (uintptr_t v = (uintptr_t)svs[0]; v; v >>= 4) want.insert(want.begin(), "0123456789abcdef"[v & 15]);
    EXPECT_EQ(str_of(out), want);
}

TEST_F(PrintfTest, FastPathPercentS) {
    EXPECT_EQ(sv_format("%s", {SB("a\0b", 3)}), std::string("a\0b", 3));
    // Arguments beyond what the pattern uses are ignored.
    EXPECT_EQ(sv_format("%s", {S("x"), S("y")}), "x");
    SV *sv = Vorn_newSVpv("<", 0);
    // A null C string prints as a word instead of being read.
    Vorn_sv_catpvf(sv, "%s", (char *)0);
    EXPECT_EQ(c_format_result(sv), "<(null)");
    SV *empty = Vorn_newSVpv("keep", 0);
    // An empty pattern must leave the target's text as it was.
    Vorn_sv_vcatpvfn(empty, "", 0, 0, 0, 0, 0);
    EXPECT_EQ(c_format_result(empty), "keep");
}

TEST_F(PrintfTest, CArgumentTable) {
    SV *x = Vorn_sv_2mortal(Vorn_newSVpv("x", 0));
    SV *abc = Vorn_sv_2mortal(Vorn_newSVpv("abc", 0));
    // All the results are made while the table is set up, and c_format_result frees each as its
    // row is checked, so the loop has to pass every row exactly once. Here the size letters stand
    // for real C types: "%ld" takes a 64-bit long, so 1L << 40 comes out whole, "%V" takes the
    // engine's own integer, and "%_" takes an SV pointer.
    struct { SV *got; const char *want; } rows[] = {
        {Vorn_newSVpvf("%s|%_|%ld|%5.2f", (char *)0, x, (long)-5, 3.14159), "(null)|x|-5| 3.14"},
        {Vorn_newSVpvf("%_", abc), "abc"},
        {Vorn_newSVpvf("%.2_|%5_|%-4_|", abc, abc, x), "ab|  abc|x   |"},
        {Vorn_newSVpvf("%5.1s|%-3s|%s", "hello", "a", (char *)0), "    h|a  |(null)"},
        {Vorn_newSVpvf("%d %i %u %x %X %o", -1, 7, -1, 255, 255, 8), "-1 7 4294967295 ff FF 10"},
        {Vorn_newSVpvf("%ld %lx %lu", 1L << 40, -1L, 1UL << 33),
         "1099511627776 ffffffffffffffff 8589934592"},
        {Vorn_newSVpvf("%hd %hu %Vd %Vx", 65537, -1, (IV)-3, (UV)0xdeadbeefu), "1 65535 -3 deadbeef"},
        {Vorn_newSVpvf("%D %U %O", -3L, 3UL, 8UL), "-3 3 10"},
        {Vorn_newSVpvf("%*d|%-*d|%.*d|", 4, 1, 3, 2, -5, 0), "   1|2  ||"},
        {Vorn_newSVpvf("%c%c", 'o', 'k'), "ok"},
        {Vorn_newSVpvf("%p", (void *)0x1234abcdUL), "1234abcd"},
        {Vorn_newSVpvf("%e|%g", 1.5, 100000.0), "1.500000e+00|100000"},
        {Vorn_newSVpvf("100%% %5%|"), "100%     %|"},
        {Vorn_newSVpvf("%v|%y"), "%v|%y"},
    };
    for (auto &r : rows) EXPECT_EQ(c_format_result(r.got), r.want);
    EXPECT_STREQ(Vorn_form("%d items", 3), "3 items");
    EXPECT_STREQ(Vorn_form("%s-%s", "a", "b"), "a-b");
}

TEST_F(PrintfTest, PercentNThroughCPointers) {
    int n = -1;
    short h = -1;
    long l = -1;
    IV v = -1;
    SV *sv = Vorn_newSVpv("old", 0);
    // The size letter decides how many bytes are stored, so each pointer must be of the matching
    // type. The counts 2, 4, 5 and 6 leave out "old", and the -1 start values would show a store
    // that did not happen.
    Vorn_sv_catpvf(sv, "ab%ncd%hne%lnf%Vn", &n, &h, &l, &v);
    EXPECT_EQ(c_format_result(sv), "oldabcdef");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(l, 5L);
    EXPECT_EQ(v, 6);
}

TEST_F(PrintfTest, TargetBecomesAPlainString) {
    SV *sv = Vorn_newSViv(12);
    // The number 12 is turned into text first and then gets the 3 added. The integer flag must go
    // off, or a later numeric read would still see 12.
    Vorn_sv_catpvf(sv, "%d", 3);
    EXPECT_EQ(str_of(sv), "123");
    EXPECT_FALSE(SvIOK(sv));
    EXPECT_TRUE(SvPOK(sv));
    Vorn_sv_setpvf(sv, "%s", "new");
    EXPECT_EQ(c_format_result(sv), "new");
}

// A set hook that records what the value held when it ran.
static std::vector<std::string> set_seen;
static int record_set(SV *sv, MAGIC *) {
    set_seen.push_back(str_of(sv));
    return 0;
}
// Just the set slot is filled. The table is static because the magic keeps a pointer to it.
static MGVTBL record_vtbl = {0, record_set, 0, 0, 0};

static SV *with_set_hook(SV *sv) {
    Vorn_sv_magic(sv, 0, '~', 0, 0);
    // The hook table is attached by hand, and the flags are worked out again afterwards, since
    // they depend on which hooks the table has.
    SvMAGIC(sv)->mgvirtual = &record_vtbl;
    Vorn_mg_magical(sv);
    return sv;
}

TEST_F(PrintfTest, MagicFormsRunTheSetHook) {
    // The record is shared by the whole program, so entries from an earlier run are dropped first.
    set_seen.clear();
    SV *sv = Vorn_sv_2mortal(with_set_hook(Vorn_newSV(0)));
    Vorn_sv_setpvf(sv, "%d", 1);
    EXPECT_TRUE(set_seen.empty());
    Vorn_sv_setpvf_mg(sv, "%d", 2);
    Vorn_sv_catpvf_mg(sv, "%s", "x");
    // "%n" stores into its SV as an assignment would.
    SV *n = Vorn_sv_2mortal(with_set_hook(Vorn_newSV(0)));
    SV *args[1] = {n};
    SV *out = Vorn_sv_2mortal(Vorn_newSV(0));
    Vorn_sv_vsetpvfn(out, "abc%n", 5, 0, args, 1, 0);
    // The plain set of "1" left no entry. The _mg forms recorded "2" and "2x", and "%n" recorded
    // 3, the length of "abc".
    EXPECT_EQ(set_seen, (std::vector<std::string>{"2", "2x", "3"}));
}

TEST_F(PrintfTest, FormattingATargetIntoItself) {
    // The argument and the pattern live in the buffer that growing moves.
    SV *sv = Vorn_newSVpv("abcdefgh", 0);
    // Doubles the string to 16 bytes. The next call asks for a width of 20 and so puts 4 spaces
    // before its copy.
    Vorn_sv_catpvf(sv, "%_", sv);
    Vorn_sv_catpvf(sv, "%20_|", sv);
    EXPECT_EQ(str_of(sv), "abcdefghabcdefgh    abcdefghabcdefgh|");
    // The percent signs arrive as an argument and are stored as they are. Used as a pattern in the
    // next call, the same four bytes add "ab%".
    Vorn_sv_setpvf(sv, "%s", "ab%%");
    Vorn_sv_vcatpvfn(sv, SvPVX(sv), SvCUR(sv), 0, 0, 0, 0);
    EXPECT_EQ(c_format_result(sv), "ab%%ab%");
    SV *self = Vorn_sv_2mortal(Vorn_newSVpv("0123456789", 0));
    SV *svs[2] = {self, self};
    // The second argument is read when its turn comes, after the target has grown to 10 + 10 + 1 =
    // 21 bytes, so a width of 30 leaves 9 spaces in front.
    Vorn_sv_vcatpvfn(self, "%s|%30s", 7, 0, svs, 2, 0);
    const std::string twice = "01234567890123456789|";
    EXPECT_EQ(str_of(self), twice + std::string(9, ' ') + twice);
}

TEST_F(PrintfTest, Utf8HintForCharactersAndStrings) {
    const char *e_acute = "\xC3\xA9";
    // Without the hint just the low byte of a character is kept, and for 256 that is 0.
    EXPECT_EQ(sv_format("%c", {I(256)}), std::string("\0", 1));
    // Bytes are counted here: the two-byte character gets 2 spaces to reach 4, and a precision of
    // 1 cuts it in half.
    EXPECT_EQ(sv_format("%4s|%.1s|", {S(e_acute), S("\xC3\xA9z")}), "  \xC3\xA9|\xC3|");
    // From here on characters are counted and "%c" writes UTF-8; TearDown clears the bit again.
    VN_curcop->op_private |= 0x08;
    // The wanted text is in two pieces because the A would otherwise be read as another digit of
    // the hex escape.
    EXPECT_EQ(sv_format("%c%c", {I(256), I(65)}), "\xC4\x80" "A");
    EXPECT_EQ(sv_format("%c", {}), std::string("\0", 1));
    EXPECT_EQ(c_format_result(Vorn_newSVpvf("%c", 0x263A)), "\xE2\x98\xBA");
    // Width and precision count characters of SV strings.
    EXPECT_EQ(sv_format("%4s|%-3s|%.1s|%5.2s|", {S(e_acute), S(e_acute), S("\xC3\xA9z"), S("\xC3\xA9z\xC3\xA9")}),
              "   \xC3\xA9|\xC3\xA9  |\xC3\xA9|   \xC3\xA9z|");
}

TEST_F(PrintfTest, InvalidConversionWarnings) {
    VN_dowarn = 1;
    // The warning names just the conversion letter, without flags, width or size. A control
    // character is shown in octal, but a tab is printed as it is.
    struct { const char *pat; std::string out; std::string warning; } rows[] = {
        {"%v", "%v", "Invalid conversion in sprintf: \"%v\""},
        {"abc%", "abc%", "Invalid conversion in sprintf: end of string"},
        {"%-08.3hy|", "%-08.3hy|", "Invalid conversion in sprintf: \"%y\""},
        {"%\001", "%\001", "Invalid conversion in sprintf: \"%\\001\""},
        {"%\t", "%\t", "Invalid conversion in sprintf: \"%\t\""},
        {"%_", "%_", "Invalid conversion in sprintf: \"%_\""},
    };
    for (auto &r : rows) {
        std::string out, err;
        vorn_catch_fn([&] { out = sv_format(r.pat, {}); }, &err);
        EXPECT_EQ(out, r.out) << r.pat;
        // Just the start is compared, so the message may go on after the quoted part.
        EXPECT_EQ(err.rfind(r.warning, 0), 0u) << r.pat << " warned: " << err;
    }
}

TEST_F(PrintfTest, InvalidConversionWarnsOnlyWhenAsked) {
    std::string out, err;
    // Relies on warnings being off, the state TearDown leaves behind.
    vorn_catch_fn([&] { out = sv_format("%v", {}); }, &err);
    EXPECT_EQ(out, "%v");
    EXPECT_EQ(err, "");
    // C callers never warn.
    VN_dowarn = 1;
    vorn_catch_fn([&] { out = c_format_result(Vorn_newSVpvf("%v")); }, &err);
    EXPECT_EQ(out, "%v");
    EXPECT_EQ(err, "");
}

TEST_F(PrintfTest, InvalidConversionNamesThePrintfOp) {
    struct { int type; const char *warning; } rows[] = {
        {OP_PRTF, "Invalid conversion in printf: \"%v\""},
        {OP_SPRINTF, "Invalid conversion in sprintf: \"%v\""},
    };
    // The message takes its name from the type of the current op. The op is static so that it
    // starts out zeroed, and TearDown takes the pointer to it away again.
    static OP op;
    VN_op = &op;
    VN_dowarn = 1;
    for (auto &r : rows) {
        op.op_type = (U16)r.type;
        std::string err;
        vorn_catch_fn([] { sv_format("%v", {}); }, &err);
        EXPECT_EQ(err.rfind(r.warning, 0), 0u) << err;
    }
}

TEST_F(PrintfTest, HugeSizesCroakInsteadOfWrapping) {
    // Widths and precisions that wrap 32 bits, or whose sum with the rest
    // of the field no string length can hold.
    struct { const char *pat; IV a, b; } rows[] = {
        {"%2147483648d", 1, 0},       {"%4294967297d", 1, 0},
        {"%.4294967297d", 1, 0},      {"%*d", IV_MIN, 1},
        {"%.*d", IV_MAX, 1},          {"%*.*d", IV_MAX, IV_MAX},
        {"%.2147483648f", 1, 0},      {"%4294967297.1f", 1, 0},
        {"%*s", IV_MAX, 0},           {"%.*f", IV_MAX, 1},
    };
    for (auto &r : rows) {
        std::string err;
        int ret = vorn_catch_fn([&] {
            // Made inside the caught function and mortal, so the jump out of the formatting does
            // not leave them without an owner.
            SV *svs[3] = {Vorn_sv_2mortal(Vorn_newSViv(r.a)), Vorn_sv_2mortal(Vorn_newSViv(r.b)),
                          Vorn_sv_2mortal(Vorn_newSViv(7))};
            SV *out = Vorn_sv_2mortal(Vorn_newSV(0));
            Vorn_sv_vsetpvfn(out, r.pat, (STRLEN)strlen(r.pat), 0, svs, 3, 0);
        }, &err);
        EXPECT_NE(ret, 0) << r.pat;
        EXPECT_NE(err.find("Out of memory!"), std::string::npos) << r.pat << ": " << err;
    }
    std::string err;
    int ret = vorn_catch_fn([] {
        SV *out = Vorn_sv_2mortal(Vorn_newSV(0));
        // The same limit through the C argument list, where the width is an int.
        Vorn_sv_setpvf(out, "%*d", INT_MIN, 1);
    }, &err);
    EXPECT_NE(ret, 0);
    EXPECT_NE(err.find("Out of memory!"), std::string::npos) << err;
}
