// The call-in interface, and the subroutine calls behind it: native and
// hand-built subs called through vorn_call_sv with each flag, dies with
// and without G_EVAL, methods, destructors, deep recursion, and the
// BEGIN/END list runner.
#include "support.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------------
// Native subs

struct XsArgs {
    // The slot just below the first argument: arguments are mark[1] to mark[items], and results
    // are written from the same place.
    SV **mark;
    I32 items;
};
// What a native sub does first: take its mark.
XsArgs xs_args() {
    // Each call must pop exactly one mark. A native sub that skipped this would leave the next one
    // reading the wrong arguments.
    I32 ax = POPMARK;
    SV **mark = VN_stack_base + ax;
    return {mark, (I32)(VN_stack_sp - mark)};
}
void xs_return(const XsArgs &a, std::initializer_list<SV *> values) {
    // Results overwrite the arguments, starting right after the mark. With no values sp ends at
    // the mark itself, which means an empty result.
    SV **sp = a.mark;
    // Growing may move the stack, so writing goes on through the pointer it returns and a.mark
    // must not be used after it.
    if (VN_stack_max - sp < (int)values.size()) sp = Vorn_stack_grow(sp, sp, (int)values.size());
    for (SV *v : values) *++sp = v;
    VN_stack_sp = sp;
}

// A native sub, installed under name when one is given.
CV *new_xsub(const char *name, void (*fn)(CV *), void *any = nullptr) {
    // Made with one reference. An unnamed sub leaves it with the caller, who has to free it; a
    // named one gives it to the glob and must not be freed by the test.
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
    CvXSUB(cv) = fn;
    CvXSUBANY(cv) = any;
    if (name) {
        GV *gv = Vorn_gv_fetchpv(name, GV_ADD | GV_ADDMULTI, SVt_PVCV);
        // The glob gives up its reference to the previous code value before the slot is
        // overwritten.
        Vorn_sv_free((SV *)GvCV(gv));
        GvCV(gv) = cv;
        GvCVGEN(gv) = 0;
        CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
        CvSTASH(cv) = GvSTASH(gv);
        VN_sub_generation++;
    }
    return cv;
}

// Returns its arguments in reverse order.
void xs_reverse(CV *) {
    XsArgs a = xs_args();
    // Copied first, because the results go into the same slots: for (a, b, c), writing c over a
    // would lose a before its turn.
    std::vector<SV *> args(a.mark + 1, a.mark + 1 + a.items);
    SV **sp = a.mark;
    // As many values go out as came in, so the stack needs no room check.
    for (auto it = args.rbegin(); it != args.rend(); ++it) *++sp = *it;
    VN_stack_sp = sp;
}

// Dies with the message in its data word.
void xs_die(CV *cv) {
    (void)xs_args();
    // The message is passed as an argument and not as the format, so a percent sign in it stays
    // plain text.
    Vorn_croak("%s", (const char *)CvXSUBANY(cv));
}

// A trace shared by the native subs below. SetUp empties it, and tests that make several checks
// clear it in between.
std::string log_text;
void xs_log(CV *cv) {
    XsArgs a = xs_args();
    log_text += (const char *)CvXSUBANY(cv);
    for (I32 i = 1; i <= a.items; i++) log_text += sv_str(a.mark[i]);
    xs_return(a, {});
}

// ------------------------------------------------------------------
// Subs in Vorn, built by hand

struct Ops {
    // The records are plain memory freed with this object, so it has to outlive each run of the
    // ops it made.
    std::vector<void *> all;
    template <class T = OP> T *make(int type, U8 flags = 0, U8 priv = 0) {
        static_assert(sizeof(T) <= 256, "op record size");
        // Each record gets the same 256 zeroed bytes whatever its type, so links and fields that
        // are not set read as null.
        T *o = static_cast<T *>(calloc(1, 256));
        o->op_type = (U16)type;
        o->op_ppaddr = VN_ppaddr[type];
        o->op_flags = flags;
        o->op_private = priv;
        all.push_back(o);
        return o;
    }
    // The op borrows the value without counting it; the test must keep the value alive while the
    // op can still run.
    OP *konst(SV *sv) {
        SVOP *o = make<SVOP>(OP_CONST);
        o->op_sv = sv;
        return (OP *)o;
    }
    OP *gvop(int type, GV *gv, U8 flags = 0, U8 priv = 0) {
        GVOP *o = make<GVOP>(type, flags, priv);
        o->op_gv = gv;
        return (OP *)o;
    }
    // Keeps the type of a null op but runs fn, which lets a test choose the next op at run time.
    OP *custom(OP *(*fn)(void)) {
        OP *o = make(OP_NULL);
        o->op_ppaddr = fn;
        return o;
    }
    ~Ops() {
        for (void *p : all) free(p);
    }
};

// Links the ops in running order and returns the first. The last one's link is null, and the list
// must hold at least one op.
OP *thread(std::vector<OP *> ops) {
    for (size_t i = 0; i + 1 < ops.size(); i++) ops[i]->op_next = ops[i + 1];
    ops.back()->op_next = nullptr;
    return ops.front();
}

