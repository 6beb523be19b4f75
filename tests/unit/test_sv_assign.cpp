// Setters, copying, mortals, references and objects.
#include "support.h"
#include <math.h>
#include <stdlib.h>
#include <string.h>

// Checks what a write to a scalar leaves behind: which forms stay flagged, who owns the string
// buffer, how reference counts move, and how references, objects and globs react to assignment.
// The setter and copy tests cross a table of builder functions with a table of starting values,
// make fresh values for each pair, then compare flags and text. Ordinary values are released by
// hand at the end of a test, while mortals wait on the temporary stack until Vorn_free_tmps. The
// glob tests use a derived fixture that adds the main stash, because globs are looked up there by
// name.
class SvAssign : public VornTest {};

// The length of 0 makes the constructor measure the string, so the text stops at its first NUL.
// The caller owns the one reference returned.
static SV *pv(const char *s) { return Vorn_newSVpv(s, 0); }

// A stash made by hand: a hash with a package name.
static HV *make_stash(const char *name) {
    HV *stash = Vorn_newHV();
    // The name is a heap copy, so the stash does not depend on the caller's string. The caller
    // owns the stash's only reference until objects are blessed into it.
    HvNAME(stash) = strdup(name);
    return stash;
}

// ------------------------------------------------------------------
// Setters

TEST_F(SvAssign, SettersLeaveOnlyTheNewForm) {
    // The flags column is the complete set of forms expected afterwards, 0 meaning undefined. An
    // unsigned 7 fits an IV and stays an integer, but 0x80000000 is 2147483648, one more than
    // IV_MAX, so it is kept as a double. A null string undefines the value even when a length of 3
    // comes with it.
    struct Case {
        void (*set)(SV *);
        std::string str;
        U32 flags;
    } cases[] = {
        {[](SV *sv) { Vorn_sv_setiv(sv, -5); }, "-5", SVf_INT_ONLY},
        {[](SV *sv) { Vorn_sv_setuv(sv, 7); }, "7", SVf_INT_ONLY},
        {[](SV *sv) { Vorn_sv_setuv(sv, 0x80000000u); }, "2147483648", SVf_NUM_ONLY},
        {[](SV *sv) { Vorn_sv_setnv(sv, 0.25); }, "0.25", SVf_NUM_ONLY},
        {[](SV *sv) { Vorn_sv_setpv(sv, "text"); }, "text", SVf_STR_ONLY},
        {[](SV *sv) { Vorn_sv_setpvn(sv, "a\0b", 3); }, std::string("a\0b", 3), SVf_STR_ONLY},
        {[](SV *sv) { Vorn_sv_setpviv(sv, IV_MIN); }, "-2147483648", SVf_STR_ONLY},
        {[](SV *sv) { Vorn_sv_setpv(sv, 0); }, "", 0},
        {[](SV *sv) { Vorn_sv_setpvn(sv, 0, 3); }, "", 0},
    };
    // Each starting point: undefined, a number, a chopped string, a reference.
    SV *(*starts[])() = {
        [] { return Vorn_newSV(0); },
        [] { return Vorn_newSVnv(1.5); },
        [] {
            // Chopping two bytes only moves the start of the string, leaving "hello" with an
            // offset still recorded. A setter has to cope with that offset before it reuses the
            // buffer or the integer slot.
            SV *sv = pv("xxhello");
            Vorn_sv_chop(sv, SvPVX(sv) + 2);
            return sv;
        },
        [] { return Vorn_newRV_noinc(pv("referent")); },
    };
    for (auto start : starts) {
        for (const Case &c : cases) {
            // The setter changes its target, so every pair of start and case gets a value of its
            // own; four starts and nine cases give 36 runs.
            SV *sv = start();
            c.set(sv);
            // The masked flags are compared as a whole rather than tested bit by bit, so a form
            // left over from the starting value fails the test too.
            EXPECT_EQ(sv->flags & (SVf_ALL_OK | SVf_OVERLOADED), c.flags) << c.str;
            if (c.flags) {
                EXPECT_EQ(sv_str(sv), c.str);
            }
            // The chop offset lives in the same slot as the integer, so a value cannot be chopped
            // and hold an integer at once.
            if (c.flags & SVf_INT_OK) {
                EXPECT_FALSE(SvOOK(sv)) << "an integer overwrites the chop offset";
            }
            SvREFCNT_dec(sv);
        }
    }
}

TEST_F(SvAssign, SetpvnFromItself) {
    SV *sv = pv("abcdef");
    // The source lies inside the destination's own buffer. Bytes 2 to 4 go to 0 to 2 and overlap
    // at byte 2, so the setter must neither release the buffer first nor copy as if the ranges
    // were separate.
    Vorn_sv_setpvn(sv, SvPVX(sv) + 2, 3);
    EXPECT_EQ(sv_str(sv), "cde");
    SvREFCNT_dec(sv);
}

