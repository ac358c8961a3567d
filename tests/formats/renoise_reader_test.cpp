// The Renoise reader: instruments and songs as banks, the sample entries'
// values in generator units, the tag scanner's rules, the sample items
// (FLAC and Ogg Vorbis made by the peer encoders, WAV with list chunks) and
// damaged archives.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/format.h"
#include "formats/read_losses.h"
#include "formats/renoise/renoise.h"
#include "model/bank_model.h"
#include "model/io/byte_source.h"
#include "model/sample_loader.h"
#include "tests/formats/renoise_support.h"

using vrlp::test::rn::DocSample;
using vrlp::test::TempDir;

namespace {

// The tests share one path: write an archive into dir, read() it into model, check the bank, then
// load() a sample. The read checks expect source_path to be the archive itself, so the archive has
// to stay on disk until the last load(). model, form and renoise live for a whole test, so a
// second read in the same test starts from what the first one left.
struct RenoiseReader : ::testing::Test {
  vrlp::test::HostFixture host;
  SF2 model;
  TempDir dir;
  TForm1State form;
  RENOISE renoise;

  // An archive that cannot be opened is recorded as a failure and gives false, so callers that
  // ASSERT on the result stop before they look at a bank that was not read. error may stay null
  // when a test does not want the text.
  bool read(const std::string& path, std::string* error = nullptr) {
    auto file = vrlp::io::FileSource::open(path);
    EXPECT_TRUE(file) << path;
    if (!file) return false;
    return renoise.read(model, *file, path, 0, error);
  }
  // The sample's audio as the sample loader delivers it (16-bit words).
  std::vector<int16_t> load(uint16_t index, bool right = false) {
    SAMPLEBUFFERS b;
    // The request carries 16 as its depth and the path the reader stored in the sample, so a wrong
    // source_path shows up here as missing audio.
    SampleRequest r{model, index, 0, b, 16, model.samples[index].source_path, form, {}};
    RENOISE::load_sample(r);
    const std::vector<uint8_t>& data = right ? b.right : b.left;
    const uint32_t n = right ? b.right_bytes : b.left_bytes;
    // The byte count of the chosen side, not the size of its buffer, says how much is audio; the
    // buffer must hold at least that many bytes.
    return vrlp::test::words16(std::vector<uint8_t>(data.begin(), data.begin() + n));
  }
  // Takes every channels-th word starting at c: {1, 2, 3, 4} with c = 1 and two channels gives {2,
  // 4}. channels must be above 0, or the loop would not advance.
  static std::vector<int16_t> channel(const std::vector<int16_t>& interleaved, int c, int channels) {
    std::vector<int16_t> out;
    for (size_t i = size_t(c); i < interleaved.size(); i += size_t(channels)) out.push_back(interleaved[i]);
    return out;
  }
  // Zones count from 0, while the first preset read stands at presets[1]. The index is not
  // checked, so assert zone_count before using it.
  const ZONEDATA& zone(int i) { return model.zones[size_t(i)]; }
};

}  // namespace

// Follows one instrument from archive to audio: its 120 split values are all 0, so they form a
// single zone over keys 0 to 119, and the FLAC item supplies the sample's format and data.
TEST_F(RenoiseReader, InstrumentWithOneSampleAndItsFlacItem) {
  const std::vector<int16_t> pcm = vrlp::test::rn::ramp(500, 2);
  // The rate of 22050 Hz is given here to the encoder's input and nowhere in the document's
  // arguments, so the rate check below shows that it was taken from the item.
  const auto flac = vrlp::test::rn::encode_with("flac", dir, vrlp::test::rn::wave16(pcm, 2, 22050), "s");
  const std::string path = dir.file("Pad.xrni");
  vrlp::test::rn::make_zip(path, {{"Instrument.xml", vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc(
                                                     "Warm Pad", std::vector<int>(120, 0), {{.name = "Pad C3", .base_note = 48}}))},
                              {"SampleData/Sample00 (Pad C3).flac", flac}});
  ASSERT_TRUE(read(path));
  EXPECT_EQ(renoise.doc_version, "4");
  EXPECT_EQ(renoise.is_song, 0);
  ASSERT_EQ(model.preset_count, 1u);
  ASSERT_EQ(model.layer_count, 1u);
  ASSERT_EQ(model.zone_count, 1u);
  ASSERT_EQ(model.sample_count, 1u);
  EXPECT_STREQ(model.presets[1].name, "Warm Pad");
  // The lists are texts of fixed-width numbers, each followed by a space: four digits for a layer,
  // eight for a zone. Both count from 0.
  EXPECT_EQ(model.presets[1].layer_list, "0000 ");
  EXPECT_EQ(model.layers[0].zone_list, "00000000 ");
  // A key range is packed with the low key in the low byte and the high key above it: 0 + 256 *
  // 119 = 30464.
  EXPECT_EQ(zone(0).gens[GEN_KEY_RANGE], 0 + 256 * 119);
  EXPECT_EQ(zone(0).gens[GEN_ROOT_KEY], 48);
  EXPECT_EQ(zone(0).sample, 0);
  const SAMPLEDATA& s = model.samples[0];
  EXPECT_STREQ(s.name, "Pad C3");
  EXPECT_EQ(s.rate, 22050);
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.interleaved, 1);
  // The size counts decoded 16-bit audio over both channels, not the packed item: 500 frames * 2
  // channels * 2 bytes = 2000.
  EXPECT_EQ(s.data_bytes, 500 * 4);
  EXPECT_EQ(s.source_path, path);
  // The sample is marked interleaved, yet the loader hands out one channel per side, so each side
  // is compared with every second word of the source.
  EXPECT_EQ(load(0), channel(pcm, 0, 2));
  EXPECT_EQ(load(0, true), channel(pcm, 1, 2));
}

