// The special variables, %ENV and %SIG as a program sees them through
// their magic: values that stand for interpreter and process state, local
// on them, the environment reaching the process, signal handlers and
// their delivery, and $0 rewriting the process's arguments.
#include "support.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Read directly by the %ENV tests: a null first entry is how they recognise an empty environment.
extern char **environ;
// The process layer's environment primitive (not in the public headers).
extern "C" void Vorn_my_setenv(const char *name, const char *value);

namespace {

// The process's own argument vector, as the C library's start code hands
// it to the initialisation functions.
int proc_argc;
// Has to be the real argument vector, because the $0 test checks that the process's own memory is
// rewritten; a copy of the strings would not do.
char **proc_argv;
void grab_args(int argc, char **argv, char **) {
    proc_argc = argc;
    proc_argv = argv;
}
// The pointer sits in the table of functions that the start code runs before main. Nothing refers
// to it by name, so the used attribute keeps the toolchain from discarding it.
__attribute__((used, section(".init_array"))) void (*grab_args_entry)(int, char **, char **) = grab_args;

// Stands up a main stash and a current statement, then reaches the special variables by name as a
// program would. Several of them mirror interpreter globals, so tests that change such globals put
// them back.
class Special : public VornTest {
protected:
    COP statement = {};
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        statement.cop_stash = VN_defstash;
        VN_curcop = &statement;
    }
    // The globals are reset before the base teardown, and VN_curcop has to stop pointing at the
    // statement member before it is destroyed.
    void TearDown() override {
        VN_curcop = &VN_compiling;
        VN_dowarn = 0;
        VN_defoutgv = nullptr;
        VN_last_in_gv = nullptr;
        VornTest::TearDown();
    }
    // The scalar of a special variable, magic attached as the glob is made.
    SV *var(const char *name) { return GvSV(Vorn_gv_fetchpv(name, GV_ADD, SVt_PV)); }
    // Vorn_gv_HVadd makes sure the glob has a hash before GvHV reads the slot.
    HV *hash(const char *name) { return GvHV(Vorn_gv_HVadd(Vorn_gv_fetchpv(name, GV_ADD, SVt_PVHV))); }
    // Both overloads use the storing calls that also run the set hook; without the hook the value
    // would stay in the scalar and not reach the interpreter.
    void set(SV *sv, const char *s) { Vorn_sv_setpv_mg(sv, s); }
    void set(SV *sv, IV i) { Vorn_sv_setiv_mg(sv, i); }
    // The get hook runs first because a magical scalar shows whether it is defined only after its
    // value has been refreshed.
    std::string str(SV *sv) {
        if (SvGMAGICAL(sv)) Vorn_mg_get(sv);
        return SvOK(sv) ? sv_str(sv) : "undef";
    }
};

// ------------------------------------------------------------------
// Interpreter state

TEST_F(Special, ErrnoIsANumberAndAStringAtOnce) {
    SV *err = var("!");
    set(err, 2);
    EXPECT_EQ(SvIV(err), 2);
    EXPECT_EQ(sv_str(err), "No such file or directory");
    EXPECT_EQ(errno, 2);  // reading left the error number alone
    set(err, 0);
    // With no error the text is empty, not the system's message for error 0.
    EXPECT_EQ(sv_str(err), "");
    EXPECT_EQ(SvIV(err), 0);
    errno = 13;
    EXPECT_EQ(SvIV(var("\005")), 13);  // $^E reads the same error here
}

TEST_F(Special, ChildStatusKeepsSixteenBitsOrMinusOne) {
    SV *status = var("?");
    // Values are cut to their low 16 bits: 0x12345 becomes 0x2345, which is 9029, and 65536
    // becomes 0. The exception is -1, which would otherwise turn into 65535.
    struct Case {
        IV set, want;
    } cases[] = {{0x12345, 9029}, {-1, -1}, {65536, 0}, {256, 256}};
    for (const Case &c : cases) {
        set(status, c.set);
        EXPECT_EQ(SvIV(status), c.want) << c.set;
        EXPECT_EQ(VN_statusvalue, c.want) << c.set;
    }
    // VN_statusvalue is interpreter state, so the last row's 256 is not left in it.
    VN_statusvalue = 0;
}

