/* vorn_frame.h - the embedding interface: the interpreter's lifecycle, the
 * main run, exit, and the call-in interface for C hosts and extensions. */
#ifndef VORN_FRAME_H
#define VORN_FRAME_H

#include "vorn_config.h"
#include "vorn_values.h"

VORN_BEGIN_DECLS

/* Lifecycle. */
VORN_API VornInterpreter *vorn_alloc(void);
VORN_API void vorn_construct(VornInterpreter *interp);
VORN_API int vorn_parse(VornInterpreter *interp, void (*xsinit)(void), int argc,
                        char **argv, char **env);
VORN_API int vorn_run(VornInterpreter *interp);
VORN_API void vorn_destruct(VornInterpreter *interp);
VORN_API void vorn_free(VornInterpreter *interp);

VORN_API void Vorn_call_list(I32 oldscope, AV *list);
VORN_API void Vorn_my_exit(U32 status) VORN_NORETURN;
VORN_API void Vorn_my_failure_exit(void) VORN_NORETURN;
VORN_API void Vorn_my_unexec(void);
/* Interprets the one switch at s (the text starts at the letter); returns
 * the text after it, or null when the cluster is finished. */
VORN_API char *Vorn_moreswitches(char *s);
/* The file the program name names: with dosearch, tried with the
 * extensions (null: ".vn") and looked for along PATH. Returns a malloc'ed
 * copy, or null when nothing was found; with bit 0 of flags set, not
 * finding it dies instead. */
VORN_API char *Vorn_find_script(const char *scriptname, bool dosearch, const char **search_ext, I32 flags);

/* Call flags. */
#define G_SCALAR   0
#define G_ARRAY    1
#define G_DISCARD  2
#define G_EVAL     4
#define G_NOARGS   8
#define G_KEEPERR  16
#define G_NODEBUG  32
#define G_VOID     128

/* Call-in. */
VORN_API I32 vorn_call_sv(SV *sv, I32 flags);
VORN_API I32 vorn_call_pv(const char *sub_name, I32 flags);
VORN_API I32 vorn_call_method(const char *methname, I32 flags);
VORN_API I32 vorn_call_argv(const char *sub_name, I32 flags, char **argv);
VORN_API I32 vorn_eval_sv(SV *sv, I32 flags);
VORN_API SV *vorn_eval_pv(const char *p, I32 croak_on_error);
VORN_API SV *vorn_get_sv(const char *name, I32 create);
VORN_API AV *vorn_get_av(const char *name, I32 create);
VORN_API HV *vorn_get_hv(const char *name, I32 create);
VORN_API CV *vorn_get_cv(const char *name, I32 create);
VORN_API void vorn_require_pv(const char *pv);

VORN_END_DECLS

#endif
