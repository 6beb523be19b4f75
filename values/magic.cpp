// magic.cpp - the magic core: attaching records to values, finding them,
// running their hooks, and keeping the three magic flag bits in step.
#include "values/mg_internal.h"

// Recomputes the magic flags from the chain: a get hook (not skipped)
// makes the value get-magical, a set hook set-magical; a table with
// neither, or with a clear hook, marks "other" magic. A record without a
// table is "other" magic too: the value must still be seen as magical.
void Vorn_mg_magical(SV *sv) {
    sv->flags &= ~SVs_MAGICAL;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        MGVTBL *vt = mg->mgvirtual;
        if (!vt) {
            sv->flags |= SVs_OTHER_MAGIC;
            continue;
        }
        if (vt->svt_get && !(mg->mgflags & MGf_GSKIP)) sv->flags |= SVs_GET_MAGIC;
        if (vt->svt_set) sv->flags |= SVs_SET_MAGIC;
        if (!(sv->flags & (SVs_GET_MAGIC | SVs_SET_MAGIC)) || vt->svt_clear) sv->flags |= SVs_OTHER_MAGIC;
    }
}

MAGIC *Vorn_mg_find(SV *sv, int type) {
    if (!sv || SvTYPE(sv) < SVt_PVMG) return 0;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic)
        if (mg->mgtype == type) return mg;
    return 0;
}

void Vorn_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen) {
    if ((sv->flags & SVf_READONLY) && VN_curcop != &VN_compiling && !(how && strchr("gBf", how)))
        Vorn_croak("%s", VN_no_modify);
    // The kind is checked before anything is linked, so that a refused
    // kind leaves no half-made record behind.
    MGVTBL *vt;
    if (!vorn_magic_kind_table(how, &vt)) Vorn_croak("Don't know how to handle magic of type '%c'", how);
    if ((sv->flags & SVs_MAGICAL) || (how == 't' && SvTYPE(sv) >= SVt_PVMG)) {
        MAGIC *old = Vorn_mg_find(sv, how);
        if (old) {
            if (how == 't') old->mglen |= 1;
            return;
        }
    }
    SvUPGRADE(sv, SVt_PVMG);
    MAGIC *mg = (MAGIC *)calloc(1, sizeof(MAGIC));
    mg->moremagic = SvMAGIC(sv);
    SvMAGIC(sv) = mg;
    // A value that points back at its holder would never be freed.
    if (!obj || obj == sv || how == '#' || how == 'r') {
        mg->mgobj = obj;
    } else {
        mg->mgobj = Vorn_sv_newref(obj);
        mg->mgflags |= MGf_REFCOUNTED;
    }
    mg->mgtype = (char)how;
    mg->mglen = namlen;
    if (name) {
        if (namlen >= 0) {
            mg->mgptr = (char *)malloc((size_t)namlen + 1);
            memcpy(mg->mgptr, name, (size_t)namlen);
            mg->mgptr[namlen] = 0;
        } else if (namlen == HEf_SVKEY) {
            mg->mgptr = (char *)Vorn_sv_newref((SV *)name);
        } else {
            mg->mgptr = (char *)name;
        }
    }
    mg->mgvirtual = vt;
    if (how == 'L' || how == '~') sv->flags |= SVs_OTHER_MAGIC;
    if (how == 't') mg->mglen = 1;
    Vorn_mg_magical(sv);
    if (sv->flags & SVs_GET_MAGIC) sv->flags &= ~(SVf_INT_OK | SVf_NUM_OK | SVf_STR_OK);
}

// Releases one record: its hook, its data and its object.
static void free_record(SV *sv, MAGIC *mg) {
    MGVTBL *vt = mg->mgvirtual;
    if (vt && vt->svt_free) vt->svt_free(sv, mg);
    if (mg->mgptr && mg->mgtype != 'g') {
        if (mg->mglen >= 0) free(mg->mgptr);
        else if (mg->mglen == HEf_SVKEY) Vorn_sv_free((SV *)mg->mgptr);
    }
    if (mg->mgflags & MGf_REFCOUNTED) Vorn_sv_free(mg->mgobj);
    free(mg);
}

int Vorn_mg_free(SV *sv) {
    MAGIC *mg = SvMAGIC(sv);
    SvMAGIC(sv) = 0;
    while (mg) {
        MAGIC *next = mg->moremagic;
        free_record(sv, mg);
        mg = next;
    }
    sv->flags &= ~SVs_MAGICAL;
    return 0;
}

int Vorn_sv_unmagic(SV *sv, int type) {
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv)) return 0;
    MAGIC **link = &SvMAGIC(sv);
    while (*link) {
        MAGIC *mg = *link;
        if (mg->mgtype == type) {
            *link = mg->moremagic;
            free_record(sv, mg);
        } else {
            link = &mg->moremagic;
        }
    }
    if (SvMAGIC(sv)) {
        Vorn_mg_magical(sv);
    } else {
        sv->flags &= ~SVs_MAGICAL;
        sv->flags |= (sv->flags & (SVp_INT_OK | SVp_NUM_OK | SVp_STR_OK)) >> 8;
    }
    return 0;
}

// While a value's hooks run, its magic and read-only flags are off and its
// private forms are public, so that the hooks read and write it as a plain
// value without re-entering themselves. A destructor entry on the save
// stack puts the flags back if a hook dies. Normally the dispatcher puts
// them back itself and takes its entry off again; but a hook may leave
// save entries of its own above it (local $. remembers the last-read
// handle for its scope), and then the entry stays until that scope ends,
// with nothing left to do.
struct flag_guard {
    SV *sv;
    U32 saved;
    bool recompute;   // a hook changed which hooks apply
    bool done;        // the flags are back
    I32 base;         // the save stack below the entry
    I32 top;          // the save stack above it
};

