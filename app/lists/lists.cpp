/*
 * Fills the preset tree and the sample list from the loaded bank, and turns clicks, keys, renames
 * and deletes in them into changes of the model, the form state and the window. A sample node's
 * data is a sample index; a preset node's is a preset index at the top level, but only a position
 * in the parent's list for layers and zones. The button-down methods edit the selection text and
 * may raise a flag, which the upkeep step of the next change handler consumes. FBrowserBusy makes
 * both change handlers return early while a tree is being rebuilt. MarkPresetSamples has to run
 * before FillSampleList, which filters by its marks.
 */
#include "app/lists/lists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/form_state.h"
#include "formats/audio/wave_bank.h"
#include "formats/format.h"
#include "formats/read_losses.h"
#include "formats/wiring.h"
#include "model/bank_document.h"
#include "model/bank_model.h"
#include "model/effective.h"
#include "model/loops.h"
#include "model/pipeline.h"
#include "model/preset_order.h"
#include "model/sample_loader.h"
#include "model/stereo.h"
#include "model/text_printf.h"
#include "platform/host.h"

namespace vrlp::lists {

namespace {
constexpr int kPresetImage = 11, kDrumImage = 15, kLayerImage = 12, kGlobalLayerImage = 14, kZoneImage = 13;
constexpr int kFolderImage = 2, kFolderSelectedImage = 3;
constexpr int kStereoImage = 1, kUnusedImage = 23;
// Both limits count bytes, not characters, and leave the last byte of the field free for a
// terminating zero.
constexpr size_t kNameField = sizeof(SAMPLEDATA::name) - 1;         // 271 bytes
constexpr size_t kOutputField = sizeof(SAMPLEDATA::output_name) - 1; // 287 bytes
constexpr size_t kPresetNameLimit = 256;
constexpr size_t kSf2NameLimit = 20;  // bytes: what a SoundFont name field holds

// The count and the vector are tested separately because ClearBank zeroes the counts without
// shrinking the vectors, so an index can lie inside the vector and still be stale.
bool sample_ok(const SF2& bank, uint32_t i) { return i < bank.sample_count && i < bank.samples.size(); }
bool is_giga(const SF2& bank) { return bank.source_format == SOURCE_GIG; }

// Partner of a linked stereo half (role 4 or 2), or -1.
int linked_partner(const SF2& bank, const SAMPLEDATA& s) {
  // A sample in any other role yields -1 even if it names a partner.
  if ((s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) && s.has_partner(bank.sample_count))
    return s.partner_index();
  return -1;
}

// A negative l gives nullptr as well, so callers can pass on whatever a list lookup returned and
// test only the pointer.
const LAYERDATA* layer_of(const SF2& bank, int l) {
  return l >= 0 && uint32_t(l) < bank.layer_count && uint32_t(l) < bank.layers.size() ? &bank.layers[l] : nullptr;
}

std::string format_count(int64_t n, const char* caption) { return std::to_string(n) + " " + caption; }

// The header words in the form their count asks for: English "1 File",
// "2 Files"; Polish "1 Plik", "3 Pliki", "18 Plików". A word the lists give
// in the singular ("Program", "Patch") stays so in English whatever the count.
struct CountWord {
  const char* one;     // English, one
  const char* many;    // English, any other count
  const char* pl_one;  // Polish: 1
  const char* pl_few;  // 2-4, 22-24, ... (not 12-14)
  const char* pl_many;
};
// count_text takes the first row that matches. A caption that must change with its count needs a
// row here; one without a row is printed unchanged behind the number.
const CountWord kCountWords[] = {
    {"Bank", "Banks", "Bank", "Banki", "Banków"},
    {"File", "Files", "Plik", "Pliki", "Plików"},
    {"Program", "Programs", "Program", "Programy", "Programów"},
    {"Sample", "Samples", "Sampel", "Sample", "Sampli"},
    {"Preset", "Presets", "Preset", "Presety", "Presetów"},
    {"Preset/Layer", "Presets/Layer", "Preset/Warstwa", "Presety/Warstwy", "Presetów/Warstw"},
    {"Instrument", "Instruments", "Instrument", "Instrumenty", "Instrumentów"},
    {"Collection", "Collections", "Kolekcja", "Kolekcje", "Kolekcji"},
    {"Wave", "Waves", "Wave", "Wave'y", "Wave'ów"},
    {"Volume", "Volumes", "Wolumin", "Woluminy", "Woluminów"},
    {"Waveform", "Waveforms", "Przebieg", "Przebiegi", "Przebiegów"},
    {"Voice", "Voices", "Głos", "Głosy", "Głosów"},
    {"Audio File", "Audio Files", "Plik audio", "Pliki audio", "Plików audio"},
    {"Wav File", "Wav Files", "Plik Wav", "Pliki Wav", "Plików Wav"},
    {"Ogg File", "Ogg Files", "Plik Ogg", "Pliki Ogg", "Plików Ogg"},
    {"Aif File", "Aif Files", "Plik Aif", "Pliki Aif", "Plików Aif"},
    {"Wav/Ogg File", "Wav/Ogg Files", "Plik Wav/Ogg", "Pliki Wav/Ogg", "Plików Wav/Ogg"},
    {"Aif/Wav File", "Aif/Wav Files", "Plik Aif/Wav", "Pliki Aif/Wav", "Plików Aif/Wav"},
    {"Aif/Ogg File", "Aif/Ogg Files", "Plik Aif/Ogg", "Pliki Aif/Ogg", "Plików Aif/Ogg"},
    {"Aif/Ogg/Wav File", "Aif/Ogg/Wav Files", "Plik Aif/Ogg/Wav", "Pliki Aif/Ogg/Wav", "Plików Aif/Ogg/Wav"},
    {"Grp", "Grps", "Grupa", "Grupy", "Grup"},
};

// Finds the caption's row and picks the word for n. In English, 1 with "Files" gives "1 File",
// while 3 with "Program" stays "3 Program", because only a plural caption is switched. In Polish,
// 3 with "Files" gives "3 Pliki".
std::string count_text(int64_t n, const std::string& caption, bool polish) {
  for (const CountWord& w : kCountWords) {
    const bool plural = caption == w.many;
    // Polish forms count as a match only in Polish, so that a caption already translated, such as
    // "Pliki", still finds its row. The pl_many form is not looked up.
    if (!plural && caption != w.one && !(polish && (caption == w.pl_one || caption == w.pl_few))) continue;
    if (polish) return format_count(n, polish_count_noun(n, w.pl_one, w.pl_few, w.pl_many));
    return format_count(n, plural && n == 1 ? w.one : caption.c_str());
  }
  return format_count(n, caption.c_str());
}
}  // namespace

// One entry of a selection text: 26 becomes "0000001a ". With eight digits and a closing space, a
// search for a token can only hit a whole entry and never straddle two, and erasing nine
// characters removes exactly one.
std::string token8(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x ", value);
  return buf;
}

std::string sf2_name_cut_text(const std::string& kept, bool polish) {
  long long characters = 0;
  // Counts each byte that is not a UTF-8 continuation byte (binary 10xxxxxx), which gives
  // characters: "Głos" has 5 bytes and counts as 4.
  for (unsigned char c : kept) characters += (c & 0xC0) != 0x80;
  if (polish)
    return text_printf("Nazwa jest za długa dla formatu SF2: pole mieści 20 bajtów, zachowanych znaków tej nazwy: "
                       "%lld (litera spoza ASCII zajmuje 2 bajty lub więcej).",
                       characters);
  return text_printf("Name is too long for SF2 format: the field holds 20 bytes, the first %lld %s of this name "
                     "(a letter outside ASCII takes 2 bytes or more).",
                     characters, characters == 1 ? "character" : "characters");
}

std::string cut_utf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[n] is the first byte to be dropped. If it is a continuation byte, the cut would split a
  // letter, so n steps back to the letter's first byte. "Głos" cut to 2 bytes finds the second
  // byte of "ł" at index 2, steps to 1 and returns "G".
  size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

ListCaptions list_captions(int32_t source_format, int32_t sfz_audio_kinds) {
  const formats::FormatDescriptor* f = formats::find_format(source_format);
  if (!f) return {"Banks", "Programs", "Samples"};
  const formats::Captions& c = f->captions;
  if (c.samples_by_kinds) {
    // Indexed by a three-bit mask: 1 adds Wav, 2 adds Ogg and 4 adds Aif, so 5 gives "Aif/Wav
    // Files". With no kind known, 0 shows the same words as 3. The mask with 7 keeps the index
    // inside the table.
    static const char* const kinds[8] = {"Wav/Ogg Files", "Wav Files",     "Ogg Files",     "Wav/Ogg Files",
                                         "Aif Files",     "Aif/Wav Files", "Aif/Ogg Files", "Aif/Ogg/Wav Files"};
    return {c.bank, c.presets, kinds[sfz_audio_kinds & 7]};
  }
  return {c.bank, c.presets, c.samples};
}

// The preset tree as the model's delete operation sees it.
class PresetLists::TreeOps : public IPresetTree {
 public:
  explicit TreeOps(PresetLists& l) : l_(l) {}
  Node selected() const override { return l_.presets_.selected(); }
  int level(Node n) const override { return l_.presets_.level(n); }
  int32_t data(Node n) const override { return l_.presets_.data(n); }
  void set_data(Node n, int32_t d) override { l_.presets_.set_data(n, d); }
  Node parent(Node n) const override { return l_.presets_.parent(n); }
  std::vector<Node> children(Node n) const override { return l_.presets_.children(n); }
  void delete_node(Node n) override {
    // The earlier value is put back rather than 0, so a delete inside a longer busy stretch does
    // not end that stretch.
    const uint8_t busy = l_.form_.FBrowserBusy;
    l_.form_.FBrowserBusy = 1;
    l_.presets_.remove(n);
    l_.form_.FBrowserBusy = busy;
  }
  void run_change_handler(Node n) override { l_.TreeView2Change(n); }
  // The anchor and both flags go together: a flag left standing would make the next
  // preset_selection_upkeep treat a plain change as part of a multi-selection.
  void reset_multi_selection() override {
    l_.st_.FPresetAnchor = ListTree::NONE;
    l_.st_.FPresetShiftFlag = l_.st_.FPresetCtrlFlag = 0;
  }
  void clear_preset_view() override {
    l_.window_->show_panel12(false);
    l_.window_->show_labels(false);
    l_.window_->set_label1("");
    l_.window_->set_label4("");
    l_.st_.FEmptyPanelNode = -1;
    l_.window_->show_panel_play(false);
    l_.window_->clear_sample_panel();
  }
  void update_list_headers() override { l_.UpdateListHeaders(3, false); }

