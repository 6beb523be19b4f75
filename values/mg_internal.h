// mg_internal.h - helpers shared by the magic files of values/ and by the
// tie ops.
#pragma once
#include "values/sv_internal.h"

// The lvalue parts of an SVt_PVLV value: the target (owned), the offset
// and the length.
static inline XPVLV *vorn_lv(SV *sv) { return (XPVLV *)sv->body; }

// The key an element's magic carries: a copy of the key bytes, or a key
// SV when the length is HEf_SVKEY.
static inline const char *vorn_mg_key(MAGIC *mg, STRLEN *lenp) {
    if (mg->mglen == HEf_SVKEY && mg->mgptr) return Vorn_sv_pvn((SV *)mg->mgptr, lenp);
    *lenp = mg->mgptr && mg->mglen > 0 ? (STRLEN)mg->mglen : 0;
    return mg->mgptr ? mg->mgptr : "";
}

// The kind-to-table mapping: false for a kind no table knows (attaching it
// is an error); *vt is null for the kinds that carry no hooks.
bool vorn_magic_kind_table(int how, MGVTBL **vt);

// The signal handler slots VN_psig_ptr and VN_psig_name, allocated on
// first use and released with the interpreter (sighandler.cpp).
void vorn_psig_ensure(void);
// Sets a signal's disposition, remembering the one the process had before
// the interpreter first changed it, which destruction puts back.
void vorn_sig_install(I32 sig, Sighandler_t handler);

// $0: writes the value over the process's argument area (mg_argarea.cpp).
void vorn_argarea_set(SV *sv);
// Makes the process environment an array of this library's own, with
// every string a heap copy, unless it already is (mg_env.cpp).
void vorn_env_make_private(void);

// The signal table's size: every numbered entry and the aliases.
I32 vorn_sig_count(void);

// A tie method call on a stack set of its own (values/mg_tie.cpp): pushes
// the object, then the n items of args, and calls the method. With a
// destination the call is in scalar context and its result, if any, is
// copied there (the answer says whether there was one); without one the
// result is discarded. protect_tmps frees the call's temporaries at once.
bool vorn_tie_call(SV *obj, const char *method, SV **args, int n, SV *dest, bool protect_tmps);
// The tie object of a record: its object, else a mortal reference to sv.
SV *vorn_tie_object(SV *sv, MAGIC *mg);

// The process layer provides these (runtime/); the weak stand-ins of
// values/ serve until it does.
extern "C" {
VORN_API void Vorn_my_setenv(const char *name, const char *value);
VORN_API I32 Vorn_setenv_getix(const char *name);
VORN_API Sighandler_t Vorn_rsignal(int sig, Sighandler_t handler);
VORN_API Sighandler_t Vorn_rsignal_state(int sig);
// Assignment to a vec lvalue (runtime/); referenced weakly.
VORN_API void Vorn_do_vecset(SV *sv) __attribute__((weak));
// Releases a compiled pattern (regex/); referenced weakly.
VORN_API void Vorn_pregfree(REGEXP *r) __attribute__((weak));
}