// A code value with a pad list [names, pad]; the body is threaded by the
// test and ends in leavesub. The test takes it apart again, so that the
// hand-built ops are never freed as an op tree.
struct VornSub {
    CV *cv;
    GV *gv = nullptr;
    // names[i] describes pad slot i + 1, as slot 0 holds the argument array. A null name makes a
    // temporary and a leading '!' an outer variable, so {"!$outer", "$own", nullptr} fills slots 1
    // to 3.
    VornSub(const char *name, std::vector<const char *> names) {
        cv = (CV *)Vorn_newSV(0);
        Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
        AV *namelist = Vorn_newAV();
        AV *pad = Vorn_newAV();
        AV *args = Vorn_newAV();
        // Starts as a borrowing array, the kind that takes references to its elements only once it
        // has to become real.
        AvFLAGS(args) = AVf_REIFY;
        Vorn_av_store(pad, 0, (SV *)args);
        for (size_t i = 0; i < names.size(); i++) {
            I32 ix = (I32)i + 1;
            SV *sv = Vorn_newSV(0);
            sv->flags |= SVs_PAD_INUSE | (names[i] ? SVs_PAD_LEXICAL : SVs_PAD_TEMP);
            Vorn_av_store(pad, ix, sv);
            // Temporaries get no entry in the list of names.
            if (!names[i]) continue;
            bool fake = names[i][0] == '!';  // declared in an outer unit
            SV *n = Vorn_newSVpv(names[i] + (fake ? 1 : 0), 0);
            if (fake) n->flags |= SVf_FAKE;
            Vorn_av_store(namelist, ix, n);
        }
        AV *padlist = Vorn_newAV();
        // With no flags the list owns nothing, so the destructor has to free the names and each
        // pad itself.
        AvFLAGS(padlist) = 0;
        Vorn_av_store(padlist, 0, (SV *)namelist);
        Vorn_av_store(padlist, 1, (SV *)pad);
        CvPADLIST(cv) = padlist;
        if (name) {
            gv = Vorn_gv_fetchpv(name, GV_ADD | GV_ADDMULTI, SVt_PVCV);
            // The glob takes a reference of its own, so a named sub has two and the destructor
            // gives back both.
            GvCV(gv) = (CV *)Vorn_sv_newref((SV *)cv);
            GvCVGEN(gv) = 0;
            // Stored without counting, unlike in new_xsub, so the destructor can simply set it to
            // null.
            CvGV(cv) = gv;
            CvSTASH(cv) = GvSTASH(gv);
            VN_sub_generation++;
        }
    }
    void body(OP *start) {
        CvSTART(cv) = start;
        CvROOT(cv) = start;
    }
    AV *padlist() { return CvPADLIST(cv); }
    // Depth counts from 1, since element 0 of the list is the list of names.
    AV *pad(I32 depth) { return (AV *)AvARRAY(padlist())[depth]; }
    ~VornSub() {
        // The glob's reference is taken back only while the glob still holds this sub; a test may
        // have replaced it.
        if (gv && GvCV(gv) == cv) {
            GvCV(gv) = nullptr;
            Vorn_sv_free((SV *)cv);
        }
        CvGV(cv) = nullptr;
        // Cleared before the last release, so that freeing the code value does not reach the ops,
        // which belong to the test.
        CvSTART(cv) = CvROOT(cv) = nullptr;
        AV *pl = CvPADLIST(cv);
        CvPADLIST(cv) = nullptr;
        // Frees the names and the pads, including those that recursion added after construction.
        for (I32 i = 0; i <= AvFILLp(pl); i++) Vorn_sv_free(AvARRAY(pl)[i]);
        // Emptied first, so that the list holds no pointers to freed values when it goes itself.
        AvFILLp(pl) = -1;
        Vorn_sv_free((SV *)pl);
        Vorn_sv_free((SV *)cv);
    }
};

// Runs the tests as at run time, with a plain statement in the main package as the current one.
// TearDown points VN_curcop away from it again, because destruction still runs and must not depend
// on a record owned by the test.
class CallIn : public VornTest {
protected:
    COP statement = {};
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        statement.cop_stash = VN_defstash;
        VN_curcop = &statement;
        log_text.clear();
    }
    void TearDown() override {
        VN_stack_sp = VN_stack_base;
        VN_dowarn = 0;
        VN_curcop = &VN_compiling;
        VornTest::TearDown();
    }
    SV *errsv() { return GvSV(VN_errgv); }
    // Pushes a mark and the arguments, calls, and collects the results.
    std::vector<SV *> call(SV *code, I32 flags, std::initializer_list<SV *> args, I32 *count = nullptr) {
        SV **sp = VN_stack_sp;
        // Kept as an offset and not a pointer, because the call may grow the stack and move it.
        I32 base = (I32)(sp - VN_stack_base);
        PUSHMARK(sp);
        for (SV *a : args) *++sp = a;
        VN_stack_sp = sp;
        I32 n = vorn_call_sv(code, flags);
        if (count) *count = n;
        // The results are the top n items. The vector borrows them without counting.
        std::vector<SV *> out(VN_stack_sp - n + 1, VN_stack_sp + 1);
        EXPECT_EQ(VN_stack_sp - n, VN_stack_base + base) << "results start at the mark";
        // Pops the results, so that calls can follow one another from the same stack level.
        VN_stack_sp = VN_stack_base + base;
        return out;
    }
    // A fatal error with no eval to catch it: the message; the scopes the
    // failure exit leaves open are closed here.
    std::string fatal(void (*fn)(void *), void *arg) {
        std::string err;
        I32 scopes = VN_scopestack_ix;
        // An uncaught die leaves through the exit jump, whose code is 2. A callback that calls
        // exit arrives here in the same way.
        EXPECT_EQ(vorn_catch(fn, arg, &err), 2);
        while (VN_scopestack_ix > scopes) LEAVE;
        VN_op = nullptr;  // the op that died belongs to the test
        // The failure set an exit status, which must not carry over to the rest of the test.
        VN_statusvalue = 0;
        VN_stack_sp = VN_stack_base;
        return err;
    }
};

