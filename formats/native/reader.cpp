// Reading a bank file: the chunk walk into the image, then the image into
// the bank model with the physical values turned back into generators.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "formats/native/newformat.h"
#include "formats/program_samples/paths.h"
#include "formats/read_losses.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"

namespace vrlp::native {
namespace {

using io::get_u16le;
using io::get_u32le;

// The folder keeps its closing slash so that a file name can be appended directly: "/a/b.bank"
// gives "/a/", and a bare "b.bank" gives an empty folder.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // Only the last extension goes, so "a.b.bank" gives "a.b"; a name whose only dot comes first,
  // such as ".bank", stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The text of a NAME or FILE chunk: at most 2048 bytes, ended by the first zero.
std::string chunk_text(const std::vector<uint8_t>& body) {
  const size_t n = std::min(body.size(), MAX_TEXT);
  const auto end = std::find(body.begin(), body.begin() + ptrdiff_t(n), uint8_t(0));
  return std::string(body.begin(), end);
}

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The model zone of an image zone: ranges, sample, loops, play mode,
// overrides, crossfades and every physical value as its generator.
void make_zone(ZONEDATA& z, const SYNTH_ZONE& iz) {
  // A generator's value and its set flag go together here; one that is not passed to set() keeps
  // the state the zone record came with.
  auto set = [&z](int g, double v) {
    z.gens[g] = float(v);
    z.gen_set[g] = 1;
  };
  // SoundFont time and pitch units run 1200 to a doubling: 2 seconds give 1200, 1 second 0 and
  // half a second -1200. The argument must be above zero.
  auto log2t = [](double t) { return 1200.0 * std::log2(t); };
  set(GEN_KEY_RANGE, iz.key_low + 256 * iz.key_high);
  set(GEN_VEL_RANGE, iz.vel_low + 256 * iz.vel_high);
  set(GEN_ROOT_KEY, iz.root_key);
  z.sample = uint16_t(iz.sample);
  set(GEN_SAMPLE_ID, iz.sample);
  z.loop_start = iz.loop_start;
  z.loop_end = iz.loop_end;
  // Modes 1 and 2 play without a loop, so their loop points are cleared. The looping modes also
  // set the SoundFont sample mode, where 3 and 5 share the value 1 and only play_mode tells them
  // apart. Mode 6 keeps its loop points but leaves the generator unset.
  switch (iz.play_mode) {
    case 1: case 2:
      z.play_mode = iz.play_mode;
      z.loop_start = z.loop_end = 0;
      break;
    case 3: set(GEN_SAMPLE_MODES, 1), z.play_mode = 3; break;
    case 4: set(GEN_SAMPLE_MODES, 3), z.play_mode = 4; break;
    case 5: set(GEN_SAMPLE_MODES, 1), z.play_mode = 5; break;
    case 6:
      z.gens[GEN_SAMPLE_MODES] = 0;
      z.gen_set[GEN_SAMPLE_MODES] = 0;
      z.play_mode = 6;
      break;
    default: break;
  }
  // An override of 0 counts as none, so the flags come from the value itself.
  z.start_override = z.start_override_at_load = int32_t(iz.start_override);
  z.start_override_set = iz.start_override != 0;
  z.end_override = z.end_override_at_load = int32_t(iz.end_override);
  z.end_override_set = iz.end_override != 0;

  auto key = [](int v) { return uint8_t(std::clamp(v, 0, 127)); };
  // Turns fade widths into the key or velocity positions where each fade starts and ends. A range
  // of 40 to 60 with widths 5 in and 10 out gives 40, 45, 50, 60. A width of 0 leaves its two
  // positions untouched, and a fade reaching past the scale is held to 0..127.
  auto fades = [&](const FadeWidths& w, int low, int high, uint8_t* out) {
    if (w.in != 0) out[0] = key(low), out[1] = key(low + w.in);
    if (w.out != 0) out[2] = key(high - w.out), out[3] = key(high);
  };
  fades(iz.key_fade, iz.key_low, iz.key_high, z.fades);
  fades(iz.vel_fade, iz.vel_low, iz.vel_high, z.fades + 4);

  // From here on a value equal to its neutral setting is mostly left unset, so the model does not
  // show generators that change nothing.
  if (iz.pan != 0) set(GEN_PAN, iz.pan);
  if (iz.fine_tune != 0) set(GEN_FINE_TUNE, iz.fine_tune);
  if (iz.coarse_tune != 0) set(GEN_COARSE_TUNE, iz.coarse_tune);
  // Each halving of the volume adds 6 / 0.0385, about 156, to the attenuation: 0.5 gives 156, and
  // 2.0 gives -156. The clamp keeps the logarithm finite for a volume of 0.
  if (iz.volume != 1.0f) set(GEN_ATTENUATION, -6.0 * std::log2(std::clamp<double>(iz.volume, 1e-7, 100000.0)) / 0.0385);
  if (iz.scale_tuning != 100) set(GEN_SCALE_TUNING, iz.scale_tuning);
  if (iz.exclusive_class != 0) set(GEN_EXCLUSIVE_CLASS, iz.exclusive_class);
  const struct {
    int slot;
    float value;
  } times[] = {{GEN_VOL_ENV_DELAY, iz.vol_env_delay},     {GEN_VOL_ENV_ATTACK, iz.vol_env_attack},
               {GEN_VOL_ENV_HOLD, iz.vol_env_hold},       {GEN_VOL_ENV_DECAY, iz.vol_env_decay},
               {GEN_VOL_ENV_RELEASE, iz.vol_env_release}, {GEN_MOD_ENV_DELAY, iz.mod_env_delay},
               {GEN_MOD_ENV_ATTACK, iz.mod_env_attack},   {GEN_MOD_ENV_HOLD, iz.mod_env_hold},
               {GEN_MOD_ENV_DECAY, iz.mod_env_decay},     {GEN_MOD_ENV_RELEASE, iz.mod_env_release},
               {GEN_MOD_LFO_DELAY, iz.mod_lfo_delay},     {GEN_VIB_LFO_DELAY, iz.vib_lfo_delay}};
  // The file's decay times run to the sustain level; the model's, as a
  // SoundFont's, run the whole way to silence: the writer scaled them by the
  // share of the way the sustain level lies (in dB for the volume, as a
  // fraction for the modulation envelope), which is undone here.
  const double vol_drop = std::min(-200.0 * std::log10(std::max<double>(iz.vol_env_sustain, 1e-10)), 1000.0) / 1000.0;
  // With a modulation sustain of 0.75 the drop is 0.25, so a stored decay of 0.5 seconds becomes 2
  // seconds, which is 1200 as a generator.
  const double mod_drop = std::clamp(1.0 - double(iz.mod_env_sustain), 0.0, 1.0);
  for (const auto& t : times) {
    // Written as a negated test so that a NaN time is left out too, along with times too short to
    // matter.
    if (!(t.value > 0.00001f)) continue;
    double seconds = t.value;
    // A sustain of 0.1 lies 200 of 1000 centibels down, a drop of 0.2, so a stored decay of 0.5
    // seconds becomes 2.5. At full sustain the drop is 0 and the time is taken as stored, which
    // avoids a division by zero.
    if (t.slot == GEN_VOL_ENV_DECAY && vol_drop > 0) seconds /= vol_drop;
    if (t.slot == GEN_MOD_ENV_DECAY && mod_drop > 0) seconds /= mod_drop;
    set(t.slot, log2t(seconds));
  }
  set(GEN_VOL_ENV_SUSTAIN, -200.0 * std::log10(std::max<double>(iz.vol_env_sustain, 1e-10)));
  set(GEN_FILTER_CUTOFF, log2t(iz.cutoff) - 3638.0);
  if (iz.resonance != 0) set(GEN_FILTER_Q, 10.0 * iz.resonance);
  if (iz.reverb != 0) set(GEN_REVERB_SEND, iz.reverb);
  if (iz.chorus != 0) set(GEN_CHORUS_SEND, iz.chorus);
  set(GEN_MOD_ENV_SUSTAIN, 1000.0 - 1000.0 * iz.mod_env_sustain);
  // The floor keeps log2 finite when a ratio is zero or negative.
  auto ratio = [](float r) { return std::max<double>(r, 1e-7); };
  if (iz.mod_env_to_cutoff != 1.0f) set(GEN_MOD_ENV_TO_FILTER, log2t(ratio(iz.mod_env_to_cutoff)));
  if (iz.mod_env_to_pitch != 0) set(GEN_MOD_ENV_TO_PITCH, iz.mod_env_to_pitch);
  // SoundFont frequencies count in cents from 8.176 Hz: 8.176 Hz gives 0 and 16.352 Hz gives 1200.
  if (iz.mod_lfo_freq > 0.00001f) set(GEN_MOD_LFO_FREQ, log2t(iz.mod_lfo_freq / 8.176));
  if (iz.mod_lfo_to_pitch != 0) set(GEN_MOD_LFO_TO_PITCH, iz.mod_lfo_to_pitch);
  if (iz.mod_lfo_to_cutoff != 1.0f) set(GEN_MOD_LFO_TO_FILTER, log2t(ratio(iz.mod_lfo_to_cutoff)));
  // Volume swing is in centibels, taken as 60 to a doubling, so a ratio of 2 gives 60 and 0.5
  // gives -60.
  if (iz.mod_lfo_to_volume != 1.0f) set(GEN_MOD_LFO_TO_VOLUME, 60.0 * std::log2(ratio(iz.mod_lfo_to_volume)));
  if (iz.vib_lfo_freq > 0.00001f) set(GEN_VIB_LFO_FREQ, log2t(iz.vib_lfo_freq / 8.176));
  if (iz.vib_lfo_to_pitch != 0) set(GEN_VIB_LFO_TO_PITCH, iz.vib_lfo_to_pitch);

  // The whole dims array is copied, but only the first dim_count rows count, so the count is held
  // to what the array can store.
  z.dim_count = std::clamp(iz.dim_count, 0, MAX_DIMENSIONS);
  std::memcpy(z.dims, iz.dims, sizeof z.dims);
  z.key_invert = iz.key_fade_inverted != 0;
  z.vel_invert = iz.vel_fade_inverted != 0;
  z.round_robin_length = iz.round_robin;
}

}  // namespace

// Checks the marks, then walks the chunks in file order. The positions preset, layer, zone and
// sample remember the records opened last, and NAME, FILE and DIMS chunks attach to those, so the
// order of chunks carries meaning. image.path must be set beforehand, as the sample file names are
// built from it. After Broken the image may hold the records read so far and is not to be used.
NEWFORMAT::Parse NEWFORMAT::parse_bank_file(const io::ByteSource& file, SYNTH_BANK& image, std::string* error,
                                             formats::ReadLosses* losses) {
  free_bank(image);
  uint8_t head[48] = {};
  file.read_at(0, head, sizeof head);  // bytes past a short file's end read as zero
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "VRLPBANK", 8) != 0) return Parse::NotABank;
  const std::string folder = folder_of(image.path), base = folder + base_of(image.path);
  const uint32_t announced_presets = get_u32le(head + 32), announced_samples = get_u32le(head + 44);
  const uint32_t announced_layers = get_u32le(head + 36), announced_zones = get_u32le(head + 40);
  // The sum is made in 64 bits, so a huge header value can't wrap round to a place inside the
  // file. A stored 28 puts the first chunk at byte 48. A start exactly at the file's end is
  // allowed and gives no chunks.
  const uint64_t first_chunk = uint64_t(get_u32le(head + 16)) + 20;
  if (first_chunk > file.size()) {
    if (error)
      *error = "The bank file is damaged: its header places the first chunk at byte " + std::to_string(first_chunk) +
               ", past the end of the file (" + std::to_string(file.size()) + " bytes).";
    return Parse::Broken;
  }

  io::Chunk c;
  // Refers to c, the chunk the walk stands at, so the message names that chunk; it returns Broken
  // so that a case can return the call directly.
  auto broken = [&](const std::string& what) {
    if (error) {
      char where[80];
      std::snprintf(where, sizeof where, "chunk \"%s\" at byte %llu", c.id_text().c_str(),
                    static_cast<unsigned long long>(c.header));
      *error = "The bank file is damaged: " + std::string(where) + " " + what + ".";
    }
    return Parse::Broken;
  };
  auto too_short = [&](uint64_t needed) {
    return broken("holds " + std::to_string(c.size) + " bytes, fewer than the " + std::to_string(needed) + " it needs");
  };

  // The current records, as positions: the image's arrays grow under them.
  int64_t preset = -1, layer = -1, zone = -1, sample = -1;
  uint32_t preset_layers = 0, preset_zones = 0;  // what the current [PR] chunk announces
  uint64_t sample_position = 0, layers_found = 0, zones_found = 0;
  std::vector<uint8_t> body;
  io::ChunkWalker walk(file, first_chunk, file.size(), io::Endian::Little, false);
  while (walk.next(c)) {
    if (c.truncated) return broken("runs past the end of the file");
    // All cases share body, so the returned pointer holds only until the next read_body call.
    auto read_body = [&](uint64_t limit) {
      file.read_clamped(c.body, std::min(c.size, limit), body);
      return body.data();
    };
    switch (c.id) {
      case io::fourcc("[PR]"): {
        if (c.size < 16) return too_short(16);
        // A surplus preset, layer or zone makes the file broken, unlike a surplus sample, which is
        // skipped.
        if (image.presets.size() >= announced_presets)
          return broken("is a preset beyond the " + std::to_string(announced_presets) + " the header announces");
        const uint8_t* b = read_body(16);
        SYNTH_PRESET& p = image.presets.emplace_back();
        p.bank = get_u16le(b + 12);
        p.program = b[14];
        p.drum = b[15];
        preset_layers = get_u32le(b + 4);
        preset_zones = get_u32le(b + 8);
        preset = int64_t(image.presets.size()) - 1;
        // Closing the layer, zone and sample makes the next NAME belong to this preset and keeps a
        // DIMS chunk from reaching a zone of the preset before.
        layer = zone = sample = -1;
        break;
      }
      case io::fourcc("[LR]"): {
        if (preset < 0) return broken("is a layer outside any preset");
        if (c.size < 5) return too_short(5);
        SYNTH_PRESET& p = image.presets[size_t(preset)];
        if (p.layers.size() >= preset_layers)
          return broken("is a layer beyond the " + std::to_string(preset_layers) + " its preset announces");
        p.layers.push_back(SYNTH_LAYER{read_body(5)[4], std::string()});
        ++layers_found;
        // From here a NAME chunk names this layer instead of the preset.
        layer = int64_t(p.layers.size()) - 1;
        break;
      }
      case io::fourcc("[ZN]"): {
        if (preset < 0) return broken("is a zone outside any preset");
        if (c.size < 24) return too_short(24);
        SYNTH_PRESET& p = image.presets[size_t(preset)];
        if (p.zones.size() >= preset_zones)
          return broken("is a zone beyond the " + std::to_string(preset_zones) + " its preset announces");
        const uint8_t* b = read_body(c.size);
        const uint32_t n = get_u32le(b);
        // The fixed part takes 24 bytes and each parameter 8, so a chunk of 40 bytes has room for
        // 2, at bytes 24 and 32. Dividing the room, rather than multiplying n, keeps a huge count
        // from overflowing past the check that guards the loop below.
        if (n > (c.size - 24) / 8)
          return broken("announces " + std::to_string(n) + " parameters but has room for " +
                        std::to_string((c.size - 24) / 8));
        // The zone belongs to the layer opened last, numbered from 1 as the count of layers so
        // far; 0 means it came before the preset's first layer. import_bank sorts zones into
        // layers by this number.
        SYNTH_ZONE& z = p.zones.emplace_back();
        ++zones_found;
        init_zone_record(z);
        // A file without the vibrato frequency entry means the value the writer leaves out.
        z.vib_lfo_freq = OMITTED_VIB_LFO_FREQ;
        z.layer = int32_t(p.layers.size());
        // Earlier writers stored sample numbers sign-extended from 16 bits; the
        // low 16 bits are the number either way.
        z.sample = get_u32le(b + 4) & 0xFFFF;
        z.key_low = b[8], z.key_high = b[9], z.vel_low = b[10], z.vel_high = b[11];
        z.root_key = b[12];
        z.play_mode = b[13];
        z.exclusive_class = b[14];
        z.loop_start = int32_t(get_u32le(b + 16));
        z.loop_end = int32_t(get_u32le(b + 20));
        for (uint32_t k = 0; k < n; ++k) apply_param(z, get_u32le(b + 24 + 8 * k), get_u32le(b + 28 + 8 * k));
        zone = int64_t(p.zones.size()) - 1;
        break;
      }
      case io::fourcc("[SL]"): {
        // Done before the count check, so that the NAME and FILE chunks of a skipped sample attach
        // to nothing instead of overwriting the sample or preset before it.
        preset = layer = zone = sample = -1;
        if (c.size < 40) return too_short(40);
        // Samples beyond the header's count are skipped; they still count positions.
        if (sample_position++ >= announced_samples) break;
        const uint8_t* b = read_body(40);
        // A channel count of 0 reads as mono and a word size of 0 as 16 bits, which also keeps the
        // frame count below from dividing by a zero channel count.
        const int channels = b[4] ? b[4] : 1;
        const int code = b[5] ? b[5] : 16;
        if (code < 8) return broken("gives the word size " + std::to_string(code) + ", which is no word size");
        const uint32_t offset = get_u32le(b + 12), length = get_u32le(b + 16);
        // The model keeps offset and byte count as signed 32-bit numbers, so larger values could
        // not be carried over.
        if (offset > 0x7FFFFFFFu || length > 0x7FFFFFFFu)
          return broken("places its audio at " + std::to_string(offset) + " with " + std::to_string(length) +
                        " bytes, beyond what a sample can hold");
        SYNTH_SAMPLE& s = image.samples.emplace_back();
        s.channels = int16_t(channels);
        s.word_size = int16_t(code);
        s.byte_order = b[6];
        s.loop_mode = b[7];
        // The numbered file beside the bank is the starting choice; a FILE chunk that follows
        // replaces it.
        s.path = sample_file_name(base, get_u32le(b + 8));
        s.source_offset = offset;
        // Only whole frames count: 1003 bytes of 16-bit stereo make 250 frames, and the last 3
        // bytes are dropped.
        s.frames = s.right_frames = length / word_bytes(code) / uint32_t(channels);
        s.rate = io::get_f32le(b + 20);
        s.fine_tune = io::get_f32le(b + 24);
        s.loop_start = get_u32le(b + 28);
        s.loop_end = get_u32le(b + 32);
        s.partner = get_u32le(b + 36);
        sample = int64_t(image.samples.size()) - 1;
        break;
      }
      case io::fourcc("NAME"): {
        read_body(MAX_TEXT);
        const std::string text = chunk_text(body);
        // The innermost open record takes the name: a sample first, then a layer, then the preset.
        // Zones have no names, so a NAME after a zone still goes to its layer. With nothing open,
        // the text is dropped.
        if (sample >= 0) image.samples[size_t(sample)].name = text;
        else if (preset >= 0 && layer >= 0) image.presets[size_t(preset)].layers[size_t(layer)].name = cut(text, MAX_NAME);
        else if (preset >= 0) image.presets[size_t(preset)].name = cut(text, MAX_NAME);
        break;
      }
      case io::fourcc("FILE"): {
        read_body(MAX_TEXT);
        // Looked up from the bank's folder (a drive or root as that folder);
        // a file not found there, or a link out of it, leaves no path.
        if (sample >= 0) image.samples[size_t(sample)].path = formats::find_stored_path(folder, chunk_text(body));
        break;
      }
      case io::fourcc("DIMS"): {
        if (preset < 0 || zone < 0) return broken("follows no zone");
        if (c.size < 4) return too_short(4);
        const uint8_t* b = read_body(c.size);
        const uint64_t entry = get_u32le(b);
        if (entry == 0) return broken("gives its entries a size of 0");
        SYNTH_ZONE& z = image.presets[size_t(preset)].zones[size_t(zone)];
        // The division ignores the 4 bytes ahead of the entries, so it may count one too many; the
        // loop's own bound settles it. With entries of 10 bytes, a chunk of 30 gives a count of 3,
        // but the third would end at byte 34, so 2 are read. Larger entries are stepped over by
        // their full size, with their first 10 bytes used.
        const uint64_t count = std::min<uint64_t>(c.size / entry, MAX_DIMENSIONS);
        // Starting again from 0 lets a later DIMS chunk for the same zone replace the earlier one.
        z.dim_count = 0;
        for (uint64_t k = 0; k < count && 4 + k * entry + 10 <= c.size; ++k)
          std::memcpy(z.dims[z.dim_count++], b + 4 + k * entry, 10);
        break;
      }
      default:
        break;
    }
  }
  if (losses) {
    const struct {
      const char* what;
      uint64_t announced, found;
    } counts[] = {{"presets", announced_presets, image.presets.size()},
                  {"layers", announced_layers, layers_found},
                  {"zones", announced_zones, zones_found},
                  {"samples", announced_samples, sample_position}};
    // Only shortfalls are told here: 10 zones announced and 7 found add a loss of 3.
    for (const auto& n : counts)
      if (n.found < n.announced)
        losses->add("the header announces " + std::to_string(n.announced) + " " + n.what + ", the file holds " +
                        std::to_string(n.found),
                    uint32_t(std::min<uint64_t>(n.announced - n.found, UINT32_MAX)));
    if (sample_position > announced_samples)
      losses->add("the file holds " + std::to_string(sample_position) + " samples, beyond the " +
                      std::to_string(announced_samples) + " its header announces",
                  uint32_t(std::min<uint64_t>(sample_position - announced_samples, UINT32_MAX)));
  }
  return Parse::Ok;
}

