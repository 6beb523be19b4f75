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
/* A sub frame pushed right after its call entered a scope of its own (the
 * one below saved_scopesp): unwinding the frame leaves that scope before
 * it gives back the caller's @_. Such a frame keeps the caller's
 * temporaries floor and pad in its record (saved_tmps_floor, saved_pad),
 * not on the save stack: whoever leaves the frame's scope puts them back
 * right after it. */
#define CX_SUB_SCOPE 0x200
#define CxTYPE(cx) ((cx)->cx_type & 0xff)

struct block_sub {
    CV *cv;
    GV *gv;
    GV *saved_defout;
    AV *saved_args;
    AV *args;
    SV **saved_pad;
    I32 saved_tmps_floor;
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

/* The pointers first, then the indices: no padding, so that a context
 * record is 128 bytes and the stack of them is indexed by a shift. */
struct block {
    COP *saved_cop;
    PMOP *saved_pm;
    I32 saved_sp;
    I32 saved_retsp;
    I32 saved_marksp;
    I32 saved_scopesp;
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
/* sigsetjmp may only stand as a whole controlling expression, so its
 * result is recovered through a switch on the four jump codes. */
#define JUMP_ENV_PUSH(v)                                   \
    do {                                                   \
        cur_env.prev = VN_top_env;                         \
        switch (sigsetjmp(cur_env.buf, 0)) {               \
        case 0: cur_env.ret = 0; break;                    \
        case 1: cur_env.ret = 1; break;                    \
        case 2: cur_env.ret = 2; break;                    \
        default: cur_env.ret = 3; break;                   \
        }                                                  \
        VN_top_env = &cur_env;                             \
        cur_env.must_catch = 0;                            \
        (v) = cur_env.ret;                                 \
    } while (0)
#define JUMP_ENV_POP (VN_top_env = cur_env.prev)
#define JUMP_ENV_JUMP(v) Vorn_jump_env_jump(v)
#define CATCH_GET (VN_top_env->must_catch)
#define CATCH_SET(v) (VN_top_env->must_catch = (U8)(v))

VORN_API void Vorn_jump_env_jump(int code) VORN_NORETURN;
/* Catch-and-run: runs the loop from o under an environment of its own,
 * restarting at VN_restartop after each die an eval caught; returns null. */
VORN_API OP *Vorn_docatch(OP *o);

/* ------------------------------------------------------------------ */
/* Run loop and stacks                                                 */

typedef OP *(*pp_func)(void);

VORN_API int Vorn_runops_standard(void);
VORN_API int Vorn_runops_debug(void);
/* Tracing, watch and profile hooks: present in the interface, inert here. */
VORN_API I32 Vorn_debop(OP *o);
VORN_API void Vorn_watch(char **addr);
VORN_API void Vorn_debprofdump(void);
VORN_API void Vorn_cx_dump(CONTEXT *cx);
VORN_API SV **Vorn_stack_grow(SV **sp, SV **p, int n);
VORN_API void Vorn_markstack_grow(void);
VORN_API void Vorn_init_stacks(void);
VORN_API STACKINFO *Vorn_new_stackinfo(I32 stack_items, I32 cx_items);
VORN_API void Vorn_push_stackinfo(I32 kind);
VORN_API void Vorn_pop_stackinfo(void);
VORN_API I32 Vorn_cxinc(void);
/* Pops the contexts above cxix, giving back what each holds. Stacks and
 * scopes are left to the caller, except the scope of a CX_SUB_SCOPE frame,
 * which is left with the frame. */
VORN_API void Vorn_dounwind(I32 cxix);
VORN_API U8 Vorn_block_gimme(void);
VORN_API I32 Vorn_dowantarray(void);
VORN_API void Vorn_push_return(OP *op);
VORN_API OP *Vorn_pop_return(void);
/* Releases every stack and stack set; only for interpreter destruction,
 * after the value arenas (which hold the stack arrays) are gone. */
VORN_API void Vorn_free_stacks(void);

/* Context searches, from index start (or the innermost context) down;
 * each returns an index or -1. The loop searches warn when they leave a
 * subroutine, eval, substitution or pseudo-block. */
VORN_API I32 Vorn_dopoptosub(I32 start);
VORN_API I32 Vorn_dopoptoeval(I32 start);
VORN_API I32 Vorn_dopoptoloop(I32 start);
VORN_API I32 Vorn_dopoptolabel(const char *label);

/* What leaving a context gives back, by kind (Vorn_dounwind applies them
 * to every context it pops; the leave ops apply them to the one they pop).
 * A sub context's @_ holds a reference of its own, taken by the call.
 * A sub frame gives back its parts only once its scope has been left, so
 * that a local @_ is undone before the caller's @_ returns; since leaving
 * the scope may run code that pushes contexts over the popped record, the
 * parts are read out of it first and handed to Vorn_cx_popsub_parts
 * (args is null for a frame without an @_ of its own). */
VORN_API void Vorn_cx_popsub(CONTEXT *cx);
VORN_API void Vorn_cx_popsub_parts(CV *cv, U16 saved_depth, AV *args, AV *saved_args);

/* Empties an @_ that only aliases the call's arguments (it owns none of
 * them) in place, as clearing it would: the shifted-off front is given
 * back to the array and nothing is released. */
static inline void vorn_args_empty(AV *args) {
    if (AvMAX(args) >= 0) {
        I32 front = (I32)(AvARRAY(args) - AvALLOC(args));
        if (front) {
            AvMAX(args) += front;
            AvARRAY(args) = AvALLOC(args);
        }
        AvFILLp(args) = -1;
    }
}
VORN_API void Vorn_cx_popeval(CONTEXT *cx);
VORN_API void Vorn_cx_poploop(CONTEXT *cx);
/* Frees a substitution's saved matcher state and nulls the pointer. */
VORN_API void Vorn_rxres_free(void **rsp);

/* The context stack of the current stack set. Records move when the array
 * grows: keep indices, not pointers, across anything that may push. */
#define cxstack     (VN_curstackinfo->contexts)
#define cxstack_ix  (VN_curstackinfo->cx_ix)
#define cxstack_max (VN_curstackinfo->cx_max)
#define CX_CUR()    (&cxstack[cxstack_ix])

/* The wanted context of op o from its WANT bits; dfl when unspecified. */
#define OP_GIMME(o, dfl)                                                  \
    (((o)->op_flags & OPf_WANT) == OPf_WANT_VOID ? GIMME_VOID :           \
     ((o)->op_flags & OPf_WANT) == OPf_WANT_SCALAR ? GIMME_SCALAR :       \
     ((o)->op_flags & OPf_WANT) == OPf_WANT_LIST ? GIMME_LIST : (dfl))
#define GIMME_V OP_GIMME(VN_op, Vorn_block_gimme())

/* Push a context of kind t whose results go down to stack position sp;
 * cx is left pointing at the new record. The interpreter state is read
 * before the record is written: stores through cx could otherwise force
 * every global to be loaded again. */
#define PUSHBLOCK(cx, t, sp, g) do {                                      \
        STACKINFO *pb_si_ = VN_curstackinfo;                              \
        I32 pb_ix_ = pb_si_->cx_ix < pb_si_->cx_max ? pb_si_->cx_ix + 1 : Vorn_cxinc(); \
        I32 pb_sp_ = (I32)((sp) - VN_stack_base);                         \
        COP *pb_cop_ = VN_curcop;                                         \
        I32 pb_retsp_ = VN_retstack_ix;                                   \
        I32 pb_marksp_ = (I32)(VN_markstack_ptr - VN_markstack);          \
        I32 pb_scopesp_ = VN_scopestack_ix;                               \
        PMOP *pb_pm_ = VN_curpm;                                          \
        pb_si_->cx_ix = pb_ix_;                                           \
        (cx) = &pb_si_->contexts[pb_ix_];                                 \
        (cx)->cx_type = (U32)(t);                                         \
        (cx)->u.blk.saved_sp = pb_sp_;                                    \
        (cx)->u.blk.saved_cop = pb_cop_;                                  \
        (cx)->u.blk.saved_retsp = pb_retsp_;                              \
        (cx)->u.blk.saved_marksp = pb_marksp_;                            \
        (cx)->u.blk.saved_scopesp = pb_scopesp_;                          \
        (cx)->u.blk.saved_pm = pb_pm_;                                    \
        (cx)->u.blk.gimme = (U8)(g);                                      \
    } while (0)

/* Pop the innermost context into cx; the caller copies its results down
 * to cx->u.blk.saved_sp and then restores VN_curpm from pm itself, so
 * that the results can still read the match variables. */
#define POPBLOCK(cx, pm) do {                                             \
        (cx) = &cxstack[cxstack_ix--];                                    \
        VN_curcop = (cx)->u.blk.saved_cop;                                \
        VN_markstack_ptr = VN_markstack + (cx)->u.blk.saved_marksp;       \
        VN_scopestack_ix = (cx)->u.blk.saved_scopesp;                     \
        VN_retstack_ix = (cx)->u.blk.saved_retsp;                         \
        (pm) = (cx)->u.blk.saved_pm;                                      \
    } while (0)

