// An AKAI S1000/S3000 disc image as the disc source of the browser: the
// partitions as the folder tree, a partition's volumes as the bank list, a
// volume loaded by a click or the batch loader, and the samples' audio read
// from the disc through the sample pipeline.
#include <gtest/gtest.h>

#include <cstring>

#include "app/browser/bank_click.h"
#include "app/browser/disc_browser.h"
#include "app/form_state.h"
#include "disks/akai_cd.h"
#include "disks/disc_source.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "model/pipeline.h"
#include "tests/disks/akai_fixture.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;
using namespace vrlp::test::akai;
namespace br = vrlp::browser;
using Kind = br::ClickOutcome::Kind;

// The program's disc source and AKAI reader go back to their start state.
struct MainDiscGuard {
  ~MainDiscGuard() {
    vrlp::disks::main_disc().reset();
    vrlp::disks::akai_disc().reset();
  }
};

std::vector<int16_t> words_of(const SAMPLEBUFFERS& b) {
  std::vector<int16_t> w(b.left_bytes / 2);
  std::memcpy(w.data(), b.left.data(), w.size() * 2);
  return w;
}

TEST(AkaiDiscBrowser, DiscWithoutPartitionsIsAnUnknownFormat) {
  HostFixture host;
  SETTINGS settings;  // the settings the browser reads
  MainDiscGuard guard;
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("blank.iso"), signed_blank_disc()));
  const br::ImageOpen opened = br::open_disc_image(dir.file("blank.iso"), 0);
  ASSERT_TRUE(opened.opened);
  ASSERT_EQ(opened.source_format, SOURCE_AKAI_CD);
  br::DiscTree tree = br::build_disc_tree(SOURCE_AKAI_CD, settings, false, 0);
  EXPECT_EQ(tree.status, vrlp::disks::DISC_OK);
  EXPECT_TRUE(tree.nodes.empty());
  EXPECT_EQ(tree.unknown_caption, "UNKNOWN DISK FORMAT !");
  EXPECT_EQ(br::build_disc_tree(SOURCE_AKAI_CD, settings, false, 1).unknown_caption, "NIEZNANY FORMAT DYSKU !");
}

TEST(AkaiDiscBrowser, VolumesLoadOnAClickAndTheirAudioComesFromTheDisc) {
  HostFixture host;
  vrlp::BankDocument doc;  // the document the clicks open into
  SF2& bank = doc.bank();
  MainDiscGuard guard;
  TempDir dir;
  TForm1State form;
  DiscBuilder d;
  const int a = d.add_partition();
  d.add_volume(a, "EMPTY", 1);
  const int keys = d.add_volume(a, "KEYS", 3);
  SampleSpec piano;
  piano.s3000 = true;
  piano.name = "PIANO";
  piano.words = ramp(12000, -6000, 1);
  piano.root = 57;
  piano.loops = 1;
  piano.loop_at = 11008;
  piano.loop_length = 4000;
  d.reserve(a, 40, 10);
  d.add_file(a, keys, "PIANO", TYPE_S3000_SAMPLE, sample_file(piano), {44, 41, 47});
  ProgramSpec prog;
  prog.s3000 = true;
  prog.name = "GRAND";
  KeygroupSpec k;
  k.zones = {{"PIANO"}};
  prog.keygroups = {k};
  d.add_file(a, keys, "GRAND", TYPE_S3000_PROGRAM, program_file(prog));
  ASSERT_TRUE(write_file(dir.file("akai.iso"), d.build()));

  const br::ImageOpen opened = br::open_disc_image(dir.file("akai.iso"), 0);
  ASSERT_TRUE(opened.opened);
  ASSERT_EQ(opened.source_format, SOURCE_AKAI_CD);
  bank.source_format = SOURCE_AKAI_CD;
  const br::DiscTree tree = br::build_disc_tree(SOURCE_AKAI_CD, form.settings, false, 0);
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nodes[0].text, "Partition A   (2MB)");
  EXPECT_TRUE(tree.unknown_caption.empty());
  ASSERT_TRUE(br::disc_lists_folders(SOURCE_AKAI_CD));
  ASSERT_EQ(br::list_disc_folder(SOURCE_AKAI_CD, form.settings, 0), (std::vector<std::string>{"EMPTY", "KEYS"}));

  // A volume without files: nothing to show.
  br::ClickOutcome o = br::bank_click(doc, form, 0, false, {});
  EXPECT_EQ(o.kind, Kind::Cleared);

  o = br::bank_click(doc, form, 1, false, {});
  ASSERT_EQ(o.kind, Kind::Loaded) << o.caption;
  EXPECT_EQ(form.FBankIndex, 1);
  ASSERT_EQ(bank.preset_count, 1u);
  ASSERT_EQ(bank.sample_count, 1u);
  ASSERT_EQ(bank.zone_count, 1u);
  // The headers are read as the volume loads, and the zones take their loops.
  EXPECT_EQ(bank.samples[0].disc_header_read, 1);
  EXPECT_EQ(bank.samples[0].loop_end, 11008);
  EXPECT_EQ(bank.zones[0].loop_start, 7008);
  EXPECT_EQ(bank.zones[0].loop_end, 11008);
  EXPECT_EQ(bank.zones[0].gens[GEN_SAMPLE_MODES], 1.0f);
  EXPECT_EQ(bank.zones[0].gens[GEN_ROOT_KEY], 57.0f);

  SAMPLEBUFFERS b;
  fetch_sample(bank, form, 0, 1, 0, b);
  EXPECT_EQ(words_of(b), piano.words);
  EXPECT_EQ(form.FReadErrors, 0);

  // The user's loop stays through the next fetch.
  record_loop_edit(bank, form, 0, 100, 9000, 1);
  fetch_sample(bank, form, 0, 1, 0, b);
  EXPECT_EQ(bank.samples[0].loop_start, 100);
  EXPECT_EQ(bank.samples[0].loop_end, 9000);

  // The batch loader reads the listed volume again.
  std::string error;
  EXPECT_TRUE(open_bank(doc, form, 1, &error)) << error;
  EXPECT_EQ(bank.preset_count, 1u);
  EXPECT_EQ(get_text(bank.presets[1].name), "GRAND");

  // Without the disc the audio is not read, and the failure is counted.
  vrlp::disks::main_disc().close_image_file();
  form.FReadErrors = 0;
  fetch_sample(bank, form, 0, 1, 0, b);
  EXPECT_TRUE(b.left.empty());
  EXPECT_EQ(form.FReadErrors, 1);
}

}  // namespace

