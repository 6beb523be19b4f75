// Magic: attaching records and the flags they give, the hook walk, ties
// (scalars, hash and array elements, sizes, iteration, the tie ops), and
// the lvalue kinds (substr, vec, pos, $#array, keys, globs, deferred
// elements), plus the invalidation and user hooks.
#include "support.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------------
// Native subs standing in for tie methods

std::vector<std::string> calls;  // "METHOD(arg,arg,...)" per call

// mark points one slot below the first argument, so mark[1] is the object or class and mark[items]
// is the last argument.
struct Args {
    SV **mark;
    I32 items;
};
// Pops the mark, so a sub calls this once, even if it ignores its arguments. The mark is an index
// from VN_stack_base: an index of 4 with the stack pointer at base + 7 gives three arguments,
// mark[1] to mark[3].
Args take_args() {
    I32 ax = POPMARK;
    SV **mark = VN_stack_base + ax;
    return {mark, (I32)(VN_stack_sp - mark)};
}
// Returns from a sub by resetting the stack pointer to the mark, which drops the arguments. The
// result overwrites the first argument's slot, so no stack growth is needed when a method got its
// object. A null result returns an empty list. No reference is taken here, so the subs pass mortal
// or immortal values.
void give(const Args &a, SV *result) {
    SV **sp = a.mark;
    if (result) *++sp = result;
    VN_stack_sp = sp;
}

// Logs the call with every argument after the object.
std::string log_call(const char *method, const Args &a) {
    std::string line = std::string(method) + "(";
    // Starts at 2 because mark[1] is the object or class, whose text would differ from run to run
    // or add nothing. STORE on a hash element with key k and value v becomes "STORE(k,v)".
    for (I32 i = 2; i <= a.items; i++) {
        if (i > 2) line += ",";
        // An undefined argument is spelled out so that it cannot be mistaken for an empty string.
        line += SvOK(a.mark[i]) ? sv_str(a.mark[i]) : "undef";
    }
    line += ")";
    calls.push_back(line);
    return line;
}

// Makes successive fetches distinguishable: the first returns 41, the second 42. SetUp zeroes it.
I32 fetch_count;
void xs_fetch(CV *) {
    Args a = take_args();
    log_call("FETCH", a);
    fetch_count++;
    give(a, Vorn_sv_2mortal(Vorn_newSViv(40 + fetch_count)));
}
void xs_store(CV *) {
    Args a = take_args();
    log_call("STORE", a);
    give(a, nullptr);
}
// One body serves DELETE, EXISTS and CLEAR; the method name travels in the CvXSUBANY slot that
// install_xsub filled. The undef result is what makes EXISTS read as false.
void xs_logged_undef(CV *cv) {
    Args a = take_args();
    log_call((const char *)CvXSUBANY(cv), a);
    give(a, &VN_sv_undef);
}
// A constant size of three, so the last index seen through the tie is 2.
void xs_fetchsize(CV *) {
    Args a = take_args();
    log_call("FETCHSIZE", a);
    give(a, Vorn_sv_2mortal(Vorn_newSViv(3)));
}
// Keys "a", "b", then none.
void xs_firstkey(CV *) {
    Args a = take_args();
    log_call("FIRSTKEY", a);
    give(a, Vorn_sv_2mortal(Vorn_newSVpv("a", 0)));
}
void xs_nextkey(CV *) {
    Args a = take_args();
    std::string line = log_call("NEXTKEY", a);
    // The previous key is read back from the log line: after "a" comes "b", and anything else
    // yields undef, which ends the iteration.
    give(a, line == "NEXTKEY(a)" ? Vorn_sv_2mortal(Vorn_newSVpv("b", 0)) : &VN_sv_undef);
}
// A constructor: blesses a new array into the class named first.
void xs_construct(CV *cv) {
    Args a = take_args();
    log_call((const char *)CvXSUBANY(cv), a);
    // The reference takes over the array's only count, and the mortal reference is released later
    // unless the tie keeps it.
    SV *rv = Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newAV()));
    Vorn_sv_bless(rv, Vorn_gv_stashsv(a.mark[1], 1));
    give(a, rv);
}

