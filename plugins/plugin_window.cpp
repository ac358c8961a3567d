/*
 * Works the parameter list and programs menu of a plug-in window on the state held in its VstHost.
 * Layout writes each shown record's bar rectangle and visible flag, and a press is tested against
 * those, so rows must be laid out before the mouse can hit them. A press picks the parameter that
 * later moves change, until release clears it. Menu commands, wheel steps and keys are passed on
 * to the host.
 */
#include "plugins/plugin_window.h"

#include <algorithm>
#include <cmath>

#include "plugins/program_file.h"

namespace vrlp::vst {

namespace {

// Zero when all parameters fit on one page.
int32_t last_first_row(const ParameterView& view) { return std::max(view.param_count() - view.param_page, 0); }

}  // namespace

// The page counts whole rows only: a height of 505 gives 503 / 25 = 20. With 30 parameters and the
// first row at 15, 15 + 20 passes the end, so the first row moves back to 10.
void size_parameter_view(ParameterView& view, int32_t client_height) {
  view.param_page = std::max((client_height - 2) / kParameterRowHeight, 0);
  if (view.param_scroll + view.param_page > view.param_count()) view.param_scroll = last_first_row(view);
  view.param_scroll = std::max(view.param_scroll, 0);
}

void scroll_parameter_view(ParameterView& view, ScrollCode code, int32_t thumb) {
  int32_t row = view.param_scroll;
  switch (code) {
    case ScrollCode::LineUp: row -= 1; break;
    case ScrollCode::LineDown: row += 1; break;
    case ScrollCode::PageUp: row -= view.param_page; break;
    case ScrollCode::PageDown: row += view.param_page; break;
    case ScrollCode::Track: row = thumb; break;
  }
  view.param_scroll = std::clamp(row, 0, last_first_row(view));
}

ScrollRange parameter_scroll_range(const ParameterView& view) {
  // The maximum is the last row's index, not the last scroll position: 30 parameters with a page
  // of 20 give 0 to 29, while the position itself stops at 10.
  return {std::max(view.param_count() - 1, 0), view.param_page, view.param_scroll};
}

std::vector<ParameterRow> layout_parameter_rows(ParameterView& view, int32_t width, int32_t height) {
  // Rows scrolled out of view keep their old rectangles, so without this reset a press could hit
  // them.
  for (ParameterRecord& r : view.records) r.visible = 0;
  std::vector<ParameterRow> rows;
  const int32_t count = view.param_count();
  // The extra row covers the strip left at the bottom when the height is not a whole number of
  // rows.
  const int32_t shown = std::max((height - 2) / kParameterRowHeight, 0) + 1;
  for (int32_t r = 0; r < shown; ++r) {
    const int32_t k = view.param_scroll + r;
    ParameterRow row;
    row.top = r * kParameterRowHeight;
    if (k >= count) {
      rows.push_back(row);  // the grey rest below the last parameter
      break;
    }
    ParameterRecord& rec = view.records[size_t(k)];
    row.parameter = k;
    // The full bar is 224 less than the width: the 200 before the bar and 24 more. At width 424 a
    // value of 0.25 fills 50 pixels.
    const double length = std::round(double(width - 224) * double(rec.value));
    row.bar_length = int32_t(std::clamp(length, 0.0, double(std::max(width - 224, 0))));
    rec.rect[0] = kParameterBarLeft;
    rec.rect[1] = row.top + 2;
    rec.rect[2] = width;
    rec.rect[3] = row.top + kParameterRowHeight;
    rec.visible = 1;
    rows.push_back(row);
  }
  return rows;
}

void set_parameter_from_x(VstHost& host, int32_t index, int32_t x) {
  AEffect* e = host.plugin.effect;
  ParameterView& view = host.plugin.params;
  if (!e || index < 0 || index >= view.param_count()) return;
  const ParameterRecord& r = view.records[size_t(index)];
  // The same span as the painted bar, taken from the rectangle the last layout stored. At width
  // 424 it is 200, so x = 261 gives (261 - 200 - 11) / 200 = 0.25. A bar with no span gives 0.
  const double span = double(r.rect[2]) - r.rect[0] - 24;
  double value = span > 0 ? (double(x) - r.rect[0] - 11) / span : 0.0;
  if (std::isnan(value)) value = 0.0;
  value = std::clamp(value, 0.0, 1.0);
  if (e->setParameter) e->setParameter(e, index, float(value));
  host.read_parameter(index);
}

bool press_parameter(VstHost& host, int32_t x, int32_t y) {
  if (!host.plugin.loaded()) return false;
  ParameterView& view = host.plugin.params;
  // Cleared first, so that a press that misses the bars leaves no earlier drag running.
  view.param_drag = -1;
  view.press_x = x;
  for (int32_t i = 0; i < view.param_count(); ++i) {
    const ParameterRecord& r = view.records[size_t(i)];
    // The top and bottom edges are excluded: the first row's bar spans 2 to 25 and takes y from 3
    // to 24.
    if (r.visible && x >= r.rect[0] && x <= r.rect[2] && y > r.rect[1] && y < r.rect[3]) {
      view.param_drag = i;
      break;
    }
  }
  if (view.param_drag < 0) return false;
  set_parameter_from_x(host, view.param_drag, x);
  return true;
}

bool drag_parameter(VstHost& host, int32_t x) {
  if (!host.plugin.loaded()) return false;
  ParameterView& view = host.plugin.params;
  // The upper bound matters when the parameter list has shrunk since the press.
  if (view.param_drag < 0 || view.param_drag >= view.param_count() || x == view.press_x) return false;
  set_parameter_from_x(host, view.param_drag, x);
  return true;
}

void release_parameter(VstHost& host) { host.plugin.params.param_drag = -1; }

std::vector<ProgramMenuItem> program_menu_items(const PluginInstance& plugin) {
  std::vector<ProgramMenuItem> items;
  for (int32_t n = 0; n < plugin.program_count(); ++n) {
    ProgramMenuItem item;
    item.command = kProgramCommand + n;
    item.text = plugin.programs[size_t(n)];
    item.checked = n == plugin.current_program;
    item.new_column = n > 0 && n % kProgramMenuColumn == 0;
    items.push_back(std::move(item));
  }
  return items;
}

void load_program_file(VstHost& host, bool bank) {
  if (!host.plugin.loaded()) return;
  load_program_file(host, bank, host.program_bank_dir(), host.caption);
}

// At the first or last program, previous and next change nothing but still return true, since the
// command is the window's own.
bool plugin_window_command(VstHost& host, int32_t command) {
  if (!host.plugin.loaded()) return false;
  const VstHost::WindowCommands c = host.window_commands();
  const int32_t current = host.plugin.current_program, count = host.plugin.program_count();
  if (command == c.previous) {
    if (current > 0) host.select_program(current - 1);
  } else if (command == c.next) {
    if (current + 1 < count) host.select_program(current + 1);
  } else if (command >= kProgramCommand && command < kProgramCommand + count) {
    host.select_program(command - kProgramCommand);
  } else if (command == c.load_program || command == c.load_bank) {
    load_program_file(host, command == c.load_bank);
  } else if (command == c.close) {
    host.vst_close_window();
  } else {
    return false;
  }
  return true;
}

void send_wheel(VstHost& host, int32_t delta) {
  if (!host.plugin.loaded() || delta == 0) return;
  // Only the sign of delta counts, so a large delta still sends one step.
  host.dispatch(effVendorSpecific, 0x73744341, 0x57686565, nullptr, delta > 0 ? 1.0f : -1.0f);
}

void send_key(VstHost& host, bool down, int32_t virtual_key, KeyModifiers modifiers) {
  if (!host.plugin.loaded()) return;
  VstKeyCode key{};
  translate_key(virtual_key, modifiers, key);
  host.dispatch(down ? effEditKeyDown : effEditKeyUp, key.character, key.virt, nullptr, float(key.modifier));
}

}  // namespace vrlp::vst
