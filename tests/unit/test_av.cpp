// Arrays: growth, the movable front, fetch/store/list operations, fill,
// clear/undef ordering, reification, the argument-stack rebase, and the
// pseudo-hash helpers.
#include "support.h"

#include <vector>

namespace {

// A missing element is a slot holding the address of this shared value, so the tests compare slots
// by pointer and not by content.
SV *const UNDEF = &VN_sv_undef;

// An array of n fresh (undefined) elements, pushed one by one.
AV *array_of(int n, std::vector<SV *> *elems = nullptr) {
    // Each push moves the new value's only reference into the array, so freeing the array frees
    // the elements. The pointers put into elems are borrowed.
    AV *av = Vorn_newAV();
    for (int i = 0; i < n; i++) {
        SV *sv = Vorn_newSV(0);
        if (elems) elems->push_back(sv);
        Vorn_av_push(av, sv);
    }
    return av;
}

// Looks at the raw slots, both ends included. It can therefore check room beyond the fill and,
// with negative indices, the slots in front of a shifted array.
void expect_undef_slots(AV *av, I32 from, I32 to) {
    for (I32 i = from; i <= to; i++) EXPECT_EQ(AvARRAY(av)[i], UNDEF) << "slot " << i;
}

class AvTest : public VornTest {};

// ------------------------------------------------------------------
// Growth

TEST_F(AvTest, ExtendingANewArrayToZeroGivesFourUndefSlots) {
    AV *av = Vorn_newAV();
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvMAX(av), -1);
    EXPECT_EQ(AvALLOC(av), nullptr);
    EXPECT_TRUE(AvREAL(av));
    // Key 0 needs one slot but the first block gets four, hence the maximum of 3. The fill stays
    // -1, since extending reserves room without adding elements.
    Vorn_av_extend(av, 0);
    EXPECT_EQ(AvMAX(av), 3);
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvARRAY(av), AvALLOC(av));
    expect_undef_slots(av, 0, 3);
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, GrowthAddsAFifthBeyondTheKey) {
    AV *av = Vorn_newAV();
    Vorn_av_extend(av, 0);
    Vorn_av_extend(av, 100);  // a 4-slot block cannot hold 101: 100 + 3/5
    // Integer division makes 3/5 zero, so this growth lands exactly on the key.
    EXPECT_EQ(AvMAX(av), 100);
    Vorn_av_extend(av, 200);  // 200 + 100/5
    EXPECT_EQ(AvMAX(av), 220);
    // The spare slots 201 to 220 must be filled too, because later stores raise the fill without
    // clearing what they pass.
    expect_undef_slots(av, 0, 220);
    Vorn_av_extend(av, 220);  // already usable: nothing changes
    EXPECT_EQ(AvMAX(av), 220);
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, GrowthWithinTheAllocatorsBlockDoesNotReallocate) {
    // A block larger than the array knows: growth takes the whole usable
    // size instead of reallocating.
    AV *av = Vorn_newAV();
    // The block has 64 slots while the array is told of four, which leaves room for the growth
    // code to discover.
    SV **block = (SV **)malloc(64 * sizeof(SV *));
    for (int i = 0; i < 4; i++) block[i] = UNDEF;
    AvALLOC(av) = AvARRAY(av) = block;
    AvMAX(av) = 3;
    Vorn_av_extend(av, 10);
    // The allocator may round the request up, so the expected maximum comes from the size it
    // reports and not from 64.
    I32 usable = (I32)(Vorn_malloced_size(block) / sizeof(SV *));
    EXPECT_GE(usable, 64);
    EXPECT_EQ(AvALLOC(av), block);
    EXPECT_EQ(AvMAX(av), usable - 1);
    expect_undef_slots(av, 0, usable - 1);
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, GrowthFirstReclaimsShiftedOffSlots) {
    std::vector<SV *> e;
    AV *av = Vorn_newAV();
    Vorn_av_extend(av, 19);
    for (int i = 0; i < 20; i++) {
        e.push_back(Vorn_newSV(0));
        Vorn_av_push(av, e.back());
    }
    SV **block = AvALLOC(av);
    for (int i = 0; i < 15; i++) Vorn_sv_free(Vorn_av_shift(av));
    // Each shift moves the front up one slot and takes one off the maximum: 19 - 15 = 4.
    EXPECT_EQ(AvMAX(av), 4);

    // Reclaiming leaves room to spare (key <= max - 10): no new block.
    Vorn_av_extend(av, 5);
    // Taking back the 15 slots in front restores the maximum to 19. Key 5 is within 19 - 10 = 9,
    // so sliding the elements down to the start of the block is enough.
    EXPECT_EQ(AvALLOC(av), block);
    EXPECT_EQ(AvARRAY(av), block);
    EXPECT_EQ(AvMAX(av), 19);
    for (int i = 0; i < 5; i++) EXPECT_EQ(AvARRAY(av)[i], e[15 + i]);
    // The five survivors came from slots 15 to 19. Those slots must read as undef after the move,
    // or the same pointers would sit in the block twice.
    expect_undef_slots(av, 5, 19);

    // Too little room after reclaiming: the new maximum is key + max.
    Vorn_sv_free(Vorn_av_shift(av));
    EXPECT_EQ(AvMAX(av), 18);
    // Reclaiming the one slot gives a maximum of 19 again, but key 19 is not within 19 - 10 = 9,
    // so this time the array has to grow.
    Vorn_av_extend(av, 19);
    EXPECT_EQ(AvMAX(av), 19 + 19);
    for (int i = 0; i < 4; i++) EXPECT_EQ(AvARRAY(av)[i], e[16 + i]);
    expect_undef_slots(av, 4, 38);
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, HugeIndicesCroakOutOfMemoryInsteadOfWrapping) {
    // A premax of -1 leaves the array without a block. In the second case IV_MAX - 5 + 100/5
    // passes IV_MAX by 15. In the third, 2^30 slots need at least 2^32 bytes even at four bytes a
    // slot.
    struct Case { I32 premax; I32 key; };
    const Case cases[] = {
        {-1, IV_MAX},         // nothing allocated: max would be the key itself
        {100, IV_MAX - 5},    // key + max/5 leaves the 32-bit range
        {100, 1 << 30},       // in range, but no 32-bit size holds the block
    };
    for (const Case &c : cases) {
        AV *av = Vorn_newAV();
        if (c.premax >= 0) Vorn_av_extend(av, c.premax);
        SV *v = Vorn_newSV(0);
        std::string err;
        int ret = vorn_catch_fn([&] { Vorn_av_store(av, c.key, v); }, &err);
        EXPECT_NE(ret, 0) << "key " << c.key;
        EXPECT_NE(err.find("Out of memory!"), std::string::npos) << err;
        // The failure has to come before anything changes: maximum and fill are as they were, and
        // v still belongs to the test, which frees it below.
        EXPECT_EQ(AvMAX(av), c.premax);
        EXPECT_EQ(AvFILLp(av), -1);
        Vorn_sv_free(v);
        Vorn_sv_free((SV *)av);
    }
}

