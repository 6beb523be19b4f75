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
#define CVf_UNIQUE  0x10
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

/* Undefines a code value: frees its op tree, pads and glob link. */
VORN_API void Vorn_cv_undef(CV *cv);
/* Frees an op tree (ops marked with seq 0xFFFF are never freed). */
VORN_API void Vorn_op_free(OP *o);

VORN_END_DECLS

#endif
