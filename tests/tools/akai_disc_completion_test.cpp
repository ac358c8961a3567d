// Completing the samples of a loaded Akai disc volume with the program's own
// disc reader: missing headers are read from the disc source, and the loops
// the user edited win over the disc's in the zones.
#include <gtest/gtest.h>

#include "app/form_state.h"
#include "app/tools/akai_completion.h"
#include "disks/akai_cd.h"
#include "disks/disc_source.h"
#include "formats/open_bank.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "tests/disks/akai_fixture.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test::akai;

struct MainDiscGuard {
  ~MainDiscGuard() {
    vrlp::disks::main_disc().reset();
    vrlp::disks::akai_disc().reset();
  }
};

TEST(AkaiDiscCompletion, HeadersComeFromTheDiscAndEditedLoopsWin) {
  vrlp::test::HostFixture host;
  SF2& sf2 = host.bank();
  MainDiscGuard guard;
  TForm1State form;
  DiscBuilder d;
  const int p = d.add_partition();
  const int v = d.add_volume(p, "V", 1);
  SampleSpec s;
  s.name = "TONE";
  s.words = ramp(1000, 0, 3);
  s.root = 50;
  s.loops = 1;
  s.loop_at = 640;  // the loop's end
  s.loop_length = 200;
  d.add_file(p, v, "TONE", TYPE_S1000_SAMPLE, sample_file(s));
  ProgramSpec prog;
  KeygroupSpec k;
  k.zones = {{"TONE"}};
  prog.keygroups = {k};
  d.add_file(p, v, "PROG", TYPE_S1000_PROGRAM, program_file(prog));
  vrlp::disks::main_disc().open_image_bytes(d.build(), "akai.iso");
  vrlp::disks::main_disc().read_capacity();
  sf2.source_format = SOURCE_AKAI_CD;
  vrlp::disks::akai_disc().list_akai_partitions(vrlp::disks::main_disc(), form.settings);
  vrlp::disks::akai_disc().list_volumes(0, form.settings);
  std::string error;
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  ASSERT_EQ(sf2.zone_count, 1u);

  // A header not read yet is read; the zone takes the disc's loop and root key.
  sf2.samples[0].disc_header_read = 0;
  sf2.samples[0].loop_end = 0;
  sf2.zones[0].loop_end = 0;
  sf2.zones[0].gens[GEN_ROOT_KEY] = 60;
  complete_akai_samples(sf2, form, akai_sample_reader(), true);
  EXPECT_EQ(sf2.samples[0].disc_header_read, 1);
  EXPECT_EQ(sf2.zones[0].loop_start, 440);
  EXPECT_EQ(sf2.zones[0].loop_end, 640);
  EXPECT_EQ(sf2.zones[0].gens[GEN_ROOT_KEY], 50.0f);
  EXPECT_EQ(host.progress.status, (std::vector<std::string>{"Reloading AKAI sample data..."}));

  // Read again after an edit: the edited loop, in the sample and its zone.
  record_loop_edit(sf2, form, 0, 12, 900, 1);
  sf2.samples[0].disc_header_read = 0;
  complete_akai_samples(sf2, form, akai_sample_reader(), false);
  EXPECT_EQ(sf2.samples[0].loop_start, 12);
  EXPECT_EQ(sf2.zones[0].loop_start, 12);
  EXPECT_EQ(sf2.zones[0].loop_end, 900);
  EXPECT_EQ(form.FReadErrors, 0);
}

}  // namespace