TEST_F(AvTest, GrowingTheCurrentArgumentStackRebasesThePointers) {
    // The interpreter's own stack is put aside and restored at the end, so that teardown runs on
    // the real one.
    SV **old_base = VN_stack_base, **old_sp = VN_stack_sp, **old_max = VN_stack_max;
    AV *old_stack = VN_curstack;

    AV *stk = Vorn_newAV();
    AvFLAGS(stk) = 0;  // argument stacks own nothing
    Vorn_av_extend(stk, 7);
    VN_curstack = stk;
    // The current stack is also cached in three raw pointers. They have to agree with the array in
    // VN_curstack, whose block may move when it grows.
    VN_stack_base = AvARRAY(stk);
    VN_stack_sp = VN_stack_base + 5;
    VN_stack_max = VN_stack_base + AvMAX(stk);
    SV *marker = Vorn_newSV(0);
    VN_stack_base[5] = marker;

    // Far beyond the eight slots there are, so the block may move. Base and maximum must follow
    // it, and sp must keep its offset of 5 rather than its address.
    Vorn_av_extend(stk, 5000);
    EXPECT_EQ(VN_stack_base, AvARRAY(stk));
    EXPECT_EQ(VN_stack_sp - VN_stack_base, 5);
    EXPECT_EQ(VN_stack_max, VN_stack_base + AvMAX(stk));
    EXPECT_EQ(*VN_stack_sp, marker);

    // Storing past sp on the current stack moves sp up and keeps the live
    // part below it.
    SV *top = Vorn_newSV(0);
    Vorn_av_store(stk, 9, top);
    EXPECT_EQ(VN_stack_sp - VN_stack_base, 9);
    EXPECT_EQ(VN_stack_base[5], marker);
    // The store jumped from offset 5 to 9. The slots it skipped must read as undef, not as
    // leftovers from earlier use of the stack.
    expect_undef_slots(stk, 6, 8);

    // The real stack goes back before stk is freed, otherwise the interpreter would be left with
    // pointers into freed memory.
    VN_curstack = old_stack;
    VN_stack_base = old_base;
    VN_stack_sp = old_sp;
    VN_stack_max = old_max;
    // The stack array held no references, so freeing it would leave these two values alive; they
    // are released by hand.
    Vorn_sv_free(marker);
    Vorn_sv_free(top);
    Vorn_sv_free((SV *)stk);
}

