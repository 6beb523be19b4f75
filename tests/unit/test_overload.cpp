// Overloading: a class's table, the choice of method or substitution for
// every row of the lattice, the missing-method croak, and the answers that
// need no method call.
#include "support.h"
#include <string>
#include <vector>

namespace {

// Exercises operator overloading at three levels: the method table built for a class, the choice
// recorded in an AMGCHOICE, and the result of a full operator call. Tests first build a class from
// native subs named "(op", then make objects of it, then query the engine. The call tests
// additionally swap the empty method bodies for a recorder, which logs its arguments in a
// file-wide vector and returns a preset value. The two generation counters tie these steps
// together, since a class's table is kept until one of them moves.
class OverloadTest : public VornTest {
protected:
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        VN_amagic_generation = 1;  // overloading in use
    }
};

// Enough for tests that compare code values by address. Where a method really runs, answer() has
// replaced this body first.
void native_body(CV *) {}

// The new code value's initial reference passes to the glob, so the returned pointer is borrowed
// and must not be freed by the caller.
CV *define_sub(const std::string &name) {
    GV *gv = Vorn_gv_fetchpv(name.c_str(), GV_ADD, SVt_PVCV);
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
    CvXSUB(cv) = native_body;
    CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
    // The glob's reference to its former code value is given up before the slot is overwritten, so
    // redefining a sub does not leak the old one.
    Vorn_sv_free((SV *)GvCV(gv));
    GvCV(gv) = cv;
    // Tables are cached against this counter. Without the bump, a class whose table was already
    // built would go on answering without the new sub.
    VN_sub_generation++;
    return cv;
}

// UNDEF leaves the "()" scalar unset, NEVER stores 0 and YES stores 1. The table test expects
// these to read back as AMGfallNO, AMGfallNEVER and AMGfallYES.
enum Fallback { UNDEF, NEVER, YES };

// A class overloading the named operators ("+", "<=>", ...), with the
// fallback given by the scalar of its "()" glob.
HV *make_class(const std::string &pkg, const std::vector<const char *> &ops, Fallback fb = UNDEF) {
    // Defined even for a class without a fallback setting, because the scalar of this same glob is
    // where the setting is kept.
    define_sub(pkg + "::()");
    // The key has an opening parenthesis and no closing one: "+" in package F becomes "F::(+", and
    // "nomethod" becomes "F::(nomethod".
    for (const char *op : ops) define_sub(pkg + "::(" + op);
    SV *fallback = GvSV(Vorn_gv_fetchpv((pkg + "::()").c_str(), GV_ADD, SVt_PV));
    if (fb == NEVER) Vorn_sv_setiv(fallback, 0);
    if (fb == YES) Vorn_sv_setiv(fallback, 1);
    VN_amagic_generation++;
    return Vorn_gv_stashpv(pkg.c_str(), 1);
}

// Looks up without GV_ADD, so op must be one the package was already given. The result stays owned
// by the glob.
CV *method_of(const std::string &pkg, const char *op) {
    return GvCV(Vorn_gv_fetchpv((pkg + "::(" + op).c_str(), 0, SVt_PVCV));
}

// A reference to a new plain scalar blessed into the class.
SV *object(const std::string &pkg, IV value = 0) {
    // The integer goes into the blessed referent, not into the reference: after object("F", 42),
    // SvIV(SvRV(o)) is 42. The caller owns the returned reference and frees it.
    SV *rv = Vorn_newSV(0);
    Vorn_sv_setiv(Vorn_newSVrv(rv, pkg.c_str()), value);
    return rv;
}

// Reads the table out of the stash's 'c' magic, or gives null when there is none. The storage
// belongs to the magic, so fetch it again after an update instead of holding the pointer across a
// rebuild.
const AMT *table(HV *stash) {
    MAGIC *mg = Vorn_mg_find((SV *)stash, 'c');
    return mg ? (const AMT *)mg->mgptr : nullptr;
}

// A unary operand sits on the left; the right argument is a filler, and AMGf_noright keeps it from
// being consulted for a method.
const int UNARY = AMGf_noright | AMGf_unary;

}  // namespace

// ---------------------------------------------------------------------
// The table

