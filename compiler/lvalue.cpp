// lvalue.cpp - marking the ops that are assigned to, localised, declared
// or dereferenced: Vorn_mod, Vorn_ref, Vorn_my, Vorn_localize and the
// subscript check.
//
// VN_modcount counts the scalars on the left of a list assignment, so that
// a split on the right never makes more fields than can be stored; an
// aggregate makes the count unlimited (10000).
#include "compiler/check_internal.h"

#define MODCOUNT_UNLIMITED 10000

OP *vn_modkids(OP *o, I32 type) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = vn_first(o); kid; kid = kid->op_sibling) Vorn_mod(kid, type);
    return o;
}

// The modifiers that only a scalar can take: an array or hash under them
// is an error.
static bool scalar_only_modifier(OP *o, I32 type) {
    switch (type) {
    case OP_SASSIGN:
        // *glob = ... assigns to the glob itself.
        return o->op_type != OP_RV2GV;
    case OP_SUBST: case OP_TRANS: case OP_LEFT_SHIFT: case OP_RIGHT_SHIFT:
    case OP_BIT_AND: case OP_BIT_XOR: case OP_BIT_OR: case OP_ANDASSIGN:
    case OP_ORASSIGN: case OP_READ: case OP_SYSREAD: case OP_RECV:
        return true;
    default:
        return type >= OP_PREINC && type <= OP_CONCAT;
    }
}

// Ops that are lvalues only as the result of an op-assign (($x += 1) = 2).
static bool assign_result_op(I32 type) {
    switch (type) {
    case OP_PREINC: case OP_PREDEC: case OP_LEFT_SHIFT: case OP_RIGHT_SHIFT:
    case OP_BIT_AND: case OP_BIT_XOR: case OP_BIT_OR:
        return true;
    default:
        return type >= OP_POW && type <= OP_CONCAT;
    }
}

// The counted error for everything else; the op stays unmarked.
static OP *cannot_modify(OP *o, I32 type) {
    const char *what = (o->op_type == OP_NULL && (o->op_flags & OPf_SPECIAL)) ? "do block" : OP_DESC(o);
    Vorn_yyerror(Vorn_form("Can't modify %s in %s", what, type ? VN_op_desc[type] : "local"));
    return o;
}

// $[ is the one constant that may be assigned, at compile time: the
// assignment's value is taken now and the assignment itself disappears
// (VN_eval_start is cleared to tell the assignment builder).
static bool mod_array_base(I32 type) {
    if (VN_eval_start && VN_eval_start->op_type == OP_CONST) {
        VN_compiling.cop_arybase = (I32)SvIV(cSVOPx(VN_eval_start)->op_sv);
        VN_eval_start = 0;
        return true;
    }
    if (!type) {
        SAVEI32(VN_compiling.cop_arybase);
        VN_compiling.cop_arybase = 0;
        return true;
    }
    if (type == OP_REFGEN) return false;
    Vorn_croak("That use of $[ is unsupported");
}

static VORN_NORETURN void croak_localize_ref(void) { Vorn_croak("Can't localize through a reference"); }

// What marking did to the op, by the kind of modifier.
static OP *mark_modified(OP *o, I32 type) {
    o->op_flags |= OPf_MOD;
    if (type == OP_AASSIGN || type == OP_SASSIGN) {
        o->op_flags |= OPf_SPECIAL | OPf_REF;
    } else if (!type) {
        o->op_private |= OPpLVAL_INTRO;
        o->op_flags &= (U8)~OPf_SPECIAL;
        VN_hints |= HINT_BLOCK_SCOPE;
    } else if (type != OP_GREPSTART && type != OP_ENTERSUB) {
        o->op_flags |= OPf_REF;
    }
    return o;
}

// The modifiers that take any operand: a reference to it, an alias of it.
static bool accepts_anything(I32 type) {
    return type == OP_REFGEN || type == OP_GREPSTART || type == OP_ENTERSUB;
}