TEST_F(Special, InterpreterScalarsReadBackWhatWasSet) {
    // The set and want columns differ where a value is reduced: 65535 loses its top bit and reads
    // as 32767, and 7 becomes 1.
    struct Case {
        const char *name;
        const char *set;
        const char *want;
    } cases[] = {
        {"\010", "5", "5"},                  // $^H
        {"\024", "1000", "1000"},            // $^T
        {"\006", "9", "9"},                  // $^F
        {"\020", "3", "3"},                  // $^P
        {"\004", "65535", "32767"},          // $^D keeps 15 bits
        {"\011", "bak", "bak"},              // $^I
        {"#", "%.3g", "%.3g"},               // $#
        {"\027", "7", "1"},                  // $^W is a truth value
    };
    for (const Case &c : cases) {
        SV *sv = var(c.name);
        set(sv, c.set);
        EXPECT_EQ(str(sv), c.want) << (int)c.name[0];
    }
    EXPECT_EQ(VN_hints, 5u);
    // The stored word keeps all 16 bits and gains the top bit of 32; the cut to 15 bits happens
    // when the variable is read.
    EXPECT_EQ(VN_debug, 65535u | 0x80000000u);
    EXPECT_STREQ(VN_inplace, "bak");
    EXPECT_EQ(VN_dowarn, 1);
    // These globals steer the interpreter itself, so the values from the table must not stay in
    // force.
    VN_hints = 0;
    VN_debug = 0;
    VN_vorndb = 0;
    VN_maxsysfd = 2;
    VN_basetime = 0;
}

// The start-up code names the system with a constant; assigning $^O
// replaces it without freeing the constant.
TEST_F(Special, SystemNameIsReplacedByAssignment) {
    // Writable static storage, so a write into it would show up in the last check.
    static char startup_name[] = "hostos";
    VN_osname = startup_name;
    SV *os = var("\017");
    EXPECT_EQ(str(os), "hostos");
    set(os, "plan9");
    EXPECT_EQ(str(os), "plan9");
    set(os, "beos");
    // This second assignment replaces a name that was itself assigned, whereas the first one
    // replaced the start-up constant.
    EXPECT_STREQ(VN_osname, "beos");
    Vorn_sv_setsv_mg(os, &VN_sv_undef);
    EXPECT_EQ(str(os), "undef");
    EXPECT_STREQ(startup_name, "hostos");
}

TEST_F(Special, DefaultsAndStateReadsOfUnsetVariables) {
    EXPECT_EQ(str(var("\011")), "undef");      // $^I without -i
    EXPECT_EQ(str(var("\001")), "undef");      // $^A without formats
    EXPECT_EQ(str(var(",")), "undef");
    SV *state = var("\023");                   // $^S
    EXPECT_EQ(str(state), "0");
    // Set directly, without running an eval; the variable computes its value from the state at
    // each read.
    VN_in_eval = 1;
    EXPECT_EQ(str(state), "1");
    VN_in_eval = 0;
    VN_lex_state = 10;                         // compiling
    EXPECT_EQ(str(state), "undef");
    VN_lex_state = 11;
}

// -X forces warnings off: $^W cannot turn them on.
TEST_F(Special, ForcedWarningsIgnoreTheWarningVariables) {
    VN_dowarn = 4;
    set(var("\027"), 1);
    EXPECT_EQ(VN_dowarn, 4);
    set(var("\002"), "\x55\x55\x55\x55\x55\x55\x55\x55");
    // The bit string is ignored as well: no warning set is recorded for the code being compiled.
    EXPECT_EQ(VN_compiling.cop_warnings, nullptr);
}

