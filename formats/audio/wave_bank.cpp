/*
 * Turns the probed records of loose audio files into a bank's samples and later loads the audio of
 * one sample on request. build_wave_bank fills the samples' header fields, and load_audio_file
 * uses them to choose its path: Ogg and FLAC streams are decoded and overwrite those fields with
 * their own values, other kinds are read as bytes from the stored offset. The raw bytes are then
 * brought into interleaved order and converted before deinterleave_stereo_pcm receives them with
 * the target buffers. The Ogg decoder and the painter of its progress share the state behind
 * ogg_state().
 */
#include "formats/audio/wave_bank.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/audio/flac_codec.h"
#include "formats/held_spans.h"
#include "formats/read_losses.h"
#include "model/loops.h"
#include "model/bank_model.h"
#include "model/dither.h"
#include "model/io/audio_header.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "model/io/wave_record.h"
#include "model/stereo.h"
#include "platform/host.h"

using namespace vrlp::io;

namespace {

// While this is null, build_wave_bank falls back to sort_samples_by_zone_key.
WaveBankSorter g_sorter = nullptr;

// A decode ends after 16 fills of just over 9,900,000 bytes, about 158 million bytes or 15 minutes
// of 16-bit stereo at 44.1 kHz. OGG_CHUNK itself merely caps the first reservation.
constexpr uint32_t OGG_CHUNK = 10000000, OGG_CHUNK_FULL = 9900000, OGG_CHUNKS = 16;

// Decodes the whole file into raw and overwrites the header fields of s with the stream's. False
// means no usable stream; a decode cut short by Escape, the size cap or a stream error still
// returns true with the audio gained so far.
bool decode_ogg(const std::string& path, SAMPLEDATA& s, uint8_t show, std::vector<uint8_t>& raw, uint32_t& bytes) {
  OggDecodeState& st = ogg_state();
  st.bitrate = 0;
  std::vector<uint8_t> file;
  if (!read_whole_file(path, file) || file.empty()) return false;
  // open_ogg_bytes passes the size as a long, which has 32 bits on some platforms.
  if (file.size() > size_t(0x7FFFFFFF)) return false;
  OggVorbis_File vf;
  if (!open_ogg_bytes(vf, file)) return false;
  const vorbis_info* info = ov_info(&vf, -1);
  // From here on the stream is open, so each way out has to pass ov_clear. The check comes before
  // the tags are read, so a refused stream leaves s untouched.
  if (!info || info->channels < 1 || info->channels > 2) {
    ov_clear(&vf);
    return false;
  }
  // This also puts a loop on s when the comments give both ends. Without a root comment the key
  // becomes the default 60, whatever s held before.
  const OggTags tags = read_ogg_tags(vf, s);
  s.root_key = int16_t(tags.root);
  s.sort_key = int16_t(tags.root);
  st.bitrate = int32_t(info->bitrate_nominal);
  // The decoded data is 16-bit PCM with the stream's own channel count.
  s.channels = int16_t(info->channels);
  s.interleaved = info->channels == 2;
  s.bits = 16;
  // Counts a whole frame, not one channel's value: 2 for mono, 4 for stereo.
  s.bytes_per_sample = int16_t(2 * info->channels);
  s.rate = float(info->rate);

  if (show) {
    st.decoding = 1;
    st.progress = 0;
    if (st.repaint) st.repaint();
    // An Escape pressed before the decode began does not cut it short.
    if (vrlp::host().pump) vrlp::host().pump->escape_pressed();
  }
  raw.clear();
  // Twelve times the compressed size is just a first guess; raw grows past it when needed.
  raw.reserve(std::min<size_t>(file.size() * 12, size_t(OGG_CHUNK)));
  uint32_t chunk = 0, chunk_fill = 0;
  char buf[4096];
  int section = 0, holes = 0;
  for (;;) {
    // The arguments ask for little-endian, 2-byte, signed samples. The result is a byte count, 0
    // at the end of the stream and negative on an error.
    const long got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
    if (got == 0) break;
    if (got < 0) {
      // A hole is a gap in the stream's data after which decoding can go on. Up to 999 are
      // skipped; the 1000th, or any other error, ends the decode and keeps what raw holds.
      if (got == OV_HOLE && ++holes < 1000) continue;
      break;
    }
    raw.insert(raw.end(), buf, buf + got);
    chunk_fill += uint32_t(got);
    const ogg_int64_t pos = ov_raw_tell(&vf);
    // Measured on compressed bytes, since the decoded length is not known beforehand: 300,000 of
    // 600,000 bytes consumed gives 500. Repainting only on a changed value keeps the painter from
    // running after each 4096-byte read.
    const int32_t progress = pos > 0 ? int32_t(std::lround(double(pos) * 1000.0 / double(file.size()))) : 0;
    if (progress != st.progress) {
      st.progress = progress;
      if (show && st.repaint) st.repaint();
    }
    if (chunk_fill > OGG_CHUNK_FULL) {
      chunk_fill = 0;
      if (++chunk >= OGG_CHUNKS) break;
    }
    if (show) {
      vrlp::pump_messages();
      if (vrlp::host().pump && vrlp::host().pump->escape_pressed()) break;
    }
  }
  ov_clear(&vf);
  st.decoding = 0;
  bytes = uint32_t(raw.size());
  s.data_bytes = int32_t(bytes);
  return true;
}

const char* ui_text(const FormOptions& options, bool unknown) {
  if (options.FLanguage == 1) return unknown ? "(Nieznany Format Wave'a)" : "(Skompresowany)";
  return unknown ? "(Unknown WaveFormat)" : "(Compressed)";
}

// Files of more than two channels are listed, but the player and the
// writers take mono and stereo only.
std::string channels_text(const FormOptions& options, int channels) {
  char buf[96];
  std::snprintf(buf, sizeof buf,
                options.FLanguage == 1 ? "(%i kanałów: nie można wczytać)" : "(%i channels: cannot be loaded)", channels);
  return buf;
}

// The first loop of a loose WAV file's "smpl" chunk (first and last frame
// looped) in a sample of frames frames (-1 not known), read by the one rule
// of every reader (read_loop_points).
ReadLoop smpl_loop(uint32_t first, uint32_t last, int64_t frames) {
  return read_loop_points(first, last, frames, true);
}

// A last incomplete frame is not counted: 1001 bytes at 4 bytes a frame give 250. An align of 0
// gives -1, length unknown, instead of a division by zero.
int64_t frames_of(uint32_t bytes, uint32_t align) { return align > 0 ? int64_t(bytes / align) : -1; }

}  // namespace

