// toke_ident.cpp - names: words and variable names, the queue of tokens
// pushed back for the parser, the subscript heuristic inside strings and
// patterns, and the resolution of a variable name into a pad slot or a
// glob.
#include "compiler/toke_internal.h"

// ---------------------------------------------------------------------
// Small helpers

char *toke_savepvn(const char *s, I32 len) {
    // The copy takes exactly len bytes, embedded NULs included, and adds a terminator in the extra
    // byte. The buffer comes from malloc, so its holder releases it with free.
    char *p = (char *)malloc((size_t)len + 1);
    if (!p) Vorn_croak("%s", VN_no_mem);
    memcpy(p, s, (size_t)len);
    p[len] = '\0';
    return p;
}

// The type is tested before GvGP because only a real glob has that body. A null gv gives false, so
// the helpers below can be handed a failed lookup directly.
static bool is_glob(GV *gv) { return gv && SvTYPE((SV *)gv) == SVt_PVGV && GvGP(gv); }

// A glob whose GvCVGEN is nonzero counts as having no sub of its own, even when its CV slot is
// filled.
CV *toke_gv_cv(GV *gv) { return is_glob(gv) && !GvCVGEN(gv) ? GvCV(gv) : 0; }

IO *toke_gv_io(GV *gv) { return is_glob(gv) ? GvIOp(gv) : 0; }

CV *toke_sub_named(const char *name) { return toke_gv_cv(Vorn_gv_fetchpv(name, 0, SVt_PVCV)); }

// ---------------------------------------------------------------------
// The queue of pushed-back tokens. It is a stack of five: what is queued
// last is delivered first. When the queue fills, the lexer state and the
// expectation are set aside and come back once it is empty again.

static void queue_push(I32 type, YYSTYPE val) {
    if (VN_nexttoke >= (I32)(sizeof VN_nexttype / sizeof VN_nexttype[0])) Vorn_croak("panic: yylex");
    VN_nextval[VN_nexttoke] = val;
    VN_nexttype[VN_nexttoke] = type;
    VN_nexttoke++;
    // Only the push that enters LEX_KNOWNEXT saves the state. If a later push saved it again,
    // LEX_KNOWNEXT itself would become the deferred state and the real one would be lost.
    if (VN_lex_state != LEX_KNOWNEXT) {
        VN_lex_defer = VN_lex_state;
        VN_lex_expect = VN_expect;
        VN_lex_state = LEX_KNOWNEXT;
    }
}

void toke_force_op(I32 type, OP *op) {
    YYSTYPE v;
    v.opval = op;
    queue_push(type, v);
}

void toke_force_ival(I32 type, I32 ival) {
    YYSTYPE v;
    v.opval = 0;
    v.ival = ival;
    queue_push(type, v);
}

// Puts the token at the bottom of the stack, so it is delivered after everything already queued.
// With A and B queued (B next), the order becomes B, A, op.
void toke_force_op_under(I32 type, OP *op) {
    if (VN_nexttoke >= (I32)(sizeof VN_nexttype / sizeof VN_nexttype[0])) Vorn_croak("panic: yylex");
    // The move runs from the top down, so each entry is copied up before its own slot is
    // overwritten.
    for (I32 i = VN_nexttoke; i > 0; i--) {
        VN_nexttype[i] = VN_nexttype[i - 1];
        VN_nextval[i] = VN_nextval[i - 1];
    }
    VN_nexttype[0] = type;
    VN_nextval[0].opval = op;
    VN_nexttoke++;
    if (VN_lex_state != LEX_KNOWNEXT) {
        VN_lex_defer = VN_lex_state;
        VN_lex_expect = VN_expect;
        VN_lex_state = LEX_KNOWNEXT;
    }
}

static OP *bareword_const(const char *name, I32 len) {
    OP *o = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpvn(name, (STRLEN)len));
    o->op_private |= OPpCONST_BARE;
    return o;
}

