// The main window's side of the folder browser: the folder tree, the bank
// list, the source-filter menus, the file search and the bank click. The
// rules live in app/browser; this file carries them out on the controls.
#include <QPainter>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <filesystem>

#include "app/browser/bank_click.h"
#include "app/browser/disc_browser.h"
#include "app/browser/file_search.h"
#include "app/browser/folder_browser.h"
#include "app/browser/source_filters.h"
#include "app/edit/autoloop.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/resources.h"
#include "app/sample_search_ui.h"
#include "app/ui_texts.h"
#include "formats/dls_giga/dls.h"
#include "formats/dls_giga/giga.h"
#include "model/bank_model.h"

using namespace vcl;
namespace br = vrlp::browser;

namespace {

// Tree images: 0 desktop, 1 documents, 2 computer, 3 drive, 5/6 folder
// closed/open, 8/9 hidden folder closed/open. List icons 35..65 by format.
QImage folder_picture(bool open, bool hidden) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  const QColor body = hidden ? QColor(190, 190, 160) : QColor(240, 200, 60);
  p.setPen(QColor(120, 90, 20));
  p.setBrush(body.darker(110));
  p.drawRect(1, 3, 6, 2);
  p.setBrush(open ? body.lighter(120) : body);
  p.drawRect(1, 5, 13, 8);
  return img;
}

QImage root_picture(int kind) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(Qt::black);
  const QColor fill[] = {QColor(80, 140, 220), QColor(240, 220, 120), QColor(170, 170, 190), QColor(150, 150, 150)};
  p.setBrush(fill[kind & 3]);
  if (kind == 3)
    p.drawRect(1, 5, 13, 6);
  else
    p.drawRect(1, 2, 13, 10);
  return img;
}

QImage bank_picture(int index) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(QColor::fromHsv((index * 47) % 360, 140, 230));
  p.drawRect(2, 1, 11, 13);
  p.setPen(QColor(40, 40, 40));
  p.drawLine(4, 5, 11, 5);
  p.drawLine(4, 8, 11, 8);
  p.drawLine(4, 11, 9, 11);
  return img;
}

// The next node in tree order (children first), nullptr at the end.
TTreeNode* next_in_tree(TTreeNode* n) {
  if (!n) return nullptr;
  if (n->Count() > 0) return n->Item(0);
  for (TTreeNode* up = n; up; up = up->Parent())
    if (TTreeNode* s = up->GetNextSibling()) return s;
  return nullptr;
}

// The first folder name of rest and what follows it; without a "/" the name
// is empty and the rest is dropped, so a path without a closing "/" stops one
// level short.
std::string take_name(std::string& rest) {
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    rest.clear();
    return std::string();
  }
  std::string name = rest.substr(0, slash);
  rest.erase(0, slash + 1);
  return name;
}

int bank_filter_index(const std::string& item) {
  const auto filters = br::bank_filters();
  for (size_t i = 0; i < filters.size(); ++i)
    if (item == filters[i].item) return int(i);
  return -1;
}

int audio_filter_index(const std::string& item) {
  const auto filters = br::audio_filters();
  for (size_t i = 0; i < filters.size(); ++i)
    if (item == filters[i].item) return int(i);
  return -1;
}

// The last auditioned preset is held by the window and by the lists, which
// hand it back to the window whenever they are rebuilt: both forget it.
void forget_audition(TForm1& form) {
  form.ReleaseAudition();
  form.FAuditionPreset = 0;
  if (form.FLists) form.Lists().state().FAuditionPreset = 0;
}

const char* const kSearchItems[8] = {"Menu_Search1", "Menu_Search2", "Menu_Search3", "Menu_Search4",
                                     "Menu_Search5", "Menu_Search6", "Menu_Search7", "Menu_SearchALL"};

}  // namespace

// --- wiring

