// The run loop, the argument, mark, scope and return-op stacks, stack
// sets, the context stack with its searches and unwinding, and the jump
// environments with catch-and-run.
#include "support.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

class StacksTest : public VornTest {};

// Gives a stack its current content but a capacity of `cap` entries, so
// that the next push must grow it (under the sanitizer a push that does
// not grow writes past the block).
template <class T> T *shrink_to(T *p, size_t cap) {
    // A request for 0 entries still keeps one allocated, since realloc to size 0 may free the
    // block. The caller records the capacity as 0 all the same, and has to rebase its pointers
    // because the block may move.
    return (T *)realloc(p, (cap ? cap : 1) * sizeof(T));
}

// Makes `to` the argument stack as the split op does, without a new set.
void switch_argument_stack(AV *to) {
    // The outgoing array's fill has to be written while VN_stack_base still belongs to it. With sp
    // two above the base it becomes 2, and switching back later finds the position from it.
    AvFILLp(VN_curstack) = (I32)(VN_stack_sp - VN_stack_base);
    VN_stack_base = AvARRAY(to);
    VN_stack_max = VN_stack_base + AvMAX(to);
    // A fill of 0 puts sp on the base, which is the empty stack. A fill of -1 would put it one
    // below the array.
    VN_stack_sp = VN_stack_base + AvFILLp(to);
    VN_curstack = to;
}

// Pushes a context of kind t with the given calling context and an
// empty kind part.
CONTEXT *push_context(U32 t, U8 gimme) {
    CONTEXT *cx;
    PUSHBLOCK(cx, t, VN_stack_sp, gimme);
    // Records are reused when the index drops, so the kind part could still hold pointers of an
    // earlier context, and unwinding would act on them.
    memset(&cx->u.blk.u, 0, sizeof cx->u.blk.u);
    return cx;
}

I32 op_type_named(const char *name) {
    // Callers check for -1 before narrowing the result to U16, where it would turn into 65535.
    for (int i = 0; i < VN_maxo; i++)
        if (strcmp(VN_op_name[i], name) == 0) return i;
    return -1;
}

// ------------------------------------------------------------------
// Construction and growth

TEST_F(StacksTest, ConstructionCreatesTheMainSetAndEmptyStacks) {
    STACKINFO *si = VN_curstackinfo;
    EXPECT_EQ(si->kind, SI_MAIN);
    EXPECT_EQ(si->prev, nullptr);
    EXPECT_EQ(si->cx_ix, -1);
    // cx_max is the last usable index, not a count: a set made for 0 contexts has -1.
    EXPECT_EQ(si->cx_max, 105);
    EXPECT_EQ(VN_curstack, VN_mainstack);
    EXPECT_EQ(VN_curstack, si->stack);
    EXPECT_FALSE(AvREAL(VN_curstack));
    // Slot 0 holds a sentinel, so the first item goes to base[1] and sp minus base is the number
    // of items.
    EXPECT_EQ(VN_stack_base[0], &VN_sv_undef);
    EXPECT_EQ(VN_stack_sp, VN_stack_base);
    EXPECT_GE(VN_stack_max - VN_stack_base, 127);
    EXPECT_EQ(VN_tmps_max, 128);
    EXPECT_EQ(VN_markstack_max - VN_markstack, 32);
    EXPECT_EQ(VN_markstack_ptr, VN_markstack);
    EXPECT_EQ(VN_scopestack_max, 32);
    EXPECT_EQ(VN_scopestack_ix, 1);  // the scope construction enters
    EXPECT_EQ(VN_savestack_max, 128);
    EXPECT_EQ(VN_retstack_max, 16);
    EXPECT_EQ(VN_retstack_ix, 0);
}

