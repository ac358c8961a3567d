// Program (.fxp) and bank (.fxb) files loaded into the test instrument: what
// reaches the plug-in, in which order, and what a file made for another
// plug-in or cut short does (nothing).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "plugin_fixture.h"
#include "plugins/plugin_window.h"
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

TEST_F(ProgramFileTest, BankSelectsEachProgramSetsItAndEndsOnTheLastOne) {
  host.plugin.current_program = 1;
  Calls calls = load(bank({program("One", {0.1f, 0.2f, 0.3f, 0.4f}), program("Two", {0.5f, 0.6f, 0.7f, 0.0f}),
                           program("Three", {1.0f, 0.0f, 0.25f, 0.5f})}));
  EXPECT_EQ(calls, (Calls{"effSetProgram 0",          "setParameter 0 0.1000",  "setParameter 1 0.2000",
                          "setParameter 2 0.3000",    "setParameter 3 0.4000",  "effSetProgramName One",
                          "effSetProgram 1",          "setParameter 0 0.5000",  "setParameter 1 0.6000",
                          "setParameter 2 0.7000",    "setParameter 3 0.0000",  "effSetProgramName Two",
                          "effSetProgram 2",          "setParameter 0 1.0000",  "setParameter 1 0.0000",
                          "setParameter 2 0.2500",    "setParameter 3 0.5000",  "effSetProgramName Three"}));
  EXPECT_EQ(host.program_names(), (Calls{"One", "Two", "Three", "Slow"}));
  // The program the bank selected last is the current one, read back as the file left it.
  EXPECT_EQ(host.plugin.current_program, 2);
  EXPECT_EQ(host.plugin.program_title, "003: Three");
  EXPECT_EQ(host.plugin.programs[0], "001: One");
  EXPECT_FLOAT_EQ(host.plugin.params.records[0].value, 1.0f);
  EXPECT_TRUE(services.message_box.shown.empty());
}

TEST_F(ProgramFileTest, ProgramsPastThePluginsCountGoToTheLastOneSelected) {
  std::vector<Bytes> programs;
  for (int i = 0; i < 6; ++i) programs.push_back(program(("P" + std::to_string(i)).c_str(), {0.1f * float(i)}));
  Calls calls = load(bank(programs));
  EXPECT_EQ(plugin_calls("effSetProgram "), (Calls{"effSetProgram 0", "effSetProgram 1", "effSetProgram 2",
                                                    "effSetProgram 3"}));
  EXPECT_EQ(host.plugin.current_program, 3);
  EXPECT_EQ(host.program_names(), (Calls{"P0", "P1", "P2", "P5"}));
}

TEST_F(ProgramFileTest, ValuesAreClampedAndSurplusValuesSkipped) {
  Calls calls = load(program("Edge", {1.5f, -0.25f, std::nanf(""), 0.75f, 0.9f, 0.9f}));
  EXPECT_EQ(calls, (Calls{"setParameter 0 1.0000", "setParameter 1 0.0000", "setParameter 2 0.0000",
                          "setParameter 3 0.7500", "effSetProgramName Edge"}));
}

TEST_F(ProgramFileTest, OpaqueChunksReachThePluginUnread) {
  Calls calls = load(opaque(false, {1, 2, 3, 4, 5}));
  EXPECT_EQ(calls, (Calls{"effSetChunk 1 5 0102030405", "effSetProgramName Chunky"}));
  calls = load(opaque(true, {9, 8, 7}));
  EXPECT_EQ(calls, (Calls{"effSetChunk 0 3 090807"}));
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
  EXPECT_EQ(calls, Calls{});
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
  EXPECT_EQ(load(with_extra), (Calls{"setParameter 0 0.5000", "setParameter 1 0.5000", "effSetProgramName Whole"}));
}

TEST_F(ProgramFileTest, TheFileIsChosenInTheDialogAndItsFolderKept) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("Warm.fxb"), bank({program("Warm", {0.3f})})));
  std::string last = "/start/";
  dialogs.answer = {dir.file("Warm.fxb")};
  EXPECT_EQ(load_program_file(host, true, last), ProgramFileStatus::Loaded);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].title, "Load FXB Bank");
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

