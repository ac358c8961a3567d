// Writing one preset as an SFZ instrument: a free file name, the sample
// files in the folder layout the user chose (WAV keeping the source file's
// chunks, or Ogg Vorbis with its loop, rate and root as comments), and the
// text with its opcodes in a fixed order and number format.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <span>

#include <vorbis/vorbisenc.h>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "formats/audio/audio_writer.h"
#include "formats/audio/sample_wave.h"
#include "model/io/byte_sink.h"
#include "formats/program_samples/layout.h"
#include "model/dither.h"
#include "formats/sfz/sfzet.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/file_names.h"
#include "model/pipeline.h"
#include "platform/host.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[4200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string lang(const FormOptions& o, const char* en, const char* pl) { return o.FLanguage == 1 ? pl : en; }

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Paths inside the .sfz keep the Windows separator; on disk it is a slash.
std::string disk_path(std::string p) {
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

std::string folder_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Links count, dangling or not: a name is taken by any directory entry.
bool exists(const std::string& p) { return vrlp::name_taken(p); }

// v with n decimals in the C locale, as std::to_chars gives it (fixed, n
// digits after the point, the exact value rounded). Most values the text
// holds come from floats, whose product with a power of ten is exact in a
// double: those are rounded here as integers; a tie, a product that is not
// exact or a value out of range goes through std::to_chars.
char* fixed_chars(char* out, char* end, double v, int n) {
  static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  static constexpr uint64_t kPower[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  if (n >= 1 && n <= 6 && std::isfinite(v)) {
    const double p = std::fabs(v) * kScale[n];
    if (p < 0x1p52 && std::fma(std::fabs(v), kScale[n], -p) == 0.0) {
      const double whole = std::floor(p);
      const double fraction = p - whole;  // exact below 2^52
      if (fraction != 0.5) {
        const uint64_t q = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
        char* o = out;
        if (std::signbit(v)) *o++ = '-';
        o = std::to_chars(o, end, q / kPower[n]).ptr;
        *o++ = '.';
        uint64_t rest = q % kPower[n];
        for (int k = n - 1; k >= 0; --k, rest /= 10) o[k] = char('0' + rest % 10);
        return o + n;
      }
    }
  }
  return std::to_chars(out, end, v, std::chars_format::fixed, n).ptr;
}

// A decimal number in the C locale: n decimals, then trailing zeros and a
// trailing point dropped; "-0" is written "0".
void append_decimal(std::string& s, double v, int n) {
  char buf[400];
  char* end = fixed_chars(buf, buf + sizeof buf, v, n);
  for (int k = 0; k < n && end > buf && end[-1] == '0'; ++k) --end;
  if (end > buf && end[-1] == '.') --end;
  if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') {
    s += '0';
    return;
  }
  s.append(buf, end);
}

void append_fixed3(std::string& s, double v) {
  char buf[400];
  s.append(buf, fixed_chars(buf, buf + sizeof buf, v, 3));
}

void append_int(std::string& s, int64_t v) {
  char buf[24];
  s.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The text as the file path, through a sink of its own.
bool write_text(const std::string& path, const std::string& body, int* error) {
  std::unique_ptr<vrlp::io::FileSink> sink = vrlp::io::FileSink::create(path, error);
  if (!sink) return false;
  sink->raw(body.data(), body.size());
  return sink->commit(error);
}

// The last frame played before an end that is one past it, as 32 bits.
int32_t before(int32_t end) { return int32_t(uint32_t(end) - 1u); }

// "name=v\r\n".
void append_line(std::string& s, std::string_view name, int64_t v) {
  s.append(name);
  s += '=';
  append_int(s, v);
  s.append("\r\n", 2);
}

// "nameN=v\r\n": an opcode with a number in its name.
void append_line(std::string& s, std::string_view name, int64_t number, int64_t v) {
  s.append(name);
  append_int(s, number);
  s += '=';
  append_int(s, v);
  s.append("\r\n", 2);
}

}  // namespace

float vrlp::formats::sfz_ogg_quality(const std::string& key) {
  static const std::pair<const char*, float> table[] = {
      {"sfzet_ogg80", 0.1f},  {"sfzet_ogg96", 0.2f},  {"sfzet_ogg112", 0.3f}, {"sfzet_ogg128", 0.4f},
      {"sfzet_ogg160", 0.5f}, {"sfzet_ogg192", 0.6f}, {"sfzet_ogg224", 0.7f}, {"sfzet_ogg256", 0.8f},
      {"sfzet_ogg320", 0.9f}, {"sfzet_ogg500", 1.0f}};
  for (const auto& [k, q] : table)
    if (key == k) return q;
  return 0;
}

// ---- Sample files

bool SFZET::export_samples(const WriteEnv& env, int32_t i, std::string* error) {
  SAMPLE_ITEM& it = items[size_t(i)];
  if (!it.in_use) return true;
  const bool wave = env.key == "sfzet_wave";
  env.report.sample_progress(export_total > 0 ? int(1000LL * export_done / export_total) : 0);
  env.report.pump();

  // The file: the reference under the .sfz's folder (or absolute), with a
  // numbered name when another sample took it in this conversion, or (Ogg
  // Vorbis) when a file of that name is already there.
  const std::string base = env.options.settings.UseAbsolutePath == 1 ? std::string() : folder_of(output_path);
  const std::string ext = wave ? ".wav" : ".ogg";
  SavedFile content{it.sample, it.stereo ? it.partner_sample : -1, it.channels, it.rate, it.root_key,
                    it.looped, it.loop_start, it.loop_end, -1, output_path};
  std::string path = disk_path(base + it.name + ext);
  SavedFiles& saved_files = env.run->state<SavedFiles>();
  auto saved = saved_files.find(lower_ascii(path));
  // The loop the file holds, inside the frames written, told when it is not the sample's.
  auto written = [&](int64_t frames) {
    it.frames = frames;
    content.frames = frames;
    const vrlp::formats::HeldSpan loop = vrlp::formats::held_played_loop(it.loop_start, it.loop_end, frames);
    if (it.looped && loops_told.first(uint32_t(it.sample), loop))
      env.report.status(vrlp::formats::held_loop_text(
          env.options.FLanguage, get_text(env.bank.samples[size_t(it.sample)].name), loop));
  };
  if (saved != saved_files.end() && saved->second == content) {
    it.frames = saved->second.frames;
    // Written for this instrument by its attempt before: said then.
    if (saved->second.program == output_path) {
      ++export_done;
      return true;
    }
    env.report.status(format(lang(env.options, "Skipped '%s'. Sample from the same bank has been saved on disk.",
                                  "Pomijanie '%s'. Próbka z tego samego banku już została zapisana na dysku.")
                                 .c_str(),
                             disk_path(it.name).c_str()));
    ++export_done;
    return true;
  }
  if (saved != saved_files.end() || exists(path)) {
    for (int n = 1; n < 2000; ++n) {
      const std::string numbered = disk_path(base + it.name + "(" + std::to_string(n) + ")" + ext);
      auto s = saved_files.find(lower_ascii(numbered));
      if (s != saved_files.end() && s->second == content) {
        it.frames = s->second.frames;
        it.name += "(" + std::to_string(n) + ")";
        ++export_done;
        return true;
      }
      if (s == saved_files.end() && !exists(numbered)) {
        it.name += "(" + std::to_string(n) + ")";
        path = numbered;
        break;
      }
    }
  }

  const int depth = wave ? writer_depth(env.options, 0) : 16;
  // Mono 16-bit words that nothing changes are copied file to file.
  vrlp::formats::SampleSource::Words words;
  if (wave && it.channels == 1 && (depth == 0 || depth == 16) &&
      env.samples.untouched_words(uint16_t(it.sample), words)) {
    bool copy_failed = false;
    const bool copied = write_wave(env, i, nullptr, &words, path, error, &copy_failed);
    if (!copy_failed) {
      if (copied) {
        written(int64_t(words.bytes / 2));
        saved_files[lower_ascii(path)] = content;
      }
      ++export_done;
      return copied;
    }
  }
  SAMPLEBUFFERS audio;
  const bool got = env.samples.fetch(uint16_t(it.sample), it.channels, depth, audio);
  bool ok = true;
  if ((!got || audio.left_bytes == 0) && env.samples.lost_any()) {
    // Its zones are left out and the instrument written again without it;
    // the files written so far are taken again then.
    ++export_done;
    return true;
  }
  if (!got || audio.left_bytes == 0) {
    env.report.status(format(lang(env.options, "Error in reading data from sample '%s'",
                                  "Błąd w odczycie danych próbki '%s'").c_str(),
                             disk_path(it.name).c_str()));
    // No file: the instrument may not name it.
    const std::string why = vrlp::formats::unreadable_sample(env.options.FLanguage, path,
                                                            get_text(env.bank.samples[size_t(it.sample)].name));
    if (!write_error) write_error = vrlp::formats::SOURCE_LACKS;
    if (error) *error = why;
    ok = false;
  } else {
    ok = wave ? write_wave(env, i, &audio, nullptr, path, error) : write_ogg(env, i, audio, path, error);
    if (ok) {
      const int w = sample_width(audio.bits);
      written(w ? int64_t(audio.left_bytes / uint32_t(w)) : -1);
      saved_files[lower_ascii(path)] = content;
    }
  }
  ++export_done;
  return ok;
}

bool SFZET::write_wave(const WriteEnv& env, int32_t i, const SAMPLEBUFFERS* b,
                       const vrlp::formats::SampleSource::Words* words, const std::string& path, std::string* error,
                       bool* copy_failed) {
  SAMPLE_ITEM& it = items[size_t(i)];
  env.report.status(format(lang(env.options, "Writing '%s.wav'", "Zapisywanie '%s.wav'").c_str(), disk_path(it.name).c_str()));
  if (!words && sample_width(b->bits) == 0) return true;
  const bool stereo = !words && it.channels == 2 && !b->right.empty();
  // A rate the file cannot play at becomes 44100 Hz in the header as well
  // as in the sampler chunk's period.
  if (it.rate < 100) it.rate = 44100;
  vrlp::formats::SampleWave wave;
  wave.channels = stereo ? 2 : 1;
  wave.rate = it.rate;
  wave.root_key = it.root_key;
  // The sample's own correction goes with its file as well as into "tune".
  const SAMPLEDATA& own = env.bank.samples[size_t(it.sample)];
  if (sample_tune_is_separate(env.bank.source_format)) wave.fine_tune = own.fine_tune;
  wave.looped = it.looped != 0;
  wave.loop_start = it.loop_start;
  wave.loop_end = it.loop_end;

  // The source file's chunks keep their order around the new ones.
  const SAMPLEDATA& s = env.bank.samples[size_t(it.sample)];
  AUDIO audio;
  audio.open_source_file(s.own_file ? disk_path(s.source_path) : std::string(), env.report.caption(), env.report);
  int code = 0;
  bool failed_copy = false;
  const bool ok = vrlp::formats::write_sample_wave(path, wave, b, words, audio.chunks, &code, &failed_copy);
  if (copy_failed) *copy_failed = failed_copy;
  if (!ok && !failed_copy) {
    if (!write_error) write_error = code;
    if (error) *error = vrlp::formats::cant_write(env.options, path, code);
  }
  return ok;
}

namespace {

// libvorbis's filters leave tails of denormal floats on quiet audio (the
// encoder extrapolates a stream's ends), each costing the processor many
// times a normal one. Far below anything a sample word holds, they are
// taken as zero while a stream is encoded; the thread's mode is restored.
class DenormalsAsZero {
 public:
#if defined(__SSE2__)
  DenormalsAsZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }  // flush to zero, denormals are zero
  ~DenormalsAsZero() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

}  // namespace

bool SFZET::write_ogg(const WriteEnv& env, int32_t i, const SAMPLEBUFFERS& b, const std::string& path,
                      std::string* error) {
  SAMPLE_ITEM& it = items[size_t(i)];
  env.report.status(format(lang(env.options, "Encoding '%s.ogg'", "Kodowanie '%s.ogg'").c_str(), disk_path(it.name).c_str()));
  const float quality = vrlp::formats::sfz_ogg_quality(env.key);
  const int channels = it.channels == 2 && !b.right.empty() ? 2 : 1;
  const uint32_t lf = uint32_t(std::min<size_t>(b.left_bytes, b.left.size()) / 2);
  const uint32_t rf = channels == 2 ? uint32_t(std::min<size_t>(b.right_bytes, b.right.size()) / 2) : 0;
  const uint32_t total = channels == 2 ? std::max(lf, rf) : lf;

  OggEncoder& e = codec;
  const DenormalsAsZero fast_floats;
  vorbis_info_init(&e.info);
  // Each file at its sample's own rate, so that it plays right on its own.
  if (vorbis_encode_init_vbr(&e.info, channels, it.rate, quality) != 0) {
    vorbis_info_clear(&e.info);
    env.report.message(format("Vorbis Encode Init Error: channels=%i, quality=%f", channels, double(quality) * 10),
                       env.report.caption(), vrlp::MB_OK | vrlp::MB_ICONERROR);
    return true;
  }
  vorbis_comment_init(&e.comment);
  auto tag = [&](const char* name, int32_t v) {
    vorbis_comment_add_tag(&e.comment, name, std::to_string(v).c_str());
  };
  const vrlp::formats::HeldSpan loop = vrlp::formats::held_loop(it.loop_start, it.loop_end, total);
  if (it.looped && !loop.empty()) {
    tag("LOOPSTART", loop.start);
    tag("LOOPEND", loop.end);
  }
  tag("SAMPLERATE", it.rate);
  tag("ROOT", it.root_key);
  vorbis_analysis_init(&e.dsp, &e.info);
  vorbis_block_init(&e.dsp, &e.block);
  ogg_stream_init(&e.stream, int(ogg_serials() & 0x7FFFFFFF));
  vorbis_analysis_headerout(&e.dsp, &e.comment, &e.header, &e.header_comment, &e.header_code);
  ogg_stream_packetin(&e.stream, &e.header);
  ogg_stream_packetin(&e.stream, &e.header_comment);
  ogg_stream_packetin(&e.stream, &e.header_code);
  std::vector<uint8_t> out;
  auto put_page = [&] {
    out.insert(out.end(), e.page.header, e.page.header + e.page.header_len);
    out.insert(out.end(), e.page.body, e.page.body + e.page.body_len);
  };
  while (ogg_stream_flush(&e.stream, &e.page) != 0) put_page();

  const float scale = float(1.0 / 32767.5);
  const int start_bar = export_total > 0 ? int(1000LL * export_done / export_total) : 0;
  const int end_bar = export_total > 0 ? int((1000LL * export_done + 1000) / export_total) : 1000;
  uint32_t pos = 0;
  bool eos = false;
  while (!eos) {
    if (total > 0)
      env.report.sample_progress(start_bar + int(std::min<int64_t>(end_bar - start_bar,
                                                                   int64_t(end_bar - start_bar) * pos / total)));
    env.report.pump();
    const uint32_t n = std::min<uint32_t>(1024, total - pos);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&e.dsp, int(n));
      for (int c = 0; c < channels; ++c) {
        const std::vector<uint8_t>& src = c == 0 ? b.left : b.right;
        const uint32_t frames = c == 0 ? lf : rf;
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t f = pos + k;
          buf[c][k] = f < frames ? (float(vrlp::io::get_i16le(&src[size_t(f) * 2])) + 0.5f) * scale : 0.0f;
        }
      }
      pos += n;
    }
    vorbis_analysis_wrote(&e.dsp, int(n));
    while (vorbis_analysis_blockout(&e.dsp, &e.block) == 1) {
      vorbis_analysis(&e.block, nullptr);
      vorbis_bitrate_addblock(&e.block);
      while (vorbis_bitrate_flushpacket(&e.dsp, &e.packet)) {
        ogg_stream_packetin(&e.stream, &e.packet);
        while (!eos && ogg_stream_pageout(&e.stream, &e.page) != 0) {
          put_page();
          if (ogg_page_eos(&e.page)) eos = true;
        }
      }
    }
    if (n == 0 && !eos) {
      // Everything is in: whatever the stream still holds ends it.
      while (ogg_stream_flush(&e.stream, &e.page) != 0) put_page();
      eos = true;
    }
  }
  ogg_stream_clear(&e.stream);
  vorbis_block_clear(&e.block);
  vorbis_dsp_clear(&e.dsp);
  vorbis_comment_clear(&e.comment);
  vorbis_info_clear(&e.info);
  e = OggEncoder{};

  int code = 0;
  if (!vrlp::io::write_file_atomically(path, out, &code)) {
    if (!write_error) write_error = code;
    if (error) *error = vrlp::formats::cant_write(env.options, path, code);
    return false;
  }
  return true;
}

