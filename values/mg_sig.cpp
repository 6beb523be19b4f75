// mg_sig.cpp - the signal table and %SIG: reading and setting a signal's
// handler, and the __DIE__, __WARN__ and __PARSE__ hooks that share the
// hash.
//
// The table lists this machine's signals by number, so that the names a
// program uses (kill, %SIG) reach the signals the system delivers, and
// $? & 127 reads back the same names; aliases follow the numbered entries.
#include "values/mg_internal.h"

#include <signal.h>

// One row per signal: the numbered entries in number order from 0, then
// the aliases.
#define VORN_SIGNALS(X)                                                   \
    X("ZERO", 0) X("HUP", SIGHUP) X("INT", SIGINT) X("QUIT", SIGQUIT)     \
    X("ILL", SIGILL) X("TRAP", SIGTRAP) X("ABRT", SIGABRT)                \
    X("BUS", SIGBUS) X("FPE", SIGFPE) X("KILL", SIGKILL)                  \
    X("USR1", SIGUSR1) X("SEGV", SIGSEGV) X("USR2", SIGUSR2)              \
    X("PIPE", SIGPIPE) X("ALRM", SIGALRM) X("TERM", SIGTERM)              \
    X("STKFLT", SIGSTKFLT) X("CHLD", SIGCHLD) X("CONT", SIGCONT)          \
    X("STOP", SIGSTOP) X("TSTP", SIGTSTP) X("TTIN", SIGTTIN)              \
    X("TTOU", SIGTTOU) X("URG", SIGURG) X("XCPU", SIGXCPU)                \
    X("XFSZ", SIGXFSZ) X("VTALRM", SIGVTALRM) X("PROF", SIGPROF)          \
    X("WINCH", SIGWINCH) X("IO", SIGIO) X("PWR", SIGPWR) X("SYS", SIGSYS) \
    X("NUM32", 32) X("NUM33", 33) X("RTMIN", 34) X("NUM35", 35)           \
    X("NUM36", 36) X("NUM37", 37) X("NUM38", 38) X("NUM39", 39)           \
    X("NUM40", 40) X("NUM41", 41) X("NUM42", 42) X("NUM43", 43)           \
    X("NUM44", 44) X("NUM45", 45) X("NUM46", 46) X("NUM47", 47)           \
    X("NUM48", 48) X("NUM49", 49) X("NUM50", 50) X("NUM51", 51)           \
    X("NUM52", 52) X("NUM53", 53) X("NUM54", 54) X("NUM55", 55)           \
    X("NUM56", 56) X("NUM57", 57) X("NUM58", 58) X("NUM59", 59)           \
    X("NUM60", 60) X("NUM61", 61) X("NUM62", 62) X("NUM63", 63)           \
    X("RTMAX", 64)                                                        \
    X("IOT", SIGIOT) X("CLD", SIGCHLD) X("POLL", SIGPOLL)

#define SIG_NAME(name, num) name,
#define SIG_NUM(name, num) num,

const char *const VN_sig_name[] = {VORN_SIGNALS(SIG_NAME) 0};
const int VN_sig_num[] = {VORN_SIGNALS(SIG_NUM) 0};

enum { SIG_ENTRIES = sizeof(VN_sig_num) / sizeof(VN_sig_num[0]) - 1, SIG_NUMBERED = 65 };

// The numbered part of the table must be indexed by number: the signal
// hash, the handler slots and kill all rely on it.
static constexpr bool numbered_in_order(void) {
    constexpr int nums[] = {VORN_SIGNALS(SIG_NUM) 0};
    for (int i = 0; i < SIG_NUMBERED; i++)
        if (nums[i] != i) return false;
    return true;
}
static_assert(numbered_in_order(), "signal table out of number order");

I32 vorn_sig_count(void) { return SIG_ENTRIES; }

I32 Vorn_whichsig(const char *sig) {
    for (I32 i = 0; VN_sig_name[i]; i++)
        if (strcmp(sig, VN_sig_name[i]) == 0) return VN_sig_num[i];
    return 0;
}

// ---------------------------------------------------------------------
// Element get

