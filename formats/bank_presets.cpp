/*
 * Prepares a bank for a file of presets by editing the presets themselves: one pass unmarks those
 * that play nothing, the other moves presets whose numbers are taken. Both passes go by
 * export_mark, so running the silent pass first frees the numbers of the presets it drops. Neither
 * removes or reorders presets, so the indices in the messages stay valid.
 */
#include "formats/bank_presets.h"

#include <map>
#include <set>
#include <tuple>

#include "formats/write_failure.h"
#include "model/bank_model.h"
#include "model/text_printf.h"
#include "platform/host.h"

namespace vrlp::formats {

// Presets count from 1, layers and zones from 0. References are checked against both the bank's
// counts and the vectors' sizes, so a stale one is skipped instead of read.
bool preset_plays(const SF2& bank, uint32_t p) {
  if (p < 1 || p > bank.preset_count || p >= bank.presets.size()) return false;
  for (const int l : reflist::layers_in(bank.presets[p].layer_list)) {
    if (l < 0 || uint32_t(l) >= bank.layer_count || size_t(l) >= bank.layers.size() || bank.layers[size_t(l)].global)
      continue;
    for (const int z : reflist::zones_in(bank.layers[size_t(l)].zone_list)) {
      if (z < 0 || uint32_t(z) >= bank.zone_count || size_t(z) >= bank.zones.size()) continue;
      const ZONEDATA& zone = bank.zones[size_t(z)];
      // One such zone is enough, so the search ends here. A sample number at or past sample_count
      // does not count as playing.
      if (!zone.global && zone.sample < bank.sample_count) return true;
    }
  }
  return false;
}

void leave_out_silent_presets(SF2& bank, Reporter& report, int32_t language, const std::string& path) {
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) {
    PRESETDATA& preset = bank.presets[p];
    if (!preset.export_mark || preset_plays(bank, p)) continue;
    // Clearing the mark is what leaves the preset out; its data stays in the bank.
    preset.export_mark = 0;
    const std::string name = get_text(preset.name);
    const std::string line =
        language == 1
            ? text_printf("Preset #%u '%s' pominięto w pliku \"%s\": nie gra żadnego sampla.", p, name.c_str(), path.c_str())
            : text_printf("Preset #%u '%s' is left out of \"%s\": it plays no sample.", p, name.c_str(), path.c_str());
    report.status(line);
    report_write_failure(path, line, SOURCE_LACKS);
  }
}

// The lowest-numbered preset keeps a contested place. With marked presets at 0/5, 0/5 and 0/6 the
// second moves to 0/7, because the first pass has already noted 0/6 as held, and the third stays.
void give_free_numbers(SF2& bank, Reporter& report, int32_t language, const std::string& path) {
  constexpr uint32_t NUMBERS = 128 * 128;
  // A preset's place: drum presets apart, its bank and program number.
  using Place = std::tuple<bool, uint32_t, uint32_t>;
  auto place = [](const PRESETDATA& p) { return Place{p.drum != 0, p.bank, p.program}; };
  std::set<Place> held;  // every marked preset's place as it stands
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p)
    if (bank.presets[p].export_mark) held.insert(place(bank.presets[p]));
  std::map<Place, uint32_t> holder;  // the preset that holds a place in the file
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) {
    PRESETDATA& preset = bank.presets[p];
    if (!preset.export_mark) continue;
    const Place at = place(preset);
    // emplace does not replace an existing holder: on a clash free is false and first points to
    // the earlier preset, which the message names below.
    const auto [first, free] = holder.emplace(at, p);
    if (free) continue;
    // The next place no marked preset holds, counted on past the taken one
    // through the banks and round to the first.
    const bool drum = std::get<0>(at);
    // Bank and program become one running number, so stepping crosses banks by itself: bank 0,
    // program 127 is 127, and the next, 128, is bank 1, program 0. Larger values count as 127.
    const uint32_t from = std::min<uint32_t>(preset.bank, 127) * 128 + std::min<uint32_t>(preset.program, 127);
    uint32_t found = NUMBERS;
    for (uint32_t step = 1; step < NUMBERS && found == NUMBERS; ++step) {
      const uint32_t n = (from + step) % NUMBERS;
      if (!held.count(Place{drum, n / 128, n % 128})) found = n;
    }
    if (found == NUMBERS) continue;  // every number is held: none free to give
    const int old_bank = preset.bank, old_program = preset.program;
    preset.bank = uint16_t(found / 128);
    preset.program = uint16_t(found % 128);
    // Without this entry the next duplicate would be offered the same place.
    held.insert(place(preset));
    holder.emplace(place(preset), p);
    const uint32_t other = first->second;
    const std::string name = get_text(preset.name), other_name = get_text(bank.presets[other].name);
    report.status(language == 1
                      ? text_printf("Preset #%u '%s' zapisano w pliku \"%s\" jako bank %d, program %d: bank %d, program "
                                    "%d ma już preset #%u '%s'.",
                                    p, name.c_str(), path.c_str(), int(preset.bank), int(preset.program), old_bank,
                                    old_program, other, other_name.c_str())
                      : text_printf("Preset #%u '%s' is written to \"%s\" as bank %d, program %d: bank %d, program %d "
                                    "is preset #%u '%s'.",
                                    p, name.c_str(), path.c_str(), int(preset.bank), int(preset.program), old_bank,
                                    old_program, other, other_name.c_str()));
  }
}

}  // namespace vrlp::formats
