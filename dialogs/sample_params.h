// The sample parameter editor's logic, without a window: the typed fields
// written into the current sample and its stereo partner, the loop records
// kept for every loop change, and what Cancel puts back.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/bank_model.h"
#include "model/records.h"

namespace vrlp::dialogs {

// The values of the two-sample parameter editor (TForm20) for the current sample.
struct SampleParameters {
  struct Saved {
    int32_t start_marker = 0, end_marker = 0, loop_start = 0, loop_end = 0;
    int16_t loop_mode = 0;
    float fine_tune = 0;
    int16_t root_key = 0;
  };
  std::string caption;
  std::string memo;
  bool memo_enabled = false;
  std::string group1, group2;
  std::string edits[12];        // Edit1..Edit12
  bool edits_enabled[12] = {};  // enabled edits have the window colour, the others the button face
  bool checks[2] = {};          // CheckBox1, CheckBox2: looped
  bool checks_enabled[4] = {};  // CheckBox1..CheckBox4
  int32_t first = -1, second = -1;
  Saved saved[2];
};

}  // namespace vrlp::dialogs

namespace vrlp::dialogs::sampleparams {

// The seven values Cancel puts back.
struct SampleBackup {
  int32_t start_marker = 0, end_marker = 0, loop_start = 0, loop_end = 0;
  int16_t loop_mode = 0;
  float fine_tune = 0;
  int16_t root_key = 0;
};
SampleBackup backup_of(const SAMPLEDATA& s);
void restore(SAMPLEDATA& s, const SampleBackup& b);

// The fields as the window was filled, with the values of the two samples then.
struct FilledFields {
  std::string edit[12];
  bool looped[2] = {};
  SampleBackup values[2];
};

// The window's fields: Edit1..Edit12, the two Looped boxes and the two
// "Apply tune to all samples." boxes.
struct Fields {
  std::string edit[12];
  bool looped[2] = {};
  bool tune_all[2] = {};
  // With the fields as filled, a field the user left as it was writes the
  // sample's value back unchanged (an end marker of 0, a tune of 12.5, a loop
  // mode of 3). Without them every field is read.
  std::optional<FilledFields> filled;
};

// What the fields are read against: the note names and middle C of the main
// window, and the frame counts of the current sample's two channels.
struct Context {
  const char (*note_names)[10] = nullptr;
  int32_t middle_c = 60;
  int32_t left_frames = 0, right_frames = 0;
};

// Frames of a channel of byte count bytes at a bits code (16, 24, 32, 33 float, 64 double).
int32_t frames_of(uint32_t bytes, int32_t bits);
// Leading digits (after an optional minus sign) as a number; 0 when there are none.
int32_t read_int(const std::string& text);
// A root key field: a note name (any case) under the current middle C, or a number; kept to 0..127.
int32_t read_root(const std::string& text, const Context& ctx);
// The current sample is one half of a linked stereo pair with a valid partner.
bool pair_test(const SF2& bank, uint16_t sample);

// Keeps the loop texts up to date for a loop about to change: the sample's
// record in loop_edits takes the new values; the first time, its loop as it
// is now goes to loop_backup.
void record_loop_edit(const SF2& bank, std::string& loop_edits, std::string& loop_backup, uint16_t sample,
                      int32_t start, int32_t end, int32_t mode);
// What apply_fields refused: a loop start typed past the loop end, or a
// sample start at or past the sample end (an end of 0 being the whole
// channel), leaves that pair of the sample as it was.
enum Refused : uint8_t { REFUSED_NONE = 0, REFUSED_MARKERS = 1, REFUSED_LOOP = 2 };
// Writes the fields into the sample and its partner (and the tune into all
// samples when asked). Nothing happens for a sample outside the bank.
// Returns the pairs refused in either group (Refused bits).
uint8_t apply_fields(SF2& bank, std::string& loop_edits, std::string& loop_backup, uint16_t sample, const Fields& f,
                     const Context& ctx);
// The word the window shows for refused pairs (empty for none).
std::string refused_text(uint8_t refused, int32_t language);

// After OK: the zones of the sample that play it at its root key as it was
// (old_root) follow its new root key; a zone with a root of its own keeps it.
// Readers give every zone the sample's root, so without this the zones would
// go on naming the old one.
void follow_root_key(SF2& bank, uint16_t sample, int32_t old_root);
// After OK: a start or end marker typed into the window (one that differs
// from the sample's marker when the window was filled, old) becomes the play
// range of every zone that plays the sample, as a dragged marker does; a
// marker left as it was leaves the zones' own ranges alone.
void follow_markers(SF2& bank, uint16_t sample, const SampleBackup& old);

// The fine tunes of every sample, for Cancel after "Apply tune to all samples.".
std::vector<float> tunes_of(const SF2& bank);
// Puts the tunes back into the samples they were taken from (a bank that
// has since changed its sample count is left alone).
void put_back_tunes(SF2& bank, const std::vector<float>& tunes);

// A sample's records in the two loop texts at one moment, so that Cancel
// can withdraw what the window wrote after it.
struct LoopRecords {
  std::string edit, backup;  // the 37-character records, empty when there was none
};
LoopRecords loop_records_of(const std::string& loop_edits, const std::string& loop_backup, uint16_t sample);
void put_back_loop_records(std::string& loop_edits, std::string& loop_backup, uint16_t sample, const LoopRecords& r);

}  // namespace vrlp::dialogs::sampleparams
