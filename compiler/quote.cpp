// quote.cpp - the scanners for literal material: delimited texts and the
// quote constructs built on them (patterns, substitutions,
// transliterations), here-documents, angle brackets, format pictures,
// single-quoted constants and constant overloading.
#include "compiler/toke_internal.h"

// ---------------------------------------------------------------------
// Text scalars

SV *toke_new_text_sv(STRLEN len) {
    SV *sv = Vorn_newSV(len);
    Vorn_sv_upgrade(sv, SVt_PVIV);
    Vorn_sv_setpvn(sv, "", 0);
    SvIVX(sv) = 0;
    return sv;
}

static void trim_text(SV *sv) {
    if (SvCUR(sv) + 5 < SvLEN(sv)) {
        char *p = (char *)realloc(SvPVX(sv), (size_t)SvCUR(sv) + 1);
        if (p) {
            SvPVX(sv) = p;
            SvLEN(sv) = SvCUR(sv) + 1;
        }
    }
}

// ---------------------------------------------------------------------
// The delimiter scanner

// Copies up to the unescaped closing delimiter; a backslash before the
// delimiter is dropped, any other backslash pair kept. Returns true when
// the delimiter was found (*sp at it).
static bool copy_same_delim(char **sp, char **top, char term) {
    char *s = *sp, *to = *top;
    bool found = false;
    for (; s < VN_bufend; s++, to++) {
        if (*s == '\n' && !VN_rsfp) TOKE_LINE++;
        if (*s == '\\' && s + 1 < VN_bufend && term != '\\') {
            if (s[1] == term)
                s++;
            else
                *to++ = *s++;
        } else if (*s == term) {
            found = true;
            break;
        }
        *to = *s;
    }
    *sp = s;
    *top = to;
    return found;
}

// Bracketing delimiters nest; a backslash before either is dropped.
static bool copy_bracketed(char **sp, char **top, char open, char close, I32 *brackets) {
    char *s = *sp, *to = *top;
    bool found = false;
    for (; s < VN_bufend; s++, to++) {
        if (*s == '\n' && !VN_rsfp) TOKE_LINE++;
        if (*s == '\\' && s + 1 < VN_bufend) {
            if (s[1] == open || s[1] == close)
                s++;
            else
                *to++ = *s++;
        } else if (*s == close && --*brackets <= 0) {
            found = true;
            break;
        } else if (*s == open) {
            ++*brackets;
        }
        *to = *s;
    }
    *sp = s;
    *top = to;
    return found;
}

// A text that runs on past the line ends in LF, whatever line end the
// source used.
static void fix_line_end(SV *sv, char **top) {
    char *to = *top;
    char *base = SvPVX(sv);
    if (to - base >= 2 && to[-2] == '\r' && to[-1] == '\n') {
        to[-2] = '\n';
        to--;
    } else if (to > base && to[-1] == '\r') {
        to[-1] = '\n';
    }
    *to = '\0';
    SvCUR(sv) = (STRLEN)(to - base);
    *top = to;
}

// Only a file read at the top level supplies more lines: a construct
// inside an interpolated text ends with that text.
static bool read_more_lines(void) {
    if (!VN_rsfp || VN_lex_inwhat) return false;
    char *s = toke_next_source_line();
    if (!s) return false;
    VN_oldoldbufptr = VN_oldbufptr = VN_linestart = s;
    VN_bufend = s + SvCUR(VN_linestr);
    TOKE_LINE++;
    toke_save_debug_line(s, SvCUR(VN_linestr));
    return true;
}

