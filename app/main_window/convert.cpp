// The main window's side of converting: the destination menu, the Convert
// command, the sample export, the sample listing and the model report. The
// logic lives in app/convert; these handlers hand it the window's controls.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QMenu>
#include <QShortcut>
#include <algorithm>
#include <cstring>

#include "app/convert/dest_keys.h"
#include "app/convert/driver.h"
#include "app/convert/listing.h"
#include "app/convert/model_report.h"
#include "app/convert/sample_export.h"
#include "app/convert/writer_registry.h"
#include "app/convert_services.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/progress_windows.h"
#include "model/bank_model.h"

using namespace vcl;
namespace cv = vrlp::convert;

namespace {
void listing_txt_save(TForm1& form);
}

vrlp::convert::ConvertEnv TForm1::MakeEnv() {
  cv::ISaveDialog* dialog = SaveDialogOverride ? SaveDialogOverride : &convert_->dialog;
  cv::ConvertEnv env{*this, Bank(), cv::program_writers(), cv::model_ops(), &convert_->banks, dialog,
                     &convert_->clock, &convert_->frame, {}, &convert_->dialog.choices, {}, {}, document_.extras()};
  env.run.lend(convert_->ids);
  return env;
}

void TForm1::BindConvert() {
  convert_ = std::make_shared<ConvertBinding>(*this, ListBox1, Form4, this);
  // Convert works on every bank selected in the list.
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);

  SpeedButton4->OnClick = [this](QObject*) { SpeedButton4Click(); };
  ListBox1->OnDblClick = [this](QObject*) { SpeedButton4Click(); };
  auto keys = ListBox1->OnKeyPress;
  ListBox1->OnKeyPress = [this, keys](QObject* sender, char& key) {
    if (key == 'S' || key == 's') {
      key = 0;
      SpeedButton4Click();
      return;
    }
    if (keys) keys(sender, key);
  };

  if (auto* dest = Menu("Menu_DestFormat"); dest && dest->menu())
    QObject::connect(dest->menu(), &QMenu::aboutToShow, this, [this] { Menu_DestFormatClick(); });
  if (auto* cfg = Menu("Menu_Config"); cfg && cfg->menu())
    QObject::connect(cfg->menu(), &QMenu::aboutToShow, this, [this] {
      // Its sample-export items take the window's language as they do in
      // the destination menu.
      Menu_DestFormatClick();
      convert_->menus.refresh_export_ticks(*this);
      SyncDestMenus();
    });
  auto bind = [this](const char* name, std::function<void()> action) {
    if (auto* m = Menu(name)) m->OnClick = [this, action](TMenuItem*) {
      action();
      SyncDestMenus();
    };
  };
  bind("Menu_Opcje_SourceBits", [this] { convert_->menus.source_bits(*this); });
  bind("Menu_Opcje_16bit", [this] { convert_->menus.toggle_16bit(*this); });
  bind("Menu_Opcje_24bit", [this] { convert_->menus.toggle_24bit(*this); });
  bind("Menu_Opcje_Dither", [this] { convert_->menus.toggle_dither(*this); });
  for (const std::string& item : convert_->menus.clickable_extras())
    bind(item.c_str(), [this, item] { convert_->menus.extra_click(settings, item); });

  // The sample list's double-click action: only a node that stands for a sample exports.
  auto export_action = [this] {
    if (!FLists) return;
    const vrlp::lists::ListTree& list = Lists().sample_list();
    const vrlp::lists::ListTree::Node n = list.selected();
    if (n == vrlp::lists::ListTree::NONE || uint32_t(list.data(n)) >= Bank().sample_count) return;
    ExportCurrentSample();
  };
  auto convert_one = [this, export_action](TMenuItem*) { cv::sample_convert_click(*this, export_action); };
  auto convert_all = [this, export_action](TMenuItem*) {
    cv::sample_convert_all_click(*this, [this] { SelectSamplesByKind(0); }, export_action);
  };
  if (auto* m = Menu("Menu_SampleConvert")) m->OnClick = convert_one;
  if (auto* m = Menu("Menu_SampleConvertAll")) m->OnClick = convert_all;
  if (auto* m = Menu("Menu_SampleConvertSelected")) m->OnClick = [this, export_action](TMenuItem*) {
    cv::sample_convert_selected_click(*this, export_action);
  };
  // The search popup converts the listed audio files; its convert items show
  // only while the browser lists loose audio files.
  if (PopupMenu3) {
    PopupMenu3->AddSeparator();
    Item(PopupMenu3.get(), "Menu_SearchConvert", "Convert ...")->OnClick = convert_one;
    Item(PopupMenu3.get(), "Menu_SearchConvertAll", "Convert all ...")->OnClick = convert_all;
    auto earlier = PopupMenu3->OnPopup;
    PopupMenu3->OnPopup = [this, earlier](TPopupMenu* menu) {
      if (earlier) earlier(menu);
      const bool on = cv::search_convert_items_visible(Bank());
      for (const char* name : {"Menu_SearchConvert", "Menu_SearchConvertAll"})
        if (auto* m = Menu(name)) m->SetVisible(on);
    };
  }

  if (TMenuItem* listing = Menu("Menu_CreateSampleListing")) {
    // The submenu: the sample list's order and the text listing.
    const char* order_items[4][2] = {{"MenuListingInternal", "Internal Order"},
                                     {"MenuListingAlphabetical", "Alphabetical"},
                                     {"MenuListingAscendingPitch", "Ascending Pitch (High Key)"},
                                     {"MenuListingDescendingPitch", "Descending Pitch (Low Key)"}};
    for (int n = 0; n < 4; ++n)
      Item(listing, order_items[n][0], order_items[n][1])->OnClick = [this, n](TMenuItem*) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cv::set_listing_order(settings, n);
        FillSampleList();
        QApplication::restoreOverrideCursor();
      };
    listing->AddSeparator();
    TMenuItem* save = Item(listing, "MenuListingTXTSave", "TXT Save...");
    save->SetShortCut(QKeySequence(Qt::CTRL | Qt::Key_T));
    save->OnClick = [this](TMenuItem*) { listing_txt_save(*this); };
    listing->OnClick = [this, order_items](TMenuItem*) {
      const std::array<bool, 4> ticks = cv::listing_order_ticks(settings);
      for (int n = 0; n < 4; ++n)
        if (TMenuItem* m = Menu(order_items[n][0])) m->SetChecked(ticks[size_t(n)]);
    };
  }

  RichEdit1 = new TMemo(Client(), "RichEdit1");
  RichEdit1->setReadOnly(true);
  RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1->hide();
  auto* f8 = new QShortcut(QKeySequence(Qt::Key_F8), this);
  QObject::connect(f8, &QShortcut::activated, this, [this] {
    if (FDebug) ShowModelReport(0);
  });
}