TEST_F(Special, WarningBitsAreEightBytes) {
    SV *bits = var("\002");
    // A statement without a warning set reads as eight zero bytes, not as undef.
    EXPECT_EQ(str(bits), std::string(8, '\0'));
    set(bits, "\x55\x55\x55\x55\x55\x55\x55\x55");
    // A string of eight 0x55 bytes is recognised and stored as the shared VN_sv_yes instead of a
    // copy.
    EXPECT_EQ(VN_compiling.cop_warnings, &VN_sv_yes);
    // Reads look at the running statement while assignments go to VN_compiling, so the value is
    // carried over by hand. The shared marker then expands back into the eight bytes.
    statement.cop_warnings = &VN_sv_yes;
    EXPECT_EQ(str(bits), std::string(8, '\x55'));
    set(bits, "\x01\0\0\0\0\0\0\0");
    ASSERT_NE(VN_compiling.cop_warnings, nullptr);
    EXPECT_EQ(sv_str(VN_compiling.cop_warnings).size(), 1u);  // the C string stops at NUL
    // This time the set is a scalar of its own, not the shared one, so it is freed and the pointer
    // cleared.
    Vorn_sv_free(VN_compiling.cop_warnings);
    VN_compiling.cop_warnings = nullptr;
}

TEST_F(Special, ArrayBaseIsTheStatementsAndSetsTheCompileTimeOne) {
    SV *base = var("[");
    statement.cop_arybase = 1;
    EXPECT_EQ(SvIV(base), 1);
    set(base, 3);
    // The 3 lands in VN_compiling, while the running statement keeps its base of 1.
    EXPECT_EQ(VN_compiling.cop_arybase, 3);
    VN_compiling.cop_arybase = 0;
}

TEST_F(Special, SeparatorsFeedTheOutputState) {
    set(var(","), "-");
    set(var("\\"), "!\n");
    // The separators are kept as pointer and length, so the strings are built from both instead of
    // relying on a terminator.
    EXPECT_EQ(std::string(VN_ofs, VN_ofslen), "-");
    EXPECT_EQ(std::string(VN_ors, VN_orslen), "!\n");
    // Asking for the length goes through the magic and measures the separator in force, two bytes
    // here.
    EXPECT_EQ(Vorn_sv_len(var("\\")), 2u);
    set(var("/"), "");
    EXPECT_TRUE(SvPOK(VN_rs) && SvCUR(VN_rs) == 0);  // paragraph mode
    Vorn_sv_setsv_mg(var("/"), &VN_sv_undef);
    EXPECT_FALSE(SvOK(VN_rs));  // slurp mode
    // Both names refer to one scalar, so the undefined value is seen through either.
    EXPECT_EQ(VN_rs, VN_nrs);
}

// local on a separator gives it an undefined value for the scope and the
// old one back afterwards.
TEST_F(Special, LocalSeparatorsAreUndoneAtScopeExit) {
    GV *rs = Vorn_gv_fetchpv("/", GV_ADD, SVt_PV);
    GV *ofs = Vorn_gv_fetchpv(",", GV_ADD, SVt_PV);
    set(GvSV(rs), "\n");
    set(GvSV(ofs), ":");
    ENTER;
    // Each save puts an undefined value in place and runs the set hook on it, which is why VN_ofs
    // is null below and not merely empty.
    Vorn_save_scalar(rs);
    Vorn_save_scalar(ofs);
    EXPECT_FALSE(SvOK(VN_rs));
    EXPECT_EQ(VN_ofs, nullptr);
    set(GvSV(ofs), "+");
    EXPECT_EQ(std::string(VN_ofs, VN_ofslen), "+");
    LEAVE;
    EXPECT_EQ(sv_str(VN_rs), "\n");
    // VN_ofs is held outside the scalar, so giving back the old scalar is not enough: its set hook
    // has to run again at scope exit to bring ":" back.
    EXPECT_EQ(std::string(VN_ofs, VN_ofslen), ":");
}

