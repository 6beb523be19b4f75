/* vorn_compiler.h - the compiler: op records and the op table, code values
 * and pads, the tokenizer and parser entry points.
 */
#ifndef VORN_COMPILER_H
#define VORN_COMPILER_H

#include "vorn_config.h"
#include "vorn_values.h"

VORN_BEGIN_DECLS

/* ------------------------------------------------------------------ */
/* Op records. Every variant starts with the base fields, in order.    */

#define VORN_BASEOP_FIELDS  \
    OP *op_next;            \
    OP *op_sibling;         \
    OP *(*op_ppaddr)(void); \
    U32 op_targ;            \
    U16 op_type;            \
    U16 op_seq;             \
    U8 op_flags;            \
    U8 op_private

struct op { VORN_BASEOP_FIELDS; };
struct unop { VORN_BASEOP_FIELDS; OP *op_first; };
struct binop { VORN_BASEOP_FIELDS; OP *op_first; OP *op_last; };
struct logop { VORN_BASEOP_FIELDS; OP *op_first; OP *op_other; };
struct condop { VORN_BASEOP_FIELDS; OP *op_first; OP *op_true; OP *op_false; };
struct listop { VORN_BASEOP_FIELDS; OP *op_first; OP *op_last; U32 op_children; };
struct pmop {
    VORN_BASEOP_FIELDS;
    OP *op_first;
    OP *op_last;
    U32 op_children;
    OP *op_pmreplroot;
    OP *op_pmreplstart;
    PMOP *op_pmnext;
    REGEXP *op_pmregexp;
    U16 op_pmflags;
    U16 op_pmpermflags;
    U8 op_pmdynflags;
    HV *op_pmstash;       /* package whose pattern list holds the op; not counted */
};
struct svop { VORN_BASEOP_FIELDS; SV *op_sv; };
struct gvop { VORN_BASEOP_FIELDS; GV *op_gv; };
struct pvop { VORN_BASEOP_FIELDS; char *op_pv; };
struct loop {
    VORN_BASEOP_FIELDS;
    OP *op_first;
    OP *op_last;
    U32 op_children;
    OP *op_redoop;
    OP *op_nextop;
    OP *op_lastop;
};
struct cop {
    VORN_BASEOP_FIELDS;
    char *cop_label;
    HV *cop_stash;        /* not counted */
    GV *cop_filegv;       /* counted */
    U32 cop_seq;
    I32 cop_arybase;
    U16 cop_line;         /* 0xFFFF: no line */
    SV *cop_warnings;     /* null: default; VN_sv_yes-like shared "all"; else bits */
};

/* Generic op flags. */
#define OPf_WANT      0x03
#define OPf_WANT_VOID 0x01
#define OPf_WANT_SCALAR 0x02
#define OPf_WANT_LIST 0x03
#define OPf_KIDS      0x04
#define OPf_PARENS    0x08
#define OPf_REF       0x10
#define OPf_MOD       0x20
#define OPf_STACKED   0x40
#define OPf_SPECIAL   0x80

#define NOLINE ((U16)0xFFFF)
#define CopLINE(c) ((c)->cop_line)
#define CopFILEGV(c) ((c)->cop_filegv)
#define CopSTASH(c) ((c)->cop_stash)

/* Op-specific private bits, set by the compiler and read by the run
 * functions. The constructors also add a child count to the low bits. */
