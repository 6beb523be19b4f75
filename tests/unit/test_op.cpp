// Op records and constructors: shapes, execution order, the private count
// bits, freeing, and the rewrites the constructors make.
#include "support.h"
#include <functional>
#include <map>
#include <string.h>
#include <vector>

namespace {

// Builds small op trees with the op constructors and checks them three ways: tree() turns the
// child structure into text, chain() follows the op_next links, and direct field reads cover
// flags, counts and jump targets. SetUp opens a compilation unit before a test body runs, and
// TearDown closes it again. A constructor takes over the ops it is given, so a test frees the root
// it gets back and not the operands it passed in.
class OpTest : public VornTest {
protected:
    I32 floor = 0;
    // Holds the unit's CV, so that TearDown can still free it once the scope that installed it in
    // VN_compcv has been left.
    CV *unit = nullptr;

    // Ops are built inside a compilation unit, whose pad holds their
    // targets.
    void SetUp() override {
        VornTest::SetUp();
        // The main stash comes before the subparse and before glob() is used, since names are
        // looked up in a stash.
        Vorn_init_main_stash();
        floor = Vorn_start_subparse(0, 0);
        unit = VN_compcv;
    }
    void TearDown() override {
        // A test that installs a mask must allocate it with malloc or calloc, because it is
        // released here. For the other tests the pointer is null, which free() accepts. Clearing
        // it keeps a later op construction from reading released memory.
        free(VN_op_mask);
        VN_op_mask = nullptr;
        // Leaving the scope at floor undoes what was saved since Vorn_start_subparse. The unit is
        // freed after that, while the base class still has the interpreter up.
        Vorn_leave_scope(floor);
        Vorn_sv_free((SV *)unit);
        VornTest::TearDown();
    }

    GV *glob(const char *name) { return Vorn_gv_fetchpv(name, GV_ADD, SVt_PV); }
    // A leaf that renders as its letter: a gv op of a glob named for it.
    OP *leaf(const char *letter) {
        // The leaf_ prefix is what tree() recognises and strips: leaf("a") is a gv op on the glob
        // leaf_a and prints as "a", while a gv op on another glob prints as "gv".
        return Vorn_newGVOP(OP_GV, 0, glob((std::string("leaf_") + letter).c_str()));
    }
    OP *iconst(IV i) { return Vorn_newSVOP(OP_CONST, 0, Vorn_newSViv(i)); }
    // $name as the parser builds it before optimisation: rv2sv over gv.
    OP *global(const char *name) { return Vorn_newUNOP(OP_RV2SV, 0, Vorn_newGVOP(OP_GV, 0, glob(name))); }
    // Starts from an empty OP_LIST, which already carries a pushmark, and appends the kids one by
    // one. list({a, b}) therefore prints as list(pushmark,a,b), and list({}) is a list holding
    // just its mark.
    OP *list(std::initializer_list<OP *> kids) {
        OP *l = Vorn_newLISTOP(OP_LIST, 0, nullptr, nullptr);
        for (OP *k : kids) l = Vorn_append_elem(OP_LIST, l, k);
        return l;
    }

    static std::string gv_name(const OP *o) { return GvNAME(((const GVOP *)o)->op_gv); }

    // The tree as text: leaves by their letter, $name for a global scalar,
    // other ops by name with their children in parentheses.
    static std::string tree(const OP *o) {
        if (o->op_type == OP_GV) {
            std::string n = gv_name(o);
            return n.rfind("leaf_", 0) == 0 ? n.substr(5) : "gv";
        }
        // op_first may be read only when OPf_KIDS is set, because a childless op can be a smaller
        // record, or one with other data in that place.
        const OP *first = (o->op_flags & OPf_KIDS) ? ((const UNOP *)o)->op_first : nullptr;
        // The $name form needs the gv to be the sole child. An rv2sv of any other shape falls
        // through and is printed in full, so an unexpected child shows up in the text.
        if (o->op_type == OP_RV2SV && first && first->op_type == OP_GV && !first->op_sibling)
            return "$" + gv_name(first);
        std::string s = VN_op_name[o->op_type];
        if (first) {
            s += "(";
            // Siblings are joined by commas with no spaces, so the expected strings have to be
            // written the same way: and($a,$b).
            for (const OP *k = first; k; k = k->op_sibling) s += tree(k) + (k->op_sibling ? "," : "");
            s += ")";
        }
        return s;
    }

    // The op names along next from start until stop (or a repeat).
    static std::string chain(OP *start, OP *stop, int limit = 40) {
        std::string s;
        // limit bounds the walk at 40 ops, so a wrongly threaded cycle ends in a failed comparison
        // and not in a hang.
        for (OP *o = start; o && limit--; o = o->op_next) {
            s += std::string(s.empty() ? "" : " ") + VN_op_name[o->op_type];
            // stop is included in the text. An op linked to itself, as a fresh leaf is, also ends
            // the walk after being printed once.
            if (o == stop || o->op_next == o) break;
        }
        return s;
    }
};

// Counts from zero and returns null when n runs past the last child. OPf_KIDS is not checked, so o
// must have children; nested calls such as kid(kid(o, 1), 0) rely on each step finding one.
OP *kid(OP *o, int n) {
    OP *k = ((UNOP *)o)->op_first;
    while (n-- && k) k = k->op_sibling;
    return k;
}

}  // namespace

