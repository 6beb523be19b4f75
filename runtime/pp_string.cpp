// pp_string.cpp - the string operators: concatenation and repetition,
// length, substr and vec, index and rindex, ord and chr, crypt, the case
// changes, quotemeta, sprintf, chop and chomp.
//
// Positions and sizes are computed in 64 bits: a length or an offset a
// program gives may be anything a 32-bit integer holds, and no product or
// sum of two of them may wrap into a small buffer size.
#include "runtime/pp_ops_internal.h"

#include "vorn_support.h"
#include "vorn_unicode.h"

// ------------------------------------------------------------------
// Shared helpers

char *vn_string_buffer(SV *sv, uint64_t size) {
    Vorn_sv_setpvn(sv, "", 0);
    return SvGROW(sv, (STRLEN)vn_checked_size(size));
}

void vn_make_lvalue(SV *sv, char kind, SV *targ) {
    if (SvTYPE(sv) < SVt_PVLV) {
        Vorn_sv_upgrade(sv, SVt_PVLV);
        Vorn_sv_magic(sv, 0, kind, 0, 0);
    }
    LvTYPE(sv) = kind;
    if (LvTARG(sv) != targ) {
        SV *old = LvTARG(sv);
        LvTARG(sv) = Vorn_sv_newref(targ);
        Vorn_sv_free(old);
    }
}

// The byte offset of character number chars of the UTF-8 text s (len
// bytes); the end when the text is shorter.
static int64_t utf8_bytes_of(const char *s, STRLEN len, int64_t chars) {
    const U8 *p = (const U8 *)s, *end = p + len;
    while (p < end && chars-- > 0) p += UTF8SKIP(p);
    return p < end ? (int64_t)(p - (const U8 *)s) : (int64_t)len;
}

// The number of characters in the first bytes of the UTF-8 text s.
static int64_t utf8_chars_of(const char *s, int64_t bytes) {
    const U8 *p = (const U8 *)s, *end = p + bytes;
    int64_t chars = 0;
    while (p < end) {
        p += UTF8SKIP(p);
        chars++;
    }
    return chars;
}

// Under the locale hint a case change reads the locale, so its result is
// tainted.
static void taint_for_locale(SV *sv) {
    if (!VN_tainting) return;
    VN_tainted = true;
    Vorn_sv_taint(sv);
}

static inline bool locale_op(void) {
    return (VN_op->op_private & OPpLOCALE) != 0;
}

static OP *push_result(SV **sp, SV *sv) {
    VN_stack_sp = vn_push(sp, sv);
    return VN_op->op_next;
}

// ------------------------------------------------------------------
// Concatenation and repetition

OP *Vorn_pp_concat(void) {
    OP *o = VN_op;
    if (vn_amagic_bin(AMG_CONCAT, (o->op_flags & OPf_STACKED) != 0)) return o->op_next;
    SV *right = VN_stack_sp[0], *left = VN_stack_sp[-1];
    SV *targ = vn_atarg(o, left);
    // Setting the target to the left string would overwrite the right.
    if (targ == right && targ != left) right = Vorn_sv_mortalcopy(right);
    if (targ != left) {
        STRLEN len;
        const char *s = SvPV(left, len);
        Vorn_sv_setpvn(targ, s, len);
    } else if (SvGMAGICAL(targ)) {
        Vorn_mg_get(targ);
    } else if (!SvOK(targ) && SvTYPE(targ) <= SVt_PVMG) {
        Vorn_sv_setpvn(targ, "", 0);
    }
    STRLEN rlen;
    const char *r = SvPV(right, rlen);
    if (SvOK(targ)) Vorn_sv_catpvn(targ, r, rlen);
    else Vorn_sv_setpvn(targ, r, rlen);
    return vn_bin_result(targ);
}

