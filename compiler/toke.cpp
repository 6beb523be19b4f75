// toke.cpp - the tokenizer's entry point: Vorn_yylex dispatches on the
// sub-lexing state, then on the next character of the source. What the
// parser expects next (VN_expect) decides the ambiguous characters: / is a
// division or a pattern, { a block or an anonymous hash, < a comparison
// or a readline, ? a conditional or a match-once pattern.
#include "compiler/toke_internal.h"

// The parser's tables are built for these numbers.
static_assert(T_WORD == 257 && T_LABEL == 266 && T_WHILE == 272 && T_LOOPEX == 280 && T_HASHBRACK == 293 &&
                  T_ASSIGNOP == 300 && T_UMINUS == 307 && T_ARROW == 314,
              "token numbers");

// ---------------------------------------------------------------------
// Shared pieces

int toke_assign_form(int t) {
    // VN_bufptr must already stand just past the operator's text; only a = directly there turns
    // the token into an assignment.
    if (*VN_bufptr != '=') return t;
    VN_bufptr++;
    // amper and pipe_bar pass 0 as the op for these two, so the op is filled in here. For any
    // other operator VN_yylval.ival stays as it was set before the call.
    if (t == T_ANDAND)
        VN_yylval.ival = OP_ANDASSIGN;
    else if (t == T_OROR)
        VN_yylval.ival = OP_ORASSIGN;
    return T_ASSIGNOP;
}

// Stores what to expect once the matching bracket has closed. right_bracket pops the entry back
// into VN_expect, while right_square drops it. The value is kept in one char, so it has to fit in
// 0 to 255.
void toke_push_bracket(I32 expect) {
    // The stack starts with 120 bytes; from depth 100 on every push makes
    // room for itself first.
    if (VN_lex_brackets >= 100) {
        // At depth 100 the block becomes 120 bytes, at depth 101 it becomes 121, so the slot
        // written below exists. The result goes to p first, so a failed realloc leaves
        // VN_lex_brackstack pointing at the old block.
        char *p = (char *)realloc(VN_lex_brackstack, (size_t)VN_lex_brackets + 20);
        if (!p) Vorn_croak("%s", VN_no_mem);
        VN_lex_brackstack = p;
    }
    VN_lex_brackstack[VN_lex_brackets++] = (char)expect;
}

// Common end of the quote-like terms, with s just past the construct. The quote functions put the
// op into VN_yylval.ival before they come here.
int toke_term_construct(char *s) {
    toke_cline();
    VN_expect = XOPERATOR;
    VN_bufptr = s;
    return toke_sublex_start();
}

// The mask matters where char is signed: without it a byte such as 0xE9 would be widened and print
// as FFFFFFE9.
static VORN_NORETURN void unrecognized(const char *s) {
    Vorn_croak("Unrecognized character \\x%02X", (unsigned)(*s & 255));
}

// Inside a format's argument line two terms in a row are separated by an
// implied comma.
static bool format_comma(void) {
    // The depth must equal the format's own, so a comma is implied between two terms of the line
    // but not inside a nested subscript or parenthesis pushed on top of it.
    return VN_expect == XOPERATOR && VN_lex_formbrack && VN_lex_brackets == VN_lex_formbrack;
}

// Nothing is consumed: VN_bufptr goes back to s, so the next call meets the same character. By
// then VN_expect is XTERM, format_comma is false and the term is scanned. In this way $a $b
// reaches the parser as $a , $b.
static int implied_format_comma(char *s) {
    VN_expect = XTERM;
    Vorn_deprecate("comma-less variable list");
    VN_bufptr = s;
    return ',';
}

// ---------------------------------------------------------------------
// Operators

static const struct {
    char letter;
    I32 op;
} file_tests[] = {
    {'A', OP_FTATIME}, {'B', OP_FTBINARY}, {'C', OP_FTCTIME}, {'M', OP_FTMTIME}, {'O', OP_FTROWNED},
    {'R', OP_FTRREAD}, {'S', OP_FTSOCK},   {'T', OP_FTTEXT},  {'W', OP_FTRWRITE}, {'X', OP_FTREXEC},
    {'b', OP_FTBLK},   {'c', OP_FTCHR},    {'d', OP_FTDIR},   {'e', OP_FTIS},     {'f', OP_FTFILE},
    {'g', OP_FTSGID},  {'k', OP_FTSVTX},   {'l', OP_FTLINK},  {'o', OP_FTEOWNED}, {'p', OP_FTPIPE},
    {'r', OP_FTEREAD}, {'s', OP_FTSIZE},   {'t', OP_FTTTY},   {'u', OP_FTSUID},   {'w', OP_FTEWRITE},
    {'x', OP_FTEEXEC}, {'z', OP_FTZERO},
};

// -X: a file test, or a quoted word before =>.
static int file_test(char *s) {
    // s stands at the minus; minus has already checked that a single letter follows it.
    s++;
    // VN_bufptr is parked on the letter, since both ways out start again from there: the word
    // before => is rescanned, and a file test goes on at VN_bufptr + 1.
    VN_bufptr = s;
    char letter = *s++;
    while (s < VN_bufend && (*s == ' ' || *s == '\t')) s++;
    // -e => 1 gives the token - followed by the forced word e, so even a letter that names no file
    // test is accepted here.
    if (strncmp(s, "=>", 2) == 0) {
        s = toke_force_word(VN_bufptr, T_WORD, false, false, false);
        return toke_operator(s, '-');
    }
    // Remembered so that slash can tell whether a following / or ? comes right after this operator
    // and may be ambiguous.
    VN_last_uni = VN_oldbufptr;
    VN_last_lop_op = OP_FTEREAD;
    s = VN_bufptr + 1;
    for (const auto &ft : file_tests) {
        if (ft.letter != letter) continue;
        // The age tests measure from the start time $^T.
        if (letter == 'A' || letter == 'C' || letter == 'M') Vorn_gv_fetchpv("\024", GV_ADD, SVt_PV);
        VN_yylval.ival = ft.op;
        VN_expect = XTERM;
        VN_bufptr = s;
        return T_UNIOP;
    }
    Vorn_croak("Unrecognized file test: -%c", letter);
}