TEST_F(OpTest, LinklistThreadsChildrenBeforeTheirParent) {
    // $x = 1
    OP *cnst = iconst(1);
    OP *gv = Vorn_newGVOP(OP_GV, 0, glob("x"));
    OP *rv2sv = Vorn_newUNOP(OP_RV2SV, 0, gv);
    // The value is the first operand and the target the second, so the constant runs before the
    // variable is looked up.
    OP *o = Vorn_newBINOP(OP_SASSIGN, 0, cnst, rv2sv);
    EXPECT_EQ(cnst->op_next, cnst) << "a leaf starts at itself";
    EXPECT_EQ(o->op_next, nullptr);

    EXPECT_EQ(Vorn_linklist(o), cnst);
    // The stop argument matters here: the root links back to cnst, so without it the walk would go
    // round the tree until the limit ran out.
    EXPECT_EQ(chain(cnst, o), "const gv rv2sv sassign");
    EXPECT_EQ(o->op_next, cnst) << "the root keeps its start until its owner threads it";
    EXPECT_EQ(Vorn_linklist(o), cnst) << "threading twice changes nothing";
    Vorn_op_free(o);
}

TEST_F(OpTest, ConstructorsSplitFlagsAndCountOperands) {
    // Pairs what must be freed with what must be inspected. For a branching op the two differ: the
    // constructor returns a wrapper, and the op with the interesting bits lies below it.
    struct Case {
        const char *what;
        OP *root;   // what the constructor returned
        OP *op;     // the op built (inside a wrapper for the branching ops)
        U8 flags, priv;
    };
    // Steps to the first child. One step goes from the null wrapper to a logical or conditional
    // op; a range needs three, through null, flop and flip.
    auto inner = [](OP *o) { return ((UNOP *)o)->op_first; };
    OP *logop = Vorn_newLOGOP(OP_OR, 0x2000, global("a"), global("b"));
    OP *condop = Vorn_newCONDOP(0, global("a"), leaf("b"), leaf("c"));
    OP *range = Vorn_newRANGE(0, global("a"), global("b"));
    OP *plain = Vorn_newOP(OP_STUB, 0x4080);
    OP *unop = Vorn_newUNOP(OP_LEAVESUB, 0x1208, leaf("a"));
    OP *binop = Vorn_newBINOP(OP_AELEM, 0, leaf("a"), leaf("b"));
    OP *half = Vorn_newBINOP(OP_LEAVELOOP, 0x0400, leaf("a"), nullptr);
    OP *listop = Vorn_newLISTOP(OP_LINESEQ, 0x0108, leaf("a"), nullptr);
    // The low byte of the flags argument goes to op_flags and the high byte to op_private, where
    // the operand count is added. For example 0x1208 on a unary op gives flags 0x08 plus OPf_KIDS,
    // and private 0x12 | 1 = 0x13. A binary op adds 2, or 1 when its second operand is null: 0x04
    // | 1 = 0x05. The list op adds nothing, so its 0x01 comes straight from 0x0108.
    const Case cases[] = {
        {"plain", plain, plain, 0x80, 0x40},
        {"unary", unop, unop, 0x08 | OPf_KIDS, 0x13},
        {"binary", binop, binop, OPf_KIDS, 0x02},
        {"binary, one operand", half, half, OPf_KIDS, 0x05},
        {"logical", logop, inner(logop), OPf_KIDS, 0x21},
        {"conditional", condop, inner(condop), OPf_KIDS, 0x01},
        {"range", range, inner(inner(inner(range))), OPf_KIDS, 0x01},
        {"list", listop, listop, 0x08 | OPf_KIDS, 0x01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.op->op_flags & ~OPf_WANT, c.flags) << "context is added by the constructors";
        EXPECT_EQ(c.op->op_private, c.priv);
        EXPECT_EQ(c.op->op_ppaddr, VN_ppaddr[c.op->op_type]);
        Vorn_op_free(c.root);
    }
}

