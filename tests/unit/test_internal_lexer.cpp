// The tokenizer's hidden pieces: the queue of pushed-back tokens.
#include "support.h"
#include "compiler/toke_internal.h"

namespace {

class LexerQueueTest : public VornTest {
protected:
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        Vorn_push_scope();
        Vorn_lex_start(Vorn_sv_2mortal(Vorn_newSVpv("1;", 0)));
    }
    void TearDown() override {
        Vorn_pop_scope();
        VornTest::TearDown();
    }
};

// Delivered last-in first-out; the state and expectation in force when
// the first token was queued come back once the queue is empty.
TEST_F(LexerQueueTest, DeliversLastInFirstOut) {
    VN_expect = XBLOCK;
    toke_force_ival('(', 0);
    VN_expect = XTERM;
    toke_force_ival(T_FUNC, OP_JOIN);
    EXPECT_EQ(VN_lex_state, LEX_KNOWNEXT);
    EXPECT_EQ(Vorn_yylex(), T_FUNC);
    EXPECT_EQ(VN_yylval.ival, OP_JOIN);
    EXPECT_EQ(Vorn_yylex(), '(');
    EXPECT_EQ(VN_lex_state, LEX_NORMAL);
    EXPECT_EQ(VN_expect, XBLOCK);
}

TEST_F(LexerQueueTest, QueuingBelowComesLast) {
    toke_force_ival(T_WORD, 0);
    toke_force_op_under(T_THING, 0);
    EXPECT_EQ(Vorn_yylex(), T_WORD);
    EXPECT_EQ(Vorn_yylex(), T_THING);
}

TEST_F(LexerQueueTest, OverflowIsAPanicNotAnOverrun) {
    for (int i = 0; i < 5; i++) toke_force_ival(',', 0);
    std::string err;
    EXPECT_EQ(vorn_catch_fn([] { toke_force_ival(',', 0); }, &err), 2);
    EXPECT_EQ(err.substr(0, 12), "panic: yylex");
    EXPECT_EQ(vorn_catch_fn([] { toke_force_op_under(T_THING, 0); }, &err), 2);
    EXPECT_EQ(VN_nexttoke, 5);
}

} // namespace