// Numbering in a song: sample entries run on through the bank, so Bass owns samples 0 and 1 and
// Lead's first entry becomes sample 2. Keys has neither samples nor splits and still becomes a
// preset.
TEST_F(RenoiseReader, SongInstrumentsAndTheirSampleItems) {
  // The two ramps differ in length and, once encoded, in rate, so an item given to the wrong
  // instrument would fail both the rate and the audio checks.
  const std::vector<int16_t> a = vrlp::test::rn::ramp(300, 1, 5), b = vrlp::test::rn::ramp(200, 1, 9);
  const auto fa = vrlp::test::rn::encode_with("flac", dir, vrlp::test::rn::wave16(a, 1, 44100), "a");
  const auto fb = vrlp::test::rn::encode_with("flac", dir, vrlp::test::rn::wave16(b, 1, 48000), "b");
  // The track and the pattern pool hold Name tags outside the Instruments element. Taken as
  // instruments they would upset the preset count, and taken as names they would spoil the preset
  // names checked below.
  std::string song = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RenoiseSong doc_version=\"10\">\n";
  song += "  <Tracks><SequencerTrack><Name>Track 1</Name></SequencerTrack></Tracks>\n  <Instruments>\n";
  song += "   <Instrument>\n  <Name>Bass</Name>\n" + vrlp::test::rn::doc_splits({0, 0, 1, 1}) +
          vrlp::test::rn::doc_samples({{.name = ""}, {.name = ""}}) + "   </Instrument>\n";
  song += "   <Instrument>\n  <Name>Lead</Name>\n" + vrlp::test::rn::doc_splits({0}) +
          vrlp::test::rn::doc_samples({{.name = "Saw"}}) + "   </Instrument>\n";
  song += "   <Instrument>\n  <Name>Keys</Name>\n   </Instrument>\n";
  song += "  </Instruments>\n  <PatternPool><Name>ignored</Name></PatternPool>\n</RenoiseSong>\n";
  const std::string path = dir.file("Tune.xrns");
  vrlp::test::rn::make_zip(path, {{"Song.xml", vrlp::test::rn::bytes_of(song)},
                              {"SampleData/Instrument00 (Bass)/Sample01 ().flac", fb},
                              {"SampleData/Instrument01 (Lead)/Sample00 (Saw).flac", fa}});
  ASSERT_TRUE(read(path));
  EXPECT_EQ(renoise.is_song, 1);
  EXPECT_EQ(renoise.doc_version, "10");
  ASSERT_EQ(model.preset_count, 3u);
  // The number in the name counts instruments from 0 while the preset slots count from 1, so
  // instrument 0 is presets[1] with the prefix P00. A single instrument file gets no such prefix.
  EXPECT_STREQ(model.presets[1].name, "P00 Bass");
  EXPECT_STREQ(model.presets[2].name, "P01 Lead");
  EXPECT_STREQ(model.presets[3].name, "P02 Keys");
  ASSERT_EQ(model.sample_count, 3u);
  // Sample00 of Bass has no item: it keeps the placeholder and the instrument's name.
  EXPECT_STREQ(model.samples[0].name, "P00");
  // An unnamed entry that has an item shows as Sample01 behind the prefix; a named one, like Saw,
  // keeps its own name there.
  EXPECT_STREQ(model.samples[1].name, "P00 Sample01");
  EXPECT_STREQ(model.samples[2].name, "P01 Saw");
  EXPECT_EQ(model.samples[1].rate, 48000);
  EXPECT_EQ(model.samples[2].rate, 44100);
  EXPECT_EQ(load(1), b);
  EXPECT_EQ(load(2), a);
  EXPECT_TRUE(load(0).empty());
  // Bass: keys 0..1 play sample 0, 2..3 sample 1; Lead's zone plays the bank's sample 2.
  ASSERT_EQ(model.zone_count, 3u);
  // Bass's splits {0, 0, 1, 1} change value at key 2, so its second zone is 2 + 256 * 3 = 770.
  EXPECT_EQ(zone(1).gens[GEN_KEY_RANGE], 2 + 256 * 3);
  // Lead's split value is 0 within its own instrument; the two samples of Bass before it move it
  // to 2 in the bank.
  EXPECT_EQ(zone(2).sample, 2);
  EXPECT_EQ(model.layers[1].gens[GEN_INSTRUMENT], 1);
}

