// The SFZ reader: opcodes, inheritance, unit conversions, the sample-file
// probes, damaged files, and the instruments polyphone exports.
#include <gtest/gtest.h>
#include <malloc.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "app/form_state.h"
#include "formats/format.h"
#include "formats/open_bank.h"
#include "formats/sfz/sfzet.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/path_lookup.h"
#include "model/pipeline.h"
#include "model/text_printf.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

using vrlp::io::ByteWriter;
using vrlp::io::Endian;
using vrlp::io::MemorySource;
using vrlp::test::TempDir;

// Every allocation of this program is counted, so that a test can see the
// most memory a call held at once.
namespace {
std::atomic<int64_t> heap_live{0}, heap_peak{0};
void heap_note(int64_t bytes) {
  const int64_t now = heap_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t peak = heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  if (p) heap_note(int64_t(malloc_usable_size(p)));
  return p;
}
void* operator new(std::size_t n) {
  void* p = operator new(n, std::nothrow);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void operator delete(void* p) noexcept {
  if (!p) return;
  heap_note(-int64_t(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

// The heap a piece of work takes beyond what was held when the watch began.
struct HeapWatch {
  int64_t start = heap_live.load();
  HeapWatch() { heap_peak.store(start); }
  int64_t peak() const { return heap_peak.load() - start; }
  int64_t held() const { return heap_live.load() - start; }
};

// Keeps the module's state out of the other tests.
struct SfzFixture : ::testing::Test {
  vrlp::test::HostFixture host;
  SFZET sfzet;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();

  // Parses a text as the file /lib/Inst.sfz; its regions, with what the
  // headers above them hand down, stay for inspection.
  std::vector<SFZET::REGION_GROUP> regions;
  void parse(const std::string& text) {
    sfzet.source_path = "/lib/Inst.sfz";
    ASSERT_TRUE(sfzet.parse_text(text));
    regions.clear();
    sfzet.inherit_group_values([&](const SFZET::REGION_GROUP& r) {
      regions.push_back(r);
      return true;
    });
  }
  const SFZET::REGION_GROUP& region(int i) { return regions.at(size_t(i)); }

  // Reads a whole .sfz file into bank.
  bool read_file(SF2& bank, const std::string& path, std::string* error = nullptr) {
    std::vector<uint8_t> bytes = vrlp::test::read_file(path);
    MemorySource src(bytes.data(), bytes.size());
    sfzet.source_path = path;
    return sfzet.read(bank, src, 0, error);
  }
};

bool write_text(const std::string& path, const std::string& text) {
  return vrlp::test::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

const uint8_t* range_of(const SFZET::REGION_GROUP& r, int id) {
  for (int k = 0; k < SFZET::MAX_RANGES; ++k)
    if (r.ranges[k][0] == id) return r.ranges[k];
  return nullptr;
}

// A mono 16-bit WAV of frames zero frames with optional chunks before fmt
// and after data.
std::vector<uint8_t> sfz_wave(uint32_t frames, const std::vector<vrlp::test::RawChunk>& before = {},
                          const std::vector<vrlp::test::RawChunk>& after = {}) {
  std::vector<vrlp::test::RawChunk> chunks = before;
  chunks.push_back({"fmt ", vrlp::test::fmt_body(1, 1, 44100, 16)});
  chunks.push_back({"data", std::vector<uint8_t>(size_t(frames) * 2, 0)});
  chunks.insert(chunks.end(), after.begin(), after.end());
  return vrlp::test::riff_wave(chunks);
}

std::vector<uint8_t> sfz_smpl_body(uint32_t unity, uint32_t loops, uint32_t start, uint32_t end) {
  ByteWriter w;
  for (uint32_t v : {0u, 0u, 22675u, unity, 0u, 0u, 0u, loops, 0u}) w.u32le(v);
  if (loops)
    for (uint32_t v : {0u, 0u, start, end, 0u, 0u}) w.u32le(v);
  return w.bytes();
}

void put_extended(ByteWriter& w, double rate) {
  int exp = 0;
  const double m = std::frexp(rate, &exp);
  const uint64_t mant = uint64_t(std::ldexp(m, 64));
  w.u16be(uint16_t(16383 + exp - 1));
  w.u32be(uint32_t(mant >> 32));
  w.u32be(uint32_t(mant));
}

// An AIFF (or AIFF-C with compression) file with a sustain loop between the
// markers begin_id and end_id.
std::vector<uint8_t> aiff(const char* compression, uint16_t bits, bool marks) {
  ByteWriter w;
  const size_t form = w.begin_chunk("FORM", Endian::Big);
  w.raw(compression ? "AIFC" : "AIFF", 4);
  const size_t comm = w.begin_chunk("COMM", Endian::Big);
  w.u16be(1);
  w.u32be(100);
  w.u16be(bits);
  put_extended(w, 32000);
  if (compression) {
    w.raw(compression, 4);
    w.u8(0);
    w.u8(0);
  }
  w.end_chunk(comm, Endian::Big);
  if (marks) {
    const size_t mark = w.begin_chunk("MARK", Endian::Big);
    w.u16be(2);
    w.u16be(1);  // "A": count byte + 1 character, even, no pad
    w.u32be(10);
    w.u8(1);
    w.raw("A", 1);
    w.u16be(2);  // "End": count byte + 3 characters, even
    w.u32be(90);
    w.u8(3);
    w.raw("End", 3);
    w.end_chunk(mark, Endian::Big);
    const size_t inst = w.begin_chunk("INST", Endian::Big);
    for (uint8_t b : {uint8_t(64), uint8_t(0), uint8_t(0), uint8_t(127), uint8_t(1), uint8_t(127)}) w.u8(b);
    for (uint16_t v : {0, 1, 1, 2, 0, 0, 0}) w.u16be(uint16_t(v));
    w.end_chunk(inst, Endian::Big);
  }
  const size_t ssnd = w.begin_chunk("SSND", Endian::Big);
  w.u32be(0);
  w.u32be(0);
  w.zeros(size_t(100) * (bits / 8));
  w.end_chunk(ssnd, Endian::Big);
  w.end_chunk(form, Endian::Big);
  return w.bytes();
}

}  // namespace

// An instrument opened by a relative path finds the samples beside it.
TEST_F(SfzFixture, ARelativePathFindsTheSamplesBesideTheInstrument) {
  vrlp::test::TempDir tmp;
  std::filesystem::create_directories(tmp.file("sub"));
  ASSERT_TRUE(vrlp::test::write_file(tmp.file("sub/Inst.sfz"), {'<', 'r', 'e', 'g', 'i', 'o', 'n', '>', ' ', 's', 'a', 'm',
                                                                  'p', 'l', 'e', '=', 's', '.', 'w', 'a', 'v', '\n'}));
  ASSERT_TRUE(vrlp::test::write_file(tmp.file("sub/s.wav"), sfz_wave(100)));
  struct WorkingFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit WorkingFolder(const std::string& to) { std::filesystem::current_path(to); }
    ~WorkingFolder() { std::filesystem::current_path(saved); }
  } in(tmp.path());
  SF2 bank;
  std::string error;
  ASSERT_TRUE(read_file(bank, "sub/Inst.sfz", &error)) << error;
  ASSERT_EQ(bank.sample_count, 1u);
  EXPECT_EQ(bank.samples[0].source_path, "sub/s.wav");
  EXPECT_TRUE(std::filesystem::is_regular_file(bank.samples[0].source_path));
}

// A sample path opens only a regular file found from the instrument's folder:
// a link leading out of the folders the path names, a stored absolute path
// and a FIFO are never opened (not while reading, not while loading), and each
// sample not found is told. A link within the folder and an explicit "../" work.
TEST_F(SfzFixture, SamplePathsOpenOnlyWhatTheLookupFound) {
  TempDir tmp;
  for (const char* d : {"lib/inst/sub", "outside", "shared"}) std::filesystem::create_directories(tmp.file(d));
  ASSERT_TRUE(vrlp::test::write_file(tmp.file("outside/secret.wav"), sfz_wave(100)));
  ASSERT_TRUE(vrlp::test::write_file(tmp.file("shared/common.wav"), sfz_wave(100)));
  ASSERT_TRUE(vrlp::test::write_file(tmp.file("lib/inst/sub/own.wav"), sfz_wave(100)));
  std::filesystem::create_symlink("../../outside/secret.wav", tmp.file("lib/inst/out.wav"));
  std::filesystem::create_symlink("sub/own.wav", tmp.file("lib/inst/in.wav"));
  ASSERT_EQ(::mkfifo(tmp.file("lib/inst/fifo.wav").c_str(), 0600), 0);
  const std::string text = "<region>sample=out.wav\n<region>sample=" + tmp.file("outside/secret.wav") +
                           "\n<region>sample=fifo.wav\n<region>sample=in.wav\n"
                           "<region>sample=..\\..\\shared\\common.wav\n";
  const std::string path = tmp.file("lib/inst/Inst.sfz");
  ASSERT_TRUE(vrlp::test::write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, tmp.file("outside").c_str(), IN_OPEN | IN_ACCESS), 0);
  ASSERT_GE(::inotify_add_watch(watch, tmp.file("lib/inst/fifo.wav").c_str(), IN_OPEN | IN_ACCESS), 0);

  auto file = vrlp::io::FileSource::open(path);
  ASSERT_TRUE(file);
  vrlp::test::RecordingReporter said;
  FormOptions options;
  const vrlp::formats::ReadResult r = vrlp::formats::read_sfz({model, file.get(), path, 0, options, said});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(model.sample_count, 5u);
  for (int i : {0, 1, 2}) EXPECT_EQ(model.samples[size_t(i)].source_path, "") << i;
  EXPECT_EQ(std::filesystem::canonical(model.samples[3].source_path), std::filesystem::canonical(tmp.file("lib/inst/sub/own.wav")));
  EXPECT_EQ(std::filesystem::canonical(model.samples[4].source_path), std::filesystem::canonical(tmp.file("shared/common.wav")));
  EXPECT_EQ(model.samples[4].data_bytes, 200);
  ASSERT_EQ(said.lines.size(), 1u);
  EXPECT_NE(said.lines[0].find(": 3 parts of the bank could not be read (the first: the sample file \"" +
                               tmp.file("lib/inst/out.wav") +
                               "\" is a link that leads out of the instrument's folder (not followed))."),
            std::string::npos) << said.lines[0];
  model.source_format = SOURCE_SFZ;
  TForm1State form;
  form.FBankPath = path;
  for (uint16_t i = 0; i < 5; ++i) {
    SAMPLEBUFFERS buffers;
    load_sample_audio(model, form, i, 0, buffers, 16);
    EXPECT_EQ(buffers.left_bytes, i < 3 ? 0u : 200u) << i;
  }
  char events[4096];
  const ssize_t n = ::read(watch, events, sizeof events);
  ::close(watch);
  EXPECT_LE(n, 0) << "a file outside the instrument's folder, or the FIFO, was opened";
}

TEST_F(SfzFixture, OpcodesAsATable) {
  parse(
      "<control>default_path=Samples\\\n"
      "<region>sample=Piano\\C4.wav key=f#4\n"
      "<region> sample=Piano C4.wav lokey=C4 hikey=200\n"
      "<region>sample=Samples/C4.wav // a comment / with slashes\n"
      "lokey=eb4 hikey=c-1 pitch_keycenter=a0 // hikey=5\n"
      "<region>sample=/abs/x y.wav\tlocc64=64 hicc64=127 locc1=10 locc2=10 locc128=5 locc0=3\n"
      "<region>sample=E:\\Libs\\a.wav trigger=release trigger=release lorand=0.5 hirand=1\n"
      "<region>sample=a.wav TRANSPOSE=-2 tune=-33.5 cutoff=1000 effect1=20 effect3=50 xfin_locc200=4\n"
      "<region>sample=b.wav loop_mode=one_shot loopmode=bogus seq_length=4 seq_position=2 sw_last=36 sw_last=38\n");
  ASSERT_EQ(sfzet.region_count, 7);
  EXPECT_EQ(sfzet.default_path, "Samples\\");
  EXPECT_EQ(region(0).sample_path, "/lib/Samples\\Piano\\C4.wav");
  EXPECT_EQ(region(0).key_low, 66);
  EXPECT_EQ(region(0).key_high, 66);
  EXPECT_EQ(region(0).root_key, 66);
  EXPECT_EQ(region(1).sample_path, "/lib/Samples\\Piano C4.wav");
  EXPECT_EQ(region(1).key_low, 60);
  EXPECT_EQ(region(1).key_high, 127);
  // A single slash is part of the path; "//" starts a comment.
  EXPECT_EQ(region(2).sample_path, "/lib/Samples\\Samples/C4.wav");
  EXPECT_EQ(region(2).key_low, 63);
  EXPECT_EQ(region(2).key_high, 0);
  EXPECT_EQ(region(2).root_key, 21);
  EXPECT_EQ(region(3).sample_path, "/abs/x y.wav");
  const uint8_t* cc64 = range_of(region(3), 64);
  ASSERT_NE(cc64, nullptr);
  EXPECT_EQ(cc64[1], 64);
  EXPECT_EQ(cc64[2], 127);
  EXPECT_NE(range_of(region(3), 1), nullptr);
  EXPECT_NE(range_of(region(3), 2), nullptr);
  EXPECT_EQ(region(3).range_count, 3);  // controllers 128 and 0 carry no range
  EXPECT_EQ(region(4).sample_path, "E:\\Libs\\a.wav");
  const uint8_t* trig = range_of(region(4), DIM_RELEASE_TRIGGER);
  ASSERT_NE(trig, nullptr);
  EXPECT_EQ(trig[1], 64);
  EXPECT_EQ(trig[2], 127);
  EXPECT_EQ(trig[3], 1);
  const uint8_t* rnd = range_of(region(4), DIM_RANDOM);
  ASSERT_NE(rnd, nullptr);
  EXPECT_EQ(rnd[1], 64);
  EXPECT_EQ(rnd[2], 127);
  EXPECT_EQ(region(4).range_count, 2);
  EXPECT_EQ(region(5).values[51], -2);
  EXPECT_FLOAT_EQ(region(5).values[52], -33.5f);
  EXPECT_FLOAT_EQ(region(5).values[8], 1000.0f);
  EXPECT_FLOAT_EQ(region(5).values[16], 20.0f);
  EXPECT_FALSE(region(5).value_set[15]);
  EXPECT_EQ(region(5).range_count, 0);
  EXPECT_EQ(region(6).loop_mode, 2);
  EXPECT_EQ(region(6).seq_length, 4);
  EXPECT_EQ(region(6).seq_position, 2);
  const uint8_t* sw = range_of(region(6), DIM_KEYSWITCH);
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(sw[1], 38);
  EXPECT_EQ(sw[2], 36);
}

TEST_F(SfzFixture, GroupsHandTheirValuesDown) {
  parse(
      "<region>sample=before.wav\n"
      "<group>lokey=36 hikey=59 sample=g.wav cutoff=500 locc7=1 seq_length=3\n"
      "<region>lokey=40 cutoff=800\n"
      "<region>sample=own.wav locc7=5 hicc7=9\n"
      "<group>\n<region>sample=x.wav\n");
  EXPECT_EQ(region(0).group_index, -1);
  EXPECT_EQ(region(0).key_low, -1);
  EXPECT_EQ(region(1).key_low, 40);
  EXPECT_EQ(region(1).key_high, 59);
  EXPECT_EQ(region(1).sample_path, "/lib/g.wav");
  EXPECT_FLOAT_EQ(region(1).values[8], 800.0f);
  EXPECT_EQ(region(1).seq_length, 3);
  EXPECT_EQ(region(2).sample_path, "/lib/own.wav");
  EXPECT_FLOAT_EQ(region(2).values[8], 500.0f);
  // The region's own controller range overrides the group's, byte by byte.
  int ids7 = 0;
  for (int k = 0; k < SFZET::MAX_RANGES; ++k) ids7 += region(2).ranges[k][0] == 7;
  EXPECT_EQ(ids7, 1);
  ASSERT_NE(range_of(region(2), 7), nullptr);
  EXPECT_EQ(range_of(region(2), 7)[1], 5);
  EXPECT_EQ(range_of(region(2), 7)[2], 9);
  EXPECT_EQ(region(3).key_low, -1);
  // The region written before any group gets a group of its own, after the file's.
  SFZET::BankParts parts;
  sfzet.build_preset(parts);
  ASSERT_TRUE(sfzet.build_zones(parts));
  sfzet.build_layers(parts);
  EXPECT_EQ(sfzet.group_count, 3);
  ASSERT_EQ(parts.layer_count, 3u);
  EXPECT_EQ(parts.layers[2].zone_list, "00000000 ");
}

TEST_F(SfzFixture, BuildsTheBankInGeneratorUnits) {
  TempDir dir;
  // a.wav holds a loop 10..19 and unity note 50; b.wav none.
  ASSERT_TRUE(vrlp::test::write_file(dir.file("a.wav"), sfz_wave(100, {}, {{"smpl", sfz_smpl_body(50, 1, 10, 19)}})));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("b.wav"), sfz_wave(100)));
  const std::string text =
      "<group>\n"
      "<region>sample=a.wav cutoff=1000 ampeg_sustain=50 ampeg_release=0 volume=-6 pan=-40\n"
      "<region>sample=a.wav cutoff=5 ampeg_sustain=0 lokey=36 hikey=59 xfin_lokey=40 xfin_hikey=44\n"
      "<group>\n"
      "<region>sample=A.wav loop_start=30 loop_end=60\n"
      "<region>sample=b.wav loop_mode=no_loop seq_length=4 seq_position=2 pitch_keycenter=64 offset=5 end=90\n"
      "<region>sample=a.wav loop_mode=no_loop\n";
  ASSERT_TRUE(vrlp::test::write_file(dir.file("Strings Ensemble.sfz"), {text.begin(), text.end()}));
  SF2 bank;
  ASSERT_TRUE(read_file(bank, dir.file("Strings Ensemble.sfz")));
  ASSERT_EQ(bank.preset_count, 1u);
  EXPECT_STREQ(bank.presets[1].name, "Strings Ensemble");
  EXPECT_EQ(bank.presets[1].bank, 0);
  ASSERT_EQ(bank.layer_count, 2u);
  EXPECT_STREQ(bank.layers[1].name, "Group 2");
  EXPECT_EQ(bank.layers[1].zone_list, "00000002 00000003 00000004 ");
  // Paths that differ in letter case are two samples.
  ASSERT_EQ(bank.sample_count, 3u);
  EXPECT_STREQ(bank.samples[1].name, "A");

  const ZONEDATA* z = bank.zones.data();
  EXPECT_NEAR(z[0].gens[8], 8320.9, 0.1);
  EXPECT_NEAR(z[1].gens[8], 1200 * std::log2(10.0) - 3638, 0.1);
  EXPECT_NEAR(z[0].gens[37], 60.2, 0.1);
  EXPECT_FLOAT_EQ(z[1].gens[37], 1600);
  EXPECT_NEAR(z[0].gens[38], -19931.6, 0.1);
  EXPECT_NEAR(z[0].gens[48], 155.8, 0.1);
  EXPECT_FLOAT_EQ(z[0].gens[17], -200);
  EXPECT_EQ(int(z[1].gens[GEN_KEY_RANGE]), 40 + 256 * 59);
  // No pitch_keycenter: root 60 in the zone and the sample, whatever the file says.
  EXPECT_FLOAT_EQ(z[0].gens[GEN_ROOT_KEY], 60);
  // The file's loop reaches a region without loop opcodes...
  EXPECT_FLOAT_EQ(z[0].gens[GEN_SAMPLE_MODES], 1);
  EXPECT_EQ(z[0].loop_start, 10);
  EXPECT_EQ(z[0].loop_end, 20);
  // ...but loop points a region states itself stay; the file's loop end is
  // the last frame of the loop, the model's one past it.
  ASSERT_EQ(z[2].sample, 1);
  EXPECT_EQ(z[2].loop_start, 30);
  EXPECT_EQ(z[2].loop_end, 61);
  EXPECT_FLOAT_EQ(z[2].gens[GEN_SAMPLE_MODES], 1);
  // no_loop: the zone does not loop.
  EXPECT_FALSE(z[4].gen_set[GEN_SAMPLE_MODES]);
  EXPECT_EQ(z[4].play_mode, 1);
  EXPECT_EQ(z[3].round_robin_length, 4);
  ASSERT_EQ(z[3].dim_count, 1);
  EXPECT_EQ(z[3].dims[0][0], DIM_ROUND_ROBIN);
  EXPECT_EQ(z[3].dims[0][1], 1);
  EXPECT_EQ(z[3].dims[0][3], 1);
  EXPECT_EQ(z[3].start_override, 5);
  EXPECT_EQ(z[3].end_override, 91);  // end=90 plays frame 90
  EXPECT_TRUE(z[3].end_override_set);
  EXPECT_EQ(z[0].end_override, 100);
  EXPECT_EQ(bank.samples[2].root_key, 64);
  EXPECT_EQ(bank.samples[0].root_key, 60);
  // a.wav's zones disagree about the loop: it keeps the loop of its file.
  EXPECT_EQ(bank.samples[0].loop_start, 10);
  EXPECT_EQ(bank.samples[0].loop_end, 20);
  EXPECT_EQ(bank.samples[0].loop_mode, 1);
  EXPECT_EQ(sfzet.flags, 1u);
}

TEST_F(SfzFixture, WaveProbeFindsChunksPastListsAndOddSizes) {
  // LIST and cue before fmt; data of odd size 1001, its pad byte, then smpl.
  ByteWriter list;
  list.raw("INFOINAM", 8);
  list.u32le(2);
  list.raw("x", 2);
  auto bytes = vrlp::test::riff_wave({{"LIST", list.bytes()},
                                      {"cue ", std::vector<uint8_t>(28, 0)},
                                      {"fmt ", vrlp::test::fmt_body(1, 1, 22050, 8)},
                                      {"data", std::vector<uint8_t>(1001, 0x80)},
                                      {"smpl", sfz_smpl_body(72, 1, 100, 199)}});
  MemorySource src(bytes.data(), bytes.size());
  for (uint64_t start : {0ull, 12ull}) {
    SAMPLEDATA s;
    sfzet.flags = 0;
    sfzet.read_wave_header(s, src, start);
    EXPECT_EQ(s.data_bytes, 1001);
    EXPECT_EQ(s.data_offset, 12 + 8 + 14 + 8 + 28 + 8 + 16 + 8);
    EXPECT_EQ(s.loop_start, 100);
    EXPECT_EQ(s.loop_end, 200);
    EXPECT_EQ(s.loop_mode, 1);
    EXPECT_EQ(s.root_key, 72);
    EXPECT_EQ(s.rate, 22050);
    EXPECT_EQ(s.bits, 8);
    EXPECT_EQ(sfzet.flags, 1u);
  }
}

TEST_F(SfzFixture, DamagedSampleFilesStayInsideTheirBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t data_bytes, loop_mode, loop_end;
  };
  // A data chunk that declares more than the file holds; a smpl chunk shorter
  // than its loop record; a smpl too short for its fixed part.
  std::vector<uint8_t> short_smpl = sfz_smpl_body(60, 1, 1, 2);
  short_smpl.resize(40);
  std::vector<Case> cases = {
      {"data past the end", vrlp::test::riff_wave({{"fmt ", vrlp::test::fmt_body(1, 1, 44100, 16)},
                                                   {"data", std::vector<uint8_t>(10, 0), 0x7FFFFFF0}}),
       10, 0, 1},
      {"short smpl", sfz_wave(4, {}, {{"smpl", short_smpl}}), 8, 0, 1},
      {"tiny smpl", sfz_wave(4, {}, {{"smpl", std::vector<uint8_t>(12, 0xFF)}}), 8, 0, 1},
  };
  for (const Case& c : cases) {
    MemorySource src(c.bytes.data(), c.bytes.size());
    SAMPLEDATA s;
    sfzet.read_wave_header(s, src, 12);
    EXPECT_EQ(s.data_bytes, c.data_bytes) << c.what;
    EXPECT_EQ(s.loop_mode, c.loop_mode) << c.what;
    EXPECT_EQ(s.loop_end, c.loop_end) << c.what;
    EXPECT_LE(uint64_t(s.data_offset) + uint64_t(s.data_bytes), c.bytes.size()) << c.what;
  }
  // AIFF: an SSND offset past its chunk and a MARK count past its body.
  std::vector<uint8_t> a = aiff(nullptr, 16, true);
  const size_t ssnd = a.size() - (8 + 8 + 200);
  ASSERT_EQ(std::memcmp(&a[ssnd], "SSND", 4), 0);
  vrlp::io::put_u32be(&a[ssnd + 8], 0x7FFFFFFF);
  a[12 + 8 + 18 + 8 + 1] = 200;  // marker count
  MemorySource src(a.data(), a.size());
  SAMPLEDATA s;
  sfzet.read_aiff_header(s, src);
  EXPECT_EQ(s.data_bytes, 0);
  EXPECT_LE(uint64_t(s.data_offset), a.size());
  EXPECT_EQ(s.loop_start, 10);
  EXPECT_EQ(s.loop_end, 90);
}

