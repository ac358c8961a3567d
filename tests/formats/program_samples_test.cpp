// Sample files that HALION and Kontakt programs name: their headers, checked
// against sox's own reading of the same files, and paths in Windows form
// looked up on this file system.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <new>
#include <numeric>
#include <thread>

#include "formats/program_samples/conversion_files.h"
#include "formats/program_samples/encode_ahead.h"
#include "formats/program_samples/header.h"
#include "formats/program_samples/paths.h"
#include "model/io/byte_sink.h"
#include "model/io/byte_source.h"
#include "model/path_lookup.h"
#include "tests/support/audio_test_support.h"
#include "tests/support/fakes.h"

namespace vrlp::test {
namespace {

using namespace vrlp::formats;

// An encoding written into the conversion's temporary file through a sink:
// the writer's blocks, and sizes patched in after they left the sink's buffer,
// come back as written; a failed writer keeps nothing and the next encoding
// takes its place.
TEST(ConversionEncodings, KeptWholeOrNotAtAll) {
  ConversionSampleFiles kept;
  SampleFileContent a, b, c;
  a.sample = 1;
  b.sample = 2;
  c.sample = 3;
  std::vector<uint8_t> big(700001);
  std::iota(big.begin(), big.end(), uint8_t(7));
  const auto write_big = [&](io::ByteSink& sink) {
    sink.raw(big.data(), 5);  // a field written ahead, patched below
    for (size_t at = 5; at < big.size(); at += 4099) sink.raw(big.data() + at, std::min<size_t>(4099, big.size() - at));
    sink.patch(0, big.data() + 600000, 5);            // long since flushed
    sink.patch(big.size() - 3, "xyz", 3);             // still buffered
    sink.patch(524286, "abcd", 4);                    // across the two
    return sink.ok();
  };
  std::vector<uint8_t> want = big;
  std::copy(big.begin() + 600000, big.begin() + 600005, want.begin());
  std::memcpy(want.data() + want.size() - 3, "xyz", 3);
  std::memcpy(want.data() + 524286, "abcd", 4);

  const std::vector<uint8_t> small = {1, 2, 3};
  const auto first = kept.keep_encoded("flac", a, small);
  ASSERT_TRUE(first);
  EXPECT_FALSE(kept.keep_encoded("flac", b, [&](io::ByteSink& sink) {
    sink.raw(big.data(), big.size());
    return false;
  })) << "a writer that failed";
  EXPECT_FALSE(kept.encoded("flac", b));
  const auto second = kept.keep_encoded("flac", c, write_big);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->offset, 3u) << "the failed encoding is gone from the file";
  EXPECT_EQ(second->size, big.size());
  EXPECT_EQ(kept.encodings().size(), 3 + big.size());

