// The main window's side of converting: the destination menu, the Convert
// command, the sample export, the sample listing and the model report. The
// logic lives in app/convert; these handlers hand it the window's controls.
#include <QAbstractItemView>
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
#include "app/unit1.h"
#include "app/unit4.h"
#include "model/sf2.h"

using namespace vcl;
namespace cv = vrlp::convert;

vrlp::convert::ConvertEnv TForm1::MakeEnv() {
  cv::ISaveDialog* dialog = SaveDialogOverride ? SaveDialogOverride : &convert_->dialog;
  return cv::ConvertEnv{*this, sf2, cv::program_writers(), cv::model_ops(), &convert_->banks, dialog,
                        &convert_->clock, &convert_->frame, {}};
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
      convert_->menus.refresh_export_ticks(*this);
      SyncDestMenus();
    });
  auto bind = [this](const char* name, std::function<void()> action) {
    if (auto* m = Menu(name)) m->OnClick = [this, action](TMenuItem*) {
      action();
      SyncDestMenus();
    };
  };
  bind("Menu_Opcje_16bit", [this] { convert_->menus.toggle_16bit(*this); });
  bind("Menu_Opcje_24bit", [this] { convert_->menus.toggle_24bit(*this); });
  bind("Menu_Opcje_Dither", [this] { convert_->menus.toggle_dither(*this); });
  for (int n = 1; n <= 3; ++n)
    bind(("Menu_WusikRealMonoExport" + std::to_string(n)).c_str(),
         [this, n] { convert_->menus.wusik_real_mono_click(sf2, n); });

  // The sample list's double-click action: only a node that stands for a sample exports.
  auto export_action = [this] {
    if (!FLists) return;
    const vrlp::lists::ListTree& list = Lists().sample_list();
    const vrlp::lists::ListTree::Node n = list.selected();
    if (n == vrlp::lists::ListTree::NONE || uint32_t(list.data(n)) >= sf2.sample_count) return;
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
      const bool on = cv::search_convert_items_visible(sf2);
      for (const char* name : {"Menu_SearchConvert", "Menu_SearchConvertAll"})
        if (auto* m = Menu(name)) m->SetVisible(on);
    };
  }

  if (auto* m = Menu("Menu_CreateSampleListing")) m->OnClick = [this](TMenuItem*) {
    const bool pl = FLanguage == 1;
    const QString path = QFileDialog::getSaveFileName(this, pl ? "Lista sampli" : "Sample listing",
                                                      QString::fromStdString(FLastDir), "Text (*.txt)");
    if (!path.isEmpty()) SaveSampleListing(path.toUtf8().toStdString());
  };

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
  convert_->menus.restore_key(*this, FDestFormat);
  SyncDestMenus();
}

void TForm1::Menu_DestFormatClick() {
  cv::DestMenus& menus = convert_->menus;
  menus.dest_menu_open(*this, sf2, &cv::program_writers());
  SyncDestMenus();
  // Visibility changes only where the menu logic decides it (the AKAI CD item).
  if (auto* akaip = Menu("Menu_Dest_AKAIP"))
    if (const auto* s = menus.find("Menu_Dest_AKAIP")) akaip->SetVisible(s->visible);
}

// --- Convert

void TForm1::SpeedButton4Click() {
  cv::ConvertEnv env = MakeEnv();
  cv::convert_selected_banks(env, [this] { ExportCurrentSample(); });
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
      if (i < sf2.sample_count && i < sf2.samples.size()) shown.push_back(i);
    }
    return shown;
  };
  std::function<void(const cv::ExportJob&)> show;
  if (Form2)
    show = [&env](const cv::ExportJob& job) {
      Form2->Env = &env;
      Form2->Job = job;
      Form2->Show();
      Form2->FormActivate();
      Form2->Env = nullptr;
    };
  cv::export_current_sample(env, listed, show);
}

// --- sample listing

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
  RichEdit1->SetBounds(0, 0, ClientWidth(), ClientHeight());
  RichEdit1->show();
  RichEdit1->raise();
  RichEdit1->clear();
  int lines = 0;
  const std::string text = cv::model_report(
      sf2,
      [&lines] {
        if (++lines % 256 == 0) vrlp::pump_messages();
      },
      [this](const std::string& so_far) {
        RichEdit1->setPlainText(QString::fromUtf8(so_far.data(), qsizetype(so_far.size())));
        vrlp::pump_messages();
      });
  RichEdit1->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  setEnabled(true);
}

// --- double-click conversion of presets picked in the preset tree

void TForm1::TreeView2DblClick() {
  if (!FLists) return;
  vrlp::lists::ListTree& tree = Lists().preset_tree();
  const vrlp::lists::ListTree::Node s = tree.selected();
  if (s == vrlp::lists::ListTree::NONE || tree.level(s) != 0) return;
  if (FTreeHitTest & (htOnButton | htOnIcon | htOnIndent)) return;
  // Presets whose node the multi-selection names, in tree order; none means all.
  std::vector<uint32_t> picked;
  char token[16];
  for (vrlp::lists::ListTree::Node n : tree.children(vrlp::lists::ListTree::NONE)) {
    std::snprintf(token, sizeof token, "%08x ", n);
    if (FPresetSelection.find(token) == std::string::npos) continue;
    const int32_t p = tree.data(n);
    if (p >= 1 && uint32_t(p) <= sf2.preset_count) picked.push_back(uint32_t(p));
  }
  cv::ConvertEnv env = MakeEnv();
  cv::convert_tree_presets(env, picked);
  MirrorLists();
}