/* Back to the state at entry of the innermost context, keeping it pushed
 * (next and redo). */
#define TOPBLOCK(cx) do {                                                 \
        (cx) = &cxstack[cxstack_ix];                                      \
        VN_stack_sp = VN_stack_base + (cx)->u.blk.saved_sp;               \
        VN_markstack_ptr = VN_markstack + (cx)->u.blk.saved_marksp;       \
        VN_scopestack_ix = (cx)->u.blk.saved_scopesp;                     \
        VN_retstack_ix = (cx)->u.blk.saved_retsp;                         \
    } while (0)

/* The kind parts, filled after PUSHBLOCK. */
#define PUSHSUB(cx, cv_, hasargs) do {                                    \
        (cx)->u.blk.u.sub.cv = (cv_);                                     \
        (cx)->u.blk.u.sub.gv = 0;                                         \
        (cx)->u.blk.u.sub.saved_defout = 0;                               \
        (cx)->u.blk.u.sub.saved_args = 0;                                 \
        (cx)->u.blk.u.sub.args = 0;                                       \
        (cx)->u.blk.u.sub.saved_depth = (U16)CvDEPTH(cv_);                \
        (cx)->u.blk.u.sub.has_args = (U8)(hasargs);                       \
    } while (0)
#define PUSHEVAL(cx, optype, fname) do {                                  \
        (cx)->u.blk.u.eval.saved_in_eval = (I32)VN_in_eval;               \
        (cx)->u.blk.u.eval.op_type = (U16)(optype);                       \
        (cx)->u.blk.u.eval.file_name = (fname);                           \
        (cx)->u.blk.u.eval.saved_eval_root = VN_eval_root;                \
        (cx)->u.blk.u.eval.saved_linestr = VN_linestr;                    \
    } while (0)