// Mortal values, so tests need not free them. They last until the temporaries of the surrounding
// scope are released.
SV *pv(const char *s) { return Vorn_sv_2mortal(Vorn_newSVpv(s, 0)); }
SV *iv(IV i) { return Vorn_sv_2mortal(Vorn_newSViv(i)); }

// Each item is followed by a comma, which keeps one empty item (",") apart from no items at all
// ("").
std::string strs(const std::vector<SV *> &items) {
    std::string out;
    for (SV *sv : items) out += sv_str(sv) + ",";
    return out;
}

// ------------------------------------------------------------------
// Calling

TEST_F(CallIn, NativeSubResultsByContext) {
    // Reversing shows which item is kept: (a, b) comes back as (b, a), so scalar context gives a,
    // the last one returned and not the last one passed.
    CV *cv = new_xsub(nullptr, xs_reverse);
    I32 n;
    EXPECT_EQ(strs(call((SV *)cv, G_ARRAY, {pv("a"), pv("b"), pv("c")}, &n)), "c,b,a,");
    EXPECT_EQ(n, 3);
    // Scalar context keeps exactly one item: the last.
    EXPECT_EQ(strs(call((SV *)cv, G_SCALAR, {pv("a"), pv("b")}, &n)), "a,");
    // The sub returns nothing here, but a scalar call still has to deliver one item, which reads
    // as an empty string.
    EXPECT_EQ(strs(call((SV *)cv, G_SCALAR, {}, &n)), ",");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(call((SV *)cv, G_VOID, {pv("a")}, &n).size(), 0u);
    EXPECT_EQ(call((SV *)cv, G_DISCARD | G_ARRAY, {pv("a")}, &n).size(), 0u);
    Vorn_sv_free((SV *)cv);
}

TEST_F(CallIn, VornSubReturnsItsListOrItsLastValue) {
    Ops ops;
    VornSub sub(nullptr, {});
    sub.body(thread({ops.konst(iv(1)), ops.konst(iv(2)), ops.konst(iv(3)), ops.make(OP_LEAVESUB)}));
    I32 n;
    EXPECT_EQ(strs(call((SV *)sub.cv, G_ARRAY, {}, &n)), "1,2,3,");
    EXPECT_EQ(strs(call((SV *)sub.cv, G_SCALAR, {}, &n)), "3,");
    EXPECT_EQ(n, 1);
    // Leaving the sub must undo everything entering it set up: its depth, its context entry and
    // the current pad.
    EXPECT_EQ(CvDEPTH(sub.cv), 0);
    EXPECT_EQ(cxstack_ix, -1);
    EXPECT_EQ(VN_curpad, nullptr);
}

// sub f { $_[0] = 9 }: @_ aliases the caller's values.
TEST_F(CallIn, ArgumentsAreAliasesOfTheCallersValues) {
    Ops ops;
    VornSub sub(nullptr, {});
    // The assignment takes the value first and the target second, so the constant is pushed before
    // $_[0], which is fetched as something to modify.
    sub.body(thread({ops.konst(iv(9)), ops.gvop(OP_AELEMFAST, VN_defgv, OPf_MOD, 0), ops.make(OP_SASSIGN),
                     ops.make(OP_LEAVESUB)}));
    SV *x = Vorn_sv_2mortal(Vorn_newSViv(1));
    call((SV *)sub.cv, G_DISCARD, {x});
    EXPECT_EQ(SvIV(x), 9);
    EXPECT_FALSE(SvTEMP(x));  // an argument can no longer be stolen from
    // The value still waits in the list of temporaries, so its flag is put back to agree with
    // that.
    x->flags |= SVs_MORTAL;
}

