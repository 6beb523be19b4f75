// peep.cpp - the peephole pass over a finished unit's execution chain.
//
// Each op reached along next gets its sequence number; ops that do
// nothing at run time are spliced out of the chain (the tree keeps them,
// nulled), and a few common sequences are fused into single ops. An op
// that already has a sequence number ends the walk: loops lead back into
// code already visited, and branches are walked by recursion.
#include "compiler/check_internal.h"
#include "runtime/pp_core_internal.h"

// Sequence numbers are 16-bit; 0 means "not optimised yet" and 0xFFFF
// marks ops that are never freed, so both are skipped when the counter
// wraps.
static U16 next_seq(void) {
    if (VN_op_seqmax == 0 || VN_op_seqmax == 0xFFFF) VN_op_seqmax = 1;
    return VN_op_seqmax++;
}

static bool is_statement(I32 type) { return type == OP_NEXTSTATE || type == OP_DBSTATE; }

// gv rv2sv is a package scalar: one gvsv op fetches it, unless the scalar
// must be vivified into a reference.
static void fuse_gvsv(OP *o) {
    OP *rv2sv = o->op_next;
    if (rv2sv->op_private & (OPpDEREF_AV | OPpDEREF_HV)) return;
    Vorn_op_null(rv2sv);
    o->op_private |= rv2sv->op_private & OPpLVAL_INTRO;
    o->op_next = rv2sv->op_next;
    vn_retype(o, OP_GVSV);
}

// gv rv2av const aelem with a small constant index is an element of a
// package array fetched in one op; the index goes in the private byte.
static void fuse_aelemfast(OP *o) {
    OP *rv2av = o->op_next;
    OP *konst = rv2av->op_next;
    if (!konst || konst->op_type != OP_CONST) return;
    OP *aelem = konst->op_next;
    if (!aelem || aelem->op_type != OP_AELEM || (aelem->op_private & (OPpLVAL_INTRO | OPpLVAL_DEFER | OPpDEREF)))
        return;
    IV i = (IV)((int64_t)SvIV(cSVOPx(konst)->op_sv) - VN_compiling.cop_arybase);
    if (i < 0 || i > 255) return;
    Vorn_sv_free(cSVOPx(konst)->op_sv);
    cSVOPx(konst)->op_sv = 0;
    Vorn_op_null(rv2av);
    Vorn_op_null(aelem);
    Vorn_op_null(konst);
    o->op_flags |= aelem->op_flags & OPf_MOD;
    o->op_next = aelem->op_next;
    vn_retype(o, OP_AELEMFAST);
    o->op_private = (U8)i;
    Vorn_gv_AVadd(cGVOPx(o)->op_gv);
}

// gv rv2av where only the array itself is wanted (shift, push, an
// element): the gv pushes the glob's array and the rv2av is passed over.
// The rv2av stays in the chain for a glob with no array yet, which it
// vivifies; a local array, a list of the elements or the length need it
// always.
static void glob_array(OP *o) {
    OP *rv2av = o->op_next;
    if (o->op_type != OP_GV || !(rv2av->op_flags & OPf_REF) || (rv2av->op_private & OPpLVAL_INTRO)) return;
    o->op_private |= OPpGV_ARRAY;
}

static void fuse_glob_access(OP *o) {
    OP *next = o->op_next;
    o->op_private &= (U8)~(OPpGV_ARRAY | OPpGV_CALL);
    if (!next) return;
    if (next->op_type == OP_RV2SV) {
        fuse_gvsv(o);
    } else if (next->op_type == OP_RV2AV) {
        fuse_aelemfast(o);
        glob_array(o);
    }
}

// my $x = value: the declaration makes the assignment of a plain value
// itself. A declaration that vivifies, or an assignment with its operands
// reversed, keeps the two ops.
static void declare_assign(OP *o) {
    o->op_private &= (U8)~OPpPADSV_ASSIGN;
    OP *assign = o->op_next;
    if (!(o->op_flags & OPf_MOD) || (o->op_private & (OPpLVAL_INTRO | OPpDEREF)) != OPpLVAL_INTRO) return;
    if (!assign || assign->op_type != OP_SASSIGN || cBINOPx(assign)->op_last != o ||
        (assign->op_private & OPpASSIGN_BACKWARDS))
        return;
    o->op_private |= OPpPADSV_ASSIGN;
}

