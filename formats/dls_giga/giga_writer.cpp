// Writing GigaStudio files: the plan made on a copy of the bank, the file
// head, the instruments with their regions, the sample groups, the wave pool
// (continued in "<name>.gxNN" files past the size limit in version 3) and
// the tail chunks; an unsplit file is checked by the scanner afterwards.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "formats/audio/audio_writer.h"
#include "formats/audio/smpl_chunk.h"
#include "formats/dls_giga/giga.h"
#include "formats/dls_giga/giga_layout.h"
#include "formats/dls_giga/giga_writer.h"
#include "formats/dls_giga/wsmp.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/io/wave_chunks.h"
#include "model/pipeline.h"
#include "model/stereo.h"
#include "model/text_printf.h"

using vrlp::text_printf;
using vrlp::io::ByteWriter;
using vrlp::formats::WriteInputs;
using vrlp::formats::WriteResult;
using giga_detail::Writer;

namespace {

constexpr uint64_t kMaxRiff = 0xFFFFFFFFull;  // RIFF sizes and offsets are 32-bit
constexpr int32_t kMaxSplitMb = 4095;         // a continuation file must stay below 4 GiB
// A continuation file: its RIFF header, its "dlid", then its wave pool list.
constexpr uint64_t kContinuationList = 12 + 24;

std::string trimmed(std::string s) {
  s.resize(strnlen(s.c_str(), s.size()));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}


// The texts of the file's "LIST" "INFO", 3348 bytes: "IARL" of blanks, then
// sixteen texts in fields of 128 bytes (1024 for the comment).
void write_info_list(Writer& w) {
  ByteWriter b;
  b.id("LIST");
  b.u32le(3340);
  b.id("INFO");
  b.id("IARL");
  b.u32le(256);
  for (int i = 0; i < 256; ++i) b.u8(' ');
  for (int slot = 1; slot <= 16; ++slot) {
    const size_t field = slot == 3 ? 1024 : 128;
    std::string text = w.bank.info_texts[slot];
    text.resize(std::min(strnlen(text.c_str(), text.size()), field - 1));
    b.raw(SF2::info_ids[slot], 4);
    b.u32le(uint32_t(field));
    b.fixed_text(text, field);
  }
  w.main.write(b.bytes().data(), b.size());
}

// What each wave of the pool costs GigaStudio to preload.
uint32_t preload_size(const Writer::SampleEntry& e) {
  const uint64_t B = e.bytes;
  if (e.channels == 1) {
    if (B > (e.bits == 24 ? 50018u : 66688u)) return 65536;
    const uint64_t b = e.bits == 24 ? B * 4 / 3 : B;
    return uint32_t(((b + 15) & ~uint64_t(15)) + 1152);
  }
  if (e.channels == 2) {
    if (B > (e.bits == 24 ? 100036u : 133376u)) return 131072;
    const uint64_t b = e.bits == 24 ? B * 4 / 3 : B;
    return uint32_t(((b + 31) & ~uint64_t(31)) + 2304);
  }
  return uint32_t(B);
}

uint32_t bits_set(const std::vector<uint8_t>& map) {
  uint32_t n = 0;
  for (uint8_t b : map) n += uint32_t(__builtin_popcount(b));
  return n;
}

// Copies into b (whose presets and layers are the bank's) the zones the
// marked presets' layers list, and those of any other layer that lists one of
// them (a layer's global zone reaches every zone it lists), in their order
// and renumbered; the other layers list none. A file of one instrument out of
// a large bank copies its instrument's zones, not the bank's.
void copy_written_zones(const SF2& bank, SF2& b) {
  const uint32_t Z = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  const uint32_t L = b.layer_count;
  auto valid = [Z](int z) { return z >= 0 && uint32_t(z) < Z; };
  std::vector<uint8_t> layer_kept(L, 0), zone_kept(Z, 0);
  auto keep_zones_of = [&](uint32_t l) {
    layer_kept[l] = 1;
    for (int z : reflist::zones_in(b.layers[l].zone_list))
      if (valid(z)) zone_kept[size_t(z)] = 1;
  };
  for (uint32_t p = 1; p <= b.preset_count; ++p)
    if (b.presets[p].export_mark)
      for (int l : reflist::layers_in(b.presets[p].layer_list))
        if (l >= 0 && uint32_t(l) < L && !layer_kept[size_t(l)]) keep_zones_of(uint32_t(l));
  // Any other layer listing a kept zone is kept too, with its zones, until
  // none is left (one pass finds none in most banks).
  for (bool added = true; added;) {
    added = false;
    for (uint32_t l = 0; l < L; ++l) {
      if (layer_kept[l]) continue;
      for (int z : reflist::zones_in(b.layers[l].zone_list))
        if (valid(z) && zone_kept[size_t(z)]) {
          keep_zones_of(l);
          added = true;
          break;
        }
    }
  }
  std::vector<uint32_t> renumbered(Z, 0);
  uint32_t kept = 0;
  for (uint32_t z = 0; z < Z; ++z)
    if (zone_kept[z]) renumbered[z] = kept++;
  b.zones.clear();
  b.zones.reserve(kept);
  for (uint32_t z = 0; z < Z; ++z)
    if (zone_kept[z]) b.zones.push_back(bank.zones[z]);
  b.zone_count = kept;
  for (uint32_t l = 0; l < L; ++l) {
    std::string& list = b.layers[l].zone_list;
    if (!layer_kept[l]) {
      list.clear();
      continue;
    }
    // Tokens that name no zone stay as they are: past the count, they name none still.
    std::string out;
    out.reserve(list.size());
    const auto entries = reflist::zones_in(list);
    for (size_t i = 0; i < entries.size(); ++i) {
      const int z = entries[i];
      if (valid(z))
        reflist::append_zone(out, renumbered[size_t(z)]);
      else
        out.append(list, i * reflist::ZONE_TOKEN, reflist::ZONE_TOKEN);
    }
    list = std::move(out);
  }
}

}  // namespace

