// The Kontakt writer: one preset as a Kontakt 1 instrument. The zones are
// gathered into groups as the destination key says, the XML text is written
// with its numbers in the C locale, and the file is the 36-byte container
// header followed by the text compressed by zlib. The samples go beside it
// as WAV files.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "formats/kontakt/kontakt.h"
#include "formats/kontakt/text_deflater.h"
#include "model/io/byte_sink.h"
#include "formats/held_spans.h"
#include "formats/write_failure.h"
#include "formats/program_samples/paths.h"
#include "model/bank_model.h"
#include "model/file_names.h"
#include "model/stereo.h"

namespace {


// "%.nf" in the C locale.
std::string fixed(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}
std::string num(int64_t v) { return std::to_string(v); }

bool valid_sample(const SF2& bank, int64_t s) {
  return s >= 0 && uint64_t(s) < bank.sample_count && uint64_t(s) < bank.samples.size();
}

// The zone record of an entry (entries always name a valid zone).
const ZONEDATA& zone_of(const SF2& bank, const KONTAKT::EXPORT_ZONE& e) { return bank.zones[size_t(e.zone)]; }
int dimension_count(const ZONEDATA& z) { return std::clamp(z.dim_count, 0, 20); }
// The dimension entries of an entry's zone as the text keeps them.
const uint8_t* dimension_entry(const KONTAKT::ProgramText& t, const KONTAKT::TextZone& z, int d) {
  return t.dims.data() + size_t(z.dims) + size_t(d) * 10;
}

// The mode of the zone's loop in the text, nullptr for none: the zone's
// sample modes, unless its play mode says otherwise.
const char* loop_mode_of(const ZONEDATA& z) {
  const char* mode = nullptr;
  if (z.gen_set[GEN_SAMPLE_MODES]) {
    const int32_t m = SF2::round_int(z.gens[GEN_SAMPLE_MODES]);
    mode = m == 1 ? "until_end" : m == 3 ? "until_release" : nullptr;
  }
  switch (z.play_mode) {
    case 1: mode = nullptr; break;
    case 2: mode = "oneshot"; break;
    case 3: mode = "until_end"; break;
    case 4: mode = "until_release"; break;
    default: break;
  }
  return mode;
}

// One line of the text: every line but the first starts with CR LF.
void line(std::string& out, std::string_view text) {
  if (!out.empty()) out += "\r\n";
  out += text;
}
std::string V(const std::string& indent, const char* name, const std::string& value) {
  return indent + "<V name=\"" + name + "\" value=\"" + value + "\"/>";
}
// The line V makes, appended without building it first.
void line_v(std::string& out, std::string_view indent, std::string_view name, std::string_view value) {
  if (!out.empty()) out += "\r\n";
  out += indent;
  out += "<V name=\"";
  out += name;
  out += "\" value=\"";
  out += value;
  out += "\"/>";
}

// The exclusive classes written as voice groups: a program holds 128 voice
// groups, the first its own.
constexpr int32_t kMaxExclusive = 127;

const char* const kHead[] = {
    "  <Parameters>",
    "    <V name=\"midiChannel\" value=\"0\"/>",
    "    <V name=\"output\" value=\"0\"/>",
    "    <V name=\"transpose\" value=\"0\"/>",
    "    <V name=\"masterVolume\" value=\"0.5\"/>",
    "    <V name=\"masterPan\" value=\"0.5\"/>",
    "    <V name=\"masterTune\" value=\"1\"/>",
    "    <V name=\"lowVelocity\" value=\"1\"/>",
    "    <V name=\"highVelocity\" value=\"127\"/>",
    "    <V name=\"lowKey\" value=\"0\"/>",
    "    <V name=\"highKey\" value=\"127\"/>",
    "    <V name=\"fingerPrint\" value=\"256\"/>",
    "    <V name=\"activeGroupIdx\" value=\"0\"/>",
    "  <V name=\"inputQuantizeMode\" value=\"off\"/>",
    "  <V name=\"inputQuantizeNoteValue\" value=\"1\"/>",
    "  <V name=\"muteMode\" value=\"none\"/>",
    "  <V name=\"songTempo\" value=\"0\"/>",
    "  </Parameters>",
    "  <Polyphony>",
    "    <VoiceGroup index=\"0\" version=\"0.60\">",
    "      <V name=\"name\" value=\"&lt;instrument>\"/>",
    "      <V name=\"mode\" value=\"kill_oldest\"/>",
    "      <V name=\"preferReleased\" value=\"yes\"/>",
    "      <V name=\"maxNumVoices\" value=\"128\"/>",
    "      <V name=\"msFadeTime\" value=\"10\"/>",
    "      <V name=\"exclusionGroup\" value=\"-1\"/>",
    "    </VoiceGroup>",
    "  </Polyphony>",
    "  <FXDelay version=\"0.50\"/>",
    "  <FXChorus version=\"0.50\"/>",
    "  <FXFlanger version=\"0.50\"/>",
    "  <FXPhaser version=\"0.50\"/>",
    "  <FXReverb version=\"0.50\"/>",
    "  <FXCompressor version=\"0.60\"/>",
    "  <FXInverter version=\"0.60\"/>",
    "  <FXLoFi version=\"0.60\"/>",
    "  <FXShaper version=\"0.60\"/>",
    "  <FXStereo version=\"0.70\"/>",
    "  <FXFilter version=\"0.60\"/>",
    "  <FXDistortion version=\"0.60\"/>",
};

const char* next_criteria(uint8_t link) {
  switch (link) {
    case 0: return "and";
    case 1: return "or";
    case 2: return "and_not";
    default: return nullptr;
  }
}

// The start criteria of a group from its first zone's dimension entries: at
// most four, the rest written empty.
void write_criteria(std::string& out, const KONTAKT::ProgramText& t, const KONTAKT::TextZone& z) {
  int c = 0;
  for (int d = 0; d < z.dim_count && c < 4; ++d) {
    const uint8_t* e = dimension_entry(t, z, d);
    std::vector<std::string> body;
    if (e[0] < 128) {
      body = {V("          ", "mode", "on_controller"), V("          ", "controller", num(e[0])),
              V("          ", "cc_min", num(e[1])), V("          ", "cc_max", num(e[2]))};
    } else if (e[0] == DIM_KEYSWITCH) {
      body = {V("          ", "mode", "on_key"), V("          ", "key_min", num(e[1])),
              V("          ", "key_max", num(e[2]))};
    } else if (e[0] == DIM_RANDOM) {
      body = {V("          ", "mode", "cycle_random")};
    } else if (e[0] == DIM_ROUND_ROBIN) {
      body = {V("          ", "mode", "cycle_round_robin"), V("          ", "cycleClass", num(e[3]))};
    } else {
      continue;
    }
    line(out, "        <StartCriteria index=\"" + num(c) + "\" version=\"0.70\">");
    for (const std::string& b : body) line(out, b);
    if (const char* link = next_criteria(e[4])) line_v(out, "          ", "nextCriteria", link);
    line(out, "        </StartCriteria>");
    ++c;
  }
  for (; c < 4; ++c) line(out, "        <StartCriteria index=\"" + num(c) + "\" version=\"0.70\"/>");
}

// An AHDSR envelope modulator of a group.
void write_modulator(std::string& out, int index, const char* target, const std::string& intensity, bool bypass,
                     const float* p, int attack, int hold, int decay, int release, double sustain) {
  const auto ms = [&](int slot) { return fixed(SF2::round_int(double(p[slot]) * 1000.0), 6); };
  line(out, "        <NiSS_IntMod index=\"" + num(index) + "\" version=\"0.50\">");
  line_v(out, "          ", "target", target);
  line_v(out, "          ", "intensity", intensity);
  line_v(out, "          ", "bypass", bypass ? "yes" : "no");
  line_v(out, "          ", "retrigger", "yes");
  line(out, "          <Envelope type=\"ahdsr\" version=\"0.60\">");
  line_v(out, "            ", "atkCurving", "0");
  line_v(out, "            ", "attack", ms(attack));
  line_v(out, "            ", "decay", ms(decay));
  line_v(out, "            ", "hold", ms(hold));
  line_v(out, "            ", "release", ms(release));
  line_v(out, "            ", "sustain", fixed(sustain, 6));
  line(out, "          </Envelope>");
  line(out, "        </NiSS_IntMod>");
}

}  // namespace

