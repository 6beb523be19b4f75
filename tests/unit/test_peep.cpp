// The peephole pass over finished execution chains: sequence numbers, the
// ops removed from the chain, the fused ops, the branches it follows, the
// exec warning and typed field access.
#include "support.h"
#include <unistd.h>
#include <string.h>
#include <string>

namespace {

// Fixture for op trees built by hand. Each test runs inside a compilation unit of its own, so the
// ops have a current pad while they are built and freed. A test builds a tree with the static
// helpers, hands its root to finish, reads the chain along op_next, and frees the root itself.
class PeepTest : public VornTest {
protected:
    // Savestack level from before the unit was opened; TearDown unwinds to it.
    I32 floor = 0;
    // Remembered here because TearDown frees the unit only after the scope that made it current
    // has been left.
    CV *unit = nullptr;

    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        floor = Vorn_start_subparse(0, CVf_UNIQUE);
        unit = VN_compcv;
        // Numbering restarts for each test, so that exact sequence numbers can be expected.
        VN_op_seqmax = 0;
        VN_compiling.cop_arybase = 0;
    }
    // The globals that tests change are put back first, then the unit's scope is left, and only
    // then is the unit freed. The trees must be gone by that time, which is why each test frees
    // its own.
    void TearDown() override {
        VN_dowarn = 0;
        VN_compiling.cop_arybase = 0;
        Vorn_leave_scope(floor);
        Vorn_sv_free((SV *)unit);
        VornTest::TearDown();
    }

    static GV *glob(const char *name) { return Vorn_gv_fetchpv(name, GV_ADD, SVt_PV); }
    static OP *iconst(IV i) { return Vorn_newSVOP(OP_CONST, 0, Vorn_newSViv(i)); }
    static OP *sconst(const char *s) { return Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(s, 0)); }
    // Builds the unfused pair, an rv2sv over a gv, which is what the pass is expected to turn into
    // one gvsv.
    static OP *global(const char *name) { return Vorn_newSVREF(Vorn_newGVOP(OP_GV, 0, glob(name))); }
    static OP *array(const char *name) { return Vorn_newAVREF(Vorn_newGVOP(OP_GV, 0, glob(name))); }
    // Starts from an empty list op and takes the result of each append as the new list, so the
    // order of the kids is the order of the operands.
    static OP *list(std::initializer_list<OP *> kids) {
        OP *l = Vorn_newLISTOP(OP_LIST, 0, nullptr, nullptr);
        for (OP *k : kids) l = Vorn_append_elem(OP_LIST, l, k);
        return l;
    }
    // $name[i]
    static OP *element(const char *name, IV i) {
        // The array operand is put in reference context, so that rv2av delivers the array itself
        // to aelem and not its elements.
        return Vorn_newBINOP(OP_AELEM, 0, Vorn_ref(array(name), OP_RV2AV), iconst(i));
    }

    // Threads a finished unit as its owner does and optimises it; returns
    // its start.
    static OP *finish(OP *root) {
        // The start has to be taken before op_next of the root is cleared. The root runs last, and
        // the null is what ends the chain for the pass and for chain().
        OP *start = Vorn_linklist(root);
        root->op_next = nullptr;
        Vorn_peep(start);
        return start;
    }
    // The op names along next.
    static std::string chain(OP *start, int limit = 40) {
        // The limit keeps a chain that loops back from being followed for ever; it also lets a
        // test compare just the first ops.
        std::string s;
        for (OP *o = start; o && limit--; o = o->op_next) s += std::string(s.empty() ? "" : " ") + VN_op_name[o->op_type];
        return s;
    }
    // The jump code is dropped on purpose: a die and a plain warning both come back as the text
    // they wrote.
    template <class F> static std::string stderr_of(F f) {
        std::string err;
        vorn_catch_fn(f, &err);
        return err;
    }
};

// Child n counted from 0, or null if there are fewer. The op must be of a kind that has children,
// since op_first is read without a check.
OP *kid(OP *o, int n) {
    OP *k = ((UNOP *)o)->op_first;
    while (n-- && k) k = k->op_sibling;
    return k;
}

}  // namespace