TEST_F(StacksTest, GrowingTheArgumentStackKeepsPositionsAndItems) {
    SV *items[5];
    SV **sp = VN_stack_sp;
    for (int i = 0; i < 5; i++) *++sp = items[i] = Vorn_newSViv(i);
    // Asking for more than the remaining room forces growth whatever the starting capacity. With
    // 127 slots and 5 items, room is 122 and the request 1122, so the bound of 1128 below also
    // wants spare space.
    I32 room = (I32)(VN_stack_max - sp);
    // The pushes above moved only the local sp. The call publishes the position in VN_stack_sp and
    // returns the pointer into the block as it is after growth, which may have moved.
    sp = Vorn_stack_grow(sp, sp, room + 1000);
    EXPECT_EQ(sp, VN_stack_sp);
    EXPECT_EQ(VN_stack_sp - VN_stack_base, 5);
    EXPECT_GE(VN_stack_max - VN_stack_sp, 1000 + 128);
    EXPECT_EQ(VN_stack_base, AvARRAY(VN_curstack));
    for (int i = 0; i < 5; i++) EXPECT_EQ(VN_stack_base[i + 1], items[i]);
    // EXTEND goes the same way when room runs out.
    sp = VN_stack_sp;
    // One more than fits is the smallest request that has to grow. EXTEND must also update sp
    // itself, which the offset of 5 confirms.
    I32 left = (I32)(VN_stack_max - sp);
    EXTEND(sp, left + 1);
    EXPECT_GE(VN_stack_max - sp, left + 1);
    EXPECT_EQ(sp - VN_stack_base, 5);
    // The stack array does not own its items, so the test releases them and then lowers sp so that
    // no freed value counts as an argument.
    for (SV *sv : items) Vorn_sv_free(sv);
    VN_stack_sp = VN_stack_base;
}

// Growth by 3/2 alone leaves a capacity of 1 where it is; each of these
// stacks must still gain at least one entry per step.
TEST_F(StacksTest, MarkScopeAndReturnStacksGrowFromTinyCapacities) {
    VN_markstack = shrink_to(VN_markstack, 1);
    // The pointer and the limit are set from the new block, as realloc may have moved it.
    VN_markstack_ptr = VN_markstack;
    VN_markstack_max = VN_markstack + 1;
    for (int i = 1; i <= 5; i++) {
        // Only the position matters here, so no items are written. A mark is kept as an offset
        // from the base, which is why POPMARK gives back 5 down to 1 and why marks survive a move
        // of the argument stack.
        VN_stack_sp = VN_stack_base + i;
        PUSHMARK(VN_stack_sp);
    }
    // Pushing a mark advances the pointer first, so five marks use entries 1 to 5 and six entries
    // are needed.
    EXPECT_GE(VN_markstack_max - VN_markstack, 6);
    for (int i = 5; i >= 1; i--) EXPECT_EQ(POPMARK, i);
    EXPECT_EQ(VN_markstack_ptr, VN_markstack);
    VN_stack_sp = VN_stack_base;

    I32 depth = VN_scopestack_ix;  // 1: the construction's scope
    // The entry of the scope already open must survive the shrinking, so the capacity is cut to
    // the current depth and no further. Four ENTERs then take the index from 1 to 5.
    VN_scopestack = shrink_to(VN_scopestack, (size_t)depth);
    VN_scopestack_max = depth;
    for (int i = 0; i < 4; i++) ENTER;
    EXPECT_EQ(VN_scopestack_ix, depth + 4);
    EXPECT_GE(VN_scopestack_max, depth + 4);
    for (int i = 0; i < 4; i++) LEAVE;

    OP ops[4] = {};
    VN_retstack = shrink_to(VN_retstack, 0);
    // At a capacity of 0, growth by 3/2 would stay at 0, so the first push already depends on the
    // minimum gain of one entry.
    VN_retstack_max = 0;
    for (OP &o : ops) Vorn_push_return(&o);
    EXPECT_GE(VN_retstack_max, 4);
    for (int i = 3; i >= 0; i--) EXPECT_EQ(Vorn_pop_return(), &ops[i]);
    // Popping an empty return stack yields null, which ends a run loop.
    EXPECT_EQ(Vorn_pop_return(), nullptr);
}