TEST_F(SvAssign, UsepvnAdoptsTheBlock) {
    SV *sv = pv("old");
    // The block has exactly three bytes and no room for a terminator. The value takes it over and
    // enlarges it, hence the SvLEN of 4 below, so the test must not use or free block after the
    // call.
    char *block = (char *)malloc(3);
    memcpy(block, "new", 3);
    Vorn_sv_usepvn(sv, block, 3);
    EXPECT_EQ(sv_str(sv), "new");
    EXPECT_EQ(SvLEN(sv), 4u);
    // A null block undefines the value instead of giving it an empty string.
    Vorn_sv_usepvn(sv, 0, 0);
    EXPECT_FALSE(SvOK(sv));
    SvREFCNT_dec(sv);
}

// ------------------------------------------------------------------
// The modify guard

// Runs f as run time (not compile time) code.
template <class F> static int run_time(F f, std::string *err) {
    // The modify guard depends on which COP is current. Pointing VN_curcop at this one makes it
    // act as it does for running code; with the fixture's own COP, a write to a read-only value
    // goes through.
    static COP cop;
    COP *saved = VN_curcop;
    VN_curcop = &cop;
    // An error raised by f comes back as a code with its text in err, so control always reaches
    // the line that restores VN_curcop. Letting the error escape would leave later code with the
    // wrong COP.
    int code = vorn_catch_fn(f, err);
    VN_curcop = saved;
    return code;
}

TEST_F(SvAssign, ReadOnlyValuesRefuseEveryWriter) {
    void (*writers[])(SV *) = {
        [](SV *sv) { Vorn_sv_setiv(sv, 1); },
        [](SV *sv) { Vorn_sv_setnv(sv, 1.0); },
        [](SV *sv) { Vorn_sv_setpv(sv, "x"); },
        [](SV *sv) { Vorn_sv_setsv(sv, &VN_sv_yes); },
        [](SV *sv) { Vorn_sv_catpv(sv, "x"); },
        [](SV *sv) { Vorn_sv_inc(sv); },
        [](SV *sv) { Vorn_sv_dec(sv); },
        [](SV *sv) { STRLEN n; Vorn_sv_pvn_force(sv, &n); },
    };
    SV *sv = Vorn_newSViv(3);
    sv->flags |= SVf_READONLY;
    for (auto write : writers) {
        std::string err;
        EXPECT_EQ(run_time([&] { write(sv); }, &err), 2);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test that leaves the rest of the message open.
        EXPECT_EQ(err.rfind("Modification of a read-only value attempted", 0), 0u) << err;
        // The guard has to act before the writer touches anything: the old integer must survive
        // every refused write, including the append and the forced string.
        EXPECT_EQ(SvIVX(sv), 3);
    }
    // While compiling, constants are still being made.
    Vorn_sv_setiv(sv, 4);
    EXPECT_EQ(SvIVX(sv), 4);
    sv->flags &= ~SVf_READONLY;
    SvREFCNT_dec(sv);
}

TEST_F(SvAssign, AggregatesCannotBeCopiedOrCoerced) {
    AV *av = Vorn_newAV();
    SV *dst = Vorn_newSV(0);
    std::string err;
    // Copying from an aggregate and writing a number into one are refused separately. These calls
    // use the fixture's own COP, so the refusal does not depend on run time as the read-only guard
    // for setters does.
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_setsv(dst, (SV *)av); }, &err), 2);
    EXPECT_EQ(err, "Bizarre copy of ARRAY.\n");
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_setiv((SV *)av, 1); }, &err), 2);
    EXPECT_EQ(err.rfind("Can't coerce ARRAY to integer in ", 0), 0u) << err;
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_setnv((SV *)av, 1); }, &err), 2);
    EXPECT_EQ(err.rfind("Can't coerce ARRAY to number in ", 0), 0u) << err;
    SvREFCNT_dec(dst);
    SvREFCNT_dec((SV *)av);
}

// ------------------------------------------------------------------
// Copying

