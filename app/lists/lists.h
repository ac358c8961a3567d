// The preset tree and the sample list without a window: what the two trees
// hold, how they are filled and emptied, what selecting a node makes current,
// the multi-selections, renaming and deleting, and the marks a preset puts on
// the bank model. The main window owns one PresetLists, mirrors its two
// ListTree objects into TreeView2 and TreeList, forwards the trees' events to
// the matching methods and implements IListsWindow for what only it can do.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/lists/list_tree.h"
#include "app/form_state.h"
#include "dialogs/sample_params.h"
#include "model/bank_document.h"
#include "model/snapshot.h"

namespace vrlp::lists {

using Node = ListTree::Node;

enum class TreeId { PresetTree, SampleList };

// UI texts by slot number, in the current language.
class ITextTable {
 public:
  virtual ~ITextTable() = default;
  virtual std::string text(int slot) const = 0;
};

// The application's cursor: -11 hourglass, 0 default, -1 none.
class ICursor {
 public:
  virtual ~ICursor() = default;
  virtual void set_cursor(int cursor) = 0;
};

// The captions above the bank list and the two trees.
struct HeaderTexts {
  std::string label3;         // bank list
  bool trees = false;         // the two tree captions below are set
  std::string static_text3;   // preset tree
  std::string static_text4;   // sample list
};

// What the list logic needs of the main window; every default does nothing.
class IListsWindow {
 public:
  virtual ~IListsWindow() = default;
  virtual void stop_playback(int mode) { (void)mode; }
  virtual void play(int mode) { (void)mode; }
  virtual void clear_sample_panel() {}                      // draws the empty sample panel
  virtual void show_labels(bool show) { (void)show; }       // Label1 and Label4
  virtual void set_label1(const std::string& t) { (void)t; }
  virtual void set_label4(const std::string& t) { (void)t; }
  virtual void set_panel3_text(const std::string& t) { (void)t; }
  virtual void show_panel_play(bool show) { (void)show; }   // placed at the bottom of Panel1 when shown
  virtual void show_panel12(bool show) { (void)show; }      // the delete button
  virtual void invalidate_paint_box() {}                    // PaintBox1
  virtual void invalidate_tree(TreeId tree) { (void)tree; }
  virtual void refresh_tree(TreeId tree) { (void)tree; }
  virtual void set_speed_pl_picture(int resource) { (void)resource; }
  virtual void apply_headers(const HeaderTexts& h) { (void)h; }
  virtual int32_t bank_list_count() const { return 0; }    // items of ListBox1
  // Audition of the preset tree's selection.
  virtual bool card_audition_ready() const { return false; }  // a SoundFont card chosen and usable
  virtual void release_audition_instrument() {}
  virtual void audition_preset(int32_t preset, bool bank_just_loaded) { (void)preset, (void)bank_just_loaded; }
  virtual bool keyboard_visible() const { return false; }
  virtual void mark_preset_keys(int32_t preset) { (void)preset; }
  virtual void invalidate_keyboard() {}
  // The sample view.
  virtual void reset_zoom() {}
  virtual void load_markers_from_zones() {}
  virtual void invalidate_wave_cache() {}
  virtual void sample_shown() {}  // buttons of Panel_play, Panel_play shown, FPanelDirty set
  virtual void refill_sample_parameters() {}  // when the parameter window is visible
  virtual void paint_sample_panel() {}
  virtual void begin_label_edit(TreeId tree) { (void)tree; }
};

// A GigaStudio sample group as the sample list needs it.
struct SampleGroup {
  uint8_t used = 0;
  std::string name;
  Node node = ListTree::NONE;  // its folder node while the list is filled
};
constexpr int kMaxSampleGroups = 256;

// The lists' own part of the main window's state.
struct ListsState {
  int32_t FEmptyPanelNode = -1;
  int32_t FAuditionPreset = 0;
  uint8_t FPresetSamplesOnly = 0;
  uint8_t FJustCollapsed = 0;
  int32_t FSpeedPLState = 0;
  uint8_t FSuppressAudition = 0;
  int32_t FBankJustLoaded = 0;
  uint8_t FSkipAutoPlayOnce = 0;
  uint8_t FActiveKeyboard = 0;
  int16_t FLoopPanelChannel = 0;
  int64_t FPresetBytes = 0;  // a preset's samples can hold more than 2 GiB
  int32_t FPresetZoneCount = 0;
  int16_t FPresetKeyLow = 128, FPresetKeyHigh = 0, FPresetVelLow = 128, FPresetVelHigh = 0;
  int16_t FKeyMapLow = 0, FKeyMapHigh = 127;
  Node FPresetAnchor = ListTree::NONE;
  uint8_t FPresetShiftFlag = 0, FPresetCtrlFlag = 0;
  Node FSampleAnchor = ListTree::NONE;
  uint8_t FSampleShiftFlag = 0, FSampleCtrlFlag = 0;
  uint8_t FCursorSuspended = 0;
  // GigaStudio groups (filled by the GigaStudio reader) and the SFZ reader's audio kinds.
  std::vector<SampleGroup> groups;
  int32_t sfz_audio_kinds = 0;
};

// Caption table of the three headers by source code (and the SFZ audio kinds).
struct ListCaptions {
  const char* bank;
  const char* presets;
  const char* samples;
};
ListCaptions list_captions(int32_t source_format, int32_t sfz_audio_kinds);

// "%08x " of a value.
std::string token8(uint32_t value);
// Whether a selection text holds more than one token.
inline bool several_tokens(const std::string& s) { return s.size() > 9; }

// Cuts a text to at most max_bytes bytes without splitting a UTF-8 character.
std::string cut_utf8(const std::string& text, size_t max_bytes);
// The message of a sample name cut to a SoundFont's 20-byte field: how many
// of its characters were kept.
std::string sf2_name_cut_text(const std::string& kept, bool polish);

class PresetLists {
 public:
  // document: the bank the two trees show, and what its reader found beside it.
  PresetLists(BankDocument& document, TForm1State& form, IListsWindow* window = nullptr,
              const ITextTable* texts = nullptr, ICursor* cursor = nullptr);
  ~PresetLists();

