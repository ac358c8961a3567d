// The bank click: every label table, and the click on good, damaged and
// foreign files, including the previous bank that must stay loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/browser/bank_click.h"
#include "app/browser/folder_browser.h"
#include "app/form_state.h"
#include "formats/format.h"
#include "formats/labels.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

using namespace vrlp::browser;
using namespace vrlp::formats;
using Kind = ClickOutcome::Kind;

TEST(BankLabels, EveryTable) {
  struct W { int kind; bool v4; const char* want; };
  for (const W& c : {W{0, false, "WusikSND"}, W{0, true, "WusikSND V4"}, W{10, false, "Wusik Bank"},
                     W{10, true, "Wusik Bank"}, W{20, false, "Wusik Preset"}, W{21, false, "Wusik Preset v1"},
                     W{22, false, "Wusik Preset v2"}, W{23, false, "Wusik Preset v3"}, W{30, false, "Wusik Preset v3"},
                     W{21, true, "Wusik V4 Preset"}, W{5, false, "Wusikstation ???"}})
    EXPECT_EQ(wusik_label(c.kind, c.v4), c.want) << c.kind << c.v4;

  EXPECT_EQ(renoise_label(true, "2.7"), "Renoise SONG ver.2.7");
  EXPECT_EQ(renoise_label(true, ""), "Renoise SONG ???");
  EXPECT_EQ(renoise_label(false, "15"), "Renoise XRNI ver.15");
  EXPECT_EQ(renoise_label(false, ""), "Renoise XRNI ???");

  const char* sfz[8][2] = {{"SFZ + ???", "Wav/Ogg Files"},     {"SFZ + Wav", "Wav Files"},
                           {"SFZ + Ogg", "Ogg Files"},         {"SFZ + Wav/Ogg", "Wav/Ogg Files"},
                           {"SFZ + Aif", "Aif Files"},         {"SFZ + Aif/Wav", "Aif/Wav Files"},
                           {"SFZ + Aif/Ogg", "Aif/Ogg Files"}, {"SFZ + Aif/Ogg/Wav", "Aif/Ogg/Wav Files"}};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(sfz_labels(k).label, sfz[k][0]);
    EXPECT_EQ(sfz_labels(k).list_header, sfz[k][1]);
  }

  struct K { int v; const char* want; };
  for (const K& c : {K{0, "Kontakt 1.x"}, K{20, "Kontakt 2.0"}, K{25, "Kontakt ???"}, K{30, "Kontakt 3.x"},
                     K{40, "Kontakt 4.x"}, K{-1, "Kontakt ???"}})
    EXPECT_EQ(kontakt_label(c.v), c.want);

  for (const K& c : {K{0, "Halion ???"}, K{0x1009, "Halion 1.0"}, K{0x100a, "Halion 1.0"}, K{0x100d, "Halion 1.1"},
                     K{0x100e, "Halion 1.x"}, K{0x1000, "Halion 1.x"}, K{0x100f, "Halion 2.0"},
                     K{0x1010, "Halion 2.02"}, K{0x1011, "Halion 3.x"}, K{0x1012, "Halion 3.0.1.538"},
                     K{0x1013, "Halion 3.0.xxx"}, K{0x1014, "Halion 3.1.0.819"}, K{0x1015, "Halion 3.1.0.947"},
                     K{0x1016, "Halion 3.1.xxx"}, K{0x1017, "Halion 3.2.0.1313"}, K{0x1018, "Halion 3.2.xxx"},
                     K{0x1020, "Halion 3.2.xxx"}})
    EXPECT_EQ(halion_label("FPCh", c.v), c.want) << std::hex << c.v;
  EXPECT_EQ(halion_label("FBCh", 0x100f), "Halion 2.0");
  EXPECT_EQ(halion_label("xxxx", 0x100f), "");

  for (const K& c : {K{3, "Akai S3000 Program"}, K{1, "Akai S1000 Program"}, K{255, "Unknown STS Program"},
                     K{7, "STS Program"}})
    EXPECT_EQ(sts_label(c.v), c.want);

  EXPECT_EQ(dls_label(1, false), "DLS Level 1");
  EXPECT_EQ(dls_label(2, false), "DLS Level 2");
  EXPECT_EQ(dls_label(12, false), "DLS Level 1/2");
  EXPECT_EQ(dls_label(12, true), "DLS Level 1+2");
  EXPECT_EQ(dls_label(2, true), "DLS Level 2");
  EXPECT_EQ(gigastudio_label(3, 0), "GigaStudio 3.0");
  EXPECT_EQ(gigastudio_label(-1, 2), "GigaStudio -1.2");
  EXPECT_EQ(soundfont_label(20), "SoundFont 2.0");
  EXPECT_EQ(soundfont_label(21), "SoundFont 2.1");
  EXPECT_EQ(soundfont_label(204), "SoundFont 20.4");

  EXPECT_EQ(akai_volume_label(1, english_texts()), "Akai S1000");
  EXPECT_EQ(akai_volume_label(3, english_texts()), "Akai S3000");
  EXPECT_EQ(akai_volume_label(2, english_texts()), "Akai ?");
  EXPECT_EQ(akai_volume_label(0x81, english_texts()), "Akai S1000 (hidden)");
  EXPECT_EQ(akai_volume_label(0x80, [](int s) { return s == 115 ? std::string("(ukryty)") : std::string(); }),
            "Akai ? (ukryty)");
}