void TForm1::BindBrowser() {
  ImageList2.Clear();
  for (int i = 0; i <= 65; ++i) {
    QImage img;
    if (i <= 3)
      img = root_picture(i);
    else if (i == 5 || i == 6 || i == 8 || i == 9)
      img = folder_picture(i == 6 || i == 9, i >= 8);
    else if (i >= 35)
      img = bank_picture(i);
    else
      img = folder_picture(false, false);
    ImageList2.Add(img);
  }
  TreeView1->Images = &ImageList2;
  TreeView1->OnExpanding = [this](TTreeView*, TTreeNode* node, bool& allow) { TreeView1Expanding(node, allow); };
  TreeView1->OnChanging = [this](TTreeView*, TTreeNode* node, bool& allow) {
    if (!FBrowserBusy && node && !MayDropBank()) allow = false;
  };
  TreeView1->OnChange = [this](TTreeView*, TTreeNode* node) { TreeView1Change(node); };
  TreeView1->OnMouseDown = [this](QObject*, TMouseButton b, int shift, int x, int y) {
    TreeView1MouseDown(b, shift, x, y);
  };
  TreeView1->OnKeyDown = [this](QObject*, int& key, int) {
    if (key == Qt::Key_Right) FExpandAllowed = 1;
  };
  ListBox1->ItemHeight = 16;
  ListBox1->SetOwnerDraw([this](TListBox*, int index, TCanvas& canvas, const TRect& rect, bool selected, bool) {
    ListBox1DrawItem(index, canvas, rect, selected);
  });
  ListBox1->OnClick = [this](QObject*) { ListBox1Click(); };
  if (auto* m = Menu("Refresh1")) m->OnClick = [this](TMenuItem* s) { Refresh1Click(s); };

  PopupMenu3 = std::make_unique<TPopupMenu>("PopupMenu3");
  for (int i = 0; i < 8; ++i) {
    if (i == 7) PopupMenu3->AddSeparator();
    Item(PopupMenu3.get(), kSearchItems[i], kSearchItems[i])->OnClick = [this](TMenuItem* s) {
      Menu_SearchClick(s);
    };
  }
}

std::function<std::string(int)> TForm1::BrowserTexts() const {
  return [this](int slot) { return Text(slot); };
}

// --- small services of the views

namespace {
// The loop records that count among a disc bank's edits (its samples' loops
// are read from the disc again at every fetch).
const std::string& disc_loop_edits(const SF2& bank, const std::string& loop_edits) {
  static const std::string none;
  return bank.source_format == SOURCE_AKAI_CD ? loop_edits : none;
}
}  // namespace

bool TForm1::BankHasUnwrittenEdits() const {
  return document_.has_unwritten_edits(disc_loop_edits(Bank(), FLoopEdits));
}

void TForm1::NoteBankWritten() { document_.mark_written(disc_loop_edits(Bank(), FLoopEdits)); }

bool TForm1::MayDropBank() {
  if (!BankHasUnwrittenEdits()) return true;
  const int answer = vrlp::message_box(FLanguage == 1 ? "Bank zawiera zmiany, które nie zostały przekonwertowane. Porzucić je?"
                                                      : "The bank has edits that were not converted. Discard them?",
                                       caption, vrlp::MB_YESNO | vrlp::MB_ICONWARNING);
  if (answer == vrlp::IDNO) return false;
  // Given up: the steps that drop the bank do not ask again.
  NoteBankWritten();
  return true;
}

void TForm1::ClearBank() {
  // A loop search still running on the old bank stops at its next check.
  autoloop.note_bank_replaced();
  document_.clear();
  FCurPreset = 0;
  forget_audition(*this);
  FCurLayer = FCurZone = -1;
  FCurSample = -1;
  TreeView2->Clear();
  TreeList->Clear();
  FSelection.clear();
  RebuildPresetTree();
  RebuildSampleList();
  // An open sample parameter window lets go of the old bank's samples, so
  // its Cancel never writes their values into the new bank.
  if (Form20 && Form20->Visible()) FillSampleParameters();
}

void TForm1::ShowSourcePicture(int picture, bool lime) {
  if (picture <= 0) {
    Image3->SetPicture(QImage());
    return;
  }
  QImage img = vrlp::resource_bitmap(picture).convertToFormat(QImage::Format_ARGB32);
  const QRgb key = lime ? qRgb(0, 255, 0) : qRgb(255, 0, 255);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF)) img.setPixel(x, y, qRgba(0, 0, 0, 0));
  Image3->SetPicture(img);
}

// --- folder tree

void TForm1::BuildDriveTree() {
  TreeView1->Clear();
  for (int root = 0; root < 3; ++root) {
    TTreeNode* node = TreeView1->AddChild(nullptr, vrlp::root_node_name(FLanguage, root));
    node->SetImageIndex(TreeView1, root, root);
  }
  for (int root = 0; root < 2; ++root) {
    const std::string folder = root == 0 ? br::desktop_folder() : br::documents_folder();
    TreeView1->TopItem(root)->SetHasChildren(!br::list_subfolders(folder, settings.ShowHiddenDirs).empty());
  }
  TTreeNode* computer = TreeView1->TopItem(2);
  for (const auto& d : br::drive_roots()) {
    TTreeNode* drive = TreeView1->AddChild(computer, d.caption);
    drive->SetImageIndex(TreeView1, 3, 3);
    drive->SetHasChildren(true);
  }
  computer->Expand(false);
}

