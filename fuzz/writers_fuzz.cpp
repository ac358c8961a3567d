// Feeds one file to the bank writers that take any source, the way Convert
// runs them on the bank the window has loaded: the first byte picks the
// file's extension (the reader that takes it), the rest is the file. It is
// put into the fuzz folder beside a few small WAV files that an SFZ text or a
// program may name ("mono.wav", "s1.wav" and "s2.wav", the two last stereo),
// opened as the bank click opens it, and converted through the conversion
// driver to a SoundFont, an SFZ instrument with WAV files, a DLS collection,
// GigaStudio files of both versions and a native bank; each output is
// removed after its key.
// Whatever a reader accepts, every writer must hold up on it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/convert/driver.h"
#include "app/convert/env.h"
#include "app/convert/writer_registry.h"
#include "app/form_state.h"
#include "formats/open_bank.h"
#include "formats/wiring.h"
#include "fuzz/fuzz_temp.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_sink.h"

namespace {

// The extensions of the banks read from one file, in a fixed order: saved
// inputs keep their meaning when formats are added.
const char* const kExtensions[] = {".sf2", ".sfp",  ".sfz", ".dls",      ".gig",       ".bank",     ".akp",  ".sts",
                                   ".p",   ".exb",  ".xrni", ".xrns",    ".tvn",       ".fxp",      ".fxb",  ".nki",
                                   ".nkm", ".404",  ".snd", ".WusikSND", ".bnk",       ".wusikprst", ".dashsnd", ".sth"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

const char* const kKeys[] = {"sf2Bank", "sfzet_wave", "dlsBank", "gigBank", "gig3Bank", "newformat"};

// A 16-bit PCM WAV of frames frames (a ramp), with a loop over its second
// half when looped.
std::vector<uint8_t> wave(uint16_t channels, uint32_t frames, bool looped) {
  vrlp::io::ByteWriter w;
  const uint32_t data = frames * channels * 2;
  const uint32_t smpl = looped ? 8 + 36 + 24 : 0;
  w.raw("RIFF", 4);
  w.u32le(4 + 24 + smpl + 8 + data);
  w.raw("WAVE", 4);
  w.raw("fmt ", 4);
  w.u32le(16);
  w.u16le(1);
  w.u16le(channels);
  w.u32le(44100);
  w.u32le(44100u * channels * 2);
  w.u16le(uint16_t(channels * 2));
  w.u16le(16);
  if (looped) {
    w.raw("smpl", 4);
    w.u32le(36 + 24);
    for (int k = 0; k < 3; ++k) w.u32le(0);
    w.u32le(60);  // unity note
    for (int k = 0; k < 3; ++k) w.u32le(0);
    w.u32le(1);  // one loop
    w.u32le(0);
    w.u32le(0);
    w.u32le(0);
    w.u32le(frames / 2);
    w.u32le(frames - 1);
    w.u32le(0);
    w.u32le(0);
  }
  w.raw("data", 4);
  w.u32le(data);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < channels; ++c) w.u16le(uint16_t(int32_t((f * 997 + c * 300) % 20000) - 10000));
  return w.bytes();
}

const std::string& folder() {
  static const std::string f = [] {
    const std::string path = vrlp::fuzz::temp_folder();
    const struct {
      const char* name;
      uint16_t channels;
      uint32_t frames;
      bool looped;
    } files[] = {{"mono.wav", 1, 300, true}, {"s1.wav", 2, 200, false}, {"s2.wav", 2, 250, true}};
    for (const auto& s : files) {
      const std::vector<uint8_t> b = wave(s.channels, s.frames, s.looped);
      vrlp::fuzz::put_file(path + "/" + s.name, b.data(), b.size());
    }
    return path;
  }();
  return f;
}

// The bank list of the window with the one loaded bank selected.
class LoadedBank : public vrlp::convert::IBankList {
 public:
  int count() const override { return 1; }
  std::string text(int) const override { return "in"; }
  bool selected(int) const override { return selected_; }
  void set_selected(int, bool on) override { selected_ = on; }
  void set_current(int) override { selected_ = true; }
  int current() const override { return 0; }

 private:
  bool selected_ = true;
};

// The save dialog answered with the proposed name in the output folder.
class OutputFolder : public vrlp::convert::ISaveDialog {
 public:
  explicit OutputFolder(std::string folder) : folder_(std::move(folder)) {}
  bool run(const vrlp::convert::SaveDialogRequest& req, std::string& chosen) override {
    chosen = folder_ + (req.file_name.empty() ? "output" : req.file_name);
    return true;
  }

 private:
  std::string folder_;
};

class StillClock : public vrlp::convert::IClock {
 public:
  uint32_t tick_ms() override { return t_ += 10; }

 private:
  uint32_t t_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string in = folder() + "/in" + kExtensions[data[0] % kExtensionCount];
  if (!vrlp::fuzz::put_file(in, data + 1, size - 1)) return 0;
  const std::string out = folder() + "/out/";
  vrlp::BankDocument document;
  TForm1State form;
  form.FPathList = {{false, in}};
  form.FBankIndex = 0;
  vrlp::formats::choose_filter_for_file(document.bank(), form, in);
  std::string error;
  if (open_bank(document, form, 0, &error)) {
    form.FBankPath = in;
    for (const char* key : kKeys) {
      std::error_code ec;
      std::filesystem::remove_all(out, ec);
      std::filesystem::create_directory(out, ec);
      form.FDestFormat = key;
      form.FLastDir = out;
      LoadedBank banks;
      OutputFolder dialog(out);
      StillClock clock;
      vrlp::convert::ConvertEnv env{form,    document.bank(), vrlp::convert::program_writers(),
                                    vrlp::convert::model_ops(), &banks, &dialog, &clock, nullptr, {}, nullptr, {}, {},
                                    document.extras()};
      vrlp::convert::convert_selected_banks(env);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  std::filesystem::remove(in, ec);
  return 0;
}
