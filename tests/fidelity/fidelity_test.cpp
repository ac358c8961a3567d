// What plays survives conversion: each destination key whose output the
// program reads back, judged on a small bank built here (a stereo pair, a
// half naming a sample that does not name it back, a sample shared by
// zones with their own loops, a start offset in a global
// zone, an exclusive class, envelopes, filter and pan) and on the GM
// SoundFont, by the fidelity check.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/fidelity/fidelity.h"
#include "app/form_state.h"
#include "formats/format.h"
#include "formats/dls_giga/giga.h"
#include "platform/random_id.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

const char* const kGmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The bank model and the GigaStudio writer's ids are the program's own:
// each check starts from fresh ones and leaves them as it found them.
class FidelityRig {
 public:
  FidelityRig() : saved_giga_(giga) {
    seed_random_ids(46);
    giga.start_ids();
  }
  ~FidelityRig() {
    giga = saved_giga_;
    sf2.reset();
  }
  HostFixture host;
  TempDir tmp;

 private:
  GIGA saved_giga_;
};

std::vector<uint8_t> small_bank() {
  SfBank b;
  b.name = "Fidelity";
  SfSample lead{"Lead", saw_tone(6000, 37), 44100, 60, 0, 1000, 5000};
  SfSample left{"PadL", saw_tone(5000, 53), 32000, 57, 0, 800, 4800, 3, 4};
  SfSample right{"PadR", saw_tone(5000, 71), 32000, 57, 0, 800, 4800, 2, 2};
  // A left half naming a sample that does not name it back plays as mono.
  SfSample hit{"Hit", saw_tone(3000, 97), 22050, 60, 0, 0, 0, 0, 4};
  b.samples = {lead, left, right, hit};
  // Lead: a start offset and envelope in the global zone; two zones share
  // the sample with loops of their own, filter, pan, a root key and tuning.
  b.instruments.push_back({"Lead",
                           {{{GEN_START_OFFSET, 120}, {GEN_VOL_ENV_ATTACK, uint16_t(-2400)}, {GEN_VOL_ENV_DECAY, 1200},
                             {GEN_VOL_ENV_SUSTAIN, 200}, {GEN_VOL_ENV_RELEASE, uint16_t(-1200)}},
                            {{GEN_KEY_RANGE, range(0, 59)},
                             {GEN_FILTER_CUTOFF, 9000},
                             {GEN_PAN, uint16_t(-250)},
                             {GEN_SAMPLE_MODES, 1},
                             {GEN_SAMPLE_ID, 0}},
                            {{GEN_KEY_RANGE, range(60, 127)},
                             {GEN_LOOP_START_OFFSET, 400},
                             {GEN_LOOP_END_OFFSET, uint16_t(-600)},
                             {GEN_ATTENUATION, 60},
                             {GEN_FINE_TUNE, uint16_t(-17)},
                             {GEN_SAMPLE_MODES, 1},
                             {GEN_ROOT_KEY, 64},
                             {GEN_SAMPLE_ID, 0}}},
                           {}});
  // Pad: a stereo pair, each half naming the other.
  b.instruments.push_back({"Pad",
                           {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 1}},
                            {{GEN_PAN, 500}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 2}}},
                           {}});
  // Kit: one-shot hits, two of them choking each other.
  b.instruments.push_back({"Kit",
                           {{{GEN_KEY_RANGE, range(36, 40)}, {GEN_EXCLUSIVE_CLASS, 1}, {GEN_SAMPLE_ID, 3}},
                            {{GEN_KEY_RANGE, range(41, 45)}, {GEN_EXCLUSIVE_CLASS, 1}, {GEN_SAMPLE_ID, 3}},
                            {{GEN_KEY_RANGE, range(46, 50)}, {GEN_SAMPLE_ID, 3}}},
                           {}});
  b.presets = {{"Lead", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}},
               {"Pad", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}},
               {"Kit", 0, 128, {{{GEN_INSTRUMENT, 2}}}, {}}};
  return b.build();
}

std::string key_name(const testing::TestParamInfo<std::string>& info) { return info.param; }

