// gv_magicnames.cpp - the names whose globs are set up with magic when they are
// created: the argument handle, inheritance and overload tables, the signal
// hash, and the punctuation and control-character variables.
//
// A special variable is an ordinary glob whose scalar carries
// special-variable magic (kind 0) naming it; what the variable means is
// decided by the magic hooks when it is read or written, not here. This
// file only attaches the magic (and fixes the few values that are plain
// constants) at the moment the glob comes into being.
#include "values/gv_internal.h"

// The signal names come with the special variables; the reference is weak
// so that the signal hash can be set up before the table is linked in.
VORN_BEGIN_DECLS
VORN_API extern const char *const VN_sig_name[] __attribute__((weak));
VORN_END_DECLS

// What a one-character name does to its glob's scalar, after its setup
// function (if any) has run.
enum {
    SP_MAGIC = 0x01,     // special-variable magic, the glob as object
    SP_READONLY = 0x02,  // assignment croaks
};

typedef void (*special_setup)(GV *gv, HV *stash, I32 add, I32 sv_type);

struct one_char_rule {
    char name;
    U8 scalar;
    special_setup setup;
};

// ---------------------------------------------------------------------
// Setup functions

// The match variables make every later match keep a copy of its subject.
static void match_whole(GV *gv, HV *, I32, I32) { VN_ampergv = gv; VN_sawampersand = true; }
static void match_before(GV *gv, HV *, I32, I32) { VN_leftgv = gv; VN_sawampersand = true; }
static void match_after(GV *gv, HV *, I32, I32) { VN_rightgv = gv; VN_sawampersand = true; }

// @+ and @- read the offsets of the last match through regex-data magic;
// @+ is its own object so that the hooks can tell the two apart.
static void match_ends(GV *gv, HV *, I32, I32) {
    AV *av = GvAV(Vorn_gv_AVadd(gv));
    Vorn_sv_magic((SV *)av, (SV *)av, 'D', 0, 0);
}
static void match_starts(GV *gv, HV *, I32, I32) {
    AV *av = GvAV(Vorn_gv_AVadd(gv));
    Vorn_sv_magic((SV *)av, 0, 'D', 0, 0);
}

static void chop_set(GV *gv, HV *, I32, I32) { Vorn_sv_setpv(GvSV(gv), VN_chopset); }

static bool errno_package_ready(void) {
    HV *stash = Vorn_gv_stashpvn("Errno", 5, 0);
    return stash && Vorn_gv_fetchmethod(stash, "TIEHASH");
}

// %! is a tied hash provided by the Errno package; it is loaded on demand
// when the hash is first mentioned at run time.
static void errno_hash(GV *, HV *, I32, I32 sv_type) {
    if (sv_type <= SVt_PV || VN_curcop == &VN_compiling) return;
    if (errno_package_ready()) return;
    vorn_require_pv("Errno.vm");
    if (!errno_package_ready()) Vorn_croak("Can't use %%! because Errno.vm is not available");
}

static void deprecated_scalar(GV *gv, HV *, I32, I32 sv_type) {
    if (vorn_gv_is_scalar_kind(sv_type) && Vorn_ckwarn(9))
        Vorn_warner(9, "Use of $%s is deprecated", GvNAME(gv));
}

static void form_feed(GV *gv, HV *, I32, I32) {
    Vorn_sv_setpv(GvSV(gv), "\f");
    VN_formfeed = GvSV(gv);
}

static void subscript_separator(GV *gv, HV *, I32, I32) { Vorn_sv_setpvn(GvSV(gv), "\034", 1); }

// $] is the version as a string that also carries its numeric value.
static void version(GV *gv, HV *, I32, I32) {
    SV *sv = GvSV(gv);
    if (VN_patchlevel) Vorn_sv_setsv(sv, VN_patchlevel);
    else Vorn_sv_setnv(sv, VORN_VERSION_NV);
    (void)Vorn_sv_2nv(sv);
}

static void used_more_than_once(GV *gv, HV *, I32, I32) { GvMULTI_on(gv); }

// ---------------------------------------------------------------------
// The one-character names

static const struct one_char_rule one_char_rules[] = {
    {'&', SP_MAGIC | SP_READONLY, match_whole},
    {'`', SP_MAGIC | SP_READONLY, match_before},
    {'\'', SP_MAGIC | SP_READONLY, match_after},
    {'+', SP_MAGIC | SP_READONLY, match_ends},
    {'-', SP_MAGIC, match_starts},
    {':', SP_MAGIC, chop_set},
    {'!', SP_MAGIC, errno_hash},
    {'#', SP_MAGIC, deprecated_scalar},
    {'*', SP_MAGIC, deprecated_scalar},
    {'\001', SP_MAGIC, 0},  // ^A
    {'\002', SP_MAGIC, 0},  // ^B
    {'\004', SP_MAGIC, 0},  // ^D
    {'\005', SP_MAGIC, 0},  // ^E
    {'\006', SP_MAGIC, 0},  // ^F
    {'\010', SP_MAGIC, 0},  // ^H
    {'\011', SP_MAGIC, 0},  // ^I
    {'\017', SP_MAGIC, 0},  // ^O
    {'\020', SP_MAGIC, 0},  // ^P
    {'\024', SP_MAGIC, 0},  // ^T
    {'\027', SP_MAGIC, 0},  // ^W
    {'\023', SP_MAGIC | SP_READONLY, 0},  // ^S
    {'\014', 0, form_feed},               // ^L
    {'%', SP_MAGIC, 0},
    {'(', SP_MAGIC, 0},
    {')', SP_MAGIC, 0},
    {',', SP_MAGIC, 0},
    {'.', SP_MAGIC, 0},
    {'/', SP_MAGIC, 0},
    {'<', SP_MAGIC, 0},
    {'=', SP_MAGIC, 0},
    {'>', SP_MAGIC, 0},
    {'?', SP_MAGIC, 0},
    {'[', SP_MAGIC, 0},
    {'\\', SP_MAGIC, 0},
    {'^', SP_MAGIC, 0},
    {'|', SP_MAGIC, 0},
    {'~', SP_MAGIC, 0},
    {';', 0, subscript_separator},
    {']', SP_READONLY, version},
    {'a', 0, used_more_than_once},
    {'b', 0, used_more_than_once},
};

