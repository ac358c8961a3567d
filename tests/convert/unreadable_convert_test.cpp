// A bank that cannot be read is never converted as an empty bank: the
// conversion says it failed and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/browser/bank_click.h"
#include "app/convert/driver.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

TEST(ConvertUnreadable, AnEmptyOrTextBankSaysItFailedAndWritesNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"zero.sf2", {}}, {"text.sf2", std::vector<uint8_t>(16, 'a')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture host;
    SF2& sf2 = host.bank();
    TempDir tmp;
    const std::string bank = tmp.file(c.name), out = tmp.file("out");
    ASSERT_TRUE(write_file(bank, c.bytes));
    std::filesystem::create_directory(out);
    // Clicked first, as a user would, then converted.
    TForm1State form;
    sf2.source_format = SOURCE_SF2;
    form.FPathList.push_back({false, bank});
    browser::bank_click(host.document, form, 0, false, [](int) { return std::string("text"); });
    form.FDestFormat = "sf2Bank";
    FakeBankList banks{{c.name}};
    banks.sel[0] = true;
    FakeDialog dialog;
    dialog.answer = out + "/out.sf2";
    FakeClock clock;
    convert::ConvertEnv env{form, sf2, convert::program_writers(), convert::model_ops(), &banks, &dialog, &clock, nullptr, {}, nullptr, {}};
    const auto r = convert::convert_selected_banks(env);
    EXPECT_FALSE(r.ran);
    ASSERT_EQ(host.message_box.shown.size(), 1u);
    EXPECT_NE(host.message_box.shown[0].text.find("could not be read"), std::string::npos);
    EXPECT_NE(host.message_box.shown[0].text.find(c.name), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
}

}  // namespace
}  // namespace vrlp::test