namespace {

const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct ClickFixture {
  vrlp::test::HostFixture host;
  vrlp::test::TempDir dir;
  TForm1State form;
  vrlp::BankDocument doc;  // the document the clicks open into
  SF2& bank = doc.bank();
  void file(const std::string& name, std::vector<uint8_t> bytes) {
    ASSERT_TRUE(vrlp::test::write_file(dir.file(name), bytes));
    add_bank_entry(form, dir.file(name));
  }
};

std::vector<uint8_t> riff(const char* type, size_t size = 64) {
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), "RIFF", 4);
  std::memcpy(b.data() + 8, type, 4);
  return b;
}

}  // namespace

TEST(BankClick, FailuresBeforeAnyReader) {
  ClickFixture f;
  f.bank.source_format = SOURCE_SF2;
  f.file("tiny.sf2", std::vector<uint8_t>(15, 'R'));
  add_bank_entry(f.form, f.dir.file("missing.sf2"));

  ClickOutcome o = bank_click(f.doc, f.form, 0, false, english_texts());
  EXPECT_EQ(o.kind, Kind::TooSmall);
  EXPECT_EQ(o.caption, "ERROR IN FILE (TOO SMALL) !");
  EXPECT_TRUE(o.clear_bank);
  EXPECT_EQ(f.form.FBankIndex, -1);  // nothing is loaded: a conversion reads the file again

  o = bank_click(f.doc, f.form, 1, false, english_texts());
  EXPECT_EQ(o.kind, Kind::CannotOpen);
  EXPECT_EQ(o.caption, "UNABLE TO OPEN FILE !");
  o = bank_click(f.doc, f.form, 7, false, english_texts());  // beyond the list: no path
  EXPECT_EQ(o.kind, Kind::CannotOpen);

  // The loaded entry again: nothing but the stop.
  f.form.FBankIndex = 0;
  EXPECT_EQ(bank_click(f.doc, f.form, 0, false, english_texts()).kind, Kind::SameEntry);
  // While the DLS writer builds its collection a click does nothing.
  EXPECT_EQ(bank_click(f.doc, f.form, 1, true, english_texts()).kind, Kind::Busy);

  f.bank.source_format = SOURCE_WAVE;
  EXPECT_EQ(bank_click(f.doc, f.form, 1, false, english_texts()).kind, Kind::NoFileSource);
  // A disc source with no disc: the volume cannot be read.
  f.bank.source_format = SOURCE_AKAI_CD;
  o = bank_click(f.doc, f.form, 1, false, english_texts());
  EXPECT_EQ(o.kind, Kind::Cleared);
  EXPECT_EQ(o.caption, "DATA READ ERROR !");
  // A disc whose reader is not part of the build.
  vrlp::formats::TableGuard table;
  vrlp::formats::FormatDescriptor unread = *vrlp::formats::find_format(SOURCE_AKAI_CD);
  unread.read = nullptr;
  vrlp::formats::register_format(std::move(unread));
  f.form.FBankIndex = -1;
  EXPECT_EQ(bank_click(f.doc, f.form, 1, false, english_texts()).kind, Kind::DiscSource);
}

