// messages.cpp - the message texts shared by the whole library, and the
// small read-only tables that go with them.
#include "vorn.h"

const char VN_no_modify[] = "Modification of a read-only value attempted";
const char VN_no_mem[] = "Out of memory!\n";
const char VN_no_security[] = "Insecure dependency in %s%s";
// %.32s: the string used as a name; %s: the kind ("a SCALAR", "an ARRAY").
const char VN_no_symref[] = "Can't use string (\"%.32s\") as %s ref while \"strict refs\" in use";
const char VN_no_usym[] = "Can't use an undefined value as %s reference";
// The kind found, then the kind wanted.
const char VN_no_wrongref[] = "Can't use %s ref as %s ref";
const char VN_no_aelem[] = "Modification of non-creatable array value attempted, subscript %d";
const char VN_no_helem[] = "Modification of non-creatable hash value attempted, subscript \"%s\"";
const char VN_no_func[] = "The %s function is unimplemented";
const char VN_no_sock_func[] = "Unsupported socket function \"%s\" called";
const char VN_no_dir_func[] = "Unsupported directory function \"%s\" called";
const char VN_no_myglob[] = "Can't use global %s in \"my\"";
const char VN_warn_uninit[] = "Use of uninitialized value";
const char VN_warn_nosemi[] = "Semicolon seems to be missing";
const char VN_warn_reserved[] = "Unquoted string \"%s\" may clash with future reserved word";
const char VN_warn_nl[] = "Unsuccessful %s on filename containing newline";

const char VN_Yes[] = "1";
const char VN_No[] = "";
const char VN_hexdigit[] = "0123456789abcdef0123456789ABCDEF";

// Case folding for ASCII: each letter maps to its other case, every other
// byte to itself.
static constexpr unsigned char fold_of(int c) {
    return (unsigned char)(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
}
struct fold_table { unsigned char t[256]; };
static constexpr fold_table make_fold() {
    fold_table f{};
    for (int i = 0; i < 256; i++) f.t[i] = fold_of(i);
    return f;
}
static constexpr fold_table ascii_fold = make_fold();

extern "C" {
const unsigned char VN_fold[256] = {
#define F(i) ascii_fold.t[i]
#define F8(i) F(i), F(i + 1), F(i + 2), F(i + 3), F(i + 4), F(i + 5), F(i + 6), F(i + 7)
#define F64(i) F8(i), F8(i + 8), F8(i + 16), F8(i + 24), F8(i + 32), F8(i + 40), F8(i + 48), F8(i + 56)
    F64(0), F64(64), F64(128), F64(192)};
// Rebuilt from the collation locale when one is set; ASCII folding until then.
unsigned char VN_fold_locale[256] = {F64(0), F64(64), F64(128), F64(192)};
#undef F64
#undef F8
#undef F
}
