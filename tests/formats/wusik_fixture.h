// Wusikstation and DASH sample sets built and taken apart byte by byte from
// the format's layout table (written out here, not taken from the program's
// encoder), and helpers to build bank and preset files around them.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/form_state.h"
#include "formats/wiring.h"
#include "formats/wusik/wusik.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "tests/formats/ds404_fixture.h"
#include "tests/formats/own_bank.h"
#include "tests/support/fakes.h"
#include "tests/support/sf2_fixture.h"

namespace vrlp::test {

struct WsChunk {
  int32_t length = 0, vel_low = 0, vel_high = 127, key_low = 0, key_high = 127;
  int32_t loop_start = -1, loop_end = 0, root = 60, rate = 44100, channels = 0;
  std::vector<float> values;  // length values; a stereo chunk: all left, then all right
};

struct WsFile {
  std::string notice;
  uint32_t count = 0;
  std::vector<WsChunk> chunks;  // every chunk the bytes hold, whatever the count says
  size_t size = 0;
};

inline std::vector<uint8_t> ws_build(const std::vector<WsChunk>& chunks, int64_t count = -1,
                                     const std::string& notice = "WusikSND (test)") {
  std::vector<uint8_t> b(204, 0);
  puttext(b, 0, notice);
  put32(b, 200, uint32_t(count >= 0 ? count : int64_t(chunks.size())));
  for (const WsChunk& c : chunks) {
    std::vector<uint8_t> h(44, 0);
    puttext(h, 0, "chnk");
    const int32_t length = c.length ? c.length : int32_t(c.values.size());
    const int32_t fields[10] = {length, c.vel_low, c.vel_high, c.key_low, c.key_high,
                                c.loop_start, c.loop_end, c.root, c.rate, c.channels};
    for (int i = 0; i < 10; ++i) put32(h, 4 + 4 * size_t(i), uint32_t(fields[i]));
    b.insert(b.end(), h.begin(), h.end());
    for (float v : c.values) {
      std::vector<uint8_t> f(4);
      putf(f, 0, v);
      b.insert(b.end(), f.begin(), f.end());
    }
  }
  return b;
}

inline WsFile ws_parse(const std::vector<uint8_t>& b) {
  WsFile f;
  f.size = b.size();
  if (b.size() < 204) return f;
  f.notice = std::string(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()), 200));
  f.count = get32(b, 200);
  size_t pos = 204;
  while (pos + 44 <= b.size() && std::memcmp(&b[pos], "chnk", 4) == 0) {
    WsChunk c;
    int32_t* fields[10] = {&c.length, &c.vel_low, &c.vel_high, &c.key_low, &c.key_high,
                           &c.loop_start, &c.loop_end, &c.root, &c.rate, &c.channels};
    for (int i = 0; i < 10; ++i) *fields[i] = geti32(b, pos + 4 + 4 * size_t(i));
    pos += 44;
    for (int32_t i = 0; i < c.length && pos + 4 <= b.size(); ++i, pos += 4) c.values.push_back(getf(b, pos));
    f.chunks.push_back(c);
  }
  return f;
}

// Float values a 16-bit sample becomes in a chunk: (s + 0.5) / 32767.5.
inline float ws_float(int16_t s) { return float((double(s) + 0.5) / 32767.5); }

// A SoundFont bank opened into the test's document and written for a Wusik key;
// the Wusikstation module starts and ends in its initial state, and the
// writes of a test are one conversion until run restarts.
class WusikWriterTest : public ::testing::Test {
 protected:
  HostFixture host;
  vrlp::BankDocument doc;
  SF2& model = doc.bank();
  TempDir dir;
  TForm1State form;
  vrlp::formats::ConversionRun run;


  void open(const SfBank& b) {
    ASSERT_TRUE(write_file(dir.file("src.sf2"), b.build()));
    std::string error;
    ASSERT_TRUE(load_into(doc, form, dir.file("src.sf2"), &error)) << error;
  }
  // Writes preset (from 1) for key at path, a name in the test's folder or a full path.
  vrlp::formats::WriteResult write(const std::string& key, const std::string& path, int preset = 1) {
    vrlp::formats::WriterCall call;
    call.key = key;
    call.preset = preset;
    call.path = path.find('/') == std::string::npos ? dir.file(path) : path;
    call.run = &run;
    return vrlp::formats::run_writer(model, form, call);
  }
};

}  // namespace vrlp::test
