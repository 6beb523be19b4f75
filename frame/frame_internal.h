// frame_internal.h - lifecycle helpers shared inside the library.
#pragma once
#include "vorn.h"

// Creates VN_sv_undef, VN_sv_yes and VN_sv_no (first construction only).
void vorn_make_immortals(void);

// Appends a pair to the exit list; the list runs last to first at
// destruction.
void vorn_add_exit_handler(void (*fn)(void *), void *arg);

// Leaves every context and jumps to the outermost frame with code 2, or
// ends the process with the status when there is none.
VORN_NORETURN void vorn_exit_unwind(void);

// Restores the start values of the interpreter variables.
void vorn_init_interp_defaults(void);

// False when the program using the library holds its own copies of the
// interpreter variables (frame/intrpvar.cpp).
bool vorn_vars_shared(void);