// Queues the word at start as a bareword of the given type and returns the position behind it. If
// no name begins there, or it is a keyword and check_keyword is set, nothing is queued and the
// result is start after its blanks. VN_tokenbuf is overwritten even when a keyword is refused.
char *toke_force_word(char *start, I32 type, bool check_keyword, bool allow_pack, bool allow_tick) {
    start = toke_skipspace(start);
    char *s = start;
    if (toke_idfirst(s) || (allow_pack && *s == ':') || (allow_tick && *s == '\'')) {
        I32 len;
        s = toke_scan_word(s, VN_tokenbuf, TOKENBUF_SIZE, allow_pack, &len);
        if (check_keyword && Vorn_keyword(VN_tokenbuf, len)) return start;
        if (type == T_METHOD) {
            s = toke_skipspace(s);
            if (*s == '(') {
                // VN_expect has to be set before the first push, since queue_push saves it as the
                // expectation to return to once the queue is empty.
                VN_expect = XTERM;
            } else {
                // The grammar only knows a method call with an argument
                // list, so a bare `$obj->name` gets an empty one queued
                // behind the name; the queue delivers it after the name.
                VN_expect = XOPERATOR;
                // The queue is a stack, so the closing parenthesis goes in first and the name
                // last; the parser then receives name, ( and ).
                toke_force_ival(')', 0);
                toke_force_ival('(', 0);
            }
        }
        toke_force_op(type, bareword_const(VN_tokenbuf, len));
    }
    return s;
}

static I32 glob_type_of(int kind) {
    switch (kind) {
    case '$': return SVt_PV;
    case '@': return SVt_PVAV;
    case '%': return SVt_PVHV;
    case '&': return SVt_PVCV;
    default: return SVt_PVGV;
    }
}

void toke_force_ident(const char *name, int kind) {
    if (!name || !*name) return;
    OP *o = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(name, 0));
    // The queue keeps the pointer, so the flag set on the op below still reaches the parser.
    toke_force_op(T_WORD, o);
    if (kind) {
        o->op_private = OPpCONST_ENTERED;
        // The fetch is made for its effect of entering the name in the symbol table; the returned
        // glob is not needed.
        Vorn_gv_fetchpv(name, VN_in_eval ? (GV_ADDMULTI | TOKE_GV_ADDINEVAL) : GV_ADD, glob_type_of(kind));
    }
}

// A version is digits, underscores and at most one dot, followed by
// blank space or ; and then not by a comma. The (possibly null) version
// is queued as a T_WORD either way.
char *toke_force_version(char *s) {
    OP *version = 0;
    s = toke_skipspace(s);
    char *d = s;
    if (toke_is_digit((unsigned char)*d)) {
        int dots = 0;
        for (; toke_is_digit((unsigned char)*d) || *d == '_' || *d == '.'; d++) dots += *d == '.';
        // "5.004;" passes. "1.2.3;" fails on its two dots and "5, 6" on the comma; s then stays on
        // the first digit, so the number is read again as an ordinary token behind the null
        // version.
        if (dots <= 1 && (*d == ';' || toke_is_space((unsigned char)*d)) && *toke_skipblanks(d) != ',') {
            s = Vorn_scan_num(s);
            version = VN_yylval.opval;
        }
    }
    toke_force_op(T_WORD, version);
    return s;
}

// ---------------------------------------------------------------------
// Words and variable names

// A multi-byte character is copied whole (under the UTF-8 hint).
static void copy_utf8_char(char **dp, char **sp, char *e) {
    int n = UTF8SKIP(*sp);
    // The count comes from the lead byte alone. Stopping at a NUL keeps a character cut short at
    // the end of the text from running past the terminator.
    while (n-- > 0 && **sp) {
        if (*dp >= e) Vorn_croak("Identifier too long");
        *(*dp)++ = *(*sp)++;
    }
}

// Copies a name to dest and returns the position behind it. An old-style ' separator is stored as
// ::, so *len counts the bytes in dest and can exceed the source length: a'b becomes a::b, length
// 4. A :: directly before $ is left unread.
char *toke_scan_word(char *s, char *dest, I32 destlen, bool allow_package, I32 *len) {
    char *d = dest;
    char *e = dest + destlen - 3; // room for a two-byte separator and the NUL
    for (;;) {
        // One test per round is enough, because a round outside the UTF-8 copy adds at most two
        // bytes and e keeps three in reserve.
        if (d >= e) Vorn_croak("Identifier too long");
        if (toke_is_word((unsigned char)*s)) {
            *d++ = *s++;
        } else if (*s == '\'' && allow_package && toke_idfirst(s + 1)) {
            *d++ = ':';
            *d++ = ':';
            s++;
        } else if (*s == ':' && s[1] == ':' && allow_package && s[2] != '$') {
            *d++ = *s++;
            *d++ = *s++;
        } else if (toke_utf8_ident(s)) {
            copy_utf8_char(&d, &s, e);
        } else {
            *d = '\0';
            *len = (I32)(d - dest);
            return s;
        }
    }
}

