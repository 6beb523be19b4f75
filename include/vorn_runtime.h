/* vorn_runtime.h - the run loop, the run-time stacks, scopes, contexts,
 * stack sets, jump environments, and the error path.
 *
 * Positions kept anywhere but in the stack pointer itself (marks, contexts,
 * save entries) are indices relative to VN_stack_base: growing the argument
 * stack moves it.
 */
#ifndef VORN_RUNTIME_H
#define VORN_RUNTIME_H

#include "vorn_config.h"
#include "vorn_values.h"

VORN_BEGIN_DECLS

/* Calling contexts. */
#define GIMME_SCALAR 0
#define GIMME_LIST   1
#define GIMME_VOID   128

/* ------------------------------------------------------------------ */
/* Save kinds. Each entry is its operand words followed by the code.   */

#define SAVE_ITEM           0
#define SAVE_SV             1
#define SAVE_AV             2
#define SAVE_HV             3
#define SAVE_INT            4
#define SAVE_LONG           5
#define SAVE_I32            6
#define SAVE_IV             7
#define SAVE_SPTR           8
#define SAVE_APTR           9
#define SAVE_HPTR          10
#define SAVE_PPTR          11
#define SAVE_NOGV          12
#define SAVE_SVREF         13
#define SAVE_GP            14
#define SAVE_FREESV        15
#define SAVE_FREEOP        16
#define SAVE_FREEPV        17
#define SAVE_CLEARSV       18
#define SAVE_DELETE        19
#define SAVE_DESTRUCTOR    20
#define SAVE_REGCONTEXT    21
#define SAVE_STACK_POS     22
#define SAVE_I16           23
#define SAVE_AELEM         24
#define SAVE_HELEM         25
#define SAVE_OP            26
#define SAVE_HINTS         27
#define SAVE_ALLOC         28
#define SAVE_GENERIC_SVREF 29

/* A save-stack word: a pointer or an integer, pointer-sized. */
typedef union savestack_word {
    void *any_ptr;
    SV *any_sv;
    void (*any_dptr)(void *);
    long any_long;
    I32 any_i32;
    IV any_iv;
} ANY;

/* ------------------------------------------------------------------ */
/* Context records                                                     */

#define CX_NULL   0
#define CX_SUB    1
#define CX_EVAL   2
#define CX_LOOP   3
#define CX_SUBST  4
#define CX_BLOCK  5
#define CX_REAL_EVAL 0x100
#define CxTYPE(cx) ((cx)->cx_type & 0xff)

struct block_sub {
    CV *cv;
    GV *gv;
    GV *saved_defout;
    AV *saved_args;
    AV *args;
    U16 saved_depth;
    U8 has_args;
};

struct block_eval {
    I32 saved_in_eval;
    U16 op_type;
    SV *file_name;
    OP *saved_eval_root;
    SV *saved_linestr;
};

struct block_loop {
    char *label;
    I32 reset_sp;
    OP *redo_op;
    OP *next_op;
    OP *last_op;
    SV **iter_var;
    SV *iter_save;
    SV *iter_lval;
    AV *iter_ary;
    I32 iter_ix;
    I32 iter_max;
};

struct block {
    I32 saved_sp;
    COP *saved_cop;
    I32 saved_retsp;
    I32 saved_marksp;
    I32 saved_scopesp;
    PMOP *saved_pm;
    U8 gimme;
    union {
        struct block_sub sub;
        struct block_eval eval;
        struct block_loop loop;
    } u;
};

struct subst {
    I32 iters;
    I32 max_iters;
    I32 safe_base;
    I32 saved_savestack_ix;
    U8 once;
    U8 rx_tainted;
    char *orig;
    SV *dstr;
    SV *targ;
    char *pos;
    char *match_start;
    char *strend;
    void *rx_state;
    REGEXP *rx;
};

struct context {
    U32 cx_type;
    union {
        struct block blk;
        struct subst sbu;
    } u;
};

/* ------------------------------------------------------------------ */
/* Stack sets                                                          */

#define SI_UNDEF     0
#define SI_MAIN      1
#define SI_MAGIC     2
#define SI_SORT      3
#define SI_SIGNAL    4
#define SI_OVERLOAD  5
#define SI_DESTROY   6
#define SI_WARNHOOK  7
#define SI_DIEHOOK   8
#define SI_REQUIRE   9

struct stackinfo {
    AV *stack;
    CONTEXT *contexts;
    I32 cx_ix;
    I32 cx_max;
    I32 kind;
    STACKINFO *prev;
    STACKINFO *next;
    AV *saved_curstack;   /* the array current when this set was entered */
};

/* ------------------------------------------------------------------ */
/* Jump environments                                                   */

struct jump_env {
    JUMP_ENV *prev;
    sigjmp_buf buf;
    I32 ret;
    U8 must_catch;
};

/* The one seam through which non-local exits pass. JUMP_ENV_PUSH must be
 * expanded in the frame that owns the environment: the jump buffer is only
 * valid while that frame is live. Locals changed after the push and read
 * after a jump must be volatile. The signal mask is not saved: Vorn-level
 * signal handlers run at safe points, never inside the system handler. */
#define dJUMP_ENV JUMP_ENV cur_env
#define JUMP_ENV_PUSH(v)                                   \
    do {                                                   \
        cur_env.prev = VN_top_env;                         \
        cur_env.ret = sigsetjmp(cur_env.buf, 0);           \
        VN_top_env = &cur_env;                             \
        cur_env.must_catch = 0;                            \
        (v) = cur_env.ret;                                 \
    } while (0)