// The longer forms are tried first: a file test, then --, then ->, and a plain minus last. The
// file test is decided from the text alone, before VN_expect is looked at: -e followed by a blank
// qualifies, -ex and -1 do not.
static int minus(char *s) {
    if (s[1] && toke_is_alpha((unsigned char)s[1]) && !toke_is_word((unsigned char)s[2])) return file_test(s);
    char *start = s;
    int tmp = *s++;
    if (*s == tmp) {
        s++;
        // In $i-- an operator was expected, so the pair is postfix; in --$i a term was expected,
        // so it is prefix.
        return VN_expect == XOPERATOR ? toke_term(s, T_POSTDEC) : toke_operator(s, T_PREDEC);
    }
    if (*s == '>') {
        s++;
        s = toke_skipspace(s);
        // A name after -> is forced as T_METHOD, so a method called print is not taken for the
        // built-in.
        if (toke_idfirst(s)) {
            s = toke_force_word(s, T_METHOD, false, true, false);
            return toke_token(s, T_ARROW);
        }
        if (*s == '$') return toke_operator(s, T_ARROW);
        return toke_term(s, T_ARROW);
    }
    if (VN_expect == XOPERATOR) return toke_aop(s, T_ADDOP, OP_SUBTRACT);
    // Tells shift -1 from shift - 1 and shift-1: with a blank before the minus and none after it,
    // it reads as a sign and no check is made. The first comparison keeps start[-1] inside the
    // buffer.
    bool preceded_by_blank = start > SvPVX(VN_linestr) && toke_is_space((unsigned char)start[-1]);
    if (toke_is_space((unsigned char)*s) || !preceded_by_blank) toke_check_uni();
    return toke_operator(s, '-');
}

static int plus(char *s) {
    int tmp = *s++;
    if (*s == tmp) {
        s++;
        return VN_expect == XOPERATOR ? toke_term(s, T_POSTINC) : toke_operator(s, T_PREINC);
    }
    // A + in term position is returned as a sign without the toke_check_uni call that minus may
    // make.
    if (VN_expect == XOPERATOR) return toke_aop(s, T_ADDOP, OP_ADD);
    return toke_operator(s, '+');
}

static int star(char *s) {
    // Where a term may start, * is the sigil of a glob and its name is scanned into VN_tokenbuf.
    // An empty buffer means that no name was found, and toke_preref takes over.
    if (VN_expect != XOPERATOR) {
        s = toke_scan_ident(s, VN_bufend, VN_tokenbuf, TOKENBUF_SIZE, true);
        VN_expect = XOPERATOR;
        toke_force_ident(VN_tokenbuf, '*');
        if (!*VN_tokenbuf) return toke_preref(s, '*');
        return toke_term(s, '*');
    }
    s++;
    if (*s == '*') return toke_aop(s + 1, T_POWOP, OP_POW);
    return toke_aop(s, T_MULOP, OP_MULTIPLY);
}

static int percent(char *s) {
    if (VN_expect == XOPERATOR) return toke_aop(s + 1, T_MULOP, OP_MODULO);
    // The sigil takes the first byte and the name is scanned in behind it, hence the size less
    // one. An empty name therefore shows as a zero in VN_tokenbuf[1].
    VN_tokenbuf[0] = '%';
    s = toke_scan_ident(s, VN_bufend, VN_tokenbuf + 1, TOKENBUF_SIZE - 1, true);
    if (!VN_tokenbuf[1]) {
        if (s == VN_bufend) Vorn_yyerror("Final % should be \\% or %name");
        return toke_preref(s, '%');
    }
    // The name waits in VN_tokenbuf, and the next Vorn_yylex call hands it to toke_pending_ident
    // before it reads any more source.
    VN_pending_ident = '%';
    return toke_term(s, '%');
}

static int amper(char *s) {
    s++;
    if (*s == '&') return toke_aop(s + 1, T_ANDAND, 0);
    if (VN_expect == XOPERATOR) {
        // An operator is expected, yet a name follows the & and VN_bufptr is still at the start of
        // the line: probably a call after a statement without its semicolon. The line number is
        // lowered for the warning so that it names the line before, then put back.
        if (toke_idfirst(s) && VN_bufptr == VN_linestart) {
            VN_curcop->cop_line--;
            Vorn_warn("%s", VN_warn_nosemi);
            VN_curcop->cop_line++;
        }
        return toke_aop(s, T_BITANDOP, OP_BIT_AND);
    }
    // s has moved past the &, but the scan starts at the sigil, as in star and percent.
    s = toke_scan_ident(s - 1, VN_bufend, VN_tokenbuf, TOKENBUF_SIZE, true);
    if (!*VN_tokenbuf) return toke_preref(s, '&');
    VN_expect = XOPERATOR;
    toke_force_ident(VN_tokenbuf, '&');
    // A written & calls without applying the sub's prototype.
    VN_yylval.ival = OPpENTERSUB_AMPER << 8;
    return toke_term(s, '&');
}

static int pipe_bar(char *s) {
    s++;
    if (*s == '|') return toke_aop(s + 1, T_OROR, 0);
    return toke_aop(s, T_BITOROP, OP_BIT_OR);
}

