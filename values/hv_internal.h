// hv_internal.h - helpers shared by the hash files of values/ (the hash
// operations and the shared string table).
#pragma once
#include "vorn.h"
#include <stdlib.h>
#include <string.h>

// Entries of the shared string table keep their key's reference count in
// the value slot; no SV is ever stored there.
#define STRTAB_COUNT(he)        ((I32)(intptr_t)HeVAL(he))
#define STRTAB_COUNT_set(he, n) (HeVAL(he) = (SV *)(intptr_t)(n))

// Takes an entry from the arena (its fields are garbage) and gives one back.
HE *vorn_he_take(void);
void vorn_he_give_back(HE *he);

// A private key record: hash, length and the bytes with a trailing NUL, in
// one block.
HEK *vorn_hek_make(const char *key, I32 klen, U32 hash);

// The entry of a chain matching the key exactly (hash, length, bytes).
static inline bool vorn_he_matches(const HE *he, const char *key, I32 klen, U32 hash) {
    const HEK *hek = he->hek;
    return hek->hash == hash && hek->klen == klen && (klen == 0 || memcmp(hek->key, key, (size_t)klen) == 0);
}

// The bucket array, created (max + 1 empty chains) if the hash has none.
HE **vorn_hv_buckets(HV *hv);

// Doubles the bucket array, moving the entries that now belong to the upper
// half; keeps the old size if the memory is not there.
void vorn_hv_split(HV *hv);
