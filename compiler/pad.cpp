// pad.cpp - lexical pads at compile time: declaring my variables, the
// sequence-number rules of their visibility, looking names up in the unit
// being compiled and, as closure captures, in the units around it, and the
// temporaries that ops use as targets.
//
// A name record is visible to a lookup at sequence number seq when
// intro < seq <= end. A declaration stays pending (end 0) until the
// statement declaring it is built (Vorn_intro_my), so that the declaring
// statement still sees an outer variable of the same name: my $x = $x.
// Block ends close the names (end = the sequence number at the end), and
// the ranges stay in the pad-name array for the code value's lifetime, so
// string evals and clones made at run time can apply the same rules.
#include "compiler/pad_internal.h"

// ---------------------------------------------------------------------
// Units

CV *vn_pad_new_unit(U32 type, U32 flags) {
    CV *outside = VN_compcv;
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, type);
    CvFLAGS(cv) |= (U16)flags;

    // Slot 0 of a sub's pad is @_, made when the sub is finished.
    VN_comppad = Vorn_newAV();
    Vorn_av_push(VN_comppad, 0);
    VN_curpad = AvARRAY(VN_comppad);
    VN_comppad_name = Vorn_newAV();
    VN_comppad_name_fill = 0;
    VN_min_intro_pending = 0;
    VN_max_intro_pending = 0;
    VN_padix = 0;

    // The pad list does not own its elements in the array sense; the code
    // value releases them itself (Vorn_cv_undef), and the run time adds
    // pads for deeper recursion.
    AV *padlist = Vorn_newAV();
    AvFLAGS(padlist) &= (U8)~AVf_REAL;
    Vorn_av_store(padlist, 0, (SV *)VN_comppad_name);
    Vorn_av_store(padlist, 1, (SV *)VN_comppad);
    CvPADLIST(cv) = padlist;
    CvOUTSIDE(cv) = outside ? (CV *)Vorn_sv_newref((SV *)outside) : 0;
    VN_compcv = cv;
    return cv;
}

// ---------------------------------------------------------------------
// Name records

static SV *new_name_record(const char *name) {
    SV *sv = Vorn_newSV(0);
    Vorn_sv_upgrade(sv, SVt_PVNV);
    Vorn_sv_setpv(sv, name);
    return sv;
}

// my Class $x: the record carries the class, as an object of it does.
static void type_name_record(SV *sv, HV *stash) {
    Vorn_sv_upgrade(sv, SVt_PVMG);
    sv->flags |= SVs_OBJECT;
    SvSTASH(sv) = (HV *)Vorn_sv_newref((SV *)stash);
    VN_sv_objcount++;
}

static bool visible_at(SV *namesv, U32 seq) {
    return (int64_t)PadnameEND(namesv) >= (int64_t)seq && (int64_t)PadnameINTRO(namesv) < (int64_t)seq;
}

static bool named(SV *namesv, const char *name) {
    return !vn_pad_no_name(namesv) && SvPOK(namesv) && strcmp(SvPVX(namesv), name) == 0;
}

static SV **pad_names(AV *names, I32 *fill) {
    *fill = names ? AvFILLp(names) : -1;
    return names ? AvARRAY(names) : 0;
}

// ---------------------------------------------------------------------
// Declaring (Vorn_pad_allocmy)

static bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Step 1. The tokenizer has already checked that a UTF-8 name is made of
// identifier characters, so a start byte is enough here.
static bool my_name_ok(const char *name) {
    unsigned char c = (unsigned char)name[1];
    if (is_ascii_alpha(c)) return true;
    if ((VN_hints & HINT_UTF8) && (c & 0xC0) == 0xC0) return true;
    return c == '_' && strlen(name) > 2;
}

static VORN_NORETURN void croak_global_in_my(const char *name) {
    unsigned char c = (unsigned char)name[1];
    if (c < 32 || c == 127) {
        char shown[4] = {name[0], '^', (char)((c >= 'a' && c <= 'z' ? c - 32 : c) ^ 64), 0};
        Vorn_croak("Can't use global %s in \"my\"", shown);
    }
    Vorn_croak("Can't use global %s in \"my\"", name);
}

// Step 2: a name of the current block still in scope or still pending.
static void warn_if_masking(const char *name) {
    if (!Vorn_ckwarn(WARN_MISC)) return;
    I32 fill;
    SV **names = pad_names(VN_comppad_name, &fill);
    for (I32 off = fill; off > VN_comppad_name_floor; off--) {
        SV *sv = names[off];
        if (!named(sv, name) || (PadnameEND(sv) != PAD_MAX && PadnameEND(sv) != 0)) continue;
        Vorn_warner(WARN_MISC, "\"my\" variable %s masks earlier declaration in same %s", name,
                    PadnameEND(sv) == PAD_MAX ? "scope" : "statement");
        return;
    }
}

