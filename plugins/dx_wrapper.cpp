/*
 * Makes a VST 2 effect out of a DirectX filter. The caller sets a filter id, then DxWrapperMain
 * builds a TVst, which takes a player from the shared pool, hands it the filter and takes over its
 * channel counts; from then on the host's audio, rate and block size calls pass through TVst to
 * that player. The editor works on the same player's property pages and is found from a window
 * handle through a shared map. Pool, map, next id and counters are plain globals without locks, so
 * creation, deletion and editor calls belong on one thread.
 */
#include "plugins/dx_wrapper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

namespace vrlp {

using namespace dshow;

namespace {

// ---- wrapper state (GUI thread) ----

void* g_module = nullptr;
// Read while a TVst is constructed, so it must be set before DxWrapperMain runs. It is not cleared
// afterwards: a second effect made without a new id wraps the same filter.
Guid g_next_clsid;
// DxWrapperInit calls not yet undone; a Done beyond them does nothing. Each
// live effect holds the layer up besides.
int g_inits = 0;

// The players and the free list they are handed out from, in turn: a player
// returns to the back of the list when its effect is deleted, so no two live
// effects ever share one.
struct PlayerPool {
  CDXiPlayer players[CDXiPlayer::kPoolSize];
  std::deque<int> free;
  PlayerPool() {
    for (int i = 0; i < CDXiPlayer::kPoolSize; ++i) free.push_back(i);
  }
  // Gives the index of the player that has been free longest, or -1 when all are taken.
  int take() {
    if (free.empty()) return -1;
    int i = free.front();
    free.pop_front();
    return i;
  }
  void give_back(int i) { free.push_back(i); }
};

PlayerPool& pool() {
  static PlayerPool p;
  return p;
}

// ---- the headless window layer ----

class HeadlessWindows final : public IDxEditorWindows {
 public:
  // No window is made. Each call returns a new non-null number as the handle, so open() sees
  // success and the handles stay distinct as map keys.
  void* create_child(void* parent, const std::string&, const std::string&, int32_t, int32_t) override {
    return reinterpret_cast<void*>(++next_);
  }
  void show(void*) override {}
  // Reports the destroy message as a real layer would. When close() is the caller, the editor has
  // already left the map and window_proc returns at once.
  void destroy(void* window) override { TVstEditor::window_proc(window, kDxWmDestroy, 0, 0); }
  void capture_mouse(void*, bool) override {}

