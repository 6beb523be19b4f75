// stacks.cpp - creation and growth of the run-time stacks, the stack sets
// used by nested run loops, and the return-op stack.
//
// Every stack is a plain contiguous array that only grows. Positions kept
// outside a stack are indices, so growth may move the array freely.
#include "vorn.h"

#include <stdlib.h>

// Initial sizes, in entries.
enum {
    MAIN_STACK_ITEMS = 128,
    MAIN_CX_ITEMS = 106,
    NESTED_STACK_ITEMS = 32,
    NESTED_CX_ITEMS = 25,
    TMPS_ITEMS = 128,
    MARK_ITEMS = 32,
    SCOPE_ITEMS = 32,
    SAVE_ITEMS = 128,
    RET_ITEMS = 16,
};

// Room the argument stack gets beyond what a grow request asks for, so
// that a run of small pushes does not grow it each time.
enum { STACK_HEADROOM = 128 };

// Capacity after a 3/2 growth step. A capacity of 0 or 1 would not grow
// at all under the bare factor, so every step adds at least one entry.
static I32 grown_capacity(I32 old) {
    I32 n = old * 3 / 2;
    return n > old ? n : old + 1;
}

// ------------------------------------------------------------------
// Argument stack

// Makes the argument stack of the current stack set the array `to`:
// the old array keeps its fill, the stack pointers are derived from `to`.
static void switch_argument_stack(AV *to) {
    AvFILLp(VN_curstack) = (I32)(VN_stack_sp - VN_stack_base);
    VN_stack_base = AvARRAY(to);
    VN_stack_max = VN_stack_base + AvMAX(to);
    VN_stack_sp = VN_stack_base + AvFILLp(to);
    VN_curstack = to;
}

SV **Vorn_stack_grow(SV **sp, SV **p, int n) {
    VN_stack_sp = sp;
    // The array extension sees VN_curstack and rebases base, sp and max.
    Vorn_av_extend(VN_curstack, (I32)(p - VN_stack_base) + n + STACK_HEADROOM);
    return VN_stack_sp;
}

void Vorn_markstack_grow(void) {
    I32 old = (I32)(VN_markstack_max - VN_markstack);
    I32 top = (I32)(VN_markstack_ptr - VN_markstack);
    I32 cap = grown_capacity(old);
    VN_markstack = (I32 *)realloc(VN_markstack, (size_t)cap * sizeof(I32));
    VN_markstack_ptr = VN_markstack + top;
    VN_markstack_max = VN_markstack + cap;
}

// ------------------------------------------------------------------
// Stack sets

STACKINFO *Vorn_new_stackinfo(I32 stack_items, I32 cx_items) {
    STACKINFO *si = (STACKINFO *)malloc(sizeof(STACKINFO));
    AV *av = Vorn_newAV();
    // The argument stack holds its items without owning them.
    AvFLAGS(av) = 0;
    Vorn_av_extend(av, stack_items > 0 ? stack_items - 1 : 0);
    AvARRAY(av)[0] = &VN_sv_undef;
    AvFILLp(av) = 0;
    si->stack = av;
    si->contexts = (CONTEXT *)malloc((size_t)(cx_items > 0 ? cx_items : 0) * sizeof(CONTEXT));
    si->cx_ix = -1;
    si->cx_max = cx_items - 1;
    si->kind = SI_UNDEF;
    si->prev = 0;
    si->next = 0;
    si->saved_curstack = 0;
    return si;
}

// A nested run takes the set above the current one, created the first
// time this depth is reached and kept on the chain for every later run.
void Vorn_push_stackinfo(I32 kind) {
    STACKINFO *si = VN_curstackinfo->next;
    if (!si) {
        si = Vorn_new_stackinfo(NESTED_STACK_ITEMS, NESTED_CX_ITEMS);
        si->prev = VN_curstackinfo;
        VN_curstackinfo->next = si;
    }
    si->kind = kind;
    si->cx_ix = -1;
    AvFILLp(si->stack) = 0;
    // The interrupted code may be working on an array other than its
    // set's own stack (split fills its target in place); the pop goes
    // back to exactly that array.
    si->saved_curstack = VN_curstack;
    switch_argument_stack(si->stack);
    VN_curstackinfo = si;
}

