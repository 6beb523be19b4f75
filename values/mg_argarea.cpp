// mg_argarea.cpp - assigning $0: the new name is written over the
// process's own argument strings, which is what process listings show.
//
// The writable area is the run of argument strings that lie one after the
// other in memory, and, when the environment strings follow them, those
// too. The environment is first moved to memory of its own, so that the
// C library's environment (and what children inherit) never lives in the
// bytes being overwritten.
#include "values/mg_internal.h"

#include <errno.h>

extern char **environ;

// Only the argument vector the process was started with may be written:
// a host may hand the interpreter strings that are literals or its own
// buffers. The C library keeps the program name as that vector's first
// string.
static bool is_process_argv(void) {
    return VN_origargv && VN_origargc > 0 && VN_origargv[0] && VN_origargv[0] == program_invocation_name;
}

// The argument strings that follow the first one without a gap (the
// separator is one byte, two when the loader aligns them).
static char *end_of_arguments(void) {
    char *end = VN_origargv[0] + strlen(VN_origargv[0]);
    for (int i = 1; i < VN_origargc; i++) {
        char *s = VN_origargv[i];
        if (!s || (s != end + 1 && s != end + 2)) break;
        end = s + strlen(s);
    }
    return end;
}

// The environment strings that follow the arguments, moved out of the
// way before their bytes become part of the area.
static char *end_of_environment(char *end) {
    char **env = environ;
    if (!env || !env[0] || (env[0] != end + 1 && env[0] != end + 9)) return end;
    vorn_env_make_private();
    for (char **p = env; *p; p++) {
        if (*p != end + 1 && p != env) break;
        end = *p + strlen(*p);
    }
    return end;
}

static I32 measure_area(void) {
    char *end = end_of_environment(end_of_arguments());
    return (I32)(end - VN_origargv[0]);
}

void vorn_argarea_set(SV *sv) {
    if (!is_process_argv()) return;
    int saved = errno;
    if (!VN_origalen) VN_origalen = measure_area();
    errno = saved;
    STRLEN len;
    const char *s = SvPV(sv, len);
    char *area = VN_origargv[0];
    STRLEN size = (STRLEN)VN_origalen;
    if (len >= size) {
        memmove(area, s, size);
        area[size] = 0;
        return;
    }
    // A shorter name leaves no trace of the old arguments: the rest is
    // blanked and the other argument pointers forgotten.
    memmove(area, s, len);
    area[len] = 0;
    for (STRLEN i = len + 1; i < size; i++) area[i] = ' ';
    for (int i = 1; i < VN_origargc; i++) VN_origargv[i] = 0;
}
