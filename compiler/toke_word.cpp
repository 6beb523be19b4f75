// toke_word.cpp - words: labels, keywords (with their overrides through
// imported subs and CORE::GLOBAL::), built-in operators by their token
// class, and barewords with the heuristics that tell a sub call, a method
// call in indirect-object syntax, a file handle and a plain string apart.
#include "compiler/toke_internal.h"

namespace {

// What the word scan learned about the word in VN_tokenbuf.
struct word_state {
    // Length of the name in VN_tokenbuf, kept in step with it: just_a_word appends the rest of a
    // qualified name at this offset and takes 2 off when it strips a trailing ::.
    I32 len;
    // Null also means the lookup is still to be done: just_a_word fetches the glob only then, so
    // resolve_override clears it when the built-in wins.
    GV *gv;      // the glob of a sub of that name, once looked up
    // When set, just_a_word puts CORE::GLOBAL:: before the name in the op it builds, while
    // VN_tokenbuf keeps the short name for messages.
    bool global; // gv is the CORE::GLOBAL:: override
};

} // namespace

static int reserved_word(char *s, I32 key, word_state &w);

// ---------------------------------------------------------------------
// Built-in operators by token class

// A named unary operator; T_FUNC1 when ( follows.
static int uni(char *s, I32 op) {
    VN_yylval.ival = op;
    VN_expect = XTERM;
    VN_bufptr = s;
    // The start of the operator is remembered so that just_a_word, comparing it with
    // VN_oldoldbufptr, can tell that a bareword comes directly after this operator and may be its
    // handle.
    VN_last_uni = VN_oldbufptr;
    VN_last_lop_op = op;
    if (*s == '(') return T_FUNC1;
    s = toke_skipspace(s);
    return *s == '(' ? T_FUNC1 : T_UNIOP;
}

// A list operator; T_FUNC when ( follows and nothing is queued.
static int lop(char *s, I32 op, I32 expect) {
    VN_yylval.ival = op;
    toke_cline();
    VN_expect = expect;
    VN_bufptr = s;
    VN_last_lop = VN_oldbufptr;
    VN_last_lop_op = op;
    // With a token queued, the text at s is not what the parser sees next. After sort by_num (3,
    // 1) the name may already be queued by kw_sort, and the ( then opens the data to sort, not the
    // argument list of sort itself.
    if (VN_nexttoke) return T_LSTOP;
    if (*s == '(') return T_FUNC;
    s = toke_skipspace(s);
    return *s == '(' ? T_FUNC : T_LSTOP;
}

static int fun0(char *s, I32 op) {
    VN_yylval.ival = op;
    // An operator without arguments is a complete term by itself, so an operator has to come next,
    // not another term.
    VN_expect = XOPERATOR;
    VN_bufptr = s;
    return T_FUNC0;
}

// last, next, redo, dump, goto: a following word is the label.
static int loopex(char *s, I32 op) {
    // The label is queued, so it reaches the parser after the T_LOOPEX returned below.
    s = toke_force_word(s, T_WORD, true, false, false);
    VN_yylval.ival = op;
    VN_expect = XTERM;
    VN_bufptr = s;
    return T_LOOPEX;
}

static int by_token_class(char *s, I32 key, word_state &w);

// ---------------------------------------------------------------------
// Subroutines and their prototypes

static bool proto_takes_handle(CV *cv) {
    // The prototype is kept as the string value of the CV itself, so a CV without a string has no
    // prototype. Both * and ;* count as taking a handle first; $* does not, since only the first
    // argument matters.
    if (!cv || !SvPOK((SV *)cv)) return false;
    const char *p = SvPVX((SV *)cv);
    if (*p == ';') p++;
    return *p == '*';
}

// The name of the sub the last list operator calls, read at its start.
static CV *last_lop_sub(void) {
    // The name is not stored anywhere, so it is read again from the source text at VN_last_lop.
    // That makes sense only while the last operator is a sub call; for other ops the text there is
    // the name of a built-in.
    if (VN_last_lop_op != OP_ENTERSUB || !VN_last_lop) return 0;
    char name[sizeof VN_tokenbuf];
    I32 n = 0;
    const char *p = VN_last_lop;
    // One turn can add two characters. The last turn starts with n at most size - 4, so a ::
    // leaves it at size - 2 and the closing NUL still fits.
    while (p < VN_bufend && n < (I32)sizeof name - 3) {
        if (toke_is_word((unsigned char)*p))
            name[n++] = *p++;
        else if (p[0] == ':' && p + 1 < VN_bufend && p[1] == ':') {
            name[n++] = *p++;
            name[n++] = *p++;
        } else {
            break;
        }
    }
    name[n] = '\0';
    return n ? toke_sub_named(name) : 0;
}

// Whether the last list operator (or named unary) takes a handle first.
static bool lop_takes_handle(void) {
    // XREF is what lop stores for print, exec and other operators that may start with a handle.
    // Failing that, the operand table is asked about the first argument of the op, and last of all
    // the prototype of the called sub.
    if (VN_expect == XREF) return true;
    if ((OA_OPERAND(VN_opargs[VN_last_lop_op], 0) & OA_KIND_MASK) == OA_FILEREF) return true;
    return proto_takes_handle(last_lop_sub());
}

static void set_subname(const char *name) {
    // One SV is created on first use and overwritten by each later name; really_sub reads it back
    // to find out whether the sub had a name.
    if (!VN_subname) VN_subname = Vorn_newSV(0);
    Vorn_sv_setpv(VN_subname, name);
}

// ---------------------------------------------------------------------
// The indirect-object heuristic: W followed by a word or a scalar, as in
// new Foo(...) or new $class.

