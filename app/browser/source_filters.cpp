#include "app/browser/source_filters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/browser/path_names.h"
#include "model/bank_model.h"

namespace vrlp::browser {

const BankFilter bank_filters[BANK_FILTER_COUNT] = {
    {"Menu_AllFormats", "All formats  (*.*)", 0, "allformats", -1, {nullptr}, 130},
    {"Menu_AKP", "Akai S5000/S6000/Z4/Z8   (*.akp)", 0, "akp", SOURCE_AKP, {".akp"}, 111},
    {"Menu_STS", "&Creamware STS  (*.sts, *.p)", 0, "sts", SOURCE_STS, {".sts", ".p"}, 110},
    {"Menu_DashSND", "Dash Signature   (*.dashsnd)", 0, "dashsnd", SOURCE_DASHSND, {".dashsnd"}, 119},
    {"Menu_DLS", "&Downloadable Sounds    (*.dls)", 0, "dls", SOURCE_DLS, {".dls"}, 107},
    {"Menu_DS404", "DS404    (*.404)", 0, "ds404", SOURCE_DS404, {".404"}, 109},
    {"Menu_EmulatorX", "Emulator X, Proteus X   (*.exb)", 0, "emulatorx", SOURCE_EMULATORX, {".exb"}, 117},
    {"Menu_GIG", "&GigaStudio   (*.gig)", 0, "gig", SOURCE_GIG, {".gig"}, 101},
    {"Menu_Halion", "Halion   (*.fxp, *.fxb)", 0, "halion", SOURCE_HALION, {".fxp", ".fxb"}, 112},
    {"Menu_Kontakt", "Kontakt   (*.nki, *.nkm)", 0, "kontakt", SOURCE_KONTAKT, {".nki", ".nkm"}, 113},
    {"Menu_Renoise", "Renoise   (*.xrni, *.xrns)", 0, "renoise", SOURCE_RENOISE, {".xrni", ".xrns"}, 120},
    {"Menu_SampleFarm", "SampleFarm    (*.sfp)", 0, "samplefarm", SOURCE_SFP, {".sfp"}, 108},
    {"Menu_NewFormat", "Quillmark   (*.bank)", 0, "newformat", SOURCE_NEWFORMAT, {".bank"}, 118},
    {"Menu_STANK", "Sampletank   (*.sth)", 0, "stank", SOURCE_SAMPLETANK, {".sth"}, 105},
    {"Menu_Sfzet", "Sfz   (*.sfz)", 0, "sfzet", SOURCE_SFZ, {".sfz"}, 114},
    {"Menu_SOLTON", "Solton &MS   (*.snd)", 30, "solton", SOURCE_SOLTON, {".snd"}, 104},
    {"Menu_SF2", "&SoundFont   (*.sf2)", 0, "sf2", SOURCE_SF2, {".sf2"}, 100},
    {"Menu_WusikSND", "Wusikstation   (*.bnk, *.wusiksnd, *.wusikprst)", 0, "wusiksnd", SOURCE_WUSIK,
     {".WusikSND", ".bnk", ".wusikprst"}, 115},
    {"Menu_Tyros", "Yamaha Tyros   (*.tvn)", 0, "tyros", SOURCE_TYROS, {".tvn"}, 121},
};

const AudioFilter audio_filters[AUDIO_FILTER_COUNT] = {
    {"Menu_AllAudioFiles", "&All audio files  (*.*)", 7, "allaudio", -1, {nullptr}, 130, Transparent::Fuchsia},
    {"Menu_AIFF", "AI&FF, AIFC   (*.aif, *.aiff)", 6, "aif", 1, {"*.aif", "*.aiff"}, 103, Transparent::Lime},
    {"Menu_MPC_Sample", "Akai MPC Sample   (*.snd)", 0, "mpcsample", 6, {"*.snd"}, 143, Transparent::Fuchsia},
    {"Menu_CWsample", "Creamware Sample  (*.s)", 0, "cwsample", 3, {"*.s"}, 140, Transparent::Fuchsia},
    {"Menu_tripleDAT", "Creamware tripleDAT  (*.tds, *.tdm)", 0, "tripledat", 5, {"*.tds", "*.tdm"}, 142,
     Transparent::Fuchsia},
    {"Menu_FLAC", "FLAC lossless (*.flac)", 0, "flac", 4, {"*.flac"}, 141, Transparent::Fuchsia},
    {"Menu_OGG", "OGG Vorbis   (*.ogg)", 0, "ogg", 2, {"*.ogg"}, 106, Transparent::Fuchsia},
    {"Menu_WAVE", "&WAVE   (*.wav, *.rpas, *.scl)", 5, "wave", 0, {"*.wav", "*.rpas", "*.scl"}, 102,
     Transparent::Fuchsia},
};

const DriveItem drive_items[DRIVE_ITEM_COUNT] = {
    {"Menu_SCSI200", 0, SOURCE_AUTODETECT_CD}, {"Menu_SCSI201", 1, SOURCE_AUTODETECT_CD},
    {"Menu_SCSI202", 2, SOURCE_AUTODETECT_CD}, {"Menu_SCSI203", 3, SOURCE_AUTODETECT_CD},
    {"Menu_SCSI204", 4, SOURCE_AUTODETECT_CD}, {"Menu_SCSI205", 5, SOURCE_AUTODETECT_CD},
    {"Menu_SCSI206", 6, SOURCE_AUTODETECT_CD}, {"Menu_SCSI207", 7, SOURCE_AUTODETECT_CD},
    {"MenuSCSI0", 0, SOURCE_AKAI_CD},          {"MenuSCSI1", 1, SOURCE_AKAI_CD},
    {"MenuSCSI2", 2, SOURCE_AKAI_CD},          {"MenuSCSI3", 3, SOURCE_AKAI_CD},
    {"MenuSCSI4", 4, SOURCE_AKAI_CD},          {"MenuSCSI5", 5, SOURCE_AKAI_CD},
    {"MenuSCSI6", 6, SOURCE_AKAI_CD},          {"MenuSCSI7", 7, SOURCE_AKAI_CD},
    {"Menu_SCSI100", 0, SOURCE_EMU_CD},        {"Menu_SCSI101", 1, SOURCE_EMU_CD},
    {"Menu_SCSI102", 2, SOURCE_EMU_CD},        {"Menu_SCSI103", 3, SOURCE_EMU_CD},
    {"Menu_SCSI104", 4, SOURCE_EMU_CD},        {"Menu_SCSI105", 5, SOURCE_EMU_CD},
    {"Menu_SCSI106", 6, SOURCE_EMU_CD},        {"Menu_SCSI107", 7, SOURCE_EMU_CD},
};

const DiscMenu disc_menus[3] = {
    {"Menu_AutoDetectCD", "AutoDetect CD Format", SOURCE_AUTODETECT_CD},
    {"Menu_AKAI", "&AKAI S1000/S3000", SOURCE_AKAI_CD},
    {"Menu_EMU", "&E-MU 3/4, ESI, EMULATOR", SOURCE_EMU_CD},
};

int find_bank_filter(const std::string& key) {
  for (size_t i = 0; i < BANK_FILTER_COUNT; ++i)
    if (key == bank_filters[i].key) return int(i);
  return -1;
}

int find_audio_filter(const std::string& key) {
  for (size_t i = 0; i < AUDIO_FILTER_COUNT; ++i)
    if (key == audio_filters[i].key) return int(i);
  return -1;
}

bool is_disc_code(int32_t code) {
  return code == SOURCE_AKAI_CD || code == SOURCE_EMU_CD || code == SOURCE_AUTODETECT_CD;
}

FilterChange choose_bank_filter(TForm1State& form, size_t index) {
  FilterChange c;
  if (index >= BANK_FILTER_COUNT) return c;
  const BankFilter& f = bank_filters[index];
  c.old_code = sf2.source_format;
  sf2.all_formats = 0;
  if (f.code < 0) {
    sf2.all_formats = 1;
    if (c.old_code == SOURCE_WAVE) sf2.source_format = SOURCE_SF2;
  } else {
    sf2.source_format = f.code;
  }
  c.rebuild_tree = is_disc_code(c.old_code);
  c.picture = sf2.all_formats ? 130 : 100 + sf2.source_format;
  c.relist = !form.FFolder.empty();
  return c;
}

FilterChange choose_audio_filter(TForm1State& form, size_t index) {
  FilterChange c;
  if (index >= AUDIO_FILTER_COUNT) return c;
  const AudioFilter& f = audio_filters[index];
  c.old_code = sf2.source_format;
  sf2.all_formats = 0;
  std::fill(std::begin(form.FAudioFilter), std::end(form.FAudioFilter), uint8_t(0));
  if (f.flag < 0) {
    for (int k = 0; k < 7; ++k) form.FAudioFilter[k] = 1;
  } else {
    form.FAudioFilter[f.flag] = 1;
  }
  c.picture = f.picture;
  c.transparent = f.transparent;
  sf2.source_format = SOURCE_WAVE;
  c.rebuild_tree = is_disc_code(c.old_code);
  c.relist = !form.FFolder.empty();
  return c;
}

DiscChoice choose_disc_source(TForm1State& form, size_t drive_index) {
  DiscChoice d;
  sf2.all_formats = 0;
  if (drive_index < DRIVE_ITEM_COUNT) {
    d.code = drive_items[drive_index].code;
    d.target = drive_items[drive_index].target;
  }
  sf2.source_format = d.code;
  form.FFolder.clear();
  return d;
}

int32_t image_source_code(bool read_ok, const uint8_t* sector, size_t size) {
  if (read_ok && sector && size >= 4 && std::memcmp(sector, "EMU3", 4) == 0) return SOURCE_EMU_CD;
  return SOURCE_AKAI_CD;
}

void RecentImages::put_first(const std::string& path, int32_t sector_mode) {
  if (path.empty() || entries[0].path == path) return;
  size_t n = SIZE - 1;  // the entry that gives way: the last one unless the path is listed
  for (size_t k = 1; k < SIZE; ++k) {
    if (entries[k].path == path) {
      n = k;
      break;
    }
  }
  for (size_t k = n; k > 0; --k) entries[k] = entries[k - 1];
  entries[0] = {path, sector_mode};
}

void RecentImages::clear() { entries.fill(ImageEntry{}); }

std::string RecentImages::caption(size_t k) const {
  if (k < 1 || k > SIZE || entries[k - 1].path.empty()) return std::string();
  std::string name;
  for (char ch : file_name_part(entries[k - 1].path)) {
    name += ch;
    if (ch == '&') name += '&';
  }
  char num[8];
  std::snprintf(num, sizeof num, "%2i: ", int(k));
  return num + name;
}

}  // namespace vrlp::browser