TEST_F(Special, InputLineNumberFollowsTheLastReadHandleAndLocalRestoresIt) {
    GV *in = Vorn_gv_IOadd(Vorn_gv_fetchpv("IN", GV_ADD, SVt_PVIO));
    GV *other = Vorn_gv_IOadd(Vorn_gv_fetchpv("OTHER", GV_ADD, SVt_PVIO));
    GV *dot = Vorn_gv_fetchpv(".", GV_ADD, SVt_PV);
    EXPECT_EQ(str(GvSV(dot)), "undef");  // no handle read yet
    VN_last_in_gv = in;
    IoLINES(GvIOp(in)) = 5;
    EXPECT_EQ(SvIV(GvSV(dot)), 5);
    ENTER;
    // Saving this variable remembers the last-read handle and its line count. The block then
    // changes both, and LEAVE brings back the handle IN with 5 instead of 99.
    Vorn_save_scalar(dot);
    VN_last_in_gv = other;
    IoLINES(GvIOp(in)) = 99;
    LEAVE;
    EXPECT_EQ(VN_last_in_gv, in);
    EXPECT_EQ(IoLINES(GvIOp(in)), 5);
    set(GvSV(dot), 7);
    // An assignment goes to the counter of the last-read handle, not to a value of the variable's
    // own.
    EXPECT_EQ(IoLINES(GvIOp(in)), 7);
}

// A selected handle without an I/O record reads as neutral values; setting
// one of its format variables gives it the record.
TEST_F(Special, FormatVariablesOfTheSelectedHandle) {
    VN_defoutgv = Vorn_gv_fetchpv("OUT", GV_ADD, SVt_PV);
    EXPECT_EQ(GvIOp(VN_defoutgv), nullptr);
    EXPECT_EQ(str(var("|")), "0");
    EXPECT_EQ(str(var("%")), "0");
    EXPECT_EQ(str(var("~")), "OUT");
    // Without a name of its own the top-of-page format is the handle's name with _TOP added.
    EXPECT_EQ(str(var("^")), "OUT_TOP");
    // Reading must not create the record as a side effect.
    EXPECT_EQ(GvIOp(VN_defoutgv), nullptr);
    set(var("|"), 1);
    ASSERT_NE(GvIOp(VN_defoutgv), nullptr);
    // The later checks read the fields through this pointer, independently of the get hooks.
    XPVIO *io = GvIOp(VN_defoutgv)->body;
    EXPECT_TRUE(io->ioflags & IOf_FLUSH);
    set(var("="), 30);
    set(var("-"), -5);
    set(var("%"), 2);
    set(var("~"), "FMT");
    set(var("^"), "HEAD");
    EXPECT_EQ(io->page_len, 30);
    // A negative number of lines is raised to zero.
    EXPECT_EQ(io->lines_left, 0);
    EXPECT_EQ(io->page, 2);
    EXPECT_STREQ(io->fmt_name, "FMT");
    EXPECT_STREQ(io->top_name, "HEAD");
    // Looked up without the create flag, so a match also shows that the assignment made the glob.
    EXPECT_EQ(io->fmt_gv, Vorn_gv_fetchpv("FMT", 0, SVt_PVFM));
    EXPECT_EQ(str(var("~")), "FMT");
    set(var("|"), 0);
    EXPECT_FALSE(io->ioflags & IOf_FLUSH);
    // No selected handle at all: nothing to read or set.
    VN_defoutgv = nullptr;
    EXPECT_EQ(str(var("=")), "0");
    EXPECT_EQ(str(var("~")), "undef");
    set(var("="), 10);
}

TEST_F(Special, UserIdsAreReadAndOnlySetWhereTheSystemAllows) {
    EXPECT_EQ(SvIV(var("<")), (IV)getuid());
    EXPECT_EQ(SvIV(var(">")), (IV)geteuid());
    SV *gid = var("(");
    Vorn_mg_get(gid);
    EXPECT_EQ(SvIV(gid), (IV)getgid());
    // The text starts with the real group id and may go on with a list of groups, so just the
    // beginning is compared.
    EXPECT_EQ(sv_str(gid).rfind(std::to_string(getgid()), 0), 0u);
    // A list assignment in progress only records which id changed.
    VN_delaymagic = 0x100;
    set(var("<"), 4242);
    EXPECT_EQ(VN_uid, 4242);
    // The bit 1 for the real user id joins the 0x100 that marks the delay, and the process's id
    // has not been touched.
    EXPECT_EQ(VN_delaymagic, 0x101u);
    VN_delaymagic = 0;
    // The 4242 was recorded without a system call, so the true id is written back before the next
    // step.
    VN_uid = (I32)getuid();
    // A real uid other than the effective one cannot be set here.
    std::string err;
    I32 scopes = VN_scopestack_ix;
    EXPECT_EQ(vorn_catch_fn([&] { set(var("<"), (IV)geteuid() + 1); }, &err), 2);
    EXPECT_EQ(err.rfind("setruid() not implemented", 0), 0u) << err;
    // After the refusal VN_uid holds the process's actual id, not the requested one.
    EXPECT_EQ(VN_uid, (I32)getuid());
    VN_statusvalue = 0;
    while (VN_scopestack_ix > scopes) LEAVE;
}