// (LIST) x count in list context: the items repeated in place.
static OP *repeat_list(I32 markix, IV count) {
    SV **sp = VN_stack_sp;
    SV **mark = VN_stack_base + markix;
    uint64_t items = (uint64_t)(sp - mark);
    if (count <= 0) {
        VN_stack_sp = mark;
        return VN_op->op_next;
    }
    if (count == 1 || items == 0) return VN_op->op_next;
    uint64_t total = vn_checked_size(items * (uint64_t)count);
    // The copies share the values: none of them may be taken over as a
    // temporary by a later assignment.
    for (SV **p = mark + 1; p <= sp; p++)
        if (*p) (*p)->flags &= ~SVs_MORTAL;
    sp = vn_extend(sp, total - items);
    mark = VN_stack_base + markix;
    for (IV c = 1; c < count; c++) memcpy(mark + 1 + (uint64_t)c * items, mark + 1, (size_t)items * sizeof(SV *));
    VN_stack_sp = mark + total;
    return VN_op->op_next;
}

// A list repetition in scalar context keeps only the last item of the
// list, with the count above it.
static void repeat_list_as_scalar(I32 markix) {
    SV **mark = VN_stack_base + markix;
    SV **sp = VN_stack_sp;
    SV *count = *sp;
    SV *last = sp - 1 > mark ? sp[-1] : &VN_sv_undef;
    mark[1] = last ? last : &VN_sv_undef;
    mark[2] = count;
    VN_stack_sp = mark + 2;
}

// A list repetition known at compile time to be in scalar context has the
// pushmark of its list nulled, so no mark of its own waits here and the
// one on top belongs to an enclosing list. Only where the context was open
// at compile time does the list push a mark.
static bool repeat_has_mark(OP *o) {
    OP *list = (o->op_flags & OPf_KIDS) ? ((BINOP *)o)->op_first : 0;
    OP *first = list && (list->op_flags & OPf_KIDS) ? ((UNOP *)list)->op_first : 0;
    return !(first && first->op_type == OP_NULL && first->op_targ == OP_PUSHMARK);
}

OP *Vorn_pp_repeat(void) {
    OP *o = VN_op;
    if ((o->op_private & OPpREPEAT_DOLIST) && repeat_has_mark(o)) {
        I32 markix = POPMARK;
        if (vn_gimme(o) == GIMME_LIST) {
            IV count = SvIV(*VN_stack_sp);
            VN_stack_sp--;
            return repeat_list(markix, count);
        }
        repeat_list_as_scalar(markix);
    }
    bool assign = (o->op_flags & OPf_STACKED) != 0;
    if (vn_amagic_bin(AMG_REPEAT, assign)) return o->op_next;
    IV count = SvIV(VN_stack_sp[0]);
    SV *str = VN_stack_sp[-1];
    SV *targ = vn_atarg(o, str);
    if (targ == str) {
        if (SvREADONLY(str) && VN_curcop != &VN_compiling) Vorn_croak("Can't x= to readonly value");
        if (SvROK(str)) Vorn_sv_unref(str);
    } else {
        Vorn_sv_setsv(targ, str);
    }
    STRLEN len;
    (void)Vorn_sv_pvn_force(targ, &len);
    if (count != 1) {
        if (count < 1) {
            SvCUR(targ) = 0;
        } else {
            uint64_t total = vn_checked_size((uint64_t)len * (uint64_t)count);
            char *d = SvGROW(targ, (STRLEN)total + 1);
            Vorn_repeatcpy(d + len, d, (I32)len, (I32)(count - 1));
            SvCUR(targ) = (STRLEN)total;
        }
        SvPVX(targ)[SvCUR(targ)] = '\0';
    }
    SvPOK_only(targ);
    return vn_bin_result(targ);
}

// ------------------------------------------------------------------
// length, substr, vec

OP *Vorn_pp_length(void) {
    SV *sv = *VN_stack_sp;
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setiv(targ, (IV)(vn_in_utf8() ? Vorn_sv_len_utf8(sv) : Vorn_sv_len(sv)));
    return vn_un_result(targ);
}