// Step 2 of the name rules: digits, or a run of word characters with
// package separators.
static char *copy_plain_name(char *s, char **dp, char *e) {
    char *d = *dp;
    // A name that starts with a digit takes digits only, so $1abc yields the name 1 and leaves abc
    // in the text.
    if (toke_is_digit((unsigned char)*s)) {
        while (toke_is_digit((unsigned char)*s)) {
            if (d >= e) Vorn_croak("Identifier too long");
            *d++ = *s++;
        }
    } else {
        for (;;) {
            if (d >= e) Vorn_croak("Identifier too long");
            if (toke_is_word((unsigned char)*s)) {
                *d++ = *s++;
            } else if (*s == '\'' && toke_idfirst(s + 1)) {
                *d++ = ':';
                *d++ = ':';
                s++;
            } else if (*s == ':' && s[1] == ':') {
                *d++ = *s++;
                *d++ = *s++;
            } else if (toke_utf8_ident(s)) {
                copy_utf8_char(&d, &s, e);
            } else {
                // Stopping before anything is copied leaves dest empty. toke_scan_ident relies on
                // that to go on to dereferences, braces and punctuation variables.
                break;
            }
        }
    }
    *d = '\0';
    *dp = d;
    return s;
}

static bool is_controlvar(int c) { return toke_is_upper(c) || toke_one_of(c, "[\\]^_?"); }

static void push_fake_bracket(void) {
    toke_push_bracket(XOPERATOR);
    // Recorded after the push so that the depth includes the new entry, which stands for the { of
    // ${name[...]} that was consumed without a token.
    VN_lex_fakebrack = VN_lex_brackets;
}

// A bracketed name ${name}, ${name[...]}, ${name{...}}: returns the scan
// position; *taken is false when the brace opens a block instead.
static char *bracketed_name(char *bracket, char *s, char *send, char *dest, char *d, char *e,
                            int funny, bool *taken) {
    *taken = true;
    // s[-1] is the character the caller already stored as the name. If it was blank, as in ${
    // name}, the first character that is not a space or tab replaces it.
    if (toke_is_space((unsigned char)s[-1])) {
        while (s < send) {
            char ch = *s++;
            if (ch != ' ' && ch != '\t') {
                *d = ch;
                break;
            }
        }
    }
    if (toke_idfirst(d)) {
        d++;
        while ((toke_idcont(s) || *s == ':') && d < e) *d++ = *s++;
        if (d >= e) Vorn_croak("Identifier too long");
        *d = '\0';
        while (s < send && (*s == ' ' || *s == '\t')) s++;
        // The word sub before { is excepted because ${sub {...}} holds an anonymous sub, not an
        // element of a hash.
        if (*s == '[' || (*s == '{' && strcmp(dest, "sub") != 0)) {
            if (Vorn_ckwarn(TOKE_W_AMBIGUOUS) && Vorn_keyword(dest, (I32)(d - dest))) {
                const char *brack = *s == '[' ? "[...]" : "{...}";
                Vorn_warner(TOKE_W_AMBIGUOUS, "Ambiguous use of %c{%s%s} resolved to %c%s%s", funny, dest,
                            brack, funny, dest, brack);
            }
            push_fake_bracket();
            return s;
        }
    }
    if (*s == '}') {
        s++;
        // The closing brace settles where the name ends, so a [ or { behind it is not put to
        // toke_intuit_more.
        if (VN_lex_state == LEX_INTERPNORMAL && !VN_lex_brackets) VN_lex_state = LEX_INTERPEND;
        if (funny == '#') funny = '@';
        if (VN_lex_state == LEX_NORMAL && Vorn_ckwarn(TOKE_W_AMBIGUOUS) &&
            (Vorn_keyword(dest, (I32)strlen(dest)) || toke_sub_named(dest)))
            Vorn_warner(TOKE_W_AMBIGUOUS, "Ambiguous use of %c{%s} resolved to %c%s", funny, dest, funny, dest);
        return s;
    }
    *dest = '\0';
    *taken = false;
    // dest was emptied and the scan goes back to the brace, so the caller sees no name and can
    // read the { as the start of a block.
    return bracket;
}

