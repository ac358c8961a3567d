#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/help_files.h"
#include "app/log_file.h"
#include "app/switches.h"
#include "app/ui_texts.h"
#include "model/window_state.h"
#include "tests/support/fakes.h"

namespace {

TEST(Switches, CommandLineWordAndProgramName) {
  struct Case {
    const char* cmd;
    const char* name;
    bool debug, dither, logfile;
  } cases[] = {
      {"", "vrlp", false, false, false},
      {"debug", "vrlp", true, false, false},
      {"-x dither logfile", "vrlp", false, true, true},
      {"LOGFILE", "vrlp", false, false, false},       // the command line is case-sensitive
      {"", "VrlpLogFile", false, false, true},        // the file name is lower-cased first
      {"", "/opt/debug/vrlp", false, false, false},   // only the name, not its folder
      {"nodebugging", "vrlp-Dither", true, true, false},
  };
  for (const auto& c : cases) {
    const auto s = vrlp::read_switches(c.cmd, c.name);
    EXPECT_EQ(s.debug, c.debug) << c.cmd << " / " << c.name;
    EXPECT_EQ(s.dither, c.dither) << c.cmd << " / " << c.name;
    EXPECT_EQ(s.logfile, c.logfile) << c.cmd << " / " << c.name;
  }
}

TEST(UiTexts, BothLanguagesFillTheSameSlots) {
  std::array<std::string, kTextSlots> en, pl;
  vrlp::SetLanguageTexts(en, "english");
  vrlp::SetLanguageTexts(pl, "polski");
  int filled = 0;
  for (int i = 0; i < kTextSlots; ++i) {
    EXPECT_EQ(en[size_t(i)].empty(), pl[size_t(i)].empty()) << i;
    filled += !en[size_t(i)].empty();
  }
  EXPECT_EQ(filled, 305);
  EXPECT_TRUE(en[0].empty());
  for (int i = 404; i < kTextSlots; ++i) EXPECT_TRUE(en[size_t(i)].empty()) << i;
  EXPECT_EQ(en[200], "Cancel");
  EXPECT_EQ(pl[200], "Anuluj");
  EXPECT_EQ(en[222], "Please select a destination format.");
  EXPECT_EQ(pl[222], "Proszę wybrać docelowy format konwersji.");
  EXPECT_EQ(en[1], "&File");
  EXPECT_EQ(pl[1], "Plik");
  EXPECT_EQ(en[144], "The specified file  \"%s\"  already exists in directory.\r\nOverwrite file ?");
  EXPECT_EQ(pl[334], "Zignoruj &wszystkie");
  EXPECT_EQ(en[210], " PARTITION X \\ ");
  EXPECT_EQ(pl[142].substr(0, 41), "Nieznana wersja sterownika SFMAN32.DLL (%");
}

TEST(UiTexts, OtherNamesClearTheTable) {
  std::array<std::string, kTextSlots> t;
  vrlp::SetLanguageTexts(t, "english");
  t[440] = "sound editor";
  vrlp::SetLanguageTexts(t, "polski");
  EXPECT_TRUE(t[440].empty());
  for (const char* name : {"English", "en", ""}) {
    vrlp::SetLanguageTexts(t, name);
    for (const auto& s : t) EXPECT_TRUE(s.empty()) << name;
  }
}

TEST(UiTexts, BrowserLabels) {
  TForm1Data st;
  vrlp::SetLanguageTexts(st.FTexts, "english");
  auto b = vrlp::browser_labels(st, -1, false);
  EXPECT_EQ(b.label3, " Files");
  EXPECT_EQ(b.static3, "Programs");
  EXPECT_EQ(b.static4, "Samples");
  b = vrlp::browser_labels(st, 5, false);
  EXPECT_EQ(b.label3, "ank");
  EXPECT_EQ(b.offset, 6);
  st.FAudioFilter[4] = st.FAudioFilter[6] = 1;
  b = vrlp::browser_labels(st, 2, false);
  EXPECT_EQ(b.label3, "Akai MPC Samples");
  EXPECT_TRUE(b.static3_kept);
  for (int i = 0; i < 7; ++i) st.FAudioFilter[i] = 1;
  EXPECT_EQ(vrlp::browser_labels(st, 2, false).label3, "Audio/Sample");
  st.FLanguage = 1;
  vrlp::SetLanguageTexts(st.FTexts, "polski");
  b = vrlp::browser_labels(st, 1, true);
  EXPECT_EQ(b.label3, " Pliki");
  EXPECT_EQ(b.static3, "Programy");
  EXPECT_EQ(b.label7, "Eksplorator");
  EXPECT_EQ(vrlp::dual_menu_caption(1, true), "Pojedynczy Widok  [~]");
  EXPECT_EQ(vrlp::dual_menu_caption(2, true), "Single View  [~]");
  EXPECT_EQ(vrlp::label3_left(50, 80, 4), -9);  // (50 + 3 - 80) / 2 truncates to -13
}

TEST(LogFile, LineFormatWithInjectedClock) {
  vrlp::test::TempDir dir;
  vrlp::set_log_folder(dir.path());
  vrlp::set_log_clock([] {
    std::tm t{};
    t.tm_year = 2011 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
  });
  g_logfile_switch = 0;
  write_log_line("nothing");
  EXPECT_FALSE(std::filesystem::exists(vrlp::log_file_path()));
  g_logfile_switch = 1;
  write_log_line("export_wave {");
  write_log_line("}\r\n");
  g_logfile_switch = 0;
  std::ifstream in(vrlp::log_file_path(), std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "2011-02-03 04:05:09  export_wave {\r\n2011-02-03 04:05:09  }\r\n\r\n");
  vrlp::set_log_folder({});
}

TEST(HelpFiles, FolderOrderComesBeforeLanguage) {
  vrlp::test::TempDir dir;
  auto touch = [&](const std::string& rel) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(rel)).parent_path());
    std::ofstream(dir.file(rel)) << "x";
  };
  EXPECT_EQ(vrlp::find_help_file(dir.path(), 0), "");
  touch("help/VrLPv3pl.pdf");
  EXPECT_EQ(vrlp::find_help_file(dir.path(), 0), dir.file("help/VrLPv3pl.pdf"));
  touch("doc/VrLPv3pl.chm");
  touch("doc/VrLPv3.html");
  EXPECT_EQ(vrlp::find_help_file(dir.path(), 0), dir.file("doc/VrLPv3.html"));
  EXPECT_EQ(vrlp::find_help_file(dir.path(), 1), dir.file("doc/VrLPv3pl.chm"));
  touch("VrLPv3.chm");
  EXPECT_EQ(vrlp::find_help_file(dir.path(), 1), dir.file("VrLPv3.chm"));
}

}  // namespace
