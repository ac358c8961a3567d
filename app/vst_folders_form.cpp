/*
 * Shows a folder list as ticked rows and passes each edit straight on to it. Row i stands for
 * paths[i], so a change to one has to be matched in the other: Fill rebuilds all rows, while
 * adding a folder appends a single one. The filling_ flag separates changes made by this code from
 * the user's ticks. OK and Escape both just close the form, and neither takes edits back;
 * FormDestroy does the saving.
 */
#include "app/vst_folders_form.h"

#include <QFileDialog>
#include <QListWidget>

#include "app/main_window/state.h"
#include "app/settings_store.h"

using namespace vcl;

namespace {

// Without a main state the texts are English.
bool polish() { return main_state() && main_state()->FLanguage == 1; }

}  // namespace

TFormVSTFolders::TFormVSTFolders(QWidget* owner, vrlp::VstFolderList* list)
    : TForm(owner, "FormVSTFolders"), list_(list ? list : &vrlp::vst_folders()) {
  QWidget* c = Client();
  SetCaption("VST Folders");
  SetClientSize(564, 246);
  CheckListBox1 = new TListBox(c, "CheckListBox1");
  CheckListBox1->SetBounds(8, 8, 545, 193);
  CheckListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Button1 = new TButton(c, "Button1");
  Button1->SetCaption("Add...");
  Button2 = new TButton(c, "Button2");
  Button2->SetCaption("Clear...");
  Button3 = new TButton(c, "Button3");
  Button3->SetCaption("OK");
  Button3->Default = true;
  Button1->OnClick = [this](QObject*) { Button1Click(); };
  Button2->OnClick = [this](QObject*) { Button2Click(); };
  Button3->OnClick = [this](QObject*) { Button3Click(); };
  // itemChanged also fires when code sets flags or ticks, hence the test of filling_.
  QObject::connect(CheckListBox1, &QListWidget::itemChanged, [this](QListWidgetItem* item) {
    if (!filling_) CheckListBox1Click(CheckListBox1->row(item));
  });
  // The list grows with the form; the buttons stay along its bottom left.
  auto place = [this] {
    // At 564 by 246 the list is 545 by 193 and the buttons stand at y 209, x 8, 91 and 174. The
    // max calls keep a tiny form from giving a negative size.
    const int w = ClientWidth(), h = ClientHeight();
    CheckListBox1->SetBounds(8, 8, std::max(w - 19, 0), std::max(h - 53, 0));
    for (int i = 0; i < 3; ++i) (i == 0 ? Button1 : i == 1 ? Button2 : Button3)->SetBounds(8 + 83 * i, h - 37, 75, 25);
  };
  // Captured by value, since the local place ends with the constructor.
  OnResize = [place](QObject*) { place(); };
  place();
  OnShow = [this](QObject*) { FormShow(); };
  OnShortCut = [this](int key, int, bool& handled) {
    if (key != Qt::Key_Escape) return;
    handled = true;
    Close();
  };
}

void TFormVSTFolders::Fill() {
  // Without the flag, setting up each row would write its half-made state back into the list.
  filling_ = true;
  CheckListBox1->Clear();
  for (const auto& p : list_->paths) {
    auto* item = new QListWidgetItem(qs(p.path), CheckListBox1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(p.used ? Qt::Checked : Qt::Unchecked);
  }
  filling_ = false;
}

void TFormVSTFolders::FormShow() {
  // The whole window on the screen, wherever it was left.
  const QRect area = Screen()->WorkArea();
  if (!area.contains(frameGeometry())) CenterOnScreen();
  Fill();
  const bool pl = polish();
  SetCaption("VST Folders");
  Button1->SetCaption(pl ? "Dodaj..." : "Add...");
  Button2->SetCaption(pl ? "Usuń..." : "Remove...");
}

void TFormVSTFolders::FormDestroy() { list_->save_folders(vrlp::settings_store()); }

void TFormVSTFolders::Button1Click() {
  std::string folder;
  bool chosen = false;
  if (FolderDialogOverride) {
    chosen = FolderDialogOverride(folder);
  } else {
    const QString picked = vcl::ChooseFolder(this, qs("Add VST Folder"), qs(list_->last_folder));
    chosen = !picked.isEmpty();
    folder = us(picked);
  }
  // Leaving before a row is made keeps rows and paths in step when add_folder refuses.
  if (!chosen || folder.empty() || !list_->add_folder(folder)) return;
  filling_ = true;
  // Takes the path as the list stored it, relying on add_folder to append at the back.
  auto* item = new QListWidgetItem(qs(list_->paths.back().path), CheckListBox1);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
  filling_ = false;
}

void TFormVSTFolders::Button2Click() {
  // Read before Fill clears the rows and the current index with them.
  const int old = CheckListBox1->ItemIndex();
  std::vector<int32_t> selected;
  for (int i = 0; i < CheckListBox1->Count(); ++i)
    if (CheckListBox1->item(i)->isSelected()) selected.push_back(i);
  if (selected.empty()) return;
  list_->remove_folders(selected);
  Fill();
  // With row 1 of five removed, the folder that moved up to row 1 becomes current; with row 4
  // removed, only four are left and none is set.
  if (old >= 0 && old < CheckListBox1->Count()) CheckListBox1->SetItemIndex(old);
}

void TFormVSTFolders::Button3Click() {
  SetModalResult(mrOk);
  Close();
}

void TFormVSTFolders::CheckListBox1Click(int index) {
  // item() returns null for a row out of range.
  if (index < 0 || index >= CheckListBox1->Count()) return;
  list_->set_used(index, CheckListBox1->item(index)->checkState() == Qt::Checked);
}
