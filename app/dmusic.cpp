/*
 * Plays a preset by writing it as a temporary DLS file, loading that into the software synthesiser
 * and sending it short MIDI messages. A load opens the port if needed, changes the user's bank for
 * the writer, restores it, then loads and deletes the file. The writer pumps window messages, so
 * requests can arrive in the middle of a load: busy guards against nesting, next_preset holds a
 * later request and release_pending a later release. Messages are sent on only once loaded is set
 * and the synthesiser confirms its port, collection and instrument.
 */
#include "app/dmusic.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/audition/audition_bank.h"
#include "app/convert/sample_export.h"
#include "app/form_state.h"
#include "formats/dls_giga/dls.h"
#include "formats/wiring.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "model/snapshot.h"
#include "model/stereo.h"
#include "model/temp_folder.h"
#include "model/text_printf.h"
#include "platform/host.h"
#include "platform/random_id.h"
#include "platform/reporter.h"
#include "platform/synth/soft_synth.h"

namespace syn = vrlp::synth;

DMUSIC dmusic;

namespace {

// Collections above this size show the progress panel while they are written.
constexpr int64_t kProgressBytes = 10485760;

// The DLS writer's progress and message pump, into the audition's panel.
class AuditionReporter final : public vrlp::Reporter {
 public:
  AuditionReporter(IDMusicWindow* window, int samples, bool panel)
      : window_(window), samples_(samples), panel_(panel) {}
  void status(const std::string&) override {}
  int message(const std::string& text, const std::string& caption, int flags) override {
    return vrlp::message_box(text, caption, flags);
  }
  bool has_progress() const override { return false; }
  // The writer sees an abort through this shared flag, which download_preset clears before and
  // after each write.
  bool cancelled() const override { return DLS::abort_audition != 0; }
  void sample_progress(int per_mille) override {
    // Scales thousandths to the bar's range of samples: 500 of 1000 with 25 samples moves it to
    // 12. The product is taken in 64 bits so that it cannot overflow.
    if (panel_ && window_) window_->progress(int(int64_t(per_mille) * samples_ / 1000));
  }
  void status_bar(int, const std::string&) override {}
  size_t status_count() const override { return 0; }
  void clear_status() override {}
  void pump() override {
    if (window_) window_->pump();
  }

 private:
  IDMusicWindow* window_;
  int samples_;
  bool panel_;
};

}  // namespace

// The random id goes into the name of the temporary file, so it is made once and kept for the
// object's lifetime.
DMUSIC::DMUSIC() { vrlp::make_random_id(run_id); }

DMUSIC::~DMUSIC() {
  // The program's own port dies with the program; only the file is ours to remove.
  if (!dls_path.empty()) {
    std::error_code ec;
    // The error code overload does not throw when the file is already gone, as it is after a load
    // that reached the synthesiser.
    std::filesystem::remove(dls_path, ec);
  }
}

syn::SoftSynth& DMUSIC::port() {
  if (!synth) synth = &syn::soft_synth();
  return *synth;
}

bool DMUSIC::init() {
  syn::SoftSynth& s = port();
  if (s.has_port()) return true;
  std::string list = "ERROR:\r\nDirectX Synth port not found:\r\n\r\n";
  int found = -1;
  for (uint32_t i = 0; i < 256 && i < s.port_count(); ++i) {
    syn::PortCaps caps;
    if (!s.port_caps(i, caps)) continue;
    // Eight bytes are enough because the loop stops at 256 ports: the longest text, "255: ", takes
    // six with its terminator.
    char head[8];
    std::snprintf(head, sizeof head, "%02i: ", int(i));
    list += head + caps.description + "\r\n";
    const uint32_t need = syn::kPortSoftwareSynth | syn::kPortDls | syn::kPortDls2;
    // Takes the first port that has all three flags and is not external; the loop goes on only to
    // complete the list for the error box.
    if (found < 0 && (caps.flags & need) == need && !(caps.flags & syn::kPortExternal)) found = int(i);
  }
  if (found < 0) {
    if (window) window->message(list, vrlp::MB_OK | vrlp::MB_ICONWARNING);
    return false;
  }
  const uint32_t code = s.create_port(uint32_t(found), 64, 44100);
  if (code != syn::DM_OK) {
    report_error(code, "DirectMusic: CreatePort");
    return false;
  }
  return s.has_port();
}

