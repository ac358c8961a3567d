// The Solton MS sound editor's logic: step 1's region list, bank split,
// linking and channels; step 2's key map, parameters from the model and
// from a loaded sound, and the typed values of its grids.
#include <gtest/gtest.h>

#include <cmath>

#include "app/form_state.h"
#include "formats/solton/editor.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "tests/formats/renoise_support.h"
#include "tests/formats/solton_fixture.h"

namespace solton = vrlp::formats::snd;
using solton::Entry;
using solton::SoltonStep1;
using solton::SoltonStep2;
using solton::SOLTON_REGION;
using vrlp::test::HostFixture;
using vrlp::test::rn::BankBuilder;

namespace {

struct EditorFixture : HostFixture {
  SF2 model;
  TForm1State form;
  EditorFixture() { form.FCurPreset = 1; }
};

std::string entries(std::initializer_list<Entry> list) {
  std::string s;
  for (const Entry& e : list) s += solton::format_entry(e);
  return s;
}

std::vector<std::pair<int, int>> ranges(const std::string& list) {
  std::vector<std::pair<int, int>> out;
  for (size_t i = 0; i < solton::entry_count(list); ++i) {
    Entry e;
    EXPECT_TRUE(solton::parse_entry(list, i, e));
    out.push_back({e.low, e.high});
  }
  return out;
}

TEST(SoltonStep1, RegionsOfTheVelocityPointAndTheKeyRange) {
  EditorFixture fx;
  BankBuilder b(fx.model, 3);
  b.zone(0, 0, 0, 40, 0, 63);
  b.zone(0, 1, 41, 80, 0, 127);
  ZONEDATA& z = b.zone(0, 2, 81, 127, 64, 127);
  z.gens[GEN_ROOT_KEY] = 90.7f;
  z.gen_set[GEN_ROOT_KEY] = 1;
  SoltonStep1 s;
  s.ResetForShow();
  s.Rebuild({fx.model, fx.form});
  // The velocity point 127 leaves out the first zone; the third takes its root from the zone.
  EXPECT_EQ(s.FRegionList, entries({{41, 80, 60, 1, 0}, {81, 127, 90, 2, 0}}));
  EXPECT_EQ(s.FMinKey, 0);
  EXPECT_EQ(s.FMaxVel, 127);
  EXPECT_EQ(s.FRegionCount, 2);
  EXPECT_TRUE(s.FEnterEnabled);
  // The user's key range narrows the regions.
  s.FKeyLow = 60, s.FKeyHigh = 90;
  s.Rebuild({fx.model, fx.form});
  EXPECT_EQ(s.FRegionList, entries({{60, 80, 60, 1, 0}, {81, 90, 90, 2, 0}}));

  // A velocity point no zone holds: nothing to write.
  for (ZONEDATA& zone : fx.model.zones) zone.gens[GEN_VEL_RANGE] = float(0 + 256 * 63);
  s.FVelocityPoint = 100;
  s.Rebuild({fx.model, fx.form});
  EXPECT_EQ(s.FRegionList, "");
  EXPECT_EQ(s.FRegionCount, 0);
  EXPECT_EQ(solton::size_text(s.FBank1), "0 Kb");
  EXPECT_EQ(solton::size_text(s.FBank2), "0 Kb");
  EXPECT_FALSE(s.FEnterEnabled);
}

TEST(SoltonStep1, SeventeenRegionsDisableEnter) {
  EditorFixture fx;
  BankBuilder b(fx.model, 17);
  for (int i = 0; i < 17; ++i) b.zone(0, i, i, i);
  SoltonStep1 s;
  s.Rebuild({fx.model, fx.form});
  EXPECT_EQ(s.FRegionCount, 17);
  EXPECT_GT(s.FBank1, 0);
  EXPECT_LT(s.FBank1, solton::BANK_BYTES);
  EXPECT_FALSE(s.FEnterEnabled);
  // Unchecking one brings it to 16 and clears the zone's mark.
  fx.model.zones[3].written = 1;
  s.SetIncluded({fx.model, fx.form}, 3, false);
  EXPECT_EQ(s.FRegionCount, 16);
  EXPECT_EQ(fx.model.zones[3].written, 0);
  EXPECT_TRUE(s.FEnterEnabled);
  EXPECT_EQ(s.FExcluded, "Z" + s.FRegionList.substr(3 * solton::ENTRY + 9, 18));
  s.SetIncluded({fx.model, fx.form}, 3, true);
  EXPECT_EQ(s.FExcluded, "");
  EXPECT_EQ(fx.model.zones[3].written, 1);
}

TEST(SoltonStep1, BankSplit) {
  // Two samples fit; three of 200,000 bytes do not.
  const solton::BankSplit two = solton::best_split({200000, 100000});
  EXPECT_TRUE(two.found);
  EXPECT_EQ(two.bank1, 200000);
  EXPECT_EQ(two.bank2, 100000);
  EXPECT_EQ(two.mask, 1u);
  EXPECT_FALSE(solton::best_split({200000, 200000, 200000}).found);
  // The first mask reaching the largest bank 1 wins.
  const solton::BankSplit even = solton::best_split({100000, 100000, 100000, 100000});
  EXPECT_EQ(even.bank1, 200000);
  EXPECT_EQ(even.mask, 3u);
  EXPECT_FALSE(solton::best_split(std::vector<int32_t>(17, 1000)).found);

  // Three samples of about 200 KB are placed in order: one in bank 1, two in bank 2.
  EditorFixture fx;
  BankBuilder b(fx.model, 3);
  for (int i = 0; i < 3; ++i) {
    fx.model.samples[size_t(i)].data_bytes = 2 * 99840;  // 390 pages: 200,192 bytes with the silent loop
    b.zone(0, i, 40 * i, 40 * i + 39);
  }
  SoltonStep1 s;
  s.Rebuild({fx.model, fx.form});
  EXPECT_EQ(solton::SoltonSampleSize(fx.model, 0, nullptr), 200192);
  EXPECT_EQ(s.FBank1, 200192);
  EXPECT_EQ(s.FBank2, 400384);
  EXPECT_TRUE(solton::bank_size_fits(s.FBank1));
  EXPECT_FALSE(solton::bank_size_fits(s.FBank2));
  EXPECT_FALSE(s.FEnterEnabled);
  // The samples counted for the totals carry the selected mark.
  EXPECT_EQ(fx.model.samples[2].export_mark, 1);
}

TEST(SoltonStep1, LinkingAndChannels) {
  EditorFixture fx;
  BankBuilder b(fx.model, 4);
  b.zone(0, 0, 30, 40);
  b.zone(0, 0, 41, 50);
  b.zone(0, 1, 51, 60);
  b.pair(2, 3);
  b.zone(0, 2, 61, 70);  // left half
  b.zone(0, 3, 61, 70);  // right half
  SoltonStep1 s;
  s.Rebuild({fx.model, fx.form});
  EXPECT_EQ(ranges(s.FRegionList), (std::vector<std::pair<int, int>>{{30, 40}, {41, 50}, {51, 60}, {61, 70}}));
  EXPECT_EQ(s.EntrySample(fx.model, 3), 2);
  s.FLink = true;
  s.LinkRegions(fx.model);
  // One sample's neighbours merge; another sample's never do.
  EXPECT_EQ(ranges(s.FRegionList), (std::vector<std::pair<int, int>>{{30, 50}, {51, 60}, {61, 70}}));
  // The right channel drops the left halves and keeps mono samples.
  s.FLink = false;
  s.FRightChannel = true;
  s.Rebuild({fx.model, fx.form});
  EXPECT_EQ(solton::entry_count(s.FRegionList), 4u);
  EXPECT_EQ(s.EntrySample(fx.model, 3), 3);
  EXPECT_EQ(fx.model.samples[2].in_preset, 0);
  EXPECT_EQ(fx.model.samples[0].in_preset, 1);
}

TEST(SoltonStep1, NoteOnTheBankLimits) {
  const std::string note = solton::editor_text(12, 0);
  for (const char* want : {"1 bank has 255 KB memory.", "One sample cannot be greater than 255 KB",
                           "the total size of all the samples cannot exceed 510 KB."})
    EXPECT_NE(note.find(want), std::string::npos) << want;
}

TEST(SoltonStep1, KeyboardGeometry) {
  EXPECT_EQ(solton::KeyLeft(0), 0);
  EXPECT_EQ(solton::KeyRight(0), 4);
  EXPECT_EQ(solton::KeyLeft(13), 38);
  EXPECT_EQ(solton::KeyRight(127), 35 * 10 + 24 + 1);
  EXPECT_EQ(solton::KeyAt(1, false), 0);
  // Key 12 spans pixels 38..42 and key 13 41..44: the first and the last key under 42.
  EXPECT_EQ(solton::KeyAt(42, false), 12);
  EXPECT_EQ(solton::KeyAt(42, true), 13);
  EXPECT_EQ(solton::KeyAt(2000, false), 127);
  EXPECT_EQ(solton::key_name(0), "C-1");
  EXPECT_EQ(solton::key_name(61), "C#4");
  EXPECT_EQ(solton::key_name(127), "G9");
  EXPECT_EQ(solton::size_text(512), "0.5 Kb");
  EXPECT_EQ(solton::size_text(300000), "292 Kb");
}

TEST(SoltonStep2, PrepareRegionsMakesAKeyMap) {
  SoltonStep2 s;
  s.FRegionList = entries({{0, 40, 60, 1, 0}, {30, 60, 60, 2, 0}, {70, 90, 60, 3, 0}});
  s.PrepareRegions("");
  EXPECT_EQ(ranges(s.FRegionList), (std::vector<std::pair<int, int>>{{0, 55}, {56, 127}}));

  s.FRegionList = entries({{2, 127, 60, 1, 0}});
  s.PrepareRegions("");
  EXPECT_EQ(ranges(s.FRegionList), (std::vector<std::pair<int, int>>{{0, 127}}));

  // Excluded entries go; the rest is sorted by the highest key.
  s.FRegionList = entries({{80, 90, 60, 5, 0}, {10, 20, 60, 6, 0}, {40, 50, 60, 7, 0}});
  s.PrepareRegions(solton::excluded_token(s.FRegionList, 2));
  EXPECT_EQ(ranges(s.FRegionList), (std::vector<std::pair<int, int>>{{0, 50}, {51, 127}}));
  Entry e;
  ASSERT_TRUE(solton::parse_entry(s.FRegionList, 0, e));
  EXPECT_EQ(e.zone, 6);

  s.FRegionList.clear();
  s.PrepareRegions("");
  EXPECT_EQ(s.FRegionList, "");
}

TEST(SoltonStep2, TypedValues) {
  SoltonStep2 s;
  s.FRegionCount = 3;
  s.SelectOnly(0);
  struct General {
    int row;
    const char* text;
    int want;
  };
  for (const General g : {General{1, "150", 127}, General{1, "-200", -128}, General{4, "55", 50}, General{4, "63", 63},
                          General{4, "60", 63}, General{4, "-58", -63}, General{2, "150", 99}, General{3, "-5", 0},
                          General{6, "+12", 12}}) {
    s.SetGeneralValue(g.row, g.text);
    const SOLTON_REGION& r = s.FRegions[0];
    const int got = g.row == 1 ? r.transpose : g.row == 2 ? r.tune : g.row == 3 ? r.volume : g.row == 4 ? r.pan : r.velocity;
    EXPECT_EQ(got, g.want) << g.row << " " << g.text;
  }
  // Unparseable texts change nothing.
  s.SetGeneralValue(3, "abc");
  s.SetGeneralValue(3, "");
  EXPECT_EQ(s.FRegions[0].volume, 0);

  // Selected regions take the value too; their tune limit is 100.
  s.FSelected[2] = 1;
  s.SetGeneralValue(2, "120");
  EXPECT_EQ(s.FRegions[0].tune, 99);
  EXPECT_EQ(s.FRegions[2].tune, 100);
  EXPECT_EQ(s.FRegions[1].tune, 0);

  s.SelectOnly(0);
  s.SetEnvelopeType('x');
  s.SetVolumeEnvelopeValue(2, "0,5");
  EXPECT_EQ(s.FRegions[0].volume_envelope[1], 54);
  EXPECT_EQ(s.VolumeEnvelopeTexts(0)[1], "0.50 sec.");
  s.SetVolumeEnvelopeValue(2, "0");
  EXPECT_EQ(s.FRegions[0].volume_envelope[1], 127);
  EXPECT_EQ(s.VolumeEnvelopeTexts(0)[1], "0 sec.");
  s.SetVolumeEnvelopeValue(3, "50 %");
  EXPECT_EQ(s.FRegions[0].volume_envelope[2], 63);
  // Release is not shown for type "x": typing there stores nothing.
  s.SetVolumeEnvelopeValue(6, "1");
  EXPECT_EQ(s.FRegions[0].volume_envelope[5], 127);
  EXPECT_EQ(s.VolumeEnvelopeTexts(0)[5], "---");
  s.SetFilterEnvelopeValue(1, "120");
  EXPECT_EQ(s.FRegions[0].filter_envelope[0], 127);
  EXPECT_EQ(s.FilterEnvelopeTexts(0)[0], "100 %");
  s.SetFilterEnvelopeValue(4, "x");
  EXPECT_EQ(s.FRegions[0].filter_envelope[3], 127);
  EXPECT_EQ(SoltonStep2::FormatTime(0), "53.60 sec.");

  s.FRegions[1].pan = -50;
  s.FRegions[1].tune = 5;
  const std::vector<std::string> general = s.GeneralTexts(1);
  EXPECT_EQ(general[1], "+5");
  EXPECT_EQ(general[3], "L -50");
  s.FRegions[1].type = 'r';
  EXPECT_EQ(s.VolumeEnvelopeTexts(1), (std::vector<std::string>{"---", "---", "---", "---", "---", "0 sec."}));
}

TEST(SoltonStep2, ParametersFromTheModel) {
  EditorFixture fx;
  BankBuilder b(fx.model, 2);
  ZONEDATA& a = b.zone(0, 0, 0, 63);
  a.gens[GEN_VOL_ENV_ATTACK] = -1200;  // 0.5 s
  a.gen_set[GEN_VOL_ENV_ATTACK] = 1;
  a.gens[GEN_PAN] = 500;
  a.gen_set[GEN_PAN] = 1;
  a.gens[GEN_COARSE_TUNE] = -2;
  a.gen_set[GEN_COARSE_TUNE] = 1;
  a.gens[GEN_FINE_TUNE] = 130;
  a.gen_set[GEN_FINE_TUNE] = 1;
  a.gens[GEN_ATTENUATION] = 720;
  a.gen_set[GEN_ATTENUATION] = 1;
  ZONEDATA& z = b.zone(0, 1, 64, 127);
  z.gens[GEN_VOL_ENV_ATTACK] = -1200;
  z.gens[GEN_VOL_ENV_RELEASE] = 1200;  // 2 s
  z.gens[GEN_VOL_ENV_SUSTAIN] = 500;   // 50 %
  z.gen_set[GEN_VOL_ENV_ATTACK] = z.gen_set[GEN_VOL_ENV_RELEASE] = z.gen_set[GEN_VOL_ENV_SUSTAIN] = 1;
  z.gens[GEN_FINE_TUNE] = -130;
  z.gen_set[GEN_FINE_TUNE] = 1;
  // The modulation envelope holds -600 cents at 75 %: -450 cents while the note sounds.
  z.gens[GEN_MOD_ENV_TO_PITCH] = -600;
  z.gens[GEN_MOD_ENV_SUSTAIN] = 250;
  z.gen_set[GEN_MOD_ENV_TO_PITCH] = z.gen_set[GEN_MOD_ENV_SUSTAIN] = 1;
  z.gens[GEN_SCALE_TUNING] = 50;
  z.gen_set[GEN_SCALE_TUNING] = 1;
  set_text(fx.model.samples[1].output_name, "LongSampleName");
  set_text(fx.model.layers[0].name, "Strings");

  SoltonStep1 s1;
  s1.Rebuild({fx.model, fx.form});
  SoltonStep2 s;
  s.FRegionList = s1.FRegionList;
  s.PrepareRegions(s1.FExcluded);
  s.LoadRegions({fx.model, fx.form}, "Solton MS Sound Editor");
  s.LoadModelParameters({fx.model, fx.form});
  ASSERT_EQ(s.FRegionCount, 2);
  EXPECT_EQ(s.FSoundName, "Pad");
  EXPECT_EQ(s.FTitle, "Solton MS Sound Editor  [ Pad.SND ]");
  EXPECT_EQ(s.FSampleList, "0000 0001 ");
  const SOLTON_REGION& r0 = s.FRegions[0];
  EXPECT_EQ(r0.type, 'x');
  EXPECT_EQ(r0.volume_envelope[1], 54);
  EXPECT_EQ(r0.pan, 63);
  // -2 semitones and 130 cents play as -1 semitone and 30 cents.
  EXPECT_EQ(r0.transpose, -1);
  EXPECT_EQ(r0.tune, 30);
  EXPECT_EQ(r0.volume, 63);  // 63.5 goes toward zero
  EXPECT_EQ(std::string(r0.name), "S0");
  const SOLTON_REGION& r1 = s.FRegions[1];
  EXPECT_EQ(r1.type, 'z');
  EXPECT_EQ(r1.volume_envelope[5], 13);  // 26.8 / 2 s
  EXPECT_EQ(r1.volume_envelope[4], 63);  // 63.5 goes toward zero
  // -130 and -450 cents: -5 semitones and -80 cents.
  EXPECT_EQ(r1.transpose, -5);
  EXPECT_EQ(r1.tune, -80);
  // No attenuation: full volume.
  EXPECT_EQ(r1.volume, 127);
  EXPECT_EQ(std::string(r1.name), "pleName");
  // The scale tuning is the one thing of the preset the sound cannot hold.
  EXPECT_EQ(s.LossLines(0), (std::vector<std::string>{
                                "===> WARNING: Preset 'Pad', layer 1 'Strings', keys 64 - 127: a scale tuning of 50 cents "
                                "a key plays as 100: a Solton sound holds no scale tuning."}));
}

// Zones that sound on a kept region's keys at the velocity point are named
// per layer; the zones the user unchecked, those outside the key range and
// those joined to a region of their sample by linking are not.
TEST(SoltonStep2, ZonesLeftOutAreNamedWithTheirLayer) {
  struct Case {
    const char* what;
    bool link;
    bool uncheck_pad;  // the user unchecks the second layer's zone
    int key_high;      // of step 1's key range
    std::vector<std::string> lines;
  };
  const std::string pad = "===> WARNING: Preset 'Pad', layer 2 'Pad', keys 0 - 127: 1 zone(s) left out: a Solton sound plays "
                          "one sample on a key.";
  const std::vector<Case> cases = {
      {"a second layer on the same keys", false, false, 127, {pad}},
      {"unchecked by the user", false, true, 127, {}},
      {"linked zones of one sample", true, true, 127, {}},
      {"a key range of 0 - 30", false, false, 30,
       {"===> WARNING: Preset 'Pad', layer 2 'Pad', keys 0 - 30: 1 zone(s) left out: a Solton sound plays one sample "
        "on a key."}},
  };
  for (const Case& c : cases) {
    EditorFixture fx;
    BankBuilder b(fx.model, 2, 2);
    set_text(fx.model.layers[0].name, "Lead");
    set_text(fx.model.layers[1].name, "Pad");
    b.zone(0, 0, 0, 40);
    b.zone(0, 0, 41, 80);  // the same sample: linking joins the two
    b.zone(1, 1, 0, 127);
    SoltonStep1 s1;
    s1.ResetForShow();
    s1.FKeyHigh = c.key_high;
    s1.FLink = c.link;
    s1.Rebuild({fx.model, fx.form});
    for (size_t i = 0; i < solton::entry_count(s1.FRegionList); ++i) {
      Entry e;
      ASSERT_TRUE(solton::parse_entry(s1.FRegionList, i, e));
      if (c.uncheck_pad && e.layer == 1) s1.SetIncluded({fx.model, fx.form}, i, false);
    }
    SoltonStep2 s;
    s.Prepare({fx.model, fx.form}, s1, "Solton MS Sound Editor");
    EXPECT_EQ(s.LossLines(0), c.lines) << c.what;
  }
}

TEST(SoltonStep2, ParametersOfALoadedSound) {
  EditorFixture fx;
  using vrlp::test::snd::Region;
  Region a, b;
  a.high = 59, a.volume = 90, a.pan = 0x4E, a.velocity = 20, a.modulation = 5, a.fine = -64;
  a.volume_block = {0, 0, 0x30, 0x30, 0x7A, 60, 0x03, 0, 0, 100};  // attack + release
  b.high = 127, b.pan = 0x72;
  b.volume_block = {0, 0, 0x50, 0x50, 0x78, 0x7F, 0x03, 40, 0, 70, 0, 30, 0x5A, 20};
  b.filter = false;
  std::vector<uint8_t> file = vrlp::test::snd::data_message(0, {});
  vrlp::test::snd::append(file, vrlp::test::snd::parameter_message("Bells", {a, b}));
  vrlp::io::MemorySource src(file);
  ASSERT_TRUE(SOLTON().read(fx.model, src, 0, nullptr));
  fx.model.source_format = SOURCE_SOLTON;
  fx.form.FPathList = {{false, "/sounds/BELLS01.SND"}};
  fx.form.FBankIndex = 0;

  SoltonStep1 s1;
  s1.Rebuild({fx.model, fx.form});
  ASSERT_EQ(solton::entry_count(s1.FRegionList), 2u);
  // Leaving out the first region keeps the second its own record.
  s1.SetIncluded({fx.model, fx.form}, 0, false);
  SoltonStep2 s;
  s.FRegionList = s1.FRegionList;
  s.PrepareRegions(s1.FExcluded);
  s.LoadRegions({fx.model, fx.form}, "Solton MS Sound Editor");
  s.LoadSoltonParameters(*SOLTON::of(fx.model), fx.model.bank_image, fx.model.bank_image_size);
  EXPECT_EQ(s.FSoundName, "BELLS01");
  ASSERT_EQ(s.FRegionCount, 1);
  const SOLTON_REGION& r = s.FRegions[0];
  EXPECT_EQ(r.low, 0);
  EXPECT_EQ(r.pan, -40);
  EXPECT_EQ(r.type, 'x');
  EXPECT_EQ(r.volume_envelope[0], 0x50);
  EXPECT_EQ(r.volume_envelope[1], 70);
  EXPECT_EQ(r.volume_envelope[2], 40);
  EXPECT_EQ(r.volume_envelope[3], 20);
  EXPECT_EQ(r.volume_envelope[4], 30);
  EXPECT_EQ(r.filter_envelope[0], 127);

  s1.SetIncluded({fx.model, fx.form}, 0, true);
  s.FRegionList = s1.FRegionList;
  s.PrepareRegions(s1.FExcluded);
  s.LoadRegions({fx.model, fx.form}, "Solton MS Sound Editor");
  s.LoadSoltonParameters(*SOLTON::of(fx.model), fx.model.bank_image, fx.model.bank_image_size);
  const SOLTON_REGION& q = s.FRegions[0];
  EXPECT_EQ(q.tune, -50);
  EXPECT_EQ(q.volume, 90);
  EXPECT_EQ(q.pan, 50);
  EXPECT_EQ(q.velocity, 20);
  EXPECT_EQ(q.modulation, 5);
  EXPECT_EQ(q.type, 'z');
  EXPECT_EQ(q.volume_envelope[0], 0x30);
  EXPECT_EQ(q.volume_envelope[1], 60);
  EXPECT_EQ(q.volume_envelope[5], 100);
}

}  // namespace
