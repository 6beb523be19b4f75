// The core ops run on hand-built op chains: statements, logic,
// assignment, elements and dereferencing, blocks, foreach, grep and map,
// print and join.
#include "support.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Hand-built op records, freed with the arena.
struct Ops {
    // Plain pointers, because the records come from calloc and have no destructors to run. An Ops
    // has to outlive each run of a chain built from it, and must not be copied, since both copies
    // would free the same records.
    std::vector<void *> all;
    // The block is zeroed, so fields a test does not set are null or 0: a fresh op has no next op
    // and no target slot. Any record type can share the fixed block size as long as it fits.
    template <class T = OP> T *make(int type, U8 flags = 0, U8 priv = 0) {
        // A record type larger than the fixed block fails to compile here, where otherwise its
        // last fields would lie past the allocation.
        static_assert(sizeof(T) <= 256, "op record size");
        T *o = static_cast<T *>(calloc(1, 256));
        o->op_type = (U16)type;
        // The function comes from the interpreter's own table, so a hand-built chain runs the real
        // op code.
        o->op_ppaddr = VN_ppaddr[type];
        o->op_flags = flags;
        o->op_private = priv;
        all.push_back(o);
        return o;
    }
    // Puts a test function into the chain in place of an op. The function does its work on the
    // interpreter's globals and returns the op to run next, usually VN_op->op_next.
    OP *custom(OP *(*fn)(void)) {
        OP *o = make(OP_NULL);
        o->op_ppaddr = fn;
        return o;
    }
    // Stores the pointer without taking a reference, and ~Ops frees just the record. The caller
    // keeps the value alive for the run, in these tests mostly by making it mortal.
    OP *konst(SV *sv, U8 flags = 0) {
        SVOP *o = make<SVOP>(OP_CONST, flags);
        o->op_sv = sv;
        return (OP *)o;
    }
    // For OP_AELEMFAST the private byte is the array index: a priv of 5 asks for element 5.
    OP *gvop(int type, GV *gv, U8 flags = 0, U8 priv = 0) {
        GVOP *o = make<GVOP>(type, flags, priv);
        o->op_gv = gv;
        return (OP *)o;
    }
    // The slot is the variable itself for OP_PADSV, but the place for the result in ops such as
    // OP_JOIN or a scalar-context OP_RV2AV. Slot 0 holds @_, so variables start at 1.
    OP *pad(int type, U32 targ, U8 flags = 0, U8 priv = 0) {
        OP *o = make(type, flags, priv);
        o->op_targ = targ;
        return o;
    }
    ~Ops() {
        for (void *p : all) free(p);
    }
};

// Links each op to the next; the last one ends the run.
OP *thread(std::initializer_list<OP *> ops) {
    // The list must hold at least one op, as the last one is written to after the loop.
    OP *prev = nullptr, *first = nullptr;
    for (OP *o : ops) {
        if (prev) prev->op_next = o;
        else first = o;
        prev = o;
    }
    // Set even though new records start out null: an op reused from an earlier chain still carries
    // its old link.
    prev->op_next = nullptr;
    return first;
}

// Leaves the stack as the ops left it, so results can be read afterwards. A second run pushes on
// top of them unless the test first sets VN_stack_sp back to VN_stack_base.
void run(OP *start) {
    VN_op = start;
    VN_runops();
}

// VN_stack_base points at the slot below the first item and VN_stack_sp at the last item, hence
// the + 1 at both ends. With the two equal the result is empty. The pointers are borrowed, which
// lets tests compare identity as well as value.
std::vector<SV *> stack_items() {
    return std::vector<SV *>(VN_stack_base + 1, VN_stack_sp + 1);
}

// Each item is followed by a comma, so an empty stack gives "" while one empty string gives ",". A
// null slot shows as <null> and is not dereferenced.
std::string strs(const std::vector<SV *> &items) {
    std::string out;
    for (SV *sv : items) out += (sv ? sv_str(sv) : std::string("<null>")) + ",";
    return out;
}

// A pad of n scalars (and @_ in slot 0), current while it lives.
struct Pad {
    AV *av;
    SV **saved;
    // The old pad is saved in the initialiser, before anything below can change VN_curpad.
    explicit Pad(int n) : saved(VN_curpad) {
        av = Vorn_newAV();
        AV *args = Vorn_newAV();
        // Assigned, not or-ed in, so AVf_REIFY replaces the flags the new array came with.
        AvFLAGS(args) = AVf_REIFY;
        Vorn_av_store(av, 0, (SV *)args);
        for (int i = 1; i <= n; i++) {
            SV *sv = Vorn_newSV(0);
            sv->flags |= SVs_PAD_INUSE | SVs_PAD_LEXICAL;
            Vorn_av_store(av, i, sv);
        }
        // Taken after the last store, because storing past the end of an array can move its
        // storage.
        VN_curpad = AvARRAY(av);
    }
    // Reads the slot anew at each call, so it shows the scalar that is there now, even after an op
    // has swapped another one in. Valid for 0 to n, without a bounds check.
    SV *operator[](int i) const { return AvARRAY(av)[i]; }
    // The old pad is put back before the array is released, so VN_curpad does not point at freed
    // storage. Nested pads must end in reverse order, as local variables do.
    ~Pad() {
        VN_curpad = saved;
        Vorn_sv_free((SV *)av);
    }
};

class CoreOps : public VornTest {
protected:
    // The ops run as at run time: the current statement is not the one
    // being compiled (which may write read-only values).
    COP statement = {};
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        // The rest of the statement stays zero, so it has no line number. The messages these tests
        // expect end in ".\n" with no place given.
        statement.cop_stash = VN_defstash;
        VN_curcop = &statement;
    }
    // Undoes what a test may have left behind, before the base class takes the interpreter down.
    // VN_curcop has to leave the fixture's own statement, or an op record already freed with its
    // Ops, while it can still be replaced.
    void TearDown() override {
        VN_stack_sp = VN_stack_base;
        VN_dowarn = 0;
        VN_curcop = &VN_compiling;
        VornTest::TearDown();
    }
    // A croak outside any eval: the message, and the exit jump. The exit
    // leaves the scopes the program was in; a test goes on, so they are
    // left here.
    std::string fatal(void (*fn)(void *), void *arg) {
        std::string err;
        // Kept as a distance from the start, not as a pointer, so it stays right if the mark stack
        // is moved while it grows.
        I32 marks = (I32)(VN_markstack_ptr - VN_markstack);
        I32 scopes = VN_scopestack_ix;
        // 2 stands for the exit jump; a run that completes, with or without warnings, gives 0, as
        // the other tests expect.
        EXPECT_EQ(vorn_catch(fn, arg, &err), 2);
        while (VN_scopestack_ix > scopes) LEAVE;
        VN_op = nullptr;  // the op that died belongs to the test
        // The exit leaves its status behind, and the rest of the test should not carry it.
        VN_statusvalue = 0;
        // The stack is emptied, not put back to its former height, so read earlier results before
        // calling this.
        VN_stack_sp = VN_stack_base;
        // A chain that dies midway has pushed marks that no op took off, such as the two of a list
        // assignment.
        VN_markstack_ptr = VN_markstack + marks;
        return err;
    }
    // The lambda captures nothing, so it converts to the plain function pointer that fatal takes;
    // the chain travels through the void pointer.
    std::string fatal_run(OP *start) {
        return fatal([](void *p) { run(static_cast<OP *>(p)); }, start);
    }
};