void DMUSIC::download_preset(int32_t n) {
  dls_ready = 0;
  if (n == 0 || !form || !bank) return;
  if (window) window->show_loading_caption();
  TForm1State& f = *form;
  SF2& model = *bank;
  restore_resampled_sample(model, f);
  // From here on the model is changed for the writer, so every way out must call restore_model, as
  // the refusal below and the end of the method do.
  snapshot_model(f.FModelSnapshot, model, f);
  if (std::string refusal; !split_stereo_for_destination(model, f.FDestFormat, 1, &refusal)) {
    restore_model(f.FModelSnapshot, model, f);
    if (window) window->message(refusal, vrlp::MB_OK | vrlp::MB_ICONERROR);
    return;
  }
  vrlp::convert::clear_export_marks(model, false);
  // Presets count from 1, so n indexes the vector directly. The new numbers last only until
  // restore_model.
  if (n > 0 && uint32_t(n) <= model.preset_count && size_t(n) < model.presets.size()) {
    PRESETDATA& p = model.presets[size_t(n)];
    p.bank = 0;
    p.program = 0;
    p.drum = 0;
  }
  vrlp::convert::mark_preset_for_export(model, uint32_t(n), 1);

  // Counts the marked samples as the end of the progress bar and adds up their bytes. Exactly
  // 10485760 bytes still shows no panel; one more does.
  int marked = 0;
  int64_t bytes = 0;
  for (uint32_t i = 0; i < model.sample_count && i < model.samples.size(); ++i)
    if (model.samples[i].export_mark) {
      ++marked;
      bytes += model.samples[i].data_bytes;
    }
  const bool panel = bytes > kProgressBytes;
  if (panel && window) window->show_progress(marked);
  DLS::abort_audition = 0;

  std::string error;
  const std::string folder = vrlp::private_temp_folder(&error);
  if (folder.empty()) {
    if (window) window->message(error, vrlp::MB_OK | vrlp::MB_ICONERROR);
  } else {
    dls_path = folder + vrlp::audition::dls_file_name(run_id);
    AuditionReporter reporter(window, marked, panel);
    FetchContext fetch(f, flac_damage_said);
    fetch.report = &reporter;
    vrlp::formats::ModelSamples samples(model, fetch);
    vrlp::formats::WriteInputs in{model, f,  "dlsBank", dls_path, f.FBankIndex, 0, -1, false, 0, 0,
                                  "",    "", true,      samples,  reporter};
    in.flac_damage_said = flac_damage_said;
    GIGA own_ids;
    const vrlp::formats::WriteResult r = DLS().write(in, ids ? *ids : own_ids);
    // An aborted write leaves dls_ready at 0 and shows no message; a failure without an abort
    // shows the writer's text, if there is one.
    if (r.ok && !DLS::abort_audition)
      dls_ready = 1;
    else if (!DLS::abort_audition && window && !r.error.empty())
      window->message(r.error, vrlp::MB_OK | vrlp::MB_ICONERROR);
  }
  restore_model(f.FModelSnapshot, model, f);
  if (panel && window) window->hide_progress();
  if (window) window->repaint();
  DLS::abort_audition = 0;
}

void DMUSIC::load_instrument(int32_t n) {
  if (busy) {
    // Never a second load over the first one's file: this one comes next.
    next_preset = n;
    return;
  }
  for (;;) {
    load_now(n);
    if (next_preset == 0) return;
    n = next_preset;
    next_preset = 0;
    // load_now returns at once while loaded is set, so the finished preset must be let go before
    // the next one.
    release();
  }
}

void DMUSIC::load_now(int32_t n) {
  if (loaded) return;
  loaded = 0;
  busy = 1;
  // Drops a release left from an earlier load that ended early, which would otherwise let go of
  // this one.
  release_pending = 0;
  if (!init()) {
    busy = 0;
    return;
  }
  download_preset(n);
  if (!dls_ready) {
    busy = 0;
    return;
  }
  syn::SoftSynth& s = port();
  uint32_t code = s.load_collection(dls_path);
  if (code != syn::DM_OK) {
    report_error(code, "Loading Collection");
  } else {
    code = s.download_instrument(0);
    if (code == syn::DMERR_NO_INSTRUMENT)
      report_error(code, "Getting Instrument");
    else if (code != syn::DM_OK)
      report_error(code, "Downloading Instrument");
    else
      loaded = 1;
    // The collection is open but has no usable instrument, so it is closed again.
    if (!loaded) s.unload();
  }
  // The synthesiser holds the collection now: the file is not left behind.
  std::error_code ec;
  std::filesystem::remove(dls_path, ec);
  // Sets the channel volume, MIDI controller 7. It comes after loaded is set because send_raw
  // drops messages until is_ready holds.
  send_raw(0xB0, 7, uint8_t(std::clamp(form->settings.MidiVolume, 0, 127)));
  if (loaded) {
    if (window) window->load_timer(true);
    show_load();
  }
  busy = 0;
  // busy must be 0 by now, or release would only note the request again.
  if (release_pending) release();
}