// Builds a native sub and puts it in the code slot of the named glob. The pointer in any is
// stored, not copied, so it has to outlive the sub; the callers pass string literals. A name can
// be installed again, which is how a test swaps in its own T::FETCH.
CV *install_xsub(const char *name, void (*fn)(CV *), const char *any = nullptr) {
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
    CvXSUB(cv) = fn;
    CvXSUBANY(cv) = (void *)any;
    GV *gv = Vorn_gv_fetchpv(name, GV_ADD | GV_ADDMULTI, SVt_PVCV);
    // The slot's old body gives up its reference before the pointer is overwritten, or a second
    // install under the same name would leak it.
    Vorn_sv_free((SV *)GvCV(gv));
    GvCV(gv) = cv;
    GvCVGEN(gv) = 0;
    CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
    CvSTASH(cv) = GvSTASH(gv);
    // Moves the same counter that a change to @ISA moves, so a method lookup remembered from
    // before this install is not taken as current.
    VN_sub_generation++;
    return cv;
}

// Gives the magic code a current statement and op to look at, and a class T whose methods log
// their calls. The tests then touch a value through the magic entry points and compare the log
// with the sequence they expect.
class Magic : public VornTest {
protected:
    COP statement = {};
    OP op = {};
    void SetUp() override {
        VornTest::SetUp();
        // The main stash has to exist before VN_defstash is copied into the statement below.
        Vorn_init_main_stash();
        statement.cop_stash = VN_defstash;
        VN_curcop = &statement;
        VN_op = &op;
        // The log and the counter are file-level and outlive a test, so they are emptied here
        // rather than by the fixture's construction.
        calls.clear();
        fetch_count = 0;
        install_xsub("T::FETCH", xs_fetch);
        install_xsub("T::STORE", xs_store);
        install_xsub("T::DELETE", xs_logged_undef, "DELETE");
        install_xsub("T::EXISTS", xs_logged_undef, "EXISTS");
        install_xsub("T::CLEAR", xs_logged_undef, "CLEAR");
        install_xsub("T::FETCHSIZE", xs_fetchsize);
        install_xsub("T::FIRSTKEY", xs_firstkey);
        install_xsub("T::NEXTKEY", xs_nextkey);
        install_xsub("T::TIESCALAR", xs_construct, "TIESCALAR");
        install_xsub("T::TIEHASH", xs_construct, "TIEHASH");
        install_xsub("T::TIEARRAY", xs_construct, "TIEARRAY");
    }
    void TearDown() override {
        // VN_op and VN_curcop point at members of this fixture, so they are redirected before the
        // base teardown runs and before those members are destroyed.
        VN_op = nullptr;
        VN_curcop = &VN_compiling;
        // A die can leave arguments behind on the stack; the next test expects it empty.
        VN_stack_sp = VN_stack_base;
        VN_dowarn = 0;
        VornTest::TearDown();
    }
    // A tie object of class T (the caller owns the reference).
    SV *tie_object() {
        SV *rv = Vorn_newRV_noinc((SV *)Vorn_newAV());
        Vorn_sv_bless(rv, Vorn_gv_stashpv("T", 1));
        return rv;
    }
    // Attaches a new T object with the given kind of magic: 'q' for a scalar, 'P' for an array or
    // hash. The local reference is dropped afterwards, which leaves the object to the magic
    // record.
    void tie(SV *sv, int how) {
        SV *obj = tie_object();
        Vorn_sv_magic(sv, obj, how, nullptr, 0);
        Vorn_sv_free(obj);
    }
};

// ------------------------------------------------------------------
// Attaching

// What each kind's table makes of a plain scalar's flags.
TEST_F(Magic, EachKindSetsTheFlagsOfItsHooks) {
    struct Case {
        char how;
        U32 flags;
    } cases[] = {
        {'\0', SVs_GET_MAGIC | SVs_SET_MAGIC},
        {'q', SVs_GET_MAGIC | SVs_SET_MAGIC | SVs_OTHER_MAGIC},  // a clear hook
        {'e', SVs_SET_MAGIC | SVs_OTHER_MAGIC},
        {'g', SVs_SET_MAGIC},
        {'x', SVs_GET_MAGIC | SVs_SET_MAGIC},
        {'r', SVs_OTHER_MAGIC},  // only a free hook
        {'c', SVs_OTHER_MAGIC},  // no table at all
        {'~', SVs_OTHER_MAGIC},
    };
    for (const Case &c : cases) {
        // A new scalar for each row, because records and their flags would add up on a shared one.
        SV *sv = Vorn_newSVpv("x", 0);
        Vorn_sv_magic(sv, nullptr, c.how, nullptr, 0);
        EXPECT_EQ(sv->flags & SVs_MAGICAL, c.flags) << "kind " << c.how;
        // A get hook makes every read go through it.
        EXPECT_EQ(SvPOK(sv) != 0, !(c.flags & SVs_GET_MAGIC)) << "kind " << c.how;
        Vorn_sv_free(sv);
    }
}

