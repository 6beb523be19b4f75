/* vorn_values.h - the value model: scalar heads and bodies, arrays, hashes
 * and the shared key table, globs and stashes, magic, the printf engine.
 *
 * Every value is an SV head (body, refcnt, flags) whose low flag byte is its
 * type. Richer body records begin with the fields of the poorer ones, so the
 * pv/cur/len/iv/nv/magic/stash accessors below work on every type that has
 * the field.
 */
#ifndef VORN_VALUES_H
#define VORN_VALUES_H

#include "vorn_config.h"
#include <stdarg.h>

VORN_BEGIN_DECLS

/* ------------------------------------------------------------------ */
/* Heads                                                               */

struct sv { void *body; U32 refcnt; U32 flags; };
struct av { struct xpvav *body; U32 refcnt; U32 flags; };
struct hv { struct xpvhv *body; U32 refcnt; U32 flags; };
struct gv { struct xpvgv *body; U32 refcnt; U32 flags; };
struct cv { struct xpvcv *body; U32 refcnt; U32 flags; };
struct io { struct xpvio *body; U32 refcnt; U32 flags; };

typedef enum {
    SVt_NULL = 0, SVt_IV, SVt_NV, SVt_RV, SVt_PV, SVt_PVIV, SVt_PVNV,
    SVt_PVMG, SVt_PVBM, SVt_PVLV, SVt_PVAV, SVt_PVHV, SVt_PVCV, SVt_PVGV,
    SVt_PVFM, SVt_PVIO
} svtype;
#define SVTYPEMASK 0xff
#define SVt_FREE 0xff

/* Flag bits (bits 8-31 of flags). */
#define SVs_PAD_INUSE     0x00000100u
#define SVs_PAD_TEMP      0x00000200u
#define SVs_PAD_LEXICAL   0x00000400u
#define SVs_MORTAL        0x00000800u
#define SVs_OBJECT        0x00001000u
#define SVs_GET_MAGIC     0x00002000u
#define SVs_SET_MAGIC     0x00004000u
#define SVs_OTHER_MAGIC   0x00008000u
#define SVf_INT_OK        0x00010000u
#define SVf_NUM_OK        0x00020000u
#define SVf_STR_OK        0x00040000u
#define SVf_REF           0x00080000u
#define SVf_FAKE          0x00100000u
#define SVf_OFFSET        0x00200000u
#define SVf_BREAK         0x00400000u
#define SVf_READONLY      0x00800000u
#define SVp_INT_OK        0x01000000u
#define SVp_NUM_OK        0x02000000u
#define SVp_STR_OK        0x04000000u
#define SVp_STUDIED       0x08000000u
#define SVf_OVERLOADED    0x10000000u
#define SVphv_SHARED_KEYS 0x20000000u
#define SVphv_LAZY_DELETE 0x40000000u
#define SVpbm_TAIL        0x40000000u
#define SVpbm_VALID       0x80000000u
#define SVpfm_COMPILED    0x80000000u

/* Composite masks. */
#define SVs_MAGICAL       (SVs_GET_MAGIC | SVs_SET_MAGIC | SVs_OTHER_MAGIC)
#define SVf_MODIFY_GUARD  (SVf_READONLY | SVf_REF)
#define SVf_ALL_OK        0x070F0000u
#define SVf_STR_ONLY      (SVf_STR_OK | SVp_STR_OK)
#define SVf_INT_ONLY      (SVf_INT_OK | SVp_INT_OK)
#define SVf_NUM_ONLY      (SVf_NUM_OK | SVp_NUM_OK)

/* ------------------------------------------------------------------ */
/* Scalar bodies                                                       */

#define VORN_XPV_FIELDS   char *pv; STRLEN cur; STRLEN len
#define VORN_XPVIV_FIELDS VORN_XPV_FIELDS; IV iv
#define VORN_XPVNV_FIELDS VORN_XPVIV_FIELDS; NV nv
#define VORN_XPVMG_FIELDS VORN_XPVNV_FIELDS; MAGIC *magic; HV *stash

typedef struct xpv   { VORN_XPV_FIELDS; } XPV;
typedef struct xpviv { VORN_XPVIV_FIELDS; } XPVIV;
typedef struct xpvnv { VORN_XPVNV_FIELDS; } XPVNV;
typedef struct xpvmg { VORN_XPVMG_FIELDS; } XPVMG;
typedef struct xpvbm { VORN_XPVMG_FIELDS; I32 useful; U16 previous; U8 rare; } XPVBM;
typedef struct xpvlv {
    VORN_XPVMG_FIELDS;
    STRLEN targoff;
    I32 targlen;      /* negative: deferred element (see magic) */
    SV *targ;         /* owned */
    char lvtype;
} XPVLV;

/* Arrays: element pointer in pv, fill in cur, max in len. */
typedef struct xpvav {
    SV **array; I32 fill; I32 max; IV iv; NV nv; MAGIC *magic; HV *stash;
    SV **alloc;       /* start of the block; array lies at or after it */
    SV *arylen;       /* carrier of $#array magic, owned */
    U8 avflags;
} XPVAV;
#define AVf_REAL  1
#define AVf_REIFY 2

/* Hashes: bucket array in pv, fill in cur, max in len, keys in iv. */
typedef struct xpvhv {
    HE **array; I32 fill; I32 max; IV keys; NV nv; MAGIC *magic; HV *stash;
    I32 riter;        /* bucket of the iterator, -1 before the first step */
    HE *eiter;        /* entry under the iterator */
    PMOP *pmroot;     /* once-only patterns of a package */
    char *name;       /* package name of a stash, owned */
} XPVHV;

