// pp_sort.cpp - the sort operator: the comparator (a block, a named or
// referenced sub, a sub taking its two items in @_), or the string
// comparison; and the quicksort behind it.
//
// A comparator is Vorn code and may die at any comparison. The quicksort
// therefore only ever exchanges item pointers within the array: at every
// moment the array holds each item exactly once, and a die leaves the
// items sorted or not, but all there.
#include "runtime/ctl_internal.h"
#include "runtime/pp_core_internal.h"

// ------------------------------------------------------------------
// The quicksort

enum { SORT_THRESHOLD = 6, SORT_STACK = 32 };

struct sort_partition {
    I32 left;
    I32 right;
    I32 threshold;
};

struct sort_state {
    SV **a;
    vn_sort_cmp cmp;
    I32 exchanges;
};

static inline I32 cmp_at(sort_state *s, I32 i, I32 j) { return s->cmp(s->a[i], s->a[j]); }

static inline void exchange(sort_state *s, I32 i, I32 j) {
    SV *t = s->a[i];
    s->a[i] = s->a[j];
    s->a[j] = t;
    s->exchanges++;
}

// The items at i, j and k move to j, k and i.
static inline void rotate(sort_state *s, I32 i, I32 j, I32 k) {
    SV *t = s->a[k];
    s->a[k] = s->a[j];
    s->a[j] = s->a[i];
    s->a[i] = t;
    s->exchanges++;
}

// Straight insertion: each item moves down past every item greater than
// it, so that equal items keep their order. The place is found before
// anything moves, so a comparison that dies finds the array whole.
static void insertion_sort(sort_state *s, I32 left, I32 right) {
    for (I32 i = left + 1; i <= right; i++) {
        I32 j = i - 1;
        while (j >= left && cmp_at(s, i, j) < 0) j--;
        j++;
        if (j == i) continue;
        SV *item = s->a[i];
        for (I32 k = i; k > j; k--) s->a[k] = s->a[k - 1];
        s->a[j] = item;
    }
}

// The pivot block: the items equal to the pivot, gathered in the middle.
struct pivot_block {
    I32 u;
    I32 v;
};

// Orders the middle item m and its neighbours (median of three, at most
// three comparisons); the median is the pivot, and a neighbour found equal
// to it joins the block.
static pivot_block order_middle(sort_state *s, I32 m) {
    I32 l = m - 1, r = m + 1;
    pivot_block b = {m, m};
    I32 lc = cmp_at(s, l, m);
    I32 cr = cmp_at(s, m, r);
    if (lc < 0) {
        if (cr == 0) {
            b.v++;
        } else if (cr > 0) {
            I32 lr = cmp_at(s, l, r);
            if (lr < 0) {
                exchange(s, m, r);
            } else if (lr == 0) {
                exchange(s, m, r);
                b.u--;
            } else {
                rotate(s, m, r, l);  // r l c
            }
        }
    } else if (lc == 0) {
        if (cr < 0) {
            b.u--;
        } else if (cr == 0) {
            b.u--;
            b.v++;
        } else {
            exchange(s, l, r);
            b.v++;
        }
    } else {
        if (cr < 0) {
            I32 lr = cmp_at(s, l, r);
            if (lr < 0) {
                exchange(s, l, m);
            } else if (lr == 0) {
                exchange(s, l, m);
                b.v++;
            } else {
                rotate(s, l, r, m);  // c r l
            }
        } else if (cr == 0) {
            exchange(s, l, r);
            b.u--;
        } else {
            exchange(s, l, r);
        }
    }
    return b;
}

// Partitions [left, right] around the middle item: afterwards everything
// left of the block compares below the pivot, everything right of it
// above. Each item is compared with the pivot once.
static pivot_block partition(sort_state *s, I32 left, I32 right) {
    pivot_block b = order_middle(s, (left + right) / 2);
    // The neighbours are placed; the scans start beyond them.
    I32 lu = (left + right) / 2 - 2;
    I32 ru = (left + right) / 2 + 2;
    for (;;) {
        while (lu >= left) {
            I32 c = cmp_at(s, lu, b.u);
            if (c > 0) break;
            if (c == 0) {
                b.u--;
                if (b.u != lu) exchange(s, lu, b.u);
            }
            lu--;
        }
        while (ru <= right) {
            I32 c = cmp_at(s, b.v, ru);
            if (c > 0) break;
            if (c == 0) {
                b.v++;
                if (b.v != ru) exchange(s, b.v, ru);
            }
            ru++;
        }
        bool left_open = lu >= left, right_open = ru <= right;
        if (left_open && right_open) {
            exchange(s, lu, ru);
            lu--;
            ru++;
        } else if (left_open) {
            // A greater item on the left, none to trade with: the block
            // and the lesser items shift left by one to make room for it.
            b.u--;
            if (b.u == lu) exchange(s, lu, b.v);
            else rotate(s, lu, b.v, b.u);
            b.v--;
            lu--;
        } else if (right_open) {
            b.v++;
            if (b.v == ru) exchange(s, ru, b.u);
            else rotate(s, ru, b.u, b.v);
            b.u++;
            ru++;
        } else {
            return b;
        }
    }
}