// A = at the start of a line in statement position, followed by a
// letter, starts documentation up to a line starting with =cut.
static int skip_documentation(char *s) {
    // With a source file just the rest of the buffer is dropped here, and VN_doextract records
    // that documentation is open. Text from a string is in the buffer as a whole, so the search
    // for =cut runs below.
    if (VN_rsfp) {
        VN_doextract = true;
        VN_bufptr = VN_bufend;
        return TOKE_CONTINUE;
    }
    char *d = VN_bufend;
    while (s < d) {
        // =cut counts just at the start of a line, so it is looked for right after a newline. If
        // it is not found, s reaches VN_bufend and the rest of the text is skipped.
        if (*s++ != '\n') continue;
        toke_incline(s);
        if (strncmp(s, "=cut", 4) == 0) {
            // The rest of the =cut line belongs to the documentation too. When that line has no
            // newline, the text ends with it.
            char *nl = (char *)memchr(s, '\n', (size_t)(d - s));
            s = nl ? nl + 1 : d;
            toke_incline(s);
            break;
        }
    }
    VN_bufptr = s;
    return TOKE_CONTINUE;
}

static int left_bracket(char *s);

static int equals(char *s) {
    s++;
    // s now stands two characters past the start, which is right for ==, => and =~. The other
    // cases step back below.
    int tmp = *s++;
    if (tmp == '=') return toke_opval(s, T_EQOP, OP_EQ);
    if (tmp == '>') return toke_operator(s, ',');
    if (tmp == '~') return toke_opval(s, T_MATCHOP, OP_MATCH);
    // $a =- 1 draws the warning, $a =-1 does not, since a blank must follow the second character.
    // tmp is tested first because strchr would also find the terminating zero.
    if (tmp && toke_is_space((unsigned char)*s) && strchr("+-*/%.^&|<", tmp) && Vorn_ckwarn(TOKE_W_SYNTAX))
        Vorn_warner(TOKE_W_SYNTAX, "Reversed %c= operator", tmp);
    s--;
    // s is just after the =, so the = opens its line if s is VN_linestart + 1 or if the character
    // before it, s[-2], is a newline.
    if (VN_expect == XSTATE && toke_is_alpha(tmp) && (s == VN_linestart + 1 || s[-2] == '\n'))
        return skip_documentation(s);
    // The format's depth lies above the current one only until the bracket of its body has been
    // pushed. After that a = is an ordinary assignment again.
    if (VN_lex_brackets < VN_lex_formbrack) {
        char *t = s;
        while (*t == ' ' || *t == '\t' || *t == '\r') t++;
        if (*t == '\n' || *t == '#' || t == VN_bufend) {
            // format NAME = opens its body as an implied block.
            VN_expect = XBLOCK;
            // left_bracket steps over one character, here the = itself, and pushes the bracket
            // that the lone . pops later through dot and right_bracket.
            return left_bracket(s - 1);
        }
    }
    // 0 marks the plain assignment; &&= and ||= carry their op in the same field.
    VN_yylval.ival = 0;
    return toke_operator(s, T_ASSIGNOP);
}

static int bang(char *s) {
    s++;
    int tmp = *s++;
    if (tmp == '=') return toke_opval(s, T_EQOP, OP_NE);
    // !~ shares its token with =~, and the op in the value tells them apart: OP_NOT here, OP_MATCH
    // there.
    if (tmp == '~') return toke_opval(s, T_MATCHOP, OP_NOT);
    s--;
    return toke_operator(s, '!');
}

static int less(char *s) {
    if (VN_expect != XOPERATOR) {
        // With no > anywhere ahead, this can hardly be a <HANDLE>, so a unary operator before it
        // may have been meant as the left side of a comparison.
        if (s[1] != '<' && !strchr(s, '>')) toke_check_uni();
        s = s[1] == '<' ? toke_scan_heredoc(s) : toke_scan_inputsymbol(s);
        return toke_term_construct(s);
    }
    s++;
    int tmp = *s++;
    if (tmp == '<') return toke_aop(s, T_SHIFTOP, OP_LEFT_SHIFT);
    if (tmp == '=') {
        // <=> has to be tried before <= is settled on, or its > would be left over as a separate
        // token.
        if (*s == '>') return toke_opval(s + 1, T_EQOP, OP_NCMP);
        return toke_opval(s, T_RELOP, OP_LE);
    }
    s--;
    return toke_opval(s, T_RELOP, OP_LT);
}

static int greater(char *s) {
    s++;
    int tmp = *s++;
    if (tmp == '>') return toke_aop(s, T_SHIFTOP, OP_RIGHT_SHIFT);
    if (tmp == '=') return toke_opval(s, T_RELOP, OP_GE);
    s--;
    return toke_opval(s, T_RELOP, OP_GT);
}

// ---------------------------------------------------------------------
// Brackets

static int right_bracket(char *s) {
    s++;
    // The error is reported and lexing goes on; with nothing to pop, VN_expect keeps its value.
    if (VN_lex_brackets <= 0)
        Vorn_yyerror("Unmatched right bracket");
    else
        VN_expect = (unsigned char)VN_lex_brackstack[--VN_lex_brackets];
    if (VN_lex_brackets < VN_lex_formbrack) VN_lex_formbrack = 0;
    // Inside an interpolated string the variable's outermost subscript has just closed, so the
    // next characters decide whether the variable goes on.
    if (VN_lex_state == LEX_INTERPNORMAL && VN_lex_brackets == 0) {
        if (VN_lex_fakebrack) {
            // The brace of ${name[...]} ends the variable and is dropped.
            VN_lex_state = LEX_INTERPEND;
            VN_bufptr = s;
            return Vorn_yylex();
        }
        // In "$h{a}[1]" the [ leaves the state alone and the subscript is read as code. In "$h{a}
        // b" the blank ends the variable. A -> may be plain text, so LEX_INTERPENDMAYBE leaves the
        // choice to the next call.
        if (*s == '-' && s[1] == '>')
            VN_lex_state = LEX_INTERPENDMAYBE;
        else if (*s != '[' && *s != '{')
            VN_lex_state = LEX_INTERPEND;
    }
    // This brace closed below the depth of the fake bracket: it is swallowed as well, and the
    // caller gets the token after it.
    if (VN_lex_brackets < VN_lex_fakebrack) {
        VN_bufptr = s;
        VN_lex_fakebrack = 0;
        return Vorn_yylex();
    }
    // A block's last statement needs no semicolon, and subscripts are
    // written { expr ; } in the grammar.
    toke_force_ival('}', 0);
    return toke_token(s, ';');
}

