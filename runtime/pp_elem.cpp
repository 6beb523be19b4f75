// pp_elem.cpp - element access and dereferencing: array and hash elements
// with localisation, auto-vivification and deferred elements, and the
// dereference of arrays and hashes (references, globs, symbolic names).
//
// Element fetches push the element itself, never a copy, so that
// foreach, references and @_ alias it; only a value whose get-magic has
// to be frozen for this one read is pushed as a mortal copy.
#include "runtime/elem_internal.h"

// ------------------------------------------------------------------
// Auto-vivification and deferred elements

void Vorn_vivify_ref(SV *sv, U32 to_what) {
    SvGETMAGIC(sv);
    if (SvOK(sv)) return;
    if (SvREADONLY(sv)) Vorn_croak("%s", VN_no_modify);
    if (SvTYPE(sv) < SVt_RV) {
        Vorn_sv_upgrade(sv, SVt_RV);
    } else if (SvTYPE(sv) >= SVt_PV) {
        if (SvOOK(sv)) Vorn_sv_backoff(sv);
        if (SvPVX(sv) && SvLEN(sv)) free(SvPVX(sv));
        SvPVX(sv) = 0;
        SvLEN(sv) = 0;
        SvCUR(sv) = 0;
    }
    SV *referent;
    switch (to_what & OPpDEREF) {
    case OPpDEREF_AV: referent = (SV *)Vorn_newAV(); break;
    case OPpDEREF_HV: referent = (SV *)Vorn_newHV(); break;
    default: referent = Vorn_newSV(0); break;
    }
    SvRV(sv) = referent;
    sv->flags |= SVf_REF;
    SvSETMAGIC(sv);
}

SV *vn_new_defelem(SV *container, SV *key, I32 ix, I32 len) {
    SV *lv = Vorn_newSV(0);
    Vorn_sv_upgrade(lv, SVt_PVLV);
    LvTYPE(lv) = 'y';
    if (key) {
        SV *copy = Vorn_newSVsv(key);
        Vorn_sv_magic(lv, copy, 'y', 0, 0);
        Vorn_sv_free(copy);  // the magic holds its own reference
    } else {
        Vorn_sv_magic(lv, 0, 'y', 0, 0);
    }
    LvTARG(lv) = Vorn_sv_newref(container);
    LvTARGOFF(lv) = (STRLEN)ix;
    LvTARGLEN(lv) = len;
    return lv;
}

// What an element fetch pushes when it is only read.
static inline SV *read_value(SV **svp) {
    SV *sv = svp && *svp ? *svp : &VN_sv_undef;
    return SvGMAGICAL(sv) ? Vorn_sv_mortalcopy(sv) : sv;
}

// ------------------------------------------------------------------
// Array elements

OP *Vorn_pp_aelemfast(void) {
    GV *gv = ((GVOP *)VN_op)->op_gv;
    bool lval = (VN_op->op_flags & OPf_MOD) != 0;
    AV *av = GvAV(gv) ? GvAV(gv) : GvAV(Vorn_gv_AVadd(gv));
    SV **svp = Vorn_av_fetch(av, (I32)VN_op->op_private, lval);
    SV *sv = lval ? (svp && *svp ? *svp : &VN_sv_undef) : read_value(svp);
    VN_stack_sp = vn_push(VN_stack_sp, sv);
    return VN_op->op_next;
}

// The fast case in place of the array and the index on the stack.
static inline bool aelem_fast(OP *o, IV elem) {
    SV **sp = VN_stack_sp;
    SV *sv = vn_aelem_fast(o, (AV *)sp[-1], elem);
    if (VORN_LIKELY(sv != 0)) {
        sp[-1] = sv;
        VN_stack_sp = sp - 1;
        return true;
    }
    return false;
}

static VN_NOINLINE OP *aelem_general(OP *o, IV elem);

// An index without a valid integer form is read through the conversion
// (which may run magic: the stack is looked at only afterwards).
static VN_NOINLINE OP *aelem_convert(OP *o) {
    IV elem = SvIV(VN_stack_sp[0]);
    if (elem > 0) elem -= VN_curcop->cop_arybase;
    return aelem_fast(o, elem) ? o->op_next : aelem_general(o, elem);
}

OP *Vorn_pp_aelem(void) {
    OP *o = VN_op;
    IV elem;
    if (VORN_UNLIKELY(!vn_aelem_plain_index(VN_stack_sp[0], &elem))) return aelem_convert(o);
    if (VORN_LIKELY(aelem_fast(o, elem))) return o->op_next;
    return aelem_general(o, elem);
}