void vn_quicksort(SV **array, I32 n, vn_sort_cmp cmp) {
    sort_state s = {array, cmp, 0};
    sort_partition stack[SORT_STACK];
    I32 depth = 0;
    I32 left = 0, right = n - 1, threshold = SORT_THRESHOLD;
    for (;;) {
        if (right - left < threshold) {
            insertion_sort(&s, left, right);
        } else {
            s.exchanges = 0;
            pivot_block b = partition(&s, left, right);
            // Few exchanges suggest ordered data, which insertion sorts
            // sooner.
            threshold = s.exchanges > 2 ? SORT_THRESHOLD : threshold < (1 << 29) ? threshold * 2 : threshold;
            bool has_left = left < b.u, has_right = b.v < right;
            if (has_left && has_right) {
                // The larger side waits; the smaller goes on, which keeps
                // the stack within log2 of the item count.
                if (right - b.v > b.u - left) {
                    stack[depth++] = {b.v + 1, right, threshold};
                    right = b.u - 1;
                } else {
                    stack[depth++] = {left, b.u - 1, threshold};
                    left = b.v + 1;
                }
                continue;
            }
            if (has_left) {
                right = b.u - 1;
                continue;
            }
            if (has_right) {
                left = b.v + 1;
                continue;
            }
        }
        if (depth == 0) return;
        depth--;
        left = stack[depth].left;
        right = stack[depth].right;
        threshold = stack[depth].threshold;
    }
}

// ------------------------------------------------------------------
// Comparisons

// The comparator runs as a bare run loop from its first op, with $a and
// $b pointing at the items; it must leave one numeric value.
static I32 comparator_result(I32 oldsaveix, I32 oldscopeix) {
    if (VN_stack_sp != VN_stack_base + 1) Vorn_croak("Sort subroutine didn't return single value");
    SV *result = *VN_stack_sp;
    if (!SvNIOKp(result)) Vorn_croak("Sort subroutine didn't return a numeric value");
    I32 r = (I32)SvIV(result);
    while (VN_scopestack_ix > oldscopeix) LEAVE;
    if (VN_savestack_ix > oldsaveix) Vorn_leave_scope(oldsaveix);
    return r;
}

static I32 cmp_by_comparator(SV *a, SV *b) {
    I32 oldsaveix = VN_savestack_ix;
    I32 oldscopeix = VN_scopestack_ix;
    GvSV(VN_firstgv) = a;
    GvSV(VN_secondgv) = b;
    VN_stack_sp = VN_stack_base;
    VN_op = VN_sortcop;
    VN_runops();
    return comparator_result(oldsaveix, oldscopeix);
}

// A sub with the prototype ($$) takes the two items in @_.
static I32 cmp_by_args(SV *a, SV *b) {
    I32 oldsaveix = VN_savestack_ix;
    I32 oldscopeix = VN_scopestack_ix;
    AV *av = GvAV(VN_defgv);
    I32 front = (I32)(AvARRAY(av) - AvALLOC(av));
    if (front) {
        AvMAX(av) += front;
        AvARRAY(av) = AvALLOC(av);
    }
    if (AvMAX(av) < 1) {
        AvALLOC(av) = (SV **)realloc(AvALLOC(av), 2 * sizeof(SV *));
        AvARRAY(av) = AvALLOC(av);
        AvMAX(av) = 1;
    }
    AvARRAY(av)[0] = a;
    AvARRAY(av)[1] = b;
    AvFILLp(av) = 1;
    VN_stack_sp = VN_stack_base;
    VN_op = VN_sortcop;
    VN_runops();
    return comparator_result(oldsaveix, oldscopeix);
}

static I32 cmp_strings(SV *a, SV *b) { return Vorn_sv_cmp(a, b); }
static I32 cmp_strings_locale(SV *a, SV *b) { return Vorn_sv_cmp_locale(a, b); }

static inline bool overloaded(SV *sv) { return SvAMAGIC(sv) && SvROK(sv); }

