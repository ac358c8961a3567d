// HALION programs (.fxp) and banks (.fxb): the module's state, kept between
// reads for the window (labels, the sample-folder memory, the folder-dialog
// flag) and for a HALION writer (the last file's image and channel values),
// and the reader that turns a file into the bank model.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/program_samples/search.h"

class HALION {
 public:
  // The parameter-list block of HALION 3 programs: the alternates that
  // become round-robin and random dimensions.
  struct HAL_ALTERNATE {
    int32_t count = 0;
    int32_t enabled = 0;
    int32_t mode = 0;  // 0 round robin upwards, 1 downwards, 2 random
    int32_t others[7] = {};  // the block's further values, in file order
    std::vector<int32_t> values;
    std::vector<std::string> names;
  };
  static constexpr size_t MAX_ALTERNATES = 272;
  static constexpr size_t MAX_ENVELOPE_POINTS = 32;
  static constexpr size_t FOLDER_TABLE_SIZE = 2072;
  // Zero bytes behind the file image, which a writer copying parameter
  // blocks of the file relies on.
  static constexpr size_t IMAGE_SLACK = 30000;

  // Kept from the last read.
  uint32_t file_size = 0;
  std::vector<uint8_t> file_image;  // the file, then IMAGE_SLACK zero bytes
  std::string saved_path;           // the Harp text: where the program was saved
  HAL_ALTERNATE alternates;
  int32_t part_channel_values[16] = {};
  vrlp::formats::SampleFolderTable sample_folders{FOLDER_TABLE_SIZE};
  std::string file_path;     // the file being read
  int32_t version_code = 0;  // of the file read last; 0 none
  uint8_t folder_dialog_open = 0;
  std::string file_type;     // "FPCh" or "FBCh"

  // Working records of one read.
  struct PART_ENTRY {
    std::string name;  // comma-joined names of the part and its ancestors
    int32_t version = 0;
    int32_t sample_count = 0;
    int32_t depth = 0;
  };
  struct SAMPLE_ENTRY {
    std::string path;  // name 1: the sample file
    std::string name;  // name 2
    uint32_t version = 0;
    int32_t part = 0;  // the last part entry made before it
    int32_t wave = 0;
    bool extended = false;
    uint64_t params = 0;  // position of its parameter block in the image
  };
  struct WAVE_ENTRY {
    vrlp::formats::SampleLookup lookup;  // path as stored, then as found
    std::string name;
  };

  // Reads in.file (a program, or a bank when the path ends in ".fxb") into
  // in.bank. A file without "FPCh" or "FBCh" at byte 8 is refused silently;
  // a damaged one with a message; the bank is replaced only on success.
  vrlp::formats::ReadResult read(const vrlp::formats::ReadInputs& in);

  // Back to the state at program start.
  void reset();

  // Values of the file as the format reads them: the first byte is clamped so
  // that no NaN, infinity or denormal comes through, and tiny values are 0.
  static float get_float_be(const uint8_t* p);
  static float get_double_be(const uint8_t* p);
  // The cutoff curve: normalised value to Hz, or with inverse Hz to the value.
  static float map_curve(float x, bool inverse);

 private:
  struct Walk;
  bool walk(Walk& w, uint64_t start, uint64_t length, const std::string& parent, int depth);
  bool read_parameter_list(Walk& w, uint64_t pos);
};

// The program's one HALION module.
HALION& halion_module();

namespace vrlp::formats {
ReadResult read_halion(const ReadInputs& in);
}  // namespace vrlp::formats
