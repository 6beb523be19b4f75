// sighandler.cpp - delivering signals to their Vorn handlers.
//
// The process-level handler only counts the signal. Running Vorn code
// inside it could interrupt the allocator, a stdio stream or a hash split
// half-way and corrupt them; the Vorn handler therefore runs at the next
// safe point instead: a statement boundary, or a blocking call that came
// back interrupted. There it runs as an ordinary nested call on a stack
// set of its own, with the signal's name as its argument; a die inside it
// unwinds like any other die (and leaves no signal blocked, since the
// process-level handler returned long before).
#include "values/mg_internal.h"
#include "frame/frame_internal.h"

#include <signal.h>

// Arrivals are counted by the process-level handler alone, deliveries by
// the despatcher alone, so neither has to update what the other writes.
static volatile sig_atomic_t received[NSIG];
static int handled[NSIG];
// A handler in progress: its own signal waits until it returns.
static bool running[NSIG];

// The disposition each signal had before the interpreter first changed
// it, put back when the interpreter goes.
static Sighandler_t original[NSIG];
static bool changed[NSIG];

static bool release_registered;

void Vorn_sighandler(int sig) {
    if (sig <= 0 || sig >= NSIG) return;
    received[sig] = received[sig] + 1;
    VN_sig_pending = 1;
}

// ---------------------------------------------------------------------
// State and its release

static void release_signals(void *) {
    I32 n = vorn_sig_count();
    for (I32 i = 0; VN_psig_ptr && i < n; i++) {
        SV *handler = VN_psig_ptr[i], *name = VN_psig_name[i];
        VN_psig_ptr[i] = VN_psig_name[i] = 0;
        if (handler) Vorn_sv_free(handler);
        if (name) Vorn_sv_free(name);
    }
    free(VN_psig_ptr);
    free(VN_psig_name);
    VN_psig_ptr = VN_psig_name = 0;
    for (int sig = 1; sig < NSIG; sig++) {
        if (changed[sig]) Vorn_rsignal(sig, original[sig]);
        changed[sig] = false;
        handled[sig] = received[sig];
        running[sig] = false;
    }
    VN_sig_pending = 0;
    release_registered = false;
}

static void register_release(void) {
    if (release_registered) return;
    release_registered = true;
    vorn_add_exit_handler(release_signals, 0);
}

void vorn_psig_ensure(void) {
    if (VN_psig_ptr) return;
    I32 n = vorn_sig_count();
    VN_psig_ptr = (SV **)calloc((size_t)n, sizeof(SV *));
    VN_psig_name = (SV **)calloc((size_t)n, sizeof(SV *));
    register_release();
}

// A signal no longer handled here forgets the arrivals not yet delivered:
// its handler is gone.
void vorn_sig_install(I32 sig, Sighandler_t handler) {
    if (sig <= 0 || sig >= NSIG) return;
    register_release();
    Sighandler_t old = Vorn_rsignal(sig, handler);
    if (!changed[sig] && old != SIG_ERR) {
        original[sig] = old;
        changed[sig] = true;
    }
    if (handler != VN_sighandlerp) handled[sig] = received[sig];
}

// ---------------------------------------------------------------------
// The process layer's primitives (stand-ins until it provides its own):
// an empty mask and no flags, so that a blocking call is interrupted.

__attribute__((weak)) Sighandler_t Vorn_rsignal(int sig, Sighandler_t handler) {
    struct sigaction act, old;
    memset(&act, 0, sizeof act);
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    if (sigaction(sig, &act, &old) == -1) return SIG_ERR;
    return old.sa_handler;
}

__attribute__((weak)) Sighandler_t Vorn_rsignal_state(int sig) {
    struct sigaction old;
    if (sigaction(sig, 0, &old) == -1) return SIG_ERR;
    return old.sa_handler;
}

// ---------------------------------------------------------------------
// Delivery

// The subroutine a handler value names, or null; *gvp gets the glob a
// name was looked up in.
static CV *handler_code(SV *handler, GV **gvp) {
    *gvp = 0;
    if (SvROK(handler) && SvTYPE(SvRV(handler)) == SVt_PVCV) return (CV *)SvRV(handler);
    HV *stash;
    return Vorn_sv_2cv(handler, &stash, gvp, 1);
}

static const char *handler_name(GV *gv, CV *cv) {
    if (!gv && cv) gv = CvGV(cv);
    if (!gv || !GvGP(gv)) return "__ANON__";
    GV *egv = GvEGV(gv) ? GvEGV(gv) : gv;
    return GvNAME(egv);
}

// Ends a handler's run, also when it dies: an arrival of its own signal
// meanwhile is delivered next.
static void handler_done(void *p) {
    int sig = (int)(intptr_t)p;
    running[sig] = false;
    if (handled[sig] != received[sig]) VN_sig_pending = 1;
}

static void call_handler(int sig, CV *cv) {
    ENTER;
    Vorn_save_pptr((char **)&VN_curcop);
    Vorn_save_op();
    running[sig] = true;
    SAVEDESTRUCTOR(handler_done, (void *)(intptr_t)sig);
    SV *arg = VN_psig_name ? VN_psig_name[sig] : 0;
    if (arg) {
        Vorn_sv_newref(arg);
        SAVEFREESV(arg);
    } else {
        arg = Vorn_sv_2mortal(Vorn_newSVpv(VN_sig_name[sig], 0));
    }
    Vorn_push_stackinfo(SI_SIGNAL);
    SV **sp = VN_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, 1);
    *++sp = arg;
    PUTBACK;
    vorn_call_sv((SV *)cv, G_DISCARD);
    Vorn_pop_stackinfo();
    LEAVE;
}

static void deliver(int sig) {
    SV *handler = VN_psig_ptr ? VN_psig_ptr[sig] : 0;
    if (!handler) Vorn_croak("Signal SIG%s received, but no signal handler set.\n", VN_sig_name[sig]);
    GV *gv;
    CV *cv = handler_code(handler, &gv);
    if (!cv || (!CvROOT(cv) && !CvXSUB(cv))) {
        if (Vorn_ckwarn(25))
            Vorn_warner(25, "SIG%s handler \"%s\" not defined.\n", VN_sig_name[sig], handler_name(gv, cv));
        return;
    }
    call_handler(sig, cv);
}

// Delivers one arrival at a time and rescans from the start after each:
// a handler may have changed any signal's state. The pending flag is set
// while a handler runs, so that a die out of it leaves the remaining
// arrivals to the next safe point.
void Vorn_despatch_signals(void) {
again:
    VN_sig_pending = 0;
    for (int sig = 1; sig < NSIG; sig++) {
        if (running[sig] || handled[sig] == received[sig]) continue;
        handled[sig]++;
        VN_sig_pending = 1;
        deliver(sig);
        goto again;
    }
}
