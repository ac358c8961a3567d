// The Solton MS sound editor's logic, window-free: step 1 (TFormSolton7)
// turns the current preset or layer of the loaded bank into at most 16 key
// regions and shows how their samples fill the keyboard's two sample banks;
// step 2 (TFormSolton8) makes them a valid key map, holds one parameter
// record per region and writes the sound file. The windows in app/ call
// these and only draw.
//
// The editor works on the bank it is handed (the loaded bank) and the main
// window's cursor; it changes nothing of the bank but the sample and zone
// marks of step 1.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/solton/solton.h"
#include "model/window_state.h"

namespace vrlp::formats::snd {

// What the editor works on: the bank, and of the window the cursor (the
// preset and layer edited), the resampled loop preview, the bank's entry and
// path, and the effective values of the zones it loads. The bank and any
// state that has the four parts make one.
struct EditorState {
  SF2& bank;
  const BankCursor& cursor;
  const SampleEdits& edits;
  const BankList& list;
  EffectiveValues& effective;
  EditorState(SF2& b, const BankCursor& c, const SampleEdits& e, const BankList& l, EffectiveValues& v)
      : bank(b), cursor(c), edits(e), list(l), effective(v) {}
  template <class State>
    requires(std::is_base_of_v<BankCursor, State> && std::is_base_of_v<SampleEdits, State> && std::is_base_of_v<BankList, State> && std::is_base_of_v<EffectiveValues, State>)
  EditorState(SF2& b, State& s) : bank(b), cursor(s), edits(s), list(s), effective(s) {}
};

// ---- Texts of both windows, by slot (English, or Polish for language 1).
constexpr int TEXT_COUNT = 34;
const char* editor_text(int slot, int32_t language);
using EditorTexts = std::array<std::string, TEXT_COUNT>;
EditorTexts editor_texts(int32_t language);

// ---- Region entries: "%02x %02x %02x %08x %08x " (low, high, root, zone, layer).
constexpr size_t ENTRY = 27;
constexpr size_t TOKEN = 19;  // "Z" and the entry's zone and layer part, in the excluded list
struct Entry {
  int low = 0, high = 0, root = 0;
  int32_t zone = 0, layer = 0;
};
std::string format_entry(const Entry& e);
size_t entry_count(const std::string& list);
// Entry i of list; false when i is outside the list or the entry is not hexadecimal.
bool parse_entry(const std::string& list, size_t i, Entry& e);
std::string excluded_token(const std::string& list, size_t i);
bool is_excluded(const std::string& excluded, const std::string& list, size_t i);

// ---- Sizes in the keyboard's memory

constexpr int32_t BANK_BYTES = 261120;   // one bank (255 KB)
constexpr int32_t TOTAL_BYTES = 522240;  // both banks (510 KB)
constexpr int MAX_SPLIT_SAMPLES = 16;
constexpr int MAX_INCLUDED = 16;

// A loop of L frames stretched to T frames (whole 256-word pages) after D
// frames of whole loops were unrolled.
struct LoopFit {
  int32_t T = 0, D = 0;
};
LoopFit fit_loop(int32_t L);

// What the editor and the writer take of a sample: the record's values, or
// those the resampled loop view saved when it is active for the sample.
struct SampleValues {
  int64_t frames = 0;  // of one channel
  int32_t loop_mode = 0, loop_start = 0, loop_end = 0;
  int32_t rate = 0;
  bool interleaved = false;  // two channels and no partner
};
SampleValues sample_values(const SF2& bank, uint16_t n, const ResampleSaved* resampled);
// Bytes the sample takes in the keyboard's memory, as the writer fits it
// (twice that for an interleaved stereo sample; callers halve it).
int32_t SoltonSampleSize(const SF2& bank, uint16_t n, const ResampleSaved* resampled);

// The split of the sizes into two banks: the first mask with the largest
// bank 1 that leaves both banks below a bank's size; found only when there
// are 1..16 sizes whose sum is below both banks' size.
struct BankSplit {
  bool found = false;
  uint32_t mask = 0;  // bit k: size k goes to bank 1
  int32_t bank1 = 0, bank2 = 0;
};
BankSplit best_split(const std::vector<int32_t>& sizes);

// "0.%i Kb" for 1..1023 bytes, else "%i Kb".
std::string size_text(int32_t bytes);
// The kilobytes a bank total counts as for its colour (1 below 1 KB).
bool bank_size_fits(int32_t bytes);

// ---- The keyboard pictures

int KeyLeft(int key);
int KeyRight(int key);
// The key under x on step 1's keyboard: the first (or, with last, the last)
// key whose span holds x; 0 left of the keys, 127 where no key matches.
int KeyAt(int x, bool last);
std::string key_name(int key);  // "C-1" ... "G9"

// ---- Step 1 (TFormSolton7)

class SoltonStep1 {
 public:
  std::string FRegionList;  // entries
  std::string FExcluded;    // tokens of unchecked entries
  int32_t FKeyLow = 0, FKeyHigh = 127;
  int32_t FVelocityPoint = 127;
  bool FRightChannel = false;
  bool FLink = false;
  uint8_t FAccepted = 0;  // Enter was pressed
  int32_t FRegionCount = 0;  // included entries
  int32_t FBank1 = 0, FBank2 = 0;
  int32_t FMinKey = 0, FMaxKey = 127, FMinVel = 0, FMaxVel = 127;  // extents of the usable zones
  bool FEnterEnabled = false;