// $a[$i] or $a[N] on a my array, read or modified: padav index aelem, the
// aelem's operands being exactly the two ops before it. The padav then
// fetches the element itself in the plain case. The index must be a
// read of the variable only (no declaration, no vivification); anything
// the aelem does besides a plain fetch it still does itself, as the
// chain is left whole.
static bool elem_in_place(OP *o) {
    if (!(o->op_flags & OPf_REF) || (o->op_private & OPpLVAL_INTRO)) return false;
    OP *index = o->op_next;
    if (!index) return false;
    if (index->op_type == OP_PADSV) {
        if ((index->op_flags & OPf_MOD) || (index->op_private & (OPpLVAL_INTRO | OPpDEREF))) return false;
    } else if (index->op_type != OP_CONST || !cSVOPx(index)->op_sv) {
        return false;
    }
    OP *aelem = index->op_next;
    return aelem && aelem->op_type == OP_AELEM && (aelem->op_flags & OPf_KIDS) && vn_first(aelem) == o &&
           cBINOPx(aelem)->op_last == index;
}

static void padav_elem(OP *o) {
    o->op_private &= (U8)~OPpPADAV_ELEM;
    if (elem_in_place(o)) o->op_private |= OPpPADAV_ELEM;
}

// The same through a reference: $r->[$i], $$r[0], $m->[$i][$j].
static void rv2av_elem(OP *o) {
    o->op_private &= (U8)~OPpRV2AV_ELEM;
    if (elem_in_place(o)) o->op_private |= OPpRV2AV_ELEM;
}

// A floating operator (not pow) with a target or a numeric comparison,
// not in an assignment form: one whose plain case an operand op before it
// may run in its place.
static bool in_place_binop(OP *o) {
    switch (o->op_type) {
    case OP_ADD: case OP_SUBTRACT: case OP_MULTIPLY: case OP_DIVIDE:
        if (!o->op_targ) return false;
        /* fall through */
    case OP_LT: case OP_GT: case OP_LE: case OP_GE: case OP_EQ: case OP_NE:
        return (o->op_flags & (OPf_KIDS | OPf_STACKED)) == OPf_KIDS;
    default:
        return false;
    }
}

// A padsv that only reads its variable: no declaration, no vivification.
static bool plain_padsv(OP *o) {
    return o->op_type == OP_PADSV && !(o->op_flags & OPf_MOD) && !(o->op_private & (OPpLVAL_INTRO | OPpDEREF));
}

// $x OP 1, $x OP $y: the left padsv reads both operands in place when
// the chain is exactly padsv, right operand, operator.
static void padsv_binop(OP *o) {
    o->op_private &= (U8)~OPpPADSV_BINOP;
    if (!plain_padsv(o)) return;
    OP *right = o->op_next;
    if (!right || (right->op_type != OP_CONST && !plain_padsv(right))) return;
    OP *binop = right->op_next;
    if (!binop || !in_place_binop(binop) || vn_first(binop) != o || cBINOPx(binop)->op_last != right) return;
    o->op_private |= OPpPADSV_BINOP;
}

// expr OP 1: the const finds the left operand on the stack top. Not
// after a marked padsv, which has tried the same operands already.
static void const_binop(OP *o) {
    if (o->op_type != OP_CONST) return;
    o->op_private &= (U8)~OPpCONST_BINOP;
    OP *binop = o->op_next;
    if (!binop || !in_place_binop(binop) || cBINOPx(binop)->op_last != o) return;
    OP *left = vn_first(binop);
    if (left == o || (left->op_type == OP_PADSV && (left->op_private & OPpPADSV_BINOP))) return;
    o->op_private |= OPpCONST_BINOP;
}

// gv rv2av shift, the rv2av passed over: the gv shifts the array too.
static void gv_shift(OP *o) {
    if (o->op_type != OP_GV) return;
    o->op_private &= (U8)~OPpGV_SHIFT;
    if (!(o->op_private & OPpGV_ARRAY)) return;
    OP *rv2av = o->op_next;
    OP *shift = rv2av->op_next;
    if (!shift || shift->op_type != OP_SHIFT || !(shift->op_flags & OPf_KIDS) || vn_first(shift) != rv2av) return;
    o->op_private |= OPpGV_SHIFT;
}

