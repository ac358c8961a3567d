// FLAC audio through libFLAC: stream information, whole-stream decoding from
// a file or a memory block into interleaved PCM, and encoding of one
// sample's channels into a FLAC stream, in memory or through a sink. Each
// use makes a FLAC of its own: it holds only what its last call found.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/window_state.h"

namespace vrlp {
class Reporter;
}
namespace vrlp::io {
class ByteSink;
}

class FLAC {
 public:
  // Canonical 44-byte WAV header describing the last decoded stream.
  uint8_t header[44] = {};
  // Interleaved little-endian PCM of the last decode (8-bit data unsigned); the caller may take it.
  // A stream of a depth between whole bytes is stored at the next whole byte,
  // its values left-justified (12 bits as 16, 20 as 24): the header's bits
  // and block align tell the stored depth. Every frame that arrives is kept,
  // whatever length STREAMINFO declares (none, for a stream written to a
  // pipe): the frames are the stream, the length only a hint.
  std::vector<uint8_t> decoded;
  // The last encoded stream; the caller writes it out and resets it.
  std::vector<uint8_t> output;
  // Stream totals from STREAMINFO: its 36-bit frame count (0: none
  // declared), and the bytes that many frames take decoded.
  uint64_t total_samples = 0;
  uint64_t total_bytes = 0;
  // The decoder's own error lines, as it gave them: never shown to the user.
  std::string error_text;
  // What names a stream read from memory in the boxes (the program's title when empty).
  std::string stream_name;
  // The language of the box that says a stream is damaged (1 Polish).
  int language = 0;
  // Why a stream is refused.
  enum class Refusal { None, NoRate, ShapeChanges };
  bool refused() const { return refused_ != Refusal::None; }
  // The last whole decode met damage: the decoder's errors, or a stream it gave up on.
  bool damaged() const { return !error_text.empty() || failed_; }
  // What is wrong with the stream last read, for name in the language (1
  // Polish): "The FLAC stream <name> is damaged: its audio frames are damaged
  // or missing." or "The FLAC stream <name> cannot be used: <why>."; "" when
  // nothing is.
  std::string problem_text(int language, const std::string& name) const;
  // What STREAMINFO declared that the frames did not bear out, the frames'
  // values taken instead: their channels, depth or rate (known from the
  // first frame, so also to read_info where the bytes given reach it), and
  // their number (known to a whole decode of a stream that ended whole).
  struct HeaderFix {
    bool shape = false;
    unsigned declared_channels = 0, declared_bits = 0, channels = 0, bits = 0;
    uint32_t declared_rate = 0, rate = 0;
    bool length = false;
    uint64_t declared_frames = 0, frames = 0;
    bool empty() const { return !shape && !length; }
    // "its STREAMINFO declares 1 channel, 16 bits, 1 Hz but its frames hold
    // 1 channel, 16 bits, 22050 Hz; the frames' values are used" in the
    // language (1 Polish).
    std::string text(int language) const;
  };
  HeaderFix fix;
  // After a whole decode that met damage before the length STREAMINFO
  // declares: "20480 of its 44100 frames of audio could be decoded" in the
  // language (1 Polish); "" for a stream read whole.
  std::string partial_words(int language) const;

  // Metadata only: channels, rate, bits, block align and bytes per second;
  // the header's data size stays 0. True once STREAMINFO is read, whatever
  // follows it within the bytes given. Where the bytes given reach the first
  // frame, its channels, depth and rate win over STREAMINFO's (the frames are
  // what decodes); decode does the same, and notes it in fix, which the
  // caller tells (flac_read_note): a stream read whole is no damaged one. A
  // stream with no rate in STREAMINFO or its frames, or whose frames change
  // their channels or depth midway, is refused: false, the header zero. With
  // file null the stream is read from memory.
  // A damaged stream is told through report, the caller's: in one box with
  // the program's title, in the language, naming a stream in memory by
  // stream_name (or else the title); not while report has a progress list
  // shown, where the lines the caller puts out tell it (flac_read_note).
  // A stream is read more than once (its information, then its data, then
  // again for playing): said names the stream last shown for the bank it is
  // read for (BankExtras::flac_damage_said), which is not shown again until another
  // damaged stream has been; nullptr: every damaged stream is shown.
  bool read_info(const char* file, const uint8_t* memory, size_t size, vrlp::Reporter& report,
                 std::string* said = nullptr);
  // The whole stream into `decoded`, with the header's data size.
  bool decode(const char* file, const uint8_t* memory, size_t size, vrlp::Reporter& report,
              std::string* said = nullptr);
  // Encodes one or two channels of bits code 16, 24, 32, BITS_FLOAT32 or
  // BITS_FLOAT64 into `output`; an empty output means the encoder refused.
  void encode(const FormOptions& form, const uint8_t* left, const uint8_t* right, uint32_t left_bytes,
              uint32_t right_bytes, int bits, uint32_t rate);
  void reset_output() { output.clear(); output.shrink_to_fit(); }

  uint16_t channels() const;
  uint32_t rate() const;
  uint32_t bytes_per_second() const;
  uint16_t block_align() const;
  uint16_t bits() const;
  uint32_t data_size() const;

  void reset() { *this = FLAC{}; }

 private:
  bool cut_ = false;  // the last whole decode ended inside a frame
  Refusal refused_ = Refusal::None;
  unsigned refused_from_[2] = {}, refused_to_[2] = {};  // channels and depth, for ShapeChanges
  int first_status_ = -1;  // the decoder's first error
  bool failed_ = false;    // the decoder gave up on a whole decode, saying no error
  std::string refusal_words(int language) const;
  bool run_decoder(const char* file, const uint8_t* memory, size_t size, bool whole, vrlp::Reporter& report,
                   std::string* said);
};

// What a whole decode of the stream name found wrong, as the status line
// that tells it in the language (1 Polish): the stream refused
// (FLAC::problem_text), its audio read in part (audio_read_in_part), damage
// where no length tells how much is missing (FLAC::problem_text), or else a
// header its frames corrected ("<name>: its STREAMINFO declares ... but its
// frames hold ...; the frames' values are used."); "" when nothing.
std::string flac_read_note(int language, const std::string& name, const FLAC& flac);

// Encodes as FLAC::encode does, straight into sink as the encoder makes the
// stream, converting the words a block at a time. False when the encoder
// refused or the sink failed; what reached the sink is then no whole stream.
bool encode_flac(vrlp::io::ByteSink& sink, const FormOptions& form, const uint8_t* left, const uint8_t* right,
                 uint32_t left_bytes, uint32_t right_bytes, int bits, uint32_t rate);
