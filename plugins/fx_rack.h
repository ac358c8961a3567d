// The effects rack: eight slots, each with a left and a right plug-in
// instance. An instance is a VST 2 effect from a library or a DirectX filter
// presented as a VST 2 effect by the DX wrapper. The rack lists the plug-ins
// it can load, loads and releases instances, hands them to the engine's
// chain (slot i's left instance to chain index 2·i + 2, its right one to
// 2·i + 3) and answers their host calls where its answers differ from the
// sampler's host.
//
// No window system here: the rack window and the plug-in windows reach the
// rack through the operations below and are reached through RackView and
// the host's IEditorWindows. Everything runs on the GUI thread.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/vst_converter.h"
#include "plugins/vst_host.h"

namespace vrlp {

using Clsid = std::array<uint8_t, 16>;

// The class id in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// the first three groups read as little-endian numbers.
std::string clsid_text(const Clsid& id);

// The DX wrapper's entry points (the program's wrapper unless replaced); with
// none a DirectX entry cannot be loaded.
struct DxWrapperEntries {
  void (*init)() = nullptr;
  void (*done)() = nullptr;
  void (*set_clsid)(const Clsid& id) = nullptr;
  vst::MainEntry main = nullptr;
};

// One audio-effect filter of the filter registry as the rack's list sees it.
struct DxFilterInfo {
  bool readable = true;  // its properties ("CLSID", "FriendlyName") could be read
  Clsid clsid{};
  std::string friendly_name;
  bool soft_synth = false;  // registered as a software synthesiser
  bool has_filter_key = true;  // its "Filter\{clsid}" entry opens
  std::string process, installer, version;  // that entry's texts
};

// A rack rectangle: inside when left <= x <= right and top <= y <= bottom.
struct RackRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int32_t x, int32_t y) const { return left <= x && x <= right && top <= y && y <= bottom; }
};

// One item of the rack's plug-in menus.
struct RackMenuItem {
  std::string text;
  int32_t command = 0;  // 0 for a group
  bool group = false;  // a submenu holding items
  bool column_break = false;  // starts a new menu column
  std::vector<RackMenuItem> items;
};

// What the rack asks of its window. With none installed nothing is shown.
class RackView {
 public:
  virtual ~RackView() = default;
  virtual void repaint() {}
  // The hourglass while the rack is busy, the arrow after it.
  virtual void set_busy_cursor(bool busy) {}
  // Opens the slot popup at a point of the rack's client area.
  virtual void popup_slot_menu(int32_t x, int32_t y) {}
  // Shows the "Bypass effects" item highlighted or not.
  virtual void set_bypass_item(bool on) {}
  virtual void process_messages() {}
  virtual void sleep_ms(int32_t ms) {}
  // Shows the main window, and closes the rack window.
  virtual void show_main_window() {}
  virtual void close_rack() {}
};

class FXRACK;

// The host of one rack instance: the sampler's host protocol, with the
// rack's answers, its rate, block size and tempo, and DirectX filters loaded
// through the DX wrapper.
class RackInstanceHost : public vst::VstHost {
 public:
  RackInstanceHost(FXRACK& rack, int32_t chain_index);
  ~RackInstanceHost() override;
  intptr_t answer_host_opcode(int32_t opcode, int32_t index, intptr_t value, void* ptr) override;
  int32_t chain_index() const { return chain_index_; }
  // The window's programs retitle the rack's windows.
  void select_program(int32_t p) override;
  void show_loaded_program(int32_t c) override;
  WindowCommands window_commands() const override;
  std::string& program_bank_dir() override;

  Clsid clsid{};  // not zero: a DirectX filter
  bool is_dx() const { return clsid[0] || clsid[1] || clsid[2] || clsid[3]; }
  // Set while this instance holds an initialisation of the DX wrapper.
  bool dx_initialised = false;

 protected:
  void remove_from_engine() override;
  void pump_messages() override;
  double sample_rate() const override;
  int32_t engine_block_size() const override;
  double current_tempo() const override;
  const char* trace_name() const override { return "FXRACK"; }
  const char* open_library() override;
  void close_library() override;
  bool window_on_open() const override { return false; }
  void before_open() override;
  void keep_library() override;

 private:
  FXRACK& rack_;
  int32_t chain_index_;
};

class FXRACK : public RackLink {
 public:
  // One plug-in of the lists.
  struct FXDATA {
    std::string name, path, folder;
    Clsid clsid{};
    std::string clsid_text;
    int32_t command = 0;
  };
  struct MENU_GROUP {
    int32_t menu = 0;  // index of the group's item in its menu
    std::string folder;
  };
  // One plug-in instance of a slot side. The host keeps the plug-in record
  // (path, name, handles, effect, window, editor rectangle, parameters,
  // programs).
  struct INSTANCE {
    std::unique_ptr<RackInstanceHost> host;
    uint8_t reopen = 0;  // the rack closed while this window was open
    bool loaded() const { return host && host->plugin.loaded(); }
    vst::PluginInstance& plugin() const { return host->plugin; }
  };
  struct SLOT {
    uint32_t loaded = 0;  // bit 0 left, bit 1 right
    int32_t area = 0;  // 0 none, 1 left name, 2 left menu, 3 right name, 4 right menu
    RackRect areas[4];
    std::string names[2] = {"empty", "empty"};
    INSTANCE inst[2];
    RackRect bypass_rects[2];
    int32_t bypass[2] = {0, 0};
    int32_t bypass_hover = 0;  // 0 none, 1 left, 2 right
  };