// Asking again for the same name gives the same array, which is how a test finds what an op chain
// stored there.
AV *global_av(const char *name) { return GvAV(Vorn_gv_AVadd(Vorn_gv_fetchpv(name, GV_ADD, SVt_PVAV))); }
HV *global_hv(const char *name) { return GvHV(Vorn_gv_HVadd(Vorn_gv_fetchpv(name, GV_ADD, SVt_PVHV))); }
// Asks for no array or hash, so a test that indexes the glob's array makes it with global_av
// first.
GV *glob(const char *name) { return Vorn_gv_fetchpv(name, GV_ADD, SVt_PV); }
// A length of 0 has the string measured. The mortal lives until temporaries are next freed, which
// OP_NEXTSTATE does, so such values belong to chains within one statement.
SV *mortal_pv(const char *s) { return Vorn_sv_2mortal(Vorn_newSVpv(s, 0)); }
SV *mortal_iv(IV i) { return Vorn_sv_2mortal(Vorn_newSViv(i)); }

// ------------------------------------------------------------------
// Statements and logic

TEST_F(CoreOps, StatementBoundaryResetsStackTemporariesAndTaint) {
    Ops ops;
    COP *cop = ops.make<COP>(OP_NEXTSTATE);
    SV **sp = VN_stack_sp;
    *++sp = mortal_iv(1);
    *++sp = mortal_iv(2);
    // The pushes went through a local copy, and the op sees them once the global pointer is moved.
    VN_stack_sp = sp;
    VN_tainted = true;
    // The op has four things to undo or set: two stack items, two mortals above the floor, the
    // current statement and the taint flag.
    run(thread({(OP *)cop}));
    EXPECT_EQ(VN_stack_sp, VN_stack_base);
    EXPECT_EQ(VN_tmps_ix, VN_tmps_floor);
    // From here VN_curcop points into ops, which ends with this test; TearDown replaces it without
    // reading through it.
    EXPECT_EQ(VN_curcop, cop);
    EXPECT_FALSE(VN_tainted);
}

TEST_F(CoreOps, LogicalOpsKeepOrDropTheirLeftValue) {
    // The stack column is what strs gives. OP_AND with a false left side keeps that value, an
    // empty string, so "," is expected; with a true one the left value is dropped and the right
    // side takes its place.
    struct Case {
        int type;
        SV *cond;
        const char *stack;
    } cases[] = {
        {OP_AND, &VN_sv_yes, "right,"}, {OP_AND, &VN_sv_no, ","},
        {OP_OR, &VN_sv_yes, "1,"},      {OP_OR, &VN_sv_no, "right,"},
    };
    for (const Case &c : cases) {
        Ops ops;
        LOGOP *logop = ops.make<LOGOP>(c.type);
        // The right side is a chain of its own. It ends with a null link, as does the logical op,
        // so the run stops on either path with one item on the stack.
        logop->op_other = thread({ops.konst(mortal_pv("right"))});
        run(thread({ops.konst(c.cond), (OP *)logop}));
        EXPECT_EQ(strs(stack_items()), c.stack) << VN_op_name[c.type];
        VN_stack_sp = VN_stack_base;
    }
    Ops ops;
    // Unlike OP_AND and OP_OR, the condition is dropped on the branch taken: "f," is all that
    // remains, without the empty string of VN_sv_no.
    CONDOP *cond = ops.make<CONDOP>(OP_COND_EXPR);
    cond->op_true = thread({ops.konst(mortal_pv("t"))});
    cond->op_false = thread({ops.konst(mortal_pv("f"))});
    run(thread({ops.konst(&VN_sv_no), (OP *)cond}));
    EXPECT_EQ(strs(stack_items()), "f,");
}

// ------------------------------------------------------------------
// Assignment

TEST_F(CoreOps, ScalarAssignmentCopiesIntoTheTargetEitherWay) {
    Pad pad(1);
    Ops ops;
    // The value is pushed first and the target on top of it.
    run(thread({ops.konst(mortal_pv("v")), ops.pad(OP_PADSV, 1), ops.make(OP_SASSIGN)}));
    ASSERT_EQ(stack_items().size(), 1u);
    // The result is the target itself, not a copy, so a further op could modify the variable
    // through it.
    EXPECT_EQ(stack_items()[0], pad[1]);
    EXPECT_EQ(sv_str(pad[1]), "v");
    VN_stack_sp = VN_stack_base;
    // With OPpASSIGN_BACKWARDS the order is reversed: the target lies below and the value on top.
    run(thread({ops.pad(OP_PADSV, 1), ops.konst(mortal_pv("w")), ops.make(OP_SASSIGN, 0, OPpASSIGN_BACKWARDS)}));
    EXPECT_EQ(sv_str(pad[1]), "w");
}

// A list assignment: pushmark, the right side, pushmark, the left side.
struct ListAssign {
    Ops ops;
    // The sides are collected apart and joined in build, so right, left and agg can be called in
    // any order. Within a side the order of the calls is kept.
    std::vector<OP *> rhs, lhs;
    ListAssign &right(std::initializer_list<OP *> r) {
        rhs.insert(rhs.end(), r);
        return *this;
    }
    ListAssign &left(std::initializer_list<OP *> l) {
        lhs.insert(lhs.end(), l);
        return *this;
    }
    // The container of a global, as the left side of an assignment sees it.
    ListAssign &agg(int rv2, const char *name) {
        lhs.push_back(ops.gvop(OP_GV, Vorn_gv_fetchpv(name, GV_ADD, rv2 == OP_RV2AV ? SVt_PVAV : SVt_PVHV)));
        // OPf_REF makes the op push the container itself, where without it the elements or a count
        // would be pushed.
        lhs.push_back(ops.make(rv2, OPf_REF | OPf_MOD));
        return *this;
    }
    // The first mark shows where the right side starts and the second where the left side does;
    // OP_AASSIGN needs both to tell them apart. The want argument is the context flag, and targ
    // the pad slot for the count in scalar context.
    OP *build(U8 want, U8 priv = 0, U32 targ = 0) {
        std::vector<OP *> seq{ops.make(OP_PUSHMARK)};
        seq.insert(seq.end(), rhs.begin(), rhs.end());
        seq.push_back(ops.make(OP_PUSHMARK));
        seq.insert(seq.end(), lhs.begin(), lhs.end());
        OP *aassign = ops.make(OP_AASSIGN, want, priv);
        aassign->op_targ = targ;
        seq.push_back(aassign);
        // Linked at the end, once the whole sequence is known. The ops handed to right and left
        // arrive unlinked.
        for (size_t i = 0; i + 1 < seq.size(); i++) seq[i]->op_next = seq[i + 1];
        aassign->op_next = nullptr;
        return seq.front();
    }
};

