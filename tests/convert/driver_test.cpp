#include <gtest/gtest.h>

#include <algorithm>

#include "app/convert/dest_keys.h"
#include "app/form_state.h"
#include "formats/tyros/tyros.h"
#include "app/convert/writer_registry.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

using convert::convert_selected_banks;

// One bank loaded and selected (the usual case after a bank click).
void load_first(DriverRig& r, uint32_t presets) {
  build_bank(r.bank, presets);
  r.form.FBankIndex = 0;
  r.banks.sel[0] = true;
}

std::string stem(const std::string& path) { return convert::file_part(path); }

struct KeyCase {
  const char* key;
  uint32_t presets;
  std::vector<std::string> files;  // file names of the writer calls, in order
  bool single_file;                // the dialog's name box enabled
  const char* default_name;
};

TEST(ConvertDriver, KeysCallTheirWritersWithTheirPaths) {
  const KeyCase cases[] = {
      {"sf2Bank", 3, {"Alpha.sf2"}, true, "Alpha.sf2"},
      {"sf2Instr", 3, {"Preset1.sf2", "Preset2.sf2", "Preset3.sf2"}, false, "Alpha.sf2"},
      {"sf2Instr", 1, {"Alpha.sf2"}, true, "Alpha.sf2"},
      {"sts", 3, {"Preset1.sts", "Preset2.sts", "Preset3.sts"}, false, "Alpha.sts"},
      {"sts", 1, {"Alpha.sts"}, true, "Alpha.sts"},
      {"dlsBank", 2, {"Alpha.dls"}, true, "Alpha.dls"},
      {"emulatorx", 2, {"Alpha.exb"}, false, "Alpha"},
      {"sfzet_ogg96", 2, {"Preset1.sfz", "Preset2.sfz"}, false, "Alpha.sfz"},
      {"wusikbank", 2, {"Alpha.bnk", "Alpha.bnk"}, true, "Alpha.bnk"},
      {"wusikprst", 2, {"Alpha.WusikPRST", "Alpha.WusikPRST"}, false, "Alpha.WusikPRST"},
      {"stank", 2, {"Preset1.sth", "Preset2.sth"}, false, "Alpha.sth"},
      {"tyros", 2, {"Preset1.tvn", "Preset2.tvn"}, false, "Alpha.tvn"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " presets " + std::to_string(c.presets));
    DriverRig r;
    load_first(r, c.presets);
    r.form.FDestFormat = c.key;
    const auto result = convert_selected_banks(r.env);
    ASSERT_TRUE(result.ran);
    ASSERT_EQ(r.dialog.asked.size(), 1u);
    EXPECT_EQ(r.dialog.asked[0].file_name_enabled, c.single_file);
    EXPECT_EQ(r.dialog.asked[0].file_name, c.default_name);
    EXPECT_EQ(r.dialog.asked[0].filter, convert::find_dest_key(c.key)->filter);
    ASSERT_EQ(r.writers.calls.size(), c.files.size());
    for (size_t k = 0; k < c.files.size(); ++k) {
      EXPECT_EQ(stem(r.writers.calls[k].call.path), c.files[k]);
      EXPECT_EQ(convert::folder_part(r.writers.calls[k].call.path), r.tmp.path() + "/");
      EXPECT_EQ(r.writers.calls[k].call.key, c.key);
    }
    EXPECT_TRUE(r.host.progress.finished);
    EXPECT_EQ(r.form.FLastDir, r.tmp.path() + "/");
  }
}

TEST(ConvertDriver, TyrosDialogOptionsReachTheWriter) {
  DriverRig r;
  load_first(r, 2);
  r.form.FDestFormat = "tyros";
  formats::DialogChoices chosen;
  chosen.of<formats::TyrosOptions>() = {.fixed_pitch = 1, .split_velocity = 0, .split_count = 5};
  r.env.choices = &chosen;
  convert_selected_banks(r.env);
  ASSERT_EQ(r.writers.calls.size(), 2u);
  for (const auto& c : r.writers.calls) {
    const formats::TyrosOptions seen = c.call.choices.get<formats::TyrosOptions>();
    EXPECT_EQ(seen.fixed_pitch, 1);
    EXPECT_EQ(seen.split_velocity, 0);
    EXPECT_EQ(seen.split_count, 5);
  }
}

