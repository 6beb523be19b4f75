// strtab.cpp - the shared string table: one key record per distinct key
// for every hash with shared keys, counted by the entries that use it.
//
// The table is itself a hash (without shared keys, or it would share with
// itself). Its entries keep the count in the value slot, and a record stays
// valid while its count is above zero. Hashes are made before the parser
// sets the main package up, so the table comes into being on first use.
#include "values/hv_internal.h"

#define STRTAB_BUCKETS 512

static HV *strtab(void) {
    if (!VN_strtab) {
        HV *tab = Vorn_newHV();
        SvFLAGS(tab) &= ~SVphv_SHARED_KEYS;
        Vorn_hv_ksplit(tab, STRTAB_BUCKETS);
        VN_strtab = tab;
    }
    return VN_strtab;
}

// A new key with count 0 at the head of its chain; like a store, only an
// insertion into an empty bucket can split the table.
static HE *strtab_add(HV *tab, HE **head, const char *str, I32 len, U32 hash) {
    HE *he = vorn_he_take();
    he->hek = vorn_hek_make(str, len, hash);
    STRTAB_COUNT_set(he, 0);
    bool was_empty = !*head;
    he->next = *head;
    *head = he;
    HvKEYS(tab)++;
    if (was_empty) {
        HvFILL(tab)++;
        if (HvKEYS(tab) > HvMAX(tab)) vorn_hv_split(tab);
    }
    return he;
}

// The hash is the caller's: a key shared under another hash value is
// another record.
HEK *Vorn_share_hek(const char *str, I32 len, U32 hash) {
    HV *tab = strtab();
    HE **head = &vorn_hv_buckets(tab)[hash & (U32)HvMAX(tab)];
    HE *he = *head;
    while (he && !vorn_he_matches(he, str, len, hash)) he = he->next;
    if (!he) he = strtab_add(tab, head, str, len, hash);
    STRTAB_COUNT_set(he, STRTAB_COUNT(he) + 1);
    return he->hek;
}

char *Vorn_sharepvn(const char *str, I32 len, U32 hash) { return Vorn_share_hek(str, len, hash)->key; }

void Vorn_unsharepvn(const char *str, I32 len, U32 hash) {
    HV *tab = VN_strtab;
    if (tab && HvARRAY(tab)) {
        HE **head = &HvARRAY(tab)[hash & (U32)HvMAX(tab)];
        for (HE **link = head; *link; link = &(*link)->next) {
            HE *he = *link;
            if (!vorn_he_matches(he, str, len, hash)) continue;
            I32 count = STRTAB_COUNT(he) - 1;
            STRTAB_COUNT_set(he, count);
            if (count == 0) {
                *link = he->next;
                if (!*head) HvFILL(tab)--;
                HvKEYS(tab)--;
                free(he->hek);
                vorn_he_give_back(he);
            }
            return;
        }
    }
    Vorn_warn("Attempt to free non-existent shared string");
}

void Vorn_unshare_hek(HEK *hek) { Vorn_unsharepvn(hek->key, hek->klen, hek->hash); }
