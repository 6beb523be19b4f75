// pp_warn.cpp - the warn and die operators: the message from the list,
// the rethrow of $@ when the list is empty, and references as exceptions.
#include "runtime/ctl_internal.h"

// The list's message: one item's string, or all items joined with no
// separator (the stack is then cut to one item). A single reference is
// kept as it is for die; *single receives the single item, if any.
static const char *list_message(bool keep_ref, SV **single) {
    SV **sp = VN_stack_sp;
    SV **mark = VN_stack_base + POPMARK;
    STRLEN len;
    *single = 0;
    if (sp - mark == 1) {
        SV *sv = *sp;
        *single = sv;
        if (keep_ref && SvROK(sv)) return 0;
        return SvPV(sv, len);
    }
    SV *targ = Vorn_sv_newmortal();
    Vorn_do_join(targ, &VN_sv_no, mark, sp);
    // The joined message takes the place of the list, in its first slot.
    I32 markix = (I32)(mark - VN_stack_base);
    sp = mark;
    EXTEND(sp, 1);
    mark = VN_stack_base + markix;
    mark[1] = targ;
    VN_stack_sp = mark + 1;
    return SvPV(targ, len);
}

static inline bool is_empty(const char *s) { return !s || !*s; }

// $@ as a string: upgraded so that it has a string slot.
static SV *error_string(void) {
    SV *err = vn_errsv();
    if (err) SvUPGRADE(err, SVt_PV);
    return err;
}

OP *Vorn_pp_warn(void) {
    SV *single;
    const char *msg = list_message(false, &single);
    if (is_empty(msg)) {
        SV *err = error_string();
        if (err && SvPOK(err) && SvCUR(err)) Vorn_sv_catpv(err, "\t...caught");
        msg = err ? SvPV_nolen(err) : 0;
    }
    if (is_empty(msg)) msg = "Warning: something's wrong";
    Vorn_warn("%s", msg);
    *VN_stack_sp = &VN_sv_yes;
    return VN_op->op_next;
}

// An object in $@ whose class has PROPAGATE is asked for the exception
// to rethrow: PROPAGATE($@, file, line), trapped, keeping $@.
static void propagate(SV *err) {
    GV *gv = Vorn_gv_fetchmethod(SvSTASH(SvRV(err)), "PROPAGATE");
    if (!gv) return;
    GV *filegv = VN_curcop->cop_filegv;
    SV *file = Vorn_sv_2mortal(filegv && GvGP(filegv) && GvSV(filegv) ? Vorn_newSVsv(GvSV(filegv)) : Vorn_newSV(0));
    SV *line = Vorn_sv_2mortal(Vorn_newSViv((IV)VN_curcop->cop_line));
    SV **sp = VN_stack_sp;
    EXTEND(sp, 3);
    PUSHMARK(sp);
    *++sp = err;
    *++sp = file;
    *++sp = line;
    VN_stack_sp = sp;
    vorn_call_sv(SvTYPE(gv) == SVt_PVGV ? (SV *)GvCV(gv) : (SV *)gv, G_SCALAR | G_EVAL | G_KEEPERR);
    Vorn_sv_setsv(err, *VN_stack_sp--);
}

OP *Vorn_pp_die(void) {
    SV *single;
    const char *msg = list_message(true, &single);
    const char *pat = "%s";
    if (is_empty(msg)) {
        SV *err = error_string();
        bool ref = single ? SvROK(single) != 0 : (err && SvROK(err));
        if (ref) {
            // The reference itself is the exception.
            if (single) {
                if (err != single) Vorn_sv_setsv(err, single);
            } else if (Vorn_sv_isobject(err)) {
                propagate(err);
            }
            pat = 0;
        } else {
            if (err && SvPOK(err) && SvCUR(err)) Vorn_sv_catpv(err, "\t...propagated");
            msg = err ? SvPV_nolen(err) : 0;
        }
    }
    if (is_empty(msg)) msg = "Died";
    if (!pat) return Vorn_die(0);
    return Vorn_die(pat, msg);
}