// ------------------------------------------------------------------
// %ENV

struct SavedEnvironment {
    // Copies of the strings, because clearing the environment takes the originals away.
    std::vector<std::string> entries;
    SavedEnvironment() {
        for (char **p = environ; p && *p; p++) entries.push_back(*p);
    }
    // Sets the saved entries again, but does not remove names added since the snapshot.
    void restore() {
        for (const std::string &e : entries) {
            // Splitting at the first equals sign keeps later ones in the value: "A=b=c" gives the
            // name A and the value b=c.
            size_t eq = e.find('=');
            Vorn_my_setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str());
        }
    }
};

TEST_F(Special, EnvironmentElementsReachTheProcess) {
    GV *envgv = Vorn_gv_fetchpv("ENV", GV_ADD, SVt_PVHV);
    HV *env = GvHV(Vorn_gv_HVadd(envgv));
    // Without this the elements would be ordinary scalars and setting them would not reach the
    // process.
    Vorn_hv_magic(env, envgv, 'E');
    // The last argument creates the element; it is the assignment after it that exports the
    // variable.
    SV **svp = Vorn_hv_fetch(env, "VORN_T", 6, 1);
    ASSERT_NE(svp, nullptr);
    set(*svp, "y");
    ASSERT_NE(getenv("VORN_T"), nullptr);
    EXPECT_STREQ(getenv("VORN_T"), "y");
    set(*svp, "zz");
    EXPECT_STREQ(getenv("VORN_T"), "zz");
    Vorn_hv_delete(env, "VORN_T", 6, G_DISCARD);
    EXPECT_EQ(getenv("VORN_T"), nullptr);
    // A child started now inherits the change.
    set(*Vorn_hv_fetch(env, "VORN_CHILD", 10, 1), "seen");
    EXPECT_EQ(system("test \"$VORN_CHILD\" = seen"), 0);
}

TEST_F(Special, ClearingOrLocalisingTheHashEmptiesTheEnvironment) {
    // Has to be taken before anything below changes the environment.
    SavedEnvironment saved;
    GV *envgv = Vorn_gv_fetchpv("ENV", GV_ADD, SVt_PVHV);
    HV *env = GvHV(Vorn_gv_HVadd(envgv));
    Vorn_hv_magic(env, envgv, 'E');
    set(*Vorn_hv_fetch(env, "VORN_KEEP", 9, 1), "1");
    ENTER;
    // The scope gets an empty hash, and the process environment is emptied to match.
    Vorn_save_hash(envgv);
    EXPECT_EQ(environ[0], nullptr);
    LEAVE;
    // The hash that comes back is the whole environment again.
    EXPECT_STREQ(getenv("VORN_KEEP"), "1");
    // The hash was never filled from the process, so VORN_KEEP is all it can bring back; PATH is
    // missing until the snapshot is restored.
    EXPECT_EQ(getenv("PATH"), nullptr);
    Vorn_hv_clear(env);
    EXPECT_EQ(environ[0], nullptr);
    // Later tests run in this same process and need their environment, for example the $0 test
    // that compares PATH.
    saved.restore();
    EXPECT_NE(getenv("PATH"), nullptr);
}

// ------------------------------------------------------------------
// %SIG