// ---- The text

void SFZET::write_opcode(std::string_view name, bool set, double value, double default_value, int decimals) {
  if (!set) return;
  if (decimals == 0) {
    if (value == default_value) return;
    append_line(text, name, SF2::round_int(value));
    return;
  }
  if (value > -0.000002 && value < 0.000002) value = 0;
  if (value == default_value) return;
  text.append(name);
  text += '=';
  append_decimal(text, value, decimals);
  text.append("\r\n", 2);
}

void SFZET::write_ranges(const uint8_t* e) {
  const int id = e[0];
  if (id >= 1 && id <= 127) {
    append_line(text, "locc", id, e[1]);
    append_line(text, "hicc", id, e[2]);
    if (e[5] || e[6] || e[7] || e[8]) {
      append_line(text, "xfin_locc", id, e[5]);
      append_line(text, "xfin_hicc", id, e[6]);
      append_line(text, "xfout_locc", id, e[7]);
      append_line(text, "xfout_hicc", id, e[8]);
    }
  } else if (id == 131) {
    append_line(text, "lochanaft", e[1]);
    append_line(text, "hichanaft", e[2]);
  } else if (id == DIM_RELEASE_TRIGGER) {
    if (e[3] == 1) text += "trigger=release\r\n";
  } else if (id == DIM_KEYSWITCH) {
    append_line(text, "sw_last", e[1]);
  } else if (id == DIM_ROUND_ROBIN) {
    append_line(text, "seq_position", e[3] + 1);
  } else if (id == DIM_RANDOM) {
    text += "lorand=";
    append_fixed3(text, e[1] / 128.0);
    text += "\r\nhirand=";
    append_fixed3(text, std::min(1.0, (e[2] + 1) / 128.0));
    text += "\r\n";
  }
}