// s points at the sigil, and dest receives the name without it. An empty dest on return means that
// a dereference or block follows and is still to be read.
char *toke_scan_ident(char *s, char *send, char *dest, I32 destlen, bool ck_uni) {
    int funny = *s++;
    if (VN_lex_brackets == 0) VN_lex_fakebrack = 0;
    if (toke_is_space((unsigned char)*s)) s = toke_skipspace(s);
    char *d = dest;
    char *e = dest + destlen - 3;
    s = copy_plain_name(s, &d, e);
    if (*dest) {
        // Inside a quote the name may still be followed by a subscript, so the end of the
        // interpolation is left open here.
        if (VN_lex_state != LEX_NORMAL) VN_lex_state = LEX_INTERPENDMAYBE;
        return s;
    }
    d = dest;
    // A dereference: $$name, ${...}, $::name are scanned on the next call.
    if (*s == '$' && s[1] && (toke_idcont(s + 1) || toke_one_of(s[1], "${") || strncmp(s + 1, "::", 2) == 0))
        return s;
    char *bracket = 0;
    if (*s == '{') {
        bracket = s;
        s++;
    } else if (ck_uni) {
        toke_check_uni();
    }
    // Whatever character stands here becomes a one-character name, as in $&. At the end of the
    // text dest stays empty, as copy_plain_name left it.
    if (s < send) *d = *s++;
    d[1] = '\0';
    // $^W is stored as a single control character, not as ^ and W.
    if (*d == '^' && *s && is_controlvar((unsigned char)*s)) {
        *d = (char)toke_ctrl((unsigned char)*s);
        s++;
    }
    if (bracket) {
        bool taken;
        return bracketed_name(bracket, s, send, dest, d, e, funny, &taken);
    }
    if (VN_lex_state == LEX_INTERPNORMAL && !VN_lex_brackets && !toke_intuit_more(s))
        VN_lex_state = LEX_INTERPEND;
    return s;
}

// ---------------------------------------------------------------------
// The subscript heuristic

// An identifier for the weighing: the name after a sigil, without side
// effects on the lexer state.
static I32 weigh_name(const char *s, const char *send, char *buf, I32 size) {
    I32 n = 0;
    while (s < send && n < size - 1) {
        if (toke_is_word((unsigned char)*s)) {
            buf[n++] = *s++;
        } else if (*s == ':' && s + 1 < send && s[1] == ':' && n < size - 2) {
            buf[n++] = *s++;
            buf[n++] = *s++;
        } else {
            break;
        }
    }
    buf[n] = '\0';
    return n;
}

// Negative weights speak for a subscript. Each earlier use of the same sigil costs 10 more, as a
// character class seldom repeats one.
static int weigh_sigil(const char *s, const char *send, const unsigned char *seen) {
    int w = -10 * seen[(unsigned char)*s];
    if (toke_is_word((unsigned char)s[1])) {
        char name[sizeof VN_tokenbuf];
        I32 n = weigh_name(s + 1, send, name, (I32)sizeof name);
        // The lookup passes no add flag, so weighing a guess does not create the variable.
        // One-letter names get just the smaller weight, whether or not they exist.
        if (n > 1 && Vorn_gv_fetchpv(name, 0, SVt_PV))
            w -= 100;
        else
            w -= 10;
    } else if (*s == '$' && s[1] && strchr("[#!%*<>()-=", s[1])) {
        if (s[2] && strchr("])} =", s[2]))
            w -= 10;
        else
            w -= 1;
    }
    return w;
}

static int weigh_backslash(const char *s, const char *send, const unsigned char *seen, const char **endp) {
    *endp = s;
    // send is the first ], so a backslash right before it escapes that bracket, which makes sense
    // in a class.
    if (s + 1 >= send) return 100;
    char c = s[1];
    if (strchr("wds]", c)) return 100;
    // After a quote the backslash more likely belongs to a quoted key, so it says little about a
    // class.
    if (seen['\''] || seen['"']) return 1;
    if (strchr("rnftbxcav", c)) return 40;
    if (toke_is_digit((unsigned char)c)) {
        while (s + 1 < send && toke_is_digit((unsigned char)s[1])) s++;
        *endp = s;
        // *endp is the last digit, not the one after it, because the caller's loop steps on by
        // one.
        return 40;
    }
    return 0;
}