void DMUSIC::release() {
  // Sent before the busy check, so sounding notes stop at once even when the unloading has to
  // wait. The low byte B0 is a control change on the first channel and 78h is MIDI's All Sound
  // Off.
  if (synth && synth->has_port()) synth->send(0x78B0);
  if (busy) {
    // The running load is let go when it ends, and nothing is loaded after it.
    release_pending = 1;
    next_preset = 0;
    return;
  }
  if (synth) synth->unload();
  loaded = 0;
  if (window) {
    window->load_timer(false);
    window->hide_load();
  }
}

bool DMUSIC::is_ready() const {
  return synth && synth->has_port() && synth->has_collection() && synth->has_instrument() && loaded;
}

void DMUSIC::send_raw(uint8_t status, uint8_t data1, uint8_t data2) {
  if (!is_ready()) return;
  // MIDI data bytes have seven bits, so the top bit is cut off: 200 is sent as 72.
  synth->send(vrlp::audition::ShortMessage{status, uint8_t(data1 & 0x7F), uint8_t(data2 & 0x7F)}.packed());
}

void DMUSIC::send_midi(uint8_t status, uint8_t data1, uint8_t data2) {
  // send_raw checks this too; the check here keeps the meter still when nothing is sent.
  if (!is_ready()) return;
  send_raw(status, data1, data2);
  // Running status never reaches the port: the routing turns it into notes.
  if (status >= 0x80 && meter.sent(status, data1, data2)) paint_velocity_meter();
}

void DMUSIC::all_sound_off() {
  if (synth && synth->has_port()) synth->send(0x78B0);
}

void DMUSIC::paint_velocity_meter() {
  if (window) window->paint_velocity_meter();
}

// The load comes in hundredths of a percent: 9000 reads 90.00 % and raises the alert, 8999 does
// not. Voices raise it from 60.
DMUSIC::Readout DMUSIC::readout(uint32_t cpu_hundredths, uint32_t voices, int language) {
  Readout r;
  const double load = double(cpu_hundredths) * 0.01;
  r.cpu = vrlp::text_printf("CPU: %.2f %%", load);
  r.cpu_alert = load >= 90.0;
  r.voices = vrlp::text_printf(language == 1 ? "Polifonia: %i" : "Polyphony: %i", int(voices));
  r.voices_alert = voices >= 60;
  return r;
}

void DMUSIC::show_load() {
  if (!synth || !synth->has_port()) return;
  const syn::PortStats st = synth->statistics();
  const Readout r = readout(st.cpu_hundredths, st.voices, form ? form->FLanguage : 0);
  if (window) window->show_load(r.cpu, r.cpu_alert, r.voices, r.voices_alert);
}

// Clearing loaded lets a later load_now run in full, and init then opens a port again.
void DMUSIC::shutdown() {
  if (synth) synth->close_port();
  loaded = 0;
}

std::string DMUSIC::error_text(uint32_t code, const std::string& step) {
  // A code not listed keeps this empty text, so the box ends after the hexadecimal number.
  const char* why = "";
  switch (code) {
    case syn::DMERR_OUTOFMEMORY: why = "Insufficient memory to complete the task."; break;
    case syn::DMERR_POINTER: why = "An invalid pointer, usually NULL, was passed as a parameter."; break;
    case syn::DMERR_FAIL: why = "The method did not succeed."; break;
    case syn::DMERR_COLLECTION_OPEN: why = "A DLS collection is already open."; break;
    case syn::DMERR_NO_INSTRUMENT: why = "No instrument in the collection matches the patch number."; break;
    default: break;
  }
  char head[32];
  std::snprintf(head, sizeof head, "%08Xh", code);
  return step + ":\r\nDirectMusic Error: " + head + "\r\n\r\n" + why;
}

void DMUSIC::report_error(uint32_t code, const std::string& step) {
  if (code == 0) return;
  std::string text = error_text(code, step);
  // The synthesiser's own words say what was wrong with the file.
  if (synth && !synth->error_detail().empty()) text += "\r\n" + synth->error_detail();
  if (window) window->message(text, vrlp::MB_OK | vrlp::MB_ICONINFORMATION);
}
