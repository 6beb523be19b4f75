// mg_magicvars.cpp - the magic variables: one get and one set row per
// name, chosen by the first character of the name the magic carries.
//
// Each special variable is an ordinary scalar with special-variable magic
// (kind 0). Reading it runs its get row, which stores the current value of
// the interpreter state it stands for into the scalar; writing it runs its
// set row, which moves the scalar's new value into that state. The rows run
// with the scalar's magic hidden (see magic.cpp), so they read and write it
// as a plain value.
#include "values/mg_internal.h"

#include <errno.h>
#include <unistd.h>

typedef void (*special_row_fn)(SV *sv, MAGIC *mg);

struct special_row {
    char name;
    special_row_fn get;   // null: reading gives what was last stored
    special_row_fn set;   // null: assignment only stores the value
};

// ---------------------------------------------------------------------
// Shared pieces

static IV array_base(void) { return VN_curcop ? VN_curcop->cop_arybase : 0; }

static IV int_of(SV *sv) { return SvOK(sv) ? SvIV(sv) : 0; }

// A heap copy of the value's string, or null for an undefined value.
static char *string_copy(SV *sv, STRLEN *lenp) {
    if (!SvOK(sv)) {
        if (lenp) *lenp = 0;
        return 0;
    }
    STRLEN len;
    const char *s = SvPV(sv, len);
    char *copy = (char *)malloc((size_t)len + 1);
    memcpy(copy, s, len);
    copy[len] = 0;
    if (lenp) *lenp = len;
    return copy;
}

static void set_string_or_undef(SV *sv, const char *s, STRLEN len) {
    if (s) Vorn_sv_setpvn(sv, s, len);
    else Vorn_sv_setsv(sv, &VN_sv_undef);
}

// A value that is a number and a string at once: the string for printing,
// the number for arithmetic, whichever form arithmetic asks for. The
// holder of magic has room for all three.
static void add_number(SV *sv, IV num) {
    SvIVX(sv) = num;
    SvNVX(sv) = (NV)num;
    sv->flags |= SVf_INT_ONLY | SVf_NUM_ONLY;
}

static void set_dual(SV *sv, IV num, const char *text) {
    Vorn_sv_setpv(sv, text);
    add_number(sv, num);
}

// The C library's message for an error number; the error number itself
// survives the look-up.
static void set_errno_value(SV *sv) {
    int saved = errno;
    set_dual(sv, (IV)saved, saved ? strerror(saved) : "");
    errno = saved;
}

// The I/O record of the selected output handle. Reading a handle that has
// none answers a neutral value; setting one gives the handle its record.
static XPVIO *selected_io(bool create) {
    GV *gv = VN_defoutgv;
    if (!gv || SvTYPE((SV *)gv) != SVt_PVGV || !GvGP(gv)) return 0;
    if (!GvIOp(gv)) {
        if (!create) return 0;
        Vorn_gv_IOadd(gv);
    }
    return GvIOp(gv)->body;
}

// The name of the glob the selected handle really is (an alias answers
// for the glob it was made from).
static const char *selected_glob_name(void) {
    GV *gv = VN_defoutgv;
    if (!gv || SvTYPE((SV *)gv) != SVt_PVGV || !GvGP(gv)) return 0;
    GV *egv = GvEGV(gv) ? GvEGV(gv) : gv;
    return GvNAME(egv);
}

// ---------------------------------------------------------------------
// Rows: interpreter scalars

static void get_bodytarget(SV *sv, MAGIC *) { Vorn_sv_setsv(sv, VN_bodytarget ? VN_bodytarget : &VN_sv_undef); }
static void set_bodytarget(SV *sv, MAGIC *) {
    if (VN_bodytarget) Vorn_sv_setsv(VN_bodytarget, sv);
}

static void get_debug(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, (IV)(VN_debug & 0x7FFF)); }
static void set_debug(SV *sv, MAGIC *) { VN_debug = (U32)int_of(sv) | 0x80000000u; }

static void get_errno(SV *sv, MAGIC *) { set_errno_value(sv); }
static void set_errno(SV *sv, MAGIC *) { errno = (int)int_of(sv); }

static void get_maxsysfd(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, VN_maxsysfd); }
static void set_maxsysfd(SV *sv, MAGIC *) { VN_maxsysfd = int_of(sv); }

