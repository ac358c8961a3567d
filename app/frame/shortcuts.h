// The main window's keyboard shortcuts and the preview window's own, as a
// table without a window: the key and what the window reports about itself
// go in, the action and whether the key is used up come out. The windows
// carry the actions out.
#pragma once

namespace vrlp::frame {

enum class Key {
  Other,
  Escape,
  Digit1,  // the digits of the main keyboard, not of the number pad
  Digit2,
  Digit3,
  Digit4,
  A,
  E,
  X,
  Z,
  PadPlus,
  PadMinus,
  Pad1,
  F5,
  F8,
  Grave,  // the key left of 1 on a US layout
  Up,
  Down,
  PageUp,
  PageDown,
};

enum class Action {
  None,
  EndLoopSearch,     // the running automatic loop search stops
  FocusFolderTree,   // selects the tree's third node first when none is selected
  FocusBankOrFiles,  // the bank list, or the sample list while loose audio files are listed
  FocusSampleList,
  FocusPresetTree,
  ToggleKeyboard,
  SelectAllSamples,
  ZoomIn,
  ZoomOut,
  LevelZoomIn,
  LevelZoomOut,
  PlayFromLoopStart,
  SendToAudioEditor,  // "Send sample to Audio Editor [E]"
  RefreshDrives,
  ToggleDualView,
  SampleListing,
  NextSample,
  PreviousSample,
};

struct Shortcut {
  Action action = Action::None;
  bool consumed = false;
};

// What the main window knows when a key comes.
struct ShortcutState {
  bool loop_search_running = false;
  // The gates: while any holds, no shortcut acts and no key is used up.
  bool sampler_window_enabled = false;
  bool sample_list_editing = false;  // items, a selected item and an open label editor
  bool preset_tree_editing = false;
  bool parameter_editor_visible = false;
  bool progress_visible = false;
  // For the keys that depend on them.
  bool modifier_down = false;  // any Shift, Ctrl, Alt or Windows key
  bool sample_list_focused = false;
  bool sample_valid = false;   // the current sample is one of the bank's
  bool sample_loaded = false;  // and its audio is in the view buffers
  bool typing = false;         // a text field of the window has the focus
  bool debug = false;
};

bool gates_closed(const ShortcutState& s);
Shortcut main_shortcut(Key key, const ShortcutState& s);
// The preview window's keys; what it does not use goes on to main_shortcut.
Shortcut preview_shortcut(Key key);

}  // namespace vrlp::frame
