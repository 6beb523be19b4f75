// utf8.cpp - the extended UTF-8 form: sequence lengths and encoding.
#include "vorn.h"
#include <string.h>

// Sequence length by first byte. Continuation bytes (0x80-0xBF) count as
// one so that a scan over damaged text still advances.
#define R16(n) n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n
// Converts between code points, extended UTF-8 and UTF-16, and steps through UTF-8 by character.
// Hopping forward and measuring distance trust this table, while the decoder works out most
// lengths from the lead byte itself, so both must agree with the encoder. UTF-16 input is turned
// into code points and written by the same encoder. Malformed input that is detected gives a
// warning and a substitute value, and the caller supplies output buffers that are large enough.
const U8 Vorn_utf8skip[256] = {
    R16(1), R16(1), R16(1), R16(1), R16(1), R16(1), R16(1), R16(1),  // 0x00-0x7F ascii
    R16(1), R16(1), R16(1), R16(1),                                  // 0x80-0xBF continuation
    R16(2), R16(2),                                                  // 0xC0-0xDF
    R16(3),                                                          // 0xE0-0xEF
    4, 4, 4, 4, 4, 4, 4, 4,                                          // 0xF0-0xF7
    5, 5, 5, 5,                                                      // 0xF8-0xFB
    6, 6,                                                            // 0xFC-0xFD
    7, 8                                                             // 0xFE, 0xFF extended
};
#undef R16

// Picks the shortest form that fits and returns the position after the last byte, without adding a
// NUL. The buffer needs room for up to 7 bytes. For example, 0x20AC falls below 0x10000 and
// becomes 0xE2 0x82 0xAC.
U8 *Vorn_uv_to_utf8(U8 *d, UV uv) {
    if (uv < 0x80) { *d++ = (U8)uv; return d; }
    if (uv < 0x800) {
        *d++ = (U8)((uv >> 6) | 0xC0);
        *d++ = (U8)((uv & 0x3F) | 0x80);
        return d;
    }
    if (uv < 0x10000) {
        *d++ = (U8)((uv >> 12) | 0xE0);
        *d++ = (U8)(((uv >> 6) & 0x3F) | 0x80);
        *d++ = (U8)((uv & 0x3F) | 0x80);
        return d;
    }
    // Four bytes carry 21 bits, which goes past the Unicode limit of 0x10FFFF; such values are
    // encoded, not refused.
    if (uv < 0x200000) {
        *d++ = (U8)((uv >> 18) | 0xF0);
        *d++ = (U8)(((uv >> 12) & 0x3F) | 0x80);
        *d++ = (U8)(((uv >> 6) & 0x3F) | 0x80);
        *d++ = (U8)((uv & 0x3F) | 0x80);
        return d;
    }
    if (uv < 0x4000000) {
        *d++ = (U8)((uv >> 24) | 0xF8);
        *d++ = (U8)(((uv >> 18) & 0x3F) | 0x80);
        *d++ = (U8)(((uv >> 12) & 0x3F) | 0x80);
        *d++ = (U8)(((uv >> 6) & 0x3F) | 0x80);
        *d++ = (U8)((uv & 0x3F) | 0x80);
        return d;
    }
    if (uv < 0x80000000) {
        *d++ = (U8)((uv >> 30) | 0xFC);
        *d++ = (U8)(((uv >> 24) & 0x3F) | 0x80);
        *d++ = (U8)(((uv >> 18) & 0x3F) | 0x80);
        *d++ = (U8)(((uv >> 12) & 0x3F) | 0x80);
        *d++ = (U8)(((uv >> 6) & 0x3F) | 0x80);
        *d++ = (U8)((uv & 0x3F) | 0x80);
        return d;
    }
    *d++ = 0xFE;  // 7 bytes cover the rest of the 32-bit range
    *d++ = (U8)(((uv >> 30) & 0x3F) | 0x80);
    *d++ = (U8)(((uv >> 24) & 0x3F) | 0x80);
    *d++ = (U8)(((uv >> 18) & 0x3F) | 0x80);
    *d++ = (U8)(((uv >> 12) & 0x3F) | 0x80);
    *d++ = (U8)(((uv >> 6) & 0x3F) | 0x80);
    *d++ = (U8)((uv & 0x3F) | 0x80);
    return d;
}

