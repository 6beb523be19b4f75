// source.cpp - reading the program text: the start of a compilation unit,
// line input through the source filters, the preamble of the -n/-p/-a/-F
// switches and the debugger, the #! line, "# line" directives, skipped
// text (-x, documentation) and the end of the source.
#include "compiler/toke_internal.h"
#include <fcntl.h>
#include <unistd.h>

// ---------------------------------------------------------------------
// Starting and ending a unit

// What a unit saves besides the plain variables: the open source file,
// the queue of pushed-back tokens and a pending variable name, so that a
// unit compiled in the middle of another (a BEGIN block that requires a
// file) hands all of them back untouched.
struct saved_lexer {
    FILE *rsfp;
    I32 nexttoke;
    I32 nexttype[5];
    YYSTYPE nextval[5];
    char pending_ident;
    char tokenbuf[sizeof VN_tokenbuf];
};

// Tokens whose value is an op built for the parser.
static bool token_carries_op(I32 t) {
    switch (t) {
    case T_WORD: case T_METHOD: case T_FUNCMETH: case T_THING: case T_PMFUNC: case T_PRIVATEREF:
    case T_FUNC0SUB: case T_UNIOPSUB: case T_LSTOPSUB:
        return true;
    default:
        return false;
    }
}

static void restore_lexer(void *p) {
    saved_lexer *saved = (saved_lexer *)p;
    // A unit that died with tokens still queued drops their ops.
    for (I32 i = 0; i < VN_nexttoke; i++) {
        if (token_carries_op(VN_nexttype[i]) && VN_nextval[i].opval) Vorn_op_free(VN_nextval[i].opval);
    }
    VN_rsfp = saved->rsfp;
    VN_nexttoke = saved->nexttoke;
    memcpy(VN_nexttype, saved->nexttype, sizeof VN_nexttype);
    memcpy(VN_nextval, saved->nextval, sizeof VN_nextval);
    VN_pending_ident = saved->pending_ident;
    memcpy(VN_tokenbuf, saved->tokenbuf, sizeof VN_tokenbuf);
    free(saved);
}

static void save_lexer_record(void) {
    saved_lexer *saved = (saved_lexer *)malloc(sizeof *saved);
    if (!saved) Vorn_croak("%s", VN_no_mem);
    saved->rsfp = VN_rsfp;
    saved->nexttoke = VN_nexttoke;
    memcpy(saved->nexttype, VN_nexttype, sizeof VN_nexttype);
    memcpy(saved->nextval, VN_nextval, sizeof VN_nextval);
    saved->pending_ident = VN_pending_ident;
    memcpy(saved->tokenbuf, VN_tokenbuf, sizeof VN_tokenbuf);
    SAVEDESTRUCTOR(restore_lexer, saved);
}

// The bracket and case stacks of the unit are freed whatever they were
// grown to; the destructor runs before the pointers are restored.
static void free_lex_stacks(void *) {
    free(VN_lex_brackstack);
    free(VN_lex_casestack);
}

static void save_lexer_state(void) {
    SAVEI32(VN_lex_dojoin);
    SAVEI32(VN_lex_brackets);
    SAVEI32(VN_lex_fakebrack);
    SAVEI32(VN_lex_formbrack);
    SAVEI32(VN_lex_casemods);
    SAVEI32(VN_lex_starts);
    SAVEI32(VN_lex_state);
    SAVEI32(VN_lex_defer);
    SAVEI32(VN_lex_expect);
    SAVEI32(VN_lex_inwhat);
    SAVEPPTR(VN_lex_inpat);
    SAVEPPTR(VN_lex_op);
    SAVEI16(VN_curcop->cop_line);
    SAVEPPTR(VN_bufptr);
    SAVEPPTR(VN_bufend);
    SAVEPPTR(VN_oldbufptr);
    SAVEPPTR(VN_oldoldbufptr);
    SAVEPPTR(VN_linestart);
    SAVEPPTR(VN_last_uni);
    SAVEPPTR(VN_last_lop);
    SAVEI32(VN_last_lop_op);
    SAVESPTR(VN_linestr);
    SAVEPPTR(VN_lex_brackstack);
    SAVEPPTR(VN_lex_casestack);
    SAVESPTR(VN_lex_stuff);
    SAVESPTR(VN_lex_repl);
    save_lexer_record();
}