static void get_hints(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, (IV)VN_hints); }
static void set_hints(SV *sv, MAGIC *) { VN_hints = (U32)int_of(sv); }

static void get_inplace(SV *sv, MAGIC *) { set_string_or_undef(sv, VN_inplace, VN_inplace ? (STRLEN)strlen(VN_inplace) : 0); }
static void set_inplace(SV *sv, MAGIC *) {
    free(VN_inplace);
    VN_inplace = string_copy(sv, 0);
}

// The start-up code points VN_osname at a constant; only a name stored
// here is a copy of this file's to free.
static char *assigned_osname;

static void get_osname(SV *sv, MAGIC *) { set_string_or_undef(sv, VN_osname, VN_osname ? (STRLEN)strlen(VN_osname) : 0); }
static void set_osname(SV *sv, MAGIC *) {
    if (VN_osname && VN_osname == assigned_osname) free(VN_osname);
    VN_osname = assigned_osname = string_copy(sv, 0);
}

static void get_vorndb(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, (IV)VN_vorndb); }
static void set_vorndb(SV *sv, MAGIC *) { VN_vorndb = (U32)int_of(sv); }

// Undefined while compiling: nothing is being executed yet.
static void get_state(SV *sv, MAGIC *) {
    if (VN_lex_state != 11) Vorn_sv_setsv(sv, &VN_sv_undef);
    else Vorn_sv_setiv(sv, VN_in_eval ? 1 : 0);
}

static void get_basetime(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, VN_basetime); }
static void set_basetime(SV *sv, MAGIC *) { VN_basetime = int_of(sv); }

// -W and -X force warnings on or off whatever the program says.
static bool warnings_forced(void) { return (VN_dowarn & 0x06) != 0; }

static void get_dowarn(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, VN_dowarn & 1); }
static void set_dowarn(SV *sv, MAGIC *) {
    if (!warnings_forced()) VN_dowarn = Vorn_sv_true(sv) ? 1 : 0;
}

// ---------------------------------------------------------------------
// Rows: the warning bits ($^B)

enum { WARNBITS_SIZE = 8 };
static const char warnbits_all[WARNBITS_SIZE] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
static const char warnbits_none[WARNBITS_SIZE] = {0};

// A statement's warnings are null (the defaults), the shared all-on value,
// the shared none value, or a bit string of its own.
static void get_warnbits(SV *sv, MAGIC *) {
    SV *bits = VN_curcop ? VN_curcop->cop_warnings : 0;
    if (bits == &VN_sv_yes) Vorn_sv_setpvn(sv, warnbits_all, WARNBITS_SIZE);
    else if (!bits || bits == &VN_sv_no || !SvPOK(bits)) Vorn_sv_setpvn(sv, warnbits_none, WARNBITS_SIZE);
    else Vorn_sv_setsv(sv, bits);
}

static void drop_compiling_warnings(void) {
    SV *old = VN_compiling.cop_warnings;
    VN_compiling.cop_warnings = 0;
    if (old && old != &VN_sv_yes && old != &VN_sv_no) Vorn_sv_free(old);
}

static void set_warnbits(SV *sv, MAGIC *) {
    if (warnings_forced()) return;
    STRLEN len;
    const char *s = SvPV(sv, len);
    drop_compiling_warnings();
    if (len == WARNBITS_SIZE && memcmp(s, warnbits_all, len) == 0) VN_compiling.cop_warnings = &VN_sv_yes;
    else if (len == WARNBITS_SIZE && memcmp(s, warnbits_none, len) == 0) VN_compiling.cop_warnings = &VN_sv_no;
    else VN_compiling.cop_warnings = Vorn_newSVpvn(s, len);
}

// ---------------------------------------------------------------------
// Rows: the output and input separators and the number format

static void get_ofs(SV *sv, MAGIC *) { set_string_or_undef(sv, VN_ofs, VN_ofslen); }
static void set_ofs(SV *sv, MAGIC *) {
    free(VN_ofs);
    VN_ofs = string_copy(sv, &VN_ofslen);
}