struct SignalHash : Special {
    HV *sig = nullptr;
    void SetUp() override {
        Special::SetUp();
        // The glob can be looked up only after the base SetUp has made the main stash.
        sig = hash("SIG");
    }
    // Creates the element if it is missing, so that it carries the signal hooks even before a
    // value is assigned.
    SV *elem(const char *key) {
        SV **svp = Vorn_hv_fetch(sig, key, (U32)strlen(key), 1);
        return svp ? *svp : nullptr;
    }
    // A null new action makes this a pure query that leaves the handler alone.
    static Sighandler_t disposition(int s) {
        struct sigaction act;
        sigaction(s, nullptr, &act);
        return act.sa_handler;
    }
};

TEST_F(SignalHash, TheTableUsesThisMachinesNumbers) {
    // CLD is a second name for CHLD. An unknown name gives 0, the same answer as ZERO, so 0 does
    // not tell the two apart.
    struct Case {
        const char *name;
        I32 num;
    } cases[] = {{"HUP", SIGHUP}, {"INT", SIGINT}, {"USR1", SIGUSR1}, {"CHLD", SIGCHLD},
                 {"CLD", SIGCHLD}, {"SYS", SIGSYS}, {"ZERO", 0}, {"FOO", 0}};
    for (const Case &c : cases) EXPECT_EQ(Vorn_whichsig(c.name), c.num) << c.name;
    EXPECT_STREQ(VN_sig_name[SIGUSR1], "USR1");
    EXPECT_EQ(VN_sig_num[SIGTERM], SIGTERM);
}

TEST_F(SignalHash, HandlerNamesAreQualifiedIntoMain) {
    // A plain name is put into main; a name that already has a package, written with :: or with an
    // apostrophe, is kept as it is. The subs need not exist, since nothing is called here.
    struct Case {
        const char *set, *want;
    } cases[] = {{"h", "main::h"}, {"Foo::h", "Foo::h"}, {"Foo'h", "Foo'h"}};
    for (const Case &c : cases) {
        set(elem("INT"), c.set);
        EXPECT_EQ(str(elem("INT")), c.want);
        // The process gets the same C handler whichever sub is named; the choice of sub is made
        // later, at delivery.
        EXPECT_EQ(disposition(SIGINT), VN_sighandlerp);
    }
    set(elem("INT"), "IGNORE");
    EXPECT_EQ(disposition(SIGINT), SIG_IGN);
    EXPECT_EQ(str(elem("INT")), "IGNORE");
    set(elem("INT"), "DEFAULT");
    EXPECT_EQ(disposition(SIGINT), SIG_DFL);
}

TEST_F(SignalHash, AnUnsetElementShowsTheProcessDisposition) {
    signal(SIGUSR2, SIG_IGN);
    // Nothing was assigned to this element, so the read asks the process. For HUP, which is not
    // ignored, the answer is undef.
    EXPECT_EQ(str(elem("USR2")), "IGNORE");
    EXPECT_EQ(str(elem("HUP")), "undef");
    signal(SIGUSR2, SIG_DFL);
}

TEST_F(SignalHash, HooksAreStoredWithoutTouchingSignals) {
    // A reference to a plain scalar is enough, because the hook is stored here and not called.
    SV *code = Vorn_newRV_noinc((SV *)Vorn_newSV(0));
    Vorn_sv_setsv_mg(elem("__WARN__"), code);
    ASSERT_NE(VN_warnhook, nullptr);
    EXPECT_TRUE(SvROK(VN_warnhook));
    set(elem("__DIE__"), "dier");
    EXPECT_EQ(sv_str(VN_diehook), "main::dier");
    set(elem("__DIE__"), "IGNORE");
    // The word IGNORE removes the hook instead of being stored as the name of a sub.
    EXPECT_EQ(VN_diehook, nullptr);
    Vorn_sv_free(code);
}

