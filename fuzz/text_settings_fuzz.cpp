// The settings file as any text: every query of the store, every loader of
// the main window's values, then a change written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/main_window/state.h"
#include "app/settings_store.h"
#include "app/settings_values.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = vrlp::fuzz::temp_folder();
  if (folder.empty()) return 0;
  const std::string path = folder + "/vrlp.ini";
  if (!vrlp::fuzz::put_file(path, data, size)) return 0;

  vrlp::SettingsStore store(path);
  TForm1Data state;
  SETTINGS settings;
  vrlp::load_language(store, size & 1);
  vrlp::load_image_list(store, state);
  vrlp::load_settings(store, state, settings);
  vrlp::load_driver_settings(store, state, [] {});
  vrlp::load_splitters(store, state);
  vrlp::load_window_layout(store, state, 1280, 1024);
  store.query_text("SoundFormat", 5);
  store.query_int("MiddleC");

  vrlp::settings_store().set_path(path);
  char text[9];
  uint32_t type = REG_SZ, n = 8;
  ini_query_value(0, "destFormat", nullptr, &type, text, &n);
  int32_t value = 0;
  type = REG_DWORD;
  n = sizeof value;
  ini_query_value(0, "AudioVol", nullptr, &type, &value, &n);

  // Writes sync the file, which is slow: one input in eight goes that far.
  if (size % 8 == 0) {
    store.write_line("Language", "pl");
    store.delete_value("MiddleC");
    store.query_text("Language");
  }
  return 0;
}
