// The main window shown offscreen for the sample-panel tests: made on a
// private settings folder and destroyed whatever a test's outcome, with a
// known sample put straight into the view buffers.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <string>
#include <vector>

#include "app/edit/autoloop.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/panel/wave_math.h"
#include "app/settings_store.h"
#include "model/bank_model.h"
#include "model/edit_script.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"

namespace panel_test {

using vrlp::test::app;

namespace pm = vrlp::panel;

// The main window on a private settings folder, shown at a fixed size;
// closed and destroyed again whatever the test's outcome.
struct PanelWindow : ::testing::Test {
  vrlp::test::TempDir dir;
  int32_t saved_grid = nowe.grid;
  TForm1* f = nullptr;
  void SetUp() override {
    app();
    vrlp::set_data_folder_override(dir.path());
    create_forms();
    f = Form1;
    f->resize(1100, 700);
    f->Show();
    app().processEvents();
  }
  void TearDown() override {
    f->FormClose();
    f->FormDestroy();
    destroy_forms();
    nowe.grid = saved_grid;
    autoloop.reset();
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }
  // The colour of a pixel of the sample panel, in panel coordinates.
  vcl::TColor panel_pixel(int x, int y) {
    return vcl::from_qcolor(QColor(f->PaintBox1->Backing().pixel(x, y - f->PaintBox1->Top())));
  }
};

inline std::string shot_path(const char* name) { return std::string(VRLP_BINARY_DIR) + "/" + name; }

inline std::vector<uint8_t> words(const std::vector<int16_t>& w) {
  std::vector<uint8_t> b;
  for (int16_t v : w) {
    b.push_back(uint8_t(uint16_t(v) & 0xFF));
    b.push_back(uint8_t(uint16_t(v) >> 8));
  }
  b.resize(b.size() + 256);
  return b;
}

constexpr vcl::TColor rgb(int r, int g, int b) { return vcl::RGBColor(r, g, b); }

// A bank of one sample (and its right half when right is given) shown in the
// panel as the sample list would show it, with the play panel 39 pixels high
// at the panel's bottom.
struct KnownSample : PanelWindow {
  int W = 0, O = 0, N = 0, P = 0, h = 0;
  // One preset of one full-range layer holding one zone of a 50,000-frame
  // sample named name; returns the zone.
  ZONEDATA& one_zone_preset(const char* name) {
    f->Bank().allocate(1, 2, 1, 1);
    f->Bank().sample_count = f->Bank().layer_count = f->Bank().zone_count = f->Bank().preset_count = 1;
    f->Bank().samples[0].data_bytes = 100000;
    set_text(f->Bank().samples[0].output_name, name);
    f->Bank().presets[1].layer_list = reflist::layer_token(0);
    f->Bank().layers[0].gens[GEN_KEY_RANGE] = f->Bank().layers[0].gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
    f->Bank().layers[0].zone_list = reflist::zone_token(0);
    f->Bank().zones[0].sample = 0;
    return f->Bank().zones[0];
  }
  void show(const std::vector<int16_t>& left, const std::vector<int16_t>& right = {}) {
    const uint32_t n = right.empty() ? 1 : 2;
    f->Bank().allocate(n, 2, 1, n);
    f->Bank().sample_count = n;
    f->Bank().source_format = SOURCE_SF2;
    for (uint32_t i = 0; i < n; ++i) {
      SAMPLEDATA& s = f->Bank().samples[i];
      s.bits = 16;
      s.channels = int16_t(n);
      s.rate = 44100;
      s.data_bytes = int32_t(left.size() * 2);
      set_text(s.name, i ? "Right" : "Left");
      set_text(s.output_name, i ? "Right" : "Left");
    }
    if (n == 2) {
      f->Bank().samples[0].partner = 2;
      f->Bank().samples[1].partner = 1;
    }
    f->ViewBuffers().left = words(left);
    f->ViewBuffers().left_bytes = uint32_t(left.size() * 2);
    f->ViewBuffers().right = right.empty() ? std::vector<uint8_t>() : words(right);
    f->ViewBuffers().right_bytes = uint32_t(right.size() * 2);
    f->FCurPreset = 0;
    f->FCurSample = 0;
    f->FEmptyPanelNode = -1;
    f->InvalidateWaveCache();
    f->ResetZoom();
    f->Panel_play->SetBounds(0, f->Panel1->ClientHeight() - 39, f->Panel1->ClientWidth(), 39);
    f->Panel_play->Show();
    W = f->Panel1->ClientWidth();
    O = pm::kWaveTop + 4;
    N = f->Panel_play->Top() - f->PaintBox1->Top() + 14 - 24;
    P = (O + N) / 2;
    h = N - O - 10;
  }
  void paint() { f->PaintBox1->repaint(); }
  int x_of(int64_t frame, int64_t frames) { return int((W - 4) * frame / frames); }
};

}  // namespace panel_test
