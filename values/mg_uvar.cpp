// mg_uvar.cpp - user hooks: 'U' magic whose data is a record of two C
// functions and an index, called with the index and the value when the
// value is read or written.
#include "values/mg_internal.h"

int Vorn_magic_getuvar(SV *sv, MAGIC *mg) {
    struct ufuncs *uf = (struct ufuncs *)mg->mgptr;
    if (uf && uf->uf_val) uf->uf_val(uf->uf_index, sv);
    return 0;
}

int Vorn_magic_setuvar(SV *sv, MAGIC *mg) {
    struct ufuncs *uf = (struct ufuncs *)mg->mgptr;
    if (uf && uf->uf_set) uf->uf_set(uf->uf_index, sv);
    return 0;
}
