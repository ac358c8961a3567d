#include "app/main_window/main_window.h"
#include "app/form_state.h"
#include "disks/disc_source.h"
#include "disks/scsi.h"

#include "app/window_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QTimer>
#include <QMenuBar>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/about_box.h"
#include "app/browser/source_filters.h"
#include "app/convert/dest_keys.h"
#include "app/convert_services.h"
#include "app/edit/autoloop.h"
#include "app/help_files.h"
#include "app/progress_windows.h"
#include "app/resources.h"
#include "app/sampler/converter_window.h"
#include "app/settings_values.h"
#include "app/ui_texts.h"
#include "app/vst_folders_form.h"
#include "formats/dls_giga/giga.h"
#include "model/bank_model.h"
#include "model/edit_script.h"
#include "model/temp_folder.h"
#include "platform/handles.h"
#include "platform/version.h"
#include "plugins/vst_converter.h"

namespace br = vrlp::browser;

using namespace vcl;

TForm1* Form1 = nullptr;

namespace {

// The maker's addresses.
const char kSiteRoot[] = "https://vorlamp.example.org";
const char kUpdatePage[] = "https://vorlamp.example.org/download";
const char kUpdatePagePl[] = "https://vorlamp.example.org/pl/download";

constexpr TColor kHeaderBlue = RGBColor(96, 117, 240);
constexpr TColor kDarkBlue = RGBColor(0, 64, 128);

// Calls due on every click, key and wheel turn the application receives;
// the window then saves its settings once the input has been handled. A move
// or resize of the window (by its frame, which the program never sees
// clicked) calls placed.
class SettingsWatch : public QObject {
 public:
  SettingsWatch(QWidget* window, std::function<void()> due, std::function<void()> placed)
      : window_(window), due_(std::move(due)), placed_(std::move(placed)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonRelease:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
        due_();
        break;
      case QEvent::Move:
      case QEvent::Resize:
        if (watched == window_) placed_();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  QWidget* window_;
  std::function<void()> due_, placed_;
};

}  // namespace

// --- construction

TForm1::TForm1(QWidget* owner) : TForm(owner, "Form1") {
  Form1 = this;
  main_state() = this;
  handle_id_ = vrlp::register_handle(this);
  BuildControls();
  BuildMenus();
  BindBrowser();
  BindConvert();
  BindLists();
  BindPanel();
  BindPlayback();
  BindMouseEditing();
  BindLoopPanel();
  BindEditCommands();
  BindAudition();
  BindFrame();
  BindOptionDialogs();

  // Program title from this build's version, cut at its last point.
  std::string version = GetFileVersion(vrlp::program_path());
  if (version.size() > 256) version.resize(256);
  const auto dot = version.rfind('.');
  version = dot == std::string::npos ? std::string() : version.substr(0, dot);
  std::snprintf(caption, sizeof caption, "Vorlamp %s", version.c_str());

  FSettingsPath = vrlp::program_data_folder() + "vrlp.ini";
  vrlp::settings_store().set_path(FSettingsPath);
  LoadSplitters();
  LoadWindowLayout();
  SetBounds(FWindowBounds.left, FWindowBounds.top, FWindowBounds.width, FWindowBounds.height);

  TrackBar1->SelectionRange = !TrackBar1->SelectionRange;
  PaintBox1->SetOpaque(true);
  PaintBox3->SetOpaque(true);
  PaintBox_XFade->SetOpaque(true);

  Bank().source_format = 0;
  all_formats = 0;
  convert_->ids.start_ids();
  CheckWindowsVersion();
  if (Bank().presets.empty()) Bank().presets.resize(1);
  if (Bank().layers.empty()) Bank().layers.resize(1);
  if (Bank().zones.empty()) Bank().zones.resize(1);
  if (Bank().samples.empty()) Bank().samples.resize(1);

  OnResize = [this](QObject*) { FormResize(); };
  // Closing the window (File > Exit among others) drops the bank: its
  // unconverted edits are asked about first, and No keeps the program open.
  OnCloseQuery = [this](QObject*, bool& can_close) { can_close = MayDropBank(); };
  OnClose = [this](QObject*, TCloseAction&) { FormClose(); };
  FormCreate();
}

TForm1::~TForm1() {
  if (main_state() == this) {
    static TForm1State headless;
    main_state() = &headless;
  }
  if (Form1 == this) Form1 = nullptr;
  // The program's activation reloads this window's edited samples: it
  // calls no window that is gone.
  vcl::Application()->OnActivate = nullptr;
  vrlp::release_handle(handle_id_);
  // The audition outlives no window it reports to.
  if (dmusic.window == dmusic_window_.get()) {
    dmusic.release();
    dmusic.window = nullptr;
    dmusic.form = nullptr;
    dmusic.bank = nullptr;
    dmusic.ids = nullptr;
  }
  FMidiIn.reset();
  FMidiOut.reset();
  // No audio thread may run on into the play buffers once they go.
  if (FPlayTimer) FPlayTimer->stop();
  CloseWaveOut();
  DSound.close();
  // Menus go before the window that shows them.
  SampleMenu.reset();
  PresetMenu.reset();
  MainMenu1.reset();
}

void TForm1::BuildControls() {
  QWidget* c = Client();
  StatusBar1 = new TStatusBar(c, "StatusBar1");
  StatusBar1->Panels.resize(4);

  Panel7 = new TPanel(c, "Panel7");
  Label7 = new TLabel(Panel7, "Label7");
  Panel8 = new TPanel(c, "Panel8");
  TreeView1 = new TTreeView(Panel8, "TreeView1");
  // A deep folder keeps its whole name in a narrow column: the tree scrolls
  // sideways to it (as a Windows tree view does) instead of cutting it to "...".
  TreeView1->header()->setStretchLastSection(false);
  TreeView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  TreeView1->setTextElideMode(Qt::ElideNone);

  Panel2 = new TPanel(c, "Panel2");
  Label3 = new TLabel(Panel2, "Label3");
  Image3 = new TImage(Panel2, "Image3");
  Image3->SetBounds(0, 0, 16, 16);
  ListBox1 = new TListBox(c, "ListBox1");
  Panel5 = new TPanel(c, "Panel5");
  SpeedButton4 = new TSpeedButton(Panel5, "SpeedButton4");
  Panel6 = new TPanel(c, "Panel6");
  SpeedButton3 = new TSpeedButton(Panel6, "SpeedButton3");
  SpeedButton3->SetBounds(0, 0, 21, 17);
  SpeedButton3->GroupIndex = 1;
  SpeedButton3->AllowAllUp = true;
  SpeedButton3->setCheckable(true);
  SpeedButton3->SetCaption("K");

  StaticText3 = new TStaticText(c, "StaticText3");
  StaticText3->AutoSize = false;
  Panel12 = new TPanel(c, "Panel12");
  TreeView2 = new TTreeView(c, "TreeView2");
  Panel4 = new TPanel(c, "Panel4");
  StaticText4 = new TStaticText(Panel4, "StaticText4");
  StaticText4->AutoSize = false;
  Speed_PL = new TSpeedButton(Panel4, "Speed_PL");
  TreeList = new TTreeView(c, "TreeList");

  Panel1 = new TPanel(c, "Panel1");
  PaintBox1 = new TPaintBox(Panel1, "PaintBox1");
  Panel3 = new TPanel(Panel1, "Panel3");
  Label1 = new TLabel(Panel3, "Label1");
  Label4 = new TLabel(Panel3, "Label4");
  Panel_play = new TPanel(Panel1, "Panel_play");
  // Grey as the preview's: the white "XFade:" caption stands on it.
  Panel_play->SetColor(RGBColor(128, 128, 128));
  SpeedButton1 = new TSpeedButton(Panel_play, "SpeedButton1");
  SpeedButton2 = new TSpeedButton(Panel_play, "SpeedButton2");
  SpeedButton_Loops = new TSpeedButton(Panel_play, "SpeedButton_Loops");
  SpeedButton_AutoLoop = new TSpeedButton(Panel_play, "SpeedButton_AutoLoop");
  Loops_Undo = new TSpeedButton(Panel_play, "Loops_Undo");
  Loops_Scale = new TStaticText(Panel_play, "Loops_Scale");
  Loops_Zoom = new TUpDown(Panel_play, "Loops_Zoom");
  XFade_Zoom = new TUpDown(Panel_play, "XFade_Zoom");
  SpeedButton6 = new TSpeedButton(Panel_play, "SpeedButton6");
  SpeedButton7 = new TSpeedButton(Panel_play, "SpeedButton7");
  SpeedButton6->setCheckable(true);
  SpeedButton7->setCheckable(true);
  PaintBox_XFade = new TPaintBox(Panel_play, "PaintBox_XFade");
  Label_XFade = new TLabel(Panel_play, "Label_XFade");
  TrackBar1 = new TTrackBar(Panel_play, "TrackBar1");
  TrackBar1->SetRange(0, 60);

  PanelKey = new TPanel(c, "PanelKey");
  PaintBox3 = new TPaintBox(PanelKey, "PaintBox3");
  Label20 = new TLabel(PanelKey, "Label20");
  PanelDLSprogress = new TPanel(c, "PanelDLSprogress");
  PanelDLSprogress->hide();
  StaticTextDLSloading = new TStaticText(PanelDLSprogress, "StaticTextDLSloading");

  // Picture stores, never shown.
  Image1 = new TImage(c, "Image1");
  Image_WaveScroll = new TImage(c, "Image_WaveScroll");
  ImageSplit = new TImage(c, "ImageSplit");
  Image350 = new TImage(c, "Image350");
  for (int i = 0; i < 7; ++i) {
    Image30x[i] = new TImage(c, "Image30" + std::to_string(i + 1));
    Image30x[i]->hide();
  }
  for (auto* img : {Image1, Image_WaveScroll, ImageSplit, Image350}) img->hide();

  Timer1 = new TTimer(this);
  Timer1->SetInterval(500);
  TimerZoom = new TTimer(this);

  Panel1->OnResize = [this](QObject*) { Panel1Resize(); };
  Panel_play->OnResize = [this](QObject*) { Panel_playResize(); };
}

TMenuItem* TForm1::Item(TMenuItem* parent, const std::string& name, const std::string& caption) {
  auto* item = new TMenuItem(name, caption);
  menu_items_[name] = item;
  if (parent) parent->Add(item);
  return item;
}

TMenuItem* TForm1::Menu(const std::string& name) const {
  auto it = menu_items_.find(name);
  return it == menu_items_.end() ? nullptr : it->second;
}

void TForm1::BuildMenus() {
  MainMenu1 = std::make_unique<TMainMenu>(menuBar());

  TMenuItem* file = Item(nullptr, "Menu_File", "&File");
  Item(file, "Refresh1", "&Refresh drives")->SetShortCut(QKeySequence(Qt::Key_F5));
  file->AddSeparator();
  Item(file, "Menu_Exit", "E&xit")->OnClick = [this](TMenuItem*) { close(); };
  MainMenu1->Add(file);

  TMenuItem* src = Item(nullptr, "SoundFormat1", "&Source Format");
  Item(src, "Menu_VSTConverter", "VST Instrument...");
  Item(src, "Menu_HardwareConverter_RealTime", "MIDI Instrument (real time)...");
  Item(src, "Menu_HardwareConverter", "MIDI Instrument...");
  src->AddSeparator();
  for (const auto& f : br::bank_filters())
    Item(src, f.item, f.caption)->OnClick = [this](TMenuItem* s) { SoundClick(s); };
  src->AddSeparator();
  const struct {
    const char* item;
    const char* caption;
    const char* prefix;
  } discs[] = {{"Menu_AutoDetectCD", "AutoDetect CD Format", "Menu_SCSI20"},
               {"Menu_AKAI", "&AKAI S1000/S3000", "MenuSCSI"},
               {"Menu_EMU", "&E-MU 3/4, ESI, EMULATOR", "Menu_SCSI10"}};
  for (const auto& d : discs) {
    TMenuItem* sub = Item(src, d.item, d.caption);
    for (int i = 0; i < 8; ++i) {
      TMenuItem* drive = Item(sub, d.prefix + std::to_string(i), std::to_string(i));
      drive->SetVisible(false);
      drive->OnClick = [this](TMenuItem* m) { Menu_SCSI_Click(m); };
    }
    sub->SetEnabled(false);
  }
  src->AddSeparator();
  for (const auto& f : br::audio_filters())
    Item(src, f.item, f.caption)->OnClick = [this](TMenuItem* s) { Menu_WAVESClick(s); };
  MainMenu1->Add(src);

  TMenuItem* dest = Item(nullptr, "Menu_DestFormat", "&Destination Format");
  auto leaf = [this](TMenuItem* parent, const vrlp::convert::DestKey& d) {
    TMenuItem* item = Item(parent, d.menu_item, d.caption);
    item->OnClick = [this](TMenuItem* s) { Menu_DestClick(s); };
    // A key for one source only shows while that source is chosen.
    if (d.needs_source != SOURCE_NONE) item->SetVisible(false);
  };
  // Keys and submenus in the table's menu order; the sample files follow a separator.
  const std::vector<const vrlp::convert::DestKey*> keys = vrlp::convert::dest_keys();
  int section = 0;
  for (const auto* d : keys) {
    if (d->section != section) {
      dest->AddSeparator();
      section = d->section;
    }
    if (!*d->group) {
      leaf(dest, *d);
      continue;
    }
    if (Menu(d->group)) continue;
    TMenuItem* sub = Item(dest, d->group, d->group_caption);
    for (const auto* k : keys)
      if (std::strcmp(k->group, d->group) == 0) leaf(sub, *k);
  }
  if (section != 0) dest->AddSeparator();
  TMenuItem* wusik = Menu("Menu_Dest_WusikGroup");
  Item(wusik, "Options1", "------ Options ------")->SetEnabled(false);
  Item(wusik, "Menu_WusikRealMonoExport1", "Real Mono export - Left");
  Item(wusik, "Menu_WusikRealMonoExport2", "Real Mono export - Right");
  Item(wusik, "Menu_WusikRealMonoExport3", "Real Mono export - Mix L+R 50%");
  Item(wusik, "Menu_WusikFolder", "Folder...");
  TMenuItem* sfz = Menu("Menu_Dest_Sfzet");
  Item(sfz, "N13", "------ Options ------")->SetEnabled(false);
  Item(sfz, "Menu_GroupByLayers", "Group by Layers (Recommended)");
  Item(sfz, "Menu_GroupByKey", "Group by Key");
  Item(sfz, "Menu_GroupByVelocity", "Group by Velocity");
  // These two repeat items of the configuration menu.
  Item(dest, "Menu_SampleFolders2", "Sample folders...");
  Item(dest, "Menu_KeepSampleReferences2", "Keep original sample references");
  MainMenu1->Add(dest);

  TMenuItem* vcd = Item(nullptr, "Menu_VirtualCD", "&Virtual Disks");
  Item(vcd, "Menu_LoadImageFile", "Open Virtual Disks...")->OnClick = [this](TMenuItem* m) { Menu_LoadImageFileClick(m); };
  Item(vcd, "Menu_CreateImageFile", "Create Virtual Disk (*.nrg, *.iso)...")->OnClick = [this](TMenuItem* m) {
    Menu_CreateImageFileClick(m);
  };
  Item(vcd, "Menu_CopyVirtual", "Copy Virtual Disk into ZIP, MO...")->OnClick = [this](TMenuItem* m) {
    Menu_CopyVirtualClick(m);
  };
  vcd->AddSeparator();
  for (int i = 1; i <= 20; ++i) {
    TMenuItem* img = Item(vcd, "Menu_img" + std::to_string(i), "");
    img->SetVisible(false);
    img->OnClick = [this](TMenuItem* m) { Menu_imgClick(m); };
  }
  vcd->AddSeparator();
  Item(vcd, "Menu_ClearImageList", "Clear list")->OnClick = [this](TMenuItem* m) { Menu_ClearImageListClick(m); };
  MainMenu1->Add(vcd);

  TMenuItem* cfg = Item(nullptr, "Menu_Config", "Settings");
  Item(cfg, "Menu_Pref", "General...");
  Item(cfg, "Menu_Opcje1", "&Import...");
  Item(cfg, "Menu_Opcje2", "&Export...");
  Item(cfg, "Menu_AutoLoopSettingsMain", "Autoloop...");
  TMenuItem* sx = Item(cfg, "Menu_Sample_Export", "Sample Export");
  Item(sx, "Menu_Opcje_SourceBits", "As the source (no 16/24-bit conversion)");
  Item(sx, "Menu_Opcje_16bit", "16-bit");
  Item(sx, "Menu_Opcje_24bit", "24-bit");
  Item(sx, "Menu_Opcje_Dither", "Use dithering");
  Item(sx, "Menu_SampleFolders", "Sample folders...");
  cfg->AddSeparator();
  TMenuItem* lang = Item(cfg, "Menu_Language", "Language");
  Item(lang, "Menu_English", "English (EN)")->OnClick = [this](TMenuItem* s) { Jezyk_Click(s); };
  Item(lang, "Menu_Polski", "Polish (PL)")->OnClick = [this](TMenuItem* s) { Jezyk_Click(s); };
  MainMenu1->Add(cfg);

  TMenuItem* tools = Item(nullptr, "Menu_Tools", "&Tools");
  Item(tools, "Menu_QEdit2", "Patch &Editor...");
  Item(tools, "Menu_SampleParameters", "Edit sample...");
  tools->AddSeparator();
  TMenuItem* al = Item(tools, "ToolsMenu_Autoloop", "Autoloop");
  Item(al, "ToolsMenu_AutoloopOne", "Selected sample");
  Item(al, "ToolsMenu_AutoloopAll", "All samples");
  TMenuItem* ap = Item(tools, "Menu_AudioProcess", "Audio Process");
  for (const char* n : {"Menu_TrimStart", "Menu_TrimEnd", "Menu_TrimBoth", "Menu_TrimLoopEnd", "Menu_CropSelection",
                        "Menu_DeleteSelection", "Menu_TrimUndo"})
    Item(ap, n, "");
  tools->AddSeparator();
  Item(tools, "Menu_FindStereoSamples", "Find stereo samples");
  Item(tools, "Menu_RenameDuplicateSamples", "Rename duplicate samples");
  Item(tools, "Menu_RemoveKeyCrossfade", "Remove zone's crossfading");
  tools->AddSeparator();
  Item(tools, "Menu_WaveEditor", "&Send sample to Audio Editor [E]");
  Item(tools, "Menu_WaveEditorAll", "&Send all samples to Audio Editor...");
  Item(tools, "Menu_WaveEditorDirectory", "&Send all samples to Folder...");
  tools->AddSeparator();
  Item(tools, "Menu_CreateSampleListing", "Sample listing");
  Item(tools, "Menu_SilenceBeforeLoop", "Silence before loop")->SetVisible(false);
  Item(tools, "Menu_SilenceAfterLoop", "Silence after loop")->SetVisible(false);
  MainMenu1->Add(tools);

  TMenuItem* win = Item(nullptr, "Menu_Window", "&Window");
  Item(win, "Menu_Dual", "Dual View  [~]");
  // The program's open windows, listed when the menu opens (frame.cpp).
  TMenuItem* listed = Item(win, "Menu_WindowSeparator", "");
  listed->action()->setSeparator(true);
  listed->SetVisible(false);
  for (int i = 1; i <= kWindowMenuSlots; ++i)
    Item(win, "Menu_WindowOpen" + std::to_string(i), "")->SetVisible(false);
  MainMenu1->Add(win);

  TMenuItem* help = Item(nullptr, "Help1", "&Help");
  TMenuItem* chm = Item(help, "Menu_HelpCHM", "Help");
  chm->SetShortCut(QKeySequence(Qt::Key_F1));
  chm->OnClick = [this](TMenuItem* s) { Menu_HelpCHMClick(s); };
  Item(help, "Menu_HomePage", "WWW Page...")->OnClick = [this](TMenuItem* s) { Menu_HomePageClick(s); };
  Item(help, "Menu_Updates", "Download Update...")->OnClick = [this](TMenuItem* s) { Menu_UpdatesClick(s); };
  help->AddSeparator();
  Item(help, "About2", "About...")->OnClick = [this](TMenuItem* s) { About2Click(s); };
  MainMenu1->Add(help);

  // Popup menus of the sample list, the preset tree and the loop panel.
  SampleMenu = std::make_unique<TPopupMenu>("SampleMenu");
  Item(SampleMenu.get(), "Editsampleparameters2", "");
  TMenuItem* sal = Item(SampleMenu.get(), "SampleMenu_Autoloop", "");
  Item(sal, "SampleMenu_AutoloopOne", "");
  Item(sal, "SampleMenu_AutoloopAll", "");
  sal->AddSeparator();
  Item(sal, "SampleMenu_AutoloopSettings", "Autoloop Settings...");
  TMenuItem* sap = Item(SampleMenu.get(), "SampleMenu_AudioProcess", "Audio Process");
  Item(sap, "Normalize1", "Normalize");
  Item(sap, "FadeIn1", "Fade In");
  Item(sap, "FadeOut1", "Fade Out");
  sap->AddSeparator();
  for (const char* n : {"SampleMenu_TrimStart", "SampleMenu_TrimEnd", "SampleMenu_TrimBoth", "SampleMenu_TrimLoopEnd",
                        "SampleMenu_CropSelection", "SampleMenu_DeleteSelection", "SampleMenu_TrimUndo"})
    Item(sap, n, "");
  TMenuItem* loop = Item(SampleMenu.get(), "Looping1", "Loop");
  Item(loop, "Menu_CreateLoop", "Create");
  Item(loop, "Menu_RemoveLooping", "&Remove");
  Item(loop, "Menu_ResetLooping", "Undo to original loop");
  loop->AddSeparator();
  Item(loop, "Menu_ShowResampled", "Loop Resampling");
  TMenuItem* xfade = Item(SampleMenu.get(), "SampleMenu_XFade", "X-Fade");
  for (int v = 0; v <= 100; v += 10) Item(xfade, "Menu_xfade_" + std::to_string(v), "");
  TMenuItem* zoom = Item(SampleMenu.get(), "Zoom1", "Zoom");
  Item(zoom, "Menu_ZoomReset", "Zoom Reset");
  Item(zoom, "Menu_ZoomMax", "Zoom Max");
  Item(zoom, "Menu_KeepZoomSettings", "Keep Zoom settings");
  SampleMenu->AddSeparator();
  Item(SampleMenu.get(), "Menu_SampleConvert", "Convert...");
  Item(SampleMenu.get(), "Menu_SampleConvertAll", "Convert All...");
  Item(SampleMenu.get(), "Menu_SampleConvertSelected", "Convert selected...");
  Item(SampleMenu.get(), "Menu_SampleRename", "Rename");
  PresetMenu = std::make_unique<TPopupMenu>("PresetMenu");
  Item(PresetMenu.get(), "Menu_PresetConvert", "Convert selected...");
  Item(PresetMenu.get(), "Menu_PresetDelete", "Delete");
  Item(PresetMenu.get(), "Menu_PresetRename", "Rename");
  Item(PresetMenu.get(), "Menu_DimensionViewer", "Dimension Viewer...");
  // Each tree keeps its popup whatever the sample panel shows.
  TreeView2->PopupMenu = PresetMenu.get();
  TreeList->PopupMenu = SampleMenu.get();
}

// --- create handler

void TForm1::FormCreate() {
  DebugBanner("============= VRLP debug ==============");
  FSettingsPath = vrlp::program_data_folder() + "vrlp.ini";
  vrlp::settings_store().set_path(FSettingsPath);
  // What a save cut short by a kill left beside the file goes now.
  vrlp::settings_store().remove_leftovers();

  PaintBox1->SetBounds(0, 13, Screen()->Width(), Screen()->Height());
  FSelection.clear();
  PanelDLSprogress->SetBounds(0, 0, 293, 89);
  PanelKey->SetCaption("");

  for (int i = 0; i < 7; ++i) Image30x[i]->SetPicture(vrlp::resource_bitmap(301 + i));
  Image350->SetPicture(QImage(1100, std::max(PanelKey->Height(), FKeyboardHeight), QImage::Format_RGB32));
  CreateOffscreen();
  Image1->SetPicture(vrlp::resource_bitmap(251));
  Image_WaveScroll->SetPicture(vrlp::resource_bitmap("WAVESCROLL"));
  ImageSplit->SetPicture(vrlp::resource_bitmap("BMP_IMAGESPLIT"));
  Image5->SetPicture(vrlp::resource_bitmap("OCTAVES"));

  if (FMaximized) SetWindowState(TWindowState::wsMaximized);
  if (auto* m = Menu("Menu_SF2")) m->SetChecked(true);
  SetCaption(caption);

  Panel5->SetLeft(2000);
  Panel5->ParentColor = true;
  Panel1->SetBounds(Panel1->Left(), Panel1->Top(), 10, 10);
  Panel6->ParentColor = true;
  Panel4->SetBounds(2000, Panel4->Top(), 149, 17);
  Panel4->ParentColor = true;
  Panel12->SetBounds(Panel12->Left(), Panel12->Top(), 17, 15);
  Panel12->SetColor(RGBColor(128, 135, 255));
  Panel8->SetBevel(false);
  Panel8->OnResize = [this](QObject*) { TreeView1->SetBounds(0, 0, Panel8->Width(), Panel8->Height()); };

  Panel2->SetColor(kHeaderBlue);
  Panel7->SetColor(kHeaderBlue);
  StaticText3->SetColor(kHeaderBlue);
  StaticText4->SetColor(kHeaderBlue);
  for (TLabel* l : {Label3, Label7, StaticText3, StaticText4}) {
    l->Font.Color = clWhite;
    l->Font.Bold = true;
    l->ApplyFont();
  }
  StaticText3->SetAlignment(TAlignment::taCenter);
  StaticText4->SetAlignment(TAlignment::taCenter);
  Label1->SetColor(kDarkBlue);
  Label4->SetColor(kDarkBlue);
  Panel3->SetColor(kDarkBlue);
  Label1->Font.Color = clWhite;
  Label1->Font.Height = -11;
  Label1->ApplyFont();
  Label4->Font.Color = clWhite;
  Label4->Font.Height = -11;
  Label4->ApplyFont();
  // The bar's own caption carries the bank messages: white on the dark bar, as the labels are.
  Panel3->Font = Label4->Font;

  SpeedButton1->SetGlyph(vrlp::resource_bitmap(201));
  SpeedButton_Loops->SetGlyph(vrlp::resource_bitmap(203));
  SpeedButton_AutoLoop->SetGlyph(vrlp::resource_bitmap(252));
  Loops_Undo->SetGlyph(vrlp::resource_bitmap(204));
  Speed_PL->SetGlyph(vrlp::resource_bitmap(210), 2);
  PaintBox_XFade->SetBounds(50, Panel_play->ClientHeight() - 74, 140, 18);

  LoadLanguage();

  // The SoundFont card is the program's own synth, always there: its MIDI output
  // is listed with the others, then the card's devices.
  FSynthDevice = -1;
  FSfCardAudition = 0;
  ListMidiOutDevices();
  ListSoundFontDevices();
  Screen()->SetCursor(crHourGlass);
  ListMidiInDevices();
  ListWaveOutDevices();
  LoadAspi();
  ScanScsiDevices();
  Screen()->SetCursor(crDefault);

  LoadImageList();
  FillImageMenu();
  LoadSettings();
  LoadDriverSettings();
  // Told once the program's windows stand and its message window with them:
  // the create handler runs before either.
  if (const std::string told = Store().take_load_message(FLanguage); !told.empty())
    QTimer::singleShot(0, this, [this, told] { vrlp::message_box(told, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING); });

  Label20->SetCaption(Text(settings.RealTimeSampler == 0 ? 356 : 386));
  Label20->Font.Color = RGBColor(128, 128, 128);
  Label20->ApplyFont();

  for (int i = 0; i < 7; ++i) Screen()->Cursors[i == 0 ? crHandPoint : i] = vrlp::resource_cursor(151 + i);
  if (settings.TreeOneClick) TreeView1->setCursor(Screen()->CursorFor(crHandPoint));

  FBrowserBusy = 1;
  BuildDriveTree();
  FBrowserBusy = 0;
  if (auto* m = Menu("Menu_AllFormats")) m->SetDefault(true);

  // Restore the source filter, then the destination.
  FStartupRestore = 1;
  TMenuItem* filter = nullptr;
  const auto audio_filters = br::audio_filters();
  for (const auto& f : br::bank_filters())
    if (FSourceFormat == f.key) filter = Menu(f.item);
  for (const auto& f : audio_filters)
    if (FSourceFormat == f.key) filter = Menu(f.item);
  const bool audio = filter && filter->OnClick &&
                     std::any_of(audio_filters.begin(), audio_filters.end(),
                                 [&](const br::AudioFilter& f) { return filter->Name == f.item; });
  if (!filter) filter = Menu("Menu_AllFormats");
  if (audio)
    Menu_WAVESClick(filter);
  else
    SoundClick(filter);
  FStartupRestore = 0;

  RestoreDestKey();

  SpeedButton3->SetDown(FActiveKeyboard != 0);
  if (!FDualView) Panel1->Show();
  SetBrowserLabels();
  if (!FExplorerPath.empty()) RestoreExplorerPath();
  FormResize();
  AdoptLoadedSettings();
}

int32_t& TForm1::GigaMaxFileSize() { return FGigaMaxFileSize; }

// --- layout

void TForm1::FormResize() {
  const int W = ClientWidth(), H = ClientHeight();
  const int S = 20;
  const bool audio = Bank().source_format == SOURCE_WAVE;
  const std::array<int32_t, 3> shown = ShownColumnWidths();
  const int a = shown[0], b = shown[1], d = shown[2];
  const int K = FKeyboardHeight;
  int c = H - S - 21;
  if (FActiveKeyboard && !audio) c -= K;
  const int r = (8 * c) / 20;

  StatusBar1->SetBounds(1, H - S, W - 1, S);
  FitStatusPanels();
  Panel8->SetBounds(2, 20, a - 5, c);
  Panel7->SetBounds(2, 4, a - 5, 17);
  Label7->move(4, 1);
  Panel5->SetBounds(a, c + 2, b - 3, 19);
  SpeedButton4->SetBounds(0, 0, b - 3, 19);
  ListBox1->SetBounds(a, 20, b - 3, c - 19);
  Panel2->SetBounds(a, 4, b - 3, 17);
  Panel6->SetBounds(a + b + d - 24, 4, 21, 17);
  TreeView2->SetBounds(a + b, 20, d - 3, r);
  StaticText3->SetBounds(a + b, 4, d - 24, 17);
  Panel12->move(StaticText3->Left() + 1, StaticText3->Top() + 1);
  Panel4->SetBounds(a + b, r + 22, d - 3, 17);
  StaticText4->SetBounds(0, 0, Panel4->Width() - 20, 17);
  Speed_PL->SetBounds(Panel4->Width() - 18, 0, 17, 17);
  if (audio)
    TreeList->SetBounds(a, 20, b - 3, c - 19);
  else
    TreeList->SetBounds(a + b, r + 38, d - 3, c - r - 18);
  if (FActiveKeyboard && !audio) {
    PanelKey->SetBounds(1, c + 23, a + b + d - 3, K - 3);
    PlaceKeyboardControls();
    PanelKey->Show();
  } else {
    PanelKey->Hide();
  }
  ArrangePanels();
  for (QWidget* w : std::initializer_list<QWidget*>{ListBox1, StaticText3, Panel6, TreeView2, Panel4})
    w->setVisible(!audio);
  StaticText3->Repaint();
  StaticText4->Repaint();
  Label3->Repaint();
  Panel4->Repaint();
  Panel5->Repaint();
  if (!FDualView) {
    const int L = audio ? a + b + 1 : a + b + d + 1;
    Panel1->SetBounds(L, 4, W - L - 16, H - S - FPanelMargin);
    ArrangePanels();  // again, now that the sample panel has its size
    Panel3->Repaint();
    Panel_play->Repaint();
    PaintBox1->Invalidate();
  }
  SetBrowserLabels(false);
}

void TForm1::ArrangePanels() {
  // The sample panel: its caption bar (format caption left, the sample's or
  // preset's caption filling the rest), the waveform and the play panel below.
  const int w = Panel1->Width(), h = Panel1->Height();
  Panel3->SetBounds(0, 0, w, 13);
  Label1->AutoSize = false;
  Label4->AutoSize = false;
  Label1->SetBounds(0, 0, 120, 13);
  Label4->SetBounds(120, 0, std::max(w - 120, 0), 13);
  const int ph = PlayPanelHeight();
  Panel_play->SetBounds(0, std::max(h - ph, 30), w, std::min(ph, std::max(h - 30, 0)));
  Panel_play->raise();
  Panel3->raise();
  PlaceEdgeControls();
}

void TForm1::Panel1Resize() {
  if (!FDualView) FResizeHold = 1;
}

void TForm1::Panel_playResize() {
  if (FDualView) return;
  const int w = Panel_play->ClientWidth(), h = Panel_play->ClientHeight();
  const int y = h - 31;
  SpeedButton1->SetBounds(7, y, 59, 26);
  SpeedButton2->SetBounds(w - 66, y, 59, 26);
  SpeedButton_Loops->SetBounds(72, y, 59, 26);
  SpeedButton_AutoLoop->SetBounds(137, y, 59, 26);
  Loops_Undo->SetBounds(w - 130, y, 59, 26);
  Loops_Scale->SetBounds(w - 75, h - 52, 34, 16);
  Loops_Zoom->SetBounds(w - 41, h - 52, 34, 16);
  SpeedButton7->SetBounds(7, h - 53, 90, 19);
  SpeedButton6->SetBounds(7 + 90 + 3, h - 53, 90, 19);
  TrackBar1->SetBounds(202, y, std::max(w - 340, 40), 26);
  PaintBox_XFade->SetBounds(50, h - 74, 140, 18);
  XFade_Zoom->SetBounds(PaintBox_XFade->Left() + PaintBox_XFade->Width() + 1, 3, 34, 16);
  // Without the loop view the caption stays with its crossfade box, above the
  // buttons (out of sight in the 39-pixel strip), never over the play button.
  if (FLoopViewShown) Label_XFade->move(8, 4);
  else Label_XFade->move(8, h - 74 - Label_XFade->height() - 2);
}

// --- shutdown

void TForm1::FormClose() {
  const vrlp::WriteModeScope complete(Store(), vrlp::SettingsStore::WriteMode::Complete);
  SaveSplitters();
  RememberPreviewBounds();
  SaveWindowLayout();
}

void TForm1::FormDestroy() {
  // Nothing the teardown does is a change of the user's.
  settings_watch_.reset();
  vcl::TMenuItem::AfterUserClick() = nullptr;
  vrlp::use_qt_language(false);
  vrlp::disks::main_disc().set_provider(nullptr);
  vrlp::disks::main_disc().set_index_progress(nullptr);
  FScsi.reset();
  FBrowserBusy = 1;
  FCursorHold = 1;
  FResizeHold = 1;
  StopPlayback();
  DSound.close();
  CloseMidiIn();
  CloseMidiOut();
  UnloadSoundFontBank();
  dmusic.release();
  {
    // Every value goes to the file; one another instance changed meanwhile
    // is left as it is unless this instance changed it too.
    const vrlp::WriteModeScope complete(Store(), vrlp::SettingsStore::WriteMode::Complete);
    SaveSettings();
  }
  // What is still held, or could not be written before, goes to the file
  // now, and a failure is told.
  std::string error;
  if (!Store().save(&error, FLanguage)) TellSettingsFailure(error);
  FreeOffscreen();
  document_.reset();
  // The program's private temporary folder (audition files, temporary banks,
  // the sampler's takes) goes with it.
  vrlp::remove_private_temp_folder();
}

// --- version and system

std::string TForm1::GetFileVersion(const std::string& file) {
  std::string v = vrlp::file_version(file);
  if (v.size() > 100) v.resize(100);
  return v;
}

std::string TForm1::GetFileBuild(const std::string& file) {
  std::string v = vrlp::file_version(file);
  if (v.size() > 100) v.resize(100);
  return v;
}

void TForm1::CheckWindowsVersion() {
  FOsMajor = 0;
  FOsMinor = 0;
  FWinNT = 1;
}

bool TForm1::SystemIsPolish() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return std::strncmp(v, "pl", 2) == 0;
  }
  return false;
}