TEST_F(PeepTest, GlobalScalarsAreFetchedByOneOp) {
    // $x = 1
    OP *o = Vorn_newBINOP(OP_SASSIGN, 0, iconst(1), global("x"));
    OP *start = finish(o);
    EXPECT_EQ(chain(start), "const gvsv sassign");
    OP *rv2sv = kid(o, 1);
    EXPECT_EQ(rv2sv->op_type, OP_NULL) << "the tree keeps the nulled rv2sv";
    // A nulled op keeps its former type in op_targ.
    EXPECT_EQ(rv2sv->op_targ, (U32)OP_RV2SV);
    EXPECT_EQ(kid(rv2sv, 0)->op_type, OP_GVSV);
    Vorn_op_free(o);

    // local $x keeps its flag on the fused op.
    o = Vorn_newBINOP(OP_SASSIGN, 0, iconst(1), Vorn_mod(global("x"), 0));
    finish(o);
    // Vorn_mod marked the rv2sv, which is now nulled and no longer runs, so the flag has to have
    // moved down to the gvsv.
    EXPECT_TRUE(kid(kid(o, 1), 0)->op_private & OPpLVAL_INTRO);
    Vorn_op_free(o);

    // $$x[0]: the scalar is vivified into a reference, so it stays apart.
    o = Vorn_ref(global("x"), OP_RV2AV);
    EXPECT_EQ(chain(finish(o)), "gv rv2sv");
    Vorn_op_free(o);
}