struct he { HE *next; HEK *hek; SV *val; };
struct hek { U32 hash; I32 klen; char key[1]; };
#define HEf_SVKEY (-2)
#define HEK_SIZE(klen) (offsetof(struct hek, key) + (size_t)(klen) + 1)

/* Globs. */
typedef struct xpvgv {
    VORN_XPVMG_FIELDS;
    GP *gp;
    char *gvname;     /* own name, without package; owned */
    I32 namelen;
    HV *gvstash;      /* one reference */
    U8 gvflags;
} XPVGV;
#define GVf_INTRO        0x01
#define GVf_MULTI        0x02
#define GVf_ASSUMECV     0x04
#define GVf_IMPORTED_SV  0x10
#define GVf_IMPORTED_AV  0x20
#define GVf_IMPORTED_HV  0x40
#define GVf_IMPORTED_CV  0x80
#define GVf_IMPORTED     0xF0

struct gp {
    SV *gp_sv;
    U32 gp_refcnt;
    IO *gp_io;
    CV *gp_form;
    AV *gp_av;
    HV *gp_hv;
    GV *gp_egv;
    CV *gp_cv;
    U32 gp_cvgen;
    I32 gp_lastexpr;
    U16 gp_line;
    GV *gp_filegv;
};

/* I/O handles. */
typedef struct xpvio {
    VORN_XPVMG_FIELDS;
    FILE *ifp;
    FILE *ofp;
    void *dirp;
    I32 lines;
    I32 page;
    I32 page_len;
    I32 lines_left;
    char *top_name;
    GV *top_gv;
    char *fmt_name;
    GV *fmt_gv;
    char *bottom_name;
    GV *bottom_gv;
    I16 subprocess;
    char iotype;
    U8 ioflags;
} XPVIO;
#define IOf_ARGV    0x01
#define IOf_START   0x02
#define IOf_FLUSH   0x04
#define IOf_DIDTOP  0x08

/* Magic. */
struct mgvtbl {
    int (*svt_get)(SV *sv, MAGIC *mg);
    int (*svt_set)(SV *sv, MAGIC *mg);
    U32 (*svt_len)(SV *sv, MAGIC *mg);
    int (*svt_clear)(SV *sv, MAGIC *mg);
    int (*svt_free)(SV *sv, MAGIC *mg);
};

struct magic {
    MAGIC *moremagic;
    MGVTBL *mgvirtual;   /* the hook table */
    U16 mgprivate;
    char mgtype;
    U8 mgflags;
    SV *mgobj;
    char *mgptr;
    I32 mglen;
};
#define MGf_MINMATCH   0x01
#define MGf_REFCOUNTED 0x02
#define MGf_GSKIP      0x04

/* ------------------------------------------------------------------ */
/* Accessors                                                           */

#define SvANY(sv)       ((sv)->body)
#define SvFLAGS(sv)     ((sv)->flags)
#define SvREFCNT(sv)    ((sv)->refcnt)
#define SvTYPE(sv)      ((svtype)((sv)->flags & SVTYPEMASK))
#define SvIS_FREED(sv)  (((sv)->flags & SVTYPEMASK) == SVt_FREE)

#define SvPVX(sv)       (((XPV *)(sv)->body)->pv)
#define SvCUR(sv)       (((XPV *)(sv)->body)->cur)
#define SvLEN(sv)       (((XPV *)(sv)->body)->len)
#define SvEND(sv)       (SvPVX(sv) + SvCUR(sv))
#define SvIVX(sv)       (((XPVIV *)(sv)->body)->iv)
#define SvUVX(sv)       ((UV)SvIVX(sv))
#define SvNVX(sv)       (((XPVNV *)(sv)->body)->nv)
#define SvMAGIC(sv)     (((XPVMG *)(sv)->body)->magic)
#define SvSTASH(sv)     (((XPVMG *)(sv)->body)->stash)
#define SvRV(sv)        (*(SV **)(sv)->body)

#define SvOK(sv)        ((sv)->flags & SVf_ALL_OK)
#define SvIOK(sv)       ((sv)->flags & SVf_INT_OK)
#define SvNOK(sv)       ((sv)->flags & SVf_NUM_OK)
#define SvPOK(sv)       ((sv)->flags & SVf_STR_OK)
#define SvROK(sv)       ((sv)->flags & SVf_REF)
#define SvIOKp(sv)      ((sv)->flags & SVp_INT_OK)
#define SvNOKp(sv)      ((sv)->flags & SVp_NUM_OK)
#define SvPOKp(sv)      ((sv)->flags & SVp_STR_OK)
#define SvNIOK(sv)      ((sv)->flags & (SVf_INT_OK | SVf_NUM_OK))
#define SvNIOKp(sv)     ((sv)->flags & (SVp_INT_OK | SVp_NUM_OK))
#define SvREADONLY(sv)  ((sv)->flags & SVf_READONLY)
#define SvOBJECT(sv)    ((sv)->flags & SVs_OBJECT)
#define SvMAGICAL(sv)   ((sv)->flags & SVs_MAGICAL)
#define SvGMAGICAL(sv)  ((sv)->flags & SVs_GET_MAGIC)
#define SvSMAGICAL(sv)  ((sv)->flags & SVs_SET_MAGIC)
#define SvRMAGICAL(sv)  ((sv)->flags & SVs_OTHER_MAGIC)
#define SvTEMP(sv)      ((sv)->flags & SVs_MORTAL)
#define SvFAKE(sv)      ((sv)->flags & SVf_FAKE)
#define SvOOK(sv)       ((sv)->flags & SVf_OFFSET)
#define SvAMAGIC(sv)    ((sv)->flags & SVf_OVERLOADED)

