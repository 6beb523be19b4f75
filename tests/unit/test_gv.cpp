// Globs and stashes: package paths, names shared with main, special names,
// strict variables, glob bodies, file globs, full names, the used-once
// report, and method resolution with its cache.
#include "support.h"
#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Each test gets a main stash on top of what VornTest sets up, and may then move VN_curcop, the
// warning switch and the hints, because TearDown puts those three back. Other globals, such as
// VN_curstash, VN_vorndb or VN_error_count, are not reset here, so the tests that change them do
// it themselves.
class GvTest : public VornTest {
protected:
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
    }
    // The resets come before the base TearDown, so that the interpreter does not end with
    // VN_curcop still on run_cop, whose cop_stash points into its stash tree.
    void TearDown() override {
        VN_curcop = &VN_compiling;
        VN_dowarn = 0;
        VN_hints = 0;
        VornTest::TearDown();
    }
};

// Looks straight into the hash with a zero lval argument, so asking creates nothing and null
// proves absence. A nested package is stored under its name plus "::", as in "Foo::". The cast
// does not check that the entry is a glob.
GV *entry(HV *stash, const char *key) {
    SV **svp = Vorn_hv_fetch(stash, key, (U32)strlen(key), 0);
    return svp ? (GV *)*svp : nullptr;
}

// Creates a missing glob, so it cannot prove absence; tests for that call Vorn_gv_fetchpv with 0.
// It also counts as a mention of the name: a second fetch of the same name sets GvMULTI.
GV *fetch(const char *name, I32 type = SVt_PV) { return Vorn_gv_fetchpv(name, GV_ADD, type); }

HV *stash(const char *name) { return Vorn_gv_stashpv(name, 1); }

// Only its address matters: stored in CvXSUB it gives a handmade CV a body, which the method cache
// asks for.
void native_body(CV *) {}

// A code value made by hand: a native body (so that it can be cached) or a
// bare declaration.
CV *new_cv(GV *gv, bool body) {
    // The CV starts as an empty value and is upgraded in place. The caller receives its single
    // reference, while CvGV takes a reference of its own on the glob.
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
    if (body) CvXSUB(cv) = native_body;
    CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
    return cv;
}

// Installs a subroutine in the glob of a full name; a definition moves the
// generation unless told not to.
CV *define_sub(const char *name, bool bump = true, bool body = true) {
    GV *gv = fetch(name, SVt_PVCV);
    CV *cv = new_cv(gv, body);
    // The slot owns one reference to its CV, so the old one is released before the new one moves
    // in. On a fresh glob the slot is null.
    Vorn_sv_free((SV *)GvCV(gv));
    GvCV(gv) = cv;
    // Zero marks the package's own subroutine. A cache entry would carry the generation it was
    // filled in, and would be discarded once VN_sub_generation moved on.
    GvCVGEN(gv) = 0;
    if (bump) VN_sub_generation++;
    return cv;
}

// Sets @pkg::ISA; the generation moves as the array's magic would move it.
void set_isa(const char *pkg, std::vector<const char *> bases, bool bump = true) {
    std::string name = std::string(pkg) + "::ISA";
    AV *av = GvAV(fetch(name.c_str(), SVt_PVAV));
    // The array's ISA magic may bump the generation itself; without
    // `bump` the change is made to look unnoticed.
    U32 generation = VN_sub_generation;
    // The bits are saved before they are masked off, so that the OR after the refill restores
    // exactly those. When bump is true nothing was masked and the OR changes nothing.
    U32 magic = av->flags & SVs_MAGICAL;
    if (!bump) av->flags &= ~SVs_MAGICAL;
    Vorn_av_clear(av);
    for (const char *b : bases) Vorn_av_push(av, Vorn_newSVpv(b, 0));
    av->flags |= magic;
    // Assigned rather than incremented, because clearing and pushing may each have moved the
    // counter. From 10 it ends at 11 with bump and at 10 without, however many bases were pushed.
    VN_sub_generation = bump ? generation + 1 : generation;
}

// A statement running at run time in the given package.
COP run_cop;
// Lookup treats code as compiling while VN_curcop is &VN_compiling. Pointing it at run_cop makes
// the current package come from cop_stash instead of VN_curstash and switches the strict check
// off. The one run_cop is reused, so a second call replaces the package of the first.
void run_in(HV *pkg) {
    memset(&run_cop, 0, sizeof run_cop);
    run_cop.cop_stash = pkg;
    run_cop.cop_line = 0;
    VN_curcop = &run_cop;
}

// Captures cannot nest, and f has to return normally: a die that jumped out would leave the
// capture open. Code that is expected to die goes through vorn_catch_fn instead.
std::string captured(const std::function<void()> &f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Reads the string slot without converting, so a value that holds just a number also gives
// "<undef>". The length comes from SvCUR, which keeps embedded NUL bytes.
std::string str(SV *sv) { return SvPOKp(sv) ? std::string(SvPVX(sv), SvCUR(sv)) : std::string("<undef>"); }

}  // namespace

// ---------------------------------------------------------------------
// Package paths