static int method_on_variable(char *start, bool w_is_sub) {
    // A capitalised word before a variable is more likely a handle than a method, as is any word
    // after print. So new $class can be a method call, but STDERR $x cannot.
    if (w_is_sub || VN_last_lop_op == OP_PRINT || toke_is_upper((unsigned char)*VN_tokenbuf)) return 0;
    char tmpbuf[sizeof VN_tokenbuf];
    I32 len;
    // The variable name is scanned only to see what follows it; start + 1 steps over the $.
    // VN_bufptr then goes back to the $, so the variable itself is delivered by the next scan. In
    // new $class(1) the ( after the name selects T_FUNCMETH.
    char *s = toke_scan_word(start + 1, tmpbuf, (I32)sizeof tmpbuf, true, &len);
    s = toke_skipspace(s);
    VN_bufptr = start;
    VN_expect = XREF;
    return *s == '(' ? T_FUNCMETH : T_METHOD;
}

// Unlike a variable, the class name is used up here: it is queued as a bareword constant behind
// the returned method token, and VN_bufptr moves past it. The op for the method name is the one
// just_a_word has left in VN_yylval.
static int method_on_class(char *s, const char *cls, I32 len) {
    OP *o = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpvn(cls, (STRLEN)len));
    o->op_private = OPpCONST_BARE;
    VN_expect = XTERM;
    toke_force_op(T_WORD, o);
    VN_bufptr = s;
    return *s == '(' ? T_FUNCMETH : T_METHOD;
}

// Returns 0 when the pair is no method call, and the caller goes on with its other readings. The
// caller has already checked that start is at a $ or at the first character of a name; gv belongs
// to the word before it and may be null.
static int intuit_method(char *start, GV *gv) {
    bool w_is_sub = false;
    if (gv) {
        // A word that already names a file handle is not a method, whatever follows it.
        if (toke_gv_io(gv)) return 0;
        CV *cv = toke_gv_cv(gv);
        if (cv) {
            if (proto_takes_handle(cv)) return 0;
            w_is_sub = true;
        }
    }
    if (*start == '$') return method_on_variable(start, w_is_sub);
    char tmpbuf[sizeof VN_tokenbuf];
    I32 len;
    char *s = toke_scan_word(start, tmpbuf, (I32)sizeof tmpbuf, true, &len);
    // In foo if $x the second word is a keyword, so it cannot be a class name.
    if (Vorn_keyword(tmpbuf, len)) return 0;
    // A trailing :: states that the word is a package, so new Foo:: is accepted without the checks
    // below, even if a sub Foo exists. Only Foo goes into the queued op.
    if (len > 2 && tmpbuf[len - 2] == ':' && tmpbuf[len - 1] == ':') {
        len -= 2;
        tmpbuf[len] = '\0';
        return method_on_class(s, tmpbuf, len);
    }
    GV *indirgv = Vorn_gv_fetchpv(tmpbuf, 0, SVt_PVCV);
    // If the second word is itself a sub, it is read as a call and not as a class.
    if (toke_gv_cv(indirgv)) return 0;
    // A file handle or a package name makes it a method call.
    if (w_is_sub && !toke_gv_io(indirgv) && !Vorn_gv_stashpvn(tmpbuf, (U32)len, 0)) return 0;
    s = toke_skipspace(s);
    // Before => a word is a plain string, so in new Foo => 1 the Foo is not a class.
    if (VN_bufend - s >= 2 && s[0] == '=' && s[1] == '>') return 0;
    return method_on_class(s, tmpbuf, len);
}

// ---------------------------------------------------------------------
// Barewords

// A sub whose body is a constant stands for the constant.
static int its_constant(char *s, SV *value) {
    // The word op made by just_a_word is reused: its name string is released and replaced by a new
    // reference to the constant. Clearing op_private drops the OPpCONST_BARE mark, so the value is
    // no longer flagged as a bareword.
    SVOP *o = (SVOP *)VN_yylval.opval;
    Vorn_sv_free(o->op_sv);
    o->op_sv = Vorn_sv_newref(value);
    o->op_private = 0;
    return toke_token(s, T_WORD);
}

// A known sub called without &: by its prototype.
static int sub_call(char *s, GV *gv, CV *cv, int lastchar) {
    if (lastchar == '-') Vorn_warn("Ambiguous use of -%s resolved as -&%s()", VN_tokenbuf, VN_tokenbuf);
    VN_last_lop = VN_oldbufptr;
    VN_last_lop_op = OP_ENTERSUB;
    SV *value = Vorn_cv_const_sv(cv);
    // This has to come before the word op is freed below, because its_constant puts the value into
    // that same op.
    if (value) return its_constant(s, value);
    Vorn_op_free(VN_yylval.opval);
    VN_yylval.opval = Vorn_newCVREF(0, Vorn_newGVOP(OP_GV, 0, gv));
    if (SvPOK((SV *)cv)) {
        const char *proto = SvPVX((SV *)cv);
        // An empty prototype differs from none at all: the sub takes no arguments, so in foo + 1
        // the + is an addition. Without a prototype, + 1 would start the argument list.
        if (!SvCUR((SV *)cv)) return toke_term(s, T_FUNC0SUB);
        if (strcmp(proto, "$") == 0) return toke_operator(s, T_UNIOPSUB);
        // With a prototype starting with & the { opens an anonymous sub body, not a hash, hence
        // the sub name set for it.
        if (*proto == '&' && *s == '{') {
            set_subname("__ANON__");
            return toke_preblock(s, T_LSTOPSUB);
        }
    }
    VN_expect = XTERM;
    // The parser gets T_NOAMP first and then the queued word, which now carries the code reference
    // instead of the name.
    toke_force_op(T_WORD, VN_yylval.opval);
    return toke_token(s, T_NOAMP);
}

