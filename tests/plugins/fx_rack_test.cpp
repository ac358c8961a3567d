// The effects rack: routing its slots into the engine's chain, taking an
// instance out of the engine before releasing it, its own answers to host
// calls, the window's clicks and titles, and the plug-in lists and menus.
#include <filesystem>
#include <fstream>

#include "plugin_fixture.h"
#include "plugins/fx_rack.h"
#include "tests/support/dx_filters.h"

namespace vrlp::test {
namespace {

using namespace vrlp::vst;
namespace fs = std::filesystem;

// The engine's chain as the rack sets it, with the number of plug-in calls
// recorded when each change was made.
struct FakeChain {
  struct Set {
    int32_t index;
    ChainEffect* effect;
    int32_t mode;
    int calls_before;
  };
  std::vector<Set> sets;
  ChainEffect* effect[64] = {};
  int32_t mode[64] = {};
  int32_t set(int32_t index, ChainEffect* e, int32_t m) {
    sets.push_back({index, e, m, vrlp_plugin_call_count()});
    effect[index] = e;
    mode[index] = m;
    return 1;
  }
};

class FakeRackView : public RackView {
 public:
  int repaints = 0, popups = 0, pumps = 0;
  std::vector<bool> busy;
  bool bypass_item = false;
  void repaint() override { ++repaints; }
  void set_busy_cursor(bool on) override { busy.push_back(on); }
  void popup_slot_menu(int32_t, int32_t) override { ++popups; }
  void set_bypass_item(bool on) override { bypass_item = on; }
  void process_messages() override { ++pumps; }
};

// A fake stand-in for an instrument in chain index 0.
class FakeInstrument : public ChainEffect {
 public:
  int32_t unique_id() const override { return 1; }
  int32_t flags() const override { return 0; }
  int32_t num_outputs() const override { return 2; }
  void process_block(float**, float**, int32_t) override {}
  intptr_t dispatch(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
};

// Centre of a slot's area (1 .. 4).
std::pair<int32_t, int32_t> centre(const FXRACK& rack, int32_t slot, int32_t area) {
  const RackRect& r = rack.slots[slot].areas[area - 1];
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class RackTest : public ::testing::Test {
 protected:
  HostFixture services;
  FakeEditorWindows windows;
  FakeRackView view;
  FakeChain chain;
  TempDir dir;
  VSTCONVERTER& sampler = vst_converter();
  float saved_rate = sampler.VST_samplerate.load();
  int32_t saved_block = sampler.block_size;
  double saved_tempo = sampler.tempo;
  ChainEffect* saved_effect = sampler.effect.load();
  std::unique_ptr<FXRACK> rack = std::make_unique<FXRACK>();

  RackTest() {
    vrlp_plugin_calls_clear();
    rack->sampler = &sampler;
    rack->view = &view;
    rack->windows = &windows;
    rack->set_vst_effect = [this](int32_t i, ChainEffect* e, int32_t m) { return chain.set(i, e, m); };
    // Two plug-ins in a folder of their own: Synth A and Synth B (copies of
    // the test instrument, so each has room for its own instances).
    fs::create_directories(dir.file("fx"));
    fs::copy_file(test_plugin("VrlpSynth"), dir.file("fx/SynthA.so"));
    fs::copy_file(test_plugin("VrlpSynth"), dir.file("fx/SynthB.so"));
    fs::copy_file(test_plugin("VrlpBadMagic"), dir.file("fx/Broken.so"));
    rack->vst_folders = [this] { return std::vector<std::string>{dir.file("fx/")}; };
    rack->show_rack();
  }
  ~RackTest() override {
    rack.reset();
    sampler.VST_samplerate = saved_rate;
    sampler.block_size = saved_block;
    sampler.tempo = saved_tempo;
    sampler.effect = saved_effect;
  }

  int32_t command_of(const std::string& name) {
    for (const auto& e : rack->vst_list)
      if (e.name == name) return e.command;
    ADD_FAILURE() << name << " not listed";
    return 0;
  }
  // Chooses a plug-in for a slot side through the popup, as the user does.
  void load(int32_t slot, int32_t side, const std::string& name) {
    auto [x, y] = centre(*rack, slot, side == 0 ? 2 : 4);
    rack->on_right_click(x, y);
    rack->on_command(command_of(name));
  }
  FXRACK::INSTANCE& inst(int32_t slot, int32_t side) { return rack->slots[slot].inst[side]; }
  ChainEffect* fx(int32_t slot, int32_t side) { return inst(slot, side).host->chain_effect(); }
};

TEST_F(RackTest, RoutingFollowsTheLoadedSidesAndTheBypassFlags) {
  FakeInstrument instrument;
  sampler.effect = &instrument;
  load(0, 0, "SynthA");  // left only
  load(1, 1, "SynthA");  // right only
  load(2, 0, "SynthA");  // both
  load(2, 1, "SynthB");
  load(3, 0, "SynthB");  // both, left bypassed
  load(3, 1, "SynthB");
  // Slot 5 keeps a failed load: marked loaded, yet empty for routing.
  load(4, 0, "Broken");
  ASSERT_EQ(services.message_box.shown.size(), 1u);
  EXPECT_EQ(services.message_box.shown[0].text, "Not vst plugin!");
  EXPECT_EQ(services.message_box.shown[0].caption, "VST Rack");
  EXPECT_EQ(rack->slots[4].loaded, 1u);
  EXPECT_EQ(rack->slots[4].names[0], "Broken");
  auto [bx, by] = std::pair{31, 28 + 60 * 3 + 15};  // slot 4's left bypass button
  rack->on_left_click(bx, by);
  EXPECT_EQ(rack->slots[3].bypass[0], 1);

  const struct {
    int32_t slot;
    ChainEffect *left, *right;
    int32_t left_mode, right_mode;
  } table[] = {
      {0, fx(0, 0), nullptr, 0, 0}, {1, nullptr, fx(1, 1), 0, 0}, {2, fx(2, 0), fx(2, 1), 1, 2},
      {3, nullptr, fx(3, 1), 1, 2}, {4, nullptr, nullptr, 0, 0},  {5, nullptr, nullptr, 0, 0},
  };
  EXPECT_EQ(chain.effect[0], &instrument);
  for (const auto& row : table) {
    SCOPED_TRACE(row.slot);
    EXPECT_EQ(chain.effect[2 * row.slot + 2], row.left);
    EXPECT_EQ(chain.effect[2 * row.slot + 3], row.right);
    if (row.left) {
      EXPECT_EQ(chain.mode[2 * row.slot + 2], row.left_mode);
    }
    if (row.right) {
      EXPECT_EQ(chain.mode[2 * row.slot + 3], row.right_mode);
    }
  }
  EXPECT_NE(fx(0, 0), nullptr);
  // The sampler sees the same instances.
  EXPECT_EQ(rack->instance(4), fx(2, 0));
  EXPECT_EQ(rack->instance(8), nullptr);

  // "Bypass effects": every rack index empty, the instrument stays.
  rack->on_command(FXRACK::cmBypass);
  EXPECT_TRUE(view.bypass_item);
  EXPECT_TRUE(rack->bypassed());
  EXPECT_EQ(chain.effect[0], &instrument);
  for (int32_t i = 2; i < 18; ++i) EXPECT_EQ(chain.effect[i], nullptr) << i;
  rack->on_command(FXRACK::cmBypass);
  EXPECT_EQ(chain.effect[5], fx(1, 1));
  sampler.effect = nullptr;
}

TEST_F(RackTest, AnInstanceLeavesTheEngineBeforeItIsReleased) {
  load(0, 0, "SynthA");
  load(0, 1, "SynthB");
  ChainEffect* left = fx(0, 0);
  ASSERT_NE(left, nullptr);
  // Choosing another plug-in for a loaded side releases the old one first.
  chain.sets.clear();
  vrlp_plugin_calls_clear();
  load(0, 0, "SynthB");
  auto close_at = [&] {
    auto calls = plugin_calls();
    return int(std::find(calls.begin(), calls.end(), "effClose") - calls.begin());
  };
  ASSERT_FALSE(chain.sets.empty());
  EXPECT_EQ(chain.sets[0].index, 2);
  EXPECT_EQ(chain.sets[0].effect, nullptr);
  EXPECT_LE(chain.sets[0].calls_before, close_at());
  EXPECT_EQ(rack->slots[0].names[0], "SynthB");

  // "Remove" on the right side.
  chain.sets.clear();
  vrlp_plugin_calls_clear();
  auto [x, y] = centre(*rack, 0, 3);
  rack->on_right_click(x, y);
  rack->on_command(FXRACK::cmRemove);
  ASSERT_FALSE(chain.sets.empty());
  EXPECT_EQ(chain.sets[0].index, 3);
  EXPECT_EQ(chain.sets[0].effect, nullptr);
  EXPECT_EQ(chain.sets[0].calls_before, 0);
  EXPECT_NE(close_at(), int(plugin_calls().size()));
  EXPECT_EQ(rack->slots[0].loaded, 1u);
  EXPECT_EQ(rack->slots[0].names[1], "empty");
  // The left one now serves both channels.
  EXPECT_EQ(chain.mode[2], 0);

  // "Remove all".
  chain.sets.clear();
  vrlp_plugin_calls_clear();
  rack->on_command(FXRACK::cmRemoveAll);
  ASSERT_FALSE(chain.sets.empty());
  EXPECT_EQ(chain.sets[0].index, 2);
  EXPECT_EQ(chain.sets[0].effect, nullptr);
  EXPECT_EQ(chain.sets[0].calls_before, 0);
  EXPECT_EQ(rack->slots[0].loaded, 0u);
  EXPECT_EQ(rack->slots[0].names[0], "empty");
  EXPECT_FALSE(inst(0, 0).loaded());
  for (int32_t i = 2; i < 18; ++i) EXPECT_EQ(chain.effect[i], nullptr);
}

TEST_F(RackTest, HostCallsGetTheRacksAnswers) {
  sampler.VST_samplerate = 48000.0f;
  sampler.block_size = 512;
  sampler.tempo = 97.5;
  load(0, 0, "SynthA");
  load(1, 1, "SynthB");
  // The instance is told the engine's rate and block size.
  auto calls = plugin_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "effSetSampleRate 48000"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "effSetBlockSize 512"), calls.end());

