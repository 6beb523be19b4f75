// values/avhv.cpp - pseudo-hashes: an array whose element 0 references a
// hash that maps field names to element indices (1 and up), so that the
// array can be indexed by name.

#include "vorn.h"

HV *Vorn_avhv_keys(AV *av) {
    SV **keysp = Vorn_av_fetch(av, 0, 0);
    if (keysp) {
        SV *sv = *keysp;
        SvGETMAGIC(sv);
        if (SvROK(sv)) {
            sv = SvRV(sv);
            if (SvTYPE(sv) == SVt_PVHV) return (HV *)sv;
        }
    }
    Vorn_croak("Can't coerce array into hash");
}

// Index 0 holds the key map itself, so a field can never live there.
static I32 avhv_index(SV *sv) {
    IV ind = SvIV(sv);
    if (ind < 1) Vorn_croak("Bad index while coercing array into hash");
    return ind;
}

SV **Vorn_avhv_fetch_ent(AV *av, SV *keysv, I32 lval, U32 hash) {
    HE *he = Vorn_hv_fetch_ent(Vorn_avhv_keys(av), keysv, 0, hash);
    if (!he) Vorn_croak("No such array field");
    return Vorn_av_fetch(av, avhv_index(HeVAL(he)), lval);
}

int Vorn_avhv_exists_ent(AV *av, SV *keysv, U32 hash) {
    return Vorn_hv_exists_ent(Vorn_avhv_keys(av), keysv, hash);
}

HE *Vorn_avhv_iternext(AV *av) {
    return Vorn_hv_iternext(Vorn_avhv_keys(av));
}

SV *Vorn_avhv_iterval(AV *av, HE *entry) {
    SV **svp = Vorn_av_fetch(av, avhv_index(HeVAL(entry)), 1);
    return svp ? *svp : &VN_sv_undef;
}