static char *alloc_stack(size_t n) {
    char *p = (char *)malloc(n);
    if (!p) Vorn_croak("%s", VN_no_mem);
    return p;
}

// The text to compile: the given scalar itself when it may be changed
// and needs nothing appended, else a copy owned by the unit.
static SV *unit_text(SV *line) {
    if (!line) {
        SV *sv = Vorn_newSV(79);
        SAVEFREESV(sv);
        Vorn_sv_upgrade(sv, SVt_PVIV);
        Vorn_sv_setpvn(sv, "", 0);
        return sv;
    }
    STRLEN len;
    const char *p = SvPV(line, len);
    bool append = len && p[len - 1] != ';';
    SV *sv = line;
    if (append || SvREADONLY(line) || SvTEMP(line)) {
        sv = Vorn_newSVpvn(p, len);
        SAVEFREESV(sv);
    }
    if (append) Vorn_sv_catpvn(sv, "\n;", 2);
    return sv;
}

void toke_reset_buffer(void) {
    VN_bufptr = VN_oldbufptr = VN_oldoldbufptr = VN_linestart = SvPVX(VN_linestr);
    VN_bufend = VN_bufptr + SvCUR(VN_linestr);
}

void Vorn_lex_start(SV *line) {
    save_lexer_state();
    VN_lex_state = LEX_NORMAL;
    VN_lex_defer = 0;
    VN_expect = XSTATE;
    VN_lex_brackets = 0;
    VN_lex_fakebrack = 0;
    VN_lex_formbrack = 0;
    VN_lex_brackstack = alloc_stack(120);
    VN_lex_casestack = alloc_stack(12);
    SAVEDESTRUCTOR(free_lex_stacks, 0);
    VN_lex_casemods = 0;
    *VN_lex_casestack = '\0';
    VN_lex_dojoin = 0;
    VN_lex_starts = 0;
    VN_lex_stuff = 0;
    VN_lex_repl = 0;
    VN_lex_op = 0;
    VN_lex_inpat = 0;
    VN_lex_inwhat = 0;
    VN_nexttoke = 0;
    VN_pending_ident = 0;
    VN_last_uni = VN_last_lop = 0;
    VN_linestr = unit_text(line);
    toke_reset_buffer();
    // Source lines end in a newline whatever the program sets $/ to.
    SAVEGENERICSV(VN_rs);
    VN_rs = Vorn_newSVpvn("\n", 1);
    VN_rsfp = 0;
}

void Vorn_lex_end(void) { VN_doextract = false; }

// ---------------------------------------------------------------------
// Source filters

static int filter_debug = 0;

static filter_t filter_function(SV *datasv) {
    return reinterpret_cast<filter_t>(((XPVIO *)SvANY(datasv))->dirp);
}

SV *Vorn_filter_add(filter_t funcp, SV *datasv) {
    if (!funcp) {
        // A null function sets the trace level instead.
        filter_debug = datasv ? atoi(SvPV_nolen(datasv)) : 0;
        return 0;
    }
    if (!VN_rsfp_filters) VN_rsfp_filters = Vorn_newAV();
    if (!datasv) datasv = Vorn_newSV(0);
    if (!SvUPGRADE(datasv, SVt_PVIO)) Vorn_croak("Can't upgrade filter_add data to SVt_PVIO");
    ((XPVIO *)SvANY(datasv))->dirp = reinterpret_cast<void *>(funcp);
    if (filter_debug) Vorn_warn("filter_add func %p (%s)", reinterpret_cast<void *>(funcp), SvPOK(datasv) ? SvPVX(datasv) : "");
    Vorn_av_unshift(VN_rsfp_filters, 1);
    Vorn_av_store(VN_rsfp_filters, 0, datasv);
    return datasv;
}

