#include "formats/soundfont/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/snapshot.h"
#include "platform/host.h"

namespace {

// Writer scratch words of SAMPLEDATA::writer_scratch.
constexpr int DATA_POS = 0;       // offset of the data from the first data byte (unsigned 32-bit)
constexpr int WRITTEN_BYTES = 1;  // bytes of 16-bit mono data written
constexpr int WRITTEN_INDEX = 2;  // index in the written file, 0xFFFF none
constexpr uint32_t NONE = 0xFFFF;
constexpr size_t TAIL_BYTES = 64;  // 32 zero frames behind every sample

std::string text(const FormOptions& options, const char* en, const char* pl) { return options.FLanguage == 1 ? pl : en; }

std::string format(const char* fmt, const std::string& a, long long b = 0) {
  char buf[4200];
  std::snprintf(buf, sizeof buf, fmt, a.c_str(), b);
  return buf;
}

// The output file: buffered sequential writes, sizes patched at the end.
class OutFile {
 public:
  ~OutFile() { close(); }
  bool open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    f_ = ::fdopen(fd, "wb");
    if (!f_) {
      ::close(fd);
      return false;
    }
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    return true;
  }
  void write(const void* p, size_t n) {
    if (n && std::fwrite(p, 1, n, f_) != n) ok_ = false;
    pos_ += n;
  }
  void zeros(size_t n) {
    static const uint8_t z[256] = {};
    while (n) {
      const size_t k = std::min(n, sizeof z);
      write(z, k);
      n -= k;
    }
  }
  void id(const char* s) { write(s, 4); }
  void u32(uint32_t v) {
    uint8_t b[4];
    vrlp::io::put_u32le(b, v);
    write(b, 4);
  }
  void patch_u32(uint64_t at, uint32_t v) {
    uint8_t b[4];
    vrlp::io::put_u32le(b, v);
    if (std::fflush(f_) != 0 || ::pwrite(::fileno(f_), b, 4, off_t(at)) != 4) ok_ = false;
  }
  uint64_t pos() const { return pos_; }
  bool ok() const { return ok_; }
  bool close() {
    if (!f_) return ok_;
    if (std::fflush(f_) != 0) ok_ = false;
    if (std::fclose(f_) != 0) ok_ = false;
    f_ = nullptr;
    return ok_;
  }

 private:
  FILE* f_ = nullptr;
  uint64_t pos_ = 0;
  bool ok_ = true;
};

// Cuts a name to n characters.
std::string cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// The parts of a bank the writer reads and changes while it plans.
void copy_for_writing(const SF2& from, SF2& to) {
  for (int i = 0; i < SF2::INFO_COUNT; ++i) to.info_texts[i] = from.info_texts[i];
  std::memcpy(to.caption, from.caption, sizeof to.caption);
  to.source_format = from.source_format;
  to.sample_count = from.sample_count;
  to.preset_count = from.preset_count;
  to.layer_count = from.layer_count;
  to.zone_count = from.zone_count;
  to.samples = from.samples;
  to.presets = from.presets;
  to.layers = from.layers;
  to.zones = from.zones;
}

// One generator of "pgen" or "igen".
struct Gen {
  uint16_t oper;
  uint16_t amount;
};

}  // namespace

void merge_identical_layers(SF2& bank, uint32_t preset) {
  if (preset < 1 || preset > bank.preset_count || preset >= bank.presets.size()) return;
  const std::vector<int> list = reflist::layers(bank.presets[preset].layer_list);
  if (list.size() == 1) return;
  auto valid = [&bank](int l) { return l >= 0 && uint32_t(l) < bank.layer_count; };
  for (size_t i = 0; i < list.size(); ++i) {
    if (!valid(list[i])) continue;
    for (size_t j = i + 1; j < list.size(); ++j) {
      if (!valid(list[j])) continue;
      LAYERDATA& a = bank.layers[list[i]];
      LAYERDATA& b = bank.layers[list[j]];
      if (b.duplicate || &a == &b) continue;
      const std::vector<int> za = reflist::zones(a.zone_list), zb = reflist::zones(b.zone_list);
      if (za.size() != zb.size()) continue;
      bool same = true;
      for (size_t k = 0; k < za.size() && same; ++k) {
        const bool va = za[k] >= 0 && uint32_t(za[k]) < bank.zone_count;
        const bool vb = zb[k] >= 0 && uint32_t(zb[k]) < bank.zone_count;
        same = va && vb ? bank.zones[za[k]].same_bytes(bank.zones[zb[k]]) : za[k] == zb[k];
      }
      if (!same) continue;
      std::memcpy(b.name, a.name, sizeof b.name);
      b.zone_list = a.zone_list;
      b.duplicate = 1;
    }
  }
}