#define PUSHLOOP(cx, ivar, isave, s) do {                                 \
        (cx)->u.blk.u.loop.label = VN_curcop->cop_label;                  \
        (cx)->u.blk.u.loop.reset_sp = (I32)((s) - VN_stack_base);         \
        (cx)->u.blk.u.loop.redo_op = ((LOOP *)VN_op)->op_redoop;          \
        (cx)->u.blk.u.loop.next_op = ((LOOP *)VN_op)->op_nextop;          \
        (cx)->u.blk.u.loop.last_op = ((LOOP *)VN_op)->op_lastop;          \
        (cx)->u.blk.u.loop.iter_var = (ivar);                             \
        (cx)->u.blk.u.loop.iter_save = (isave);                           \
        (cx)->u.blk.u.loop.iter_lval = 0;                                 \
        (cx)->u.blk.u.loop.iter_ary = 0;                                  \
        (cx)->u.blk.u.loop.iter_ix = -1;                                  \
        (cx)->u.blk.u.loop.iter_max = 0;                                  \
    } while (0)

VORN_API void Vorn_push_scope(void);
VORN_API void Vorn_pop_scope(void);
VORN_API void Vorn_leave_scope(I32 base);
VORN_API void Vorn_savestack_grow(void);
VORN_API void Vorn_free_tmps(void);
VORN_API void Vorn_tmps_grow(void);

