// Heads, bodies, upgrade, growth and reference counting.
#include "support.h"
#include <string.h>

// Drives scalar heads and bodies through the Vorn_ calls and checks the raw fields afterwards:
// type, flags, body pointer, buffer length and reference count. Head counts are compared with a
// snapshot of VN_sv_count taken just before the step under test, so other live values don't
// matter. The free list, the arena chain and the immortal scalars are interpreter state, so a test
// that alters a count or flag by hand puts the scalar back into a releasable state before it ends.
class SvCore : public VornTest {};

// The type asked for is a minimum. The scalar ends up with a type that holds both its old forms
// and the requested one, so an integer upgraded to SVt_NV becomes SVt_PVNV and 5 is readable as 5
// and as 5.0.
TEST_F(SvCore, UpgradeCarriesForms) {
    SV *a = Vorn_newSViv(5);
    Vorn_sv_upgrade(a, SVt_NV);
    EXPECT_EQ(SvTYPE(a), SVt_PVNV);
    EXPECT_EQ(SvIVX(a), 5);
    EXPECT_EQ(SvNVX(a), 5.0);

    SV *b = Vorn_newSViv(5);
    Vorn_sv_upgrade(b, SVt_PV);
    EXPECT_EQ(SvTYPE(b), SVt_PVIV);
    EXPECT_EQ(SvIVX(b), 5);

    // SVt_PVIV has no room for the existing 2.7, so the result is SVt_PVNV. The integer slot is
    // filled by truncation, giving 2, and the exact number stays beside it.
    SV *c = Vorn_newSVnv(2.7);
    Vorn_sv_upgrade(c, SVt_PVIV);
    EXPECT_EQ(SvTYPE(c), SVt_PVNV);
    EXPECT_EQ(SvIVX(c), 2);
    EXPECT_EQ(SvNVX(c), 2.7);

    // Upgrading to the type already held succeeds without allocating a new body, so pointers into
    // the body stay valid.
    void *body = c->body;
    EXPECT_TRUE(Vorn_sv_upgrade(c, SVt_PVNV));
    EXPECT_EQ(c->body, body);

    for (SV *sv : {a, b, c}) SvREFCNT_dec(sv);
}

// A request for a type with fewer forms also reports success but changes nothing; shrinking the
// body would lose the string.
TEST_F(SvCore, UpgradeToPoorerTypeKeepsBody) {
    SV *sv = Vorn_newSVpv("hello", 0);
    Vorn_sv_upgrade(sv, SVt_PVNV);
    void *body = sv->body;
    EXPECT_TRUE(Vorn_sv_upgrade(sv, SVt_IV));
    EXPECT_EQ(SvTYPE(sv), SVt_PVNV);
    EXPECT_EQ(sv->body, body);
    EXPECT_EQ(sv_str(sv), "hello");
    SvREFCNT_dec(sv);
}

TEST_F(SvCore, UpgradeErrors) {
    struct Case { U32 from; U32 to; const char *msg; } cases[] = {
        {SVt_PVAV, SVt_PVHV, "Can't upgrade that kind of scalar"},
        {SVt_PVHV, SVt_PVIO, "Can't upgrade that kind of scalar"},
        {SVt_IV, SVt_NULL, "Can't upgrade to undef"},
    };
    for (const Case &c : cases) {
        SV *sv = Vorn_newSV(0);
        Vorn_sv_upgrade(sv, c.from);
        std::string err;
        // The failing call runs inside vorn_catch_fn, which turns the fatal error into code 2 and
        // text. The scalar keeps its earlier type, so it can still be released below.
        int code = vorn_catch_fn([&] { Vorn_sv_upgrade(sv, c.to); }, &err);
        EXPECT_EQ(code, 2);
        EXPECT_EQ(err, std::string(c.msg) + ".\n");
        SvREFCNT_dec(sv);
    }
}

TEST_F(SvCore, HeadsAreReusedLastFreedFirst) {
    I32 count = VN_sv_count;
    SV *a = Vorn_newSV(0);
    EXPECT_EQ(VN_sv_count, count + 1);
    SvREFCNT_dec(a);
    EXPECT_EQ(VN_sv_count, count);
    // Reading a released head is valid here because heads live in arenas; the memory stays mapped
    // and only its flags mark it as free.
    EXPECT_EQ(a->flags, (U32)SVt_FREE);
    SV *b = Vorn_newSV(0);
    EXPECT_EQ(b, a);
    SvREFCNT_dec(b);
}

