#include "disks/disc_source.h"
#include "formats/builtin.h"
#include "formats/emu/emu.h"
#include "formats/format.h"
#include "model/sample_loader.h"

// E-mu sampler discs: a disc source whose folders are the tree's nodes and
// whose banks are the bank list's entries; the samples' audio is read from
// the disc when a sample is loaded.

namespace vrlp::formats {

void register_emu_formats() {
  FormatDescriptor f;
  f.code = SOURCE_EMU_CD;
  f.kind = SourceKind::Disc;
  f.name = "EMU";
  f.tag = "EMU";
  f.captions.label3 = {127};
  f.captions.label3_offset = -2;
  f.captions.static3 = {128};
  f.captions.static4 = {129};
  f.captions.label7 = {126};
  f.captions.bank = "Banks";
  f.captions.presets = "Presets";
  f.captions.samples = "Samples";
  f.read = EMU::read;
  f.disc_tree = [](disks::DiscSource& disc, const SETTINGS&) {
    EMU& emu = EMU::of_main_disc();
    emu.read_volume(disc);
    std::vector<DiscNode> nodes;
    for (const EMU::FolderNode& n : emu.list_banks()) nodes.push_back({n.text, n.image, n.selected_image});
    return nodes;
  };
  f.disc_listing = [](disks::DiscSource& disc, int position, const SETTINGS&) {
    EMU& emu = EMU::of_main_disc();
    emu.current_folder = emu.folder_of_node(position);
    emu.read_directory(disc);
    return emu.list_directory();
  };
  // 16-bit little-endian mono data at a byte position of the disc.
  f.sample_data.load = [](SampleRequest& request) {
    SAMPLEBUFFERS raw;
    if (!EMU::read_sample_data(disks::main_disc(), request.bank, request.index, 0, raw)) {
      if (request.show_errors && request.open_failed) request.open_failed();
      return;
    }
    if (raw.left_bytes == 0) return;
    ensure_room(raw.left, raw.left_bytes, RAW_SLACK);
    deinterleave_stereo_pcm(request.options, 0, 16, raw.left, raw.left_bytes, request.target, request.depth);
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