static void put_flags_back(struct flag_guard *g) {
    SV *sv = g->sv;
    g->done = true;
    // A hook that removed the last record (a search string forgetting its
    // table, say) leaves a plain value: only the read-only flag returns.
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv)) {
        sv->flags |= g->saved & SVf_READONLY;
        return;
    }
    if (g->recompute) {
        sv->flags |= g->saved & SVf_READONLY;
        Vorn_mg_magical(sv);
    } else {
        sv->flags |= g->saved;
    }
    if (sv->flags & SVs_GET_MAGIC) sv->flags &= ~(SVf_INT_OK | SVf_NUM_OK | SVf_STR_OK);
}

static void restore_flags_entry(void *p) {
    struct flag_guard *g = (struct flag_guard *)p;
    if (!g->done) put_flags_back(g);
    free(g);
}

static struct flag_guard *hide_magic_flags(SV *sv) {
    struct flag_guard *g = (struct flag_guard *)malloc(sizeof(*g));
    g->sv = sv;
    g->saved = sv->flags & (SVs_MAGICAL | SVf_READONLY);
    g->recompute = false;
    g->done = false;
    g->base = VN_savestack_ix;
    Vorn_save_destructor(restore_flags_entry, g);
    g->top = VN_savestack_ix;
    sv->flags &= ~(SVs_MAGICAL | SVf_READONLY);
    sv->flags |= (sv->flags & (SVp_INT_OK | SVp_NUM_OK | SVp_STR_OK)) >> 8;
    return g;
}

static void show_magic_flags(struct flag_guard *g) {
    put_flags_back(g);
    if (VN_savestack_ix != g->top) return;
    VN_savestack_ix = g->base;
    free(g);
}

int Vorn_mg_get(SV *sv) {
    struct flag_guard *g = hide_magic_flags(sv);
    MAGIC *mg = SvMAGIC(sv);
    while (mg) {
        MGVTBL *vt = mg->mgvirtual;
        if (!(mg->mgflags & MGf_GSKIP) && vt && vt->svt_get) {
            vt->svt_get(sv, mg);
            if (mg->mgflags & MGf_GSKIP) g->recompute = true;
        }
        // A hook may have deleted records: go on from this one only if it
        // is still in the chain, else start over from the head.
        MAGIC *scan = SvMAGIC(sv);
        while (scan && scan != mg) scan = scan->moremagic;
        mg = scan ? mg->moremagic : SvMAGIC(sv);
    }
    show_magic_flags(g);
    return 0;
}

int Vorn_mg_set(SV *sv) {
    struct flag_guard *g = hide_magic_flags(sv);
    MAGIC *next;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = next) {
        MGVTBL *vt = mg->mgvirtual;
        next = mg->moremagic;
        if (mg->mgflags & MGf_GSKIP) {
            mg->mgflags &= ~MGf_GSKIP;  // a set requires a fresh get next time
            g->recompute = true;
        }
        if (vt && vt->svt_set) vt->svt_set(sv, mg);
    }
    show_magic_flags(g);
    return 0;
}

// The first len hook of the chain answers, with the flags hidden.
static bool length_hook(SV *sv, U32 *len) {
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        MGVTBL *vt = mg->mgvirtual;
        if (!vt || !vt->svt_len) continue;
        struct flag_guard *g = hide_magic_flags(sv);
        *len = vt->svt_len(sv, mg);
        show_magic_flags(g);
        return true;
    }
    return false;
}

U32 Vorn_mg_length(SV *sv) {
    U32 len;
    if (length_hook(sv, &len)) return len;
    STRLEN plain = 0;
    Vorn_sv_2pv(sv, &plain);
    return plain;
}

U32 Vorn_mg_size(SV *sv) {
    U32 len;
    if (length_hook(sv, &len)) return len;
    if (SvTYPE(sv) == SVt_PVAV) return (U32)AvFILLp((AV *)sv);
    Vorn_croak("Size magic not implemented");
}

int Vorn_mg_clear(SV *sv) {
    struct flag_guard *g = hide_magic_flags(sv);
    MAGIC *next;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = next) {
        MGVTBL *vt = mg->mgvirtual;
        next = mg->moremagic;
        if (vt && vt->svt_clear) vt->svt_clear(sv, mg);
    }
    show_magic_flags(g);
    return 0;
}

// Element magic: every upper-case kind of the container gives the element
// the matching lower-case kind with the same object and the key as data.
// A tie without an object refers to the container itself.
int Vorn_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen) {
    int copied = 0;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        if (mg->mgtype < 'A' || mg->mgtype > 'Z') continue;
        SV *obj = mg->mgobj;
        if (!obj && mg->mgtype == 'P') obj = Vorn_sv_2mortal(Vorn_newRV(sv));
        Vorn_sv_magic(nsv, obj, mg->mgtype + ('a' - 'A'), key, klen);
        copied++;
    }
    if (copied && (nsv->flags & SVs_GET_MAGIC)) nsv->flags &= ~(SVf_INT_OK | SVf_NUM_OK | SVf_STR_OK);
    return copied;
}

int Vorn_magicname(const char *sym, const char *data, I32 namlen) {
    GV *gv = Vorn_gv_fetchpv(sym, GV_ADD, SVt_PV);
    if (!gv) return 0;
    Vorn_sv_magic(GvSV(gv), (SV *)gv, 0, data, namlen);
    return 1;
}