std::string KONTAKT::xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '\'': out += "&apos;"; break;
      case '>': out += '-'; break;
      default: out += ch; break;
    }
  }
  return out;
}

void KONTAKT::mark_unpaired_halves(const SF2& bank) {
  std::vector<int32_t> uses(std::min<size_t>(bank.sample_count, bank.samples.size()), 0);
  for (const EXPORT_ZONE& e : export_zones)
    if (valid_sample(bank, e.sample)) ++uses[size_t(e.sample)];
  if (mono_halves.size() < uses.size()) mono_halves.resize(uses.size(), 0);
  for (EXPORT_ZONE& e : export_zones) {
    if (!valid_sample(bank, e.sample)) continue;
    const SAMPLEDATA& s = bank.samples[size_t(e.sample)];
    if (!mutual_stereo_pair(bank, uint32_t(e.sample))) continue;
    const int p = s.partner_index();
    if (uses[size_t(e.sample)] == uses[size_t(p)]) continue;
    e.write = 1;
    mono_halves[size_t(e.sample)] = mono_halves[size_t(p)] = 1;
  }
}

void KONTAKT::group_by_layer(const SF2&) {
  // Layers in index order, each that has written zones one group.
  std::vector<int32_t> layers;
  for (const EXPORT_ZONE& e : export_zones)
    if (e.write) layers.push_back(e.layer);
  std::sort(layers.begin(), layers.end());
  layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
  for (EXPORT_ZONE& e : export_zones)
    if (e.write) e.group = int32_t(std::lower_bound(layers.begin(), layers.end(), e.layer) - layers.begin());
}

