#include "app/frame/shortcuts.h"

namespace vrlp::frame {

bool gates_closed(const ShortcutState& s) {
  return s.sampler_window_enabled || s.sample_list_editing || s.preset_tree_editing || s.parameter_editor_visible ||
         s.progress_visible;
}

Shortcut main_shortcut(Key key, const ShortcutState& s) {
  // A running loop search listens for Escape before anything else, even
  // behind the progress window.
  if (s.loop_search_running && key == Key::Escape) return {Action::EndLoopSearch, true};
  if (gates_closed(s)) return {};
  switch (key) {
    case Key::Escape: return {Action::None, true};
    case Key::Digit1: return {Action::FocusFolderTree, true};
    case Key::Digit2: return {Action::FocusBankOrFiles, true};
    case Key::Digit3: return {Action::FocusSampleList, true};
    case Key::Digit4: return {Action::FocusPresetTree, true};
    case Key::A:
      if (!s.modifier_down) return {Action::ToggleKeyboard, true};
      // Ctrl+A elsewhere is the focused control's own.
      if (s.sample_list_focused) return {Action::SelectAllSamples, true};
      return {};
    case Key::E:
      // The letter of the Tools menu's item; a text field takes it as a letter.
      if (s.modifier_down || s.typing || !s.sample_valid) return {};
      return {Action::SendToAudioEditor, true};
    case Key::X: return {Action::ZoomIn, true};
    case Key::Z: return {Action::ZoomOut, true};
    // The level keys leave the key to the focused control as well.
    case Key::PadPlus: return {s.sample_valid ? Action::LevelZoomIn : Action::None, false};
    case Key::PadMinus: return {s.sample_valid ? Action::LevelZoomOut : Action::None, false};
    case Key::Pad1: return {s.sample_valid && s.sample_loaded ? Action::PlayFromLoopStart : Action::None, true};
    case Key::F5: return {Action::RefreshDrives, true};
    case Key::Grave: return {Action::ToggleDualView, true};
    case Key::F8:
      if (s.debug) return {Action::SampleListing, true};
      return {};
    default: return {};
  }
}

Shortcut preview_shortcut(Key key) {
  switch (key) {
    case Key::Down:
    case Key::PageDown: return {Action::NextSample, true};
    case Key::Up:
    case Key::PageUp: return {Action::PreviousSample, true};
    case Key::X: return {Action::ZoomIn, true};
    case Key::Z: return {Action::ZoomOut, true};
    default: return {};
  }
}

}  // namespace vrlp::frame