TEST_F(OverloadTest, TableCollectsTheClassMethods) {
    HV *plain = Vorn_gv_stashpv("Plain", 1);
    // A class without overloading still gets a table, with AMTf_AMAGIC clear, so the negative
    // answer is remembered as well.
    EXPECT_FALSE(Vorn_Gv_AMupdate(plain));
    ASSERT_NE(table(plain), nullptr);
    EXPECT_FALSE(table(plain)->flags & AMTf_AMAGIC);

    HV *f = make_class("F", {"+", "\"\""});
    CV *plus = method_of("F", "+");
    // Taken before the table exists, so that the later before + 1 isolates the one reference the
    // table holds.
    U32 before = SvREFCNT((SV *)plus);
    EXPECT_TRUE(Vorn_Gv_AMupdate(f));
    const AMT *amt = table(f);
    ASSERT_NE(amt, nullptr);
    EXPECT_EQ(amt->table[AMG_ADD], plus);
    EXPECT_EQ(amt->table[AMG_STRING], method_of("F", "\"\""));
    EXPECT_EQ(amt->table[AMG_SUBTRACT], nullptr);
    EXPECT_EQ(amt->fallback, AMGfallNO);
    EXPECT_EQ(SvREFCNT((SV *)plus), before + 1);

    // Kept while both generations stand, rebuilt when one moves.
    define_sub("F::(-");
    // Undoes the bump made by define_sub, which makes the old table look current. The "-" entry
    // therefore stays null although the sub already exists.
    VN_sub_generation--;
    EXPECT_TRUE(Vorn_Gv_AMupdate(f));
    EXPECT_EQ(table(f)->table[AMG_SUBTRACT], nullptr);
    VN_sub_generation++;
    EXPECT_TRUE(Vorn_Gv_AMupdate(f));
    EXPECT_EQ(table(f)->table[AMG_SUBTRACT], method_of("F", "-"));
    // Still one extra reference and not two: the rebuild released what the previous table held.
    EXPECT_EQ(SvREFCNT((SV *)plus), before + 1);

    // The fallback is the scalar of "()".
    struct Case {
        Fallback fb;
        I32 expected;
    };
    for (Case c : {Case{UNDEF, AMGfallNO}, Case{NEVER, AMGfallNEVER}, Case{YES, AMGfallYES}}) {
        // The enumerator's number gives each case a package of its own: Fb0, Fb1 and Fb2.
        std::string pkg = "Fb" + std::to_string(c.fb);
        HV *s = make_class(pkg, {"+"}, c.fb);
        EXPECT_TRUE(Vorn_Gv_AMupdate(s));
        EXPECT_EQ(table(s)->fallback, c.expected) << pkg;
    }

    // Methods are inherited.
    AV *isa = GvAV(Vorn_gv_fetchpv("G::ISA", GV_ADD, SVt_PVAV));
    Vorn_av_push(isa, Vorn_newSVpv("F", 0));
    // The change to @ISA is announced by hand here, so that lookups cached under the old
    // inheritance are not reused.
    VN_sub_generation++;
    HV *g = Vorn_gv_stashpv("G", 1);
    EXPECT_TRUE(Vorn_Gv_AMupdate(g));
    // G defines no "+" of its own, so its entry must be the very code value that F holds.
    EXPECT_EQ(table(g)->table[AMG_ADD], plus);

    // Blessing marks references to classes with overloading.
    SV *o = object("F");
    EXPECT_TRUE(SvAMAGIC(o));
    SV *p = object("Plain");
    EXPECT_FALSE(SvAMAGIC(p));
    Vorn_sv_free(o);
    Vorn_sv_free(p);
}

TEST_F(OverloadTest, NameStubsResolveToTheNamedMethod) {
    // The stub of the overloading module stands for a method given by name
    // in the scalar of the "(op" glob.
    CV *nil = define_sub("overload::nil");
    // Built by hand instead of with make_class, because the "(+" slot has to hold the shared stub
    // and not a sub of its own.
    define_sub("S::()");
    CV *plus = define_sub("S::plus");
    GV *op = Vorn_gv_fetchpv("S::(+", GV_ADD, SVt_PVCV);
    // A counted reference is taken because the glob owns what is in its slot, while overload::nil
    // keeps its own.
    GvCV(op) = (CV *)Vorn_sv_newref((SV *)nil);
    Vorn_sv_setpv(GvSV(op), "plus");
    // The slot was assigned directly, without define_sub, so the counter has to be moved here.
    VN_sub_generation++;
    HV *s = Vorn_gv_stashpv("S", 1);
    EXPECT_TRUE(Vorn_Gv_AMupdate(s));
    EXPECT_EQ(table(s)->table[AMG_ADD], plus);

    Vorn_sv_setpv(GvSV(op), "nosuch");
    // Without this bump the table that resolved to S::plus would be kept, and the bad name would
    // not be looked up at all.
    VN_sub_generation++;
    std::string err;
    // The croak comes from building the table; no operator has to be applied to reach it.
    EXPECT_NE(vorn_catch_fn([&] { Vorn_Gv_AMupdate(s); }, &err), 0);
    EXPECT_EQ(err, "Cannot resolve method `nosuch' overloading `+' in package `S'.\n");
}