// Each case changes one setting of a sample entry and looks at one generator slot. Settings that
// spread over two slots appear twice, once per slot, and neutral settings must leave their slot
// unset instead of writing a default.
TEST_F(RenoiseReader, SampleEntriesInGeneratorUnits) {
  // Panning runs from 0 to 1 around 0.5, so 0.75 gives (0.75 - 0.5) * 1000 = 250. Finetune splits
  // into hundreds and a rest that keep the same sign: -250 is -2 and -50, not -3 and 50. Volume
  // 0.5 is about -6.02 dB, which times -25.974026 gives about 156.38. Volume 0 has no logarithm
  // and is taken as 144 dB, about 3740.26. PingPong and REVERSE both end up as loop mode 1.
  struct Case {
    DocSample in;
    int slot;
    double value;  // NAN: the slot stays unset
  } cases[] = {
      {{.name = {}, .panning = "0.75"}, GEN_PAN, 250},
      {{.name = {}, .panning = "0.5"}, GEN_PAN, NAN},
      {{.name = {}, .finetune = 150}, GEN_COARSE_TUNE, 1},
      {{.name = {}, .finetune = 150}, GEN_FINE_TUNE, 50},
      {{.name = {}, .finetune = -250}, GEN_COARSE_TUNE, -2},
      {{.name = {}, .finetune = -250}, GEN_FINE_TUNE, -50},
      {{.name = {}, .finetune = 40}, GEN_FINE_TUNE, 40},
      {{.name = {}, .finetune = 40}, GEN_COARSE_TUNE, NAN},
      {{.name = {}, .volume = "0.5"}, GEN_ATTENUATION, 20 * std::log10(0.5) * -25.974026},
      {{.name = {}, .volume = "0"}, GEN_ATTENUATION, 144 * 25.974026},
      {{.name = {}, .loop_mode = "PingPong", .loop_start = 10, .loop_end = 100}, GEN_SAMPLE_MODES, 1},
      {{.name = {}, .loop_mode = "REVERSE", .loop_start = 10, .loop_end = 100}, GEN_SAMPLE_MODES, 1},
      // A loop of no length is no loop.
      {{.name = {}, .loop_mode = "Forward", .loop_start = 10, .loop_end = 10}, GEN_SAMPLE_MODES, NAN},
      {{.name = {}, .loop_mode = "Off"}, GEN_SAMPLE_MODES, NAN},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("x.xrni");
    // The cases share one path, so the previous archive goes first and each read sees its own
    // document alone.
    std::remove(path.c_str());
    vrlp::test::rn::make_zip(path, {{"Instrument.xml", vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc("I", {0}, {c.in}))}});
    ASSERT_TRUE(read(path));
    // model still holds the previous case's bank here; a count of 1 shows that a read replaces the
    // bank and does not add to it.
    ASSERT_EQ(model.zone_count, 1u);
    // NAN compares unequal even to itself, so the marker for an unset slot has to be tested with
    // isnan.
    if (std::isnan(c.value)) {
      // The number in gens cannot tell an unset slot from one set to 0, so gen_set is what counts
      // here.
      EXPECT_FALSE(zone(0).gen_set[c.slot]) << "slot " << c.slot;
    } else {
      EXPECT_TRUE(zone(0).gen_set[c.slot]) << "slot " << c.slot;
      // The tolerance allows for float rounding and still catches a value rounded to a whole unit:
      // 156 in place of 156.38 would fail.
      EXPECT_NEAR(zone(0).gens[c.slot], c.value, 0.05) << "slot " << c.slot;
    }
  }
}

// Feeds the scanner directly, without an archive, with text that a careless scan would misread: a
// tag inside a comment, names with entities, more samples than an instrument may hold and a flag
// of unusual wording.
TEST_F(RenoiseReader, TagScannerRules) {
  std::vector<DocSample> many(140);
  for (size_t i = 0; i < many.size(); ++i) many[i].name = "S" + std::to_string(i);
  // This name is escaped twice. One decoding leaves entities in it, which is the expected text;
  // decoding again would turn them into angle brackets.
  many[3].name = "Tom &amp;lt;1&amp;gt;";
  const std::string more =
      "  <MidiProperties>\n    <IsActive>none</IsActive>\n    <Program>12</Program>\n    <Bank>3</Bank>\n"
      "  </MidiProperties>\n";
  // The comment ahead of the instrument contains a Name tag, which must not be taken for the
  // instrument's name.
  renoise.parse_xml("<?xml version=\"1.0\"?>\n<!-- a <Name>comment</Name> -->\n" +
                    vrlp::test::rn::instrument_doc("Drums &amp; Bass", {0, 0, 3}, many, more));
  ASSERT_EQ(renoise.instruments.size(), 1u);
  const RENOISE::INSTRDATA& I = renoise.instruments[0];
  EXPECT_EQ(I.name, "Drums & Bass");
  // An escaped entity stays the text it stands for.
  EXPECT_EQ(I.samples[3].name, "Tom &lt;1&gt;");
  // Of the 140 entries the first ones are kept up to the limit: the last name left is S129, so 130
  // stay and the final ten are dropped.
  EXPECT_EQ(I.samples.size(), size_t(RENOISE::MAX_SAMPLES));
  EXPECT_EQ(I.samples.back().name, "S129");
  EXPECT_EQ(I.splits, (std::vector<int32_t>{0, 0, 3}));
  // "none" contains "on".
  EXPECT_EQ(I.midi.active, 1);
  EXPECT_EQ(I.midi.program, 12);
  EXPECT_EQ(I.samples[0].loop_mode, "off");

  // The rule is looser than a comparison of whole words: -1 is true while 0 is false, Ok counts as
  // true, and empty text is false. Making it stricter would change how documents with a flag like
  // none are read.
  for (auto [text, value] : std::vector<std::pair<const char*, bool>>{
           {"none", true}, {"true", true}, {"-1", true}, {"Ok", true}, {"false", false}, {"0", false}, {"", false}})
    EXPECT_EQ(RENOISE::parse_bool(text), value) << text;
}