TEST_F(SfzFixture, AiffProbeReadsMarkersAndFloatData) {
  std::vector<uint8_t> a = aiff(nullptr, 16, true);
  MemorySource src(a.data(), a.size());
  SAMPLEDATA s;
  sfzet.read_aiff_header(s, src);
  EXPECT_EQ(s.file_kind, 1);
  EXPECT_EQ(s.encoding, 1);
  EXPECT_EQ(s.rate, 32000);
  EXPECT_EQ(s.root_key, 64);
  EXPECT_EQ(s.loop_start, 10);
  EXPECT_EQ(s.loop_end, 90);  // the marker after the odd-named one
  EXPECT_EQ(s.loop_mode, 1);
  EXPECT_EQ(s.data_bytes, 200);
  EXPECT_EQ(s.data_offset, int32_t(a.size()) - 200);
  EXPECT_EQ(sfzet.flags, 4u);

  std::vector<uint8_t> f = aiff("fl32", 32, false);
  MemorySource fsrc(f.data(), f.size());
  SAMPLEDATA fs;
  sfzet.read_aiff_header(fs, fsrc);
  EXPECT_EQ(fs.encoding, 3);
  EXPECT_EQ(fs.bits, 32);
  EXPECT_EQ(fs.bytes_per_sample, 4);
  EXPECT_EQ(fs.data_bytes, 400);
  EXPECT_EQ(fs.loop_mode, 0);
}

