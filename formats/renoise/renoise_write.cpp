// Writing one preset as Renoise instruments (.xrni): a Renoise instrument
// has one velocity layer and one sample per key, so a preset becomes one
// file per velocity point and, within it, one file per part of zones that
// do not overlap on the keyboard. Each file is a ZIP archive of FLAC samples
// and an "Instrument.xml" of document version 4 with a volume envelope.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "formats/audio/flac_codec.h"
#include "formats/write_failure.h"
#include "model/io/byte_sink.h"
#include "formats/renoise/renoise.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/renoise/zip_archive.h"
#include "model/effective.h"
#include "model/source_format.h"
#include "model/file_names.h"
#include "model/pipeline.h"

namespace {

// Links count, dangling or not: a name is taken by any directory entry.
bool exists(const std::string& p) { return vrlp::name_taken(p); }

// "%f" in the C locale, whatever the program's locale.
std::string f6(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  return std::string(buf, r.ptr);
}

std::string folder_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool in_range(const RENOISE::ZONE_ENTRY& e, int32_t v) { return v >= e.vel_low && v <= e.vel_high; }

}  // namespace

namespace vrlp::formats {

std::string xml_text(const std::string& name) {
  std::string out;
  for (char c : vrlp::name_to_utf8(name)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? '#' : c;
        break;
    }
  }
  return out;
}

}  // namespace vrlp::formats

void RENOISE::sort_for_parts() {
  std::stable_sort(zone_entries.begin(), zone_entries.end(), [](const ZONE_ENTRY& a, const ZONE_ENTRY& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.zone != b.zone) return a.zone < b.zone;
    return a.key_low < b.key_low;
  });
}

void RENOISE::assign_parts() {
  for (ZONE_ENTRY& e : zone_entries) e.part = 0;
  int32_t k = 0;
  for (bool took = true; took;) {
    ++k;
    took = false;
    uint8_t keys[KEYS] = {};
    for (ZONE_ENTRY& e : zone_entries) {
      if (!e.active || e.part != 0) continue;
      bool free_key = false;
      for (int32_t x = e.key_low; x <= e.key_high && x < KEYS; ++x) free_key |= keys[x] == 0;
      if (!free_key) continue;
      for (int32_t x = e.key_low; x <= e.key_high && x < KEYS; ++x) keys[x] = 1;
      e.part = k;
      took = true;
    }
  }
  part_count = k - 1;
}

void RENOISE::build_envelope(float attack, float hold, float decay, float sustain, float release) {
  std::vector<std::pair<float, float>> p;
  if (hold != 0) {
    p = {{0.0f, 1.0f}, {hold, 1.0f}, {decay, sustain}, {release, 0.0f}};
    sustain_point = 2;
  } else if (decay != 0) {
    p = {{0.0f, 1.0f}, {decay, sustain}, {release, 0.0f}};
    sustain_point = 1;
  } else {
    p = {{0.0f, sustain}, {release, 0.0f}};
    sustain_point = 0;
  }
  if (attack != 0) {
    p.insert(p.begin(), {0.0f, 0.0f});
    p[1].first = attack;
    ++sustain_point;
  }
  envelope_point_count = int32_t(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    envelope_x[i] = p[i].first;
    envelope_y[i] = p[i].second;
  }
}