// Where the substring lies, in characters: steps 1 and 2. Returns the
// failure indicator, negative when the substring lies outside the string.
static int64_t substr_span(int64_t curlen, int64_t offset, bool has_len, int64_t len, int64_t *pos, int64_t *rem) {
    int64_t base = vn_arybase();
    if (offset >= base) {
        *pos = offset - base;
        *rem = curlen - *pos;
        int64_t fail = *rem;
        if (has_len) {
            if (len < 0) {
                *rem += len;
                if (*rem < 0) *rem = 0;
            } else if (*rem > len) {
                *rem = len;
            }
        }
        return fail;
    }
    *pos = offset + curlen;
    int64_t end;
    if (!has_len) {
        end = curlen;
    } else if (len >= 0) {
        end = *pos + len;
        if (end > curlen) end = curlen;
    } else {
        end = curlen + len;
        if (end < *pos) end = *pos;
    }
    if (*pos < 0) *pos = 0;
    *rem = end - *pos;
    return end;
}

// Step 4 for an lvalue: the string is made ready to be spliced and the
// target stands for the piece.
static void substr_lvalue(SV *targ, SV *sv, STRLEN pos, STRLEN rem) {
    if (!SvGMAGICAL(sv)) {
        if (SvROK(sv)) {
            STRLEN len;
            (void)Vorn_sv_pvn_force(sv, &len);
            if (Vorn_ckwarn(OPW_SUBSTR)) Vorn_warner(OPW_SUBSTR, "Attempt to use reference as lvalue in substr");
        }
        if (SvOK(sv)) SvPOK_only(sv);
        else Vorn_sv_setpvn(sv, "", 0);
    }
    vn_make_lvalue(targ, 'x', sv);
    LvTARGOFF(targ) = pos;
    LvTARGLEN(targ) = (I32)rem;
}

OP *Vorn_pp_substr(void) {
    OP *o = VN_op;
    int maxarg = vn_maxarg(o);
    bool lvalue = (o->op_flags & OPf_MOD) != 0;
    SV **sp = VN_stack_sp;
    SV *targ = vn_targ(o);
    if (VN_tainting) Vorn_sv_untaint(targ);
    SV *replsv = 0;
    int64_t len = 0;
    if (maxarg > 2) {
        if (maxarg > 3) replsv = *sp--;
        SV *lensv = *sp--;
        len = SvIV(lensv);
    }
    SV *offsv = *sp--;
    int64_t offset = SvIV(offsv);
    SV *sv = *sp--;
    VN_stack_sp = sp;

    STRLEN blen;
    const char *s = SvPV(sv, blen);
    int64_t curlen = (int64_t)blen;
    bool utf = false;
    if (vn_in_utf8()) {
        int64_t chars = utf8_chars_of(s, (int64_t)blen);
        if (chars != curlen) {
            utf = true;
            curlen = chars;
        }
    }
    int64_t pos, rem;
    if (substr_span(curlen, offset, maxarg > 2, len, &pos, &rem) < 0) {
        if (lvalue || replsv) Vorn_warner(OPW_SUBSTR, "substr outside of string");
        else if (Vorn_ckwarn(OPW_SUBSTR)) Vorn_warner(OPW_SUBSTR, "substr outside of string");
        return push_result(VN_stack_sp, &VN_sv_undef);
    }
    if (utf) {
        int64_t bpos = utf8_bytes_of(s, blen, pos);
        rem = utf8_bytes_of(s + bpos, blen - (STRLEN)bpos, rem);
        pos = bpos;
    }
    Vorn_sv_setpvn(targ, s + pos, (STRLEN)rem);
    if (lvalue) {
        substr_lvalue(targ, sv, (STRLEN)pos, (STRLEN)rem);
    } else if (replsv) {
        STRLEN repl_len;
        const char *repl = SvPV(replsv, repl_len);
        Vorn_sv_insert(sv, (STRLEN)pos, (STRLEN)rem, repl, repl_len);
    }
    // No set-magic: an lvalue target would splice itself back.
    return push_result(VN_stack_sp, targ);
}

