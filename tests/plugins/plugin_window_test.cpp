// The plug-in window's logic on the test plug-in without an editor (30
// parameters, 70 programs): pages and scrolling of the parameter view,
// dragging a value bar, the programs menu and its commands.
#include "plugins/plugin_window.h"

#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace vrlp::test {
namespace {

using namespace vst;
using Calls = std::vector<std::string>;

class PluginWindowTest : public PluginTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open(test_plugin("VrlpGeneric")));
    ASSERT_EQ(host.plugin.params.param_count(), 30);
  }
  ParameterView& view() { return host.plugin.params; }
};

TEST_F(PluginWindowTest, PageDownStopsAtTheLastFullPage) {
  size_parameter_view(view(), 252);
  EXPECT_EQ(view().param_page, 10);
  const int32_t after_page_down[] = {10, 20, 20};
  for (int32_t expected : after_page_down) {
    scroll_parameter_view(view(), ScrollCode::PageDown);
    EXPECT_EQ(view().param_scroll, expected);
  }
  // Rows as many as fit plus one: parameters 20 .. 29, then the grey rest.
  std::vector<ParameterRow> rows = layout_parameter_rows(view(), 500, 252);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0].parameter, 20);
  EXPECT_EQ(rows[9].parameter, 29);
  EXPECT_EQ(rows[10].parameter, -1);
  EXPECT_EQ(rows[10].top, 250);
  EXPECT_FALSE(view().records[19].visible);
  EXPECT_TRUE(view().records[29].visible);
  EXPECT_EQ((std::vector<int32_t>(view().records[21].rect, view().records[21].rect + 4)),
            (std::vector<int32_t>{200, 27, 500, 50}));

  // Moves of every kind stay within 0 .. count - page.
  const struct {
    ScrollCode code;
    int32_t thumb, expected;
  } moves[] = {{ScrollCode::LineDown, 0, 20}, {ScrollCode::LineUp, 0, 19}, {ScrollCode::PageUp, 0, 9},
               {ScrollCode::PageUp, 0, 0},    {ScrollCode::LineUp, 0, 0},  {ScrollCode::Track, 25, 20},
               {ScrollCode::Track, 7, 7}};
  for (const auto& m : moves) {
    scroll_parameter_view(view(), m.code, m.thumb);
    EXPECT_EQ(view().param_scroll, m.expected) << int(m.code) << " " << m.thumb;
  }
  // A taller window shows more rows; the first row moves back to keep a page full.
  scroll_parameter_view(view(), ScrollCode::Track, 20);
  size_parameter_view(view(), 502);
  EXPECT_EQ(view().param_page, 20);
  EXPECT_EQ(view().param_scroll, 10);
}

TEST_F(PluginWindowTest, FewerParametersThanRowsCannotScroll) {
  host.vst_close();
  ASSERT_TRUE(open(test_plugin("VrlpSynth")));
  size_parameter_view(view(), 252);
  scroll_parameter_view(view(), ScrollCode::PageDown);
  scroll_parameter_view(view(), ScrollCode::LineDown);
  EXPECT_EQ(view().param_scroll, 0);
}

TEST_F(PluginWindowTest, DraggingABarSetsTheValueAndShowsThePluginsText) {
  size_parameter_view(view(), 252);
  scroll_parameter_view(view(), ScrollCode::LineDown);  // row 0 shows parameter 1
  layout_parameter_rows(view(), 500, 252);
  vrlp_plugin_calls_clear();

  // The bar of row 0 spans x 200 .. 500, y 2 .. 25 (exclusive): its left end is 0.0.
  EXPECT_TRUE(press_parameter(host, 200, 10));
  EXPECT_EQ(view().param_drag, 1);
  EXPECT_FLOAT_EQ(view().records[1].value, 0.0f);
  EXPECT_EQ(view().records[1].display, "0.00");
  // The same x again sets nothing; past the right end is 1.0; the middle 0.5.
  EXPECT_FALSE(drag_parameter(host, 200));
  EXPECT_TRUE(drag_parameter(host, 900));
  EXPECT_FLOAT_EQ(view().records[1].value, 1.0f);
  EXPECT_EQ(view().records[1].display, "1.00");
  EXPECT_TRUE(drag_parameter(host, 200 + 11 + 138));
  EXPECT_EQ(view().records[1].display, "0.50");
  EXPECT_EQ(view().records[1].name, "Tune");
  EXPECT_EQ(plugin_calls("setParameter"),
            (Calls{"setParameter 1 0.0000", "setParameter 1 1.0000", "setParameter 1 0.5000"}));
  release_parameter(host);
  EXPECT_EQ(view().param_drag, -1);
  EXPECT_FALSE(drag_parameter(host, 300));

  // Presses on the name cells, on a row's separator lines or below the rows start no drag.
  vrlp_plugin_calls_clear();
  for (auto [x, y] : {std::pair{150, 10}, std::pair{300, 2}, std::pair{300, 25}, std::pair{300, 290}}) {
    EXPECT_FALSE(press_parameter(host, x, y)) << x << "," << y;
    EXPECT_EQ(view().param_drag, -1);
  }
  EXPECT_TRUE(plugin_calls("setParameter").empty());
}