TEST_F(GvTest, PackagePathsWalkTheStashTree) {
    // This one fetch builds the whole chain: main holds "Foo::", whose hash holds "Bar::", whose
    // hash holds "baz". The lookups that follow walk the same chain by hand.
    GV *gv = fetch("Foo::Bar::baz");
    ASSERT_NE(gv, nullptr);
    GV *foo_gv = entry(VN_defstash, "Foo::");
    ASSERT_NE(foo_gv, nullptr);
    HV *foo = GvHV(foo_gv);
    GV *bar_gv = entry(foo, "Bar::");
    ASSERT_NE(bar_gv, nullptr);
    HV *bar = GvHV(bar_gv);
    EXPECT_EQ(GvSTASH(gv), bar);
    EXPECT_STREQ(HvNAME(foo), "Foo");
    EXPECT_STREQ(HvNAME(bar), "Foo::Bar");
    EXPECT_EQ(entry(bar, "baz"), gv);
    EXPECT_STREQ(GvNAME(gv), "baz");

    // Every spelling of the same path reaches the same glob, without
    // creating anything.
    for (const char *same : {"Foo'Bar::baz", "Foo::Bar'baz", "main::Foo::Bar::baz", "::Foo::Bar::baz",
                             "*Foo::Bar::baz", "main'Foo'Bar'baz"})
        EXPECT_EQ(Vorn_gv_fetchpv(same, 0, SVt_PV), gv) << same;

    // A trailing quote belongs to the name; a trailing "::" names the
    // package's own glob; separators alone name main.
    GV *quoted = fetch("Foo'");
    EXPECT_EQ(GvSTASH(quoted), VN_defstash);
    EXPECT_STREQ(GvNAME(quoted), "Foo'");
    EXPECT_EQ(Vorn_gv_fetchpv("Foo::Bar::", 0, SVt_PVHV), bar_gv);
    GV *main_gv = Vorn_gv_fetchpv("::", 0, SVt_PVHV);
    ASSERT_NE(main_gv, nullptr);
    EXPECT_EQ(GvHV(main_gv), VN_defstash);
    EXPECT_TRUE(SvREADONLY((SV *)main_gv));
    EXPECT_EQ(Vorn_gv_fetchpv("main::", 0, SVt_PVHV), main_gv);
    // The hash of main's glob is VN_defstash itself, so each "main::" step leads back to where it
    // began, and three of them still end at plain x.
    EXPECT_EQ(Vorn_gv_fetchpv("main::main::main::x", GV_ADD, SVt_PV), fetch("x"));

    // Looking up without creating leaves the tree alone.
    EXPECT_EQ(Vorn_gv_fetchpv("Nope::x", 0, SVt_PV), nullptr);
    // The path needed a package that did not exist; this checks that the failed lookup did not
    // leave it behind.
    EXPECT_EQ(entry(VN_defstash, "Nope::"), nullptr);
    EXPECT_EQ(Vorn_gv_fetchpv("Foo::Bar::missing", 0, SVt_PV), nullptr);
}

TEST_F(GvTest, SharedNamesLiveInMain) {
    HV *foo = stash("Foo");
    const char *const shared[] = {"ENV", "STDERR", "STDIN", "STDOUT", "_", "ARGV", "ARGVOUT", "INC", "SIG",
                                  "!", "0", "1", "\010", "::x" /* qualified */};
    for (int at_run_time = 0; at_run_time < 2; at_run_time++) {
        if (at_run_time) {
            run_in(foo);
        } else {
            VN_curcop = &VN_compiling;
            // In the compile pass the current package is VN_curstash, in the run pass it is
            // run_cop's cop_stash. Both are Foo, so a name that lands in main was sent there by
            // the name rule.
            VN_curstash = foo;
        }
        for (const char *name : shared) {
            GV *gv = fetch(name);
            ASSERT_NE(gv, nullptr) << name;
            EXPECT_EQ(GvSTASH(gv), VN_defstash) << name << " at run time " << at_run_time;
        }
        EXPECT_EQ(GvSTASH(fetch("x")), foo);
        // ENVY and _x begin like the shared names ENV and _, so a comparison by prefix would
        // wrongly put them in main.
        EXPECT_EQ(GvSTASH(fetch("ENVY")), foo);
        EXPECT_EQ(GvSTASH(fetch("_x")), foo);
    }
    // The fixture's TearDown does not reset VN_curstash, so it is put back here.
    VN_curstash = VN_defstash;
}

// ---------------------------------------------------------------------
// Special names

