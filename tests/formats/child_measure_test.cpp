// The tests that bound a reader's memory run it in a forked child and take
// how far the child's peak resident size grew. The growth counts from the
// child's size at the fork: an earlier, larger peak of the test program,
// memory it has given back since, must not hide what the child takes.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

// Maps and touches mb megabytes, then gives them back to the system.
void touch_and_unmap(size_t mb) {
  const size_t bytes = mb << 20;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  std::memset(p, 1, bytes);
  ::munmap(p, bytes);
}

TEST(RunInChild, GrowthCountsFromTheSizeAtTheFork) {
  // The test program's peak rises by 64 MB that are then freed.
  touch_and_unmap(64);
  const ChildRun run = run_in_child([] {
    touch_and_unmap(32);
    return std::string("done");
  });
  EXPECT_TRUE(run.ended_well()) << run.status;
  EXPECT_EQ(run.said, "done");
  EXPECT_GE(run.grown_kb, 32 * 1024) << "peak resident size grew by " << run.grown_kb << " KB";
  EXPECT_LT(run.grown_kb, 56 * 1024) << "peak resident size grew by " << run.grown_kb << " KB";
}

}  // namespace
}  // namespace vrlp::test