// Ops that take handle names as arguments, like a sub whose prototype
// starts with *.
static bool handle_arguments(void) {
    switch (VN_last_lop_op) {
    case OP_PIPE_OP: case OP_TRUNCATE: case OP_SOCKPAIR: case OP_ACCEPT:
        return true;
    default:
        return proto_takes_handle(last_lop_sub());
    }
}

static void strict_subs_check(char *s, int lastchar) {
    // Words that strict subs still allows: -foo, a class name before ->, and handle names given to
    // an operator or sub that expects them.
    if (!(VN_hints & TOKE_HINT_STRICT_SUBS) || lastchar == '-' || strncmp(s, "->", 2) == 0 || handle_arguments())
        return;
    Vorn_warn("Bareword \"%s\" not allowed while \"strict subs\" in use", VN_tokenbuf);
    // Scanning goes on after this, so further errors in the same source can still be reported; the
    // count keeps the failure on record.
    ++VN_error_count;
}

static void reserved_check(void) {
    if (!Vorn_ckwarn(TOKE_W_RESERVED)) return;
    // The loop reaches the end only if every character is lower case: foo is reported, while Foo
    // and foo1 are not.
    const char *d = VN_tokenbuf;
    while (*d && toke_is_lower((unsigned char)*d)) d++;
    if (!*d) Vorn_warner(TOKE_W_RESERVED, VN_warn_reserved, VN_tokenbuf);
}

static int bare_token(char *s, int lastchar) {
    // The test for zero is needed because strchr also finds the terminating NUL, so a word without
    // a preceding character would match.
    if (lastchar && strchr("*%&", lastchar)) {
        Vorn_warn("Operator or semicolon missing before %c%s", lastchar, VN_tokenbuf);
        Vorn_warn("Ambiguous use of %c resolved as operator %c", lastchar, lastchar);
    }
    return toke_token(s, T_WORD);
}

// Followed by (: a constant sub stands for its value; anything else is a
// call with an explicit argument list.
static int word_before_paren(char *s, GV *gv) {
    toke_cline();
    CV *cv = toke_gv_cv(gv);
    if (cv) {
        char *d = s + 1;
        while (*d == ' ' || *d == '\t') d++;
        SV *value;
        // Only an empty list is folded: PI() becomes the value, with scanning resumed after the ),
        // while PI(1) goes on as an ordinary call.
        if (*d == ')' && (value = Vorn_cv_const_sv(cv)) != 0) return its_constant(d + 1, value);
    }
    VN_expect = XOPERATOR;
    // The word is queued and & returned in front of it, so foo(1) reaches the parser in the same
    // form as &foo(1).
    toke_force_op(T_WORD, VN_yylval.opval);
    VN_yylval.ival = 0;
    VN_last_lop_op = OP_ENTERSUB;
    return toke_token(s, '&');
}

static int just_a_word(char *s, word_state &w) {
    char *base = SvPVX(VN_linestr);
    // The character directly before the word, such as the - in -foo, or 0 if there is none to look
    // at. It is read before VN_bufptr moves; the comparison with the start of the line keeps the
    // index -1 inside the buffer.
    int lastchar = (VN_bufptr == VN_oldoldbufptr || VN_bufptr <= base) ? 0 : (unsigned char)VN_bufptr[-1];
    // The rest of a qualified name.
    if (*s == '\'' || (s[0] == ':' && s[1] == ':')) {
        I32 morelen;
        // The scan continues in the same buffer right behind the first part, with only the
        // remaining room allowed: for Foo::Bar, w.len is 3 on entry and 8 afterwards.
        s = toke_scan_word(s, VN_tokenbuf + w.len, TOKENBUF_SIZE - w.len, true, &morelen);
        if (!morelen) Vorn_croak("Bad name after %s%s", VN_tokenbuf, *s == '\'' ? "'" : "::");
        w.len += morelen;
    }
    if (VN_expect == XOPERATOR) toke_no_op("Bareword", s);

    // Foo:: names the package Foo.
    bool package_name = false;
    // For Foo:: the length goes from 5 to 3, leaving Foo. The glob is dropped because a sub called
    // Foo must not be considered; package_name then ends the function before the handle, method,
    // sub and strict checks.
    if (w.len > 2 && VN_tokenbuf[w.len - 2] == ':' && VN_tokenbuf[w.len - 1] == ':') {
        if (Vorn_ckwarn(TOKE_W_MISC) && !Vorn_gv_fetchpv(VN_tokenbuf, 0, SVt_PVHV))
            Vorn_warner(TOKE_W_MISC, "Bareword \"%s\" refers to nonexistent package", VN_tokenbuf);
        w.len -= 2;
        VN_tokenbuf[w.len] = '\0';
        w.gv = 0;
        w.global = false;
        package_name = true;
    } else if (!w.gv) {
        w.gv = Vorn_gv_fetchpv(VN_tokenbuf, 0, SVt_PVCV);
    }

    SV *sv;
    if (w.global) {
        sv = Vorn_newSVpvn("CORE::GLOBAL::", 14);
        Vorn_sv_catpv(sv, VN_tokenbuf);
    } else {
        sv = Vorn_newSVpv(VN_tokenbuf, 0);
    }
    toke_cline();
    // The op is built before the reading of the word is settled, since the paths below all start
    // from it: they return it, queue it, turn it into a constant, or free it in favour of a code
    // reference.
    VN_yylval.opval = Vorn_newSVOP(OP_CONST, 0, sv);
    VN_yylval.opval->op_private = OPpCONST_BARE;
    if (package_name) return bare_token(s, lastchar);

    // The word may be the handle of the list operator before it.
    if (VN_oldoldbufptr && VN_oldoldbufptr < VN_bufptr &&
        (VN_oldoldbufptr == VN_last_lop || VN_oldoldbufptr == VN_last_uni) && lop_takes_handle()) {
        // Must be noted before blanks are skipped, for afterwards foo( and foo ( look the same.
        // The first is a call; the second can be a handle followed by a parenthesised list.
        bool immediate_paren = *s == '(';
        s = toke_skipspace(s);
        int t;
        if ((toke_idfirst(s) || *s == '$') && (t = intuit_method(s, w.gv)) != 0) return t;
        // After sort the word is accepted even if it is a known sub, since that is how a
        // comparison sub is named. For the others a known sub or an immediate ( means a call. map
        // and grep never take a handle here.
        if ((VN_last_lop_op == OP_SORT || (!immediate_paren && !toke_gv_cv(w.gv))) &&
            VN_last_lop_op != OP_MAPSTART && VN_last_lop_op != OP_GREPSTART) {
            // After a list operator the handle is followed by the arguments, so a term comes next.
            // After a named unary it was the only operand, so an operator does.
            VN_expect = VN_last_lop == VN_oldoldbufptr ? XTERM : XOPERATOR;
            reserved_check();
            return bare_token(s, lastchar);
        }
    }

    VN_expect = XOPERATOR;
    s = toke_skipspace(s);
    if (*s == '(') return word_before_paren(s, w.gv);
    // With no sub of that name, a following $ or { is taken as the object of an indirect method
    // call, as in new $class or new {$class}.
    if ((*s == '$' || *s == '{') && !toke_gv_cv(w.gv)) {
        VN_last_lop = VN_oldbufptr;
        VN_last_lop_op = OP_METHOD;
        return toke_preblock(s, T_METHOD);
    }
    int t;
    // Tried before the sub call, so that new Foo can be a method call even where a sub new is
    // defined, provided Foo is a known handle or package.
    if ((toke_idfirst(s) || *s == '$') && (t = intuit_method(s, w.gv)) != 0) return t;
    CV *cv = toke_gv_cv(w.gv);
    if (cv) return sub_call(s, w.gv, cv, lastchar);
    strict_subs_check(s, lastchar);
    reserved_check();
    return bare_token(s, lastchar);
}

