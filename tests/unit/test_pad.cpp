// Lexical pads: declaring, introducing and ending my variables, the
// visibility rules of lookups, closure capture through the units around
// and through the context stack, temporaries, and cloning.
#include "support.h"
#include <string.h>

namespace {

class PadTest : public VornTest {
protected:
    I32 floor = 0;
    CV *unit = nullptr;  // the unit the test compiles into, like a main program

    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        floor = Vorn_start_subparse(0, CVf_UNIQUE);
        unit = VN_compcv;
    }
    void TearDown() override {
        VN_dowarn = 0;
        Vorn_leave_scope(floor);
        Vorn_sv_free((SV *)unit);
        VornTest::TearDown();
    }

    static SV *name_at(I32 ix) { return AvARRAY(VN_comppad_name)[ix]; }
    static SV *names_of(CV *cv, I32 ix) { return AvARRAY((AV *)AvARRAY(CvPADLIST(cv))[0])[ix]; }
    static SV *pad_of(CV *cv, I32 ix) { return AvARRAY((AV *)AvARRAY(CvPADLIST(cv))[1])[ix]; }

    // A statement built: pending names become visible from the next one.
    static U32 statement() { return Vorn_intro_my(); }
    // What a block end does to the names declared since fill.
    static void close_block(I32 fill) {
        Vorn_pad_leavemy(fill);
        VN_cop_seqmax++;
    }
    // A nested unit of the given flags inside the current one.
    static CV *nested(U32 flags, I32 *fl) {
        *fl = Vorn_start_subparse(0, flags);
        return VN_compcv;
    }
};

}  // namespace

TEST_F(PadTest, NameRecordsCarryTheirScopeInTheDoubleAndIntegerSlots) {
    I32 x = Vorn_pad_allocmy("$x");
    I32 a = Vorn_pad_allocmy("@a");
    I32 h = Vorn_pad_allocmy("%h");
    EXPECT_EQ(x, 1);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(h, 3);

    SV *n = name_at(x);
    EXPECT_EQ(SvTYPE(n), SVt_PVNV);
    EXPECT_EQ(sv_str(n), "$x");
    EXPECT_EQ(SvNVX(n), 999999999.0);  // not yet visible
    EXPECT_EQ(SvIVX(n), 0);            // pending
    EXPECT_EQ(SvTYPE(VN_curpad[a]), SVt_PVAV);
    EXPECT_EQ(SvTYPE(VN_curpad[h]), SVt_PVHV);
    for (I32 ix : {x, a, h})
        EXPECT_EQ(VN_curpad[ix]->flags & (SVs_PAD_LEXICAL | SVs_PAD_INUSE), SVs_PAD_LEXICAL | SVs_PAD_INUSE);
    EXPECT_EQ(VN_min_intro_pending, x);
    EXPECT_EQ(VN_max_intro_pending, h);

    U32 seq = VN_cop_seqmax;
    EXPECT_EQ(statement(), seq);
    EXPECT_EQ(VN_cop_seqmax, seq + 1);
    EXPECT_EQ(SvNVX(n), (NV)seq);
    EXPECT_EQ(SvIVX(n), PAD_MAX);
    EXPECT_EQ(VN_min_intro_pending, 0);
    EXPECT_EQ(VN_comppad_name_fill, h);
    // Nothing pending: the statement gets the same number, which stays.
    EXPECT_EQ(statement(), seq + 1);
    EXPECT_EQ(VN_cop_seqmax, seq + 1);
}

TEST_F(PadTest, ADeclarationIsVisibleFromTheNextStatementToTheBlockEnd) {
    I32 x = Vorn_pad_allocmy("$x");
    EXPECT_EQ(Vorn_pad_findmy("$x"), -1);  // only remembered while pending
    statement();
    EXPECT_EQ(Vorn_pad_findmy("$x"), x);
    close_block(0);
    EXPECT_EQ(SvIVX(name_at(x)), (IV)VN_cop_seqmax - 1);
    EXPECT_EQ(Vorn_pad_findmy("$x"), -1);
    EXPECT_EQ(Vorn_pad_findmy("$y"), -1);
}