 private:
  // Cannot dangle: the PresetLists it refers to owns this object through ops_.
  PresetLists& l_;
};

// A null window is replaced by null_window_, so the methods call window_ without testing it. texts
// and cursor may stay null and are tested where they are used, in text() and SetBusyCursor().
// TreeOps only stores the reference here, so it can be built before the constructor has finished.
PresetLists::PresetLists(BankDocument& document, TForm1State& form, IListsWindow* window, const ITextTable* texts,
                         ICursor* cursor)
    : document_(document), bank_(document.bank()), form_(form), window_(window ? window : &null_window_), texts_(texts), cursor_(cursor),
      ops_(std::make_unique<TreeOps>(*this)) {}

PresetLists::~PresetLists() = default;

// The pointer stays owned by this object and must not be deleted or kept beyond its life.
IPresetTree* PresetLists::preset_tree_ops() { return ops_.get(); }

std::string PresetLists::text(int slot) const { return texts_ ? texts_->text(slot) : std::string(); }

// Falls back to the general message in slot 183 when the sample's cause has no wording of its own;
// otherwise the cause is set in brackets inside the message.
std::string PresetLists::unreadable_text(const SAMPLEDATA& s) const {
  const bool pl = form_.FLanguage == 1;
  const std::string why = vrlp::formats::unreadable_cause_text(form_.FLanguage, s.unreadable_cause, true);
  if (why.empty()) return text(183);
  return (pl ? "NIE MOGĘ ODCZYTAĆ DANYCH AUDIO (" : "CAN'T READ AUDIO DATA (") + why + ") !";
}

void PresetLists::stop(int mode) { window_->stop_playback(mode); }

// ---------------------------------------------------------------------------
// Filling and emptying

void PresetLists::ClearBank() {
  SetBusyCursor(0);
  window_->show_labels(false);
  window_->set_label1("");
  window_->set_label4("");
  // Only the counts drop to 0; the vectors keep their old entries. Code that walks the bank must
  // therefore respect the counts, not just the vector sizes.
  bank_.sample_count = bank_.preset_count = bank_.layer_count = bank_.zone_count = 0;
  // Has to precede FillSampleList, which would otherwise add folders for the old groups while the
  // source format is still the GIG one.
  st_.groups.clear();
  // Presets are numbered from 1, so 0 means no preset. Layers, zones and samples start at 0 and
  // use -1 instead.
  form_.FCurPreset = 0;
  st_.FAuditionPreset = 0;
  form_.FCurLayer = -1;
  form_.FCurZone = -1;
  form_.FCurSample = -1;
  st_.FEmptyPanelNode = -1;
  window_->show_panel_play(false);
  window_->clear_sample_panel();
  // With the counts at 0 the ordinary fill routines leave both trees empty and refresh the
  // window's copies.
  BuildPresetTree();
  FillSampleList();
  clear_resampled_state(form_);
}

// Adds the top level only. Each preset is announced as having children, but its layers are added
// by FillZoneTree once the node is opened.
void PresetLists::BuildPresetTree() {
  form_.FBrowserBusy = 1;
  presets_.select(ListTree::NONE);
  presets_.clear();
  // The flag ends at 0 whatever it was on entry, so a caller that needs it raised must raise it
  // again afterwards.
  form_.FBrowserBusy = 0;
  for (uint32_t p : sorted_preset_order(bank_)) {
    // Entry 0 is no preset, and an index beyond the vector is skipped instead of being shown as an
    // empty line.
    if (p == 0 || p >= bank_.presets.size()) continue;
    const PRESETDATA& pr = bank_.presets[p];
    const int img = pr.drum ? kDrumImage : kPresetImage;
    presets_.add(ListTree::NONE, get_text(pr.name), img, img, int32_t(p), true);
  }
  // Sorting the nodes afterwards does no harm to lookups, since each node carries its preset index
  // in data and its position is not used for that.
  if (form_.settings.SortPresets) presets_.sort_alpha();
  window_->refresh_tree(TreeId::PresetTree);
}

void PresetLists::FillSampleList() {
  // Buckets: the sample nodes under each folder node (or the top level).
  std::vector<Node> folders;
  // buckets[j] belongs to folders[j]; both vectors must keep the same length and order for the
  // sorting at the end.
  std::vector<std::vector<Node>> buckets;
  // The list is about to be rebuilt, so node ids from the previous filling no longer name
  // anything. A group that gets no folder keeps NONE, which sends its samples to the top level.
  for (SampleGroup& g : st_.groups) g.node = ListTree::NONE;

  if (samples_.count() > 0) {
    form_.FBrowserBusy = 1;
    samples_.select(ListTree::NONE);
    // Clearing through ClearTree also empties FSelection, so a refill drops the multi-selection of
    // samples.
    ClearTree(TreeId::SampleList);
    form_.FBrowserBusy = 0;
  }

  const uint32_t n = std::min<uint32_t>(bank_.sample_count, uint32_t(bank_.samples.size()));
  if (bank_.source_format == SOURCE_WAVE) {
    for (uint32_t i = 0; i < n; ++i) {
      const SAMPLEDATA& s = bank_.samples[i];
      // Image numbers above 50 are replaced by image 0 for the normal state and image 1 for the
      // selected one.
      const int img = s.icon[0] <= 50 ? s.icon[0] : 0;
      const int sel = s.icon[1] <= 50 ? s.icon[1] : 1;
      const Node node = samples_.add(ListTree::NONE, get_text(s.name), img, sel, int32_t(i), false);
      // The single bucket is made with the first file. With no files both vectors stay empty and
      // the sorting loop has nothing to do.
      if (folders.empty()) {
        folders.push_back(ListTree::NONE);
        buckets.resize(1);
      }
      buckets[0].push_back(node);
    }
  } else {
    mark_unused_samples(bank_);
    const bool giga = is_giga(bank_);
    if (giga && !st_.groups.empty()) {
      for (size_t g = 0; g < st_.groups.size() && g < size_t(kMaxSampleGroups); ++g) {
        SampleGroup& grp = st_.groups[g];
        if (!grp.used) continue;
        // A folder carries -1. Read as uint32_t this is 4294967295, so it fails the test against
        // sample_count, which is how the selection code tells folders from samples.
        grp.node = samples_.add(ListTree::NONE, grp.name, kFolderImage, kFolderSelectedImage, -1, true);
        if (folders.size() < size_t(kMaxSampleGroups)) folders.push_back(grp.node);
      }
      for (uint32_t i = 0; i < n; ++i) {
        // A group index that is negative or too large ends as node 0, the top level. This needs
        // the folder nodes to exist already, hence the separate loop after the one that adds them.
        const int32_t g = bank_.samples[i].group_index;
        bank_.samples[i].group_node =
            g >= 0 && size_t(g) < st_.groups.size() && g < kMaxSampleGroups ? int32_t(st_.groups[g].node) : 0;
      }
    }
    if (folders.empty()) folders.push_back(ListTree::NONE);
    buckets.resize(folders.size());
    for (uint32_t i = 0; i < n; ++i) {
      const SAMPLEDATA& s = bank_.samples[i];
      // A right half gets no line of its own; its left half stands for the pair. Code that looks
      // for a listed sample must therefore map a right half to its partner first, as Speed_PLClick
      // does.
      if (s.stereo_role == SAMPLE_RIGHT) continue;
      // in_preset must be up to date here, which is why callers that switch the filter on run
      // MarkPresetSamples first.
      if (st_.FPresetSamplesOnly && !s.in_preset) continue;
      const Node parent = giga ? Node(uint32_t(s.group_node)) : ListTree::NONE;
      int img = 0;
      if (s.channels == 2) img = kStereoImage;
      // Set last, so an unreferenced stereo sample shows the unused image rather than the stereo
      // one.
      if (s.unreferenced) img = kUnusedImage;
      const Node node = samples_.add(parent, get_text(s.name), img, img, int32_t(i), true);
      if (form_.settings.SortMoreSamples != 0)
        for (size_t j = 0; j < folders.size(); ++j)
          if (folders[j] == samples_.parent(node)) buckets[j].push_back(node);
    }
  }

  // Order: by the zones' keys per bucket, else alphabetically, else as they are.
  if (form_.settings.SortMoreSamples != 0) {
    sort_samples_by_zone_key(bank_, form_.settings.SortMoreSamples);
    for (size_t j = 0; j < buckets.size(); ++j) {
      // Sorting works on sample indices, not nodes: the bucket is turned into indices, these are
      // sorted, and the loop below turns them back into nodes.
      std::vector<int32_t> idx;
      for (Node b : buckets[j]) idx.push_back(samples_.data(b));
      sort_sample_group(bank_, idx, form_.settings.SortMoreSamples);
      // Nodes of one bucket carry distinct sample indices; put them in the sorted order.
      std::vector<Node> sorted;
      for (int32_t i : idx)
        for (Node b : buckets[j])
          if (samples_.data(b) == i && std::find(sorted.begin(), sorted.end(), b) == sorted.end()) {
            sorted.push_back(b);
            break;
          }
      // Keep the other children (folders at the top level) where they are.
      std::vector<Node> kids = samples_.children(folders[j]);
      // Walks the children and replaces each slot held by a bucket node with the next sorted one.
      // The result is again a permutation of the children, as reorder_children demands. It relies
      // on sort_sample_group returning exactly the indices it was given, or sorted would be too
      // short for k.
      size_t k = 0;
      for (Node& c : kids)
        if (std::find(buckets[j].begin(), buckets[j].end(), c) != buckets[j].end()) c = sorted[k++];
      samples_.reorder_children(folders[j], kids);
    }
  } else if (form_.settings.SortSamples) {
    samples_.sort_alpha();
  }
  if (is_giga(bank_)) samples_.expand_all();
  window_->refresh_tree(TreeId::SampleList);
}

std::string PresetLists::zone_label(uint32_t z) const {
  // FillZoneTree passes UINT32_MAX for a negative list entry, which ends here as "N/A".
  if (z >= bank_.zone_count || z >= bank_.zones.size()) return "N/A";
  const ZONEDATA& zone = bank_.zones[z];
  // Tested before the sample, so a global zone is named as such whatever its sample field holds.
  if (zone.global) return "Global Zone";
  if (!sample_ok(bank_, zone.sample)) return "N/A";
  return get_text(bank_.samples[zone.sample].output_name);
}

// Adds the children of the selected node when it is opened: layers under a preset, zones under a
// layer. It works on the selection and takes no node, so the node to open must be selected first.
void PresetLists::FillZoneTree() {
  const Node sel = presets_.selected();
  if (bank_.preset_count == 0 || sel == ListTree::NONE) return;
  const int level = presets_.level(sel);
  if (level == 0) {
    stop(0);
    form_.FCurPreset = presets_.data(sel);
    form_.FCurLayer = form_.FCurZone = -1;
    st_.FEmptyPanelNode = -1;
    form_.FCurSample = -1;
    const int32_t p = form_.FCurPreset;
    // Existing children mean that the node is already filled; adding again would list every layer
    // twice.
    if (!presets_.children(sel).empty() || p < 1 || uint32_t(p) > bank_.preset_count || size_t(p) >= bank_.presets.size())
      return;
    const std::string& list = bank_.presets[p].layer_list;
    for (int t = 0; t < reflist::layer_count(list); ++t) {
      const LAYERDATA* layer = layer_of(bank_, reflist::layer_at(list, t));
      const int img = layer && layer->global ? kGlobalLayerImage : kLayerImage;
      // data is t, the position in the preset's layer list, not the layer's index in the bank. An
      // entry without a valid layer still gets a node, with empty text, so that the lines match
      // the positions.
      presets_.add(sel, layer ? get_text(layer->name) : std::string(), img, img, t, true);
    }
  } else if (level == 1) {
    stop(0);
    form_.FCurLayer = presets_.data(sel);
    form_.FCurZone = -1;
    // The preset comes from FCurPreset and not from the parent node, so TreeView2Change must have
    // run for this layer beforehand; TreeView2MouseDown keeps that order.
    const int32_t p = form_.FCurPreset;
    if (!presets_.children(sel).empty() || p < 1 || uint32_t(p) > bank_.preset_count || size_t(p) >= bank_.presets.size())
      return;
    const LAYERDATA* layer = layer_of(bank_, reflist::layer_at(bank_.presets[p].layer_list, form_.FCurLayer));
    if (!layer) return;
    for (int t = 0; t < reflist::zone_count(layer->zone_list); ++t) {
      const int z = reflist::zone_at(layer->zone_list, t);
      // As with the layers, data is the position in the zone list, and a bad entry keeps its line.
      presets_.add(sel, zone_label(z < 0 ? UINT32_MAX : uint32_t(z)), kZoneImage, kZoneImage, t, false);
    }
  }
}

void PresetLists::ClearTree(TreeId tree) {
  if (tree == TreeId::PresetTree) {
    presets_.clear();
  } else {
    samples_.clear();
    // These tokens are sample indices and would select other samples after a new filling.
    // FPresetSelection can stay: its tokens are node ids, which the tree never hands out again, so
    // old ones match no new node.
    form_.FSelection.clear();
  }
  window_->refresh_tree(tree);
}

void PresetLists::TreeView2Collapsed(Node node) {
  // Tells TreeView2MouseDown that the same click has just closed the node; without it the click
  // would open the node again at once.
  st_.FJustCollapsed = 1;
  // Dropping the children makes the next opening read them afresh, since FillZoneTree fills a node
  // only when it has none.
  presets_.remove_children(node);
  presets_.set_expanded(node, false);
}

HeaderTexts PresetLists::UpdateListHeaders(int mode, bool files) {
  const int32_t n = window_->bank_list_count();
  int64_t s = int64_t(samples_.count());
  int64_t g = 0;
  if (is_giga(bank_)) {
    for (const SampleGroup& grp : st_.groups)
      if (grp.used) ++g;
    // The list count includes the folder nodes, so the used groups are taken off: 12 nodes with 2
    // used groups give 10 samples. The lower bound of 0 covers groups that are known while the
    // list is still empty.
    s = std::max<int64_t>(0, s - g);
  }
  // The kinds of sample files the SFZ reader met name the sample list.
  st_.sfz_audio_kinds = document_.extras().audio_kinds & 7;
  const ListCaptions c = list_captions(bank_.source_format, st_.sfz_audio_kinds);
  std::string bank = c.bank, presets = c.presets, samples = c.samples;
  const bool polish = form_.FLanguage == 1;
  if (files || form_.all_formats) bank = polish ? "Pliki" : "Files";
  if (files) {
    // The exact form of these words does not matter, as they only pick a row for count_text: in
    // Polish, "Program" with 3 is shown as "3 Programy".
    presets = polish ? "Program" : "Programs";
    samples = polish ? "Sample" : "Samples";
  }
  HeaderTexts h;
  // Loose audio files are listed in the sample list, not the bank list: the
  // bank list's header stays as the audio filter named it.
  const bool audio_view = !form_.all_formats && bank_.source_format == SOURCE_WAVE;
  auto count = [polish](int64_t k, const std::string& caption) { return count_text(k, caption, polish); };
  if (!audio_view) h.label3 = count(n, bank);
  // Only mode 3 writes the two tree headers; with any other mode h.trees and both texts keep their
  // defaults.
  if (mode == 3) {
    h.trees = true;
    h.static_text3 = count(bank_.preset_count, presets);
    if (is_giga(bank_)) {
      // Reads for example "120 Samples/4 Grps", or "120 Sampli/4 Grupy" in Polish, since both
      // words go through count_text.
      h.static_text4 = count(s, "Samples") + "/" + count(g, "Grps");
    } else {
      h.static_text4 = count(s, samples);
    }
  }
  window_->apply_headers(h);
  return h;
}

// ---------------------------------------------------------------------------
// Selection

void PresetLists::copy_key_span() {
  // Copies what MarkPresetSamples worked out last, so it has to be called after it.
  st_.FKeyMapLow = st_.FPresetKeyLow;
  st_.FKeyMapHigh = st_.FPresetKeyHigh;
}

void PresetLists::TreeView2Change(Node node) {
  // Stands before the guard, so the format text is renewed even when no node is selected or the
  // tree is busy.
  window_->set_label1(document_.format_text());
  if (node == ListTree::NONE || !presets_.exists(node) || form_.FBrowserBusy) return;
  // Brings the selection text in line with the new node and uses up the click flags, so it must
  // run once the guard has been passed and before anything repaints by that text.
  preset_selection_upkeep(node);
  if (st_.FSpeedPLState != 1) {
    st_.FSpeedPLState = 1;
    window_->set_speed_pl_picture(210);
  }
  window_->show_labels(true);
  const int level = presets_.level(node);
  // Read before FSuppressAudition may be cleared further down, so a suppressed change stays
  // suppressed for this test.
  const bool card = window_->card_audition_ready() && !st_.FSuppressAudition;
  if (level >= 0 && level <= 2) {
    stop(0);
    window_->show_panel12(true);
    if (level == 0) {
      form_.FCurPreset = presets_.data(node);
      form_.FCurLayer = -1;
      form_.FCurZone = -1;
    } else if (level == 1) {
      // Only a top-level node holds a preset index, so the preset is found by climbing from a
      // layer or zone node. For a zone at position 2 in layer position 0 of preset 5 the three
      // fields become 5, 0 and 2.
      form_.FCurPreset = presets_.data(presets_.parent(node));
      form_.FCurLayer = presets_.data(node);
      form_.FCurZone = -1;
    } else {
      form_.FCurZone = presets_.data(node);
      form_.FCurLayer = presets_.data(presets_.parent(node));
      form_.FCurPreset = presets_.data(presets_.parent(presets_.parent(node)));
    }
    form_.FCurSample = -1;
    st_.FEmptyPanelNode = -1;
    if (level == 0 && form_.FCurPreset != st_.FAuditionPreset) window_->release_audition_instrument();
    // Preset and sample selection exclude each other: FCurSample has just been set to -1, so the
    // list must not go on showing a selected sample.
    samples_.select(ListTree::NONE);
    MarkPresetSamples();
    if (st_.FPresetSamplesOnly) {
      // The marks have just changed, so a list restricted to the preset's samples has to be built
      // again.
      FillSampleList();
    } else if (card && (level == 0 || (level == 1 && form_.settings.LayerAuditioning))) {
      window_->refresh_tree(TreeId::PresetTree);
    }
    copy_key_span();
    window_->show_panel_play(false);
    window_->invalidate_paint_box();
    if (level == 2) window_->invalidate_tree(TreeId::SampleList);
    if (level == 0 && window_->keyboard_visible()) window_->mark_preset_keys(form_.FCurPreset);
  }
  UpdateListHeaders(3, false);
  if (form_.settings.BankFileAudition && st_.FActiveKeyboard) st_.FSuppressAudition = 0;
  // FAuditionPreset remembers the preset heard last. Clicking it again, or moving among its layers
  // and zones, does not start it a second time.
  if (level == 0 && !st_.FSuppressAudition && form_.FCurPreset != st_.FAuditionPreset && st_.FActiveKeyboard) {
    st_.FAuditionPreset = form_.FCurPreset;
    window_->audition_preset(form_.FCurPreset, st_.FBankJustLoaded == 1);
  }
  if (window_->keyboard_visible()) window_->invalidate_keyboard();
}

void PresetLists::TreeView2MouseDown(Node at_pointer, bool left_button, bool hit_expand_area) {
  const Node s = presets_.selected();
  // A click beside the nodes acts on the node already selected.
  const Node n = at_pointer != ListTree::NONE ? at_pointer : s;
  if (n == ListTree::NONE) return;
  if (left_button) {
    if (n == s) {
      TreeView2Change(n);
    } else {
      presets_.select(n);
      TreeView2Change(n);
      // This repeat does not audition the preset again, because the first run has already stored
      // it in FAuditionPreset.
      TreeView2Change(n);
    }
    if (hit_expand_area) {
      // Read again because the selection may have moved since s was taken.
      const Node now = presets_.selected();
      if (!st_.FJustCollapsed && now != ListTree::NONE && !presets_.expanded(now)) {
        // The children are added before the node is marked as expanded, so it never counts as open
        // while still empty.
        FillZoneTree();
        presets_.set_expanded(now, true);
      }
    }
    st_.FJustCollapsed = 0;
  }
  // Any button brings the delete button back while a preset is selected.
  if (s != ListTree::NONE && bank_.preset_count > 0) window_->show_panel12(true);
}

void PresetLists::TreeListChange(Node node) {
  if (node == ListTree::NONE || !samples_.exists(node) || form_.FBrowserBusy) return;
  if (bank_.source_format == SOURCE_WAVE && form_.FWaveRecords.empty()) return;
  sample_selection_upkeep(node);
  // A marked stretch of the wave belongs to the sample shown before and is dropped.
  form_.FWaveSelection.present = 0;
  window_->invalidate_tree(TreeId::SampleList);
  const int32_t data = samples_.data(node);
  // In a GIG bank this catches folders. The selection text is already updated, but the current
  // sample and any playback are left alone.
  if (is_giga(bank_) && !(uint32_t(data) < bank_.sample_count)) return;
  if (st_.FSpeedPLState != 2) {
    st_.FSpeedPLState = 2;
    window_->set_speed_pl_picture(209);
  }
  stop(0);
  form_.FCurSample = -1;
  st_.FEmptyPanelNode = -1;
  st_.FLoopPanelChannel = 0;
  // The index is stored in 16 signed bits with -1 for none, and read back through uint16_t: sample
  // 40000 is held as -25536 and comes back as 40000. The value -1 reads as 65535, which fails the
  // range test in a bank of up to 65535 samples.
  if (uint16_t(data) < bank_.sample_count && sample_ok(bank_, uint16_t(data))) form_.FCurSample = int16_t(uint16_t(data));
  // Evaluated anew at each call, because the loading step below sets FCurSample to -1 on failure
  // and the second test must see that.
  auto valid = [&] { return sample_ok(bank_, uint16_t(form_.FCurSample)); };

  bool loaded = false;  // an Ogg Vorbis file filled the view buffers itself
  if (valid()) {
    const uint16_t cur = uint16_t(form_.FCurSample);
    SAMPLEDATA& s = bank_.samples[cur];
    if (bank_.source_format == SOURCE_WAVE && s.file_kind == 2) {
      SetBusyCursor(-11);
      st_.FCursorSuspended = 1;
      if (form_.FShowResampled) restore_resampled_sample(bank_, form_);
      load_audio_file_sample(bank_, {form_, &document_.flac_damage_said()}, cur, 1, document_.view_buffers(), 0);
      // data_bytes decides whether the load worked. If it is still 0 the message replaces the
      // labels, and the -1 sends control to the empty-panel branch at the end.
      if (bank_.samples[cur].data_bytes > 0) {
        loaded = true;
      } else {
        window_->show_labels(false);
        window_->set_panel3_text(unreadable_text(s));
        form_.FCurSample = -1;
      }
    } else if (s.data_bytes == 0) {
      // Run before unreadable_text asks for the cause; nothing from the buffers is shown, since
      // FCurSample becomes -1 straight after.
      load_audio_file_sample(bank_, {form_, &document_.flac_damage_said()}, cur, 1, document_.view_buffers(), 0);
      window_->show_labels(false);
      window_->set_panel3_text(unreadable_text(s));
      form_.FCurSample = -1;
    }
  }

  if (valid()) {
    const uint16_t cur = uint16_t(form_.FCurSample);
    if (!loaded) {
      SetBusyCursor(-11);
      st_.FCursorSuspended = 1;
      if (form_.FShowResampled) restore_resampled_sample(bank_, form_);
      // Dithering is switched off while the buffers for the view are built and prepared, then put
      // back, so the user's setting survives and does not affect the picture.
      const uint8_t dither = form_.FDither;
      form_.FDither = 0;
      build_sample_buffers(bank_, {form_, &document_.flac_damage_said()}, cur, bank_.samples[cur].channels, 1,
                           document_.view_buffers(), 32);
      prepare_display_pcm(form_.settings, document_.view_buffers());
      form_.FDither = dither;
      window_->invalidate_wave_cache();
    }
    if (form_.FShowResampled) build_resampled_loop_view(bank_, document_.view_buffers(), form_, cur);
    const SAMPLEDATA& s = bank_.samples[cur];
    if (bank_.source_format == SOURCE_WAVE && (s.encoding == 2 || s.encoding > 3)) {
      window_->show_labels(false);
      window_->set_panel3_text(text(175));
    }
    // data_bytes was not 0 a few steps earlier, so a 0 here can only have come from the buffer
    // build. The line in the list is then renamed and the panel emptied.
    if (bank_.source_format == SOURCE_AKAI_CD && s.data_bytes == 0) {
      samples_.set_text(node, text(156));
      form_.FCurSample = -1;
      window_->set_label4("");
      st_.FEmptyPanelNode = samples_.sibling_index(node);
      window_->show_panel_play(false);
      window_->invalidate_paint_box();
      SetBusyCursor(0);
      return;
    }
    // The build gave no audio. Besides the sample, the preset, layer and zone are forgotten too,
    // so nothing counts as current.
    if (document_.view_buffers().left_bytes == 0) {
      form_.FCurPreset = 0;
      st_.FAuditionPreset = 0;
      form_.FCurLayer = form_.FCurZone = -1;
      st_.FEmptyPanelNode = -1;
      form_.FCurSample = -1;
      window_->set_label4("");
      window_->show_panel_play(false);
      window_->invalidate_paint_box();
      SetBusyCursor(0);
      return;
    }
    if (!form_.settings.KeepZoomSettings) window_->reset_zoom();
    window_->load_markers_from_zones();
    if (form_.settings.AutoPlayOnClick) {
      // Holds back one automatic play and is then used up. It is only consumed while
      // AutoPlayOnClick is on.
      if (st_.FSkipAutoPlayOnce) st_.FSkipAutoPlayOnce = 0;
      else window_->play(1);
    }
    window_->show_labels(true);
    window_->sample_shown();
    if (form_.FDebug && s.loop_mode != 0 && s.silence_flags != 0) {
      // The view copy shows what the silencing would remove (16-bit display words).
      SAMPLEBUFFERS& vb = document_.view_buffers();
      const uint32_t end = vb.left_bytes;
      // Loop points count frames, the buffers hold two bytes per frame and channel, and negative
      // points are taken as 0. A loop start of 1000 becomes byte 2000, so bit 1 of the flags
      // blanks bytes 0 to 1999; bit 2 blanks from the loop end to the end of the channel.
      const uint32_t ls = uint32_t(std::max(0, s.loop_start)) * 2, le = uint32_t(std::max(0, s.loop_end)) * 2;
      for (std::vector<uint8_t>* ch : {&vb.left, &vb.right}) {
        // Bounded by the vector as well as by left_bytes, since the right channel may be shorter
        // or empty.
        const uint32_t limit = uint32_t(std::min<size_t>(end, ch->size()));
        if (s.silence_flags & 1) std::fill(ch->begin(), ch->begin() + std::min(ls, limit), uint8_t(0));
        if ((s.silence_flags & 2) && le < limit) std::fill(ch->begin() + le, ch->begin() + limit, uint8_t(0));
      }
    }
    window_->invalidate_paint_box();
    st_.FCursorSuspended = 0;
    window_->refill_sample_parameters();
    SetBusyCursor(0);
    return;
  }
  // Reached when no sample could be made current. FEmptyPanelNode keeps the node's place among its
  // siblings for the empty panel.
  stop(1);
  window_->set_label4("");
  st_.FEmptyPanelNode = samples_.sibling_index(node);
  window_->show_panel_play(false);
  window_->invalidate_paint_box();
  SetBusyCursor(0);
}

// ---------------------------------------------------------------------------
// Marks on the model

void PresetLists::MarkPresetSamples() {
  const int32_t p = form_.FCurPreset;
  // With no valid preset the previous marks, totals and key span are left untouched.
  if (p < 1 || uint32_t(p) > bank_.preset_count || size_t(p) >= bank_.presets.size()) return;
  st_.FPresetZoneCount = 0;
  st_.FPresetBytes = 0;
  // The span starts inside out, 128 down to 0, so the first zone sets both ends. A preset without
  // ordinary zones keeps 128 and 0, which callers can recognise by low being above high.
  st_.FPresetKeyLow = 128;
  st_.FPresetKeyHigh = 0;
  st_.FPresetVelLow = 128;
  st_.FPresetVelHigh = 0;
  const uint32_t ns = std::min<uint32_t>(bank_.sample_count, uint32_t(bank_.samples.size()));
  for (uint32_t i = 0; i < ns; ++i) bank_.samples[i].in_preset = 0;

  const std::string& list = bank_.presets[p].layer_list;
  for (int l : reflist::layers(list)) {
    const LAYERDATA* layer = layer_of(bank_, l);
    if (!layer) continue;
    st_.FPresetZoneCount += reflist::zone_count(layer->zone_list);
    for (int z : reflist::zones(layer->zone_list)) {
      if (z < 0 || uint32_t(z) >= bank_.zone_count || uint32_t(z) >= bank_.zones.size()) continue;
      const ZONEDATA& zone = bank_.zones[z];
      // in_preset doubles as the visited mark: a sample used by several zones adds its bytes once,
      // and its sort_key comes from the first of them.
      if (sample_ok(bank_, zone.sample) && !bank_.samples[zone.sample].in_preset) {
        SAMPLEDATA& s = bank_.samples[zone.sample];
        s.sort_key = int16_t(SF2::round_int(zone.gens[GEN_ROOT_KEY]));
        s.in_preset = 1;
        st_.FPresetBytes += std::max(s.data_bytes, 0);
        const int q = linked_partner(bank_, s);
        // A partner already counted through its own zone is not counted twice.
        if (q >= 0 && !bank_.samples[q].in_preset) {
          bank_.samples[q].in_preset = 1;
          // The partner of an interleaved sample is marked too, but adds no bytes.
          if (!s.interleaved) st_.FPresetBytes += std::max(bank_.samples[q].data_bytes, 0);
        }
      }
      if (!zone.global) {
        // A range is packed as low + 256 * high. Keys 36 to 60 are stored as 15396: the low seven
        // bits give 36, and 15396 / 256 gives 60. The velocity range is read in the same way.
        const int32_t kr = SF2::round_int(zone.gens[GEN_KEY_RANGE]);
        const int32_t vr = SF2::round_int(zone.gens[GEN_VEL_RANGE]);
        const uint16_t klo = uint16_t(kr & 127), khi = uint16_t(kr / 256);
        const uint16_t vlo = uint16_t(vr & 127), vhi = uint16_t(vr / 256);
        if (klo < uint16_t(st_.FPresetKeyLow)) st_.FPresetKeyLow = int16_t(klo);
        if (khi > uint16_t(st_.FPresetKeyHigh)) st_.FPresetKeyHigh = int16_t(khi);
        if (vlo < uint16_t(st_.FPresetVelLow)) st_.FPresetVelLow = int16_t(vlo);
        if (vhi > uint16_t(st_.FPresetVelHigh)) st_.FPresetVelHigh = int16_t(vhi);
      }
    }
  }

  // With a single zone selected the marks and the byte total are narrowed to its sample and
  // partner. The zone count and the key and velocity spans still describe the whole preset. If the
  // zone cannot be resolved, no sample stays marked.
  if (form_.FCurLayer != -1 && form_.FCurZone != -1) {
    for (uint32_t i = 0; i < ns; ++i) bank_.samples[i].in_preset = 0;
    st_.FPresetBytes = 0;
    const LAYERDATA* layer = layer_of(bank_, reflist::layer_at(list, form_.FCurLayer));
    if (!layer || form_.FCurZone < 0 || form_.FCurZone >= reflist::zone_count(layer->zone_list)) return;
    const int z = reflist::zone_at(layer->zone_list, form_.FCurZone);
    if (z < 0 || uint32_t(z) >= bank_.zone_count || uint32_t(z) >= bank_.zones.size()) return;
    const uint16_t si = bank_.zones[z].sample;
    if (!sample_ok(bank_, si)) return;
    SAMPLEDATA& s = bank_.samples[si];
    s.in_preset = 1;
    st_.FPresetBytes += std::max(s.data_bytes, 0);
    // partner is numbered from 1: 5 means sample 4. A partner of 0 wraps to 65535 and is turned
    // away by the range test in banks of up to 65535 samples.
    const uint16_t q = uint16_t(s.partner - 1);
    if (sample_ok(bank_, q)) {
      bank_.samples[q].in_preset = 1;
      st_.FPresetBytes += std::max(bank_.samples[q].data_bytes, 0);
    }
  }
}

void PresetLists::reselect_sample(int32_t sample) {
  // The sign is tested on its own, because the cast would turn a negative number into a possible
  // index. A sample that is not among the top-level nodes is silently not selected.
  if (!sample_ok(bank_, uint16_t(sample)) || sample < 0) return;
  for (Node n : samples_.children(ListTree::NONE)) {
    if (samples_.data(n) != sample) continue;
    // Showing the sample again after a refill is not a click, so automatic play is off for the
    // duration and then restored.
    const uint8_t auto_play = form_.settings.AutoPlayOnClick;
    form_.settings.AutoPlayOnClick = 0;
    samples_.select(n);
    // select() runs no handler, so the change handler is called by hand to load and show the
    // sample.
    TreeListChange(n);
    form_.settings.AutoPlayOnClick = auto_play;
    return;
  }
}

void PresetLists::Speed_PLClick() {
  // The switch flips before the early returns, so it takes effect at the next preset selection
  // even when nothing is refilled now.
  st_.FPresetSamplesOnly = st_.FPresetSamplesOnly ? 0 : 1;
  // A Solton sound is one preset: there is nothing to switch between.
  if (bank_.source_format == SOURCE_SOLTON) return;
  stop(1);
  if (window_->bank_list_count() == 0 || presets_.children(ListTree::NONE).empty() || form_.FCurPreset < 1) return;
  const uint32_t ns = std::min<uint32_t>(bank_.sample_count, uint32_t(bank_.samples.size()));
  // Saved before FillSampleList rebuilds the list, so that reselect_sample can find the sample
  // again.
  const int32_t cur = uint16_t(form_.FCurSample) < ns ? int32_t(uint16_t(form_.FCurSample)) : -1;

  if (!st_.FPresetSamplesOnly) {
    for (uint32_t i = 0; i < ns; ++i) bank_.samples[i].in_preset = 1;
    FillSampleList();
    reselect_sample(cur);
    UpdateListHeaders(3, false);
    return;
  }
  // Without a current sample there is nothing to look up, so the list simply narrows to the
  // current preset.
  if (samples_.selected() == ListTree::NONE || cur < 0) {
    MarkPresetSamples();
    FillSampleList();
    UpdateListHeaders(3, false);
    return;
  }

  // The presets that play the current sample, in ascending order.
  std::vector<int32_t> users;
  const uint32_t zones = std::min<uint32_t>(bank_.zone_count, uint32_t(bank_.zones.size()));
  // Also true for a zone that plays the right half of the current sample, which is not listed
  // itself. With left half 4 current and right half 5 pointing to it, a zone on sample 5 counts as
  // a use of 4.
  auto plays_current = [&](uint16_t s) {
    if (!sample_ok(bank_, s)) return false;
    if (s == cur) return true;
    const SAMPLEDATA& r = bank_.samples[s];
    return r.stereo_role == SAMPLE_RIGHT && r.has_partner(bank_.sample_count) && r.partner_index() == cur;
  };
  for (uint32_t p = 1; p <= bank_.preset_count && p < bank_.presets.size(); ++p) {
    bool uses = false;
    for (int l : reflist::layers(bank_.presets[p].layer_list)) {
      const LAYERDATA* layer = layer_of(bank_, l);
      if (!layer) continue;
      for (int z : reflist::zones(layer->zone_list))
        if (z >= 0 && uint32_t(z) < zones && plays_current(bank_.zones[z].sample)) uses = true;
    }
    if (uses) users.push_back(int32_t(p));
  }
  if (users.empty()) {
    // The list keeps all samples until the next preset selection refills it.
    UpdateListHeaders(3, false);
    return;
  }

  // Marks for users.front(), the lowest preset number. When the tree shows any of the users,
  // MarkPresetSamples below replaces them with the marks of the preset that is selected.
  for (uint32_t i = 0; i < ns; ++i) bank_.samples[i].in_preset = 0;
  for (int l : reflist::layers(bank_.presets[size_t(users.front())].layer_list)) {
    const LAYERDATA* layer = layer_of(bank_, l);
    if (!layer) continue;
    for (int z : reflist::zones(layer->zone_list)) {
      if (z < 0 || uint32_t(z) >= zones || !sample_ok(bank_, bank_.zones[z].sample)) continue;
      SAMPLEDATA& s = bank_.samples[bank_.zones[z].sample];
      s.in_preset = 1;
      if (s.stereo_role == SAMPLE_RIGHT && s.has_partner(bank_.sample_count) && sample_ok(bank_, uint16_t(s.partner_index())))
        bank_.samples[size_t(s.partner_index())].in_preset = 1;
    }
  }

  std::string selection;
  Node first = ListTree::NONE;
  for (Node n : presets_.children(ListTree::NONE)) {
    if (std::find(users.begin(), users.end(), presets_.data(n)) == users.end()) continue;
    selection += token8(n);
    // First in display order, which need not be the lowest number: with users 3 and 7 in a tree
    // sorted by name, 7 may come first and becomes the current preset. All the users end up in the
    // selection text.
    if (first == ListTree::NONE) first = n;
  }
  if (first != ListTree::NONE) {
    const uint8_t busy = form_.FBrowserBusy;
    // While this is up, TreeView2Change returns before its upkeep step, which could otherwise
    // rewrite the selection text just set.
    form_.FBrowserBusy = 1;
    form_.FPresetSelection = selection;
    presets_.select(ListTree::NONE);
    window_->invalidate_tree(TreeId::PresetTree);
    presets_.select(first);
    // Restored before reselect_sample, whose call of TreeListChange would do nothing while the
    // flag is up.
    form_.FBrowserBusy = busy;
    // The tree's selected node names the current preset, so tree and list agree.
    form_.FCurPreset = presets_.data(first);
    form_.FCurLayer = form_.FCurZone = -1;
    st_.FEmptyPanelNode = -1;
    MarkPresetSamples();
    FillSampleList();
    reselect_sample(cur);
  }
  UpdateListHeaders(3, false);
}

// Writes v down through the preset's layers, zones, samples and linked partners. The mark is
// overwritten, not counted: a call with 0 also clears samples and layers that another marked
// preset shares, so clearing has to come before marking.
void PresetLists::MarkPresetForExport(uint16_t p, uint8_t v) {
  if (p < 1 || p > bank_.preset_count || p >= bank_.presets.size()) return;
  bank_.presets[p].export_mark = v;
  for (int l : reflist::layers(bank_.presets[p].layer_list)) {
    if (!layer_of(bank_, l)) continue;
    LAYERDATA& layer = bank_.layers[l];
    layer.export_mark = v;
    for (int z : reflist::zones(layer.zone_list)) {
      if (z < 0 || uint32_t(z) >= bank_.zone_count || uint32_t(z) >= bank_.zones.size()) continue;
      ZONEDATA& zone = bank_.zones[z];
      zone.written = v;
      if (!sample_ok(bank_, zone.sample)) continue;
      SAMPLEDATA& s = bank_.samples[zone.sample];
      s.export_mark = v;
      const int q = linked_partner(bank_, s);
      if (q >= 0) bank_.samples[q].export_mark = v;
    }
  }
}

void PresetLists::CollectPresetZones(int32_t p) {
  // Gives the preset's layers fresh copies of their zones at the end of the zone array and points
  // their lists at the copies; the source zones stay where they are. A layer that other presets
  // use as well is changed for them too.
  if (bank_.preset_count == 0 || bank_.layer_count == 0 || bank_.zone_count == 0) return;
  if (p < 1 || uint32_t(p) > bank_.preset_count || size_t(p) >= bank_.presets.size()) return;
  const bool giga = is_giga(bank_);
  const std::vector<int> layers = reflist::layers(bank_.presets[p].layer_list);
  uint32_t c = 0;
  for (int l : layers)
    if (const LAYERDATA* layer = layer_of(bank_, l)) c += uint32_t(reflist::zone_count(layer->zone_list));
  // GIG zones take two adjacent slots each, and the list names only the first. With 100 zones and
  // 3 to copy, an ordinary bank lists 100, 101 and 102; a GIG bank lists 100, 102 and 104 and ends
  // with 106 zones.
  if (giga) c *= 2;
  if (c > 0) {
    const uint32_t old_count = bank_.zone_count;
    // Grown once for all copies, so every write to zones[n] and zones[n + 1] below is in range.
    if (bank_.zones.size() < size_t(old_count) + c) bank_.zones.resize(size_t(old_count) + c);
    uint32_t n = old_count;
    for (int l : layers) {
      if (!layer_of(bank_, l)) continue;
      LAYERDATA& layer = bank_.layers[l];
      std::string fresh;
      for (int z : reflist::zones(layer.zone_list)) {
        // Copies are made from the array as it was, so a layer listed twice copies its originals' copies.
        ZONEDATA copy{};
        // A list entry out of range yields a default zone rather than being dropped, so the list
        // keeps its length and n stays within the counted space.
        if (z >= 0 && size_t(z) < bank_.zones.size()) copy = bank_.zones[z];
        bank_.zones[n] = copy;
        if (giga) bank_.zones[n + 1] = copy;
        reflist::append_zone(fresh, n);
        n += giga ? 2 : 1;
      }
      layer.zone_list = std::move(fresh);
    }
    bank_.zone_count = n;
  }
  // Set even when there was no zone to copy.
  bank_.presets[p].merge_layers = 1;
  if (bank_.source_format == SOURCE_SAMPLETANK) return;
  // Runs over the rewritten lists, so the values are computed on the copies.
  for (int l : reflist::layers(bank_.presets[p].layer_list)) {
    const LAYERDATA* layer = layer_of(bank_, l);
    if (!layer) continue;
    for (int z : reflist::zones(layer->zone_list))
      if (z >= 0) compute_zone_values(bank_, uint16_t(l), uint32_t(z), uint32_t(p));
  }
}

// ---------------------------------------------------------------------------
// Multi-selection

int PresetLists::absolute_or(Node anchor, int fallback, const ListTree& tree) const {
  // An anchor whose node has since been removed has no index; the fallback then takes its place.
  const int a = tree.absolute_index(anchor);
  return a >= 0 ? a : fallback;
}

void PresetLists::PresetTreeLButtonDown(Node n, bool ctrl, bool shift) {
  if (n == ListTree::NONE || !presets_.exists(n)) return;
  const Node s = presets_.selected();
  const std::string t = token8(n);
  std::string& sel = form_.FPresetSelection;
  const size_t p = sel.find(t);
  if (ctrl) {
    if (p == std::string::npos) {
      // Needs no flag: the upkeep step finds the node's token in the text and leaves the text
      // alone.
      sel += t;
    } else {
      // The token is about to vanish. Without the flag the upkeep step would miss it and reduce
      // the whole selection to this node.
      st_.FPresetCtrlFlag = 1;
      sel.erase(p, t.size());
    }
  } else if (shift && s != ListTree::NONE) {
    int a = presets_.absolute_index(s);
    const int b = presets_.absolute_index(n);
    if (st_.FPresetAnchor != ListTree::NONE) a = absolute_or(st_.FPresetAnchor, a, presets_);
    else st_.FPresetAnchor = s;
    const int lo = std::min(a, b), hi = std::max(a, b);
    sel.clear();
    const std::vector<Node> all = presets_.absolute_order();
    for (int i = lo; i <= hi; ++i)
      if (i >= 0 && size_t(i) < all.size()) sel += token8(all[size_t(i)]);
    // Keeps the upkeep step of the following change from replacing the range just written.
    st_.FPresetCtrlFlag = 1;
  } else {
    st_.FPresetAnchor = ListTree::NONE;
    if (p != std::string::npos) return;  // a plain click on a member keeps the multi-selection
    sel = t;
  }
  window_->invalidate_tree(TreeId::PresetTree);
}

void PresetLists::preset_selection_upkeep(Node n) {
  std::string& sel = form_.FPresetSelection;
  // A click that raised the flag has already written the text, so only changes that came by
  // another way, such as the keyboard, are worked out here.
  if (!st_.FPresetCtrlFlag) {
    if (st_.FPresetShiftFlag && presets_.exists(st_.FPresetAnchor)) {
      int a = presets_.absolute_index(st_.FPresetAnchor), b = presets_.absolute_index(n);
      if (a > b) std::swap(a, b);
      const std::vector<Node> all = presets_.absolute_order();
      sel.clear();
      for (int i = std::max(a, 0); i <= b && size_t(i) < all.size(); ++i) sel += token8(all[size_t(i)]);
      window_->invalidate_tree(TreeId::PresetTree);
    } else if (sel.find(token8(n)) == std::string::npos) {
      // A repaint of the whole tree is asked for only if several nodes were highlighted and have
      // to lose it.
      const bool had_several = several_tokens(sel);
      sel = token8(n);
      st_.FPresetAnchor = ListTree::NONE;
      if (had_several) window_->invalidate_tree(TreeId::PresetTree);
    }
  }
  // Both flags hold for one change only. For the keyboard, PresetTreeShiftKey has to raise the
  // shift flag again before the next one.
  st_.FPresetCtrlFlag = 0;
  st_.FPresetShiftFlag = 0;
}

void PresetLists::PresetTreeFocusChange() {
  if (several_tokens(form_.FPresetSelection)) window_->invalidate_tree(TreeId::PresetTree);
}

void PresetLists::PresetTreeShiftKey() {
  st_.FPresetShiftFlag = 1;
  // An anchor already set is kept, so a range can grow over several key presses from the same
  // starting node.
  if (st_.FPresetAnchor == ListTree::NONE) st_.FPresetAnchor = presets_.selected();
}

void PresetLists::SampleListLButtonDown(Node n, bool ctrl, bool shift) {
  if (n == ListTree::NONE || !samples_.exists(n)) return;
  Node s = samples_.selected();
  // Unlike in the preset tree, the token holds the sample index and not the node id, so the text
  // can be turned into samples without the tree. A folder gives "ffffffff ".
  const std::string t = token8(uint32_t(samples_.data(n)));
  std::string& sel = form_.FSelection;
  const size_t p = sel.find(t);
  if (ctrl) {
    if (p == std::string::npos) {
      sel += t;
    } else {
      sel.erase(p, t.size());
      // As in the preset tree, stops the upkeep step from making the node just taken out the only
      // selected one.
      st_.FSampleCtrlFlag = 1;
    }
    if (sel.empty()) sel = t;  // the last selected sample stays selected
  } else if (shift) {
    if (s == ListTree::NONE) {
      s = n;
      st_.FSampleAnchor = n;
    }
    int a = samples_.absolute_index(s);
    const int b = samples_.absolute_index(n);
    if (st_.FSampleAnchor != ListTree::NONE) a = absolute_or(st_.FSampleAnchor, a, samples_);
    else st_.FSampleAnchor = s;
    const int lo = std::min(a, b), hi = std::max(a, b);
    sel.clear();
    const std::vector<Node> all = samples_.absolute_order();
    for (int i = std::max(lo, 0); i <= hi && size_t(i) < all.size(); ++i) {
      const uint32_t d = uint32_t(samples_.data(all[size_t(i)]));
      // Folder lines inside the range are passed over, because their -1 is not below sample_count.
      if (d < bank_.sample_count) sel += token8(d);
    }
  } else {
    st_.FSampleAnchor = n;
    // A plain click always reduces the selection to this one line, while the preset tree keeps a
    // multi-selection when one of its members is clicked.
    sel = t;
  }
  window_->invalidate_tree(TreeId::SampleList);
}

void PresetLists::sample_selection_upkeep(Node n) {
  std::string& sel = form_.FSelection;
  if (!st_.FSampleCtrlFlag) {
    if (st_.FSampleShiftFlag && samples_.exists(st_.FSampleAnchor)) {
      Node s = samples_.selected();
      if (s == ListTree::NONE) {
        s = n;
        st_.FSampleAnchor = n;
      }
      // If the anchor's node is gone, the range starts at the selected node instead.
      int a = absolute_or(st_.FSampleAnchor, samples_.absolute_index(s), samples_);
      int b = samples_.absolute_index(n);
      if (a > b) std::swap(a, b);
      const std::vector<Node> all = samples_.absolute_order();
      sel.clear();
      for (int i = std::max(a, 0); i <= b && size_t(i) < all.size(); ++i) {
        const uint32_t d = uint32_t(samples_.data(all[size_t(i)]));
        if (d < bank_.sample_count) sel += token8(d);
      }
    } else {
      const std::string t = token8(uint32_t(samples_.data(n)));
      if (sel.find(t) == std::string::npos) {
        const bool had_several = several_tokens(sel);
        sel = t;
        st_.FSampleAnchor = ListTree::NONE;
        if (had_several) window_->invalidate_tree(TreeId::SampleList);
      }
    }
  }
  // Only the ctrl flag is used up. The shift flag belongs to TreeListKeyDown and TreeListKeyUp and
  // lasts while the key is held.
  st_.FSampleCtrlFlag = 0;
}

void PresetLists::SampleListKillFocus() {
  if (several_tokens(form_.FSelection)) window_->invalidate_tree(TreeId::SampleList);
}

void PresetLists::SampleListSetFocus() {
  if (!several_tokens(form_.FSelection)) return;
  if (samples_.selected() == ListTree::NONE) {
    // The first eight characters are the first token without its space: "0000001a" gives sample
    // 26. When the tree has no selected node, that sample's node is selected again.
    const uint32_t i = uint32_t(std::strtoul(form_.FSelection.substr(0, 8).c_str(), nullptr, 16));
    if (i < bank_.sample_count) {
      for (Node n : samples_.absolute_order())
        if (uint32_t(samples_.data(n)) == i) {
          // The node is only restored, not chosen anew, so the change handler is kept from loading
          // and playing the sample.
          form_.FBrowserBusy = 1;
          samples_.select(n);
          form_.FBrowserBusy = 0;
          break;
        }
    }
  }
  window_->invalidate_tree(TreeId::SampleList);
}

void PresetLists::TreeListKeyDown(bool shift_held) {
  // Worked out afresh at each key press, so a missed key release cannot leave the flag standing
  // beyond the next key.
  st_.FSampleShiftFlag = 0;
  if (shift_held) {
    if (st_.FSampleAnchor == ListTree::NONE) st_.FSampleAnchor = samples_.selected();
    st_.FSampleShiftFlag = 1;
  }
}

void PresetLists::TreeListKeyUp() { st_.FSampleShiftFlag = 0; }

bool PresetLists::DrawnSelected(TreeId tree, Node n, bool state_selected) const {
  char token[16];
  if (tree == TreeId::PresetTree) {
    // Before the first change of selection the text is still empty.
    if (form_.FPresetSelection.empty()) return state_selected;
    // Left without the closing space. Eight hex digits can still match a whole token only, since
    // tokens are separated by spaces.
    std::snprintf(token, sizeof token, "%08x", n);
    // Once the text has content it alone decides, so a node taken out with ctrl is drawn
    // unselected even if the control still holds it as selected. The sample list below accepts
    // either source.
    return form_.FPresetSelection.find(token) != std::string::npos;
  }
  if (state_selected) return true;
  if (form_.FSelection.empty() || !samples_.exists(n)) return false;
  std::snprintf(token, sizeof token, "%08x", unsigned(uint16_t(samples_.data(n))));
  return form_.FSelection.find(token) != std::string::npos;
}

// k of 0 takes every listed sample, 1 those with one channel and 2 those with two. Samples hidden
// by the preset filter have no node and are not taken.
void PresetLists::SelectSamplesByKind(int k) {
  form_.FSelection.clear();
  Node f = ListTree::NONE;
  const Node s = samples_.selected();
  for (Node n : samples_.absolute_order()) {
    const uint32_t i = uint32_t(samples_.data(n));
    if (i >= bank_.sample_count) continue;
    const int ch = bank_.samples[i].channels;
    if (k == 0 || (k == 1 && ch == 1) || (k == 2 && ch == 2)) {
      form_.FSelection += token8(i);
      if (k != 0 && f == ListTree::NONE) f = n;
    }
  }
  if ((k == 1 || k == 2) && f != ListTree::NONE && s != ListTree::NONE) {
    const uint32_t fi = uint32_t(samples_.data(f)), si = uint32_t(samples_.data(s));
    // The current sample moves only if it is of the other kind. f's token is already in the text,
    // so outside a shift range the upkeep step in TreeListChange keeps the multi-selection.
    if (fi < bank_.sample_count && si < bank_.sample_count && bank_.samples[fi].channels != bank_.samples[si].channels) {
      samples_.select(f);
      TreeListChange(f);
    }
  }
  window_->invalidate_tree(TreeId::SampleList);
}

// ---------------------------------------------------------------------------
// Renaming and deleting

bool PresetLists::TreeView2Editing(Node node) const {
  // Zone lines, level 2, show the name of their sample and cannot be edited here; an unknown node,
  // level -1, is refused too.
  const int l = presets_.level(node);
  return l == 0 || l == 1;
}

void PresetLists::TreeView2Edited(const std::string& edited) {
  const Node s = presets_.selected();
  if (s == ListTree::NONE) return;
  const std::string t = cut_utf8(edited, kPresetNameLimit);
  const int level = presets_.level(s);
  if (level == 0) {
    const int32_t p = presets_.data(s);
    if (p < 1 || uint32_t(p) > bank_.preset_count || size_t(p) >= bank_.presets.size()) return;
    set_text(bank_.presets[p].name, t);
    presets_.set_text(s, t);
  } else if (level == 1) {
    const int32_t p = presets_.data(presets_.parent(s));
    if (p < 1 || uint32_t(p) > bank_.preset_count || size_t(p) >= bank_.presets.size()) return;
    const std::string& list = bank_.presets[p].layer_list;
    // The node gives a position in the layer list, which layer_at turns into the layer's index.
    // The name is stored in the bank's layer, so other presets that use the layer get it as well.
    const int32_t pos = presets_.data(s);
    if (pos < 0 || pos >= reflist::layer_count(list)) return;
    const int l = reflist::layer_at(list, pos);
    if (!layer_of(bank_, l)) return;
    set_text(bank_.layers[l].name, t);
    presets_.set_text(s, t);
  }
  // The panel's header and read-outs name the preset or layer.
  window_->paint_sample_panel();
}

namespace {
// The new name, and the new output name that keeps what followed the old name.
void rename_sample(SAMPLEDATA& s, const std::string& t) {
  const std::string name = get_text(s.name), out = get_text(s.output_name);
  if (name == out) {
    set_text(s.name, cut_utf8(t, kNameField));
    set_text(s.output_name, cut_utf8(t, kOutputField));
    return;
  }
  // Skips the part both names share; the rest of the output name is the suffix to keep. "Piano"
  // with the output name "Piano L" leaves " L", so renaming to "Grand" gives "Grand L".
  size_t k = 0;
  while (k < name.size() && k < out.size() && name[k] == out[k]) ++k;
  // Limited to the field size so that kOutputField - suffix.size() below cannot go under zero and
  // wrap to a huge limit.
  const std::string suffix = cut_utf8(out.substr(k), kOutputField);
  set_text(s.name, cut_utf8(t, kNameField));
  // The new text gives way so that the suffix is kept whole.
  set_text(s.output_name, cut_utf8(t, kOutputField - suffix.size()) + suffix);
}
}  // namespace

// t goes both ways: on return it holds the text the label should show, which is the old one for a
// folder and a shortened one when the limit cuts it.
void PresetLists::TreeListEdited(Node editing, std::string& t) {
  // The label belongs to the edited node: a folder label renames no sample.
  uint32_t cur = uint16_t(form_.FCurSample);
  if (editing != ListTree::NONE && samples_.exists(editing)) {
    const int32_t d = samples_.data(editing);
    if (!(uint32_t(d) < bank_.sample_count)) {
      t = samples_.text(editing);
      return;
    }
    // The edited node decides, and not FCurSample, which may name a different sample when another
    // line is being edited.
    cur = uint32_t(d);
  }
  if (!sample_ok(bank_, cur)) return;
  // The 20-byte limit applies only while a SoundFont target is chosen; other targets are bounded
  // by the size of the name field alone.
  if ((form_.FDestFormat == "sf2Instr" || form_.FDestFormat == "sf2Bank") && t.size() > kSf2NameLimit) {
    // The field holds bytes: a letter outside ASCII takes two or more, so
    // the message says how many of this name's characters are kept.
    t = cut_utf8(t, kSf2NameLimit);
    vrlp::message_box(sf2_name_cut_text(t, form_.FLanguage == 1), std::string(form_.caption), MB_OK);
  }
  t = cut_utf8(t, kNameField);
  SAMPLEDATA& x = bank_.samples[cur];
  int q = -1;
  if (x.channels == 2 && (x.stereo_role == SAMPLE_LEFT || x.stereo_role == SAMPLE_RIGHT) &&
      x.has_partner(bank_.sample_count))
    q = x.partner_index();
  rename_sample(x, t);
  // The other half takes the same new text, but rename_sample keeps each half's own suffix, so the
  // two output names can still differ.
  if (q >= 0 && uint32_t(q) != cur) rename_sample(bank_.samples[q], t);
  if (editing != ListTree::NONE) samples_.set_text(editing, t);
  window_->paint_sample_panel();
}

void PresetLists::Menu_PresetDeleteClick() {
  if (presets_.count() == 0) return;
  delete_preset_tree_item(bank_, form_);
}

// ---------------------------------------------------------------------------
// Small helpers

dialogs::SampleParameters PresetLists::FillSampleParameters() const {
  dialogs::SampleParameters sp;
  const bool pl = form_.FLanguage == 1;
  sp.caption = pl ? "Parametry próbki" : "Sample parameters";
  const uint16_t cur = uint16_t(form_.FCurSample);
  if (!sample_ok(bank_, cur)) return sp;  // everything disabled, empty path line

  const SAMPLEDATA& s = bank_.samples[cur];
  const std::string name = get_text(s.name);
  sp.memo_enabled = true;
  // Where the sample comes from: its own file (a loose audio file is one),
  // else the bank file and the sample's name in it.
  const std::string own = formats::sample_source_file(bank_, form_, cur);
  // Without a file of its own the sample is shown as bank path, slash and sample name.
  sp.memo = !own.empty() ? own : form_.FBankPath + "/" + name;
  sp.caption += " : [" + name + "]";
  const int partner = (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) && s.has_partner(bank_.sample_count)
                          ? s.partner_index()
                          : -1;
  const bool interleaved = s.interleaved != 0;
  // Only separately stored halves fill both columns. An interleaved sample has both channels in
  // one record and uses the first column alone.
  const bool pair = partner >= 0 && !interleaved;

  // An end marker of 0 plays the whole channel: the field shows the channel's
  // last frame count as the view buffers hold it (the editor reads its
  // fields against the same counts).
  const SAMPLEBUFFERS& view = document_.view_buffers();
  auto channel_frames = [&](int slot) -> int32_t {
    // Bytes per value: 16 bits give 2, so 88200 bytes make 44100 frames. A view that holds
    // nothing, with bits at 0, gives 0 instead of a division by zero.
    const int32_t width = view.bits / 8;
    const uint32_t bytes = slot == 0 ? view.left_bytes : view.right_bytes;
    return width > 0 ? int32_t(std::min<uint32_t>(bytes / uint32_t(width), 0x7FFFFFFF)) : 0;
  };
  // Writes six fields from first_edit on, 0 for the first column and 6 for the second; slot picks
  // the matching check box, saved record and view channel.
  auto fill = [&](int first_edit, const SAMPLEDATA& r, int slot, int index) {
    auto num = [](int32_t v) { return std::to_string(v); };
    char tune[32];
    std::snprintf(tune, sizeof tune, "%g", double(r.fine_tune));
    sp.edits[first_edit + 0] = num(r.start_marker);
    sp.edits[first_edit + 1] = num(r.end_marker == 0 ? channel_frames(slot) : r.end_marker);
    sp.edits[first_edit + 2] = num(r.loop_start);
    sp.edits[first_edit + 3] = num(r.loop_end);
    sp.edits[first_edit + 4] = num(r.root_key);
    sp.edits[first_edit + 5] = tune;
    sp.checks[slot] = r.loop_mode != 0;
    (slot == 0 ? sp.first : sp.second) = index;
    // Keeps the stored values, not the displayed ones: an end marker of 0 stays 0 here although
    // its field shows the frame count.
    sp.saved[slot] = {r.start_marker, r.end_marker, r.loop_start, r.loop_end, r.loop_mode, r.fine_tune, r.root_key};
  };
  fill(0, s, 0, cur);
  for (bool& e : sp.edits_enabled) e = true;
  for (bool& c : sp.checks_enabled) c = true;
  if (!pair) {
    // Everything was enabled just before; with one column in use, fields 6 to 11 and the second
    // column's checks 1 and 3 are switched off again.
    for (int i = 6; i < 12; ++i) sp.edits_enabled[i] = false;
    sp.checks_enabled[1] = sp.checks_enabled[3] = false;
    sp.group1 = interleaved ? (pl ? " Próbka STEREO " : " STEREO Sample ") : (pl ? " Próbka MONO " : " MONO Sample ");
    sp.group2.clear();
  } else {
    sp.group1 = pl ? " LEWA próbka " : " LEFT Sample ";
    sp.group2 = pl ? " PRAWA próbka" : " RIGHT Sample";
    fill(6, bank_.samples[partner], 1, partner);
  }
  return sp;
}

void PresetLists::SetBusyCursor(int cursor) {
  if (cursor_) cursor_->set_cursor(cursor);
}

// Turns the current preset, layer position and zone position into an index into bank_.zones, or -1
// if any step fails.
int32_t PresetLists::CurrentZoneIndex() const {
  const int32_t p = form_.FCurPreset;
  // FCurPreset of 0 wraps to 4294967295 in p - 1, so one comparison rejects both no preset and a
  // number that is too high.
  if (form_.FCurZone < 0 || form_.FCurLayer < 0 || uint32_t(p - 1) >= bank_.preset_count ||
      size_t(p) >= bank_.presets.size())
    return -1;
  const int l = reflist::layer_at(bank_.presets[p].layer_list, form_.FCurLayer);
  const LAYERDATA* layer = layer_of(bank_, l);
  if (!layer) return -1;
  const int z = reflist::zone_at(layer->zone_list, form_.FCurZone);
  return z >= 0 && uint32_t(z) < bank_.zone_count ? z : -1;
}

}  // namespace vrlp::lists