#define JUMP_ENV_POP (VN_top_env = cur_env.prev)
#define JUMP_ENV_JUMP(v) Vorn_jump_env_jump(v)
#define CATCH_GET (VN_top_env->must_catch)
#define CATCH_SET(v) (VN_top_env->must_catch = (U8)(v))

VORN_API void Vorn_jump_env_jump(int code) VORN_NORETURN;

/* ------------------------------------------------------------------ */
/* Run loop and stacks                                                 */

typedef OP *(*pp_func)(void);

VORN_API int Vorn_runops_standard(void);
VORN_API int Vorn_runops_debug(void);
VORN_API SV **Vorn_stack_grow(SV **sp, SV **p, int n);
VORN_API void Vorn_markstack_grow(void);
VORN_API void Vorn_init_stacks(void);
VORN_API STACKINFO *Vorn_new_stackinfo(I32 stack_items, I32 cx_items);
VORN_API void Vorn_push_stackinfo(I32 kind);
VORN_API void Vorn_pop_stackinfo(void);
VORN_API I32 Vorn_cxinc(void);
VORN_API void Vorn_dounwind(I32 cxix);
VORN_API U8 Vorn_block_gimme(void);
VORN_API I32 Vorn_dowantarray(void);
VORN_API void Vorn_push_return(OP *op);
VORN_API OP *Vorn_pop_return(void);

VORN_API void Vorn_push_scope(void);
VORN_API void Vorn_pop_scope(void);
VORN_API void Vorn_leave_scope(I32 base);
VORN_API void Vorn_savestack_grow(void);
VORN_API void Vorn_free_tmps(void);
VORN_API void Vorn_tmps_grow(void);

VORN_API SV *Vorn_save_scalar(GV *gv);
VORN_API SV *Vorn_save_svref(SV **sptr);
VORN_API void Vorn_save_generic_svref(SV **sptr);
VORN_API void Vorn_save_gp(GV *gv, I32 empty);
VORN_API AV *Vorn_save_ary(GV *gv);
VORN_API HV *Vorn_save_hash(GV *gv);
VORN_API void Vorn_save_item(SV *item);
VORN_API void Vorn_save_list(SV **sarg, I32 maxsarg);
VORN_API void Vorn_save_int(int *intp);
VORN_API void Vorn_save_long(long *longp);
VORN_API void Vorn_save_I32(I32 *intp);
VORN_API void Vorn_save_I16(I16 *intp);
VORN_API void Vorn_save_iv(IV *ivp);
VORN_API void Vorn_save_pptr(char **pptr);
VORN_API void Vorn_save_sptr(SV **sptr);
VORN_API void Vorn_save_hptr(HV **hptr);
VORN_API void Vorn_save_aptr(AV **aptr);
VORN_API void Vorn_save_nogv(GV *gv);
VORN_API void Vorn_save_freesv(SV *sv);
VORN_API void Vorn_save_freeop(OP *op);
VORN_API void Vorn_save_freepv(char *pv);
VORN_API void Vorn_save_clearsv(SV **svp);
VORN_API void Vorn_save_delete(HV *hv, char *key, I32 klen);
VORN_API void Vorn_save_destructor(void (*f)(void *), void *p);
VORN_API void Vorn_save_aelem(AV *av, I32 idx, SV **sptr);
VORN_API void Vorn_save_helem(HV *hv, SV *key, SV **sptr);
VORN_API void Vorn_save_op(void);
VORN_API I32 Vorn_save_alloc(I32 size, I32 pad);
VORN_API SV *Vorn_save_threadsv(U32 i);

#define ENTER Vorn_push_scope()
#define LEAVE Vorn_pop_scope()
#define SAVETMPS (Vorn_save_int((int *)&VN_tmps_floor), VN_tmps_floor = VN_tmps_ix)
#define FREETMPS do { if (VN_tmps_ix > VN_tmps_floor) Vorn_free_tmps(); } while (0)

/* Argument-stack helpers for C code that builds argument lists. */
#define dSP SV **sp = VN_stack_sp
#define PUTBACK (VN_stack_sp = sp)
#define SPAGAIN (sp = VN_stack_sp)
#define EXTEND(p, n) do { if (VN_stack_max - (p) < (int)(n)) (p) = Vorn_stack_grow((p), (p), (int)(n)); } while (0)
#define PUSHMARK(p) do {                                          \
        if (++VN_markstack_ptr == VN_markstack_max) Vorn_markstack_grow(); \
        *VN_markstack_ptr = (I32)((p) - VN_stack_base);           \
    } while (0)
#define POPMARK (*VN_markstack_ptr--)
#define TOPMARK (*VN_markstack_ptr)

/* ------------------------------------------------------------------ */
/* Errors and warnings                                                 */

VORN_API SV *Vorn_mess(const char *pat, va_list *args);
VORN_API void Vorn_croak(const char *pat, ...) VORN_NORETURN;
VORN_API OP *Vorn_die(const char *pat, ...);
VORN_API OP *Vorn_die_where(char *message, STRLEN msglen);
VORN_API void Vorn_warn(const char *pat, ...);
VORN_API void Vorn_warner(U32 category, const char *pat, ...);
VORN_API int Vorn_ckwarn(U32 category);
VORN_API int Vorn_ckwarn_fatal(U32 category);

/* Warning categories used by the Parts. */
#define WARN_REDEFINE   0
#define WARN_PRINTF     4
#define WARN_UNINIT    11
#define WARN_NUMERIC   12
#define WARN_MISC      19
#define WARN_EXITING   38

VORN_END_DECLS

#endif