OP *Vorn_mod(OP *o, I32 type) {
    if (!o || VN_error_count) return o;
    I32 otype = o->op_type;
    switch (otype) {
    case OP_NULL:
        // A do block yields a value, not a variable.
        if (o->op_flags & OPf_SPECIAL) goto nomod;
        if (!(o->op_flags & OPf_KIDS)) break;
        if (o->op_targ == OP_LIST) vn_modkids(o, type);
        else Vorn_mod(vn_first(o), type);
        break;
    case OP_LIST:
        vn_modkids(o, type);
        break;
    case OP_STUB:
        // () is an empty list, which may be assigned to.
        if (!(o->op_flags & OPf_PARENS)) goto nomod;
        break;
    case OP_PUSHMARK:
        break;
    case OP_CONST:
        if (!(o->op_private & OPpCONST_ARYBASE) || !mod_array_base(type)) goto nomod;
        break;
    case OP_PADAV:
    case OP_PADHV:
        VN_modcount = MODCOUNT_UNLIMITED;
        // \(@a) is a list of references to the elements.
        if (type == OP_REFGEN && (o->op_flags & OPf_PARENS)) return o;
        if (scalar_only_modifier(o, type)) goto nomod;
        VN_modcount++;
        if (!type) goto local_lexical;
        break;
    case OP_PADSV:
        VN_modcount++;
        if (!type) goto local_lexical;
        break;
    case OP_KEYS:
        // keys %h = N presizes the hash.
        if (type != OP_SASSIGN) goto nomod;
        goto lvalue_function;
    case OP_SUBSTR:
        if (o->op_private == 4) goto nomod;
        goto lvalue_function;
    case OP_POS:
    case OP_VEC:
    lvalue_function:
        // The result is an lvalue that must survive the statement: it gets
        // a target of its own instead of a shared temporary.
        if (o->op_targ) Vorn_pad_free((I32)o->op_targ);
        o->op_targ = (U32)Vorn_pad_alloc(otype, SVs_PAD_LEXICAL);
        if (o->op_flags & OPf_KIDS) Vorn_mod(vn_first(o)->op_sibling, type);
        break;
    case OP_RV2SV:
        if (!type && vn_first(o)->op_type != OP_GV) croak_localize_ref();
        Vorn_ref(vn_first(o), otype);
        /* fall through */
    case OP_GV:
    case OP_AV2ARYLEN:
        VN_hints |= HINT_BLOCK_SCOPE;
        /* fall through */
    case OP_SASSIGN:
    case OP_AELEMFAST:
        VN_modcount++;
        break;
    case OP_UNDEF:
        VN_modcount++;
        return o;
    case OP_RV2AV:
    case OP_RV2HV:
        if (!type && vn_first(o)->op_type != OP_GV) croak_localize_ref();
        if (type == OP_REFGEN && (o->op_flags & OPf_PARENS)) {
            VN_modcount = MODCOUNT_UNLIMITED;
            return o;
        }
        /* fall through */
    case OP_RV2GV:
        if (scalar_only_modifier(o, type)) goto nomod;
        Vorn_ref(vn_first(o), otype);
        VN_modcount = MODCOUNT_UNLIMITED;
        break;
    case OP_REFGEN: case OP_AASSIGN: case OP_CHOMP: case OP_ASLICE: case OP_HSLICE:
    case OP_NEXTSTATE: case OP_DBSTATE:
        VN_modcount = MODCOUNT_UNLIMITED;
        break;
    case OP_AELEM:
    case OP_HELEM:
        Vorn_ref(vn_first(o), otype);
        // An element passed to a sub is created only if the sub assigns to
        // it.
        if (type == OP_ENTERSUB && !(o->op_private & OPpDEREF)) o->op_private |= OPpLVAL_DEFER;
        VN_modcount++;
        break;
    case OP_COND_EXPR:
        for (OP *kid = vn_first(o)->op_sibling; kid; kid = kid->op_sibling) Vorn_mod(kid, type);
        break;
    case OP_ENTERSUB:
        // undef &foo and \&foo name the sub instead of calling it.
        if ((type == OP_UNDEF || type == OP_REFGEN) && !(o->op_flags & OPf_STACKED)) {
            vn_retype(o, OP_RV2CV);
            Vorn_op_null(vn_first(vn_first(o)));
            break;
        }
        goto nomod;
    case OP_ENTER:
    case OP_LEAVE:
    case OP_SCOPE:
        if (o->op_flags & OPf_KIDS) Vorn_mod(cLISTOPx(o)->op_last, type);
        break;
    default:
        if (assign_result_op(otype)) {
            if (!(o->op_flags & OPf_STACKED)) goto nomod;
            VN_modcount++;
            break;
        }
        goto nomod;
    }
    return mark_modified(o, type);

local_lexical:
    Vorn_croak("Can't localize lexical variable %s", SvPV_nolen(AvARRAY(VN_comppad_name)[o->op_targ]));

nomod:
    if (accepts_anything(type)) return mark_modified(o, type);
    return cannot_modify(o, type);
}

// The private bits that make an op vivify the value it fetches into a
// reference to what the dereferencing op expects.
static U8 deref_bits(I32 type) {
    switch (type) {
    case OP_RV2SV: return OPpDEREF_SV;
    case OP_RV2AV: return OPpDEREF_AV;
    case OP_RV2HV: return OPpDEREF_HV;
    default: return 0;
    }
}

static void vivify_as(OP *o, I32 type) {
    U8 bits = deref_bits(type);
    if (!bits) return;
    o->op_private |= bits;
    o->op_flags |= OPf_MOD;
}