TEST_F(CoreOps, ListAssignmentSwapsCommonScalars) {
    Pad pad(2);
    Vorn_sv_setiv(pad[1], 1);
    Vorn_sv_setiv(pad[2], 2);
    ListAssign a;
    // The right side pushes the variables themselves, not their values. Assigning straight through
    // would set slot 1 to 2 and then read that 2 back for slot 2. OPpASSIGN_COMMON has the values
    // copied first, which gives 2 and 1.
    a.right({a.ops.pad(OP_PADSV, 2), a.ops.pad(OP_PADSV, 1)}).left({a.ops.pad(OP_PADSV, 1), a.ops.pad(OP_PADSV, 2)});
    run(a.build(OPf_WANT_VOID, OPpASSIGN_COMMON));
    EXPECT_EQ(SvIV(pad[1]), 2);
    EXPECT_EQ(SvIV(pad[2]), 1);
    EXPECT_EQ(VN_stack_sp, VN_stack_base);
}

TEST_F(CoreOps, ImmortalOnTheLeftSwallowsOneValue) {
    Pad pad(1);
    ListAssign a;
    a.right({a.ops.konst(mortal_iv(1)), a.ops.konst(mortal_iv(2))});
    // VN_sv_undef takes the 1 without being written to, so the variable gets the 2.
    a.left({a.ops.konst(&VN_sv_undef), a.ops.pad(OP_PADSV, 1)});
    run(a.build(OPf_WANT_VOID));
    EXPECT_EQ(SvIV(pad[1]), 2);
}

TEST_F(CoreOps, ArrayOnTheLeftTakesTheRestAndScalarContextCountsTheRight) {
    Pad pad(3);
    AV *q = global_av("q");
    ListAssign a;
    a.right({a.ops.konst(mortal_iv(1)), a.ops.konst(mortal_iv(2)), a.ops.konst(mortal_iv(3))});
    // The array sits between two scalars: slot 1 takes 1, the array takes 2 and 3, and slot 2
    // finds nothing left and becomes undefined.
    a.left({a.ops.pad(OP_PADSV, 1)}).agg(OP_RV2AV, "q").left({a.ops.pad(OP_PADSV, 2)});
    // Slot 3 receives the count, and takes no part in the assignment itself.
    run(a.build(OPf_WANT_SCALAR, 0, 3));
    EXPECT_EQ(SvIV(pad[1]), 1);
    // Vorn_av_len gives the last index, so 1 means two elements.
    EXPECT_EQ(Vorn_av_len(q), 1);
    EXPECT_EQ(SvIV(AvARRAY(q)[0]), 2);
    EXPECT_EQ(SvIV(AvARRAY(q)[1]), 3);
    EXPECT_FALSE(SvOK(pad[2]));
    ASSERT_EQ(stack_items().size(), 1u);
    // The count is that of the right side, 3, whatever the left side could take.
    EXPECT_EQ(SvIV(stack_items()[0]), 3);
}

TEST_F(CoreOps, ListContextResultOfListAssignment) {
    Pad pad(2);
    // Scalars only: one item per lvalue, undef where the right ran out.
    ListAssign a;
    // One value for two variables: both variables come back, the second one undefined.
    a.right({a.ops.konst(mortal_iv(7))}).left({a.ops.pad(OP_PADSV, 1), a.ops.pad(OP_PADSV, 2)});
    run(a.build(OPf_WANT_LIST));
    std::vector<SV *> got = stack_items();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], pad[1]);
    EXPECT_EQ(got[1], pad[2]);
    VN_stack_sp = VN_stack_base;
    // With an aggregate: the right-hand slots, now the assigned copies.
    ListAssign b;
    b.right({b.ops.konst(mortal_iv(4)), b.ops.konst(mortal_iv(5))}).agg(OP_RV2AV, "r");
    run(b.build(OPf_WANT_LIST));
    got = stack_items();
    ASSERT_EQ(got.size(), 2u);
    // Compared by pointer: the result items are the array's elements themselves. The array is
    // looked up after the run, since the assignment fills it with new scalars.
    EXPECT_EQ(got[0], AvARRAY(global_av("r"))[0]);
    EXPECT_EQ(got[1], AvARRAY(global_av("r"))[1]);
}

TEST_F(CoreOps, OddHashListsWarnAndKeepTheKey) {
    VN_dowarn = 1;
    struct Case {
        SV *item;
        const char *warning;
    } cases[] = {
        {mortal_iv(1), "Odd number of elements in hash assignment.\n"},
        {Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newAV())), "Reference found where even-sized list expected.\n"},
    };
    for (const Case &c : cases) {
        HV *h = global_hv("h");
        ListAssign a;
        a.right({a.ops.konst(c.item)}).agg(OP_RV2HV, "h");
        OP *start = a.build(OPf_WANT_VOID);
        std::string err;
        // A warning does not stop the run, so the catch returns 0 and the text arrives in err.
        EXPECT_EQ(vorn_catch_fn([&] { run(start); }, &err), 0);
        EXPECT_EQ(err, c.warning);
        // Both cases assign to the same hash. The second still finds one key, as the assignment
        // cleared the first case's key.
        EXPECT_EQ(HvKEYS(h), 1);
        // Looked up with the item itself, so in the second case the key is the string form of the
        // reference.
        HE *he = Vorn_hv_fetch_ent(h, c.item, 0, 0);
        ASSERT_NE(he, nullptr);
        EXPECT_FALSE(SvOK(HeVAL(he)));
    }
}

TEST_F(CoreOps, ReadOnlyScalarOnTheLeftIsFatal) {
    SV *ro = Vorn_sv_2mortal(Vorn_newSViv(5));
    ro->flags |= SVf_READONLY;
    ListAssign a;
    // This scalar is writable by kind but flagged read-only. It is not skipped like the immortal
    // VN_sv_undef in the test above; the assignment dies.
    a.right({a.ops.konst(mortal_iv(1))}).left({a.ops.konst(ro)});
    std::string err = fatal_run(a.build(OPf_WANT_VOID));
    EXPECT_EQ(err, "Modification of a read-only value attempted.\n");
    ro->flags &= ~SVf_READONLY;
}