I32 Vorn_pad_allocmy(const char *name) {
    // 1.
    if (!my_name_ok(name)) croak_global_in_my(name);
    // 2.
    warn_if_masking(name);

    // 3.
    if (VN_in_my_stash && *name != '$') Vorn_croak("Can't declare class for non-scalar %s in \"my\"", name);
    I32 off = Vorn_pad_alloc(OP_PADSV, SVs_PAD_LEXICAL);
    SV *namesv = new_name_record(name);
    if (VN_in_my_stash) type_name_record(namesv, VN_in_my_stash);
    Vorn_av_store(VN_comppad_name, off, namesv);
    PadnameINTRO(namesv) = (NV)PAD_MAX;
    PadnameEND(namesv) = 0;  // pending: see Vorn_intro_my

    // 4.
    if (!VN_min_intro_pending) VN_min_intro_pending = off;
    VN_max_intro_pending = off;
    if (*name == '@')
        Vorn_av_store(VN_comppad, off, (SV *)Vorn_newAV());
    else if (*name == '%')
        Vorn_av_store(VN_comppad, off, (SV *)Vorn_newHV());
    VN_curpad = AvARRAY(VN_comppad);
    PadMY_on(VN_curpad[off]);
    return off;
}

// ---------------------------------------------------------------------
// Introducing and ending

U32 Vorn_intro_my(void) {
    if (!VN_min_intro_pending) return VN_cop_seqmax;
    I32 fill;
    SV **names = pad_names(VN_comppad_name, &fill);
    for (I32 i = VN_min_intro_pending; i <= VN_max_intro_pending && i <= fill; i++) {
        SV *sv = names[i];
        if (vn_pad_no_name(sv) || PadnameEND(sv)) continue;
        PadnameEND(sv) = PAD_MAX;  // the end is known at block end
        PadnameINTRO(sv) = (NV)VN_cop_seqmax;
    }
    VN_min_intro_pending = 0;
    VN_comppad_name_fill = VN_max_intro_pending;  // nothing above is in scope yet
    return VN_cop_seqmax++;
}

void Vorn_pad_leavemy(I32 fill) {
    I32 names_fill;
    SV **names = pad_names(VN_comppad_name, &names_fill);
    if (VN_min_intro_pending && fill < VN_min_intro_pending) {
        for (I32 off = VN_max_intro_pending; off >= VN_min_intro_pending; off--) {
            SV *sv = off <= names_fill ? names[off] : 0;
            if (!vn_pad_no_name(sv)) Vorn_warn("%s never introduced", SvPVX(sv));
        }
    }
    for (I32 off = names_fill; off > fill; off--) {
        SV *sv = names[off];
        if (!vn_pad_no_name(sv) && PadnameEND(sv) == PAD_MAX) PadnameEND(sv) = (IV)VN_cop_seqmax;
    }
}

// ---------------------------------------------------------------------
// Closure capture: the units around the one being compiled

// Marks what capturing a variable of owner means for the units in
// between: anonymous units must be cloned to see the current variable;
// a named unit cannot follow it.
static void note_capture(const char *name, SV *outer_name, CV *owner, CV *startcv) {
    CV *cv = VN_compcv;
    if (CvANON(cv) || SvTYPE(cv) == SVt_PVFM) {
        CvFLAGS(cv) |= CVf_CLONE;
        for (CV *bcv = startcv; bcv && bcv != owner; bcv = CvOUTSIDE(bcv)) {
            if (CvANON(bcv)) {
                CvFLAGS(bcv) |= CVf_CLONE;
                continue;
            }
            if (!CvUNIQUE(bcv) && Vorn_ckwarn(PADW_CLOSURE))
                Vorn_warner(PADW_CLOSURE, "Variable \"%s\" may be unavailable", name);
            break;
        }
    } else if (!CvUNIQUE(cv)) {
        if (!SvFAKE(outer_name) && !CvUNIQUE(owner) && Vorn_ckwarn(PADW_CLOSURE))
            Vorn_warner(PADW_CLOSURE, "Variable \"%s\" will not stay shared", name);
    }
}

