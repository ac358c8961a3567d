#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "formats/wusik/wusik.h"
#include "model/file_names.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "model/source_format.h"
#include "model/text_printf.h"
#include "platform/host.h"

using vrlp::formats::WriteInputs;
using vrlp::formats::WriteResult;
using vrlp::text_printf;

namespace {

using vrlp::formats::UiText;
constexpr UiText SAVING{0, "Saving '%s.WusikSND'", "Zapisywanie multipróbek '%s.WusikSND'"};
constexpr UiText SAVING_DASH{0, "Saving '%s.DASHsnd'", "Zapisywanie multipróbek '%s.DASHsnd'"};
constexpr UiText CREATING_BANK{0, "Creating Bank File  '%s.bnk'", "Tworzenie banku  '%s.bnk'"};
constexpr UiText UPDATING_BANK{0, "Updating Bank File  '%s.bnk'", "Aktualizacja banku  '%s.bnk'"};
constexpr UiText ADDING_PROGRAM{0, "Adding Program %03i '%s'", "Dodawanie programu %03i  '%s'"};
constexpr UiText CREATED_BANK{0, "Created Bank '%s' - %i bytes", "Utworzono Bank '%s' - %i bajtów"};
constexpr UiText CREATING_PRESET{0, "Creating Preset File  '%s.WusikPRST'", "Tworzenie presetu  '%s.WusikPRST'"};
constexpr UiText ADDING_PRESET{0, "Adding Preset %03i '%s'", "Dodawanie presetu %03i  '%s'"};
constexpr UiText CREATED_PRESET{0, "Created Preset '%s' - %i bytes", "Utworzono Preset '%s' - %i bajtów"};

std::string pick(const FormOptions& o, const UiText& t) { return vrlp::formats::ui_text(t, o.FLanguage, {}); }

int size_for_text(uint64_t n) { return int(std::min<uint64_t>(n, INT32_MAX)); }


// A text in a zero-filled field of n bytes, cut to n - 1 characters.
void put_field(uint8_t* p, const std::string& s, size_t n) {
  std::memset(p, 0, n);
  std::memcpy(p, s.data(), vrlp::fit_name(s, n - 1).size());
}
// A program name: up to 24 characters, zero-filled, no terminator needed.
void put_program_name(uint8_t* block, const std::string& s) {
  std::memset(block, 0, WUSIK::PROGRAM_NAME);
  std::memcpy(block, s.data(), vrlp::fit_name(s, WUSIK::PROGRAM_NAME).size());
}

// The file name part of a destination: its folder (ending in '/'), base and extension.
struct Destination {
  std::string folder, base, ext;
};
Destination split(const std::string& path, size_t cut) {
  Destination d;
  const size_t slash = path.rfind('/');
  d.folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  d.ext = dot == std::string::npos ? std::string() : file.substr(dot);
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back(0);
  SF2::sanitize_name(buf.data());
  SF2::trim_right(buf.data());
  d.base = buf.data();
  if (cut) d.base = vrlp::fit_name(d.base, cut);
  return d;
}

struct Outcome {
  bool cancelled = false;
  std::string error;
  int system_error = 0;  // the errno of the first file that could not be written
  std::string first_path;
  bool holds_earlier_calls = false;  // first_path is a bank earlier presets' programs went into
  std::vector<std::string> unplayable;  // why each set where nothing plays is not written
};

// Reports a file that cannot be made, with the reason; the first failure is the run's.
void cant_create(const FormOptions& o, vrlp::Reporter& report, const std::string& path, int code, Outcome& outcome) {
  const std::string line = vrlp::formats::cant_write(o, path, code);
  report.status(line);
  if (!outcome.error.empty()) return;
  outcome.error = line;
  outcome.system_error = code;
}

// A program whose sample sets could not all be written is not written (nor
// added to its bank): it would name sets that are not there. It is the
// write's failure, of the kind of the first set's.
void without_sets(const FormOptions& o, const std::string& path, Outcome& outcome) {
  if (outcome.error.empty()) outcome.system_error = vrlp::formats::SOURCE_LACKS;
  outcome.error = vrlp::formats::program_without_samples(o.FLanguage, path);
}

// The audio of one entry as floats, and the chunk header's pitch, loop and length.
struct ChunkAudio {
  WUSIK::CHUNK_HEADER header;
  std::vector<float> left, right;
  bool has_right = false;
};

int word_bytes(int bits) {
  switch (bits) {
    case 16: return 2;
    case 24: return 3;
    case 32: case BITS_FLOAT32: return 4;
    case BITS_FLOAT64: return 8;
    default: return 0;
  }
}

float sample_value(const uint8_t* p, int bits) {
  switch (bits) {
    case 16: return float((double(vrlp::io::get_i16le(p)) + 0.5) / 32767.5);
    case 24: return float((double(int32_t(vrlp::io::get_u24le(p) << 8) >> 8) + 0.5) / 8388607.5);
    case 32: return float(double(vrlp::io::get_i32le(p)) / 2147483648.0);
    case BITS_FLOAT32: return vrlp::io::get_f32le(p);
    default: return float(vrlp::io::get_f64le(p));
  }
}

void prepare_chunk_audio(const WUSIK::Export& x, WUSIK::SET_ENTRY e, const SAMPLEBUFFERS& audio, ChunkAudio& out) {
  const SF2& bank = x.bank;
  const SAMPLEDATA& s = bank.samples[size_t(e.sample)];
  WUSIK::CHUNK_HEADER& h = out.header;
  const int w = word_bytes(audio.bits);
  const uint32_t frames = w ? uint32_t(std::min<size_t>(audio.left_bytes, audio.left.size()) / size_t(w)) : 0;
  h.length = 0;
  if (frames == 0) return;
  // Pitch corrections go into the rate, not into the audio.
  double ratio = double(s.rate) / 44100.0;
  // The sample's own correction counts where the source keeps it apart from
  // the zones (an STS reader has already folded it into them).
  const double own = sample_tune_is_separate(bank.source_format) ? double(s.fine_tune) : 0.0;
  if (e.set[GEN_FINE_TUNE] || own != 0.0) {
    const double cents = (e.set[GEN_FINE_TUNE] ? double(e.values[GEN_FINE_TUNE]) : 0.0) + own;
    ratio *= std::exp2(cents / 1200.0);
    e.set[GEN_FINE_TUNE] = 0;
  }
  if (e.set[GEN_COARSE_TUNE]) {
    // In 64 bits: a damaged source's coarse tune can be as large as an int.
    h.root = int32_t(std::clamp<int64_t>(int64_t(h.root) - SF2::round_int(e.values[GEN_COARSE_TUNE]), 0, 127));
    e.set[GEN_COARSE_TUNE] = 0;
  }
  h.rate = ratio != 1.0 ? WUSIK::round_rate(ratio * 44100.0) : 44100;
  uint32_t length = frames;
  if (x.key != "dashsnd") length = frames / 16 * 16 + 32;
  out.left.assign(size_t(length) + 1000, 0.0f);
  out.right.assign(size_t(length) + 1000, 0.0f);
  const uint32_t right_frames = w ? uint32_t(std::min<size_t>(audio.right_bytes, audio.right.size()) / size_t(w)) : 0;
  for (uint32_t i = 0; i < frames; ++i) out.left[i] = sample_value(audio.left.data() + size_t(i) * size_t(w), audio.bits);
  out.has_right = right_frames > 0;
  for (uint32_t i = 0; i < frames && i < right_frames; ++i)
    out.right[i] = sample_value(audio.right.data() + size_t(i) * size_t(w), audio.bits);
  // Every chunk loops: a zone without a loop gets 80 silent frames and loops in them.
  if (h.loop_start == -1 && h.loop_end == 0) {
    h.loop_start = int32_t(length);
    h.loop_end = int32_t(length) + 40;
    length += 80;
    out.left.resize(size_t(length) + 1000, 0.0f);
    out.right.resize(size_t(length) + 1000, 0.0f);
  }
  h.length = int32_t(length);
}

void put_floats(vrlp::io::FileSink& out, const std::vector<float>& v, uint32_t n) {
  std::vector<uint8_t> bytes(size_t(n) * 4);
  for (uint32_t i = 0; i < n; ++i) vrlp::io::put_f32le(&bytes[4 * size_t(i)], v[i]);
  out.raw(bytes.data(), bytes.size());
}

// The outcome of one export: files written, and the first failure.
// Writes one set's file; false when it could not be made or the run was cancelled.
void write_sample_set(WUSIK::Export& x, const WUSIK::SAMPLE_SET& set, const WriteInputs& in, uint32_t& written,
                      uint32_t total, Outcome& outcome) {
  const FormOptions& o = in.options;
  vrlp::Reporter& report = in.report;
  const bool dash = x.key == "dashsnd";
  report.status(text_printf(pick(o, dash ? SAVING_DASH : SAVING).c_str(), set.name.c_str()));
  report.status_bar(1, set.path);
  int why = 0;
  std::unique_ptr<vrlp::io::FileSink> out = vrlp::io::FileSink::create(set.path, &why);
  if (!out) return cant_create(o, report, set.path, why, outcome);
  std::vector<uint8_t> head(WUSIK::HEAD_SIZE, 0);
  const std::string notice = WUSIK::notice(dash);
  std::memcpy(head.data(), notice.data(), std::min<size_t>(notice.size(), WUSIK::NOTICE_SIZE));
  out->raw(head.data(), head.size());
  bool stereo_set = false;
  for (uint32_t m : set.members) stereo_set = stereo_set || x.entries[m].stereo;

  // The count is patched to the chunks really written.
  uint32_t chunks = 0, missed = 0;
  vrlp::formats::HeldLoopsTold loops_told;
  for (uint32_t m : set.members) {
    if (report.cancelled()) {
      outcome.cancelled = true;
      return;  // the unfinished file is removed
    }
    const WUSIK::SET_ENTRY& e = x.entries[m];
    const SAMPLEDATA& s = x.bank.samples[size_t(e.sample)];
    ++written;
    report.sample_progress(int(1000ull * std::min(written, total) / std::max<uint32_t>(total, 1)));
    report.pump();
    if (!e.valid) continue;

    SAMPLEBUFFERS audio;
    if (!in.samples.fetch(uint16_t(e.sample), e.stereo ? 2 : 1, 0, audio) || audio.left_bytes == 0) ++missed;
    ChunkAudio chunk;
    WUSIK::CHUNK_HEADER& h = chunk.header;
    h.vel_low = e.vel_low, h.vel_high = e.vel_high, h.key_low = e.key_low, h.key_high = e.key_high;
    h.root = e.root;
    h.rate = WUSIK::round_rate(s.rate);
    h.channels = 0;
    if (e.looped) {
      // The loop inside the frames of the audio and in order; one with
      // nothing of it inside them is left out, and the chunk loops in the
      // silence after the audio as a chunk of no loop does.
      const int width = word_bytes(audio.bits);
      const int64_t frames = width ? int64_t(std::min<size_t>(audio.left_bytes, audio.left.size()) / size_t(width)) : 0;
      const vrlp::formats::HeldSpan loop = vrlp::formats::held_loop(e.loop_start, e.loop_end, frames);
      if (frames > 0 && loops_told.first(uint32_t(e.sample), loop))
        report.status(vrlp::formats::held_loop_text(in.options.FLanguage, get_text(s.name), loop));
      if (loop.empty()) h.loop_start = -1, h.loop_end = 0;
      else h.loop_start = loop.start, h.loop_end = loop.end;
    }
    prepare_chunk_audio(x, e, audio, chunk);
    const uint32_t length = uint32_t(std::max(h.length, 0));
    if (length == 0) continue;  // no audio, no chunk
    // The file's loop end is the last frame looped.
    h.loop_end = std::min(h.loop_end, h.length) - 1;

    uint8_t header[WUSIK::CHUNK_HEADER_SIZE];
    const int mode = x.real_mono;
    if (e.stereo && mode >= 1 && mode <= 3) {
      std::vector<float>& mono = mode == 2 ? chunk.right : chunk.left;
      if (mode == 3)
        for (uint32_t i = 0; i < length; ++i) chunk.left[i] = (chunk.left[i] + chunk.right[i]) * 0.5f;
      h.encode(header);
      out->raw(header, sizeof header);
      put_floats(*out, mono, length);
    } else if (stereo_set && mode == 0) {
      // A stereo set holds stereo chunks only: a mono entry plays its one channel on both sides.
      h.length = int32_t(2 * length);
      h.channels = 2;
      h.encode(header);
      out->raw(header, sizeof header);
      put_floats(*out, chunk.left, length);
      put_floats(*out, e.stereo ? chunk.right : chunk.left, length);
    } else {
      h.encode(header);
      out->raw(header, sizeof header);
      put_floats(*out, chunk.left, length);
    }
    ++chunks;
  }
  if (chunks == 0 && missed > 0) {
    // None of its samples could be read: a set where nothing plays is not
    // written (the unfinished file is removed), and counts as failed; the
    // other sets are written all the same.
    const std::string line = vrlp::formats::no_sample_read(o.FLanguage, set.path);
    outcome.unplayable.push_back(line);
    vrlp::report_write_failure(set.path, line, vrlp::formats::SOURCE_LACKS);
    return;
  }
  uint8_t count[4];
  vrlp::io::put_u32le(count, chunks);
  out->patch(WUSIK::NOTICE_SIZE, count, 4);
  const uint64_t size = out->position();
  if (!out->commit(&why)) {
    cant_create(o, report, set.path, why, outcome);
    return;
  }
  if (outcome.first_path.empty()) outcome.first_path = set.path;
  report.status(text_printf("%i bytes", size_for_text(size)));
}

// One program block from the sets: oscillators 1 to 4 play the first four.
void fill_program(uint8_t* block, const WUSIK::Export& x, const FormOptions& o) {
  auto set_value = [block](int k, double v) { vrlp::io::put_f32le(block + WUSIK::VALUES_AT + 4 * k, float(v)); };
  const std::string category = get_text(o.FWusikCategory);
  const size_t n = std::min<size_t>(x.sets.size(), 4);
  for (size_t i = 0; i < n; ++i) {
    const WUSIK::SAMPLE_SET& set = x.sets[i];
    const int b = WUSIK::BLOCK * int(i);
    put_field(block + WUSIK::SOUND_NAMES_AT + WUSIK::SOUND_FIELD * i, set.name, WUSIK::SOUND_FIELD);
    put_field(block + WUSIK::SOUND_FOLDERS_AT + WUSIK::SOUND_FIELD * i, category, WUSIK::SOUND_FIELD);
    set_value(WUSIK::SWITCHES + int(i), 1.0);
    set_value(b + WUSIK::E_ENV_VELOCITY, 1.0);
    const int mix = WUSIK::MIX_STEP * int(i);
    const double low = set.minimum[GEN_PAN], high = set.maximum[GEN_PAN];
    if (low > 49 && high > 49) {
      set_value(b + WUSIK::E_PAN, 1.0), set_value(WUSIK::MIX_PAN + mix, 1.0);
    } else if (low < -49 && high < -49) {
      set_value(b + WUSIK::E_PAN, 0.0), set_value(WUSIK::MIX_PAN + mix, 0.0);
    } else if (low == high) {
      const double pan = std::clamp(low * 0.01 + 0.5, 0.0, 1.0);
      set_value(b + WUSIK::E_PAN, pan), set_value(WUSIK::MIX_PAN + mix, pan);
    }
    set_value(b + WUSIK::E_KEY_LOW, set.key_min / 127.0);
    set_value(b + WUSIK::E_KEY_HIGH, set.key_max / 127.0);
    set_value(b + WUSIK::E_VEL_LOW, set.vel_min / 127.0);
    set_value(b + WUSIK::E_VEL_HIGH, set.vel_max / 127.0);
    const double fader = WUSIK::db_to_fader(set.maximum[GEN_ATTENUATION]);
    set_value(b + WUSIK::E_VOLUME, fader), set_value(WUSIK::MIX_VOLUME + mix, fader);
    auto avg = [&set](int g) { return (double(set.minimum[g]) + double(set.maximum[g])) / 2.0; };
    set_value(b + WUSIK::E_ENV_ATTACK, WUSIK::seconds_to_env_value(avg(GEN_VOL_ENV_ATTACK)));
    set_value(b + WUSIK::E_ENV_DECAY, WUSIK::seconds_to_env_value(avg(GEN_VOL_ENV_DECAY)));
    set_value(b + WUSIK::E_ENV_RELEASE, WUSIK::seconds_to_env_value(avg(GEN_VOL_ENV_RELEASE)));
    set_value(b + WUSIK::E_ENV_SUSTAIN, std::clamp(std::pow(10.0, (avg(GEN_VOL_ENV_SUSTAIN) - 100.0) / 20.0), 0.0, 1.0));
    if (set.maximum[GEN_FILTER_CUTOFF] < 20000.0f) {
      set_value(b + WUSIK::E_F1_ON, 1.0);
      set_value(b + WUSIK::E_F1_FREQ, WUSIK::cutoff_to_value(set.maximum[GEN_FILTER_CUTOFF]));
    }
    set_value(b + WUSIK::E_F1_RES, std::clamp(double(set.maximum[GEN_FILTER_Q]) / 24.0, 0.0, 1.0));
  }
}

// The next program of the run's bank: programs 1 to 96 go into one file,
// the 97th starts the next.
void write_bank(WUSIK::Export& x, const WriteInputs& in, WUSIK::Run& run, const std::string& program_name,
                Outcome& outcome) {
  const FormOptions& o = in.options;
  vrlp::Reporter& report = in.report;
  Destination d = split(in.path, 36);
  d.ext = ".bnk";
  const std::string data = wusik_data_directory(o);
  if (o.FCopyIntoWusik && !data.empty()) {
    d.folder = data + "Banks/";
    ::mkdir(d.folder.c_str(), 0777);
  }

  const bool opens = run.program_counter == 0 || run.program_counter >= int32_t(WUSIK::PROGRAMS) ||
                     run.last_bank_path.empty();
  std::string path, name;
  if (opens) {
    // A new bank never goes into a file that is there already.
    path = d.folder + d.base + d.ext;
    if (SF2::file_exists(path.c_str())) {
      const std::string stem = vrlp::fit_name(d.base, 31);
      path = vrlp::free_numbered_path(d.folder + stem, d.ext);
    }
    name = vrlp::name_without_extension(path);
  } else {
    path = run.last_bank_path;
    name = run.last_bank_name;
  }
  if (!outcome.error.empty() || !outcome.unplayable.empty()) return without_sets(o, path, outcome);
  const int32_t counter = opens ? 1 : run.program_counter + 1;
  report.status_bar(1, path);
  report.status(text_printf(pick(o, counter == 1 ? CREATING_BANK : UPDATING_BANK).c_str(), name.c_str()));
  report.status(text_printf(pick(o, ADDING_PROGRAM).c_str(), counter, program_name.c_str()));

  std::vector<uint8_t> buffer;
  if (!opens) vrlp::io::read_whole_file(path, buffer);
  if (buffer.size() != WUSIK::BANK_SIZE) {
    buffer = WUSIK::blank_bank();
    for (uint32_t p = 0; p < WUSIK::PROGRAMS; ++p)
      for (int s = 0; s < 6; ++s)
        vrlp::io::put_f32le(buffer.data() + WUSIK::PROGRAMS_AT + p * WUSIK::PROGRAM_SIZE + WUSIK::VALUES_AT +
                    4 * (WUSIK::SWITCHES + s),
                0.0f);
  }
  uint8_t* block = buffer.data() + WUSIK::PROGRAMS_AT + size_t(counter - 1) * WUSIK::PROGRAM_SIZE;
  put_program_name(block, program_name);
  fill_program(block, x, o);

  // A bank this run began is its own file, rewritten with each program.
  int why = 0;
  std::unique_ptr<vrlp::io::FileSink> out =
      vrlp::io::FileSink::create(path, &why, opens ? vrlp::io::Existing::Keep : vrlp::io::Existing::Replace);
  if (out) out->raw(buffer.data(), buffer.size());
  if (!out || !out->commit(&why)) {
    cant_create(o, report, path, why, outcome);
    return;  // the program is not added
  }
  run.program_counter = counter;
  run.last_bank_path = path;
  run.last_bank_name = name;
  // The bank is the file a program is written to, also when it was begun before.
  outcome.first_path = path;
  outcome.holds_earlier_calls = counter > 1;
  if (counter == 1)
    report.status(text_printf(pick(o, CREATED_BANK).c_str(), vrlp::file_name_part(path).c_str(), size_for_text(buffer.size())));
}

// A preset file: its program and the paths of its sets.
void write_preset(WUSIK::Export& x, const WriteInputs& in, WUSIK::Run& run, Outcome& outcome) {
  const FormOptions& o = in.options;
  vrlp::Reporter& report = in.report;
  Destination d = split(in.path, 0);
  d.ext = ".WusikPRST";
  const std::string data = wusik_data_directory(o);
  if (o.FCopyIntoWusik && !data.empty()) {
    d.folder = data + "Presets/";
    ::mkdir(d.folder.c_str(), 0777);
  }
  std::string path = d.folder + d.base + d.ext;
  if (SF2::file_exists(path.c_str())) path = vrlp::free_numbered_path(d.folder + d.base, d.ext);
  if (!outcome.error.empty() || !outcome.unplayable.empty()) return without_sets(o, path, outcome);
  const std::string name = vrlp::name_without_extension(path);
  report.status(text_printf(pick(o, CREATING_PRESET).c_str(), name.c_str()));
  report.status(text_printf(pick(o, ADDING_PRESET).c_str(), run.presets_written + 1, d.base.c_str()));

  std::vector<uint8_t> block(WUSIK::blank_bank().begin() + WUSIK::PROGRAMS_AT,
                             WUSIK::blank_bank().begin() + WUSIK::PROGRAMS_AT + WUSIK::PROGRAM_SIZE);
  put_program_name(block.data(), name);
  fill_program(block.data(), x, o);

  vrlp::io::ByteWriter w;
  w.u8(1);
  w.raw(block.data() + WUSIK::VALUES_AT, WUSIK::PRESET_BODY);
  w.zeros(1400);
  for (uint32_t i = 0; i < WUSIK::SOUNDS; ++i) {
    std::string stored = "SoundSets\\Waveforms\\Silence.WusikSND";
    if (i < x.sets.size()) {
      const std::string& p = x.sets[i].path;
      if (!data.empty() && p.compare(0, data.size(), data) == 0) stored = p.substr(data.size());
      else stored = "SoundSets/" + vrlp::file_name_part(p);
      std::replace(stored.begin(), stored.end(), '/', '\\');
    }
    const uint32_t field = uint32_t(std::max<size_t>(stored.size(), WUSIK::MIN_PATH_FIELD));
    w.u32le(field);
    w.fixed_text(stored, field, false);
  }
  w.zeros(8 + 3072);

  int why = 0;
  std::unique_ptr<vrlp::io::FileSink> out = vrlp::io::FileSink::create(path, &why);
  if (out) out->raw(w.bytes().data(), w.size());
  if (!out || !out->commit(&why)) {
    cant_create(o, report, path, why, outcome);
    return;
  }
  ++run.presets_written;
  outcome.first_path = path;
  report.status(text_printf(pick(o, CREATED_PRESET).c_str(), vrlp::file_name_part(path).c_str(), size_for_text(w.size())));
}

}  // namespace