// Key zones are runs of equal values in the split map, where the position is the key. Building the
// runs and checking their sample numbers are separate steps, tested in turn below.
TEST_F(RenoiseReader, KeyZonesFromTheSplitMap) {
  RENOISE::INSTRDATA I;
  I.splits = std::vector<int32_t>(120, 0);
  RENOISE::build_key_zones(I);
  ASSERT_EQ(I.key_zones.size(), 1u);
  EXPECT_EQ(I.key_zones[0].low, 0);
  EXPECT_EQ(I.key_zones[0].high, 119);
  // The runs are keys 0-1, 2-4, 5 and 6. Sample 0 gets two zones because runs that do not touch
  // are not merged, and 7 is kept although this instrument has no sample entries. The count of 4
  // also shows that a second build discards the zone left by the first.
  I.splits = {0, 0, 1, 1, 1, 0, 7};
  RENOISE::build_key_zones(I);
  ASSERT_EQ(I.key_zones.size(), 4u);
  EXPECT_EQ(I.key_zones[1].low, 2);
  EXPECT_EQ(I.key_zones[1].high, 4);
  EXPECT_EQ(I.key_zones[3].sample, 7);

  // A split value naming no sample entry of the instrument makes no zone.
  const std::string path = dir.file("bad.xrni");
  // With two sample entries, keys 0-1 play sample 0 and key 4 plays sample 1, while 5 at key 2 and
  // -1 at key 3 name nothing. The dropped runs leave no empty zones behind, so the zone of key 4
  // is number 1, with the range 4 + 256 * 4 = 1028.
  vrlp::test::rn::make_zip(path, {{"Instrument.xml",
                               vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc("I", {0, 0, 5, -1, 1}, {{}, {}}))}});
  ASSERT_TRUE(read(path));
  ASSERT_EQ(model.zone_count, 2u);
  EXPECT_EQ(zone(0).sample, 0);
  EXPECT_EQ(zone(1).sample, 1);
  EXPECT_EQ(zone(1).gens[GEN_KEY_RANGE], 4 + 256 * 4);
}

TEST_F(RenoiseReader, ItemsAreMatchedByTheirWholeNumbers) {
  // 121 entries are the fewest that contain both number 12 and number 120.
  std::vector<DocSample> entries(121);
  // Both items hold the same ramp of 120 frames, so the rate alone tells which item a sample was
  // given.
  const auto f12 = vrlp::test::rn::encode_with("flac", dir, vrlp::test::rn::wave16(vrlp::test::rn::ramp(120, 1), 1, 12000), "f12");
  const auto f120 = vrlp::test::rn::encode_with("flac", dir, vrlp::test::rn::wave16(vrlp::test::rn::ramp(120, 1), 1, 32000), "f120");
  const std::string path = dir.file("many.xrni");
  // The later item must not take the place of Sample12; backslashes separate folders too.
  vrlp::test::rn::make_zip(path, {{"Instrument.xml", vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc("I", {0}, entries))},
                              {"SampleData\\Sample12 (a).flac", f12},
                              {"SampleData/Sample120 (b).flac", f120}});
  ASSERT_TRUE(read(path));
  EXPECT_EQ(model.samples[12].rate, 12000);
  EXPECT_EQ(model.samples[120].rate, 32000);
  // Loading has to find the item as well as reading did, here through a path written with a
  // backslash.
  EXPECT_EQ(load(12).size(), 120u);
}

