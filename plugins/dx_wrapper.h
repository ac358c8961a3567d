// The DX wrapper: one DirectX audio-effect filter presented as a VST 2
// effect, so the effects rack loads, routes and shows it like any plug-in.
// Four entry points stand in for a plug-in library's exports:
//
//   DxWrapperInit(module);          // brings up the filter layer (counted)
//   DxWrapperSetClsid(clsid);       // the filter the next effect wraps
//   AEffect* e = DxWrapperMain(cb); // the effect, or null
//   ... e->dispatcher(e, effClose, ...) deletes it ...
//   DxWrapperDone();                // one DxWrapperInit undone
//
// The filter layer stays up while any wrapper effect lives, whatever the
// count of Init and Done calls. Each effect takes a player of its own from
// the pool; a player goes back to the pool only when its effect is deleted.
//
// The editor shows the filter's first property page in a child window of the
// host's editor window; the program's window layer makes that child window
// through IDxEditorWindows (with none installed, a headless stand-in).
#pragma once
#include <cstdint>
#include <string>

#include "plugins/dx_graph.h"
#include "plugins/vst_effect.h"

namespace vrlp {

// ---- the entry points --------------------------------------------------------

void DxWrapperInit(void* module);
void DxWrapperDone();
void DxWrapperSetClsid(const dshow::Guid& clsid);
vst::AEffect* DxWrapperMain(vst::HostCallback host);

// ---- the editor's child window -------------------------------------------------

// Messages the window layer hands to TVstEditor::window_proc.
enum DxWindowMessage : int { kDxWmDestroy = 2, kDxWmSize = 5, kDxWmClose = 16, kDxWmLButtonDown = 0x201, kDxWmLButtonUp = 0x202 };

class IDxEditorWindows {
 public:
  virtual ~IDxEditorWindows() = default;
  // A visible child window with the title at (0, 0) of width × height inside
  // parent; null when it cannot be made. The window layer reports its
  // messages to TVstEditor::window_proc.
  virtual void* create_child(void* parent, const std::string& class_name, const std::string& title, int32_t width,
                             int32_t height) = 0;
  // Shows the window normally and repaints it.
  virtual void show(void* window) = 0;
  virtual void destroy(void* window) = 0;
  virtual void capture_mouse(void* window, bool capture) = 0;
};

// Installs the window layer (null: the headless stand-in) and returns the one before.
IDxEditorWindows* set_dx_editor_windows(IDxEditorWindows* windows);

// ---- the effect ----------------------------------------------------------------

class TVst final : public vst::AudioEffectX {
 public:
  // The four characters "QNDX", first in the most significant byte.
  static constexpr int32_t kUniqueId = int32_t('Q') << 24 | int32_t('N') << 16 | int32_t('D') << 8 | int32_t('X');
  static constexpr const char* kVendor = "Vorlamp";

  explicit TVst(vst::HostCallback host);
  ~TVst() override;

  // False when the pool had no free player (the effect is then unusable).
  bool has_player() const { return player_ != nullptr; }
  CDXiPlayer* player() const { return player_; }
  int input_channels() const { return inputs_; }
  int output_channels() const { return outputs_; }
  bool active() const { return active_; }

  void setParameter(int32_t index, float value) override {}
  float getParameter(int32_t index) override { return 0.0f; }
  void process(float** inputs, float** outputs, int32_t frames) override;
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;
  void getProgramName(char* name) override;
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* text) override;
  int32_t getChunk(void** data, bool is_preset) override { return 0; }
  int32_t setChunk(void* data, int32_t bytes, bool is_preset) override { return 0; }
  void setSampleRate(float rate) override;
  void setBlockSize(int32_t frames) override;
  void suspend() override { active_ = false; }
  void resume() override;
  int32_t processEvents(vst::VstEvents* events) override;
  bool getOutputProperties(int32_t index, vst::VstPinProperties* properties) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t canDo(const char* text) override;

 private:
  void run_player(float** inputs, float** outputs, int32_t frames, int add);

  int inputs_ = 0, outputs_ = 0;
  bool active_ = false;
  CDXiPlayer* player_ = nullptr;
  int player_index_ = -1;
};

class TVstEditor final : public vst::AEffEditor {
 public:
  static constexpr const char* kClassName = "FXRack Plugin Window Class";
  static constexpr const char* kTitle = "DX Plugin Window";

  TVstEditor(TVst* effect, CDXiPlayer* player);
  ~TVstEditor() override;

  bool getRect(vst::ERect** rect) override;
  bool open(void* parent) override;
  void close() override;
  void update() override {}
  int32_t onKeyDown(vst::VstKeyCode& key) override { return -1; }
  int32_t onKeyUp(vst::VstKeyCode& key) override { return -1; }

  // The window layer's messages for a child window: width and height carry
  // the new client size of kDxWmSize.
  static void window_proc(void* window, int message, int32_t width, int32_t height);
  // True while the window class is registered (by the first open).
  static bool class_registered();

  void* window() const { return window_; }
  void* parent() const { return parent_; }
  const vst::ERect& rect() const { return rect_; }

 private:
  void forget_window();

  CDXiPlayer* player_;
  void* parent_ = nullptr;
  void* window_ = nullptr;
  vst::ERect rect_{0, 0, 200, 300};
};

// How many pool players live effects hold now (tests and the rack's checks).
int dx_players_in_use();

}  // namespace vrlp