// Starts just_a_word with an empty word, so that the whole name is read as the rest of a qualified
// one. For this s must stand at the leading :: (or '); otherwise the name stays empty.
int toke_word_main_package(char *s) {
    VN_bufptr = s;
    VN_tokenbuf[0] = '\0';
    word_state w = {0, 0, false};
    return just_a_word(s, w);
}

// ---------------------------------------------------------------------
// Overrides

static bool thread_module_loaded(void) {
    HV *inc = VN_incgv && GvGP(VN_incgv) ? GvHV(VN_incgv) : 0;
    return inc && Vorn_hv_fetch(inc, "Thread.vm", 9, 0);
}

// A negative code: an imported sub of the name (or one in
// CORE::GLOBAL::) replaces the built-in. Returns the code to go on with:
// 0 for a user sub, else the built-in's (positive) code.
static I32 resolve_override(char *s, I32 key, word_state &w) {
    GV *ogv = 0; // the override that wins
    GV *hgv = 0; // a sub the built-in hides
    // Where an operator is expected no sub can be called, so the x in $a x 3 stays the operator
    // whatever subs exist. Of the words before ::, toke_word lets only CORE and the quote
    // operators get this far.
    if (VN_expect != XOPERATOR && !(s[0] == ':' && s[1] == ':')) {
        w.gv = Vorn_gv_fetchpv(VN_tokenbuf, 0, SVt_PVCV);
        CV *cv = toke_gv_cv(w.gv);
        if (cv) {
            // Defining a sub in the package is not enough to replace a built-in; it has to be
            // imported. A sub that is merely defined is kept in hgv for the ambiguity warning,
            // except for methods, which are not called in this way.
            if (GvFLAGS(w.gv) & GVf_IMPORTED_CV)
                ogv = w.gv;
            else if (!(CvFLAGS(cv) & CVf_METHOD))
                hgv = w.gv;
        }
        // CORE::GLOBAL:: is asked only if the current package has no import, so the nearer
        // override wins. The glob found there must carry the imported flag too.
        if (!ogv && VN_globalstash) {
            SV **gvp = Vorn_hv_fetch(VN_globalstash, VN_tokenbuf, (U32)w.len, 0);
            GV *g = gvp ? (GV *)*gvp : 0;
            if (g && (SV *)g != &VN_sv_undef && toke_gv_cv(g) && (GvFLAGS(g) & GVf_IMPORTED_CV)) {
                ogv = w.gv = g;
                w.global = true;
            }
        }
    }
    if (ogv) return 0;
    // lock is a built-in only with threads; a sub of that name wins.
    if (-key == KEY_lock && hgv && !thread_module_loaded()) return 0;
    w.gv = 0;
    w.global = false;
    key = -key;
    if (hgv && key != KEY_x && key != KEY_CORE && Vorn_ckwarn(TOKE_W_AMBIGUOUS))
        Vorn_warner(TOKE_W_AMBIGUOUS, "Ambiguous call resolved as CORE::%s(), %s", GvNAME(hgv),
                    "qualify as such or use &");
    return key;
}

