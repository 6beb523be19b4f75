// utf8.cpp - the extended UTF-8 form: sequence lengths and encoding.
#include "vorn.h"

// Sequence length by first byte. Continuation bytes (0x80-0xBF) count as
// one so that a scan over damaged text still advances.
#define R16(n) n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n
const U8 Vorn_utf8skip[256] = {
    R16(1), R16(1), R16(1), R16(1), R16(1), R16(1), R16(1), R16(1),  // 0x00-0x7F ascii
    R16(1), R16(1), R16(1), R16(1),                                  // 0x80-0xBF continuation
    R16(2), R16(2),                                                  // 0xC0-0xDF
    R16(3),                                                          // 0xE0-0xEF
    4, 4, 4, 4, 4, 4, 4, 4,                                          // 0xF0-0xF7
    5, 5, 5, 5,                                                      // 0xF8-0xFB
    6, 6,                                                            // 0xFC-0xFD
    7, 13                                                            // 0xFE, 0xFF extended
};
#undef R16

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