TEST_F(GvTest, SpecialNamesGetTheirMagic) {
    // The two flags are independent: "-" has magic and can be written, while "]" is read-only
    // without magic.
    struct Case {
        const char *name;
        bool magical;   // special-variable magic on the scalar
        bool readonly;
    };
    // Names in octal are single control characters. "10x" is treated like "12", so a name that
    // starts with a digit need not be all digits, while "x" stays plain.
    const Case cases[] = {
        {"1", true, true},   {"12", true, true},  {"&", true, true},   {"`", true, true},
        {"'", true, true},   {"+", true, true},   {"-", true, false},  {".", true, false},
        {"/", true, false},  {"|", true, false},  {"\027", true, false}, {"\023", true, true},
        {";", false, false}, {"]", false, true},  {"\014", false, false}, {"\022", false, false},
        {"x", false, false}, {"10x", true, true},
    };
    for (const Case &c : cases) {
        GV *gv = fetch(c.name);
        SV *sv = GvSV(gv);
        MAGIC *mg = Vorn_mg_find(sv, 0);
        EXPECT_EQ(mg != nullptr, c.magical) << c.name;
        if (mg) {
            EXPECT_EQ(mg->mgobj, (SV *)gv) << c.name;
            EXPECT_STREQ(mg->mgptr, c.name);
        }
        EXPECT_EQ(SvREADONLY(sv) != 0, c.readonly) << c.name;
    }

    // These globals are filled in when the match variables' globs are created, which the loop
    // above did; the fetches here find the existing globs again.
    EXPECT_EQ(VN_ampergv, fetch("&"));
    EXPECT_EQ(VN_leftgv, fetch("`"));
    EXPECT_EQ(VN_rightgv, fetch("'"));
    EXPECT_TRUE(VN_sawampersand);
    EXPECT_EQ(VN_formfeed, GvSV(fetch("\014")));
    EXPECT_EQ(str(VN_formfeed), "\f");
    EXPECT_EQ(str(GvSV(fetch(";"))), "\034");
    EXPECT_EQ(str(GvSV(fetch(":"))), " \n-");
    // This scalar holds a string and a number side by side, so both are checked; EXPECT_DOUBLE_EQ
    // leaves room for rounding in the last places.
    SV *version = GvSV(fetch("]"));
    EXPECT_EQ(str(version), "5.00553");
    EXPECT_TRUE(SvNOK(version));
    EXPECT_DOUBLE_EQ(SvNVX(version), 5.00553);

    // @+ is its own object, @- has none.
    AV *ends = GvAV(fetch("+"));
    ASSERT_NE(ends, nullptr);
    ASSERT_NE(Vorn_mg_find((SV *)ends, 'D'), nullptr);
    EXPECT_EQ(Vorn_mg_find((SV *)ends, 'D')->mgobj, (SV *)ends);
    AV *starts = GvAV(fetch("-"));
    ASSERT_NE(starts, nullptr);
    ASSERT_NE(Vorn_mg_find((SV *)starts, 'D'), nullptr);
    EXPECT_EQ(Vorn_mg_find((SV *)starts, 'D')->mgobj, nullptr);

    // The longer names.
    GV *argv = fetch("ARGV");
    // fetch asked for a scalar, so the IO and its flags come from the name ARGV alone. In the same
    // way ISA, OVERLOAD and SIG below get an array or hash nobody asked for.
    ASSERT_NE(GvIOp(argv), nullptr);
    EXPECT_EQ(IoFLAGS(GvIOp(argv)), IOf_ARGV | IOf_START);
    GV *isa = fetch("Foo::ISA");
    EXPECT_TRUE(GvMULTI(isa));
    ASSERT_NE(GvAV(isa), nullptr);
    EXPECT_NE(Vorn_mg_find((SV *)GvAV(isa), 'I'), nullptr);
    GV *ovl = fetch("Foo::OVERLOAD");
    EXPECT_TRUE(GvMULTI(ovl));
    ASSERT_NE(GvHV(ovl), nullptr);
    EXPECT_NE(Vorn_mg_find((SV *)GvHV(ovl), 'A'), nullptr);
    GV *sig = fetch("SIG");
    EXPECT_EQ(VN_siggv, sig);
    ASSERT_NE(GvHV(sig), nullptr);
    EXPECT_NE(Vorn_mg_find((SV *)GvHV(sig), 'S'), nullptr);
    EXPECT_TRUE(GvMULTI(fetch("Foo::EXPORT_OK")));
    EXPECT_TRUE(GvMULTI(fetch("a")));
    // The control for the line above: a is exempt from the used-once report by name, while an
    // ordinary one-letter name is not.
    EXPECT_FALSE(GvMULTI(fetch("c")));
    // Only one-character punctuation is special.
    EXPECT_EQ(Vorn_mg_find(GvSV(fetch("&&")), 0), nullptr);

    // The old dbm front end is given its bases when asked for as multi.
    GV *dbm = Vorn_gv_fetchpv("AnyDBM_File::ISA", GV_ADDMULTI, SVt_PVAV);
    // Vorn_av_len gives the highest index, so 4 means five bases.
    ASSERT_EQ(Vorn_av_len(GvAV(dbm)), 4);
    EXPECT_EQ(str(AvARRAY(GvAV(dbm))[0]), "NDBM_File");
    EXPECT_NE(Vorn_gv_stashpv("ODBM_File", 0), nullptr);
}

TEST_F(GvTest, DeprecatedScalarsWarnUnderW) {
    EXPECT_EQ(captured([] { fetch("#"); }), "");
    VN_dowarn = 1;
    EXPECT_EQ(captured([] { fetch("*"); }), "Use of $* is deprecated.\n");
    EXPECT_EQ(captured([] { fetch("*"); }), "");  // only when created
    // With the entry deleted the next fetch creates the glob again, so its silence is due to the
    // array type and not to the name being known already.
    Vorn_hv_delete(VN_defstash, "*", 1, G_DISCARD);
    EXPECT_EQ(captured([] { fetch("*", SVt_PVAV); }), "");  // @* is no scalar
}

// ---------------------------------------------------------------------
// Strict variables

