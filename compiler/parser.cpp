// parser.cpp - the parse automaton: an LALR(1) driver over the tables
// generated from compiler/grammar.y, pulling tokens from the tokenizer
// and running each rule's action as the rule is reduced.
//
// A state with a default reduction reduces without reading the next
// token. Marker rules depend on that: they change what the tokenizer
// does with the next token (a new pad, VN_expect), so the token must not
// have been read yet.
//
// A parse can be interrupted by another one (a BEGIN block that requires
// a file, a string eval compiled at compile time), and can be left by a
// die at any point. So its stacks live on the heap, owned by a record that
// a save-stack clean-up releases, and the parser variables of the
// interrupted parse are kept in that record and put back by the same
// clean-up.
#include "compiler/op_internal.h"
#include <string.h>

#include "grammar_tables.inc"

#define YY_NSTATES ((int)(sizeof vn_yydefred / sizeof vn_yydefred[0]))
static_assert(sizeof vn_yylhs == sizeof vn_yylen, "one length per rule");
static_assert(sizeof vn_yysindex == sizeof vn_yydefred && sizeof vn_yyrindex == sizeof vn_yydefred,
              "one entry per state");
static_assert(sizeof vn_yydgoto / sizeof vn_yydgoto[0] == VN_YYNNONTERMINALS,
              "the %type lines name every nonterminal");
static_assert(sizeof vn_yytable == sizeof vn_yycheck, "action and check tables match");

// The stacks start with room for this many entries and grow by as many.
#define YY_STACK_CHUNK 300

// What a stack entry's value is, by the symbol it stands for. Values that
// own something are released when error recovery pops them or the parse
// is given up, so that a syntax error leaks nothing.
enum {
    YYV_NUMBER,   // op number, line, flags, floor: owns nothing
    YYV_OP,       // an op tree
    YYV_STRING,   // a heap string (a label)
    YYV_PATTERN,  // a pattern op: the tokenizer reads its flags while it
                  // scans the pattern's text
};

struct yy_parse {
    I16 *states;
    YYSTYPE *values;
    CV **units;   // the unit being compiled when each value was built:
                  // an op can only be freed with its own pad current
    I32 top;      // index of the top entry
    I32 size;     // entries each stack has room for
    CV *lookahead_unit;  // the unit being compiled when the lookahead was read
    // The interrupted parse's variables.
    I32 outer_yychar;
    YYSTYPE outer_yylval;
    YYSTYPE outer_yyval;
    I32 outer_yyerrflag;
    I32 outer_yynerrs;
    I32 outer_yydebug;
};

enum { YY_GO_ON, YY_ACCEPT, YY_ABANDON };

// ---------------------------------------------------------------------
// The tables

// The table entry for symbol (or, for gotos, state) in the row at base;
// -1 when the row has none. No valid entry is 0: state 0 is never a
// target and rule 0 is never reduced.
static int yy_entry(int base, int symbol) {
    if (base == 0) return -1;
    int ix = base + symbol;
    if (ix < 0 || ix > VN_YYTABLESIZE || vn_yycheck[ix] != symbol) return -1;
    return vn_yytable[ix];
}

static U8 yy_symbol_kind(bool terminal, int symbol) {
    if (terminal) return symbol == T_PMFUNC ? (U8)YYV_PATTERN : vn_yy_token_kind(symbol);
    return vn_yy_nonterminal_kind[symbol];
}

// The kind of value on an entry in each state, from the symbol that
// leads into the state (the same for every way into it). Derived once
// from the tables.
static U8 yy_state_kind[YY_NSTATES];
static bool yy_state_kinds_known;

static void yy_mark_target(int target, U8 kind) {
    if (target > 0 && target < YY_NSTATES) yy_state_kind[target] = kind;
}