TEST_F(RenoiseReader, WaveItemsSkipListChunksWhole) {
  const std::vector<int16_t> pcm = vrlp::test::rn::ramp(64, 2);
  // A list whose body would derail a walk that entered it.
  std::vector<uint8_t> list = vrlp::test::rn::bytes_of("INFOdata");
  // Seen as chunks, the list's body is a type followed by a data header that claims nearly 2 GiB.
  // A walk that went into the list would take that for the audio.
  list.insert(list.end(), {0xF0, 0xFF, 0xFF, 0x7F});
  // The list stands before the format and data chunks, so neither can be reached without stepping
  // over it by its full size.
  const auto wav = vrlp::test::riff_wave({{"LIST", list},
                                          {"fmt ", vrlp::test::fmt_body(1, 2, 32000, 16)},
                                          {"data", vrlp::test::pcm16(pcm)}});
  // A data chunk that claims more than the item holds.
  const auto short_wav = vrlp::test::riff_wave({{"fmt ", vrlp::test::fmt_body(1, 1, 8000, 16)},
                                                {"data", vrlp::test::pcm16(vrlp::test::rn::ramp(10, 1)), 4000}});
  const std::string path = dir.file("wav.xrni");
  vrlp::test::rn::make_zip(path, {{"Instrument.xml", vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc("I", {0, 1}, {{}, {}}))},
                              {"SampleData/Sample00 (x).wav", wav},
                              {"SampleData/Sample01 (y).wav", short_wav}});
  ASSERT_TRUE(read(path));
  const SAMPLEDATA& s = model.samples[0];
  EXPECT_EQ(s.rate, 32000);
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.data_bytes, 64 * 4);
  EXPECT_EQ(s.file_kind, 0);
  EXPECT_EQ(load(0), channel(pcm, 0, 2));
  // The size is cut down to what the item really holds, 10 frames * 2 bytes = 20, instead of the
  // 4000 its chunk claims.
  EXPECT_EQ(model.samples[1].data_bytes, 20);
  EXPECT_EQ(load(1), vrlp::test::rn::ramp(10, 1));
}

// Vorbis is lossy, so the words are not compared with the ramp; the rate, the channel count and
// the exact length of 4410 frames, or 8820 bytes, are what must survive.
TEST_F(RenoiseReader, OggItemsMadeByOggenc) {
  const auto ogg = vrlp::test::rn::encode_with("oggenc", dir, vrlp::test::rn::wave16(vrlp::test::rn::ramp(4410, 1), 1, 44100), "o");
  const std::string path = dir.file("ogg.xrni");
  vrlp::test::rn::make_zip(path, {{"Instrument.xml", vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc("I", {0}, {{.name = "O"}}))},
                              {"SampleData/Sample00 (O).ogg", ogg}});
  ASSERT_TRUE(read(path));
  EXPECT_EQ(model.samples[0].rate, 44100);
  EXPECT_EQ(model.samples[0].channels, 1);
  EXPECT_EQ(model.samples[0].data_bytes, 4410 * 2);
  EXPECT_EQ(load(0).size(), 4410u);
}

// Separates two outcomes: a file that is no archive fails and leaves the bank as it was, while a
// sound archive without a document succeeds and empties it.
TEST_F(RenoiseReader, DamagedArchivesKeepTheBankOrEmptyIt) {
  // A count that no read here would produce, so that both an untouched and an emptied bank can be
  // recognised.
  model.preset_count = 7;
  const std::string junk = dir.file("junk.xrni");
  // The text opens with the signature of a ZIP entry, so a look at the first four bytes alone
  // would accept it.
  vrlp::test::write_file(junk, vrlp::test::rn::bytes_of("PK\3\4 this is no archive at all"));
  std::string error;
  EXPECT_FALSE(read(junk, &error));
  EXPECT_NE(error.find("ZIP"), std::string::npos);
  EXPECT_EQ(model.preset_count, 7u);

  // An archive without a document gives an empty bank.
  const std::string empty = dir.file("empty.xrni");
  vrlp::test::rn::make_zip(empty, {{"readme.txt", vrlp::test::rn::bytes_of("hello")}});
  EXPECT_TRUE(read(empty));
  EXPECT_EQ(model.preset_count, 0u);
  EXPECT_EQ(model.sample_count, 0u);

  // The bank click's reader names the kind and version.
  const std::string ok = dir.file("ok.xrni");
  vrlp::test::rn::make_zip(ok, {{"Instrument.xml", vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc("I", {0}, {{}}))}});
  auto file = vrlp::io::FileSource::open(ok);
  vrlp::test::RecordingReporter report;
  // The version in the label comes from the document's doc_version, which the document helper
  // writes as 4.
  const vrlp::formats::ReadResult r = vrlp::formats::read_renoise({model, file.get(), ok, 0, form, report});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.label, "Renoise XRNI ver.4");
}