TEST_F(SfzFixture, OggProbeReadsTheCommentsOggencWrites) {
  ASSERT_TRUE(vrlp::test::have_tool("oggenc")) << "oggenc (vorbis-tools) is needed";
  TempDir dir;
  ASSERT_TRUE(vrlp::test::write_file(dir.file("in.wav"), sfz_wave(4410)));
  struct Case {
    const char* comments;
    int root, loop_mode, loop_start, loop_end;
  } cases[] = {
      {"-c ROOT=67 -c LOOPSTART=100 -c LOOPEND=2000", 67, 1, 100, 2000},
      {"-c ROOT=72 -c loop_start=5", 72, 0, 0, 0},
      {"-c TITLE=x", 60, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string out = dir.file("out.ogg");
    vrlp::test::run_tool("oggenc -Q " + std::string(c.comments) + " -o '" + out + "' '" + dir.file("in.wav") + "'");
    std::vector<uint8_t> bytes = vrlp::test::read_file(out);
    ASSERT_FALSE(bytes.empty());
    MemorySource src(bytes.data(), bytes.size());
    SAMPLEDATA s;
    sfzet.flags = 0;
    sfzet.read_ogg_header(s, src);
    EXPECT_EQ(s.file_kind, 2) << c.comments;
    EXPECT_EQ(s.rate, 44100) << c.comments;
    EXPECT_EQ(s.channels, 1) << c.comments;
    EXPECT_EQ(s.data_bytes, int32_t(bytes.size())) << c.comments;
    EXPECT_EQ(s.root_key, c.root) << c.comments;
    EXPECT_EQ(s.loop_mode, c.loop_mode) << c.comments;
    EXPECT_EQ(s.loop_start, c.loop_start) << c.comments;
    EXPECT_EQ(s.loop_end, c.loop_end) << c.comments;
    EXPECT_EQ(sfzet.flags, 2u);
  }
}

TEST_F(SfzFixture, TextWithoutHeadersIsRefusedAndTheBankKept) {
  SF2 bank;
  bank.preset_count = 1;
  bank.presets.resize(2);
  set_text(bank.presets[1].name, "kept");
  const std::string text = "sample=a.wav // no header\n<global>lokey=3\n";
  MemorySource src(text.data(), text.size());
  sfzet.source_path = "/x/y.sfz";
  std::string error;
  EXPECT_FALSE(sfzet.read(bank, src, 0, &error));
  EXPECT_NE(error.find("<region>"), std::string::npos);
  EXPECT_STREQ(bank.presets[1].name, "kept");
  EXPECT_FALSE(sfzet.read(bank, src, 1, &error));
  EXPECT_NE(error.find("Nie znaleziono"), std::string::npos);
}

// Every instrument polyphone exports from TimGM6mb opens through the bank
// opener, and every region's sample is found and plays through the pipeline.
TEST_F(SfzFixture, PolyphoneExportsOfTimGM6mbOpenAndPlay) {
  ASSERT_TRUE(vrlp::test::have_tool("polyphone")) << "polyphone is needed (scripts/deps.sh)";
  const std::string sf2_path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(std::filesystem::exists(sf2_path)) << "timgm6mb-soundfont is needed";
  TempDir dir;
  vrlp::test::run_tool("cd '" + dir.path() + "' && QT_QPA_PLATFORM=offscreen polyphone -3 -i " + sf2_path +
                       " -d '" + dir.path() + "' -o tim");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    if (e.path().extension() == ".sfz") files.push_back(e.path().string());
  ASSERT_GT(files.size(), 100u);
  TForm1State form;
  int regions = 0;
  for (const std::string& f : files) {
    form.FPathList = {{false, f}};
    form.FBankIndex = 0;
    model.source_format = SOURCE_SFZ;
    form.all_formats = 0;
    std::string error;
    ASSERT_TRUE(open_bank(doc, form, 0, &error)) << f << ": " << error;
    ASSERT_GE(model.zone_count, 1u) << f;
    for (uint32_t z = 0; z < model.zone_count; ++z) {
      const uint16_t s = model.zones[z].sample;
      ASSERT_LT(s, model.sample_count) << f;
      ++regions;
    }
    for (uint32_t s = 0; s < model.sample_count; ++s) {
      const SAMPLEDATA& d = model.samples[s];
      ASSERT_TRUE(std::filesystem::exists(d.source_path)) << f << ": " << d.source_path;
      ASSERT_GT(d.data_bytes, 0) << d.source_path;
      SAMPLEBUFFERS b;
      fetch_sample(model, form, uint16_t(s), 1, 0, b);
      ASSERT_FALSE(b.left.empty()) << d.source_path;
      EXPECT_EQ(b.left_bytes, uint32_t(d.data_bytes)) << d.source_path;
    }
  }
  EXPECT_GT(regions, 500);
  EXPECT_EQ(doc.extras().audio_kinds, 1);  // WAV files only
}

// Opcodes flow down from <global> to <master> to <group> to <region>; each
// header starts from the values of the level above it and never changes a
// region above it. <curve>, <effect> and <midi> hold no region opcodes.
TEST_F(SfzFixture, HeadersHandTheirValuesDownFromGlobalToRegion) {
  parse(
      "<control>default_path=s/\n"
      "<global> ampeg_release=5 cutoff=500\n"
      "<group> lokey=36 hikey=59\n"
      "<region> sample=a.wav\n"
      "<master> volume=-12\n"
      "<region> sample=b.wav lokey=60 hikey=70\n"
      "<group> pan=20 sw_last=30\n"
      "<region> sample=c.wav cutoff=800 sw_last=40\n"
      "<curve> curve_index=7 v000=0 volume=3\n"
      "<effect> bus=fx1 pan=-50 ampeg_release=9\n"
      "<midi> tune=20\n"
      "<region> sample=d.wav\n"
      "<Master> transpose=2\n"
      "<region> sample=e.wav\n"
      "<GLOBAL> tune=-5\n"
      "<region> sample=f.wav\n");
  ASSERT_EQ(regions.size(), 6u);
  struct Expect {
    const char* sample;
    int group;
    float release, cutoff, volume, pan, transpose, tune;  // NAN: not set
    int key_low, key_high;
  };
  const Expect expect[] = {
      {"a", 0, 5, 500, NAN, NAN, NAN, NAN, 36, 59},   {"b", -1, 5, 500, -12, NAN, NAN, NAN, 60, 70},
      {"c", 1, 5, 800, -12, 20, NAN, NAN, -1, -1},    {"d", 1, 5, 500, -12, 20, NAN, NAN, -1, -1},
      {"e", -1, 5, 500, NAN, NAN, 2, NAN, -1, -1},    {"f", -1, NAN, NAN, NAN, NAN, NAN, -5, -1, -1},
  };
  for (size_t i = 0; i < 6; ++i) {
    const Expect& e = expect[i];
    const SFZET::REGION_GROUP& r = region(int(i));
    EXPECT_EQ(r.sample_path, "/lib/s/" + std::string(e.sample) + ".wav");
    EXPECT_EQ(r.group_index, e.group) << e.sample;
    EXPECT_EQ(r.key_low, e.key_low) << e.sample;
    EXPECT_EQ(r.key_high, e.key_high) << e.sample;
    const std::pair<int, float> slots[] = {{38, e.release}, {8, e.cutoff},    {48, e.volume},
                                           {17, e.pan},     {51, e.transpose}, {52, e.tune}};
    for (const auto& [slot, v] : slots) {
      EXPECT_EQ(bool(r.value_set[slot]), !std::isnan(v)) << e.sample << " slot " << slot;
      if (!std::isnan(v)) {
        EXPECT_FLOAT_EQ(r.values[slot], v) << e.sample << " slot " << slot;
      }
    }
  }
  // A region's own key switch replaces its group's.
  const uint8_t* sw = range_of(region(2), DIM_KEYSWITCH);
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(sw[1], 40);
  EXPECT_EQ(sw[2], 40);
  EXPECT_EQ(region(2).range_count, 1);
}

namespace {

// What each sounding zone of the first preset of the bank at path plays, by
// sample name: its keys, its root (the zone's own, else its sample's), its
// exclusive class, its level (dB), release (seconds) and pan (percent).
struct Heard {
  int key_low = 0, key_high = 0, root = 0, exclusive = 0;
  double level = 0, release = 0, pan = 0;
};
std::map<std::string, Heard> heard(vrlp::BankDocument& doc, const std::string& path, int32_t source) {
  TForm1State form;
  form.FPathList = {{false, path}};
  form.FBankIndex = 0;
  form.all_formats = 0;
  doc.bank().source_format = source;
  std::string error;
  EXPECT_TRUE(open_bank(doc, form, 0, &error)) << path << ": " << error;
  const SF2& bank = doc.bank();
  std::map<std::string, Heard> out;
  if (bank.preset_count < 1) return out;
  for (int l : reflist::layers(bank.presets[1].layer_list)) {
    if (l < 0 || bank.layers[size_t(l)].global) continue;
    for (int z : reflist::zones(bank.layers[size_t(l)].zone_list)) {
      if (z < 0) continue;
      const ZONEDATA& zone = bank.zones[size_t(z)];
      if (zone.global || zone.sample >= bank.sample_count) continue;
      float v[EFFECTIVE_SLOTS];
      uint8_t set[EFFECTIVE_SLOTS];
      resolve_zone_parameters(bank, 1, uint32_t(l), uint32_t(z), v, set);
      Heard h;
      const int keys = zone.gen_set[GEN_KEY_RANGE] ? SF2::round_int(zone.gens[GEN_KEY_RANGE]) : 127 << 8;
      h.key_low = keys & 0xFF;
      h.key_high = keys >> 8;
      const int root = zone.gen_set[GEN_ROOT_KEY] ? SF2::round_int(zone.gens[GEN_ROOT_KEY]) : -1;
      h.root = root >= 0 && root <= 127 ? root : bank.samples[zone.sample].root_key;
      h.exclusive = set[GEN_EXCLUSIVE_CLASS] ? SF2::round_int(v[GEN_EXCLUSIVE_CLASS]) : 0;
      h.level = v[GEN_ATTENUATION];
      h.release = v[GEN_VOL_ENV_RELEASE];
      h.pan = v[GEN_PAN];
      out[get_text(bank.samples[zone.sample].name)] = h;
    }
  }
  return out;
}

// Each sounding zone's release (seconds), level (dB, below 0 when turned
// down) and pan (percent), by sample name.
struct Played {
  double release, level, pan;
};
std::map<std::string, Played> played(vrlp::BankDocument& doc, const std::string& path, int32_t source) {
  std::map<std::string, Played> out;
  for (const auto& [name, h] : heard(doc, path, source)) out[name] = {h.release, h.level, h.pan};
  return out;
}

}  // namespace

// polyphone reads the <global> header, the group a region belongs to and the
// <curve>, <effect> and <midi> headers as this reader does: the 5 s release
// reaches every region, the group's level only its own regions, and the
// opcodes of the other headers no region. (polyphone leaves <master> out; its
// level is checked against the value the text gives.) The headers whose
// opcodes no zone holds are told.
TEST_F(SfzFixture, GlobalMasterAndOtherHeadersReadAsPolyphoneReadsThem) {
  ASSERT_TRUE(vrlp::test::have_tool("polyphone")) << "polyphone is needed (scripts/deps.sh)";
  TempDir dir;
  for (const char* n : {"a", "b", "c", "d"}) ASSERT_TRUE(vrlp::test::write_file(dir.file(std::string(n) + ".wav"), sfz_wave(4410)));
  const std::string text =
      "<global> ampeg_release=5\n"
      "<group> lokey=36 hikey=59\n"
      "<region> sample=a.wav\n"
      "<master> volume=-12\n"
      "<region> sample=b.wav lokey=60 hikey=70\n"
      "<group> volume=-6\n"
      "<region> sample=c.wav lokey=71 hikey=80\n"
      "<effect> bus=fx1 volume=-20 ampeg_release=1\n"
      "<curve> curve_index=7 v000=0 ampeg_release=9\n"
      "<midi> pan=-50\n"
      "<region> sample=d.wav lokey=81 hikey=90\n";
  const std::string path = dir.file("in.sfz");
  ASSERT_TRUE(vrlp::test::write_file(path, {text.begin(), text.end()}));
  vrlp::test::run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + path + "' -d '" + dir.path() + "' -o back");
  const std::map<std::string, Played> theirs = played(doc, dir.file("back.sf2"), SOURCE_SF2);
  const std::map<std::string, Played> ours = played(doc, path, SOURCE_SFZ);
  ASSERT_EQ(theirs.size(), 4u);
  ASSERT_EQ(ours.size(), 4u);
  for (const auto& [name, p] : theirs) {
    ASSERT_TRUE(ours.count(name)) << name;
    const Played& o = ours.at(name);
    EXPECT_NEAR(o.release, 5.0, 0.01) << name;
    EXPECT_NEAR(o.release, p.release, 0.01) << name;
    EXPECT_NEAR(o.pan, 0.0, 0.01) << name;
    EXPECT_NEAR(p.pan, 0.0, 0.01) << name;
    // polyphone's level scale is its own: whether a region is turned down is compared.
    if (name != "b") {
      EXPECT_EQ(o.level < -1.0, p.level < -1.0) << name << ": " << o.level << " / " << p.level;
    }
  }
  EXPECT_NEAR(ours.at("a").level, 0.0, 0.01);
  EXPECT_NEAR(ours.at("b").level, -12.0, 0.01);
  EXPECT_NEAR(ours.at("c").level, -6.0, 0.01);
  EXPECT_NEAR(ours.at("d").level, -6.0, 0.01);

  vrlp::formats::ReadLosses losses;
  std::vector<uint8_t> bytes(text.begin(), text.end());
  MemorySource src(bytes.data(), bytes.size());
  SF2 bank;
  sfzet.source_path = path;
  ASSERT_TRUE(sfzet.read(bank, src, 0, nullptr, &losses));
  EXPECT_EQ(losses.count(), 3u);
  EXPECT_EQ(losses.first_cause(), "the opcodes of the <effect> header (the bank holds no effects)");
}