TEST_F(PadTest, TheDeclaringStatementStillSeesTheOuterVariable) {
    // my $x = 1; { my $x = $x; ... }
    I32 outer = Vorn_pad_allocmy("$x");
    statement();
    I32 fill = AvFILLp(VN_comppad_name);
    I32 inner = Vorn_pad_allocmy("$x");
    EXPECT_EQ(Vorn_pad_findmy("$x"), outer);
    statement();
    EXPECT_EQ(Vorn_pad_findmy("$x"), inner);
    close_block(fill);
    EXPECT_EQ(Vorn_pad_findmy("$x"), outer);
}

TEST_F(PadTest, APendingDeclarationEndsTheCaptureOfTheSameName) {
    // my $x; sub { my $x = $x; $x }
    I32 x = Vorn_pad_allocmy("$x");
    statement();
    I32 fl;
    nested(CVf_ANON, &fl);
    I32 mine = Vorn_pad_allocmy("$x");
    U32 seq = VN_cop_seqmax;
    I32 alias = Vorn_pad_findmy("$x");
    EXPECT_NE(alias, mine);
    EXPECT_EQ(VN_curpad[alias], pad_of(unit, x));
    EXPECT_EQ(SvIVX(name_at(alias)), (IV)seq);
    statement();
    EXPECT_EQ(Vorn_pad_findmy("$x"), mine);
    CV *anon = VN_compcv;
    Vorn_leave_scope(fl);
    Vorn_sv_free((SV *)anon);
}

TEST_F(PadTest, DeclaringWarnsAboutMaskingAndRejectsGlobals) {
    VN_dowarn = 1;
    std::string err;
    Vorn_pad_allocmy("$x");
    vorn_catch_fn([] { Vorn_pad_allocmy("$x"); }, &err);
    EXPECT_EQ(err.rfind("\"my\" variable $x masks earlier declaration in same statement", 0), 0u) << err;
    statement();
    vorn_catch_fn([] { Vorn_pad_allocmy("$x"); }, &err);
    EXPECT_EQ(err.rfind("\"my\" variable $x masks earlier declaration in same scope", 0), 0u) << err;
    // A name of an enclosing block is not in the same scope.
    statement();
    Vorn_block_start(1);
    vorn_catch_fn([] { Vorn_pad_allocmy("$x"); }, &err);
    EXPECT_EQ(err, "");

    struct { const char *name, *message; } bad[] = {
        {"$_", "Can't use global $_ in \"my\""},
        {"$1", "Can't use global $1 in \"my\""},
        {"$\010", "Can't use global $^H in \"my\""},
    };
    for (auto &c : bad) {
        EXPECT_NE(vorn_catch_fn([&] { Vorn_pad_allocmy(c.name); }, &err), 0);
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    }
    EXPECT_EQ(vorn_catch_fn([] { Vorn_pad_allocmy("$_x"); }, &err), 0);
}

TEST_F(PadTest, ATypedDeclarationCarriesItsClass) {
    HV *cls = Vorn_gv_stashpv("Dog", 1);
    VN_in_my_stash = cls;
    I32 x = Vorn_pad_allocmy("$rex");
    std::string err;
    EXPECT_NE(vorn_catch_fn([] { Vorn_pad_allocmy("@pack"); }, &err), 0);
    EXPECT_EQ(err.rfind("Can't declare class for non-scalar @pack in \"my\"", 0), 0u) << err;
    VN_in_my_stash = nullptr;
    SV *n = name_at(x);
    EXPECT_TRUE(SvOBJECT(n));
    EXPECT_EQ(SvSTASH(n), cls);
    statement();

    // A capture of it is typed too.
    I32 fl;
    CV *inner = nested(0, &fl);
    I32 c = Vorn_pad_findmy("$rex");
    EXPECT_EQ(SvSTASH(name_at(c)), cls);
    Vorn_leave_scope(fl);
    Vorn_sv_free((SV *)inner);
}