  // The defaults of every showing.
  void ResetForShow();
  // A showing's start: the defaults, then the key range and velocity point
  // that take in every usable zone, and the list and totals they give.
  void ShowDefaults(EditorState state);
  // The window's title: the current layer's name, else the current preset's.
  static std::string TitleName(EditorState state);

  void BuildRegionList(EditorState state);
  void LinkRegions(const SF2& bank);
  void UpdateTotals(EditorState state);
  void SplitBanks(EditorState state);
  // Rebuilds the list, links and totals as a change of range, velocity or channel does.
  void Rebuild(EditorState state);
  // Checks or unchecks entry i; its zone's mark follows.
  void SetIncluded(EditorState state, size_t i, bool included);
  bool Included(size_t i) const { return !is_excluded(FExcluded, FRegionList, i); }
  // Size of the sample of entry i, as listed (halved for interleaved stereo).
  int32_t EntrySize(EditorState state, size_t i) const;
  // The name the list shows for entry i (its sample's output name).
  std::string EntryName(const SF2& bank, size_t i) const;
  // The sample of entry i's zone, or -1.
  int32_t EntrySample(const SF2& bank, size_t i) const;

 private:
  static const ResampleSaved* resampled(EditorState state);
};

// ---- Step 2 (TFormSolton8)

struct SOLTON_REGION {
  int32_t zone = 0, layer = 0, sample = 0;
  int16_t root = 60, low = 0, high = 127;
  char type = 'r';
  int16_t volume_envelope[6] = {127, 127, 127, 127, 127, 127};  // initial, attack, decay level, decay time, sustain, release
  int16_t filter_envelope[5] = {127, 127, 127, 127, 127};       // initial, attack, decay level, decay time, sustain
  int16_t transpose = 0, tune = 0, volume = 100, pan = 0, modulation = 0, velocity = 64;
  char name[8] = {};
};

struct SOLTON_SAMPLE_SLOT {
  uint16_t sample = 0;
  std::vector<int16_t> words;  // the audio as the keyboard plays it, up to the loop end
  uint32_t offset = 0;         // byte address in the sample memory
  uint32_t loop_start = 0, loop_end = 0;  // words from the sample's start
  int32_t rate = 0;
  int32_t cents = 0;
  int32_t correction = 0;  // the sample's own pitch correction in cents, where no zone holds it
};

// What the writer is given besides the editor's state.
struct SoltonWriteInputs {
  const SF2& bank;
  SampleSource& samples;
  const ResampleSaved* resampled = nullptr;  // the resampled loop view's saved values, when active
  int32_t source_format = 0;                 // of the loaded bank
  int32_t language = 0;
  std::string path;
  // The user chose path in the save dialog and confirmed replacing the file
  // there; otherwise a file of that name is never replaced.
  bool replace_existing = false;
};
struct SoltonWriteResult {
  bool ok = false;
  bool written = false;  // a file was written (false also when there was nothing to write)
  std::string error;
  int system_error = 0;  // the errno when the file could not be written
  int64_t size = 0;
  // When written: a status line for each thing of the preset the sound cannot hold.
  std::vector<std::string> losses;
};

// A thing of the preset a sound is made from that the sound cannot hold.
struct SoltonLoss {
  enum Kind : uint8_t {
    LeftOut,      // zones that sound together with a kept region on its keys
    ScaleTuning,  // a region whose keys are tuned other than 100 cents apart
  };
  Kind kind = LeftOut;
  int32_t layer = 0;  // position in the preset's layer list, from 1
  std::string layer_name;
  int low = 127, high = 0;  // keys
  int32_t zones = 0;        // LeftOut: how many of the layer's zones
  int32_t cents = 0;        // ScaleTuning: cents a key
};

class SoltonStep2 {
 public:
  static constexpr int REGIONS = 20;
  std::string FRegionList;
  SOLTON_REGION FRegions[REGIONS];
  int32_t FRegionCount = 0;
  std::string FSoundName = "NONAME";
  std::string FSampleList;  // "%04x " tokens, one per distinct sample in order of first use
  int32_t FCurrent = 0;
  uint8_t FSelected[REGIONS] = {};
  std::string FSourceName;  // caption of the window's message boxes
  std::string FTitle;
  uint32_t FBank1Mask = 0;
  SOLTON_SAMPLE_SLOT FSlots[REGIONS];
  // What the sound cannot hold of the preset it is made from, and that
  // preset's name; found when the regions are loaded from the bank model.
  std::vector<SoltonLoss> FLosses;
  std::string FPresetName;

