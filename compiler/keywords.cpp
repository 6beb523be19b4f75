// keywords.cpp - the keyword table: the code of each built-in word, and
// for the words that name a built-in op, that op and how the tokenizer
// returns it.
#include "compiler/toke_internal.h"

namespace {

struct KeywordRow {
    const char *name;
    I32 len;
    I32 code;
};

constexpr I32 const_strlen(const char *s) {
    I32 n = 0;
    while (s[n]) n++;
    return n;
}

constexpr bool const_streq(const char *a, const char *b) {
    I32 i = 0;
    for (; a[i] && a[i] == b[i]; i++) {
    }
    return a[i] == b[i];
}

constexpr KeywordRow keyword_rows[] = {
#define VORN_KEYWORD(id, word, code) {word, const_strlen(word), code},
#include "compiler/keywords.def"
};
constexpr I32 keyword_count = (I32)(sizeof keyword_rows / sizeof keyword_rows[0]);
static_assert(keyword_count == KEY_MAX_CODE, "one row per keyword code");

// Rows in code order: the code is the row's position, so the table and
// the enumeration cannot drift apart.
constexpr bool codes_follow_rows() {
    for (I32 i = 0; i < keyword_count; i++) {
        I32 c = keyword_rows[i].code < 0 ? -keyword_rows[i].code : keyword_rows[i].code;
        if (c != i + 1) return false;
    }
    return true;
}
static_assert(codes_follow_rows(), "keyword codes are the row positions");

// The lookup goes by first byte, then length, then the exact text: the
// rows of one first byte are a contiguous run once sorted by that byte.
struct FirstByteIndex {
    short order[keyword_count];
    short start[257];
};

constexpr FirstByteIndex build_first_byte_index() {
    FirstByteIndex ix{};
    short n = 0;
    for (int c = 0; c < 256; c++) {
        ix.start[c] = n;
        for (I32 i = 0; i < keyword_count; i++) {
            if ((unsigned char)keyword_rows[i].name[0] == c) ix.order[n++] = (short)i;
        }
    }
    ix.start[256] = n;
    return ix;
}
constexpr FirstByteIndex first_byte_index = build_first_byte_index();

// The op row of each built-in word, found by the keyword column of the op
// table.
struct OpKeyword {
    const char *keyword;
    int kwclass;
    int op;
};

constexpr OpKeyword op_keywords[] = {
#define VORN_OPCODE(NAME, name, desc, check, flags, cls, operands, kwclass, keyword, row) \
    {keyword, kwclass, OP_##NAME},
#include "compiler/opcode.def"
};

struct KeywordOps {
    short op[KEY_MAX_CODE + 1];
    signed char kwclass[KEY_MAX_CODE + 1];
};

constexpr KeywordOps build_keyword_ops() {
    KeywordOps t{};
    for (I32 k = 0; k <= KEY_MAX_CODE; k++) {
        t.op[k] = -1;
        t.kwclass[k] = KWC_NONE;
    }
    for (const OpKeyword &row : op_keywords) {
        if (!row.keyword[0] || row.kwclass == KWC_NONE) continue;
        for (I32 i = 0; i < keyword_count; i++) {
            if (const_streq(keyword_rows[i].name, row.keyword)) {
                t.op[i + 1] = (short)row.op;
                t.kwclass[i + 1] = (signed char)row.kwclass;
            }
        }
    }
    return t;
}
constexpr KeywordOps keyword_ops = build_keyword_ops();

// The capitalised comparison words of old programs answer with the code
// of their lower-case operator.
I32 deprecated_comparison(const char *name) {
    static const struct { char word[3]; I32 code; } words[] = {
        {"EQ", -KEY_eq}, {"GE", -KEY_ge}, {"GT", -KEY_gt},
        {"LE", -KEY_le}, {"LT", -KEY_lt}, {"NE", -KEY_ne},
    };
    for (const auto &w : words) {
        if (name[0] == w.word[0] && name[1] == w.word[1]) {
            Vorn_deprecate(w.word);
            return w.code;
        }
    }
    return 0;
}

I32 table_lookup(const char *name, I32 len) {
    unsigned char first = (unsigned char)name[0];
    for (short j = first_byte_index.start[first]; j < first_byte_index.start[first + 1]; j++) {
        const KeywordRow &row = keyword_rows[first_byte_index.order[j]];
        if (row.len == len && memcmp(row.name, name, (size_t)len) == 0) return row.code;
    }
    return 0;
}

} // namespace

I32 Vorn_keyword(const char *name, I32 len) {
    if (len <= 0) return 0;
    if (len == 2 && name[0] >= 'A' && name[0] <= 'Z') {
        I32 code = deprecated_comparison(name);
        if (code) return code;
    }
    // Words that look like keywords but are not: they warn once per
    // lookup and stay ordinary words.
    if (len == 6 && memcmp(name, "elseif", 6) == 0) {
        Vorn_warn("elseif should be elsif");
        return 0;
    }
    if (len == 3 && memcmp(name, "our", 3) == 0) {
        Vorn_deprecate("reserved word \"our\"");
        return 0;
    }
    return table_lookup(name, len);
}

I32 vorn_keyword_op(I32 key) {
    return key > 0 && key <= KEY_MAX_CODE ? keyword_ops.op[key] : -1;
}

int vorn_keyword_class(I32 key) {
    return key > 0 && key <= KEY_MAX_CODE ? (int)keyword_ops.kwclass[key] : (int)KWC_NONE;
}
