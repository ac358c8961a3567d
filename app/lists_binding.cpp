/*
 * Joins the list logic to the main window's two tree views. TreeMirror carries a model tree into
 * its view, one way, reusing the view items whose nodes are still there so that their subtrees
 * survive a change. ListsBinding hands itself to the list logic as window, text table and cursor,
 * and forwards those requests to the form's controls. Its pull and mirror copy the state fields
 * that form and list logic both hold, one in each direction, so whichever runs last decides the
 * value. ListsEventFilter passes mouse, focus and key events to the list logic before the trees
 * handle them.
 */
#include "app/lists_binding.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/form_shells.h"
#include "app/resources.h"
#include "app/main_window/main_window.h"

namespace vrlp {

using lists::ListTree;
using lists::Node;
using lists::TreeId;

// ---------------------------------------------------------------------------
// TreeMirror

TreeMirror::TreeMirror(ListTree& model, vcl::TTreeView* view) : model_(model), view_(view) {}

// ids_ and items_ are inverse maps and must change together. An item without an entry, a null
// pointer included, gives NONE, which callers take as no node.
Node TreeMirror::id_of(const QTreeWidgetItem* item) const {
  auto it = ids_.find(item);
  return it == ids_.end() ? ListTree::NONE : it->second;
}

vcl::TTreeNode* TreeMirror::item_of(Node node) const {
  auto it = items_.find(node);
  return it == items_.end() ? nullptr : it->second;
}

// Deleting a Qt tree item deletes its children too, so the entries of the whole subtree are
// dropped first; otherwise item_of could later return a freed item.
void TreeMirror::forget(QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) forget(item->child(i));
  auto it = ids_.find(item);
  if (it != ids_.end()) {
    items_.erase(it->second);
    ids_.erase(it);
  }
}

void TreeMirror::sync_children(Node parent, vcl::TTreeNode* view_parent) {
  // The walk needs a model that stands still: kids may refer straight to the model's child list,
  // so the editable callback must not add or remove nodes.
  const std::vector<Node>& kids = model_.children(parent);
  const int have = view_parent ? view_parent->childCount() : view_->topLevelItemCount();
  // Only a difference in number or order leads to a rebuild. With model children 4, 7, 9 and view
  // items for 4 and 9, the counts 3 and 2 differ: 4 and 9 are taken off and reused, and 7 gets a
  // new item.
  bool same = size_t(have) == kids.size();
  for (int i = 0; same && i < have; ++i) {
    QTreeWidgetItem* it = view_parent ? view_parent->child(i) : view_->topLevelItem(i);
    same = id_of(it) == kids[size_t(i)];
  }
  if (!same) {
    // Take the view's children off, keep the items whose node stays, add the rest.
    QList<QTreeWidgetItem*> old;
    if (view_parent) {
      // Top-level items are taken from the end, so old is reversed there. That does no harm,
      // because the new order comes from kids alone.
      old = view_parent->takeChildren();
    } else {
      while (view_->topLevelItemCount() > 0) old.append(view_->takeTopLevelItem(view_->topLevelItemCount() - 1));
    }
    for (QTreeWidgetItem* it : old) {
      const Node id = id_of(it);
      // An item is kept only if its node still exists under this same parent.
      if (id == ListTree::NONE || !model_.exists(id) || model_.parent(id) != parent) {
        forget(it);
        delete it;
      }
    }
    QList<QTreeWidgetItem*> now;
    for (Node k : kids) {
      vcl::TTreeNode* item = item_of(k);
      if (!item) {
        item = new vcl::TTreeNode();
        items_[k] = item;
        ids_[item] = k;
      }
      now.append(item);
    }
    if (view_parent)
      view_parent->addChildren(now);
    else
      view_->addTopLevelItems(now);
  }
  // Runs even when no child was added or moved, since a text, picture or flag can change by
  // itself. Properties are compared before they are set, which spares the view needless updates.
  for (Node k : kids) {
    const ListTree::Item* m = model_.item(k);
    vcl::TTreeNode* item = item_of(k);
    if (!m || !item) continue;
    item->Data = m->data;
    if (item->Text() != m->text) item->SetText(m->text);
    if (item->ImageIndex != m->image || item->SelectedIndex != m->selected_image)
      item->SetImageIndex(view_, m->image, m->selected_image);
    if (item->HasChildren() != (m->has_children || !m->children.empty())) item->SetHasChildren(m->has_children);
    const bool edit = editable ? editable(k) : false;
    const Qt::ItemFlags flags = edit ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable;
    if (flags != item->flags()) item->setFlags(flags);
    // Children come before the expansion state, so an item is opened with its rows in place. Items
    // that were taken off and put back lose their expansion in Qt, and the model's value restores
    // it.
    sync_children(k, item);
    if (item->isExpanded() != m->expanded) item->setExpanded(m->expanded);
  }
}

