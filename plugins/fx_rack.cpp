/*
 * Runs a rack of slots, each holding a left and a right plug-in, and keeps the audio engine's
 * chain in step with them. Showing the rack scans for filters and libraries and builds menus whose
 * command numbers are written into the list entries; a click marks an area of a slot, and the
 * command that follows acts on the marked slot and side. Loading goes through the side's
 * RackInstanceHost, which treats libraries and DirectX filters alike except when opening and
 * closing them. A plug-in must leave the engine before its window and instance are released, and
 * UpdateAsioEffects puts the chain right after each change.
 */
#include "plugins/fx_rack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/host.h"
#include "plugins/asio_engine.h"
#include "plugins/debug_trace.h"
#include "plugins/dx_rack_link.h"
#include "plugins/plugin_kinds.h"
#include "plugins/vst_folders.h"

namespace vrlp {

namespace {

constexpr size_t kTextField = 271;  // 272-character fields with their zero

std::string cut(const std::string& text, size_t max = kTextField) { return text.substr(0, std::min(text.size(), max)); }

// The proxy filter every interface of the filter layer registers: never an effect.
constexpr Clsid kClsidProxy = {0x1B, 0xA7, 0xCC, 0x17, 0xD7, 0xEC, 0xD0, 0x11,
                               0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96};

// Without a space, find gives npos and the whole name is the word.
std::string first_word(const std::string& name) { return name.substr(0, name.find(' ')); }

// Appends items to a menu level, a new column after every per_column items.
void append(std::vector<RackMenuItem>& level, RackMenuItem item, int32_t per_column) {
  // Decided before the item is added: with 32 per column, the items at positions 32 and 64 open
  // new columns and the first item never does.
  item.column_break = !level.empty() && level.size() % size_t(per_column) == 0;
  level.push_back(std::move(item));
}

RackMenuItem entry_item(const FXRACK::FXDATA& e) {
  RackMenuItem item;
  item.text = e.name;
  item.command = e.command;
  return item;
}

// Groups by distinct non-empty folder, in order of first appearance, then
// items: each group with its entries, then the entries without a folder.
void build_level(std::vector<FXRACK::FXDATA>& list, std::vector<FXRACK::MENU_GROUP>& groups,
                 std::vector<RackMenuItem>& level, int32_t& counter) {
  groups.clear();
  for (const auto& e : list) {
    if (e.folder.empty()) continue;
    if (std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return g.folder == e.folder; }))
      groups.push_back({0, e.folder});
  }
  for (auto& g : groups) {
    RackMenuItem item;
    item.text = g.folder;
    item.group = true;
    // With the counter at 100, a group of two entries skips 100, gives the entries 101 and 102,
    // and leaves 103 for what follows.
    ++counter;  // a group item takes a number without carrying it
    for (auto& e : list) {
      if (e.folder != g.folder) continue;
      e.command = counter++;
      append(item.items, entry_item(e), 32);
    }
    // The position the group is about to take in the level, so it has to be read before the
    // append.
    g.menu = int32_t(level.size());
    append(level, std::move(item), 48);
  }
  for (auto& e : list) {
    if (!e.folder.empty()) continue;
    e.command = counter++;
    append(level, entry_item(e), 48);
  }
}

}  // namespace

std::string clsid_text(const Clsid& id) {
  char text[40];
  // The first three fields are stored low byte first and printed high byte first, so stored bytes
  // 01 02 03 04 read 04030201; the last eight bytes keep their order. The text is 38 characters
  // and a zero, which fits the buffer.
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id[3],
                id[2], id[1], id[0], id[5], id[4], id[7], id[6], id[8], id[9], id[10], id[11], id[12], id[13], id[14],
                id[15]);
  return text;
}

// ---- the instance host -------------------------------------------------------

RackInstanceHost::RackInstanceHost(FXRACK& rack, int32_t chain_index) : rack_(rack), chain_index_(chain_index) {
  caption = "VST Rack";
  debug_log = [](const std::string& text) { debug_trace(text); };
}

// Closed here, while the overrides are still this object's.
RackInstanceHost::~RackInstanceHost() { vst_close(); }