TEST_F(Magic, AnUnknownKindIsRefusedAndLeavesNoRecord) {
    SV *sv = Vorn_newSVpv("x", 0);
    std::string err;
    // vorn_catch_fn gives 2 when the callback dies and 0 when it returns, with the message text in
    // err.
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_magic(sv, nullptr, 'Z', nullptr, 0); }, &err), 2);
    // rfind with position 0 is a test for a prefix, so whatever location text follows the message
    // does not matter.
    EXPECT_EQ(err.rfind("Don't know how to handle magic of type 'Z'", 0), 0u) << err;
    // Only a body of type SVt_PVMG or above has a magic slot to read, so the type is checked
    // before SvMAGIC. A scalar that was not upgraded counts as having no record.
    EXPECT_EQ(SvTYPE(sv) >= SVt_PVMG ? SvMAGIC(sv) : nullptr, nullptr);
    // The die left an exit status behind, which must not carry over past this test.
    VN_statusvalue = 0;
    Vorn_sv_free(sv);
}

TEST_F(Magic, ReadOnlyValuesRefuseMagicAtRunTimeButNotPositionMagic) {
    SV *sv = Vorn_newSVpv("x", 0);
    sv->flags |= SVf_READONLY;
    std::string err;
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_magic(sv, nullptr, '\0', "x", 1); }, &err), 2);
    EXPECT_EQ(err.rfind("Modification of a read-only value attempted", 0), 0u) << err;
    VN_statusvalue = 0;
    // The read-only flag is still on here, and the 'g' record is accepted all the same.
    Vorn_sv_magic(sv, nullptr, 'g', nullptr, 0);
    EXPECT_NE(Vorn_mg_find(sv, 'g'), nullptr);
    sv->flags &= ~SVf_READONLY;
    Vorn_sv_free(sv);
}

TEST_F(Magic, TaintMagicAttachedTwiceIsOneTaintedRecord) {
    SV *sv = Vorn_newSVpv("x", 0);
    Vorn_sv_magic(sv, nullptr, 't', nullptr, 0);
    MAGIC *mg = Vorn_mg_find(sv, 't');
    // Clearing the length by hand lets the test see that the second attach marks the existing
    // record as tainted again instead of adding another.
    mg->mglen = 0;
    Vorn_sv_magic(sv, nullptr, 't', nullptr, 0);
    EXPECT_EQ(Vorn_mg_find(sv, 't'), mg);
    EXPECT_EQ(mg->moremagic, nullptr);
    EXPECT_EQ(mg->mglen & 1, 1);
    // Cleared first so that the get hook is the only thing that can turn it on, and cleared again
    // below so that the taint does not spread to later work.
    VN_tainted = false;
    Vorn_mg_get(sv);
    EXPECT_TRUE(VN_tainted);
    VN_tainted = false;
    Vorn_sv_free(sv);
}

TEST_F(Magic, ElementMagicCountsTheRecordsCopied) {
    HV *hv = Vorn_newHV();
    Vorn_sv_magic((SV *)hv, nullptr, 'E', nullptr, 0);
    Vorn_sv_magic((SV *)hv, nullptr, 'I', nullptr, 0);
    SV *elem = Vorn_newSV(0);
    // The result is the number of records copied, here two: the container kinds 'E' and 'I' arrive
    // on the element as 'e' and 'i'. The key "K" becomes the name stored in the 'e' record.
    EXPECT_EQ(Vorn_mg_copy((SV *)hv, elem, "K", 1), 2);
    ASSERT_NE(Vorn_mg_find(elem, 'e'), nullptr);
    EXPECT_STREQ(Vorn_mg_find(elem, 'e')->mgptr, "K");
    EXPECT_NE(Vorn_mg_find(elem, 'i'), nullptr);
    Vorn_sv_free(elem);
    Vorn_sv_free((SV *)hv);
}

TEST_F(Magic, SizeOfAScalarIsNotImplemented) {
    SV *sv = Vorn_newSV(0);
    Vorn_sv_magic(sv, nullptr, '~', nullptr, 0);
    std::string err;
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_mg_size(sv); }, &err), 2);
    EXPECT_EQ(err.rfind("Size magic not implemented", 0), 0u) << err;
    VN_statusvalue = 0;
    Vorn_sv_free(sv);
}