// Skips the first item of a braced list for the hash-or-block decision:
// a quoted string, a q construct with any delimiter, or a word.
static char *skip_first_item(char *s) {
    char *t = s;
    if (*s == '\'' || *s == '"' || *s == '`') {
        for (t++; t < VN_bufend && *t != *s;) {
            // A backslash hides the next character just when that is a backslash or the quote
            // itself, so 'a\'b' is one item.
            if (*t++ == '\\' && t < VN_bufend && (*t == '\\' || *t == *s)) t++;
        }
        // For a string that does not close in the buffer this lies beyond VN_bufend.
        // brace_in_statement tests t < VN_bufend before it reads through the result.
        return t + 1;
    }
    if (*s == 'q') {
        if (++t < VN_bufend &&
            (!toke_is_word((unsigned char)*t) || ((*t == 'q' || *t == 'x') && ++t < VN_bufend && !toke_is_word((unsigned char)*t)))) {
            while (t < VN_bufend && toke_is_space((unsigned char)*t)) t++;
            char open = *t, close = open;
            // The closer stands five places after its opener: ( is at 0 and ) at 5, < at 3 and >
            // at 8. A closer used as the opening delimiter is found at 5 to 8 and maps to itself
            // at 10 to 13. A zero byte is excluded first, as strchr would match the terminator.
            const char *pair = open ? strchr("([{< )]}> )]}>", open) : 0;
            if (pair) close = pair[5];
            I32 depth = 1;
            // With one character at both ends there is no nesting and the first unescaped one
            // closes. If the delimiter is the backslash, nothing can be escaped.
            if (open == close) {
                for (t++; t < VN_bufend; t++) {
                    if (*t == '\\' && t + 1 < VN_bufend && open != '\\')
                        t++;
                    else if (*t == open)
                        break;
                }
            } else {
                // Paired delimiters nest: in q(a(b)c) the depth goes 1, 2, 1, 0, and the item ends
                // at the last parenthesis.
                for (t++; t < VN_bufend; t++) {
                    if (*t == '\\' && t + 1 < VN_bufend)
                        t++;
                    else if (*t == close && --depth <= 0)
                        break;
                    else if (*t == open)
                        depth++;
                }
            }
        }
        return t + 1;
    }
    if (toke_idfirst(s)) {
        for (t++; t < VN_bufend && toke_idcont(t); t++) {
        }
    }
    return t;
}

// { where a statement or a dereference may start: an anonymous hash when
// it is empty, or when its first item is followed by => or by a comma
// (an item starting with q or anything but a lower-case letter).
// Returns the token, or -1 for a block (with *sp past the blanks).
static int brace_in_statement(char **sp) {
    // The entry is first pushed as for a hash: after its } comes a term if the brace directly
    // followed a list operator, otherwise an operator. For a block it may be rewritten below.
    toke_push_bracket(VN_oldoldbufptr == VN_last_lop ? XTERM : XOPERATOR);
    char *s = *sp = toke_skipspace(*sp);
    if (*s == '}') return toke_operator(s, T_HASHBRACK);
    char *t = skip_first_item(s);
    while (t < VN_bufend && toke_is_space((unsigned char)*t)) t++;
    // { "a", 1 } and { Foo, 1 } are hashes. { foo, 1 } is a block, as foo may be a function call,
    // while { foo => 1 } is a hash again.
    if (t < VN_bufend && ((*t == ',' && (*s == 'q' || !toke_is_lower((unsigned char)*s))) || (*t == '=' && t[1] == '>')))
        return toke_operator(s, T_HASHBRACK);
    // After an ordinary block a new statement starts. With XREF the block yields a value, so the
    // entry pushed above stays. VN_expect has to be read here, before the next line overwrites it.
    if (VN_expect != XREF) VN_lex_brackstack[VN_lex_brackets - 1] = XSTATE;
    VN_expect = XSTATE;
    return -1;
}

// { after a term: a subscript. A single word inside is a string.
static void subscript_word(char **sp) {
    // Leaves everything but blanks in place unless a lone word is found. $h{foo} and $h{-foo} are
    // forced as strings; $h{foo.1} goes through the normal lexing.
    char *s = *sp;
    while (s < VN_bufend && (*s == ' ' || *s == '\t')) s++;
    char *d = s;
    bool minus = false;
    if (d < VN_bufend && *d == '-') {
        minus = true;
        d++;
        while (d < VN_bufend && (*d == ' ' || *d == '\t')) d++;
    }
    if (d < VN_bufend && toke_idfirst(d)) {
        I32 len;
        d = toke_scan_word(d, VN_tokenbuf + 1, TOKENBUF_SIZE - 1, false, &len);
        while (d < VN_bufend && (*d == ' ' || *d == '\t')) d++;
        // Only a } right after the word and its blanks proves that the word is the whole
        // subscript.
        if (*d == '}') {
            s = toke_force_word(s + minus, T_WORD, false, true, false);
            // known_next hands out the queue from its end, so the minus queued last comes out
            // before the word.
            if (minus) toke_force_ival('-', 0);
        }
    }
    *sp = s;
}

