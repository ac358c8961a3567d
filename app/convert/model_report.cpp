/*
 * Turns a loaded bank into tab-separated text, one block per view of its presets, layers, zones
 * and samples. model_report feeds a local Report, which gathers everything in one growing string,
 * runs one callback after each data line and hands the whole text so far to the other after each
 * block. The bank may change during a callback, so the loops test their index against both the
 * stored count and the vector size on every pass, and a line is built completely before it is
 * handed over.
 */
#include "app/convert/model_report.h"

#include "app/convert/texts.h"

namespace vrlp::convert {
namespace {

class Report {
 public:
  // Both callbacks are kept as references, so the functions passed in must outlive the Report; an
  // empty one is skipped.
  Report(const std::function<void()>& after_line, const std::function<void(const std::string&)>& after_section)
      : after_line_(after_line), after_section_(after_section) {}
  // Starts a section; its header is written with its first line only.
  void section(const char* header) {
    header_ = header;
    header_written_ = false;
  }
  // Puts the pending header in front of the first line, so a section without data leaves nothing
  // in the text. The callback comes last, when the line is already complete.
  void line(const std::string& text, bool add_crlf = true) {
    if (!header_written_) {
      out_ += header_;
      header_written_ = true;
    }
    out_ += text;
    if (add_crlf) out_ += "\r\n";
    if (after_line_) after_line_();
  }
  void end_section() {
    if (after_section_) after_section_(out_);
  }
  std::string out_;

