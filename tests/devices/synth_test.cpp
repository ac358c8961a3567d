// The in-process synth with no audio driver: the SoundFont card playing a
// preset our own writer put into "_temp.sf2" from bank 120, the DirectMusic
// port playing a DLS collection, both heard at the pitch of their sample;
// and the card heard through the null device while its MIDI output is open.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/form_state.h"
#include "formats/soundfont/writer.h"
#include "platform/midi/midi.h"
#include "platform/synth/soft_synth.h"
#include "platform/synth/soundfont_card.h"
#include "tests/devices/device_support.h"
#include "tests/support/sf2_fixture.h"

namespace {
using namespace vrlp::synth;
using namespace vrlp::test;
using vrlp::devices::MMSYSERR_NOERROR;

constexpr double kRate = 44100;
// 440 Hz at 44000 Hz: exactly 100 frames a cycle, so a loop of whole cycles is seamless.
constexpr uint32_t kSampleRate = 44000;
// Below this a rendering counts as silent (FluidSynth keeps a tiny noise floor).
constexpr double kSilent = 1e-4;

std::vector<float> render(Engine& engine, double seconds) {
  std::vector<float> out(size_t(seconds * kRate) * 2);
  engine.render(out.data(), uint32_t(out.size() / 2));
  return out;
}

// A one-preset bank at bank 3, program 7: a looped 440 Hz sine on key 69.
SfBank sine_bank() {
  SfBank b;
  b.samples = {{"Sine", sine(440, kSampleRate, 4400), kSampleRate, 69, 0, 100, 4400, 0, 1}};
  b.instruments = {{"Sine", {{{GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}}, {}}};
  b.presets = {{"Sine", 7, 3, {{{GEN_INSTRUMENT, 0}}}, {}}};
  return b;
}

// The card's audition file as the program makes it: the bank read by our
// reader, every preset marked, written by our writer in audition mode.
std::string write_audition_file(const TempDir& dir) {
  HostFixture host;
  TForm1State form;
  EXPECT_TRUE(write_file(dir.file("source.sf2"), sine_bank().build()));
  EXPECT_TRUE(load(host.document, form, dir.file("source.sf2")));
  mark_everything(host.bank());
  std::string path = dir.file("_temp.sf2");
  std::string error;
  EXPECT_TRUE(write_soundfont(host.bank(), form, 0, path, 0, 1, &error)) << error;
  return path;
}

// The six messages that open the card's MIDI output, then a note.
void play_note(vrlp::midi::MidiOut& out, int note) {
  for (uint32_t m : {0x7800B0u, 0x20B0u, 0xC0u, (127u << 16) | 0x7B0u, 0x5BB0u, 0x5DB0u}) out.short_msg(m);
  out.short_msg(0x7F0090u | uint32_t(note) << 8);
}

int card_port() {
  return index_of(vrlp::midi::Devices::instance().output_names(), SoundFontCard::kDeviceName);
}

TEST(SoundFontCard, PlaysTheAuditionFileFromBank120AtItsPitch) {
  TempDir dir;
  const std::string path = write_audition_file(dir);
  SoundFontCard card{vrlp::audio::OutputDevice{}};
  EXPECT_EQ(card.version(), "4.0");
  ASSERT_EQ(card.device_count(), 1u);
  std::string name;
  ASSERT_TRUE(card.device_name(0, name));
  EXPECT_EQ(name, SoundFontCard::kDeviceName);
  EXPECT_FALSE(card.device_name(1, name));

  // The card's synth is a MIDI output of the same name.
  const int port = card_port();
  ASSERT_GE(port, 0);
  vrlp::midi::MidiOut out;
  ASSERT_EQ(out.open(uint32_t(port)), MMSYSERR_NOERROR);

  const struct {
    uint32_t bank;
    bool heard;
  } cases[] = {{120, true}, {5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bank);
    ASSERT_EQ(card.open(0), SFMAN_OK);
    ASSERT_EQ(card.load_bank(0, BankLocation{c.bank, 0}, path), SFMAN_OK) << card.error_detail();
    card.close(0);
    play_note(out, 69);
    const std::vector<float> sound = render(card.engine(), 0.6);
    if (c.heard) {
      EXPECT_GT(rms_left(sound, 4410), 0.01);
      EXPECT_NEAR(pitch_left(sound, kRate, 4410), 440.0, 2.0);
      EXPECT_GE(card.engine().active_voices(), 1);
    } else {
      EXPECT_LT(rms_left(sound), kSilent);
    }
    card.engine().all_sound_off();
    EXPECT_EQ(card.clear_bank(0, BankLocation{c.bank, 0}), SFMAN_OK);
    render(card.engine(), 2.0);  // the card's reverb dies away
  }
  // Nothing in bank 120 any more: silence.
  play_note(out, 69);
  EXPECT_LT(rms_left(render(card.engine(), 0.2)), kSilent);
}

TEST(SoundFontCard, LoadsDebiansGeneralMidiBankAndRefusesWhatItCannotRead) {
  const std::string gm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(std::filesystem::exists(gm)) << "scripts/deps.sh installs timgm6mb-soundfont";
  TempDir dir;
  SoundFontCard card{vrlp::audio::OutputDevice{}};
  ASSERT_EQ(card.load_bank(0, BankLocation{120, 0}, gm), SFMAN_OK) << card.error_detail();
  vrlp::midi::MidiOut out;
  ASSERT_EQ(out.open(uint32_t(card_port())), MMSYSERR_NOERROR);
  play_note(out, 60);
  EXPECT_GT(rms_left(render(card.engine(), 0.5)), 0.005);

  ASSERT_TRUE(write_file(dir.file("junk.sf2"), {'R', 'I', 'F', 'F', 1, 0, 0, 0, 's', 'f', 'b', 'k'}));
  EXPECT_EQ(card.load_bank(0, BankLocation{120, 0}, dir.file("junk.sf2")), SFMAN_LOAD_FAILED);
  EXPECT_FALSE(card.error_detail().empty());
  EXPECT_EQ(card.load_bank(0, BankLocation{120, 0}, dir.path()), SFMAN_LOAD_FAILED);  // a folder
  EXPECT_EQ(card.load_bank(0, BankLocation{128, 0}, gm), SFMAN_BAD_BANK);
  EXPECT_EQ(card.load_bank(1, BankLocation{120, 0}, gm), SFMAN_BAD_DEVICE);
}

// With no sound card the card's output goes to the null device, which the
// test steps: what it played is not silent while the MIDI output is open.
// A card that runs at 48 kHz alone hears the synth at the same pitch.
TEST(SoundFontCard, HeardThroughTheNullDeviceWhileItsMidiOutputIsOpen) {
  TempDir dir;
  const std::string path = write_audition_file(dir);
  for (uint32_t only_rate : {0u, 48000u}) {
    SCOPED_TRACE(only_rate);
    vrlp::audio::NullClock clock(only_rate);
    std::vector<float> heard;
    SoundFontCard card{clock.device([&](const void* data, uint32_t frames) {
      const auto* f = static_cast<const float*>(data);
      heard.insert(heard.end(), f, f + size_t(frames) * 2);
    })};
    ASSERT_EQ(card.load_bank(0, BankLocation{120, 0}, path), SFMAN_OK);
    EXPECT_FALSE(clock.advance(512));  // no output until the MIDI output opens
    vrlp::midi::MidiOut out;
    ASSERT_EQ(out.open(uint32_t(card_port())), MMSYSERR_NOERROR);
    EXPECT_EQ(clock.rate(), only_rate ? only_rate : uint32_t(kRate));
    play_note(out, 69);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(clock.advance(512));
    EXPECT_GT(rms_left(heard, 4410), 0.01);
    EXPECT_NEAR(pitch_left(heard, clock.rate(), 4410), 440.0, 2.0);
    out.close();
    EXPECT_FALSE(clock.advance(512));
  }
}

TEST(SoftSynth, DownloadsTheDlsInstrumentOfPatch0AndReportsItsLoad) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("vrlp_audition.dls"), one_wave_dls(sine(440, kSampleRate, 4400), kSampleRate, 69, 100, 4300)));
  SoftSynth synth{vrlp::audio::OutputDevice{}};
  PortCaps caps;
  ASSERT_TRUE(synth.port_caps(0, caps));
  EXPECT_EQ(caps.flags & (kPortSoftwareSynth | kPortDls | kPortDls2 | kPortExternal),
            uint32_t(kPortSoftwareSynth | kPortDls | kPortDls2));
  EXPECT_FALSE(synth.port_caps(1, caps));

  EXPECT_EQ(synth.load_collection(dir.file("vrlp_audition.dls")), DMERR_POINTER);  // no port yet
  ASSERT_EQ(synth.create_port(0, 64, 44100), DM_OK) << synth.error_detail();
  ASSERT_EQ(synth.load_collection(dir.file("vrlp_audition.dls")), DM_OK) << synth.error_detail();
  EXPECT_EQ(synth.load_collection(dir.file("vrlp_audition.dls")), DMERR_COLLECTION_OPEN);
  EXPECT_EQ(synth.download_instrument(5), DMERR_NO_INSTRUMENT);
  ASSERT_EQ(synth.download_instrument(0), DM_OK);
  EXPECT_TRUE(synth.has_instrument());

  synth.send(0x7F4590);  // note 69 on channel 1
  const std::vector<float> sound = render(*synth.engine(), 0.6);
  EXPECT_GT(rms_left(sound, 4410), 0.01);
  EXPECT_NEAR(pitch_left(sound, kRate, 4410), 440.0, 2.0);
  EXPECT_EQ(synth.statistics().voices, 1u);

  synth.unload();
  EXPECT_FALSE(synth.has_collection());
  render(*synth.engine(), 0.1);
  EXPECT_EQ(synth.statistics().voices, 0u);
  synth.send(0x7F4590);
  EXPECT_LT(rms_left(render(*synth.engine(), 0.2)), kSilent);
}

TEST(SoftSynth, RefusesFilesThatAreNoDlsCollection) {
  TempDir dir;
  SoftSynth synth{vrlp::audio::OutputDevice{}};
  ASSERT_EQ(synth.create_port(0, 64, 44100), DM_OK);
  ASSERT_TRUE(write_file(dir.file("bank.sf2"), sine_bank().build()));
  std::vector<uint8_t> cut = one_wave_dls(sine(440, kSampleRate, 4400), kSampleRate, 69, 100, 4300);
  cut.resize(200);
  ASSERT_TRUE(write_file(dir.file("cut.dls"), cut));
  for (const char* name : {"bank.sf2", "cut.dls", "missing.dls"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(synth.load_collection(dir.file(name)), DMERR_FAIL);
    EXPECT_FALSE(synth.error_detail().empty());
    EXPECT_FALSE(synth.has_collection());
  }
  EXPECT_EQ(synth.download_instrument(0), DMERR_POINTER);
}

}  // namespace
