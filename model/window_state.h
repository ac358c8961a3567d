// The parts of the main window's state that the model, the readers and the
// writers are given: the options, the cursor in the loaded bank, the bank
// list, the undoable sample edits, the waveform cache, the effective zone
// values and the view hooks. They have no window-system types, so the model
// stays headless. Each function takes the parts it uses; the main window
// state in app/ is made of them, tests make their own.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "model/reader_data.h"
#include "model/records.h"

namespace vrlp {
class Reporter;
}

// Program-wide switches, set once by the program entry.
extern uint8_t g_dither_switch;
extern uint8_t g_logfile_switch;

struct WaveSelection {
  int32_t present = 0;
  int32_t start = 0;
  int32_t end = 0;  // may lie below start
};

struct ResampleSaved {
  int16_t index = 0;
  int32_t values[4] = {};
  int32_t partner_values[4] = {};
};

struct ModelSnapshot {
  uint8_t taken = 0;
  std::vector<SAMPLEDATA> samples;
  std::vector<PRESETDATA> presets;
  std::vector<LAYERDATA> layers;
  std::vector<ZONEDATA> zones;
  std::vector<std::vector<SF2MODULATOR>> zone_modulators;
  uint32_t sample_count = 0, preset_count = 0, layer_count = 0, zone_count = 0;
  // Where the bank's samples live, so that a restored bank still reads them from its own file.
  int32_t source_format = 0;
  int16_t sf2_version = 0;
  int32_t sample_data_offset = 0;
  std::vector<uint8_t> bank_image;
  int32_t bank_image_size = 0;
  ReaderData reader_data;
  std::vector<std::string> info_texts;
  int32_t bank_index = -1;
  std::string bank_path;
};

class IPresetTree;  // the preset tree's node operations (model/snapshot.h)

// The options readers, writers and sample loaders are given: the language of
// their messages, the program's option block and the choices kept in the
// settings file. The window state derives from it, so the edge hands its own
// state over as the options.
struct FormOptions {
  int32_t FLanguage = 0;  // 1 Polish, any other value English
  uint8_t FDebug = 0;
  // The program's option values (loaded at start-up, changed by the preferences and the menus).
  SETTINGS settings;
  // Kept in the settings file.
  uint8_t FCreatePartition = 0, FCreateVolume = 0, FCreateProgram = 0;
  int32_t FWaveNameStyle = 0, FWaveNameStyleAdd = 0;
  char FNameFillChar = ' ';
  uint8_t FAntiPop = 0;
  uint8_t FCopyIntoWusik = 0;
  int32_t FSampleBits = 0;  // 0, 16, 24
  uint8_t FGlobalXFade = 0;
  int32_t FGlobalXFadeValue = 20;
  char FWusikCategory[128] = {};
  // The Wusikstation installation's data folder ("DataDirectory"); empty when unknown.
  std::string FWusikDataDir;
  uint8_t FGigaZero = 0;
  // Megabytes past which a GigaStudio 3 file continues in a continuation file (save dialog).
  int32_t FGigaMaxFileSize = 2040;
  int32_t FCreateEXBFolder = 1;
  uint8_t FDither = 0;
  int32_t FKeyLayout = 0;
  int32_t FOctaveNumbers = 0;
  char FNoteNames[256][10] = {};
  int32_t FMpcType = 2;
  int32_t FXFadeEqualPower = 0;
};

// Fills entries 0..151 with the key names of notation 0..3, entry 152 "128",
// the rest empty. Any other notation leaves the names unchanged.
void fill_note_names(char names[256][10], int notation);

// Where the user is in the loaded bank: the current preset, layer, zone and
// sample, the selected samples and preset-tree nodes, and the selected range
// of the waveform.
struct BankCursor {
  int32_t FCurPreset = 0;
  int32_t FCurLayer = -1;
  int32_t FCurZone = -1;
  int16_t FCurSample = -1;  // used unsigned: 0xFFFF or anything not below the sample count is none
  std::string FSelection;        // "%08x " sample indices
  std::string FPresetSelection;  // "%08x " node ids
  WaveSelection FWaveSelection;
};

// The bank list: entry n is the full path of bank-list item n, and kind tells
// whether it is a bank or an audio file; and whether the source filter that
// listed it is "all formats". Kept as a list of records, so that
// no file name can change which entry a lookup finds. Also the entry and path
// of the loaded bank, the records of the listed audio files, and the count of
// failed disc reads while the bank's samples are fetched.
struct BankList {
  struct PathEntry {
    bool wave = false;
    std::string path;
  };
  std::vector<PathEntry> FPathList;
  // The browser's source filter is "all formats": the list holds the bank
  // files of every format, each opened as what its contents are.
  uint8_t all_formats = 0;
  int32_t FBankIndex = -1;
  std::string FBankPath;
  std::string FWaveRecords;
  int32_t FReadErrors = 0;