static int left_bracket(char *s) {
    s++;
    switch (VN_expect) {
    case XTERM:
        // In a format's argument line the brace is given back and T_DO returned in its place, so {
        // ... } reads as do { ... }. The brace itself is met again on the next call.
        if (VN_lex_formbrack) {
            s--;
            return toke_pretermblock(s, T_DO);
        }
        toke_push_bracket(VN_oldoldbufptr == VN_last_lop ? XTERM : XOPERATOR);
        return toke_operator(s, T_HASHBRACK);
    case XOPERATOR:
        subscript_word(&s);
        toke_push_bracket(XSTATE);
        VN_expect = XSTATE;
        break;
    case XBLOCK:
        toke_push_bracket(XSTATE);
        VN_expect = XSTATE;
        break;
    case XTERMBLOCK:
        // A block that is a term, as in do { ... }, is followed by an operator and not by a new
        // statement.
        toke_push_bracket(XOPERATOR);
        VN_expect = XSTATE;
        break;
    default: {
        // On -1 the bracket is already pushed and VN_expect is set, so only the { token is left to
        // return.
        int t = brace_in_statement(&s);
        if (t >= 0) return t;
        break;
    }
    }
    VN_yylval.ival = TOKE_LINE;
    if (toke_is_space((unsigned char)*s) || *s == '#') VN_copline = NOLINE;
    return toke_token(s, '{');
}

static int right_square(char *s) {
    s++;
    // Unlike right_bracket, this lowers the depth without restoring VN_expect from the entry; what
    // follows a ] is left to toke_term.
    if (VN_lex_brackets <= 0)
        Vorn_yyerror("Unmatched right bracket");
    else
        --VN_lex_brackets;
    if (VN_lex_state == LEX_INTERPNORMAL && VN_lex_brackets == 0) {
        // In "$x[0][1]" and "$x[0]->[1]" the next character keeps the variable open; anything else
        // returns to plain text.
        if (*s != '[' && *s != '{' && (*s != '-' || s[1] != '>')) VN_lex_state = LEX_INTERPEND;
    }
    return toke_term(s, ']');
}

// Right after a list or unary operator, VN_oldbufptr is set back to that operator. dispatch copies
// it into VN_oldoldbufptr for the next token, so the first item in the parentheses still looks as
// if it followed the operator directly.
static int left_paren(char *s) {
    // print(STDOUT ...) still sees its handle first.
    if (VN_last_lop == VN_oldoldbufptr || VN_last_uni == VN_oldoldbufptr)
        VN_oldbufptr = VN_oldoldbufptr;
    else
        VN_expect = XTERM;
    return toke_token(s + 1, '(');
}

static int right_paren(char *s) {
    int tmp = *s++;
    // Blanks are skipped to see whether a { follows, as in if (...) {, where the brace must open a
    // block and not a subscript.
    s = toke_skipspace(s);
    if (*s == '{') return toke_preblock(s, tmp);
    return toke_term(s, tmp);
}

// ---------------------------------------------------------------------
// Variables

// Words a handle cannot be followed by: they are binary operators.
static bool is_binary_word(I32 key) {
    switch (key) {
    case KEY_x: case KEY_eq: case KEY_ne: case KEY_gt: case KEY_lt: case KEY_ge: case KEY_le: case KEY_cmp:
        return true;
    default:
        return false;
    }
}

// print $fh ...: a scalar right after a list operator is its handle when a
// term follows it.
static int scalar_expectation(char *s, int after_name) {
    // XOPERATOR is the answer unless the text speaks clearly for a handle. The name must be
    // followed by a blank: print $fh "x" qualifies, print $x[0] does not.
    if (VN_lex_state != LEX_NORMAL || !toke_is_space(after_name)) return XOPERATOR;
    if (VN_last_lop != VN_oldoldbufptr || VN_last_lop_op == OP_GREPSTART) return XOPERATOR;
    if (toke_one_of(*s, "$@\"'`q")) return XTERM;
    // These characters are operators too, so a name must follow directly: print $fh %h has a
    // handle, print $a % $b a modulus.
    if (toke_one_of(*s, "&*<%") && toke_idfirst(s + 1)) return XTERM;
    if (toke_idfirst(s)) {
        char tmpbuf[sizeof VN_tokenbuf];
        I32 len;
        toke_scan_word(s, tmpbuf, (I32)sizeof tmpbuf, true, &len);
        I32 key = Vorn_keyword(tmpbuf, len);
        // Vorn_keyword may return a negative number for a keyword, so the sign is dropped before
        // the comparison. print $a x 3 gives an operator, print $fh join(...) a term.
        if (key) return is_binary_word(key < 0 ? -key : key) ? XOPERATOR : XTERM;
        return toke_sub_named(tmpbuf) ? XTERM : XOPERATOR;
    }
    if (toke_is_digit((unsigned char)*s)) return XTERM;
    if (*s == '.' && toke_is_digit((unsigned char)s[1])) return XTERM;
    // print $fh -1 reads as a handle and a term, while print $a - 1 and print $a -= 1 read as
    // operators.
    if (toke_one_of(*s, "/?-+") && !toke_is_space((unsigned char)s[1]) && s[1] != '=') return XTERM;
    // << starts a here-document if text follows directly, as in print $fh <<"EOT"; in print $a <<
    // 2 it is a shift.
    if (*s == '<' && s[1] == '<' && !toke_is_space((unsigned char)s[2]) && s[2] != '=') return XTERM;
    return XOPERATOR;
}

