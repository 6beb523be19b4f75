// substr_search.cpp - searching for constant strings: the plain forward and
// backward searches, the compiled (skip-table) search, and the
// delimiter-aware copy the tokenizer uses.
#include "vorn.h"
#include <string.h>

// How common each byte is in ordinary text: larger is more common. The
// compiled search remembers the string's least common byte so that the
// matcher can look for it first.
const unsigned char VN_freq[256] = {
    1,   2,   84,  151, 154, 155, 156, 157, 165, 246, 250, 3,   158, 7,   18,  29,
    40,  51,  62,  73,  85,  96,  107, 118, 129, 140, 147, 148, 149, 150, 152, 153,
    255, 182, 224, 205, 174, 176, 180, 217, 233, 232, 236, 187, 235, 228, 234, 226,
    222, 219, 211, 195, 188, 193, 185, 184, 191, 183, 201, 229, 181, 220, 194, 162,
    163, 208, 186, 202, 200, 218, 198, 179, 178, 214, 166, 170, 207, 199, 209, 206,
    204, 160, 212, 216, 215, 192, 175, 173, 243, 172, 161, 190, 203, 189, 164, 230,
    167, 248, 227, 244, 242, 255, 241, 231, 240, 253, 169, 210, 245, 237, 249, 247,
    239, 168, 252, 251, 254, 238, 223, 221, 213, 225, 177, 197, 171, 196, 159, 4,
    5,   6,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  19,  20,  21,  22,
    23,  24,  25,  26,  27,  28,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
    41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  52,  53,  54,  55,  56,  57,
    58,  59,  60,  61,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  86,  87,  88,  89,  90,  91,  92,  93,
    94,  95,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
    130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 141, 142, 143, 144, 145, 146,
};

// ---------------------------------------------------------------------
// Plain searches

char *Vorn_ninstr(const char *big, const char *bigend, const char *little, const char *lend) {
    if (little >= lend) return (char *)big;
    ptrdiff_t len = lend - little;
    if (len > bigend - big) return 0;
    const char *last = bigend - len;
    for (const char *s = big; s <= last; s++) {
        if (*s == *little && memcmp(s + 1, little + 1, (size_t)(len - 1)) == 0) return (char *)s;
    }
    return 0;
}

char *Vorn_rninstr(const char *big, const char *bigend, const char *little, const char *lend) {
    if (little >= lend) return (char *)bigend;
    ptrdiff_t len = lend - little;
    if (len > bigend - big) return 0;
    for (const char *s = bigend - len; s >= big; s--) {
        if (*s == *little && memcmp(s + 1, little + 1, (size_t)(len - 1)) == 0) return (char *)s;
        if (s == big) break;
    }
    return 0;
}

// ---------------------------------------------------------------------
// Compiled search strings

#define BM_TABLE(pv, len) ((unsigned char *)(pv) + (len) + 1)

// Entry c of the skip table is how far the last occurrence of byte c lies
// from the end of the string; walking from the end and writing only
// untouched entries makes the occurrence nearest the end win.
static void build_skip_table(unsigned char *s, STRLEN len) {
    unsigned char *table = BM_TABLE(s, len);
    memset(table, (int)len, 256);
    STRLEN dist = 0;
    for (STRLEN i = len; i-- > 0; dist++) {
        if (table[s[i]] == len) table[s[i]] = (unsigned char)dist;
    }
}

static void note_rarest_byte(SV *sv, const unsigned char *s, STRLEN len) {
    STRLEN best = 0;
    for (STRLEN i = 1; i < len; i++) {
        if (VN_freq[s[i]] < VN_freq[s[best]]) best = i;
    }
    XPVBM *bm = (XPVBM *)SvANY(sv);
    bm->rare = s[best];
    bm->previous = (U16)best;
}

