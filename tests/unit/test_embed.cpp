// A host that embeds the interpreter: defines subs from source, calls them
// in scalar and list context, and traps or receives their dies.
#include "support.h"
#include <errno.h>

class Embed : public VornTest {
protected:
    void SetUp() override {
        VornTest::SetUp();
        static char arg0[] = "vorn", arg1[] = "-e", arg2[] = "0";
        static char *argv[] = {arg0, arg1, arg2, nullptr};
        ASSERT_EQ(vorn_parse(interp, nullptr, 3, argv, nullptr), 0);
    }
    I32 call(const char *name, I32 flags, std::initializer_list<SV *> args) {
        SV **sp = VN_stack_sp;
        PUSHMARK(sp);
        EXTEND(sp, (int)args.size());
        for (SV *a : args) *++sp = a;
        VN_stack_sp = sp;
        return vorn_call_sv((SV *)vorn_get_cv(name, 0), flags);
    }
};

TEST_F(Embed, SubsDefinedFromSourceAreCalledInEachContext) {
    SV *r = vorn_eval_pv("sub pair { return ($_[0], $_[0] * 2) } sub twice { 2 * shift } 7", 1);
    EXPECT_EQ(SvIV(r), 7);

    ENTER;
    SAVETMPS;
    EXPECT_EQ(call("twice", G_SCALAR, {Vorn_sv_2mortal(Vorn_newSViv(21))}), 1);
    EXPECT_EQ(SvIV(*VN_stack_sp), 42);
    VN_stack_sp--;

    EXPECT_EQ(call("pair", G_ARRAY, {Vorn_sv_2mortal(Vorn_newSViv(5))}), 2);
    EXPECT_EQ(SvIV(VN_stack_sp[-1]), 5);
    EXPECT_EQ(SvIV(VN_stack_sp[0]), 10);
    VN_stack_sp -= 2;
    FREETMPS;
    LEAVE;
}

TEST_F(Embed, DiesAreTrappedWithEvalOrReachTheHost) {
    vorn_eval_pv("sub boom { die \"bang\\n\" }", 1);
    ENTER;
    SAVETMPS;
    EXPECT_EQ(call("boom", G_EVAL | G_DISCARD, {}), 0);
    EXPECT_EQ(sv_str(GvSV(VN_errgv)), "bang\n");
    FREETMPS;
    LEAVE;

    // Without the eval flag the die is the program's end: it is printed and
    // reaches the host's own jump environment as an exit.
    std::string err;
    int code = vorn_catch_fn([&] { errno = 0; call("boom", G_DISCARD, {}); }, &err);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(err, "bang\n");
    EXPECT_EQ(VN_statusvalue, 255);
    // The frames the exit unwound are gone; the host now ends the
    // interpreter, as after any exit.
    VN_vorn_destruct_level = 0;
}
