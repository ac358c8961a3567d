// Work handed to a second thread ends, and fails, as it would on the calling
// thread: its result is there once wait returns, and what it throws is
// thrown by wait.
#include <gtest/gtest.h>

#include <stdexcept>

#include "formats/side_task.h"

namespace {

TEST(SideTask, WaitGivesTheResultOrTheFailureEitherWay) {
  for (const bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "second thread" : "calling thread");
    long sum = 0;
    vrlp::formats::SideTask adds([&] {
      for (long i = 1; i <= 100000; ++i) sum += i;
    }, thread);
    adds.wait();
    EXPECT_EQ(sum, 5000050000L);

    vrlp::formats::SideTask fails([] { throw std::runtime_error("no room"); }, thread);
    EXPECT_THROW(
        {
          try {
            fails.wait();
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "no room");
            throw;
          }
        },
        std::runtime_error);
    EXPECT_NO_THROW(fails.wait()) << "a failure is thrown once";
  }
}

}  // namespace
