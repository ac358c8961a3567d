// The shortest ways to the disk give the same files as the long ones:
// SoundFont sample data copied file to file by the kernel, sample files
// streamed from the sample buffers block by block, files read through one
// open file per conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "app/form_state.h"
#include "formats/audio/audio_writer.h"
#include "formats/program_samples/conversion_files.h"
#include "formats/side_task.h"
#include "formats/soundfont/writer.h"
#include "formats/tyros/tyros.h"
#include "formats/wiring.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "tests/formats/own_bank.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {
namespace {

using io::get_u32le;

// A bank's samples, with the kernel copy on or off, counting the copies;
// overstated words run past the end of the bank file, words at its end are
// not there at all (the file was cut since).
enum class Span { Fetched, Copied, Overstated, AtTheEnd };
class Samples : public formats::ModelSamples {
 public:
  Samples(SF2& bank, TForm1State& form, bool copies, Span span = Span::Copied)
      : ModelSamples(bank, form), copies_(copies), span_(span) {}
  bool untouched_words(uint16_t index, Words& out) override {
    if (!copies_ || !ModelSamples::untouched_words(index, out)) return false;
    if (span_ == Span::Overstated) out.bytes += 4000000;
    if (span_ == Span::AtTheEnd) out.offset = out.file->size();
    ++copied;
    return true;
  }
  int copied = 0;

 private:
  bool copies_;
  Span span_;
};

// The writers' rule for second threads, restored at the end of the scope.
class SecondThreadRule {
 public:
  explicit SecondThreadRule(formats::SecondThreads rule) : before_(formats::set_second_threads(rule)) {}
  ~SecondThreadRule() { formats::set_second_threads(before_); }

