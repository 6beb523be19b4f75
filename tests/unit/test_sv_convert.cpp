// Reading scalars as numbers, strings and truth values; warnings on the
// way; string editing, increments, comparison and UTF-8 lengths.
#include "support.h"
#include <math.h>
#include <string.h>

// Runs the conversion and editing functions over tables of input and expected result, then checks
// which forms the call left in the value. A read can cache an integer, double or string in the
// scalar it reads, so tables that compare several conversions of one input build a separate value
// for each. Warnings are observed by capturing stderr around a call. Fatal errors go through
// vorn_catch_fn, which returns a code and the message. A derived fixture turns warnings on for the
// tests that look for them.
class SvConvert : public VornTest {};

// Runs f with stderr captured and returns what was written.
template <class F> static std::string stderr_of(F f) {
    testing::internal::CaptureStderr();
    // f has to return normally. If it jumped out, the capture would stay open and the next one
    // could not start, so calls expected to die go through vorn_catch_fn instead.
    f();
    return testing::internal::GetCapturedStderr();
}

static SV *pv(const char *s) { return Vorn_newSVpv(s, 0); }
// The explicit length lets a test string hold NUL bytes, which pv would take as the end.
static SV *pvn(const char *s, STRLEN n) { return Vorn_newSVpvn(s, n); }

// ------------------------------------------------------------------
// The number grammar

TEST_F(SvConvert, LooksLikeNumber) {
    // In this table 2 marks text with an exponent and 1 any other accepted number, so ".5" and
    // "5." give 1. Leading tab, newline, return and form feed are skipped, but a vertical tab is
    // not. "0 but true" is accepted only as exactly those ten bytes, and a trailing NUL within the
    // length spoils a number.
    struct Case { const char *text; STRLEN len; I32 want; } cases[] = {
        {" 12 ", 4, 1}, {"1e5", 3, 2}, {".5", 2, 1}, {"5.", 2, 1}, {"-7", 2, 1},
        {"+.5e-3", 6, 2}, {"1E+7", 4, 2}, {".", 1, 0}, {"e5", 2, 0}, {"1e", 2, 0},
        {"1e+", 3, 0}, {"", 0, 0}, {"-", 1, 0}, {"0x10", 4, 0}, {"12abc", 5, 0},
        {"\v12", 3, 0}, {"\t\n\r\f1\f", 6, 1}, {"0 but true", 10, 1},
        {"0 but true ", 11, 0}, {"1 2", 3, 0}, {"12\0", 3, 0},
    };
    for (const Case &c : cases) {
        SV *sv = pvn(c.text, c.len);
        EXPECT_EQ(Vorn_looks_like_number(sv), c.want) << '"' << c.text << '"';
        SvREFCNT_dec(sv);
    }
    SV *num = Vorn_newSViv(3);
    EXPECT_EQ(Vorn_looks_like_number(num), 1);
    SvREFCNT_dec(num);
}

// ------------------------------------------------------------------
// Numbers

TEST_F(SvConvert, StringsAsNumbers) {
    // Text with a fraction or exponent is converted through a double. "3e9" fits a UV, and its
    // bits read as an IV give 3000000000 - 4294967296 = -1294967296, whereas the plain digits
    // "3000000000" stop at IV_MAX. Negative values wrap when read unsigned: -3 becomes 4294967296
    // - 3 = 4294967293.
    struct Case { const char *text; IV iv; UV uv; NV nv; } cases[] = {
        {"42", 42, 42, 42.0},
        {" 12 ", 12, 12, 12.0},
        {"3.7", 3, 3, 3.7},
        {"-3.7", -3, 4294967293u, -3.7},
        {"3e9", -1294967296, 3000000000u, 3e9},
        {"-3e9", IV_MIN, 2147483648u, -3e9},
        {"1e10", -1, 4294967295u, 1e10},
        {"-1", -1, 4294967295u, -1.0},
        // Integer syntax goes through the 32-bit decimal conversions.
        {"3000000000", IV_MAX, 3000000000u, 3e9},
        {"99999999999", IV_MAX, UV_MAX, 99999999999.0},
        {"-5", -5, 4294967291u, -5.0},
        {"0 but true", 0, 0, 0.0},
        {"12abc", 12, 12, 12.0},
    };
    for (const Case &c : cases) {
        // Each read may cache its result in the value and influence the next one, so the three
        // conversions get separate copies.
        SV *a = pv(c.text), *b = pv(c.text), *n = pv(c.text);
        EXPECT_EQ(Vorn_sv_iv(a), c.iv) << c.text;
        EXPECT_EQ(Vorn_sv_uv(b), c.uv) << c.text;
        EXPECT_EQ(Vorn_sv_nv(n), c.nv) << c.text;
        for (SV *sv : {a, b, n}) SvREFCNT_dec(sv);
    }
}

