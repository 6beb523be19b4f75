// toke_interp.cpp - interpolation: an interpolating construct is tokenized
// by re-entering the tokenizer on its text (sub-lexing). The pieces come
// out as a call of the construct's op over its literal runs, variables and
// case modifiers joined by concatenation:
//     "a$x\n"  ->  stringify ( const concat $ x concat const )
#include "compiler/toke_internal.h"

// A plain string copy of a single-quoted text (the text scalar also
// carries its delimiter in the integer slot).
static SV *plain_copy(SV *sv) {
    if (SvTYPE(sv) != SVt_PVIV) return sv;
    STRLEN len;
    const char *p = SvPV(sv, len);
    SV *nsv = Vorn_newSVpvn(p, len);
    Vorn_sv_free(sv);
    return nsv;
}

int toke_sublex_start(void) {
    I32 op_type = VN_yylval.ival;
    if (op_type == OP_NULL) {
        VN_yylval.opval = VN_lex_op;
        VN_lex_op = 0;
        return T_THING;
    }
    if (op_type == OP_CONST || op_type == OP_READLINE) {
        SV *sv = plain_copy(toke_tokeq(VN_lex_stuff));
        VN_lex_stuff = 0;
        VN_yylval.opval = Vorn_newSVOP(op_type, 0, sv);
        return T_THING;
    }
    VN_sublex_outer_state = VN_lex_state;
    VN_sublex_inwhat = op_type;
    VN_sublex_op = VN_lex_op;
    VN_lex_state = LEX_INTERPPUSH;
    VN_expect = XTERM;
    if (VN_lex_op) {
        VN_yylval.opval = VN_lex_op;
        VN_lex_op = 0;
        return T_PMFUNC;
    }
    return T_FUNC;
}

// The stacks of one level of sub-lexing are freed whatever they grew to;
// the destructor runs before the outer pointers come back.
static void free_sublex_stacks(void *) {
    free(VN_lex_brackstack);
    free(VN_lex_casestack);
}

static char *alloc_stack(size_t n) {
    char *p = (char *)malloc(n);
    if (!p) Vorn_croak("%s", VN_no_mem);
    return p;
}

// The text becomes the buffer for the rest of the current level; it is
// freed when the level ends.
static void enter_text(SV *text) {
    VN_linestr = text;
    toke_reset_buffer();
    SAVEFREESV(VN_linestr);
    VN_lex_dojoin = 0;
    VN_lex_brackets = 0;
    VN_lex_fakebrack = 0;
    VN_lex_casemods = 0;
    *VN_lex_casestack = '\0';
    VN_lex_starts = 0;
}

int toke_sublex_push(void) {
    Vorn_push_scope();
    VN_lex_state = VN_sublex_outer_state;
    SAVEI32(VN_lex_dojoin);
    SAVEI32(VN_lex_brackets);
    SAVEI32(VN_lex_fakebrack);
    SAVEI32(VN_lex_casemods);
    SAVEI32(VN_lex_starts);
    SAVEI32(VN_lex_state);
    SAVEPPTR(VN_lex_inpat);
    SAVEI32(VN_lex_inwhat);
    SAVEI16(VN_curcop->cop_line);
    SAVEPPTR(VN_bufptr);
    SAVEPPTR(VN_bufend);
    SAVEPPTR(VN_oldbufptr);
    SAVEPPTR(VN_oldoldbufptr);
    SAVEPPTR(VN_linestart);
    SAVESPTR(VN_linestr);
    SAVEPPTR(VN_lex_brackstack);
    SAVEPPTR(VN_lex_casestack);
    VN_lex_brackstack = alloc_stack(120);
    VN_lex_casestack = alloc_stack(12);
    SAVEDESTRUCTOR(free_sublex_stacks, 0);

    SV *text = VN_lex_stuff;
    VN_lex_stuff = 0;
    enter_text(text);
    VN_lex_state = LEX_INTERPCONCAT;
    VN_curcop->cop_line = (U16)VN_multi_start;
    VN_lex_inwhat = VN_sublex_inwhat;
    if (VN_lex_inwhat == OP_MATCH || VN_lex_inwhat == OP_QR || VN_lex_inwhat == OP_SUBST)
        VN_lex_inpat = VN_sublex_op;
    else
        VN_lex_inpat = 0;
    return '(';
}

int toke_sublex_done(void) {
    if (!VN_lex_starts++) {
        VN_expect = XOPERATOR;
        VN_yylval.opval = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpvn("", 0));
        return T_THING;
    }
    if (VN_lex_casemods) {
        VN_lex_state = LEX_INTERPCASEMOD;
        return Vorn_yylex();
    }
    // The second part of s/// and tr/// follows as the next operand.
    if (VN_lex_repl && (VN_lex_inwhat == OP_SUBST || VN_lex_inwhat == OP_TRANS)) {
        SV *repl = VN_lex_repl;
        VN_lex_repl = 0;
        VN_lex_inpat = 0;
        enter_text(repl);
        if (SvFLAGS(repl) & TOKE_SVf_EVALED) {
            // Code, compiled as an expression: one piece is already
            // counted so that the code is not joined to anything.
            VN_lex_state = LEX_INTERPNORMAL;
            VN_lex_starts++;
        } else {
            VN_lex_state = LEX_INTERPCONCAT;
        }
        return ',';
    }
    Vorn_pop_scope();
    VN_bufend = SvPVX(VN_linestr) + SvCUR(VN_linestr);
    VN_expect = XOPERATOR;
    return ')';
}