std::string RENOISE::instrument_xml(const WriteEnv& env, const std::string& name, const std::vector<RSAMPLE>& samples,
                                    const int32_t (&split_map)[KEYS]) const {
  using vrlp::formats::xml_text;
  const bool from_renoise = env.bank.source_format == SOURCE_RENOISE;
  std::string d;
  d += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  d += "<RenoiseInstrument doc_version=\"4\">\n";
  d += "  <Name>" + xml_text(name) + "</Name>\n";
  d += "  <SplitMap>\n";
  for (int k = 0; k < 120; ++k) d += "    <Split>" + std::to_string(split_map[k]) + "</Split>\n";
  d += "  </SplitMap>\n";
  d += "  <Samples>\n";
  for (const RSAMPLE& s : samples) {
    d += "    <Sample>\n";
    d += "      <Name>" + xml_text(s.name) + "</Name>\n";
    d += "      <Volume>" + f6(s.volume) + "</Volume>\n";
    d += "      <Panning>" + f6(s.panning) + "</Panning>\n";
    d += "      <Finetune>" + std::to_string(s.finetune) + "</Finetune>\n";
    d += "      <BaseNote>" + std::to_string(s.base_note) + "</BaseNote>\n";
    const SAMPLEDATA* src = from_renoise && s.sample_index >= 0 && uint32_t(s.sample_index) < env.bank.sample_count &&
                                    size_t(s.sample_index) < env.bank.samples.size()
                                ? &env.bank.samples[size_t(s.sample_index)]
                                : nullptr;
    if (src) {
      d += std::string("      <BeatSyncIsActive>") + (src->renoise_beat_sync == 1 ? "true" : "false") +
           "</BeatSyncIsActive>\n";
      d += "      <BeatSyncLines>" + std::to_string(src->renoise_beat_lines) + "</BeatSyncLines>\n";
      d += "      <NewNoteAction>" + xml_text(get_text(src->renoise_nna)) + "</NewNoteAction>\n";
      d += "      <InterpolationMode>" + xml_text(get_text(src->renoise_interpolation)) + "</InterpolationMode>\n";
    } else {
      d += "      <BeatSyncIsActive>false</BeatSyncIsActive>\n";
      d += "      <BeatSyncLines>16</BeatSyncLines>\n";
      d += "      <NewNoteAction>None</NewNoteAction>\n";
      d += "      <InterpolationMode>Cubic</InterpolationMode>\n";
    }
    d += "      <LoopMode>" + s.loop_mode + "</LoopMode>\n";
    d += "      <LoopStart>" + std::to_string(s.loop_start) + "</LoopStart>\n";
    d += "      <LoopEnd>" + std::to_string(s.loop_end) + "</LoopEnd>\n";
    d += "    </Sample>\n";
  }
  d += "  </Samples>\n";
  if (from_renoise) {
    // The envelopes of the document the bank was read from, as its reader kept them.
    if (env.extras && !env.extras->renoise_envelopes.empty())
      d += "  " + env.extras->renoise_envelopes + "</PluginProperties>\n";
  } else {
    d += "  <Envelopes>\n";
    d += "    <Volume>\n";
    d += "      <IsActive>true</IsActive>\n";
    d += "      <InterpolationMode>Linear</InterpolationMode>\n";
    d += "      <SustainIsActive>true</SustainIsActive>\n";
    d += "      <SustainPos>" + f6(envelope_x[std::clamp(sustain_point, 0, 4)]) + "</SustainPos>\n";
    d += "      <LoopStart>0</LoopStart>\n";
    d += "      <LoopEnd>1</LoopEnd>\n";
    d += "      <LoopMode>Off</LoopMode>\n";
    d += "      <Decay>0</Decay>\n";
    d += "      <Nodes>\n";
    d += "        <PlayMode>Linear</PlayMode>\n";
    const float length = envelope_point_count > 0 ? envelope_x[envelope_point_count - 1] + 10.0f : 10.0f;
    d += "        <Length>" + std::to_string(SF2::round_int(length)) + "</Length>\n";
    d += "        <ValueQuantum>0.0</ValueQuantum>\n";
    d += "        <Points>\n";
    for (int i = 0; i < envelope_point_count; ++i)
      d += "          <Point>" + f6(envelope_x[i]) + "," + f6(envelope_y[i]) + "</Point>\n";
    d += "        </Points>\n";
    d += "      </Nodes>\n";
    for (const char* lfo : {"Lfo1", "Lfo2"}) {
      d += std::string("      <") + lfo + ">\n";
      d += "        <Mode>Off</Mode>\n";
      d += "        <Frequency>3</Frequency>\n";
      d += "        <Amplitude>27</Amplitude>\n";
      d += "        <Dephase>0</Dephase>\n";
      d += std::string("      </") + lfo + ">\n";
    }
    d += "    </Volume>\n";
    d += "  </Envelopes>\n";
  }
  d += "</RenoiseInstrument>\n";
  return d;
}

