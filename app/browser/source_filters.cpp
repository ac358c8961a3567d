#include "app/browser/source_filters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/form_state.h"
#include "formats/format.h"
#include "model/bank_model.h"
#include "model/file_names.h"

namespace vrlp::browser {

std::vector<BankFilter> bank_filters() {
  std::vector<BankFilter> out;
  out.push_back({"Menu_AllFormats", "All formats  (*.*)", 0, "allformats", -1, {}, 130});
  for (const formats::FormatDescriptor* f : formats::filter_formats()) {
    BankFilter b{f->filter.item, f->filter.caption, f->filter.caption_slot, f->filter.key, f->code, {}, f->filter.picture};
    for (const formats::FileExtension& e : f->extensions) b.extensions.push_back(e.ext);
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<AudioFilter> audio_filters() {
  std::vector<AudioFilter> out;
  out.push_back({"Menu_AllAudioFiles", "&All audio files  (*.*)", 7, "allaudio", -1, {}, 130, Transparent::Fuchsia});
  std::vector<const formats::AudioKind*> kinds;
  for (const formats::AudioKind& k : formats::audio_kinds()) kinds.push_back(&k);
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](const formats::AudioKind* a, const formats::AudioKind* b) { return a->menu_order < b->menu_order; });
  for (const formats::AudioKind* k : kinds) {
    AudioFilter a{k->item, k->caption, k->caption_slot, k->key, k->kind, {}, k->picture,
                  k->lime ? Transparent::Lime : Transparent::Fuchsia};
    for (const char* e : k->extensions) a.extensions.push_back(e);
    out.push_back(std::move(a));
  }
  return out;
}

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
  const std::vector<BankFilter> filters = bank_filters();
  for (size_t i = 0; i < filters.size(); ++i)
    if (key == filters[i].key) return int(i);
  return -1;
}

int find_audio_filter(const std::string& key) {
  const std::vector<AudioFilter> filters = audio_filters();
  for (size_t i = 0; i < filters.size(); ++i)
    if (key == filters[i].key) return int(i);
  return -1;
}

bool is_disc_code(int32_t code) {
  const formats::FormatDescriptor* f = formats::find_format(code);
  return f && (f->kind == formats::SourceKind::Disc || f->kind == formats::SourceKind::DiscDetect);
}

FilterChange choose_bank_filter(SF2& bank, TForm1State& form, size_t index) {
  FilterChange c;
  const std::vector<BankFilter> filters = bank_filters();
  if (index >= filters.size()) return c;
  const BankFilter& f = filters[index];
  c.old_code = bank.source_format;
  form.all_formats = 0;
  if (f.code < 0) {
    form.all_formats = 1;
    if (c.old_code == SOURCE_WAVE) bank.source_format = SOURCE_SF2;
  } else {
    bank.source_format = f.code;
  }
  c.rebuild_tree = is_disc_code(c.old_code);
  c.picture = form.all_formats ? 130 : f.picture;
  c.relist = !form.FFolder.empty();
  return c;
}

FilterChange choose_audio_filter(SF2& bank, TForm1State& form, size_t index) {
  FilterChange c;
  const std::vector<AudioFilter> filters = audio_filters();
  if (index >= filters.size()) return c;
  const AudioFilter& f = filters[index];
  c.old_code = bank.source_format;
  form.all_formats = 0;
  std::fill(std::begin(form.FAudioFilter), std::end(form.FAudioFilter), uint8_t(0));
  if (f.flag < 0) {
    for (int k = 0; k < 7; ++k) form.FAudioFilter[k] = 1;
  } else {
    form.FAudioFilter[f.flag] = 1;
  }
  c.picture = f.picture;
  c.transparent = f.transparent;
  bank.source_format = SOURCE_WAVE;
  c.rebuild_tree = is_disc_code(c.old_code);
  c.relist = !form.FFolder.empty();
  return c;
}

DiscChoice choose_disc_source(SF2& bank, TForm1State& form, size_t drive_index) {
  DiscChoice d;
  form.all_formats = 0;
  if (drive_index < DRIVE_ITEM_COUNT) {
    d.code = drive_items[drive_index].code;
    d.target = drive_items[drive_index].target;
  }
  bank.source_format = d.code;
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
