// SampleTank instruments: a header ".sth", an instrument file ".sti" and the
// wave data ".stw", three files with one base name. An instrument maps every
// key to a group of up to 8 velocity splits, each playing up to two elements
// (A and B) that name samples of the wave data; a group names one
// articulation record (pitch, filter, envelopes, LFO and a modulation list).
// Instruments are read and written; numbers are little-endian.
#pragma once
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/format.h"
#include "model/bank_model.h"

class SAMPLETANK {
 public:
  // ---- Layout

  static constexpr uint32_t HEADER_SIZE = 2926;   // the whole ".sth" file
  static constexpr uint32_t INSTRUMENT_HEAD = 304;  // ".sti" bytes before the groups
  static constexpr uint32_t GROUP_SIZE = 256;
  static constexpr uint32_t ENTRY_SIZE = 32;
  static constexpr uint32_t NAME_FIELD = 128;
  static constexpr int SPLITS = 8;
  static constexpr int CONTROLLERS = 4;
  static constexpr uint32_t ARTICULATION_WORDS = 38;  // plus 6 a modulation entry
  static constexpr uint32_t MODULATION_WORDS = 6;
  static constexpr int COMPRESSED_HEAD = 516;         // bytes before the coded bytes of compressed data
  // Sample numbers of a group are 16-bit and a read sample table is doubled
  // for stereo splitting; more samples than this cannot be referred to.
  static constexpr uint32_t MAX_SAMPLES = 32000;

  // The header file (only the fields that are read or written).
  struct Header {
    uint8_t id[8] = {};
    std::string copyright;  // ICOP, offset 18
    int8_t value86 = 0;
    float controllers[CONTROLLERS] = {};
    float controller_table[4][8] = {};
    std::string comment1, comment2;
    std::string controller_names[CONTROLLERS];
    std::string controller_short_names[CONTROLLERS];
    std::string names[32];
    // p holds HEADER_SIZE bytes (a short file zero-filled).
    static Header decode(const uint8_t* p);
    // The header the writer makes: the values of the layout table.
    static Header written(const uint8_t id[8]);
    void encode(uint8_t* p) const;  // HEADER_SIZE bytes
  };

  // The 304 bytes that open the instrument file.
  struct InstrumentHead {
    uint16_t version = 0x101;
    uint8_t name[NAME_FIELD] = {};
    uint32_t samples = 0, articulations = 0, groups = 0;
    uint32_t wave_size = 0, body_size = 0;
    uint8_t key_map[128] = {};
    static InstrumentHead decode(const uint8_t* p);
    void encode(uint8_t* p) const;
  };

  // One group record: a run of keys with one layout of velocity splits.
  struct GroupRecord {
    int32_t exclusive = -1;
    int32_t word1 = 1;
    int32_t top[SPLITS] = {};
    int32_t elements = 1;
    int32_t sample_a[SPLITS] = {}, sample_b[SPLITS] = {};  // from 1, 0 none
    float volume_a[SPLITS] = {}, volume_b[SPLITS] = {};    // dB
    float pan = 0.5f;                                      // 0 left, 1 right
    int32_t root = 60;
    int32_t articulation = 0;
    static GroupRecord decode(const uint8_t* p);  // a float that is no finite number reads as neutral
    void encode(uint8_t* p) const;
  };

  // An articulation record as its words: 32 fixed words, the modulation
  // entries, 6 more words. Compared and written word by word.
  struct Articulation {
    std::vector<uint32_t> words;
    float f(uint32_t w) const;
    int32_t i(uint32_t w) const { return int32_t(words[w]); }
    void set_f(uint32_t w, float v);
    void set_i(uint32_t w, int32_t v) { words[w] = uint32_t(v); }
    uint32_t modulations() const;  // word 31, within the record
    // Appends an entry after the last one and counts it in words 30 and 31.
    void append(int32_t source, int32_t destination, float amount, int32_t extra1 = 0, float extra2 = 0.0f);
    // The record's words as written: 38 + 6 n.
    uint32_t size_words() const { return ARTICULATION_WORDS + MODULATION_WORDS * modulations(); }
    // Room for max_entries modulation entries, every word zero.
    static Articulation empty(uint32_t max_entries);
  };