// ---------------------------------------------------------------------
// The lattice

TEST_F(OverloadTest, SelectionFollowsTheLattice) {
    // Rows fill these members by position, so their order matters. method is the operation asked
    // for and off the table entry expected to serve it. lr is -1 for the left operand's method, 1
    // for a swapped call and 0 for the conversions. Members left out of a row take their defaults,
    // meaning the adjustment is not expected.
    struct Row {
        const char *what;
        std::vector<const char *> ops;
        Fallback fb;
        bool left_obj, right_obj;
        int method, flags;
        int outcome, off, lr;
        int assign = 0, postpr = 0, notfound = 0, copy_left = 0, zero_left = 0, abs_cmp = 0;
        bool right_yes = false;
    };
    const int ASSIGN = AMGf_assign;
    // Reading "++ by +": AMG_INC is asked for and AMG_ADD serves it from the left (-1), with
    // assign 1, postpr 1, copy_left 1 and the right operand replaced by the true scalar, so x++
    // runs as x + 1. Fallback decides the rest: "<" is derived from "<=>" when it is unset or 1,
    // but croaks when it is 0. A missing "-" under fallback 1 gives AMGo_RESULT, the ordinary
    // operator.
    const Row rows[] = {
        {"+ itself", {"+"}, UNDEF, true, false, AMG_ADD, 0, AMGo_CALL, AMG_ADD, -1},
        {"+= itself", {"+="}, UNDEF, true, false, AMG_ADD, ASSIGN, AMGo_CALL, AMG_ADD_ASSIGN, -1, 1, 0, 0, 1},
        {"+= served by +", {"+"}, UNDEF, true, false, AMG_ADD, ASSIGN, AMGo_CALL, AMG_ADD, -1, 1},
        {"+= not by + with fallback 0", {"+"}, NEVER, true, false, AMG_ADD, ASSIGN, AMGo_CROAK, -1, 0, 1},
        {"right operand's +", {"+"}, UNDEF, false, true, AMG_ADD, 0, AMGo_CALL, AMG_ADD, 1},
        {"right never gives +=", {"+="}, UNDEF, false, true, AMG_ADD, ASSIGN, AMGo_CROAK, -1, 0, 1},
        {"< by <=>", {"<=>"}, UNDEF, true, false, AMG_NUM_LT, 0, AMGo_CALL, AMG_NUM_CMP, -1, 0, 1},
        {"< by <=> with fallback 1", {"<=>"}, YES, true, false, AMG_NUM_LT, 0, AMGo_CALL, AMG_NUM_CMP, -1, 0, 1},
        {"< not by <=> with fallback 0", {"<=>"}, NEVER, true, false, AMG_NUM_LT, 0, AMGo_CROAK, -1, 0},
        {"ne by cmp", {"cmp"}, UNDEF, true, false, AMG_STR_NE, 0, AMGo_CALL, AMG_STR_CMP, -1, 0, 1},
        {"< by the right's <=>", {"<=>"}, UNDEF, false, true, AMG_NUM_LT, 0, AMGo_CALL, AMG_NUM_CMP, 1, 0, 1},
        {"== not by cmp", {"cmp"}, UNDEF, true, false, AMG_NUM_EQ, 0, AMGo_CROAK, -1, 0},
        {"nothing, fallback 1", {"+"}, YES, true, false, AMG_SUBTRACT, 0, AMGo_RESULT, -1, 0},
        {"nomethod", {"nomethod"}, NEVER, true, false, AMG_MULTIPLY, 0, AMGo_CALL, AMG_NOMETHOD, -1, 0, 0, 1},
        {"right's nomethod", {"nomethod"}, NEVER, false, true, AMG_MULTIPLY, 0, AMGo_CALL, AMG_NOMETHOD, 1, 0, 0,
         1},
        {"nomethod for *=", {"nomethod"}, UNDEF, true, false, AMG_MULTIPLY, ASSIGN, AMGo_CALL, AMG_NOMETHOD, -1,
         1, 0, 1, 1},
        {"neg by -", {"-"}, UNDEF, true, false, AMG_NEG, UNARY, AMGo_CALL, AMG_SUBTRACT, 1, 0, 0, 0, 0, 1},
        {"neg not by - with fallback 0", {"-"}, NEVER, true, false, AMG_NEG, UNARY, AMGo_CROAK, -1, 0},
        {"bool by 0+", {"0+", "\"\""}, UNDEF, true, false, AMG_BOOL, UNARY, AMGo_CALL, AMG_NUMER, 0},
        {"bool by \"\"", {"\"\""}, UNDEF, true, false, AMG_BOOL, UNARY, AMGo_CALL, AMG_STRING, 0},
        {"0+ by \"\"", {"\"\"", "bool"}, UNDEF, true, false, AMG_NUMER, UNARY, AMGo_CALL, AMG_STRING, 0},
        {"0+ by bool", {"bool"}, UNDEF, true, false, AMG_NUMER, UNARY, AMGo_CALL, AMG_BOOL, 0},
        {"\"\" by 0+", {"0+", "bool"}, UNDEF, true, false, AMG_STRING, UNARY, AMGo_CALL, AMG_NUMER, 0},
        {"\"\" by bool", {"bool"}, UNDEF, true, false, AMG_STRING, UNARY, AMGo_CALL, AMG_BOOL, 0},
        {"! by bool", {"bool", "\"\""}, UNDEF, true, false, AMG_NOT, UNARY, AMGo_CALL, AMG_BOOL, 0, 0, 1},
        {"! by \"\"", {"\"\""}, UNDEF, true, false, AMG_NOT, UNARY, AMGo_CALL, AMG_STRING, 0, 0, 1},
        {"! itself", {"!", "bool"}, UNDEF, true, false, AMG_NOT, UNARY, AMGo_CALL, AMG_NOT, -1},
        {"++ itself", {"++", "+="}, UNDEF, true, false, AMG_INC, UNARY, AMGo_CALL, AMG_INC, -1, 0, 0, 0, 1},
        {"++ by +=", {"+=", "+"}, UNDEF, true, false, AMG_INC, UNARY, AMGo_CALL, AMG_ADD_ASSIGN, -1, 1, 0, 0, 1,
         0, 0, true},
        {"++ by +", {"+"}, UNDEF, true, false, AMG_INC, UNARY, AMGo_CALL, AMG_ADD, -1, 1, 1, 0, 1, 0, 0, true},
        {"-- by -=", {"-="}, UNDEF, true, false, AMG_DEC, UNARY, AMGo_CALL, AMG_SUBTRACT_ASSIGN, -1, 1, 0, 0, 1,
         0, 0, true},
        {"++ not by + with fallback 0", {"+"}, NEVER, true, false, AMG_INC, UNARY, AMGo_CROAK, -1, 0},
        {"= of a plain scalar", {"+"}, UNDEF, true, false, AMG_COPY, UNARY, AMGo_COPY, -1, 0},
        {"abs by < and neg", {"<", "neg"}, UNDEF, true, false, AMG_ABS, UNARY, AMGo_ABS, AMG_NEG, 0, 0, 0, 0, 0,
         0, AMG_NUM_LT},
        {"abs by <=> and -", {"<=>", "-"}, UNDEF, true, false, AMG_ABS, UNARY, AMGo_ABS, AMG_SUBTRACT, 1, 0, 0,
         0, 0, 1, AMG_NUM_CMP},
        {"abs needs a negation", {"<"}, UNDEF, true, false, AMG_ABS, UNARY, AMGo_CROAK, -1, 0},
        {"${} dereferences as usual", {"+"}, UNDEF, true, false, AMG_TO_SV, UNARY, AMGo_RESULT, -1, 0},
        {"<> reads as usual", {"+"}, UNDEF, true, false, AMG_ITER, UNARY, AMGo_RESULT, -1, 0},
        {". converts to strings", {"\"\""}, UNDEF, true, false, AMG_CONCAT, 0, AMGo_RESULT, -1, 0},
        {".= converts to strings", {"\"\""}, UNDEF, true, false, AMG_CONCAT, ASSIGN, AMGo_RESULT, -1, 0, 1},
        {"x= converts to strings", {"\"\""}, UNDEF, true, false, AMG_REPEAT, ASSIGN, AMGo_RESULT, -1, 0, 1},
        {". with fallback 0", {"\"\""}, NEVER, true, false, AMG_CONCAT, 0, AMGo_CROAK, -1, 0},
        {"left not consulted", {"+"}, UNDEF, true, false, AMG_ADD, AMGf_noleft, AMGo_CROAK, -1, 0},
        {"right not consulted", {"+"}, UNDEF, false, true, AMG_ADD, AMGf_noright, AMGo_CROAK, -1, 0},
    };
    int n = 0;
    for (const Row &r : rows) {
        // A fresh package for each row keeps the methods of earlier rows from serving later ones,
        // which would hide a missing substitution.
        std::string pkg = "Row" + std::to_string(n++);
        make_class(pkg, r.ops, r.fb);
        SV *left = r.left_obj ? object(pkg) : Vorn_newSViv(1);
        // Unary rows get an undefined filler on the right; binary rows without an object there get
        // a plain 2.
        SV *right = r.right_obj ? object(pkg) : (r.flags & AMGf_unary) ? Vorn_newSV(0) : Vorn_newSViv(2);
        AMGCHOICE c;
        int outcome = Vorn_amagic_choose(left, right, r.method, r.flags, &c);
        EXPECT_EQ(outcome, r.outcome) << r.what;
        EXPECT_EQ(c.outcome, r.outcome) << r.what;
        EXPECT_EQ(c.off, r.off) << r.what;
        // The remaining members describe how to make a call, so they are compared just for the two
        // outcomes that name a method.
        if (r.outcome == AMGo_CALL || r.outcome == AMGo_ABS) {
            // For AMGo_ABS, off and cv name the negation, while the comparison to run first is
            // given by abs_cmp: in "abs by < and neg" they are AMG_NEG and AMG_NUM_LT.
            const char *name = r.off == AMG_NOMETHOD ? "nomethod" : VN_AMG_names[r.off];
            EXPECT_EQ(c.cv, method_of(pkg, name)) << r.what;
            EXPECT_EQ(c.lr, r.lr) << r.what;
            EXPECT_EQ(c.postpr, r.postpr) << r.what;
            EXPECT_EQ(c.notfound, r.notfound) << r.what;
            EXPECT_EQ(c.copy_left, r.copy_left) << r.what;
            EXPECT_EQ(c.zero_left, r.zero_left) << r.what;
            EXPECT_EQ(c.abs_cmp, r.abs_cmp) << r.what;
            // Compared by address: a substituted ++ or -- passes the shared true scalar itself as
            // its 1.
            EXPECT_EQ(c.right == &VN_sv_yes, r.right_yes) << r.what;
        } else {
            EXPECT_EQ(c.cv, nullptr) << r.what;
        }
        // Compared for all outcomes, because an assignment that ends without a method keeps the
        // mark: ".=" falling back to string conversion expects 1, and so does "+=" that croaks.
        EXPECT_EQ(c.assign, r.assign) << r.what;
        Vorn_sv_free(left);
        Vorn_sv_free(right);
    }
}