std::string TForm1::FolderOfNode(TTreeNode* node) const {
  if (!node) return std::string();
  std::vector<std::string> chain;
  TTreeNode* top = node;
  while (top->Parent()) {
    chain.insert(chain.begin(), top->Text());
    top = top->Parent();
  }
  return br::folder_of_node(top->Index(), chain);
}

void TForm1::TreeView1Expanding(TTreeNode* node, bool& allow) {
  if (FBrowserBusy || !node) return;
  if (!FExpandAllowed) {
    allow = false;
    return;
  }
  FExpandAllowed = 0;
  // A disc's folders and partitions hold no folders of the computer.
  if (!all_formats && br::is_disc_code(Bank().source_format)) {
    if (node->Count() == 0) node->SetHasChildren(false);
    return;
  }
  FFolder = FolderOfNode(node);
  if (node->Count() > 0 || FFolder.empty()) return;
  Screen()->SetCursor(crHourGlass);
  for (const auto& sub : br::list_subfolders(FFolder, settings.ShowHiddenDirs)) {
    TTreeNode* child = TreeView1->AddChild(node, sub.name);
    child->SetImageIndex(TreeView1, sub.image(), sub.selected_image());
    child->SetHasChildren(sub.has_children);
  }
  if (node->Count() == 0) node->SetHasChildren(false);
  Screen()->SetCursor(crDefault);
}

void TForm1::TreeView1MouseDown(TMouseButton button, int, int x, int y) {
  TTreeNode* node = TreeView1->GetNodeAt(x, y);
  const int hit = TreeView1->GetHitTest(x, y);
  if (button == TMouseButton::mbRight) {
    if (!node || node != TreeView1->Selected() || !(hit & htOnLabel) || !PopupMenu3) return;
    // The search walks the folder clicked, also when it was selected without
    // being listed (as after a refresh).
    FFolder = FolderOfNode(node);
    for (const char* name : kSearchItems)
      if (auto* m = Menu(name)) m->SetVisible(false);
    const int32_t code = Bank().source_format;
    auto show = [&](const char* name, const std::string& caption) {
      if (auto* m = Menu(name)) {
        m->SetCaption(caption);
        m->SetVisible(true);
      }
    };
    if (all_formats) {
      show("Menu_Search1", FLanguage == 1 ? "Wyszukaj wszystkie pliki (*.*)" : "Search all source formats (*.*)");
    } else if (code == SOURCE_WAVE) {
      std::fill(std::begin(FSearchFilter), std::end(FSearchFilter), uint8_t(0));
      for (int i = 0; i < 7; ++i)
        if (const auto* k = vrlp::formats::find_audio_kind(i)) show(kSearchItems[i], Text(k->search_slot));
      show(kSearchItems[7], Text(35));
    } else {
      // Only formats with a search of their own offer one.
      const vrlp::formats::FormatDescriptor* f = vrlp::formats::find_format(code);
      if (!f || !f->search_slot) return;
      show("Menu_Search1", Text(f->search_slot));
    }
    const QPoint at = TreeView1->viewport()->mapToGlobal(QPoint(x, y - 10));
    PopupMenu3->Popup(at.x(), at.y());
    return;
  }
  if (!settings.TreeOneClick || button != TMouseButton::mbLeft || !node) {
    FExpandAllowed = 1;
    return;
  }
  FExpandAllowed = 1;
  if (hit & htOnLabel) {
    if (node->Expanded())
      node->Collapse(false);
    else
      node->Expand(false);
  }
}