static int weigh_dash(const char *s, const char *send, unsigned char last) {
    int w = 0;
    char next = s + 1 < send ? s[1] : '\0';
    if (next == '\\') w += 50;
    if (last && strchr("aA01! ", last)) w += 30;
    if (next && strchr("zZ79~", next)) w += 30;
    // last is 255 only at the start, so this is a leading minus as in [-1]: 2 - 5 = -3, a
    // subscript.
    if (last == 255 && (toke_is_digit((unsigned char)next) || next == '$')) w -= 5;
    return w;
}

static int weigh_other(const char *s, const char *send, const unsigned char *seen, unsigned char last,
                       unsigned char un_char) {
    int w = 0;
    if (!toke_is_word(last) && !toke_one_of(last, "$@&") && toke_is_alpha((unsigned char)*s) && s + 1 < send &&
        toke_is_alpha((unsigned char)s[1])) {
        const char *t = s;
        while (t < send && toke_is_alpha((unsigned char)*t)) t++;
        // A bare keyword suggests code, and 150 outweighs the bonus of a typical range.
        if (Vorn_keyword(s, (I32)(t - s))) w -= 150;
    }
    // Neighbours in character order, such as abc, look like a listed set; repeated characters
    // count against one.
    if (un_char == (unsigned char)(last + 1)) w += 5;
    w -= seen[un_char];
    return w;
}

// Weighs the text of a [...] inside a pattern: 0 or more is a character
// class, negative a subscript.
static int weigh_brackets(const char *s, const char *send) {
    int weight = 2;
    unsigned char seen[256];
    memset(seen, 0, sizeof seen);
    if (*s == '$')
        weight -= 3;
    else if (toke_is_digit((unsigned char)*s)) {
        // [0] starts at 2 - 100 = -98. [12] starts at 2 - 10 = -8 and gains 5 because 2 follows 1,
        // ending at -3; both are subscripts.
        if (s[1] == ']')
            weight -= 100;
        else if (toke_is_digit((unsigned char)s[1]) && s[2] == ']')
            weight -= 10;
    }
    unsigned char un_char = 255;
    for (; s < send; s++) {
        unsigned char last = un_char;
        un_char = (unsigned char)*s;
        switch (*s) {
        case '@':
        case '&':
        case '$':
            weight += weigh_sigil(s, send, seen);
            break;
        case '\\': {
            // 254 stands for the backslash, so the character after it is not weighed as the
            // neighbour of a real one.
            un_char = 254;
            const char *end;
            weight += weigh_backslash(s, send, seen, &end);
            s = end;
            break;
        }
        case '-':
            weight += weigh_dash(s, send, last);
            break;
        default:
            weight += weigh_other(s, send, seen, last, un_char);
            break;
        }
        // The count stops at 255; wrapping to 0 would make a frequent character look new.
        if (seen[un_char] < 255) seen[un_char]++;
    }
    return weight;
}

bool toke_intuit_more(char *s) {
    // Inside an open subscript the text is already being read as an expression, so no guess is
    // needed.
    if (VN_lex_brackets) return true;
    if (*s == '-' && s[1] == '>' && (s[2] == '[' || s[2] == '{')) return true;
    if (*s != '{' && *s != '[') return false;
    // In a plain string [ and { have no other meaning after a variable; only a pattern has classes
    // and quantifiers.
    if (!VN_lex_inpat) return true;
    if (*s == '{') {
        // {n}, {n,} and {n,m} are quantifiers.
        s++;
        if (!toke_is_digit((unsigned char)*s)) return true;
        while (toke_is_digit((unsigned char)*s)) s++;
        if (*s == ',') s++;
        while (toke_is_digit((unsigned char)*s)) s++;
        return *s != '}';
    }
    s++;
    if (*s == ']' || *s == '^') return false;
    const char *send = (const char *)memchr(s, ']', (size_t)(VN_bufend - s));
    if (!send) return true;
    // [$i] weighs 2 - 3 - 10 = -11 and is a subscript; [a-z] weighs 2 + 30 + 30 = 62 and is a
    // class.
    return weigh_brackets(s, send) < 0;
}

// ---------------------------------------------------------------------
// The named-unary ambiguity warning

