// The sort's quicksort on its own: the order it produces, the stability of
// short runs, and an intact array when a comparison dies.
#include "support.h"
#include "runtime/ctl_internal.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Holds the SVs a test sorts and owns one reference to each. The sort moves pointers inside items,
// so TearDown can free them in whatever order a finished or aborted sort left them.
class Quicksort : public VornTest {
protected:
    std::vector<SV *> items;
    // Items whose integer is the sort key and whose float records where
    // the item started.
    void make(const std::vector<IV> &keys) {
        for (size_t i = 0; i < keys.size(); i++) {
            SV *sv = Vorn_newSViv(keys[i]);
            // The float needs a body with a numeric slot, so the SV is upgraded before SvNVX is
            // written; by_key reads only SvIVX, so the float has no effect on the order.
            Vorn_sv_upgrade(sv, SVt_PVNV);
            SvNVX(sv) = (NV)i;
            items.push_back(sv);
        }
    }
    void TearDown() override {
        for (SV *sv : items) Vorn_sv_free(sv);
        VornTest::TearDown();
    }
};

int compares;
int die_at;
I32 by_key(SV *a, SV *b) {
    // The count is raised before the test, so die_at 1 dies at the first comparison; -1 is never
    // reached, as compares starts at 0 and rises.
    if (++compares == die_at) Vorn_croak("stop\n");
    return SvIVX(a) < SvIVX(b) ? -1 : SvIVX(a) > SvIVX(b);
}

TEST_F(Quicksort, OrdersRandomNearlyOrderedAndDuplicateHeavyInput) {
    std::mt19937 rng(5);
    for (int n : {0, 1, 2, 5, 6, 7, 8, 13, 64, 500, 3000}) {
        for (int shape = 0; shape < 4; shape++) {
            std::vector<IV> keys(n);
            for (int i = 0; i < n; i++) {
                switch (shape) {
                case 0: keys[i] = (IV)(rng() % 100000); break;
                case 1: keys[i] = i; break;
                case 2: keys[i] = n - i; break;
                default: keys[i] = (IV)(rng() % 3); break;
                }
            }
            for (SV *sv : items) Vorn_sv_free(sv);
            items.clear();
            make(keys);
            compares = 0;
            die_at = -1;
            vn_quicksort(items.data(), (I32)items.size(), by_key);
            std::sort(keys.begin(), keys.end());
            for (int i = 0; i < n; i++) ASSERT_EQ(SvIVX(items[i]), keys[i]) << "n=" << n << " shape=" << shape;
        }
    }
}

TEST_F(Quicksort, ShortRunsKeepEqualItemsInOrder) {
    make({2, 1, 2, 1, 2, 1});
    die_at = -1;
    vn_quicksort(items.data(), (I32)items.size(), by_key);
    std::vector<int> from;
    for (SV *sv : items) from.push_back((int)SvNVX(sv));
    // The three 1s started at places 1, 3 and 5, the three 2s at 0, 2 and 4.
    EXPECT_EQ(from, (std::vector<int>{1, 3, 5, 0, 2, 4}));
}

// At whatever comparison the die comes, each item is still there once.
TEST_F(Quicksort, ADyingComparisonLeavesEveryItemOnce) {
    std::mt19937 rng(9);
    std::vector<IV> keys(300);
    for (IV &k : keys) k = (IV)(rng() % 50);
    make(keys);
    std::vector<SV *> all = items;
    // Sorting both lists by address makes the check independent of how far the quicksort got: a
    // lost or doubled pointer still shows.
    std::sort(all.begin(), all.end());
    for (die_at = 1; die_at < 3000; die_at += 37) {
        compares = 0;
        std::string err;
        int code = vorn_catch_fn([&] { vn_quicksort(items.data(), (I32)items.size(), by_key); }, &err);
        // No die means the sort finished in fewer than die_at comparisons, so larger values would
        // test nothing new.
        if (code == 0) break;
        ASSERT_EQ(err, "stop\n");
        VN_statusvalue = 0;
        std::vector<SV *> now = items;
        std::sort(now.begin(), now.end());
        ASSERT_EQ(now, all) << "after a die at comparison " << die_at;
    }
}

}  // namespace