OP *Vorn_refkids(OP *o, I32 type) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = vn_first(o); kid; kid = kid->op_sibling) Vorn_ref(kid, type);
    return o;
}

OP *Vorn_ref(OP *o, I32 type) {
    if (!o || VN_error_count) return o;
    switch (o->op_type) {
    case OP_ENTERSUB:
        // defined &foo and lock &foo work on the sub, not on a call of it.
        if ((type == OP_DEFINED || type == OP_LOCK) && !(o->op_flags & OPf_STACKED)) {
            vn_retype(o, OP_RV2CV);
            Vorn_op_null(vn_first(vn_first(o)));
            o->op_flags |= OPf_SPECIAL;
        }
        break;
    case OP_COND_EXPR:
        for (OP *kid = vn_first(o)->op_sibling; kid; kid = kid->op_sibling) Vorn_ref(kid, type);
        break;
    case OP_RV2SV:
        Vorn_ref(vn_first(o), o->op_type);
        vivify_as(o, type);
        break;
    case OP_PADSV:
        vivify_as(o, type);
        break;
    case OP_THREADSV:
        o->op_flags |= OPf_MOD;
        break;
    case OP_RV2AV:
    case OP_RV2HV:
        o->op_flags |= OPf_REF;
        /* fall through */
    case OP_RV2GV:
        Vorn_ref(vn_first(o), o->op_type);
        break;
    case OP_PADAV:
    case OP_PADHV:
        o->op_flags |= OPf_REF;
        break;
    case OP_SCALAR:
    case OP_NULL:
        if (o->op_flags & OPf_KIDS) Vorn_ref(vn_first(o), type);
        break;
    case OP_AELEM:
    case OP_HELEM:
        Vorn_ref(vn_first(o), o->op_type);
        vivify_as(o, type);
        break;
    case OP_SCOPE:
    case OP_LEAVE:
    case OP_ENTER:
    case OP_LIST:
        if (o->op_flags & OPf_KIDS) Vorn_ref(cLISTOPx(o)->op_last, type);
        break;
    default:
        break;
    }
    return Vorn_scalar(o);
}

OP *Vorn_my(OP *o) {
    if (!o || VN_error_count) return o;
    switch (o->op_type) {
    case OP_UNDEF:
        // my (undef, $x) = ... skips a value.
        return o;
    case OP_LIST:
        for (OP *kid = vn_first(o); kid; kid = kid->op_sibling) Vorn_my(kid);
        break;
    case OP_PUSHMARK:
    case OP_PADSV:
    case OP_PADAV:
    case OP_PADHV:
        break;
    default:
        Vorn_yyerror(Vorn_form("Can't declare %s in my", OP_DESC(o)));
        return o;
    }
    o->op_flags |= OPf_MOD;
    o->op_private |= OPpLVAL_INTRO;
    return o;
}

static bool list_text_char(char c) {
    unsigned char u = (unsigned char)c;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u > 127 || (c && strchr("@$%, ", c));
}

// my $x, $y = ... declares only $x: when the declaration is followed by a
// comma and the rest of the statement reads like more names, the author
// probably meant a list.
static void warn_missing_parens(I32 lex) {
    if (!Vorn_ckwarn(CKW_PARENS) || !VN_bufptr || !VN_oldbufptr) return;
    if (VN_bufptr <= VN_oldbufptr || VN_bufptr[-1] != ',') return;
    const char *s = VN_bufptr;
    while (s < VN_bufend && list_text_char(*s)) s++;
    if (s < VN_bufend && (*s == ';' || *s == '='))
        Vorn_warner(CKW_PARENS, "Parens missing around \"%s\" list", lex ? "my" : "local");
}

OP *Vorn_localize(OP *o, I32 lex) {
    if (o->op_flags & OPf_PARENS) Vorn_list(o);
    else warn_missing_parens(lex);
    VN_in_my = false;
    VN_in_my_stash = 0;
    return lex ? Vorn_my(o) : Vorn_mod(o, 0);
}

// The hint goes where compile errors go.
static void deliver_hint(const char *text) {
    if (VN_in_eval && VN_errgv && GvGP(VN_errgv) && GvSV(VN_errgv)) {
        Vorn_sv_catpv(GvSV(VN_errgv), text);
    } else {
        fputs(text, stderr);
        fflush(stderr);
    }
}

void Vorn_assertref(OP *o) {
    I32 type = o->op_type;
    if (type == OP_AELEM || type == OP_HELEM || type == OP_GELEM) return;
    Vorn_yyerror(Vorn_form("Can't use subscript on %s", VN_op_desc[type]));
    if (type == OP_ENTERSUB || type == OP_RV2HV || type == OP_PADHV)
        deliver_hint(Vorn_form("(Did you mean $ or @ instead of %c?)\n", type == OP_ENTERSUB ? '&' : '%'));
}