// ------------------------------------------------------------------
// Fetch and store

TEST_F(AvTest, FetchAndStoreOnAnEmptyArray) {
    AV *av = Vorn_newAV();
    SV *v = Vorn_newSV(0);
    // A negative index counts from the end. With no elements, -1 still lies before the front after
    // that adjustment, so even an lvalue fetch creates nothing.
    EXPECT_EQ(Vorn_av_fetch(av, -1, 0), nullptr);
    EXPECT_EQ(Vorn_av_fetch(av, -1, 1), nullptr);
    // A refused store returns null and leaves the reference with the caller, which is why v can be
    // offered again and finally stored at index 5.
    EXPECT_EQ(Vorn_av_store(av, -1, v), nullptr);
    EXPECT_EQ(Vorn_av_fetch(nullptr, 0, 1), nullptr);
    EXPECT_EQ(Vorn_av_store(nullptr, 0, v), nullptr);
    // An empty array gives the shared undef and not null, so callers can use the result without a
    // test.
    EXPECT_EQ(Vorn_av_pop(av), UNDEF);
    EXPECT_EQ(Vorn_av_shift(av), UNDEF);
    EXPECT_EQ(Vorn_av_len(av), -1);

    SV **slot = Vorn_av_store(av, 5, v);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, v);
    EXPECT_EQ(AvFILLp(av), 5);
    EXPECT_EQ(Vorn_av_len(av), 5);
    expect_undef_slots(av, 0, 4);
    // Index 2 is below the fill but was never set. A plain fetch reports such a hole as null, just
    // like an index past the end.
    EXPECT_EQ(Vorn_av_fetch(av, 2, 0), nullptr);
    EXPECT_EQ(Vorn_av_fetch(av, 6, 0), nullptr);
    EXPECT_EQ(*Vorn_av_fetch(av, -1, 0), v);
    // With six elements, -1 means index 5 and -6 means index 0; -7 falls before the front.
    EXPECT_EQ(Vorn_av_fetch(av, -7, 0), nullptr);

    // An lvalue fetch creates the element in place; the fill stays.
    SV **made = Vorn_av_fetch(av, 2, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(*made, UNDEF);
    EXPECT_EQ(SvREFCNT(*made), 1u);
    EXPECT_EQ(AvFILLp(av), 5);
    EXPECT_EQ(Vorn_av_fetch(av, 2, 0), made);

    // Beyond the fill an lvalue fetch extends the array.
    ASSERT_NE(Vorn_av_fetch(av, 8, 1), nullptr);
    // Index 8 was past the fill of 5, so the fill rises to 8, while filling the hole at 2 left it
    // alone.
    EXPECT_EQ(AvFILLp(av), 8);
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, StoreReplacesAndReleasesTheOldElement) {
    AV *av = array_of(3);
    // Taken before v is made, so the count can only match again if the store releases the element
    // it replaces.
    I32 before = VN_sv_count;
    SV *v = Vorn_newSV(0);
    Vorn_av_store(av, 1, v);
    EXPECT_EQ(AvARRAY(av)[1], v);
    EXPECT_EQ(VN_sv_count, before);  // one made, one released
    EXPECT_EQ(SvREFCNT(v), 1u);       // the caller's reference moved in
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, ReadOnlyArraysRefuseModification) {
    AV *av = array_of(3);
    SvFLAGS(av) |= SVf_READONLY;
    SV *v = Vorn_newSV(0);
    struct Case { const char *what; void (*op)(AV *, SV *); };
    const Case refused[] = {
        {"push", [](AV *a, SV *x) { Vorn_av_push(a, x); }},
        {"pop", [](AV *a, SV *) { Vorn_av_pop(a); }},
        {"shift", [](AV *a, SV *) { Vorn_av_shift(a); }},
        {"unshift", [](AV *a, SV *) { Vorn_av_unshift(a, 1); }},
        {"clear", [](AV *a, SV *) { Vorn_av_clear(a); }},
        {"store at the last index", [](AV *a, SV *x) { Vorn_av_store(a, 2, x); }},
        {"store beyond", [](AV *a, SV *x) { Vorn_av_store(a, 7, x); }},
    };
    for (const Case &c : refused) {
        std::string err;
        int ret = vorn_catch_fn([&] { c.op(av, v); }, &err);
        EXPECT_NE(ret, 0) << c.what;
        EXPECT_NE(err.find("Modification of a read-only value attempted"), std::string::npos)
            << c.what << ": " << err;
        // Each refusal must come before the array or v is touched. The cases share one v, and its
        // single reference is given away only by the permitted store at the end.
        EXPECT_EQ(AvFILLp(av), 2) << c.what;
    }
    // Below the last index a store is allowed.
    EXPECT_NE(Vorn_av_store(av, 0, v), nullptr);
    SvFLAGS(av) &= ~SVf_READONLY;
    Vorn_sv_free((SV *)av);
}