// An archive whose directory gives a FLAC item fewer bytes than its entry
// holds (unzip lists the one and unpacks the other): the item is left out
// for the archive's damage, not as audio without stream information.
TEST_F(RenoiseReader, AnItemItsDirectoryGivesTooFewBytesIsTheArchivesFault) {
  ASSERT_TRUE(vrlp::test::tool_installed("unzip"));
  const std::vector<int16_t> pcm = vrlp::test::rn::ramp(3000, 1);
  const auto flac = vrlp::test::rn::encode_with("flac", dir, vrlp::test::rn::wave16(pcm, 1, 22050), "s");
  ASSERT_GT(flac.size(), 200u);
  const std::string path = dir.file("Cut.xrni");
  const std::string item = "SampleData/Sample00 (Tone).flac";
  vrlp::test::rn::make_zip(path, {{"Instrument.xml", vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc(
                                                         "Cut", std::vector<int>(120, 0), {{.name = "Tone"}}))},
                                  {item, flac}});
  std::vector<uint8_t> zip = vrlp::test::read_file(path);
  // The item's central directory record gives it 40 bytes.
  ASSERT_TRUE(vrlp::test::rn::set_item_sizes(zip, item, -1, 40, false));
  ASSERT_TRUE(vrlp::test::write_file(path, zip));
  // The peer lists the directory's size, and unpacks the whole entry.
  int status = 0;
  const std::string listed = vrlp::test::run_tool("unzip -Z -l '" + path + "' '" + item + "'", &status);
  EXPECT_NE(listed.find(" 40 "), std::string::npos) << listed;
  const std::string out = dir.file("unpacked.flac");
  vrlp::test::run_tool("unzip -p '" + path + "' '" + item + "' > '" + out + "'", &status);
  EXPECT_EQ(status, 0);
  // The peer still gets the full item out, which shows that the entry itself is whole and the
  // directory alone is wrong.
  EXPECT_EQ(vrlp::test::read_file(out).size(), flac.size());

  // The file is opened here and not through the fixture's read(), because that helper has no way
  // to pass the losses on.
  auto file = vrlp::io::FileSource::open(path);
  ASSERT_TRUE(file);
  vrlp::formats::ReadLosses losses;
  // Losing an item does not fail the read: the sample entry stays in the bank without audio and
  // the cause goes into losses.
  ASSERT_TRUE(renoise.read(model, *file, path, 0, nullptr, &losses));
  ASSERT_EQ(model.sample_count, 1u);
  EXPECT_EQ(losses.count(), 1u);
  EXPECT_NE(losses.first_cause().find("the archive is damaged"), std::string::npos) << losses.first_cause();
  EXPECT_EQ(losses.first_cause().find("FLAC stream information"), std::string::npos) << losses.first_cause();
  EXPECT_TRUE(load(0).empty());
}

// A FLAC item stored as Renoise stores it, whose sizes in its own header
// and in the directory alike disagree with its data: cut to half its
// stream (unzip -t finds its checksum wrong), or reaching past the
// archive's end (unzip -t finds its data missing). Either is the archive's
// damage, said as such in the read's language, and the sample holds no
// audio a conversion would ask its loader for.
TEST_F(RenoiseReader, ItemsWhoseSizesDisagreeWithTheirDataAreTheArchivesFault) {
  ASSERT_TRUE(vrlp::test::tool_installed("unzip"));
  const auto flac = vrlp::test::rn::encode_with("flac", dir, vrlp::test::rn::wave16(vrlp::test::rn::ramp(3000, 1), 1, 22050), "s");
  // Half of more than 400 bytes still covers the 42 bytes up to the end of the stream information.
  // The cut item therefore looks like proper FLAC at its start, and the damage shows in its size
  // and checksum.
  ASSERT_GT(flac.size(), 400u);
  const std::string item = "SampleData/Sample00 (Tone).flac";
  const struct {
    const char* name;
    // Written as both the packed and the unpacked size, which have to be equal for a stored item.
    // The second value, 1 GiB, lies far beyond the end of so small an archive.
    uint32_t size;
    const char* peer;  // what unzip -t says of the item
  } damages[] = {{"cut", uint32_t(flac.size() / 2), "bad CRC"}, {"past the end", 1u << 30, ""}};
  // The expected texts are compared as part of whole report lines, so a change of wording in the
  // reader has to be made here too, in both languages.
  const std::string en = "sample 'Tone': its item " + item +
                         " is left out: the archive is damaged: the item's data does not agree with the size or "
                         "checksum its directory gives it";
  const std::string pl = "sampel 'Tone': pominięto jego pozycję " + item +
                         ": archiwum jest uszkodzone: dane pozycji nie zgadzają się z rozmiarem lub sumą kontrolną "
                         "podanymi w katalogu archiwum";
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    const std::string path = dir.file(std::string(d.name) + ".xrni");
    vrlp::test::rn::make_zip(path,
                             {{"Instrument.xml", vrlp::test::rn::bytes_of(vrlp::test::rn::instrument_doc(
                                                     "Cut", std::vector<int>(120, 0), {{.name = "Tone"}}))},
                              {item, flac}},
                             true);
    std::vector<uint8_t> zip = vrlp::test::read_file(path);
    ASSERT_TRUE(vrlp::test::rn::set_item_sizes(zip, item, d.size, d.size, true));
    ASSERT_TRUE(vrlp::test::write_file(path, zip));
    int status = 0;
    // The quotes matter: one of the archives is called "past the end.xrni", with spaces in its
    // name.
    const std::string tested = vrlp::test::run_tool("unzip -t '" + path + "'", &status);
    EXPECT_NE(status, 0) << tested;
    EXPECT_NE(tested.find(d.peer), std::string::npos) << tested;
    EXPECT_EQ(tested.find("No errors detected"), std::string::npos) << tested;

    // Language 0 reads in English and 1 in Polish. The file is opened anew for each, and the same
    // damage must give the same bank with a different line.
    for (const int32_t language : {0, 1}) {
      form.FLanguage = language;
      auto file = vrlp::io::FileSource::open(path);
      ASSERT_TRUE(file);
      vrlp::test::RecordingReporter report;
      ASSERT_TRUE(vrlp::formats::read_renoise({model, file.get(), path, 0, form, report}).ok);
      ASSERT_EQ(model.sample_count, 1u);
      ASSERT_EQ(report.lines.size(), 1u);
      EXPECT_EQ(report.lines[0], language == 1 ? path + ": nie odczytano 1 części banku (pierwsza: " + pl + ")."
                                               : path + ": 1 part of the bank could not be read (the first: " + en + ").");
      EXPECT_EQ(model.samples[0].data_bytes, 0);
      // The cause is kept with the sample itself, so it can still be told after the report of the
      // read is gone.
      EXPECT_EQ(model.samples[0].unreadable_cause, UNREADABLE_ARCHIVE_DAMAGED);
      EXPECT_TRUE(load(0).empty());
    }
  }
}