// Reading a vec field: bit offset boff, width bits (1 and up), from the
// string s of len bytes.
static UV vec_read(const U8 *s, uint64_t len, uint64_t boff, IV bits) {
    uint64_t need = (boff + (uint64_t)bits + 7) / 8;
    uint64_t off = boff >> 3;
    if (need > len) {
        // A short string: the bytes that exist, the missing ones as 0.
        if (bits <= 8 || off >= len) return 0;
        if (bits == 16) return (UV)s[off] << 8;
        if (bits != 32) return 0;
        UV v = (UV)s[off] << 24;
        if (off + 1 < len) v += (UV)s[off + 1] << 16;
        if (off + 2 < len) v += (UV)s[off + 2] << 8;
        return v;
    }
    if (bits < 8) return ((UV)s[off] >> (boff & 7)) & ((1u << bits) - 1);
    if (bits == 8) return s[off];
    if (bits == 16) return ((UV)s[off] << 8) + s[off + 1];
    if (bits == 32) return ((UV)s[off] << 24) + ((UV)s[off + 1] << 16) + ((UV)s[off + 2] << 8) + s[off + 3];
    return 0;
}

OP *Vorn_pp_vec(void) {
    OP *o = VN_op;
    SV **sp = VN_stack_sp;
    IV bits = SvIV(sp[0]);
    IV offset = SvIV(sp[-1]);
    SV *src = sp[-2];
    VN_stack_sp = sp - 3;
    SV *targ = vn_targ(o);
    if (VN_tainting) Vorn_sv_untaint(targ);
    STRLEN srclen;
    const U8 *s = (const U8 *)SvPV(src, srclen);
    int64_t boff = (int64_t)offset * bits;
    UV value = 0;
    if (boff >= 0 && bits >= 1) {
        if (o->op_flags & OPf_MOD) {
            // The lvalue keeps the bit offset in a string length: an offset
            // beyond that names a byte no string can have.
            if ((uint64_t)boff > (uint64_t)0xFFFFFFFEu) Vorn_croak("%s", VN_no_mem);
            vn_make_lvalue(targ, 'v', src);
            LvTARGOFF(targ) = (STRLEN)boff;
            LvTARGLEN(targ) = (I32)bits;
        }
        value = vec_read(s, srclen, (uint64_t)boff, bits);
    }
    Vorn_sv_setuv(targ, value);
    return push_result(VN_stack_sp, targ);
}

// ------------------------------------------------------------------
// index and rindex

// The first (or last) occurrence of little in [big, bigend). A compiled
// search string uses its skip table.
static const char *search(const char *big, const char *bigend, SV *little, const char *l, STRLEN llen, bool last) {
    if (last) return Vorn_rninstr(big, bigend, l, l + llen);
    if (SvTYPE(little) == SVt_PVBM && (SvFLAGS(little) & SVpbm_VALID))
        return Vorn_fbm_instr((char *)big, (char *)bigend, little);
    return Vorn_ninstr(big, bigend, l, l + llen);
}

// The result as a position in characters, plus the array base.
static OP *position_result(const char *s, int64_t found) {
    if (vn_in_utf8() && found > 0) found = utf8_chars_of(s, found);
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setiv(targ, (IV)(found + vn_arybase()));
    SvSETMAGIC(targ);
    return push_result(VN_stack_sp, targ);
}

static int64_t clamp(int64_t v, int64_t hi) {
    return v < 0 ? 0 : v > hi ? hi : v;
}

