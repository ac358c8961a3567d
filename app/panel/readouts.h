// The texts the sample panel shows: the sample read-outs above the waveform,
// the preset, layer and zone read-outs above the key map, the captions of
// the panel's labels and the percent indicator's text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "model/records.h"

namespace vrlp::panel {

// Name of a key in the note-name table: entry key + middle C - 48, the index
// taken modulo 256 so that any key read from a file names some entry.
std::string note_name(const char (&names)[256][10], int key, int middle_c);

// A text slot's "%i" or "%s" filled in (the first one only).
std::string fill(const std::string& format, int value);
std::string fill(const std::string& format, const std::string& value);

// --- the sample form

// The format caption for the sample, or nothing when the label keeps its caption.
std::optional<std::string> format_caption(int32_t source_format, const SAMPLEDATA& s, int32_t ogg_bitrate);
// The sample caption: channel 0 "Sample: name" ("Sampel: " in Polish), 1 the
// output name, 2 the partner's output name.
std::string sample_caption(int32_t source_format, const SAMPLEDATA& s, const SAMPLEDATA* partner, int channel,
                           bool polish = false);
std::string frequency_text(float rate);
// Duration of frames at rate; "--" when the rate rounds to 0 or less.
std::string time_text(uint32_t frames, float rate);
// Bytes of the two lanes: each lane's frames times its record's whole bytes per word.
int64_t lane_bytes(int bits_left, uint32_t left_frames, int bits_right, uint32_t right_frames);
// "1,234 bytes"; in Polish the word takes the form the count asks for ("2 bajty", "5 bajtów").
std::string size_text(int64_t bytes, bool polish = false);
std::string mode_text(int bits, int format_tag, bool interleaved, int channels);
std::string root_text(const char (&names)[256][10], int key, int middle_c);
// Tune line and, for AKAI disc samples, the pitch line (empty otherwise).
struct TuneTexts {
  std::string tune, pitch;
};
TuneTexts tune_texts(int32_t source_format, float fine_tune, const std::string& tune_label,
                     const std::string& pitch_label);
std::string loop_mode_text(int loop_mode);

// The loop lines in red: which of start, end and mode differ from the
// sample's backup record (none without a record).
struct LoopChanges {
  bool start = false, end = false, mode = false;
};
LoopChanges loop_changes(const std::string& loop_backup, uint32_t sample, int32_t start, int32_t end, int32_t mode);

// Where a read-out's label and value are drawn; the value goes at value_x or
// 4 pixels right of its label, whichever is further right.
struct ReadoutPlace {
  int label_x = 0, value_x = 0, y = 0;
};
// Widths of a read-out's label and value in the read-out font.
struct ReadoutWidths {
  int label = 0, value = 0;
};
// The right edge of a read-out drawn at a place.
int readout_right(const ReadoutPlace& at, const ReadoutWidths& w);
// The marker read-outs ("Sample Start:" and "Sample End:"): in their column at
// x 380 (values at 450) on the rows 30 and 45 while both fit in the panel;
// in a narrower panel they wrap onto the free row 60, the start after the
// mode line (not left of the tune column at 160), the end after the start
// (not left of the loop column at loop_x), pulled left to the panel's edge
// where they would run past it.
struct MarkerPlaces {
  ReadoutPlace start, end;
};
MarkerPlaces marker_places(int panel_width, const ReadoutWidths& start, const ReadoutWidths& end, int mode_right,
                           int loop_x);

// --- the preset form

// Size line: "Size:  %i Kb" above 1023 bytes, else "Size:  %i bytes"; with
// mark_empty, an empty preset gets " !".
std::string preset_size_text(int64_t bytes, const std::string& bytes_slot, const std::string& kb_slot,
                             bool mark_empty);
// Pan in tenths of a percent: the MIDI-style value and the percentage.
int pan_midi_value(int tenths);
std::string layer_pan_text(int tenths);
std::string zone_pan_text(int tenths);
// The zone's loop word from its sample-modes generator and play mode.
std::string zone_loop_word(const ZONEDATA& z);
// "OFF", one key, or a key range from the zone's last key-switch dimension.
std::string keyswitch_text(const ZONEDATA& z, const char (&names)[256][10], int middle_c);
std::string zone_volume_text(const ZONEDATA& z);

// The zone form's read-outs: three columns of texts at x 5, 120 and 230 on
// the rows 15, 30 and 45 (the third column has none on row 45) and a column
// of read-outs at x 320, values at 390: the start override on row 15, the end
// override on row 30, the key switch on row 45. While everything fits in the
// panel (4 pixels kept at its right edge) they keep these places. In a
// narrower panel the columns move left, each as little as needed and never
// closer than 10 pixels to the text left of it on a row; where that is not
// enough the key switch takes the free place on row 45 of the third column,
// its value 4 pixels right of its label, and then the texts of a row may
// come as close as 5 pixels. Where even that does not fit, the columns are
// packed to the left and the last texts run past the edge.
struct ZoneWidths {
  int text[3][3] = {};  // [column][row]; 0 where a column has no text (the third column's row 45)
  ReadoutWidths start, end, key_switch;
};
struct ZonePlaces {
  int column[3] = {5, 120, 230};
  ReadoutPlace start, end, key_switch;
};
ZonePlaces zone_places(int panel_width, const ZoneWidths& w);

// The percent indicator's text for a progress in per mille.
std::string percent_text(int32_t per_mille);

}  // namespace vrlp::panel
