/*
 * Writes samples of a bank as separate audio files, along two routes that meet in export_sample.
 * For a picked sample or selection, export_current_sample marks samples in a private copy of the
 * bank, asks where to save, and run_export_job writes the marked ones. In a conversion,
 * export_all_samples marks one preset at a time and export_marked_samples writes what is marked.
 * The routes share the export marks, which must be set before a writing loop starts, and
 * env.outcome, whose written count tells the loops whether a file was really produced.
 */
#include "app/convert/sample_export.h"

#include <charconv>
#include <cstdio>
#include <type_traits>

#include "app/convert/dest_keys.h"
#include "app/convert/driver.h"
#include "app/convert/names.h"
#include "app/convert/texts.h"
#include "app/form_state.h"
#include "model/io/byte_source.h"
#include "model/text_printf.h"
#include "platform/host.h"

namespace vrlp::convert {
namespace {

bool valid_preset(const SF2& m, uint32_t p) { return p >= 1 && p <= m.preset_count && p < m.presets.size(); }
bool valid_sample(const SF2& m, uint32_t s) { return s < m.sample_count && s < m.samples.size(); }

// An entry is eight hex digits plus one separator, hence the step of 9: "0000000A 00000010" gives
// 10 and 16. A tail shorter than eight characters is ignored, and an entry that does not read as
// hex is skipped.
std::vector<uint32_t> tokens_of_selection(const std::string& selection) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 8 <= selection.size(); i += 9) {
    unsigned v = 0;
    if (std::sscanf(selection.substr(i, 8).c_str(), "%8x", &v) == 1) out.push_back(v);
  }
  return out;
}

// Name of a sample in the export window's loop.
std::string window_name(const SF2& m, uint32_t i) {
  const SAMPLEDATA& s = m.samples[i];
  if (const formats::FormatDescriptor* f = formats::find_format(m.source_format); f && f->export_name)
    return safe_component(f->export_name(s));
  return safe_component(trim_right(get_text(s.name)));
}

// What a sample file of sample i holds: its bank, the sample and the values
// a preset may give it (root key) or the user may have edited. Two presets
// that use a sample alike would otherwise write the same file twice.
std::string exported_content(const TForm1State& form, const SF2& m, uint32_t i) {
  const SAMPLEDATA& s = m.samples[i];
  // "%d|%u|%d|%.6g|%d|%d|%d|%.6g|" of the values, as printf would make it.
  std::string key;
  key.reserve(form.FBankPath.size() + s.edit_script.size() + 96);
  key += form.FBankPath;
  key += '|';
  char text[64];
  // Only a double takes the six-digit branch, which is why the callers cast; a float would be
  // printed in its shortest form instead. Sample 5 of bank 2 with root key 60, tune 0, loop mode
  // 1, loop 100 to 2000 and rate 44100 adds "2|5|60|0|1|100|2000|44100|".
  const auto put = [&](auto v) {
    std::to_chars_result r;
    if constexpr (std::is_same_v<decltype(v), double>)
      r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
    else
      r = std::to_chars(text, text + sizeof text, v);
    key.append(text, r.ptr);
    key += '|';
  };
  put(int(form.FBankIndex)), put(i), put(int(s.root_key)), put(double(s.fine_tune));
  put(int(s.loop_mode)), put(int(s.loop_start)), put(int(s.loop_end)), put(double(s.rate));
  // The free text comes last, so a "|" inside it cannot shift the fields before it.
  key += s.edit_script;
  return key;
}

}  // namespace

