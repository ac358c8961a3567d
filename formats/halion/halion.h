// HALION programs (.fxp) and banks (.fxb): the module's state, kept between
// reads for the window (labels, the sample-folder memory, the folder-dialog
// flag) and for the HALION writer (the last file's image and channel values),
// the reader that turns a file into the bank model, and the writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/kontakt/kontakt.h"
#include "formats/program_samples/search.h"
#include "model/io/chunks.h"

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

// The HALION writer: one preset as a program (version 4111), from the
// program writers' zone list (KONTAKT::EXPORT_ZONE), with the samples as WAV
// files beside it. It keeps its zone template and its export of its own; of
// source (the HALION file read last) it reads the parameter blocks and part
// channels that a bank read from a HALION file gives back.
class HalionProgramWriter {
 public:
  explicit HalionProgramWriter(const HALION& source) : source_(source) {}

  // One zone's parameter block in the list-shaped layout, at fixed places:
  // the head, list L1 with room for 32 points, trailer T1, list L2 (32
  // points), trailer T2, list L3 (64 entries) and the tail with the fields
  // from B on.
  static constexpr size_t TEMPLATE_SIZE = 3040;
  static constexpr size_t T_L1 = 68, T_T1 = 840, T_L2 = 880, T_T2 = 1652, T_L3 = 1704, T_TAIL = 2220;
  static constexpr size_t T_B = T_TAIL + 408, T_S = T_B + 318;

  // Writes preset in.preset as path (a free "(%i)" name when the file is
  // there; path becomes the name taken). False, with error, when the program
  // or a sample file could not be written (write_error() tells the errno).
  bool write_fxp(const vrlp::formats::WriteInputs& in, std::string& path, std::string* error);
  // The errno of the first file of the last write that could not be written.
  int write_error() const { return export_.write_error; }
  // The last write gave its program up for samples whose fetch brought nothing.
  bool lost_samples() const { return export_.lost_samples; }
  // The sample files the program written last names.
  const std::vector<std::string>& named_files() const { return export_.named_files; }
  // The template back to the values a new zone has.
  void reset_template();
  // The two envelopes of a zone into L1, T1, L2 and T2.
  void write_envelopes(const KONTAKT::EXPORT_ZONE& zone);
  // A zone's block of the source's HALION file (at pos of its file_image) into
  // the template, but for its root key, loops and sample start and end.
  void copy_source_parameters(uint32_t version, uint64_t pos);
  // The HaSm chunk of one zone whose sample was written as record, appended to out.
  void write_sample(vrlp::io::ByteWriter& out, const SF2& bank, const KONTAKT::EXPORT_ZONE& zone,
                    const KONTAKT::KONTAKT_SAMPLE& record);
  // The 60-byte header of a program file of file_size bytes.
  static constexpr size_t HEADER_SIZE = 60;
  static void write_header(uint8_t (&header)[HEADER_SIZE], uint64_t file_size, const std::string& program_name);
  // A 2048-byte HaPa chunk.
  void write_part(vrlp::io::ByteSink& out, const std::string& name, int32_t zones, int32_t sub_parts,
                  bool halion_source) const;
  // The Harp chunk: where the program was written.
  static void write_end(vrlp::io::ByteSink& out, const std::string& path);

 private:
  const HALION& source_;
  KONTAKT export_;  // the zone list and the samples' files of the program being written
  std::vector<uint8_t> write_template = std::vector<uint8_t>(TEMPLATE_SIZE, 0);
};

// The program's one HALION module.
HALION& halion_module();

namespace vrlp::formats {
ReadResult read_halion(const ReadInputs& in);
// The writer of the key "halion".
WriteResult write_halion(const WriteInputs& in);
}  // namespace vrlp::formats