// @a = (0, @$r) with $r = \@a, and %h = %$r with $r = \%h: the compiler
// sees no common variables, but clearing the left side would free what
// the right side still holds.
TEST_F(CoreOps, AssigningAnAggregateFromItselfKeepsItsValues) {
    AV *arr = global_av("self");
    for (int i = 1; i <= 3; i++) Vorn_av_push(arr, Vorn_newSVpvf("v%d", i));
    ListAssign a;
    // The list-context OP_RV2AV pushes the array's own scalars, the same ones that clearing the
    // left side lets go. The values have to be secured first, although build gets no
    // OPpASSIGN_COMMON here. With the leading 0 the result has four elements, last index 3.
    a.right({a.ops.konst(mortal_iv(0)), a.ops.gvop(OP_GV, Vorn_gv_fetchpv("self", 0, SVt_PVAV)),
             a.ops.make(OP_RV2AV, OPf_WANT_LIST)})
        .agg(OP_RV2AV, "self");
    run(a.build(OPf_WANT_VOID));
    ASSERT_EQ(Vorn_av_len(arr), 3);
    std::string got;
    for (int i = 0; i <= 3; i++) got += sv_str(AvARRAY(arr)[i]) + ",";
    EXPECT_EQ(got, "0,v1,v2,v3,");

    HV *h = global_hv("selfh");
    Vorn_hv_store(h, "k", 1, Vorn_newSVpv("value", 0), 0);
    ListAssign b;
    // The same for a hash: its flattened list holds the value scalar that the hash owns.
    b.right({b.ops.gvop(OP_GV, Vorn_gv_fetchpv("selfh", 0, SVt_PVHV)), b.ops.make(OP_RV2HV, OPf_WANT_LIST)})
        .agg(OP_RV2HV, "selfh");
    run(b.build(OPf_WANT_VOID));
    SV **v = Vorn_hv_fetch(h, "k", 1, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(sv_str(*v), "value");
}

// ------------------------------------------------------------------
// Elements

TEST_F(CoreOps, ArrayElementsAreAliasedCreatedOrDeferred) {
    AV *av = global_av("e");
    // Stored at index 1, which leaves slot 0 a hole and the last index at 1.
    Vorn_av_store(av, 1, Vorn_newSVpv("one", 0));
    Ops ops;
    // Read: the element itself; a missing one is undef and is not made.
    run(thread({ops.gvop(OP_GV, glob("e")), ops.make(OP_RV2AV, OPf_REF), ops.konst(mortal_iv(1)),
                ops.make(OP_AELEM)}));
    EXPECT_EQ(stack_items(), std::vector<SV *>{AvARRAY(av)[1]});
    VN_stack_sp = VN_stack_base;
    // Index 5 comes from the private byte and lies past the end. The shared undef is pushed, and
    // the length check below shows that the array did not grow.
    run(thread({ops.gvop(OP_AELEMFAST, glob("e"), 0, 5)}));
    EXPECT_EQ(stack_items(), std::vector<SV *>{&VN_sv_undef});
    EXPECT_EQ(Vorn_av_len(av), 1);
    VN_stack_sp = VN_stack_base;
    // Lvalue: created.
    run(thread({ops.gvop(OP_AELEMFAST, glob("e"), OPf_MOD, 3)}));
    // Creating element 3 moves the last index from 1 to 3.
    EXPECT_EQ(Vorn_av_len(av), 3);
    EXPECT_EQ(stack_items(), std::vector<SV *>{AvARRAY(av)[3]});
    VN_stack_sp = VN_stack_base;
    // Deferred: a placeholder; the array stays as it is.
    run(thread({ops.gvop(OP_GV, glob("e")), ops.make(OP_RV2AV, OPf_REF), ops.konst(mortal_iv(9)),
                ops.make(OP_AELEM, OPf_MOD, OPpLVAL_DEFER)}));
    SV *lv = *VN_stack_sp;
    EXPECT_EQ(SvTYPE(lv), SVt_PVLV);
    // The 'y' magic ties the placeholder to its element; the target fields name the array and the
    // index, 9.
    EXPECT_NE(Vorn_mg_find(lv, 'y'), nullptr);
    EXPECT_EQ(((XPVLV *)lv->body)->targ, (SV *)av);
    EXPECT_EQ(((XPVLV *)lv->body)->targoff, 9u);
    EXPECT_EQ(Vorn_av_len(av), 3);
    VN_stack_sp = VN_stack_base;
    // Before the start of the array nothing can be made.
    std::string err = fatal_run(thread({ops.gvop(OP_GV, glob("e")), ops.make(OP_RV2AV, OPf_REF),
                                        ops.konst(mortal_iv(-9)), ops.make(OP_AELEM, OPf_MOD)}));
    // The array has four slots by now, so -9 counts back to 4 - 9 = -5, before the start. The
    // message shows the subscript as written.
    EXPECT_EQ(err, "Modification of non-creatable array value attempted, subscript -9.\n");
}

TEST_F(CoreOps, LocalElementIsRestoredWhenTheScopeEnds) {
    HV *h = global_hv("loc");
    SV *orig = Vorn_newSVpv("orig", 0);
    // The hash takes over the reference, so the value is not made mortal; the same goes for the
    // array store below.
    Vorn_hv_store(h, "k", 1, orig, 0);
    AV *av = global_av("loca");
    SV *aorig = Vorn_newSVpv("a0", 0);
    Vorn_av_store(av, 0, aorig);
    Ops ops;
    // The restore of localised elements is tied to the innermost scope, so the chain needs one
    // that LEAVE can end.
    ENTER;
    run(thread({ops.gvop(OP_GV, Vorn_gv_fetchpv("loc", 0, SVt_PVHV)), ops.make(OP_RV2HV, OPf_REF),
                ops.konst(mortal_pv("k")), ops.make(OP_HELEM, OPf_MOD, OPpLVAL_INTRO),
                ops.gvop(OP_GV, Vorn_gv_fetchpv("loca", 0, SVt_PVAV)), ops.make(OP_RV2AV, OPf_REF),
                ops.konst(mortal_iv(0)), ops.make(OP_AELEM, OPf_MOD, OPpLVAL_INTRO)}));
    // Both accesses run in one chain, so the hash element lies below the array element.
    SV *hlocal = VN_stack_sp[-1], *alocal = VN_stack_sp[0];
    EXPECT_NE(hlocal, orig);
    EXPECT_NE(alocal, aorig);
    Vorn_sv_setpv(hlocal, "temp");
    Vorn_sv_setpv(alocal, "temp");
    // The stack still points at the temporary elements, and LEAVE gives them up.
    VN_stack_sp = VN_stack_base;
    LEAVE;
    // Fetched again by key, as the element in the hash is exchanged when the scope ends.
    EXPECT_EQ(sv_str(*Vorn_hv_fetch(h, "k", 1, 0)), "orig");
    EXPECT_EQ(sv_str(AvARRAY(av)[0]), "a0");
}

TEST_F(CoreOps, HashElementsAreAliasedCreatedOrDeferred) {
    HV *h = global_hv("he");
    Ops ops;
    // One op heads both chains in this test; thread gives it a new next op the second time.
    OP *hv = ops.gvop(OP_GV, Vorn_gv_fetchpv("he", 0, SVt_PVHV));
    run(thread({hv, ops.make(OP_RV2HV, OPf_REF), ops.konst(mortal_pv("new")),
                ops.make(OP_HELEM, OPf_MOD, OPpLVAL_DEFER)}));
    SV *lv = *VN_stack_sp;
    EXPECT_EQ(SvTYPE(lv), SVt_PVLV);
    MAGIC *mg = Vorn_mg_find(lv, 'y');
    ASSERT_NE(mg, nullptr);
    // A hash placeholder keeps its key in the magic, where the array one keeps an index. No key is
    // in the hash yet.
    EXPECT_EQ(sv_str(mg->mgobj), "new");
    EXPECT_EQ(HvKEYS(h), 0);
    VN_stack_sp = VN_stack_base;
    run(thread({hv, ops.make(OP_RV2HV, OPf_REF), ops.konst(mortal_pv("new")), ops.make(OP_HELEM, OPf_MOD)}));
    EXPECT_EQ(HvKEYS(h), 1);
    // The item pushed is the hash's own value, so storing through it changes the hash.
    EXPECT_EQ(*VN_stack_sp, *Vorn_hv_fetch(h, "new", 3, 0));
}

TEST_F(CoreOps, VivificationMakesTheReferenceAsked) {
    Pad pad(3);
    Ops ops;
    // Three undefined variables in one run, each asking for a different kind of reference through
    // its private flag.
    run(thread({ops.pad(OP_PADSV, 1, OPf_MOD, OPpDEREF_AV), ops.pad(OP_PADSV, 2, OPf_MOD, OPpDEREF_HV),
                ops.pad(OP_PADSV, 3, OPf_MOD, OPpDEREF_SV)}));
    ASSERT_TRUE(SvROK(pad[1]) && SvROK(pad[2]) && SvROK(pad[3]));
    EXPECT_EQ(SvTYPE(SvRV(pad[1])), SVt_PVAV);
    EXPECT_EQ(SvTYPE(SvRV(pad[2])), SVt_PVHV);
    // Plain scalar types are numbered below SVt_PVAV, so this accepts whichever of them the new
    // referent has.
    EXPECT_LT(SvTYPE(SvRV(pad[3])), SVt_PVAV);
    // A defined value is left as it is.
    SV *before = SvRV(pad[1]);
    VN_stack_sp = VN_stack_base;
    // Asks for a hash reference where an array reference already stands. Vivification looks at
    // whether the value is defined, not at what it refers to, so nothing changes and nothing dies
    // here.
    run(thread({ops.pad(OP_PADSV, 1, OPf_MOD, OPpDEREF_HV)}));
    EXPECT_EQ(SvRV(pad[1]), before);
    // Called directly, with no op chain: the shared undef is undefined too, yet must not be turned
    // into a reference.
    std::string err = fatal([](void *) { Vorn_vivify_ref(&VN_sv_undef, OPpDEREF_AV); }, nullptr);
    EXPECT_EQ(err, "Modification of a read-only value attempted.\n");
}

// ------------------------------------------------------------------
// Dereferencing

TEST_F(CoreOps, DereferencingArraysByContext) {
    AV *av = global_av("d");
    Vorn_av_push(av, Vorn_newSViv(10));
    Vorn_av_push(av, Vorn_newSViv(20));
    Pad pad(1);
    Ops ops;
    // Vorn_newRV adds a count of its own, since the glob keeps holding the array too.
    SV *ref = Vorn_sv_2mortal(Vorn_newRV((SV *)av));
    run(thread({ops.konst(ref), ops.make(OP_RV2AV, OPf_WANT_LIST)}));
    EXPECT_EQ(strs(stack_items()), "10,20,");
    VN_stack_sp = VN_stack_base;
    // The count, 2, goes into pad slot 1; it is the number of elements, not the last index.
    run(thread({ops.konst(ref), ops.pad(OP_RV2AV, 1, OPf_WANT_SCALAR)}));
    EXPECT_EQ(strs(stack_items()), "2,");
    VN_stack_sp = VN_stack_base;
    // A name, without strict refs, is the glob's array.
    run(thread({ops.konst(mortal_pv("d")), ops.make(OP_RV2AV, OPf_REF)}));
    EXPECT_EQ(stack_items(), std::vector<SV *>{(SV *)av});
    VN_stack_sp = VN_stack_base;
    // Undefined in rvalue list context: a warning and nothing.
    VN_dowarn = 1;
    std::string err;
    EXPECT_EQ(vorn_catch_fn([&] { run(thread({ops.konst(&VN_sv_undef), ops.make(OP_RV2AV, OPf_WANT_LIST)})); },
                            &err),
              0);
    EXPECT_EQ(err, "Use of uninitialized value.\n");
    EXPECT_EQ(VN_stack_sp, VN_stack_base);
}

TEST_F(CoreOps, DereferenceErrors) {
    // An undefined value dies when the container itself is wanted (OPf_REF) or under strict refs.
    // With neither flag, in list context, it just warns, as the test above shows. A string dies
    // under strict refs, and its text appears in the message.
    struct Case {
        SV *item;
        int type;
        U8 flags, priv;
        const char *message;
    } cases[] = {
        {Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newHV())), OP_RV2AV, 0, 0, "Not an ARRAY reference.\n"},
        {Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newAV())), OP_RV2HV, 0, 0, "Not a HASH reference.\n"},
        {&VN_sv_undef, OP_RV2AV, OPf_REF, 0, "Can't use an undefined value as an ARRAY reference.\n"},
        {&VN_sv_undef, OP_RV2HV, 0, OPpSTRICT_REFS, "Can't use an undefined value as a HASH reference.\n"},
        {mortal_pv("abc"), OP_RV2AV, 0, OPpSTRICT_REFS,
         "Can't use string (\"abc\") as an ARRAY ref while \"strict refs\" in use.\n"},
    };
    for (const Case &c : cases) {
        // New records for each case. They are freed right after the failed run, which is possible
        // because fatal has cleared VN_op.
        Ops ops;
        EXPECT_EQ(fatal_run(thread({ops.konst(c.item), ops.make(c.type, c.flags, c.priv)})), c.message);
    }
}