// The quote operators may be followed by any delimiter, : included.
static bool is_quote_op(const char *w, I32 len) {
    // These are m, s, y, q, tr, qq, qw, qx and qr. toke_word uses the answer to keep s:a:b: from
    // being read as a label, and a quote delimited by :: from being read as a qualified name.
    if (len == 1) return toke_one_of(w[0], "msyq");
    if (len == 2) return (w[0] == 't' && w[1] == 'r') || (w[0] == 'q' && toke_one_of(w[1], "qwxr"));
    return false;
}

// The order of the tests matters: qualified names and labels are settled before the keyword table
// can claim the word, and a word before => becomes a string before any override or keyword rule
// sees it.
int toke_word(char *s) {
    word_state w = {0, 0, false};
    s = toke_scan_word(s, VN_tokenbuf, TOKENBUF_SIZE, false, &w.len);
    bool quote_op = is_quote_op(VN_tokenbuf, w.len);
    // Foo::... is never a keyword (but CORE:: forces one).
    if (!quote_op && s[0] == ':' && s[1] == ':' && strcmp(VN_tokenbuf, "CORE") != 0) return just_a_word(s, w);
    char *d = s;
    while (d < VN_bufend && toke_is_space((unsigned char)*d)) d++;
    // Labels exist only at the start of a statement, so the : of a ?: expression does not count.
    // The look at d[1] keeps a :: after blanks from being taken for a label colon.
    if (!quote_op && VN_expect == XSTATE && d < VN_bufend && *d == ':' && d[1] != ':') {
        // A copy is needed because VN_tokenbuf is overwritten by the next word scanned.
        VN_yylval.pval = toke_savepvn(VN_tokenbuf, w.len);
        toke_cline();
        return toke_token(d + 1, T_LABEL);
    }
    I32 key = Vorn_keyword(VN_tokenbuf, w.len);
    // Applies to quote operators and keywords alike: both s => 1 and if => 1 give a plain string.
    if (VN_bufend - d >= 2 && d[0] == '=' && d[1] == '>') {
        toke_cline();
        VN_yylval.opval = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(VN_tokenbuf, 0));
        VN_yylval.opval->op_private = OPpCONST_BARE;
        return toke_term(s, T_WORD);
    }
    // Only a negative code marks a built-in that may be overridden; a positive one goes straight
    // to its rule.
    if (key < 0) key = resolve_override(s, key, w);
    return reserved_word(s, key, w);
}

// ---------------------------------------------------------------------
// Keyword rules

// print, printf, sort: a parenthesised argument list after one blank
// may not be what was meant, and a handle (or comparison sub) name takes
// no comma after it.
static void checkcomma(char *s, const char *name, const char *what) {
    if (*s == ' ' && s[1] == '(' && Vorn_ckwarn(TOKE_W_SYNTAX)) {
        // Finds the ) that matches the first ( and looks at what comes next. In print (1+2)*3 that
        // is the *, which is not in the list of harmless followers, so the warning is given;
        // before ; or a word such as or it is not.
        int level = 1;
        char *w = s + 2;
        for (; w < VN_bufend && *w && level; w++) {
            if (*w == '(')
                ++level;
            else if (*w == ')')
                --level;
        }
        while (w < VN_bufend && *w && toke_is_space((unsigned char)*w)) w++;
        if (w >= VN_bufend || !*w || !strchr(";|})]oaiuw!=", *w))
            Vorn_warner(TOKE_W_SYNTAX, "%s (...) interpreted as function", name);
    }
    s = toke_skipblanks(s);
    if (*s == '(') s++;
    s = toke_skipblanks(s);
    if (!toke_idfirst(s)) return;
    char *w = s++;
    while (toke_idcont(s)) s++;
    I32 len = (I32)(s - w);
    s = toke_skipblanks(s);
    if (*s != ',') return;
    // The word is copied because in the source line it is not ended by a NUL. The copy is freed
    // before the croak, which does not return.
    char *word = toke_savepvn(w, len);
    // A keyword or a known sub is an argument and not a handle, so print time, 1 is accepted.
    bool known = Vorn_keyword(word, len) || toke_sub_named(word);
    free(word);
    if (!known) Vorn_croak("No comma allowed after %s", what);
}

// The first argument of chmod and umask is an octal mode.
static void mode_check(char *s, const char *msg) {
    if (!Vorn_ckwarn(TOKE_W_OCTAL)) return;
    char *d = s;
    while (d < VN_bufend && (toke_is_space((unsigned char)*d) || *d == '(')) d++;
    // chmod 755 is reported, while 0755 and a variable such as $mode are not.
    if (*d != '0' && toke_is_digit((unsigned char)*d)) Vorn_yywarn(msg);
}