TEST_F(SvAssign, CopyTakesTheSourceForms) {
    struct Case {
        SV *(*make)();
        std::string str;
        U32 flags;
    } cases[] = {
        {[] { return Vorn_newSViv(42); }, "42", SVf_INT_ONLY},
        {[] { return Vorn_newSVnv(2.5); }, "2.5", SVf_NUM_ONLY},
        {[] { return pv("str"); }, "str", SVf_STR_ONLY},
        {[] {
             // Reading "12" as an integer caches 12 beside the string, so the source has two forms
             // and the copy must carry both.
             SV *sv = pv("12");
             Vorn_sv_iv(sv);
             return sv;
         },
         "12", SVf_STR_ONLY | SVf_INT_ONLY},
        {[] {
             // The integer read caches 0 beside 0.5. The copy must still print as "0.5", which
             // shows that the double, not the truncated integer, supplies the text.
             SV *sv = Vorn_newSVnv(0.5);
             Vorn_sv_iv(sv);
             return sv;
         },
         "0.5", SVf_NUM_ONLY | SVf_INT_ONLY},
        {[] { return Vorn_newSV(0); }, "", 0},
        {[] {
             // This source is undefined but has held a string, so the copy must go by the flags
             // and not by what the body was once used for.
             SV *sv = pv("gone");
             Vorn_sv_setpv(sv, 0);
             return sv;
         },
         "", 0},
    };
    SV *(*dests[])() = {
        [] { return Vorn_newSV(0); },
        [] { return Vorn_newSViv(9); },
        [] { return Vorn_newSVnv(9.5); },
        [] {
            // The destination starts with a chop offset of 4 in its integer slot, which an
            // incoming integer or string must not inherit.
            SV *sv = pv("xxxxchopped");
            Vorn_sv_chop(sv, SvPVX(sv) + 4);
            return sv;
        },
        [] { return Vorn_newRV_noinc(Vorn_newSViv(1)); },
    };
    for (auto dest : dests) {
        for (const Case &c : cases) {
            // Both sides are rebuilt for each pair, since the destination is overwritten and must
            // begin in its original form every time.
            SV *src = c.make(), *dst = dest();
            Vorn_sv_setsv(dst, src);
            EXPECT_EQ(dst->flags & (SVf_ALL_OK | SVf_OVERLOADED), c.flags) << c.str;
            if (c.flags) {
                EXPECT_EQ(sv_str(dst), c.str);
            }
            SvREFCNT_dec(src);
            SvREFCNT_dec(dst);
        }
    }
}

// A string copied into an empty value: the copy has the source's body
// type, its forms and numbers, and a buffer of its own sized to the string.
TEST_F(SvAssign, StringCopiedIntoAnEmptyValueTakesTheSourceShape) {
    // Reading the double as a string caches "2.5" in the value, which gives a source with both a
    // string and a number.
    SV *num_str = Vorn_newSVnv(2.5);
    (void)SvPV_nolen(num_str);
    SV *int_str = Vorn_newSViv(-7);
    // The upgrade puts the integer in a PVNV body, so this source also reaches the number
    // comparisons further down, which are limited to that type.
    Vorn_sv_upgrade(int_str, SVt_PVNV);
    (void)SvPV_nolen(int_str);
    SV *sources[] = {pv("plain"), pv(""), num_str, int_str, &VN_sv_no, &VN_sv_yes};
    for (SV *src : sources) {
        SV *dst = Vorn_newSV(0);
        Vorn_sv_setsv(dst, src);
        std::string name = sv_str(src);
        EXPECT_EQ(SvTYPE(dst), SvTYPE(src)) << name;
        // The source side is masked without SVf_OVERLOADED, so the copy is required to have that
        // bit clear.
        EXPECT_EQ(dst->flags & (SVf_ALL_OK | SVf_OVERLOADED), src->flags & SVf_ALL_OK) << name;
        EXPECT_NE(SvPVX(dst), SvPVX(src)) << name;
        EXPECT_EQ(SvCUR(dst), SvCUR(src)) << name;
        // The buffer has room for the text and one terminating NUL: 6 bytes for "plain", 1 for the
        // empty string.
        EXPECT_EQ(SvLEN(dst), SvCUR(src) + 1) << name;
        EXPECT_EQ(sv_str(dst), name);
        if (SvTYPE(src) == SVt_PVNV) {
            // A PVNV body has slots for both numbers, but a slot means something only when its
            // private flag is set, so each comparison is conditional.
            if (src->flags & SVp_INT_OK) {
                EXPECT_EQ(SvIVX(dst), SvIVX(src)) << name;
            }
            if (src->flags & SVp_NUM_OK) {
                EXPECT_EQ(SvNVX(dst), SvNVX(src)) << name;
            }
        }
        SvREFCNT_dec(dst);
    }
    // Only the first four sources were created here. The last two are the interpreter's shared yes
    // and no values, whose counts the test must leave alone.
    for (int i = 0; i < 4; i++) SvREFCNT_dec(sources[i]);
}

TEST_F(SvAssign, CopyOfAReferenceSharesTheReferent) {
    SV *target = Vorn_newSViv(1);
    SV *ref = Vorn_newRV(target);
    SV *dst = pv("a string with a buffer");
    Vorn_sv_setsv(dst, ref);
    EXPECT_TRUE(SvROK(dst));
    EXPECT_EQ(SvRV(dst), target);
    // The three counts belong to target, ref and dst. Assigning from a null source undefines dst
    // and gives its count back, which leaves two.
    EXPECT_EQ(target->refcnt, 3u);
    Vorn_sv_setsv(dst, 0);
    EXPECT_FALSE(SvOK(dst));
    EXPECT_EQ(target->refcnt, 2u);
    for (SV *s : {dst, ref, target}) SvREFCNT_dec(s);
}