// The index less the array base is kept in op_private, so just 0 to 255 can be fused. With a base
// of 1, $a[1] becomes 0 and fits, while $a[0] becomes -1 and keeps the general form.
TEST_F(PeepTest, SmallConstantIndexBecomesAelemfast) {
    struct Case {
        const char *what;
        I32 arybase;
        IV index;
        int fast;  // the private index, or -1 for the general form
    };
    const Case cases[] = {
        {"$a[3]", 0, 3, 3},
        {"$a[0]", 0, 0, 0},
        {"$a[255]", 0, 255, 255},
        {"$a[256]", 0, 256, -1},
        {"$a[-1]", 0, -1, -1},
        {"$[ = 1; $a[1]", 1, 1, 0},
        {"$[ = 1; $a[0]", 1, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The base belongs to the compile-time state, so it is set before the tree is built and
        // optimised.
        VN_compiling.cop_arybase = c.arybase;
        OP *o = element("a", c.index);
        OP *start = finish(o);
        if (c.fast < 0) {
            EXPECT_EQ(chain(start), "gv rv2av const aelem");
        } else {
            // finish took start before the pass ran, so the fused op must be the old gv op
            // rewritten in place and not a new one.
            EXPECT_EQ(chain(start), "aelemfast");
            EXPECT_EQ(start->op_private, c.fast);
            EXPECT_NE(GvAV(glob("a")), nullptr) << "the array is made now";
            EXPECT_EQ(o->op_type, OP_NULL) << "the aelem stays in the tree, nulled";
        }
        Vorn_op_free(o);
    }

    // An element assigned to keeps its lvalue flag; local $a[3] is general.
    OP *o = Vorn_newBINOP(OP_SASSIGN, 0, iconst(1), Vorn_mod(element("a", 3), OP_SASSIGN));
    OP *start = finish(o);
    EXPECT_EQ(chain(start), "const aelemfast sassign");
    // start is the constant, so the op after it is the aelemfast; the flag was set on the aelem
    // that is now nulled.
    EXPECT_TRUE(start->op_next->op_flags & OPf_MOD);
    Vorn_op_free(o);
    o = Vorn_mod(element("a", 3), 0);
    EXPECT_EQ(chain(finish(o)), "gv rv2av const aelem");
    Vorn_op_free(o);
}

TEST_F(PeepTest, StringOpsMakeAStringifyRedundant) {
    // $s = "@{[ join ... ]}"-like: a join whose result is stringified.
    OP *str = Vorn_convert(OP_STRINGIFY, 0, Vorn_convert(OP_JOIN, 0, list({global("a"), global("b")})));
    OP *o = Vorn_newSTATEOP(0, nullptr, Vorn_newBINOP(OP_SASSIGN, 0, str, global("s")));
    OP *start = finish(o);
    // Seven names are compared, up to the sassign. There is no stringify between join and gvsv,
    // because join already yields a string.
    EXPECT_EQ(chain(start, 7), "nextstate pushmark gvsv gvsv join gvsv sassign");
    EXPECT_EQ(str->op_type, OP_NULL);
    Vorn_op_free(o);
}

TEST_F(PeepTest, SequenceNumbersAndTheEndOfTheWalk) {
    // Inert ops leave the chain; the numbers grow along it, from 1.
    OP *o = Vorn_newSTATEOP(0, nullptr, Vorn_newBINOP(OP_SASSIGN, 0, Vorn_newUNOP(OP_SCALAR, 0, global("a")), global("b")));
    OP *start = finish(o);
    EXPECT_EQ(chain(start, 4), "nextstate gvsv gvsv sassign");
    // Starting from 0 also makes an op without a number fail the comparison.
    U16 last = 0;
    for (OP *op = start; op; op = op->op_next) {
        EXPECT_GT(op->op_seq, last) << VN_op_name[op->op_type];
        last = op->op_seq;
    }
    EXPECT_EQ(start->op_seq, 1);
    Vorn_op_free(o);

    // A chain that leads back into itself ends where it was numbered.
    OP *a = iconst(1), *b = iconst(2);
    a->op_next = b;
    b->op_next = a;
    // The counter holds the next number to give out. The first op gets 0xFFFE, then 0xFFFF and 0
    // are passed over, and the second op gets 1.
    VN_op_seqmax = 0xFFFE;
    Vorn_peep(a);
    EXPECT_EQ(a->op_seq, 0xFFFE);
    EXPECT_EQ(b->op_seq, 1) << "0xFFFF marks ops never freed; 0 means not numbered";
    Vorn_op_free(a);
    Vorn_op_free(b);

    // An op already numbered is not walked again.
    OP *c = iconst(3);
    c->op_seq = 9;
    c->op_next = nullptr;
    Vorn_peep(c);
    EXPECT_EQ(c->op_seq, 9);
    Vorn_op_free(c);
}

TEST_F(PeepTest, BranchesAndLoopsAreOptimisedOnce) {
    // $a && $b: the other branch is walked too.
    OP *o = Vorn_newLOGOP(OP_AND, 0, global("a"), global("b"));
    finish(o);
    // Vorn_newLOGOP returns a wrapper op; the and op itself is its first child.
    LOGOP *land = (LOGOP *)kid(o, 0);
    // The right side is entered through op_other and not along op_next, so finding it fused shows
    // that the pass went down that branch.
    EXPECT_EQ(land->op_other->op_type, OP_GVSV);
    EXPECT_NE(land->op_other->op_seq, 0);
    Vorn_op_free(o);

    // while ($i) { $x = 1 }: the body leads back to the test.
    OP *body = Vorn_newBINOP(OP_SASSIGN, 0, iconst(1), global("x"));
    // cond and body become part of the loop's tree, but the pointers stay good for looking inside
    // it until the root is freed.
    OP *cond = global("i");
    o = Vorn_newWHILEOP(0, 1, nullptr, NOLINE, cond, body, nullptr);
    ASSERT_NE(o, nullptr);
    // That this returns at all is part of the test: the walk must stop at ops it has already
    // numbered.
    finish(o);
    EXPECT_EQ(kid(cond, 0)->op_type, OP_GVSV);
    EXPECT_NE(kid(cond, 0)->op_seq, 0);
    EXPECT_EQ(kid(kid(body, 1), 0)->op_type, OP_GVSV) << "the body was optimised";
    EXPECT_NE(body->op_seq, 0);
    Vorn_op_free(o);
}

TEST_F(PeepTest, CodeAfterExecIsSuspect) {
    VN_dowarn = 1;
    // Builds an exec statement followed by one of the given type. The current line is 7 just while
    // the second statement is made, so a 7 in the warning can come from that statement alone.
    auto program = [](I32 second) {
        OP *first = Vorn_newSTATEOP(0, nullptr, Vorn_convert(OP_EXEC, 0, list({sconst("true")})));
        VN_curcop->cop_line = 7;
        OP *next = Vorn_newSTATEOP(0, nullptr, Vorn_convert(second, 0, list({sconst("x")})));
        VN_curcop->cop_line = 0;
        return Vorn_append_list(OP_LINESEQ, (LISTOP *)first, (LISTOP *)next);
    };
    OP *o = program(OP_PRINT);
    std::string err = stderr_of([&] { finish(o); });
    const std::string second = "line 7.\n(Maybe you meant system() when you said exec()?)\n";
    // The message is checked from both ends, leaving the place named in between open. The size is
    // asserted first because the subtraction below would wrap on a shorter text.
    EXPECT_EQ(err.rfind("Statement unlikely to be reached at ", 0), 0u) << err;
    ASSERT_GE(err.size(), second.size());
    EXPECT_EQ(err.substr(err.size() - second.size()), second) << "both lines carry the next statement's line";
    Vorn_op_free(o);

    o = program(OP_DIE);
    EXPECT_EQ(stderr_of([&] { finish(o); }), "") << "exec 'x'; die is the usual idiom";
    Vorn_op_free(o);

    VN_dowarn = 0;
    o = program(OP_PRINT);
    EXPECT_EQ(stderr_of([&] { finish(o); }), "");
    Vorn_op_free(o);
}

TEST_F(PeepTest, TypedFieldsBecomeArrayElements) {
    // package C; %FIELDS = (a => 1); my C $o;
    HV *stash = Vorn_gv_stashpv("C", 1);
    GV *fields = Vorn_gv_fetchpv("C::FIELDS", GV_ADD, SVt_PVHV);
    // The hash maps a field name to its array index: "a" is a usable field at 1, while "z" at 0
    // serves the bad index case below.
    Vorn_hv_store(GvHV(fields), "a", 1, Vorn_newSViv(1), 0);
    Vorn_hv_store(GvHV(fields), "z", 1, Vorn_newSViv(0), 0);
    // The class is set just around the declaration, so that $o and no later variable is typed as
    // C.
    VN_in_my_stash = stash;
    I32 ix = Vorn_pad_allocmy("$o");
    VN_in_my_stash = nullptr;
    Vorn_intro_my();
    // $o->{key}
    auto field = [ix](const char *key) {
        // A pad op made by hand needs the slot of $o in op_targ; through it the pass finds the
        // variable's name and class.
        OP *pad = Vorn_newOP(OP_PADSV, 0);
        pad->op_targ = (U32)ix;
        return Vorn_newBINOP(OP_HELEM, 0, Vorn_ref(Vorn_newHVREF(pad), OP_RV2HV), sconst(key));
    };

    OP *o = field("a");
    finish(o);
    // The tree is rewritten in place: helem becomes aelem, rv2hv becomes rv2av, and the constant
    // "a" is replaced by the integer 1 looked up in %FIELDS.
    EXPECT_EQ(o->op_type, OP_AELEM);
    EXPECT_EQ(kid(o, 0)->op_type, OP_RV2AV);
    SV *index = ((SVOP *)kid(o, 1))->op_sv;
    EXPECT_TRUE(SvIOK(index));
    EXPECT_EQ(SvIVX(index), 1);
    Vorn_op_free(o);

    struct Case {
        const char *key;
        const char *message;
    };
    const Case cases[] = {
        {"b", "No such field \"b\" in variable $o of type C"},
        {"z", "Bad index while coercing array into hash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        o = field(c.key);
        // The die leaves the pass's scope to whoever catches it.
        I32 scopes = VN_scopestack_ix;
        std::string err = stderr_of([&] { finish(o); });
        while (VN_scopestack_ix > scopes) Vorn_pop_scope();
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        // The die leaves the tree with the test, which still has to free it.
        Vorn_op_free(o);
    }
}

// ---------------------------------------------------------------------
// Whole programs

namespace {

// Runs the real compiler over program text, so the chains also show that the parser produces the
// trees the pass looks for.
class PeepProgramTest : public VornTest {
protected:
    // Compiles the program text as -e does; the chain of the main program.
    std::string compiled(const char *text) {
        char *argv[] = {(char *)"vorn", (char *)"-e", (char *)text, nullptr};
        std::string err;
        // Stays -1 if the compile jumps out, so a die fails the check below as well.
        int rc = -1;
        vorn_catch_fn([&] { rc = vorn_parse(interp, nullptr, 3, argv, environ); }, &err);
        EXPECT_EQ(rc, 0) << err;
        std::string s;
        int limit = 60;
        for (OP *o = VN_main_start; o && limit--; o = o->op_next) s += std::string(s.empty() ? "" : " ") + VN_op_name[o->op_type];
        return s;
    }
};

}  // namespace

TEST_F(PeepProgramTest, ChainsOfSmallPrograms) {
    EXPECT_EQ(compiled("$x = 1; print $x;"),
              "enter nextstate const gvsv sassign nextstate pushmark gvsv print leave");
}

// Index 3 is fused and 256 is one too many for the private byte. The array on the left of the list
// assignment is wanted whole and keeps its gv and rv2av.
TEST_F(PeepProgramTest, ConstantElementsOfGlobalArrays) {
    EXPECT_EQ(compiled("@a = (1, 2, 3, 4); $y = $a[3]; $z = $a[256];"),
              "enter nextstate pushmark const const const const pushmark gv rv2av aassign "
              "nextstate aelemfast gvsv sassign nextstate gv rv2av const aelem gvsv sassign leave");
}

TEST_F(PeepProgramTest, ConstantExpressionsReachRunTimeFolded) {
    // The power operator groups to the right: 3 ** 2 is 9 and 2 ** 9 is 512, where grouping to the
    // left would give 64.
    EXPECT_EQ(compiled("print 2 ** 3 ** 2;"), "enter nextstate pushmark const print leave");
    // Three steps along the chain, over enter, nextstate and pushmark, lead to the constant.
    OP *konst = VN_main_start->op_next->op_next->op_next;
    EXPECT_EQ(sv_str(((SVOP *)konst)->op_sv), "512");
}