// ------------------------------------------------------------------
// The movable front

TEST_F(AvTest, ShiftThenUnshiftReusesTheAbandonedSlots) {
    std::vector<SV *> e;
    AV *av = array_of(5, &e);
    SV **block = AvALLOC(av);
    I32 max = AvMAX(av);
    for (int i = 0; i < 3; i++) {
        SV *sv = Vorn_av_shift(av);
        EXPECT_EQ(sv, e[i]);
        EXPECT_EQ(SvREFCNT(sv), 1u);  // the caller now holds the reference
        Vorn_sv_free(sv);
    }
    // Shifting moves the start of the array and not the elements, so three free slots now lie in
    // front of it.
    EXPECT_EQ(AvARRAY(av), block + 3);
    EXPECT_EQ(AvMAX(av), max - 3);
    EXPECT_EQ(AvFILLp(av), 1);
    expect_undef_slots(av, -3, -1);  // abandoned, not filled

    // Two of the three slots in front are taken back: the start goes from block + 3 to block + 1
    // and the maximum rises by two.
    Vorn_av_unshift(av, 2);
    EXPECT_EQ(AvALLOC(av), block);
    EXPECT_EQ(AvARRAY(av), block + 1);
    EXPECT_EQ(AvFILLp(av), 3);
    EXPECT_EQ(AvMAX(av), max - 1);
    // The survivors did not move.
    EXPECT_EQ(&AvARRAY(av)[2], block + 3);
    EXPECT_EQ(block[3], e[3]);
    EXPECT_EQ(block[4], e[4]);
    // The new front elements are holes until something is stored in them.
    EXPECT_EQ(Vorn_av_fetch(av, 0, 0), nullptr);
    EXPECT_EQ(Vorn_av_fetch(av, 1, 0), nullptr);

    // More than the front holds: the rest is made by moving up.
    Vorn_av_unshift(av, 3);
    // One slot was left in front and the other two come from moving the elements up. Four elements
    // plus three make seven, so the fill is 6 and the survivors land at 5 and 6.
    EXPECT_EQ(AvARRAY(av), AvALLOC(av));
    EXPECT_EQ(AvFILLp(av), 6);
    EXPECT_EQ(AvARRAY(av)[5], e[3]);
    EXPECT_EQ(AvARRAY(av)[6], e[4]);
    expect_undef_slots(av, 0, 4);
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, PopHandsOverTheLastElement) {
    std::vector<SV *> e;
    AV *av = array_of(2, &e);
    SV *sv = Vorn_av_pop(av);
    EXPECT_EQ(sv, e[1]);
    EXPECT_EQ(AvFILLp(av), 0);
    // The slot is reset because its reference has left with the caller; a stale pointer here would
    // show up again once the fill rises.
    EXPECT_EQ(AvARRAY(av)[1], UNDEF);
    Vorn_sv_free(sv);
    Vorn_sv_free((SV *)av);
}

// ------------------------------------------------------------------
// Fill, clear, undef