// Reads the header again from the file, because build_wave_bank has already put the corrected loop
// on s and what the file stated can no longer be seen there.
std::string loose_loop_note(int32_t language, const std::string& path, const SAMPLEDATA& s) {
  if ((s.file_kind != KIND_WAVE && s.file_kind != KIND_WAVE_VOYL) || path.empty()) return std::string();
  auto src = open_source(path);
  WaveHeader w;
  if (!src || read_fourcc(*src, 0) != fourcc("RIFF") || !read_wave_header(*src, 0, w)) return std::string();
  const std::string name = get_text(s.name);
  // The file's loop as every reader of WAV sample files reads it: a count
  // its records do not hold is said first, then what became of the loop.
  const vrlp::formats::FileLoop stated = vrlp::formats::wave_file_loop(w);
  // Kept apart from the loop's own text, as a wrong count is reported even when no loop plays.
  std::string note;
  if (stated.counted.short_of_count())
    note = vrlp::formats::loop_count_text(language, {name, "smpl", stated.counted.declared, stated.counted.held});
  if (!stated.plays) return note;
  const ReadLoop loop = smpl_loop(uint32_t(stated.start), uint32_t(stated.end),
                                  frames_of(uint32_t(s.data_bytes), uint32_t(s.bytes_per_sample)));
  // At most one of these is said: a loop that came out empty needs no word on having been moved or
  // reversed.
  std::string said;
  if (loop.empty()) said = vrlp::formats::loop_empty_text(language, name);
  else if (loop.moved) said = vrlp::formats::loop_moved_text(language, name);
  else if (loop.reversed) said = vrlp::formats::loop_reversed_text(language, name);
  return note.empty() || said.empty() ? note + said : note + " " + said;
}