#define SvOK_off(sv)    ((sv)->flags &= ~(SVf_ALL_OK | SVf_OVERLOADED))
#define SvPOK_only(sv)  ((sv)->flags = ((sv)->flags & ~(SVf_ALL_OK | SVf_OVERLOADED)) | SVf_STR_ONLY)
#define SvIOK_only(sv)  ((sv)->flags = ((sv)->flags & ~(SVf_ALL_OK | SVf_OVERLOADED)) | SVf_INT_ONLY)
#define SvNOK_only(sv)  ((sv)->flags = ((sv)->flags & ~(SVf_ALL_OK | SVf_OVERLOADED)) | SVf_NUM_ONLY)

/* Reference counting: the count is changed inline; only the drop of the
 * last reference (and of a value with none left, which Vorn_sv_free
 * diagnoses) goes through Vorn_sv_free. */
#define SvREFCNT_inc(sv) vorn_refcnt_inc((SV *)(sv))
#define SvREFCNT_dec(sv) vorn_refcnt_dec((SV *)(sv))

/* Arrays. */
#define AvARRAY(av)     ((av)->body->array)
#define AvALLOC(av)     ((av)->body->alloc)
#define AvFILLp(av)     ((av)->body->fill)
#define AvMAX(av)       ((av)->body->max)
#define AvARYLEN(av)    ((av)->body->arylen)
#define AvFLAGS(av)     ((av)->body->avflags)
#define AvREAL(av)      ((av)->body->avflags & AVf_REAL)
#define AvREIFY(av)     ((av)->body->avflags & AVf_REIFY)

/* Hashes. */
#define HvARRAY(hv)     ((hv)->body->array)
#define HvFILL(hv)      ((hv)->body->fill)
#define HvMAX(hv)       ((hv)->body->max)
#define HvKEYS(hv)      ((hv)->body->keys)
#define HvRITER(hv)     ((hv)->body->riter)
#define HvEITER(hv)     ((hv)->body->eiter)
#define HvPMROOT(hv)    ((hv)->body->pmroot)
#define HvNAME(hv)      ((hv)->body->name)
#define HeNEXT(he)      ((he)->next)
#define HeKEY_hek(he)   ((he)->hek)
#define HeKEY(he)       ((he)->hek->key)
#define HeKLEN(he)      ((he)->hek->klen)
#define HeHASH(he)      ((he)->hek->hash)
#define HeVAL(he)       ((he)->val)
#define HeSVKEY(he)     (HeKLEN(he) == HEf_SVKEY ? *(SV **)HeKEY(he) : (SV *)0)

/* Globs. */
#define GvXPVGV(gv)     ((gv)->body)
#define GvGP(gv)        ((gv)->body->gp)
#define GvNAME(gv)      ((gv)->body->gvname)
#define GvNAMELEN(gv)   ((gv)->body->namelen)
#define GvSTASH(gv)     ((gv)->body->gvstash)
#define GvFLAGS(gv)     ((gv)->body->gvflags)
#define GvSV(gv)        (GvGP(gv)->gp_sv)
#define GvAV(gv)        (GvGP(gv)->gp_av)
#define GvHV(gv)        (GvGP(gv)->gp_hv)
#define GvCV(gv)        (GvGP(gv)->gp_cv)
#define GvCVGEN(gv)     (GvGP(gv)->gp_cvgen)
#define GvIOp(gv)       (GvGP(gv)->gp_io)
#define GvFORM(gv)      (GvGP(gv)->gp_form)
#define GvEGV(gv)       (GvGP(gv)->gp_egv)
#define GvLINE(gv)      (GvGP(gv)->gp_line)
#define GvFILEGV(gv)    (GvGP(gv)->gp_filegv)

/* I/O handles. */
#define IoIFP(io)       ((io)->body->ifp)
#define IoOFP(io)       ((io)->body->ofp)
#define IoLINES(io)     ((io)->body->lines)
#define IoFLAGS(io)     ((io)->body->ioflags)
#define IoTYPE(io)      ((io)->body->iotype)

/* ------------------------------------------------------------------ */
/* Scalar core                                                         */

