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

char *Vorn_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen) {
    // The transformation works on NUL-terminated text.
    char *src = (char *)malloc((size_t)len + 1);
    memcpy(src, s, len);
    src[len] = 0;
    size_t need = strxfrm(0, src, 0);
    if (need == (size_t)-1 || need > 0xFFFFFFF0u) {
        free(src);
        *xlen = 0;
        return 0;
    }
    char *out = (char *)malloc(need + 1);
    strxfrm(out, src, need + 1);
    free(src);
    *xlen = (STRLEN)need;
    return out;
}
