// Scopes, the save stack with the restore action of each save kind, the
// localisation of magical values, clearing lexicals, and the temporaries.
#include "support.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

class ScopeTest : public VornTest {};

template <class T> T *fake_ptr(uintptr_t bits) { return reinterpret_cast<T *>(bits); }

// What a croak outside any eval leaves: the exit jump and the message.
void expect_fatal(void (*fn)(void), const char *message) {
    std::string err;
    EXPECT_EQ(vorn_catch_fn(fn, &err), 2) << message;
    EXPECT_EQ(err.rfind(message, 0), 0u) << "stderr: " << err;
    VN_statusvalue = 0;
}

// A glob built by hand: its body and GP live in the test.
struct FakeGlob {
    XPVGV body = {};
    GP gp = {};
    GV head = {};
    FakeGlob() {
        body.gp = &gp;
        head.body = &body;
        head.refcnt = 1;
        head.flags = SVt_PVGV;
    }
    GV *gv() { return &head; }
};

// Magic whose hooks log the value and VN_localizing at each call.
struct HookCall {
    char hook;
    SV *sv;
    I32 localizing;
    bool operator==(const HookCall &o) const {
        return hook == o.hook && sv == o.sv && localizing == o.localizing;
    }
};
std::vector<HookCall> hook_log;
int log_get(SV *sv, MAGIC *) { hook_log.push_back({'g', sv, VN_localizing}); return 0; }
int log_set(SV *sv, MAGIC *) { hook_log.push_back({'s', sv, VN_localizing}); return 0; }
MGVTBL logging_vtbl = {log_get, log_set, 0, 0, 0};

void attach_magic(SV *sv, MGVTBL *vt) {
    SvUPGRADE(sv, SVt_PVMG);
    MAGIC *mg = (MAGIC *)calloc(1, sizeof(MAGIC));
    mg->mgvirtual = vt;
    mg->mgtype = '~';
    mg->moremagic = SvMAGIC(sv);
    SvMAGIC(sv) = mg;
    Vorn_mg_magical(sv);
}

// ------------------------------------------------------------------
// Scopes and plain values

TEST_F(ScopeTest, ASavedIntegerIsRestoredWhenTheScopeIsLeft) {
    int x = 1;
    I32 ix = VN_savestack_ix;
    I32 depth = VN_scopestack_ix;
    ENTER;
    SAVEINT(x);
    x = 5;
    EXPECT_GT(VN_savestack_ix, ix);
    LEAVE;
    EXPECT_EQ(x, 1);
    EXPECT_EQ(VN_savestack_ix, ix);
    EXPECT_EQ(VN_scopestack_ix, depth);
}

// Save words are pointer-sized: pointers and longs come back whole, the
// 32-bit kinds at 32 bits, the 16-bit kind without touching its neighbours.
TEST_F(ScopeTest, IntegerAndPointerKindsRestoreAtTheirOwnWidth) {
    struct {
        I16 before, value, after;
    } h = {0x1111, -2, 0x3333};
    int i = -10;
    long l = 0x7FFFFFFF00000001L;
    I32 i32 = IV_MIN;
    IV iv = IV_MAX;
    char *pv = fake_ptr<char>(0x1122334455667788u);
    SV *sv = fake_ptr<SV>(0x1020304050607080u);
    HV *hv = fake_ptr<HV>(0x0102030405060708u);
    AV *av = fake_ptr<AV>(0x7060504030201000u);
    ENTER;
    SAVEINT(i);
    SAVELONG(l);
    SAVEI32(i32);
    SAVEI16(h.value);
    SAVEIV(iv);
    SAVEPPTR(pv);
    SAVESPTR(sv);
    SAVEHPTR(hv);
    SAVEAPTR(av);
    i = 1, l = 2, i32 = 3, h.value = 4, iv = 5;
    pv = 0, sv = 0, hv = 0, av = 0;
    LEAVE;
    EXPECT_EQ(i, -10);
    EXPECT_EQ(l, 0x7FFFFFFF00000001L);
    EXPECT_EQ(i32, IV_MIN);
    EXPECT_EQ(iv, IV_MAX);
    EXPECT_EQ(h.value, -2);
    EXPECT_EQ(h.before, 0x1111);
    EXPECT_EQ(h.after, 0x3333);
    EXPECT_EQ(pv, fake_ptr<char>(0x1122334455667788u));
    EXPECT_EQ(sv, fake_ptr<SV>(0x1020304050607080u));
    EXPECT_EQ(hv, fake_ptr<HV>(0x0102030405060708u));
    EXPECT_EQ(av, fake_ptr<AV>(0x7060504030201000u));
}