TEST_F(PadTest, TemporariesSkipNamedAndBusySlots) {
    I32 m = Vorn_pad_allocmy("$m");
    I32 t1 = Vorn_pad_alloc(OP_ADD, SVs_PAD_TEMP);
    I32 t2 = Vorn_pad_alloc(OP_ADD, SVs_PAD_TEMP);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(t1, 2);
    EXPECT_EQ(t2, 3);
    EXPECT_TRUE(VN_curpad[t1]->flags & SVs_PAD_TEMP);

    // A my slot is appended even when a temporary was freed below.
    Vorn_pad_free(t1);
    EXPECT_FALSE(VN_curpad[t1]->flags & SVs_PAD_TEMP);
    I32 m2 = Vorn_pad_allocmy("$n");
    EXPECT_EQ(m2, 4);
    // The freed temporary is handed out again; the busy and named ones
    // are skipped.
    EXPECT_EQ(Vorn_pad_alloc(OP_ADD, SVs_PAD_TEMP), t1);
    EXPECT_EQ(Vorn_pad_alloc(OP_ADD, SVs_PAD_TEMP), 5);
    EXPECT_EQ(Vorn_pad_sv(t2), VN_curpad[t2]);

    // Swiping hands the entry over and leaves a fresh temporary.
    SV *taken = VN_curpad[t2];
    Vorn_pad_swipe(t2);
    EXPECT_NE(VN_curpad[t2], taken);
    EXPECT_EQ(VN_curpad[t2]->flags & (SVs_PAD_TEMP | SVs_PAD_INUSE), SVs_PAD_TEMP | SVs_PAD_INUSE);
    EXPECT_FALSE(taken->flags & SVs_PAD_TEMP);
    Vorn_sv_free(taken);
    EXPECT_EQ(VN_padix, t2 - 1);
}

TEST_F(PadTest, PadChecksPanic) {
    std::string err;
    struct { void (*fn)(); const char *message; } cases[] = {
        {[] { Vorn_pad_sv(0); }, "panic: pad_sv po"},
        {[] { Vorn_pad_free(0); }, "panic: pad_free po"},
        {[] { Vorn_pad_swipe(0); }, "panic: pad_swipe po"},
        {[] { SV **keep = VN_curpad; VN_curpad = keep + 1; Vorn_pad_alloc(OP_ADD, SVs_PAD_TEMP); }, "panic: pad_alloc"},
        {[] { SV **keep = VN_curpad; VN_curpad = keep + 1; Vorn_pad_free(1); }, "panic: pad_free curpad"},
        {[] { SV **keep = VN_curpad; VN_curpad = keep + 1; Vorn_pad_swipe(1); }, "panic: pad_swipe curpad"},
    };
    Vorn_pad_alloc(OP_ADD, SVs_PAD_TEMP);
    for (auto &c : cases) {
        SV **keep = VN_curpad;
        EXPECT_NE(vorn_catch(
                      [](void *p) { (*(void (**)())p)(); }, &c.fn, &err),
                  0);
        VN_curpad = keep;
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    }
    // Without a current pad (a tree freed outside compilation) a target
    // is not returned anywhere.
    VN_curpad = nullptr;
    Vorn_pad_free(1);
    VN_curpad = AvARRAY(VN_comppad);
}