  AEffect* a = inst(0, 0).plugin().effect;
  AEffect* b = inst(1, 1).plugin().effect;
  auto call = [](AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
    return FXRACK::VstAudioMasterCallback(e, opcode, index, value, ptr, 0);
  };
  // One time record for the whole rack, with the sampler's tempo now.
  auto* time = reinterpret_cast<VstTimeInfo*>(call(a, audioMasterGetTime));
  ASSERT_EQ(time, &rack->time_info);
  EXPECT_EQ(reinterpret_cast<VstTimeInfo*>(call(b, audioMasterGetTime)), time);
  EXPECT_EQ(time->flags, kVstTempoValid);
  EXPECT_DOUBLE_EQ(time->tempo, 97.5);
  EXPECT_DOUBLE_EQ(time->sampleRate, 44100.0);
  // The block size is the engine's, not a fixed one.
  EXPECT_EQ(call(a, audioMasterGetBlockSize), 512);
  // The directory is the calling instance's folder.
  EXPECT_STREQ(reinterpret_cast<const char*>(call(b, audioMasterGetDirectory)), dir.file("fx/").c_str());
  EXPECT_EQ(call(a, audioMasterVersion), 2300);
  // Idle pumps the rack's messages and shows the hourglass while the rack is busy.
  rack->busy = true;
  view.busy.clear();
  EXPECT_EQ(call(a, audioMasterIdle), 1);
  EXPECT_EQ(view.pumps, 1);
  EXPECT_EQ(view.busy, std::vector<bool>{true});
  rack->busy = false;
  // A window is resized to the size asked for.
  auto [x, y] = centre(*rack, 0, 1);
  rack->on_left_click(x, y);
  ASSERT_TRUE(inst(0, 0).plugin().window);
  EXPECT_EQ(call(a, audioMasterSizeWindow, 420, 310), 1);
  EXPECT_EQ(windows.last->width, 420);
  EXPECT_EQ(windows.last->height, 310);

