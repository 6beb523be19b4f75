// callin_internal.h - what the code-list runner needs from the call-in
// engine beyond the public flags.
#pragma once
#include "vorn.h"

// Internal call flag, above every public one: an exit inside the call is
// passed on to the caller's jump environment as it is, whatever its
// status. The BEGIN, INIT and END blocks are called this way, so that
// exit in them ends the program normally instead of as a failed callback.
#define G_EXIT_PASSES 0x10000

// The error variable $@, or null before the main package exists.
static inline SV *vorn_errsv(void) {
    return VN_errgv && GvGP(VN_errgv) ? GvSV(VN_errgv) : (SV *)0;
}
