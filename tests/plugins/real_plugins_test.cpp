// Plug-ins nobody here wrote, from Debian's dpf-plugins-vst and amsynth
// packages (the test command installs them): the host opens each one, lists
// its name, parameters and programs, plays a note through each instrument and
// audio through each effect, and closes it again.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "plugin_fixture.h"

namespace vrlp::test {
namespace {

using namespace vrlp::vst;

constexpr int32_t kBlock = 512;

// Runs the plug-in for blocks blocks: after a note-on when note is set, with a
// 440 Hz sine on every input. Returns the RMS of outputs 0 and 1.
double render(VstHost& host, int blocks, bool note) {
  AEffect* e = host.plugin.effect;
  int32_t ins = std::max(e->numInputs, 0), outs = std::max(e->numOutputs, 0);
  std::vector<std::vector<float>> in(static_cast<size_t>(ins), std::vector<float>(static_cast<size_t>(kBlock)));
  std::vector<std::vector<float>> out(static_cast<size_t>(outs), std::vector<float>(static_cast<size_t>(kBlock)));
  std::vector<float*> in_ptrs, out_ptrs;
  for (auto& b : in) in_ptrs.push_back(b.data());
  for (auto& b : out) out_ptrs.push_back(b.data());
  if (note) {
    VstMidiEvent on{};
    on.type = kVstMidiType;
    on.byteSize = sizeof on - 8;
    on.midiData[0] = char(0x90);
    on.midiData[1] = 60;
    on.midiData[2] = 110;
    VstEventList<1> list;
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&on);
    host.dispatch(effProcessEvents, 0, 0, list.get());
  }
  double sum = 0;
  long count = 0;
  long frame = 0;
  for (int b = 0; b < blocks; ++b) {
    for (auto& buf : in)
      for (int i = 0; i < kBlock; ++i) buf[size_t(i)] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(frame + i) / 44100.0));
    frame += kBlock;
    for (auto& buf : out) std::fill(buf.begin(), buf.end(), 0.0f);
    if ((e->flags & effFlagsCanReplacing) && e->processReplacing)
      e->processReplacing(e, in_ptrs.data(), out_ptrs.data(), kBlock);
    else
      e->process(e, in_ptrs.data(), out_ptrs.data(), kBlock);
    for (int c = 0; c < std::min(outs, 2); ++c)
      for (float v : out[size_t(c)]) {
        sum += double(v) * double(v);
        ++count;
      }
  }
  return count ? std::sqrt(sum / double(count)) : 0.0;
}

// amsynth keeps its presets and settings under the home folder: each test
// gives it a home of its own and restores the user's.
class RealPluginTest : public PluginTest {
 protected:
  TempDir home;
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
  }
  void TearDown() override {
    host.vst_close();
    if (had_home)
      ::setenv("HOME", saved_home.c_str(), 1);
    else
      ::unsetenv("HOME");
  }
};

struct Real {
  const char* file;
  const char* name;
  bool instrument;
};

class RealPlugins : public RealPluginTest, public ::testing::WithParamInterface<Real> {};

TEST_P(RealPlugins, OpenListPlayAndClose) {
  const Real& r = GetParam();
  std::string path = std::string("/usr/lib/vst/") + r.file;
  // The library stays mapped after the host unloads it, so that the sanitizer
  // build's leak report can name the plug-in a leak of its own comes from.
  static std::vector<void*> resident;
  resident.push_back(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  ASSERT_TRUE(open(path)) << (services.message_box.shown.empty() ? "" : services.message_box.shown[0].text);
  const PluginInstance& p = host.plugin;
  EXPECT_EQ(p.name, r.name);
  EXPECT_EQ(p.is_instrument, r.instrument ? 1 : 0);
  // Parameters with names, and at least one program.
  ASSERT_FALSE(p.params.records.empty());
  for (const ParameterRecord& rec : p.params.records) {
    EXPECT_FALSE(rec.name.empty());
    EXPECT_GE(rec.value, 0.0f);
    EXPECT_LE(rec.value, 1.0f);
  }
  std::vector<std::string> programs = host.program_names();
  EXPECT_EQ(int(programs.size()), p.effect->numPrograms);
  EXPECT_GE(programs.size(), 1u);
  EXPECT_EQ(p.output_pins.size(), size_t(p.effect->numOutputs));

  if (r.instrument) {
    EXPECT_EQ(render(host, 4, false), 0.0) << "silent before a note";
    EXPECT_GT(render(host, 40, true), 1e-3) << "a note sounds";
  } else {
    ASSERT_GE(p.effect->numInputs, 1);
    EXPECT_GT(render(host, 40, false), 1e-3) << "audio passes through";
  }
  host.vst_close();
  EXPECT_EQ(host.plugin.effect, nullptr);
  EXPECT_EQ(host.plugin.library, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Debian, RealPlugins,
                         ::testing::Values(Real{"Nekobi-vst.so", "Nekobi-vst", true},
                                           Real{"Kars-vst.so", "Kars-vst", true},
                                           Real{"amsynth_vst.so", "amsynth_vst", true},
                                           Real{"MVerb-vst.so", "MVerb-vst", false},
                                           Real{"3BandEQ-vst.so", "3BandEQ-vst", false}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return n;
                         });

// amsynth names only its current program (effGetProgramName), not programs
// by index: the program list asks each program in turn, and leaves the
// plug-in on its program with the user's values.
TEST_F(RealPluginTest, ProgramsNamedOneAtATimeAreListedByName) {
  keep_mapped("/usr/lib/vst/amsynth_vst.so");
  ASSERT_TRUE(open("/usr/lib/vst/amsynth_vst.so"));
  AEffect* e = host.plugin.effect;
  const std::vector<std::string>& programs = host.plugin.programs;
  ASSERT_EQ(int(programs.size()), e->numPrograms);
  ASSERT_GT(programs.size(), 2u);
  // Its factory banks name every program; a bank of the user's own may hold unnamed ones.
  std::set<std::string> names;
  size_t named = 0;
  for (size_t n = 0; n < programs.size(); ++n) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%03d: ", int(n + 1));
    ASSERT_EQ(programs[n].rfind(prefix, 0), 0u) << programs[n];
    named += programs[n].size() > 5;
    names.insert(programs[n].substr(5));
  }
  EXPECT_GT(programs[0].size(), 5u);
  EXPECT_GT(named, programs.size() * 9 / 10);
  EXPECT_GT(names.size(), 100u);
  // What the plug-in itself calls program 2, selected by the user.
  host.select_program(2);
  EXPECT_EQ(host.plugin.program_title, programs[2]);

  // Unsaved values survive another listing, and the program stays selected.
  std::vector<float> edited;
  for (int32_t j = 0; j < e->numParams; ++j) {
    edited.push_back(e->getParameter(e, j) < 0.5f ? 1.0f : 0.0f);
    e->setParameter(e, j, edited.back());
  }
  host.fill_program_menu(2);
  EXPECT_EQ(host.dispatch(effGetProgram), 2);
  for (int32_t j = 0; j < e->numParams; ++j) EXPECT_NEAR(e->getParameter(e, j), edited[size_t(j)], 1e-5) << j;
}

}  // namespace
}  // namespace vrlp::test
