// The op table: numbering, the rows fixed by the language, the patterns
// the other rows follow, and the keyword classes the tokenizer reads.
#include "support.h"
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Every op by number, as the language lists them.
const char *const all_ops =
    "null stub scalar pushmark wantarray const gvsv gv gelem padsv padav padhv padany pushre "
    "rv2gv rv2sv av2arylen rv2cv anoncode prototype refgen srefgen ref bless backtick glob "
    "readline rcatline regcmaybe regcreset regcomp match qr subst substcont trans sassign "
    "aassign chop schop chomp schomp defined undef study pos preinc i_preinc predec i_predec "
    "postinc i_postinc postdec i_postdec pow multiply i_multiply divide i_divide modulo "
    "i_modulo repeat add i_add subtract i_subtract concat stringify left_shift right_shift lt "
    "i_lt gt i_gt le i_le ge i_ge eq i_eq ne i_ne ncmp i_ncmp slt sgt sle sge seq sne scmp "
    "bit_and bit_xor bit_or negate i_negate not complement atan2 sin cos rand srand exp log "
    "sqrt int hex oct abs length substr vec index rindex sprintf formline ord chr crypt "
    "ucfirst lcfirst uc lc quotemeta rv2av aelemfast aelem aslice each values keys delete "
    "exists rv2hv helem hslice unpack pack split join list lslice anonlist anonhash splice "
    "push pop shift unshift sort reverse grepstart grepwhile mapstart mapwhile range flip "
    "flop and or xor cond_expr andassign orassign method entersub leavesub caller warn die "
    "reset lineseq nextstate dbstate unstack enter leave scope enteriter iter enterloop "
    "leaveloop return last next redo dump goto exit open close pipe_op fileno umask binmode "
    "tie untie tied dbmopen dbmclose sselect select getc read enterwrite leavewrite prtf "
    "print sysopen sysseek sysread syswrite send recv eof tell seek truncate fcntl ioctl "
    "flock socket sockpair bind connect listen accept shutdown gsockopt ssockopt getsockname "
    "getpeername lstat stat ftrread ftrwrite ftrexec fteread ftewrite fteexec ftis fteowned "
    "ftrowned ftzero ftsize ftmtime ftatime ftctime ftsock ftchr ftblk ftfile ftdir ftpipe "
    "ftlink ftsuid ftsgid ftsvtx fttty fttext ftbinary chdir chown chroot unlink chmod utime "
    "rename link symlink readlink mkdir rmdir open_dir readdir telldir seekdir rewinddir "
    "closedir fork wait waitpid system exec kill getppid getpgrp setpgrp getpriority "
    "setpriority time tms localtime gmtime alarm sleep shmget shmctl shmread shmwrite msgget "
    "msgctl msgsnd msgrcv semget semctl semop require dofile entereval leaveeval entertry "
    "leavetry ghbyname ghbyaddr ghostent gnbyname gnbyaddr gnetent gpbyname gpbynumber "
    "gprotoent gsbyname gsbyport gservent shostent snetent sprotoent sservent ehostent "
    "enetent eprotoent eservent gpwnam gpwuid gpwent spwent epwent ggrnam ggrgid ggrent "
    "sgrent egrent getlogin syscall lock threadsv";

