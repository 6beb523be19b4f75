// overload.cpp - operator overloading: the method names, a class's
// overload table, and the dispatcher every overloadable operator calls.
//
// A class overloads an operator by having a method named "(" followed by
// the operator's name ("(+", "(<=>"); the method "()" marks the class as
// overloading at all, and its glob's scalar is the fallback setting. The
// table collects those methods once per class and generation. The
// dispatcher first decides (Vorn_amagic_choose), then acts: a direct
// method, a substitution through a related method, nomethod, or the
// ordinary operator.
#include "values/gv_internal.h"

const char *const VN_AMG_names[AMG_COUNT] = {
    "fallback", "abs", "bool", "nomethod", "\"\"", "0+",
    "+", "+=", "-", "-=", "*", "*=", "/", "/=", "%", "%=", "**", "**=",
    "<<", "<<=", ">>", ">>=", "&", "&=", "|", "|=", "^", "^=",
    "<", "<=", ">", ">=", "==", "!=", "<=>", "cmp",
    "lt", "le", "gt", "ge", "eq", "ne",
    "!", "~", "++", "--", "atan2", "cos", "sin", "exp", "log", "sqrt",
    "x", "x=", ".", ".=", "=", "neg",
    "${}", "@{}", "%{}", "*{}", "&{}", "<>",
};
static_assert(AMG_ITER == 63 && AMG_COPY == 56 && AMG_NUM_CMP == 34, "overload method numbers");

// ---------------------------------------------------------------------
// The overload table of a class

static bool table_current(const AMT *amt) {
    return amt->was_ok_sub == VN_sub_generation && amt->was_ok_am == VN_amagic_generation;
}

// Step 2: an outdated table gives back its code values and goes.
static void discard_table(HV *stash, MAGIC *mg) {
    AMT *amt = (AMT *)mg->mgptr;
    if (amt && (amt->flags & AMTf_AMAGIC)) {
        for (int i = 1; i < AMG_COUNT; i++) {
            CV *cv = amt->table[i];
            amt->table[i] = 0;
            Vorn_sv_free((SV *)cv);
        }
    }
    Vorn_sv_unmagic((SV *)stash, 'c');
}

// The stub the overloading module installs for an operator given by method
// name instead of by code.
static bool is_name_stub(CV *cv) {
    GV *gv = CvGV(cv);
    if (!gv || !GvXPVGV(gv) || GvNAMELEN(gv) != 3 || memcmp(GvNAME(gv), "nil", 3) != 0) return false;
    HV *stash = GvSTASH(gv);
    return stash && HvNAME(stash) && strcmp(HvNAME(stash), "overload") == 0;
}

// Step 4 for one operator: the code of "(op", inherited, never creating
// entries; a name stub is resolved through its glob's scalar.
static CV *operator_method(HV *stash, int method) {
    char name[16];
    name[0] = '(';
    strcpy(name + 1, VN_AMG_names[method]);
    GV *gv = Vorn_gv_fetchmeth(stash, name, (STRLEN)strlen(name), -1);
    CV *cv = gv ? GvCV(gv) : 0;
    if (!cv || !is_name_stub(cv)) return cv;

    SV *namesv = GvSV(gv);
    const char *mname = namesv && SvPOK(namesv) ? SvPVX(namesv) : 0;
    GV *ngv = mname ? Vorn_gv_fetchmethod_autoload(stash, mname, 0) : 0;
    if (ngv && (SV *)ngv != &VN_sv_yes && GvCV(ngv)) return GvCV(ngv);
    // A cached "(op" method is an import stub that was never defined.
    if (GvCVGEN(gv))
        Vorn_croak("Stub found while resolving method `%.256s' overloading `%s' in package `%.256s'",
                   mname ? mname : "???", VN_AMG_names[method], HvNAME(stash));
    Vorn_croak("Cannot resolve method `%.256s' overloading `%s' in package `%.256s'", mname ? mname : "???",
               VN_AMG_names[method], HvNAME(stash));
}