// A text of many headers holds its text and little per zone beyond the bank
// it builds: bare headers are refused as no instrument, 10,000 regions naming
// 10,000 files open whole, and more regions than a bank's 65,535 zones are
// refused before they are built.
TEST_F(SfzFixture, LargeTextsHoldLittleBesideTheBank) {
  TempDir dir;
  auto repeat = [](const std::string& piece, size_t bytes) {
    std::string t;
    while (t.size() + piece.size() <= bytes) t += piece;
    return t;
  };
  std::string distinct;
  for (int i = 0; i < 10000; ++i)
    distinct += vrlp::text_printf("<region> sample=s%05d.wav lokey=%d hikey=%d\n", i, i % 128, i % 128);
  const std::string nothing = "No region of this SFZ file names a sample file: there is nothing to play.";
  const std::string too_many = "This SFZ file makes more than 65535 zones: more than a bank holds.";
  struct Case {
    const char* what;
    std::string text;
    uint32_t zones;  // 0: refused
    std::string error;
  };
  const Case cases[] = {
      {"2 MB of bare regions", repeat("<region>", 2 << 20), 0, nothing},
      {"2 MB of bare groups", repeat("<group>", 2 << 20), 0, nothing},
      {"2 MB of regions under a global sample", "<global>sample=a.wav\n" + repeat("<region>", 2 << 20), 0, too_many},
      {"65,536 regions", repeat("<region>sample=a.wav\n", 65536 * 21), 0, too_many},
      {"10,000 regions of 10,000 files", distinct, 10000, ""},
  };
  for (const Case& c : cases) {
    MemorySource src(c.text.data(), c.text.size());
    SF2 bank;
    std::string error;
    bool ok = false;
    int64_t peak = 0, held = 0;
    {
      HeapWatch watch;
      {
        SFZET reader;
        reader.source_path = dir.file("Big.sfz");
        ok = reader.read(bank, src, 0, &error);
      }
      peak = watch.peak();
      held = watch.held();  // the bank
    }
    EXPECT_EQ(ok, c.zones > 0) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(bank.zone_count, c.zones) << c.what;
    EXPECT_EQ(bank.sample_count, c.zones) << c.what;
    EXPECT_LE(peak - held, int64_t(4 * c.text.size() + 512 * c.zones + (1 << 20)))
        << c.what << ": " << peak << " bytes at most, " << held << " kept";
  }
}

