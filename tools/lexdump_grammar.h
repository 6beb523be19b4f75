// lexdump_grammar.h - the little of the parser a token dump needs: some
// tokenizer state is set by grammar actions, not by the tokenizer. A
// finished statement expects a statement, a finished subscript an
// operator, and a finished my declaration ends the declaring. Without a
// parser, a dump (the lexdump tool, the tokenizer's tests) sets them where
// the parser would, after each token.
#pragma once
#include <vorn.h>

struct grammar_emulation {
    int parens = 0;
    int braces = 0;
    int my_parens = -1;
    bool subscript[4096] = {};
};

inline void grammar_end_my(grammar_emulation &g) {
    VN_in_my = false;
    VN_in_my_stash = 0;
    g.my_parens = -1;
}

// t was just returned; expect_before is what the parser expected before.
inline void grammar_after_token(grammar_emulation &g, int t, int expect_before) {
    switch (t) {
    case '(':
        g.parens++;
        break;
    case ')':
        if (g.parens) g.parens--;
        if (g.parens == g.my_parens) grammar_end_my(g);
        break;
    case T_MY:
        g.my_parens = g.parens;
        break;
    case T_PRIVATEREF:
        if (g.parens == g.my_parens) grammar_end_my(g);
        break;
    case '{':
    case T_HASHBRACK:
        if (g.braces < 4096) g.subscript[g.braces] = t == '{' && expect_before == XOPERATOR;
        g.braces++;
        break;
    case '}':
        if (g.braces > 0 && --g.braces < 4096 && g.subscript[g.braces]) VN_expect = XOPERATOR;
        break;
    case ';':
        if (!g.parens) VN_expect = XSTATE;
        break;
    default:
        break;
    }
}