// ---- The instruments

namespace {

// The samples only zones of velocity 0 alone play (with their stereo
// partners): no dimension region names them, so the wave pool leaves them
// out (their export marks cleared). Returns them in sample order.
std::vector<uint32_t> leave_out_unheard_samples(Writer& w) {
  SF2& b = w.bank;
  std::vector<uint8_t> named(b.sample_count, 0);
  auto name = [&](uint32_t s) {
    if (s >= b.sample_count) return;
    named[s] = 1;
    const int64_t p = b.samples[s].partner_index();
    if (p >= 0 && p < int64_t(b.sample_count)) named[size_t(p)] = 1;
  };
  for (const Writer::Instrument& ins : w.instruments)
    for (const std::vector<GigaZoneEntry>& region : ins.regions)
      for (const GigaZoneEntry& e : region) name(b.zones[size_t(e.zone)].sample);
  std::vector<uint32_t> out;
  auto leave_out = [&](int64_t s) {
    if (s < 0 || s >= int64_t(b.sample_count) || named[size_t(s)] || !b.samples[size_t(s)].export_mark) return;
    b.samples[size_t(s)].export_mark = 0;
    out.push_back(uint32_t(s));
  };
  for (const Writer::Instrument& ins : w.instruments)
    for (const Writer::Instrument::Unheard& u : ins.unheard) {
      const uint32_t s = b.zones[size_t(u.zone)].sample;
      if (s >= b.sample_count) continue;
      leave_out(s);
      if (mutual_stereo_pair(b, s)) leave_out(b.samples[s].partner_index());
    }
  std::sort(out.begin(), out.end());
  return out;
}

// What the instrument just written lost: zones of velocity 0 alone, zones
// no dimension region plays, LFO depths cut to what the file holds, and an
// instrument with no sample at all.
void tell_instrument_losses(Writer& w, const Writer::Instrument& ins, int32_t number, const std::string& name) {
  const SF2& b = w.bank;
  if (!ins.unheard.empty()) {
    std::set<int> zones;
    for (const Writer::Instrument::Unheard& u : ins.unheard) zones.insert(u.zone);
    const Writer::Instrument::Unheard& u = ins.unheard.front();
    const SAMPLEDATA* s = w.sample_of(b.zones[size_t(u.zone)]);
    vrlp::formats::ZonesLeftOut z;
    z.count = int64_t(zones.size());
    const bool one = zones.size() == 1;
    z.why_en = text_printf("in instrument %i '%s' %s at velocity 0 alone, which no note is struck at", number,
                           name.c_str(), one ? "it plays" : "they play");
    z.why_pl = text_printf("w instrumencie %i '%s' %s tylko przy dynamice 0, z którą nie uderza żadna nuta", number,
                           name.c_str(), one ? "gra" : "grają");
    z.sample = s ? s->name : "";
    z.key_low = u.key_low;
    z.key_high = u.key_high;
    w.status(vrlp::formats::zones_left_out(w.o.FLanguage, w.path, z));
  }
  std::vector<const GigaZoneEntry*> lost = w.unplaced;
  for (const GigaZoneEntry* e : w.placed)
    if (!w.reached.count(e)) lost.push_back(e);
  std::set<int32_t> zones;
  for (const GigaZoneEntry* e : lost) zones.insert(e->zone);
  if (!lost.empty()) {
    const GigaZoneEntry& e = *lost.front();
    const SAMPLEDATA* s = w.sample_of(b.zones[size_t(e.zone)]);
    vrlp::formats::ZonesLeftOut z;
    z.count = int64_t(zones.size());
    const bool one = zones.size() == 1;
    z.why_en = text_printf("instrument %i '%s' has no place for %s in its dimension regions, in part or whole", number,
                           name.c_str(), one ? "it" : "them");
    z.why_pl = text_printf("instrument %i '%s' nie ma na %s miejsca w swoich regionach wymiarów, w części lub w całości",
                           number, name.c_str(), one ? "nią" : "nie");
    z.sample = s ? s->name : "";
    z.key_low = e.key_low;
    z.key_high = e.key_high;
    z.vel_low = e.vel_low;
    z.vel_high = e.vel_high;
    w.status(vrlp::formats::zones_left_out(w.o.FLanguage, w.path, z));
  }
  if (w.depths_cut > 0)
    w.status(text_printf(w.lang("===> WARNING: Instrument %i '%s': %s beyond the 1200 the file holds %s cut to 1200.",
                                "===> UWAGA: Instrument %i '%s': %s powyżej 1200, które mieści plik, przycięto do 1200.")
                             .c_str(),
                         number, name.c_str(),
                         vrlp::formats::count_words(w.o.FLanguage, w.depths_cut, "LFO depth", "LFO depths",
                                                    "głębokość LFO", "głębokości LFO", "głębokości LFO")
                             .c_str(),
                         w.depths_cut == 1 ? "was" : "were"));
  if (!w.plays_wave)
    w.status(text_printf(w.lang("===> WARNING: Instrument %i '%s' plays no sample.",
                                "===> UWAGA: Instrument %i '%s' nie odtwarza żadnego sampla.")
                             .c_str(),
                         number, name.c_str()));
  else
    w.any_plays = true;
}

}  // namespace

