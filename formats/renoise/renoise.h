// The Renoise module: reads Renoise instruments (.xrni) and songs (.xrns)
// into the bank model, decodes their samples from the archive on demand,
// turns a preset into flat zone lists and velocity groups (the Tyros writer
// has its own for that), and writes presets as .xrni files. Each read and
// each write makes its own RENOISE.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/io/byte_source.h"
#include "model/sample_loader.h"
#include "platform/reporter.h"

namespace vrlp::formats {
class ZipReader;
class ReadLosses;
}

class RENOISE {
  int write_error_ = 0;  // errno of the first file of the last export that could not be written

 public:
  static constexpr int MAX_SAMPLES = 130;  // sample entries kept per instrument
  static constexpr int MAX_SPLITS = 128;   // split-map values kept per instrument
  static constexpr int MAX_POINTS = 64;    // envelope points kept per envelope
  static constexpr int KEYS = 130;         // key maps cover keys 0..129

  // ---- What a document holds (the reader keeps it all; the bank gets part)

  struct RSAMPLE {
    std::string name;
    float volume = 0;
    float panning = 0;
    int32_t finetune = 0;
    int32_t base_note = 0;
    uint8_t beat_sync = 0;
    int32_t beat_sync_lines = 0;
    std::string new_note_action;
    std::string interpolation;
    std::string loop_mode;  // lower case as read
    int32_t loop_start = 0;
    int32_t loop_end = 0;
    // The writer's: the model sample and the keys of its first entry.
    int32_t sample_index = 0;
    int32_t key_low = 0, key_high = 0;
  };

  struct ENVELOPE {
    uint8_t active = 0;
    std::string interpolation;
    uint8_t sustain_active = 0;
    int32_t sustain_pos = 0, loop_start = 0, loop_end = 0;
    std::string loop_mode;
    float decay = 0;
    struct NODES {
      std::string play_mode;
      float length = 0, value_quantum = 0;
      int32_t point_count = 0;  // as the document says
      std::array<float, 70> x{}, y{};
      int32_t points_read = 0;  // points kept, at most MAX_POINTS
    } nodes;
    struct LFO {
      std::string mode;
      float frequency = 0, amplitude = 0, dephase = 0;
    } lfo, lfo2;
  };

  struct KEY_ZONE {
    int32_t low = 0, high = 0, sample = 0;
  };

  struct INSTRDATA {
    std::string name;
    std::vector<int32_t> splits;  // sample index per key, in document order
    std::string new_note_action;
    std::vector<RSAMPLE> samples;
    ENVELOPE envelopes[5];  // volume, pan, pitch, cutoff, resonance
    int32_t filter_type = 0;
    struct {
      uint8_t active = 0;
      int32_t channel = 0;
      float delay = 0;
      int32_t program = 0, bank = 0, base_note = 0, length = 0;
    } midi;
    struct {
      int32_t channel = 0, base_note = 0;
      float volume = 0;
      uint8_t auto_assign_track = 0;
      int32_t auto_assigned_track = 0;
      uint8_t auto_suspend = 0;
      int32_t alias_instrument_index = 0;
    } plugin;
    std::vector<KEY_ZONE> key_zones;  // built from the splits
  };

  // ---- The flat zone list and the velocity groups

  // One zone of a preset, copied whole wherever the list is sorted or copied.
  struct ZONE_ENTRY {
    int32_t layer = 0;
    int32_t zone = 0;
    int32_t sample = 0;
    int32_t partner_layer = 0;
    int32_t partner_zone = 0;
    int32_t partner_sample = 0;
    int32_t key_low = 0, key_high = 0;
    int32_t vel_low = 0, vel_high = 0;
    uint8_t stereo = 0;  // plays a joined stereo pair
    uint8_t active = 0;  // working flag of each step
    uint8_t chosen = 0;  // taken in the grouping's current pass
    int32_t part = 0;    // the Renoise writer's part, 0 none
    // The Tyros writer's values of the zone (resolved, physical units), each
    // with whether the zone or its layers set it.
    float tuning = 0;       // cents
    float pan = 0;          // percent, the partner's added for a joined pair
    float attenuation = 0;  // dB, 0 or negative
    float attack = 0, decay = 0, release = 0;  // seconds
    float sustain = 100;    // level in dB above -100 (100 = full level)
    uint8_t pan_set = 0, attenuation_set = 0, attack_set = 0, decay_set = 0, sustain_set = 0, release_set = 0;
  };

  struct VOICE_ELEMENT {
    int32_t velocity = 0;  // the upper velocity the element was formed at
    std::vector<ZONE_ENTRY> zones;
    uint8_t taken = 0;
    uint8_t key_map[KEYS] = {};
    int32_t zone_count() const { return int32_t(zones.size()); }
  };

  // ---- State

  std::string file_path;
  std::vector<INSTRDATA> instruments;
  std::string doc_version;
  uint8_t is_song = 0;
  std::string document;

  std::vector<ZONE_ENTRY> zone_entries;
  std::vector<int32_t> vel_points;  // the velocity points, highest first
  std::vector<VOICE_ELEMENT> elements;  // the voice elements
  int32_t vel_low_bound = 0;
  int32_t vel_high_bound = 127;

