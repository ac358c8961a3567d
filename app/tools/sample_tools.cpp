/*
 * Pairs mono samples into stereo, numbers samples that share a name, and strips key crossfades
 * preset by preset. Each tool changes the bank directly, counts its changes in a ToolResult and
 * words the message in Polish when FLanguage is 1, else in English. The matching, numbering and
 * crossfade work is done by model functions or by the callbacks passed in; the code here sets up
 * the flags and names they need and applies the outcome.
 */
#include "app/tools/sample_tools.h"

#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/stereo.h"
#include "model/text_printf.h"

namespace vrlp::tools {

namespace {
std::string without_trailing_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

ToolResult find_stereo_samples(SF2& bank, const FormOptions& options) {
  ToolResult r;
  std::string stems;
  r.count = pair_stereo_by_output_name(bank, stems);
  const bool pl = options.FLanguage == 1;
  if (r.count == 0) {
    r.message = pl ? "Nie znaleziono dodatkowych stereofonicznych sampli." : "No additional stereo samples were found.";
    return r;
  }
  // stems is added after the formatting, so a percent sign in it is not taken for a conversion.
  r.message = text_printf(pl ? "%i stereofonicznych sampli zostało odnalezionych:\r\n\r\n"
                             : "%i stereo samples have been found:\r\n\r\n",
                          int(r.count)) +
              stems;
  return r;
}

BaseName duplicate_base_name(const SAMPLEDATA& s, bool akai_cd) {
  BaseName b;
  // Samples without two channels are numbered by their output name and keep role 0; stereo ones go
  // by name, with the pair suffix removed below.
  if (s.channels != 2) {
    b.name = get_text(s.output_name);
    if (akai_cd) b.name = without_trailing_blanks(b.name);
    return b;
  }
  b.name = get_text(s.name);
  if (akai_cd) b.name = without_trailing_blanks(b.name);
  // "Kick-LR" and "KickLR" both become "Kick". The size tests keep at least one character, and
  // since the two steps run in turn, a name of just "-LR" ends as "-".
  if (b.name.size() > 3 && ends_with(b.name, "-LR")) b.name.resize(b.name.size() - 3);
  if (b.name.size() > 2 && ends_with(b.name, "LR")) b.name.resize(b.name.size() - 2);
  if (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) b.role = s.stereo_role;
  return b;
}

ToolResult rename_duplicate_samples(SF2& bank, const FormOptions& options) {
  ToolResult r;
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  // The numbering takes only marked samples: all take part.
  for (uint32_t i = 0; i < n; ++i) bank.samples[i].export_mark = 1;
  std::vector<std::string> names(n);
  std::vector<int32_t> roles(n);
  const bool akai = bank.source_format == SOURCE_AKAI_CD;
  for (uint32_t i = 0; i < n; ++i) {
    BaseName b = duplicate_base_name(bank.samples[i], akai);
    names[i] = std::move(b.name);
    roles[i] = b.role;
  }
  // The new names come back in the same vector, which is why the loop below compares names[i] with
  // the stored name.
  number_duplicate_names(bank, options, names, roles, 256);
  for (uint32_t i = 0; i < n; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    if (names[i] == get_text(s.name)) continue;
    set_text(s.name, names[i]);
    std::string out = names[i];
    // A left half numbered "Kick01" keeps that as its name and gets "Kick01-L" as output name;
    // with role 0 the two are the same.
    if (roles[i] == SAMPLE_LEFT) out += "-L";
    if (roles[i] == SAMPLE_RIGHT) out += "-R";
    set_text(s.output_name, out);
    ++r.count;
  }
  const bool pl = options.FLanguage == 1;
  if (r.count == 0)
    r.message = pl ? "Nie znaleziono powtórzonych sampli." : "No duplicate samples were found.";
  else
    r.message = text_printf(pl ? "%i powtórzonych sampli zostało przenumerowanych." : "%i duplicate samples were renamed.",
                            int(r.count));
  return r;
}

ToolResult remove_key_crossfades(SF2& bank, const FormOptions& options,
                                 const std::function<void(uint16_t)>& mark_preset,
                                 const std::function<bool()>& remove) {
  ToolResult r;
  // A crossfade takes two overlapping zones, so with fewer there is nothing to do, and the message
  // stays empty.
  if (bank.preset_count == 0 || bank.zone_count < 2) return r;
  const uint32_t zones = std::min<uint32_t>(bank.zone_count, uint32_t(bank.zones.size()));
  // Counts from 1 up to and including preset_count; entry 0 of the vector is left out.
  for (uint32_t p = 1; p <= bank.preset_count && p < bank.presets.size(); ++p) {
    // remove takes no preset argument and finds its zones by their marks. Without this reset, the
    // marks of the previous preset would still be set and its zones would be handled together with
    // the current ones.
    for (uint32_t z = 0; z < zones; ++z) bank.zones[z].written = 0;
    if (mark_preset) mark_preset(uint16_t(p));
    if (remove && remove()) ++r.count;
  }
  const bool pl = options.FLanguage == 1;
  if (r.count > 0)
    r.message = pl ? "Przenikanie stref zostało usunięte." : "Crossfades have been removed.";
  else
    r.message = pl ? "Nie znaleziono przenikania stref." : "No crossfaded zones were found.";
  return r;
}

}  // namespace vrlp::tools