OP *Vorn_pp_index(void) {
    SV **sp = VN_stack_sp;
    bool has_pos = vn_maxarg(VN_op) >= 3;
    SV *posv = has_pos ? *sp-- : 0;
    int64_t offset = posv ? (int64_t)SvIV(posv) - vn_arybase() : 0;
    SV *little = *sp--;
    SV *big = *sp--;
    VN_stack_sp = sp;
    STRLEN blen, llen;
    const char *s = SvPV(big, blen);
    const char *l = little == big ? s : SvPV(little, llen);
    if (little == big) llen = blen;
    if (vn_in_utf8() && offset > 0) offset = utf8_bytes_of(s, blen, offset);
    offset = clamp(offset, (int64_t)blen);
    const char *hit = search(s + offset, s + blen, little, l, llen, false);
    return position_result(s, hit ? hit - s : -1);
}

OP *Vorn_pp_rindex(void) {
    SV **sp = VN_stack_sp;
    SV *posv = vn_maxarg(VN_op) >= 3 ? *sp-- : 0;
    SV *little = *sp--;
    SV *big = *sp--;
    VN_stack_sp = sp;
    STRLEN blen, llen;
    const char *l = SvPV(little, llen);
    const char *s = little == big ? l : SvPV(big, blen);
    if (little == big) blen = llen;
    int64_t end = (int64_t)blen;
    if (posv) {
        int64_t p = (int64_t)SvIV(posv) - vn_arybase();
        if (vn_in_utf8() && p > 0) p = utf8_bytes_of(s, blen, p);
        end = p + (int64_t)llen;
    }
    end = clamp(end, (int64_t)blen);
    const char *hit = search(s, s + end, little, l, llen, true);
    return position_result(s, hit ? hit - s : -1);
}

// ------------------------------------------------------------------
// ord, chr, crypt

OP *Vorn_pp_ord(void) {
    STRLEN len;
    U8 *s = (U8 *)SvPV(*VN_stack_sp, len);
    UV value = len ? s[0] : 0;
    if (vn_in_utf8() && len && (s[0] & 0x80)) value = Vorn_utf8_to_uv(s, 0);
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setuv(targ, value);
    return vn_un_result(targ);
}

OP *Vorn_pp_chr(void) {
    UV value = SvUV(*VN_stack_sp);
    U8 buf[16];
    STRLEN len = 1;
    if (vn_in_utf8() && value > 127) len = (STRLEN)(Vorn_uv_to_utf8(buf, value) - buf);
    else buf[0] = (U8)value;
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setpvn(targ, (const char *)buf, len);
    return vn_un_result(targ);
}

OP *Vorn_pp_crypt(void) {
    Vorn_croak("The crypt() function is unimplemented due to excessive paranoia.");
}

// ------------------------------------------------------------------
// Case changes

enum case_kind { CASE_UPPER, CASE_LOWER, CASE_TITLE };

// Under the locale hint the characters of the byte range follow the C
// library's classification: a lower-case letter moves down by 32 when
// raised, an upper-case one up by 32 when lowered.
static UV case_lc(UV c, case_kind k) {
    if (c < 256) {
        if (k != CASE_LOWER) return islower((int)c) ? c - 32 : c;
        return isupper((int)c) ? c + 32 : c;
    }
    if (k == CASE_UPPER) return Vorn_to_uni_upper_lc(c);
    if (k == CASE_TITLE) return Vorn_to_uni_title_lc(c);
    return Vorn_to_uni_lower_lc(c);
}

static UV case_utf8(U8 *s, case_kind k) {
    if (k == CASE_UPPER) return Vorn_to_utf8_upper(s);
    if (k == CASE_TITLE) return Vorn_to_utf8_title(s);
    return Vorn_to_utf8_lower(s);
}

static U8 case_byte(U8 c, case_kind k, bool locale) {
    if (locale) return k == CASE_LOWER ? vn_tolower_lc(c) : vn_toupper_lc(c);
    if (k == CASE_LOWER) return c >= 'A' && c <= 'Z' ? (U8)(c + 32) : c;
    return c >= 'a' && c <= 'z' ? (U8)(c - 32) : c;
}

