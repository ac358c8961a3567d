#include "model/bank_document.h"

#include <cstring>
#include <utility>

#include "model/source_format.h"

namespace vrlp {

SF2 BankDocument::fresh_bank_of(const SF2& bank) {
  SF2 fresh;
  // Before a read the code is the source filter's (or the identified format's).
  fresh.source_format = bank.source_format;
  return fresh;
}

void BankDocument::replace_bank(SF2& into, SF2&& bank) {
  into = std::move(bank);
}

namespace {

// FNV-1a over the bytes fed to it.
class Print {
 public:
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ b[i]) * 0x100000001b3ull;
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  void text(const std::string& t) {
    value(t.size());
    bytes(t.data(), t.size());
  }
  void name(const char* n, size_t room) { bytes(n, strnlen(n, room)); value('\0'); }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

}  // namespace

uint64_t BankDocument::edit_print(const SF2& bank, const std::string& extra) {
  Print p;
  p.value(bank.sample_count);
  p.value(bank.preset_count);
  p.value(bank.layer_count);
  p.value(bank.zone_count);
  // A disc sample's loop, key and tune come from the disc whenever its
  // audio is fetched; its loop edits are in the window's loop records.
  const bool from_disc = bank.source_format == SOURCE_AKAI_CD;
  for (uint32_t i = 0; i < bank.sample_count && i < bank.samples.size(); ++i) {
    const SAMPLEDATA& s = bank.samples[i];
    p.name(s.name, sizeof s.name);
    if (!from_disc) {
      p.value(s.loop_start);
      p.value(s.loop_end);
      p.value(s.loop_mode);
      p.value(s.root_key);
      p.value(s.fine_tune);
    }
    p.value(s.start_marker);
    p.value(s.end_marker);
    p.value(s.xfade_length);
    p.value(s.silence_flags);
    p.value(s.stereo_role);
    p.value(s.partner);
    p.value(s.editor_file);
    p.text(s.edit_script);
    p.text(s.source_path);
  }
  // Presets from element 1.
  for (uint32_t i = 1; i <= bank.preset_count && i < bank.presets.size(); ++i) {
    const PRESETDATA& r = bank.presets[i];
    p.name(r.name, sizeof r.name);
    p.value(r.bank);
    p.value(r.program);
    p.value(r.drum);
    p.value(r.merge_layers);
    p.text(r.layer_list);
  }
  for (uint32_t i = 0; i < bank.layer_count && i < bank.layers.size(); ++i) {
    const LAYERDATA& l = bank.layers[i];
    p.name(l.name, sizeof l.name);
    p.value(l.global);
    p.value(l.gens);
    p.value(l.gen_set);
    p.text(l.zone_list);
  }
  for (uint32_t i = 0; i < bank.zone_count && i < bank.zones.size(); ++i) {
    const ZONEDATA& z = bank.zones[i];
    p.value(z.global);
    p.value(z.sample);
    if (from_disc) {
      // A disc sample's zones take its loop, loop mode and key when its header is read.
      float gens[GEN_SLOT_COUNT];
      uint8_t set[GEN_SLOT_COUNT];
      std::memcpy(gens, z.gens, sizeof gens);
      std::memcpy(set, z.gen_set, sizeof set);
      for (int g : {int(GEN_SAMPLE_MODES), int(GEN_ROOT_KEY)}) gens[g] = 0, set[g] = 0;
      p.value(gens);
      p.value(set);
    } else {
      p.value(z.gens);
      p.value(z.gen_set);
      p.value(z.loop_start);
      p.value(z.loop_end);
    }
    p.value(z.start_override);
    p.value(z.start_override_set);
    p.value(z.end_override);
    p.value(z.end_override_set);
    p.value(z.edit_present);
    p.value(z.edit_changed);
    p.value(z.edit_values);
    p.value(z.play_mode);
    // The dimension viewer's entries and crossfades.
    p.value(z.dim_count);
    p.value(z.dims);
    p.value(z.fades);
    p.value(z.key_invert);
    p.value(z.vel_invert);
  }
  p.text(extra);
  return p.value();
}

void BankDocument::take(SF2&& bank, int32_t entry, std::string path, BankCaptions captions, BankExtras extras) {
  take(std::move(bank));
  entry_ = entry;
  path_ = std::move(path);
  captions_ = std::move(captions);
  extras_ = std::move(extras);
  format_text_ = captions_.label1;
}

void BankDocument::take(SF2&& bank) {
  ++generation_;
  replace_bank(bank_, std::move(bank));
  format_text_.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
  mark_written();
}

void BankDocument::clear() {
  ++generation_;
  bank_.sample_count = bank_.preset_count = bank_.layer_count = bank_.zone_count = 0;
  format_text_.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  // The bank emptied is no bank read anew: what was said of its streams stays said.
  std::string said = std::move(extras_.flac_damage_said);
  extras_ = BankExtras{};
  extras_.flac_damage_said = std::move(said);
  mark_written();
}

void BankDocument::reset() {
  ++generation_;
  bank_.reset();
  view_buffers_.clear();
  format_text_.clear();
  entry_ = -1;
  path_.clear();
  captions_ = BankCaptions{};
  extras_ = BankExtras{};
  mark_written();
}

}  // namespace vrlp