  // A new rate reaches every loaded instance, with the block size.
  sampler.VST_samplerate = 96000.0f;
  vrlp_plugin_calls_clear();
  rack->UpdateSampleRate();
  EXPECT_EQ(plugin_calls_but_parameters(),
            (std::vector<std::string>{"effMainsChanged 0", "effSetSampleRate 96000", "effSetBlockSize 512",
                                      "effMainsChanged 1", "effMainsChanged 0", "effSetSampleRate 96000",
                                      "effSetBlockSize 512", "effMainsChanged 1"}));
}

TEST_F(RackTest, NameFieldsOpenThePopupOrToggleTheWindowAndTitlesNameTheSides) {
  auto [lx, ly] = centre(*rack, 2, 1);
  rack->on_left_click(lx, ly);
  EXPECT_EQ(view.popups, 1);
  rack->on_command(command_of("SynthA"));
  EXPECT_EQ(rack->slots[2].loaded, 1u);
  rack->on_left_click(lx, ly);
  EXPECT_EQ(view.popups, 1);
  ASSERT_TRUE(inst(2, 0).plugin().window);
  auto* left_window = windows.last;
  EXPECT_EQ(left_window->caption, "003 SynthA  [001: Init]");
  rack->on_left_click(lx, ly);
  EXPECT_FALSE(inst(2, 0).plugin().window);
  rack->on_left_click(lx, ly);
  left_window = windows.last;

  // The right side through its menu button; both windows are retitled.
  load(2, 1, "SynthB");
  auto [rx, ry] = centre(*rack, 2, 3);
  rack->on_left_click(rx, ry);
  auto* right_window = windows.last;
  EXPECT_EQ(left_window->caption, "003L SynthA  [001: Init] - Left channel");
  EXPECT_EQ(right_window->caption, "003R SynthB  [001: Init] - Right channel");
  inst(2, 1).host->select_program(2);
  EXPECT_EQ(right_window->caption, "003R SynthB  [003: Loud] - Right channel");

  // Closing the rack closes both and showing it again reopens exactly those.
  load(5, 0, "SynthA");
  rack->close_rack(120, 80);
  EXPECT_FALSE(inst(2, 0).plugin().window);
  EXPECT_FALSE(inst(2, 1).plugin().window);
  rack->show_rack();
  EXPECT_TRUE(inst(2, 0).plugin().window);
  EXPECT_TRUE(inst(2, 1).plugin().window);
  EXPECT_FALSE(inst(5, 0).plugin().window);
  // The plug-ins kept running in the engine meanwhile.
  EXPECT_EQ(chain.effect[6], fx(2, 0));
}

// ---- DirectX instances through the wrapper's entry points ----------------------

struct FakeDx {
  static inline int inits = 0, dones = 0;
  static inline Clsid clsid{};
  static inline AEffect effects[4];
  static inline bool used[4];
  static intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == effClose) used[e - effects] = false;
    return 0;
  }
  static void process(AEffect*, float**, float**, int32_t) {}
  static AEffect* main(HostCallback) {
    for (int i = 0; i < 4; ++i)
      if (!used[i]) {
        used[i] = true;
        effects[i] = AEffect{};
        effects[i].magic = kEffectMagic;
        effects[i].dispatcher = dispatcher;
        effects[i].process = process;
        effects[i].numOutputs = 2;
        return &effects[i];
      }
    return nullptr;
  }
  static DxWrapperEntries entries() {
    inits = dones = 0;
    return {[] { ++inits; }, [] { ++dones; }, [](const Clsid& id) { clsid = id; }, &main};
  }
};

