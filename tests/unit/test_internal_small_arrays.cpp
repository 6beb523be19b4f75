// Small arrays made and dropped in line: the in-line maker against
// Vorn_av_make for each kind of source and each place of a source that
// needs the general setter, and the last reference to a plain array
// releasing it, its elements and itself in order.
#include "support.h"
#include "values/sv_body_internal.h"

#include <vector>

namespace {

class SmallArrays : public VornTest {};

// Flags, forms and referent of every element, for comparing two arrays.
std::string describe(AV *av) {
    std::string out = std::to_string(AvFILLp(av)) + "/" + std::to_string(AvMAX(av));
    for (I32 i = 0; i <= AvFILLp(av); i++) {
        SV *sv = AvARRAY(av)[i];
        char buf[64];
        snprintf(buf, sizeof buf, " %x:", (unsigned)sv->flags);
        out += buf;
        if (SvROK(sv)) out += "ref" + std::to_string((uintptr_t)SvRV(sv));
        else if (SvOK(sv)) out += sv_str(sv);
        out += Vorn_sv_tainted(sv) ? "!" : "";
    }
    return out;
}

// Each list of up to two sources, plain or not in either place, comes out
// of the in-line maker as Vorn_av_make makes it, counting each referent
// once more; with tainting on the maker declines and Vorn_av_make taints.
TEST_F(SmallArrays, InLineMakerMatchesAvMake) {
    SV *target = Vorn_newSViv(1);
    SV *ref = Vorn_newRV(target);
    SV *overloaded = Vorn_newRV(target);
    overloaded->flags |= SVf_OVERLOADED;
    SV *iv = Vorn_newSViv(-7), *nv = Vorn_newSVnv(0.25), *str = Vorn_newSVpv("str", 0);
    SV *both = Vorn_newSViv(3);
    (void)SvNV(both);
    std::vector<std::vector<SV *>> lists = {
        {}, {iv}, {nv}, {ref}, {str}, {iv, ref}, {overloaded, nv}, {str, iv}, {ref, str}, {both, both}, {nullptr, iv},
        {iv, nullptr}, {iv, nv, ref},
    };
    for (bool taint : {false, true}) {
        for (auto &list : lists) {
            // Arrays of two, made and dropped, leave blocks on the small list.
            AV *pairs[2];
            for (AV *&pair : pairs) pair = Vorn_av_make(2, std::vector<SV *>{iv, iv}.data());
            for (AV *pair : pairs) Vorn_sv_free((SV *)pair);
            SCOPED_TRACE(testing::Message() << list.size() << " sources" << (taint ? " tainted" : ""));
            SV **strp = list.data();
            I32 size = (I32)list.size();
            U32 refs = SvREFCNT(target);
            VN_tainting = VN_tainted = taint;
            AV *quick = vorn_try_make_small_av(size, strp);
            AV *general = Vorn_av_make(size, strp);
            VN_tainting = VN_tainted = false;
            if (taint || size > VORN_SMALL_BLOCK_SLOTS) {
                EXPECT_EQ(quick, nullptr);
            } else {
                ASSERT_NE(quick, nullptr);
                EXPECT_EQ(quick->flags, general->flags);
                EXPECT_EQ(AvFLAGS(quick), AvFLAGS(general));
                EXPECT_EQ(describe(quick), describe(general));
                Vorn_sv_free((SV *)quick);
            }
            Vorn_sv_free((SV *)general);
            EXPECT_EQ(SvREFCNT(target), refs);
        }
    }
    for (SV *sv : {ref, overloaded, iv, nv, str, both, target}) Vorn_sv_free(sv);
}

// The drop of a reference that is the last owner of a plain array: the
// array is emptied last element first (a nested array before the element
// in front of it), every head goes back, and a referent with another
// owner only loses a count.
std::vector<IV> released;
int record_free(SV *sv, MAGIC *) {
    released.push_back(SvIVX(sv));
    return 0;
}
MGVTBL record_vtbl = {nullptr, nullptr, nullptr, nullptr, record_free};

SV *watched(IV n) {
    SV *sv = Vorn_newSViv(n);
    Vorn_sv_magic(sv, nullptr, '~', nullptr, 0);
    SvMAGIC(sv)->mgvirtual = &record_vtbl;
    return sv;
}

TEST_F(SmallArrays, LastReferenceReleasesItsPlainArray) {
    I32 before = VN_sv_count;
    AV *kept = Vorn_newAV();
    AV *inner = Vorn_newAV();
    Vorn_av_push(inner, watched(2));
    Vorn_av_push(inner, watched(3));
    AV *outer = Vorn_newAV();
    Vorn_av_push(outer, watched(1));
    Vorn_av_push(outer, Vorn_newRV_noinc((SV *)inner));
    Vorn_av_push(outer, Vorn_newRV((SV *)kept));
    Vorn_av_push(outer, Vorn_newRV_noinc((SV *)Vorn_newAV()));
    Vorn_av_push(outer, watched(4));
    SV *rv = Vorn_newRV_noinc((SV *)outer);
    released.clear();
    Vorn_sv_free(rv);
    EXPECT_EQ(released, (std::vector<IV>{4, 3, 2, 1}));
    EXPECT_EQ(SvREFCNT(kept), 1u);
    Vorn_sv_free((SV *)kept);
    EXPECT_EQ(VN_sv_count, before);
}

}  // namespace