TEST_F(SvConvert, DoublesAsIntegers) {
    // Doubles from 2147483648 up to UV_MAX pass through the unsigned type, so 2147483648.0 has the
    // bits of IV_MIN. Larger ones stop at UV_MAX, which reads as -1, and those below IV_MIN stop
    // there. NaN gives 0.
    struct Case { NV nv; IV iv; UV uv; } cases[] = {
        {2.7, 2, 2}, {-2.7, -2, 4294967294u}, {3e9, -1294967296, 3000000000u},
        {4294967296.0, -1, 4294967295u}, {4294967295.0, -1, 4294967295u},
        {2147483648.0, IV_MIN, 2147483648u}, {-2147483649.0, IV_MIN, 2147483648u},
        {-1.0, -1, 4294967295u}, {NAN, 0, 0}, {INFINITY, -1, 4294967295u},
        {-INFINITY, IV_MIN, 2147483648u},
    };
    for (const Case &c : cases) {
        SV *a = Vorn_newSVnv(c.nv), *b = Vorn_newSVnv(c.nv);
        EXPECT_EQ(Vorn_sv_iv(a), c.iv) << c.nv;
        EXPECT_EQ(Vorn_sv_uv(b), c.uv) << c.nv;
        // The read widens the body and caches the integer beside the
        // double; a new double drops it, and the next read caches it again.
        EXPECT_EQ(SvTYPE(a), SVt_PVNV) << c.nv;
        EXPECT_EQ(a->flags & (SVf_ALL_OK | SVf_OVERLOADED), SVf_NUM_ONLY | SVf_INT_ONLY) << c.nv;
        EXPECT_EQ(SvIVX(a), c.iv) << c.nv;
        // NaN is unequal to itself, so the second half of the test accepts a stored NaN when the
        // input was one.
        EXPECT_TRUE(SvNVX(a) == c.nv || (c.nv != c.nv && SvNVX(a) != SvNVX(a))) << c.nv;
        Vorn_sv_setnv(a, c.nv);
        EXPECT_FALSE(a->flags & (SVf_INT_OK | SVp_INT_OK)) << c.nv;
        EXPECT_EQ(Vorn_sv_iv(a), c.iv) << c.nv;
        EXPECT_EQ(a->flags & (SVf_ALL_OK | SVf_OVERLOADED), SVf_NUM_ONLY | SVf_INT_ONLY) << c.nv;
        SvREFCNT_dec(a);
        SvREFCNT_dec(b);
    }
}

