// The lines of what a file is written without: a sample, named with the
// file, and zones, counted with the noun in the form the count asks for,
// in English and in Polish; each sample told to the conversion as one
// left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/write_failure.h"
#include "platform/host.h"

namespace {

using vrlp::formats::LeftOut;

// Listens to the failures told while it lives, and puts back whoever listened before.
struct CountedFailures : vrlp::IWriteFailures {
  // One path and error code for each failure, in the order they come; the message text is not
  // kept.
  std::vector<std::pair<std::string, int>> told;
  // Read before the constructor's body runs, so it still holds the former listener; the destructor
  // hands that one back.
  vrlp::IWriteFailures* saved = vrlp::host().write_failures;
  CountedFailures() { vrlp::host().write_failures = this; }
  ~CountedFailures() override { vrlp::host().write_failures = saved; }
  void file_failed(const std::string& path, const std::string&, int error) override { told.push_back({path, error}); }
};

TEST(LeftOutLines, ASampleIsNamedWithTheFileInBothLanguages) {
  CountedFailures failures;
  const struct {
    int language;
    // Counted from 0 while the line counts from 1, so 2 reads "#3"; -1 leaves the number out and
    // the line names the sample by its name alone.
    int64_t sample;
    LeftOut why;
    const char* line;
  } cases[] = {
      {0, 2, LeftOut::Unreadable, "Sample #3 'Pad' is left out of \"/o/a.sf2\": its audio could not be read."},
      {1, 2, LeftOut::Unreadable, "Sampel #3 'Pad' pominięto w pliku \"/o/a.sf2\": nie można odczytać jego dźwięku."},
      {0, -1, LeftOut::NotOnDisc, "Sample 'Pad' is left out of \"/o/a.sf2\": it is not on the disc."},
      {1, -1, LeftOut::NotOnDisc, "Sampel 'Pad' pominięto w pliku \"/o/a.sf2\": nie ma go na dysku."},
      {0, 0, LeftOut::NoPlace,
       "Sample #1 'Pad' is left out of \"/o/a.sf2\": none of the zones that play it has a place there."},
      {1, 0, LeftOut::NoPlace,
       "Sampel #1 'Pad' pominięto w pliku \"/o/a.sf2\": żadna ze stref, które go grają, nie ma tam miejsca."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vrlp::formats::sample_left_out(c.language, c.sample, "Pad", "/o/a.sf2", c.why), c.line);
  // One failure told for each of the six cases. Without this check an empty list would pass the
  // loop below untested.
  ASSERT_EQ(failures.told.size(), 6u);
  for (const auto& [path, kind] : failures.told) {
    EXPECT_EQ(path, "/o/a.sf2");
    EXPECT_EQ(kind, vrlp::formats::SAMPLE_LEFT_OUT);
  }
}

TEST(LeftOutLines, ZonesAreCountedInTheFormTheCountAsks) {
  // English only sets 1 apart. Polish has three forms: "strefę" for 1 alone, "strefy" for 2 and
  // 22, "stref" for 5 and 12. 12 ends in 2 and 111 ends in 1, yet both take "stref", so neither
  // the last digit nor the value alone decides.
  const struct {
    int64_t count;
    const char* english;
    const char* polish;
  } cases[] = {
      {1, "1 zone is left out of", "Pominięto 1 strefę w pliku"},
      {2, "2 zones are left out of", "Pominięto 2 strefy w pliku"},
      {5, "5 zones are left out of", "Pominięto 5 stref w pliku"},
      {12, "12 zones are left out of", "Pominięto 12 stref w pliku"},
      {22, "22 zones are left out of", "Pominięto 22 strefy w pliku"},
      {111, "111 zones are left out of", "Pominięto 111 stref w pliku"},
  };
  for (const auto& c : cases) {
    vrlp::formats::ZonesLeftOut z;
    z.count = c.count;
    z.why_en = "no key plays them";
    z.why_pl = "żaden klawisz ich nie gra";
    z.sample = "S2";
    z.key_low = 36;
    z.key_high = 47;
    // The upper velocity is not set here, yet the lines expected below end in 127.
    z.vel_low = 1;
    // Both reasons are filled in; the language, 0 or 1, picks which one is written, along with the
    // rest of the wording.
    EXPECT_EQ(vrlp::formats::zones_left_out(0, "/o/a.sth", z),
              std::string(c.english) + " \"/o/a.sth\": no key plays them (the first: 'S2', keys 36 - 47, velocities 1 - 127).");
    EXPECT_EQ(vrlp::formats::zones_left_out(1, "/o/a.sth", z),
              std::string(c.polish) + " \"/o/a.sth\": żaden klawisz ich nie gra (pierwsza: 'S2', klawisze 36 - 47, "
                                      "dynamika 1 - 127).");
  }
}

}  // namespace