TEST_F(AvTest, FillShrinksReleasingAndGrowsWithUndef) {
    AV *av = array_of(5);
    I32 before = VN_sv_count;
    // Cuts five elements down to two, so three values are released and their slots go back to
    // undef.
    Vorn_av_fill(av, 1);
    EXPECT_EQ(VN_sv_count, before - 3);
    EXPECT_EQ(AvFILLp(av), 1);
    expect_undef_slots(av, 2, 4);

    Vorn_av_fill(av, 3);
    EXPECT_EQ(AvFILLp(av), 3);
    // Raising the fill inside the block makes no new values: the added positions are holes.
    EXPECT_EQ(Vorn_av_fetch(av, 3, 0), nullptr);

    I32 far = AvMAX(av) + 10;  // beyond the block: undef is stored there
    Vorn_av_fill(av, far);
    EXPECT_EQ(AvFILLp(av), far);
    EXPECT_GE(AvMAX(av), far);
    expect_undef_slots(av, 2, far);

    // Anything below -1 empties the array just as -1 does. The two remaining elements go here,
    // which makes five released in all.
    Vorn_av_fill(av, -5);
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(VN_sv_count, before - 5);

    std::string err;
    EXPECT_NE(vorn_catch_fn([] { Vorn_av_fill(nullptr, 0); }, &err), 0);
    EXPECT_NE(err.find("panic: null array"), std::string::npos) << err;
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, ClearKeepsTheBlockAndReclaimsTheFront) {
    AV *av = array_of(6);
    SV **block = AvALLOC(av);
    I32 max = AvMAX(av);
    Vorn_sv_free(Vorn_av_shift(av));
    Vorn_sv_free(Vorn_av_shift(av));
    I32 before = VN_sv_count;
    Vorn_av_clear(av);
    EXPECT_EQ(VN_sv_count, before - 4);
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvALLOC(av), block);
    EXPECT_EQ(AvARRAY(av), block);
    // The two slots given up by the shifts count again, since the start has moved back to the
    // beginning of the block.
    EXPECT_EQ(AvMAX(av), max);
    expect_undef_slots(av, 0, max);
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, UndefFreesTheBlockAndTheLengthCarrier) {
    AV *av = array_of(3);
    AvARYLEN(av) = Vorn_newSV(0);
    I32 before = VN_sv_count;
    Vorn_av_undef(av);
    // Three elements and the value held in AvARYLEN.
    EXPECT_EQ(VN_sv_count, before - 4);
    EXPECT_EQ(AvALLOC(av), nullptr);
    EXPECT_EQ(AvARRAY(av), nullptr);
    EXPECT_EQ(AvARYLEN(av), nullptr);
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvMAX(av), -1);
    EXPECT_TRUE(AvREAL(av));
    // Usable again, like a new array.
    Vorn_av_push(av, Vorn_newSV(0));
    EXPECT_EQ(AvFILLp(av), 0);
    Vorn_sv_free((SV *)av);
}

// The free hook of an element's magic runs while the element is being
// released; it records what the array looked like at that moment.
AV *watched;
// watched_array resets these three. The two slot counts must stay 0, because a hook that walks the
// array must meet neither the dying value nor one already freed.
int deaths;
int dying_seen_in_array;
int freed_seen_in_array;

int watch_free(SV *sv, MAGIC *) {
    deaths++;
    // The block may be gone by the time the hook runs, hence the null test in the loop.
    SV **ary = AvARRAY(watched);
    for (I32 i = 0; ary && i <= AvFILLp(watched); i++) {
        if (ary[i] == sv) dying_seen_in_array++;
        else if (SvIS_FREED(ary[i])) freed_seen_in_array++;
    }
    return 0;
}
// Just the last entry, the free hook, is set; the others are left null.
MGVTBL watch_vtbl = {nullptr, nullptr, nullptr, nullptr, watch_free};

AV *watched_array(int n) {
    AV *av = Vorn_newAV();
    for (int i = 0; i < n; i++) {
        SV *sv = Vorn_newSV(0);
        Vorn_sv_magic(sv, nullptr, '~', nullptr, 0);
        // The magic is attached first and then given the test's own table, so that the hook runs
        // when the value is released.
        SvMAGIC(sv)->mgvirtual = &watch_vtbl;
        Vorn_av_push(av, sv);
    }
    watched = av;
    deaths = dying_seen_in_array = freed_seen_in_array = 0;
    return av;
}