// Brings the view in line with the model. An unchanged revision skips the tree walk unless force
// is set, but the selection is compared on every call. busy_ stays above zero for as long as this
// code is changing the view.
void TreeMirror::sync(bool force) {
  ++busy_;
  // Items removed from the view by other code (a cleared tree) are no longer
  // ours to reuse: start over from the model.
  if (size_t(view_->Count()) != items_.size()) {
    // Both maps are emptied along with the view, because their pointers refer to items that no
    // longer exist.
    view_->Clear();
    items_.clear();
    ids_.clear();
    force = true;
  }
  if (force || model_.revision() != revision_) {
    revision_ = model_.revision();
    view_->SetRedraw(false);
    if (model_.count() == 0) {
      view_->Clear();
      items_.clear();
      ids_.clear();
    } else {
      sync_children(ListTree::NONE, nullptr);
    }
    view_->SetRedraw(true);
  }
  // Looked up after the walk, so a newly added node already has its item. It is null when the
  // model's selected node has none.
  vcl::TTreeNode* want = item_of(model_.selected());
  if (view_->Selected() != want) {
    view_->SetSelected(want);
    if (want) view_->scrollToItem(want);
  }
  --busy_;
}

// ---------------------------------------------------------------------------
// ListsBinding

ListsBinding::ListsBinding(TForm1& form)
    : lists(form.Document(), form, this, this, this), presets(lists.preset_tree(), form.TreeView2),
      samples(lists.sample_list(), form.TreeList), form_(form) {
  presets.editable = [this](Node n) { return lists.TreeView2Editing(n); };
  // Only entries with data of 0 or more can be renamed; a node holding -1, for example, cannot.
  samples.editable = [this](Node n) { return lists.sample_list().data(n) >= 0; };
  form.TreeView2->OnCustomDrawItem = [this](vcl::TTreeView*, vcl::TTreeNode* item, bool& selected) {
    // selected comes in as the tree's own state and goes out as the state to draw, which lets
    // several rows look selected at once.
    selected = lists.DrawnSelected(TreeId::PresetTree, presets.id_of(item), selected);
  };
  form.TreeList->OnCustomDrawItem = [this](vcl::TTreeView*, vcl::TTreeNode* item, bool& selected) {
    selected = lists.DrawnSelected(TreeId::SampleList, samples.id_of(item), selected);
  };
  filter_ = new ListsEventFilter(form, &form);
  for (vcl::TTreeView* t : {form.TreeView2, form.TreeList}) {
    t->installEventFilter(filter_);
    // Qt sends mouse presses on rows to the viewport but keys and focus to the tree itself, so the
    // filter has to sit on both.
    t->viewport()->installEventFilter(filter_);
  }
}

ListsBinding::~ListsBinding() {
  // The window outlives this object while it is destroyed: nothing of its
  // trees may reach the list logic any more.
  for (vcl::TTreeView* t : {form_.TreeView2, form_.TreeList}) {
    t->removeEventFilter(filter_);
    t->viewport()->removeEventFilter(filter_);
    t->OnChange = nullptr;
    t->OnMouseDown = nullptr;
    t->OnKeyDown = nullptr;
    t->OnExpanded = nullptr;
    t->OnCollapsed = nullptr;
    t->OnEdited = nullptr;
    // The drawing callback captures this object, so a later repaint would otherwise call into
    // freed memory.
    t->OnCustomDrawItem = nullptr;
  }
  delete filter_;
}

