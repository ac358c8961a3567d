// Downloadable Sounds collections (RIFF form "DLS "): the reader of Level 1
// and Level 2 files and the Level 2 writer. One sample per wave, one preset
// with one layer per instrument, one zone per region.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/dls_giga/giga.h"
#include "formats/format.h"
#include "model/io/chunk_image.h"

class DLS {
 public:
  // The DLS level of the file read last: 1, 2 or 12 (articulation of both
  // levels); 0 while reading and for a file without instruments.
  int32_t level_read = 0;
  // The program's: set while any DLS file is being written (the bank list
  // and the preset tree stay as they are meanwhile), and set by the window
  // to cut the audition's write short.
  static inline uint8_t busy = 0;
  static inline uint8_t abort_audition = 0;

  // Reads the open file into in.bank. A file that is not a RIFF "DLS " form
  // is refused silently; a damaged one gets a message naming what is broken.
  // The bank is unchanged unless the read succeeds.
  vrlp::formats::ReadResult read(const vrlp::formats::ReadInputs& in);

  // Writes the presets and samples carrying the export mark as one Level 2
  // collection at in.path; ids come from ids.collection_id, which counts up
  // (the registered writer takes the run's ids, see write_dls).
  // A conversion never replaces a file: an existing name gets the first free
  // "(%i).dls" variant (returned in the result's path). The audition's file
  // (in.temporary) is written where asked and stops early when
  // abort_audition is set; an incomplete file is removed.
  vrlp::formats::WriteResult write(const vrlp::formats::WriteInputs& in, GIGA& ids);

  // The filter cutoff: a DLS cutoff (absolute pitch in cents, as a
  // SoundFont's) to Hz, or Hz to cents with inverse; the frequency is held
  // to 20..20000 Hz either way.
  static double map_cutoff(double value, bool inverse);
  // Nearest integer; exact halves go toward zero (connection-block values).
  static int32_t round_value(double x);
  // The envelope stages whose time follows the key and lies, at key 60,
  // past what a SoundFont holds (the key number's connections state the
  // time for key 0): held to that range, counted, the first described.
  struct TrackedTimesHeld {
    uint32_t count = 0;
    int stage = -1;          // the first one's slot
    double time = 0, held = 0;  // its time at key 60 and what it was held to, in timecents
  };
  // Turns one "art1"/"art2" chunk body into generator slots of a zone. False
  // (with why set) when its connection blocks run past the body.
  static bool convert_articulation(const uint8_t* body, uint64_t size, ZONEDATA& zone, std::string& why,
                                   TrackedTimesHeld* held = nullptr);

  void reset() { *this = DLS{}; }

 private:
  // The reader's chunk image: the file up to the wave pool byte for byte,
  // from there on list headers and chunks without the wave data.
  vrlp::io::ChunkImage image_;
  uint32_t capacity_ = 0;
  uint64_t file_size_ = 0;
  // The lists' headers in the file and where each ends as declared.
  uint64_t wave_pool_file_ = 0, wave_pool_after_ = 0;
  uint64_t instruments_file_ = 0, instruments_after_ = 0;
  bool has_wave_pool_ = false, has_instruments_ = false;
  // The pool table ("ptbl"): a region's wave link is an entry of it, which
  // gives where its wave's list lies from the start of the wave pool's
  // contents. Without the chunk the links count the pool's waves in order.
  bool has_pool_table_ = false;
  std::vector<uint32_t> cues_;

  struct Parse;  // what a read builds before it replaces the bank

  void grow_buffer(uint64_t needed);
  bool read_wave_pool(Parse& p);
  bool read_instruments(Parse& p);
  void read_info(Parse& p);
};

namespace vrlp::formats {
// The registered reader and writer: each read has a module of its own; a
// write takes its ids from the conversion run's GIGA (the one lent to the
// run, or the run's own).
ReadResult read_dls(const ReadInputs& in);
WriteResult write_dls(const WriteInputs& in);
}  // namespace vrlp::formats