// Until a program sets a handler the element shows what the process
// does with the signal; the element itself is then kept as the slot.
int Vorn_magic_getsig(SV *sv, MAGIC *mg) {
    STRLEN len;
    I32 i = Vorn_whichsig(vorn_mg_key(mg, &len));
    if (!i) return 0;
    vorn_psig_ensure();
    if (VN_psig_ptr[i]) {
        Vorn_sv_setsv(sv, VN_psig_ptr[i]);
        return 0;
    }
    if (Vorn_rsignal_state(i) == SIG_IGN) Vorn_sv_setpv(sv, "IGNORE");
    else Vorn_sv_setsv(sv, &VN_sv_undef);
    VN_psig_ptr[i] = Vorn_sv_newref(sv);
    sv->flags &= ~SVs_MORTAL;
    return 0;
}

// ---------------------------------------------------------------------
// Element set

// The hook slot a key beginning with '_' names.
static SV **hook_slot(const char *key) {
    if (strcmp(key, "__DIE__") == 0) return &VN_diehook;
    if (strcmp(key, "__WARN__") == 0) return &VN_warnhook;
    if (strcmp(key, "__PARSE__") == 0) return &VN_parsehook;
    Vorn_croak("No such hook: %s", key);
}

static void drop_slot(SV **slot) {
    SV *old = *slot;
    *slot = 0;
    if (old) Vorn_sv_free(old);
}

// The element becomes the signal's handler slot; the name slot is what
// the handler gets as its argument.
static void take_slots(I32 i, SV *sv, const char *key) {
    vorn_psig_ensure();
    drop_slot(&VN_psig_ptr[i]);
    drop_slot(&VN_psig_name[i]);
    VN_psig_ptr[i] = Vorn_sv_newref(sv);
    sv->flags &= ~SVs_MORTAL;
    SV *name = Vorn_newSVpv(key, 0);
    name->flags |= SVf_READONLY;
    VN_psig_name[i] = name;
}

// A handler given by name is a subroutine of the main package unless the
// name says its package.
static void qualify_handler(SV *sv, const char *s) {
    if (strstr(s, "::") || strchr(s, '\'')) return;
    Vorn_sv_insert(sv, 0, 0, "main::", 6);
}

// What the value asks for: a code value or glob is a handler; "IGNORE",
// "DEFAULT" and "" are dispositions; any other string names a handler.
// For a hook (i == 0) only the handlers count.
static void install(I32 i, SV **hook, SV *sv) {
    if (SvTYPE(sv) == SVt_PVGV || SvROK(sv)) {
        if (i) vorn_sig_install(i, VN_sighandlerp);
        else *hook = Vorn_sv_newref(sv);
        return;
    }
    STRLEN len;
    const char *s = Vorn_sv_pvn_force(sv, &len);
    if (strcmp(s, "IGNORE") == 0) {
        if (i) vorn_sig_install(i, SIG_IGN);
    } else if (strcmp(s, "DEFAULT") == 0 || !*s) {
        if (i) vorn_sig_install(i, SIG_DFL);
    } else {
        qualify_handler(sv, s);
        if (i) vorn_sig_install(i, VN_sighandlerp);
        else *hook = Vorn_sv_newref(sv);
    }
}

int Vorn_magic_setsig(SV *sv, MAGIC *mg) {
    STRLEN len;
    const char *key = vorn_mg_key(mg, &len);
    SV **hook = 0;
    I32 i = 0;
    if (*key == '_') {
        hook = hook_slot(key);
        drop_slot(hook);
    } else {
        i = Vorn_whichsig(key);
        if (!i) {
            if (strcmp(key, "ALARM") == 0) Vorn_warn("No such signal: SIG%s", key);
            else if (Vorn_ckwarn(25)) Vorn_warner(25, "No such signal: SIG%s", key);
            return 0;
        }
        take_slots(i, sv, key);
    }
    install(i, hook, sv);
    return 0;
}

// ---------------------------------------------------------------------
// Element clear

int Vorn_magic_clearsig(SV *, MAGIC *mg) {
    STRLEN len;
    I32 i = Vorn_whichsig(vorn_mg_key(mg, &len));
    if (!i || !VN_psig_ptr) return 0;
    drop_slot(&VN_psig_ptr[i]);
    drop_slot(&VN_psig_name[i]);
    return 0;
}