  // Step 1's regions as step 2 edits them: the key map, the records, and the
  // parameters of the loaded Solton sound or of the bank model.
  void Prepare(EditorState state, const SoltonStep1& step1, const std::string& editor_title);
  // Drops excluded entries and overlaps, widens the rest over all 128 keys
  // and sorts them by their highest key.
  void PrepareRegions(const std::string& excluded);
  void LoadRegions(EditorState state, const std::string& editor_title);
  // Parameters of a loaded Solton sound, from its records in the bank image.
  void LoadSoltonParameters(const SOLTON& module, const std::vector<uint8_t>& image, int32_t image_size);
  // Parameters from the bank model's layer and zone values: the tune takes
  // the pitch the modulation envelope holds, the volume the attenuation (none
  // set is full volume). A scale tuning other than 100 cents a key is a loss.
  void LoadModelParameters(EditorState state);
  // The zones of the preset (or of the current layer) that sound at step 1's
  // velocity point and key range but reach no region: left out because
  // another sample plays on their keys. Zones the user unchecked, and those
  // joined to a region of their sample by linking, are not losses.
  void FindLeftOut(EditorState state, const SoltonStep1& step1);
  // The status lines of the losses.
  std::vector<std::string> LossLines(int32_t language) const;

  // The grids' value column for region i (rows 1..6, 1..6 and 1..5).
  std::vector<std::string> GeneralTexts(int i) const;
  std::vector<std::string> VolumeEnvelopeTexts(int i) const;
  std::vector<std::string> FilterEnvelopeTexts(int i) const;
  // A typed value committed to the current region and every selected one.
  void SetGeneralValue(int row, const std::string& text);
  void SetVolumeEnvelopeValue(int row, const std::string& text);
  void SetFilterEnvelopeValue(int row, const std::string& text);
  void SetEnvelopeType(char type);
  // Region i is the current one, alone selected.
  void SelectOnly(int i);
  static std::string FormatLevel(int value);
  static std::string FormatTime(int value);

  // ---- Writing (Save)
  void ChooseBankSplit(const SF2& bank, const ResampleSaved* resampled);
  bool BuildSoundImage(const SoltonWriteInputs& in, std::string* error);
  void RatesToCents();
  void FreeSampleSlots();
  SoltonWriteResult WriteSndFile(const SoltonWriteInputs& in);
  // The parameter message of the regions and slots.
  std::vector<uint8_t> ParameterMessage(int32_t source_format) const;
  // The data messages of the slots.
  std::vector<uint8_t> DataMessages() const;

 private:
  template <class Fn>
  void each_edited(Fn fn);  // the current region, then every other selected one
  int slot_of(int32_t sample) const;
};

}  // namespace vrlp::formats::snd
