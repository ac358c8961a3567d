// AKAI and STS programs open through the program's bank opener, found by
// their contents or extension, and their samples' audio comes from the files
// beside them in the byte order of each kind of file.
#include <gtest/gtest.h>

#include "app/form_state.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/pipeline.h"
#include "tests/formats/akai_fixture.h"
#include "tests/formats/own_bank.h"

namespace vrlp::test {
namespace {

std::vector<int16_t> audio_of(SF2& bank, TForm1State& form, uint16_t index) {
  SAMPLEBUFFERS b;
  fetch_sample(bank, form, index, 1, 16, b);
  return words16(std::vector<uint8_t>(b.left.begin(), b.left.begin() + b.left_bytes));
}

TEST(AkaiOpen, ProgramsOpenAndTheirSamplesPlayFromTheirFiles) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  std::string error;

  // An Akai S3000 program naming an Akai sample file and an AIFF-named one.
  AkaiSample a;
  a.samples = 30;
  ASSERT_TRUE(write_file(dir.file("TONE.s"), akai_sample_file(a)));
  StsKeygroup k;
  k.zones = {{.name = "TONE"}};
  ASSERT_TRUE(write_file(dir.file("prog.p"), join({sts_header("PROG"), sts_keygroup(k)})));
  ASSERT_TRUE(load_into(doc, form, dir.file("prog.p"), &error)) << error;
  EXPECT_EQ(model.source_format, SOURCE_STS);
  ASSERT_EQ(model.sample_count, 1u);
  const std::vector<int16_t> tone = audio_of(model, form, 0);
  ASSERT_EQ(tone.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(tone[i], i * 10);

  // An STS program naming an AIFF file: big-endian words.
  io::ByteWriter comm;
  comm.u16be(1), comm.u32be(4), comm.u16be(16);
  for (uint8_t b : {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}) comm.u8(b);
  io::ByteWriter ssnd;
  ssnd.u32be(0), ssnd.u32be(0);
  for (int16_t v : {100, -200, 300, -32768}) ssnd.u16be(uint16_t(v));
  ASSERT_TRUE(write_file(dir.file("Aiff.aif"), aiff_file({{"COMM", comm.bytes()}, {"SSND", ssnd.bytes()}})));
  ASSERT_TRUE(write_file(dir.file("set.sts"), join({sts_header("SET"), sts_keygroup({}), cw_record({"Aiff.aif"})})));
  ASSERT_TRUE(load_into(doc, form, dir.file("set.sts"), &error)) << error;
  EXPECT_EQ(model.source_format, SOURCE_STS);
  EXPECT_EQ(audio_of(model, form, 0), (std::vector<int16_t>{100, -200, 300, -32768}));

  // An AKAI program, found by its contents whatever its extension.
  ASSERT_TRUE(write_file(dir.file("Hit.wav"), wav_file(1, 44100, 16, 5, smpl_body(60, 0, false))));
  AkpKeygroup g;
  g.zones = {{.name = "Hit"}};
  ASSERT_TRUE(write_file(dir.file("drums.bin"), akp_program({g})));
  ASSERT_TRUE(load_into(doc, form, dir.file("drums.bin"), &error)) << error;
  EXPECT_EQ(model.source_format, SOURCE_AKP);
  const std::vector<int16_t> hit = audio_of(model, form, 0);
  ASSERT_EQ(hit.size(), 5u);
  EXPECT_EQ(hit[1], int16_t(io::get_u16le(std::vector<uint8_t>{14, 21}.data())));
}

}  // namespace
}  // namespace vrlp::test
