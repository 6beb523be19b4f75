// gv_internal.h - helpers shared by the glob, stash, method and overload
// files of values/ (gv, gv_magicnames, gp, io, method, overload,
// overload_call, mainstash).
#pragma once
#include "vorn.h"
#include <stdlib.h>
#include <string.h>

// The scalar kinds a fetch can ask for; the strict check and the imported
// flags treat all of them as "scalar".
static inline bool vorn_gv_is_scalar_kind(I32 sv_type) { return sv_type < SVt_PVAV; }

// Creates the slot a fetch asked for (array, hash or I/O handle).
void vorn_gv_add_slot(GV *gv, I32 sv_type);

// Applies the special-name rules to a glob just created under name (the
// glob's own name, len bytes) in stash; add and sv_type are those of the
// fetch. (gv_magicnames.cpp)
void vorn_gv_magicalize(GV *gv, HV *stash, const char *name, STRLEN len, I32 add, I32 sv_type);

// The glob under key in stash, made if missing; an entry that is no glob
// yet becomes one. Keys are taken as they are, not as package paths.
// (gv.cpp)
GV *vorn_gv_entry(HV *stash, const char *key, STRLEN len, int multi);

// Calls an overload method: cv with the two operands, the swapped/assign
// marker and, for nomethod, the operator's name (opname, else null), in
// scalar context on a stack set of its own. (overload_call.cpp)
SV *vorn_amagic_invoke(CV *cv, SV *first, SV *second, SV *marker, SV *opname);