 private:
  formats::SecondThreads before_;
};

std::vector<uint8_t> write_bank(SF2& model, TForm1State& form, const std::string& path,
                                formats::SampleSource& samples) {
  formats::WriteInputs in{model, form, "sf2Bank", path, 0, 0, -1, false, 0, 0, "", "", false, samples,
                          host_reporter(), nullptr, {}};
  const formats::WriteResult r = formats::write_soundfont(in);
  EXPECT_TRUE(r.ok) << r.error;
  return read_file(path);
}

TEST(FastOutput, CopiedSoundFontDataMatchesThePipelineAndEndsIn46ZeroFrames) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b;
  auto ramp = [](size_t n, int from) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(from + int(i) * 3);
    return v;
  };
  // Mono samples, a linked pair, a looped one with a crossfade (that one goes
  // through the pipeline), sizes around the sink's block size.
  b.samples = {{"Mono", ramp(700001, -9000), 44100, 60, 0, 0, 0, 0, 1},
               {"PadL", ramp(3000, 100), 44100, 60, 0, 0, 0, 2, 4},
               {"PadR", ramp(2999, 200), 44100, 60, 0, 0, 0, 1, 2},
               {"Loop", ramp(5000, 5), 22050, 72, -5, 1000, 4000, 0, 1}};
  SfInstrument inst{"Inst", {}, {}};
  for (uint16_t i = 0; i < 4; ++i) inst.zones.push_back({{GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, i}});
  b.instruments = {inst};
  b.presets = {{"P", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  // The samples lie one after another in the bank, 46 zero frames apart,
  // and go out as one copy; a bank with something else between two of them
  // (here after "Mono") still gets its zero frames there.
  std::vector<uint8_t> copied;
  for (bool junk : {false, true}) {
    SCOPED_TRACE(junk ? "junk after a sample" : "zero frames between the samples");
    std::vector<uint8_t> source = b.build();
    if (junk) {
      const size_t gap = find_id(source, "smpl") + 8 + 2 * size_t(700001);
      for (size_t k = 0; k < 92; k += 7) source[gap + k] = uint8_t(k + 1);
    }
    ASSERT_TRUE(write_file(dir.file("src.sf2"), source));
    ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2")));
    mark_all(model);
    model.samples[3].xfade_length = 500;

    const io::OpenFileScope one_open_bank;  // as a conversion holds it
    Samples copying(model, form, true), fetching(model, form, false);
    const std::string name = junk ? "junk" : "zeros";
    copied = write_bank(model, form, dir.file(name + "-copied.sf2"), copying);
    const std::vector<uint8_t> fetched = write_bank(model, form, dir.file(name + "-fetched.sf2"), fetching);
    EXPECT_EQ(copying.copied, 3);
    EXPECT_EQ(fetching.copied, 0);
    ASSERT_EQ(copied.size(), fetched.size());
    EXPECT_TRUE(copied == fetched);
  }

  // Every sample's data is followed by 46 zero frames, and the headers say so.
  const size_t smpl = find_id(copied, "smpl") + 8;
  const size_t shdr = find_id(copied, "shdr") + 8;
  uint32_t next_start = 0;
  for (size_t k = 0; k < 4; ++k) {
    const uint8_t* h = copied.data() + shdr + 46 * k;
    const uint32_t start = get_u32le(h + 20), end = get_u32le(h + 24);
    EXPECT_EQ(start, next_start) << k;
    for (uint32_t f = end; f < end + 46; ++f)
      ASSERT_EQ(io::get_u16le(copied.data() + smpl + 2 * size_t(f)), 0) << k << " frame " << f;
    next_start = end + 46;
  }
  EXPECT_EQ(get_u32le(copied.data() + smpl - 4), next_start * 2);

  ASSERT_TRUE(have_tool("sf2dump")) << "sf2dump (gigtools, scripts/deps.sh) is needed";
  int status = 0;
  const std::string dump = run_tool("sf2dump '" + dir.file("junk-copied.sf2") + "'", &status);
  EXPECT_EQ(status, 0) << dump;
  EXPECT_NE(dump.find("Samples (4)"), std::string::npos) << dump.substr(0, 1500);
}

// WAV and AIFF files go out block by block straight from the buffers: the
// data is the frames laid out as before, across block boundaries, with
// channels of unequal length and odd byte counts.
TEST(FastOutput, StreamedSampleFilesHoldEveryFrame) {
  HostFixture host;
  SF2 model;
  TempDir dir;
  model.samples.assign(2, SAMPLEDATA{});
  model.sample_count = 1;
  model.samples[0].rate = 44100;
  model.samples[0].root_key = 60;
  struct Case {
    const char* name;
    int bits;
    uint32_t left_bytes, right_bytes;  // right 0: mono
  } cases[] = {{"stereo16", 16, 600002, 500000},
               {"stereo24", 24, 3 * 200001, 3 * 300000},
               {"mono24odd", 24, 3 * 350001, 0},
               {"mono16", 16, 2 * 700000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = c.bits / 8;
    auto bytes = [](uint32_t n, uint8_t seed) {
      std::vector<uint8_t> v(n + 256, 0);
      for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed + (i >> 9));
      return v;
    };
    SAMPLEBUFFERS b;
    b.bits = c.bits;
    b.left = bytes(c.left_bytes, 1);
    b.left_bytes = c.left_bytes;
    if (c.right_bytes) {
      b.right = bytes(c.right_bytes, 2);
      b.right_bytes = c.right_bytes;
    }
    // The frames as an independent loop lays them out.
    std::vector<uint8_t> frames;
    if (!c.right_bytes) {
      frames.assign(b.left.begin(), b.left.begin() + c.left_bytes);
    } else {
      const uint32_t n = std::max(c.left_bytes, c.right_bytes) / uint32_t(w);
      for (uint32_t i = 0; i < n; ++i)
        for (const auto* ch : {&b.left, &b.right}) {
          const uint32_t limit = ch == &b.left ? c.left_bytes : c.right_bytes;
          for (int k = 0; k < w; ++k) frames.push_back((i + 1) * w <= limit ? (*ch)[i * w + k] : 0);
        }
    }

    const std::string wav = dir.file(std::string(c.name) + ".wav");
    AUDIO audio;
    ASSERT_TRUE(audio.write_wave(model, b, "", wav, 0, host_reporter()));
    const std::vector<uint8_t> file = read_file(wav);
    const size_t data = find_id(file, "data");
    ASSERT_EQ(get_u32le(file.data() + data + 4), frames.size());
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), file.begin() + ptrdiff_t(data + 8)));
    EXPECT_EQ(get_u32le(file.data() + 4), file.size() - 8);

    const std::string aif = dir.file(std::string(c.name) + ".aif");
    ASSERT_TRUE(audio.write_aiff(model, b, aif, 0));
    const std::vector<uint8_t> a = read_file(aif);
    const size_t ssnd = find_id(a, "SSND");
    const size_t start = ssnd + 16 + io::get_u32be(a.data() + ssnd + 8);  // after the offset zeros
    const size_t n = c.right_bytes ? frames.size() : c.left_bytes;
    ASSERT_GE(a.size(), start + n);
    for (size_t i = 0; i + size_t(w) <= n; i += size_t(w))
      for (int k = 0; k < w; ++k) ASSERT_EQ(a[start + i + size_t(k)], frames[i + size_t(w - 1 - k)]) << i;
  }
}