namespace {

// The decimals a time, frequency or level needs to keep four significant
// digits (a few hundredths of a cent, or timecent, from its value): at least
// n, at most six.
int significant_decimals(double v, int n) {
  if (!(std::fabs(v) > 0) || !std::isfinite(v)) return n;
  return std::clamp(3 - int(std::floor(std::log10(std::fabs(v)))), n, 6);
}

void opcode_list(SFZET& m, const SFZET::WriteRegion& r) {
  auto op = [&](std::string_view name, int slot, double def, int decimals, double factor = 1.0) {
    if (r.value_set[slot]) m.write_opcode(name, true, r.values[slot] * factor, def, decimals);
  };
  // Times, frequencies and levels on a logarithmic scale keep their
  // precision however small they are.
  auto precise = [&](std::string_view name, int slot, double def, int decimals) {
    if (r.value_set[slot])
      m.write_opcode(name, true, r.values[slot], def, significant_decimals(r.values[slot], decimals));
  };
  op("pitch_keytrack", 56, 100, 0);
  op("transpose", 51, 0, 0);
  op("tune", 52, 0, 0);
  op("pan", 17, 0, 3, 2.0);
  op("volume", 48, 0, 5);
  precise("ampeg_delay", 33, 0, 3);
  precise("ampeg_attack", 34, 0, 3);
  precise("ampeg_hold", 35, 0, 3);
  precise("ampeg_decay", 36, 0, 3);
  precise("ampeg_sustain", 37, 100, 4);
  precise("ampeg_release", 38, 0, 3);
  precise("cutoff", 8, 20000, 1);
  op("resonance", 9, 0, 2);
  op("effect1", 16, 0, 1);
  op("effect2", 15, 0, 1);
  // The pitch and the filter envelope share the envelope slots; each has
  // its own depth.
  static constexpr std::string_view kEnvelopes[2][7] = {
      {"pitcheg_delay", "pitcheg_attack", "pitcheg_hold", "pitcheg_decay", "pitcheg_sustain", "pitcheg_release",
       "pitcheg_depth"},
      {"fileg_delay", "fileg_attack", "fileg_hold", "fileg_decay", "fileg_sustain", "fileg_release", "fileg_depth"}};
  for (int e = 0; e < 2; ++e) {
    const std::string_view* n = kEnvelopes[e];
    precise(n[0], 25, 0, 3);
    precise(n[1], 26, 0, 3);
    precise(n[2], 27, 0, 3);
    precise(n[3], 28, 0, 3);
    precise(n[4], 29, 100, 4);
    precise(n[5], 30, 0, 3);
    op(n[6], e == 0 ? 7 : 11, 0, 0);
  }
  precise("pitchlfo_delay", 23, 0, 3);
  precise("pitchlfo_freq", 24, 8.176, 3);
  op("pitchlfo_depth", 6, 0, 0);
  precise("fillfo_delay", 21, 0, 3);
  precise("fillfo_freq", 22, 8.176, 3);
  op("fillfo_depth", 10, 0, 0);
  precise("amplfo_delay", 21, 0, 3);
  precise("amplfo_freq", 22, 8.176, 3);
  op("amplfo_depth", 13, 0, 3);
}

}  // namespace