#define OPpARG1_MASK          0x01    /* built with one operand */
#define OPpARG2_MASK          0x02    /* built with two operands */
#define OPpARG3_MASK          0x03
#define OPpARG4_MASK          0x0F    /* the count added by the argument checker */
#define OPpLVAL_INTRO         0x80    /* local or my introduces the variable here */
#define OPpCONST_BARE         0x40    /* const: came from a bareword */
#define OPpCONST_ARYBASE      0x20    /* const: the array-base variable */
#define OPpCONST_ENTERED      0x10    /* const: bareword already in the symbol table */
#define OPpHINT_UTF8          0x08    /* nextstate, dbstate: the UTF-8 hint */
#define OPpASSIGN_COMMON      0x40    /* aassign: the two sides share variables */
#define OPpASSIGN_BACKWARDS   0x40    /* sassign under and/orassign: operands reversed */
#define OPpFLIP_LINENUM       0x40    /* flip, flop: compare with the input line number */
#define OPpLOCALE             0x40    /* compiled under the locale hint */
#define OPpRUNTIME            0x40    /* match, qr: the pattern arrives at run time */
#define OPpREPEAT_DOLIST      0x40    /* repeat: list repetition */
#define OPpSLICE              0x40    /* delete: a hash slice */
#define OPpDEREF_AV           0x20    /* vivify an array reference */
#define OPpDEREF_HV           0x40    /* vivify a hash reference */
#define OPpDEREF_SV           0x60    /* vivify a scalar reference */
#define OPpDEREF              0x60
#define OPpLVAL_DEFER         0x10    /* aelem, helem: create only when assigned */
#define OPpSTRICT_REFS        0x02    /* the rv2 ops, entersub: strict refs */
#define OPpENTERSUB_AMPER     0x08    /* entersub, rv2cv: called with & */
#define OPpENTERSUB_DB        0x10    /* entersub: traced by the debugger */
#define OPpTRANS_FROM_UTF     0x01
#define OPpTRANS_TO_UTF       0x02
#define OPpTRANS_IDENTICAL    0x04    /* count only */
#define OPpTRANS_SQUASH       0x08
#define OPpTRANS_DELETE       0x10
#define OPpTRANS_COMPLEMENT   0x20
#define OPpTRANS_GROWS        0x40

/* Pattern-op flags (pm_flags, pm_permflags). */
#define PMf_RETAINT     0x0001  /* compiled under taint checks */
#define PMf_ONCE        0x0002  /* ?...?: match once until reset; on the pushre
                                   of a split: split into the target array */
#define PMf_MAYBE_CONST 0x0008  /* constant replacement, run-time pattern */
#define PMf_SKIPWHITE   0x0010  /* split ' ': skip leading white space */
#define PMf_WHITE       0x0020  /* split on white space */
#define PMf_CONST       0x0040  /* constant replacement */
#define PMf_KEEP        0x0080  /* o: compile once */
#define PMf_GLOBAL      0x0100  /* g */
#define PMf_CONTINUE    0x0200  /* c: keep the position on failure */
#define PMf_EVAL        0x0400  /* e: the replacement is code */
#define PMf_LOCALE      0x0800
#define PMf_MULTILINE   0x1000  /* m */
#define PMf_SINGLELINE  0x2000  /* s */
#define PMf_FOLD        0x4000  /* i */
#define PMf_EXTENDED    0x8000  /* x */

/* ------------------------------------------------------------------ */
/* Code values                                                         */

#define VORN_XPVCV_FIELDS   \
    VORN_XPVMG_FIELDS;      \
    HV *xcv_stash;          \
    OP *xcv_start;          \
    OP *xcv_root;           \
    void (*xcv_xsub)(CV *); \
    void *xcv_xsubany;      \
    GV *xcv_gv;             \
    GV *xcv_filegv;         \
    I32 xcv_depth;          \
    AV *xcv_padlist;        \
    CV *xcv_outside;        \
    U16 xcv_flags

typedef struct xpvcv { VORN_XPVCV_FIELDS; } XPVCV;
typedef struct xpvfm { VORN_XPVCV_FIELDS; I32 xfm_lines; } XPVFM;

#define CVf_CLONE   0x01
#define CVf_CLONED  0x02
#define CVf_ANON    0x04
#define CVf_OLDSTYLE 0x08   /* native sub called as (integer, first index, count) */
#define CVf_UNIQUE  0x10
#define CVf_NODEBUG 0x20    /* calls are never routed through the debugger */
#define CVf_METHOD  0x40

