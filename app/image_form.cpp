/*
 * Runs an ImageCreator from a window, either reading a disc into an image file or, when FCopyMode
 * is set, writing an image onto a drive. Prepare builds the creator for one mode and has to come
 * before the window is shown, since the handlers do little without FCreator. Refresh reads the
 * drive and ShowState carries the creator's state into the widgets. Start checks the path and the
 * drive, ties the creator's reports to the widgets, and stays in the copying call until it ends.
 * updating_ keeps changes made by the code from being taken for the user's.
 */
#include "app/image_form.h"

#include <QFileDialog>
#include <QPainter>
#include <cstdio>
#include <filesystem>

#include "app/main_window/state.h"
#include "app/settings_store.h"
#include "disks/disc_source.h"
#include "model/bank_model.h"
#include "platform/host.h"

using namespace vcl;

namespace {

const TColor kNavy = RGBColor(0, 0, 128);
const TColor kErrorRed = RGBColor(0xC8, 0, 0);

// The slash is kept, so a file name can be appended directly: "/a/b.nrg" gives "/a/", and a bare
// name gives an empty text.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// format must take two ints, minutes first: 125 seconds pass 2 and 5. snprintf cuts a longer text
// to 95 characters.
std::string minutes_seconds(const std::string& format, int seconds) {
  char text[96];
  std::snprintf(text, sizeof text, format.c_str(), seconds / 60, seconds % 60);
  return text;
}

}  // namespace