WriteResult WUSIK::write(const WriteInputs& in) {
  WriteResult result;
  const SF2& bank = in.bank;
  if (in.preset < 1 || uint32_t(in.preset) > bank.preset_count || uint32_t(in.preset) >= bank.presets.size()) {
    result.error = "Wusikstation: there is no preset " + std::to_string(in.preset) + " to write.";
    return result;
  }
  Export x{bank, uint32_t(in.preset), in.key, in.options.settings.WusikRealMonoExport, {}, {}, {}, {}};
  collect_zone_entries(x);
  resolve_entry_parameters(x);
  group_into_sets(x);
  measure_sets(x);
  name_sets(x, in.path, in.options);

  Outcome outcome;
  uint32_t written = 0;
  const uint32_t total = uint32_t(x.entries.size());
  for (SAMPLE_SET& set : x.sets) {
    merge_adjacent_entries(x, set);
    write_sample_set(x, set, in, written, total, outcome);
    if (outcome.cancelled || in.report.cancelled()) {
      outcome.cancelled = true;
      break;
    }
  }
  // A set where nothing plays is said here; when no set was written, the
  // result says the first.
  for (size_t k = 0; k < outcome.unplayable.size() && !outcome.cancelled; ++k) {
    if (k == 0 && outcome.first_path.empty() && outcome.error.empty()) {
      outcome.error = outcome.unplayable[k];
      outcome.system_error = vrlp::formats::SOURCE_LACKS;
    } else {
      in.report.status(outcome.unplayable[k]);
    }
  }
  // A cancelled run writes no program that would name sets never written.
  if (!outcome.cancelled) {
    vrlp::formats::RunOfCall conversion(in.run);
    WUSIK::Run& run = conversion->state<WUSIK::Run>();
    if (in.key == "wusikbank") write_bank(x, in, run, get_text(bank.presets[size_t(in.preset)].name), outcome);
    if (in.key == "wusikprst" || in.key == "wusikv4") write_preset(x, in, run, outcome);
  }
  result.path = outcome.first_path;
  result.holds_earlier_calls = outcome.holds_earlier_calls;
  result.error = outcome.cancelled && outcome.error.empty() ? std::string("Cancelled.") : outcome.error;
  result.system_error = outcome.system_error;
  result.ok = result.error.empty();
  // A bank or preset names its sets by their paths (the keys of sets alone,
  // Wusikstation's and DASH Signature's, write no program).
  if (result.ok && (in.key == "wusikbank" || in.key == "wusikprst" || in.key == "wusikv4"))
    for (size_t i = 0; i < x.sets.size() && i < WUSIK::SOUNDS; ++i) result.named_files.push_back(x.sets[i].path);
  if (result.ok && !result.path.empty())
    if (auto f = vrlp::io::FileSource::open(result.path)) result.written_size = int64_t(f->size());
  return result;
}