void SFZET::write_group(const WriteEnv& env, int32_t g, int32_t preset, std::span<const int32_t> members,
                        std::string& out) {
  const WriteRegion& G = groups[size_t(g)];
  static constexpr std::string_view kHeader = "<group>\r\n";
  text = kHeader;
  if (G.vel_low != -1) append_line(text, "lovel", G.vel_low);
  if (G.vel_high != -1) append_line(text, "hivel", G.vel_high);
  if (G.key_low != -1) append_line(text, "lokey", G.key_low);
  if (G.key_high != -1) append_line(text, "hikey", G.key_high);
  if (G.root_key != -1 && G.root_key != 60) append_line(text, "pitch_keycenter", G.root_key);
  opcode_list(*this, G);
  const PRESETDATA& p = env.bank.presets[size_t(preset)];
  if (p.has_keyswitch) {
    append_line(text, "sw_lokey", p.keyswitch_low);
    append_line(text, "sw_hikey", p.keyswitch_high);
  }
  if (G.seq_length != 0) append_line(text, "seq_length", G.seq_length);
  if (text.size() > kHeader.size()) {
    out += text;
    out += "\r\n";
  }
  for (const int32_t r : members) write_region(env, g, r, out);
  out += "\r\n";
}

void SFZET::write_region(const WriteEnv& env, int32_t g, int32_t ri, std::string& out) {
  const WriteRegion& r = regions[size_t(ri)];
  const WriteRegion& G = groups[size_t(g)];
  const bool wave = env.key == "sfzet_wave";
  out += "<region>";
  if (const int32_t k = item_of(r.sample_index); k >= 0) {
    out += " sample=";
    out += items[size_t(k)].name;
    out += wave ? ".wav" : ".ogg";
    const std::string base = env.options.settings.UseAbsolutePath == 1 ? std::string() : folder_of(output_path);
    named_files.push_back(disk_path(base + items[size_t(k)].name + (wave ? ".wav" : ".ogg")));
  }
  out += "\r\n";
  // The opcodes go straight after the header: the text being built is out itself.
  text.clear();
  text.swap(out);
  const int k = r.root_key, lo = r.key_low, hi = r.key_high;
  if (!(k == lo && lo == hi)) {
    // The whole keyboard too is written out: players that read no default
    // there give such a region keys of their own.
    append_line(text, "lokey", lo);
    append_line(text, "hikey", hi);
    if (lo != 0 || hi != 127 || k != 60) append_line(text, "pitch_keycenter", k);
  } else if (k != -1) {
    append_line(text, "key", k);
  }
  if ((r.vel_low != G.vel_low || r.vel_high != G.vel_high) && !(r.vel_low == 0 && r.vel_high == 127)) {
    append_line(text, "lovel", r.vel_low);
    append_line(text, "hivel", r.vel_high);
  }
  // An exclusive class: the region's notes are turned off by its own group.
  if (r.exclusive_class > 0) {
    append_line(text, "group", r.exclusive_class);
    append_line(text, "off_by", r.exclusive_class);
  }
  const SAMPLEDATA& s = env.bank.samples[size_t(r.sample_index)];
  // Loops and play ranges stay inside the frames the sample file holds
  // (when this conversion wrote it) and in order; a loop with nothing left
  // inside them is not written.
  const int32_t item = item_of(r.sample_index);
  const int64_t frames = item >= 0 ? items[size_t(item)].frames : -1;
  const vrlp::formats::HeldSpan loop = vrlp::formats::held_played_loop(r.loop_start, r.loop_end, frames);
  const vrlp::formats::HeldSpan file_loop = vrlp::formats::held_loop(s.loop_start, s.loop_end, frames);
  const std::string sample_name = get_text(s.name);
  int loop_mode = r.loop_mode;
  if ((loop_mode == 3 || loop_mode == 4) && loop.held) {
    // Told once of each kind with what the sample's file told.
    if (loops_told.first(uint32_t(r.sample_index), loop))
      env.report.status(vrlp::formats::held_loop_text(env.options.FLanguage, sample_name, loop));
    if (loop.empty()) loop_mode = 1;
  }
  // A loop the WAV file carries is not repeated; any other loop is written
  // with its mode, so that reading the output back gives the same loop. The
  // file's loop end and end are the last frames played (inclusive).
  const bool loop_differs = s.loop_mode == 0 || file_loop.empty() || file_loop.start != loop.start ||
                            file_loop.end != loop.end || !wave;
  auto loop_points = [&] {
    append_line(text, "loop_start", loop.start);
    append_line(text, "loop_end", before(loop.end));
  };
  switch (loop_mode) {
    case 1: text += "loop_mode=no_loop\r\n"; break;
    case 2: text += "loop_mode=one_shot\r\n"; break;
    case 3:
      if (loop_differs) {
        loop_points();
        text += "loop_mode=loop_continuous\r\n";
      }
      break;
    case 4:
      if (loop_differs) loop_points();
      text += "loop_mode=loop_sustain\r\n";
      break;
    default:
      // A zone that sets no loop plays its sample once, which is said: a
      // player may otherwise loop it (also where the sample file carries a
      // loop that another zone plays).
      text += "loop_mode=no_loop\r\n";
      break;
  }
  if (r.offset != -1 || r.end != -1) {
    const vrlp::formats::HeldSpan range = vrlp::formats::held_range(std::max(r.offset, 0), r.end, frames);
    if (range.held) env.report.status(vrlp::formats::range_held_text(env.options.FLanguage, sample_name));
    if (range.start > 0) append_line(text, "offset", range.start);
    if (r.end != -1) append_line(text, "end", before(range.end));
  }
  opcode_list(*this, r);
  if (r.ranges_at >= 0 && size_t(r.ranges_at) < region_ranges.size())
    for (const auto& entry : region_ranges[size_t(r.ranges_at)])
      if (entry[0] != 0) write_ranges(entry.data());
  if (r.seq_length != 0) append_line(text, "seq_length", r.seq_length);
  if (r.xfin_lokey < r.xfin_hikey) {
    append_line(text, "xfin_lokey", r.xfin_lokey);
    append_line(text, "xfin_hikey", r.xfin_hikey);
  }
  if (r.xfout_lokey < r.xfout_hikey) {
    append_line(text, "xfout_lokey", r.xfout_lokey);
    append_line(text, "xfout_hikey", r.xfout_hikey);
  }
  if (r.xfin_lovel < r.xfin_hivel) {
    append_line(text, "xfin_lovel", r.xfin_lovel);
    append_line(text, "xfin_hivel", r.xfin_hivel);
  }
  if (r.xfout_lovel < r.xfout_hivel) {
    append_line(text, "xfout_lovel", r.xfout_lovel);
    append_line(text, "xfout_hivel", r.xfout_hivel);
  }
  text += "\r\n";
  out.swap(text);
}

