// Shared by the plug-in host tests: paths of the test plug-ins, their call
// record, and fakes of the editor windows and file dialogs.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugins/vst_host.h"
#include "test_plugin/plugin_calls.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

inline std::string test_plugin(const std::string& name) { return std::string(VRLP_TEST_PLUGIN_DIR) + "/" + name + ".so"; }

// A copy of the test plug-in name in dir, under the same file name: a test
// that checks a library is unloaded needs one that no other test of the run
// has loaded (a library whose editor was asked stays loaded for the rest of
// the run).
inline std::string own_copy_of_plugin(const std::string& name, const TempDir& dir) {
  const std::string to = dir.file(name + ".so");
  std::filesystem::copy_file(test_plugin(name), to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

// The calls the test plug-ins received, optionally only those starting with prefix.
inline std::vector<std::string> plugin_calls(const std::string& prefix = "") {
  std::vector<std::string> out;
  for (int i = 0; i < vrlp_plugin_call_count(); ++i) {
    std::string c = vrlp_plugin_call_at(i);
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  }
  return out;
}

// The calls without the parameter queries, which every open repeats per parameter.
inline std::vector<std::string> plugin_calls_but_parameters() {
  std::vector<std::string> out;
  for (const std::string& c : plugin_calls())
    if (c.rfind("effGetParam", 0) != 0) out.push_back(c);
  return out;
}

// Keeps the library at path mapped for the rest of the process, also after a
// host unloads it, so that the sanitizer build's leak report can name the
// plug-in a leak of its own comes from.
inline void keep_mapped(const std::string& path) {
  static std::vector<void*> resident;
  resident.push_back(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

// True while the library at path is loaded in this process.
inline bool library_loaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

class FakeEditorWindow : public vst::IEditorWindow {
 public:
  vst::EditorWindowRequest request;
  int32_t width = 0, height = 0, x = 0, y = 0;
  bool shown = false;
  std::string caption;
  bool* destroyed = nullptr;
  ~FakeEditorWindow() override {
    if (destroyed) *destroyed = true;
  }
  void* native_parent() override { return this; }
  void set_client_size(int32_t w, int32_t h) override {
    width = w;
    height = h;
  }
  int32_t client_width() const override { return width; }
  int32_t client_height() const override { return height; }
  int32_t left() const override { return x; }
  int32_t top() const override { return y; }
  void show() override { shown = true; }
  void set_caption(const std::string& text) override { caption = text; }
};

class FakeEditorWindows : public vst::IEditorWindows {
 public:
  bool embed = true;
  FakeEditorWindow* last = nullptr;
  int32_t place_x = 0, place_y = 0;  // where the fake puts a centred window
  bool can_embed() const override { return embed; }
  std::unique_ptr<vst::IEditorWindow> create(const vst::EditorWindowRequest& request) override {
    auto w = std::make_unique<FakeEditorWindow>();
    w->request = request;
    w->caption = request.caption;
    w->width = request.width;
    w->height = request.height;
    w->x = request.x || request.y ? request.x : place_x;
    w->y = request.x || request.y ? request.y : place_y;
    last = w.get();
    return w;
  }
};

class FakeFileDialogs : public vst::IFileDialogs {
 public:
  std::vector<vst::FileDialogRequest> asked;
  std::vector<std::string> answer;  // empty: the user cancels
  bool run(const vst::FileDialogRequest& request, std::vector<std::string>& chosen) override {
    asked.push_back(request);
    chosen = answer;
    return !answer.empty();
  }
};

// Installs the host-service fakes, clears the plug-in call record and gives a
// host with fake windows and dialogs; the host closes its plug-in first.
class PluginTest : public ::testing::Test {
 protected:
  HostFixture services;
  FakeEditorWindows windows;
  FakeFileDialogs dialogs;
  vst::VstHost host;

  PluginTest() {
    vrlp_plugin_calls_clear();
    host.windows = &windows;
    host.dialogs = &dialogs;
  }
  ~PluginTest() override { host.vst_close(); }

  bool open(const std::string& path) {
    host.plugin.path = path;
    host.plugin.name = vst::path_stem(path);
    return host.vst_open();
  }
  intptr_t call_host(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
    return vst::VstHost::VstAudioMasterCallback(host.plugin.effect, opcode, index, value, ptr, 0);
  }
};

}  // namespace vrlp::test