void TForm1::TreeView1Change(TTreeNode* node) {
  if (FBrowserBusy || !node) return;
  SetBrowserLabels();
  const int32_t code = Bank().source_format;
  if (ListBox1->Count() == 0 && (code == SOURCE_AKAI_CD || code == SOURCE_EMU_CD || code == SOURCE_AUTODETECT_CD))
    TreeView1->Repaint();
  // A new folder puts the sample-list mode button back to its preset state.
  if (FLists && Lists().state().FSpeedPLState != 1) {
    Lists().state().FSpeedPLState = 1;
    FLists->set_speed_pl_picture(210);
  }
  Screen()->SetCursor(crHourGlass);
  Panel3->SetCaption("");
  Label1->SetCaption("");
  Label4->SetCaption("");
  Label1->Hide();
  Label4->Hide();
  Panel3->Repaint();
  Panel12->Hide();
  StopPlayback();

  br::reset_for_listing(Bank(), *this);
  forget_audition(*this);
  forget_sample_folders();

  FBrowserBusy = 1;
  TreeView1->Invalidate();
  if (code != SOURCE_EMU_CD) ListBox1->Clear();
  FWaveNodes.clear();
  EmptyLists();
  SpeedButton4->Hide();
  Panel_play->Hide();
  ClearSamplePanel();
  FBrowserBusy = 0;
  // The views keep their scroll position through Clear while items come
  // back in the same turn: a new folder's lists start at the top.
  ListBox1->scrollToTop();
  TreeList->scrollToTop();

  // A folder of a disc lists the disc's banks.
  if (!all_formats && br::disc_lists_folders(code)) {
    ListBox1->Clear();
    if (code == SOURCE_AKAI_CD) FAkaiPartition = node->Index();
    for (const std::string& name : br::list_disc_folder(code, settings, node->Index())) ListBox1->Add(name);
    ListBox1->scrollToTop();
    Screen()->SetCursor(crDefault);
    return;
  }
  FFolder = FolderOfNode(node);
  ShowFileSize("");
  br::FolderListing listing = br::list_folder(Bank(), *this, BrowserTexts(), &document_.flac_damage_said());
  if (listing.audio) {
    FWaveNodes = std::move(listing.wave_nodes);
    RebuildSampleList();
    SpeedButton4->SetVisible(!FWaveNodes.empty());
  } else if (listing.listed) {
    for (const auto& name : listing.bank_items) ListBox1->Add(name);
    SpeedButton4->SetVisible(ListBox1->Count() > 0);
  }
  ListBox1->scrollToTop();
  TreeList->scrollToTop();
  Screen()->SetCursor(crDefault);
  // The folder's audio files are a bank as read.
  NoteBankWritten();
}

void TForm1::Refresh1Click(TMenuItem*) {
  if (!MayDropBank()) return;
  // The folders the user has opened are opened again in the new tree.
  std::vector<std::string> expanded;
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
    auto* node = static_cast<TTreeNode*>(*it);
    if (node->Expanded()) expanded.push_back(FolderOfNode(node));
  }
  // The folder open in the explorer is opened again in the new tree (a
  // disc's listing is rebuilt from the disc instead).
  const std::string open_folder = br::is_disc_code(Bank().source_format) ? std::string() : FFolder;
  Screen()->SetCursor(crHourGlass);
  forget_sample_folders();
  StopPlayback();
  FBrowserBusy = 1;
  TreeView1->SetSelected(nullptr);
  TreeView1->Clear();
  TreeView1->Repaint();
  Panel12->Hide();
  Panel3->SetCaption("");
  Label1->SetCaption("");
  Label4->SetCaption("");
  Label1->Hide();
  Label4->Hide();
  Panel3->Repaint();
  SetBrowserLabels();
  ShowFileSize("");
  FFolder.clear();
  br::reset_for_listing(Bank(), *this);
  forget_audition(*this);

  ListBox1->Clear();
  FWaveNodes.clear();
  EmptyLists();
  SpeedButton4->Hide();
  Panel_play->Hide();
  ClearSamplePanel();

  // A disc source shows the disc (the auto-detect code, with no drive to
  // detect a disc in, shows nothing).
  const int32_t code = Bank().source_format;
  const bool disc = !all_formats && br::is_disc_code(code);
  if (disc)
    BuildDiscTree();
  else
    BuildDriveTree();
  // Expansions nobody asked for are refused, so only what the builder filled opens.
  FExpandAllowed = 0;
  FBrowserBusy = 0;
  TreeView1->FullExpand();
  if (!disc) ReopenFolders(expanded);
  Screen()->SetCursor(crDefault);
  // An AKAI disc's tree takes the focus, and as a tree focused without a
  // selection does, lists the volumes of its first partition: every disc
  // opened alike, whether or not the tree had the focus already.
  if (disc && code == SOURCE_AKAI_CD && isVisible()) {
    TreeView1->setFocus();
    if (!TreeView1->Selected() && TreeView1->TopItem(0)) TreeView1->SetSelected(TreeView1->TopItem(0));
  }

  if (!br::is_disc_code(code)) {
    std::error_code ec;
    if (!open_folder.empty() && std::filesystem::is_directory(open_folder, ec)) {
      FExplorerPath = open_folder;
      RestoreExplorerPath();
      return;
    }
    FBrowserBusy = 1;
    TTreeNode* node = TreeView1->TopItem(0) ? TreeView1->TopItem(0)->GetNextSibling() : nullptr;
    node = next_in_tree(next_in_tree(node));
    if (node) TreeView1->SetSelected(node);
    FBrowserBusy = 0;
  }
}

