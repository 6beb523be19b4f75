// overload_call.cpp - running one overload method: a subroutine call in
// scalar context on a stack set of its own, driven by a temporary
// subroutine-entry op, so that the method runs exactly as a call from
// Vorn code would.
#include "values/gv_internal.h"

SV *vorn_amagic_invoke(CV *cv, SV *first, SV *second, SV *marker, SV *opname) {
    // A die inside the method must be caught by a run loop of this call,
    // not by the C frames between here and the enclosing one.
    U8 oldcatch = CATCH_GET;
    CATCH_SET(1);

    BINOP myop;
    memset(&myop, 0, sizeof myop);
    myop.op_last = (OP *)&myop;
    myop.op_next = 0;  // the run loop stops when the method returns
    myop.op_type = OP_ENTERSUB;
    myop.op_ppaddr = Vorn_pp_entersub;
    myop.op_flags = OPf_WANT_SCALAR | OPf_STACKED;

    Vorn_push_stackinfo(SI_OVERLOAD);
    ENTER;
    SAVEOP();
    // The method may redefine subroutines and so rebuild the table it came
    // from; it stays alive until the call is over.
    SAVEFREESV(Vorn_sv_newref((SV *)cv));
    VN_op = (OP *)&myop;
    if ((VN_vorndb & 0x01) && VN_curstash != VN_debstash) myop.op_private |= OPpENTERSUB_DB;

    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 5);
    *++sp = first;
    *++sp = second;
    *++sp = marker;
    if (opname) *++sp = opname;
    *++sp = (SV *)cv;
    PUTBACK;

    if ((VN_op = Vorn_pp_entersub()) != 0) VN_runops();
    LEAVE;
    SPAGAIN;
    SV *res = sp > VN_stack_base ? *sp-- : &VN_sv_undef;
    PUTBACK;
    Vorn_pop_stackinfo();
    CATCH_SET(oldcatch);
    return res;
}