// A Polish read says why each sample was left out in Polish, whatever the
// archive lacks: an audio stream its item's extension promises, an audio
// item at all, or a directory entry.
TEST_F(RenoiseReader, APolishReadSaysWhatItLeftOutInPolish) {
  const std::string doc =
      vrlp::test::rn::instrument_doc("I", std::vector<int>(120, 0), {{.name = "Tone"}});
  // The same bytes serve for each extension and are not valid audio for any of them, so it is the
  // extension that decides which reason is given.
  const std::vector<uint8_t> junk = vrlp::test::rn::bytes_of(std::string(600, 'j'));
  const struct {
    const char* item;  // the sample's item, none when empty
    // The cause expected first in the report, up to the closing bracket, so extra words at its end
    // would fail the check.
    const char* first;
  } cases[] = {
      {"SampleData/Sample00 (Tone).flac", "sampel 'Tone': pominięto jego pozycję SampleData/Sample00 (Tone).flac: nie "
                                          "zawiera informacji o strumieniu FLAC"},
      {"SampleData/Sample00 (Tone).wav", "sampel 'Tone': pominięto jego pozycję SampleData/Sample00 (Tone).wav: nie "
                                         "zawiera fragmentów formatu i danych WAV"},
      {"SampleData/Sample00 (Tone).ogg", "sampel 'Tone': pominięto jego pozycję SampleData/Sample00 (Tone).ogg: nie "
                                         "jest czytelnym strumieniem Ogg Vorbis"},
      {"SampleData/Sample00 (Tone).mp3", "sampel 'Tone': pominięto jego pozycję SampleData/Sample00 (Tone).mp3: nie "
                                         "jest dźwiękiem, który ten program odczytuje"},
      {"", "sampel 'Tone': archiwum nie zawiera dla niego pozycji z dźwiękiem"},
      {"Readme.txt", "uszkodzony katalog archiwum, nie odczytano 1 z 3 pozycji"},
  };
  form.FLanguage = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const std::string path = dir.file("Polish.xrni");
    const bool unlisted = std::string(c.item) == "Readme.txt";
    vrlp::test::rn::ZipItems items = {{"Instrument.xml", vrlp::test::rn::bytes_of(doc)}};
    // With no item name the archive holds the document alone, which is the case of a sample
    // without an audio item.
    if (*c.item) items.push_back({c.item, junk});
    std::filesystem::remove(path);
    vrlp::test::rn::make_zip(path, items);
    if (unlisted) {
      // The directory's end record announces one item more than it lists
      // (its entries on this disc and in all, bytes 8 and 10).
      std::vector<uint8_t> zip = vrlp::test::read_file(path);
      ASSERT_GT(zip.size(), 22u);
      // An end record without an archive comment is 22 bytes long, so it starts that far from the
      // end. The signature check guards this before any byte is changed.
      const size_t end = zip.size() - 22;
      ASSERT_EQ(std::string(zip.begin() + std::ptrdiff_t(end), zip.begin() + std::ptrdiff_t(end + 4)), "PK\5\6");
      // The counts are two-byte little-endian numbers. Raising the low byte from 2 to 3 carries
      // nothing over, and both counts must agree on the 3 that the message names.
      ++zip[end + 8];
      ++zip[end + 10];
      ASSERT_TRUE(vrlp::test::write_file(path, zip));
    }
    auto file = vrlp::io::FileSource::open(path);
    ASSERT_TRUE(file);
    vrlp::test::RecordingReporter report;
    ASSERT_TRUE(vrlp::formats::read_renoise({model, file.get(), path, 0, form, report}).ok);
    ASSERT_FALSE(report.lines.empty());
    const std::string& line = report.lines[0];
    // A search backwards from position 0 can match at the start alone, so this is a prefix test.
    // The number of parts that follows is left unchecked.
    EXPECT_EQ(line.rfind(path + ": nie odczytano ", 0), 0u) << line;
    EXPECT_NE(line.find(" części banku (pierwsza: " + std::string(c.first) + ")."), std::string::npos) << line;
  }
}