void Vorn_filter_del(filter_t funcp) {
    if (filter_debug) Vorn_warn("filter_del func %p", reinterpret_cast<void *>(funcp));
    if (!VN_rsfp_filters || AvFILLp(VN_rsfp_filters) < 0) return;
    SV *datasv = AvARRAY(VN_rsfp_filters)[AvFILLp(VN_rsfp_filters)];
    if (datasv && SvTYPE(datasv) == SVt_PVIO && filter_function(datasv) == funcp) {
        Vorn_sv_free(Vorn_av_pop(VN_rsfp_filters));
        return;
    }
    Vorn_croak("filter_del can only delete in reverse order (currently)");
}

// Appends one line (up to and including its newline) from fp to sv;
// false at the end of the file with nothing read.
static bool append_line(FILE *fp, SV *sv) {
    STRLEN cur = SvCUR(sv);
    bool any = false;
    int c;
    while ((c = getc(fp)) != EOF) {
        if (cur + 2 > SvLEN(sv)) Vorn_sv_grow(sv, cur + cur / 2 + 82);
        SvPVX(sv)[cur++] = (char)c;
        any = true;
        if (c == '\n') break;
    }
    SvPVX(sv)[cur] = '\0';
    SvCUR(sv) = cur;
    return any;
}

static I32 read_from_rsfp(SV *buf_sv, int maxlen) {
    if (!VN_rsfp) return 0;
    if (SvTYPE(buf_sv) < SVt_PV) Vorn_sv_upgrade(buf_sv, SVt_PV);
    if (!SvPVX(buf_sv)) Vorn_sv_grow(buf_sv, 80);
    if (maxlen > 0) {
        STRLEN old = SvCUR(buf_sv);
        Vorn_sv_grow(buf_sv, old + (STRLEN)maxlen + 1);
        size_t got = fread(SvPVX(buf_sv) + old, 1, (size_t)maxlen, VN_rsfp);
        SvPVX(buf_sv)[old + got] = '\0';
        SvCUR(buf_sv) = old + (STRLEN)got;
        SvPOK_only(buf_sv);
        if (!got) return ferror(VN_rsfp) ? -1 : 0;
    } else {
        bool any = append_line(VN_rsfp, buf_sv);
        SvPOK_only(buf_sv);
        if (!any) return ferror(VN_rsfp) ? -1 : 0;
    }
    return (I32)SvCUR(buf_sv);
}

I32 Vorn_filter_read(int idx, SV *buf_sv, int maxlen) {
    if (!VN_rsfp_filters) return -1;
    if (idx > AvFILLp(VN_rsfp_filters)) {
        if (filter_debug) Vorn_warn("filter_read %d: from rsfp\n", idx);
        return read_from_rsfp(buf_sv, maxlen);
    }
    SV *datasv = AvARRAY(VN_rsfp_filters)[idx];
    if (!datasv || datasv == &VN_sv_undef || SvTYPE(datasv) != SVt_PVIO) {
        if (filter_debug) Vorn_warn("filter_read %d: skipped (filter deleted)\n", idx);
        return Vorn_filter_read(idx + 1, buf_sv, maxlen);
    }
    filter_t funcp = filter_function(datasv);
    if (filter_debug)
        Vorn_warn("filter_read %d: via function %p (%s)\n", idx, reinterpret_cast<void *>(funcp),
                  SvPOK(datasv) ? SvPVX(datasv) : "");
    return funcp(idx, buf_sv, maxlen);
}

// Reads the next line into sv, appending at append (0 replaces): through
// the filters when there are any. Returns the buffer, or null at the end
// of input (a filter error counts as the end).
static char *filter_gets(SV *sv, STRLEN append) {
    if (SvTYPE(sv) < SVt_PV) Vorn_sv_upgrade(sv, SVt_PV);
    if (!SvPVX(sv)) Vorn_sv_grow(sv, 80);
    SvCUR(sv) = append;
    SvPVX(sv)[append] = '\0';
    if (VN_rsfp_filters && AvFILLp(VN_rsfp_filters) >= 0) {
        if (Vorn_filter_read(0, sv, 0) > 0 && SvCUR(sv) > append) return SvPVX(sv);
        return 0;
    }
    if (!VN_rsfp || !append_line(VN_rsfp, sv)) return 0;
    SvPOK_only(sv);
    return SvPVX(sv);
}

