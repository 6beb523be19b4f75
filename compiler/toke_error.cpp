// toke_error.cpp - compile errors and warnings with the position they
// arose at: Vorn_yyerror, Vorn_yywarn, Vorn_deprecate and the "found where
// operator expected" diagnosis.
#include "compiler/toke_internal.h"

const char *toke_file_name(void) {
    GV *gv = VN_curcop ? VN_curcop->cop_filegv : 0;
    if (!gv || SvTYPE((SV *)gv) != SVt_PVGV || !GvGP(gv) || !GvSV(gv)) return "";
    SV *sv = GvSV(gv);
    return SvPOK(sv) ? SvPVX(sv) : "";
}

// Text that locates the error: the tokens just read (up to 200 bytes,
// leading white space dropped), or where the scan stands.
static bool near_context(const char **text, int *len) {
    const char *from = 0;
    if (VN_oldoldbufptr && VN_bufptr > VN_oldoldbufptr && VN_bufptr - VN_oldoldbufptr < 200 &&
        VN_oldoldbufptr != VN_oldbufptr && VN_oldbufptr != VN_bufptr) {
        from = VN_oldoldbufptr;
    } else if (VN_oldbufptr && VN_bufptr > VN_oldbufptr && VN_bufptr - VN_oldbufptr < 200) {
        from = VN_oldbufptr;
    }
    if (!from) return false;
    while (from < VN_bufptr && toke_is_space((unsigned char)*from)) from++;
    *text = from;
    *len = (int)(VN_bufptr - from);
    return true;
}

static void append_location(SV *msg) {
    if (VN_yychar == 0 || (VN_yychar == ';' && !VN_rsfp)) {
        Vorn_sv_catpv(msg, "at EOF\n");
        return;
    }
    const char *text;
    int len;
    if (near_context(&text, &len)) {
        Vorn_sv_catpvf(msg, "near \"%.*s\"\n", len, text);
    } else if (VN_yychar > 255) {
        Vorn_sv_catpv(msg, "next token ???\n");
    } else if ((VN_yychar & 127) == 127) {
        if (VN_lex_state == LEX_NORMAL || (VN_lex_state == LEX_KNOWNEXT && VN_lex_defer == LEX_NORMAL))
            Vorn_sv_catpv(msg, "at end of line\n");
        else if (VN_lex_inpat)
            Vorn_sv_catpv(msg, "within pattern\n");
        else
            Vorn_sv_catpv(msg, "within string\n");
    } else {
        int c = VN_yychar & 255;
        if (c < 32)
            Vorn_sv_catpvf(msg, "next char ^%c\n", toke_ctrl(c));
        else if (c < 127)
            Vorn_sv_catpvf(msg, "next char %c\n", c);
        else
            Vorn_sv_catpvf(msg, "next char \\%03o\n", c);
    }
}

// The hint is given once, on the line where the last multi-line quote
// ended or on the line after it.
static void append_runaway_hint(SV *msg) {
    if (VN_multi_start < VN_multi_end && (U32)(TOKE_LINE - VN_multi_end) <= 1) {
        Vorn_sv_catpvf(msg, "  (Might be a runaway multi-line %c%c string starting on line %ld)\n",
                       (int)VN_multi_open, (int)VN_multi_close, (long)VN_multi_start);
        VN_multi_end = 0;
    }
}

static void deliver(SV *msg, bool warning_only) {
    if (warning_only) {
        Vorn_warn("%s", SvPVX(msg));
    } else if (VN_in_eval && VN_errgv && GvGP(VN_errgv) && GvSV(VN_errgv)) {
        Vorn_sv_catsv(GvSV(VN_errgv), msg);
    } else {
        fwrite(SvPVX(msg), 1, SvCUR(msg), stderr);
        fflush(stderr);
    }
}

// A warning (Vorn_yywarn) reads like an error but is not counted.
static void report(const char *s, bool warning_only) {
    SV *msg = Vorn_sv_2mortal(Vorn_newSVpv(s, 0));
    Vorn_sv_catpvf(msg, " at %s line %ld, ", toke_file_name(), (long)TOKE_LINE);
    append_location(msg);
    append_runaway_hint(msg);
    deliver(msg, warning_only);
}

int Vorn_yyerror(const char *s) {
    report(s, false);
    VN_in_my = false;
    VN_in_my_stash = 0;
    if (++VN_error_count >= 10) Vorn_croak("%s has too many errors.\n", toke_file_name());
    return 0;
}

void Vorn_yywarn(const char *s) { report(s, true); }

void Vorn_deprecate(const char *s) {
    if (Vorn_ckwarn(TOKE_W_DEPRECATED)) Vorn_warner(TOKE_W_DEPRECATED, "Use of %s is deprecated", s);
}

// The word before the previous token, up to the first character that
// cannot be part of a (qualified) name.
static const char *word_end(const char *t) {
    while (toke_idcont(t) || *t == ':') t++;
    return t;
}

void toke_no_op(const char *what, char *s) {
    char *oldbp = VN_bufptr;
    bool is_first = (VN_oldbufptr == VN_linestart);
    VN_bufptr = s;
    Vorn_yywarn(Vorn_form("%s found where operator expected", what));
    if (is_first) {
        Vorn_warn("\t(Missing semicolon on previous line?)\n");
    } else if (VN_oldoldbufptr && toke_idfirst(VN_oldoldbufptr)) {
        const char *t = word_end(VN_oldoldbufptr);
        if (t < VN_bufptr && toke_is_space((unsigned char)*t))
            Vorn_warn("\t(Do you need to predeclare %.*s?)\n", (int)(t - VN_oldoldbufptr), VN_oldoldbufptr);
    } else {
        Vorn_warn("\t(Missing operator before %.*s?)\n", (int)(s - oldbp), oldbp);
    }
    VN_bufptr = oldbp;
}