char *toke_scan_str(char *start) {
    char *s = start;
    if (toke_is_space((unsigned char)*s)) s = toke_skipspace(s);
    toke_cline();
    char term = *s;
    VN_multi_start = TOKE_LINE;
    VN_multi_open = (unsigned char)term;
    const char *pair = term ? strchr("([{< )]}> )]}>", term) : 0;
    if (pair) term = pair[5];
    VN_multi_close = (unsigned char)term;
    char open = (char)VN_multi_open;
    SV *sv = toke_new_text_sv(79);
    SvIVX(sv) = (unsigned char)term;
    if (s < VN_bufend) s++;
    I32 brackets = 1;
    for (;;) {
        STRLEN cur = SvCUR(sv);
        Vorn_sv_grow(sv, cur + (STRLEN)(VN_bufend - s) + 2);
        char *to = SvPVX(sv) + cur;
        bool found = open == term ? copy_same_delim(&s, &to, term) : copy_bracketed(&s, &to, open, term, &brackets);
        *to = '\0';
        SvCUR(sv) = (STRLEN)(to - SvPVX(sv));
        if (found) break;
        fix_line_end(sv, &to);
        if (!read_more_lines()) {
            Vorn_sv_free(sv);
            TOKE_LINE = (U16)VN_multi_start;
            return 0;
        }
        s = VN_linestart;
    }
    VN_multi_end = TOKE_LINE;
    s++;
    trim_text(sv);
    if (VN_lex_stuff)
        VN_lex_repl = sv;
    else
        VN_lex_stuff = sv;
    return s;
}

void toke_missingterm(const char *s) {
    char tmpbuf[3];
    char *copy = 0;
    if (s) {
        const char *nl = strrchr(s, '\n');
        if (nl) s = copy = toke_savepvn(s, (I32)(nl - s));
    } else if (VN_multi_close < 32 || VN_multi_close == 127) {
        tmpbuf[0] = '^';
        tmpbuf[1] = (char)toke_ctrl(VN_multi_close);
        tmpbuf[2] = '\0';
        s = tmpbuf;
    } else {
        tmpbuf[0] = (char)VN_multi_close;
        tmpbuf[1] = '\0';
        s = tmpbuf;
    }
    char q = strchr(s, '"') ? '\'' : '"';
    // The copy lives until the message is composed.
    SV *msg = Vorn_sv_2mortal(Vorn_newSVpvf("Can't find string terminator %c%s%c anywhere before EOF", q, s, q));
    free(copy);
    Vorn_croak("%s", SvPVX(msg));
}

// ---------------------------------------------------------------------
// Single-quoted constants and constant overloading

SV *toke_tokeq(SV *sv) {
    STRLEN len = 0;
    SV *pv = sv;
    if (!SvLEN(sv)) goto finish;
    {
        char *s = Vorn_sv_pvn_force(sv, &len);
        // A single-quoted here-document is taken exactly as written.
        if (SvTYPE(sv) >= SVt_PVIV && SvIVX(sv) == -1) goto finish;
        char *send = s + len;
        while (s < send && *s != '\\') s++;
        if (s == send) goto finish;
        char *d = s;
        if (VN_hints & TOKE_HINT_NEW_STRING) pv = Vorn_sv_2mortal(Vorn_newSVpvn(SvPVX(sv), len));
        while (s < send) {
            if (*s == '\\' && s + 1 < send && s[1] == '\\') s++;
            *d++ = *s++;
        }
        *d = '\0';
        SvCUR(sv) = (STRLEN)(d - SvPVX(sv));
    }
finish:
    if (VN_hints & TOKE_HINT_NEW_STRING) return toke_new_constant(0, 0, "q", sv, pv, "q");
    return sv;
}

// Calls the handler on a stack set of its own, in scalar context, with
// the source text, the value and the type.
static SV *call_constant_handler(SV *handler, SV *pv, SV *sv, SV *typesv) {
    Vorn_push_stackinfo(SI_OVERLOAD);
    Vorn_push_scope();
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 3);
    *++sp = pv ? pv : &VN_sv_undef;
    *++sp = sv;
    *++sp = typesv;
    PUTBACK;
    I32 count = vorn_call_sv(handler, G_SCALAR);
    SPAGAIN;
    SV *res = 0;
    if (count > 0) {
        SV *top = *sp--;
        if (SvOK(top)) res = Vorn_newSVsv(top);
    }
    PUTBACK;
    Vorn_pop_scope();
    Vorn_pop_stackinfo();
    return res;
}

