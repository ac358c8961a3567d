// AKAI S1000/S3000 sampler discs as a disc source: the partitions are the
// folder tree's nodes, a partition's volumes the bank list, and a volume is
// read into a bank whose samples' headers and audio are fetched from the disc.
#include <cstring>

#include "disks/akai_cd.h"
#include "disks/disc_source.h"
#include "formats/akai/sts.h"
#include "formats/builtin.h"
#include "formats/format.h"
#include "formats/read_losses.h"
#include "model/bank_model.h"
#include "model/sample_loader.h"
#include "model/stereo.h"
#include "model/text_printf.h"

namespace vrlp::formats {
namespace {

using disks::AKAICD;

// Where a file's chain of blocks stopped, said after what the file holds
// up to there, in the language (1 Polish).
const char* chain_stop_text(int32_t language, disks::ChainStop stop) {
  using disks::ChainStop;
  const bool pl = language == 1;
  switch (stop) {
    case ChainStop::None:
      return "";
    case ChainStop::EndMark:
      return pl ? ", zanim mapa bloków oznacza jego koniec" : " before its block map marks its end";
    case ChainStop::FreeBlock:
      return pl ? ", zanim mapa bloków wskazuje wolny blok" : " before its block map names a free block";
    case ChainStop::Reserved:
      return pl ? ", zanim mapa bloków wskazuje blok zarezerwowany" : " before its block map names a reserved block";
    case ChainStop::ComesBack:
      return pl ? ", zanim mapa bloków wraca do bloku już przebytego"
                : " before its block map comes back to a block already passed";
    case ChainStop::LeavesPartition:
      return pl ? ", zanim mapa bloków wychodzi poza partycję" : " before its block map leaves the partition";
    case ChainStop::PastImage:
      return pl ? ", zanim mapa bloków wychodzi za koniec obrazu dysku"
                : " before its block map runs past the end of the disc image";
    case ChainStop::Directory:
      return pl ? ", zanim mapa bloków wchodzi w katalog woluminu" : " before its block map runs into the volume directory";
    case ChainStop::OtherFile:
      return pl ? ", zanim mapa bloków wchodzi w inny plik" : " before its block map runs into another file";
  }
  return "";
}

// Why nothing of a file is read when its first block cannot be its own
// (stop None: its first sector could not be read), in the language.
std::string first_block_text(int32_t language, disks::ChainStop stop, uint32_t block) {
  using disks::ChainStop;
  const bool pl = language == 1;
  switch (stop) {
    case ChainStop::LeavesPartition:
      return vrlp::text_printf(pl ? "jego pierwszy blok (%u) leży poza partycją" : "its first block (%u) lies outside the partition",
                               block);
    case ChainStop::PastImage:
      return vrlp::text_printf(pl ? "jego pierwszy blok (%u) leży za końcem obrazu dysku"
                                  : "its first block (%u) lies past the end of the disc image",
                               block);
    case ChainStop::Reserved:
      return vrlp::text_printf(pl ? "jego pierwszy blok (%u) jest zarezerwowany" : "its first block (%u) is reserved", block);
    case ChainStop::Directory:
      return vrlp::text_printf(pl ? "jego pierwszy blok (%u) należy do katalogu woluminu"
                                  : "its first block (%u) belongs to the volume directory",
                               block);
    default:
      return pl ? "nie można go odczytać z dysku" : "the disc could not be read there";
  }
}

// Why a sample's audio was cut or left out, in the language (1 Polish).
std::string sample_loss_text(int32_t language, const AKAICD::SampleLoss& l) {
  const long long start = l.start, end = l.end, held = l.file_words, kept = l.kept;
  if (l.at_first_block)
    return vrlp::text_printf(language == 1 ? "sampla '%s' nie można odczytać: %s: pominięto go."
                                           : "sample '%s' cannot be read: %s: left out.",
                             l.name.c_str(), first_block_text(language, l.stop, l.first_block).c_str());
  // Where the file's chain of blocks stopped, when that is what ended it.
  const char* broke = chain_stop_text(language, l.stop);
  if (l.dropped) {
    if (language == 1)
      return vrlp::text_printf("sampel '%s' nie gra niczego ze swojego pliku (początek %lld, koniec %lld, plik na "
                               "dysku ma %lld słów%s): pominięto go.",
                               l.name.c_str(), start, end, held, broke);
    return vrlp::text_printf("sample '%s' plays nothing of its file (start %lld, end %lld, the file on the disc holds "
                             "%lld words%s): left out.",
                             l.name.c_str(), start, end, held, broke);
  }
  if (language == 1)
    return vrlp::text_printf("sampel '%s' sięga poza swój plik (słowa %lld do %lld, plik na dysku ma %lld słów%s): "
                             "obcięto go do %lld słów.",
                             l.name.c_str(), start, end, held, broke, kept);
  return vrlp::text_printf("sample '%s' reaches past its file (words %lld to %lld, the file on the disc holds %lld "
                           "words%s): cut to %lld words.",
                           l.name.c_str(), start, end, held, broke, kept);
}

// A program cut where its chain of blocks stops, or not read at all.
std::string program_loss_text(int32_t language, const AKAICD::ProgramLoss& l) {
  const bool pl = language == 1;
  if (l.keygroups == 0)
    return vrlp::text_printf(pl ? "programu '%s' nie można odczytać: %s." : "program '%s' cannot be read: %s.",
                             l.name.c_str(), first_block_text(language, l.at_first_block ? l.stop : disks::ChainStop::None,
                                                              l.first_block)
                                                 .c_str());
  if (pl)
    return vrlp::text_printf("program '%s' sięga poza swój plik (grup klawiszy: %u, plik na dysku ma ich %u%s): "
                             "obcięto go do %u.",
                             l.name.c_str(), l.keygroups, l.kept, chain_stop_text(language, l.stop), l.kept);
  return vrlp::text_printf("program '%s' reaches past its file (%u keygroups, the file on the disc holds %u%s): cut to "
                           "%u keygroups.",
                           l.name.c_str(), l.keygroups, l.kept, chain_stop_text(language, l.stop), l.kept);
}

// A program's zone that names a sample the volume does not hold.
std::string missing_sample_text(int32_t language, const AKAICD::MissingSample& m) {
  if (language == 1)
    return vrlp::text_printf("program '%s': sampla '%s' nie ma na dysku: strefy, które go grają, pominięto.",
                             m.program.c_str(), m.sample.c_str());
  return vrlp::text_printf("program '%s': sample '%s' is not on the disc: the zones that play it are left out.",
                           m.program.c_str(), m.sample.c_str());
}

ReadResult read_akai_volume(const ReadInputs& in) {
  ReadResult r;
  if (!in.disc) return r;
  AKAICD& reader = disks::akai_disc();
  reader.current_volume = in.entry;
  if (reader.read_akai_volume_directory(*in.disc) != disks::DISC_OK) {
    r.error = in.options.FLanguage == 1 ? "BŁĄD ODCZYTU DANYCH !" : "DATA READ ERROR !";
    return r;
  }
  SF2& bank = in.bank;
  bank.allocate(20, 8, 2, 2);
  reader.read_akai_volume_samples(bank);
  const SETTINGS& settings = in.options.settings;
  reader.read_akai_volume_programs(*in.disc, bank, settings);
  reader.read_akai_programs(*in.disc, bank, settings);
  AKAICD::merge_akai_multi_programs(bank, settings);
  find_stereo_pairs(bank, settings);
  bank.strip_stereo_suffixes();
  // The samples' headers are read at once and their loops and root keys put
  // into the zones that play them, so that the zones are complete. A volume
  // just read has no loop edits of its own yet.
  reader.sample_losses.clear();
  reader.loop_notes.clear();
  AKAICD::complete_samples(bank, [&](uint16_t i) { reader.read_akai_cd_sample(*in.disc, bank, i, 5, nullptr, std::string()); });
  // A program or a sample its chain of blocks cuts is cut there, a sample
  // its header makes longer than its file is cut, one that plays nothing of
  // its file is left out, and a zone naming a sample the volume does not
  // hold is not made: each is named, in the conversion's status lines and
  // when the volume is clicked.
  const size_t v = size_t(in.entry);
  const std::string volume = v < reader.volumes.size() ? reader.volumes[v].name : std::string();
  std::vector<std::string> lines;
  for (const AKAICD::ProgramLoss& loss : reader.program_losses)
    lines.push_back(volume + ": " + program_loss_text(in.options.FLanguage, loss));
  for (const AKAICD::MissingSample& m : reader.missing_samples)
    lines.push_back(volume + ": " + missing_sample_text(in.options.FLanguage, m));
  for (const AKAICD::SampleLoss& loss : reader.sample_losses)
    lines.push_back(volume + ": " + sample_loss_text(in.options.FLanguage, loss));
  for (const std::string& line : lines) {
    in.report.status(line);
    r.notice += (r.notice.empty() ? "" : "\r\n") + line;
  }
  ReadLosses loops;
  for (const AKAICD::LoopNote& n : reader.loop_notes) {
    if (n.moved) loops.loop_moved(n.name);
    if (n.reversed) loops.loop_reversed(n.name);
    if (n.empty) loops.loop_empty(n.name);
  }
  loops.hand_on(r.extras);
  r.ok = true;
  r.set_label4 = true;
  return r;
}

}  // namespace

void register_akai_cd_formats() {
  FormatDescriptor f;
  f.code = SOURCE_AKAI_CD;
  f.kind = SourceKind::Disc;
  f.name = "AKAI";
  f.tag = "AKAI";
  f.captions.label3 = {77};
  f.captions.label3_offset = -2;
  f.captions.static3 = {78};
  f.captions.static4 = {79};
  f.captions.label7 = {76};
  f.captions.bank = "Volumes";
  f.captions.presets = "Programs";
  f.captions.samples = "Waveforms";
  f.complete_samples = true;
  f.lists_volumes = true;
  f.unknown_disc = {0, "UNKNOWN DISK FORMAT !", "NIEZNANY FORMAT DYSKU !"};
  f.read = read_akai_volume;
  f.disc_tree = [](disks::DiscSource& disc, const SETTINGS& settings) {
    std::vector<DiscNode> nodes;
    for (const AKAICD::Node& n : disks::akai_disc().list_akai_partitions(disc, settings))
      nodes.push_back({n.text, n.image, n.image});
    return nodes;
  };
  f.disc_listing = [](disks::DiscSource&, int position, const SETTINGS& settings) {
    return disks::akai_disc().list_volumes(position, settings);
  };
  // A sample whose header plays nothing of its file was read with no length:
  // there is nothing to fetch, and the writers leave it out.
  f.sample_data.holds_audio = [](const SAMPLEDATA& s) { return s.data_bytes > 0; };
  // 16-bit little-endian mono words, gathered along the volume's block map.
  f.sample_data.load = [](SampleRequest& request) {
    AKAICD& reader = disks::akai_disc();
    const int32_t errors = reader.read_errors;
    SAMPLEBUFFERS raw;
    static const std::string no_edits;
    reader.read_akai_cd_sample(disks::main_disc(), request.bank, request.index, 0, &raw,
                               request.loop_edits ? *request.loop_edits : no_edits);
    if (request.read_errors) *request.read_errors += reader.read_errors - errors;
    if (raw.left_bytes == 0 || raw.left.empty()) return;
    ensure_room(raw.left, raw.left_bytes, RAW_SLACK);
    deinterleave_stereo_pcm(request.options, 0, 16, raw.left, raw.left_bytes, request.target, request.depth);
  };
  f.destinations = {
    {.key = "akaip", .menu_item = "Menu_Dest_AKAIP", .caption = "    P - Akai CD Program", .extension = ".p", .filter = "P - AKAI Raw Program", .pattern = "*.p", .output = Output::EachPreset, .menu_order = 20, .needs_source = SOURCE_AKAI_CD,
     .wrong_source = {0, "This is Akai CD-ROM to Akai File raw conversion:\r\n\r\nOption accessible only after choosing Akai media.",
                      "To jest czysta konwersja CD-ROM'u Akai do pliku Akai:\r\n\r\nOpcja dostępna tylko po wybraniu nośnika w formacie Akai."},
     .wrong_source_tree = {0, "Please choose Akai CD-ROM to convert into raw Akai data!",
                           "Proszę wybrać płytę w formacie AKAI w celu konwersji do pliku Akai!"},
     .write = [](const WriteInputs& in) { return STS::export_p_s(disks::main_disc(), disks::akai_disc(), in); }, .preset_file = PresetFile::PresetUnlessSingle, .tree_file = TreeFile::PresetWhenSeveral, .names_after_preset = true, .each_preset_alone = true},
  };
  register_format(std::move(f));
}

}  // namespace vrlp::formats