static void multidimensional_check(char *s) {
    if (!Vorn_ckwarn(TOKE_W_SYNTAX)) return;
    // Passes simple subscript text up to the first other character. A comma there, as in $x[1,2],
    // is taken for an attempt at two dimensions.
    char *t = s + 1;
    while (t < VN_bufend && (toke_is_space((unsigned char)*t) || toke_idcont(t) || *t == '$')) t++;
    if (t < VN_bufend && *t++ == ',') {
        // VN_bufptr may still stand before the blanks that dispatch skipped, so they are passed
        // over to quote the expression from its $.
        char *from = toke_skipblanks(VN_bufptr);
        while (t < VN_bufend && *t != ']') t++;
        Vorn_warner(TOKE_W_SYNTAX, "Multidimensional syntax %.*s not supported", (int)(t - from) + 1, from);
    }
}

// $SIG{...} = name; where name is a sub: the name must be quoted.
static void sig_handler_check(char *s) {
    if (!Vorn_ckwarn(TOKE_W_SYNTAX) || strcmp(VN_tokenbuf + 1, "SIG") != 0) return;
    char *t = strchr(s, '}');
    if (!t || !(t = strchr(t, '='))) return;
    for (t++; toke_is_space((unsigned char)*t); t++) {
    }
    if (!toke_idfirst(t)) return;
    // A separate buffer is needed: VN_tokenbuf still holds the variable's name for
    // toke_pending_ident.
    char tmpbuf[sizeof VN_tokenbuf];
    I32 len;
    t = toke_scan_word(t, tmpbuf, (I32)sizeof tmpbuf, true, &len);
    while (toke_is_space((unsigned char)*t)) t++;
    // $SIG{INT} = handler; warns if a sub handler exists. A quoted name or a call with parentheses
    // does not get this far.
    if (*t == ';' && toke_sub_named(tmpbuf)) Vorn_warner(TOKE_W_SYNTAX, "You need to quote \"%s\"", tmpbuf);
}

static int array_length(char *s) {
    // $#x asks about the array x, so the name is stored with @; the # in VN_pending_ident records
    // how it was written.
    VN_tokenbuf[0] = '@';
    s = toke_scan_ident(s + 1, VN_bufend, VN_tokenbuf + 1, TOKENBUF_SIZE - 1, false);
    if (VN_expect == XOPERATOR) toke_no_op("Array length", s);
    if (!VN_tokenbuf[1]) return toke_preref(s, T_DOLSHARP);
    VN_expect = XOPERATOR;
    VN_pending_ident = '#';
    return toke_token(s, T_DOLSHARP);
}

static int dollar(char *s) {
    toke_cline();
    if (format_comma()) return implied_format_comma(s);
    // $#x, $#{...} and $#$ref ask for the last index. With any other character after it, $# is
    // scanned below as a scalar.
    if (s[1] == '#' && (toke_idfirst(s + 2) || toke_one_of(s[2], "{$:+-"))) return array_length(s);
    VN_tokenbuf[0] = '$';
    s = toke_scan_ident(s, VN_bufend, VN_tokenbuf + 1, TOKENBUF_SIZE - 1, false);
    if (VN_expect == XOPERATOR) toke_no_op("Scalar", s);
    if (!VN_tokenbuf[1]) {
        if (s == VN_bufend) Vorn_yyerror("Final $ should be \\$ or $name");
        return toke_preref(s, '$');
    }
    if (VN_tokenbuf[1] == '[' && !VN_tokenbuf[2]) {
        // $[ is the array base, known at compile time.
        OP *o = Vorn_newSVOP(OP_CONST, 0, Vorn_newSViv(VN_curcop->cop_arybase));
        o->op_private |= OPpCONST_ARYBASE;
        VN_yylval.opval = o;
        return toke_term(s, T_THING);
    }
    // Read before the blanks are skipped, because scalar_expectation needs to know whether there
    // were any.
    int after_name = (unsigned char)*s;
    // In an interpolated string blanks are part of the text and must stay, so this is done in
    // LEX_NORMAL only.
    if (VN_lex_state == LEX_NORMAL) s = toke_skipspace(s);
    // The sigil in VN_tokenbuf becomes that of the container: $x[0] is an element of @x, $x{a} one
    // of %x. VN_pending_ident still says $, as written.
    if ((VN_expect != XREF || VN_oldoldbufptr == VN_last_lop) && toke_intuit_more(s)) {
        if (*s == '[') {
            VN_tokenbuf[0] = '@';
            multidimensional_check(s);
        } else if (*s == '{') {
            VN_tokenbuf[0] = '%';
            sig_handler_check(s);
        }
    }
    VN_expect = scalar_expectation(s, after_name);
    VN_pending_ident = '$';
    return toke_token(s, '$');
}

// @x[...] or @x{...} with a single simple subscript is one element.
static void slice_check(char *s) {
    if (!Vorn_ckwarn(TOKE_W_SYNTAX) || (*s != '[' && *s != '{')) return;
    char *t = s + 1;
    while (t < VN_bufend && (toke_idcont(t) || toke_one_of(*t, " \t$#+-'\""))) t++;
    // @x[1] stops at the ] and is reported; in @x[1,2] the comma stops the scan and the slice
    // passes. The second text drops the @ by starting one character later.
    if (*t == '}' || *t == ']') {
        t++;
        char *from = toke_skipblanks(VN_bufptr);
        Vorn_warner(TOKE_W_SYNTAX, "Scalar value %.*s better written as $%.*s", (int)(t - from), from,
                    (int)(t - from) - 1, from + 1);
    }
}

