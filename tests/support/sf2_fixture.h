// Builds small SoundFont 2 files byte by byte for the tests, and runs the
// independent readers (sf2dump, FluidSynth) on files we write.
#pragma once
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "app/form_state.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

struct SfSample {
  std::string name;
  std::vector<int16_t> frames;
  uint32_t rate = 44100;
  uint8_t root = 60;
  int8_t correction = 0;
  uint32_t loop_start = 0, loop_end = 0;  // relative to the sample's first frame
  uint16_t link = 0;
  uint16_t type = 1;
};

using SfGens = std::vector<std::pair<uint16_t, uint16_t>>;  // operator, amount (in file order)

using SfMods = std::vector<SF2MODULATOR>;

struct SfInstrument {
  std::string name;
  std::vector<SfGens> zones;
  std::vector<SfMods> mods;  // by zone; missing entries have none
};

struct SfPreset {
  std::string name;
  uint16_t program = 0, bank = 0;
  std::vector<SfGens> zones;
  std::vector<SfMods> mods;  // by zone; missing entries have none
};

inline uint16_t range(int lo, int hi) { return uint16_t(lo | (hi << 8)); }

struct SfBank {
  std::string name = "Fixture";
  std::vector<SfSample> samples;
  std::vector<SfInstrument> instruments;
  std::vector<SfPreset> presets;

  std::vector<uint8_t> build() const {
    using vrlp::io::ByteWriter;
    ByteWriter w;
    w.id("RIFF");
    w.u32le(0);
    w.id("sfbk");
    const size_t info = w.begin_chunk("LIST");
    w.id("INFO");
    w.id("ifil");
    w.u32le(4);
    w.u16le(2);
    w.u16le(1);
    w.id("isng");
    w.u32le(8);
    w.fixed_text("EMU8000", 8);
    w.id("INAM");
    w.u32le(uint32_t(name.size() % 2 ? name.size() + 1 : name.size() + 2));
    w.fixed_text(name, name.size() % 2 ? name.size() + 1 : name.size() + 2);
    w.end_chunk(info);

    const size_t sdta = w.begin_chunk("LIST");
    w.id("sdta");
    const size_t smpl = w.begin_chunk("smpl");
    std::vector<uint32_t> starts;
    uint32_t frame = 0;
    for (const SfSample& s : samples) {
      starts.push_back(frame);
      for (int16_t v : s.frames) w.u16le(uint16_t(v));
      w.zeros(46 * 2);
      frame += uint32_t(s.frames.size()) + 46;
    }
    w.end_chunk(smpl);
    w.end_chunk(sdta);

    ByteWriter phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    uint16_t bag = 0, gen = 0, mod = 0;
    auto put_zones = [&](ByteWriter& bags, ByteWriter& gens, ByteWriter& mods, const std::vector<SfGens>& zones,
                         const std::vector<SfMods>& zone_mods, uint16_t& b, uint16_t& g, uint16_t& m) {
      for (size_t k = 0; k < zones.size(); ++k) {
        bags.u16le(g);
        bags.u16le(m);
        ++b;
        for (auto [oper, amount] : zones[k]) {
          gens.u16le(oper);
          gens.u16le(amount);
          ++g;
        }
        if (k >= zone_mods.size()) continue;
        for (const SF2MODULATOR& x : zone_mods[k]) {
          mods.u16le(x.source);
          mods.u16le(x.destination);
          mods.u16le(uint16_t(x.amount));
          mods.u16le(x.amount_source);
          mods.u16le(x.transform);
          ++m;
        }
      }
    };
    for (const SfPreset& p : presets) {
      phdr.fixed_text(p.name, 20, false);
      phdr.u16le(p.program);
      phdr.u16le(p.bank);
      phdr.u16le(bag);
      phdr.zeros(12);
      put_zones(pbag, pgen, pmod, p.zones, p.mods, bag, gen, mod);
    }
    phdr.fixed_text("EOP", 20, false);
    phdr.zeros(4);
    phdr.u16le(bag);
    phdr.zeros(12);
    pbag.u16le(gen);
    pbag.u16le(mod);
    pgen.zeros(4);
    pmod.zeros(10);
    bag = gen = mod = 0;
    for (const SfInstrument& i : instruments) {
      inst.fixed_text(i.name, 20, false);
      inst.u16le(bag);
      put_zones(ibag, igen, imod, i.zones, i.mods, bag, gen, mod);
    }
    inst.fixed_text("EOI", 20, false);
    inst.u16le(bag);
    ibag.u16le(gen);
    ibag.u16le(mod);
    igen.zeros(4);
    imod.zeros(10);
    for (size_t k = 0; k < samples.size(); ++k) {
      const SfSample& s = samples[k];
      shdr.fixed_text(s.name, 20, false);
      shdr.u32le(starts[k]);
      shdr.u32le(starts[k] + uint32_t(s.frames.size()));
      shdr.u32le(starts[k] + s.loop_start);
      shdr.u32le(starts[k] + s.loop_end);
      shdr.u32le(s.rate);
      shdr.u8(s.root);
      shdr.u8(uint8_t(s.correction));
      shdr.u16le(s.link);
      shdr.u16le(s.type);
    }
    shdr.fixed_text("EOS", 20, false);
    shdr.zeros(26);

    const size_t pdta = w.begin_chunk("LIST");
    w.id("pdta");
    auto table = [&](const char (&id)[5], const ByteWriter& b) {
      w.id(id);
      w.u32le(uint32_t(b.size()));
      w.raw(b.bytes().data(), b.size());
    };
    table("phdr", phdr);
    table("pbag", pbag);
    table("pmod", pmod);
    table("pgen", pgen);
    table("inst", inst);
    table("ibag", ibag);
    table("imod", imod);
    table("igen", igen);
    table("shdr", shdr);
    w.end_chunk(pdta);
    w.patch_u32le(4, uint32_t(w.size() - 8));
    return w.bytes();
  }
};