OggDecodeState& ogg_state() {
  // One state for the whole program, made at the first call, so a repaint function can be
  // installed before any decode has run.
  static OggDecodeState state;
  return state;
}

void set_wave_bank_sorter(WaveBankSorter sorter) { g_sorter = sorter; }

namespace {
// Reports the end of the data at once: the complete stream has already been passed in as the
// initial bytes.
size_t no_read(void*, size_t, size_t, void*) { return 0; }
}  // namespace

bool open_ogg_bytes(OggVorbis_File& vf, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  // Without a seek function vorbisfile treats the stream as forward-only, and without a close
  // function ov_clear leaves the source alone.
  ov_callbacks cb = {no_read, nullptr, nullptr, nullptr};
  return ov_open_callbacks(nullptr, &vf, reinterpret_cast<const char*>(bytes.data()), long(bytes.size()), cb) >= 0;
}

OggTags read_ogg_tags(OggVorbis_File& vf, SAMPLEDATA& s) {
  OggTags tags;
  if (const vorbis_comment* vc = ov_comment(&vf, -1)) {
    for (int i = 0; i < vc->comments; ++i) {
      const int len = vc->comment_lengths ? vc->comment_lengths[i] : 0;
      if (!vc->user_comments[i] || len <= 0) continue;
      parse_ogg_comment(std::string(vc->user_comments[i], size_t(std::min(len, 1000))), tags);
    }
  }
  // Both ends start at -1, so a file giving just one of them, say "loopstart=100", leaves the loop
  // of s as it was.
  if (tags.loop_start >= 0 && tags.loop_end >= 0) {
    s.loop_mode = 1;
    s.loop_start = tags.loop_start;
    s.loop_end = tags.loop_end;
  }
  return tags;
}

// Adds what one comment states to tags, so values from earlier comments stay unless this one names
// the same key. Keys are found anywhere in the text and in any letter case, and one comment may
// carry several.
void parse_ogg_comment(const std::string& comment, OggTags& tags) {
  std::string c = comment.substr(0, 1000);
  for (char& ch : c) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  auto number_after = [&](const char* key, int& out) {
    const size_t at = c.find(key);
    if (at == std::string::npos) return;
    // Digits beyond the range of an int saturate instead of wrapping.
    const long long v = std::strtoll(c.c_str() + at + std::strlen(key), nullptr, 10);
    out = int(std::clamp<long long>(v, INT_MIN, INT_MAX));
  };
  // Where one comment has both spellings of a loop key, the one with the underscore is read later
  // and wins. A key with no number behind it reads as 0.
  number_after("root=", tags.root);
  number_after("loopstart=", tags.loop_start);
  number_after("loop_start=", tags.loop_start);
  number_after("loopend=", tags.loop_end);
  number_after("loop_end=", tags.loop_end);
  // "root=200" becomes 127, which keeps the key in MIDI range before it is narrowed to int16_t.
  tags.root = std::clamp(tags.root, 0, 127);
}

