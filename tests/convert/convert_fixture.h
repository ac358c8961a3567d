// Shared pieces of the conversion tests: a small bank built in memory, fake
// bank list, dialog, clock, writer registry and model operations.
#pragma once
#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/convert/driver.h"
#include "app/convert/names.h"
#include "app/form_state.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

// The General MIDI bank the Debian package timgm6mb-soundfont installs.
inline constexpr const char* kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The files of a folder with the extension ext, sorted by path.
inline std::vector<std::string> files_in(const std::string& folder, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ext) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every file under folder, in its sub-folders too, sorted by path.
inline std::vector<std::string> all_files_under(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (!e.is_directory()) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// How many status lines name a sample as left out of a file for the reason
// given, the two in one line: "<who> is left out of "<file>": <reason>."
// (who: "Sample #1 'bad'", or the quoted name alone).
inline int left_out_count(const HostFixture& host, const std::string& who, const std::string& reason) {
  const std::string head = who + " is left out of \"", tail = "\": " + reason + ".";
  return int(std::count_if(host.progress.status.begin(), host.progress.status.end(), [&](const std::string& l) {
    const size_t at = l.find(head);
    return at != std::string::npos && l.size() >= at + head.size() + tail.size() &&
           l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
  }));
}

// Calls play(zone) for each zone of each preset of bank that plays a sample
// (global zones and zones of no sample left out).
template <class Play>
void for_each_playing_zone(const SF2& bank, Play play) {
  for (uint32_t p = 1; p <= bank.preset_count; ++p)
    for (int l : reflist::layers(bank.presets[p].layer_list))
      for (int z : reflist::zones(bank.layers[size_t(l)].zone_list)) {
        const ZONEDATA& zone = bank.zones[size_t(z)];
        if (!zone.global && zone.sample < bank.sample_count) play(zone);
      }
}

// The frames each zone of a bank file plays, opened as the browser opens it
// and each zone's sample fetched as a writer fetches it; none when it does
// not open.
inline std::vector<uint32_t> frames_played(HostFixture& host, const std::string& path) {
  TForm1State form;
  form.FPathList = {{false, path}};
  form.all_formats = 1;
  if (!open_bank(host.document, form, 0)) return {};
  form.FBankIndex = 0;
  SF2& bank = host.bank();
  formats::ModelSamples samples(bank, form);
  std::vector<uint32_t> out;
  for_each_playing_zone(bank, [&](const ZONEDATA& zone) {
    SAMPLEBUFFERS b;
    samples.fetch(zone.sample, 1, 16, b);
    out.push_back(b.left_bytes / 2);
  });
  return out;
}

// Fills bank with n presets, each with one layer holding one zone that plays
// its own sample.
inline void build_bank(SF2& bank, uint32_t n, const std::string& prefix = "Preset") {
  bank.allocate(n, n + 1, n, n);
  bank.sample_count = bank.layer_count = bank.zone_count = n;
  bank.preset_count = n;
  for (uint32_t i = 0; i < n; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    set_text(s.name, "Smp" + std::to_string(i));
    set_text(s.output_name, "Smp" + std::to_string(i));
    s.bits = 16;
    s.channels = 1;
    s.encoding = 1;
    s.rate = 44100;
    s.stereo_role = SAMPLE_MONO;
    s.root_key = 60;
    s.data_bytes = 200;
    PRESETDATA& p = bank.presets[i + 1];
    set_text(p.name, prefix + std::to_string(i + 1));
    p.program = uint16_t(i % 128);
    p.bank = uint16_t(i / 128);
    reflist::append_layer(p.layer_list, i);
    LAYERDATA& l = bank.layers[i];
    set_text(l.name, "Layer" + std::to_string(i));
    reflist::append_zone(l.zone_list, i);
    ZONEDATA& z = bank.zones[i];
    z.sample = uint16_t(i);
  }
}

class FakeBankList : public convert::IBankList {
 public:
  std::vector<std::string> texts;
  std::vector<bool> sel;
  int cur = -1;
  explicit FakeBankList(std::vector<std::string> t) : texts(std::move(t)), sel(texts.size(), false) {}
  int count() const override { return int(texts.size()); }
  std::string text(int i) const override { return texts[size_t(i)]; }
  bool selected(int i) const override { return sel[size_t(i)]; }
  void set_selected(int i, bool on) override { sel[size_t(i)] = on; }
  void set_current(int i) override {
    cur = i;
    sel[size_t(i)] = true;
  }
  int current() const override { return cur; }
};

class FakeDialog : public convert::ISaveDialog {
 public:
  std::string answer;  // full path; empty: the folder + the proposed name
  std::string folder;
  bool cancel = false;
  std::vector<convert::SaveDialogRequest> asked;
  bool run(const convert::SaveDialogRequest& r, std::string& chosen) override {
    asked.push_back(r);
    if (cancel) return false;
    chosen = answer.empty() ? folder + r.file_name : answer;
    return true;
  }
};

class FakeClock : public convert::IClock {
 public:
  uint32_t t = 0;
  uint32_t tick_ms() override { return t += 7; }
};

// Records every writer call; optionally writes the file and sets Cancel after a call.
class FakeWriters : public convert::IWriterRegistry {
 public:
  struct Call {
    convert::WriterCall call;
    std::vector<uint32_t> marked_presets;
  };
  std::vector<Call> calls;
  std::vector<std::string> missing;  // keys reported as not built
  FakeProgress* cancel_progress = nullptr;
  size_t cancel_after = 0;
  bool touch_files = false;
  std::set<std::string> failing;  // paths written as a full disk would (ENOSPC)
  bool has(const std::string& key) const override {
    for (const auto& k : missing)
      if (k == key) return false;
    return true;
  }
  formats::WriteResult write(SF2& bank, TForm1State&, convert::WriterCall& c) override {
    Call rec{c, {}};
    for (uint32_t p = 1; p <= bank.preset_count; ++p)
      if (bank.presets[p].export_mark) rec.marked_presets.push_back(p);
    calls.push_back(rec);
    if (failing.count(c.path)) {
      formats::WriteResult r;
      r.error = "Can't write to file " + c.path;
      r.system_error = ENOSPC;
      return r;
    }
    if (touch_files) write_file(c.path, {1});
    // A writer may rename records of the model it writes.
    if (bank.sample_count) set_text(bank.samples[0].name, "renamed by writer");
    if (cancel_progress && calls.size() == cancel_after) cancel_progress->cancel = true;
    formats::WriteResult r;
    r.ok = true;
    r.path = c.path;
    return r;
  }
};

// Model operations over in-memory banks: bank n of the list is built by
// banks[n] into the bank the driver opens it in (an empty function fails to load).
class FakeOps : public convert::IModelOps {
 public:
  std::vector<std::function<void(SF2&)>> banks;
  std::vector<int> opened;
  // The banks whose stereo split is refused, as one of too many samples is.
  std::function<bool(const SF2&)> refuse_split;
  bool open_bank(SF2& bank, TForm1State&, int n, BankExtras&, std::string*) override {
    opened.push_back(n);
    if (n < 0 || size_t(n) >= banks.size() || !banks[size_t(n)]) return false;
    banks[size_t(n)](bank);
    return true;
  }
  bool split_stereo_for_destination(SF2& bank, const std::string&, uint8_t, std::string& refusal) override {
    if (!refuse_split || !refuse_split(bank)) return true;
    refusal = "The bank is too large to split its stereo samples.";
    return false;
  }
  void fetch_sample_for_writer(SF2&, TForm1State&, std::string*, uint16_t, int, int, SAMPLEBUFFERS&) override {}
};

// Everything a driver test needs, on a fresh model of its own.
struct DriverRig {
  HostFixture host;
  SF2& bank = host.bank();
  TempDir tmp;
  TForm1State form;
  FakeBankList banks{{"Alpha.sf2", "Beta.sf2", "Gamma.sf2"}};
  FakeDialog dialog;
  FakeClock clock;
  FakeWriters writers;
  FakeOps ops;
  convert::ConvertEnv env{form, bank, writers, ops, &banks, &dialog, &clock, nullptr, {}, nullptr, {}};
  DriverRig() {
    dialog.folder = tmp.path() + "/";
    form.FLastDir = tmp.path() + "/";
  }
};

}  // namespace vrlp::test