TEST_F(SignalHash, UnknownNamesAreRefusedOrWarned) {
    // jump is the result of vorn_catch_fn: an unknown hook dies with 2, while an unknown signal
    // warns at most. ALARM is reported even with warnings off, unlike FOO.
    struct Case {
        const char *key;
        U8 dowarn;
        int jump;
        const char *err;
    } cases[] = {
        {"__FOO__", 0, 2, "No such hook: __FOO__"},
        {"FOO", 1, 0, "No such signal: SIGFOO"},
        {"FOO", 0, 0, ""},
        {"ALARM", 0, 0, "No such signal: SIGALARM"},
    };
    I32 scopes = VN_scopestack_ix;
    for (const Case &c : cases) {
        VN_dowarn = c.dowarn;
        std::string err;
        SV *sv = elem(c.key);
        EXPECT_EQ(vorn_catch_fn([&] { set(sv, 1); }, &err), c.jump) << c.key;
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << c.key << ": " << err;
        // An empty prefix matches every message, so the silent row needs this check for equality.
        if (!*c.err) {
            EXPECT_EQ(err, "");
        }
        VN_statusvalue = 0;
        while (VN_scopestack_ix > scopes) LEAVE;
    }
}

// ------------------------------------------------------------------
// Signal delivery

std::vector<std::string> handled;
// Logs the signal name it was given and whether it ran on the signal stack set, as in
// "USR1@signal". Called without arguments it logs an empty name. It returns nothing, so the stack
// pointer goes back to the mark.
void xs_handler(CV *) {
    I32 ax = POPMARK;
    SV **mark = VN_stack_base + ax;
    handled.push_back(VN_stack_sp > mark ? sv_str(mark[1]) : "");
    handled.back() += VN_curstackinfo->kind == SI_SIGNAL ? "@signal" : "@elsewhere";
    VN_stack_sp = mark;
}
void xs_dying_handler(CV *) {
    (void)POPMARK;
    Vorn_croak("died in handler");
}

// Puts a native handler under USR1 before each test. The tests swap the function inside this one
// CV, or the element's value, and then separate the arrival of a signal from its delivery.
struct Delivery : SignalHash {
    CV *handler = nullptr;
    SV *ref = nullptr;
    void SetUp() override {
        SignalHash::SetUp();
        handled.clear();
        handler = (CV *)Vorn_newSV(0);
        Vorn_sv_upgrade((SV *)handler, SVt_PVCV);
        CvXSUB(handler) = xs_handler;
        // The reference owns the CV from here on, so freeing ref in TearDown is the fixture's only
        // release.
        ref = Vorn_newRV_noinc((SV *)handler);
        // Assigning through the magic also installs the process-level handler; without that, raise
        // would kill the test.
        Vorn_sv_setsv_mg(elem("USR1"), ref);
    }
    void TearDown() override {
        Vorn_sv_free(ref);
        SignalHash::TearDown();
    }
};

// The process-level handler only records the signal; the Vorn handler
// runs at the next safe point, once per arrival, with the signal's name.
TEST_F(Delivery, TheHandlerRunsAtTheNextSafePoint) {
    raise(SIGUSR1);
    raise(SIGUSR1);
    EXPECT_TRUE(handled.empty());
    // A flag rather than a count: it is 1 after two arrivals, and both are still delivered below.
    EXPECT_EQ(VN_sig_pending, 1);
    Vorn_despatch_signals();
    EXPECT_EQ(handled, (std::vector<std::string>{"USR1@signal", "USR1@signal"}));
    EXPECT_EQ(VN_sig_pending, 0);
    EXPECT_EQ(VN_curstackinfo->kind, SI_MAIN);
    // The arrivals were used up by the first call, so this one adds nothing.
    Vorn_despatch_signals();
    EXPECT_EQ(handled.size(), 2u);
}

// A die out of a handler leaves no signal blocked: the next arrival is
// delivered as usual.
TEST_F(Delivery, ADieInAHandlerLeavesTheSignalDeliverable) {
    // Changes the function within the same CV, so the %SIG element needs no new assignment.
    CvXSUB(handler) = xs_dying_handler;
    raise(SIGUSR1);
    std::string err;
    I32 scopes = VN_scopestack_ix;
    EXPECT_EQ(vorn_catch_fn([] { Vorn_despatch_signals(); }, &err), 2);
    EXPECT_EQ(err.rfind("died in handler", 0), 0u) << err;
    VN_statusvalue = 0;
    while (VN_scopestack_ix > scopes) LEAVE;
    sigset_t blocked;
    // With a null new set the mask is just read, and the first argument has no effect.
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGUSR1));
    CvXSUB(handler) = xs_handler;
    raise(SIGUSR1);
    Vorn_despatch_signals();
    EXPECT_EQ(handled, std::vector<std::string>{"USR1@signal"});
}