// --- settings store

int TForm1::OpenSettingKey(uintptr_t, const char*, uintptr_t*) { return 0; }
int TForm1::CreateSettingKey(uintptr_t, const char*, uintptr_t*) { return 0; }
int TForm1::CloseSettingKey(uintptr_t) { return 0; }

void TForm1::SetSettingValue(uintptr_t, const char* name, uint32_t, uint32_t type, const void* data, uint32_t) {
  if (!name || !data) return;
  if (type == REG_DWORD) {
    int32_t v;
    std::memcpy(&v, data, sizeof v);
    WriteSettingLine(name, std::to_string(v));
  } else if (type == REG_SZ) {
    WriteSettingLine(name, static_cast<const char*>(data));
  }
}

void TForm1::WriteSettingLine(const std::string& name, const std::string& value) { Store().write_line(name, value); }
void TForm1::DeleteSettingValue(const std::string& name) { Store().delete_value(name); }
int TForm1::QuerySettingValue(uintptr_t key, const char* name, uint32_t* reserved, uint32_t* type, void* data,
                              uint32_t* size) {
  return ini_query_value(key, name, reserved, type, data, size);
}

// --- settings values

void TForm1::LoadLanguage() {
  FLanguage = vrlp::load_language(Store(), SystemIsPolish());
  ApplyLanguage();
  StatusBar1->SetPanelText(0, "");
  StatusBar1->SetPanelText(1, caption);
  StatusBar1->SetPanelText(2, "   ");
  StatusBar1->SetPanelText(3, "");
  StatusBar1->Panels[1].Alignment = TAlignment::taCenter;
}