VORN_API SV *Vorn_save_scalar(GV *gv);
VORN_API SV *Vorn_save_svref(SV **sptr);
/* The slot's reference to the saved value passes to the entry: code that
 * then stores into the slot does not release what it replaces. */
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
VORN_API SV *Vorn_save_aelem(AV *av, I32 idx, SV **sptr);
/* Keeps its own copy of the key for the restore. */
VORN_API SV *Vorn_save_helem(HV *hv, SV *key, SV **sptr);
VORN_API void Vorn_save_op(void);
VORN_API I32 Vorn_save_alloc(I32 size, I32 pad);
VORN_API SV *Vorn_save_threadsv(U32 i);

/* Inline fast paths of the commonest scope and save operations: the
 * stores alone when the stack has room, the exported function (which
 * grows it) otherwise. Each pushes exactly the entry its function does. */
VORN_VAR(ANY *, savestack);
VORN_VAR(I32, savestack_ix);
VORN_VAR(I32, savestack_max);
VORN_VAR(I32 *, scopestack);
VORN_VAR(I32, scopestack_ix);
VORN_VAR(I32, scopestack_max);
VORN_VAR(I32, tmps_ix);
VORN_VAR(I32, tmps_floor);
VORN_VAR(SV **, curpad);

static inline void vorn_scope_push(void) {
    I32 ix = VN_scopestack_ix;
    if (ix < VN_scopestack_max) {
        VN_scopestack[ix] = VN_savestack_ix;
        VN_scopestack_ix = ix + 1;
    } else {
        Vorn_push_scope();
    }
}

static inline void vorn_scope_pop(void) {
    I32 oldsave = VN_scopestack[--VN_scopestack_ix];
    if (oldsave < VN_savestack_ix) Vorn_leave_scope(oldsave);
}

/* The three-word entries: a value word, the address, the kind. */
static inline void vorn_save_ptr_word(void **p, I32 kind) {
    I32 ix = VN_savestack_ix;
    if (ix + 3 <= VN_savestack_max) {
        ANY *ss = VN_savestack;
        ss[ix].any_ptr = *p;
        ss[ix + 1].any_ptr = (void *)p;
        ss[ix + 2].any_i32 = kind;
        VN_savestack_ix = ix + 3;
    } else if (kind == SAVE_SPTR) {
        Vorn_save_sptr((SV **)p);
    } else if (kind == SAVE_PPTR) {
        Vorn_save_pptr((char **)p);
    } else if (kind == SAVE_HPTR) {
        Vorn_save_hptr((HV **)p);
    } else {
        Vorn_save_aptr((AV **)p);
    }
}

static inline void vorn_save_i32_word(I32 *p, I32 kind) {
    I32 ix = VN_savestack_ix;
    if (ix + 3 <= VN_savestack_max) {
        ANY *ss = VN_savestack;
        ss[ix].any_i32 = *p;
        ss[ix + 1].any_ptr = (void *)p;
        ss[ix + 2].any_i32 = kind;
        VN_savestack_ix = ix + 3;
    } else if (kind == SAVE_INT) {
        Vorn_save_int((int *)p);
    } else {
        Vorn_save_I32(p);
    }
}

static inline void vorn_save_tmps(void) {
    vorn_save_i32_word(&VN_tmps_floor, SAVE_INT);
    VN_tmps_floor = VN_tmps_ix;
}

static inline void vorn_save_clearsv(SV **svp) {
    I32 ix = VN_savestack_ix;
    if (ix + 2 <= VN_savestack_max) {
        ANY *ss = VN_savestack;
        ss[ix].any_i32 = (I32)(svp - VN_curpad);
        ss[ix + 1].any_i32 = SAVE_CLEARSV;
        VN_savestack_ix = ix + 2;
    } else {
        Vorn_save_clearsv(svp);
    }
}