TEST(BankClick, FailureActionsOfSoltonSampleTankAndDs404) {
  ClickFixture f;
  f.file("x.snd", std::vector<uint8_t>(32, 1));
  struct Case { int32_t code; const char* caption; };
  for (const Case& c : {Case{SOURCE_SOLTON, "UNKNOWN SOLTON SND FILE !"},
                        Case{SOURCE_SAMPLETANK, "UNKNOWN SAMPLETANK FILE (*.sth) !"}, Case{SOURCE_DS404, ""}}) {
    f.form.FBankIndex = -1;
    f.bank.source_format = c.code;
    f.form.FCurPreset = 3;
    ClickOutcome o = bank_click(f.doc, f.form, 0, false, english_texts());
    EXPECT_EQ(o.kind, Kind::Cleared) << c.code;
    EXPECT_EQ(o.caption, c.caption);
    EXPECT_TRUE(o.clear_bank);
    EXPECT_EQ(f.form.FBankIndex, -1);
    // The emptied bank has no preset: indices reset and the play panel hidden,
    // except after a DS-404 file.
    EXPECT_EQ(o.no_preset, c.code != SOURCE_DS404) << c.code;
    EXPECT_EQ(f.form.FCurPreset, c.code != SOURCE_DS404 ? 0 : 3) << c.code;
  }
}

TEST(BankClick, DefaultCrossfadeReachesTheLoadedSamples) {
  ClickFixture f;
  f.file("a.sfz", std::vector<uint8_t>(32, 'x'));
  f.file("b.sfz", std::vector<uint8_t>(32, 'x'));
  // A stand-in reader, put back with the table afterwards.
  TableGuard table;
  FormatDescriptor sfz = *find_format(SOURCE_SFZ);
  sfz.read = [](const ReadInputs& in) {
    in.bank.samples.assign(4, SAMPLEDATA{});
    in.bank.samples[1].xfade_length = 7;
    in.bank.sample_count = 2;
    ReadResult r;
    r.ok = true;
    return r;
  };
  register_format(sfz);
  f.bank.source_format = SOURCE_SFZ;
  f.form.FGlobalXFadeValue = 33;

  f.form.FGlobalXFade = 1;
  ASSERT_EQ(bank_click(f.doc, f.form, 0, false, english_texts()).kind, Kind::Loaded);
  EXPECT_EQ(f.bank.samples[0].xfade_length, 33);
  EXPECT_EQ(f.bank.samples[1].xfade_length, 7);  // a sample's own crossfade stays

  f.form.FGlobalXFade = 0;
  ASSERT_EQ(bank_click(f.doc, f.form, 1, false, english_texts()).kind, Kind::Loaded);
  EXPECT_EQ(f.bank.samples[0].xfade_length, 0);
}

TEST(BankClick, LoadsASoundFontAndKeepsItWhenTheNextFileIsRefused) {
  ASSERT_TRUE(vrlp::test::file_installed(kSoundFont));
  ClickFixture f;
  add_bank_entry(f.form, kSoundFont);
  f.file("fake.sf2", riff("WAVE"));
  f.file("bank.dashsnd", std::vector<uint8_t>(64, 'F'));
  f.file("junk.xyz", std::vector<uint8_t>(64, 'j'));
  f.form.FLoopBackup = "S00000000 00000000 00000000 00000000 ";

  f.bank.source_format = SOURCE_SF2;
  ClickOutcome o = bank_click(f.doc, f.form, 0, false, english_texts());
  ASSERT_EQ(o.kind, Kind::Loaded) << o.caption;
  EXPECT_EQ(o.label1, soundfont_label(f.bank.sf2_version));
  EXPECT_EQ(o.label1.substr(0, 11), "SoundFont 2");
  EXPECT_EQ(f.doc.format_text(), o.label1);
  EXPECT_FALSE(o.set_label4);  // Label4 keeps its text
  EXPECT_TRUE(o.select_first_preset);
  EXPECT_TRUE(f.form.FLoopBackup.empty());
  const uint32_t presets = f.bank.preset_count;
  ASSERT_GT(presets, 0u);
  EXPECT_EQ(f.form.FBankIndex, 0);
  EXPECT_EQ(f.form.FBankPath, kSoundFont);

  // A ".sf2" that is no SoundFont: the SoundFont stays, and so do its index,
  // path, format text and source code.
  o = bank_click(f.doc, f.form, 1, false, english_texts());
  EXPECT_EQ(o.kind, Kind::KeptPrevious);
  EXPECT_EQ(o.caption, "NOT A VALID SoundFont FILE - PREVIOUS BANK KEPT !");
  EXPECT_EQ(f.bank.preset_count, presets);
  EXPECT_EQ(f.form.FBankIndex, 0);
  EXPECT_EQ(f.form.FBankPath, kSoundFont);
  EXPECT_EQ(f.doc.format_text(), soundfont_label(f.bank.sf2_version));

  // A format whose reader is not there: said so, the SoundFont stays.
  f.bank.source_format = SOURCE_DASHSND;
  if (!find_format(SOURCE_DASHSND)->read) {
    o = bank_click(f.doc, f.form, 2, false, english_texts());
    EXPECT_EQ(o.kind, Kind::KeptPrevious);
    EXPECT_EQ(o.caption, "Dash Signature FILES CAN'T BE READ YET !");
    EXPECT_EQ(f.bank.source_format, SOURCE_DASHSND);
    EXPECT_EQ(f.form.FBankIndex, 0);
    EXPECT_EQ(f.bank.preset_count, presets);
  }

  // Under the all-formats filter an unknown file empties the bank.
  f.form.all_formats = 1;
  f.bank.source_format = SOURCE_SF2;
  o = bank_click(f.doc, f.form, 3, false, english_texts());
  EXPECT_EQ(o.kind, Kind::Unrecognised);
  EXPECT_EQ(f.bank.source_format, SOURCE_NONE);
  EXPECT_EQ(f.bank.preset_count, 0u);
  EXPECT_TRUE(o.no_preset);
  EXPECT_EQ(o.caption, "UNKNOWN FILE FORMAT !");  // and says why
  EXPECT_EQ(f.form.FBankIndex, -1);              // nothing is loaded

  // ... and identifies the SoundFont by its bytes.
  o = bank_click(f.doc, f.form, 0, false, english_texts());
  EXPECT_EQ(o.kind, Kind::Loaded);
  EXPECT_EQ(f.bank.source_format, SOURCE_SF2);
}