// Step 3: the fallback setting is the scalar of the "()" glob.
static I32 fallback_of(GV *gv) {
    SV *sv = GvSV(gv);
    if (!sv) return AMGfallNO;
    if (SvTRUE(sv)) return AMGfallYES;
    return SvOK(sv) ? AMGfallNEVER : AMGfallNO;
}

// Steps 3 to 5: builds the table and stores it in the stash's 'c' magic.
static AMT *build_table(HV *stash) {
    AMT amt;
    memset(&amt, 0, sizeof amt);
    amt.was_ok_sub = VN_sub_generation;
    amt.was_ok_am = VN_amagic_generation;
    amt.fallback = AMGfallNO;
    bool filled = false;
    GV *gv = Vorn_gv_fetchmeth(stash, "()", 2, -1);
    if (gv) {
        amt.fallback = fallback_of(gv);
        // The references are taken only once every method is known: a
        // name stub that cannot be resolved croaks half-way.
        for (int i = 1; i < AMG_COUNT; i++) {
            amt.table[i] = operator_method(stash, i);
            if (amt.table[i]) filled = true;
        }
    }
    if (filled) {
        for (int i = 1; i < AMG_COUNT; i++) Vorn_sv_newref((SV *)amt.table[i]);
        amt.flags = AMTf_AMAGIC;
        Vorn_sv_magic((SV *)stash, 0, 'c', (const char *)&amt, (I32)sizeof amt);
    } else {
        Vorn_sv_magic((SV *)stash, 0, 'c', (const char *)&amt, (I32)AMT_SHORT_SIZE);
    }
    MAGIC *mg = Vorn_mg_find((SV *)stash, 'c');
    return mg ? (AMT *)mg->mgptr : 0;
}

// The class's table for the current generations (step 1), rebuilt when
// either moved.
static AMT *current_table(HV *stash) {
    MAGIC *mg = Vorn_mg_find((SV *)stash, 'c');
    if (mg && mg->mgptr) {
        AMT *amt = (AMT *)mg->mgptr;
        if (table_current(amt)) return amt;
    }
    if (mg) discard_table(stash, mg);
    return build_table(stash);
}

int Vorn_Gv_AMupdate(HV *stash) {
    if (!stash) return 0;
    AMT *amt = current_table(stash);
    return amt && (amt->flags & AMTf_AMAGIC);
}

// The table of an operand: that of the class of the object it refers to,
// when it is marked overloaded and the class has overloading.
static AMT *table_of(SV *sv) {
    if (!sv || !SvAMAGIC(sv) || !SvROK(sv)) return 0;
    SV *obj = SvRV(sv);
    if (!obj || !SvOBJECT(obj) || !SvSTASH(obj)) return 0;
    AMT *amt = current_table(SvSTASH(obj));
    return amt && (amt->flags & AMTf_AMAGIC) ? amt : 0;
}

// ---------------------------------------------------------------------
// Choosing the method

static void use_entry(AMGCHOICE *c, AMT *t, int off, int lr) {
    c->cv = t->table[off];
    c->off = off;
    c->lr = lr;
}

// The first of the listed entries that exists (-1 ends the list).
static bool use_first(AMGCHOICE *c, AMT *t, const int *offs) {
    for (; *offs >= 0; offs++) {
        if (t->table[*offs]) {
            use_entry(c, t, *offs, 0);
            return true;
        }
    }
    return false;
}

