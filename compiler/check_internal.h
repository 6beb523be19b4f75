// check_internal.h - helpers shared by the context and lvalue passes, the
// check routines, constant folding, the pattern builders and the peephole
// pass.
#pragma once
#include "compiler/op_internal.h"
#include <string.h>

// Warning categories of these passes.
#define CKW_SYNTAX   1    // bareword arrays and hashes, exec followed by code
#define CKW_PARENS   7    // "Parens missing around ..."
#define CKW_MISC     19   // "Applying %s to %s ..."
#define CKW_VOID     26   // "Useless use of %s in void context"

// Hints bits read here.
#define HINT_INTEGER     0x00000001u
#define HINT_STRICT_REFS 0x00000002u
#define HINT_RE_EVAL     0x00200000u

// Debugger bits of VN_vorndb.
#define DBf_SUB 0x01   // trace sub calls

// The first child of an op that has children.
static inline OP *vn_first(OP *o) { return cUNOPx(o)->op_first; }

// Gives o another type in place; the run function follows the type.
static inline OP *vn_retype(OP *o, I32 type) {
    o->op_type = (U16)type;
    o->op_ppaddr = VN_ppaddr[type];
    return o;
}

static inline bool vn_is_pushmark(OP *o) {
    return o && (o->op_type == OP_PUSHMARK || (o->op_type == OP_NULL && o->op_targ == OP_PUSHMARK));
}

// A bareword constant: the text of a word the tokenizer could not resolve.
static inline bool vn_is_bareword(OP *o) {
    return o && o->op_type == OP_CONST && (o->op_private & OPpCONST_BARE);
}

// $_ as the parser builds it: rv2sv over the gv of "_".
OP *vn_defsv(void);

// Marks every child of o as modified by an op of the given type.
OP *vn_modkids(OP *o, I32 type);

// The counted syntax errors of the argument checks; each returns o.
OP *vn_too_few_arguments(OP *o, const char *name);
OP *vn_too_many_arguments(OP *o, const char *name);
OP *vn_bad_type(OP *o, I32 n, const char *want, const char *name, OP *kid);
OP *vn_no_fh_allowed(OP *o);
