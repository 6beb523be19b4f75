// context.cpp - context propagation: each op learns whether its value is
// wanted in void, scalar or list context, and the ops whose behaviour
// depends on it are rewritten accordingly.
//
// An op whose WANT bits are set is never revisited, so the first context
// imposed wins and a subtree may be offered a context any number of times.
// After a counted compile error nothing is marked any more: the tree will
// never run, and rewriting a broken tree only risks more damage.
#include "compiler/check_internal.h"

// Ops left alone by every context function: return's operands take the
// context of the sub's caller at run time.
static bool context_fixed(OP *o) {
    return !o || (o->op_flags & OPf_WANT) || VN_error_count || o->op_type == OP_RETURN;
}

static void set_want(OP *o, U8 want) {
    o->op_flags = (U8)((o->op_flags & ~OPf_WANT) | want);
}

// split without a target array fills @_, which is on its way out.
static void warn_implicit_split(OP *o) {
    OP *kid = (o->op_flags & OPf_KIDS) ? vn_first(o) : 0;
    if (kid && kid->op_type == OP_PUSHRE && !cPMOPx(kid)->op_pmreplroot) Vorn_deprecate("implicit split to @_");
}

// A statement list: every statement but the last runs for its effects.
// Statements leave their COP as the current one; compilation goes on with
// the unit's own.
static void sequence_kids(OP *first, OP *(*last_context)(OP *)) {
    for (OP *kid = first; kid; kid = kid->op_sibling) {
        if (kid->op_sibling) Vorn_scalarvoid(kid);
        else last_context(kid);
    }
    VN_curcop = &VN_compiling;
}

// The branches of and, or and cond_expr follow their condition.
static void branches(OP *o, OP *(*context)(OP *)) {
    for (OP *kid = vn_first(o)->op_sibling; kid; kid = kid->op_sibling) context(kid);
}

OP *Vorn_scalarkids(OP *o) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = vn_first(o); kid; kid = kid->op_sibling) Vorn_scalar(kid);
    return o;
}

OP *Vorn_listkids(OP *o) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = vn_first(o); kid; kid = kid->op_sibling) Vorn_list(kid);
    return o;
}

OP *Vorn_scalar(OP *o) {
    if (context_fixed(o)) return o;
    set_want(o, OPf_WANT_SCALAR);
    switch (o->op_type) {
    case OP_REPEAT:
        // (LIST) x N in scalar context repeats the last element only: the
        // list loses its mark.
        if (o->op_private & OPpREPEAT_DOLIST) Vorn_op_null(vn_first(vn_first(o)));
        Vorn_scalar(vn_first(o));
        break;
    case OP_LIST:
    case OP_LINESEQ:
    case OP_SCOPE:
        sequence_kids(vn_first(o), Vorn_scalar);
        break;
    case OP_AND:
    case OP_OR:
    case OP_COND_EXPR:
        branches(o, Vorn_scalar);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY: {
        // The first child is the enter op; the last statement gives the
        // block's value.
        OP *kid = vn_first(o);
        Vorn_scalar(kid);
        sequence_kids(kid->op_sibling, Vorn_scalar);
        break;
    }
    case OP_SPLIT:
        warn_implicit_split(o);
        Vorn_scalarkids(o);
        break;
    default:
        Vorn_scalarkids(o);
        break;
    }
    return o;
}

OP *Vorn_list(OP *o) {
    if (context_fixed(o)) return o;
    set_want(o, OPf_WANT_LIST);
    switch (o->op_type) {
    case OP_REPEAT:
    case OP_FLOP:
        Vorn_list(vn_first(o));
        break;
    case OP_AND:
    case OP_OR:
    case OP_COND_EXPR:
        branches(o, Vorn_list);
        break;
    case OP_LINESEQ:
    case OP_SCOPE:
        sequence_kids(vn_first(o), Vorn_list);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY: {
        OP *kid = vn_first(o);
        Vorn_list(kid);
        sequence_kids(kid->op_sibling, Vorn_list);
        break;
    }
    case OP_REQUIRE:
        // require always yields a scalar, whatever its caller wants.
        o->op_flags &= (U8)~OPf_WANT;
        return Vorn_scalar(o);
    case OP_LIST:
        Vorn_listkids(o);
        break;
    default:
        if (!(o->op_flags & OPf_KIDS)) break;
        // A range whose ends are both constants was left unthreaded by its
        // constructor: in list context it is computed now, once.
        if (!o->op_next && vn_first(o)->op_type == OP_FLOP) {
            Vorn_list(vn_first(o));
            return Vorn_gen_constant_list(o);
        }
        Vorn_listkids(o);
        break;
    }
    return o;
}

