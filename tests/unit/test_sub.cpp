// Subroutine definition: declarations and their stubs, prototypes,
// definition and redefinition, reuse of bodiless subs, constant and native
// subs, the BEGIN, END and INIT lists, formats, package, use and do FILE.
#include "support.h"
#include <string.h>

namespace {

// A native sub receives just its CV, so the record of its calls has to live at file scope. SetUp
// clears both variables before each test.
int xs_calls;
CV *xs_called_with;
void xs_count(CV *cv) {
    xs_calls++;
    xs_called_with = cv;
}
void xs_other(CV *) {}

class SubTest : public VornTest {
protected:
    // Savestack level handed back by Vorn_start_subparse; TearDown unwinds to it.
    I32 floor = 0;
    // The CV that plays the surrounding file being compiled. Tests compare VN_compcv with it to
    // see that a definition has put the outer unit back. This pointer is kept because Vorn_newPROG
    // leaves VN_compcv null, and TearDown still has to free the CV.
    CV *unit = nullptr;

    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        floor = Vorn_start_subparse(0, CVf_UNIQUE);
        unit = VN_compcv;
        xs_calls = 0;
        xs_called_with = nullptr;
    }
    void TearDown() override {
        // The warning switch and the pending line are globals, so a test that changed them would
        // otherwise affect the next one.
        VN_dowarn = 0;
        VN_copline = NOLINE;
        // Leaving the scope first puts back what Vorn_start_subparse saved; the unit is freed
        // after that.
        Vorn_leave_scope(floor);
        Vorn_sv_free((SV *)unit);
        VornTest::TearDown();
    }

    static OP *str(const char *s) { return Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(s, 0)); }
    static OP *num(IV i) { return Vorn_newSVOP(OP_CONST, 0, Vorn_newSViv(i)); }
    // sub NAME (PROTO) BODY, or a declaration without a body.
    static CV *sub(const char *name, const char *proto, OP *(*body)()) {
        // The sub is opened before its ops are built, so the body is compiled against the new
        // VN_compcv and not against the unit. The floor goes on to Vorn_newSUB, which closes the
        // scope.
        I32 fl = Vorn_start_subparse(0, 0);
        // A null prototype means none was given, while "" is a real, empty one; constant subs
        // depend on the difference.
        return Vorn_newSUB(fl, name ? str(name) : nullptr, proto ? str(proto) : nullptr, body ? body() : nullptr);
    }
    static OP *body_one() { return Vorn_newSTATEOP(0, nullptr, num(1)); }
    static OP *body_two() { return Vorn_newSTATEOP(0, nullptr, num(2)); }
    // A body whose block began on line 12: the block leaves that line
    // pending for the definition.
    static OP *body_line12() {
        OP *o = body_one();
        // Set after the statement is built, so that the line is still pending when Vorn_newSUB
        // gets the body.
        VN_copline = 12;
        return o;
    }
    // $main::ran = 1: tells that a BEGIN block ran.
    static OP *body_mark() {
        // Compiling the body already creates the glob, so its existence proves nothing; only the
        // value tells whether the code ran.
        GV *gv = Vorn_gv_fetchpv("main::ran", GV_ADD, SVt_PV);
        OP *assign = Vorn_newBINOP(OP_SASSIGN, 0, num(1), Vorn_newGVOP(OP_GVSV, 0, gv));
        return Vorn_newSTATEOP(0, nullptr, assign);
    }
    // Looks at the raw stash entry without creating it or turning it into a glob, which is what
    // glob() would do to a declaration's placeholder.
    static SV *stash_entry(const char *name) {
        SV **svp = Vorn_hv_fetch(VN_defstash, name, (U32)strlen(name), 0);
        return svp ? *svp : nullptr;
    }
    static GV *glob(const char *name) { return Vorn_gv_fetchpv(name, GV_ADD, SVt_PVCV); }
    // Returns the text caught while fn runs, be it a warning or the message of a fatal error, and
    // "" if there was none. It takes a plain function pointer, so the lambdas passed in cannot
    // capture.
    static std::string warned(void (*fn)()) {
        std::string err;
        // The address of fn is passed because a function pointer does not portably convert to void
        // *. It stays valid since fn outlives the call.
        vorn_catch(
            [](void *p) { (*(void (**)())p)(); }, &fn, &err);
        return err;
    }
};

}  // namespace