TEST(ConvertDriver, InstrumentKeysIsolateOnePresetPerCall) {
  DriverRig r;
  load_first(r, 3);
  r.form.FDestFormat = "sf2Instr";
  convert_selected_banks(r.env);
  ASSERT_EQ(r.writers.calls.size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(r.writers.calls[k].marked_presets, std::vector<uint32_t>{k + 1});
    EXPECT_TRUE(r.writers.calls[k].call.instrument);
  }
}

TEST(ConvertDriver, TypedExtensionIsKeptOrCompleted) {
  const std::pair<const char*, const char*> typed[] = {
      {"Piano", "Piano.sf2"}, {"Piano.SF2", "Piano.SF2"}, {"Piano.xyz", "Piano.xyz.sf2"}};
  for (auto& [in, out] : typed) {
    DriverRig r;
    load_first(r, 2);
    r.form.FDestFormat = "sf2Bank";
    r.dialog.answer = r.tmp.path() + "/" + in;
    convert_selected_banks(r.env);
    ASSERT_EQ(r.writers.calls.size(), 1u);
    EXPECT_EQ(stem(r.writers.calls[0].call.path), out);
  }
}

TEST(ConvertDriver, ChecksStopBeforeTheDialog) {
  struct Check {
    const char* key;
    int32_t source;
    bool select;
    const char* message;  // "" no message
  };
  const Check checks[] = {
      {"sf2Bank", SOURCE_SF2, false, ""},
      {"", SOURCE_SF2, true, "Please select a destination format."},
      {"akaip", SOURCE_SF2, true, "This is Akai CD-ROM to Akai File raw conversion:\r\n\r\nOption accessible only after choosing Akai media."},
      {"sf2Bank", SOURCE_WAVE, true, "Sample to Patch Conversion is not supported yet."},
      {"gigBank", SOURCE_SF2, true, "This destination format cannot be written by this version."},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.key);
    DriverRig r;
    SF2& sf2 = r.bank;
    build_bank(sf2, 2);
    r.writers.missing = {"gigBank"};
    sf2.source_format = c.source;
    r.form.FBankIndex = 0;
    r.banks.sel[0] = c.select;
    r.form.FDestFormat = c.key;
    EXPECT_FALSE(convert_selected_banks(r.env).ran);
    EXPECT_TRUE(r.dialog.asked.empty());
    EXPECT_TRUE(r.writers.calls.empty());
    if (*c.message) {
      ASSERT_EQ(r.host.message_box.shown.size(), 1u);
      EXPECT_EQ(r.host.message_box.shown[0].text, c.message);
    } else {
      EXPECT_TRUE(r.host.message_box.shown.empty());
    }
  }
}

