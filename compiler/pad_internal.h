// pad_internal.h - helpers shared by the pad, code-value, block and sub
// definition code of the compiler.
#pragma once
#include "compiler/op_internal.h"
#include <string.h>

// Hints bits read here.
#define HINT_LOCALIZE_HH 0x00020000u   // %^H is localised per block
// In-eval flag: keep $@ (errors are not cleared by the eval).
#define EVAL_KEEPERR 4
// Debugger bits of VN_vorndb.
#define DBf_SUBLINE   0x10   // record each sub's file and lines in %DB::sub
#define DBf_INTER     0x08   // tell DB::postponed about compiled files
// Warning categories.
#define PADW_CLOSURE 21

#define CvANON(cv)   (CvFLAGS(cv) & CVf_ANON)
#define CvCLONE(cv)  (CvFLAGS(cv) & CVf_CLONE)
#define CvCLONED(cv) (CvFLAGS(cv) & CVf_CLONED)
#define CvUNIQUE(cv) (CvFLAGS(cv) & CVf_UNIQUE)

// A pad entry is busy once it is a temporary or a my variable.
#define PadMY_on(sv)  ((sv)->flags |= SVs_PAD_LEXICAL | SVs_PAD_INUSE)
#define PadTMP_on(sv) ((sv)->flags |= SVs_PAD_TEMP | SVs_PAD_INUSE)
#define PadBUSY(sv)   ((sv)->flags & (SVs_PAD_LEXICAL | SVs_PAD_TEMP | SVs_PAD_INUSE))
#define PadMY(sv)     ((sv)->flags & SVs_PAD_LEXICAL)

// The two scope fields of a name record.
#define PadnameINTRO(sv) SvNVX(sv)
#define PadnameEND(sv)   SvIVX(sv)

// An empty slot of a real array names the undefined value.
static inline bool vn_pad_no_name(SV *sv) { return !sv || sv == &VN_sv_undef; }

static inline bool vn_is_immortal(SV *sv) {
    return sv == &VN_sv_undef || sv == &VN_sv_yes || sv == &VN_sv_no;
}

// A new code value of the given type (code or format) with the flags, an
// empty pad (slot 0 reserved) and pad-name array and the pad list of the
// two, made the unit being compiled; outside is the unit compiled so far.
// Nothing is saved: Vorn_start_subparse saves first, the main program has
// nothing to save.
CV *vn_pad_new_unit(U32 type, U32 flags);

// The closure search of the outer units, for a clone: the variable name at
// slot newoff of the code value being built, visible at seq, in startcv
// and the units around it. Returns newoff when it was found (its value is
// then in the pad being built), 0 when the prototype's value must serve.
I32 vn_pad_findlex_clone(const char *name, I32 newoff, U32 seq, CV *startcv);

// The last component of a sub name (after the last ':').
static inline const char *vn_sub_basename(const char *name) {
    const char *s = strrchr(name, ':');
    return s ? s + 1 : name;
}
