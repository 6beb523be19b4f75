// The tokenizer: tokens of literals, operators, strings, here-documents,
// numbers, keywords and the heuristics that depend on what the parser
// expects; the compile errors and their context; source input.
#include "support.h"
#include "../../tools/lexdump_grammar.h"
#include <stdio.h>
#include <string>
#include <vector>

namespace {

// Indexed by token code minus 257, so the order here must be the numeric order of the T_
// constants: WORD is code 257 and ARROW, the 58th name, is 314. Codes below 257 are shown as
// characters and have no entry.
const char *const token_names[] = {
    "WORD",     "METHOD",    "FUNCMETH", "THING",    "PMFUNC",  "PRIVATEREF", "FUNC0SUB", "UNIOPSUB",
    "LSTOPSUB", "LABEL",     "FORMAT",   "SUB",      "ANONSUB", "PACKAGE",    "USE",      "WHILE",
    "UNTIL",    "IF",        "UNLESS",   "ELSE",     "ELSIF",   "CONTINUE",   "FOR",      "LOOPEX",
    "DOTDOT",   "FUNC0",     "FUNC1",    "FUNC",     "UNIOP",   "LSTOP",      "RELOP",    "EQOP",
    "MULOP",    "ADDOP",     "DOLSHARP", "DO",       "HASHBRACK", "NOAMP",    "LOCAL",    "MY",
    "OROP",     "ANDOP",     "NOTOP",    "ASSIGNOP", "OROR",    "ANDAND",     "BITOROP",  "BITANDOP",
    "SHIFTOP",  "MATCHOP",   "UMINUS",   "REFGEN",   "POWOP",   "PREINC",     "PREDEC",   "POSTINC",
    "POSTDEC",  "ARROW",
};
// Catches a token added or removed without its name; two names in the wrong order would still
// pass.
static_assert(sizeof token_names / sizeof token_names[0] == T_ARROW - 256, "one name per token");

// Tokens whose value is an op in VN_yylval.opval. token_text prints that op and run collects it
// for freeing, so a token missing here would leak its op, and one listed wrongly would have
// another union member read as a pointer.
bool carries_op(int t) {
    return t == T_WORD || t == T_METHOD || t == T_FUNCMETH || t == T_THING || t == T_PMFUNC || t == T_PRIVATEREF ||
           t == T_FUNC0SUB || t == T_UNIOPSUB || t == T_LSTOPSUB;
}

// Tokens whose value is an op number in VN_yylval.ival, used as an index into VN_op_name. ANDOP,
// NOTOP, OROR and the increments are not listed, so they appear as a bare name.
bool carries_opnum(int t) {
    switch (t) {
    case T_LOOPEX: case T_FUNC0: case T_FUNC1: case T_FUNC: case T_UNIOP: case T_LSTOP: case T_RELOP: case T_EQOP:
    case T_MULOP: case T_ADDOP: case T_OROP: case T_ASSIGNOP: case T_BITOROP: case T_BITANDOP: case T_SHIFTOP:
    case T_MATCHOP: case T_POWOP:
        return true;
    default:
        return false;
    }
}

// A const as text: strings quoted (words bare), numbers as written.
std::string const_text(SV *sv, bool word) {
    // A null SV and an undefined one read the same, so neither reaches the flag tests and body
    // reads below.
    if (!sv || !SvOK(sv)) return "undef";
    // The string form is tried first, so a constant that holds text is quoted even when it looks
    // like a number: __LINE__ gives THING="1", while the literal 1 gives THING=1.
    if (SvPOK(sv)) {
        std::string s;
        for (STRLEN i = 0; i < SvCUR(sv); i++) {
            // Going through unsigned char keeps bytes from 128 up positive, so they take the hex
            // branch: the three bytes of \x{263A} print as \xE2\x98\xBA. Backslashes and quotes
            // are not escaped, so they appear in the expected texts as the constant holds them.
            unsigned char c = (unsigned char)SvPVX(sv)[i];
            char buf[8];
            if (c == '\n')
                s += "\\n";
            else if (c == '\t')
                s += "\\t";
            else if (c < 32 || c >= 127)
                snprintf(buf, sizeof buf, "\\x%02X", c), s += buf;
            else
                s += (char)c;
        }
        return word ? s : "\"" + s + "\"";
    }
    // Integers print exactly. Fifteen significant digits keep a large double such as 3000000000
    // free of an exponent and 0.01 free of rounding noise.
    char buf[64];
    if (SvIOK(sv))
        snprintf(buf, sizeof buf, "%ld", (long)SvIVX(sv));
    else
        snprintf(buf, sizeof buf, "%.15g", SvNVX(sv));
    return buf;
}

// A constant shows its value and other ops show their name, which is why qw(a b) reads THING=list
// but qw(a) reads THING="a". Only T_THING strings are quoted; for the other tokens the text is a
// name.
std::string op_text(OP *o, int t) {
    if (!o) return "null";
    if (o->op_type == OP_CONST) return const_text(((SVOP *)o)->op_sv, t != T_THING);
    return VN_op_name[o->op_type];
}

// One token as NAME=value, or the character itself.
std::string token_text(int t) {
    // Must run before the next Vorn_yylex, which reuses VN_yylval. The result is a copy, so the op
    // or label behind it may be freed afterwards.
    if (t == 0) return "EOF";
    if (t < 257) return std::string(1, (char)t);
    std::string s = token_names[t - 257];
    if (carries_op(t)) return s + "=" + op_text(VN_yylval.opval, t);
    // A plain assignment carries op number 0 and would otherwise print the name of op 0. It reads
    // ASSIGNOP== , the first = being the separator, while x= reads ASSIGNOP=repeat.
    if (carries_opnum(t)) return s + "=" + (t == T_ASSIGNOP && !VN_yylval.ival ? "=" : VN_op_name[VN_yylval.ival]);
    if (t == T_LABEL) return s + "=" + VN_yylval.pval;
    if (t == T_DOTDOT) return s + (VN_yylval.ival ? "=..." : "=..");
    return s;
}

// Drives the tokenizer without a parser. start_text or lex_file sets the source, run pulls tokens
// until code 0, and joined turns the collected texts into one line. Starting a new text clears
// tokens and texts but not ops, so ops[0] is the first op since the last release; tests that index
// ops or lex several texts call release in between.
class LexerTest : public VornTest {
protected:
    std::vector<OP *> ops;
    std::vector<int> tokens;
    std::vector<std::string> texts;

    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        VN_curcop = &VN_compiling;
        VN_compiling.cop_filegv = (GV *)Vorn_sv_newref((SV *)Vorn_gv_fetchfile("t.vn"));
        VN_compiling.cop_line = 1;
        VN_error_count = 0;
        // The scope is opened before the subparse and the lexer start, so that what they save
        // lands in it and the pop in TearDown restores it.
        Vorn_push_scope();
        Vorn_start_subparse(0, 0);
    }