// Plug-ins nobody here wrote: amsynth (Debian's amsynth) loads its stored
// preset whenever a program is selected; MVerb (dpf-plugins-vst) has one
// program and keeps its values. What a file sets must be what either holds
// after the load, and a load that fails must not touch the user's values.
class RealProgramFileTest : public PluginTest, public ::testing::WithParamInterface<const char*> {
 protected:
  TempDir home, files;
  std::string saved_home;
  bool had_home = false;
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) {
      had_home = true;
      saved_home = h;
    }
    ::setenv("HOME", home.path().c_str(), 1);
    std::filesystem::create_directories(home.path() + "/.local/share");
    windows.embed = false;  // no display: the editors stay closed
    const std::string path = std::string("/usr/lib/vst/") + GetParam();
    keep_mapped(path);
    ASSERT_TRUE(open(path));
  }
  void TearDown() override {
    host.vst_close();
    if (had_home)
      ::setenv("HOME", saved_home.c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  AEffect* effect() { return host.plugin.effect; }
  std::string id() {
    const uint32_t u = uint32_t(effect()->uniqueID);
    return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
  }
  std::vector<float> values() {
    std::vector<float> v;
    for (int32_t j = 0; j < effect()->numParams; ++j) v.push_back(effect()->getParameter(effect(), j));
    return v;
  }
  // Every parameter at the end of its range away from its value now: values
  // every plug-in holds exactly, and each one a change.
  std::vector<float> far_ends() {
    std::vector<float> v = values();
    for (float& x : v) x = x < 0.5f ? 1.0f : 0.0f;
    return v;
  }
  // Loads the file through the plug-in window's menu, as the user does.
  void load_through_menu(const Bytes& file, bool is_bank) {
    const std::string path = files.file(is_bank ? "file.fxb" : "file.fxp");
    ASSERT_TRUE(write_file(path, file));
    dialogs.answer = {path};
    const VstHost::WindowCommands c = host.window_commands();
    ASSERT_TRUE(plugin_window_command(host, is_bank ? c.load_bank : c.load_program));
  }
  // The plug-in holds want; after a load the window shows what it holds.
  void expect_values(const std::vector<float>& want, bool shown = true) {
    const std::vector<float> got = values();
    ASSERT_EQ(got.size(), want.size());
    for (size_t j = 0; j < want.size(); ++j) {
      EXPECT_NEAR(got[j], want[j], 1e-5) << "parameter " << j;
      if (shown) { EXPECT_NEAR(host.plugin.params.records[j].value, got[j], 1e-6) << "parameter " << j; }
    }
  }
};

TEST_P(RealProgramFileTest, EveryValueOfTheFileIsThePluginsAfterTheLoad) {
  const std::vector<float> want = far_ends();
  load_through_menu(program("From file", want, id().c_str()), false);
  EXPECT_TRUE(services.message_box.shown.empty());
  expect_values(want);

  // A bank of two: the second program is the one selected at the end, with the file's values.
  const std::vector<float> first = values();
  std::vector<float> second = first;
  for (float& x : second) x = x < 0.5f ? 1.0f : 0.0f;
  load_through_menu(
      bank({program("One", first, id().c_str()), program("Two", second, id().c_str())}, id().c_str()), true);
  EXPECT_TRUE(services.message_box.shown.empty());
  expect_values(second);
  EXPECT_EQ(host.plugin.current_program, std::min(1, effect()->numPrograms - 1));
  EXPECT_EQ(host.dispatch(effGetProgram), host.plugin.current_program);
}

TEST_P(RealProgramFileTest, AFailedLoadKeepsTheUsersValues) {
  // The user's unsaved values: every parameter moved away from the program's.
  const std::vector<float> edited = far_ends();
  for (int32_t j = 0; j < effect()->numParams; ++j) effect()->setParameter(effect(), j, edited[size_t(j)]);
  Bytes damaged = program("Cut", edited, id().c_str());
  damaged.resize(damaged.size() - 2);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {{"another plug-in's file", program("Other", values(), "Othr")},
               {"a damaged file", damaged},
               {"no chunk file", Bytes(80, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    services.message_box.shown.clear();
    load_through_menu(c.file, false);
    EXPECT_EQ(services.message_box.shown.size(), 1u);
    expect_values(edited, false);
  }
  // A file that cannot be read at all.
  services.message_box.shown.clear();
  dialogs.answer = {files.file("missing.fxp")};
  ASSERT_TRUE(plugin_window_command(host, host.window_commands().load_program));
  EXPECT_EQ(services.message_box.shown.size(), 1u);
  expect_values(edited, false);
}

INSTANTIATE_TEST_SUITE_P(Debian, RealProgramFileTest, ::testing::Values("amsynth_vst.so", "MVerb-vst.so"),
                         [](const auto& info) { return info.param[0] == 'a' ? std::string("amsynth") : std::string("MVerb"); });

}  // namespace
}  // namespace vrlp::test