#define ENTER vorn_scope_push()
#define LEAVE vorn_scope_pop()
#define SAVETMPS vorn_save_tmps()
#define FREETMPS do { if (VN_tmps_ix > VN_tmps_floor) Vorn_free_tmps(); } while (0)

/* Pushing save entries by hand (the kinds without a save function). A
 * group of n words needs SSCHECK(n) first; the kind code goes on top. */
#define SSCHECK(n) do {                                                   \
        while (VN_savestack_ix + (I32)(n) > VN_savestack_max) Vorn_savestack_grow(); \
    } while (0)
#define SSPUSHINT(i)  (VN_savestack[VN_savestack_ix++].any_i32 = (I32)(i))
#define SSPUSHIV(i)   (VN_savestack[VN_savestack_ix++].any_iv = (IV)(i))
#define SSPUSHLONG(i) (VN_savestack[VN_savestack_ix++].any_long = (long)(i))
#define SSPUSHPTR(p)  (VN_savestack[VN_savestack_ix++].any_ptr = (void *)(p))
#define SSPUSHDPTR(f) (VN_savestack[VN_savestack_ix++].any_dptr = (f))
#define SSPOPINT      (VN_savestack[--VN_savestack_ix].any_i32)
#define SSPOPIV       (VN_savestack[--VN_savestack_ix].any_iv)
#define SSPOPLONG     (VN_savestack[--VN_savestack_ix].any_long)
#define SSPOPPTR      (VN_savestack[--VN_savestack_ix].any_ptr)
#define SSPOPDPTR     (VN_savestack[--VN_savestack_ix].any_dptr)

#define SAVEHINTS() do { SSCHECK(2); SSPUSHINT(VN_hints); SSPUSHINT(SAVE_HINTS); } while (0)
#define SAVESTACK_POS() do {                                              \
        SSCHECK(2);                                                       \
        SSPUSHINT(VN_stack_sp - VN_stack_base);                           \
        SSPUSHINT(SAVE_STACK_POS);                                        \
    } while (0)

#define SAVEINT(i)     vorn_save_i32_word((I32 *)&(i), SAVE_INT)
#define SAVELONG(l)    Vorn_save_long((long *)&(l))
#define SAVEI32(i)     vorn_save_i32_word((I32 *)&(i), SAVE_I32)
#define SAVEI16(i)     Vorn_save_I16((I16 *)&(i))
#define SAVEIV(i)      Vorn_save_iv((IV *)&(i))
#define SAVESPTR(s)    vorn_save_ptr_word((void **)&(s), SAVE_SPTR)
#define SAVEPPTR(s)    vorn_save_ptr_word((void **)&(s), SAVE_PPTR)
#define SAVEHPTR(s)    vorn_save_ptr_word((void **)&(s), SAVE_HPTR)
#define SAVEAPTR(s)    vorn_save_ptr_word((void **)&(s), SAVE_APTR)
#define SAVEFREESV(s)  Vorn_save_freesv((SV *)(s))
#define SAVEFREEOP(o)  Vorn_save_freeop((OP *)(o))
#define SAVEFREEPV(p)  Vorn_save_freepv((char *)(p))
#define SAVECLEARSV(s) vorn_save_clearsv((SV **)&(s))
#define SAVEGENERICSV(s) Vorn_save_generic_svref((SV **)&(s))
#define SAVEDELETE(h, k, l) Vorn_save_delete((HV *)(h), (char *)(k), (I32)(l))
#define SAVEDESTRUCTOR(f, p) Vorn_save_destructor((void (*)(void *))(f), (void *)(p))
#define SAVEOP()       Vorn_save_op()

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
/* Helpers of the core ops (runtime/pp_*, runtime/do_join)             */

/* Makes an undefined sv a reference to a new array (to_what 0x20), hash
 * (0x40) or undefined scalar (0x60); a defined sv is left as it is. */
