// The exit list, which only the library itself appends to.
#include "support.h"
#include "frame/frame_internal.h"

static std::string order;
static void mark(void *arg) { order += (const char *)arg; }

TEST(ExitList, RunsLastToFirst) {
    VornInterpreter *p = vorn_alloc();
    vorn_construct(p);
    order.clear();
    vorn_add_exit_handler(mark, (void *)"A");
    vorn_add_exit_handler(mark, (void *)"B");
    vorn_destruct(p);  // level 0: destructors and the exit list only
    EXPECT_EQ(order, "BA");
    EXPECT_EQ(VN_exitlistlen, 0);
    vorn_free(p);
}