// The fake name record standing for the captured variable in the unit
// being compiled; visible at once and to the end of the unit.
static I32 add_capture_name(const char *name, SV *outer_name) {
    I32 off = Vorn_pad_alloc(OP_PADSV, SVs_PAD_LEXICAL);
    SV *namesv = new_name_record(name);
    Vorn_av_store(VN_comppad_name, off, namesv);
    PadnameINTRO(namesv) = (NV)VN_curcop->cop_seq;
    PadnameEND(namesv) = PAD_MAX;
    namesv->flags |= SVf_FAKE;
    if (SvOBJECT(outer_name)) type_name_record(namesv, SvSTASH(outer_name));
    return off;
}

// The value of slot off in the pad of the unit's current depth (depth 1
// when it is not running).
static SV *outer_value(CV *cv, I32 depth, I32 off) {
    AV *padlist = CvPADLIST(cv);
    SV **padp = Vorn_av_fetch(padlist, depth, 0);
    if (!padp || vn_pad_no_name(*padp)) padp = Vorn_av_fetch(padlist, 1, 0);
    return *Vorn_av_fetch((AV *)*padp, off, 1);
}

enum { CAPTURE_NONE = -1 };

// Steps 1 to 3 over the chain of units from startcv. newoff is 0 for a new
// lookup, or the slot being filled in a clone. Returns the slot, 0 when
// the chain has no such name, CAPTURE_NONE when the name exists but the
// clone must keep the prototype's value.
static I32 capture_from_units(const char *name, I32 newoff, U32 seq, CV *startcv) {
    for (CV *cv = startcv; cv; cv = CvOUTSIDE(cv)) {
        SV **namesp = CvPADLIST(cv) ? Vorn_av_fetch(CvPADLIST(cv), 0, 0) : 0;
        if (!namesp || vn_pad_no_name(*namesp)) continue;
        I32 fill;
        SV **names = pad_names((AV *)*namesp, &fill);
        for (I32 off = fill; off > 0; off--) {
            SV *namesv = names[off];
            if (!named(namesv, name) || !visible_at(namesv, seq)) continue;
            I32 depth = CvDEPTH(cv);
            if (!depth) {
                if (newoff) {
                    // A unit that is not running has no current variable: a
                    // capture of its own may still lead further out.
                    if (SvFAKE(namesv)) continue;
                    return CAPTURE_NONE;
                }
                depth = 1;
            }
            SV *value = outer_value(cv, depth, off);
            if (!newoff) {
                newoff = add_capture_name(name, namesv);
                note_capture(name, namesv, cv, startcv);
            }
            Vorn_av_store(VN_comppad, newoff, Vorn_sv_newref(value));
            VN_curpad = AvARRAY(VN_comppad);
            return newoff;
        }
    }
    return 0;
}

static U32 calling_seq(I32 cx_ix) { return cxstack[cx_ix].u.blk.saved_cop->cop_seq; }

// Step 4: code compiled at run time (a string eval) sees the variables of
// the code that called it, which the context stack tells.
static I32 capture_through_contexts(const char *name, I32 newoff, I32 cx_ix) {
    I32 saweval = -1;
    for (I32 i = cx_ix; i >= 0; i--) {
        CONTEXT *cx = &cxstack[i];
        if (CxTYPE(cx) == CX_EVAL) {
            U16 optype = cx->u.blk.u.eval.op_type;
            if (optype == OP_ENTEREVAL && (cx->cx_type & CX_REAL_EVAL)) saweval = i;
            // A required file has a scope of its own.
            else if (optype == OP_REQUIRE || optype == OP_DOFILE) return 0;
        } else if (CxTYPE(cx) == CX_SUB) {
            if (saweval < 0) return 0;
            CV *cv = cx->u.blk.u.sub.cv;
            if (VN_debstash && CvSTASH(cv) == VN_debstash) {
                saweval = i;  // the debugger's frames are transparent
                continue;
            }
            I32 off = capture_from_units(name, newoff, calling_seq(saweval), cv);
            return off > 0 ? off : 0;
        }
    }
    if (saweval < 0 || !VN_main_cv) return 0;
    I32 off = capture_from_units(name, newoff, calling_seq(saweval), VN_main_cv);
    return off > 0 ? off : 0;
}

static I32 find_outer(const char *name, I32 newoff, U32 seq, CV *startcv) {
    I32 off = capture_from_units(name, newoff, seq, startcv);
    if (off) return off > 0 ? off : 0;
    if (!VN_curstackinfo) return 0;
    return capture_through_contexts(name, newoff, cxstack_ix);
}

I32 vn_pad_findlex_clone(const char *name, I32 newoff, U32 seq, CV *startcv) {
    return find_outer(name, newoff, seq, startcv);
}