#define CvSTASH(cv)   ((cv)->body->xcv_stash)
#define CvSTART(cv)   ((cv)->body->xcv_start)
#define CvROOT(cv)    ((cv)->body->xcv_root)
#define CvXSUB(cv)    ((cv)->body->xcv_xsub)
#define CvXSUBANY(cv) ((cv)->body->xcv_xsubany)
#define CvGV(cv)      ((cv)->body->xcv_gv)
#define CvFILEGV(cv)  ((cv)->body->xcv_filegv)
#define CvDEPTH(cv)   ((cv)->body->xcv_depth)
#define CvPADLIST(cv) ((cv)->body->xcv_padlist)
#define CvOUTSIDE(cv) ((cv)->body->xcv_outside)
#define CvFLAGS(cv)   ((cv)->body->xcv_flags)

/* ------------------------------------------------------------------ */
/* The op table (generated from compiler/opcode.def)                   */

typedef OP *(*check_func)(OP *o);
VORN_API extern const char *const VN_op_name[];
VORN_API extern const char *const VN_op_desc[];
VORN_API extern OP *(*const VN_ppaddr[])(void);
VORN_API extern OP *(*const VN_check[])(OP *o);
VORN_API extern const U32 VN_opargs[];
VORN_API extern const int VN_maxo;

/* The op numbers, in table order: OP_NULL 0 ... OP_THREADSV 347. */
typedef enum opcode {
#define VORN_OPCODE(NAME, name, ...) OP_##NAME,
#include "../compiler/opcode.def"
    OP_max
} opcode;

/* The opargs word: flag bits, the record class in bits 8-11, then one
 * 4-bit descriptor per operand from bit 12 on (first operand lowest, a
 * zero nibble ends the list). */
#define OA_MARK        0x01   /* operands are a list begun by a pushmark */
#define OA_FOLDCONST   0x02   /* may be evaluated at compile time */
#define OA_RETSCALAR   0x04   /* always returns a scalar */
#define OA_TARGET      0x08   /* needs a pad target */
#define OA_RETINTEGER  0x10   /* returns an integer */
#define OA_OTHERINT    0x20   /* the op numbered one higher is its integer twin */
#define OA_DANGEROUS   0x40   /* may touch variables of both sides of a list assignment */
#define OA_DEFGV       0x80   /* an omitted operand defaults to $_ */

#define OA_CLASS_SHIFT 8
#define OA_CLASS_MASK  0x0F00
#define OA_BASEOP          (0 << OA_CLASS_SHIFT)
#define OA_UNOP            (1 << OA_CLASS_SHIFT)
#define OA_BINOP           (2 << OA_CLASS_SHIFT)
#define OA_LOGOP           (3 << OA_CLASS_SHIFT)
#define OA_CONDOP          (4 << OA_CLASS_SHIFT)
#define OA_LISTOP          (5 << OA_CLASS_SHIFT)
#define OA_PMOP            (6 << OA_CLASS_SHIFT)
#define OA_SVOP            (7 << OA_CLASS_SHIFT)
#define OA_GVOP            (8 << OA_CLASS_SHIFT)
#define OA_PVOP            (9 << OA_CLASS_SHIFT)
#define OA_LOOP            (10 << OA_CLASS_SHIFT)
#define OA_COP             (11 << OA_CLASS_SHIFT)
#define OA_BASEOP_OR_UNOP  (12 << OA_CLASS_SHIFT)
#define OA_FILESTATOP      (13 << OA_CLASS_SHIFT)
#define OA_LOOPEXOP        (14 << OA_CLASS_SHIFT)

#define OA_ARGS_SHIFT  12
#define OA_SCALAR      1
#define OA_LIST        2
#define OA_AVREF       3
#define OA_HVREF       4
#define OA_CVREF       5
#define OA_FILEREF     6
#define OA_SCALARREF   7
#define OA_OPTIONAL    8
#define OA_KIND_MASK   7
/* Descriptor n (0 = first operand) of an opargs word; 0 past the fifth,
 * the last that fits. */
#define OA_OPERAND(args, n) \
    ((n) < 5 ? (((args) >> (OA_ARGS_SHIFT + 4 * (n))) & 0x0F) : 0)

