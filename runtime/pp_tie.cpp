// pp_tie.cpp - tie, untie, tied and dbmclose.
//
// tie VARIABLE, CLASS, LIST calls the class's constructor for the
// variable's kind (TIESCALAR, TIEARRAY, TIEHASH or TIEHANDLE) with the
// class and the list, and when it returns an object, binds the variable to
// it: an array or hash gets tie magic 'P', a scalar or a handle 'q', each
// holding the object. From then on the variable's accesses are method
// calls on that object (values/mg_tie.cpp; a tied handle is dispatched by
// the handle ops themselves).
#include "values/mg_internal.h"

static bool is_aggregate(SV *sv) { return SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV; }

static int tie_kind(SV *var) { return is_aggregate(var) ? 'P' : 'q'; }

static const char *constructor_for(SV *var) {
    switch (SvTYPE(var)) {
    case SVt_PVHV: return "TIEHASH";
    case SVt_PVAV: return "TIEARRAY";
    case SVt_PVGV: return "TIEHANDLE";
    default: return "TIESCALAR";
    }
}

// The handle ops look for the record themselves; on a glob it carries no
// value hooks, so that reading or assigning the glob stays what it was.
static void bind(SV *var, SV *obj) {
    int how = tie_kind(var);
    Vorn_sv_unmagic(var, how);
    Vorn_sv_magic(var, obj, how, 0, 0);
    if (SvTYPE(var) == SVt_PVGV) {
        MAGIC *mg = Vorn_mg_find(var, how);
        mg->mgvirtual = 0;
        Vorn_mg_magical(var);
    }
}

// The constructor runs on a stack set of its own with the class first,
// as a method call; its result stays alive as a temporary of the caller.
static SV *construct(const char *method, SV **args, I32 n) {
    Vorn_push_stackinfo(SI_MAGIC);
    SV **sp = VN_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, n);
    for (I32 i = 0; i < n; i++) *++sp = args[i];
    PUTBACK;
    I32 count = vorn_call_method(method, G_SCALAR);
    SV *obj = count > 0 ? *VN_stack_sp : &VN_sv_undef;
    VN_stack_sp -= count;
    Vorn_pop_stackinfo();
    return obj;
}

OP *Vorn_pp_tie(void) {
    I32 markix = POPMARK;
    SV **mark = VN_stack_base + markix;
    I32 items = (I32)(VN_stack_sp - mark);
    if (items < 2) Vorn_croak("Not enough arguments for tie");
    SV *var = mark[1];
    // The arguments leave the stack before the call: the nested run may
    // grow and move the argument stack.
    ENTER;
    SV **args = (SV **)malloc((size_t)(items - 1) * sizeof(SV *));
    memcpy(args, mark + 2, (size_t)(items - 1) * sizeof(SV *));
    SAVEFREEPV(args);
    VN_stack_sp = mark;
    SV *obj = construct(constructor_for(var), args, items - 1);
    if (Vorn_sv_isobject(obj)) bind(var, obj);
    LEAVE;
    SV **sp = VN_stack_sp;
    EXTEND(sp, 1);
    *++sp = obj;
    VN_stack_sp = sp;
    return VN_op->op_next;
}

static MAGIC *tie_record(SV *sv) {
    return SvMAGICAL(sv) ? Vorn_mg_find(sv, tie_kind(sv)) : 0;
}

// Other references to the object keep it alive after the variable lets
// go of it, which is seldom what the program meant.
static void warn_inner_references(MAGIC *mg) {
    if (!mg || !mg->mgobj || !SvROK(mg->mgobj)) return;
    U32 refs = SvREFCNT(SvRV(mg->mgobj));
    if (refs > 1 && Vorn_ckwarn(WARN_MISC))
        Vorn_warner(WARN_MISC, "untie attempted while %lu inner references still exist", (unsigned long)(refs - 1));
}

OP *Vorn_pp_untie(void) {
    SV *sv = *VN_stack_sp;
    warn_inner_references(tie_record(sv));
    Vorn_sv_unmagic(sv, tie_kind(sv));
    *VN_stack_sp = &VN_sv_yes;
    return VN_op->op_next;
}

OP *Vorn_pp_tied(void) {
    SV *sv = *VN_stack_sp;
    MAGIC *mg = tie_record(sv);
    *VN_stack_sp = mg && mg->mgobj ? Vorn_sv_mortalcopy(mg->mgobj) : &VN_sv_undef;
    return VN_op->op_next;
}

OP *Vorn_pp_dbmclose(void) { return Vorn_pp_untie(); }