  int32_t path_count() const { return int32_t(FPathList.size()); }
  // The path of entry n, or empty when n is outside the list.
  std::string path_of(int32_t n) const {
    return n >= 0 && size_t(n) < FPathList.size() ? FPathList[size_t(n)].path : std::string();
  }
};

// A zone's loop and loop mode before the loop commands first changed them.
struct ZoneLoopAtLoad {
  uint16_t sample = 0;  // the zone's sample then; another sample makes the record stale
  int32_t loop_start = 0, loop_end = 0;
  float modes = 0;  // GEN_SAMPLE_MODES with its set flag
  uint8_t modes_set = 0;
  int16_t play_mode = 0;
};

// Changes to the loaded bank's samples that can be undone: the first loop of
// each changed sample (FLoopBackup) and its current loop (FLoopEdits), the
// first loop of each changed zone (FZoneLoops, by zone index), and the values
// a resampled loop preview replaced. Whatever loads a bank forgets all three.
struct SampleEdits {
  std::string FLoopBackup;
  std::string FLoopEdits;
  std::map<uint32_t, ZoneLoopAtLoad> FZoneLoops;
  // A bank was loaded: no change made before can be undone in it.
  void forget_loop_edits() {
    FLoopBackup.clear();
    FLoopEdits.clear();
    FZoneLoops.clear();
  }
  uint8_t FReloadingView = 0;
  uint8_t FShowResampled = 0;
  uint8_t FResampledActive = 0;
  ResampleSaved FResampleSaved;
};

// Waveform column cache per channel: lowest and highest value and frame count of each column.
struct WaveformCache {
  float FWaveMin[2][4096] = {};
  float FWaveMax[2][4096] = {};
  int32_t FWaveHits[2][4096] = {};
};

// The effective generator values of the current zone (set marks those the zone or its layer gives).
struct EffectiveValues {
  int16_t FEffectiveValues[60] = {};
  uint8_t FEffectiveSet[60] = {};
};

// What the model tells the window. The window overrides these; a headless
// run ignores them.
class ModelView {
 public:
  virtual ~ModelView() = default;
  virtual void StopPlayback() {}
  // Shows the size of a file the model has just opened for the user (status bar).
  virtual void ShowFileSize(const std::string& path) {}
  virtual void RebuildPresetTree() {}
  virtual void RebuildSampleList() {}
  // Sample edit and loop commands: reload and redraw the current sample (the
  // sample list's selection handler), repaint the sample list, the waveform view.
  virtual void ReloadCurrentSample() {}
  virtual void RepaintSampleList() {}
  virtual void RepaintWaveform() {}
  // The preset tree's nodes, or nullptr while there is no tree (headless).
  virtual IPresetTree* PresetTree() { return nullptr; }
};

// What the sample and loop commands work on besides the bank: the cursor, the
// loop edits and the window to refresh. Any state that has the three parts
// converts to it.
struct EditContext {
  BankCursor& cursor;
  SampleEdits& edits;
  ModelView& view;
  EditContext(BankCursor& c, SampleEdits& e, ModelView& v) : cursor(c), edits(e), view(v) {}
  template <class State>
    requires(std::is_base_of_v<BankCursor, State> && std::is_base_of_v<SampleEdits, State> && std::is_base_of_v<ModelView, State>)
  EditContext(State& s) : cursor(s), edits(s), view(s) {}  // NOLINT(google-explicit-constructor)
};

// What a fetch of sample audio works with besides the bank: the options, the
// bank list (listed audio files, the bank's own path), the loop edits of the
// bank, the window that shows the file's size, and the bank's memory of the
// damaged FLAC stream said last (its streams are read more than once, and
// each is said damaged once; nullptr: every damaged stream is said). A
// loader tells what it finds wrong with a stream through report, the
// fetching job's (nullptr: the host's).
struct FetchContext {
  FormOptions& options;
  BankList& list;
  SampleEdits& edits;
  ModelView& view;
  std::string* flac_damage_said = nullptr;
  vrlp::Reporter* report = nullptr;
  FetchContext(FormOptions& o, BankList& l, SampleEdits& e, ModelView& v, std::string* said = nullptr)
      : options(o), list(l), edits(e), view(v), flac_damage_said(said) {}
  template <class State>
    requires(std::is_base_of_v<FormOptions, State> && std::is_base_of_v<BankList, State> && std::is_base_of_v<SampleEdits, State> && std::is_base_of_v<ModelView, State>)
  FetchContext(State& s, std::string* said = nullptr)  // NOLINT(google-explicit-constructor)
      : options(s), list(s), edits(s), view(s), flac_damage_said(said) {}
};
