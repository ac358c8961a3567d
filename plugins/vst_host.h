// The VST 2 plug-in host: loading a plug-in library, the fixed sequence of
// calls that opens it, its editor window, the answers to its host calls, the
// file selector it may ask for, key translation and closing.
//
// The host has no window system of its own: the editor window and the file
// dialogs are reached through the small interfaces below, which the program's
// windows implement (platform/vst) and tests fake. All host operations run on
// the GUI thread; a plug-in may call the host from its audio thread too.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/chain_effect.h"
#include "plugins/vst2.h"

namespace vrlp::vst {

// ---- windows the host asks for -------------------------------------------

struct EditorWindowRequest {
  std::string caption;
  int32_t x = 0, y = 0;  // kept position; 0, 0 centres the window on its owner
  int32_t width = 0, height = 0;  // client size
  bool editor = false;  // the plug-in draws into it; otherwise the parameter view with a scroll bar
  int32_t scroll_max = 0, scroll_page = 0, scroll_pos = 0;
  // The host whose plug-in the window shows: its programs menu and, without
  // an editor, its parameter view. Null for a bare window.
  class VstHost* host = nullptr;
};

class IEditorWindow {
 public:
  virtual ~IEditorWindow() = default;
  // The native window a plug-in's editor opens in (an X11 window id as a
  // pointer), or null where there is no display to open one.
  virtual void* native_parent() = 0;
  // Resizes the client area, keeping the window's position.
  virtual void set_client_size(int32_t width, int32_t height) = 0;
  virtual int32_t client_width() const = 0;
  virtual int32_t client_height() const = 0;
  virtual int32_t left() const = 0;
  virtual int32_t top() const = 0;
  virtual void show() = 0;
  virtual void set_caption(const std::string& text) {}
};

class IEditorWindows {
 public:
  virtual ~IEditorWindows() = default;
  // True where a plug-in's editor can open inside these windows (a display exists).
  virtual bool can_embed() const = 0;
  virtual std::unique_ptr<IEditorWindow> create(const EditorWindowRequest& request) = 0;
};

// A common file dialog. filter is "label|pattern|label|pattern|...".
struct FileDialogRequest {
  enum Kind { Open, Save, OpenMany, Folder } kind = Open;
  std::string title;
  std::string initial_path;
  std::string filter;
  IEditorWindow* owner = nullptr;
};

class IFileDialogs {
 public:
  virtual ~IFileDialogs() = default;
  // Runs the dialog; on OK fills chosen with full paths in the dialog's order
  // (one folder for Folder) and returns true.
  virtual bool run(const FileDialogRequest& request, std::vector<std::string>& chosen) = 0;
};

// ---- the plug-in instance --------------------------------------------------

struct ParameterRecord {
  std::string name, display, label;
  float value = 0;
  // The value bar as last painted: left, top, right, bottom.
  int32_t rect[4] = {};
  uint8_t visible = 0;
};

// The parameter view the plug-in window shows for plug-ins without an editor.
struct ParameterView {
  std::vector<ParameterRecord> records;
  int32_t param_page = 10;  // rows per page
  int32_t param_scroll = 0;  // first row shown
  int32_t hovered = -1;
  int32_t param_drag = -1;  // the parameter being dragged
  int32_t press_x = 0;  // x of the press that started the drag
  int32_t param_count() const { return int32_t(records.size()); }
};

// One hosted plug-in: null handles while nothing is loaded.
struct PluginInstance {
  std::string path;  // full path of the library, letter case as chosen
  std::string name;  // file name without folder and extension; the editor's caption
  void* library = nullptr;
  MainEntry main = nullptr;
  AEffect* effect = nullptr;
  std::unique_ptr<IEditorWindow> window;
  ERect editor_rect{0, 0, 252, 500};
  int32_t window_x = 0, window_y = 0;  // where the editor window last closed
  intptr_t can_receive_events = 0, can_receive_midi = 0, can_midi_program_names = 0, can_send_time_info = 0;
  intptr_t vst_version = 0;
  uint8_t is_instrument = 0;
  std::vector<VstPinProperties> output_pins;
  ParameterView params;
  // The program list: "%03i: %s" (one-based number, name) per program.
  std::vector<std::string> programs;
  int32_t current_program = 0;
  std::string program_title;  // "%03i: %s" of the current program
  int32_t program_count() const { return int32_t(programs.size()); }