static void yy_classify_states(void) {
    for (int state = 0; state < YY_NSTATES; state++) {
        for (int t = 0; t <= VN_YYMAXTOKEN; t++)
            yy_mark_target(yy_entry(vn_yysindex[state], t), yy_symbol_kind(true, t));
    }
    for (int nt = 0; nt < VN_YYNNONTERMINALS; nt++) {
        U8 kind = yy_symbol_kind(false, nt);
        for (int state = 0; state < YY_NSTATES; state++) yy_mark_target(yy_entry(vn_yygindex[nt], state), kind);
        yy_mark_target(vn_yydgoto[nt], kind);
    }
    yy_state_kind[VN_YYFINAL] = yy_symbol_kind(false, 0);
    yy_state_kinds_known = true;
}

// ---------------------------------------------------------------------
// Values

static void yy_release(U8 kind, YYSTYPE *value, CV *unit) {
    switch (kind) {
    case YYV_PATTERN:
        // The tokenizer may still be inside the pattern's text.
        if (VN_lex_inwhat) break;
        [[fallthrough]];
    case YYV_OP:
        // Its pad targets belong to the unit it was built in.
        if (unit == VN_compcv) Vorn_op_free(value->opval);
        break;
    case YYV_STRING:
        free(value->pval);
        break;
    default:
        break;
    }
    memset(value, 0, sizeof *value);
}

static void yy_release_entry(yy_parse *p, I32 ix) {
    yy_release(yy_state_kind[p->states[ix]], &p->values[ix], p->units[ix]);
}

// The lookahead is dropped: what its value owns goes with it.
static void yy_release_lookahead(yy_parse *p) {
    if (VN_yychar > 0 && VN_yychar <= VN_YYMAXTOKEN)
        yy_release(yy_symbol_kind(true, VN_yychar), &VN_yylval, p->lookahead_unit);
    VN_yychar = -1;
}

// ---------------------------------------------------------------------
// The stacks

// Grows both stacks by one chunk; false when memory cannot be had.
static bool yy_grow(yy_parse *p) {
    size_t size = (size_t)p->size + YY_STACK_CHUNK;
    I16 *states = (I16 *)realloc(p->states, size * sizeof *states);
    if (!states) return false;
    p->states = states;
    YYSTYPE *values = (YYSTYPE *)realloc(p->values, size * sizeof *values);
    if (!values) return false;
    p->values = values;
    CV **units = (CV **)realloc(p->units, size * sizeof *units);
    if (!units) return false;
    p->units = units;
    p->size = (I32)size;
    return true;
}

static bool yy_push(yy_parse *p, int state, YYSTYPE value) {
    if (p->top + 1 >= p->size && !yy_grow(p)) return false;
    p->top++;
    p->states[p->top] = (I16)state;
    p->values[p->top] = value;
    p->units[p->top] = VN_compcv;
    return true;
}

static int yy_overflow(void) {
    Vorn_yyerror("Out of memory for yacc stack");
    return YY_ABANDON;
}

// Runs when the scope the parse ran in is left, however it is left: what
// is still on the stacks (after a die) and the stacks themselves go, and
// the interrupted parse gets its variables back.
static void yy_cleanup(void *ptr) {
    yy_parse *p = (yy_parse *)ptr;
    for (I32 ix = p->top; ix > 0; ix--) yy_release_entry(p, ix);
    yy_release_lookahead(p);
    VN_yychar = p->outer_yychar;
    VN_yylval = p->outer_yylval;
    VN_yyval = p->outer_yyval;
    VN_yyerrflag = p->outer_yyerrflag;
    VN_yynerrs = p->outer_yynerrs;
    VN_yydebug = p->outer_yydebug;
    free(p->states);
    free(p->values);
    free(p->units);
    free(p);
}

// Step 1: the record and its clean-up, the saved variables, the stacks
// with state 0 on them.
static yy_parse *yy_start(void) {
    if (!yy_state_kinds_known) yy_classify_states();
    yy_parse *p = (yy_parse *)calloc(1, sizeof *p);
    if (!p) Vorn_croak("%s", VN_no_mem);
    p->outer_yychar = VN_yychar;
    p->outer_yylval = VN_yylval;
    p->outer_yyval = VN_yyval;
    p->outer_yyerrflag = VN_yyerrflag;
    p->outer_yynerrs = VN_yynerrs;
    p->outer_yydebug = VN_yydebug;
    SAVEDESTRUCTOR(yy_cleanup, p);
    VN_yynerrs = 0;
    VN_yyerrflag = 0;
    VN_yychar = -1;
    p->top = -1;
    YYSTYPE none;
    memset(&none, 0, sizeof none);
    if (!yy_push(p, 0, none)) Vorn_croak("%s", VN_no_mem);
    return p;
}

