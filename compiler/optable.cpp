// optable.cpp - the op table: names, descriptions, run functions, check
// routines and argument descriptors of every op, expanded from opcode.def.
// The five arrays are defined one after the other in the order they are
// published in.
#include "op_internal.h"

const char *const VN_op_name[] = {
#define VORN_OPCODE(NAME, name, ...) #name,
#include "opcode.def"
};

const char *const VN_op_desc[] = {
#define VORN_OPCODE(NAME, name, desc, ...) desc,
#include "opcode.def"
};

OP *(*const VN_ppaddr[])(void) = {
#define VORN_OPCODE(NAME, name, ...) Vorn_pp_##name,
#include "opcode.def"
};

OP *(*const VN_check[])(OP *o) = {
#define VORN_OPCODE(NAME, name, desc, check, ...) Vorn_##check,
#include "opcode.def"
};

const U32 VN_opargs[] = {
#define VORN_OPCODE(NAME, name, desc, check, flags, cls, operands, ...) \
    (U32)((flags) | (cls) | VN_OA_ARGS operands),
#include "opcode.def"
};

const int VN_maxo = OP_max;

static_assert(sizeof VN_op_name / sizeof VN_op_name[0] == OP_max, "one name per op");
static_assert(sizeof VN_opargs / sizeof VN_opargs[0] == OP_max, "one descriptor per op");
static_assert(OP_max == 348, "the language has 348 ops");
// The stat cache remembers which of the two stat ops filled it; its start
// value is the number of stat.
static_assert(OP_STAT == 234 && OP_LSTAT == 233, "stat ops keep their numbers");

char **Vorn_get_op_names(void) { return (char **)VN_op_name; }
char **Vorn_get_op_descs(void) { return (char **)VN_op_desc; }
U32 *Vorn_get_opargs(void) { return (U32 *)VN_opargs; }