    void TearDown() override {
        // The ops go first, while the scope they were made in is still open. The globals reset
        // below are those that tests or lexed text may change, so that none leaks into the next
        // test.
        release();
        Vorn_pop_scope();
        VN_hints = 0;
        VN_dowarn = 0;
        VN_in_my = false;
        Vorn_sv_free((SV *)VN_compiling.cop_filegv);
        VN_compiling.cop_filegv = 0;
        // The sub name lives as long as the interpreter.
        Vorn_sv_free(VN_subname);
        VN_subname = 0;
        VornTest::TearDown();
    }

    // Clearing the list after the frees matters: TearDown calls this again, and a pointer left
    // behind would be freed twice.
    void release() {
        for (OP *o : ops) Vorn_op_free(o);
        ops.clear();
    }

    // Tokenizes until the end of input, as the parser would drive it.
    void run() {
        // Stands in for the parser, whose actions feed back into the tokenizer: after each token
        // it gets the token and the expectation that held before it. Without this the choice
        // between term and operator would drift from a real parse.
        grammar_emulation g;
        // No lookahead token is pending, as there is no parser to hold one.
        VN_yychar = -1;
        // The bound turns a tokenizer that never reports the end into a test failure instead of a
        // hang. The deepest text here needs 905 tokens.
        for (int n = 0; n < 10000; n++) {
            // Read before the call because Vorn_yylex itself moves VN_expect on.
            int expect_before = VN_expect;
            int t = Vorn_yylex();
            grammar_after_token(g, t, expect_before);
            tokens.push_back(t);
            texts.push_back(token_text(t));
            // The label's text belongs to whoever takes the token. token_text has already copied
            // it, so freeing it here is the last use.
            if (t == T_LABEL) free(VN_yylval.pval);
            // An op-carrying token may come with a null op, as in USE WORD=null for a missing
            // version; only real ops are kept for release.
            if (carries_op(t) && VN_yylval.opval) ops.push_back(VN_yylval.opval);
            if (t == 0) return;
        }
        ADD_FAILURE() << "no end of input";
    }

    void start_text(const char *text) {
        tokens.clear();
        texts.clear();
        // Earlier texts have moved the line on, so it is put back to 1 for each text to make the
        // line numbers in messages predictable.
        VN_compiling.cop_line = 1;
        Vorn_lex_start(Vorn_sv_2mortal(Vorn_newSVpv(text, 0)));
    }

    // The tokens of a text, without the final end of input.
    std::string lex(const char *text) {
        start_text(text);
        run();
        return joined();
    }

    std::string joined() const {
        std::string all;
        // The last text is the end of input and is left out. Comparing i + 1 with the size also
        // holds for an empty list, where size() - 1 would wrap around.
        for (size_t i = 0; i + 1 < texts.size(); i++) all += (i ? " " : "") + texts[i];
        return all;
    }

    // Lexes the text as a source file read line by line.
    std::string lex_file(const char *text) {
        FILE *fp = tmpfile();
        fputs(text, fp);
        rewind(fp);
        tokens.clear();
        texts.clear();
        // A null start text means the tokenizer has to fetch its first line from VN_rsfp, which is
        // set before run asks for a token.
        Vorn_lex_start(0);
        VN_rsfp = fp;
        // Marks the opening lines of a -n or -p loop as already done, so only the file's own
        // tokens appear. SwitchLoopAroundTheProgram sets it to false to see them.
        VN_preambled = true;
        VN_compiling.cop_line = 0;
        run();
        // Only a stream still held here is closed. After __DATA__ the stream belongs to
        // main::DATA, and closing it here would take it from that handle.
        if (VN_rsfp) fclose(VN_rsfp);
        VN_rsfp = 0;
        return joined();
    }

    // Lexes a text that must die; returns stderr. The scopes the
    // tokenizer entered are left, as the eval or the top level catching
    // the error would.
    std::string fatal(const char *text) {
        std::string err;
        // A die jumps out past the pops that would match the scopes entered so far, so the depth
        // is noted first and the loop below unwinds to it. A deeper stack would make TearDown pop
        // the wrong scope.
        I32 scopes = VN_scopestack_ix;
        int code = vorn_catch_fn([&] { lex(text); }, &err);
        while (VN_scopestack_ix > scopes) Vorn_pop_scope();
        EXPECT_EQ(code, 2) << text;
        return err;
    }

    // Lexes a text (it may report errors); returns stderr.
    std::string diagnostics(const char *text) {
        std::string err;
        I32 scopes = VN_scopestack_ix;
        // A return of 0 means that the errors were reported and counted without ending the lexing.
        // The tokens stay available, so a caller may still check joined().
        EXPECT_EQ(vorn_catch_fn([&] { lex(text); }, &err), 0) << text;
        while (VN_scopestack_ix > scopes) Vorn_pop_scope();
        return err;
    }
};

// The second field is the expected token line, except in KeywordErrors, where it is a fragment the
// error message must contain.
struct Case {
    const char *text;
    const char *tokens;
};

// ---------------------------------------------------------------------
// Keywords

TEST_F(LexerTest, KeywordCodes) {
    // Keywords match over their whole length, so prin and printx both give 0 although print is a
    // keyword. The sign is part of the code: x gives -247 but y gives 249.
    struct {
        const char *word;
        I32 code;
    } cases[] = {
        {"abs", -18}, {"y", 249},      {"print", 147},   {"eq", -58},     {"x", -247},    {"__END__", 5},
        {"__FILE__", -1}, {"__PACKAGE__", -3}, {"AUTOLOAD", 6}, {"CORE", -8}, {"INIT", 14}, {"foo", 0},
        {"if", 105},  {"xor", -248},   {"my", 132},      {"prin", 0},     {"printx", 0},  {"q", 151},
    };
    for (auto &c : cases) EXPECT_EQ(Vorn_keyword(c.word, (I32)strlen(c.word)), c.code) << c.word;
}

TEST_F(LexerTest, OldComparisonWordsAreDeprecatedAliases) {
    std::string err;
    VN_dowarn = 1;
    I32 code = 0;
    vorn_catch_fn([&] { code = Vorn_keyword("EQ", 2); }, &err);
    // The same code as eq in the table above, so the rest of the tokenizer needs no case for the
    // old spelling.
    EXPECT_EQ(code, -58);
    EXPECT_NE(err.find("Use of EQ is deprecated"), std::string::npos) << err;
    // Without warnings the alias is silent; "EQx" is no keyword at all.
    VN_dowarn = 0;
    vorn_catch_fn([&] { code = Vorn_keyword("NE", 2); }, &err);
    EXPECT_EQ(code, -133);
    // err is reused from the first call, so this also relies on vorn_catch_fn replacing the old
    // text.
    EXPECT_EQ(err, "");
    EXPECT_EQ(Vorn_keyword("EQx", 3), 0);
}

