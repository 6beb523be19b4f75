// Hashes and the shared string table: the hash function, bucket growth,
// the exact iteration order, deletion under the iterator, shared key
// records, copies, and clearing while values are being freed.
#include "support.h"
#include <set>
#include <string>
#include <vector>

namespace {

SV **store(HV *hv, const std::string &key, SV *val) {
    return Vorn_hv_store(hv, key.data(), (U32)key.size(), val, 0);
}

SV **fetch(HV *hv, const std::string &key, I32 lval = 0) {
    return Vorn_hv_fetch(hv, key.data(), (U32)key.size(), lval);
}

std::string str_of(SV *sv) {
    STRLEN len;
    const char *p = SvPV(sv, len);
    return std::string(p, len);
}

std::string key_of(HE *he) {
    I32 len;
    char *p = Vorn_hv_iterkey(he, &len);
    return std::string(p, (size_t)len);
}

// Keys in iteration order, from a fresh start of the iterator.
std::vector<std::string> walk(HV *hv) {
    std::vector<std::string> keys;
    Vorn_hv_iterinit(hv);
    while (HE *he = Vorn_hv_iternext(hv)) keys.push_back(key_of(he));
    return keys;
}

// The bucket structure agrees with the counters: fill is the number of
// non-empty chains, keys the number of entries, and every entry lies in
// the chain its hash selects.
void expect_consistent(HV *hv) {
    I32 fill = 0, keys = 0;
    for (I32 i = 0; HvARRAY(hv) && i <= HvMAX(hv); i++) {
        if (HvARRAY(hv)[i]) fill++;
        for (HE *he = HvARRAY(hv)[i]; he; he = HeNEXT(he)) {
            keys++;
            EXPECT_EQ(HeHASH(he) & (U32)HvMAX(hv), (U32)i) << key_of(he);
        }
    }
    EXPECT_EQ(HvFILL(hv), fill);
    EXPECT_EQ(HvKEYS(hv), keys);
}

// The count the shared string table keeps for a key, 0 when it is absent.
I32 strtab_count(const std::string &key) {
    if (!VN_strtab || !HvARRAY(VN_strtab)) return 0;
    U32 hash = Vorn_hash_key(key.data(), (I32)key.size());
    for (HE *he = HvARRAY(VN_strtab)[hash & (U32)HvMAX(VN_strtab)]; he; he = HeNEXT(he))
        if (key_of(he) == key) return (I32)(intptr_t)HeVAL(he);
    return 0;
}

}  // namespace

TEST(HashKey, KnownValues) {
    struct { const char *key; I32 len; U32 hash; } cases[] = {
        {"", 0, 0},
        {"a", 1, 100},
        {"\xff", 1, 0x07FFFFFEu},  // bytes count as signed
        {"ab", 2, 3402},
        {"foo", 3, 118441},
        {"a\0b", 3, 109035},       // embedded NUL is an ordinary byte
    };
    for (auto &c : cases) EXPECT_EQ(Vorn_hash_key(c.key, c.len), c.hash) << c.key;
}

using Hash = VornTest;

TEST_F(Hash, NewHashHasNoBucketsAndFetchDoesNotMakeThem) {
    HV *hv = Vorn_newHV();
    EXPECT_EQ(SvTYPE(hv), SVt_PVHV);
    EXPECT_EQ(HvMAX(hv), 7);
    EXPECT_TRUE(SvFLAGS(hv) & SVphv_SHARED_KEYS);
    EXPECT_EQ(fetch(hv, "x"), nullptr);
    EXPECT_FALSE(Vorn_hv_exists(hv, "x", 1));
    EXPECT_EQ(HvARRAY(hv), nullptr);

    SV **svp = fetch(hv, "x", 1);  // an lvalue fetch creates the element
    ASSERT_NE(svp, nullptr);
    EXPECT_FALSE(SvOK(*svp));
    EXPECT_EQ(HvKEYS(hv), 1);
    EXPECT_EQ(fetch(hv, "x"), svp);
    Vorn_sv_free((SV *)hv);
}

