/*
 * Turns a sample set into a bank of one preset and one layer, with one zone and one sample for
 * each chunk. The chunk headers are walked and checked first, and the bank is changed only after
 * that walk, so a set that is refused leaves the bank as it was. Reading stores just the offset
 * and byte count of the audio; load_sample fetches the audio later through load_raw_sample. Damage
 * that leaves some samples usable is collected as losses and reported beside the result.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/labels.h"
#include "formats/read_losses.h"
#include "formats/wusik/wusik.h"
#include "model/core_service.h"
#include "model/file_names.h"
#include "model/io/byte_source.h"
#include "model/io/endian.h"
#include "model/sample_loader.h"
#include "model/text_printf.h"

using vrlp::formats::ReadInputs;
using vrlp::formats::ReadResult;
using vrlp::text_printf;

namespace {

// Saturates at 2,147,483,647 instead of wrapping to a negative offset or size.
int32_t clamp_i32(uint64_t v) { return int32_t(std::min<uint64_t>(v, INT32_MAX)); }
// Limits velocities as well as keys, so that low + 256 * high below always packs into two bytes.
int32_t key_value(int32_t v) { return std::clamp(v, 0, 127); }

void set_gen(ZONEDATA& z, int slot, double v) {
  z.gens[slot] = float(v);
  z.gen_set[slot] = 1;
}

}  // namespace

ReadResult WUSIK::read(const ReadInputs& in) {
  const std::string ext = vrlp::lower_extension(in.path);
  const int kind = VRLP_CORE::wusik_file_kind(ext.c_str());
  // Only these two kinds go to the preset reader; anything else is tried as a sample set.
  if (kind == 10 || kind == 20) return read_preset(in, kind);
  return read_sample_set(in);
}

ReadResult WUSIK::read_sample_set(const ReadInputs& in) {
  ReadResult result;
  if (!in.file) return result;
  const vrlp::io::ByteSource& file = *in.file;
  uint8_t head[HEAD_SIZE];
  if (!file.read_exact(0, head, HEAD_SIZE)) {
    result.error = "The sample set is damaged: it ends inside its 204-byte head.";
    return result;
  }
  // Only as many chunks as the file has room for are looked for.
  const uint64_t room = (file.size() - HEAD_SIZE) / CHUNK_HEADER_SIZE;
  const uint32_t declared = vrlp::io::get_u32le(head + 200);
  // The third limit keeps every sample index within the uint16_t of z.sample. A file of 1,084
  // bytes has room for (1084 - 204) / 44 = 20 headers, whatever count the head gives.
  const uint32_t N = uint32_t(std::min<uint64_t>({declared, room, 0xFFF0}));

  struct Chunk {
    CHUNK_HEADER h;
    uint64_t data = 0;
    uint64_t bytes = 0;
  };
  std::vector<Chunk> chunks;
  // What the head announces and the file does not hold whole.
  vrlp::formats::ReadLosses losses;
  std::string stop;  // why the walk stopped before the count, when not the end of the file
  uint64_t pos = HEAD_SIZE;
  for (uint32_t i = 0; i < N; ++i) {
    uint8_t b[CHUNK_HEADER_SIZE];
    if (!file.read_exact(pos, b, CHUNK_HEADER_SIZE)) break;
    Chunk c;
    const bool chunk = c.h.decode(b);
    // A negative length has to stop the walk here, since the casts to uint64_t below would make it
    // enormous.
    if (!chunk || c.h.length < 0) {
      stop = "the chunk header of sample " + std::to_string(i + 1) + " is damaged";
      break;
    }
    c.data = pos + CHUNK_HEADER_SIZE;
    // Only the part the file really holds is counted: a length of 1,000 asks for 4,000 bytes, but
    // with 2,500 left c.bytes is 2,500 and a loss is noted.
    c.bytes = std::min<uint64_t>(uint64_t(c.h.length) * 4, file.size() - std::min(file.size(), c.data));
    if (c.bytes < uint64_t(c.h.length) * 4)
      losses.add("the file ends inside the audio of sample " + std::to_string(i + 1));
    // Steps by the announced length, not by c.bytes, so after a cut chunk the next header lies
    // past the end and the walk stops.
    pos = c.data + uint64_t(c.h.length) * 4;
    chunks.push_back(c);
  }
  if (declared > chunks.size())
    losses.add(stop.empty() ? "the head announces " + std::to_string(declared) + " samples, the file holds " +
                                  std::to_string(chunks.size())
                            : stop,
               declared - uint32_t(chunks.size()));
  // A set that announces no samples has no losses either, and is read as an empty bank rather than
  // refused.
  if (chunks.empty() && !losses.empty()) {
    result.error = "The sample set holds no sample that can be read: " + losses.first_cause() + ".";
    return result;
  }

  // The bank is replaced from here on.
  SF2& bank = in.bank;
  bool stereo_seen = false;
  const std::string name = vrlp::name_without_extension(in.path);
  for (std::string& t : bank.info_texts) t.clear();
  const uint32_t n = uint32_t(chunks.size());
  bank.allocate(n + 8, 2, 1, n);
  bank.preset_count = 1;
  bank.layer_count = 1;
  set_text(bank.presets[1].name, name);
  reflist::append_layer(bank.presets[1].layer_list, 0);
  LAYERDATA& layer = bank.layers[0];
  set_text(layer.name, name);
  layer.gens[GEN_KEY_RANGE] = layer.gens[GEN_VEL_RANGE] = int16_t(FULL_RANGE);
  layer.gen_set[GEN_KEY_RANGE] = layer.gen_set[GEN_VEL_RANGE] = 1;
  layer.gen_set[GEN_INSTRUMENT] = 1;
  for (uint32_t i = 0; i < n; ++i) {
    const CHUNK_HEADER& h = chunks[i].h;
    ZONEDATA& z = bank.zones[i];
    SAMPLEDATA& s = bank.samples[i];
    z.sample = uint16_t(i);
    set_gen(z, GEN_SAMPLE_ID, i);
    reflist::append_zone(layer.zone_list, i);
    // The file names the last frame inside the loop, the bank the frame after it: 999 becomes
    // 1000. Adding in 64 bits avoids an overflow at INT32_MAX.
    const int32_t loop_end = int32_t(std::min<int64_t>(int64_t(h.loop_end) + 1, INT32_MAX));
    set_gen(z, GEN_ROOT_KEY, key_value(h.root));
    // The low end goes into the low byte and the high end into the next: keys 36 to 60 give 36 +
    // 256 * 60 = 15396.
    set_gen(z, GEN_KEY_RANGE, key_value(h.key_low) + 256 * key_value(h.key_high));
    set_gen(z, GEN_VEL_RANGE, key_value(h.vel_low) + 256 * key_value(h.vel_high));
    z.loop_start = h.loop_start;
    z.loop_end = loop_end;
    s.rate = float(h.rate);
    s.bits = 32;
    s.bytes_per_sample = 4;
    s.channels = 1;
    s.encoding = 3;
    s.root_key = s.sort_key = int16_t(key_value(h.root));
    s.loop_start = h.loop_start;
    s.loop_end = loop_end;
    s.data_offset = clamp_i32(chunks[i].data);
    s.data_bytes = clamp_i32(chunks[i].bytes);
    // Tests the announced count, not n, so the one readable sample of a damaged larger set still
    // gets its ".1".
    const std::string sample_name = declared == 1 ? name : text_printf("%s.%u", name.c_str(), i + 1);
    // The loop (its last frame looped), read as every reader reads one:
    // inside the sample and in order, named; one of no length is left out.
    vrlp::formats::ReadLosses::Loop loop;
    // A negative start, the header's default, means no loop. The limit is in frames of the audio
    // present: 8,000 bytes of stereo are 1,000 frames.
    if (h.loop_start >= 0)
      loop = losses.read_loop(sample_name, h.loop_start, h.loop_end, int64_t(chunks[i].bytes) / 4 / (h.channels == 2 ? 2 : 1),
                              true, true);
    if (!loop.loops) {
      s.loop_start = z.loop_start = 0;
      s.loop_end = z.loop_end = loop_end;
    } else {
      s.loop_start = z.loop_start = loop.start;
      s.loop_end = z.loop_end = loop.end;
      s.loop_mode = 1;
      set_gen(z, GEN_SAMPLE_MODES, 1);
    }
    if (h.channels == 2) {
      s.channels = 2;
      s.interleaved = 1;
      stereo_seen = true;
    }
    set_text(s.name, sample_name);
    set_text(s.output_name, sample_name);
  }
  bank.sample_count = n;
  bank.zone_count = n;
  losses.tell(in.report, in.path, in.options.FLanguage);
  losses.hand_on(result.extras);
  result.ok = true;
  if (vrlp::lower_extension(in.path) != ".dashsnd") result.label = vrlp::formats::wusik_label(0, stereo_seen);
  return result;
}

void WUSIK::load_sample(SampleRequest& request) {
  // An index outside the bank returns with the request untouched.
  if (request.index >= request.bank.sample_count || request.index >= request.bank.samples.size()) return;
  // A WAV sound's data lies as the file has it; a chunk's stereo data is two blocks.
  SampleData rules;
  rules.paths = SamplePaths::OwnFiles;
  rules.split_stereo = vrlp::lower_extension(request.path) != ".wav";
  load_raw_sample(request, rules);
}