// The program writers copy untouched 16-bit words file to file, and what they
// write so is what they write from the fetched audio: every file of the
// output the same, byte for byte, whether or not the writer hands work to a
// second thread (for SampleTank, whose parameter file takes
// a random id, its wave file).
TEST(FastOutput, ProgramWritersCopyWhatTheyWouldFetch) {
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  SfBank b;
  auto ramp = [](size_t n, int from) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(from + int(i) * 5);
    return v;
  };
  // A long mono sample across the sink's block, an odd-length one, a linked
  // pair, a looped one with a crossfade (through the pipeline).
  b.samples = {{"Long", ramp(600001, -7000), 44100, 60, 0, 1000, 500000, 0, 1},
               {"Odd", ramp(777, 3), 22050, 64, 0, 0, 0, 0, 1},
               {"PadL", ramp(3000, 100), 44100, 60, 0, 0, 0, 3, 4},
               {"PadR", ramp(2999, 200), 44100, 60, 0, 0, 0, 2, 2},
               {"Loop", ramp(5000, 5), 32000, 72, -5, 1000, 4000, 0, 1}};
  // The pair plays over one key range, panned hard apart: one stereo wave
  // where a writer makes two-channel waves.
  SfInstrument inst{"Inst", {}, {}};
  for (uint16_t i = 0; i < 5; ++i) {
    const int low = i == 3 ? 40 : i * 20;
    inst.zones.push_back({{GEN_KEY_RANGE, range(low, low + 19)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, i}});
    if (i == 2 || i == 3)  // after the key range, which comes first
      inst.zones.back().insert(inst.zones.back().begin() + 1, {GEN_PAN, uint16_t(int16_t(i == 2 ? -500 : 500))});
  }
  b.instruments = {inst};
  b.presets = {{"P", 0, 0, {{{GEN_INSTRUMENT, 0}}}, {}}};
  ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
  ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2")));
  mark_all(model);
  model.samples[4].xfade_length = 500;

  struct Key {
    const char* key;
    const char* file;     // the path the writer is given, under the output folder
    const char* compare;  // only files ending so are compared ("" all)
  } keys[] = {{"halion", "P.fxp", ""}, {"kontaktParam", "P.nki", ""}, {"akp16", "P.akp", ""}, {"stank", "P.sth", ".stw"},
               {"dlsBank", "P.dls", ""}, {"emulatorx", "P.exb", ""}, {"gigBank", "P.gig", ""}, {"gig3Bank", "P.gig", ""},
               {"newformat", "P.bank", ""}, {"sts", "P.sts", ""}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.key);
    const formats::DestKey* d = formats::find_dest_key(k.key);
    ASSERT_TRUE(d && d->write);
    std::map<std::string, std::vector<uint8_t>> files[2];
    int copied[2] = {0, 0};
    for (int copying : {1, 0}) {
      const std::filesystem::path out = dir.file(k.key);
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      // Each write is a conversion of its own (no run is handed over), so
      // the DLS and GigaStudio ids of both start from the same. The copying
      // write hands what it can to second threads, the other does all on
      // the calling thread.
      Samples samples(model, form, copying != 0);
      const SecondThreadRule rule(copying ? formats::SecondThreads::Always : formats::SecondThreads::Never);
      const formats::WriteInputs in{model, form, k.key, (out / k.file).string(), 0, 1, -1, false, d->version, 0, "", "",
                                    false, samples, host_reporter(), nullptr, {}};
      const formats::WriteResult r = d->write(in);
      EXPECT_TRUE(r.ok) << r.error;
      for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        const std::string name = e.path().lexically_relative(out).string();
        if (e.is_regular_file() && name.ends_with(k.compare)) files[copying][name] = read_file(e.path().string());
      }
      copied[copying] = samples.copied;
    }
    EXPECT_GE(copied[1], 2);
    EXPECT_EQ(copied[0], 0);
    ASSERT_FALSE(files[0].empty());
    ASSERT_EQ(files[1].size(), files[0].size());
    for (const auto& [name, bytes] : files[0]) {
      SCOPED_TRACE(name);
      const auto it = files[1].find(name);
      ASSERT_NE(it, files[1].end());
      EXPECT_EQ(it->second.size(), bytes.size());
      EXPECT_TRUE(it->second == bytes);
    }
  }

  // The sample export writes one file a sample and fetches its own audio:
  // WAV copies the words, AIFF reads and turns them a block at a time. Words
  // that come up short are fetched after all.
  for (const std::string key : {"wav", "aif"}) {
    SCOPED_TRACE(key);
    const formats::DestKey* d = formats::find_dest_key(key);
    ASSERT_TRUE(d && d->write && d->fetches_own_audio);
    std::vector<uint8_t> written[3][5];
    int copied[3] = {0, 0, 0};
    for (int mode : {0, 1, 2}) {  // fetched, copied, overstated
      Samples samples(model, form, mode != 0, mode == 2 ? Span::Overstated : Span::Copied);
      for (int i = 0; i < 5; ++i) {
        const std::string path = dir.file("S" + std::to_string(i) + "-" + std::to_string(mode) + "." + key);
        const formats::WriteInputs in{model, form, key, path, 0, 0, i, false, 0, 0, "", "",
                                      false, samples, host_reporter(), nullptr, {}};
        const formats::WriteResult r = d->write(in);
        EXPECT_TRUE(r.ok) << i << " " << r.error;
        written[mode][i] = read_file(path);
      }
      copied[mode] = samples.copied;
    }
    EXPECT_EQ(copied[1], 2) << "the long and the odd-length sample";
    EXPECT_EQ(copied[2], 2);
    for (int i = 0; i < 5; ++i) {
      EXPECT_FALSE(written[0][i].empty()) << i;
      EXPECT_TRUE(written[1][i] == written[0][i]) << i;
      EXPECT_TRUE(written[2][i] == written[0][i]) << i;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_FALSE(e.path().string().ends_with(".part")) << "a file is left of a short read: " << e.path();
  }

  // Tyros voices read such words a block at a time and swap them; words
  // that come up short are fetched after all.
  SCOPED_TRACE("tyros");
  std::vector<uint8_t> tvn[3];
  int copied[3] = {0, 0, 0};
  for (int mode : {0, 1, 2}) {  // fetched, read, at the end
    Samples samples(model, form, mode != 0, mode == 2 ? Span::AtTheEnd : Span::Copied);
    TYROS tyros;
    tyros.ids.seed(7);
    const formats::TyrosOptions choices;
    const TYROS::WriteEnv env{model, form, choices, samples, host_reporter()};
    const std::string name = "T" + std::to_string(mode);
    const TYROS::WriteResult r = tyros.write(env, 1, dir.file(name + ".tvn"));
    EXPECT_TRUE(r.ok) << r.error;
    tvn[mode] = read_file(dir.file(name + ".S999.tvn"));
    copied[mode] = samples.copied;
  }
  EXPECT_EQ(copied[1], 2) << "the long and the odd-length sample";
  EXPECT_EQ(copied[2], 2);
  EXPECT_FALSE(tvn[0].empty());
  EXPECT_TRUE(tvn[1] == tvn[0]);
  EXPECT_TRUE(tvn[2] == tvn[0]);
}