char *toke_next_source_line(void) {
    VN_last_uni = VN_last_lop = 0;
    return filter_gets(VN_linestr, 0);
}

// Every pointer into the buffer moves with it when appending grew it.
static void rebase(char **p, char *oldbase, STRLEN oldlen, char *newbase) {
    if (*p && *p >= oldbase && *p <= oldbase + oldlen) *p = newbase + (*p - oldbase);
}

static char *append_source_line(void) {
    char *oldbase = SvPVX(VN_linestr);
    STRLEN oldlen = SvCUR(VN_linestr);
    char *s = filter_gets(VN_linestr, oldlen);
    if (!s) {
        // Nothing was read: the buffer is unchanged apart from its end.
        SvCUR(VN_linestr) = oldlen;
        SvPVX(VN_linestr)[oldlen] = '\0';
        return 0;
    }
    char *newbase = SvPVX(VN_linestr);
    if (newbase != oldbase) {
        char **ptrs[] = {&VN_bufptr, &VN_oldbufptr, &VN_oldoldbufptr, &VN_linestart, &VN_last_uni, &VN_last_lop};
        for (char **p : ptrs) rebase(p, oldbase, oldlen, newbase);
    }
    VN_bufend = newbase + SvCUR(VN_linestr);
    return newbase + oldlen;
}

void toke_save_debug_line(const char *s, STRLEN len) {
    if (!(VN_vorndb & TOKE_DB_LINE) || VN_curstash == VN_debstash) return;
    GV *filegv = VN_curcop->cop_filegv;
    if (!filegv || !GvGP(filegv)) return;
    Vorn_gv_AVadd(filegv);
    SV *sv = Vorn_newSV(0);
    Vorn_sv_upgrade(sv, SVt_PVMG);
    Vorn_sv_setpvn(sv, s, len);
    Vorn_av_store(GvAV(filegv), (I32)TOKE_LINE, sv);
}

// ---------------------------------------------------------------------
// Lines and "# line" directives

static void set_statement_file(const char *name, STRLEN len) {
    char *copy = toke_savepvn(name, (I32)len);
    GV *gv = Vorn_gv_fetchfile(len ? copy : (VN_origfilename ? VN_origfilename : ""));
    free(copy);
    GV *old = VN_curcop->cop_filegv;
    VN_curcop->cop_filegv = (GV *)SvREFCNT_inc(gv);
    if (old) SvREFCNT_dec(old);
}

void toke_incline(char *s) {
    VN_curcop->cop_line++;
    if (*s++ != '#') return;
    while (*s == ' ' || *s == '\t') s++;
    bool word_line = strncmp(s, "line ", 5) == 0;
    if (word_line) {
        s += 5;
        while (*s == ' ' || *s == '\t') s++;
    }
    if (!toke_is_digit((unsigned char)*s)) return;
    char *n = s;
    while (toke_is_digit((unsigned char)*s)) s++;
    while (*s == ' ' || *s == '\t') s++;
    char *name;
    char *end;
    if (*s == '"' && (end = strchr(s + 1, '"')) != 0) {
        name = s + 1;
    } else {
        // A bare name only counts after the word "line".
        if (!word_line) return;
        name = s;
        for (end = s; *end && !toke_is_space((unsigned char)*end); end++) {
        }
    }
    set_statement_file(name, (STRLEN)(end - name));
    VN_curcop->cop_line = (U16)(atoi(n) - 1);
}

// ---------------------------------------------------------------------
// White space

char *toke_skipblanks(char *s) {
    while (s < VN_bufend && toke_is_space((unsigned char)*s)) s++;
    return s;
}

// The wrapper loop of -n/-p closes when the source ends inside a
// statement; otherwise the end ends the statement.
static char *end_inside_statement(void) {
    if (VN_minus_n || VN_minus_p) {
        Vorn_sv_setpv(VN_linestr, VN_minus_p ? ";}continue{print or die qq(-p destination: $!\\n)" : "");
        Vorn_sv_catpv(VN_linestr, ";}");
        VN_minus_n = VN_minus_p = false;
    } else {
        Vorn_sv_setpv(VN_linestr, ";");
    }
    toke_reset_buffer();
    return VN_bufptr;
}

