// errors.cpp - composing messages, fatal errors, warnings, and the
// __DIE__ and __WARN__ hooks.
//
// Every fatal error of the library passes through Vorn_croak or Vorn_die,
// every warning through Vorn_warn or Vorn_warner. Messages are composed in
// the one reused buffer VN_mess_sv; where a hook runs before the message is
// used, the message is copied first, because any message the hook composes
// (a warning, a caught croak) overwrites or moves that buffer.
#include "runtime/ctl_internal.h"
#include "values/sv_internal.h"
#include "frame/frame_internal.h"

#include <stdarg.h>

// The message buffer lives outside the arenas, so that messages can still
// be composed while the final sweeps free every value.
SV *vorn_mess_buffer(void) {
    if (!VN_mess_sv) {
        SV *sv = (SV *)calloc(1, sizeof(SV));
        sv->refcnt = 1;
        Vorn_sv_upgrade(sv, SVt_PVMG);
        VN_mess_sv = sv;
    }
    return VN_mess_sv;
}

// ------------------------------------------------------------------
// Composing

// The handle read last, when it has counted lines.
static IO *last_input_io(void) {
    GV *gv = VN_last_in_gv;
    if (!gv || SvTYPE((SV *)gv) != SVt_PVGV || !GvGP(gv)) return 0;
    IO *io = GvIOp(gv);
    return io && IoLINES(io) ? io : 0;
}

static bool rs_is_newline(void) {
    SV *rs = VN_rs;
    return rs && SvPOK(rs) && SvCUR(rs) == 1 && SvPVX(rs)[0] == '\n';
}

static void append_location(SV *sv) {
    COP *cop = VN_curcop;
    if (cop && cop->cop_line && cop->cop_line != NOLINE) {
        GV *filegv = cop->cop_filegv;
        SV *file = filegv && GvGP(filegv) ? GvSV(filegv) : 0;
        if (file) Vorn_sv_catpvf(sv, " at %s line %ld", SvPV_nolen(file), (long)cop->cop_line);
        else Vorn_sv_catpvf(sv, " at line %ld", (long)cop->cop_line);
    }
    IO *io = last_input_io();
    if (io) {
        // The ARGV handle is the one the program never names.
        const char *name = VN_last_in_gv == VN_argvgv ? "" : GvNAME(VN_last_in_gv);
        Vorn_sv_catpvf(sv, ", <%s> %s %ld", name, rs_is_newline() ? "line" : "chunk", (long)IoLINES(io));
    }
    Vorn_sv_catpvn(sv, ".\n", 2);
}

SV *Vorn_mess(const char *pat, va_list *args) {
    SV *sv = vorn_mess_buffer();
    Vorn_sv_vsetpvfn(sv, pat, (STRLEN)strlen(pat), args, 0, 0, 0);
    if (SvCUR(sv) && SvPVX(sv)[SvCUR(sv) - 1] == '\n') return sv;
    if (VN_dirty) Vorn_sv_catpvn(sv, " during global destruction.\n", 28);
    else append_location(sv);
    return sv;
}

// ------------------------------------------------------------------
// Hooks

// The hook's code value, or null when it cannot be called: resolving it
// runs with the hook variable cleared, since the resolution may warn or
// die itself; a hook that is already running is not entered again.
static CV *hook_cv(SV **hookp) {
    SV *hook = *hookp;
    ENTER;
    SAVESPTR(*hookp);
    *hookp = 0;
    HV *stash;
    GV *gv;
    CV *cv = Vorn_sv_2cv(hook, &stash, &gv, 0);
    LEAVE;
    if (!cv || CvDEPTH(cv) || !(CvROOT(cv) || CvXSUB(cv))) return 0;
    return cv;
}

// Calls the hook with one argument: a read-only copy of the message, or
// $@ itself when there is none; on a stack set of the given kind, or on
// the current one for SI_UNDEF.
static void call_hook(CV *cv, SV *msg, I32 kind) {
    ENTER;
    SV *arg;
    if (msg) {
        arg = Vorn_newSVpvn(SvPVX(msg), SvCUR(msg));
        arg->flags |= SVf_READONLY;
        SAVEFREESV(arg);
    } else {
        arg = vn_errsv();
    }
    if (kind != SI_UNDEF) Vorn_push_stackinfo(kind);
    SV **sp = VN_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, 1);
    *++sp = arg;
    VN_stack_sp = sp;
    vorn_call_sv((SV *)cv, G_DISCARD);
    if (kind != SI_UNDEF) Vorn_pop_stackinfo();
    LEAVE;
}