  ListTree& preset_tree() { return presets_; }
  ListTree& sample_list() { return samples_; }
  ListsState& state() { return st_; }
  const ListsState& state() const { return st_; }
  // The preset tree as the model's delete operation sees it (TForm1State::PresetTree).
  IPresetTree* preset_tree_ops();

  // Filling and emptying.
  void ClearBank();
  void BuildPresetTree();  // top-level preset nodes in the model's order (sort_presets)
  void FillSampleList();
  void FillZoneTree();
  void ClearTree(TreeId tree);
  void TreeView2Collapsed(Node node);
  HeaderTexts UpdateListHeaders(int mode, bool files);

  // Selection handlers.
  void TreeView2Change(Node node);
  void TreeListChange(Node node);
  void MarkPresetSamples();
  // The sample list's panel button: all samples, or the current preset's.
  void Speed_PLClick();
  void MarkPresetForExport(uint16_t preset, uint8_t value);
  void CollectPresetZones(int32_t preset);
  // Preset-tree left click after the window's hit test (hit: on the button, icon or indent).
  void TreeView2MouseDown(Node at_pointer, bool left_button, bool hit_expand_area);

  // Multi-selection: the two trees' left-button hooks, focus and keys.
  void PresetTreeLButtonDown(Node at_pointer, bool ctrl, bool shift);
  void PresetTreeFocusChange();
  void PresetTreeShiftKey();  // Page Up/Down, Home, End, Up, Down with Shift held
  void SampleListLButtonDown(Node at_pointer, bool ctrl, bool shift);
  void SampleListKillFocus();
  void SampleListSetFocus();
  void TreeListKeyDown(bool shift_held);
  void TreeListKeyUp();
  void SelectSamplesByKind(int kind);
  // Whether a node is drawn selected: every member of the multi-selection
  // is. state_selected is the tree's own state for the node.
  bool DrawnSelected(TreeId tree, Node node, bool state_selected) const;

  // Renaming and deleting.
  bool TreeView2Editing(Node node) const;
  void TreeView2Edited(const std::string& text);
  // editing: the node whose label was edited; text may be shortened.
  void TreeListEdited(Node editing, std::string& text);
  void Menu_PresetDeleteClick();

  // Small helpers.
  dialogs::SampleParameters FillSampleParameters() const;
  void SetBusyCursor(int cursor);
  int32_t CurrentZoneIndex() const;
  void DebugLog(const std::string& text) { (void)text; }
  void DebugBanner(const std::string& text) { (void)text; }

 private:
  class TreeOps;
  std::string text(int slot) const;
  // The sample panel's word on a sample whose audio cannot be read: UI text
  // 183 ("CAN'T READ AUDIO DATA (0 bytes) !"), or where the reader knows why,
  // that reason in place of the byte count.
  std::string unreadable_text(const SAMPLEDATA& s) const;
  void stop(int mode);
  void preset_selection_upkeep(Node n);
  void sample_selection_upkeep(Node n);
  void copy_key_span();
  // Selects a top-level sample-list node showing sample, as a click would but without playing it.
  void reselect_sample(int32_t sample);
  std::string zone_label(uint32_t zone) const;
  int absolute_or(Node anchor, int fallback, const ListTree& tree) const;

  BankDocument& document_;
  SF2& bank_;
  TForm1State& form_;
  IListsWindow* window_;
  IListsWindow null_window_;
  const ITextTable* texts_;
  ICursor* cursor_;
  ListTree presets_, samples_;
  ListsState st_;
  std::unique_ptr<TreeOps> ops_;
};

}  // namespace vrlp::lists