TEST(BankClick, TheReaderGivesTheLabels) {
  ClickFixture f;
  f.file("a.dls", riff("DLS "));
  f.file("b.gig", riff("DLS "));
  // Stand-in readers, put back with the table afterwards.
  TableGuard table;
  FormatDescriptor dls = *find_format(SOURCE_DLS), gig = *find_format(SOURCE_GIG);
  dls.read = [](const ReadInputs&) {
    ReadResult r;
    r.ok = true;
    r.label = dls_label(12, false);
    return r;
  };
  // A GigaStudio file that is plain DLS goes by the DLS code afterwards.
  gig.read = [](const ReadInputs&) {
    ReadResult r;
    r.ok = true;
    r.label = dls_label(12, true);
    r.source_format = SOURCE_DLS;
    return r;
  };
  register_format(dls);
  register_format(gig);

  f.bank.source_format = SOURCE_DLS;
  ClickOutcome o = bank_click(f.doc, f.form, 0, false, english_texts());
  EXPECT_EQ(o.kind, Kind::Loaded);
  EXPECT_EQ(o.label1, "DLS Level 1/2");
  EXPECT_TRUE(o.no_preset);
  f.bank.source_format = SOURCE_GIG;
  o = bank_click(f.doc, f.form, 1, false, english_texts());
  EXPECT_EQ(o.label1, "DLS Level 1+2");
  EXPECT_EQ(f.bank.source_format, SOURCE_DLS);
  EXPECT_EQ(f.doc.format_text(), "DLS Level 1+2");
}