TEST_F(OpTest, LogicalAndConditionalShapes) {
    OP *a = global("a"), *b = global("b");
    OP *o = Vorn_newLOGOP(OP_AND, 0, a, b);
    EXPECT_EQ(tree(o), "null(and($a,$b))");
    LOGOP *land = (LOGOP *)kid(o, 0);
    // The right operand is threaded by itself, so op_other points at the first op to run in it,
    // not at its top op b.
    EXPECT_EQ(land->op_other, kid(b, 0)) << "the other branch starts at its gv";
    EXPECT_EQ(b->op_next, o) << "both paths meet at the wrapper";
    EXPECT_EQ(Vorn_linklist(o), kid(a, 0));
    // Following op_next shows the path on which the and does not enter its right side; that side
    // is reached through op_other alone.
    EXPECT_EQ(chain(kid(a, 0), o), "gv rv2sv and null");
    Vorn_op_free(o);

    OP *c = global("c"), *t = iconst(1), *f = iconst(2);
    o = Vorn_newCONDOP(0, c, t, f);
    EXPECT_EQ(tree(o), "null(cond_expr($c,const,const))");
    CONDOP *cond = (CONDOP *)kid(o, 0);
    // A constant is a leaf, so the op to start at and the top of the branch are the same op. That
    // is why op_true and op_false can be compared with t and f directly.
    EXPECT_EQ(cond->op_true, t);
    EXPECT_EQ(cond->op_false, f);
    EXPECT_EQ(t->op_next, o);
    EXPECT_EQ(f->op_next, o);
    EXPECT_EQ(Vorn_linklist(o), kid(c, 0));
    EXPECT_EQ(chain(kid(c, 0), o), "gv rv2sv cond_expr null");
    Vorn_op_free(o);
}

TEST_F(OpTest, ConstantConditionsPickTheirBranch) {
    OP *call = leaf("f");
    // A constant on the left settles the choice while the tree is built, and the constructor
    // returns the surviving operand itself without a wrapper. The other operand is used up by the
    // call and must not be touched afterwards.
    EXPECT_EQ(Vorn_newLOGOP(OP_AND, 0, iconst(1), call), call) << "1 && f() is the call";
    Vorn_op_free(call);

    OP *zero = iconst(0);
    EXPECT_EQ(Vorn_newLOGOP(OP_AND, 0, zero, leaf("f")), zero) << "0 && f() is the constant";
    Vorn_op_free(zero);

    // A constant on the right settles nothing, as the left side still has to run to decide whether
    // it is reached.
    OP *o = Vorn_newLOGOP(OP_OR, 0, leaf("f"), iconst(1));
    EXPECT_EQ(tree(o), "null(or(f,const))") << "f() or 1 keeps both";
    Vorn_op_free(o);

    OP *t = leaf("t"), *f = leaf("f");
    EXPECT_EQ(Vorn_newCONDOP(0, iconst(0), t, f), f);
    Vorn_op_free(f);

    // unless (a) { b }: the negation becomes the choice of or.
    OP *negated = Vorn_newUNOP(OP_NOT, OPf_SPECIAL, global("a"));
    o = Vorn_newLOGOP(OP_AND, 0, negated, leaf("b"));
    EXPECT_EQ(tree(o), "null(or($a,b))");
    Vorn_op_free(o);
}

TEST_F(OpTest, PrecedenceWarningNamesTheLogicalOp) {
    VN_dowarn = 1;
    std::string err;
    vorn_catch_fn([&] {
        // The bareword bit belongs in op_private, so it is shifted into the high byte of the flags
        // argument.
        OP *bare = Vorn_newSVOP(OP_CONST, OPpCONST_BARE << 8, Vorn_newSVpv("FOO", 0));
        Vorn_op_free(Vorn_newLOGOP(OP_AND, 0, bare, iconst(1)));
    }, &err);
    EXPECT_NE(err.find("Probable precedence problem on logical and"), std::string::npos) << err;
    VN_dowarn = 0;
}

TEST_F(OpTest, RangeKeepsFlipflopState) {
    OP *o = Vorn_newRANGE(0, iconst(1), global("b"));
    EXPECT_EQ(tree(o), "null(flop(flip(range(const,$b))))");
    OP *flop = kid(o, 0), *flip = kid(flop, 0);
    // The two ends are marked separately: the left constant sets the bit on flip, while the
    // variable on the right leaves flop without it.
    EXPECT_TRUE(flip->op_private & OPpFLIP_LINENUM) << "a constant end compares with $.";
    EXPECT_FALSE(flop->op_private & OPpFLIP_LINENUM);
    EXPECT_EQ(flip->op_next, o);
    EXPECT_NE(o->op_next, nullptr) << "not both ends constant: threaded";
    Vorn_op_free(o);
}