static void close_source(void) {
    if (!VN_rsfp) return;
    if (VN_preprocess && !VN_in_eval)
        pclose(VN_rsfp);
    else if (VN_rsfp == stdin)
        clearerr(VN_rsfp);
    else
        fclose(VN_rsfp);
    VN_rsfp = 0;
}

char *toke_skipspace(char *s) {
    // Inside a format's argument line the newline ends the line.
    if (VN_lex_formbrack && VN_lex_brackets <= VN_lex_formbrack) {
        while (s < VN_bufend && (*s == ' ' || *s == '\t')) s++;
        return s;
    }
    for (;;) {
        // In a string every newline starts a line; a file's lines are
        // counted as they are read.
        while (s < VN_bufend && toke_is_space((unsigned char)*s)) {
            if (*s++ == '\n' && !VN_rsfp) toke_incline(s);
        }
        if (s < VN_bufend && *s == '#') {
            while (s < VN_bufend && *s != '\n') s++;
            if (s < VN_bufend) {
                s++;
                if (!VN_rsfp) {
                    toke_incline(s);
                    continue;
                }
            }
        }
        if (s < VN_bufend || !VN_rsfp || VN_lex_state != LEX_NORMAL) return s;
        s = append_source_line();
        if (!s) {
            close_source();
            return end_inside_statement();
        }
        // The next scan starts on the new line: what lay before it was
        // white space and comments, and a comment in the old line would
        // otherwise cut the buffer there again.
        VN_bufptr = VN_linestart = s;
        toke_incline(s);
        toke_save_debug_line(s, (STRLEN)(VN_bufend - s));
    }
}

// ---------------------------------------------------------------------
// The preamble

// The -F pattern as the first argument of split.
static void append_split_pattern(SV *text) {
    const char *pat = VN_minus_F ? VN_minus_F : VN_splitstr;
    size_t len = strlen(pat);
    if (len >= 2 && toke_one_of(pat[0], "/'\"") && pat[len - 1] == pat[0]) {
        Vorn_sv_catpvf(text, "@F=split(%s);", pat);
        return;
    }
    // The first of these delimiters the pattern does not use; a single
    // quote when it uses them all.
    static const char delims[] = "'~#\200\001";
    char delim = '\'';
    for (const char *d = delims; *d; d++) {
        if (!strchr(pat, *d)) {
            delim = *d;
            break;
        }
    }
    Vorn_sv_catpvf(text, "@F=split(%s%c", delim == '\'' ? "" : "q", delim);
    for (const char *p = pat; *p; p++) {
        if (*p == '\\') Vorn_sv_catpvn(text, p, 1);
        Vorn_sv_catpvn(text, p, 1);
    }
    Vorn_sv_catpvf(text, "%c);", delim);
}

static void build_preamble(void) {
    SV *text = VN_linestr;
    Vorn_sv_setpvn(text, "", 0);
    if (VN_vorndb) {
        const char *db = getenv("VORN5DB");
        Vorn_sv_catpv(text, db ? db : "BEGIN { require 'vorn5db.vn' }");
        Vorn_sv_catpv(text, ";");
    }
    if (VN_preambleav) {
        while (AvFILLp(VN_preambleav) >= 0) {
            SV *line = Vorn_av_shift(VN_preambleav);
            Vorn_sv_catsv(text, line);
            Vorn_sv_catpv(text, ";");
            Vorn_sv_free(line);
        }
        Vorn_sv_free((SV *)VN_preambleav);
        VN_preambleav = 0;
    }
    if (VN_minus_n || VN_minus_p) {
        Vorn_sv_catpv(text, "LINE: while (<>) {");
        if (VN_minus_l) Vorn_sv_catpv(text, "chomp;");
        if (VN_minus_a) {
            GV *gv = Vorn_gv_fetchpv("::F", GV_ADD, SVt_PVAV);
            if (gv) GvFLAGS(gv) |= GVf_IMPORTED_AV;
            if (VN_minus_F)
                append_split_pattern(text);
            else
                Vorn_sv_catpv(text, "@F=split(' ');");
        }
    }
    Vorn_sv_catpv(text, "\n");
    toke_reset_buffer();
    if (VN_vorndb & TOKE_DB_LINE) {
        U16 line = TOKE_LINE;
        TOKE_LINE = 0;
        toke_save_debug_line(SvPVX(text), SvCUR(text));
        TOKE_LINE = line;
    }
}