TEST_F(PadTest, ACaptureIsAFakeNameSharingTheOuterVariable) {
    // sub outer { my $v; sub { $v } }
    I32 fo;
    CV *outer = nested(0, &fo);
    I32 v = Vorn_pad_allocmy("$v");
    statement();
    I32 fa;
    CV *anon = nested(CVf_ANON, &fa);
    U32 now = VN_cop_seqmax - 1;  // the statement being compiled
    VN_compiling.cop_seq = now;
    I32 k = Vorn_pad_findmy("$v");
    ASSERT_GT(k, 0);
    SV *n = name_at(k);
    EXPECT_TRUE(SvFAKE(n));
    EXPECT_EQ(sv_str(n), "$v");
    EXPECT_EQ(SvNVX(n), (NV)now);
    EXPECT_EQ(SvIVX(n), PAD_MAX);
    EXPECT_EQ(VN_curpad[k], pad_of(outer, v));
    EXPECT_TRUE(CvFLAGS(anon) & CVf_CLONE);
    EXPECT_FALSE(CvFLAGS(outer) & CVf_CLONE);
    // The capture is a name of the unit now: found without searching out.
    EXPECT_EQ(Vorn_pad_findmy("$v"), k);
    EXPECT_EQ(AvFILLp(VN_comppad_name), k);
    VN_compiling.cop_seq = 0;
    Vorn_leave_scope(fa);
    Vorn_leave_scope(fo);
    Vorn_sv_free((SV *)anon);
    Vorn_sv_free((SV *)outer);
}

TEST_F(PadTest, CapturesMarkAnonymousUnitsAndWarnAboutNamedOnes) {
    VN_dowarn = 1;
    std::string err;
    // sub a { my ($x, $z); sub b { $x } }: b would keep a's first $x.
    I32 fa, fb, fc;
    CV *a = nested(0, &fa);
    Vorn_pad_allocmy("$x");
    Vorn_pad_allocmy("$z");
    statement();
    CV *b = nested(0, &fb);
    vorn_catch_fn([] { Vorn_pad_findmy("$x"); }, &err);
    EXPECT_EQ(err.rfind("Variable \"$x\" will not stay shared", 0), 0u) << err;
    // A capture of a capture is silent.
    CV *c = nested(0, &fc);
    vorn_catch_fn([] { Vorn_pad_findmy("$x"); }, &err);
    EXPECT_EQ(err, "");
    Vorn_leave_scope(fc);
    Vorn_sv_free((SV *)c);

    // sub { sub { $y; $z } } inside b: both anonymous units are closures,
    // and the named b on the way to a cannot provide a's $z.
    Vorn_pad_allocmy("$y");
    statement();
    CV *anon1 = nested(CVf_ANON, &fc);
    I32 fd;
    CV *anon2 = nested(CVf_ANON, &fd);
    EXPECT_GT(Vorn_pad_findmy("$y"), 0);
    EXPECT_TRUE(CvFLAGS(anon2) & CVf_CLONE);
    EXPECT_TRUE(CvFLAGS(anon1) & CVf_CLONE);
    EXPECT_FALSE(CvFLAGS(b) & CVf_CLONE);
    vorn_catch_fn([] { Vorn_pad_findmy("$z"); }, &err);
    EXPECT_EQ(err.rfind("Variable \"$z\" may be unavailable", 0), 0u) << err;
    Vorn_leave_scope(fd);
    Vorn_leave_scope(fc);
    Vorn_leave_scope(fb);
    Vorn_leave_scope(fa);
    for (CV *cv : {anon2, anon1, b, a}) Vorn_sv_free((SV *)cv);
}