Clsid make_id(uint8_t n) {
  Clsid id{};
  id[0] = n;
  id[15] = 0xEE;
  return id;
}

TEST_F(RackTest, DirectXInstancesKeepTheFilterLayerUpWhileAnyLives) {
  rack->dx_wrapper = FakeDx::entries();
  rack->dx_filters = [] {
    DxFilterInfo a, b;
    a.clsid = make_id(1);
    a.friendly_name = "Echo";
    b.clsid = make_id(2);
    b.friendly_name = "Flanger";
    return std::vector<DxFilterInfo>{a, b};
  };
  rack->show_rack();
  ASSERT_EQ(rack->dx_list.size(), 2u);
  auto [x, y] = centre(*rack, 0, 2);
  rack->on_right_click(x, y);
  rack->on_command(rack->dx_list[0].command);
  EXPECT_EQ(FakeDx::clsid, make_id(1));
  std::tie(x, y) = centre(*rack, 1, 2);
  rack->on_right_click(x, y);
  rack->on_command(rack->dx_list[1].command);
  EXPECT_EQ(FakeDx::clsid, make_id(2));
  EXPECT_EQ(FakeDx::inits, 2);
  ASSERT_TRUE(inst(1, 0).loaded());
  EXPECT_EQ(chain.effect[4], fx(1, 0));
  EXPECT_EQ(inst(1, 0).plugin().library, reinterpret_cast<void*>(uintptr_t(1)));

  rack->unload_effect(0, 0);
  EXPECT_EQ(FakeDx::dones, 1);
  EXPECT_TRUE(inst(1, 0).loaded());
  rack.reset();
  EXPECT_EQ(FakeDx::dones, 2);
}

