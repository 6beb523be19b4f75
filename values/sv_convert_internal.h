// sv_convert_internal.h - helpers shared by the conversion, assignment and
// editing files of values/ (sv_convert, sv_setters, sv_assign, sv_edit,
// sv_compare, sv_mortal, sv_ref).
#pragma once
#include "vorn.h"
#include "values/sv_internal.h"
#include <math.h>
#include <stdlib.h>
#include <string.h>

// ---------------------------------------------------------------------
// Doubles to 32-bit integers. Every path is defined: NaN reads as 0 and
// out-of-range values saturate, so no conversion is left to the compiler.

// The signed cast: saturates at both ends, truncates toward zero between.
static inline IV vorn_cast_iv(NV d) {
    if (d != d) return 0;
    if (d >= 2147483647.0) return IV_MAX;
    if (d <= -2147483648.0) return IV_MIN;
    return (IV)d;
}

// The unsigned cast: saturates at the top; a negative double has no
// unsigned value of its own and gives the 32 bits of the signed cast.
static inline UV vorn_cast_uv(NV d) {
    if (d != d) return 0;
    if (d < 0.0) return (UV)vorn_cast_iv(d);
    if (d >= 4294967295.0) return UV_MAX;
    return (UV)d;
}

// How a double reads as a signed integer: negatives through the signed
// cast, the rest through the unsigned one, whose 32 bits are kept as they
// are (3e9 reads as -1294967296, 4294967296.0 as -1).
static inline IV vorn_nv_to_iv(NV d) {
    return d < 0.0 ? vorn_cast_iv(d) : (IV)vorn_cast_uv(d);
}

// ---------------------------------------------------------------------
// Flag changes that touch the iv slot. A front chop keeps its offset in
// iv, so anything that makes iv a number (or drops every form) first puts
// the buffer back at its true start.

static inline void vorn_sv_unchop(SV *sv) {
    if (sv->flags & SVf_OFFSET) Vorn_sv_backoff(sv);
}
// Undefined: no form valid, no overloading mark.
static inline void vorn_sv_ok_off(SV *sv) {
    vorn_sv_unchop(sv);
    SvOK_off(sv);
}
static inline void vorn_sv_iok_only(SV *sv) {
    vorn_sv_unchop(sv);
    SvIOK_only(sv);
}
static inline void vorn_sv_nok_only(SV *sv) {
    vorn_sv_unchop(sv);
    SvNOK_only(sv);
}
// Adds the integer form to the forms already valid.
static inline void vorn_sv_iok_on(SV *sv) {
    vorn_sv_unchop(sv);
    sv->flags |= SVf_INT_ONLY;
}

// A value written while tainting is on, by an expression that has read
// tainted data, becomes tainted itself.
static inline void vorn_sv_taint_if_needed(SV *sv) {
    if (VN_tainting && VN_tainted) Vorn_sv_taint(sv);
}

// ---------------------------------------------------------------------
// The modify guard and fake globs (sv_setters.cpp).

// Read-only check and reference drop: the part of the guard that every
// writer, the copy included, runs first.
void vorn_sv_check_modify(SV *sv);
// Turns a glob value copied into a plain scalar back into an SVt_PVMG.
void vorn_sv_unglob(SV *sv);
// Frees a string buffer whose slot is about to hold a referent pointer.
void vorn_sv_release_buffer(SV *sv);
static inline bool vorn_sv_is_fake_glob(const SV *sv) {
    return SvTYPE(sv) == SVt_PVGV && (sv->flags & SVf_FAKE);
}

// The string of an SV in its own buffer: directly when nothing but the
// public string needs attention, else through Vorn_sv_pvn_force.
static inline char *vorn_sv_pv_force(SV *sv, STRLEN *lp) {
    if ((sv->flags & (SVf_STR_OK | SVf_MODIFY_GUARD)) == SVf_STR_OK) {
        *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Vorn_sv_pvn_force(sv, lp);
}

// memmove that accepts a null pointer with a zero length.
static inline void vorn_move(void *d, const void *s, size_t n) {
    if (n) memmove(d, s, n);
}

// True when p points into the block the SV's string lives in (its owned
// capacity, or at least the string itself), so that a copy from there must
// be rebased once the buffer has moved.
static inline bool vorn_sv_owns_ptr(SV *sv, const char *p) {
    if (SvTYPE(sv) < SVt_PV || (sv->flags & SVf_REF) || !SvPVX(sv)) return false;
    const char *start = SvPVX(sv);
    STRLEN span = SvLEN(sv) > SvCUR(sv) ? SvLEN(sv) : SvCUR(sv) + 1;
    return p >= start && p < start + span;
}

// ---------------------------------------------------------------------
// Messages.

// The operator named in messages: the running op's name or description;
// without a running op, those of op 0.
static inline const char *vorn_cur_op_name(void) {
    return VN_op_name[VN_op ? VN_op->op_type : 0];
}
static inline const char *vorn_cur_op_desc(void) {
    return VN_op_desc[VN_op ? VN_op->op_type : 0];
}

// "Use of uninitialized value" when category 11 is on. With exceptions,
// pad temporaries and the setting-up of a local stay silent.
void vorn_report_uninit(SV *sv, bool with_exceptions);

// ---------------------------------------------------------------------
// Numbers and text (sv_convert.cpp).

// atof in the standard numeric locale, the local one restored afterwards.
NV vorn_atof(const char *s);
// The 15-significant-digit text of a double, standard numeric locale,
// errno preserved; buf holds at least 28 bytes. Returns the length.
STRLEN vorn_format_nv(char *buf, size_t size, NV nv);
// The decimal text of an integer with its sign; buf holds at least 12
// bytes. Returns the length.
STRLEN vorn_format_iv(char *buf, IV iv);

// Overloaded conversions and operators called with one operand.
static inline SV *vorn_amagic_unary(SV *sv, int method) {
    return Vorn_amagic_call(sv, &VN_sv_undef, method, AMGf_noright | AMGf_unary);
}