#define OP_NAME(o)  (VN_op_name[(o)->op_type])
#define OP_DESC(o)  (VN_op_desc[(o)->op_type])
#define OP_CLASS(o) (VN_opargs[(o)->op_type] & OA_CLASS_MASK)

/* Keyword classes of opcode.def: how the tokenizer returns a built-in. */
#define KWC_NONE   0   /* not returned as a built-in by these rules */
#define KWC_UNIOP  1   /* named unary operator */
#define KWC_LSTOP  2   /* list operator */
#define KWC_FUNC0  3   /* nullary built-in */
#define KWC_LOOPEX 4   /* loop exit */
#define KWC_FTST   5   /* file test, returned as a named unary operator */
#define OPROW_DERIVED 0
#define OPROW_GIVEN   1

/* Accessors for introspection: the name, description and opargs arrays. */
VORN_API char **Vorn_get_op_names(void);
VORN_API char **Vorn_get_op_descs(void);
VORN_API U32 *Vorn_get_opargs(void);

/* The run function and the check routine of every op. Until its owner
 * defines it, a run function croaks "panic: unimplemented op NAME" and a
 * check routine returns its op unchanged. */
#define VORN_OPCODE(NAME, name, ...) VORN_API OP *Vorn_pp_##name(void);
#define VORN_CHECK(ck) VORN_API OP *Vorn_##ck(OP *o);
#include "../compiler/opcode.def"
VORN_API OP *Vorn_pp_unimplemented(int type);

/* Undefines a code value: frees its op tree, pads and glob link. */
VORN_API void Vorn_cv_undef(CV *cv);
/* Warns "Prototype mismatch: ..." when the prototype text p (or null)
 * differs from the code value's own. */
VORN_API void Vorn_cv_ckproto(CV *cv, GV *gv, const char *p);
/* The value of a constant subroutine (empty prototype, constant body), or
 * null. */
VORN_API SV *Vorn_cv_const_sv(CV *cv);
VORN_API SV *Vorn_op_const_sv(OP *o, CV *cv);
/* Begins compiling a nested unit; returns the save-stack floor. */
VORN_API I32 Vorn_start_subparse(I32 is_format, U32 flags);
VORN_API CV *Vorn_newSUB(I32 floor, OP *o, OP *proto, OP *block);
VORN_API OP *Vorn_newSVOP(I32 type, I32 flags, SV *sv);
/* Frees an op tree (ops marked with seq 0xFFFF are never freed). */
VORN_API void Vorn_op_free(OP *o);

/* ------------------------------------------------------------------ */
/* Op constructors (compiler/op*.cpp). Each takes ownership of the ops
 * passed in and returns the new op, which its check routine or constant
 * folding may have replaced; assignments to $[ and loops whose condition
 * is a false constant return null. A flags argument is 16 bits: the low
 * byte goes to op_flags, the high byte to op_private. */

VORN_API OP *Vorn_newOP(I32 type, I32 flags);
VORN_API OP *Vorn_newUNOP(I32 type, I32 flags, OP *first);
VORN_API OP *Vorn_newBINOP(I32 type, I32 flags, OP *first, OP *last);
VORN_API OP *Vorn_newLISTOP(I32 type, I32 flags, OP *first, OP *last);
VORN_API OP *Vorn_newLOGOP(I32 type, I32 flags, OP *first, OP *other);
VORN_API OP *Vorn_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop);
VORN_API OP *Vorn_newRANGE(I32 flags, OP *left, OP *right);
VORN_API OP *Vorn_newPMOP(I32 type, I32 flags);
VORN_API OP *Vorn_newGVOP(I32 type, I32 flags, GV *gv);
VORN_API OP *Vorn_newPVOP(I32 type, I32 flags, char *pv);
VORN_API OP *Vorn_newSTATEOP(I32 flags, char *label, OP *o);
VORN_API OP *Vorn_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block);
VORN_API OP *Vorn_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline,
                             OP *expr, OP *block, OP *cont);
VORN_API OP *Vorn_newFOROP(I32 flags, char *label, I32 forline, OP *sv, OP *expr,
                           OP *block, OP *cont);