TEST_F(AvTest, ReleasedElementsAreDetachedBeforeTheyDie) {
    struct Case { const char *what; void (*op)(AV *); };
    const Case cases[] = {
        {"clear", [](AV *a) { Vorn_av_clear(a); }},
        {"undef", [](AV *a) { Vorn_av_undef(a); }},
        {"fill", [](AV *a) { Vorn_av_fill(a, 0); }},
        {"store over", [](AV *a) { Vorn_av_store(a, 1, Vorn_newSV(0)); }},
    };
    for (const Case &c : cases) {
        AV *av = watched_array(4);
        c.op(av);
        // Without this check an operation that released nothing would pass the two checks below.
        EXPECT_GT(deaths, 0) << c.what << ": nothing was released";
        EXPECT_EQ(dying_seen_in_array, 0) << c.what;
        EXPECT_EQ(freed_seen_in_array, 0) << c.what;
        Vorn_sv_free((SV *)av);
    }
}

// ------------------------------------------------------------------
// Non-owning arrays

TEST_F(AvTest, FakeArraysBorrowUntilAStoreMakesThemReal) {
    SV *v[3] = {Vorn_newSV(0), Vorn_newSV(0), Vorn_newSV(0)};
    // Only the flag is set, with no entry in the list of temporaries, so the test can see the fake
    // array take it off.
    SvFLAGS(v[1]) |= SVs_MORTAL;
    AV *av = Vorn_av_fake(3, v);
    EXPECT_TRUE(AvREIFY(av));
    EXPECT_FALSE(AvREAL(av));
    EXPECT_EQ(AvFILLp(av), 2);
    EXPECT_FALSE(SvTEMP(v[1]));
    for (SV *sv : v) EXPECT_EQ(SvREFCNT(sv), 1u);

    SV *extra = Vorn_newSV(0);
    Vorn_av_store(av, 3, extra);
    EXPECT_TRUE(AvREAL(av));
    EXPECT_FALSE(AvREIFY(av));
    // Turning real makes the array take a reference to each element it had borrowed, from one to
    // two. The new element's own reference simply moves in.
    for (SV *sv : v) EXPECT_EQ(SvREFCNT(sv), 2u);
    EXPECT_EQ(SvREFCNT(extra), 1u);

    Vorn_sv_free((SV *)av);
    for (SV *sv : v) {
        EXPECT_EQ(SvREFCNT(sv), 1u);
        Vorn_sv_free(sv);
    }
}

TEST_F(AvTest, AFreedBorrowedElementCountsAsMissing) {
    SV *v[2] = {Vorn_newSV(0), Vorn_newSV(0)};
    AV *av = Vorn_av_fake(2, v);
    // The array took no reference, so its slot now names a freed value.
    Vorn_sv_free(v[0]);  // the caller's value dies while the array borrows it
    EXPECT_EQ(Vorn_av_fetch(av, 0, 0), nullptr);
    // The fetch also repairs the slot, so the dead pointer is not met again.
    EXPECT_EQ(AvARRAY(av)[0], UNDEF);

    AvARRAY(av)[0] = nullptr;  // never-set slots are missing too
    Vorn_av_reify(av);
    EXPECT_EQ(AvARRAY(av)[0], UNDEF);
    // Reifying counts the live element, and skips the slot that holds nothing.
    EXPECT_EQ(SvREFCNT(v[1]), 2u);
    Vorn_sv_free((SV *)av);
    Vorn_sv_free(v[1]);
}

TEST_F(AvTest, ReifyTakesReferencesAndClearsTheFront) {
    SV *v[3] = {Vorn_newSV(0), Vorn_newSV(0), Vorn_newSV(0)};
    AV *av = Vorn_av_fake(3, v);
    SV *first = Vorn_av_shift(av);  // borrowed: no reference handed over
    EXPECT_EQ(first, v[0]);
    EXPECT_EQ(AvALLOC(av)[0], v[0]);  // a borrowing array leaves the slot
    Vorn_av_unshift(av, 1);           // reifies first
    EXPECT_TRUE(AvREAL(av));
    EXPECT_EQ(AvARRAY(av), AvALLOC(av));
    // The slot in front still named v[0], which the array never counted. Had it been kept, freeing
    // the array would release a reference belonging to the caller.
    EXPECT_EQ(AvARRAY(av)[0], UNDEF);
    EXPECT_EQ(SvREFCNT(v[0]), 1u);
    EXPECT_EQ(SvREFCNT(v[1]), 2u);
    EXPECT_EQ(SvREFCNT(v[2]), 2u);
    Vorn_sv_free((SV *)av);
    for (SV *sv : v) Vorn_sv_free(sv);
}

