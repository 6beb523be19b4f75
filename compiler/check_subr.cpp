// check_subr.cpp - check routines of sub calls (prototypes), require and
// eval.
#include "compiler/check_internal.h"

// What a prototype check needs to know about the call.
struct proto_walk {
    OP *o;          // the entersub op
    GV *namegv;     // the glob naming the sub, for messages
    CV *cv;
    const char *proto;
    bool optional;  // past a ';'
    I32 arg;
};

static const char *sub_name(proto_walk *w) {
    SV *name = Vorn_sv_2mortal(Vorn_newSV(0));
    Vorn_gv_efullname3(name, w->namegv, 0);
    return SvPV_nolen(name);
}

// Step 1: the sub operand is the last child. A call through a glob of a
// defined sub with a prototype, not made with &, is checked against it.
static void find_prototype(proto_walk *w, OP *cvop) {
    if (cvop->op_type != OP_RV2CV) return;
    w->o->op_private |= cvop->op_private & OPpENTERSUB_AMPER;
    Vorn_op_null(cvop);
    OP *gvop = vn_first(cvop);
    if (gvop->op_type != OP_GV) return;
    GV *gv = cGVOPx(gvop)->op_gv;
    CV *cv = GvGP(gv) ? GvCVu(gv) : 0;
    if (!cv || !SvPOK(cv) || (w->o->op_private & OPpENTERSUB_AMPER)) return;
    w->cv = cv;
    w->namegv = (CvFLAGS(cv) & CVf_ANON) || !CvGV(cv) ? gv : CvGV(cv);
    w->proto = SvPVX(cv);
}

// The argument at *link is replaced by a reference constructor (or a glob
// lookup) over it.
static OP *wrap_argument(OP **link, OP *arg, I32 type) {
    OP *sibl = arg->op_sibling;
    arg->op_sibling = 0;
    OP *newop = Vorn_newUNOP(type, 0, arg);
    newop->op_sibling = sibl;
    *link = newop;
    return newop;
}

static bool is_any(I32 type, I32 a, I32 b, I32 c) { return type == a || type == b || type == c; }

// A backslash item: the argument must be a variable of that kind and is
// passed as a reference to it.
static OP *backslash_item(proto_walk *w, OP **link, OP *arg) {
    I32 t = arg->op_type;
    const char *want = 0;
    switch (*w->proto++) {
    case '*': if (t != OP_RV2GV) want = "symbol"; break;
    case '&': if (t != OP_RV2CV) want = "sub"; break;
    case '$': if (!is_any(t, OP_RV2SV, OP_PADSV, OP_THREADSV)) want = "scalar"; break;
    case '@': if (t != OP_RV2AV && t != OP_PADAV) want = "array"; break;
    case '%': if (t != OP_RV2HV && t != OP_PADHV) want = "hash"; break;
    default: Vorn_croak("Malformed prototype for %s: %s", sub_name(w), SvPVX(w->cv));
    }
    if (want) vn_bad_type(w->o, w->arg, want, sub_name(w), arg);
    return wrap_argument(link, arg, OP_REFGEN);
}

// Step 3: consumes the prototype characters for one argument. Returns the
// argument (possibly wrapped), or null after "Too many arguments".
static OP *prototype_argument(proto_walk *w, OP **link, OP *arg) {
    for (;;) {
        switch (*w->proto) {
        case '\0':
            return 0;
        case ';':
            w->optional = true;
            w->proto++;
            continue;
        case ' ':
            w->proto++;
            continue;
        case '$':
            w->proto++;
            w->arg++;
            Vorn_scalar(arg);
            return arg;
        case '@':
        case '%':
            // Takes the rest of the arguments.
            w->arg++;
            Vorn_list(arg);
            return arg;
        case '&':
            w->proto++;
            w->arg++;
            if (arg->op_type != OP_REFGEN && arg->op_type != OP_UNDEF)
                vn_bad_type(w->o, w->arg, "block", sub_name(w), arg);
            return arg;
        case '*':
            w->proto++;
            w->arg++;
            if (arg->op_type != OP_RV2GV) arg = wrap_argument(link, arg, OP_RV2GV);
            return wrap_argument(link, arg, OP_REFGEN);
        case '\\':
            w->proto++;
            w->arg++;
            return backslash_item(w, link, arg);
        default:
            Vorn_croak("Malformed prototype for %s: %s", sub_name(w), SvPVX(w->cv));
        }
    }
}

