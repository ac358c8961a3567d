// Reading an Emulator X bank: the table of contents, the presets with their
// voices, the sample files of the "SamplePool" folder, then layers grouped
// from the voices and zones converted from the E-mu voice parameters.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "formats/emulatorx/emulatorx.h"
#include "formats/program_samples/paths.h"
#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/io/fields.h"
#include "model/text_printf.h"

namespace vrlp::formats::EMULATORX {
namespace {

using io::fourcc;

// Sample and layer indices are 16-bit (0xFFFF none) and layer tokens four
// hexadecimal digits; the zones a file may make are bounded so that a small
// file cannot exhaust memory.
constexpr size_t MAX_SAMPLES = 0xFFFF;
constexpr size_t MAX_LAYERS = 0xFFFF;
constexpr size_t MAX_ZONES = size_t(1) << 18;
constexpr size_t MAX_VOICE_ZONES = 300;

struct Failure {
  std::string text;
};

struct Voice {
  uint64_t chunk = 0;
  std::vector<uint64_t> zones;  // positions of its "Zhdr" chunks
  uint8_t linked = 0;
  uint16_t link = 0;  // the linked preset's position in the table of contents
};

struct PresetRecord {
  uint64_t chunk = 0;
  uint16_t index = 0;
  uint16_t bank = 0, program = 0;
  int8_t transpose = 0;
  float volume = 0;
  std::string name;
  uint8_t controllers[16];
  std::vector<Voice> voices;
};

struct ListRecord {
  uint64_t chunk = 0;
  uint16_t index = 0;
  int32_t number = 0;
  bool outside = false;  // its chunk lies outside the file: the sample's file is unknown
};

// A key or velocity window: full from fade_in_end to fade_out_start.
struct Window {
  int low = 0, high = 127, fade_in_end = 0, fade_out_start = 127;
};
struct ControlWindow {
  int source = 0, low = 0, fade_in = 0, fade_out = 0, high = 127;
};
struct Cord {
  int source = 0, destination = 0;
  float amount = 0;
};

// One voice's parameters as its chunks give them.
struct VoiceParams {
  Window key, velocity;
  std::vector<ControlWindow> controls;  // at most five
  int coarse = 0, coarse2 = 0;
  float fine = 0;
  uint8_t tracking_off = 0;
  int mode = 0;
  float start_percent = 0;
  int pan = 0;
  float volume = 0;
  int filter_type = 127;
  float cutoff = 20000, resonance = 0;
  Envelope envelope[2];
  std::vector<Cord> cords;  // at most 36
  float lfo_delay[2] = {}, lfo_rate[2] = {};
};

// What a linking voice adds to the voices of the preset it plays.
struct LinkContext {
  Window key, velocity;
  int coarse = 0;
  float fine = 0;
  uint8_t tracking_off = 0;
  int mode = 0;
  int pan = 0;
  float volume = 0;
};

int byte_window(int v) { return std::clamp(v, 0, 127); }

void set_gen(ZONEDATA& z, int g, double v) {
  z.gens[g] = float(v);
  z.gen_set[g] = 1;
}

double timecents(double seconds) { return 1200.0 * std::log2(seconds); }

class Reader {
 public:
  // toc: the same file, read through a block of its own, so that the walk
  // of the table of contents and the reads of the chunks it points to do not
  // take each other's block away.
  Reader(const ReadInputs& in, const io::ByteSource& file, const io::ByteSource& toc)
      : in_(in), f_(file), toc_(toc) {
    // Every chunk header a walk visits costs one step; far more steps than
    // the file has headers means its chunks point into one another.
    budget_ = 8000000 + f_.size() / 2;
  }

  void run();
  // What the file announces and the bank lacks, told once the read is done.
  ReadLosses losses;

  std::vector<SAMPLEDATA> samples;
  std::vector<PRESETDATA> presets;
  std::vector<LAYERDATA> layers;
  std::vector<ZONEDATA> zones;

