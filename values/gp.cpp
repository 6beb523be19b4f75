// gp.cpp - glob bodies. A body holds the six slots of a name and may be
// shared by several globs (aliasing: *a = *b makes a use b's body, so that
// every slot, present or created later, is the same under both names).
#include "values/gv_internal.h"

GP *Vorn_gp_ref(GP *gp) {
    gp->gp_refcnt++;
    if (gp->gp_cv) {
        if (gp->gp_cvgen) {
            // A method cached in a body reached under two names would be
            // found by both classes' lookups: a shared body caches nothing.
            Vorn_sv_free((SV *)gp->gp_cv);
            gp->gp_cv = 0;
            gp->gp_cvgen = 0;
        } else {
            // A subroutine known under a new name changes method lookup.
            VN_sub_generation++;
        }
    }
    return gp;
}

// Drops one slot, emptying it first so that a destructor run by the drop
// finds the body consistent.
static void drop_slot(SV **slot) {
    SV *sv = *slot;
    *slot = 0;
    Vorn_sv_free(sv);
}

void Vorn_gp_free(GV *gv) {
    GP *gp;
    if (!gv || !(gp = GvGP(gv))) return;
    if (gp->gp_refcnt == 0) {
        Vorn_warn("Attempt to free unreferenced glob pointers");
        return;
    }
    // A subroutine losing one of its names changes method lookup.
    if (gp->gp_cv) VN_sub_generation++;
    if (--gp->gp_refcnt > 0) {
        if (gp->gp_egv == gv) gp->gp_egv = 0;
        GvGP(gv) = 0;
        return;
    }
    // The glob keeps the body while its slots go: a destructor run by one
    // of the drops may still look at the glob.
    drop_slot(&gp->gp_sv);
    drop_slot((SV **)&gp->gp_av);
    drop_slot((SV **)&gp->gp_hv);
    drop_slot((SV **)&gp->gp_io);
    drop_slot((SV **)&gp->gp_cv);
    drop_slot((SV **)&gp->gp_form);
    free(gp);
    GvGP(gv) = 0;
}