// Position of the first chunk header with this id (searched as bytes), or npos.
inline size_t find_id(const std::vector<uint8_t>& bytes, const char* id) {
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, id, 4) == 0) return i;
  return std::string::npos;
}

// A sample header's tuning: the recording plays in tune at root once raised
// by correction cents.
struct SfTuning {
  int root = 0;
  int correction = 0;
};

// The sample headers of a SoundFont file by name, read from its "shdr"
// chunk (the terminal record left out).
inline std::map<std::string, SfTuning> sample_tunings(const std::vector<uint8_t>& f) {
  std::map<std::string, SfTuning> out;
  for (size_t at = 12; at + 8 <= f.size();) {
    const uint32_t size = vrlp::io::get_u32le(&f[at + 4]);
    if (std::memcmp(&f[at], "LIST", 4) == 0) {
      at += 12;
      continue;
    }
    if (std::memcmp(&f[at], "shdr", 4) == 0) {
      const size_t end = std::min(at + 8 + size_t(size), f.size());
      for (size_t r = at + 8; r + 2 * 46 <= end; r += 46) {
        const char* name = reinterpret_cast<const char*>(&f[r]);
        out[std::string(name, strnlen(name, 20))] = {f[r + 40], int(int8_t(f[r + 41]))};
      }
    }
    at += 8 + size_t(size) + (size & 1);
  }
  return out;
}

// Opens the SoundFont at path into document as bank-list entry 0, identified
// by its contents.
inline bool load(vrlp::BankDocument& document, TForm1State& form, const std::string& path,
                 std::string* error = nullptr) {
  form.FPathList = {{false, path}};
  form.FBankIndex = 0;
  form.all_formats = 1;
  return open_bank(document, form, 0, error);
}

// Test audio: a saw of n frames rising by step, within -8000..8000.
inline std::vector<int16_t> saw_tone(int n, int step) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t((i * step) % 16000 - 8000);
  return v;
}

// Marks every preset, layer and sample of bank for writing, as the conversion
// driver does.
inline void mark_everything(SF2& bank) {
  for (uint32_t p = 1; p <= bank.preset_count; ++p) bank.presets[p].export_mark = 1;
  for (uint32_t l = 0; l < bank.layer_count; ++l) bank.layers[l].export_mark = 1;
  for (uint32_t s = 0; s < bank.sample_count; ++s) bank.samples[s].export_mark = 1;
}

}  // namespace vrlp::test
