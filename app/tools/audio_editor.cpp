#include "app/tools/audio_editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/form_state.h"
#include "formats/audio/audio_writer.h"
#include "model/bank_model.h"
#include "model/io/audio_header.h"
#include "model/io/byte_source.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/io/wave_chunks.h"
#include "model/loops.h"
#include "model/pipeline.h"
#include "model/temp_folder.h"
#include "model/text_printf.h"
#include "platform/host.h"
#include "platform/process.h"

namespace {

// A smpl chunk needs its 36-byte head and one 24-byte loop record to hold a loop.
constexpr uint64_t SMPL_WITH_LOOP = 60;

bool valid_sample(const SF2& bank, uint32_t i) { return i < bank.sample_count && i < bank.samples.size(); }

int partner_of(const SF2& bank, uint32_t i) {
  const int p = bank.samples[i].partner_index();
  return bank.samples[i].partner != 0 && valid_sample(bank, uint32_t(p)) ? p : -1;
}

// What the editor's WAV file holds, every position and size bounded by the file.
struct EditedWave {
  bool fmt = false, data = false, smpl = false;
  vrlp::io::WaveFormat format;
  uint64_t data_pos = 0, data_size = 0;
  uint64_t smpl_header = 0;   // position of the chunk's id
  uint64_t smpl_present = 0;  // body bytes present in the file (declared size, clamped)
  vrlp::io::SamplerChunk sampler;
  // "LIST" chunks walked into: header position and declared end, for size fixes.
  std::vector<std::pair<uint64_t, uint64_t>> lists;
};

// Walks the chunks from byte 12; a LIST counts as 4 bytes long, so its
// sub-chunks are met like top-level ones. False when this is no RIFF WAVE file.
bool walk_wave(const vrlp::io::ByteSource& src, EditedWave& w) {
  using namespace vrlp::io;
  if (read_fourcc(src, 0) != fourcc("RIFF") || read_fourcc(src, 8) != fourcc("WAVE")) return false;
  const WaveWalk rules{.enter_riff = false, .skip_rmid = false, .enter_lists = true};
  walk_wave_chunks(src, 12, rules, [&](const Chunk& c) {
    if (c.id == fourcc("LIST")) {
      w.lists.push_back({c.header, c.body + c.declared});
    } else if (c.id == fourcc("fmt ") && !w.fmt) {
      w.fmt = read_wave_format(src, c, w.format);
    } else if (c.id == fourcc("data") && !w.data) {
      w.data = true;
      w.data_pos = c.body;
      w.data_size = c.size;
    } else if (c.id == fourcc("smpl") && !w.smpl) {
      w.smpl = true;
      w.smpl_header = c.header;
      w.smpl_present = c.size;
      read_sampler_chunk(src, c, w.sampler);
    }
  });
  return true;
}

// The format of a sample read from its WAV file. A file without a usable
// format leaves the record as it was.
bool take_format(SAMPLEDATA& s, const EditedWave& w, bool keep_pair_channels) {
  const vrlp::io::WaveFormat& f = w.format;
  if (!w.fmt || f.channels == 0 || f.bits == 0 || f.bits > 64 || f.rate == 0) return false;
  if (w.data && w.data_pos <= uint64_t(INT32_MAX)) {
    s.data_offset = int32_t(w.data_pos);
    s.data_bytes = int32_t(std::min<uint64_t>(w.data_size, uint64_t(INT32_MAX)));
  }
  const int bits = (f.bits + 7) & ~7;
  s.file_kind = 0;
  s.encoding = int16_t(f.tag);
  s.rate = float(f.rate);
  s.bits = int16_t(bits);
  s.bytes_per_sample = int16_t(f.channels * (bits / 8));
  // A half of a linked pair keeps its channel count of 2 with a mono file.
  const bool pair_half = s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT;
  if (!(keep_pair_channels && pair_half && s.channels == 2 && f.channels == 1)) s.channels = int16_t(f.channels);
  s.interleaved = f.channels != 1;
  return true;
}

std::string sample_text(const SAMPLEDATA& s, int32_t mode) {
  return mode == 1 ? get_text(s.output_name) : get_text(s.name);
}

// "%04i_%s" and its twins, made safe as a file name.
std::string file_name(const char* pattern, int number, const std::string& text, bool trim) {
  std::vector<char> buf(text.size() + 32);
  std::snprintf(buf.data(), buf.size(), pattern, number, text.c_str());
  SF2::sanitize_name(buf.data());
  if (trim) SF2::trim_right(buf.data());
  return buf.data();
}

// The sample's audio with its edit script applied; the dither is kept out of it.
SAMPLEBUFFERS fetch_for_export(SF2& bank, TForm1State& form, std::string* said, uint16_t sample, int channel_mode) {
  SAMPLEBUFFERS writer_buffers;
  const uint8_t dither = form.FDither;
  form.FDither = 0;
  build_sample_buffers(bank, {form, said}, sample, channel_mode, 1, writer_buffers, 0);
  crossfade_sample_loops(bank, form, sample, writer_buffers);
  form.FDither = dither;
  return writer_buffers;
}

// Writes the fetched audio of sample; true only when the file now holds it.
// The temporary folder's copy of a sample is the program's own file and is
// replaced when the sample is sent again.
bool write_file(SF2& bank, TForm1State& form, const SAMPLEBUFFERS& audio, const std::string& path, uint16_t sample,
                vrlp::io::Existing existing = vrlp::io::Existing::Keep) {
  int error = 0;
  if (!AUDIO().write_wave(bank, audio, form, path, sample, &error, existing)) {
    if (error)
      vrlp::message_box(vrlp::text_printf(form.FLanguage == 1 ? "Nie mogę zapisać pliku %s\r\n(%s)" : "Can't write to file %s\r\n(%s)",
                                    path.c_str(), vrlp::io::failure_reason(error, form.FLanguage).c_str()),
                        std::string(form.caption), vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return false;
  }
  auto src = vrlp::io::FileSource::open(path);
  EditedWave w;
  return src && walk_wave(*src, w) && w.fmt && w.data;
}

// From now on the sample's audio comes from the file, which holds its edits.
void point_at_file(SF2& bank, uint16_t sample, const std::string& path) {
  SAMPLEDATA& s = bank.samples[sample];
  s.editor_file = 1;
  s.own_file = 1;
  s.source_path = path;
  s.loop_created = 1;
  s.edit_script.clear();
  // The record must describe the new file before anything loads from it.
  if (auto src = vrlp::io::FileSource::open(path)) {
    EditedWave w;
    if (walk_wave(*src, w)) take_format(s, w, true);
  }
}

// The loop to write into the sample's file: its edit record when it has one.
void current_loop(const SF2& bank, const TForm1State& form, uint16_t sample, int32_t& start, int32_t& end,
                  int32_t& mode) {
  const SAMPLEDATA& s = bank.samples[sample];
  start = s.loop_start;
  end = s.loop_end;
  mode = s.loop_mode;
  int32_t rs, re, rm;
  if (looprec::lookup(form.FLoopEdits, sample, rs, re, rm)) {
    start = rs;
    end = re;
    mode = rm;
  }
}

bool write_all(int fd, const uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t k = ::pwrite(fd, p, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
    at += k;
  }
  return true;
}

// Rewrites the whole file with a smpl chunk big enough for one loop, fixing
// the RIFF size and the size of any LIST around it. Written beside the file
// and renamed over it, so a failure leaves the old file.
bool rebuild_smpl_chunk(const std::string& path, const EditedWave& w, uint32_t count, uint32_t start, uint32_t end_incl) {
  std::vector<uint8_t> file;
  if (!vrlp::io::read_whole_file(path, file)) return false;
  const uint64_t old_body = w.smpl_header + 8;
  const uint64_t old_end = std::min<uint64_t>(file.size(), old_body + w.smpl_present + (w.smpl_present & 1));
  uint8_t body[SMPL_WITH_LOOP] = {};
  std::memcpy(body, w.sampler.bytes, std::min<size_t>(w.sampler.read, 36));
  vrlp::io::put_u32le(body + 28, count);
  vrlp::io::put_u32le(body + 32, 0);  // no sampler data follows the loop
  vrlp::io::put_u32le(body + 44, start);
  vrlp::io::put_u32le(body + 48, end_incl);

  std::vector<uint8_t> out(file.begin(), file.begin() + std::ptrdiff_t(w.smpl_header));
  const uint8_t head[8] = {'s', 'm', 'p', 'l', uint8_t(SMPL_WITH_LOOP), 0, 0, 0};
  out.insert(out.end(), head, head + 8);
  out.insert(out.end(), body, body + SMPL_WITH_LOOP);
  out.insert(out.end(), file.begin() + std::ptrdiff_t(old_end), file.end());
  const int64_t growth = int64_t(out.size()) - int64_t(file.size());
  for (const auto& [list_pos, list_end] : w.lists) {
    if (list_pos < w.smpl_header && list_end > w.smpl_header && list_pos + 8 <= out.size())
      vrlp::io::put_u32le(out.data() + list_pos + 4, uint32_t(int64_t(vrlp::io::get_u32le(out.data() + list_pos + 4)) + growth));
  }
  vrlp::io::put_u32le(out.data() + 4, uint32_t(out.size() - 8));

  return vrlp::io::write_file_atomically(path, out, nullptr, vrlp::io::Existing::Replace);
}

}  // namespace

void update_smpl_loop_in_file(SF2& bank, TForm1State& form, uint16_t a, int32_t mode) {
  if (!valid_sample(bank, a)) return;
  SAMPLEDATA& s = bank.samples[a];
  EditedWave w;
  {
    auto src = vrlp::io::FileSource::open(s.source_path);
    if (!src) {
      vrlp::message_box("File is already edited by another application", std::string(form.caption), vrlp::MB_OK);
      return;
    }
    if (!walk_wave(*src, w) || !w.smpl) return;
  }
  int32_t start, end, loop_mode;
  current_loop(bank, form, a, start, end, loop_mode);
  const uint32_t count = loop_mode != 0 ? 1 : 0;
  const bool room = w.smpl_present >= SMPL_WITH_LOOP;
  const vrlp::io::SamplerChunk& smpl = w.sampler;
  if (room && int32_t(smpl.loop_start()) == start && int64_t(int32_t(smpl.loop_end())) + 1 == end &&
      smpl.loop_count() == count)
    return;

  if (room) {
    vrlp::io::put_u32le(w.sampler.bytes + 28, count);
    vrlp::io::put_u32le(w.sampler.bytes + 44, uint32_t(start));
    vrlp::io::put_u32le(w.sampler.bytes + 48, uint32_t(end) - 1u);
    const int fd = ::open(s.source_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const bool ok = write_all(fd, w.sampler.bytes, w.sampler.read, off_t(w.smpl_header + 8));
    ::close(fd);
    if (!ok) return;
  } else if (!rebuild_smpl_chunk(s.source_path, w, count, uint32_t(start), uint32_t(end) - 1u)) {
    return;
  }
  s.loop_created = 1;
  const int p = partner_of(bank, a);
  if (mode == 2 && p >= 0) bank.samples[p].loop_created = 1;
}

void send_samples_to_audio_editor(SF2& bank, TForm1State& form, uint16_t a, int32_t mode, std::string* said) {
  if (!valid_sample(bank, a)) return;
  std::string error;
  const std::string folder = vrlp::private_temp_folder(&error);
  if (folder.empty() || folder.find('"') != std::string::npos) {
    vrlp::message_box(error.empty() ? "Can't use the temporary folder " + folder : error, std::string(form.caption),
                      vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return;
  }
  const SAMPLEDATA& s = bank.samples[a];
  const std::string path = folder + file_name("%04i_%s", a, sample_text(s, mode), true) + ".wav";
  if (!write_file(bank, form, fetch_for_export(bank, form, said, a, mode == 1 ? 1 : s.channels), path, a,
                  vrlp::io::Existing::Replace))
    return;
  point_at_file(bank, a, path);

  std::string partner_path;
  const int p = partner_of(bank, a);
  if (mode == 1 && p >= 0 && s.channels == 2 && (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT)) {
    const std::string pp = folder + file_name("%04i_%s", p, get_text(bank.samples[p].output_name), true) + ".wav";
    if (write_file(bank, form, fetch_for_export(bank, form, said, uint16_t(p), 1), pp, uint16_t(p),
                   vrlp::io::Existing::Replace)) {
      point_at_file(bank, uint16_t(p), pp);
      partner_path = pp;
    }
  } else if (mode == 2 && p >= 0) {
    point_at_file(bank, uint16_t(p), path);
  }

  form.FEditorCommandLine += " \"" + path + "\" ";
  if (!partner_path.empty()) form.FEditorCommandLine += " \"" + partner_path + "\" ";
  update_smpl_loop_in_file(bank, form, a, mode);
}

void export_samples_to_folder(SF2& bank, TForm1State& form, uint16_t a, int32_t mode, const std::string& folder,
                              std::string* said) {
  if (!valid_sample(bank, a)) return;
  const SAMPLEDATA& s = bank.samples[a];
  auto make_path = [&] {
    ++form.FEditExportCount;
    std::string path = folder + file_name("EDIT%05i %s", form.FEditExportCount, sample_text(s, mode), false);
    std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != ".wav") path += ".wav";
    return path;
  };
  std::string path = make_path();
  if (s.editor_file) {
    update_smpl_loop_in_file(bank, form, a, mode);
    return;
  }
  // Files of an earlier export into the same folder are not overwritten.
  struct stat st;
  for (int tries = 0; tries < 100000 && ::lstat(path.c_str(), &st) == 0; ++tries) path = make_path();

  if (!write_file(bank, form, fetch_for_export(bank, form, said, a, mode == 1 ? 1 : s.channels), path, a)) return;
  point_at_file(bank, a, path);
  const int p = partner_of(bank, a);
  if (mode == 2 && p >= 0) point_at_file(bank, uint16_t(p), path);
}

void reread_edited_sample(SF2& bank, TForm1State& form, uint16_t a) {
  if (!valid_sample(bank, a)) return;
  SAMPLEDATA& s = bank.samples[a];
  if (!s.editor_file) return;
  const int p = partner_of(bank, a);
  s.edit_script.clear();
  if (p >= 0) bank.samples[p].edit_script.clear();
  if (!s.own_file) return;
  EditedWave w;
  {
    auto src = vrlp::io::FileSource::open(s.source_path);
    if (!src || !walk_wave(*src, w)) return;
  }
  if (!take_format(s, w, false)) return;

  // The file's loop, kept inside the file's frames. A file without a loop
  // (an editor that writes no "smpl" chunk) leaves the sample's loop as it
  // is, held inside the new length.
  const int64_t frame_bytes = int64_t(s.channels > 0 ? s.channels : 1) * (s.bits / 8);
  const int64_t frames = frame_bytes > 0 ? s.data_bytes / frame_bytes : 0;
  const bool has_loop = w.smpl && w.sampler.read >= 52;
  int64_t start = has_loop ? int64_t(w.sampler.loop_start()) : int64_t(s.loop_start);
  int64_t end = has_loop ? int64_t(w.sampler.loop_end()) + 1 : int64_t(s.loop_end);
  const int32_t loop_mode = has_loop ? (w.sampler.loop_count() > 0 ? 1 : 0) : s.loop_mode;
  end = std::clamp<int64_t>(end, 0, std::max<int64_t>(frames, 1));
  start = std::clamp<int64_t>(start, 0, end);

  if (!form.settings.AudioEditorUpdateLoop || !s.loop_created) return;
  if (s.loop_start == start && s.loop_end == end && s.loop_mode == loop_mode) return;
  record_loop_edit(bank, form, a, int32_t(start), int32_t(end), loop_mode);
  if (p >= 0) record_loop_edit(bank, form, uint16_t(p), int32_t(start), int32_t(end), loop_mode);
  apply_loop_edits_to_zones(bank, form);
}

void choose_folder(TForm1State& form, IFolderChooser& chooser, std::string& path) {
  path.clear();
  path = chooser.choose_folder(form.FLanguage == 1 ? "Wybierz katalog" : "Select folder");
  if (path.size() > 2 && path.back() != '/') path += '/';
}

bool editor_arguments(const TForm1State& form, std::vector<std::string>& files) {
  files.clear();
  const std::string program = form.settings.AudioEditorPath;
  const std::string& line = form.FEditorCommandLine;
  if (program.empty()) return false;
  // The program leads the line in double quotes, or bare as earlier lines had it.
  const std::string quoted = "\"" + program + "\" ";
  size_t pos = 0;
  if (line.compare(0, quoted.size(), quoted) == 0)
    pos = quoted.size();
  else if (line.compare(0, program.size() + 1, program + " ") == 0)
    pos = program.size() + 1;
  else
    return false;
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      ++pos;
      continue;
    }
    if (line[pos] != '"') return false;
    const size_t close = line.find('"', pos + 1);
    if (close == std::string::npos) return false;
    files.push_back(line.substr(pos + 1, close - pos - 1));
    pos = close + 1;
  }
  return true;
}

bool start_audio_editor(TForm1State& form, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  const std::string program = form.settings.AudioEditorPath;
  std::vector<std::string> files;
  if (!editor_arguments(form, files)) return fail("The editor's command line is not valid.");
  if (::access(program.c_str(), X_OK) != 0) return fail("Audio editor application not assigned.");

  std::string reason;
  if (!vrlp::start_detached(program, files, &reason))
    return fail(reason.empty() ? "CreateProcess failed." : "CreateProcess failed. " + reason);
  return true;
}
