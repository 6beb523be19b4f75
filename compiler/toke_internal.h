// toke_internal.h - helpers shared by the tokenizer's files: the keyword
// codes, character classes, the token-returning shorthands, the queue of
// pushed-back tokens, and the scanners each file provides to the others.
#pragma once
#include "vorn.h"
#include <stdlib.h>
#include <string.h>

// ---------------------------------------------------------------------
// Keyword codes (compiler/keywords.def): KEY_word is the absolute code.

enum {
#define VORN_KEYWORD(id, word, code) KEY_##id = (code) < 0 ? -(code) : (code),
#include "compiler/keywords.def"
    KEY_MAX_CODE = KEY_y
};

// The op a built-in word names, or -1; and how it is returned (KWC_*).
I32 vorn_keyword_op(I32 key);
int vorn_keyword_class(I32 key);

// ---------------------------------------------------------------------
// Warning categories and hint bits the tokenizer consults.

#define TOKE_W_SYNTAX     1    // suspicious syntax
#define TOKE_W_OCTAL      2    // chmod/umask modes
#define TOKE_W_RESERVED   3    // lower-case barewords
#define TOKE_W_AMBIGUOUS  6
#define TOKE_W_DEPRECATED 9
#define TOKE_W_MISC       19
#define TOKE_W_UTF8       20

#define TOKE_HINT_UTF8        0x00000008u
#define TOKE_HINT_BLOCK_SCOPE 0x00000100u
#define TOKE_HINT_STRICT_SUBS 0x00000200u
#define TOKE_HINT_NEW_INTEGER 0x00001000u
#define TOKE_HINT_NEW_FLOAT   0x00002000u
#define TOKE_HINT_NEW_BINARY  0x00004000u
#define TOKE_HINT_NEW_STRING  0x00008000u
#define TOKE_HINT_NEW_RE      0x00010000u

// The debugger keeps source lines (and per-line statements).
#define TOKE_DB_LINE 0x02

// A replacement part that is code (s///e): compiled, not interpolated.
#define TOKE_SVf_EVALED 0x80000000u

// Globs entered while an eval is compiled count as used more than once.
#define TOKE_GV_ADDINEVAL 0x08

#define TOKENBUF_SIZE ((I32)sizeof VN_tokenbuf)
#define TOKE_NOT_IN_PAD (-1)
#define TOKE_LINE (VN_curcop->cop_line)

// ---------------------------------------------------------------------
// Character classes: the source is read as bytes; identifiers are ASCII,
// plus multi-byte characters under the UTF-8 hint.

static inline bool toke_is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
static inline bool toke_is_digit(int c) { return c >= '0' && c <= '9'; }
static inline bool toke_is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static inline bool toke_is_upper(int c) { return c >= 'A' && c <= 'Z'; }
static inline bool toke_is_lower(int c) { return c >= 'a' && c <= 'z'; }
static inline bool toke_is_word(int c) { return toke_is_alpha(c) || toke_is_digit(c) || c == '_'; }
static inline bool toke_utf8_ident(const char *s) {
    return (VN_hints & TOKE_HINT_UTF8) && (unsigned char)*s >= 0xC0;
}
// A name may start here (a letter, _, or a UTF-8 character under the hint).
static inline bool toke_idfirst(const char *s) {
    return toke_is_alpha((unsigned char)*s) || *s == '_' || toke_utf8_ident(s);
}
static inline bool toke_idcont(const char *s) {
    return toke_is_word((unsigned char)*s) || toke_utf8_ident(s);
}
// c is one of the bytes of set (never the NUL that ends set).
static inline bool toke_one_of(int c, const char *set) { return c && strchr(set, c) != 0; }
// The control character ^c stands for.
static inline int toke_ctrl(int c) { return (toke_is_lower(c) ? c - 32 : c) ^ 64; }

// ---------------------------------------------------------------------
// Returning tokens. Each sets the scan position (and, for most, what the
// parser expects next) and hands back the token.

// A term lowers the pending statement line to the current one.
static inline void toke_cline(void) {
    if (TOKE_LINE < VN_copline) VN_copline = TOKE_LINE;
}
static inline int toke_token(char *s, int t) { VN_bufptr = s; return t; }
static inline int toke_operator(char *s, int t) { VN_expect = XTERM; VN_bufptr = s; return t; }
static inline int toke_term(char *s, int t) { toke_cline(); VN_expect = XOPERATOR; VN_bufptr = s; return t; }
static inline int toke_preblock(char *s, int t) { VN_expect = XBLOCK; VN_bufptr = s; return t; }
static inline int toke_pretermblock(char *s, int t) { VN_expect = XTERMBLOCK; VN_bufptr = s; return t; }
static inline int toke_preref(char *s, int t) { VN_expect = XREF; VN_bufptr = s; return t; }

// An operator that has an assignment form (T_MULOP, T_ADDOP, T_POWOP,
// T_SHIFTOP, T_BITANDOP, T_BITOROP, T_ANDAND, T_OROR): a following = makes
// it T_ASSIGNOP with the operator's op number.
int toke_assign_form(int t);
static inline int toke_aop(char *s, int t, I32 op) {
    VN_yylval.ival = op;
    VN_expect = XTERM;
    VN_bufptr = s;
    return toke_assign_form(t);
}
// Pushes a bracket level opened as expect, growing the stack first when
// it is deep.
void toke_push_bracket(I32 expect);
// A quote construct as a term: a constant, or the start of its
// interpolation (which sets its own expectation).
int toke_term_construct(char *s);

// An operator token with its op number as value and E = term.
static inline int toke_opval(char *s, int t, I32 op) {
    VN_yylval.ival = op;
    return toke_operator(s, t);
}