// Step 2: substitutions for a unary operation on the left operand. Returns
// the outcome, or -1 when nothing serves.
static int substitute_unary(AMGCHOICE *c, AMT *t, SV *left, int method, bool *force_cpy) {
    static const int for_bool[] = {AMG_NUMER, AMG_STRING, -1};
    static const int for_numer[] = {AMG_STRING, AMG_BOOL, -1};
    static const int for_string[] = {AMG_NUMER, AMG_BOOL, -1};
    static const int for_not[] = {AMG_BOOL, AMG_NUMER, AMG_STRING, -1};
    switch (method) {
    case AMG_INC:
    case AMG_DEC: {
        // x++ is x += 1, else x = x + 1; either way x must not share.
        int assign_form = method == AMG_INC ? AMG_ADD_ASSIGN : AMG_SUBTRACT_ASSIGN;
        if (t->table[assign_form]) {
            use_entry(c, t, assign_form, -1);
        } else if (t->table[assign_form - 1]) {
            use_entry(c, t, assign_form - 1, -1);
            c->postpr = 1;
        } else {
            return -1;
        }
        *force_cpy = true;
        c->right = &VN_sv_yes;
        c->assign = 1;
        return AMGo_CALL;
    }
    case AMG_BOOL: return use_first(c, t, for_bool) ? AMGo_CALL : -1;
    case AMG_NUMER: return use_first(c, t, for_numer) ? AMGo_CALL : -1;
    case AMG_STRING: return use_first(c, t, for_string) ? AMGo_CALL : -1;
    case AMG_NOT:
        if (!use_first(c, t, for_not)) return -1;
        c->postpr = 1;
        return AMGo_CALL;
    case AMG_COPY: {
        // A plain referent is copied directly; anything else needs "=".
        SV *obj = SvRV(left);
        return !SvROK(obj) && SvTYPE(obj) <= SVt_PVMG ? AMGo_COPY : -1;
    }
    case AMG_ABS: {
        int cmp = t->table[AMG_NUM_LT] ? AMG_NUM_LT : t->table[AMG_NUM_CMP] ? AMG_NUM_CMP : -1;
        int negate = t->table[AMG_NEG] ? AMG_NEG : t->table[AMG_SUBTRACT] ? AMG_SUBTRACT : -1;
        if (cmp < 0 || negate < 0) return -1;
        use_entry(c, t, negate, 0);
        c->abs_cmp = cmp;
        if (negate == AMG_SUBTRACT) {
            c->zero_left = 1;  // 0 - x
            c->lr = 1;
        }
        return AMGo_ABS;
    }
    case AMG_NEG:
        if (!t->table[AMG_SUBTRACT]) return -1;
        use_entry(c, t, AMG_SUBTRACT, 1);
        c->zero_left = 1;
        return AMGo_CALL;
    case AMG_TO_SV:
    case AMG_TO_AV:
    case AMG_TO_HV:
    case AMG_TO_GV:
    case AMG_TO_CV:
    case AMG_ITER:
        return AMGo_RESULT;  // the caller dereferences as usual
    default:
        return -1;
    }
}

// Step 4: comparisons through "<=>" and "cmp".
static int comparison_base(int method) {
    if (method >= AMG_NUM_LT && method <= AMG_NUM_NE) return AMG_NUM_CMP;
    if (method >= AMG_STR_LT && method <= AMG_STR_NE) return AMG_STR_CMP;
    return -1;
}

// Step 4 for a binary operation, in the table t (lr: which operand's).
static int substitute_binary(AMGCHOICE *c, AMT *t, int method, int lr) {
    // Concatenation and repetition convert their operands to strings.
    if (method == AMG_CONCAT || method == AMG_CONCAT_ASSIGN || method == AMG_REPEAT ||
        method == AMG_REPEAT_ASSIGN)
        return AMGo_RESULT;
    int base = comparison_base(method);
    if (base < 0 || !t->table[base]) return -1;
    use_entry(c, t, base, lr);
    c->postpr = 1;
    return AMGo_CALL;
}

// Step 5: nomethod of the left table, else of the last one consulted.
static int no_method_found(AMGCHOICE *c, AMT *ltab, AMT *last, bool *force_cpy) {
    if (ltab && ltab->table[AMG_NOMETHOD]) {
        use_entry(c, ltab, AMG_NOMETHOD, -1);
    } else if (last && last->table[AMG_NOMETHOD]) {
        use_entry(c, last, AMG_NOMETHOD, 1);
    } else {
        return last && last->fallback >= AMGfallYES ? AMGo_RESULT : AMGo_CROAK;
    }
    c->notfound = 1;
    if (c->assign) *force_cpy = true;
    return AMGo_CALL;
}

// Step 6's condition: the method will change its left operand in place.
static void decide_copy(AMGCHOICE *c, int method, int assignshift, bool force_cpy) {
    bool mutator = c->off == method + assignshift && (c->assign || method == AMG_INC || method == AMG_DEC);
    c->copy_left = c->outcome == AMGo_CALL && (mutator || force_cpy);
}