void KONTAKT::group_by_parameters(const SF2& bank) {
  static const int slots[] = {56, 9, 8, 34, 35, 36, 37, 38, 26, 27, 28, 29, 30, 7, 11, 57};
  // Every later written zone that matches an earlier one takes its group,
  // the earlier zones in list order: so each zone ends in the group of the
  // last earlier zone it matches. Zones match when those slots (compared as
  // floats) and the exclusive class are equal and, where both have
  // dimension entries, the entries are equal too. The last zone of each set
  // of equal values is kept, with or without entries and by its entries,
  // so that no pair of zones is compared.
  struct Last {
    int64_t any = -1, plain = -1;
    std::map<std::string, int64_t> by_dims;
  };
  std::map<std::array<uint32_t, 17>, Last> last_of;
  for (size_t j = 0; j < export_zones.size(); ++j) {
    EXPORT_ZONE& b = export_zones[j];
    if (!b.write) continue;
    std::array<uint32_t, 17> values{};
    bool comparable = true;
    for (size_t k = 0; k < 16; ++k) {
      float v = b.params[slots[k]];
      if (std::isnan(v)) comparable = false;  // equal to nothing
      if (v == 0) v = 0;                      // -0 equals 0
      std::memcpy(&values[k], &v, sizeof v);
    }
    values[16] = uint32_t(b.exclusive_class);
    if (!comparable) continue;
    const ZONEDATA& z = zone_of(bank, b);
    const int n = dimension_count(z);
    const std::string dims(reinterpret_cast<const char*>(z.dims), size_t(n) * 10);
    Last& last = last_of[values];
    int64_t match = n > 0 ? last.plain : last.any;
    if (n > 0)
      if (const auto same = last.by_dims.find(dims); same != last.by_dims.end()) match = std::max(match, same->second);
    if (match >= 0) b.group = export_zones[size_t(match)].group;
    last.any = int64_t(j);
    if (n > 0) last.by_dims[dims] = int64_t(j);
    else last.plain = int64_t(j);
  }
}

void KONTAKT::write_program_head(std::string& out, const std::string& preset_name, int32_t exclusive_classes) {
  line(out, "<?xml version=\"1.0\"?>");
  line(out, "<NiSS_Program index=\"0\" name=\"" + xml_escape(preset_name) + "\" version=\"0.50\">");
  for (const char* l : kHead) {
    // A group of exclusive class c plays in voice group c; each such voice
    // group is its own exclusion group (c - 1), so its notes cut each other off.
    if (std::strcmp(l, "  </Polyphony>") == 0)
      for (int32_t c = 1; c <= exclusive_classes; ++c) {
        line(out, "    <VoiceGroup index=\"" + num(c) + "\" version=\"0.60\">");
        line_v(out, "      ", "name", "Exclusive " + num(c));
        line_v(out, "      ", "mode", "kill_oldest");
        line_v(out, "      ", "preferReleased", "yes");
        line_v(out, "      ", "maxNumVoices", "128");
        line_v(out, "      ", "msFadeTime", "10");
        line_v(out, "      ", "exclusionGroup", num(c - 1));
        line(out, "    </VoiceGroup>");
      }
    line(out, l);
  }
}