// A run without a window (the measuring programs) keeps what it said, so
// that one that did not run can tell why; the box there is still answered.
TEST(ConvertDriver, HeadlessRunsKeepWhyTheyDidNotRun) {
  TempDir src;
  SfBank b;
  b.samples = {{"Tone", std::vector<int16_t>(100, 1000)}};
  b.instruments = {{"Inst", {{{GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Tone", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  const std::string bank = src.file("tone.sf2");
  ASSERT_TRUE(write_file(bank, b.build()));
  const std::string why =
      "This is Akai CD-ROM to Akai File raw conversion:\r\n\r\nOption accessible only after choosing Akai media.";
  for (const bool window_box : {true, false}) {
    SCOPED_TRACE(window_box ? "a box installed" : "no box");
    HostFixture host;
    if (!window_box) vrlp::host().message_box = nullptr;
    TempDir out;
    const convert::RunResult r = convert::convert_bank_headless(host.bank(), bank, "akaip", out.path(),
                                                                convert::program_writers(), convert::model_ops());
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(r.said, why);
    if (window_box) {
      ASSERT_EQ(host.message_box.shown.size(), 1u);
      EXPECT_EQ(host.message_box.shown[0].text, why);
    }
    EXPECT_EQ(vrlp::host().message_box, window_box ? &host.message_box : nullptr);
  }
}

// A bank its reader refuses is named in the box with the reader's reason
// (an SFZ text that includes itself).
TEST(ConvertDriver, ABankItsReaderRefusesIsNamedWithTheReason) {
  TempDir src;
  const std::string text = "<region> sample=a.wav\n#include \"Self.sfz\"\n";
  ASSERT_TRUE(write_file(src.file("Self.sfz"), std::vector<uint8_t>(text.begin(), text.end())));
  HostFixture host;
  TempDir out;
  const convert::RunResult r = convert::convert_bank_headless(host.bank(), src.file("Self.sfz"), "sf2Bank", out.path(),
                                                              convert::program_writers(), convert::model_ops());
  EXPECT_FALSE(r.ran);
  EXPECT_EQ(r.said, "The bank could not be read:\r\nSelf.sfz\r\n\r\nCan't read " + src.file("Self.sfz") +
                        ": The SFZ text includes \"Self.sfz\" within itself (an #include loop): the instrument "
                        "cannot be read.");
}

TEST(ConvertDriver, SeveralBanksAreOpenedAndNamedByTheirFiles) {
  DriverRig r;
  load_first(r, 1);
  r.ops.banks = {[](SF2& b) { build_bank(b, 2, "A"); }, {}, [](SF2& b) { build_bank(b, 1, "C"); }};
  r.banks.sel = {true, true, true};
  r.form.FDestFormat = "sf2Bank";
  const auto result = convert_selected_banks(r.env);
  EXPECT_EQ(r.dialog.asked[0].file_name, "selected files");
  EXPECT_FALSE(r.dialog.asked[0].file_name_enabled);
  EXPECT_EQ(r.ops.opened, (std::vector<int>{0, 1, 2}));
  // Beta cannot be read: reported and skipped, never written under its name.
  ASSERT_EQ(r.writers.calls.size(), 2u);
  EXPECT_EQ(stem(r.writers.calls[0].call.path), "Alpha.sf2");
  EXPECT_EQ(stem(r.writers.calls[1].call.path), "Gamma.sf2");
  EXPECT_EQ(result.banks_failed, 1);
  bool reported = false;
  for (const auto& l : r.host.progress.status) reported |= l.find("Beta.sf2") != std::string::npos && l.find("skipped") != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_EQ(r.form.FBankIndex, 0);  // the loaded bank again, like the model
}

// A bank whose stereo split is refused (its halves would not fit 16-bit
// sample indexes) is not written: a file not written, asked about and named
// in the status list, as a writer's refusal is; the other banks are written.
// The double click writes nothing of such a bank.
TEST(ConvertDriver, ABankTheStereoSplitRefusesIsNotWritten) {
  DriverRig r;
  load_first(r, 1);
  r.ops.banks = {[](SF2& b) { build_bank(b, 2, "A"); }, [](SF2& b) { build_bank(b, 1, "B"); },
                 [](SF2& b) { build_bank(b, 1, "C"); }};
  r.ops.refuse_split = [](const SF2& b) { return get_text(b.presets[1].name) == "B1"; };
  r.banks.sel = {true, true, true};
  r.form.FDestFormat = "sf2Bank";
  r.host.message_box.choice = 2;  // skip further files that fail alike
  const auto result = convert_selected_banks(r.env);
  ASSERT_EQ(r.writers.calls.size(), 2u);
  EXPECT_EQ(stem(r.writers.calls[0].call.path), "Alpha.sf2");
  EXPECT_EQ(stem(r.writers.calls[1].call.path), "Gamma.sf2");
  EXPECT_EQ(result.files_failed, 1);
  EXPECT_EQ(result.files_written, 2);
  ASSERT_EQ(r.host.message_box.chosen.size(), 1u);
  EXPECT_NE(r.host.message_box.chosen[0].text.find("too large to split"), std::string::npos);
  const auto& status = r.host.progress.status;
  EXPECT_NE(std::find(status.begin(), status.end(), "The bank is too large to split its stereo samples."), status.end());

  DriverRig t;
  build_bank(t.bank, 2, "B");
  t.form.FCurPreset = 1;
  t.form.FDestFormat = "sf2Bank";
  t.ops.refuse_split = r.ops.refuse_split;
  const auto tree = convert::convert_tree_presets(t.env, {});
  EXPECT_TRUE(t.writers.calls.empty());
  EXPECT_EQ(tree.files_failed, 1);
  EXPECT_EQ(tree.banks_written, 0);
}

// A bank whose presets play no sample (a damaged file read as presets
// without zones) is converted to nothing: the status list says so and the
// bank counts as failed, by Convert and by the double click alike.
TEST(ConvertDriver, ABankWithNothingToPlayIsNotWritten) {
  for (const bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "double click" : "Convert");
    DriverRig r;
    load_first(r, 3);
    for (LAYERDATA& l : r.bank.layers) l.zone_list.clear();
    r.form.FDestFormat = "sf2Bank";
    r.form.FCurPreset = 1;
    const convert::RunResult result = tree ? convert::convert_tree_presets(r.env, {}) : convert_selected_banks(r.env);
    ASSERT_TRUE(result.ran);
    EXPECT_TRUE(r.writers.calls.empty());
    EXPECT_EQ(result.banks_failed, 1);
    EXPECT_EQ(result.banks_written, 0);
    EXPECT_NE(std::find(r.host.progress.status.begin(), r.host.progress.status.end(),
                        "Alpha.sf2: nothing to convert, no preset plays a sample: skipped"),
              r.host.progress.status.end());
  }
}

TEST(ConvertDriver, SingleSelectedBankThatIsNotLoadedIsOpened) {
  DriverRig r;
  SF2& sf2 = r.bank;
  build_bank(sf2, 1, "Loaded");
  r.form.FBankIndex = 0;
  r.banks.sel[1] = true;
  r.ops.banks = {{}, [](SF2& b) { build_bank(b, 2, "B"); }, {}};
  r.form.FDestFormat = "sf2Instr";
  convert_selected_banks(r.env);
  EXPECT_EQ(r.ops.opened, std::vector<int>{1});
  EXPECT_EQ(r.dialog.asked[0].file_name, "Beta.sf2");
  ASSERT_EQ(r.writers.calls.size(), 2u);
  EXPECT_EQ(stem(r.writers.calls[0].call.path), "B1.sf2");
  EXPECT_EQ(r.writers.calls[0].call.bank_index, 1);
  // Afterwards the user's bank is back.
  EXPECT_EQ(get_text(sf2.presets[1].name), "Loaded1");
  EXPECT_EQ(r.form.FBankIndex, 0);
}

TEST(ConvertDriver, GigaBankOf300PresetsIsSplitInto128_128_44) {
  DriverRig r;
  SF2& sf2 = r.bank;
  load_first(r, 300);
  sf2.presets[1].drum = 1;  // percussion comes after all others
  r.form.FDestFormat = "gigBank";
  convert_selected_banks(r.env);
  ASSERT_EQ(r.writers.calls.size(), 3u);
  const size_t counts[] = {128, 128, 44};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(r.writers.calls[k].marked_presets.size(), counts[k]);
    EXPECT_EQ(stem(r.writers.calls[k].call.path), "Alpha BANK" + std::to_string(k + 1) + ".gig");
    EXPECT_EQ(r.writers.calls[k].call.version, 1);
  }
  // Marks are listed in preset order: the drum preset 1 is in the last file.
  EXPECT_EQ(r.writers.calls[0].marked_presets.front(), 2u);
  EXPECT_EQ(r.writers.calls[2].marked_presets.front(), 1u);
  EXPECT_EQ(r.writers.calls[2].marked_presets.back(), 300u);
}

TEST(ConvertDriver, GigaBankOf128PresetsIsOneFile) {
  DriverRig r;
  load_first(r, 128);
  r.form.FDestFormat = "gig3Bank";
  convert_selected_banks(r.env);
  ASSERT_EQ(r.writers.calls.size(), 1u);
  EXPECT_EQ(stem(r.writers.calls[0].call.path), "Alpha.gig");
  EXPECT_EQ(r.dialog.asked[0].dialog_template, "GIG3_TEMPLATE");
}

TEST(ConvertDriver, CancelStopsBetweenPresetsAndBanks) {
  DriverRig r;
  SF2& sf2 = r.bank;
  load_first(r, 1);
  r.ops.banks = {[](SF2& b) { build_bank(b, 3); }, [](SF2& b) { build_bank(b, 3); }, [](SF2& b) { build_bank(b, 3); }};
  r.banks.sel = {true, true, true};
  r.form.FDestFormat = "sts";
  r.writers.cancel_progress = &r.host.progress;
  r.writers.cancel_after = 4;  // during the second bank's first preset... its second
  const auto result = convert_selected_banks(r.env);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(r.writers.calls.size(), 4u);              // 3 of bank one, 1 of bank two
  EXPECT_EQ(r.ops.opened, (std::vector<int>{0, 1}));  // the third is never opened
  EXPECT_TRUE(r.host.progress.finished);
  EXPECT_EQ(sf2.preset_count, 1u);  // the user's bank is back, not the last one opened
}

TEST(ConvertDriver, ModelEqualsItsSnapshotAfterwards) {
  DriverRig r;
  SF2& sf2 = r.bank;
  load_first(r, 4);
  const SF2 before = sf2;
  r.form.FCurPreset = 2;
  r.form.FDestFormat = "sf2Instr";
  convert::ConvertEnv env{r.form, sf2, r.writers, convert::model_ops(), &r.banks, &r.dialog, &r.clock, nullptr, {}, nullptr, {}};
  convert_selected_banks(env);
  ASSERT_EQ(r.writers.calls.size(), 4u);
  ASSERT_EQ(sf2.sample_count, before.sample_count);
  for (uint32_t i = 0; i < sf2.sample_count; ++i) EXPECT_STREQ(sf2.samples[i].name, before.samples[i].name);
  for (uint32_t p = 1; p <= sf2.preset_count; ++p) EXPECT_EQ(sf2.presets[p].export_mark, before.presets[p].export_mark);
  for (uint32_t z = 0; z < sf2.zone_count; ++z) EXPECT_TRUE(sf2.zones[z].same_bytes(before.zones[z]));
  EXPECT_EQ(r.form.FCurPreset, 2);
}

TEST(ConvertDriver, CancelledDialogConvertsNothing) {
  DriverRig r;
  load_first(r, 2);
  r.form.FDestFormat = "sf2Bank";
  r.dialog.cancel = true;
  EXPECT_FALSE(convert_selected_banks(r.env).ran);
  EXPECT_TRUE(r.writers.calls.empty());
}

TEST(ConvertDriver, ProgramSubFoldersAreNotNestedAcrossPasses) {
  // The name the dialog proposed, accepted as it stands, goes into the
  // volume's folder; a name the user typed is written where typed. Either
  // way both passes write the one path, the folder not nested again.
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed" : "proposed");
    DriverRig r;
    load_first(r, 2);
    r.form.FCreateVolume = 1;
    r.form.FDestFormat = "wusikbank";
    if (typed) r.dialog.answer = r.tmp.path() + "/Mine.bnk";
    convert_selected_banks(r.env);
    ASSERT_EQ(r.writers.calls.size(), 2u);
    for (const auto& c : r.writers.calls)
      EXPECT_EQ(c.call.path, r.tmp.path() + (typed ? "/Mine.bnk" : "/Alpha/Alpha.bnk"));
  }

  // Two banks selected: the dialog chooses the folder only, and every pass
  // of a bank puts its file in that bank's folders once, not inside the
  // folders the pass before it made.
  const struct {
    const char* key;
    bool program_folders;
    std::vector<std::string> files;  // below the chosen folder, in call order
  } cases[] = {
      {"wusikbank", false, {"Alpha/Alpha.bnk", "Alpha/Alpha.bnk", "Beta/Beta.bnk", "Beta/Beta.bnk"}},
      {"sfzet_wave",
       true,
       {"Alpha/A1/A1.sfz", "Alpha/A2/A2.sfz", "Beta/B1/B1.sfz", "Beta/B2/B2.sfz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    DriverRig two;
    two.ops.banks = {[](SF2& b) { build_bank(b, 2, "A"); }, [](SF2& b) { build_bank(b, 2, "B"); }};
    two.banks.sel[0] = two.banks.sel[1] = true;
    two.form.FCreateVolume = 1;
    two.form.FCreateProgram = c.program_folders;
    two.form.FDestFormat = c.key;
    ASSERT_TRUE(convert_selected_banks(two.env).ran);
    ASSERT_EQ(two.dialog.asked.size(), 1u);
    EXPECT_FALSE(two.dialog.asked[0].file_name_enabled);
    std::vector<std::string> files;
    for (const auto& call : two.writers.calls) files.push_back(call.call.path.substr(two.tmp.path().size() + 1));
    EXPECT_EQ(files, c.files);
  }
}

TEST(DoubleClickConversion, ListsPickedPresetsAndRefusesLargeGigaBanks) {
  {
    DriverRig r;
    SF2& sf2 = r.bank;
    build_bank(sf2, 5);
    r.form.FCurPreset = 1;
    r.form.FDestFormat = "sts";
    convert::convert_tree_presets(r.env, {2, 4, 99});
    EXPECT_FALSE(r.dialog.asked[0].file_name_enabled);
    ASSERT_EQ(r.writers.calls.size(), 2u);
    EXPECT_EQ(stem(r.writers.calls[0].call.path), "Preset2.sts");
    EXPECT_EQ(r.writers.calls[1].call.preset, 4);
  }
  {
    DriverRig r;
    build_bank(r.bank, 5);
    r.form.FCurPreset = 1;
    r.form.FDestFormat = "sf2Bank";
    convert::convert_tree_presets(r.env, {1, 3, 5});
    ASSERT_EQ(r.writers.calls.size(), 1u);
    EXPECT_EQ(r.writers.calls[0].marked_presets, (std::vector<uint32_t>{1, 3, 5}));
  }
  {
    DriverRig r;
    build_bank(r.bank, 130);
    r.form.FCurPreset = 1;
    r.form.FDestFormat = "gigBank";
    convert::convert_tree_presets(r.env, {});
    EXPECT_TRUE(r.writers.calls.empty());
    ASSERT_EQ(r.host.message_box.shown.size(), 1u);
    EXPECT_NE(r.host.message_box.shown[0].text.find("There are 130 selected"), std::string::npos);
  }
}

TEST(DoubleClickConversion, OneWusikPresetTakesTheTypedNameOnlyForTheRun) {
  DriverRig r;
  SF2& sf2 = r.bank;
  build_bank(sf2, 3);
  r.form.FCurPreset = 2;
  r.form.FDestFormat = "wusik";
  r.dialog.answer = r.tmp.path() + "/Strings.WusikSND";
  std::string name_seen;
  struct NameWriter : FakeWriters {
    std::string* seen;
    formats::WriteResult write(SF2& bank, TForm1State& f, convert::WriterCall& c) override {
      *seen = get_text(bank.presets[uint32_t(c.preset)].name);
      return FakeWriters::write(bank, f, c);
    }
  } writers;
  writers.seen = &name_seen;
  convert::ConvertEnv env{r.form, sf2, writers, r.ops, &r.banks, &r.dialog, &r.clock, nullptr, {}, nullptr, {}};
  convert::convert_tree_presets(env, {2});
  EXPECT_EQ(name_seen, "Strings");
  EXPECT_EQ(get_text(sf2.presets[2].name), "Preset2");
}

}  // namespace
}  // namespace vrlp::test

namespace vrlp::test {
namespace {

// Records what the progress window's file panel shows.
class PanelFrame : public convert::IProgressFrame {
 public:
  std::vector<std::string> shown;
  void start(const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void set_file_text(const std::string& text) override { shown.push_back(text); }
  void finish(const std::string&) override {}
  void set_main_enabled(bool) override {}
};

TEST(ConvertDriver, FilePanelAndStatusLinesFollowTheDestinationRow) {
  struct Case {
    const char* key;
    std::vector<std::string> panel;  // file names shown, in order ("" nothing)
    size_t empty_lines;              // empty lines in the status list
  };
  const Case cases[] = {
      {"wusik", {""}, 3},                       // set-up shows nothing; passes leave the panel alone
      {"wusikprst", {""}, 3},
      {"sf2Instr", {"Alpha.sf2"}, 3},           // the chosen path stays
      {"akaip", {"Alpha.sf2.p"}, 3},           // disc volume names keep every character
      {"sts", {"Alpha.sts", "Preset1.sts", "Preset2.sts", "Preset3.sts"}, 3},
      {"sf2Bank", {"Alpha.sf2", "Alpha.sf2"}, 1},
      {"gigBank", {"Alpha.gig", "Alpha.gig"}, 0},  // one file: no line after it
      {"newformat", {"Alpha.bank", "Alpha.bank"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    DriverRig r;
    SF2& sf2 = r.bank;
    PanelFrame frame;
    r.env.frame = &frame;
    build_bank(sf2, 3);
    r.form.FBankIndex = 0;
    r.banks.sel[0] = true;
    if (std::string(c.key) == "akaip") sf2.source_format = SOURCE_AKAI_CD;
    r.form.FDestFormat = c.key;
    ASSERT_TRUE(convert_selected_banks(r.env).ran);
    std::vector<std::string> names;
    for (const std::string& t : frame.shown) names.push_back(convert::file_part(t));
    EXPECT_EQ(names, c.panel);
    EXPECT_EQ(size_t(std::count(r.host.progress.status.begin(), r.host.progress.status.end(), std::string())),
              c.empty_lines);
  }
}

// Only a name the save dialog asked about (it was taken when the dialog
// returned) lets the writer replace files; a free bank name beside a sample
// file of the same stem replaces nothing.
TEST(ConvertSelectedBanks, OnlyANameTheDialogAskedAboutMayReplaceFiles) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken);
    DriverRig r;
    SF2& sf2 = r.bank;
    build_bank(sf2, 1);
    r.form.FBankIndex = 0;
    r.banks.sel[0] = true;
    r.form.FDestFormat = "newformat";
    r.dialog.answer = r.tmp.file("Alpha.bank");
    write_file(r.tmp.file("Alpha.smpl"), {9, 9, 9});
    if (taken) write_file(r.dialog.answer, {1});
    ASSERT_TRUE(convert_selected_banks(r.env).ran);
    ASSERT_FALSE(r.writers.calls.empty());
    EXPECT_EQ(r.writers.calls[0].call.replace_existing, taken);
  }
}

TEST(SampleConvertCommands, ExportCallerIsAtRestAfterTheExport) {
  TForm1State form;
  std::vector<int32_t> seen;
  auto action = [&] { seen.push_back(form.FExportCaller); };
  bool selected_all = false;
  convert::sample_convert_click(form, action);
  EXPECT_EQ(form.FExportCaller, 0);
  convert::sample_convert_all_click(form, [&] { selected_all = true; }, action);
  EXPECT_TRUE(selected_all);
  EXPECT_EQ(form.FExportCaller, 0);
  convert::sample_convert_selected_click(form, action);
  EXPECT_EQ(form.FExportCaller, 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace vrlp::test