void ListsBinding::mirror() {
  presets.sync();
  samples.sync();
  // Fields the window and the list logic both hold.
  const lists::ListsState& st = lists.state();
  form_.FEmptyPanelNode = st.FEmptyPanelNode;
  form_.FAuditionPreset = st.FAuditionPreset;
  form_.FSuppressAudition = st.FSuppressAudition;
}

// Overwrites the list logic's copies with the form's. The last two fields travel only this way;
// mirror does not write them back.
void ListsBinding::pull() {
  lists::ListsState& st = lists.state();
  st.FEmptyPanelNode = form_.FEmptyPanelNode;
  st.FAuditionPreset = form_.FAuditionPreset;
  st.FSuppressAudition = form_.FSuppressAudition;
  st.FBankJustLoaded = form_.FSelectAfterLoad;
  st.FActiveKeyboard = form_.FActiveKeyboard;
}

std::string ListsBinding::text(int slot) const { return form_.Text(slot); }

bool ListsBinding::card_audition_ready() const { return form_.FSynthDevice != -1 && form_.FSfCardAudition; }
void ListsBinding::release_audition_instrument() { dmusic.release(); }
void ListsBinding::audition_preset(int32_t preset, bool bank_just_loaded) {
  form_.AuditionPreset(preset, bank_just_loaded);
}
bool ListsBinding::keyboard_visible() const { return form_.PanelKey->Visible(); }
void ListsBinding::mark_preset_keys(int32_t preset) {
  form_.FKeyboardLocked = 0;
  form_.MarkPresetKeys(preset);
}
void ListsBinding::invalidate_keyboard() { form_.PaintBox3->Invalidate(); }
void ListsBinding::refill_sample_parameters() {
  // Form20 is tested for null before its visibility is asked.
  if (Form20 && Form20->Visible()) form_.FillSampleParameters();
}

void ListsBinding::set_cursor(int cursor) { vcl::Screen()->SetCursor(cursor); }

// Any nonzero mode, negative ones included, becomes true.
void ListsBinding::stop_playback(int mode) { form_.StopPlayback(mode != 0); }
void ListsBinding::play(int mode) { form_.Play(mode != 0); }

// Nothing is drawn here: the call only asks PaintBox1 to repaint, exactly as invalidate_paint_box
// and paint_sample_panel do.
void ListsBinding::clear_sample_panel() { form_.PaintBox1->Invalidate(); }

void ListsBinding::show_labels(bool show) {
  form_.Label1->SetVisible(show);
  form_.Label4->SetVisible(show);
}

void ListsBinding::set_label1(const std::string& t) { form_.Label1->SetCaption(t); }
void ListsBinding::set_label4(const std::string& t) { form_.Label4->SetCaption(t); }
void ListsBinding::set_panel3_text(const std::string& t) { form_.Panel3->SetCaption(t); }

void ListsBinding::show_panel_play(bool show) {
  if (show) {
    // Positioned before it is shown, so it does not appear at its old place. With a client height
    // of 400 and a panel height of 30, the top is 370.
    form_.Panel_play->SetTop(form_.Panel1->ClientHeight() - form_.Panel_play->height());
  }
  form_.Panel_play->SetVisible(show);
}

void ListsBinding::show_panel12(bool show) {
  form_.Panel12->SetVisible(show);
  form_.FitListHeaders();
}
void ListsBinding::invalidate_paint_box() { form_.PaintBox1->Invalidate(); }

void ListsBinding::invalidate_tree(TreeId tree) {
  (tree == TreeId::PresetTree ? form_.TreeView2 : form_.TreeList)->viewport()->update();
}

void ListsBinding::refresh_tree(TreeId tree) {
  if (tree == TreeId::PresetTree)
    presets.sync();
  else
    samples.sync();
  // The repaint is requested even if sync found nothing to do: sync carries over a single selected
  // node, while the other members of a multi-selection appear only through the drawing callback.
  invalidate_tree(tree);
}

void ListsBinding::set_speed_pl_picture(int resource) { form_.Speed_PL->SetGlyph(resource_bitmap(resource)); }