// ---------------------------------------------------------------------
// The states of an interpolated text

static void push_case_letter(char c) {
    // Twelve bytes hold ten letters and the NUL with room to spare;
    // beyond that the stack grows with each letter.
    if (VN_lex_casemods > 10) {
        char *p = (char *)realloc(VN_lex_casestack, (size_t)VN_lex_casemods + 2);
        if (!p) Vorn_croak("%s", VN_no_mem);
        VN_lex_casestack = p;
    }
    VN_lex_casestack[VN_lex_casemods++] = c;
    VN_lex_casestack[VN_lex_casemods] = '\0';
}

static I32 case_op(char c) {
    switch (c) {
    case 'l': return OP_LCFIRST;
    case 'u': return OP_UCFIRST;
    case 'L': return OP_LC;
    case 'U': return OP_UC;
    case 'Q': return OP_QUOTEMETA;
    default: Vorn_croak("panic: yylex");
    }
}

// At \E or at the end of the text: closes the innermost modifier.
static int close_case_modifier(void) {
    if (VN_lex_casemods) {
        char oldmod = VN_lex_casestack[--VN_lex_casemods];
        VN_lex_casestack[VN_lex_casemods] = '\0';
        if (VN_bufptr != VN_bufend && toke_one_of(oldmod, "LUQ")) {
            VN_bufptr += 2;
            VN_lex_state = LEX_INTERPCONCAT;
        }
        return ')';
    }
    if (VN_bufptr != VN_bufend) VN_bufptr += 2;
    VN_lex_state = LEX_INTERPCONCAT;
    return Vorn_yylex();
}

int toke_interp_casemod(void) {
    if (VN_bufptr == VN_bufend || VN_bufptr[1] == 'E') return close_case_modifier();
    char *s = VN_bufptr + 1;
    // \L\u and \U\l: the one-letter change applies last.
    if (strncmp(s, "L\\u", 3) == 0 || strncmp(s, "U\\l", 3) == 0) {
        char tmp = *s;
        *s = s[2];
        s[2] = tmp;
    }
    // A new \L or \U first closes the open one.
    if ((*s == 'L' || *s == 'U') && (strchr(VN_lex_casestack, 'L') || strchr(VN_lex_casestack, 'U'))) {
        VN_lex_casestack[--VN_lex_casemods] = '\0';
        return ')';
    }
    I32 op = case_op(*s);
    push_case_letter(*s);
    VN_lex_state = LEX_INTERPCONCAT;
    toke_force_ival('(', 0);
    toke_force_ival(T_FUNC, op);
    VN_bufptr = s + 1;
    if (VN_lex_starts) {
        VN_lex_starts = 0;
        return toke_opval(VN_bufptr, T_ADDOP, OP_CONCAT);
    }
    return Vorn_yylex();
}

int toke_interp_start(void) {
    if (VN_bufptr == VN_bufend) return toke_sublex_done();
    VN_expect = XTERM;
    VN_lex_dojoin = *VN_bufptr == '@';
    VN_lex_state = LEX_INTERPNORMAL;
    if (VN_lex_dojoin) {
        // An array is joined with the list separator: join($", ...).
        toke_force_ival(',', 0);
        toke_force_ident("\"", '$');
        toke_force_ival('$', 0);
        toke_force_ival('(', 0);
        toke_force_ival(T_FUNC, OP_JOIN);
    }
    if (VN_lex_starts++) return toke_opval(VN_bufptr, T_ADDOP, OP_CONCAT);
    return Vorn_yylex();
}

int toke_interp_end(void) {
    if (VN_lex_dojoin) {
        VN_lex_dojoin = 0;
        VN_lex_state = LEX_INTERPCONCAT;
        return ')';
    }
    return toke_interp_concat();
}

// A pattern or replacement delimited by ' is one piece, passed on as
// written; other single-quoted texts are single-quoted constants.
static SV *single_quoted_piece(void) {
    SV *sv = Vorn_newSVsv(VN_linestr);
    if (VN_lex_inpat) {
        if (VN_hints & TOKE_HINT_NEW_RE) sv = toke_new_constant(0, 0, "qr", sv, sv, "q");
        return sv;
    }
    if (VN_lex_inwhat == OP_SUBST) return sv;
    return toke_tokeq(sv);
}

int toke_interp_concat(void) {
    if (VN_lex_brackets) Vorn_croak("panic: yylex");
    if (VN_bufptr == VN_bufend) return toke_sublex_done();
    char *s;
    if (SvIVX(VN_linestr) == '\'') {
        VN_yylval.opval = Vorn_newSVOP(OP_CONST, 0, single_quoted_piece());
        s = VN_bufend;
    } else {
        s = toke_scan_const(VN_bufptr);
        VN_lex_state = *s == '\\' ? LEX_INTERPCASEMOD : LEX_INTERPSTART;
    }
    if (s != VN_bufptr) {
        VN_expect = XTERM;
        toke_force_op(T_THING, VN_yylval.opval);
        if (VN_lex_starts++) return toke_opval(s, T_ADDOP, OP_CONCAT);
        VN_bufptr = s;
        return Vorn_yylex();
    }
    return Vorn_yylex();
}