TEST_F(OpTest, ListHelpersBuildTheirShapes) {
    struct Case {
        const char *what;
        // A function and not a ready tree, so each case is built, checked and freed within its own
        // turn of the loop.
        std::function<OP *()> build;
        const char *shape;
    };
    const Case cases[] = {
        {"append to nothing", [&] { return Vorn_append_elem(OP_LIST, nullptr, leaf("a")); }, "a"},
        {"append to a non-list", [&] { return Vorn_append_elem(OP_LIST, leaf("a"), leaf("b")); },
         "list(pushmark,a,b)"},
        {"append to a list", [&] { return Vorn_append_elem(OP_LIST, list({leaf("a"), leaf("b")}), leaf("c")); },
         "list(pushmark,a,b,c)"},
        {"append to a parenthesised list",
         [&] {
             OP *l = list({leaf("a")});
             // Parentheses make the list a single element: the append wraps it in a new list with
             // its own mark instead of extending it.
             l->op_flags |= OPf_PARENS;
             return Vorn_append_elem(OP_LIST, l, leaf("c"));
         },
         "list(pushmark,list(pushmark,a),c)"},
        {"prepend behind the mark", [&] { return Vorn_prepend_elem(OP_LIST, leaf("c"), list({leaf("a"), leaf("b")})); },
         "list(pushmark,c,a,b)"},
        {"prepend to a sequence",
         [&] { return Vorn_prepend_elem(OP_LINESEQ, leaf("c"), Vorn_newLISTOP(OP_LINESEQ, 0, leaf("a"), leaf("b"))); },
         "lineseq(c,a,b)"},
        {"prepend to a non-sequence", [&] { return Vorn_prepend_elem(OP_LINESEQ, leaf("a"), leaf("b")); },
         "lineseq(a,b)"},
        {"join two sequences",
         [&] {
             return Vorn_append_list(OP_LINESEQ, (LISTOP *)Vorn_newLISTOP(OP_LINESEQ, 0, leaf("a"), leaf("b")),
                                     (LISTOP *)Vorn_newLISTOP(OP_LINESEQ, 0, leaf("c"), leaf("d")));
         },
         "lineseq(a,b,c,d)"},
        {"join two lists: one mark",
         [&] {
             // The second list gives up its pushmark when its children move over, as one list must
             // push one mark.
             return Vorn_append_list(OP_LIST, (LISTOP *)list({leaf("a")}), (LISTOP *)list({leaf("c"), leaf("d")}));
         },
         "list(pushmark,a,c,d)"},
        {"join with a non-sequence",
         [&] {
             // The cast just satisfies the signature. The leaf is a gv op without a LISTOP's
             // fields, and it ends up in front of the sequence's children.
             return Vorn_append_list(OP_LINESEQ, (LISTOP *)leaf("a"),
                                     (LISTOP *)Vorn_newLISTOP(OP_LINESEQ, 0, leaf("c"), nullptr));
         },
         "lineseq(a,c)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OP *o = c.build();
        EXPECT_EQ(tree(o), c.shape);
        // Appending to nothing gives back the bare leaf, which has no list fields to check.
        if (o->op_flags & OPf_KIDS) {
            LISTOP *l = (LISTOP *)o;
            OP *last = l->op_first;
            U32 n = 0;
            for (OP *k = l->op_first; k; k = k->op_sibling, n++) last = k;
            EXPECT_EQ(l->op_last, last) << "op_last is the last child";
            // For list(pushmark,a,b,c) the walk counts n = 4 and op_children must be 3; for
            // lineseq(a,b,c,d) both are 4.
            EXPECT_EQ(l->op_children, o->op_type == OP_LIST ? n - 1 : n) << "the mark is not counted";
        }
        Vorn_op_free(o);
    }
}

TEST_F(OpTest, ConvertKeepsTheMarkOnlyWhenNeeded) {
    // join works on a marked stretch of the stack, so the pushmark stays live. atan2 takes a fixed
    // two operands, so its mark is nulled in place; the record remains as child 0 and the operands
    // keep positions 1 and 2.
    OP *j = Vorn_convert(OP_JOIN, 0, list({iconst(1), iconst(2)}));
    EXPECT_EQ(tree(j), "join(pushmark,const,const)");
    Vorn_op_free(j);
    OP *a = Vorn_convert(OP_ATAN2, OPf_STACKED, list({global("y"), global("x")}));
    EXPECT_EQ(tree(a), "atan2(null,$y,$x)");
    EXPECT_EQ(kid(a, 0)->op_targ, (U32)OP_PUSHMARK);
    EXPECT_TRUE(a->op_flags & OPf_STACKED);
    Vorn_op_free(a);
    OP *u = Vorn_newUNOP(OP_REFGEN, 0, list({global("x"), global("y")}));
    EXPECT_EQ(tree(u), "refgen(null(pushmark,$x,$y))") << "an op that needs a mark gets a list";
    Vorn_op_free(u);
}

TEST_F(OpTest, NullingKeepsTheFormerType) {
    OP *o = Vorn_newUNOP(OP_RV2SV, 0, Vorn_newGVOP(OP_GV, 0, glob("x")));
    Vorn_op_null(o);
    EXPECT_EQ(o->op_type, OP_NULL);
    // op_targ holds the old type once an op is nulled, so code that still cares what the op was
    // must look there and not in op_type.
    EXPECT_EQ(o->op_targ, (U32)OP_RV2SV);
    EXPECT_EQ(o->op_ppaddr, VN_ppaddr[OP_NULL]);
    Vorn_op_free(o);
}

TEST_F(OpTest, FreeingSkipsSharedOpsAndReleasesValues) {
    OP *shared = Vorn_newOP(OP_STUB, 0);
    // This op_seq value marks an op as shared, and Vorn_op_free passes over it even when it is
    // reached through a parent. The mark has to be taken off before the op can really be freed.
    shared->op_seq = 0xFFFF;
    Vorn_op_free(Vorn_newUNOP(OP_LEAVESUB, 0, shared));
    EXPECT_EQ(shared->op_type, OP_STUB) << "still a live record";
    shared->op_seq = 0;
    Vorn_op_free(shared);

    SV *sv = Vorn_newSViv(7);
    GV *gv = glob("held");
    U32 gvrefs = SvREFCNT(gv);
    // The const op takes over the reference it is given and adds none. The extra count raises the
    // value to 2, so freeing the tree leaves 1 and sv can still be inspected. A gv op differs: it
    // adds its own reference.
    SvREFCNT_inc(sv);
    OP *o = Vorn_newBINOP(OP_SASSIGN, 0, Vorn_newSVOP(OP_CONST, 0, sv), Vorn_newGVOP(OP_GV, 0, gv));
    EXPECT_EQ(SvREFCNT(gv), gvrefs + 1) << "a glob op holds a reference";
    Vorn_op_free(o);
    EXPECT_EQ(SvREFCNT(sv), 1u);
    EXPECT_EQ(SvREFCNT(gv), gvrefs);
    Vorn_sv_free(sv);

    Vorn_op_free(nullptr);
}

TEST_F(OpTest, PatternOpsJoinAndLeaveTheirPackageList) {
    VN_hints |= 0x800;  // locale
    PMOP *pm = (PMOP *)Vorn_newPMOP(OP_MATCH, 0);
    VN_hints = 0;
    EXPECT_EQ(pm->op_pmpermflags, PMf_LOCALE);
    EXPECT_EQ(pm->op_pmflags, pm->op_pmpermflags);
    EXPECT_EQ(HvPMROOT(VN_curstash), pm);
    // New patterns go in at the head, so the list now runs second, pm. Freeing pm first tests
    // removal from the tail, and freeing second then tests removal of the head.
    PMOP *second = (PMOP *)Vorn_newPMOP(OP_QR, 0);
    EXPECT_EQ(HvPMROOT(VN_curstash), second);
    EXPECT_EQ(second->op_pmnext, pm);
    Vorn_op_free((OP *)pm);
    EXPECT_EQ(second->op_pmnext, nullptr) << "a freed pattern leaves the list";
    Vorn_op_free((OP *)second);
    EXPECT_EQ(HvPMROOT(VN_curstash), nullptr);

    const struct { char letter; U16 flag; } letters[] = {
        {'c', 0x0200}, {'g', 0x0100}, {'i', 0x4000}, {'m', 0x1000},
        {'o', 0x0080}, {'s', 0x2000}, {'x', 0x8000}, {'e', 0}, {'q', 0}};
    for (const auto &l : letters) {
        // Starting from zero for each letter shows exactly which bit it sets; e and q must leave
        // the flags untouched.
        U16 f = 0;
        Vorn_pmflag(&f, l.letter);
        EXPECT_EQ(f, l.flag) << l.letter;
    }
}

TEST_F(OpTest, OperationMaskStopsTheOpBeforeFolding) {
    VN_op_mask = (char *)calloc(348, 1);
    // The mask is indexed by op type, and a nonzero byte forbids that op. Both operands are
    // constants, so without the trap the addition could be folded away.
    VN_op_mask[OP_ADD] = 1;
    std::string err;
    int ret = vorn_catch_fn([&] { Vorn_newBINOP(OP_ADD, 0, iconst(1), iconst(2)); }, &err);
    EXPECT_NE(ret, 0);
    // rfind with position 0 can match at the start alone, which makes this a prefix test; what
    // follows the message is left open.
    EXPECT_EQ(err.rfind("addition trapped by operation mask", 0), 0u) << err;
}

TEST_F(OpTest, StatementsCarryLineLabelAndWarnings) {
    SV *bits = Vorn_newSVpvn("\x05", 1);
    VN_compiling.cop_warnings = bits;
    VN_compiling.cop_line = 7;
    VN_copline = 3;
    VN_hints = 0x08;  // UTF-8
    char *label = (char *)malloc(4);
    memcpy(label, "FOO", 4);
    OP *o = Vorn_newSTATEOP(0, label, leaf("s"));
    EXPECT_EQ(tree(o), "lineseq(nextstate,s)");
    COP *cop = (COP *)kid(o, 0);
    EXPECT_EQ(cop->cop_line, 3) << "the pending line";
    EXPECT_EQ(VN_copline, NOLINE);
    EXPECT_STREQ(cop->cop_label, "FOO");
    EXPECT_TRUE(VN_hints & 0x100) << "a label makes the block need a scope";
    EXPECT_EQ(cop->op_private, 0x08) << "the UTF-8 hint travels with the statement";
    // The statement holds its own copy of the warning bits, so bits still belongs to the test and
    // is freed below.
    EXPECT_NE(cop->cop_warnings, bits);
    EXPECT_EQ(sv_str(cop->cop_warnings), "\x05");
    EXPECT_EQ(cop->cop_stash, VN_curstash);
    EXPECT_EQ(cop->op_next, (OP *)cop);

    OP *second = Vorn_newSTATEOP(0, nullptr, nullptr);
    EXPECT_EQ(((COP *)second)->cop_line, 7) << "no pending line: the current one";
    Vorn_op_free(second);

    VN_hints = 0;
    // Cleared before bits is freed, so that VN_compiling is not left pointing at a released value.
    VN_compiling.cop_warnings = nullptr;
    VN_compiling.cop_line = 0;
    Vorn_sv_free(bits);
    Vorn_op_free(o);
}

TEST_F(OpTest, ScopeDecidesWhetherABlockGetsARuntimeScope) {
    EXPECT_EQ(Vorn_scope(nullptr), nullptr);

    OP *seq = Vorn_newSTATEOP(0, nullptr, leaf("a"));
    // Without OPf_PARENS the sequence becomes a scope op, which does no work at run time, and its
    // leading nextstate is nulled. With the flag set, as below, the block gets an enter and leave
    // pair and its nextstate stays live.
    OP *o = Vorn_scope(seq);
    EXPECT_EQ(tree(o), "scope(null,a)");
    EXPECT_EQ(kid(o, 0)->op_targ, (U32)OP_NEXTSTATE);
    Vorn_op_free(o);

    seq = Vorn_newSTATEOP(0, nullptr, leaf("a"));
    seq->op_flags |= OPf_PARENS;
    o = Vorn_scope(seq);
    EXPECT_EQ(tree(o), "leave(enter,nextstate,a)");
    Vorn_op_free(o);

    o = Vorn_scope(leaf("x"));
    EXPECT_EQ(tree(o), "scope(x)");
    Vorn_op_free(o);
}

TEST_F(OpTest, WhileLoopsRecordTheirJumpPoints) {
    OP *body = leaf("body");
    OP *o = Vorn_newWHILEOP(0, 1, nullptr, 5, global("x"), body, nullptr);
    EXPECT_EQ(tree(o), "leaveloop(enterloop,null(and($x,lineseq(body,unstack,nextstate))))");
    LOOP *loop = (LOOP *)kid(o, 0);
    EXPECT_EQ(loop->op_redoop, body);
    EXPECT_EQ(loop->op_lastop, o);
    // The path runs from leaveloop to the null wrapper, to the and, to its left operand. The loop
    // conditions in the next test are reached the same way.
    OP *test = kid(kid(kid(o, 1), 0), 0);  // $x
    EXPECT_EQ(loop->op_nextop, kid(test, 0)) << "next goes back to the test";
    Vorn_op_free(o);

    EXPECT_EQ(Vorn_newWHILEOP(0, 1, nullptr, 5, iconst(0), leaf("b"), nullptr), nullptr) << "while (0) builds nothing";

    // do { ... } while 0 runs the block once and builds no loop.
    OP *block = Vorn_newUNOP(OP_NULL, OPf_SPECIAL, leaf("b"));
    EXPECT_EQ(Vorn_newLOOPOP(OPf_PARENS, 1, iconst(0), block), block);
    Vorn_op_free(block);
}

TEST_F(OpTest, LoopConditionsTestDefinedness) {
    GV *fh = glob("FH");
    OP *o = Vorn_newWHILEOP(0, 1, nullptr, 1, Vorn_newUNOP(OP_READLINE, 0, Vorn_newGVOP(OP_GV, 0, fh)),
                            leaf("b"), nullptr);
    OP *cond = kid(kid(kid(o, 1), 0), 0);
    // The implicit defined keeps the loop going on a line that is false as a string, such as a
    // last line "0" with no newline. The assignment itself is nulled, because the readline does
    // the storing.
    EXPECT_EQ(tree(cond), "defined(null($_,readline(gv)))");
    EXPECT_TRUE(kid(kid(cond, 0), 1)->op_flags & OPf_STACKED) << "the line goes straight into $_";
    Vorn_op_free(o);

    OP *dir = Vorn_newUNOP(OP_READDIR, 0, Vorn_newGVOP(OP_GV, 0, glob("D")));
    o = Vorn_newWHILEOP(0, 1, nullptr, 1, Vorn_newASSIGNOP(0, global("x"), 0, dir), leaf("b"), nullptr);
    cond = kid(kid(kid(o, 1), 0), 0);
    // The same protection covers an explicit assignment, since a directory entry may be named "0".
    // readdir does not store into its target, so a real sassign stays.
    EXPECT_EQ(tree(cond), "defined(sassign(readdir(gv),$x))");
    Vorn_op_free(o);
}

TEST_F(OpTest, ForeachGrowsItsEntryIntoALoop) {
    OP *o = Vorn_newFOROP(0, nullptr, 2, nullptr, list({iconst(1), iconst(2)}), leaf("b"), nullptr);
    // The list keeps its own mark; the one convert put in front is nulled.
    EXPECT_EQ(tree(o), "lineseq(nextstate,leaveloop(enteriter(null,null(pushmark,const,const),gv),"
                       "null(and(iter,lineseq(b,unstack,nextstate)))))");
    OP *leaveloop = kid(o, 1);
    // Child 0 of the sequence is the nextstate, so the loop is child 1. Within enteriter, child 2
    // is the loop variable, behind the nulled mark and the list.
    LOOP *iter = (LOOP *)kid(leaveloop, 0);
    EXPECT_EQ(iter->op_type, OP_ENTERITER);
    EXPECT_EQ(((GVOP *)kid((OP *)iter, 2))->op_gv, VN_defgv) << "no variable means $_";
    EXPECT_EQ(iter->op_lastop, leaveloop);
    EXPECT_FALSE(iter->op_flags & OPf_STACKED);
    Vorn_op_free(o);

    // for (1 .. $n) counts without building the list.
    OP *range = Vorn_newRANGE(0, iconst(1), global("n"));
    o = Vorn_newFOROP(0, nullptr, 2, nullptr, range, leaf("b"), nullptr);
    iter = (LOOP *)kid(kid(o, 1), 0);
    // The flip-flop ops of the range are gone and just its two end points remain as a list.
    // OPf_STACKED tells the iterator to count between them.
    EXPECT_EQ(tree((OP *)iter), "enteriter(null,null(pushmark,const,$n),gv)");
    EXPECT_TRUE(iter->op_flags & OPf_STACKED);
    Vorn_op_free(o);

    // Built outside the lambda because the constructor dies before taking them over; they still
    // belong to the test, which frees them afterwards.
    OP *var = Vorn_newOP(OP_PADAV, 0), *items = list({}), *block = leaf("b");
    std::string err;
    vorn_catch_fn([&] { Vorn_newFOROP(0, nullptr, 2, var, items, block, nullptr); }, &err);
    EXPECT_EQ(err.rfind("Can't use private array for loop variable", 0), 0u) << err;
    Vorn_op_free(var);
    Vorn_op_free(items);
    Vorn_op_free(block);
}

TEST_F(OpTest, LoopExits) {
    OP *empty = Vorn_newOP(OP_STUB, OPf_PARENS);
    OP *o = Vorn_newLOOPEX(OP_LAST, empty);
    EXPECT_EQ(o->op_type, OP_LAST);
    EXPECT_TRUE(o->op_flags & OPf_SPECIAL) << "last() is plain last";
    Vorn_op_free(o);

    // A constant label is turned into an op that carries the string itself, so the const op is not
    // kept as a child.
    o = Vorn_newLOOPEX(OP_NEXT, Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv("OUTER", 0)));
    EXPECT_STREQ(((PVOP *)o)->op_pv, "OUTER");
    Vorn_op_free(o);

    OP *call = Vorn_newUNOP(OP_ENTERSUB, OPf_STACKED, global("f"));
    o = Vorn_newLOOPEX(OP_GOTO, call);
    EXPECT_EQ(o->op_type, OP_GOTO);
    EXPECT_TRUE(o->op_flags & OPf_STACKED);
    EXPECT_EQ(kid(o, 0)->op_type, OP_REFGEN) << "goto &sub stacks a code reference";
    Vorn_op_free(o);
}