// --- destination menu

void TForm1::SyncDestMenus() {
  for (const auto& [name, state] : convert_->menus.items) {
    TMenuItem* m = Menu(name);
    if (!m) continue;
    m->SetChecked(state.checked);
    if (state.is_default) m->SetDefault(true);
    else if (m->Default()) m->SetDefault(false);
    m->SetEnabled(state.enabled);
  }
}

void TForm1::Menu_DestClick(TMenuItem* sender) {
  if (!sender) {
    for (auto& [name, state] : convert_->menus.items) state.checked = false;
    FDestFormat.clear();
  } else {
    convert_->menus.dest_click(*this, sender->Name);
  }
  SyncDestMenus();
}

void TForm1::RestoreDestKey() {
  const std::string note = convert_->menus.restore_key(*this, FDestFormat, &cv::program_writers());
  if (!note.empty()) ShowStatusMessage(note);
  // The settings are loaded by now; the extras' ticks follow them from the start.
  convert_->menus.refresh_extra_ticks(settings);
  SyncDestMenus();
}

void TForm1::Menu_DestFormatClick() {
  cv::DestMenus& menus = convert_->menus;
  menus.dest_menu_open(*this, Bank(), &cv::program_writers());
  SyncDestMenus();
  // The captions that follow the language whenever the menu opens.
  for (const std::string& name : cv::dest_menu_caption_items())
    if (TMenuItem* m = Menu(name))
      if (const auto* s = menus.find(name)) m->SetCaption(s->caption);
  if (Form7)
    if (const auto* s = menus.find("Form7")) Form7->setWindowTitle(QString::fromStdString(s->caption));
  // Visibility changes only where the menu logic decides it (keys for one source only).
  for (const auto* k : cv::dest_keys()) {
    if (k->needs_source == SOURCE_NONE) continue;
    if (auto* item = Menu(k->menu_item))
      if (const auto* s = menus.find(k->menu_item)) item->SetVisible(s->visible);
  }
}

// --- Convert