// A set hook that removes the last record leaves a plain value behind.
TEST_F(Magic, AssigningASearchStringForgetsItsTable) {
    SV *sv = Vorn_newSVpv("abc", 0);
    Vorn_sv_upgrade(sv, SVt_PVBM);
    Vorn_sv_magic(sv, nullptr, 'B', nullptr, 0);
    // Set by hand, since nothing in this test builds a search table; it gives the set hook a flag
    // to clear.
    sv->flags |= SVpbm_VALID;
    Vorn_sv_setpv_mg(sv, "xyz");
    EXPECT_EQ(Vorn_mg_find(sv, 'B'), nullptr);
    // The record disappears while the set walk is running, so the walk must not put back the magic
    // flags it had saved at the start.
    EXPECT_EQ(sv->flags & (SVpbm_VALID | SVs_MAGICAL), 0u);
    EXPECT_EQ(sv_str(sv), "xyz");
    Vorn_sv_free(sv);
}

// ------------------------------------------------------------------
// Ties

TEST_F(Magic, TiedScalarFetchesOnEveryReadAndStoresTheValue) {
    SV *sv = Vorn_newSV(0);
    tie(sv, 'q');
    // Both reads go through FETCH because get magic keeps the value from being read directly: 40 +
    // 1, then 40 + 2.
    EXPECT_EQ(SvIV(sv), 41);
    EXPECT_EQ(SvIV(sv), 42);
    Vorn_sv_setiv_mg(sv, 7);
    EXPECT_EQ(calls, (std::vector<std::string>{"FETCH()", "FETCH()", "STORE(7)"}));
    // Each call ran on a stack set of its own and left nothing behind.
    EXPECT_EQ(VN_curstackinfo->kind, SI_MAIN);
    // The arguments and the result are gone from the main stack as well.
    EXPECT_EQ(VN_stack_sp, VN_stack_base);
    Vorn_sv_free(sv);
}

TEST_F(Magic, TiedHashElementFetchesOnceUntilItIsStoredThrough) {
    HV *hv = Vorn_newHV();
    tie((SV *)hv, 'P');
    SV **svp = Vorn_hv_fetch(hv, "k", 1, 0);
    ASSERT_NE(svp, nullptr);
    SV *elem = *svp;
    // The first call runs FETCH and keeps the result in the element; the second finds it already
    // there.
    Vorn_mg_get(elem);
    Vorn_mg_get(elem);
    EXPECT_EQ(fetch_count, 1);
    EXPECT_EQ(SvIV(elem), 41);  // the fetched value, read without a hook
    // A plain store runs no hook, so Vorn_mg_set below does the STORE. After that the element no
    // longer counts as fetched, and the next get calls FETCH again.
    Vorn_sv_setpv(elem, "v");
    Vorn_mg_set(elem);
    Vorn_mg_get(elem);
    EXPECT_EQ(calls, (std::vector<std::string>{"FETCH(k)", "STORE(k,v)", "FETCH(k)"}));
    Vorn_sv_free((SV *)hv);
}

TEST_F(Magic, TiedHashExistsDeleteClearAndIteration) {
    HV *hv = Vorn_newHV();
    tie((SV *)hv, 'P');
    // T::EXISTS returns undef, so the answer is false; the log shows that the question reached the
    // method.
    EXPECT_FALSE(Vorn_hv_exists(hv, "e", 1));
    Vorn_hv_delete(hv, "d", 1, G_DISCARD);
    std::vector<std::string> keys;
    Vorn_hv_iterinit(hv);
    while (HE *he = Vorn_hv_iternext(hv)) keys.push_back(sv_str(Vorn_hv_iterkeysv(he)));
    Vorn_hv_clear(hv);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    // The order shows how the walk proceeds: each NEXTKEY is handed the key returned before it,
    // and the undef answer to NEXTKEY(b) ends the loop.
    EXPECT_EQ(calls, (std::vector<std::string>{"EXISTS(e)", "DELETE(d)", "FIRSTKEY()", "NEXTKEY(a)",
                                               "NEXTKEY(b)", "CLEAR()"}));
    Vorn_sv_free((SV *)hv);
}

// Array elements pass their index; the size is FETCHSIZE less one.
TEST_F(Magic, TiedArrayPassesIndexesAndAsksItsSize) {
    AV *av = Vorn_newAV();
    tie((SV *)av, 'P');
    EXPECT_EQ(Vorn_av_len(av), 2);
    // Index 5 lies beyond the reported last index 2, yet the tie is asked for it without a bounds
    // check: the log has a single FETCHSIZE, from Vorn_av_len.
    SV **svp = Vorn_av_fetch(av, 5, 0);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIV(*svp), 41);
    EXPECT_EQ(calls, (std::vector<std::string>{"FETCHSIZE()", "FETCH(5)"}));
    Vorn_sv_free((SV *)av);
}