void TForm1::LoadImageList() { vrlp::load_image_list(Store(), *this); }

void TForm1::LoadSettings() {
  vrlp::load_settings(Store(), *this, settings);
  nowe.grid = FWaveGrid;
  autoloop.sets = FAutoLoop;
  TrackBar1->blockSignals(true);
  TrackBar1->SetPosition(-settings.AudioVol);
  TrackBar1->blockSignals(false);
  for (int i = 1; i <= 3; ++i)
    if (auto* m = Menu("Menu_WusikRealMonoExport" + std::to_string(i)))
      m->SetChecked(settings.WusikRealMonoExport == i);
  if (auto* m = Menu("Menu_Opcje_Dither")) m->SetChecked(FDither != 0);
}

void TForm1::LoadDriverSettings() {
  // The DirectSound list is made only when the settings name a DirectSound device.
  if (auto ds = Store().query_text("DirectSound", 250); ds && *ds != "<none>") EnumerateDirectSoundDevices();
  vrlp::load_driver_settings(Store(), *this, [] {});
}
void TForm1::LoadSplitters() { vrlp::load_splitters(Store(), *this); }
void TForm1::LoadWindowLayout() {
  const QRect area = Screen()->WorkArea();
  vrlp::load_window_layout(Store(), *this, area.width(), area.height(), area.left(), area.top());
}