// Passes value down from the preset to its layers, their zones and the samples these use, so 1
// marks and 0 unmarks. A reference that points outside the bank is skipped and the rest still
// count. Marks of other presets stay, so a fresh set needs clear_export_marks first.
void mark_preset_for_export(SF2& m, uint32_t preset, uint8_t value) {
  if (!valid_preset(m, preset)) return;
  PRESETDATA& p = m.presets[preset];
  p.export_mark = value;
  for (int l : reflist::layers_in(p.layer_list)) {
    if (l < 0 || uint32_t(l) >= m.layer_count || size_t(l) >= m.layers.size()) continue;
    LAYERDATA& layer = m.layers[size_t(l)];
    layer.export_mark = value;
    for (int z : reflist::zones_in(layer.zone_list)) {
      if (z < 0 || uint32_t(z) >= m.zone_count || size_t(z) >= m.zones.size()) continue;
      ZONEDATA& zone = m.zones[size_t(z)];
      zone.written = value;
      if (!valid_sample(m, zone.sample)) continue;
      SAMPLEDATA& s = m.samples[zone.sample];
      s.export_mark = value;
      // A stereo half brings its partner along even when no zone of the preset refers to it.
      if ((s.stereo_role == SAMPLE_RIGHT || s.stereo_role == SAMPLE_LEFT) && s.has_partner(m.sample_count) &&
          size_t(s.partner_index()) < m.samples.size())
        m.samples[size_t(s.partner_index())].export_mark = value;
    }
  }
}

// zones_too decides whether the zones' written marks go as well; export_all_samples keeps them, so
// they add up over the presets.
void clear_export_marks(SF2& m, bool zones_too) {
  for (uint32_t p = 1; p <= m.preset_count && p < m.presets.size(); ++p) m.presets[p].export_mark = 0;
  for (uint32_t l = 0; l < m.layer_count && l < m.layers.size(); ++l) m.layers[l].export_mark = 0;
  for (uint32_t s = 0; s < m.sample_count && s < m.samples.size(); ++s) m.samples[s].export_mark = 0;
  if (zones_too)
    for (uint32_t z = 0; z < m.zone_count && z < m.zones.size(); ++z) m.zones[z].written = 0;
}

// Overwrites the samples' own root keys in the bank and does not restore them. When several zones
// of the preset give a key to one sample, the last in list order wins. Global layers and global
// zones are passed over.
void apply_zone_root_keys(SF2& m, uint32_t preset) {
  if (!valid_preset(m, preset)) return;
  for (int l : reflist::layers_in(m.presets[preset].layer_list)) {
    if (l < 0 || uint32_t(l) >= m.layer_count || size_t(l) >= m.layers.size() || m.layers[size_t(l)].global) continue;
    for (int z : reflist::zones_in(m.layers[size_t(l)].zone_list)) {
      if (z < 0 || uint32_t(z) >= m.zone_count || size_t(z) >= m.zones.size()) continue;
      const ZONEDATA& zone = m.zones[size_t(z)];
      if (zone.global || !valid_sample(m, zone.sample) || !zone.gen_set[GEN_ROOT_KEY]) continue;
      m.samples[zone.sample].root_key = int16_t(SF2::round_int(zone.gens[GEN_ROOT_KEY]));
    }
  }
}

// Returns what env.wrote makes of the writer's result, and true for a sample that is skipped. The
// loops in run_export_job and export_marked_samples do not use it; they compare
// env.outcome.written before and after the call.
bool export_sample(ConvertEnv& env, SF2& m, const std::string& path, uint32_t index, bool replace_existing) {
  env.form.StopPlayback();
  env.ops.release_audition(env.form);
  if (!valid_sample(m, index)) return true;
  SAMPLEDATA& s = m.samples[index];
  if (formats::is_loose_audio(m.source_format) && s.encoding != 1 && s.encoding != 3) return true;
  // Kept to be put back at the end, so that loop points changed while fetching or writing do not
  // stay in the bank.
  const int32_t loop_start = s.loop_start, loop_end = s.loop_end;
  const std::string& key = env.form.FDestFormat;
  const DestKey* dk = find_dest_key(key);
  // The sample's audio for the writer, held only while this sample is written.
  SAMPLEBUFFERS writer_buffers;
  const bool fetched = !dk || !dk->fetches_own_audio;
  if (fetched)
    env.ops.fetch_sample_for_writer(m, env.form, &env.extras.flac_damage_said, uint16_t(index), s.channels,
                                    dk ? dk->sample_depth : 0, writer_buffers);
  env.pump();
  bool go_on = true;
  if (is_sample_key(key) && env.writers.has(key)) {
    WriterCall call;
    call.key = key;
    call.bank_index = env.form.FBankIndex;
    call.path = path;
    call.sample = int32_t(index);
    // The call only points at the local buffers, so the writer must be finished with them when
    // write returns.
    if (fetched) call.audio = &writer_buffers;
    call.replace_existing = replace_existing;
    call.run = &env.run;
    call.flac_damage_said = &env.extras.flac_damage_said;
    go_on = env.wrote(env.writers.write(m, env.form, call));
  }
  m.samples[index].loop_start = loop_start;
  m.samples[index].loop_end = loop_end;
  return go_on;
}