void giga_detail::layers_changed(Writer& w) {
  const SF2& b = w.bank;
  w.parameter_blocks.clear();
  const size_t n = std::min<size_t>(b.layer_count, b.layers.size());
  w.layer_values.assign(n, -1);
  std::map<std::string, int32_t> first;
  // The layers of the written presets, the only ones whose zones are resolved.
  std::vector<uint32_t> written;
  for (uint32_t p = 1; p <= b.preset_count && p < b.presets.size(); ++p)
    if (b.presets[p].export_mark)
      for (int l : reflist::layers_in(b.presets[p].layer_list))
        if (l >= 0 && size_t(l) < n) written.push_back(uint32_t(l));
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  for (const uint32_t l : written) {
    // Resolving takes each slot from the same slot of the layer alone: layers
    // that agree on the block's slots give their zones the same blocks.
    const LAYERDATA& L = b.layers[l];
    std::string key;
    for (int slot : GIGA::block_slots()) {
      const int16_t v = L.gen_set[slot] ? L.gens[slot] : 0;
      key.push_back(char(L.gen_set[slot] ? 1 : 0));
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    w.layer_values[l] = first.emplace(std::move(key), int32_t(l)).first->second;
  }
}

void giga_detail::write_instruments(Writer& w) {
  SF2& b = w.bank;
  // Writing the instruments changes no list and no global mark.
  w.globals.emplace(b);
  layers_changed(w);
  for (size_t i = 0; i < w.instruments.size(); ++i) {
    w.instrument_position = int(i);
    const uint32_t preset = w.instruments[i].preset;
    PRESETDATA& P = b.presets[preset];
    const int32_t counter = ++w.conversion->state<GIGA::Run>().instrument_counter;
    w.status(text_printf(w.lang("Saving instrument %i  '%s'", "Zapisywanie instrumentu %i  '%s'").c_str(),
                         counter, P.name));
    w.in.report.pump();

    // A fine tune every layer shares becomes the instrument's own.
    const auto layers = reflist::layers_in(P.layer_list);
    int16_t fine = 0;
    if (!layers.empty() && layer_ok(b, layers[0]) && b.layers[size_t(layers[0])].gen_set[GEN_FINE_TUNE]) {
      const int16_t v = b.layers[size_t(layers[0])].gens[GEN_FINE_TUNE];
      bool same = true;
      for (int l : layers)
        if (layer_ok(b, l)) same &= (b.layers[size_t(l)].gen_set[GEN_FINE_TUNE] ? b.layers[size_t(l)].gens[GEN_FINE_TUNE] : 0) == v;
      if (same && v != 0) {
        fine = v;
        for (int l : layers)
          if (layer_ok(b, l)) b.layers[size_t(l)].gens[GEN_FINE_TUNE] = 0, b.layers[size_t(l)].gen_set[GEN_FINE_TUNE] = 0;
        layers_changed(w);  // blocks were resolved with the fine tunes just moved
      }
    }
    ByteWriter ewg;
    ewg.u16le(0);
    ewg.u32le(0);
    ewg.u16le(uint16_t(fine));
    ewg.u16le(2);
    ewg.u8(uint8_t(std::clamp<int>(P.keyswitch_low, 0, 127) * 2 + 1));
    ewg.u8(uint8_t(std::clamp<int>(P.keyswitch_high, 0, 127)));

    build_key_table(w, i);

    const uint64_t ins = w.main.pos();
    w.main.write("LIST----ins ", 12);
    ByteWriter h;
    h.id("LIST");
    h.u32le(96);
    h.id("INFO");
    h.id("INAM");
    h.u32le(64);
    h.fixed_text(get_text(P.name), 64, false);
    h.id("ISFT");
    h.u32le(12);
    h.raw("Radozar Adad", 12);
    h.id("dlid");
    h.u32le(16);
    h.raw(w.ids.instrument_id, 16);
    uint8_t next[16];
    GIGA::next_id(w.ids.instrument_id, next);
    h.id("insh");
    h.u32le(12);
    h.u32le(uint32_t(w.region_list.size()));
    h.u32le(giga_layout::insh_bank_word(P.bank, P.drum != 0, int16_t(w.version)));
    h.u32le(P.program);
    w.main.write(h.bytes().data(), h.size());

    if (!w.region_list.empty()) {
      const uint64_t lrgn = w.main.pos();
      w.main.write("LIST----lrgn", 12);
      for (const auto& [low, high] : w.region_list) {
        write_region(w, i, low, high);
        w.in.report.pump();
      }
      w.main.patch_u32(lrgn + 4, uint32_t(w.main.pos() - lrgn - 8));
    }
    tell_instrument_losses(w, w.instruments[i], counter, get_text(P.name));
    ByteWriter art;
    art.id("LIST");
    art.u32le(w.version >= 3 ? 16428 : 24);
    art.id("lart");
    art.id("3ewg");
    art.u32le(w.version >= 3 ? 16416 : 12);
    art.raw(ewg.bytes().data(), ewg.size());
    if (w.version >= 3) art.zeros(16404);
    w.main.write(art.bytes().data(), art.size());
    w.in.report.pump();
    w.main.patch_u32(ins + 4, uint32_t(w.main.pos() - ins - 8));
  }
}

// ---- The wave pool

void giga_detail::Writer::tell_loop(uint32_t sample, const vrlp::formats::HeldSpan& loop) {
  if (sample < bank.samples.size() && loops_told.first(sample, loop))
    status(vrlp::formats::held_loop_text(o.FLanguage, get_text(bank.samples[sample].name), loop));
}

void giga_detail::write_wave_pool(Writer& w) {
  SF2& b = w.bank;
  const bool v3 = w.version >= 3;
  w.status(w.lang("Saving wavepool data...", "Zapisywanie tabeli z samplami..."));

  // The zero samples, in the order of their wave numbers.
  std::vector<std::pair<int32_t, int>> zeros;
  if (w.zero_mono >= 0) zeros.push_back({w.zero_mono, 1});
  if (w.zero_stereo >= 0) zeros.push_back({w.zero_stereo, 2});
  std::sort(zeros.begin(), zeros.end());
  for (const auto& [number, channels] : zeros) {
    SAMPLEDATA z;
    set_text(z.name, "zero");
    set_text(z.output_name, "zero");
    z.rate = 44100;
    z.bits = 16;
    z.bytes_per_sample = int16_t(2 * channels);
    z.channels = int16_t(channels);
    z.stereo_wave = channels == 2 ? 1 : 0;
    z.writer_scratch[kWaveNumber] = number;
    z.export_mark = 1;
    b.ensure_sample(b.sample_count);
    b.samples[b.sample_count++] = z;
  }
  const uint32_t n = w.waves;
  w.sample_table.assign(size_t(n) + 8, {});

  ByteWriter t;
  t.id("ptbl");
  t.u32le(n * (v3 ? 8 : 4) + 8);
  t.u32le(8);
  t.u32le(n);
  t.zeros(size_t(n) * (v3 ? 8 : 4));
  w.ptbl_pos = w.main.pos();
  w.main.write(t.bytes().data(), t.size());
  w.main.write("LIST----wvpl", 12);
  w.main_wave_start = w.main.pos();

  const std::string folder = w.path.substr(0, w.path.find_last_of('/') + 1);
  const std::string base = vrlp::name_without_extension(w.path);
  const uint64_t limit = uint64_t(std::clamp(w.o.FGigaMaxFileSize, 1, kMaxSplitMb)) * 1048576u;
  GigaOutFile* current = &w.main;
  uint64_t wave_start = w.main_wave_start;
  int waves_here = 0;
  // A continuation file is complete: its RIFF and wave pool sizes are written.
  auto finish_continuation = [&]() {
    if (current == &w.main) return;
    current->patch_u32(4, uint32_t(current->pos() - 8));
    current->patch_u32(kContinuationList + 4, uint32_t(current->pos() - kContinuationList - 8));
    int error = 0;
    const std::string path = current->path();
    if (!current->commit(&error)) w.fail(vrlp::formats::cant_write(w.o, path, error), error);
    current = &w.main;
  };

  // Starts the next continuation file; false when it cannot be made.
  auto start_continuation = [&]() {
    finish_continuation();
    ++w.continuations;
    const std::string path = text_printf("%s%s.gx%02i", folder.c_str(), base.c_str(), w.continuations);
    auto file = std::make_unique<GigaOutFile>();
    int error = 0;
    // An old continuation file of that name is replaced only with the main file.
    if (!file->create(path, w.in.replace_existing, &error)) {
      w.fail(vrlp::formats::cant_write(w.o, path, error), error);
      return false;
    }
    // The file names itself with an id that the main file's "xfil" repeats,
    // so that readers can tell it belongs to this file.
    std::array<uint8_t, 16> id{};
    GIGA::next_id(w.ids.collection_id, id.data());
    w.continuation_ids.push_back(id);
    ByteWriter head;
    head.id("RIFF");
    head.u32le(0);
    head.id("DLS ");
    head.id("dlid");
    head.u32le(16);
    head.raw(id.data(), 16);
    head.id("LIST");
    head.u32le(0);
    head.id("wvpl");
    file->write(head.bytes().data(), head.size());
    w.continuation_files.push_back(std::move(file));
    current = w.continuation_files.back().get();
    wave_start = kContinuationList + 12;
    waves_here = 0;
    w.status(text_printf(w.lang("Split file: [%s]", "Podział pliku: [%s]").c_str(), path.c_str()));
    return true;
  };

  const int depth = writer_depth(w.o, 24);
  w.wave_frames.assign(n, -1);
  uint32_t done = 0;
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < b.sample_count && i < b.samples.size(); ++i)
    if (b.samples[i].export_mark && b.samples[i].writer_scratch[kWaveNumber] >= 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    return b.samples[x].writer_scratch[kWaveNumber] < b.samples[y].writer_scratch[kWaveNumber];
  });
  for (uint32_t i : order) {
    if (!w.failure.empty()) return;
    SAMPLEDATA& s = b.samples[i];
    const int channels = s.stereo_wave ? 2 : 1;
    std::string name;
    if (channels == 2) name = trimmed(get_text(s.name));
    else if (s.stereo_role == SAMPLE_LEFT) name = trimmed(get_text(s.name)) + "-L";
    else if (s.stereo_role == SAMPLE_RIGHT) name = trimmed(get_text(s.name)) + "-R";
    else name = trimmed(get_text(s.output_name));

    // Untouched 16-bit words (a mono wave's, or both halves of a pair) come
    // straight from the bank's file: a mono wave copied by the kernel, a pair
    // interleaved a block at a time, nothing fetched whole. Where they cannot
    // be read after all, the wave is written again from the fetched audio.
    vrlp::formats::SampleSource::Words words[2];
    bool copy = false;
    if (i < w.original_samples && w.in.samples.untouched_words(uint16_t(i), words[0]) &&
        words[0].bytes <= 0x7FFFFFFFu) {
      if (channels == 1)
        copy = true;
      else
        copy = s.stereo_role == SAMPLE_LEFT && !s.interleaved && s.has_partner(w.original_samples) &&
               w.in.samples.untouched_words(uint16_t(s.partner_index()), words[1]) && words[1].bytes <= 0x7FFFFFFFu;
    }
    int bits = 16;
    uint32_t L = 0;
    int64_t frames_written = 0;
    for (bool first = true;; first = false) {
      SAMPLEBUFFERS audio;
      audio.bits = 16;
      bool read_ok = true;
      if (!copy && i < w.original_samples) {
        read_ok = w.in.samples.fetch(uint16_t(i), channels, depth, audio);
        // Two mono halves: the pipeline may deliver the partner's half alone.
        if (read_ok && channels == 2 && audio.right_bytes == 0 && !s.interleaved && s.has_partner(w.original_samples)) {
          SAMPLEBUFFERS other;
          if (w.in.samples.fetch(uint16_t(s.partner_index()), 1, depth, other) && other.bits == audio.bits) {
            audio.right = std::move(other.left);
            audio.right_bytes = other.left_bytes;
          }
        }
      }
      if (audio.bits != 16 && audio.bits != 24) {
        read_ok = false;
        audio.clear();
      }
      if (!copy && audio.left_bytes == 0) {
        audio.left.assign(512, 0);
        audio.left_bytes = 100;
      }
      bits = audio.bits;
      const int width = bits / 8;
      // What each channel holds: its bytes, and where they are to be had.
      const uint32_t have[2] = {
          copy ? uint32_t(words[0].bytes) : channels == 1 ? uint32_t(std::min<size_t>(audio.left_bytes, audio.left.size()))
                                                          : audio.left_bytes,
          copy ? (channels == 2 ? uint32_t(words[1].bytes) : 0) : audio.right_bytes};
      // A mono wave is the channel's words; a stereo one is interleaved,
      // frame by frame, as it is written (a channel that ends early goes on
      // in silence). The data chunk is kept even: a pad byte inside it is no
      // frame of its own.
      const uint32_t per = channels == 1 ? have[0] : std::max(have[0], have[1]);
      const uint32_t data_bytes = channels == 1 ? per : per * 2;
      L = data_bytes + (data_bytes & 1);
      frames_written = per / uint32_t(width);
      if (first) {
        // The wave goes to a new continuation file when it would take this
        // one past the limit (counting the bytes written, which may be
        // 24-bit where the source was 16-bit).
        if (v3 && waves_here > 0 && limit < current->pos() + 208 + uint64_t(L) && !start_continuation()) return;
        ++waves_here;
        w.status(text_printf(w.lang("Saving sample #%i  '%s'", "Kopiowanie sampla #%i  '%s'").c_str(), int(i + 1),
                             name.c_str()));
      }
      if (!read_ok)
        w.status(text_printf(w.lang("===> ERROR: Reading sample %i  '%s'", "===> ERROR: Nie można odczytać sampla %i  '%s'").c_str(),
                             int(i + 1), s.output_name));
      if (current->pos() + 208 + uint64_t(L) > kMaxRiff) {
        w.fail(text_printf(w.lang("%s: the samples exceed the 4 GB a GigaStudio file can hold; nothing was saved.",
                                  "%s: sample przekraczają 4 GB, które może pomieścić plik GigaStudio; nic nie zapisano.")
                               .c_str(),
                           w.path.c_str()));
        return;
      }
      const uint64_t wave_at = current->pos();
      s.writer_scratch[kWaveFile] = w.continuations;
      s.writer_scratch[kWaveOffset] = int32_t(uint32_t(wave_at - wave_start));
      const int rate = SF2::round_int(s.rate);
      const uint16_t align = uint16_t(channels * width);
      ByteWriter h;
      h.id("LIST");
      h.u32le(L + 200);
      h.id("wave");
      h.id("fmt ");
      h.u32le(16);
      h.u16le(1);
      h.u16le(uint16_t(channels));
      h.u32le(uint32_t(rate));
      h.u32le(uint32_t(int64_t(width) * rate * channels * (v3 ? 1 : 2)));
      h.u16le(align);
      h.u16le(uint16_t(bits));
      h.id("LIST");
      h.u32le(76);
      h.id("INFO");
      h.id("INAM");
      h.u32le(64);
      h.fixed_text(name, 64, false);
      h.id("data");
      h.u32le(L);
      current->write(h.bytes().data(), h.size());
      bool whole = true;
      if (channels == 1) {
        if (copy) whole = current->copy_from(words[0].file->fd(), words[0].offset, per);
        else current->write(audio.left.data(), per);
      } else {
        // A block of frames at a time.
        const size_t frame = size_t(width) * 2, frames = per / uint32_t(width);
        const size_t block = std::max<size_t>(1, (size_t(1) << 20) / frame);
        std::vector<uint8_t> out(std::min(frames, block) * frame), part(copy ? std::min(frames, block) * width : 0);
        for (size_t f0 = 0; whole && f0 < frames; f0 += block) {
          const size_t count = std::min(block, frames - f0);
          std::fill(out.begin(), out.end(), 0);
          for (int c = 0; c < 2; ++c) {
            const size_t from = f0 * size_t(width);
            // The channel's whole words in this block.
            size_t n = have[c] > from ? std::min(count, (have[c] - from) / size_t(width)) : 0;
            const uint8_t* src = nullptr;
            if (copy) {
              if (n && words[c].file->read_at(words[c].offset + from, part.data(), n * width) != n * width) {
                whole = false;
                break;
              }
              src = part.data();
            } else {
              const std::vector<uint8_t>& v = c ? audio.right : audio.left;
              n = std::min(n, v.size() > from ? (v.size() - from) / size_t(width) : 0);
              src = v.data() + from;
            }
            for (size_t f = 0; f < n; ++f)
              std::memcpy(&out[(f * 2 + size_t(c)) * size_t(width)], src + f * size_t(width), size_t(width));
          }
          if (whole) current->write(out.data(), count * frame);
        }
        if (whole) current->zeros(data_bytes - frames * frame);
      }
      if (!whole) {
        current->truncate(wave_at);
        copy = false;
        continue;
      }
      if (data_bytes & 1) current->zeros(1);
      break;
    }
    ByteWriter tail;
    const int32_t number = s.writer_scratch[kWaveNumber];
    if (number >= 0 && uint32_t(number) < w.wave_frames.size()) w.wave_frames[size_t(number)] = frames_written;
    // The wave's loop inside its frames and in order; one with nothing left
    // inside them is not written. The chunk is 60 bytes whatever it holds.
    vrlp::formats::SmplChunk smpl;
    smpl.period = 22676;
    smpl.unity_note = uint32_t(s.root_key & 0x7F);
    if (s.writer_scratch[kWaveTune] != 0)
      vrlp::io::smpl_pitch(s.root_key & 0x7F, s.writer_scratch[kWaveTune] / 100.0, smpl.unity_note, smpl.pitch_fraction);
    smpl.looped = s.loop_mode != 0;
    smpl.loop = vrlp::formats::held_loop(s.loop_start, s.loop_end, frames_written);
    smpl.record_always = true;
    if (s.loop_mode != 0 && i < w.original_samples) w.tell_loop(i, smpl.loop);
    vrlp::formats::put_smpl_chunk(tail, smpl);
    tail.id("3gix");
    tail.u32le(4);
    tail.u16le(uint16_t(s.group_index));
    tail.u16le(0);
    current->write(tail.bytes().data(), tail.size());
    if (number >= 0 && uint32_t(number) < w.sample_table.size())
      w.sample_table[size_t(number)] = {L, int16_t(channels), int16_t(bits)};
    ++done;
    w.in.report.sample_progress(int(uint64_t(done) * 1000 / std::max<uint32_t>(n, 1)));
    w.in.report.pump();
  }
  finish_continuation();
  if (n == 0) w.in.report.sample_progress(1000);
  // Each dimension region's loop inside its wave; one with nothing left
  // inside it is not written (no loop counted).
  for (const Writer::RegionLoop& r : w.region_loops) {
    const int64_t frames = r.wave < w.wave_frames.size() ? w.wave_frames[r.wave] : -1;
    if (frames < 0) continue;
    const vrlp::formats::HeldSpan loop = vrlp::formats::held_loop(r.start, r.end, frames);
    w.tell_loop(r.sample, loop);
    if (loop.empty() && r.dimension) {
      w.main.patch_u32(r.at - 12, 0);
      w.main.patch_u32(r.at, 0);
      w.main.patch_u32(r.at + 4, 0);
      continue;
    }
    if (loop.empty()) {
      // A region's own loop that the wave came out too short for.
      dls_wsmp::drop_loop(w.main, r.at);
      continue;
    }
    w.main.patch_u32(r.at, uint32_t(loop.start));
    w.main.patch_u32(r.at + 4, uint32_t(loop.end - loop.start));
  }
  w.main.patch_u32(w.main_wave_start - 8, uint32_t(w.main.pos() - w.main_wave_start + 4));
  for (uint32_t i : order) {
    const SAMPLEDATA& s = b.samples[i];
    const uint32_t k = uint32_t(s.writer_scratch[kWaveNumber]);
    if (k >= n) continue;
    uint8_t e[8];
    if (v3) {
      vrlp::io::put_u16le(e, uint16_t(s.writer_scratch[kWaveFile]));
      vrlp::io::put_u16le(e + 2, 0);
      vrlp::io::put_u32le(e + 4, uint32_t(s.writer_scratch[kWaveOffset]));
      w.main.patch(w.ptbl_pos + 16 + 8 * uint64_t(k), e, 8);
    } else {
      vrlp::io::put_u32le(e, uint32_t(s.writer_scratch[kWaveOffset]));
      w.main.patch(w.ptbl_pos + 16 + 4 * uint64_t(k), e, 4);
    }
  }

  if (!v3) return;
  w.status(w.lang("Saving crc data...", "Zapisywanie danych crc..."));
  ByteWriter crc;
  crc.id("3crc");
  crc.u32le(n * 8);
  crc.zeros(size_t(n) * 8);
  w.main.write(crc.bytes().data(), crc.size());
  if (w.continuations > 0) {
    ByteWriter x;
    x.id("xfil");
    x.u32le(uint32_t(w.continuations) * 144 + 4);
    x.u32le(uint32_t(w.continuations));
    for (int k = 1; k <= w.continuations; ++k) {
      x.fixed_text(text_printf("%s.gx%02i", base.c_str(), k), 128);
      x.raw(w.continuation_ids[size_t(k - 1)].data(), 16);
    }
    w.main.write(x.bytes().data(), x.size());
  }
  w.status(w.lang("Saving acceleration data...", "Zapisywanie akceleracji pliku..."));
  const uint64_t einf = w.main.pos();
  ByteWriter f;
  f.id("einf");
  f.u32le(0);
  const size_t map_bytes = (size_t(n) + 8) / 8;
  for (size_t r = 0; r < w.stats.size(); ++r) {
    Writer::Stats& st = w.stats[r];
    for (std::vector<uint8_t>& m : st.bitmap) m.resize(std::max(m.size(), map_bytes), 0);
    uint32_t preload = 0;
    for (uint32_t k = 0; k < n; ++k)
      if (st.bitmap[0][k / 8] & (1u << (k % 8))) preload += preload_size(w.sample_table[k]);
    const uint32_t instruments = uint32_t(w.instruments.size());
    for (uint32_t v : {0u, bits_set(st.bitmap[0]) + bits_set(st.bitmap[1]), bits_set(st.bitmap[0]),
                       r == 0 ? instruments : 1u, st.regions, st.dimension_regions, st.dimension_regions, preload,
                       uint32_t(einf) & 0x0FFFFFF0u, r == 0 ? instruments - 1 : uint32_t(r - 1), n, 0x00EFCDA8u})
      f.u32le(v);
    f.raw(st.bitmap[0].data(), map_bytes);
  }
  vrlp::io::put_u32le(&f.bytes()[4], uint32_t(f.size() - 8));
  if (f.size() & 1) f.u8(0);
  w.main.write(f.bytes().data(), f.size());
}