TEST_F(SvAssign, MortalStringsAreStolenOtherStringsCopied) {
    SV *dst = Vorn_newSV(0);

    // A mortal with a single reference is about to be freed, so its buffer can move to the
    // destination instead of being copied. The source is left undefined, with a null pointer and
    // length 0, so that freeing it cannot free the moved buffer.
    SV *mortal = Vorn_sv_2mortal(pv("hello"));
    char *buf = SvPVX(mortal);
    Vorn_sv_setsv(dst, mortal);
    EXPECT_EQ(SvPVX(dst), buf);
    EXPECT_EQ(sv_str(dst), "hello");
    EXPECT_FALSE(SvOK(mortal));
    EXPECT_EQ(SvPVX(mortal), nullptr);
    EXPECT_EQ(SvLEN(mortal), 0u);

    SV *plain = pv("world");
    Vorn_sv_setsv(dst, plain);
    EXPECT_NE(SvPVX(dst), SvPVX(plain));
    EXPECT_EQ(sv_str(dst), "world");
    EXPECT_EQ(sv_str(plain), "world");

    SV *shared = Vorn_sv_2mortal(pv("shared"));
    // The second reference means someone else can still read this string after the assignment, so
    // being mortal is not enough for its buffer to be taken.
    Vorn_sv_newref(shared);
    Vorn_sv_setsv(dst, shared);
    EXPECT_NE(SvPVX(dst), SvPVX(shared));

    // A mortal pointing at bytes it does not own keeps them.
    static char foreign[] = "foreign";
    SV *borrower = Vorn_newSV(0);
    Vorn_sv_upgrade(borrower, SVt_PV);
    SvPVX(borrower) = foreign;
    SvCUR(borrower) = 7;
    // A length of 0 marks a buffer that the value does not own. Moving or freeing the static array
    // would be an error, so the assignment must copy its bytes.
    SvLEN(borrower) = 0;
    SvPOK_only(borrower);
    Vorn_sv_2mortal(borrower);
    Vorn_sv_setsv(dst, borrower);
    EXPECT_NE(SvPVX(dst), foreign);
    EXPECT_EQ(SvPVX(borrower), foreign);
    EXPECT_EQ(sv_str(dst), "foreign");

    // The copy constructor never steals, and the mortal stays mortal.
    SV *m2 = Vorn_sv_2mortal(pv("kept"));
    SV *copy = Vorn_newSVsv(m2);
    EXPECT_EQ(sv_str(m2), "kept");
    EXPECT_TRUE(SvTEMP(m2));
    EXPECT_EQ(sv_str(copy), "kept");
    EXPECT_EQ(Vorn_newSVsv(0), nullptr);

    // This drops the extra reference taken with Vorn_sv_newref; the one held by the temporary
    // stack goes in Vorn_free_tmps.
    SvREFCNT_dec(shared);
    Vorn_free_tmps();
    for (SV *s : {dst, plain, copy}) SvREFCNT_dec(s);
}

TEST_F(SvAssign, Mortals) {
    // VN_tmps_ix is the index of the newest entry, not a count, so positions are checked relative
    // to where the test started.
    I32 ix = VN_tmps_ix;
    SV *fresh = Vorn_sv_newmortal();
    EXPECT_EQ(fresh->flags, SVs_MORTAL);
    SV *src = pv("abc");
    SV *copy = Vorn_sv_mortalcopy(src);
    EXPECT_EQ(sv_str(copy), "abc");
    EXPECT_TRUE(SvTEMP(copy));
    EXPECT_EQ(VN_tmps_ix, ix + 2);
    EXPECT_EQ(VN_tmps_stack[VN_tmps_ix], copy);
    // The shared values come back unmarked and are not pushed. An entry for them would make
    // Vorn_free_tmps drop a reference that nobody took.
    for (SV *immortal : {&VN_sv_undef, &VN_sv_yes, &VN_sv_no}) {
        EXPECT_EQ(Vorn_sv_2mortal(immortal), immortal);
        EXPECT_FALSE(SvTEMP(immortal));
    }
    EXPECT_EQ(Vorn_sv_2mortal(0), nullptr);
    EXPECT_EQ(VN_tmps_ix, ix + 2);
    // Growth past the first block of entries.
    for (int i = 0; i < 600; i++) Vorn_sv_newmortal();
    // Two mortals from above and 600 from the loop. VN_tmps_max must stay above the index after
    // the stack has grown.
    EXPECT_EQ(VN_tmps_ix, ix + 602);
    EXPECT_GT(VN_tmps_max, VN_tmps_ix);
    Vorn_free_tmps();
    SvREFCNT_dec(src);
}