VORN_API OP *Vorn_newLOOPEX(I32 type, OP *label);
VORN_API OP *Vorn_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right);
VORN_API OP *Vorn_newSLICEOP(I32 flags, OP *subscript, OP *listval);
VORN_API OP *Vorn_newANONLIST(OP *o);
VORN_API OP *Vorn_newANONHASH(OP *o);
VORN_API OP *Vorn_newANONSUB(I32 floor, OP *proto, OP *block);
VORN_API OP *Vorn_newAVREF(OP *o);
VORN_API OP *Vorn_newHVREF(OP *o);
VORN_API OP *Vorn_newSVREF(OP *o);
VORN_API OP *Vorn_newCVREF(I32 flags, OP *o);
VORN_API OP *Vorn_newGVREF(I32 type, OP *o);
VORN_API OP *Vorn_oopsAV(OP *o);
VORN_API OP *Vorn_oopsHV(OP *o);
VORN_API OP *Vorn_oopsCV(OP *o);
VORN_API OP *Vorn_newNULLLIST(void);

/* List shapes. */
VORN_API OP *Vorn_force_list(OP *o);
VORN_API OP *Vorn_convert(I32 type, I32 flags, OP *o);
VORN_API OP *Vorn_append_elem(I32 type, OP *first, OP *last);
VORN_API OP *Vorn_prepend_elem(I32 type, OP *first, OP *last);
VORN_API OP *Vorn_append_list(I32 type, LISTOP *first, LISTOP *last);
VORN_API OP *Vorn_jmaybe(OP *o);
VORN_API OP *Vorn_scope(OP *o);

/* Threads next through a subtree; returns its first op in execution
 * order. */
VORN_API OP *Vorn_linklist(OP *o);
/* Makes an op inert in place: type 0 with the former type kept in
 * op_targ, the null run function. */
VORN_API void Vorn_op_null(OP *o);
/* Adds the pattern flag of one modifier letter to *pmfl. */
VORN_API void Vorn_pmflag(U16 *pmfl, int ch);

/* Provided by the context, check-routine and pad parts of the compiler;
 * the constructors call them. */
VORN_API OP *Vorn_scalar(OP *o);
VORN_API OP *Vorn_list(OP *o);
VORN_API OP *Vorn_scalarvoid(OP *o);
VORN_API OP *Vorn_mod(OP *o, I32 type);
VORN_API OP *Vorn_ref(OP *o, I32 type);
VORN_API OP *Vorn_fold_constants(OP *o);
VORN_API I32 Vorn_pad_alloc(I32 optype, U32 tmptype);
VORN_API void Vorn_pad_free(I32 po);
VORN_API U32 Vorn_intro_my(void);
VORN_API int Vorn_yyerror(const char *s);

/* Context, lvalue marking, binding, folding, patterns and the peephole
 * pass (compiler/context, lvalue, bind, fold, pattern, trans, peep). */
VORN_API OP *Vorn_scalarkids(OP *o);
VORN_API OP *Vorn_listkids(OP *o);
/* A statement list whose value is its last statement; null gives a stub. */
VORN_API OP *Vorn_scalarseq(OP *o);
VORN_API OP *Vorn_sawparens(OP *o);
VORN_API OP *Vorn_refkids(OP *o, I32 type);
VORN_API OP *Vorn_my(OP *o);
/* local LIST (lex 0) and my LIST (lex 1). */
VORN_API OP *Vorn_localize(OP *o, I32 lex);
/* =~ (type match) and !~ (type not). */
VORN_API OP *Vorn_bind_match(I32 type, OP *left, OP *right);
/* not over the op in scalar context, marked as written by unless/until. */
VORN_API OP *Vorn_invert(OP *o);
/* Only element ops may be subscripted again; anything else is an error. */
VORN_API void Vorn_assertref(OP *o);
/* Runs a constant list at compile time into an array constant. */
VORN_API OP *Vorn_gen_constant_list(OP *o);
/* Completes a match, substitution or split pattern op with its pattern
 * expression and (for s///) replacement; a trans op gets its table. */