// ---- The whole file

WriteResult GIGA::write(const WriteInputs& in) {
  Writer w(in, *this);
  w.version = in.version >= 3 ? 3 : 1;
  w.D = w.version >= 3 ? 256 : 32;
  w.B = w.version >= 3 ? 8 : 5;
  w.E = w.version >= 3 ? 212 : 204;
  const FormOptions& o = in.options;
  WriteResult result;
  auto fail = [&](const std::string& message, int system_error = 0) {
    w.main.discard();
    // Continuation files already completed belong to no file now.
    for (auto& f : w.continuation_files) {
      if (f->committed()) ::remove(f->path().c_str());
      f->discard();
    }
    result.ok = false;
    result.error = message;
    result.system_error = system_error;
    result.path = w.path;
    return result;
  };

  // The writer's own copy of what it changes.
  SF2& b = w.bank;
  b.source_format = in.bank.source_format;
  std::copy(std::begin(in.bank.info_texts), std::end(in.bank.info_texts), std::begin(b.info_texts));
  b.samples = in.bank.samples;
  b.presets = in.bank.presets;
  b.layers = in.bank.layers;
  b.sample_count = std::min<uint32_t>(in.bank.sample_count, uint32_t(b.samples.size()));
  b.preset_count = std::min<uint32_t>(in.bank.preset_count, b.presets.empty() ? 0 : uint32_t(b.presets.size() - 1));
  b.layer_count = std::min<uint32_t>(in.bank.layer_count, uint32_t(b.layers.size()));
  copy_written_zones(in.bank, b);
  w.original_samples = b.sample_count;

  // 1. What the file can hold.
  for (ZONEDATA& z : b.zones) z.written = 0;
  for (uint32_t p = 1; p <= b.preset_count; ++p) {
    PRESETDATA& P = b.presets[p];
    if (!P.export_mark) continue;
    normalize_round_robin(b, p);
    bool any = false;
    for (int l : reflist::layers_in(P.layer_list)) {
      if (!layer_ok(b, l)) continue;
      for (int z : reflist::zones_in(b.layers[size_t(l)].zone_list))
        if (zone_ok(b, z) && !b.zones[size_t(z)].global) b.zones[size_t(z)].written = 1, any = true;
    }
    if (!any) P.export_mark = 0;
  }
  if (b.source_format == SOURCE_HALION || b.source_format == SOURCE_KONTAKT || b.source_format == SOURCE_SFZ ||
      b.source_format == SOURCE_EMULATORX)
    remove_key_crossfade(b, o, in.report);
  optimize_volume(b, o, in.report);
  build_dimension_regions(w);
  for (ZONEDATA& z : b.zones) z.giga_channel = 0, z.channel_partner = 0;
  for (SAMPLEDATA& s : b.samples) s.stereo_wave = 0;
  check_mono_stereo(b, o, in.report);
  bool settled = false;
  for (const Writer::Instrument& ins : w.instruments) fix_mixed_channel_keys(b, ins.preset, o, in.report, &settled);
  for (uint32_t s = 0; s < b.sample_count; ++s) {
    if (b.samples[s].stereo_wave == 2) b.samples[s].export_mark = 0;
    b.samples[s].zone_used = 0;
  }
  const std::vector<uint32_t> unheard_samples = leave_out_unheard_samples(w);

  // 2., 3. A free name, and the file.
  // The continuation files take the main file's name: a name whose first
  // continuation file is already there is taken too.
  w.path = in.path;
  if (!in.replace_existing && in.path.size() > 4) {
    const std::string stem = in.path.substr(0, in.path.size() - 4);
    auto taken = [](const std::string& p) {
      return vrlp::name_taken(p) || vrlp::name_taken(p.substr(0, p.size() - 4) + ".gx01");
    };
    for (uint64_t k = 1; taken(w.path); ++k) w.path = stem + "(" + std::to_string(k) + ").gig";
  }
  in.report.status_bar(0, w.path);
  int error = 0;
  if (!w.main.create(w.path, in.replace_existing, &error))
    return fail(vrlp::formats::cant_write(w.o, w.path, error), error);

  // 4. Wave numbers.
  for (SAMPLEDATA& s : b.samples) s.writer_scratch[kWaveNumber] = -1;
  for (uint32_t s = 0; s < b.sample_count; ++s)
    if (b.samples[s].export_mark) b.samples[s].writer_scratch[kWaveNumber] = int32_t(w.waves++);
  w.stats.assign(w.instruments.size() + 1, {});

  // 5. The head.
  w.main.write("RIFF\4\0\0\0DLS ", 12);
  write_info_list(w);
  ByteWriter head;
  head.id("vers");
  head.u32le(8);
  head.u32le(uint32_t(w.version) << 16);
  head.u32le(0);
  head.id("colh");
  head.u32le(4);
  head.u32le(uint32_t(w.instruments.size()) & 0xFFFF);
  head.id("dlid");
  head.u32le(16);
  make_dls_id();
  head.raw(collection_id, 16);
  w.main.write(head.bytes().data(), head.size());

  // 6., 7., 8. The instruments.
  const uint64_t lins = w.main.pos();
  w.main.write("LIST\4\0\0\0lins", 12);
  if (b.source_format == SOURCE_SF2 || b.source_format == SOURCE_SFP) b.apply_global_values();
  for (uint32_t zi = 0; zi < b.zone_count; ++zi) {
    ZONEDATA& z = b.zones[zi];
    const SAMPLEDATA* s = w.sample_of(z);
    if (!s || s->fine_tune == 0 || zones_hold_sample_tune(b.source_format)) continue;
    z.gens[GEN_FINE_TUNE] = (z.gen_set[GEN_FINE_TUNE] ? z.gens[GEN_FINE_TUNE] : 0.0f) + s->fine_tune;
    z.gen_set[GEN_FINE_TUNE] = 1;
  }
  // The zones now hold each sample's correction, as players take a dimension
  // region's tuning; the wave's "smpl" keeps it too (its unity note and pitch
  // fraction), where the source keeps it apart from the zones.
  for (SAMPLEDATA& s : b.samples) {
    s.writer_scratch[kWaveTune] =
        sample_tune_is_separate(b.source_format) ? int32_t(std::lround(double(s.fine_tune) * 100.0)) : 0;
    s.fine_tune = 0;
  }
  in.report.sample_progress(0);
  in.report.pump();
  write_instruments(w);
  w.main.patch_u32(lins + 4, uint32_t(w.main.pos() - lins - 8));
  // A file whose instruments play nothing is no instrument file.
  if (!w.instruments.empty() && !w.any_plays)
    return fail(text_printf(w.lang("%s: no instrument has a sample to play; nothing was saved.",
                                   "%s: żaden instrument nie odtwarza sampla; nic nie zapisano.")
                                .c_str(),
                            w.path.c_str()));

  // 9. The sample groups: those its reader found in a GigaStudio bank, else
  // one default group.
  {
    const std::vector<vrlp::BankExtras::SampleGroup>* read_groups =
        in.extras && b.source_format == SOURCE_GIG && b.sample_count > 0 ? &in.extras->sample_groups : nullptr;
    const bool own = read_groups && !read_groups->empty();
    const int count = own ? int(std::min(read_groups->size(), size_t(MAX_GROUPS))) : 1;
    const int written = w.version >= 3 ? 128 : count;
    ByteWriter g;
    g.id("LIST");
    g.u32le(uint32_t(16 + 72 * written));
    g.id("3gri");
    g.id("LIST");
    g.u32le(uint32_t(4 + 72 * written));
    g.id("3gnl");
    for (int i = 0; i < written; ++i) {
      std::string name;
      if (!own && i == 0) name = "Default Sample Group";
      if (own && i < count && (*read_groups)[size_t(i)].used) name = (*read_groups)[size_t(i)].name;
      g.id("3gnm");
      g.u32le(64);
      g.fixed_text(name, 64);
    }
    w.main.write(g.bytes().data(), g.size());
  }

  // 10. The wave pool and the tail.
  write_wave_pool(w);
  if (!w.failure.empty()) return fail(w.failure, w.failure_error);
  // None of its samples could be read: the file would play silence alone.
  if (in.samples.nothing_read())
    return fail(vrlp::formats::no_sample_read(w.o.FLanguage, w.path), vrlp::formats::SOURCE_LACKS);
  // A wave whose audio its fetch could not bring would play silence: the
  // file is written again without the zones that play it.
  if (!in.temporary && in.samples.lost_any()) {
    WriteResult lost = fail(std::string());
    lost.lost_samples = true;
    return lost;
  }
  const uint64_t size = w.main.pos();
  w.main.patch_u32(4, uint32_t(size - 8));
  if (!w.main.commit(&error)) return fail(vrlp::formats::cant_write(w.o, w.path, error), error);

  // 11. The report, and the scanner on an unsplit file.
  if (in.report.status_count() > 20000) in.report.clear_status();
  w.status(text_printf(w.lang("Saved file  [%s]  %i bytes", "Zapisano plik  [%s]  %i bajtów").c_str(), w.path.c_str(),
                       int(std::min<uint64_t>(size, 0x7FFFFFFF))));
  if (w.continuations == 0) scan_file(w.path, 1, o, in.report, in.report.caption(), true);
  if (!in.temporary)
    for (const uint32_t s : unheard_samples)
      w.status(vrlp::formats::sample_left_out(o.FLanguage, s, get_text(b.samples[s].name), w.path,
                                              vrlp::formats::LeftOut::NoPlace));
  result.ok = true;
  result.path = w.path;
  result.written_size = int64_t(size);
  return result;
}

namespace vrlp::formats {
WriteResult write_gig(const WriteInputs& in) {
  RunOfCall run(in.run);
  return run->state<GIGA>().write(in);
}
}  // namespace vrlp::formats