void TForm1::SaveSettings() {
  FWaveGrid = nowe.grid;
  FAutoLoop = autoloop.sets;
  vrlp::SourceMenuTicks t;
  auto ticked = [this](const char* name) {
    auto* m = Menu(name);
    return m && m->Checked();
  };
  t.all_audio = ticked("Menu_AllAudioFiles");
  t.wave = ticked("Menu_WAVE");
  t.aif = ticked("Menu_AIFF");
  t.ogg = ticked("Menu_OGG");
  t.cwsample = ticked("Menu_CWsample");
  t.flac = ticked("Menu_FLAC");
  t.tripledat = ticked("Menu_tripleDAT");
  t.mpcsample = ticked("Menu_MPC_Sample");
  for (int i = 0; i < 8; ++i) t.scsi[i] = ticked(("MenuSCSI" + std::to_string(i)).c_str());
  vrlp::save_settings(Store(), *this, settings,
                      vrlp::sound_format_value(Bank().source_format, all_formats, t));
}

void TForm1::SaveSplitters() { vrlp::save_splitters(Store(), *this); }

void TForm1::AdoptLoadedSettings() {
  {
    const vrlp::WriteModeScope adopt(Store(), vrlp::SettingsStore::WriteMode::Adopt);
    SaveSettings();
    SaveSplitters();
    SaveWindowLayout();
  }
  // A save is made once the click or key that may have changed a value has
  // been handled, with any dialog its handler showed (SaveDueSettings). A
  // menu item saves when its handler is done.
  if (!layout_save_timer_) {
    layout_save_timer_ = new QTimer(this);
    layout_save_timer_->setSingleShot(true);
    layout_save_timer_->setInterval(250);
    connect(layout_save_timer_, &QTimer::timeout, this, [this] {
      if (!settings_watch_) return;
      const vrlp::SettingsBatch batch(Store());
      RememberPreviewBounds();
      SaveWindowLayout();
    });
  }
  settings_watch_ = std::make_unique<SettingsWatch>(
      this,
      [this] {
        const int level = QThread::currentThread()->loopLevel();
        if (settings_save_due_) {
          settings_save_level_ = std::min(settings_save_level_, level);
          return;
        }
        settings_save_due_ = true;
        settings_save_level_ = level;
        QTimer::singleShot(0, this, [this] { SaveDueSettings(); });
      },
      [this] { layout_save_timer_->start(); });
  qApp->installEventFilter(settings_watch_.get());
  vcl::TMenuItem::AfterUserClick() = [window = QPointer<TForm1>(this)] {
    if (window) window->SaveChangedSettings();
  };
}

