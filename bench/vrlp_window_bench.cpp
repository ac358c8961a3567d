// vrlp_window_bench BANKFILE KEY [RUNS]
// Times converting one bank to destination KEY ("dlsBank", "sfzet_wave",
// ...) twice in one process: through the conversion driver alone, as the
// measuring program runs it, and through the main window's own CONVERT
// path: the bank clicked in the bank list, the destination ticked in its
// menu, the Convert button pressed, with the progress window shown and its
// status list filled. Prints the best of RUNS runs (default 3) of each and
// the window's time as a multiple of the driver's, with and without the
// fixed waits the conversion makes before each bank for the progress window
// to show (50 ms before the first, 10 ms before each later one).
// Runs offscreen (QT_QPA_PLATFORM=offscreen is set when unset).
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/convert/dest_keys.h"
#include "app/convert/driver.h"
#include "app/convert/interfaces.h"
#include "app/convert/writer_registry.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/progress_windows.h"
#include "app/settings_store.h"
#include "model/bank_model.h"
#include "platform/host.h"

namespace {

namespace fs = std::filesystem;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The save dialog answered as a user would: the offered name in out_folder.
struct FolderAnswer : vrlp::convert::ISaveDialog {
  std::string folder;
  bool run(const vrlp::convert::SaveDialogRequest& r, std::string& chosen) override {
    chosen = folder + "/" + (r.file_name.empty() ? "output" : r.file_name);
    return true;
  }
};

// Every message box answered with its first button, counted.
struct QuietBoxes : vrlp::IMessageBox {
  int shown = 0;
  int show(const std::string& text, const std::string&, int) override {
    ++shown;
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return vrlp::IDOK;
  }
  int choose(const std::string& text, const std::string&, const std::vector<std::string>&) override {
    ++shown;
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return 1;
  }
};

void fresh(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
}

uintmax_t bytes_in(const std::string& folder) {
  uintmax_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// The window's message pump, timed: the waits the conversion makes before
// each bank for the progress window to show, and the pumps between items.
struct TimedPump : vrlp::IMessagePump {
  vrlp::IMessagePump* real = nullptr;
  double pumps = 0, waits = 0;
  void process_messages() override {
    const auto t0 = std::chrono::steady_clock::now();
    real->process_messages();
    pumps += seconds_since(t0);
  }
  void wait_for_messages(uint32_t ms) override {
    const auto t0 = std::chrono::steady_clock::now();
    real->wait_for_messages(ms);
    waits += seconds_since(t0);
  }
  bool escape_pressed() override { return real->escape_pressed(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vrlp_window_bench BANKFILE KEY [RUNS]\n");
    return 2;
  }
  const std::string bank = fs::absolute(argv[1]).string(), key = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const vrlp::formats::DestKey* dest = vrlp::convert::find_dest_key(key);
  if (!fs::is_regular_file(bank) || !dest) {
    std::fprintf(stderr, "no bank file %s or no destination key %s\n", bank.c_str(), key.c_str());
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string scratch = fs::temp_directory_path().string() + "/vrlp_window_bench_" + std::to_string(long(getpid()));
  fresh(scratch);
  {
    // The bank is read once first, so that neither path pays for the disc.
    std::ifstream in(bank, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The window is made first, so that both paths convert with the settings
  // a new user starts with.
  QApplication app(argc, argv);
  fs::create_directories(scratch + "/settings");
  vrlp::set_data_folder_override(scratch + "/settings");
  create_forms();
  QuietBoxes boxes;

  // The driver alone: no window to report to.
  const vrlp::Host window_host = vrlp::host();
  vrlp::host() = vrlp::Host{&boxes, nullptr, nullptr, nullptr};
  double driver = 1e30;
  uintmax_t driver_bytes = 0;
  for (int r = 0; r < runs; ++r) {
    const std::string out = scratch + "/driver";
    fresh(out);
    const auto t0 = std::chrono::steady_clock::now();
    const vrlp::convert::RunResult res = vrlp::convert::convert_bank_headless(
        Form1->Bank(), bank, key, out, vrlp::convert::program_writers(), vrlp::convert::model_ops());
    driver = std::min(driver, seconds_since(t0));
    if (!res.ran || res.banks_failed || res.files_failed) {
      std::fprintf(stderr, "the driver's run failed\n");
      return 1;
    }
    driver_bytes = bytes_in(out);
  }
  vrlp::host() = window_host;
  vrlp::host().message_box = &boxes;

  // The window's path.
  FolderAnswer answer;
  TForm1& f = *Form1;
  f.resize(1100, 700);
  f.Show();
  app.processEvents();
  f.FPathList = {{false, bank}};
  f.ListBox1->Clear();
  f.ListBox1->addItem(QString::fromStdString(fs::path(bank).filename().string()));
  f.ListBox1->SetItemIndex(0);
  f.ListBox1Click();
  app.processEvents();
  if (f.FBankIndex != 0 || f.Document().bank().preset_count == 0) {
    std::fprintf(stderr, "the window did not load the bank\n");
    return 1;
  }
  if (vcl::TMenuItem* item = f.Menu(dest->menu_item)) item->Click();
  if (f.FDestFormat != key) {
    std::fprintf(stderr, "the window's destination menu did not take %s\n", key.c_str());
    return 1;
  }
  f.SaveDialogOverride = &answer;
  TimedPump timed;
  timed.real = vrlp::host().pump;
  vrlp::host().pump = &timed;
  double window = 1e30, waits = 0, pumps = 0;
  uintmax_t window_bytes = 0;
  size_t lines = 0;
  for (int r = 0; r < runs; ++r) {
    answer.folder = scratch + "/window";
    fresh(answer.folder);
    f.ListBox1->item(0)->setSelected(true);
    timed.waits = timed.pumps = 0;
    const auto t0 = std::chrono::steady_clock::now();
    f.SpeedButton4Click();
    const double t = seconds_since(t0);
    if (t < window) {
      window = t;
      waits = timed.waits;
      pumps = timed.pumps;
    }
    lines = Form4->status_count();
    window_bytes = bytes_in(answer.folder);
    if (Form4->isVisible()) Form4->Close();
    app.processEvents();
  }
  vrlp::host().pump = timed.real;
  f.SaveDialogOverride = nullptr;
  std::printf("%s -> %s, best of %d\n", fs::path(bank).filename().string().c_str(), key.c_str(), runs);
  std::printf("driver alone  %8.3f s   %ju bytes\n", driver, driver_bytes);
  std::printf("window        %8.3f s   %ju bytes, %zu status lines\n", window, window_bytes, lines);
  std::printf("  of which    %8.3f s   waiting before the banks for the progress window to show\n", waits);
  std::printf("              %8.3f s   in the message pumps between items\n", pumps);
  std::printf("ratio         %8.2f   (%.2f without the waits)\n", window / driver, (window - waits) / driver);
  const bool ok = boxes.shown == 0 && window_bytes == driver_bytes;
  if (!ok) std::fprintf(stderr, "the two paths differ (%d messages)\n", boxes.shown);
  f.FormClose();
  f.FormDestroy();
  destroy_forms();
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return ok ? 0 : 1;
}