void TForm1::SpeedButton4Click() {
  // Presets picked in the preset tree are not what CONVERT writes: it writes
  // the bank files picked in the bank list. Said after the run, so that the
  // run's own status texts do not hide it.
  const size_t token = 9;  // "%08x " per picked preset
  const bool presets_picked = FPresetSelection.size() >= 2 * token;
  // The loaded bank picked alone is written as the user sees it, edits and
  // all; any other pick reads its banks from their files.
  int picked = 0;
  bool loaded_picked = false;
  for (int i = 0; i < ListBox1->Count(); ++i)
    if (QListWidgetItem* it = ListBox1->item(i); it && it->isSelected()) {
      ++picked;
      loaded_picked = loaded_picked || i == FBankIndex;
    }
  cv::ConvertEnv env = MakeEnv();
  const cv::RunResult run = cv::convert_selected_banks(env, [this] { ExportCurrentSample(); });
  if (picked == 1 && loaded_picked && run.ran && !run.cancelled && run.banks_written == 1 && run.files_failed == 0)
    NoteBankWritten();
  if (presets_picked)
    ShowStatusMessage(FLanguage == 1
                          ? "KONWERTUJ zapisuje cały bank; zaznaczone presety: „Konwertuj zaznaczone...” w menu presetów."
                          : "CONVERT writes the whole bank; for the selected presets use \"Convert selected...\" in the "
                            "preset menu.");
  // The folder written to is the save dialog's next start, after a kill too.
  SaveChangedSettings();
}

void TForm1::ExportCurrentSample() {
  cv::ConvertEnv env = MakeEnv();
  // The samples the sample list shows (it may show one preset's samples only).
  auto listed = [this] {
    std::vector<uint32_t> shown;
    if (!FLists) return shown;
    const vrlp::lists::ListTree& list = Lists().sample_list();
    for (vrlp::lists::ListTree::Node n : list.absolute_order()) {
      const uint32_t i = uint32_t(list.data(n));
      if (i < Bank().sample_count && i < Bank().samples.size()) shown.push_back(i);
    }
    return shown;
  };
  std::function<void(SF2&, const cv::ExportJob&)> show;
  if (Form2)
    show = [&env](SF2& bank, const cv::ExportJob& job) {
      Form2->Env = &env;
      Form2->ExportBank = &bank;
      Form2->Job = job;
      if (!Form2->isVisible()) Form1->CenterOnMainWindow(Form2);
      Form2->Show();
      Form2->FormActivate();
      Form2->Env = nullptr;
      Form2->ExportBank = nullptr;
    };
  cv::export_current_sample(env, listed, show);
}

// --- sample listing

namespace {
// The options panel of the listing's save dialog: columns, separators and sorting.
struct ListingPanel {
  QComboBox* columns[cv::LISTING_COLUMNS] = {};
  QCheckBox* boxes[6] = {};
  QComboBox* sort = nullptr;
  QCheckBox* descending = nullptr;

  QWidget* build(QWidget* parent, const cv::ListingOptions& o) {
    auto* panel = new QWidget(parent);
    auto* outer = new QVBoxLayout(panel);
    auto* group = new QGroupBox(" Columns: ", panel);
    QFont bold = group->font();
    bold.setBold(true);
    group->setFont(bold);
    auto* grid = new QGridLayout(group);
    auto kinds = [](QComboBox* box, int selected) {
      for (int k = 0; k < cv::LISTING_KINDS; ++k) box->addItem(cv::listing_kind_name(k));
      box->setCurrentIndex(selected >= 0 && selected < cv::LISTING_KINDS ? selected : 0);
    };
    for (int i = 0; i < cv::LISTING_COLUMNS; ++i) {
      auto* label = new QLabel(QString("%1.").arg(i + 1), group);
      label->setFont(panel->font());
      columns[i] = new QComboBox(group);
      columns[i]->setFont(panel->font());
      kinds(columns[i], o.Column[i]);
      grid->addWidget(label, i % 10, (i / 10) * 2);
      grid->addWidget(columns[i], i % 10, (i / 10) * 2 + 1);
    }
    outer->addWidget(group);
    auto* lower = new QGridLayout();
    const char* names[6] = {"COMMA separator", "TAB separator", "Quote Strings and Names",
                            "Three Digits for Key Numbers", "Headings", "Zone Listing"};
    const uint8_t values[6] = {o.COMMA, o.TAB, o.QuoteStrings, o.ThreeDigits, o.Headings, o.ZoneListing};
    for (int b = 0; b < 6; ++b) {
      boxes[b] = new QCheckBox(names[b], panel);
      boxes[b]->setChecked(values[b] != 0);
      lower->addWidget(boxes[b], b, 0);
    }
    lower->addWidget(new QLabel("Sorting:", panel), 0, 1);
    sort = new QComboBox(panel);
    kinds(sort, o.SortColumn);
    lower->addWidget(sort, 1, 1);
    descending = new QCheckBox("Descending", panel);
    descending->setChecked(o.SortDescColumn != 0);
    lower->addWidget(descending, 2, 1);
    outer->addLayout(lower);
    return panel;
  }

