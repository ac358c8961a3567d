// The Wusikstation data folder comes from the settings file's "DataDirectory"
// value (where the installation keeps it), and the writers see it with a
// trailing slash.
#include <gtest/gtest.h>

#include <fstream>

#include "app/settings_store.h"
#include "app/settings_values.h"
#include "formats/wusik/wusik.h"
#include "tests/support/fakes.h"

TEST(WusikDataFolder, ReadFromTheSettingsFile) {
  vrlp::test::TempDir dir;
  vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
  std::ofstream(store.path(), std::ios::binary) << "datadirectory=/opt/Wusik Data\r\n";
  TForm1Data st;
  SETTINGS s;
  vrlp::load_settings(store, st, s);
  EXPECT_EQ(st.FWusikDataDir, "/opt/Wusik Data");
  EXPECT_EQ(wusik_data_directory(st), "/opt/Wusik Data/");
  TForm1Data none;
  EXPECT_EQ(wusik_data_directory(none), "");
}