// With G_NOARGS (and &name; calls) the callee sees the caller's @_.
TEST_F(CallIn, NoArgsPassesTheCurrentArgumentArray) {
    AV *args = GvAV(Vorn_gv_AVadd(VN_defgv));
    Vorn_av_push(args, Vorn_newSVpv("p", 0));
    Vorn_av_push(args, Vorn_newSVpv("q", 0));
    CV *cv = new_xsub(nullptr, xs_reverse);
    // The empty argument list is ignored: the native sub finds p and q on the stack, taken from
    // the current @_.
    EXPECT_EQ(strs(call((SV *)cv, G_ARRAY | G_NOARGS, {})), "q,p,");
    Vorn_sv_free((SV *)cv);
    Ops ops;
    VornSub sub(nullptr, {});
    // The private byte of this op is the element index, so 1 reads $_[1], which is q.
    sub.body(thread({ops.gvop(OP_AELEMFAST, VN_defgv, 0, 1), ops.make(OP_LEAVESUB)}));
    EXPECT_EQ(strs(call((SV *)sub.cv, G_SCALAR | G_NOARGS, {})), "q,");
    // The callee worked on the caller's own array, so the glob must still hold that one
    // afterwards.
    EXPECT_EQ(GvAV(VN_defgv), args);
}

void xs_many_mortals(CV *) {
    XsArgs a = xs_args();
    for (int i = 0; i < 50; i++) Vorn_sv_2mortal(Vorn_newSViv(i));
    xs_return(a, {iv(1)});
}

TEST_F(CallIn, DiscardFreesTheCalleesTemporaries) {
    CV *cv = new_xsub(nullptr, xs_many_mortals);
    // Both levels are taken before the call. Afterwards the 50 temporaries and the returned value,
    // 51 in all, must be gone.
    I32 tmps = VN_tmps_ix;
    I32 count = VN_sv_count;
    SV **sp = VN_stack_sp;
    PUSHMARK(sp);
    EXPECT_EQ(vorn_call_sv((SV *)cv, G_DISCARD), 0);
    EXPECT_EQ(VN_stack_sp, sp);
    EXPECT_EQ(VN_tmps_ix, tmps);
    EXPECT_EQ(VN_sv_count, count);
    Vorn_sv_free((SV *)cv);
}

// A native sub calling back in: each call restores the current op and
// the catch flag of the environment it found.
void xs_calls_in(CV *cv) {
    XsArgs a = xs_args();
    OP *op = VN_op;
    U8 catching = VN_top_env->must_catch;
    // Marks the current top of the stack, so the inner sub is called without arguments.
    PUSHMARK(VN_stack_sp);
    vorn_call_sv((SV *)CvXSUBANY(cv), G_DISCARD);
    EXPECT_EQ(VN_op, op);
    EXPECT_EQ(VN_top_env->must_catch, catching);
    xs_return(a, {pv("outer")});
}

TEST_F(CallIn, NestedCallsRestoreTheirState) {
    CV *inner = new_xsub(nullptr, xs_log, (void *)"inner");
    // The data word of the outer sub is the inner one, which is how xs_calls_in knows what to
    // call.
    CV *outer = new_xsub(nullptr, xs_calls_in, inner);
    OP *op = VN_op;
    EXPECT_EQ(strs(call((SV *)outer, G_SCALAR, {})), "outer,");
    EXPECT_EQ(log_text, "inner");
    EXPECT_EQ(VN_op, op);
    Vorn_sv_free((SV *)outer);
    Vorn_sv_free((SV *)inner);
}

TEST_F(CallIn, ArgvCallsByNameWithStringArguments) {
    new_xsub("main::show", xs_log, (void *)"show:");
    char a[] = "a", b[] = "b";
    // The argument list ends at the null pointer, and each string is passed as one argument.
    char *argv[] = {a, b, nullptr};
    // The name has no package, so it is looked up in main, where the sub was installed.
    EXPECT_EQ(vorn_call_argv("show", G_DISCARD, argv), 0);
    EXPECT_EQ(log_text, "show:ab");
}

// What entersub calls for each kind of item: code, glob, reference, name.
TEST_F(CallIn, CodeValueFromEachKindOfItem) {
    CV *cv = new_xsub("main::named", xs_log, (void *)"|");
    // The last two are the same sub by name, once without its package and once with it.
    SV *items[] = {(SV *)cv, (SV *)CvGV(cv), Vorn_sv_2mortal(Vorn_newRV((SV *)cv)), pv("named"), pv("main::named")};
    for (SV *item : items) call(item, G_DISCARD, {});
    EXPECT_EQ(log_text, "|||||");
}

TEST_F(CallIn, CodeValueErrors) {
    struct Case {
        SV *item;
        U8 priv;
        const char *message;
    } cases[] = {
        {Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newAV())), 0, "Not a CODE reference.\n"},
        {(SV *)Vorn_sv_2mortal((SV *)Vorn_newHV()), 0, "Not a CODE reference.\n"},
        {&VN_sv_undef, 0, "Can't use an undefined value as a subroutine reference.\n"},
        {pv("named"), OPpSTRICT_REFS, "Can't use string (\"named\") as a subroutine ref while \"strict refs\" in use.\n"},
    };
    for (const Case &c : cases) {
        // Static, because the callback passed to fatal captures nothing and can reach only
        // variables that are not local to this call.
        static Ops *ops;
        Ops local;
        ops = &local;
        static OP *start;
        // entersub takes the item from the top of the stack. The strict refs bit in its private
        // flags is what turns a plain string from a name to look up into an error.
        start = thread({ops->make(OP_PUSHMARK), ops->konst(c.item), ops->make(OP_ENTERSUB, OPf_STACKED, c.priv)});
        std::string err = fatal(
            [](void *) {
                VN_op = start;
                VN_runops();
            },
            nullptr);
        EXPECT_EQ(err, c.message);
    }
}