TEST_F(SvCore, ArenaHeaderAndChain) {
    // The first slot of an arena is its header. Its refcnt holds the number of slots in the block,
    // header included, and its body field links to the previous arena.
    EXPECT_EQ(VN_sv_arenaroot->refcnt, 1008u / sizeof(SV));
    // A block handed to the arena code: its header links the previous
    // arena and the free heads follow in address order.
    SV *previous = VN_sv_arenaroot;
    // The test doesn't free this block: it joins the arena chain, and the free list points into it
    // from then on.
    char *block = (char *)malloc(1008);
    Vorn_sv_add_arena(block, 1008, 0);
    SV *arena = (SV *)block;
    EXPECT_EQ(VN_sv_arenaroot, arena);
    EXPECT_EQ(arena->body, previous);
    EXPECT_EQ(arena->refcnt, 1008u / sizeof(SV));
    // The new arena's heads go in front of those already free, so the next three scalars come from
    // slots 1 to 3; slot 0 is the header.
    SV *a = Vorn_newSV(0), *b = Vorn_newSV(0), *c = Vorn_newSV(0);
    EXPECT_EQ(a, arena + 1);
    EXPECT_EQ(b, arena + 2);
    EXPECT_EQ(c, arena + 3);
    for (SV *sv : {a, b, c}) SvREFCNT_dec(sv);
}

TEST_F(SvCore, ImmortalsNeverReachTheFreeList) {
    // Dropped to zero, or dropped again at zero: the count snaps back.
    VN_sv_undef.refcnt = 2;
    // Two drops take the count from 2 to 1 to 0, the point at which an ordinary scalar would be
    // freed.
    SvREFCNT_dec(&VN_sv_undef);
    SvREFCNT_dec(&VN_sv_undef);
    EXPECT_EQ(VN_sv_undef.refcnt, 0x7FFFFFFFu);
    VN_sv_undef.refcnt = 0;
    SvREFCNT_dec(&VN_sv_undef);
    EXPECT_EQ(VN_sv_undef.refcnt, 0x7FFFFFFFu);
    EXPECT_TRUE(SvREADONLY(&VN_sv_undef));
    EXPECT_EQ(SvTYPE(&VN_sv_undef), SVt_NULL);
    VN_sv_yes.refcnt = 1;
    SvREFCNT_dec(&VN_sv_yes);
    EXPECT_EQ(VN_sv_yes.refcnt, 0x7FFFFFFFu);
    EXPECT_EQ(sv_str(&VN_sv_yes), "1");
}

TEST_F(SvCore, FreeingAnUnreferencedScalarWarns) {
    SV *sv = Vorn_newSV(0);
    // Forces the count to zero while the head is still in use. Vorn_sv_free must then warn and
    // leave the head alone, or the release at the end would put it on the free list twice.
    sv->refcnt = 0;
    std::string err;
    vorn_catch_fn([&] { Vorn_sv_free(sv); }, &err);
    EXPECT_EQ(err, "Attempt to free unreferenced scalar.\n");
    sv->refcnt = 1;
    SvREFCNT_dec(sv);
}

TEST_F(SvCore, GrowAndBackOff) {
    SV *fresh = Vorn_newSV(0);
    Vorn_sv_grow(fresh, 100);
    EXPECT_EQ(SvTYPE(fresh), SVt_PV);
    EXPECT_GE(SvLEN(fresh), 100u);
    SvREFCNT_dec(fresh);

    // "abcdef" with two bytes chopped from the front.
    SV *sv = Vorn_newSVpv("abcdef", 0);
    Vorn_sv_upgrade(sv, SVt_PVIV);
    STRLEN len = SvLEN(sv);
    // Chopping from the front moves the string pointer and shortens both lengths, here CUR from 6
    // to 4. The chopped byte count is kept in the integer slot, which is why the scalar was first
    // upgraded to SVt_PVIV and why its integer flags are cleared: the 2 is an offset, not a value.
    SvPVX(sv) += 2;
    SvCUR(sv) -= 2;
    SvLEN(sv) -= 2;
    SvIVX(sv) = 2;
    sv->flags |= SVf_OFFSET;
    sv->flags &= ~(SVf_INT_OK | SVp_INT_OK);
    Vorn_sv_backoff(sv);
    EXPECT_FALSE(SvOOK(sv));
    EXPECT_EQ(SvLEN(sv), len);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "cdef");

    SvPVX(sv) += 2;
    SvCUR(sv) -= 2;
    SvLEN(sv) -= 2;
    SvIVX(sv) = 2;
    sv->flags |= SVf_OFFSET;
    // Growing must first undo the offset, since a buffer can be reallocated only from its true
    // start. The 2 in the sum is the length of "ef", left after the second chop.
    char *grown = Vorn_sv_grow(sv, 10);  // 10 + 10 x (10 - 2)
    EXPECT_FALSE(SvOOK(sv));
    EXPECT_GE(SvLEN(sv), 90u);
    EXPECT_EQ(std::string(grown, SvCUR(sv)), "ef");
    SvREFCNT_dec(sv);
}