VORN_API OP *Vorn_pmruntime(OP *o, OP *expr, OP *repl);
VORN_API OP *Vorn_pmtrans(OP *o, OP *expr, OP *repl);
/* Gives the chain from o its sequence numbers and fuses common op
 * sequences; ops already numbered end the walk. */
VORN_API void Vorn_peep(OP *o);

/* ------------------------------------------------------------------ */
/* Tokens and the tokenizer (compiler/toke*, compiler/quote*,          */
/* compiler/number, compiler/source, compiler/keywords)                */

/* The token numbers the tokenizer hands to the parser. Characters are
 * their own tokens (below 257); the named tokens are numbered from 257 in
 * this order, which the grammar declares its tokens in. */
enum vorn_token {
    T_WORD = 257,   /* const op of a bareword */
    T_METHOD,       /* const op: method name in indirect-object syntax */
    T_FUNCMETH,     /* const op: method name followed by ( */
    T_THING,        /* an op for a complete term */
    T_PMFUNC,       /* a pattern op: match, subst, trans */
    T_PRIVATEREF,   /* a pad op for a my variable */
    T_FUNC0SUB,     /* entersub of a sub with an empty prototype */
    T_UNIOPSUB,     /* entersub of a sub with the prototype $ */
    T_LSTOPSUB,     /* entersub of a sub whose prototype starts with & */
    T_LABEL,        /* label text (a heap copy) */
    T_FORMAT,
    T_SUB,
    T_ANONSUB,
    T_PACKAGE,
    T_USE,          /* 1 for use, 0 for no */
    T_WHILE,        /* this and the next seven: the line number */
    T_UNTIL,
    T_IF,
    T_UNLESS,
    T_ELSE,
    T_ELSIF,
    T_CONTINUE,
    T_FOR,
    T_LOOPEX,       /* op number of last, next, redo, dump, goto */
    T_DOTDOT,       /* 0 for .., 0x80 for ... */
    T_FUNC0,        /* op number of a nullary built-in */
    T_FUNC1,        /* op number of a named unary operator followed by ( */
    T_FUNC,         /* op number of a list operator followed by ( */
    T_UNIOP,        /* op number of a named unary operator */
    T_LSTOP,        /* op number of a list operator */
    T_RELOP,
    T_EQOP,
    T_MULOP,
    T_ADDOP,
    T_DOLSHARP,     /* $# */
    T_DO,
    T_HASHBRACK,    /* { opening an anonymous hash */
    T_NOAMP,        /* marker before a sub call without & */
    T_LOCAL,
    T_MY,
    T_OROP,
    T_ANDOP,
    T_NOTOP,
    T_ASSIGNOP,     /* op number of an op-assign, 0 for plain = */
    T_OROR,
    T_ANDAND,
    T_BITOROP,
    T_BITANDOP,
    T_SHIFTOP,
    T_MATCHOP,
    T_UMINUS,       /* precedence token only; never returned */
    T_REFGEN,
    T_POWOP,
    T_PREINC,
    T_PREDEC,
    T_POSTINC,
    T_POSTDEC,
    T_ARROW         /* 314 */
};

/* The semantic value of a token (VN_yylval): an op number, a line, a flag
 * word, a heap string or an op built on the spot. */
typedef union yystype {
    I32 ival;
    char *pval;
    OP *opval;
    GV *gvval;
} YYSTYPE;

/* What the parser expects next (VN_expect, VN_lex_expect). */
#define XOPERATOR  0
#define XTERM      1
#define XREF       2   /* after a sigil: a name or a block follows */
#define XSTATE     3
#define XBLOCK     4
#define XTERMBLOCK 5   /* after a list operator: { is a hash or a block */