// Magic is attached before the scalar becomes read-only: attaching magic to
// a read-only value is refused at run time.
static void setup_scalar(GV *gv, const char *name, STRLEN len, U8 how) {
    SV *sv = GvSV(gv);
    if (how & SP_MAGIC) Vorn_sv_magic(sv, (SV *)gv, 0, name, (I32)len);
    if (how & SP_READONLY) sv->flags |= SVf_READONLY;
}

static void apply_one_char(GV *gv, HV *stash, const char *name, I32 add, I32 sv_type) {
    for (const struct one_char_rule &rule : one_char_rules) {
        if (rule.name != *name) continue;
        if (rule.setup) rule.setup(gv, stash, add, sv_type);
        setup_scalar(gv, name, 1, rule.scalar);
        return;
    }
}

// ---------------------------------------------------------------------
// The longer names

static bool named(const char *name, STRLEN len, const char *what) {
    return strlen(what) == len && memcmp(name, what, len) == 0;
}

static void argument_handle(GV *gv) {
    IO *io = GvIOp(Vorn_gv_IOadd(gv));
    IoFLAGS(io) |= IOf_ARGV | IOf_START;
}

// The old dbm front end inherits from every dbm package that might exist.
static void default_dbm_bases(AV *av) {
    static const char *const dbm_packages[] = {"NDBM_File", "DB_File", "GDBM_File", "SDBM_File", "ODBM_File"};
    for (const char *pkg : dbm_packages) {
        Vorn_av_push(av, Vorn_newSVpv(pkg, 0));
        Vorn_gv_stashpv(pkg, 1);
    }
}

// Changing an ISA array changes method resolution: its magic moves the
// subroutine generation.
static void inheritance_array(GV *gv, HV *stash, I32 add) {
    AV *av = GvAV(Vorn_gv_AVadd(gv));
    GvMULTI_on(gv);
    Vorn_sv_magic((SV *)av, (SV *)gv, 'I', 0, 0);
    if ((add & GV_ADDMULTI) && stash && HvNAME(stash) && strcmp(HvNAME(stash), "AnyDBM_File") == 0 &&
        AvFILLp(av) == -1)
        default_dbm_bases(av);
}

// Changing a class's OVERLOAD hash may change its overload table.
static void overload_hash(GV *gv) {
    HV *hv = GvHV(Vorn_gv_HVadd(gv));
    GvMULTI_on(gv);
    Vorn_hv_magic(hv, gv, 'A');
}

// %SIG starts with an undefined element for every signal, so that keys
// lists them all, and with no handler recorded.
static void signal_hash(GV *gv) {
    VN_siggv = gv;
    GvMULTI_on(gv);
    HV *hv = GvHV(Vorn_gv_HVadd(gv));
    Vorn_hv_magic(hv, gv, 'S');
    if (!VN_sig_name) return;
    for (I32 i = 1; VN_sig_name[i]; i++) {
        SV **svp = Vorn_hv_fetch(hv, VN_sig_name[i], (U32)strlen(VN_sig_name[i]), 1);
        if (svp) Vorn_sv_setsv(*svp, &VN_sv_undef);
        if (VN_psig_ptr) VN_psig_ptr[i] = 0;
        if (VN_psig_name) VN_psig_name[i] = 0;
    }
}

void vorn_gv_magicalize(GV *gv, HV *stash, const char *name, STRLEN len, I32 add, I32 sv_type) {
    if (*name >= '1' && *name <= '9') {
        setup_scalar(gv, name, len, SP_MAGIC | SP_READONLY);  // the groups of the last match
    } else if (named(name, len, "ARGV")) {
        argument_handle(gv);
    } else if (len >= 6 && memcmp(name, "EXPORT", 6) == 0) {
        GvMULTI_on(gv);
    } else if (named(name, len, "ISA")) {
        inheritance_array(gv, stash, add);
    } else if (named(name, len, "OVERLOAD")) {
        overload_hash(gv);
    } else if (named(name, len, "SIG")) {
        signal_hash(gv);
    } else if (len == 1) {
        apply_one_char(gv, stash, name, add, sv_type);
    }
}