bool RENOISE::write_xrni(const WriteEnv& env, int32_t preset, const std::string& path, int32_t part, bool& cancelled,
                         std::string* error, int64_t* size) {
  const SF2& bank = env.bank;
  cancelled = false;
  env.report.status("Renoise export: [" + vrlp::file_name_part(path) + "]");

  std::vector<ZONE_ENTRY> work;
  for (const ZONE_ENTRY& e : zone_entries)
    if (e.active && e.part == part) work.push_back(e);
  std::stable_sort(work.begin(), work.end(), [](const ZONE_ENTRY& a, const ZONE_ENTRY& b) { return a.key_low < b.key_low; });

  // Neighbours that overlap share the keys between them at the middle.
  for (size_t i = 0; i + 1 < work.size(); ++i) {
    ZONE_ENTRY& c = work[i];
    ZONE_ENTRY& d = work[i + 1];
    if (d.key_low >= c.key_high) continue;
    const int32_t m = (c.key_high + d.key_low) / 2;
    c.key_high = m;
    d.key_low = m + 1;
    if (c.key_high < c.key_low) c.key_high = c.key_low;
    if (d.key_low > d.key_high) d.key_low = d.key_high;
  }

  // One export sample per model sample the entries use, with its first entry.
  std::vector<RSAMPLE> out;
  std::vector<size_t> first_entry;
  std::vector<int32_t> used;
  for (const ZONE_ENTRY& e : work) used.push_back(e.sample);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  for (int32_t sample : used) {
    size_t e = 0;
    while (work[e].sample != sample) ++e;
    char name[272];
    std::memcpy(name, bank.samples[size_t(sample)].name, sizeof name);
    name[sizeof name - 1] = '\0';
    SF2::sanitize_name(name);
    SF2::trim_right(name);
    RSAMPLE r;
    r.name = name;
    r.volume = 1.0f;
    r.panning = 0.5f;
    r.beat_sync_lines = 16;
    r.new_note_action = "None";
    r.interpolation = "Cubic";
    r.loop_mode = "Off";
    r.loop_start = 0;
    r.loop_end = 1;
    r.sample_index = sample;
    r.key_low = work[e].key_low;
    r.key_high = work[e].key_high;
    out.push_back(r);
    first_entry.push_back(e);
  }
  {
    std::vector<size_t> order(out.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return out[a].key_low < out[b].key_low; });
    std::vector<RSAMPLE> o2;
    std::vector<size_t> f2;
    for (size_t i : order) {
      o2.push_back(out[i]);
      f2.push_back(first_entry[i]);
    }
    out = std::move(o2);
    first_entry = std::move(f2);
  }

  int code = 0;
  std::unique_ptr<vrlp::io::FileSink> file = vrlp::io::FileSink::create(path, &code);
  if (!file) {
    if (!write_error_) write_error_ = code;
    const std::string message = vrlp::formats::cant_write(env.options, path, code);
    env.report.status(message);
    if (error) *error = message;
    return false;
  }
  // The archive goes to the file as it is built.
  vrlp::formats::ZipWriter zip(*file);
  std::string failure;
  vrlp::formats::RunOfCall conversion(env.run);
  float attack = 0, hold = 0, decay = 0, sustain = 100, release = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    RSAMPLE& r = out[i];
    const ZONE_ENTRY& e = work[first_entry[i]];
    const SAMPLEDATA& S = bank.samples[size_t(r.sample_index)];
    char line[400];
    std::snprintf(line, sizeof line, "   Sample%02i: [%s]", int(i), r.name.c_str());
    env.report.status(line);

    const bool interleaved = S.interleaved || (S.channels == 2 && !S.has_partner(bank.sample_count));
    const int channels = e.stereo || interleaved ? 2 : 1;
    const int depth = writer_depth(env.options, 0);
    // Each distinct sample is encoded once per conversion; the archive
    // stores the FLAC data as it is (deflating it again gains nothing).
    vrlp::formats::ConversionSampleFiles& kept = conversion->state<vrlp::formats::ConversionSampleFiles>();
    vrlp::formats::SampleFileContent content =
        vrlp::formats::sample_file_content(bank, env.bank_index, r.sample_index);
    content.channels = channels;
    content.partner = e.stereo ? e.partner_sample : -1;
    content.bits = depth;
    std::optional<vrlp::formats::ConversionSampleFiles::Encoding> coded = kept.encoded("flac", content);
    FLAC flac;
    if (!coded) {
      SAMPLEBUFFERS audio;
      const bool read = env.samples.fetch(uint16_t(r.sample_index), channels, depth, audio);
      if (!read) {
        std::snprintf(line, sizeof line, "===> ERROR: Reading sample %i  '%s'", r.sample_index, r.name.c_str());
        env.report.status(line);
        if (failure.empty()) failure = line;
      }
      const uint8_t* left = audio.left.empty() ? nullptr : audio.left.data();
      const uint8_t* right = audio.right.empty() ? nullptr : audio.right.data();
      const uint32_t rate = uint32_t(std::max(SF2::round_int(S.rate), 1));
      // The encoder writes straight into the conversion's temporary file;
      // where that cannot keep it, the stream is made in memory.
      if (read)
        coded = kept.keep_encoded("flac", content, [&](vrlp::io::ByteSink& sink) {
          return encode_flac(sink, env.options, left, right, audio.left_bytes, audio.right_bytes, audio.bits, rate);
        });
      if (!coded) flac.encode(env.options, left, right, audio.left_bytes, audio.right_bytes, audio.bits, rate);
    }
    if (!coded && flac.output.empty()) {
      std::snprintf(line, sizeof line, "===> ERROR: Can't encode sample %i  '%s'", r.sample_index, r.name.c_str());
      env.report.status(line);
      if (failure.empty()) failure = line;
    } else {
      char item[400];
      std::snprintf(item, sizeof item, "SampleData/Sample%02i (%s).flac", int(i), vrlp::name_to_utf8(r.name).c_str());
      bool added = false;
      if (coded) {
        // A kept encoding's checksum is worked out once per conversion; its
        // bytes go into each archive file to file.
        uint32_t crc = 0;
        added = kept.encoding_crc(*coded, crc)
                    ? zip.add_stored(item, kept.encodings(), kept.encodings_fd(), coded->offset, coded->size, crc)
                    : zip.add_stored(item, kept.encodings(), coded->offset, coded->size);
      } else {
        added = zip.add(item, flac.output.data(), flac.output.size(), false);
      }
      if (!added && failure.empty()) failure = std::string("Can't add ") + item + " to the archive";
    }

    float v[EFFECTIVE_SLOTS];
    uint8_t set[EFFECTIVE_SLOTS];
    resolve_zone_parameters(bank, uint32_t(preset), uint32_t(e.layer), uint32_t(e.zone), v, set);
    float pv[EFFECTIVE_SLOTS] = {};
    uint8_t pset[EFFECTIVE_SLOTS] = {};
    if (e.stereo) resolve_zone_parameters(bank, uint32_t(preset), uint32_t(e.partner_layer), uint32_t(e.partner_zone), pv, pset);
    // The tuning of the pair is one tuning: the zone's own, else its partner's.
    auto tuning = [](const float* x, const uint8_t* f) {
      return (f[GEN_FINE_TUNE] ? SF2::round_int(x[GEN_FINE_TUNE]) : 0) +
             100 * (f[GEN_COARSE_TUNE] ? SF2::round_int(x[GEN_COARSE_TUNE]) : 0);
    };
    if (set[GEN_FINE_TUNE] || set[GEN_COARSE_TUNE]) r.finetune = tuning(v, set);
    else if (e.stereo) r.finetune = tuning(pv, pset);
    // The sample's own pitch correction, where the source keeps it apart
    // from the zones, plays with every zone of the sample.
    if (sample_tune_is_separate(bank.source_format)) r.finetune += SF2::round_int(S.fine_tune);
    float pan = 0;
    if (set[GEN_PAN]) pan += v[GEN_PAN];
    if (e.stereo && pset[GEN_PAN]) pan += pv[GEN_PAN];
    r.volume = set[GEN_ATTENUATION] ? float(std::pow(10.0, double(v[GEN_ATTENUATION]) * 0.05)) : 1.0f;
    if (i == 0) {
      if (set[GEN_VOL_ENV_ATTACK]) attack = v[GEN_VOL_ENV_ATTACK];
      if (set[GEN_VOL_ENV_HOLD]) hold = v[GEN_VOL_ENV_HOLD];
      if (set[GEN_VOL_ENV_DECAY]) decay = v[GEN_VOL_ENV_DECAY];
      if (set[GEN_VOL_ENV_SUSTAIN]) sustain = v[GEN_VOL_ENV_SUSTAIN];
      if (set[GEN_VOL_ENV_RELEASE]) release = v[GEN_VOL_ENV_RELEASE];
    }
    r.panning = std::clamp((pan + 50.0f) * 0.01f, 0.0f, 1.0f);
    const ZONEDATA& Z = bank.zones[size_t(e.zone)];
    // A zone without its own root key plays its sample's.
    r.base_note = Z.gen_set[GEN_ROOT_KEY] ? SF2::round_int(Z.gens[GEN_ROOT_KEY]) : S.root_key;
    if (set[GEN_SCALE_TUNING] && SF2::round_int(v[GEN_SCALE_TUNING]) < 99) r.base_note = e.key_low;
    if (Z.gen_set[GEN_SAMPLE_MODES]) {
      const int32_t mode = SF2::round_int(Z.gens[GEN_SAMPLE_MODES]);
      if (mode == 1 || mode == 3) {
        r.loop_mode = "Forward";
        r.loop_start = Z.loop_start;
        r.loop_end = Z.loop_end;
      }
    }

    const int span = progress_span_ > 0 ? progress_span_ : 1000;
    env.report.sample_progress(progress_base_ + int(int64_t(i + 1) * span / int64_t(out.size())));
    env.report.pump();
    if (env.report.cancelled()) {
      cancelled = true;
      return false;
    }
  }

  // Values Renoise expresses differently.
  if (out.size() > 1 && std::all_of(out.begin(), out.end(), [&](const RSAMPLE& s) { return s.base_note == out[0].base_note; }))
    for (RSAMPLE& s : out) s.base_note = s.key_low;
  if (std::any_of(out.begin(), out.end(), [](const RSAMPLE& s) { return s.panning < 0.01f || s.panning > 0.99f; }))
    for (RSAMPLE& s : out) s.panning = 0.5f;
  for (RSAMPLE& s : out) {
    if (s.finetune < -99 || s.finetune > 99) {
      s.base_note -= s.finetune / 100;
      s.finetune %= 100;
    }
  }

  // Every key plays the sample of the entry that covers it, else the nearest one.
  int32_t map[KEYS];
  std::fill(std::begin(map), std::end(map), -1);
  for (const ZONE_ENTRY& e : work) {
    const auto it = std::find_if(out.begin(), out.end(), [&](const RSAMPLE& s) { return s.sample_index == e.sample; });
    const int32_t index = int32_t(it - out.begin());
    for (int32_t k = std::max(e.key_low, 0); k <= e.key_high && k < KEYS; ++k) map[k] = index;
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (int k = 1; k < KEYS; ++k)
      if (map[k] == -1 && map[k - 1] != -1) {
        map[k] = map[k - 1];
        changed = true;
      }
    for (int k = KEYS - 2; k >= 0; --k)
      if (map[k] == -1 && map[k + 1] != -1) {
        map[k] = map[k + 1];
        changed = true;
      }
  }

  build_envelope(attack, hold, decay, float(std::pow(10.0, (double(sustain) - 100.0) * 0.05)), release);
  float previous = 0;
  for (int i = 0; i < envelope_point_count; ++i) {
    envelope_x[i] = envelope_x[i] * 40.0f + (i ? previous : 0.0f);
    previous = envelope_x[i];
  }

  const std::string doc = instrument_xml(env, get_text(bank.presets[size_t(preset)].name), out, map);
  const bool built = zip.add("Instrument.xml", reinterpret_cast<const uint8_t*>(doc.data()), doc.size()) && zip.finish();
  const int64_t written = int64_t(file->position());
  if (!built && file->ok()) {
    if (error) *error = "Can't build the archive " + path;
    return false;  // the sink's temporary file goes with it
  }
  if (!file->commit(&code)) {
    if (!write_error_) write_error_ = code;
    const std::string message = vrlp::formats::cant_write(env.options, path, code);
    env.report.status(message);
    if (error) *error = message;
    return false;
  }
  if (size) *size = written;
  if (env.report.status_count() > 65000) env.report.clear_status();
  if (!failure.empty()) {
    if (error) *error = failure;
    return false;
  }
  return true;
}