// A die inside a tie method unwinds through the magic dispatcher: the
// value gets its magic flags back and the stack set is left.
TEST_F(Magic, ADieInAFetchRestoresTheFlags) {
    // Replaces the T::FETCH of SetUp for this test. It pops its mark before dying so that no stale
    // mark stays on the mark stack.
    install_xsub("T::FETCH", [](CV *) { (void)take_args(); Vorn_croak("fetch failed"); });
    SV *sv = Vorn_newSV(0);
    tie(sv, 'q');
    U32 before = sv->flags & (SVs_MAGICAL | SVf_ALL_OK);
    // A die jumps over the LEAVE calls of the code it interrupts. The depth noted here tells the
    // loop below how far to unwind by hand.
    I32 scopes = VN_scopestack_ix;
    std::string err;
    ENTER;  // the scope an enclosing eval would have
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_mg_get(sv); }, &err), 2);
    EXPECT_EQ(err.rfind("fetch failed", 0), 0u) << err;
    VN_statusvalue = 0;
    EXPECT_EQ(VN_curstackinfo->kind, SI_MAIN);
    // Leaving that scope gives the flags back from the save stack.
    EXPECT_EQ(sv->flags & SVs_MAGICAL, 0u);
    while (VN_scopestack_ix > scopes) LEAVE;
    EXPECT_EQ(sv->flags & (SVs_MAGICAL | SVf_ALL_OK), before);
    Vorn_sv_free(sv);
}

// The tie ops, run on the argument stack as the compiled program would.
struct TieOps : Magic {
    // Lays out the stack for the tie op: a mark, the variable, the class name, then the
    // constructor's arguments. The op leaves one value, which is taken off again, so the stack
    // ends where it began. The caller gets that value without a reference of its own.
    SV *run_tie(SV *var, std::initializer_list<SV *> rest) {
        SV **sp = VN_stack_sp;
        // The mark goes down before the variable, so the variable is the first argument above it.
        PUSHMARK(sp);
        *++sp = var;
        *++sp = Vorn_sv_2mortal(Vorn_newSVpv("T", 0));
        for (SV *a : rest) *++sp = a;
        VN_stack_sp = sp;
        Vorn_pp_tie();
        return *VN_stack_sp--;
    }
    // For ops with a single operand: no mark is pushed, the operand is on top of the stack and the
    // result is popped from there.
    SV *run_unop(OP *(*pp)(void), SV *arg) {
        *++VN_stack_sp = arg;
        pp();
        return *VN_stack_sp--;
    }
};

TEST_F(TieOps, TieCallsTheConstructorOfTheKindAndBindsTheObject) {
    struct Case {
        SV *var;
        const char *call;
        int how;
    } cases[] = {
        {Vorn_newSV(0), "TIESCALAR(1,2)", 'q'},
        {(SV *)Vorn_newAV(), "TIEARRAY(1,2)", 'P'},
        {(SV *)Vorn_newHV(), "TIEHASH(1,2)", 'P'},
    };
    // Each variable is created in the table and freed at the end of its round, after being tied,
    // queried and untied.
    for (const Case &c : cases) {
        calls.clear();
        SV *obj = run_tie(c.var, {Vorn_sv_2mortal(Vorn_newSViv(1)), Vorn_sv_2mortal(Vorn_newSViv(2))});
        // The class name is missing from the log because log_call skips the first argument.
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        EXPECT_TRUE(Vorn_sv_isobject(obj));
        MAGIC *mg = Vorn_mg_find(c.var, c.how);
        ASSERT_NE(mg, nullptr) << c.call;
        // The two references may be different scalars, so the objects they point at are compared.
        EXPECT_EQ(SvRV(mg->mgobj), SvRV(obj));
        SV *tied = run_unop(Vorn_pp_tied, c.var);
        EXPECT_EQ(SvRV(tied), SvRV(obj));
        EXPECT_EQ(run_unop(Vorn_pp_untie, c.var), &VN_sv_yes);
        EXPECT_EQ(Vorn_mg_find(c.var, c.how), nullptr);
        EXPECT_EQ(run_unop(Vorn_pp_tied, c.var), &VN_sv_undef);
        Vorn_sv_free(c.var);
    }
    EXPECT_EQ(VN_stack_sp, VN_stack_base);
}