TEST_F(PadTest, EachCloneCapturesTheVariableCurrentWhenItIsMade) {
    // sub mk { my $v; my @w; sub { my $own; $v } }
    I32 fm, fa;
    CV *mk = nested(0, &fm);
    I32 v = Vorn_pad_allocmy("$v");
    statement();
    CV *anon = nested(CVf_ANON, &fa);
    I32 own = Vorn_pad_allocmy("$own");
    statement();
    I32 k = Vorn_pad_findmy("$v");
    I32 tmp = Vorn_pad_alloc(OP_ADD, SVs_PAD_TEMP);
    close_block(0);
    Vorn_leave_scope(fa);
    close_block(0);
    Vorn_leave_scope(fm);

    // mk running: each call has a fresh $v.
    CvDEPTH(mk) = 1;
    AV *mkpad = (AV *)AvARRAY(CvPADLIST(mk))[1];
    SV *first = pad_of(mk, v);
    CV *c1 = Vorn_cv_clone(anon);
    Vorn_av_store(mkpad, v, Vorn_newSViv(2));
    SV *second = pad_of(mk, v);
    CV *c2 = Vorn_cv_clone(anon);
    EXPECT_EQ(pad_of(c1, k), first);
    EXPECT_EQ(pad_of(c2, k), second);
    EXPECT_EQ(SvREFCNT(second), 2u);

    for (CV *c : {c1, c2}) {
        EXPECT_EQ(CvFLAGS(c) & (CVf_CLONED | CVf_ANON), (U16)(CVf_CLONED | CVf_ANON));
        EXPECT_EQ(CvOUTSIDE(c), mk);
        EXPECT_EQ(CvROOT(c), CvROOT(anon));
        SV *args = pad_of(c, 0);
        EXPECT_EQ(SvTYPE(args), SVt_PVAV);
        EXPECT_TRUE(AvFLAGS((AV *)args) & AVf_REIFY);
        // Own variables and temporaries are new for every clone.
        EXPECT_NE(pad_of(c, own), pad_of(anon, own));
        EXPECT_TRUE(pad_of(c, own)->flags & SVs_PAD_LEXICAL);
        EXPECT_TRUE(pad_of(c, tmp)->flags & SVs_PAD_TEMP);
        EXPECT_EQ(names_of(c, k), names_of(anon, k));
    }
    EXPECT_NE(pad_of(c1, own), pad_of(c2, own));

    // mk not running: there is no current $v, the prototype's serves.
    CvDEPTH(mk) = 0;
    CV *c3 = Vorn_cv_clone(anon);
    EXPECT_EQ(pad_of(c3, k), pad_of(anon, k));

    for (CV *cv : {c1, c2, c3, anon, mk}) Vorn_sv_free((SV *)cv);
}

TEST_F(PadTest, ClosuresInsideAClosureAreClonedWithIt) {
    // sub mk { my $v; sub { sub { $v } } }
    I32 fm, fa, fi;
    CV *mk = nested(0, &fm);
    I32 v = Vorn_pad_allocmy("$v");
    statement();
    CV *anon = nested(CVf_ANON, &fa);
    CV *inner = nested(CVf_ANON, &fi);
    I32 k = Vorn_pad_findmy("$v");
    close_block(0);
    Vorn_leave_scope(fi);
    // What ck_anoncode leaves: the prototype in a my slot named "&".
    I32 amp = Vorn_pad_alloc(OP_ANONCODE, SVs_PAD_LEXICAL);
    SV *ampname = Vorn_newSVpv("&", 1);
    Vorn_sv_upgrade(ampname, SVt_PVNV);
    Vorn_av_store(VN_comppad_name, amp, ampname);
    Vorn_av_store(VN_comppad, amp, (SV *)inner);
    VN_curpad = AvARRAY(VN_comppad);
    close_block(0);
    Vorn_leave_scope(fa);
    Vorn_leave_scope(fm);

    CvDEPTH(mk) = 1;
    CV *c = Vorn_cv_clone(anon);
    CV *kid = (CV *)pad_of(c, amp);
    EXPECT_NE(kid, inner);
    EXPECT_EQ(CvOUTSIDE(kid), c);
    EXPECT_TRUE(CvFLAGS(kid) & CVf_CLONE);
    EXPECT_TRUE(((SV *)kid)->flags & SVs_PAD_LEXICAL);
    EXPECT_EQ(pad_of(kid, k), pad_of(mk, v));
    CvDEPTH(mk) = 0;
    for (CV *cv : {c, anon, mk}) Vorn_sv_free((SV *)cv);
}