intptr_t RackInstanceHost::answer_host_opcode(int32_t opcode, int32_t index, intptr_t value, void* ptr) {
  if (opcode == vst::audioMasterGetTime) {
    // One time record for the whole rack.
    rack_.time_info.flags = vst::kVstTempoValid;
    // Refreshed at each request, so a plug-in sees the current tempo. The sample rate in the
    // record is kept by UpdateSampleRate instead.
    rack_.time_info.tempo = rack_.tempo();
    return reinterpret_cast<intptr_t>(&rack_.time_info);
  }
  return VstHost::answer_host_opcode(opcode, index, value, ptr);
}

void RackInstanceHost::remove_from_engine() {
  // Without an effect record this side has nothing in the chain to take out.
  if (rack_.set_vst_effect && chain_effect()) rack_.set_vst_effect(chain_index_, nullptr, 0);
}

void RackInstanceHost::pump_messages() {
  if (rack_.view)
    rack_.view->process_messages();
  else
    vrlp::pump_messages();
  // Handling the messages may have changed the cursor, so a busy rack sets it again.
  if (rack_.busy && rack_.view) rack_.view->set_busy_cursor(true);
}

double RackInstanceHost::sample_rate() const { return rack_.sample_rate(); }
int32_t RackInstanceHost::engine_block_size() const { return rack_.engine_block_size(); }
double RackInstanceHost::current_tempo() const { return rack_.tempo(); }

void RackInstanceHost::select_program(int32_t p) {
  VstHost::select_program(p);
  // The window titles contain the program's name.
  rack_.update_titles();
}

void RackInstanceHost::show_loaded_program(int32_t c) {
  VstHost::show_loaded_program(c);
  rack_.update_titles();
}

// The rack's window menu; its program and bank items are not listed.
vst::VstHost::WindowCommands RackInstanceHost::window_commands() const {
  WindowCommands c;
  c.previous = 1087;
  c.next = 1088;
  c.load_program = 1085;
  c.load_bank = 1086;
  c.close = 1089;
  c.list_files = false;
  return c;
}

std::string& RackInstanceHost::program_bank_dir() {
  // Returned by reference, so with a sampler present the folder is read and changed directly in
  // its settings.
  return rack_.sampler ? rack_.sampler->LastProgramBankDir : VstHost::program_bank_dir();
}

const char* RackInstanceHost::open_library() {
  if (!is_dx()) return VstHost::open_library();
  const DxWrapperEntries& dx = rack_.dx_wrapper;
  // Checked before init, so this failure leaves no initialisation to undo.
  if (!dx.init || !dx.main) return "Can't load DLL!";
  // Remembered for free_instance, which calls the wrapper's done once for this init.
  dx_initialised = true;
  dx.init();
  // A filter has no library handle, but the field must be non-null: release_all and free_instance
  // read it to tell whether the instance is open.
  plugin.library = reinterpret_cast<void*>(uintptr_t(1));
  // Must precede the call of main, because the wrapper reads the id while it builds the effect.
  if (dx.set_clsid) dx.set_clsid(clsid);
  plugin.main = dx.main;
  return nullptr;
}

void RackInstanceHost::close_library() {
  // For a filter there is nothing to unload here; free_instance gives back the wrapper's
  // initialisation.
  if (!is_dx()) VstHost::close_library();
}

void RackInstanceHost::before_open() {
  if (rack_.sampler) rack_.sampler->save_settings_now();
}

// A DirectX filter is no library of its own.
void RackInstanceHost::keep_library() {
  if (!is_dx()) VstHost::keep_library();
}

// ---- the rack ------------------------------------------------------------------