static int choose(SV *left, SV *right, int method, int flags, AMGCHOICE *c, bool *force_cpy) {
    int assignshift = (flags & AMGf_assign) ? 1 : 0;
    AMT *ltab = (flags & AMGf_noleft) ? 0 : table_of(left);
    AMT *last = ltab;

    // Step 1: the left operand's own method (an assignment form may fall
    // back to the plain one).
    if (ltab) {
        int off = method + assignshift;
        if (!ltab->table[off] && assignshift && ltab->fallback > AMGfallNEVER) off = method;
        if (ltab->table[off]) {
            use_entry(c, ltab, off, -1);
            return AMGo_CALL;
        }
    }
    // Step 2.
    if (ltab && ltab->fallback > AMGfallNEVER && (flags & AMGf_unary)) {
        int outcome = substitute_unary(c, ltab, left, method, force_cpy);
        return outcome >= 0 ? outcome : no_method_found(c, ltab, last, force_cpy);
    }
    // Step 3: the right operand's method, never an assignment form.
    AMT *rtab = (flags & AMGf_noright) ? 0 : table_of(right);
    if (rtab) {
        last = rtab;
        if (rtab->table[method]) {
            use_entry(c, rtab, method, 1);
            return AMGo_CALL;
        }
    }
    // Step 4.
    if (!(flags & AMGf_unary)) {
        int outcome = -1;
        if (ltab && ltab->fallback > AMGfallNEVER) outcome = substitute_binary(c, ltab, method, -1);
        else if (rtab && rtab->fallback > AMGfallNEVER) outcome = substitute_binary(c, rtab, method, 1);
        if (outcome >= 0) return outcome;
    }
    // Step 5.
    return no_method_found(c, ltab, last, force_cpy);
}

int Vorn_amagic_choose(SV *left, SV *right, int method, int flags, AMGCHOICE *c) {
    memset(c, 0, sizeof *c);
    c->off = -1;
    c->right = right;
    int assignshift = (flags & AMGf_assign) ? 1 : 0;
    c->assign = assignshift;
    if (method < 0 || method + assignshift >= AMG_COUNT) return c->outcome = AMGo_RESULT;
    bool force_cpy = false;
    c->outcome = choose(left, right, method, flags, c, &force_cpy);
    if (c->outcome != AMGo_CALL && c->outcome != AMGo_ABS) c->cv = 0;
    decide_copy(c, method, assignshift, force_cpy);
    return c->outcome;
}

// ---------------------------------------------------------------------
// Acting on the choice

static VORN_NORETURN void croak_no_method(SV *left, SV *right, int method, int flags) {
    int assignshift = (flags & AMGf_assign) ? 1 : 0;
    bool unary = (flags & AMGf_unary) != 0;
    bool lo = left && SvAMAGIC(left) && SvROK(left);
    bool ro = right && SvAMAGIC(right) && SvROK(right);
    const char *lname = lo && HvNAME(SvSTASH(SvRV(left))) ? HvNAME(SvSTASH(SvRV(left))) : "";
    const char *rname = ro && HvNAME(SvSTASH(SvRV(right))) ? HvNAME(SvSTASH(SvRV(right))) : "";
    SV *msg = Vorn_sv_2mortal(Vorn_newSVpvf(
        "Operation `%s': no method found,%sargument %s%s%s%s", VN_AMG_names[method + assignshift],
        unary ? " " : "\n\tleft ", lo ? "in overloaded package " : "has no overloaded magic", lname,
        ro ? ",\n\tright argument in overloaded package "
           : (unary ? "" : ",\n\tright argument has no overloaded magic"),
        rname));
    Vorn_croak("%s", SvPVX(msg));
}

// The copy constructor for a plain referent: a copy blessed into the same
// class. It is an object like any blessed value and counts as one.
static SV *copy_plain_referent(SV *rv) {
    SV *obj = SvRV(rv);
    SV *copy = Vorn_newSVsv(obj);
    SvUPGRADE(copy, SVt_PVMG);
    if (!SvOBJECT(copy)) {
        copy->flags |= SVs_OBJECT;
        SvSTASH(copy) = (HV *)Vorn_sv_newref((SV *)SvSTASH(obj));
        VN_sv_objcount++;
    }
    return copy;
}