TEST_F(Hash, SplitsOnTheEighthKeyInAnEmptyBucket) {
    HV *hv = Vorn_newHV();
    // "a" to "h" fall into the eight different buckets of a new hash.
    for (char c = 'a'; c < 'h'; c++) store(hv, std::string(1, c), Vorn_newSViv(c));
    EXPECT_EQ(HvMAX(hv), 7);
    EXPECT_EQ(HvFILL(hv), 7);
    store(hv, "h", Vorn_newSViv('h'));
    EXPECT_EQ(HvMAX(hv), 15);
    EXPECT_EQ(HvFILL(hv), 8);
    EXPECT_EQ(HvKEYS(hv), 8);
    expect_consistent(hv);
    for (char c = 'a'; c <= 'h'; c++) {
        SV **svp = fetch(hv, std::string(1, c));
        ASSERT_NE(svp, nullptr) << c;
        EXPECT_EQ(SvIV(*svp), c);
    }
    Vorn_sv_free((SV *)hv);
}

TEST_F(Hash, CollidingKeysDoNotSplit) {
    HV *hv = Vorn_newHV();
    // Keys whose hashes agree in the low three bits share one bucket.
    std::vector<std::string> keys;
    for (int i = 0; keys.size() < 12; i++) {
        std::string k = "k" + std::to_string(i);
        if ((Vorn_hash_key(k.data(), (I32)k.size()) & 7) == 3) keys.push_back(k);
    }
    for (auto &k : keys) store(hv, k, Vorn_newSViv(1));
    EXPECT_EQ(HvMAX(hv), 7);
    EXPECT_EQ(HvFILL(hv), 1);
    EXPECT_EQ(HvKEYS(hv), 12);
    Vorn_sv_free((SV *)hv);
}

TEST_F(Hash, StoreUnderAnExistingKeyReplacesTheValue) {
    HV *hv = Vorn_newHV();
    SV *old = Vorn_newSViv(1);
    Vorn_sv_newref(old);  // keep it observable after the hash drops it
    store(hv, "k", old);
    SV **svp = store(hv, "k", Vorn_newSViv(2));
    EXPECT_EQ(HvKEYS(hv), 1);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(SvIV(*svp), 2);
    Vorn_sv_free(old);
    Vorn_sv_free((SV *)hv);
}

// Iteration follows bucket order, and within a bucket the chain order that
// head insertion and the split produce.
TEST_F(Hash, IterationOrderFollowsTheBuckets) {
    struct { std::vector<std::string> keys, order; I32 fill, max; } cases[] = {
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         {"1", "2", "3", "10", "4", "5", "6", "7", "8", "9"}, 9, 15},
        {{"foo", "bar", "baz"}, {"foo", "baz", "bar"}, 2, 7},
    };
    for (auto &c : cases) {
        HV *hv = Vorn_newHV();
        for (auto &k : c.keys) store(hv, k, Vorn_newSViv(1));
        EXPECT_EQ(walk(hv), c.order);
        EXPECT_EQ(HvFILL(hv), c.fill);
        EXPECT_EQ(HvMAX(hv), c.max);
        Vorn_sv_free((SV *)hv);
    }
}

