/*
 * Replaces a bank's audio with test material, either one given WAV file or generated sine tones.
 * The sine tool walks the zones layer by layer, derives a note from the layer number and the
 * release split, and has sine_data render it in the sample's own layout. The result goes into a
 * new file for samples that own one, or over the existing bytes of the bank file. done_flag ties
 * the walk together: the first zone to reach a sample decides its tone.
 */
#include "app/tools/test_samples.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/io/byte_sink.h"
#include "model/io/endian.h"

namespace vrlp::tools {

namespace {

// Bytes of audio in the sine file: 250 frames of 4 bytes. The header and the sample record both
// depend on it.
constexpr uint32_t kSineFileData = 1000;

bool valid_sample(const SF2& bank, uint32_t i) { return i < bank.sample_count && i < bank.samples.size(); }

// The user confirmed that these files are replaced.
bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return vrlp::io::write_file_atomically(path, bytes, nullptr, vrlp::io::Existing::Replace);
}

bool regular_file(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes data at offset inside the existing regular file path, never past
// its end (a range outside the file would grow it with the tone).
bool write_in_place(const std::string& path, int64_t offset, const std::vector<uint8_t>& data) {
  // Opened without O_CREAT or O_TRUNC, so a missing file is an error and the bytes around the
  // range survive. O_NOFOLLOW refuses a path whose last part is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  // Checked on the open descriptor, so the answer concerns the very file that gets written. In a
  // file of 100 bytes, 56 bytes at offset 44 are accepted and 57 are refused.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && offset >= 0 &&
            uint64_t(offset) + data.size() <= uint64_t(st.st_size);
  size_t done = 0;
  while (ok && done < data.size()) {
    // pwrite may take fewer bytes than asked, so the loop goes on from done. A result of 0 counts
    // as failure, as it would otherwise loop forever. After a failure, bytes already written stay
    // in the file.
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

// b must hold at least 44 bytes. The sizes have to agree: 1036 is the 36 header bytes after the
// RIFF size field plus 1000 of data, and 176400 is 44100 frames of 4 bytes.
void put_header(std::vector<uint8_t>& b) {
  using namespace vrlp::io;
  std::memcpy(b.data(), "RIFF", 4);
  put_u32le(b.data() + 4, 1036);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put_u32le(b.data() + 16, 16);
  put_u16le(b.data() + 20, 1);
  put_u16le(b.data() + 22, 2);
  put_u32le(b.data() + 24, 44100);
  put_u32le(b.data() + 28, 176400);
  put_u16le(b.data() + 32, 4);
  put_u16le(b.data() + 34, 16);
  std::memcpy(b.data() + 36, "data", 4);
  put_u32le(b.data() + 40, kSineFileData);
}

// The record of a sample whose own file now holds the sine file.
void describe_sine_file(SAMPLEDATA& s) {
  s.data_offset = 44;
  s.data_bytes = int32_t(kSineFileData);
  s.rate = 44100.0f;
  s.bits = 16;
  s.file_kind = 0;
  s.encoding = 1;
  s.bytes_per_sample = 4;
  s.interleaved = 1;
  s.channels = 2;
  s.stereo_role = 0;
  s.partner = 0;
}

void put16(int16_t v, bool big_endian, uint8_t* out) {
  const uint16_t u = uint16_t(v);
  out[big_endian ? 1 : 0] = uint8_t(u);
  out[big_endian ? 0 : 1] = uint8_t(u >> 8);
}

}  // namespace

int32_t sine_note(int32_t layer, bool release_zone) { return (release_zone ? 60 : 48) + layer; }

float note_frequency(int32_t note) {
  // Note 57 is the 440 Hz reference, so note 48 gives about 261.6 Hz and note 60 about 523.3 Hz.
  // High layers leave the range: layer 84 without a release split gives note 132 and falls back to
  // 440.
  if (note < 0 || note > 131) return 440.0f;
  return float(440.0 * std::pow(2.0, (note - 57) / 12.0));
}

bool is_release_zone(const ZONEDATA& zone) {
  for (const auto& d : zone.dims)
    if (d[0] == DIM_RELEASE_TRIGGER && d[1] >= 64) return true;
  return false;
}

bool encode_value(double x, int bits, bool big_endian, int format_tag, uint8_t* out) {
  auto put = [&](uint64_t v, int bytes) {
    // Takes the bytes of v from the lowest up and, for big-endian, fills out from its last
    // position backwards.
    for (int k = 0; k < bytes; ++k) out[big_endian ? bytes - 1 - k : k] = uint8_t(v >> (8 * k));
  };
  switch (bits) {
    case 8:
      // Little-endian 8-bit data is unsigned around 128, big-endian is signed: silence is 128 in
      // the first and 0 in the second, full level 255 and 127.
      out[0] = big_endian ? uint8_t(int8_t(SF2::round_int(x * 127))) : uint8_t(SF2::round_int(x * 127) + 128);
      return true;
    case 16: put16(int16_t(SF2::round_int(x * 32767)), big_endian, out); return true;
    case 24: put(uint32_t(SF2::round_int(x * 8388607)) & 0xFFFFFFu, 3); return true;
    case 32:
      if (format_tag == 3) {
        const float f = float(x);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put(u, 4);
      } else {
        // Integer samples of 32 bits carry a 24-bit value in their upper three bytes; the lowest
        // byte is always 0.
        put(uint32_t(SF2::round_int(x * 8388607)) * 256u, 4);
      }
      return true;
    case 64: {
      uint64_t u;
      std::memcpy(&u, &x, 8);
      put(u, 8);
      return true;
    }
    default: return false;
  }
}

std::vector<uint8_t> sine_data(const SAMPLEDATA& s, uint32_t byte_count, float f, bool release_zone) {
  std::vector<uint8_t> buf(size_t(byte_count) + 8, 0);
  const int width = s.bits / 8;
  const bool big = s.file_kind == 1;
  const double r = s.rate > 0 ? double(s.rate) : 44100.0;
  uint8_t probe[8];
  // A trial run settles whether the width can be encoded at all. With 12 bits, width is 1 but
  // encode_value refuses, so the data is returned as zeros.
  if (width <= 0 || !encode_value(0, s.bits, big, s.encoding, probe)) {
    buf.resize(byte_count);
    return buf;
  }
  const bool stereo = s.interleaved && s.channels == 2;
  if (stereo) {
    // Only whole frames are filled; a remainder stays zero. At 16 bits, 1002 bytes give 250 frames
    // and two zero bytes.
    const uint32_t frames = byte_count / uint32_t(2 * width);
    for (uint32_t j = 0; j < frames; ++j) {
      // The right channel lacks the factor 2, which halves its frequency.
      const double left = std::sin(2 * M_PI * j * f / r), right = std::sin(M_PI * j * f / r);
      uint8_t* at = buf.data() + size_t(j) * 2 * size_t(width);
      if (s.bits == 16) {
        // One channel silent, the other at half level (truncated), by the split.
        int32_t l = SF2::round_int(left * 32767), q = SF2::round_int(right * 32767);
        if (release_zone) {
          l = 0;
          q /= 2;
        } else {
          l /= 2;
          q = 0;
        }
        put16(int16_t(l), big, at);
        put16(int16_t(q), big, at + 2);
      } else {
        encode_value(left, s.bits, big, s.encoding, at);
        encode_value(right, s.bits, big, s.encoding, at + width);
      }
    }
  } else {
    const uint32_t values = byte_count / uint32_t(width);
    for (uint32_t j = 0; j < values; ++j)
      encode_value(std::sin(2 * M_PI * j * f / r), s.bits, big, s.encoding, buf.data() + size_t(j) * size_t(width));
  }
  buf.resize(byte_count);
  return buf;
}

std::vector<uint8_t> sine_file_image() {
  // The data part is left silent; create_sine_samples copies the tone in behind the header.
  std::vector<uint8_t> b(44 + kSineFileData, 0);
  put_header(b);
  return b;
}

int32_t copy_test_samples(SF2& bank, const std::vector<uint8_t>& test_file, const ToolProgress& progress) {
  const uint32_t zones = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  // Zones and samples get the loop whether or not a file is replaced afterwards. The generator
  // value is stored along with its set flag.
  for (uint32_t z = 0; z < zones; ++z) {
    ZONEDATA& zone = bank.zones[z];
    zone.loop_start = kTestLoopStart;
    zone.loop_end = kTestLoopEnd;
    zone.gens[GEN_SAMPLE_MODES] = 1;
    zone.gen_set[GEN_SAMPLE_MODES] = 1;
  }
  int32_t replaced = 0;
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (uint32_t i = 0; i < n; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    if (progress.caption) progress.caption(std::to_string(i + 1) + "/" + std::to_string(n));
    // A failed copy leaves the file as it was and goes unreported.
    if (s.own_file && regular_file(s.source_path) && replace_file(s.source_path, test_file)) ++replaced;
    s.loop_start = kTestLoopStart;
    s.loop_end = kTestLoopEnd;
    s.loop_mode = 1;
  }
  return replaced;
}

bool sine_tool_applies(const SF2& bank, const BankList& bank_list) {
  return regular_file(bank_list.FBankPath) && bank.sample_count > 0;
}

int32_t create_sine_samples(SF2& bank, const BankList& bank_list, const ToolProgress& progress) {
  if (!sine_tool_applies(bank, bank_list)) return 0;
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (uint32_t i = 0; i < n; ++i) bank.samples[i].done_flag = 0;
  int32_t written = 0;
  const uint32_t layers = std::min<uint32_t>(bank.layer_count, uint32_t(bank.layers.size()));
  for (uint32_t L = 0; L < layers; ++L) {
    // Samples that no layer's zone list leads to are never reached and keep their audio.
    const std::string list = bank.layers[L].zone_list;
    const int tokens = reflist::zone_count(list);
    for (int k = 0; k < tokens; ++k) {
      if (progress.caption)
        progress.caption(std::to_string(L + 1) + "/" + std::to_string(layers) + "  :  " + std::to_string(k + 1) + "/" +
                         std::to_string(tokens));
      const int z = reflist::zone_at(list, k);
      if (z < 0 || uint32_t(z) >= bank.zone_count || size_t(z) >= bank.zones.size()) continue;
      const ZONEDATA& zone = bank.zones[size_t(z)];
      if (!valid_sample(bank, zone.sample) || bank.samples[zone.sample].done_flag) continue;
      SAMPLEDATA& s = bank.samples[zone.sample];
      // Set before the write, so a failed sample is not tried again by a later zone. A sample used
      // in layers 0 and 2 gets its note from layer 0.
      s.done_flag = 1;
      const bool release = is_release_zone(zone);
      const float f = note_frequency(sine_note(int32_t(L), release));
      bool ok;
      if (s.own_file) {
        // The file and the record change together: a file that cannot be
        // written leaves the record describing the file that is still there.
        SAMPLEDATA sine = s;
        // The tone has to be rendered in the new layout, so the copy is converted first and s only
        // once the file is in place.
        describe_sine_file(sine);
        std::vector<uint8_t> image = sine_file_image();
        const std::vector<uint8_t> tone = sine_data(sine, kSineFileData, f, release);
        std::copy(tone.begin(), tone.end(), image.begin() + 44);
        // A path that is free or holds a regular file is accepted; something else there, such as a
        // directory, is refused.
        ok = regular_file(s.source_path) || !SF2::file_exists(s.source_path.c_str());
        ok = ok && replace_file(s.source_path, image);
        if (ok) describe_sine_file(s);
      } else {
        const uint32_t bytes = s.data_bytes > 0 ? uint32_t(s.data_bytes) : 0;
        // The tone takes exactly the length and layout the sample already has, so its record needs
        // no change.
        ok = write_in_place(bank_list.FBankPath, s.data_offset, sine_data(s, bytes, f, release));
      }
      if (progress.pump) progress.pump();
      if (ok) ++written;
    }
  }
  return written;
}

}  // namespace vrlp::tools