TEST_F(CoreOps, HashInScalarContextTellsUsedOverAllBuckets) {
    Pad pad(1);
    HV *h = global_hv("s");
    Ops ops;
    // Running does not alter the links, so this chain serves twice, before and after the store.
    OP *start = thread({ops.gvop(OP_GV, Vorn_gv_fetchpv("s", 0, SVt_PVHV)), ops.pad(OP_RV2HV, 1, OPf_WANT_SCALAR)});
    run(start);
    // An empty hash gives a plain "0", not a fraction, so the result is false.
    EXPECT_EQ(sv_str(*VN_stack_sp), "0");
    VN_stack_sp = VN_stack_base;
    Vorn_hv_store(h, "a", 1, Vorn_newSViv(1), 0);
    run(start);
    EXPECT_EQ(HvFILL(h), 1);
    // HvMAX is the highest bucket index, so the number of buckets is one more. It is read from the
    // hash, not written out as a fixed number.
    EXPECT_EQ(sv_str(*VN_stack_sp), "1/" + std::to_string(HvMAX(h) + 1));
    VN_stack_sp = VN_stack_base;
    // List context: keys and values.
    run(thread({ops.gvop(OP_GV, Vorn_gv_fetchpv("s", 0, SVt_PVHV)), ops.make(OP_RV2HV, OPf_WANT_LIST)}));
    // With a single pair the result does not depend on the order of the buckets.
    EXPECT_EQ(strs(stack_items()), "a,1,");
}

