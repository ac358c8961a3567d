// The main window's auditions: the DirectMusic port playing the selected
// preset from the on-screen keyboard and from MIDI input (rendered offline
// by the synthesiser), and the SoundFont card taking the preset into bank
// 120 with its MIDI output opened on a fake port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>

#include "app/audition/audition_bank.h"
#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "formats/dls_giga/dls.h"
#include "formats/open_bank.h"
#include "model/bank_model.h"
#include "model/temp_folder.h"
#include "platform/midi/fake_driver.h"
#include "platform/synth/soft_synth.h"
#include "platform/synth/soundfont_card.h"
#include "tests/devices/device_support.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"
#include "tests/support/window_app.h"

namespace {
using namespace vrlp::test;
namespace syn = vrlp::synth;

using vrlp::test::app;

constexpr double kRate = 44100;
constexpr uint32_t kSampleRate = 44000;  // 100 frames a cycle of 440 Hz

// Two presets on one looped 440 Hz sine rooted at key 69: "Sine" (bank 3,
// program 7, every key) and "Low" (keys 36 to 48 only).
std::vector<uint8_t> two_preset_bank() {
  SfBank b;
  b.samples = {{"Sine", sine(440, kSampleRate, 4400), kSampleRate, 69, 0, 100, 4400, 0, 1}};
  b.instruments = {{"Sine", {{{GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}},
                   {"Low", {{{GEN_KEY_RANGE, range(36, 48)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Sine", 7, 3, {{{GEN_INSTRUMENT, 0}}}, {}}, {"Low", 1, 0, {{{GEN_INSTRUMENT, 1}}}, {}}};
  return b.build();
}

std::vector<float> render(syn::Engine& engine, double seconds) {
  std::vector<float> out(size_t(seconds * kRate) * 2);
  engine.render(out.data(), uint32_t(out.size() / 2));
  return out;
}

class AuditionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    vrlp::set_data_folder_override(data_.path());
    old_driver_ = vrlp::midi::Devices::instance().set_driver(driver_);
    saved_synth_ = dmusic.synth;
    dmusic.synth = &synth_;
    create_forms();
    // The forms install their own boxes: boxes are recorded, never shown.
    vrlp::host().message_box = &host_.message_box;
    Form1->resize(1100, 700);
    Form1->Show();
    app().processEvents();
    ASSERT_TRUE(write_file(data_.file("two.sf2"), two_preset_bank()));
  }
  void TearDown() override {
    Form1->FormDestroy();
    destroy_forms();
    dmusic.synth = saved_synth_;
    dmusic.meter.clear();
    vrlp::midi::Devices::instance().set_driver(old_driver_);
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }

  // Opens the bank in the window with the keyboard shown and selects preset p.
  void open_and_select(int32_t real_time_sampler, int preset) {
    TForm1& f = *Form1;
    f.FActiveKeyboard = 1;
    f.settings.RealTimeSampler = real_time_sampler;
    f.FormResize();
    ASSERT_TRUE(f.PanelKey->Visible());
    f.FPathList = {{false, data_.file("two.sf2")}};
    f.FBankPath = data_.file("two.sf2");
    f.ClearLists();
    std::string error;
    ASSERT_TRUE(open_bank(f.Document(), f, 0, &error)) << error;
    f.RebuildPresetTree();
    f.RebuildSampleList();
    select(preset);
  }
  // Selects the preset node of model preset p (the tree shows them by bank and program).
  void select(int preset) {
    vcl::TTreeNode* node = nullptr;
    for (int i = 0; i < Form1->TreeView2->RootCount(); ++i)
      if (Form1->TreeView2->TopItem(i)->Data == preset) node = Form1->TreeView2->TopItem(i);
    ASSERT_NE(node, nullptr);
    Form1->TreeView2->SetSelected(node);
    app().processEvents();
  }
  static int output_index(const std::string& name) {
    for (const MidiDeviceEntry& e : Form1->FMidiOutDevices)
      if (e.name == name) return e.id;
    return -1;
  }

  HostFixture host_;
  TempDir data_;
  std::shared_ptr<vrlp::midi::FakeDriver> driver_ =
      std::make_shared<vrlp::midi::FakeDriver>(std::vector<std::string>{"Keys In"}, std::vector<std::string>{"Synth Out"});
  std::shared_ptr<vrlp::midi::Driver> old_driver_;
  syn::SoftSynth synth_{vrlp::audio::OutputDevice{}};
  syn::SoftSynth* saved_synth_ = nullptr;
};

TEST_F(AuditionWindow, DirectMusicPlaysTheSelectedPresetFromTheKeyboardAndMidiInput) {
  TForm1& f = *Form1;
  f.FMidiInDevice = 0;
  open_and_select(1, 1);
  ASSERT_EQ(dmusic.loaded, 1) << (host_.message_box.shown.empty() ? "" : host_.message_box.shown.back().text);
  EXPECT_TRUE(dmusic.is_ready());
  EXPECT_EQ(f.FAuditionPreset, 1);
  // The collection was written in the private folder under the run's name,
  // and is gone once the synthesiser holds it; the model kept its numbers.
  EXPECT_EQ(dmusic.dls_path, vrlp::private_temp_folder() + vrlp::audition::dls_file_name(dmusic.run_id));
  EXPECT_FALSE(std::filesystem::exists(dmusic.dls_path));
  EXPECT_EQ(f.Bank().presets[1].bank, 3);
  EXPECT_EQ(f.Bank().presets[1].program, 7);
  EXPECT_EQ(f.FKeyboardLocked, 0);
  EXPECT_EQ(f.FKeysInPreset[0] + f.FKeysInPreset[69] + f.FKeysInPreset[127], 3);
  EXPECT_TRUE(f.KeyboardActive());

  // A press on A of octave 5 plays 440 Hz at the velocity of its height.
  f.FKeyboardScroll = 84 * 5;
  ASSERT_EQ(f.KeyAt(66, 60), 69);
  f.PaintBox3MouseDown(vcl::TMouseButton::mbLeft, 0, 66, 60);
  EXPECT_EQ(f.FKbdNote, 69);
  EXPECT_EQ(f.FKeysDown[69], 1);
  EXPECT_EQ(dmusic.meter.last_velocity, 60 * 127 / 61);
  std::vector<float> sound = render(*synth_.engine(), 0.6);
  EXPECT_GT(rms_left(sound, 4410), 0.01);
  EXPECT_NEAR(pitch_left(sound, kRate, 4410), 440.0, 2.0);
  f.PaintBox3MouseUp(vcl::TMouseButton::mbLeft, 0, 66, 60);
  EXPECT_EQ(f.FKbdNote, -1);
  EXPECT_EQ(dmusic.meter.last_velocity, 0);
  synth_.engine()->all_sound_off();
  render(*synth_.engine(), 0.2);

  // MIDI input: opened by the audition, started when its open arrives;
  // notes of any channel sound, a controller lights the lamp and plays nothing.
  ASSERT_TRUE(f.FMidiIn && f.FMidiIn->is_open());
  app().processEvents();
  ASSERT_TRUE(driver_->inject(0, {0x94, 69, 100}));
  app().processEvents();
  EXPECT_EQ(f.FKeysDown[69], 1);
  EXPECT_EQ(f.LampkaIn->Color(), vcl::RGBColor(255, 0, 0));
  EXPECT_GT(rms_left(render(*synth_.engine(), 0.3), 4410), 0.01);
  ASSERT_TRUE(driver_->inject(0, {0x94, 69, 0}));  // note-on with velocity 0 releases
  app().processEvents();
  EXPECT_EQ(f.FKeysDown[69], 0);
  f.TimerNoteTimer();
  EXPECT_EQ(f.LampkaIn->Color(), vcl::RGBColor(0, 119, 6));

  // With the instrument sampler's window open the notes go to it alone.
  std::vector<int> heard;
  f.FSamplerMidi = [&](int s, int d1, int d2) { heard = {s, d1, d2}; };
  ASSERT_TRUE(driver_->inject(0, {0x90, 64, 90}));
  app().processEvents();
  EXPECT_EQ(heard, (std::vector<int>{0x90, 64, 90}));
  EXPECT_EQ(f.FKeysDown[64], 0);
  f.FSamplerMidi = nullptr;

  // Another preset: the port releases the old one before loading the new.
  select(2);
  EXPECT_EQ(dmusic.loaded, 1);
  EXPECT_EQ(f.FAuditionPreset, 2);
  EXPECT_EQ(f.FKeysInPreset[35] + f.FKeysInPreset[49], 0);
  EXPECT_EQ(f.FKeysInPreset[36] + f.FKeysInPreset[48], 2);
}

// A synthesiser on a clock the test steps, and whose output it can take
// away, in place of the window's while the test runs.
struct HeardSynth {
  vrlp::audio::NullClock clock;
  syn::SoftSynth synth{clock.device()};
  syn::SoftSynth* was = dmusic.synth;
  HeardSynth() { dmusic.synth = &synth; }
  ~HeardSynth() { dmusic.synth = was; }
};

// The synthesiser's output goes away (its sound server stopped): the key
// that finds it gone says so once, in the window's language, as lost; keys
// pressed meanwhile say nothing more; the key pressed once it is back plays
// through it, and a later loss is said again.
TEST_F(AuditionWindow, ASynthOutputLostIsToldOnceAtTheKeyThatFindsItAndAgainAfterItCameBack) {
  TForm1& f = *Form1;
  HeardSynth heard;
  vrlp::audio::NullClock& clock = heard.clock;
  f.FLanguage = 1;
  open_and_select(1, 1);
  ASSERT_EQ(dmusic.loaded, 1) << (host_.message_box.shown.empty() ? "" : host_.message_box.shown.back().text);
  const size_t boxes = host_.message_box.shown.size();
  f.FKeyboardScroll = 84 * 5;
  ASSERT_EQ(f.KeyAt(66, 60), 69);
  auto key = [&] {
    f.PaintBox3MouseDown(vcl::TMouseButton::mbLeft, 0, 66, 60);
    f.PaintBox3MouseUp(vcl::TMouseButton::mbLeft, 0, 66, 60);
    app().processEvents();
  };
  key();
  EXPECT_TRUE(clock.advance(512));
  EXPECT_EQ(host_.message_box.shown.size(), boxes);

  clock.go_away();
  EXPECT_FALSE(clock.advance(512));
  for (int press = 0; press < 3; ++press) key();
  ASSERT_EQ(host_.message_box.shown.size(), boxes + 1);
  EXPECT_EQ(host_.message_box.shown.back().text,
            "Utracono wyjście audio: jego serwer dźwięku lub sterownik przestał działać.");

  clock.come_back();
  key();
  EXPECT_TRUE(clock.advance(512));
  EXPECT_EQ(host_.message_box.shown.size(), boxes + 1);

  clock.go_away();
  key();
  key();
  EXPECT_EQ(host_.message_box.shown.size(), boxes + 2);
  clock.come_back();
}

// A key held when the synthesiser's output goes away: its voice ends with
// the output, so the read-out falls to no voices instead of keeping the
// key's for good, and the note does not sound again when the output is
// back: the next key is the only voice then.
TEST_F(AuditionWindow, AKeyHeldWhenTheOutputGoesEndsItsVoice) {
  TForm1& f = *Form1;
  HeardSynth heard;
  vrlp::audio::NullClock& clock = heard.clock;
  open_and_select(1, 1);
  ASSERT_EQ(dmusic.loaded, 1) << (host_.message_box.shown.empty() ? "" : host_.message_box.shown.back().text);
  f.FKeyboardScroll = 84 * 5;
  ASSERT_EQ(f.KeyAt(66, 60), 69);
  auto voices = [&] {
    f.Timer1Timer();
    return f.Label6->text().toStdString();
  };
  f.PaintBox3MouseDown(vcl::TMouseButton::mbLeft, 0, 66, 60);
  app().processEvents();
  ASSERT_TRUE(clock.advance(512));
  EXPECT_EQ(voices(), "Polyphony: 1");

  clock.go_away();
  EXPECT_FALSE(clock.advance(512));
  f.PaintBox3MouseUp(vcl::TMouseButton::mbLeft, 0, 66, 60);
  app().processEvents();
  EXPECT_EQ(voices(), "Polyphony: 0");
  EXPECT_EQ(voices(), "Polyphony: 0");

  clock.come_back();
  f.PaintBox3MouseDown(vcl::TMouseButton::mbLeft, 0, 66, 60);
  app().processEvents();
  ASSERT_TRUE(clock.advance(512));
  EXPECT_EQ(voices(), "Polyphony: 1");
  f.PaintBox3MouseUp(vcl::TMouseButton::mbLeft, 0, 66, 60);
  app().processEvents();
}

// As a user meets it: the keyboard switched on by its button, the bank
// loaded by a click in the bank list, then a preset clicked in the preset
// tree. The preset is auditioned, its keys are marked, and a key sounds.
TEST_F(AuditionWindow, AClickedPresetPlaysFromTheKeyboardSwitchedOnBeforeTheBankWasLoaded) {
  TForm1& f = *Form1;
  ASSERT_EQ(f.settings.RealTimeSampler, 1);  // the program's default: the synthesiser port
  f.SpeedButton3->click();
  ASSERT_EQ(f.FActiveKeyboard, 1);
  ASSERT_TRUE(f.PanelKey->Visible());
  f.FPathList = {{false, data_.file("two.sf2")}};
  f.ListBox1->addItem("two.sf2");
  f.ListBox1->SetItemIndex(0);
  f.ListBox1Click();
  app().processEvents();
  ASSERT_EQ(f.TreeView2->RootCount(), 2);

  vcl::TTreeView* tree = f.TreeView2;
  QTreeWidgetItem* sine = nullptr;
  for (int i = 0; i < tree->RootCount(); ++i)
    if (tree->TopItem(i)->Data == 1) sine = tree->TopItem(i);
  ASSERT_NE(sine, nullptr);
  const QPoint at = tree->visualItemRect(sine).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &release);
  app().processEvents();
  EXPECT_EQ(f.FCurPreset, 1);
  ASSERT_EQ(dmusic.loaded, 1) << (host_.message_box.shown.empty() ? "" : host_.message_box.shown.back().text);
  EXPECT_TRUE(f.KeyboardActive());
  EXPECT_EQ(f.FKeyboardLocked, 0);
  EXPECT_EQ(f.FKeysInPreset[0] + f.FKeysInPreset[69] + f.FKeysInPreset[127], 3);

  f.FKeyboardScroll = 84 * 5;
  f.PaintBox3MouseDown(vcl::TMouseButton::mbLeft, 0, 66, 60);
  const std::vector<float> sound = render(*synth_.engine(), 0.6);
  EXPECT_GT(rms_left(sound, 4410), 0.01);
  EXPECT_NEAR(pitch_left(sound, kRate, 4410), 440.0, 2.0);
  f.PaintBox3MouseUp(vcl::TMouseButton::mbLeft, 0, 66, 60);
  synth_.engine()->all_sound_off();
}

TEST_F(AuditionWindow, CancellingTheCollectionLeavesNothingLoaded) {
  // The writer's pump runs after each sample: a cancel there stops the write.
  class Cancelling : public IDMusicWindow {
    void pump() override { DLS::abort_audition = 1; }
  } cancel;
  IDMusicWindow* saved = dmusic.window;
  open_and_select(0, 1);  // card mode: nothing is loaded into the port on selection
  dmusic.window = &cancel;
  dmusic.load_instrument(1);
  dmusic.window = saved;
  EXPECT_EQ(dmusic.loaded, 0);
  EXPECT_EQ(dmusic.dls_ready, 0);
  EXPECT_EQ(DLS::abort_audition, 0);
  EXPECT_FALSE(std::filesystem::exists(dmusic.dls_path));
}

TEST_F(AuditionWindow, TheCardTakesThePresetIntoBank120AndPlaysThroughItsMidiOutput) {
  TForm1& f = *Form1;
  ASSERT_FALSE(f.FSoundFontDevices.empty());
  const int out = output_index("Synth Out");
  ASSERT_GE(out, 0);
  f.FSoundFontDevices[0].extra = out;  // the card is heard on the fake port
  f.FSynthDevice = 0;
  f.FSfCardAudition = 1;
  open_and_select(0, 1);
  EXPECT_EQ(f.FCardBankLoaded, 1) << (host_.message_box.shown.empty() ? "" : host_.message_box.shown.back().text);
  EXPECT_TRUE(syn::sound_font_card().bank_loaded(120));
  EXPECT_FALSE(std::filesystem::exists(vrlp::private_temp_folder() + "_temp.sf2"));
  EXPECT_EQ(f.FKeyboardLocked, 0);
  // The output opened with bank 120, program 0, the volume and no effects.
  const std::vector<std::vector<uint8_t>> opening = {{0xB0, 0, 120}, {0xB0, 32, 0}, {0xC0, 0},
                                                     {0xB0, 7, uint8_t(f.settings.MidiVolume)},
                                                     {0xB0, 91, 0}, {0xB0, 93, 0}};
  std::vector<std::vector<uint8_t>> sent = driver_->sent(0);
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(std::vector<std::vector<uint8_t>>(sent.begin(), sent.begin() + 6), opening);

  // The keyboard plays on the card's channel 1.
  f.FKeyboardScroll = 84 * 5;
  f.PaintBox3MouseDown(vcl::TMouseButton::mbLeft, 0, 66, 60);
  f.PaintBox3MouseUp(vcl::TMouseButton::mbLeft, 0, 66, 60);
  sent = driver_->sent(0);
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[6], (std::vector<uint8_t>{0x90, 69, 124}));
  EXPECT_EQ(sent[7][0] & 0xF0, 0x80);
  EXPECT_EQ(sent[7][1], 69);

  // A second audition silences the card first; a load that fails is not
  // counted as loaded and says so.
  f.FSoundFontDevices[0].id = 5;  // no such device: the manager refuses the load
  select(2);
  sent = driver_->sent(0);
  ASSERT_GE(sent.size(), 9u);
  EXPECT_EQ(sent[8], (std::vector<uint8_t>{0xB0, 120, 0}));
  EXPECT_EQ(f.FCardBankLoaded, 0);
  ASSERT_FALSE(host_.message_box.shown.empty());
  EXPECT_NE(host_.message_box.shown.back().text.find("Unable to load soundfont"), std::string::npos);
  f.FSoundFontDevices[0].id = 0;
  f.PaintBox3MouseDown(vcl::TMouseButton::mbLeft, 0, 66, 60);
  EXPECT_EQ(driver_->sent(0).size(), sent.size());
  f.PaintBox3MouseUp(vcl::TMouseButton::mbLeft, 0, 66, 60);
  syn::sound_font_card().clear_bank(0, syn::BankLocation{120, 0});
}

TEST_F(AuditionWindow, TheKeyboardIsDrawnInactiveUntilSomethingIsAuditioned) {
  TForm1& f = *Form1;
  f.FActiveKeyboard = 1;
  f.FormResize();
  ASSERT_TRUE(f.PanelKey->Visible());
  ASSERT_GE(f.PaintBox3->ClientWidth(), 200);
  // The pixel shown for column x of octave o of the keyboard picture, and
  // the pixel of picture `resource` there.
  auto shown = [&](int x, int y) { return f.PaintBox3->Backing().pixel(x, y); };
  auto picture = [&](int resource, int x, int y) { return f.Image30x[resource - 301]->Picture().image().pixel(x, y); };
  const int scroll = 84 * 5;  // middle C at the left edge
  f.FKeyboardScroll = scroll;
  f.FKeysDown[61] = 1;  // arrived from MIDI input
  f.FKeysInPreset[62] = 1;
  f.PaintBox3Paint();
  EXPECT_EQ(shown(11, 20), picture(304, 11, 20));  // no key state while inactive
  EXPECT_NE(picture(304, 11, 20), picture(303, 11, 20));

  f.FCardBankLoaded = 1;
  f.PaintBox3Paint();
  EXPECT_EQ(shown(11, 20), picture(303, 11, 20));  // C sharp pressed
  EXPECT_EQ(shown(18, 60), picture(306, 18, 60));  // D highlighted
  EXPECT_EQ(shown(30, 60), picture(301, 30, 60));  // E as it is
  dmusic.alt_key_pictures = 1;
  f.PaintBox3Paint();
  EXPECT_EQ(shown(18, 60), picture(302, 18, 60));
  dmusic.alt_key_pictures = 0;

  // Scrolled to the end: the keyboard stops at G 127 without a gap.
  int position = 5000;
  f.ScrollBar1Scroll(vcl::TScrollCode::scTrack, position);
  EXPECT_EQ(position, 901 - f.PaintBox3->Width());
  f.FKeysDown[127] = 1;
  f.PaintBox3Paint();
  const int end = 896 - position;  // where the picture's right end is shown
  EXPECT_EQ(shown(end + 4, 60), picture(303, 32 + 4, 60));
  EXPECT_EQ(f.KeyAt(end - 3, 20), 127);
  EXPECT_EQ(f.KeyAt(end - 10, 20), 126);
  f.FCardBankLoaded = 0;
  f.FKeysDown.fill(0);
  f.FKeysInPreset.fill(0);
}

// The velocity meter is drawn at the foot of the panel as the window shows
// it, under the key map: a key played at velocity 124 lights its first step.
TEST_F(AuditionWindow, TheVelocityMeterIsSeenUnderTheKeyMap) {
  TForm1& f = *Form1;
  open_and_select(1, 1);
  ASSERT_EQ(dmusic.loaded, 1);
  f.FKeyboardScroll = 84 * 5;
  f.PaintBox3MouseDown(vcl::TMouseButton::mbLeft, 0, 66, 60);
  ASSERT_EQ(dmusic.meter.last_velocity, 60 * 127 / 61);
  app().processEvents();
  const QImage seen = f.Panel1->grab().toImage();
  const int W = f.Panel1->ClientWidth(), H = f.Panel1->ClientHeight();
  // The first step spans x = 40 .. 40 + (W - 40) x 16 / 128, the rows H - 11 .. H - 1.
  const int x = 40 + (W - 40) * 8 / 128;
  for (int y : {H - 10, H - 2})
    EXPECT_EQ(vcl::from_qcolor(QColor(seen.pixel(x, y))), vcl::RGBColor(127, 127, 255)) << y;
  f.PaintBox3MouseUp(vcl::TMouseButton::mbLeft, 0, 66, 60);
}

TEST_F(AuditionWindow, DevicesInUseAndPortErrorsAreExplained) {
  TForm1& f = *Form1;
  f.FMidiInDevice = 0;
  driver_->fail_next_open(vrlp::devices::MMSYSERR_ALLOCATED);
  f.OpenMidiIn();
  EXPECT_FALSE(f.FMidiIn);
  ASSERT_FALSE(host_.message_box.shown.empty());
  EXPECT_EQ(host_.message_box.shown.back().text, f.Text(149));
  driver_->fail_next_open(vrlp::devices::MMSYSERR_ERROR);
  f.OpenMidiIn();
  EXPECT_EQ(host_.message_box.shown.back().text, f.Text(151));
  f.OpenMidiIn();
  EXPECT_TRUE(f.FMidiIn && f.FMidiIn->is_open());
  f.CloseMidiIn();
  EXPECT_FALSE(f.FMidiIn);

  EXPECT_EQ(DMUSIC::error_text(0x88781114, "Getting Instrument"),
            "Getting Instrument:\r\nDirectMusic Error: 88781114h\r\n\r\n"
            "No instrument in the collection matches the patch number.");
  EXPECT_EQ(DMUSIC::error_text(0x80070057, "Loading Collection"),
            "Loading Collection:\r\nDirectMusic Error: 80070057h\r\n\r\n");
  const struct {
    uint32_t cpu, voices;
    int language;
    const char *cpu_text, *voices_text;
    bool cpu_alert, voices_alert;
  } cases[] = {
      {8999, 59, 0, "CPU: 89.99 %", "Polyphony: 59", false, false},
      {9000, 60, 1, "CPU: 90.00 %", "Polifonia: 60", true, true},
  };
  for (const auto& c : cases) {
    const DMUSIC::Readout r = DMUSIC::readout(c.cpu, c.voices, c.language);
    EXPECT_EQ(r.cpu, c.cpu_text);
    EXPECT_EQ(r.voices, c.voices_text);
    EXPECT_EQ(r.cpu_alert, c.cpu_alert);
    EXPECT_EQ(r.voices_alert, c.voices_alert);
  }
}


// Loading a preset into the port handles window messages while it writes the
// collection; a selection made meanwhile (a key press waiting in the queue)
// asks for its own preset. It is loaded after the running load, never over
// its file: no error, and the keys play the preset that ends up selected.
TEST_F(AuditionWindow, APresetSelectedWhileAnotherLoadsIsLoadedAfterIt) {
  TForm1& f = *Form1;
  f.SpeedButton3->click();
  ASSERT_EQ(f.FActiveKeyboard, 1);
  f.FPathList = {{false, data_.file("two.sf2")}};
  f.ListBox1->addItem("two.sf2");
  f.ListBox1->SetItemIndex(0);
  f.ListBox1Click();
  app().processEvents();
  vcl::TTreeView* tree = f.TreeView2;
  ASSERT_EQ(tree->RootCount(), 2);
  ASSERT_EQ(tree->Selected(), tree->TopItem(0));
  ASSERT_EQ(tree->TopItem(0)->Data, 2);  // "Low" (bank 0) before "Sine" (bank 3)
  tree->setFocus();
  // Down selects "Sine" and loads it; the Up waiting behind it goes back to "Low" meanwhile.
  QCoreApplication::postEvent(tree, new QKeyEvent(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier));
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(tree, &down);
  app().processEvents();
  EXPECT_TRUE(host_.message_box.shown.empty()) << host_.message_box.shown.front().text;
  ASSERT_EQ(tree->Selected(), tree->TopItem(0));
  EXPECT_EQ(f.FCurPreset, 2);
  EXPECT_EQ(f.FAuditionPreset, 2);
  ASSERT_EQ(dmusic.loaded, 1);
  EXPECT_EQ(dmusic.busy, 0);
  EXPECT_TRUE(f.KeyboardActive());
  // "Low" plays keys 36 to 48 only: A2 sounds at 110 Hz, A4 not at all.
  dmusic.send_midi(0x90, 69, 100);
  EXPECT_LT(rms_left(render(*synth_.engine(), 0.3), 4410), 0.001);
  dmusic.send_midi(0x80, 69, 0);
  dmusic.send_midi(0x90, 45, 100);
  const std::vector<float> sound = render(*synth_.engine(), 0.6);
  EXPECT_GT(rms_left(sound, 4410), 0.01);
  EXPECT_NEAR(pitch_left(sound, kRate, 4410), 110.0, 1.0);
  synth_.engine()->all_sound_off();
}

}  // namespace