// A return that is a statement of its own has its mark right after the
// statement boundary, which has just set the stack to the block's floor:
// the return finds the same place from the floor, and the mark goes.
// So is a return under a statement modifier (or an and/or that is the
// whole statement): the condition, the statement's first part, leaves its
// one value on the floor and the and/or takes it off before the return's
// branch.
static OP *return_mark(OP *ret) {
    if (!ret || ret->op_type != OP_RETURN || !(ret->op_flags & OPf_KIDS)) return 0;
    OP *mark = vn_first(ret);
    return mark && mark->op_type == OP_PUSHMARK ? mark : 0;
}

static void return_from_floor(OP *o) {
    OP *stmt = o->op_sibling;
    if (!stmt) return;
    OP *mark = return_mark(stmt);
    if (mark) {
        if (o->op_next == mark) Vorn_op_null(mark);
        return;
    }
    if (stmt->op_type == OP_NULL && (stmt->op_flags & OPf_KIDS)) stmt = vn_first(stmt);
    if (stmt->op_type != OP_AND && stmt->op_type != OP_OR) return;
    OP *cond = vn_first(stmt);
    mark = return_mark(cond->op_sibling);
    if (!mark || cLOGOPx(stmt)->op_other != mark || (cond->op_flags & OPf_WANT) != OPf_WANT_SCALAR) return;
    // The condition's chain starts right after the boundary and ends at
    // the and/or.
    OP *first = o->op_next;
    OP *p = first;
    for (int n = 0; p && p != stmt && n < 64; n++) p = p->op_next;
    if (p == stmt) Vorn_op_null(mark);
}

// The flag follows the tree: set exactly when the mark was taken out.
static void mark_return(OP *o) {
    OP *mark = (o->op_flags & OPf_KIDS) ? vn_first(o) : 0;
    if (mark && mark->op_type == OP_NULL && mark->op_targ == OP_PUSHMARK) o->op_private |= OPpRETURN_FLOOR;
    else o->op_private &= (U8)~OPpRETURN_FLOOR;
}

// exec does not come back when it succeeds: code after it is suspect
// unless it handles the failure.
static void warn_after_exec(OP *o) {
    OP *next = o->op_next;
    if (!next || next->op_type != OP_NEXTSTATE || !Vorn_ckwarn(CKW_SYNTAX)) return;
    OP *stmt = next->op_sibling;
    if (!stmt || stmt->op_type == OP_EXIT || stmt->op_type == OP_WARN || stmt->op_type == OP_DIE) return;
    U16 oldline = VN_curcop->cop_line;
    VN_curcop->cop_line = cCOPx(next)->cop_line;
    Vorn_warner(CKW_SYNTAX, "Statement unlikely to be reached");
    Vorn_warner(CKW_SYNTAX, "(Maybe you meant system() when you said exec()?)\n");
    VN_curcop->cop_line = oldline;
}

// $obj->{key} on a my variable declared with a class that lists its
// fields in %FIELDS is an array access with the field's index.
static void typed_field_access(OP *o) {
    if (o->op_private & (OPpDEREF | OPpLVAL_INTRO)) return;
    OP *keyop = cBINOPx(o)->op_last;
    OP *rop = vn_first(o);
    if (!keyop || keyop->op_type != OP_CONST || rop->op_type != OP_RV2HV) return;
    OP *padop = vn_first(rop);
    if (padop->op_type != OP_PADSV || !VN_comppad_name) return;
    SV **namep = Vorn_av_fetch(VN_comppad_name, (I32)padop->op_targ, 0);
    SV *lexname = namep ? *namep : 0;
    if (!lexname || !SvOBJECT(lexname) || !SvSTASH(lexname)) return;
    HV *stash = SvSTASH(lexname);
    SV **fields = Vorn_hv_fetch(stash, "FIELDS", 6, 0);
    if (!fields || !isGV(*fields) || !GvGP((GV *)*fields) || !GvHV((GV *)*fields)) return;
    SV **svp = &cSVOPx(keyop)->op_sv;
    STRLEN keylen;
    const char *key = SvPV(*svp, keylen);
    SV **indsvp = Vorn_hv_fetch(GvHV((GV *)*fields), key, keylen, 0);
    if (!indsvp)
        Vorn_croak("No such field \"%s\" in variable %s of type %s", key, SvPV_nolen(lexname), HvNAME(stash));
    IV ind = SvIV(*indsvp);
    if (ind < 1) Vorn_croak("Bad index while coercing array into hash");
    vn_retype(rop, OP_RV2AV);
    vn_retype(o, OP_AELEM);
    Vorn_sv_free(*svp);
    *svp = Vorn_newSViv(ind);
    (*svp)->flags |= SVf_READONLY;
}

