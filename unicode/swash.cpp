// swash.cpp - character properties and case mappings beyond the byte
// range. The tables come from the "utf8" package at run time (its methods
// SWASHNEW and SWASHGET) and are cached in hashes, the swashes.
#include "vorn.h"
#include <stdlib.h>
#include <string.h>

// Runs a method of the property package on the magic stack set, so the
// caller's argument stack is untouched. Returns a new reference (or null).
static SV *call_table_method(const char *method, SV **args, int nargs) {
    ENTER;
    SAVETMPS;
    Vorn_save_I32((I32 *)&VN_hints);
    VN_hints = 0;
    Vorn_push_stackinfo(SI_MAGIC);
    SV **sp = VN_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, nargs);
    for (int i = 0; i < nargs; i++) *++sp = args[i];
    VN_stack_sp = sp;
    SV *result = 0;
    if (vorn_call_method(method, G_SCALAR) > 0) result = Vorn_newSVsv(*VN_stack_sp--);
    Vorn_pop_stackinfo();
    FREETMPS;
    LEAVE;
    return result;
}

SV *Vorn_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none) {
    SV *args[5] = {
        Vorn_sv_2mortal(Vorn_newSVpv(pkg, 0)),
        Vorn_sv_2mortal(Vorn_newSVpv(name, 0)),
        listsv ? listsv : &VN_sv_undef,
        Vorn_sv_2mortal(Vorn_newSViv(minbits)),
        Vorn_sv_2mortal(Vorn_newSViv(none)),
    };
    // The tokenizer's buffer survives a property module compiled meanwhile.
    SV *result = call_table_method("SWASHNEW", args, 5);
    if (!result || !SvROK(result) || SvTYPE(SvRV(result)) != SVt_PVHV) {
        Vorn_sv_free(result);
        Vorn_croak("SWASHNEW didn't return an HV ref");
    }
    return result;
}

UV Vorn_swash_fetch(SV *sv, U8 *ptr) {
    HV *hv = (HV *)SvRV(sv);
    U32 klen = (U32)UTF8SKIP(ptr) - 1;
    U32 off = ptr[klen] & 0x7F;
    U32 needents = klen ? 64 : 128;
    if (klen) off &= 0x3F;
    if (!VN_last_swash_key) VN_last_swash_key = (U8 *)calloc(1, 8);

    bool cached = hv == VN_last_swash_hv && klen == VN_last_swash_klen &&
                  (klen == 0 || memcmp(ptr, VN_last_swash_key, klen) == 0);
    if (!cached) {
        SV **svp = Vorn_hv_fetch(hv, (const char *)ptr, klen, 0);
        if (!svp || !SvPOK(*svp)) {
            // Build the vector for every character sharing this prefix.
            UV code = Vorn_utf8_to_uv(ptr, 0);
            SV *args[3] = {sv, Vorn_sv_2mortal(Vorn_newSVuv(code - code % needents)),
                           Vorn_sv_2mortal(Vorn_newSVuv(needents))};
            SV *vec = call_table_method("SWASHGET", args, 3);
            if (!vec || !SvPOK(vec) || SvCUR(vec) < 8) {
                Vorn_sv_free(vec);
                Vorn_croak("SWASHGET didn't return result of proper length");
            }
            svp = Vorn_hv_store(hv, (const char *)ptr, klen, vec, 0);
        }
        VN_last_swash_hv = hv;
        VN_last_swash_klen = klen;
        memcpy(VN_last_swash_key, ptr, klen);
        VN_last_swash_tmps = (U8 *)SvPVX(*svp);
        VN_last_swash_slen = SvCUR(*svp);
    }

    const U8 *v = VN_last_swash_tmps;
    switch (VN_last_swash_slen * 8 / needents) {
    case 1: return (v[off >> 3] >> (off & 7)) & 1;
    case 8: return v[off];
    case 16: return ((UV)v[2 * off] << 8) | v[2 * off + 1];
    case 32:
        return ((UV)v[4 * off] << 24) | ((UV)v[4 * off + 1] << 16) | ((UV)v[4 * off + 2] << 8) | v[4 * off + 3];
    default:
        Vorn_croak("panic: swash_fetch");
    }
}

// Each global swash is made on first use and kept for the interpreter's life.
static UV lookup(SV **slot, const char *property, U8 *p) {
    if (!*slot) *slot = Vorn_swash_init("utf8", property, &VN_sv_undef, 0, 0);
    return Vorn_swash_fetch(*slot, p);
}

bool Vorn_is_utf8_alnum(U8 *p) { return lookup(&VN_utf8_alnum, "IsAlnum", p) != 0; }
bool Vorn_is_utf8_alpha(U8 *p) { return lookup(&VN_utf8_alpha, "IsAlpha", p) != 0; }
bool Vorn_is_utf8_space(U8 *p) { return lookup(&VN_utf8_space, "IsSpace", p) != 0; }
bool Vorn_is_utf8_digit(U8 *p) { return lookup(&VN_utf8_digit, "IsDigit", p) != 0; }
bool Vorn_is_utf8_upper(U8 *p) { return lookup(&VN_utf8_upper, "IsUpper", p) != 0; }
bool Vorn_is_utf8_lower(U8 *p) { return lookup(&VN_utf8_lower, "IsLower", p) != 0; }
bool Vorn_is_utf8_print(U8 *p) { return lookup(&VN_utf8_print, "IsPrint", p) != 0; }
bool Vorn_is_utf8_mark(U8 *p) { return lookup(&VN_utf8_mark, "IsM", p) != 0; }
bool Vorn_is_utf8_idfirst(U8 *p) { return *p == '_' || Vorn_is_utf8_alpha(p); }

static UV mapped(SV **slot, const char *property, U8 *p) {
    UV to = lookup(slot, property, p);
    return to ? to : Vorn_utf8_to_uv(p, 0);
}

UV Vorn_to_utf8_upper(U8 *p) { return mapped(&VN_utf8_toupper, "ToUpper", p); }
UV Vorn_to_utf8_title(U8 *p) { return mapped(&VN_utf8_totitle, "ToTitle", p); }
UV Vorn_to_utf8_lower(U8 *p) { return mapped(&VN_utf8_tolower, "ToLower", p); }

// The code-point forms encode into a local buffer and ask the UTF-8 form;
// the locale variants answer exactly the same.
#define UNI_PREDICATE(name)                                    \
    bool Vorn_is_uni_##name(UV c) {                            \
        U8 buf[12];                                            \
        Vorn_uv_to_utf8(buf, c);                               \
        return Vorn_is_utf8_##name(buf);                       \
    }                                                          \
    bool Vorn_is_uni_##name##_lc(UV c) { return Vorn_is_uni_##name(c); }
UNI_PREDICATE(alnum)
UNI_PREDICATE(idfirst)
UNI_PREDICATE(alpha)
UNI_PREDICATE(space)
UNI_PREDICATE(digit)
UNI_PREDICATE(upper)
UNI_PREDICATE(lower)
UNI_PREDICATE(print)
#undef UNI_PREDICATE

#define UNI_MAPPING(name)                                      \
    UV Vorn_to_uni_##name(UV c) {                              \
        U8 buf[12];                                            \
        Vorn_uv_to_utf8(buf, c);                               \
        return Vorn_to_utf8_##name(buf);                       \
    }                                                          \
    UV Vorn_to_uni_##name##_lc(UV c) { return Vorn_to_uni_##name(c); }
UNI_MAPPING(upper)
UNI_MAPPING(title)
UNI_MAPPING(lower)
#undef UNI_MAPPING
