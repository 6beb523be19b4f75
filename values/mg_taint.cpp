// mg_taint.cpp - taint marks. A tainted value carries 't' magic whose
// length holds two bits: 1 the value is tainted, 2 it is tainted only as
// itself (the mark of a value that local has hidden). Reading a marked
// value taints the expression being computed.
#include "values/mg_internal.h"

int Vorn_magic_gettaint(SV *sv, MAGIC *mg) {
    if ((mg->mglen & 1) || ((mg->mglen & 2) && mg->mgobj == sv)) VN_tainted = true;
    return 0;
}

// local shifts the mark aside on entry and back on exit; any other
// assignment takes the taint of the value assigned.
int Vorn_magic_settaint(SV *, MAGIC *mg) {
    if (VN_localizing == 1) mg->mglen <<= 1;
    else if (VN_localizing) mg->mglen >>= 1;
    else if (VN_tainted) mg->mglen |= 1;
    else mg->mglen &= ~1;
    return 0;
}
