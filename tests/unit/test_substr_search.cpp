// Substring search: the plain searches, compiled search strings with their
// skip table, and the delimiter-aware copy.
#include "support.h"
#include <string.h>
#include <string>

namespace {

using SearchTest = VornTest;

// The searches take start and end pointers. strlen leaves out the terminator, so it is never part
// of the match.
const char *find(const char *big, const char *little) {
    return Vorn_ninstr(big, big + strlen(big), little, little + strlen(little));
}

const char *rfind(const char *big, const char *little) {
    return Vorn_rninstr(big, big + strlen(big), little, little + strlen(little));
}

TEST_F(SearchTest, PlainSearches) {
    const char *s = "abab";
    EXPECT_EQ(find(s, "ba"), s + 1);
    EXPECT_EQ(find(s, "ab"), s);
    // An empty string is found at once: at the start when searching forward, at the end, s + 4,
    // when searching backward.
    EXPECT_EQ(find(s, ""), s);
    EXPECT_EQ(find(s, "abc"), nullptr);
    EXPECT_EQ(find(s, "ababa"), nullptr);
    EXPECT_EQ(rfind(s, "ab"), s + 2);
    EXPECT_EQ(rfind(s, "b"), s + 3);
    EXPECT_EQ(rfind(s, ""), s + 4);
    EXPECT_EQ(rfind(s, "x"), nullptr);
    // Bytes, not C strings: an embedded NUL is just another byte.
    const char bin[] = {'a', 0, 'b', 'c'};
    // Neither array has a terminator and both contain a zero byte, so find(), which uses strlen,
    // would not do here.
    const char needle[] = {0, 'b'};
    EXPECT_EQ(Vorn_ninstr(bin, bin + 4, needle, needle + 2), bin + 1);
}

TEST_F(SearchTest, FrequencyTableHasEveryRank) {
    int count[256] = {0};
    for (int c = 0; c < 256; c++) count[VN_freq[c]]++;
    // Rank 0 is unused, ranks 1 to 254 occur once and 255 twice, for space and 'e': 254 + 2 makes
    // the 256 byte values.
    EXPECT_EQ(count[0], 0);
    for (int v = 1; v < 255; v++) EXPECT_EQ(count[v], 1) << v;
    EXPECT_EQ(count[255], 2);
    EXPECT_EQ(VN_freq[(unsigned char)' '], 255);
    EXPECT_EQ(VN_freq[(unsigned char)'e'], 255);
}

TEST_F(SearchTest, CompiledSkipTable) {
    SV *sv = Vorn_newSVpv("abcab", 5);
    Vorn_fbm_compile(sv, 0);
    EXPECT_EQ(SvTYPE(sv), SVt_PVBM);
    EXPECT_TRUE(SvFLAGS(sv) & SVpbm_VALID);
    EXPECT_TRUE(Vorn_mg_find(sv, 'B'));
    // The table follows the string in the same buffer: five characters and one more byte put it at
    // offset 6.
    const unsigned char *table = (const unsigned char *)SvPVX(sv) + 6;
    // An entry is the distance from the last occurrence of a byte to the end of the string. In
    // "abcab" the final 'b' gives 0, 'a' at index 3 gives 1 and 'c' at index 2 gives 2. A byte
    // that does not occur allows a skip of the full length, 5.
    EXPECT_EQ(table['b'], 0);
    EXPECT_EQ(table['a'], 1);
    EXPECT_EQ(table['c'], 2);
    EXPECT_EQ(table['x'], 5);
    EXPECT_EQ(table[0], 5);
    XPVBM *bm = (XPVBM *)SvANY(sv);
    EXPECT_EQ(bm->rare, 'b');
    // Index of the rare byte within the string: the first 'b' of "abcab".
    EXPECT_EQ(bm->previous, 1);
    Vorn_sv_free(sv);
}

TEST_F(SearchTest, CompiledSearch) {
    struct {
        const char *little, *big;
        int at; // -1: not found
    } cases[] = {
        {"abcab", "xxabcabcab", 2}, {"abcab", "abcaXabcab", 5}, {"abcab", "abca", -1},
        {"needle", "haystack with a needle in it", 16}, {"aaa", "aaaa", 0},
        {"x", "abcx", 3}, {"x", "abc", -1}, {"bc", "abcbc", 1}, {"bc", "acb", -1},
    };
    // In "abcaXabcab" the first window ends on 'X', which is not in "abcab", so the search may
    // skip 5 and find the match at 5. In "xxabcabcab" the matches at 2 and 5 overlap, and the
    // first one counts.
    for (auto &c : cases) {
        SV *sv = Vorn_newSVpv(c.little, 0);
        Vorn_fbm_compile(sv, 0);
        char *big = (char *)c.big;
        char *hit = Vorn_fbm_instr(big, big + strlen(big), sv);
        EXPECT_EQ(hit ? (int)(hit - big) : -1, c.at) << c.little << " in " << c.big;
        Vorn_sv_free(sv);
    }
}

TEST_F(SearchTest, LongStringsAreNeverValidButStillFound) {
    // A skip of 256 does not fit into a table entry of one byte, so 255 is the longest length a
    // table can express.
    std::string little(256, 'q');
    std::string big = "xx" + little + "yy";
    SV *sv = Vorn_newSVpv(little.c_str(), (STRLEN)little.size());
    Vorn_fbm_compile(sv, 0);
    EXPECT_FALSE(SvFLAGS(sv) & SVpbm_VALID);
    char *b = (char *)big.c_str();
    EXPECT_EQ(Vorn_fbm_instr(b, b + big.size(), sv), b + 2);
    Vorn_sv_free(sv);
}

// A tail string is only of use at the end of the subject or before a
// final newline.
TEST_F(SearchTest, TailStringsMatchAtTheEnd) {
    SV *sv = Vorn_newSVpv("foo", 3);
    Vorn_fbm_compile(sv, 0);
    // Set by hand, because compiling with flags of 0 does not mark the string as a tail.
    SvFLAGS(sv) |= SVpbm_TAIL;
    struct {
        const char *big;
        int at;
    } cases[] = {{"xfoo\n", 1}, {"xfoo", 1}, {"xfoox", -1}, {"foo\nfoo", 4}, {"fo", -1}};
    // In "foo\nfoo" the first hit stands before a newline that is not the last character, so the
    // one at 4 is wanted.
    for (auto &c : cases) {
        char *big = (char *)c.big;
        char *hit = Vorn_fbm_instr(big, big + strlen(big), sv);
        EXPECT_EQ(hit ? (int)(hit - big) : -1, c.at) << c.big;
    }
    // In multi-line mode a hit before any newline counts.
    VN_multiline = 1;
    char big[] = "afoo\nb";
    EXPECT_EQ(Vorn_fbm_instr(big, big + 6, sv), big + 1);
    VN_multiline = 0;
    // An empty tail string stands before a final newline.
    SV *empty = Vorn_newSVpv("", 0);
    Vorn_fbm_compile(empty, 0);
    SvFLAGS(empty) |= SVpbm_TAIL;
    char nl[] = "ab\n";
    // With the newline inside the range the match is just before it; with the range cut to "ab" it
    // is at the end. Both are nl + 2.
    EXPECT_EQ(Vorn_fbm_instr(nl, nl + 3, empty), nl + 2);
    EXPECT_EQ(Vorn_fbm_instr(nl, nl + 2, empty), nl + 2);
    Vorn_sv_free(empty);
    Vorn_sv_free(sv);
}

TEST_F(SearchTest, DelimitedCopy) {
    char from[] = "a\\/b/c";
    char to[16];
    I32 len = 0;
    // The backslash before the delimiter is dropped and the '/' copied, giving "a/b". Copying
    // stops at the next bare '/', index 4, and the returned pointer is on it.
    char *stop = Vorn_delimcpy(to, to + sizeof to, from, from + strlen(from), '/', &len);
    EXPECT_STREQ(to, "a/b");
    EXPECT_EQ(len, 3);
    EXPECT_EQ(stop, from + 4);
    char other[] = "a\\xb";
    // Before any other character the backslash stays. Without a delimiter the result is the end of
    // the source.
    stop = Vorn_delimcpy(to, to + sizeof to, other, other + 4, '/', &len);
    EXPECT_STREQ(to, "a\\xb");
    EXPECT_EQ(len, 4);
    EXPECT_EQ(stop, other + 4);
    // What does not fit is counted, not written.
    char small[3];
    // A length above the buffer size tells the caller that the copy was cut short. No terminator
    // is written then, hence memcmp.
    Vorn_delimcpy(small, small + sizeof small, other, other + 4, '/', &len);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(memcmp(small, "a\\x", 3), 0);
}

} // namespace
