// mg_env.cpp - %ENV: its elements and the whole hash write through to the
// process environment, so that children started later see the changes.
//
// Every change goes through Vorn_my_setenv. The environment array the
// process started with (and its strings) belongs to the C library's start
// code; the first change replaces it with an array of this library's own
// whose strings are all heap copies, which later changes free and replace.
#include "values/mg_internal.h"

extern char **environ;

// The array this library made and owns, or null while the process still
// runs with another one.
static char **own_environ;

static I32 environ_count(char **env) {
    I32 n = 0;
    while (env && env[n]) n++;
    return n;
}

void vorn_env_make_private(void) {
    if (environ && environ == own_environ) return;
    I32 n = environ_count(environ);
    char **copy = (char **)malloc(((size_t)n + 1) * sizeof(char *));
    for (I32 i = 0; i < n; i++) copy[i] = strdup(environ[i]);
    copy[n] = 0;
    environ = own_environ = copy;
}

// ---------------------------------------------------------------------
// The process layer's primitives. These stand in until the process layer
// provides its own; they keep to the same ownership rule.

__attribute__((weak)) I32 Vorn_setenv_getix(const char *name) {
    size_t len = strlen(name);
    I32 i = 0;
    for (; environ && environ[i]; i++)
        if (strncmp(environ[i], name, len) == 0 && environ[i][len] == '=') break;
    return i;
}

static char *make_entry(const char *name, const char *value) {
    size_t nlen = strlen(name), vlen = strlen(value);
    char *entry = (char *)malloc(nlen + vlen + 2);
    memcpy(entry, name, nlen);
    entry[nlen] = '=';
    memcpy(entry + nlen + 1, value, vlen + 1);
    return entry;
}

__attribute__((weak)) void Vorn_my_setenv(const char *name, const char *value) {
    vorn_env_make_private();
    I32 i = Vorn_setenv_getix(name);
    if (!environ[i]) {
        if (!value) return;
        // A new variable takes the terminating slot; the array grows by one.
        environ = own_environ = (char **)realloc(environ, ((size_t)i + 2) * sizeof(char *));
        environ[i + 1] = 0;
    } else {
        free(environ[i]);
    }
    if (value) {
        environ[i] = make_entry(name, value);
        return;
    }
    for (; environ[i]; i++) environ[i] = environ[i + 1];
}

// ---------------------------------------------------------------------
// One element

int Vorn_magic_setenv(SV *sv, MAGIC *mg) {
    STRLEN klen;
    const char *key = vorn_mg_key(mg, &klen);
    STRLEN vlen;
    const char *value = SvPV(sv, vlen);
    Vorn_my_setenv(key, value);
    return 0;
}

int Vorn_magic_clearenv(SV *, MAGIC *mg) {
    STRLEN klen;
    const char *key = vorn_mg_key(mg, &klen);
    Vorn_my_setenv(key, 0);
    return 0;
}

// ---------------------------------------------------------------------
// The whole hash

// The strings of an array this library does not own are not its to free;
// such an array is simply replaced by an empty one.
int Vorn_magic_clear_all_env(SV *, MAGIC *) {
    if (environ && environ == own_environ) {
        for (char **p = environ; *p; p++) free(*p);
    } else {
        environ = own_environ = (char **)malloc(sizeof(char *));
    }
    environ[0] = 0;
    return 0;
}

// local %ENV: entering the scope empties the environment along with the
// fresh hash, leaving it sets it again from the hash that comes back.
int Vorn_magic_set_all_env(SV *sv, MAGIC *mg) {
    if (!VN_localizing) return 0;
    Vorn_magic_clear_all_env(sv, mg);
    HV *hv = (HV *)sv;
    Vorn_hv_iterinit(hv);
    HE *he;
    while ((he = Vorn_hv_iternext(hv))) {
        I32 klen;
        const char *key = Vorn_hv_iterkey(he, &klen);
        SV *val = Vorn_hv_iterval(hv, he);
        Vorn_my_setenv(key, SvPV_nolen(val));
    }
    return 0;
}