TEST_F(GvTest, StrictVariablesCountCompileErrors) {
    // This hint bit turns on the strict check for variables. It takes effect because VN_curcop is
    // still &VN_compiling.
    VN_hints |= 0x400;
    VN_error_count = 0;
    std::string err = captured([] { fetch("x"); });
    EXPECT_EQ(err, "Global symbol \"$x\" requires explicit package name.\n");
    // A strict error does not stop the fetch. It is printed and counted, and the glob is still
    // created, in main.
    EXPECT_EQ(VN_error_count, 1);
    GV *x = Vorn_gv_fetchpv("x", 0, SVt_PV);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(GvSTASH(x), VN_defstash);
    EXPECT_TRUE(GvFLAGS(x) & GVf_IMPORTED_SV);
    // Reported once: the glob now counts as imported.
    EXPECT_EQ(captured([] { fetch("x"); }), "");
    EXPECT_EQ(VN_error_count, 1);

    struct Case {
        const char *name;
        I32 type;
        const char *message;
    };
    // An empty message means the name is accepted, and the loop derives the expected count from
    // it. The sigil follows the type asked for: @ for SVt_PVAV, % for SVt_PVHV. Code, handles,
    // qualified names, shared names and the sort pair a and b pass.
    const Case cases[] = {
        {"a", SVt_PV, ""},
        {"b", SVt_PV, ""},
        {"arr", SVt_PVAV, "Global symbol \"@arr\" requires explicit package name.\n"},
        {"h", SVt_PVHV, "Global symbol \"%h\" requires explicit package name.\n"},
        {"code", SVt_PVCV, ""},
        {"handle", SVt_PVIO, ""},
        {"main::q", SVt_PV, ""},
        {"ENV", SVt_PVHV, ""},
    };
    for (const Case &c : cases) {
        VN_error_count = 0;
        EXPECT_EQ(captured([&] { fetch(c.name, c.type); }), c.message) << c.name;
        EXPECT_EQ(VN_error_count, *c.message ? 1 : 0) << c.name;
    }

    // A glob that exists but was not imported is reported, with a hint
    // when the name is a subroutine.
    VN_hints &= ~0x400u;
    // Leaves a glob that has a CV but no imported mark on its scalar, which is the state the next
    // fetch has to meet. The CV is what brings out the "Did you mean" line.
    define_sub("z");
    VN_hints |= 0x400;
    VN_error_count = 0;
    EXPECT_EQ(captured([] { fetch("z"); }),
              "Variable \"$z\" is not imported.\n(Did you mean &z instead?)\n"
              "Global symbol \"$z\" requires explicit package name.\n");
    // Three lines were printed, yet they count as one error.
    EXPECT_EQ(VN_error_count, 1);

    // At run time, and without creating, nothing is checked.
    EXPECT_EQ(captured([] { EXPECT_EQ(Vorn_gv_fetchpv("w", 0, SVt_PV), nullptr); }), "");
    run_in(VN_defstash);
    EXPECT_EQ(captured([] { fetch("v"); }), "");
    // TearDown leaves this counter alone, so the expected errors are cleared here.
    VN_error_count = 0;
}

TEST_F(GvTest, CreationFlags) {
    EXPECT_EQ(captured([] { Vorn_gv_fetchpv("Pkg::fresh", GV_ADD | GV_ADDWARN, SVt_PV); }),
              "Had to create Pkg::fresh unexpectedly.\n");
    EXPECT_EQ(captured([] { Vorn_gv_fetchpv("Pkg::fresh", GV_ADD | GV_ADDWARN, SVt_PV); }), "");
    EXPECT_TRUE(GvMULTI(Vorn_gv_fetchpv("Pkg::m", GV_ADDMULTI, SVt_PV)));
    // The order of these two lines matters: the first mention leaves GvMULTI clear and the second
    // sets it.
    EXPECT_FALSE(GvMULTI(fetch("Pkg::once")));
    EXPECT_TRUE(GvMULTI(fetch("Pkg::once")));  // mentioned twice

    // An entry that is no glob stays as it is with GV_NOINIT.
    SV *plain = Vorn_newSViv(3);
    // The stash takes over the reference, so plain stays valid without being freed here. Without
    // GV_NOINIT the entry itself would be turned into a glob, as the next test shows.
    Vorn_hv_store(VN_defstash, "plain", 5, plain, 0);
    EXPECT_EQ((SV *)Vorn_gv_fetchpv("plain", GV_ADD | GV_NOINIT, SVt_PV), plain);
    EXPECT_EQ(SvTYPE(plain), SVt_IV);

    // The slot asked for is created, on new and on existing globs.
    GV *gv = fetch("slots", SVt_PVAV);
    EXPECT_NE(GvAV(gv), nullptr);
    EXPECT_EQ(GvHV(gv), nullptr);
    fetch("slots", SVt_PVHV);
    EXPECT_NE(GvHV(gv), nullptr);
    fetch("slots", SVt_PVIO);
    EXPECT_NE(GvIOp(gv), nullptr);
}

TEST_F(GvTest, ForwardDeclarationBecomesABodilessSub) {
    // A stash entry may stand for a declared subroutine without being a glob yet: a string is its
    // prototype, and -1 means declared without one.
    Vorn_hv_store(VN_defstash, "proto", 5, Vorn_newSVpv("$$", 0), 0);
    Vorn_hv_store(VN_defstash, "bare", 4, Vorn_newSViv(-1), 0);
    U32 gen = VN_sub_generation;
    GV *gv = fetch("proto", SVt_PVCV);
    ASSERT_EQ(SvTYPE((SV *)gv), SVt_PVGV);
    CV *cv = GvCV(gv);
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(str((SV *)cv), "$$");
    EXPECT_EQ(CvGV(cv), gv);
    EXPECT_EQ(CvSTASH(cv), VN_curstash);
    EXPECT_EQ(CvROOT(cv), nullptr);
    // The prototype moved to the CV, so the value that was upgraded in place to a glob keeps no
    // string of its own.
    EXPECT_FALSE(SvOK((SV *)gv));
    // Making the CV moves the generation exactly once, which turns older method cache entries
    // stale.
    EXPECT_EQ(VN_sub_generation, gen + 1);

    GV *bare = fetch("bare", SVt_PVCV);
    ASSERT_NE(GvCV(bare), nullptr);
    EXPECT_FALSE(SvPOK((SV *)GvCV(bare)));
    EXPECT_FALSE(SvIOK((SV *)bare));
    // A plain new entry gets no subroutine.
    EXPECT_EQ(GvCV(fetch("nothing", SVt_PVCV)), nullptr);
}