// ------------------------------------------------------------------
// Stack sets

TEST_F(StacksTest, NestedSetsAreCreatedOnceAndReused) {
    STACKINFO *main_si = VN_curstackinfo;
    SV *item = Vorn_newSViv(7);
    *++VN_stack_sp = item;

    Vorn_push_stackinfo(SI_SORT);
    STACKINFO *sort_si = VN_curstackinfo;
    EXPECT_NE(sort_si, main_si);
    EXPECT_EQ(sort_si->prev, main_si);
    // The link from the outer set stays after the pop, and the next push at this depth finds the
    // same set through it.
    EXPECT_EQ(main_si->next, sort_si);
    EXPECT_EQ(sort_si->kind, SI_SORT);
    EXPECT_EQ(sort_si->cx_ix, -1);
    EXPECT_EQ(sort_si->cx_max, 24);
    EXPECT_EQ(VN_curstack, sort_si->stack);
    EXPECT_FALSE(AvREAL(VN_curstack));
    EXPECT_EQ(VN_stack_sp, VN_stack_base);
    EXPECT_EQ(VN_stack_base[0], &VN_sv_undef);
    EXPECT_GE(VN_stack_max - VN_stack_base, 31);
    *++VN_stack_sp = &VN_sv_yes;  // left behind: the next push empties it

    Vorn_pop_stackinfo();
    EXPECT_EQ(VN_curstackinfo, main_si);
    EXPECT_EQ(VN_curstack, VN_mainstack);
    // The outer position comes back with the pop: one item, the same one as before the push.
    EXPECT_EQ(VN_stack_sp - VN_stack_base, 1);
    EXPECT_EQ(*VN_stack_sp, item);

    // The reused set takes the new kind and starts empty again, although a value was left on it.
    Vorn_push_stackinfo(SI_MAGIC);
    EXPECT_EQ(VN_curstackinfo, sort_si);
    EXPECT_EQ(sort_si->kind, SI_MAGIC);
    EXPECT_EQ(VN_stack_sp, VN_stack_base);
    Vorn_push_stackinfo(SI_OVERLOAD);  // one set per depth
    EXPECT_EQ(VN_curstackinfo->prev, sort_si);
    Vorn_pop_stackinfo();
    Vorn_pop_stackinfo();
    EXPECT_EQ(VN_curstackinfo, main_si);

    VN_stack_sp = VN_stack_base;
    Vorn_sv_free(item);
}

TEST_F(StacksTest, PoppingASetReturnsToTheArrayCurrentAtThePush) {
    // The interrupted code fills an array of its own (as split does).
    AV *target = Vorn_newAV();
    // The switch takes the stack limit from AvMAX, and the pushes below do not check for room, so
    // the space has to exist beforehand.
    Vorn_av_extend(target, 10);
    // Without flags the array does not count references, so the shared yes and no values can be
    // stored without raising their counts.
    AvFLAGS(target) = 0;
    AvFILLp(target) = 0;
    AV *main_av = VN_curstack;
    switch_argument_stack(target);
    *++VN_stack_sp = &VN_sv_yes;
    *++VN_stack_sp = &VN_sv_no;

    Vorn_push_stackinfo(SI_SIGNAL);
    EXPECT_NE(VN_curstack, target);
    Vorn_pop_stackinfo();

    // The pop has to come back to the array that was current at the push, not to the one the main
    // set was created with.
    EXPECT_EQ(VN_curstack, target);
    EXPECT_EQ(VN_stack_base, AvARRAY(target));
    EXPECT_EQ(VN_stack_sp - VN_stack_base, 2);
    EXPECT_EQ(*VN_stack_sp, &VN_sv_no);

    switch_argument_stack(main_av);
    // Switching away stored the fill from sp, giving 2. It is set to -1 before the release so that
    // the array is freed as an empty one.
    EXPECT_EQ(AvFILLp(target), 2);
    AvFILLp(target) = -1;
    Vorn_sv_free((SV *)target);
}

