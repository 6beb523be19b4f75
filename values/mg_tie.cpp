// mg_tie.cpp - tied variables: the hooks that turn reads, writes, deletes,
// size questions and iteration of a tied value into calls of its tie
// object's methods.
//
// A tied scalar carries 'q' magic, a tied array or hash 'P', and the
// element proxies a tied aggregate hands out 'p' with the element's key
// (or, for an array, its index in the record's length). Each call runs in
// a scope of its own on an SI_MAGIC stack set, so that the interrupted
// op's stack and temporaries are left alone.
#include "values/mg_internal.h"

SV *vorn_tie_object(SV *sv, MAGIC *mg) {
    return mg->mgobj ? mg->mgobj : Vorn_sv_2mortal(Vorn_newRV(sv));
}

bool vorn_tie_call(SV *obj, const char *method, SV **args, int n, SV *dest, bool protect_tmps) {
    bool have = false;
    ENTER;
    if (protect_tmps) SAVETMPS;
    Vorn_push_stackinfo(SI_MAGIC);
    SV **sp = VN_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, n + 1);
    *++sp = obj;
    for (int i = 0; i < n; i++) *++sp = args[i];
    PUTBACK;
    I32 count = vorn_call_method(method, dest ? G_SCALAR : G_SCALAR | G_DISCARD);
    if (dest && count > 0) {
        Vorn_sv_setsv(dest, *VN_stack_sp);
        VN_stack_sp -= count;
        have = true;
    }
    Vorn_pop_stackinfo();
    if (protect_tmps) FREETMPS;
    LEAVE;
    return have;
}

// The key a call passes: none for a tied scalar, the record's key for a
// hash element, the index for an array element.
static int element_key(MAGIC *mg, SV **key) {
    if (mg->mgtype == 'q') return 0;
    if (mg->mglen == HEf_SVKEY && mg->mgptr) *key = (SV *)mg->mgptr;
    else if (mg->mgptr) *key = Vorn_sv_2mortal(Vorn_newSVpvn(mg->mgptr, (STRLEN)mg->mglen));
    else *key = Vorn_sv_2mortal(Vorn_newSViv(mg->mglen));
    return 1;
}

// FETCH, DELETE and EXISTS put their answer into the element itself.
static void call_into_element(SV *sv, MAGIC *mg, const char *method) {
    SV *key;
    int n = element_key(mg, &key);
    vorn_tie_call(vorn_tie_object(sv, mg), method, &key, n, sv, true);
}

// A hash element keeps what it fetched: it is read again only after a
// store through it (see Vorn_mg_set).
int Vorn_magic_getpack(SV *sv, MAGIC *mg) {
    call_into_element(sv, mg, "FETCH");
    if (mg->mgptr) mg->mgflags |= MGf_GSKIP;
    return 0;
}

int Vorn_magic_setpack(SV *sv, MAGIC *mg) {
    SV *args[2];
    int n = element_key(mg, &args[0]);
    args[n++] = sv;
    vorn_tie_call(vorn_tie_object(sv, mg), "STORE", args, n, 0, false);
    return 0;
}

int Vorn_magic_clearpack(SV *sv, MAGIC *mg) {
    call_into_element(sv, mg, "DELETE");
    return 0;
}

// The element holds the answer, not a value to fetch: reading its truth
// must not call FETCH, even when the answer is undefined.
int Vorn_magic_existspack(SV *sv, MAGIC *mg) {
    call_into_element(sv, mg, "EXISTS");
    mg->mgflags |= MGf_GSKIP;
    Vorn_mg_magical(sv);
    return 0;
}

// The last index: one less than the element count.
U32 Vorn_magic_sizepack(SV *sv, MAGIC *mg) {
    SV *size = Vorn_sv_newmortal();
    if (!vorn_tie_call(vorn_tie_object(sv, mg), "FETCHSIZE", 0, 0, size, true)) return 0;
    return (U32)(Vorn_sv_2iv(size) - 1);
}

int Vorn_magic_wipepack(SV *sv, MAGIC *mg) {
    vorn_tie_call(vorn_tie_object(sv, mg), "CLEAR", 0, 0, 0, false);
    return 0;
}

// Iteration starts with FIRSTKEY and goes on with NEXTKEY and the key
// just returned.
int Vorn_magic_nextpack(SV *sv, MAGIC *mg, SV *key) {
    bool first = !SvOK(key);
    vorn_tie_call(vorn_tie_object(sv, mg), first ? "FIRSTKEY" : "NEXTKEY", &key, first ? 0 : 1, key, true);
    return 0;
}