namespace {


// The zones of a bank in order, as "sample:low-high".
std::vector<std::string> zone_keys(const SF2& bank) {
  std::vector<std::string> out;
  for (uint32_t z = 0; z < bank.zone_count; ++z) {
    const ZONEDATA& zone = bank.zones[z];
    const int keys = SF2::round_int(zone.gens[GEN_KEY_RANGE]);
    out.push_back((zone.sample < bank.sample_count ? get_text(bank.samples[zone.sample].name) : std::string("?")) +
                  ":" + std::to_string(keys & 0xFF) + "-" + std::to_string(keys >> 8));
  }
  return out;
}

}  // namespace

// "#define" gives a name its value for the text below it, "#include" puts a
// file's text where it stands (a file it includes in turn is looked up
// beside it, then beside the instrument), and both read as polyphone reads
// them: the same keys, roots and levels for every region.
TEST_F(SfzFixture, DefinesAndIncludesReadAsPolyphoneReadsThem) {
  ASSERT_TRUE(vrlp::test::have_tool("polyphone")) << "polyphone is needed (scripts/deps.sh)";
  TempDir dir;
  for (const char* n : {"a", "b", "c", "d"}) ASSERT_TRUE(vrlp::test::write_file(dir.file(std::string(n) + ".wav"), sfz_wave(4410)));
  std::filesystem::create_directories(dir.file("parts"));
  ASSERT_TRUE(write_text(dir.file("main.sfz"),
                         "#define $KEY 65\n"
                         "#define $VOL -6\n"
                         "<region> sample=a.wav key=$KEY volume=$VOL\n"
                         "#include \"parts/inc5.sfz\"\n"
                         "<region> sample=d.wav key=$FROMINC\n"));
  ASSERT_TRUE(write_text(dir.file("parts/inc5.sfz"),
                         "#define $FROMINC 80\n"
                         "<region> sample=b.wav key=70 // a region of the included file\n"
                         "#include \"shared.sfz\"\n"));
  ASSERT_TRUE(write_text(dir.file("shared.sfz"), "<region> sample=c.wav lokey=$KEY hikey=75\n"));
  vrlp::test::run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + dir.file("main.sfz") + "' -d '" + dir.path() +
                       "' -o back");
  const std::map<std::string, Heard> theirs = heard(doc, dir.file("back.sf2"), SOURCE_SF2);
  const std::map<std::string, Heard> ours = heard(doc, dir.file("main.sfz"), SOURCE_SFZ);
  const std::map<std::string, Heard> text = {
      {"a", {65, 65, 65, 0, -6}}, {"b", {70, 70, 70, 0, 0}}, {"c", {65, 75, 60, 0, 0}}, {"d", {80, 80, 80, 0, 0}}};
  ASSERT_EQ(theirs.size(), text.size());
  ASSERT_EQ(ours.size(), text.size());
  for (const auto& [name, t] : text) {
    ASSERT_TRUE(theirs.count(name) && ours.count(name)) << name;
    for (const auto& [who, h] : {std::pair{"polyphone", theirs.at(name)}, std::pair{"ours", ours.at(name)}}) {
      EXPECT_EQ(h.key_low, t.key_low) << who << " " << name;
      EXPECT_EQ(h.key_high, t.key_high) << who << " " << name;
      EXPECT_EQ(h.root, t.root) << who << " " << name;
    }
    EXPECT_NEAR(ours.at(name).level, t.level, 0.01) << name;
    // polyphone's level scale is its own: whether a region is turned down is compared.
    EXPECT_EQ(theirs.at(name).level < -1.0, t.level < -1.0) << name;
  }
}