// A damaged file that passes the head test is read into a bank of its own:
// the read fails and the document keeps the good bank with everything that
// names it. The click then shows the failure over an empty bank, naming the
// damaged file, rather than the good bank under the damaged file's name.
TEST(BankClick, ADamagedBankIsNeverTakenAndTheClickShowsWhyOverAnEmptyBank) {
  using vrlp::test::SfBank;
  SfBank good;
  good.samples = {{"Tone", vrlp::test::saw_tone(200, 97), 44100, 60, 0, 20, 180}};
  good.instruments = {{"Inst", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  good.presets = {{"First", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Second", 1, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::vector<uint8_t> bytes = good.build();

  struct Case {
    const char* what;
    int32_t filter;  // the source filter; SOURCE_NONE: all formats
    std::vector<uint8_t> damaged;
    const char* says;  // part of the reader's words on it
  };
  std::vector<uint8_t> cut = bytes;
  cut.resize(bytes.size() / 2);
  std::vector<uint8_t> no_pdta = bytes;
  const size_t pdta = vrlp::test::find_id(no_pdta, "pdta");
  std::memcpy(no_pdta.data() + pdta, "xxxx", 4);
  const Case cases[] = {
      {"cut in half", SOURCE_NONE, cut, "truncated"},
      {"no preset tables", SOURCE_SF2, no_pdta, "no preset data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClickFixture f;
    f.file("good.sf2", bytes);
    f.file("bad.sf2", c.damaged);
    vrlp::BankDocument& doc = f.doc;
    f.form.all_formats = c.filter == SOURCE_NONE;
    doc.bank().source_format = c.filter;
    ASSERT_EQ(bank_click(doc, f.form, 0, false, english_texts()).kind, Kind::Loaded);
    const vrlp::BankCaptions captions = doc.captions();
    ASSERT_EQ(captions.label1, "SoundFont 2.1");
    const std::vector<uint8_t> image = doc.bank().bank_image;

    const vrlp::formats::OpenResult opened = vrlp::formats::open_entry(doc, f.form, 1);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(doc.entry(), 0);
    EXPECT_EQ(doc.path(), f.dir.file("good.sf2"));
    EXPECT_EQ(doc.captions().label1, captions.label1);
    EXPECT_EQ(doc.format_text(), captions.label1);
    EXPECT_EQ(doc.source_format(), SOURCE_SF2);
    ASSERT_EQ(doc.bank().preset_count, 2u);
    EXPECT_EQ(get_text(doc.bank().presets[1].name), "First");
    EXPECT_EQ(get_text(doc.bank().presets[2].name), "Second");
    EXPECT_EQ(doc.bank().bank_image, image);

    const ClickOutcome o = bank_click(doc, f.form, 1, false, english_texts());
    EXPECT_EQ(o.kind, Kind::Cleared);
    // The caption is the reader's own words on what is wrong, not a
    // catch-all "DATA READ ERROR !".
    EXPECT_NE(opened.read.error.find(c.says), std::string::npos) << opened.read.error;
    EXPECT_EQ(o.caption, opened.read.error);
    EXPECT_TRUE(o.clear_bank);
    EXPECT_TRUE(o.no_preset);
    EXPECT_TRUE(o.set_labels);
    EXPECT_EQ(o.label1, "");
    EXPECT_EQ(doc.entry(), -1);
    EXPECT_EQ(doc.bank().preset_count, 0u);
    EXPECT_EQ(f.form.FBankIndex, -1);  // a click on the good bank loads it again
    EXPECT_EQ(f.form.FBankPath, f.dir.file("bad.sf2"));
  }
}

// The kinds of sample files an SFZ bank names are the document's: a refused
// read of another SFZ file leaves them, and the sample list's header with them.
TEST(BankClick, TheReaderExtrasStayWithTheirBank) {
  ClickFixture f;
  using vrlp::test::RawChunk;
  ASSERT_TRUE(vrlp::test::write_file(
      f.dir.file("a.wav"),
      vrlp::test::riff_wave({RawChunk{"fmt ", vrlp::test::fmt_body(1, 1, 44100, 16)},
                             RawChunk{"data", vrlp::test::pcm16(std::vector<int16_t>(100, 1000))}})));
  const std::string sfz = "<region> sample=a.wav lokey=10 hikey=90\n";
  f.file("good.sfz", std::vector<uint8_t>(sfz.begin(), sfz.end()));
  const std::string junk = "this text has no region and no group in it at all\n";
  f.file("junk.sfz", std::vector<uint8_t>(junk.begin(), junk.end()));
  vrlp::BankDocument& doc = f.doc;
  doc.bank().source_format = SOURCE_SFZ;

  ClickOutcome o = bank_click(doc, f.form, 0, false, english_texts());
  ASSERT_EQ(o.kind, Kind::Loaded) << o.caption;
  EXPECT_EQ(doc.extras().audio_kinds, 1);
  EXPECT_EQ(o.label1, sfz_labels(1).label);
  EXPECT_EQ(o.list_header, sfz_labels(1).list_header);

  const vrlp::formats::OpenResult refused = vrlp::formats::open_entry(doc, f.form, 1);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.read.error.find("<region>"), std::string::npos) << refused.read.error;  // says why
  EXPECT_EQ(doc.extras().audio_kinds, 1);
  EXPECT_EQ(doc.captions().label1, sfz_labels(1).label);
  EXPECT_EQ(doc.captions().list_header, sfz_labels(1).list_header);
  EXPECT_EQ(doc.path(), f.dir.file("good.sfz"));
  EXPECT_EQ(doc.bank().zone_count, 1u);
}