TEST_F(SubTest, ADeclarationBeforeTheGlobLeavesAStub) {
    U32 gen = VN_sub_generation;
    EXPECT_EQ(sub("f", nullptr, nullptr), nullptr);
    EXPECT_EQ(sub("g", "$", nullptr), nullptr);
    SV *f = stash_entry("f"), *g = stash_entry("g");
    ASSERT_TRUE(f && g);
    // Without a glob, a declaration is stored as a light placeholder: -1 if it has no prototype,
    // otherwise the prototype string. Each of the two declarations raises the generation by one.
    EXPECT_NE(SvTYPE(f), SVt_PVGV);
    EXPECT_TRUE(SvIOK(f));
    EXPECT_EQ(SvIVX(f), -1);
    EXPECT_EQ(sv_str(g), "$");
    EXPECT_EQ(VN_sub_generation, gen + 2);

    // A second declaration compares prototypes; the glob has no name yet.
    EXPECT_EQ(warned([] { sub("g", "$$", nullptr); }).rfind("Prototype mismatch: ($) vs ($$)", 0), 0u);
    EXPECT_EQ(warned([] { sub("f", nullptr, nullptr); }), "");
    // 1.5 is neither the -1 nor the string that a declaration leaves, so the entry cannot be taken
    // for a stub.
    Vorn_hv_store(VN_defstash, "r", 1, Vorn_newSVnv(1.5), 0);
    EXPECT_EQ(warned([] { sub("r", nullptr, nullptr); }).rfind("Runaway prototype", 0), 0u);

    // The glob made later holds a bodiless sub with the declared prototype.
    CV *cv = GvCV(glob("g"));
    ASSERT_TRUE(cv);
    EXPECT_EQ(sv_str((SV *)cv), "$$");
    EXPECT_EQ(CvROOT(cv), nullptr);
}

TEST_F(SubTest, PrototypeMismatchText) {
    GV *gv = glob("main::f");
    // A null old or p stands for a missing prototype. The messages treat the two sides
    // differently: a missing new one is written "none", a missing old one is left out. An empty
    // message means that no warning is expected.
    struct { const char *old, *p; bool named; const char *message; } cases[] = {
        {"$", "$$", true, "Prototype mismatch: sub main::f ($) vs ($$)"},
        {"$", nullptr, true, "Prototype mismatch: sub main::f ($) vs none"},
        {nullptr, "$", true, "Prototype mismatch: sub main::f vs ($)"},
        {"$", "$$", false, "Prototype mismatch: ($) vs ($$)"},
        {"$", "$", true, ""},
        {nullptr, nullptr, true, ""},
    };
    for (auto &c : cases) {
        // A bare CV is enough, since the prototype is kept as the string value of the CV itself.
        CV *cv = (CV *)Vorn_newSV(0);
        Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
        if (c.old) Vorn_sv_setpv((SV *)cv, c.old);
        std::string err;
        vorn_catch_fn([&] { Vorn_cv_ckproto(cv, c.named ? gv : nullptr, c.p); }, &err);
        if (*c.message)
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        else
            EXPECT_EQ(err, "");
        Vorn_sv_free((SV *)cv);
    }
}

TEST_F(SubTest, ADefinitionIsInstalledWithItsBody) {
    U32 gen = VN_sub_generation;
    CV *cv = sub("f", "$$", body_one);
    ASSERT_TRUE(cv);
    GV *gv = glob("main::f");
    EXPECT_EQ(GvCV(gv), cv);
    EXPECT_EQ(CvGV(cv), gv);
    EXPECT_EQ(CvSTASH(cv), VN_defstash);
    EXPECT_EQ(sv_str((SV *)cv), "$$");
    EXPECT_GT(VN_sub_generation, gen);
    ASSERT_TRUE(CvROOT(cv));
    EXPECT_EQ(CvROOT(cv)->op_type, OP_LEAVESUB);
    // The execution chain has to end at the root, or running the sub would go on past its return.
    EXPECT_EQ(CvROOT(cv)->op_next, nullptr);
    EXPECT_TRUE(CvSTART(cv));
    // Entry 1 of the pad list is the pad for the first call level, and its slot 0 holds the
    // argument array @_.
    SV *args = AvARRAY((AV *)AvARRAY(CvPADLIST(cv))[1])[0];
    EXPECT_EQ(SvTYPE(args), SVt_PVAV);
    EXPECT_TRUE(AvFLAGS((AV *)args) & AVf_REIFY);
    // The unit compiled before is current again.
    EXPECT_EQ(VN_compcv, unit);
    EXPECT_EQ(VN_copline, NOLINE);
}

