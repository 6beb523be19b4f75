// mg_cache.cpp - magic that keeps derived data honest: changing an ISA
// array or an OVERLOAD hash moves the generation that method caches and
// overload tables are checked against; assigning a string forgets its
// compiled search table, its compiled format and its collation key; and a
// compiled pattern object releases its pattern when it goes.
#include "values/mg_internal.h"

int Vorn_magic_setisa(SV *, MAGIC *) {
    VN_sub_generation++;
    return 0;
}

// Also the free hook: a class losing its OVERLOAD hash changes too.
int Vorn_magic_setamagic(SV *, MAGIC *) {
    VN_amagic_generation++;
    return 0;
}

int Vorn_magic_setbm(SV *sv, MAGIC *) {
    Vorn_sv_unmagic(sv, 'B');
    sv->flags &= ~SVpbm_VALID;
    return 0;
}

int Vorn_magic_setfm(SV *sv, MAGIC *) {
    Vorn_sv_unmagic(sv, 'f');
    sv->flags &= ~SVpfm_COMPILED;
    return 0;
}

// The record stays, empty, for the next key to be kept in.
int Vorn_magic_setcollxfrm(SV *, MAGIC *mg) {
    free(mg->mgptr);
    mg->mgptr = 0;
    mg->mglen = -1;
    return 0;
}

// The object holds the pattern without a reference count of the value
// kind: the pattern's own count is released.
int Vorn_magic_freeregexp(SV *, MAGIC *mg) {
    REGEXP *rx = (REGEXP *)mg->mgobj;
    mg->mgobj = 0;
    if (rx && Vorn_pregfree) Vorn_pregfree(rx);
    return 0;
}
