// lexdump - tokenizes a program file and prints one line per token: the
// token number, its name and its value (an op number as the op's name, a
// line, a label, or the op the token carries). Diagnostics go to standard
// output too, in order with the tokens.
//
//     lexdump [-w] FILE      (-w: all warnings on)
#include <vorn.h>
#include "lexdump_grammar.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Runs the tokenizer over one file and prints each token as it is returned. For each token,
// lex_file notes what the tokenizer expected, fetches the token, applies the parser's state
// changes, prints it and then stores or frees its value. The carries_ functions decide which
// member of VN_yylval is valid for a token, and both printing and cleanup depend on them. Ops
// collect in kept_ops until the input ends, while main sets up the interpreter and catches fatal
// errors.
static const char *const token_names[] = {
    "T_WORD",     "T_METHOD",   "T_FUNCMETH", "T_THING",     "T_PMFUNC",   "T_PRIVATEREF", "T_FUNC0SUB",
    "T_UNIOPSUB", "T_LSTOPSUB", "T_LABEL",    "T_FORMAT",    "T_SUB",      "T_ANONSUB",    "T_PACKAGE",
    "T_USE",      "T_WHILE",    "T_UNTIL",    "T_IF",        "T_UNLESS",   "T_ELSE",       "T_ELSIF",
    "T_CONTINUE", "T_FOR",      "T_LOOPEX",   "T_DOTDOT",    "T_FUNC0",    "T_FUNC1",      "T_FUNC",
    "T_UNIOP",    "T_LSTOP",    "T_RELOP",    "T_EQOP",      "T_MULOP",    "T_ADDOP",      "T_DOLSHARP",
    "T_DO",       "T_HASHBRACK", "T_NOAMP",   "T_LOCAL",     "T_MY",       "T_OROP",       "T_ANDOP",
    "T_NOTOP",    "T_ASSIGNOP", "T_OROR",     "T_ANDAND",    "T_BITOROP",  "T_BITANDOP",   "T_SHIFTOP",
    "T_MATCHOP",  "T_UMINUS",   "T_REFGEN",   "T_POWOP",     "T_PREINC",   "T_PREDEC",     "T_POSTINC",
    "T_POSTDEC",  "T_ARROW",
};

// True when the token's value is an op pointer. keep_value frees what this accepts, so a token
// listed here by mistake would have some other value freed as an op.
static bool carries_op(int t) {
    switch (t) {
    case T_WORD: case T_METHOD: case T_FUNCMETH: case T_THING: case T_PMFUNC: case T_PRIVATEREF:
    case T_FUNC0SUB: case T_UNIOPSUB: case T_LSTOPSUB:
        return true;
    default:
        return false;
    }
}

// True when ival is an op number, which print_token uses as an index into VN_op_name.
static bool carries_opnum(int t) {
    switch (t) {
    case T_LOOPEX: case T_FUNC0: case T_FUNC1: case T_FUNC: case T_UNIOP: case T_LSTOP: case T_RELOP:
    case T_EQOP: case T_MULOP: case T_ADDOP: case T_OROP: case T_ASSIGNOP: case T_BITOROP: case T_BITANDOP:
    case T_SHIFTOP: case T_MATCHOP: case T_POWOP:
        return true;
    default:
        return false;
    }
}

// Relies on the tokens from T_WHILE to T_FOR being numbered in a row; a token inserted between
// them would be printed with a line number too.
static bool carries_line(int t) { return (t >= T_WHILE && t <= T_FOR) || t == '{'; }

// Keeps a token on one line whatever its string holds. The length is passed in, so a NUL byte
// doesn't end the output but prints as \x00, and a UTF-8 character prints byte by byte, such as
// \xE2\x82\xAC.
static void print_escaped(const char *s, STRLEN len) {
    putchar('"');
    for (STRLEN i = 0; i < len; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c == '\n')
            fputs("\\n", stdout);
        else if (c == '\t')
            fputs("\\t", stdout);
        else if (c == '"' || c == '\\')
            printf("\\%c", c);
        else if (c < 32 || c >= 127)
            printf("\\x%02X", c);
        else
            putchar(c);
    }
    putchar('"');
}

// The string form is tested first, so a scalar with both a string and a number prints as the
// quoted string.
static void print_const(SV *sv) {
    if (!sv || !(sv->flags & SVf_ALL_OK)) {
        fputs(" undef", stdout);
    } else if (SvPOK(sv)) {
        putchar(' ');
        print_escaped(SvPVX(sv), SvCUR(sv));
    } else if (SvIOK(sv)) {
        printf(" %ld", (long)SvIVX(sv));
    } else if (SvNOK(sv)) {
        printf(" %.15g", SvNVX(sv));
    }
}

// Prints an op and, for kinds without a case of their own, its first child in parentheses,
// recursively. Siblings of that child are not shown.
static void print_op(OP *o) {
    if (!o) {
        fputs("null", stdout);
        return;
    }
    fputs(VN_op_name[o->op_type], stdout);
    switch (o->op_type) {
    case OP_CONST:
        print_const(((SVOP *)o)->op_sv);
        if (o->op_private & OPpCONST_BARE) fputs(" bare", stdout);
        if (o->op_private & OPpCONST_ENTERED) fputs(" entered", stdout);
        if (o->op_private & OPpCONST_ARYBASE) fputs(" arybase", stdout);
        break;
    case OP_PADANY:
    case OP_PADSV:
        printf(" [%u]", (unsigned)o->op_targ);
        break;
    case OP_MATCH:
    case OP_QR:
    case OP_SUBST:
        printf(" flags=0x%04X", (unsigned)((PMOP *)o)->op_pmflags);
        break;
    case OP_TRANS:
        printf(" private=0x%02X", (unsigned)o->op_private);
        break;
    default:
        // The flag must be tested before the cast, since an op without children has no op_first to
        // read.
        if (o->op_flags & OPf_KIDS) {
            fputs(" (", stdout);
            print_op(((UNOP *)o)->op_first);
            fputs(")", stdout);
        }
        break;
    }
}