TEST_F(SubTest, ADefinitionAfterADeclarationChecksThePrototype) {
    sub("f", "$", nullptr);
    // The same mismatch between two declarations is reported without a name; here the definition
    // has a glob, so main::f appears in the text.
    EXPECT_EQ(warned([] { sub("f", "$$", body_one); }).rfind("Prototype mismatch: sub main::f ($) vs ($$)", 0), 0u);
    EXPECT_EQ(warned([] {
                  sub("g", nullptr, nullptr);
                  sub("g", nullptr, body_one);
              }),
              "");
}

TEST_F(SubTest, ReferencesToABodilessSubReachItsBody) {
    // \&h taken before the definition, or a declaration with a prototype.
    GV *h = glob("main::h");
    sub("h", nullptr, nullptr);
    CV *early = GvCV(h);
    ASSERT_TRUE(early);
    EXPECT_EQ(CvROOT(early), nullptr);
    // This reference plays the part of \&h and keeps the CV alive for the comparisons below.
    SvREFCNT_inc(early);
    // The body must move into the existing CV. If a new CV were installed, references taken
    // earlier would go on pointing at a sub without a body.
    EXPECT_EQ(sub("h", nullptr, body_one), early);
    EXPECT_EQ(GvCV(h), early);
    EXPECT_TRUE(CvROOT(early));
    EXPECT_EQ(CvGV(early), h);
    EXPECT_EQ(CvOUTSIDE(early), unit);
    Vorn_sv_free((SV *)early);

    // No glob exists here yet, so the placeholder "$" becomes a CV when glob() is called, and the
    // definition must then fill that one.
    sub("k", "$", nullptr);
    CV *declared = GvCV(glob("main::k"));
    EXPECT_EQ(sub("k", "$", body_one), declared);
    EXPECT_TRUE(CvROOT(declared));
}

TEST_F(SubTest, RedefiningASubWarnsUnderW) {
    sub("f", nullptr, body_one);
    EXPECT_EQ(warned([] { sub("f", nullptr, body_two); }), "");
    VN_dowarn = 1;
    std::string err = warned([] { sub("f", nullptr, body_line12); });
    EXPECT_EQ(err.rfind("Subroutine f redefined", 0), 0u) << err;
    // The warning names the line where the block began, taken from VN_copline, not the line
    // reached when the definition ended.
    EXPECT_NE(err.find("line 12"), std::string::npos) << err;

    // Declaring a defined sub again changes nothing.
    CV *cv = GvCV(glob("main::f"));
    EXPECT_EQ(warned([] { sub("f", nullptr, nullptr); }), "");
    EXPECT_EQ(GvCV(glob("main::f")), cv);
    EXPECT_TRUE(CvROOT(cv));
}