 private:
  // ---- Bounded reads: what the file does not hold reads as zero.
  uint32_t id(uint64_t pos) const {
    const uint8_t* p = field(pos, 4);
    return p ? io::get_u32le(p) : io::read_fourcc(f_, pos);
  }
  uint32_t u32(uint64_t pos) const {
    const uint8_t* p = field(pos, 4);
    return p ? io::get_u32be(p) : io::u32be(f_, pos);
  }
  uint16_t u16(uint64_t pos) const {
    const uint8_t* p = field(pos, 2);
    return p ? io::get_u16be(p) : io::u16be(f_, pos);
  }
  uint8_t u8(uint64_t pos) const {
    const uint8_t* p = field(pos, 1);
    return p ? *p : io::u8(f_, pos);
  }
  // The n bytes at pos from a small window of the file kept here, refilled
  // where a field lies outside it: a voice's hundreds of fields cost no call
  // into the file each. Null when the file does not hold them whole.
  const uint8_t* field(uint64_t pos, size_t n) const {
    const uint64_t held = window_end_ - window_at_;
    if (pos >= window_at_ && n <= held && pos - window_at_ <= held - n) return window_ + (pos - window_at_);
    const size_t got = f_.read_at(pos, window_, sizeof window_);
    window_at_ = pos;
    window_end_ = pos + got;
    return got >= n ? window_ : nullptr;
  }
  int s8(uint64_t pos) const { return int8_t(io::u8(f_, pos)); }
  // A float by its bit pattern; values no parameter can take read as 0 or
  // are held at ten million, so no conversion of them overflows.
  float f32(uint64_t pos) const {
    const float v = io::bits_float(u32(pos));
    if (!std::isfinite(v)) return 0;
    return std::clamp(v, -1e7f, 1e7f);
  }
  uint64_t bounded(uint64_t end) const { return std::min<uint64_t>(end, f_.size()); }
  // The chunks from begin on, one after the other: big-endian sizes, no pad
  // bytes. A walk stops at the first header at or past its own end; a header
  // that starts before it is read whole, and one cut by the end of the file
  // reads as a chunk of size 0.
  io::ChunkWalker chunks(uint64_t begin) const { return chunks(f_, begin); }
  static io::ChunkWalker chunks(const io::ByteSource& src, uint64_t begin) {
    io::ChunkWalker w(src, begin, src.size(), io::Endian::Big, false);
    w.read_cut_headers();
    return w;
  }
  // Where the chunk whose header lies at pos ends as the header says,
  // held to the file.
  uint64_t chunk_end(uint64_t pos) const {
    io::ChunkWalker walk = chunks(pos);
    io::Chunk c;
    return bounded(walk.next(c) ? c.after : pos + 8);
  }
  void step() {
    if (budget_-- == 0)
      throw Failure{"The bank's chunks point into one another over and over: the file is damaged."};
  }

  void walk_toc();
  void read_preset_chunk(PresetRecord& r, uint64_t end);
  void read_samples();
  void build_presets();
  uint32_t new_layer(uint32_t preset, const std::string& name);
  VoiceParams parse_voice(const Voice& v);
  void read_voice(uint32_t layer, const Voice& v, const PresetRecord& r, const LinkContext* link);
  void read_linked_voice(uint32_t layer, const Voice& v, const PresetRecord& linked);
  void emit_zone(uint32_t layer, const ZONEDATA& z);

