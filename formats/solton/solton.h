// Solton MS sounds (.snd): a run of MIDI System Exclusive messages that load
// one multisampled sound into the keyboard's sample memory. First the sample
// data, 64 words per message, then one parameter message with the sound's
// name, its key-region table and a 116-byte record per region.
//
// A read's module keeps the decoded sample memory and where the parameter
// message and the region records lie in the bank image; the bank read keeps
// a copy of it (its reader data), from which the sample loader serves the
// sound's samples and the sound editor reads the records back from the image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"

namespace vrlp::formats::snd {

// The keyboard's sample memory: 16-bit words of which the top 12 bits count,
// in two banks; every start and loop address lies on a 256-word page.
constexpr uint32_t MEMORY_WORDS = 262144;
constexpr uint32_t BANK2_WORD = 0x20000;
constexpr uint32_t PAGE = 256;
constexpr uint32_t BLOCK_WORDS = 64;  // words per data message
constexpr size_t DATA_MESSAGE = 138;
constexpr size_t HEAD = 7;            // 0xF0, five id bytes, the message type
constexpr size_t RECORD = 116;        // one region record
constexpr size_t NAME = 8;            // the sound's name
constexpr int FILE_REGIONS = 64;      // region records a reader takes at most
constexpr uint8_t TYPE_PARAMETERS = 0x00, TYPE_DATA = 0x06;
constexpr uint8_t RECORD_BASE = 0x4E;  // byte 12 of a record: where its shifted fields start
// The keyboard plays its sample memory this many cents above 44,100 Hz: the
// writer takes them off the tuning of other formats' samples, and the reader
// adds them to the tuning it reads, so that a sound plays as the keyboard plays it.
constexpr int KEYBOARD_CENTS = 21;

// Record offsets (shifted fields are read at their offset + byte 12 - 0x4E).
enum : int {
  R_LOOP_START = 23,  // two bytes: loop start bits 8..14, 15..17 (bit 2: the bank bit)
  R_START = 27,       // start bits 8..14
  R_START_END = 28,   // start bits 15..16, end bits 8..12
  R_END = 29,         // end bits 13..16, 0x10
  R_FINE = 31,        // magnitude, sign
  R_COARSE = 33,      // magnitude, sign
  R_MODULATION = 38,
  R_VOLUME = 44,
  R_VELOCITY = 71,
  R_PAN = 74,
  R_VOLUME_ENVELOPE = 16,  // offset of the volume-envelope block (unshifted)
  R_FILTER_ENVELOPE = 18,  // offset of the filter-envelope block, 0 none (unshifted)
};

// ---- Words: a 12-bit code in two 7-bit bytes, the value's top 12 bits complemented.

uint16_t encode_word(int16_t value);  // the 12-bit code of value
int16_t decode_word(uint16_t code);   // low 4 bits always 0
void put_word(uint8_t* dst, int16_t value);
int16_t get_word(const uint8_t* src);

// ---- Signed bytes: magnitude and sign.

void put_signed(uint8_t* dst, int value);  // value limited to -128..127
int get_signed(uint8_t magnitude, uint8_t sign);

// The editor's and the writer's rounding: to the nearest integer, an exact
// half toward zero (2.5 gives 2, -2.5 gives -2).
int32_t NearestInt(double x);

// ---- Pan: a left level in bits 3..5 and a right level in bits 0..2.

uint8_t pan_code(int pan);      // pan -63..63
int pan_of_code(uint8_t code);  // -63, -50 ... 50, 63; 0 for the centre and unknown codes

// ---- The parameter message

// Address fields of a region record, as 256-word page addresses in words.
struct RecordAddresses {
  uint32_t start = 0, loop_start = 0, end = 0;
};
void put_addresses(uint8_t* record, const RecordAddresses& a);

// A region record within a bank image: reads its fields, shifted ones at
// their offset plus (byte 12 - 0x4E); bytes outside the image read as 0.
class RecordView {
 public:
  RecordView(const std::vector<uint8_t>& image, uint64_t pos, uint64_t size);
  uint8_t at(int offset) const;          // unshifted
  uint8_t shifted(int offset) const;     // shifted
  RecordAddresses addresses() const;     // bank bit applied to all three
  int fine() const;                      // 1/128 semitone, as stored
  int coarse() const;
  std::string name() const;              // bytes 1..7, masked to 7 bits