TEST_F(StacksTest, PoppingTheMainSetIsFatal) {
    // The death test runs the call in a child process, so this process keeps its stacks.
    EXPECT_EXIT(Vorn_pop_stackinfo(), ::testing::ExitedWithCode(1), "^panic: POPSTACK\n");
}

// ------------------------------------------------------------------
// Contexts

TEST_F(StacksTest, ContextArrayGrowsFromNoRecords) {
    STACKINFO *tiny = Vorn_new_stackinfo(1, 0);
    EXPECT_EQ(tiny->cx_max, -1);
    // Both links are set by hand: the push goes to an existing next set instead of making one, and
    // the pop returns through prev.
    tiny->prev = VN_curstackinfo;
    VN_curstackinfo->next = tiny;
    Vorn_push_stackinfo(SI_MAGIC);
    ASSERT_EQ(VN_curstackinfo, tiny);
    for (int i = 0; i < 4; i++) {
        CONTEXT *cx = push_context(CX_BLOCK, GIMME_SCALAR);
        // Growth may move the records, so the pointer handed out must lie in the array as it is
        // after the push.
        EXPECT_EQ(cx, &cxstack[i]);
        EXPECT_EQ(cxstack_ix, i);
        EXPECT_GE(cxstack_max, i);
    }
    Vorn_dounwind(-1);
    EXPECT_EQ(cxstack_ix, -1);
    Vorn_pop_stackinfo();
}

TEST_F(StacksTest, PushAndPopOfABlockRecordTheState) {
    COP here = {};
    VN_curcop = &here;
    // A mark, a scope and an item are added first so that the recorded positions are 1, 2 and 1
    // and not the starting values. The scope index is 2 because one scope is open from
    // construction.
    PUSHMARK(VN_stack_sp);
    ENTER;
    *++VN_stack_sp = &VN_sv_yes;
    CONTEXT *cx = push_context(CX_BLOCK, GIMME_LIST);
    EXPECT_EQ(cx->u.blk.saved_sp, 1);
    EXPECT_EQ(cx->u.blk.saved_marksp, 1);
    EXPECT_EQ(cx->u.blk.saved_scopesp, 2);
    EXPECT_EQ(cx->u.blk.saved_cop, &here);
    // What runs inside the block moves everything on.
    VN_curcop = &VN_compiling;
    PUSHMARK(VN_stack_sp);
    ENTER;
    Vorn_push_return(nullptr);
    PMOP *pm;
    // Popping sets the mark, scope and return indexes straight back to the recorded values: 2 to
    // 1, 3 to 2 and 1 to 0. The inner ENTER therefore needs no LEAVE, and the one below closes the
    // outer scope.
    POPBLOCK(cx, pm);
    EXPECT_EQ(pm, nullptr);
    EXPECT_EQ(cxstack_ix, -1);
    EXPECT_EQ(VN_curcop, &here);
    EXPECT_EQ(VN_markstack_ptr - VN_markstack, 1);
    EXPECT_EQ(VN_scopestack_ix, 2);
    EXPECT_EQ(VN_retstack_ix, 0);
    LEAVE;
    (void)POPMARK;
    VN_stack_sp = VN_stack_base;
    // The local `here` is about to go out of scope, so VN_curcop must stop pointing at it.
    VN_curcop = &VN_compiling;
}

TEST_F(StacksTest, CallingContextComesFromTheInnermostSubOrEval) {
    // With no sub or eval on the stack the two functions differ: one reports void, the other turns
    // void into scalar. The same difference shows again below under the void eval.
    EXPECT_EQ(Vorn_block_gimme(), GIMME_VOID);
    EXPECT_EQ(Vorn_dowantarray(), GIMME_SCALAR);
    push_context(CX_SUB, GIMME_LIST);
    push_context(CX_BLOCK, GIMME_SCALAR);
    EXPECT_EQ(Vorn_block_gimme(), GIMME_LIST);
    push_context(CX_EVAL, GIMME_VOID);
    push_context(CX_LOOP, GIMME_LIST);
    EXPECT_EQ(Vorn_block_gimme(), GIMME_VOID);
    EXPECT_EQ(Vorn_dowantarray(), GIMME_SCALAR);
    // The sub and eval records were not filled in, so there is nothing to give back. The index is
    // reset directly, because Vorn_dounwind would release what such records normally hold.
    cxstack_ix = -1;
}