FXRACK::FXRACK() {
  // The engine is made first, so it is still there when the rack goes at exit.
  (void)engine::attached();
  set_vst_effect = &vrasioSetVstEffect;
  connect_dx_wrapper(*this);
  time_info.sampleRate = 44100.0;
  time_info.tempo = 120.0;
  for (int32_t i = 0; i < kSlots; ++i) {
    SLOT& s = slots[i];
    // Rows are 30 high and 60 apart: slot 0 spans 28 to 58 and slot 1 spans 88 to 118. Areas 0 and
    // 1 belong to the left side, 2 and 3 to the right, an order the click and command handlers
    // count on.
    const int32_t top = 28 + 60 * i, bottom = 58 + 60 * i;
    s.areas[0] = {51, top, 250, bottom};
    s.areas[1] = {255, top, 285, bottom};
    s.areas[2] = {339, top, 538, bottom};
    s.areas[3] = {543, top, 573, bottom};
    s.bypass_rects[0] = {16, top, 46, bottom};
    s.bypass_rects[1] = {304, top, 334, bottom};
    // Slot i takes chain positions 2i + 2 and 2i + 3; slot 1, for example, has 4 on the left and 5
    // on the right.
    for (int32_t side = 0; side < 2; ++side) s.inst[side].host = std::make_unique<RackInstanceHost>(*this, 2 * i + 2 + side);
  }
}

FXRACK::~FXRACK() { release_all(); }

FXRACK& fx_rack() {
  static FXRACK rack;
  return rack;
}

double FXRACK::sample_rate() const { return sampler ? double(sampler->VST_samplerate.load()) : 44100.0; }

// The engine's block size: the one the driver runs at.
int32_t FXRACK::engine_block_size() const {
  // The sampler's size comes first; without a sampler the engine's is used if it is positive, else
  // 2048.
  if (sampler) return sampler->block_size;
  return engine::block_size() > 0 ? engine::block_size() : 2048;
}

double FXRACK::tempo() const { return sampler ? sampler->tempo : 120.0; }

ChainEffect* FXRACK::instance(int32_t index) const {
  // This index counts the rack's sides from 0, unlike the chain positions of instance_at: 5 means
  // the right side of slot 2.
  if (index < 0 || index >= 2 * kSlots) return nullptr;
  const INSTANCE& inst = slots[index / 2].inst[index % 2];
  return inst.loaded() ? inst.host->chain_effect() : nullptr;
}

FXRACK::INSTANCE* FXRACK::instance_at(int32_t chain_index) {
  // Positions 0 and 1 are not the rack's. The offset of 2 is even, so the remainder still gives
  // the side: 5 is slot (5 - 2) / 2 = 1, right.
  if (chain_index < 2 || chain_index >= 2 + 2 * kSlots) return nullptr;
  return &slots[(chain_index - 2) / 2].inst[chain_index % 2];
}

void FXRACK::set_busy(bool on) {
  busy = on;
  if (view) view->set_busy_cursor(on);
}

void FXRACK::repaint() {
  if (view) view->repaint();
}

// ---- showing and closing -----------------------------------------------------------

void FXRACK::show_rack() {
  if (view) view->set_bypass_item(bypass != 0);
  set_busy(true);
  enum_dx_effects();
  enum_vst_effects();
  // Has to follow both scans: it writes the command numbers into the entries, and on_command finds
  // an entry by them.
  build_menus();
  set_busy(false);
  for (auto& s : slots)
    for (auto& inst : s.inst)
      if (inst.loaded() && inst.reopen == 1) vst_open_window(inst);
}

void FXRACK::close_rack(int32_t x, int32_t y) {
  window_x = x;
  window_y = y;
  for (auto& s : slots)
    for (auto& inst : s.inst) {
      // Marks just the windows open at this moment, so show_rack can bring them back. The plug-ins
      // themselves stay loaded and in the chain.
      inst.reopen = 0;
      if (inst.host->plugin.window) {
        inst.reopen = 1;
        vst_close_window(inst);
      }
    }
}

// ---- engine -----------------------------------------------------------------------

