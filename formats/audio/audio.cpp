#include "formats/audio/audio_writer.h"
#include "formats/audio/probes.h"
#include "formats/audio/wave_bank.h"
#include "formats/builtin.h"
#include "formats/format.h"
#include "model/bank_model.h"
#include "model/pipeline.h"

// A folder of loose audio files as a bank (WAV, AIFF/AIFF-C, Ogg Vorbis,
// CreamWare .s samples, FLAC, tripleDAT), and the sample-file writer of the
// "wav", "aif" and "flac" keys.

namespace vrlp::formats {
namespace {

WriteResult write_sample_file(const WriteInputs& in) {
  WriteResult r;
  r.path = in.path;
  if (in.sample < 0 || uint32_t(in.sample) >= in.bank.sample_count || size_t(in.sample) >= in.bank.samples.size())
    return r;
  const uint16_t index = uint16_t(in.sample);
  SAMPLEBUFFERS fetched;
  const SAMPLEBUFFERS* b = in.audio;
  if (!b) {
    in.samples.fetch(index, in.bank.samples[index].channels, writer_depth(in.options, 0), fetched);
    b = &fetched;
  }
  const std::string key = in.key;
  const io::Existing existing = in.replace_existing ? io::Existing::Replace : io::Existing::Keep;
  int error = 0;
  if (key == "wav") r.ok = audio.write_wave(in.bank, *b, in.source_path, in.path, index, in.report, &error, existing);
  else if (key == "aif") r.ok = audio.write_aiff(in.bank, *b, in.path, index, &error, existing);
  else if (key == "flac") r.ok = audio.write_flac(in.options, in.bank, *b, in.path, index, &error, existing);
  if (!r.ok && error) {
    r.system_error = error;
    r.error = cant_write(in.options, in.path, error);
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

}  // namespace

void register_audio_formats() {
  FormatDescriptor f;
  f.code = SOURCE_WAVE;
  f.kind = SourceKind::LooseAudio;
  f.name = "WAVE";
  f.tag = "WAVE";
  f.sample_data.paths = SamplePaths::ListedFiles;
  f.sample_data.load = load_audio_file;
  f.destinations = {
      {.key = "wav", .menu_item = "Menu_Dest_WAV", .caption = "WAVE - Microsoft Wave File", .extension = ".wav", .filter = "WAV - Microsoft Wave File", .pattern = "*.wav", .family = DestFamily::SampleFile, .menu_order = 40, .section = 1, .write = write_sample_file},
      {.key = "flac", .menu_item = "Menu_Dest_FLAC", .caption = "FLAC - FLAC lossless", .extension = ".flac", .filter = "FLAC - FLAC lossless", .pattern = "*.flac", .family = DestFamily::SampleFile, .menu_order = 20, .section = 1, .write = write_sample_file},
      {.key = "aif", .menu_item = "Menu_Dest_AIF", .caption = "AIFF - Audio Interchange File Format", .extension = ".aif", .filter = "AIF - Audio Interchange File Format", .pattern = "*.aif", .family = DestFamily::SampleFile, .menu_order = 10, .section = 1, .write = write_sample_file},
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
