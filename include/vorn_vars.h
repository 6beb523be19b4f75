/* vorn_vars.h - declarations of the interpreter variables.
 * There is one interpreter per process and its whole state is these
 * exported globals; the list itself lives in vorn_intrpvar.h. */
#ifndef VORN_VARS_H
#define VORN_VARS_H

#include "vorn_config.h"
#include "vorn_values.h"
#include "vorn_compiler.h"
#include "vorn_runtime.h"

VORN_BEGIN_DECLS

struct vorn_exitlistentry {
    void (*fn)(void *);
    void *arg;
};

/* The array-valued variables. */
typedef I32 vorn_nexttype_t[5];
typedef YYSTYPE vorn_nextval_t[5];
typedef char vorn_tokenbuf_t[256];
typedef U32 vorn_random_state_t[31];

#define VNVAR(type, name, init) VORN_VAR(type, name);
#include "vorn_intrpvar.h"
#undef VNVAR

#define VN_sv_undef_p (&VN_sv_undef)

VORN_END_DECLS

#endif