static int at(char *s) {
    VN_tokenbuf[0] = '@';
    s = toke_scan_ident(s, VN_bufend, VN_tokenbuf + 1, TOKENBUF_SIZE - 1, false);
    if (VN_expect == XOPERATOR) toke_no_op("Array", s);
    if (!VN_tokenbuf[1]) {
        if (s == VN_bufend) Vorn_yyerror("Final @ should be \\@ or @name");
        return toke_preref(s, '@');
    }
    if (VN_lex_state == LEX_NORMAL) s = toke_skipspace(s);
    if ((VN_expect != XREF || VN_oldoldbufptr == VN_last_lop) && toke_intuit_more(s)) {
        // @h{...} is a slice of the hash %h, so the name is looked up with %. @x[...] keeps its @.
        if (*s == '{') VN_tokenbuf[0] = '%';
        slice_check(s);
    }
    VN_pending_ident = '@';
    return toke_term(s, '@');
}

// ---------------------------------------------------------------------
// Terms

static int slash(char *s) {
    if (VN_expect != XOPERATOR) {
        // study /.../ is no ambiguity.
        if (VN_last_uni && VN_oldoldbufptr == VN_last_uni &&
            (VN_bufend - VN_last_uni < 5 || strncmp(VN_last_uni, "study", 5) != 0 ||
             toke_idcont(VN_last_uni + 5)))
            toke_check_uni();
        s = toke_scan_pat(s, OP_MATCH);
        return toke_term_construct(s);
    }
    // After a term, / is a division and ? is returned as itself for the conditional operator.
    int tmp = *s++;
    if (tmp == '/') return toke_aop(s, T_MULOP, OP_DIVIDE);
    return toke_operator(s, tmp);
}

static int number(char *s) {
    s = Vorn_scan_num(s);
    if (VN_expect == XOPERATOR) toke_no_op("Number", s);
    return toke_term(s, T_THING);
}

static int dot(char *s) {
    if (VN_lex_formbrack && VN_lex_brackets == VN_lex_formbrack && s[1] == '\n' &&
        (s == VN_linestart || s[-1] == '\n')) {
        // A . alone on a line ends the format body.
        VN_lex_formbrack = 0;
        VN_expect = XSTATE;
        // right_bracket steps over the . as it would over a } and pops the bracket that equals
        // pushed for the body.
        return right_bracket(s);
    }
    // Where a term is expected .5 is a number; after a term, as in $a .5, the dot concatenates.
    if (VN_expect != XOPERATOR && toke_is_digit((unsigned char)s[1])) return number(s);
    int tmp = *s++;
    if (*s == tmp) {
        s++;
        if (*s == tmp) {
            s++;
            // The value tells the two range operators apart: OPf_SPECIAL for ... and 0 for ..
            // alone.
            VN_yylval.ival = OPf_SPECIAL;
        } else {
            VN_yylval.ival = 0;
        }
        return toke_operator(s, T_DOTDOT);
    }
    if (VN_expect != XOPERATOR) toke_check_uni();
    return toke_aop(s, T_ADDOP, OP_CONCAT);
}

static int single_quote(char *s) {
    if (format_comma()) return implied_format_comma(s);
    s = toke_scan_str(s);
    // s is null when the closing quote is missing; the misplaced string is still reported then,
    // with the end of the buffer as its position.
    if (VN_expect == XOPERATOR) toke_no_op("String", s ? s : VN_bufend);
    if (!s) toke_missingterm(0);
    VN_yylval.ival = OP_CONST;
    return toke_term_construct(s);
}

// A double-quoted text without $, @, \ and bytes above 127 is a plain
// constant.
static bool needs_interpolation(SV *sv) {
    STRLEN len;
    const char *d = SvPV(sv, len);
    for (; len; len--, d++) {
        // An escaped character counts as well: "\$5" has a backslash that must be processed, so it
        // cannot be passed on as it stands.
        if (*d == '$' || *d == '@' || *d == '\\' || (*d & 0x80)) return true;
    }
    return false;
}

static int double_quote(char *s) {
    if (format_comma()) return implied_format_comma(s);
    s = toke_scan_str(s);
    if (VN_expect == XOPERATOR) toke_no_op("String", s ? s : VN_bufend);
    if (!s) toke_missingterm(0);
    VN_yylval.ival = needs_interpolation(VN_lex_stuff) ? OP_STRINGIFY : OP_CONST;
    return toke_term_construct(s);
}

static int backtick(char *s) {
    s = toke_scan_str(s);
    if (VN_expect == XOPERATOR) toke_no_op("Backticks", s ? s : VN_bufend);
    if (!s) toke_missingterm(0);
    VN_yylval.ival = OP_BACKTICK;
    return toke_term_construct(s);
}

static int backslash(char *s) {
    s++;
    if (VN_lex_inwhat && toke_is_digit((unsigned char)*s) && Vorn_ckwarn(TOKE_W_SYNTAX))
        Vorn_warner(TOKE_W_SYNTAX, "Can't use \\%c to mean $%c in expression", *s, *s);
    if (VN_expect == XOPERATOR) toke_no_op("Backslash", s);
    return toke_operator(s, T_REFGEN);
}

// ---------------------------------------------------------------------
// The dispatch