// The program's wrapper and registry: test filters listed under their vendor
// folder, loaded into two slots, processing through the engine's chain; the
// one left keeps working after the other is released.
TEST_F(RackTest, FiltersOfTheRegistryLoadAndRunThroughTheWrapper) {
  dx::RegistryFixture registry;
  FXRACK real;
  real.set_vst_effect = rack->set_vst_effect;
  real.sampler = &sampler;
  real.show_rack();
  ASSERT_FALSE(real.dx_list.empty());
  ASSERT_FALSE(real.dx_menu.empty());
  EXPECT_EQ(real.dx_menu[0].text, "Vrlp Tests 1.0");
  auto command_for = [&](const dx::Guid& id) {
    for (const auto& e : real.dx_list)
      if (std::memcmp(e.clsid.data(), &id, 16) == 0) return e.command;
    return 0;
  };
  for (int32_t slot : {0, 1}) {
    auto [x, y] = centre(real, slot, 2);
    real.on_right_click(x, y);
    real.on_command(command_for(dx::kStereoGain));
    ASSERT_TRUE(real.slots[slot].inst[0].loaded()) << slot;
  }
  EXPECT_EQ(chain.effect[2], real.slots[0].inst[0].host->chain_effect());
  EXPECT_EQ(chain.effect[4], real.slots[1].inst[0].host->chain_effect());
  real.unload_effect(0, 0);
  EXPECT_EQ(chain.effect[2], nullptr);

  // Slot 2's filter still halves what it is given.
  std::vector<float> in_l(256, 1.0f), in_r(256, -1.0f), out_l(256, 0.0f), out_r(256, 0.0f);
  float* inputs[2] = {in_l.data(), in_r.data()};
  float* outputs[2] = {out_l.data(), out_r.data()};
  ChainEffect* gain = chain.effect[4];
  ASSERT_NE(gain, nullptr);
  gain->process_block(inputs, outputs, 256);
  EXPECT_FLOAT_EQ(out_l[255], 0.5f);
  EXPECT_FLOAT_EQ(out_r[255], -0.5f);
  real.release_all();
}

// ---- lists and menus -------------------------------------------------------------

void touch(const std::string& path) { std::ofstream(path).put('x'); }

TEST(RackLists, VstFolderScanGroupsSubFoldersAndStopsAtOneThousand) {
  TempDir dir;
  fs::create_directories(dir.file("vst/Reverbs/Halls"));
  touch(dir.file("vst/Reverbs/Plate.so"));
  touch(dir.file("vst/Reverbs/Room.so"));
  touch(dir.file("vst/Reverbs/Halls/Big.so"));
  touch(dir.file("vst/Loose.so"));
  touch(dir.file("vst/readme.txt"));
  FXRACK rack;
  rack.vst_folders = [&] { return std::vector<std::string>{dir.file("vst/"), dir.file("missing/")}; };
  rack.enum_vst_effects();
  rack.build_menus();
  ASSERT_EQ(rack.vst_list.size(), 4u);
  EXPECT_EQ(rack.vst_list[0].name, "Loose");
  EXPECT_EQ(rack.vst_list[0].path, dir.file("vst/Loose.so"));
  EXPECT_EQ(rack.vst_list[0].folder, "");
  EXPECT_EQ(rack.vst_list[1].folder, "Reverbs");
  EXPECT_EQ(rack.vst_list[3].folder, "Reverbs/Halls");
  // Groups first, then the loose entry on the popup itself.
  ASSERT_EQ(rack.popup_menu.size(), 3u);
  EXPECT_EQ(rack.popup_menu[0].text, "Reverbs");
  ASSERT_EQ(rack.popup_menu[0].items.size(), 2u);
  EXPECT_EQ(rack.popup_menu[0].items[0].text, "Plate");
  EXPECT_EQ(rack.popup_menu[0].items[1].text, "Room");
  EXPECT_EQ(rack.popup_menu[1].text, "Reverbs/Halls");
  EXPECT_EQ(rack.popup_menu[2].text, "Loose");

  // A tree of 1001 plug-ins: the first 1000 are listed.
  TempDir big;
  fs::create_directories(big.file("a/b"));
  for (int i = 0; i < 600; ++i) touch(big.file("a/p" + std::to_string(1000 + i) + ".so"));
  for (int i = 0; i < 401; ++i) touch(big.file("a/b/q" + std::to_string(1000 + i) + ".so"));
  rack.vst_folders = [&] { return std::vector<std::string>{big.file("a/")}; };
  rack.enum_vst_effects();
  EXPECT_EQ(rack.vst_list.size(), 1000u);
  EXPECT_EQ(rack.vst_list.back().name, "q1399");
}