void FXRACK::UpdateAsioEffects() {
  if (!set_vst_effect) return;
  // Position 0 carries the sampler's own effect and is set even when the rack is bypassed.
  set_vst_effect(0, sampler ? sampler->effect.load() : nullptr, 0);
  if (bypass) {
    for (int32_t c = 2; c < 2 + 2 * kSlots; ++c) set_vst_effect(c, nullptr, 0);
    return;
  }
  for (int32_t i = 0; i < kSlots; ++i) {
    SLOT& s = slots[i];
    const bool left = s.inst[0].loaded(), right = s.inst[1].loaded();
    // Mode 0 is a side alone in its slot; 1 and 2 are left and right when both are loaded. It
    // follows what is loaded, not what is bypassed, so bypassing one side does not make the other
    // take over both channels.
    const int32_t left_mode = right ? 1 : 0, right_mode = left ? 2 : 0;
    set_vst_effect(2 * i + 2, left && !s.bypass[0] ? s.inst[0].host->chain_effect() : nullptr, left_mode);
    set_vst_effect(2 * i + 3, right && !s.bypass[1] ? s.inst[1].host->chain_effect() : nullptr, right_mode);
  }
}

void FXRACK::UpdateSampleRate() {
  time_info.sampleRate = sample_rate();
  for (auto& s : slots)
    for (auto& inst : s.inst)
      if (inst.loaded()) inst.host->apply_samplerate(sample_rate());
}

void FXRACK::idle() {
  for (auto& s : slots)
    for (auto& inst : s.inst) {
      if (!inst.loaded()) continue;
      inst.host->dispatch(vst::effIdle);
      // Asked again because effIdle has just run plug-in code, which may have changed the
      // instance.
      if (inst.loaded() && inst.host->plugin.window) inst.host->dispatch(vst::effEditIdle);
    }
}

// ---- loading and releasing -------------------------------------------------------

bool FXRACK::vst_init(INSTANCE& inst) {
  RackInstanceHost& h = *inst.host;
  // Handed over at each load, since the rack may receive its window and dialog layers after the
  // hosts were made.
  h.windows = windows;
  h.dialogs = dialogs;
  return h.vst_open();
}

void FXRACK::free_instance(INSTANCE& inst) {
  RackInstanceHost& h = *inst.host;
  h.vst_close();
  inst.reopen = 0;
  // Each DirectX instance holds one initialisation of the wrapper and gives
  // back its own, so the filter layer stays up while another one lives.
  if (h.dx_initialised && !h.plugin.library) {
    // Cleared so that freeing this side again cannot give back an initialisation held by another
    // instance.
    h.dx_initialised = false;
    if (dx_wrapper.done) dx_wrapper.done();
  }
}

void FXRACK::release_side(int32_t slot, int32_t side) {
  INSTANCE& inst = slots[slot].inst[side];
  // Out of the engine first: once this returns the driver's thread no longer calls it.
  if (set_vst_effect) set_vst_effect(2 * slot + 2 + side, nullptr, 0);
  // The window goes before the effect, as the editor in it belongs to the effect.
  vst_close_window(inst);
  free_instance(inst);
}

void FXRACK::load_effect(int32_t slot, int32_t side) {
  vst_init(slots[slot].inst[side]);
  update_titles();
  // Run whether or not the plug-in opened: a side that is not loaded gets null, and the other
  // side's mode and title depend on this one.
  UpdateAsioEffects();
}

void FXRACK::unload_effect(int32_t slot, int32_t side) {
  release_side(slot, side);
  update_titles();
  UpdateAsioEffects();
}

void FXRACK::release_all() {
  for (int32_t i = 0; i < kSlots; ++i)
    for (int32_t side = 0; side < 2; ++side) {
      const vst::PluginInstance& p = slots[i].inst[side].plugin();
      // Any one of the three is enough, so an instance that was opened only part of the way is
      // released too.
      if (p.library || p.effect || p.window) release_side(i, side);
    }
}

// ---- window input -----------------------------------------------------------------

void FXRACK::on_mouse_move(int32_t x, int32_t y) {
  if (busy) {
    if (view) view->set_busy_cursor(true);
    return;
  }
  bool changed = false;
  for (auto& s : slots) {
    // Both count from 1, with 0 for none; the loops stop at the first hit.
    int32_t area = 0, hover = 0;
    for (int32_t a = 0; a < 4 && !area; ++a)
      if (s.areas[a].contains(x, y)) area = a + 1;
    for (int32_t b = 0; b < 2 && !hover; ++b)
      if (s.bypass_rects[b].contains(x, y)) hover = b + 1;
    // Repainting is left out while the pointer stays within the same area.
    changed = changed || area != s.area || hover != s.bypass_hover;
    s.area = area;
    s.bypass_hover = hover;
  }
  if (changed) repaint();
}

