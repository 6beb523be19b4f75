// String ops run on hand-built ops: concatenation and repetition with
// their size limits, substr and vec (reads, replacement, the lvalue
// record, offsets that must not wrap), vec assignment, index and rindex,
// ord and chr, case changes, quotemeta, sprintf, chop and chomp under
// every record separator, and transliteration with hand-made tables.
#include "ops_support.h"

#include "../../runtime/trans_internal.h"

using namespace ops;

namespace {

// Base fixture for the tests below, and for the two transliteration fixtures that derive from it.
// Its helpers build an op, run it once on the given operands and turn the single result into a
// plain C++ value, so a test can be written as one comparison.
class StringOps : public OpsTest {
protected:
    // A list op built with n operands.
    OP *listop(int type, int n, U8 flags = 0) { return make(type, flags, (U8)n); }
    // The operand count comes from the argument list, and so picks the form: two operands are
    // string and offset, a third adds the length, a fourth the replacement. With a replacement the
    // returned text is the piece as it was before the splice.
    std::string substr(std::initializer_list<SV *> args, U8 flags = 0) {
        return str(run1(listop(OP_SUBSTR, (int)args.size(), flags), args));
    }
    // The offset counts fields of the given width, not bits or bytes: offset 1 with width 8 is the
    // second byte. Passing OPf_MOD asks for an lvalue instead of a plain read.
    UV vec(SV *s, IV off, IV bits, U8 flags = 0) { return uvof(run1(listop(OP_VEC, 3, flags), {s, iv(off), iv(bits)})); }
    // Read as a signed integer because a failed search gives -1.
    IV position(int type, std::initializer_list<SV *> args) {
        return ivof(run1(listop(type, (int)args.size()), args));
    }
};

// ------------------------------------------------------------------
// concat, repeat, length

TEST_F(StringOps, Concatenation) {
    EXPECT_EQ(str(run1(make(OP_CONCAT), {pv("ab"), pv("cd")})), "abcd");
    EXPECT_EQ(str(run1(make(OP_CONCAT), {iv(1), nv(2.5)})), "12.5");
    // .= on an undefined value gives no warning and sets it.
    SV *s = Vorn_sv_2mortal(Vorn_newSV(0));
    // Warnings are switched on first, since the silence expected on the next line would prove
    // nothing with them off.
    VN_dowarn = 1;
    // OPf_STACKED selects the assigning form. The result is compared by address: it must be the
    // left operand itself, not a copy with the same text.
    EXPECT_EQ(warnings([&] { EXPECT_EQ(run1(make(OP_CONCAT, OPf_STACKED), {s, pv("x")}), s); }), "");
    // Both operands are the same scalar, so the text being appended lives in the buffer that has
    // to grow. The right side must still be read as "x", giving "xx".
    run1(make(OP_CONCAT, OPf_STACKED), {s, s});
    EXPECT_EQ(str(s), "xx");
}

TEST_F(StringOps, ScalarRepetition) {
    EXPECT_EQ(str(run1(make(OP_REPEAT), {pv("ab"), iv(3)})), "ababab");
    EXPECT_EQ(str(run1(make(OP_REPEAT), {pv("ab"), iv(1)})), "ab");
    EXPECT_EQ(str(run1(make(OP_REPEAT), {pv("ab"), iv(0)})), "");
    // A negative count acts like zero and gives an empty string, without an error.
    EXPECT_EQ(str(run1(make(OP_REPEAT), {pv("ab"), iv(-2)})), "");
    EXPECT_EQ(str(run1(make(OP_REPEAT), {iv(7), iv(4)})), "7777");
    // The assigning form writes into its left operand, so a read-only one has to be refused before
    // the string is repeated into it.
    EXPECT_EQ(fatal([&] { run(make(OP_REPEAT, OPf_STACKED), {&VN_sv_yes, iv(2)}); }),
              "Can't x= to readonly value.\n");
}

TEST_F(StringOps, RepetitionSizesThatWouldWrapAreOutOfMemory) {
    // 4 x 1073741824 is 2 ** 32: in 32 bits that is an empty buffer.
    EXPECT_EQ(fatal([&] { run(make(OP_REPEAT), {pv("abcd"), iv(1073741824)}); }), "Out of memory!\n");
    OP *o = make(OP_REPEAT, OPf_WANT_LIST, OPpREPEAT_DOLIST);
    // Two items times 2147483647 is 4294967294 stack slots, more than a signed 32-bit count can
    // hold. The request has to fail before the stack is extended or written.
    EXPECT_EQ(fatal([&] { run(o, {iv(1), iv(2), iv(2147483647)}, true); }), "Out of memory!\n");
}

TEST_F(StringOps, ListRepetition) {
    OP *o = make(OP_REPEAT, OPf_WANT_LIST, OPpREPEAT_DOLIST);
    // The last operand is the count and those before it form the list. The joined text has a comma
    // after each item, so three copies of 1,2 end in a comma and a count of zero leaves nothing at
    // all.
    EXPECT_EQ(joined(run(o, {iv(1), iv(2), iv(3)}, true)), "1,2,1,2,1,2,");
    EXPECT_EQ(joined(run(o, {iv(1), iv(2), iv(0)}, true)), "");
    EXPECT_EQ(joined(run(o, {iv(1), iv(2), iv(1)}, true)), "1,2,");
    // In scalar context the last item of the list is repeated.
    OP *s = make(OP_REPEAT, OPf_WANT_SCALAR, OPpREPEAT_DOLIST);
    EXPECT_EQ(joined(run(s, {pv("a"), pv("b"), iv(2)}, true)), "bb,");
}

TEST_F(StringOps, Length) {
    EXPECT_EQ(ivof(run1(make(OP_LENGTH, OPf_KIDS), {pv("hello")})), 5);
    // The length is that of the string form, so the number -12 counts as three characters, sign
    // included.
    EXPECT_EQ(ivof(run1(make(OP_LENGTH, OPf_KIDS), {iv(-12)})), 3);
}

// ------------------------------------------------------------------
// substr

TEST_F(StringOps, SubstrReads) {
    // When has_len is false the op is run with two operands and len is ignored, which is different
    // from passing a length of 0.
    struct Case {
        IV off;
        bool has_len;
        IV len;
        const char *want;
    } cases[] = {
        {-3, true, 2, "ll"}, {1, false, 0, "ello"}, {1, true, -1, "ell"}, {-2, true, 2147483647, "lo"},
        {-5, false, 0, "hello"}, {-9, false, 0, "hello"}, {5, false, 0, ""}, {0, true, -9, ""},
        {-2, true, -1, "l"}, {2, true, 100, "llo"},
    };
    // Worked on "hello": offset -3 starts at 5 - 3 = 2, and length 2 gives "ll". Length -1 stops
    // one character before the end, so 1,-1 gives "ell". Offset -9 without a length is cut back to
    // the start. Offset 5 equals the length and still counts as inside, giving an empty string.
    // For -2,2147483647 the sum of start and length passes the 32-bit signed maximum, so it must
    // be limited to the end and not wrap.
    for (const Case &c : cases) {
        SV *s = pv("hello");
        std::string got = c.has_len ? substr({s, iv(c.off), iv(c.len)}) : substr({s, iv(c.off)});
        EXPECT_EQ(got, c.want) << c.off << "," << c.len;
    }
}

TEST_F(StringOps, SubstrOutsideTheString) {
    // The result is compared by address with the shared undefined value. An empty string would not
    // do, because that is the answer for an offset exactly at the end.
    EXPECT_EQ(warnings([&] { EXPECT_EQ(run1(listop(OP_SUBSTR, 2), {pv("abc"), iv(5)}), &VN_sv_undef); }), "");
    // Offset -5 on three characters starts at -2, and one character from there ends at -1. The
    // range never reaches the string, so it is outside and is not cut back to the start.
    EXPECT_EQ(warnings([&] { EXPECT_EQ(run1(listop(OP_SUBSTR, 3), {pv("abc"), iv(-5), iv(1)}), &VN_sv_undef); }), "");
    VN_dowarn = 1;
    EXPECT_EQ(warnings([&] { run(listop(OP_SUBSTR, 2), {pv("abc"), iv(5)}); }), "substr outside of string.\n");
    // Switched off again so that the warnings expected next cannot be due to this setting.
    VN_dowarn = 0;
    // As an lvalue, or with a replacement, it always warns.
    EXPECT_EQ(warnings([&] { run(listop(OP_SUBSTR, 2, OPf_MOD), {pv("abc"), iv(5)}); }), "substr outside of string.\n");
    SV *s = pv("abc");
    // The replacement must be dropped together with the warning: the following check wants the
    // string unchanged, not extended to make room for offset 4.
    EXPECT_EQ(warnings([&] { run(listop(OP_SUBSTR, 4), {s, iv(4), iv(1), pv("x")}); }), "substr outside of string.\n");
    EXPECT_EQ(str(s), "abc");
}

TEST_F(StringOps, SubstrReplacementSplicesTheString) {
    SV *s = pv("abc");
    // The result is the old piece, while the string takes the new one: "b" comes back and "abc"
    // becomes "aXYZc". The replacement is longer than the piece, so the tail has to move.
    EXPECT_EQ(substr({s, iv(1), iv(1), pv("XYZ")}), "b");
    EXPECT_EQ(str(s), "aXYZc");
    // The string is now five characters long, so -1 means position 4. An empty replacement simply
    // removes the piece.
    EXPECT_EQ(substr({s, iv(-1), iv(1), pv("")}), "c");
    EXPECT_EQ(str(s), "aXYZ");
}

TEST_F(StringOps, SubstrLvalueStandsForThePiece) {
    SV *s = pv("hello");
    // With OPf_MOD the op hands back a value that remembers where its text came from. It reads as
    // "ell", and its body records the target scalar, the start 1 and the length 3.
    SV *lv = run1(listop(OP_SUBSTR, 3, OPf_MOD), {s, iv(1), iv(3)});
    ASSERT_EQ(SvTYPE(lv), SVt_PVLV);
    EXPECT_EQ(str(lv), "ell");
    EXPECT_EQ(((XPVLV *)lv->body)->lvtype, 'x');
    EXPECT_EQ(((XPVLV *)lv->body)->targ, s);
    EXPECT_EQ(((XPVLV *)lv->body)->targoff, 1u);
    EXPECT_EQ(((XPVLV *)lv->body)->targlen, 3);
    // The record in the body is not enough by itself; the value must also carry magic under the
    // same letter 'x'.
    ASSERT_NE(Vorn_mg_find(lv, 'x'), nullptr);
    // An undefined string becomes an empty one to splice into.
    SV *u = undef();
    // The result is ignored here, because what matters is the side effect on the operand: it has
    // to hold a string once an lvalue into it has been taken.
    run1(listop(OP_SUBSTR, 2, OPf_MOD), {u, iv(0)});
    EXPECT_TRUE(SvPOK(u));
}

// ------------------------------------------------------------------
// vec

TEST_F(StringOps, VecReads) {
    EXPECT_EQ(vec(pv("abc"), 1, 8), 98u);
    // Fields wider than a byte are read with the first byte highest: 0x12 then 0x34 make 0x1234,
    // which is 4660.
    EXPECT_EQ(vec(pvn("\x12\x34", 2), 0, 16), 4660u);
    // Fields narrower than a byte are counted from the low end. In 0x12 field 0 of width 4 is the
    // low half, 2, and field 1 is the high half, 1. In 0x05, binary 101, bit 2 is set.
    EXPECT_EQ(vec(pv("\x12"), 0, 4), 2u);
    EXPECT_EQ(vec(pv("\x12"), 1, 4), 1u);
    EXPECT_EQ(vec(pv("\x05"), 2, 1), 1u);
    EXPECT_EQ(vec(pvn("\x12\x34\x56\x78", 4), 0, 32), 0x12345678u);
    // Short strings: the bytes that exist, big-endian.
    EXPECT_EQ(vec(pv("a"), 0, 32), 0x61000000u);
    EXPECT_EQ(vec(pv("ab"), 0, 32), 0x61620000u);
    EXPECT_EQ(vec(pv("a"), 0, 16), 0x6100u);
    // This field begins past the end of the string, so no byte of it exists and the value is 0.
    EXPECT_EQ(vec(pv("a"), 1, 8), 0u);
    // Negative offsets, widths below 1 and odd widths give 0.
    EXPECT_EQ(vec(pv("abc"), -1, 8), 0u);
    EXPECT_EQ(vec(pv("abc"), 0, 0), 0u);
    EXPECT_EQ(vec(pv("abcd"), 0, 12), 0u);
}

TEST_F(StringOps, VecBitOffsetDoesNotWrap) {
    // 268435456 x 16 is 2 ** 32: wrapped, it would read the first bytes.
    EXPECT_EQ(vec(pvn("\x12\x34", 2), 268435456, 16), 0u);
    // The same offset that harmlessly reads as 0 is fatal for an lvalue, which would have to
    // record the position and later grow the string to reach it.
    EXPECT_EQ(fatal([&] { vec(pv("ab"), 268435456, 16, OPf_MOD); }), "Out of memory!\n");
}

TEST_F(StringOps, VecLvalueRecordsTheField) {
    SV *s = pv("ab");
    SV *lv = run1(listop(OP_VEC, 3, OPf_MOD), {s, iv(3), iv(4)});
    ASSERT_EQ(SvTYPE(lv), SVt_PVLV);
    EXPECT_EQ(((XPVLV *)lv->body)->lvtype, 'v');
    EXPECT_EQ(((XPVLV *)lv->body)->targ, s);
    // The record holds a bit position, not the field number: field 3 of width 4 starts at bit 12.
    EXPECT_EQ(((XPVLV *)lv->body)->targoff, 12u);
    EXPECT_EQ(((XPVLV *)lv->body)->targlen, 4);
    // Bit 12 lies in the second byte, 'b' or 0x62, at its upper half, so the field reads as 6.
    EXPECT_EQ(SvUV(lv), 6u);
}

// A vec lvalue built by hand, as the read side would, assigned value.
std::string vecset(const char *init, STRLEN initlen, STRLEN boff, I32 bits, NV value) {
    SV *s = Vorn_sv_2mortal(Vorn_newSVpvn(init, initlen));
    SV *lv = Vorn_sv_2mortal(Vorn_newSV(0));
    // The scalar has to be upgraded first, as only then is its body an XPVLV whose fields can be
    // filled in.
    Vorn_sv_upgrade(lv, SVt_PVLV);
    XPVLV *body = (XPVLV *)lv->body;
    // The body becomes another holder of s, so the reference count is raised along with storing
    // the pointer.
    body->targ = Vorn_sv_newref(s);
    body->targoff = boff;
    body->targlen = bits;
    body->lvtype = 'v';
    // Vorn_do_vecset is given only the lvalue and takes the new value from it, so the number must
    // be stored before the call. It is an NV so that tests can pass negative and fractional
    // values.
    Vorn_sv_setnv(lv, value);
    Vorn_do_vecset(lv);
    return sv_str(s);
}

TEST_F(StringOps, VecAssignment) {
    // Bit offset 4 with width 4 is the upper half of the first byte, so 5 gives 0x50. The empty
    // string has to grow by a byte to hold it.
    EXPECT_EQ(vecset("", 0, 4, 4, 5), "\x50");
    EXPECT_EQ(vecset("", 0, 0, 16, 0x1234), "\x12\x34");
    // Width 3 clears just the lowest three bits, turning 0xff into 0xf8; the neighbouring bits
    // must survive.
    EXPECT_EQ(vecset("\xff", 1, 0, 3, 0), "\xf8");
    // Twelve bits need two bytes, so the string grows to that size, but a width of 12 stores
    // nothing and both bytes stay zero. The expected value is built by length because a literal
    // would end at its first zero byte.
    EXPECT_EQ(vecset("", 0, 0, 12, 5), std::string(2, '\0'));
    EXPECT_EQ(vecset("a", 1, 8, 8, 66), "aB");
    // -1 sets each bit of the field rather than being cut to zero.
    EXPECT_EQ(vecset("", 0, 0, 32, -1), "\xff\xff\xff\xff");
    // The fraction is dropped and only the low eight bits fit: 258.9 becomes 258, and 258 - 256
    // leaves 2.
    EXPECT_EQ(vecset("", 0, 0, 8, 258.9), "\x02");
}

// ------------------------------------------------------------------
// index and rindex

TEST_F(StringOps, IndexAndRindex) {
    EXPECT_EQ(position(OP_INDEX, {pv("hello"), pv("l")}), 2);
    EXPECT_EQ(position(OP_RINDEX, {pv("hello"), pv("l")}), 3);
    EXPECT_EQ(position(OP_INDEX, {pv("hello"), pv("z")}), -1);
    EXPECT_EQ(position(OP_INDEX, {pv("hello"), pv("l"), iv(3)}), 3);
    // A start before the string is moved to 0, so the search finds the first "l" as if no start
    // had been given.
    EXPECT_EQ(position(OP_INDEX, {pv("hello"), pv("l"), iv(-5)}), 2);
    // An empty search string matches at the start position, but never past the end: 10 is cut back
    // to the length, 5.
    EXPECT_EQ(position(OP_INDEX, {pv("hello"), pv(""), iv(10)}), 5);
    // For rindex the third operand is the last position where a match may begin. Limit 2 admits
    // the "l" at 2 and rejects the one at 3; limit 1 admits neither.
    EXPECT_EQ(position(OP_RINDEX, {pv("hello"), pv("l"), iv(2)}), 2);
    EXPECT_EQ(position(OP_RINDEX, {pv("hello"), pv("l"), iv(1)}), -1);
    EXPECT_EQ(position(OP_RINDEX, {pv("abab"), pv("ab")}), 2);
    EXPECT_EQ(position(OP_RINDEX, {pv("hello"), pv(""), iv(2147483647)}), 5);
    EXPECT_EQ(position(OP_INDEX, {iv(12345), iv(34)}), 2);
}

TEST_F(StringOps, IndexFindsACompiledSearchString) {
    SV *little = Vorn_sv_2mortal(Vorn_newSVpv("cab", 0));
    // Compiling the search string beforehand must not change any answer. In "abcabcab" the text
    // "cab" begins at 2 and 5, and a start of 3 has to skip the first one.
    Vorn_fbm_compile(little, 0);
    EXPECT_EQ(position(OP_INDEX, {pv("abcabcab"), little}), 2);
    EXPECT_EQ(position(OP_INDEX, {pv("abcabcab"), little, iv(3)}), 5);
}

TEST_F(StringOps, PositionsCountFromTheArrayBase) {
    // With the base at 1, positions shift both ways: results have 1 added, so a match at 0 gives 1
    // and the failure value -1 gives 0, while the offset passed to substr has 1 taken off.
    statement.cop_arybase = 1;
    EXPECT_EQ(position(OP_INDEX, {pv("hello"), pv("h")}), 1);
    EXPECT_EQ(position(OP_INDEX, {pv("hello"), pv("z")}), 0);
    EXPECT_EQ(substr({pv("hello"), iv(1), iv(2)}), "he");
}

// ------------------------------------------------------------------
// ord, chr, crypt, case, quotemeta, sprintf

TEST_F(StringOps, OrdChrAndCrypt) {
    EXPECT_EQ(uvof(run1(make(OP_ORD, OPf_KIDS), {pv("A")})), 65u);
    // The byte must be read as unsigned; as a signed char 0xE9 would come out negative.
    EXPECT_EQ(uvof(run1(make(OP_ORD, OPf_KIDS), {pv("\xe9")})), 0xE9u);
    EXPECT_EQ(uvof(run1(make(OP_ORD, OPf_KIDS), {pv("")})), 0u);
    EXPECT_EQ(str(run1(make(OP_CHR, OPf_KIDS), {iv(65)})), "A");
    // Without the UTF-8 hint a character is one byte, so 322 keeps only its low eight bits: 322 -
    // 256 = 66, "B".
    EXPECT_EQ(str(run1(make(OP_CHR, OPf_KIDS), {iv(256 + 66)})), "B");
    EXPECT_EQ(fatal([&] { run(listop(OP_CRYPT, 2), {pv("a"), pv("b")}); }),
              "The crypt() function is unimplemented due to excessive paranoia..\n");
}

TEST_F(StringOps, CaseChanges) {
    // The byte 0xE9 lies outside ASCII and passes through unchanged, while the letters on both
    // sides of it are raised.
    EXPECT_EQ(str(run1(make(OP_UC, OPf_KIDS), {pv("abc\xe9z")})), "ABC\xe9Z");
    EXPECT_EQ(str(run1(make(OP_LC, OPf_KIDS), {pv("ABC")})), "abc");
    EXPECT_EQ(str(run1(make(OP_UCFIRST, OPf_KIDS), {pv("abc")})), "Abc");
    EXPECT_EQ(str(run1(make(OP_LCFIRST, OPf_KIDS), {pv("ABC")})), "aBC");
    EXPECT_EQ(str(run1(make(OP_UCFIRST, OPf_KIDS), {pv("")})), "");
    // A value that is not a temporary is left as it was.
    SV *keep = Vorn_newSVpv("abc", 0);
    EXPECT_EQ(str(run1(make(OP_UC, OPf_KIDS), {keep})), "ABC");
    EXPECT_EQ(str(keep), "abc");
    Vorn_sv_free(keep);
    // A pad temporary is the op's own and changes in place.
    SV *tmp = Vorn_newSVpv("abc", 0);
    tmp->flags |= SVs_PAD_TEMP;
    // Compared by address, since equal text alone would not show that the op reused the operand.
    EXPECT_EQ(run1(make(OP_UCFIRST, OPf_KIDS), {tmp}), tmp);
    EXPECT_EQ(str(tmp), "Abc");
    Vorn_sv_free(tmp);
}

TEST_F(StringOps, Quotemeta) {
    EXPECT_EQ(str(run1(make(OP_QUOTEMETA, OPf_KIDS), {pv("a.b")})), "a\\.b");
    // Letters, digits and the underscore stay bare. The space and the high byte each get a
    // backslash.
    EXPECT_EQ(str(run1(make(OP_QUOTEMETA, OPf_KIDS), {pv("a_1 \xe9")})), "a_1\\ \\\xe9");
    EXPECT_EQ(str(run1(make(OP_QUOTEMETA, OPf_KIDS), {pv("")})), "");
}

TEST_F(StringOps, Sprintf) {
    EXPECT_EQ(str(run1(make(OP_SPRINTF), {pv("%s-%d-%.2f"), pv("x"), iv(42), nv(2.5)}, true)), "x-42-2.50");
    EXPECT_EQ(str(run1(make(OP_SPRINTF), {pv("plain")}, true)), "plain");
}

TEST_F(StringOps, CharactersUnderTheUtf8Hint) {
    // The hint is a bit on the current statement, and it makes the string ops count characters
    // instead of bytes. The same op types tested above are run again to show the difference.
    statement.op_private |= OPpHINT_UTF8;
    EXPECT_EQ(uvof(run1(make(OP_ORD, OPf_KIDS), {pv("\xc3\xa9")})), 0xE9u);
    EXPECT_EQ(str(run1(make(OP_CHR, OPf_KIDS), {iv(0xE9)})), "\xc3\xa9");
    EXPECT_EQ(str(run1(make(OP_CHR, OPf_KIDS), {iv(65)})), "A");
    EXPECT_EQ(ivof(run1(make(OP_LENGTH, OPf_KIDS), {pv("a\xc3\xa9")})), 2);
    EXPECT_EQ(substr({pv("a\xc3\xa9" "b"), iv(1), iv(1)}), "\xc3\xa9");
    EXPECT_EQ(substr({pv("a\xc3\xa9" "b"), iv(-2)}), "\xc3\xa9" "b");
    EXPECT_EQ(position(OP_INDEX, {pv("a\xc3\xa9" "b"), pv("b")}), 2);
    // The string is four characters in six bytes. A start of character 2 has to become byte 3
    // before searching, and the match at byte 5 has to be turned back into character 3.
    EXPECT_EQ(position(OP_INDEX, {pv("\xc3\xa9" "b\xc3\xa9" "b"), pv("b"), iv(2)}), 3);
    EXPECT_EQ(position(OP_RINDEX, {pv("\xc3\xa9" "b\xc3\xa9" "b"), pv("\xc3\xa9")}), 2);
    // Under the hint the bytes of a multi-byte character get no backslash, unlike the lone high
    // byte in the Quotemeta test; only the dot is escaped.
    EXPECT_EQ(str(run1(make(OP_QUOTEMETA, OPf_KIDS), {pv("\xc3\xa9.")})), "\xc3\xa9\\.");
}

// ------------------------------------------------------------------
// chop and chomp

TEST_F(StringOps, ChopRemovesTheLastCharacter) {
    SV *s = pv("ab");
    // The op gives back the removed character and shortens its operand, so both are checked.
    EXPECT_EQ(str(run1(make(OP_SCHOP, OPf_KIDS), {s})), "b");
    EXPECT_EQ(str(s), "a");
    SV *e = pv("");
    EXPECT_EQ(str(run1(make(OP_SCHOP, OPf_KIDS), {e})), "");
    SV *n = iv(123);
    run1(make(OP_SCHOP, OPf_KIDS), {n});
    // Chopping works on the string form, "123" to "12". The integer flag must go as well, or the
    // next numeric read would still see the old 123.
    EXPECT_FALSE(SvIOK(n));
    EXPECT_EQ(SvIV(n), 12);
    // A list goes last to first: the target ends with the first's char.
    SV *a = pv("ab"), *b = pv("cd");
    // The second string loses "d" first, then the first string loses "b", which overwrites the
    // result. What is left is "a" and "c".
    EXPECT_EQ(str(run1(make(OP_CHOP), {a, b}, true)), "b");
    EXPECT_EQ(str(a) + str(b), "ac");
    EXPECT_EQ(fatal([&] { run(make(OP_SCHOP, OPf_KIDS), {&VN_sv_yes}); }),
              "Modification of a read-only value attempted.\n");
}

TEST_F(StringOps, ChopUnderTheUtf8HintTakesTheWholeCharacter) {
    statement.op_private |= OPpHINT_UTF8;
    SV *s = pv("a\xe2\x82\xac");
    // The last character takes three bytes. Removing just one would leave a broken sequence in the
    // string and return a fragment.
    EXPECT_EQ(str(run1(make(OP_SCHOP, OPf_KIDS), {s})), "\xe2\x82\xac");
    EXPECT_EQ(str(s), "a");
}

TEST_F(StringOps, ChompHonoursTheRecordSeparator) {
    ASSERT_NE(VN_rs, nullptr);
    // The cases below overwrite the separator in place, so a copy of the value is needed, not just
    // the pointer, to put it back at the end.
    SV *saved = Vorn_newSVsv(VN_rs);
    struct Case {
        const char *rs;  // null: undefined
        const char *in;
        IV removed;
        const char *left;
    } cases[] = {
        {"\n", "ab\n", 1, "ab"},       {"\n", "ab", 0, "ab"},      {"", "ab\n\n\n", 3, "ab"},
        {"", "ab", 0, "ab"},           {nullptr, "a\n", 0, "a\n"}, {"xy", "x", 0, "x"},
        {"xy", "axy", 2, "a"},         {"xy", "xyx", 0, "xyx"},
    };
    // An empty separator strips the whole run of trailing newlines, so three go from "ab\n\n\n".
    // An undefined one strips nothing. A longer one must match in full at the end: "axy" loses two
    // characters, while "x" is shorter than the separator and "xyx" merely contains it, so neither
    // changes.
    for (const Case &c : cases) {
        if (c.rs) Vorn_sv_setpv(VN_rs, c.rs);
        else Vorn_sv_setsv(VN_rs, &VN_sv_undef);
        SV *s = pv(c.in);
        EXPECT_EQ(ivof(run1(make(OP_SCHOMP, OPf_KIDS), {s})), c.removed) << c.in;
        EXPECT_EQ(str(s), c.left);
    }
    // The last case left the separator as "xy", so it is set to a newline again for the array
    // check.
    Vorn_sv_setpv(VN_rs, "\n");
    AV *av = (AV *)Vorn_sv_2mortal((SV *)Vorn_newAV());
    Vorn_av_push(av, Vorn_newSVpv("a\n", 0));
    Vorn_av_push(av, Vorn_newSVpv("b", 0));
    Vorn_av_push(av, Vorn_newSVpv("c\n", 0));
    // An array among the operands is handled element by element. The newlines of "a", "c" and "d"
    // are removed and "b" has none, so the total is 3. The next line shows that the elements
    // themselves were changed, not copies.
    EXPECT_EQ(ivof(run1(make(OP_CHOMP), {(SV *)av, pv("d\n")}, true)), 3);
    EXPECT_EQ(str(*Vorn_av_fetch(av, 2, 0)), "c");
    Vorn_sv_setsv(VN_rs, saved);
    Vorn_sv_free(saved);
}

// ------------------------------------------------------------------
// Transliteration

class TransOps : public StringOps {
protected:
    // The fixture owns this memory and the op merely points to it, so it has to stay allocated
    // until the op has been run. It starts as null so that the first free does nothing.
    short *table = nullptr;
    PVOP *op = nullptr;
    // A table mapping from[i] to to[i]; other bytes get rest.
    PVOP *trans(const char *from, const char *to, short rest, U8 priv) {
        // A test may call this more than once. The earlier table is released here, so an op built
        // by an earlier call must not be run again.
        free(table);
        table = (short *)malloc(TRANS_TABLE_SIZE * sizeof(short));
        for (int i = 0; i < TRANS_TABLE_SIZE; i++) table[i] = rest;
        // The casts to U8 keep bytes above 0x7F from becoming negative indexes. A null to marks
        // each listed byte as deleted. The loop ends with from, so to must be at least as long,
        // counting its final zero, and byte 0 itself cannot be mapped this way.
        for (size_t i = 0; from[i]; i++) table[(U8)from[i]] = to ? (short)(U8)to[i] : TRANS_DELETED;
        op = make<PVOP>(OP_TRANS, OPf_STACKED, priv);
        op->op_pv = (char *)table;
        return op;
    }
    // The op's result is the number of characters that matched, whether or not they were changed.
    IV count(SV *sv) { return ivof(run1((OP *)op, {sv})); }
    void TearDown() override {
        free(table);
        StringOps::TearDown();
    }
};

const char lower[] = "abcdefghijklmnopqrstuvwxyz";
const char upper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

TEST_F(TransOps, TranslateInPlace) {
    trans(lower, upper, TRANS_UNMAPPED, 0);
    SV *s = pv("hello, World");
    // Five letters in "hello" and four in "orld" make 9. The comma, the space and the capital W
    // have no entry, so they are neither counted nor changed.
    EXPECT_EQ(count(s), 9);
    EXPECT_EQ(str(s), "HELLO, WORLD");
}

TEST_F(TransOps, CountingLeavesEvenReadOnlyStringsAlone) {
    // The identical flag says that the op only counts, which is why it may run on a read-only
    // string.
    trans(lower, lower, TRANS_UNMAPPED, OPpTRANS_IDENTICAL);
    EXPECT_EQ(count(pv("Hello World")), 8);
    SV *ro = pv("abc");
    ro->flags |= SVf_READONLY;
    EXPECT_EQ(count(ro), 3);
    ro->flags &= ~SVf_READONLY;
    EXPECT_EQ(count(pv("")), 0);
}

TEST_F(TransOps, ChangingAReadOnlyStringIsFatal) {
    trans(lower, upper, TRANS_UNMAPPED, 0);
    SV *ro = pv("abc");
    ro->flags |= SVf_READONLY;
    EXPECT_EQ(fatal([&] { count(ro); }), "Modification of a read-only value attempted.\n");
    ro->flags &= ~SVf_READONLY;
}

TEST_F(TransOps, DeleteCountsEveryLetter) {
    trans(lower, nullptr, TRANS_UNMAPPED, OPpTRANS_DELETE);
    SV *s = pv("hello world");
    // The ten letters are counted although each one is removed; only the space is left.
    EXPECT_EQ(count(s), 10);
    EXPECT_EQ(str(s), " ");
}

TEST_F(TransOps, ComplementDeleteKeepsOnlyTheListed) {
    // tr/a-zA-Z//cd: the letters are kept, everything else is deleted.
    trans("", nullptr, TRANS_DELETED, OPpTRANS_DELETE | OPpTRANS_COMPLEMENT);
    for (const char *p = lower; *p; p++) table[(U8)*p] = TRANS_UNMAPPED;
    for (const char *p = upper; *p; p++) table[(U8)*p] = TRANS_UNMAPPED;
    SV *s = pv("a1B2 c!");
    // The count covers the deleted characters 1, 2, the space and the exclamation mark, not the
    // letters that were kept.
    EXPECT_EQ(count(s), 4);
    EXPECT_EQ(str(s), "aBc");
}

TEST_F(TransOps, SquashCollapsesRunsAcrossDeletions) {
    trans("a", "a", TRANS_UNMAPPED, OPpTRANS_SQUASH);
    SV *s = pv("aaabaa");
    // All five letters "a" count, though just two are written. The unmapped "b" between the runs
    // ends the first one.
    EXPECT_EQ(count(s), 5);
    EXPECT_EQ(str(s), "aba");
    // tr/ab/x/ds: b is deleted, and does not break the run of x.
    trans("ab", "x", TRANS_UNMAPPED, OPpTRANS_SQUASH | OPpTRANS_DELETE);
    // The helper paired "b" with the zero byte that ends "x", so its entry has to be replaced by
    // the deletion mark.
    table[(U8)'b'] = TRANS_DELETED;
    SV *t = pv("abacab");
    // Three times "a" and twice "b" make 5. The first two x fall together because only a deleted
    // "b" stood between them; the unmapped "c" starts a new run.
    EXPECT_EQ(count(t), 5);
    EXPECT_EQ(str(t), "xcx");
}

TEST_F(TransOps, MissingTableIsAPanic) {
    // Built without the helper, so no table is ever attached to op_pv.
    op = make<PVOP>(OP_TRANS, OPf_STACKED, 0);
    EXPECT_EQ(fatal([&] { count(pv("abc")); }), "panic: do_trans.\n");
}

TEST_F(TransOps, DefaultsToTheTopic) {
    trans(lower, upper, TRANS_UNMAPPED, 0);
    // Clearing the flags drops OPf_STACKED. The op then takes no operand from the stack, and works
    // on the topic variable and changes it in place.
    op->op_flags = 0;
    Vorn_sv_setpv(GvSV(VN_defgv), "abc");
    EXPECT_EQ(ivof(run1((OP *)op, {})), 3);
    EXPECT_EQ(str(GvSV(VN_defgv)), "ABC");
}

// A swash made by hand: 16-bit entries for the single-byte characters
// and for those whose first byte is 0xC3, NONE for every other one.
class Utf8TransOps : public StringOps {
protected:
    SV *swash = nullptr;
    // Two bytes an entry: 256 bytes hold the 128 single-byte characters, and 128 bytes hold the 64
    // possible second bytes after 0xC3.
    std::string low = std::string(256, '\0'), c3 = std::string(128, '\0');
    // Entries below this value are translations, this value means no mapping, and larger ones mean
    // that the character is listed but lies past the replacement list. Mapped characters must
    // therefore stay below 0x100.
    static const UV NONE = 0x100;
    void SetUp() override {
        StringOps::SetUp();
        // Each entry is filled in before a test sets its own, because a zero entry would be a
        // translation to character 0.
        for (int i = 0; i < 128; i++) entry(low, i, NONE);
        for (int i = 0; i < 64; i++) entry(c3, i, NONE);
    }
    static void entry(std::string &vec, int off, UV v) {
        // Entries are stored with the high byte first, so entry 0x29 occupies bytes 82 and 83.
        vec[2 * off] = (char)(v >> 8);
        vec[2 * off + 1] = (char)v;
    }
    // A new swash from the entries as they are now; the one before goes,
    // and so does the look-up cache, which must not outlive it.
    void drop_swash() {
        VN_last_swash_hv = nullptr;
        Vorn_sv_free(swash);
        swash = nullptr;
    }
    OP *trans(U8 priv) {
        drop_swash();
        HV *hv = Vorn_newHV();
        // The key is the character's leading bytes, without the last one, and the last byte picks
        // the entry. A single-byte character has no leading bytes, hence the empty key. For C3 A9
        // the key is C3 and the entry is the low six bits of A9, which is 0x29.
        Vorn_hv_store(hv, "", 0, Vorn_newSVpvn(low.data(), 256), 0);
        Vorn_hv_store(hv, "\xc3", 1, Vorn_newSVpvn(c3.data(), 128), 0);
        Vorn_hv_store(hv, "NONE", 4, Vorn_newSVuv(NONE), 0);
        // FINAL is the character used for entries past the replacement list when they are not
        // deleted.
        Vorn_hv_store(hv, "FINAL", 5, Vorn_newSVuv('F'), 0);
        // The reference takes over the hash's one count instead of adding to it, so the hash goes
        // away with the reference.
        swash = Vorn_newRV_noinc((SV *)hv);
        PVOP *o = make<PVOP>(OP_TRANS, OPf_STACKED, priv);
        o->op_pv = (char *)swash;
        return (OP *)o;
    }
    void TearDown() override {
        drop_swash();
        StringOps::TearDown();
    }
};

TEST_F(Utf8TransOps, TranslatesCharactersToCharacters) {
    entry(low, 'a', 0xE9);   // a -> e-acute
    entry(c3, 0x29, 'e');    // e-acute (C3 A9) -> e
    // "x" is listed but has no partner of its own, so it becomes the FINAL character "F". The
    // exclamation mark keeps its NONE entry, is not counted and stays, which makes the count 3.
    entry(low, 'x', NONE + 1);
    SV *s = pv("a\xc3\xa9x!");
    EXPECT_EQ(ivof(run1(trans(OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF), {s})), 3);
    EXPECT_EQ(str(s), "\xc3\xa9" "eF!");
}

TEST_F(Utf8TransOps, CountsAndDeletes) {
    entry(low, 'a', 'a');
    entry(c3, 0x29, 0xE9);
    SV *s = pv("ba\xc3\xa9" "a");
    EXPECT_EQ(ivof(run1(trans(OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF | OPpTRANS_IDENTICAL), {s})), 3);
    EXPECT_EQ(str(s), "ba\xc3\xa9" "a");
    // With delete, what lies past the replacement list goes.
    entry(low, 'b', NONE + 1);
    entry(low, 'a', 'A');
    // The deleted "b" counts along with both "a" and the accented letter, so the total is 4
    // although three characters remain.
    EXPECT_EQ(ivof(run1(trans(OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF | OPpTRANS_DELETE), {s})), 4);
    EXPECT_EQ(str(s), "A\xc3\xa9" "A");
}

TEST_F(Utf8TransOps, SquashRemembersTheLastTranslation) {
    entry(low, 'a', 'x');
    entry(low, 'b', 'x');
    // The run "ab-a" gives a single "x" because the deletion in the middle is skipped over. The
    // unmapped dot does end the run, so "ab" after it writes a second "x". Matched are 4 + 2 = 6.
    entry(low, '-', NONE + 2);  // deleted: does not break the run
    SV *s = pv("ab-a.ab");
    EXPECT_EQ(ivof(run1(trans(OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF | OPpTRANS_SQUASH), {s})), 6);
    EXPECT_EQ(str(s), "x.x");
}

TEST_F(Utf8TransOps, BytesLookedUpByTheirUtf8Form) {
    // With only the TO flag the source is plain bytes. Byte E9 is looked up as if written C3 A9,
    // and the result U+00FF is stored in its UTF-8 form, C3 BF.
    entry(c3, 0x29, 0x100 - 1);  // the byte E9 -> U+00FF
    SV *s = pv("\xe9z");
    EXPECT_EQ(ivof(run1(trans(OPpTRANS_TO_UTF), {s})), 1);
    EXPECT_EQ(str(s), "\xc3\xbf" "z");
    SV *back = pv("\xc3\xa9z");
    entry(c3, 0x29, 'E');
    // With only the FROM flag the source is UTF-8 and the result is written as bytes, so the
    // two-byte character shrinks to a single "E".
    EXPECT_EQ(ivof(run1(trans(OPpTRANS_FROM_UTF), {back})), 1);
    EXPECT_EQ(str(back), "Ez");
}

TEST_F(Utf8TransOps, WholeStringConversions) {
    SV *s = pv("\xe9" "a");
    // Identical together with a single direction flag re-encodes the whole string. Each character
    // is counted, giving 2, although every entry in the swash still says NONE.
    EXPECT_EQ(ivof(run1(trans(OPpTRANS_TO_UTF | OPpTRANS_IDENTICAL), {s})), 2);
    EXPECT_EQ(str(s), "\xc3\xa9" "a");
    Vorn_sv_free(swash);
    EXPECT_EQ(ivof(run1(trans(OPpTRANS_FROM_UTF | OPpTRANS_IDENTICAL), {s})), 2);
    EXPECT_EQ(str(s), "\xe9" "a");
}

}  // namespace
