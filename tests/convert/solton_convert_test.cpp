// A Solton MS sound converted to a SoundFont: a peer (sf2dump) reads the key
// ranges, root keys, tuning and loops of the sound's region records, and our
// SoundFont reader finds the audio of its data messages, bank 2 included.
#include <gtest/gtest.h>

#include "app/form_state.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "formats/solton/solton.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "model/io/endian.h"
#include "tests/formats/solton_fixture.h"
#include "tests/support/fakes.h"

namespace {
using namespace vrlp::test;

std::vector<int16_t> solton_wave(int n, int step, int start) {
  std::vector<int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(int16_t((start + i * step) & 0xFFF0));
  return v;
}

// Words of a sample as data messages from word address first, 64 a message.
void put_words(std::vector<uint8_t>& file, uint32_t first, const std::vector<int16_t>& words) {
  for (size_t w = 0; w < words.size(); w += 64) {
    const std::vector<int16_t> block(words.begin() + long(w), words.begin() + long(std::min(w + 64, words.size())));
    snd::append(file, snd::data_message((first + uint32_t(w)) / 64, block));
  }
}

TEST(SoltonConvert, ASoundBecomesASoundFontWithItsKeyMapTuningLoopsAndAudio) {
  HostFixture host;
  SF2& sf2 = host.bank();
  TempDir dir;

  // Region 1: keys 0..59, 512 words in bank 1 looped over the second page,
  // root 48 (coarse 5), +50 cents (64/128 semitone). Region 2: keys 60..127,
  // 768 words in bank 2 looped over the last two pages, root 72 (coarse -19).
  const std::vector<int16_t> low = solton_wave(512, 48, -12000), high = solton_wave(768, -32, 11000);
  std::vector<uint8_t> file;
  put_words(file, 0, low);
  put_words(file, 0x20000, high);
  snd::Region a;
  a.high = 59, a.name = "LOW", a.start = 0, a.loop_start = 0x100, a.end = 0x200, a.coarse = 5, a.fine = 64;
  snd::Region b;
  b.high = 127, b.name = "HIGH", b.start = 0x20000, b.loop_start = 0x20100, b.end = 0x20300, b.coarse = -19;
  snd::append(file, snd::parameter_message("Split", {a, b}));
  const std::string path = dir.file("split.snd");
  ASSERT_TRUE(write_file(path, file));

  TForm1State form;
  form.FPathList = {{false, path}};
  form.FBankIndex = 0;
  form.all_formats = 0;  // ".snd" is opened through its own filter
  sf2.source_format = SOURCE_SOLTON;
  std::string error;
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  ASSERT_EQ(sf2.sample_count, 2u);

  for (uint32_t i = 1; i <= sf2.preset_count; ++i) sf2.presets[i].export_mark = 1;
  for (uint32_t i = 0; i < sf2.layer_count; ++i) sf2.layers[i].export_mark = 1;
  for (uint32_t i = 0; i < sf2.sample_count; ++i) sf2.samples[i].export_mark = 1;
  vrlp::formats::WriterCall call;
  call.key = "sf2Bank";
  call.path = dir.file("split.sf2");
  ASSERT_TRUE(vrlp::formats::run_writer(sf2, form, call).ok);

  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump (gigtools) is needed";
  const std::string dump = run_command("sf2dump '" + call.path + "'");
  for (const char* want : {"Key range=0-59", "Key range=60-127",
                           "Sample: LOW, Fine Tune: 50, Overriding Root Key: 48, Loop Start: 256, Loop End: 512",
                           "Sample: HIGH, Fine Tune: 0, Overriding Root Key: 72, Loop Start: 256, Loop End: 768"})
    EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump.substr(0, 4000);

  // The words of both banks are the samples' audio in the SoundFont.
  sf2.source_format = SOURCE_SF2;
  form.FPathList = {{false, call.path}};
  ASSERT_TRUE(open_bank(host.document, form, 0, &error)) << error;
  const std::vector<uint8_t> sf = read_file(call.path);
  ASSERT_EQ(sf2.sample_count, 2u);
  for (uint32_t s = 0; s < 2; ++s) {
    const SAMPLEDATA& d = sf2.samples[s];
    const std::vector<int16_t>& want = get_text(d.name) == "LOW" ? low : high;
    ASSERT_EQ(size_t(d.data_bytes), 2 * want.size()) << get_text(d.name);
    for (size_t k = 0; k < want.size(); ++k)
      ASSERT_EQ(vrlp::io::get_i16le(&sf[size_t(d.data_offset) + 2 * k]), want[k]) << get_text(d.name) << " " << k;
  }
}

}  // namespace