// ------------------------------------------------------------------
// References and objects

TEST_F(SvAssign, ReferenceTextAndKinds) {
    HV *stash = make_stash("Foo");
    struct Case { SV *referent; const char *kind; } cases[] = {
        {Vorn_newSViv(1), "SCALAR"},
        {Vorn_newRV_noinc(Vorn_newSV(0)), "REF"},
        {(SV *)Vorn_newAV(), "ARRAY"},
        {(SV *)Vorn_newHV(), "HASH"},
    };
    for (const Case &c : cases) {
        // The reference takes over the referent's only count, so dropping ref and blessed at the
        // end of the loop frees it.
        SV *ref = Vorn_newRV_noinc(c.referent);
        EXPECT_STREQ(Vorn_sv_reftype(c.referent, 0), c.kind);
        char addr[40];
        snprintf(addr, sizeof addr, "(0x%lx)", (unsigned long)(uintptr_t)c.referent);
        // The kind and the printed text differ in one case: a reference to a reference is of kind
        // "REF" but prints as "SCALAR(0x...)".
        std::string kind = strcmp(c.kind, "REF") == 0 ? "SCALAR" : c.kind;
        EXPECT_EQ(sv_str(ref), kind + addr);
        EXPECT_FALSE(Vorn_sv_isobject(ref));

        SV *blessed = Vorn_newSV(0);
        Vorn_sv_setsv(blessed, ref);
        // Blessing marks the referent, not the reference, which is why Vorn_sv_reftype can report
        // "Foo" when it is given c.referent itself.
        Vorn_sv_bless(blessed, stash);
        EXPECT_EQ(sv_str(blessed), "Foo=" + kind + addr);
        EXPECT_STREQ(Vorn_sv_reftype(c.referent, 1), "Foo");
        EXPECT_TRUE(Vorn_sv_isobject(blessed));
        EXPECT_TRUE(Vorn_sv_isa(blessed, "Foo"));
        EXPECT_FALSE(Vorn_sv_isa(blessed, "Bar"));
        Vorn_free_tmps();
        SvREFCNT_dec(blessed);
        SvREFCNT_dec(ref);
    }
    SV *lv = Vorn_newSV(0);
    Vorn_sv_upgrade(lv, SVt_PVLV);
    EXPECT_STREQ(Vorn_sv_reftype(lv, 0), "LVALUE");
    SvREFCNT_dec(lv);
    // Each object holds a count on its stash, so the test gives up its own count only after the
    // objects are gone.
    SvREFCNT_dec((SV *)stash);
}

TEST_F(SvAssign, BlessCountsObjects) {
    HV *foo = make_stash("Foo"), *bar = make_stash("Bar");
    I32 count = VN_sv_objcount;
    SV *ref = Vorn_newRV_noinc((SV *)Vorn_newAV());
    Vorn_sv_bless(ref, foo);
    EXPECT_EQ(VN_sv_objcount, count + 1);
    // Blessing again moves the object to another class: the number of objects stays the same, and
    // foo's count falls back to the test's own reference.
    Vorn_sv_bless(ref, bar);
    EXPECT_EQ(VN_sv_objcount, count + 1);
    EXPECT_EQ(SvSTASH(SvRV(ref)), bar);
    EXPECT_EQ(foo->refcnt, 1u);
    SvREFCNT_dec(ref);
    EXPECT_EQ(VN_sv_objcount, count);

    SV *plain = Vorn_newSViv(1);
    std::string err;
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_bless(plain, foo); }, &err), 2);
    EXPECT_EQ(err, "Can't bless non-reference value.\n");
    SV *ro = Vorn_newRV_noinc(Vorn_newSViv(2));
    // The flag is on the referent, because that is what bless changes. The refusal comes without
    // the run_time helper, so this check is stricter than the one in the setters, which lets
    // writes through under the same COP.
    SvRV(ro)->flags |= SVf_READONLY;
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_bless(ro, foo); }, &err), 2);
    EXPECT_EQ(err, "Modification of a read-only value attempted.\n");
    SvRV(ro)->flags &= ~SVf_READONLY;
    for (SV *s : {plain, ro, (SV *)foo, (SV *)bar}) SvREFCNT_dec(s);
}

