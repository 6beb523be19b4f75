// The error path and the control ops from C: message suffixes, fatal
// warning categories, the __DIE__ and __WARN__ hooks and the stack sets
// they run on, dies unwinding across stack sets, code compiled for
// patterns, and the debugger's statement op.
#include "support.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct XsArgs {
    SV **mark;
    I32 items;
};
XsArgs xs_args() {
    I32 ax = POPMARK;
    SV **mark = VN_stack_base + ax;
    return {mark, (I32)(VN_stack_sp - mark)};
}

CV *new_xsub(const char *name, void (*fn)(CV *), void *any = nullptr) {
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
    CvXSUB(cv) = fn;
    CvXSUBANY(cv) = any;
    if (name) {
        GV *gv = Vorn_gv_fetchpv(name, GV_ADD | GV_ADDMULTI, SVt_PVCV);
        Vorn_sv_free((SV *)GvCV(gv));
        GvCV(gv) = cv;
        GvCVGEN(gv) = 0;
        CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
        CvSTASH(cv) = GvSTASH(gv);
        VN_sub_generation++;
    }
    return cv;
}

std::string mess(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *sv = Vorn_mess(pat, &args);
    va_end(args);
    return sv_str(sv);
}

// What a hook saw: the stack set it ran on and its argument.
struct HookCall {
    I32 kind;
    std::string arg;
    bool readonly;
};
std::vector<HookCall> hook_calls;

void xs_record_hook(CV *) {
    XsArgs a = xs_args();
    SV *arg = a.items ? a.mark[1] : nullptr;
    hook_calls.push_back({VN_curstackinfo->kind, arg ? sv_str(arg) : "", arg && SvREADONLY(arg)});
    VN_stack_sp = a.mark;
}

// A die hook that composes messages of its own, long enough to move the
// message buffer, before it returns.
void xs_noisy_hook(CV *) {
    XsArgs a = xs_args();
    std::string big(4000, 'z');
    Vorn_form("%s", big.c_str());
    VN_stack_sp = a.mark;
}

void xs_croak(CV *cv) {
    (void)xs_args();
    Vorn_croak("%s", (const char *)CvXSUBANY(cv));
}

// Dies from a stack set of its own, as a tie method or overload would.
void xs_croak_nested(CV *cv) {
    (void)xs_args();
    Vorn_push_stackinfo(SI_MAGIC);
    Vorn_croak("%s", (const char *)CvXSUBANY(cv));
}

class Control : public VornTest {
protected:
    COP statement = {};
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        statement.cop_stash = VN_defstash;
        VN_curcop = &statement;
        hook_calls.clear();
    }
    void TearDown() override {
        Vorn_sv_free(VN_diehook);
        Vorn_sv_free(VN_warnhook);
        VN_diehook = VN_warnhook = nullptr;
        VN_stack_sp = VN_stack_base;
        VN_dowarn = 0;
        VN_dirty = false;
        VN_last_in_gv = nullptr;
        VN_curcop = &VN_compiling;
        VornTest::TearDown();
    }
    SV *errsv() { return GvSV(VN_errgv); }
    void at_line(const char *file, U16 line) {
        statement.cop_filegv = Vorn_gv_fetchfile(file);
        statement.cop_line = line;
    }
    // Calls the code under an eval; returns the number of results.
    I32 call_eval(CV *cv) {
        PUSHMARK(VN_stack_sp);
        return vorn_call_sv((SV *)cv, G_EVAL | G_DISCARD);
    }
    SV *eval_pv(const char *src) { return vorn_eval_pv(src, 1); }
};

// ------------------------------------------------------------------
// Composing messages

TEST_F(Control, MessageSuffixNamesStatementAndLastInputLine) {
    at_line("t.vn", 3);
    EXPECT_EQ(mess("x\n"), "x\n");
    EXPECT_EQ(mess("x %d", 5), "x 5 at t.vn line 3.\n");
    GV *fh = Vorn_gv_fetchpv("FH", GV_ADD, SVt_PVIO);
    Vorn_gv_IOadd(fh);
    IoLINES(GvIOp(fh)) = 2;
    VN_last_in_gv = fh;
    EXPECT_EQ(mess("x"), "x at t.vn line 3, <FH> line 2.\n");
    // A separator other than one newline counts chunks.
    SV *rs = VN_rs;
    VN_rs = Vorn_newSVpv("z", 0);
    EXPECT_EQ(mess("x"), "x at t.vn line 3, <FH> chunk 2.\n");
    Vorn_sv_free(VN_rs);
    VN_rs = rs;
    // The ARGV handle goes unnamed; a handle with no lines read is left out.
    VN_argvgv = Vorn_gv_fetchpv("ARGV", GV_ADD, SVt_PVIO);
    Vorn_gv_IOadd(VN_argvgv);
    IoLINES(GvIOp(VN_argvgv)) = 7;
    VN_last_in_gv = VN_argvgv;
    EXPECT_EQ(mess("x"), "x at t.vn line 3, <> line 7.\n");
    IoLINES(GvIOp(VN_argvgv)) = 0;
    EXPECT_EQ(mess("x"), "x at t.vn line 3.\n");
    statement.cop_line = 0;
    EXPECT_EQ(mess("x"), "x.\n");
    VN_dirty = true;
    EXPECT_EQ(mess("x"), "x during global destruction.\n");
}