TEST_F(ScopeTest, NestedScopesUndoOnlyTheirOwnEntries) {
    int a = 1, b = 1;
    ENTER;
    SAVEINT(a);
    a = 2;
    ENTER;
    SAVEINT(b);
    b = 2;
    a = 3;
    LEAVE;
    EXPECT_EQ(b, 1);
    EXPECT_EQ(a, 3);
    LEAVE;
    EXPECT_EQ(a, 1);
}

// A base of -1 empties the save stack and stops at its bottom.
TEST_F(ScopeTest, LeavingToMinusOneEmptiesTheSaveStack) {
    ASSERT_EQ(VN_savestack_ix, 0);
    int x = 1;
    SAVEINT(x);
    x = 2;
    Vorn_leave_scope(-1);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(VN_savestack_ix, 0);
}

std::vector<std::string> events;
int watched;

void note_watched(void *tag) {
    events.push_back(std::string((const char *)tag) + "=" + std::to_string(watched));
}

// A destructor that leaves a new entry above the index being unwound:
// the unwinding must pick it up too.
int pushed_later;
void push_another_entry(void *) {
    SAVEINT(pushed_later);
    pushed_later = 99;
}

TEST_F(ScopeTest, DestructorsRunInOrderAndMayPushEntries) {
    events.clear();
    watched = 1;
    pushed_later = 7;
    I32 ix = VN_savestack_ix;
    ENTER;
    SAVEDESTRUCTOR(note_watched, "first");
    SAVEINT(watched);
    watched = 2;
    SAVEDESTRUCTOR(push_another_entry, nullptr);
    SAVEDESTRUCTOR(note_watched, "last");
    LEAVE;
    EXPECT_EQ(events, (std::vector<std::string>{"last=2", "first=1"}));
    EXPECT_EQ(pushed_later, 7);
    EXPECT_EQ(VN_savestack_ix, ix);
}

TEST_F(ScopeTest, FreeingKindsReleaseAtScopeExit) {
    SV *sv = Vorn_newSV(0);
    I32 count = VN_sv_count;
    char *pv = (char *)malloc(16);
    ENTER;
    SAVEFREESV(sv);
    SAVEFREEPV(pv);
    EXPECT_EQ(VN_sv_count, count);
    LEAVE;
    EXPECT_EQ(VN_sv_count, count - 1);
}

TEST_F(ScopeTest, OpHintsStackPositionAndMatcherWordsAreRestored) {
    OP a = {}, b = {};
    VN_op = &a;
    U32 old_hints = VN_hints;
    VN_hints = 0x100;
    I32 ix = VN_savestack_ix;
    ENTER;
    SAVEOP();
    SAVEHINTS();
    SAVESTACK_POS();
    // A matcher entry: n words of state, n, the kind.
    SSCHECK(5);
    for (int i = 0; i < 3; i++) SSPUSHINT(1000 + i);
    SSPUSHINT(3);
    SSPUSHINT(SAVE_REGCONTEXT);
    VN_op = &b;
    VN_hints = 2;
    *++VN_stack_sp = &VN_sv_yes;
    LEAVE;
    EXPECT_EQ(VN_op, &a);
    EXPECT_EQ(VN_hints, 0x100u);
    EXPECT_EQ(VN_stack_sp, VN_stack_base);
    EXPECT_EQ(VN_savestack_ix, ix);
    VN_hints = old_hints;
    VN_op = nullptr;
}

TEST_F(ScopeTest, ReservedAreaIsAddressedByByteOffset) {
    ENTER;
    I32 start = VN_savestack_ix;
    I32 off = Vorn_save_alloc(40, 3);
    EXPECT_EQ(off, 3 + (I32)sizeof(ANY) * start);
    // The area lies wholly inside the reserved words, below the count.
    EXPECT_LE(off + 40, (I32)sizeof(ANY) * (VN_savestack_ix - 2));
    memset((char *)VN_savestack + off, 'x', 40);
    // Later saves may move the stack; the offset stays valid.
    int dummy = 0;
    for (int i = 0; i < 200; i++) SAVEINT(dummy);
    EXPECT_EQ(std::string((char *)VN_savestack + off, 40), std::string(40, 'x'));
    LEAVE;
    EXPECT_EQ(VN_savestack_ix, start);
}

