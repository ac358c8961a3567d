// AKAI S1000 disc images opened as the window opens them and their volumes
// converted as Convert does with the volumes selected in the bank list.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/browser/disc_browser.h"
#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "disks/akai_cd.h"
#include "disks/disc_source.h"
#include "tests/convert/convert_fixture.h"
#include "tests/disks/akai_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {

// The program's disc source and AKAI reader go back to their start state.
struct AkaiVolumeReset {
  ~AkaiVolumeReset() {
    disks::main_disc().reset();
    disks::akai_disc().reset();
  }
};

// Opens the image as the window opens one and lists its first partition's
// volumes; the disc stays open for the conversions that follow.
inline void open_akai_image(const TempDir& dir, const std::vector<uint8_t>& image, std::vector<std::string>& volumes) {
  const std::string path = dir.file("disc.iso");
  ASSERT_TRUE(write_file(path, image));
  const browser::ImageOpen opened = browser::open_disc_image(path, 0);
  ASSERT_TRUE(opened.opened);
  ASSERT_EQ(opened.source_format, SOURCE_AKAI_CD);
  SETTINGS settings;
  ASSERT_FALSE(browser::build_disc_tree(SOURCE_AKAI_CD, settings, false, 0).nodes.empty());
  volumes = browser::list_disc_folder(SOURCE_AKAI_CD, settings, 0);
  ASSERT_FALSE(volumes.empty());
}

// Converts the first `selected` volumes listed through key into out, in the
// language (1 Polish).
inline convert::RunResult convert_akai_volume(HostFixture& host, const std::vector<std::string>& volumes,
                                              const std::string& key, const std::string& out, int32_t language = 0,
                                              size_t selected = 1) {
  TForm1State form;
  form.FLanguage = language;
  SF2& bank = host.bank();
  bank.source_format = SOURCE_AKAI_CD;
  form.FDestFormat = key;
  FakeBankList banks{volumes};
  for (size_t v = 0; v < selected && v < volumes.size(); ++v) banks.sel[v] = true;
  FakeDialog dialog;
  dialog.folder = out + "/";
  form.FLastDir = out + "/";
  FakeClock clock;
  convert::ConvertEnv env{form, bank, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock,
                          nullptr, {}, nullptr, {}};
  return convert::convert_selected_banks(env);
}

inline int akai_said_count(const HostFixture& host, const std::string& text) {
  return int(std::count_if(host.progress.status.begin(), host.progress.status.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

inline std::string akai_all_said(const HostFixture& host) {
  std::string text;
  for (const std::string& l : host.progress.status) text += l + "\n";
  return text;
}

// A disc of one S1000 volume "V" holding the samples given and one program
// "ONE" of a keygroup for each sample named (named, not held: a keygroup
// naming a sample that is not on the disc).
struct AkaiOneProgram {
  akai::DiscBuilder disc;
  int partition = disc.add_partition();
  int volume = disc.add_volume(partition, "V", 1);
  void sample(const akai::SampleSpec& s) {
    disc.add_file(partition, volume, s.name, akai::TYPE_S1000_SAMPLE, akai::sample_file(s));
  }
  void program(const std::vector<std::string>& names, const std::string& name = "ONE") {
    akai::ProgramSpec p;
    p.name = name;
    uint8_t key = 36;
    for (const std::string& n : names) {
      akai::KeygroupSpec k;
      k.low_key = key;
      k.high_key = uint8_t(key + 11);
      key = uint8_t(key + 12);
      k.zones = {{n}};
      p.keygroups.push_back(k);
    }
    disc.add_file(partition, volume, name, akai::TYPE_S1000_PROGRAM, akai::program_file(p));
  }
};

inline akai::SampleSpec akai_tone(const std::string& name, size_t words) {
  akai::SampleSpec s;
  s.name = name;
  s.words = akai::ramp(words, -2000, 3);
  return s;
}

}  // namespace vrlp::test
