// test_parser.cpp - the parse automaton driven directly: what it returns
// and counts, error recovery, and what it hands back to a parse it
// interrupted, also when it is left by a die.
#include "support.h"

namespace {

class ParserTest : public VornTest {
protected:
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
    }
    // A unit of its own, in a scope of its own that the test leaves.
    void start(const char *text) {
        ENTER;
        Vorn_start_subparse(0, 0);
        SAVEFREESV(VN_compcv);
        Vorn_lex_start(Vorn_sv_2mortal(Vorn_newSVpv(text, 0)));
        VN_error_count = 0;
    }
    // The program a parse built, thrown away while its pad is current.
    void leave() {
        Vorn_op_free(VN_main_root);
        VN_main_root = VN_main_start = nullptr;
        LEAVE;
    }
    int parse(std::string *err) {
        int result = -1;
        int jumped = vorn_catch_fn([&] { result = Vorn_yyparse(); }, err);
        EXPECT_EQ(jumped, 0);
        return result;
    }
};

TEST_F(ParserTest, AcceptedProgramIsBuilt) {
    start("$x = 1; print $x;");
    std::string err;
    EXPECT_EQ(parse(&err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(VN_error_count, 0);
    EXPECT_EQ(VN_yynerrs, 0);
    EXPECT_NE(VN_main_root, nullptr);
    leave();
}

// After an error three tokens must be shifted before another is
// reported: "+;" shifts two, so the second error goes unreported, while
// "2 +;" shifts three first.
TEST_F(ParserTest, ErrorsAreReportedAfterThreeShiftedTokens) {
    struct Case {
        const char *text;
        int reported;
    } cases[] = {{"1 +; +;", 1}, {"1 +; 2 +;", 2}, {"1 +; 2 +; 3;", 2}};
    for (const Case &c : cases) {
        start(c.text);
        std::string err;
        EXPECT_EQ(parse(&err), 0) << c.text;
        EXPECT_EQ(VN_yynerrs, c.reported) << c.text;
        EXPECT_EQ(VN_error_count, c.reported) << c.text;
        size_t n = 0;
        for (size_t at = err.find("syntax error"); at != std::string::npos; at = err.find("syntax error", at + 1)) n++;
        EXPECT_EQ(n, (size_t)c.reported) << err;
        leave();
    }
}

// No state below the error can continue after it: the parse is given up.
TEST_F(ParserTest, UnrecoverableErrorAbandonsTheParse) {
    start("{");
    std::string err;
    EXPECT_EQ(parse(&err), 1);
    EXPECT_NE(err.find("syntax error"), std::string::npos) << err;
    LEAVE;
}

// The variables of the parse that was interrupted come back when the
// inner parse's scope is left.
TEST_F(ParserTest, InterruptedParseGetsItsVariablesBack) {
    VN_yychar = 300;
    VN_yylval.ival = 11;
    VN_yyval.ival = 12;
    VN_yyerrflag = 2;
    VN_yynerrs = 7;
    VN_yydebug = 1;
    start("1 +; 2;");
    std::string err;
    EXPECT_EQ(parse(&err), 0);
    EXPECT_EQ(VN_yynerrs, 1);
    leave();
    EXPECT_EQ(VN_yychar, 300);
    EXPECT_EQ(VN_yylval.ival, 11);
    EXPECT_EQ(VN_yyval.ival, 12);
    EXPECT_EQ(VN_yyerrflag, 2);
    EXPECT_EQ(VN_yynerrs, 7);
    EXPECT_EQ(VN_yydebug, 1);
}

// A die in the middle (here the tokenizer's, for a string that does not
// end) leaves the stacks and their ops to the clean-up; the sanitizer
// build sees anything left behind.
TEST_F(ParserTest, DieDuringParseRestoresAndReleases) {
    VN_yychar = 258;
    VN_yynerrs = 4;
    start("$x = [1, 2, (3, 4 + 'unterminated");
    std::string err;
    int jumped = vorn_catch_fn([] { Vorn_yyparse(); }, &err);
    EXPECT_NE(jumped, 0);
    EXPECT_NE(err.find("Can't find string terminator"), std::string::npos) << err;
    LEAVE;
    EXPECT_EQ(VN_yychar, 258);
    EXPECT_EQ(VN_yynerrs, 4);
}

}  // namespace
