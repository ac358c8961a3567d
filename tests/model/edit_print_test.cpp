// The number that says whether a bank holds edits no conversion wrote: each
// value the user can edit changes it on its own, and the marks that
// selecting, auditioning and converting set leave it as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "model/source_format.h"

namespace {

using vrlp::BankDocument;

// Two samples (a stereo pair) played by two zones of one layer of one preset,
// every value set to something other than its default.
SF2 ep_bank(int32_t source_format) {
  SF2 b;
  b.allocate(2, 2, 1, 2);
  b.sample_count = 2;
  b.preset_count = 1;
  b.layer_count = 1;
  b.zone_count = 2;
  b.source_format = source_format;
  for (int i = 0; i < 2; ++i) {
    SAMPLEDATA& s = b.samples[size_t(i)];
    set_text(s.name, i ? "Pad R" : "Pad L");
    set_text(s.output_name, i ? "Pad R" : "Pad L");
    s.data_bytes = 20000;
    s.rate = 44100;
    s.bits = 16;
    s.channels = 2;
    s.loop_start = 1000, s.loop_end = 9000, s.loop_mode = 1;
    s.start_marker = 10, s.end_marker = 9990;
    s.root_key = 60;
    s.fine_tune = 3;
    s.stereo_role = i ? SAMPLE_RIGHT : SAMPLE_LEFT;
    s.partner = int16_t(i ? 1 : 2);
  }
  PRESETDATA& p = b.presets[1];
  set_text(p.name, "Pad");
  p.bank = 1, p.program = 5;
  p.layer_list = reflist::layer_token(0);
  LAYERDATA& l = b.layers[0];
  set_text(l.name, "Pad layer");
  l.gens[GEN_KEY_RANGE] = int16_t(FULL_RANGE);
  l.gen_set[GEN_KEY_RANGE] = 1;
  l.zone_list = reflist::zone_token(0) + reflist::zone_token(1);
  for (int z = 0; z < 2; ++z) {
    ZONEDATA& zone = b.zones[size_t(z)];
    zone.sample = uint16_t(z);
    zone.gens[GEN_PAN] = z ? 500.0f : -500.0f;
    zone.gen_set[GEN_PAN] = 1;
    zone.loop_start = 1000, zone.loop_end = 9000;
  }
  return b;
}

struct EpCase {
  const char* what;
  std::function<void(SF2&)> change;
};

TEST(EditPrint, EveryValueTheUserEditsChangesItAndNothingElseDoes) {
  const SF2 base = ep_bank(SOURCE_SF2);
  const uint64_t was = BankDocument::edit_print(base);
  auto s0 = [](SF2& b) -> SAMPLEDATA& { return b.samples[0]; };
  auto z1 = [](SF2& b) -> ZONEDATA& { return b.zones[1]; };

  const EpCase edits[] = {
      {"sample name", [&](SF2& b) { set_text(s0(b).name, "Pad X"); }},
      {"loop start", [&](SF2& b) { ++s0(b).loop_start; }},
      {"loop end", [&](SF2& b) { ++s0(b).loop_end; }},
      {"loop mode", [&](SF2& b) { s0(b).loop_mode = 0; }},
      {"root key", [&](SF2& b) { ++s0(b).root_key; }},
      {"fine tune", [&](SF2& b) { s0(b).fine_tune = 4; }},
      {"start marker", [&](SF2& b) { ++s0(b).start_marker; }},
      {"end marker", [&](SF2& b) { ++s0(b).end_marker; }},
      {"end marker of the partner", [](SF2& b) { ++b.samples[1].end_marker; }},
      {"loop crossfade", [&](SF2& b) { s0(b).xfade_length = 100; }},
      {"silence around the loop", [&](SF2& b) { s0(b).silence_flags = 1; }},
      {"stereo role", [&](SF2& b) { s0(b).stereo_role = SAMPLE_MONO; }},
      {"partner", [&](SF2& b) { s0(b).partner = 0; }},
      {"edited in the audio editor", [&](SF2& b) { s0(b).editor_file = 1; }},
      {"cut or level edit", [&](SF2& b) { s0(b).edit_script = "T 0 100\n"; }},
      {"sample file", [&](SF2& b) { s0(b).source_path = "/tmp/pad.wav"; }},
      {"preset name", [](SF2& b) { set_text(b.presets[1].name, "Pads"); }},
      {"preset bank", [](SF2& b) { ++b.presets[1].bank; }},
      {"preset program", [](SF2& b) { ++b.presets[1].program; }},
      {"drum preset", [](SF2& b) { b.presets[1].drum = 1; }},
      {"layers merged for editing", [](SF2& b) { b.presets[1].merge_layers = 1; }},
      {"preset's layers", [](SF2& b) { b.presets[1].layer_list.clear(); }},
      {"layer name", [](SF2& b) { set_text(b.layers[0].name, "Other"); }},
      {"layer value", [](SF2& b) { b.layers[0].gens[GEN_KEY_RANGE] = 0x3C00; }},
      {"layer value set", [](SF2& b) { b.layers[0].gen_set[GEN_PAN] = 1; }},
      {"layer's zones", [](SF2& b) { b.layers[0].zone_list = reflist::zone_token(0); }},
      {"zone sample", [&](SF2& b) { z1(b).sample = 0; }},
      {"zone value", [&](SF2& b) { z1(b).gens[GEN_PAN] = 250; }},
      {"zone value set", [&](SF2& b) { z1(b).gen_set[GEN_FILTER_CUTOFF] = 1; }},
      {"zone loop start", [&](SF2& b) { ++z1(b).loop_start; }},
      {"zone loop end", [&](SF2& b) { ++z1(b).loop_end; }},
      {"zone start", [&](SF2& b) { z1(b).start_override = 5, z1(b).start_override_set = 1; }},
      {"zone end", [&](SF2& b) { z1(b).end_override = 5, z1(b).end_override_set = 1; }},
      {"quick editor value", [&](SF2& b) { z1(b).edit_present[3] = z1(b).edit_changed[3] = 1, z1(b).edit_values[3] = 2; }},
      {"play mode", [&](SF2& b) { z1(b).play_mode = 2; }},
      {"dimension count", [&](SF2& b) { z1(b).dim_count = 1; }},
      {"dimension entry", [&](SF2& b) { z1(b).dims[0][0] = 1, z1(b).dims[0][2] = 63; }},
      {"key crossfade", [&](SF2& b) { z1(b).fades[1] = 64; }},
      {"velocity crossfade", [&](SF2& b) { z1(b).fades[6] = 100; }},
      {"key crossfade swapped", [&](SF2& b) { z1(b).key_invert = 1; }},
      {"velocity crossfade swapped", [&](SF2& b) { z1(b).vel_invert = 1; }},
      {"zone deleted", [](SF2& b) { b.zone_count = 1; }},
  };
  for (const EpCase& c : edits) {
    SF2 b = base;
    c.change(b);
    EXPECT_NE(BankDocument::edit_print(b), was) << c.what;
  }

  const EpCase marks[] = {
      {"sample export mark", [&](SF2& b) { s0(b).export_mark = 1; }},
      {"sample in the preset shown", [&](SF2& b) { s0(b).in_preset = 1; }},
      {"sample sort key", [&](SF2& b) { s0(b).sort_key = 7; }},
      {"sample's zone used", [&](SF2& b) { s0(b).zone_used = 1; }},
      {"writer's scratch", [&](SF2& b) { s0(b).writer_scratch[2] = 9, s0(b).output_number = 3, s0(b).writer_frames = 5; }},
      {"markers as loaded", [&](SF2& b) { s0(b).start_marker_at_load = 4, s0(b).end_marker_at_load = 4; }},
      {"preset export mark", [](SF2& b) { b.presets[1].export_mark = 1; }},
      {"layer export mark", [](SF2& b) { b.layers[0].export_mark = 1; }},
      {"zone written", [&](SF2& b) { z1(b).written = 1; }},
      {"zone's index in a written file", [&](SF2& b) { z1(b).new_index = 12; }},
  };
  for (const EpCase& c : marks) {
    SF2 b = base;
    c.change(b);
    EXPECT_EQ(BankDocument::edit_print(b), was) << c.what;
  }
}

// A disc bank's samples take their loop, key and tune from the disc at every
// fetch: those count through the window's loop records, not the samples.
TEST(EditPrint, ADiscBanksLoopsCountThroughTheLoopRecords) {
  const SF2 base = ep_bank(SOURCE_AKAI_CD);
  const uint64_t was = BankDocument::edit_print(base);
  SF2 fetched = base;
  fetched.samples[0].loop_start = 1234;
  fetched.samples[0].root_key = 61;
  fetched.zones[0].gens[GEN_ROOT_KEY] = 61;
  fetched.zones[0].gen_set[GEN_ROOT_KEY] = 1;
  EXPECT_EQ(BankDocument::edit_print(fetched), was);
  EXPECT_NE(BankDocument::edit_print(base, looprec::format(0, 1234, 9000, 1)), was);
  SF2 marked = base;
  ++marked.samples[0].end_marker;
  EXPECT_NE(BankDocument::edit_print(marked), was);
}

}  // namespace
