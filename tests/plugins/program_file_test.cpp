// Program (.fxp) and bank (.fxb) files loaded into the test instrument: what
// reaches the plug-in, in which order, and what a file made for another
// plug-in or cut short does (nothing).
#include <cmath>
#include <cstring>

#include "plugin_fixture.h"
#include "plugins/program_file.h"

namespace vrlp::test {
namespace {

using namespace vrlp::vst;
using Calls = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Builds the files field by field, most significant byte first.
struct Writer {
  Bytes b;
  Writer& text(const char* t, size_t n) {
    for (size_t i = 0; i < n; ++i) b.push_back(i < std::strlen(t) ? uint8_t(t[i]) : 0);
    return *this;
  }
  Writer& u32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    return *this;
  }
  Writer& f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
  }
  Writer& bytes(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

Bytes program(const char* name, const std::vector<float>& values, const char* id = "VrTs") {
  Writer w;
  w.text("CcnK", 4).u32(uint32_t(48 + 4 * values.size())).text("FxCk", 4).u32(1).text(id, 4).u32(1);
  w.u32(uint32_t(values.size())).text(name, 28);
  for (float v : values) w.f32(v);
  return w.b;
}

Bytes bank(const std::vector<Bytes>& programs, const char* id = "VrTs") {
  Writer w;
  w.text("CcnK", 4).u32(0).text("FxBk", 4).u32(1).text(id, 4).u32(1).u32(uint32_t(programs.size()));
  w.text("", 128);
  for (const Bytes& p : programs) w.bytes(p);
  return w.b;
}

Bytes opaque(bool is_bank, const Bytes& data, const char* name = "Chunky") {
  Writer w;
  w.text("CcnK", 4).u32(0).text(is_bank ? "FBCh" : "FPCh", 4).u32(1).text("VrTs", 4).u32(1).u32(1);
  if (is_bank)
    w.text("", 128);
  else
    w.text(name, 28);
  w.u32(uint32_t(data.size())).bytes(data);
  return w.b;
}

class ProgramFileTest : public PluginTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open(test_plugin("VrlpSynth")));
    vrlp_plugin_calls_clear();
  }
  // The calls a load made, without the parameter queries of the refresh.
  Calls load(const Bytes& file) {
    vrlp_plugin_calls_clear();
    apply_program_file(host, file);
    return plugin_calls_but_parameters();
  }
};

TEST_F(ProgramFileTest, BankSelectsEachProgramSetsItAndReturnsToTheCurrentOne) {
  host.plugin.current_program = 1;
  Calls calls = load(bank({program("One", {0.1f, 0.2f, 0.3f, 0.4f}), program("Two", {0.5f, 0.6f, 0.7f, 0.0f}),
                           program("Three", {1.0f, 0.0f, 0.25f, 0.5f})}));
  EXPECT_EQ(calls, (Calls{"effSetProgram 0",          "setParameter 0 0.1000",  "setParameter 1 0.2000",
                          "setParameter 2 0.3000",    "setParameter 3 0.4000",  "effSetProgramName One",
                          "effSetProgram 1",          "setParameter 0 0.5000",  "setParameter 1 0.6000",
                          "setParameter 2 0.7000",    "setParameter 3 0.0000",  "effSetProgramName Two",
                          "effSetProgram 2",          "setParameter 0 1.0000",  "setParameter 1 0.0000",
                          "setParameter 2 0.2500",    "setParameter 3 0.5000",  "effSetProgramName Three",
                          "effSetProgram 1"}));
  EXPECT_EQ(host.program_names(), (Calls{"One", "Two", "Three", "Slow"}));
  // The refresh read the parameters of the current program again.
  EXPECT_FLOAT_EQ(host.plugin.params.records[0].value, 0.5f);
  EXPECT_TRUE(services.message_box.shown.empty());
}

TEST_F(ProgramFileTest, ProgramsPastThePluginsCountGoToTheLastOneSelected) {
  std::vector<Bytes> programs;
  for (int i = 0; i < 6; ++i) programs.push_back(program(("P" + std::to_string(i)).c_str(), {0.1f * float(i)}));
  Calls calls = load(bank(programs));
  EXPECT_EQ(plugin_calls("effSetProgram "), (Calls{"effSetProgram 0", "effSetProgram 1", "effSetProgram 2",
                                                    "effSetProgram 3", "effSetProgram 0"}));
  EXPECT_EQ(host.program_names(), (Calls{"P0", "P1", "P2", "P5"}));
}

TEST_F(ProgramFileTest, ValuesAreClampedAndSurplusValuesSkipped) {
  Calls calls = load(program("Edge", {1.5f, -0.25f, std::nanf(""), 0.75f, 0.9f, 0.9f}));
  EXPECT_EQ(calls, (Calls{"setParameter 0 1.0000", "setParameter 1 0.0000", "setParameter 2 0.0000",
                          "setParameter 3 0.7500", "effSetProgramName Edge", "effSetProgram 0"}));
}

