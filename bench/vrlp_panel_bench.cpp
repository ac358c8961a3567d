// vrlp_panel_bench [SECONDS] [WIDTH]
// Times the sample panel's paint of a stereo pair of SECONDS seconds at
// 44100 Hz (default 60) in a sample panel WIDTH pixels wide (default 1000):
// the first paint, which fills the column cache from the audio, and the
// repaints that only move markers, loops or the level and reuse it.
// Runs offscreen (QT_QPA_PLATFORM=offscreen is set when unset).
#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "model/bank_model.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<uint8_t> sine(uint32_t frames, double hz) {
  std::vector<uint8_t> b(size_t(frames) * 2 + 256);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t v = int16_t(std::lround(20000.0 * std::sin(6.283185307179586 * hz * i / 44100.0)));
    b[2 * size_t(i)] = uint8_t(uint16_t(v) & 0xFF);
    b[2 * size_t(i) + 1] = uint8_t(uint16_t(v) >> 8);
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const int width = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (!(seconds > 0) || width < 100) {
    std::fprintf(stderr, "usage: vrlp_panel_bench [SECONDS] [WIDTH >= 100]\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const std::string folder = std::filesystem::temp_directory_path().string() + "/vrlp_panel_bench_" +
                             std::to_string(long(getpid()));
  std::filesystem::create_directories(folder);
  vrlp::set_data_folder_override(folder);
  create_forms();
  TForm1& f = *Form1;
  f.resize(width + 617, 700);  // the three list columns take 601 + 16 pixels
  f.Show();
  app.processEvents();

  const uint32_t frames = uint32_t(seconds * 44100);
  SF2& bank = f.Document().bank();
  bank.allocate(2, 2, 1, 2);
  bank.sample_count = 2;
  for (int i = 0; i < 2; ++i) {
    SAMPLEDATA& s = bank.samples[size_t(i)];
    s.bits = 16;
    s.channels = 2;
    s.rate = 44100;
    s.data_bytes = int32_t(frames * 2);
    s.loop_mode = 1;
    s.loop_start = int32_t(frames / 4);
    s.loop_end = int32_t(frames / 2);
    s.partner = int16_t(2 - i);
  }
  SAMPLEBUFFERS& view = f.Document().view_buffers();
  view.left = sine(frames, 440);
  view.right = sine(frames, 660);
  view.left_bytes = view.right_bytes = frames * 2;
  f.FCurSample = 0;
  f.FEmptyPanelNode = -1;
  f.Panel_play->SetBounds(0, f.Panel1->ClientHeight() - 39, f.Panel1->ClientWidth(), 39);
  f.Panel_play->Show();

  auto t0 = std::chrono::steady_clock::now();
  f.InvalidateWaveCache();
  f.PaintSamplePanel(0);
  const double first = ms_since(t0);
  const int repaints = 20;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < repaints; ++i) {
    bank.samples[0].loop_start += 100;  // a loop drag: the cache stays valid
    f.PaintSamplePanel(0);
  }
  const double again = ms_since(t0) / repaints;
  std::printf("panel %d px, %.1f s stereo at 44100 Hz: first paint %.1f ms, repaint %.1f ms\n",
              f.Panel1->ClientWidth(), seconds, first, again);

  f.FormClose();
  f.FormDestroy();
  destroy_forms();
  vrlp::set_data_folder_override({});
  vrlp::settings_store().set_path({});
  std::filesystem::remove_all(folder);
  return 0;
}