  struct SampleEntry {
    int32_t compressed = 0;
    int32_t channels = 1;
    uint32_t rate = 44100;
    uint32_t bytes = 0;
    int32_t end_frame = 0;
    int32_t loop_start = -1;
    uint8_t id[8] = {};
    static SampleEntry decode(const uint8_t* p);
    void encode(uint8_t* p) const;
  };

  // ---- Numbers

  // The 15-point piecewise-linear map between stored cutoff values and hertz.
  static double interpolate(double x0, double y0, double x1, double y1, double x);
  static double cutoff_to_hz(double stored);
  static double hz_to_cutoff(double hz);
  // Decodes compressed wave data: coded holds what the file gave (at most the
  // stored byte count count), the result as many 16-bit samples as there are
  // bytes, interleaved for two channels; positions past end_frame and past
  // the coded bytes are 0.
  static std::vector<int16_t> decode_compressed(const uint8_t* coded, size_t coded_size, uint32_t count,
                                                int channels, int32_t end_frame);
  static const int16_t* coarse_deltas();  // 32
  static const int16_t* fine_deltas();    // 256

  // ---- What a read found (each read makes its own SAMPLETANK)

  // The header's part controllers of the instrument read.
  float controllers[CONTROLLERS] = {};
  std::string controller_names[CONTROLLERS];
  std::string controller_short_names[CONTROLLERS];
  float controller_table[4][8] = {};
  int8_t value86 = 0;
  uint8_t version_major = 0, version_minor = 0;

  // ---- What the writes of one conversion share (the run's state)

  struct RunState {
    // The run identifier: 16 random bytes drawn on first use; every file and
    // sample entry written gets its first 8 bytes, then its first word counts up.
    void next_id(uint8_t out[8]);
    // The instrument name field's filler bytes.
    uint8_t name_noise() { return uint8_t(name_noise_() % 255); }

   private:
    std::array<uint8_t, 16> id_{};
    bool id_drawn_ = false;
    std::minstd_rand name_noise_{1};
  };

  // ---- Reading

  // Reads the instrument whose ".sth" is in.file at in.path, its ".sti" and
  // ".stw" beside it, into in.bank (with a SAMPLETANK of its own); the bank
  // stays as it was when it fails.
  static vrlp::formats::ReadResult read(const vrlp::formats::ReadInputs& in);
  // The same with the instrument file's bytes given, whether the wave data
  // exists and its size; samples whose audio the wave data does not hold, and
  // zones naming samples the instrument lacks, are told in one status line.
  vrlp::formats::ReadResult read_instrument(const vrlp::formats::ReadInputs& in, std::vector<uint8_t> instrument,
                                            bool wave_present, uint64_t wave_size = UINT64_MAX);
  // The samples' audio from the ".stw" beside the ".sth" of request.path.
  static void load_sample(SampleRequest& request);
  // Renames the samples of a bank just read by the three naming options.
  static void name_samples(SF2& bank, const FormOptions& options);

  // ---- Writing

  // Writes preset in.preset as an instrument at in.path (".sth"), or at the
  // first free "(%i).sth" name when that file exists. The run identifier
  // and the name filler continue from the conversion's earlier writes.
  static vrlp::formats::WriteResult write(const vrlp::formats::WriteInputs& in);

  // One zone that plays a key: its velocity range, where it comes from and its pan.
  struct KeyEntry {
    int vel_low = 0, vel_high = 127;
    int32_t layer = -1, zone = -1;
    int32_t sample = -1;
    int32_t pan = 0;
  };
  // One velocity split of a key: its range and the entries playing A and B (-1 none).
  struct Split {
    int vel_low = 0, vel_high = 127;
    int a = -1, b = -1;
  };
  struct KeyRecord {
    std::vector<KeyEntry> entries;  // at most MAX_KEY_ENTRIES
    std::vector<Split> splits;
    // What two keys must share to be one group, as plain numbers.
    std::vector<int32_t> serialised() const;
  };
  static constexpr size_t MAX_KEY_ENTRIES = 40;
  struct SplitStats {
    int runs = 0;     // velocity runs before the 8-split limit
    int letters = 0;  // the most entries sounding at one velocity
  };
  // Rebuilds a key's splits from its entries (gaps take the split below,
  // more than 8 runs merge the lowest, more than two entries keep the first two).
  static SplitStats build_splits(KeyRecord& key);
};