TEST_F(AvTest, MakeCopiesTheValues) {
    SV *v[2] = {Vorn_newSVpv("ab", 0), Vorn_newSVpv("cd", 0)};
    AV *av = Vorn_av_make(2, v);
    EXPECT_TRUE(AvREAL(av));
    ASSERT_EQ(AvFILLp(av), 1);
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(AvARRAY(av)[i], v[i]);
        EXPECT_EQ(sv_str(AvARRAY(av)[i]), sv_str(v[i]));
        // The array holds values of its own, so the sources keep their single reference and have
        // to be freed separately.
        EXPECT_EQ(SvREFCNT(v[i]), 1u);
    }
    Vorn_sv_free((SV *)av);
    for (SV *sv : v) Vorn_sv_free(sv);
}

// Each element of a new array is what an assignment into a fresh value
// makes of the source: the same type, flags and forms, the referent
// counted once more, and the taint mark when tainting is on.
TEST_F(AvTest, MakeCopiesEachKindOfSourceAsAssignmentWould) {
    SV *target = Vorn_newSViv(1);
    SV *overloaded = Vorn_newRV(target);
    // The mark is set directly, so no class with overloaded operators is needed to check that it
    // is copied.
    overloaded->flags |= SVf_OVERLOADED;
    SV *both = Vorn_newSViv(3);
    (void)SvNV(both);
    SV *sources[] = {Vorn_newSViv(5), Vorn_newSVnv(2.5), Vorn_newRV(target), overloaded,
                     Vorn_newSV(0), Vorn_newSVpv("str", 0), both};
    for (bool taint : {false, true}) {
        for (SV *src : sources) {
            // Both flags cover the array's copy and the reference copy alike. They are cleared
            // before the checks, so that reading the values does not depend on them.
            VN_tainting = VN_tainted = taint;
            U32 refs = SvREFCNT(target);
            AV *av = Vorn_av_make(1, &src);
            SV *expect = Vorn_newSV(0);
            Vorn_sv_setsv(expect, src);
            VN_tainting = VN_tainted = false;
            ASSERT_EQ(AvFILLp(av), 0);
            SV *got = AvARRAY(av)[0];
            SCOPED_TRACE(testing::Message() << "source flags " << std::hex << src->flags << (taint ? " tainted" : ""));
            EXPECT_EQ(got->flags, expect->flags);
            EXPECT_EQ(Vorn_sv_tainted(got), Vorn_sv_tainted(expect));
            if (!SvROK(src)) {
                EXPECT_EQ(sv_str(got), sv_str(expect));
            } else {
                EXPECT_EQ(SvRV(got), target);
                // One new reference comes from the array's element and one from expect.
                EXPECT_EQ(SvREFCNT(target), refs + 2);
            }
            Vorn_sv_free(expect);
            Vorn_sv_free((SV *)av);
            EXPECT_EQ(SvREFCNT(target), refs);
        }
    }
    for (SV *src : sources) Vorn_sv_free(src);
    Vorn_sv_free(target);
}

// The last reference to a plain array that holds the last reference to
// another: the elements go last first, each subtree before the next
// element, while the array being released already reads as empty; every
// head goes back.
std::vector<SV *> release_order;
AV *releasing;
bool seen_nonempty;
int record_free(SV *sv, MAGIC *) {
    release_order.push_back(sv);
    // The array must have let go of its block and fill before the first element dies.
    if (AvFILLp(releasing) != -1 || AvARRAY(releasing)) seen_nonempty = true;
    return 0;
}
MGVTBL record_vtbl = {nullptr, nullptr, nullptr, nullptr, record_free};

TEST_F(AvTest, LastReferenceReleasesNestedArraysLastFirst) {
    I32 before = VN_sv_count;
    auto watched = [](std::vector<SV *> *all) {
        // Each value holds its own position in the vector, so w[i] is the number i.
        SV *sv = Vorn_newSViv((IV)all->size());
        Vorn_sv_magic(sv, nullptr, '~', nullptr, 0);
        SvMAGIC(sv)->mgvirtual = &record_vtbl;
        all->push_back(sv);
        return sv;
    };
    std::vector<SV *> w;
    AV *inner = Vorn_newAV();
    AV *outer = Vorn_newAV();
    Vorn_av_push(outer, watched(&w));
    Vorn_av_push(inner, watched(&w));
    Vorn_av_push(inner, watched(&w));
    // The reference takes over the only count of inner, so that releasing outer drops the last
    // reference to inner as well.
    Vorn_av_push(outer, Vorn_newRV_noinc((SV *)inner));
    Vorn_av_push(outer, Vorn_newRV_noinc((SV *)Vorn_newAV()));
    Vorn_av_push(outer, watched(&w));
    release_order.clear();
    releasing = outer;
    seen_nonempty = false;
    Vorn_sv_free((SV *)outer);
    // outer is (w0, [w1, w2], [], w3). Working from the end, w3 goes first, the empty array runs
    // no hook, the inner array gives w2 and then w1, and w0 is last.
    EXPECT_EQ(release_order, (std::vector<SV *>{w[3], w[2], w[1], w[0]}));
    EXPECT_FALSE(seen_nonempty);
    EXPECT_EQ(VN_sv_count, before);
}