// A declared sub without a body is completed by AUTOLOAD, which learns
// the name asked for.
void xs_autoload(CV *) {
    XsArgs a = xs_args();
    log_text += sv_str(vorn_get_sv("Foo::AUTOLOAD", 0));
    for (I32 i = 1; i <= a.items; i++) log_text += "(" + sv_str(a.mark[i]) + ")";
    xs_return(a, {});
}

TEST_F(CallIn, AutoloadStandsInForAMissingSub) {
    new_xsub("Foo::AUTOLOAD", xs_autoload);
    PUSHMARK(VN_stack_sp);
    *++VN_stack_sp = pv("arg");
    // Calling by name declares Foo::missing but gives it no body, so the call goes to
    // Foo::AUTOLOAD with the arguments unchanged.
    EXPECT_EQ(vorn_call_pv("Foo::missing", G_DISCARD), 0);
    EXPECT_EQ(log_text, "Foo::missing(arg)");
}

// With subroutine tracing on, calls go through DB::sub, which finds the
// name of the called sub in $DB::sub.
void xs_db_sub(CV *) {
    XsArgs a = xs_args();
    log_text += "DB(" + sv_str(GvSV(VN_DBsub)) + ")";
    xs_return(a, {});
}

TEST_F(CallIn, TracedCallsGoThroughTheDebuggersHook) {
    new_xsub("main::traced", xs_log, (void *)"traced");
    VN_DBsub = Vorn_gv_fetchpv("DB::sub", GV_ADD | GV_ADDMULTI, SVt_PV);
    new_xsub("DB::sub", xs_db_sub);
    // A value that must come back after the call, since the name of the traced sub is only put
    // there while the hook runs.
    Vorn_sv_setpv(GvSV(VN_DBsub), "before");
    VN_vorndb = 0x01;
    PUSHMARK(VN_stack_sp);
    vorn_call_pv("traced", G_DISCARD);
    // The hook gets the full name although the call used the short one. It does not call the sub
    // itself, so "traced" is not in the log.
    EXPECT_EQ(log_text, "DB(main::traced)");
    EXPECT_EQ(sv_str(GvSV(VN_DBsub)), "before");
    log_text.clear();
    PUSHMARK(VN_stack_sp);
    vorn_call_pv("traced", G_DISCARD | G_NODEBUG);
    // G_NODEBUG goes straight to the sub, even with tracing still on.
    EXPECT_EQ(log_text, "traced");
    VN_vorndb = 0;
    VN_DBsub = nullptr;
    VN_DBcv = nullptr;
}

// ------------------------------------------------------------------
// Dies

TEST_F(CallIn, DieUnderEvalReturnsNothingOrUndefAndSetsTheError) {
    CV *cv = new_xsub(nullptr, xs_die, (void *)"oops\n");
    I32 scopes = VN_scopestack_ix, marks = (I32)(VN_markstack_ptr - VN_markstack);
    I32 n;
    // In list context a failed call returns an empty list.
    EXPECT_EQ(call((SV *)cv, G_EVAL | G_ARRAY, {pv("x")}, &n).size(), 0u);
    EXPECT_EQ(sv_str(errsv()), "oops\n");
    std::vector<SV *> got = call((SV *)cv, G_EVAL, {}, &n);
    ASSERT_EQ(got.size(), 1u);
    // A scalar call owes its caller one item even after a die, and that item is the shared undef
    // itself.
    EXPECT_EQ(got[0], &VN_sv_undef);
    // The die jumped past the normal returns, so the trap has to bring back the scopes, marks and
    // contexts found before the call.
    EXPECT_EQ(VN_scopestack_ix, scopes);
    EXPECT_EQ(VN_markstack_ptr - VN_markstack, marks);
    EXPECT_EQ(cxstack_ix, -1);
    EXPECT_EQ(VN_in_eval, 0u);
    // A call that succeeds clears the error.
    CV *ok = new_xsub(nullptr, xs_reverse);
    call((SV *)ok, G_EVAL | G_DISCARD, {});
    EXPECT_EQ(sv_str(errsv()), "");
    Vorn_sv_free((SV *)ok);
    Vorn_sv_free((SV *)cv);
}

TEST_F(CallIn, KeepErrAppendsToThePreviousError) {
    CV *cv = new_xsub(nullptr, xs_die, (void *)"oops\n");
    Vorn_sv_setpv(errsv(), "old\n");
    call((SV *)cv, G_EVAL | G_KEEPERR | G_DISCARD, {});
    // The old text stays in front, and the new message follows it after a tab and a prefix.
    EXPECT_EQ(sv_str(errsv()), "old\n\t(in cleanup) oops\n");
    Vorn_sv_free((SV *)cv);
}

