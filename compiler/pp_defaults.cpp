// pp_defaults.cpp - a default run function for every op. Each is a weak
// definition: the real run function, wherever it is defined in the
// library, replaces it at link time. Until then the op cannot run.
#include "op_internal.h"

OP *Vorn_pp_unimplemented(int type) {
    Vorn_croak("panic: unimplemented op %s", VN_op_name[type]);
}

#define VORN_OPCODE(NAME, name, ...)                                       \
    __attribute__((weak)) OP *Vorn_pp_##name(void) { return Vorn_pp_unimplemented(OP_##NAME); }
#include "opcode.def"