// ---------------------------------------------------------------------
// The queue of pushed-back tokens (compiler/toke_ident.cpp).

void toke_force_op(I32 type, OP *op);
void toke_force_ival(I32 type, I32 ival);
// Queues below the tokens already queued, so that it is delivered after
// them (a sub's prototype after its name).
void toke_force_op_under(I32 type, OP *op);
// Queues the word at start (skipping blanks) as token type, a bareword
// const op; with check_keyword a keyword is not taken. Returns the
// position after the word, or start (after blanks) when there was none.
char *toke_force_word(char *start, I32 type, bool check_keyword, bool allow_pack, bool allow_tick);
// Queues the name (without sigil) as T_WORD; with a kind, the glob is
// entered at once as a glob of that kind ('$', '@', '%', '&', '*').
void toke_force_ident(const char *name, int kind);
char *toke_force_version(char *s);

// ---------------------------------------------------------------------
// Names (compiler/toke_ident.cpp).

// Copies the word at s into dest (at most destlen - 3 bytes); with
// allow_package, :: and ' before a name are copied as package
// separators. Dies "Identifier too long". *len gets the word's length.
char *toke_scan_word(char *s, char *dest, I32 destlen, bool allow_package, I32 *len);
// Scans the variable name after the sigil at s into dest.
char *toke_scan_ident(char *s, char *send, char *dest, I32 destlen, bool ck_uni);
// Whether a [ or { at s continues an interpolated variable.
bool toke_intuit_more(char *s);
// Warns when the last named unary operator is followed by something
// that makes its operand ambiguous.
void toke_check_uni(void);
// Resolves the variable name waiting in VN_tokenbuf.
int toke_pending_ident(void);
// The glob's own subroutine (not a cached method), or null.
CV *toke_gv_cv(GV *gv);
IO *toke_gv_io(GV *gv);
// The existing subroutine of that name, or null.
CV *toke_sub_named(const char *name);
// A heap copy of the len bytes at s.
char *toke_savepvn(const char *s, I32 len);

// ---------------------------------------------------------------------
// Words and keywords (compiler/toke_word.cpp).

// Tokenizes the word at s (a letter or _ starts it; VN_bufptr is the
// token start). Returns the token.
int toke_word(char *s);
// The word at s continues "::": the main package.
int toke_word_main_package(char *s);

// ---------------------------------------------------------------------
// Errors (compiler/toke_error.cpp).

// "%s found where operator expected" with its hint; s is the end of the
// term.
void toke_no_op(const char *what, char *s);
// The file name of the current statement ("" when none).
const char *toke_file_name(void);

// ---------------------------------------------------------------------
// Interpolation (compiler/toke_interp.cpp).

// Starts the construct whose op number is in VN_yylval.ival.
int toke_sublex_start(void);
int toke_sublex_push(void);
int toke_sublex_done(void);
int toke_interp_casemod(void);
int toke_interp_start(void);
int toke_interp_concat(void);
int toke_interp_end(void);

// ---------------------------------------------------------------------
// Quoted constructs and numbers (compiler/quote.cpp, compiler/number.cpp).

// The delimiter scanner: the text goes to VN_lex_stuff (or VN_lex_repl);
// returns the position after the closing delimiter, or null at the end of
// input.
char *toke_scan_str(char *start);
char *toke_scan_pat(char *start, I32 type);
char *toke_scan_subst(char *start);
char *toke_scan_trans(char *start);
char *toke_scan_heredoc(char *s);
char *toke_scan_inputsymbol(char *start);
char *toke_scan_formline(char *s);
// Dies "Can't find string terminator ...": with s the terminator of a
// here-document, else the last closing delimiter.
VORN_NORETURN void toke_missingterm(const char *s);
// Resolves a single-quoted text: \\ becomes \.
SV *toke_tokeq(SV *sv);
// A literal run of an interpolated text; a const op in VN_yylval when
// anything was consumed.
char *toke_scan_const(char *start);
// Passes a constant through the %^H handler key.
SV *toke_new_constant(const char *s, STRLEN len, const char *key, SV *sv, SV *pv, const char *type);
// Takes over a mortal scalar for good: one reference of its own, and no
// mortal mark (a mortal's buffer may be taken over by a copy).
static inline SV *toke_keep_mortal(SV *sv) {
    Vorn_sv_newref(sv);
    SvFLAGS(sv) &= ~SVs_MORTAL;
    return sv;
}
// A new string scalar with an integer slot (the closing delimiter).
SV *toke_new_text_sv(STRLEN len);

// ---------------------------------------------------------------------
// Source input (compiler/source.cpp).

// Skips white space and comments; in normal state with a source file,
// reads (and appends) further lines at the end of the buffer.
char *toke_skipspace(char *s);
// White space of the current buffer only.
char *toke_skipblanks(char *s);
// At the end of the buffer: reads on. Returns TOKE_CONTINUE with *sp at
// the new text, or the token to return.
#define TOKE_CONTINUE (-2)
int toke_end_of_buffer(char **sp);
// __END__, __DATA__, Ctrl-D, Ctrl-Z: the rest of the source is ignored.
int toke_fake_eof(char **sp);
// Leaves the rest of the source file open as the DATA handle (of main
// for __END__, of the current package for __DATA__).
void toke_open_data_handle(bool is_data);
// Counts a new line of the current text at s and processes a "# line"
// directive there.
void toke_incline(char *s);
// Reads the next source line into VN_linestr (replacing it); null at the
// end of input. The buffer pointers are left to the caller.
char *toke_next_source_line(void);
// Stores the current line for the debugger when it keeps source lines.
void toke_save_debug_line(const char *s, STRLEN len);
// The buffer pointers at the start of VN_linestr.
void toke_reset_buffer(void);