void KONTAKT::write_groups_xml(std::string& out, ProgramText& t, const TextSpill& spill) {
  std::vector<EXPORT_ZONE>& export_zones = t.entries;
  const bool each_zone = t.key == "kontaktMode3";
  line(out, "  <Groups>");
  int32_t k = 0;
  // Old group numbers in order; each that has written zones becomes group k
  // as its first zone says.
  std::vector<size_t> order;
  for (size_t i = 0; i < export_zones.size(); ++i)
    if (export_zones[i].write) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return export_zones[a].group < export_zones[b].group; });
  for (size_t o = 0; o < order.size();) {
    const int32_t old = export_zones[order[o]].group;
    const EXPORT_ZONE& e = export_zones[order[o]];
    const TextZone& z = t.zones[order[o]];
    const float* p = e.params;
    std::string name = t.layer_names[size_t(z.layer_name)];
    if (each_zone) name += num(k + 1);
    line(out, "    <NiSS_Group index=\"" + num(k) + "\" name=\"" + name + "\" version=\"0.60\">");
    bool release = false;
    for (int d = 0; d < z.dim_count; ++d) {
      const uint8_t* dim = dimension_entry(t, z, d);
      if (dim[0] == DIM_RELEASE_TRIGGER && dim[1] >= 64) release = true;
    }
    const int32_t vg = SF2::round_int(p[GEN_EXCLUSIVE_CLASS]);
    line(out, "      <Parameters>");
    line_v(out, "        ", "volume", "1.0");
    line_v(out, "        ", "pan", "0.5");
    line_v(out, "        ", "tune", "1.0");
    line_v(out, "        ", "keyTracking", SF2::round_int(p[GEN_SCALE_TUNING]) == 0 ? "no" : "yes");
    line_v(out, "        ", "reverse", "no");
    line_v(out, "        ", "releaseTrigger", release ? "yes" : "no");
    line_v(out, "        ", "releaseTriggerNoteMonophonic", "no");
    line_v(out, "        ", "m_bMuted", "no");
    line_v(out, "        ", "m_bSolo", "no");
    line_v(out, "        ", "m_iRow", "-1");
    line_v(out, "        ", "m_iCol", "-1");
    line_v(out, "        ", "rlsTrigCounter", "0");
    line_v(out, "        ", "output", "0");
    line_v(out, "        ", "midiChannel", "0");
    line_v(out, "        ", "voiceGroup", num(vg > 0 && vg <= kMaxExclusive ? vg : -1));
    line_v(out, "        ", "selectedForEdit", "yes");
    line(out, "      </Parameters>");
    line(out, "      <PlayPosOffset version=\"0.50\"/>");
    line(out, "      <LoopOffset version=\"0.50\"/>");
    line(out, "      <SendLevels version=\"0.50\"/>");
    line(out, "      <GroupStart>");
    write_criteria(out, t, z);
    line(out, "      </GroupStart>");
    line(out, "      <Grain version=\"0.70\"/>");
    const bool flags = z.bypass_flags[0] != 0;
    line(out, "      <Filter version=\"0.70\">");
    line_v(out, "        ", "type", "lp2pole");
    line_v(out, "        ", "executionOrder", "1");
    line_v(out, "        ", "bypass", flags && z.bypass_flags[1] ? "yes" : "no");
    line_v(out, "        ", "cutoff", fixed(map_curve(p[GEN_FILTER_CUTOFF], true), 6));
    line_v(out, "        ", "resonance", fixed(std::min(double(p[GEN_FILTER_Q]) / 12.0, 1.0), 6));
    line(out, "      </Filter>");
    for (const char* fx : {"      <FXCompressor version=\"0.60\"/>", "      <FXInverter version=\"0.60\"/>",
                           "      <FXLoFi version=\"0.60\"/>", "      <FXShaper version=\"0.60\"/>",
                           "      <FXStereo version=\"0.70\"/>", "      <FXDistortion version=\"0.60\"/>"})
      line(out, fx);
    line(out, "      <IntModulators>");
    const bool mod_bypass = flags && z.bypass_flags[2];
    const auto intensity = [&](int slot) { return fixed(std::clamp(double(p[slot]) / 1200.0, -1.0, 1.0), 6); };
    write_modulator(out, 0, "volume", "1", flags && z.bypass_flags[3], p, GEN_VOL_ENV_ATTACK, GEN_VOL_ENV_HOLD,
                    GEN_VOL_ENV_DECAY, GEN_VOL_ENV_RELEASE, p[GEN_VOL_ENV_SUSTAIN]);
    write_modulator(out, 1, "filterCutoff", intensity(GEN_MOD_ENV_TO_FILTER), mod_bypass, p, GEN_MOD_ENV_ATTACK,
                    GEN_MOD_ENV_HOLD, GEN_MOD_ENV_DECAY, GEN_MOD_ENV_RELEASE, p[GEN_MOD_ENV_SUSTAIN] * 0.01);
    write_modulator(out, 2, "pitch", intensity(GEN_MOD_ENV_TO_PITCH), mod_bypass, p, GEN_MOD_ENV_ATTACK,
                    GEN_MOD_ENV_HOLD, GEN_MOD_ENV_DECAY, GEN_MOD_ENV_RELEASE, p[GEN_MOD_ENV_SUSTAIN] * 0.01);
    line(out, "      </IntModulators>");
    line(out, "      <ExtModulators>");
    line(out, "        <NiSS_ExtMod index=\"0\" version=\"0.80\">");
    line_v(out, "          ", "target", "volume");
    line_v(out, "          ", "intensity", "1");
    line_v(out, "          ", "bypass", "no");
    line_v(out, "          ", "delay", "0");
    line_v(out, "          ", "source", "velocity");
    line(out, "        </NiSS_ExtMod>");
    line(out, "        <NiSS_ExtMod index=\"1\" version=\"0.80\">");
    line_v(out, "          ", "target", "pitch");
    line_v(out, "          ", "intensity", "0.16666667");
    line_v(out, "          ", "bypass", "no");
    line_v(out, "          ", "delay", "0");
    line_v(out, "          ", "source", "pitchBend");
    line(out, "        </NiSS_ExtMod>");
    line(out, "      </ExtModulators>");
    line(out, "    </NiSS_Group>");
    // Every written zone of the old group now belongs to group k.
    for (; o < order.size() && export_zones[order[o]].group == old; ++o) export_zones[order[o]].group = k;
    ++k;
    if (spill) spill(out);
  }
  line(out, "  </Groups>");
}

