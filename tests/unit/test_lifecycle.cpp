// Construction, destruction at every level, and the exit paths.
#include "support.h"
#include <errno.h>
#include <string.h>

// Exercises the interpreter from allocation to release, then the ways a script can end. The
// lifecycle tests go through alloc, construct, destruct and free in that order, setting the
// destruct level after construction because constructing leaves it at 0. The exit tests share the
// global VN_statusvalue: with a catching frame the exit call comes back as code 2 with the status
// stored, and without one the process itself ends, so those cases run in a death-test child.
TEST(Lifecycle, NullHandleDoesNothing) {
    VornInterpreter *before = VN_curinterp;
    SV *linestr = VN_linestr;
    I32 status = VN_statusvalue;
    // Null still becomes the current interpreter, while the other globals keep the values saved
    // above.
    vorn_construct(nullptr);
    EXPECT_EQ(VN_curinterp, nullptr);
    EXPECT_EQ(VN_linestr, linestr);
    EXPECT_EQ(VN_statusvalue, status);
    vorn_destruct(nullptr);
    (void)before;
}

TEST(Lifecycle, ConstructionState) {
    VornInterpreter *p = vorn_alloc();
    vorn_construct(p);
    EXPECT_EQ(VN_curinterp, p);
    for (SV *sv : {&VN_sv_undef, &VN_sv_yes, &VN_sv_no}) {
        EXPECT_TRUE(SvREADONLY(sv));
        EXPECT_EQ(sv->refcnt, 0x7FFFFFFFu);
    }
    EXPECT_EQ(sv_str(&VN_sv_yes), "1");
    EXPECT_EQ(SvIVX(&VN_sv_yes), 1);
    EXPECT_EQ(sv_str(&VN_sv_no), "");
    EXPECT_EQ(SvNVX(&VN_sv_no), 0.0);
    EXPECT_EQ(sv_str(VN_patchlevel), "5.00553");
    EXPECT_EQ(VN_lex_state, 11);
    EXPECT_EQ(VN_scopestack_ix, 1);
    EXPECT_EQ(VN_tmps_ix, -1);
    EXPECT_EQ(VN_statusvalue, 0);
    EXPECT_EQ(VN_laststype, 234);
    EXPECT_EQ(VN_copline, 0xFFFF);
    EXPECT_EQ(VN_sub_generation, 1u);
    EXPECT_STREQ(VN_chopset, " \n-");
    EXPECT_EQ(VN_top_env, &VN_start_env);
    EXPECT_EQ(VN_start_env.ret, -1);
    EXPECT_EQ(VN_start_env.must_catch, 1);
    VN_vorn_destruct_level = 1;
    vorn_destruct(p);
    vorn_free(p);
}

TEST(Lifecycle, FullTeardownCanConstructAgain) {
    for (int round = 0; round < 3; round++) {
        VornInterpreter *p = vorn_alloc();
        vorn_construct(p);
        EXPECT_EQ(VN_vorn_destruct_level, 0);
        // Never released here, so a zero VN_sv_count after destruction shows that teardown
        // reclaimed it.
        SV *kept = Vorn_newSVpv("leaks into the sweep", 0);
        (void)kept;
        VN_vorn_destruct_level = 1;
        testing::internal::CaptureStderr();
        vorn_destruct(p);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(VN_sv_count, 0);
        vorn_free(p);
    }
}

TEST(Lifecycle, ImbalanceIsReportedAtLevelTwo) {
    VornInterpreter *p = vorn_alloc();
    vorn_construct(p);
    VN_vorn_destruct_level = 2;
    // Deliberately left without a LEAVE, which gives the count of 1 in the expected message.
    ENTER;
    testing::internal::CaptureStderr();
    vorn_destruct(p);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unbalanced scopes: 1 more ENTERs than LEAVEs\n");
    vorn_free(p);
}

class Exit : public VornTest {};

TEST_F(Exit, StatusRules) {
    // Only the low 16 bits are kept, so 0x12345 becomes 0x2345 and 256 stays 256; all ones is the
    // exception and gives -1.
    struct Case { U32 arg; I32 status; } cases[] = {
        {0x12345, 0x2345}, {(U32)-1, -1}, {1, 1}, {0, 0}, {256, 256},
    };
    for (const Case &c : cases) {
        int code = vorn_catch_fn([&] { Vorn_my_exit(c.arg); });
        EXPECT_EQ(code, 2);
        EXPECT_EQ(VN_statusvalue, c.status) << c.arg;
    }
    VN_statusvalue = 0;
}

TEST_F(Exit, FailureExitStatus) {
    // A nonzero errno wins; otherwise the status shifted right by 8 is used, so 0x0300 gives 3,
    // and a zero result falls back to 255.
    struct Case { int err; I32 before; I32 status; } cases[] = {
        {0, 0, 255}, {0, 0x0300, 3}, {2, 0, 2},
    };
    for (const Case &c : cases) {
        VN_statusvalue = c.before;
        // errno is set right before the call so that nothing in between can change it.
        int code = vorn_catch_fn([&] { errno = c.err; Vorn_my_failure_exit(); });
        EXPECT_EQ(code, 2);
        EXPECT_EQ(VN_statusvalue, c.status);
    }
    VN_statusvalue = 0;
}

// The status is first cut to 0x2345, and the process exit code keeps just its low byte, 0x45.
TEST(ExitDeath, ExitWithoutFrameEndsTheProcess) {
    EXPECT_EXIT(
        {
            VornInterpreter *p = vorn_alloc();
            vorn_construct(p);
            Vorn_my_exit(0x12345);
        },
        testing::ExitedWithCode(0x45), "");
}

// Clearing errno makes the 255 fallback apply.
TEST(ExitDeath, CroakWithoutEvalPrintsAndFails) {
    EXPECT_EXIT(
        {
            VornInterpreter *p = vorn_alloc();
            vorn_construct(p);
            errno = 0;
            Vorn_croak("boom");
        },
        testing::ExitedWithCode(255), "^boom\\.\n$");
}
