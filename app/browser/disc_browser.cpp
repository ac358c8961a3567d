#include "app/browser/disc_browser.h"

#include <cstdio>

#include "app/browser/source_filters.h"
#include "disks/akai_cd.h"
#include "disks/disc_source.h"

namespace vrlp::browser {

DiscTree build_disc_tree(int32_t source_format, const SETTINGS& settings, bool startup, int32_t language) {
  DiscTree tree;
  disks::DiscSource& disc = disks::main_disc();
  tree.status = disc.wait_for_drive(startup);
  if (tree.status != disks::DISC_OK) return tree;
  disc.read_capacity(&tree.error, language);
  if (!tree.error.empty()) return tree;
  const formats::FormatDescriptor* f = formats::find_format(source_format);
  if (!f || !f->disc_tree) return tree;
  disks::akai_disc().language = language;
  tree.nodes = f->disc_tree(disc, settings);
  if (tree.nodes.empty()) tree.unknown_caption = formats::ui_text(f->unknown_disc, language, nullptr);
  return tree;
}

std::string disc_status_text(int status, int32_t language) {
  if (status == disks::DISC_OK) return std::string();
  if (status == disks::DISC_ERROR) return disks::drive_not_ready_text(language);
  char text[64];
  std::snprintf(text, sizeof text, language == 1 ? "SCSI Nieznany Status = %02x" : "SCSI Unknown Status = %02x !",
                unsigned(status & 0xFF));
  return text;
}

bool disc_lists_folders(int32_t source_format) {
  const formats::FormatDescriptor* f = formats::find_format(source_format);
  return f && f->kind == formats::SourceKind::Disc && f->disc_listing;
}

std::vector<std::string> list_disc_folder(int32_t source_format, const SETTINGS& settings, int position) {
  const formats::FormatDescriptor* f = formats::find_format(source_format);
  if (!f || !f->disc_listing) return {};
  return f->disc_listing(disks::main_disc(), position, settings);
}

ImageOpen open_disc_image(const std::string& path, int32_t language) {
  ImageOpen r;
  // The file is looked at on its own first, so one that is no sampler disc
  // leaves the disc source as it was.
  disks::DiscSource probe;
  if (!probe.open_image_file(path, &r.error) || !probe.image_mode()) {
    disks::main_disc().image().is_open = 0;
    r.error = disks::image_open_failed_text(language, path);
    return r;
  }
  const bool read = probe.read_disc_sectors(0, disks::SECTOR_SIZE) == disks::DISC_OK;
  const int32_t kind = read ? disks::disc_kind(probe.sector_buffer(), disks::SECTOR_SIZE) : SOURCE_AUTODETECT_CD;
  if (kind == SOURCE_AUTODETECT_CD) {
    r.no_sampler_disc = true;
    r.error = disks::no_sampler_disc_text(language, path);
    return r;
  }
  probe.close_image_file();
  disks::DiscSource& disc = disks::main_disc();
  disc.image().is_open = 0;
  if (!disc.open_image_file(path, &r.error) || !disc.image_mode()) {
    r.error = disks::image_open_failed_text(language, path);
    return r;
  }
  r.opened = true;
  r.sector_mode = disc.image().sector_mode;
  r.source_format = kind;
  return r;
}

}  // namespace vrlp::browser