TEST_F(TieOps, UntieWarnsUnderWarningsWhileTheObjectIsStillReferenced) {
    HV *hv = Vorn_newHV();
    SV *obj = run_tie((SV *)hv, {});
    SV *extra = Vorn_newSVsv(obj);  // another reference to the object
    // The warning is given only when warnings are on; TearDown turns them off again.
    VN_dowarn = 1;
    std::string err;
    // Runs the untie through the dbmclose op. The result 0 shows that the message is a warning and
    // that the op completed, so the record is gone below. The one inner reference it counts is
    // extra.
    EXPECT_EQ(vorn_catch_fn([&] { run_unop(Vorn_pp_dbmclose, (SV *)hv); }, &err), 0);
    EXPECT_EQ(err.rfind("untie attempted while 1 inner references still exist", 0), 0u) << err;
    EXPECT_EQ(Vorn_mg_find((SV *)hv, 'P'), nullptr);
    Vorn_sv_free(extra);
    Vorn_sv_free((SV *)hv);
}

// A tied handle keeps its glob's own behaviour: reading the glob calls
// no method.
TEST_F(TieOps, ATiedHandleIsMarkedWithoutValueHooks) {
    // SetUp installs no TIEHANDLE, so this test adds its own constructor.
    install_xsub("T::TIEHANDLE", xs_construct, "TIEHANDLE");
    GV *gv = Vorn_gv_fetchpv("FH", GV_ADD, SVt_PVIO);
    run_tie((SV *)gv, {});
    MAGIC *mg = Vorn_mg_find((SV *)gv, 'q');
    ASSERT_NE(mg, nullptr);
    // Without a hook table the record just carries the object, so reading the glob gives its name
    // and FETCH stays out of the log.
    EXPECT_EQ(mg->mgvirtual, nullptr);
    EXPECT_EQ(sv_str((SV *)gv), "*main::FH");
    EXPECT_EQ(calls, std::vector<std::string>{"TIEHANDLE()"});
}

// ------------------------------------------------------------------
// Lvalues

SV *new_lvalue(int how, SV *targ, STRLEN off, I32 len) {
    SV *lv = Vorn_newSV(0);
    // The upgrade has to come before the body is cast, since a smaller scalar type has no lvalue
    // fields.
    Vorn_sv_upgrade(lv, SVt_PVLV);
    XPVLV *body = (XPVLV *)lv->body;
    body->lvtype = (char)how;
    Vorn_sv_magic(lv, nullptr, how, nullptr, 0);
    // The lvalue takes a counted reference of its own, so the caller still frees its target
    // separately. A null target stays null.
    body->targ = targ ? Vorn_sv_newref(targ) : nullptr;
    // What offset and length mean depends on the kind: characters for 'x', bits for 'v', an array
    // index and a may-grow sign for 'y'.
    body->targoff = off;
    body->targlen = len;
    return lv;
}

TEST_F(Magic, SubstrLvalueReadsAndReplacesItsPart) {
    SV *s = Vorn_newSVpv("abcdef", 0);
    SV *lv = new_lvalue('x', s, 1, 2);
    EXPECT_EQ(sv_str(lv), "bc");
    Vorn_sv_setpv_mg(lv, "XYZ");
    // Offset 1 and length 2 covered "bc"; three characters took the place of two, so the string is
    // now seven long. That is why offset 5 below leaves just two characters to read.
    EXPECT_EQ(sv_str(s), "aXYZdef");
    SV *past = new_lvalue('x', s, 5, 10);  // limited to what the string has
    EXPECT_EQ(sv_str(past), "ef");
    Vorn_sv_free(past);
    Vorn_sv_free(lv);
    Vorn_sv_free(s);
}

TEST_F(Magic, VecLvalueReadsBitFields) {
    SV *s = Vorn_newSVpvn("\x12\x34\x56", 3);
    // Fields narrower than a byte count from its low end: 0x12 gives 2 at bit 0 and 1 at bit 4.
    // Wider ones are read high byte first, with missing bytes taken as zero, so 32 bits over three
    // bytes give 0x12345600. A width of 3 masks 0x12 down to 2, and a width of 12 reads as 0.
    struct Case {
        STRLEN bitoff;
        I32 bits;
        UV want;
    } cases[] = {
        {0, 4, 0x2}, {4, 4, 0x1}, {8, 8, 0x34}, {0, 16, 0x1234},
        {16, 16, 0x5600},  // a 16-bit field past the end takes what exists
        {24, 8, 0},        {0, 32, 0x12345600}, {0, 3, 0x2}, {0, 12, 0},
    };
    for (const Case &c : cases) {
        SV *lv = new_lvalue('v', s, c.bitoff, c.bits);
        EXPECT_EQ(SvUV(lv), c.want) << c.bitoff << "/" << c.bits;
        Vorn_sv_free(lv);
    }
    Vorn_sv_free(s);
}