static int one_token(char *s) {
    switch (*s) {
    case '-': return minus(s);
    case '+': return plus(s);
    case '*': return star(s);
    case '%': return percent(s);
    case '^': return toke_aop(s + 1, T_BITOROP, OP_BIT_XOR);
    case '[':
        toke_push_bracket(XOPERATOR);
        return toke_operator(s + 1, '[');
    case '~':
    case ',':
        return toke_operator(s + 1, *s);
    case ':':
        if (s[1] == ':') return toke_word_main_package(s);
        return toke_operator(s + 1, ':');
    case '(': return left_paren(s);
    case ';':
        toke_cline();
        return toke_operator(s + 1, ';');
    case ')': return right_paren(s);
    case ']': return right_square(s);
    case '{': return left_bracket(s);
    case '}': return right_bracket(s);
    case '&': return amper(s);
    case '|': return pipe_bar(s);
    case '!': return bang(s);
    case '<': return less(s);
    case '>': return greater(s);
    case '$': return dollar(s);
    case '@': return at(s);
    case '/':
    case '?':
        return slash(s);
    case '.': return dot(s);
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return number(s);
    case '\'': return single_quote(s);
    case '"': return double_quote(s);
    case '`': return backtick(s);
    case '\\': return backslash(s);
    case 'x':
        // After a term, x3 is the repetition operator and a count, so $a x3 works without a blank.
        // Where a term is expected, x3 is a word.
        if (toke_is_digit((unsigned char)s[1]) && VN_expect == XOPERATOR) return toke_aop(s + 1, T_MULOP, OP_REPEAT);
        VN_bufptr = s;
        return toke_word(s);
    default:
        if (toke_idfirst(s)) {
            // dispatch moves its own s over blanks and not VN_bufptr, so VN_bufptr is brought up
            // to the word first.
            VN_bufptr = s;
            return toke_word(s);
        }
        unrecognized(s);
    }
}

// A comment or a newline: in a file the rest of the line is dropped; in
// a string the scan goes on after the newline.
static int end_of_line(char **sp) {
    char *s = *sp;
    if (VN_lex_state != LEX_NORMAL || !VN_rsfp) {
        while (s < VN_bufend && *s != '\n') s++;
        if (s < VN_bufend) s++;
        toke_incline(s);
        // Within a format body the following line is not ordinary code, so the state changes
        // before the next token is read.
        if (VN_lex_formbrack && VN_lex_brackets <= VN_lex_formbrack) {
            VN_bufptr = s;
            VN_lex_state = LEX_FORMLINE;
            return Vorn_yylex();
        }
    } else {
        *s = '\0';
        // The buffer now ends here, so dispatch next meets the zero byte at VN_bufend and calls
        // toke_end_of_buffer.
        VN_bufend = s;
    }
    *sp = s;
    return TOKE_CONTINUE;
}

static int dispatch(void) {
    char *s = VN_bufptr;
    // The starts of the last two tokens are kept. Comparing VN_oldoldbufptr with VN_last_lop or
    // VN_last_uni tells whether the current token directly follows such an operator, so the shift
    // happens once per call and not once per skipped blank.
    VN_oldoldbufptr = VN_oldbufptr;
    VN_oldbufptr = s;
    for (;;) {
        int t = TOKE_CONTINUE;
        switch (*s) {
        case '\0':
            // A zero byte ends the text only at VN_bufend; before that it is a stray character in
            // the source.
            if (s < VN_bufend) unrecognized(s);
            t = toke_end_of_buffer(&s);
            break;
        case 4:
        case 26:
            // A logical end of file.
            t = VN_rsfp ? toke_fake_eof(&s) : toke_end_of_buffer(&s);
            break;
        case ' ': case '\t': case '\f': case '\r': case '\v':
            s++;
            continue;
        case '#':
        case '\n':
            t = end_of_line(&s);
            break;
        case '=':
            t = equals(s);
            // equals gets s by value, so after skipped documentation the new position comes back
            // through VN_bufptr.
            if (t == TOKE_CONTINUE) s = VN_bufptr;
            break;
        default:
            return one_token(s);
        }
        if (t != TOKE_CONTINUE) return t;
    }
}

static int known_next(void) {
    // The queue is a stack: the token forced last is returned first.
    VN_nexttoke--;
    VN_yylval = VN_nextval[VN_nexttoke];
    // With the last forced token gone, the state and expectation that were set aside come back, so
    // the source is read on as if nothing had been inserted.
    if (!VN_nexttoke) {
        VN_lex_state = VN_lex_defer;
        VN_expect = VN_lex_expect;
        VN_lex_defer = LEX_NORMAL;
    }
    return VN_nexttype[VN_nexttoke];
}

static int format_line(void) {
    VN_lex_state = LEX_NORMAL;
    char *s = toke_scan_formline(VN_bufptr);
    // VN_lex_formbrack at 0 after the scan means that the body has ended, and the implied block is
    // closed as by a }.
    if (!VN_lex_formbrack) return right_bracket(s);
    return toke_operator(s, ';');
}

int Vorn_yylex(void) {
    // This has to come first: reading another token could overwrite the name that waits in
    // VN_tokenbuf.
    if (VN_pending_ident) return toke_pending_ident();
    switch (VN_lex_state) {
    case LEX_NORMAL:
    case LEX_INTERPNORMAL:
        break;
    case LEX_KNOWNEXT:
        return known_next();
    case LEX_INTERPCASEMOD:
        return toke_interp_casemod();
    case LEX_INTERPPUSH:
        return toke_sublex_push();
    case LEX_INTERPSTART:
        return toke_interp_start();
    case LEX_INTERPENDMAYBE:
        // Reached after a } followed by ->. If a subscript follows, the variable goes on as code;
        // otherwise it ends and the arrow is text.
        if (toke_intuit_more(VN_bufptr)) {
            VN_lex_state = LEX_INTERPNORMAL;
            break;
        }
        return toke_interp_end();
    case LEX_INTERPEND:
        return toke_interp_end();
    case LEX_INTERPCONCAT:
        return toke_interp_concat();
    case LEX_FORMLINE:
        return format_line();
    default:
        Vorn_croak("panic: yylex");
    }
    return dispatch();
}