// Returns the code point at s and, if retlen isn't null, the number of bytes used. Reading stops
// at the first byte that isn't a continuation, so a terminating NUL ends a cut-off sequence.
UV Vorn_utf8_to_uv(U8 *s, I32 *retlen) {
    UV uv = *s;
    if (uv < 0x80) {
        if (retlen) *retlen = 1;
        return uv;
    }
    if (uv < 0xC0) {
        Vorn_warn("Malformed UTF-8 character");
        if (retlen) *retlen = 1;
        return uv;
    }
    I32 len;
    // 0xFE has no value bits of its own, so the value starts at zero and comes wholly from the six
    // bytes after it.
    if (uv == 0xFE) { len = 7; uv = 0; }
    else if (uv == 0xFF) { len = 8; }
    else {
        // The leading one bits count the bytes; the rest start the value.
        len = 0;
        for (U8 b = (U8)uv; b & 0x80; b = (U8)(b << 1)) len++;
        // For 0xE2 the count is 3 and the mask 0x0F, leaving 2. The next bytes 0x82 and 0xAC turn
        // that into 0x82 and then 0x20AC.
        uv &= (0x7Fu >> len);
    }
    for (I32 i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            Vorn_warn("Malformed UTF-8 character");
            // Leaves the offending byte out of the length: for 0xE2 0x82 0x41 it is 2, so the
            // caller goes on at 0x41.
            if (retlen) *retlen = i;
            return 0xFFFD;
        }
        uv = (uv << 6) | (s[i] & 0x3F);
    }
    if (retlen) *retlen = len;
    return uv;
}

// Counts characters from b to a, negative when a comes first. Both must point at character starts
// in the same string.
I32 Vorn_utf8_distance(U8 *a, U8 *b) {
    I32 off = 0;
    if (a < b) {
        while (a < b) { a += UTF8SKIP(a); off--; }
    } else {
        while (b < a) { b += UTF8SKIP(b); off++; }
    }
    return off;
}

// Does no bounds check: the string must hold that many characters in the chosen direction, and s
// must be at a character start.
U8 *Vorn_utf8_hop(U8 *s, I32 off) {
    if (off >= 0) {
        while (off--) s += UTF8SKIP(s);
    } else {
        while (off++) {
            s--;
            while ((*s & 0xC0) == 0x80) s--;  // skip continuation bytes
        }
    }
    return s;
}

U8 *Vorn_utf16_to_utf8(U8 *p, U8 *d, I32 bytelen) {
    // Drops an odd last byte, so each step has a full unit to read.
    U8 *end = p + (bytelen & ~1);
    while (p < end) {
        U16 unit;
        // Copying avoids an unaligned read. The unit is taken in the machine's own byte order.
        memcpy(&unit, p, 2);
        p += 2;
        UV uv = unit;
        if (uv >= 0xD800 && uv <= 0xDBFF) {
            U16 low = 0;
            if (p < end) memcpy(&low, p, 2);
            if (p < end && low >= 0xDC00 && low <= 0xDFFF) {
                // The second unit is consumed only when it completes the pair; otherwise the next
                // round converts it by itself.
                p += 2;
                uv = (uv - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
            } else {
                Vorn_warn("Malformed UTF-16 surrogate");
                uv = 0xFFFD;
            }
        }
        // One two-byte unit can become three bytes, so the output may be half as long again as the
        // input and can't share its buffer.
        d = Vorn_uv_to_utf8(d, uv);
    }
    return d;
}

// Swaps the bytes in the caller's buffer, which stays changed afterwards; a second call on it
// would swap them back.
U8 *Vorn_utf16_to_utf8_reversed(U8 *p, U8 *d, I32 bytelen) {
    for (I32 i = 0; i + 1 < bytelen; i += 2) {
        U8 t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
    return Vorn_utf16_to_utf8(p, d, bytelen);
}