  static constexpr int32_t kSlots = 8;
  static constexpr int32_t kListSize = 1030;
  static constexpr int32_t kMaxVstEntries = 1000;
  static constexpr int32_t kMaxDxFilters = 1024;
  static constexpr int32_t kClientWidth = 588, kClientHeight = 505;
  static constexpr int32_t kFirstCommand = 8000;
  // Commands of the slot popup and the window menu.
  enum : int32_t { cmRemove = 1083, cmRemoveAll = 1091, cmClose = 1092, cmBypass = 1093, cmShow = 1094 };

  FXRACK();
  ~FXRACK() override;
  FXRACK(const FXRACK&) = delete;
  FXRACK& operator=(const FXRACK&) = delete;

  // --- what the rack is wired to (the program's edge sets these)
  VSTCONVERTER* sampler = nullptr;  // rate, block size, tempo, instrument
  RackView* view = nullptr;
  vst::IEditorWindows* windows = nullptr;  // the plug-in windows
  vst::IFileDialogs* dialogs = nullptr;
  DxWrapperEntries dx_wrapper;
  // The enabled VST folders, in list order (each ending in '/').
  std::function<std::vector<std::string>()> vst_folders;
  // The audio-effect filters of the filter registry (the process's unless replaced).
  std::function<std::vector<DxFilterInfo>()> dx_filters;
  // Puts an effect into the engine's chain (vrasioSetVstEffect).
  std::function<int32_t(int32_t, ChainEffect*, int32_t)> set_vst_effect;

  // --- state
  SLOT slots[kSlots];
  std::vector<FXDATA> dx_list, vst_list;
  std::vector<MENU_GROUP> dx_groups, vst_groups;
  std::vector<RackMenuItem> dx_menu;  // the "DirectX" submenu
  std::vector<RackMenuItem> popup_menu;  // the slot popup's items after its fixed five
  bool busy = false;
  int32_t window_x = 0, window_y = 0;  // where the rack window last closed
  int32_t bypass = 0;  // all effects bypassed
  vst::VstTimeInfo time_info{};

  // --- RackLink
  bool bypassed() const override { return bypass != 0; }
  ChainEffect* instance(int32_t index) const override;
  void update_asio_effects() override { UpdateAsioEffects(); }

  // --- operations
  // The rack window was shown: builds the lists and menus, then reopens the
  // windows that were open when it closed.
  void show_rack();
  // The rack window closes at (x, y): its plug-in windows close and are
  // remembered for the next show.
  void close_rack(int32_t x, int32_t y);
  void idle();
  void UpdateAsioEffects();
  void UpdateSampleRate();
  // The host callback every rack plug-in is given.
  static constexpr vst::HostCallback VstAudioMasterCallback = &vst::VstHost::VstAudioMasterCallback;

  // The rack window's input, in client coordinates.
  void on_mouse_move(int32_t x, int32_t y);
  void on_left_click(int32_t x, int32_t y);
  void on_right_click(int32_t x, int32_t y);
  void on_command(int32_t command);
  // The command of the list entry loaded in a slot's side (0 for none): the
  // slot popup ticks it.
  int32_t loaded_command(int32_t slot, int32_t side) const;

  void load_effect(int32_t slot, int32_t side);
  void unload_effect(int32_t slot, int32_t side);
  bool vst_init(INSTANCE& inst);
  void free_instance(INSTANCE& inst);
  // Releases every instance (left then right, slot by slot).
  void release_all();

  // --- plug-in windows
  void vst_open_window(INSTANCE& inst);
  void vst_close_window(INSTANCE& inst);
  void update_titles();
  // The title of a slot side's window; empty when that side has none.
  std::string window_title(int32_t slot, int32_t side) const;

  // --- lists and menus
  void enum_dx_effects();
  void enum_vst_effects();
  void scan_vst_folder(const std::string& folder, const std::string& menu_folder);
  void build_menus();

  // The instance of a slot side's chain index (2 .. 17), or null.
  INSTANCE* instance_at(int32_t chain_index);
  double sample_rate() const;
  int32_t engine_block_size() const;
  double tempo() const;

 private:
  std::vector<std::string> scanned_;  // real paths of the folders walked in this scan
  void set_busy(bool on);
  void repaint();
  // Empties chain index, closes the instance's window and releases it.
  void release_side(int32_t slot, int32_t side);
};

// The program's rack, made on first use and released at exit.
FXRACK& fx_rack();

}  // namespace vrlp
