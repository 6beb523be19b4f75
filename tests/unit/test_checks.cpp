// Check routines, context and lvalue marking, binding, constant folding
// and translation tables, on trees built with the op constructors.
#include "support.h"
#include <string.h>
#include <string>
#include <vector>

namespace {

// A fixture for tests that build op trees by hand and look at what the check routines made of
// them. SetUp opens a compilation unit, because pads and targets need one, and TearDown leaves and
// frees it. The helpers below build operands, print a tree as text and capture messages. A test
// owns the tree it gets back and frees its root with Vorn_op_free, which takes the children along,
// so values from const_sv or op_gv have to be read before that.
class CheckTest : public VornTest {
protected:
    // The savestack level returned by Vorn_start_subparse; TearDown hands it to Vorn_leave_scope
    // to unwind what the unit saved.
    I32 floor = 0;
    // Taken from VN_compcv while the unit is open, since the scope has been left by the time
    // TearDown frees it.
    CV *unit = nullptr;

    // The base fixture comes first, then the main stash, then the unit that compiles into it.
    // CVf_UNIQUE marks the unit as code that runs once, which the shift test relies on. The reset
    // comes last so that a test starts from zeroes whatever the setup did to the globals.
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        floor = Vorn_start_subparse(0, CVf_UNIQUE);
        unit = VN_compcv;
        reset();
    }
    // The reverse of SetUp: the test's settings go first, then the scope, then the unit, and the
    // interpreter last.
    void TearDown() override {
        reset();
        Vorn_leave_scope(floor);
        Vorn_sv_free((SV *)unit);
        VornTest::TearDown();
    }
    // These globals steer the check routines and would leak from one test into the next. A
    // leftover error count stops constant folding, hints change which op is chosen, and VN_dowarn
    // adds text to captures that are expected to be empty.
    static void reset() {
        VN_error_count = 0;
        VN_hints = 0;
        VN_dowarn = 0;
        VN_modcount = 0;
        // Unhooks fake_regcomp, whose results are not real patterns.
        VN_regcompp = nullptr;
    }

    // GV_ADD creates the glob when it does not exist yet, so tests can use a name without
    // declaring it.
    static GV *glob(const char *name) { return Vorn_gv_fetchpv(name, GV_ADD, SVt_PV); }
    static OP *iconst(IV i) { return Vorn_newSVOP(OP_CONST, 0, Vorn_newSViv(i)); }
    // The value carries the floating flag even when it is whole, as in 2.0, so it does not count
    // as a known integer operand.
    static OP *nconst(NV n) { return Vorn_newSVOP(OP_CONST, 0, Vorn_newSVnv(n)); }
    // The length argument of 0 has the text measured up to its NUL. Text with a NUL inside needs
    // Vorn_newSVpvn, as in TranslationTables.
    static OP *sconst(const char *s) { return Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(s, 0)); }
    // The constructors take private bits in the second byte of the flags, hence the shift by 8.
    // This bit is what lets a check routine tell FH from "FH".
    static OP *bareword(const char *s) { return Vorn_newSVOP(OP_CONST, OPpCONST_BARE << 8, Vorn_newSVpv(s, 0)); }
    // $name, @name and %name as the parser builds them.
    static OP *global(const char *name) { return Vorn_newSVREF(Vorn_newGVOP(OP_GV, 0, glob(name))); }
    static OP *array(const char *name) { return Vorn_newAVREF(Vorn_newGVOP(OP_GV, 0, glob(name))); }
    // An OP_LIST starts with a pushmark, so the first operand given here is kid(l, 1), not kid(l,
    // 0).
    static OP *list(std::initializer_list<OP *> kids) {
        OP *l = Vorn_newLISTOP(OP_LIST, 0, nullptr, nullptr);
        for (OP *k : kids) l = Vorn_append_elem(OP_LIST, l, k);
        return l;
    }
    // A my variable of the unit, introduced.
    static OP *lexical(const char *name) {
        I32 ix = Vorn_pad_allocmy(name);
        Vorn_intro_my();
        OP *o = Vorn_newOP(OP_PADSV, 0);
        // A pad op refers to its variable by pad offset; the name in a message such as "Can't
        // localize lexical variable $x" is found through it.
        o->op_targ = (U32)ix;
        return o;
    }

    // The tree as text: $name for a global scalar, @name for a global
    // array, other ops by name with their children in parentheses.
    static std::string tree(const OP *o) {
        // op_first may be read only when OPf_KIDS is set: other op structs keep something else
        // there, such as op_sv or op_gv.
        const OP *first = (o->op_flags & OPf_KIDS) ? ((const UNOP *)o)->op_first : nullptr;
        // The short form needs a single gv child. A dereference of a lexical has a padsv child
        // instead and is printed in full, as rv2sv(padsv).
        bool global_var = first && first->op_type == OP_GV && !first->op_sibling;
        if (global_var && o->op_type == OP_RV2SV) return "$" + std::string(GvNAME(((const GVOP *)first)->op_gv));
        if (global_var && o->op_type == OP_RV2AV) return "@" + std::string(GvNAME(((const GVOP *)first)->op_gv));
        std::string s = VN_op_name[o->op_type];
        if (first) {
            s += "(";
            // Recurses along the sibling chain with a comma between neighbours, which gives text
            // like push(pushmark,@FOO,const). Code hung elsewhere, such as op_pmreplroot, does not
            // show up.
            for (const OP *k = first; k; k = k->op_sibling) s += tree(k) + (k->op_sibling ? "," : "");
            s += ")";
        }
        return s;
    }
    // An op whose check routine is about to die: built by hand, so that the
    // test still owns it afterwards.
    static OP *hand_unop(I32 type, OP *first) {
        // The zero fill leaves sibling, target and private bits empty. No check routine runs here;
        // the test calls it afterwards, and if it dies the pointer is still at hand.
        UNOP *o = (UNOP *)calloc(1, sizeof(UNOP));
        o->op_type = (U16)type;
        o->op_ppaddr = VN_ppaddr[type];
        o->op_flags = OPf_KIDS;
        o->op_first = first;
        return (OP *)o;
    }
    // Returns the text of warnings, queued errors and dies alike, because the result of
    // vorn_catch_fn is dropped. After a die, an assignment inside f has not happened; a test that
    // must know whether f died calls vorn_catch_fn itself.
    template <class F> static std::string stderr_of(F f) {
        std::string err;
        vorn_catch_fn(f, &err);
        return err;
    }
    // Searching backwards from position 0 can match at the start only, so a long text is not
    // scanned.
    static bool starts_with(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }
};

// Child n counted from 0, with a pushmark counting as a child, or null when there are fewer. The
// op must have OPf_KIDS, which is not checked here.
OP *kid(OP *o, int n) {
    OP *k = ((UNOP *)o)->op_first;
    while (n-- && k) k = k->op_sibling;
    return k;
}

// For OP_CONST ops only; the type is not checked, so callers whose op might be something else
// assert it first. The op keeps its reference.
SV *const_sv(OP *o) { return ((SVOP *)o)->op_sv; }

}  // namespace

// ---------------------------------------------------------------------
// The argument checker

