// pattern.cpp - completing a pattern op with its pattern and, for s///,
// its replacement (Vorn_pmruntime).
//
// A constant pattern is compiled now; a pattern computed at run time gets
// a regcomp op that compiles it each time the match runs (the compiled
// pattern is cached in the op, so an unchanged value costs a comparison).
// A replacement is stored as a plain child when its value cannot change
// between iterations of s///g; otherwise it runs once per match through a
// substcont op.
#include "compiler/check_internal.h"

// The pattern compiler as published by the hook (an extension may install
// another engine).
typedef REGEXP *(*regcomp_hook)(char *exp, char *xend, PMOP *pm);

static REGEXP *compile_now(char *p, STRLEN plen, PMOP *pm) {
    regcomp_hook comp = (regcomp_hook)VN_regcompp;
    if (!comp) Vorn_croak("panic: no pattern compiler");
    return comp(p, p + plen, pm);
}

// Whether a compiled pattern holds a code block, whose variables may
// differ between iterations. Until the pattern record is published, every
// pattern is taken to hold one, which only costs the substcont route.
static bool has_code_block(REGEXP *rx) {
#ifdef RA_EVAL_SEEN
    return (rx->anchor_flags & RA_EVAL_SEEN) != 0;
#else
    (void)rx;
    return true;
#endif
}

// Step 3: split ' ' skips leading white space and splits on runs of it.
static void constant_pattern(PMOP *pm, OP *expr) {
    SV *pat = cSVOPx(expr)->op_sv;
    STRLEN plen;
    char *p = SvPV(pat, plen);
    if ((pm->op_flags & OPf_SPECIAL) && plen == 1 && p[0] == ' ') {
        pat = Vorn_sv_2mortal(Vorn_newSVpvn("\\s+", 3));
        p = SvPV(pat, plen);
        pm->op_pmflags |= PMf_SKIPWHITE;
    }
    // The compiled pattern keeps its source text as given.
    bool white = plen == 3 && memcmp(p, "\\s+", 3) == 0;
    pm->op_pmregexp = compile_now(p, plen, pm);
    if (white) pm->op_pmflags |= PMf_WHITE;
    Vorn_op_free(expr);
}

// Step 4. Without the run-time code hint, and for /o, a reset or check op
// runs first, and the compiled pattern then continues at it.
static void runtime_pattern(PMOP *pm, OP *expr) {
    bool eval_hint = (VN_hints & HINT_RE_EVAL) != 0;
    bool wrapped = (pm->op_pmflags & PMf_KEEP) || !eval_hint;
    if (wrapped) expr = Vorn_newUNOP(eval_hint ? OP_REGCMAYBE : OP_REGCRESET, 0, expr);

    LOGOP *rcop = (LOGOP *)vn_op_alloc(sizeof(LOGOP), OP_REGCOMP, 0);
    rcop->op_first = Vorn_scalar(expr);
    rcop->op_flags |= OPf_KIDS | (eval_hint ? OPf_SPECIAL : 0);
    rcop->op_private = 1;
    rcop->op_other = (OP *)pm;

    if (wrapped) {
        LINKLIST(expr);
        rcop->op_next = expr;
        vn_first(expr)->op_next = (OP *)rcop;
    } else {
        rcop->op_next = LINKLIST(expr);
        expr->op_next = (OP *)rcop;
    }
    Vorn_prepend_elem(pm->op_type, Vorn_scalar((OP *)rcop), (OP *)pm);
}

// Match variables change with every match of s///g.
static bool is_match_variable(GV *gv) {
    return GvNAME(gv)[0] && strchr("&`'123456789+", GvNAME(gv)[0]);
}

// Step 5: whether the replacement always gives the same value; *has_vars
// tells whether it reads variables at all.
static bool constant_replacement(PMOP *pm, OP *repl, bool *has_vars) {
    *has_vars = false;
    if (pm->op_pmflags & PMf_EVAL) return false;
    if (repl->op_type == OP_CONST) return true;
    OP *lastop = 0;
    for (OP *curop = LINKLIST(repl); curop != repl; curop = LINKLIST(curop)) {
        if (VN_opargs[curop->op_type] & OA_DANGEROUS) {
            switch (curop->op_type) {
            case OP_GV:
                *has_vars = true;
                if (is_match_variable(cGVOPx(curop)->op_gv)) return false;
                break;
            case OP_RV2CV:
                return false;
            case OP_RV2SV: case OP_RV2AV: case OP_RV2HV: case OP_RV2GV:
                // A plain variable; any other dereference may be anything.
                if (!lastop || lastop->op_type != OP_GV) return false;
                break;
            case OP_PADSV: case OP_PADAV: case OP_PADHV: case OP_PADANY:
                *has_vars = true;
                break;
            case OP_PUSHRE:
                break;
            default:
                return false;
            }
        }
        lastop = curop;
    }
    return true;
}

// Step 6.
static void attach_replacement(PMOP *pm, OP *repl) {
    bool has_vars;
    bool konst = constant_replacement(pm, repl, &has_vars);
    if (konst && !(has_vars && (!pm->op_pmregexp || has_code_block(pm->op_pmregexp)))) {
        pm->op_pmflags |= PMf_CONST;
        pm->op_pmpermflags |= PMf_CONST;
        Vorn_prepend_elem(pm->op_type, Vorn_scalar(repl), (OP *)pm);
        return;
    }
    if (konst && !pm->op_pmregexp) {
        // Constant for as long as the pattern stays the same.
        pm->op_pmflags |= PMf_MAYBE_CONST;
        pm->op_pmpermflags |= PMf_MAYBE_CONST;
    }
    LOGOP *rcop = (LOGOP *)vn_op_alloc(sizeof(LOGOP), OP_SUBSTCONT, 0);
    rcop->op_first = Vorn_scalar(repl);
    rcop->op_flags |= OPf_KIDS;
    rcop->op_private = 1;
    rcop->op_other = (OP *)pm;
    rcop->op_next = LINKLIST(repl);
    repl->op_next = (OP *)rcop;
    pm->op_pmreplroot = Vorn_scalar((OP *)rcop);
    pm->op_pmreplstart = LINKLIST(rcop);
    rcop->op_next = 0;
}

OP *Vorn_pmruntime(OP *o, OP *expr, OP *repl) {
    // 1.
    if (o->op_type == OP_TRANS) return Vorn_pmtrans(o, expr, repl);
    // 2.
    VN_hints |= HINT_BLOCK_SCOPE;
    PMOP *pm = cPMOPx(o);
    // 3, 4.
    if (expr->op_type == OP_CONST) constant_pattern(pm, expr);
    else runtime_pattern(pm, expr);
    // 5, 6.
    if (repl) attach_replacement(pm, repl);
    return o;
}