VORN_API void Vorn_vivify_ref(SV *sv, U32 to_what);
/* Writes one item to the stream as print does; false on a write error. */
VORN_API bool Vorn_do_print(SV *sv, FILE *fp);
/* Joins the items mark+1 .. sp, with del between them, into sv. */
VORN_API void Vorn_do_join(SV *sv, SV *del, SV **mark, SV **sp);
/* Pops a hash and pushes its keys, its values or both, as the current op
 * (keys, values, or a hash in list context) asks; returns the next op. */
VORN_API OP *Vorn_do_kv(void);
/* Unwinds to the innermost eval with msg (null: $@ is the message) in $@
 * and returns the op after that eval; without an eval, prints the message
 * and leaves through the failure exit. */
VORN_API OP *Vorn_die_unwind(SV *msg);

/* ------------------------------------------------------------------ */
/* Helpers of the operators (runtime/pp_arith ... runtime/do_string,   */
/* runtime/do_trans)                                                   */

/* Doubles to 32-bit integers: saturating at both ends, NaN reads as 0. */
VORN_API IV Vorn_cast_iv(NV d);
VORN_API UV Vorn_cast_uv(NV d);
/* Writes count copies of the len bytes at from to to. */
VORN_API void Vorn_repeatcpy(char *to, const char *from, I32 len, I32 count);
/* The numeric scans of hex and oct: read at most len characters from
 * start; *retlen gets the number read. */
VORN_API UV Vorn_scan_hex(const char *start, I32 len, I32 *retlen);
VORN_API UV Vorn_scan_oct(const char *start, I32 len, I32 *retlen);
/* Transliterates sv as the current trans op says; returns the count. */
VORN_API I32 Vorn_do_trans(SV *sv);
/* The string forms of bit and, bit xor and bit or (optype OP_BIT_*) of
 * left and right, into sv. */
VORN_API void Vorn_do_vop(I32 optype, SV *sv, SV *left, SV *right);
/* Formats items[1 .. len-1] by the format items[0] into sv. */
VORN_API void Vorn_do_sprintf(SV *sv, I32 len, SV **items);
/* Stores the value of a vec lvalue into the string it stands for. */
VORN_API void Vorn_do_vecset(SV *sv);
/* Removes the last character of sv (of every element of an array or
 * hash) and puts it into astr. */
VORN_API void Vorn_do_chop(SV *astr, SV *sv);
/* Removes a trailing input record separator; returns the bytes removed. */
VORN_API I32 Vorn_do_chomp(SV *sv);

/* ------------------------------------------------------------------ */
/* Errors and warnings                                                 */

/* Composes the message in VN_mess_sv (valid until the next message): a
 * message not ending in a newline gets the location of the statement and
 * of the last input line, then ".\n". */
VORN_API SV *Vorn_mess(const char *pat, va_list *args);
/* A null pattern means that $@ is the message. Vorn_die returns the op an
 * eval resumes at only when it runs under the start environment alone;
 * otherwise both leave by a jump. */
VORN_API void Vorn_croak(const char *pat, ...) VORN_NORETURN;
VORN_API OP *Vorn_die(const char *pat, ...);
/* Puts the message (null: $@) into $@ and unwinds to the innermost eval,
 * returning the op after it; with no eval, prints it and exits. */
VORN_API OP *Vorn_die_where(char *message, STRLEN msglen);
VORN_API void Vorn_warn(const char *pat, ...);
VORN_API void Vorn_warner(U32 category, const char *pat, ...);
VORN_API int Vorn_ckwarn(U32 category);
VORN_API int Vorn_ckwarn_fatal(U32 category);

/* Compiles the code of a pattern's code block (named "(NAME_eval N)")
 * into a unit of its own. Returns the unit's first op, the op to run;
 * *startop receives the unit's root, nulled, which frees the tree; *padp
 * the unit's pad, with a reference taken. */
VORN_API OP *Vorn_sv_compile_2op(SV *sv, OP **startop, const char *code, AV **padp);

/* Warning categories used by the Parts. */
#define WARN_REDEFINE   0
#define WARN_PRINTF     4
#define WARN_UNINIT    11
#define WARN_NUMERIC   12
#define WARN_MISC      19
#define WARN_EXITING   19  /* loop exits are general warnings */

VORN_END_DECLS

#endif