VORN_API SV *Vorn_newSV(STRLEN len);
VORN_API SV *Vorn_newSViv(IV i);
VORN_API SV *Vorn_newSVuv(UV u);
VORN_API SV *Vorn_newSVnv(NV n);
VORN_API SV *Vorn_newSVpv(const char *s, STRLEN len);
VORN_API SV *Vorn_newSVpvn(const char *s, STRLEN len);
VORN_API SV *Vorn_newSVpvf(const char *pat, ...) VORN_PRINTF(1, 2);
VORN_API SV *Vorn_newSVsv(SV *old);
VORN_API SV *Vorn_newRV(SV *target);
VORN_API SV *Vorn_newRV_noinc(SV *target);
VORN_API SV *Vorn_newSVrv(SV *rv, const char *classname);
VORN_API SV *Vorn_sv_newref(SV *sv);
VORN_API void Vorn_sv_free(SV *sv);
static inline SV *vorn_refcnt_inc(SV *sv) {
    if (sv) sv->refcnt++;
    return sv;
}
static inline void vorn_refcnt_dec(SV *sv) {
    if (sv) {
        if (sv->refcnt > 1) sv->refcnt--;
        else Vorn_sv_free(sv);
    }
}
VORN_API void Vorn_sv_clear(SV *sv);
VORN_API void Vorn_sv_replace(SV *sv, SV *nsv);
VORN_API int Vorn_sv_upgrade(SV *sv, U32 mt);
VORN_API char *Vorn_sv_grow(SV *sv, STRLEN newlen);
VORN_API int Vorn_sv_backoff(SV *sv);
VORN_API void Vorn_sv_add_arena(char *ptr, U32 size, U32 flags);
VORN_API void Vorn_sv_report_used(void);
VORN_API void Vorn_sv_clean_objs(void);
VORN_API void Vorn_sv_clean_all(void);
VORN_API void Vorn_sv_free_arenas(void);
VORN_API char *Vorn_sv_peek(SV *sv);
VORN_API void Vorn_sv_dump(SV *sv);

/* ------------------------------------------------------------------ */
/* Conversion and assignment                                           */

VORN_API IV Vorn_sv_2iv(SV *sv);
VORN_API UV Vorn_sv_2uv(SV *sv);
VORN_API NV Vorn_sv_2nv(SV *sv);
VORN_API char *Vorn_sv_2pv(SV *sv, STRLEN *lp);
VORN_API int Vorn_sv_2bool(SV *sv);
VORN_API IV Vorn_sv_iv(SV *sv);
VORN_API UV Vorn_sv_uv(SV *sv);
VORN_API NV Vorn_sv_nv(SV *sv);
VORN_API char *Vorn_sv_pvn(SV *sv, STRLEN *lp);
VORN_API int Vorn_sv_true(SV *sv);
VORN_API char *Vorn_sv_pvn_force(SV *sv, STRLEN *lp);
VORN_API I32 Vorn_looks_like_number(SV *sv);
VORN_API STRLEN Vorn_sv_len(SV *sv);
VORN_API STRLEN Vorn_sv_len_utf8(SV *sv);
VORN_API void Vorn_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp);
VORN_API void Vorn_sv_pos_b2u(SV *sv, I32 *offsetp);
VORN_API I32 Vorn_sv_eq(SV *a, SV *b);
VORN_API I32 Vorn_sv_cmp(SV *a, SV *b);
VORN_API I32 Vorn_sv_cmp_locale(SV *a, SV *b);
VORN_API char *Vorn_sv_collxfrm(SV *sv, STRLEN *nxp);

VORN_API void Vorn_sv_setiv(SV *sv, IV i);
VORN_API void Vorn_sv_setuv(SV *sv, UV u);
VORN_API void Vorn_sv_setnv(SV *sv, NV n);
VORN_API void Vorn_sv_setpv(SV *sv, const char *s);
VORN_API void Vorn_sv_setpvn(SV *sv, const char *s, STRLEN len);
VORN_API void Vorn_sv_usepvn(SV *sv, char *buf, STRLEN len);
VORN_API void Vorn_sv_setpviv(SV *sv, IV i);
VORN_API void Vorn_sv_setsv(SV *dst, SV *src);
VORN_API void Vorn_sv_setiv_mg(SV *sv, IV i);
VORN_API void Vorn_sv_setuv_mg(SV *sv, UV u);
VORN_API void Vorn_sv_setnv_mg(SV *sv, NV n);
VORN_API void Vorn_sv_setpv_mg(SV *sv, const char *s);
VORN_API void Vorn_sv_setpvn_mg(SV *sv, const char *s, STRLEN len);
VORN_API void Vorn_sv_usepvn_mg(SV *sv, char *buf, STRLEN len);
VORN_API void Vorn_sv_setpviv_mg(SV *sv, IV i);
VORN_API void Vorn_sv_setsv_mg(SV *dst, SV *src);
VORN_API void Vorn_sv_catpvn(SV *sv, const char *s, STRLEN len);
VORN_API void Vorn_sv_catpv(SV *sv, const char *s);
VORN_API void Vorn_sv_catsv(SV *dst, SV *src);
VORN_API void Vorn_sv_catpvn_mg(SV *sv, const char *s, STRLEN len);
VORN_API void Vorn_sv_catpv_mg(SV *sv, const char *s);
VORN_API void Vorn_sv_catsv_mg(SV *dst, SV *src);
VORN_API void Vorn_sv_chop(SV *sv, char *ptr);
VORN_API void Vorn_sv_insert(SV *sv, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen);
VORN_API void Vorn_sv_inc(SV *sv);
VORN_API void Vorn_sv_dec(SV *sv);
/* The modify guard every writer runs first (read-only check, reference
 * drop, fake glob back to scalar). */
VORN_API void Vorn_sv_force_normal(SV *sv);

VORN_API SV *Vorn_sv_newmortal(void);
VORN_API SV *Vorn_sv_2mortal(SV *sv);
VORN_API SV *Vorn_sv_mortalcopy(SV *sv);