 private:
  uintptr_t next_ = 0;
};

HeadlessWindows g_headless;
IDxEditorWindows* g_windows = nullptr;
IDxEditorWindows& windows() { return g_windows ? *g_windows : g_headless; }

// The editor a child window belongs to (the window's user data).
std::map<void*, TVstEditor*>& editor_of_window() {
  static std::map<void*, TVstEditor*> m;
  return m;
}
bool g_class_registered = false;

// Copies text into a field of size bytes, cut to fit.
void copy_text(char* out, size_t size, const char* text) {
  // One byte is kept for the zero, so an 8-byte field takes at most 7 characters. size must be at
  // least 1, because size - 1 would wrap around at 0.
  const size_t n = std::min(size - 1, std::strlen(text));
  std::memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

// ---- entry points ----------------------------------------------------------------

void DxWrapperInit(void* module) {
  g_module = module;
  ++g_inits;
  initialize();
}

void DxWrapperDone() {
  if (g_inits <= 0) return;
  --g_inits;
  uninitialize();
}

void DxWrapperSetClsid(const Guid& clsid) { g_next_clsid = clsid; }

vst::AEffect* DxWrapperMain(vst::HostCallback host) {
  // A host that answers 0 to the version question is refused before any player is taken.
  if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
  auto* effect = new TVst(host);
  if (!effect->has_player()) {
    // The destructor also undoes the constructor's initialize(), so a refused effect leaves the
    // layer's count as it was.
    delete effect;
    return nullptr;
  }
  return effect->getAeffect();
}

IDxEditorWindows* set_dx_editor_windows(IDxEditorWindows* w) {
  IDxEditorWindows* before = g_windows;
  g_windows = w;
  return before;
}

int dx_players_in_use() { return CDXiPlayer::kPoolSize - int(pool().free.size()); }

// ---- the effect ------------------------------------------------------------------------

TVst::TVst(vst::HostCallback host) : AudioEffectX(host, 1, 0) {
  // The layer stays up while this effect lives.
  initialize();
  // The index is kept so that the destructor can hand the same player back. With -1, player_ stays
  // null, which is what has_player() reports.
  player_index_ = pool().take();
  if (player_index_ < 0) return;
  player_ = &pool().players[player_index_];
  player_->CreateGraph();

  FilterPtr filter;
  if (failed(filter_registry().create_filter(g_next_clsid, filter))) {
    player_->Close();
    return;
  }
  // The graph starts at the host's block size and rate, so the first blocks
  // of an engine running larger blocks are not refused before the host
  // passes its size on.
  const intptr_t block = host_call(vst::audioMasterGetBlockSize);
  // A host that answers 0 or less leaves the defaults in place; the same goes for the rate below.
  if (block > 0) {
    blockSize = int32_t(block);
    player_->SetBlockSize(int32_t(block));
  }
  const intptr_t rate = host_call(vst::audioMasterGetSampleRate);
  if (rate > 0) {
    sampleRate = float(rate);
    player_->SetSampleRate(int32_t(rate));
  }
  player_->SetFilter(filter);
  filter.reset();

  // Asked only after SetFilter, since the counts depend on the filter. They are then published in
  // the effect record, where the host reads them.
  player_->GetChannels(inputs_, outputs_);
  active_ = false;

  setUniqueID(kUniqueId);
  setNumInputs(inputs_);
  setNumOutputs(outputs_);
  canProcessReplacing(true);
  programsAreChunks(false);
  hasVu(false);
  hasClip(false);
  // Comes last because the editor's constructor already loads the filter's property pages through
  // the player to measure them.
  setEditor(new TVstEditor(this, player_));
}

TVst::~TVst() {
  // The player goes back to the pool only after it is closed and the editor is detached, so the
  // next effect cannot get one still in use. uninitialize() comes last and balances the
  // constructor's call even when no player was found.
  if (player_) player_->Close();
  setEditor(nullptr);
  if (player_index_ >= 0) pool().give_back(player_index_);
  uninitialize();
}

// Passes on at most the first two channels each way, with null for a channel that is absent. add
// is 0 when the outputs are to be replaced and 1 when the result is to be mixed into them.
void TVst::run_player(float** inputs, float** outputs, int32_t frames, int add) {
  const int n_in = cEffect.numInputs, n_out = cEffect.numOutputs;
  const float* left_in = inputs && n_in >= 1 ? inputs[0] : nullptr;
  const float* right_in = inputs && inputs_ >= 2 ? inputs[1] : nullptr;
  float* left_out = outputs && n_out >= 1 ? outputs[0] : nullptr;
  float* right_out = outputs && outputs_ >= 2 ? outputs[1] : nullptr;
  player_->Process(left_in, right_in, left_out, right_out, frames, add);
}

void TVst::processReplacing(float** inputs, float** outputs, int32_t frames) {
  // The outputs are filled first because the player may not run at all, and because channels
  // beyond the second are never handed to it; otherwise the host would hear old buffer contents.
  if (outputs)
    for (int32_t c = 0; c < cEffect.numOutputs; ++c)
      if (outputs[c])
        for (int32_t i = 0; i < frames; ++i) outputs[c][i] = kDxSilence;
  if (active_ && player_ && player_->graph() && player_->filter()) run_player(inputs, outputs, frames, 0);
}

// Accumulating entry: while inactive it leaves the outputs untouched, which amounts to adding
// silence.
void TVst::process(float** inputs, float** outputs, int32_t frames) {
  if (active_ && player_ && player_->graph() && player_->filter()) run_player(inputs, outputs, frames, 1);
}

void TVst::getProgramName(char* name) { copy_text(name, 24, "---"); }
void TVst::getParameterLabel(int32_t, char* label) { copy_text(label, 8, "---"); }
void TVst::getParameterDisplay(int32_t, char* text) { copy_text(text, 8, "---"); }
void TVst::getParameterName(int32_t, char* text) { copy_text(text, 8, "---"); }

void TVst::setSampleRate(float rate) {
  // The base class keeps the value for the host's side; the player needs its own copy for the
  // graph.
  AudioEffectX::setSampleRate(rate);
  if (player_) player_->SetSampleRate(int32_t(rate));
}

void TVst::setBlockSize(int32_t frames) {
  AudioEffectX::setBlockSize(frames);
  if (player_) player_->SetBlockSize(frames);
}

void TVst::resume() {
  active_ = true;
  wantEvents(1);
}

int32_t TVst::processEvents(vst::VstEvents* events) {
  // The filter takes no events; they are passed over.
  if (events)
    for (int32_t i = 0; i < events->numEvents; ++i) (void)events->events[i];
  return 1;
}

bool TVst::getOutputProperties(int32_t index, vst::VstPinProperties* p) {
  if (index < 0 || index >= cEffect.numOutputs) return false;
  char label[16];
  // Even pins are left and odd ones right. Above two outputs the label also carries the pair
  // number: pin 3 gives 3 / 2 = 1, so "DX-R1".
  const bool left = index % 2 == 0;
  if (cEffect.numOutputs <= 2)
    copy_text(label, sizeof label, left ? "DX-L" : "DX-R");
  else
    std::snprintf(label, sizeof label, left ? "DX-L%i" : "DX-R%i", int(index / 2));
  copy_text(p->label, sizeof p->label, label);
  copy_text(p->shortLabel, sizeof p->shortLabel, label);
  // In VST 2 the stereo flag belongs on the first pin of a pair, hence on the left one alone.
  p->flags = left ? (vst::kVstPinIsActive | vst::kVstPinIsStereo) : vst::kVstPinIsActive;
  return left;
}

bool TVst::getEffectName(char* name) {
  copy_text(name, 32, "DX Wrapper");
  return true;
}

bool TVst::getVendorString(char* text) {
  copy_text(text, 64, kVendor);
  return true;
}

bool TVst::getProductString(char* text) {
  copy_text(text, 64, "DX Wrapper");
  return true;
}

int32_t TVst::canDo(const char* text) {
  if (!std::strcmp(text, "receiveVstEvents") || !std::strcmp(text, "receiveVstMidiEvent")) return 1;
  return -1;
}

// ---- the editor ---------------------------------------------------------------------------

TVstEditor::TVstEditor(TVst* effect, CDXiPlayer* player) : AEffEditor(effect), player_(player) {
  // The pages are loaded only to measure them.
  int32_t width = 0, height = 0;
  CPropertyPagesView& pages = player_->pages();
  // If the pages cannot be loaded, both sizes stay 0 and the rectangle falls back to 300 × 200
  // below.
  if (succeeded(pages.LoadPages(player_->filter())) && pages.loaded()) {
    width = pages.page_rect().right;
    height = pages.page_rect().bottom;
  }
  pages.ClosePages();
  rect_.top = 0;
  rect_.left = 0;
  rect_.right = int16_t(width ? width : 300);
  rect_.bottom = int16_t(height ? height : 200);
}

TVstEditor::~TVstEditor() {
  if (window_) close();
  // The class goes with any editor; the next open registers it again.
  g_class_registered = false;
}

bool TVstEditor::getRect(vst::ERect** rect) {
  *rect = &rect_;
  return true;
}

bool TVstEditor::open(void* parent) {
  parent_ = parent;
  systemWindow = parent;
  // An editor has one child window at most; a repeated open just shows it again.
  if (window_) {
    windows().show(window_);
    return true;
  }
  g_class_registered = true;
  void* w = windows().create_child(parent, kClassName, kTitle, rect_.right, rect_.bottom);
  if (!w) return false;
  window_ = w;
  // Entered before the pages are loaded and shown, so that messages arriving meanwhile reach this
  // editor. Those sent during create_child itself find no entry and are dropped.
  editor_of_window()[w] = this;
  if (succeeded(player_->pages().LoadPages(player_->filter()))) player_->pages().ShowPages(w);
  windows().show(w);
  return true;
}

void TVstEditor::forget_window() {
  if (window_) editor_of_window().erase(window_);
  window_ = nullptr;
}

void TVstEditor::close() {
  player_->pages().ClosePages();
  void* w = window_;
  // Forgotten before it is destroyed: the destroy message then finds no editor, and the pages are
  // not closed a second time from inside this call.
  forget_window();
  if (w) windows().destroy(w);
  systemWindow = nullptr;
}

void TVstEditor::window_proc(void* window, int message, int32_t width, int32_t height) {
  auto it = editor_of_window().find(window);
  if (it == editor_of_window().end()) return;
  TVstEditor* editor = it->second;
  if (!editor->player_) return;
  switch (message) {
    // Reached when the window goes away without close(), for instance together with its parent.
    // Forgetting the handle keeps the destructor from destroying it again.
    case kDxWmDestroy:
    case kDxWmClose:
      editor->player_->pages().ClosePages();
      editor->forget_window();
      break;
    case kDxWmSize:
      editor->rect_.right = int16_t(width);
      editor->rect_.bottom = int16_t(height);
      break;
    case kDxWmLButtonDown:
      windows().capture_mouse(window, true);
      break;
    case kDxWmLButtonUp:
      windows().capture_mouse(window, false);
      break;
    default:
      break;
  }
}

bool TVstEditor::class_registered() { return g_class_registered; }

}  // namespace vrlp