  int32_t part_count = 0;
  // The active entries of each part in their order (part k at k - 1), as assign_parts made them.
  std::vector<std::vector<uint32_t>> part_members;
  float envelope_x[5] = {}, envelope_y[5] = {};
  int32_t envelope_point_count = 0;
  int32_t sustain_point = 0;

  // ---- Reading

  // Reads the archive in file (whose path is path) into bank. The bank is
  // replaced only when the archive could be read; otherwise error says why.
  // Samples whose audio the archive does not hold in a form read here are
  // counted in losses, in their language. A damaged FLAC stream is told
  // through report; said is the bank's memory of the damaged FLAC stream
  // said last (nullptr: every damaged stream is said).
  bool read(SF2& bank, const vrlp::io::ByteSource& file, const std::string& path, int32_t language,
            std::string* error, vrlp::formats::ReadLosses* losses = nullptr,
            vrlp::Reporter& report = vrlp::host_reporter(), std::string* said = nullptr);
  // The tag scanner: fills instruments from a document.
  void parse_xml(const std::string& text);
  static void build_key_zones(INSTRDATA& instrument);
  static bool parse_bool(const std::string& text);
  // The document's text from its first "<Envelopes>" up to its first
  // "</PluginProperties>", which a write of the bank read copies; empty when
  // either is missing.
  std::string envelope_section() const;
  // Decodes a whole Ogg Vorbis stream held in memory to interleaved 16-bit
  // little-endian PCM; false when it does not open.
  static bool decode_ogg(const uint8_t* data, size_t size, std::vector<uint8_t>& pcm, int& channels, int& rate);
  // The sample loader of Renoise banks: the sample's item of the archive at request.path.
  static void load_sample(SampleRequest& request);
  // The same from an archive already open.
  static void load_sample_from(const vrlp::io::ByteSource& archive, SampleRequest& request);

  // ---- Grouping (the bank is only read)

  void convert_zones(const SF2& bank, uint32_t preset, vrlp::Reporter& report);
  void combine_stereo(const SF2& bank, vrlp::Reporter& report);
  void sort_zones();
  void velocity_points(vrlp::Reporter& report);
  // Mode 1, 2 or 3; split_count is the save dialog's velocity-split count
  // that mode 3 divides the velocity span into.
  void voice_elements(int mode, int32_t split_count, vrlp::Reporter& report);
  static void sort_element_zones(VOICE_ELEMENT& element);
  void free_voice_elements() { elements.clear(); }

  // ---- Writing

  struct WriteEnv {
    const SF2& bank;
    const FormOptions& options;
    vrlp::formats::SampleSource& samples;
    vrlp::Reporter& report;
    int32_t bank_index = 0;  // the bank's place in the conversion's list
    // The conversion the write belongs to; nullptr: a write of its own.
    vrlp::formats::ConversionRun* run = nullptr;
    // What the bank's reader kept (a Renoise document's envelopes); nullptr: nothing.
    const vrlp::BankExtras* extras = nullptr;
  };
  struct ExportResult {
    bool ok = true;
    std::string error;              // the first failure
    int system_error = 0;           // its errno when a file could not be written
    std::vector<std::string> paths;  // the files written
    int64_t written_size = 0;
  };
  // Writes preset (1-based) as one or more .xrni files named after path.
  ExportResult export_instrument(const WriteEnv& env, int32_t preset, const std::string& path);
  void sort_for_parts();
  void assign_parts();
  // Writes one archive of the entries of part; false when it was not written
  // (cancelled: cancelled is set; failed: error says why). globals: the preset's.
  bool write_xrni(const WriteEnv& env, int32_t preset, PresetGlobals& globals, const std::string& path, int32_t part,
                  bool& cancelled, std::string* error, int64_t* size);
  void build_envelope(float attack, float hold, float decay, float sustain, float release);
  // The Instrument.xml of the export samples and split map.
  std::string instrument_xml(const WriteEnv& env, const std::string& name, const std::vector<RSAMPLE>& samples,
                             const int32_t (&split_map)[KEYS]) const;

 private:
  // path is the archive's, which names its items; losses are told in the
  // language (1 Polish); report tells of a damaged FLAC stream; said is the
  // bank's memory of the damaged stream it said so last.
  void read_samples(vrlp::formats::ZipReader& zip, const std::string& path, std::vector<SAMPLEDATA>& samples,
                    uint32_t count, int32_t language, vrlp::formats::ReadLosses* losses, vrlp::Reporter& report,
                    std::string* said) const;
  // The progress bar's slice of the current velocity point, per mille.
  int progress_base_ = 0, progress_span_ = 1000;
};


namespace vrlp::formats {
// The bank click's and the bank opener's reader of .xrni and .xrns files.
ReadResult read_renoise(const ReadInputs& in);
// The writer of the "renoise" key: preset in.preset named after in.path.
WriteResult write_renoise(const WriteInputs& in);
// Names as Instrument.xml carries them: valid UTF-8 (other bytes read as
// Windows-1252), markup characters escaped, control characters as "#".
std::string xml_text(const std::string& name);
}  // namespace vrlp::formats