// The slot's own reference passes to the entry: the code that replaces
// the value does not release it.
TEST_F(ScopeTest, GenericSlotGetsItsValueBackAndTheReplacementGoes) {
    SV *orig = Vorn_newSV(0);
    SV *slot = orig;
    I32 count = VN_sv_count;
    ENTER;
    SAVEGENERICSV(slot);
    slot = Vorn_newSV(0);
    LEAVE;
    EXPECT_EQ(slot, orig);
    EXPECT_EQ(SvREFCNT(orig), 1u);
    EXPECT_EQ(VN_sv_count, count);

    // A slot nobody replaced keeps its value and its count.
    ENTER;
    SAVEGENERICSV(slot);
    LEAVE;
    EXPECT_EQ(slot, orig);
    EXPECT_EQ(SvREFCNT(orig), 1u);
    Vorn_sv_free(orig);
}

TEST_F(ScopeTest, ASavedItemGetsItsValueBackUnderItsOwnHead) {
    SV *sv = Vorn_newSVpv("old", 0);
    I32 count = VN_sv_count;
    ENTER;
    Vorn_save_item(sv);
    Vorn_sv_setpv(sv, "new");
    LEAVE;
    EXPECT_EQ(sv_str(sv), "old");
    EXPECT_EQ(VN_sv_count, count);  // the copy's head is gone
    Vorn_sv_free(sv);
}

// ------------------------------------------------------------------
// Localising scalar slots

TEST_F(ScopeTest, LocalisingASlotHidesTheOldValueUntilScopeExit) {
    SV *old = Vorn_newSViv(1);
    SV *slot = old;
    I32 count = VN_sv_count;
    ENTER;
    SV *local = Vorn_save_svref(&slot);
    EXPECT_EQ(slot, local);
    EXPECT_NE(local, old);
    EXPECT_FALSE(SvOK(local));
    Vorn_sv_setiv(local, 2);
    LEAVE;
    EXPECT_EQ(slot, old);
    EXPECT_EQ(SvIV(old), 1);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(VN_sv_count, count);
    Vorn_sv_free(old);
}