// The operand to change in place: a pad temporary is the op's own to
// change, anything else is first copied into the target.
static SV *case_subject(void) {
    SV *sv = *VN_stack_sp;
    if (!(sv->flags & SVs_PAD_TEMP)) {
        SV *targ = vn_targ(VN_op);
        Vorn_sv_setsv(targ, sv);
        sv = targ;
        *VN_stack_sp = sv;
    }
    return sv;
}

// ucfirst and lcfirst of a string that starts with a multi-byte
// character, under the UTF-8 hint. False when that is not the case.
static bool first_utf8(case_kind k) {
    SV *sv = *VN_stack_sp;
    STRLEN slen;
    U8 *s = (U8 *)SvPV(sv, slen);
    if (!vn_in_utf8() || !slen || (s[0] & 0xC0) != 0xC0) return false;
    I32 ulen;
    UV uv = Vorn_utf8_to_uv(s, &ulen);
    if (ulen < 1 || (STRLEN)ulen > slen) ulen = (I32)slen;
    if (locale_op()) {
        taint_for_locale(sv);
        uv = case_lc(uv, k);
    } else {
        uv = case_utf8(s, k);
    }
    U8 buf[16];
    STRLEN nlen = (STRLEN)(Vorn_uv_to_utf8(buf, uv) - buf);
    if (!(sv->flags & SVs_PAD_TEMP) || nlen != (STRLEN)ulen) {
        SV *targ = vn_targ(VN_op);
        Vorn_sv_setpvn(targ, (const char *)buf, nlen);
        Vorn_sv_catpvn(targ, (const char *)s + ulen, slen - (STRLEN)ulen);
        *VN_stack_sp = targ;
    } else {
        STRLEN len;
        char *d = Vorn_sv_pvn_force(sv, &len);
        memcpy(d, buf, nlen);
    }
    return true;
}

static OP *case_first(case_kind k) {
    if (first_utf8(k)) return VN_op->op_next;
    SV *sv = case_subject();
    STRLEN len;
    char *s = Vorn_sv_pvn_force(sv, &len);
    if (len) {
        if (locale_op()) taint_for_locale(sv);
        s[0] = (char)case_byte((U8)s[0], k, locale_op());
    }
    return VN_op->op_next;
}

OP *Vorn_pp_ucfirst(void) { return case_first(CASE_TITLE); }
OP *Vorn_pp_lcfirst(void) { return case_first(CASE_LOWER); }

// The whole string under the UTF-8 hint, rebuilt in the target. Every
// character takes at least one byte and gives at most seven.
static void case_all_utf8(case_kind k) {
    SV *sv = *VN_stack_sp;
    SV *targ = vn_targ(VN_op);
    STRLEN len;
    U8 *s = (U8 *)SvPV(sv, len);
    U8 *send = s + len;
    U8 *start = (U8 *)vn_string_buffer(targ, (uint64_t)len * 7 + 1);
    U8 *d = start;
    bool locale = locale_op();
    if (locale) taint_for_locale(targ);
    while (s < send) {
        I32 ulen = 1;
        UV uv;
        if (locale) {
            uv = case_lc(Vorn_utf8_to_uv(s, &ulen), k);
        } else {
            uv = case_utf8(s, k);
            ulen = UTF8SKIP(s);
        }
        d = Vorn_uv_to_utf8(d, uv);
        s += ulen > 0 ? ulen : 1;
    }
    *d = '\0';
    SvCUR(targ) = (STRLEN)(d - start);
    SvPOK_only(targ);
    *VN_stack_sp = targ;
}