TEST_F(SubTest, ConstantSubs) {
    HV *foo = Vorn_gv_stashpv("Foo", 1);
    Vorn_newCONSTSUB(foo, "PI", Vorn_newSVnv(3.14159));
    // The sub is defined in Foo, yet the current package must be the same afterwards.
    EXPECT_EQ(VN_curstash, VN_defstash);
    CV *pi = GvCV(glob("Foo::PI"));
    ASSERT_TRUE(pi);
    EXPECT_EQ(CvSTASH(pi), foo);
    EXPECT_EQ(sv_str((SV *)pi), "");
    SV *value = Vorn_cv_const_sv(pi);
    ASSERT_TRUE(value);
    EXPECT_EQ(SvNV(value), 3.14159);
    EXPECT_TRUE(SvREADONLY(value));

    // Only an empty prototype and a constant body make a constant.
    EXPECT_EQ(Vorn_cv_const_sv(sub("one", "$", body_one)), nullptr);
    EXPECT_EQ(Vorn_cv_const_sv(sub("mark", "", body_mark)), nullptr);
    EXPECT_NE(Vorn_cv_const_sv(sub("two", "", body_two)), nullptr);

    // A constant that changes is reported even without -w.
    Vorn_newCONSTSUB(nullptr, "E", Vorn_newSViv(2));
    // Redefining 2 as 2 is silent and 2 as 3 is reported. The last call replaces 3 with 3, so it
    // is -w alone that makes it report.
    EXPECT_EQ(warned([] { Vorn_newCONSTSUB(nullptr, "E", Vorn_newSViv(2)); }), "");
    std::string err = warned([] { Vorn_newCONSTSUB(nullptr, "E", Vorn_newSViv(3)); });
    EXPECT_EQ(err.rfind("Constant subroutine E redefined", 0), 0u) << err;
    VN_dowarn = 1;
    err = warned([] { Vorn_newCONSTSUB(nullptr, "E", Vorn_newSViv(3)); });
    EXPECT_EQ(err.rfind("Constant subroutine E redefined", 0), 0u) << err;
}

TEST_F(SubTest, NativeSubsAreCallableThroughTheirGlob) {
    CV *cv = Vorn_newXS("Foo::bar", xs_count, "Foo.c");
    // Without GV_ADD the lookup creates nothing, so a result shows that Vorn_newXS made the glob.
    GV *gv = Vorn_gv_fetchpv("Foo::bar", 0, SVt_PVCV);
    ASSERT_TRUE(gv);
    EXPECT_EQ(GvCV(gv), cv);
    EXPECT_EQ(CvGV(cv), gv);
    EXPECT_EQ(CvFILEGV(cv), Vorn_gv_fetchfile("Foo.c"));
    EXPECT_EQ(CvXSUB(cv), xs_count);

    // An empty argument list still needs its mark, and PUTBACK publishes the local stack pointer
    // before the call. G_DISCARD drops any results, so nothing is left to pop.
    dSP;
    PUSHMARK(sp);
    PUTBACK;
    vorn_call_pv("Foo::bar", G_DISCARD);
    EXPECT_EQ(xs_calls, 1);
    EXPECT_EQ(xs_called_with, cv);

    // Replacing it warns under -w; an anonymous one is not installed.
    VN_dowarn = 1;
    std::string err = warned([] { Vorn_newXS("Foo::bar", xs_other, "Foo.c"); });
    EXPECT_EQ(err.rfind("Subroutine Foo::bar redefined", 0), 0u) << err;
    EXPECT_EQ(CvXSUB(GvCV(gv)), xs_other);
    CV *anon = Vorn_newXS(nullptr, xs_other, "Foo.c");
    EXPECT_TRUE(CvFLAGS(anon) & CVf_ANON);
    EXPECT_NE(GvCV(Vorn_gv_fetchpv("__ANON__", GV_ADD, SVt_PVCV)), anon);
    // No glob holds the anonymous sub, so the test has to release it.
    Vorn_sv_free((SV *)anon);
}