TEST_F(GvTest, SlotsRefuseValuesThatAreNoGlobs) {
    SV *plain = Vorn_newSV(0);
    struct Case {
        GV *(*add)(GV *);
        const char *message;
    };
    const Case cases[] = {{Vorn_gv_AVadd, "Bad symbol for array"},
                          {Vorn_gv_HVadd, "Bad symbol for hash"},
                          {Vorn_gv_IOadd, "Bad symbol for filehandle"}};
    for (const Case &c : cases) {
        std::string err;
        // The add functions die on a value that is not a glob, so each runs under vorn_catch_fn,
        // which returns a nonzero code and hands back the message.
        EXPECT_NE(vorn_catch_fn([&] { c.add((GV *)plain); }, &err), 0);
        EXPECT_EQ(err, std::string(c.message) + ".\n");
    }
    Vorn_sv_free(plain);
    GV *gv = fetch("ok");
    AV *av = GvAV(Vorn_gv_AVadd(gv));
    // A second add keeps the array that is there, so callers need not test the slot first.
    EXPECT_EQ(GvAV(Vorn_gv_AVadd(gv)), av);
}

// ---------------------------------------------------------------------
// Glob bodies

TEST_F(GvTest, AliasingSharesTheBody) {
    GV *a = fetch("alias_a");
    GV *b = fetch("alias_b");
    Vorn_sv_setpv(GvSV(b), "from b");
    Vorn_sv_setsv((SV *)a, (SV *)b);  // *a = *b
    ASSERT_EQ(GvGP(a), GvGP(b));
    // The count is the number of globs on the body: a gave up its own body and joined b's.
    EXPECT_EQ(GvREFCNT(a), 2u);
    EXPECT_EQ(GvSV(a), GvSV(b));
    // A slot made later under one name is there under the other.
    Vorn_gv_HVadd(a);
    EXPECT_EQ(GvHV(b), GvHV(a));
    // GvEGV lives in the shared body and names the glob it was made for, so asking through a gives
    // b. Vorn_gv_efullname3 follows it, while Vorn_gv_fullname3 uses the glob's own name.
    EXPECT_EQ(GvEGV(a), b);

    SV *name = Vorn_newSV(0);
    Vorn_gv_fullname3(name, a, "*");
    EXPECT_EQ(str(name), "*main::alias_a");
    Vorn_gv_efullname3(name, a, "*");
    EXPECT_EQ(str(name), "*main::alias_b");

    // The body outlives the glob it was made for.
    SV *held = Vorn_sv_newref(GvSV(b));
    Vorn_hv_delete(VN_defstash, "alias_b", 7, G_DISCARD);
    EXPECT_EQ(GvREFCNT(a), 1u);
    // The back pointer is cleared rather than left pointing at the freed glob, and the effective
    // name then falls back to a's own.
    EXPECT_EQ(GvEGV(a), nullptr);
    EXPECT_EQ(GvSV(a), held);
    EXPECT_EQ(SvREFCNT(held), 2u);
    Vorn_gv_efullname3(name, a, 0);
    EXPECT_EQ(str(name), "main::alias_a");
    Vorn_sv_free(held);
    Vorn_sv_free(name);
}

TEST_F(GvTest, SharingABodyDropsItsCachedMethod) {
    GV *gv = fetch("cached");
    CV *cv = new_cv(gv, true);
    GvCV(gv) = cv;
    GvCVGEN(gv) = VN_sub_generation;  // a cache entry
    // The CV now has two references, the slot's and this one. Dropping the cached method takes
    // away the slot's, which leaves the 1 checked below.
    Vorn_sv_newref((SV *)cv);         // the owner's reference
    U32 gen = VN_sub_generation;
    GP *gp = Vorn_gp_ref(GvGP(gv));
    EXPECT_EQ(gp->gp_cv, nullptr);
    EXPECT_EQ(gp->gp_cvgen, 0u);
    EXPECT_EQ(SvREFCNT((SV *)cv), 1u);
    // Dropping a cache entry does not change what a lookup would find, so the generation stays;
    // sharing a real subroutine, further down, moves it.
    EXPECT_EQ(VN_sub_generation, gen);
    // No glob holds the reference that Vorn_gp_ref took, so it is undone by hand; otherwise the
    // body would outlive its glob.
    gp->gp_refcnt--;
    Vorn_sv_free((SV *)cv);

    // A real subroutine under a new name changes method lookup.
    define_sub("real");
    gen = VN_sub_generation;
    gp = Vorn_gp_ref(GvGP(fetch("real")));
    EXPECT_NE(gp->gp_cv, nullptr);
    EXPECT_EQ(VN_sub_generation, gen + 1);
    gp->gp_refcnt--;

    // A body nobody uses any more is not freed twice.
    GV *odd = fetch("odd");
    GvGP(odd)->gp_refcnt = 0;
    EXPECT_EQ(captured([&] { Vorn_gp_free(odd); }), "Attempt to free unreferenced glob pointers.\n");
    // Restores the glob's own reference, so that the body can be released in the normal way later.
    GvGP(odd)->gp_refcnt = 1;
}