// abs: whether the operand is below 0, asked of the class's own "<" (or
// "<=>") without the right operand's overloading.
static bool below_zero(SV *left, int cmp) {
    SV *zero = Vorn_sv_2mortal(Vorn_newSViv(0));
    SV *res = Vorn_amagic_call(left, zero, cmp, AMGf_noright);
    if (!res) return false;
    return cmp == AMG_NUM_LT ? SvTRUE(res) != 0 : SvNV(res) < 0;
}

// Step 6: a method that changes its operand in place must not change the
// other references to the same object: the operand gets a private copy
// through the copy constructor first.
static void make_private(SV *rv) {
    if (!SvROK(rv)) return;
    SV *obj = SvRV(rv);
    if (SvREFCNT(obj) <= 1) return;
    SV *copy = Vorn_amagic_call(rv, &VN_sv_undef, AMG_COPY, AMGf_noright | AMGf_unary);
    // Without any copy constructor the method works on the shared value.
    if (!copy) return;
    SvRV(rv) = copy;
    Vorn_sv_free(obj);
}

static SV *bool_sv(bool b) { return b ? &VN_sv_yes : &VN_sv_no; }

// Step 8.
static SV *post_process(const AMGCHOICE *c, SV *left, SV *res, int method) {
    if (!res) res = &VN_sv_undef;
    if (c->postpr) {
        switch (method) {
        case AMG_NUM_LT: case AMG_STR_LT: return bool_sv(SvIV(res) < 0);
        case AMG_NUM_LE: case AMG_STR_LE: return bool_sv(SvIV(res) <= 0);
        case AMG_NUM_GT: case AMG_STR_GT: return bool_sv(SvIV(res) > 0);
        case AMG_NUM_GE: case AMG_STR_GE: return bool_sv(SvIV(res) >= 0);
        case AMG_NUM_EQ: case AMG_STR_EQ: return bool_sv(SvIV(res) == 0);
        case AMG_NUM_NE: case AMG_STR_NE: return bool_sv(SvIV(res) != 0);
        case AMG_INC:
        case AMG_DEC:
            if (res != left) Vorn_sv_setsv(left, res);
            return left;
        case AMG_NOT: return bool_sv(!SvTRUE(res));
        default: break;
        }
    }
    if (method == AMG_COPY) {
        if (!SvROK(res)) Vorn_croak("Copy method did not return a reference");
        return Vorn_sv_newref(SvRV(res));
    }
    return res;
}

SV *Vorn_amagic_call(SV *left, SV *right, int method, int flags) {
    AMGCHOICE c;
    switch (Vorn_amagic_choose(left, right, method, flags, &c)) {
    case AMGo_RESULT: return 0;
    case AMGo_COPY: return copy_plain_referent(left);
    case AMGo_CROAK: croak_no_method(left, right, method, flags);
    case AMGo_ABS:
        // The comparison runs Vorn code, which may rebuild the table the
        // chosen method came from.
        Vorn_sv_2mortal(Vorn_sv_newref((SV *)c.cv));
        if (!below_zero(left, c.abs_cmp)) return left;
        break;
    default: break;
    }

    SV *l = left;
    SV *r = c.right ? c.right : &VN_sv_undef;
    if (c.zero_left) {
        r = left;
        l = Vorn_sv_2mortal(Vorn_newSViv(0));
    }
    if (c.copy_left) make_private(l);
    int assignshift = (flags & AMGf_assign) ? 1 : 0;
    SV *marker = c.lr > 0 ? &VN_sv_yes : c.assign ? &VN_sv_undef : &VN_sv_no;
    SV *opname = c.notfound ? Vorn_sv_2mortal(Vorn_newSVpv(VN_AMG_names[method + assignshift], 0)) : 0;
    SV *res = c.lr > 0 ? vorn_amagic_invoke(c.cv, r, l, marker, opname)
                       : vorn_amagic_invoke(c.cv, l, r, marker, opname);
    return post_process(&c, l, res, method);
}
