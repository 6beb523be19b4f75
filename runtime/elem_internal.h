// elem_internal.h - the fast case of an array element fetch, shared by
// the element op and by a pad array that makes its element access itself.
#pragma once
#include "runtime/pp_core_internal.h"

// A plain double index (an arithmetic result, say) whose integer form is
// not yet valid: read as the conversion reads it, which caches the
// truncated integer beside the double. Only a double well inside the
// integer range, where every way of truncating agrees.
static inline bool vn_aelem_nv_index(SV *sv, IV *elem) {
    U32 f = sv->flags;
    if ((f & (SVTYPEMASK | SVf_NUM_ONLY | SVs_GET_MAGIC | SVf_REF | SVf_READONLY | SVf_OFFSET)) !=
        (SVt_PVNV | SVf_NUM_ONLY))
        return false;
    NV d = SvNVX(sv);
    if (!(d > -2147483648.0 && d < 2147483647.0)) return false;
    IV iv = (IV)d;
    sv->flags = f | SVf_INT_ONLY;
    SvIVX(sv) = iv;
    *elem = iv;
    return true;
}

// The index an element op reads from sv without running any conversion
// (a valid integer form, or a plain double as above), shifted by the
// array base. False leaves the reading to the conversion.
static inline bool vn_aelem_plain_index(SV *sv, IV *elem) {
    IV i;
    if (VORN_LIKELY(sv->flags & SVf_INT_OK)) i = SvIVX(sv);
    else if (!vn_aelem_nv_index(sv, &i)) return false;
    if (i > 0) i -= VN_curcop->cop_arybase;
    *elem = i;
    return true;
}

// An element that exists, of a plain array (no tie, no magic, owning its
// elements), at an index within the fill, as the element op o wants it:
// read straight from the slot. An element with get-magic, a localised
// one, or one to vivify through takes the general path (null here, with
// nothing changed).
static inline SV *vn_aelem_fast(OP *o, AV *av, IV elem) {
    if (VORN_LIKELY(av && (av->flags & (SVTYPEMASK | SVs_OTHER_MAGIC)) == SVt_PVAV && AvREAL(av) &&
                    elem >= 0 && elem <= AvFILLp(av))) {
        SV *sv = AvARRAY(av)[elem];
        if (sv && sv != &VN_sv_undef && !SvGMAGICAL(sv)) {
            U8 priv = o->op_private;
            // Vivifying through a defined value leaves it as it is.
            if (!(o->op_flags & OPf_MOD) || !(priv & (OPpLVAL_INTRO | OPpDEREF)) ||
                (!(priv & OPpLVAL_INTRO) && SvOK(sv)))
                return sv;
        }
    }
    return 0;
}

// The element that the index op after o (a plain padsv or a const) and
// the aelem after that would fetch from av, when it is the plain case
// above; its aelem is left in *aelemp. Null: the two ops are to run.
static inline SV *vn_elem_in_place(OP *o, AV *av, OP **aelemp) {
    OP *index = o->op_next;
    OP *aelem = index->op_next;
    SV *isv = index->op_type == OP_PADSV ? VN_curpad[index->op_targ] : ((SVOP *)index)->op_sv;
    IV elem;
    if (!vn_aelem_plain_index(isv, &elem)) return 0;
    *aelemp = aelem;
    return vn_aelem_fast(aelem, av, elem);
}