TEST_F(SvConvert, ReadsAreCachedExceptForReadOnlyValues) {
    SV *sv = pv("12.5");
    EXPECT_EQ(Vorn_sv_iv(sv), 12);
    // The integer 12 is flagged beside the string even though the text has a fraction, so a later
    // numeric read must go back to the text and not use the cached integer.
    EXPECT_EQ(sv->flags & (SVf_INT_ONLY | SVf_STR_ONLY), SVf_INT_ONLY | SVf_STR_ONLY);
    EXPECT_EQ(SvTYPE(sv), SVt_PVIV);
    // The integer form does not stand in for a string with a fraction.
    EXPECT_EQ(Vorn_sv_nv(sv), 12.5);
    EXPECT_TRUE(SvNOK(sv));

    SV *ro = pv("7");
    // A read-only value is converted without being changed: no number flag appears, not even a
    // private one, and the body is not widened to make room for a number.
    ro->flags |= SVf_READONLY;
    EXPECT_EQ(Vorn_sv_iv(ro), 7);
    EXPECT_EQ(Vorn_sv_nv(ro), 7.0);
    EXPECT_FALSE(ro->flags & (SVp_INT_OK | SVp_NUM_OK));
    EXPECT_EQ(SvTYPE(ro), SVt_PV);
    ro->flags &= ~SVf_READONLY;
    for (SV *s : {sv, ro}) SvREFCNT_dec(s);
}

TEST_F(SvConvert, ReferenceNumbersAreAddresses) {
    // Both targets stay alive for the whole test, so their addresses are certain to differ.
    SV *a = Vorn_newSV(0), *b = Vorn_newSV(0);
    SV *ra = Vorn_newRV(a), *rb = Vorn_newRV(b);
    EXPECT_EQ(Vorn_sv_nv(ra), (NV)(uintptr_t)a);
    EXPECT_NE(Vorn_sv_nv(ra), Vorn_sv_nv(rb));
    // UV has 32 bits, so the expected address is cut down in the same way as the result.
    EXPECT_EQ(Vorn_sv_uv(ra), (UV)(uintptr_t)a);
    for (SV *s : {ra, rb, a, b}) SvREFCNT_dec(s);
}

// ------------------------------------------------------------------
// Strings

TEST_F(SvConvert, NumbersAsStrings) {
    // Doubles print with 15 significant digits, so 0.1 + 0.2 comes out as "0.3". 1e15 would need
    // 16 digits and switches to exponent form. An unsigned value above IV_MAX must still print all
    // its digits.
    struct Case { SV *sv; const char *want; } cases[] = {
        {Vorn_newSVnv(1.0 / 3), "0.333333333333333"},
        {Vorn_newSVnv(0.1 + 0.2), "0.3"},
        {Vorn_newSVnv(1e21), "1e+21"},
        {Vorn_newSVnv(1e15), "1e+15"},
        {Vorn_newSVnv(2147483648.0), "2147483648"},
        {Vorn_newSVnv(-0.5), "-0.5"},
        {Vorn_newSViv(IV_MIN), "-2147483648"},
        {Vorn_newSViv(0), "0"},
        {Vorn_newSVuv(4294967295u), "4294967295"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sv_str(c.sv), c.want);
        EXPECT_TRUE(SvPOK(c.sv));
        SvREFCNT_dec(c.sv);
    }
}

TEST_F(SvConvert, PrintingKeepsTheIntegerFlags) {
    SV *pub = Vorn_newSViv(-17);
    EXPECT_EQ(sv_str(pub), "-17");
    EXPECT_EQ(pub->flags & (SVf_INT_ONLY | SVf_STR_ONLY), SVf_INT_ONLY | SVf_STR_ONLY);
    EXPECT_EQ(SvIVX(pub), -17);

    SV *ro = Vorn_newSVnv(2.5);
    ro->flags |= SVf_READONLY;
    EXPECT_EQ(sv_str(ro), "2.5");
    // On a read-only double the text is cached under the private string flag only, so the value
    // does not start to look like a string from outside.
    EXPECT_EQ(ro->flags & (SVf_STR_OK | SVp_STR_OK), SVp_STR_OK);
    ro->flags &= ~SVf_READONLY;
    for (SV *s : {pub, ro}) SvREFCNT_dec(s);
}