static void print_token(int t) {
    if (t < 257) {
        if (t == 0)
            printf("  0 EOF");
        else
            printf("%3d '%c'", t, t);
    } else {
        // Named tokens start at 257, just above the character codes, so token 258 reads entry 1,
        // T_METHOD. The name table must stay in the numeric order of the tokens.
        printf("%3d %s", t, t <= T_ARROW ? token_names[t - 257] : "?");
    }
    if (carries_op(t)) {
        putchar(' ');
        print_op(VN_yylval.opval);
    } else if (carries_opnum(t)) {
        // A plain assignment carries 0 instead of an op number; looking it up would print the name
        // of op 0.
        printf(" %s", t == T_ASSIGNOP && VN_yylval.ival == 0 ? "=" : VN_op_name[VN_yylval.ival]);
    } else if (carries_line(t)) {
        printf(" line %ld", (long)VN_yylval.ival);
    } else if (t == T_LABEL) {
        printf(" %s", VN_yylval.pval);
    } else if (t == T_DOTDOT) {
        fputs(VN_yylval.ival ? " ..." : " ..", stdout);
    } else if (t == T_USE) {
        fputs(VN_yylval.ival ? " use" : " no", stdout);
    } else if (t == '&' && VN_yylval.ival) {
        fputs(" amper", stdout);
    }
    putchar('\n');
}

// The ops are freed once the whole file is read: a pattern op is still
// consulted while its pieces are tokenized.
static OP **kept_ops;
static size_t kept_count, kept_max;

// Call this after print_token, because a label's string is freed here. Tokens without an op, or
// with a null one, add nothing to the list.
static void keep_value(int t) {
    if (t == T_LABEL) free(VN_yylval.pval);
    if (!carries_op(t) || !VN_yylval.opval) return;
    if (kept_count == kept_max) {
        // Capacity starts at 64 and doubles, so the 65th op raises it to 128. The first call
        // passes a null pointer to realloc, which then acts as malloc.
        kept_max = kept_max ? kept_max * 2 : 64;
        kept_ops = (OP **)realloc(kept_ops, kept_max * sizeof *kept_ops);
    }
    kept_ops[kept_count++] = VN_yylval.opval;
}

static void release_values(void) {
    for (size_t i = 0; i < kept_count; i++) Vorn_op_free(kept_ops[i]);
    free(kept_ops);
    kept_ops = 0;
    kept_count = kept_max = 0;
}

static int lex_file(const char *path, FILE *fp) {
    int tokens = 0;
    // Static, so the large subscript array stays off the stack.
    static grammar_emulation g;
    Vorn_push_scope();
    Vorn_start_subparse(0, 0);
    Vorn_lex_start(0);
    VN_rsfp = fp;
    // The parser consumes every token at once: no lookahead is pending.
    VN_yychar = -1;
    for (;;) {
        // Read before the call because the tokenizer changes VN_expect. The old value tells
        // whether a '{' opens a subscript or a block.
        int expect_before = VN_expect;
        int t = Vorn_yylex();
        // Has to run before the next Vorn_yylex, which reads the state set here.
        grammar_after_token(g, t, expect_before);
        print_token(t);
        keep_value(t);
        // The end token is printed like the others before the loop stops.
        if (t == 0) break;
        // A runaway input would otherwise never end.
        if (++tokens > 100000) {
            printf("too many tokens in %s\n", path);
            break;
        }
    }
    release_values();
    Vorn_pop_scope();
    return 0;
}

int main(int argc, char **argv) {
    // Three arguments are accepted only when the first is -w; any other form gets the usage line
    // and exit status 2.
    bool warnings = argc == 3 && strcmp(argv[1], "-w") == 0;
    if (argc != 2 && !warnings) {
        fprintf(stderr, "usage: lexdump [-w] FILE\n");
        return 2;
    }
    const char *path = argv[argc - 1];
    FILE *fp = fopen(path, "rb");
    if (!fp) {
        perror(path);
        return 2;
    }
    // Without buffering, token lines reach the descriptor at once. Descriptor 2 is then pointed at
    // the same output, so diagnostics land between the right tokens. Both come after the file is
    // opened, so a failed open is still reported on the real standard error.
    setvbuf(stdout, 0, _IONBF, 0);
    dup2(1, 2);
    VornInterpreter *interp = vorn_alloc();
    vorn_construct(interp);
    Vorn_init_main_stash();
    VN_curcop = &VN_compiling;
    // The compiling cop holds its own reference to the file's glob.
    VN_compiling.cop_filegv = (GV *)Vorn_sv_newref((SV *)Vorn_gv_fetchfile(path));
    if (warnings) VN_dowarn = 1;
    VN_compiling.cop_line = 0;

    dJUMP_ENV;
    // A fatal error jumps back to JUMP_ENV_PUSH with a nonzero code; volatile keeps the variable
    // reliable across that jump.
    volatile int ret;
    JUMP_ENV_PUSH(ret);
    // Runs on the first pass only. After a fatal error ret is nonzero, so the file isn't read
    // again and the exit status becomes 1.
    if (ret == 0) lex_file(path, fp);
    JUMP_ENV_POP;
    if (ret) printf("fatal (%d)\n", ret);
    return ret ? 1 : 0;
}