  std::vector<uint8_t> got(big.size());
  ASSERT_EQ(kept.encodings().read_at(second->offset, got.data(), got.size()), got.size());
  EXPECT_TRUE(got == want);
  uint8_t head[3] = {};
  ASSERT_EQ(kept.encodings().read_at(first->offset, head, 3), 3u);
  EXPECT_EQ(std::vector<uint8_t>(head, head + 3), small);
  // Kept once: the same content asks for no new writing.
  EXPECT_EQ(kept.keep_encoded("flac", c, [](io::ByteSink&) { return false; })->offset, second->offset);
}

// Jobs made ahead: each runs once, on a worker or (when no worker has begun
// it) on the thread that takes it; its bytes reach the one who takes them;
// the window bounds what is queued; a job that throws hands nothing over;
// jobs not begun when the pool ends never run, and the one running is
// waited for.
TEST(EncodeAhead, EachJobRunsOnceAndTheUnbegunAreDroppedAtTheEnd) {
  std::atomic<int> runs[6] = {};
  std::promise<void> release_a, release_d;
  std::shared_future<void> a_may_end = release_a.get_future().share(), d_may_end = release_d.get_future().share();
  std::promise<void> a_begun, d_begun;
  const auto job = [&](int id, std::thread::id* ran_on, std::shared_future<void> wait, std::promise<void>* begun) {
    return [&runs, id, ran_on, wait, begun](io::ByteSink& sink) {
      ++runs[id];
      if (ran_on) *ran_on = std::this_thread::get_id();
      if (begun) begun->set_value();
      if (wait.valid()) wait.wait();
      const char text[] = {char('A' + id), 'x'};
      sink.raw(text, 2);
      return id != 2;  // job C's encoder refuses
    };
  };
  std::thread::id b_ran_on, a_ran_on;
  std::thread releaser;
  {
    EncodeAhead pool(1, 100);
    ASSERT_EQ(pool.workers(), 1u);
    ASSERT_TRUE(pool.queue("A", 30, job(0, &a_ran_on, a_may_end, &a_begun), 64));
    a_begun.get_future().wait();  // the worker is busy with A
    ASSERT_TRUE(pool.queue("B", 30, job(1, &b_ran_on, {}, nullptr)));
    ASSERT_TRUE(pool.queue("C", 30, job(2, nullptr, {}, nullptr)));
    EXPECT_FALSE(pool.queue("B", 1, job(1, nullptr, {}, nullptr))) << "a key is queued once";
    EXPECT_FALSE(pool.room(11));
    EXPECT_FALSE(pool.queue("X", 11, job(5, nullptr, {}, nullptr)));
    EXPECT_TRUE(pool.room(10));

    // B is taken before any worker began it: it runs here.
    auto b = pool.take("B");
    ASSERT_TRUE(b && b->ok);
    EXPECT_EQ(std::string(b->bytes.begin(), b->bytes.end()), "Bx");
    EXPECT_EQ(b_ran_on, std::this_thread::get_id());
    EXPECT_FALSE(pool.take("B")) << "taken once";
    EXPECT_TRUE(pool.room(40));

    release_a.set_value();
    auto a = pool.take("A");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(std::string(a->bytes.begin(), a->bytes.end()), "Ax");
    EXPECT_NE(a_ran_on, std::this_thread::get_id());

    // C is made by the worker and handed over among the made ones.
    for (int i = 0; i < 500 && runs[2] == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<std::string> made;
    for (int i = 0; i < 500 && made.empty(); ++i) {
      pool.take_made([&](const std::string& key, EncodeAhead::Result& r) { made.push_back(key + (r.ok ? "+" : "-")); });
      if (made.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(made, std::vector<std::string>{"C-"});
    EXPECT_TRUE(pool.room(100));

    // A job that ends in an exception is as if it was never queued: the
    // caller does it itself.
    ASSERT_TRUE(pool.queue("F", 10, [](io::ByteSink&) -> bool { throw std::bad_alloc(); }));
    EXPECT_FALSE(pool.take("F"));
    EXPECT_TRUE(pool.room(100));

    ASSERT_TRUE(pool.queue("D", 10, job(3, nullptr, d_may_end, &d_begun)));
    d_begun.get_future().wait();
    ASSERT_TRUE(pool.queue("E", 10, job(4, nullptr, {}, nullptr)));
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release_d.set_value();
    });
  }  // waits for D, drops E
  releaser.join();
  EXPECT_EQ(runs[0], 1);
  EXPECT_EQ(runs[1], 1);
  EXPECT_EQ(runs[2], 1);
  EXPECT_EQ(runs[3], 1);
  EXPECT_EQ(runs[4], 0);
  EXPECT_EQ(runs[5], 0);

  // Without workers nothing is queued: the caller encodes as it goes.
  EncodeAhead none(0, 100);
  EXPECT_FALSE(none.room(1));
  EXPECT_FALSE(none.queue("A", 1, job(0, nullptr, {}, nullptr)));
}

TEST(ProgramSampleHeader, AgreesWithSoxi) {
  ASSERT_TRUE(have_tool("sox") && have_tool("soxi")) << "sox is needed (scripts/deps.sh installs it)";
  TempDir dir;
  struct Case {
    const char* name;
    const char* options;  // sox output options
    int16_t kind, tag;
  } cases[] = {
      {"a.wav", "-r 22050 -c 1 -b 16", 0, 1},
      {"b.wav", "-r 48000 -c 2 -b 24", 0, 1},  // written as WAVE_FORMAT_EXTENSIBLE
      {"c.aiff", "-r 44100 -c 2 -b 16", 1, 1},
      {"d.aif", "-r 8000 -c 1 -b 8", 1, 1},
      {"e.wav", "-r 96000 -c 1 -e floating-point -b 32", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    run_command("sox -n " + std::string(c.options) + " '" + path + "' synth 0.1 sine 440 2>/dev/null");
    ASSERT_TRUE(std::filesystem::exists(path));
    SAMPLEDATA s;
    ASSERT_NE(read_sample_header(path, s), SampleFileKind::Unknown);
    EXPECT_EQ(s.file_kind, c.kind);
    EXPECT_EQ(s.encoding, c.tag);
    EXPECT_EQ(long(s.rate), std::stol(run_command("soxi -r '" + path + "'")));
    EXPECT_EQ(s.channels, std::stoi(run_command("soxi -c '" + path + "'")));
    EXPECT_EQ(s.bits, std::stoi(run_command("soxi -b '" + path + "'")));
    EXPECT_EQ(long(sample_frames(s)), std::stol(run_command("soxi -s '" + path + "'")));
    EXPECT_EQ(s.interleaved, s.channels == 2);
    EXPECT_EQ(s.bytes_per_sample, s.channels * ((s.bits + 7) / 8));
    EXPECT_EQ(uint64_t(s.data_offset) + uint64_t(s.data_bytes), std::filesystem::file_size(path))
        << "the audio ends the file sox writes";
  }
}

TEST(ProgramSampleHeader, SizesBoundedByTheFile) {
  TempDir dir;
  // A data chunk that claims more than the file holds, behind a LIST whose
  // sub-chunks are walked, and an SSND whose offset runs past its size.
  auto wave = riff_wave({{"LIST", {'I', 'N', 'F', 'O'}}, {"fmt ", fmt_body(1, 1, 44100, 16)},
                         {"data", std::vector<uint8_t>(10), 1000000}});
  write_file(dir.file("w.wav"), wave);
  SAMPLEDATA s;
  ASSERT_EQ(read_sample_header(dir.file("w.wav"), s), SampleFileKind::Wave);
  EXPECT_EQ(s.data_bytes, 10);
  io::ByteWriter a;
  a.id("FORM");
  a.u32be(0);
  a.id("AIFF");
  a.id("SSND");
  a.u32be(16);
  a.u32be(100);  // offset past the chunk
  a.u32be(0);
  a.zeros(8);
  write_file(dir.file("a.aif"), a.bytes());
  SAMPLEDATA t;
  ASSERT_EQ(read_sample_header(dir.file("a.aif"), t), SampleFileKind::Aiff);
  EXPECT_EQ(t.data_bytes, 0);
  EXPECT_EQ(sample_frames(t), 0u);
}

TEST(ProgramSamplePaths, WindowsPathsLookedUpIgnoringCase) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("bank/Samples/Piano"));
  std::filesystem::create_directories(dir.file("other"));
  write_file(dir.file("bank/Samples/Piano/C3.wav"), {0});
  write_file(dir.file("other/x.wav"), {0});
  // Links inside the bank's folder are followed; links that lead out of it
  // are treated as paths that lead out.
  std::filesystem::create_symlink("Piano/C3.wav", dir.file("bank/Samples/inner.wav"));
  std::filesystem::create_symlink("../../other/x.wav", dir.file("bank/Samples/outer.wav"));
  std::filesystem::create_symlink(dir.file("other"), dir.file("bank/Linked"));
  const std::string bank = dir.file("bank") + "/";
  struct Case {
    const char* stored;
    const char* found;  // under the test folder, "" none
  } cases[] = {
      {"D:\\Samples\\Piano\\C3.wav", "bank/Samples/Piano/C3.wav"},
      {"samples\\PIANO\\c3.WAV", "bank/Samples/Piano/C3.wav"},
      {"\\Samples/Piano\\C3.wav", "bank/Samples/Piano/C3.wav"},
      {"..\\other\\X.wav", "other/x.wav"},
      {"C:\\..\\other\\x.wav", ""},  // an absolute path stays inside the bank's folder
      {"\\Samples\\..\\..\\Samples\\Piano\\C3.wav", "bank/Samples/Piano/C3.wav"},
      {".\\Samples\\.\\Piano\\C3.wav", "bank/Samples/Piano/C3.wav"},
      {"Samples\\Piano", ""},  // a folder is no sample file
      {"Samples\\Piano\\C4.wav", ""},
      {"Samples\\inner.wav", "bank/Samples/Piano/C3.wav"},
      {"Samples\\outer.wav", ""},
      {"E:\\Linked\\x.wav", ""},
      {"linked\\X.WAV", ""},
      {"", ""},
  };
  const auto check = [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.stored);
      const std::string got = find_stored_path(bank, c.stored);
      if (!*c.found) {
        EXPECT_EQ(got, "");
        continue;
      }
      EXPECT_EQ(std::filesystem::weakly_canonical(got), std::filesystem::weakly_canonical(dir.file(c.found)));
    }
  };
  check();
  {
    SCOPED_TRACE("each folder listed once, as a bank's open does");
    const FolderListingScope listings;
    check();
    check();
  }
  EXPECT_EQ(bare_name("C:\\a\\b.wav"), "b.wav");
  EXPECT_EQ(folder_part("C:\\a\\b.wav"), "C:\\a\\");
  EXPECT_EQ(without_drive("e:/x/y"), "x/y");
}

// An open lists a folder once; the next open sees the files made since.
TEST(ProgramSamplePaths, FolderListedOncePerOpen) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("bank/Samples"));
  write_file(dir.file("bank/Samples/A.wav"), {0});
  const std::string bank = dir.file("bank") + "/";
  {
    const FolderListingScope open;
    EXPECT_NE(find_stored_path(bank, "samples\\a.WAV"), "");
    write_file(dir.file("bank/Samples/B.wav"), {0});
    EXPECT_EQ(find_stored_path(bank, "samples\\b.WAV"), "") << "the listing made for this open is used again";
  }
  EXPECT_NE(find_stored_path(bank, "samples\\b.WAV"), "");
  // Names differing only in case come in the folder's own order.
  write_file(dir.file("bank/Samples/a.WAV"), {0});
  const FolderListingScope open;
  EXPECT_EQ(entries_ignoring_case(dir.file("bank/Samples/"), "A.WAV").size(), 2u);
  EXPECT_TRUE(entries_ignoring_case(dir.file("bank/Samples/"), "c.wav").empty());
}

}  // namespace
}  // namespace vrlp::test