static void get_ors(SV *sv, MAGIC *) { set_string_or_undef(sv, VN_ors, VN_orslen); }
static void set_ors(SV *sv, MAGIC *) {
    free(VN_ors);
    VN_ors = string_copy(sv, &VN_orslen);
}

static void get_ofmt(SV *sv, MAGIC *) { set_string_or_undef(sv, VN_ofmt, VN_ofmt ? (STRLEN)strlen(VN_ofmt) : 0); }
static void set_ofmt(SV *sv, MAGIC *) {
    free(VN_ofmt);
    VN_ofmt = string_copy(sv, 0);
}

// The reading side keeps VN_rs; VN_nrs is the copy the input record
// separator was last set from.
static void set_rs(SV *sv, MAGIC *) {
    SV *old_nrs = VN_nrs;
    VN_nrs = Vorn_newSVsv(sv);
    Vorn_sv_free(old_nrs);
    SV *old_rs = VN_rs;
    VN_rs = Vorn_sv_newref(VN_nrs);
    Vorn_sv_free(old_rs);
}

// The format line breaker characters live in the variable's own buffer.
static void set_chopset(SV *sv, MAGIC *) {
    STRLEN len;
    VN_chopset = Vorn_sv_pvn_force(sv, &len);
}

static void set_multiline(SV *sv, MAGIC *) { VN_multiline = Vorn_sv_true(sv) ? 1 : 0; }

static void get_arybase(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, array_base()); }
static void set_arybase(SV *sv, MAGIC *) { VN_compiling.cop_arybase = (I32)int_of(sv); }

// -1 is kept as it is: it is what a failed start of a process reports.
static void get_status(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, VN_statusvalue); }
static void set_status(SV *sv, MAGIC *) {
    IV v = int_of(sv);
    VN_statusvalue = v == -1 ? -1 : (I32)(v & 0xFFFF);
}

// ---------------------------------------------------------------------
// Rows: input line numbers

static XPVIO *last_read_io(void) {
    GV *gv = VN_last_in_gv;
    if (!gv || SvTYPE((SV *)gv) != SVt_PVGV || !GvGP(gv) || !GvIOp(gv)) return 0;
    return GvIOp(gv)->body;
}

static void get_input_line(SV *sv, MAGIC *) {
    XPVIO *io = last_read_io();
    if (io) Vorn_sv_setiv(sv, io->lines);
}

// local $. remembers which handle was last read, so that the scope's end
// gives the old line number back to that handle.
static void set_input_line(SV *sv, MAGIC *) {
    if (VN_localizing == 1) {
        Vorn_save_sptr((SV **)&VN_last_in_gv);
        return;
    }
    XPVIO *io = last_read_io();
    if (SvOK(sv) && io) io->lines = (I32)SvIV(sv);
}

// ---------------------------------------------------------------------
// Rows: the selected output handle's format state

static void get_page(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(false);
    Vorn_sv_setiv(sv, io ? io->page : 0);
}
static void set_page(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(true);
    if (io) io->page = (I32)int_of(sv);
}

static void get_page_len(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(false);
    Vorn_sv_setiv(sv, io ? io->page_len : 0);
}
static void set_page_len(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(true);
    if (io) io->page_len = (I32)int_of(sv);
}

static void get_lines_left(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(false);
    Vorn_sv_setiv(sv, io ? io->lines_left : 0);
}
static void set_lines_left(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(true);
    if (!io) return;
    IV v = int_of(sv);
    io->lines_left = v < 0 ? 0 : (I32)v;
}

static void get_autoflush(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(false);
    Vorn_sv_setiv(sv, io && (io->ioflags & IOf_FLUSH) ? 1 : 0);
}

// Turning autoflush on flushes what is pending at once.
static void set_autoflush(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(true);
    if (!io) return;
    if (!Vorn_sv_true(sv)) {
        io->ioflags &= (U8)~IOf_FLUSH;
        return;
    }
    if (!(io->ioflags & IOf_FLUSH) && io->ofp) fflush(io->ofp);
    io->ioflags |= IOf_FLUSH;
}

// The top-of-page format defaults to the handle's name with "_TOP".
static void get_top_name(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(false);
    const char *name = selected_glob_name();
    if (io && io->top_name) Vorn_sv_setpv(sv, io->top_name);
    else if (name) Vorn_sv_setpvf(sv, "%s_TOP", name);
    else Vorn_sv_setsv(sv, &VN_sv_undef);
}

