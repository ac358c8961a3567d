// The main window's device lists after start-up, and playback into the first
// listed output (the null device on a machine without a sound card) with the
// completion delivered as a posted message on the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <thread>

#include "app/form_shells.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "platform/audio/output_stream.h"
#include "platform/audio/wave_out.h"
#include "platform/synth/soundfont_card.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"

namespace {

using vrlp::test::app;

class Receiver : public vcl::TForm {
 public:
  std::vector<vcl::TMessage> got;
  std::thread::id thread;

 protected:
  void HandleMessage(const vcl::TMessage& m) override {
    got.push_back(m);
    thread = std::this_thread::get_id();
  }
};

class MainWindowDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    vrlp::set_data_folder_override(data_.path());
    // A stored choice of the second output, and a synthesiser stored by name.
    const auto& outputs = vrlp::audio::output_devices();
    std::string ini = "DriverSynth=0:" + std::string(vrlp::synth::SoundFontCard::kDeviceName) + "\r\n";
    if (outputs.size() > 1) ini += "DriverAudio=1:" + outputs[1].name + "\r\n";
    vrlp::test::write_file(data_.file("vrlp.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    create_forms();
  }
  void TearDown() override {
    Form1->FormDestroy();
    destroy_forms();
    vrlp::set_data_folder_override({});
    vrlp::settings_store().set_path({});
  }
  vrlp::test::TempDir data_;
};

TEST_F(MainWindowDevices, ListsOutputsMidiAndTheCardAndRestoresTheStoredChoices) {
  const auto& outputs = vrlp::audio::output_devices();
  ASSERT_FALSE(Form1->FWaveOutDevices.empty());  // the null device when there is no sound card
  ASSERT_EQ(Form1->FWaveOutDevices.size(), std::min<size_t>(outputs.size(), 32));
  for (size_t k = 0; k < Form1->FWaveOutDevices.size(); ++k) {
    EXPECT_EQ(Form1->FWaveOutDevices[k].id, int32_t(k));
    EXPECT_EQ(Form1->FWaveOutDevices[k].name, outputs[k].name);  // the audio layer's own name
  }
  EXPECT_EQ(Form1->FWaveOutDevice, outputs.size() > 1 ? 1 : 0);

  // The card is listed with the number of the MIDI output of the same name.
  ASSERT_EQ(Form1->FSoundFontDevices.size(), 1u);
  const MidiDeviceEntry& card = Form1->FSoundFontDevices[0];
  EXPECT_EQ(card.name, vrlp::synth::SoundFontCard::kDeviceName);
  ASSERT_GE(card.extra, 0);
  ASSERT_LT(size_t(card.extra), Form1->FMidiOutDevices.size());
  EXPECT_EQ(Form1->FMidiOutDevices[size_t(card.extra)].name, card.name);
  EXPECT_EQ(Form1->FSynthDevice, 0);
  EXPECT_EQ(Form1->FSfCardAudition, 1);
  if (Form1->FMidiInDevices.empty()) {
    EXPECT_EQ(Form1->FMidiInDevice, -1);
  }
}

// An output's name longer than the 60 bytes kept is cut between characters:
// a two-byte letter across byte 60 goes whole.
TEST_F(MainWindowDevices, LongOutputNamesAreCutBetweenCharacters) {
  const std::string head(59, 'a');
  std::vector<vrlp::audio::OutputDevice> outputs{vrlp::audio::null_device()};
  outputs[0].name = head + "\xC5\x82\xC3\xB3" "d\xC5\xBA";  // "...łódź"
  Form1->OutputListOverride = &outputs;
  Form1->FDSoundDevices.clear();
  Form1->EnumerateDirectSoundDevices();
  Form1->OutputListOverride = nullptr;
  ASSERT_EQ(Form1->FDSoundDevices.size(), 1u);
  EXPECT_EQ(Form1->FDSoundDevices[0], head);
  EXPECT_EQ(Form1->direct_sound_names(), std::vector<std::string>{head});
}

TEST_F(MainWindowDevices, PlaysIntoTheChosenOutputAndTheCompletionArrivesOnTheGuiThread) {
  Receiver window;
  vrlp::audio::WaveOut out(window.DeviceEvents());
  const WaveOutDeviceEntry& device = Form1->FWaveOutDevices[size_t(Form1->FWaveOutDevice)];
  const uint32_t opened = out.open(uint32_t(device.id), vrlp::audio::WaveFormat{22050, 16, 2});
  ASSERT_EQ(opened, vrlp::devices::MMSYSERR_NOERROR) << out.error_text(opened);
  std::vector<uint8_t> silence(2205 * 4, 0);
  vrlp::audio::WaveHeader h;
  h.data = silence.data();
  h.bytes = uint32_t(silence.size());
  out.prepare(h);
  ASSERT_EQ(out.write(h), vrlp::devices::MMSYSERR_NOERROR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (window.got.empty() && std::chrono::steady_clock::now() < until) app().processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(window.got.size(), 1u);
  EXPECT_EQ(window.got[0].Msg, vrlp::devices::MM_WOM_DONE);
  EXPECT_EQ(window.got[0].LParam, reinterpret_cast<intptr_t>(&h));
  EXPECT_EQ(window.thread, std::this_thread::get_id());
  EXPECT_EQ(out.position(), 2205u);
  EXPECT_EQ(out.close(), vrlp::devices::MMSYSERR_NOERROR);
}

}  // namespace