// Everything else, the index already read.
static OP *aelem_general(OP *o, IV elem) {
    SV *av = VN_stack_sp[-1];
    bool lval = (o->op_flags & OPf_MOD) != 0;
    if (!av || SvTYPE(av) != SVt_PVAV) {
        VN_stack_sp--;
        *VN_stack_sp = &VN_sv_undef;
        return o->op_next;
    }
    bool defer = (o->op_private & OPpLVAL_DEFER) && elem > Vorn_av_len((AV *)av);
    SV **svp = Vorn_av_fetch((AV *)av, elem, lval && !defer);
    SV *sv;
    if (lval) {
        if (!svp || !*svp || *svp == &VN_sv_undef) {
            if (!defer) Vorn_croak(VN_no_aelem, (int)elem);
            sv = Vorn_sv_2mortal(vn_new_defelem(av, 0, elem, 1));
        } else {
            if (o->op_private & OPpLVAL_INTRO) Vorn_save_aelem((AV *)av, elem, svp);
            else if (o->op_private & OPpDEREF) Vorn_vivify_ref(*svp, o->op_private & OPpDEREF);
            sv = *svp;
        }
    } else {
        sv = read_value(svp);
    }
    // Magic may have run a nested loop meanwhile: the stack is re-read.
    VN_stack_sp--;
    *VN_stack_sp = sv;
    return o->op_next;
}

// ------------------------------------------------------------------
// Hash elements

// The slot of the element, fetched for storing when asked; an array is a
// pseudo-hash reached through its key map.
static SV **hash_slot(SV *hv, SV *keysv, bool store) {
    if (SvTYPE(hv) == SVt_PVHV) {
        HE *he = Vorn_hv_fetch_ent((HV *)hv, keysv, store, 0);
        return he ? &HeVAL(he) : 0;
    }
    if (VN_op->op_private & OPpLVAL_INTRO) Vorn_croak("Can't localize pseudo-hash element");
    return Vorn_avhv_fetch_ent((AV *)hv, keysv, store, 0);
}

// local $h{k}: an element of a symbol table that holds a glob localises
// the glob itself.
static void localize_helem(SV *hv, SV *keysv, SV **svp) {
    if (SvTYPE(hv) == SVt_PVHV && HvNAME((HV *)hv) && SvTYPE(*svp) == SVt_PVGV)
        Vorn_save_gp((GV *)*svp, !(VN_op->op_flags & OPf_SPECIAL));
    else
        Vorn_save_helem((HV *)hv, keysv, svp);
}

OP *Vorn_pp_helem(void) {
    OP *o = VN_op;
    SV *keysv = VN_stack_sp[0];
    SV *hv = VN_stack_sp[-1];
    bool lval = (o->op_flags & OPf_MOD) != 0;
    bool defer = (o->op_private & OPpLVAL_DEFER) != 0;
    SV *sv;
    if (!hv || (SvTYPE(hv) != SVt_PVHV && SvTYPE(hv) != SVt_PVAV)) {
        sv = &VN_sv_undef;
    } else {
        SV **svp = hash_slot(hv, keysv, lval && !defer);
        if (lval) {
            if (!svp || !*svp || *svp == &VN_sv_undef) {
                if (!defer) Vorn_croak(VN_no_helem, SvPV_nolen(keysv));
                sv = Vorn_sv_2mortal(vn_new_defelem(hv, keysv, 0, 1));
            } else {
                if (o->op_private & OPpLVAL_INTRO) localize_helem(hv, keysv, svp);
                else if (o->op_private & OPpDEREF) Vorn_vivify_ref(*svp, o->op_private & OPpDEREF);
                sv = *svp;
            }
        } else {
            sv = read_value(svp);
        }
    }
    VN_stack_sp--;
    *VN_stack_sp = sv;
    return o->op_next;
}

// ------------------------------------------------------------------
// Dereference of arrays and hashes

// The two ops differ only in these.
struct deref_kind {
    svtype type;
    int amg;             // the overloaded dereference
    const char *notref;  // "Not an ARRAY reference"
    const char *article; // "an ARRAY" / "a HASH"
};
static const deref_kind deref_av = {SVt_PVAV, AMG_TO_AV, "Not an ARRAY reference", "an ARRAY"};
static const deref_kind deref_hv = {SVt_PVHV, AMG_TO_HV, "Not a HASH reference", "a HASH"};