TEST_F(OpTest, ListAssignmentFindsCommonVariables) {
    // ($a, $b) = ($b, $a)
    OP *o = Vorn_newASSIGNOP(0, list({global("a"), global("b")}), 0, list({global("b"), global("a")}));
    ASSERT_EQ(o->op_type, OP_AASSIGN);
    EXPECT_TRUE(o->op_private & OPpASSIGN_COMMON);
    Vorn_op_free(o);

    o = Vorn_newASSIGNOP(0, list({global("a"), global("b")}), 0, list({iconst(1), iconst(2)}));
    EXPECT_FALSE(o->op_private & OPpASSIGN_COMMON);
    Vorn_op_free(o);

    // ($a, $b) = @_ may alias anything; my ($a, $b) = @_ cannot.
    auto args = [&] { return Vorn_newUNOP(OP_RV2AV, 0, Vorn_newGVOP(OP_GV, 0, VN_defgv)); };
    o = Vorn_newASSIGNOP(0, list({global("a"), global("b")}), 0, args());
    EXPECT_TRUE(o->op_private & OPpASSIGN_COMMON);
    Vorn_op_free(o);
    OP *mine = list({global("a"), global("b")});
    // The variables are still plain globals; the intro bit on the list alone is what stands for my
    // here and turns the check off.
    mine->op_private |= OPpLVAL_INTRO;
    o = Vorn_newASSIGNOP(0, mine, 0, args());
    EXPECT_FALSE(o->op_private & OPpASSIGN_COMMON);
    Vorn_op_free(o);
}

