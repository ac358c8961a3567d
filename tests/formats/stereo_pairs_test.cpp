// Stereo pairs as a bank names them: a pair only when each half names the
// other with the opposite role; any other link leaves a mono sample.
#include <gtest/gtest.h>

#include "app/form_state.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "tests/formats/own_bank.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

TEST(StereoPairs, OnlyHalvesThatNameEachOtherWithOppositeRolesArePaired) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir tmp;
  struct Case {
    const char* name;
    uint16_t link, type;
    int16_t role;     // as read
    int16_t partner;  // index + 1, 0 none
  };
  // Sample 1 is a left half naming sample 0 (which names nobody), as the
  // halves of a widely used GM bank do.
  const Case cases[] = {
      {"Gun", 0, 1, SAMPLE_MONO, 0},          {"Alto(L)", 0, 4, SAMPLE_MONO, 0},
      {"PairL", 3, 4, SAMPLE_LEFT, 4},        {"PairR", 2, 2, SAMPLE_RIGHT, 3},
      {"OneSidedR", 2, 2, SAMPLE_MONO, 0},    {"BothLeftA", 6, 4, SAMPLE_MONO, 0},
      {"BothLeftB", 5, 4, SAMPLE_MONO, 0},    {"Self", 7, 2, SAMPLE_MONO, 0},
      {"PastTheEnd", 40, 4, SAMPLE_MONO, 0},
  };
  SfBank b;
  SfInstrument inst{"All", {}, {}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SfSample s{cases[i].name, saw_tone(400, int(10 + i)), 44100, 60, 0, 0, 0, cases[i].link, cases[i].type};
    b.samples.push_back(s);
    inst.zones.push_back({{GEN_SAMPLE_ID, uint16_t(i)}});
  }
  b.instruments.push_back(inst);
  b.presets.push_back({"All", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}});
  const std::string path = tmp.file("pairs.sf2");
  write_file(path, b.build());
  TForm1State form;
  std::string error;
  ASSERT_TRUE(load_into(doc, form, path, &error)) << error;
  ASSERT_EQ(model.sample_count, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(model.samples[i].stereo_role, cases[i].role);
    EXPECT_EQ(model.samples[i].partner, cases[i].partner);
    EXPECT_EQ(model.samples[i].channels, cases[i].partner ? 2 : 1);
  }
}

}  // namespace
}  // namespace vrlp::test