// ---------------------------------------------------------------------
// The first line

// The interpreter named by a #! line that does not mention this one runs
// the program instead.
static void exec_named_interpreter(char *ipath, char *ipathend) {
    *ipathend = '\0';
    char *s = ipathend + 1;
    while (s < VN_bufend && toke_is_space((unsigned char)*s)) s++;
    int argc = VN_origargc > 0 ? VN_origargc : 1;
    char **newargv = (char **)calloc((size_t)argc + 3, sizeof(char *));
    int n = 0;
    newargv[n++] = ipath;
    if (s < VN_bufend) {
        newargv[n++] = s;
        while (s < VN_bufend && !toke_is_space((unsigned char)*s)) s++;
        *s = '\0';
    }
    for (int i = 1; VN_origargv && i < VN_origargc; i++) newargv[n++] = VN_origargv[i];
    newargv[n] = 0;
    execv(ipath, newargv);
    free(newargv);
    Vorn_croak("Can't exec %s", ipath);
}

// The command-line code defines the switch interpreter; until it is
// linked in, a #! line with switches cannot be honoured.
__attribute__((weak)) char *Vorn_moreswitches(char *s) {
    Vorn_croak("Can't process switches on the #! line: -%.1s", s);
}

// Switches on the #! line. Returns true when they call for the preamble
// to be built anew (so the text read so far is dropped).
static bool first_line_switches(char *d) {
    U32 old_db = VN_vorndb;
    bool oldn = VN_minus_n, oldp = VN_minus_p;
    while (*d && !toke_is_space((unsigned char)*d)) d++;
    while (*d == ' ' || *d == '\t') d++;
    if (*d++ != '-') return false;
    do {
        if (*d == 'M' || *d == 'm') {
            char *m = d;
            while (*d && !toke_is_space((unsigned char)*d)) d++;
            Vorn_croak("Too late for \"-%.*s\" option", (int)(d - m), m);
        }
        d = Vorn_moreswitches(d);
    } while (d);
    return ((VN_vorndb & TOKE_DB_LINE) && !(old_db & TOKE_DB_LINE)) ||
           ((VN_minus_n || VN_minus_p) && !(oldn || oldp));
}

// Line 1: a #! line (or "extproc ") may name another interpreter or carry
// switches. Returns true when the text was dropped and lexing must start
// over.
static bool process_first_line(char *s) {
    while (s < VN_bufend && toke_is_space((unsigned char)*s)) s++;
    if (*s == ':' && s[1] != ':') s++;
    if (VN_in_eval) return false;
    char *d = 0;
    bool extproc = false;
    if (s[0] == '#' && s[1] == '!') {
        d = s + 2;
    } else if (strncmp(s, "extproc ", 8) == 0) {
        d = s + 8;
        extproc = true;
    }
    if (!d) return false;
    while (toke_is_space((unsigned char)*d) && *d != '\n') d++;
    char *ipath = d;
    while (*d && !toke_one_of(*d, " \t\n\f\r")) d++;
    char *ipathend = d;
    char *found = strstr(s, "vorn -");
    if (!found) found = strstr(s, "vorn");
    if (found && extproc) {
        // Only an occurrence inside the first word names this interpreter.
        char *c = ipath;
        while (*c && !toke_one_of(*c, "; \t\r\n\f\v#")) c++;
        if (c < found)
            found = 0;
        else
            *s = '#';
    }
    if (!found) {
        if (*s == '#' && ipathend > ipath && !VN_minus_c && !strstr(s, "indir") && VN_origargv &&
            VN_origargv[0] && strstr(VN_origargv[0], "vorn"))
            exec_named_interpreter(ipath, ipathend);
        return false;
    }
    if (!first_line_switches(found)) return false;
    Vorn_sv_setpvn(VN_linestr, "", 0);
    toke_reset_buffer();
    VN_preambled = false;
    if (VN_vorndb & TOKE_DB_LINE) Vorn_gv_fetchfile(VN_origfilename ? VN_origfilename : "");
    return true;
}

