/* vorn_unicode.h - UTF-8 encoding and character properties. */
#ifndef VORN_UNICODE_H
#define VORN_UNICODE_H

#include "vorn_config.h"

VORN_BEGIN_DECLS

/* Length of a UTF-8 sequence by its first byte (extended form: up to 13). */
VORN_API extern const U8 Vorn_utf8skip[256];
#define UTF8SKIP(s) Vorn_utf8skip[*(const U8 *)(s)]

/* Writes the extended UTF-8 form of uv at d; returns the byte after it. */
VORN_API U8 *Vorn_uv_to_utf8(U8 *d, UV uv);

VORN_END_DECLS

#endif
