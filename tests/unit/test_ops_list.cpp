// List, hash and reference ops run on hand-built ops: slices of lists,
// arrays and hashes, anonymous containers, push/pop/shift/unshift,
// splice with negative offsets and lengths, reverse, the hash operators
// on one hash, and the reference, glob and definedness ops.
#include "ops_support.h"

#include <algorithm>

using namespace ops;

namespace {

class ListOps : public OpsTest {
protected:
    // The array is mortal, so tests do not free it. The pushed integers belong to the array and go
    // with it.
    AV *array(std::initializer_list<IV> values) {
        AV *av = (AV *)Vorn_sv_2mortal((SV *)Vorn_newAV());
        for (IV v : values) Vorn_av_push(av, Vorn_newSViv(v));
        return av;
    }
    std::string contents(AV *av) {
        std::string out;
        // Vorn_av_len gives the last index, not the count, hence the <=; the index is signed so
        // that an empty array's -1 ends the loop at once.
        for (I32 i = 0; i <= Vorn_av_len(av); i++) {
            // Fetching with 0 does not create the element, so a slot that was never filled gives a
            // null pointer. Such a slot and an undefined value both print as "u".
            SV **svp = Vorn_av_fetch(av, i, 0);
            out += (svp && SvOK(*svp) ? sv_str(*svp) : std::string("u")) + ",";
        }
        return out;
    }
    HV *hash(std::initializer_list<std::pair<const char *, IV>> pairs) {
        HV *hv = (HV *)Vorn_sv_2mortal((SV *)Vorn_newHV());
        for (auto &p : pairs) Vorn_hv_store(hv, p.first, (U32)strlen(p.first), Vorn_newSViv(p.second), 0);
        return hv;
    }
    // Runs a list-taking op with its container right after the mark.
    std::vector<SV *> with_mark(int type, U8 want, std::initializer_list<SV *> args, U8 priv = 0) {
        // The final true asks run for a stack mark below the arguments, which list ops use to find
        // where their items begin.
        return run(make(type, want, priv), args, true);
    }
    // (LIST)[SUBSCRIPTS]: the subscripts after the first mark, the list
    // after the second.
    std::vector<SV *> lslice(U8 want, std::vector<SV *> subscripts, std::vector<SV *> list) {
        OP *o = make(OP_LSLICE, want);
        // With no next op, the run loop ends after this single op.
        o->op_next = nullptr;
        VN_stack_sp = VN_stack_base;
        // A mark records the current top, so each one has to be set before its group is pushed.
        // Subscripts (1, 5) on the list (1, 2, 3) give mark, 1, 5, mark, 1, 2, 3. The pointer
        // addresses the top item, hence the increment before each store.
        PUSHMARK(VN_stack_sp);
        for (SV *sv : subscripts) *++VN_stack_sp = sv;
        PUSHMARK(VN_stack_sp);
        for (SV *sv : list) *++VN_stack_sp = sv;
        VN_op = o;
        VN_runops();
        return stack_items();
    }
};

// Hash order is not fixed, so results are sorted before they are compared with a written list.
std::vector<std::string> sorted_strings(const std::vector<SV *> &items) {
    std::vector<std::string> out;
    for (SV *sv : items) out.push_back(sv_str(sv));
    std::sort(out.begin(), out.end());
    return out;
}

// ------------------------------------------------------------------
// list and slices

TEST_F(ListOps, ListInScalarContextIsTheLastItem) {
    EXPECT_EQ(joined(with_mark(OP_LIST, OPf_WANT_SCALAR, {iv(1), iv(2), iv(3)})), "3,");
    // An empty list still has to leave one item in scalar context, the shared undefined value.
    EXPECT_EQ(with_mark(OP_LIST, OPf_WANT_SCALAR, {}).at(0), &VN_sv_undef);
    EXPECT_EQ(joined(with_mark(OP_LIST, OPf_WANT_LIST, {iv(1), iv(2)})), "1,2,");
}

TEST_F(ListOps, ListSlices) {
    std::vector<SV *> list = {iv(1), iv(2), iv(3)};
    // With every subscript out of range the result is an empty list, not two undefined items. One
    // valid subscript is enough to keep the places of the others, as the next check shows.
    EXPECT_EQ(lslice(OPf_WANT_LIST, {iv(5), iv(6)}, list).size(), 0u);
    EXPECT_EQ(joined(lslice(OPf_WANT_LIST, {iv(1), iv(5)}, list)), "2,u,");
    // Negative subscripts count from the end: -1 is the 3, while -4 points before the first of
    // three items and gives undefined.
    EXPECT_EQ(joined(lslice(OPf_WANT_LIST, {iv(-1), iv(0), iv(-4)}, list)), "3,1,u,");
    // Scalar context keeps the item for the last subscript.
    EXPECT_EQ(joined(lslice(OPf_WANT_SCALAR, {iv(0), iv(1)}, list)), "2,");
    EXPECT_EQ(joined(lslice(OPf_WANT_SCALAR, {iv(7)}, list)), "u,");
    EXPECT_EQ(lslice(OPf_WANT_LIST, {iv(0)}, {}).size(), 0u);
}

TEST_F(ListOps, ArraySlices) {
    AV *av = array({10, 20, 30});
    // Subscripts come first and the array last. Unlike a list slice, subscript 7 just gives an
    // undefined item.
    EXPECT_EQ(joined(with_mark(OP_ASLICE, OPf_WANT_LIST, {iv(0), iv(2), iv(-1), iv(7), (SV *)av})), "10,30,30,u,");
    EXPECT_EQ(joined(with_mark(OP_ASLICE, OPf_WANT_SCALAR, {iv(0), iv(1), (SV *)av})), "20,");
    // As an lvalue the elements are created.
    std::vector<SV *> lv = with_mark(OP_ASLICE, OPf_WANT_LIST | OPf_MOD, {iv(4), (SV *)av});
    ASSERT_EQ(lv.size(), 1u);
    // Writing through the returned value shows that it is the array's own element and not a copy.
    // Index 3 was skipped and stays a hole, printed as "u".
    Vorn_sv_setiv(lv[0], 50);
    EXPECT_EQ(contents(av), "10,20,30,u,50,");
    // The array has five elements by now, so -9 still points before the start, where nothing can
    // be created.
    EXPECT_EQ(fatal([&] { with_mark(OP_ASLICE, OPf_WANT_LIST | OPf_MOD, {iv(-9), (SV *)av}); }),
              "Modification of non-creatable array value attempted, subscript -9.\n");
}

TEST_F(ListOps, LocalisedSliceElementsComeBack) {
    AV *av = array({1, 2});
    // Opens the scope that the localised elements are tied to; LEAVE puts the old values back.
    ENTER;
    std::vector<SV *> lv = with_mark(OP_ASLICE, OPf_WANT_LIST | OPf_MOD, {iv(1), iv(3), (SV *)av}, OPpLVAL_INTRO);
    for (SV *sv : lv) Vorn_sv_setiv(sv, 9);
    EXPECT_EQ(contents(av), "1,9,u,9,");
    LEAVE;
    // Just the first two elements are compared, so this check says nothing about index 3, which
    // did not exist before the slice.
    EXPECT_EQ(contents(av).substr(0, 4), "1,2,");
}

TEST_F(ListOps, HashSlices) {
    HV *hv = hash({{"a", 1}, {"b", 2}});
    EXPECT_EQ(joined(with_mark(OP_HSLICE, OPf_WANT_LIST, {pv("b"), pv("x"), pv("a"), (SV *)hv})), "2,u,1,");
    EXPECT_EQ(joined(with_mark(OP_HSLICE, OPf_WANT_SCALAR, {pv("b"), pv("a"), (SV *)hv})), "1,");
    std::vector<SV *> lv = with_mark(OP_HSLICE, OPf_WANT_LIST | OPf_MOD, {pv("c"), (SV *)hv});
    // Storing through the slice result and then fetching by key shows that the lvalue form put a
    // real entry into the hash.
    Vorn_sv_setiv(lv.at(0), 3);
    EXPECT_EQ(SvIV(*Vorn_hv_fetch(hv, "c", 1, 0)), 3);
}

// ------------------------------------------------------------------
// Anonymous containers

TEST_F(ListOps, AnonymousArrayCopiesItsItems) {
    SV *x = pv("x");
    SV *av = with_mark(OP_ANONLIST, OPf_WANT_SCALAR, {x, iv(2)}).at(0);
    ASSERT_EQ(SvTYPE(av), SVt_PVAV);
    EXPECT_EQ(contents((AV *)av), "x,2,");
    // The addresses differ, so later changes to x cannot reach the new array.
    EXPECT_NE(*Vorn_av_fetch((AV *)av, 0, 0), x);
}

TEST_F(ListOps, AnonymousHashWarnsOnAnOddList) {
    SV *hv = nullptr;
    VN_dowarn = 1;
    EXPECT_EQ(warnings([&] { hv = with_mark(OP_ANONHASH, OPf_WANT_SCALAR, {pv("a"), iv(1), pv("b")}).at(0); }),
              "Odd number of elements in hash assignment.\n");
    ASSERT_EQ(SvTYPE(hv), SVt_PVHV);
    EXPECT_EQ(SvIV(*Vorn_hv_fetch((HV *)hv, "a", 1, 0)), 1);
    // The key without a partner is still stored, with an undefined value, so the fetch must find
    // an entry.
    SV **b = Vorn_hv_fetch((HV *)hv, "b", 1, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(SvOK(*b));
}

// ------------------------------------------------------------------
// push, pop, shift, unshift

TEST_F(ListOps, PushUnshiftPopShift) {
    AV *av = array({1});
    SV *item = pv("p");
    // The result is the new length: one element plus two pushed.
    EXPECT_EQ(ivof(with_mark(OP_PUSH, 0, {(SV *)av, item, iv(3)}).at(0)), 3);
    EXPECT_NE(*Vorn_av_fetch(av, 1, 0), item) << "push stores copies";
    // The unshifted items keep their order, so -1 ends up in front of 0.
    EXPECT_EQ(ivof(with_mark(OP_UNSHIFT, 0, {(SV *)av, iv(-1), iv(0)}).at(0)), 5);
    EXPECT_EQ(contents(av), "-1,0,1,p,3,");
    EXPECT_EQ(str(run1(make(OP_POP, OPf_KIDS), {(SV *)av})), "3");
    EXPECT_EQ(str(run1(make(OP_SHIFT, OPf_KIDS), {(SV *)av})), "-1");
    EXPECT_EQ(contents(av), "0,1,p,");
    AV *empty = array({});
    // Taking from an empty array gives the shared undefined value and is no error.
    EXPECT_EQ(run1(make(OP_POP, OPf_KIDS), {(SV *)empty}), &VN_sv_undef);
    EXPECT_EQ(run1(make(OP_SHIFT, OPf_KIDS), {(SV *)empty}), &VN_sv_undef);
}

// A tied array hands push, unshift and splice to its object's methods.
std::string tie_log;

void tie_record(CV *cv) {
    I32 ax;
    std::vector<SV *> args = native_args(&ax);
    tie_log += GvNAME(CvGV(cv));
    // args[0] is the tied object, so logging starts with the values passed to the method.
    for (size_t i = 1; i < args.size(); i++) tie_log += " " + sv_str(args[i]);
    tie_log += ";";
    // SPLICE hands back two items that are in no array, so finding them in the op's result proves
    // that they came from the method.
    if (std::string(GvNAME(CvGV(cv))) == "SPLICE") native_return(ax, {pv("r1"), pv("r2")});
    else native_return(ax, {});
}

void tie_fetchsize(CV *) {
    I32 ax;
    // Called for ax alone, which native_return needs to place its result.
    native_args(&ax);
    // The real array stays empty, so a 7 from push or unshift can only have come from this method.
    native_return(ax, {iv(7)});
}

TEST_F(ListOps, TiedArraysGetTheirMethodsCalled) {
    native_sub("TieArr::PUSH", tie_record);
    native_sub("TieArr::UNSHIFT", tie_record);
    native_sub("TieArr::SPLICE", tie_record);
    native_sub("TieArr::FETCHSIZE", tie_fetchsize);
    AV *av = array({});
    SV *obj = Vorn_sv_2mortal(Vorn_newSV(0));
    // Makes obj a reference blessed into TieArr, the package whose methods were defined above.
    Vorn_newSVrv(obj, "TieArr");
    Vorn_sv_magic((SV *)av, obj, 'P', 0, 0);
    // The log is a global and may hold text from an earlier run.
    tie_log.clear();
    EXPECT_EQ(ivof(with_mark(OP_PUSH, 0, {(SV *)av, iv(1), iv(2)}).at(0)), 7);
    EXPECT_EQ(ivof(with_mark(OP_UNSHIFT, 0, {(SV *)av, iv(3)}).at(0)), 7);
    EXPECT_EQ(joined(with_mark(OP_SPLICE, OPf_WANT_LIST, {(SV *)av, iv(0), iv(1)})), "r1,r2,");
    EXPECT_EQ(tie_log, "PUSH 1 2;UNSHIFT 3;SPLICE 0 1;");
    Vorn_sv_unmagic((SV *)av, 'P');
}

// ------------------------------------------------------------------
// splice

struct SpliceCase {
    // The length of this vector matters: an empty one means that neither offset nor length is
    // passed, which is not the same as passing zeros.
    std::vector<IV> args;      // offset, length
    std::vector<IV> insert;
    const char *removed;       // list context
    const char *left;
};

TEST_F(ListOps, SpliceWithNegativeOffsetsAndLengths) {
    // Offset -2 on five elements is 3, so 4 and 5 go. Length -1 stops one before the end: from
    // offset 1 it takes 2, 3 and 4. Offset 10 is pulled back to the end and length 100 is cut to
    // the three that remain. Offset -1 with length -5 would end before it starts, so nothing is
    // removed. Without arguments the array is emptied.
    const SpliceCase cases[] = {
        {{-2}, {}, "4,5,", "1,2,3,"},
        {{1, -1}, {}, "2,3,4,", "1,5,"},
        {{1, 2}, {7, 8, 9}, "2,3,", "1,7,8,9,4,5,"},
        {{0, 0}, {0}, "", "0,1,2,3,4,5,"},
        {{10, 0}, {6}, "", "1,2,3,4,5,6,"},
        {{2, 100}, {}, "3,4,5,", "1,2,"},
        {{-1, -5}, {}, "", "1,2,3,4,5,"},
        {{}, {}, "1,2,3,4,5,", ""},
    };
    for (const SpliceCase &c : cases) {
        AV *av = array({1, 2, 3, 4, 5});
        OP *o = make(OP_SPLICE, OPf_WANT_LIST);
        // The stack is filled by hand because with_mark takes an initializer list, which cannot be
        // built from the vectors of a case.
        VN_stack_sp = VN_stack_base;
        PUSHMARK(VN_stack_sp);
        *++VN_stack_sp = (SV *)av;
        for (IV a : c.args) *++VN_stack_sp = iv(a);
        for (IV a : c.insert) *++VN_stack_sp = iv(a);
        o->op_next = nullptr;
        VN_op = o;
        VN_runops();
        EXPECT_EQ(joined(stack_items()), c.removed) << c.left;
        EXPECT_EQ(contents(av), c.left);
    }
}

TEST_F(ListOps, SpliceInScalarContextAndItsErrors) {
    AV *av = array({1, 2, 3, 4, 5});
    // Of the removed 2 and 3, scalar context keeps the last.
    EXPECT_EQ(joined(with_mark(OP_SPLICE, OPf_WANT_SCALAR, {(SV *)av, iv(1), iv(2)})), "3,");
    EXPECT_EQ(with_mark(OP_SPLICE, OPf_WANT_SCALAR, {(SV *)av, iv(1), iv(0)}).at(0), &VN_sv_undef);
    // Three elements are left at this point, so -9 lies before the start.
    EXPECT_EQ(fatal([&] { with_mark(OP_SPLICE, OPf_WANT_LIST, {(SV *)av, iv(-9)}); }),
              "Modification of non-creatable array value attempted, subscript -9.\n");
    // The array's own elements may be inserted back.
    SV *first = *Vorn_av_fetch(av, 0, 0);
    // The element being removed is also the one inserted twice, so its value has to be copied
    // before it is released. The array goes from 1, 4, 5 to 1, 1, 4, 5.
    with_mark(OP_SPLICE, OPf_WANT_VOID, {(SV *)av, iv(0), iv(1), first, first});
    EXPECT_EQ(contents(av), "1,1,4,5,");
}

// ------------------------------------------------------------------
// reverse

TEST_F(ListOps, Reverse) {
    EXPECT_EQ(joined(with_mark(OP_REVERSE, OPf_WANT_LIST, {iv(1), iv(2), iv(3)})), "3,2,1,");
    EXPECT_EQ(joined(with_mark(OP_REVERSE, OPf_WANT_SCALAR, {pv("abc")})), "cba,");
    // Scalar context joins the items first and then reverses the characters: "ab12" becomes
    // "21ba", so the items swap places too.
    EXPECT_EQ(joined(with_mark(OP_REVERSE, OPf_WANT_SCALAR, {pv("ab"), iv(12)})), "21ba,");
    // With no items the op falls back to the default variable, the scalar held by VN_defgv.
    Vorn_sv_setpv(GvSV(VN_defgv), "xyz");
    EXPECT_EQ(joined(with_mark(OP_REVERSE, OPf_WANT_SCALAR, {})), "zyx,");
}

TEST_F(ListOps, ReverseKeepsCharactersWholeUnderTheUtf8Hint) {
    // The hint sits on the current statement, not on the reverse op.
    statement.op_private |= OPpHINT_UTF8;
    // The two bytes c3 a9 form one character and stay in order; a plain byte reversal would give
    // a9 c3. The expected literal is split so that the 'a' is not read as part of the hex escape.
    EXPECT_EQ(joined(with_mark(OP_REVERSE, OPf_WANT_SCALAR, {pv("a\xc3\xa9z")})), "z\xc3\xa9" "a,");
    // c3 announces a second byte, but the string ends there.
    std::string err = warnings([&] { with_mark(OP_REVERSE, OPf_WANT_SCALAR, {pv("a\xc3")}); });
    EXPECT_EQ(err, "Malformed UTF-8 character.\n");
}

// ------------------------------------------------------------------
// Hashes

TEST_F(ListOps, JoinKeysValuesEachAndDeleteOnOneHash) {
    HV *hv = hash({{"a", 1}, {"b", 2}, {"c", 3}});
    std::vector<SV *> keys = run(make(OP_KEYS, OPf_WANT_LIST | OPf_KIDS), {(SV *)hv});
    EXPECT_EQ(sorted_strings(keys), (std::vector<std::string>{"a", "b", "c"}));
    std::vector<SV *> values = run(make(OP_VALUES, OPf_WANT_LIST | OPf_KIDS), {(SV *)hv});
    EXPECT_EQ(sorted_strings(values), (std::vector<std::string>{"1", "2", "3"}));
    // In scalar context OP_KEYS gives the number of entries.
    EXPECT_EQ(ivof(run1(make(OP_KEYS, OPf_WANT_SCALAR | OPf_KIDS), {(SV *)hv})), 3);

    // The keys joined, in iteration order, match the keys listed.
    SV *joinedkeys = run1(make(OP_JOIN), {pv("-"), keys[0], keys[1], keys[2]}, true);
    EXPECT_EQ(sv_str(joinedkeys), sv_str(keys[0]) + "-" + sv_str(keys[1]) + "-" + sv_str(keys[2]));

    // each in list context gives a pair; keys in void context resets it.
    OP *each = make(OP_EACH, OPf_WANT_LIST | OPf_KIDS);
    std::vector<SV *> pair = run(each, {(SV *)hv});
    ASSERT_EQ(pair.size(), 2u);
    // Looking the value up by the returned key keeps the check independent of which entry comes
    // first.
    EXPECT_EQ(SvIV(*Vorn_hv_fetch(hv, SvPVX(pair[0]), (U32)SvCUR(pair[0]), 0)), SvIV(pair[1]));
    // The pair above moved the iterator one entry on. Without this reset the loop below would
    // count 2 instead of 3.
    run(make(OP_KEYS, OPf_WANT_VOID | OPf_KIDS), {(SV *)hv});
    int n = 0;
    OP *each1 = make(OP_EACH, OPf_WANT_SCALAR | OPf_KIDS);
    while (run1(each1, {(SV *)hv}) != &VN_sv_undef) n++;
    EXPECT_EQ(n, 3);

    OP *del = make(OP_DELETE, OPf_WANT_SCALAR | OPf_KIDS);
    EXPECT_EQ(str(run1(del, {(SV *)hv, pv("b")})), "2");
    EXPECT_EQ(run1(make(OP_EXISTS, OPf_KIDS), {(SV *)hv, pv("b")}), &VN_sv_no);
    // The same delete again finds no entry and gives undefined, where the first one returned the
    // removed value.
    EXPECT_EQ(run1(del, {(SV *)hv, pv("b")}), &VN_sv_undef);
    // Void context must leave nothing on the stack.
    EXPECT_EQ(run(make(OP_DELETE, OPf_WANT_VOID | OPf_KIDS), {(SV *)hv, pv("c")}).size(), 0u);
    EXPECT_EQ(HvKEYS(hv), 1);
}

TEST_F(ListOps, DeleteSlicesAndNonHashes) {
    HV *hv = hash({{"a", 1}, {"b", 2}, {"c", 3}});
    // With OPpSLICE the op takes a list of keys above a mark and the hash last, unlike the plain
    // form, where the hash comes first.
    OP *slice = make(OP_DELETE, OPf_WANT_LIST | OPf_KIDS, OPpSLICE);
    EXPECT_EQ(joined(run(slice, {pv("a"), pv("x"), pv("c"), (SV *)hv}, true)), "1,u,3,");
    OP *last = make(OP_DELETE, OPf_WANT_SCALAR | OPf_KIDS, OPpSLICE);
    // The first "b" removes the entry and the second finds nothing. Scalar context keeps the last
    // result, hence undefined although an entry was deleted.
    EXPECT_EQ(joined(run(last, {pv("b"), pv("b"), (SV *)hv}, true)), "u,");
    EXPECT_EQ(HvKEYS(hv), 0);
    AV *av = array({1});
    // An array is refused as firmly as a plain number; both give the same message.
    EXPECT_EQ(fatal([&] { run(make(OP_DELETE, OPf_KIDS), {(SV *)av, pv("a")}); }), "Not a HASH reference.\n");
    EXPECT_EQ(fatal([&] { run(make(OP_EXISTS, OPf_KIDS), {iv(1), pv("a")}); }), "Not a HASH reference.\n");
}

// ------------------------------------------------------------------
// References and globs

TEST_F(ListOps, ReferencesAndTheirTypes) {
    AV *av = array({1});
    SV *ref = run1(make(OP_SREFGEN, OPf_KIDS), {(SV *)av});
    ASSERT_TRUE(SvROK(ref));
    EXPECT_EQ(SvRV(ref), (SV *)av);
    EXPECT_EQ(str(run1(make(OP_REF, OPf_KIDS), {ref})), "ARRAY");
    // A value that is no reference gives the shared false value instead of a type name.
    EXPECT_EQ(run1(make(OP_REF, OPf_KIDS), {iv(1)}), &VN_sv_no);
    // OP_REFGEN makes one reference for each item, where OP_SREFGEN makes a single one.
    std::vector<SV *> refs = with_mark(OP_REFGEN, OPf_WANT_LIST, {iv(1), pv("x")});
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(str(run1(make(OP_REF, OPf_KIDS), {refs[1]})), "SCALAR");
    // A pad temporary is copied, never referred to.
    SV *tmp = Vorn_sv_2mortal(Vorn_newSVpv("t", 0));
    // The flag marks a scratch value that its op will write again, so a reference straight to it
    // would see its contents change later.
    tmp->flags |= SVs_PAD_TEMP;
    EXPECT_NE(SvRV(run1(make(OP_SREFGEN, OPf_KIDS), {tmp})), tmp);
}

TEST_F(ListOps, BlessNamesTheClass) {
    // The reference takes over the hash's only count, so releasing the mortal reference also frees
    // the hash.
    SV *ref = Vorn_sv_2mortal(Vorn_newRV_noinc((SV *)Vorn_newHV()));
    // The third argument of make matches the number of operands: 2 with a class name, 1 without.
    run1(make(OP_BLESS, 0, 2), {ref, pv("Foo")});
    EXPECT_EQ(str(run1(make(OP_REF, OPf_KIDS), {ref})), "Foo");
    VN_dowarn = 1;
    EXPECT_EQ(warnings([&] { run1(make(OP_BLESS, 0, 2), {ref, pv("")}); }),
              "Explicit blessing to '' (assuming package main).\n");
    EXPECT_EQ(str(run1(make(OP_REF, OPf_KIDS), {ref})), "main");
    run1(make(OP_BLESS, 0, 1), {ref});
    EXPECT_EQ(str(run1(make(OP_REF, OPf_KIDS), {ref})), "main");
}

TEST_F(ListOps, ScalarAndGlobDereference) {
    GV *gv = Vorn_gv_fetchpv("x", GV_ADD, SVt_PV);
    Vorn_sv_setiv(GvSV(gv), 7);
    // Without strict refs a plain string is taken as a variable name, and the result is that
    // variable's own scalar, the same address as in the glob.
    EXPECT_EQ(run1(make(OP_RV2SV, OPf_KIDS), {pv("x")}), GvSV(gv));
    EXPECT_EQ(run1(make(OP_RV2SV, OPf_KIDS), {Vorn_sv_2mortal(Vorn_newRV(GvSV(gv)))}), GvSV(gv));
    EXPECT_EQ(run1(make(OP_RV2GV, OPf_KIDS), {pv("x")}), (SV *)gv);
    // The strict rule is a bit on the op itself, so the same string that worked above is refused
    // here.
    EXPECT_EQ(fatal([&] { run(make(OP_RV2SV, OPf_KIDS, OPpSTRICT_REFS), {pv("x")}); }),
              "Can't use string (\"x\") as a SCALAR ref while \"strict refs\" in use.\n");
    AV *av = array({});
    EXPECT_EQ(fatal([&] { run(make(OP_RV2SV, OPf_KIDS), {Vorn_sv_2mortal(Vorn_newRV((SV *)av))}); }),
              "Not a SCALAR reference.\n");
    EXPECT_EQ(fatal([&] { run(make(OP_RV2GV, OPf_KIDS), {Vorn_sv_2mortal(Vorn_newRV((SV *)av))}); }),
              "Not a GLOB reference.\n");
}

TEST_F(ListOps, GlobSlotsAndArrayLength) {
    GV *gv = Vorn_gv_fetchpv("main::g", GV_ADD, SVt_PV);
    // Fills the array slot. The hash slot is left empty, so asking for HASH below gives undefined,
    // just like the unknown name BOGUS.
    Vorn_gv_AVadd(gv);
    EXPECT_EQ(SvRV(run1(make(OP_GELEM), {(SV *)gv, pv("ARRAY")})), (SV *)GvAV(gv));
    EXPECT_EQ(SvRV(run1(make(OP_GELEM), {(SV *)gv, pv("SCALAR")})), GvSV(gv));
    EXPECT_EQ(str(run1(make(OP_GELEM), {(SV *)gv, pv("NAME")})), "g");
    EXPECT_EQ(str(run1(make(OP_GELEM), {(SV *)gv, pv("PACKAGE")})), "main");
    EXPECT_EQ(run1(make(OP_GELEM), {(SV *)gv, pv("HASH")}), &VN_sv_undef);
    EXPECT_EQ(run1(make(OP_GELEM), {(SV *)gv, pv("BOGUS")}), &VN_sv_undef);
    AV *av = array({1, 2, 3});
    SV *len = run1(make(OP_AV2ARYLEN, OPf_KIDS), {(SV *)av});
    // The result is the scalar attached to the array, not a bare number. Its '#' magic is what
    // links it to the array's length.
    EXPECT_EQ(len, AvARYLEN(av));
    EXPECT_NE(Vorn_mg_find(len, '#'), nullptr);
}

TEST_F(ListOps, PrototypesOfBuiltins) {
    // In a prototype each $ is one scalar, a semicolon starts the optional arguments, @ takes a
    // list and * a file handle. An empty prototype means no arguments, which differs from the
    // undefined result for built-ins without one.
    struct Case {
        const char *name, *proto;
    } cases[] = {
        {"CORE::substr", "$$;$$"}, {"CORE::bless", "$;$"}, {"CORE::binmode", "*"},
        {"CORE::chown", "@"},      {"CORE::time", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(str(run1(make(OP_PROTOTYPE, OPf_KIDS), {pv(c.name)})), c.proto) << c.name;
    // Built-ins that cannot be overridden have none.
    EXPECT_EQ(run1(make(OP_PROTOTYPE, OPf_KIDS), {pv("CORE::push")}), &VN_sv_undef);
    EXPECT_EQ(run1(make(OP_PROTOTYPE, OPf_KIDS), {pv("CORE::if")}), &VN_sv_undef);
    // An unknown name under CORE:: is fatal, while an unknown ordinary sub just gives undefined.
    EXPECT_EQ(fatal([&] { run(make(OP_PROTOTYPE, OPf_KIDS), {pv("CORE::nosuch")}); }),
              "Cannot find an opnumber for \"nosuch\".\n");
    EXPECT_EQ(run1(make(OP_PROTOTYPE, OPf_KIDS), {pv("no_such_sub")}), &VN_sv_undef);
}

TEST_F(ListOps, DefinedAndUndef) {
    AV *av = array({});
    // An array counts as defined once it holds something; an empty string, by contrast, is
    // defined.
    EXPECT_EQ(run1(make(OP_DEFINED, OPf_KIDS), {(SV *)av}), &VN_sv_no);
    Vorn_av_push(av, Vorn_newSViv(1));
    EXPECT_EQ(run1(make(OP_DEFINED, OPf_KIDS), {(SV *)av}), &VN_sv_yes);
    EXPECT_EQ(run1(make(OP_DEFINED, OPf_KIDS), {pv("")}), &VN_sv_yes);
    EXPECT_EQ(run1(make(OP_DEFINED, OPf_KIDS), {undef()}), &VN_sv_no);

    EXPECT_EQ(run1(make(OP_UNDEF, OPf_KIDS), {(SV *)av}), &VN_sv_undef);
    // -1 shows that the storage itself was given up, not just the element count set to zero.
    EXPECT_EQ(AvMAX(av), -1);
    SV *s = pv("text");
    run1(make(OP_UNDEF, OPf_KIDS), {s});
    EXPECT_FALSE(SvOK(s));
    // The text buffer is released too, so a pointer taken before the op must not be used
    // afterwards.
    EXPECT_EQ(SvPVX(s), nullptr);
    HV *hv = hash({{"k", 1}});
    run1(make(OP_UNDEF, OPf_KIDS), {(SV *)hv});
    EXPECT_EQ(HvKEYS(hv), 0);
    EXPECT_EQ(run1(make(OP_UNDEF), {}), &VN_sv_undef);
    // A read-only value is left alone.
    run1(make(OP_UNDEF, OPf_KIDS), {&VN_sv_yes});
    EXPECT_TRUE(SvTRUE(&VN_sv_yes));
}

TEST_F(ListOps, UndefOfAGlobGivesItAFreshBody) {
    GV *gv = Vorn_gv_fetchpv("main::u", GV_ADD, SVt_PV);
    // The scalar and array slots are filled first, so that losing their contents can be seen.
    Vorn_sv_setiv(GvSV(gv), 5);
    Vorn_gv_AVadd(gv);
    run1(make(OP_UNDEF, OPf_KIDS), {(SV *)gv});
    ASSERT_NE(GvGP(gv), nullptr);
    EXPECT_FALSE(SvOK(GvSV(gv)));
    EXPECT_EQ(GvAV(gv), nullptr);
    // The new body has to name this glob as its owner again and keep its multi mark, since both
    // were lost with the old body.
    EXPECT_EQ(GvEGV(gv), gv);
    EXPECT_TRUE(GvMULTI(gv));
}

TEST_F(ListOps, StudyBuildsThePositionChains) {
    SV *s = Vorn_sv_2mortal(Vorn_newSVpv("abca", 0));
    // "abca" has 'a' at 0 and 3. VN_screamfirst gives the first position of a byte, or -1 if it is
    // absent. VN_screamnext gives the distance to its next occurrence, and a negative number ends
    // the chain.
    EXPECT_EQ(run1(make(OP_STUDY, OPf_KIDS), {s}), &VN_sv_yes);
    EXPECT_TRUE(s->flags & SVp_STUDIED);
    EXPECT_EQ(VN_lastscream, s);
    EXPECT_EQ(VN_screamfirst[(U8)'a'], 0);
    EXPECT_EQ(VN_screamnext[0], 3);   // the next 'a' is 3 further on
    EXPECT_EQ(VN_screamnext[3], -3);  // none after the last
    EXPECT_EQ(VN_screamfirst[(U8)'z'], -1);
    EXPECT_EQ(run1(make(OP_STUDY, OPf_KIDS), {s}), &VN_sv_yes);
    EXPECT_EQ(run1(make(OP_STUDY, OPf_KIDS), {pv("")}), &VN_sv_no);
    // Studying another string, even an empty one that fails, takes the mark off the earlier one,
    // because the position tables are shared.
    EXPECT_FALSE(s->flags & SVp_STUDIED);
    // Drops the reference held by the global and clears the pointer, so that nothing from this
    // test is left behind.
    Vorn_sv_free(VN_lastscream);
    VN_lastscream = nullptr;
}

TEST_F(ListOps, LockAndPerThreadData) {
    AV *av = array({});
    // An aggregate comes back wrapped in a reference, while a plain scalar is returned as it is.
    SV *r = run1(make(OP_LOCK, OPf_KIDS), {(SV *)av});
    ASSERT_TRUE(SvROK(r));
    EXPECT_EQ(SvRV(r), (SV *)av);
    SV *s = pv("s");
    EXPECT_EQ(run1(make(OP_LOCK, OPf_KIDS), {s}), s);
    EXPECT_EQ(fatal([&] { run(make(OP_THREADSV), {}); }), "tried to access per-thread data in non-threaded vorn.\n");
}

TEST_F(ListOps, PadArraysAndHashes) {
    AV *pad = Vorn_newAV();
    Vorn_av_store(pad, 0, (SV *)Vorn_newAV());
    AV *lex = Vorn_newAV();
    Vorn_av_push(lex, Vorn_newSViv(4));
    Vorn_av_push(lex, Vorn_newSViv(5));
    Vorn_av_store(pad, 1, (SV *)lex);
    Vorn_av_store(pad, 2, (SV *)Vorn_newHV());
    SV **saved = VN_curpad;
    // Taken after the stores, because storing can move the array's memory and leave an older
    // pointer stale.
    VN_curpad = AvARRAY(pad);
    OP *list = make(OP_PADAV, OPf_WANT_LIST);
    // op_targ is the index into the current pad: slot 1 holds the two-element array and slot 2 the
    // empty hash.
    list->op_targ = 1;
    EXPECT_EQ(joined(run(list, {})), "4,5,");
    OP *scalar = make(OP_PADAV, OPf_WANT_SCALAR);
    scalar->op_targ = 1;
    // Scalar context gives the number of elements, not the last one.
    EXPECT_EQ(joined(run(scalar, {})), "2,");
    OP *hv = make(OP_PADHV, OPf_WANT_SCALAR);
    hv->op_targ = 2;
    EXPECT_EQ(joined(run(hv, {})), "0,");
    // The old pad has to be back before the test pad is freed, or VN_curpad would point into
    // released memory. Freeing the pad also frees the containers stored in it.
    VN_curpad = saved;
    Vorn_sv_free((SV *)pad);
}

}  // namespace