TEST_F(CallIn, DieWithoutEvalReachesTheHost) {
    static CV *cv;
    cv = new_xsub(nullptr, xs_die, (void *)"boom\n");
    std::string err = fatal(
        [](void *) {
            PUSHMARK(VN_stack_sp);
            vorn_call_sv((SV *)cv, G_SCALAR);
            // Reached only when the die failed to jump out of the call.
            ADD_FAILURE() << "the call returned";
        },
        nullptr);
    EXPECT_EQ(err, "boom\n");
    Vorn_sv_free((SV *)cv);
}

TEST_F(CallIn, CallingAnUndeclaredNameDeclaresItAndFails) {
    PUSHMARK(VN_stack_sp);
    EXPECT_EQ(vorn_call_pv("nosuch", G_EVAL | G_DISCARD), 0);
    EXPECT_EQ(sv_str(errsv()), "Undefined subroutine &main::nosuch called.\n");
    // Found without asking for creation, because the failed call left a declaration behind.
    EXPECT_NE(vorn_get_cv("nosuch", 0), nullptr);
}

// ------------------------------------------------------------------
// Variables

TEST_F(CallIn, LookupsCreateOnlyWhenAsked) {
    EXPECT_EQ(vorn_get_av("brand_new", 0), nullptr);
    AV *av = vorn_get_av("brand_new", 1);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(Vorn_av_len(av), -1);
    // Once made, the variable is found without the create flag, and it is the same array and not
    // another one.
    EXPECT_EQ(vorn_get_av("brand_new", 0), av);
    EXPECT_EQ(vorn_get_hv("other_new", 0), nullptr);
    EXPECT_NE(vorn_get_hv("other_new", 1), nullptr);
    EXPECT_EQ(vorn_get_sv("third_new", 0), nullptr);
    SV *sv = vorn_get_sv("Pkg::third_new", 1);
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(vorn_get_sv("Pkg::third_new", 0), sv);
    EXPECT_EQ(vorn_get_cv("nothing_here", 0), nullptr);
}

// ------------------------------------------------------------------
// Methods

void xs_new(CV *) {
    XsArgs a = xs_args();
    // A class method gets the class name as its first argument. Blessing into that name, not into
    // the sub's own package, makes an inherited constructor work.
    HV *stash = Vorn_gv_stashsv(a.mark[1], 1);
    // The mortal reference is the hash's only owner, so the object goes away with the temporaries.
    SV *obj = Vorn_sv_bless(Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newHV())), stash);
    xs_return(a, {obj});
}

TEST_F(CallIn, MethodCallsResolveThroughTheClass) {
    new_xsub("Foo::new", xs_new);
    // Bar has no new of its own; the search finds it through @Bar::ISA, while the object is still
    // blessed into Bar.
    AV *isa = GvAV(Vorn_gv_AVadd(Vorn_gv_fetchpv("Bar::ISA", GV_ADD, SVt_PVAV)));
    Vorn_av_push(isa, Vorn_newSVpv("Foo", 0));
    for (const char *cls : {"Foo", "Bar"}) {
        PUSHMARK(VN_stack_sp);
        *++VN_stack_sp = pv(cls);
        ASSERT_EQ(vorn_call_method("new", G_SCALAR), 1);
        // The result is popped at once, so the next class starts from the same stack level.
        SV *obj = *VN_stack_sp--;
        EXPECT_TRUE(Vorn_sv_isa(obj, cls)) << cls;
    }
}

TEST_F(CallIn, MethodCallFailures) {
    // In the cases below a method name with a package is searched for there and not in the
    // invocant's class. SUPER starts from the package of the current statement, main here, which
    // is why the message names main and not Foo.
    Vorn_gv_stashpv("Foo", 1);
    SV *unblessed = Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newAV()));
    struct Case {
        SV *invocant;
        const char *method, *message;
    } cases[] = {
        {pv("Foo"), "bar", "Can't locate object method \"bar\" via package \"Foo\".\n"},
        {pv("Foo"), "Other::Pkg::bar", "Can't locate object method \"bar\" via package \"Other::Pkg\".\n"},
        {pv("Foo"), "SUPER::bar", "Can't locate object method \"bar\" via package \"main\".\n"},
        {&VN_sv_undef, "foo", "Can't call method \"foo\" on an undefined value.\n"},
        {pv(""), "foo", "Can't call method \"foo\" without a package or object reference.\n"},
        {pv("1x"), "foo", "Can't call method \"foo\" without a package or object reference.\n"},
        {unblessed, "foo", "Can't call method \"foo\" on unblessed reference.\n"},
    };
    // The method op runs before any trap of the call exists: its errors
    // always reach the caller.
    for (const Case &c : cases) {
        static const Case *cur;
        cur = &c;
        std::string err = fatal(
            [](void *) {
                PUSHMARK(VN_stack_sp);
                *++VN_stack_sp = cur->invocant;
                vorn_call_method(cur->method, G_DISCARD);
            },
            nullptr);
        EXPECT_EQ(err, c.message);
    }
}

