// intrpvar.cpp - definitions of the interpreter variables with their start
// values, expanded from the one list in vorn_intrpvar.h, and the
// library-local second name of each (see vorn_vars.h).
#define VORN_DEFINING_VARIABLES
#include "vorn.h"
#include "frame/frame_internal.h"

#define VNVAR(type, name, init) type VN_##name = init;
#include "vorn_intrpvar.h"
#undef VNVAR

extern "C" {
#define VNVAR(type, name, init) \
    extern type VNH_##name __attribute__((alias("VN_" #name), visibility("hidden")));
#include "vorn_intrpvar.h"
#undef VNVAR
}

// Whether every exported name still stands for the library's own storage.
// The exported names are reached through the dynamic symbol table here; a
// program built without position-independent code that uses one of them
// has its own copy, which the symbol table then points at instead.
bool vorn_vars_shared(void) {
    bool shared = true;
#define VNVAR(type, name, init) \
    if ((const void *)&VN_##name != (const void *)&VNH_##name) shared = false;
#include "vorn_intrpvar.h"
#undef VNVAR
    return shared;
}