// An anonymous list whose array goes straight to a reference op: the list
// op makes the reference itself (the array is then owned by it alone,
// never a temporary of its own) and the reference op is passed over. The
// reference op stays in the chain for any other way of reaching it.
static void anonlist_ref(OP *o) {
    o->op_private &= (U8)~OPpANONLIST_REF;
    OP *next = o->op_next;
    while (next && next->op_type == OP_NULL) next = next->op_next;
    if (!next || next->op_type != OP_SREFGEN) return;
    o->op_private |= OPpANONLIST_REF;
    o->op_next = next->op_next;
}

// gv entersub, the glob's code called by name: the gv makes the call
// itself. Seen from the entersub, whose code operand ran just before it;
// a null op between the two has been passed over by then.
static void glob_call(OP *prev, OP *call) {
    if (prev && prev->op_type == OP_GV && prev->op_next == call && !(prev->op_private & OPpGV_ARRAY))
        prev->op_private |= OPpGV_CALL;
}

// Whether o leaves the chain: it does nothing at run time. A stub in
// scalar context stays, it must produce the undefined value.
static bool does_nothing(OP *o) {
    switch (o->op_type) {
    case OP_NULL: case OP_SCALAR: case OP_LINESEQ: case OP_SCOPE:
        return true;
    case OP_STUB:
        return (o->op_flags & OPf_WANT) == OPf_WANT_LIST;
    default:
        return false;
    }
}

// Gives o its number and applies the rewrites that start at o.
static void visit(OP *o) {
    o->op_seq = next_seq();
    switch (o->op_type) {
    case OP_NEXTSTATE:
        return_from_floor(o);
        // Warnings issued later in the walk carry this statement's line.
        VN_curcop = cCOPx(o);
        break;
    case OP_DBSTATE:
        VN_curcop = cCOPx(o);
        break;
    case OP_CONST: case OP_CONCAT: case OP_JOIN: case OP_UCFIRST:
    case OP_LCFIRST: case OP_UC: case OP_LC: case OP_QUOTEMETA:
        // These already produce a string.
        if (o->op_next && o->op_next->op_type == OP_STRINGIFY) Vorn_op_null(o->op_next);
        const_binop(o);
        break;
    case OP_GV:
        fuse_glob_access(o);
        gv_shift(o);
        break;
    case OP_GREPWHILE: case OP_MAPWHILE: case OP_AND: case OP_OR: {
        LOGOP *logop = cLOGOPx(o);
        while (logop->op_other && logop->op_other->op_type == OP_NULL) logop->op_other = logop->op_other->op_next;
        Vorn_peep(logop->op_other);
        break;
    }
    case OP_COND_EXPR:
        Vorn_peep(cCONDOPx(o)->op_true);
        Vorn_peep(cCONDOPx(o)->op_false);
        break;
    case OP_ENTERLOOP:
        Vorn_peep(cLOOPx(o)->op_redoop);
        Vorn_peep(cLOOPx(o)->op_nextop);
        Vorn_peep(cLOOPx(o)->op_lastop);
        break;
    case OP_MATCH: case OP_QR: case OP_SUBST:
        Vorn_peep(cPMOPx(o)->op_pmreplstart);
        break;
    case OP_EXEC:
        warn_after_exec(o);
        break;
    case OP_RETURN:
        mark_return(o);
        break;
    case OP_HELEM:
        typed_field_access(o);
        break;
    case OP_PADSV:
        declare_assign(o);
        padsv_binop(o);
        break;
    case OP_ANONLIST:
        anonlist_ref(o);
        break;
    case OP_PADAV:
        padav_elem(o);
        break;
    case OP_RV2AV:
        rv2av_elem(o);
        break;
    default:
        break;
    }
}

void Vorn_peep(OP *o) {
    if (!o || o->op_seq) return;
    // 1.
    Vorn_push_scope();
    SAVEOP();
    SAVESPTR(VN_curcop);
    // 2-4.
    OP *oldop = 0;
    for (; o && !o->op_seq; o = o->op_next) {
        VN_op = o;
        if (o->op_type == OP_NULL && is_statement((I32)o->op_targ)) VN_curcop = cCOPx(o);
        if (does_nothing(o) && oldop && o->op_next) {
            oldop->op_next = o->op_next;
            continue;
        }
        visit(o);
        if (o->op_type == OP_ENTERSUB) glob_call(oldop, o);
        oldop = o;
    }
    Vorn_pop_scope();
}