// Serves sub, format and special names such as BEGIN. For those, reserved_word passes VN_bufptr
// instead of the position after the word, so that the word itself is read as the name.
static int really_sub(char *s, I32 key) {
    s = toke_skipspace(s);
    if (toke_idfirst(s) || *s == '\'' || *s == ':') {
        char tmpbuf[sizeof VN_tokenbuf];
        I32 len;
        VN_expect = XBLOCK;
        // Only a preview to set VN_subname: s is not advanced, and toke_force_word below reads the
        // same name again to queue it.
        toke_scan_word(s, tmpbuf, (I32)sizeof tmpbuf, true, &len);
        if (strchr(tmpbuf, ':')) {
            set_subname(tmpbuf);
        } else {
            const char *pkg = VN_curstash && HvNAME(VN_curstash) ? HvNAME(VN_curstash) : "main";
            // An unqualified name is completed with the current package: sub bar in package Foo is
            // recorded as Foo::bar.
            set_subname(Vorn_form("%s::%s", pkg, tmpbuf));
        }
        s = toke_force_word(s, T_WORD, false, true, true);
        s = toke_skipspace(s);
    } else {
        VN_expect = XTERMBLOCK;
        // The ? marks a missing name until the test near the end turns it into __ANON__ and
        // selects T_ANONSUB.
        set_subname("?");
    }
    if (key == KEY_format) {
        s = toke_skipspace(s);
        if (*s == '=') VN_lex_formbrack = VN_lex_brackets + 1;
        return toke_operator(s, T_FORMAT);
    }
    if (*s == '(') {
        s = toke_scan_str(s);
        if (!s) {
            if (VN_lex_stuff) Vorn_sv_free(VN_lex_stuff);
            VN_lex_stuff = 0;
            Vorn_croak("Prototype not terminated");
        }
        // The prototype without its white space, delivered after the name.
        char *p = SvPVX(VN_lex_stuff);
        STRLEN n = 0;
        // The text is compacted in place, which works because n never gets ahead of i: "$ ; $"
        // shrinks from 5 characters to the 3 of "$;$".
        for (STRLEN i = 0; i < SvCUR(VN_lex_stuff); i++) {
            if (!toke_is_space((unsigned char)p[i])) p[n++] = p[i];
        }
        p[n] = '\0';
        SvCUR(VN_lex_stuff) = n;
        toke_force_op_under(T_THING, Vorn_newSVOP(OP_CONST, 0, VN_lex_stuff));
        // The string now belongs to the queued op, so the shared pointer is cleared to leave a
        // single owner.
        VN_lex_stuff = 0;
    }
    if (strcmp(SvPV_nolen(VN_subname), "?") == 0) {
        set_subname("__ANON__");
        return toke_token(s, T_ANONSUB);
    }
    return toke_preblock(s, T_SUB);
}

static int data_end(char *s, bool is_data) {
    toke_open_data_handle(is_data);
    int t = toke_fake_eof(&s);
    // TOKE_CONTINUE means there is still input to read, so scanning restarts from the new
    // position; any other value is already the token to return.
    if (t != TOKE_CONTINUE) return t;
    VN_bufptr = s;
    return Vorn_yylex();
}

static int kw_use(char *s, bool is_use) {
    if (VN_expect != XSTATE) Vorn_yyerror(is_use ? "\"use\" not allowed in expression" : "\"no\" not allowed in expression");
    s = toke_skipspace(s);
    if (is_use && toke_is_digit((unsigned char)*s)) {
        // use VERSION: the missing module name is an empty word.
        s = toke_force_version(s);
        if (*s == ';' || (s = toke_skipspace(s), *s == ';')) toke_force_op(T_WORD, 0);
    } else {
        s = toke_force_word(s, T_WORD, false, true, false);
        s = toke_force_version(s);
    }
    // Both words give the same token, T_USE; only this value tells the parser which one it was.
    VN_yylval.ival = is_use ? 1 : 0;
    return toke_operator(s, T_USE);
}

static int kw_my(char *s) {
    VN_in_my = true;
    s = toke_skipspace(s);
    if (toke_idfirst(s)) {
        I32 len;
        s = toke_scan_word(s, VN_tokenbuf, TOKENBUF_SIZE, true, &len);
        // The package is looked up without being created, so a misspelt class in my Foo $x is
        // reported. T_MY is returned even then, and parsing continues.
        VN_in_my_stash = Vorn_gv_stashpv(VN_tokenbuf, 0);
        if (!VN_in_my_stash) {
            VN_bufptr = s;
            Vorn_yyerror(Vorn_form("No such class %.1000s", VN_tokenbuf));
        }
    }
    return toke_operator(s, T_MY);
}

static int kw_for(char *s) {
    // Taken before the blanks are skipped, since they may extend over a line end and the loop
    // should carry the line of its keyword.
    VN_yylval.ival = TOKE_LINE;
    s = toke_skipspace(s);
    if (VN_expect == XSTATE && toke_idfirst(s)) {
        char *p = s;
        // An optional my is stepped over first, so both for i (...) and for my i (...) are caught,
        // while for my $i passes.
        if (VN_bufend - p >= 3 && strncmp(p, "my", 2) == 0 && toke_is_space((unsigned char)p[2])) p += 2;
        p = toke_skipblanks(p);
        if (toke_idfirst(p)) Vorn_croak("Missing $ on loop variable");
    }
    return toke_operator(s, T_FOR);
}

static int kw_do(char *s) {
    s = toke_skipspace(s);
    if (*s == '{') return toke_pretermblock(s, T_DO);
    // A ' here opens a file name string, as in do 'file', and must not be taken as part of a word.
    if (*s != '\'') s = toke_force_word(s, T_WORD, false, true, false);
    return toke_operator(s, T_DO);
}

static int kw_eval(char *s) {
    s = toke_skipspace(s);
    // uni would set XTERM in every case, so its steps are repeated here with XTERMBLOCK, by which
    // a { is read as a block.
    VN_expect = *s == '{' ? XTERMBLOCK : XTERM;
    VN_yylval.ival = OP_ENTEREVAL;
    VN_bufptr = s;
    VN_last_uni = VN_oldbufptr;
    return *s == '(' ? T_FUNC1 : T_UNIOP;
}

static int kw_open(char *s) {
    s = toke_skipspace(s);
    if (toke_idfirst(s)) {
        char *d = s;
        while (toke_idcont(d)) d++;
        char *t = toke_skipblanks(d);
        // open FOO || die groups as open(FOO || die), so the || would never test the result of
        // open. This is only a warning; the token returned is the same.
        if (toke_one_of(*t, "|&*+-=!?:."))
            Vorn_warn("Precedence problem: open %.*s should be open(%.*s)", (int)(d - s), s, (int)(d - s), s);
    }
    return lop(s, OP_OPEN, XTERM);
}