TEST_F(ProgramFileTest, OpaqueChunksReachThePluginUnread) {
  Calls calls = load(opaque(false, {1, 2, 3, 4, 5}));
  EXPECT_EQ(calls, (Calls{"effSetChunk 1 5 0102030405", "effSetProgramName Chunky", "effSetProgram 0"}));
  calls = load(opaque(true, {9, 8, 7}));
  EXPECT_EQ(calls, (Calls{"effSetChunk 0 3 090807", "effSetProgram 0"}));
  // A program chunk the plug-in understands changes its values.
  Writer data;
  for (float v : {0.125f, 0.5f, 0.5f, 0.25f}) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    data.b.insert(data.b.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
  }
  load(opaque(false, data.b));
  EXPECT_FLOAT_EQ(host.plugin.params.records[0].value, 0.125f);
  EXPECT_EQ(host.plugin.effect->initialDelay, 250);
}

TEST_F(ProgramFileTest, AFileForAnotherPluginChangesNothing) {
  Calls calls = load(bank({program("One", {0.1f})}, "Othr"));
  EXPECT_EQ(calls, (Calls{"effSetProgram 0"}));  // only the refresh
  ASSERT_EQ(services.message_box.shown.size(), 1u);
  EXPECT_EQ(services.message_box.shown[0].text,
            "This file cannot be loaded.\r\n\r\nNot compatible chunk ID found [Othr].\r\nIt should be [VrTs]");
  EXPECT_EQ(services.message_box.shown[0].caption, "VST Rack");
  EXPECT_EQ(host.program_names()[0], "Init");
}

TEST_F(ProgramFileTest, DamagedFilesChangeNothing) {
  Bytes good = program("Whole", {0.5f, 0.5f});
  Bytes long_count = good;
  long_count[27] = 3;  // three values announced, two present
  Bytes huge_count = good;
  huge_count[24] = 0xFF;  // a count whose size would overflow 32 bits
  Bytes chunk_short = opaque(false, {1, 2, 3, 4});
  chunk_short.pop_back();
  Bytes bank_short = bank({});
  bank_short.resize(100);
  Bytes unknown_past_end = good;
  Writer tail;
  tail.text("CcnK", 4).u32(1000).text("Xtra", 4);
  unknown_past_end.insert(unknown_past_end.end(), tail.b.begin(), tail.b.end());
  Bytes second_cut = bank({program("A", {0.5f}), program("B", {0.5f})});
  second_cut.resize(second_cut.size() - 2);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {{"values past the end", long_count},
               {"huge count", huge_count},
               {"opaque chunk past the end", chunk_short},
               {"bank head cut", bank_short},
               {"unknown chunk past the end", unknown_past_end},
               {"second program cut", second_cut},
               {"shorter than a head", Bytes(good.begin(), good.begin() + 20)},
               {"not a chunk file", Bytes(64, 'x')},
               {"empty", Bytes{}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services.message_box.shown.clear();
    EXPECT_EQ(load(c.file), Calls{});
    ASSERT_EQ(services.message_box.shown.size(), 1u);
    EXPECT_EQ(services.message_box.shown[0].text.rfind("This file cannot be loaded.", 0), 0u);
  }
  // Unknown chunks that fit are passed over.
  Bytes with_extra = good;
  Writer extra;
  extra.text("CcnK", 4).u32(4).text("Xtra", 4);
  with_extra.insert(with_extra.end(), extra.b.begin(), extra.b.end());
  EXPECT_EQ(load(with_extra), (Calls{"setParameter 0 0.5000", "setParameter 1 0.5000", "effSetProgramName Whole",
                                     "effSetProgram 0"}));
}

TEST_F(ProgramFileTest, TheFileIsChosenInTheDialogAndItsFolderKept) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("Warm.fxb"), bank({program("Warm", {0.3f})})));
  std::string last = "/start/";
  dialogs.answer = {dir.file("Warm.fxb")};
  EXPECT_EQ(load_program_file(host, true, last), ProgramFileStatus::Loaded);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].title, "Load FXB Program");
  EXPECT_EQ(dialogs.asked[0].filter, "FXB Bank (*.fxb)|*.fxb|");
  EXPECT_EQ(dialogs.asked[0].initial_path, "/start/");
  EXPECT_EQ(last, dir.path() + "/");
  EXPECT_EQ(host.program_names()[0], "Warm");

  dialogs.answer = {};
  EXPECT_EQ(load_program_file(host, false, last), ProgramFileStatus::Cancelled);
  EXPECT_EQ(dialogs.asked.back().title, "Load FXP Program");
  EXPECT_EQ(dialogs.asked.back().filter, "FXP Program (*.fxp)|*.fxp|");

  // A folder in place of a file: a message, and the plug-in untouched.
  vrlp_plugin_calls_clear();
  dialogs.answer = {dir.path()};
  EXPECT_EQ(load_program_file(host, false, last), ProgramFileStatus::Unreadable);
  EXPECT_EQ(services.message_box.shown.size(), 1u);
  EXPECT_TRUE(plugin_calls().empty());
}

}  // namespace
}  // namespace vrlp::test
