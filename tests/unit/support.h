// Shared fixture for the unit tests: one constructed interpreter per test,
// destructed at level 2 so that any leak or imbalance shows on stderr.
#pragma once
#include <vorn.h>
#include <gtest/gtest.h>
#include <string>

class VornTest : public ::testing::Test {
protected:
    VornInterpreter *interp = nullptr;
    void SetUp() override;
    void TearDown() override;
};

// Runs fn inside a jump environment. Returns the jump code (0 when fn
// returned normally); *err receives what was written to stderr meanwhile.
int vorn_catch(void (*fn)(void *), void *arg, std::string *err = nullptr);

// Same with a capture-less lambda or any callable, for brevity.
template <class F> int vorn_catch_fn(F f, std::string *err = nullptr) {
    return vorn_catch([](void *p) { (*static_cast<F *>(p))(); }, &f, err);
}

// The string value of an SV as a std::string.
std::string sv_str(SV *sv);