void toke_check_uni(void) {
    // The warning applies only if the token before the previous one is the last named unary
    // operator.
    if (!VN_last_uni || VN_oldoldbufptr != VN_last_uni) return;
    while (VN_last_uni < VN_bufend && toke_is_space((unsigned char)*VN_last_uni)) VN_last_uni++;
    char *s = VN_last_uni;
    while (s < VN_bufend && (toke_idcont(s) || *s == '-')) s++;
    char *t = (char *)memchr(s, '(', (size_t)(VN_bufend - s));
    // A parenthesis opened before the current position is taken to enclose the arguments, so
    // nothing is ambiguous.
    if (t && t < VN_bufptr) return;
    Vorn_warn("Warning: Use of \"%.*s\" without parens is ambiguous", (int)(s - VN_last_uni), VN_last_uni);
}

// ---------------------------------------------------------------------
// Pending variable names

// A lexical $a or $b inside a sort block that compares with <=> or cmp
// hides the globals the comparison is given.
static void check_sort_lexical(void) {
    if (VN_last_lop_op != OP_SORT || VN_tokenbuf[0] != '$' || (VN_tokenbuf[1] != 'a' && VN_tokenbuf[1] != 'b') ||
        VN_tokenbuf[2])
        return;
    const char *d = VN_in_eval && VN_oldoldbufptr ? VN_oldoldbufptr : VN_linestart;
    // The search is textual and stops at the newline, so a comparison on a later line is not
    // noticed.
    for (; d && d < VN_bufend && *d != '\n'; d++) {
        if ((d[0] == '<' && d[1] == '=' && d[2] == '>') || (d[0] == 'c' && d[1] == 'm' && d[2] == 'p'))
            Vorn_croak("Can't use \"my %s\" in sort comparison", VN_tokenbuf);
    }
}

static OP *pad_op(I32 targ) {
    OP *o = Vorn_newOP(OP_PADANY, 0);
    o->op_targ = (U32)targ;
    return o;
}

// An interpolated array that does not exist was meant literally.
static void check_interpolated_array(int pit) {
    // Within brackets the name is part of a subscript expression, not literal text, so a missing
    // array is no error there.
    if (pit != '@' || VN_lex_state == LEX_NORMAL || VN_lex_brackets) return;
    GV *gv = Vorn_gv_fetchpv(VN_tokenbuf + 1, 0, SVt_PVAV);
    bool missing = !is_glob(gv) || (VN_tokenbuf[0] == '@' ? !GvAV(gv) : !GvHV(gv));
    if (missing)
        Vorn_yyerror(Vorn_form("In string, %s now must be written as \\%s", VN_tokenbuf, VN_tokenbuf));
}

// Resolves the name in VN_tokenbuf, sigil first, in a fixed order: a my declaration allocates a
// pad slot, then an existing lexical wins, and only then is the name a global.
int toke_pending_ident(void) {
    int pit = VN_pending_ident;
    // Cleared before any return or croak, so the same name is not resolved twice.
    VN_pending_ident = 0;
    if (VN_in_my) {
        if (strchr(VN_tokenbuf, ':')) Vorn_croak("\"my\" variable %s can't be in a package", VN_tokenbuf);
        VN_yylval.opval = pad_op(Vorn_pad_allocmy(VN_tokenbuf));
        return T_PRIVATEREF;
    }
    // Lexicals cannot be package-qualified, so a name with a colon skips the pad and goes straight
    // to the glob.
    if (!strchr(VN_tokenbuf, ':')) {
        I32 tmp = Vorn_pad_findmy(VN_tokenbuf);
        if (tmp != TOKE_NOT_IN_PAD) {
            check_sort_lexical();
            VN_yylval.opval = pad_op(tmp);
            return T_PRIVATEREF;
        }
    }
    check_interpolated_array(pit);
    // The constant holds the name without its sigil; the sigil survives only in the type chosen
    // for the fetch below.
    OP *o = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(VN_tokenbuf + 1, 0));
    o->op_private = OPpCONST_ENTERED;
    VN_yylval.opval = o;
    I32 type = VN_tokenbuf[0] == '$' ? SVt_PV : VN_tokenbuf[0] == '@' ? SVt_PVAV : SVt_PVHV;
    Vorn_gv_fetchpv(VN_tokenbuf + 1, VN_in_eval ? (GV_ADDMULTI | TOKE_GV_ADDINEVAL) : GV_ADD, type);
    return T_WORD;
}