TEST_F(SvConvert, UndefinedReadsEmpty) {
    SV *sv = Vorn_newSV(0);
    // The length starts at a wrong value on purpose, to prove that the call writes 0 even when
    // there is no string.
    STRLEN len = 99;
    EXPECT_STREQ(Vorn_sv_2pv(sv, &len), "");
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(Vorn_sv_iv(sv), 0);
    EXPECT_EQ(Vorn_sv_nv(sv), 0.0);
    EXPECT_FALSE(SvOK(sv));
    EXPECT_STREQ(Vorn_sv_2pv(0, &len), "");
    SvREFCNT_dec(sv);
}

TEST_F(SvConvert, PvnForceMovesTheStringIntoTheValue) {
    SV *sv = Vorn_newSVnv(1.5);
    STRLEN len;
    // The pointer returned is the value's own buffer, so the caller may edit the text in place.
    // The double stays flagged beside the new string.
    char *s = Vorn_sv_pvn_force(sv, &len);
    EXPECT_STREQ(s, "1.5");
    EXPECT_EQ(s, SvPVX(sv));
    EXPECT_TRUE(SvPOK(sv) && SvNOK(sv));

    SV *target = Vorn_newSViv(1);
    SV *ref = Vorn_newRV_noinc(target);
    // A reference cannot keep pointing at its target while its text becomes an editable buffer, so
    // forcing the string ends the reference.
    s = Vorn_sv_pvn_force(ref, &len);
    EXPECT_FALSE(SvROK(ref));
    EXPECT_EQ(std::string(s, len).substr(0, 9), "SCALAR(0x");
    EXPECT_EQ(s, SvPVX(ref));
    Vorn_free_tmps();
    for (SV *v : {sv, ref}) SvREFCNT_dec(v);
}

// ------------------------------------------------------------------
// Warnings

class SvWarnings : public SvConvert {
protected:
    void SetUp() override {
        SvConvert::SetUp();
        // Reads warn only while this is set; the Uninitialized test sets it back to 0 to check the
        // silent case.
        VN_dowarn = 1;
    }
};

TEST_F(SvWarnings, NonNumericStringsArePrintable) {
    // Control bytes are shown with a caret and the byte xor 0x40, so 0x01 becomes ^A and 0x7f
    // becomes ^?. High bytes get M- and are shown without their top bit: 0xe9 - 0x80 = 0x69, the
    // letter i. Common escapes and the backslash use their C spelling.
    struct Case { const char *text; STRLEN len; const char *shown; } cases[] = {
        {"0x10", 4, "0x10"},
        {"a\x01\n\\\xe9", 5, "a^A\\n\\\\M-i"},
        {"\r\f\x7f\x9b", 4, "\\r\\f^?M-^["},
    };
    for (const Case &c : cases) {
        SV *sv = pvn(c.text, c.len);
        std::string err = stderr_of([&] { Vorn_sv_2nv(sv); });
        EXPECT_EQ(err.rfind(std::string("Argument \"") + c.shown + "\" isn't numeric", 0), 0u) << err;
        SvREFCNT_dec(sv);
    }
    std::string longtext(60, 'a');
    SV *sv = pv(longtext.c_str());
    std::string err = stderr_of([&] { Vorn_sv_2iv(sv); });
    // Long text is cut: of the 60 letters, 56 are shown, followed by three dots.
    EXPECT_EQ(err.rfind("Argument \"" + std::string(56, 'a') + "...\" isn't numeric", 0), 0u) << err;
    SvREFCNT_dec(sv);
}

TEST_F(SvWarnings, WhichReadsWarn) {
    // Text with trailing junk still yields its leading number, 12 for "12abc", so the result and
    // the warning are checked separately.
    struct Case { const char *text; NV nv; bool warns; } cases[] = {
        {" 12 ", 12, false}, {"0 but true", 0, false}, {"1e3", 1000, false},
        {"12abc", 12, true}, {"", 0, true},
    };
    for (const Case &c : cases) {
        SV *sv = pv(c.text);
        NV got = 0;
        std::string err = stderr_of([&] { got = Vorn_sv_nv(sv); });
        EXPECT_EQ(got, c.nv) << c.text;
        EXPECT_EQ(!err.empty(), c.warns) << c.text << ": " << err;
        SvREFCNT_dec(sv);
    }
}