TEST_F(SvAssign, NewReferentsAndSetref) {
    SV *rv = pv("a buffer to let go of");
    // With a null class name the new referent is left unblessed. The returned pointer is borrowed:
    // rv holds the only count, so target must not be released here, nor used once rv points
    // elsewhere.
    SV *target = Vorn_newSVrv(rv, 0);
    EXPECT_TRUE(SvROK(rv));
    EXPECT_EQ(SvRV(rv), target);
    EXPECT_EQ(target->refcnt, 1u);
    EXPECT_FALSE(SvOK(target));

    Vorn_sv_setref_iv(rv, 0, -3);
    EXPECT_EQ(Vorn_sv_iv(SvRV(rv)), -3);
    Vorn_sv_setref_nv(rv, 0, 1.25);
    EXPECT_EQ(Vorn_sv_nv(SvRV(rv)), 1.25);
    Vorn_sv_setref_pvn(rv, 0, "ab", 2);
    EXPECT_EQ(sv_str(SvRV(rv)), "ab");
    int object;
    Vorn_sv_setref_pv(rv, 0, &object);
    // The pointer is stored as a number. UV has 32 bits here, so where pointers are wider the
    // unsigned read gives only the low part of the address, while the double keeps up to 53 bits
    // exactly.
    EXPECT_EQ((uintptr_t)Vorn_sv_nv(SvRV(rv)), (uintptr_t)&object);
    EXPECT_EQ(Vorn_sv_uv(SvRV(rv)), (UV)(uintptr_t)&object);
    // A null pointer undefines rv itself instead of making a reference to a zero.
    Vorn_sv_setref_pv(rv, 0, 0);
    EXPECT_FALSE(SvOK(rv));
    Vorn_free_tmps();
    SvREFCNT_dec(rv);
}

TEST_F(SvAssign, UnrefDefersTheLastReference) {
    SV *ref = Vorn_newRV_noinc(pv("alone"));
    SV *target = SvRV(ref);
    I32 ix = VN_tmps_ix;
    // The target's last reference is not dropped at once but handed to the temporary stack, so the
    // string can still be read until Vorn_free_tmps runs.
    Vorn_sv_unref(ref);
    EXPECT_FALSE(SvROK(ref));
    EXPECT_EQ(VN_tmps_ix, ix + 1);
    EXPECT_EQ(VN_tmps_stack[VN_tmps_ix], target);
    EXPECT_EQ(sv_str(target), "alone");
    Vorn_free_tmps();

    SV *kept = Vorn_newSViv(1);
    SV *ref2 = Vorn_newRV(kept);
    // Here another owner remains, so the count simply falls from 2 to 1 and nothing is pushed.
    Vorn_sv_unref(ref2);
    EXPECT_EQ(kept->refcnt, 1u);
    EXPECT_EQ(VN_tmps_ix, ix);
    for (SV *s : {ref, ref2, kept}) SvREFCNT_dec(s);
}

TEST_F(SvAssign, TaintMarks) {
    SV *sv = pv("data");
    EXPECT_FALSE(Vorn_sv_tainted(sv));
    Vorn_sv_taint(sv);
    EXPECT_TRUE(Vorn_sv_tainted(sv));
    Vorn_sv_untaint(sv);
    EXPECT_FALSE(Vorn_sv_tainted(sv));
    // Set while tainting is on and the expression is tainted.
    VN_tainting = VN_tainted = true;
    SV *out = Vorn_newSV(0);
    Vorn_sv_setiv(out, 1);
    EXPECT_TRUE(Vorn_sv_tainted(out));
    // Both switches must go off again, or values set later would be marked as well.
    VN_tainting = VN_tainted = false;
    SvREFCNT_dec(sv);
    SvREFCNT_dec(out);
}

// ------------------------------------------------------------------
// Globs

class SvGlobs : public SvAssign {
protected:
    void SetUp() override {
        // The base fixture has to come first, since the main stash is built on the state it
        // prepares.
        SvAssign::SetUp();
        Vorn_init_main_stash();
    }
    // GV_ADD creates the glob when it is missing, and a later lookup of the name finds the same
    // one. The result is borrowed from the stash, so the tests do not release it.
    static GV *glob(const char *name) { return Vorn_gv_fetchpv(name, GV_ADD, SVt_PV); }
};

