// mainstash.cpp - the main package and the globs every program has, set up
// when parsing starts.
#include "values/gv_internal.h"

// The shared string table is made on first use; here it is presized for
// the many keys compilation is about to share.
static void presize_string_table(void) {
    if (!VN_strtab) {
        HV *tab = Vorn_newHV();
        tab->flags &= ~SVphv_SHARED_KEYS;  // the table cannot share with itself
        VN_strtab = tab;
    }
    Vorn_hv_ksplit(VN_strtab, 512);
}

// The main stash is reachable from itself as "main::", so that "main::x"
// and "x" name the same glob; that entry must never be reassigned.
static void make_main_stash(void) {
    HV *stash = Vorn_newHV();
    HvNAME(stash) = (char *)malloc(5);
    memcpy(HvNAME(stash), "main", 5);
    VN_defstash = stash;
    VN_curstash = stash;
    GV *gv = vorn_gv_entry(stash, "main::", 6, 1);
    GvHV(gv) = (HV *)Vorn_sv_newref((SV *)stash);
    ((SV *)gv)->flags |= SVf_READONLY;
}

static GV *multi(GV *gv) {
    GvMULTI_on(gv);
    return gv;
}

// No glob outlives the main stash: the pointers a previous interpreter
// left behind name freed values.
static void forget_well_known_globs(void) {
    VN_defgv = VN_errgv = VN_incgv = VN_envgv = VN_siggv = 0;
    VN_argvgv = VN_argvoutgv = VN_stdingv = VN_defoutgv = VN_hintgv = 0;
    VN_replgv = VN_last_in_gv = 0;
    VN_ampergv = VN_leftgv = VN_rightgv = 0;
    VN_formfeed = 0;
    VN_debstash = VN_globalstash = 0;
}

void Vorn_init_main_stash(void) {
    if (VN_defstash) return;
    forget_well_known_globs();
    presize_string_table();
    make_main_stash();

    VN_incgv = multi(Vorn_gv_HVadd(Vorn_gv_AVadd(Vorn_gv_fetchpv("INC", GV_ADD, SVt_PVAV))));
    VN_hintgv = multi(Vorn_gv_fetchpv("\010", GV_ADD, SVt_PV));  // $^H
    VN_defgv = Vorn_gv_fetchpv("_", GV_ADD, SVt_PVAV);
    VN_errgv = multi(Vorn_gv_HVadd(Vorn_gv_fetchpv("@", GV_ADD, SVt_PV)));
    VN_replgv = multi(Vorn_gv_fetchpv("\022", GV_ADD, SVt_PV));  // $^R

    // Room for a message to be built inside a signal handler, where
    // nothing may be allocated: $@ and the formatting buffer.
    (void)Vorn_form("%240s", "");
    Vorn_sv_grow(GvSV(VN_errgv), 240);
    Vorn_sv_setpvn(GvSV(VN_errgv), "", 0);

    VN_curstash = VN_defstash;
    VN_compiling.cop_stash = VN_defstash;
    VN_debstash = GvHV(Vorn_gv_fetchpv("DB::", GV_ADDMULTI, SVt_PVHV));
    VN_globalstash = GvHV(Vorn_gv_fetchpv("CORE::GLOBAL::", GV_ADDMULTI, SVt_PVHV));

    // The switches may read $/ before the program sets it.
    Vorn_sv_setpvn(GvSV(Vorn_gv_fetchpv("/", GV_ADD, SVt_PV)), "\n", 1);
}