TEST_F(ScopeTest, LocalisingAGlobScalar) {
    FakeGlob g;
    SV *old = Vorn_newSViv(1);
    g.gp.gp_sv = old;
    ENTER;
    SV *local = Vorn_save_scalar(g.gv());
    EXPECT_EQ(GvSV(g.gv()), local);
    EXPECT_EQ(SvREFCNT(g.gv()), 2u);  // the entry holds the glob
    LEAVE;
    EXPECT_EQ(GvSV(g.gv()), old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(SvREFCNT(g.gv()), 1u);
    Vorn_sv_free(old);
}

// The local value shares the old one's magic: the old value is fetched,
// the local one stored with VN_localizing 1, and at scope exit the old
// value is stored again with VN_localizing 2.
TEST_F(ScopeTest, LocalisingAMagicalValueSharesItsMagic) {
    SV *old = Vorn_newSViv(1);
    attach_magic(old, &logging_vtbl);
    MAGIC *chain = SvMAGIC(old);
    SV *slot = old;
    hook_log.clear();
    ENTER;
    SV *local = Vorn_save_svref(&slot);
    EXPECT_EQ(SvTYPE(local), SvTYPE(old));
    EXPECT_EQ(SvMAGIC(local), chain);
    EXPECT_TRUE(SvSMAGICAL(local));
    EXPECT_EQ(VN_localizing, 0);
    LEAVE;
    EXPECT_EQ(slot, old);
    EXPECT_EQ(SvMAGIC(old), chain);
    EXPECT_TRUE(SvGMAGICAL(old) && SvSMAGICAL(old));
    EXPECT_EQ(VN_localizing, 0);
    EXPECT_EQ(hook_log, (std::vector<HookCall>{{'g', old, 0}, {'s', local, 1}, {'s', old, 2}}));
    Vorn_sv_free(old);
}

// The entry takes the glob's string buffer and one use of its body;
// emptying gives the glob a body of its own for the scope.
TEST_F(ScopeTest, LocalisingAGlobBody) {
    for (I32 empty : {1, 0}) {
        FakeGlob g;
        GV *gv = g.gv();
        GP *old = &g.gp;
        old->gp_refcnt = 1;
        old->gp_egv = gv;
        SV *scalar = old->gp_sv = Vorn_newSViv(1);
        char *name = (char *)malloc(5);
        memcpy(name, "name", 5);
        SvPVX(gv) = name;
        SvCUR(gv) = 4;
        SvLEN(gv) = 5;
        I32 count = VN_sv_count;

        ENTER;
        Vorn_save_gp(gv, empty);
        EXPECT_EQ(SvLEN(gv), 0u) << "the buffer belongs to the entry";
        EXPECT_EQ(SvREFCNT(gv), 2u);
        if (empty) {
            EXPECT_NE(GvGP(gv), old);
            EXPECT_EQ(GvGP(gv)->gp_refcnt, 1u);
            EXPECT_EQ(GvEGV(gv), gv);
            EXPECT_NE(GvSV(gv), scalar);
            EXPECT_FALSE(SvOK(GvSV(gv)));
            EXPECT_EQ(old->gp_refcnt, 1u);
        } else {
            EXPECT_EQ(GvGP(gv), old);
            EXPECT_EQ(old->gp_refcnt, 2u);
        }
        // The glob gets a string of its own meanwhile.
        SvPVX(gv) = (char *)malloc(8);
        SvLEN(gv) = 8;
        LEAVE;

        EXPECT_EQ(GvGP(gv), old) << "empty " << empty;
        EXPECT_EQ(old->gp_refcnt, 1u);
        EXPECT_EQ(GvSV(gv), scalar);
        EXPECT_EQ(GvEGV(gv), gv);
        EXPECT_EQ(SvPVX(gv), name);
        EXPECT_EQ(SvCUR(gv), 4u);
        EXPECT_EQ(SvLEN(gv), 5u);
        EXPECT_EQ(SvREFCNT(gv), 1u);
        EXPECT_EQ(VN_sv_count, count);
        free(name);
        Vorn_sv_free(scalar);
    }
}

// Arrays and hashes of a glob: the fresh container takes over the chain.
TEST_F(ScopeTest, LocalisingGlobContainersMovesTheirMagic) {
    struct Case {
        svtype type;
        SV *(*save)(GV *);
        SV **(*slot)(GV *);
    } cases[] = {
        {SVt_PVAV, [](GV *gv) { return (SV *)Vorn_save_ary(gv); },
         [](GV *gv) { return (SV **)&GvAV(gv); }},
        {SVt_PVHV, [](GV *gv) { return (SV *)Vorn_save_hash(gv); },
         [](GV *gv) { return (SV **)&GvHV(gv); }},
    };
    for (const Case &c : cases) {
        FakeGlob g;
        SV *old = c.type == SVt_PVAV ? (SV *)Vorn_newAV() : (SV *)Vorn_newHV();
        *c.slot(g.gv()) = old;
        attach_magic(old, &logging_vtbl);
        MAGIC *chain = SvMAGIC(old);
        hook_log.clear();
        I32 count = VN_sv_count;
        ENTER;
        SV *fresh = c.save(g.gv());
        EXPECT_EQ(*c.slot(g.gv()), fresh);
        EXPECT_EQ(SvTYPE(fresh), c.type);
        EXPECT_EQ(SvMAGIC(fresh), chain);
        EXPECT_EQ(SvMAGIC(old), nullptr);
        EXPECT_FALSE(SvMAGICAL(old));
        LEAVE;
        EXPECT_EQ(*c.slot(g.gv()), old);
        EXPECT_EQ(SvMAGIC(old), chain);
        EXPECT_EQ(VN_sv_count, count);
        EXPECT_EQ(hook_log, (std::vector<HookCall>{{'s', fresh, 1}, {'s', old, 2}}));
        Vorn_sv_free(old);
    }
}

TEST_F(ScopeTest, LocalisingAnArrayElement) {
    AV *av = Vorn_newAV();
    Vorn_av_store(av, 1, Vorn_newSViv(10));
    SV *old = *Vorn_av_fetch(av, 1, 0);
    I32 count = VN_sv_count;
    ENTER;
    SV *local = Vorn_save_aelem(av, 1, Vorn_av_fetch(av, 1, 1));
    EXPECT_EQ(*Vorn_av_fetch(av, 1, 0), local);
    Vorn_sv_setiv(local, 20);
    LEAVE;
    EXPECT_EQ(*Vorn_av_fetch(av, 1, 0), old);
    EXPECT_EQ(SvIV(old), 10);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(SvREFCNT(av), 1u);
    EXPECT_EQ(VN_sv_count, count);
    Vorn_sv_free((SV *)av);
}

// A key that did not exist is created by the fetch and comes back
// undefined (deleting it is SAVE_DELETE's business). The entry keeps its
// own copy of the key: the caller's key SV is often an op's target that
// changes before the scope ends.
TEST_F(ScopeTest, LocalisingAHashElementUsesTheKeyAsItWasAtSaveTime) {
    HV *hv = Vorn_newHV();
    SV *key = Vorn_newSVpv("b", 0);
    HE *he = Vorn_hv_fetch_ent(hv, key, 1, 0);
    ENTER;
    SV *local = Vorn_save_helem(hv, key, &HeVAL(he));
    Vorn_sv_setiv(local, 2);
    Vorn_sv_setpv(key, "other");
    LEAVE;
    SV **b = Vorn_hv_fetch(hv, "b", 1, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(SvOK(*b));
    EXPECT_FALSE(Vorn_hv_exists(hv, "other", 5));
    EXPECT_EQ(SvREFCNT(hv), 1u);
    EXPECT_EQ(SvREFCNT(key), 1u);
    Vorn_sv_free(key);
    Vorn_sv_free((SV *)hv);
}

TEST_F(ScopeTest, ADeletedKeyGoesAtScopeExit) {
    HV *hv = Vorn_newHV();
    ENTER;
    Vorn_hv_store(hv, "k", 1, Vorn_newSViv(1), 0);
    char *key = (char *)malloc(2);
    memcpy(key, "k", 2);
    SAVEDELETE(hv, key, 1);
    EXPECT_EQ(SvREFCNT(hv), 2u);
    LEAVE;
    EXPECT_FALSE(Vorn_hv_exists(hv, "k", 1));
    EXPECT_EQ(SvREFCNT(hv), 1u);
    Vorn_sv_free((SV *)hv);
}

// ------------------------------------------------------------------
// Clearing lexicals

TEST_F(ScopeTest, ClearingLexicalsEmptiesOrReplacesThem) {
    const U32 pad_flags = SVs_PAD_INUSE | SVs_PAD_LEXICAL;
    SV *pad[5] = {&VN_sv_undef};
    SV *plain = pad[1] = Vorn_newSViv(3);
    SV *captured = pad[2] = Vorn_newSViv(4);
    Vorn_sv_newref(captured);  // a closure still holds it
    AV *av = Vorn_newAV();
    Vorn_av_push(av, Vorn_newSViv(1));
    pad[3] = (SV *)av;
    HV *hv = Vorn_newHV();
    Vorn_hv_store(hv, "k", 1, Vorn_newSViv(1), 0);
    pad[4] = (SV *)hv;
    for (int i = 1; i < 5; i++) SvFLAGS(pad[i]) |= pad_flags;
    SV **old_curpad = VN_curpad;
    VN_curpad = pad;

    ENTER;
    for (int i = 1; i < 5; i++) SAVECLEARSV(pad[i]);
    LEAVE;
    EXPECT_EQ(pad[1], plain);
    EXPECT_FALSE(SvOK(plain));
    EXPECT_EQ(SvFLAGS(plain) & pad_flags, pad_flags);
    EXPECT_NE(pad[2], captured);
    EXPECT_FALSE(SvOK(pad[2]));
    EXPECT_EQ(SvFLAGS(pad[2]) & pad_flags, pad_flags);
    EXPECT_EQ(SvREFCNT(captured), 1u);
    EXPECT_EQ(SvIV(captured), 4);  // the closure's variable lives on
    EXPECT_EQ(pad[3], (SV *)av);
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(pad[4], (SV *)hv);
    EXPECT_EQ(HvKEYS(hv), 0);

    VN_curpad = old_curpad;
    for (int i = 1; i < 5; i++) Vorn_sv_free(pad[i]);
    Vorn_sv_free(captured);
}

// ------------------------------------------------------------------
// Failures

SV *readonly_lexical;
XPVCV code_body;
CV code_lexical;

TEST_F(ScopeTest, CorruptEntriesAndImpossibleClearsAreFatal) {
    struct Case {
        void (*fn)(void);
        const char *message;
    } cases[] = {
        {[] { Vorn_leave_scope(-2); }, "panic: corrupt saved stack index"},
        {[] {
             ENTER;
             SSCHECK(1);
             SSPUSHINT(30);
             LEAVE;
         },
         "panic: leave_scope inconsistency"},
        {[] {
             static SV *pad[2];
             pad[1] = readonly_lexical;
             VN_curpad = pad;
             ENTER;
             SAVECLEARSV(pad[1]);
             LEAVE;
         },
         "panic: leave_scope clearsv"},
        {[] {
             static SV *pad[2];
             pad[1] = (SV *)&code_lexical;
             VN_curpad = pad;
             ENTER;
             SAVECLEARSV(pad[1]);
             LEAVE;
         },
         "panic: leave_scope pad code"},
        {[] { Vorn_save_threadsv(0); }, "panic: save_threadsv called in non-threaded vorn"},
    };
    readonly_lexical = Vorn_newSViv(1);
    SvFLAGS(readonly_lexical) |= SVf_READONLY;
    code_lexical = {&code_body, 1, SVt_PVCV};
    SV **old_curpad = VN_curpad;
    I32 ix = VN_savestack_ix;
    for (const Case &c : cases) {
        expect_fatal(c.fn, c.message);
        EXPECT_EQ(VN_savestack_ix, ix) << c.message;
    }
    VN_curpad = old_curpad;
    SvFLAGS(readonly_lexical) &= ~SVf_READONLY;
    Vorn_sv_free(readonly_lexical);
}

// ------------------------------------------------------------------
// Temporaries

// A release whose free hook makes a new temporary, as a destructor may.
int mortal_from_hook(SV *, MAGIC *) {
    Vorn_sv_2mortal(Vorn_newSViv(99));
    return 0;
}
MGVTBL mortal_vtbl = {0, 0, 0, 0, mortal_from_hook};

TEST_F(ScopeTest, FreeTmpsReleasesWhatIsAboveTheFloor) {
    SV *kept = Vorn_newSViv(0);
    Vorn_sv_2mortal(Vorn_sv_newref(kept));  // below the floor
    I32 old_floor = VN_tmps_floor;
    ENTER;
    SAVETMPS;
    I32 floor = VN_tmps_ix;
    I32 count = VN_sv_count;
    for (int i = 0; i < 3; i++) Vorn_sv_2mortal(Vorn_newSViv(i));
    SV *hooked = Vorn_sv_2mortal(Vorn_newSViv(5));
    attach_magic(hooked, &mortal_vtbl);
    EXPECT_EQ(VN_sv_count, count + 4);
    FREETMPS;
    EXPECT_EQ(VN_tmps_ix, floor);
    EXPECT_EQ(VN_sv_count, count);  // the hook's temporary went as well
    EXPECT_EQ(VN_tmps_stack[floor], kept);
    EXPECT_TRUE(SvTEMP(kept));
    LEAVE;
    EXPECT_EQ(VN_tmps_floor, old_floor);
    FREETMPS;
    EXPECT_EQ(SvREFCNT(kept), 1u);
    EXPECT_FALSE(SvTEMP(kept));
    Vorn_sv_free(kept);
}

TEST_F(ScopeTest, TemporariesGrowBy128UpTo512ThenBy512) {
    ENTER;
    SAVETMPS;
    std::vector<I32> sizes{VN_tmps_max};
    for (int i = 0; i < 1100; i++) {
        Vorn_sv_2mortal(Vorn_newSV(0));
        if (VN_tmps_max != sizes.back()) sizes.push_back(VN_tmps_max);
    }
    EXPECT_EQ(sizes, (std::vector<I32>{128, 256, 384, 512, 1024, 1536}));
    FREETMPS;
    LEAVE;
}

}  // namespace
