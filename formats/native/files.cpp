// Writing the bank image: the audio into ".tempsmpl" files (a new one before
// the size limit), renamed to ".smpl" once all are complete, then the bank
// file. The temporary names let a bank be written over the files it is
// being read from.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/native/newformat.h"
#include "formats/native/output_file.h"
#include "model/file_names.h"
#include "model/pipeline.h"

namespace vrlp::native {
namespace {

std::string text(const FormOptions& options, const char* en, const char* pl) {
  return options.FLanguage == 1 ? pl : en;
}

template <typename... Args>
std::string line(const char* format, Args... args) {
  char text[5000];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// A channel's bytes, at most count of them.
const uint8_t* channel(const std::vector<uint8_t>& data, uint32_t count, uint32_t& usable) {
  usable = uint32_t(std::min<size_t>(count, data.size()));
  return data.data();
}

}  // namespace

bool NEWFORMAT::write_files(SYNTH_BANK& image, const std::string& target, const char* bank_extension,
                            const char* sample_extension, formats::WriteResult& result) {
  const formats::WriteInputs& in = *in_;
  const FormOptions& options = in.options;
  Reporter& report = in.report;
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = name_without_extension(target);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  SF2::sanitize_name(base.data());
  const std::string stem = folder + base;
  const std::string bank_path = stem + bank_extension;

  std::vector<std::string> temporary;  // the sample files written so far
  OutputFile out;
  auto fail = [&](const std::string& path, const std::string& reason) {
    out.discard();
    for (const std::string& t : temporary) std::remove(t.c_str());
    result.ok = false;
    result.path = bank_path;
    result.error = text(options, "Can't write to file ", "Nie mogę zapisać pliku ") + path +
                   (reason.empty() ? std::string() : " (" + reason + ")");
    return false;
  };
  auto start_file = [&](uint32_t number) {
    const std::string path = sample_file_name(stem, number, ".tempsmpl");
    if (!out.create(path)) return false;
    temporary.push_back(path);
    io::ByteWriter header;
    put_header(header, "SMPL", 0, 0, 0, 0);
    return out.write(header.bytes().data(), header.size());
  };
  auto end_file = [&] { return out.patch_u32(4, uint32_t(out.position() - 8)) && out.finish(); };

  uint32_t number = 0;
  if (!start_file(number)) return fail(out.path(), out.error());
  const size_t count = image.samples.size();
  for (size_t i = 0; i < count; ++i) {
    SYNTH_SAMPLE& s = image.samples[i];
    report.sample_progress(int((1000 * i + 1000) / count));

    const bool two = s.stereo_pair || s.channels == 2;
    const int asked = writer_depth(options, s.word_size == 8 ? 16 : 0);
    SAMPLEBUFFERS b;
    const bool read = in.samples.fetch(uint16_t(s.left_index), two ? 2 : 1, asked, b);
    if (!read || b.left.empty())
      report.status(line(text(options, "===> ERROR: Reading sample %i  '%s'",
                              "===> ERROR: Nie można odczytać sampla %i  '%s'").c_str(),
                         int(s.left_index + 1), s.name.c_str()));
    if (!b.left.empty()) s.word_size = int16_t(b.bits);
    else if (asked) s.word_size = int16_t(asked);
    else if (s.word_size == 8) s.word_size = 16;
    const uint32_t w = std::max<uint32_t>(word_bytes(s.word_size), 1);

    uint32_t left_bytes, right_bytes;
    const uint8_t* left = channel(b.left, b.left_bytes, left_bytes);
    const uint8_t* right = channel(b.right, b.right_bytes, right_bytes);
    std::vector<uint8_t> audio;
    if (two) {
      // Both channels as long as the longer one; the shorter ends in silence.
      const uint32_t frames = std::max(left_bytes, right_bytes) / w;
      std::vector<uint8_t> l(size_t(frames) * w, 0), r(size_t(frames) * w, 0);
      std::copy_n(left, std::min<size_t>(left_bytes, l.size()), l.begin());
      std::copy_n(right, std::min<size_t>(right_bytes, r.size()), r.begin());
      audio.resize(size_t(frames) * w * 2);
      interleave(audio.data(), l.data(), r.data(), s.word_size, uint32_t(audio.size()));
    } else {
      audio.assign(left, left + size_t(left_bytes / w) * w);
    }
    b.clear();
    // The reader holds a sample's length in 31 bits.
    if (audio.size() > 0x7FFFFFFFu)
      return fail(sample_file_name(stem, number, ".tempsmpl"), "a sample of more than 2 GB can't be stored");
    const uint32_t bytes = uint32_t(audio.size());

    if (out.position() + bytes >= sample_file_limit) {
      if (!end_file()) return fail(out.path(), out.error());
      if (++number >= MAX_SAMPLE_FILES)
        return fail(sample_file_name(stem, number, sample_extension),
                    "a bank holds at most " + std::to_string(MAX_SAMPLE_FILES) + " sample files");
      if (!start_file(number)) return fail(out.path(), out.error());
    }
    const std::vector<uint8_t> header = smpd_header(s.name, bytes, out.position());
    s.file_number = number;
    s.file_offset = uint32_t(out.position() + header.size());
    s.file_bytes = bytes;
    report.status(line("Sample #%i   '%s/%s'   %i bytes", int(i + 1), file_name_part(out.path()).c_str(),
                       s.name.c_str(), int(bytes)));
    if (!out.write(header.data(), header.size()) || !out.write(audio.data(), audio.size()) ||
        !out.zeros(smpd_padding(out.position())))
      return fail(out.path(), out.error());
    report.pump();
  }
  if (!end_file()) return fail(out.path(), out.error());

  // All sample files are complete: only now do they replace the old ones.
  for (size_t k = 0; k < temporary.size(); ++k) {
    const std::string final_name = sample_file_name(stem, uint32_t(k), sample_extension);
    if (std::rename(temporary[k].c_str(), final_name.c_str()) != 0) {
      const std::string reason = std::strerror(errno);
      temporary.erase(temporary.begin(), temporary.begin() + ptrdiff_t(k));
      return fail(final_name, reason);
    }
  }
  temporary.clear();

  std::vector<uint32_t> preset_bytes;
  const std::vector<uint8_t> bank = encode_bank_file(image, &preset_bytes);
  if (!out.create(bank_path) || !out.write(bank.data(), bank.size()) || !out.finish())
    return fail(bank_path, out.error());
  for (size_t p = 0; p < image.presets.size(); ++p)
    report.status(line("Preset #%i   '%s'   %i bytes", int(p + 1), image.presets[p].name.c_str(),
                       int(preset_bytes[p])));
  report.status("Patch: " + std::to_string(bank.size()) + " bytes");
  for (SYNTH_SAMPLE& s : image.samples) s.name.clear(), s.path.clear();
  result.ok = true;
  result.path = bank_path;
  result.written_size = int64_t(bank.size());
  return true;
}

}  // namespace vrlp::native