static void get_format_name(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(false);
    const char *name = selected_glob_name();
    if (io && io->fmt_name) Vorn_sv_setpv(sv, io->fmt_name);
    else if (name) Vorn_sv_setpv(sv, name);
    else Vorn_sv_setsv(sv, &VN_sv_undef);
}

// Both names also select the glob that holds the format, created if it
// is not there yet.
static void set_format_slot(SV *sv, char **name, GV **gv) {
    free(*name);
    *name = string_copy(sv, 0);
    *gv = *name ? Vorn_gv_fetchpv(*name, GV_ADD, SVt_PVFM) : 0;
}

static void set_top_name(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(true);
    if (io) set_format_slot(sv, &io->top_name, &io->top_gv);
}

static void set_format_name(SV *sv, MAGIC *) {
    XPVIO *io = selected_io(true);
    if (io) set_format_slot(sv, &io->fmt_name, &io->fmt_gv);
}

// ---------------------------------------------------------------------
// Rows: the last match. Match records come with the pattern matcher;
// until a match has been made there is no text to give.

static void get_match_text(SV *sv, MAGIC *) { Vorn_sv_setsv(sv, &VN_sv_undef); }

// ---------------------------------------------------------------------
// Rows: user and group ids

static void update_tainting(void) {
    VN_tainting |= VN_uid && (VN_euid != VN_uid || VN_egid != VN_gid);
}

// The gid, then the supplementary groups as the C library lists them,
// last first.
static void get_group_list(SV *sv, I32 first) {
    Vorn_sv_setpvf(sv, "%ld", (long)first);
    int n = getgroups(0, 0);
    if (n > 0) {
        gid_t *groups = (gid_t *)malloc((size_t)n * sizeof(gid_t));
        n = getgroups(n, groups);
        for (int i = n - 1; i >= 0; i--) Vorn_sv_catpvf(sv, " %ld", (long)groups[i]);
        free(groups);
    }
    add_number(sv, first);
}

static void get_uid(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, VN_uid); }
static void get_euid(SV *sv, MAGIC *) { Vorn_sv_setiv(sv, VN_euid); }
static void get_gid(SV *sv, MAGIC *) { get_group_list(sv, VN_gid); }
static void get_egid(SV *sv, MAGIC *) { get_group_list(sv, VN_egid); }

// One id row: the variable, the bit a list assignment in progress records
// instead (it sets all ids at once when it ends), the id it must equal to
// be settable here, the call that sets it, the call that reloads it, and
// the complaint when it cannot be set.
struct id_rule {
    I32 *var;
    U32 delay_bit;
    I32 *must_equal;
    int (*set)(I32 id);
    I32 (*reload)(void);
    const char *refusal;
};

static int set_real_uid(I32 id) { return setuid((uid_t)id); }
static int set_eff_uid(I32 id) { return seteuid((uid_t)id); }
static int set_real_gid(I32 id) { return setgid((gid_t)id); }
static int set_eff_gid(I32 id) { return setegid((gid_t)id); }
static I32 real_uid(void) { return (I32)getuid(); }
static I32 eff_uid(void) { return (I32)geteuid(); }
static I32 real_gid(void) { return (I32)getgid(); }
static I32 eff_gid(void) { return (I32)getegid(); }

static void set_id(SV *sv, const struct id_rule *r) {
    *r->var = (I32)int_of(sv);
    if (VN_delaymagic) {
        VN_delaymagic |= r->delay_bit;
        return;
    }
    if (*r->var == *r->must_equal) {
        (void)r->set(*r->var);
    } else {
        *r->var = r->reload();
        Vorn_croak("%s", r->refusal);
    }
    *r->var = r->reload();
    update_tainting();
}