void KONTAKT::write_zones_xml(std::string& out, const ProgramText& t, const TextSpill& spill) {
  line(out, "  <Zones>");
  int32_t n = 0;
  for (size_t i = 0; i < t.entries.size(); ++i) {
    const EXPORT_ZONE& e = t.entries[i];
    if (!e.write) continue;
    const TextZone& z = t.zones[i];
    const float* p = e.params;
    const uint8_t* f = z.fades;
    const auto fade = [](bool on, int v) { return on && v > 0 ? v : 0; };
    const double tune = t.own_fine_tune ? double(z.fine_tune) : 0.0;
    const double pan = std::clamp((double(p[GEN_PAN]) * 10.0 + 500.0) * 0.001, 0.0, 1.0);
    const std::string Z = "        ";
    line(out, "    <NiSS_Zone index=\"" + num(n) + "\" groupIdx=\"" + num(e.group) + "\" version=\"0.60\">");
    line(out, "      <Parameters>");
    line_v(out, Z, "sampleStart", num(z.sample_start));
    line_v(out, Z, "sampleEnd", num(z.sample_end));
    line_v(out, Z, "lowVelocity", num(e.vel_low));
    line_v(out, Z, "highVelocity", num(e.vel_high));
    line_v(out, Z, "lowKey", num(e.key_low));
    line_v(out, Z, "highKey", num(e.key_high));
    line_v(out, Z, "fadeLowVelo", num(fade(f[4] < f[5], f[5] - e.vel_low)));
    line_v(out, Z, "fadeHighVelo", num(fade(f[6] < f[7], e.vel_high - f[6])));
    line_v(out, Z, "fadeLowKey", num(fade(f[0] < f[1], f[1] - e.key_low)));
    line_v(out, Z, "fadeHighKey", num(fade(f[2] < f[3], e.key_high - f[2])));
    line_v(out, Z, "rootKey", num(e.root_key));
    line_v(out, Z, "zoneVolume", fixed(std::exp2(double(p[GEN_ATTENUATION]) / 6.0), 6));
    line_v(out, Z, "zonePan", fixed(pan, 5));
    line_v(out, Z, "zoneTune",
           fixed(std::exp2((double(p[GEN_COARSE_TUNE]) * 100.0 + p[GEN_FINE_TUNE] + tune) / 1200.0), 8));
    line_v(out, Z, "slicerSens", "0");
    line_v(out, Z, "sourceZoneIdx", "-1");
    line_v(out, Z, "sourceZoneSliceIdx", "-1");
    line_v(out, Z, "expandedSliceKey", "-1");
    line_v(out, Z, "origTempo", "-1");
    line_v(out, Z, "mRetriggerInfo.active", "no");
    line_v(out, Z, "mRetriggerInfo.clockCount", "0");
    line_v(out, Z, "mRetriggerInfo.lengthMode", "-1");
    line_v(out, Z, "mRetriggerInfo.bars", "-1");
    line_v(out, Z, "mRetriggerInfo.beats", "-1");
    line_v(out, Z, "mRetriggerInfo.signNominator", "-1");
    line_v(out, Z, "mRetriggerInfo.signDenominator", "-1");
    line(out, "      </Parameters>");
    const char* mode = z.loop_mode;
    if (!mode) {
      line(out, "      <Loops/>");
    } else {
      line(out, "      <Loops>");
      line(out, "        <Loop index=\"0\" version=\"0.60\">");
      line_v(out, "          ", "loopStart", num(z.loop_start));
      line_v(out, "          ", "loopLength", num(int64_t(z.loop_end) - z.loop_start));
      line_v(out, "          ", "loopCount", "0");
      line_v(out, "          ", "mode", mode);
      line_v(out, "          ", "alternatingLoop", "no");
      line_v(out, "          ", "loopTuning", "1");
      line_v(out, "          ", "xfadeLength", "0");
      line(out, "        </Loop>");
      line(out, "      </Loops>");
    }
    line(out, "      <Sample>");
    line_v(out, Z, "file", z.file >= 0 ? std::string_view(t.files[size_t(z.file)]) : std::string_view());
    line(out, "      </Sample>");
    line(out, "    </NiSS_Zone>");
    ++n;
    if (spill) spill(out);
  }
  line(out, "  </Zones>");
}

void KONTAKT::write_program_tail(std::string& out) { line(out, "</NiSS_Program>"); }

