// The extended UTF-8 form: encoding, decoding, stepping, UTF-16.
#include "support.h"
#include <string.h>

// Checks the UTF-8 routines on small buffers with known bytes, covering lengths on both sides of
// the encoding limits, recovery from damaged input, stepping in both directions and surrogate
// pairs. Warnings are captured as text, so both the substitute value and the message are checked.
class Utf8 : public VornTest {};

TEST_F(Utf8, EncodeDecodeRoundTrip) {
    struct Case { UV cp; int len; } cases[] = {
        {0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3},
        {0x10000, 4}, {0x7FFFFFFF, 6}, {0x80000000u, 7},
    };
    for (const Case &c : cases) {
        U8 buf[16];
        U8 *end = Vorn_uv_to_utf8(buf, c.cp);
        EXPECT_EQ(end - buf, c.len) << std::hex << c.cp;
        // The skip table and the encoder are separate code and must agree on the length.
        EXPECT_EQ(UTF8SKIP(buf), c.len);
        I32 len = 0;
        EXPECT_EQ(Vorn_utf8_to_uv(buf, &len), c.cp);
        EXPECT_EQ(len, c.len);
    }
}

TEST_F(Utf8, MalformedInputWarnsAndSubstitutes) {
    std::string err;
    U8 lone[] = {0x85, 0};
    I32 len = 0;
    UV uv = 0;
    vorn_catch_fn([&] { uv = Vorn_utf8_to_uv(lone, &len); }, &err);
    EXPECT_EQ(uv, 0x85u);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(err, "Malformed UTF-8 character.\n");

    // 0xE2 announces three bytes but 0x41 is no continuation byte. The length is 1, so a caller
    // resumes at 0x41 and loses no valid character.
    U8 cut[] = {0xE2, 0x41, 0};
    vorn_catch_fn([&] { uv = Vorn_utf8_to_uv(cut, &len); }, &err);
    EXPECT_EQ(uv, 0xFFFDu);
    EXPECT_EQ(len, 1);
}

TEST_F(Utf8, HopAndDistance) {
    U8 s[] = "a\xe2\x82\xac" "b";  // a, euro sign, b
    EXPECT_EQ(Vorn_utf8_hop(s + 4, -1), s + 1);
    EXPECT_EQ(Vorn_utf8_hop(s, 2), s + 4);
    EXPECT_EQ(Vorn_utf8_distance(s + 5, s), 3);
    EXPECT_EQ(Vorn_utf8_distance(s, s + 5), -3);
}

TEST_F(Utf8, Utf16Conversion) {
    // 0x3D * 0x400 + 0x200 + 0x10000 gives 0x1F600, four bytes in UTF-8.
    U16 pair[] = {0xD83D, 0xDE00};
    U8 out[16];
    U8 *end = Vorn_utf16_to_utf8((U8 *)pair, out, sizeof pair);
    EXPECT_EQ(std::string((char *)out, end - out), "\xF0\x9F\x98\x80");

    // Only the unpaired surrogate is replaced; the unit after it is still converted.
    U16 lone[] = {0xD800, 0x0041};
    std::string err;
    vorn_catch_fn([&] { end = Vorn_utf16_to_utf8((U8 *)lone, out, sizeof lone); }, &err);
    EXPECT_EQ(std::string((char *)out, end - out), "\xEF\xBF\xBD" "A");
    EXPECT_EQ(err, "Malformed UTF-16 surrogate.\n");
}