// "%s (%i samples)"; in Polish "%s (%i próbek)", the noun in the form the
// count asks for ("3 próbki").
static std::string count_caption(const std::string& caption, int count, bool pl) {
  if (!pl) return format("%s (%i samples)", caption.c_str(), count);
  return format("%s (%i %s)", caption.c_str(), count, polish_count_noun(count, "próbka", "próbki", "próbek"));
}

// Returns how many marked samples were attempted, failures included. window may be null, which
// leaves out captions, progress and cancelling through the window.
int run_export_job(ConvertEnv& env, SF2& m, const ExportJob& job, IExportWindow* window) {
  const io::OpenFileScope files;
  FailureWatch failures(env);
  const bool pl = env.form.FLanguage == 1;
  std::string caption = pl ? "Eksport do" : "Export...";
  if (job.count > 1) caption = count_caption(caption, job.count, pl);
  if (window) {
    window->set_caption(caption);
    window->set_sample_text("");
    window->set_progress(0);
  }
  int k = 0;
  bool cancelled = false;
  const int written_before = env.outcome.written;
  for (uint32_t i = 0; i < m.sample_count && i < m.samples.size(); ++i) {
    if ((window && window->cancelled()) || env.outcome.stopped) {
      cancelled = true;
      break;
    }
    if (!m.samples[i].export_mark) continue;
    // Several samples may share a name (or come from different folders):
    // each gets its own file.
    const std::string target = job.count == 1 ? job.folder + job.file_name
                                              : env.outcome.names.first_free(job.folder, window_name(m, i), job.ext);
    if (window) {
      window->set_progress(job.count > 0 ? int(int64_t(k) * 1000 / job.count) : 0);
      window->set_sample_text(get_text(m.samples[i].name));
      window->set_file_text(target);
    }
    // One sample to a name the user chose: replacing a file there was confirmed.
    const int written = env.outcome.written;
    export_sample(env, m, target, i, job.count == 1 && job.replace_confirmed);
    // A name becomes taken only when its file was written; after a failure the next sample may
    // still use it.
    if (env.outcome.written > written) env.outcome.names.taken(target);
    env.pump();
    ++k;
  }
  if (window) {
    if (!cancelled) window->set_progress(1000);
    const std::string summary =
        env.failure_summary(env.outcome.written - written_before, cancelled || env.outcome.stopped);
    if (!summary.empty()) window->set_caption(summary);
    // The window ends on what it wrote, not on the last sample's name.
    window->show_summary(summary.empty() ? env.written_summary(env.outcome.written - written_before) : summary);
    window->finish();
  }
  return k;
}

