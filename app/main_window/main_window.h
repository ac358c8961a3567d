// The main window: start-up, layout, settings, language and shutdown.
#pragma once
#include <QPointer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/about_box.h"
#include "app/audition/midi_routing.h"
#include "app/dmusic.h"
#include "app/edit/edit_state.h"
#include "app/edit/mouse_edit.h"
#include "app/frame/shortcuts.h"
#include "app/tools/editor_commands.h"
#include "dialogs/editor_host.h"
#include "dialogs/preferences_host.h"
#include "app/lists_binding.h"
#include "app/main_window/state.h"
#include "app/panel/panel_state.h"
#include "app/preview_window.h"
#include "app/play/dsound.h"
#include "app/play/playback.h"
#include "app/settings_store.h"
#include "disks/scsi.h"
#include "formats/audio/wave_bank.h"
#include "model/bank_document.h"
#include "platform/audio/wave_out.h"
#include "platform/host.h"
#include "platform/midi/midi.h"
#include "platform/vcl/vcl.h"

namespace vrlp::convert {
class ISaveDialog;
struct ConvertEnv;
}
struct ConvertBinding;

class QTimer;
class QFileSystemWatcher;
class QKeyEvent;
namespace vrlp::frame {
struct StatusPanels;
}

class TForm1 : public vcl::TForm,
               public TForm1Data,
               public SamplePanelState,
               public EditState,
               public vrlp::play::PlaybackState,
               public vrlp::dialogs::PreferencesHost {
 public:
  explicit TForm1(QWidget* owner = nullptr);
  ~TForm1() override;

  // What the preferences window uses of the main window (options.cpp).
  int32_t preferences_language() const override;
  std::string preferences_text(int slot) const override;
  std::vector<std::string> synth_port_names() const override;
  std::vector<int32_t> synth_port_midi_outs() const override;
  std::vector<std::string> midi_out_names() const override;
  std::vector<std::string> midi_in_names() const override;
  std::vector<std::string> wave_out_names() const override;
  std::vector<std::string> direct_sound_names() const override;
  bool direct_sound_chosen() const override;
  int32_t direct_sound_device() const override;
  void set_direct_sound_selected(bool selected) override;
  void set_direct_sound_device(int32_t device) override;
  void close_direct_sound() override;
  int32_t& playback_buffer_frames(bool direct_sound) override;
  void close_midi_in() override;
  void open_midi_in() override;
  void close_midi_out() override;
  void set_midi_in_device(int32_t device) override;
  SETTINGS& program_settings() override;
  void show_volume(int32_t volume) override;
  void reset_export_options() override;
  void center_form_over(const QWidget* owner, vcl::TForm* form) override;

  // Controls.
  vcl::TStatusBar* StatusBar1;
  vcl::TPanel *Panel7, *Panel8, *Panel2, *Panel5, *Panel6, *Panel12, *Panel4, *Panel1, *Panel3, *Panel_play, *PanelKey,
      *PanelDLSprogress;
  vcl::TLabel *Label7, *Label3, *Label1, *Label4, *Label20, *StaticText3, *StaticText4, *StaticTextDLSloading;
  vcl::TImage *Image3, *Image1, *Image_WaveScroll, *ImageSplit, *Image350;
  vcl::TImage* Image30x[7];  // Image301 .. Image307
  vcl::TTreeView *TreeView1, *TreeView2, *TreeList;
  vcl::TListBox* ListBox1;
  vcl::TSpeedButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4, *SpeedButton6, *SpeedButton7,
      *SpeedButton_Loops, *SpeedButton_AutoLoop, *Loops_Undo, *Speed_PL;
  vcl::TStaticText* Loops_Scale;
  vcl::TUpDown *Loops_Zoom, *XFade_Zoom;
  vcl::TPaintBox *PaintBox1, *PaintBox3, *PaintBox_XFade;
  vcl::TTrackBar* TrackBar1;
  vcl::TLabel* Label_XFade;
  vcl::TTimer *Timer1, *TimerZoom;
  std::unique_ptr<vcl::TMainMenu> MainMenu1;
  std::unique_ptr<vcl::TPopupMenu> SampleMenu, PresetMenu;
  // A menu item by its form name (main and popup menus); nullptr when unknown.
  vcl::TMenuItem* Menu(const std::string& name) const;

  // Start-up and shutdown.
  void FormCreate();
  void FormResize();
  void Panel1Resize();
  void Panel_playResize();
  void FormClose();
  void FormDestroy();
  void RestoreExplorerPath();
  void CheckWindowsVersion();
  static std::string GetFileVersion(const std::string& file);
  static std::string GetFileBuild(const std::string& file);

  // Device lists (main_window/devices.cpp).
  void ListWaveOutDevices();
  void ListMidiInDevices();
  void ListMidiOutDevices();
  void ListSoundFontDevices();
  void EnumerateDirectSoundDevices();

  // Settings store calls, shaped like the registry calls they replace.
  int OpenSettingKey(uintptr_t parent, const char* path, uintptr_t* key);
  int CreateSettingKey(uintptr_t parent, const char* path, uintptr_t* key);
  int CloseSettingKey(uintptr_t key);
  void SetSettingValue(uintptr_t key, const char* name, uint32_t reserved, uint32_t type, const void* data, uint32_t size);
  void WriteSettingLine(const std::string& name, const std::string& value);
  void DeleteSettingValue(const std::string& name);
  int QuerySettingValue(uintptr_t key, const char* name, uint32_t* reserved, uint32_t* type, void* data, uint32_t* size);

  // Settings values and layout.
  void LoadLanguage();
  void LoadImageList();
  void LoadSettings();
  void LoadDriverSettings();
  void LoadSplitters();
  void LoadWindowLayout();
  void SaveSettings();
  void SaveSplitters();
  void SaveWindowLayout();
  // After start-up: the values as loaded, in the spelling this program
  // writes them, count as unchanged; from then on what the user changes
  // reaches the file when the menu item, dialog or click that changed it is
  // done (SaveChangedSettings).
  void AdoptLoadedSettings();
  // Writes the values that differ from the file's (nothing when none does).
  void SaveChangedSettings();
  void CenterOnMainWindow(vcl::TForm* form);

  // Language.
  void ApplyLanguage();
  // captions false: the labels keep their texts (and counts) and are only placed again.
  void SetBrowserLabels(bool captions = true);
  // The preset and sample list headers: centred, or from their left where that hides part of them.
  void FitListHeaders();
  // The hints of the picture buttons, in the window's language, on the
  // main window's panel controls and on the preview window's twins.
  void SetButtonHints();
  void SetWindowMenuCaptions();
  void Jezyk_Click(vcl::TMenuItem* sender);

  // Help menu.
  void About2Click(vcl::TMenuItem* sender);
  // What the about box shows; reads the program's version into FVersionText.
  TForm_About::Content AboutContent();
  void Menu_HomePageClick(vcl::TMenuItem* sender);
  void Menu_UpdatesClick(vcl::TMenuItem* sender);
  void Menu_HelpCHMClick(vcl::TMenuItem* sender);

  // Handlers of later parts of the program; the start-up sequence calls them.
  virtual void SoundClick(vcl::TMenuItem* sender);
  virtual void Menu_WAVESClick(vcl::TMenuItem* sender);
  virtual void Menu_DestClick(vcl::TMenuItem* sender);
  virtual void ArrangePanels();
  virtual void UpdateListHeaders(int mode, bool all_formats);
  virtual void DebugBanner(const char*) {}
  virtual void DebugLog(const char*) {}

  // Folder browser, bank list, file search and the bank click (main_window/browser.cpp).
  std::unique_ptr<vcl::TPopupMenu> PopupMenu3;
  vcl::TImageList ImageList2;  // tree images and bank-list icons by number
  // The preset tree's and the sample list's icons: ImageList2's numbers with
  // pictures of presets, layers, zones and samples where the folder tree has
  // its folders and places.
  vcl::TImageList ListImages;
  std::vector<WaveListNode> FWaveNodes;  // the sample-list nodes of the listed audio files
  uint8_t FSearchFilter[20] = {};
  void BindBrowser();
  void BuildDriveTree();
  std::string FolderOfNode(vcl::TTreeNode* node) const;
  void TreeView1Expanding(vcl::TTreeNode* node, bool& allow);
  void TreeView1Change(vcl::TTreeNode* node);
  void TreeView1MouseDown(vcl::TMouseButton button, int shift, int x, int y);
  void Refresh1Click(vcl::TMenuItem* sender);
  void ListBox1DrawItem(int index, vcl::TCanvas& canvas, const vcl::TRect& rect, bool selected);
  // The folder a search found a bank-list entry in, below the searched
  // folder ("" for the searched folder itself and for a listed folder's files).
  std::string BankListFolderNote(int index) const;
  void ListBox1Click();
  // Before the bank is dropped (another bank, folder, filter, search or
  // disc): when it holds edits that no conversion wrote, asks whether to
  // discard them. False: the user keeps the bank, and nothing may drop it.
  bool MayDropBank();
  // The bank as it stands now counts as written (read, or converted).
  void NoteBankWritten();
  bool BankHasUnwrittenEdits() const;
  // A message in the status bar's last panel, which takes the room it needs from the path panel.
  void ShowStatusMessage(const std::string& text);
  void Menu_SearchClick(vcl::TMenuItem* sender);
  void SearchSampleFiles();
  void ShowFileSize(const std::string& path) override;
  // The file or folder whose place and size the status bar shows; empty when none is shown.
  std::string FStatusPath;
  void ClearBank();
  void ClearSamplePanel();
  void ShowSourcePicture(int picture, bool lime);
  void ChooseBankFilter(vcl::TMenuItem* sender);
  void ChooseAudioFilter(vcl::TMenuItem* sender);
  void OpenTreeNode(vcl::TTreeNode* node);
  void OpenWebPage(const QString& address);
  void ReopenFolders(const std::vector<std::string>& folders);
  std::function<std::string(int)> BrowserTexts() const;

  // Disc images as the disc source, the tree of a disc (main_window/discs.cpp).
  void BuildDiscTree();
  void FillImageMenu();
  void MarkSourceMenuItem(vcl::TMenuItem* item);
  void Menu_LoadImageFileClick(vcl::TMenuItem* sender);
  void Menu_imgClick(vcl::TMenuItem* sender);
  void Menu_ClearImageListClick(vcl::TMenuItem* sender);
  // The SCSI provider and the drive menus (main_window/discs.cpp).
  void LoadAspi();
  void ScanScsiDevices();
  void Menu_SCSI_Click(vcl::TMenuItem* sender);
  // The image creator: 0 makes an image of a disc, 1 copies an image to a removable disk.
  int ShowImageCreator(bool copy_mode);
  void Menu_CreateImageFileClick(vcl::TMenuItem* sender);
  void Menu_CopyVirtualClick(vcl::TMenuItem* sender);
  std::unique_ptr<vrlp::disks::SCSI> FScsi;
  uint8_t FAspiMissing = 1;

  // Preset tree and sample list, mirrored from the list logic (main_window/lists.cpp).
  std::unique_ptr<vrlp::ListsBinding> FLists;
  vrlp::lists::PresetLists& Lists();
  void BindLists();
  void FillListImages();
  void MirrorLists();
  void ClearLists();  // the lists' part of ClearBank
  // Empties the preset tree and the sample list of a bank the model no longer holds.
  void EmptyLists();
  void BuildPresetTree();
  void FillSampleList();
  void FillZoneTree();
  void SelectFirstPreset();  // TreeView2Change for the first preset node
  void RebuildPresetTree() override;
  void RebuildSampleList() override;
  IPresetTree* PresetTree() override;
  void TreeView2Change(vcl::TTreeNode* node);
  void TreeView2MouseDown(vcl::TMouseButton button, int shift, int x, int y);
  // Converts the presets picked in the preset tree (double click, "S", popup).
  void TreeView2DblClick();
  int FTreeHitTest = 0;  // hit-test flags of the last mouse press in the preset tree
  void TreeView2Expanded(vcl::TTreeNode* node);
  void TreeView2KeyDown(int& key, int shift);
  void Menu_PresetDeleteClick(vcl::TMenuItem* sender);
  void TreeListChange(vcl::TTreeNode* node);
  void SelectSamplesByKind(int kind);

  // Whether the system's language is Polish (used when no language is stored).
  static bool SystemIsPolish();

  // Conversion, sample export, sample listing and model report (main_window/convert.cpp).
  void BindConvert();
  void RestoreDestKey();
  void SyncDestMenus();
  void Menu_DestFormatClick();
  void SpeedButton4Click();
  void ExportCurrentSample();
  bool SaveSampleListing(const std::string& path, std::string* text = nullptr);
  void ShowModelReport(uint8_t force);
  // Answers the save dialogs instead of the file dialog when set (tests).
  vrlp::convert::ISaveDialog* SaveDialogOverride = nullptr;
  // Megabytes after which the GigaStudio writer starts a continuation file.
  int32_t& GigaMaxFileSize();
  vcl::TMemo* RichEdit1 = nullptr;

  vrlp::SettingsStore& Store() { return vrlp::settings_store(); }

  // The sample panel (main_window/panel.cpp, main_window/wave.cpp, main_window/keymap.cpp).
  vcl::TImage* Image5;       // octave digits of the key map
  vcl::TPaintBox* PaintBox2; // percent indicator over Panel2 while an audio file decodes
  void BindPanel();
  void CreateOffscreen();
  void FreeOffscreen();
  void CapturePanel();
  void RestorePanel(vcl::TPaintBox* box);
  void PaintBox1Paint(QObject* sender);
  void PaintSamplePanel(int16_t channel);
  void PaintControlStrip(vcl::TCanvas& dc);
  void PaintLoopHandles(vcl::TCanvas& dc, int start_x, int top, int lane, int end_x, int bottom);
  void PaintMarkers(vcl::TCanvas& dc, int32_t first, int32_t frames, int32_t start, vcl::TColor pen, int top,
                    int bottom, int lane, int32_t end);
  static void OutlineRect(vcl::TCanvas& dc, int left, int top, int right, int bottom);
  static bool PointInRect(int x, int y, int left, int top, int right, int bottom);
  void ApplyZoomStep();
  void StepLevelZoom(int32_t direction);
  void LevelToPeak();
  void SetSplitHeight(float ratio);
  void LoadMarkersFromZones();
  void CopyMarkersToZones(uint16_t sample);
  void PaintPresetInfo();
  void PaintKeyMap();
  void PaintVelocityZone(vcl::TCanvas& dc, vcl::TColor colour, const ZONEDATA& zone, int key_low, int key_high,
                         int vel_low, int vel_high);
  void PaintBox2Paint(QObject* sender);
  void HideDecodeProgressWhenDone();
  void SampleMenu_Grid_OFFClick(vcl::TMenuItem* sender);
  void SetGridMenu();
  // The sample list's hooks: a new sample needs a new column cache; with
  // "KeepZoomSettings" off it starts at the whole sample and level 1.
  void InvalidateWaveCache();
  void ResetZoom();
  // The loop view: into dc (the sample form being composed), or, without
  // one, drawn on its own and shown at once.
  void PaintLoopView(vcl::TCanvas* dc);
  void PaintLoopViewChannel(int lane, int32_t frames, int32_t start, int32_t end, vcl::TCanvas& dc, int16_t mode);
  // The sample form as composed by the last paint, in panel coordinates.
  const vcl::TBitmap& PanelImage() const { return FPanelImage; }

  // Playback of the current sample, the play cursor and the play-from lines (main_window/play.cpp).
  std::unique_ptr<vrlp::audio::WaveOut> FWaveOut;  // open while the wave player plays
  std::array<vrlp::audio::WaveHeader, vrlp::play::kRingBuffers> FPlayHeaders;
  uint32_t FPlayFrames = 8192;  // frames per ring buffer (or half) of the playback under way
  QTimer* FPlayTimer = nullptr;  // the 10 ms play-position tick while a sample plays
  vrlp::play::DSOUND DSound;
  // Plays into this device instead of the chosen one when set (tests).
  const vrlp::audio::OutputDevice* OutputDeviceOverride = nullptr;
  // The outputs the device choice indexes instead of the sound cards when set (tests).
  const std::vector<vrlp::audio::OutputDevice>* OutputListOverride = nullptr;
  // Said once per run in the status bar: playback goes to the silent device
  // because no audio device was found.
  bool FNoAudioDeviceTold = false;
  // The output that last failed to open and was said to (empty once one
  // opens): a failing output is told once, not at every start.
  std::string FOutputFailureTold;
  // True when the failure of `output` is to be told now.
  bool TellOutputFailure(const std::string& output);
  // Tells a failure of `output` once (see TellOutputFailure), in a box shown
  // after the event at hand is handled: a click in the sample list shows the
  // sample it chose, one row selected, before the box comes up.
  void TellOutputFailureAfter(const std::string& output, std::string text, std::string caption);
  // A start found no output: said in the status bar at every such start (the
  // box tells why, once); the line goes when a start plays.
  void SayNothingPlays();
  void ClearNothingPlays();
  // The output the sample plays through now.
  std::string FPlayingOutput;
  // The output went away while playing (its sound server stopped): the
  // playback ends and the loss is told once; the next start opens it anew.
  void PlaybackOutputLost();
  // After a message sent to the DirectMusic port's synthesiser or the
  // SoundFont card's: when a note-on finds its output gone (its sound server
  // stopped) and the note could not open it again, the loss is told once, as
  // the sample player's is; an output that plays again is told anew when it
  // is lost again.
  void SynthNoteSent(bool direct_music, int status, int velocity);
  void BindPlayback();
  void Play(bool setButton);
  bool StartPlayback(bool setButton);
  void StopPlayback(bool setButton);
  void StopPlayback() override { StopPlayback(true); }
  void CloseWaveOut();
  bool DirectSoundChosen() const;
  void FillPlayBufferMono16(int i);
  void FillPlayBufferStereo16(int i);
  void FillPlayBufferMono32(int i);
  void FillPlayBufferStereo32(int i);
  void FillDirectSoundMono16(int i);
  void SetPlayPosToLoopStart();
  void SpeedButton1Click();
  void SampleMenu_AutoPlayClick(vcl::TMenuItem* sender);
  void playback_timer_tick();
  void DrawPlayCursor(uint64_t played, bool erase);
  void DrawSelection(int32_t frameL, int32_t frameR, bool erase);
  // Draws the play cursor's lines over the shown panel (XOR, so a line drawn
  // over itself would vanish).
  void PaintPlayCursor(QPainter& p);
  // Keeps the looping buffer's audio thread out while loops, the crossfade
  // or play positions change during playback (nothing to hold otherwise).
  std::unique_lock<std::mutex> HoldAudio();

  // Mouse editing in the sample panel (main_window/mouse.cpp).
  void BindMouseEditing();
  void PaintBox1MouseDown(QObject* sender, vcl::TMouseButton button, int shift, int x, int y);
  void PaintBox1MouseMove(QObject* sender, int shift, int x, int y);
  void PaintBox1MouseUp(QObject* sender, vcl::TMouseButton button, int shift, int x, int y);
  void TimerZoomTimer();
  // -11 hourglass, 0 default, -1 no cursor (over the sample panel while a handle is held).
  void SetBusyCursor(int cursor);
  // Key-map audition: the MIDI output or the DirectMusic player the notes go to.
  bool KeyMapAuditionReady() const;
  bool KeyMapThroughDirectMusic() const;
  void SendKeyMapNote(int status, int note, int velocity);

  // Loop panel and crossfade box (main_window/loops.cpp).
  void BindLoopPanel();
  void SpeedButton_LoopsClick();
  void Loops_ScaleClick();
  void Loops_ZoomClick(vcl::TUpDown::Direction button);
  void Loops_UndoClick();
  void Menu_ResetLoopingClick(vcl::TMenuItem* sender);
  void Menu_ShowResampledClick(vcl::TMenuItem* sender);
  void SpeedButton7Click();
  void SpeedButton6Click();
  void PaintBox_XFadePaint();
  void PaintBox_XFadeMouseDown(vcl::TMouseButton button, int shift, int x, int y);
  void PaintBox_XFadeMouseMove(int shift, int x, int y);
  void PaintBox_XFadeMouseUp(vcl::TMouseButton button, int shift, int x, int y);
  void XFade_ZoomClick(vcl::TUpDown::Direction button);
  void Menu_xfade_0Click(vcl::TMenuItem* sender);
  // The play panel at the bottom of the sample panel: 39 pixels, or the
  // loop panel's height while the loop view is shown.
  int PlayPanelHeight() const { return FLoopViewShown ? FLoopPanelHeight : 39; }
  void ShowPlayPanel();

  // MIDI in and out and the two auditions (main_window/midi.cpp).
  vcl::TPanel* LampkaIn = nullptr;
  vcl::TTimer* TimerNote;
  vcl::TLabel *Label5, *Label6;
  vcl::TProgressBar* ProgressBar1;
  vcl::TSpeedButton* SpeedButton8;
  std::unique_ptr<vrlp::midi::MidiIn> FMidiIn;    // open MIDI input, null when closed
  std::unique_ptr<vrlp::midi::MidiOut> FMidiOut;  // the card's MIDI output, null when closed
  uint8_t FCardBankLoaded = 0;  // a preset sits in bank 120 of the card
  // Set while the instrument sampler's window is open: MIDI input plays its instrument.
  std::function<void(int status, int data1, int data2)> FSamplerMidi;
  void BindAudition();
  void OpenMidiIn();
  void CloseMidiIn();
  void OpenMidiOut();
  void CloseMidiOut();
  void SendMidiMessage(int status, int data1, int data2);
  static void WaitTicks(int ms);
  void MidiInToDirectMusic(int status, int data1, int data2);
  void MidiInToKeyboard(int status, int data1, int data2);
  void TimerNoteTimer();
  void Timer1Timer();
  void SpeedButton8Click();
  bool DirectMusicMode() const;
  // The preset selection's audition (preset tree, bank just loaded or not).
  void AuditionPreset(int32_t preset, bool bank_just_loaded);
  void AuditionOnSoundFontCard();
  void UnloadSoundFontBank();
  void MarkLayerForExport(int32_t preset, int32_t layer_position, uint8_t flag);
  // A bank or folder change: the auditioned instrument goes, no key stays pressed.
  void ReleaseAudition();
  void PaintVelocityMeter();
  void HandleMidiInMessage(const vcl::TMessage& m);
  // The keyboard panel's picture, scroll bar and read-outs.
  void PlaceKeyboardControls();

  // The on-screen keyboard (main_window/keyboard.cpp).
  vcl::TScrollBar* ScrollBar1;
  vrlp::audition::KeyFlags FKeysDown{}, FKeysInPreset{};
  uint8_t FKeyboardLocked = 1;
  uint8_t FKbdHeld = 0;
  int32_t FKbdNote = -1, FKbdVelocity = 0;
  int32_t FKeyboardScroll = 0;
  void PaintBox3Paint();
  void PaintBox3MouseDown(vcl::TMouseButton button, int shift, int x, int y);
  void PaintBox3MouseMove(int shift, int x, int y);
  void PaintBox3MouseUp(vcl::TMouseButton button, int shift, int x, int y);
  void ScrollBar1Scroll(vcl::TScrollCode code, int& position);
  int KeyAt(int x, int y) const;
  int VelocityAt(int note, int y) const;
  void MarkPresetKeys(int32_t preset);
  bool KeyboardActive() const;

  // Sample edit commands and the automatic loop finder (main_window/edit.cpp).
  void BindEditCommands();
  void Menu_TrimStartClick(vcl::TMenuItem* sender);
  void Menu_TrimEndClick(vcl::TMenuItem* sender);
  void SampleMenu_TrimBothClick(vcl::TMenuItem* sender);
  void Menu_TrimLoopEndClick(vcl::TMenuItem* sender);
  void Menu_DeleteSelectionClick(vcl::TMenuItem* sender);
  void Menu_CropSelectionClick(vcl::TMenuItem* sender);
  void Menu_TrimUndoClick(vcl::TMenuItem* sender);
  void Normalize1Click(vcl::TMenuItem* sender);
  void FadeIn1Click(vcl::TMenuItem* sender);
  void FadeOut1Click(vcl::TMenuItem* sender);
  void Menu_CreateLoopClick(vcl::TMenuItem* sender);
  void Menu_RemoveLoopingClick(vcl::TMenuItem* sender);
  void Menu_SilenceBeforeLoopClick(vcl::TMenuItem* sender);
  void Menu_SilenceAfterLoopClick(vcl::TMenuItem* sender);
  void Menu_ZoomResetClick(vcl::TMenuItem* sender);
  void Menu_ZoomMaxClick(vcl::TMenuItem* sender);
  void Menu_KeepZoomSettingsClick(vcl::TMenuItem* sender);
  void SpeedButton_AutoLoopClick();
  void SampleMenu_AutoloopOneClick(vcl::TMenuItem* sender);
  void SampleMenu_AutoloopAllClick(vcl::TMenuItem* sender);
  void SampleMenu_AutoloopSettingsClick(vcl::TMenuItem* sender);
  // The frame: status bar, shortcuts, splitters, folder-tree keys, menus that
  // tick when they open, the Tools menu's tools and the external editor
  // (main_window/frame.cpp).
  vcl::TSpeedButton* SpeedButton5 = nullptr;  // the "Explorer" caption: column widths back to 200
  uint8_t FFolderAllowCollapse = 0;
  struct ColumnDrag {
    int active = -1;  // the splitter being dragged, -1 none
    int x = 0;
    int32_t width_at_press = 0;
  } FColumnDrag;
  // The widths the three columns are shown at (stored widths, given way in a
  // narrow window; see frame/layout.h). The drag works on these.
  std::array<int32_t, 3> ShownColumnWidths() const;
  uint8_t FFittingHeaders = 0;  // the headers are being fitted: no second re-layout
  void BindFrame();
  // The sample panel in the preview window (the dual view) or in this one.
  PanelControls FOwnPanelControls;  // this window's own sample-panel controls
  PanelControls PanelReferences() const;
  void PointPanelAt(const PanelControls& c);
  void Menu_DualClick(vcl::TMenuItem* sender);
  // The Window menu lists the program's other open windows (the converter,
  // the options and editor windows left open); choosing one brings it to the front.
  static constexpr int kWindowMenuSlots = 8;
  void Menu_WindowClick(vcl::TMenuItem* sender);
  std::vector<QPointer<QWidget>> FWindowMenuTargets;
  // The preview window's place, kept for the next start while it is shown.
  void RememberPreviewBounds();
  void ShowDiscStatus();
  // The key's shortcut, carried out; true when the key is used up.
  bool FormShortCut(const QKeyEvent* e);
  void RunShortcut(vrlp::frame::Action a);
  void PlayFromLoopStart();
  void SpeedButton3Click();
  // The MIDI-in lamp in the strip at the window's right edge.
  void PlaceEdgeControls();
  void FormMouseDown(int x);
  void FormMouseMove(int x);
  void FormMouseUp();
  void TreeView1Collapsing(vcl::TTreeNode* node, bool& allow);
  void TreeView1KeyDown(int key);
  void SpeedButton5Click();
  void SampleMenuPopup();
  void Menu_KeepSampleReferencesClick(vcl::TMenuItem* sender);
  void Menu_GroupByClick(vcl::TMenuItem* sender);
  void Menu_FindStereoSamplesClick(vcl::TMenuItem* sender);
  void Menu_RenameDuplicateSamplesClick(vcl::TMenuItem* sender);
  void Menu_RemoveKeyCrossfadeClick(vcl::TMenuItem* sender);
  void Menu_WaveEditorClick(vcl::TMenuItem* sender);
  void Menu_WaveEditorAllClick(vcl::TMenuItem* sender);
  void Menu_WaveEditorDirectoryClick(vcl::TMenuItem* sender);
  void ReloadEditedSamples();
  // The files sent to the audio editor are watched: an edit written back
  // while the program keeps the focus (an editor without a window of its
  // own) is read as on activation, a moment after the file last changed.
  void WatchEditorFiles();
  QFileSystemWatcher* FEditorWatch = nullptr;
  QTimer* FEditorWatchTimer = nullptr;
  void Menu_SoltonEditorClick(vcl::TMenuItem* sender);
  // The instrument sampler's converter window in its three modes
  // (main_window/sampler.cpp).
  void Menu_VSTConverterClick(vcl::TMenuItem* sender);
  void Menu_HardwareConverterClick(vcl::TMenuItem* sender);

  // The option dialogs' launchers (main_window/options.cpp).
  void BindOptionDialogs();
  void Menu_PrefClick(vcl::TMenuItem* sender);
  void Menu_Opcje1Click(vcl::TMenuItem* sender);
  void Menu_Opcje2Click(vcl::TMenuItem* sender);
  void Menu_WusikFolderClick(vcl::TMenuItem* sender);
  void Menu_SampleFoldersClick(vcl::TMenuItem* sender);

  // The editors (main_window/editors.cpp): quick zone editor, sample
  // parameters, dimension viewer, and the window side they work through.
  void Menu_QEdit2Click(vcl::TMenuItem* sender);
  void Menu_SampleParametersClick(vcl::TMenuItem* sender);
  void Editsampleparameters2Click(vcl::TMenuItem* sender);
  void Menu_DimensionViewerClick(vcl::TMenuItem* sender);
  void FillSampleParameters();
  // The sampled bank shown: the Files list and the status line name it.
  void ShowSampledBankInList();
  vrlp::dialogs::EditorHost& EditorHost();
  void CopyTestSamplesClick();
  void CreateSineSamplesClick();

  // The edit commands' hooks into the window.
  void ReloadCurrentSample() override;
  void RepaintSampleList() override;
  void RepaintWaveform() override;

  // The bank document the window shows, its own. What the window calls is
  // handed this document or its bank.
  vrlp::BankDocument& Document() { return document_; }
  // The bank the window shows (the document's).
  SF2& Bank() { return document_.bank(); }
  const SF2& Bank() const { return document_.bank(); }
  // The current sample's audio the waveform view shows and playback plays (the document's).
  SAMPLEBUFFERS& ViewBuffers() { return document_.view_buffers(); }
  const SAMPLEBUFFERS& ViewBuffers() const { return document_.view_buffers(); }

 protected:
  void HandleMessage(const vcl::TMessage& m) override;
  std::unique_ptr<vrlp::dialogs::EditorHost> FEditorHost;

 private:
  vrlp::BankDocument document_;
  void BuildControls();
  void BuildMenus();
  vcl::TMenuItem* Item(vcl::TMenuItem* parent, const std::string& name, const std::string& caption);
  std::map<std::string, vcl::TMenuItem*> menu_items_;
  std::shared_ptr<ConvertBinding> convert_;
  vrlp::convert::ConvertEnv MakeEnv();
  uint32_t handle_id_ = 0;
  std::unique_ptr<IDMusicWindow> dmusic_window_;

  // The sample panel's surfaces: the snapshot shown while a progress window
  // is open, the composed sample or preset form, the key map's own bitmap.
  vcl::TBitmap FOffscreen, FPanelImage, FKeyMapImage;
  bool in_panel_paint_ = false;  // inside PaintBox1's paint event
  bool showing_drawn_ = false;   // repainting only to show what was drawn outside the paint event
  bool in_xfade_paint_ = false;  // inside PaintBox_XFade's paint event
  bool autoloop_form_placed_ = false;  // the auto-loop options were centred over the window once
  vcl::TCanvas& PanelSurface(int min_height);
  void ShowPanelRows(int top, int height);
  void PresentPaintBox();
  void PaintWaveArea(vcl::TCanvas& dc, uint32_t left_frames, uint32_t right_frames);
  // Playback internals.
  const vrlp::audio::OutputDevice* ChosenOutput(int index) const;
  bool FillPlayBuffer(int i, vrlp::play::FillKind kind);
  bool FillAndQueue(int i);
  void FillDirectSoundHalf(int half);
  void SetPlayGlyph(int state);
  void MoveCursorLines(const int32_t x[2]);
  // Mouse editing internals.
  vrlp::edit::MouseGeometry PanelGeometry() const;
  vrlp::panel::ViewSpan PanelView() const;
  int CurrentPartner() const;  // the current sample's stereo partner, -1 none
  void SetPanelPointer(vrlp::edit::Pointer p);
  void HoverPanel(int x, int y);
  void StoreLoopAtPress();
  void PlayFromClick(int32_t left, int32_t right);
  void RestartAtLoop();
  void ToggleSilence(int bit);
  void RebuildViewBuffers(int depth);
  void ShowCursorColumns(int32_t x);
  void ShowStatusPanels(const vrlp::frame::StatusPanels& s);
  void FitStatusPanels();
  void ShowToolMessage(const std::string& text);
  void RefillAfterTool();
  std::vector<int32_t> ListedSamples() const;
  void ShowEditorOutcome(vrlp::tools::EditorOutcome o, const std::string& error);
  QTimer* dsound_stop_timer_ = nullptr;
  // Watches the user's clicks and keys while the settings are live (after
  // start-up, until the window is taken down).
  std::unique_ptr<QObject> settings_watch_;
  bool settings_save_due_ = false;
  int settings_save_level_ = 0;  // the event-loop level of the input that made the save due
  void SaveDueSettings();
  // Runs out a moment after the window was last moved or sized by its frame:
  // the new place is saved then, once, not at every step of a drag.
  QTimer* layout_save_timer_ = nullptr;
  // The user was told that the settings cannot be saved: not again.
  bool settings_failure_told_ = false;
  void TellSettingsFailure(const std::string& error);
  // A read-out's label at label_x and its value at value_x, or just after the
  // label where the face standing in for the form's font is wider.
  static void ReadoutPair(vcl::TCanvas& dc, int label_x, int value_x, int y, const std::string& label,
                          const std::string& value, vcl::TColor colour = vcl::clBlack);
};

extern TForm1* Form1;