std::string SFZET::sfz_text(const WriteEnv& env, int32_t preset) {
  std::string out;
  index_items();
  // The regions in use of each group, in their order: group g's run from
  // first[g] to first[g + 1] in order.
  const size_t n = size_t(std::max(group_count, 0));
  std::vector<int32_t> first(n + 1, 0), order;
  auto in_group = [&](const WriteRegion& r) { return r.in_use && r.group_index >= 0 && r.group_index < group_count; };
  for (int32_t i = 0; i < region_count; ++i)
    if (in_group(regions[size_t(i)])) ++first[size_t(regions[size_t(i)].group_index) + 1];
  for (size_t g = 0; g < n; ++g) first[g + 1] += first[g];
  order.resize(size_t(first[n]));
  std::vector<int32_t> next(first.begin(), first.end() - 1);
  for (int32_t i = 0; i < region_count; ++i)
    if (in_group(regions[size_t(i)])) order[size_t(next[size_t(regions[size_t(i)].group_index)]++)] = i;
  for (size_t g = 0; g < n; ++g)
    write_group(env, int32_t(g), preset,
                std::span<const int32_t>(order).subspan(size_t(first[g]), size_t(first[g + 1] - first[g])), out);
  return out;
}

// ---- The entries

namespace {

// Groups the regions as the setting asks; any value but velocity (0) and
// key (1) groups by layer, the recommended choice.
void group_regions(SFZET& m, const SF2& bank, const SETTINGS& settings) {
  switch (settings.SfzGroupBy) {
    case 0: m.group_by_velocity(); break;
    case 1: m.group_by_key(); break;
    default: m.group_by_layer(bank); break;
  }
}

std::string name_part(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  std::string n = cut == std::string::npos ? path : path.substr(cut + 1);
  const size_t dot = n.find_last_of('.');
  if (dot != std::string::npos && dot > 0) n.resize(dot);
  return n;
}

}  // namespace