void TForm1::SaveDueSettings() {
  if (!settings_save_due_) return;
  // A dialog the input opened runs an event loop of its own: the handler
  // that showed it takes the dialog's values when it closes.
  if (QThread::currentThread()->loopLevel() > settings_save_level_) {
    QTimer::singleShot(100, this, [this] { SaveDueSettings(); });
    return;
  }
  settings_save_due_ = false;
  SaveChangedSettings();
}

void TForm1::SaveChangedSettings() {
  if (!settings_watch_) return;
  {
    const vrlp::SettingsBatch batch(Store());
    SaveSettings();
    SaveSplitters();
    RememberPreviewBounds();
    SaveWindowLayout();
    // The VST folder list and, once it has run, the instrument sampler keep
    // their values in the same file.
    if (FormVSTFolders) FormVSTFolders->FormDestroy();
    if (vrlp::vst_converter_made()) vrlp::vst_converter().save_settings(Store());
  }
  std::string error;
  if (!Store().save(&error, FLanguage)) TellSettingsFailure(error);
}

void TForm1::TellSettingsFailure(const std::string& error) {
  // Said once: the file is left as it is and the values live on in memory.
  if (settings_failure_told_) return;
  settings_failure_told_ = true;
  vrlp::message_box(error, caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
}

void TForm1::SaveWindowLayout() {
  const QRect g = geometry();
  vrlp::save_window_layout(Store(), *this, isMaximized(), Bounds{g.x(), g.y(), g.width(), g.height()},
                           FDualMaximized != 0, FDualBounds);
}

void TForm1::CenterOnMainWindow(TForm* form) { CenterFormOver(this, form); }

// --- language

void TForm1::ApplyLanguage() {
  Menu("Menu_English")->SetChecked(false);
  Menu("Menu_Polski")->SetChecked(false);
  const bool pl = FLanguage == 1;
  vrlp::SetLanguageTexts(FTexts, pl ? "polski" : "english");
  vrlp::use_qt_language(pl);
  Menu(pl ? "Menu_Polski" : "Menu_English")->SetChecked(true);
  for (const auto& m : vrlp::kMenuCaptions)
    if (auto* item = Menu(m.item)) item->SetCaption(pl ? m.polish : m.english);
  // The sample and preset menus' further items speak the same language.
  const vrlp::MenuCaption popup_captions[] = {
      {"Normalize1", "Normalize", "Normalizuj"},
      {"FadeIn1", "Fade In", "Narastanie"},
      {"FadeOut1", "Fade Out", "Wygaszanie"},
      {"Looping1", "Loop", "Pętla"},
      {"SampleMenu_XFade", "X-Fade", "Przenikanie"},
      {"Zoom1", "Zoom", "Powiększenie"},
      {"Menu_ZoomReset", "Zoom Reset", "Bez powiększenia"},
      {"Menu_ZoomMax", "Zoom Max", "Największe powiększenie"},
      {"Menu_KeepZoomSettings", "Keep Zoom settings", "Zachowaj powiększenie"},
      {"SampleMenu_AutoloopSettings", "Autoloop Settings...", "Ustawienia autozapętlania..."},
      {"Menu_ShowResampled", "Loop Resampling", "Resampling pętli"},
      {"Menu_DimensionViewer", "Dimension Viewer...", "Przeglądarka wymiarów..."},
  };
  for (const auto& m : popup_captions)
    if (auto* item = Menu(m.item)) item->SetCaption(pl ? m.polish : m.english);

  const std::pair<const char*, const char*> copies[] = {
      {"Editsampleparameters2", "Menu_SampleParameters"}, {"SampleMenu_Autoloop", "ToolsMenu_Autoloop"},
      {"SampleMenu_AutoloopOne", "ToolsMenu_AutoloopOne"}, {"SampleMenu_AutoloopAll", "ToolsMenu_AutoloopAll"},
      {"Menu_AudioProcess", "SampleMenu_AudioProcess"},   {"Menu_TrimStart", "SampleMenu_TrimStart"},
      {"Menu_TrimEnd", "SampleMenu_TrimEnd"},             {"Menu_TrimBoth", "SampleMenu_TrimBoth"},
      {"Menu_TrimLoopEnd", "SampleMenu_TrimLoopEnd"},     {"Menu_CropSelection", "SampleMenu_CropSelection"},
      {"Menu_DeleteSelection", "SampleMenu_DeleteSelection"}, {"Menu_TrimUndo", "SampleMenu_TrimUndo"},
  };
  for (const auto& [to, from] : copies)
    if (auto* t = Menu(to))
      if (auto* f = Menu(from)) t->SetCaption(f->Caption());

  const std::pair<const char*, int> slot_captions[] = {
      {"Menu_File", 1},       {"Menu_Exit", 2},           {"Refresh1", 3},
      {"Menu_WAVE", 5},       {"Menu_AIFF", 6},           {"Menu_AllAudioFiles", 7},
      {"Menu_SOLTON", 30},    {"SoundFormat1", 54},       {"Menu_DestFormat", 55},
      {"Menu_VirtualCD", 44}, {"Menu_CreateImageFile", 45}, {"Menu_LoadImageFile", 46},
      {"Menu_ClearImageList", 47}, {"Menu_CopyVirtual", 48}, {"Menu_Pref", 49},
      {"Menu_Config", 50},    {"Menu_Tools", 396},        {"Menu_QEdit2", 399},
      {"Menu_Opcje1", 57},    {"Menu_Opcje2", 60},
  };
  SetWindowMenuCaptions();
  for (const auto& [name, slot] : slot_captions)
    if (auto* m = Menu(name)) m->SetCaption(Text(slot));
  SpeedButton7->SetCaption(Text(116));
  SpeedButton6->SetCaption(Text(117));
  TrackBar1->SetHint(Text(88));
  SetButtonHints();
  StaticTextDLSloading->SetCaption(Text(130));
  Label20->SetCaption(Text(settings.RealTimeSampler == 0 ? 356 : 386));
  SetBrowserLabels();
  SpeedButton4->SetGlyph(vrlp::resource_bitmap(pl ? 207 : 208), 4);
  SpeedButton2->SetGlyph(vrlp::resource_bitmap(205));
}

void TForm1::SetWindowMenuCaptions() {
  Menu("Menu_Window")->SetCaption(vrlp::window_menu_caption(FLanguage));
  Menu("Menu_Dual")->SetCaption(vrlp::dual_menu_caption(FLanguage, FDualView != 0));
}

void TForm1::SetBrowserLabels(bool captions) {
  const int panel_width = Panel2->Width();
  const vrlp::BrowserLabels b = vrlp::browser_labels(*this, Bank().source_format, all_formats != 0);
  if (captions) {
    Label7->SetCaption(b.label7);
    if (!b.label3_kept) Label3->SetCaption(b.label3);
    if (!b.static3_kept) StaticText3->SetCaption(b.static3);
    if (!b.static4_kept) StaticText4->SetCaption(b.static4);
  }
  Label3->SetLeft(vrlp::label3_left(panel_width, Label3->Width(), b.offset));
  Label3->SetTop(1);
  Image3->SetLeft(Label3->Left() - 18);
  Image3->Repaint();
  FitListHeaders();
}

void TForm1::FitListHeaders() {
  // A narrow window gives the preset tree the width its header now needs.
  if (!FFittingHeaders && isVisible() && StaticText3->isVisibleTo(this)) {
    const int d = ShownColumnWidths()[2];
    if (StaticText3->width() != d - 24) {
      FFittingHeaders = 1;
      FormResize();  // which fits the headers in their new places
      FFittingHeaders = 0;
      return;
    }
  }
  // A caption centred in a narrow column would lose both ends, its count
  // first, or run under the preset header's colour mark: it then starts right
  // of the mark (or 2 pixels in) and only its end is cut.
  auto fit = [](TLabel* header, int left) {
    const int text = header->fontMetrics().horizontalAdvance(header->text());
    const bool centred = (header->width() - text) / 2 >= left;
    header->setContentsMargins(centred ? 0 : left, 0, 0, 0);
    header->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
  };
  fit(StaticText3, Panel12->isVisibleTo(this) ? Panel12->x() + Panel12->width() + 2 - StaticText3->x() : 2);
  fit(StaticText4, 2);
}

void TForm1::Jezyk_Click(TMenuItem* sender) {
  Menu("Menu_Polski")->SetChecked(false);
  Menu("Menu_English")->SetChecked(false);
  if (sender == Menu("Menu_English")) {
    sender->SetChecked(true);
    FLanguage = 0;
    ApplyLanguage();
  } else if (sender == Menu("Menu_Polski")) {
    sender->SetChecked(true);
    FLanguage = 1;
    ApplyLanguage();
  }
  vrlp::sampler::set_converter_language(vrlp::vst_converter(), FLanguage);
  // The disc menus that said no host adapter was found say it in the new language.
  for (const auto& d : br::disc_menus)
    if (TMenuItem* m = Menu(d.item)) m->SetCaption(vrlp::disks::relabel_no_hosts_suffix(m->Caption(), FLanguage));
  if (Bank().source_format == SOURCE_AKAI_CD) {
    // A disc keeps its status bar and its tree of partitions; its headers
    // (volumes, programs, waveforms) speak the new language with their counts.
    UpdateListHeaders(3, false);
    return;
  }
  StatusBar1->SetPanelText(0, "");
  StatusBar1->SetPanelText(1, caption);
  StatusBar1->SetPanelText(2, "   ");
  StatusBar1->SetPanelText(3, "");
  StatusBar1->Panels[1].Alignment = TAlignment::taCenter;
  FitStatusPanels();
  // A bank or file the status bar named keeps its place and size there, in the new language.
  if (!FStatusPath.empty()) ShowFileSize(FStatusPath);
  for (int i = 0; i < 3; ++i)
    if (auto* node = TreeView1->TopItem(i)) node->SetText(vrlp::root_node_name(FLanguage, i));
  // The headers name the loaded bank's presets and samples as before the
  // switch; under the all-formats filter the bank list still says "Files".
  UpdateListHeaders(3, false);
}

// --- help menu

void TForm1::About2Click(TMenuItem*) {
  if (Form_About) Form_About->Open(AboutContent(), this);
}

TForm_About::Content TForm1::AboutContent() {
  const std::string version = GetFileVersion(vrlp::program_path());
  if (version.size() > 3) FVersionText = version.substr(0, 100);
  return {[this](int slot) { return Text(slot); }, FLanguage, FVersionText, GetFileBuild(vrlp::program_path())};
}

void TForm1::Menu_HomePageClick(TMenuItem*) { OpenWebPage(QString(kSiteRoot) + (FLanguage == 1 ? "/pl" : "")); }

void TForm1::Menu_UpdatesClick(TMenuItem*) { OpenWebPage(FLanguage == 1 ? kUpdatePagePl : kUpdatePage); }

// Without a web browser the desktop's opener only complains on standard
// error, where the user never looks: the window says so itself.
void TForm1::OpenWebPage(const QString& address) {
  if (vrlp::web_browser_available() && QDesktopServices::openUrl(QUrl(address))) return;
  const std::string text =
      (FLanguage == 1 ? "Nie znaleziono przeglądarki internetowej, która mogłaby otworzyć stronę:\r\n"
                      : "No web browser was found to open the page:\r\n") +
      address.toStdString();
  vrlp::message_box(text, caption, vrlp::MB_OK | vrlp::MB_ICONINFORMATION);
}

void TForm1::Menu_HelpCHMClick(TMenuItem*) {
  const std::string folder = std::filesystem::path(vrlp::program_path()).parent_path().string();
  const std::string found = vrlp::find_help_file(folder, FLanguage);
  if (!found.empty()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(qs(found)));
    return;
  }
  std::string text =
      FLanguage == 1
          ? std::string("Nie znaleziono plików pomocy (VrLPv3pl.pdf, VrLPv3pl.chm, VrLPv3pl.html)\r\nPliki pomocy powinny "
                        "znajdować się w katalogu Vorlamp.\r\n\r\nLub odwiedź naszą stronę pomocy:\r\n") +
                kSiteRoot + "/help/pl"
          : std::string("No help files (VrLPv3.pdf, VrLPv3.chm, VrLPv3.html) were found\r\nHelp files should be placed "
                        "in the folder of Vorlamp.\r\n\r\nOr visit the help page:\r\n") +
                kSiteRoot + "/help";
  vrlp::message_box(text, caption, vrlp::MB_OK | vrlp::MB_ICONINFORMATION);
}

// --- handlers of the source and destination menus

void TForm1::SoundClick(TMenuItem* sender) { ChooseBankFilter(sender); }

void TForm1::Menu_WAVESClick(TMenuItem* sender) { ChooseAudioFilter(sender); }