TEST_F(SvWarnings, Uninitialized) {
    SV *sv = Vorn_newSV(0);
    // The length pointer may be null when the caller does not need the length.
    std::string err = stderr_of([&] { Vorn_sv_2pv(sv, 0); });
    EXPECT_EQ(err.rfind("Use of uninitialized value", 0), 0u) << err;
    // Pad temporaries are exempt.
    sv->flags |= SVs_PAD_TEMP;
    EXPECT_EQ(stderr_of([&] { Vorn_sv_2iv(sv); }), "");
    sv->flags &= ~SVs_PAD_TEMP;
    SvREFCNT_dec(sv);
    VN_dowarn = 0;
    SV *quiet = Vorn_newSV(0);
    EXPECT_EQ(stderr_of([&] { Vorn_sv_2iv(quiet); }), "");
    SvREFCNT_dec(quiet);
}

// ------------------------------------------------------------------
// Truth

TEST_F(SvConvert, Truth) {
    // Among strings only "" and "0" are false, whatever their numeric value, so "0.0" and "00" are
    // true. Numbers are compared with zero, and a reference is true even when its target is
    // undefined.
    struct Case { SV *sv; bool want; } cases[] = {
        {pv("0.0"), true}, {pv("00"), true}, {pv(" 0"), true}, {pv("a"), true},
        {pv("0"), false}, {pv(""), false}, {Vorn_newSV(0), false},
        {Vorn_newSViv(0), false}, {Vorn_newSViv(-1), true},
        {Vorn_newSVnv(0.0), false}, {Vorn_newSVnv(0.5), true},
        {Vorn_newRV_noinc(Vorn_newSV(0)), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(!!Vorn_sv_true(c.sv), c.want) << sv_str(c.sv);
        SvREFCNT_dec(c.sv);
    }
    EXPECT_FALSE(Vorn_sv_true(0));
    EXPECT_TRUE(Vorn_sv_true(&VN_sv_yes));
    EXPECT_FALSE(Vorn_sv_true(&VN_sv_no));
}

TEST_F(SvConvert, HalfStaysTrueAfterAnIntegerRead) {
    SV *sv = Vorn_newSVnv(0.5);
    // The read caches the integer 0 beside 0.5. Truth must therefore not be decided by the integer
    // form alone.
    EXPECT_EQ(Vorn_sv_iv(sv), 0);
    EXPECT_TRUE(SvIOK(sv) && SvNOK(sv));
    EXPECT_TRUE(Vorn_sv_true(sv));
    // The same through the private flags (a fetched magical value).
    sv->flags &= ~(SVf_INT_OK | SVf_NUM_OK);
    EXPECT_TRUE(Vorn_sv_2bool(sv));
    SvREFCNT_dec(sv);
}

// ------------------------------------------------------------------
// Increment and decrement

TEST_F(SvConvert, Increment) {
    // Letters followed by digits step as text with carries. In "zZ9" the 9 becomes 0, Z becomes A
    // and z becomes a, and the last carry adds another a in front, giving "aaA0". Anything else is
    // stepped as a number, so "12a" reads as 12 and becomes 13.
    struct Case { const char *from; const char *want; } cases[] = {
        {"Az", "Ba"}, {"zz", "aaa"}, {"a9", "b0"}, {"Zz", "AAa"}, {"99", "100"},
        {"zZ9", "aaA0"}, {"a", "b"}, {"", "1"}, {"-1", "0"}, {"1.5", "2.5"},
        {"12a", "13"}, {" 1", "2"},
    };
    for (const Case &c : cases) {
        SV *sv = pv(c.from);
        Vorn_sv_inc(sv);
        EXPECT_EQ(sv_str(sv), c.want) << c.from;
        SvREFCNT_dec(sv);
    }
}

TEST_F(SvConvert, StepsAtTheIntegerLimits) {
    // 2147483647 + 1 does not fit an IV, so the result must become a double instead of wrapping
    // round to IV_MIN.
    SV *up = Vorn_newSViv(IV_MAX);
    Vorn_sv_inc(up);
    EXPECT_TRUE(SvNOK(up));
    EXPECT_EQ(SvNVX(up), 2147483648.0);
    EXPECT_EQ(sv_str(up), "2147483648");

    SV *down = Vorn_newSViv(IV_MIN);
    Vorn_sv_dec(down);
    EXPECT_TRUE(SvNOK(down));
    EXPECT_EQ(sv_str(down), "-2147483649");

    SV *i = Vorn_newSViv(41);
    Vorn_sv_inc(i);
    EXPECT_EQ(i->flags & (SVf_INT_ONLY | SVf_NUM_ONLY), SVf_INT_ONLY);
    EXPECT_EQ(SvIVX(i), 42);

    SV *u = Vorn_newSV(0);
    Vorn_sv_dec(u);
    EXPECT_EQ(Vorn_sv_nv(u), -1.0);
    for (SV *s : {up, down, i, u}) SvREFCNT_dec(s);
}

TEST_F(SvConvert, DecrementHasNoStringForm) {
    // Decrement reads the text as a number: "aa" and "" both count as 0 and become -1.
    struct Case { const char *from; NV want; } cases[] = {
        {"aa", -1.0}, {"10", 9.0}, {"1.5", 0.5}, {"", -1.0},
    };
    for (const Case &c : cases) {
        SV *sv = pv(c.from);
        Vorn_sv_dec(sv);
        EXPECT_EQ(Vorn_sv_nv(sv), c.want) << c.from;
        SvREFCNT_dec(sv);
    }
}

// ------------------------------------------------------------------
// Editing

TEST_F(SvConvert, Insert) {
    // When the text shrinks, the shorter side is moved. Replacing 3 bytes at offset 1 of "abcdef"
    // with "Z" shifts the single leading byte by 2 and leaves a chop offset; at offset 4 the
    // one-byte tail moves instead. An offset past the end is filled with NULs: from 3 to 8 takes
    // five, and with Z the length is 9.
    struct Case { const char *from; STRLEN off, len; const char *repl; std::string want; bool chopped; } cases[] = {
        {"abcdef", 1, 2, "XYZ", "aXYZdef", false},
        {"abcdef", 0, 3, "", "def", true},
        {"abcdef", 4, 1, "", "abcdf", false},
        {"abcdef", 1, 3, "Z", "aZef", true},
        {"abcdef", 0, 4, "Q", "Qef", true},
        {"abcdef", 2, 2, "12", "ab12ef", false},
        {"abc", 8, 0, "Z", std::string("abc\0\0\0\0\0Z", 9), false},
    };
    for (const Case &c : cases) {
        SV *sv = pv(c.from);
        Vorn_sv_insert(sv, c.off, c.len, c.repl, (STRLEN)strlen(c.repl));
        EXPECT_EQ(sv_str(sv), c.want) << c.from << " " << c.off << "," << c.len;
        EXPECT_EQ(!!SvOOK(sv), c.chopped) << c.from << " " << c.off << "," << c.len;
        // The terminator has to follow the text whichever side was moved.
        EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0');
        SvREFCNT_dec(sv);
    }
    std::string err;
    EXPECT_EQ(vorn_catch_fn([] { Vorn_sv_insert(0, 0, 0, "", 0); }, &err), 2);
    EXPECT_EQ(err, "Can't modify non-existent substring.\n");
}

TEST_F(SvConvert, InsertFromItself) {
    SV *sv = pv("abcdef");
    // The replacement "cdef" lies in the buffer that is being enlarged and shifted. It must be
    // saved before the tail moves, or the inserted bytes would be wrong.
    Vorn_sv_insert(sv, 0, 1, SvPVX(sv) + 2, 4);
    EXPECT_EQ(sv_str(sv), "cdefbcdef");
    SvREFCNT_dec(sv);
}

TEST_F(SvConvert, ChopAndAppend) {
    SV *sv = pv("hello world");
    Vorn_sv_chop(sv, SvPVX(sv) + 6);
    EXPECT_EQ(sv_str(sv), "world");
    // The integer slot records how many bytes were chopped, which is what lets the real start of
    // the buffer be found again.
    EXPECT_EQ(SvIVX(sv), 6);
    Vorn_sv_catpv(sv, "!");
    EXPECT_EQ(sv_str(sv), "world!");
    Vorn_sv_catpvn(sv, 0, 0);
    Vorn_sv_catpv(sv, 0);
    Vorn_sv_catsv(sv, 0);
    EXPECT_EQ(sv_str(sv), "world!");

    SV *num = Vorn_newSViv(12);
    Vorn_sv_catpvn(num, "ab", 2);
    EXPECT_EQ(sv_str(num), "12ab");
    // The number 12 no longer matches "12ab", so the append must drop the integer form and leave
    // only the string.
    EXPECT_EQ(num->flags & (SVf_ALL_OK), SVf_STR_ONLY);
    for (SV *s : {sv, num}) SvREFCNT_dec(s);
}

TEST_F(SvConvert, AppendFromInsideItsOwnBuffer) {
    // Each append forces a reallocation; the source lies inside the old
    // buffer, at its start and past it.
    for (STRLEN from : {0u, 3u}) {
        SV *sv = Vorn_newSV(0);
        Vorn_sv_setpvn(sv, "abcdefgh", 8);
        for (int round = 0; round < 6; round++) {
            STRLEN cur = SvCUR(sv);
            // The expected text is worked out before the call, because the append changes both the
            // string and possibly its address. From offset 0 the length doubles from 8 to 512 in
            // six rounds; from offset 3 it goes from 8 to 13, 23 and on to 323.
            std::string expect = sv_str(sv) + sv_str(sv).substr(from);
            Vorn_sv_catpvn(sv, SvPVX(sv) + from, cur - from);
            ASSERT_EQ(sv_str(sv), expect) << from << " " << round;
        }
        SvREFCNT_dec(sv);
    }
    SV *self = pv("xy");
    Vorn_sv_catsv(self, self);
    EXPECT_EQ(sv_str(self), "xyxy");
    SvREFCNT_dec(self);
}

// ------------------------------------------------------------------
// Comparison

TEST_F(SvConvert, CompareAndEqual) {
    // Bytes compare as unsigned, so 0xff sorts after a, and a prefix sorts before the longer
    // string. NULs count as ordinary bytes. The integer 10 sorts before "9" because its text is
    // compared, not its value.
    struct Case { SV *a; SV *b; I32 cmp; bool eq; } cases[] = {
        {pv("a"), pv("ab"), -1, false},
        {pv("b"), pv("ab"), 1, false},
        {pv(""), Vorn_newSV(0), 0, true},
        {pv("\xff"), pv("a"), 1, false},
        {pv("abc"), pv("abc"), 0, true},
        {pvn("a\0b", 3), pvn("a\0c", 3), -1, false},
        {Vorn_newSViv(10), pv("9"), -1, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Vorn_sv_cmp(c.a, c.b), c.cmp) << sv_str(c.a) << " cmp " << sv_str(c.b);
        EXPECT_EQ(Vorn_sv_cmp(c.b, c.a), -c.cmp);
        EXPECT_EQ(!!Vorn_sv_eq(c.a, c.b), c.eq);
        SvREFCNT_dec(c.a);
        SvREFCNT_dec(c.b);
    }
    // A null pointer in place of a value compares like an empty string on either side.
    SV *empty = pv(""), *x = pv("x");
    EXPECT_TRUE(Vorn_sv_eq(0, empty));
    EXPECT_TRUE(Vorn_sv_eq(empty, 0));
    EXPECT_FALSE(Vorn_sv_eq(x, 0));
    EXPECT_EQ(Vorn_sv_cmp(0, x), -1);
    EXPECT_EQ(Vorn_sv_cmp(empty, 0), 0);
    SvREFCNT_dec(empty);
    SvREFCNT_dec(x);
}

TEST_F(SvConvert, CollationKeysAreCachedPerGeneration) {
    // Turning off the standard collation makes the comparison build transformed keys, which it
    // keeps in magic of type o on each value.
    VN_collation_standard = false;
    SV *a = pv("apple"), *b = pv("banana");
    EXPECT_EQ(Vorn_sv_cmp_locale(a, b), -1);
    EXPECT_EQ(Vorn_sv_cmp_locale(b, a), 1);
    MAGIC *mg = Vorn_mg_find(a, 'o');
    ASSERT_NE(mg, nullptr);
    char *key = mg->mgptr;
    STRLEN len;
    Vorn_sv_collxfrm(a, &len);
    EXPECT_EQ(mg->mgptr, key) << "a current key is reused";
    // Raising the generation makes the stored key stale, so the next call has to rebuild it.
    VN_collation_ix++;
    Vorn_sv_collxfrm(a, &len);
    U32 gen;
    // The key begins with the generation it was made for. It is copied out by bytes because a
    // character buffer need not be aligned for a U32.
    memcpy(&gen, mg->mgptr, sizeof gen);
    EXPECT_EQ(gen, VN_collation_ix);
    // Both globals are put back, as later comparisons depend on them.
    VN_collation_ix--;
    VN_collation_standard = true;
    SvREFCNT_dec(a);
    SvREFCNT_dec(b);
}

// ------------------------------------------------------------------
// UTF-8 lengths and positions

TEST_F(SvConvert, Utf8Positions) {
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it. The characters take 1, 2, 3 and 1 bytes, 7 in all.
    SV *sv = pv("a\xc3\xa9\xe2\x82\xac" "b");  // a, e-acute, euro sign, b
    EXPECT_EQ(Vorn_sv_len(sv), 7u);
    EXPECT_EQ(Vorn_sv_len_utf8(sv), 4u);

    // Offset and length are converted in place, from characters to bytes. Skipping one character
    // and taking two gives offset 1 and length 2 + 3 = 5. A length past the end is cut to the
    // remaining bytes, and an offset past the end becomes 7 with length 0.
    struct U2b { I32 off, len, boff, blen; } u2b[] = {
        {0, 1, 0, 1}, {1, 2, 1, 5}, {2, 10, 3, 4}, {9, 1, 7, 0},
    };
    for (const U2b &c : u2b) {
        I32 off = c.off, len = c.len;
        Vorn_sv_pos_u2b(sv, &off, &len);
        EXPECT_EQ(off, c.boff) << c.off;
        EXPECT_EQ(len, c.blen) << c.off;
    }
    // Byte 3 follows a and the two-byte e-acute, so it is character 2. Byte 2 falls inside that
    // character, which is reported as malformed.
    struct B2u { I32 boff, chars; bool malformed; } b2u[] = {
        {0, 0, false}, {3, 2, false}, {7, 4, false}, {2, 1, true},
    };
    for (const B2u &c : b2u) {
        I32 off = c.boff;
        std::string err = stderr_of([&] { Vorn_sv_pos_b2u(sv, &off); });
        EXPECT_EQ(off, c.chars) << c.boff;
        EXPECT_EQ(err.rfind("Malformed UTF-8 character", 0) == 0, c.malformed) << err;
    }
    std::string err;
    // Offset 7, the end of the string, is still valid; 8 is the first one refused, and with a
    // fatal error rather than a warning.
    EXPECT_EQ(vorn_catch_fn([&] { I32 off = 8; Vorn_sv_pos_b2u(sv, &off); }, &err), 2);
    EXPECT_EQ(err, "panic: bad byte offset.\n");
    SvREFCNT_dec(sv);
}