// Returns true once the export has run or was handed to the export window, whatever came of it. It
// returns false when no usable destination or current sample is set, or when the user backs out of
// a dialog.
bool export_current_sample(ConvertEnv& env, const std::function<std::vector<uint32_t>()>& listed_samples,
                           const std::function<void(SF2& bank, const ExportJob&)>& show_export_window) {
  TForm1State& form = env.form;
  const SF2& user = env.user_bank;
  form.StopPlayback();
  env.ops.release_audition(form);
  // A key that only one source can give is forgotten for any other.
  if (const DestKey* k = find_dest_key(form.FDestFormat);
      k && k->needs_source != SOURCE_NONE && user.source_format != k->needs_source)
    form.FDestFormat.clear();
  const std::string key = form.FDestFormat;
  if (key.empty()) {
    env.message(text_slot(form, 222), MB_OK | MB_ICONINFORMATION);
    return false;
  }
  if (!is_sample_key(key)) {
    // Which destinations export a sample, named after the refusal.
    env.message(text_slot(form, 223) + (form.FLanguage == 1
                                            ? "\r\nPojedynczy sampel eksportują cele WAV, AIFF, FLAC i MPC."
                                            : "\r\nA single sample is exported to the WAV, AIFF, FLAC and MPC destinations."),
                MB_OK | MB_ICONINFORMATION);
    return false;
  }
  const uint16_t cur = uint16_t(form.FCurSample);
  if (user.sample_count == 0 || cur >= user.sample_count || cur >= user.samples.size()) return false;

  // The export marks its samples in a bank of its own.
  SF2 own = user;
  // The copy ends with this function, so show_export_window must be finished with this reference
  // when it returns.
  SF2& m = own;

  const std::string ext = sample_key_extension(key);
  std::string proposal = formats::is_loose_audio(m.source_format) ? get_text(m.samples[cur].output_name)
                                                                   : get_text(m.samples[cur].name);
  proposal = safe_component(trim_right(proposal));
  if (form.FExportCaller == 1) proposal.clear();
  proposal += ext;
  // SaveDialogRules::begin_init reads this flag to enable the file-name field; it is cleared below
  // when several samples go out.
  form.FSingleOutputFile = 1;

  for (uint32_t i = 0; i < m.sample_count && i < m.samples.size(); ++i) m.samples[i].export_mark = 0;
  m.samples[cur].export_mark = 1;
  ExportJob job;
  job.count = 1;
  const std::vector<uint32_t> picked =
      form.FExportCaller == 1 ? (listed_samples ? listed_samples() : std::vector<uint32_t>()) : tokens_of_selection(form.FSelection);
  // The current sample stays marked and the picked ones join it. Counting marks instead of picks
  // drops duplicates and invalid numbers: current sample 3 with picks 3, 5 and 5 gives a count of
  // 2.
  if (!picked.empty() || form.FExportCaller == 1) {
    for (uint32_t i : picked)
      if (valid_sample(m, i)) m.samples[i].export_mark = 1;
    job.count = 0;
    for (uint32_t i = 0; i < m.sample_count && i < m.samples.size(); ++i) job.count += m.samples[i].export_mark;
  }

  SaveDialogRequest req;
  const bool pl = form.FLanguage == 1;
  req.title = text_slot(form, 192);
  if (job.count > 1) req.title = count_caption(req.title, job.count, pl);
  // Several samples are written under their own names: the dialog asks for
  // the folder they go to, not for a file name it would not use.
  const bool several = job.count > 1;
  if (several) form.FSingleOutputFile = 0;
  // The file type of a sample file is the one the double click offers.
  const DestKey* dk = find_dest_key(key);
  req.filter = dk->tree_filter ? dk->tree_filter : dk->filter;
  req.pattern = dk->tree_pattern ? dk->tree_pattern : dk->pattern;
  req.default_ext = ext.substr(1);
  req.initial_folder = first_dialog_folder(form);
  req.file_name = several ? std::string() : proposal;
  req.file_name_enabled = !several;
  req.folder_only = several;
  req.dialog_template = dk->dialog_template;
  std::string chosen;
  if (!env.dialog || !env.dialog->run(req, chosen)) return false;

  job.ext = ext;
  if (several) {
    job.folder = with_slash(chosen);
    form.FLastDir = job.folder;
  } else {
    job.folder = with_slash(folder_part(chosen));
    job.file_name = file_part(chosen);
    // Comes before the existence test, which must see the final name: for ".wav", "Snare.v2"
    // becomes "Snare.v2.wav".
    if (extension_of(job.file_name) != ext) job.file_name += ext;
    form.FLastDir = job.folder;
  }
  // Several samples need no question, because run_export_job looks for a free name for each.
  if (!several && path_exists(job.folder + job.file_name)) {
    const int answer = message_box(format(text_slot(form, 144).c_str(), job.file_name.c_str()), req.title,
                                   MB_YESNO | MB_ICONWARNING);
    if (answer == IDNO) return false;
    job.replace_confirmed = true;
  }
  if (show_export_window) show_export_window(m, job);
  else run_export_job(env, m, job, nullptr);
  return true;
}