// Builds the new presets, layers, zones and samples in local arrays and moves them into bank only
// once nothing can end the read early, so each early return leaves bank untouched. Missing sample
// files don't stop the import; they are reported and counted as losses.
formats::ReadResult NEWFORMAT::import_bank(const io::ByteSource& file, SF2& bank, Reporter* report, int32_t language) {
  formats::ReadResult r;
  SYNTH_BANK image;
  image.path = source_path;
  std::string error;
  formats::ReadLosses losses;
  switch (parse_bank_file(file, image, &error, &losses)) {
    // No error text is set here, which tells a foreign file apart from a damaged bank.
    case Parse::NotABank: return r;
    case Parse::Broken: r.error = error; return r;
    case Parse::Ok: break;
  }
  // A header that announces presets or samples where none is left: nothing
  // of the bank can be read.
  if (image.presets.empty() && image.samples.empty() && !losses.empty()) {
    r.error = "The bank file is damaged: " + losses.first_cause() + ".";
    return r;
  }

  // Starts from the number of presets because each may need one extra layer for zones that precede
  // its first: 3 presets of 2 layers each reserve 9, plus the 4 spare records.
  size_t layer_total = image.presets.size(), zone_total = 0;
  for (const SYNTH_PRESET& p : image.presets) {
    layer_total += p.layers.size();
    zone_total += p.zones.size();
  }
  std::vector<PRESETDATA> presets(image.presets.size() + 5);  // used from element 1
  std::vector<LAYERDATA> layers(layer_total + 4);
  std::vector<ZONEDATA> zones(zone_total + 4);
  std::vector<SAMPLEDATA> samples(image.samples.size() + 4);
  uint32_t preset_count = 0, layer_count = 0, zone_count = 0;

  for (const SYNTH_PRESET& ip : image.presets) {
    PRESETDATA& p = presets[++preset_count];
    set_text(p.name, cut(ip.name, MAX_NAME));
    p.bank = uint16_t(ip.bank);
    p.program = uint16_t(ip.program);
    p.drum = uint8_t(ip.drum);
    // Runs one past the layer count because zones number their layers from 1; pass 0 gathers the
    // zones that came before any layer.
    for (size_t k = 0; k <= ip.layers.size(); ++k) {
      LAYERDATA& l = layers[layer_count];
      // The slot may have been filled by a pass 0 that found no zones and did not count it, so it
      // is cleared before being used again.
      l.reset();
      l.gens[GEN_KEY_RANGE] = l.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
      l.gen_set[GEN_KEY_RANGE] = l.gen_set[GEN_VEL_RANGE] = 1;
      l.gens[GEN_INSTRUMENT] = int16_t(layer_count);
      l.gen_set[GEN_INSTRUMENT] = 1;
      set_text(l.name, k == 0 ? std::string("Layer") : cut(ip.layers[k - 1].name, MAX_NAME));
      for (const SYNTH_ZONE& iz : ip.zones) {
        if (iz.layer != int32_t(k)) continue;
        make_zone(zones[zone_count], iz);
        reflist::append_zone(l.zone_list, zone_count++);
      }
      // Zones that come before a preset's first layer get a layer of their own.
      if (k == 0 && l.zone_list.empty()) continue;
      reflist::append_layer(p.layer_list, layer_count++);
    }
  }

  // Each sample file the bank names looked for once; one that is not there
  // is said once.
  std::map<std::string, bool> files;
  const auto present = [&](const std::string& path) {
    const auto [it, first] = files.emplace(path, false);
    if (first) {
      it->second = io::is_regular_file(path);
      if (!it->second && report) report->status(formats::sample_file_not_found(path));
    }
    return it->second;
  };
  const uint32_t sample_count = uint32_t(image.samples.size());
  for (uint32_t i = 0; i < sample_count; ++i) {
    const SYNTH_SAMPLE& is = image.samples[i];
    SAMPLEDATA& s = samples[i];
    const std::string name = cut(is.name, MAX_NAME);
    set_text(s.name, name);
    set_text(s.output_name, name);
    if (is.path != source_path) {
      s.own_file = 1;
      s.source_path = is.path;
    }
    // The sample stays in the list even without its file, since zones and partners refer to
    // samples by position and dropping one would shift the rest.
    if (is.path.empty()) losses.add("sample \"" + name + "\" names a sample file that is not in the bank's folder");
    else if (s.own_file && !present(is.path))
      losses.add("sample \"" + name + "\": its sample file " + formats::shown_path(is.path) + " is not there");
    const uint32_t w = word_bytes(is.word_size);
    s.data_offset = int32_t(is.source_offset);
    // Rebuilt from whole frames, so it is never more than the stored length and fits the signed
    // field.
    s.data_bytes = int32_t(is.frames * w * uint32_t(is.channels));
    s.encoding = is.word_size == 33 || is.word_size == 64 ? 3 : 1;
    s.rate = is.rate;
    // Clearing the low three bits turns word code 33 into 32 bits, while 16, 24 and 64 stay as
    // they are.
    s.bits = int16_t(is.word_size & ~7);
    s.bytes_per_sample = int16_t(w);
    s.channels = is.channels;
    s.interleaved = is.channels == 2;
    s.file_kind = is.byte_order == 1 ? 1 : 0;
    s.loop_mode = int16_t(is.loop_mode);
    s.loop_start = int32_t(is.loop_start);
    s.loop_end = int32_t(is.loop_end);
    s.fine_tune = is.fine_tune;
    s.partner = int16_t(is.partner);
  }
  // Left halves stored as mono samples name their right halves.
  for (uint32_t i = 0; i < sample_count; ++i) {
    SAMPLEDATA& s = samples[i];
    // Partner numbers count from 1, with 0 for none. They are taken from the image because the
    // model's copy has been narrowed to 16 bits.
    const uint32_t p = image.samples[i].partner;
    // A sample that already has a role was claimed as a right half earlier in the loop; skipping
    // it keeps a right half that points back from swapping the pair.
    if (s.interleaved || s.stereo_role != 0 || p == 0) continue;
    if (p - 1 >= sample_count) {
      s.partner = 0;
      continue;
    }
    SAMPLEDATA& right = samples[p - 1];
    if (right.interleaved) continue;
    // If sample 0 names partner 2, then samples[1] becomes the right half with partner 1, and both
    // report 2 channels although each holds one.
    s.stereo_role = SAMPLE_LEFT;
    right.stereo_role = SAMPLE_RIGHT;
    right.partner = int16_t(i + 1);
    s.channels = right.channels = 2;
  }

  // The old bank's content is given up from here on; no step after this returns an error.
  for (std::string& t : bank.info_texts) t.clear();
  bank.presets = std::move(presets);
  bank.layers = std::move(layers);
  bank.zones = std::move(zones);
  bank.samples = std::move(samples);
  bank.preset_count = preset_count;
  bank.layer_count = layer_count;
  bank.zone_count = zone_count;
  bank.sample_count = sample_count;
  bank.strip_stereo_suffixes();
  // The model also keeps a root key per sample, taken from the zones that play it; where several
  // do, the last zone wins. A zone may name a sample number the file does not hold, hence the
  // range check.
  for (uint32_t z = 0; z < zone_count; ++z) {
    const ZONEDATA& zone = bank.zones[z];
    if (zone.sample < sample_count && zone.gen_set[GEN_ROOT_KEY])
      bank.samples[zone.sample].root_key = int16_t(SF2::round_int(zone.gens[GEN_ROOT_KEY]));
  }
  free_bank(image);
  // Losses are told only for a bank that was read; a damaged one returns its error instead.
  if (report) losses.tell(*report, source_path, language);
  r.ok = true;
  return r;
}

}  // namespace vrlp::native