TEST_F(OpTest, ListAssignmentOfSplit) {
    auto split = [&] {
        OP *pushre = Vorn_newPMOP(OP_PUSHRE, 0);
        OP *s = Vorn_newLISTOP(OP_SPLIT, 0, pushre, global("s"));
        return Vorn_append_elem(OP_SPLIT, s, iconst(0));
    };
    // ($a, $b) = split: never more fields than are assigned.
    OP *o = Vorn_newASSIGNOP(0, list({global("a"), global("b")}), 0, split());
    // Child 0 of the assignment is the right-hand list, whose child 1, behind the mark, is the
    // split; the limit is the split's last operand. Two targets raise the limit from 0 to 2 + 1 =
    // 3, so the third field takes the unsplit rest and is dropped.
    OP *limit = ((LISTOP *)kid(kid(o, 0), 1))->op_last;
    EXPECT_EQ(SvIV(((SVOP *)limit)->op_sv), 3);
    Vorn_op_free(o);

    // @x = split: straight into the array.
    GV *x = Vorn_gv_fetchpv("x", GV_ADD, SVt_PVAV);
    OP *s = split();
    o = Vorn_newASSIGNOP(0, Vorn_newUNOP(OP_RV2AV, 0, Vorn_newGVOP(OP_GV, 0, x)), 0, s);
    // No assignment op is built: the split itself is returned, with the array's glob stored in the
    // pattern's op_pmreplroot.
    ASSERT_EQ(o, s);
    PMOP *pushre = (PMOP *)kid(o, 0);
    EXPECT_EQ(pushre->op_pmreplroot, (OP *)x);
    EXPECT_TRUE(pushre->op_pmflags & PMf_ONCE);
    EXPECT_EQ(o->op_flags & OPf_WANT, 0);
    Vorn_op_free(o);
}