VORN_API SV *Vorn_sv_setref_pv(SV *rv, const char *classname, void *pv);
VORN_API SV *Vorn_sv_setref_iv(SV *rv, const char *classname, IV iv);
VORN_API SV *Vorn_sv_setref_nv(SV *rv, const char *classname, NV nv);
VORN_API SV *Vorn_sv_setref_pvn(SV *rv, const char *classname, const char *pv, STRLEN n);
VORN_API SV *Vorn_sv_bless(SV *rv, HV *stash);
VORN_API void Vorn_sv_unref(SV *sv);
VORN_API const char *Vorn_sv_reftype(SV *sv, int ob);
VORN_API int Vorn_sv_isobject(SV *sv);
VORN_API int Vorn_sv_isa(SV *sv, const char *name);

VORN_API IO *Vorn_sv_2io(SV *sv);
VORN_API CV *Vorn_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref);
VORN_API void Vorn_sv_reset(const char *s, HV *stash);

VORN_API void Vorn_sv_taint(SV *sv);
VORN_API void Vorn_sv_untaint(SV *sv);
VORN_API int Vorn_sv_tainted(SV *sv);

/* Fast readers: the cached public form, else the slow path. */
#define SvIV(sv)  (SvIOK(sv) ? SvIVX(sv) : Vorn_sv_2iv(sv))
#define SvUV(sv)  (SvIOK(sv) ? SvUVX(sv) : Vorn_sv_2uv(sv))
#define SvNV(sv)  (SvNOK(sv) ? SvNVX(sv) : Vorn_sv_2nv(sv))
#define SvPV(sv, lp) (SvPOK(sv) ? ((lp) = SvCUR(sv), SvPVX(sv)) : Vorn_sv_2pv((sv), &(lp)))
#define SvPV_nolen(sv) (SvPOK(sv) ? SvPVX(sv) : Vorn_sv_2pv((sv), (STRLEN *)0))
#define SvTRUE(sv) Vorn_sv_true(sv)
#define SvUPGRADE(sv, mt) (SvTYPE(sv) >= (mt) || Vorn_sv_upgrade((sv), (mt)))
#define SvGROW(sv, n) (SvLEN(sv) < (n) ? Vorn_sv_grow((sv), (n)) : SvPVX(sv))

/* ------------------------------------------------------------------ */
/* Formatted output                                                    */

VORN_API void Vorn_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args,
                               SV **svargs, I32 svmax, int *used_locale);
VORN_API void Vorn_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args,
                               SV **svargs, I32 svmax, int *used_locale);
VORN_API void Vorn_sv_setpvf(SV *sv, const char *pat, ...) VORN_PRINTF(2, 3);
VORN_API void Vorn_sv_catpvf(SV *sv, const char *pat, ...) VORN_PRINTF(2, 3);
VORN_API void Vorn_sv_setpvf_mg(SV *sv, const char *pat, ...) VORN_PRINTF(2, 3);
VORN_API void Vorn_sv_catpvf_mg(SV *sv, const char *pat, ...) VORN_PRINTF(2, 3);
VORN_API char *Vorn_form(const char *pat, ...) VORN_PRINTF(1, 2);

/* ------------------------------------------------------------------ */
/* Arrays                                                              */

VORN_API AV *Vorn_newAV(void);
VORN_API AV *Vorn_av_make(I32 size, SV **strp);
VORN_API AV *Vorn_av_fake(I32 size, SV **strp);
VORN_API void Vorn_av_extend(AV *av, I32 key);
VORN_API SV **Vorn_av_fetch(AV *av, I32 key, I32 lval);
VORN_API SV **Vorn_av_store(AV *av, I32 key, SV *val);
VORN_API void Vorn_av_push(AV *av, SV *val);
VORN_API SV *Vorn_av_pop(AV *av);
VORN_API SV *Vorn_av_shift(AV *av);
VORN_API void Vorn_av_unshift(AV *av, I32 num);
VORN_API I32 Vorn_av_len(AV *av);
VORN_API void Vorn_av_fill(AV *av, I32 fill);
VORN_API void Vorn_av_clear(AV *av);
VORN_API void Vorn_av_undef(AV *av);
VORN_API void Vorn_av_reify(AV *av);
VORN_API HV *Vorn_avhv_keys(AV *av);
VORN_API SV **Vorn_avhv_fetch_ent(AV *av, SV *keysv, I32 lval, U32 hash);
VORN_API int Vorn_avhv_exists_ent(AV *av, SV *keysv, U32 hash);
VORN_API HE *Vorn_avhv_iternext(AV *av);
VORN_API SV *Vorn_avhv_iterval(AV *av, HE *entry);

/* ------------------------------------------------------------------ */
/* Hashes and the shared string table                                  */

/* The hash function: bytes taken as signed 8-bit, h = h*33 + b, then
 * h + (h >> 5), all unsigned 32-bit. */
