// sv_mortal.cpp - mortal values: scalars owned by the temps stack and
// released at the next flush (statement boundary or scope exit).

#include "values/sv_convert_internal.h"

// The temps stack takes over one reference.
static SV *push_mortal(SV *sv) {
    if (++VN_tmps_ix >= VN_tmps_max) Vorn_tmps_grow();
    VN_tmps_stack[VN_tmps_ix] = sv;
    sv->flags |= SVs_MORTAL;
    return sv;
}

SV *Vorn_sv_newmortal(void) {
    SV *sv = Vorn_newSV(0);
    sv->flags = SVs_MORTAL;
    return push_mortal(sv);
}

// The immortals are never counted down, so there is nothing to hand over.
SV *Vorn_sv_2mortal(SV *sv) {
    if (!sv || vorn_sv_is_immortal(sv)) return sv;
    return push_mortal(sv);
}

SV *Vorn_sv_mortalcopy(SV *sv) {
    SV *copy = Vorn_newSV(0);
    Vorn_sv_setsv(copy, sv);
    return push_mortal(copy);
}