// ------------------------------------------------------------------
// Destructors

int destroyed;
SV *destroyed_self;
void xs_destroy(CV *) {
    XsArgs a = xs_args();
    destroyed++;
    // Records the object only when the destructor got exactly one argument and that is a
    // reference; anything else leaves null and fails the test.
    destroyed_self = a.items == 1 && SvROK(a.mark[1]) ? SvRV(a.mark[1]) : nullptr;
    xs_return(a, {});
}

TEST_F(CallIn, DestroyRunsWhenTheLastReferenceGoes) {
    new_xsub("Foo::DESTROY", xs_destroy);
    destroyed = 0;
    HV *hv = Vorn_newHV();
    // The reference takes over the only count of the hash, so freeing it below is what destroys
    // the object.
    SV *ref = Vorn_sv_bless(Vorn_newRV_noinc((SV *)hv), Vorn_gv_stashpv("Foo", 1));
    STACKINFO *si = VN_curstackinfo;
    SV **sp = VN_stack_sp;
    Vorn_sv_free(ref);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(destroyed_self, (SV *)hv);
    // The destructor is called from inside the free, so the caller's stack must look untouched
    // afterwards.
    EXPECT_EQ(VN_curstackinfo, si);
    EXPECT_EQ(VN_stack_sp, sp);
}

// At the default destruct level only the objects still alive are
// destroyed; the process is expected to exit next, so this runs in a
// child.
TEST(CallInDestruct, ObjectsAliveAtDestructionAreDestroyed) {
    // The child reports through its exit status: 0 for exactly one destruction, otherwise 10 plus
    // the count, so none gives 10 and two give 12.
    EXPECT_EXIT(
        {
            VornInterpreter *in = vorn_alloc();
            vorn_construct(in);
            Vorn_init_main_stash();
            new_xsub("Foo::DESTROY", xs_destroy);
            destroyed = 0;
            SV *keep = vorn_get_sv("main::keep", 1);
            Vorn_sv_setsv(keep, Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newAV())));
            Vorn_sv_bless(keep, Vorn_gv_stashpv("Foo", 1));
            vorn_destruct(in);
            exit(destroyed == 1 ? 0 : 10 + destroyed);
        },
        testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------------
// Recursion

// sub f { f() while the counter says so }: a call of *f, or the return.
int calls_left;
OP *call_start, *return_op;
OP *recurse_or_return(void) {
    // The count is tested before it is lowered, so a value of n gives n more calls before the
    // innermost one returns.
    return calls_left-- > 0 ? call_start : return_op;
}

TEST_F(CallIn, RecursionWarnsOnceAndKeepsAPadPerDepth) {
    Ops ops;
    VornSub f("main::f", {"!$outer", "$own", nullptr});
    return_op = ops.make(OP_LEAVESUB);
    // The call is linked on to the return op, so each level returns as soon as the one below it
    // has.
    call_start = thread({ops.make(OP_PUSHMARK), ops.gvop(OP_GV, f.gv), ops.make(OP_ENTERSUB, OPf_STACKED | OPf_WANT_SCALAR),
                         return_op});
    f.body(ops.custom(recurse_or_return));
    calls_left = 150;
    VN_dowarn = 1;
    std::string err;
    EXPECT_EQ(vorn_catch_fn([&] { call((SV *)f.cv, G_DISCARD, {}); }, &err), 0);
    // The warning must appear once, however many further levels the recursion goes down.
    EXPECT_EQ(err, "Deep recursion on subroutine \"main::f\".\n");
    // The first call and 150 nested ones make a depth of 151. With the names in element 0, the
    // pads fill elements 1 to 151.
    EXPECT_EQ(AvFILLp(f.padlist()), 151);
    EXPECT_EQ(CvDEPTH(f.cv), 0);
    AV *one = f.pad(1), *deep = f.pad(151);
    EXPECT_EQ(AvARRAY(deep)[1], AvARRAY(one)[1]);  // the outer lexical is shared
    // A variable of the sub's own needs a fresh value at each depth, or an inner call would
    // overwrite that of its caller.
    EXPECT_NE(AvARRAY(deep)[2], AvARRAY(one)[2]);
    EXPECT_TRUE(AvARRAY(deep)[2]->flags & SVs_PAD_LEXICAL);
    EXPECT_TRUE(AvARRAY(deep)[3]->flags & SVs_PAD_TEMP);
    EXPECT_EQ(SvTYPE(AvARRAY(deep)[0]), SVt_PVAV);
    EXPECT_TRUE(AvREIFY((AV *)AvARRAY(deep)[0]));
    // A second recursion reuses the pads.
    calls_left = 20;
    VN_dowarn = 0;
    call((SV *)f.cv, G_DISCARD, {});
    // This run goes only 21 deep, yet the pad made for depth 151 has to be kept.
    EXPECT_EQ(f.pad(151), deep);
}

// ------------------------------------------------------------------
// The BEGIN/END runner

void xs_exit(CV *cv) {
    (void)xs_args();
    // Here the data word is the exit status itself and not a pointer.
    Vorn_my_exit((U32)(intptr_t)CvXSUBANY(cv));
}