bool SFZET::write(const WriteEnv& given, int32_t preset, std::string* error) {
  vrlp::formats::RunOfCall conversion(given.run);
  WriteEnv env = given;
  env.run = &*conversion;
  const SF2& bank = env.bank;
  const SETTINGS& set = env.options.settings;
  base_name = name_part(output_path);
  std::string F = folder_of(output_path);
  char n_buf[2048];
  set_text(n_buf, base_name);
  SF2::sanitize_name(n_buf);
  SF2::trim_right(n_buf);
  const std::string n = n_buf;
  if (set.UseAbsolutePath == 1) F = get_text(set.AbsolutePath);
  // A fixed folder of this system is named with its own separator
  // throughout; the folders of the layout then follow it.
  const bool slashes = set.UseAbsolutePath == 1 && !F.empty() && F[0] == '/';
  if (!F.empty() && F.back() != '\\' && F.back() != '/') F += slashes ? '/' : '\\';

  write_error = 0;
  if (exists(output_path) && output_path.size() > 4) {
    output_path = vrlp::free_numbered_path(folder_of(output_path) + base_name, ".sfz");
    base_name = name_part(output_path);
    env.report.status_bar(0, output_path);
  }

  regions.clear();
  region_ranges.clear();
  items.clear();
  groups.clear();
  collect_regions(bank, preset);
  normalize_regions(bank, preset);
  collect_samples(bank);
  finish_region_values();
  pair_stereo_samples(bank);
  export_done = 0;
  export_total = 0;
  for (int32_t i = 0; i < sample_count; ++i) export_total += items[size_t(i)].in_use;
  make_sample_names_unique();

  // The folder layout: references as the .sfz stores them; folders created
  // one level at a time.
  const bool abs = set.UseAbsolutePath == 1;
  const std::string root = abs ? F : std::string();
  const std::string disk_root = abs ? disk_path(F) : folder_of(output_path);
  auto make_folder = [&](const std::string& rel) {
    const std::string d = disk_root + disk_path(rel);
    if (!exists(d)) ::mkdir(d.c_str(), 0755);
  };
  const vrlp::formats::SampleFolderLayout layout = vrlp::formats::sample_folder_layout(set.FolderSetupMode, n);
  for (const std::string& f : layout.folders) make_folder(f);
  const std::string& prefix = layout.prefix;
  const bool known = set.FolderSetupMode == 0 || set.FolderSetupMode == 1 || !prefix.empty();
  for (int32_t i = 0; i < sample_count; ++i) {
    SAMPLE_ITEM& it = items[size_t(i)];
    it.name = (known ? root : std::string()) + prefix + it.name;
    if (slashes && known) it.name = disk_path(it.name);
  }

  std::string first_error;
  for (int32_t i = 0; i < sample_count; ++i) {
    std::string e;
    if (!export_samples(env, i, &e)) {
      env.report.status(e);
      if (first_error.empty()) first_error = e;
    }
  }
  lost_samples = !first_error.empty() ? false : env.samples.lost_any();
  if (lost_samples) return false;
  if (!first_error.empty()) {
    // An instrument naming sample files that are not there is not written.
    if (error) *error = vrlp::formats::program_without_samples(env.options.FLanguage, output_path);
    return false;
  }
  group_regions(*this, bank, set);
  promote_seq_length();

  const std::string body = sfz_text(env, preset);
  regions.clear();
  region_ranges.clear();
  items.clear();
  groups.clear();
  int code = 0;
  if (!write_text(output_path, body, &code)) {
    if (!write_error) write_error = code;
    if (error) *error = vrlp::formats::cant_write(env.options, output_path, code);
    return false;
  }
  if (env.report.status_count() > 20000) env.report.clear_status();
  env.report.status(
      format(lang(env.options, "Created SFZ preset '%s'.", "Utworzono plik SFZ '%s'.").c_str(), output_path.c_str()));
  return true;
}