KONTAKT::ProgramText KONTAKT::program_text(const SF2& bank, const std::string& key, const std::string& preset_name) {
  ProgramText t;
  t.key = key;
  t.preset_name = preset_name;
  t.own_fine_tune = sample_tune_is_separate(bank.source_format);
  t.entries = std::move(export_zones);
  export_zones.clear();
  const size_t n = t.entries.size();
  t.zones.resize(n);
  t.files.reserve(unique_samples.size());
  for (const KONTAKT_SAMPLE& s : unique_samples) t.files.push_back(xml_escape(s.ref_name));
  // Each layer's name once, the first time an entry of it is met.
  std::vector<int32_t> name_of_layer(bank.layers.size(), -1);
  for (size_t i = 0; i < n; ++i) {
    const EXPORT_ZONE& e = t.entries[i];
    if (!e.write) continue;
    const ZONEDATA& zone = zone_of(bank, e);
    TextZone& z = t.zones[i];
    // The range and loop in order and inside the sample's file.
    const vrlp::formats::HeldSpan range = zone_range(zone, e.sample, false),
                                  loop = zone_loop(zone, bank.samples[size_t(e.sample)], e.sample);
    z.sample_start = range.start;
    z.sample_end = range_end_set(zone, false) ? range.end : 0;
    z.loop_start = loop.start;
    z.loop_end = loop.end;
    z.loop_mode = loop_mode_of(zone);
    // A loop with nothing of it inside the sample is left out: the zone
    // plays as one that does not loop.
    if (loop.held && loop.empty() && z.loop_mode && std::string_view(z.loop_mode) != "oneshot") z.loop_mode = nullptr;
    z.fine_tune = bank.samples[size_t(e.sample)].fine_tune;
    std::copy(std::begin(zone.fades), std::end(zone.fades), z.fades);
    std::copy(std::begin(zone.bypass_flags), std::end(zone.bypass_flags), z.bypass_flags);
    z.dim_count = dimension_count(zone);
    z.dims = int32_t(t.dims.size());
    t.dims.insert(t.dims.end(), &zone.dims[0][0], &zone.dims[0][0] + size_t(z.dim_count) * 10);
    int32_t& name = name_of_layer[size_t(e.layer)];
    if (name < 0) {
      name = int32_t(t.layer_names.size());
      t.layer_names.push_back(xml_escape(get_text(bank.layers[size_t(e.layer)].name)));
    }
    z.layer_name = name;
    const int32_t slot = size_t(e.sample) < export_slots.size() ? export_slots[size_t(e.sample)] : 0;
    if (size_t(slot) < unique_samples.size()) z.file = slot;
  }
  return t;
}

std::string KONTAKT::program_xml(ProgramText& t, const TextSpill& spill) {
  std::string out;
  // The voice groups the groups name: one per exclusive class, up to the
  // 127 a program holds besides its own.
  int32_t classes = 0;
  for (const EXPORT_ZONE& e : t.entries)
    if (e.write) classes = std::max(classes, std::min(SF2::round_int(e.params[GEN_EXCLUSIVE_CLASS]), kMaxExclusive));
  write_program_head(out, t.preset_name, classes);
  write_groups_xml(out, t, spill);
  write_zones_xml(out, t, spill);
  write_program_tail(out);
  return out;
}

namespace {

// The fewest bytes of text a program of the key with groups groups and zones
// zones can take. The text of one and of two groups and zones of no values
// gives what each takes; a number with a point may be written with up to 7
// characters fewer ("inf" for "1.00000000"), and a group's voice group with
// one fewer ("1" for "-1"). Names and sample references add to it.
uint64_t least_text_size(const std::string& key, uint64_t groups, uint64_t zones) {
  const auto least = [&](int g, int z) {
    KONTAKT::ProgramText t;
    t.key = key;
    t.layer_names = {std::string()};
    t.entries.resize(size_t(z));
    t.zones.resize(size_t(z));
    for (int i = 0; i < z; ++i) t.entries[size_t(i)].write = 1, t.entries[size_t(i)].group = std::min(i, g - 1);
    const std::string text = KONTAKT::program_xml(t);
    const auto points = uint64_t(std::count(text.begin(), text.end(), '.'));
    return int64_t(text.size()) - int64_t(7 * points) - g;
  };
  const int64_t one = least(1, 1), zone = least(1, 2) - one, group = least(2, 2) - least(1, 2);
  return uint64_t(std::max<int64_t>(one - zone - group, 0)) + groups * uint64_t(std::max<int64_t>(group, 0)) +
         zones * uint64_t(std::max<int64_t>(zone, 0));
}

// A program this program could not open again: its text larger than the
// Kontakt reader takes.
std::string too_large_text(int32_t language, const std::string& path, const std::string& preset_name, size_t groups,
                           size_t zones, bool fewer_groups_fit) {
  const std::string mb = std::to_string(KONTAKT::MAX_XML >> 20);
  if (language == 1)
    return path + ": preset \"" + preset_name + "\" daje instrument Kontakt, którego tekst miałby ponad " + mb +
           " MB (" + std::to_string(groups) + " grup, " + std::to_string(zones) +
           " stref), więcej niż ten program otwiera; nic nie zapisano. " +
           (fewer_groups_fit ? "Wybierz \"Optymalna konwersja (jedna grupa = powtarzające się strefy)\", która "
                               "tworzy mniej grup, daj presetowi mniej warstw albo przekonwertuj go do innego "
                               "formatu, np. SFZ."
                             : "Daj presetowi mniej warstw albo przekonwertuj go do innego formatu, np. SFZ.");
  return path + ": the preset \"" + preset_name + "\" makes a Kontakt instrument whose text would be larger than " +
         mb + " MB (" + std::to_string(groups) + " groups, " + std::to_string(zones) +
         " zones), more than this program opens; nothing was saved. " +
         (fewer_groups_fit ? "Choose \"Optimal Convert (one group = repeated zones)\", which makes fewer groups, give "
                             "the preset fewer layers, or convert it to another format, such as SFZ."
                           : "Give the preset fewer layers, or convert it to another format, such as SFZ.");
}

// The groups and zones the text of the export's written entries holds.
std::pair<size_t, size_t> groups_and_zones(const std::vector<KONTAKT::EXPORT_ZONE>& entries) {
  std::vector<int32_t> groups;
  for (const KONTAKT::EXPORT_ZONE& e : entries)
    if (e.write) groups.push_back(e.group);
  const size_t zones = groups.size();
  std::sort(groups.begin(), groups.end());
  return {size_t(std::unique(groups.begin(), groups.end()) - groups.begin()), zones};
}

const uint8_t kNkiHeader[36] = {0x5E, 0xE5, 0x6E, 0xB3, 36, 0, 0, 0, 0x50, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                0,    0,    1,    0,    0,  0, 0x6D, 0x46, 0xA4, 0x3F, 0x8C, 0x0A, 1, 0, 0, 0, 0, 0};

std::string zlib_failure(int rc) { return "zlib could not compress the instrument (error " + std::to_string(rc) + ")"; }
}  // namespace