  bool loaded() const { return library && main && effect; }
};

// The request a plug-in sends through audioMasterVendorSpecific (as the
// 32-bit word its pointer points to) to refuse being hosted here.
constexpr uint32_t kRefusalRequest = 0x76724E6F;  // "vrNo"
// The vendor text a plug-in under a "quillmark_vm" folder is told while its
// entry runs (12 characters).
constexpr const char* kQuillmarkVendor = "Vorlamp Host";

// The host's texts for a plug-in library path.
std::string path_folder(const std::string& path);  // up to and including the last '/' or '\'
std::string path_stem(const std::string& path);  // file name without folder and extension
std::string trim_blanks(const std::string& text);

// Filter text of a file-selector request: per type "name (*.ext)|*.ext|".
std::string file_selector_filter(const VstFileSelect& request);

// Key translation for effEditKeyDown / effEditKeyUp from a Windows virtual-key
// code and the modifier keys held.
struct KeyModifiers {
  bool shift = false, control = false, alt = false;
};
void translate_key(int32_t code, KeyModifiers modifiers, VstKeyCode& key);

// Storage the file selector hands to plug-ins, shared by every host.
struct FileSelectorStorage {
  char return_path[2064] = {};
  std::vector<char> texts;  // 131,000 bytes of returned paths
  std::vector<char*> paths;  // at most 1024
};

// ---- the host ----------------------------------------------------------------

class VstHost {
 public:
  friend class HostedEffect;
  VstHost();
  virtual ~VstHost();
  VstHost(const VstHost&) = delete;
  VstHost& operator=(const VstHost&) = delete;

  // What the sampler hands the host.
  double VST_samplerate = 44100.0;
  int32_t block_size = 2048;
  double tempo = 120.0;
  std::string caption = "VSTi Converter";  // of the failure messages
  std::string LastVstDir;
  IEditorWindows* windows = nullptr;
  IFileDialogs* dialogs = nullptr;
  // The debug sink: operation traces and one line per host call.
  std::function<void(const std::string&)> debug_log;

  PluginInstance plugin;
  VstTimeInfo time_info{};

  // Lets the user choose a library, then closes the current plug-in and opens it.
  void vst_select();
  // Loads and opens the plug-in at plugin.path; false (after a warning box,
  // or silently for a refusal) when it could not be opened.
  bool vst_open();
  // Closes and unloads the plug-in (a library whose editor was asked stays
  // loaded: keep_library). Asked while one of the plug-in's own calls
  // is running (from a message pumped inside it), the close waits until that
  // call has returned.
  void vst_close();
  void create_window();
  virtual void vst_close_window();
  // A new rate: nothing when it equals VST_samplerate; otherwise stored and
  // applied to the plug-in.
  void change_samplerate(double rate);
  // Applies the rate to an open plug-in (it is stopped, told the rate and the
  // block size, and started again); the sampler calls it once its device runs
  // at the rate.
  void apply_samplerate(double rate);

  // The open plug-in as the engine's chain holds it; null while none is open.
  // Its dispatcher calls on the GUI thread go through dispatch(), so a close
  // asked for inside them waits for them to return.
  ChainEffect* chain_effect() const { return chain_.get(); }

  // Carries out a close that waited for the plug-in's own call to return;
  // the window's idle timer calls it.
  void run_pending_close();