TEST_F(OpTest, ScalarAssignmentShapes) {
    OP *o = Vorn_newASSIGNOP(0, global("x"), 0, iconst(1));
    EXPECT_EQ(tree(o), "sassign(const,$x)");
    Vorn_op_free(o);

    o = Vorn_newASSIGNOP(0, global("x"), 0, Vorn_newUNOP(OP_READLINE, 0, Vorn_newGVOP(OP_GV, 0, glob("FH"))));
    EXPECT_EQ(tree(o), "null($x,readline(gv))") << "the readline stores into $x itself";
    Vorn_op_free(o);

    o = Vorn_newASSIGNOP(0, global("x"), OP_ADD, iconst(1));
    EXPECT_EQ(tree(o), "add($x,const)");
    // OPf_STACKED makes the addition store its result in its left operand, so no separate
    // assignment is needed.
    EXPECT_TRUE(o->op_flags & OPf_STACKED);
    Vorn_op_free(o);

    o = Vorn_newASSIGNOP(0, global("x"), OP_ORASSIGN, iconst(1));
    // The inner sassign has a single child because $x is already on the stack from the test. The
    // value therefore lies above the target, the reverse of a normal assignment, which the
    // backwards bit records.
    EXPECT_EQ(tree(o), "null(orassign($x,sassign(const)))");
    EXPECT_TRUE(kid(kid(o, 0), 1)->op_private & OPpASSIGN_BACKWARDS);
    Vorn_op_free(o);
}

