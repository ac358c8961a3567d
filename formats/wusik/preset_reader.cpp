/*
 * Reads a bank of programs or a single preset and builds an SF2 bank from it: a program becomes a
 * preset, a switched-on slot a layer, and each sample of the slot's sound a zone. The program data
 * is first brought into one block layout, then the sound files are located and their headers read
 * into local lists, with what is missing or cut collected along the way. Audio is not loaded;
 * samples keep a path, an offset and a byte count. The bank passed in is replaced only after the
 * size checks, so an error returned before that leaves it untouched.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "formats/labels.h"
#include "formats/program_samples/paths.h"
#include "formats/read_losses.h"
#include "formats/sfz/sfzet.h"
#include "formats/wusik/wusik.h"
#include "model/file_names.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "model/path_lookup.h"
#include "model/text_printf.h"
#include "platform/host.h"

using vrlp::formats::ReadInputs;
using vrlp::formats::ReadResult;
using vrlp::text_printf;

namespace {

// More zones than this make no instrument anyone plays; a file asking for
// them is refused rather than allowed to exhaust the memory.
constexpr uint64_t MAX_ZONES = 500000;
constexpr uint32_t MAX_SAMPLES = 0xFFF0;  // zone sample indexes are 16-bit

// Each entry is a format string and needs exactly one %s, for the sound's name; the index is the
// slot number.
const char* const SLOT_NAMES[6] = {"OSC1 : %s", "OSC2 : %s", "OSC3 : %s", "OSC4 : %s", "WS1 : %s", "WS2 : %s"};

// Text ends at the first zero or after n bytes, so a field filled to its end needs no terminator.
// The caller makes sure that the field lies inside the buffer.
std::string field_text(const std::vector<uint8_t>& b, size_t at, size_t n) {
  const char* c = reinterpret_cast<const char*>(b.data() + at);
  return std::string(c, strnlen(c, n));
}

float value_at(const std::vector<uint8_t>& program_block, size_t block_at, int k) {
  const float v = vrlp::io::get_f32le(program_block.data() + block_at + WUSIK::VALUES_AT + 4 * size_t(k));
  // A NaN or infinity from a damaged file becomes 0, so the rounding and scaling done later get
  // finite numbers.
  return std::isfinite(v) ? v : 0.0f;
}

// A name read from a program used as one folder or file name: never a path.
bool plain_component(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos && s.find('\\') == std::string::npos;
}

// A stored relative path that stays inside the folder it is taken from.
bool confined(const std::string& stored) {
  if (stored.empty() || vrlp::is_stored_path_absolute(stored)) return false;
  // Both kinds of slash separate parts, and a part is compared whole: "Pads\..\Keys" is refused
  // even though it would come back inside, while "Warm..wav" passes.
  std::string p = stored;
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t at = 0;
  while (at <= p.size()) {
    const size_t slash = p.find('/', at);
    const std::string part = p.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part == "..") return false;
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return true;
}

// The regular file a relative path names inside folder (letter case
// ignored), or "" when there is none; a link that leads out of the folder's
// tree counts as none.
std::string find_inside(const std::string& folder, const std::string& relative) {
  if (folder.empty() || !confined(relative)) return std::string();
  return vrlp::formats::find_file_under(folder, relative);
}

// One sound file, shared by all the slots that name it. Its samples lie in one run from
// first_sample on, at the same indexes in the local list and in the bank.
struct Sound {
  std::string program;  // the program that named it first
  std::string name;
  std::string path;
  bool wav = false;
  uint32_t count = 0;         // chunks its head announces and its size has room for (1 for WAV)
  uint32_t announced = 1;     // chunks its head announces
  uint32_t first_sample = 0;  // in the model
  uint32_t samples = 0;       // samples really read
};

// The slot values of one program as the zones take them.
struct Slot {
  int key_low, key_high, vel_low, vel_high;
  double fine, coarse, pan, level, attack, decay, sustain, release;
  bool fixed;
};

// Converts the stored values of slot s, which are fractions of each control's travel. For tuning
// and pan 0.5 is the neutral middle: 0.5 * 96 - 48 is 0 semitones, and 0.625 gives 12.
Slot slot_values(const std::vector<uint8_t>& b, size_t at, int s) {
  const int base = WUSIK::BLOCK * s;
  auto v = [&](int e) { return double(value_at(b, at, base + e)); };
  // Fractions outside 0 to 1 are not refused when read, so the result is clamped to a valid key or
  // velocity.
  auto key = [](double x) { return std::clamp(SF2::round_int(x * 127.0), 0, 127); };
  Slot slot;
  slot.key_low = key(v(WUSIK::E_KEY_LOW));
  slot.key_high = key(v(WUSIK::E_KEY_HIGH));
  slot.vel_low = key(v(WUSIK::E_VEL_LOW));
  slot.vel_high = key(v(WUSIK::E_VEL_HIGH));
  slot.fine = v(WUSIK::E_FINE) * 200.0 - 100.0;
  slot.coarse = v(WUSIK::E_TUNE) * 96.0 - 48.0;
  slot.fixed = v(WUSIK::E_FIXED) != 0.0;
  slot.pan = v(WUSIK::E_PAN) * 1000.0 - 500.0;
  slot.level = WUSIK::fader_to_db(v(WUSIK::E_VOLUME));
  slot.attack = WUSIK::env_value_to_seconds(v(WUSIK::E_ENV_ATTACK));
  slot.decay = WUSIK::env_value_to_seconds(v(WUSIK::E_ENV_DECAY));
  slot.release = WUSIK::env_value_to_seconds(v(WUSIK::E_ENV_RELEASE));
  slot.sustain = v(WUSIK::E_ENV_SUSTAIN) * 100.0;
  return slot;
}

void set_gen(ZONEDATA& z, int slot, double v) {
  z.gens[slot] = float(v);
  z.gen_set[slot] = 1;
}

// Writes a slot's settings into a zone in SF2 units. Neutral tuning, pan and level are left unset,
// as are times too short for a logarithm.
void apply_slot(ZONEDATA& z, const Slot& s) {
  if (s.fine != 0.0) set_gen(z, GEN_FINE_TUNE, s.fine);
  if (s.coarse != 0.0) set_gen(z, GEN_COARSE_TUNE, s.coarse);
  if (s.fixed) set_gen(z, GEN_SCALE_TUNING, 0);
  if (s.pan != 0.0) set_gen(z, GEN_PAN, s.pan);
  // SF2 attenuation grows as the level falls, hence the negative factor: -6 dB becomes about
  // 155.8.
  if (s.level != 0.0) set_gen(z, GEN_ATTENUATION, s.level * -25.974026);
  // SF2 times are in timecents: 1 second is 0, 2 seconds are 1200 and half a second is -1200.
  if (s.attack > 0.000001) set_gen(z, GEN_VOL_ENV_ATTACK, 1200.0 * std::log2(s.attack));
  if (s.decay > 0.000001) set_gen(z, GEN_VOL_ENV_DECAY, 1200.0 * std::log2(s.decay));
  // Volume sustain is stored as a drop in centibels: 100 percent is 0 and 50 percent about 60.2.
  // Silence has no finite logarithm and is written as 1000.
  if (s.sustain == 100.0) set_gen(z, GEN_VOL_ENV_SUSTAIN, 0);
  else set_gen(z, GEN_VOL_ENV_SUSTAIN, s.sustain < 1e-9 ? 1000.0 : -200.0 * std::log10(s.sustain / 100.0));
  if (s.release > 0.000001) set_gen(z, GEN_VOL_ENV_RELEASE, 1200.0 * std::log2(s.release));
  if (!z.gen_set[GEN_MOD_ENV_SUSTAIN]) set_gen(z, GEN_MOD_ENV_SUSTAIN, 0);
}

}  // namespace

// Kind 10 is a bank; other kinds are single presets, whose kind is refined from their first byte.
// Without a file the result comes back not ok and without an error text.
ReadResult WUSIK::read_preset(const ReadInputs& in, int kind) {
  ReadResult result;
  if (!in.file) return result;
  const std::string data = wusik_data_directory(in.options);
  const std::string file_name = vrlp::name_without_extension(in.path);
  const size_t slash = in.path.rfind('/');
  const std::string bank_folder = slash == std::string::npos ? std::string("./") : in.path.substr(0, slash + 1);

  // The programs as blocks in one buffer: a bank's from 38,400 on, a preset's at 0.
  std::vector<uint8_t> b;
  in.file->read_clamped(0, in.file->size(), b);
  std::vector<std::string> stored_paths;
  size_t programs_at = PROGRAMS_AT;
  uint32_t programs = 0;
  // A bank cut short loses the programs past its end; told with what else is lost.
  vrlp::formats::ReadLosses cut;
  if (kind == 10) {
    // The size is tested first because the unsigned subtraction would wrap for a short file. The
    // division drops a program that is cut at the end.
    programs = b.size() >= PROGRAMS_AT ? uint32_t((b.size() - PROGRAMS_AT) / PROGRAM_SIZE) : 0;
    if (programs == 0) {
      result.error = "The bank is damaged: it holds no whole program.";
      return result;
    }
    if (programs < PROGRAMS)
      cut.add(text_printf("the bank is cut short: it holds %u whole programs of its %u", programs, PROGRAMS),
              PROGRAMS - programs);
  } else {
    programs_at = 0;
    programs = 1;
    // The program's values, sound names and folders: a preset cut inside
    // them has lost its switches and its sounds.
    const size_t program_end = !b.empty() && b[0] != 0 ? 1 + PRESET_BODY : VALUES_AT + PRESET_BODY;
    if (b.size() < program_end) {
      result.error = text_printf("The preset is damaged: it holds %zu bytes, fewer than the %zu of its program.",
                                 b.size(), program_end);
      return result;
    }
    if (!b.empty() && b[0] != 0) {
      kind = 20 + b[0];
      // Putting 23 bytes in front shifts this layout to the offsets of a bank's block, and the
      // file's own name then serves as the program name. Offsets into the file grow by 23 from
      // here on.
      std::vector<uint8_t> moved(23, 0);
      std::memcpy(moved.data(), file_name.data(), std::min<size_t>(file_name.size(), 23));
      moved.insert(moved.end(), b.begin(), b.end());
      b = std::move(moved);
      // The first six sound paths, each a length and its text.
      size_t at = 23 + PRESET_PATHS_AT;
      for (int i = 0; i < 6 && at + 4 <= b.size(); ++i) {
        const uint32_t n = vrlp::io::get_u32le(b.data() + at);
        // Comparing with the bytes left avoids an overflow from a huge length. Stopping here
        // leaves fewer than six paths, which the slot loop reports for the slots concerned.
        if (n > b.size() - at - 4) break;
        stored_paths.push_back(field_text(b, at + 4, n));
        at += 4 + size_t(n);
      }
    }
    // The fixed-offset reads below expect a whole block; what a shorter preset lacks reads as
    // zeros.
    if (b.size() < PROGRAM_SIZE) b.resize(PROGRAM_SIZE, 0);
  }
  auto block_at = [&](uint32_t p) { return programs_at + size_t(p) * PROGRAM_SIZE; };
  auto program_name = [&](uint32_t p) { return field_text(b, block_at(p), PROGRAM_NAME); };
  auto switched_on = [&](uint32_t p, int s) { return SF2::round_int(value_at(b, block_at(p), SWITCHES + s)) == 1; };

  // Programs named "Init" are empty ones; a bank of nothing else still shows its first.
  std::vector<uint32_t> read;
  for (uint32_t p = 0; p < programs; ++p)
    if (program_name(p) != "Init") read.push_back(p);
  if (read.empty()) read.push_back(0);

  // The sounds the programs' switched-on slots name, each file once.
  std::vector<Sound> sounds;
  // sound_of_path finds the index in sounds for a file already met; slot_sound does so for a
  // program and slot. A slot without an entry has no usable sound.
  std::map<std::string, size_t> sound_of_path;
  std::map<std::pair<uint32_t, int>, long> slot_sound;
  std::string missing;
  // What the sounds found lack: files that cannot be read, samples their heads
  // announce and their files do not hold whole.
  vrlp::formats::ReadLosses losses;
  for (uint32_t p : read) {
    // A program that switches on no sound plays nothing (a damaged head
    // reads the values from the wrong place).
    bool any = false;
    for (int s = 0; s < 6; ++s) any = any || switched_on(p, s);
    if (!any)
      losses.add(text_printf("program %u \"%s\" switches on none of its six sounds", p + 1, program_name(p).c_str()));
    for (int s = 0; s < 6; ++s) {
      if (!switched_on(p, s)) continue;
      // path: the sound found inside the data or bank folder; shown: what the missing list names.
      std::string path, name, shown;
      if (kind >= 21) {
        if (size_t(s) >= stored_paths.size()) {
          losses.add(text_printf("the sound path of slot %d is cut by the end of the file", s + 1));
          continue;
        }
        const std::string stored = stored_paths[size_t(s)];
        std::string relative = stored;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        name = vrlp::name_without_extension(relative);
        // The stored path is tried below the data folder first, then its file name alone beside
        // the preset, so a preset kept together with its sounds can be read too.
        path = find_inside(data, relative);
        if (path.empty() && plain_component(vrlp::file_name_part(relative)))
          path = find_inside(bank_folder, vrlp::file_name_part(relative));
        shown = data + relative;
      } else {
        name = field_text(b, block_at(p) + SOUND_NAMES_AT + SOUND_FIELD * size_t(s), SOUND_FIELD);
        const std::string folder = field_text(b, block_at(p) + SOUND_FOLDERS_AT + SOUND_FIELD * size_t(s), SOUND_FIELD);
        if (plain_component(name)) {
          // Here only a name and a folder are stored, so the path is rebuilt from them. An
          // unusable folder name still leaves the try beside the bank.
          if (plain_component(folder)) path = find_inside(data, "SoundSets/" + folder + "/" + name + ".WusikSND");
          if (path.empty()) path = find_inside(bank_folder, name + ".WusikSND");
        }
        shown = (data.empty() ? bank_folder : data + "SoundSets/" + folder + "/") + name + ".WusikSND";
      }
      if (path.empty()) {
        // The heading goes before the first path only, and a path already listed is not repeated
        // when another slot wants it.
        const std::string line = missing.empty() ? text_printf("Soundset is missing:\r\n\r\n%s", shown.c_str())
                                                 : text_printf("\r\n%s", shown.c_str());
        if (missing.find(shown) == std::string::npos) missing += line;
        continue;
      }
      auto known = sound_of_path.find(path);
      // The file was met before: the slot shares its samples instead of reading them twice.
      if (known != sound_of_path.end()) {
        slot_sound[{p, s}] = long(known->second);
        continue;
      }
      Sound sound;
      sound.program = program_name(p);
      sound.name = name;
      sound.path = path;
      const std::string ext = vrlp::lower_extension(path);
      if (ext == ".wav") {
        sound.wav = true;
        sound.count = 1;
      } else if (ext == ".wusiksnd") {
        auto f = vrlp::io::open_source(path);
        uint8_t head[HEAD_SIZE];
        if (!f || !f->read_exact(0, head, HEAD_SIZE)) {
          losses.add("the sound file \"" + path + "\" ends inside its head or cannot be opened");
          continue;
        }
        // No more chunks than the file has room for.
        sound.announced = vrlp::io::get_u32le(head + 200);
        // Each chunk needs at least its header, so the space after the head limits how many there
        // can be. The announced number is kept to report the difference.
        sound.count = uint32_t(std::min<uint64_t>(sound.announced, (f->size() - HEAD_SIZE) / CHUNK_HEADER_SIZE));
      } else {
        losses.add("the sound file \"" + path + "\" is neither a WAV nor a WusikSND file");
        continue;
      }
      sound_of_path[path] = sounds.size();
      slot_sound[{p, s}] = long(sounds.size());
      sounds.push_back(sound);
    }
  }
  if (!missing.empty() && !in.report.has_progress()) {
    in.report.message(missing, vrlp::file_name_part(in.path), vrlp::MB_OK | vrlp::MB_ICONWARNING);
    // Tells the caller that the user has already seen a message.
    result.message_shown = true;
  } else if (!missing.empty()) {
    // While a conversion runs, the missing sounds go to its status list.
    size_t at = 0;
    // Sends one line at a time; the blank lines below the heading are skipped.
    while (at < missing.size()) {
      const size_t end = missing.find("\r\n", at);
      const std::string line = missing.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!line.empty()) in.report.status(line);
      if (end == std::string::npos) break;
      at = end + 2;
    }
  }

  // The samples of every sound, read before the bank is touched.
  std::vector<SAMPLEDATA> samples;
  std::vector<CHUNK_HEADER> chunk_of;  // each sample's chunk header (WAV: unused)
  bool stereo = false;
  SFZET wave_headers;  // reads the WAV sounds' headers
  for (Sound& sound : sounds) {
    sound.first_sample = uint32_t(samples.size());
    auto f = vrlp::io::open_source(sound.path);
    if (!f) {
      losses.add("the sound file \"" + sound.path + "\" cannot be opened");
      continue;
    }
    if (sound.wav) {
      SAMPLEDATA s;
      wave_headers.read_wave_header(s, *f, 0);
      samples.push_back(s);
      // A WAV has no chunk header, but an empty one keeps chunk_of in step with samples, as both
      // are read with the same index.
      chunk_of.emplace_back();
    } else {
      uint64_t pos = HEAD_SIZE;
      if (sound.announced > sound.count)
        losses.add("the head of \"" + sound.path + "\" announces " + std::to_string(sound.announced) +
                       " samples, the file has room for " + std::to_string(sound.count),
                   sound.announced - sound.count);
      for (uint32_t c = 0; c < sound.count; ++c) {
        uint8_t raw[CHUNK_HEADER_SIZE];
        CHUNK_HEADER h;
        // A negative length would become enormous when cast to unsigned below. Since a chunk's
        // length is the only way to its successor, a bad header ends the file and all remaining
        // samples count as lost.
        if (!f->read_exact(pos, raw, CHUNK_HEADER_SIZE) || !h.decode(raw) || h.length < 0) {
          losses.add("the chunk header of sample " + std::to_string(c + 1) + " of \"" + sound.path +
                         "\" is damaged or cut",
                     sound.count - c);
          break;
        }
        SAMPLEDATA s;
        s.encoding = 3;
        s.rate = float(h.rate);
        s.bits = 32;
        s.bytes_per_sample = 4;
        s.channels = 1;
        if (h.channels == 2) {
          s.channels = 2;
          s.interleaved = 1;
          stereo = true;
        }
        s.root_key = s.sort_key = int16_t(std::clamp(h.root, 0, 127));
        s.loop_start = h.loop_start;
        // The file stores the last frame of the loop and the model the one after it, so 999
        // becomes 1000. Adding in 64 bits avoids an overflow at the largest value.
        s.loop_end = int32_t(std::min<int64_t>(int64_t(h.loop_end) + 1, INT32_MAX));
        if (h.loop_start >= 0) s.loop_mode = 1;
        const uint64_t at = pos + CHUNK_HEADER_SIZE;
        s.data_offset = int32_t(std::min<uint64_t>(at, INT32_MAX));
        // The size is the least of what the header claims, what the file still holds and what the
        // field can store. The inner minimum keeps the subtraction from wrapping when the audio
        // would start past the end.
        s.data_bytes = int32_t(std::min<uint64_t>({uint64_t(h.length) * 4, f->size() - std::min(f->size(), at), INT32_MAX}));
        if (f->size() - std::min(f->size(), at) < uint64_t(h.length) * 4)
          losses.add("the file \"" + sound.path + "\" ends inside the audio of sample " + std::to_string(c + 1));
        samples.push_back(s);
        chunk_of.push_back(h);
        // The step uses the claimed length even when the audio is cut; the next header then cannot
        // be read, which ends the loop.
        pos = at + uint64_t(h.length) * 4;
      }
    }
    sound.samples = uint32_t(samples.size()) - sound.first_sample;
    for (uint32_t k = 0; k < sound.samples; ++k) {
      SAMPLEDATA& s = samples[sound.first_sample + k];
      // A lone sample takes the sound's name, several are numbered from 1: "Piano.1", "Piano.2".
      const std::string n = sound.samples == 1 ? sound.name : text_printf("%s.%u", sound.name.c_str(), k + 1);
      set_text(s.name, n);
      set_text(s.output_name, n);
      s.source_path = sound.path;
      s.own_file = 1;
      // A chunk's loop, read as every reader reads one: inside the sample
      // and in order, named; one of no length is left out.
      if (!sound.wav && s.loop_mode != 0) {
        // The byte count covers both channels: 8000 bytes of stereo are 2000 values and 1000
        // frames.
        const int64_t frames = s.data_bytes / 4 / (s.channels == 2 ? 2 : 1);
        const vrlp::formats::ReadLosses::Loop loop = losses.read_loop(n, s.loop_start, s.loop_end, frames);
        s.loop_start = loop.start;
        s.loop_end = loop.end;
        // A start of -1 is what the zone loop further down takes as no loop, so it has to change
        // together with the mode.
        if (!loop.loops) s.loop_mode = 0, s.loop_start = -1;
      }
    }
    // Checked after each sound, so that the list stops growing soon after the limit and every
    // index fits the zone's 16-bit field.
    if (samples.size() > MAX_SAMPLES) {
      result.error = text_printf("The sounds of %s hold more than %u samples.", vrlp::file_name_part(in.path).c_str(),
                                 MAX_SAMPLES);
      return result;
    }
  }
  uint64_t zones = 0;
  // Zones are counted per use, not per file: a sound of 64 samples in ten slots needs 640. The
  // build loop below applies the same conditions, so it cannot outgrow what is allocated.
  for (uint32_t p : read)
    for (int s = 0; s < 6; ++s) {
      auto it = slot_sound.find({p, s});
      if (it != slot_sound.end() && switched_on(p, s)) zones += sounds[size_t(it->second)].samples;
    }
  if (zones > MAX_ZONES) {
    result.error = text_printf("%s would need more than %llu zones.", vrlp::file_name_part(in.path).c_str(),
                               static_cast<unsigned long long>(MAX_ZONES));
    return result;
  }

  // Sounds that were simply not found are in missing, not in losses. If nothing else went wrong,
  // the bank is still built, with layers that hold no zones.
  if (zones == 0 && !losses.empty()) {
    result.error = text_printf("%s holds no sample that can be read: %s.", vrlp::file_name_part(in.path).c_str(),
                               losses.first_cause().c_str());
    return result;
  }

  // The bank is replaced from here on.
  SF2& bank = in.bank;
  for (std::string& t : bank.info_texts) t.clear();
  bank.allocate(uint32_t(samples.size()) + 8, uint32_t(read.size()) + 2, uint32_t(read.size()) * 6 + 8,
                uint32_t(zones) + 8);
  for (size_t i = 0; i < samples.size(); ++i) bank.samples[i] = samples[i];
  bank.sample_count = uint32_t(samples.size());
  // Presets are stored from 1 on, layers and zones from 0. The index of a sample carries over
  // unchanged from the local list.
  uint32_t preset = 0, layer = 0, zone = 0;
  for (uint32_t p : read) {
    PRESETDATA& pr = bank.presets[++preset];
    set_text(pr.name, program_name(p));
    pr.program = uint16_t(p);
    for (int s = 0; s < 6; ++s) {
      if (!switched_on(p, s)) continue;
      const Slot slot = slot_values(b, block_at(p), s);
      auto it = slot_sound.find({p, s});
      // A slot whose sound was not found keeps its layer, with its ranges and the name stored in
      // the program, so the preset still shows what it was meant to play.
      const Sound* sound = it == slot_sound.end() ? nullptr : &sounds[size_t(it->second)];
      LAYERDATA& l = bank.layers[layer];
      // Low end in the low byte, high end above it: the full range 0 to 127 is 32512 and still
      // fits 16 bits.
      l.gens[GEN_KEY_RANGE] = int16_t(slot.key_low + 256 * slot.key_high);
      l.gens[GEN_VEL_RANGE] = int16_t(slot.vel_low + 256 * slot.vel_high);
      l.gens[GEN_INSTRUMENT] = int16_t(layer);
      l.gen_set[GEN_KEY_RANGE] = l.gen_set[GEN_VEL_RANGE] = l.gen_set[GEN_INSTRUMENT] = 1;
      std::string sound_name = sound ? sound->name : field_text(b, block_at(p) + SOUND_NAMES_AT + SOUND_FIELD * size_t(s), SOUND_FIELD);
      set_text(l.name, text_printf(SLOT_NAMES[s], sound_name.c_str()));
      reflist::append_layer(pr.layer_list, layer);
      for (uint32_t k = 0; sound && k < sound->samples; ++k) {
        const uint32_t si = sound->first_sample + k;
        const SAMPLEDATA& smp = bank.samples[si];
        ZONEDATA& z = bank.zones[zone];
        z.sample = uint16_t(si);
        set_gen(z, GEN_SAMPLE_ID, si);
        if (sound->wav) {
          // A WAV brings no key range of its own, so it is placed on its root key alone: root 60
          // gives 60 + 256 * 60 = 15420.
          set_gen(z, GEN_KEY_RANGE, smp.root_key + 256 * smp.root_key);
          set_gen(z, GEN_VEL_RANGE, FULL_RANGE);
          set_gen(z, GEN_ROOT_KEY, smp.root_key);
          z.loop_start = smp.loop_start;
          z.loop_end = smp.loop_end;
          if (smp.loop_start != 0 && smp.loop_end != 0) set_gen(z, GEN_SAMPLE_MODES, 1);
        } else {
          const CHUNK_HEADER& h = chunk_of[si];
          // Clamping each end first keeps an odd value from spilling into the other half of the
          // packed range.
          set_gen(z, GEN_KEY_RANGE, std::clamp(h.key_low, 0, 127) + 256 * std::clamp(h.key_high, 0, 127));
          set_gen(z, GEN_VEL_RANGE, std::clamp(h.vel_low, 0, 127) + 256 * std::clamp(h.vel_high, 0, 127));
          set_gen(z, GEN_ROOT_KEY, smp.root_key);
          z.loop_start = smp.loop_start;
          z.loop_end = smp.loop_end;
          if (smp.loop_start >= 0) set_gen(z, GEN_SAMPLE_MODES, 1);
        }
        // The slot's settings apply to the whole sound, so each of its zones receives the same
        // ones.
        apply_slot(z, slot);
        reflist::append_zone(l.zone_list, zone);
        ++zone;
      }
      // The layer counts even without zones, in line with the six layers per program that were
      // allocated.
      ++layer;
    }
  }
  bank.preset_count = preset;
  bank.layer_count = layer;
  bank.zone_count = zone;
  if (!cut.empty()) {
    // The cut bank is told first, and the other losses are folded into it as their first cause and
    // their number, so that one report covers both.
    if (!losses.empty()) cut.add(losses.first_cause(), losses.count());
    losses = cut;
  }
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(result.extras);
  result.ok = true;
  // The label depends on the refined kind and on whether a chunk with two channels was read; WAV
  // sounds do not set stereo.
  result.label = vrlp::formats::wusik_label(kind, stereo);
  return result;
}
