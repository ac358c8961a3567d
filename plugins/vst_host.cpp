#include "plugins/vst_host.h"

#include <dlfcn.h>
#include <fenv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "plugins/effect_slot.h"

namespace vrlp::vst {

namespace {

// Which host a calling effect belongs to. Written on the GUI thread only;
// read by host calls from any thread, so each entry publishes its host before
// its effect.
struct HostEntry {
  std::atomic<AEffect*> effect{nullptr};
  std::atomic<VstHost*> host{nullptr};
};
HostEntry g_hosts[64];
// The host whose plug-in's entry is running on this thread: the effect
// calling then is not known yet.
thread_local VstHost* t_opening = nullptr;

// The vendor text buffer and the refusal flag: one for every host.
char g_vendor[64] = "steinberg";
std::atomic<bool> g_refused{false};

void register_effect(AEffect* effect, VstHost* host) {
  for (auto& e : g_hosts) {
    if (!e.effect.load()) {
      e.host.store(host);
      e.effect.store(effect);
      return;
    }
  }
}

void unregister_effect(AEffect* effect) {
  for (auto& e : g_hosts) {
    if (e.effect.load() == effect) {
      e.effect.store(nullptr);
      e.host.store(nullptr);
    }
  }
}

// Answers the calls of an effect no host knows: the host-wide answers, no pump.
class UnknownCaller : public VstHost {
 protected:
  void pump_messages() override {}
};

VstHost* find_host(AEffect* effect) {
  if (effect) {
    for (auto& e : g_hosts)
      if (e.effect.load() == effect)
        if (VstHost* h = e.host.load()) return h;
  }
  if (t_opening) return t_opening;
  static UnknownCaller unknown;
  return &unknown;
}

// Copies a text of at most max bytes that need not end in a zero byte.
std::string bounded_text(const char* text, size_t max) {
  if (!text) return {};
  return std::string(text, strnlen(text, max));
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

}  // namespace

// A call into the plug-in on the GUI thread. A close asked for while one is
// running is carried out when the outermost one has returned.
class PluginCall {
 public:
  explicit PluginCall(VstHost& host) : host_(host) { ++host_.call_depth_; }
  ~PluginCall() {
    if (--host_.call_depth_ == 0 && host_.close_pending_) {
      host_.close_pending_ = false;
      host_.close_now();
    }
  }

 private:
  VstHost& host_;
};

// The plug-in in the engine's chain: audio calls go straight to the plug-in,
// dispatcher calls on the GUI thread through the host.
class HostedEffect final : public ChainEffect {
 public:
  HostedEffect(VstHost& host, AEffect* effect) : host_(host), slot_(effect) {}
  int32_t unique_id() const override { return slot_.unique_id(); }
  int32_t flags() const override { return slot_.flags(); }
  int32_t num_outputs() const override { return slot_.num_outputs(); }
  int32_t initial_delay() const override { return slot_.initial_delay(); }
  void process_block(float** inputs, float** outputs, int32_t frames) override {
    slot_.process_block(inputs, outputs, frames);
  }
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
    if (std::this_thread::get_id() == host_.gui_thread_) return host_.dispatch(opcode, index, value, ptr, opt);
    return slot_.dispatch(opcode, index, value, ptr, opt);
  }

