// fold.cpp - constant folding and integer-op selection, and constant
// lists.
//
// A foldable op over constants is evaluated by running its real run
// functions at compile time, so that results, warnings and errors are
// exactly those of run time; an error raised meanwhile dies through the
// normal path and ends the compilation.
#include "compiler/check_internal.h"

// String comparisons and case changes under the locale hint depend on the
// locale in force at run time.
static bool locale_dependent(OP *o) {
    switch (o->op_type) {
    case OP_SPRINTF: case OP_UCFIRST: case OP_LCFIRST: case OP_UC: case OP_LC:
    case OP_SLT: case OP_SGT: case OP_SLE: case OP_SGE: case OP_SCMP:
        return (o->op_private & OPpLOCALE) != 0;
    default:
        return false;
    }
}

// Step 3: every op that runs before o in its subtree only produces a
// constant or shapes a list. Threads the subtree on the way.
static bool only_constants_before(OP *o) {
    for (OP *curop = LINKLIST(o); curop != o; curop = LINKLIST(curop)) {
        switch (curop->op_type) {
        case OP_CONST: case OP_LIST: case OP_SCALAR: case OP_NULL: case OP_PUSHMARK:
            break;
        default:
            return false;
        }
    }
    return true;
}

static bool is_immortal(SV *sv) { return sv == &VN_sv_undef || sv == &VN_sv_yes || sv == &VN_sv_no; }

// Step 4: runs the subtree and returns the value it left, owned by the
// caller.
static SV *evaluate(OP *o) {
    OP *start = LINKLIST(o);
    o->op_next = 0;
    // The compiler may be running inside an op (require, eval): that op
    // goes on from VN_op afterwards.
    OP *saved_op = VN_op;
    VN_op = start;
    VN_runops();
    VN_op = saved_op;
    SV *sv = *VN_stack_sp--;
    if (o->op_targ && sv == VN_curpad[o->op_targ]) {
        // The op's own target: the pad slot gets a fresh temporary.
        Vorn_pad_swipe((I32)o->op_targ);
    } else if (SvTEMP(sv)) {
        // A mortal: keep it beyond the next flush of temporaries.
        Vorn_sv_newref(sv);
        sv->flags &= ~SVs_MORTAL;
    } else if (!is_immortal(sv)) {
        Vorn_sv_newref(sv);
    }
    return sv;
}

// A double with an exact integer value becomes an integer, except for a
// negation (-2.0 stays a double); otherwise the integer form computed by
// the test is dropped again.
static SV *smush_to_integer(SV *sv, I32 type) {
    if ((sv->flags & (SVf_INT_OK | SVf_NUM_OK | SVf_STR_OK)) != SVf_NUM_OK || type == OP_NEGATE) return sv;
    IV iv = SvIV(sv);
    if ((NV)iv == SvNVX(sv)) {
        Vorn_sv_free(sv);
        return Vorn_newSViv(iv);
    }
    sv->flags &= ~(SVf_INT_OK | SVp_INT_OK);
    return sv;
}

static OP *fold(OP *o) {
    I32 type = o->op_type;
    SV *sv = evaluate(o);
    Vorn_op_free(o);
    if (type == OP_RV2GV) {
        OP *gvop = Vorn_newGVOP(OP_GV, 0, (GV *)sv);
        Vorn_sv_free(sv);  // the gv op took its own reference
        return gvop;
    }
    return Vorn_newSVOP(OP_CONST, 0, is_immortal(sv) ? sv : smush_to_integer(sv, type));
}

// Step 5: an op whose operands are all integers may use the integer
// version even without the integer hint (division excepted: 7/2 is 3.5).
static bool integer_operands(OP *o) {
    if (o->op_type == OP_DIVIDE || !(o->op_flags & OPf_KIDS)) return false;
    for (OP *kid = vn_first(o); kid; kid = kid->op_sibling) {
        if (kid->op_type == OP_CONST) {
            if (!(cSVOPx(kid)->op_sv->flags & SVf_INT_OK)) return false;
        } else if (!(VN_opargs[kid->op_type] & OA_RETINTEGER)) {
            return false;
        }
    }
    return true;
}

OP *Vorn_fold_constants(OP *o) {
    I32 type = o->op_type;
    // 1.
    if (VN_opargs[type] & OA_RETSCALAR) Vorn_scalar(o);
    if ((VN_opargs[type] & OA_TARGET) && !o->op_targ) o->op_targ = (U32)Vorn_pad_alloc(type, SVs_PAD_TEMP);
    // 2.
    if ((VN_opargs[type] & OA_OTHERINT) && (VN_hints & HINT_INTEGER)) vn_retype(o, ++type);
    // 3.
    if ((VN_opargs[type] & OA_FOLDCONST) && !VN_error_count && !locale_dependent(o) && only_constants_before(o))
        return fold(o);
    // 5.
    if ((VN_opargs[type] & OA_OTHERINT) && !(VN_hints & HINT_INTEGER) && integer_operands(o)) vn_retype(o, type + 1);
    return o;
}

OP *Vorn_gen_constant_list(OP *o) {
    I32 oldtmps_floor = VN_tmps_floor;
    Vorn_list(o);
    if (VN_error_count) return o;

    // Run the list between a mark and the anonymous-list constructor, which
    // leaves one array holding the values.
    OP *start = LINKLIST(o);
    o->op_next = 0;
    OP *saved_op = VN_op;
    VN_op = start;
    Vorn_pp_pushmark();
    VN_op = start;
    VN_runops();
    VN_op = start;
    Vorn_pp_anonlist();
    VN_op = saved_op;
    VN_tmps_floor = oldtmps_floor;

    SV *av = *VN_stack_sp--;
    vn_retype(o, OP_RV2AV);
    OP *old = vn_first(o);
    OP *konst = Vorn_newSVOP(OP_CONST, 0, Vorn_newRV(av));
    konst->op_sibling = old->op_sibling;
    cUNOPx(o)->op_first = konst;
    old->op_sibling = 0;
    Vorn_op_free(old);
    o->op_next = 0;
    Vorn_linklist(o);
    return Vorn_list(o);
}