// ------------------------------------------------------------------
// Blocks

TEST_F(CoreOps, BlockResultsOutliveTheBlock) {
    Pad pad(1);
    Vorn_sv_setpv(pad[1], "lexical");
    SV *temp = mortal_pv("temp");
    Ops ops;
    run(thread({ops.make(OP_ENTER, OPf_WANT_LIST), ops.pad(OP_PADSV, 1), ops.konst(temp),
                ops.make(OP_LEAVE, OPf_WANT_LIST)}));
    std::vector<SV *> got = stack_items();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0], pad[1]);  // copied: the lexical may change
    EXPECT_EQ(sv_str(got[0]), "lexical");
    EXPECT_EQ(got[1], temp);  // a temporary is kept
    // An index of -1 means no context is left: the block was popped.
    EXPECT_EQ(cxstack_ix, -1);
    VN_stack_sp = VN_stack_base;
    // An empty block still yields one item in scalar context, so whatever uses the value finds
    // something on the stack.
    run(thread({ops.make(OP_ENTER, OPf_WANT_SCALAR), ops.make(OP_LEAVE, OPf_WANT_SCALAR)}));
    EXPECT_EQ(stack_items(), std::vector<SV *>{&VN_sv_undef});
}

// ------------------------------------------------------------------
// foreach

// The loop variable's values, one per iteration, as the body saw them.
std::string seen;
// Op functions take no arguments, so the values go to a file-level string that a test clears
// first. The slot is read at each call, because the loop puts a different scalar there for each
// iteration.
OP *record_loop_var(void) {
    seen += sv_str(VN_curpad[1]) + ",";
    return VN_op->op_next;
}
// Writes into the scalar now in the slot, so an aliased array element changes with it.
OP *set_loop_var_x(void) {
    Vorn_sv_setpv(VN_curpad[1], "x");
    return VN_op->op_next;
}

// foreach my $v (LIST) { BODY }: the list ops, enteriter on pad slot 1,
// then iter/and around the body, unstack back to iter, leaveloop.
struct Foreach {
    Ops ops;
    LOOP *enter;
    OP *start;
    OP *leave;
    // Set stacked when the pushed items are one array or the two bounds of a range; leave it false
    // when they are the list to walk. The ops in both lists come from an Ops of the caller, since
    // the one in here does not exist yet when the arguments are built.
    Foreach(std::initializer_list<OP *> list, bool stacked, std::initializer_list<OP *> body) {
        enter = ops.make<LOOP>(OP_ENTERITER, stacked ? OPf_STACKED : 0);
        // A Pad with at least one variable has to be current when the loop runs.
        enter->op_targ = 1;
        OP *iter = ops.make(OP_ITER);
        LOGOP *cond = ops.make<LOGOP>(OP_AND);
        OP *unstack = ops.make(OP_UNSTACK);
        leave = ops.make(OP_LEAVELOOP);
        std::vector<OP *> seq{ops.make(OP_PUSHMARK)};
        seq.insert(seq.end(), list);
        seq.push_back((OP *)enter);
        for (size_t i = 0; i + 1 < seq.size(); i++) seq[i]->op_next = seq[i + 1];
        enter->op_next = iter;
        iter->op_next = (OP *)cond;
        // OP_ITER pushes whether there is another item. False follows op_next out of the loop,
        // true follows op_other into the body.
        cond->op_next = leave;
        std::vector<OP *> b(body);
        b.push_back(unstack);
        for (size_t i = 0; i + 1 < b.size(); i++) b[i]->op_next = b[i + 1];
        // The back edge: the body ends in the unstack, which returns to the iterator. With an
        // empty body, b.front() is the unstack itself and the loop still turns.
        unstack->op_next = iter;
        cond->op_other = b.front();
        leave->op_next = nullptr;
        // The places redo, next and last jump to. next goes to the unstack and not straight to the
        // iterator, so the end of an iteration is the same as when the body runs through.
        enter->op_redoop = b.front();
        enter->op_nextop = unstack;
        enter->op_lastop = leave;
        start = seq.front();
    }
};

TEST_F(CoreOps, ForeachOverRangesWalksNumbersOrStrings) {
    // The look of the bounds decides the walk. "9" counts as a number and gives 9, 10, 11; "09"
    // does not, and string increment keeps its width: 09, 10, 11. From "x" the increment passes z
    // to aa and stops on reaching "ab".
    struct Case {
        const char *low, *high, *expect;
    } cases[] = {
        {"1", "3", "1,2,3,"},
        {"aa", "ad", "aa,ab,ac,ad,"},
        {"09", "11", "09,10,11,"},
        {"9", "11", "9,10,11,"},
        {"x", "ab", "x,y,z,aa,ab,"},
        {"ay", "b", ""},  // longer than the upper end from the start
    };
    for (const Case &c : cases) {
        Pad pad(1);
        seen.clear();
        Ops body;
        Foreach f({body.konst(mortal_pv(c.low)), body.konst(mortal_pv(c.high))}, true,
                  {body.custom(record_loop_var)});
        run(f.start);
        EXPECT_EQ(seen, c.expect) << c.low << " .. " << c.high;
        EXPECT_EQ(cxstack_ix, -1);
        // The loop takes both bounds off the stack when it ends.
        EXPECT_EQ(VN_stack_sp, VN_stack_base);
    }
    // Integer bounds: a range is never built, so a huge one costs nothing
    // until it runs; one past the integer range is refused.
    Pad pad(1);
    Ops ops;
    // The upper bound is the largest 32-bit integer, 2147483647, and that is already refused.
    Foreach big({ops.konst(mortal_iv(2147483646)), ops.konst(mortal_iv(2147483647))}, true,
                {ops.custom(record_loop_var)});
    EXPECT_EQ(fatal_run(big.start), "Range iterator outside integer range.\n");
}