// ---------------------------------------------------------------------
// The automaton

// The next token, unless one is pending; a negative token is the end of
// the input.
static void yy_fetch(yy_parse *p) {
    if (VN_yychar >= 0) return;
    VN_yychar = Vorn_yylex();
    if (VN_yychar < 0) VN_yychar = 0;
    p->lookahead_unit = VN_compcv;
}

static void yy_action(int rule, YYSTYPE *vsp) {
    switch (rule) {
#include "grammar_actions.inc"
    default:
        break;
    }
}

// Step 3. The value being built starts as the first right-hand symbol's.
// The right-hand entries are popped before the action runs: from then on
// their values belong to the action, and a die inside it must not release
// them a second time. The action still reads them through vsp (nothing is
// pushed on this parse's stacks meanwhile).
static int yy_reduce(yy_parse *p, int rule) {
    int len = vn_yylen[rule];
    if (len > 0)
        VN_yyval = p->values[p->top + 1 - len];
    else
        memset(&VN_yyval, 0, sizeof VN_yyval);
    YYSTYPE *vsp = &p->values[p->top];
    p->top -= len;
    yy_action(rule, vsp);
    int exposed = p->states[p->top];
    int lhs = vn_yylhs[rule];
    if (exposed == 0 && lhs == 0) {
        if (!yy_push(p, VN_YYFINAL, VN_yyval)) return yy_overflow();
        yy_fetch(p);
        return VN_yychar == 0 ? YY_ACCEPT : YY_GO_ON;
    }
    int target = yy_entry(vn_yygindex[lhs], exposed);
    if (target < 0) target = vn_yydgoto[lhs];
    return yy_push(p, target, VN_yyval) ? YY_GO_ON : yy_overflow();
}

// Step 4. After an error, three tokens must be shifted before the next
// one is reported; meanwhile tokens that fit nowhere are dropped.
static int yy_error(yy_parse *p) {
    if (VN_yyerrflag == 0) {
        Vorn_yyerror("syntax error");
        VN_yynerrs++;
    }
    if (VN_yyerrflag == 3) {
        if (VN_yychar == 0) return YY_ABANDON;
        yy_release_lookahead(p);
        return YY_GO_ON;
    }
    VN_yyerrflag = 3;
    for (;;) {
        int target = yy_entry(vn_yysindex[p->states[p->top]], VN_YYERRCODE);
        if (target > 0) {
            YYSTYPE none;
            memset(&none, 0, sizeof none);
            return yy_push(p, target, none) ? YY_GO_ON : yy_overflow();
        }
        if (p->top == 0) return YY_ABANDON;
        yy_release_entry(p, p->top);
        p->top--;
    }
}

// Step 2: one move of the automaton.
static int yy_step(yy_parse *p) {
    int state = p->states[p->top];
    int rule = vn_yydefred[state];
    if (rule) return yy_reduce(p, rule);
    yy_fetch(p);
    int target = yy_entry(vn_yysindex[state], VN_yychar);
    if (target > 0) {
        if (!yy_push(p, target, VN_yylval)) return yy_overflow();
        VN_yychar = -1;
        if (VN_yyerrflag > 0) VN_yyerrflag--;
        return YY_GO_ON;
    }
    rule = yy_entry(vn_yyrindex[state], VN_yychar);
    if (rule > 0) return yy_reduce(p, rule);
    return yy_error(p);
}

int Vorn_yyparse(void) {
    yy_parse *p = yy_start();
    int result;
    while ((result = yy_step(p)) == YY_GO_ON) {
    }
    if (result == YY_ACCEPT) return 0;
    // Given up: nothing built so far will be used.
    for (; p->top > 0; p->top--) yy_release_entry(p, p->top);
    yy_release_lookahead(p);
    return 1;
}
