/* vorn_config.h - basic types and linkage macros shared by every public header.
 *
 * The widths a program can observe are fixed here: IV/UV are 32 bits, NV a
 * 64-bit double, string lengths and hash arithmetic 32 bits. Everything that
 * follows only from pointer size (heads, save-stack words) uses the host's.
 */
#ifndef VORN_CONFIG_H
#define VORN_CONFIG_H

/* sigjmp_buf needs the POSIX interfaces even under a strict C mode. */
#if !defined(_POSIX_C_SOURCE) && !defined(_GNU_SOURCE) && !defined(_DEFAULT_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <setjmp.h>
#include <stdbool.h>

#ifdef __cplusplus
#define VORN_BEGIN_DECLS extern "C" {
#define VORN_END_DECLS }
#else
#define VORN_BEGIN_DECLS
#define VORN_END_DECLS
#endif

/* Exported names carry default visibility; everything else in the library
 * is hidden. */
#if defined(VORN_BUILDING_LIBRARY)
#define VORN_API __attribute__((visibility("default")))
#else
#define VORN_API
#endif

/* The declaration of interpreter variable VN_<name> (the list is in
 * vorn_intrpvar.h). Inside the library each variable is reached under a
 * second, library-local name for the same storage (defined beside it in
 * frame/intrpvar.cpp), so that the ops read and write it directly rather
 * than through the dynamic symbol table. A program using the library
 * declares the exported names weak, which makes the compiler reach them
 * through the symbol table as well: the program never holds copies of its
 * own. vorn_alloc refuses a program that does hold copies (one built
 * without position-independent code), since the library would not see
 * what such a program writes. */
#if defined(VORN_BUILDING_LIBRARY) && !defined(VORN_DEFINING_VARIABLES)
#define VORN_VAR(type, name) \
    extern type VN_##name __asm__("VNH_" #name) __attribute__((visibility("hidden")))
#elif defined(VORN_BUILDING_LIBRARY)
#define VORN_VAR(type, name) VORN_API extern type VN_##name
#else
#define VORN_VAR(type, name) VORN_API extern type VN_##name __attribute__((weak))
#endif

#if defined(__GNUC__)
#define VORN_NORETURN __attribute__((noreturn))
#define VORN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#define VORN_LIKELY(x) __builtin_expect(!!(x), 1)
#define VORN_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define VORN_NORETURN
#define VORN_PRINTF(f, a)
#define VORN_LIKELY(x) (x)
#define VORN_UNLIKELY(x) (x)
#endif

typedef int32_t IV;
typedef uint32_t UV;
typedef double NV;
typedef int32_t I32;
typedef uint32_t U32;
typedef int16_t I16;
typedef uint16_t U16;
typedef int8_t I8;
typedef uint8_t U8;
typedef U32 STRLEN;
typedef void (*Sighandler_t)(int);
typedef int (*runops_proc_t)(void);

#define IV_MAX ((IV)0x7FFFFFFF)
#define IV_MIN ((IV)(-IV_MAX - 1))
#define UV_MAX ((UV)0xFFFFFFFFu)

/* The version this library implements. */
#define VORN_VERSION_NV 5.00553

/* Records shared between the subsystems; each is defined by its owner's
 * header. */
typedef struct sv SV;
typedef struct av AV;
typedef struct hv HV;
typedef struct gv GV;
typedef struct cv CV;
typedef struct io IO;
typedef struct he HE;
typedef struct hek HEK;
typedef struct gp GP;
typedef struct magic MAGIC;
typedef struct mgvtbl MGVTBL;
typedef struct op OP;
typedef struct cop COP;
typedef struct unop UNOP;
typedef struct binop BINOP;
typedef struct logop LOGOP;
typedef struct condop CONDOP;
typedef struct listop LISTOP;
typedef struct pmop PMOP;
typedef struct svop SVOP;
typedef struct gvop GVOP;
typedef struct pvop PVOP;
typedef struct loop LOOP;
typedef struct regexp REGEXP;
typedef struct stackinfo STACKINFO;
typedef struct context CONTEXT;
typedef struct jump_env JUMP_ENV;
typedef struct interpreter VornInterpreter;

#endif
