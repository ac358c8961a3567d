// What a run costs besides writing: the waits between banks and presets
// sleep instead of spinning, and only while a progress window is shown; the
// free names of many same-named sample files come without asking the disk
// about every number, and are exactly the names a search from the plain
// name gives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/convert/convert_fixture.h"

namespace vrlp::test {
namespace {

class QuietFrame : public convert::IProgressFrame {
 public:
  void start(const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void set_file_text(const std::string&) override {}
  void finish(const std::string&) override {}
  void set_main_enabled(bool) override {}
};

// A clock that moves only while the pump sleeps, counting how often it is read.
class SleepClock : public convert::IClock {
 public:
  uint32_t t = 0;
  int reads = 0;
  uint32_t tick_ms() override {
    ++reads;
    return ++t;  // a read takes a millisecond: a spinning wait ends too, but reads a lot
  }
};

class SleepingPump : public FakePump {
 public:
  SleepClock* clock = nullptr;
  std::vector<uint32_t> waits;
  void wait_for_messages(uint32_t ms) override {
    waits.push_back(ms);
    clock->t += ms;
  }
};

TEST(RunCosts, WaitsSleepOnlyWhileAProgressWindowIsShown) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "progress window" : "headless");
    DriverRig r;
    SF2& sf2 = r.bank;
    build_bank(sf2, 5);
    r.form.FCurPreset = 1;
    r.form.FDestFormat = "sf2Instr";
    SleepClock clock;
    SleepingPump pump;
    pump.clock = &clock;
    vrlp::host().pump = &pump;
    QuietFrame frame;
    r.env.clock = &clock;
    if (window) r.env.frame = &frame;
    ASSERT_TRUE(convert::convert_tree_presets(r.env, {}).ran);
    EXPECT_EQ(r.writers.calls.size(), 5u);
    if (window) {
      EXPECT_EQ(pump.waits, (std::vector<uint32_t>{50, 10, 10, 10, 10}));
      EXPECT_LE(clock.reads, 2 * 5);
    } else {
      EXPECT_TRUE(pump.waits.empty());
      EXPECT_EQ(clock.reads, 0);
    }
  }
}

TEST(RunCosts, FreeNamesAreThoseOfTheSearchFromThePlainName) {
  DriverRig r;
  SF2& sf2 = r.bank;
  build_bank(sf2, 1);
  const uint32_t n = 9;
  sf2.sample_count = n;
  sf2.samples.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    set_text(sf2.samples[i].name, "Gun");
    sf2.samples[i].export_mark = 1;
  }
  r.form.FDestFormat = "wav";
  r.writers.touch_files = true;
  r.host.message_box.choice = 3;  // skip every failure
  const std::string out = r.tmp.path() + "/";
  // Names taken before the run, and one file the disk refuses.
  for (const char* f : {"Gun.wav", "Gun(1).wav", "Gun(3).wav"}) write_file(out + f, {0});
  ::mkdir((out + "Gun(5).wav").c_str(), 0755);
  r.writers.failing = {out + "Gun(6).wav"};

  // Today's names, found one by one: the first free of Gun, Gun(1), Gun(2) ...
  std::set<std::string> taken = {"Gun.wav", "Gun(1).wav", "Gun(3).wav", "Gun(5).wav"};
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < n; ++i) {
    std::string name = "Gun.wav";
    for (int k = 1; taken.count(name); ++k) name = "Gun(" + std::to_string(k) + ").wav";
    expected.push_back(out + name);
    if (out + name != out + "Gun(6).wav") taken.insert(name);
  }

  convert::export_marked_samples(r.env, r.bank, out + "P.wav", ".wav", 1);
  std::vector<std::string> paths;
  for (const auto& c : r.writers.calls) paths.push_back(c.call.path);
  EXPECT_EQ(paths, expected);
  // The refused name stays free, so every later sample tries it again.
  EXPECT_EQ(r.env.outcome.failed, int(std::count(expected.begin(), expected.end(), out + "Gun(6).wav")));
}

}  // namespace
}  // namespace vrlp::test
