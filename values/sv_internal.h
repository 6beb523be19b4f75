// sv_internal.h - helpers shared by the scalar-core files of values/.
#pragma once
#include "vorn.h"
#include <stdlib.h>
#include <string.h>

// True for the three immortals, which live in static storage and never
// reach the free list.
static inline bool vorn_sv_is_immortal(const SV *sv) {
    return sv == &VN_sv_undef || sv == &VN_sv_yes || sv == &VN_sv_no;
}

// Sizes are computed in 64 bits; a size that no 32-bit string length can
// hold ends in an out-of-memory croak instead of a short buffer.
VORN_NORETURN void vorn_size_overflow(void);
static inline STRLEN vorn_checked_len(uint64_t n) {
    if (n > (uint64_t)0xFFFFFFFEu) vorn_size_overflow();
    return (STRLEN)n;
}

// Kind names used in messages ("SCALAR", "ARRAY", ...).
const char *vorn_sv_kind_name(const SV *sv);

// The message buffer VN_mess_sv, made on first use outside the arenas so
// that messages can still be composed while the final sweeps run.
SV *vorn_mess_buffer(void);

// Gives the body record of sv back the way it was taken (a free list or
// the heap) and leaves sv without one. Its string buffer, referent and
// magic are the caller's to release first.
void vorn_sv_release_body(SV *sv);