void make_layer_names_unique(SF2& bank) {
  // Zone lists can be long and many layers share one: compare them by a
  // number given to each distinct list, not text against text.
  std::vector<uint32_t> list_id(bank.layer_count);
  {
    std::unordered_map<std::string_view, uint32_t> ids;
    for (uint32_t l = 0; l < bank.layer_count; ++l)
      list_id[l] = ids.emplace(bank.layers[l].zone_list, uint32_t(ids.size())).first->second;
  }
  for (uint32_t i = 0; i < bank.layer_count; ++i) {
    if (!bank.layers[i].export_mark) continue;
    for (uint32_t j = i + 1; j < bank.layer_count; ++j) {
      LAYERDATA& a = bank.layers[i];
      LAYERDATA& b = bank.layers[j];
      if (!b.export_mark || list_id[i] == list_id[j] || std::strcmp(a.name, b.name) != 0) continue;
      const std::string number = "#" + std::to_string(j);
      std::string name = get_text(b.name);
      name.resize(20 - std::min<size_t>(number.size(), 20), ' ');
      set_text(b.name, name + number);
    }
  }
}

namespace vrlp::formats {

WriteResult write_soundfont(const WriteInputs& in) {
  WriteResult result;
  const FormOptions& form = in.options;
  const bool temporary = in.temporary;
  Reporter& report = in.report;
  std::string path = in.path;
  // Layers are merged, numbered and renamed on a copy: the bank stays as it was given.
  SF2 bank;
  copy_for_writing(in.bank, bank);
  auto status = [&](const std::string& line) {
    if (!temporary) report.status(line);
  };
  // The caller shows the error in the status list; the audition's file shows it in a box.
  auto fail = [&](const std::string& message) {
    if (temporary) report.message(message, bank.caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    result.error = message;
    result.path = path;
    return result;
  };

  // 1. A free name.
  if (!temporary) {
    if (SF2::file_exists(path.c_str()) && path.size() > 4) {
      path = vrlp::free_numbered_path(path.substr(0, path.size() - 4), ".sf2");
    }
    report.status_bar(0, path);
  }

  // 2. The file.
  OutFile out;
  if (!out.open(path)) {
    const bool exists = SF2::file_exists(path.c_str());
    std::string message = format(text(form, "Can't write to file %s", "Nie mogę zapisać pliku %s").c_str(), path);
    if (!temporary && exists) {
      report.status(message);
      message = text(form, "This file is using by another program!", "Ten plik jest używany przez inny program!");
    }
    return fail(message);
  }
  bool complete = false;
  struct Cleanup {  // an incomplete file is not left behind
    OutFile& out;
    const std::string& path;
    const bool& complete;
    ~Cleanup() {
      if (!complete) {
        out.close();
        ::unlink(path.c_str());
      }
    }
  } cleanup{out, path, complete};

  // 3. Layers without zones are not written.
  remove_empty_layers(bank);
  for (uint32_t l = 0; l < bank.layer_count; ++l)
    if (bank.layers[l].zone_list.empty()) bank.layers[l].export_mark = 0;

  // 4. Header; identical layers of presets that ask for it.
  out.id("RIFF");
  out.u32(0);
  out.id("sfbk");
  for (uint32_t l = 0; l < bank.layer_count; ++l) bank.layers[l].duplicate = 0;
  for (uint32_t p = 1; p <= bank.preset_count; ++p)
    if (bank.presets[p].export_mark && bank.presets[p].merge_layers) merge_identical_layers(bank, p);

  // 5. Sample names.
  const uint32_t S = bank.sample_count;
  std::vector<std::string> names(S);
  auto is_half = [&](const SAMPLEDATA& s) {
    return s.channels == 2 && (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT);
  };
  bool shortened = false;
  for (uint32_t i = 0; i < S; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark) continue;
    std::string n = s.channels == 2 ? get_text(s.name) : get_text(s.output_name);
    // AKAI names are padded with blanks, which would hide a final "LR".
    if (bank.source_format == SOURCE_AKAI_CD)
      while (!n.empty() && n.back() == ' ') n.pop_back();
    if (s.channels == 2) {
      if (n.size() > 3 && n.compare(n.size() - 3, 3, "-LR") == 0) n.resize(n.size() - 3);
      if (n.size() > 2 && n.compare(n.size() - 2, 2, "LR") == 0) n.resize(n.size() - 2);
    }
    const size_t limit = is_half(s) ? 18 : 20;
    if (n.size() > limit) {
      n.resize(limit);
      shortened = true;
    }
    names[i] = n;
  }
  if (shortened)
    status(text(form, "LONG NAMES: Sample names will be shortened to 20 chars",
                "DŁUGIE NAZWY: Nazwy sampli zostaną skrócone do 20 znaków"));
  auto written_name = [&](uint32_t i) {
    const SAMPLEDATA& s = bank.samples[i];
    if (!is_half(s)) return names[i];
    return names[i] + (s.stereo_role == SAMPLE_LEFT ? "-L" : "-R");
  };

  // 6. Information texts.
  make_layer_names_unique(bank);
  {
    const uint64_t list_at = out.pos();
    out.id("LIST");
    out.u32(0);
    out.id("INFO");
    out.id("ifil");
    out.u32(4);
    const uint8_t version[4] = {2, 0, 1, 0};
    out.write(version, 4);
    const struct {
      const char* id;
      int slot;
    } texts[] = {{"INAM", 10}, {"isng", 17}, {"IPRD", 11}, {"IENG", 6},
                 {"ISFT", 13}, {"ICRD", 5},  {"ICMT", 3},  {"ICOP", 4}};
    for (const auto& t : texts) {
      std::string s = bank.info_texts[t.slot];
      s.resize(strnlen(s.c_str(), s.size()));  // a text ends at its first zero byte
      if (s.empty()) continue;
      if (s.size() > 1023) s.resize(1023);
      const uint32_t size = uint32_t(s.size() + (s.size() % 2 ? 1 : 2));
      out.id(t.id);
      out.u32(size);
      out.write(s.data(), s.size());
      out.zeros(size - s.size());
    }
    out.patch_u32(list_at + 4, uint32_t(out.pos() - list_at - 8));
  }

  // 7. Sample data.
  const uint64_t sdta_at = out.pos();
  out.id("LIST");
  out.u32(0);
  out.id("sdta");
  out.id("smpl");
  out.u32(0);
  const uint64_t first_data = out.pos();
  uint32_t to_write = 0;
  for (uint32_t i = 0; i < S; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    s.writer_scratch[DATA_POS] = 0;
    s.writer_scratch[WRITTEN_BYTES] = 0;
    s.writer_scratch[WRITTEN_INDEX] = int32_t(NONE);
    if (s.export_mark) ++to_write;
  }
  if (bank.source_format != SOURCE_SF2 && bank.source_format != SOURCE_SFP && bank.source_format != SOURCE_STS &&
      bank.source_format != SOURCE_NEWFORMAT)
    for (uint32_t i = 0; i < S; ++i) bank.samples[i].fine_tune = 0;

  // 8. Every marked sample, as 16-bit mono data, whatever depth the options ask for.
  uint32_t next_index = 0, done = 0, running = 0;
  bool too_big = false;
  auto put_data = [&](SAMPLEDATA& target, const std::vector<uint8_t>& data, uint32_t bytes) {
    bytes &= ~1u;
    bytes = std::min<uint32_t>(bytes, uint32_t(data.size()));
    // Sample positions are 32-bit frame counts and the RIFF size a 32-bit word.
    if (out.pos() - first_data + bytes + TAIL_BYTES > 0xFFFFFFFFull - (1u << 24)) {
      too_big = true;
      return false;
    }
    target.writer_scratch[DATA_POS] = int32_t(uint32_t(out.pos() - first_data));
    target.writer_scratch[WRITTEN_BYTES] = int32_t(bytes);
    out.write(data.data(), bytes);
    out.zeros(TAIL_BYTES);
    return true;
  };
  // The audition's file is written whole: a Cancel left over from an earlier
  // conversion must not leave it without samples.
  for (uint32_t i = 0; i < S && !(!temporary && report.cancelled()) && !too_big; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    if (!s.export_mark) continue;
    if (uint32_t(s.writer_scratch[WRITTEN_INDEX]) == NONE) {
      const bool stereo = s.interleaved != 0;
      char line[400];
      if (!temporary) {
        std::snprintf(line, sizeof line, text(form, "Saving sample #%i '%s'", "Zapisywanie sampla #%i '%s'").c_str(),
                      int(running + 1), written_name(i).c_str());
        status(line);
        if (stereo) {
          std::snprintf(line, sizeof line,
                        text(form, "Saving sample #%i '%s'", "Zapisywanie sampla #%i '%s'").c_str(),
                        int(running + 2), (names[i] + (s.stereo_role == SAMPLE_LEFT ? "-R" : "-L")).c_str());
          status(line);
        }
      }
      // This file holds 16-bit words only: the depth is pinned whatever the
      // sample-depth option says.
      SAMPLEBUFFERS b;
      const bool read_ok = in.samples.fetch(uint16_t(i), stereo ? 2 : 1, 16, b);
      // Only 16-bit words belong in this file; anything else counts as a failed read.
      const bool usable = b.bits == 16;
      const bool failed = !read_ok || !usable || (b.left_bytes == 0 && s.data_bytes > 0);
      if (failed && !temporary) {
        std::snprintf(line, sizeof line,
                      text(form, "===> ERROR: Reading sample %i  '%s'",
                           "===> ERROR: Nie można odczytać sampla %i  '%s'")
                          .c_str(),
                      int(i + 1), s.output_name);
        status(line);
      }
      if (usable && read_ok) {
        if (b.left_bytes > 0 && put_data(s, b.left, b.left_bytes)) {
          s.writer_scratch[WRITTEN_INDEX] = int32_t(next_index++);
          ++running;
        }
        if (b.right_bytes > 0 && s.stereo_role == SAMPLE_LEFT && s.has_partner(S) && !too_big) {
          // The right channel belongs to the partner; only a partner that gets
          // its data gets a sample header and an index.
          SAMPLEDATA& partner = bank.samples[s.partner_index()];
          if (put_data(partner, b.right, b.right_bytes)) {
            partner.writer_scratch[WRITTEN_INDEX] = int32_t(next_index++);
            ++running;
          }
        }
      }
    }
    ++done;
    if (!temporary && report.has_progress()) {
      report.sample_progress(int(uint64_t(done) * 1000 / std::max<uint32_t>(to_write, 1)));
      report.pump();
    }
  }
  if (too_big) return fail(path + ": the sample data exceeds the 4 GB a SoundFont file can hold; nothing was saved.");

  // 9. Close the sample list.
  status(text(form, "Saving wavepool data...", "Zapisywanie tabeli z samplami..."));
  const uint64_t data_end = out.pos();
  out.patch_u32(sdta_at + 4, uint32_t(data_end - sdta_at - 8));
  out.patch_u32(sdta_at + 16, uint32_t(data_end - sdta_at - 20));

  // 10. Zone start and end overrides as offset generators of the written data.
  for (uint32_t z = 0; z < bank.zone_count; ++z) {
    ZONEDATA& zone = bank.zones[z];
    if (zone.sample >= S) continue;
    const int32_t frames = bank.samples[zone.sample].writer_scratch[WRITTEN_BYTES] / 2;
    auto split = [&](int32_t v, int fine, int coarse) {
      zone.gens[fine] = float(v % 32768);
      zone.gen_set[fine] = 1;
      zone.gens[coarse] = float(v / 32768);
      zone.gen_set[coarse] = 1;
    };
    if (zone.start_override_set && zone.start_override > 0 && zone.start_override < frames)
      split(zone.start_override, GEN_START_OFFSET, GEN_START_COARSE_OFFSET);
    if (zone.end_override_set && zone.end_override > 0 && zone.end_override < frames)
      split(zone.end_override - frames, GEN_END_OFFSET, GEN_END_COARSE_OFFSET);
    // A SoundFont zone may loop differently from its sample (the reader keeps
    // that loop in the zone); the sample header carries only one loop, so the
    // difference goes back into the zone's loop offsets, or it would be lost.
    const SAMPLEDATA& s = bank.samples[zone.sample];
    if ((bank.source_format == SOURCE_SF2 || bank.source_format == SOURCE_SFP ||
         bank.source_format == SOURCE_NEWFORMAT) &&
        frames > 0 &&
        s.edit_script.empty() && zone.loop_end > zone.loop_start && zone.loop_end <= frames) {
      if (zone.loop_start != s.loop_start)
        split(zone.loop_start - s.loop_start, GEN_LOOP_START_OFFSET, GEN_LOOP_START_COARSE_OFFSET);
      if (zone.loop_end != s.loop_end)
        split(zone.loop_end - s.loop_end, GEN_LOOP_END_OFFSET, GEN_LOOP_END_COARSE_OFFSET);
    }
  }

  // 11. Instrument numbers: layers with the same zone list share one instrument.
  for (uint32_t l = 0; l < bank.layer_count; ++l) {
    bank.layers[l].duplicate = 0;
    bank.layers[l].gens[GEN_INSTRUMENT] = int16_t(0xFFFF);
  }
  std::vector<uint32_t> first_layer_of;  // instrument number -> its first layer
  {
    std::unordered_map<std::string, uint32_t> by_list;
    for (uint32_t l = 0; l < bank.layer_count; ++l) {
      LAYERDATA& layer = bank.layers[l];
      if (!layer.export_mark || layer.global) continue;
      const auto [it, added] = by_list.emplace(layer.zone_list, uint32_t(first_layer_of.size()));
      if (added) first_layer_of.push_back(l);
      layer.gens[GEN_INSTRUMENT] = int16_t(uint16_t(it->second));
      // A numbered layer always names its instrument, or its zones could not be reached.
      layer.gen_set[GEN_INSTRUMENT] = 1;
      layer.duplicate = 1;
    }
  }

  // The hydra, built in memory; every 16-bit index is checked before it is stored.
  using vrlp::io::ByteWriter;
  ByteWriter phdr, pbag, pgen, inst, ibag, igen, shdr;
  std::string overflow;
  auto index16 = [&](uint64_t v, const char* table) {
    if (v > 0xFFFF && overflow.empty()) overflow = table;
    return uint16_t(v);
  };
  uint64_t bag_count = 0, pgen_count = 0;
  auto put_gen = [](ByteWriter& w, uint16_t oper, uint16_t amount) {
    w.u16le(oper);
    w.u16le(amount);
  };
  for (uint32_t p = 1; p <= bank.preset_count; ++p) {
    const PRESETDATA& preset = bank.presets[p];
    if (!preset.export_mark) continue;
    phdr.fixed_text(cut(get_text(preset.name), 20), 20, false);
    phdr.u16le(temporary ? 0 : preset.program);
    phdr.u16le(temporary ? 0 : (preset.drum ? 128 : preset.bank));
    phdr.u16le(index16(bag_count, "pbag"));
    phdr.u32le(0);
    phdr.u32le(0);
    phdr.u32le(0);
    for (int l : reflist::layers(preset.layer_list)) {
      if (l < 0 || uint32_t(l) >= bank.layer_count) continue;
      const LAYERDATA& layer = bank.layers[l];
      // Layers left without an instrument (unmarked ones) have nothing to play.
      if (!layer.global && !layer.duplicate) continue;
      pbag.u16le(index16(pgen_count, "pgen"));
      pbag.u16le(0);
      ++bag_count;
      if (layer.gen_set[GEN_KEY_RANGE]) put_gen(pgen, GEN_KEY_RANGE, uint16_t(layer.gens[GEN_KEY_RANGE])), ++pgen_count;
      if (layer.gen_set[GEN_VEL_RANGE]) put_gen(pgen, GEN_VEL_RANGE, uint16_t(layer.gens[GEN_VEL_RANGE])), ++pgen_count;
      for (int g = 0; g < 60; ++g) {
        if (!layer.gen_set[g] || g == GEN_INSTRUMENT || g == GEN_KEY_RANGE || g == GEN_VEL_RANGE) continue;
        put_gen(pgen, uint16_t(g), uint16_t(layer.gens[g]));
        ++pgen_count;
      }
      if (!layer.global && layer.gen_set[GEN_INSTRUMENT])
        put_gen(pgen, GEN_INSTRUMENT, uint16_t(layer.gens[GEN_INSTRUMENT])), ++pgen_count;
    }
  }
  phdr.fixed_text("EOP", 20, false);
  phdr.u16le(255);
  phdr.u16le(255);
  phdr.u16le(index16(bag_count, "pbag"));
  phdr.zeros(12);
  pbag.u16le(index16(pgen_count, "pgen"));
  pbag.u16le(0);
  put_gen(pgen, 0, 0);
  index16(pgen_count, "pgen");

  uint64_t zone_count = 0, igen_count = 0, zones_left_out = 0;
  if (first_layer_of.size() >= 0xFFFF && overflow.empty()) overflow = "inst";
  for (uint32_t k = 0; k < first_layer_of.size(); ++k) {
    const LAYERDATA& layer = bank.layers[first_layer_of[k]];
    inst.fixed_text(cut(get_text(layer.name), 20), 20, false);
    inst.u16le(index16(zone_count, "ibag"));
    for (int z : reflist::zones(layer.zone_list)) {
      if (z < 0 || uint32_t(z) >= bank.zone_count) continue;
      const ZONEDATA& zone = bank.zones[z];
      int32_t sample_id = -1;
      if (zone.gen_set[GEN_SAMPLE_ID]) {
        const int32_t s = SF2::round_int(zone.gens[GEN_SAMPLE_ID]);
        const uint32_t written = s >= 0 && uint32_t(s) < S ? uint32_t(bank.samples[s].writer_scratch[WRITTEN_INDEX]) : NONE;
        // A zone whose sample was not written would name some other sample.
        if (written == NONE) {
          ++zones_left_out;
          continue;
        }
        sample_id = int32_t(written);
      }
      ibag.u16le(index16(igen_count, "igen"));
      ibag.u16le(0);
      ++zone_count;
      auto put = [&](int g, float v) {
        put_gen(igen, uint16_t(g), uint16_t(int16_t(SF2::round_int(v))));
        ++igen_count;
      };
      if (zone.gen_set[GEN_KEY_RANGE]) put(GEN_KEY_RANGE, zone.gens[GEN_KEY_RANGE]);
      if (zone.gen_set[GEN_VEL_RANGE]) put(GEN_VEL_RANGE, zone.gens[GEN_VEL_RANGE]);
      for (int g = 0; g < 60; ++g) {
        if (!zone.gen_set[g] || g == GEN_KEY_RANGE || g == GEN_VEL_RANGE || g == GEN_SAMPLE_ID) continue;
        if (g == GEN_FILTER_CUTOFF && !(zone.gens[g] < 19999.0f)) continue;
        put(g, zone.gens[g]);
      }
      if (sample_id >= 0) {
        put_gen(igen, GEN_SAMPLE_ID, uint16_t(sample_id));
        ++igen_count;
      }
    }
  }
  inst.fixed_text("EOI", 20, false);
  inst.u16le(index16(zone_count, "ibag"));
  ibag.u16le(index16(igen_count, "igen"));
  ibag.u16le(0);
  put_gen(igen, 0, 0);
  if (zones_left_out && !temporary)
    status(std::to_string(zones_left_out) + " zone(s) left out: their samples could not be written.");

  std::vector<uint32_t> order(next_index, NONE);
  for (uint32_t i = 0; i < S; ++i) {
    const uint32_t w = uint32_t(bank.samples[i].writer_scratch[WRITTEN_INDEX]);
    if (w != NONE && w < next_index) order[w] = i;
  }
  if (next_index >= 0xFFFF && overflow.empty()) overflow = "shdr";
  for (uint32_t w = 0; w < next_index; ++w) {
    const uint32_t i = order[w];
    const SAMPLEDATA& s = bank.samples[i];
    const uint32_t start = uint32_t(s.writer_scratch[DATA_POS]) / 2;
    const uint32_t end = start + uint32_t(s.writer_scratch[WRITTEN_BYTES]) / 2;
    shdr.fixed_text(cut(written_name(i), 20), 20, false);
    shdr.u32le(start);
    shdr.u32le(end);
    shdr.u32le(uint32_t(int64_t(start) + s.loop_start));
    shdr.u32le(uint32_t(int64_t(start) + s.loop_end));
    shdr.u32le(uint32_t(SF2::round_int(s.rate)));
    shdr.u8(uint8_t(s.root_key & 0x7F));
    shdr.u8(uint8_t(int8_t(SF2::round_int(s.fine_tune))));
    uint16_t link = 0, type = 1;
    if ((s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) && s.has_partner(S)) {
      const uint32_t pw = uint32_t(bank.samples[s.partner_index()].writer_scratch[WRITTEN_INDEX]);
      if (pw != NONE) {
        link = uint16_t(pw);
        type = uint16_t(s.stereo_role);
      }
    }
    shdr.u16le(link);
    shdr.u16le(type);
  }
  shdr.fixed_text("EOS", 20, false);
  shdr.zeros(26);

  // 12. Refuse rather than store an index that does not fit its 16-bit field.
  if (!overflow.empty()) {
    char message[600];
    std::snprintf(message, sizeof message,
                  "%s: the bank is too large for a SoundFont file (its \"%s\" table needs more than 65535 "
                  "entries); nothing was saved. Convert fewer presets at a time.",
                  path.c_str(), overflow.c_str());
    report.message(message, bank.caption, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    result.error = message;
    result.path = path;
    return result;
  }

  const uint64_t pdta_at = out.pos();
  out.id("LIST");
  out.u32(0);
  out.id("pdta");
  const uint8_t terminal_mod[10] = {};
  const struct {
    const char* id;
    const std::vector<uint8_t>* bytes;
  } chunks[] = {{"phdr", &phdr.bytes()}, {"pbag", &pbag.bytes()}, {"pmod", nullptr}, {"pgen", &pgen.bytes()},
                {"inst", &inst.bytes()}, {"ibag", &ibag.bytes()}, {"imod", nullptr}, {"igen", &igen.bytes()},
                {"shdr", &shdr.bytes()}};
  for (const auto& c : chunks) {
    out.id(c.id);
    if (!c.bytes) {
      out.u32(10);
      out.write(terminal_mod, 10);
      continue;
    }
    out.u32(uint32_t(c.bytes->size()));
    out.write(c.bytes->data(), c.bytes->size());
  }

  // 13. Sizes.
  const uint64_t file_size = out.pos();
  out.patch_u32(pdta_at + 4, uint32_t(file_size - pdta_at - 8));
  out.patch_u32(4, uint32_t(file_size - 8));
  if (!out.close()) {
    return fail(format(text(form, "Can't write to file %s", "Nie mogę zapisać pliku %s").c_str(), path) + " (" +
                std::strerror(errno) + ")");
  }
  complete = true;
  result.ok = true;
  result.path = path;
  result.written_size = int64_t(file_size);

  // 14. Done.
  if (!temporary) {
    if (report.status_count() > 20000) report.clear_status();
    char line[4400];
    std::snprintf(line, sizeof line,
                  text(form, "Saved file  [%s]  %i bytes", "Zapisano plik  [%s]  %i bajtów").c_str(), path.c_str(),
                  int(std::min<uint64_t>(file_size, 0x7FFFFFFF)));
    status(line);
  }
  return result;
}

}  // namespace vrlp::formats