// A private copy of the composed message, which outlives whatever the
// hook composes; mortal, so that a jump out of the hook loses nothing.
static SV *own_copy(SV *msg) {
    return msg ? Vorn_sv_2mortal(Vorn_newSVpvn(SvPVX(msg), SvCUR(msg))) : 0;
}

// Runs the __DIE__ hook, if one can run; returns the message to go on
// with (the private copy when the hook ran).
static SV *run_die_hook(SV *msg, I32 kind) {
    if (!VN_diehook) return msg;
    CV *cv = hook_cv(&VN_diehook);
    if (!cv) return msg;
    msg = own_copy(msg);
    call_hook(cv, msg, kind);
    return msg;
}

// ------------------------------------------------------------------
// Fatal errors

static SV *compose(const char *pat, va_list *args) {
    return pat ? Vorn_mess(pat, args) : 0;
}

static inline char *msg_text(SV *msg) { return msg ? SvPVX(msg) : 0; }
static inline STRLEN msg_len(SV *msg) { return msg ? SvCUR(msg) : 0; }

// With no eval to catch it: the message (or $@) to standard error, then
// the failure exit.
static void print_and_fail(SV *msg) VORN_NORETURN;
static void print_and_fail(SV *msg) {
    STRLEN len = 0;
    const char *s = "";
    if (msg) {
        s = SvPVX(msg);
        len = SvCUR(msg);
    } else if (vn_errsv()) {
        s = SvPV(vn_errsv(), len);
    }
    fwrite(s, 1, len, stderr);
    fflush(stderr);
    Vorn_my_failure_exit();
}

// The common end of croak and of a fatal warning.
static void die_now(SV *msg) VORN_NORETURN;
static void die_now(SV *msg) {
    if (VN_in_eval) {
        VN_restartop = Vorn_die_where(msg_text(msg), msg_len(msg));
        JUMP_ENV_JUMP(3);
    }
    print_and_fail(msg);
}

void Vorn_croak(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *msg = compose(pat, &args);
    va_end(args);
    msg = run_die_hook(msg, SI_DIEHOOK);
    die_now(msg);
}

OP *Vorn_die(const char *pat, ...) {
    U32 was_in_eval = VN_in_eval;
    va_list args;
    va_start(args, pat);
    SV *msg = compose(pat, &args);
    va_end(args);
    msg = run_die_hook(msg, SI_DIEHOOK);
    VN_restartop = Vorn_die_where(msg_text(msg), msg_len(msg));
    // Only a die under the start environment alone may hand the restart
    // op back as the next op; every other frame is left by the jump.
    if ((!VN_restartop && was_in_eval) || VN_top_env->prev) JUMP_ENV_JUMP(3);
    return VN_restartop;
}

// ------------------------------------------------------------------
// Warnings

static void write_warning(SV *msg) {
    fwrite(SvPVX(msg), 1, SvCUR(msg), stderr);
    fflush(stderr);
}

// A warning goes to the __WARN__ hook when one can run, else to stderr.
static void deliver_warning(SV *msg) {
    if (VN_warnhook) {
        CV *cv = hook_cv(&VN_warnhook);
        if (cv) {
            call_hook(cv, own_copy(msg), SI_WARNHOOK);
            return;
        }
    }
    write_warning(msg);
}

void Vorn_warn(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *msg = Vorn_mess(pat, &args);
    va_end(args);
    deliver_warning(msg);
}

// The statement's warning bits: null for the defaults, VN_sv_yes for all
// on, otherwise a bit string with two bits per category (on, fatal).
static bool warn_bit(U32 bit) {
    SV *bits = VN_curcop ? VN_curcop->cop_warnings : 0;
    if (!bits || bits == &VN_sv_yes || !SvPOK(bits)) return false;
    U32 byte = bit / 8;
    return byte < SvCUR(bits) && (((U8)SvPVX(bits)[byte] >> (bit % 8)) & 1);
}

int Vorn_ckwarn(U32 category) {
    if (VN_dowarn & 1) return 1;
    SV *bits = VN_curcop ? VN_curcop->cop_warnings : 0;
    if (bits == &VN_sv_yes) return 1;
    return warn_bit(2 * category);
}

int Vorn_ckwarn_fatal(U32 category) { return warn_bit(2 * category + 1); }

// The caller has decided that the category is enabled. A fatal category
// dies: the die hook runs on the current stack set, then as croak.
void Vorn_warner(U32 category, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *msg = Vorn_mess(pat, &args);
    va_end(args);
    if (Vorn_ckwarn_fatal(category)) {
        msg = run_die_hook(msg, SI_UNDEF);
        die_now(msg);
    }
    deliver_warning(msg);
}
