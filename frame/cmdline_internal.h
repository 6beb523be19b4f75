// cmdline_internal.h - what the files of the command line and the main
// run share: the switches (frame/cmdline.cpp), @INC (frame/inc_path.cpp),
// the program file (frame/script.cpp) and vorn_parse and vorn_run
// (frame/main_run.cpp).
#pragma once
#include "vorn.h"
#include <string.h>

// Bits of VN_dowarn.
#define DOWARN_ON      0x01   // -w
#define DOWARN_ALL_ON  0x02   // -W: every warning, whatever the program says
#define DOWARN_ALL_OFF 0x04   // -X: no warning at all
#define DOWARN_ALL_MASK (DOWARN_ALL_ON | DOWARN_ALL_OFF)

// Debugger flags of VN_vorndb.
#define VORNDB_ALL    0x3F    // what -d turns on
#define VORNDB_SINGLE 0x20    // start single-stepping

// The name under which the system is known: $^O, the -v line and the
// architecture directories of @INC.
#define VORN_OSNAME "linux"

// The library directories and the programs of the -P pipeline, as the
// build configures them (tools/library_dirs.cmake); these are the
// defaults of an installed tree.
#ifndef VORN_ARCHLIB
#define VORN_ARCHLIB "/usr/local/lib/vorn5/5.00553/" VORN_OSNAME
#endif
#ifndef VORN_PRIVLIB
#define VORN_PRIVLIB "/usr/local/lib/vorn5/5.00553"
#endif
#ifndef VORN_SITEARCH
#define VORN_SITEARCH "/usr/local/lib/vorn5/site_vorn/5.00553/" VORN_OSNAME
#endif
#ifndef VORN_SITELIB
#define VORN_SITELIB "/usr/local/lib/vorn5/site_vorn/5.00553"
#endif
#ifndef VORN_SED
#define VORN_SED "sed"
#endif
#ifndef VORN_CPP
#define VORN_CPP "gcc -E -ffreestanding"
#endif

// What the command line decided, for the steps of vorn_parse after the
// switches. argv[0] is the first argument that is not a switch (or, with
// -e, the last switch: the script's arguments start after it).
struct vorn_cmdline {
    int argc;
    char **argv;
    const char *scriptname;  // set by -V (no program is read); else null
    bool dosearch;           // -S
    SV *cpp_includes;        // the -I options, quoted, for the -P pipeline
};

// Step 5 of vorn_parse: the switches of the command line. Dies on an
// unknown switch.
void vorn_cmdline_switches(vorn_cmdline *cl, int argc, char **argv);
// Step 6: the switches of VORN5OPT (not under taint checks).
void vorn_cmdline_environment_switches(void);

// A malloc'ed copy of the len bytes at s, or of the string s.
char *vorn_save_pvn(const char *s, size_t len);
static inline char *vorn_save_pv(const char *s) { return vorn_save_pvn(s, strlen(s)); }

// Dies when the process runs set-id: what names the forbidden switch
// or feature ("-I", "program input from stdin").
void vorn_forbid_setid(const char *what);
// Appends the directories of the ':'-separated list to @INC; with
// addsubdirs, each one's existing architecture directories first.
void vorn_incpush(const char *dirs, bool addsubdirs);
// Step 8 of vorn_parse: @INC from the environment and the build.
void vorn_init_inc(void);
// The debugger's variables in the package DB (-d).
void vorn_init_debugger(void);

// Step 9 of vorn_parse (frame/script.cpp): the program's file name for
// messages, and its text open in VN_rsfp (searched along PATH with -S,
// through the -P pipeline with its -I options); then the set-id check of
// the script, and with -x the skipping of the text before its #! line.
void vorn_open_script(const char *scriptname, bool dosearch, SV *cpp_includes);
void vorn_validate_suid(void);
void vorn_find_beginning(void);

// The -I options collected for the preprocessor, each quoted for the
// shell that runs the pipeline.
void vorn_cpp_include(SV *includes, const char *dir, STRLEN len);
// Appends text to sv quoted for the shell: inside single quotes, with
// every single quote of the text written as '\''.
void vorn_shell_quote(SV *sv, const char *text, STRLEN len);