// ------------------------------------------------------------------
// Pseudo-hashes

// An array whose element 0 references a hash of the given field indices.
AV *pseudo_hash(std::initializer_list<std::pair<const char *, IV>> fields) {
    // The hash turns a field name into an index of the array. Just element 0 exists at first; the
    // fields' own elements are made when asked for.
    HV *keys = Vorn_newHV();
    for (auto &f : fields) Vorn_hv_store(keys, f.first, (U32)strlen(f.first), Vorn_newSViv(f.second), 0);
    AV *av = Vorn_newAV();
    Vorn_av_push(av, Vorn_newRV_noinc((SV *)keys));
    return av;
}

TEST_F(AvTest, PseudoHashFieldsMapToElements) {
    AV *av = pseudo_hash({{"a", 1}, {"b", 2}});
    SV *b = Vorn_newSVpv("b", 0);
    SV *zz = Vorn_newSVpv("zz", 0);
    EXPECT_EQ(Vorn_avhv_fetch_ent(av, b, 0, 0), nullptr);  // not created yet
    SV **slot = Vorn_avhv_fetch_ent(av, b, 1, 0);
    ASSERT_NE(slot, nullptr);
    // The hash gives 2 for b, so the result is the address of element 2 in the array itself.
    EXPECT_EQ(slot, &AvARRAY(av)[2]);
    EXPECT_TRUE(Vorn_avhv_exists_ent(av, b, 0));
    // Asking whether an unknown field exists is answered with false, while fetching one is an
    // error.
    EXPECT_FALSE(Vorn_avhv_exists_ent(av, zz, 0));

    int visited = 0;
    Vorn_hv_iterinit(Vorn_avhv_keys(av));
    while (HE *he = Vorn_avhv_iternext(av)) {
        SV *val = Vorn_avhv_iterval(av, he);
        // Field a has no element at this point, so the iteration has to make one instead of
        // handing out the shared undef.
        EXPECT_NE(val, UNDEF);
        visited++;
    }
    EXPECT_EQ(visited, 2);
    // Both fields were visited, yet the fill is still 2, the highest field index.
    EXPECT_EQ(AvFILLp(av), 2);
    Vorn_sv_free(b);
    Vorn_sv_free(zz);
    Vorn_sv_free((SV *)av);
}

TEST_F(AvTest, PseudoHashErrors) {
    SV *a = Vorn_newSVpv("a", 0);
    SV *zz = Vorn_newSVpv("zz", 0);
    AV *not_ref = Vorn_newAV();
    Vorn_av_push(not_ref, Vorn_newSVpv("plain", 0));
    AV *empty = Vorn_newAV();
    // Element 0 holds the reference to the keys, so a field index has to be at least 1.
    AV *zero = pseudo_hash({{"a", 0}});
    AV *good = pseudo_hash({{"a", 1}});
    struct Case { AV *av; SV *key; const char *msg; };
    const Case cases[] = {
        {not_ref, a, "Can't coerce array into hash"},
        {empty, a, "Can't coerce array into hash"},
        {zero, a, "Bad index while coercing array into hash"},
        {good, zz, "No such array field"},
    };
    for (const Case &c : cases) {
        std::string err;
        int ret = vorn_catch_fn([&] { Vorn_avhv_fetch_ent(c.av, c.key, 1, 0); }, &err);
        EXPECT_NE(ret, 0) << c.msg;
        EXPECT_NE(err.find(c.msg), std::string::npos) << err;
    }
    for (AV *av : {not_ref, empty, zero, good}) Vorn_sv_free((SV *)av);
    Vorn_sv_free(a);
    Vorn_sv_free(zz);
}

}  // namespace
