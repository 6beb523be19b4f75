// magic.cpp - the magic core: attaching records to values, finding them,
// running their hooks, and keeping the three magic flag bits in step.
#include "values/sv_internal.h"

// Recomputes the magic flags from the chain: a get hook makes the value
// get-magical, a set hook set-magical, a clear hook or a record with
// neither get nor set "other" magic.
void Vorn_mg_magical(SV *sv) {
    sv->flags &= ~SVs_MAGICAL;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        MGVTBL *vt = mg->mgvirtual;
        if (vt) {
            if (vt->svt_get && !(mg->mgflags & MGf_GSKIP)) sv->flags |= SVs_GET_MAGIC;
            if (vt->svt_set) sv->flags |= SVs_SET_MAGIC;
            if (vt->svt_clear || !(vt->svt_get || vt->svt_set)) sv->flags |= SVs_OTHER_MAGIC;
        } else {
            sv->flags |= SVs_OTHER_MAGIC;
        }
    }
}

MAGIC *Vorn_mg_find(SV *sv, int type) {
    if (!sv || SvTYPE(sv) < SVt_PVMG) return 0;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic)
        if (mg->mgtype == type) return mg;
    return 0;
}

// Hook tables for the kinds are installed by the special-variable code;
// a kind without one gets a record with no hooks.
MGVTBL *vorn_magic_vtable_for(int how) __attribute__((weak));
MGVTBL *vorn_magic_vtable_for(int) { return 0; }

void Vorn_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen) {
    if ((sv->flags & SVf_READONLY) && VN_curcop != &VN_compiling && !strchr("gBf", how))
        Vorn_croak("%s", VN_no_modify);
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        MAGIC *old = Vorn_mg_find(sv, how);
        if (old) {
            if (how == 't') old->mglen |= 1;
            return;
        }
    } else {
        SvUPGRADE(sv, SVt_PVMG);
    }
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
    mg->mgvirtual = vorn_magic_vtable_for(how);
    Vorn_mg_magical(sv);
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
    Vorn_mg_magical(sv);
    return 0;
}

// While a value's hooks run, its magic flags are off, so that the hooks
// read and write the value without re-entering themselves.
struct flag_guard { SV *sv; U32 saved; };

static void restore_flags(void *p) {
    struct flag_guard *g = (struct flag_guard *)p;
    g->sv->flags |= g->saved;
    free(g);
}

static void hide_magic_flags(SV *sv) {
    struct flag_guard *g = (struct flag_guard *)malloc(sizeof(*g));
    g->sv = sv;
    g->saved = sv->flags & SVs_MAGICAL;
    Vorn_save_destructor(restore_flags, g);
    sv->flags &= ~SVs_MAGICAL;
}

int Vorn_mg_get(SV *sv) {
    ENTER;
    hide_magic_flags(sv);
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        MGVTBL *vt = mg->mgvirtual;
        if (!(mg->mgflags & MGf_GSKIP) && vt && vt->svt_get) vt->svt_get(sv, mg);
    }
    LEAVE;
    // The fetched forms are valid for this use only: the next read must
    // fetch again, so only the private flags stay.
    if (sv->flags & SVs_GET_MAGIC) sv->flags &= ~(SVf_INT_OK | SVf_NUM_OK | SVf_STR_OK);
    return 0;
}

int Vorn_mg_set(SV *sv) {
    ENTER;
    hide_magic_flags(sv);
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        MGVTBL *vt = mg->mgvirtual;
        if (mg->mgflags & MGf_GSKIP) mg->mgflags &= ~MGf_GSKIP;
        if (vt && vt->svt_set) vt->svt_set(sv, mg);
    }
    LEAVE;
    return 0;
}

U32 Vorn_mg_length(SV *sv) {
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        MGVTBL *vt = mg->mgvirtual;
        if (vt && vt->svt_len) {
            ENTER;
            hide_magic_flags(sv);
            U32 len = vt->svt_len(sv, mg);
            LEAVE;
            return len;
        }
    }
    STRLEN len = 0;
    Vorn_sv_2pv(sv, &len);
    return len;
}

U32 Vorn_mg_size(SV *sv) {
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        MGVTBL *vt = mg->mgvirtual;
        if (vt && vt->svt_len) {
            ENTER;
            hide_magic_flags(sv);
            U32 len = vt->svt_len(sv, mg);
            LEAVE;
            return len;
        }
    }
    if (SvTYPE(sv) == SVt_PVAV) return (U32)AvFILLp((AV *)sv);
    if (SvTYPE(sv) == SVt_PVHV) return (U32)HvKEYS((HV *)sv);
    return 0;
}

int Vorn_mg_clear(SV *sv) {
    ENTER;
    hide_magic_flags(sv);
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        MGVTBL *vt = mg->mgvirtual;
        if (vt && vt->svt_clear) vt->svt_clear(sv, mg);
    }
    LEAVE;
    return 0;
}

// Copies the container's magic onto an element: an upper-case kind gives
// the element the matching lower-case kind, with the key as its data.
int Vorn_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen) {
    int copied = 0;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->moremagic) {
        if (mg->mgtype >= 'A' && mg->mgtype <= 'Z') {
            Vorn_sv_magic(nsv, mg->mgobj, mg->mgtype + ('a' - 'A'), key, klen);
            copied = 1;
        }
    }
    if (copied) {
        nsv->flags &= ~(SVf_INT_OK | SVf_NUM_OK | SVf_STR_OK);
    }
    return copied;
}