static OP *case_all(case_kind k) {
    if (vn_in_utf8()) {
        case_all_utf8(k);
        return VN_op->op_next;
    }
    SV *sv = case_subject();
    STRLEN len;
    char *s = Vorn_sv_pvn_force(sv, &len);
    bool locale = locale_op();
    if (len && locale) taint_for_locale(sv);
    for (STRLEN i = 0; i < len; i++) s[i] = (char)case_byte((U8)s[i], k, locale);
    return VN_op->op_next;
}

OP *Vorn_pp_uc(void) { return case_all(CASE_UPPER); }
OP *Vorn_pp_lc(void) { return case_all(CASE_LOWER); }

// ------------------------------------------------------------------
// quotemeta

OP *Vorn_pp_quotemeta(void) {
    SV *sv = *VN_stack_sp;
    SV *targ = vn_targ(VN_op);
    STRLEN len;
    const U8 *s = (const U8 *)SvPV(sv, len);
    const U8 *send = s + len;
    char *start = vn_string_buffer(targ, (uint64_t)len * 2 + 1);
    char *d = start;
    bool utf = vn_in_utf8();
    while (s < send) {
        if (utf && (*s & 0x80)) {
            // A multi-byte character is copied whole, without a backslash.
            STRLEN n = UTF8SKIP(s);
            if (n > (STRLEN)(send - s)) n = (STRLEN)(send - s);
            memcpy(d, s, n);
            d += n;
            s += n;
            continue;
        }
        if (!vn_is_word(*s)) *d++ = '\\';
        *d++ = (char)*s++;
    }
    *d = '\0';
    SvCUR(targ) = (STRLEN)(d - start);
    SvPOK_only(targ);
    return vn_un_result(targ);
}

// ------------------------------------------------------------------
// sprintf

OP *Vorn_pp_sprintf(void) {
    I32 markix = POPMARK;
    SV **mark = VN_stack_base + markix;
    SV *targ = vn_targ(VN_op);
    // An item that is a hole of an array reads as undefined.
    for (SV **p = mark + 1; p <= VN_stack_sp; p++)
        if (!*p) *p = &VN_sv_undef;
    bool locale = locale_op();
    if (locale) Vorn_set_numeric_local();
    else Vorn_set_numeric_standard();
    Vorn_do_sprintf(targ, (I32)(VN_stack_sp - mark), mark + 1);
    if (locale) Vorn_set_numeric_standard();
    if (VN_tainting && Vorn_sv_tainted(targ)) VN_tainted = true;
    return push_result(VN_stack_base + markix, targ);
}

// ------------------------------------------------------------------
// chop and chomp

OP *Vorn_pp_schop(void) {
    SV *targ = vn_targ(VN_op);
    Vorn_do_chop(targ, *VN_stack_sp);
    return vn_un_result(targ);
}

// The items go from the last to the first, so the target ends with the
// character removed from the first.
OP *Vorn_pp_chop(void) {
    I32 markix = POPMARK;
    SV *targ = vn_targ(VN_op);
    if (VN_stack_sp - VN_stack_base == markix) Vorn_sv_setpvn(targ, "", 0);
    while (VN_stack_sp - VN_stack_base > markix) {
        SV *sv = *VN_stack_sp--;
        if (sv) Vorn_do_chop(targ, sv);
    }
    SvSETMAGIC(targ);
    return push_result(VN_stack_sp, targ);
}

OP *Vorn_pp_schomp(void) {
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setiv(targ, Vorn_do_chomp(*VN_stack_sp));
    return vn_un_result(targ);
}

OP *Vorn_pp_chomp(void) {
    I32 markix = POPMARK;
    I32 count = 0;
    while (VN_stack_sp - VN_stack_base > markix) {
        SV *sv = *VN_stack_sp--;
        if (sv) count += Vorn_do_chomp(sv);
    }
    SV *targ = vn_targ(VN_op);
    Vorn_sv_setiv(targ, count);
    SvSETMAGIC(targ);
    return push_result(VN_stack_sp, targ);
}