static int kw_require(char *s) {
    *VN_tokenbuf = '\0';
    s = toke_force_word(s, T_WORD, true, true, false);
    // VN_tokenbuf was emptied above, so a name found in it now comes from a bareword module.
    // Creating its package at once lets intuit_method recognise the class in a later new Foo.
    if (toke_idfirst(VN_tokenbuf))
        Vorn_gv_stashpvn(VN_tokenbuf, (U32)strlen(VN_tokenbuf), GV_ADD);
    else if (*s == '<')
        Vorn_yyerror("<> should be quotes");
    return uni(s, OP_REQUIRE);
}

static int kw_sort(char *s) {
    // Has to run while VN_tokenbuf still holds the operator name for its message, before the
    // comparison sub name is scanned.
    checkcomma(s, VN_tokenbuf, "subroutine name");
    s = toke_skipspace(s);
    if (*s == ';' || *s == ')') Vorn_croak("sort is now a reserved word");
    VN_expect = XTERM;
    s = toke_force_word(s, T_WORD, true, true, false);
    return lop(s, OP_SORT, XREF);
}

// qw(...): the words of the text, split on white space. The split is
// done here, once, rather than by a split op at every run: the words are
// the same, and no pattern is needed.
static OP *qw_word_list(SV *text) {
    STRLEN len;
    const char *p = SvPV(text, len);
    const char *end = p + len;
    OP *list = 0;
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f')) p++;
        if (p >= end) break;
        const char *word = p;
        while (p < end && !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f')) p++;
        OP *item = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpvn(word, (STRLEN)(p - word)));
        list = Vorn_append_elem(OP_LIST, list, item);
    }
    // An empty qw() still has to yield an op, so a null list op stands in for the missing words.
    if (!list) return Vorn_newNULLLIST();
    // A single word is returned as its own constant and not wrapped in a list, so only a real list
    // gets the parentheses flag.
    if (list->op_type == OP_LIST) list->op_flags |= OPf_PARENS;
    return list;
}

static int kw_qw(char *s) {
    s = toke_scan_str(s);
    if (!s) toke_missingterm(0);
    if (Vorn_ckwarn(TOKE_W_SYNTAX) && SvLEN(VN_lex_stuff)) {
        STRLEN len;
        const char *d = SvPV(VN_lex_stuff, len);
        for (; len; --len, ++d) {
            if (*d == ',') {
                Vorn_warner(TOKE_W_SYNTAX, "Possible attempt to separate words with commas");
                break;
            }
            if (*d == '#') {
                Vorn_warner(TOKE_W_SYNTAX, "Possible attempt to put comments in qw() list");
                break;
            }
        }
    }
    SV *stuff = VN_lex_stuff;
    // Ownership moves to the local variable, which leaves the shared slot empty for the next
    // string.
    VN_lex_stuff = 0;
    SV *text = toke_tokeq(stuff);  // the text itself, or a mortal copy
    VN_yylval.opval = qw_word_list(text);
    // Freed only after the list is built, because text may be this very SV. The words themselves
    // are copies and survive it.
    Vorn_sv_free(stuff);
    toke_cline();
    VN_expect = XOPERATOR;
    VN_bufptr = s;
    return T_THING;
}

static int quoted(char *s, I32 op_type) {
    s = toke_scan_str(s);
    if (!s) toke_missingterm(0);
    // qq'...' still interpolates.
    if (op_type == OP_STRINGIFY && SvIVX(VN_lex_stuff) == '\'') SvIVX(VN_lex_stuff) = 0;
    VN_yylval.ival = op_type;
    return toke_term_construct(s);
}

static int line_keyword(char *s, int token) {
    VN_yylval.ival = TOKE_LINE;
    return toke_operator(s, token);
}