void export_marked_samples(ConvertEnv& env, SF2& m, const std::string& path, const std::string& ext,
                           uint32_t preset) {
  Bars& bars = env.bars;
  const std::string folder = with_slash(folder_part(path));
  // Counted with the same condition as the loop below, so total is above 0 wherever it divides,
  // and k reaches total unless the run is cancelled.
  int total = 0;
  for (uint32_t i = 0; i < m.sample_count && i < m.samples.size(); ++i)
    if (m.samples[i].export_mark && m.samples[i].stereo_role != SAMPLE_RIGHT) ++total;
  // Has to come before the loop, because both the content key and the output name read root_key.
  apply_zone_root_keys(m, preset);
  int k = 0;
  for (uint32_t i = 0; i < m.sample_count && i < m.samples.size(); ++i) {
    if (!m.samples[i].export_mark || m.samples[i].stereo_role == SAMPLE_RIGHT) continue;
    ++k;
    // Exported zone by zone, but a file this run already wrote is not written again.
    const std::string content = exported_content(env.form, m, i);
    if (env.outcome.exported.count(content)) continue;
    const std::string out = make_output_name(env.form, m, env.banks, i, preset, folder, ext, &env.outcome.names);
    const std::string shown = safe_component(output_stem(env.form, m, i, preset));
    env.status(format(text_slot(env.form, 255).c_str(), k, shown.c_str()));
    env.item_caption(get_text(m.samples[i].name));
    env.set_file_text(out);
    const int written = env.outcome.written;
    export_sample(env, m, out, i, false);
    // Only a written sample is remembered, so one that failed can be tried again for a later
    // preset.
    if (env.outcome.written > written) {
      env.outcome.names.taken(out);
      env.outcome.exported.insert(content);
    }
    // Places the progress inside this preset's slice of the bank bar: with step_base 250,
    // step_span 250 and 1 of 2 samples done, it stands at 375.
    bars.bank = int32_t(int64_t(k) * bars.step_span / total + bars.step_base);
    bars.sample = int32_t(int64_t(k) * 1000 / total);
    bars.show();
    env.pump();
    if (env.cancelled()) break;
  }
}

// folder must end in "/", or folder_part in export_marked_samples would cut off its last level.
void export_all_samples(ConvertEnv& env, SF2& m, const std::string& folder, const std::string& ext) {
  Bars& bars = env.bars;
  // Read before the loop, because the loop overwrites the bar fields they come from.
  const uint32_t base = uint32_t(bars.bank), span = uint32_t(bars.step_span);
  const uint32_t n = m.preset_count;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = i + 1;
    // Each preset starts from cleared sample marks; otherwise the samples of earlier presets would
    // be taken along under this one.
    clear_export_marks(m, false);
    mark_preset_for_export(m, p, 1);
    bars.bank = bars.step_base = int32_t(base + i * span / n);
    // Taking the next start minus this one leaves no rounding gap: three presets over a span of
    // 1000 get 333, 333 and 334.
    bars.step_span = int32_t(base + (i + 1) * span / n - uint32_t(bars.step_base));
    bars.sample = 0;
    bars.show();
    const std::string name = p < m.presets.size() ? get_text(m.presets[p].name) : std::string();
    env.bank_caption(name);
    env.pump();
    const std::string path = folder + safe_component(name) + ext;
    // After a cancel the remaining presets still move the bar and the caption on, but write
    // nothing.
    if (env.cancelled()) continue;
    if (is_sample_extension(ext)) export_marked_samples(env, m, path, ext, p);
  }
}

}  // namespace vrlp::convert