// What the directives cannot give is told: a name no "#define" above gives
// a value, a directive not understood, an included file that is not there or
// is no file. An include loop, includes nested too deep or too many, and a
// text that grows past what an instrument holds are refused with the file
// they stop at.
TEST_F(SfzFixture, DirectivesTellWhatTheyCannotFollow) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // main.sfz first
    std::vector<std::string> zones;                          // "" when refused
    std::string said;  // the first loss, or the error when refused; "" none
  };
  auto chain = [](int files) {
    std::vector<std::pair<std::string, std::string>> f = {{"main.sfz", "<region> sample=a.wav\n#include \"d1.sfz\"\n"}};
    for (int i = 1; i <= files; ++i)
      f.push_back({"d" + std::to_string(i) + ".sfz",
                   i < files ? "#include \"d" + std::to_string(i + 1) + ".sfz\"\n" : "<region> sample=b.wav key=9\n"});
    return f;
  };
  auto fan = [](const char* file) {
    std::string t;
    for (int i = 0; i < 30; ++i) t += "#include \"" + std::string(file) + "\"\n";
    return t;
  };
  std::string doubling = "#define $A 0123456789\n";
  for (int i = 0; i < 24; ++i) doubling += "#define $A $A$A\n";
  const std::vector<Case> cases = {
      {"a name takes the value defined last above it",
       {{"main.sfz",
         "<region> sample=a.wav key=$K\n#define $K 40\n<region> sample=b.wav key=$K\n"
         "#define $K 41 // a comment\n<region> sample=c.wav key=$K lokey=$K1\n"}},
       {"a:0-0", "b:40-40", "c:0-41"},
       "the name \"$K\" (no #define above it gives it a value)"},
      {"an include looks beside the file that includes it first",
       {{"main.sfz", "#include \"parts/inc.sfz\"\n<region> sample=c.wav key=$P\n"},
        {"parts/inc.sfz", "#define $P 52\n#include \"x.sfz\"\n"},
        {"parts/x.sfz", "<region> sample=b.wav key=50\n"},
        {"x.sfz", "<region> sample=a.wav key=51\n"}},
       {"b:50-50", "c:52-52"},
       ""},
      {"a directive not understood",
       {{"main.sfz", "  #pragma once\n<region> sample=a.wav key=c#4\n"}},
       {"a:61-61"},
       "the directive \"#pragma\" (not understood)"},
      {"an included file that is not there",
       {{"main.sfz", "#include \"gone.sfz\"\n<region> sample=a.wav\n"}},
       {"a:0-127"},
       "the included file \"gone.sfz\" was not found in the instrument's folder"},
      {"an included folder",
       {{"main.sfz", "#include \"parts\"\n<region> sample=a.wav\n"}, {"parts/x.sfz", ""}},
       {"a:0-127"},
       "the included file \"parts\" is a folder, not a file"},
      {"an include loop",
       {{"main.sfz", "<region> sample=a.wav\n#include \"l1.sfz\"\n"},
        {"l1.sfz", "#include \"l2.sfz\"\n"},
        {"l2.sfz", "#include \"l1.sfz\"\n"}},
       {},
       "The SFZ text includes \"l1.sfz\" within itself (an #include loop): the instrument cannot be read."},
      {"a file that includes itself",
       {{"main.sfz", "<region> sample=a.wav\n#include \"main.sfz\"\n"}},
       {},
       "The SFZ text includes \"main.sfz\" within itself (an #include loop): the instrument cannot be read."},
      {"includes 16 deep", chain(16), {"a:0-127", "b:9-9"}, ""},
      {"includes 17 deep",
       chain(17),
       {},
       "The SFZ text includes files more than 16 levels deep (at \"d17.sfz\"): the instrument cannot be read."},
      {"includes of includes past 10,000 files",
       {{"main.sfz", "<region> sample=a.wav\n" + fan("f1.sfz")}, {"f1.sfz", fan("f2.sfz")}, {"f2.sfz", fan("f3.sfz")},
        {"f3.sfz", ""}},
       {},
       "The SFZ text includes more than 10000 files (at \"f3.sfz\"): the instrument cannot be read."},
      {"a name whose value doubles line by line",
       {{"main.sfz", doubling + "<region> sample=a.wav\n"}},
       {},
       "The names this SFZ text defines hold more than 4194304 bytes in all (at \"$A\"): the instrument cannot be "
       "read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(vrlp::test::write_file(dir.file(std::string(n) + ".wav"), sfz_wave(10)));
    for (const auto& [name, text] : c.files) {
      std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
      ASSERT_TRUE(write_text(dir.file(name), text));
    }
    const std::string path = dir.file("main.sfz");
    std::vector<uint8_t> bytes = vrlp::test::read_file(path);
    MemorySource src(bytes.data(), bytes.size());
    SFZET reader;
    reader.source_path = path;
    SF2 bank;
    std::string error;
    vrlp::formats::ReadLosses losses;
    const bool ok = reader.read(bank, src, 0, &error, &losses);
    if (c.zones.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.said);
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(zone_keys(bank), c.zones);
    EXPECT_EQ(losses.first_cause(), c.said);
  }
}

// The working folder for one test, put back when it ends.
struct SfzWorkingFolder {
  std::filesystem::path before = std::filesystem::current_path();
  explicit SfzWorkingFolder(const std::string& to) { std::filesystem::current_path(to); }
  ~SfzWorkingFolder() { std::filesystem::current_path(before); }
};

// An "#include" above the instrument's folder is read however the instrument
// was opened (by its full path, or by a path relative to the working folder),
// and the status names it as read from outside the instrument; one inside
// says nothing.
TEST_F(SfzFixture, IncludesFromOutsideTheInstrumentAreReadAndNamed) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("lib/sub/parts"));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("lib/sub/a.wav"), sfz_wave(10)));
  ASSERT_TRUE(write_text(dir.file("lib/x.sfzh"), "<region> sample=a.wav key=61\n"));
  ASSERT_TRUE(write_text(dir.file("lib/sub/parts/in.sfzh"), "<region> sample=a.wav key=62\n"));
  ASSERT_TRUE(write_text(dir.file("lib/sub/up.sfz"), "#include \"../x.sfzh\"\n"));
  ASSERT_TRUE(write_text(dir.file("lib/sub/in.sfz"), "#include \"parts/in.sfzh\"\n"));
  struct Case {
    const char* cwd;   // below dir
    const char* path;  // as opened; "" for the full path
    const char* file;
    const char* zone;
    bool outside;
  } cases[] = {
      {"", "", "up.sfz", "a:61-61", true},
      {"lib", "sub/up.sfz", "up.sfz", "a:61-61", true},
      {"lib/sub", "up.sfz", "up.sfz", "a:61-61", true},
      {"lib/sub", "./up.sfz", "up.sfz", "a:61-61", true},
      {"lib/sub", "in.sfz", "in.sfz", "a:62-62", false},
      {"", "", "in.sfz", "a:62-62", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + " " + c.path + " " + c.file);
    SfzWorkingFolder cwd(dir.file(c.cwd));
    const std::string path = *c.path ? std::string(c.path) : dir.file(std::string("lib/sub/") + c.file);
    std::vector<uint8_t> bytes = vrlp::test::read_file(path);
    MemorySource src(bytes.data(), bytes.size());
    SF2 bank;
    FormOptions options;
    vrlp::test::RecordingReporter report;
    const vrlp::formats::ReadInputs in{bank, &src, path, 0, options, report};
    const vrlp::formats::ReadResult r = vrlp::formats::read_sfz(in);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(zone_keys(bank), std::vector<std::string>{c.zone});
    EXPECT_FALSE(report.said("could not be read")) << (report.lines.empty() ? "" : report.lines[0]);
    if (c.outside) {
      ASSERT_EQ(report.lines.size(), 1u);
      EXPECT_EQ(report.lines[0],
                "The SFZ text includes \"../x.sfzh\" from outside the instrument's folder (1 file read from outside it).");
    } else {
      EXPECT_TRUE(report.lines.empty()) << report.lines[0];
    }
  }
}