// ---------------------------------------------------------------------
// Stashes, file globs, names

TEST_F(GvTest, StashLookup) {
    EXPECT_EQ(Vorn_gv_stashpv("Absent", 0), nullptr);
    HV *pkg = Vorn_gv_stashpv("Pkg", 1);
    ASSERT_NE(pkg, nullptr);
    EXPECT_STREQ(HvNAME(pkg), "Pkg");
    EXPECT_EQ(Vorn_gv_stashpv("Pkg", 0), pkg);
    // The length wins over the string: 3 cuts "Pkg::Inner" down to "Pkg", and 10 below takes all
    // of it.
    EXPECT_EQ(Vorn_gv_stashpvn("Pkg::Inner", 3, 0), pkg);
    HV *inner = Vorn_gv_stashpvn("Pkg::Inner", 10, 1);
    EXPECT_STREQ(HvNAME(inner), "Pkg::Inner");
    SV *name = Vorn_newSVpv("Pkg::Inner", 0);
    EXPECT_EQ(Vorn_gv_stashsv(name, 0), inner);
    Vorn_sv_free(name);
    // Names too long for the key buffer on the stack.
    std::string longname(300, 'q');
    HV *big = Vorn_gv_stashpv(longname.c_str(), 1);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(std::string(HvNAME(big)), longname);
    EXPECT_EQ(Vorn_gv_stashpv(longname.c_str(), 0), big);
}

TEST_F(GvTest, FileGlobs) {
    GV *gv = Vorn_gv_fetchfile("prog.vn");
    EXPECT_EQ(entry(VN_defstash, "_<prog.vn"), gv);
    EXPECT_EQ(str(GvSV(gv)), "prog.vn");
    EXPECT_FALSE(GvMULTI(gv));
    EXPECT_EQ(Vorn_gv_fetchfile("prog.vn"), gv);
    // A file name is no package path.
    EXPECT_EQ(GvSTASH(Vorn_gv_fetchfile("A::b")), VN_defstash);

    struct Case {
        const char *file;
        bool library;
    };
    // The true rows start with a slash and either end in .vm or contain /lib/. "lib/Mod.vm" fails
    // for want of the leading slash. GvMULTI on a file glob keeps names first seen in that file
    // out of the used-once report.
    const Case cases[] = {{"/usr/lib/vorn/Mod.vm", true}, {"/opt/Thing.vm", true}, {"/home/x/lib/", true},
                          {"/home/x/prog.vn", false},     {"lib/Mod.vm", false}};
    for (const Case &c : cases) EXPECT_EQ(GvMULTI(Vorn_gv_fetchfile(c.file)) != 0, c.library) << c.file;

    VN_vorndb = 0x02;
    GV *dbg = Vorn_gv_fetchfile("debugged.vn");
    // Switched off before the assertions, because a failing ASSERT leaves the test at once and
    // would leave it set.
    VN_vorndb = 0;
    ASSERT_NE(GvAV(dbg), nullptr);
    ASSERT_NE(GvHV(dbg), nullptr);
    EXPECT_NE(Vorn_mg_find((SV *)GvHV(dbg), 'L'), nullptr);
}

TEST_F(GvTest, FullNamesAndGeneratedGlobs) {
    SV *name = Vorn_newSV(0);
    Vorn_gv_fullname3(name, fetch("Foo::Bar::baz"), 0);
    EXPECT_EQ(str(name), "Foo::Bar::baz");
    Vorn_gv_fullname(name, fetch("out"));
    EXPECT_EQ(str(name), "main::out");

    // The counter supplies the number in each generated name, so starting at 0 makes them _GEN_0
    // and _GEN_1 and leaves it at 2.
    VN_gensym = 0;
    GV *g0 = Vorn_newGVgen("Foo");
    GV *g1 = Vorn_newGVgen("Foo");
    EXPECT_NE(g0, g1);
    Vorn_gv_fullname3(name, g0, 0);
    EXPECT_EQ(str(name), "Foo::_GEN_0");
    Vorn_gv_fullname3(name, g1, 0);
    EXPECT_EQ(str(name), "Foo::_GEN_1");
    EXPECT_EQ(VN_gensym, 2);

    // A glob without a package has no name.
    SV *loose = Vorn_newSV(0);
    Vorn_sv_upgrade(loose, SVt_PVGV);
    Vorn_gv_fullname3(name, (GV *)loose, "*");
    // name still held "Foo::_GEN_1", so this shows that it was cleared and not merely left
    // untouched.
    EXPECT_FALSE(SvOK(name));
    Vorn_sv_free(loose);
    Vorn_sv_free(name);
}