// ---------------------------------------------------------------------
// Answers without a method call

TEST_F(OverloadTest, MissingMethodCroaksNamingBothOperands) {
    // Fallback 0 forbids deriving "<" from "<=>", so the first case croaks although the class has
    // a comparison method.
    make_class("F", {"<=>", "+"}, NEVER);
    SV *o = object("F");
    SV *one = Vorn_newSViv(1);
    struct Case {
        SV *left, *right;
        int method, flags;
        const char *message;
    };
    // Binary messages describe both operands on lines of their own, and unary ones put the single
    // argument on the first line. The assignment flag shows in the name: AMG_SUBTRACT with
    // AMGf_assign is reported as `-='.
    const Case cases[] = {
        {o, one, AMG_NUM_LT, 0,
         "Operation `<': no method found,\n\tleft argument in overloaded package F,\n"
         "\tright argument has no overloaded magic.\n"},
        {one, o, AMG_MULTIPLY, 0,
         "Operation `*': no method found,\n\tleft argument has no overloaded magic,\n"
         "\tright argument in overloaded package F.\n"},
        {o, o, AMG_SUBTRACT, AMGf_assign,
         "Operation `-=': no method found,\n\tleft argument in overloaded package F,\n"
         "\tright argument in overloaded package F.\n"},
        {o, &VN_sv_undef, AMG_NEG, UNARY, "Operation `neg': no method found, argument in overloaded package F.\n"},
    };
    for (const Case &c : cases) {
        std::string err;
        EXPECT_NE(vorn_catch_fn([&] { Vorn_amagic_call(c.left, c.right, c.method, c.flags); }, &err), 0);
        EXPECT_EQ(err, c.message);
    }
    Vorn_sv_free(o);
    Vorn_sv_free(one);
}