  // The plug-in's parameters into plugin.params, and its program names.
  void read_parameters();
  // Reads parameter i's name, label, display text and value again.
  void read_parameter(int32_t i);
  std::vector<std::string> program_names();
  // Rebuilds the program list (plugin.programs, "%03i: %s") with program c
  // as the current one. A plug-in that names only its current program has
  // each program selected in turn and asked its name; its program and
  // parameter values are then put back as they were.
  void fill_program_menu(int32_t c);
  // After a program or bank file went into the plug-in: program c (the one
  // the file left selected) becomes the current one, and the program list,
  // its title and the parameters are read again without selecting a program,
  // so nothing of the file is replaced by a stored program.
  virtual void show_loaded_program(int32_t c);
  // Selects program p: the plug-in is told, the current program and its
  // title change, and the parameters are read again.
  virtual void select_program(int32_t p);

  // The plug-in window's menu commands and where its program and bank files
  // are looked for; the rack's hosts give their own.
  struct WindowCommands {
    int32_t previous = 1052, next = 1053, load_program = 1054, load_bank = 1055, close = 1074;
    bool list_files = true;  // the menu lists the program and bank items
  };
  virtual WindowCommands window_commands() const { return {}; }
  virtual std::string& program_bank_dir() { return program_bank_dir_; }

  // A dispatcher call into the plug-in on the GUI thread; 0 when none is loaded.
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0);

  virtual intptr_t answer_host_opcode(int32_t opcode, int32_t index, intptr_t value, void* ptr);
  intptr_t open_file_selector(VstFileSelect* request);
  intptr_t close_file_selector(VstFileSelect* request);

  // The host callback handed to every plug-in's entry; it finds the host of
  // the calling effect.
  static intptr_t VstAudioMasterCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                         float opt);

  // The vendor text plug-ins are told now, and whether the last entry refused.
  static std::string vendor_text();
  static bool refused();

 protected:
  // Routing of the plug-in into the engine: after opening and after closing.
  virtual void route_engine() {}
  // Removes the plug-in from the engine before it is closed; when this
  // returns, the engine no longer calls it.
  virtual void remove_from_engine() {}
  // The message pump the idle answer runs (GUI thread only).
  virtual void pump_messages();
  // The values the host hands plug-ins; the sampler's host reads its own.
  virtual double sample_rate() const { return VST_samplerate; }
  virtual int32_t engine_block_size() const { return block_size; }
  virtual double current_tempo() const { return tempo; }
  // The name host-call trace lines start with.
  virtual const char* trace_name() const { return "VSTCONVERTER"; }
  // Loads the library at plugin.path and finds its entry into plugin.library
  // and plugin.main; on failure answers the warning to show (the host then
  // releases what was loaded). A host whose plug-ins come from elsewhere
  // fills both its own way.
  virtual const char* open_library();
  // Releases plugin.library once the plug-in is closed.
  virtual void close_library();
  // Whether opening a plug-in also opens its window.
  virtual bool window_on_open() const { return true; }
  // What is kept safe before a plug-in's code first runs, in case it ends
  // the program (the sampler's settings go to their file).
  virtual void before_open() {}
  // Keeps plugin.library loaded for the rest of the run, whatever closes it
  // later. Asked before a plug-in's editor is first asked anything: an
  // editor may start a toolkit that leaves sources and callbacks in the
  // process's main loop, which would run into the unloaded library.
  virtual void keep_library();
  void trace(const std::string& text) const;

 private:
  friend class PluginCall;
  bool fail(const char* message);
  void unload();
  void close_now();

  std::unique_ptr<ChainEffect> chain_;
  std::thread::id gui_thread_;
  int call_depth_ = 0;  // calls into the plug-in running on the GUI thread
  bool close_pending_ = false;
  char directory_[2048] = {};
  std::string program_bank_dir_;
};

// Storage the file selector shares between hosts.
FileSelectorStorage& file_selector_storage();

}  // namespace vrlp::vst