// The useless-use text of a constant: 0 and 1 (while (1), 1;) and the
// strings of the traditional "di"/"ds"/"ig" idioms are used on purpose.
static const char *useless_constant(SV *sv) {
    if (sv->flags & SVf_INT_OK) {
        if (SvIVX(sv) == 0 || SvIVX(sv) == 1) return 0;
    } else if (sv->flags & SVf_NUM_OK) {
        if (SvNVX(sv) == 0.0 || SvNVX(sv) == 1.0) return 0;
    }
    if (SvPOK(sv) && SvCUR(sv) >= 2) {
        const char *s = SvPVX(sv);
        if (!strncmp(s, "di", 2) || !strncmp(s, "ds", 2) || !strncmp(s, "ig", 2)) return 0;
    }
    return "a constant";
}

// The ops that compute a value and have no effect besides it.
static bool pure_function(I32 type) {
    switch (type) {
    case OP_WANTARRAY: case OP_GVSV: case OP_GV: case OP_PADSV: case OP_PADAV:
    case OP_PADHV: case OP_PADANY: case OP_AV2ARYLEN: case OP_REFGEN: case OP_SREFGEN:
    case OP_REF: case OP_DEFINED: case OP_HEX: case OP_OCT: case OP_LENGTH:
    case OP_SUBSTR: case OP_VEC: case OP_INDEX: case OP_RINDEX: case OP_SPRINTF:
    case OP_AELEMFAST: case OP_AELEM: case OP_ASLICE: case OP_HELEM: case OP_HSLICE:
    case OP_UNPACK: case OP_PACK: case OP_JOIN: case OP_LSLICE: case OP_ANONLIST:
    case OP_ANONHASH: case OP_SORT: case OP_REVERSE: case OP_RANGE: case OP_FLIP:
    case OP_FLOP: case OP_CALLER: case OP_FILENO: case OP_EOF: case OP_TELL:
    case OP_GETSOCKNAME: case OP_GETPEERNAME: case OP_READLINK: case OP_TELLDIR:
    case OP_GETPPID: case OP_GETPGRP: case OP_GETPRIORITY: case OP_TIME: case OP_TMS:
    case OP_LOCALTIME: case OP_GMTIME: case OP_GHBYNAME: case OP_GHBYADDR:
    case OP_GHOSTENT: case OP_GNBYNAME: case OP_GNBYADDR: case OP_GNETENT:
    case OP_GPBYNAME: case OP_GPBYNUMBER: case OP_GPROTOENT: case OP_GSBYNAME:
    case OP_GSBYPORT: case OP_GSERVENT: case OP_GPWNAM: case OP_GPWUID:
    case OP_GGRNAM: case OP_GGRGID: case OP_GETLOGIN:
        return true;
    default:
        return false;
    }
}

// Every child runs for its effects only.
static void void_kids(OP *o) {
    if (o->op_flags & OPf_KIDS)
        for (OP *kid = vn_first(o); kid; kid = kid->op_sibling) Vorn_scalarvoid(kid);
}

