// Disc images as the disc source: the image menu (open, the recent images,
// clear the list) and the folder tree of a disc source.
#include <QFileDialog>
#include <QPainter>

#include "app/browser/disc_browser.h"
#include "app/browser/source_filters.h"
#include "app/dmusic.h"
#include "app/image_form.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "disks/disc_source.h"
#include "formats/format.h"
#include "model/bank_model.h"
#include "platform/host.h"

using namespace vcl;
namespace br = vrlp::browser;

namespace {

br::RecentImages recent_of(const std::array<ImageEntry, kImageEntries>& list) {
  br::RecentImages r;
  for (size_t k = 0; k < br::RecentImages::SIZE; ++k) r.entries[k] = {list[k].path, list[k].sector_mode};
  return r;
}

void store_recent(const br::RecentImages& r, std::array<ImageEntry, kImageEntries>& list) {
  for (size_t k = 0; k < br::RecentImages::SIZE; ++k) list[k] = {r.entries[k].path, r.entries[k].sector_mode};
}

// The picture of a remembered image by its kind: a removable disk for a
// Nero image (1), a CD for raw 2352-byte sectors (2), a fixed disk for the
// others.
QImage image_kind_picture(int32_t kind) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, kind == 2);
  p.setPen(Qt::black);
  if (kind == 2) {
    p.setBrush(QColor(200, 210, 230));
    p.drawEllipse(1, 1, 13, 13);
    p.setBrush(Qt::white);
    p.drawEllipse(6, 6, 3, 3);
  } else {
    p.setBrush(kind == 1 ? QColor(230, 160, 60) : QColor(150, 150, 150));
    p.drawRect(1, 4, 13, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(kind == 1 ? QColor(40, 40, 40) : QColor(60, 200, 60));
    if (kind == 1)
      p.drawRect(4, 7, 8, 2);
    else
      p.drawRect(11, 9, 2, 2);
  }
  return img;
}

std::string with_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