 private:
  const std::function<void()>& after_line_;
  const std::function<void(const std::string&)>& after_section_;
  std::string header_;
  bool header_written_ = false;
};

// A sample number outside the bank is what makes a zone show as global here; the zone's own global
// flag is not consulted.
std::string zone_sample_name(const SF2& m, const ZONEDATA& z) {
  if (z.sample < m.sample_count && z.sample < m.samples.size()) return get_text(m.samples[z.sample].output_name);
  return "[global zone]";
}

}  // namespace

ReportBounds model_report_bounds(int client_width, int client_height) {
  return ReportBounds{40, 40, client_width - 80, client_height - 80};
}

std::string model_report(const SF2& m, const std::function<void()>& after_line,
                         const std::function<void(const std::string&)>& after_section) {
  Report r(after_line, after_section);
  // Presets count from 1 and slot 0 is never listed, hence <= here and the start at 1 below;
  // layers, zones and samples count from 0.
  auto presets_ok = [&](uint32_t p) { return p <= m.preset_count && p < m.presets.size(); };
  auto layers_ok = [&](uint32_t i) { return i < m.layer_count && i < m.layers.size(); };
  auto zones_ok = [&](uint32_t i) { return i < m.zone_count && i < m.zones.size(); };
  auto samples_ok = [&](uint32_t i) { return i < m.sample_count && i < m.samples.size(); };

  r.section("===================== PRESETS ====================\r\n");
  for (uint32_t p = 1; presets_ok(p); ++p) {
    const PRESETDATA& pr = m.presets[p];
    std::string head = format("%u:\t%s", p, get_text(pr.name).c_str());
    // Number and name share 30 bytes, so a long name does not push the later columns away: "12:\t"
    // takes four and leaves 26 for the name.
    if (head.size() > 30) head.resize(30);
    r.line(head + format("\t%3i  %3i  %3i  \t", pr.program, pr.bank, pr.keygroup_count) +
           format("\tkeyswitch = %i (%i-%i) \t", pr.has_keyswitch, pr.keyswitch_low, pr.keyswitch_high) + pr.layer_list);
  }
  r.end_section();

  r.section("====================== LAYERS ====================\r\n");
  for (uint32_t i = 0; layers_ok(i); ++i)
    r.line(format("%04X:\t%s\t", i, get_text(m.layers[i].name).c_str()) + m.layers[i].zone_list);
  r.end_section();

  r.section("----------------- layers articulations -----------------\r\n");
  for (uint32_t i = 0; layers_ok(i); ++i) {
    const LAYERDATA& l = m.layers[i];
    std::string s = format("%u:\t%s", i, get_text(l.name).c_str());
    auto set = [&](int g) { return l.gen_set[g] != 0; };
    // A range holds its low end in the low byte and its high end in the high byte: keys 36 to 60
    // are 60 * 256 + 36 = 15396 and print as [3c24]. An unset value prints --- so that the columns
    // stay in place.
    s += set(GEN_KEY_RANGE) ? format("\t[%04x]", uint16_t(l.gens[GEN_KEY_RANGE])) : "\t---";
    s += set(GEN_VEL_RANGE) ? format("\t[%04x]", uint16_t(l.gens[GEN_VEL_RANGE])) : "\t---";
    for (int g : {GEN_INSTRUMENT, GEN_ROOT_KEY, GEN_PAN}) s += set(g) ? format("\t%x  %i", g, l.gens[g]) : "\t---";
    // In SoundFont numbering 17, 41, 43, 44 and 58 are pan, instrument, key range, velocity range
    // and root key, which already have their columns; the others follow only when set.
    for (int j = 0; j < 60; ++j)
      if (set(j) && j != 17 && j != 41 && j != 43 && j != 44 && j != 58) s += format("\t[%x] %i", j, l.gens[j]);
    r.line(s);
  }
  r.end_section();

  r.section("====================== ZONES =====================\r\n");
  for (uint32_t i = 0; zones_ok(i); ++i) {
    const ZONEDATA& z = m.zones[i];
    std::string s = format("%08X:\t%s", i, zone_sample_name(m, z).c_str());
    auto set = [&](int g) { return z.gen_set[g] != 0; };
    s += set(GEN_KEY_RANGE) ? format("\t[%x]", SF2::round_int(z.gens[GEN_KEY_RANGE])) : "\t---";
    s += set(GEN_VEL_RANGE) ? format("\t[%x]", SF2::round_int(z.gens[GEN_VEL_RANGE])) : "\t---";
    s += set(GEN_SAMPLE_ID) ? format("\t%x  0x%X", GEN_SAMPLE_ID, SF2::round_int(z.gens[GEN_SAMPLE_ID])) : "\t---";
    for (int g : {GEN_ROOT_KEY, GEN_PAN}) s += set(g) ? format("\t%x  %.4f", g, double(z.gens[g])) : "\t---";
    // Leaves out 53, the sample number, instead of 41, since a zone has a sample column where a
    // layer has an instrument column.
    for (int j = 0; j < 60; ++j)
      if (set(j) && j != 17 && j != 43 && j != 44 && j != 53 && j != 58) s += format("\t[%x] %.4f", j, double(z.gens[j]));
    r.line(s);
  }
  r.end_section();

  auto zone_head = [&](uint32_t i) { return format("%08X:\t%20s", i, zone_sample_name(m, m.zones[i]).c_str()); };

  r.section("====================== SAMPLE START ZONES =====================\r\n");
  for (uint32_t i = 0; zones_ok(i); ++i) {
    const ZONEDATA& z = m.zones[i];
    r.line(zone_head(i) +
           format("\t ON=%i  start=%i  start_oryg=%i", z.start_override_set, z.start_override, z.start_override_at_load) +
           format("\t ON=%i  koniec=%i  koniec_oryg=%i", z.end_override_set, z.end_override, z.end_override_at_load) +
           format("\t gstereo = %i", z.giga_channel) + format("\t loop[0] = %i, loop[1] = %i", z.loop_start, z.loop_end));
  }
  r.end_section();

  r.section("====================== DIMENSION ZONES =====================\r\n");
  for (uint32_t i = 0; zones_ok(i); ++i) {
    const ZONEDATA& z = m.zones[i];
    std::string s = zone_head(i);
    // Keeps the index into dims below 20: a count of -1 gives no entries and 25 gives 20. A zone
    // without dimensions still gets its line.
    const int n = z.dim_count < 0 ? 0 : z.dim_count > 20 ? 20 : z.dim_count;
    for (int d = 0; d < n; ++d) {
      const uint8_t* b = z.dims[d];
      s += format("\t ctrl%02X %i-%i %i (%i)  fade=[%i,%i,%i,%i]  invert=%i  [robin_length=%i]", b[0], b[1], b[2], b[3],
                  b[4], b[5], b[6], b[7], b[8], b[9], z.round_robin_length);
    }
    r.line(s);
  }
  r.end_section();

  r.section("====================== CROSSFADE ZONES =====================\r\n");
  for (uint32_t i = 0; zones_ok(i); ++i) {
    const ZONEDATA& z = m.zones[i];
    // Unpacks both ranges whether or not they are set. For 15396, the low key is 15396 & 127 = 36
    // and the high key 15396 / 256 = 60.
    const int32_t k = SF2::round_int(z.gens[GEN_KEY_RANGE]), v = SF2::round_int(z.gens[GEN_VEL_RANGE]);
    const uint8_t* f = z.fades;
    r.line(zone_head(i) +
           format("\t key= %i-%i vel= %i-%i \t velin= %i-%i, velout= %i-%i, keyin= %i-%i, keyout= %i-%i  key_invert=%i  vel_invert=%i",
                  k & 127, k / 256, v & 127, v / 256, f[4], f[5], f[6], f[7], f[0], f[1], f[2], f[3], z.key_invert,
                  z.vel_invert));
  }
  r.end_section();

  r.section("====================== GIGA MOD-WHEEL =====================\r\n");
  for (uint32_t i = 0; zones_ok(i); ++i) {
    const ZONEDATA& z = m.zones[i];
    // The format string brings its own line end, so line is told not to add one; otherwise a blank
    // line would follow each zone.
    r.line(zone_head(i) + format("\t %i-%i-%i-%i mode %i\r\n", z.crossfade[0], z.crossfade[1], z.crossfade[2],
                                 z.crossfade[3], z.crossfade_controller),
           false);
  }
  r.end_section();

  r.section("====================== SAMPLES ===================\r\n");
  for (uint32_t i = 0; samples_ok(i); ++i) {
    const SAMPLEDATA& s = m.samples[i];
    r.line(format("%04X:\t%s", i, get_text(s.output_name).c_str()) +
           format("\tbits=%02i   wFormatTag=%i \tnote=%i \tfcents=%+.1f \tloops=%i \tloop=%i-%i", s.bits, s.encoding,
                  s.root_key, double(s.fine_tune), s.loop_mode, s.loop_start, s.loop_end) +
           format("\t chn=%i\ttstereo=%i\ttype=%i\tlinked=%-3i", s.channels, s.interleaved, s.stereo_role, s.partner) +
           format("\t size = %li", long(s.data_bytes)) + format("\t xfade = %i", s.xfade_length) +
           format("\t gstereo = %i", s.stereo_wave) + format("\t idx = %i", s.writer_scratch[5]) +
           format("\t st=%i st=%i kon=%i kon=%i", s.start_marker, s.start_marker_at_load, s.end_marker,
                  s.end_marker_at_load));
  }
  r.end_section();

  r.section("====================== SAMPLES AUDIO PATHS ===================\r\n");
  for (uint32_t i = 0; samples_ok(i); ++i)
    r.line(format("%04X:\t%s", i, get_text(m.samples[i].output_name).c_str()) +
           format("\t'%s'", m.samples[i].source_path.c_str()));
  r.end_section();
  return r.out_;
}

}  // namespace vrlp::convert
