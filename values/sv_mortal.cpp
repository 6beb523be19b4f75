// sv_mortal.cpp - mortal values: scalars owned by the temps stack and
// released at the next flush (statement boundary or scope exit).

#include "values/sv_convert_internal.h"
#include "values/sv_body_internal.h"

// The temps stack takes over one reference.
static SV *push_mortal(SV *sv) {
    if (++VN_tmps_ix >= VN_tmps_max) Vorn_tmps_grow();
    VN_tmps_stack[VN_tmps_ix] = sv;
    sv->flags |= SVs_MORTAL;
    return sv;
}

// push_mortal for a temps stack that must grow first; out of line, so
// that the plain push needs no frame.
SV *__attribute__((noinline)) vorn_push_mortal_grow(SV *sv) { return push_mortal(sv); }

static inline SV *push_mortal_quick(SV *sv) { return vorn_push_mortal(sv); }

SV *Vorn_sv_newmortal(void) {
    SV *sv = vorn_new_head();
    sv->flags = SVs_MORTAL;
    return push_mortal_quick(sv);
}

// The immortals are never counted down, so there is nothing to hand over.
SV *Vorn_sv_2mortal(SV *sv) {
    if (!sv || vorn_sv_is_immortal(sv)) return sv;
    return push_mortal_quick(sv);
}

SV *Vorn_sv_mortalcopy(SV *sv) {
    SV *copy = vorn_new_head();
    // A plain number is copied here as the assignment would copy it into
    // a fresh value: the small body and the one public form.
    U32 sflags = sv ? sv->flags : 0;
    if ((sflags & (SVTYPEMASK | SVf_INT_OK)) == (SVt_IV | SVf_INT_OK)) {
        copy->body = vorn_new_xiv();
        SvIVX(copy) = SvIVX(sv);
        copy->flags = SVt_IV | SVf_INT_ONLY;
        vorn_sv_taint_if_needed(copy);
    } else if ((sflags & (SVTYPEMASK | SVf_NUM_OK)) == (SVt_NV | SVf_NUM_OK)) {
        copy->body = vorn_new_xnv();
        SvNVX(copy) = SvNVX(sv);
        copy->flags = SVt_NV | SVf_NUM_ONLY;
        vorn_sv_taint_if_needed(copy);
    } else {
        Vorn_sv_setsv(copy, sv);
    }
    return push_mortal(copy);
}