// The class's string comparison, reduced to its sign; null when neither
// item overloads it.
static SV *overloaded_cmp(SV *a, SV *b) {
    if (!overloaded(a) && !overloaded(b)) return 0;
    return Vorn_amagic_call(a, b, AMG_STR_CMP, 0);
}

static I32 sign_of(SV *r) {
    if (SvIOK(r)) {
        IV i = SvIVX(r);
        return i > 0 ? 1 : i ? -1 : 0;
    }
    NV d = SvNV(r);
    return d > 0 ? 1 : d ? -1 : 0;
}

static I32 cmp_overloaded(SV *a, SV *b) {
    SV *r = overloaded_cmp(a, b);
    return r ? sign_of(r) : Vorn_sv_cmp(a, b);
}

static I32 cmp_overloaded_locale(SV *a, SV *b) {
    SV *r = overloaded_cmp(a, b);
    return r ? sign_of(r) : Vorn_sv_cmp_locale(a, b);
}

// ------------------------------------------------------------------
// The operator

// A named or referenced comparator must be a sub with a body.
static CV *comparator_sub(SV *sv, HV **stash) {
    GV *gv = 0;
    CV *cv = Vorn_sv_2cv(sv, stash, &gv, 0);
    if (cv && CvROOT(cv)) return cv;
    if (gv) {
        SV *name = Vorn_sv_newmortal();
        Vorn_gv_efullname3(name, gv, 0);
        if (cv && CvXSUB(cv)) Vorn_croak("Xsub \"%s\" called in sort", SvPVX(name));
        Vorn_croak("Undefined sort subroutine \"%s\" called", SvPVX(name));
    }
    if (cv) {
        if (CvXSUB(cv)) Vorn_croak("Xsub called in sort");
        Vorn_croak("Undefined subroutine in sort");
    }
    Vorn_croak("Not a CODE reference in sort");
}

static bool takes_two_args(CV *cv) {
    return SvPOK((SV *)cv) && SvCUR((SV *)cv) == 2 && memcmp(SvPVX((SV *)cv), "$$", 2) == 0;
}

// The first op of a sort block, which was threaded on its own inside the
// nulled wrapper after the pushmark. A full block (a nulled leave) starts
// with its enter op, which is skipped: the comparison has its own frame.
// A bare scope starts at the first leaf of its first statement, skipping
// that statement's nulled start.
static OP *block_start(OP *sortop) {
    OP *wrapper = cLISTOPx(sortop)->op_first->op_sibling;
    OP *block = cUNOPx(wrapper)->op_first;
    OP *first = cUNOPx(block)->op_first;
    if (block->op_type != OP_SCOPE) return first->op_next;
    while (first->op_flags & OPf_KIDS) first = cUNOPx(first)->op_first;
    switch (first->op_type) {
    case OP_NULL:
    case OP_NEXTSTATE:
    case OP_DBSTATE:
        return first->op_next;
    default:
        return first;
    }
}

// $a and $b of the comparator's package, looked up once per package.
static void sort_globs(HV *stash) {
    if (VN_sortstash == stash && VN_firstgv && VN_secondgv) return;
    const char *pkg = stash && HvNAME(stash) ? HvNAME(stash) : "main";
    SV *name = Vorn_sv_2mortal(Vorn_newSVpvf("%s::a", pkg));
    VN_firstgv = Vorn_gv_fetchpv(SvPVX(name), GV_ADD | GV_ADDMULTI, SVt_PV);
    Vorn_sv_setpvf(name, "%s::b", pkg);
    VN_secondgv = Vorn_gv_fetchpv(SvPVX(name), GV_ADD | GV_ADDMULTI, SVt_PV);
    VN_sortstash = stash;
}

// The frame the comparator runs in: a pseudo-block, or for a named sub a
// sub frame (with @_ of the two items for the ($$) kind).
static void push_comparator_frame(CV *cv, bool hasargs) {
    CONTEXT *cx;
    PUSHBLOCK(cx, CX_NULL, VN_stack_base, GIMME_SCALAR);
    if (cv) {
        cx->cx_type = CX_SUB;
        PUSHSUB(cx, cv, hasargs);
        if (!CvDEPTH(cv)) Vorn_sv_newref((SV *)cv);
        if (hasargs) {
            AV *av = Vorn_newAV();
            AvFLAGS(av) = AVf_REIFY;
            SAVEFREESV(av);
            cx->u.blk.u.sub.saved_args = GvAV(VN_defgv);
            GvAV(VN_defgv) = (AV *)Vorn_sv_newref((SV *)av);
            cx->u.blk.u.sub.args = av;
        }
    }
    VN_sortcxix = cxstack_ix;
}