TEST_F(OverloadTest, OrdinaryOperatorWhenNothingServes) {
    // With fallback 1 and just a string conversion, no method can serve "<", but that is no error.
    // A null result tells the caller to carry out the built-in operation.
    make_class("F", {"\"\""}, YES);
    SV *o = object("F");
    SV *one = Vorn_newSViv(1);
    EXPECT_EQ(Vorn_amagic_call(o, one, AMG_NUM_LT, 0), nullptr);
    EXPECT_EQ(Vorn_amagic_call(o, one, AMG_CONCAT, AMGf_assign), nullptr);
    EXPECT_EQ(Vorn_amagic_call(o, &VN_sv_undef, AMG_TO_AV, UNARY), nullptr);
    Vorn_sv_free(o);
    Vorn_sv_free(one);
}

// The class has no "=" method, so the engine copies the plain scalar itself. The result is the new
// referent, not a reference to it.
TEST_F(OverloadTest, CopyConstructorMakesACountedObject) {
    HV *f = make_class("F", {"+"});
    SV *o = object("F", 42);
    SV *referent = SvRV(o);
    // Baselines for the bookkeeping: the copy must count as one more live object and hold one more
    // reference to its stash.
    I32 objects = VN_sv_objcount;
    U32 stash_refs = SvREFCNT((SV *)f);
    SV *copy = Vorn_amagic_call(o, &VN_sv_undef, AMG_COPY, UNARY);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, referent);
    EXPECT_EQ(SvIV(copy), 42);
    EXPECT_TRUE(SvOBJECT(copy));
    EXPECT_EQ(SvSTASH(copy), f);
    // The single reference belongs to the caller, and freeing it below brings the object count
    // back to its baseline.
    EXPECT_EQ(SvREFCNT(copy), 1u);
    EXPECT_EQ(VN_sv_objcount, objects + 1);
    EXPECT_EQ(SvREFCNT((SV *)f), stash_refs + 1);
    Vorn_sv_free(copy);
    EXPECT_EQ(VN_sv_objcount, objects);
    Vorn_sv_free(o);
}

