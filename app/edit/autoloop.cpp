#include "app/edit/autoloop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "app/edit/loop_panel.h"
#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/loops.h"
#include "model/pipeline.h"

AUTOLOOP autoloop;

namespace {

constexpr double kNoScore = 1073741824.0;  // 2^30

bool valid_sample(const SF2& bank, int64_t i) {
  return i >= 0 && uint64_t(i) < bank.sample_count && uint64_t(i) < bank.samples.size();
}

int stereo_partner(const SF2& bank, const SAMPLEDATA& s) {
  const int p = s.partner_index();
  return s.partner != 0 && valid_sample(bank, p) ? p : -1;
}

// A sample value as a signed level: the magnitude in dB below full scale,
// negated for negative values; silence is -100.
float signed_level(float x) {
  if (x > 0) return float(20.0 * std::log10(double(x) / 32768.0));
  if (x < 0) return float(-20.0 * std::log10(double(-x) / 32768.0));
  return -100.0f;
}

int16_t word(const std::vector<uint8_t>& b, size_t i) {
  return int16_t(uint16_t(b[2 * i] | (b[2 * i + 1] << 8)));
}

int sign(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// A sample's loop as it stands, with its records in the two loop texts, so
// that a search that found nothing better can put it back unchanged.
struct LoopAsItWas {
  int idx = -1;
  int32_t start = 0, end = 0;
  int16_t mode = 0;
  uint8_t created = 0;
  std::string edit, backup;  // its records, empty when it had none

  static std::string record(const std::string& text, int i) {
    const size_t at = looprec::find(text, uint32_t(i));
    return at == looprec::npos ? std::string() : text.substr(at, looprec::RECORD);
  }
  static void put(std::string& text, int i, const std::string& rec) {
    const size_t at = looprec::find(text, uint32_t(i));
    if (at != looprec::npos) text.erase(at, std::min(looprec::RECORD, text.size() - at));
    if (rec.empty()) return;
    text.insert(std::min(at, text.size()), rec);
  }
  LoopAsItWas(const SF2& bank, const SampleEdits& edits, int i) : idx(i) {
    if (!valid_sample(bank, i)) return;
    const SAMPLEDATA& s = bank.samples[size_t(i)];
    start = s.loop_start, end = s.loop_end, mode = s.loop_mode, created = s.loop_created;
    edit = record(edits.FLoopEdits, i);
    backup = record(edits.FLoopBackup, i);
  }
  void restore(SF2& bank, SampleEdits& edits) const {
    if (!valid_sample(bank, idx)) return;
    SAMPLEDATA& s = bank.samples[size_t(idx)];
    s.loop_start = start, s.loop_end = end, s.loop_mode = mode, s.loop_created = created;
    put(edits.FLoopEdits, idx, edit);
    put(edits.FLoopBackup, idx, backup);
  }
};

// The loop quality figure the loop view shows for the sample's loop over
// these buffers (the lower lane the partner's loop when it loops); none
// when the sample does not loop or nothing could be compared.
std::optional<double> quality_of(const SF2& bank, const SAMPLEBUFFERS& buf, int index, int partner) {
  if (!valid_sample(bank, index)) return std::nullopt;
  const SAMPLEDATA& s = bank.samples[size_t(index)];
  if (s.loop_mode == 0) return std::nullopt;
  const SAMPLEDATA& low = valid_sample(bank, partner) && bank.samples[size_t(partner)].loop_mode != 0
                              ? bank.samples[size_t(partner)]
                              : s;
  const bool two = buf.right_bytes > 0 && !buf.right.empty();
  const vrlp::edit::QualityLane up{vrlp::edit::Words{&buf.left}, buf.left_bytes / 2, s.loop_start, s.loop_end};
  const vrlp::edit::QualityLane down{vrlp::edit::Words{&buf.right}, buf.right_bytes / 2, low.loop_start, low.loop_end};
  return vrlp::edit::loop_quality(s.rate, s.xfade_length, up, two, down);
}

}  // namespace

void AUTOLOOP::reset() { *this = AUTOLOOP{}; }

bool AUTOLOOP::bank_changed() const { return bank_epoch_ != search_epoch_; }

bool AUTOLOOP::finish(IAutoLoopHost& host, const std::string& caption) {
  host.set_busy_cursor(false);
  busy = batch = 0;
  host.invalidate_views();
  host.set_caption(caption);
  host.show_button_down(false);
  return !bank_changed();
}

void AUTOLOOP::prepare(double rate) {
  const int k = sets.selQuick == 0 ? 0 : 1;
  seek_start = sets.fseekStart[k];
  seek_end = sets.fseekEnd[k];
  min_length = (seek_end - seek_start) * double(sets.fminLoopLength[k]) / 100.0;
  max_length = (seek_end - seek_start) * double(sets.fmaxLoopLength[k]) / 100.0;
  const double frames = std::trunc(rate * double(sets.compareTime[k]) * 0.001);
  compare_frames = frames > 0 ? int32_t(std::min(frames, 2147483647.0)) : 0;
  cycles = k == 0 ? sets.cycles[0] : 0;
}

void AUTOLOOP::store_loop(SF2& bank, TForm1State& form, uint16_t index, int32_t start, int32_t end) {
  if (!valid_sample(bank, index)) return;
  bank.samples[index].loop_created = 0;
  record_loop_edit(bank, form, index, start, end, 1);
}

bool audibly_better(double found, double had) { return had - found > kAudibleLoopStep; }

void AUTOLOOP::apply_to_zones(SF2& bank, TForm1State& form, uint16_t index) {
  prune_loop_backup(form);
  // The zones that play the sample's loop take the one found; a zone with a
  // loop of its own keeps it, and each keeps its kind of loop.
  apply_loop_edits_to_sample_zones(bank, form, index);
}

void AUTOLOOP::search(SF2& bank, TForm1State& form, IAutoLoopHost& host, const SAMPLEBUFFERS& buf, uint16_t index,
                      int partner) {
  const LoopAsItWas mine(bank, form, index), theirs(bank, form, partner);
  const std::optional<double> before = quality_of(bank, buf, index, partner);
  search_pairs(bank, form, host, buf, index, partner);
  // A pair the search scores better can still be worse by the figure the
  // loop view shows the user, or better by a difference no one hears: the
  // sample then keeps the loop it had.
  if (!last.found || !before || bank_changed()) return;
  const std::optional<double> after = quality_of(bank, buf, index, partner);
  if (after && audibly_better(*after, *before)) return;
  mine.restore(bank, form);
  theirs.restore(bank, form);
  last.kept = true;
}

void AUTOLOOP::search_pairs(SF2& bank, TForm1State& form, IAutoLoopHost& host, const SAMPLEBUFFERS& buf,
                            uint16_t index, int partner) {
  last = Result{};
  // The search compares 16-bit words; anything else is not what it can read.
  if (buf.bits != 16) return;
  int64_t N = std::min<size_t>(buf.left_bytes, buf.left.size()) / 2;
  const bool stereo = !buf.right.empty() && buf.right_bytes > 0;
  if (stereo) N = std::min<int64_t>(N, std::min<size_t>(buf.right_bytes, buf.right.size()) / 2);
  if (N <= 0) return;
  // A compare span longer than the audio compares no more than the audio.
  const int64_t C = std::clamp<int64_t>(compare_frames, 0, N);

  // Arrays with index 0 at C + 1024, so that reads around both ends land in
  // silent margins.
  const int64_t off = C + 1024;
  const size_t size = size_t(C + N + 2048);
  std::vector<float> A_, B_;
  std::vector<int32_t> start_, run_of_, W_;
  try {
    A_.assign(size, 0.0f);
    B_.assign(size, 0.0f);
    start_.assign(size, 0);
    run_of_.assign(size, 0);
    W_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    // Too long to search in memory: the loop stays as it is.
    return;
  }
  float* A = A_.data() + off;
  float* B = B_.data() + off;
  int32_t* start = start_.data() + off;
  int32_t* run_of = run_of_.data() + off;
  int32_t* W = W_.data() + off;
  for (int64_t i = 0; i < N; ++i) {
    A[i] = word(buf.left, size_t(i));
    B[i] = stereo ? word(buf.right, size_t(i)) : A[i];
  }
  for (size_t i = 0; i < size; ++i) {
    A_[i] = signed_level(A_[i]);
    B_[i] = signed_level(B_[i]);
  }
  auto M = [&](int64_t i) { return (A[i] + B[i]) / 2; };

  const int64_t S = std::max<int64_t>(0, int64_t(std::floor(double(N) * seek_start / 100.0)));
  const int64_t E = std::min<int64_t>(N, int64_t(std::floor(double(N) * seek_end / 100.0)));
  auto length_bound = [&](double percent) {
    const int64_t v = std::max<int64_t>(int64_t(std::floor(double(N) * percent / 100.0)), min_frames);
    return std::min<int64_t>(v, N);
  };
  const int64_t min_len = length_bound(min_length), max_len = length_bound(max_length);
  if (S > N || E < 0) return;

  // The rises and falls of the 16 steps around each frame, in balanced ternary.
  for (int64_t k = 0; k < N; ++k) {
    int64_t w = 0, p = 1;
    for (int l = -8; l <= 7; ++l, p *= 3) w += p * sign(M(k - l) - M(k - l - 1));
    W[k] = int32_t(w);
  }
  // Runs alternate between "M <= 0" and "M >= 0" from frame 0.
  int64_t runs = 0, i = 0;
  bool nonpositive = true;
  start[0] = 0;
  for (;;) {
    while (i < N && (nonpositive ? M(i) <= 0 : M(i) >= 0)) run_of[i++] = int32_t(runs);
    if (i >= N) break;
    start[++runs] = int32_t(i);
    nonpositive = !nonpositive;
  }
  run_of[N] = int32_t(runs);
  const int64_t runS = run_of[S], runE = run_of[E];

  double best = kNoScore;
  int64_t bs = 0, be = 0;
  bool list_refreshed = false;
  auto score = [&](int64_t s, int64_t e) {
    double acc = std::fabs(A[s] - A[e]) + std::fabs(B[s] - B[e]);
    int64_t cnt = 1;
    double average = acc;
    int64_t K = C;
    if (s - K < 0) K = s;
    if (e + K > N) K = N - e;
    for (int64_t d = 1; d < K; ++d) {
      const double w = double(K - d) / double(K);
      acc += w * (std::fabs(A[s - d] - A[e - d]) + std::fabs(B[s - d] - B[e - d]) + std::fabs(A[s + d] - A[e + d]) +
                  std::fabs(B[s + d] - B[e + d]));
      cnt += 2;
      average = acc / double(cnt);
      if (average > best) return false;
    }
    if (average > best) return false;
    best = average;
    if (best == 0) busy = 0;
    store_loop(bank, form, index, int32_t(s), int32_t(e));
    if (partner >= 0) store_loop(bank, form, uint16_t(partner), int32_t(s), int32_t(e));
    bs = s;
    be = e;
    last = {best, int32_t(s), int32_t(e), true};
    return true;
  };
  int last_progress = -1;
  auto progress = [&](int64_t r) {
    if (runE <= runS) return;
    const int v = int((runE - r) * 1000 / (runE - runS));
    if (v == last_progress) return;
    last_progress = v;
    // The caption says what the progress window's first bar shows: in a
    // batch how far the batch is, not the sample.
    const int shown = batch && batch_count_ > 0 ? int((int64_t(batch_position_) * 1000 + v) / int64_t(batch_count_)) : v;
    char buf[64];
    std::snprintf(buf, sizeof buf, form.FLanguage == 1 ? "Autozapętlanie %.1f%%" : "Autolooping %.1f%%", shown / 10.0);
    host.set_caption(prefix + buf);
    if (batch) host.batch_progress(v);
  };
  // After each step: the checks, the messages, and the views when a loop was stored.
  auto after_step = [&](bool accepted) {
    if (!batch && (!valid_sample(bank, uint16_t(form.FCurSample)) || form.FCurSample != search_sample_)) {
      busy = 0;
      return;
    }
    if (host.pump_messages()) busy = batch = 0;
    if (accepted) {
      if (!batch && valid_sample(bank, uint16_t(form.FCurSample))) host.repaint_waveform();
      if (!list_refreshed) {
        host.refresh_sample_list();
        list_refreshed = true;
      }
    }
  };
  auto bank_gone = [&] {
    if (!bank_changed() && bank.sample_count != 0) return false;
    busy = batch = 0;
    return true;
  };

  if (sets.selQuick == 0) {
    // Whole cycles: two runs each, from a sign change to one of the same direction.
    for (int64_t r = runE; r > runS && busy; --r) {
      const int64_t e = start[r];
      bool accepted = false;
      if (W[e] != 0) {
        const int64_t r0 = std::max<int64_t>(r - 2 * int64_t(cycles), 0);
        const int64_t s = start[r0];
        if (W[s] == W[e] && r0 < r) accepted = score(s, e);
      }
      progress(r);
      after_step(accepted);
    }
    return;
  }

  // Loop lengths between the limits: every matching start for every end...
  bool gone = false;
  for (int64_t r = runE; r > runS && busy; --r) {
    const int64_t e = start[r];
    bool accepted = false;
    if (W[e] != 0) {
      const int64_t lo = std::max<int64_t>(e - max_len, start[runS]);
      const int64_t hi = std::max<int64_t>(e - min_len, start[runS]);
      for (int64_t c = run_of[hi]; c > run_of[lo]; --c) {
        if ((gone = bank_gone())) break;
        const int64_t s = start[c];
        if (W[s] == W[e] && c < r) accepted = score(s, e) || accepted;
      }
    }
    if (gone) return;
    progress(r);
    after_step(accepted);
  }
  // ...then every end within 1000 frames of the best one, at the best length.
  if (!last.found || bs >= be) return;
  bool accepted = false;
  const int64_t around = be;
  for (int64_t e = around - 1000; e < around + 1000 && busy; ++e) {
    if (bank_gone()) return;
    const int64_t s = e + (bs - be);
    // Outside the audio no signature can match; the arrays end there too.
    if (s < 0 || e < 0 || e >= N) continue;
    if (W[e] != 0 && W[s] == W[e]) accepted = score(s, e) || accepted;
  }
  after_step(accepted);
}

void AUTOLOOP::autoloop_one(SF2& bank, const SAMPLEBUFFERS& view_buffers, TForm1State& form, IAutoLoopHost& host,
                            int32_t selection_frames) {
  const uint16_t cur = uint16_t(form.FCurSample);
  if (view_buffers.left_bytes == 0 || running() || bank.sample_count == 0 || !valid_sample(bank, cur)) return;
  const SAMPLEDATA& s = bank.samples[cur];
  prepare(s.rate);
  host.set_busy_cursor(true);
  const std::string caption = host.caption();
  prefix.clear();
  busy = 1;
  host.show_button_down(true);
  search_epoch_ = bank_epoch_;
  search_sample_ = form.FCurSample;

  const int partner = s.stereo_role == SAMPLE_RIGHT || s.stereo_role == SAMPLE_LEFT ? stereo_partner(bank, s) : -1;
  const WaveSelection& sel = form.FWaveSelection;
  if (sel.present && selection_frames > 0) {
    const double lo = std::min(sel.start, sel.end), hi = std::max(sel.start, sel.end);
    seek_start = lo * 100.0 / selection_frames;
    seek_end = hi * 100.0 / selection_frames;
    min_length = (seek_end - seek_start) * 40.0 / 100.0;
    max_length = (seek_end - seek_start) * 100.0 / 100.0;
  }
  search(bank, form, host, view_buffers, cur, partner);
  // A search that stored nothing, or a loop put back as it was, leaves the
  // zones as they were.
  const bool changed = last.found && !last.kept;
  if (finish(host, caption) && changed) apply_to_zones(bank, form, cur);
  if (last.kept)
    host.say(form.FLanguage == 1 ? "Autozapętlanie: znaleziona pętla nie jest lepsza, pętla sampla pozostaje bez zmian."
                                 : "Autoloop: no loop found is better than the sample's own; its loop is kept.");
}

std::string AUTOLOOP::closing_line(const BatchSummary& b, int32_t language) {
  const size_t kept = b.searched - std::min(b.replaced, b.searched);
  char line[512];
  if (language == 1) {
    std::snprintf(line, sizeof line,
                  "Autozapętlanie: przeszukane sample: %zu z %zu, zastąpione pętle: %zu, pętle bez zmian: %zu.",
                  b.searched, b.count, b.replaced, kept);
  } else {
    std::snprintf(line, sizeof line, "Autoloop: %zu of %zu %s searched, %zu %s replaced, %zu kept as %s.", b.searched,
                  b.count, b.count == 1 ? "sample" : "samples", b.replaced, b.replaced == 1 ? "loop" : "loops", kept,
                  kept == 1 ? "it was" : "they were");
  }
  std::string out = line;
  if (b.stopped_at > 0) {
    std::snprintf(line, sizeof line, language == 1 ? " Zatrzymano na samplu %zu/%zu \"%s\"." : " Stopped at sample %zu/%zu \"%s\".",
                  b.stopped_at, b.count, b.stopped_name.c_str());
    out += line;
  }
  return out;
}

void AUTOLOOP::autoloop_all(SF2& bank, TForm1State& form, IAutoLoopHost& host, int only_selected,
                            std::string* said) {
  host.stop_playback();
  if (running() || bank.sample_count == 0) return;
  const std::string caption = host.caption();
  host.set_busy_cursor(true);
  if (only_selected == 1) {
    mark_selected_samples(bank, form);
  } else {
    for (uint32_t i = 0; i < bank.sample_count && i < bank.samples.size(); ++i)
      bank.samples[i].export_mark = bank.samples[i].stereo_role != SAMPLE_RIGHT;
  }
  // The list is taken now: commands run between the steps may reuse the marks.
  std::vector<uint16_t> marked;
  for (uint32_t i = 0; i < bank.sample_count && i < bank.samples.size(); ++i)
    if (bank.samples[i].export_mark) marked.push_back(uint16_t(i));
  const size_t n = marked.size();
  batch = 1;
  host.show_button_down(true);
  search_epoch_ = bank_epoch_;
  search_sample_ = form.FCurSample;
  last_batch = BatchSummary{};
  last_batch.count = n;
  host.batch_started(n);

  // Each sample's audio, while its search runs; the samples that took a loop found.
  SAMPLEBUFFERS audio;
  std::vector<uint16_t> changed;
  for (size_t k = 0; k < n && batch; ++k) {
    const uint16_t i = marked[k];
    if (bank_changed() || !valid_sample(bank, i)) break;
    const SAMPLEDATA& s = bank.samples[i];
    prepare(s.rate);
    const int partner = s.stereo_role == SAMPLE_LEFT ? stereo_partner(bank, s) : -1;
    // Exactly 16 bits, whatever word size the export is set to: the search reads 16-bit words.
    fetch_sample(bank, {form, said}, i, std::max<int>(1, s.channels), 16, audio);
    char buf[64];
    std::snprintf(buf, sizeof buf, form.FLanguage == 1 ? "Sampel %i/%i : " : "Sample %i/%i : ", int(k + 1), int(n));
    prefix = buf;
    busy = 1;
    const std::string name = get_text(s.name);
    host.batch_sample(k, n, name);
    batch_position_ = k;
    batch_count_ = n;
    search(bank, form, host, audio, i, partner);
    ++last_batch.searched;
    if (last.found && !last.kept) changed.push_back(i);
    // Stopped during this sample's search (which keeps the best loop it found).
    if (!batch) {
      last_batch.stopped_at = k + 1;
      last_batch.stopped_name = name;
    }
  }
  last_batch.replaced = changed.size();
  const bool whole = batch && last_batch.searched == n && !bank_changed();
  batch_position_ = batch_count_ = 0;

  // Samples a cancel stopped before their search, and those it found no
  // better loop for, leave their zones as they were.
  if (finish(host, caption))
    for (uint16_t i : changed) apply_to_zones(bank, form, i);
  host.batch_finished(closing_line(last_batch, form.FLanguage), whole);
}