// Splits at any run of white space, so the lists in this file can be wrapped freely over several
// literals. The op names, flag bits, operand codes and keywords are all read through it.
std::vector<std::string> words(const char *text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Looks the name up in the published array, not in the list above, so callers get the index that
// the other arrays use. A name that is not found gives -1, which must be ruled out before
// indexing.
int op_number(const std::string &name) {
    for (int i = 0; i < VN_maxo; i++)
        if (name == VN_op_name[i]) return i;
    return -1;
}

// An opargs word written the way the language writes a row: flag bits,
// a class number and operands such as "F R S S?".
U32 opargs_of(const char *flags, U32 cls, const char *operands) {
    // The word has three parts: flag bits in the low eight bits, the class number in the next
    // four, and from bit 12 upwards one four-bit descriptor for each operand, the first one
    // lowest.
    U32 w = cls << 8;
    for (const std::string &f : words(flags))
        if (f != "-") w |= (U32)std::stoul(f, nullptr, 16);
    int n = 0;
    for (const std::string &a : words(operands)) {
        if (a == "-") break;
        static const std::string kinds = " SLAHCFR";
        // The position in the list is the kind's code. The leading blank keeps 0 free to mean no
        // operand, so S is 1, L is 2, and so on up to R at 7.
        U32 nib = (U32)kinds.find(a[0]);
        // A question mark marks an optional operand by setting the top bit of its four, so "S?"
        // becomes 9.
        if (a.size() > 1 && a[1] == '?') nib |= 8;
        // For read, "F R S S?" gives 6, 7, 1 and 9, stored upwards from bit 12 as 0x09176000.
        // Class 5 adds 0x500 and the flags add 0x1D, which makes 0x0917651D.
        w |= nib << (12 + 4 * n++);
    }
    return w;
}

// One expected row in readable form. The check field is a short name resolved through
// check_by_name, and flags and operands are strings for opargs_of, where "-" stands for none.
struct GivenRow {
    const char *name, *desc, *check, *flags;
    U32 cls;
    const char *operands;
};

// The rows the language gives in full.
const GivenRow given_rows[] = {
    {"null", "null operation", "null", "-", 0, "-"},
    {"scalar", "scalar", "fun", "0x04", 12, "S"},
    {"pushmark", "pushmark", "null", "0x04", 0, "-"},
    {"const", "constant item", "svconst", "0x04", 7, "-"},
    {"gvsv", "scalar variable", "null", "0x04 0x40", 8, "-"},
    {"padsv", "private variable", "null", "0x04 0x40", 0, "-"},
    {"rv2sv", "scalar deref", "rvconst", "0x04 0x40", 1, "-"},
    {"refgen", "reference constructor", "spair", "0x01", 1, "L"},
    {"ref", "reference-type operator", "fun", "0x04 0x08 0x80", 12, "S?"},
    {"glob", "glob", "glob", "0x08", 5, "S? S?"},
    {"match", "pattern match", "match", "0x40", 6, "-"},
    {"subst", "substitution", "null", "0x04 0x10 0x40", 6, "S"},
    {"trans", "character translation", "null", "0x04 0x10", 9, "S"},
    {"aassign", "list assignment", "null", "0x08", 2, "L L"},
    {"chop", "chop", "spair", "0x01 0x04 0x08", 12, "L"},
    {"defined", "defined operator", "rfun", "0x04 0x10 0x80", 12, "S?"},
    {"preinc", "preincrement", "lfun", "0x04 0x20 0x40", 1, "S"},
    {"add", "addition", "null", "0x02 0x04 0x08 0x20", 2, "S S"},
    {"i_add", "integer addition", "null", "0x02 0x04 0x08 0x10", 2, "S S"},
    {"modulo", "modulus", "null", "0x02 0x04 0x08 0x10 0x20", 2, "S S"},
    {"repeat", "repeat", "repeat", "0x01 0x08", 2, "L S"},
    {"concat", "concatenation", "concat", "0x02 0x04 0x08", 2, "S S"},
    {"slt", "string lt", "scmp", "0x02 0x04 0x10", 2, "S S"},
    {"sprintf", "sprintf", "fun_locale", "0x01 0x02 0x04 0x08", 5, "S L"},
    {"substr", "substr", "fun", "0x04 0x08", 5, "S S S? S?"},
    {"aelemfast", "known array element", "null", "0x04", 8, "A S"},
    {"split", "split", "split", "0x08", 5, "S S S"},
    {"lslice", "list slice", "null", "-", 2, "H L L"},
    {"splice", "splice", "fun", "0x01", 5, "A S? S? L"},
    {"sort", "sort", "sort", "0x01", 5, "C? L"},
    {"grepstart", "grep", "grep", "0x01 0x40", 5, "C L"},
    {"range", "flipflop", "null", "-", 4, "S S"},
    {"and", "logical and", "null", "-", 3, "-"},
    {"cond_expr", "conditional expression", "null", "0x40", 4, "-"},
    {"entersub", "subroutine entry", "subr", "0x01 0x08 0x40", 1, "L"},
    {"nextstate", "next statement", "null", "0x04", 11, "-"},
    {"enteriter", "foreach loop entry", "null", "0x40", 10, "-"},
    {"last", "last", "null", "0x04 0x40", 14, "-"},
    {"print", "print", "listiob", "0x01 0x04 0x10", 5, "F? L"},
    {"read", "read", "fun", "0x01 0x04 0x08 0x10", 5, "F R S S?"},
    {"stat", "stat", "ftst", "0x80", 13, "F"},
    {"ftsize", "-s", "ftst", "0x04 0x08 0x10 0x80", 13, "F"},
    {"require", "require", "require", "0x40 0x80", 12, "S?"},
    {"entereval", "eval string", "eval", "0x40", 12, "S"},
    {"lock", "lock", "rfun", "0x04", 12, "S"},
    {"threadsv", "per-thread variable", "null", "0x04 0x40", 0, "-"},
};

// Turns a row's short check name into the routine's address. The lookup uses at(), which throws
// for an unknown name, so a new check name in the given rows needs an entry here too.
const std::map<std::string, OP *(*)(OP *)> check_by_name = {
    {"null", Vorn_ck_null}, {"fun", Vorn_ck_fun}, {"svconst", Vorn_ck_svconst},
    {"rvconst", Vorn_ck_rvconst}, {"spair", Vorn_ck_spair}, {"glob", Vorn_ck_glob},
    {"match", Vorn_ck_match}, {"rfun", Vorn_ck_rfun}, {"lfun", Vorn_ck_lfun},
    {"repeat", Vorn_ck_repeat}, {"concat", Vorn_ck_concat}, {"scmp", Vorn_ck_scmp},
    {"fun_locale", Vorn_ck_fun_locale}, {"split", Vorn_ck_split}, {"sort", Vorn_ck_sort},
    {"grep", Vorn_ck_grep}, {"subr", Vorn_ck_subr}, {"listiob", Vorn_ck_listiob},
    {"ftst", Vorn_ck_ftst}, {"require", Vorn_ck_require}, {"eval", Vorn_ck_eval},
};

// What opcode.def says about each row beyond the published arrays.
struct DefRow {
    // Just the columns that the run-time arrays do not carry, plus the name for messages. The
    // keyword is an empty string, not null, for an op without one.
    const char *name;
    int kwclass;
    const char *keyword;
    int given;
};
// The table is made by including opcode.def with a macro that keeps four of its arguments. The
// tests index it by op number, so the rows in opcode.def must stand in numbering order.
const DefRow def_rows[] = {
#define VORN_OPCODE(NAME, name, desc, check, flags, cls, operands, kwclass, keyword, row) \
    {#name, kwclass, keyword, row},
#include "../../compiler/opcode.def"
};

// Counts descriptors up to the first empty one. The limit of 5 comes from the layout: 12 bits plus
// five times four is 32, so there is no sixth descriptor to look at.
U32 operand_count(U32 args) {
    U32 n = 0;
    while (n < 5 && OA_OPERAND(args, n)) n++;  // five nibbles fill the word
    return n;
}

}  // namespace

TEST(OpTable, NumbersFollowTheLanguage) {
    std::vector<std::string> names = words(all_ops);
    // Asserted rather than expected, because the loop below indexes the list with op numbers and
    // would run past its end if the two sizes differed.
    ASSERT_EQ(names.size(), 348u);
    ASSERT_EQ(VN_maxo, 348);
    EXPECT_EQ(OP_max, 348);
    for (int i = 0; i < VN_maxo; i++) EXPECT_EQ(names[(size_t)i], VN_op_name[i]) << "op " << i;
    // The loop compares only names. These lines tie a few of the enum constants to their numbers
    // as well, from the first op to the last, whose number is one less than OP_max.
    EXPECT_EQ(OP_NULL, 0);
    EXPECT_EQ(OP_CONST, 5);
    EXPECT_EQ(OP_MATCH, 31);
    EXPECT_EQ(OP_ADD, 62);
    EXPECT_EQ(OP_ENTERSUB, 166);
    EXPECT_EQ(OP_STAT, 234);
    EXPECT_EQ(OP_THREADSV, 347);
    // The stat cache starts out attributed to stat.
    EXPECT_EQ(VN_laststype, OP_STAT);
}

TEST(OpTable, GivenRowsHaveTheirExactValues) {
    for (const GivenRow &r : given_rows) {
        SCOPED_TRACE(r.name);
        int n = op_number(r.name);
        // Stops here for an unknown name, since -1 would be used as an index in the lines that
        // follow.
        ASSERT_GE(n, 0);
        EXPECT_STREQ(VN_op_desc[n], r.desc);
        EXPECT_EQ(VN_check[n], check_by_name.at(r.check));
        // The whole word is compared at once, so a wrong flag, class or operand in a row all show
        // up here.
        EXPECT_EQ(VN_opargs[n], opargs_of(r.flags, r.cls, r.operands));
        EXPECT_EQ(def_rows[n].given, OPROW_GIVEN);
    }
    // The loop above shows that each listed row is marked as given. Comparing the totals covers
    // the other direction: a row marked in opcode.def but absent from the list would make the
    // count too high.
    int given = 0;
    for (const DefRow &d : def_rows) given += d.given == OPROW_GIVEN;
    EXPECT_EQ(given, (int)(sizeof given_rows / sizeof given_rows[0]));
}

TEST(OpTable, AccessorsPublishTheArrays) {
    U32 *args = Vorn_get_opargs();
    // These words are written out in full so that they do not depend on opargs_of, whose own
    // mistakes they would reveal. For add, 0x2E holds the flags 0x02, 0x04, 0x08 and 0x20, the 2
    // above it is the class, and the two 1s are the scalar operands.
    EXPECT_EQ(args[OP_ADD], 0x0001122Eu);
    // Differs from add in one place: flag 0x20 is gone and 0x10 is set instead.
    EXPECT_EQ(args[OP_I_ADD], 0x0001121Eu);
    EXPECT_EQ(args[OP_SPRINTF], 0x0002150Fu);
    EXPECT_EQ(args[OP_SUBSTR], 0x0991150Cu);
    EXPECT_EQ(args[OP_READ], 0x0917651Du);
    EXPECT_EQ(args[OP_PRINT], 0x0002E515u);
    EXPECT_EQ(args[OP_CONST], 0x00000704u);
    EXPECT_STREQ(Vorn_get_op_names()[OP_ADD], "add");
    EXPECT_STREQ(Vorn_get_op_descs()[OP_ENTERSUB], "subroutine entry");
    // The run functions are a separate array indexed by the same numbers. One op from the middle
    // and the last one are checked, since a missing or extra row would shift the entries after it.
    EXPECT_EQ(VN_ppaddr[OP_ADD], &Vorn_pp_add);
    EXPECT_EQ(VN_ppaddr[OP_THREADSV], &Vorn_pp_threadsv);
}

TEST(OpTable, CheckRoutinesServeTheirCounts) {
    // Totals over the whole table catch a changed check routine in rows that are not listed in
    // full. A deliberate change to such a row has to update the numbers below.
    int null = 0, fun = 0, ftst = 0;
    for (int i = 0; i < VN_maxo; i++) {
        null += VN_check[i] == Vorn_ck_null;
        fun += VN_check[i] == Vorn_ck_fun;
        ftst += VN_check[i] == Vorn_ck_ftst;
    }
    EXPECT_EQ(null, 118);
    EXPECT_EQ(fun, 135);
    EXPECT_EQ(ftst, 29);
}

TEST(OpTable, RowsFollowTheFamilyPatterns) {
    for (int i = 0; i < VN_maxo; i++) {
        SCOPED_TRACE(VN_op_name[i]);
        U32 a = VN_opargs[i];
        std::string name = VN_op_name[i];
        // An integer twin follows its general op and returns an integer.
        if (a & OA_OTHERINT) {
            // Asserted before the next row is read, because a flag on the very last op would send
            // the index past the end.
            ASSERT_LT(i + 1, VN_maxo);
            EXPECT_EQ("i_" + name, VN_op_name[i + 1]);
            // The twin's word must equal the general one with one flag exchanged, so class and
            // operands have to agree too. For add, the low byte 0x2E becomes 0x1E. Where the
            // general op already returns an integer, as modulo does, setting that flag changes
            // nothing.
            EXPECT_EQ(VN_opargs[i + 1], (a & ~(U32)OA_OTHERINT) | OA_RETINTEGER);
        }
        // The same rule from the other side: an op with the i_ prefix needs a general op directly
        // before it that announces it. Reading i - 1 is fine because op 0 is null.
        if (name.rfind("i_", 0) == 0) {
            EXPECT_TRUE(VN_opargs[i - 1] & OA_OTHERINT);
        }
        // Operand descriptors are dense and only the known kinds.
        U32 n = operand_count(a);
        // No descriptor may follow an empty one. operand_count stops at the first gap and would
        // miss it.
        for (U32 k = n; k < 5; k++) EXPECT_EQ(OA_OPERAND(a, k), 0u);
        // The mask strips the optional bit, so a descriptor that says optional but names no kind
        // fails here.
        for (U32 k = 0; k < n; k++) EXPECT_NE(OA_OPERAND(a, k) & OA_KIND_MASK, 0u);
        // The file tests.
        if (i >= OP_FTRREAD && i <= OP_FTBINARY) {
            // The range test relies on the file tests being numbered without a gap. Each one takes
            // exactly one file operand, falls back to the topic, and has a description that starts
            // with a dash, such as "-s".
            EXPECT_EQ(VN_check[i], Vorn_ck_ftst);
            EXPECT_EQ(a & OA_CLASS_MASK, (U32)OA_FILESTATOP);
            EXPECT_EQ(n, 1u);
            EXPECT_EQ(OA_OPERAND(a, 0), (U32)OA_FILEREF);
            EXPECT_TRUE(a & OA_DEFGV);
            EXPECT_EQ(VN_op_desc[i][0], '-');
        }
        // The network and user databases.
        if (i >= OP_GHBYNAME && i <= OP_EGRENT) {
            // These ops set no flag bits at all. Their check routine depends only on whether they
            // take operands: the general function check if they do, the null check if not.
            EXPECT_EQ(a & 0xFF, 0u);
            EXPECT_EQ(VN_check[i], n ? Vorn_ck_fun : Vorn_ck_null);
        }
    }
}

TEST(OpTable, KeywordClassesFollowTheOperands) {
    // The words that have a token or an operator of their own.
    const std::set<std::string> syntax = {
        "and", "cmp", "continue", "do", "else", "elsif", "eq", "for", "foreach", "format",
        "ge", "gt", "if", "le", "local", "lt", "m", "my", "ne", "no", "not", "or", "package",
        "q", "qq", "qr", "qw", "qx", "s", "sub", "tr", "unless", "until", "use", "while",
        "x", "xor", "y"};
    // The complete list of words, compared with the table in both directions at the end of this
    // test: every word here needs an op or a place in the syntax set, and every keyword in the
    // table must appear here.
    const std::vector<std::string> keywords = words(
        "chomp chop defined delete do each else elsif eval exists for foreach format glob goto "
        "grep if keys last local m map my next no package pop pos print printf prototype push q "
        "qq qr qw qx redo return s scalar shift sort splice split study sub tie tied tr undef "
        "unless unshift untie until use while y abs accept alarm and atan2 bind binmode bless "
        "caller chdir chmod chown chr chroot close closedir cmp connect continue cos crypt "
        "dbmclose dbmopen die dump endgrent endhostent endnetent endprotoent endpwent endservent "
        "eof eq exec exit exp fcntl fileno flock fork formline ge getc getgrent getgrgid getgrnam "
        "gethostbyaddr gethostbyname gethostent getlogin getnetbyaddr getnetbyname getnetent "
        "getpeername getpgrp getppid getpriority getprotobyname getprotobynumber getprotoent "
        "getpwent getpwnam getpwuid getservbyname getservbyport getservent getsockname "
        "getsockopt gmtime gt hex index int ioctl join kill lc lcfirst le length link listen "
        "localtime lock log lstat lt mkdir msgctl msgget msgrcv msgsnd ne not oct open opendir "
        "or ord pack pipe quotemeta rand read readdir readline readlink readpipe recv ref rename "
        "require reset reverse rewinddir rindex rmdir seek seekdir select semctl semget semop "
        "send setgrent sethostent setnetent setpgrp setpriority setprotoent setpwent setservent "
        "setsockopt shmctl shmget shmread shmwrite shutdown sin sleep socket socketpair sprintf "
        "sqrt srand stat substr symlink syscall sysopen sysread sysseek system syswrite tell "
        "telldir time times truncate uc ucfirst umask unlink unpack utime values vec wait "
        "waitpid wantarray warn write x xor");
    // Maps each keyword to its op. It also serves to detect duplicates, since a word must lead to
    // one op only.
    std::map<std::string, int> op_of_keyword;
    for (int i = 0; i < VN_maxo; i++) {
        const DefRow &d = def_rows[i];
        SCOPED_TRACE(d.name);
        U32 a = VN_opargs[i];
        U32 n = operand_count(a);
        // File tests are settled by their class alone and leave the loop here, so their keyword
        // column is neither checked nor entered in the map.
        if (d.kwclass == KWC_FTST) {
            EXPECT_EQ(a & OA_CLASS_MASK, (U32)OA_FILESTATOP);
            continue;
        }
        // An op without a keyword cannot be written by name, so it must not claim a keyword class
        // either.
        if (!*d.keyword) {
            EXPECT_EQ(d.kwclass, KWC_NONE);
            continue;
        }
        // emplace reports false when the word is already present, which is how a second op with
        // the same keyword is noticed.
        EXPECT_TRUE(op_of_keyword.emplace(d.keyword, i).second) << "keyword twice";
        // The optional bit is masked off, so "S?" counts as a scalar in the choice below.
        U32 first = OA_OPERAND(a, 0) & OA_KIND_MASK;
        // The class follows from the operands: none gives FUNC0, a single one that is neither a
        // list nor a code block gives UNIOP, and all else is a list operator. So ref, with "S?",
        // is a UNIOP, while print, with a file and a list, is an LSTOP.
        int derived = n == 0 ? KWC_FUNC0
                      : (n == 1 && first != OA_LIST && first != OA_CVREF) ? KWC_UNIOP
                                                                          : KWC_LSTOP;
        // This has to come after the general rule, as it overrides it: last has no operands and
        // would otherwise be taken for a FUNC0.
        if ((a & OA_CLASS_MASK) == OA_LOOPEXOP) derived = KWC_LOOPEX;
        if (i == OP_SELECT) derived = KWC_LSTOP;  // select FH and the four-operand form
        EXPECT_EQ(d.kwclass, derived);
        // CORE::word finds an op whose name differs by its description.
        if (d.keyword != std::string(d.name) && i != OP_ENTEREVAL) {
            EXPECT_STREQ(VN_op_desc[i], d.keyword);
        }
    }
    // First direction: a word that is neither plain syntax nor the keyword of some op would be
    // known to the tokenizer's list but lead nowhere.
    for (const std::string &k : keywords)
        EXPECT_TRUE(syntax.count(k) || op_of_keyword.count(k)) << k << " has no op";
    // Second direction: a keyword that opcode.def gives to an op but that is missing from the list
    // is reported by name.
    for (const auto &kv : op_of_keyword)
        EXPECT_NE(std::find(keywords.begin(), keywords.end(), kv.first), keywords.end()) << kv.first;
}

using OpTableRun = VornTest;

TEST_F(OpTableRun, UnbuiltRunFunctionPanicsNamingTheOp) {
    std::string err;
    // The function is called directly, not through the run table. The catcher returns a nonzero
    // status when the call ends in a fatal error, and puts the message into err.
    int ret = vorn_catch_fn([] { Vorn_pp_unimplemented(OP_GSOCKOPT); }, &err);
    EXPECT_NE(ret, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It fixes the op's name in the message and leaves open what may follow.
    EXPECT_EQ(err.rfind("panic: unimplemented op gsockopt", 0), 0u) << err;
}
