/* vorn_regex.h - the regex compiler and matcher, and substring search. */
#ifndef VORN_REGEX_H
#define VORN_REGEX_H

#include "vorn_config.h"

VORN_BEGIN_DECLS

/* ------------------------------------------------------------------ */
/* Substring search (regex/substr_search)                              */

/* How common each byte is in ordinary text (larger is more common). */
VORN_API extern const unsigned char VN_freq[256];

/* First / last occurrence of [little, lend) in [big, bigend), or null. An
 * empty needle matches at the start / at the end. */
VORN_API char *Vorn_ninstr(const char *big, const char *bigend, const char *little, const char *lend);
VORN_API char *Vorn_rninstr(const char *big, const char *bigend, const char *little, const char *lend);
/* Compiles the string of sv in place into a search string with a skip
 * table (SVt_PVBM); flags are unused. */
VORN_API void Vorn_fbm_compile(SV *sv, U32 flags);
/* First occurrence of the search string in [big, bigend), or null. */
VORN_API char *Vorn_fbm_instr(char *big, char *bigend, SV *littlesv);
/* Copies from [from, fromend) up to an unescaped delim into [to, toend),
 * NUL-terminated when there is room; *retlen gets the full copy's length.
 * Returns where copying stopped (at the delimiter or the source end). */
VORN_API char *Vorn_delimcpy(char *to, char *toend, char *from, char *fromend, int delim, I32 *retlen);

VORN_END_DECLS

#endif
