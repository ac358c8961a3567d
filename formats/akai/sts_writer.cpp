// Writing one preset as a CreamWare STS program: one keygroup per zone (the
// halves of a stereo pair joined), every sample as a mono WAV file with a
// "CWDT" sampler block beside the program (a file an earlier program of the
// conversion wrote with the same content is named again, not written again),
// then the program with its "CW" records naming those files. The bank is
// only read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "formats/akai/output.h"
#include "formats/akai/program_common.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/program_samples/paths.h"
#include "model/stereo.h"
#include "formats/audio/smpl_chunk.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "formats/akai/sts.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/file_names.h"
#include "model/io/endian.h"
#include "model/io/wave_chunks.h"
#include "model/pipeline.h"

namespace vrlp::formats::STS {
namespace {

using Record = akai::Keygroup<4>;
using akai::Slot;

// One sample file: its name, its path as the program names it and on disk,
// and the loop it is written with.
struct SampleFile {
  std::string name, relative, full;
  uint16_t sample = 0;
  int16_t loop_mode = 0;
  int32_t loop_start = 0, loop_end = 0;
};

using akai::text;

int clamp_round(double x, int low, int high) { return std::clamp(SF2::round_int(x), low, high); }

// The anti-pop lead-in: 22 silent frames and a fade over the first 10.
void add_lead_in(const FormOptions& o, SAMPLEBUFFERS& audio, SampleFile& file) {
  if (!o.FAntiPop || audio.bits != 16 || audio.left.empty() || audio.left_bytes <= 44) return;
  const uint32_t bytes = std::min<uint32_t>(audio.left_bytes, uint32_t(audio.left.size()));
  bool sound = false;
  for (uint32_t i = 0; i < 10; ++i) sound = sound || io::get_i16le(&audio.left[2 * i]) != 0;
  if (!sound) return;
  std::vector<uint8_t> moved(size_t(bytes) + 44 + SAMPLE_SLACK, 0);
  std::memcpy(moved.data() + 44, audio.left.data(), bytes);
  for (int k = 0; k < 10; ++k) {
    uint8_t* p = moved.data() + 44 + 2 * k;
    io::put_u16le(p, uint16_t(int16_t(io::get_i16le(p) * k / 10)));
  }
  audio.left = std::move(moved);
  audio.left_bytes = bytes + 44;
  auto later = [](int32_t v) { return int32_t(std::min<int64_t>(int64_t(v) + 22, 0x7FFFFFFF)); };
  file.loop_start = later(file.loop_start);
  file.loop_end = later(file.loop_end);
}

}  // namespace

void effective_zone_values(const SF2& bank, uint32_t preset, uint32_t layer, uint32_t zone,
                           float values[EFFECTIVE_SLOTS], uint8_t flags[EFFECTIVE_SLOTS], const ZoneGlobals* globals) {
  resolve_zone_parameters(bank, preset, layer, zone, values, flags, nullptr, false, globals);
}

WriteResult write(const WriteInputs& in) {
  WriteResult result;
  const SF2& bank = in.bank;
  const FormOptions& o = in.options;
  Reporter& report = in.report;
  const int32_t preset = in.preset;

  // The program file first, under a free name: when it can't be made, nothing is written.
  std::unique_ptr<io::FileSink> program;
  if (!akai::begin_program(in, ".sts", program, result)) return result;
  const std::string path = result.path;
  const std::string folder = akai::folder_with_slash(path);
  const uint32_t S = bank.sample_count;

  // One keygroup per zone, its ranges inside its layer's; the right
  // half with the same ranges joins its left half's keygroup. Each
  // keygroup's values are resolved as its block is written.
  const std::vector<akai::ZonePick> zones = akai::pick_zones(bank, preset, nullptr);
  const size_t first_count = zones.size();
  const std::vector<akai::KeygroupPick> picks = akai::join_halves(bank, zones);
  akai::LayerGlobals globals(bank, preset);

  // A sample shared by zones of different root keys keeps the last one;
  // the other zones are retuned.
  std::vector<int16_t> root(S);
  for (uint32_t i = 0; i < S; ++i) root[i] = bank.samples[i].root_key;
  akai::for_each_picked_zone(picks, [&](const akai::ZonePick& s) {
    const ZONEDATA& z = bank.zones[s.zone];
    if (z.gen_set[GEN_ROOT_KEY]) root[s.sample] = int16_t(SF2::round_int(z.gens[GEN_ROOT_KEY]));
  });
  // A keygroup's values in physical units, its zones retuned to their sample's root key.
  auto keygroup = [&](size_t k) {
    Record r = akai::make_keygroup<4>(picks[k]);
    for (Slot& s : r.slot) {
      if (!s.used) continue;
      effective_zone_values(bank, uint32_t(preset), s.layer, s.zone, s.v, s.f, &globals.of(s.layer));
      const ZONEDATA& z = bank.zones[s.zone];
      const int rk = z.gen_set[GEN_ROOT_KEY] ? SF2::round_int(z.gens[GEN_ROOT_KEY]) : root[s.sample];
      if (rk == root[s.sample]) continue;
      s.v[GEN_COARSE_TUNE] += float(int64_t(root[s.sample]) - rk);
      s.f[GEN_COARSE_TUNE] = 1;
    }
    return r;
  };

  // The sample files, in the order the keygroups play them: one per sample
  // and loop, since a file holds one loop and zones may loop their sample
  // differently (a zone's sample modes and loop points, else the sample's).
  std::vector<SampleFile> files;
  std::map<uint32_t, int> file_of;  // by zone
  akai::for_each_picked_zone(picks, [&](const akai::ZonePick& s) {
    const ZONEDATA& z = bank.zones[s.zone];
    const SAMPLEDATA& sample = bank.samples[s.sample];
    SampleFile want{"", "", folder, s.sample, sample.loop_mode, sample.loop_start, sample.loop_end};
    if (z.gen_set[GEN_SAMPLE_MODES]) {
      const int32_t m = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
      want.loop_mode = int16_t(m == 1 || m == 3 ? 1 : 0);
    }
    const LoopPoints loop = zone_loop_points(z, sample);
    want.loop_start = loop.start, want.loop_end = loop.end;
    int found = -1;
    for (size_t f = 0; f < files.size() && found < 0; ++f) {
      const SampleFile& q = files[f];
      if (q.sample == s.sample && (q.loop_mode != 0) == (want.loop_mode != 0) &&
          (want.loop_mode == 0 || (q.loop_start == want.loop_start && q.loop_end == want.loop_end)))
        found = int(f);
    }
    if (found < 0) {
      found = int(files.size());
      want.name = get_text(sample.name);
      while (!want.name.empty() && want.name.back() == ' ') want.name.pop_back();
      files.push_back(want);
    }
    file_of[s.zone] = found;
  });

  // The samples.
  report.status(text(o, "Export samples:", "Eksport sampli:"));
  std::string sample_failure;
  HeldLoopsTold loops_told;
  std::set<std::string> chosen;
  const int depth = writer_depth(o, 32);
  RunOfCall conversion(in.run);
  ConversionSampleFiles& written = conversion->state<ConversionSampleFiles>();
  for (size_t n = 0; n < files.size(); ++n) {
    SampleFile& file = files[n];
    const SAMPLEDATA& s = bank.samples[file.sample];
    // The name as a file name, with the half it plays.
    std::vector<char> clean(file.name.begin(), file.name.end());
    clean.push_back('\0');
    SF2::sanitize_name(clean.data());
    file.name = clean.data();
    // Only a half of a pair says which half it is; a lone half is the mono sample it plays as.
    if (mutual_stereo_pair(bank, file.sample)) file.name += s.stereo_role == SAMPLE_LEFT ? " -L" : " -R";
    SampleFileContent content = sample_file_content(bank, in.bank_index, file.sample);
    content.bits = depth;
    content.root_key = root[file.sample];
    content.looped = file.loop_mode != 0;
    content.loop_start = file.loop_start;
    content.loop_end = file.loop_end;
    content.extra = file.name + (o.FAntiPop ? "|lead-in" : "");
    // A file an earlier program of this conversion wrote as this one would
    // be is named again.
    const std::string earlier = written.find(folder, content);
    if (!earlier.empty()) {
      file.relative = bare_name(earlier);
      file.full = earlier;
      chosen.insert(ascii_lower(file.relative));
      report.sample_progress(int(1000 * uint64_t(n + 1) / files.size()));
      continue;
    }
    // Mono 16-bit words that nothing changes (no lead-in goes before them)
    // are copied file to file; the chunks need only their size. 16-bit
    // words stay 16-bit whatever depth is asked for.
    SampleSource::Words words;
    const bool copy = !o.FAntiPop && in.samples.untouched_words(file.sample, words);
    SAMPLEBUFFERS audio;
    bool read = true;
    const auto fetch = [&] {
      read = in.samples.fetch(file.sample, 1, depth, audio) && audio.left_bytes > 0;
      add_lead_in(o, audio, file);
    };
    if (copy) {
      audio.bits = 16;
      audio.left_bytes = uint32_t(words.bytes);
    } else {
      fetch();
    }
    // A name taken in the folder, or by an earlier sample of this program, is
    // never written over: the sample takes the first free "(%i)" name.
    file.relative = file.name + ".wav";
    for (uint64_t k = 1; chosen.count(ascii_lower(file.relative)) || vrlp::name_taken(folder + file.relative); ++k)
      file.relative = file.name + "(" + std::to_string(k) + ").wav";
    chosen.insert(ascii_lower(file.relative));
    file.full = folder + file.relative;
    report.status(
        text_printf(text(o, "- Saving sample  '%s'", "- Zapisywanie sampla  '%s'").c_str(), file.relative.c_str()));
    if (!read) report.status("===> ERROR: the audio of sample '" + get_text(s.name) + "' could not be read.");

    HeldSpan loop;
    auto chunks = [&](io::ByteSink& wav) {
      // LIST INFO: the name, zero-terminated to an even size, and the comment.
      const uint32_t inam = uint32_t(file.name.size() + (file.name.size() % 2 ? 1 : 2));
      static const char comment[] = "Created with CreamWare Scope Technology";
      wav.id("LIST");
      wav.u32le(4 + 8 + inam + 8 + 40);
      wav.id("INFO");
      wav.id("INAM");
      wav.u32le(inam);
      wav.raw(file.name.data(), file.name.size());
      wav.zeros(inam - file.name.size());
      wav.id("ICMT");
      wav.u32le(40);
      wav.raw(comment, sizeof comment);
      // "smpl" with the loop record (when looped) and the "CWDT" block
      // behind it; the unity note and pitch fraction say where the recording
      // lies, the block holds the root key and the fine tune as they are.
      SmplChunk fields;
      io::smpl_pitch(root[file.sample], SF2::round_int(s.fine_tune), fields.unity_note, fields.pitch_fraction);
      // The loop inside the frames written and in order.
      const uint32_t width = uint32_t(std::max(1, audio.bits / 8));
      loop = held_loop(file.loop_start, file.loop_end, int64_t(audio.left_bytes / width));
      fields.looped = file.loop_mode != 0;
      fields.loop = loop;
      fields.sampler_data = 28;
      const bool loops = fields.counts_loop();
      put_smpl_chunk(wav, fields);
      wav.id("CWDT");
      wav.u32le(0);
      wav.u32le(loops ? 0 : 2);
      wav.u32le(0);
      wav.u32le(uint32_t(int64_t(audio.left_bytes / width) - 1));
      wav.u32le(uint32_t(SF2::round_int(s.fine_tune * 2.56)));
      wav.u32le(uint32_t(root[file.sample]));
    };
    uint64_t wav_size = 0;
    int error = 0;
    const uint32_t rate = uint32_t(std::max(0, SF2::round_int(s.rate)));
    bool copy_failed = false;
    bool wrote = read && akai::write_wave_file(file.full, copy ? nullptr : &audio, copy ? &words : nullptr, 1, rate,
                                               chunks, wav_size, error, &copy_failed);
    if (copy_failed) {
      // The words could not be read after all: the audio is fetched as for any sample.
      audio = SAMPLEBUFFERS();
      fetch();
      if (!read) report.status("===> ERROR: the audio of sample '" + get_text(s.name) + "' could not be read.");
      wrote = read && akai::write_wave_file(file.full, audio, 1, rate, chunks, wav_size, error);
    }
    if (!read && !in.temporary && in.samples.lost_any()) {
      // Its zones are left out and the program written again without it.
    } else if (!read) {
      // No file: the program may not name it.
      const std::string message = unreadable_sample(o.FLanguage, file.full, get_text(s.name));
      report.status(message);
      if (sample_failure.empty()) {
        sample_failure = message;
        result.system_error = SOURCE_LACKS;
      }
    } else if (wrote) {
      written.add(folder, file.full, content);
      if (file.loop_mode != 0 && loops_told.first(file.sample, loop))
        report.status(held_loop_text(o.FLanguage, get_text(s.name), loop));
    } else {
      const std::string message = cant_write(o, file.full, error);
      report.status(message);
      if (sample_failure.empty()) {
        sample_failure = message;
        result.system_error = error;
      }
    }
    report.sample_progress(int(1000 * uint64_t(n + 1) / files.size()));
    report.pump();
  }

  // How many keygroups the joined halves saved.
  const size_t N = picks.size();
  if (N != first_count) report.status(akai::joined_halves_line(o, first_count, N));
  // A sample whose fetch brought nothing: the program is written again
  // without the zones that play it, naming the files written so far.
  if (sample_failure.empty() && !in.temporary && in.samples.lost_any()) {
    result.lost_samples = true;
    return result;
  }
  // A program naming sample files that are not there is not written.
  if (!sample_failure.empty()) {
    result.error = program_without_samples(o.FLanguage, path);
    return result;
  }
  report.status(text_printf(text(o, N == 1 ? "Creating %i keygroup." : "Creating %i keygroups.", "Tworzenie %i keygroups.")
                                .c_str(),
                            int(N)));
  report.status(text(o, "Saving Program.", "Zapisywanie programu."));

  // The program block, then the keygroup blocks.
  uint8_t header[BLOCK] = {};
  header[0] = 1;
  io::put_u16le(header + 1, uint16_t(BLOCK));
  const auto program_name = ascii_to_akai(get_text(bank.presets[preset].name));
  std::copy(program_name.begin(), program_name.end(), header + 3);
  header[17] = 31, header[18] = 1, header[20] = 127, header[22] = 255, header[23] = 99, header[25] = 80;
  header[26] = 20, header[29] = 10, header[33] = 10, header[39] = 2;
  header[42] = uint8_t(std::min<size_t>(N, 255));
  header[62] = header[63] = header[64] = 10;
  static constexpr uint8_t fixed73[16] = {2, 1, 0, 8, 6, 12, 6, 3, 6, 6, 6, 5, 8, 10, 10, 5};
  std::copy(std::begin(fixed73), std::end(fixed73), header + 73);
  std::memcpy(header + 160, "CWDT", 4);
  io::put_u16le(header + 164, uint16_t(std::min<size_t>(N, 0xFFFF)));
  header[169] = 24, header[170] = 1, header[172] = 24, header[173] = 1;

  // The keygroup blocks, each written as it is made.
  program->raw(header, BLOCK);
  std::vector<int> resonance_of(N, -1);  // the "STS1" resonance of each keygroup, -1 none
  for (size_t k = 0; k < N; ++k) {
    const Record r = keygroup(k);
    std::array<uint8_t, BLOCK> b{};
    b[0] = 2;
    io::put_u16le(&b[1], uint16_t((k + 2) * BLOCK));
    b[3] = r.key_low;
    b[4] = r.key_high;
    b[7] = 99;
    b[14] = 99;
    b[20] = 25, b[21] = 50, b[22] = 99, b[23] = 50;
    b[151] = 12;
    b[156] = 99, b[157] = 50, b[158] = 50;
    b[160] = 255;
    for (int z = 0; z < 4; ++z) {
      std::fill_n(b.data() + zone_entry(z), 12, 10);
      b[zone_entry(z) + 13] = 127;
    }
    for (int z = 0; z < 4; ++z) {
      const Slot& s = r.slot[z];
      const auto f = file_of.find(s.zone);
      if (!s.used || f == file_of.end()) continue;
      const SampleFile& file = files[size_t(f->second)];
      const ZONEDATA& zone = bank.zones[s.zone];
      uint8_t* e = b.data() + zone_entry(z);
      const auto name = ascii_to_akai(file.name);
      std::copy(name.begin(), name.end(), e);
      e[12] = s.vel_low;
      e[13] = s.vel_high;

      // Tuning: what the WAV file's own fine tune leaves, as whole
      // semitones and a fraction above them. Only zones that already hold
      // their sample's tune give it back; elsewhere the WAV file adds it.
      const int32_t sample_cents =
          zones_hold_sample_tune(bank.source_format) ? SF2::round_int(bank.samples[s.sample].fine_tune) : 0;
      const int64_t tune = int64_t(s.f[GEN_COARSE_TUNE] ? SF2::round_int(s.v[GEN_COARSE_TUNE] * 100.0) : 0) +
                           (s.f[GEN_FINE_TUNE] ? SF2::round_int(s.v[GEN_FINE_TUNE]) : 0);
      const int64_t d = tune - sample_cents;
      if (d != 0) {
        int64_t q = d / 100, rest = d - 100 * q;
        if (rest < 0) --q, rest += 100;
        e[14] = uint8_t(std::clamp(SF2::round_int(double(rest) * 2.56), 0, 255));
        e[15] = uint8_t(int8_t(std::clamp<int64_t>(q, -128, 127)));
      }
      if (s.f[GEN_SCALE_TUNING] && s.v[GEN_SCALE_TUNING] == 0) b[132 + z] = 1;
      if (s.f[GEN_PAN]) e[18] = uint8_t(int8_t(clamp_round(s.v[GEN_PAN], -50, 50)));
      e[19] = 4;
      if (zone.gen_set[GEN_SAMPLE_MODES]) {
        const int32_t m = SF2::round_int(zone.gens[GEN_SAMPLE_MODES]);
        if (m == 1 || m == 3) e[19] = 0;
      }
      if (s.f[GEN_ATTENUATION] && s.v[GEN_ATTENUATION] != 0)
        e[16] = uint8_t(int8_t(clamp_round(s.v[GEN_ATTENUATION] * 50.0 / 30.0, -128, 127)));
      // The reader takes the mute group byte + 1 as the class: write it back one lower.
      if (zone.gen_set[GEN_EXCLUSIVE_CLASS]) {
        const int32_t group = std::min(SF2::round_int(zone.gens[GEN_EXCLUSIVE_CLASS]), 255);
        if (group > 0) b[160] = uint8_t(group - 1);
      }
      if (s.f[GEN_VOL_ENV_ATTACK]) b[12] = uint8_t(clamp_round(curve_inverse(0, s.v[GEN_VOL_ENV_ATTACK]), 0, 99));
      if (s.f[GEN_VOL_ENV_DECAY]) b[13] = uint8_t(clamp_round(curve_inverse(1, s.v[GEN_VOL_ENV_DECAY]), 0, 99));
      if (s.f[GEN_VOL_ENV_SUSTAIN])
        b[14] = s.v[GEN_VOL_ENV_SUSTAIN] > 0
                    ? uint8_t(clamp_round(curve_inverse(2, s.v[GEN_VOL_ENV_SUSTAIN] - 100.0f), 0, 99))
                    : 0;
      if (s.f[GEN_VOL_ENV_RELEASE]) b[15] = uint8_t(clamp_round(curve_inverse(3, s.v[GEN_VOL_ENV_RELEASE]), 0, 99));
      if (zone.start_override_set) {
        const int32_t v = std::clamp(zone.start_override, 0, 9999);
        if (v != 0) {
          b[140 + 2 * z] = uint8_t(v % 100);
          b[141 + 2 * z] = uint8_t(v / 100);
        }
      }
      if (s.f[GEN_FILTER_CUTOFF]) {
        // The modulation envelope's amount (cents) raises the cutoff to
        // where the envelope opens the filter; an amount of 0 leaves it.
        double cutoff = s.v[GEN_FILTER_CUTOFF];
        if (s.f[GEN_MOD_ENV_TO_FILTER]) cutoff *= std::pow(2.0, double(s.v[GEN_MOD_ENV_TO_FILTER]) / 1200.0);
        b[7] = uint8_t(clamp_round(curve_inverse(4, float(cutoff)), 0, 99));
        if (s.f[GEN_FILTER_Q]) {
          const int value = clamp_round(curve_inverse(5, s.v[GEN_FILTER_Q]), 0, 999);
          b[149] = uint8_t(resonance_step(value));
          resonance_of[k] = value;
        }
      }
    }
    program->raw(b.data(), b.size());
  }

  // One "CW" record per keygroup.
  report.status(text(o, "Saving sample paths.", "Zapisywanie linków do sampli."));
  for (size_t k = 0; k < N; ++k) {
    program->raw("CW", 2);
    for (const Slot& s : akai::make_keygroup<4>(picks[k]).slot) {
      const auto f = file_of.find(s.zone);
      if (!s.used || f == file_of.end()) {
        program->u32le(0);
        continue;
      }
      std::string p = files[size_t(f->second)].relative;
      result.named_files.push_back(files[size_t(f->second)].full);
      std::replace(p.begin(), p.end(), '\\', '/');
      program->u32le(uint32_t(p.size()));
      program->raw(p.data(), p.size());
    }
    program->u32le(0);
    program->u32le(82);
    program->raw("STS1", 4);
    uint8_t data[82] = {};
    data[8] = 99, data[9] = 50, data[10] = 99, data[12] = 25, data[13] = 50, data[14] = 50, data[15] = 50;
    if (resonance_of[k] >= 0) io::put_u16le(data + 36, uint16_t(resonance_of[k]));
    program->raw(data, sizeof data);
  }
  const uint64_t size = program->position();
  int error = 0;
  if (!program->commit(&error)) {
    result.error = cant_write(o, path, error);
    result.system_error = error;
    return result;
  }
  result.written_size = int64_t(size);

  // The closing line names the file.
  if (report.status_count() > 20000) report.clear_status();
  report.status(text_printf(text(o, "Saved file  [%s]  %i bytes", "Zapisano plik  [%s]  %i bajtów").c_str(),
                            path.c_str(), int(std::min<uint64_t>(size, 0x7FFFFFFF))));
  result.ok = true;
  return result;
}

}  // namespace vrlp::formats::STS