// Applies void context to o and returns the description of what was
// computed for nothing, or null.
static const char *void_context(OP *o) {
    I32 type = o->op_type;
    switch (type) {
    case OP_CONST: {
        // A constant in void context is never executed, nor kept.
        SV *sv = cSVOPx(o)->op_sv;
        const char *useless = sv ? useless_constant(sv) : 0;
        Vorn_op_null(o);
        cSVOPx(o)->op_sv = 0;
        Vorn_sv_free(sv);
        return useless;
    }
    case OP_RV2GV: case OP_RV2SV: case OP_RV2AV: case OP_RV2HV:
        // A readline next to the variable stores into it.
        if (!(o->op_private & OPpLVAL_INTRO) && (!o->op_sibling || o->op_sibling->op_type != OP_READLINE))
            return "a variable";
        return 0;
    case OP_POSTINC:
        // The old value is not wanted: no copy needed.
        vn_retype(o, OP_PREINC);
        return 0;
    case OP_POSTDEC:
        vn_retype(o, OP_PREDEC);
        return 0;
    case OP_AND: case OP_OR: case OP_COND_EXPR:
        branches(o, Vorn_scalarvoid);
        return 0;
    case OP_NULL:
        if (o->op_flags & OPf_STACKED) return 0;
        void_kids(o);
        return 0;
    case OP_NEXTSTATE: case OP_DBSTATE: case OP_ENTERTRY: case OP_ENTER: case OP_SCALAR:
    case OP_SCOPE: case OP_LEAVE: case OP_LEAVETRY: case OP_LEAVELOOP: case OP_LINESEQ: case OP_LIST:
        void_kids(o);
        return 0;
    case OP_ENTEREVAL:
        Vorn_scalarkids(o);
        return 0;
    case OP_SPLIT:
        warn_implicit_split(o);
        return 0;
    case OP_SUBSTR:
        // substr with a replacement changes its string.
        if (o->op_private == 4) return 0;
        return (o->op_private & OPpLVAL_INTRO) ? 0 : VN_op_desc[type];
    case OP_REPEAT:
        break;
    default:
        if (pure_function(type)) return (o->op_private & OPpLVAL_INTRO) ? 0 : VN_op_desc[type];
        if (!(VN_opargs[type] & OA_FOLDCONST)) return 0;
        break;
    }
    // repeat and the foldable operators, unless they assign their result.
    if (o->op_flags & OPf_STACKED) return 0;
    return (o->op_private & OPpLVAL_INTRO) ? 0 : VN_op_desc[type];
}

OP *Vorn_scalarvoid(OP *o) {
    if (!o || VN_error_count) return o;
    // A statement, even a nulled one, is where the warnings below point.
    if (o->op_type == OP_NEXTSTATE || o->op_type == OP_DBSTATE ||
        (o->op_type == OP_NULL && (o->op_targ == OP_NEXTSTATE || o->op_targ == OP_DBSTATE)))
        VN_curcop = cCOPx(o);
    // An op in void context already has been through here; one in list
    // context was committed earlier on purpose.
    U8 want = o->op_flags & OPf_WANT;
    if ((want && want != OPf_WANT_SCALAR) || o->op_type == OP_RETURN) return o;
    if (o->op_type == OP_REQUIRE) {
        // require always yields a scalar (its truth is checked).
        o->op_flags &= (U8)~OPf_WANT;
        return Vorn_scalar(o);
    }
    set_want(o, OPf_WANT_VOID);
    const char *useless = void_context(o);
    if (useless && Vorn_ckwarn(CKW_VOID)) Vorn_warner(CKW_VOID, "Useless use of %s in void context", useless);
    return o;
}

OP *Vorn_scalarseq(OP *o) {
    if (!o) o = Vorn_newOP(OP_STUB, 0);
    I32 type = o->op_type;
    if (type == OP_LINESEQ || type == OP_SCOPE || type == OP_LEAVE || type == OP_LEAVETRY) {
        for (OP *kid = vn_first(o); kid; kid = kid->op_sibling)
            if (kid->op_sibling) Vorn_scalarvoid(kid);
        VN_curcop = &VN_compiling;
    }
    // The flag tells Vorn_scope that the block needs a run-time scope.
    o->op_flags &= (U8)~OPf_PARENS;
    if (VN_hints & HINT_BLOCK_SCOPE) o->op_flags |= OPf_PARENS;
    return o;
}

OP *Vorn_sawparens(OP *o) {
    if (o) o->op_flags |= OPf_PARENS;
    return o;
}