TEST(RackLists, MenusBreakIntoColumnsAndNumberFromEightThousand) {
  FXRACK rack;
  auto entry = [](const std::string& name, const std::string& folder) {
    FXRACK::FXDATA e;
    e.name = name;
    e.folder = folder;
    return e;
  };
  // 100 loose VST plug-ins, a group of 40, two DirectX filters of one vendor
  // folder and one loose filter.
  for (int i = 0; i < 100; ++i) rack.vst_list.push_back(entry("P" + std::to_string(i), ""));
  for (int i = 0; i < 40; ++i) rack.vst_list.push_back(entry("G" + std::to_string(i), "Group"));
  rack.dx_list = {entry("Echo", "Acme 1.0"), entry("Loose", ""), entry("Chorus", "Acme 1.0")};
  rack.build_menus();
  // DirectX: group item (8000 taken), its two entries, the loose one.
  ASSERT_EQ(rack.dx_menu.size(), 2u);
  EXPECT_EQ(rack.dx_menu[0].text, "Acme 1.0");
  EXPECT_EQ(rack.dx_list[0].command, 8001);
  EXPECT_EQ(rack.dx_list[2].command, 8002);
  EXPECT_EQ(rack.dx_list[1].command, 8003);
  // VST: the group item (8004 taken), its entries from 8005, then the loose ones.
  EXPECT_EQ(rack.vst_list[100].command, 8005);
  EXPECT_EQ(rack.vst_list[139].command, 8044);
  EXPECT_EQ(rack.vst_list[0].command, 8045);
  EXPECT_EQ(rack.vst_list[99].command, 8144);
  // Columns: after 48 items at the top, after 32 inside a group.
  ASSERT_EQ(rack.popup_menu.size(), 101u);
  for (size_t i = 0; i < rack.popup_menu.size(); ++i)
    EXPECT_EQ(rack.popup_menu[i].column_break, i == 48 || i == 96) << i;
  const auto& group = rack.popup_menu[0].items;
  ASSERT_EQ(group.size(), 40u);
  for (size_t i = 0; i < group.size(); ++i) EXPECT_EQ(group[i].column_break, i == 32) << i;
}

TEST(RackLists, FilterListSkipsProxiesAndSynthsAndGroupsByVendorOrFirstWord) {
  FXRACK rack;
  auto filter = [](uint8_t n, const std::string& name) {
    DxFilterInfo f;
    f.clsid = make_id(n);
    f.friendly_name = name;
    return f;
  };
  std::vector<DxFilterInfo> filters = {filter(1, "Acme Chorus"), filter(2, "EQ One"), filter(3, "Acme Delay"),
                                        filter(4, "EQ Two"), filter(5, "Proxy"), filter(6, "Synth"),
                                        filter(7, "Hidden"), filter(8, "Unreadable"), filter(9, "Vendor Gate")};
  filters[4].clsid = {0x1B, 0xA7, 0xCC, 0x17, 0xD7, 0xEC, 0xD0, 0x11, 0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96};
  filters[5].soft_synth = true;
  filters[6].has_filter_key = false;
  filters[7].readable = false;
  filters[8].process = "Studio";
  filters[8].version = "2.1";
  rack.dx_filters = [&] { return filters; };
  rack.enum_dx_effects();
  ASSERT_EQ(rack.dx_list.size(), 5u);
  const struct {
    const char *name, *folder;
  } expected[] = {{"Acme Chorus", "Acme"}, {"EQ One", ""}, {"Acme Delay", "Acme"}, {"EQ Two", ""},
                  {"Vendor Gate", "Studio 2.1"}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rack.dx_list[i].name, expected[i].name);
    EXPECT_EQ(rack.dx_list[i].folder, expected[i].folder) << expected[i].name;
  }
  EXPECT_EQ(rack.dx_list[0].clsid_text, "{00000001-0000-0000-0000-0000000000EE}");
  EXPECT_EQ(clsid_text(filters[4].clsid), "{17CCA71B-ECD7-11D0-B908-00A0C9223196}");
  // More than the 1024 filters the enumeration takes.
  filters.assign(1100, filter(1, "Same"));
  rack.enum_dx_effects();
  EXPECT_EQ(rack.dx_list.size(), 1024u);
}

}  // namespace
}  // namespace vrlp::test