// Record i, sample i and nodes[i] belong together by index. Records beyond the nodes still count
// as samples but stay blank, with encoding 0, which load_audio_file refuses.
void build_wave_bank(SF2& bank, FetchContext ctx, std::vector<WaveListNode>& nodes) {
  ctx.edits.forget_loop_edits();
  bank.sample_count = 0;
  const std::string& records = ctx.list.FWaveRecords;
  const uint32_t count = uint32_t(records.size() / WAVE_RECORD_SIZE);
  if (count == 0) return;
  bank.samples.assign(size_t(count) + 5, SAMPLEDATA{});
  bank.sample_count = count;
  bank.preset_count = bank.layer_count = bank.zone_count = 0;

  for (uint32_t i = 0; i < count && i < nodes.size(); ++i) {
    // A record that does not parse gives a sample without data.
    WaveRecord r;
    // The zero tag makes the list mark the entry as an unknown format.
    if (!parse_wave_record(records, i, r)) r = WaveRecord{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SAMPLEDATA& s = bank.samples[i];
    s.file_kind = int16_t(r.kind);
    s.encoding = int16_t(r.tag);
    s.channels = int16_t(r.channels);
    s.interleaved = r.channels == 2;
    s.rate = float(r.rate);
    s.bits = int16_t(r.bits);
    s.bytes_per_sample = int16_t(r.align);
    s.data_offset = int32_t(r.data_offset);
    s.data_bytes = int32_t(r.data_size);
    s.loop_mode = int16_t(r.loop);
    s.loop_start = int32_t(r.loop_start);
    s.loop_end = int32_t(r.loop_end);
    s.fine_tune = float(r.fine_tune);
    // Keeps the low seven bits, so an out-of-range key wraps instead of being clamped: 188 becomes
    // 60.
    s.root_key = int16_t(r.root & 0x7F);
    const int64_t frames = frames_of(r.data_size, r.align);
    if (s.loop_mode == 0) {
      s.loop_start = s.loop_end = 0;
    } else if (r.kind == KIND_WAVE || r.kind == KIND_WAVE_VOYL) {
      // A "smpl" loop is read as every reader reads a loop: inside the
      // sample and in order, none when it has no length; the record keeps
      // the frame after its last (loose_loop_note names the change).
      const ReadLoop loop = smpl_loop(r.loop_start, uint32_t(r.loop_end - 1u), frames);
      // The subtraction turns the record's exclusive end into the last looped frame that smpl_loop
      // expects: a record of 100 to 200 passes 100 and 199.
      s.loop_start = loop.start;
      s.loop_end = loop.end;
      if (!loop.loops) s.loop_mode = 0, s.loop_start = s.loop_end = 0;
    } else if (frames >= 0 && r.loop_end > frames) {
      // For the other kinds just the end is held to the data: with 1000 bytes at 4 bytes a frame,
      // an end of 300 becomes 250.
      s.loop_end = int32_t(frames);
    }
    WaveListNode& node = nodes[i];
    // The names are taken before a format note is appended to node.text below, or the note would
    // end up in them. The output name loses what follows the last dot: "kick.v2.wav" gives
    // "kick.v2".
    set_text(s.name, node.text);
    std::string base = node.text;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    set_text(s.output_name, base);
    s.icon[0] = node.image;
    s.icon[1] = node.selected_image;
    node.data = int32_t(i);
    // Tags 1 (PCM) and 3 (float) with at most two channels get no note; load_audio_file applies
    // the same tests before it loads.
    if (s.encoding == 0) node.text += std::string(" ") + ui_text(ctx.options, true);
    else if (s.encoding != 1 && s.encoding != 3) node.text += std::string(" ") + ui_text(ctx.options, false);
    else if (s.channels > 2) node.text += std::string(" ") + channels_text(ctx.options, s.channels);
  }
  // The sample list orders by these keys; the list code may install its own sort.
  if (g_sorter)
    g_sorter(bank);
  else
    sort_samples_by_zone_key(bank, ctx.options.settings.SortMoreSamples);
}

void load_audio_file_sample(SF2& bank, FetchContext ctx, uint16_t index, uint8_t show, SAMPLEBUFFERS& target, int depth) {
  // A bad index still releases both buffers, so the previous sample's audio does not pass for this
  // one's.
  if (index >= bank.sample_count || index >= bank.samples.size()) {
    free_sample_buffer(target, 0);
    free_sample_buffer(target, 1);
    return;
  }
  // The callback refers to this call's ctx, so the request must not outlive the call.
  SampleRequest request{bank, index, show, target, depth, std::string(), ctx.options,
                        [&ctx] { report_open_failure(ctx.view); }};
  request.flac_damage_said = ctx.flac_damage_said;
  if (bank.source_format == SOURCE_WAVE) {
    request.path = ctx.list.path_of(index);
    ctx.list.FBankPath = request.path;
    if (show) ctx.view.ShowFileSize(request.path);
  } else {
    request.path = bank.samples[index].source_path;
  }
  load_audio_file(request);
}

// Loads in a fixed order: fetch the bytes, interleave them, fix byte order or sign, limit float
// peaks, then split into target. Both buffers are released first, so a caller recognises an early
// return by their being empty.
void load_audio_file(SampleRequest& request) {
  SAMPLEBUFFERS& target = request.target;
  free_sample_buffer(target, 0);
  free_sample_buffer(target, 1);
  SF2& bank = request.bank;
  const uint16_t index = request.index;
  const uint8_t show = request.show_errors;
  if (index >= bank.sample_count || index >= bank.samples.size()) return;
  SAMPLEDATA& s = bank.samples[index];
  const std::string& path = request.path;
  if (s.encoding != 1 && s.encoding != 3) return;
  if (s.channels > 2) return;
  if (!is_regular_file(path)) {
    if (show && request.open_failed) request.open_failed();
    return;
  }

  std::vector<uint8_t> raw;
  uint32_t bytes = 0;
  if (s.file_kind == 2) {
    if (!decode_ogg(path, s, show, raw, bytes)) return;
  } else if (s.file_kind == 6) {
    FLAC flac;
    flac.language = request.options.FLanguage;
    flac.decode(path.c_str(), nullptr, 0, request.reporter(), request.flac_damage_said);
    // What was wrong with the stream is told by whoever writes the sample
    // out, also when nothing of it could be used.
    target.read_note = flac_read_note(request.options.FLanguage, path, flac);
    if (flac.channels() < 1 || flac.channels() > 2) return;
    // The stream's own format replaces the probed one, since the steps below rely on these fields
    // to interpret raw.
    s.data_bytes = int32_t(std::min<uint32_t>(flac.data_size(), 0x7FFFFFFF));
    s.rate = float(flac.rate());
    s.bits = int16_t(flac.bits());
    s.bytes_per_sample = int16_t(flac.block_align());
    s.channels = int16_t(flac.channels());
    s.interleaved = flac.channels() == 2;
    raw = std::move(flac.decoded);
    flac.decoded.clear();
    // Held to what raw really contains, so later steps do not read past a stream that decoded to
    // less than its stated size.
    bytes = uint32_t(std::min<size_t>(flac.data_size(), raw.size()));
  } else {
    auto src = open_source(path);
    if (!src) {
      if (show && request.open_failed) request.open_failed();
      return;
    }
    // Offsets and sizes are unsigned 32-bit values from the file; what lies
    // past its end is simply not there.
    if (s.data_bytes == 0) return;
    // The fields are signed, so the casts to uint32_t must come before widening: an offset of
    // 3,000,000,000 is stored as -1,294,967,296 and would otherwise turn into a huge 64-bit one.
    bytes = uint32_t(src->read_clamped(uint64_t(uint32_t(s.data_offset)), uint64_t(uint32_t(s.data_bytes)), raw));
    if (bank.source_format == SOURCE_WAVE) target.read_note = loose_loop_note(request.options.FLanguage, path, s);
  }
  if (bytes == 0) return;
  ensure_room(raw, bytes, RAW_SLACK);

  // These kinds hold 16-bit stereo as the whole first channel followed by the whole second. For 12
  // bytes there are 3 frames, and frame 0 joins the words at bytes 0 and 6.
  if ((s.file_kind == 8 || s.file_kind == 9 || s.file_kind == 10) && s.interleaved) {
    std::vector<uint8_t> joined(size_t(bytes) + RAW_SLACK, 0);
    const uint32_t frames = bytes / 4, half = bytes / 2;
    for (uint32_t j = 0; j < frames; ++j) {
      std::memcpy(&joined[4 * size_t(j)], &raw[2 * size_t(j)], 2);
      std::memcpy(&joined[4 * size_t(j) + 2], &raw[half + 2 * size_t(j)], 2);
    }
    raw = std::move(joined);
    bytes = frames * 4;
  }
  if (bank.source_format == SOURCE_WAVE && s.file_kind == 7) {
    // The call replaces raw and may enlarge bytes, so the room behind the data has to be ensured
    // again.
    interleave_blocks(raw, bytes, s.channels, s.bits);
    ensure_room(raw, bytes, RAW_SLACK);
  }
  const int bits = s.file_kind == 2 ? 16 : s.bits;
  // Rounds up to whole bytes: 12 bits are handled as 16, and 20 as 24.
  const int w = (bits + 7) & ~7;
  if (s.file_kind == 1) {
    if (w == 8) {
      // Turns signed 8-bit values into unsigned ones, wrapping at 256: 0 becomes 128 and 0x80
      // becomes 0.
      for (uint32_t i = 0; i < bytes; ++i) raw[i] = uint8_t(raw[i] + 128);
    } else {
      reverse_words(raw.data(), bytes, w);
    }
  }
  // The width alone cannot tell 32-bit integers from floats, so floats get a code of their own for
  // the two calls that take it.
  int code = w;
  if (w == 32 && s.encoding == 3) code = BITS_FLOAT32;
  limit_float_peak(raw.data(), bytes, code);
  ensure_room(raw, bytes, RAW_SLACK);
  // Puts silence behind the last frame; ensure_room just before makes the range exist.
  std::fill(raw.begin() + bytes, raw.begin() + bytes + 200, 0);
  deinterleave_stereo_pcm(request.options, s.interleaved, code, raw, bytes, target, request.depth);
  // decode_ogg clears the decoding flag without a repaint, so this one lets the painter show the
  // finished state.
  if (s.file_kind == 2 && show && ogg_state().repaint) ogg_state().repaint();
}

// Takes 16-bit data; mono is left as it is. For 40,000 bytes the first block pair gives 8192
// frames, and the remaining 7232 bytes are all left channel, giving 3616 frames with a silent
// right. The result is 11,808 frames or 47,232 bytes, more than came in.
void interleave_blocks(std::vector<uint8_t>& data, uint32_t& bytes, int channels, int) {
  if (channels == 1 || data.empty()) return;
  constexpr uint32_t BLOCK = 16384;
  bytes = uint32_t(std::min<size_t>(bytes, data.size()));
  // A final pair shorter than two blocks has its right channel padded with
  // silence, so the result can hold more frames than the input has word pairs.
  uint64_t total_frames = 0;
  // Must count frames as the copying loop does, because out is sized from it.
  for (uint64_t pos = 0; pos < bytes; pos += 2 * BLOCK) total_frames += std::min<uint64_t>(bytes - pos, BLOCK) / 2;
  std::vector<uint8_t> out(size_t(total_frames) * 4 + 1024, 0);
  uint32_t frame = 0;
  for (uint64_t pos = 0; pos < bytes; pos += 2 * BLOCK) {
    // A final short pair: the left block takes what is there first, the right the rest.
    const uint32_t rest = bytes - pos;
    const uint32_t left_len = std::min(rest, BLOCK);
    const uint32_t right_len = rest > BLOCK ? std::min(rest - BLOCK, BLOCK) : 0;
    const uint32_t frames = left_len / 2;
    for (uint32_t j = 0; j < frames; ++j) {
      std::memcpy(&out[size_t(frame + j) * 4], &data[pos + 2 * j], 2);
      // A right word is copied only when both its bytes are present; otherwise the zeros out was
      // filled with remain.
      if (2 * j + 2 <= right_len) std::memcpy(&out[size_t(frame + j) * 4 + 2], &data[pos + BLOCK + 2 * j], 2);
    }
    frame += frames;
  }
  data = std::move(out);
  bytes = frame * 4;
}
