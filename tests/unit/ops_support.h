// Helpers for the operator tests: hand-built op records, running one op on
// a prepared argument stack, and catching fatal errors and warnings.
#pragma once
#include "support.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace ops {

// Op records, zero-filled and freed with the arena.
struct Arena {
    std::vector<void *> all;
    template <class T = OP> T *make(int type, U8 flags = 0, U8 priv = 0) {
        static_assert(sizeof(T) <= 256, "op record size");
        T *o = static_cast<T *>(calloc(1, 256));
        o->op_type = (U16)type;
        o->op_ppaddr = VN_ppaddr[type];
        o->op_flags = flags;
        o->op_private = priv;
        all.push_back(o);
        return o;
    }
    ~Arena() {
        for (void *p : all) free(p);
    }
};

inline SV *pv(const char *s) { return Vorn_sv_2mortal(Vorn_newSVpv(s, 0)); }
inline SV *pvn(const char *s, STRLEN n) { return Vorn_sv_2mortal(Vorn_newSVpvn(s, n)); }
inline SV *iv(IV i) { return Vorn_sv_2mortal(Vorn_newSViv(i)); }
inline SV *nv(NV n) { return Vorn_sv_2mortal(Vorn_newSVnv(n)); }
inline SV *undef() { return Vorn_sv_newmortal(); }

inline std::vector<SV *> stack_items() {
    return std::vector<SV *>(VN_stack_base + 1, VN_stack_sp + 1);
}

// Runs the op alone on a fresh stack holding args (after a mark when the
// op takes a list) and returns what it left there.
inline std::vector<SV *> run(OP *o, std::initializer_list<SV *> args, bool mark = false) {
    VN_stack_sp = VN_stack_base;
    if (mark) PUSHMARK(VN_stack_sp);
    for (SV *sv : args) {
        EXTEND(VN_stack_sp, 1);
        *++VN_stack_sp = sv;
    }
    o->op_next = nullptr;
    VN_op = o;
    VN_runops();
    return stack_items();
}

// The single result of an op.
inline SV *run1(OP *o, std::initializer_list<SV *> args, bool mark = false) {
    std::vector<SV *> out = run(o, args, mark);
    EXPECT_EQ(out.size(), 1u) << VN_op_name[o->op_type];
    return out.empty() ? nullptr : out.back();
}

// Numbers of a result, read once (the Sv* macros evaluate their argument
// more than once).
inline IV ivof(SV *sv) { return SvIV(sv); }
inline UV uvof(SV *sv) { return SvUV(sv); }
inline NV nvof(SV *sv) { return SvNV(sv); }

inline std::string str(SV *sv) { return sv ? sv_str(sv) : std::string("<null>"); }

inline std::string joined(const std::vector<SV *> &items) {
    std::string out;
    for (SV *sv : items) out += (sv && SvOK(sv) ? sv_str(sv) : std::string("u")) + ",";
    return out;
}

// Defines the named sub as a native one running body.
inline CV *native_sub(const std::string &name, void (*body)(CV *)) {
    GV *gv = Vorn_gv_fetchpv(name.c_str(), GV_ADD, SVt_PVCV);
    CV *cv = (CV *)Vorn_newSV(0);
    Vorn_sv_upgrade((SV *)cv, SVt_PVCV);
    CvXSUB(cv) = body;
    CvGV(cv) = (GV *)Vorn_sv_newref((SV *)gv);
    Vorn_sv_free((SV *)GvCV(gv));
    GvCV(gv) = cv;
    VN_sub_generation++;
    return cv;
}

// The arguments a native sub was called with (after its mark, which is
// popped), and its return of the values given.
inline std::vector<SV *> native_args(I32 *ax) {
    *ax = POPMARK + 1;
    return std::vector<SV *>(VN_stack_base + *ax, VN_stack_sp + 1);
}
inline void native_return(I32 ax, std::initializer_list<SV *> values) {
    SV **sp = VN_stack_base + ax - 1;
    for (SV *sv : values) *++sp = sv;
    VN_stack_sp = sp;
}

}  // namespace ops

// Runs the ops of a test as at run time: the current statement is not the
// one being compiled (which may write read-only values).
class OpsTest : public VornTest {
protected:
    COP statement = {};
    ops::Arena arena;
    void SetUp() override {
        VornTest::SetUp();
        Vorn_init_main_stash();
        statement.cop_stash = VN_defstash;
        VN_curcop = &statement;
    }
    void TearDown() override {
        VN_stack_sp = VN_stack_base;
        VN_dowarn = 0;
        VN_curcop = &VN_compiling;
        VornTest::TearDown();
    }
    template <class T = OP> T *make(int type, U8 flags = 0, U8 priv = 0) { return arena.make<T>(type, flags, priv); }

    // A croak outside any eval: the exit jump and the message. The scopes
    // and marks the run was in are left here, as the test goes on.
    template <class F> std::string fatal(F f) {
        std::string err;
        I32 marks = (I32)(VN_markstack_ptr - VN_markstack);
        I32 scopes = VN_scopestack_ix;
        EXPECT_EQ(vorn_catch_fn(f, &err), 2);
        while (VN_scopestack_ix > scopes) LEAVE;
        VN_statusvalue = 0;
        VN_stack_sp = VN_stack_base;
        VN_markstack_ptr = VN_markstack + marks;
        return err;
    }
    // What f wrote to stderr (warnings); f must return normally.
    template <class F> std::string warnings(F f) {
        std::string err;
        EXPECT_EQ(vorn_catch_fn(f, &err), 0);
        return err;
    }
};
