/* vorn_unicode.h - UTF-8 encoding and character properties. */
#ifndef VORN_UNICODE_H
#define VORN_UNICODE_H

#include "vorn_config.h"

VORN_BEGIN_DECLS

/* Length of a UTF-8 sequence by its first byte (extended form: up to 8). */
VORN_API extern const U8 Vorn_utf8skip[256];
#define UTF8SKIP(s) Vorn_utf8skip[*(const U8 *)(s)]

/* Writes the extended UTF-8 form of uv at d; returns the byte after it. */
VORN_API U8 *Vorn_uv_to_utf8(U8 *d, UV uv);
/* Decodes one character at s; *retlen (when given) gets its byte count. */
VORN_API UV Vorn_utf8_to_uv(U8 *s, I32 *retlen);
/* A new reference to the swash built by the "utf8" package for the
 * property name or the listing text listsv. */
VORN_API SV *Vorn_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none);

/* Case mappings and table look-ups used by the string operators. */
VORN_API bool Vorn_is_utf8_idfirst(U8 *p);
VORN_API UV Vorn_to_utf8_upper(U8 *p);
VORN_API UV Vorn_to_utf8_title(U8 *p);
VORN_API UV Vorn_to_utf8_lower(U8 *p);
VORN_API UV Vorn_to_uni_upper_lc(UV c);
VORN_API UV Vorn_to_uni_title_lc(UV c);
VORN_API UV Vorn_to_uni_lower_lc(UV c);
/* The entry of the swash sv (a reference to its hash) for the UTF-8
 * character at ptr. */
VORN_API UV Vorn_swash_fetch(SV *sv, U8 *ptr);

/* Stepping through UTF-8 text. */
VORN_API I32 Vorn_utf8_distance(U8 *a, U8 *b);
VORN_API U8 *Vorn_utf8_hop(U8 *s, I32 off);
VORN_API U8 *Vorn_utf16_to_utf8(U8 *p, U8 *d, I32 bytelen);
VORN_API U8 *Vorn_utf16_to_utf8_reversed(U8 *p, U8 *d, I32 bytelen);

/* Character classes of a UTF-8 character, answered from the swashes. */
VORN_API bool Vorn_is_utf8_alnum(U8 *p);
VORN_API bool Vorn_is_utf8_alpha(U8 *p);
VORN_API bool Vorn_is_utf8_space(U8 *p);
VORN_API bool Vorn_is_utf8_digit(U8 *p);
VORN_API bool Vorn_is_utf8_upper(U8 *p);
VORN_API bool Vorn_is_utf8_lower(U8 *p);
VORN_API bool Vorn_is_utf8_print(U8 *p);
VORN_API bool Vorn_is_utf8_mark(U8 *p);

/* The same questions for a code point. */
VORN_API bool Vorn_is_uni_alnum(UV c);
VORN_API bool Vorn_is_uni_idfirst(UV c);
VORN_API bool Vorn_is_uni_alpha(UV c);
VORN_API bool Vorn_is_uni_space(UV c);
VORN_API bool Vorn_is_uni_digit(UV c);
VORN_API bool Vorn_is_uni_upper(UV c);
VORN_API bool Vorn_is_uni_lower(UV c);
VORN_API bool Vorn_is_uni_print(UV c);
VORN_API UV Vorn_to_uni_upper(UV c);
VORN_API UV Vorn_to_uni_title(UV c);
VORN_API UV Vorn_to_uni_lower(UV c);
VORN_API bool Vorn_is_uni_alnum_lc(UV c);
VORN_API bool Vorn_is_uni_idfirst_lc(UV c);
VORN_API bool Vorn_is_uni_alpha_lc(UV c);
VORN_API bool Vorn_is_uni_space_lc(UV c);
VORN_API bool Vorn_is_uni_digit_lc(UV c);
VORN_API bool Vorn_is_uni_upper_lc(UV c);
VORN_API bool Vorn_is_uni_lower_lc(UV c);
VORN_API bool Vorn_is_uni_print_lc(UV c);

VORN_END_DECLS

#endif
