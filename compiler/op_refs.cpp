// op_refs.cpp - constructors for variables, dereferences, anonymous
// containers, slices and subscripts.
#include "op_internal.h"

static OP *retype(OP *o, I32 type) {
    o->op_type = (U16)type;
    o->op_ppaddr = VN_ppaddr[type];
    return o;
}

// A lexical found by the tokenizer is a padany op until its use shows
// which kind of variable it is.
OP *Vorn_newAVREF(OP *o) {
    if (o->op_type == OP_PADANY) return retype(o, OP_PADAV);
    return Vorn_newUNOP(OP_RV2AV, 0, Vorn_scalar(o));
}

OP *Vorn_newHVREF(OP *o) {
    if (o->op_type == OP_PADANY) return retype(o, OP_PADHV);
    return Vorn_newUNOP(OP_RV2HV, 0, Vorn_scalar(o));
}

OP *Vorn_newSVREF(OP *o) {
    if (o->op_type == OP_PADANY) return retype(o, OP_PADSV);
    // A per-thread variable is fetched by itself the first time; a second
    // dereference is a real one.
    if (o->op_type == OP_THREADSV && !(o->op_flags & OPf_STACKED)) {
        o->op_flags |= OPf_STACKED;
        return o;
    }
    return Vorn_newUNOP(OP_RV2SV, 0, Vorn_scalar(o));
}

OP *Vorn_newCVREF(I32 flags, OP *o) { return Vorn_newUNOP(OP_RV2CV, flags, Vorn_scalar(o)); }

OP *Vorn_newGVREF(I32 type, OP *o) {
    // map's block or expression is no handle, and neither is a scalar
    // naming sort's comparator: it holds a code reference or a sub name,
    // which sort resolves itself. A bare name still becomes its glob.
    if (type == OP_MAPSTART || (type == OP_SORT && o->op_type != OP_CONST))
        return Vorn_newUNOP(OP_NULL, 0, o);
    return Vorn_ref(Vorn_newUNOP(OP_RV2GV, OPf_REF, o), type);
}

// $x[...] and $x{...} name the array or hash the tokenizer saw as a scalar.
OP *Vorn_oopsAV(OP *o) {
    switch (o->op_type) {
    case OP_PADSV:
        return Vorn_ref(retype(o, OP_PADAV), OP_RV2AV);
    case OP_RV2SV:
        return Vorn_ref(retype(o, OP_RV2AV), OP_RV2AV);
    default:
        Vorn_warn("oops: oopsAV");
        return o;
    }
}

OP *Vorn_oopsHV(OP *o) {
    switch (o->op_type) {
    case OP_PADSV:
    case OP_PADAV:
        return Vorn_ref(retype(o, OP_PADHV), OP_RV2HV);
    case OP_RV2SV:
    case OP_RV2AV:
        return Vorn_ref(retype(o, OP_RV2HV), OP_RV2HV);
    default:
        Vorn_warn("oops: oopsHV");
        return o;
    }
}

OP *Vorn_oopsCV(OP *o) {
    (void)o;
    Vorn_croak("NOT IMPL LINE %d", __LINE__);
}

OP *Vorn_newANONLIST(OP *o) {
    return Vorn_newUNOP(OP_REFGEN, 0, Vorn_mod(Vorn_list(Vorn_convert(OP_ANONLIST, 0, o)), OP_REFGEN));
}

OP *Vorn_newANONHASH(OP *o) {
    return Vorn_newUNOP(OP_REFGEN, 0, Vorn_mod(Vorn_list(Vorn_convert(OP_ANONHASH, 0, o)), OP_REFGEN));
}

OP *Vorn_newANONSUB(I32 floor, OP *proto, OP *block) {
    CV *cv = Vorn_newSUB(floor, 0, proto, block);
    return Vorn_newUNOP(OP_REFGEN, 0, Vorn_newSVOP(OP_ANONCODE, 0, (SV *)cv));
}

OP *Vorn_newSLICEOP(I32 flags, OP *subscript, OP *listval) {
    return Vorn_newBINOP(OP_LSLICE, flags, Vorn_list(Vorn_force_list(subscript)),
                         Vorn_list(Vorn_force_list(listval)));
}

// $h{1, 2} joins the subscripts with $; (the subscript separator).
OP *Vorn_jmaybe(OP *o) {
    if (o->op_type != OP_LIST) return o;
    GV *sep = Vorn_gv_fetchpv(";", GV_ADD, SVt_PV);
    OP *sepop = Vorn_newSVREF(Vorn_newGVOP(OP_GV, 0, sep));
    return Vorn_convert(OP_JOIN, 0, Vorn_prepend_elem(OP_LIST, sepop, o));
}