VORN_API U32 Vorn_hash_key(const char *key, I32 len);
VORN_API HV *Vorn_newHV(void);
VORN_API HV *Vorn_newHVhv(HV *ohv);
VORN_API SV **Vorn_hv_fetch(HV *hv, const char *key, U32 klen, I32 lval);
VORN_API HE *Vorn_hv_fetch_ent(HV *hv, SV *keysv, I32 lval, U32 hash);
VORN_API SV **Vorn_hv_store(HV *hv, const char *key, U32 klen, SV *val, U32 hash);
VORN_API HE *Vorn_hv_store_ent(HV *hv, SV *keysv, SV *val, U32 hash);
VORN_API SV *Vorn_hv_delete(HV *hv, const char *key, U32 klen, I32 flags);
VORN_API SV *Vorn_hv_delete_ent(HV *hv, SV *keysv, I32 flags, U32 hash);
VORN_API int Vorn_hv_exists(HV *hv, const char *key, U32 klen);
VORN_API int Vorn_hv_exists_ent(HV *hv, SV *keysv, U32 hash);
VORN_API I32 Vorn_hv_iterinit(HV *hv);
VORN_API HE *Vorn_hv_iternext(HV *hv);
VORN_API char *Vorn_hv_iterkey(HE *entry, I32 *retlen);
VORN_API SV *Vorn_hv_iterkeysv(HE *entry);
VORN_API SV *Vorn_hv_iterval(HV *hv, HE *entry);
VORN_API SV *Vorn_hv_iternextsv(HV *hv, char **key, I32 *retlen);
VORN_API void Vorn_hv_clear(HV *hv);
VORN_API void Vorn_hv_undef(HV *hv);
VORN_API void Vorn_hv_ksplit(HV *hv, IV newmax);
VORN_API void Vorn_hv_magic(HV *hv, GV *gv, int how);
VORN_API void Vorn_hv_free_ent(HV *hv, HE *entry);
VORN_API void Vorn_hv_delayfree_ent(HV *hv, HE *entry);
VORN_API HEK *Vorn_share_hek(const char *str, I32 len, U32 hash);
VORN_API void Vorn_unshare_hek(HEK *hek);
VORN_API char *Vorn_sharepvn(const char *str, I32 len, U32 hash);
VORN_API void Vorn_unsharepvn(const char *str, I32 len, U32 hash);
/* The tie calls behind exists and iteration of a tied hash: the first puts
 * the answer of EXISTS into the element sv, the second the next key into
 * key (values/magic). */
VORN_API int Vorn_magic_existspack(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_nextpack(SV *sv, MAGIC *mg, SV *key);

/* ------------------------------------------------------------------ */
/* Globs, stashes, methods, overloading                                */

VORN_API GV *Vorn_gv_fetchpv(const char *name, I32 add, I32 sv_type);
VORN_API HV *Vorn_gv_stashpv(const char *name, I32 create);
VORN_API HV *Vorn_gv_stashpvn(const char *name, U32 namelen, I32 create);
VORN_API HV *Vorn_gv_stashsv(SV *sv, I32 create);
VORN_API GV *Vorn_gv_fetchfile(const char *name);
VORN_API void Vorn_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi);
VORN_API GV *Vorn_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level);
VORN_API GV *Vorn_gv_fetchmethod(HV *stash, const char *name);
VORN_API GV *Vorn_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload);
VORN_API GV *Vorn_gv_autoload4(HV *stash, const char *name, STRLEN len, I32 method);
VORN_API void Vorn_gv_fullname3(SV *sv, GV *gv, const char *prefix);
VORN_API void Vorn_gv_efullname3(SV *sv, GV *gv, const char *prefix);
VORN_API void Vorn_gv_check(HV *stash);
VORN_API GV *Vorn_newGVgen(const char *pack);
VORN_API GP *Vorn_gp_ref(GP *gp);
VORN_API void Vorn_gp_free(GV *gv);
VORN_API GV *Vorn_gv_AVadd(GV *gv);
VORN_API GV *Vorn_gv_HVadd(GV *gv);
VORN_API GV *Vorn_gv_IOadd(GV *gv);
VORN_API IO *Vorn_newIO(void);
VORN_API int Vorn_Gv_AMupdate(HV *stash);
VORN_API SV *Vorn_amagic_call(SV *left, SV *right, int method, int flags);
/* Full names with the prefix "*" when the target is the glob itself. */
VORN_API void Vorn_gv_fullname(SV *sv, GV *gv);
VORN_API void Vorn_gv_efullname(SV *sv, GV *gv);
/* Builds the main package when parsing starts: the shared string table,
 * VN_defstash with "main::" pointing back at it, @INC and %INC, $^H, *_,
 * $@ with %@, $^R, the stashes DB:: and CORE::GLOBAL::, and $/ = "\n".
 * Does nothing while a main stash exists. */
VORN_API void Vorn_init_main_stash(void);

/* The add argument of Vorn_gv_fetchpv: any non-zero value creates. */
#define GV_ADD      0x01
#define GV_ADDMULTI 0x02   /* the new glob is marked as used more than once */
#define GV_ADDWARN  0x04   /* warn that the glob had to be created */
#define GV_NOINIT   0x10   /* an existing entry that is no glob stays as it is */

#define isGV(sv)        (SvTYPE(sv) == SVt_PVGV)
#define GvMULTI(gv)     (GvFLAGS(gv) & GVf_MULTI)
#define GvMULTI_on(gv)  (GvFLAGS(gv) |= GVf_MULTI)
#define GvREFCNT(gv)    (GvGP(gv)->gp_refcnt)
/* The glob's own subroutine: a method cached from a base class is not. */
#define GvCVu(gv)       (GvCVGEN(gv) ? (CV *)0 : GvCV(gv))

/* Overload method numbers: the index of each method in VN_AMG_names and in
 * a class's overload table. An operator with an assignment form has it at
 * the next number. */