OP *Vorn_ck_subr(OP *o) {
    // The arguments follow the mark of the (nulled) list.
    OP *first = vn_first(o);
    OP **link = first->op_sibling ? &cUNOPx(o)->op_first->op_sibling : &cUNOPx(first)->op_first->op_sibling;
    OP *arg = *link;
    OP *cvop = arg;
    while (cvop->op_sibling) cvop = cvop->op_sibling;

    proto_walk w = {o, 0, 0, 0, false, 0};
    // 1.
    find_prototype(&w, cvop);
    // 2.
    o->op_private |= (U8)(VN_hints & HINT_STRICT_REFS);
    if ((VN_vorndb & DBf_SUB) && VN_curstash != VN_debstash) o->op_private |= OPpENTERSUB_DB;

    // 3.
    while (arg != cvop) {
        if (w.proto) {
            arg = prototype_argument(&w, link, arg);
            if (!arg) return vn_too_many_arguments(o, sub_name(&w));
        } else {
            Vorn_list(arg);
        }
        Vorn_mod(arg, OP_ENTERSUB);
        link = &arg->op_sibling;
        arg = arg->op_sibling;
    }

    // 4.
    if (w.proto && !w.optional && *w.proto && !strchr("@%;", *w.proto))
        return vn_too_few_arguments(o, sub_name(&w));
    return o;
}

// require Foo::Bar loads Foo/Bar.vm.
OP *Vorn_ck_require(OP *o) {
    OP *kid = (o->op_flags & OPf_KIDS) ? vn_first(o) : 0;
    if (vn_is_bareword(kid)) {
        SV *name = cSVOPx(kid)->op_sv;
        STRLEN len;
        const char *s = SvPV(name, len);
        SV *path = Vorn_newSV(len + 4);
        Vorn_sv_setpvn(path, "", 0);
        for (STRLEN i = 0; i < len; i++) {
            if (s[i] == ':' && i + 1 < len && s[i + 1] == ':') {
                Vorn_sv_catpvn(path, "/", 1);
                i++;
            } else {
                Vorn_sv_catpvn(path, s + i, 1);
            }
        }
        Vorn_sv_catpvn(path, ".vm", 3);
        path->flags |= SVf_READONLY;
        cSVOPx(kid)->op_sv = path;
        Vorn_sv_free(name);
    }
    return Vorn_ck_fun(o);
}

// eval BLOCK: the block becomes an entertry ... leavetry sequence.
static OP *eval_block(OP *o, OP *block) {
    cUNOPx(o)->op_first = 0;
    o->op_flags &= (U8)~OPf_KIDS;
    Vorn_op_free(o);
    LOGOP *enter = (LOGOP *)vn_op_alloc(sizeof(LOGOP), OP_ENTERTRY, 0);
    enter->op_next = (OP *)enter;
    o = Vorn_prepend_elem(OP_LINESEQ, (OP *)enter, block);
    vn_retype(o, OP_LEAVETRY);
    enter->op_other = o;
    return o;
}

OP *Vorn_ck_eval(OP *o) {
    VN_hints |= HINT_BLOCK_SCOPE;
    if (o->op_flags & OPf_KIDS) {
        OP *kid = vn_first(o);
        if (!kid) {
            o->op_flags &= (U8)~OPf_KIDS;
            Vorn_op_null(o);
        } else if (kid->op_type == OP_LINESEQ) {
            return eval_block(o, kid);
        } else {
            Vorn_scalar(kid);
        }
    } else {
        Vorn_op_free(o);
        // The new op passes through this routine with its operand.
        return Vorn_newUNOP(OP_ENTEREVAL, 0, vn_defsv());
    }
    // The string is compiled at run time under the hints in force here.
    o->op_targ = VN_hints;
    return o;
}