 private:
  VstHost& host_;
  AEffectSlot slot_;
};

FileSelectorStorage& file_selector_storage() {
  static FileSelectorStorage storage;
  return storage;
}

std::string path_folder(const std::string& path) {
  size_t pos = path.find_last_of("/\\");
  if (pos == std::string::npos) return path.substr(0, std::min<size_t>(2, path.size()));
  return path.substr(0, pos + 1);
}

std::string path_stem(const std::string& path) {
  size_t pos = path.find_last_of("/\\");
  std::string name = pos == std::string::npos ? path : path.substr(pos + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string trim_blanks(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

std::string file_selector_filter(const VstFileSelect& request) {
  std::string filter;
  if (!request.fileTypes) return filter;
  for (int32_t i = 0; i < request.nbFileTypes; ++i) {
    const VstFileType& t = request.fileTypes[i];
    std::string ext = bounded_text(t.dosType, sizeof t.dosType);
    filter += bounded_text(t.name, sizeof t.name) + " (*." + ext + ")|*." + ext + "|";
  }
  return filter;
}

void translate_key(int32_t code, KeyModifiers modifiers, VstKeyCode& key) {
  if (code >= 65 && code <= 90) {
    key.character = code + 32;
  } else {
    key.character = code;
    static const struct {
      int32_t code;
      unsigned char virt;
    } table[] = {{8, 1},   {9, 2},   {12, 3},  {13, 4},  {19, 5},  {27, 6},  {32, 7},  {35, 9},  {36, 10},
                 {37, 11}, {38, 12}, {39, 13}, {40, 14}, {33, 15}, {34, 16}, {41, 17}, {42, 18}, {43, 19},
                 {44, 20}, {45, 21}, {46, 22}, {47, 23}, {144, 52}, {145, 53}, {16, 54}, {17, 55}, {18, 56}};
    key.virt = 0;
    if (code >= 96 && code <= 123) key.virt = (unsigned char)(24 + code - 96);
    for (const auto& e : table)
      if (e.code == code) key.virt = e.virt;
  }
  key.modifier = 0;
  if (modifiers.shift) key.modifier |= MODIFIER_SHIFT;
  if (modifiers.control) key.modifier |= MODIFIER_CONTROL;
  if (modifiers.alt) key.modifier |= MODIFIER_ALTERNATE;
}

VstHost::VstHost() : gui_thread_(std::this_thread::get_id()) {
  time_info.sampleRate = 44100.0;
  time_info.tempo = 120.0;
}

VstHost::~VstHost() { vst_close(); }

std::string VstHost::vendor_text() { return g_vendor; }
bool VstHost::refused() { return g_refused.load(); }

void VstHost::trace(const std::string& text) const {
  if (debug_log) debug_log(text);
}

void VstHost::pump_messages() { vrlp::pump_messages(); }

void VstHost::run_pending_close() {
  if (close_pending_ && call_depth_ == 0) {
    close_pending_ = false;
    close_now();
  }
}

intptr_t VstHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  run_pending_close();
  AEffect* e = plugin.effect;
  if (!e || !e->dispatcher) return 0;
  PluginCall call(*this);
  return e->dispatcher(e, opcode, index, value, ptr, opt);
}

void VstHost::vst_select() {
  if (!dialogs) return;
  FileDialogRequest request;
  request.kind = FileDialogRequest::Open;
  request.title = "VST Load";
  request.filter = "VST Plugin (*.so)|*.so|";
  request.initial_path = LastVstDir;
  std::vector<std::string> chosen;
  if (!dialogs->run(request, chosen) || chosen.empty()) return;
  plugin.path = chosen[0];
  plugin.name = path_stem(plugin.path);
  LastVstDir = path_folder(plugin.path);
  vst_close();
  vst_open();
}

const char* VstHost::open_library() {
  plugin.library = plugin.path.empty() ? nullptr : dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!plugin.library) return "Can't load DLL!";
  plugin.main = reinterpret_cast<MainEntry>(dlsym(plugin.library, "VSTPluginMain"));
  if (!plugin.main) plugin.main = reinterpret_cast<MainEntry>(dlsym(plugin.library, "main"));
  if (!plugin.main) return "Not vst plugin! No main entry.";
  return nullptr;
}

void VstHost::close_library() { dlclose(plugin.library); }

void VstHost::keep_library() {
  if (!plugin.library) return;
  // A reference of its own that is never given back, on a library marked
  // never to be unloaded: the host's own dlclose then leaves it mapped.
  (void)dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
}

bool VstHost::fail(const char* message) {
  vrlp::message_box(message, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
  unload();
  return false;
}

void VstHost::unload() {
  if (plugin.effect) unregister_effect(plugin.effect);
  if (plugin.library) close_library();
  plugin.library = nullptr;
  plugin.main = nullptr;
  plugin.effect = nullptr;
}

bool VstHost::vst_open() {
  run_pending_close();
  // Never while one of the plug-in's calls runs (a message pumped inside it).
  if (call_depth_ > 0) return false;
  // One plug-in at a time: a loaded one is closed first.
  if (plugin.library || plugin.effect) close_now();
  before_open();
  std::string marks = std::string(trace_name()) + "::vst_open()";
  struct Trace {
    VstHost& host;
    std::string& text;
    ~Trace() { host.trace(text); }
  } trace_at_end{*this, marks};
  auto mark = [&](int n) { marks += " " + std::to_string(n); };

  fedisableexcept(FE_ALL_EXCEPT);
  mark(1);
  if (const char* failure = open_library()) return fail(failure);
  mark(2);
  mark(3);

  // The path keeps its letter case (the file system tells case apart); the
  // vendor test compares it in lower case.
  if (lower(plugin.path).find("quillmark_vm") != std::string::npos)
    std::snprintf(g_vendor, sizeof g_vendor, "%s", kQuillmarkVendor);
  mark(4);
  g_refused = false;
  VstHost* outer = t_opening;
  t_opening = this;
  ++call_depth_;
  plugin.effect = plugin.main(&VstHost::VstAudioMasterCallback);
  --call_depth_;
  t_opening = outer;
  std::snprintf(g_vendor, sizeof g_vendor, "%s", "steinberg");
  if (close_pending_) {
    // Closed from a message pumped while the entry ran: the plug-in was never
    // opened, so it is only unloaded.
    close_pending_ = false;
    unload();
    return false;
  }
  if (plugin.effect) register_effect(plugin.effect, this);
  mark(5);
  if (!plugin.effect) return fail("Plugin initialize error.");
  mark(6);
  if (g_refused) {
    unload();
    return false;
  }
  mark(7);
  if (plugin.effect->magic != kEffectMagic) return fail("Not vst plugin!");
  mark(8);
  if (!plugin.effect->process) return fail("Not vst plugin!");
  mark(9);

  plugin.editor_rect = ERect{0, 0, 252, 500};
  plugin.params = ParameterView{};
  mark(10);

  PluginCall call(*this);  // a close asked for by the plug-in's calls below waits for the sequence
  auto closing = [&] { return close_pending_; };
  dispatch(effOpen);
  dispatch(effGetPlugCategory);
  dispatch(effSetSampleRate, 0, 0, nullptr, float(sample_rate()));
  dispatch(effSetBlockSize, 0, engine_block_size());
  dispatch(effMainsChanged, 0, 1);
  plugin.vst_version = dispatch(effGetVstVersion);
  plugin.can_receive_events = dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstEvents"));
  plugin.can_receive_midi = dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"));
  plugin.can_midi_program_names = dispatch(effCanDo, 0, 0, const_cast<char*>("midiProgramNames"));
  plugin.can_send_time_info = dispatch(effCanDo, 0, 0, const_cast<char*>("sendVstTimeInfo"));
  if (closing()) return false;
  mark(11);
  read_parameters();
  if (closing()) return false;
  mark(12);
  plugin.is_instrument = (plugin.effect->flags & effFlagsIsSynth) ? 1 : 0;
  mark(13);
  // At most the engine's 130 pins are asked for.
  int32_t outputs = std::clamp(plugin.effect->numOutputs, 0, 130);
  plugin.output_pins.assign(size_t(outputs), VstPinProperties{});
  for (int32_t i = 0; i < outputs && !closing(); ++i) dispatch(effGetOutputProperties, i, 0, &plugin.output_pins[i]);
  if (closing()) return false;
  mark(14);
  dispatch(effStartProcess);
  if (closing()) return false;
  mark(15);
  if (window_on_open()) create_window();
  if (closing()) return false;
  mark(16);
  chain_ = std::make_unique<HostedEffect>(*this, plugin.effect);
  route_engine();
  mark(17);
  return true;
}

void VstHost::vst_close() {
  if (call_depth_ > 0) {
    close_pending_ = true;
    return;
  }
  close_now();
}

void VstHost::close_now() {
  std::string marks = std::string(trace_name()) + "::vst_close()";
  remove_from_engine();
  chain_.reset();
  marks += " 1";
  vst_close_window();
  marks += " 2";
  if (plugin.effect && plugin.library) {
    dispatch(effStopProcess);
    dispatch(effClose);
    marks += " 3";
  }
  unload();
  marks += " 4";
  PluginInstance cleared;
  cleared.path = std::move(plugin.path);
  cleared.name = std::move(plugin.name);
  plugin = std::move(cleared);
  route_engine();
  marks += " 5";
  trace(marks);
}

void VstHost::read_parameters() {
  plugin.params.records.clear();
  AEffect* e = plugin.effect;
  if (!e || !e->process) return;
  int32_t count = std::max(e->numParams, 0);
  plugin.params.records.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    ParameterRecord& r = plugin.params.records[size_t(i)];
    r.name = "#" + std::to_string(i + 1);
    r.display = "-";
  }
  for (int32_t i = 0; i < count && i < plugin.params.param_count(); ++i) read_parameter(i);
}

void VstHost::read_parameter(int32_t i) {
  AEffect* e = plugin.effect;
  if (!e || i < 0 || i >= plugin.params.param_count()) return;
  char text[256];
  auto ask = [&](int32_t opcode, std::string& out) {
    std::memset(text, 0, sizeof text);
    dispatch(opcode, i, 0, text);
    text[sizeof text - 1] = 0;
    if (text[0]) out = text;
  };
  std::string name, label, display;
  {
    const ParameterRecord& r = plugin.params.records[size_t(i)];
    name = r.name;
    label = r.label;
    display = r.display;
  }
  ask(effGetParamName, name);
  ask(effGetParamLabel, label);
  ask(effGetParamDisplay, display);
  // The plug-in may have been closed, or its list read again, meanwhile.
  if (!plugin.effect || i >= plugin.params.param_count()) return;
  ParameterRecord& r = plugin.params.records[size_t(i)];
  if (e->getParameter) r.value = e->getParameter(e, i);
  r.name = trim_blanks(name);
  r.label = trim_blanks(label);
  r.display = trim_blanks(display);
}

std::vector<std::string> VstHost::program_names() {
  std::vector<std::string> names;
  if (!plugin.effect) return names;
  const int32_t count = std::max(plugin.effect->numPrograms, 0);
  bool any_answer = false;
  for (int32_t i = 0; i < count && plugin.effect; ++i) {
    char text[256] = {};
    if (dispatch(effGetProgramNameIndexed, i, 0, text)) any_answer = true;
    text[sizeof text - 1] = 0;
    if (text[0]) any_answer = true;
    names.emplace_back(text);
  }
  if (any_answer || count < 2 || !plugin.effect) return names;

  // The plug-in names only its current program: each program is selected
  // and asked. Selecting a program may load its stored values over the
  // current ones, so the current program and every parameter value are put
  // back afterwards.
  AEffect* e = plugin.effect;
  const intptr_t asked = dispatch(effGetProgram);
  const int32_t current = asked >= 0 && asked < count ? int32_t(asked) : plugin.current_program;
  std::vector<float> values;
  if (e->getParameter)
    for (int32_t j = 0; j < std::max(e->numParams, 0); ++j) values.push_back(e->getParameter(e, j));
  for (int32_t i = 0; i < count && plugin.effect; ++i) {
    char text[256] = {};
    dispatch(effSetProgram, 0, i);
    dispatch(effGetProgramName, 0, 0, text);
    text[sizeof text - 1] = 0;
    names[size_t(i)] = text;
  }
  if (!plugin.effect) return names;
  dispatch(effSetProgram, 0, current);
  if (plugin.effect && e->setParameter && e->getParameter)
    for (int32_t j = 0; j < int32_t(values.size()) && plugin.effect; ++j)
      if (e->getParameter(e, j) != values[size_t(j)]) e->setParameter(e, j, values[size_t(j)]);
  return names;
}

namespace {
std::string numbered(int32_t n, const char* name) {
  char line[300];
  std::snprintf(line, sizeof line, "%03i: %s", int(n + 1), name);
  return line;
}
}  // namespace

void VstHost::fill_program_menu(int32_t c) {
  plugin.programs.clear();
  if (!plugin.effect) return;
  const std::vector<std::string> names = program_names();
  if (!plugin.effect) return;
  for (size_t i = 0; i < names.size(); ++i) plugin.programs.push_back(numbered(int32_t(i), names[i].c_str()));
  char text[256] = {};
  dispatch(effGetProgramName, 0, 0, text);
  text[sizeof text - 1] = 0;
  plugin.program_title = numbered(c, text);
  plugin.current_program = c;
}

void VstHost::show_loaded_program(int32_t c) {
  if (!plugin.effect) return;
  fill_program_menu(c);
  read_parameters();
}

void VstHost::select_program(int32_t p) {
  if (!plugin.effect) return;
  plugin.current_program = p;
  dispatch(effSetProgram, 0, p);
  char text[256] = {};
  dispatch(effGetProgramName, 0, 0, text);
  text[sizeof text - 1] = 0;
  plugin.program_title = numbered(p, text);
  read_parameters();
}

void VstHost::create_window() {
  if (plugin.window || !windows || !plugin.effect) return;
  // A plug-in's editor needs a native window to open in; without a display
  // the window shows the parameter view, and the editor is not asked even
  // for its size (some editors start their toolkit on that question, which
  // ends the program when there is no display).
  const bool has_editor = plugin.effect->flags & effFlagsHasEditor;
  const bool embed = has_editor && windows->can_embed();
  if (embed) keep_library();
  ERect* rect = nullptr;
  if ((embed || !has_editor) && dispatch(effEditGetRect, 0, 0, &rect) && rect) plugin.editor_rect = *rect;
  if (!plugin.effect) return;  // closed by a message pumped inside the plug-in
  fill_program_menu(0);
  if (!plugin.effect) return;
  EditorWindowRequest request;
  request.caption = plugin.name;
  request.x = plugin.window_x;
  request.y = plugin.window_y;
  request.width = plugin.editor_rect.right;
  request.height = plugin.editor_rect.bottom;
  request.editor = embed;
  if (!request.editor) {
    request.scroll_max = std::max<int32_t>(int32_t(plugin.params.records.size()) - 1, 0);
    request.scroll_page = plugin.params.param_page;
    request.scroll_pos = plugin.params.param_scroll;
  }
  request.host = this;
  plugin.window = windows->create(request);
  if (!plugin.window) return;
  if (request.editor) {
    dispatch(effEditOpen, 0, 0, plugin.window->native_parent());
    rect = nullptr;
    if (dispatch(effEditGetRect, 0, 0, &rect) && rect) plugin.editor_rect = *rect;
  }
  if (!plugin.window) return;  // closed by a message pumped inside the editor
  plugin.window->set_client_size(plugin.editor_rect.right, plugin.editor_rect.bottom);
  plugin.window->show();
}

void VstHost::vst_close_window() {
  if (!plugin.window) return;
  plugin.window_x = plugin.window->left();
  plugin.window_y = plugin.window->top();
  // The editor closes while its parent window still exists: an editor whose
  // parent went first would draw into a window that is gone.
  if (plugin.effect && plugin.library) dispatch(effEditClose);
  plugin.window.reset();
}

void VstHost::change_samplerate(double rate) {
  if (rate == VST_samplerate) return;
  VST_samplerate = rate;
  apply_samplerate(rate);
}

void VstHost::apply_samplerate(double rate) {
  time_info.sampleRate = rate;
  if (!plugin.effect) return;
  dispatch(effMainsChanged, 0, 0);
  dispatch(effSetSampleRate, 0, 0, nullptr, float(rate));
  dispatch(effSetBlockSize, 0, engine_block_size());
  dispatch(effMainsChanged, 0, 1);
}

intptr_t VstHost::answer_host_opcode(int32_t opcode, int32_t index, intptr_t value, void* ptr) {
  switch (opcode) {
    case audioMasterVersion:
      return 2300;
    case audioMasterIdle:
      // Messages are pumped on the GUI thread only; a plug-in asking from its
      // audio thread gets the answer alone.
      // The plug-in's call is on the stack while the messages run: a close
      // asked for meanwhile waits until the host's call that led here has
      // returned, or, when the plug-in called on its own, until the host next
      // calls it.
      if (std::this_thread::get_id() == gui_thread_) {
        ++call_depth_;
        pump_messages();
        --call_depth_;
      }
      return 1;
    case audioMasterWantMidi:
      return 1;
    case audioMasterGetTime:
      time_info.flags = kVstTempoValid;
      time_info.tempo = current_tempo();
      return reinterpret_cast<intptr_t>(&time_info);
    case audioMasterTempoAt:
      return intptr_t(std::llround(current_tempo() * 10000.0));
    case audioMasterNeedIdle:
      return 1;
    case audioMasterSizeWindow:
      if (plugin.window && std::this_thread::get_id() == gui_thread_) plugin.window->set_client_size(index, int32_t(value));
      return 1;
    case audioMasterGetBlockSize:
      return engine_block_size();
    case audioMasterGetVendorString:
      if (ptr) std::memcpy(ptr, g_vendor, std::strlen(g_vendor) + 1);
      return 1;
    case audioMasterGetProductString:
      if (ptr) std::memcpy(ptr, "-", 2);
      return 1;
    case audioMasterGetVendorVersion:
      return 1;
    case audioMasterVendorSpecific:
      if (ptr) {
        uint32_t word;
        std::memcpy(&word, ptr, 4);
        if (word == kRefusalRequest) g_refused = true;
      }
      return 1;
    case audioMasterCanDo: {
      if (!ptr) return 0;
      static const char* const yes[] = {"sendVstEvents",       "sendVstMidiEvent", "receiveVstEvents",
                                        "receiveVstMidiEvent", "receiveVstTimeInfo", "sizeWindow",
                                        "openFileSelector",    "closeFileSelector"};
      const char* text = static_cast<const char*>(ptr);
      for (const char* y : yes)
        if (std::strcmp(text, y) == 0) return 1;
      return 0;
    }
    case audioMasterGetLanguage:
      return 1;
    case audioMasterGetDirectory:
      std::snprintf(directory_, sizeof directory_, "%s", path_folder(plugin.path).c_str());
      return reinterpret_cast<intptr_t>(directory_);
    case audioMasterOpenFileSelector:
      // Dialogs live on the GUI thread; asked from another thread there is none.
      if (std::this_thread::get_id() != gui_thread_) return 0;
      return open_file_selector(static_cast<VstFileSelect*>(ptr));
    case audioMasterCloseFileSelector:
      return close_file_selector(static_cast<VstFileSelect*>(ptr));
    default:
      return 0;
  }
}

intptr_t VstHost::close_file_selector(VstFileSelect*) { return 0; }

intptr_t VstHost::open_file_selector(VstFileSelect* request) {
  if (!request) return 0;
  FileSelectorStorage& storage = file_selector_storage();
  FileDialogRequest dialog;
  dialog.title = bounded_text(request->title, sizeof request->title);
  dialog.filter = file_selector_filter(*request);
  dialog.owner = plugin.window.get();

  // Writes the chosen path into the request's buffer, within the size the
  // request gives, or into the host's own. A path that does not fit is not
  // written at all (cut short it would name another file).
  auto put_return_path = [&](const std::string& path) {
    char* dst = request->returnPath;
    size_t capacity = request->sizeReturnPath > 0 ? size_t(request->sizeReturnPath) : 0;
    if (!dst) {
      dst = storage.return_path;
      capacity = sizeof storage.return_path;
      request->returnPath = dst;
    }
    if (path.size() + 1 > capacity) return false;
    std::memcpy(dst, path.c_str(), path.size() + 1);
    return true;
  };
  std::vector<std::string> chosen;
  auto ask = [&](FileDialogRequest::Kind kind) {
    dialog.kind = kind;
    return dialogs && dialogs->run(dialog, chosen) && !chosen.empty();
  };

  switch (request->command) {
    case kVstDirectorySelect:
      if (ask(FileDialogRequest::Folder) && put_return_path(chosen[0])) {
        request->nbReturnPath = 1;
        return 1;
      }
      return 0;
    case kVstFileLoad:
    case kVstFileSave:
      dialog.initial_path = bounded_text(request->initialPath, 2048);
      if (ask(request->command == kVstFileSave ? FileDialogRequest::Save : FileDialogRequest::Open) &&
          put_return_path(chosen[0]))
        request->nbReturnPath = 1;
      return 1;
    case kVstMultipleFilesLoad: {
      dialog.initial_path = bounded_text(request->initialPath, 2048);
      if (!ask(FileDialogRequest::OpenMany)) return 1;
      // The return path gets the dialog's first text: the file when one was
      // chosen, their folder when several were.
      std::string first = chosen.size() == 1 ? chosen[0] : path_folder(chosen[0]);
      if (chosen.size() > 1 && first.size() > 1 && (first.back() == '/' || first.back() == '\\')) first.pop_back();
      put_return_path(first);
      storage.texts.assign(131000, 0);
      storage.paths.clear();
      size_t used = 0;
      for (const std::string& path : chosen) {
        if (storage.paths.size() >= 1024 || path.size() + 1 > storage.texts.size() - used) break;
        std::memcpy(&storage.texts[used], path.c_str(), path.size() + 1);
        storage.paths.push_back(&storage.texts[used]);
        used += path.size() + 1;
      }
      // Every new entry goes in front of the list.
      std::reverse(storage.paths.begin(), storage.paths.end());
      request->returnMultiplePaths = storage.paths.data();
      request->nbReturnPath = int32_t(storage.paths.size());
      return 1;
    }
    default:
      return 0;
  }
}

intptr_t VstHost::VstAudioMasterCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                         float opt) {
  VstHost* host = find_host(effect);
  if (host->debug_log) {
    char line[256];
    std::snprintf(line, sizeof line, "%s::VstAudioMasterCallback(opcode:%i idx:%i val:%lld ptr:%08llX opt:%f)",
                  host->trace_name(), opcode, index, (long long)value, (unsigned long long)(uintptr_t)ptr,
                  double(opt));
    host->debug_log(line);
  }
  return host->answer_host_opcode(opcode, index, value, ptr);
}

}  // namespace vrlp::vst