TEST_F(SubTest, SpecialBlocksAreCollectedInTheirLists) {
    // END blocks are put at the front of their list and INIT blocks at the back. The package makes
    // no difference: Foo::END joins the same list as main's.
    CV *end1 = Vorn_newXS("END", xs_other, "x.c");
    CV *end2 = Vorn_newXS("Foo::END", xs_other, "x.c");
    CV *init1 = Vorn_newXS("INIT", xs_other, "x.c");
    CV *init2 = Vorn_newXS("INIT", xs_other, "x.c");
    CV *begin = Vorn_newXS("BEGIN", xs_count, "x.c");
    ASSERT_TRUE(VN_endav && VN_initav && VN_beginav);
    EXPECT_EQ(AvARRAY(VN_endav)[0], (SV *)end2);  // the last defined runs first
    EXPECT_EQ(AvARRAY(VN_endav)[1], (SV *)end1);
    EXPECT_EQ(AvARRAY(VN_initav)[0], (SV *)init1);
    EXPECT_EQ(AvARRAY(VN_initav)[1], (SV *)init2);
    EXPECT_EQ(AvARRAY(VN_beginav)[0], (SV *)begin);
    EXPECT_EQ(xs_calls, 0);  // a native BEGIN waits for the list to run
    // The lists have taken the subs over, so the globs must be empty; a further block of the same
    // name is then no redefinition.
    for (const char *name : {"main::END", "Foo::END", "main::INIT", "main::BEGIN"})
        EXPECT_EQ(GvCV(glob(name)), nullptr) << name;
    // Emptied so that the native BEGIN is not still queued when the BEGIN block below runs the
    // list.
    Vorn_av_clear(VN_beginav);

    CV *end3 = sub("END", nullptr, body_one);
    CV *init3 = sub("INIT", nullptr, body_one);
    EXPECT_EQ(AvARRAY(VN_endav)[0], (SV *)end3);
    EXPECT_EQ(AvARRAY(VN_initav)[2], (SV *)init3);
    EXPECT_EQ(GvCV(glob("main::END")), nullptr);

    // A BEGIN block in Vorn runs as soon as it is defined.
    EXPECT_EQ(sub("BEGIN", nullptr, body_mark), nullptr);
    EXPECT_EQ(SvIV(GvSV(Vorn_gv_fetchpv("main::ran", 0, SVt_PV))), 1);
    // Vorn_av_len gives the highest index, so -1 means the block was removed from the list after
    // it ran.
    EXPECT_EQ(Vorn_av_len(VN_beginav), -1);
    EXPECT_EQ(VN_compcv, unit);
}

TEST_F(SubTest, ABeginBlockAfterCompileErrorsAborts) {
    VN_error_count = 1;
    Vorn_sv_setpv(GvSV(VN_errgv), "syntax error at - line 1, near \"+;\"\n");
    // The error leaves Vorn_newSUB before its scope is closed, so the level is noted here for
    // unwinding by hand.
    I32 mark = VN_savestack_ix;
    std::string err = warned([] { sub("BEGIN", nullptr, body_mark); });
    Vorn_leave_scope(mark);  // as the eval catching it would
    EXPECT_EQ(err.rfind("syntax error at - line 1, near \"+;\"\nBEGIN not safe after errors--compilation aborted", 0),
              0u)
        << err;
    // GvSV may be null if the variable was never touched, hence the test before SvOK.
    EXPECT_FALSE(GvSV(Vorn_gv_fetchpv("main::ran", GV_ADD, SVt_PV)) &&
                 SvOK(GvSV(Vorn_gv_fetchpv("main::ran", GV_ADD, SVt_PV))));
    // Other subs lose their body and END is not collected.
    CV *cv = sub("f", nullptr, body_one);
    EXPECT_EQ(CvROOT(cv), nullptr);
    sub("END", nullptr, body_one);
    EXPECT_EQ(VN_endav, nullptr);
    // TearDown does not reset the error count, and a later test would lose its sub bodies to it.
    VN_error_count = 0;
}

TEST_F(SubTest, FormatsReplaceTheirPredecessor) {
    I32 fl = Vorn_start_subparse(1, 0);
    // Kept now, because Vorn_newFORM makes the unit current again.
    CV *form = VN_compcv;
    // A null name means STDOUT, which is why the named format further down counts as a
    // redefinition.
    Vorn_newFORM(fl, nullptr, body_one());
    GV *out = Vorn_gv_fetchpv("STDOUT", 0, SVt_PVFM);
    ASSERT_TRUE(out);
    EXPECT_EQ(GvFORM(out), form);
    EXPECT_EQ(SvTYPE(form), SVt_PVFM);
    EXPECT_EQ(CvGV(form), out);
    EXPECT_EQ(CvROOT(form)->op_type, OP_LEAVEWRITE);
    EXPECT_EQ(VN_compcv, unit);

    VN_dowarn = 1;
    std::string err = warned([] {
        I32 f2 = Vorn_start_subparse(1, 0);
        Vorn_newFORM(f2, str("STDOUT"), body_one());
    });
    EXPECT_EQ(err.rfind("Format STDOUT redefined", 0), 0u) << err;
}