TEST_F(GvTest, NamesUsedOnceAreReported) {
    GV *file = Vorn_gv_fetchfile("t.vn");
    GV *lib = Vorn_gv_fetchfile("/usr/lib/L.vm");
    // Moves the compile position, from which new globs take their file and line. VN_compiling owns
    // a reference to its file glob; the new one is taken before the old is released, so passing
    // the same glob again cannot free it in between.
    auto at = [](GV *filegv, U16 line) {
        GV *old = VN_compiling.cop_filegv;
        VN_compiling.cop_filegv = (GV *)Vorn_sv_newref((SV *)filegv);
        Vorn_sv_free((SV *)old);
        VN_compiling.cop_line = line;
    };
    at(file, 3);
    fetch("typo");
    fetch("twice");
    fetch("twice");
    at(file, 5);
    fetch("Pkg::lonely");
    fetch("Pkg::Deep::hidden");
    at(lib, 7);
    // Mentioned once like typo, but its file glob counts as a library, so it must stay out of the
    // report.
    fetch("fromlib");
    at(file, 0);

    EXPECT_EQ(captured([] { Vorn_gv_check(VN_defstash); }), "");  // warnings off
    VN_dowarn = 1;
    std::string err = captured([] { Vorn_gv_check(VN_defstash); });
    EXPECT_NE(err.find("Name \"main::typo\" used only once: possible typo at t.vn line 3.\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Name \"Pkg::lonely\" used only once: possible typo at t.vn line 5.\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Name \"Pkg::Deep::hidden\" used only once"), std::string::npos) << err;
    EXPECT_EQ(err.find("twice"), std::string::npos) << err;
    EXPECT_EQ(err.find("fromlib"), std::string::npos) << err;
    // Three newlines mean exactly the three names above, so the file globs and built-in names are
    // not reported either.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;

    // Gives back the reference the last call of at() took, then clears the pointer so that nothing
    // later uses or frees it again.
    Vorn_sv_free((SV *)VN_compiling.cop_filegv);
    VN_compiling.cop_filegv = 0;
    VN_compiling.cop_line = 0;
}

// ---------------------------------------------------------------------
// Method resolution

TEST_F(GvTest, MethodCacheFillsIsReusedAndIsInvalidated) {
    CV *am = define_sub("A::m");
    CV *cm = define_sub("C::m");
    set_isa("B", {"A"});
    HV *b = stash("B");

    // The first lookup returns the glob that defines the method and fills B's own glob as a cache.
    // A later hit returns the cache glob, so callers may see either one for the same CV.
    EXPECT_EQ(Vorn_gv_fetchmeth(b, "m", 1, 0), fetch("A::m"));
    GV *cache = entry(b, "m");
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(GvCV(cache), am);
    EXPECT_EQ(GvCVGEN(cache), VN_sub_generation);
    // One reference belongs to A::m and one to the cache. It drops to 1 below, when the cache
    // entry is replaced.
    EXPECT_EQ(SvREFCNT((SV *)am), 2u);

    // While the generation stands the cache answers, even after the ISA
    // array changed behind the magic's back.
    set_isa("B", {"C"}, false);
    EXPECT_EQ(Vorn_gv_fetchmeth(b, "m", 1, 0), cache);
    EXPECT_EQ(GvCV(cache), am);

    // A new generation discards the entry and resolves again.
    VN_sub_generation++;
    EXPECT_EQ(Vorn_gv_fetchmeth(b, "m", 1, 0), fetch("C::m"));
    EXPECT_EQ(GvCV(cache), cm);
    EXPECT_EQ(SvREFCNT((SV *)am), 1u);

    // An own subroutine is never replaced by the cache.
    CV *bm = define_sub("B::m");
    EXPECT_EQ(Vorn_gv_fetchmeth(b, "m", 1, 0), cache);
    EXPECT_EQ(GvCV(cache), bm);
    // define_sub released the cached CV when it took over the slot, so only C::m still holds cm.
    EXPECT_EQ(SvREFCNT((SV *)cm), 1u);
}

TEST_F(GvTest, MissingMethodsAreCachedAsMissing) {
    stash("UNIVERSAL");
    define_sub("A::other");
    set_isa("B", {"A"});
    HV *b = stash("B");
    EXPECT_EQ(Vorn_gv_fetchmeth(b, "nope", 4, 0), nullptr);
    GV *cache = entry(b, "nope");
    ASSERT_NE(cache, nullptr);
    // A miss is remembered as an empty slot stamped with the current generation. That is why
    // A::nope, added without a bump, stays unseen until the counter moves.
    EXPECT_EQ(GvCV(cache), nullptr);
    EXPECT_EQ(GvCVGEN(cache), VN_sub_generation);
    define_sub("A::nope", false);
    EXPECT_EQ(Vorn_gv_fetchmeth(b, "nope", 4, 0), nullptr);
    VN_sub_generation++;
    EXPECT_EQ(Vorn_gv_fetchmeth(b, "nope", 4, 0), fetch("A::nope"));

    // Negative levels look without creating, so nothing is cached.
    EXPECT_EQ(Vorn_gv_fetchmeth(b, "absent", 6, -1), nullptr);
    EXPECT_EQ(entry(b, "absent"), nullptr);
    // A body-less declaration is found but not cached.
    define_sub("A::stub", true, false);
    EXPECT_EQ(Vorn_gv_fetchmeth(b, "stub", 4, 0), fetch("A::stub"));
    EXPECT_EQ(GvCV(entry(b, "stub")), nullptr);
}

TEST_F(GvTest, SearchIsDepthFirstLeftToRightThenUniversal) {
    define_sub("Z::m");
    define_sub("Y::m");
    set_isa("X", {"Z"});
    set_isa("B", {"X", "Y"});
    // The order is B, X, Z, Y. A search by levels would have reached Y::m first.
    EXPECT_EQ(Vorn_gv_fetchmeth(stash("B"), "m", 1, 0), fetch("Z::m"));

    define_sub("UNIVERSAL::hi");
    EXPECT_EQ(Vorn_gv_fetchmeth(stash("Zed"), "hi", 2, 0), fetch("UNIVERSAL::hi"));
    define_sub("Y::hi");
    EXPECT_EQ(Vorn_gv_fetchmeth(stash("B"), "hi", 2, 0), fetch("Y::hi"));
    // A shared body is not used as a cache.
    GV *alias = fetch("Alias::hi");
    // The raised count imitates a second glob on this body. A method cached in it would appear
    // under the other name too, so the lookup must leave the slot and its generation empty.
    GvGP(alias)->gp_refcnt++;
    EXPECT_EQ(Vorn_gv_fetchmeth(stash("Alias"), "hi", 2, 0), fetch("UNIVERSAL::hi"));
    EXPECT_EQ(GvCV(alias), nullptr);
    EXPECT_EQ(GvCVGEN(alias), 0u);
    GvGP(alias)->gp_refcnt--;
}

