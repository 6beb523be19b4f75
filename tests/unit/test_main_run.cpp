// test_main_run.cpp - vorn_parse and vorn_run as a host calls them: their
// results for a missing interpreter, an exit in either phase, a fatal
// error, and a second parse on the same interpreter.
#include "support.h"

#include <vector>

namespace {

class MainRunTest : public VornTest {
protected:
    std::vector<std::string> words;
    std::vector<char *> argv;

    // vorn_parse with the command line vorn args...; stderr in *err.
    int parse(std::initializer_list<const char *> args, std::string *err = nullptr) {
        words.assign(1, "vorn");
        for (const char *a : args) words.push_back(a);
        argv.clear();
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        if (err) testing::internal::CaptureStderr();
        int status = vorn_parse(interp, nullptr, (int)words.size(), argv.data(), nullptr);
        if (err) *err = testing::internal::GetCapturedStderr();
        return status;
    }
};

TEST_F(MainRunTest, WithoutInterpreter) {
    char name[] = "vorn";
    char *args[] = {name, nullptr};
    EXPECT_EQ(vorn_parse(nullptr, nullptr, 1, args, nullptr), 255);
    EXPECT_EQ(vorn_run(nullptr), 255);
}

TEST_F(MainRunTest, ExitStatusOfTheRun) {
    ASSERT_EQ(parse({"-e", "$x = 1; exit 5; $x = 2"}), 0);
    EXPECT_EQ(vorn_run(interp), 5);
    EXPECT_EQ(SvIV(GvSV(Vorn_gv_fetchpv("x", 0, SVt_PV))), 1);
}

TEST_F(MainRunTest, CompilationErrorsEndTheParse) {
    std::string err;
    int status = parse({"-e", "1 < 2 < 3;"}, &err);
    EXPECT_NE(status, 0);
    EXPECT_EQ(err,
              "syntax error at -e line 1, near \"2 <\"\n"
              "Execution of -e aborted due to compilation errors.\n");
}

// A second parse replaces the first program; the command line is read
// afresh.
TEST_F(MainRunTest, ParsingAgain) {
    ASSERT_EQ(parse({"-e", "$first = 1;"}), 0);
    OP *first_root = VN_main_root;
    ASSERT_NE(first_root, nullptr);
    ASSERT_EQ(parse({"-s", "-e", "$second = $flag;", "--", "-flag=on"}), 0);
    EXPECT_NE(VN_main_root, nullptr);
    EXPECT_EQ(vorn_run(interp), 0);
    EXPECT_EQ(sv_str(GvSV(Vorn_gv_fetchpv("second", 0, SVt_PV))), "on");
    GV *first = Vorn_gv_fetchpv("first", 0, SVt_PV);
    EXPECT_TRUE(!first || !SvOK(GvSV(first)));
}

// exit while compiling ends the parse with its status; the program is
// never run.
TEST_F(MainRunTest, ExitWhileCompiling) {
    EXPECT_EQ(parse({"-e", "BEGIN { exit 3 } $x = 1;"}), 3);
    GV *gv = Vorn_gv_fetchpv("x", 0, SVt_PV);
    EXPECT_TRUE(!gv || !SvOK(GvSV(gv)));
}

}  // namespace