void expect_faithful(const fidelity::Report& r) {
  SCOPED_TRACE(fidelity::format_report(r));
  ASSERT_TRUE(r.converted) << r.error;
  // A format with no place for the source's presets (a sample set) is
  // judged by its audio alone.
  if (!fidelity::names_loss(r.key, "presets")) {
    EXPECT_EQ(r.missing_presets, 0);
    if (!fidelity::names_loss(r.key, "preset count")) EXPECT_EQ(r.written_presets, r.source_presets);
    EXPECT_GT(r.notes, 0);
    EXPECT_GT(r.rendered, 0);
  }
  EXPECT_EQ(r.fault_count, 0);
}

class Fidelity : public testing::TestWithParam<std::string> {};

TEST_P(Fidelity, SmallBankPlaysTheSameAfterConversion) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Fidelity.sf2");
  write_file(bank, small_bank());
  expect_faithful(fidelity::check_key(bank, GetParam(), rig.tmp.file("work")));
}

TEST_P(Fidelity, GmBankPlaysTheSameAfterConversion) {
  ASSERT_TRUE(std::filesystem::exists(kGmBank)) << "timgm6mb-soundfont is needed";
  FidelityRig rig;
  expect_faithful(fidelity::check_key(kGmBank, GetParam(), rig.tmp.file("work")));
}

INSTANTIATE_TEST_SUITE_P(Keys, Fidelity, testing::ValuesIn(fidelity::checked_keys()), key_name);

// Zones sharing a sample with loops of their own keep them through DLS and
// back to SoundFont.
TEST(FidelityCheck, ZoneLoopsSurviveTheWayBackToSoundFont) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Fidelity.sf2");
  write_file(bank, small_bank());
  auto lead_loops = [](const std::string& path) {
    TForm1State form;
    std::string error;
    EXPECT_TRUE(load(form, path, &error)) << error;
    std::multiset<std::pair<int32_t, int32_t>> loops;
    for (uint32_t z = 0; z < sf2.zone_count; ++z) {
      const ZONEDATA& Z = sf2.zones[z];
      if (!Z.global && Z.sample < sf2.sample_count && get_text(sf2.samples[Z.sample].name) == "Lead")
        loops.insert({Z.loop_start, Z.loop_end});
    }
    return loops;
  };
  // The source's: 1000-5000 and, by the zone's offsets, 1400-4400.
  const std::multiset<std::pair<int32_t, int32_t>> expected{{1000, 5000}, {1400, 4400}};
  ASSERT_EQ(lead_loops(bank), expected);
  for (const char* key : {"dlsBank"}) {
    SCOPED_TRACE(key);
    const std::string there = rig.tmp.file(std::string(key) + "-out"), back = rig.tmp.file(std::string(key) + "-back");
    std::filesystem::create_directories(there);
    std::filesystem::create_directories(back);
    auto& writers = convert::program_writers();
    ASSERT_TRUE(convert::convert_bank_headless(bank, key, there, writers, convert::model_ops()).ran);
    const std::string written =
        there + "/Fidelity" + formats::find_dest_key(key)->extension;
    ASSERT_TRUE(std::filesystem::exists(written));
    ASSERT_TRUE(convert::convert_bank_headless(written, "sf2Bank", back, writers, convert::model_ops()).ran);
    EXPECT_EQ(lead_loops(back + "/Fidelity.sf2"), expected);
  }
}

// The check itself on a conversion that keeps everything.
TEST(FidelityCheck, ALosslessConversionComparesEveryNoteAndFindsNothing) {
  FidelityRig rig;
  const std::string bank = rig.tmp.file("Fidelity.sf2");
  write_file(bank, small_bank());
  const fidelity::Report same = fidelity::check_key(bank, "sf2Bank", rig.tmp.file("work"));
  ASSERT_TRUE(same.converted) << same.error;
  EXPECT_EQ(same.notes_share(), 1.0);
  EXPECT_EQ(same.render_share(), 1.0);
  EXPECT_EQ(same.fault_count, 0) << fidelity::format_report(same);
  // 3 presets, 128 keys, 4 velocities.
  EXPECT_EQ(same.notes, 3 * 128 * 4);
}

}  // namespace
}  // namespace vrlp::test