TEST_F(SubTest, TheProgramBecomesTheMainOrTheEvalRoot) {
    // VN_in_eval decides where the program goes: zero gives the main root, nonzero the eval root.
    Vorn_newPROG(body_one());
    ASSERT_TRUE(VN_main_root);
    EXPECT_EQ(VN_main_root->op_next, nullptr);
    EXPECT_TRUE(VN_main_start);
    EXPECT_NE(VN_main_start->op_seq, 0);
    EXPECT_EQ(VN_compcv, nullptr);
    Vorn_op_free(VN_main_root);
    // Cleared so that nothing later follows pointers to freed ops.
    VN_main_root = VN_main_start = nullptr;

    VN_in_eval = 1 | 4;  // keeping $@
    Vorn_newPROG(body_one());
    // Reset before the assertions, since a failing ASSERT returns from the test at once.
    VN_in_eval = 0;
    ASSERT_TRUE(VN_eval_root);
    EXPECT_EQ(VN_eval_root->op_type, OP_LEAVEEVAL);
    EXPECT_TRUE(VN_eval_root->op_flags & OPf_SPECIAL);
    EXPECT_EQ(VN_eval_root->op_next, nullptr);
    EXPECT_TRUE(VN_eval_start);
    Vorn_op_free(VN_eval_root);
    VN_eval_root = VN_eval_start = nullptr;
}

TEST_F(SubTest, PackageLastsToTheEndOfItsScope) {
    I32 outer = VN_savestack_ix;
    Vorn_package(str("Foo::Bar"));
    EXPECT_EQ(VN_curstash, Vorn_gv_stashpv("Foo::Bar", 0));
    EXPECT_EQ(sv_str(VN_curstname), "Foo::Bar");
    EXPECT_EQ(VN_copline, NOLINE);
    EXPECT_EQ(VN_expect, XSTATE);
    I32 inner = VN_savestack_ix;
    Vorn_package(nullptr);
    EXPECT_EQ(VN_curstash, nullptr);
    EXPECT_EQ(sv_str(VN_curstname), "<none>");
    // Each package statement saved its predecessor, so leaving the inner scope brings back
    // Foo::Bar and leaving the outer one brings back main.
    Vorn_leave_scope(inner);
    EXPECT_EQ(sv_str(VN_curstname), "Foo::Bar");
    Vorn_leave_scope(outer);
    EXPECT_EQ(VN_curstash, VN_defstash);
}

TEST_F(SubTest, UseNeedsConstantNames) {
    // use Foo with a module or version that is not a constant.
    static OP *version, *module, *args;
    // The first module is an op that is no constant. The second version is a constant, but a
    // string, and "1.2" as a string does not count as a number.
    struct { OP *v, *m, *a; const char *message; } cases[] = {
        {nullptr, Vorn_newOP(OP_STUB, 0), nullptr, "Module name must be constant"},
        {str("1.2"), str("Foo"), str("a"), "Version number must be constant number"},
    };
    for (auto &c : cases) {
        version = c.v, module = c.m, args = c.a;
        // Vorn_utilize dies with the subparse still open; unwinding to this mark makes the unit
        // current again for the next case.
        I32 mark = VN_savestack_ix;
        std::string err;
        EXPECT_NE(vorn_catch_fn([] { Vorn_utilize(1, Vorn_start_subparse(0, 0), version, module, args); }, &err), 0);
        Vorn_leave_scope(mark);
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        // The failed call did not consume the ops, so they are freed here. The null entries of the
        // first case are accepted.
        for (OP *o : {c.v, c.m, c.a}) Vorn_op_free(o);
    }
}

TEST_F(SubTest, DoFileCallsAnImportedOverride) {
    OP *plain = Vorn_dofile(str("x.vn"));
    EXPECT_EQ(plain->op_type, OP_DOFILE);
    Vorn_op_free(plain);

    GV *gv = Vorn_gv_fetchpv("CORE::GLOBAL::do", GV_ADD, SVt_PVCV);
    Vorn_newXS("CORE::GLOBAL::do", xs_other, "x.c");
    // Defining the sub is not enough: the override is used when its glob is marked as imported,
    // which is done by hand here. The file name then becomes an argument of a sub call instead of
    // an OP_DOFILE.
    GvFLAGS(gv) |= GVf_IMPORTED_CV;
    OP *call = Vorn_dofile(str("x.vn"));
    EXPECT_EQ(call->op_type, OP_ENTERSUB);
    Vorn_op_free(call);
}
