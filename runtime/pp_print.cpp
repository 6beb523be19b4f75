// pp_print.cpp - print: the items one by one to the handle's output
// stream, with $, between them and $\ after them, or to the PRINT method
// of a tied handle.
#include "runtime/pp_core_internal.h"

#include <errno.h>

// Warning categories of handle misuse.
enum { WARN_INPUT_ONLY = 13, WARN_UNOPENED = 14, WARN_CLOSED = 15 };

// A number under $# is printed with that format. The format is the
// program's, so it goes through the library's own engine, which copes
// with any pattern, rather than the C library's.
static bool print_with_ofmt(SV *sv, FILE *fp) {
    SV *num = Vorn_sv_2mortal(Vorn_newSVnv(SvIOK(sv) ? (NV)SvIVX(sv) : SvNV(sv)));
    SV *out = Vorn_sv_newmortal();
    Vorn_sv_vsetpvfn(out, VN_ofmt, (STRLEN)strlen(VN_ofmt), 0, &num, 1, 0);
    if (SvCUR(out) && fwrite(SvPVX(out), 1, SvCUR(out), fp) == 0) return false;
    return !ferror(fp);
}

static bool ofmt_applies(SV *sv) {
    if (SvGMAGICAL(sv)) Vorn_mg_get(sv);
    if (SvIOK(sv) && SvIVX(sv) != 0) return true;
    if (SvNOK(sv) && SvNVX(sv) != 0.0) return true;
    return Vorn_looks_like_number(sv) && Vorn_sv_2nv(sv) != 0.0;
}

bool Vorn_do_print(SV *sv, FILE *fp) {
    if (!sv) return true;
    if (VN_ofmt && ofmt_applies(sv)) return print_with_ofmt(sv, fp);
    if (!SvOK(sv) && !SvGMAGICAL(sv) && !SvROK(sv) && SvTYPE(sv) < SVt_PVAV) {
        if (Vorn_ckwarn(WARN_UNINIT)) Vorn_warner(WARN_UNINIT, "%s", VN_warn_uninit);
        return true;
    }
    if (SvTYPE(sv) == SVt_IV && SvIOK(sv)) {
        fprintf(fp, "%ld", (long)SvIVX(sv));
        return !ferror(fp);
    }
    STRLEN len;
    const char *s = SvPV(sv, len);
    if (len && fwrite(s, 1, len, fp) == 0) return false;
    return !ferror(fp);
}

// print to a tied handle: PRINT of the tie object, called with the items,
// in scalar context; its result is print's. The object takes the slot of
// the handle item, or a slot made for it above the mark.
static OP *print_tied(SV *obj, I32 origix, bool stacked) {
    SV **sp = VN_stack_sp;
    if (!stacked) {
        if (VN_stack_max - sp < 1) sp = Vorn_stack_grow(sp, sp, 1);
        SV **first = VN_stack_base + origix + 1;
        memmove(first + 1, first, (size_t)(sp - first + 1) * sizeof(SV *));
        sp++;
    }
    VN_stack_base[origix + 1] = obj;
    PUSHMARK(VN_stack_base + origix);
    VN_stack_sp = sp;
    ENTER;
    vorn_call_method("PRINT", G_SCALAR);
    LEAVE;
    SV *result = *VN_stack_sp;
    VN_stack_sp = VN_stack_base + origix + 1;
    *VN_stack_sp = result;
    return VN_op->op_next;
}

static void warn_handle(U32 category, const char *pat, GV *gv) {
    if (!Vorn_ckwarn(category)) return;
    SV *name = Vorn_sv_newmortal();
    Vorn_gv_fullname3(name, gv, 0);
    Vorn_warner(category, pat, SvPVX(name));
}

// The output stream of the handle, or null after warning why there is
// none.
static FILE *output_stream(GV *gv, IO **iop) {
    bool glob = gv && SvTYPE(gv) == SVt_PVGV && GvGP(gv);
    IO *io = glob ? GvIOp(gv) : 0;
    *iop = io;
    if (!io) {
        if (glob) warn_handle(WARN_UNOPENED, "Filehandle %s never opened", gv);
        errno = EBADF;
        return 0;
    }
    if (!IoOFP(io)) {
        if (IoIFP(io)) warn_handle(WARN_INPUT_ONLY, "Filehandle %s opened only for input", gv);
        else warn_handle(WARN_CLOSED, "print on closed filehandle %s", gv);
        errno = EBADF;
        return 0;
    }
    return IoOFP(io);
}

// Writes the items first+1 .. last (stack indices: printing a tied or
// magical item runs Vorn code) with the separators; false at the first
// failure.
static bool print_items(FILE *fp, IO *io, I32 first, I32 last) {
    for (I32 ix = first + 1; ix <= last; ix++) {
        if (!Vorn_do_print(VN_stack_base[ix], fp)) return false;
        if (VN_ofslen && ix < last && (fwrite(VN_ofs, 1, VN_ofslen, fp) == 0 || ferror(fp))) return false;
    }
    if (VN_orslen && (fwrite(VN_ors, 1, VN_orslen, fp) == 0 || ferror(fp))) return false;
    if ((IoFLAGS(io) & IOf_FLUSH) && fflush(fp) == EOF) return false;
    return true;
}

OP *Vorn_pp_print(void) {
    I32 origix = POPMARK;
    bool stacked = (VN_op->op_flags & OPf_STACKED) != 0;
    GV *gv = stacked ? (GV *)VN_stack_base[origix + 1] : VN_defoutgv;
    MAGIC *mg = gv && SvRMAGICAL(gv) ? Vorn_mg_find((SV *)gv, 'q') : 0;
    if (mg) {
        SV *obj = mg->mgobj ? mg->mgobj : Vorn_sv_2mortal(Vorn_newRV((SV *)gv));
        return print_tied(obj, origix, stacked);
    }
    IO *io;
    FILE *fp = output_stream(gv, &io);
    I32 first = origix + (stacked ? 1 : 0);
    bool ok = fp && print_items(fp, io, first, (I32)(VN_stack_sp - VN_stack_base));
    VN_stack_sp = VN_stack_base + origix;
    VN_stack_sp = vn_push(VN_stack_sp, ok ? &VN_sv_yes : &VN_sv_undef);
    return VN_op->op_next;
}