TEST_F(SvGlobs, GlobCopiedIntoAScalarIsAFakeGlobUntilReassigned) {
    GV *foo = glob("foo");
    GP *body = GvGP(foo);
    SV *sv = Vorn_newSV(0);
    Vorn_sv_setsv(sv, (SV *)foo);
    EXPECT_EQ(SvTYPE(sv), SVt_PVGV);
    EXPECT_TRUE(SvFAKE(sv));
    EXPECT_EQ(GvGP((GV *)sv), body);
    EXPECT_EQ(body->gp_refcnt, 2u);
    EXPECT_STREQ(GvNAME((GV *)sv), "foo");
    EXPECT_EQ(GvSTASH((GV *)sv), VN_defstash);
    EXPECT_TRUE(GvFLAGS((GV *)sv) & GVf_MULTI);

    // Storing a string must first end the scalar's life as a glob: it gives back its share of the
    // body, so the count returns to 1 and foo is unharmed.
    Vorn_sv_setpv(sv, "plain");
    EXPECT_EQ(SvTYPE(sv), SVt_PVMG);
    EXPECT_FALSE(SvFAKE(sv));
    EXPECT_EQ(body->gp_refcnt, 1u);
    EXPECT_EQ(sv_str(sv), "plain");

    // Copying a scalar over a fake glob turns it back as well.
    Vorn_sv_setsv(sv, (SV *)foo);
    SV *num = Vorn_newSViv(3);
    Vorn_sv_setsv(sv, num);
    EXPECT_EQ(SvTYPE(sv), SVt_PVMG);
    EXPECT_EQ(Vorn_sv_iv(sv), 3);
    EXPECT_EQ(body->gp_refcnt, 1u);
    SvREFCNT_dec(num);
    SvREFCNT_dec(sv);
}

TEST_F(SvGlobs, GlobAssignedToAGlobSharesItsBody) {
    GV *foo = glob("foo"), *bar = glob("bar");
    Vorn_sv_setsv((SV *)bar, (SV *)foo);
    EXPECT_EQ(GvGP(bar), GvGP(foo));
    EXPECT_EQ(GvGP(foo)->gp_refcnt, 2u);
    // A reference to a glob aliases the same way; to itself it only marks.
    GV *baz = glob("baz");
    SV *ref = Vorn_newRV((SV *)foo);
    Vorn_sv_setsv((SV *)baz, ref);
    EXPECT_EQ(GvGP(baz), GvGP(foo));
    SV *self = Vorn_newRV((SV *)baz);
    // The source body is already the destination's body. Releasing the old one before taking the
    // new one could free it in the middle of the assignment.
    Vorn_sv_setsv((SV *)baz, self);
    EXPECT_EQ(GvGP(baz), GvGP(foo));
    SvREFCNT_dec(ref);
    SvREFCNT_dec(self);
}

TEST_F(SvGlobs, ReferencesFillTheSlotOfTheirKind) {
    GV *gv = glob("slots");
    AV *av = Vorn_newAV();
    HV *hv = Vorn_newHV();
    SV *sc = Vorn_newSViv(5);
    for (SV *target : {(SV *)av, (SV *)hv, sc}) {
        SV *ref = Vorn_newRV(target);
        // The type of the referent picks the slot, so three assignments fill three slots without
        // disturbing each other. Each slot takes its own count, which leaves 2 after ref is
        // dropped.
        Vorn_sv_setsv((SV *)gv, ref);
        SvREFCNT_dec(ref);
    }
    EXPECT_EQ(GvAV(gv), av);
    EXPECT_EQ(GvHV(gv), hv);
    EXPECT_EQ(GvSV(gv), sc);
    EXPECT_EQ(av->refcnt, 2u);
    EXPECT_EQ(GvFLAGS(gv) & GVf_IMPORTED, 0) << "stored from the glob's own package";

    // Stored while another package's code runs: imported.
    static COP elsewhere;
    elsewhere.cop_stash = Vorn_gv_stashpv("Other", 1);
    COP *saved = VN_curcop;
    // The imported mark depends on the package of the current COP, so the same kind of assignment
    // now sets a flag. Only the array bit appears, because the hash and scalar were stored earlier
    // from the glob's own package.
    VN_curcop = &elsewhere;
    AV *av2 = Vorn_newAV();
    SV *ref = Vorn_newRV_noinc((SV *)av2);
    Vorn_sv_setsv((SV *)gv, ref);
    VN_curcop = saved;
    EXPECT_EQ(GvAV(gv), av2);
    // The replaced array loses the slot's count and keeps only the one the test holds.
    EXPECT_EQ(av->refcnt, 1u);
    EXPECT_EQ(GvFLAGS(gv) & GVf_IMPORTED, GVf_IMPORTED_AV);
    SvREFCNT_dec(ref);
    for (SV *s : {(SV *)av, (SV *)hv, sc}) SvREFCNT_dec(s);
}

TEST_F(SvGlobs, UndefinedValueLeavesTheGlob) {
    GV *gv = glob("keep");
    GP *body = GvGP(gv);
    VN_dowarn = 1;
    testing::internal::CaptureStderr();
    Vorn_sv_setsv((SV *)gv, &VN_sv_undef);
    std::string err = testing::internal::GetCapturedStderr();
    VN_dowarn = 0;
    EXPECT_EQ(err.rfind("Undefined value assigned to typeglob", 0), 0u) << err;
    EXPECT_EQ(GvGP(gv), body);
}