// Moves the caller's reference to each sub into the list, so freeing the list is all the cleanup
// the subs need.
AV *code_list(std::initializer_list<CV *> cvs) {
    AV *av = Vorn_newAV();
    for (CV *cv : cvs) Vorn_av_push(av, (SV *)cv);
    return av;
}

TEST_F(CallIn, ExitInAnEndBlockKeepsItsStatusAndRunsTheRest) {
    for (int status : {0, 3}) {
        log_text.clear();
        VN_endav = code_list({new_xsub(nullptr, xs_log, (void *)"a"), new_xsub(nullptr, xs_exit, (void *)(intptr_t)status),
                              new_xsub(nullptr, xs_log, (void *)"c")});
        std::string err;
        I32 scopes = VN_scopestack_ix;
        // Status 0 leaves through the exit jump as well, so both rounds expect code 2.
        EXPECT_EQ(vorn_catch_fn([&] { Vorn_call_list(VN_scopestack_ix, VN_endav); }, &err), 2);
        while (VN_scopestack_ix > scopes) LEAVE;
        EXPECT_EQ(err, "");
        EXPECT_EQ(VN_statusvalue, status);
        // The middle block exits, but the last one still runs, and it must not change the status
        // checked above.
        EXPECT_EQ(log_text, "ac");
        VN_statusvalue = 0;
        Vorn_sv_free((SV *)VN_endav);
        VN_endav = nullptr;
    }
}

TEST_F(CallIn, DieInABeginBlockAbortsTheCompilation) {
    static AV *list;
    list = code_list({new_xsub(nullptr, xs_die, (void *)"boom\n"), new_xsub(nullptr, xs_log, (void *)"never")});
    VN_beginav = list;
    std::string err = fatal([](void *) { Vorn_call_list(VN_scopestack_ix, list); }, nullptr);
    EXPECT_EQ(err, "boom\nBEGIN failed--compilation aborted.\n");
    // The second sub would have logged "never", so an empty log shows that the list stopped at the
    // failure.
    EXPECT_EQ(log_text, "");
    VN_beginav = nullptr;
    Vorn_sv_free((SV *)list);
}

// Elsewhere, a callback exiting with a failure status is an error.
TEST_F(CallIn, ExitInsideATrappedCallback) {
    static CV *cv;
    cv = new_xsub(nullptr, xs_exit, (void *)3);
    std::string err = fatal(
        [](void *) {
            PUSHMARK(VN_stack_sp);
            vorn_call_sv((SV *)cv, G_EVAL | G_DISCARD);
        },
        nullptr);
    // The trap of G_EVAL does not hold an exit back: it goes on to the host, and with status 3 an
    // error is printed.
    EXPECT_EQ(err, "Callback called exit.\n");
    Vorn_sv_free((SV *)cv);
    cv = new_xsub(nullptr, xs_exit, (void *)0);
    err = fatal(
        [](void *) {
            PUSHMARK(VN_stack_sp);
            vorn_call_sv((SV *)cv, G_EVAL | G_DISCARD);
        },
        nullptr);
    // With status 0 the exit still leaves through the same jump, which fatal checks, but nothing
    // is printed.
    EXPECT_EQ(err, "");
    Vorn_sv_free((SV *)cv);
}

// ------------------------------------------------------------------
// Tied handles

void xs_print(CV *) {
    XsArgs a = xs_args();
    log_text += "PRINT(";
    // The first argument is the tied object, logged as "obj" when it is a reference; the items to
    // print follow it.
    for (I32 i = 1; i <= a.items; i++) log_text += (i > 1 ? sv_str(a.mark[i]) : std::string(SvROK(a.mark[i]) ? "obj" : "?")) + ";";
    log_text += ")";
    xs_return(a, {pv("printed")});
}

TEST_F(CallIn, PrintToATiedHandleCallsPrint) {
    new_xsub("TieOut::PRINT", xs_print);
    GV *gv = Vorn_gv_fetchpv("TIED", GV_ADD, SVt_PVIO);
    SV *obj = Vorn_sv_bless(Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newHV())), Vorn_gv_stashpv("TieOut", 1));
    Vorn_sv_magic((SV *)gv, obj, 'q', nullptr, 0);
    Ops ops;
    // With the stacked flag, print takes its handle from the first item after the mark, the glob
    // pushed here ahead of x and y.
    OP *start = thread({ops.make(OP_PUSHMARK), ops.gvop(OP_GV, gv), ops.konst(pv("x")), ops.konst(pv("y")),
                        ops.make(OP_PRINT, OPf_STACKED)});
    VN_op = start;
    VN_runops();
    EXPECT_EQ(log_text, "PRINT(obj;x;y;)");
    // What the method returned becomes the result of print, as the single item on the stack.
    ASSERT_EQ(VN_stack_sp, VN_stack_base + 1);
    EXPECT_EQ(sv_str(*VN_stack_sp), "printed");
    Vorn_sv_unmagic((SV *)gv, 'q');
}

}  // namespace