SV *toke_new_constant(const char *s, STRLEN len, const char *key, SV *sv, SV *pv, const char *type) {
    HV *table = VN_hintgv && GvGP(VN_hintgv) ? GvHV(VN_hintgv) : 0;
    if (!table) {
        Vorn_yyerror("%^H is not defined");
        return sv;
    }
    SV **cvp = Vorn_hv_fetch(table, key, (U32)strlen(key), 0);
    if (!cvp || !SvOK(*cvp)) {
        Vorn_yyerror(Vorn_form("$^H{%s} is not defined", key));
        return sv;
    }
    if (!pv && s) pv = Vorn_sv_2mortal(Vorn_newSVpvn(s, len));
    SV *typesv = type ? Vorn_sv_2mortal(Vorn_newSVpv(type, 0)) : &VN_sv_undef;
    SV *res = call_constant_handler(*cvp, pv, sv, typesv);
    if (!res) {
        Vorn_yyerror(Vorn_form("Call to &{$^H{%s}} did not return a defined value", key));
        return sv;
    }
    Vorn_sv_free(sv);
    return res;
}

// ---------------------------------------------------------------------
// Patterns, substitutions, transliterations

static VORN_NORETURN void scan_failed(const char *msg) {
    if (VN_lex_stuff) Vorn_sv_free(VN_lex_stuff);
    VN_lex_stuff = 0;
    if (VN_lex_repl) Vorn_sv_free(VN_lex_repl);
    VN_lex_repl = 0;
    Vorn_croak("%s", msg);
}

char *toke_scan_pat(char *start, I32 type) {
    char *s = toke_scan_str(start);
    if (!s) scan_failed("Search pattern not terminated");
    PMOP *pm = (PMOP *)Vorn_newPMOP(type, 0);
    if (VN_multi_open == '?') pm->op_pmflags |= PMf_ONCE;
    const char *letters = type == OP_QR ? "iomsx" : "iogcmsx";
    while (toke_one_of(*s, letters)) Vorn_pmflag(&pm->op_pmflags, *s++);
    pm->op_pmpermflags = pm->op_pmflags;
    VN_lex_op = (OP *)pm;
    VN_yylval.ival = type;
    return s;
}

// The second part of s/// and tr///: with one delimiter character the
// pattern's closing delimiter opens it; a bracketing pair has its own.
static char *second_part(char *s, const char *missing) {
    if (s[-1] == (char)VN_multi_open) s--;
    I32 first_start = VN_multi_start;
    s = toke_scan_str(s);
    if (!s) scan_failed(missing);
    VN_multi_start = first_start;
    return s;
}

// With n letters e the replacement R is compiled as the code
// "eval " x (n-1) . "do { R }".
static SV *replacement_code(SV *repl, int es) {
    SV *code = toke_new_text_sv(SvCUR(repl) + 16);
    while (es-- > 0) Vorn_sv_catpv(code, es ? "eval " : "do ");
    Vorn_sv_catpvn(code, "{ ", 2);
    Vorn_sv_catsv(code, repl);
    Vorn_sv_catpvn(code, " }", 2);
    SvIVX(code) = 0;
    SvFLAGS(code) |= TOKE_SVf_EVALED;
    return code;
}

char *toke_scan_subst(char *start) {
    VN_yylval.ival = OP_NULL;
    char *s = toke_scan_str(start);
    if (!s) scan_failed("Substitution pattern not terminated");
    s = second_part(s, "Substitution replacement not terminated");
    PMOP *pm = (PMOP *)Vorn_newPMOP(OP_SUBST, 0);
    int es = 0;
    for (;;) {
        if (*s == 'e') {
            s++;
            es++;
        } else if (toke_one_of(*s, "iogcmsx")) {
            Vorn_pmflag(&pm->op_pmflags, *s++);
        } else {
            break;
        }
    }
    if (es) {
        pm->op_pmflags |= PMf_EVAL;
        SV *code = replacement_code(VN_lex_repl, es);
        Vorn_sv_free(VN_lex_repl);
        VN_lex_repl = code;
    }
    pm->op_pmpermflags = pm->op_pmflags;
    VN_lex_op = (OP *)pm;
    VN_yylval.ival = OP_SUBST;
    return s;
}