void FXRACK::on_left_click(int32_t x, int32_t y) {
  if (busy) {
    if (view) view->set_busy_cursor(true);
    return;
  }
  // All marks are cleared first, so at most one slot is marked when a menu command arrives.
  for (auto& s : slots) {
    s.area = 0;
    s.bypass_hover = 0;
  }
  for (auto& s : slots) {
    for (int32_t a = 0; a < 4; ++a) {
      if (!s.areas[a].contains(x, y)) continue;
      s.area = a + 1;
      repaint();
      // Areas 1 and 3 open the window of a loaded side. On an empty side, and in areas 2 and 4,
      // the click brings up the menu.
      if (s.area == 1 && s.inst[0].loaded()) {
        vst_open_window(s.inst[0]);
        return;
      }
      if (s.area == 3 && s.inst[1].loaded()) {
        vst_open_window(s.inst[1]);
        return;
      }
      if (view) view->popup_slot_menu(x, y);
      return;
    }
    for (int32_t b = 0; b < 2; ++b) {
      if (!s.bypass_rects[b].contains(x, y)) continue;
      s.bypass_hover = b + 1;
      repaint();
      s.bypass[b] = s.bypass[b] ? 0 : 1;
      // The engine takes the new bypass state here; the repaint after the loops shows it.
      UpdateAsioEffects();
    }
  }
  repaint();
}

void FXRACK::on_right_click(int32_t x, int32_t y) {
  if (busy) {
    if (view) view->set_busy_cursor(true);
    return;
  }
  for (auto& s : slots) s.area = 0;
  for (auto& s : slots)
    for (int32_t a = 0; a < 4; ++a)
      if (s.areas[a].contains(x, y)) {
        s.area = a + 1;
        repaint();
        if (view) view->popup_slot_menu(x, y);
        return;
      }
  repaint();
}

int32_t FXRACK::loaded_command(int32_t slot, int32_t side) const {
  if (slot < 0 || slot >= kSlots || side < 0 || side > 1) return 0;
  const SLOT& s = slots[slot];
  const INSTANCE& inst = s.inst[side];
  // Both are needed: the bit records that something was chosen for the side, loaded() that it
  // really opened.
  if (!(s.loaded & (1u << side)) || !inst.loaded()) return 0;
  if (inst.host->is_dx()) {
    // Matched by id here and by path below, because command numbers are given out afresh each time
    // the menus are built. 0 means no entry is in use.
    for (const FXDATA& e : dx_list)
      if (e.clsid == inst.host->clsid) return e.command;
    return 0;
  }
  for (const FXDATA& e : vst_list)
    if (!e.path.empty() && e.path == inst.plugin().path) return e.command;
  return 0;
}