// ---------------------------------------------------------------------
// Calling the method

namespace {

// Every method below is one native subroutine that records its arguments
// and answers the value kept in the code value's data word.
struct Call {
    // The arguments are bare pointers with no reference taken, so inspect a record while the
    // values it points to are still alive.
    CV *cv;
    std::vector<SV *> args;
};
// Kept at file level because a native sub receives just its code value and has no way to reach the
// fixture.
std::vector<Call> calls;

// Follows the native calling convention: arguments lie above the popped mark, up to the stack
// pointer. With the mark at index 4 and three arguments at 5 to 7, ax becomes 5, the answer
// replaces the first argument there, and the stack pointer ends at 5, returning exactly one value.
void recording_method(CV *cv) {
    SV **sp = VN_stack_sp;
    I32 ax = POPMARK;
    SV **mark = VN_stack_base + ax++;
    // The arguments must be copied out before the answer is stored, as it overwrites the first
    // one's slot.
    calls.push_back(Call{cv, std::vector<SV *>(mark + 1, sp + 1)});
    SV *answer = (SV *)CvXSUBANY(cv);
    VN_stack_base[ax] = answer ? answer : &VN_sv_undef;
    VN_stack_sp = VN_stack_base + ax;
}

// The class's method for op answers with the given value (not owned).
CV *answer(const std::string &pkg, const char *op, SV *value) {
    // Alters the existing code value in place, so tables that point to it stay valid and no
    // generation has to move. The class must already define op, and value must outlive the calls
    // that return it.
    CV *cv = method_of(pkg, op);
    CvXSUB(cv) = recording_method;
    CvXSUBANY(cv) = value;
    return cv;
}

class OverloadCallTest : public OverloadTest {
protected:
    SV *one = nullptr;
    void SetUp() override {
        OverloadTest::SetUp();
        // The vector outlives a single test, so records left by the previous one are dropped here.
        calls.clear();
        one = Vorn_newSViv(1);
    }
    void TearDown() override {
        Vorn_sv_free(one);
        OverloadTest::TearDown();
    }
    // A fourth argument, the operator's name, is expected just for nomethod calls; "-" stands for
    // its absence.
    std::string name_arg(const Call &c) {
        return c.args.size() > 3 ? std::string(SvPV_nolen(c.args[3])) : std::string("-");
    }
};

}  // namespace