// ---------------------------------------------------------------------
// The end of the buffer

// The end of the source at a token boundary: the -n/-p loop is closed,
// otherwise the statement ends.
static int end_of_source(char **sp) {
    close_source();
    VN_doextract = false;
    if (!VN_in_eval && (VN_minus_n || VN_minus_p)) {
        Vorn_sv_setpv(VN_linestr, VN_minus_p ? ";}continue{print" : "");
        Vorn_sv_catpv(VN_linestr, ";}");
        toke_reset_buffer();
        VN_minus_n = VN_minus_p = false;
        *sp = VN_bufptr;
        return TOKE_CONTINUE;
    }
    Vorn_sv_setpvn(VN_linestr, "", 0);
    toke_reset_buffer();
    *sp = VN_bufptr;
    return toke_token(VN_bufptr, ';');
}

int toke_fake_eof(char **sp) { return end_of_source(sp); }

// Reads on past lines that are skipped (-x, documentation); null at the
// end of the source.
static char *read_kept_line(void) {
    for (;;) {
        char *s = toke_next_source_line();
        if (!s) return 0;
        if (VN_doextract) {
            if (s[0] == '#' && s[1] == '!' && strstr(s, "vorn")) VN_doextract = false;
            if (strncmp(s, "=cut", 4) == 0) {
                Vorn_sv_setpvn(VN_linestr, "", 0);
                VN_doextract = false;
                s = SvPVX(VN_linestr);
            }
        }
        toke_incline(s);
        if (!VN_doextract) return s;
    }
}

int toke_end_of_buffer(char **sp) {
    VN_last_uni = VN_last_lop = 0;
    // An interpolated text ends with itself: no source line is read into
    // it.
    if (!VN_rsfp || VN_lex_inwhat) {
        if (VN_lex_brackets) Vorn_yyerror("Missing right bracket");
        return toke_token(*sp, 0);
    }
    if (!VN_in_eval && !VN_preambled) {
        VN_preambled = true;
        build_preamble();
        *sp = VN_bufptr;
        return TOKE_CONTINUE;
    }
    char *s = read_kept_line();
    if (!s) return end_of_source(sp);
    toke_reset_buffer();
    toke_save_debug_line(s, SvCUR(VN_linestr));
    if (TOKE_LINE == 1 && process_first_line(VN_bufptr)) {
        *sp = VN_bufptr;
        return TOKE_CONTINUE;
    }
    if (VN_lex_formbrack && VN_lex_brackets <= VN_lex_formbrack) {
        VN_lex_state = LEX_FORMLINE;
        return Vorn_yylex();
    }
    *sp = VN_bufptr;
    return TOKE_CONTINUE;
}

// ---------------------------------------------------------------------
// The DATA handle

void toke_open_data_handle(bool is_data) {
    if (!VN_rsfp || !(!VN_in_eval || is_data)) return;
    const char *pname = "main";
    if (is_data) {
        HV *stash = VN_curstash ? VN_curstash : VN_defstash;
        if (stash && HvNAME(stash)) pname = HvNAME(stash);
    }
    GV *gv = Vorn_gv_fetchpv(Vorn_form("%s::DATA", pname), GV_ADD, SVt_PVIO);
    GvFLAGS(gv) |= GVf_MULTI;
    if (!GvIOp(gv)) GvIOp(gv) = Vorn_newIO();
    IO *io = GvIOp(gv);
    IoIFP(io) = VN_rsfp;
    Vorn_sv_untaint((SV *)io);
    int fd = fileno(VN_rsfp);
    if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (VN_preprocess)
        IoTYPE(io) = '|';
    else if (VN_rsfp == stdin)
        IoTYPE(io) = '-';
    else
        IoTYPE(io) = '<';
    VN_rsfp = 0;
}