void FXRACK::on_command(int32_t command) {
  // Areas 1 and 2 are the left side, 3 and 4 the right. Area 0 would also give left, so callers
  // test for a marked slot first.
  auto side_of = [](const SLOT& s) { return s.area <= 2 ? 0 : 1; };
  switch (command) {
    case cmRemove:
      set_busy(true);
      for (int32_t i = 0; i < kSlots; ++i) {
        SLOT& s = slots[i];
        if (!s.area) continue;
        const int32_t side = side_of(s);
        if (!(s.loaded & (1u << side))) continue;
        s.names[side] = "empty";
        // Bit 0 stands for the left side and bit 1 for the right, so removing the right one clears
        // the value 2.
        s.loaded &= ~(1u << side);
        unload_effect(i, side);
      }
      set_busy(false);
      repaint();
      return;
    case cmRemoveAll:
      set_busy(true);
      for (int32_t i = 0; i < kSlots; ++i) {
        for (int32_t side = 0; side < 2; ++side) {
          release_side(i, side);
          slots[i].names[side] = "empty";
          slots[i].loaded &= ~(1u << side);
          repaint();
          if (view) {
            view->sleep_ms(20);
            // Messages run in the middle of the removal; the mouse handlers see busy and return
            // without acting on half-cleared slots.
            view->process_messages();
          }
        }
        SLOT& s = slots[i];
        s.loaded = 0;
        s.area = 0;
        s.bypass[0] = s.bypass[1] = 0;
        s.bypass_hover = 0;
        for (auto& inst : s.inst) {
          // Only after both sides are released, since this overwrites the record that held their
          // library, effect and window.
          inst.host->plugin = vst::PluginInstance{};
          inst.host->clsid = Clsid{};
          inst.reopen = 0;
        }
      }
      update_titles();
      UpdateAsioEffects();
      set_busy(false);
      repaint();
      return;
    case cmClose:
      if (view) {
        view->show_main_window();
        view->close_rack();
      }
      return;
    case cmBypass:
      bypass = bypass ? 0 : 1;
      UpdateAsioEffects();
      if (view) view->set_bypass_item(bypass != 0);
      return;
    case cmShow:
      for (auto& s : slots)
        if (s.area) vst_open_window(s.inst[side_of(s)]);
      return;
    default:
      break;
  }
  const FXDATA* entry = nullptr;
  // One counter numbers both lists, so a command matches at most one entry and the order of the
  // searches does not matter. An unknown command is ignored.
  for (const auto& e : dx_list)
    if (e.command == command) {
      entry = &e;
      break;
    }
  if (!entry)
    for (const auto& e : vst_list)
      if (e.command == command) {
        entry = &e;
        break;
      }
  if (!entry) return;
  for (int32_t i = 0; i < kSlots; ++i) {
    SLOT& s = slots[i];
    if (!s.area) continue;
    const int32_t side = side_of(s);
    set_busy(true);
    // The old plug-in is released before name, path and id are replaced, so it is closed with the
    // data it was opened with.
    release_side(i, side);
    INSTANCE& inst = s.inst[side];
    s.names[side] = cut(entry->name);
    inst.host->plugin.name = cut(entry->name);
    inst.host->plugin.path = entry->path;
    inst.host->clsid = entry->clsid;
    s.loaded |= 1u << side;
    load_effect(i, side);
    set_busy(false);
    repaint();
    return;
  }
}

// ---- plug-in windows ------------------------------------------------------------

void FXRACK::vst_open_window(INSTANCE& inst) {
  if (view) view->set_busy_cursor(true);
  if (inst.loaded()) {
    // A second request closes the window, so the same click or command switches it on and off.
    if (inst.host->plugin.window) {
      vst_close_window(inst);
    } else {
      inst.host->windows = windows;
      inst.host->dialogs = dialogs;
      inst.host->create_window();
      update_titles();
    }
  }
  // Goes back to the rack's own state instead of simply off, as this may run in the middle of a
  // longer operation.
  if (view) view->set_busy_cursor(busy);
}

void FXRACK::vst_close_window(INSTANCE& inst) { inst.host->vst_close_window(); }

std::string FXRACK::window_title(int32_t slot, int32_t side) const {
  const SLOT& s = slots[slot];
  const bool left = s.inst[0].loaded(), right = s.inst[1].loaded();
  const INSTANCE& inst = s.inst[side];
  if (!inst.loaded()) return {};
  char text[600];
  const char* name = inst.host->plugin.name.c_str();
  const char* program = inst.host->plugin.program_title.c_str();
  // Slots are shown from 1 in three digits: the left side of slot 0 gives "001L" when both sides
  // are loaded, and plain "001" when it is alone.
  if (left && right)
    std::snprintf(text, sizeof text, side == 0 ? "%03iL %s  [%s] - Left channel" : "%03iR %s  [%s] - Right channel",
                  slot + 1, name, program);
  else
    std::snprintf(text, sizeof text, "%03i %s  [%s]", slot + 1, name, program);
  return cut(text);
}

void FXRACK::update_titles() {
  for (int32_t i = 0; i < kSlots; ++i)
    for (int32_t side = 0; side < 2; ++side) {
      INSTANCE& inst = slots[i].inst[side];
      if (inst.loaded() && inst.host->plugin.window) inst.host->plugin.window->set_caption(window_title(i, side));
    }
}

// ---- lists ------------------------------------------------------------------------