TEST_F(StacksTest, ABadCallingContextIsFatal) {
    // On a set of its own, so that the exit path leaves no scope.
    Vorn_push_stackinfo(SI_MAGIC);
    // The push accepts 7 unchecked. The panic comes when the calling context is read.
    push_context(CX_SUB, 7);
    std::string err;
    EXPECT_EQ(vorn_catch_fn([] { Vorn_block_gimme(); }, &err), 2);
    EXPECT_EQ(err, "panic: bad gimme: 7\n");
    EXPECT_EQ(VN_curstackinfo->kind, SI_MAIN);  // the exit unwound the set
    VN_statusvalue = 0;
}

// Contexts, innermost last: the searches below start from the top.
struct Frame {
    U32 kind;
    const char *label;
};

void push_frames(std::initializer_list<Frame> frames) {
    for (const Frame &f : frames) {
        CONTEXT *cx = push_context(f.kind, GIMME_SCALAR);
        // Other kinds have no label, and their kind part stays zero.
        if (f.kind == CX_LOOP) cx->u.blk.u.loop.label = (char *)f.label;
    }
}

TEST_F(StacksTest, SubAndEvalSearches) {
    // Indexes run from 0 for the sub to 3 for the block. The sub search also stops at an eval, so
    // from 3 it finds 2, and from 1 it passes the loop and finds 0. The eval search from 1 passes
    // both and gives -1.
    push_frames({{CX_SUB, 0}, {CX_LOOP, 0}, {CX_EVAL, 0}, {CX_BLOCK, 0}});
    EXPECT_EQ(Vorn_dopoptosub(3), 2);
    EXPECT_EQ(Vorn_dopoptosub(1), 0);
    EXPECT_EQ(Vorn_dopoptoeval(3), 2);
    EXPECT_EQ(Vorn_dopoptoeval(1), -1);
    EXPECT_EQ(Vorn_dopoptosub(-1), -1);
    cxstack_ix = -1;
}

TEST_F(StacksTest, LoopSearchesWarnForEveryContextTheyLeave) {
    // The warnings end in the name of the current op, so VN_op needs a real op type for "via
    // last".
    I32 last = op_type_named("last");
    ASSERT_GE(last, 0);
    OP op = {};
    op.op_type = (U16)last;
    VN_op = &op;
    VN_dowarn = 1;
    // The innermost loop is at index 2, reached past the block, substitution and eval. "OUTER" is
    // at 0, so that search also passes the unlabelled loop, silently, and the sub, with a warning.
    // "NOWHERE" passes everything and gives -1 with the same three warnings.
    push_frames({{CX_LOOP, "OUTER"}, {CX_SUB, 0}, {CX_LOOP, 0}, {CX_EVAL, 0},
                 {CX_SUBST, 0}, {CX_BLOCK, 0}});
    struct Case {
        const char *label;  // null: the innermost loop
        I32 found;
        std::vector<std::string> warnings;
    } cases[] = {
        {0, 2, {"Exiting substitution via last", "Exiting eval via last"}},
        {"OUTER", 0,
         {"Exiting substitution via last", "Exiting eval via last", "Exiting subroutine via last"}},
        {"NOWHERE", -1,
         {"Exiting substitution via last", "Exiting eval via last", "Exiting subroutine via last"}},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        I32 got = c.label ? Vorn_dopoptolabel(c.label) : Vorn_dopoptoloop(cxstack_ix);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.found) << (c.label ? c.label : "(innermost)");
        // Each search starts after the previous hit, so the warnings must come innermost first.
        // The last check finds no further one after them.
        size_t at = 0;
        for (const std::string &w : c.warnings) {
            size_t pos = err.find(w, at);
            EXPECT_NE(pos, std::string::npos) << w << " in: " << err;
            at = pos == std::string::npos ? at : pos + w.size();
        }
        EXPECT_EQ(err.find("Exiting", at), std::string::npos) << err;
    }
    // Without warnings the searches are silent.
    VN_dowarn = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vorn_dopoptolabel("OUTER"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    cxstack_ix = -1;
    // The op is a local of this test, so the global must not keep its address.
    VN_op = nullptr;
}