void TForm1::BuildDiscTree() {
  // Until the window shows (start-up) a drive is asked once whether it is ready.
  const bool startup = !isVisible();
  if (Bank().source_format == SOURCE_AUTODETECT_CD && !all_formats) {
    Screen()->SetCursor(crHourGlass);
    int status = 0;
    const int32_t kind = vrlp::disks::detect_cd_format(vrlp::disks::main_disc(), startup, &status);
    if (status == vrlp::disks::DISC_ERROR) {
      SetBrowserLabels();
      repaint();
      Panel3->SetCaption(vrlp::disks::drive_not_ready_text(FLanguage));
    } else if (status == vrlp::disks::DISC_OK) {
      if (kind != SOURCE_AUTODETECT_CD) {
        Bank().source_format = kind;
        SetBrowserLabels();
        repaint();
      } else {
        Panel3->SetCaption(vrlp::disks::unknown_cd_format_text());
      }
    }
    Screen()->SetCursor(crDefault);
  }
  const int32_t code = Bank().source_format;
  const vrlp::formats::FormatDescriptor* f = vrlp::formats::find_format(code);
  // The auto-detect code has no disc of a known kind to show.
  if (!f || f->kind != vrlp::formats::SourceKind::Disc) return;
  Screen()->SetCursor(crHourGlass);
  const br::DiscTree tree = br::build_disc_tree(code, settings, startup, FLanguage);
  if (tree.status != vrlp::disks::DISC_OK) Panel3->SetCaption(br::disc_status_text(tree.status, FLanguage));
  if (!tree.error.empty()) vrlp::message_box(tree.error, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
  if (!tree.unknown_caption.empty()) {
    Panel3->SetCaption(tree.unknown_caption);
    Label1->Hide();
    Label4->Hide();
  }
  for (const vrlp::formats::DiscNode& n : tree.nodes) {
    TTreeNode* node = TreeView1->AddChild(nullptr, n.text);
    node->SetImageIndex(TreeView1, n.image, n.selected_image);
  }
  Screen()->SetCursor(crDefault);
}

void TForm1::FillImageMenu() {
  const br::RecentImages recent = recent_of(FImageList);
  for (size_t k = 1; k <= br::RecentImages::SIZE; ++k) {
    TMenuItem* item = Menu("Menu_img" + std::to_string(k));
    if (!item) continue;
    const std::string caption = recent.caption(k);
    item->SetVisible(!caption.empty());
    if (caption.empty()) continue;
    item->SetCaption(caption);
    item->SetBitmap(image_kind_picture(recent.entries[k - 1].sector_mode));
  }
}

void TForm1::MarkSourceMenuItem(TMenuItem* item) {
  for (int k = 1; k <= 20; ++k)
    if (TMenuItem* m = Menu("Menu_img" + std::to_string(k))) m->SetDefault(false);
  if (item) item->SetDefault(true);
}

void TForm1::Menu_LoadImageFileClick(TMenuItem*) {
  vrlp::SettingsStore& store = vrlp::settings_store();
  const std::string last = store.query_text("LastDirImage", 1024).value_or(std::string());
  vcl::FileDialog dialog(this, QString(), QString::fromStdString(last));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({"All Image Files (*.nrg *.iso *.img *.bin *.txt)", "NRG - Nero format  (*.nrg)",
                         "ISO9660 - Standard format  (*.iso)", "IMG - Raw Data (*.img)",
                         "BIN - CDRWin format (*.bin)", "All Files  (*)"});
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  br::RecentImages recent = recent_of(FImageList);
  bool opened_any = false;
  for (qsizetype i = files.size() - 1; i >= 0; --i) {
    const std::string path = files[i].toStdString();
    const size_t slash = path.find_last_of('/');
    store.write_line("LastDirImage", with_slash(slash == std::string::npos ? std::string() : path.substr(0, slash)));
    // A file that does not open, or is no sampler disc, says so and stays out of the list.
    const br::ImageOpen opened = br::open_disc_image(path, FLanguage);
    if (!opened.opened) {
      vrlp::message_box(opened.error, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
      continue;
    }
    recent.put_first(vrlp::disks::main_disc().image().path, vrlp::disks::main_disc().image().sector_mode);
    opened_any = true;
  }
  store_recent(recent, FImageList);
  if (opened_any)
    if (TMenuItem* first = Menu("Menu_img1")) Menu_imgClick(first);
  FillImageMenu();
}

void TForm1::Menu_imgClick(TMenuItem* sender) {
  if (!sender || sender->Name.rfind("Menu_img", 0) != 0) return;
  const int k = std::atoi(sender->Name.c_str() + 8);
  if (k < 1 || k > int(br::RecentImages::SIZE) || !MayDropBank()) return;
  const br::ImageOpen opened = br::open_disc_image(FImageList[size_t(k - 1)].path, FLanguage);
  // An image that is no sampler disc leaves the browser where it was.
  if (opened.no_sampler_disc) {
    vrlp::message_box(opened.error, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  all_formats = 0;
  FFolder.clear();
  MarkSourceMenuItem(sender);
  if (!opened.opened) {
    vrlp::message_box(opened.error, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  Bank().source_format = opened.source_format;
  // Asked above: the bank counts as written under its new source too.
  NoteBankWritten();
  Image3->Hide();
  SetBrowserLabels();
  Label3->Repaint();
  for (const auto& f : br::bank_filters())
    if (auto* m = Menu(f.item)) {
      m->SetChecked(false);
      m->SetDefault(false);
    }
  for (const auto& f : br::audio_filters())
    if (auto* m = Menu(f.item)) {
      m->SetChecked(false);
      m->SetDefault(false);
    }
  for (const auto& d : br::drive_items)
    if (auto* m = Menu(d.item)) m->SetChecked(false);
  for (const auto& d : br::disc_menus)
    if (auto* m = Menu(d.item)) {
      m->SetChecked(d.code == opened.source_format);
      m->SetDefault(d.code == opened.source_format);
    }
  FormResize();
  Refresh1Click(nullptr);
  ShowDiscStatus();
}

void TForm1::Menu_ClearImageListClick(TMenuItem*) {
  for (size_t k = 0; k < br::RecentImages::SIZE; ++k) FImageList[k] = ImageEntry{};
  FillImageMenu();
  const vrlp::WriteModeScope complete(Store(), vrlp::SettingsStore::WriteMode::Complete);
  SaveSettings();
}

// --- the SCSI provider and the drive menus

void TForm1::LoadAspi() {
  FAspiMissing = 1;
  vrlp::disks::DiscSource& disc = vrlp::disks::main_disc();
  disc.set_provider(nullptr);
  // An index-text image shows its loading in the window caption, which comes back after.
  disc.set_index_progress([this, saved = std::make_shared<std::string>()](const std::string& text) {
    if (text.empty()) {
      if (!saved->empty()) SetCaption(*saved);
      saved->clear();
      return;
    }
    if (saved->empty()) *saved = Caption();
    SetCaption(text);
  });
  std::unique_ptr<vrlp::disks::PassThrough> system = vrlp::disks::make_pass_through();
  FScsi.reset();
  if (!system) return;
  FScsi = std::make_unique<vrlp::disks::SCSI>(std::move(system));
  disc.set_provider(FScsi.get());
  FAspiMissing = 0;
}

void TForm1::ScanScsiDevices() {
  vrlp::disks::DiscSource& disc = vrlp::disks::main_disc();
  for (const auto& d : br::drive_items)
    if (TMenuItem* m = Menu(d.item)) m->SetVisible(false);
  disc.set_drives({});
  if (FAspiMissing) {
    for (const auto& d : br::disc_menus)
      if (TMenuItem* m = Menu(d.item)) m->SetEnabled(false);
    return;
  }
  const vrlp::disks::DriveScan scan = vrlp::disks::scan_scsi_devices(FScsi.get(), FLanguage);
  for (const auto& d : br::disc_menus) {
    TMenuItem* m = Menu(d.item);
    if (!m) continue;
    const bool source = d.code != SOURCE_AUTODETECT_CD;
    if (source && !scan.menu_suffix.empty()) m->SetCaption(m->Caption() + scan.menu_suffix);
    m->SetEnabled(!(source && scan.menus_disabled) && !scan.drives.empty());
  }
  if (!scan.message.empty()) vrlp::message_box(scan.message, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
  for (const auto& d : br::drive_items) {
    if (size_t(d.target) >= scan.drives.size()) continue;
    if (TMenuItem* m = Menu(d.item)) {
      m->SetCaption(scan.drives[size_t(d.target)].name);
      m->SetVisible(true);
    }
  }
  disc.set_drives(scan.drives);
}

void TForm1::Menu_SCSI_Click(TMenuItem* sender) {
  if (!sender) return;
  size_t index = br::DRIVE_ITEM_COUNT;
  for (size_t k = 0; k < br::DRIVE_ITEM_COUNT; ++k)
    if (sender->Name == br::drive_items[k].item) index = k;
  if (index == br::DRIVE_ITEM_COUNT || !MayDropBank()) return;
  Panel12->Hide();
  const br::DiscChoice choice = br::choose_disc_source(Bank(), *this, index);
  NoteBankWritten();
  vrlp::disks::DiscSource& disc = vrlp::disks::main_disc();
  disc.select_drive(choice.target);
  Image3->Hide();
  if (choice.code != SOURCE_AUTODETECT_CD) SetBrowserLabels();
  Label3->Repaint();
  for (const auto& f : br::bank_filters())
    if (auto* m = Menu(f.item)) m->SetChecked(false);
  for (const auto& f : br::audio_filters())
    if (auto* m = Menu(f.item)) m->SetChecked(false);
  for (const auto& d : br::drive_items)
    if (auto* m = Menu(d.item)) m->SetChecked(false);
  for (const auto& d : br::disc_menus)
    if (auto* m = Menu(d.item)) {
      m->SetChecked(d.code == choice.code);
      m->SetDefault(d.code == choice.code);
    }
  sender->SetChecked(true);
  MarkSourceMenuItem(nullptr);
  disc.close_image_file();
  FormResize();
  repaint();
  Refresh1Click(nullptr);
  // After the tree: the refresh empties the status bar, and the capacity is read by then.
  ShowDiscStatus();
}

// --- the image creator

int TForm1::ShowImageCreator(bool copy_mode) {
  if (!Form_Image || !Form_Image->Prepare(caption, copy_mode)) return 0;
  CenterOnMainWindow(Form_Image);
  return Form_Image->ShowModal();
}

void TForm1::Menu_CreateImageFileClick(TMenuItem*) {
  StopPlayback(true);
  dmusic.release();
  ShowImageCreator(false);
}

void TForm1::Menu_CopyVirtualClick(TMenuItem*) {
  StopPlayback(true);
  dmusic.release();
  ShowImageCreator(true);
}
