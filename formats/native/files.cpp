// Writing the bank image: the audio into ".smpl" files (a new one before the
// size limit), which take their names only once all are complete, then the
// bank file. Until then the old files keep their names, so a bank can be
// written over the files it is being read from.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/native/newformat.h"
#include "formats/native/output_file.h"
#include "formats/held_spans.h"
#include "model/file_names.h"
#include "model/pipeline.h"
#include "model/stereo.h"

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
                            const char* sample_extension, formats::WriteResult& result,
                            const std::function<BankFilePresets()>& presets) {
  const formats::WriteInputs& in = *in_;
  const FormOptions& options = in.options;
  Reporter& report = in.report;
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = name_without_extension(target);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  SF2::sanitize_name(base.data());
  const bool replace = in.replace_existing;
  std::string stem = folder + base;
  // A bank whose files are there already gets the first free "(%i)" name,
  // unless the user confirmed writing over it.
  auto taken = [&](const std::string& st) {
    return name_taken(st + bank_extension) || name_taken(sample_file_name(st, 0, sample_extension));
  };
  if (!replace && taken(stem))
    for (uint64_t i = 1;; ++i)
      if (const std::string numbered = stem + "(" + std::to_string(i) + ")"; !taken(numbered)) {
        stem = numbered;
        break;
      }
  const std::string bank_path = stem + bank_extension;

  std::vector<OutputFile> finished;  // the sample files written so far, not yet named
  OutputFile out;
  auto fail = [&](const std::string& path, const std::string& reason, int code = 0) {
    out.discard();
    finished.clear();
    result.ok = false;
    result.path = bank_path;
    result.system_error = code;
    result.error = text(options, "Can't write to file ", "Nie mogę zapisać pliku ") + path +
                   (reason.empty() ? std::string() : " (" + reason + ")");
    return false;
  };
  auto file_failed = [&](const OutputFile& f) {
    const std::string path = f.path();  // f goes with the files fail() discards
    const int code = f.error_code();
    return fail(path, io::failure_reason(code, options.FLanguage), code);
  };
  auto start_file = [&](uint32_t number) {
    const std::string path = sample_file_name(stem, number, sample_extension);
    if (!out.create(path, replace)) return false;
    io::ByteWriter header;
    put_header(header, "SMPL", 0, 0, 0, 0);
    return out.write(header.bytes().data(), header.size());
  };
  auto end_file = [&] {
    if (!out.patch_u32(4, uint32_t(out.position() - 8))) return false;
    finished.push_back(std::move(out));
    out = OutputFile();
    return true;
  };

  uint32_t number = 0;
  if (!start_file(number)) return file_failed(out);
  const size_t count = image.samples.size();
  for (size_t i = 0; i < count; ++i) {
    SYNTH_SAMPLE& s = image.samples[i];
    report.sample_progress(int((1000 * i + 1000) / count));

    const bool two = s.stereo_pair || s.channels == 2;
    const int asked = writer_depth(options, s.word_size == 8 ? 16 : 0);
    // Untouched 16-bit words (a mono sample's, or both halves of a pair the
    // pipeline joins) come straight from the bank's file: mono copied by the
    // kernel, a pair interleaved a block at a time, nothing fetched whole.
    // Where they cannot be read after all, the sample is written again from
    // the fetched audio.
    formats::SampleSource::Words words[2];
    bool copy = false;
    if (s.word_size == 16 && (asked == 0 || asked == 16) &&
        in.samples.untouched_words(uint16_t(s.left_index), words[0]) && words[0].bytes <= 0x7FFFFFFFu) {
      if (!two) {
        copy = true;
      } else if (s.stereo_pair && s.channels == 1) {
        const SF2& m = in.bank;
        const SAMPLEDATA& left = m.samples[s.left_index];
        copy = !left.interleaved && left.partner != 0 && uint32_t(left.partner - 1) == s.right_index &&
               mutual_stereo_pair(m, s.left_index) && in.samples.untouched_words(uint16_t(s.right_index), words[1]) &&
               words[1].bytes <= 0x7FFFFFFFu;
      }
    }
    for (bool first = true;; first = false) {
      SAMPLEBUFFERS b;
      uint32_t left_bytes = 0, right_bytes = 0;
      const uint8_t* left = nullptr;
      const uint8_t* right = nullptr;
      if (copy) {
        s.word_size = 16;
        left_bytes = uint32_t(words[0].bytes);
        right_bytes = two ? uint32_t(words[1].bytes) : 0;
      } else {
        const bool read = in.samples.fetch(uint16_t(s.left_index), two ? 2 : 1, asked, b);
        if (!read || b.left.empty())
          report.status(line(text(options, "===> ERROR: Reading sample %i  '%s'",
                                  "===> ERROR: Nie można odczytać sampla %i  '%s'").c_str(),
                             int(s.left_index + 1), s.name.c_str()));
        if (!b.left.empty()) s.word_size = int16_t(b.bits);
        else if (asked) s.word_size = int16_t(asked);
        else if (s.word_size == 8) s.word_size = 16;
        left = channel(b.left, b.left_bytes, left_bytes);
        right = channel(b.right, b.right_bytes, right_bytes);
      }
      const uint32_t w = std::max<uint32_t>(word_bytes(s.word_size), 1);

      // Both channels of a pair as long as the longer one (the shorter ends in
      // silence), interleaved as they are written.
      const uint32_t frames = two ? std::max(left_bytes, right_bytes) / w : left_bytes / w;
      const uint64_t audio_bytes = uint64_t(frames) * w * (two ? 2 : 1);
      // The reader holds a sample's length in 31 bits.
      if (audio_bytes > 0x7FFFFFFFu)
        return fail(sample_file_name(stem, number, sample_extension), "a sample of more than 2 GB can't be stored");
      const uint32_t bytes = uint32_t(audio_bytes);
      // The bank holds the loop inside the frames written and in order; one
      // with nothing of it inside them is left out (the sample does not loop).
      const formats::HeldSpan loop = formats::held_loop(int32_t(s.loop_start), int32_t(s.loop_end), frames);
      if (first && s.loop_mode != 0 && loops_told_.first(s.left_index, loop))
        report.status(formats::held_loop_text(options.FLanguage, s.name, loop));
      s.loop_start = uint32_t(loop.start);
      s.loop_end = uint32_t(loop.end);
      if (s.loop_mode != 0 && loop.held && loop.empty()) s.loop_mode = 0, s.loop_start = s.loop_end = 0;
      if (out.position() + bytes >= sample_file_limit) {
        if (!end_file()) return file_failed(out);
        if (++number >= MAX_SAMPLE_FILES)
          return fail(sample_file_name(stem, number, sample_extension),
                      "a bank holds at most " + std::to_string(MAX_SAMPLE_FILES) + " sample files");
        if (!start_file(number)) return file_failed(out);
      }
      const uint64_t sample_at = out.position();
      const std::vector<uint8_t> header = smpd_header(s.name, bytes, out.position());
      s.file_number = number;
      s.file_offset = uint32_t(out.position() + header.size());
      s.file_bytes = bytes;
      if (first)
        report.status(line("Sample #%i   '%s/%s'   %i bytes", int(i + 1), file_name_part(out.path()).c_str(),
                           s.name.c_str(), int(bytes)));
      if (!out.write(header.data(), header.size())) return file_failed(out);
      bool whole = true;
      if (!two) {
        if (copy) {
          whole = out.copy_from(words[0].file->fd(), words[0].offset, bytes);
          if (!whole && out.error_code()) return file_failed(out);
        } else if (!out.write(left, bytes)) {
          return file_failed(out);
        }
      } else {
        const uint32_t block = std::max<uint32_t>(1, (1u << 19) / w);
        std::vector<uint8_t> l(size_t(std::min(frames, block)) * w), r(l.size()), both(l.size() * 2);
        for (uint32_t f0 = 0; whole && f0 < frames; f0 += block) {
          const uint32_t count = std::min(block, frames - f0);
          const size_t from = size_t(f0) * w, n = size_t(count) * w;
          const auto take = [&](std::vector<uint8_t>& to, int c, const uint8_t* src, uint32_t have) {
            const size_t k = have > from ? std::min<size_t>(n, have - from) : 0;
            if (!copy) std::copy_n(src + from, k, to.begin());
            else if (k && words[c].file->read_at(words[c].offset + from, to.data(), k) != k) return false;
            std::fill(to.begin() + ptrdiff_t(k), to.begin() + ptrdiff_t(n), uint8_t(0));
            return true;
          };
          whole = take(l, 0, left, left_bytes) && take(r, 1, right, right_bytes);
          if (!whole) break;
          interleave(both.data(), l.data(), r.data(), s.word_size, uint32_t(n * 2));
          if (!out.write(both.data(), n * 2)) return file_failed(out);
        }
      }
      if (!whole) {
        // The words came up short: the sample again, from the fetched audio.
        if (!out.truncate(sample_at)) return file_failed(out);
        copy = false;
        continue;
      }
      break;
    }
    if (!out.zeros(smpd_padding(out.position()))) return file_failed(out);
    report.pump();
  }
  if (!end_file()) return file_failed(out);

  // A sample whose audio its fetch could not bring would hold nothing: the
  // bank is written again without the zones that play it.
  if (!in.temporary && in.samples.lost_any()) {
    finished.clear();
    result.ok = false;
    result.lost_samples = true;
    return false;
  }
  // All sample files are complete: only now do they take their names.
  std::vector<std::string> named;
  for (OutputFile& f : finished) {
    if (!f.publish()) return file_failed(f);
    named.push_back(f.path());
  }
  finished.clear();

  BankFilePresets part = presets ? presets() : encode_bank_presets(image.presets);
  const std::vector<uint32_t> preset_bytes = part.preset_bytes;
  const std::vector<uint8_t> bank = finish_bank_file(std::move(part), image);
  if (!out.create(bank_path, replace) || !out.write(bank.data(), bank.size()) || !out.publish())
    return file_failed(out);
  for (size_t p = 0; p < image.presets.size(); ++p)
    report.status(line("Preset #%i   '%s'   %i bytes", int(p + 1), image.presets[p].name.c_str(),
                       int(preset_bytes[p])));
  report.status("Patch: " + std::to_string(bank.size()) + " bytes");
  for (SYNTH_SAMPLE& s : image.samples) s.name.clear(), s.path.clear();
  result.ok = true;
  result.path = bank_path;
  result.named_files = std::move(named);
  result.written_size = int64_t(bank.size());
  return true;
}

}  // namespace vrlp::native
