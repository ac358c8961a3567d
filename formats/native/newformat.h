// The reader and writer of the program's own bank format (".bank" with its
// ".smpl" sample files; layouts in formats/native/bank_image.h).
//
// The writer turns the marked presets of the bank model into the in-memory
// image (zone and sample lists, stereo pairs joined where both halves play
// alike, generator values in physical units), then writes the sample files
// and the bank file. The reader walks a bank file into the image, checks it,
// and only then replaces the bank with its presets, layers, zones and
// samples, whose audio stays in the sample files.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/format.h"
#include "formats/native/bank_image.h"
#include "formats/read_losses.h"
#include "formats/held_spans.h"
#include "model/bank_model.h"

namespace vrlp::native {

class NEWFORMAT {
 public:
  // ---- Reading

  enum class Parse {
    NotABank,  // no "RIFF" "VRLPBANK" marks: not a bank file at all
    Broken,    // a bank file whose chunks can't be used; the error says which and where
    Ok,
  };

  // The full path of the bank file being read; the sample files are looked
  // for beside it under its base name.
  std::string source_path;

  // Reads the open file into bank. A file that is not a bank, or a broken
  // one, leaves the bank as it was (the result says which); an empty bank
  // file gives an empty bank, and one whose header announces what it does
  // not hold is broken when nothing of it is left. Sample files it names and
  // could not find, and the records its header announces that it lacks or
  // skips, are told to report, when given.
  formats::ReadResult import_bank(const io::ByteSource& file, SF2& bank, Reporter* report = nullptr,
                                  int32_t language = 0);
  // Walks the whole file into image; image.path names the file. What the
  // header announces and the walk does not find, or skips, goes to losses.
  static Parse parse_bank_file(const io::ByteSource& file, SYNTH_BANK& image, std::string* error,
                               formats::ReadLosses* losses = nullptr);
  static void init_zone_record(SYNTH_ZONE& zone) { zone = SYNTH_ZONE{}; }
  static void free_bank(SYNTH_BANK& image);

  // ---- Writing

  // Sample files are started anew before they would reach this many bytes.
  uint64_t sample_file_limit = SAMPLE_FILE_LIMIT;

  // Writes the presets of in.bank that carry an export mark, every sample
  // they play and every marked sample, as "<folder>/<base>.bank" with its
  // sample files; in.path names the bank file (its extension is always
  // ".bank"). The bank is not changed.
  formats::WriteResult export_bank(const formats::WriteInputs& in);

  // The steps of export_bank, in the order it runs them.
  void collect_preset_zones(uint32_t preset);
  void collect_samples();
  void pair_stereo_samples();
  void import_samples(SYNTH_BANK& image);
  // outputs: outputs_by_sample(); entries: the places of the preset's zones in zone_list_.
  void import_zones(SYNTH_PRESET& record, uint32_t preset, const std::vector<int32_t>& outputs,
                    const std::vector<uint32_t>& entries);
  static void number_records(SYNTH_BANK& image);
  // The presets' part of number_records: each zone's sample number.
  static void number_preset_records(std::vector<SYNTH_PRESET>& presets);
  // Writes the sample files, then the bank file. False with error when a
  // file could not be written; then no new sample or bank file is left
  // behind unless renaming the finished sample files failed part way.
  // presets, when given, is asked for the presets' part of the bank file
  // once the sample files are written; else it is made from image.
  bool write_files(SYNTH_BANK& image, const std::string& target, const char* bank_extension,
                   const char* sample_extension, formats::WriteResult& result,
                   const std::function<BankFilePresets()>& presets = {});

  // A zone's generator values with its layer's, in physical units (seconds,
  // hertz, percent, ratios); flags say which were set.
  void resolve_zone_values(uint32_t layer, uint32_t zone, uint8_t flags[64], float values[64]) const;
  static int32_t round_int(float value) { return SF2::round_int(value); }
  static void write_name_chunk(io::ByteWriter& out, const std::string& text, size_t max_length = MAX_NAME);
  // Two channels, frame by frame, left first: frames = out_bytes / (2 * word).
  static void interleave(uint8_t* out, const uint8_t* left, const uint8_t* right, int code, uint32_t out_bytes);

 private:
  // One zone to write; folded into its left partner's entry once paired.
  struct ZoneEntry {
    uint8_t listed = 1, stereo = 0;
    uint32_t zone = 0, right_zone = 0;
    uint32_t layer = 0, right_layer = 0;
    uint32_t sample = 0, right_sample = 0;
    uint32_t preset = 0;
    uint8_t key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
  };
  // One sample to write; a left half joined with its right half is one entry.
  struct SampleEntry {
    uint8_t listed = 1, stereo = 0;
    uint32_t sample = 0, right_sample = 0;
    int32_t output = -1;  // its SYNTH_SAMPLE, -1 none
  };

  // positions: each listed layer's place (from 1) in the preset's list, its first.
  void build_zone(SYNTH_ZONE& out, const ZoneEntry& entry, const std::unordered_map<uint32_t, int32_t>& positions,
                  uint32_t output) const;
  // The SYNTH_SAMPLE of each model sample, -1 none.
  std::vector<int32_t> outputs_by_sample() const;
  // A zone's own loop (none: its two ends alike) inside the frames the model
  // foretells for its sample's record and in order (held_loop).
  formats::HeldSpan own_loop(const ZONEDATA& z, uint32_t sample) const;
  // Names the samples whose zones' own loops were held, once the files are written.
  void tell_held_zone_loops();
  void status(const std::string& line) const;

  const formats::WriteInputs* in_ = nullptr;
  const SF2* bank_ = nullptr;
  std::vector<ZoneEntry> zone_list_;
  std::vector<SampleEntry> sample_list_;
  // Work flags of the model's zones and samples, kept here so the bank stays as given.
  std::vector<uint8_t> zone_export_, zone_paired_, sample_listed_, sample_paired_;
  // The samples whose held loops the status list named, by kind.
  formats::HeldLoopsTold loops_told_;
};

}  // namespace vrlp::native

namespace vrlp::formats {
ReadResult read_native_bank(const ReadInputs& in);
WriteResult write_native_bank(const WriteInputs& in);
}  // namespace vrlp::formats