TEST_F(CoreOps, ForeachAliasesArrayElementsAndListItems) {
    Pad pad(1);
    AV *av = global_av("fa");
    Vorn_av_push(av, Vorn_newSViv(1));
    Vorn_av_push(av, Vorn_newSViv(2));
    Ops ops;
    Foreach f({ops.gvop(OP_GV, glob("fa")), ops.make(OP_RV2AV, OPf_REF)}, true, {ops.custom(set_loop_var_x)});
    run(f.start);
    // Both elements changed although the body wrote to the pad slot alone: the slot held the
    // elements themselves.
    EXPECT_EQ(sv_str(AvARRAY(av)[0]) + sv_str(AvARRAY(av)[1]), "xx");
    SV *before = pad[1];
    seen.clear();
    Foreach l({ops.konst(mortal_pv("p")), ops.konst(mortal_pv("q"))}, false, {ops.custom(record_loop_var)});
    run(l.start);
    EXPECT_EQ(seen, "p,q,");
    EXPECT_EQ(pad[1], before);  // the variable is back after the loop
}

// A hole stands behind a placeholder that would create the element.
SV *hole_var;
// Takes a reference to the first value it sees and ignores later ones. Without it the placeholder
// for index 0 could be gone once the loop moves on to index 1.
OP *keep_loop_var(void) {
    if (!hole_var) hole_var = Vorn_sv_newref(VN_curpad[1]);
    return VN_op->op_next;
}

TEST_F(CoreOps, ForeachOverAHoleGivesADeferredElement) {
    Pad pad(1);
    AV *av = global_av("holes");
    // Index 0 is left as the hole, so the first iteration is the one that meets it.
    Vorn_av_store(av, 1, Vorn_newSViv(1));
    Ops ops;
    // File-level state: a value left from before would make keep_loop_var skip the placeholder.
    hole_var = nullptr;
    Foreach f({ops.gvop(OP_GV, glob("holes")), ops.make(OP_RV2AV, OPf_REF)}, true, {ops.custom(keep_loop_var)});
    run(f.start);
    ASSERT_NE(hole_var, nullptr);
    EXPECT_EQ(SvTYPE(hole_var), SVt_PVLV);
    EXPECT_NE(Vorn_mg_find(hole_var, 'y'), nullptr);
    EXPECT_EQ(((XPVLV *)hole_var->body)->targ, (SV *)av);
    EXPECT_EQ(((XPVLV *)hole_var->body)->targoff, 0u);
    EXPECT_EQ(((XPVLV *)hole_var->body)->targlen, -1);
    // Gives back the reference keep_loop_var took.
    Vorn_sv_free(hole_var);
}

// Loop exits, chosen by the value of the loop variable.
OP *next_op, *last_op;
// Returning an op other than the next in line diverts the run, so the loop control op is executed
// as the following step.
OP *exit_at_2_and_4(void) {
    IV v = SvIV(VN_curpad[1]);
    if (v == 2) return next_op;
    if (v == 4) return last_op;
    return VN_op->op_next;
}

TEST_F(CoreOps, NextAndLastLeaveTheIterationOrTheLoop) {
    Pad pad(1);
    Ops ops;
    // OPf_SPECIAL marks a next or last without a label. Both globals point into this test's ops
    // and are of no use after it.
    next_op = ops.make(OP_NEXT, OPf_SPECIAL);
    last_op = ops.make(OP_LAST, OPf_SPECIAL);
    seen.clear();
    // The exit check comes before the recorder. 1 is recorded, 2 goes to next before it can be, 3
    // is recorded, and 4 ends the loop, so 5 to 9 are not reached.
    Foreach f({ops.konst(mortal_iv(1)), ops.konst(mortal_iv(9))}, true,
              {ops.custom(exit_at_2_and_4), ops.custom(record_loop_var)});
    run(f.start);
    EXPECT_EQ(seen, "1,3,");
    EXPECT_EQ(cxstack_ix, -1);
    // Outside any loop, and with a label no loop has.
    EXPECT_EQ(fatal_run(thread({ops.make(OP_LAST, OPf_SPECIAL)})), "Can't \"last\" outside a block.\n");
    PVOP *labelled = ops.make<PVOP>(OP_NEXT);
    // A literal will do, as ~Ops frees the op record but not the label.
    labelled->op_pv = (char *)"OUTER";
    EXPECT_EQ(fatal_run(thread({(OP *)labelled})), "Label not found for \"next OUTER\".\n");
}

// ------------------------------------------------------------------
// grep and map

OP *defsv_above_1(void) {
    // The item under test is in $_, and the verdict goes on the stack for the while op to take
    // off.
    SV **sp = VN_stack_sp;
    *++sp = SvIV(GvSV(VN_defgv)) > 1 ? &VN_sv_yes : &VN_sv_no;
    VN_stack_sp = sp;
    return VN_op->op_next;
}
// Pushes the scalar of $_ itself three times; turning one item into three makes the results
// outnumber the source.
OP *defsv_three_times(void) {
    SV **sp = VN_stack_sp;
    for (int i = 0; i < 3; i++) *++sp = GvSV(VN_defgv);
    VN_stack_sp = sp;
    return VN_op->op_next;
}

// grep/map { BLOCK } LIST: pushmark, the list, grepstart, then the block
// looping through grepwhile or mapwhile.
OP *grep_chain(Ops &ops, bool map, U8 want, U32 targ, OP *(*block)(void), std::initializer_list<OP *> list) {
    OP *start = ops.make(map ? OP_MAPSTART : OP_GREPSTART);
    // map starts with the same function as grep. The two differ in the while op, which either
    // keeps the item or collects the block's results.
    start->op_ppaddr = VN_ppaddr[OP_GREPSTART];
    LOGOP *whl = ops.make<LOGOP>(map ? OP_MAPWHILE : OP_GREPWHILE, want);
    // The pad slot that receives the count in scalar context.
    whl->op_targ = targ;
    OP *body = ops.custom(block);
    body->op_next = (OP *)whl;
    // The block and the while op form the loop: the block leads to the while op, and its op_other
    // leads back to the block for the next item.
    whl->op_other = body;
    whl->op_next = nullptr;
    std::vector<OP *> seq{ops.make(OP_PUSHMARK)};
    seq.insert(seq.end(), list);
    seq.push_back(start);
    for (size_t i = 0; i + 1 < seq.size(); i++) seq[i]->op_next = seq[i + 1];
    // The start op reaches the block through the while op's op_other, so its next op has to be the
    // while op, not the block.
    start->op_next = (OP *)whl;
    return seq.front();
}