char *toke_scan_trans(char *start) {
    VN_yylval.ival = OP_NULL;
    char *s = toke_scan_str(start);
    if (!s) scan_failed("Transliteration pattern not terminated");
    s = second_part(s, "Transliteration replacement not terminated");
    U8 flags = 0;
    U8 utf8 = (VN_hints & TOKE_HINT_UTF8) ? (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF) : 0;
    int sides = 0;
    while (toke_one_of(*s, "cdsCU")) {
        switch (*s) {
        case 'c': flags |= OPpTRANS_COMPLEMENT; break;
        case 'd': flags |= OPpTRANS_DELETE; break;
        case 's': flags |= OPpTRANS_SQUASH; break;
        default: {
            // The first C or U sets the from side, the second the to side.
            U8 bit = sides == 0 ? OPpTRANS_FROM_UTF : OPpTRANS_TO_UTF;
            if (sides++ >= 2) scan_failed("Too many /C and /U options");
            if (*s == 'C')
                utf8 &= (U8)~bit;
            else
                utf8 |= bit;
            break;
        }
        }
        s++;
    }
    // A UTF-8 side keeps its table in a scalar; bytes use 256 entries.
    char *table;
    if (utf8) {
        table = (char *)Vorn_newSV(0);
    } else {
        table = (char *)calloc(256, sizeof(short));
        if (!table) Vorn_croak("%s", VN_no_mem);
    }
    OP *o = Vorn_newPVOP(OP_TRANS, 0, table);
    o->op_private = (U8)(flags | utf8);
    VN_lex_op = o;
    VN_yylval.ival = OP_TRANS;
    return s;
}

// ---------------------------------------------------------------------
// Here-documents

// Every CR LF, LF CR and lone CR from s to the end of the buffer becomes
// one LF.
static void normalize_line_ends(char *s) {
    char *d = (char *)memchr(s, '\r', (size_t)(VN_bufend - s));
    if (!d) return;
    s = d;
    while (s < VN_bufend) {
        if (*s == '\r') {
            *d++ = '\n';
            if (++s < VN_bufend && *s == '\n') s++;
        } else if (*s == '\n' && s + 1 < VN_bufend && s[1] == '\r') {
            *d++ = *s++;
            s++;
        } else {
            *d++ = *s++;
        }
    }
    *d = '\0';
    VN_bufend = d;
    SvCUR(VN_linestr) = (STRLEN)(VN_bufend - SvPVX(VN_linestr));
}

// Reads the terminator after <<: into VN_tokenbuf as [\n]term\n, the
// leading newline when the body is searched in the current text. Returns
// the position after the terminator as written; *kind is the quote
// that decides the body's treatment.
static char *heredoc_terminator(char *s, bool search_text, char *kind) {
    char *peek = s;
    while (*peek == ' ' || *peek == '\t') peek++;
    bool quoted = toke_one_of(*peek, "`'\"");
    char *from;
    char *after;
    I32 len;
    if (quoted) {
        *kind = *peek;
        from = peek + 1;
        // Measured before anything is copied: quotes escaped by a
        // backslash may occur inside.
        char none[1];
        after = Vorn_delimcpy(none, none, from, VN_bufend, *kind, &len);
    } else {
        *kind = '"';
        if (*s == '\\') {
            s++;
            *kind = '\'';
        }
        if (!toke_idcont(s)) Vorn_deprecate("bare << to mean <<\"\"");
        from = after = s;
        while (toke_idcont(after)) after++;
        len = (I32)(after - from);
    }
    I32 need = (search_text ? 1 : 0) + len + 2; // the newline and the NUL
    if (need > TOKENBUF_SIZE) Vorn_croak("Delimiter for here document is too long");
    char *d = VN_tokenbuf;
    if (search_text) *d++ = '\n';
    if (quoted) {
        I32 copied;
        Vorn_delimcpy(d, d + len, from, VN_bufend, *kind, &copied);
        if (after < VN_bufend) after++;
    } else {
        memcpy(d, from, (size_t)len);
    }
    d += len;
    *d++ = '\n';
    *d = '\0';
    return after;
}