TEST_F(Delivery, AHandlerNamingNoSubroutineWarns) {
    set(elem("USR1"), "nosuch");
    raise(SIGUSR1);
    VN_dowarn = 1;
    std::string err;
    EXPECT_EQ(vorn_catch_fn([] { Vorn_despatch_signals(); }, &err), 0);
    // The whole text is compared: the sub is named without its package, and the line ends in a
    // newline with no location after it.
    EXPECT_EQ(err, "SIGUSR1 handler \"nosuch\" not defined.\n");
    EXPECT_TRUE(handled.empty());
}

// Setting the signal back to DEFAULT forgets arrivals not yet delivered.
TEST_F(Delivery, ArrivalsOfASignalNoLongerHandledAreDropped) {
    signal(SIGUSR1, SIG_IGN);  // keep the process alive once DEFAULT is set
    // Called directly, because a raise would be ignored by the process now and record no arrival.
    Vorn_sighandler(SIGUSR1);
    set(elem("USR1"), "IGNORE");
    Vorn_despatch_signals();
    EXPECT_TRUE(handled.empty());
}

// ------------------------------------------------------------------
// $0

std::string cmdline() {
    // On Linux this file shows the argument memory as it is at the moment of reading, with a NUL
    // after each argument.
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(Special, AssigningTheProgramNameRewritesTheArgumentArea) {
    ASSERT_NE(proc_argv, nullptr);
    // Copied into a string of its own, so that it cannot change along with the memory the test
    // rewrites.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The assignment to $0 finds the area to overwrite through these two globals.
    VN_origargv = proc_argv;
    VN_origargc = proc_argc;
    ASSERT_TRUE(Vorn_magicname("0", "0", 1));
    SV *name = var("0");
    set(name, "abc");
    EXPECT_EQ(sv_str(name), "abc");
    // Four bytes are compared so that the NUL after "abc" is checked too; leftovers of the old
    // name would fail here.
    EXPECT_EQ(cmdline().substr(0, 4), std::string("abc\0", 4));
    EXPECT_GE(VN_origalen, 3);
    // The other arguments' storage now belongs to the name, so their pointers are cleared rather
    // than left pointing into it.
    for (int i = 1; i < proc_argc; i++) EXPECT_EQ(proc_argv[i], nullptr);
    // A long name is cut to the area; the environment survived.
    set(name, std::string(100000, 'x').c_str());
    // Of the 100000 characters as many as VN_origalen remain, followed by the terminator.
    EXPECT_EQ(strlen(proc_argv[0]), (size_t)VN_origalen);
    EXPECT_EQ(getenv("PATH") ? getenv("PATH") : "", path);
    // Detaches the interpreter from the argument area so that later assignments to $0 do not write
    // there.
    VN_origargv = nullptr;
    VN_origargc = 0;
}

// Strings the host owns are never written: only the process's own
// argument vector is.
TEST_F(Special, AHostsOwnArgumentStringsAreLeftAlone) {
    // A writable array on the stack, not a literal, so that an unwanted write would show in the
    // comparison instead of crashing.
    char prog[] = "prog";
    char *argv[] = {prog, nullptr};
    VN_origargv = argv;
    VN_origargc = 1;
    Vorn_magicname("0", "0", 1);
    set(var("0"), "renamed");
    EXPECT_STREQ(prog, "prog");
    // The variable itself still takes the new name; only the rewriting of memory is left out.
    EXPECT_EQ(sv_str(var("0")), "renamed");
    // argv is local to this test, so the global must not keep pointing at it.
    VN_origargv = nullptr;
    VN_origargc = 0;
}

}  // namespace