TEST_F(CheckTest, ArgumentErrorsAreCountedWithTheirTexts) {
    struct Case {
        const char *what;
        // A builder rather than a finished op: the messages come from construction, so it has to
        // happen inside stderr_of.
        OP *(*build)();
        const char *message;
    };
    // OPf_STACKED on join and split stands for a first word that was parsed like a handle, which
    // is how a missing comma shows up. Split takes a pattern, a string and a limit, so its fourth
    // operand is one too many.
    const Case cases[] = {
        {"push 1, 2", [] { return Vorn_convert(OP_PUSH, 0, list({iconst(1), iconst(2)})); },
         "Type of arg 1 to push must be array (not constant item)"},
        {"keys 1", [] { return Vorn_newUNOP(OP_KEYS, 0, iconst(1)); },
         "Type of arg 1 to keys must be hash (not constant item)"},
        {"push", [] { return Vorn_convert(OP_PUSH, 0, nullptr); }, "Not enough arguments for push"},
        {"sprintf", [] { return Vorn_convert(OP_SPRINTF, 0, nullptr); }, "Not enough arguments for sprintf"},
        {"atan2 1, 2, 3", [] { return Vorn_convert(OP_ATAN2, 0, list({iconst(1), iconst(2), iconst(3)})); },
         "Too many arguments for atan2"},
        {"join FH 1, 2", [] { return Vorn_convert(OP_JOIN, OPf_STACKED, list({iconst(1), iconst(2)})); },
         "Missing comma after first argument to join function"},
        {"split FH 1", [] { return Vorn_convert(OP_SPLIT, OPf_STACKED, list({iconst(1)})); },
         "Missing comma after first argument to split function"},
        {"split 1, 2, 3, 4", [] { return Vorn_convert(OP_SPLIT, 0, list({global("p"), iconst(2), iconst(3), iconst(4)})); },
         "Too many arguments for split"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from 0 makes the check below mean exactly one error for this case.
        VN_error_count = 0;
        OP *o = nullptr;
        std::string err = stderr_of([&] { o = c.build(); });
        // The added " at " pins the end of the message, so a longer text with the same beginning
        // does not pass.
        EXPECT_TRUE(starts_with(err, std::string(c.message) + " at ")) << err;
        EXPECT_EQ(VN_error_count, 1);
        // These errors are counted and do not die, so the constructor still returned an op that
        // has to be freed.
        Vorn_op_free(o);
    }
}

TEST_F(CheckTest, ArgumentCheckerFillsInDefaultsAndBarewords) {
    // length without an operand measures $_.
    OP *o = Vorn_newOP(OP_LENGTH, 0);
    EXPECT_EQ(tree(o), "length($_)");
    Vorn_op_free(o);

    // substr counts its operands into the private byte.
    o = Vorn_convert(OP_SUBSTR, 0, list({global("s"), iconst(1), iconst(2)}));
    // The low four bits hold the operand count: $s, 1 and 2 make 3.
    EXPECT_EQ(o->op_private & 0x0F, 3);
    Vorn_op_free(o);

    // push FOO, 1 means @FOO, with a warning under -w.
    VN_dowarn = 1;
    // The conversion runs inside the capture because the warning is given while the op is checked;
    // o is set through the reference.
    std::string err = stderr_of([&] { o = Vorn_convert(OP_PUSH, 0, list({bareword("FOO"), iconst(1)})); });
    EXPECT_TRUE(starts_with(err, "Array @FOO missing the @ in argument 1 of push()")) << err;
    EXPECT_EQ(tree(o), "push(pushmark,@FOO,const)");
    EXPECT_TRUE(kid(o, 1)->op_flags & OPf_MOD) << "the array is modified";
    // The missing @ is a warning, so it must not add to the error count.
    EXPECT_EQ(VN_error_count, 0);
    Vorn_op_free(o);

    // A bareword handle is the glob of that name, with an I/O slot.
    o = Vorn_newUNOP(OP_CLOSE, 0, bareword("LOG"));
    // Asserted because the cast on the next line is valid for a glob op only.
    ASSERT_EQ(kid(o, 0)->op_type, OP_GV);
    GV *gv = ((GVOP *)kid(o, 0))->op_gv;
    EXPECT_STREQ(GvNAME(gv), "LOG");
    // The slot is made while compiling, before anything has been opened under that name.
    EXPECT_NE(GvIOp(gv), nullptr);
    Vorn_op_free(o);
}

TEST_F(CheckTest, FileTestsDefaultToTheTopicOrStandardInput) {
    OP *o = Vorn_newOP(OP_FTFILE, 0);
    EXPECT_EQ(tree(o), "ftfile($_)");
    Vorn_op_free(o);

    o = Vorn_newOP(OP_FTTTY, 0);
    EXPECT_EQ(o->op_type, OP_FTTTY);
    // OPf_REF says that the op holds the glob itself, in op_gv, instead of having an operand that
    // yields a file name.
    EXPECT_TRUE(o->op_flags & OPf_REF) << "-t tests a handle";
    EXPECT_STREQ(GvNAME(((GVOP *)o)->op_gv), "STDIN");
    Vorn_op_free(o);

    o = Vorn_newUNOP(OP_FTDIR, 0, bareword("DIR"));
    EXPECT_TRUE(o->op_flags & OPf_REF);
    // The bareword child was replaced by a glob in the op. With OPf_KIDS still set, a tree walk
    // would take op_gv for a first child.
    EXPECT_FALSE(o->op_flags & OPf_KIDS);
    EXPECT_STREQ(GvNAME(((GVOP *)o)->op_gv), "DIR");
    Vorn_op_free(o);
}

TEST_F(CheckTest, PrintTakesABarewordAsItsHandle) {
    // print FH;  prints $_ to FH.
    OP *o = Vorn_convert(OP_PRINT, 0, list({bareword("FH")}));
    // OPf_STACKED says that the child after the pushmark is the handle. The bareword was the whole
    // list, so $_ is then added as the thing to print.
    EXPECT_TRUE(o->op_flags & OPf_STACKED);
    EXPECT_EQ(tree(o), "print(pushmark,rv2gv(gv),$_)");
    Vorn_op_free(o);

    VN_hints = 0x800;  // locale
    o = Vorn_convert(OP_PRINT, 0, list({iconst(1)}));
    // Compared whole, not masked: the locale bit has to be the only private bit set.
    EXPECT_EQ(o->op_private, OPpLOCALE);
    Vorn_op_free(o);
}

TEST_F(CheckTest, OneScalarOperandTakesTheScalarForm) {
    // \$x needs no mark; \@x and \($a, $b) keep the list form.
    OP *o = Vorn_newUNOP(OP_REFGEN, 0, global("x"));
    EXPECT_EQ(tree(o), "srefgen(null($x))");
    Vorn_op_free(o);
    o = Vorn_newUNOP(OP_REFGEN, 0, array("x"));
    EXPECT_EQ(tree(o), "refgen(null(pushmark,@x))");
    Vorn_op_free(o);
    o = Vorn_newUNOP(OP_REFGEN, 0, list({global("a"), global("b")}));
    EXPECT_EQ(tree(o), "refgen(null(pushmark,$a,$b))");
    Vorn_op_free(o);

    // chomp $s as a list operator.
    o = Vorn_convert(OP_CHOMP, 0, global("s"));
    // Converted without a list around it, the single scalar turns chomp into schomp, and the
    // operand is marked as modified because chomp writes to it.
    EXPECT_EQ(tree(o), "schomp($s)");
    EXPECT_TRUE(kid(o, 0)->op_flags & OPf_MOD);
    Vorn_op_free(o);

    // A constant search string is compiled for fast search now.
    o = Vorn_convert(OP_INDEX, 0, list({global("s"), sconst("needle")}));
    // Child 2 is the search string, after the pushmark and $s. Its constant has been upgraded in
    // place to the search table type.
    EXPECT_EQ(SvTYPE(const_sv(kid(o, 2))), SVt_PVBM);
    Vorn_op_free(o);
}

TEST_F(CheckTest, HandleOperandShapes) {
    // <*.c>: each glob op iterates with a handle of its own; no pattern
    // means $_.
    OP *o = Vorn_convert(OP_GLOB, 0, list({sconst("*.c")}));
    // The leading null is the pushmark, which is no longer needed; the handle is appended after
    // the pattern, as child 2.
    EXPECT_EQ(tree(o), "glob(null,const,gv)");
    EXPECT_NE(GvIOp(((GVOP *)kid(o, 2))->op_gv), nullptr);
    Vorn_op_free(o);
    o = Vorn_convert(OP_GLOB, 0, nullptr);
    EXPECT_EQ(tree(o), "glob(null,$_,gv)");
    Vorn_op_free(o);

    // An imported CORE::GLOBAL::glob takes over, with a counter argument.
    GV *over = Vorn_gv_fetchpv("CORE::GLOBAL::glob", GV_ADD, SVt_PVCV);
    // Set by hand in place of a real import of the sub.
    GvFLAGS(over) |= GVf_IMPORTED_CV;
    o = Vorn_convert(OP_GLOB, 0, list({sconst("*.c")}));
    EXPECT_EQ(o->op_type, OP_NULL);
    EXPECT_EQ(o->op_targ, (U32)OP_GLOB) << "the wrapper still says what it was";
    // The call's arguments are the pattern and the counter, both constants, followed by the nulled
    // sub op.
    EXPECT_EQ(tree(o), "null(entersub(null(pushmark,const,const,null(gv))))");
    Vorn_op_free(o);
    // Restored so that a glob op built later is not redirected to the override.
    GvFLAGS(over) &= (U8)~GVf_IMPORTED_CV;

    // select with four operands is the system call.
    o = Vorn_convert(OP_SELECT, 0, list({global("r"), global("w"), global("e"), iconst(0)}));
    // Three bit vectors and a timeout make four operands, and the op changes its type after it was
    // created.
    EXPECT_EQ(o->op_type, OP_SSELECT);
    // The changed op needs a pad target for its result; 0 would mean that it has none.
    EXPECT_NE(o->op_targ, 0u);
    Vorn_op_free(o);

    // eof() asks about the files of <>.
    o = Vorn_newUNOP(OP_EOF, 0, nullptr);
    EXPECT_TRUE(o->op_flags & OPf_SPECIAL);
    ASSERT_EQ(kid(o, 0)->op_type, OP_GV);
    EXPECT_STREQ(GvNAME(((GVOP *)kid(o, 0))->op_gv), "ARGV");
    Vorn_op_free(o);

    // truncate FH, 0 names a handle.
    o = Vorn_convert(OP_TRUNCATE, 0, list({bareword("FH"), iconst(0)}));
    // The flag is what tells a handle from a file name at run time.
    EXPECT_TRUE(o->op_flags & OPf_SPECIAL);
    Vorn_op_free(o);
}

// ---------------------------------------------------------------------
// Prototypes

TEST_F(CheckTest, CallsAreCheckedAgainstThePrototype) {
    // Declares a sub that has a prototype and no body. The floor from Vorn_start_subparse goes
    // straight to Vorn_newSUB, which closes the nested unit again, so the fixture's own unit is
    // current afterwards.
    auto declare = [](const char *name, const char *proto) {
        Vorn_gv_fetchpv(name, GV_ADD, SVt_PVCV);
        I32 fl = Vorn_start_subparse(0, 0);
        Vorn_newSUB(fl, sconst(name), sconst(proto), nullptr);
    };
    declare("f", "$$");
    // In the source language this reads \@;$: a real array, passed by reference, and then an
    // optional scalar. That is why g(@a) passes with one argument while g(1) fails on the type.
    declare("g", "\\@;$");
    // f(ARGS) as the parser builds it: the arguments, then the sub.
    auto call = [](const char *name, std::vector<OP *> args, I32 amper = 0) {
        OP *l = Vorn_newLISTOP(OP_LIST, 0, nullptr, nullptr);
        for (OP *a : args) l = Vorn_append_elem(OP_LIST, l, a);
        OP *cv = Vorn_newCVREF(amper, bareword(name));
        return Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, Vorn_append_elem(OP_LIST, l, Vorn_scalar(cv)));
    };
    struct Case {
        const char *what;
        std::vector<OP *> (*args)();
        const char *name;
        I32 amper;
        const char *message;  // null: accepted
    };
    // f takes exactly two scalars, so one argument is too few and three are too many. The
    // ampersand form ignores the prototype, so &f(1) passes with one.
    const Case cases[] = {
        {"f(1)", [] { return std::vector<OP *>{iconst(1)}; }, "f", 0, "Not enough arguments for main::f"},
        {"f(1, 2, 3)", [] { return std::vector<OP *>{iconst(1), iconst(2), iconst(3)}; }, "f", 0,
         "Too many arguments for main::f"},
        {"g(1)", [] { return std::vector<OP *>{iconst(1)}; }, "g", 0,
         "Type of arg 1 to main::g must be array (not constant item)"},
        {"f(1, 2)", [] { return std::vector<OP *>{iconst(1), iconst(2)}; }, "f", 0, nullptr},
        {"g(@a)", [] { return std::vector<OP *>{array("a")}; }, "g", 0, nullptr},
        {"&f(1)", [] { return std::vector<OP *>{iconst(1)}; }, "f", OPpENTERSUB_AMPER << 8, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VN_error_count = 0;
        // The operands are built outside the capture; only what the call itself reports is
        // compared.
        std::vector<OP *> args = c.args();
        OP *o = nullptr;
        std::string err = stderr_of([&] { o = call(c.name, args, c.amper); });
        if (c.message) {
            EXPECT_TRUE(starts_with(err, std::string(c.message) + " at ")) << err;
            EXPECT_EQ(VN_error_count, 1);
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(VN_error_count, 0);
        }
        Vorn_op_free(o);
    }

    // \@ passes a reference; $ imposes scalar context.
    OP *o = call("g", {array("a"), global("n")});
    OP *args = kid(o, 0);
    EXPECT_EQ(tree(args), "null(pushmark,refgen(null(pushmark,@a)),$n,null(gv))") << "the sub op is nulled";
    // $n is child 2: the pushmark is child 0 and the reference to @a is child 1.
    EXPECT_EQ(kid(args, 2)->op_flags & OPf_WANT, OPf_WANT_SCALAR);
    Vorn_op_free(o);

    // Without a prototype every argument is a list.
    o = call("h", {array("x")});
    // h was not declared, so nothing is checked and nothing is reported; the array is flattened
    // into the argument list.
    EXPECT_EQ(kid(kid(o, 0), 1)->op_flags & OPf_WANT, OPf_WANT_LIST);
    Vorn_op_free(o);
}

// ---------------------------------------------------------------------
// Lvalues

TEST_F(CheckTest, ModRejectsWhatCannotBeAssigned) {
    struct Case {
        const char *what;
        OP *(*op)();
        // The op that is going to modify the operand; its description ends the message. 0 stands
        // for local.
        I32 type;
        const char *message;
    };
    // A do block is a null op with OPf_SPECIAL. The four-operand substr already carries its
    // replacement, so it cannot be assigned to as well.
    const Case cases[] = {
        {"local 1", [] { return iconst(1); }, 0, "Can't modify constant item in local"},
        {"$a + $b = 1", [] { return Vorn_newBINOP(OP_ADD, 0, global("a"), global("b")); }, OP_SASSIGN,
         "Can't modify addition in scalar assignment"},
        {"do {} = 1", [] { return Vorn_newUNOP(OP_NULL, OPf_SPECIAL, global("a")); }, OP_SASSIGN,
         "Can't modify do block in scalar assignment"},
        {"++@a", [] { return array("a"); }, OP_PREINC, "Can't modify array deref in preincrement"},
        {"@a =~ s///", [] { return array("a"); }, OP_SUBST, "Can't modify array deref in substitution"},
        {"substr($s, 1, 2, 3) = 1", [] { return Vorn_convert(OP_SUBSTR, 0, list({global("s"), iconst(1), iconst(2), iconst(3)})); },
         OP_SASSIGN, "Can't modify substr in scalar assignment"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VN_error_count = 0;
        OP *o = c.op();
        std::string err = stderr_of([&] { Vorn_mod(o, c.type); });
        EXPECT_TRUE(starts_with(err, std::string(c.message) + " at ")) << err;
        EXPECT_EQ(VN_error_count, 1);
        // A rejected op must be left unmarked, so that nothing later takes it for an lvalue.
        EXPECT_FALSE(o->op_flags & OPf_MOD);
        Vorn_op_free(o);
    }

    // my 1
    VN_error_count = 0;
    OP *o = iconst(1);
    std::string err = stderr_of([&] { Vorn_my(o); });
    EXPECT_TRUE(starts_with(err, "Can't declare constant item in my at ")) << err;
    Vorn_op_free(o);
    // Vorn_my has counted an error of its own, which is cleared before the accepted case.
    VN_error_count = 0;

    // Anything may be referenced, aliased or passed.
    o = iconst(1);
    // The constant that local refused above passes here without a message, and it is still marked.
    EXPECT_EQ(stderr_of([&] { Vorn_mod(o, OP_REFGEN); }), "");
    EXPECT_TRUE(o->op_flags & OPf_MOD);
    Vorn_op_free(o);
}

TEST_F(CheckTest, LocalizingALexicalOrAReferenceDies) {
    OP *x = lexical("$x");
    // This error dies instead of being counted. The op was built before the call, so the test
    // still holds it and can free it.
    std::string err = stderr_of([&] { Vorn_mod(x, 0); });
    EXPECT_TRUE(starts_with(err, "Can't localize lexical variable $x")) << err;
    Vorn_op_free(x);

    // The child is a pad variable and not a gv; that is the difference between localizing a global
    // and going through a reference.
    OP *deref = Vorn_newSVREF(lexical("$r"));
    err = stderr_of([&] { Vorn_mod(deref, 0); });
    EXPECT_TRUE(starts_with(err, "Can't localize through a reference")) << err;
    Vorn_op_free(deref);
}

TEST_F(CheckTest, ModMarksTheLvaluesAndCountsThem) {
    // ($a, $b) = ...: two scalars.
    VN_modcount = 0;
    OP *o = Vorn_mod(list({global("a"), global("b")}), OP_AASSIGN);
    EXPECT_EQ(VN_modcount, 2);
    // Child 1 is $a. Under a list assignment an element gets three flags together, not OPf_MOD
    // alone.
    EXPECT_EQ(kid(o, 1)->op_flags & (OPf_MOD | OPf_SPECIAL | OPf_REF), OPf_MOD | OPf_SPECIAL | OPf_REF);
    Vorn_op_free(o);

    // ($a, @b) = ...: unlimited.
    VN_modcount = 0;
    o = Vorn_mod(list({global("a"), array("b")}), OP_AASSIGN);
    // An array takes whatever is left, so it adds a large number instead of 1. The scalar beside
    // it counts too, hence at least.
    EXPECT_GE(VN_modcount, 10000);
    Vorn_op_free(o);

    // local $x introduces the variable and makes the block need a scope.
    o = Vorn_mod(global("x"), 0);
    EXPECT_TRUE(o->op_private & OPpLVAL_INTRO);
    // Hint 0x100 is the request for a scope, which Vorn_scalarseq honours in ContextRewrites.
    EXPECT_TRUE(VN_hints & 0x100);
    Vorn_op_free(o);

    // An element passed to a sub is created only when assigned to.
    o = Vorn_mod(Vorn_newBINOP(OP_AELEM, 0, Vorn_ref(array("a"), OP_RV2AV), iconst(1)), OP_ENTERSUB);
    EXPECT_TRUE(o->op_private & OPpLVAL_DEFER);
    Vorn_op_free(o);

    // $$r[0] = 1: $r is vivified into an array reference.
    o = Vorn_ref(global("r"), OP_RV2AV);
    // OPpDEREF is a field of several bits naming the kind of reference, so it is masked and
    // compared as a whole.
    EXPECT_EQ(o->op_private & OPpDEREF, OPpDEREF_AV);
    Vorn_op_free(o);

    // my ($p, $q)
    OP *p = lexical("$p"), *q = lexical("$q");
    o = Vorn_my(list({p, q}));
    EXPECT_TRUE(p->op_private & OPpLVAL_INTRO);
    EXPECT_TRUE(q->op_flags & OPf_MOD);
    Vorn_op_free(o);
}

// ---------------------------------------------------------------------
// Context

TEST_F(CheckTest, UselessUseInVoidContext) {
    VN_dowarn = 1;
    struct Case {
        const char *what;
        OP *(*op)();
        const char *warning;  // null: silent
    };
    // 0 and 1 are exempt, and so are strings that begin with "di" or "ig", so "dive" and "ignore"
    // are silent where "foo" warns. OPf_STACKED makes the concatenation an assignment, which has
    // an effect and so is not useless.
    const Case cases[] = {
        {"\"foo\";", [] { return sconst("foo"); }, "Useless use of a constant in void context"},
        {"1;", [] { return iconst(1); }, nullptr},
        {"0;", [] { return nconst(0.0); }, nullptr},
        {"\"di\";", [] { return sconst("dive"); }, nullptr},
        {"\"ig\";", [] { return sconst("ignore"); }, nullptr},
        {"$a + $b;", [] { return Vorn_newBINOP(OP_ADD, 0, global("a"), global("b")); }, "Useless use of addition in void context"},
        {"$a;", [] { return global("a"); }, "Useless use of a variable in void context"},
        {"$a .= $b;", [] { return Vorn_newBINOP(OP_CONCAT, OPf_STACKED, global("a"), global("b")); }, nullptr},
        {"join ...;", [] { return Vorn_convert(OP_JOIN, 0, list({global("a"), global("b")})); }, "Useless use of join in void context"},
        {"print;", [] { return Vorn_convert(OP_PRINT, 0, list({global("a")})); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OP *o = c.op();
        std::string err = stderr_of([&] { Vorn_scalarvoid(o); });
        if (c.warning) {
            EXPECT_TRUE(starts_with(err, c.warning)) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        // The context is recorded even for constants, warned about or not.
        EXPECT_EQ(o->op_flags & OPf_WANT, OPf_WANT_VOID);
        Vorn_op_free(o);
    }

    // A constant in void context is never run.
    OP *o = sconst("foo");
    stderr_of([&] { Vorn_scalarvoid(o); });
    // The op stays in the tree as a null op, so the pointers of its neighbours remain valid.
    EXPECT_EQ(o->op_type, OP_NULL);
    Vorn_op_free(o);
}

TEST_F(CheckTest, ContextRewrites) {
    // $x++; needs no copy of the old value.
    OP *o = Vorn_scalarvoid(Vorn_newUNOP(OP_POSTINC, 0, Vorn_mod(global("x"), OP_POSTINC)));
    EXPECT_EQ(o->op_type, OP_PREINC);
    // The type and the function pointer must change together: the run loop calls op_ppaddr, so a
    // new type alone would still run the old function.
    EXPECT_EQ(o->op_ppaddr, VN_ppaddr[OP_PREINC]);
    Vorn_op_free(o);

    // In scalar context a list runs every element but the last for effect.
    o = Vorn_scalar(list({global("a"), global("b"), global("c")}));
    // With the pushmark as child 0, $a is child 1 and gets void context, while $c is child 3 and
    // supplies the value.
    EXPECT_EQ(kid(o, 1)->op_flags & OPf_WANT, OPf_WANT_VOID);
    EXPECT_EQ(kid(o, 3)->op_flags & OPf_WANT, OPf_WANT_SCALAR);
    Vorn_op_free(o);

    // The first context wins.
    o = Vorn_list(Vorn_scalar(list({global("a")})));
    EXPECT_EQ(o->op_flags & OPf_WANT, OPf_WANT_SCALAR);
    Vorn_op_free(o);

    // require yields a scalar whatever is wanted.
    o = Vorn_list(Vorn_newUNOP(OP_REQUIRE, 0, sconst("x.vm")));
    EXPECT_EQ(o->op_flags & OPf_WANT, OPf_WANT_SCALAR);
    Vorn_op_free(o);

    // (1, 2) x $n in scalar context: the list's mark is not needed.
    OP *left = Vorn_sawparens(list({iconst(1), iconst(2)}));
    o = Vorn_newBINOP(OP_REPEAT, 0, left, global("n"));
    EXPECT_TRUE(o->op_private & OPpREPEAT_DOLIST);
    EXPECT_EQ(tree(o), "repeat(null(pushmark,const,const),$n)");
    Vorn_scalar(o);
    // The same child printed as pushmark before Vorn_scalar ran. With no list collected at run
    // time, a mark left on the stack would have no taker.
    EXPECT_EQ(kid(kid(o, 0), 0)->op_type, OP_NULL);
    Vorn_op_free(o);

    // A statement list's value is its last statement; hint 0x100 asks for a
    // scope.
    VN_hints = 0x100;
    o = Vorn_scalarseq(Vorn_newLISTOP(OP_LINESEQ, 0, global("a"), global("b")));
    EXPECT_EQ(kid(o, 0)->op_flags & OPf_WANT, OPf_WANT_VOID);
    EXPECT_EQ(kid(o, 1)->op_flags & OPf_WANT, OPf_WANT_SCALAR);
    // OPf_PARENS passes the scope request on to whoever wraps the statements into a block.
    EXPECT_TRUE(o->op_flags & OPf_PARENS);
    Vorn_op_free(o);
    o = Vorn_scalarseq(nullptr);
    // An empty body yields a stub op and not null, so the caller has an op to build on.
    EXPECT_EQ(o->op_type, OP_STUB);
    Vorn_op_free(o);
}

// ---------------------------------------------------------------------
// Constant folding

TEST_F(CheckTest, ConstantExpressionsFoldToOneConstant) {
    struct Case {
        const char *what;
        OP *(*build)();
        const char *value;
        // 0 means that the flags are not compared, which the string comparison uses for its truth
        // value.
        U32 flags;  // of the constant's value, among IOK, NOK, POK
    };
    const U32 I = SVf_INT_OK, N = SVf_NUM_OK, P = SVf_STR_OK;
    // The inner power folds first: 3 ** 2 is 9, and 2 ** 9 is 512. 4 / 2 comes out even and is
    // stored as an integer, while 1 / 4 keeps the floating form. -2.0 stays floating because its
    // operand was.
    const Case cases[] = {
        {"2 + 3", [] { return Vorn_newBINOP(OP_ADD, 0, iconst(2), iconst(3)); }, "5", I},
        {"4 / 2", [] { return Vorn_newBINOP(OP_DIVIDE, 0, iconst(4), iconst(2)); }, "2", I},
        {"1 / 4", [] { return Vorn_newBINOP(OP_DIVIDE, 0, iconst(1), iconst(4)); }, "0.25", N},
        {"-2.0", [] { return Vorn_newUNOP(OP_NEGATE, 0, nconst(2.0)); }, "-2", N},
        {"2 ** 3 ** 2", [] { return Vorn_newBINOP(OP_POW, 0, iconst(2), Vorn_newBINOP(OP_POW, 0, iconst(3), iconst(2))); },
         "512", I},
        {"\"a\" . \"b\"", [] { return Vorn_newBINOP(OP_CONCAT, 0, sconst("a"), sconst("b")); }, "ab", P},
        {"\"x\" (stringify)", [] { return Vorn_convert(OP_STRINGIFY, 0, sconst("x")); }, "x", P},
        {"\"a\" lt \"b\"", [] { return Vorn_newBINOP(OP_SLT, 0, sconst("a"), sconst("b")); }, "1", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OP *o = c.build();
        // Asserted because const_sv reads op_sv, which other op types do not have.
        ASSERT_EQ(o->op_type, OP_CONST) << VN_op_name[o->op_type];
        SV *sv = const_sv(o);
        if (c.flags) {
            EXPECT_EQ(sv->flags & (SVf_INT_OK | SVf_NUM_OK | SVf_STR_OK), c.flags);
        }
        EXPECT_EQ(sv_str(sv), c.value);
        // The op hands out the same value whenever it runs, so a write through an alias would
        // change the constant for later runs.
        EXPECT_TRUE(SvREADONLY(sv));
        Vorn_op_free(o);
    }
}

// The hints are read when an op is constructed, so they are set before the op they are meant for
// is built.
TEST_F(CheckTest, FoldingAndIntegerOpsFollowTheHints) {
    // Under the locale hint a string comparison waits for run time.
    VN_hints = 0x800;
    OP *o = Vorn_newBINOP(OP_SLT, 0, sconst("a"), sconst("b"));
    EXPECT_EQ(o->op_type, OP_SLT);
    EXPECT_EQ(o->op_private, OPpLOCALE);
    Vorn_op_free(o);

    // use integer: $a + $b is the integer addition.
    VN_hints = 0x01;
    o = Vorn_newBINOP(OP_ADD, 0, global("a"), global("b"));
    EXPECT_EQ(o->op_type, OP_I_ADD);
    Vorn_op_free(o);
    o = Vorn_newBINOP(OP_DIVIDE, 0, iconst(7), iconst(2));
    // The integer division drops the fraction: 7 / 2 gives 3, folded at once.
    EXPECT_EQ(sv_str(const_sv(o)), "3");
    Vorn_op_free(o);
    VN_hints = 0;

    // Without it only operands known to be integers make it so.
    o = Vorn_newBINOP(OP_ADD, 0, global("i"), iconst(1));
    EXPECT_EQ(o->op_type, OP_ADD);
    Vorn_op_free(o);
    o = Vorn_newBINOP(OP_ADD, 0, Vorn_newUNOP(OP_LENGTH, 0, global("s")), iconst(1));
    EXPECT_EQ(o->op_type, OP_I_ADD);
    EXPECT_EQ(o->op_ppaddr, VN_ppaddr[OP_I_ADD]);
    Vorn_op_free(o);
    // Both operands are integers, yet a length of 3 divided by 2 is 1.5, which the integer op
    // would cut to 1.
    o = Vorn_newBINOP(OP_DIVIDE, 0, Vorn_newUNOP(OP_LENGTH, 0, global("s")), iconst(2));
    EXPECT_EQ(o->op_type, OP_DIVIDE) << "division keeps its fraction";
    Vorn_op_free(o);
    o = Vorn_newBINOP(OP_ADD, 0, Vorn_newUNOP(OP_LENGTH, 0, global("s")), nconst(1.5));
    EXPECT_EQ(o->op_type, OP_ADD);
    Vorn_op_free(o);

    // Nothing folds after an error.
    VN_error_count = 1;
    o = Vorn_newBINOP(OP_ADD, 0, iconst(2), iconst(3));
    EXPECT_NE(o->op_type, OP_CONST);
    Vorn_op_free(o);
}

// Vorn_newBINOP would fold and die before returning, and the op would be lost, so the op is put
// together here and folded separately.
TEST_F(CheckTest, AnErrorWhileFoldingIsACompileTimeDeath) {
    // 1 / 0, as a constructor would hand it to folding.
    BINOP *div = (BINOP *)calloc(1, sizeof(BINOP));
    div->op_type = OP_DIVIDE;
    div->op_ppaddr = VN_ppaddr[OP_DIVIDE];
    div->op_flags = OPf_KIDS;
    div->op_first = iconst(1);
    // Both links must name the same op: walks over the children follow op_sibling, while the op's
    // last operand is found through op_last.
    div->op_last = div->op_first->op_sibling = iconst(0);
    std::string err;
    // Folding executes the op, which moves VN_op. Without saving it, VN_op would point into the
    // tree freed below.
    OP *current = VN_op;
    int ret = vorn_catch_fn([&] { Vorn_fold_constants((OP *)div); }, &err);
    EXPECT_NE(ret, 0);
    EXPECT_TRUE(starts_with(err, "Illegal division by zero")) << err;
    // The die left the op running when it happened, which goes now.
    VN_op = current;
    Vorn_op_free((OP *)div);
}

// ---------------------------------------------------------------------
// Binding and patterns

TEST_F(CheckTest, BindingBuildsTheMatchOnTheOperand) {
    VN_dowarn = 1;
    OP *o = nullptr;
    // The match sees the array in scalar context, so it would test the element count and not the
    // elements; that is what the warning is about.
    std::string err = stderr_of([&] { o = Vorn_bind_match(OP_MATCH, array("a"), global("re")); });
    EXPECT_TRUE(starts_with(err, "Applying pattern match to @array will act on scalar(@array)")) << err;
    // The pattern arrives at run time: regcomp over the expression.
    EXPECT_EQ(tree(o), "match(@a,regcomp(regcreset($re)))");
    EXPECT_TRUE(o->op_flags & OPf_STACKED);
    Vorn_op_free(o);
    // Off again, so that the remaining cases print nothing.
    VN_dowarn = 0;

    // !~ negates; tr binds its operand beside it.
    o = Vorn_bind_match(OP_NOT, global("x"), Vorn_newPMOP(OP_MATCH, 0));
    EXPECT_EQ(tree(o), "not(match($x))");
    Vorn_op_free(o);
    // A translation table has one short for each of the 256 byte values. It is allocated
    // separately because the op takes it over; the test does not free it.
    OP *tr = Vorn_newPVOP(OP_TRANS, 0, (char *)calloc(256, sizeof(short)));
    o = Vorn_bind_match(OP_MATCH, global("x"), tr);
    // tr is not a parent of its operand: a null op holds the two side by side.
    EXPECT_EQ(tree(o), "null($x,trans)");
    EXPECT_TRUE(kid(o, 0)->op_flags & OPf_MOD) << "tr modifies its operand";
    Vorn_op_free(o);

    // unless ($x): a not the logical ops can take apart.
    o = Vorn_invert(global("x"));
    EXPECT_EQ(o->op_type, OP_NOT);
    EXPECT_TRUE(o->op_flags & OPf_SPECIAL);
    Vorn_op_free(o);
}

namespace {
// Stands in for the pattern compiler: records the text it was given.
std::string compiled_text;
// The pattern is the range from exp to xend, so its length does not depend on a NUL. The result is
// the address of a static buffer, which must not reach any code that frees patterns.
REGEXP *fake_regcomp(char *exp, char *xend, PMOP *) {
    compiled_text.assign(exp, xend);
    static char record[64];
    return (REGEXP *)record;
}
// Has to run before Vorn_op_free on an op compiled by fake_regcomp, which would otherwise try to
// release the static record.
void drop_pattern(OP *o) { ((PMOP *)o)->op_pmregexp = nullptr; }
}  // namespace

TEST_F(CheckTest, SplitPatterns) {
    VN_regcompp = (void *)fake_regcomp;
    struct Case {
        const char *what;
        const char *pattern;
        const char *compiled;
        U16 flags;  // of PMf_SKIPWHITE, PMf_WHITE
    };
    // A single space and \s+ compile to the same text and differ in PMf_SKIPWHITE alone, which
    // drops leading white space: " a b" split on ' ' has no empty first field, while with \s+ it
    // has one.
    const Case cases[] = {
        {"split ' '", " ", "\\s+", PMf_SKIPWHITE | PMf_WHITE},
        {"split '\\s+'", "\\s+", "\\s+", PMf_WHITE},
        {"split ','", ",", ",", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OP *o = Vorn_convert(OP_SPLIT, 0, list({sconst(c.pattern), global("s")}));
        EXPECT_EQ(compiled_text, c.compiled);
        // Asserted because the cast to PMOP below relies on the first child being the pushre.
        ASSERT_EQ(tree(o), "split(pushre,$s,const)") << "the limit defaults to 0";
        EXPECT_EQ(((PMOP *)kid(o, 0))->op_pmflags & (PMf_SKIPWHITE | PMf_WHITE), c.flags);
        drop_pattern(kid(o, 0));
        Vorn_op_free(o);
    }

    // split without operands splits $_ on white space.
    OP *o = Vorn_convert(OP_SPLIT, 0, nullptr);
    EXPECT_EQ(tree(o), "split(pushre,$_,const)");
    drop_pattern(kid(o, 0));
    Vorn_op_free(o);
}

TEST_F(CheckTest, ConstantReplacementsAreKeptAsChildren) {
    VN_regcompp = (void *)fake_regcomp;
    // s/a/b/: constant.
    OP *pm = Vorn_newPMOP(OP_SUBST, 0);
    // The pattern is a constant, so it is compiled at once through the fake; the replacement stays
    // below the op as its child.
    OP *o = Vorn_pmruntime(pm, sconst("a"), sconst("b"));
    EXPECT_TRUE(((PMOP *)o)->op_pmflags & PMf_CONST);
    EXPECT_EQ(tree(o), "subst(const)");
    drop_pattern(o);
    Vorn_op_free(o);

    // s/a/$&/: a match variable changes with every match.
    pm = Vorn_newPMOP(OP_SUBST, 0);
    o = Vorn_pmruntime(pm, sconst("a"), Vorn_convert(OP_STRINGIFY, 0, global("&")));
    // Neither flag may be set: a replacement computed once would give later matches the text of
    // the first.
    EXPECT_FALSE(((PMOP *)o)->op_pmflags & (PMf_CONST | PMf_MAYBE_CONST));
    PMOP *subst = (PMOP *)o;
    ASSERT_NE(subst->op_pmreplroot, nullptr);
    EXPECT_EQ(subst->op_pmreplroot->op_type, OP_SUBSTCONT);
    // The replacement runs as code of its own, and op_other leads from its last op back to the
    // substitution for the next match.
    EXPECT_EQ(((LOGOP *)subst->op_pmreplroot)->op_other, o);
    drop_pattern(o);
    Vorn_op_free(o);

    // s/$p/$x/: constant as long as the pattern does not change.
    pm = Vorn_newPMOP(OP_SUBST, 0);
    // The pattern is known at run time only, so nothing is compiled here and there is no record to
    // drop before freeing.
    o = Vorn_pmruntime(pm, global("p"), global("x"));
    EXPECT_TRUE(((PMOP *)o)->op_pmflags & PMf_MAYBE_CONST);
    Vorn_op_free(o);
}

// ---------------------------------------------------------------------
// Translation tables

TEST_F(CheckTest, TranslationTables) {
    // The rows give the character lists with their ranges already expanded, which is the form
    // Vorn_pmtrans receives. In expect, a target letter D would be read as a deletion, so the rows
    // do not use it as one.
    struct Case {
        const char *what;
        const char *from, *to;
        U8 flags;
        const char *expect;  // "byte:entry" pairs; D delete, - not translated
        U8 priv;             // private bits set by the table builder
    };
    // An empty replacement maps characters to themselves, unless d deletes them. A short one
    // repeats its last character, so a-c to A sends b and c to A too; with d they are deleted. For
    // a repeated source character the first pair wins, so aa to xy gives a:x.
    const Case cases[] = {
        {"tr/a-c//", "abc", "", 0, "a:a b:b c:c d:-", OPpTRANS_IDENTICAL},
        {"tr/a-c//s", "abc", "", OPpTRANS_SQUASH, "a:a c:c", 0},
        {"tr/a-c//d", "abc", "", OPpTRANS_DELETE, "a:D c:D d:-", 0},
        {"tr/a-c/A/", "abc", "A", 0, "a:A b:A c:A", 0},
        {"tr/a-c/A/d", "abc", "A", OPpTRANS_DELETE, "a:A b:D c:D", 0},
        {"tr/aa/xy/", "aa", "xy", 0, "a:x", 0},
        {"tr/a-c//c", "abc", "", OPpTRANS_COMPLEMENT, "a:- b:- A:A", 0},
        {"tr/a-y//cd", "abcdefghijklmnopqrstuvwxy", "", OPpTRANS_COMPLEMENT | OPpTRANS_DELETE, "a:- z:D", 0},
        {"tr/\\0-\\375/X/c", nullptr, "X", OPpTRANS_COMPLEMENT, "\xfe:X \xff:X a:-", 0},
        {"tr/\\0-\\374/XY/c", nullptr, "XY", OPpTRANS_COMPLEMENT, "\xfd:X \xfe:Y \xff:Y", 0},
    };
    // The 254 bytes 0x00 to 0xFD. Built by a loop because a literal would end at its first NUL.
    std::string all_but_top;
    for (int c = 0; c <= 0xFD; c++) all_but_top += (char)c;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OP *tr = Vorn_newPVOP(OP_TRANS, c.flags << 8, (char *)calloc(256, sizeof(short)));
        // A replacement of two characters takes 0xFD bytes, 0x00 to 0xFC, leaving three to
        // translate: 0xFD to X, 0xFE to Y and 0xFF to Y again. One character takes 0xFE bytes and
        // leaves two.
        std::string from = c.from ? std::string(c.from) : all_but_top.substr(0, c.to[1] ? 0xFD : 0xFE);
        // The length is explicit because the list can begin with a NUL byte. Vorn_pmtrans consumes
        // both constants, so only its result is freed.
        OP *o = Vorn_pmtrans(tr, Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpvn(from.data(), (STRLEN)from.size())), sconst(c.to));
        // Read as unsigned so that the special entries -1 and -2 compare as 0xFFFF and 0xFFFE.
        const U16 *tbl = (const U16 *)((PVOP *)o)->op_pv;
        // An entry is three characters and a space. At "d:-" e[3] is the terminating NUL, so the
        // step is 3 and the loop stops on it instead of jumping past it.
        for (const char *e = c.expect; *e; e += (e[3] ? 4 : 3)) {
            U16 want = e[2] == 'D' ? 0xFFFE : e[2] == '-' ? 0xFFFF : (U8)e[2];
            // The index goes through U8 because plain char may be signed, and "\xfe" would then
            // index before the table.
            EXPECT_EQ(tbl[(U8)e[0]], want) << "entry of " << e[0];
        }
        // The bits passed in are masked out, which leaves those that the table builder added.
        EXPECT_EQ(o->op_private & ~c.flags, c.priv);
        Vorn_op_free(o);
    }
}

namespace {
// Stands in for the property package's SWASHNEW: records the listing text
// and the widths it was asked for, and returns an empty swash.
std::string swash_listing;
I32 swash_bits, swash_none;
// Follows the calling convention for native subs: pop the mark, read the arguments above it, put
// the result in the first slot and leave the stack pointer on it, so that one value is returned.
// The reference is mortal, so a caller that keeps it must take its own count.
void fake_swashnew(CV *) {
    I32 ax = POPMARK;
    SV **args = VN_stack_base + ax + 1;  // class, name, listing, bits, none
    swash_listing = sv_str(args[2]);
    swash_bits = (I32)SvIV(args[3]);
    swash_none = (I32)SvIV(args[4]);
    args[0] = Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newHV()));
    VN_stack_sp = args;
}
}  // namespace

TEST_F(CheckTest, TranslationListingsForUtf8) {
    // Registered under the name by which the table builder calls it, so no property package has to
    // be loaded.
    Vorn_newXS("utf8::SWASHNEW", fake_swashnew, __FILE__);
    struct Case {
        const char *what;
        const char *from, *to;  // UTF-8 text; \xFF between two characters marks a range
        U8 flags;
        const char *listing;
        I32 bits, none;
        U8 priv;                // private bits set by the table builder
        bool final;             // the swash remembers the last replacement
    };
    const U8 U = OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF;
    // A listing line is first, last and target in hex, with last empty for a single character.
    // none is one above the largest target: C is 0x43, so 0x44. bits is the width needed: 0x101
    // takes 16 and 0x80000000 takes 32. The literals are split after \xFF because a following c
    // would be read as another hex digit.
    const Case cases[] = {
        {"tr/a-c/A-C/", "a\xFF" "c", "A\xFF" "C", U, "0061\t0063\t0041\n", 8, 0x44, 0, false},
        {"tr/a-c//", "a\xFF" "c", "", U, "0061\t0063\t0061\n", 8, 0x64, OPpTRANS_IDENTICAL, false},
        {"tr/abc/x/", "abc", "x", U, "0061\t\t0078\n0062\t\tXXXX\n0063\t\tXXXX\n", 8, 0x79, 0, true},
        {"tr/abc/x/d", "abc", "x", U | OPpTRANS_DELETE, "0061\t\t0078\n0062\t\tXXXX\n0063\t\tXXXX\n", 8, 0x79, 0, false},
        {"tr/a/\\x{100}/", "a", "\xC4\x80", U, "0061\t\t0100\n", 16, 0x101, OPpTRANS_GROWS, false},
        {"tr/b-c//c", "b\xFF" "c", "", U | OPpTRANS_COMPLEMENT,
         "0000\t0061\t0000\n0064\t7fffffff\t0064\n", 32, (I32)0x80000000, OPpTRANS_IDENTICAL, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a case in which the stub is not called cannot pass on the listing of the
        // case before.
        swash_listing.clear();
        // For UTF-8 translations op_pv holds an SV instead of a table of shorts, hence the cast.
        OP *tr = Vorn_newPVOP(OP_TRANS, c.flags << 8, (char *)Vorn_newSV(0));
        OP *o = Vorn_pmtrans(tr, sconst(c.from), sconst(c.to));
        EXPECT_EQ(swash_listing, std::string("# comment\n") + c.listing);
        EXPECT_EQ(swash_bits, c.bits);
        EXPECT_EQ(swash_none, c.none);
        EXPECT_EQ(o->op_private & ~c.flags, c.priv);
        SV *swash = (SV *)((PVOP *)o)->op_pv;
        ASSERT_TRUE(swash && SvROK(swash));
        // Expected when the replacement is too short and nothing is deleted: the surplus b and c
        // of tr/abc/x/ become x. With d the same listing is produced, but there is no last
        // replacement to remember.
        EXPECT_EQ(Vorn_hv_exists((HV *)SvRV(swash), "FINAL", 5), c.final);
        Vorn_op_free(o);
    }
}

// ---------------------------------------------------------------------
// Other check routines

TEST_F(CheckTest, EvalRequireAndShift) {
    // eval BLOCK runs the block between entertry and leavetry.
    OP *block = Vorn_newLISTOP(OP_LINESEQ, 0, global("a"), nullptr);
    OP *o = Vorn_newUNOP(OP_ENTEREVAL, 0, block);
    EXPECT_EQ(tree(o), "leavetry(entertry,$a)");
    // op_other takes control from entertry to the leavetry that ends the block.
    EXPECT_EQ(((LOGOP *)kid(o, 0))->op_other, o);
    Vorn_op_free(o);

    // A string eval remembers the hints.
    VN_hints = 0x02;
    o = Vorn_newUNOP(OP_ENTEREVAL, 0, global("code"));
    // 0x102 is the 0x02 set above combined with the scope request 0x100.
    EXPECT_EQ(o->op_targ, 0x102u) << "the eval also makes its block need a scope";
    Vorn_op_free(o);
    VN_hints = 0;

    // require Foo::Bar loads Foo/Bar.vm.
    o = Vorn_newUNOP(OP_REQUIRE, 0, bareword("Foo::Bar"));
    // The name is rewritten inside the constant: each :: becomes a slash and the suffix is
    // appended.
    EXPECT_EQ(sv_str(const_sv(kid(o, 0))), "Foo/Bar.vm");
    Vorn_op_free(o);

    // shift in code that runs once shifts @ARGV.
    o = Vorn_newOP(OP_SHIFT, 0);
    // SetUp opened the unit with CVf_UNIQUE, which is why the default is @ARGV here and not the
    // argument array of a sub.
    EXPECT_EQ(tree(o), "shift(@ARGV)");
    Vorn_op_free(o);

    // delete needs a hash element and does its fetch itself.
    o = Vorn_newUNOP(OP_DELETE, 0, Vorn_newBINOP(OP_HELEM, 0, Vorn_ref(Vorn_newHVREF(Vorn_newGVOP(OP_GV, 0, glob("h"))), OP_RV2HV), sconst("k")));
    // The element op is nulled but stays as a child, so its hash and key are still evaluated while
    // the fetch is not.
    EXPECT_EQ(kid(o, 0)->op_type, OP_NULL);
    Vorn_op_free(o);
    // Built by hand because Vorn_ck_exists dies on a plain scalar.
    o = hand_unop(OP_EXISTS, global("x"));
    std::string err = stderr_of([&] { Vorn_ck_exists(o); });
    EXPECT_TRUE(starts_with(err, "exists argument is not a HASH element")) << err;
    Vorn_op_free(o);
}

TEST_F(CheckTest, BarewordsUnderStrictRefs) {
    // ${"name"} names the glob at compile time.
    OP *o = Vorn_newUNOP(OP_RV2SV, 0, sconst("name"));
    EXPECT_EQ(kid(o, 0)->op_type, OP_GV);
    EXPECT_STREQ(GvNAME(((GVOP *)kid(o, 0))->op_gv), "name");
    Vorn_op_free(o);

    // Hint 0x02 turns strict refs on. It is set after the first case, which needs the lookup by
    // name to be allowed.
    VN_hints = 0x02;
    o = hand_unop(OP_RV2AV, bareword("FOO"));
    std::string err = stderr_of([&] { Vorn_ck_rvconst(o); });
    EXPECT_TRUE(starts_with(err, "Can't use bareword (\"FOO\") as an ARRAY ref while \"strict refs\" in use")) << err;
    Vorn_op_free(o);
}
