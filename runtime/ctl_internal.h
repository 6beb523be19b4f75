// ctl_internal.h - helpers shared by the error path and the control-flow,
// eval and sort ops.
#pragma once
#include "vorn.h"

#include <stdlib.h>
#include <string.h>

// Provided by the parser and the taint checks; the references are weak so
// that the runtime links (and its other ops run) before they exist.
VORN_BEGIN_DECLS
VORN_API int Vorn_yyparse(void) __attribute__((weak));
VORN_API void Vorn_taint_proper(const char *f, const char *s) __attribute__((weak));
VORN_END_DECLS

// Variant views of an op.
#define cUNOPx(o)   ((UNOP *)(o))
#define cLOGOPx(o)  ((LOGOP *)(o))
#define cCONDOPx(o) ((CONDOP *)(o))
#define cLISTOPx(o) ((LISTOP *)(o))
#define cPVOPx(o)   ((PVOP *)(o))
#define cCOPx(o)    ((COP *)(o))

// The error variable $@, or null before the main package exists.
static inline SV *vn_errsv(void) {
    return VN_errgv && GvGP(VN_errgv) ? GvSV(VN_errgv) : (SV *)0;
}

static inline void vn_clear_errsv(void) {
    SV *err = vn_errsv();
    if (err) Vorn_sv_setpvn(err, "", 0);
}

// In-eval bits: an eval is running; errors are appended to $@.
#define EVAL_INEVAL  1
#define EVAL_KEEPERR 4

// Debugger bits of VN_vorndb used by these ops.
#define DBf_SUB      0x01   // subroutine calls go through the sub hook
#define DBf_LINE     0x02   // keep the source lines of string evals
#define DBf_INTER    0x08   // postponed hooks; keep sources that define subs
#define DBf_SUB_NN   0x40   // the sub hook is told addresses, not names
#define DBf_GOTO     0x80   // call DB::goto on goto to a subroutine

// Bit of VN_debug that lets DB::DB be entered recursively.
#define DEBUG_DB_RECURSE 0x40000000u

// Fails under taint checks when the value (or the statement) is tainted.
static inline void vn_taint_check(SV *sv, const char *what) {
    if (!VN_tainting) return;
    if (sv && Vorn_sv_tainted(sv)) VN_tainted = 1;
    if (&Vorn_taint_proper) Vorn_taint_proper(0, what);
}

// The number of operands the op was built with (an optional operand).
static inline int vn_maxarg(OP *o) { return o->op_private & OPpARG4_MASK; }

// Compiles the source already given to the tokenizer as the eval whose
// context was just pushed, and returns the op to go on with: the first op
// of the compiled unit, or, when compilation failed, the op after the eval
// (with undef pushed and the error in $@). With startop (code inside a
// pattern) the unit's root is handed back through it instead of being
// freed with the scope. gimme is the context the unit runs in.
OP *vn_doeval(U8 gimme, OP **startop);

// Sorts the n item pointers at array by cmp (negative, zero, positive):
// a quicksort that only exchanges pointers within the array, so that a
// comparison that dies leaves every item in it exactly once. Not stable;
// runs of up to six items are sorted by straight insertion, which is.
typedef I32 (*vn_sort_cmp)(SV *a, SV *b);
void vn_quicksort(SV **array, I32 n, vn_sort_cmp cmp);