TEST_F(SvCore, ImpossibleSizeIsOutOfMemory) {
    std::string err;
    int code = vorn_catch_fn([&] { Vorn_newSV(0xFFFFFFFFu); }, &err);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(err, "Out of memory!\n");
}

// The target keeps its head, address and two references and takes the body of the other scalar.
// That scalar's head is given back, so n must not be used or released after the call.
TEST_F(SvCore, ReplaceTakesOverBodyKeepsIdentity) {
    SV *v = Vorn_newSVpv("old", 0);
    SvREFCNT_inc(v);
    SV *n = Vorn_newSVpv("new", 0);
    I32 count = VN_sv_count;
    Vorn_sv_replace(v, n);
    EXPECT_EQ(VN_sv_count, count - 1);
    EXPECT_EQ(v->refcnt, 2u);
    EXPECT_EQ(sv_str(v), "new");
    SvREFCNT_dec(v);
    SvREFCNT_dec(v);
}

TEST_F(SvCore, ReferencesOwnTheirTarget) {
    SV *target = Vorn_newSVpv("t", 0);
    SV *rv = Vorn_newRV(target);
    EXPECT_EQ(target->refcnt, 2u);
    EXPECT_EQ(SvRV(rv), target);
    // Drops the test's own reference, leaving rv as the sole owner. Freeing rv then releases two
    // heads, its own and the target's.
    SvREFCNT_dec(target);
    I32 count = VN_sv_count;
    SvREFCNT_dec(rv);
    EXPECT_EQ(VN_sv_count, count - 2);
}

// Each kind of plain value handed back on its last reference: the head
// goes straight to the free list (and is the next one taken), a shared
// referent only loses the reference, and a last referent goes with it.
TEST_F(SvCore, LastReferenceReleasesHeadAndWhatItOwns) {
    SV *shared = Vorn_newSViv(3);
    struct Case {
        const char *name;
        // Lambdas without captures convert to this plain function pointer, so the shared scalar
        // has to be passed in as an argument.
        SV *(*make)(SV *shared);
        I32 released;  // heads given back
    } cases[] = {
        {"undef", [](SV *) { return Vorn_newSV(0); }, 1},
        {"string", [](SV *) { return Vorn_newSVpv("some text", 0); }, 1},
        {"number with a string",
         [](SV *) {
             // Asking 1.5 for its string gives the scalar a string buffer beside the number, and
             // both must go with it.
             SV *sv = Vorn_newSVnv(1.5);
             (void)SvPV_nolen(sv);
             return sv;
         },
         1},
        {"shared referent", [](SV *s) { return Vorn_newRV(s); }, 1},
        {"last referent", [](SV *) { return Vorn_newRV_noinc(Vorn_newSVpv("x", 0)); }, 2},
        {"array", [](SV *) { return (SV *)Vorn_newAV(); }, 1},
        {"array of references",
         [](SV *s) {
             // Three heads come back: the array, the reference and the integer. The referent
             // survives because the test still holds it.
             AV *av = Vorn_newAV();
             Vorn_av_push(av, Vorn_newRV(s));
             Vorn_av_push(av, Vorn_newSViv(1));
             return (SV *)av;
         },
         3},
    };
    for (const Case &c : cases) {
        SV *sv = c.make(shared);
        // Taken after make, so it includes the reference the new value may hold.
        U32 refs = shared->refcnt;
        I32 count = VN_sv_count;
        SvREFCNT_dec(sv);
        EXPECT_EQ(VN_sv_count, count - c.released) << c.name;
        EXPECT_EQ(sv->flags, (U32)SVt_FREE) << c.name;
        EXPECT_LE(shared->refcnt, refs) << c.name;
        SV *next = Vorn_newSV(0);
        // The last head freed is the first reused, so this also shows that a container's own head
        // is put back after those of its contents.
        EXPECT_EQ(next, sv) << c.name;
        SvREFCNT_dec(next);
    }
    // Inside the loop the count is only required not to rise; this proves that each borrowed
    // reference was returned.
    EXPECT_EQ(shared->refcnt, 1u);
    SvREFCNT_dec(shared);
}
