// The Yamaha Tyros module: reads a custom voice (.tvn) into the bank model
// and writes presets as voices; each read and each write makes its own
// TYROS. A voice file is a run of big-endian chunks: NHDR, NVST (name and
// settings), NTVC (up to eight elements), one NWIF key map per element and
// one NWDT per sample with 16-bit big-endian audio.
#pragma once
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/held_spans.h"
#include "formats/program_samples/written_runs.h"
#include "formats/read_losses.h"
#include "formats/renoise/renoise.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/io/byte_sink.h"
#include "platform/reporter.h"

namespace vrlp::formats {
// The Tyros save dialog's voice options (its "TYROS_TEMPLATE" panel), kept
// in the dialog's choices.
struct TyrosOptions {
  int32_t fixed_pitch = 0;     // "Fixed Pitch Sample"
  int32_t split_velocity = 1;  // "Split velocity range:"
  int32_t split_count = 8;     // its count, 1..32
  int32_t velocity_low = 0;    // the dialog's velocity pair
  int32_t velocity_high = 0;
};
}  // namespace vrlp::formats

class TYROS {
 public:
  static constexpr int ELEMENTS = 8;
  static constexpr size_t NHDR_SIZE = 64, NVST_SIZE = 88, NTVC_SIZE = 1050, NWIF_SIZE = 3280, NWDT_HEAD = 60;
  static constexpr size_t BLOCK = 129;        // one element block of NTVC
  static constexpr size_t FIRST_BLOCK = 18;   // its offset in the NTVC chunk (head included)
  static constexpr size_t SETTINGS = 56;      // NVST's settings block
  static constexpr uint64_t FIRST_NWIF = NHDR_SIZE + NVST_SIZE + NTVC_SIZE;

  // A value table: (parameter value 0..127, physical value) pairs.
  struct Pair {
    double value, physical;
  };
  enum Table { LEVEL, ATTACK, DECAY, SUSTAIN, RELEASE };
  // Physical value of a parameter value, or (reverse) the parameter value of a physical one.
  static double interpolate(Table table, double x, bool reverse = false);
  static uint32_t pack7(uint32_t v);
  static uint32_t swap32(uint32_t v);
  static uint16_t swap16(uint16_t v);

  // ---- What the read file held (keep_for_write hands the writer's part on)

  struct NWDT_HEAD_RECORD {
    uint64_t position = 0;      // of the chunk's id
    uint8_t head[NWDT_HEAD] = {};  // the first 60 bytes, fields as in the file
  };
  uint8_t nhdr[NHDR_SIZE] = {};
  uint8_t nvst[NVST_SIZE] = {};
  uint8_t ntvc[NTVC_SIZE] = {};
  std::vector<std::array<uint8_t, NWIF_SIZE>> nwif;
  std::vector<uint32_t> nwif_entries;  // the entries each NWIF chunk really holds
  std::vector<NWDT_HEAD_RECORD> heads;
  uint8_t voice_code[8] = {};

  // ---- Writer state

  // Sample ids of written files. A conversion draws them from one generator
  // for the whole run, seeded from the clock once (write_tyros hands it in);
  // tests seed this one.
  std::mt19937 ids;
  int32_t source_format = 0;  // of the bank being written

  // The samples of the file being written, NWDT by NWDT: a sample head
  // holds one loop, root key, tuning and pitch mode, so a sample is written
  // once for each set of these its zones play (a joined stereo pair as one
  // sample), a sample's copies one after another. The zones of the file's
  // elements, in order, are written as copies.of_play.
  vrlp::formats::SampleCopies copies;
  // The element values the writer derives from its zones.
  struct ElementValues {
    int32_t key_low = 127, key_high = 0, vel_low = 127, vel_high = 0;  // of its zones
    int32_t top = 127, bottom = 1;  // the velocity layer written
    float pan = 0, level = -100, attack = 0, decay = 0, sustain = 100, release = 0;
    int32_t coarse = 0;
    float fine = 0;
    uint8_t level_byte = 127, pan_byte = 64, coarse_byte = 64, fine_byte = 64;
    uint8_t attack_byte = 127, decay_byte = 127, sustain_byte = 127, release_byte = 127;
  };

  // ---- Reading

  // Reads the voice in file (whose path is path) into bank; the bank is
  // replaced only when the file is a Tyros voice, otherwise error says why.
  // What the voice announces and the bank lacks is counted in losses.
  bool read(SF2& bank, const vrlp::io::ByteSource& file, const std::string& path, int32_t language,
            std::string* error, vrlp::formats::ReadLosses* losses = nullptr);
  // What a later write of the bank just read takes from the file (the NVST
  // and NTVC chunks), into the reader's extras.
  void keep_for_write(vrlp::BankExtras& extras) const;

  // ---- Writing (the bank is only read)

  struct WriteEnv {
    const SF2& bank;
    const FormOptions& options;
    const vrlp::formats::TyrosOptions& choices;
    vrlp::formats::SampleSource& samples;
    vrlp::Reporter& report;
    // What the bank's reader kept (a Tyros voice's chunks); nullptr: nothing.
    const vrlp::BankExtras* extras = nullptr;
    // The conversion the files belong to (nullptr: a run of the call's own)
    // and the bank's place in its list: a sample this conversion has
    // written once is copied from that earlier file.
    vrlp::formats::ConversionRun* run = nullptr;
    int32_t bank_index = 0;
  };
  struct WriteResult {
    bool ok = true;
    std::string error;
    int system_error = 0;  // the errno when a file could not be written
    bool said = false;     // error is in the status list already
    std::vector<std::string> paths;
    int64_t written_size = 0;
  };
  WriteResult write(const WriteEnv& env, int32_t preset, const std::string& path);
  // One voice file of the elements first .. first + count - 1 into out (patched at the end).
  bool write_file(const WriteEnv& env, vrlp::io::ByteSink& out, size_t first, size_t count, int32_t preset,
                  std::string* error, bool& cancelled);
  void element_parameters(const WriteEnv& env, size_t first, size_t count, int32_t preset,
                          std::vector<ElementValues>& values);
  void write_element_maps(vrlp::io::ByteSink& w, size_t first, size_t count) const;

 private:
  uint32_t next_id(std::vector<uint32_t>& taken);
  uint8_t code_[8] = {};                 // the voice code of the files being written
  const SF2* sources_ = nullptr;         // the bank being written
  std::vector<uint32_t> work_ids_;       // the id of each copy
  // What each zone of the file's elements plays, in order (element_parameters).
  std::vector<vrlp::formats::PlayedSample> plays_;
  std::vector<uint64_t> copy_bytes_;     // the audio bytes of each copy written
  // The read voice's NVST and NTVC chunks of the bank being written; nullptr:
  // the bank is no Tyros voice read, the defaults are written.
  const uint8_t* read_nvst_ = nullptr;
  const uint8_t* read_ntvc_ = nullptr;
  RENOISE grouping_;  // the preset's zones and voice elements
  // The global layer and zones of the preset being written, found once for all its files.
  PresetGlobals* globals_ = nullptr;
  // The samples earlier files of the conversion hold, and those of the file being written.
  vrlp::formats::WrittenRuns* written_ = nullptr;
  vrlp::formats::WrittenRuns::Pending pending_;
  // Of the file being written: its samples that bring audio, and those whose
  // fetch brought none.
  size_t file_heard_ = 0;
  size_t file_missed_ = 0;
};

namespace vrlp::formats {
ReadResult read_tyros(const ReadInputs& in);
WriteResult write_tyros(const WriteInputs& in);
}  // namespace vrlp::formats