  const ReadInputs& in_;
  const io::ByteSource& f_;
  const io::ByteSource& toc_;
  mutable uint8_t window_[4096];
  mutable uint64_t window_at_ = 0, window_end_ = 0;  // the file's bytes the window holds
  uint64_t budget_ = 0;
  std::vector<PresetRecord> records_;
  std::vector<ListRecord> lists_;
  std::unordered_map<int64_t, uint16_t> sample_of_number_;  // first sample of each output number
  std::unordered_set<int> missing_;  // sample numbers zones play that no sample list gives
};

void Reader::walk_toc() {
  uint64_t end = f_.size();
  bool toc = false;
  const auto entry_u32 = [&](uint64_t at) { return io::u32be(toc_, at); };
  io::ChunkWalker walk = chunks(toc_, 0);
  io::Chunk c;
  bool more = false;  // the walk stopped at the table's end with chunks after it
  uint64_t first_pointed = f_.size();  // the first chunk an entry points to
  uint64_t first_unknown = 0;           // the first entry of the table of no known kind (0: none)
  uint32_t unknown_id = 0;
  while ((more = walk.next(c)) && c.header < end) {
    step();
    const uint32_t i = c.id;
    const uint32_t size = c.declared;
    const uint64_t pos = c.body;
    if (toc && !first_unknown && i != fourcc("E5P1") && i != fourcc("E5SL") && i != fourcc("EXSL")) {
      first_unknown = c.header;
      unknown_id = i;
    }
    if (i == fourcc("FORM")) {
      walk.enter(c);
    } else if (i == fourcc("TOC2")) {
      if (c.after > f_.size())
        in_.report.status(text_printf("The table of contents runs %llu bytes past the end of the file.",
                                      static_cast<unsigned long long>(c.after - f_.size())));
      end = bounded(c.after);
      toc = true;
      walk.seek(pos);  // the entries follow
    } else if (toc && i == fourcc("E5P1")) {
      PresetRecord r;
      r.chunk = entry_u32(pos);
      r.index = io::u16be(toc_, pos + 4);
      std::fill(std::begin(r.controllers), std::end(r.controllers), uint8_t(255));
      // An entry cut by the end of the file points nowhere it can be trusted.
      if (!f_.contains(pos, 6)) r.chunk = f_.size();
      if (r.chunk >= f_.size()) {
        // The preset keeps its place (voices link to presets by position)
        // and the name its table entry gives.
        r.name = read_name(toc_, pos + 6);
        losses.add(text_printf("preset %zu \"%s\": its chunk lies outside the file", records_.size(), r.name.c_str()));
      } else {
        read_preset_chunk(r, bounded(r.chunk + uint64_t(size) + 2));
        if (r.chunk + uint64_t(size) + 2 > f_.size())
          losses.add(text_printf("preset %zu \"%s\": the file ends inside its chunk", records_.size(), r.name.c_str()));
      }
      first_pointed = std::min<uint64_t>(first_pointed, r.chunk);
      records_.push_back(std::move(r));
      walk.seek(pos + 70);  // an entry is 70 bytes long, whatever its size says
    } else if (toc && (i == fourcc("E5SL") || i == fourcc("EXSL"))) {
      ListRecord l;
      l.chunk = entry_u32(pos);
      l.index = io::u16be(toc_, pos + 4);
      l.outside = !f_.contains(pos, 6) || !f_.contains(l.chunk + 10, 4);
      if (l.outside) losses.add(text_printf("sample list %u: its chunk lies outside the file", unsigned(l.index)));
      l.number = int32_t(u32(l.chunk + 10));
      if (!l.outside) first_pointed = std::min<uint64_t>(first_pointed, l.chunk);
      lists_.push_back(l);
      walk.seek(pos + 70);
    }
  }
  // The chunks the entries point to follow the table: entries between the
  // end its size gives and the first of those chunks are left out by a
  // damaged size.
  if (toc && more) {
    uint32_t left_out = 0;
    for (uint64_t at = c.header; at + 8 <= first_pointed && toc_.contains(at, 8); at += 70) {
      const uint32_t id = io::read_fourcc(toc_, at);
      if (id != fourcc("E5P1") && id != fourcc("E5SL") && id != fourcc("EXSL")) break;
      ++left_out;
    }
    if (left_out)
      losses.add(text_printf("the table of contents' size leaves out %u of its entries", unsigned(left_out)),
                 left_out);
  }
  // An entry of another kind is passed over by its size: where that does not
  // bring the walk to the table's end, the entry is damaged, and the entries
  // after it (presets, sample lists) are lost with it.
  if (toc && first_unknown && !(more && c.header == end)) {
    std::string kind;
    for (int k = 0; k < 4; ++k) {
      const char ch = char((unknown_id >> (8 * k)) & 0xFF);
      kind += ch >= 0x20 && ch < 0x7F ? std::string(1, ch) : text_printf("\\x%02X", unsigned(uint8_t(ch)));
    }
    losses.add(text_printf("the table of contents' entry at byte %llu is of no known kind (\"%s\"): the entries after "
                           "it are not read",
                           static_cast<unsigned long long>(first_unknown), kind.c_str()));
  }
  if (!toc) throw Failure{"The bank has no table of contents (\"TOC2\"): the file is damaged."};
  if (records_.empty() && lists_.empty())
    throw Failure{"The bank's table of contents lists no preset and no sample: the file is damaged or cut short."};
}

void Reader::read_preset_chunk(PresetRecord& r, uint64_t end) {
  const uint64_t C = r.chunk;
  r.name = read_name(f_, C + 22);
  const uint64_t declared = u32(C + 150);
  const uint16_t number = u16(C + 8);
  r.bank = uint16_t(number >> 7);
  r.program = uint16_t(number & 0x7F);
  const uint64_t room = declared + 16;
  // Chunks of a voice beyond the room are passed over with it.
  bool in_voice = false;
  io::ChunkWalker walk = chunks(C + 10);
  io::Chunk c;
  while (walk.next(c) && c.header < end) {
    step();
    const uint32_t i = c.id;
    const uint64_t pos = c.header, data = c.body;
    if (i == fourcc("Phdr")) {
      r.transpose = int8_t(u8(data + 137));
      r.volume = f32(data + 138);
    } else if (i == fourcc("LIST")) {
      const uint32_t type = id(data);
      if (type == fourcc("E5VL") || type == fourcc("E5ZL")) walk.enter(c);
    } else if (i == fourcc("E5V1")) {
      in_voice = r.voices.size() < room;
      if (in_voice) r.voices.push_back(Voice{pos, {}, 0, 0});
      walk.seek(data);  // the voice's chunks follow its header
    } else if (in_voice && i == fourcc("Vhdr")) {
      r.voices.back().zones.clear();
    } else if (in_voice && i == fourcc("Zhdr")) {
      if (r.voices.back().zones.size() < MAX_VOICE_ZONES) r.voices.back().zones.push_back(pos);
    } else if (in_voice && i == fourcc("E5Oc")) {
      r.voices.back().linked = u8(data + 4);
      r.voices.back().link = u16(data + 8);
    }
    if (i == fourcc("E5IC"))
      for (int k = 0; k < 16; ++k) r.controllers[k] = u8(data + 4 + uint64_t(k));
  }
}

void Reader::read_samples() {
  if (2 * lists_.size() >= MAX_SAMPLES)
    throw Failure{text_printf("%zu sample lists: more than a bank can hold.", lists_.size())};
  const std::string folder = folder_part(in_.path);
  const std::string base = name_without_extension(in_.path);
  for (const ListRecord& l : lists_) {
    SAMPLEDATA s;
    s.encoding = 1;
    s.rate = 44100;
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.channels = 1;
    s.stereo_role = SAMPLE_MONO;
    s.root_key = s.sort_key = 60;
    s.own_file = 1;
    s.output_number = l.index;
    // A list whose chunk is not in the file names no file (told with the table).
    const std::string name = l.outside ? text_printf("sample list %u", unsigned(l.index)) : sample_file_name(base, l.number);
    const std::string relative = std::string(SAMPLE_FOLDER) + "/" + name;
    const std::string found = l.outside ? std::string() : find_file_under(folder.empty() ? "." : folder, relative);
    s.source_path = found.empty() ? folder + relative : found;

    std::string problem = "missing";
    std::unique_ptr<io::ByteSource> file = found.empty() ? nullptr : io::open_source(found, &problem);
    SAMPLEDATA right;
    bool stereo = false;
    // The header's fields lie within its first block: one read of the file.
    const std::unique_ptr<io::BufferedSource> header =
        file ? std::make_unique<io::BufferedSource>(*file, 4096) : nullptr;
    if (l.outside || !file || !read_sample_file(*header, s, right, stereo, problem, &losses)) {
      if (!l.outside) in_.report.status("Sample file " + s.source_path + ": " + problem + ".");
      const std::string placeholder = "#" + name;
      set_text(s.name, placeholder.substr(0, 250));
      set_text(s.output_name, placeholder.substr(0, 250));
    }
    const uint16_t index = uint16_t(samples.size());
    sample_of_number_.emplace(l.index, index);
    if (stereo) {
      s.partner = int16_t(index + 2);
      right.partner = int16_t(index + 1);
      set_text(s.output_name, get_text(s.output_name) + "-L");
      set_text(right.output_name, get_text(right.output_name) + "-R");
      samples.push_back(s);
      samples.push_back(right);
    } else {
      samples.push_back(s);
    }
  }
}

uint32_t Reader::new_layer(uint32_t preset, const std::string& name) {
  if (layers.size() >= MAX_LAYERS)
    throw Failure{text_printf("More than %zu layers: more than a bank can hold.", MAX_LAYERS)};
  const uint32_t L = uint32_t(layers.size());
  LAYERDATA l;
  set_text(l.name, name);
  l.gens[GEN_KEY_RANGE] = FULL_RANGE;
  l.gens[GEN_VEL_RANGE] = FULL_RANGE;
  l.gens[GEN_INSTRUMENT] = int16_t(L);
  l.gen_set[GEN_KEY_RANGE] = l.gen_set[GEN_VEL_RANGE] = l.gen_set[GEN_INSTRUMENT] = 1;
  layers.push_back(std::move(l));
  reflist::append_layer(presets[preset].layer_list, L);
  return L;
}

void Reader::build_presets() {
  presets.assign(records_.size() + 9, PRESETDATA{});
  // Room for every zone the voices can make (two for a stereo zone) and the
  // two the bank adds, so that the zones are not moved again and again as
  // they grow.
  size_t most = 0;
  for (const PresetRecord& r : records_)
    for (const Voice& v : r.voices) {
      if (!v.linked) most += v.zones.size();
      else if (v.link < records_.size())
        for (const Voice& w : records_[v.link].voices)
          if (!w.linked) most += w.zones.size();
      if (most >= MAX_ZONES) break;
    }
  zones.reserve(std::min(2 * most, MAX_ZONES) + 2);
  const bool preset_names = in_.options.settings.EmuXCreateVoiceNames != 0;
  for (size_t p = 0; p < records_.size(); ++p) {
    const PresetRecord& r = records_[p];
    PRESETDATA& P = presets[p + 1];
    char name[sizeof P.name];
    set_text(name, r.name);
    SF2::trim_right(name);
    set_text(P.name, name);
    P.bank = r.bank;
    P.program = r.program;
    const uint32_t first = uint32_t(layers.size());
    auto layer = [&]() {
      const uint32_t number = uint32_t(layers.size()) - first + 1;
      return new_layer(uint32_t(p + 1), preset_names ? text_printf("%s %u", name, number)
                                                     : text_printf("Voice %u", number));
    };
    // Single-zone voices in a row share a layer; any other voice has its own.
    int64_t open = -1;
    for (const Voice& v : r.voices) {
      uint32_t L;
      if (v.zones.size() == 1) {
        if (open < 0) open = layer();
        L = uint32_t(open);
      } else {
        open = -1;
        L = layer();
      }
      if (!v.linked) read_voice(L, v, r, nullptr);
    }
  }
  // A linked voice plays another preset's voices in a layer of its own.
  for (size_t p = 0; p < records_.size(); ++p) {
    for (const Voice& v : records_[p].voices) {
      if (!v.linked) continue;
      const bool valid = v.link < records_.size();
      const std::string name = valid ? "Linked " + get_text(presets[size_t(v.link) + 1].name)
                                     : text_printf("Linked preset #%u", unsigned(v.link));
      const uint32_t L = new_layer(uint32_t(p + 1), name);
      if (valid) read_linked_voice(L, v, records_[v.link]);
    }
  }
}

VoiceParams Reader::parse_voice(const Voice& v) {
  VoiceParams p;
  int etw = 0, ev = 0, lfo = 0;
  const uint64_t end = chunk_end(v.chunk);
  io::ChunkWalker walk = chunks(v.chunk + 8);
  io::Chunk c;
  while (walk.next(c) && c.header < end) {
    step();
    const uint32_t i = c.id;
    const uint64_t d = c.body;
    if (i == fourcc("LIST")) {
      const uint32_t type = id(d);
      if (type == fourcc("TWL ")) etw = 0, walk.enter(c);
      else if (type == fourcc("CCWL")) p.controls.clear(), walk.enter(c);
      else if (type == fourcc("EvL ")) ev = 0, walk.enter(c);
      else if (type == fourcc("CrdL")) p.cords.clear(), walk.enter(c);
      else if (type == fourcc("LFOL")) lfo = 0, walk.enter(c);
    } else if (i == fourcc("ETW ")) {
      Window* w = etw == 0 ? &p.key : etw == 1 ? &p.velocity : nullptr;
      if (w) {
        w->low = byte_window(u8(d + 4));
        w->high = byte_window(u8(d + 7));
        w->fade_in_end = byte_window(w->low + u8(d + 5));
        w->fade_out_start = byte_window(w->high - u8(d + 6));
      }
      ++etw;
    } else if (i == fourcc("ECCw")) {
      if (p.controls.size() < 5 && u8(d + 9) != 0)
        p.controls.push_back({u8(d + 9), u8(d + 4), u8(d + 5), u8(d + 6), u8(d + 7)});
    } else if (i == fourcc("E5Oc")) {
      p.coarse2 = s8(d + 15);
      p.fine = f32(d + 16);
      p.tracking_off = u8(d + 24);
      p.coarse = s8(d + 14);
      p.mode = u8(d + 25);
      p.start_percent = f32(d + 10);
    } else if (i == fourcc("E5Am")) {
      p.pan = s8(d + 8) == 63 ? 64 : s8(d + 8);
      p.volume = f32(d + 4);
    } else if (i == fourcc("E5Fl")) {
      p.filter_type = u8(d + 4);
      p.cutoff = f32(d + 5);
      p.resonance = f32(d + 9);
    } else if (i == fourcc("E5Ev")) {
      if (ev < 2)
        for (int j = 0; j < 6; ++j) {
          p.envelope[ev].time[j] = f32(d + 10 + 9 * uint64_t(j));
          p.envelope[ev].level[j] = f32(d + 14 + 9 * uint64_t(j));
        }
      ++ev;
    } else if (i == fourcc("E5Cd")) {
      if (p.cords.size() < 36) p.cords.push_back({u8(d + 4), u8(d + 5), f32(d + 6)});
    } else if (i == fourcc("E5LF")) {
      if (lfo < 2) p.lfo_delay[lfo] = f32(d + 4), p.lfo_rate[lfo] = f32(d + 8);
      ++lfo;
    }
  }
  return p;
}

void Reader::read_voice(uint32_t layer, const Voice& v, const PresetRecord& r, const LinkContext* link) {
  const VoiceParams p = parse_voice(v);

  // Filter.
  bool filter_on = true;
  double cutoff = 20000, resonance = 0;
  switch (p.filter_type) {
    case 0: case 1: case 2: case 8: case 9: case 16: case 17:
      cutoff = cutoff_curve(p.cutoff, true);
      resonance = p.resonance * 24.0;
      break;
    case 127:
      filter_on = false;
      break;
    default:
      break;
  }

  EnvelopeShape amp = convert_envelope(p.envelope[0]);
  EnvelopeShape flt = convert_envelope(p.envelope[1]);

  // Cords from the voice's filter envelope and LFOs: their depths in cents.
  double env_to_cutoff = 0, env_to_pitch = 0, lfo1_to_pitch = 0, lfo1_to_cutoff = 0, lfo2_to_pitch = 0;
  for (const Cord& c : p.cords) {
    const double cents = double(std::clamp(c.amount, -100.0f, 100.0f)) * CORD_FULL_CENTS / 100.0;
    double* to = nullptr;
    if (c.source == CORD_FILTER_ENVELOPE) to = c.destination == CORD_TO_CUTOFF ? &env_to_cutoff
                                            : c.destination == CORD_TO_PITCH  ? &env_to_pitch
                                                                               : nullptr;
    else if (c.source == CORD_LFO1) to = c.destination == CORD_TO_CUTOFF ? &lfo1_to_cutoff
                                       : c.destination == CORD_TO_PITCH  ? &lfo1_to_pitch
                                                                          : nullptr;
    else if (c.source == CORD_LFO2 && c.destination == CORD_TO_PITCH) to = &lfo2_to_pitch;
    if (to) *to += cents;
  }
  // Cords from the preset's initial controllers to cutoff and amplifier times.
  for (const Cord& c : p.cords) {
    const int k = initial_controller_of_source(c.source);
    if (k < 0 || r.controllers[k] == 255) continue;
    const double s = (r.controllers[k] == 127 ? 128 : r.controllers[k]) / 128.0;
    const double a = c.amount;
    auto time = [&](double& x) { x = a < 0 ? x - a * (100 - x) * s * 0.01 : x - a * x * s * 0.01; };
    if (c.destination == 56) {
      cutoff = a < 0 ? cutoff + a * cutoff * s * 0.01 : cutoff + a * (20000 - cutoff) * s * 0.01;
    } else if (c.destination == 73) {
      time(amp.attack);
    } else if (c.destination == 74) {
      time(amp.decay);
    } else if (c.destination == 75) {
      time(amp.release);
    }
  }
  for (EnvelopeShape* e : {&amp, &flt})
    for (double* t : {&e->delay, &e->attack, &e->hold, &e->decay, &e->release}) *t = std::min(*t, 163.6);

  // Layer values.
  LAYERDATA& L = layers[layer];
  if (v.zones.size() > 1) {
    L.gens[GEN_KEY_RANGE] = int16_t(p.key.low + 256 * p.key.high);
    L.gens[GEN_VEL_RANGE] = int16_t(p.velocity.low + 256 * p.velocity.high);
    L.gen_set[GEN_KEY_RANGE] = L.gen_set[GEN_VEL_RANGE] = 1;
  }
  if (r.transpose != 0) L.gens[GEN_COARSE_TUNE] = r.transpose, L.gen_set[GEN_COARSE_TUNE] = 1;
  if (r.volume != 0) {
    L.gens[GEN_ATTENUATION] = int16_t(std::clamp(SF2::round_int(r.volume * -25.974025974025974), -32768, 32767));
    L.gen_set[GEN_ATTENUATION] = 1;
  }

  const uint64_t voice_end = chunk_end(v.chunk);
  for (size_t zi = 0; zi < v.zones.size(); ++zi) {
    int root = 60, number = 1, zpan = 0;
    float zfine = 0, zvolume = 0;
    Window key, vel;
    // The zone's own chunks run to the next zone or the end of its voice.
    int etw = 0;
    io::ChunkWalker walk = chunks(v.zones[zi]);
    io::Chunk c;
    while (etw < 2 && walk.next(c) && c.header < voice_end) {
      step();
      const uint32_t i = c.id;
      const uint64_t d = c.body;
      if (i == fourcc("LIST")) {
        if (id(d) == fourcc("TWL ")) etw = 0, walk.enter(c);
      } else if (i == fourcc("Zhdr")) {
        if (c.header != v.zones[zi]) break;
        root = u8(d + 10);
        number = u16(d + 4);
        zfine = f32(d + 6);
        zpan = s8(d + 15) == 63 ? 64 : s8(d + 15);
        zvolume = f32(d + 11);
      } else if (i == fourcc("ETW ")) {
        Window& w = etw == 0 ? key : vel;
        w.low = byte_window(u8(d + 4));
        w.high = byte_window(u8(d + 7));
        w.fade_in_end = byte_window(w.low + u8(d + 5));
        w.fade_out_start = byte_window(w.high - u8(d + 6));
        ++etw;
      }
    }

    // The zone plays where the voice (and a linking voice) plays.
    auto intersect = [](Window& w, const Window& o) {
      w.low = std::max(w.low, o.low);
      w.fade_in_end = std::max(w.fade_in_end, o.fade_in_end);
      w.high = std::min(w.high, o.high);
      w.fade_out_start = std::min(w.fade_out_start, o.fade_out_start);
    };
    intersect(key, p.key);
    intersect(vel, p.velocity);
    int coarse = p.coarse, pan = p.pan + zpan, mode = p.mode;
    double fine = double(p.fine) + zfine, volume = double(p.volume) + zvolume;
    uint8_t tracking_off = p.tracking_off;
    if (link) {
      intersect(key, link->key);
      intersect(vel, link->velocity);
      if (link->tracking_off) tracking_off = 1;
      if (link->mode == 1) mode = 1;
      pan += link->pan;
      coarse += link->coarse;
      fine += link->fine;
      volume += link->volume;
    }
    if (key.high < key.low || vel.high < vel.low) continue;
    const auto found = sample_of_number_.find(number);
    if (found == sample_of_number_.end()) {
      // Said once for each sample the bank lacks, with the first preset that plays it.
      if (missing_.insert(number).second)
        losses.add(text_printf("sample %d: the table of contents lists no such sample; the zones of preset \"%s\" "
                               "that play it are left out",
                               number, r.name.c_str()));
      continue;
    }
    const uint16_t si = found->second;
    const SAMPLEDATA& s = samples[si];

    ZONEDATA z;
    z.reset();
    set_gen(z, GEN_KEY_RANGE, key.low + 256 * key.high);
    set_gen(z, GEN_VEL_RANGE, vel.low + 256 * vel.high);
    set_gen(z, GEN_ROOT_KEY, root);
    z.sample = si;
    set_gen(z, GEN_SAMPLE_ID, si);
    if (s.loop_mode != 0) set_gen(z, GEN_SAMPLE_MODES, 1);
    z.loop_start = s.loop_start;
    z.loop_end = s.loop_end;
    if (key.low < key.fade_in_end) z.fades[0] = uint8_t(key.low), z.fades[1] = uint8_t(key.fade_in_end);
    if (key.fade_out_start < key.high) z.fades[2] = uint8_t(key.fade_out_start), z.fades[3] = uint8_t(key.high);
    if (vel.low < vel.fade_in_end) z.fades[4] = uint8_t(vel.low), z.fades[5] = uint8_t(vel.fade_in_end);
    if (vel.fade_out_start < vel.high) z.fades[6] = uint8_t(vel.fade_out_start), z.fades[7] = uint8_t(vel.high);
    if (coarse != 0 || p.coarse2 != 0) set_gen(z, GEN_COARSE_TUNE, coarse + p.coarse2);
    if (fine != 0) set_gen(z, GEN_FINE_TUNE, std::trunc(fine));
    if (tracking_off) set_gen(z, GEN_SCALE_TUNING, 0);
    if (mode == 1) set_gen(z, GEN_EXCLUSIVE_CLASS, 1);
    if (pan != 0) set_gen(z, GEN_PAN, pan * 500.0 / 64.0);
    if (volume != 0) set_gen(z, GEN_ATTENUATION, volume * -25.974025974025974);
    auto dimension = [&](int control, int low, int high, uint8_t flag, int in_start, int in_end, int out_start,
                         int out_end) {
      if (z.dim_count >= 20) return;
      uint8_t* e = z.dims[z.dim_count++];
      auto byte = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
      e[0] = byte(control);
      e[1] = byte(low);
      e[2] = byte(high);
      e[3] = flag;
      e[5] = byte(in_start);
      e[6] = byte(in_end);
      e[7] = byte(out_start);
      e[8] = byte(out_end);
    };
    if (mode == 9 || mode == 10) dimension(DIM_RELEASE_TRIGGER, 64, 127, 1, 0, 0, 0, 0);
    for (const ControlWindow& c : p.controls)
      dimension(control_of_source(c.source), c.low, c.high, 0, c.low, c.low + c.fade_in, c.high - c.fade_out,
                c.high);

    // Amplifier envelope.
    auto time_slot = [&](int slot, double seconds) {
      if (seconds >= 0.000001) set_gen(z, slot, timecents(seconds));
    };
    time_slot(GEN_VOL_ENV_DELAY, amp.delay);
    time_slot(GEN_VOL_ENV_ATTACK, amp.attack);
    time_slot(GEN_VOL_ENV_HOLD, amp.hold);
    time_slot(GEN_VOL_ENV_RELEASE, amp.release);
    if (amp.decay >= 0.000001 || amp.sustain != 100) {
      set_gen(z, GEN_VOL_ENV_SUSTAIN, amp.sustain < 0.000000001 ? 1000.0 : -200.0 * std::log10(amp.sustain * 0.01));
      set_gen(z, GEN_VOL_ENV_DECAY, timecents(std::max(amp.decay, 0.000001)));
    } else {
      set_gen(z, GEN_VOL_ENV_SUSTAIN, 0);
    }
    // Filter envelope.
    time_slot(GEN_MOD_ENV_DELAY, flt.delay);
    time_slot(GEN_MOD_ENV_ATTACK, flt.attack);
    time_slot(GEN_MOD_ENV_HOLD, flt.hold);
    time_slot(GEN_MOD_ENV_RELEASE, flt.release);
    if (flt.decay >= 0.000001 || flt.sustain != 100) {
      set_gen(z, GEN_MOD_ENV_SUSTAIN, 1000.0 - flt.sustain * 10.0);
      set_gen(z, GEN_MOD_ENV_DECAY, timecents(std::max(flt.decay, 0.000001)));
    } else {
      set_gen(z, GEN_MOD_ENV_SUSTAIN, 0);
    }
    // Filter.
    if (filter_on) {
      set_gen(z, GEN_FILTER_CUTOFF, 1200.0 * std::log2(std::clamp(cutoff, 57.0, 20000.0)) - 3638.0);
      set_gen(z, GEN_FILTER_Q, resonance * 10.0);
    } else {
      set_gen(z, GEN_FILTER_CUTOFF, 1200.0 * std::log2(20000.0) - 3638.0);
    }
    // What the filter envelope and the LFOs move, and how far.
    const auto depth = [&](int slot, double cents) {
      if (SF2::round_int(cents) != 0) set_gen(z, slot, SF2::round_int(cents));
    };
    depth(GEN_MOD_ENV_TO_FILTER, env_to_cutoff);
    depth(GEN_MOD_ENV_TO_PITCH, env_to_pitch);
    depth(GEN_MOD_LFO_TO_PITCH, lfo1_to_pitch);
    depth(GEN_MOD_LFO_TO_FILTER, lfo1_to_cutoff);
    depth(GEN_VIB_LFO_TO_PITCH, lfo2_to_pitch);
    // LFOs.
    for (int k = 0; k < 2; ++k) {
      if (p.lfo_delay[k] > 0.00001) set_gen(z, k == 0 ? GEN_MOD_LFO_DELAY : GEN_VIB_LFO_DELAY, timecents(p.lfo_delay[k]));
      set_gen(z, k == 0 ? GEN_MOD_LFO_FREQ : GEN_VIB_LFO_FREQ,
              1200.0 * std::log2(std::max<double>(p.lfo_rate[k], 0.001) * 0.1223091976516634));
    }
    // Start offset.
    if (p.start_percent > 0) {
      int64_t frames = s.bits >= 8 ? int64_t(s.data_bytes) / (s.bits / 8) : 0;
      if (s.interleaved && s.channels > 0) frames /= s.channels;
      const int64_t offset = std::min<int64_t>(SF2::round_int(double(frames) * p.start_percent * 0.01), frames);
      if (offset > 0) {
        z.start_override = z.start_override_at_load = int32_t(offset);
        z.start_override_set = 1;
      }
    }

    // A left half plays with its right half, panned apart.
    if (s.stereo_role == SAMPLE_LEFT && size_t(si) + 1 < samples.size()) {
      const double pan_value = z.gen_set[GEN_PAN] ? z.gens[GEN_PAN] : 0.0;
      ZONEDATA r2 = z;
      set_gen(z, GEN_PAN, std::max(pan_value - 500.0, -500.0));
      r2.sample = uint16_t(si + 1);
      set_gen(r2, GEN_SAMPLE_ID, si + 1);
      set_gen(r2, GEN_PAN, std::min(pan_value + 500.0, 500.0));
      emit_zone(layer, z);
      emit_zone(layer, r2);
    } else {
      emit_zone(layer, z);
    }
  }
}

void Reader::emit_zone(uint32_t layer, const ZONEDATA& z) {
  if (zones.size() >= MAX_ZONES)
    throw Failure{text_printf("More than %zu zones: more than a bank can hold.", MAX_ZONES)};
  reflist::append_zone(layers[layer].zone_list, uint32_t(zones.size()));
  zones.push_back(z);
}

void Reader::read_linked_voice(uint32_t layer, const Voice& v, const PresetRecord& linked) {
  const VoiceParams p = parse_voice(v);
  LinkContext link;
  link.key = p.key;
  link.velocity = p.velocity;
  link.coarse = p.coarse;
  link.fine = p.fine;
  link.tracking_off = p.tracking_off;
  link.mode = p.mode;
  link.pan = p.pan;
  link.volume = p.volume;
  for (const Voice& w : linked.voices)
    if (!w.linked) read_voice(layer, w, linked, &link);
}

void Reader::run() {
  walk_toc();
  read_samples();
  build_presets();
}

}  // namespace

ReadResult read(const ReadInputs& in) {
  ReadResult result;
  if (!in.file) return result;
  const io::ByteSource& f = *in.file;
  if (io::read_fourcc(f, 0) != fourcc("FORM") || io::read_fourcc(f, 8) != fourcc("E5B0")) return result;
  // The chunks are read field by field, millions of small reads in a large
  // bank: through a block of memory, not one read of the file each.
  const io::BufferedSource buffered(f), toc(f);
  Reader r(in, buffered, toc);
  try {
    r.run();
  } catch (const Failure& failure) {
    result.error = failure.text;
    return result;
  }

  // Everything read: the bank is replaced.
  r.losses.tell(in.report, in.path, in.options.FLanguage);
  SF2& bank = in.bank;
  for (auto& t : bank.info_texts) t.clear();
  bank.bank_image.clear();
  bank.bank_image_size = 0;
  const uint32_t sample_count = uint32_t(r.samples.size());
  const uint32_t preset_count = uint32_t(r.presets.size() - 9);
  const uint32_t layer_count = uint32_t(r.layers.size());
  const uint32_t zone_count = uint32_t(r.zones.size());
  r.samples.resize(r.samples.size() + 8);
  r.layers.resize(r.layers.size() + 8);
  r.zones.resize(r.zones.size() + 2);
  bank.samples = std::move(r.samples);
  bank.presets = std::move(r.presets);
  bank.layers = std::move(r.layers);
  bank.zones = std::move(r.zones);
  bank.sample_count = sample_count;
  bank.preset_count = preset_count;
  bank.layer_count = layer_count;
  bank.zone_count = zone_count;
  r.losses.hand_on(result.extras);
  result.ok = true;
  return result;
}

}  // namespace vrlp::formats::EMULATORX