static void set_uid(SV *sv, MAGIC *) {
    static const struct id_rule rule = {&VN_uid, 0x01, &VN_euid, set_real_uid, real_uid, "setruid() not implemented"};
    set_id(sv, &rule);
}
static void set_euid(SV *sv, MAGIC *) {
    static const struct id_rule rule = {&VN_euid, 0x02, &VN_uid, set_eff_uid, eff_uid, "seteuid() not implemented"};
    set_id(sv, &rule);
}
static void set_gid(SV *sv, MAGIC *) {
    static const struct id_rule rule = {&VN_gid, 0x10, &VN_egid, set_real_gid, real_gid, "setrgid() not implemented"};
    set_id(sv, &rule);
}
static void set_egid(SV *sv, MAGIC *) {
    static const struct id_rule rule = {&VN_egid, 0x20, &VN_gid, set_eff_gid, eff_gid, "setegid() not implemented"};
    set_id(sv, &rule);
}

// ---------------------------------------------------------------------
// Rows: the program name

static void set_program_name(SV *sv, MAGIC *) { vorn_argarea_set(sv); }

// ---------------------------------------------------------------------
// The table

static const struct special_row special_rows[] = {
    {'\001', get_bodytarget, set_bodytarget},  // ^A
    {'\002', get_warnbits, set_warnbits},      // ^B
    {'\004', get_debug, set_debug},            // ^D
    {'\005', get_errno, set_errno},            // ^E: the C library's error here
    {'\006', get_maxsysfd, set_maxsysfd},      // ^F
    {'\010', get_hints, set_hints},            // ^H
    {'\011', get_inplace, set_inplace},        // ^I
    {'\017', get_osname, set_osname},          // ^O
    {'\020', get_vorndb, set_vorndb},          // ^P
    {'\023', get_state, 0},                    // ^S
    {'\024', get_basetime, set_basetime},      // ^T
    {'\027', get_dowarn, set_dowarn},          // ^W
    {'!', get_errno, set_errno},
    {'#', get_ofmt, set_ofmt},
    {'%', get_page, set_page},
    {'&', get_match_text, 0},
    {'`', get_match_text, 0},
    {'\'', get_match_text, 0},
    {'+', get_match_text, 0},
    {'(', get_gid, set_gid},
    {')', get_egid, set_egid},
    {'*', 0, set_multiline},
    {',', get_ofs, set_ofs},
    {'-', get_lines_left, set_lines_left},
    {'.', get_input_line, set_input_line},
    {'/', 0, set_rs},
    {'0', 0, set_program_name},
    {':', 0, set_chopset},
    {'<', get_uid, set_uid},
    {'>', get_euid, set_euid},
    {'?', get_status, set_status},
    {'=', get_page_len, set_page_len},
    {'[', get_arybase, set_arybase},
    {'\\', get_ors, set_ors},
    {'^', get_top_name, set_top_name},
    {'|', get_autoflush, set_autoflush},
    {'~', get_format_name, set_format_name},
};

// "1" to "9" and longer names starting with a digit other than 0 are the
// groups of the last match.
static bool is_group_name(const char *name) { return *name >= '1' && *name <= '9'; }

static const struct special_row *find_row(MAGIC *mg) {
    if (!mg->mgptr) return 0;
    char c = *mg->mgptr;
    for (const struct special_row &row : special_rows)
        if (row.name == c) return &row;
    return 0;
}

int Vorn_magic_get(SV *sv, MAGIC *mg) {
    if (mg->mgptr && is_group_name(mg->mgptr)) {
        get_match_text(sv, mg);
        return 0;
    }
    const struct special_row *row = find_row(mg);
    if (row && row->get) row->get(sv, mg);
    return 0;
}

int Vorn_magic_set(SV *sv, MAGIC *mg) {
    if (mg->mgptr && is_group_name(mg->mgptr)) return 0;
    const struct special_row *row = find_row(mg);
    if (row && row->set) row->set(sv, mg);
    return 0;
}

// The separators answer their stored lengths; the match variables the
// length of their text (none until a match exists); everything else is
// read and measured.
U32 Vorn_magic_len(SV *sv, MAGIC *mg) {
    const char *name = mg->mgptr ? mg->mgptr : "";
    if (is_group_name(name)) return 0;
    switch (*name) {
    case '&': case '`': case '\'': case '+': return 0;
    case ',': return VN_ofslen;
    case '\\': return VN_orslen;
    default: break;
    }
    Vorn_magic_get(sv, mg);
    if (!SvPOKp(sv) && SvNIOKp(sv)) (void)Vorn_sv_2pv(sv, 0);
    return SvPOKp(sv) ? SvCUR(sv) : 0;
}