void ListsBinding::apply_headers(const lists::HeaderTexts& h) {
  // An empty label3 keeps the present caption, but the centring below still runs, as the picture's
  // visibility may have changed.
  if (!h.label3.empty()) form_.Label3->SetCaption(h.label3);
  // The bank caption is centred in its panel together with the format picture.
  form_.Label3->adjustSize();
  // The picture takes 18 pixels when visible. For a panel 200 wide and a label 80 wide, x is (200
  // - 80 - 18) / 2 = 51, less 2 is 49, so the picture starts at 49 and the label at 67. Without
  // the picture the label starts at 60.
  const int e = form_.Image3->Visible() ? 18 : 0;
  int x = (form_.Panel2->ClientWidth() - form_.Label3->width() - e) / 2;
  if (e) x -= 2;
  form_.Label3->SetLeft(x + e);
  form_.Image3->SetLeft(x);
  form_.Image3->update();
  if (h.trees) {
    form_.StaticText3->SetCaption(h.static_text3);
    form_.StaticText4->SetCaption(h.static_text4);
    form_.FitListHeaders();
  }
}

int32_t ListsBinding::bank_list_count() const { return form_.ListBox1->Count(); }

void ListsBinding::begin_label_edit(TreeId tree) {
  TreeMirror& m = tree == TreeId::PresetTree ? presets : samples;
  ListTree& t = tree == TreeId::PresetTree ? lists.preset_tree() : lists.sample_list();
  // A node added just before this call gets its item, and its editable flag, only through this
  // sync; without it there might be nothing to edit.
  m.sync();
  if (vcl::TTreeNode* item = m.item_of(t.selected()))
    (tree == TreeId::PresetTree ? form_.TreeView2 : form_.TreeList)->editItem(item, 0);
}

void ListsBinding::paint_sample_panel() { form_.PaintBox1->Invalidate(); }
void ListsBinding::reset_zoom() { form_.ResetZoom(); }
void ListsBinding::load_markers_from_zones() { form_.LoadMarkersFromZones(); }
void ListsBinding::invalidate_wave_cache() { form_.InvalidateWaveCache(); }

void ListsBinding::sample_shown() {
  // The play panel sits at the bottom of the sample panel, across its width.
  form_.ShowPlayPanel();
  // No play cursor until the panel has been painted for this sample.
  form_.FResizeHold = 1;
}

// ---------------------------------------------------------------------------
// ListsEventFilter

bool ListsEventFilter::eventFilter(QObject* watched, QEvent* event) {
  // Events can arrive while the form holds no binding; they then pass through untouched.
  ListsBinding* b = form_.FLists.get();
  if (!b) return false;
  const bool preset_tree = watched == form_.TreeView2 || watched == form_.TreeView2->viewport();
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      const QPoint p = e->position().toPoint();
      const bool ctrl = e->modifiers() & Qt::ControlModifier, shift = e->modifiers() & Qt::ShiftModifier;
      if (preset_tree) {
        // GetNodeAt is asked before the tree has processed the press, so the list logic still sees
        // the selection as it was before the click. A press that hits no mirrored item gives NONE
        // and is ignored.
        const Node n = b->presets.id_of(form_.TreeView2->GetNodeAt(p.x(), p.y()));
        if (n != ListTree::NONE) b->lists.PresetTreeLButtonDown(n, ctrl, shift);
      } else {
        const Node n = b->samples.id_of(form_.TreeList->GetNodeAt(p.x(), p.y()));
        if (n != ListTree::NONE) b->lists.SampleListLButtonDown(n, ctrl, shift);
      }
      break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      if (preset_tree) {
        b->lists.PresetTreeFocusChange();
      } else if (event->type() == QEvent::FocusIn) {
        b->lists.SampleListSetFocus();
        // Gaining focus may change the sample list's state, so trees and shared fields are brought
        // up to date at once.
        b->mirror();
      } else {
        b->lists.SampleListKillFocus();
      }
      break;
    case QEvent::KeyRelease:
      if (!preset_tree) b->lists.TreeListKeyUp();
      break;
    default:
      break;
  }
  // False on every path: the filter only observes, and the tree still handles the event itself.
  return false;
}

}  // namespace vrlp