TEST(FastOutput, KernelCopyAcrossFileSystemsAndOneOpenFilePerScope) {
  TempDir dir;
  std::vector<uint8_t> bytes(3 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + (i >> 12));
  // /dev/shm is a file system of its own: the kernel may refuse the copy there.
  const std::string shm = "/dev/shm/vrlp-copy-" + std::to_string(::getpid());
  for (const std::string& from : {dir.file("source.bin"), shm}) {
    SCOPED_TRACE(from);
    ASSERT_TRUE(write_file(from, bytes));
    {
      const io::OpenFileScope scope;
      std::shared_ptr<io::FileSource> a = io::open_shared(from), b = io::open_shared(from);
      ASSERT_TRUE(a);
      EXPECT_EQ(a, b);  // opened once
      std::unique_ptr<io::FileSink> out = io::FileSink::create(dir.file("copy.bin"), nullptr, io::Existing::Replace);
      out->raw("head", 4);
      EXPECT_TRUE(out->copy_from(a->fd(), 1000, bytes.size() - 2000));
      EXPECT_FALSE(out->copy_from(a->fd(), bytes.size() - 10, 20));  // past the end: only 10 bytes there
      ASSERT_TRUE(out->commit());
    }
    std::vector<uint8_t> want{'h', 'e', 'a', 'd'};
    want.insert(want.end(), bytes.begin() + 1000, bytes.end() - 1000);
    want.insert(want.end(), bytes.end() - 10, bytes.end());
    EXPECT_EQ(read_file(dir.file("copy.bin")), want);
    std::filesystem::remove(shm);
  }
  std::shared_ptr<io::FileSource> a = io::open_shared(dir.file("source.bin"));
  EXPECT_NE(a, io::open_shared(dir.file("source.bin")));  // no scope: every open is its own

  // A copy cut short is taken back: what follows lands where it began,
  // whether the cut falls in the written file or in the block not yet out.
  std::unique_ptr<io::FileSink> out = io::FileSink::create(dir.file("cut.bin"));
  out->raw("head", 4);
  EXPECT_FALSE(out->copy_from(a->fd(), 0, bytes.size() + 1));
  ASSERT_TRUE(out->truncate(4));
  out->raw("middle", 6);
  ASSERT_TRUE(out->truncate(7));
  out->raw("tail", 4);
  EXPECT_FALSE(out->truncate(100));
  EXPECT_FALSE(out->commit());
  EXPECT_FALSE(std::filesystem::exists(dir.file("cut.bin")));
  out = io::FileSink::create(dir.file("cut.bin"));
  out->raw("head", 4);
  EXPECT_FALSE(out->copy_from(a->fd(), 0, bytes.size() + 1));
  ASSERT_TRUE(out->truncate(4));
  out->raw("middle", 6);
  ASSERT_TRUE(out->truncate(7));
  out->raw("tail", 4);
  ASSERT_TRUE(out->commit());
  EXPECT_EQ(read_file(dir.file("cut.bin")), (std::vector<uint8_t>{'h', 'e', 'a', 'd', 'm', 'i', 'd', 't', 'a', 'i', 'l'}));
}

}  // namespace
}  // namespace vrlp::test