void FXRACK::enum_vst_effects() {
  vst_list.clear();
  // Shared by the folders of one pass and emptied before and after it, so nothing carries over to
  // the next scan.
  scanned_.clear();
  if (vst_folders)
    for (const std::string& folder : vst_folders()) scan_vst_folder(folder, "");
  scanned_.clear();
  // The rack offers effects: the libraries that say they are instruments
  // stay out (the sampler's "VST Instruments" offers them).
  std::vector<std::string> paths;
  for (const FXDATA& e : vst_list) paths.push_back(e.path);
  // kinds[i] describes vst_list[i], so the list must not change between collecting the paths and
  // the loop below.
  const std::vector<PluginKind> kinds = plugin_kinds(paths);
  size_t kept = 0;
  for (size_t i = 0; i < vst_list.size(); ++i) {
    if (kinds[i] == PluginKind::Instrument) continue;
    // Closes the gaps in place and keeps the order: with entry 1 of four left out, 2 and 3 move to
    // 1 and 2 and the list shrinks to three. The test avoids moving an entry onto itself.
    if (kept != i) vst_list[kept] = std::move(vst_list[i]);
    ++kept;
  }
  vst_list.resize(kept);
}

void FXRACK::scan_vst_folder(const std::string& folder, const std::string& menu_folder) {
  std::vector<FoundPlugin> found;
  // Only the room still left is offered. The difference is held at 0 before the cast, because a
  // negative one would turn into a huge size.
  scan_plugin_folder(folder, menu_folder, size_t(std::max<int32_t>(kMaxVstEntries - int32_t(vst_list.size()), 0)),
                     found, scanned_);
  for (FoundPlugin& f : found) {
    FXDATA e;
    e.name = cut(f.name);
    e.path = std::move(f.path);
    e.folder = std::move(f.folder);
    vst_list.push_back(std::move(e));
  }
}

void FXRACK::enum_dx_effects() {
  dx_list.clear();
  if (!dx_filters) return;
  std::vector<DxFilterInfo> filters = dx_filters();
  if (int32_t(filters.size()) > kMaxDxFilters) filters.resize(size_t(kMaxDxFilters));
  for (const DxFilterInfo& f : filters) {
    if (!f.readable || f.clsid == kClsidProxy || f.soft_synth) continue;
    if (!f.has_filter_key) continue;
    // Tested after the exclusions, so filters that are skipped use up no room in the list.
    if (int32_t(dx_list.size()) >= kListSize) break;
    FXDATA e;
    e.name = cut(f.friendly_name);
    e.clsid = f.clsid;
    e.clsid_text = clsid_text(f.clsid);
    // The folder joins up to three parts with spaces: "A", "B" and "2" give "A B 2". It stays
    // empty only when all three are empty.
    e.folder = cut(f.process, 255);
    if (!f.installer.empty()) e.folder += " " + cut(f.installer, 255);
    if (!f.version.empty()) e.folder += " " + cut(f.version, 255);
    dx_list.push_back(std::move(e));
  }
  // Filters without a folder of their own are grouped by a first word they share.
  for (size_t i = 0; i < dx_list.size(); ++i) {
    if (!dx_list[i].folder.empty()) continue;
    const std::string word = first_word(dx_list[i].name);
    for (size_t j = i + 1; j < dx_list.size(); ++j) {
      if (!dx_list[j].folder.empty()) continue;
      // "Blue Delay" and "Blue Hall" both go to the folder "Blue"; a word of one or two characters
      // groups nothing. The inner loop runs on after a match, so a third "Blue" joins as well,
      // while a word found once leaves its folder empty.
      if (word.size() > 2 && first_word(dx_list[j].name) == word) dx_list[i].folder = dx_list[j].folder = word;
    }
  }
}

void FXRACK::build_menus() {
  dx_menu.clear();
  popup_menu.clear();
  // Passed by reference through both calls, so the library entries are numbered on from the last
  // filter.
  int32_t counter = kFirstCommand;
  build_level(dx_list, dx_groups, dx_menu, counter);
  build_level(vst_list, vst_groups, popup_menu, counter);
}

}  // namespace vrlp