// ---------------------------------------------------------------------
// Lookup (Vorn_pad_findmy)

// The unit's own names: a visible one is the answer; a pending one (my $x
// of the statement being built) is remembered in *pending.
static I32 find_own(const char *name, U32 seq, I32 *pending) {
    I32 fill;
    SV **names = pad_names(VN_comppad_name, &fill);
    for (I32 off = fill; off > 0; off--) {
        SV *sv = names[off];
        if (!named(sv, name)) continue;
        if (PadnameEND(sv) == 0)
            *pending = off;
        else if (visible_at(sv, seq))
            return off;
    }
    return 0;
}

// A string eval being compiled sees what the statement that called it
// sees. It is the run-once unit without a glob.
static U32 lookup_seq(U32 seq) {
    CV *cv = VN_compcv;
    if (!cv || !CvOUTSIDE(cv) || !CvUNIQUE(cv) || CvGV(cv) || !VN_curstackinfo || cxstack_ix < 0) return seq;
    CONTEXT *cx = CX_CUR();
    if (CxTYPE(cx) == CX_EVAL && (cx->cx_type & CX_REAL_EVAL)) return cx->u.blk.saved_cop->cop_seq;
    return seq;
}

I32 Vorn_pad_findmy(const char *name) {
    U32 seq = VN_cop_seqmax;
    I32 pending = 0;
    I32 off = find_own(name, seq, &pending);
    if (off) return off;
    if (!VN_compcv) return -1;

    seq = lookup_seq(seq);
    off = find_outer(name, 0, seq, CvOUTSIDE(VN_compcv));
    if (!off) return -1;
    // The pending declaration will hide the capture from its statement on.
    if (pending) PadnameEND(AvARRAY(VN_comppad_name)[off]) = (IV)seq;
    return off;
}

// ---------------------------------------------------------------------
// Temporaries and the pad itself

I32 Vorn_pad_alloc(I32 optype, U32 tmptype) {
    (void)optype;
    if (!VN_comppad || AvARRAY(VN_comppad) != VN_curpad) Vorn_croak("panic: pad_alloc");
    if (VN_pad_reset_pending) Vorn_pad_reset();
    SV *sv;
    I32 ix;
    if (tmptype & SVs_PAD_LEXICAL) {
        do {
            ix = AvFILLp(VN_comppad) + 1;
            sv = *Vorn_av_fetch(VN_comppad, ix, 1);
        } while (sv->flags & SVs_PAD_INUSE);
    } else {
        // A named slot is never a temporary, even while its entry is not
        // marked: a foreach variable aliases values that are not "my".
        for (;;) {
            I32 names_fill;
            SV **names = pad_names(VN_comppad_name, &names_fill);
            if (++VN_padix <= names_fill && !vn_pad_no_name(names[VN_padix])) continue;
            sv = *Vorn_av_fetch(VN_comppad, VN_padix, 1);
            if (!(sv->flags & (SVs_PAD_TEMP | SVs_PAD_LEXICAL))) break;
        }
        ix = VN_padix;
    }
    sv->flags |= tmptype;
    VN_curpad = AvARRAY(VN_comppad);
    return ix;
}

SV *Vorn_pad_sv(I32 po) {
    if (!po) Vorn_croak("panic: pad_sv po");
    return VN_curpad[po];
}

void Vorn_pad_free(I32 po) {
    if (!VN_curpad) return;
    if (!VN_comppad || AvARRAY(VN_comppad) != VN_curpad) Vorn_croak("panic: pad_free curpad");
    if (!po) Vorn_croak("panic: pad_free po");
    SV *sv = VN_curpad[po];
    if (sv && !vn_is_immortal(sv)) sv->flags &= ~SVs_PAD_TEMP;
    if (po < VN_padix) VN_padix = po - 1;
}

void Vorn_pad_swipe(I32 po) {
    if (!VN_comppad || AvARRAY(VN_comppad) != VN_curpad) Vorn_croak("panic: pad_swipe curpad");
    if (!po) Vorn_croak("panic: pad_swipe po");
    // The entry's reference passes to the taker with the entry.
    VN_curpad[po]->flags &= ~SVs_PAD_TEMP;
    SV *fresh = Vorn_newSV(0);
    PadTMP_on(fresh);
    VN_curpad[po] = fresh;
    if (po < VN_padix) VN_padix = po - 1;
}

// Temporaries are not reused between statements yet: a reset only
// acknowledges the request.
void Vorn_pad_reset(void) { VN_pad_reset_pending = 0; }