TEST_F(GvTest, MissingBasePackageWarnsAndFallsThrough) {
    define_sub("A::m");
    set_isa("B", {"Nope", "A"});
    VN_dowarn = 1;
    GV *found = 0;
    std::string err = captured([&] { found = Vorn_gv_fetchmeth(stash("B"), "m", 1, 0); });
    EXPECT_EQ(found, fetch("A::m"));
    EXPECT_EQ(err, "Can't locate package Nope for @B::ISA.\n");
    // The search skips the missing base and goes on to A, without creating the package it warned
    // about.
    EXPECT_EQ(Vorn_gv_stashpv("Nope", 0), nullptr);
}

TEST_F(GvTest, InheritanceCycleCroaks) {
    set_isa("A", {"B"});
    set_isa("B", {"A"});
    std::string err;
    EXPECT_NE(vorn_catch_fn([] { Vorn_gv_fetchmeth(stash("A"), "m", 1, 0); }, &err), 0);
    // rfind from position 0 matches only at the start. The package name after the prefix is left
    // open, since the message may name either member of the cycle.
    EXPECT_EQ(err.rfind("Recursive inheritance detected while looking for method 'm' in package '", 0), 0u)
        << err;
}

TEST_F(GvTest, SuperStartsInTheCallingPackage) {
    define_sub("A::m");
    define_sub("B::m");
    set_isa("B", {"A"});
    set_isa("C", {"B"});
    HV *c = stash("C");
    // SUPER is resolved from the package of the running statement, not from the class passed in.
    // With class C, code in B reaches A::m, and code in C reaches B::m.
    run_in(stash("B"));
    EXPECT_EQ(Vorn_gv_fetchmethod(c, "SUPER::m"), fetch("A::m"));
    EXPECT_STREQ(HvNAME(Vorn_gv_stashpv("B::SUPER", 0)), "B::SUPER");
    run_in(c);
    EXPECT_EQ(Vorn_gv_fetchmethod(c, "SUPER::m"), fetch("B::m"));
    EXPECT_EQ(Vorn_gv_fetchmethod(c, "A::m"), fetch("A::m"));
    EXPECT_EQ(Vorn_gv_fetchmethod(c, "A'm"), fetch("A::m"));
    EXPECT_EQ(Vorn_gv_fetchmethod(c, "m"), fetch("B::m"));
    // A class without import has nothing to do for it.
    EXPECT_EQ((SV *)Vorn_gv_fetchmethod(c, "import"), &VN_sv_yes);
    EXPECT_EQ(Vorn_gv_fetchmethod(c, "unknown"), nullptr);
}

TEST_F(GvTest, AutoloadReceivesTheRequestedName) {
    define_sub("Foo::AUTOLOAD");
    HV *foo = stash("Foo");
    EXPECT_EQ(Vorn_gv_fetchmethod(foo, "bar"), fetch("Foo::AUTOLOAD"));
    EXPECT_EQ(str(GvSV(fetch("Foo::AUTOLOAD"))), "Foo::bar");
    EXPECT_EQ(Vorn_gv_fetchmethod_autoload(foo, "baz", 0), nullptr);
    // AUTOLOAD is not looked up on behalf of itself, which keeps a missing one from leading back
    // into the same search.
    EXPECT_EQ(Vorn_gv_autoload4(foo, "AUTOLOAD", 8, 1), nullptr);

    // Inherited by a plain call: deprecated, and $AUTOLOAD is the one of
    // the package that defines the subroutine.
    define_sub("A::AUTOLOAD");
    set_isa("B", {"A"});
    HV *b = stash("B");
    VN_dowarn = 1;
    GV *got = 0;
    EXPECT_EQ(captured([&] { got = Vorn_gv_autoload4(b, "f", 1, 0); }),
              "Use of inherited AUTOLOAD for non-method B::f() is deprecated.\n");
    EXPECT_EQ(got, fetch("A::AUTOLOAD"));
    EXPECT_EQ(str(GvSV(fetch("A::AUTOLOAD"))), "B::f");
    // The last argument marks a method call, for which an inherited AUTOLOAD is normal and draws
    // no warning.
    EXPECT_EQ(captured([&] { Vorn_gv_autoload4(b, "g", 1, 1); }), "");
    EXPECT_EQ(str(GvSV(fetch("A::AUTOLOAD"))), "B::g");

    // A declared method without a body is completed by AUTOLOAD under its
    // own name.
    define_sub("B::late", true, false);
    EXPECT_EQ(Vorn_gv_fetchmethod(b, "late"), fetch("A::AUTOLOAD"));
    EXPECT_EQ(str(GvSV(fetch("A::AUTOLOAD"))), "B::late");
    // With autoloading off the declaration itself is returned, so the caller gets a glob whose CV
    // has no body.
    EXPECT_EQ(Vorn_gv_fetchmethod_autoload(b, "late", 0), fetch("B::late"));
}
