// pass_defaults.cpp - weak stand-ins for the statement-sequence context
// and the peephole pass, which sub and block definitions call, until the
// compiler's context and peephole code defines them; the strong
// definitions replace these at link time. The stand-ins do the least the
// definitions rely on: a statement list gets its value from its last
// statement, and the execution chain loses the ops that do nothing and
// numbers the others.
#include "compiler/pad_internal.h"

__attribute__((weak)) OP *Vorn_scalarseq(OP *o) {
    if (!o) return Vorn_newOP(OP_STUB, 0);
    if (o->op_type == OP_LINESEQ || o->op_type == OP_SCOPE || o->op_type == OP_LEAVE) {
        for (OP *kid = cLISTOPx(o)->op_first; kid && kid->op_sibling; kid = kid->op_sibling) Vorn_scalarvoid(kid);
        VN_curcop = &VN_compiling;
    }
    o->op_flags &= ~OPf_PARENS;
    if (VN_hints & HINT_BLOCK_SCOPE) o->op_flags |= OPf_PARENS;
    return o;
}

static U16 stand_in_seq;

__attribute__((weak)) void Vorn_peep(OP *o) {
    OP *prev = 0;
    for (; o && !o->op_seq; o = o->op_next) {
        U16 type = o->op_type;
        bool inert = type == OP_NULL || type == OP_SCALAR || type == OP_LINESEQ || type == OP_SCOPE;
        if (inert && prev && o->op_next) {
            prev->op_next = o->op_next;
            continue;
        }
        // 0 means not yet numbered, 0xFFFF never to be freed.
        if (++stand_in_seq == 0xFFFF) stand_in_seq = 1;
        o->op_seq = stand_in_seq;
        prev = o;
    }
}
