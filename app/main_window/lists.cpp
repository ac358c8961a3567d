// The main window's preset tree and sample list: the views mirror the list
// logic, and every event of the two trees is handed to it by node id.
#include <QKeyEvent>
#include <QPainter>

#include "app/lists_binding.h"
#include "app/main_window/main_window.h"
#include "model/sample_edit.h"
#include "model/bank_model.h"

using namespace vcl;
using vrlp::lists::ListTree;
using vrlp::lists::Node;
using vrlp::lists::TreeId;

vrlp::lists::PresetLists& TForm1::Lists() { return FLists->lists; }

void TForm1::MirrorLists() {
  if (FLists) FLists->mirror();
}

namespace {

QImage blank_icon() {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  return img;
}

// A sample: a wave in a box, two for a stereo sample; the box's tint tells
// the bit depth of a loose audio file (0 for none), grey for a sample no
// zone uses.
QImage sample_icon(bool stereo, int bits, bool unused) {
  QImage img = blank_icon();
  QPainter p(&img);
  const QColor box = unused ? QColor(225, 225, 225)
                     : bits == 8 ? QColor(235, 235, 200)
                     : bits == 24 ? QColor(210, 240, 210)
                     : bits == 32 ? QColor(235, 215, 240)
                                  : QColor(255, 255, 255);
  p.setPen(QColor(90, 90, 90));
  p.setBrush(box);
  p.drawRect(0, 1, 15, 13);
  p.setPen(unused ? QColor(150, 150, 150) : QColor(0, 0, 160));
  const int rows = stereo ? 2 : 1;
  for (int r = 0; r < rows; ++r) {
    const int mid = stereo ? 5 + 5 * r : 8, amp = stereo ? 2 : 4;
    for (int x = 2; x < 14; ++x) {
      const int y = mid + (((x / 2) % 2) ? amp : -amp) * ((x % 2) ? 1 : 0);
      p.drawPoint(x, y);
      p.drawPoint(x, mid);
    }
  }
  return img;
}

// A preset, a drum preset, a layer or a global layer: a card of its colour;
// a zone: a small key.
QImage list_node_icon(int kind) {
  QImage img = blank_icon();
  QPainter p(&img);
  p.setPen(QColor(60, 60, 60));
  switch (kind) {
    case 11: p.setBrush(QColor(120, 170, 240)); p.drawRect(1, 2, 13, 11); break;   // preset
    case 15: p.setBrush(QColor(240, 170, 90)); p.drawEllipse(1, 3, 13, 10); break; // drum preset
    case 12: p.setBrush(QColor(150, 210, 150)); p.drawRect(3, 3, 11, 10); break;   // layer
    case 14: p.setBrush(QColor(200, 200, 200)); p.drawRect(3, 3, 11, 10); break;   // global layer
    default: p.setBrush(QColor(255, 255, 255)); p.drawRect(5, 1, 5, 13); break;    // zone
  }
  return img;
}

}  // namespace

void TForm1::FillListImages() {
  ListImages.Clear();
  for (int i = 0; i < ImageList2.Count() || i <= 67; ++i) {
    QImage img = i < ImageList2.Count() ? ImageList2.At(i) : blank_icon();
    switch (i) {
      case 0: img = sample_icon(false, 0, false); break;
      case 1: img = sample_icon(true, 0, false); break;
      // Loose audio files: mono and stereo at 8, 24 and 32 bits.
      case 5: case 6: img = sample_icon(i == 6, 8, false); break;
      case 7: case 8: img = sample_icon(i == 8, 24, false); break;
      case 9: case 10: img = sample_icon(i == 10, 32, false); break;
      case 11: case 12: case 13: case 14: case 15: img = list_node_icon(i); break;
      case 23: img = sample_icon(false, 0, true); break;
      // Ogg, .s, FLAC and tripleDAT files: samples, never folders.
      case 17: case 20: case 32: case 67: img = sample_icon(false, 0, false); break;
      case 33: img = sample_icon(true, 0, false); break;
      // Sample-group folders, closed and open: the folder tree's folders.
      case 2: case 3: if (ImageList2.Count() > 6) img = ImageList2.At(i == 2 ? 5 : 6); break;
      default: break;
    }
    ListImages.Add(img);
  }
}

