// block.cpp - the compile-time bookkeeping of blocks and units: the
// lexical scope of names, the hints and warnings that a block may change
// for itself only, and the start of a nested unit (a sub or format).
//
// Everything a block or unit changes is saved on the save stack at its
// start; its end leaves the scope back to that floor, which restores the
// enclosing state even when compilation is left by a die.
#include "compiler/pad_internal.h"

I32 Vorn_start_subparse(I32 is_format, U32 flags) {
    I32 floor = VN_savestack_ix;
    SAVEI32(VN_subline);
    if (VN_subname) Vorn_save_item(VN_subname);
    SAVEI32(VN_padix);
    SAVESPTR(VN_curpad);
    SAVESPTR(VN_comppad);
    SAVESPTR(VN_comppad_name);
    SAVESPTR(VN_compcv);
    SAVEI32(VN_comppad_name_fill);
    SAVEI32(VN_min_intro_pending);
    SAVEI32(VN_max_intro_pending);
    SAVEI32(VN_pad_reset_pending);

    vn_pad_new_unit(is_format ? SVt_PVFM : SVt_PVCV, flags);
    VN_subline = VN_curcop->cop_line;
    return floor;
}

void Vorn_save_hints(void) {
    if (VN_hintgv && GvGP(VN_hintgv)) {
        // Restored last: the copy is freed when the hints word comes back.
        Vorn_save_hptr(&GvHV(VN_hintgv));
        HV *old = GvHV(VN_hintgv);
        GvHV(VN_hintgv) = old ? Vorn_newHVhv(old) : Vorn_newHV();
    }
    SAVEHINTS();
}

// A block changing its warnings (use warnings, no warnings) works on a
// copy of the enclosing block's bit string; the shared defaults and the
// shared all-on value are never written to.
static void localize_warnings(void) {
    SAVESPTR(VN_compiling.cop_warnings);
    SV *bits = VN_compiling.cop_warnings;
    if (!bits || bits == &VN_sv_yes) return;
    VN_compiling.cop_warnings = Vorn_newSVsv(bits);
    SAVEFREESV(VN_compiling.cop_warnings);
}

I32 Vorn_block_start(int full) {
    I32 floor = VN_savestack_ix;
    SAVEI32(VN_comppad_name_floor);
    if (full) {
        // Set before it is saved: the end of the block closes exactly the
        // names declared inside it, those above the array's fill now.
        VN_comppad_name_fill = VN_comppad_name ? AvFILLp(VN_comppad_name) : 0;
        VN_comppad_name_floor = VN_comppad_name_fill > 0 ? VN_comppad_name_fill : 0;
    }
    SAVEI32(VN_min_intro_pending);
    SAVEI32(VN_max_intro_pending);
    VN_min_intro_pending = 0;
    SAVEI32(VN_comppad_name_fill);
    SAVEI32(VN_padix_floor);
    VN_padix_floor = VN_padix;
    VN_pad_reset_pending = 0;
    if (VN_hints & HINT_LOCALIZE_HH)
        Vorn_save_hints();
    else
        SAVEHINTS();
    VN_hints &= ~HINT_BLOCK_SCOPE;
    localize_warnings();
    return floor;
}

OP *Vorn_block_end(I32 floor, OP *seq) {
    U32 needblockscope = VN_hints & HINT_BLOCK_SCOPE;
    OP *retval = Vorn_scalarseq(seq);
    if (VN_savestack_ix > floor) Vorn_leave_scope(floor);
    VN_pad_reset_pending = 0;
    VN_compiling.op_private = (U8)VN_hints;
    // A block needing a run-time scope makes its enclosing block need one.
    if (needblockscope) VN_hints |= HINT_BLOCK_SCOPE;
    Vorn_pad_leavemy(VN_comppad_name_fill);
    VN_cop_seqmax++;
    return retval;
}