static void pop_comparator_frame(void) {
    CONTEXT *cx;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    VN_curpm = newpm;
    if (CxTYPE(cx) == CX_SUB) Vorn_cx_popsub(cx);
}

// Everything the sort changes is put back at the scope's end, also when a
// comparison dies: the current comparator, $a and $b, the comparator
// sub's final op, the cached globs.
static void sort_with_comparator(SV **items, I32 max, HV *stash, CV *cv, bool hasargs) {
    SAVETMPS;
    SAVEOP();
    U8 oldcatch = CATCH_GET;
    CATCH_SET(1);
    Vorn_push_stackinfo(SI_SORT);
    sort_globs(stash);
    SAVESPTR(GvSV(VN_firstgv));
    SAVESPTR(GvSV(VN_secondgv));
    push_comparator_frame(cv, hasargs);
    vn_quicksort(items, max, hasargs ? cmp_by_args : cmp_by_comparator);
    pop_comparator_frame();
    Vorn_pop_stackinfo();
    CATCH_SET(oldcatch);
}

// Compacts the items from..sp (null ones dropped) down to start at dst;
// without a comparator each item gets its string form now, once. Returns
// the count; *any_overloaded tells whether an item overloads operators.
static I32 gather_items(SV **dst, SV **from, SV **sp, bool stringify, bool *any_overloaded) {
    SV **up = dst;
    *any_overloaded = false;
    for (SV **p = from; p <= sp; p++) {
        SV *item = *p;
        if (!item) continue;
        item->flags &= ~SVs_MORTAL;
        if (stringify && !SvPOK(item)) {
            if (overloaded(item)) *any_overloaded = true;
            else Vorn_sv_2pv(item, 0);
        }
        *up++ = item;
    }
    return (I32)(up - dst);
}

OP *Vorn_pp_sort(void) {
    SV **sp = VN_stack_sp;
    I32 markix = POPMARK;
    OP *nextop = VN_op->op_next;
    if (vn_gimme(VN_op) != GIMME_LIST) {
        VN_stack_sp = vn_push(VN_stack_base + markix, &VN_sv_undef);
        return nextop;
    }
    ENTER;
    SAVEPPTR(VN_sortcop);
    SAVESPTR(VN_sortstash);
    SAVESPTR(VN_firstgv);
    SAVESPTR(VN_secondgv);
    SAVEI32(VN_sortcxix);
    HV *stash = VN_curcop->cop_stash;
    CV *cv = 0;
    bool hasargs = false;
    I32 first = markix + 1;
    if (!(VN_op->op_flags & OPf_STACKED)) {
        VN_sortcop = 0;
    } else if (VN_op->op_flags & OPf_SPECIAL) {
        VN_sortcop = block_start(VN_op);
    } else {
        HV *substash = 0;
        cv = comparator_sub(VN_stack_base[first++], &substash);
        if (substash) stash = substash;
        VN_sortcop = CvSTART(cv);
        // The sub's last op must not leave a sub: the comparison stops
        // there instead. Its run function is put back by the scope.
        SAVEPPTR(*(char **)&CvROOT(cv)->op_ppaddr);
        CvROOT(cv)->op_ppaddr = VN_ppaddr[OP_NULL];
        SAVESPTR(VN_curpad);
        VN_curpad = AvARRAY((AV *)AvARRAY(CvPADLIST(cv))[1]);
        hasargs = takes_two_args(cv);
    }

    // The sorted items start right above the mark.
    SV **items = VN_stack_base + markix + 1;
    bool any_overloaded;
    I32 max = gather_items(items, VN_stack_base + first, sp, !VN_sortcop, &any_overloaded);
    if (max > 1) {
        if (VN_sortcop) {
            sort_with_comparator(items, max, stash, cv, hasargs);
        } else {
            // A signal handler arriving during the sort must find room.
            SV **top = VN_stack_base + markix + max;
            EXTEND(top, 20);
            items = VN_stack_base + markix + 1;
            bool locale = (VN_op->op_private & OPpLOCALE) != 0;
            vn_sort_cmp cmp = any_overloaded ? (locale ? cmp_overloaded_locale : cmp_overloaded)
                                          : (locale ? cmp_strings_locale : cmp_strings);
            vn_quicksort(items, max, cmp);
        }
    }
    LEAVE;
    VN_stack_sp = VN_stack_base + markix + max;
    return nextop;
}