 private:
  const std::vector<uint8_t>& image_;
  uint64_t pos_, size_;
  int shift_;
};

// The root key a coarse value stands for (53 - coarse), limited to 0..127.
int root_of_coarse(int coarse);
// Cents of a stored fine tune; 127 stands for 128 (100 cents).
float cents_of_fine(int fine);

// Volume and filter envelope values as the editor keeps them.
struct Envelope {
  char type = 'r';  // 'r' Release, 'z' Attack + Release, 'x' Attack + Decay + Sustain
  int16_t initial = 127, attack = 127, decay_level = 127, decay = 127, sustain = 127, release = 127;
};
// The volume envelope of a record (block at byte 16).
Envelope read_volume_envelope(const RecordView& r);
// The filter envelope (type 'x'); false when the record has none.
bool read_filter_envelope(const RecordView& r, Envelope& e);

// ---- Reading

// Where a sound's parts lie in its file, found by the scan.
struct Layout {
  bool has_parameters = false;
  uint64_t parameters = 0;       // position of the parameter message
  int regions = 0;               // 0..64
  std::vector<uint64_t> records; // position of each region record
  std::vector<uint8_t> keys;     // highest key of each region
};

}  // namespace vrlp::formats::snd

// The Solton MS module: what one read found in a sound.
class SOLTON {
 public:
  // The sample memory up to the last word the sound's data messages fill;
  // the words beyond it, up to MEMORY_WORDS, are silent.
  std::vector<int16_t> FSoltonMemory;
  uint32_t FSoltonParamPos = 0;   // of the parameter message in the bank image
  bool FSoltonHasParams = false;  // a parameter message was found (it may lie at 0)
  uint16_t FSoltonRegionCount = 0;
  uint32_t FSoltonRecordPos[vrlp::formats::snd::FILE_REGIONS] = {};

  void reset() { *this = SOLTON{}; }

  // Decodes every data message of image into memory (as far as the last
  // word they fill); the layout says where the parameter message lies.
  // Error: why the parameter message can't be used.
  static bool scan(const std::vector<uint8_t>& image, std::vector<int16_t>& memory, vrlp::formats::snd::Layout& layout,
                   int32_t language, std::string* error);
  // The whole file's bytes; false when it can't be read whole.
  static bool load_solton_snd_file(const vrlp::io::ByteSource& file, std::vector<uint8_t>& image, int32_t language,
                                   std::string* error);
  // Builds bank from a sound's bytes (one preset, one layer, a zone per
  // region, a sample per distinct piece of memory); the bytes become the
  // bank image and a copy of the module its reader data. The bank and the
  // module change only when the table is sound.
  bool read_solton_snd(SF2& bank, std::vector<uint8_t> image, int32_t language, std::string* error);
  // The samples whose loops the last read read changed (moved inside the
  // sample, or left out for having no length), for the bank's extras.
  vrlp::formats::ReadLosses loop_names = vrlp::formats::ReadLosses(0);
  // Both, on an open file.
  bool read(SF2& bank, const vrlp::io::ByteSource& file, int32_t language, std::string* error);
  // The audio of a sample of the sound: its words from the memory.
  void load_sample(SampleRequest& request) const;
  // The module a bank read from a sound keeps; nullptr for any other bank.
  static const SOLTON* of(const SF2& bank) { return bank.reader_data.get<SOLTON>(); }
};

namespace vrlp::formats {
ReadResult read_solton(const ReadInputs& in);
}  // namespace vrlp::formats