void TForm1::BindLists() {
  // Both trees edit labels in place; the mirror decides which items may be edited.
  TreeView2->ReadOnly = false;
  TreeList->ReadOnly = false;
  FillListImages();
  if (!TreeView2->Images) TreeView2->Images = &ListImages;
  if (!TreeList->Images) TreeList->Images = &ListImages;
  TreeList->SetShowRoot(false);
  TreeView2->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  TreeList->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  FLists = std::make_unique<vrlp::ListsBinding>(*this);

  TreeView2->OnChange = [this](TTreeView*, TTreeNode* n) { TreeView2Change(n); };
  TreeView2->OnMouseDown = [this](QObject*, TMouseButton b, int shift, int x, int y) {
    TreeView2MouseDown(b, shift, x, y);
  };
  TreeView2->OnKeyDown = [this](QObject*, int& key, int shift) { TreeView2KeyDown(key, shift); };
  TreeView2->OnDblClick = [this](QObject*) { TreeView2DblClick(); };
  if (auto* m = Menu("Menu_PresetConvert")) m->OnClick = [this](TMenuItem*) { TreeView2DblClick(); };
  TreeView2->OnExpanded = [this](TTreeView*, TTreeNode* n) { TreeView2Expanded(n); };
  TreeView2->OnCollapsed = [this](TTreeView*, TTreeNode* n) {
    if (FLists->presets.busy()) return;
    Lists().TreeView2Collapsed(FLists->presets.id_of(n));
    MirrorLists();
  };
  TreeView2->OnEdited = [this](TTreeView*, TTreeNode* n, std::string& text) {
    if (FLists->presets.busy()) return;
    const Node id = FLists->presets.id_of(n);
    if (!Lists().TreeView2Editing(id)) return;
    Lists().preset_tree().select(id);
    Lists().TreeView2Edited(text);
    Lists().preset_tree().set_text(id, text);
    MirrorLists();
  };

  TreeList->OnChange = [this](TTreeView*, TTreeNode* n) { TreeListChange(n); };
  // Exporting from the sample list: a node that is no sample (a group folder) exports nothing.
  auto export_sample = [this] {
    const ListTree& list = Lists().sample_list();
    const Node n = list.selected();
    if (n == ListTree::NONE || uint32_t(list.data(n)) < Bank().sample_count) ExportCurrentSample();
  };
  TreeList->OnDblClick = [export_sample](QObject*) { export_sample(); };
  SpeedButton2->OnClick = [export_sample](QObject*) { export_sample(); };
  TreeList->OnKeyDown = [this, export_sample](QObject*, int& key, int shift) {
    Lists().TreeListKeyDown((shift & ssShift) != 0);
    // Delete removes the selected range of the current sample's waveform.
    if (key == Qt::Key_Delete && uint16_t(FCurSample) < Bank().sample_count) {
      key = 0;
      delete_selection(Bank(), *this);
      MirrorLists();
      return;
    }
    // Typed letters (no Ctrl or Alt); while a label is edited the editor takes the keys.
    if (shift & (ssCtrl | ssAlt)) return;
    if (key == Qt::Key_Space) {
      key = 0;
      if (FPlaying)
        StopPlayback(true);
      else
        Play(true);
      FCursorHold = 0;
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      key = 0;
      if (FPlaying) StopPlayback(false);
      Play(true);
      FCursorHold = 0;
    } else if (key == Qt::Key_0) {
      key = 0;
      StopPlayback(true);
    } else if (key == Qt::Key_S) {
      key = 0;
      export_sample();
    } else if (key == Qt::Key_N) {
      key = 0;
      FLists->begin_label_edit(TreeId::SampleList);
    }
  };
  TreeList->OnEdited = [this](TTreeView*, TTreeNode* n, std::string& text) {
    if (FLists->samples.busy()) return;
    const Node id = FLists->samples.id_of(n);
    Lists().TreeListEdited(id, text);
    Lists().sample_list().set_text(id, text);
    MirrorLists();
  };

  if (SampleMenu) {
    static const char* const kSelect[3][2] = {{"SampleMenu_SelectAll", "Select all samples"},
                                              {"SampleMenu_SelectMono", "Select mono samples"},
                                              {"SampleMenu_SelectStereo", "Select stereo samples"}};
    for (int k = 0; k < 3; ++k)
      if (!Menu(kSelect[k][0]))
        Item(SampleMenu.get(), kSelect[k][0], kSelect[k][1])->OnClick = [this, k](TMenuItem*) { SelectSamplesByKind(k); };
  }
  if (TMenuItem* del = Menu("Menu_PresetDelete")) del->OnClick = [this](TMenuItem* s) { Menu_PresetDeleteClick(s); };
  if (TMenuItem* ren = Menu("Menu_PresetRename"))
    ren->OnClick = [this](TMenuItem*) { FLists->begin_label_edit(TreeId::PresetTree); };
  if (TMenuItem* ren = Menu("Menu_SampleRename"))
    ren->OnClick = [this](TMenuItem*) { FLists->begin_label_edit(TreeId::SampleList); };
}

// --- the model's hooks