void Vorn_pop_stackinfo(void) {
    STACKINFO *si = VN_curstackinfo;
    if (!si->prev) {
        fputs("panic: POPSTACK\n", stderr);
        Vorn_my_exit(1);
    }
    switch_argument_stack(si->saved_curstack ? si->saved_curstack : si->prev->stack);
    VN_curstackinfo = si->prev;
}

// ------------------------------------------------------------------
// Return-op stack

void Vorn_push_return(OP *op) {
    if (VN_retstack_ix == VN_retstack_max) {
        VN_retstack_max = grown_capacity(VN_retstack_max);
        VN_retstack = (OP **)realloc(VN_retstack, (size_t)VN_retstack_max * sizeof(OP *));
    }
    VN_retstack[VN_retstack_ix++] = op;
}

OP *Vorn_pop_return(void) {
    return VN_retstack_ix > 0 ? VN_retstack[--VN_retstack_ix] : 0;
}

// ------------------------------------------------------------------
// Creation and release

void Vorn_init_stacks(void) {
    // The old array (if any) died with the previous interpreter's arenas;
    // the array extension must not take a new one for it.
    VN_curstack = 0;
    VN_curstackinfo = Vorn_new_stackinfo(MAIN_STACK_ITEMS, MAIN_CX_ITEMS);
    VN_curstackinfo->kind = SI_MAIN;
    VN_curstack = VN_curstackinfo->stack;
    VN_mainstack = VN_curstack;
    VN_stack_base = AvARRAY(VN_curstack);
    VN_stack_sp = VN_stack_base;
    VN_stack_max = VN_stack_base + AvMAX(VN_curstack);

    VN_tmps_stack = (SV **)malloc(TMPS_ITEMS * sizeof(SV *));
    VN_tmps_ix = -1;
    VN_tmps_floor = -1;
    VN_tmps_max = TMPS_ITEMS;

    VN_markstack = (I32 *)malloc(MARK_ITEMS * sizeof(I32));
    VN_markstack_ptr = VN_markstack;
    VN_markstack_max = VN_markstack + MARK_ITEMS;

    VN_scopestack = (I32 *)malloc(SCOPE_ITEMS * sizeof(I32));
    VN_scopestack_ix = 0;
    VN_scopestack_max = SCOPE_ITEMS;

    VN_savestack = (ANY *)malloc(SAVE_ITEMS * sizeof(ANY));
    VN_savestack_ix = 0;
    VN_savestack_max = SAVE_ITEMS;

    VN_retstack = (OP **)malloc(RET_ITEMS * sizeof(OP *));
    VN_retstack_ix = 0;
    VN_retstack_max = RET_ITEMS;
}

// The stack arrays themselves are values and went with the arenas; only
// the records and the plain arrays are released here.
void Vorn_free_stacks(void) {
    STACKINFO *si = VN_curstackinfo;
    while (si && si->next) si = si->next;
    while (si) {
        STACKINFO *below = si->prev;
        free(si->contexts);
        free(si);
        si = below;
    }
    VN_curstackinfo = 0;
    VN_curstack = VN_mainstack = 0;
    VN_stack_base = VN_stack_sp = VN_stack_max = 0;

    free(VN_tmps_stack);
    VN_tmps_stack = 0;
    VN_tmps_ix = VN_tmps_floor = -1;
    VN_tmps_max = 0;
    free(VN_markstack);
    VN_markstack = VN_markstack_ptr = VN_markstack_max = 0;
    free(VN_scopestack);
    VN_scopestack = 0;
    VN_scopestack_ix = VN_scopestack_max = 0;
    free(VN_savestack);
    VN_savestack = 0;
    VN_savestack_ix = VN_savestack_max = 0;
    free(VN_retstack);
    VN_retstack = 0;
    VN_retstack_ix = VN_retstack_max = 0;
}
