// magic_tables.cpp - the hook tables and which magic kind gets which.
//
// Each table holds the five hooks in the order get, set, len, clear,
// free; a kind's behaviour is entirely the table it is given here.
#include "values/mg_internal.h"

#define HOOKS(get, set, len, clear, free) {get, set, len, clear, free}

const MGVTBL VN_vtbl_sv = HOOKS(Vorn_magic_get, Vorn_magic_set, Vorn_magic_len, 0, 0);
const MGVTBL VN_vtbl_env = HOOKS(0, Vorn_magic_set_all_env, 0, Vorn_magic_clear_all_env, 0);
const MGVTBL VN_vtbl_envelem = HOOKS(0, Vorn_magic_setenv, 0, Vorn_magic_clearenv, 0);
const MGVTBL VN_vtbl_sig = HOOKS(0, 0, 0, 0, 0);
const MGVTBL VN_vtbl_sigelem = HOOKS(Vorn_magic_getsig, Vorn_magic_setsig, 0, Vorn_magic_clearsig, 0);
const MGVTBL VN_vtbl_pack = HOOKS(0, 0, Vorn_magic_sizepack, Vorn_magic_wipepack, 0);
const MGVTBL VN_vtbl_packelem = HOOKS(Vorn_magic_getpack, Vorn_magic_setpack, 0, Vorn_magic_clearpack, 0);
const MGVTBL VN_vtbl_dbline = HOOKS(0, Vorn_magic_setdbline, 0, 0, 0);
const MGVTBL VN_vtbl_isa = HOOKS(0, Vorn_magic_setisa, 0, Vorn_magic_setisa, 0);
const MGVTBL VN_vtbl_isaelem = HOOKS(0, Vorn_magic_setisa, 0, 0, 0);
const MGVTBL VN_vtbl_arylen = HOOKS(Vorn_magic_getarylen, Vorn_magic_setarylen, 0, 0, 0);
const MGVTBL VN_vtbl_glob = HOOKS(Vorn_magic_getglob, Vorn_magic_setglob, 0, 0, 0);
const MGVTBL VN_vtbl_mglob = HOOKS(0, Vorn_magic_setmglob, 0, 0, 0);
const MGVTBL VN_vtbl_nkeys = HOOKS(Vorn_magic_getnkeys, Vorn_magic_setnkeys, 0, 0, 0);
const MGVTBL VN_vtbl_taint = HOOKS(Vorn_magic_gettaint, Vorn_magic_settaint, 0, 0, 0);
const MGVTBL VN_vtbl_substr = HOOKS(Vorn_magic_getsubstr, Vorn_magic_setsubstr, 0, 0, 0);
const MGVTBL VN_vtbl_vec = HOOKS(Vorn_magic_getvec, Vorn_magic_setvec, 0, 0, 0);
const MGVTBL VN_vtbl_pos = HOOKS(Vorn_magic_getpos, Vorn_magic_setpos, 0, 0, 0);
const MGVTBL VN_vtbl_bm = HOOKS(0, Vorn_magic_setbm, 0, 0, 0);
const MGVTBL VN_vtbl_fm = HOOKS(0, Vorn_magic_setfm, 0, 0, 0);
const MGVTBL VN_vtbl_uvar = HOOKS(Vorn_magic_getuvar, Vorn_magic_setuvar, 0, 0, 0);
const MGVTBL VN_vtbl_defelem = HOOKS(Vorn_magic_getdefelem, Vorn_magic_setdefelem, 0, 0, 0);
const MGVTBL VN_vtbl_regexp = HOOKS(0, 0, 0, 0, Vorn_magic_freeregexp);
const MGVTBL VN_vtbl_regdata = HOOKS(0, 0, Vorn_magic_regdata_cnt, 0, 0);
const MGVTBL VN_vtbl_regdatum = HOOKS(Vorn_magic_regdatum_get, 0, 0, 0, 0);
const MGVTBL VN_vtbl_collxfrm = HOOKS(0, Vorn_magic_setcollxfrm, 0, 0, 0);
const MGVTBL VN_vtbl_amagic = HOOKS(0, Vorn_magic_setamagic, 0, 0, Vorn_magic_setamagic);
const MGVTBL VN_vtbl_amagicelem = HOOKS(0, Vorn_magic_setamagic, 0, 0, Vorn_magic_setamagic);

struct magic_kind {
    char how;
    const MGVTBL *vtbl;   // null: the kind carries no hooks
};

// Every kind a value may carry. 'c' (a class's overload table), 'L' (a
// file's line hash) and '~' (kept for extensions) have no hooks: the code
// that uses them finds the record and reads its data.
static const struct magic_kind magic_kinds[] = {
    {'\0', &VN_vtbl_sv},
    {'A', &VN_vtbl_amagic},
    {'a', &VN_vtbl_amagicelem},
    {'B', &VN_vtbl_bm},
    {'c', 0},
    {'D', &VN_vtbl_regdata},
    {'d', &VN_vtbl_regdatum},
    {'E', &VN_vtbl_env},
    {'e', &VN_vtbl_envelem},
    {'f', &VN_vtbl_fm},
    {'g', &VN_vtbl_mglob},
    {'I', &VN_vtbl_isa},
    {'i', &VN_vtbl_isaelem},
    {'k', &VN_vtbl_nkeys},
    {'L', 0},
    {'l', &VN_vtbl_dbline},
    {'o', &VN_vtbl_collxfrm},
    {'P', &VN_vtbl_pack},
    {'p', &VN_vtbl_packelem},
    {'q', &VN_vtbl_packelem},
    {'r', &VN_vtbl_regexp},
    {'S', &VN_vtbl_sig},
    {'s', &VN_vtbl_sigelem},
    {'t', &VN_vtbl_taint},
    {'U', &VN_vtbl_uvar},
    {'v', &VN_vtbl_vec},
    {'x', &VN_vtbl_substr},
    {'y', &VN_vtbl_defelem},
    {'*', &VN_vtbl_glob},
    {'#', &VN_vtbl_arylen},
    {'.', &VN_vtbl_pos},
    {'~', 0},
};

// The tables are read-only; records point at them through the mutable
// field type of the public record and never write through it.
bool vorn_magic_kind_table(int how, MGVTBL **vt) {
    for (const struct magic_kind &k : magic_kinds) {
        if (k.how != (char)how) continue;
        *vt = (MGVTBL *)k.vtbl;
        return true;
    }
    *vt = 0;
    return false;
}