void TForm1::RebuildPresetTree() {
  BuildPresetTree();
}

void TForm1::RebuildSampleList() {
  FillSampleList();
}

IPresetTree* TForm1::PresetTree() { return FLists ? Lists().preset_tree_ops() : nullptr; }

// --- filling

void TForm1::ClearLists() {
  FLists->pull();
  Lists().ClearBank();
  MirrorLists();
}

void TForm1::EmptyLists() {
  FSelection.clear();
  if (!FLists) {
    TreeView2->Clear();
    TreeList->Clear();
    return;
  }
  // Emptied in the list logic, which the views are drawn from: a view
  // emptied alone would show the old bank again at its next redraw.
  const uint8_t busy = FBrowserBusy;
  BuildPresetTree();
  FillSampleList();
  FBrowserBusy = busy;
}

void TForm1::BuildPresetTree() {
  Lists().BuildPresetTree();
  MirrorLists();
}

void TForm1::FillSampleList() {
  Lists().FillSampleList();
  MirrorLists();
}

void TForm1::FillZoneTree() {
  FLists->pull();
  Lists().FillZoneTree();
  MirrorLists();
}

void TForm1::SelectFirstPreset() {
  const auto& top = Lists().preset_tree().children(ListTree::NONE);
  if (top.empty()) return;
  FLists->pull();
  Lists().preset_tree().select(top.front());
  Lists().TreeView2Change(top.front());
  MirrorLists();
}

void TForm1::UpdateListHeaders(int mode, bool all_formats) {
  if (FLists) Lists().UpdateListHeaders(mode, all_formats);
}

// --- the preset tree's events

void TForm1::TreeView2Change(TTreeNode* node) {
  if (!FLists || FLists->presets.busy()) return;
  const Node id = FLists->presets.id_of(node);
  FLists->pull();
  Lists().preset_tree().select(id);
  Lists().TreeView2Change(id);
  MirrorLists();
}

void TForm1::TreeView2MouseDown(TMouseButton button, int, int x, int y) {
  const int hit = TreeView2->GetHitTest(x, y);
  FTreeHitTest = hit;
  FLists->pull();
  // A click on the expand button is left to the tree, which expands the node
  // itself (TreeView2Expanded); the icon and the indent expand it here.
  Lists().TreeView2MouseDown(FLists->presets.id_of(TreeView2->GetNodeAt(x, y)), button == TMouseButton::mbLeft,
                             (hit & (htOnIcon | htOnIndent)) != 0);
  MirrorLists();
}

void TForm1::TreeView2Expanded(TTreeNode* node) {
  if (FLists->presets.busy()) return;
  const Node id = FLists->presets.id_of(node);
  ListTree& tree = Lists().preset_tree();
  if (!tree.exists(id)) return;
  FLists->pull();
  if (tree.children(id).empty()) {
    if (tree.selected() != id) {
      tree.select(id);
      Lists().TreeView2Change(id);
    }
    Lists().FillZoneTree();
  }
  tree.set_expanded(id, true);
  MirrorLists();
}

void TForm1::TreeView2KeyDown(int& key, int shift) {
  ListTree& tree = Lists().preset_tree();
  switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (shift & ssShift) Lists().PresetTreeShiftKey();
      break;
    case Qt::Key_Right:
      FillZoneTree();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      key = 0;
      FillZoneTree();
      const Node s = tree.selected();
      if (s != ListTree::NONE) {
        if (tree.expanded(s))
          Lists().TreeView2Collapsed(s);
        else
          tree.set_expanded(s, true);
      }
      MirrorLists();
      break;
    }
    case Qt::Key_Delete:
      key = 0;
      Menu_PresetDeleteClick(nullptr);
      break;
    case Qt::Key_S:
      // While a name is edited the editor takes the keys, so this is never a typed letter.
      key = 0;
      FTreeHitTest = 0;
      TreeView2DblClick();
      break;
    default:
      break;
  }
}

void TForm1::Menu_PresetDeleteClick(TMenuItem*) {
  FLists->pull();
  Lists().Menu_PresetDeleteClick();
  MirrorLists();
}

// --- the sample list's events

void TForm1::TreeListChange(TTreeNode* node) {
  if (!FLists || FLists->samples.busy()) return;
  const Node id = FLists->samples.id_of(node);
  FLists->pull();
  Lists().state().FCursorSuspended = FCursorHold;
  Lists().sample_list().select(id);
  Lists().TreeListChange(id);
  FCursorHold = Lists().state().FCursorSuspended;
  MirrorLists();
}

void TForm1::SelectSamplesByKind(int kind) {
  FLists->pull();
  Lists().SelectSamplesByKind(kind);
  MirrorLists();
}
