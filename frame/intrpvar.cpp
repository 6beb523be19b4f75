// intrpvar.cpp - definitions of the interpreter variables with their start
// values, expanded from the one list in vorn_intrpvar.h.
#include "vorn.h"

#define VNVAR(type, name, init) type VN_##name = init;
#include "vorn_intrpvar.h"
#undef VNVAR