TEST_F(SvGlobs, HandlesFromValues) {
    GV *gv = glob("FH");
    std::string err;
    // The glob exists but has no handle yet, which fails just like an unknown name does.
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_2io((SV *)gv); }, &err), 2);
    EXPECT_EQ(err, "Bad filehandle: FH.\n");
    Vorn_gv_IOadd(gv);
    IO *io = GvIOp(gv);
    EXPECT_EQ(Vorn_sv_2io((SV *)gv), io);
    EXPECT_EQ(Vorn_sv_2io((SV *)io), io);
    SV *name = pv("FH"), *ref = Vorn_newRV((SV *)gv), *missing = pv("NOSUCH"), *undef = Vorn_newSV(0);
    EXPECT_EQ(Vorn_sv_2io(name), io);
    EXPECT_EQ(Vorn_sv_2io(ref), io);
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_2io(missing); }, &err), 2);
    EXPECT_EQ(err, "Bad filehandle: NOSUCH.\n");
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_2io(undef); }, &err), 2);
    EXPECT_EQ(err, "Can't use an undefined value as filehandle reference.\n");
    for (SV *s : {name, ref, missing, undef}) SvREFCNT_dec(s);
}

TEST_F(SvGlobs, CodeFromValues) {
    HV *st = 0;
    // A bogus non-null pointer is planted so that the next check proves the call cleared it,
    // rather than finding a null that was there already.
    GV *gvp = (GV *)1;
    AV *av = Vorn_newAV();
    EXPECT_EQ(Vorn_sv_2cv((SV *)av, &st, &gvp, 0), nullptr);
    EXPECT_EQ(gvp, nullptr);
    GV *gv = glob("nocode");
    // No code is attached, so the result is null, yet the glob and its stash are still reported. A
    // caller can therefore name the missing routine.
    EXPECT_EQ(Vorn_sv_2cv((SV *)gv, &st, &gvp, 0), nullptr);
    EXPECT_EQ(gvp, gv);
    EXPECT_EQ(st, VN_defstash);
    SV *name = pv("nocode");
    EXPECT_EQ(Vorn_sv_2cv(name, &st, &gvp, 0), nullptr);
    EXPECT_EQ(gvp, gv);
    SV *ref = Vorn_newRV((SV *)av);
    std::string err;
    EXPECT_EQ(vorn_catch_fn([&] { Vorn_sv_2cv(ref, &st, &gvp, 0); }, &err), 2);
    EXPECT_EQ(err, "Not a subroutine reference.\n");
    for (SV *s : {name, ref, (SV *)av}) SvREFCNT_dec(s);
}

TEST_F(SvGlobs, ResetClearsSelectedVariables) {
    GV *xa = Vorn_gv_fetchpv("xa", GV_ADD, SVt_PVAV);
    Vorn_sv_setpv(GvSV(xa), "value");
    Vorn_av_push(GvAV(xa), Vorn_newSViv(1));
    GV *xr = glob("xr");
    Vorn_sv_setsv_mg(GvSV(xr), Vorn_sv_2mortal(Vorn_newRV_noinc(Vorn_newSViv(2))));
    GV *xc = glob("xc");
    Vorn_sv_setiv(GvSV(xc), 7);
    GvSV(xc)->flags |= SVf_READONLY;
    GV *ya = glob("ya");
    Vorn_sv_setpv(GvSV(ya), "untouched");

    // The range selects names by their first letter, w to x, so xa, xr and xc qualify and ya does
    // not. The read-only xc is passed over and keeps its 7.
    Vorn_sv_reset("w-x", VN_defstash);
    EXPECT_FALSE(SvOK(GvSV(xa)));
    EXPECT_EQ(SvCUR(GvSV(xa)), 0u);
    // Vorn_av_len gives the last index, not the number of elements, so -1 is an empty array.
    EXPECT_EQ(Vorn_av_len(GvAV(xa)), -1);
    EXPECT_FALSE(SvROK(GvSV(xr)));
    EXPECT_EQ(Vorn_sv_iv(GvSV(xc)), 7);
    EXPECT_EQ(sv_str(GvSV(ya)), "untouched");
    GvSV(xc)->flags &= ~SVf_READONLY;
    Vorn_free_tmps();
}

TEST_F(SvGlobs, BlessByClassName) {
    SV *rv = Vorn_newSV(0);
    SV *obj = Vorn_newSVrv(rv, "Some::Class");
    EXPECT_TRUE(SvOBJECT(obj));
    EXPECT_STREQ(HvNAME(SvSTASH(obj)), "Some::Class");
    EXPECT_TRUE(Vorn_sv_isa(rv, "Some::Class"));
    EXPECT_EQ(sv_str(rv).rfind("Some::Class=SCALAR(0x", 0), 0u);
    Vorn_free_tmps();
    SvREFCNT_dec(rv);
}