namespace {

// A volume of a sample whose header asks for 10,000,000 words on a partition
// of 2 MB, one whose play start lies past its file, one of no length, and
// one whole: the click names the three in the status list and in its notice,
// in the window's language, and the long one plays what its file holds.
TEST(AkaiDiscBrowser, SamplesLongerThanTheirFilesAreCutAndNamed) {
  MainDiscGuard guard;
  TempDir dir;
  DiscBuilder d;
  const int a = d.add_partition();
  const int v = d.add_volume(a, "HOSTILE", 1);
  const struct {
    const char* name;
    int32_t start, end;
  } samples[] = {{"LONG", 0, 10000000}, {"LATE", 6000, 7000}, {"EMPTY", 20, 19}, {"WHOLE", 0, 99}};
  ProgramSpec prog;
  prog.name = "ALL";
  for (const auto& s : samples) {
    SampleSpec spec;
    spec.name = s.name;
    spec.words = ramp(100, 1, 1);
    spec.start = s.start;
    spec.end = s.end;
    d.add_file(a, v, s.name, TYPE_S1000_SAMPLE, sample_file(spec));
    KeygroupSpec k;
    k.zones = {{s.name}};
    prog.keygroups.push_back(k);
  }
  d.add_file(a, v, "ALL", TYPE_S1000_PROGRAM, program_file(prog));
  ASSERT_TRUE(write_file(dir.file("hostile.iso"), d.build()));
  ASSERT_TRUE(br::open_disc_image(dir.file("hostile.iso"), 0).opened);

  // Each sample file holds its 100 words, as its directory entry says; the
  // rest of its block is slack.
  const std::string english[] = {
      "HOSTILE: sample 'LONG' reaches past its file (words 0 to 10000000, the file on the disc holds 100 words): "
      "cut to 100 words.",
      "HOSTILE: sample 'LATE' plays nothing of its file (start 6000, end 7000, the file on the disc holds 100 "
      "words): left out.",
      "HOSTILE: sample 'EMPTY' plays nothing of its file (start 20, end 19, the file on the disc holds 100 words): "
      "left out."};
  const std::string polish_long =
      "HOSTILE: sampel 'LONG' sięga poza swój plik (słowa 0 do 10000000, plik na dysku ma 100 słów): obcięto go do "
      "100 słów.";
  for (const int32_t language : {0, 1}) {
    SCOPED_TRACE(language);
    HostFixture host;
    vrlp::BankDocument doc;
    TForm1State form;
    form.FLanguage = language;
    doc.bank().source_format = SOURCE_AKAI_CD;
    ASSERT_EQ(br::build_disc_tree(SOURCE_AKAI_CD, form.settings, false, language).nodes.size(), 1u);
    ASSERT_EQ(br::list_disc_folder(SOURCE_AKAI_CD, form.settings, 0), (std::vector<std::string>{"HOSTILE"}));
    const br::ClickOutcome o = br::bank_click(doc, form, 0, false, {});
    ASSERT_EQ(o.kind, Kind::Loaded) << o.caption;
    const std::vector<std::string>& lines = host.progress.status;
    if (language == 0) {
      for (const std::string& line : english) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        EXPECT_NE(o.notice.find(line), std::string::npos) << o.notice;
      }
    } else {
      EXPECT_NE(std::find(lines.begin(), lines.end(), polish_long), lines.end());
      EXPECT_NE(o.notice.find(polish_long), std::string::npos) << o.notice;
      EXPECT_EQ(o.notice.find("sample '"), std::string::npos) << o.notice;
    }
    EXPECT_EQ(lines.size(), 3u);

    // The long sample plays its file's 100 words and nothing of its block's slack.
    SF2& bank = doc.bank();
    ASSERT_EQ(bank.sample_count, 4u);
    for (uint16_t s = 0; s < 4; ++s) {
      const std::string name = get_text(bank.samples[s].name);
      SAMPLEBUFFERS b;
      fetch_sample(bank, form, s, 1, 0, b);
      const size_t words = name == "LONG" || name == "WHOLE" ? 100 : 0;
      EXPECT_EQ(b.left_bytes, 2 * words) << name;
    }
  }
}

}  // namespace