namespace {

// A raw deflate stream of n MiB of zeros, made of one independently
// compressed MiB repeated (each ends on a full flush) and an empty last block.
std::vector<uint8_t> deflated_zeros(uint32_t mib, uint32_t& crc) {
  // The output buffer has to take the whole compressed MiB in one call, since deflate is called
  // once; the check that no input is left over would show a buffer too small.
  std::vector<uint8_t> zero(1u << 20, 0), piece(1u << 16);
  z_stream z{};
  // Negative window bits make raw deflate data without the zlib header and trailer, the form a ZIP
  // entry holds.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = zero.data();
  z.avail_in = uInt(zero.size());
  z.next_out = piece.data();
  z.avail_out = uInt(piece.size());
  // A full flush ends on a byte boundary and forgets earlier data, so copies of the piece can be
  // joined end to end. Finishing the stream would mark a last block, and unpacking would stop
  // after the first copy.
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  EXPECT_EQ(z.avail_in, 0u);
  piece.resize(piece.size() - z.avail_out);
  deflateEnd(&z);
  std::vector<uint8_t> out;
  uLong c = crc32(0, nullptr, 0);
  for (uint32_t i = 0; i < mib; ++i) {
    out.insert(out.end(), piece.begin(), piece.end());
    // A ZIP checksum covers the unpacked data, so the same MiB is run through once per copy and
    // the full gigabyte never has to exist in memory.
    c = crc32(c, zero.data(), uInt(zero.size()));
  }
  out.push_back(0x03);  // a last block, fixed codes, holding only its end
  out.push_back(0x00);
  crc = uint32_t(c);
  return out;
}

}  // namespace

// A 3 MB archive whose sample items each unpack to 1 GiB of zeros (zip64
// entries, no audio header): the reader reads the instrument, tells in one
// line that its three samples were left out and why, and neither it nor the
// sample loader ever unpacks an item whole (measured in a child process).
TEST_F(RenoiseReader, HugeItemsAreNeverUnpackedWhole) {
  uint32_t crc = 0;
  // 1024 MiB is the 1 GiB given as the unpacked size when each entry is closed; the two have to
  // change together.
  const std::vector<uint8_t> zeros = deflated_zeros(1024, crc);
  const std::string path = dir.file("bomb.xrni");
  {
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    const std::string doc = vrlp::test::rn::instrument_doc("Bomb", std::vector<int>(120, 0),
                                                           {{.name = "Big"}, {.name = "Wide"}, {.name = "Long"}});
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(z, "Instrument.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(z, doc.data(), unsigned(doc.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    for (const char* name : {"SampleData/Sample00 (Big).flac", "SampleData/Sample01 (Wide).wav",
                             "SampleData/Sample02 (Long).ogg"}) {
      // The last two arguments ask for raw writing and zip64. Raw writing stores the ready-made
      // stream unchanged, so the size and checksum must be supplied on closing, as the library
      // never sees the unpacked data.
      ASSERT_EQ(zipOpenNewFileInZip2_64(z, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1, 1), ZIP_OK);
      ASSERT_EQ(zipWriteInFileInZip(z, zeros.data(), unsigned(zeros.size())), ZIP_OK);
      ASSERT_EQ(zipCloseFileInZipRaw64(z, uint64_t(1) << 30, crc), ZIP_OK);
    }
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
  }
  ASSERT_LT(std::filesystem::file_size(path), uint64_t(4) << 20);

  // The bank read in the child does not reach this process, so everything to be checked is put
  // into the returned text: the outcome, the report's lines and the frames loaded.
  const vrlp::test::ChildRun run = vrlp::test::run_in_child([&] {
    auto file = vrlp::io::FileSource::open(path);
    vrlp::test::RecordingReporter report;
    const vrlp::formats::ReadResult r = vrlp::formats::read_renoise({model, file.get(), path, 0, form, report});
    std::string said = r.ok ? "read" : "failed: " + r.error;
    for (const std::string& l : report.lines) said += "\n" + l;
    if (r.ok) {
      size_t frames = 0;
      // The loader is asked for each sample too, since it could unpack an item that the reader had
      // left alone.
      for (uint16_t i = 0; i < model.sample_count; ++i) frames += load(i).size();
      said += "\nframes " + std::to_string(frames);
    }
    return said;
  });
  EXPECT_TRUE(run.ended_well()) << run.status;
  EXPECT_EQ(run.said, "read\n" + path +
                      ": 3 parts of the bank could not be read (the first: sample 'Big': its item "
                      "SampleData/Sample00 (Big).flac is left out: it holds no FLAC stream information).\nframes 0");
  // The limit of 256 MiB is a quarter of one unpacked item, so holding even a single one whole
  // would go over it, with room left for ordinary growth.
  EXPECT_LT(run.grown_kb, 256 * 1024) << "peak resident size grew by " << run.grown_kb << " KB";
}