void Vorn_fbm_compile(SV *sv, U32 flags) {
    (void)flags;
    STRLEN len;
    Vorn_sv_pvn_force(sv, &len);
    SvUPGRADE(sv, SVt_PVBM);
    if (len == 0 || len > 255) return;
    if (len > 2) {
        Vorn_sv_grow(sv, len + 258);
        build_skip_table((unsigned char *)SvPVX(sv), len);
    }
    Vorn_sv_magic(sv, 0, 'B', 0, 0);
    SvFLAGS(sv) |= SVpbm_VALID;
    note_rarest_byte(sv, (const unsigned char *)SvPVX(sv), len);
}

// An empty tail string matches where a pattern anchored at the end would:
// before a final newline, or at the very end (or, in multi-line mode, at
// the first newline).
static char *empty_string_match(char *big, char *bigend, bool tail) {
    if (!tail) return big;
    if (VN_multiline) {
        char *nl = (char *)memchr(big, '\n', (size_t)(bigend - big));
        if (nl) return nl;
    }
    if (bigend > big && bigend[-1] == '\n') return bigend - 1;
    return bigend;
}

// Only the end counts: the string may stand right at the end, or just
// before a final newline.
static char *tail_only_match(char *big, char *bigend, const char *little, STRLEN len) {
    if ((ptrdiff_t)len > bigend - big) return 0;
    char *s = bigend - len;
    if (s > big && bigend[-1] == '\n' && s[-1] == little[0] && memcmp(s - 1, little, len) == 0)
        return s - 1;
    if (memcmp(s, little, len) == 0) return s;
    return 0;
}

static char *short_match(char *big, char *bigend, const char *little, STRLEN len, bool tail) {
    char *last = bigend - len;
    for (char *s = big; s <= last; s++) {
        if (*s != little[0] || (len == 2 && s[1] != little[1])) continue;
        if (!tail || s == last || s[len] == '\n') return s;
    }
    return 0;
}

static char *skip_table_match(char *big, char *bigend, const unsigned char *little, STRLEN len,
                              bool tail) {
    if ((ptrdiff_t)(len - 1) >= bigend - big) return 0;
    const unsigned char *table = BM_TABLE(little, len);
    unsigned char *s = (unsigned char *)big + len - 1;
    unsigned char *end = (unsigned char *)bigend;
    while (s < end) {
        unsigned skip = table[*s];
        if (skip) {
            s += skip;
            continue;
        }
        STRLEN i = 1;
        while (i < len && s[-(ptrdiff_t)i] == little[len - 1 - i]) i++;
        if (i == len && (!tail || s + 1 == end || s[1] == '\n')) return (char *)(s - (len - 1));
        s++;
    }
    return 0;
}

char *Vorn_fbm_instr(char *big, char *bigend, SV *littlesv) {
    STRLEN len = SvCUR(littlesv);
    const char *little = SvPVX(littlesv);
    bool tail = (SvFLAGS(littlesv) & SVpbm_TAIL) != 0;
    if (!(SvFLAGS(littlesv) & SVpbm_VALID) || len == 0) {
        if (len == 0) return empty_string_match(big, bigend, tail);
        return Vorn_ninstr(big, bigend, little, little + len);
    }
    if (tail && !VN_multiline) return tail_only_match(big, bigend, little, len);
    if (len <= 2) return short_match(big, bigend, little, len, tail);
    return skip_table_match(big, bigend, (const unsigned char *)little, len, tail);
}

// ---------------------------------------------------------------------
// Delimited copy

char *Vorn_delimcpy(char *to, char *toend, char *from, char *fromend, int delim, I32 *retlen) {
    I32 count = 0;
    for (; from < fromend; from++) {
        if (*from == '\\') {
            if (from + 1 < fromend && from[1] == delim) {
                from++;
            } else {
                if (to < toend) *to++ = *from;
                count++;
                from++;
                if (from >= fromend) break;
            }
        } else if (*from == delim) {
            break;
        }
        if (to < toend) *to++ = *from;
        count++;
    }
    if (to < toend) *to = '\0';
    *retlen = count;
    return from;
}