// Step 1: the referent of a reference, after any overloaded dereference
// of its class.
static SV *deref_referent(SV *sv, const deref_kind *k) {
    if (VN_amagic_generation) {
        while (SvAMAGIC(sv)) {
            SV *tmp = Vorn_amagic_call(sv, &VN_sv_undef, k->amg, AMGf_noright | AMGf_unary);
            if (!tmp) break;
            if (!SvROK(tmp)) Vorn_croak("Overloaded dereference did not return a reference");
            if (tmp == sv || SvRV(tmp) == SvRV(sv)) break;
            sv = tmp;
        }
    }
    SV *referent = SvRV(sv);
    if (!referent || SvTYPE(referent) != k->type) Vorn_croak("%s", k->notref);
    return referent;
}

// Step 2: the glob's container, created when missing, localised first
// under local.
static SV *glob_container(GV *gv, const deref_kind *k) {
    bool intro = (VN_op->op_private & OPpLVAL_INTRO) != 0;
    if (k->type == SVt_PVAV) return intro ? (SV *)Vorn_save_ary(gv) : (SV *)GvAV(Vorn_gv_AVadd(gv));
    return intro ? (SV *)Vorn_save_hash(gv) : (SV *)GvHV(Vorn_gv_HVadd(gv));
}

// Finds the container the top item stands for. Null means an undefined
// value read in rvalue context, already warned about.
static SV *deref_container(SV *sv, const deref_kind *k) {
    if (SvROK(sv)) return deref_referent(sv, k);
    if (SvTYPE(sv) == k->type) return sv;
    if (SvTYPE(sv) == SVt_PVGV) return glob_container((GV *)sv, k);
    if (SvGMAGICAL(sv)) {
        Vorn_mg_get(sv);
        if (SvROK(sv)) return deref_referent(sv, k);
    }
    bool strict = (VN_op->op_private & OPpSTRICT_REFS) != 0;
    if (!SvOK(sv)) {
        if ((VN_op->op_flags & OPf_REF) || strict) Vorn_croak(VN_no_usym, k->article);
        if (Vorn_ckwarn(WARN_UNINIT)) Vorn_warner(WARN_UNINIT, "%s", VN_warn_uninit);
        return 0;
    }
    // Get-magic has run: the text is read without fetching again.
    const char *sym = SvPOKp(sv) ? SvPVX(sv) : SvPV_nolen(sv);
    if (strict) Vorn_croak(VN_no_symref, sym, k->article);
    return glob_container(Vorn_gv_fetchpv(sym, GV_ADD, (I32)k->type), k);
}

static U8 deref_gimme(void) {
    return (U8)OP_GIMME(VN_op, Vorn_dowantarray());
}

// Pushes the elements of the array in place of the top item. A tied or a
// borrowing array is read element by element; a plain one is copied as
// it is, holes included (consumers take a null item as undefined).
static void push_elements(AV *av) {
    SV **sp = VN_stack_sp - 1;
    I32 count = (SvRMAGICAL(av) ? Vorn_av_len(av) : AvFILLp(av)) + 1;
    if (VN_stack_max - sp < count) sp = Vorn_stack_grow(sp, sp, count);
    if (!SvRMAGICAL(av) && AvREIFY(av) && !AvREAL(av)) {
        vn_copy_borrowed(sp + 1, av, count);
    } else if (SvRMAGICAL(av) || (AvREIFY(av) && !AvREAL(av))) {
        for (I32 i = 0; i < count; i++) {
            SV **svp = Vorn_av_fetch(av, i, 0);
            sp[i + 1] = svp && *svp ? *svp : &VN_sv_undef;
        }
    } else if (count > 0) {
        vn_copy_elements(sp + 1, av, count);
    }
    VN_stack_sp = sp + count;
}

// The two commonest forms found without the general walk: a reference
// with no overloading to an array, and a glob whose array exists (not
// being localised). Null sends anything else to deref_container.
static inline SV *deref_av_plain(SV *sv) {
    U32 f = sv->flags;
    if ((f & (SVf_REF | SVf_OVERLOADED)) == SVf_REF) {
        SV *referent = SvRV(sv);
        return referent && SvTYPE(referent) == SVt_PVAV ? referent : 0;
    }
    if (f & SVf_REF) return 0;
    if ((f & SVTYPEMASK) == SVt_PVAV) return sv;
    if ((f & SVTYPEMASK) == SVt_PVGV && !(VN_op->op_private & OPpLVAL_INTRO) && GvGP((GV *)sv))
        return (SV *)GvAV((GV *)sv);
    return 0;
}