TEST_F(PadTest, AStringEvalSeesWhatItsCallingStatementSees) {
    // sub f { my $x = 1; eval '$x'; my $x = 2 } with the eval compiling
    I32 ff;
    CV *f = nested(0, &ff);
    I32 x1 = Vorn_pad_allocmy("$x");
    statement();
    COP caller{};
    caller.cop_seq = VN_cop_seqmax;
    VN_cop_seqmax++;
    I32 x2 = Vorn_pad_allocmy("$x");
    statement();
    Vorn_leave_scope(ff);
    CvDEPTH(f) = 1;

    CONTEXT *cx;
    PUSHBLOCK(cx, CX_SUB, VN_stack_sp, GIMME_SCALAR);
    PUSHSUB(cx, f, 0);
    I32 sub_ix = cxstack_ix;
    PUSHBLOCK(cx, CX_EVAL | CX_REAL_EVAL, VN_stack_sp, GIMME_SCALAR);
    PUSHEVAL(cx, OP_ENTEREVAL, nullptr);
    cx->u.blk.saved_cop = &caller;

    struct { CV *outside; const char *what; } cases[] = {
        {f, "the eval's outer unit"},
        {nullptr, "the context stack"},
    };
    for (auto &c : cases) {
        I32 fe = VN_savestack_ix;
        SAVESPTR(VN_compcv);
        VN_compcv = c.outside;
        Vorn_start_subparse(0, CVf_UNIQUE);
        CV *e = VN_compcv;
        I32 k = Vorn_pad_findmy("$x");
        ASSERT_GT(k, 0) << c.what;
        EXPECT_EQ(VN_curpad[k], pad_of(f, x1)) << c.what;
        EXPECT_NE(VN_curpad[k], pad_of(f, x2)) << c.what;
        Vorn_leave_scope(fe);
        Vorn_sv_free((SV *)e);
    }

    // A required file has a scope of its own.
    PUSHBLOCK(cx, CX_EVAL, VN_stack_sp, GIMME_SCALAR);
    PUSHEVAL(cx, OP_REQUIRE, nullptr);
    I32 fe = VN_savestack_ix;
    SAVESPTR(VN_compcv);
    VN_compcv = nullptr;
    Vorn_start_subparse(0, CVf_UNIQUE);
    CV *e = VN_compcv;
    EXPECT_EQ(Vorn_pad_findmy("$x"), -1);
    Vorn_leave_scope(fe);
    Vorn_sv_free((SV *)e);

    cxstack_ix = sub_ix - 1;
    CvDEPTH(f) = 0;
    Vorn_sv_free((SV *)f);
}

TEST_F(PadTest, UndefiningReleasesTheBodyAndPads) {
    I32 fs;
    CV *cv = nested(0, &fs);
    Vorn_pad_allocmy("$x");
    AV *padlist = CvPADLIST(cv);
    SvREFCNT_inc(padlist);
    CvROOT(cv) = Vorn_newOP(OP_STUB, 0);
    CvDEPTH(cv) = 1;
    std::string err;
    EXPECT_NE(vorn_catch_fn([&] { Vorn_cv_undef(cv); }, &err), 0);
    EXPECT_EQ(err.rfind("Can't undef active subroutine", 0), 0u) << err;
    CvDEPTH(cv) = 0;

    // Undefined while being compiled: its pads stop being current.
    Vorn_cv_undef(cv);
    EXPECT_EQ(CvROOT(cv), nullptr);
    EXPECT_EQ(CvPADLIST(cv), nullptr);
    EXPECT_EQ(CvOUTSIDE(cv), nullptr);
    EXPECT_EQ(VN_comppad, nullptr);
    EXPECT_EQ(VN_comppad_name, nullptr);
    EXPECT_EQ(VN_curpad, nullptr);
    EXPECT_EQ(SvREFCNT(padlist), 1u);
    Vorn_sv_free((SV *)padlist);
    Vorn_leave_scope(fs);
    Vorn_sv_free((SV *)cv);
}