// pos: -1 on five characters is 4, 10 is 5, undef forgets the position,
// and an assignment to the string itself forgets it too.
TEST_F(Magic, PosLvalueClampsAndAssignmentsForgetThePosition) {
    SV *s = Vorn_newSVpv("abcde", 0);
    SV *lv = new_lvalue('.', s, 0, 0);
    // The string has no position yet, which reads as undef rather than 0.
    Vorn_mg_get(lv);
    EXPECT_FALSE(SvOK(lv));
    struct Case {
        IV set;
        IV want;
    } cases[] = {{-1, 4}, {10, 5}, {2, 2}, {-9, 0}};
    for (const Case &c : cases) {
        Vorn_sv_setiv_mg(lv, c.set);
        // The position lives in a 'g' record on the string, not in the lvalue. For -9 the sum -9 +
        // 5 is -4, which is held at 0.
        EXPECT_EQ(Vorn_mg_find(s, 'g')->mglen, c.want) << c.set;
        EXPECT_EQ(SvIV(lv), c.want) << c.set;
    }
    Vorn_sv_setsv_mg(lv, &VN_sv_undef);
    // Forgetting keeps the record and stores -1, so a position of 0 stays distinct from none.
    EXPECT_EQ(Vorn_mg_find(s, 'g')->mglen, -1);
    Vorn_sv_setiv_mg(lv, 3);
    Vorn_sv_setpv_mg(s, "xyz");
    EXPECT_EQ(Vorn_mg_find(s, 'g')->mglen, -1);
    Vorn_sv_free(lv);
    Vorn_sv_free(s);
}

TEST_F(Magic, ArrayLengthMagicReadsAndSetsTheLastIndex) {
    AV *av = Vorn_newAV();
    for (int i = 0; i < 3; i++) Vorn_av_push(av, Vorn_newSViv(i));
    SV *len = Vorn_newSV(0);
    Vorn_sv_magic(len, (SV *)av, '#', nullptr, 0);
    EXPECT_EQ(SvIV(len), 2);
    // Setting the last index to 0 keeps one element and drops the other two.
    Vorn_sv_setiv_mg(len, 0);
    EXPECT_EQ(Vorn_av_len(av), 0);
    statement.cop_arybase = 1;  // $[ = 1
    // The value read is the real last index plus the statement's array base: 0 + 1.
    EXPECT_EQ(SvIV(len), 1);
    statement.cop_arybase = 0;
    Vorn_sv_free(len);
    Vorn_sv_free((SV *)av);
}

TEST_F(Magic, KeysLvalueCountsAndPresizes) {
    HV *hv = Vorn_newHV();
    Vorn_hv_store(hv, "a", 1, Vorn_newSViv(1), 0);
    Vorn_hv_store(hv, "b", 1, Vorn_newSViv(2), 0);
    SV *lv = new_lvalue('k', (SV *)hv, 0, 0);
    EXPECT_EQ(SvIV(lv), 2);
    Vorn_sv_setiv_mg(lv, 100);
    // The request for 100 buckets is rounded up to the power of two 128, and HvMAX holds the
    // highest bucket index.
    EXPECT_EQ(HvMAX(hv), 127);
    Vorn_sv_free(lv);
    // Nothing is stored in this hash itself, so the count of 2 can only come from FIRSTKEY and
    // NEXTKEY.
    HV *tied = Vorn_newHV();
    tie((SV *)tied, 'P');
    SV *tlv = new_lvalue('k', (SV *)tied, 0, 0);
    EXPECT_EQ(SvIV(tlv), 2);  // iterated through the tie
    Vorn_sv_free(tlv);
    Vorn_sv_free((SV *)tied);
    Vorn_sv_free((SV *)hv);
}

// *foo = "bar" makes foo an alias of bar; a glob reads as its effective
// full name.
TEST_F(Magic, GlobMagicNamesAndAliases) {
    GV *foo = Vorn_gv_fetchpv("foo", GV_ADD, SVt_PV);
    GV *bar = Vorn_gv_fetchpv("bar", GV_ADD, SVt_PV);
    EXPECT_EQ(sv_str((SV *)foo), "*main::foo");
    Vorn_sv_setpv_mg((SV *)foo, "*bar");
    // An alias shares the whole glob body, not one slot, so a value stored through bar shows up
    // through foo.
    EXPECT_EQ(GvGP(foo), GvGP(bar));
    Vorn_sv_setiv(GvSV(bar), 5);
    EXPECT_EQ(SvIV(GvSV(foo)), 5);
    EXPECT_EQ(sv_str((SV *)foo), "*main::bar");
}