// The body is in the rest of the current text: from the end of this
// line to the first line equal to the terminator.
static void heredoc_from_text(SV *body, char *s, SV *rest_of_line) {
    I32 len = (I32)strlen(VN_tokenbuf);
    char *nl = s;
    char *p = nl;
    while (p < VN_bufend && (*p != '\n' || VN_bufend - p < len || memcmp(p, VN_tokenbuf, (size_t)len) != 0)) {
        if (*p++ == '\n') TOKE_LINE++;
    }
    if (p >= VN_bufend) {
        TOKE_LINE = (U16)VN_multi_start;
        toke_missingterm(VN_tokenbuf + 1);
    }
    Vorn_sv_setpvn(body, nl + 1, (STRLEN)(p - nl));
    TOKE_LINE++;
    // The statement goes on after the terminator line.
    char *after = p + len - 1;
    Vorn_sv_catpvn(rest_of_line, after, (STRLEN)(VN_bufend - after));
    Vorn_sv_setsv(VN_linestr, rest_of_line);
    toke_reset_buffer();
}

// The body is read from the following source lines.
static void heredoc_from_file(SV *body, SV *rest_of_line) {
    I32 len = (I32)strlen(VN_tokenbuf);
    for (;;) {
        char *s = toke_next_source_line();
        if (!s) {
            TOKE_LINE = (U16)VN_multi_start;
            toke_missingterm(VN_tokenbuf);
        }
        TOKE_LINE++;
        toke_save_debug_line(s, SvCUR(VN_linestr));
        char *end = s + SvCUR(VN_linestr);
        char *to = end;
        fix_line_end(VN_linestr, &to);
        end = to;
        if (end - s == len && memcmp(s, VN_tokenbuf, (size_t)len) == 0) break;
        Vorn_sv_catpvn(body, s, (STRLEN)(end - s));
    }
    Vorn_sv_setsv(VN_linestr, rest_of_line);
    toke_reset_buffer();
}

char *toke_scan_heredoc(char *s) {
    bool from_file = VN_rsfp && VN_lex_inwhat != OP_SCALAR;
    char kind;
    s = heredoc_terminator(s + 2, !from_file, &kind);
    normalize_line_ends(s);
    // The rest of the line is set aside and lexed after the body.
    char *nl = from_file ? 0 : (char *)memchr(s, '\n', (size_t)(VN_bufend - s));
    SV *rest = Vorn_sv_2mortal(Vorn_newSVpvn(s, (STRLEN)((nl ? nl : VN_bufend) - s)));
    // Mortal until the body is complete: a missing terminator dies.
    SV *body = Vorn_sv_2mortal(toke_new_text_sv(79));
    I32 op_type = OP_SCALAR;
    if (kind == '\'') {
        op_type = OP_CONST;
        SvIVX(body) = -1;
    } else if (kind == '`') {
        op_type = OP_BACKTICK;
    }
    toke_cline();
    VN_multi_start = TOKE_LINE;
    VN_multi_open = VN_multi_close = '<';
    if (!from_file) {
        if (!nl) {
            TOKE_LINE = (U16)VN_multi_start;
            toke_missingterm(VN_tokenbuf + 1);
        }
        heredoc_from_text(body, nl, rest);
    } else {
        heredoc_from_file(body, rest);
    }
    VN_multi_end = TOKE_LINE;
    trim_text(body);
    VN_lex_stuff = toke_keep_mortal(body);
    VN_yylval.ival = op_type;
    return VN_bufptr;
}

// ---------------------------------------------------------------------
// Angle brackets

static bool is_handle_text(const char *d) {
    if (*d == '$' && d[1]) d++;
    while (*d && (toke_is_word((unsigned char)*d) || *d == '\'' || *d == ':')) d++;
    return *d == '\0';
}

static OP *readline_of_scalar(const char *name) {
    I32 tmp = Vorn_pad_findmy(name);
    OP *var;
    if (tmp != TOKE_NOT_IN_PAD) {
        var = Vorn_newOP(OP_PADSV, 0);
        var->op_targ = (U32)tmp;
    } else {
        GV *gv = Vorn_gv_fetchpv(name + 1, GV_ADD, SVt_PV);
        var = Vorn_newUNOP(OP_RV2SV, 0, Vorn_newGVOP(OP_GV, 0, gv));
    }
    // The scalar holds the handle.
    return Vorn_newUNOP(OP_READLINE, OPf_SPECIAL, var);
}