TEST_F(OverloadCallTest, ArgumentsSayWhoseMethodAndWhichForm) {
    // F has no "*", which is what sends the multiplication to nomethod.
    make_class("F", {"+", "-=", "nomethod"});
    SV *sum = Vorn_newSVpv("sum", 0);
    CV *plus = answer("F", "+", sum);
    CV *minus = answer("F", "-=", sum);
    CV *nomethod = answer("F", "nomethod", sum);
    SV *o = object("F");

    EXPECT_EQ(Vorn_amagic_call(o, one, AMG_ADD, 0), sum);
    EXPECT_EQ(Vorn_amagic_call(one, o, AMG_ADD, 0), sum);
    Vorn_amagic_call(o, one, AMG_SUBTRACT, AMGf_assign);
    Vorn_amagic_call(o, one, AMG_MULTIPLY, 0);
    // Must stop the test on a mismatch: the loop below runs to calls.size() and would index past
    // the four expected entries.
    ASSERT_EQ(calls.size(), 4u);
    struct Expect {
        CV *cv;
        SV *first, *second, *marker;
        const char *name;
    };
    // The third argument tells the forms apart: false for operands in order, true for swapped,
    // undefined for an assignment. Even in one + o the method receives its own object first, so
    // the marker is what reveals the original order.
    const Expect expect[] = {
        {plus, o, one, &VN_sv_no, "-"},
        {plus, o, one, &VN_sv_yes, "-"},  // the right operand's method: swapped
        {minus, o, one, &VN_sv_undef, "-"},
        {nomethod, o, one, &VN_sv_no, "*"},
    };
    for (size_t i = 0; i < calls.size(); i++) {
        EXPECT_EQ(calls[i].cv, expect[i].cv) << i;
        ASSERT_GE(calls[i].args.size(), 3u) << i;
        EXPECT_EQ(calls[i].args[0], expect[i].first) << i;
        EXPECT_EQ(calls[i].args[1], expect[i].second) << i;
        EXPECT_EQ(calls[i].args[2], expect[i].marker) << i;
        EXPECT_EQ(name_arg(calls[i]), expect[i].name) << i;
    }
    Vorn_sv_free(o);
    Vorn_sv_free(sum);
}

TEST_F(OverloadCallTest, SubstitutedResultsAreConverted) {
    make_class("F", {"<=>", "bool"});
    SV *minus_one = Vorn_newSViv(-1);
    SV *zero = Vorn_newSViv(0);
    SV *empty = Vorn_newSVpv("", 0);
    SV *o = object("F");
    struct Case {
        SV *cmp_answer;
        int method;
        SV *expected;
    };
    // The method's number is compared with 0 by the operator asked for: an answer of -1 makes "<"
    // true, since -1 < 0, and ">=" false.
    const Case cases[] = {
        {minus_one, AMG_NUM_LT, &VN_sv_yes}, {minus_one, AMG_NUM_GE, &VN_sv_no},
        {zero, AMG_NUM_EQ, &VN_sv_yes},      {zero, AMG_NUM_NE, &VN_sv_no},
        {zero, AMG_NUM_LE, &VN_sv_yes},      {minus_one, AMG_NUM_GT, &VN_sv_no},
    };
    for (const Case &c : cases) {
        answer("F", "<=>", c.cmp_answer);
        // Checked by address, so a derived comparison must return the shared true or false scalar
        // and not the method's own number.
        EXPECT_EQ(Vorn_amagic_call(o, one, c.method, 0), c.expected) << VN_AMG_names[c.method];
    }
    // ! is the negated truth of the conversion.
    answer("F", "bool", empty);
    // The empty string is false, so its negation is true.
    EXPECT_EQ(Vorn_amagic_call(o, &VN_sv_undef, AMG_NOT, UNARY), &VN_sv_yes);
    answer("F", "bool", one);
    EXPECT_EQ(Vorn_amagic_call(o, &VN_sv_undef, AMG_NOT, UNARY), &VN_sv_no);
    for (SV *sv : {minus_one, zero, empty, o}) Vorn_sv_free(sv);
}