// Parents come before their children in the list, so each folder's node
// exists by the time it is looked for.
void TForm1::ReopenFolders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    TTreeNode* found = nullptr;
    for (QTreeWidgetItemIterator it(TreeView1); *it && !found; ++it) {
      auto* node = static_cast<TTreeNode*>(*it);
      if (FolderOfNode(node) == folder) found = node;
    }
    if (found && !found->Expanded()) OpenTreeNode(found);
  }
}

// Opens a node as a user's click would: the expansion is granted first.
void TForm1::OpenTreeNode(TTreeNode* node) {
  if (!node) return;
  FExpandAllowed = 1;
  if (node->Expanded()) {
    bool allow = true;
    TreeView1Expanding(node, allow);
  } else {
    node->Expand(false);
  }
  FExpandAllowed = 0;
}

void TForm1::RestoreExplorerPath() {
  if (TreeView1->Count() == 0 || FExplorerPath.empty()) return;
  const std::string path = FExplorerPath;
  TTreeNode* start = nullptr;
  std::string rest;
  const std::string desktop = br::desktop_folder(), documents = br::documents_folder();
  // The desktop and the documents item may both hold the folder (both are
  // the home folder when it has neither of its own): the closer one opens,
  // on a tie the one already open, else the desktop, never both.
  const bool on_desktop = path.rfind(desktop, 0) == 0, in_documents = path.rfind(documents, 0) == 0;
  bool documents_first = in_documents && (!on_desktop || documents.size() > desktop.size());
  if (on_desktop && in_documents && documents.size() == desktop.size())
    documents_first = TreeView1->TopItem(1) && TreeView1->TopItem(1)->Expanded() &&
                      !(TreeView1->TopItem(0) && TreeView1->TopItem(0)->Expanded());
  if (documents_first) {
    start = TreeView1->TopItem(1);
    rest = path.substr(documents.size());
  } else if (on_desktop) {
    start = TreeView1->TopItem(0);
    rest = path.substr(desktop.size());
  }
  std::string name;
  if (start) {
    OpenTreeNode(start);
    name = take_name(rest);
  } else {
    // The mount point that holds the folder: the longest matching one.
    TTreeNode* computer = TreeView1->TopItem(2);
    size_t best = 0;
    for (int i = 0; computer && i < computer->Count(); ++i) {
      const std::string folder = br::folder_of_drive_caption(computer->Item(i)->Text());
      if (!folder.empty() && path.rfind(folder, 0) == 0 && folder.size() > best) {
        best = folder.size();
        start = computer->Item(i);
      }
    }
    if (!start) return;
    rest = path.substr(best);
    name = take_name(rest);
    OpenTreeNode(start);
    if (name.empty()) TreeView1->SetSelected(start);
  }
  TTreeNode* level = start;
  while (!name.empty()) {
    TTreeNode* found = nullptr;
    for (int i = 0; i < level->Count(); ++i)
      if (level->Item(i)->Text() == name) {
        found = level->Item(i);
        break;
      }
    if (!found) return;
    const std::string next = take_name(rest);
    OpenTreeNode(found);
    if (next.empty() || found->Count() == 0) TreeView1->SetSelected(found);
    level = found;
    name = next;
  }
}

// --- bank list

std::string TForm1::BankListFolderNote(int index) const {
  const std::string folder = ListBox1->ItemHint(index);
  if (folder.empty()) return std::string();
  std::string base = FFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (folder == base) return std::string();
  if (!base.empty() && folder.rfind(base + "/", 0) == 0) return folder.substr(base.size() + 1) + "/";
  return folder + "/";
}