TEST_F(CoreOps, GrepKeepsAndMapCollectsOnTheStack) {
    Pad pad(1);
    Ops ops;
    // Remembered to check, after all five runs, that $_ holds its own scalar again.
    SV *defsv = GvSV(VN_defgv);
    run(grep_chain(ops, false, OPf_WANT_LIST, 1, defsv_above_1,
                   {ops.konst(mortal_iv(1)), ops.konst(mortal_iv(2)), ops.konst(mortal_iv(3))}));
    EXPECT_EQ(strs(stack_items()), "2,3,");
    VN_stack_sp = VN_stack_base;
    // 5 and 7 are above 1 and 0 is not, so the count is 2.
    run(grep_chain(ops, false, OPf_WANT_SCALAR, 1, defsv_above_1,
                   {ops.konst(mortal_iv(5)), ops.konst(mortal_iv(0)), ops.konst(mortal_iv(7))}));
    EXPECT_EQ(strs(stack_items()), "2,");
    VN_stack_sp = VN_stack_base;
    // Three results per item outgrow the room below the source.
    run(grep_chain(ops, true, OPf_WANT_LIST, 1, defsv_three_times,
                   {ops.konst(mortal_iv(1)), ops.konst(mortal_iv(2)), ops.konst(mortal_iv(3))}));
    EXPECT_EQ(strs(stack_items()), "1,1,1,2,2,2,3,3,3,");
    VN_stack_sp = VN_stack_base;
    run(grep_chain(ops, true, OPf_WANT_SCALAR, 1, defsv_three_times, {ops.konst(mortal_iv(4))}));
    // In scalar context map counts the results, three from one item, not the items.
    EXPECT_EQ(strs(stack_items()), "3,");
    VN_stack_sp = VN_stack_base;
    // An empty list: the block never runs.
    run(grep_chain(ops, false, OPf_WANT_SCALAR, 1, defsv_above_1, {}));
    // A count of nothing is the shared false value, not a new zero.
    EXPECT_EQ(stack_items(), std::vector<SV *>{&VN_sv_no});
    EXPECT_EQ(GvSV(VN_defgv), defsv);
    // The marks pushed by the chain and by the start op are all used up, even where the list was
    // empty.
    EXPECT_EQ(VN_markstack_ptr, VN_markstack);
}

// ------------------------------------------------------------------
// print and join

struct OutHandle {
    GV *gv;
    FILE *fp;
    explicit OutHandle(const char *name) {
        gv = Vorn_gv_fetchpv(name, GV_ADD, SVt_PVIO);
        Vorn_gv_IOadd(gv);
        fp = tmpfile();
        // Just the output side is set, since that is the stream print writes to.
        IoOFP(GvIOp(gv)) = fp;
    }
    // Reads the file from its start, which also moves the write position, so call it once the
    // printing is done.
    std::string text() {
        fflush(fp);
        rewind(fp);
        std::string out;
        // An int, so that EOF stays distinct from each possible byte.
        int c;
        while ((c = fgetc(fp)) != EOF) out += (char)c;
        return out;
    }
    ~OutHandle() {
        // Detached before the close, so that the glob, which outlives this object, does not keep a
        // closed stream.
        IoOFP(GvIOp(gv)) = 0;
        fclose(fp);
    }
};

OP *print_chain(Ops &ops, GV *gv, std::initializer_list<OP *> items) {
    // The handle is the first item after the mark, and OPf_STACKED on the print tells it to look
    // there.
    std::vector<OP *> seq{ops.make(OP_PUSHMARK), ops.gvop(OP_GV, gv)};
    seq.insert(seq.end(), items);
    seq.push_back(ops.make(OP_PRINT, OPf_STACKED));
    for (size_t i = 0; i + 1 < seq.size(); i++) seq[i]->op_next = seq[i + 1];
    seq.back()->op_next = nullptr;
    return seq.front();
}

TEST_F(CoreOps, PrintWritesItemsWithTheSeparators) {
    OutHandle out("OUT");
    Ops ops;
    // Allocated copies, so the free calls below match. The lengths are kept apart from the strings
    // and must be set with them.
    VN_ofs = strdup("-");
    VN_ofslen = 1;
    VN_ors = strdup("!\n");
    VN_orslen = 2;
    run(print_chain(ops, out.gv, {ops.konst(mortal_pv("a")), ops.konst(mortal_iv(42)), ops.konst(mortal_pv("b"))}));
    free(VN_ofs);
    free(VN_ors);
    // Cleared before the checks, so later prints and the teardown do not meet freed separators.
    VN_ofs = VN_ors = 0;
    VN_ofslen = VN_orslen = 0;
    EXPECT_EQ(stack_items(), std::vector<SV *>{&VN_sv_yes});
    // The field separator goes between items, twice for three items, and the record separator once
    // at the end.
    EXPECT_EQ(out.text(), "a-42-b!\n");
}

TEST_F(CoreOps, PrintToAHandleThatCannotWrite) {
    VN_dowarn = 1;
    // The three handles differ in how far they got: no IO record at all, a record without a
    // stream, and a record with an input stream alone. Each state has its own warning.
    GV *never = Vorn_gv_fetchpv("NEVER", GV_ADD, SVt_PV);
    GV *closed = Vorn_gv_IOadd(Vorn_gv_fetchpv("CLOSED", GV_ADD, SVt_PVIO));
    GV *input = Vorn_gv_IOadd(Vorn_gv_fetchpv("INPUT", GV_ADD, SVt_PVIO));
    IoIFP(GvIOp(input)) = stdin;
    struct Case {
        GV *gv;
        const char *warning;
    } cases[] = {
        {never, "Filehandle main::NEVER never opened.\n"},
        {closed, "print on closed filehandle main::CLOSED.\n"},
        {input, "Filehandle main::INPUT opened only for input.\n"},
    };
    for (const Case &c : cases) {
        Ops ops;
        OP *start = print_chain(ops, c.gv, {ops.konst(mortal_pv("x"))});
        std::string err;
        // Cleared so that the EBADF checked below must come from this run.
        errno = 0;
        EXPECT_EQ(vorn_catch_fn([&] { run(start); }, &err), 0);
        EXPECT_EQ(err, c.warning);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(stack_items(), std::vector<SV *>{&VN_sv_undef});
        VN_stack_sp = VN_stack_base;
    }
    // stdin is just borrowed, and is taken out before the handle is released.
    IoIFP(GvIOp(input)) = 0;
}

TEST_F(CoreOps, JoinPutsTheSeparatorBetweenItems) {
    Pad pad(1);
    Ops ops;
    // The separator is the first item after the mark; the rest are joined, numbers in their string
    // form.
    run(thread({ops.make(OP_PUSHMARK), ops.konst(mortal_pv("::")), ops.konst(mortal_pv("a")),
                ops.konst(mortal_iv(2)), ops.konst(Vorn_sv_2mortal(Vorn_newSVnv(1.5))), ops.pad(OP_JOIN, 1)}));
    EXPECT_EQ(strs(stack_items()), "a::2::1.5,");
    SV *target = Vorn_sv_newmortal();
    SV *items[] = {nullptr, nullptr, mortal_pv("z")};
    // The third argument points at the slot before the first item and the last one at the final
    // item. So the items are a null and "z": an empty string, the separator, then z.
    Vorn_do_join(target, mortal_pv("+"), items, items + 2);
    EXPECT_EQ(sv_str(target), "+z");  // a null first item joins as empty
}

}  // namespace