enum {
    AMG_FALLBACK, AMG_ABS, AMG_BOOL, AMG_NOMETHOD, AMG_STRING, AMG_NUMER,
    AMG_ADD, AMG_ADD_ASSIGN, AMG_SUBTRACT, AMG_SUBTRACT_ASSIGN,
    AMG_MULTIPLY, AMG_MULTIPLY_ASSIGN, AMG_DIVIDE, AMG_DIVIDE_ASSIGN,
    AMG_MODULO, AMG_MODULO_ASSIGN, AMG_POW, AMG_POW_ASSIGN,
    AMG_LSHIFT, AMG_LSHIFT_ASSIGN, AMG_RSHIFT, AMG_RSHIFT_ASSIGN,
    AMG_BIT_AND, AMG_BIT_AND_ASSIGN, AMG_BIT_OR, AMG_BIT_OR_ASSIGN,
    AMG_BIT_XOR, AMG_BIT_XOR_ASSIGN,
    AMG_NUM_LT, AMG_NUM_LE, AMG_NUM_GT, AMG_NUM_GE, AMG_NUM_EQ, AMG_NUM_NE,
    AMG_NUM_CMP, AMG_STR_CMP,
    AMG_STR_LT, AMG_STR_LE, AMG_STR_GT, AMG_STR_GE, AMG_STR_EQ, AMG_STR_NE,
    AMG_NOT, AMG_COMPLEMENT, AMG_INC, AMG_DEC,
    AMG_ATAN2, AMG_COS, AMG_SIN, AMG_EXP, AMG_LOG, AMG_SQRT,
    AMG_REPEAT, AMG_REPEAT_ASSIGN, AMG_CONCAT, AMG_CONCAT_ASSIGN,
    AMG_COPY, AMG_NEG,
    AMG_TO_SV, AMG_TO_AV, AMG_TO_HV, AMG_TO_GV, AMG_TO_CV, AMG_ITER,
    AMG_COUNT
};

/* Overload call flags (the flags argument of Vorn_amagic_call). */
#define AMGf_noright 1
#define AMGf_noleft  2
#define AMGf_assign  4
#define AMGf_unary   8

/* The method names, by method number ("fallback", "abs", ... "<>"). */
VORN_API extern const char *const VN_AMG_names[AMG_COUNT];

/* A class's overload table, kept as the data of its stash's 'c' magic and
 * valid while both generations are those it was built in. A class without
 * overloading keeps only the first three fields. */
typedef struct am_table {
    U32 was_ok_sub;           /* VN_sub_generation when built */
    U32 was_ok_am;            /* VN_amagic_generation when built */
    U32 flags;                /* AMTf_AMAGIC: the class has overloading */
    CV *table[AMG_COUNT];     /* by method number; each holds a reference */
    I32 fallback;             /* AMGfallNEVER, AMGfallNO or AMGfallYES */
} AMT;
#define AMTf_AMAGIC  1
#define AMT_SHORT_SIZE offsetof(AMT, table)
#define AMGfallNEVER 1        /* "()" scalar defined but false */
#define AMGfallNO    2        /* undefined: substitutions, then croak */
#define AMGfallYES   3        /* substitutions, then the ordinary operator */

/* What Vorn_amagic_call decided before any method runs. */
enum {
    AMGo_CALL,      /* call cv */
    AMGo_RESULT,    /* no call: the answer is null (use the ordinary op) */
    AMGo_COPY,      /* no call: copy the plain referent, blessed alike */
    AMGo_ABS,       /* compare with 0 through abs_cmp first, then call cv */
    AMGo_CROAK      /* no method found */
};
typedef struct amagic_choice {
    int outcome;    /* AMGo_* */
    CV *cv;         /* the method to call */
    int off;        /* its method number (-1: none) */
    int lr;         /* >0: the right operand's table, operands swapped;
                       -1: the left's; 0: a substitution on the left */
    int assign;     /* called as an assignment form (third argument undef) */
    int postpr;     /* the result is converted afterwards */
    int notfound;   /* nomethod: the operator's name is passed too */
    int copy_left;  /* the left referent is made private before the call */
    int zero_left;  /* the left operand is replaced by 0, the right by it */
    int abs_cmp;    /* AMGo_ABS: AMG_NUM_LT or AMG_NUM_CMP */
    SV *right;      /* the right operand as passed (a substitution may
                       replace it) */
} AMGCHOICE;
/* The selection half of Vorn_amagic_call: fills *c and returns its
 * outcome. Runs no method (abs's comparison is left to the caller). */
VORN_API int Vorn_amagic_choose(SV *left, SV *right, int method, int flags, AMGCHOICE *c);

/* ------------------------------------------------------------------ */
/* Magic                                                               */

VORN_API void Vorn_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen);
VORN_API int Vorn_sv_unmagic(SV *sv, int type);
VORN_API MAGIC *Vorn_mg_find(SV *sv, int type);
VORN_API int Vorn_mg_get(SV *sv);
VORN_API int Vorn_mg_set(SV *sv);
VORN_API int Vorn_mg_clear(SV *sv);
VORN_API U32 Vorn_mg_length(SV *sv);
VORN_API U32 Vorn_mg_size(SV *sv);
VORN_API int Vorn_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen);
VORN_API int Vorn_mg_free(SV *sv);
VORN_API void Vorn_mg_magical(SV *sv);
/* Fetches the scalar of the glob named sym (creating it) and gives it
 * special-variable magic with the name data; true on success. */
VORN_API int Vorn_magicname(const char *sym, const char *data, I32 namlen);