char *toke_scan_inputsymbol(char *start) {
    I32 len;
    char *s = Vorn_delimcpy(VN_tokenbuf, VN_tokenbuf + TOKENBUF_SIZE, start + 1, VN_bufend, '>', &len);
    if (len >= TOKENBUF_SIZE) Vorn_croak("Excessively long <> operator");
    if (s >= VN_bufend) Vorn_croak("Unterminated <> operator");
    s++;
    if (!is_handle_text(VN_tokenbuf)) {
        // Anything else is a file-name pattern, interpolated like a string.
        VN_yylval.ival = OP_GLOB;
        s = toke_scan_str(start);
        if (!s) scan_failed("Glob not terminated");
        return s;
    }
    if (!len) strcpy(VN_tokenbuf, "ARGV");
    if (VN_tokenbuf[0] == '$') {
        VN_lex_op = readline_of_scalar(VN_tokenbuf);
    } else {
        GV *gv = Vorn_gv_fetchpv(VN_tokenbuf, GV_ADD, SVt_PVIO);
        VN_lex_op = Vorn_newUNOP(OP_READLINE, 0, Vorn_newGVOP(OP_GV, 0, gv));
    }
    VN_yylval.ival = OP_NULL;
    return s;
}

// ---------------------------------------------------------------------
// Format pictures

// A line of only . or } (and blanks) ends the format.
static bool is_format_end(const char *s) {
    if (*s != '.' && *s != '}') return false;
    const char *t = s + 1;
    while (*t == ' ' || *t == '\t' || *t == '\r') t++;
    return *t == '\n' || t == VN_bufend;
}

// Adds the picture line [s, eol) unless it is a comment; false when a ~~
// ends the collection before it. *needargs is set by a field.
static bool collect_picture_line(SV *stuff, const char *s, const char *eol, bool *needargs) {
    if (*s == '#') return true;
    for (const char *t = s; t < eol; t++) {
        if (t[0] == '~' && t + 1 < eol && t[1] == '~' && SvCUR(stuff)) {
            *needargs = false;
            return false;
        }
        if (*t == '@' || *t == '^') *needargs = true;
    }
    Vorn_sv_catpvn(stuff, s, (STRLEN)(eol - s));
    return true;
}

static void queue_picture(SV *stuff, bool needargs) {
    VN_expect = XTERM;
    if (needargs) {
        VN_lex_state = LEX_NORMAL;
        toke_force_ival(',', 0);
    } else {
        VN_lex_state = LEX_FORMLINE;
    }
    toke_force_op(T_THING, Vorn_newSVOP(OP_CONST, 0, stuff));
    toke_force_ival(T_LSTOP, OP_FORMLINE);
}

char *toke_scan_formline(char *s) {
    SV *stuff = Vorn_newSVpvn("", 0);
    bool needargs = false;
    while (!needargs) {
        if (is_format_end(s)) break;
        char *eol;
        if (!VN_rsfp) {
            eol = (char *)memchr(s, '\n', (size_t)(VN_bufend - s));
            eol = eol ? eol + 1 : VN_bufend;
        } else {
            eol = VN_bufend = SvPVX(VN_linestr) + SvCUR(VN_linestr);
        }
        if (!collect_picture_line(stuff, s, eol, &needargs)) break;
        s = eol;
        if (VN_rsfp) {
            s = toke_next_source_line();
            toke_reset_buffer();
            if (!s) {
                s = VN_bufptr;
                Vorn_yyerror("Format not terminated");
                break;
            }
        } else if (s >= VN_bufend) {
            Vorn_yyerror("Format not terminated");
            break;
        }
        toke_incline(s);
    }
    if (SvCUR(stuff)) {
        queue_picture(stuff, needargs);
    } else {
        Vorn_sv_free(stuff);
        VN_lex_formbrack = 0;
        VN_bufptr = s;
    }
    return s;
}
