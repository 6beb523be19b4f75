// locale.cpp - the numeric and collation locales.
//
// Numbers are read and printed in the standard ("C") numeric locale; the
// user's numeric locale is switched in only where a program asks for it.
#include "vorn.h"
#include <locale.h>
#include <stdlib.h>
#include <string.h>

static char *numeric_name;  // the locale the program asked for, or null

void Vorn_new_numeric(const char *newnum) {
    free(numeric_name);
    numeric_name = 0;
    if (!newnum || !strcmp(newnum, "C") || !strcmp(newnum, "POSIX")) {
        VN_numeric_standard = true;
        VN_numeric_local = true;
        return;
    }
    numeric_name = strdup(newnum);
    VN_numeric_standard = false;
    VN_numeric_local = true;
}

void Vorn_set_numeric_standard(void) {
    if (!VN_numeric_standard) {
        setlocale(LC_NUMERIC, "C");
        VN_numeric_standard = true;
        VN_numeric_local = false;
    }
}

void Vorn_set_numeric_local(void) {
    if (!VN_numeric_local) {
        setlocale(LC_NUMERIC, numeric_name ? numeric_name : "C");
        VN_numeric_standard = numeric_name == 0;
        VN_numeric_local = true;
    }
}

// A collation key: four bytes of the collation index it was made under,
// then the transformed pieces (one per NUL-separated piece of the string),
// then a NUL. The reported length leaves out the prefix and the NUL.
char *Vorn_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen) {
    const size_t prefix = sizeof(VN_collation_ix);
    size_t size = prefix + 2 * (size_t)len + 5;
    size_t used = prefix;
    char *key = (char *)malloc(size);
    if (!key) { *xlen = 0; return 0; }
    memcpy(key, &VN_collation_ix, prefix);
    const char *p = s, *end = s + len;
    while (p <= end) {
        // Each piece ends at a NUL byte (or the end of the string), which
        // the transformation cannot see past.
        const char *stop = (const char *)memchr(p, 0, (size_t)(end - p));
        if (!stop) stop = end;
        size_t plen = (size_t)(stop - p);
        char *piece = (char *)malloc(plen + 1);
        memcpy(piece, p, plen);
        piece[plen] = 0;
        for (;;) {
            size_t need = strxfrm(key + used, piece, size - used);
            if (need < size - used) { used += need; break; }
            size = 2 * size + 1 + need;
            char *grown = (char *)realloc(key, size);
            if (!grown) { free(piece); free(key); *xlen = 0; return 0; }
            key = grown;
        }
        free(piece);
        if (stop == end) break;
        p = stop + 1;
    }
    key[used] = 0;
    *xlen = (STRLEN)(used - prefix);
    return key;
}