  // The choices go back whether the dialog ends with OK or Cancel.
  void store(cv::ListingOptions& o) const {
    for (int i = 0; i < cv::LISTING_COLUMNS; ++i) o.Column[i] = columns[i]->currentIndex();
    uint8_t* fields[6] = {&o.COMMA, &o.TAB, &o.QuoteStrings, &o.ThreeDigits, &o.Headings, &o.ZoneListing};
    for (int b = 0; b < 6; ++b) *fields[b] = boxes[b]->isChecked() ? 1 : 0;
    o.SortColumn = sort->currentIndex();
    o.SortDescColumn = descending->isChecked() ? 1 : 0;
  }
};

// "TXT Save...": the save dialog with the options panel, then the listing file.
void listing_txt_save(TForm1& form) {
  form.StopPlayback();
  cv::model_ops().release_audition(form);
  vcl::FileDialog dialog(&form, "TXT Save...", QString::fromStdString(cv::listing_last_dir()));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({"Text File (*.txt)", "All Files (*.*)"});
  dialog.setDefaultSuffix("txt");
  ListingPanel panel;
  QWidget* options = panel.build(&dialog, form.FListingOptions);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(options, grid->rowCount(), 0, 1, grid->columnCount());
  const bool ok = dialog.exec() == QDialog::Accepted;
  panel.store(form.FListingOptions);
  if (!ok || dialog.Chosen().isEmpty()) return;
  const std::string path = dialog.Chosen().toUtf8().toStdString();
  cv::remember_listing_dir(path);
  form.SaveSampleListing(path);
}
}  // namespace

bool TForm1::SaveSampleListing(const std::string& path, std::string* text) {
  cv::ListingOptions o = FListingOptions;
  // Zone listing needs the key-region pass; without it the listing is per sample.
  if (!cv::zone_listing_available()) o.ZoneListing = 0;
  cv::ConvertEnv env = MakeEnv();
  if (text) *text = cv::build_sample_listing(env, o);
  return cv::save_sample_listing(env, o, path);
}

// --- model report

void TForm1::ShowModelReport(uint8_t force) {
  if (!RichEdit1) return;
  if (force == 0 && RichEdit1->isVisible()) {
    RichEdit1->hide();
    return;
  }
  // A bank click would replace the model under the report: no input meanwhile.
  setEnabled(false);
  const cv::ReportBounds b = cv::model_report_bounds(ClientWidth(), ClientHeight());
  RichEdit1->SetBounds(b.left, b.top, b.width, b.height);
  QTextOption tabs = RichEdit1->document()->defaultTextOption();
  QList<QTextOption::Tab> stops;
  for (int pt : cv::kModelReportTabStops) stops.append(QTextOption::Tab(pt * RichEdit1->logicalDpiX() / 72.0, QTextOption::LeftTab));
  tabs.setTabs(stops);
  RichEdit1->document()->setDefaultTextOption(tabs);
  RichEdit1->show();
  RichEdit1->raise();
  RichEdit1->clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int lines = 0;
  const std::string text = cv::model_report(
      Bank(),
      [&lines] {
        if (++lines % 256 == 0) vrlp::pump_messages();
      },
      [this](const std::string& so_far) {
        RichEdit1->setPlainText(QString::fromUtf8(so_far.data(), qsizetype(so_far.size())));
        vrlp::pump_messages();
      });
  RichEdit1->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  QApplication::restoreOverrideCursor();
  setEnabled(true);
}

// --- double-click conversion of presets picked in the preset tree

void TForm1::TreeView2DblClick() {
  if (!FLists) return;
  vrlp::lists::ListTree& tree = Lists().preset_tree();
  const vrlp::lists::ListTree::Node s = tree.selected();
  if (s == vrlp::lists::ListTree::NONE || tree.level(s) != 0) return;
  if (FTreeHitTest & (htOnButton | htOnIcon | htOnIndent)) return;
  // Presets whose node the multi-selection names, in tree order. Without
  // one (a bank just loaded, its first preset highlighted by the load) the
  // highlighted preset is what is picked: never the whole bank unasked.
  std::vector<uint32_t> picked;
  char token[16];
  for (vrlp::lists::ListTree::Node n : tree.children(vrlp::lists::ListTree::NONE)) {
    std::snprintf(token, sizeof token, "%08x ", n);
    if (FPresetSelection.find(token) == std::string::npos) continue;
    const int32_t p = tree.data(n);
    if (p >= 1 && uint32_t(p) <= Bank().preset_count) picked.push_back(uint32_t(p));
  }
  if (picked.empty()) {
    const int32_t p = tree.data(s);
    if (p < 1 || uint32_t(p) > Bank().preset_count) return;
    picked.push_back(uint32_t(p));
  }
  cv::ConvertEnv env = MakeEnv();
  cv::convert_tree_presets(env, picked);
  MirrorLists();
}