TEST_F(OpTest, VariableConstructors) {
    OP *pad = Vorn_newOP(OP_PADANY, 0);
    // The undecided pad op is retyped in place, so pad and the returned pointer are the same op
    // and it is freed once.
    EXPECT_EQ(Vorn_newAVREF(pad)->op_type, OP_PADAV);
    Vorn_op_free(pad);
    pad = Vorn_newOP(OP_PADANY, 0);
    EXPECT_EQ(Vorn_newSVREF(pad)->op_type, OP_PADSV);
    OP *o = Vorn_oopsHV(pad);
    EXPECT_EQ(o->op_type, OP_PADHV);
    Vorn_op_free(o);

    o = Vorn_oopsAV(global("x"));
    EXPECT_EQ(o->op_type, OP_RV2AV);
    Vorn_op_free(o);

    std::string err;
    vorn_catch_fn([&] { Vorn_op_free(Vorn_oopsAV(iconst(1))); }, &err);
    EXPECT_EQ(err.rfind("oops: oopsAV", 0), 0u) << err;

    o = Vorn_newGVREF(OP_PRINT, Vorn_newGVOP(OP_GV, 0, glob("STDOUT")));
    EXPECT_EQ(o->op_type, OP_RV2GV);
    EXPECT_TRUE(o->op_flags & OPf_REF);
    Vorn_op_free(o);

    o = Vorn_newSLICEOP(0, iconst(0), list({iconst(1), iconst(2)}));
    // The subscript comes first, both as argument and as child. Each of the two lists keeps its
    // own mark, so the slice can tell where one ends and the other begins.
    EXPECT_EQ(tree(o), "lslice(null(pushmark,const),null(pushmark,const,const))") << "(1, 2)[0]";
    Vorn_op_free(o);

    o = Vorn_jmaybe(list({iconst(1), iconst(2)}));
    // The separator prints as $; because it is an rv2sv over the glob of that name. It goes
    // directly behind the mark, where join expects it.
    EXPECT_EQ(tree(o), "join(pushmark,$;,const,const)") << "$h{1,2} joins with $;";
    Vorn_op_free(o);
}