RENOISE::ExportResult RENOISE::export_instrument(const WriteEnv& env, int32_t preset, const std::string& path) {
  ExportResult result;
  write_error_ = 0;
  const std::string name = vrlp::name_without_extension(path);
  const std::string folder = folder_of(path);
  convert_zones(env.bank, uint32_t(preset), env.report);
  combine_stereo(env.bank, env.report);
  sort_zones();
  velocity_points(env.report);
  sort_for_parts();

  const size_t n = vel_points.size();
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = vel_points[i];
    progress_base_ = int(i * 1000 / n);
    progress_span_ = int(1000 / n);
    env.report.sample_progress(progress_base_);
    for (ZONE_ENTRY& e : zone_entries) e.active = in_range(e, v);
    assign_parts();
    for (int32_t p = 0; p < part_count; ++p) {
      char suffix[32];
      if (n == 1 && part_count == 1) std::snprintf(suffix, sizeof suffix, ".xrni");
      else if (n == 1) std::snprintf(suffix, sizeof suffix, "%c.xrni", char('A' + p));
      else if (part_count == 1) std::snprintf(suffix, sizeof suffix, "_V%03i.xrni", int(v));
      else std::snprintf(suffix, sizeof suffix, "_V%03i%c.xrni", int(v), char('A' + p));
      std::string target = folder + name + suffix;
      if (exists(target)) target = vrlp::free_numbered_path(folder + name, suffix);
      env.report.status_bar(1, target);
      env.report.pump();
      bool cancelled = false;
      std::string error;
      int64_t size = 0;
      const bool ok = write_xrni(env, preset, target, p + 1, cancelled, &error, &size);
      if (ok || !error.empty()) {
        if (size > 0) {
          result.paths.push_back(target);
          result.written_size += size;
        }
      }
      if (!ok && !cancelled && result.ok) {
        result.ok = false;
        result.error = error;
        result.system_error = write_error_;
      }
      if (cancelled || env.report.cancelled()) {
        zone_entries.clear();
        return result;
      }
    }
  }
  env.report.sample_progress(1000);
  zone_entries.clear();
  return result;
}

namespace vrlp::formats {

WriteResult write_renoise(const WriteInputs& in) {
  WriteResult r;
  RENOISE::WriteEnv env{in.bank, in.options, in.samples, in.report, in.bank_index, in.run, in.extras};
  RENOISE renoise;
  const RENOISE::ExportResult e = renoise.export_instrument(env, in.preset, in.path);
  r.ok = e.ok;
  r.error = e.error;
  r.system_error = e.system_error;
  r.path = e.paths.empty() ? in.path : e.paths.back();
  r.written_size = e.written_size;
  return r;
}

}  // namespace vrlp::formats
