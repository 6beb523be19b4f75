// trans_internal.h - the data a translation op (tr, y) carries from the
// compiler to the run time.
//
// The op is a PVOP. Its op_pv holds, for the byte forms (neither
// OPpTRANS_FROM_UTF nor OPpTRANS_TO_UTF), a malloc'ed table of 256 signed
// 16-bit entries indexed by byte value:
//     0 .. 255   the replacement byte
//     -1         the byte is not in the search list (kept as it is)
//     -2         the byte is deleted
// The complement flag is already folded into the table. For the UTF-8
// forms op_pv holds an SV: a counted reference to the swash hash, whose
// "NONE", "FINAL" and "BITS" entries are read at run time.
#pragma once
#include "vorn.h"

#define TRANS_UNMAPPED ((short)-1)
#define TRANS_DELETED  ((short)-2)
#define TRANS_TABLE_SIZE 256

static inline short *vn_trans_table(OP *o) {
    return (short *)((PVOP *)o)->op_pv;
}

static inline SV *vn_trans_swash(OP *o) {
    return (SV *)((PVOP *)o)->op_pv;
}
