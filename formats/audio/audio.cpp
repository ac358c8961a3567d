#include "formats/audio/audio_writer.h"
#include "formats/audio/flac_codec.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/mpc/mpc.h"
#include "formats/held_spans.h"
#include "formats/read_losses.h"
#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/io/audio_header.h"
#include "model/io/chunks.h"
#include "model/io/endian.h"
#include "model/pipeline.h"
#include "model/text_printf.h"

// A folder of loose audio files as a bank (WAV, AIFF/AIFF-C, Ogg Vorbis,
// CreamWare .s samples, FLAC, tripleDAT), and the sample-file writer of the
// "wav", "aif" and "flac" keys.

namespace vrlp::formats {
namespace {

// What of a loose audio file's audio its header announces and the file did
// not give, in words; "" when all of it came. (What a decoder could not give
// its loader notes in the audio it delivers.)
std::string missing_audio(const std::string& path, const SAMPLEDATA& s) {
  auto src = io::open_source(path);
  if (!src) return std::string();
  if ((s.file_kind == io::KIND_WAVE || s.file_kind == io::KIND_WAVE_VOYL) &&
      io::read_fourcc(*src, 0) == io::fourcc("RIFF")) {
    io::WaveHeader w;
    // 0 and 0xFFFFFFFF are the sizes of a recording still being written.
    if (io::read_wave_header(*src, 0, w) && w.has_data && w.data_declared != 0 && w.data_declared != 0xFFFFFFFFu &&
        w.data_size < w.data_declared)
      return text_printf("the file ends inside its \"data\" chunk: %llu of its %u bytes of audio are there",
                         (unsigned long long)w.data_size, w.data_declared);
  } else if (s.file_kind == io::KIND_AIFF) {
    io::AiffHeader a;
    const bool read = io::read_aiff_header(*src, a);
    const bool pcm = !a.aifc || a.compression == io::fourcc("NONE") || a.compression == io::fourcc("sowt");
    if (read && pcm && a.has_comm && a.has_ssnd) {
      const uint64_t want = uint64_t(a.frames) * a.channels * ((a.sample_size + 7u) / 8u);
      if (a.data_size < want)
        return text_printf("its \"SSND\" chunk holds %llu of the %llu bytes of audio its \"COMM\" chunk announces",
                           (unsigned long long)a.data_size, (unsigned long long)want);
    }
  } else if (s.file_kind == MPC_TYPE_2 || s.file_kind == MPC_TYPE_4) {
    // The header's frame count (bytes 30..33) of 16-bit words, per channel.
    uint8_t h[42] = {};
    const uint64_t offset = s.file_kind == MPC_TYPE_2 ? 38 : 42;
    if (src->read_at(0, h, sizeof h) == sizeof h) {
      const uint64_t want = uint64_t(io::get_u32le(h + 30)) * 2 * (h[21] == 1 ? 2 : 1);
      const uint64_t have = src->size() > offset ? src->size() - offset : 0;
      if (have < want)
        return text_printf("the file holds %llu of the %llu bytes of audio its header announces",
                           (unsigned long long)have, (unsigned long long)want);
    }
  }
  return std::string();
}

}  // namespace

void tell_partial_read(const WriteInputs& in, const SAMPLEBUFFERS& audio) {
  if (in.temporary) return;
  // A loose WAV's loop note leaves its audio read in part to be told too.
  if (!audio.read_note.empty()) in.report.status(audio.read_note);
  if (in.bank.source_format != SOURCE_WAVE || in.source_path.empty()) return;
  if (in.sample < 0 || uint32_t(in.sample) >= in.bank.sample_count || size_t(in.sample) >= in.bank.samples.size())
    return;
  const std::string why = missing_audio(in.source_path, in.bank.samples[size_t(in.sample)]);
  if (!why.empty()) in.report.status(audio_read_in_part(in.options.FLanguage, in.source_path, why));
}

namespace {

WriteResult write_sample_file(const WriteInputs& in) {
  WriteResult r;
  r.path = in.path;
  if (in.sample < 0 || uint32_t(in.sample) >= in.bank.sample_count || size_t(in.sample) >= in.bank.samples.size())
    return r;
  const uint16_t index = uint16_t(in.sample);
  const io::Existing existing = in.replace_existing ? io::Existing::Replace : io::Existing::Keep;
  int error = 0;
  AUDIO audio;
  // A loop the written frames cannot hold as the model has it is told.
  auto tell_loop = [&] {
    if (r.ok && audio.loop_held && !in.temporary)
      in.report.status(held_loop_text(in.options.FLanguage, get_text(in.bank.samples[index].name), audio.loop_as_held));
  };
  // Mono 16-bit words that nothing changes are copied file to file.
  SampleSource::Words words;
  const int depth = writer_depth(in.options, 0);
  // AIFF reads them a block at a time and reverses each word.
  if (!in.audio && (in.key == "wav" || in.key == "aif") && in.bank.samples[index].channels == 1 &&
      (depth == 0 || depth == 16) && in.samples.untouched_words(index, words)) {
    bool copy_failed = false;
    const AUDIO::WordSpan span{words.file->fd(), words.offset, words.bytes};
    r.ok = in.key == "wav" ? audio.write_wave(in.bank, span, in.source_path, in.path, index, in.report, &error,
                                              existing, &copy_failed)
                           : audio.write_aiff(in.bank, span, in.path, index, &error, existing, &copy_failed);
    if (!copy_failed) {
      // The audio copied is not read here: its loop's note is told as a read's.
      if (r.ok && !in.temporary && in.bank.source_format == SOURCE_WAVE) {
        const std::string note = loose_loop_note(in.options.FLanguage, in.source_path, in.bank.samples[index]);
        if (!note.empty()) in.report.status(note);
      }
      if (!r.ok && error) {
        r.system_error = error;
        r.error = cant_write(in.options, in.path, error);
      }
      tell_loop();
      return r;
    }
  }
  SAMPLEBUFFERS fetched;
  const SAMPLEBUFFERS* b = in.audio;
  if (!b) {
    in.samples.fetch(index, in.bank.samples[index].channels, writer_depth(in.options, 0), fetched);
    b = &fetched;
  }
  // A sample of a bank whose audio looked readable and could not be read
  // (an item its decoder refused): its file is not written, and said so.
  const SAMPLEDATA& sample = in.bank.samples[index];
  if (b->left_bytes == 0 && b->right_bytes == 0 && in.bank.source_format != SOURCE_WAVE && sample.data_bytes > 0 &&
      !in.temporary) {
    r.error = unreadable_sample(in.options.FLanguage, in.path, get_text(sample.name));
    r.system_error = SOURCE_LACKS;
    return r;
  }
  // A loose audio file read in part says so: the file written holds less.
  tell_partial_read(in, *b);
  const std::string key = in.key;
  if (key == "wav") r.ok = audio.write_wave(in.bank, *b, in.source_path, in.path, index, in.report, &error, existing);
  else if (key == "aif") r.ok = audio.write_aiff(in.bank, *b, in.path, index, &error, existing);
  else if (key == "flac") r.ok = audio.write_flac(in.options, in.bank, *b, in.path, index, &error, existing);
  tell_loop();
  if (!r.ok && error) {
    r.system_error = error;
    r.error = cant_write(in.options, in.path, error);
  } else if (!r.ok && in.bank.source_format == SOURCE_WAVE && b->left_bytes == 0 && b->right_bytes == 0 &&
             !in.source_path.empty()) {
    // Nothing to write because nothing could be read: said, not passed over.
    r.error = in.source_path + (in.options.FLanguage == 1 ? ": nie udało się odczytać z niego dźwięku."
                                                          : ": no audio could be read from it.");
  }
  return r;
}

AudioKind kind(int k, std::vector<const char*> extensions, ProbeFn probe, const char* label, int search_slot,
               const char* item, const char* caption, int caption_slot, const char* key, int picture, int menu_order,
               bool lime = false) {
  AudioKind a;
  a.kind = k;
  a.extensions = std::move(extensions);
  a.probe = std::move(probe);
  a.label = label;
  a.search_slot = search_slot;
  a.item = item;
  a.caption = caption;
  a.caption_slot = caption_slot;
  a.key = key;
  a.picture = picture;
  a.lime = lime;
  a.menu_order = menu_order;
  return a;
}

// The sample export names the file of a loose sample after the file it came
// from; a Voyetra file also loses its own extension (".rpas", ".scl").
std::string loose_export_name(const SAMPLEDATA& s) {
  std::string n = get_text(s.output_name);
  if (s.file_kind != 4) return n;
  const std::string name = vrlp::file_name_part(n);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : vrlp::ascii_lower(name.substr(dot));
  if (ext == ".rpas" && n.size() >= 5) n.resize(n.size() - 5);
  else if (ext == ".scl" && n.size() >= 4) n.resize(n.size() - 4);
  return n;
}

}  // namespace

void register_audio_formats() {
  FormatDescriptor f;
  f.code = SOURCE_WAVE;
  f.kind = SourceKind::LooseAudio;
  f.name = "WAVE";
  f.tag = "WAVE";
  f.sample_data.paths = SamplePaths::ListedFiles;
  f.sample_data.load = load_audio_file;
  f.export_name = loose_export_name;
  f.destinations = {
      {.key = "wav", .menu_item = "Menu_Dest_WAV", .caption = "WAVE - Microsoft Wave File", .extension = ".wav", .filter = "WAV - Microsoft Wave File", .pattern = "*.wav", .output = Output::Samples, .menu_order = 40, .section = 1, .fetches_own_audio = true, .write = write_sample_file},
      {.key = "flac", .menu_item = "Menu_Dest_FLAC", .caption = "FLAC - FLAC lossless", .extension = ".flac", .filter = "FLAC - FLAC lossless", .pattern = "*.flac", .output = Output::Samples, .menu_order = 20, .section = 1, .write = write_sample_file},
      {.key = "aif", .menu_item = "Menu_Dest_AIF", .caption = "AIFF - Audio Interchange File Format", .extension = ".aif", .filter = "AIF - Audio Interchange File Format", .pattern = "*.aif", .output = Output::Samples, .menu_order = 10, .section = 1, .fetches_own_audio = true, .write = write_sample_file},
  };
  register_format(std::move(f));
  register_file_kind_loader(2, load_audio_file);

  AudioKind wave = kind(0, {".wav", ".rpas", ".scl"}, ProbeWave, "Audio WAVE", 33, "Menu_WAVE",
                        "&WAVE   (*.wav, *.rpas, *.scl)", 5, "wave", 102, 70);
  wave.search_extensions = {".wav"};  // the search leaves out the sampler-specific WAV files
  register_audio_kind(std::move(wave));
  register_audio_kind(kind(1, {".aif", ".aiff"}, ProbeAiff, "Audio AIFF", 34, "Menu_AIFF",
                           "AI&FF, AIFC   (*.aif, *.aiff)", 6, "aif", 103, 10, true));
  register_audio_kind(kind(2, {".ogg"}, ProbeOgg, "Audio Ogg Vorbis", 52, "Menu_OGG", "OGG Vorbis   (*.ogg)", 0, "ogg",
                           106, 60));
  register_audio_kind(kind(3, {".s"}, ProbeRaw, "Creamware Sample", 56, "Menu_CWsample", "Creamware Sample  (*.s)", 0,
                           "cwsample", 140, 30));
  register_audio_kind(kind(4, {".flac"}, ProbeFlac, "Audio FLAC", 61, "Menu_FLAC", "FLAC lossless (*.flac)", 0, "flac",
                           141, 50));
  register_audio_kind(kind(5, {".tds", ".tdm"}, ProbeTripleDat, "tripleDAT", 62, "Menu_tripleDAT",
                           "Creamware tripleDAT  (*.tds, *.tdm)", 0, "tripledat", 142, 40));
}

}  // namespace vrlp::formats