namespace {
// The run's programs compressed on threads of their own, for as long as a
// bank's presets are written.
struct KontaktRun {
  std::unique_ptr<vrlp::formats::DeflatePool> pool;
};

// The pool of the call's conversion when the caller collects files finished
// later and a processor is free; nullptr: the program is finished in the call.
vrlp::formats::DeflatePool* pool_of(const vrlp::formats::WriteInputs& in) {
  if (!in.may_finish_later || !in.run) return nullptr;
  KontaktRun& run = in.run->state<KontaktRun>();
  if (!run.pool) run.pool = std::make_unique<vrlp::formats::DeflatePool>();
  return run.pool->threaded() ? run.pool.get() : nullptr;
}
}  // namespace

bool KONTAKT::write_nki(const vrlp::formats::WriteInputs& in, std::string& path, std::string* error, bool* later) {
  using namespace vrlp::formats;
  const SF2& bank = in.bank;
  if (later) *later = false;
  DeflatePool* pool = later ? pool_of(in) : nullptr;
  const std::string folder = folder_part(path);
  std::string name = vrlp::name_without_extension(bare_name(path));
  const std::string cleaned = clean_name(name);
  // A program still being compressed holds its name as a written file would.
  const auto taken = [&](const std::string& p) { return vrlp::name_taken(p) || (pool && pool->holds(p)); };
  if (taken(path) && path.size() > 4) {
    std::string free;
    for (uint64_t k = 1;; ++k) {
      free = folder + name + "(" + std::to_string(k) + ").nki";
      if (!taken(free)) break;
    }
    path = free;
    in.report.status_bar(1, path);
    in.report.pump();
  }
  clear_export();
  program_path = path;
  mono_halves.assign(std::min<size_t>(bank.sample_count, bank.samples.size()), 0);
  apply_zone_loops(bank, in.preset);
  collect_preset_zones(bank, in.preset);
  mark_unpaired_halves(bank);
  if (in.key == "kontaktStruct") group_by_layer(bank);
  else if (in.key == "kontaktParam") group_by_parameters(bank);

  const bool valid_preset = in.preset >= 1 && size_t(in.preset) < bank.presets.size();
  const std::string preset_name = valid_preset ? get_text(bank.presets[size_t(in.preset)].name) : "";
  const int32_t language = in.options.FLanguage;
  // A text larger than the reader takes is refused before any sample file
  // is written or any text made, where the least it can take says so. Near
  // the limit the text is counted itself, all but its sample references
  // (they are named with the files); one that still grows too large is
  // refused once it is made.
  const auto [groups, zones] = groups_and_zones(export_zones);
  const uint64_t least = least_text_size(in.key, groups, zones);
  const bool near_limit = least > MAX_XML / 8 * 7;
  bool fits = least <= MAX_XML;
  if (fits && near_limit) {
    ProgramText probe = program_text(bank, in.key, preset_name);
    uint64_t size = 0;
    size += program_xml(probe, [&](std::string& t) {
              if (t.size() < (size_t(1) << 15)) return;
              // The last character stays, as the text's own spill leaves it.
              size += t.size() - 1;
              t.erase(0, t.size() - 1);
            }).size();
    // The groups are numbered as the text numbers them, which keeps their order.
    export_zones = std::move(probe.entries);
    fits = size <= MAX_XML;
  }
  // Whether the grouping of equal values would make a text that fits.
  const auto fewer_groups_fit = [&, zones = zones] {
    if (in.key == "kontaktParam") return false;
    std::vector<int32_t> kept;
    for (const EXPORT_ZONE& e : export_zones) kept.push_back(e.group);
    for (size_t i = 0; i < export_zones.size(); ++i) export_zones[i].group = int32_t(i);
    group_by_parameters(bank);
    const bool fit = least_text_size("kontaktParam", groups_and_zones(export_zones).first, zones) <= MAX_XML;
    for (size_t i = 0; i < export_zones.size(); ++i) export_zones[i].group = kept[i];
    return fit;
  };
  if (!fits) {
    const bool advice = fewer_groups_fit();
    clear_export();
    if (error) *error = too_large_text(language, path, preset_name, groups, zones, advice);
    return false;
  }
  const bool late_advice = near_limit && fewer_groups_fit();
  const auto too_large = [language, path, preset_name, late_advice, groups = groups, zones = zones](uint64_t size) {
    return size > KONTAKT::MAX_XML ? too_large_text(language, path, preset_name, groups, zones, late_advice)
                                   : std::string();
  };
  pair_stereo_zones(bank);
  std::vector<uint8_t> header(std::begin(kNkiHeader), std::end(kNkiHeader));
  std::string sample_error;
  if (pool) {
    // The sample files are written here; the text is made from a copy of
    // what it needs and compressed on the run's threads.
    export_samples(in, folder, cleaned, &sample_error);
    if (lost_samples && sample_error.empty()) {
      clear_export();
      return false;
    }
    tell_held_zones(bank, in.report, language, false);
    auto text = std::make_shared<ProgramText>(program_text(bank, in.key, preset_name));
    keep_named_files();
    clear_export();
    const int sample_code = write_error;
    vrlp::Reporter* report = &in.report;
    const auto finish = [=, files = named_files](bool ok, std::vector<uint8_t>& file, int rc, uint64_t text_size) {
      WriteResult r;
      r.path = path;
      r.named_files = files;
      int code = 0;
      if (!ok) {
        r.error = zlib_failure(rc);
      } else if (const std::string refusal = too_large(text_size); !refusal.empty()) {
        r.error = refusal;
      } else if (!sample_error.empty()) {
        // A program naming sample files that are not there is not written.
        r.error = vrlp::formats::program_without_samples(language, path);
        r.system_error = sample_code;
      } else if (!vrlp::io::write_file_atomically(path, file, &code)) {
        r.error = cant_write_text(language, path, vrlp::io::failure_reason(code, language));
        r.system_error = code;
      } else {
        r.ok = true;
        r.written_size = int64_t(file.size());
        report_created(*report, language, "NKI", path, size_t(text_size));
        return r;
      }
      report->status(r.error);
      return r;
    };
    const DeflatePool::Program* program = pool->add(
        std::move(header), path, [text](const TextSpill& spill) { return program_xml(*text, spill); }, finish);
    // A program whose sample files failed is finished now, so the caller
    // hears of the failure after this very file, as it would without threads.
    if (!sample_error.empty()) pool->settle(program);
    *later = true;
    return true;
  }

  // Once the sample files are written (the zones are held inside their
  // frames) the text is made and compressed part by part, on a second
  // thread where a processor is free.
  export_samples(in, folder, cleaned, &sample_error);
  if (lost_samples && sample_error.empty()) {
    clear_export();
    return false;
  }
  tell_held_zones(bank, in.report, language, false);
  TextDeflater deflater(std::move(header), TextDeflater::processor_to_spare());
  std::string rest;
  {
    ProgramText text = program_text(bank, in.key, preset_name);
    rest = program_xml(text, [&](std::string& t) { deflater.spill(t); });
  }
  keep_named_files();
  clear_export();

  std::vector<uint8_t> file;
  int rc = 0;
  if (!deflater.finish(std::move(rest), file, &rc)) {
    if (error) *error = zlib_failure(rc);
    return false;
  }
  if (const std::string refusal = too_large(deflater.text_size()); !refusal.empty()) {
    if (error) *error = refusal;
    return false;
  }
  return commit_program(in, path, file, sample_error, "NKI", size_t(deflater.text_size()), error);
}

namespace vrlp::formats {

WriteResult write_kontakt(const WriteInputs& in) {
  WriteResult r;
  std::string path = in.path;
  kontakt_module().write_error = 0;
  kontakt_module().lost_samples = false;
  kontakt_module().named_files.clear();
  r.ok = kontakt_module().write_nki(in, path, &r.error, &r.later);
  r.lost_samples = !r.ok && kontakt_module().lost_samples && r.error.empty();
  r.path = path;
  if (r.later) return r;
  if (!r.ok) r.system_error = kontakt_module().write_error;
  else r.named_files = kontakt_module().named_files;
  if (auto f = io::FileSource::open(path)) r.written_size = int64_t(f->size());
  return r;
}

std::vector<WriteResult> kontakt_finished_files(ConversionRun& run, bool wait) {
  KontaktRun& state = run.state<KontaktRun>();
  if (!state.pool) return {};
  std::vector<WriteResult> done = state.pool->collect(wait);
  // The threads end with the presets; the next bank decides anew.
  if (wait) state.pool.reset();
  return done;
}

}  // namespace vrlp::formats