// ------------------------------------------------------------------
// Warnings

TEST_F(Control, WarnerDiesForAFatalCategoryAndWarnsOtherwise) {
    at_line("w.vn", 4);
    const U32 cat = 19;
    // Bits 38 and 39 of the statement's string: on, fatal.
    statement.cop_warnings = Vorn_newSVpvn("\0\0\0\0\x40\0", 6);
    ASSERT_TRUE(Vorn_ckwarn(cat));
    std::string err;
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_warner(cat, "soft %s", "one"); }, &err), 0);
    EXPECT_EQ(err, "soft one at w.vn line 4.\n");
    SvPVX(statement.cop_warnings)[4] = (char)0xC0;
    static CV *cv;
    cv = new_xsub(nullptr, [](CV *) {
        (void)xs_args();
        Vorn_warner(19, "hard");
    });
    EXPECT_EQ(vorn_catch_fn([&] { call_eval(cv); }, &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(sv_str(errsv()), "hard at w.vn line 4.\n");
    Vorn_sv_free((SV *)cv);
    Vorn_sv_free(statement.cop_warnings);
    statement.cop_warnings = nullptr;
}

// ------------------------------------------------------------------
// Hooks

TEST_F(Control, HooksSeeAReadOnlyCopyOnTheirOwnStackSets) {
    at_line("h.vn", 2);
    CV *hook = new_xsub(nullptr, xs_record_hook);
    VN_warnhook = Vorn_newRV((SV *)hook);
    VN_diehook = Vorn_newRV((SV *)hook);
    std::string err;
    vorn_catch_fn([] { Vorn_warn("careful"); }, &err);
    EXPECT_EQ(err, "") << "a warning taken by the hook is not printed";
    CV *dies = new_xsub(nullptr, xs_croak, (void *)"fatal\n");
    call_eval(dies);
    ASSERT_EQ(hook_calls.size(), 2u);
    EXPECT_EQ(hook_calls[0].kind, SI_WARNHOOK);
    EXPECT_EQ(hook_calls[0].arg, "careful at h.vn line 2.\n");
    EXPECT_TRUE(hook_calls[0].readonly);
    EXPECT_EQ(hook_calls[1].kind, SI_DIEHOOK);
    EXPECT_EQ(hook_calls[1].arg, "fatal\n");
    EXPECT_EQ(sv_str(errsv()), "fatal\n");
    EXPECT_EQ(VN_curstackinfo->kind, SI_MAIN);
    Vorn_sv_free((SV *)dies);
    Vorn_sv_free((SV *)hook);
}

// The die goes on with the message it composed, whatever the hook wrote
// into the message buffer meanwhile.
TEST_F(Control, DieHookCannotClobberTheMessage) {
    at_line("h.vn", 9);
    CV *hook = new_xsub(nullptr, xs_noisy_hook);
    VN_diehook = Vorn_newRV((SV *)hook);
    CV *dies = new_xsub(nullptr, xs_croak, (void *)"the real message");
    call_eval(dies);
    EXPECT_EQ(sv_str(errsv()), "the real message at h.vn line 9.\n");
    std::string err;
    EXPECT_EQ(vorn_catch_fn([] { Vorn_croak("uncaught"); }, &err), 2);
    EXPECT_EQ(err, "uncaught at h.vn line 9.\n");
    VN_statusvalue = 0;
    Vorn_sv_free((SV *)dies);
    Vorn_sv_free((SV *)hook);
}

// ------------------------------------------------------------------
// Unwinding

TEST_F(Control, DieInANestedStackSetUnwindsToTheEvalBelow) {
    STACKINFO *main_si = VN_curstackinfo;
    CV *dies = new_xsub(nullptr, xs_croak_nested, (void *)"deep\n");
    EXPECT_EQ(call_eval(dies), 0);
    EXPECT_EQ(sv_str(errsv()), "deep\n");
    EXPECT_EQ(VN_curstackinfo, main_si);
    EXPECT_EQ(cxstack_ix, -1);
    EXPECT_EQ(VN_in_eval, 0u);
    Vorn_sv_free((SV *)dies);
}

// Under the start environment alone a die hands back the op the eval
// resumes at instead of jumping; a null pattern rethrows $@.
TEST_F(Control, DieReturnsTheRestartOpWithoutAnOuterEnvironment) {
    ASSERT_EQ(VN_top_env, &VN_start_env);
    OP after = {};
    ENTER;
    Vorn_push_return(&after);
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_EVAL, VN_stack_sp, GIMME_SCALAR);
    PUSHEVAL(cx, OP_ENTERTRY, (SV *)0);
    VN_in_eval = 1;
    Vorn_sv_setpv(errsv(), "again\n");
    EXPECT_EQ(Vorn_die(nullptr), &after);
    EXPECT_EQ(sv_str(errsv()), "again\n");
    EXPECT_EQ(VN_restartop, &after);
    EXPECT_EQ(cxstack_ix, -1);
    // The eval's value in scalar context.
    EXPECT_EQ(*VN_stack_sp, &VN_sv_undef);
    VN_restartop = nullptr;
}

