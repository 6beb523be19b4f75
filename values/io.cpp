// io.cpp - new I/O handle records. The fields are used by the file and
// handle operations; a new handle is blessed so that methods can be called
// on it.
#include "values/gv_internal.h"

IO *Vorn_newIO(void) {
    IO *io = (IO *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)io, SVt_PVIO);
    // Handles are objects but not counted as such: they are closed by
    // their own rules, not by the object sweep.
    io->flags |= SVs_OBJECT;
    HV *stash = Vorn_gv_stashpvn("FileHandle", 10, 0);
    if (!stash) stash = Vorn_gv_stashpvn("IO::Handle", 10, 1);
    SvSTASH(io) = (HV *)Vorn_sv_newref((SV *)stash);
    return io;
}
