/*
 * Builds and tears down one interpreter per test and runs callbacks under a jump environment;
 * teardown fails the test when destruction writes anything to stderr.
 */
#include "support.h"

void VornTest::SetUp() {
    interp = vorn_alloc();
    vorn_construct(interp);
    VN_vorn_destruct_level = 2;
}

void VornTest::TearDown() {
    testing::internal::CaptureStderr();
    vorn_destruct(interp);
    std::string err = testing::internal::GetCapturedStderr();
    vorn_free(interp);
    EXPECT_EQ(err, "") << "destruction reported problems";
}

int vorn_catch(void (*fn)(void *), void *arg, std::string *err) {
    dJUMP_ENV;
    // Volatile, because it is read after a jump may have re-entered this frame.
    volatile int ret;
    if (err) testing::internal::CaptureStderr();
    JUMP_ENV_PUSH(ret);
    if (ret == 0) fn(arg);
    JUMP_ENV_POP;
    if (err) *err = testing::internal::GetCapturedStderr();
    return ret;
}

std::string sv_str(SV *sv) {
    STRLEN len = 0;
    char *p = Vorn_sv_pvn(sv, &len);
    return std::string(p, len);
}