// Builds the widgets and ties their events to the methods. Most captions wait for FormShow,
// because they depend on the mode and the language, which are not settled here.
TForm_Image::TForm_Image(QWidget* owner) : TForm(owner, "Form_Image") {
  QWidget* c = Client();
  SetClientSize(566, 300);
  GroupBox1 = new TGroupBox(c, "GroupBox1");
  GroupBox1->SetBounds(8, 4, 550, 76);
  ComboBox1 = new TComboBox(GroupBox1, "ComboBox1");
  ComboBox1->SetBounds(8, 20, 380, 22);
  SpeedButton1 = new TSpeedButton(GroupBox1, "SpeedButton1");
  SpeedButton1->SetBounds(396, 20, 80, 22);
  Edit1 = new TEdit(GroupBox1, "Edit1");
  Edit1->SetBounds(8, 46, 468, 22);
  BitBtn3 = new TButton(GroupBox1, "BitBtn3");
  BitBtn3->SetCaption(" ... ");
  BitBtn3->SetBounds(480, 46, 60, 22);

  Panel3 = new TPanel(c, "Panel3");
  Panel3->SetBounds(8, 84, 550, 58);
  StaticText1 = new TLabel(Panel3, "StaticText1");
  StaticText1->move(6, 4);
  // Sixteen tiles, "A" to "P", stand 33 pixels apart: the last starts at 6 + 15 * 33 = 501 and
  // ends at 531, inside the 550 of Panel3. Widget names count from 1, but the index given to
  // Label1Click counts from 0.
  for (int i = 0; i < 16; ++i) {
    Shapes[size_t(i)] = new TPanel(Panel3, "Shape" + std::to_string(i + 1));
    Shapes[size_t(i)]->SetBounds(6 + i * 33, 24, 30, 28);
    Labels[size_t(i)] = new TLabel(Shapes[size_t(i)], "Label" + std::to_string(i + 1));
    Labels[size_t(i)]->SetCaption(std::string(1, char('A' + i)));
    Labels[size_t(i)]->move(10, 6);
    Shapes[size_t(i)]->OnClick = [this, i](QObject*) { Label1Click(i); };
  }
  // Panel4 starts at the same corner as Panel3; FormShow makes just one of them visible, by mode.
  Panel4 = new TPanel(c, "Panel4");
  Panel4->SetBounds(8, 84, 550, 150);
  StaticText2 = new TLabel(Panel4, "StaticText2");
  StaticText2->move(6, 4);
  PaintBox2 = new TPaintBox(Panel4, "PaintBox2");
  // The size fits the block map of PaintBox2Paint: 40 columns and 35 rows of 4 pixels, plus one
  // pixel each way. The move that follows sets the final position.
  PaintBox2->SetBounds(6, 4, 161, 141);
  PaintBox2->move(120, 4);

  GroupBox2 = new TGroupBox(c, "GroupBox2");
  GroupBox2->SetBounds(8, 146, 550, 44);
  PaintBox1 = new TPaintBox(GroupBox2, "PaintBox1");
  PaintBox1->SetBounds(8, 18, 534, 18);
  CheckBox1 = new TCheckBox(c, "CheckBox1");
  CheckBox1->SetBounds(8, 194, 400, 20);
  CheckBox2 = new TCheckBox(c, "CheckBox2");
  CheckBox2->SetBounds(8, 214, 400, 20);
  BitBtn1 = new TButton(c, "BitBtn1");
  BitBtn1->SetBounds(300, 240, 80, 26);
  BitBtn4 = new TButton(c, "BitBtn4");
  BitBtn4->SetBounds(388, 240, 80, 26);
  BitBtn2 = new TButton(c, "BitBtn2");
  BitBtn2->SetBounds(476, 240, 80, 26);
  Panel5 = new TPanel(c, "Panel5");
  Panel6 = new TPanel(c, "Panel6");
  StatusBar1 = new TStatusBar(c, "StatusBar1");
  StatusBar1->SetPanelCount(2);
  StatusBar1->Panels[0].Width = 200;
  StatusBar1->SetBounds(0, 280, 566, 20);
  // Status texts are centred in navy; the drive-not-ready text stands out in red.
  StatusBar1->Font.Color = kNavy;
  for (auto& panel : StatusBar1->Panels) panel.Alignment = TAlignment::taCenter;
  Panel5->SetBounds(0, 258, 566 - 252, 20);
  Panel6->SetBounds(566 - 250, 258, 250, 20);
  OnResize = [this](QObject*) { FormResize(); };
  Timer1 = new TTimer(this);
  // FSeconds goes up by one per tick, so the interval must stay one second for the clock to be
  // right.
  Timer1->SetInterval(1000);

  SpeedButton1->OnClick = [this](QObject*) { SpeedButton1Click(); };
  ComboBox1->OnChange = [this](QObject*) { ComboBox1Click(); };
  BitBtn1->OnClick = [this](QObject*) { BitBtn1Click(); };
  BitBtn2->OnClick = [this](QObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](QObject*) { BitBtn3Click(); };
  BitBtn4->OnClick = [this](QObject*) { BitBtn4Click(); };
  // One box serves two options: sector_write when writing to a drive, sector_read when reading
  // from one. updating_ keeps FormShow's own SetChecked from being written back.
  CheckBox1->OnClick = [this](QObject*) {
    if (updating_ || !FCreator) return;
    (FCopyMode ? FCreator->sector_write : FCreator->sector_read) = CheckBox1->Checked();
  };
  CheckBox2->OnClick = [this](QObject*) {
    if (!updating_ && FCreator) FCreator->ignore_errors = CheckBox2->Checked();
  };
  // Typed text becomes the target path only when an image is created. In copy mode the box is
  // read-only and BitBtn3Click sets FPath.
  Edit1->OnChange = [this](QObject*) {
    if (!FCopyMode) FPath = Edit1->Text();
  };
  Timer1->OnTimer = [this](QObject*) { Timer1Timer(); };
  PaintBox1->OnPaint = [this](QObject*) { PaintBox1Paint(); };
  PaintBox2->OnPaint = [this](QObject*) { PaintBox2Paint(); };
  OnShow = [this](QObject*) { FormShow(); };
}

int32_t TForm_Image::language() const { return main_state() ? main_state()->FLanguage : 0; }