// A deferred element looks itself up again on each read and creates the
// element when assigned.
TEST_F(Magic, DeferredHashElementIsCreatedWhenAssigned) {
    HV *hv = Vorn_newHV();
    SV *key = Vorn_newSVpv("k", 0);
    SV *lv = Vorn_newSV(0);
    Vorn_sv_upgrade(lv, SVt_PVLV);
    // The key is the record's object, which is why new_lvalue, which passes none, is not used
    // here.
    Vorn_sv_magic(lv, key, 'y', nullptr, 0);
    Vorn_sv_free(key);
    XPVLV *body = (XPVLV *)lv->body;
    body->targ = Vorn_sv_newref((SV *)hv);
    // A length of 1 stands for an element not yet found, with the hash as target. Once the
    // assignment has created the element, the target becomes the element itself and the length 0.
    body->targlen = 1;
    Vorn_mg_get(lv);
    EXPECT_FALSE(SvOK(lv));
    // Reading left no trace: the key is still absent.
    EXPECT_FALSE(Vorn_hv_exists(hv, "k", 1));
    Vorn_sv_setiv_mg(lv, 9);
    SV **svp = Vorn_hv_fetch(hv, "k", 1, 0);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIV(*svp), 9);
    EXPECT_EQ(body->targ, *svp);
    EXPECT_EQ(body->targlen, 0);
    Vorn_sv_free(lv);
    Vorn_sv_free((SV *)hv);
}

// An array placeholder past the end of an array that may not grow has
// nothing to assign to: the assignment is dropped.
TEST_F(Magic, DeferredElementThatCannotBeCreatedDropsTheAssignment) {
    AV *av = Vorn_newAV();
    Vorn_av_push(av, Vorn_newSViv(1));
    // Index 4 with a negative length means the array must not be extended to reach it; its last
    // index is 0.
    SV *lv = new_lvalue('y', (SV *)av, 4, -1);
    Vorn_sv_setiv_mg(lv, 3);
    // With no element to be had the target is cleared, and later reads give undef.
    EXPECT_EQ(((XPVLV *)lv->body)->targ, nullptr);
    EXPECT_EQ(Vorn_av_len(av), 0);
    Vorn_mg_get(lv);
    EXPECT_FALSE(SvOK(lv));
    SV *inside = new_lvalue('y', (SV *)av, 2, 1);  // may grow: created
    Vorn_sv_setiv_mg(inside, 7);
    EXPECT_EQ(Vorn_av_len(av), 2);
    EXPECT_EQ(SvIV(*Vorn_av_fetch(av, 2, 0)), 7);
    Vorn_sv_free(inside);
    Vorn_sv_free(lv);
    Vorn_sv_free((SV *)av);
}

// ------------------------------------------------------------------
// Invalidation and user hooks

TEST_F(Magic, InheritanceAndOverloadChangesMoveTheirGenerations) {
    AV *isa = GvAV(Vorn_gv_AVadd(Vorn_gv_fetchpv("P::ISA", GV_ADD, SVt_PVAV)));
    // Read after the glob and array exist, so that just the push is measured.
    U32 gen = VN_sub_generation;
    Vorn_av_push(isa, Vorn_newSVpv("Q", 0));
    EXPECT_GT(VN_sub_generation, gen);
    HV *ov = GvHV(Vorn_gv_HVadd(Vorn_gv_fetchpv("P::OVERLOAD", GV_ADD, SVt_PVHV)));
    U32 agen = VN_amagic_generation;
    // The last argument asks for the element to be created, which gives it the hash's element
    // magic; the set hook on it then moves the overload generation.
    SV **svp = Vorn_hv_fetch(ov, "+", 1, 1);
    Vorn_sv_setiv_mg(*svp, 1);
    EXPECT_GT(VN_amagic_generation, agen);
}

std::vector<std::string> uvar_log;
I32 uvar_get(IV ix, SV *) { uvar_log.push_back("get" + std::to_string(ix)); return 0; }
I32 uvar_set(IV ix, SV *sv) { uvar_log.push_back("set" + std::to_string(ix) + sv_str(sv)); return 0; }

TEST_F(Magic, UserHooksGetTheirIndexAndTheValue) {
    uvar_log.clear();
    // Get hook, set hook and the index 7 that both receive as their first argument.
    struct ufuncs uf = {uvar_get, uvar_set, 7};
    SV *sv = Vorn_newSV(0);
    Vorn_sv_magic(sv, nullptr, 'U', (const char *)&uf, sizeof uf);
    Vorn_mg_get(sv);
    Vorn_sv_setpv_mg(sv, "v");
    // The set hook runs after the value is stored, so it already sees "v".
    EXPECT_EQ(uvar_log, (std::vector<std::string>{"get7", "set7v"}));
    Vorn_sv_free(sv);
}

}  // namespace