TEST_F(OverloadCallTest, NegationAndAbsoluteValue) {
    // N can negate just by subtraction, while A has the comparison and the negation that an
    // absolute value needs.
    make_class("N", {"-"});
    make_class("A", {"<", "neg"});
    SV *result = Vorn_newSVpv("r", 0);
    answer("N", "-", result);
    SV *n = object("N");
    // neg is 0 - x: the operand comes first and the call says "swapped".
    EXPECT_EQ(Vorn_amagic_call(n, &VN_sv_undef, AMG_NEG, UNARY), result);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], n);
    EXPECT_EQ(SvIV(calls[0].args[1]), 0);
    EXPECT_EQ(calls[0].args[2], &VN_sv_yes);

    SV *a = object("A");
    answer("A", "neg", result);
    // Makes the comparison with 0 answer false, so the operand counts as non-negative and the
    // negation must not run: one call in all.
    answer("A", "<", &VN_sv_no);
    calls.clear();
    EXPECT_EQ(Vorn_amagic_call(a, &VN_sv_undef, AMG_ABS, UNARY), a);  // not below 0: itself
    EXPECT_EQ(calls.size(), 1u);
    answer("A", "<", &VN_sv_yes);
    calls.clear();
    EXPECT_EQ(Vorn_amagic_call(a, &VN_sv_undef, AMG_ABS, UNARY), result);
    // Now the comparison answers true, so the order matters: first "<" against 0, then neg, whose
    // answer becomes the result.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].cv, method_of("A", "<"));
    EXPECT_EQ(SvIV(calls[0].args[1]), 0);
    EXPECT_EQ(calls[1].cv, method_of("A", "neg"));
    for (SV *sv : {result, n, a}) Vorn_sv_free(sv);
}

TEST_F(OverloadCallTest, MutatorsWorkOnAPrivateCopy) {
    make_class("F", {"+=", "+"});
    SV *o = object("F", 5);
    // The sharing is the point: with two references to one object, a mutator must first give o a
    // copy of its own, or other would change as well.
    SV *other = Vorn_newRV(SvRV(o));  // a second reference to the same object
    SV *sum = Vorn_newSVpv("sum", 0);
    answer("F", "+=", sum);
    I32 objects = VN_sv_objcount;
    EXPECT_EQ(Vorn_amagic_call(o, one, AMG_ADD, AMGf_assign), sum);
    EXPECT_NE(SvRV(o), SvRV(other));
    EXPECT_EQ(SvIV(SvRV(o)), 5);
    // o has moved to its copy, leaving other as the sole holder of the original. The copy still
    // holds 5 because the recorder modifies nothing.
    EXPECT_EQ(SvREFCNT(SvRV(other)), 1u);
    EXPECT_EQ(VN_sv_objcount, objects + 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], o);
    EXPECT_EQ(calls[0].args[2], &VN_sv_undef);

    // x++ through "+": x += 1 as x = x + 1, the result copied back.
    make_class("G", {"+"});
    SV *g = object("G", 1);
    SV *next = object("G", 2);
    answer("G", "+", next);
    calls.clear();
    // The call returns g itself, not the method's answer. The answer has been assigned into g,
    // which now refers to the same object as next.
    EXPECT_EQ(Vorn_amagic_call(g, &VN_sv_undef, AMG_INC, UNARY), g);
    EXPECT_EQ(SvRV(g), SvRV(next));
    ASSERT_EQ(calls.size(), 1u);
    // The 1 being added is the shared true scalar, and the undefined third argument marks the
    // assignment form.
    EXPECT_EQ(calls[0].args[1], &VN_sv_yes);
    EXPECT_EQ(calls[0].args[2], &VN_sv_undef);
    for (SV *sv : {o, other, sum, g, next}) Vorn_sv_free(sv);
}

TEST_F(OverloadCallTest, CopyMethodMustReturnAReference) {
    make_class("C", {"="});
    SV *o = object("C", 3);
    SV *fresh = object("C", 4);
    answer("C", "=", fresh);
    SV *copy = Vorn_amagic_call(o, &VN_sv_undef, AMG_COPY, UNARY);
    // The method's reference is unwrapped and its referent handed out with a reference for the
    // caller: one held by fresh plus one for copy makes 2.
    EXPECT_EQ(copy, SvRV(fresh));
    EXPECT_EQ(SvREFCNT(copy), 2u);
    Vorn_sv_free(copy);
    // A plain integer is no reference, so there is no referent to hand out and the call must
    // croak.
    answer("C", "=", one);
    std::string err;
    EXPECT_NE(vorn_catch_fn([&] { Vorn_amagic_call(o, &VN_sv_undef, AMG_COPY, UNARY); }, &err), 0);
    EXPECT_EQ(err, "Copy method did not return a reference.\n");
    Vorn_sv_free(o);
    Vorn_sv_free(fresh);
}
