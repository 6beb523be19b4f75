// errors.cpp - composing messages, fatal errors and warnings.
//
// Every fatal error of the library passes through Vorn_croak or Vorn_die,
// every warning through Vorn_warn or Vorn_warner; messages are composed in
// VN_mess_sv by the formatted-output engine.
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

static bool last_input_line(IO **iop) {
    GV *gv = VN_last_in_gv;
    if (!gv || SvTYPE((SV *)gv) != SVt_PVGV || !GvGP(gv)) return false;
    IO *io = GvIOp(gv);
    if (!io || !IoLINES(io)) return false;
    *iop = io;
    return true;
}

SV *Vorn_mess(const char *pat, va_list *args) {
    SV *sv = vorn_mess_buffer();
    Vorn_sv_vsetpvfn(sv, pat, (STRLEN)strlen(pat), args, 0, 0, 0);
    if (SvCUR(sv) && SvPVX(sv)[SvCUR(sv) - 1] == '\n') return sv;
    if (VN_dirty) {
        Vorn_sv_catpvn(sv, " during global destruction.\n", 28);
        return sv;
    }
    COP *cop = VN_curcop;
    if (cop && cop->cop_line && cop->cop_line != NOLINE) {
        SV *file = cop->cop_filegv && GvGP(cop->cop_filegv) ? GvSV(cop->cop_filegv) : 0;
        if (file) Vorn_sv_catpvf(sv, " at %s line %ld", SvPV_nolen(file), (long)cop->cop_line);
        else Vorn_sv_catpvf(sv, " at line %ld", (long)cop->cop_line);
    }
    IO *io;
    if (last_input_line(&io)) {
        bool argv = (IoFLAGS(io) & IOf_ARGV) != 0;
        bool lines = VN_rs && SvPOK(VN_rs) && SvCUR(VN_rs) == 1 && SvPVX(VN_rs)[0] == '\n';
        Vorn_sv_catpvf(sv, ", <%s> %s %ld", argv ? "" : GvNAME(VN_last_in_gv), lines ? "line" : "chunk",
                       (long)IoLINES(io));
    }
    Vorn_sv_catpvn(sv, ".\n", 2);
    return sv;
}

// With no eval to catch it, a fatal error is printed and the process
// leaves through the failure exit. Unwinding to an enclosing eval joins
// this path with the control-flow ops.
OP *Vorn_die_where(char *message, STRLEN msglen) {
    fwrite(message, 1, msglen, stderr);
    fflush(stderr);
    Vorn_my_failure_exit();
}

void Vorn_croak(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *msv = Vorn_mess(pat, &args);
    va_end(args);
    Vorn_die_where(SvPVX(msv), SvCUR(msv));
    JUMP_ENV_JUMP(3);
}

OP *Vorn_die(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *msv = Vorn_mess(pat, &args);
    va_end(args);
    VN_restartop = Vorn_die_where(SvPVX(msv), SvCUR(msv));
    if (VN_top_env->prev) JUMP_ENV_JUMP(3);
    return VN_restartop;
}

static void write_warning(SV *msv) {
    fwrite(SvPVX(msv), 1, SvCUR(msv), stderr);
    fflush(stderr);
}

void Vorn_warn(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *msv = Vorn_mess(pat, &args);
    va_end(args);
    write_warning(msv);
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

void Vorn_warner(U32 category, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *msv = Vorn_mess(pat, &args);
    va_end(args);
    if (Vorn_ckwarn_fatal(category)) {
        Vorn_die_where(SvPVX(msv), SvCUR(msv));
        JUMP_ENV_JUMP(3);
    }
    write_warning(msv);
}