TEST_F(Hash, DeletingTheCurrentEntryWhileIteratingVisitsAll) {
    HV *hv = Vorn_newHV();
    for (int i = 0; i < 100; i++) store(hv, "key" + std::to_string(i), Vorn_newSViv(i));
    std::set<std::string> seen;
    Vorn_hv_iterinit(hv);
    while (HE *he = Vorn_hv_iternext(hv)) {
        std::string k = key_of(he);
        EXPECT_TRUE(seen.insert(k).second) << k;
        EXPECT_EQ(Vorn_hv_delete(hv, k.data(), (U32)k.size(), G_DISCARD), nullptr);
        EXPECT_TRUE(SvFLAGS(hv) & SVphv_LAZY_DELETE);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(HvKEYS(hv), 0);
    EXPECT_EQ(HvFILL(hv), 0);
    EXPECT_FALSE(SvFLAGS(hv) & SVphv_LAZY_DELETE);
    Vorn_sv_free((SV *)hv);
}

TEST_F(Hash, DeleteGivesAMortalCopy) {
    HV *hv = Vorn_newHV();
    SV *val = Vorn_newSVpv("value", 0);
    store(hv, "k", val);
    store(hv, "j", Vorn_newSViv(7));
    SV *got = Vorn_hv_delete(hv, "k", 1, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got, val);
    EXPECT_TRUE(SvTEMP(got));
    EXPECT_EQ(str_of(got), "value");
    EXPECT_FALSE(Vorn_hv_exists(hv, "k", 1));
    EXPECT_EQ(Vorn_hv_delete(hv, "k", 1, 0), nullptr);          // already gone
    EXPECT_EQ(Vorn_hv_delete(hv, "j", 1, G_DISCARD), nullptr);  // discarded
    EXPECT_EQ(HvKEYS(hv), 0);
    EXPECT_EQ(HvFILL(hv), 0);
    EXPECT_EQ(Vorn_hv_delete(nullptr, "k", 1, 0), nullptr);
    Vorn_sv_free((SV *)hv);
}

TEST_F(Hash, EntryFormsUseTheKeyString) {
    HV *hv = Vorn_newHV();
    SV *key = Vorn_newSViv(42);  // a number key hashes its string form "42"
    HE *he = Vorn_hv_store_ent(hv, key, Vorn_newSViv(1), 0);
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(key_of(he), "42");
    EXPECT_EQ(HeHASH(he), Vorn_hash_key("42", 2));
    EXPECT_EQ(Vorn_hv_fetch_ent(hv, key, 0, 0), he);
    EXPECT_TRUE(Vorn_hv_exists_ent(hv, key, 0));
    EXPECT_NE(fetch(hv, "42"), nullptr);
    EXPECT_EQ(str_of(Vorn_hv_iterkeysv(he)), "42");
    SV *got = Vorn_hv_delete_ent(hv, key, 0, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(SvIV(got), 1);
    EXPECT_FALSE(Vorn_hv_exists_ent(hv, key, 0));
    HE *made = Vorn_hv_fetch_ent(hv, key, 1, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(SvOK(HeVAL(made)));
    Vorn_sv_free(key);
    Vorn_sv_free((SV *)hv);
}

TEST_F(Hash, SharedKeyRecordIsCountedAcrossHashes) {
    HV *a = Vorn_newHV();
    HV *b = Vorn_newHV();
    const std::string k = "shared-key";
    store(a, k, Vorn_newSViv(1));
    store(b, k, Vorn_newSViv(2));
    SV *ksv = Vorn_newSVpv(k.c_str(), 0);
    HE *ea = Vorn_hv_fetch_ent(a, ksv, 0, 0);
    HE *eb = Vorn_hv_fetch_ent(b, ksv, 0, 0);
    Vorn_sv_free(ksv);
    ASSERT_TRUE(ea && eb);
    EXPECT_EQ(HeKEY_hek(ea), HeKEY_hek(eb));
    EXPECT_EQ(strtab_count(k), 2);
    Vorn_hv_delete(a, k.data(), (U32)k.size(), G_DISCARD);
    EXPECT_EQ(strtab_count(k), 1);
    Vorn_hv_delete(b, k.data(), (U32)k.size(), G_DISCARD);
    EXPECT_EQ(strtab_count(k), 0);
    Vorn_sv_free((SV *)a);
    Vorn_sv_free((SV *)b);
}

TEST_F(Hash, UnsharingAnUnknownKeyWarns) {
    std::string err;
    vorn_catch_fn([] { Vorn_unsharepvn("never-shared", 12, 1234); }, &err);
    EXPECT_EQ(err.rfind("Attempt to free non-existent shared string", 0), 0u) << err;
}

TEST_F(Hash, PrivateKeysStayOutOfTheStringTable) {
    HV *hv = Vorn_newHV();
    SvFLAGS(hv) &= ~SVphv_SHARED_KEYS;
    store(hv, "private-key", Vorn_newSViv(1));
    EXPECT_EQ(strtab_count("private-key"), 0);
    EXPECT_NE(fetch(hv, "private-key"), nullptr);
    Vorn_sv_free((SV *)hv);
}

TEST_F(Hash, PresizingRoundsUpAndRedistributes) {
    HV *hv = Vorn_newHV();
    Vorn_hv_ksplit(hv, 5);  // not more than the 8 planned buckets
    EXPECT_EQ(HvMAX(hv), 7);
    EXPECT_EQ(HvARRAY(hv), nullptr);
    for (int i = 0; i < 30; i++) store(hv, std::to_string(i), Vorn_newSViv(i));
    I32 before = HvMAX(hv);
    Vorn_hv_ksplit(hv, 100);
    EXPECT_LT(before, 127);
    EXPECT_EQ(HvMAX(hv), 127);
    expect_consistent(hv);
    for (int i = 0; i < 30; i++) EXPECT_NE(fetch(hv, std::to_string(i)), nullptr) << i;
    Vorn_sv_free((SV *)hv);

    HV *one = Vorn_newHV();
    store(one, "a", Vorn_newSViv(1));
    Vorn_hv_ksplit(one, 100);
    EXPECT_EQ(HvMAX(one), 127);
    EXPECT_EQ(HvFILL(one), 1);
    Vorn_sv_free((SV *)one);
}

TEST_F(Hash, CopyDuringIterationTakesEveryKeyAndLeavesTheIterator) {
    HV *src = Vorn_newHV();
    std::set<std::string> all;
    for (int i = 0; i < 20; i++) {
        all.insert(std::to_string(i));
        store(src, std::to_string(i), Vorn_newSViv(i));
    }
    std::set<std::string> seen;
    Vorn_hv_iterinit(src);
    for (int i = 0; i < 7; i++) seen.insert(key_of(Vorn_hv_iternext(src)));
    HE *current = HvEITER(src);
    // The current entry is deleted, so the copy must not see it while the
    // source's walk still continues from it.
    std::string gone = key_of(current);
    Vorn_hv_delete(src, gone.data(), (U32)gone.size(), G_DISCARD);
    all.erase(gone);

    HV *copy = Vorn_newHVhv(src);
    EXPECT_EQ(HvEITER(src), current);
    std::vector<std::string> copied = walk(copy);
    EXPECT_EQ(std::set<std::string>(copied.begin(), copied.end()), all);
    SV **svp = fetch(copy, "3");
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(*svp, *fetch(src, "3"));  // the same value, shared
    EXPECT_EQ(SvREFCNT(*svp), 2u);
    expect_consistent(copy);

    while (HE *he = Vorn_hv_iternext(src)) seen.insert(key_of(he));
    EXPECT_EQ(seen.size(), 20u);
    Vorn_sv_free((SV *)copy);
    Vorn_sv_free((SV *)src);

    HV *none = Vorn_newHV();
    HV *empty = Vorn_newHVhv(none);
    EXPECT_EQ(HvKEYS(empty), 0);
    EXPECT_EQ(HvARRAY(empty), nullptr);
    Vorn_sv_free((SV *)empty);
    Vorn_sv_free((SV *)none);
}

TEST_F(Hash, UndefForgetsBucketsAndStashName) {
    HV *hv = Vorn_newHV();
    HvNAME(hv) = strdup("Some::Package");
    for (int i = 0; i < 20; i++) store(hv, std::to_string(i), Vorn_newSViv(i));
    EXPECT_GT(HvMAX(hv), 7);
    Vorn_hv_undef(hv);
    EXPECT_EQ(HvNAME(hv), nullptr);
    EXPECT_EQ(HvARRAY(hv), nullptr);
    EXPECT_EQ(HvMAX(hv), 7);
    EXPECT_EQ(HvKEYS(hv), 0);
    EXPECT_EQ(HvFILL(hv), 0);
    store(hv, "again", Vorn_newSViv(1));
    EXPECT_EQ(HvKEYS(hv), 1);
    Vorn_sv_free((SV *)hv);
}

TEST_F(Hash, ClearKeepsTheBucketsAndResetsTheIterator) {
    HV *hv = Vorn_newHV();
    for (int i = 0; i < 20; i++) store(hv, std::to_string(i), Vorn_newSViv(i));
    I32 max = HvMAX(hv);
    Vorn_hv_iterinit(hv);
    HE *he = Vorn_hv_iternext(hv);
    std::string k = key_of(he);
    Vorn_hv_delete(hv, k.data(), (U32)k.size(), G_DISCARD);  // lazily deleted
    Vorn_hv_clear(hv);
    EXPECT_EQ(HvMAX(hv), max);
    EXPECT_NE(HvARRAY(hv), nullptr);
    EXPECT_EQ(HvKEYS(hv), 0);
    EXPECT_EQ(HvFILL(hv), 0);
    EXPECT_EQ(HvRITER(hv), -1);
    EXPECT_EQ(HvEITER(hv), nullptr);
    EXPECT_FALSE(SvFLAGS(hv) & SVphv_LAZY_DELETE);
    EXPECT_TRUE(walk(hv).empty());
    Vorn_sv_free((SV *)hv);
}

// A value's free hook stands in for a destructor: it runs while the hash
// is being emptied, and must find it already empty.
namespace {
HV *g_watched;
int g_hook_runs;
bool g_hook_saw_entries;

int watch_free(SV *, MAGIC *) {
    g_hook_runs++;
    HV *hv = g_watched;
    if (HvKEYS(hv) || HvFILL(hv) || HvEITER(hv) || fetch(hv, "other")) g_hook_saw_entries = true;
    if (!walk(hv).empty()) g_hook_saw_entries = true;
    if (g_hook_runs == 1) store(hv, "late", Vorn_newSViv(1));
    return 0;
}

MGVTBL watch_vtbl = {nullptr, nullptr, nullptr, nullptr, watch_free};

SV *watched_value() {
    SV *sv = Vorn_newSViv(1);
    Vorn_sv_magic(sv, nullptr, '~', nullptr, 0);
    Vorn_mg_find(sv, '~')->mgvirtual = &watch_vtbl;
    return sv;
}
}  // namespace

TEST_F(Hash, ClearAndUndefEmptyTheHashBeforeFreeingValues) {
    for (int undef = 0; undef < 2; undef++) {
        HV *hv = Vorn_newHV();
        g_watched = hv;
        g_hook_runs = 0;
        g_hook_saw_entries = false;
        for (int i = 0; i < 10; i++) store(hv, std::to_string(i), Vorn_newSViv(i));
        store(hv, "watched", watched_value());
        store(hv, "other", Vorn_newSViv(2));
        Vorn_hv_iterinit(hv);
        Vorn_hv_iternext(hv);
        if (undef)
            Vorn_hv_undef(hv);
        else
            Vorn_hv_clear(hv);
        EXPECT_EQ(g_hook_runs, 1);
        EXPECT_FALSE(g_hook_saw_entries);
        // What the hook stored survives a clear; undef leaves nothing.
        EXPECT_EQ(fetch(hv, "late") != nullptr, !undef);
        EXPECT_EQ(HvKEYS(hv), undef ? 0 : 1);
        expect_consistent(hv);
        Vorn_sv_free((SV *)hv);
    }
}

// A stand-in glob with its own body and a code slot; the test holds one
// reference and takes it apart again by hand, as no glob code is involved.
namespace {
struct FakeGlob {
    GV *gv;
    SV *code;
    explicit FakeGlob(U32 cvgen) {
        gv = (GV *)Vorn_newSV(0);
        Vorn_sv_upgrade((SV *)gv, SVt_PVGV);
        GvGP(gv) = (GP *)calloc(1, sizeof(GP));
        code = Vorn_newSV(0);
        GvCV(gv) = (CV *)code;
        GvCVGEN(gv) = cvgen;
    }
    ~FakeGlob() {
        free(GvGP(gv));
        GvGP(gv) = nullptr;
        gv->flags = (gv->flags & ~(U32)SVTYPEMASK) | SVt_PVMG;
        Vorn_sv_free((SV *)gv);
        Vorn_sv_free(code);
    }
};
}  // namespace

TEST_F(Hash, FreeingARealCodeEntryOfAPackageInvalidatesMethodCaches) {
    struct { bool stash; U32 cvgen; bool bumps; } cases[] = {
        {true, 0, true},    // a package's own sub
        {true, 5, false},   // a cached method
        {false, 0, false},  // a plain hash holding a glob
    };
    for (auto &c : cases) {
        HV *hv = Vorn_newHV();
        if (c.stash) HvNAME(hv) = strdup("Pkg");
        {
            FakeGlob g(c.cvgen);
            store(hv, "meth", (SV *)Vorn_sv_newref((SV *)g.gv));
            U32 gen = VN_sub_generation;
            Vorn_hv_delete(hv, "meth", 4, G_DISCARD);
            EXPECT_EQ(VN_sub_generation, gen + (c.bumps ? 1 : 0)) << c.stash << c.cvgen;
            EXPECT_EQ(SvREFCNT(g.gv), 1u);
        }
        Vorn_sv_free((SV *)hv);
    }
}

// A tied hash keeps no values: fetches hand out elements whose element
// magic carries the key to the tie, and a store only gives the value that
// magic. No tie method is called here.
TEST_F(Hash, TiedHashHandsOutMagicalElements) {
    HV *hv = Vorn_newHV();
    Vorn_sv_magic((SV *)hv, nullptr, 'P', nullptr, 0);

    SV **svp = fetch(hv, "k");
    ASSERT_EQ(svp, &VN_hv_fetch_sv);
    MAGIC *mg = Vorn_mg_find(*svp, 'p');
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(std::string(mg->mgptr, (size_t)mg->mglen), "k");

    SV *key = Vorn_newSVpv("e", 0);
    HE *he = Vorn_hv_fetch_ent(hv, key, 0, 0);
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(he, VN_hv_fetch_ent_mh);
    EXPECT_EQ(HeKLEN(he), HEf_SVKEY);
    EXPECT_NE(HeSVKEY(he), key);  // a private copy of the key
    EXPECT_EQ(key_of(he), "e");
    MAGIC *emg = Vorn_mg_find(HeVAL(he), 'p');
    ASSERT_NE(emg, nullptr);
    EXPECT_EQ(emg->mglen, HEf_SVKEY);
    EXPECT_EQ((SV *)emg->mgptr, HeSVKEY(he));

    SV *val = Vorn_newSViv(1);
    EXPECT_EQ(Vorn_hv_store(hv, "k", 1, val, 0), nullptr);
    EXPECT_NE(Vorn_mg_find(val, 'p'), nullptr);
    EXPECT_EQ(HvARRAY(hv), nullptr);
    Vorn_sv_free(val);
    Vorn_sv_free(key);
    Vorn_sv_free((SV *)hv);
}

TEST_F(Hash, IteratorOnANullHashCroaks) {
    std::string err;
    EXPECT_NE(vorn_catch_fn([] { Vorn_hv_iterinit(nullptr); }, &err), 0);
    EXPECT_EQ(err.rfind("Bad hash", 0), 0u) << err;
}

TEST_F(Hash, IterationHelpers) {
    HV *hv = Vorn_newHV();
    store(hv, "", Vorn_newSViv(5));  // the empty key is a key like any other
    Vorn_hv_iterinit(hv);
    char *key;
    I32 len = -1;
    SV *val = Vorn_hv_iternextsv(hv, &key, &len);
    ASSERT_NE(val, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(SvIV(val), 5);
    SV *ksv = Vorn_hv_iterkeysv(HvEITER(hv));
    EXPECT_TRUE(SvPOK(ksv));
    EXPECT_EQ(str_of(ksv), "");
    EXPECT_EQ(Vorn_hv_iterval(hv, HvEITER(hv)), val);
    EXPECT_EQ(Vorn_hv_iternextsv(hv, &key, &len), nullptr);
    EXPECT_EQ(HvRITER(hv), -1);
    EXPECT_EQ(Vorn_hv_iterinit(hv), 1);
    Vorn_sv_free((SV *)hv);
}