bool SFZET::write_preset_text(const WriteEnv& env, int32_t preset, std::string* error) {
  const SF2& bank = env.bank;
  base_name = name_part(output_path);
  regions.clear();
  region_ranges.clear();
  items.clear();
  groups.clear();
  collect_regions(bank, preset);
  normalize_regions(bank, preset);
  collect_samples(bank);
  finish_region_values();
  pair_stereo_samples(bank);
  export_done = 0;
  export_total = 0;
  for (int32_t i = 0; i < sample_count; ++i) export_total += items[size_t(i)].in_use;
  group_by_velocity();
  const std::string body = sfz_text(env, preset);
  regions.clear();
  region_ranges.clear();
  items.clear();
  groups.clear();
  int code = 0;
  if (!write_text(output_path, body, &code)) {
    if (!write_error) write_error = code;
    if (error) *error = vrlp::formats::cant_write(env.options, output_path, code);
    return false;
  }
  return true;
}

namespace vrlp::formats {

WriteResult write_sfz(const WriteInputs& in) {
  WriteResult r;
  SFZET sfzet;
  sfzet.output_path = in.path;
  SFZET::WriteEnv env{in.bank, in.options, in.key, in.samples, in.report, in.samples_in_place, in.run};
  std::string error;
  r.ok = in.samples_in_place ? sfzet.write_preset_text(env, in.preset, &error) : sfzet.write(env, in.preset, &error);
  r.error = error;
  r.lost_samples = !r.ok && sfzet.lost_samples && !in.temporary;
  if (!r.ok) r.system_error = sfzet.write_error;
  r.path = sfzet.output_path;
  if (r.ok) r.named_files = std::move(sfzet.named_files);
  struct stat st;
  if (::stat(r.path.c_str(), &st) == 0) r.written_size = st.st_size;
  return r;
}

}  // namespace vrlp::formats