// ------------------------------------------------------------------
// Code compiled at run time

TEST_F(Control, PatternCodeCompilesIntoAUnitOfItsOwn) {
    SV *src = Vorn_sv_2mortal(Vorn_newSVpv("$main::hit = 7", 0));
    OP *root = nullptr;
    AV *pad = nullptr;
    U32 seq = VN_evalseq;
    OP *start = Vorn_sv_compile_2op(src, &root, "re", &pad);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(root->op_type, OP_NULL) << "the root stays only to free the tree";
    // The unit's source glob is gone from the main package again.
    char name[32];
    snprintf(name, sizeof name, "_<(re_eval %lu)", (unsigned long)(seq + 1));
    EXPECT_FALSE(Vorn_hv_exists(VN_defstash, name, (U32)strlen(name)));
    SV **saved_pad = VN_curpad;
    VN_curpad = AvARRAY(pad);
    VN_op = start;
    VN_runops();
    VN_curpad = saved_pad;
    VN_curcop = &statement;
    EXPECT_EQ(SvIV(vorn_get_sv("main::hit", 0)), 7);
    Vorn_op_free(root);
    Vorn_sv_free((SV *)pad);
    VN_stack_sp = VN_stack_base;

    std::string err;
    EXPECT_EQ(vorn_catch_fn(
                  [] {
                      OP *r;
                      AV *p;
                      Vorn_sv_compile_2op(Vorn_sv_2mortal(Vorn_newSVpv("1 +", 0)), &r, "re", &p);
                  },
                  &err),
              2);
    EXPECT_NE(err.find("Compilation failed in regexp"), std::string::npos) << err;
    VN_statusvalue = 0;
}

// ------------------------------------------------------------------
// The debugger's statement

TEST_F(Control, DebuggerStatementCallsDbDbWhenAsked) {
    eval_pv("sub DB::DB { $main::dbcalls++ } 1");
    VN_DBgv = Vorn_gv_fetchpv("DB::DB", GV_ADD, SVt_PVCV);
    COP *dbstate = (COP *)calloc(1, sizeof(COP));
    dbstate->op_type = OP_DBSTATE;
    dbstate->op_ppaddr = VN_ppaddr[OP_DBSTATE];
    dbstate->cop_stash = VN_defstash;
    dbstate->cop_line = 5;
    dbstate->cop_filegv = Vorn_gv_fetchfile("db.vn");
    VN_op = (OP *)dbstate;
    VN_runops();
    SV *calls = vorn_get_sv("main::dbcalls", 0);
    EXPECT_TRUE(!calls || !SvTRUE(calls)) << "nothing asked for the debugger";
    dbstate->op_private = 1;
    VN_op = (OP *)dbstate;
    VN_runops();
    EXPECT_EQ(SvIV(vorn_get_sv("main::dbcalls", 0)), 1);
    EXPECT_EQ(VN_curcop, dbstate);
    VN_curcop = &statement;
    // Without DB::DB the statement dies.
    VN_DBgv = Vorn_gv_fetchpv("DB::none", GV_ADD, SVt_PVCV);
    std::string err;
    EXPECT_EQ(vorn_catch_fn(
                  [&] {
                      VN_op = (OP *)dbstate;
                      VN_runops();
                  },
                  &err),
              2);
    EXPECT_EQ(err, "No DB::DB routine defined at db.vn line 5.\n");
    VN_statusvalue = 0;
    VN_DBgv = nullptr;
    VN_curcop = &statement;
    free(dbstate);
}

}  // namespace
