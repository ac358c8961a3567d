// Converting never touches the bank the user sees: whatever a run opens,
// splits, renames or marks, the loaded bank and what names it are afterwards
// exactly what they were before.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/convert/listing.h"
#include "app/convert/sample_export.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/open_bank.h"
#include "model/bank_document.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

// Two presets over a stereo pair and two mono samples of the same name, so
// that the runs split stereo, rename samples and mark records.
SfBank users_bank(const std::string& name) {
  SfBank b;
  b.name = name;
  b.samples = {{"Pad L", saw_tone(300, 91), 44100, 60, 0, 40, 280, 1, 4},
               {"Pad R", saw_tone(300, 93), 44100, 60, 0, 40, 280, 0, 2},
               {"Tone", saw_tone(200, 97), 22050, 67, -5, 20, 180},
               {"Tone", saw_tone(220, 89), 22050, 72, 3}};
  b.instruments = {{"Pad", {{{GEN_PAN, uint16_t(-500)}, {GEN_SAMPLE_ID, 0}}, {{GEN_PAN, 500}, {GEN_SAMPLE_ID, 1}}}, {}},
                   {"Tones", {{{GEN_KEY_RANGE, range(0, 63)}, {GEN_SAMPLE_ID, 2}},
                              {{GEN_KEY_RANGE, range(64, 127)}, {GEN_SAMPLE_ID, 3}}}, {}}};
  b.presets = {{"Pad", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Tones", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  return b;
}

void expect_same_bank(const SF2& a, const SF2& b) {
  EXPECT_EQ(a.sample_count, b.sample_count);
  EXPECT_EQ(a.preset_count, b.preset_count);
  EXPECT_EQ(a.layer_count, b.layer_count);
  EXPECT_EQ(a.zone_count, b.zone_count);
  EXPECT_EQ(a.source_format, b.source_format);
  EXPECT_EQ(a.sf2_version, b.sf2_version);
  EXPECT_EQ(a.sample_data_offset, b.sample_data_offset);
  EXPECT_EQ(a.bank_image_size, b.bank_image_size);
  EXPECT_TRUE(a.bank_image == b.bank_image);
  for (int i = 0; i < SF2::INFO_COUNT; ++i) EXPECT_EQ(a.info_texts[i], b.info_texts[i]) << i;
  EXPECT_TRUE(a.samples == b.samples);
  EXPECT_TRUE(a.presets == b.presets);
  EXPECT_TRUE(a.layers == b.layers);
  ASSERT_EQ(a.zones.size(), b.zones.size());
  for (size_t z = 0; z < a.zones.size(); ++z) EXPECT_TRUE(a.zones[z].same_bytes(b.zones[z])) << "zone " << z;
  EXPECT_TRUE(a.zone_modulators == b.zone_modulators);
}

// The program's writers and model operations, watching that no step of a
// run is handed the user's bank or finds it changed while the run goes on.
struct Watch {
  const SF2& users;
  std::optional<SF2> before;  // the user's bank as the run found it (copied whole, padding too)
  int steps = 0;
  explicit Watch(const SF2& bank) : users(bank) {}
  void step(const SF2& handed, const char* what) {
    ++steps;
    EXPECT_NE(&handed, &users) << what << " was handed the user's bank";
    SCOPED_TRACE(std::string("the user's bank while ") + what);
    expect_same_bank(users, *before);
  }
};

class WatchedWriters : public convert::IWriterRegistry {
 public:
  explicit WatchedWriters(Watch& w) : w_(w) {}
  bool has(const std::string& key) const override { return convert::program_writers().has(key); }
  formats::WriteResult write(SF2& bank, TForm1State& form, convert::WriterCall& call) override {
    w_.step(bank, "writing");
    const formats::WriteResult r = convert::program_writers().write(bank, form, call);
    w_.step(bank, "written");
    return r;
  }

 private:
  Watch& w_;
};

class WatchedOps : public convert::IModelOps {
 public:
  explicit WatchedOps(Watch& w) : w_(w), ops_(convert::model_ops()) {}
  bool open_bank(SF2& bank, TForm1State& form, int n, BankExtras& extras, std::string* error) override {
    w_.step(bank, "opening a bank");
    const bool ok = ops_.open_bank(bank, form, n, extras, error);
    w_.step(bank, "opened a bank");
    return ok;
  }
  bool split_stereo_for_destination(SF2& bank, const std::string& key, uint8_t always_split,
                                    std::string& refusal) override {
    w_.step(bank, "splitting stereo");
    return ops_.split_stereo_for_destination(bank, key, always_split, refusal);
  }
  void make_sample_names_unique(SF2& bank) override {
    w_.step(bank, "naming samples");
    ops_.make_sample_names_unique(bank);
  }
  void make_selected_names_unique(SF2& bank) override {
    w_.step(bank, "naming samples");
    ops_.make_selected_names_unique(bank);
  }
  void name_stereo_halves(SF2& bank) override {
    w_.step(bank, "naming stereo halves");
    ops_.name_stereo_halves(bank);
  }
  void restore_resampled_sample(SF2& bank, const SampleEdits& edits) override {
    w_.step(bank, "undoing the preview");
    ops_.restore_resampled_sample(bank, edits);
  }
  void complete_samples(SF2& bank, TForm1State& form) override {
    w_.step(bank, "completing samples");
    ops_.complete_samples(bank, form);
  }
  void release_audition(TForm1State& form) override { ops_.release_audition(form); }
  void fetch_sample_for_writer(SF2& bank, TForm1State& form, std::string* said, uint16_t index, int channel_mode,
                               int depth, SAMPLEBUFFERS& audio) override {
    w_.step(bank, "fetching a sample");
    ops_.fetch_sample_for_writer(bank, form, said, index, channel_mode, depth, audio);
  }

 private:
  Watch& w_;
  convert::IModelOps& ops_;
};

struct Rig {
  HostFixture host;
  BankDocument& doc = host.document;
  SF2& sf2 = host.bank();
  TempDir tmp;
  TForm1State form;
  FakeBankList banks{{"mine.sf2", "other.sf2"}};
  FakeDialog dialog;
  FakeClock clock;
  Rig() {
    const std::string mine = tmp.file("mine.sf2"), other = tmp.file("other.sf2");
    EXPECT_TRUE(write_file(mine, users_bank("Mine").build()));
    EXPECT_TRUE(write_file(other, users_bank("Other").build()));
    form.FPathList = {{false, mine}, {false, other}};
    form.all_formats = 1;
    std::string error;
    EXPECT_TRUE(open_bank(doc, form, 0, &error)) << error;
    form.FBankIndex = 0;
    form.FCurPreset = 1;
  }
  Watch watch{sf2};
  WatchedWriters writers{watch};
  WatchedOps ops{watch};
  convert::ConvertEnv env() {
    watch.before.emplace(sf2);
    return convert::ConvertEnv{form, sf2, writers, ops, &banks, &dialog, &clock, nullptr, {}, nullptr, {}};
  }
  // The user's bank, what names it, and the window's pick are as they were.
  void expect_users_bank_kept(const SF2& before, const BankCaptions& captions) {
    expect_same_bank(sf2, before);
    EXPECT_EQ(doc.entry(), 0);
    EXPECT_EQ(doc.path(), tmp.file("mine.sf2"));
    EXPECT_EQ(doc.captions().label1, captions.label1);
    EXPECT_EQ(form.FBankIndex, 0);
    EXPECT_EQ(form.FBankPath, tmp.file("mine.sf2"));
    EXPECT_EQ(form.FCurPreset, 1);
  }
};

TEST(ConvertUsersBank, ConvertingLeavesTheUsersBankUnchangedByteForByte) {
  struct Case {
    const char* key;
    std::vector<bool> selected;  // bank-list selection; empty: the preset tree's double click
  };
  const Case cases[] = {
      {"sf2Bank", {true, false}},    {"sfzet_wave", {true, false}}, {"gigBank", {true, false}},
      {"dlsBank", {true, false}},    {"akp16", {true, false}},      {"emulatorx", {true, false}},
      {"wav", {true, false}},        {"sf2Bank", {false, true}},    {"sfzet_wave", {true, true}},
      {"sf2Instr", {}},              {"sfzet_wave", {}},            {"gigInstr", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.selected.empty() ? " (presets)" : c.selected[0] ? " (loaded first)" : " (other)"));
    Rig r;
    const BankDocument& doc = r.doc;
    const SF2 before = r.sf2;
    const BankCaptions captions = doc.captions();
    const std::string folder = r.tmp.file(std::string(c.key) + "-out");
    std::filesystem::create_directory(folder);
    r.dialog.folder = folder + "/";
    r.form.FLastDir = folder + "/";
    r.form.FDestFormat = c.key;
    convert::ConvertEnv env = r.env();
    convert::RunResult result;
    if (c.selected.empty()) {
      result = convert::convert_tree_presets(env, {1, 2});
    } else {
      r.banks.sel = c.selected;
      result = convert::convert_selected_banks(env);
    }
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(result.files_failed, 0);
    EXPECT_GT(result.banks_written, 0);
    EXPECT_GT(r.watch.steps, 0);

    r.expect_users_bank_kept(before, captions);
  }
}

TEST(ConvertUsersBank, ListingLeavesTheUsersBankUnchangedByteForByte) {
  const std::vector<bool> selections[] = {{true, true}, {false, true}, {false, false}};
  for (const std::vector<bool>& selected : selections) {
    SCOPED_TRACE(::testing::PrintToString(selected));
    Rig r;
    const BankDocument& doc = r.doc;
    const SF2 before = r.sf2;
    const BankCaptions captions = doc.captions();
    r.banks.sel = selected;
    convert::ConvertEnv env = r.env();
    const std::string listing = convert::build_sample_listing(env, convert::ListingOptions{});
    // Both banks are listed when both are picked; the loaded one alone otherwise.
    const bool both = selected[0] && selected[1];
    EXPECT_EQ(listing.find(r.tmp.file("other.sf2")) != std::string::npos, both) << listing;
    EXPECT_NE(listing.find(r.tmp.file("mine.sf2")), std::string::npos) << listing;
    EXPECT_EQ(r.watch.steps > 0, both);

    r.expect_users_bank_kept(before, captions);
    EXPECT_EQ(r.banks.sel, selected);
  }
}

// The sample list's export marks the samples it writes in a bank of its own.
TEST(ConvertUsersBank, ExportingSamplesLeavesTheUsersBankUnchanged) {
  Rig r;
  const SF2 before = r.sf2;
  const BankCaptions captions = r.doc.captions();
  const std::string folder = r.tmp.file("samples");
  std::filesystem::create_directory(folder);
  r.dialog.folder = folder + "/";
  r.form.FLastDir = folder + "/";
  r.form.FDestFormat = "wav";
  r.form.FCurSample = 2;
  r.form.FSelection = "00000000 00000003 ";
  convert::ConvertEnv env = r.env();
  ASSERT_TRUE(convert::export_current_sample(env, {}, {}));
  EXPECT_EQ(env.outcome.written, 3);
  EXPECT_GT(r.watch.steps, 0);
  r.expect_users_bank_kept(before, captions);
}

}  // namespace
}  // namespace vrlp::test