TEST_F(PluginWindowTest, SeventyProgramsFillThreeMenuColumns) {
  std::vector<ProgramMenuItem> items = program_menu_items(host.plugin);
  ASSERT_EQ(items.size(), 70u);
  std::vector<int> columns;
  for (const ProgramMenuItem& item : items) {
    if (columns.empty() || item.new_column) columns.push_back(0);
    ++columns.back();
  }
  EXPECT_EQ(columns, (std::vector<int>{32, 32, 6}));
  EXPECT_EQ(items[0].text, "001: Init");
  EXPECT_EQ(items[69].text, "070: Prog 70");
  EXPECT_EQ(items[69].command, 2069);
  EXPECT_TRUE(items[0].checked);
  EXPECT_FALSE(items[1].checked);
}

TEST_F(PluginWindowTest, MenuCommandsSelectProgramsWithinTheList) {
  const VstHost::WindowCommands c = host.window_commands();
  vrlp_plugin_calls_clear();
  // Table: command, then the current program after it; every change is one effSetProgram.
  const struct {
    int32_t command, current;
    bool changes;
  } steps[] = {{c.previous, 0, false}, {c.next, 1, true},      {2069, 69, true},
               {c.next, 69, false},    {c.previous, 68, true}, {2000, 0, true}};
  int32_t changes = 0;
  for (const auto& s : steps) {
    EXPECT_TRUE(plugin_window_command(host, s.command));
    EXPECT_EQ(host.plugin.current_program, s.current) << s.command;
    changes += s.changes;
    EXPECT_EQ(plugin_calls("effSetProgram").size(), size_t(changes)) << s.command;
  }
  EXPECT_EQ(host.plugin.program_title, "001: Init");
  EXPECT_TRUE(program_menu_items(host.plugin)[0].checked);
  EXPECT_FALSE(plugin_window_command(host, 2070));  // no program 70
  EXPECT_FALSE(plugin_window_command(host, 1087));  // the rack's number
  EXPECT_TRUE(plugin_window_command(host, c.close));
  EXPECT_EQ(host.plugin.window, nullptr);
  EXPECT_TRUE(host.plugin.loaded());
}

TEST_F(PluginWindowTest, ProgramsAfterABankFileAreReadAgain) {
  // A cancelled dialog changes nothing; a chosen file's folder is kept.
  dialogs.answer.clear();
  host.plugin.current_program = 3;
  EXPECT_TRUE(plugin_window_command(host, host.window_commands().load_bank));
  EXPECT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].title, "Load FXB Bank");
  EXPECT_EQ(host.plugin.current_program, 3);

  // An unreadable file: the message box carries the host's caption.
  host.caption = "VSTi Converter 1.0";
  dialogs.answer = {"/nonexistent/x.fxb"};
  EXPECT_TRUE(plugin_window_command(host, host.window_commands().load_bank));
  ASSERT_EQ(services.message_box.shown.size(), 1u);
  EXPECT_EQ(services.message_box.shown[0].caption, "VSTi Converter 1.0");
  EXPECT_EQ(host.program_bank_dir(), "/nonexistent/");
}

// A plug-in nobody here wrote (Debian's dpf-plugins-vst): the ends of a bar
// give it 0.0 and 1.0, and the row shows the texts it gives for them.
TEST_F(PluginWindowTest, ARealPluginTakesTheBarsEnds) {
  host.vst_close();
  windows.embed = false;  // no display: its editor is not opened
  ASSERT_TRUE(open("/usr/lib/vst/3BandEQ-vst.so"));
  AEffect* e = host.plugin.effect;
  size_parameter_view(view(), 252);
  layout_parameter_rows(view(), 500, 252);
  ASSERT_TRUE(press_parameter(host, 150 + 50, 12));
  EXPECT_EQ(e->getParameter(e, 0), 0.0f);
  const std::string low = view().records[0].display;
  ASSERT_TRUE(drag_parameter(host, 640));
  EXPECT_EQ(e->getParameter(e, 0), 1.0f);
  const std::string high = view().records[0].display;
  char text[256] = {};
  host.dispatch(effGetParamDisplay, 0, 0, text);
  EXPECT_EQ(high, trim_blanks(text));
  EXPECT_FALSE(low.empty());
  EXPECT_NE(low, high);
}

TEST_F(PluginWindowTest, NothingHappensWithoutAPlugin) {
  host.vst_close();
  vrlp_plugin_calls_clear();
  EXPECT_FALSE(plugin_window_command(host, host.window_commands().next));
  EXPECT_FALSE(press_parameter(host, 300, 10));
  send_wheel(host, 120);
  EXPECT_EQ(vrlp_plugin_call_count(), 0);
}

}  // namespace
}  // namespace vrlp::test