void TForm1::ListBox1DrawItem(int index, TCanvas& canvas, const TRect& rect, bool selected) {
  canvas.FillRect(rect);
  const std::string text = ListBox1->Item(index);
  canvas.Brush.Style = TBrushStyle::bsClear;
  canvas.TextOut(rect.Left + 17, rect.Top + 1, text);
  // A file the search found below the searched folder: its folder, in grey after the name.
  const std::string note = BankListFolderNote(index);
  if (!note.empty()) {
    const TColor ink = canvas.Font.Color;
    canvas.Font.Color = selected ? RGBColor(210, 210, 210) : RGBColor(128, 128, 128);
    canvas.TextOut(rect.Left + 17 + canvas.TextWidth(text) + 8, rect.Top + 1, note);
    canvas.Font.Color = ink;
  }
  canvas.Brush.Style = TBrushStyle::bsSolid;
  const int icon = br::bank_list_icon(text, Bank().source_format);
  if (icon >= 0 && icon < ImageList2.Count())
    ImageList2.Draw(canvas, rect.Left, (rect.Top + rect.Bottom) / 2 - 8, icon);
}

void TForm1::ListBox1Click() {
  const int32_t n = ListBox1->ItemIndex();
  if (n < 0) return;
  // While the DLS writer builds a collection nothing is loaded or stopped.
  if (DLS::busy) return;
  // Another entry drops the bank: the user may keep it, and the list its selection.
  if (n != FBankIndex && !MayDropBank()) {
    ListBox1->SetItemIndex(FBankIndex);
    return;
  }
  StopPlayback();
  Screen()->SetCursor(crHourGlass);
  const br::ClickOutcome o = br::bank_click(document_, *this, n, DLS::busy != 0, BrowserTexts());
  Screen()->SetCursor(crDefault);
  using Kind = br::ClickOutcome::Kind;
  switch (o.kind) {
    case Kind::Busy:
      return;
    case Kind::SameEntry:
      // The bank kept on screen after a refused file: a click on it puts its
      // labels back in place of the message.
      if (!Panel3->Caption().empty() && !Label1->Caption().empty()) {
        Panel3->SetCaption("");
        Label1->Show();
        Label4->Show();
      }
      return;
    default:
      break;
  }
  // Every click past the loaded entry starts the audition afresh, so the new
  // bank's first preset is never taken for the one heard last.
  forget_audition(*this);
  switch (o.kind) {
    case Kind::NoFileSource:
      return;
    case Kind::DiscSource:
      // A disc whose reader is not part of this build: nothing can be read.
      Panel3->SetCaption(Text(br::TEXT_DATA_READ_ERROR));
      ClearBank();
      SetBrowserLabels();
      UpdateListHeaders(3, false);
      return;
    default:
      break;
  }
  // Another bank file: the card's bank 120 no longer holds its preset.
  if (o.final_steps) UnloadSoundFontBank();
  if (o.show_convert) SpeedButton4->Show();
  ShowFileSize(FBankPath);
  Panel3->SetCaption(o.caption);
  if (o.kind == Kind::Unrecognised) {
    Label1->SetCaption("");
    Label4->SetCaption("");
  }
  if (o.set_labels) {
    Label1->SetCaption(o.label1);
    Label1->Show();
    if (o.set_label4) Label4->SetCaption(o.label4);
    Label4->Show();
  }
  if (!o.list_header.empty()) StaticText4->SetCaption(o.list_header);
  if (o.clear_bank) {
    // Nothing of the bank before stays on screen: its labels, its preset or
    // sample in the panel and the play panel go with it.
    if (!o.set_labels) {
      Label1->SetCaption("");
      Label4->SetCaption("");
    }
    ClearBank();
    SetBrowserLabels();
    // The headers keep their counts: the bank list is as it was.
    UpdateListHeaders(3, false);
    Panel_play->Hide();
    ClearSamplePanel();
  }
  if (o.rebuild_views) {
    // The sample list shows the groups of a GigaStudio bank as folders.
    if (FLists) {
      std::vector<vrlp::lists::SampleGroup>& groups = Lists().state().groups;
      groups.clear();
      if (Bank().source_format == SOURCE_GIG)
        for (const vrlp::BankExtras::SampleGroup& g : document_.extras().sample_groups) {
          if (groups.size() >= size_t(vrlp::lists::kMaxSampleGroups)) break;
          groups.push_back({uint8_t(g.used ? 1 : 0), g.name, vrlp::lists::ListTree::NONE});
        }
    }
    FBrowserBusy = 1;
    TreeView2->Clear();
    TreeList->Clear();
    FSelection.clear();
    RebuildPresetTree();
    RebuildSampleList();
    FBrowserBusy = 0;
  }
  if (o.select_first_preset) {
    FSuppressAudition = 1;
    FSelectAfterLoad = 1;
    if (TTreeNode* first = TreeView2->TopItem(0)) TreeView2->SetSelected(first);
    FSelectAfterLoad = 0;
    FPresetSelection.clear();
    FSuppressAudition = 0;
  }
  if (o.no_preset) {
    Panel_play->Hide();
    ClearSamplePanel();
    SetBrowserLabels();
    UpdateListHeaders(3, false);
  }
  // The labels lie over the bar's caption: a message is seen only without them.
  if (!o.caption.empty()) {
    Label1->Hide();
    Label4->Hide();
  }
  // What the load made of the bank (pairs, default crossfades) is no edit.
  NoteBankWritten();
  // Told once, over the bank it concerns.
  if (!o.notice.empty()) {
    repaint();
    vrlp::message_box(o.notice, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
  }
}

// --- source filters

void TForm1::ChooseBankFilter(TMenuItem* sender) {
  if (!sender) return;
  const int index = bank_filter_index(sender->Name);
  if (index < 0 || !MayDropBank()) return;
  Panel12->Hide();
  const br::FilterChange change = br::choose_bank_filter(Bank(), *this, size_t(index));
  // Asked above: the bank counts as written under its new source too.
  NoteBankWritten();
  if (change.rebuild_tree) Refresh1Click(nullptr);
  ShowSourcePicture(change.picture, change.transparent == br::Transparent::Lime);
  for (const auto& f : br::bank_filters())
    if (auto* m = Menu(f.item)) m->SetChecked(false);
  for (const auto& f : br::audio_filters())
    if (auto* m = Menu(f.item)) m->SetChecked(false);
  for (const auto& d : br::drive_items)
    if (auto* m = Menu(d.item)) m->SetChecked(false);
  for (const auto& d : br::disc_menus)
    if (auto* m = Menu(d.item)) m->SetChecked(false);
  sender->SetChecked(true);
  sender->SetDefault(true);
  ShowFileSize("");
  Image3->Show();
  SetBrowserLabels();
  Label3->Repaint();
  Panel3->SetCaption("");
  Label1->Hide();
  Label4->Hide();
  Label4->SetCaption("");
  FormResize();
  if (!FFolder.empty() && TreeView1->Selected()) TreeView1Change(TreeView1->Selected());
}

void TForm1::ChooseAudioFilter(TMenuItem* sender) {
  if (!sender) return;
  const int index = audio_filter_index(sender->Name);
  if (index < 0 || !MayDropBank()) return;
  Panel12->Hide();
  for (const auto& f : br::bank_filters())
    if (auto* m = Menu(f.item)) m->SetChecked(false);
  for (const auto& d : br::drive_items)
    if (auto* m = Menu(d.item)) m->SetChecked(false);
  for (const auto& d : br::disc_menus)
    if (auto* m = Menu(d.item)) m->SetChecked(false);
  for (const auto& f : br::audio_filters())
    if (auto* m = Menu(f.item)) m->SetChecked(false);
  const br::FilterChange change = br::choose_audio_filter(Bank(), *this, size_t(index));
  NoteBankWritten();
  sender->SetChecked(true);
  sender->SetDefault(true);
  if (br::audio_filters()[size_t(index)].flag < 0)
    for (const auto& f : br::audio_filters())
      if (auto* m = Menu(f.item)) m->SetChecked(true);
  ShowSourcePicture(change.picture, change.transparent == br::Transparent::Lime);
  if (change.rebuild_tree) Refresh1Click(nullptr);
  ShowFileSize("");
  Image3->Show();
  SetBrowserLabels();
  Label3->Repaint();
  Panel3->SetCaption("");
  Label1->Hide();
  Label4->Hide();
  Panel3->Repaint();
  FBrowserBusy = 1;
  TreeList->SetSelected(nullptr);
  TreeList->Clear();
  FSelection.clear();
  FBrowserBusy = 0;
  if (!FStartupRestore) FormResize();
  if (!FFolder.empty() && TreeView1->Selected()) TreeView1Change(TreeView1->Selected());
}

// --- file search

void TForm1::Menu_SearchClick(TMenuItem* sender) {
  if (!sender) return;
  int entry = -1;
  for (int i = 0; i < 8; ++i)
    if (sender->Name == kSearchItems[i]) entry = i;
  if (entry < 0 || !MayDropBank()) return;
  std::fill(std::begin(FSearchFilter), std::end(FSearchFilter), uint8_t(0));
  if (all_formats || Bank().source_format != SOURCE_WAVE) {
    repaint();
    SearchSampleFiles();
    return;
  }
  const br::SearchFilter filter = br::choose_search(Bank(), *this, entry);
  NoteBankWritten();
  std::copy(std::begin(filter.flags), std::end(filter.flags), std::begin(FSearchFilter));
  // The audio filter follows the search; its default mark stays where it was.
  for (const auto& f : br::audio_filters())
    if (auto* m = Menu(f.item)) m->SetChecked(entry == 7 || f.flag == entry);
  if (entry == 7) {
    ShowSourcePicture(0, false);
  } else {
    for (const auto& f : br::audio_filters())
      if (f.flag == entry) ShowSourcePicture(f.picture, f.transparent == br::Transparent::Lime);
  }
  Image3->Show();
  SetBrowserLabels();
  Label3->Repaint();
  StopPlayback();
  Panel3->SetCaption("");
  Label1->Hide();
  Label4->Hide();
  Panel3->Repaint();
  forget_audition(*this);
  SpeedButton4->Hide();
  Panel_play->Hide();
  ClearSamplePanel();
  repaint();
  SearchSampleFiles();
  FBankPath.clear();
}

namespace {

// Shows the folder being searched and the bank files as they are found.
class WindowSearchObserver : public br::SearchObserver {
 public:
  WindowSearchObserver(TForm1& form, TLabel* label) : form_(form), label_(label) {}
  void folder_started(const std::string& folder) override {
    label_->SetCaption(folder);
    label_->Repaint();
  }
  // The bank list's header counts the files as they are found.
  void bank_found(const std::string& name) override {
    form_.ListBox1->Add(name);
    form_.UpdateListHeaders(1, form_.all_formats != 0);
  }

 private:
  TForm1& form_;
  TLabel* label_;
};

}  // namespace

void TForm1::SearchSampleFiles() {
  if (FFolder.empty()) return;
  SetBrowserLabels();
  Label1->Hide();
  Label4->Hide();
  Label1->SetCaption("");
  Label4->SetCaption("");
  forget_audition(*this);
  Panel_play->Hide();
  ClearSamplePanel();
  const bool audio = !all_formats && Bank().source_format == SOURCE_WAVE;
  // The model is emptied by the search, so neither list may keep showing the
  // bank loaded before it.
  FBrowserBusy = 1;
  TreeList->SetSelected(nullptr);
  FWaveNodes.clear();
  br::reset_for_listing(Bank(), *this);
  EmptyLists();
  FBrowserBusy = 0;
  if (!audio) ListBox1->Clear();

  // The window's controls are disabled for the walk; the window itself stays
  // enabled so that Escape still reaches the program.
  Client()->setEnabled(false);
  menuBar()->setEnabled(false);
  setFocus();
  Screen()->SetCursor(crHourGlass);
  auto* panel = new TPanel(this, "Panel9");
  auto* inner = new TPanel(panel, "Panel9b");
  inner->SetColor(RGBColor(255, 255, 0));
  auto* label = new TLabel(inner, "Label9");
  label->AutoSize = false;
  label->setWordWrap(true);
  const int W = ClientWidth(), H = ClientHeight(), S = StatusBar1->Height();
  panel->SetBevel(false);
  panel->SetBounds((W - 500) / 2, (H - S - 40) / 2 + (height() - H), 500, 40);
  inner->SetBounds(0, 0, 500, 40);
  label->SetBounds(6, 4, 488, 32);
  panel->Show();
  panel->raise();
  panel->Repaint();

  WindowSearchObserver observer(*this, label);
  br::SearchFilter filter;
  std::copy(std::begin(FSearchFilter), std::end(FSearchFilter), std::begin(filter.flags));
  const br::SearchResult result =
      br::SearchSampleFiles(Bank(), *this, filter, BrowserTexts(), &observer, &document_.flac_damage_said());

  Screen()->SetCursor(crDefault);
  delete panel;
  repaint();
  if (audio) {
    FWaveNodes = result.wave_nodes;
    RebuildSampleList();
  } else {
    ListBox1->Clear();
    for (const auto& name : result.bank_items) ListBox1->Add(name);
    // Files of one name from different folders are told apart by their folder.
    for (int i = 0; i < ListBox1->Count(); ++i)
      ListBox1->SetItemHint(i, std::filesystem::path(path_of(i)).parent_path().string());
    SpeedButton4->SetVisible(result.show_convert);
  }
  ListBox1->scrollToTop();
  TreeList->scrollToTop();
  Client()->setEnabled(true);
  menuBar()->setEnabled(true);
  NoteBankWritten();
}