/* The hook tables, one per magic kind (see Vorn_sv_magic). */
VORN_API extern const MGVTBL VN_vtbl_sv;
VORN_API extern const MGVTBL VN_vtbl_env;
VORN_API extern const MGVTBL VN_vtbl_envelem;
VORN_API extern const MGVTBL VN_vtbl_sig;
VORN_API extern const MGVTBL VN_vtbl_sigelem;
VORN_API extern const MGVTBL VN_vtbl_pack;
VORN_API extern const MGVTBL VN_vtbl_packelem;
VORN_API extern const MGVTBL VN_vtbl_dbline;
VORN_API extern const MGVTBL VN_vtbl_isa;
VORN_API extern const MGVTBL VN_vtbl_isaelem;
VORN_API extern const MGVTBL VN_vtbl_arylen;
VORN_API extern const MGVTBL VN_vtbl_glob;
VORN_API extern const MGVTBL VN_vtbl_mglob;
VORN_API extern const MGVTBL VN_vtbl_nkeys;
VORN_API extern const MGVTBL VN_vtbl_taint;
VORN_API extern const MGVTBL VN_vtbl_substr;
VORN_API extern const MGVTBL VN_vtbl_vec;
VORN_API extern const MGVTBL VN_vtbl_pos;
VORN_API extern const MGVTBL VN_vtbl_bm;
VORN_API extern const MGVTBL VN_vtbl_fm;
VORN_API extern const MGVTBL VN_vtbl_uvar;
VORN_API extern const MGVTBL VN_vtbl_defelem;
VORN_API extern const MGVTBL VN_vtbl_regexp;
VORN_API extern const MGVTBL VN_vtbl_regdata;
VORN_API extern const MGVTBL VN_vtbl_regdatum;
VORN_API extern const MGVTBL VN_vtbl_collxfrm;
VORN_API extern const MGVTBL VN_vtbl_amagic;
VORN_API extern const MGVTBL VN_vtbl_amagicelem;

/* The hooks the tables hold. */
VORN_API int Vorn_magic_get(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_set(SV *sv, MAGIC *mg);
VORN_API U32 Vorn_magic_len(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_set_all_env(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_clear_all_env(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setenv(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_clearenv(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getsig(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setsig(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_clearsig(SV *sv, MAGIC *mg);
VORN_API U32 Vorn_magic_sizepack(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_wipepack(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getpack(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setpack(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_clearpack(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setdbline(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setisa(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getarylen(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setarylen(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getglob(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setglob(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setmglob(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getnkeys(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setnkeys(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_gettaint(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_settaint(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getsubstr(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setsubstr(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getvec(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setvec(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getpos(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setpos(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setbm(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setfm(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getuvar(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setuvar(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_getdefelem(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setdefelem(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_freeregexp(SV *sv, MAGIC *mg);
VORN_API U32 Vorn_magic_regdata_cnt(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_regdatum_get(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setcollxfrm(SV *sv, MAGIC *mg);
VORN_API int Vorn_magic_setamagic(SV *sv, MAGIC *mg);
/* Creates the element a deferred-element lvalue stands for. */
VORN_API void Vorn_vivify_defelem(SV *sv);

/* The record 'U' magic points to: each hook gets the index and the SV. */
struct ufuncs {
    I32 (*uf_val)(IV index, SV *sv);
    I32 (*uf_set)(IV index, SV *sv);
    IV uf_index;
};

/* Signals. The table is indexed by signal number (the host's numbers),
 * aliases follow the numbered entries; VN_sig_name ends with a null. */
VORN_API extern const char *const VN_sig_name[];
VORN_API extern const int VN_sig_num[];
/* The signal number of a name without "SIG", or 0. */
VORN_API I32 Vorn_whichsig(const char *sig);
/* The process-level handler: it only records the signal, which runs its
 * Vorn handler at the next safe point (Vorn_despatch_signals). */
VORN_API void Vorn_sighandler(int sig);
/* Runs the Vorn handlers of the signals recorded since the last call.
 * Called at statement boundaries when VN_sig_pending is set, and by
 * blocking operations that return interrupted. */
VORN_API void Vorn_despatch_signals(void);

#define SvGETMAGIC(sv) do { if (SvGMAGICAL(sv)) Vorn_mg_get(sv); } while (0)
#define SvSETMAGIC(sv) do { if (SvSMAGICAL(sv)) Vorn_mg_set(sv); } while (0)

/* Exported message texts. */
VORN_API extern const char VN_no_modify[];
VORN_API extern const char VN_no_mem[];
VORN_API extern const char VN_no_security[];
VORN_API extern const char VN_no_symref[];
VORN_API extern const char VN_no_usym[];
VORN_API extern const char VN_no_wrongref[];
VORN_API extern const char VN_no_aelem[];
VORN_API extern const char VN_no_helem[];
VORN_API extern const char VN_no_func[];
VORN_API extern const char VN_no_sock_func[];
VORN_API extern const char VN_no_dir_func[];
VORN_API extern const char VN_no_myglob[];
VORN_API extern const char VN_warn_uninit[];
VORN_API extern const char VN_warn_nosemi[];
VORN_API extern const char VN_warn_reserved[];
VORN_API extern const char VN_warn_nl[];
VORN_API extern const char VN_Yes[];
VORN_API extern const char VN_No[];
VORN_API extern const char VN_hexdigit[];
VORN_API extern const unsigned char VN_fold[256];
VORN_API extern unsigned char VN_fold_locale[256];

VORN_END_DECLS

#endif