namespace sfz_permission_test {

// Permissions of a test folder, given back when the test ends so that the
// folder can be removed.
struct ModeGuard {
  std::vector<std::string> paths;
  void set(const std::string& path, mode_t mode) {
    paths.push_back(path);
    ::chmod(path.c_str(), mode);
  }
  ~ModeGuard() {
    for (const std::string& p : paths) ::chmod(p.c_str(), 0755);
  }
};

// Reads text as the instrument path in a child process that permissions
// bind: as root the child takes the ids of "nobody" (65534), whom no
// permission lets past a closed folder or file; otherwise it keeps the
// caller's ids, whom closed modes stop as well. Returns "ok: " and the first
// loss the read counted, or "failed: " and why.
std::string read_as_unprivileged(const std::string& path, const std::string& text) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(fds[0]);
    std::string said;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      said = "cannot take the ids of nobody";
    } else {
      SFZET reader;
      reader.source_path = path;
      MemorySource src(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      SF2 bank;
      std::string error;
      vrlp::formats::ReadLosses losses;
      said = reader.read(bank, src, 0, &error, &losses) ? "ok: " + losses.first_cause() : "failed: " + error;
    }
    const ssize_t n = ::write(fds[1], said.data(), said.size());
    ::_exit(n == ssize_t(said.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string got;
  const bool in_time = vrlp::test::read_within(fds[0], got, 60000);
  ::close(fds[0]);
  int status = 0;
  if (!vrlp::test::reap_within(child, &status, in_time ? 60000 : 0)) got += " (the child did not end within a minute)";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) got += " (the child ended with status " + std::to_string(status) + ")";
  return got;
}

}  // namespace sfz_permission_test

// An "#include" that permissions keep from the reader says so: behind a
// folder that may not be searched it cannot be reached; a file that may not
// be opened gives the system's reason. A readable include beside them shows
// that the child reaches the instrument's folder at all.
TEST_F(SfzFixture, IncludesKeptOutByPermissionsSayWhy) {
  using namespace sfz_permission_test;
  TempDir dir;
  std::filesystem::create_directories(dir.file("inst/locked"));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("inst/a.wav"), sfz_wave(10)));
  for (const char* name : {"inst/open.sfzh", "inst/closed.sfzh", "inst/locked/x.sfzh"})
    ASSERT_TRUE(write_text(dir.file(name), "<region> sample=a.wav key=61\n"));
  ModeGuard modes;
  modes.set(dir.path(), 0755);
  modes.set(dir.file("inst/locked"), 0);
  ::chmod(dir.file("inst/closed.sfzh").c_str(), 0);
  const struct {
    const char* include;
    std::string said;
  } cases[] = {
      {"open.sfzh", "ok: "},
      {"locked/x.sfzh",
       "ok: the included file \"locked/x.sfzh\" cannot be reached: permission denied on a folder on its way"},
      {"closed.sfzh",
       "ok: the included file \"closed.sfzh\" could not be opened (" + std::string(std::strerror(EACCES)) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.include);
    EXPECT_EQ(read_as_unprivileged(dir.file("inst/i.sfz"),
                                   "<region> sample=a.wav key=60\n#include \"" + std::string(c.include) + "\"\n"),
              c.said);
  }
}

// A region its own group turns off ("group=7 off_by=7") is a zone of that
// exclusive class; a group alone turns nothing off; a region turned off by
// another group is told, as a bank cannot hold it. "pitch_keycenter=sample"
// plays the sample file's unity note, 60 where the file has none. polyphone
// reads each so.
TEST_F(SfzFixture, ChokesAndSampleRootsReadAsPolyphoneReadsThem) {
  ASSERT_TRUE(vrlp::test::have_tool("polyphone")) << "polyphone is needed (scripts/deps.sh)";
  TempDir dir;
  for (const char* n : {"a", "b", "c", "d"}) ASSERT_TRUE(vrlp::test::write_file(dir.file(std::string(n) + ".wav"), sfz_wave(4410)));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("u72.wav"), sfz_wave(4410, {}, {{"smpl", sfz_smpl_body(72, 0, 0, 0)}})));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("none.wav"), sfz_wave(4410)));
  const std::string text =
      "<group> group=5\n"
      "<region> sample=a.wav key=40\n"
      "<group> group=7 off_by=7\n"
      "<region> sample=b.wav key=42\n"
      "<region> sample=c.wav key=43 group=3 off_by=9\n"
      "<region> sample=u72.wav lokey=50 hikey=60 pitch_keycenter=sample\n"
      "<group>\n"
      "<region> sample=none.wav lokey=61 hikey=70 pitch_keycenter=sample\n"
      "<region> sample=d.wav key=71 off_by=7\n";
  const std::string path = dir.file("in.sfz");
  ASSERT_TRUE(write_text(path, text));
  vrlp::test::run_tool("QT_QPA_PLATFORM=offscreen polyphone -1 -i '" + path + "' -d '" + dir.path() + "' -o back");
  const std::map<std::string, Heard> theirs = heard(doc, dir.file("back.sf2"), SOURCE_SF2);
  const std::map<std::string, Heard> ours = heard(doc, path, SOURCE_SFZ);
  struct Expect {
    const char* name;
    int root, exclusive;
  };
  const Expect expect[] = {{"a", 40, 0}, {"b", 42, 7}, {"c", 43, 0}, {"u72", 72, 7}, {"none", 60, 0}, {"d", 71, 0}};
  ASSERT_EQ(theirs.size(), std::size(expect));
  ASSERT_EQ(ours.size(), std::size(expect));
  for (const Expect& e : expect) {
    ASSERT_TRUE(theirs.count(e.name) && ours.count(e.name)) << e.name;
    for (const auto& [who, h] : {std::pair{"polyphone", theirs.at(e.name)}, std::pair{"ours", ours.at(e.name)}}) {
      EXPECT_EQ(h.root, e.root) << who << " " << e.name;
      EXPECT_EQ(h.exclusive, e.exclusive) << who << " " << e.name;
    }
  }
  std::vector<uint8_t> bytes(text.begin(), text.end());
  MemorySource src(bytes.data(), bytes.size());
  SF2 bank;
  vrlp::formats::ReadLosses losses;
  sfzet.source_path = path;
  ASSERT_TRUE(sfzet.read(bank, src, 0, nullptr, &losses));
  EXPECT_EQ(losses.count(), 2u);
  EXPECT_EQ(losses.first_cause(),
            "a region's choke (group 3 turned off by group 9: a bank's zone is turned off only by its own exclusive "
            "class, numbered from 1)");
}

// A sample path that finds no file to read says what it names and why it is
// not read: a folder (also one whose name is followed by the next opcode), a
// FIFO, a device, a link loop, a link out of the instrument's folder, an
// absolute path, a path too long to be taken; none is opened.
TEST_F(SfzFixture, SamplePathsSayWhatTheyNameAndWhyTheyAreNotRead) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.file("inst/dd"));
  std::filesystem::create_directories(tmp.file("outside"));
  ASSERT_TRUE(vrlp::test::write_file(tmp.file("outside/x.wav"), sfz_wave(10)));
  ASSERT_EQ(::mkfifo(tmp.file("inst/fifo.wav").c_str(), 0600), 0);
  std::filesystem::create_symlink("loop.wav", tmp.file("inst/loop.wav"));
  std::filesystem::create_symlink("../outside/x.wav", tmp.file("inst/out.wav"));
  const std::string folder = tmp.file("inst/");
  struct Case {
    std::string region, said;
  };
  const Case cases[] = {
      {"sample=dd key=60", "the sample file \"" + folder + "dd\" is a folder, not a file"},
      {"sample=fifo.wav", "the sample file \"" + folder + "fifo.wav\" is a FIFO (a named pipe), not a file"},
      {"sample=/dev/zero", "the sample file \"/dev/zero\" is a device, not a file"},
      {"sample=loop.wav", "the sample file \"" + folder + "loop.wav\" is a link that leads back to itself (a link loop)"},
      {"sample=out.wav",
       "the sample file \"" + folder + "out.wav\" is a link that leads out of the instrument's folder (not followed)"},
      {"sample=" + tmp.file("outside/x.wav"),
       "the sample file \"" + tmp.file("outside/x.wav") + "\" is an absolute path: it was looked up in the "
       "instrument's folder as \"" + tmp.file("outside/x.wav").substr(1) + "\" and is not there"},
      {"sample=gone.wav", "the sample file \"" + folder + "gone.wav\" was not found in the instrument's folder"},
      {"sample=" + std::string(1 << 20, 'x') + ".wav",
       "a region's sample path of 1048580 characters (longer than the 1999 a path may have)"},
  };
  for (const Case& c : cases) {
    const std::string text = "<region>" + c.region + "\n<region>sample=" + tmp.file("outside/x.wav") + " key=1\n";
    const std::string path = folder + "Inst.sfz";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    MemorySource src(bytes.data(), bytes.size());
    SFZET reader;
    reader.source_path = path;
    SF2 bank;
    std::string error;
    vrlp::formats::ReadLosses losses;
    ASSERT_TRUE(reader.read(bank, src, 0, &error, &losses)) << c.region.substr(0, 40) << ": " << error;
    EXPECT_EQ(losses.first_cause(), c.said) << c.region.substr(0, 40);
    if (c.region == "sample=dd key=60") {
      ASSERT_GE(bank.zone_count, 1u);
      EXPECT_EQ(SF2::round_int(bank.zones[0].gens[GEN_KEY_RANGE]), 60 + 256 * 60);
    }
  }
  // The message box after the read says the same of the first sample not read.
  const std::string path = folder + "Inst.sfz";
  ASSERT_TRUE(write_text(path, "<region>sample=dd\n"));
  auto file = vrlp::io::FileSource::open(path);
  ASSERT_TRUE(file);
  vrlp::test::RecordingReporter said;
  FormOptions options;
  const vrlp::formats::ReadResult r = vrlp::formats::read_sfz({model, file.get(), path, 0, options, said});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.notice, "The sample file \"" + folder + "dd\" is a folder, not a file (1 of 1 sample file not read): "
                      "those zones play nothing.");
}