TEST_F(StacksTest, APseudoBlockEndsTheLoopSearch) {
    I32 next = op_type_named("next");
    ASSERT_GE(next, 0);
    OP op = {};
    op.op_type = (U16)next;
    VN_op = &op;
    VN_dowarn = 1;
    // A loop labelled L does exist at index 0, but both searches stop at the pseudo-block at index
    // 1 and report no loop.
    push_frames({{CX_LOOP, "L"}, {CX_NULL, 0}, {CX_BLOCK, 0}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vorn_dopoptoloop(cxstack_ix), -1);
    EXPECT_EQ(Vorn_dopoptolabel("L"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Exiting pseudo-block via next"), std::string::npos) << err;

    VN_dowarn = 0;
    cxstack_ix = -1;
    VN_op = nullptr;
}

// ------------------------------------------------------------------
// Unwinding

TEST_F(StacksTest, UnwindingGivesBackWhatEachContextHolds) {
    // A foreach over an array, its variable slot holding an element.
    SV *saved_var = Vorn_newSViv(1);
    SV *element = Vorn_newSViv(2);
    SV *slot = element;
    AV *ary = Vorn_newAV();
    Vorn_sv_newref((SV *)ary);  // the loop's reference
    // A subroutine entered at depth 0 holds a reference to its code
    // value (a stand-in that is never freed).
    XPVCV cv_body = {};
    // The count of 2 stands for one reference of the test and one of the sub context. After
    // unwinding, 1 is left.
    CV cv_head = {&cv_body, 2, SVt_PVCV};
    CV *cv = &cv_head;
    CvDEPTH(cv) = 1;

    U32 old_in_eval = VN_in_eval;
    OP root = {};
    I32 floor = cxstack_ix;

    CONTEXT *cx = push_context(CX_SUB, GIMME_SCALAR);
    PUSHSUB(cx, cv, 0);
    EXPECT_EQ(cx->u.blk.u.sub.saved_depth, 1);
    // PUSHSUB copied the current depth of 1. Setting 0 makes this the record of an outermost call,
    // so unwinding returns CvDEPTH to 0 and drops the context's reference.
    cx->u.blk.u.sub.saved_depth = 0;
    cx = push_context(CX_EVAL, GIMME_SCALAR);
    PUSHEVAL(cx, 0, nullptr);
    // These change after PUSHEVAL, so that the record holds the earlier values for unwinding to
    // restore.
    VN_in_eval = 1;
    VN_eval_root = &root;
    cx = push_context(CX_LOOP, GIMME_VOID);
    cx->u.blk.u.loop.iter_var = &slot;
    cx->u.blk.u.loop.iter_save = saved_var;
    cx->u.blk.u.loop.iter_ary = ary;
    // A list foreach iterates the argument stack itself, unreferenced.
    cx = push_context(CX_LOOP, GIMME_VOID);
    // Unwinding must recognise the current argument stack here and not release a reference that
    // the loop does not hold.
    cx->u.blk.u.loop.iter_ary = VN_curstack;
    push_context(CX_BLOCK, GIMME_VOID);

    ENTER;
    // The raised floor keeps FREETMPS below to the temporaries made from here on, among them the
    // element that unwinding makes mortal.
    SAVETMPS;
    // The sub is at floor + 1, the eval at floor + 2, the two loops and the block at 3 to 5 above
    // the floor. The upper three go and the eval stays, so VN_in_eval is still 1.
    Vorn_dounwind(floor + 2);  // down to the eval
    EXPECT_EQ(cxstack_ix, floor + 2);
    EXPECT_EQ(slot, saved_var);
    EXPECT_EQ(SvREFCNT(ary), 1u);
    EXPECT_TRUE(SvTEMP(element));  // mortal: it may still be a result
    EXPECT_EQ(VN_in_eval, 1u);

    Vorn_dounwind(floor);
    EXPECT_EQ(cxstack_ix, floor);
    EXPECT_EQ(VN_in_eval, old_in_eval);
    EXPECT_EQ(VN_eval_root, nullptr);
    EXPECT_EQ(CvDEPTH(cv), 0);
    EXPECT_EQ(SvREFCNT(cv), 1u);

    // This drops the last reference to the element, so the test does not free it itself. It has to
    // come before LEAVE, which puts the old floor back.
    FREETMPS;
    LEAVE;
    Vorn_sv_free(saved_var);
    Vorn_sv_free((SV *)ary);
}

// ------------------------------------------------------------------
// Run loop

std::vector<int> trace;
OP chain[4];
int chain_index(OP *o) { return (int)(o - chain); }

OP *pp_trace(void) {
    // The index comes from VN_op, so the trace also checks that the run loop sets VN_op before
    // calling each op.
    trace.push_back(chain_index(VN_op));
    return VN_op->op_next;
}

OP *pp_taint(void) {
    VN_tainted = true;
    return pp_trace();
}

// Fills chain[0..n) with the given run functions, linked in order.
void build_chain(std::initializer_list<OP *(*)(void)> fns) {
    int i = 0;
    memset(chain, 0, sizeof chain);
    for (auto fn : fns) {
        chain[i].op_ppaddr = fn;
        // The last op gets a null successor, which ends the run. The array has room for four
        // functions.
        chain[i].op_next = i + 1 < (int)fns.size() ? &chain[i + 1] : nullptr;
        i++;
    }
    trace.clear();
}

TEST_F(StacksTest, RunLoopFollowsTheChainUntilAnOpReturnsNull) {
    build_chain({pp_trace, pp_taint, pp_trace});
    VN_op = &chain[0];
    EXPECT_EQ(VN_runops(), 0);
    EXPECT_EQ(trace, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(VN_op, nullptr);
    // The second op set the flag, so the run loop must have cleared it again.
    EXPECT_FALSE(VN_tainted);
    EXPECT_EQ(VN_runops, &Vorn_runops_standard);

    build_chain({pp_trace, pp_trace});
    VN_op = &chain[0];
    EXPECT_EQ(Vorn_runops_debug(), 0);
    EXPECT_EQ(trace, (std::vector<int>{0, 1}));
}

// ------------------------------------------------------------------
// Jump environments

TEST_F(StacksTest, AJumpReachesTheInnermostEnvironment) {
    static int inner, innermost;
    // The value -1 shows up if a level never reports. The variables are static because a lambda
    // passed as a plain function pointer cannot capture.
    inner = innermost = -1;
    JUMP_ENV *outer_top = VN_top_env;
    int outer = vorn_catch_fn([] {
        JUMP_ENV *mine = VN_top_env;
        // The jump lands in the third catch, which reports 3. The two around it then return
        // normally and report 0.
        inner = vorn_catch_fn([] { innermost = vorn_catch_fn([] { JUMP_ENV_JUMP(3); }); });
        EXPECT_EQ(VN_top_env, mine);
    });
    EXPECT_EQ(innermost, 3);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(VN_top_env, outer_top);

    inner = innermost = -1;
    outer = vorn_catch_fn([] {
        // The jump code and the exit status are separate: Vorn_my_exit(3) jumps with code 2 and
        // leaves 3 in VN_statusvalue.
        inner = vorn_catch_fn([] { innermost = vorn_catch_fn([] { Vorn_my_exit(3); }); });
    });
    EXPECT_EQ(innermost, 2);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(VN_statusvalue, 3);
    VN_statusvalue = 0;
}

TEST_F(StacksTest, AJumpWithOnlyTheStartEnvironmentEndsTheProcess) {
    ASSERT_EQ(VN_top_env, &VN_start_env);
    EXPECT_EXIT(JUMP_ENV_JUMP(3), ::testing::ExitedWithCode(1), "^panic: top_env\n");
    // An exit jump ends the process with VN_statusvalue. The assignment is part of the tested
    // statement, so it happens in the child process and this one keeps its own status.
    EXPECT_EXIT((VN_statusvalue = 5, JUMP_ENV_JUMP(2)), ::testing::ExitedWithCode(5), "");
}

// Catch-and-run: an op that dies the first time it runs, as an eval's
// body would; the catcher resumes at VN_restartop.
int dies_left;
OP *pp_die_then_trace(void) {
    trace.push_back(chain_index(VN_op));
    if (dies_left > 0) {
        // The count drops and the restart op is set before the jump, because control does not come
        // back here.
        dies_left--;
        VN_restartop = &chain[3];
        JUMP_ENV_JUMP(3);
    }
    return VN_op->op_next;
}

OP *pp_die_unrestartable(void) {
    trace.push_back(chain_index(VN_op));
    // With no restart op the catcher has nowhere to resume and must pass the jump to the next
    // environment.
    VN_restartop = nullptr;
    JUMP_ENV_JUMP(3);
}

OP *pp_exit(void) {
    trace.push_back(chain_index(VN_op));
    Vorn_my_exit(4);
}

TEST_F(StacksTest, CatchAndRunRestartsAfterEachCaughtDie) {
    static OP entering;
    build_chain({pp_trace, pp_die_then_trace, pp_trace, pp_trace});
    // Op 1 dies once and the run resumes at op 3, so op 2 is skipped. Op 3 only traces, which
    // leaves the second death unused.
    dies_left = 2;
    int code = vorn_catch_fn([] {
        JUMP_ENV *top = VN_top_env;
        VN_op = &entering;
        EXPECT_EQ(Vorn_docatch(&chain[0]), nullptr);
        EXPECT_EQ(VN_op, &entering);
        EXPECT_EQ(VN_top_env, top);
        EXPECT_EQ(VN_restartop, nullptr);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(trace, (std::vector<int>{0, 1, 3}));

    // The restart op itself dies again: each die restarts.
    build_chain({pp_die_then_trace, pp_trace, pp_trace, pp_die_then_trace});
    // Op 0 dies first, then op 3 dies twice and completes on its third run, giving 0, 3, 3, 3. The
    // catcher must therefore still be in force after a restart.
    dies_left = 3;
    code = vorn_catch_fn([] { Vorn_docatch(&chain[0]); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(trace, (std::vector<int>{0, 3, 3, 3}));
}

TEST_F(StacksTest, CatchAndRunPassesOtherJumpsOn) {
    static OP entering;
    struct Case {
        OP *(*fn)(void);
        int code;
    } cases[] = {{pp_die_unrestartable, 3}, {pp_exit, 2}};
    for (const Case &c : cases) {
        build_chain({pp_trace, c.fn, pp_trace});
        int code = vorn_catch_fn([] {
            VN_op = &entering;
            Vorn_docatch(&chain[0]);
            // Reached only if the jump was swallowed, since for both cases it has to leave through
            // Vorn_docatch.
            ADD_FAILURE() << "docatch returned";
        });
        EXPECT_EQ(code, c.code);
        // VN_op is put back to the entering op even though the call ends in a jump and not in a
        // return.
        EXPECT_EQ(VN_op, &entering);
        EXPECT_EQ(trace, (std::vector<int>{0, 1}));
    }
    VN_statusvalue = 0;
    VN_op = nullptr;
}

}  // namespace
