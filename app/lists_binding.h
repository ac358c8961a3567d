// The main window's side of the preset tree and the sample list: the list
// logic (PresetLists) owns the content, the window's two tree views only
// mirror it. A view node is tied to its list node by the node's 32-bit id,
// so the list logic never sees a view pointer.
#pragma once
#include <QObject>
#include <string>
#include <unordered_map>

#include "app/lists/lists.h"
#include "platform/vcl/vcl.h"

class TForm1;

namespace vrlp {

class ListsEventFilter;

// Keeps one TTreeView equal to one ListTree. Nodes that stay keep their view
// items (and so the view's focus and scroll position); view events raised
// while mirroring are to be ignored (busy()).
class TreeMirror {
 public:
  TreeMirror(lists::ListTree& model, vcl::TTreeView* view);
  // Brings the view up to date when the model changed since the last call;
  // the view's current node always follows the model's selection.
  void sync(bool force = false);
  bool busy() const { return busy_ != 0; }
  lists::Node id_of(const QTreeWidgetItem* item) const;
  vcl::TTreeNode* item_of(lists::Node node) const;
  // Whether a view item may have its label edited.
  std::function<bool(lists::Node)> editable;

 private:
  void sync_children(lists::Node parent, vcl::TTreeNode* view_parent);
  void forget(QTreeWidgetItem* item);
  lists::ListTree& model_;
  vcl::TTreeView* view_;
  std::unordered_map<lists::Node, vcl::TTreeNode*> items_;
  std::unordered_map<const QTreeWidgetItem*, lists::Node> ids_;
  uint64_t revision_ = ~uint64_t(0);
  int busy_ = 0;
};

// The list logic's window, text table and cursor, all over TForm1.
class ListsBinding : public lists::IListsWindow, public lists::ITextTable, public lists::ICursor {
 public:
  explicit ListsBinding(TForm1& form);
  ~ListsBinding() override;

  lists::PresetLists lists;
  TreeMirror presets, samples;
  // Mirrors both trees when their content changed.
  void mirror();
  // Takes the fields the window and the list logic both hold from the window
  // (other code, such as the bank loader and the browser, sets them there).
  void pull();

  // ITextTable / ICursor.
  std::string text(int slot) const override;
  void set_cursor(int cursor) override;

  // IListsWindow.
  void stop_playback(int mode) override;
  void play(int mode) override;
  void clear_sample_panel() override;
  void show_labels(bool show) override;
  void set_label1(const std::string& t) override;
  void set_label4(const std::string& t) override;
  void set_panel3_text(const std::string& t) override;
  void show_panel_play(bool show) override;
  void show_panel12(bool show) override;
  void invalidate_paint_box() override;
  void invalidate_tree(lists::TreeId tree) override;
  void refresh_tree(lists::TreeId tree) override;
  void set_speed_pl_picture(int resource) override;
  void apply_headers(const lists::HeaderTexts& h) override;
  int32_t bank_list_count() const override;
  void begin_label_edit(lists::TreeId tree) override;
  void paint_sample_panel() override;
  void sample_shown() override;
  void reset_zoom() override;
  void load_markers_from_zones() override;
  void invalidate_wave_cache() override;
  bool card_audition_ready() const override;
  void release_audition_instrument() override;
  void audition_preset(int32_t preset, bool bank_just_loaded) override;
  bool keyboard_visible() const override;
  void mark_preset_keys(int32_t preset) override;
  void invalidate_keyboard() override;
  void refill_sample_parameters() override;

 private:
  TForm1& form_;
  ListsEventFilter* filter_;
};

// The trees' hooks that run before the tree sees an event: left button down
// (Ctrl/Shift multi-selection), focus changes and key release.
class ListsEventFilter : public QObject {
 public:
  ListsEventFilter(TForm1& form, QObject* parent) : QObject(parent), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TForm1& form_;
};

}  // namespace vrlp
