#include "formats/soundfont/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/labels.h"
#include "formats/read_losses.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/core_service.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/text_printf.h"
#include "platform/host.h"

using vrlp::io::ByteSource;
using vrlp::io::Chunk;
using vrlp::io::ChunkWalker;
using vrlp::io::Endian;
using vrlp::io::find_chunk;
using vrlp::io::fourcc;
using vrlp::io::MemorySource;
using vrlp::io::read_fourcc;
using vrlp::io::get_i16le;
using vrlp::io::get_u16le;
using vrlp::io::get_u32le;

namespace {

// "smpl" bytes present in the file being read; set by read_sample_chunk for
// read_sample_headers, which bounds every sample header by it.
uint64_t g_sample_data_bytes = 0;

constexpr uint64_t MAX_IMAGE = 0x40000000;  // 1 GB
constexpr uint64_t MAX_PAD_BYTES = 512;
// Zone indices all layers together may list (each a 9-character token).
constexpr uint64_t MAX_ZONE_REFERENCES = uint64_t(1) << 22;

bool is_id(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

std::string fourcc_text(const uint8_t* p) {
  std::string s(reinterpret_cast<const char*>(p), 4);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return s;
}

// One chunk of the bank image.
struct ImageChunk {
  char id[5] = {};
  uint64_t data = 0;  // first byte of the body
  uint32_t size = 0;
  bool past_end = false;  // the body runs past the end of the image
};

// What a walk of the bank image finds: its chunks, whether any has an odd
// size, and the first thing that makes the walk untrustworthy.
struct ImageWalk {
  std::vector<ImageChunk> chunks;
  bool odd = false;
  std::string problem;  // "the "ICMT" sub-chunk runs past the end of its list", ...
};

// Walks [begin, end) of the bank image: a "LIST" is entered (all of them, or
// only the one of type only_list), every other chunk stepped over, with its
// pad byte when its size is odd. Each list is walked inside its own bounds,
// so a broken chunk in one list never moves the walk of the next.
void walk_list(const MemorySource& src, const std::vector<uint8_t>& image, uint64_t begin, uint64_t end,
               const char* only_list, int depth, ImageWalk& out) {
  ChunkWalker walk(src, begin, end);
  Chunk c;
  while (walk.next(c)) {
    if (c.declared & 1u) out.odd = true;
    if (c.truncated && depth > 0 && out.problem.empty())
      out.problem = "the \"" + fourcc_text(image.data() + c.header) + "\" sub-chunk runs past the end of its list";
    if (c.id == fourcc("LIST")) {
      if (c.declared < 4) {
        if (out.problem.empty())
          out.problem = "a \"LIST\" chunk of size " + std::to_string(c.declared) + " is too small to hold its type";
        continue;
      }
      if (!only_list || (c.size >= 4 && is_id(image.data() + c.body, only_list))) {
        if (depth < 8) walk_list(src, image, c.body + 4, c.body + c.size, only_list, depth + 1, out);
        continue;
      }
    }
    ImageChunk chunk;
    std::memcpy(chunk.id, image.data() + c.header, 4);
    chunk.data = c.body;
    chunk.size = c.declared;
    chunk.past_end = c.truncated;
    out.chunks.push_back(chunk);
  }
}

ImageWalk walk_image(const std::vector<uint8_t>& image, const char* only_list) {
  ImageWalk out;
  const MemorySource src(image.data(), image.size());
  walk_list(src, image, 12, image.size(), only_list, 0, out);
  return out;
}

// The nine hydra tables as found in the image.
struct Hydra {
  struct Table {
    bool present = false;
    uint64_t data = 0;
    uint32_t size = 0;
    uint32_t record = 1;
    bool past_end = false;
    uint32_t records() const { return present ? size / record : 0; }
    uint64_t at(uint32_t i, uint32_t off) const { return data + uint64_t(i) * record + off; }
  };
  Table phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
};

Hydra find_hydra(const std::vector<uint8_t>& image, const char* only_list) {
  Hydra h;
  struct Named {
    const char* id;
    Hydra::Table* t;
    uint32_t record;
  } names[] = {{"phdr", &h.phdr, 38}, {"pbag", &h.pbag, 4},  {"pmod", &h.pmod, 10},
               {"pgen", &h.pgen, 4},  {"inst", &h.inst, 22}, {"ibag", &h.ibag, 4},
               {"imod", &h.imod, 10}, {"igen", &h.igen, 4},  {"shdr", &h.shdr, 46}};
  for (const ImageChunk& c : walk_image(image, only_list).chunks) {
    for (Named& n : names) {
      if (std::strcmp(c.id, n.id) != 0 || n.t->present) continue;
      n.t->present = true;
      n.t->data = c.data;
      n.t->size = c.size;
      n.t->record = n.record;
      n.t->past_end = c.past_end;
    }
  }
  return h;
}

// Reads a fixed-width name from the image (at most 20 characters).
std::string name20(const std::vector<uint8_t>& image, uint64_t pos) {
  if (pos + 20 > image.size()) return {};
  const char* p = reinterpret_cast<const char*>(image.data() + pos);
  return std::string(p, strnlen(p, 20));
}

uint16_t u16_at(const std::vector<uint8_t>& image, uint64_t pos) {
  return pos + 2 <= image.size() ? get_u16le(image.data() + pos) : 0;
}
int16_t i16_at(const std::vector<uint8_t>& image, uint64_t pos) { return int16_t(u16_at(image, pos)); }
uint32_t u32_at(const std::vector<uint8_t>& image, uint64_t pos) {
  return pos + 4 <= image.size() ? get_u32le(image.data() + pos) : 0;
}

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

const char* kOddSizeWarning =
    "This file has incorrect format.\r\nIt's not compatible with SoundFont specification.\r\n\r\n"
    "Please use Vienna SoundFont Editor to re-save this file with correct format.";
const char* kOddSizeWarningPolish =
    "Niewłaściwy format pliku.\r\nPlik ten został zapisany w formacie niezgodnym ze specyfikacją SoundFont.\r\n\r\n"
    "Proszę użyć edytora Vienna SoundFont Editor w celu naprawienia pliku i ponownego poprawnego zapisania "
    "fragmentów tego pliku.\r\n";

}  // namespace

namespace {

// True when the chunks of [begin, end) follow each other exactly to end,
// with pad bytes after odd sizes or (pad false) without.
bool chunks_fill(const ByteSource& file, uint64_t begin, uint64_t end, bool pad) {
  ChunkWalker walk(file, begin, end, Endian::Little, pad);
  Chunk c;
  uint64_t at = begin;
  while (walk.next(c)) {
    if (c.truncated) return false;
    at = c.body + c.declared + (pad ? (c.declared & 1u) : 0);
  }
  return at == end;
}

}  // namespace

SoundFontLayout find_soundfont_sample_data(const ByteSource& file) {
  SoundFontLayout out;
  out.image_size = VRLP_CORE::find_sample_data(out.odd_size, out.sample_data_pos, file);
  // A second look at the same chunks: the form's end, a list cut off by the
  // end of the file, lists written without pad bytes, and how much "smpl"
  // data is really there.
  const uint64_t file_size = file.size();
  uint8_t head[8] = {};
  file.read_at(0, head, 8);
  const uint32_t form_size = get_u32le(head + 4);
  out.no_form_size = form_size < 4;
  out.form_end = out.no_form_size ? file_size : std::min<uint64_t>(file_size, 8 + uint64_t(form_size));
  out.trailing_bytes = file_size - out.form_end;
  uint64_t smpl_declared = 0;
  // The top-level chunks follow each other without pad bytes here.
  ChunkWalker walk(file, 12, out.form_end, Endian::Little, false);
  Chunk c;
  while (walk.next(c)) {
    const bool list = c.id == fourcc("LIST") && file.contains(c.body, 4);
    if (list && read_fourcc(file, c.body) == fourcc("sdta")) {
      if (c.truncated) out.truncated_samples = true;
      Chunk smpl;
      if (ChunkWalker(file, c.body + 4, out.form_end).next(smpl) && smpl.id == fourcc("smpl")) smpl_declared = smpl.declared;
    } else if (c.truncated) {
      // A list that the hydra or the texts need is cut off: the file is damaged.
      // Anything else past the end (trailing junk) is ignored.
      uint8_t type[4];
      if (list && file.read_exact(c.body, type, 4)) out.truncated_list = fourcc_text(type);
      break;
    } else if (list && c.declared >= 4 && !chunks_fill(file, c.body + 4, c.end(), true) &&
               chunks_fill(file, c.body + 4, c.end(), false)) {
      // Odd sub-chunks without their pad bytes: the list is repaired as the
      // top-level chunks are.
      out.odd_size = true;
    }
  }
  if (out.sample_data_pos) {
    const uint64_t present = out.sample_data_pos < out.form_end ? out.form_end - out.sample_data_pos : 0;
    out.sample_data_bytes = std::min(smpl_declared, present);
  }
  return out;
}

bool SF2::read_sample_chunk(const ByteSource& file, std::string* error) {
  const SoundFontLayout layout = find_soundfont_sample_data(file);
  if (layout.no_form_size)
    return fail(error, "The file is incomplete: its RIFF header gives no size, as when writing it was interrupted.");
  if (!layout.truncated_list.empty())
    return fail(error, "The file is truncated: its \"" + layout.truncated_list +
                           "\" list runs past the end of the file.");
  if (layout.image_size > MAX_IMAGE)
    return fail(error, layout.image_size > file.size()
                           ? "The file is damaged: the sizes of its chunks run past the end of the file."
                           : "The file's bank data is larger than 1 GB.");
  if (layout.sample_data_pos > 0x7FFFFFFF)
    return fail(error, "The file's sample data starts beyond the first 2 GB, which this program cannot address.");

  const uint64_t file_size = layout.form_end;
  std::vector<uint8_t> image;
  // The walk's sizes are the file's own claims; only bytes present are ever
  // copied, so the image never outgrows the file (and its pad bytes).
  image.reserve(size_t(std::min(layout.image_size, file_size)) + MAX_PAD_BYTES);
  image.resize(12);
  if (!file.read_exact(0, image.data(), 12)) return fail(error, "The file is shorter than a SoundFont header.");
  uint64_t pad_bytes = 0;
  size_t last_list = SIZE_MAX;  // image position of the most recent "LIST" head
  ChunkWalker walk(file, 12, file_size, Endian::Little, false);
  Chunk c;
  while (walk.next(c)) {
    const uint32_t size = c.declared;
    const bool list = c.id == fourcc("LIST") && file.contains(c.body, 4);
    if (list && read_fourcc(file, c.body) == fourcc("sdta")) continue;
    if (layout.odd_size && list && c.declared >= 4 && !chunks_fill(file, c.body + 4, c.end(), true)) {
      // Written without pad bytes: descend into the list so that its odd
      // chunks can be padded one by one.
      last_list = image.size();
      image.resize(last_list + 12);
      if (!file.read_exact(c.header, image.data() + last_list, 12)) return fail(error, "The file could not be read.");
      walk.enter(c);
      continue;
    }
    if (c.truncated) break;  // trailing junk, see find_soundfont_sample_data
    const size_t at = image.size();
    image.resize(at + 8 + size_t(size));
    if (!file.read_exact(c.header, image.data() + at, 8 + size_t(size)))
      return fail(error, "The file could not be read.");
    if (layout.odd_size && (size & 1u)) {
      if (++pad_bytes > MAX_PAD_BYTES) return fail(error, "The file has too many chunks of odd size to be repaired.");
      vrlp::io::put_u32le(image.data() + at + 4, size + 1);
      image.push_back(0);
      if (last_list != SIZE_MAX)
        vrlp::io::put_u32le(image.data() + last_list + 4, get_u32le(image.data() + last_list + 4) + 1);
    }
  }

  bool has_pdta = false;
  {
    const MemorySource copied(image.data(), image.size());
    Chunk list;
    has_pdta = find_chunk(copied, 12, image.size(), Endian::Little, fourcc("LIST"), list, fourcc("pdta"));
  }
  if (!has_pdta)
    return fail(error, layout.truncated_samples
                           ? "The file is truncated: its \"sdta\" list runs past the end of the file."
                           : "The file holds no preset data (no \"pdta\" list).");

  // Check the new hydra before anything of the current bank is replaced.
  if (!validate_soundfont_hydra(image, error)) return false;

  bank_image = std::move(image);
  bank_image_size = int32_t(bank_image.size());
  sample_data_offset = int32_t(layout.sample_data_pos);
  g_sample_data_bytes = layout.sample_data_bytes;
  return true;
}

bool validate_soundfont_hydra(const std::vector<uint8_t>& image, std::string* error) {
  const Hydra h = find_hydra(image, nullptr);
  const struct {
    const char* id;
    const Hydra::Table* t;
  } tables[] = {{"phdr", &h.phdr}, {"pbag", &h.pbag}, {"pmod", &h.pmod}, {"pgen", &h.pgen}, {"inst", &h.inst},
                {"ibag", &h.ibag}, {"imod", &h.imod}, {"igen", &h.igen}, {"shdr", &h.shdr}};
  auto broken = [&](const char* id, const std::string& what) {
    return fail(error, std::string("Damaged SoundFont: the \"") + id + "\" sub-chunk " + what + ".");
  };
  for (const auto& t : tables) {
    if (!t.t->present) continue;
    if (t.t->past_end) return broken(t.id, "runs past the end of the file");
    if (t.t->size % t.t->record != 0)
      return broken(t.id, "size " + std::to_string(t.t->size) + " is not a multiple of its record size " +
                              std::to_string(t.t->record));
    if (t.t->records() == 0) return broken(t.id, "holds no records, not even its terminal record");
  }
  // A chunk that breaks its list leaves everything after it in doubt, and a
  // table that can't be found would make the bank read as empty.
  if (const ImageWalk walked = walk_image(image, nullptr); !walked.problem.empty())
    return fail(error, "Damaged SoundFont: " + walked.problem + ".");
  for (const auto& t : tables)
    if (!t.t->present) return broken(t.id, "is missing");
  for (const auto& t : {std::pair{"phdr", &h.phdr}, std::pair{"pbag", &h.pbag}, std::pair{"inst", &h.inst},
                        std::pair{"ibag", &h.ibag}}) {
    if (t.second->records() > 0x10000) return broken(t.first, "holds more records than 16-bit indices can reach");
  }
  // Bag and generator indices: never decreasing, never beyond their target table.
  auto check_indices = [&](const char* id, const Hydra::Table& t, uint32_t off, const char* target_id,
                           uint32_t target_records) {
    uint32_t prev = 0;
    for (uint32_t i = 0; i < t.records(); ++i) {
      const uint32_t v = u16_at(image, t.at(i, off));
      if (v < prev) return broken(id, std::string("has indices that decrease (record ") + std::to_string(i) + ")");
      if (v > target_records)
        return broken(id, std::string("has an index beyond the \"") + target_id + "\" records (record " +
                              std::to_string(i) + ")");
      prev = v;
    }
    return true;
  };
  if (!check_indices("phdr", h.phdr, 24, "pbag", h.pbag.records())) return false;
  if (!check_indices("pbag", h.pbag, 0, "pgen", h.pgen.records())) return false;
  if (!check_indices("inst", h.inst, 20, "ibag", h.ibag.records())) return false;
  if (!check_indices("ibag", h.ibag, 0, "igen", h.igen.records())) return false;
  const uint32_t instruments = h.inst.records() ? h.inst.records() - 1 : 0;
  const uint32_t samples = h.shdr.records() ? h.shdr.records() - 1 : 0;
  for (uint32_t i = 0; i + 1 < h.pgen.records(); ++i) {
    if (u16_at(image, h.pgen.at(i, 0)) != GEN_INSTRUMENT) continue;
    const uint16_t amount = u16_at(image, h.pgen.at(i, 2));
    if (amount != 0xFFFF && amount >= instruments)
      return broken("pgen", "names instrument " + std::to_string(amount) + ", but the bank has " +
                                std::to_string(instruments));
  }
  // Every layer lists the zones of its instrument, so a few kilobytes of
  // bags naming one large instrument again and again would make the zone
  // lists grow as their product. Real banks stay far below this bound.
  const uint32_t zones = h.ibag.records() ? h.ibag.records() - 1 : 0;
  auto zones_of = [&](uint32_t inst) -> uint64_t {
    const uint32_t from = u16_at(image, h.inst.at(inst, 20));
    const uint32_t to = std::min<uint32_t>(u16_at(image, h.inst.at(inst + 1, 20)), zones);
    return to > from ? to - from : 0;
  };
  uint64_t references = 0;
  for (uint32_t inst = 0; inst < instruments; ++inst) references += zones_of(inst);
  const uint32_t layers = h.pbag.records() ? h.pbag.records() - 1 : 0;
  for (uint32_t l = 0; l < layers; ++l) {
    const uint32_t from = u16_at(image, h.pbag.at(l, 0));
    const uint32_t to = std::min<uint32_t>(u16_at(image, h.pbag.at(l + 1, 0)), h.pgen.records());
    for (uint32_t g = from; g < to; ++g) {
      if (u16_at(image, h.pgen.at(g, 0)) != GEN_INSTRUMENT) continue;
      const uint16_t amount = u16_at(image, h.pgen.at(g, 2));
      if (amount < instruments) references += zones_of(amount);
      break;
    }
  }
  if (references > MAX_ZONE_REFERENCES)
    return broken("pbag", "makes its presets list " + std::to_string(references) +
                              " instrument zones in all, more than this program can hold (" +
                              std::to_string(MAX_ZONE_REFERENCES) + ")");
  for (uint32_t i = 0; i + 1 < h.igen.records(); ++i) {
    if (u16_at(image, h.igen.at(i, 0)) != GEN_SAMPLE_ID) continue;
    const uint16_t amount = u16_at(image, h.igen.at(i, 2));
    if (amount >= samples)
      return broken("igen", "names sample " + std::to_string(amount) + ", but the bank has " +
                                std::to_string(samples));
  }
  return true;
}

void read_sf2_version(SF2& bank) {
  bank.sf2_version = 0;
  const std::vector<uint8_t>& image = bank.bank_image;
  const uint64_t end = std::min<uint64_t>(image.size(), uint64_t(std::max(bank.bank_image_size, 0)));
  const MemorySource src(image.data(), size_t(end));
  ChunkWalker walk(src, 12, end);
  Chunk c;
  while (walk.next(c)) {
    if (c.id == fourcc("ifil") && c.body + 4 <= end) {
      bank.sf2_version = int16_t(get_u16le(image.data() + c.body) * 10 + get_u16le(image.data() + c.body + 2));
    } else if (c.id == fourcc("LIST") && c.body + 4 <= end && is_id(image.data() + c.body, "INFO")) {
      walk.enter(c);
    }
  }
}

bool SF2::read_sample_headers(vrlp::Reporter& report, std::string*, const std::string& path, int32_t language,
                              vrlp::BankExtras* extras) {
  const Hydra h = find_hydra(bank_image, "pdta");
  const uint32_t count = h.shdr.past_end ? 0 : h.shdr.records();
  sample_count = 0;
  if (count < 2) return true;
  samples.assign(size_t(count - 1) + 20, SAMPLEDATA{});
  sample_count = count - 1;
  const int64_t data_frames = int64_t(g_sample_data_bytes / 2);
  vrlp::formats::ReadLosses losses;
  // Samples whose header gives no rate: they are taken at 44,100 Hz, which
  // every writer then writes, and the status list says so.
  uint32_t without_rate = 0;
  std::string first_without_rate;
  for (uint32_t i = 0; i < sample_count; ++i) {
    SAMPLEDATA& s = samples[i];
    s.reset();
    const uint64_t r = h.shdr.at(i, 0);
    s.bits = 16;
    s.bytes_per_sample = 2;
    s.channels = 1;
    s.interleaved = 0;
    s.rate = float(u32_at(bank_image, r + 36));
    s.root_key = int16_t(bank_image[r + 40] & 0x7F);
    s.fine_tune = float(int8_t(bank_image[r + 41]));
    const std::string name = name20(bank_image, r);
    if (s.rate == 0) {
      s.rate = 44100;
      if (without_rate++ == 0) first_without_rate = name;
    }
    set_text(s.name, name);
    set_text(s.output_name, name);

    int64_t start = u32_at(bank_image, r + 20);
    int64_t end = u32_at(bank_image, r + 24);
    int64_t loop_start = u32_at(bank_image, r + 28);
    int64_t loop_end = u32_at(bank_image, r + 32);
    // A header whose end lies before its start, or beyond the sample data the
    // file holds, would make later reads overrun: keep it inside the data.
    if (end < start) {
      losses.add("sample #" + std::to_string(i + 1) + " '" + name + "': its end lies before its start; it is read as empty");
      end = start;
    }
    if (end > data_frames) {
      losses.add("sample #" + std::to_string(i + 1) + " '" + name +
                 "': its data runs past the sample data in the file; it is cut to the data present");
      end = data_frames;
      if (start > end) start = end;
    }
    s.data_offset = int32_t(start * 2 + sample_data_offset);
    s.data_bytes = int32_t((end - start) * 2);
    if (end - start < 2) s.data_offset = 0;
    // A loop reaching past the sample (a start of 0xffffffff among them)
    // is read inside it, and said, and so is one running backwards; one
    // wholly before it (0, 0 in the headers of unlooped samples) is the
    // usual way of writing none. A loop of no length is named by the zones
    // that loop over it.
    const bool none = (loop_start < start && loop_end < start) || loop_start == loop_end;
    const vrlp::formats::ReadLosses::Loop loop =
        losses.read_loop(name, loop_start - start, loop_end - start, end - start, !none);
    s.loop_start = loop.start;
    s.loop_end = loop.end;
    s.loop_mode = 0;

    s.partner = int16_t(u16_at(bank_image, r + 42) + 1);
    uint16_t type = u16_at(bank_image, r + 44);
    if (type == 0x8001 || type == 0x8002 || type == 0x8004 || type == 0x8008) {
      char rom[300];
      std::snprintf(rom, sizeof rom, "ROM:%s", name.c_str());
      set_text(s.name, rom);
      set_text(s.output_name, rom);
      s.data_bytes = 0;
      s.data_offset = 0;
      type &= 7;
    }
    if (type == 0) type = 1;
    if (type == 1) s.partner = 0;
    s.stereo_role = int16_t(type);
  }
  for (uint32_t i = 0; i < sample_count; ++i)
    if (samples[i].has_partner(sample_count)) samples[i].channels = 2;
  losses.tell(report, path, language);
  if (without_rate > 0)
    report.status(vrlp::text_printf(
        language == 1 ? "%s: sampel '%s' (sampli bez częstotliwości: %u) ma częstotliwość 0 Hz: odczytano go z "
                        "częstotliwością 44100 Hz."
                      : "%s: sample '%s' (%u without a rate) has a sample rate of 0 Hz: it is read at 44100 Hz.",
        path.c_str(), first_without_rate.c_str(), without_rate));
  if (extras) losses.hand_on(*extras);
  return true;
}

bool SF2::read_presets(const FormOptions& options, vrlp::Reporter& report, bool& message_shown, std::string*,
                       vrlp::BankExtras* extras) {
  for (auto& t : info_texts) t.clear();
  const std::vector<uint8_t>& image = bank_image;
  const ImageWalk walked = walk_image(image, nullptr);
  const bool odd = walked.odd;
  for (const ImageChunk& c : walked.chunks) {
    for (int k = 1; k < INFO_COUNT; ++k) {
      if (std::strcmp(c.id, info_ids[k]) != 0) continue;
      // ICMT ICOP ICRD IENG INAM IPRD ISFT, and the sound engine ("isng"),
      // which a SoundFont written back must name again.
      if (k == 1 || k == 2 || k == 7 || k == 8 || k == 9 || k == 12 || k == 14 || k == 15 || k == 16)
        continue;
      const uint64_t n = std::min<uint64_t>({c.size, 512, image.size() - std::min<uint64_t>(c.data, image.size())});
      const char* p = reinterpret_cast<const char*>(image.data() + c.data);
      info_texts[k] = std::string(p, strnlen(p, size_t(n)));
    }
  }
  if (odd) {
    const char* warning = options.FLanguage == 1 ? kOddSizeWarningPolish : kOddSizeWarning;
    if (report.has_progress()) {
      report.status(warning);
    } else {
      message_shown = true;
      report.message(warning, report.caption(), vrlp::MB_OK | vrlp::MB_ICONWARNING);
    }
  }

  const Hydra h = find_hydra(image, nullptr);
  const uint32_t P = h.phdr.records() ? std::min<uint32_t>(h.phdr.records() - 1, 0xFFFF) : 0;
  const uint32_t L = h.pbag.records() ? std::min<uint32_t>(h.pbag.records() - 1, 0xFFFF) : 0;
  const uint32_t I = h.inst.records() ? std::min<uint32_t>(h.inst.records() - 1, 0xFFFF) : 0;
  const uint32_t Z = h.ibag.records() ? h.ibag.records() - 1 : 0;
  const uint32_t pgen_n = h.pgen.records(), igen_n = h.igen.records();

  preset_count = layer_count = zone_count = 0;
  presets.assign(size_t(P) + 2, PRESETDATA{});
  layers.assign(size_t(L) + I + 1, LAYERDATA{});
  zones.assign(size_t(Z) + 1, ZONEDATA{});
  preset_count = P;
  layer_count = L;
  zone_count = Z;

  for (uint32_t i = 0; i < P; ++i) {
    PRESETDATA& p = presets[i + 1];
    const uint64_t r = h.phdr.at(i, 0);
    p.merge_layers = 0;
    set_text(p.name, name20(image, r));
    p.program = u16_at(image, r + 20);
    p.bank = u16_at(image, r + 22);
    if (p.bank == 128) {
      p.drum = 1;
      p.bank = 0;
    }
    const uint32_t from = u16_at(image, r + 24), to = u16_at(image, h.phdr.at(i + 1, 24));
    for (uint32_t j = from; j < to && j < L; ++j) reflist::append_layer(p.layer_list, j);
  }

  // The modulators of bag i of a bag table, kept as they are. Modulator
  // indices that decrease or point past the table give the bag none: the
  // rest of the bank is still read as before.
  auto bag_modulators = [&](const Hydra::Table& bags, const Hydra::Table& mods, uint32_t i) {
    std::vector<SF2MODULATOR> out;
    const uint32_t usable = mods.records() ? mods.records() - 1 : 0;  // the terminal record is not one
    const uint32_t from = u16_at(image, bags.at(i, 2));
    const uint32_t to = std::min(uint32_t(u16_at(image, bags.at(i + 1, 2))), usable);
    for (uint32_t m = from; m < to; ++m) {
      SF2MODULATOR mod;
      mod.source = u16_at(image, mods.at(m, 0));
      mod.destination = u16_at(image, mods.at(m, 2));
      mod.amount = i16_at(image, mods.at(m, 4));
      mod.amount_source = u16_at(image, mods.at(m, 6));
      mod.transform = u16_at(image, mods.at(m, 8));
      out.push_back(mod);
    }
    return out;
  };
  zone_modulators.assign(Z, {});

  auto instrument_zones = [&](uint32_t inst, std::string& list) {
    const uint32_t from = u16_at(image, h.inst.at(inst, 20)), to = u16_at(image, h.inst.at(inst + 1, 20));
    for (uint32_t z = from; z < to && z < Z; ++z) reflist::append_zone(list, z);
  };
  std::vector<uint8_t> referenced(I, 0);
  for (uint32_t i = 0; i < L; ++i) {
    LAYERDATA& l = layers[i];
    set_text(l.name, "Global Layer");
    l.gens[GEN_KEY_RANGE] = l.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
    l.global = 1;
    l.modulators = bag_modulators(h.pbag, h.pmod, i);
    const uint32_t from = u16_at(image, h.pbag.at(i, 0));
    const uint32_t to = std::min(uint32_t(u16_at(image, h.pbag.at(i + 1, 0))), pgen_n);
    for (uint32_t g = from; g < to; ++g) {
      const uint16_t oper = u16_at(image, h.pgen.at(g, 0));
      const int16_t amount = i16_at(image, h.pgen.at(g, 2));
      if (oper < GEN_SLOT_COUNT) {
        l.gens[oper] = amount;
        l.gen_set[oper] = 1;
      }
      if (oper == GEN_INSTRUMENT) {
        const uint16_t inst = uint16_t(amount);
        if (inst != 0xFFFF && inst < I) {
          instrument_zones(inst, l.zone_list);
          set_text(l.name, name20(image, h.inst.at(inst, 0)));
          l.global = 0;
          referenced[inst] = 1;
        }
        break;
      }
    }
  }
  // Instruments no preset uses still become layers, reachable from no preset.
  for (uint32_t inst = 0; inst < I; ++inst) {
    if (referenced[inst]) continue;
    LAYERDATA& l = layers[layer_count++];
    l.reset();
    set_text(l.name, name20(image, h.inst.at(inst, 0)));
    instrument_zones(inst, l.zone_list);
    l.gens[GEN_INSTRUMENT] = int16_t(inst);
    l.gen_set[GEN_INSTRUMENT] = 1;
  }

  // The zones whose loop offsets reach past their sample.
  vrlp::formats::ReadLosses moved;
  // The zones whose loop has no length: those that loop over it play
  // without one (below, once every zone and its instrument's global zone
  // are read).
  std::vector<uint8_t> no_length(Z, 0);
  for (uint32_t i = 0; i < Z; ++i) {
    ZONEDATA& z = zones[i];
    z.reset();
    z.gens[GEN_KEY_RANGE] = z.gens[GEN_VEL_RANGE] = float(FULL_RANGE);
    z.global = 1;
    z.sample = 0xFFFF;
    zone_modulators[i] = bag_modulators(h.ibag, h.imod, i);
    int64_t start_adjust = 0, end_adjust = 0;
    const uint32_t from = u16_at(image, h.ibag.at(i, 0));
    const uint32_t to = std::min(uint32_t(u16_at(image, h.ibag.at(i + 1, 0))), igen_n);
    for (uint32_t g = from; g < to; ++g) {
      const uint16_t oper = u16_at(image, h.igen.at(g, 0));
      const int16_t amount = i16_at(image, h.igen.at(g, 2));
      if (oper < GEN_SLOT_COUNT) {
        // The sample id is an unsigned index; every other amount is signed.
        z.gens[oper] = oper == GEN_SAMPLE_ID ? float(uint16_t(amount)) : float(amount);
        z.gen_set[oper] = 1;
      }
      if (oper == GEN_LOOP_START_OFFSET || oper == GEN_LOOP_END_OFFSET || oper == GEN_LOOP_START_COARSE_OFFSET ||
          oper == GEN_LOOP_END_COARSE_OFFSET) {
        const int64_t v = oper == GEN_LOOP_START_COARSE_OFFSET || oper == GEN_LOOP_END_COARSE_OFFSET
                              ? int64_t(amount) * 32768
                              : int64_t(amount);
        (oper == GEN_LOOP_START_OFFSET || oper == GEN_LOOP_START_COARSE_OFFSET ? start_adjust : end_adjust) += v;
        z.gens[oper] = 0;
        z.gen_set[oper] = 0;
      }
      if (oper == GEN_SAMPLE_ID) {
        z.sample = uint16_t(amount);
        z.global = 0;
        break;
      }
    }
    if (z.sample >= sample_count) continue;
    const SAMPLEDATA& s = samples[z.sample];
    const int64_t frames = s.data_bytes / 2;
    // The zone's offsets may take its loop outside the sample, or make it
    // run backwards: read inside the sample and in order, as players play it.
    const int64_t loop_start = s.loop_start + start_adjust, loop_end = s.loop_end + end_adjust;
    no_length[i] = loop_start == loop_end;
    const vrlp::formats::ReadLosses::Loop loop =
        moved.read_loop(get_text(s.name), loop_start, loop_end, frames, !no_length[i]);
    z.loop_start = loop.start;
    z.loop_end = loop.end;
    // The rule's verdict: a loop with nothing of it left (none in the sample
    // to hold) is one of no length too.
    no_length[i] = loop.empty();
    int64_t so = 0;
    if (z.gen_set[GEN_START_OFFSET]) so += round_int(z.gens[GEN_START_OFFSET]), z.start_override_set = 1;
    if (z.gen_set[GEN_START_COARSE_OFFSET])
      so += int64_t(round_int(z.gens[GEN_START_COARSE_OFFSET])) * 32768, z.start_override_set = 1;
    z.start_override = int32_t(std::clamp<int64_t>(so, INT32_MIN, INT32_MAX));
    z.start_override_at_load = z.start_override;
    int64_t eo = frames;
    if (z.gen_set[GEN_END_OFFSET]) eo += round_int(z.gens[GEN_END_OFFSET]), z.end_override_set = 1;
    if (z.gen_set[GEN_END_COARSE_OFFSET])
      eo += int64_t(round_int(z.gens[GEN_END_COARSE_OFFSET])) * 32768, z.end_override_set = 1;
    if (eo < 0) eo = 0;
    z.end_override = int32_t(std::min<int64_t>(eo, INT32_MAX));
    z.end_override_at_load = z.end_override;
  }
  // A zone that loops (its own sample modes, else its instrument's global
  // zone's) over a loop of no length plays its sample without a loop.
  for (uint32_t inst = 0; inst < I; ++inst) {
    const uint32_t from = u16_at(image, h.inst.at(inst, 20)), to = std::min<uint32_t>(u16_at(image, h.inst.at(inst + 1, 20)), Z);
    const ZONEDATA* global = from < to && zones[from].global ? &zones[from] : nullptr;
    for (uint32_t i = from; i < to; ++i) {
      ZONEDATA& z = zones[i];
      if (!no_length[i] || z.sample >= sample_count) continue;
      const ZONEDATA* modes = z.gen_set[GEN_SAMPLE_MODES] ? &z : global && global->gen_set[GEN_SAMPLE_MODES] ? global : nullptr;
      const int m = modes ? int(modes->gens[GEN_SAMPLE_MODES]) : 0;
      if (m != 1 && m != 3) continue;
      z.gens[GEN_SAMPLE_MODES] = 0;
      z.gen_set[GEN_SAMPLE_MODES] = 1;
      moved.loop_empty(get_text(samples[z.sample].name));
    }
  }
  if (extras) moved.hand_on(*extras);
  return true;
}

void SF2::propagate_layer_globals() {
  for (uint32_t l = 0; l < layer_count && l < layers.size(); ++l) {
    const auto list = reflist::zones_in(layers[l].zone_list);
    int global = -1;
    for (int z : list)
      if (z >= 0 && uint32_t(z) < zone_count && zones[z].global) {
        global = z;
        break;
      }
    if (global < 0) continue;
    const ZONEDATA g = zones[global];
    const bool has_modes = g.gen_set[GEN_SAMPLE_MODES], has_root = g.gen_set[GEN_ROOT_KEY];
    const int modes = round_int(g.gens[GEN_SAMPLE_MODES]), root = round_int(g.gens[GEN_ROOT_KEY]);
    // Start and end offsets of the global zone hold for every zone that has
    // none of its own: the zones carry them, so that every writer sees them.
    const bool has_start = g.gen_set[GEN_START_OFFSET] || g.gen_set[GEN_START_COARSE_OFFSET];
    const bool has_end = g.gen_set[GEN_END_OFFSET] || g.gen_set[GEN_END_COARSE_OFFSET];
    const int64_t start = (g.gen_set[GEN_START_OFFSET] ? round_int(g.gens[GEN_START_OFFSET]) : 0) +
                          (g.gen_set[GEN_START_COARSE_OFFSET] ? int64_t(round_int(g.gens[GEN_START_COARSE_OFFSET])) * 32768 : 0);
    const int64_t end = (g.gen_set[GEN_END_OFFSET] ? round_int(g.gens[GEN_END_OFFSET]) : 0) +
                        (g.gen_set[GEN_END_COARSE_OFFSET] ? int64_t(round_int(g.gens[GEN_END_COARSE_OFFSET])) * 32768 : 0);
    for (int z : list) {
      if (z < 0 || uint32_t(z) >= zone_count) continue;
      ZONEDATA& Z = zones[z];
      if (!Z.global && Z.sample < sample_count) {
        const bool own_start = Z.gen_set[GEN_START_OFFSET] || Z.gen_set[GEN_START_COARSE_OFFSET];
        const bool own_end = Z.gen_set[GEN_END_OFFSET] || Z.gen_set[GEN_END_COARSE_OFFSET];
        if (has_start && !own_start) {
          Z.start_override = Z.start_override_at_load = int32_t(std::clamp<int64_t>(start, 0, INT32_MAX));
          Z.start_override_set = 1;
        }
        if (has_end && !own_end) {
          const int64_t frames = samples[Z.sample].data_bytes / 2;
          Z.end_override = Z.end_override_at_load = int32_t(std::clamp<int64_t>(frames + end, 0, INT32_MAX));
          Z.end_override_set = 1;
        }
      }
      // A zone's own loop mode and root key supersede the global zone's.
      if (has_modes && !zones[z].gen_set[GEN_SAMPLE_MODES]) {
        zones[z].gens[GEN_SAMPLE_MODES] = float(modes);
        zones[z].gen_set[GEN_SAMPLE_MODES] = 1;
      }
      if (has_root && !zones[z].gen_set[GEN_ROOT_KEY]) {
        zones[z].gens[GEN_ROOT_KEY] = float(root);
        zones[z].gen_set[GEN_ROOT_KEY] = 1;
      }
    }
  }
  for (uint32_t i = 0; i < zone_count; ++i) {
    ZONEDATA& z = zones[i];
    if (z.sample >= sample_count) continue;
    SAMPLEDATA& s = samples[z.sample];
    if (z.gen_set[GEN_SAMPLE_MODES]) {
      const int m = round_int(z.gens[GEN_SAMPLE_MODES]);
      if (m == 1 || m == 3) {
        s.loop_mode = 1;
        s.loop_start = z.loop_start;
        s.loop_end = z.loop_end;
      }
    }
    if (!z.gen_set[GEN_ROOT_KEY]) {
      z.gens[GEN_ROOT_KEY] = float(s.root_key);
      z.gen_set[GEN_ROOT_KEY] = 1;
    }
  }
}

void SF2::add_release_dimension() {
  if (zone_count < 2) return;
  auto set_dim = [](ZONEDATA& z, uint8_t low, uint8_t high, uint8_t split) {
    std::memset(z.dims[0], 0, sizeof z.dims[0]);
    z.dims[0][0] = DIM_RELEASE_TRIGGER;
    z.dims[0][1] = low;
    z.dims[0][2] = high;
    z.dims[0][3] = split;
    z.dim_count = 1;
  };
  std::vector<uint8_t> release(zone_count, 0);
  bool any = false;
  for (uint32_t i = 0; i < zone_count; ++i) {
    ZONEDATA& z = zones[i];
    if (z.global || z.sample >= sample_count || !z.gen_set[GEN_SAMPLE_MODES]) continue;
    if (round_int(z.gens[GEN_SAMPLE_MODES]) != 3) continue;
    if (z.loop_start >= 100 || z.loop_end - z.loop_start >= 100) continue;
    set_dim(z, 64, 127, 1);
    release[i] = 1;
    any = true;
  }
  if (!any) return;
  for (uint32_t i = 0; i < zone_count; ++i) {
    ZONEDATA& z = zones[i];
    if (release[i] || z.global || z.dim_count != 0) continue;
    set_dim(z, 0, 63, 0);
  }
}

namespace vrlp::formats {

ReadResult read_soundfont(const ReadInputs& in) {
  ReadResult r;
  SF2& bank = in.bank;
  if (!in.file) return r;
  // The reader of each code reads only files that carry its own magic bytes;
  // anything else is not read, silently.
  uint8_t head[12] = {};
  if (in.file->read_at(0, head, sizeof head) < sizeof head) return r;
  const bool riff_sfbk = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
  const bool sfp = std::memcmp(head, "sfp ", 4) == 0;
  if (!(bank.source_format == SOURCE_SFP ? sfp : riff_sfbk)) return r;

  if (!bank.read_sample_chunk(*in.file, &r.error)) return r;
  if (const SoundFontLayout layout = find_soundfont_sample_data(*in.file); layout.trailing_bytes > 0)
    in.report.status(vrlp::text_printf(in.options.FLanguage == 1
                                           ? "Pominięto %llu bajtów za końcem formy RIFF."
                                           : "%llu bytes after the end of the RIFF form are ignored.",
                                       static_cast<unsigned long long>(layout.trailing_bytes)));
  read_sf2_version(bank);
  if (!bank.read_sample_headers(in.report, &r.error, in.path, in.options.FLanguage, &r.extras))
    return r;
  if (!bank.read_presets(in.options, in.report, r.message_shown, &r.error, &r.extras))
    return r;
  bank.propagate_layer_globals();
  bank.strip_stereo_suffixes();
  bank.add_release_dimension();
  r.ok = true;
  r.label = soundfont_label(bank.sf2_version);
  return r;
}

}  // namespace vrlp::formats