TEST_F(LexerTest, LookalikeKeywordsWarnAndStayWords) {
    std::string err;
    // Starts at 1 so that the 0 checked below must come from the call. VN_dowarn is left off, so
    // this warning does not depend on it.
    I32 code = 1;
    vorn_catch_fn([&] { code = Vorn_keyword("elseif", 6); }, &err);
    EXPECT_EQ(code, 0);
    EXPECT_NE(err.find("elseif should be elsif"), std::string::npos) << err;
}

// ---------------------------------------------------------------------
// Tokens

// Each text is lexed on its own; "\n;" is appended to a text that does
// not end in a semicolon.
TEST_F(LexerTest, OperatorsAndTermsByExpectation) {
    // The same characters change meaning with position: x is a word at the start of a statement,
    // repeat after a term, and part of x= before an equals sign; / divides after $x but opens a
    // pattern after =. A closing brace arrives as two tokens, ; and }, even when it ends a
    // subscript.
    const Case cases[] = {
        {"\"a$x\\n\";", "FUNC=stringify ( THING=\"a\" ADDOP=concat $ WORD=x ADDOP=concat THING=\"\\n\" ) ;"},
        {"$x = 1 x 3;", "$ WORD=x ASSIGNOP== THING=1 MULOP=repeat THING=3 ;"},
        {"x => 1;", "WORD=x , THING=1 ;"},
        {"$x x= 2;", "$ WORD=x ASSIGNOP=repeat THING=2 ;"},
        {"$y = $x / 2;", "$ WORD=y ASSIGNOP== $ WORD=x MULOP=divide THING=2 ;"},
        {"$z = /b+/;", "$ WORD=z ASSIGNOP== PMFUNC=match ( THING=\"b+\" ) ;"},
        {"$a ? 1 : 2;", "$ WORD=a ? THING=1 : THING=2 ;"},
        {"$c = $c ** 2 ||= 1;", "$ WORD=c ASSIGNOP== $ WORD=c POWOP=pow THING=2 ASSIGNOP=orassign THING=1 ;"},
        {"$i++ + ++$j - -$k;", "$ WORD=i POSTINC ADDOP=add PREINC $ WORD=j ADDOP=subtract - $ WORD=k ;"},
        {"1 .. 2; 1 ... 2;", "THING=1 DOTDOT=.. THING=2 ; THING=1 DOTDOT=... THING=2 ;"},
        {"$a <=> $b; $a lt $b; $a !~ /x/;",
         "$ WORD=a EQOP=ncmp $ WORD=b ; $ WORD=a RELOP=slt $ WORD=b ; $ WORD=a MATCHOP=not PMFUNC=match ( THING=\"x\" ) ;"},
        {"$h{key} = $h{-key};", "$ WORD=h { WORD=key ; } ASSIGNOP== $ WORD=h { - WORD=key ; } ;"},
        {"-e $f; -e => 1;", "UNIOP=ftis $ WORD=f ; - WORD=e , THING=1 ;"},
        {"$r->[0]; $r->meth(1); $r->$m;",
         "$ WORD=r ARROW [ THING=0 ] ; $ WORD=r ARROW METHOD=meth ( THING=1 ) ; $ WORD=r ARROW $ WORD=m ;"},
        {"$#a; $#{$r}; &f(1); &$c;",
         "DOLSHARP WORD=a ; DOLSHARP { $ WORD=r ; } ; & WORD=f ( THING=1 ) ; & $ WORD=c ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
}

TEST_F(LexerTest, BraceIsHashOrBlock) {
    // After an opening brace where both readings are possible, a first word or string followed by
    // a comma or => makes a hash, as does an empty pair. A first variable makes a block, so { $x,
    // 1 } is one even with its comma. After an assignment the brace is a hash, and after map { $_
    // } it is a block.
    const Case cases[] = {
        {"sub h { { a => 1 } }", "SUB WORD=h { HASHBRACK WORD=a , THING=1 ; } ; } ;"},
        {"{ foo => 1 };", "HASHBRACK WORD=foo , THING=1 ; } ;"},
        {"{ 'a', 1 };", "HASHBRACK THING=\"a\" , THING=1 ; } ;"},
        {"{ };", "HASHBRACK ; } ;"},
        {"{ foo(); }", "{ & WORD=foo ( ) ; ; } ;"},
        {"{ $x, 1 }", "{ $ WORD=x , THING=1 ; } ;"},
        {"$r = { a => 1 };", "$ WORD=r ASSIGNOP== HASHBRACK WORD=a , THING=1 ; } ;"},
        {"map { $_ } @a;", "LSTOP=mapstart { $ WORD=_ ; } @ WORD=a ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
}

TEST_F(LexerTest, Numbers) {
    // Prefixes choose the base: 0x1f is 16 + 15 = 31, 017 is 8 + 7 = 15 and 0b101 is 4 + 1 = 5. In
    // 1..3 the first dot must not be taken as a decimal point, or the range would be lost.
    const Case cases[] = {
        {"1_000;", "THING=1000 ;"},   {"0x1f;", "THING=31 ;"},   {"017;", "THING=15 ;"},
        {".5e3;", "THING=500 ;"},     {"0b101;", "THING=5 ;"},   {"1.5;", "THING=1.5 ;"},
        {"1e3;", "THING=1000 ;"},     {"1E-2;", "THING=0.01 ;"}, {"0;", "THING=0 ;"},
        {"3000000000;", "THING=3000000000 ;"}, {"1..3;", "THING=1 DOTDOT=.. THING=3 ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
    // An integer is kept as one; a fraction, an exponent or a value past
    // 32 bits as a double.
    lex("1e3; 7; 3000000000;");
    // The ops are in source order. 1e3 is a whole number but is a double because of its exponent;
    // 3000000000 is one because it exceeds 2147483647, the largest signed 32-bit integer.
    EXPECT_TRUE(SvNOK(((SVOP *)ops[0])->op_sv));
    EXPECT_TRUE(SvIOK(((SVOP *)ops[1])->op_sv));
    EXPECT_TRUE(SvNOK(((SVOP *)ops[2])->op_sv));
}

TEST_F(LexerTest, NumberDiagnostics) {
    // Each bad octal digit is an error of its own; the value still counts.
    std::string err = diagnostics("0198;");
    // The bad digits are 9 and 8. The value 72 fits shifting three bits and or-ing in each digit:
    // 1, then 8 | 9 = 9, then 72 | 8 = 72. Adding the digits instead would give 144.
    EXPECT_EQ(VN_error_count, 2);
    EXPECT_NE(err.find("Illegal octal digit at t.vn line 1, "), std::string::npos) << err;
    EXPECT_EQ(const_text(((SVOP *)ops[0])->op_sv, false), "72");
    release();
    // Overflow warns once, whatever the warnings.
    err = diagnostics("0xFFFFFFFFFF;");
    // Ten hex digits are 40 bits, so the value overflows before the last digit, yet the whole
    // message is compared and holds a single warning.
    EXPECT_EQ(err, "Integer overflow in hex number at t.vn line 1.\n");
    release();
    // Underscores group three digits; the check is a warning.
    EXPECT_EQ(diagnostics("1_00;"), "");
    release();
    VN_dowarn = 1;
    // Two numbers, one warning: 1_00 has only two digits after its underscore, while both groups
    // of 1_000_000 have three.
    EXPECT_EQ(diagnostics("1_00; 1_000_000;"), "Misplaced _ in number at t.vn line 1.\n");
    release();
    std::string long_number(260, '1');
    long_number += ";";
    EXPECT_NE(fatal(long_number.c_str()).find("Number too long"), std::string::npos);
}

TEST_F(LexerTest, QuotesWithAnyDelimiter) {
    // Bracket delimiters nest, so q(a(b)c) ends at the second closing parenthesis. A backslash
    // before the delimiter is dropped from the value. A range in tr is expanded, a-c becoming abc,
    // but a trailing - stands for itself. With /ee the replacement becomes code inside an
    // entereval.
    const Case cases[] = {
        {"q(a(b)c);", "THING=\"a(b)c\" ;"},
        {"q{a{b}c};", "THING=\"a{b}c\" ;"},
        {"q[a[b]c];", "THING=\"a[b]c\" ;"},
        {"q<a<b>c>;", "THING=\"a<b>c\" ;"},
        {"q!a\\!b!;", "THING=\"a!b\" ;"},
        {"q(a\\)b);", "THING=\"a)b\" ;"},
        {"'a\\\\b\\'c';", "THING=\"a\\b'c\" ;"},
        {"q [x];", "THING=\"x\" ;"},
        // After blanks a # starts a comment, not a delimiter.
        {"q #x#\n(y);", "THING=\"y\" ;"},
        {"qq{x{y}z};", "FUNC=stringify ( THING=\"x{y}z\" ) ;"},
        {"qq'$x';", "FUNC=stringify ( $ WORD=x ) ;"},
        {"\"plain\";", "THING=\"plain\" ;"},
        // The words are split when the text is read: one list of constants.
        {"qw(a b\tc);", "THING=list ;"},
        {"qw{a {b} c};", "THING=list ;"},
        {"qw(a);", "THING=\"a\" ;"},
        {"`ls $d`;", "FUNC=backtick ( THING=\"ls \" ADDOP=concat $ WORD=d ) ;"},
        {"s{a} {b}g;", "PMFUNC=subst ( THING=\"a\" , THING=\"b\" ) ;"},
        {"s/a/b/ee;", "PMFUNC=subst ( THING=\"a\" , UNIOP=entereval DO { WORD=b ; } ) ;"},
        {"tr/a-c//;", "PMFUNC=trans ( THING=\"abc\" , THING=\"\" ) ;"},
        {"y/a-//;", "PMFUNC=trans ( THING=\"a-\" , THING=\"\" ) ;"},
        {"m?x?;", "PMFUNC=match ( THING=\"x\" ) ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
}

TEST_F(LexerTest, PatternModifiersAndTransFlags) {
    lex("m/x/gix; ?y?; s/a/b/ge; tr/a//cds;");
    // The ops come as two for m/x/, two for ?y?, three for the substitution (match op, pattern,
    // word b) and three for tr, which puts the four operators at 0, 2, 4 and 7. The fixed indexes
    // below depend on this count, hence the ASSERT.
    ASSERT_EQ(ops.size(), 10u);
    EXPECT_EQ(((PMOP *)ops[0])->op_pmflags, PMf_GLOBAL | PMf_FOLD | PMf_EXTENDED);
    EXPECT_EQ(((PMOP *)ops[0])->op_pmpermflags, ((PMOP *)ops[0])->op_pmflags);
    EXPECT_EQ(((PMOP *)ops[2])->op_pmflags, PMf_ONCE);
    EXPECT_EQ(((PMOP *)ops[4])->op_pmflags, PMf_GLOBAL | PMf_EVAL);
    EXPECT_EQ(ops[7]->op_private, OPpTRANS_COMPLEMENT | OPpTRANS_DELETE | OPpTRANS_SQUASH);
    release();
    // The third option letter is the one too many; C followed by U already uses up both places.
    EXPECT_NE(fatal("tr/a/b/CUC;").find("Too many /C and /U options"), std::string::npos);
}

TEST_F(LexerTest, QwWarnsOnceAboutCommasAndComments) {
    VN_dowarn = 1;
    // Two commas, but the full text is compared, so a second warning would fail the test.
    EXPECT_EQ(diagnostics("qw(a, b, c);"), "Possible attempt to separate words with commas at t.vn line 1.\n");
    release();
    EXPECT_EQ(diagnostics("qw(a #b);"), "Possible attempt to put comments in qw() list at t.vn line 1.\n");
}

TEST_F(LexerTest, Interpolation) {
    // The array must exist before the strings are lexed: an unknown @a in a string is an error, as
    // MissingArrayInStringIsACountedError shows.
    Vorn_gv_AVadd(Vorn_gv_fetchpv("a", GV_ADD, SVt_PVAV));
    const Case cases[] = {
        // An array is joined with the list separator.
        {"\"x@a\";", "FUNC=stringify ( THING=\"x\" ADDOP=concat FUNC=join ( $ WORD=\" , @ WORD=a ) ) ;"},
        {"\"$h{k}[1]\";", "FUNC=stringify ( $ WORD=h { WORD=k ; } [ THING=1 ] ) ;"},
        {"\"$o->{k}->[0] $o->m\";",
         "FUNC=stringify ( $ WORD=o ARROW { WORD=k ; } ARROW [ THING=0 ] ADDOP=concat THING=\" \" ADDOP=concat $ "
         "WORD=o ADDOP=concat THING=\"->m\" ) ;"},
        {"\"${x}y\";", "FUNC=stringify ( $ WORD=x ADDOP=concat THING=\"y\" ) ;"},
        {"\"${x[1]}\";", "FUNC=stringify ( $ WORD=x [ THING=1 ] ) ;"},
        {"\"@{[ 1 ]}\";", "FUNC=stringify ( FUNC=join ( $ WORD=\" , @ { [ THING=1 ] ; } ) ) ;"},
        {"\"${\\ $x}\";", "FUNC=stringify ( $ { REFGEN $ WORD=x ; } ) ;"},
        {"\"\\Ua$x\\E.\";",
         "FUNC=stringify ( FUNC=uc ( THING=\"a\" ADDOP=concat $ WORD=x ) ADDOP=concat THING=\".\" ) ;"},
        {"\"\\L\\ux\";", "FUNC=stringify ( FUNC=ucfirst ( FUNC=lc ( THING=\"x\" ) ) ) ;"},
        {"\"a\\tb\\x41\\x{263A}\\101\\cA\\e\";", "FUNC=stringify ( THING=\"a\\tbA\\xE2\\x98\\xBAA\\x01\\x1B\" ) ;"},
        {"\"\";", "THING=\"\" ;"},
        {"\"$1\";", "FUNC=stringify ( $ WORD=1 ) ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
}

// In a pattern [ or { after a variable may be a subscript, a character
// class or a quantifier.
TEST_F(LexerTest, SubscriptHeuristicInPatterns) {
    // A number or a plain variable in brackets reads as a subscript and [abc] as a character
    // class; {2,3} is a quantifier while {k} is a hash key. A $ before the closing delimiter or
    // before | stays an anchor. In the replacement part \1 becomes the variable $1.
    const Case cases[] = {
        {"/$a[1]/;", "PMFUNC=match ( $ WORD=a [ THING=1 ] ) ;"},
        {"/$a[abc]/;", "PMFUNC=match ( $ WORD=a ADDOP=concat THING=\"[abc]\" ) ;"},
        {"/$a[$i]/;", "PMFUNC=match ( $ WORD=a [ $ WORD=i ] ) ;"},
        {"/$x{2,3}/;", "PMFUNC=match ( $ WORD=x ADDOP=concat THING=\"{2,3}\" ) ;"},
        {"/$x{k}/;", "PMFUNC=match ( $ WORD=x { WORD=k ; } ) ;"},
        {"/a$/;", "PMFUNC=match ( THING=\"a$\" ) ;"},
        {"/a$|b/;", "PMFUNC=match ( THING=\"a$|b\" ) ;"},
        {"/\\$x\\d/;", "PMFUNC=match ( THING=\"\\$x\\d\" ) ;"},
        {"/(?{ $x })/;", "PMFUNC=match ( THING=\"(?{ $x })\" ) ;"},
        {"s/(a)/\\1/;", "PMFUNC=subst ( THING=\"(a)\" , $ WORD=1 ) ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
    EXPECT_NE(fatal("/(?{ x /;").find("Sequence (?{...}) not terminated or not {}-balanced"), std::string::npos);
}

TEST_F(LexerTest, HereDocuments) {
    // The body is taken out of the text before the rest of its line is lexed, so the . 1 after <<C
    // follows the string. Two documents on one line take their bodies in the order written. Single
    // quotes keep $x as text, and backquotes wrap the body in backtick.
    const Case cases[] = {
        {"print <<\"A\";\n$x A\nA\n1;", "LSTOP=print FUNC=scalar ( $ WORD=x ADDOP=concat THING=\" A\\n\" ) ; THING=1 ;"},
        {"print <<'B';\n$x \\\\ B\nB\n", "LSTOP=print THING=\"$x \\\\ B\\n\" ; ;"},
        {"print <<C . 1;\nc\nC\n", "LSTOP=print FUNC=scalar ( THING=\"c\\n\" ) ADDOP=concat THING=1 ; ;"},
        // Only a line equal to the terminator ends the body.
        {"<<E;\nE \n  E\nE\n", "FUNC=scalar ( THING=\"E \\n  E\\n\" ) ; ;"},
        // A bare << ends at the first empty line.
        {"<<;\nx\n\n2;", "FUNC=scalar ( THING=\"x\\n\" ) ; THING=2 ;"},
        {"(<<A, <<B);\na\nA\nb\nB\n", "( FUNC=scalar ( THING=\"a\\n\" ) , FUNC=scalar ( THING=\"b\\n\" ) ) ; ;"},
        {"<<`C`;\nls\nC\n", "FUNC=backtick ( THING=\"ls\\n\" ) ; ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
    // In a file the body is read from the following lines.
    EXPECT_EQ(lex_file("print <<A, 2;\nhi\nA \nA\n3;\n"),
              "LSTOP=print FUNC=scalar ( THING=\"hi\\nA \\n\" ) , THING=2 ; THING=3 ; ;");
    // Body lines count as well: the statement, two lines of text, the terminator and the last
    // statement make 5.
    EXPECT_EQ(VN_compiling.cop_line, 5);
}

TEST_F(LexerTest, HereDocumentErrors) {
    std::string err = fatal("print <<EOT;\nno end\n");
    EXPECT_NE(err.find("Can't find string terminator \"EOT\" anywhere before EOF at t.vn line 1."), std::string::npos)
        << err;
    // The terminator is measured before it is copied.
    std::string text = "<<\"" + std::string(300, 'A') + "\";\n";
    // Quoted terminators and bare ones are measured separately, so each form gets an overlong name
    // of its own: 300 letters here, 254 below.
    EXPECT_NE(fatal(text.c_str()).find("Delimiter for here document is too long"), std::string::npos);
    text = "<<" + std::string(254, 'B') + ";\n";
    EXPECT_NE(fatal(text.c_str()).find("Delimiter for here document is too long"), std::string::npos);
}

TEST_F(LexerTest, HandlesAndIndirectObjects) {
    // Spacing decides whether $x after print is a handle: $x - 1 is a subtraction, while $x -1
    // makes $x the handle and -1 the value to print. A class name followed by a parenthesis gives
    // FUNCMETH, otherwise METHOD. A method call by arrow without arguments gets an empty pair of
    // parentheses added.
    const Case cases[] = {
        {"print STDERR \"x\";", "LSTOP=print WORD=STDERR THING=\"x\" ;"},
        {"print $fh \"x\";", "LSTOP=print $ WORD=fh THING=\"x\" ;"},
        {"print $x - 1;", "LSTOP=print $ WORD=x ADDOP=subtract THING=1 ;"},
        {"print $x -1;", "LSTOP=print $ WORD=x - THING=1 ;"},
        {"print(STDOUT 1);", "FUNC=print ( WORD=STDOUT THING=1 ) ;"},
        {"new Foo(1);", "FUNCMETH=new WORD=Foo ( THING=1 ) ;"},
        {"new Foo;", "METHOD=new WORD=Foo ;"},
        {"meth $obj 1;", "METHOD=meth $ WORD=obj THING=1 ;"},
        {"foo(1);", "& WORD=foo ( THING=1 ) ;"},
        {"foo $x;", "METHOD=foo $ WORD=x ;"},
        {"Foo::Bar->new;", "WORD=Foo::Bar ARROW METHOD=new ( ) ;"},
        {"$o->m(1);", "$ WORD=o ARROW METHOD=m ( THING=1 ) ;"},
        {"Foo::;", "WORD=Foo ;"},
        {"sort byname @a;", "LSTOP=sort WORD=byname @ WORD=a ;"},
        {"print x;", "LSTOP=print WORD=x ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
}

TEST_F(LexerTest, KnownSubsByPrototype) {
    // Subs declared with a prototype; a glob without a sub counts as none.
    auto declare = [](const char *name, const char *proto) {
        GV *gv = Vorn_gv_fetchpv(name, GV_ADD, SVt_PVCV);
        CV *cv = (CV *)Vorn_newSV(0);
        Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
        // The prototype is kept as the sub's own string value. An empty one says that no arguments
        // are taken, while a null pointer leaves the sub without a prototype, so none and plain
        // lex differently.
        if (proto) Vorn_sv_setpv((SV *)cv, proto);
        // The glob takes over the only reference to the new sub, so the lambda frees nothing.
        GvCV(gv) = cv;
    };
    declare("none", "");
    declare("one", "$");
    declare("blk", "&@");
    declare("plain", 0);
    declare("Foo", 0);
    declare("x", 0);
    // An empty prototype gives a term, so the + after none is an addition. A single $ gives a
    // unary operator that stops at the comma, &@ lets the brace open a block, and a sub without a
    // prototype becomes a list call marked by NOAMP.
    const Case cases[] = {
        {"none + 1;", "FUNC0SUB=rv2cv ADDOP=add THING=1 ;"},
        {"one $x, 2;", "UNIOPSUB=rv2cv $ WORD=x , THING=2 ;"},
        {"blk { 1 } 2;", "LSTOPSUB=rv2cv { THING=1 ; } THING=2 ;"},
        {"plain 1, 2;", "NOAMP WORD=rv2cv THING=1 , THING=2 ;"},
        // x names the sub here; after a term it is still the operator.
        {"print x;", "LSTOP=print NOAMP WORD=rv2cv ;"},
        {"1 x 2;", "THING=1 MULOP=repeat THING=2 ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
    // With a sub Foo, new Foo(1) is no method call: new is a bareword
    // and Foo(1) a call where an operator was expected.
    EXPECT_EQ(diagnostics("new Foo(1);"),
              "Bareword found where operator expected at t.vn line 1, near \"new Foo\"\n"
              "\t(Do you need to predeclare new?)\n");
    EXPECT_EQ(joined(), "WORD=new & WORD=Foo ( THING=1 ) ;");
}

TEST_F(LexerTest, KeywordForms) {
    // Tokens may come in another order than the source: use delivers the version before the module
    // name, with null where there is none. A function of one argument is UNIOP when bare but FUNC1
    // before a parenthesis, and list operators likewise switch from LSTOP to FUNC. Blanks in a
    // prototype are removed, so ($ $) becomes $$.
    const Case cases[] = {
        {"use Foo 1.2 qw(a);", "USE WORD=1.2 WORD=Foo THING=\"a\" ;"},
        {"use 5.005;", "USE WORD=null WORD=5.005 ;"},
        {"no strict;", "USE WORD=null WORD=strict ;"},
        {"require Foo::Bar;", "UNIOP=require WORD=Foo::Bar ;"},
        {"package A::B;", "PACKAGE WORD=A::B ;"},
        {"sub f ($ $) { }", "SUB WORD=f THING=\"$$\" { ; } ;"},
        {"$s = sub { 1 };", "$ WORD=s ASSIGNOP== ANONSUB { THING=1 ; } ;"},
        {"L: while (1) { last L }", "LABEL=L WHILE ( THING=1 ) { LOOPEX=last WORD=L ; } ;"},
        {"do { 1 } until 0;", "DO { THING=1 ; } UNTIL THING=0 ;"},
        {"do foo();", "DO WORD=foo ( ) ;"},
        {"eval { 1 }; eval $x;", "UNIOP=entereval { THING=1 ; } ; UNIOP=entereval $ WORD=x ;"},
        {"if ($a) { } elsif ($b) { } else { }", "IF ( $ WORD=a ) { ; } ELSIF ( $ WORD=b ) { ; } ELSE { ; } ;"},
        {"length $x; length($x);", "UNIOP=length $ WORD=x ; FUNC1=length ( $ WORD=x ) ;"},
        {"time; wantarray;", "FUNC0=time ; FUNC0=wantarray ;"},
        {"push @a, 1; join(',', @a);", "LSTOP=push @ WORD=a , THING=1 ; FUNC=join ( THING=\",\" , @ WORD=a ) ;"},
        {"$a and not $b or $c xor $d;",
         "$ WORD=a ANDOP NOTOP $ WORD=b OROP=or $ WORD=c OROP=xor $ WORD=d ;"},
        {"return 1;", "LSTOP=return THING=1 ;"},
        {"CORE::length $x;", "UNIOP=length $ WORD=x ;"},
        {"__PACKAGE__; __LINE__;", "THING=\"main\" ; THING=\"1\" ;"},
        {"BEGIN { }", "SUB WORD=BEGIN { ; } ;"},
        {"readpipe 'ls';", "UNIOP=backtick THING=\"ls\" ;"},
        {"<STDIN>; <$fh>; <>; <*.c>;",
         "THING=readline ; THING=readline ; THING=readline ; FUNC=glob ( THING=\"*.c\" ) ;"},
        {"my ($a, @b);", "MY ( $ PRIVATEREF=padany , @ PRIVATEREF=padany ) ;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        release();
    }
}

TEST_F(LexerTest, KeywordErrors) {
    const Case cases[] = {
        {"print foo, 1;", "No comma allowed after filehandle"},
        {"sort;", "sort is now a reserved word"},
        {"for foo (1) { }", "Missing $ on loop variable"},
        {"-q $x;", "Unrecognized file test: -q"},
        {"sub f (;", "Prototype not terminated"},
        {"my $A::b;", "\"my\" variable $A::b can't be in a package"},
        {"Foo::$x;", "Bad name after Foo::"},
        {"\"abc", "Can't find string terminator '\"' anywhere before EOF"},
        {"q(a(b)", "Can't find string terminator \")\" anywhere before EOF"},
        {"/abc", "Search pattern not terminated"},
        {"s/a/b", "Substitution replacement not terminated"},
        {"tr/a", "Transliteration pattern not terminated"},
        {"<foo", "Unterminated <> operator"},
    };
    for (const Case &c : cases) {
        std::string err = fatal(c.text);
        EXPECT_NE(err.find(c.tokens), std::string::npos) << c.text << ": " << err;
        // The die comes partway through the text, so ops from the tokens before it may be waiting
        // here.
        release();
    }
}

// ---------------------------------------------------------------------
// Errors and their context

TEST_F(LexerTest, UnrecognizedCharacterIsFatal) {
    EXPECT_EQ(fatal("print 1;\x01\n"), "Unrecognized character \\x01 at t.vn line 1.\n");
}

TEST_F(LexerTest, MissingArrayInStringIsACountedError) {
    std::string err = diagnostics("print \"a@foo.b\\n\";");
    EXPECT_EQ(err, "In string, @foo now must be written as \\@foo at t.vn line 1, near \"a@foo\"\n");
    EXPECT_EQ(VN_error_count, 1);
    release();
    // An existing array interpolates; so do @{...} and arrays in
    // subscripts.
    Vorn_gv_AVadd(Vorn_gv_fetchpv("bar", GV_ADD, SVt_PVAV));
    EXPECT_EQ(diagnostics("\"@bar @{$r} $x[@i]\";"), "");
    // Still 1 from the first text: the count is set to 0 in SetUp only, so these arrays added no
    // error.
    EXPECT_EQ(VN_error_count, 1);
}

TEST_F(LexerTest, FinalDollarIsACountedError) {
    EXPECT_EQ(diagnostics("\"a$\";"), "Final $ should be \\$ or $name at t.vn line 1, within string\n");
    EXPECT_EQ(VN_error_count, 1);
}

TEST_F(LexerTest, TenErrorsEndCompilation) {
    std::string err = fatal("\"@q1@q2@q3@q4@q5@q6@q7@q8@q9@q10@q11\";");
    // Eleven unknown arrays are given. The tenth error ends the compilation, so the eleventh is
    // never looked at and must not appear in the output.
    EXPECT_EQ(VN_error_count, 10);
    EXPECT_NE(err.find("In string, @q10 now must be written as \\@q10"), std::string::npos);
    EXPECT_EQ(err.find("@q11"), std::string::npos);
    // The closing line is 26 characters long with its newline, and it must be the very last thing
    // printed.
    EXPECT_EQ(err.substr(err.size() - 26), "t.vn has too many errors.\n");
}

TEST_F(LexerTest, WarningsThroughYywarnDoNotCount) {
    std::string err = diagnostics("$x $y;");
    EXPECT_EQ(err,
              "Scalar found where operator expected at t.vn line 1, near \"$x $y\"\n"
              "\t(Missing operator before $y?)\n");
    EXPECT_EQ(VN_error_count, 0);
}

TEST_F(LexerTest, RunawayStringHintOnce) {
    // The quote ends on line 3; the error on line 3 gets the hint, a
    // second error does not.
    std::string err = diagnostics("$x = \"a\nb\nc\" ]; ]");
    EXPECT_EQ(err,
              "Unmatched right bracket at t.vn line 3, at end of line\n"
              "  (Might be a runaway multi-line \"\" string starting on line 1)\n"
              "Unmatched right bracket at t.vn line 3, at end of line\n");
    EXPECT_EQ(VN_error_count, 2);
}

TEST_F(LexerTest, ErrorsInsideEvalGoToTheErrorVariable) {
    VN_in_eval = 1;
    // Emptied first because the whole content is compared below, and text left from before would
    // break the match.
    Vorn_sv_setpvn(GvSV(VN_errgv), "", 0);
    EXPECT_EQ(diagnostics("\"@nope\";"), "");
    EXPECT_EQ(sv_str(GvSV(VN_errgv)), "In string, @nope now must be written as \\@nope at t.vn line 1, near \"@nope\"\n");
    // TearDown does not reset this flag, so it is cleared here; left set, later tests would find
    // stderr empty.
    VN_in_eval = 0;
}

// ---------------------------------------------------------------------
// Limits: bracket stacks, the token buffer, the queue

TEST_F(LexerTest, DeepBracketsGrowTheStack) {
    std::string text = "$x = ";
    for (int i = 0; i < 300; i++) text += "{";
    for (int i = 0; i < 300; i++) text += "}";
    text += ";";
    lex(text.c_str());
    // Three tokens come before the braces, 300 opening braces give one each, 300 closing ones give
    // ; and }, and the final semicolon and the end of input add two: 905 in all.
    EXPECT_EQ(tokens.size(), 3u + 300u * 3u + 2u);
    release();
    // ${a[ opens a bracket the tokenizer drops again: nested deeper than
    // the stack's first size.
    text = "\"";
    for (int i = 0; i < 150; i++) text += "${a[";
    text += "1";
    for (int i = 0; i < 150; i++) text += "]}";
    text += "\";";
    lex(text.c_str());
    // Reaching the end with no error counted shows that all 150 levels were closed in the right
    // order, without spelling out the tokens.
    EXPECT_EQ(tokens.back(), 0);
    EXPECT_EQ(VN_error_count, 0);
}

TEST_F(LexerTest, ManyCaseModifiersGrowTheCaseStack) {
    std::string text = "\"";
    // No \E is given, so all forty modifiers are open together until the string ends, and each
    // must still yield its own quotemeta call.
    for (int i = 0; i < 40; i++) text += "\\Qa";
    text += "\";";
    lex(text.c_str());
    EXPECT_EQ(tokens.back(), 0);
    int quotemetas = 0;
    for (auto &t : texts) quotemetas += t == "FUNC=quotemeta";
    EXPECT_EQ(quotemetas, 40);
}

TEST_F(LexerTest, NamesAreBoundedByTheTokenBuffer) {
    std::string name(300, 'n');
    EXPECT_NE(fatal(("$" + name + ";").c_str()).find("Identifier too long"), std::string::npos);
    EXPECT_NE(fatal((name + ";").c_str()).find("Identifier too long"), std::string::npos);
    // A qualified name is bounded as it grows.
    std::string qualified;
    // Sixty parts of five characters make 300. Each part is short on its own, so only a check on
    // the whole name can catch it.
    for (int i = 0; i < 60; i++) qualified += "Abc::";
    qualified += "x;";
    EXPECT_NE(fatal(qualified.c_str()).find("Identifier too long"), std::string::npos);
    EXPECT_NE(fatal(("<" + name + ">;").c_str()).find("Excessively long <> operator"), std::string::npos);
}

TEST_F(LexerTest, ImportedOverridesOfBuiltins) {
    auto imported_sub = [](const char *name) {
        GV *gv = Vorn_gv_fetchpv(name, GV_ADD, SVt_PVCV);
        CV *cv = (CV *)Vorn_newSV(0);
        Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
        GvCV(gv) = cv;
        // This flag is what lets a sub replace a built-in; the end of the test clears it while the
        // sub itself stays in place.
        GvFLAGS(gv) |= GVf_IMPORTED_CV;
    };
    // An override in CORE::GLOBAL:: is called by its full name.
    imported_sub("CORE::GLOBAL::length");
    EXPECT_EQ(lex("length($x);"), "& WORD=CORE::GLOBAL::length ( $ WORD=x ) ;");
    release();
    // CORE:: forces the built-in.
    EXPECT_EQ(lex("CORE::length $x;"), "UNIOP=length $ WORD=x ;");
    release();
    // A sub imported into the package wins over the built-in; one that
    // is not imported does not.
    imported_sub("hex");
    // The name is lexed as an ordinary call with & and WORD, just like foo(1), instead of as
    // FUNC1.
    EXPECT_EQ(lex("hex(1);"), "& WORD=hex ( THING=1 ) ;");
    release();
    GvFLAGS(Vorn_gv_fetchpv("hex", 0, SVt_PVCV)) &= ~GVf_IMPORTED_CV;
    EXPECT_EQ(lex("hex(1);"), "FUNC1=hex ( THING=1 ) ;");
}

// ---------------------------------------------------------------------
// Source input

TEST_F(LexerTest, LineDirectives) {
    lex("\n# line 200 \"foo.vn\"\n__LINE__; __FILE__;\n# 7\n__LINE__;\n# line 40\n__LINE__; __FILE__;");
    EXPECT_EQ(joined(), "THING=\"200\" ; THING=\"foo.vn\" ; THING=\"202\" ; THING=\"40\" ; THING=\"\" ;");
}

TEST_F(LexerTest, DocumentationAndEndOfSource) {
    // The text between =head1 and =cut would not lex cleanly as code, and neither would the line
    // after __END__, so the two plain statements show that both were skipped.
    EXPECT_EQ(lex("1;\n=head1 x\n$ @ %\n=cut\n2;\n__END__\n$ @\n"), "THING=1 ; THING=2 ; ;");
    release();
    EXPECT_EQ(lex_file("1;\n=pod\n}}}\n=cut\n2;\n__DATA__\nrest\n"), "THING=1 ; THING=2 ; ;");
    // __DATA__ leaves the rest of the file open as main::DATA.
    GV *data = Vorn_gv_fetchpv("main::DATA", 0, SVt_PVIO);
    ASSERT_TRUE(data && GvIOp(data) && IoIFP(GvIOp(data)));
    char line[16] = {0};
    ASSERT_TRUE(fgets(line, sizeof line, IoIFP(GvIOp(data))));
    EXPECT_STREQ(line, "rest\n");
    // The handle's stream is closed by the test and its pointer cleared, so that freeing the glob
    // later cannot close the stream a second time.
    fclose(IoIFP(GvIOp(data)));
    IoIFP(GvIOp(data)) = 0;
}

TEST_F(LexerTest, FileLinesAndComments) {
    EXPECT_EQ(lex_file("print # c\n  1,\n  2;\n"), "LSTOP=print THING=1 , THING=2 ; ;");
    EXPECT_EQ(VN_compiling.cop_line, 3);
    release();
    // A quote runs on over several lines of the file.
    EXPECT_EQ(lex_file("$x = 'a\r\nb';\n"), "$ WORD=x ASSIGNOP== THING=\"a\\nb\" ; ;");
}

// A filter that turns every a the next one reads into b.
I32 a_to_b_filter(int idx, SV *buf, int maxlen) {
    // Vorn_filter_read appends to buf, so the old length marks where the new bytes begin; text
    // already there has been filtered or belongs to the caller.
    STRLEN old = SvCUR(buf);
    // Passing idx + 1 asks the next source in the chain. Passing idx would call this same filter
    // again without end.
    I32 n = Vorn_filter_read(idx + 1, buf, maxlen);
    for (STRLEN i = old; n > 0 && i < SvCUR(buf); i++)
        if (SvPVX(buf)[i] == 'a') SvPVX(buf)[i] = 'b';
    // The count is handed on unchanged, which holds because the replacement keeps the length. At
    // the end of input or on failure n is not positive and the loop is skipped.
    return n;
}

// Passes its data through untouched; it exists to give the list a second entry with a different
// function address.
I32 other_filter(int idx, SV *buf, int maxlen) { return Vorn_filter_read(idx + 1, buf, maxlen); }

TEST_F(LexerTest, SourceFilters) {
    // Added before lex_file because that call reads the file to its end.
    Vorn_filter_add(a_to_b_filter, 0);
    EXPECT_EQ(lex_file("q(abc);\n"), "THING=\"bbc\" ; ;");
    Vorn_filter_del(a_to_b_filter);
    EXPECT_EQ(AvFILLp(VN_rsfp_filters), -1);
    // Only the earliest remaining filter can be deleted.
    Vorn_filter_add(a_to_b_filter, 0);
    Vorn_filter_add(other_filter, 0);
    std::string err;
    // The refused deletion must leave the list as it was, as the two deletions below, in the
    // permitted order, still have to succeed.
    EXPECT_EQ(vorn_catch_fn([] { Vorn_filter_del(other_filter); }, &err), 2);
    EXPECT_NE(err.find("filter_del can only delete in reverse order (currently)"), std::string::npos);
    Vorn_filter_del(a_to_b_filter);
    Vorn_filter_del(other_filter);
    EXPECT_EQ(AvFILLp(VN_rsfp_filters), -1);
}

// -n/-p/-a wrap the program in a loop over the input lines: the loop's
// head is compiled before the first line, its end after the last.
TEST_F(LexerTest, SwitchLoopAroundTheProgram) {
    // The p switch gives the loop with its print in the continue block, and the a switch adds the
    // split into @F at the top of the body.
    VN_minus_p = true;
    VN_minus_a = true;
    FILE *fp = tmpfile();
    fputs("$x++;\n", fp);
    rewind(fp);
    Vorn_lex_start(0);
    VN_rsfp = fp;
    // lex_file sets this to true, so the file is set up by hand here. With false, the loop's head
    // is produced before $x++ is read.
    VN_preambled = false;
    VN_compiling.cop_line = 0;
    run();
    EXPECT_EQ(joined(),
              "LABEL=LINE WHILE ( THING=readline ) { @ WORD=F ASSIGNOP== FUNC=split ( THING=\" \" ) ; $ WORD=x "
              "POSTINC ; ; ; } CONTINUE { LSTOP=print ; ; }");
    // The tokenizer clears this one itself once it has produced the end of the loop; the other
    // switch is reset by hand below.
    EXPECT_FALSE(VN_minus_p);
    VN_minus_a = false;
    VN_rsfp = 0;
}

TEST_F(LexerTest, FormatBodies) {
    // The picture line becomes a string constant with its newline, the first argument of formline,
    // and the line under it is lexed as ordinary code for the rest. The lone dot closes the body,
    // after which normal lexing resumes with 1.
    EXPECT_EQ(lex_file("format STDOUT =\n@<<< @>>>\n$a, $b\n.\n1;\n"),
              "FORMAT WORD=STDOUT { ; LSTOP=formline THING=\"@<<< @>>>\\n\" , $ WORD=a , $ WORD=b ; } THING=1 ; ;");
}

} // namespace