/* Sub-lexing states (VN_lex_state). */
#define LEX_KNOWNEXT       0   /* deliver the queued tokens */
#define LEX_FORMLINE       1   /* format picture lines */
#define LEX_INTERPCONST    2   /* reserved */
#define LEX_INTERPCONCAT   3   /* a literal run of an interpolated text */
#define LEX_INTERPENDMAYBE 4   /* a variable may go on with a subscript */
#define LEX_INTERPEND      5   /* an interpolated variable ended */
#define LEX_INTERPSTART    6   /* an interpolated variable starts */
#define LEX_INTERPPUSH     7   /* enter the construct's text */
#define LEX_INTERPCASEMOD  8   /* \L \U \Q \l \u \E */
#define LEX_INTERPNORMAL   9   /* code inside an interpolated text */
#define LEX_NORMAL        10

/* A source filter: reads into buf_sv through Vorn_filter_read(idx + 1,
 * ...) and returns the new length, 0 at end of input, below 0 on error. */
typedef I32 (*filter_t)(int idx, SV *buf_sv, int maxlen);

VORN_API int Vorn_yylex(void);
/* Keyword code of the word (name, len): 0 for none, negative when a user
 * subroutine may override it. */
VORN_API I32 Vorn_keyword(const char *name, I32 len);
VORN_API void Vorn_yywarn(const char *s);
VORN_API void Vorn_deprecate(const char *s);
/* Starts a compilation unit on the text line (null: the source file in
 * VN_rsfp), saving the previous unit's tokenizer state on the save stack. */
VORN_API void Vorn_lex_start(SV *line);
VORN_API void Vorn_lex_end(void);
/* Scans the number at start into a const op in VN_yylval; returns the
 * position after it. */
VORN_API char *Vorn_scan_num(char *start);
VORN_API SV *Vorn_filter_add(filter_t funcp, SV *datasv);
VORN_API void Vorn_filter_del(filter_t funcp);
VORN_API I32 Vorn_filter_read(int idx, SV *buf_sv, int maxlen);

/* The parser (compiler/parser, compiler/grammar.y): compiles the unit the
 * tokenizer was started on (Vorn_lex_start) into the code value being
 * compiled. Returns 0 when the input was accepted, 1 when parsing was
 * abandoned; syntax errors are counted in VN_error_count. */
VORN_API int Vorn_yyparse(void);

/* Lexical pads (compiler/pad): the tokenizer resolves my variables. */
VORN_API I32 Vorn_pad_findmy(const char *name);
VORN_API I32 Vorn_pad_allocmy(const char *name);
/* Ends the scope of the names above fill (at block end). */
VORN_API void Vorn_pad_leavemy(I32 fill);
VORN_API SV *Vorn_pad_sv(I32 po);
/* Hands the temporary at po over to its taker (a folded constant) and
 * puts a fresh temporary in its place. */
VORN_API void Vorn_pad_swipe(I32 po);
VORN_API void Vorn_pad_reset(void);
/* The name records of a pad: a PVNV whose string is the name with its
 * sigil, whose double is the sequence number from which it is visible and
 * whose integer is the one at which it stops being visible. */
#define PAD_MAX 999999999   /* end: still in scope */

/* Closures (compiler/cv): a copy of an anonymous sub's prototype with its
 * own pad, capturing the outer variables current now. */
VORN_API CV *Vorn_cv_clone(CV *proto);

/* Blocks (compiler/block): lexical scope and compile-time hints. */
VORN_API I32 Vorn_block_start(int full);
VORN_API OP *Vorn_block_end(I32 floor, OP *seq);
/* Saves VN_hints and the hints hash %^H; the hash is replaced by a copy
 * that is freed when the scope is left. */
VORN_API void Vorn_save_hints(void);

/* Definitions (compiler/sub). A native sub's function receives its own
 * code value. */
VORN_API void Vorn_newPROG(OP *o);
VORN_API CV *Vorn_newXS(const char *name, void (*subaddr)(CV *), const char *filename);
VORN_API void Vorn_newCONSTSUB(HV *stash, const char *name, SV *sv);
VORN_API void Vorn_newFORM(I32 floor, OP *o, OP *block);
VORN_API void Vorn_package(OP *o);
VORN_API void Vorn_utilize(int aver, I32 floor, OP *version, OP *id, OP *arg);
VORN_API OP *Vorn_dofile(OP *term);

VORN_END_DECLS

#endif