static int reserved_word(char *s, I32 key, word_state &w) {
    switch (key) {
    // Reached for words that are no keyword and for built-ins that resolve_override gave up to a
    // user sub.
    case 0: return just_a_word(s, w);
    case KEY_FILE_:
        VN_yylval.opval = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpv(toke_file_name(), 0));
        return toke_term(s, T_THING);
    case KEY_LINE_:
        VN_yylval.opval = Vorn_newSVOP(OP_CONST, 0, Vorn_newSVpvf("%ld", (long)TOKE_LINE));
        return toke_term(s, T_THING);
    case KEY_PACKAGE_:
        VN_yylval.opval = Vorn_newSVOP(
            OP_CONST, 0, VN_curstash && HvNAME(VN_curstash) ? Vorn_newSVpv(HvNAME(VN_curstash), 0) : Vorn_newSVsv(&VN_sv_undef));
        return toke_term(s, T_THING);
    case KEY_DATA_: return data_end(s, true);
    case KEY_END_: return data_end(s, false);
    case KEY_AUTOLOAD: case KEY_DESTROY: case KEY_BEGIN: case KEY_END: case KEY_INIT:
        // In statement position the word names the sub it declares.
        if (VN_expect == XSTATE) return really_sub(VN_bufptr, key);
        return just_a_word(s, w);
    case KEY_CORE:
        // The name after CORE:: is looked up again and a negative code simply made positive. This
        // bypasses resolve_override, so CORE::name gives the built-in even where an override has
        // been imported.
        if (s[0] == ':' && s[1] == ':') {
            s += 2;
            s = toke_scan_word(s, VN_tokenbuf, TOKENBUF_SIZE, false, &w.len);
            key = Vorn_keyword(VN_tokenbuf, w.len);
            return reserved_word(s, key < 0 ? -key : key, w);
        }
        return just_a_word(s, w);
    case KEY_and: return toke_operator(s, T_ANDOP);
    case KEY_or: return toke_opval(s, T_OROP, OP_OR);
    case KEY_xor: return toke_opval(s, T_OROP, OP_XOR);
    case KEY_not: return toke_operator(s, T_NOTOP);
    case KEY_cmp: return toke_opval(s, T_EQOP, OP_SCMP);
    case KEY_eq: return toke_opval(s, T_EQOP, OP_SEQ);
    case KEY_ne: return toke_opval(s, T_EQOP, OP_SNE);
    case KEY_lt: return toke_opval(s, T_RELOP, OP_SLT);
    case KEY_gt: return toke_opval(s, T_RELOP, OP_SGT);
    case KEY_le: return toke_opval(s, T_RELOP, OP_SLE);
    case KEY_ge: return toke_opval(s, T_RELOP, OP_SGE);
    case KEY_x:
        // x means repetition only where an operator can stand; elsewhere it is an ordinary word
        // and may name a sub.
        if (VN_expect == XOPERATOR) return toke_aop(s, T_MULOP, OP_REPEAT);
        toke_check_uni();
        return just_a_word(s, w);
    case KEY_if: return line_keyword(s, T_IF);
    case KEY_unless: return line_keyword(s, T_UNLESS);
    case KEY_while: return line_keyword(s, T_WHILE);
    case KEY_until: return line_keyword(s, T_UNTIL);
    case KEY_elsif: return line_keyword(s, T_ELSIF);
    case KEY_else: return toke_preblock(s, T_ELSE);
    case KEY_continue: return toke_preblock(s, T_CONTINUE);
    case KEY_for: case KEY_foreach: return kw_for(s);
    case KEY_local: return toke_operator(s, T_LOCAL);
    case KEY_my: return kw_my(s);
    case KEY_use: return kw_use(s, true);
    case KEY_no: return kw_use(s, false);
    case KEY_package:
        s = toke_force_word(s, T_WORD, false, true, false);
        return toke_operator(s, T_PACKAGE);
    case KEY_sub: case KEY_format: return really_sub(s, key);
    case KEY_do: return kw_do(s);
    case KEY_eval: return kw_eval(s);
    case KEY_return:
        VN_yylval.ival = OP_RETURN;
        toke_cline();
        return toke_operator(s, T_LSTOP);
    case KEY_require: return kw_require(s);
    case KEY_open: return kw_open(s);
    case KEY_print:
        checkcomma(s, VN_tokenbuf, "filehandle");
        return lop(s, OP_PRINT, XREF);
    case KEY_printf:
        checkcomma(s, VN_tokenbuf, "filehandle");
        return lop(s, OP_PRTF, XREF);
    case KEY_sort: return kw_sort(s);
    case KEY_exec: return lop(s, OP_EXEC, XREF);
    case KEY_system: return lop(s, OP_SYSTEM, XREF);
    case KEY_grep: return lop(s, OP_GREPSTART, *s == '(' ? XTERM : XREF);
    case KEY_map: return lop(s, OP_MAPSTART, XREF);
    case KEY_die:
        VN_hints |= TOKE_HINT_BLOCK_SCOPE;
        return lop(s, OP_DIE, XTERM);
    case KEY_warn:
        VN_hints |= TOKE_HINT_BLOCK_SCOPE;
        return lop(s, OP_WARN, XTERM);
    case KEY_chdir:
        // GV_ADD creates the ENV hash if the program has not mentioned it, so that it exists by
        // the time the op runs.
        Vorn_gv_fetchpv("ENV", GV_ADD, SVt_PVHV);
        return uni(s, OP_CHDIR);
    case KEY_chmod:
        mode_check(s, "chmod: mode argument is missing initial 0");
        return lop(s, OP_CHMOD, XTERM);
    case KEY_umask:
        mode_check(s, "umask: argument is missing initial 0");
        return uni(s, OP_UMASK);
    case KEY_dbmopen:
        Vorn_gv_fetchpv("AnyDBM_File::ISA", GV_ADDMULTI, SVt_PVAV);
        return lop(s, OP_DBMOPEN, XTERM);
    case KEY_study:
        VN_sawstudy = true;
        return uni(s, OP_STUDY);
    case KEY_vec:
        VN_sawvec = true;
        return lop(s, OP_VEC, XTERM);
    case KEY_write:
        // The form-feed string $^L.
        Vorn_gv_fetchpv("\f", GV_ADD, SVt_PV);
        return uni(s, OP_ENTERWRITE);
    case KEY_q: return quoted(s, OP_CONST);
    case KEY_qq: return quoted(s, OP_STRINGIFY);
    case KEY_qx: return quoted(s, OP_BACKTICK);
    case KEY_qw: return kw_qw(s);
    case KEY_m: return toke_term_construct(toke_scan_pat(s, OP_MATCH));
    case KEY_qr: return toke_term_construct(toke_scan_pat(s, OP_QR));
    case KEY_s: return toke_term_construct(toke_scan_subst(s));
    case KEY_tr: case KEY_y: return toke_term_construct(toke_scan_trans(s));
    default: return by_token_class(s, key, w);
    }
}

// Every other built-in is returned by the token class of its op.
static int by_token_class(char *s, I32 key, word_state &w) {
    // A keyword whose class is none of these four falls back to an ordinary word. A new built-in
    // therefore needs either one of these classes and an op in the keyword tables, or its own case
    // in reserved_word.
    I32 op = vorn_keyword_op(key);
    switch (vorn_keyword_class(key)) {
    case KWC_UNIOP: return uni(s, op);
    case KWC_LSTOP: return lop(s, op, XTERM);
    case KWC_FUNC0: return fun0(s, op);
    case KWC_LOOPEX: return loopex(s, op);
    default: return just_a_word(s, w);
    }
}
