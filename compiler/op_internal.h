// op_internal.h - helpers shared by the op table and the op constructors.
#pragma once
#include "vorn.h"
#include <stdlib.h>

// Operand tokens of opcode.def, as 4-bit descriptors; z pads the list.
#define OA_K_z 0
#define OA_K_S OA_SCALAR
#define OA_K_L OA_LIST
#define OA_K_A OA_AVREF
#define OA_K_H OA_HVREF
#define OA_K_C OA_CVREF
#define OA_K_F OA_FILEREF
#define OA_K_R OA_SCALARREF
#define OA_K_Sopt (OA_SCALAR | OA_OPTIONAL)
#define OA_K_Lopt (OA_LIST | OA_OPTIONAL)
#define OA_K_Aopt (OA_AVREF | OA_OPTIONAL)
#define OA_K_Hopt (OA_HVREF | OA_OPTIONAL)
#define OA_K_Copt (OA_CVREF | OA_OPTIONAL)
#define OA_K_Fopt (OA_FILEREF | OA_OPTIONAL)
#define OA_K_Ropt (OA_SCALARREF | OA_OPTIONAL)

// The descriptor nibbles of an operand list such as (S, S, Sopt): at most
// five operands fit above bit 12 of the 32-bit word, and a sixth does not
// compile.
#define VN_OA_NIB(i, k) ((U32)(OA_K_##k) << (OA_ARGS_SHIFT + 4 * (i)))
#define VN_OA_ARGS(...) VN_OA_ARGS_(__VA_ARGS__ __VA_OPT__(,) z, z, z, z, z, z)
#define VN_OA_ARGS_(a, b, c, d, e, f, ...)                                  \
    (VN_OA_NIB(0, a) | VN_OA_NIB(1, b) | VN_OA_NIB(2, c) | VN_OA_NIB(3, d) | \
     VN_OA_NIB(4, e) | (U32)(0 * sizeof(char[OA_K_##f == 0 ? 1 : -1])))

// Variant views of an op.
#define cUNOPx(o)   ((UNOP *)(o))
#define cBINOPx(o)  ((BINOP *)(o))
#define cLOGOPx(o)  ((LOGOP *)(o))
#define cCONDOPx(o) ((CONDOP *)(o))
#define cLISTOPx(o) ((LISTOP *)(o))
#define cPMOPx(o)   ((PMOP *)(o))
#define cSVOPx(o)   ((SVOP *)(o))
#define cGVOPx(o)   ((GVOP *)(o))
#define cPVOPx(o)   ((PVOP *)(o))
#define cLOOPx(o)   ((LOOP *)(o))
#define cCOPx(o)    ((COP *)(o))

// Warning categories the constructors use.
#define OPW_SYNTAX     1    // "Found = in conditional, should be =="
#define OPW_PRECEDENCE 5    // "Probable precedence problem on %s"
#define OPW_MISC       19   // "Value of %s%s can be "0"; test with defined()"

// Hints bits the constructors read or set.
#define HINT_UTF8        0x00000008u
#define HINT_BLOCK_SCOPE 0x00000100u
#define HINT_LOCALE      0x00000800u
#define HINT_RE_TAINT    0x00100000u

// Debugger bits of VN_vorndb.
#define DBf_LINE  0x02   // keep per-line statements (dbstate)
#define DBf_NOOPT 0x04   // keep every block scope

// A zero-filled record of the given size for an op of the given type, with
// the low byte of flags in op_flags and the high byte in op_private.
OP *vn_op_alloc(size_t size, I32 type, I32 flags);
// The common tail of the leaf, unary and binary constructors: the op mask,
// then the op's check routine.
OP *vn_op_check(OP *o);
// The execution start of o, threading it first when needed.
#define LINKLIST(o) ((o)->op_next ? (o)->op_next : Vorn_linklist((OP *)(o)))

// Shared by the logical-op and loop builders: builds a logical op over
// *firstp and *otherp; the pointer of a branch that was freed (constant
// condition) is cleared.
OP *vn_new_logop(I32 type, I32 flags, OP **firstp, OP **otherp);
// The rewriting of a loop condition that would otherwise test the truth of
// a line, a glob or a directory entry.
OP *vn_loop_condition(OP *expr);

// Defined by the regex compiler: drops one reference to a compiled
// pattern (null allowed). Referenced weakly: without the regex compiler no
// pattern op holds a compiled pattern.
extern "C" VORN_API void Vorn_pregfree(REGEXP *r) __attribute__((weak));