// A sample file found that an SFZ instrument does not play (FLAC) is named
// with the reason, and its zones play nothing; a WAV file cut short inside
// its audio is named too, and what is there is read. Each reason is said in
// the language of the line it goes into.
TEST_F(SfzFixture, SampleFilesOfOtherKindsOrCutShortAreNamed) {
  TempDir tmp;
  std::vector<uint8_t> flac = {'f', 'L', 'a', 'C', 0, 0, 0, 34};
  flac.resize(42 + 100, 0);
  ASSERT_TRUE(vrlp::test::write_file(tmp.file("tone.flac"), flac));
  std::vector<uint8_t> cut = sfz_wave(100);
  vrlp::io::put_u32le(cut.data() + 40, 2000);  // the "data" chunk claims 1000 frames; 100 are there
  ASSERT_TRUE(vrlp::test::write_file(tmp.file("cut.wav"), cut));
  ASSERT_TRUE(vrlp::test::write_file(tmp.file("whole.wav"), sfz_wave(100)));
  const struct {
    std::string text, said, polish;
    int32_t first_bytes;  // the data of the first sample
  } cases[] = {
      {"<region>sample=tone.flac\n<region>sample=whole.wav key=1\n",
       "the sample file \"" + tmp.file("tone.flac") + "\" is a FLAC file (SFZ instruments play WAV, AIFF and Ogg files)",
       "plik sampla „" + tmp.file("tone.flac") + "” jest plikiem FLAC (instrumenty SFZ grają pliki WAV, AIFF i Ogg)", 0},
      {"<region>sample=cut.wav\n",
       "the sample file \"" + tmp.file("cut.wav") + "\" ends inside its \"data\" chunk (200 of its 2000 bytes of audio are "
       "there)",
       "plik sampla „" + tmp.file("cut.wav") + "” kończy się wewnątrz swojego fragmentu „data” (jest 200 z jego 2000 "
       "bajtów dźwięku)",
       200},
  };
  for (const auto& c : cases) {
    for (const int32_t language : {0, 1}) {
      SCOPED_TRACE(c.said + (language == 1 ? " (Polish)" : ""));
      std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
      MemorySource src(bytes.data(), bytes.size());
      SFZET reader;
      reader.source_path = tmp.file("Inst.sfz");
      SF2 bank;
      std::string error;
      vrlp::formats::ReadLosses losses(language);
      ASSERT_TRUE(reader.read(bank, src, language, &error, &losses)) << error;
      EXPECT_EQ(losses.first_cause(), language == 1 ? c.polish : c.said);
      EXPECT_EQ(losses.count(), 1u);
      ASSERT_GE(bank.sample_count, 1u);
      EXPECT_EQ(bank.samples[0].data_bytes, c.first_bytes);
    }
  }
  // The box after the read says it in Polish too.
  const std::string path = tmp.file("Flac.sfz");
  ASSERT_TRUE(write_text(path, "<region>sample=tone.flac\n"));
  auto file = vrlp::io::FileSource::open(path);
  ASSERT_TRUE(file);
  vrlp::test::RecordingReporter said;
  FormOptions options;
  options.FLanguage = 1;
  SF2 bank;
  const vrlp::formats::ReadResult r = vrlp::formats::read_sfz({bank, file.get(), path, 0, options, said});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.notice, "Nie odczytano pliku sampla „" + tmp.file("tone.flac") +
                          "” (jest plikiem FLAC (instrumenty SFZ grają pliki WAV, AIFF i Ogg); brak 1 z 1 pliku "
                          "sampla): te strefy nie zagrają.");
}

// Numbers past what their fields hold are held to them: an end or a loop end
// at the last frame a 32-bit end holds, velocities and keys to 0..127, a
// round-robin position at either end of its range.
TEST_F(SfzFixture, NumbersPastTheirFieldsAreHeldToThem) {
  struct Case {
    const char* opcodes;
    int32_t end, loop_end, keys, velocities;
  };
  const Case cases[] = {
      {"end=4294967296", INT32_MAX, -1, 127 << 8, 127 << 8},
      {"end=2147483646 loop_end=2147483647 loop_mode=loop_continuous", INT32_MAX, INT32_MAX, 127 << 8, 127 << 8},
      {"hikey=-2147483649 hivel=-2147483649", -1, -1, 0, 0},
      {"lovel=-3 hivel=200 lokey=c-9999 hikey=200", -1, -1, 127 << 8, 127 << 8},
      {"robin=2147483647 seq_position=-2147483648 seq_length=4", -1, -1, 127 << 8, 127 << 8},
  };
  for (const Case& c : cases) {
    const std::string text = "<region> sample=s.wav " + std::string(c.opcodes) + "\n";
    MemorySource src(text.data(), text.size());
    SFZET reader;
    reader.source_path = "/nonexistent-vrlp-test/Inst.sfz";
    SF2 bank;
    std::string error;
    ASSERT_TRUE(reader.read(bank, src, 0, &error)) << c.opcodes << ": " << error;
    ASSERT_EQ(bank.zone_count, 1u) << c.opcodes;
    const ZONEDATA& z = bank.zones[0];
    EXPECT_EQ(z.end_override_set ? z.end_override : -1, c.end) << c.opcodes;
    if (c.loop_end != -1) {
      EXPECT_EQ(z.loop_end, c.loop_end) << c.opcodes;
    }
    EXPECT_EQ(SF2::round_int(z.gens[GEN_KEY_RANGE]), c.keys) << c.opcodes;
    EXPECT_EQ(SF2::round_int(z.gens[GEN_VEL_RANGE]), c.velocities) << c.opcodes;
  }
}

// A region's balance of a stereo sample makes its two halves, as long as a
// bank can number them. With room for one more sample, a stereo sample that
// a region plays whole as well (it would take two) stays whole and the lost
// balance is told; the next one, balanced only, takes that last number for
// its right half and its own for the left. The other samples are files the
// text names and the folder does not hold.
TEST_F(SfzFixture, BalanceOfStereoHalvesStaysWithinTheSamplesABankNumbers) {
  TempDir dir;
  const std::vector<uint8_t> stereo = vrlp::test::riff_wave(
      {{"fmt ", vrlp::test::fmt_body(1, 2, 44100, 16)}, {"data", std::vector<uint8_t>(400, 0)}});
  ASSERT_TRUE(vrlp::test::write_file(dir.file("both.wav"), stereo));
  ASSERT_TRUE(vrlp::test::write_file(dir.file("one.wav"), stereo));
  const int missing = 65535 - 3;  // beside both.wav, one.wav and one free number
  std::string text =
      "<region> sample=both.wav pan=50 key=60\n"
      "<region> sample=both.wav key=61\n"
      "<region> sample=one.wav pan=50 key=62\n";
  for (int i = 0; i < missing; ++i) text += vrlp::text_printf("<region>sample=m%05d.wav\n", i);
  MemorySource src(text.data(), text.size());
  SFZET reader;
  reader.source_path = dir.file("Big.sfz");
  SF2 bank;
  std::string error;
  vrlp::formats::ReadLosses losses;
  vrlp::FolderListingScope listing;
  ASSERT_TRUE(reader.read(bank, src, 0, &error, &losses)) << error;
  ASSERT_EQ(bank.sample_count, 65535u);
  ASSERT_EQ(bank.zone_count, uint32_t(missing) + 4);
  for (uint32_t z = 0; z < bank.zone_count; ++z) ASSERT_LT(bank.zones[z].sample, bank.sample_count) << z;
  // both.wav stays whole in both its regions.
  EXPECT_EQ(bank.zones[0].sample, 0u);
  EXPECT_EQ(bank.zones[1].sample, 0u);
  EXPECT_EQ(bank.samples[0].stereo_role, 0);
  // one.wav: its own number is the left half, the last number the right;
  // partners of each other (numbered from 1, 16 bits unsigned).
  const ZONEDATA& right_zone = bank.zones[bank.zone_count - 1];
  EXPECT_EQ(bank.zones[2].sample, 1u);
  EXPECT_EQ(bank.samples[1].stereo_role, SAMPLE_LEFT);
  EXPECT_EQ(uint16_t(bank.samples[1].partner), 65535u);
  EXPECT_EQ(right_zone.sample, 65534u);
  EXPECT_EQ(SF2::round_int(right_zone.gens[GEN_KEY_RANGE]), 62 + 256 * 62);
  EXPECT_EQ(bank.samples[65534].stereo_role, SAMPLE_RIGHT);
  EXPECT_EQ(uint16_t(bank.samples[65534].partner), 2u);
  // Each missing file is told, and the lost balance.
  EXPECT_EQ(losses.count(), uint32_t(missing) + 1);
}