static VN_NOINLINE OP *rv2av_general(void);

// The elements wanted (list context), or the length (scalar context, a
// test for emptiness say), of a plain reference or glob: without the
// second look at the top item and the context lookup of the general path.
static VN_NOINLINE OP *rv2av_value(OP *o, SV *sv) {
    SV *av = deref_av_plain(sv);
    if (av && (o->op_flags & OPf_WANT) == OPf_WANT_LIST) {
        push_elements((AV *)av);
        return o->op_next;
    }
    if (av && (o->op_flags & OPf_WANT) == OPf_WANT_SCALAR && o->op_targ && !SvRMAGICAL(av)) {
        SV *targ = VN_curpad[o->op_targ];
        vn_set_iv(targ, AvFILLp((AV *)av) + 1);
        SvSETMAGIC(targ);
        *VN_stack_sp = targ;
        return o->op_next;
    }
    return rv2av_general();
}

// The array itself wanted (an element access, shift, push): a leaf when
// the top item is a plain reference or glob.
OP *Vorn_pp_rv2av(void) {
    OP *o = VN_op;
    SV *sv = *VN_stack_sp;
    if (VORN_LIKELY(sv && (o->op_flags & OPf_REF))) {
        SV *av = deref_av_plain(sv);
        if (VORN_LIKELY(av != 0)) {
            // An element by the index op and the aelem that follow,
            // fetched here in the plain case.
            if (o->op_private & OPpRV2AV_ELEM) {
                OP *aelem;
                SV *elem = vn_elem_in_place(o, (AV *)av, &aelem);
                if (elem) {
                    *VN_stack_sp = elem;
                    return aelem->op_next;
                }
            }
            *VN_stack_sp = av;
            return o->op_next;
        }
    } else if (sv && (o->op_flags & OPf_WANT) >= OPf_WANT_SCALAR) {
        return rv2av_value(o, sv);
    }
    return rv2av_general();
}

static OP *rv2av_general(void) {
    SV *sv = *VN_stack_sp;
    SV *av = 0;
    if (sv) {
        av = deref_av_plain(sv);
        if (!av) av = deref_container(sv, &deref_av);
    }
    if (av && (VN_op->op_flags & OPf_REF)) {
        *VN_stack_sp = av;
        return VN_op->op_next;
    }
    U8 gimme = deref_gimme();
    if (!av) {
        if (gimme == GIMME_LIST) VN_stack_sp--;
        else *VN_stack_sp = &VN_sv_undef;
        return VN_op->op_next;
    }
    if (gimme == GIMME_LIST) {
        push_elements((AV *)av);
    } else {
        SV *targ = vn_targ(VN_op);
        vn_set_iv(targ, Vorn_av_len((AV *)av) + 1);
        SvSETMAGIC(targ);
        *VN_stack_sp = targ;
    }
    return VN_op->op_next;
}

// A hash in scalar context: used buckets over all buckets, or 0 when
// none is used. A pseudo-hash answers for its key map.
static void hash_scalar(SV *targ, SV *hv) {
    HV *h = SvTYPE(hv) == SVt_PVAV ? Vorn_avhv_keys((AV *)hv) : (HV *)hv;
    if (HvFILL(h)) Vorn_sv_setpvf(targ, "%ld/%ld", (long)HvFILL(h), (long)HvMAX(h) + 1);
    else Vorn_sv_setiv(targ, 0);
    SvSETMAGIC(targ);
}

OP *Vorn_pp_rv2hv(void) {
    SV *sv = *VN_stack_sp;
    SV *hv = sv ? deref_container(sv, &deref_hv) : 0;
    U8 gimme = deref_gimme();
    if (!hv) {
        if (gimme == GIMME_LIST) VN_stack_sp--;
        else *VN_stack_sp = &VN_sv_undef;
        return VN_op->op_next;
    }
    if (VN_op->op_flags & OPf_REF) {
        *VN_stack_sp = hv;
        return VN_op->op_next;
    }
    if (gimme == GIMME_LIST) {
        *VN_stack_sp = hv;
        return Vorn_do_kv();
    }
    SV *targ = vn_targ(VN_op);
    hash_scalar(targ, hv);
    *VN_stack_sp = targ;
    return VN_op->op_next;
}