// Each failure returns before FCreator is replaced, so the window must be shown only after true.
// The first check asks for any drive at all, the second for one that can be written to in copy
// mode.
bool TForm_Image::Prepare(const std::string& caption, bool copy_mode) {
  const vrlp::disks::DiscSource& disc = vrlp::disks::main_disc();
  if (disc.drives().empty()) {
    vrlp::message_box(T(13), caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return false;
  }
  const std::string last = vrlp::settings_store().query_text("LastDirImage", 1024).value_or(std::string());
  std::string folder = last.empty() ? std::filesystem::current_path().string() + "/" : last;
  // The file name is appended without a separator, so the folder must end in one: "/home/a"
  // becomes "/home/a/Image.nrg".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  FPath = folder + "Image.nrg";
  FCaption = caption.substr(0, 64);
  const std::vector<vrlp::disks::DRIVE_ENTRY> drives = vrlp::disks::ImageCreator::drives_for(disc.drives(), copy_mode);
  if (copy_mode && drives.empty()) {
    vrlp::message_box(T(14), FCaption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return false;
  }
  FCreator = std::make_unique<vrlp::disks::ImageCreator>(disc.provider(), drives, language());
  FCreator->caption = FCaption;
  FCopyMode = copy_mode;
  // Filling the list can raise OnChange, which would start a Refresh for a drive the user never
  // picked.
  updating_ = 1;
  ComboBox1->Clear();
  for (const auto& d : drives) ComboBox1->Add(d.name);
  ComboBox1->SetItemIndex(0);
  updating_ = 0;
  // Matches the row just selected, so ComboBox1Click takes a later change event for row 0 as no
  // change.
  last_drive_ = 0;
  FCreator->choose_drive(0);
  Edit1->SetText(copy_mode ? std::string() : FPath);
  if (copy_mode) FPath.clear();
  Edit1->setReadOnly(copy_mode);
  // Cells written in an earlier session would otherwise be painted yellow in the new map.
  written_cells_.clear();
  ShowState();
  return true;
}

void TForm_Image::FormShow() {
  // Setting the check boxes below can raise OnClick, which must not write back into the creator.
  updating_ = 1;
  const bool copy = FCopyMode;
  SetCaption(T(copy ? 2 : 1));
  GroupBox1->SetCaption(T(copy ? 4 : 3));
  BitBtn1->SetCaption(T(copy ? 6 : 5));
  BitBtn2->SetCaption(T(30));
  CheckBox1->SetCaption(T(copy ? 9 : 8));
  CheckBox2->SetCaption(T(10));
  const bool pl = language() == 1;
  StaticText1->SetCaption(pl ? "Partycje AKAI:" : "AKAI Partitions:");
  StaticText2->SetCaption(pl ? "Bloki danych:" : "Data Blocks:");
  SpeedButton1->SetCaption(pl ? "Odśwież" : "Refresh");
  GroupBox2->SetCaption(pl ? "Pasek postępu:" : "Progress Bar:");
  BitBtn4->SetCaption(pl ? "Testuj" : "Test");
  BitBtn3->setToolTip(QString::fromStdString(copy ? (pl ? "Wybierz źródłowy plik obrazu." : "Select source image file.")
                                                  : (pl ? "Wybierz docelowy folder i nazwę pliku."
                                                        : "Select destination folder and filename.")));
  if (FCreator) {
    CheckBox1->SetChecked(copy ? FCreator->sector_write : FCreator->sector_read);
    CheckBox2->SetChecked(FCreator->ignore_errors);
  }
  BitBtn4->setVisible(!copy);
  CheckBox2->setVisible(!copy);
  Panel3->setVisible(!copy);
  Panel4->setVisible(copy);
  updating_ = 0;
}

// Selects the listed drive in the creator, reads it, and ends in ShowState whether or not that
// worked. extra_tries goes straight to the creator's refresh.
void TForm_Image::Refresh(int extra_tries) {
  if (!FCreator) return;
  Screen()->SetCursor(crHourGlass);
  FCreator->choose_drive(ComboBox1->ItemIndex());
  std::string message;
  const int status = FCreator->refresh(extra_tries, &message);
  Screen()->SetCursor(crDefault);
  if (status != vrlp::disks::DISC_OK) {
    // Set before the box opens so that the status bar already shows the reason behind it.
    SetStatus(T(20));
    if (!message.empty()) vrlp::message_box(message, FCaption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    ShowState();
    // ShowState has just put the size text into the same panel, so the not-ready text is set
    // again.
    SetStatus(T(20));
    return;
  }
  ShowState();
}

// The two read-out panels stay just above the status bar, the second 250
// pixels wide at the right.
void TForm_Image::FormResize() {
  // At a width of 566 the left panel takes 314 pixels and the right one starts at 316, leaving a
  // gap of 2. std::max keeps width and position from going negative in a narrow window.
  const int w = ClientWidth(), h = ClientHeight();
  StatusBar1->SetBounds(0, h - 20, w, 20);
  Panel5->SetBounds(0, h - 42, std::max(w - 252, 0), 20);
  Panel6->SetBounds(std::max(w - 250, 0), h - 42, 250, 20);
}

void TForm_Image::SetStatus(const std::string& text) {
  // The colour is chosen by comparing texts, so red appears only when the caller passes exactly
  // T(20).
  StatusBar1->Font.Color = text == T(20) ? kErrorRed : kNavy;
  StatusBar1->SetPanelText(0, text);
}

// Redraws everything that depends on the creator and empties the speed, counter and time panels,
// so a message written there before the call is lost.
void TForm_Image::ShowState() {
  char text[96];
  // capacity is taken as the number of the last block, hence the + 1, and 0 as no known disc. It
  // is widened first so that the largest 32-bit value does not wrap to 0.
  const uint64_t blocks = FCreator && FCreator->capacity() ? uint64_t(FCreator->capacity()) + 1 : 0;
  // The size is cut to whole megabytes and then raised by one: 360000 blocks of 2048 bytes are
  // 703.125 MB and show as 704.
  std::snprintf(text, sizeof text, T(19).c_str(),
                int(FCreator ? blocks * FCreator->block_size() / (1024 * 1024) + 1 : 1));
  SetStatus(text);
  StatusBar1->SetPanelText(1, "");
  Panel5->SetCaption("");
  Panel6->SetCaption("");
  bool any = false;
  for (size_t i = 0; i < 16; ++i) {
    // The creator may list fewer than 16 partitions, so the index is checked before the entry is
    // read. Tiles without a partition turn grey and cannot be clicked; selected ones are green,
    // the others white.
    const bool present = FCreator && i < FCreator->partitions().size() && FCreator->partitions()[i].present;
    any = any || present;
    Shapes[i]->setEnabled(present);
    Shapes[i]->SetColor(!present ? RGBColor(192, 192, 192)
                                 : FCreator->selected()[i] ? RGBColor(0, 255, 0) : RGBColor(255, 255, 255));
  }
  StaticText1->setEnabled(any);
  PaintBox1->update();
  PaintBox2->update();
}

void TForm_Image::SpeedButton1Click() { Refresh(5); }

void TForm_Image::ComboBox1Click() {
  // Picking the same drive again must not read it anew, since a refresh would reset the chosen
  // tiles.
  if (updating_ || ComboBox1->ItemIndex() == last_drive_) return;
  last_drive_ = ComboBox1->ItemIndex();
  Refresh(3);
}

void TForm_Image::Label1Click(int tile) {
  // The selection must not change while the creator is working from it.
  if (!FCreator || FCreator->busy || tile < 0 || tile >= 16) return;
  if (size_t(tile) >= FCreator->partitions().size() || !FCreator->partitions()[size_t(tile)].present) return;
  // The flag flips between 0 and 1, and ShowState then recolours the tile.
  FCreator->selected()[size_t(tile)] ^= 1;
  ShowState();
}

void TForm_Image::StoreFolder(const std::string& path) {
  vrlp::settings_store().write_line("lastdirimage", folder_of(path));
}

void TForm_Image::BitBtn3Click() {
  // The dialog opens in the folder of the current path.
  vcl::FileDialog dialog(this, QString(), QString::fromStdString(folder_of(FPath)));
  const QStringList filters = {"NRG - Nero Format  (*.nrg)", "ISO9660 - Format  (*.iso)", "All Files  (*)"};
  dialog.setNameFilters(filters);
  if (!FCopyMode) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    std::string path = dialog.selectedFiles().front().toStdString();
    // An ending is added only when the name has none: "disc" becomes "disc.nrg" under the first
    // filter, "disc.iso" under the second, and stays "disc" under the third.
    if (std::filesystem::path(path).extension().empty()) {
      const QString f = dialog.selectedNameFilter();
      if (f == filters[0]) path += ".nrg";
      if (f == filters[1]) path += ".iso";
    }
    FPath = path;
    StoreFolder(path);
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling here drops the earlier choice, and Start then asks for a source file. Cancelling
    // the save dialog above keeps the old path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      FPath.clear();
    } else {
      FPath = dialog.selectedFiles().front().toStdString();
      StoreFolder(FPath);
      if (FCreator && !FCreator->read_image_area(FPath))
        vrlp::message_box(T(23), FCaption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
      PaintBox2->update();
    }
  }
  Edit1->SetText(FPath);
}

// Locks the inputs during a run and switches the clock. BitBtn2 is left enabled because it is the
// way to stop, and its caption changes to match.
void TForm_Image::SetBusy(bool busy) {
  for (QWidget* w : std::initializer_list<QWidget*>{ComboBox1, Edit1, BitBtn1, BitBtn3, BitBtn4, SpeedButton1, Panel3})
    w->setEnabled(!busy);
  BitBtn2->SetCaption(T(busy ? 7 : 30));
  if (busy) {
    // Timer1Timer adds one before it shows the time, so starting at -1 displays zero at once
    // instead of after a second.
    FSeconds = -1;
    Timer1Timer();
  }
  Timer1->SetEnabled(busy);
}

// Runs one job from checks to final message. test_only matters only when creating an image;
// copying to a drive does not look at it.
void TForm_Image::Start(bool test_only) {
  if (!FCreator || FCreator->busy) return;
  if (FPath.empty()) {
    vrlp::message_box(T(FCopyMode ? 15 : 16), FCaption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  if (ComboBox1->ItemIndex() < 0) {
    vrlp::message_box(T(17), FCaption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  if (!FCopyMode) {
    const std::string folder = folder_of(FPath);
    // A bare file name gives an empty folder and a file at the root gives "/"; neither needs the
    // check.
    if (folder.size() > 1 && !std::filesystem::is_directory(folder)) {
      vrlp::message_box(T(18), FCaption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
      return;
    }
  }
  // The drive is read again only when nothing is known of its disc yet (and
  // before an image is written onto it): a refresh selects every partition,
  // which would undo the user's choice of tiles.
  if (FCopyMode || FCreator->partitions().empty()) {
    // Refresh shows its own message on failure, so a drive that is still not ready ends the run
    // without a second box.
    Refresh(5);
    if (FCreator->test_unit_ready() != vrlp::disks::DISC_OK) return;
  } else {
    Screen()->SetCursor(crHourGlass);
    const int status = FCreator->wait_ready(5);
    Screen()->SetCursor(crDefault);
    if (status != vrlp::disks::DISC_OK) {
      SetStatus(T(20));
      // DISC_ERROR has a text of its own; other codes are put as a number into text 22.
      char text[160];
      std::snprintf(text, sizeof text, T(22).c_str(), status);
      vrlp::message_box(status == vrlp::disks::DISC_ERROR ? T(21) : std::string(text), FCaption,
                        vrlp::MB_OK | vrlp::MB_ICONWARNING);
      return;
    }
  }

  vrlp::disks::ImageCreator::Report report;
  // The number is ignored because PaintBox1Paint reads progress from the creator itself.
  report.progress = [this](int) { PaintBox1->update(); };
  report.counter = [this](const std::string& t, bool error) {
    Panel5->Font.Color = error ? kErrorRed : kNavy;
    Panel5->SetCaption(t);
  };
  report.speed = [this](const std::string& t) { StatusBar1->SetPanelText(1, t); };
  report.remaining = [this](const std::string& t) { Panel6->SetCaption(t); };
  // Lets the creator halt and resume the seconds count during a run; FSeconds keeps its value
  // meanwhile.
  report.clock = [this](bool running) { Timer1->SetEnabled(running); };
  report.block_written = [this](uint64_t cell) {
    // PaintBox2Paint draws the whole map anew each time, so the written cells have to be
    // remembered.
    written_cells_.push_back(cell);
    PaintBox2->update();
  };
  SetBusy(true);
  std::string message;
  bool stopped = false;
  if (FCopyMode) {
    message = FCreator->copy_to_drive(FPath,
                                      [this](const std::string& q) {
                                        // "No" is the default button, so a stray Enter does not
                                        // confirm the question.
                                        return vrlp::message_box(q, FCaption, vrlp::MB_YESNO | vrlp::MB_ICONWARNING |
                                                                                  vrlp::MB_DEFBUTTON2) == vrlp::IDYES;
                                      },
                                      report);
  } else {
    const vrlp::disks::DiscSource& disc = vrlp::disks::main_disc();
    // The path of the mounted image goes to the creator, or an empty text when no image is
    // mounted.
    const std::string mounted = disc.image_mode() ? disc.image().path : std::string();
    message = FCreator->create(FPath, test_only, mounted, report, &stopped);
  }
  SetBusy(false);
  // A text from the creator is shown as a warning. A stopped run ends silently, and so does a copy
  // that never got past 0 progress; otherwise the success text appears.
  if (!message.empty())
    vrlp::message_box(message, FCaption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
  else if (!stopped && (!FCopyMode || FCreator->progress > 0))
    vrlp::message_box(T(FCopyMode ? 35 : 31), FCaption, vrlp::MB_OK | vrlp::MB_ICONINFORMATION);
}

void TForm_Image::BitBtn1Click() { Start(false); }
void TForm_Image::BitBtn4Click() { Start(true); }

void TForm_Image::BitBtn2Click() {
  // During a run this only raises a flag. The window stays open, so the widgets and FCreator are
  // still there when the creator's call returns to Start.
  if (FCreator && FCreator->busy)
    FCreator->abort = true;
  else
    Close();
}

// Panel6 is also written by the remaining-time report, so whichever came last is on show.
void TForm_Image::Timer1Timer() {
  ++FSeconds;
  Panel6->SetCaption(minutes_seconds(T(36), std::max(FSeconds, 0)));
}

void TForm_Image::PaintBox1Paint() {
  PaintBox1->EnsureBacking();
  QImage& img = PaintBox1->Backing();
  QPainter p(&img);
  const int w = img.width(), h = img.height();
  const int progress = FCreator ? FCreator->progress : 0;
  p.fillRect(0, 0, w, h, Qt::white);
  p.setPen(Qt::black);
  p.drawRect(0, 0, w - 1, h - 1);
  // progress counts thousandths: 500 in a box 534 wide fills 500 * 532 / 1000 = 266 pixels and
  // reads "50%". At least 2 pixels are filled, even at 0.
  const int filled = std::max(2, progress * (w - 2) / 1000);
  p.fillRect(1, 1, filled, h - 2, FCopyMode ? QColor(0xDF, 0, 0) : QColor(0, 120, 215));
  const QString text = QString::number(progress / 10) + "%";
  p.setPen(FCopyMode && progress > 0 ? Qt::red : Qt::black);
  p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
  // The same text is drawn again in white, clipped to the filled part, so the figure stays
  // readable where the bar runs beneath it.
  p.setClipRect(1, 1, filled, h - 2);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
}

void TForm_Image::PaintBox2Paint() {
  PaintBox2->EnsureBacking();
  QImage& img = PaintBox2->Backing();
  QPainter p(&img);
  p.fillRect(img.rect(), Qt::white);
  const uint64_t length = FCreator ? FCreator->image_length() : 0;
  // One cell stands for 512 KB and a started cell counts: a length of 1 byte gives 1 cell, 700 MB
  // gives 1400, which is the whole map.
  const uint64_t cells = (length + (1 << 19) - 1) >> 19;
  for (int k = 0; k < 1400; ++k) {
    QColor c = uint64_t(k) < cells ? QColor(0, 255, 0) : QColor(0xD4, 0xFF, 0xD4);
    p.fillRect((k % 40) * 4, (k / 40) * 4, 3, 3, c);
  }
  // Yellow goes over the green of the image's cells. Cells from 1400 on lie outside the map and
  // are skipped.
  for (uint64_t cell : written_cells_)
    if (cell < 1400) p.fillRect(int(cell % 40) * 4, int(cell / 40) * 4, 3, 3, Qt::yellow);
  // The size marks, the one matching the disk's size in red.
  const uint64_t disk = FCreator && FCreator->capacity()
                            ? (uint64_t(FCreator->capacity()) + 1) * FCreator->block_size()
                            : 0;
  // With no known disk size the value is -1, which matches no mark, so all four stay black.
  const int matching = disk ? vrlp::disks::size_mark_for(disk) : -1;
  QFont small = p.font();
  small.setPixelSize(9);
  p.setFont(small);
  for (int m = 0; m < 4; ++m) {
    const int cell = vrlp::disks::SIZE_MARK_CELLS[m];
    const int x = (cell % 40) * 4, y = (cell / 40) * 4;
    const QColor colour = m == matching ? QColor(0xC8, 0, 0) : QColor(Qt::black);
    p.fillRect(x, y, 3, 3, colour);
    p.setPen(colour);
    const QString label = QString::number(vrlp::disks::SIZE_MARK_LABELS[m]) + " MB";
    const int w = p.fontMetrics().horizontalAdvance(label);
    // The label goes right of its mark if it fits, else left of it. In a map 161 wide, a mark at
    // 140 with a 30-pixel label would end at 176, so the label starts at 140 - 3 - 30 = 107.
    const int lx = x + 6 + w <= img.width() ? x + 6 : std::max(0, x - 3 - w);
    p.drawText(lx, y + 4, label);
  }
}
