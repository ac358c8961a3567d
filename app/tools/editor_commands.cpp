/*
 * Decides which samples go to the external audio editor or into an export folder, and takes edited
 * files back into the bank. A send checks its input and the editor path, starts FEditorCommandLine
 * afresh, has send_samples_to_audio_editor append the quoted files, and only then launches the
 * editor. That text is the state the steps share, so their order matters. Reading back does not
 * use it and goes by the editor_file mark on each sample instead.
 */
#include "app/tools/editor_commands.h"

#include "app/form_state.h"
#include "app/tools/audio_editor.h"
#include "model/bank_model.h"

namespace vrlp::tools {

namespace {
// sample_count and the size of the vector are separate values, so an index has to be below both
// before it is used.
bool valid(const SF2& bank, int32_t i) {
  return i >= 0 && uint32_t(i) < bank.sample_count && size_t(i) < bank.samples.size();
}

// Gives -1 when there is no partner or its index lies beyond the vector, so callers test for p >=
// 0. The index i is used unchecked and must have passed valid() first.
int partner_of(const SF2& bank, uint16_t i) {
  const SAMPLEDATA& s = bank.samples[i];
  return s.has_partner(bank.sample_count) && size_t(s.partner_index()) < bank.samples.size() ? s.partner_index() : -1;
}

// A half of a linked pair: a mono send of it writes its partner as well.
bool linked_half(const SF2& bank, uint16_t i) {
  const SAMPLEDATA& s = bank.samples[i];
  return s.channels == 2 && (s.stereo_role == SAMPLE_LEFT || s.stereo_role == SAMPLE_RIGHT) &&
         partner_of(bank, i) >= 0;
}

bool editor_present(const TForm1State& form) {
  const std::string path = form.settings.AudioEditorPath;
  return !path.empty() && SF2::file_exists(path.c_str());
}

// Assigning, not appending, drops the paths of an earlier send. The closing blank is part of the
// form start_audio_editor accepts: editor path, blank, quoted files.
void begin_command(TForm1State& form) {
  form.FEditorCommandLine = "\"" + std::string(form.settings.AudioEditorPath) + "\" ";
}

EditorOutcome start(TForm1State& form, std::string* error, const std::function<void()>& written) {
  if (written) written();
  return start_audio_editor(form, error) ? EditorOutcome::Started : EditorOutcome::StartFailed;
}
}  // namespace

std::string editor_message(EditorOutcome o, int32_t language) {
  const bool pl = language == 1;
  switch (o) {
    case EditorOutcome::NoSample: return pl ? "Proszę zaznaczyć sampla do edycji." : "Please select a sample.";
    case EditorOutcome::NoEditor:
      return pl ? "Nie znaleziono skojarzonej aplikacji." : "Audio editor application not assigned.";
    case EditorOutcome::StartFailed: return "CreateProcess failed.";
    // Started and NothingToSend end up here and give an empty text.
    default: return std::string();
  }
}

EditorOutcome send_current_sample(SF2& bank, TForm1State& form, int32_t sample, std::string* error,
                                  std::string* said, const std::function<void()>& written) {
  if (bank.sample_count == 0 || !valid(bank, uint16_t(sample))) return EditorOutcome::NoSample;
  if (!editor_present(form)) return EditorOutcome::NoEditor;
  const uint16_t a = uint16_t(sample);
  begin_command(form);
  if (form.settings.AudioEditorExportMono) {
    send_samples_to_audio_editor(bank, form, a, 1, said);
    // A linked half has just written its partner too; writing it again
    // would name both files twice and start the editor on each twice.
    const int p = partner_of(bank, a);
    // This second send is for a sample that has a partner but is no linked half, for example one
    // whose channels is 1: its own send does not cover the partner.
    if (p >= 0 && !linked_half(bank, a)) send_samples_to_audio_editor(bank, form, uint16_t(p), 1, said);
  } else {
    send_samples_to_audio_editor(bank, form, a, 2, said);
  }
  return start(form, error, written);
}

EditorOutcome send_listed_samples(SF2& bank, TForm1State& form, const std::vector<int32_t>& list,
                                  std::string* error, std::string* said, const std::function<void()>& written) {
  if (bank.sample_count == 0 || list.empty()) return EditorOutcome::NothingToSend;
  if (!editor_present(form)) return EditorOutcome::NoEditor;
  begin_command(form);
  const int32_t mode = form.settings.AudioEditorExportMono ? 1 : 2;
  // A linked half's send covers its partner (its own mono file, or the one
  // stereo file of the pair): a listed partner is not written and named again.
  std::vector<uint8_t> sent(bank.samples.size(), 0);
  for (int32_t i : list) {
    // Skips repeats as well as values outside the bank. If 4 and 5 are a linked pair, the list 4,
    // 5, 4 sends only the first entry: it marks both as sent, and the other two fall through here.
    if (!valid(bank, i) || sent[size_t(i)]) continue;
    send_samples_to_audio_editor(bank, form, uint16_t(i), mode, said);
    sent[size_t(i)] = 1;
    const int p = partner_of(bank, uint16_t(i));
    // With mode 2 a partner of either kind counts as covered, with mode 1 only that of a linked
    // half. Otherwise a listed partner still gets its own send.
    if (p >= 0 && (mode == 2 || linked_half(bank, uint16_t(i)))) sent[size_t(p)] = 1;
  }
  return start(form, error, written);
}

void export_listed_samples(SF2& bank, TForm1State& form, const std::vector<int32_t>& list,
                           const std::string& chosen, const std::function<void(int)>& done, std::string* said) {
  // An empty choice stays empty; adding the separator would turn it into "/", the root folder.
  const std::string folder = !chosen.empty() && chosen.back() != '/' ? chosen + "/" : chosen;
  int k = 0;
  for (int32_t i : list) {
    if (valid(bank, i)) {
      const uint16_t a = uint16_t(i);
      if (form.settings.AudioEditorExportMono) {
        export_samples_to_folder(bank, form, a, 1, folder, said);
        const int p = partner_of(bank, a);
        if (p >= 0) export_samples_to_folder(bank, form, uint16_t(p), 1, folder, said);
      } else {
        export_samples_to_folder(bank, form, a, 2, folder, said);
      }
    }
    // Stands outside the validity test, so skipped entries count too and the last call reports the
    // length of the list.
    if (done) done(++k);
  }
}

bool has_edited_samples(const SF2& bank) {
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (uint32_t i = 0; i < n; ++i)
    if (bank.samples[i].editor_file) return true;
  return false;
}

bool reload_edited_samples(SF2& bank, TForm1State& form) {
  if (!has_edited_samples(bank)) return false;
  const uint32_t n = std::min<uint32_t>(bank.sample_count, uint32_t(bank.samples.size()));
  for (uint32_t i = 0; i < n; ++i) {
    SAMPLEDATA& s = bank.samples[i];
    if (!s.editor_file) continue;
    // Kept from before the reread, which can replace channels with the count found in the file.
    const int16_t channels = s.channels;
    reread_edited_sample(bank, form, uint16_t(i));
    // A half of a pair read from its mono file stays a half of the pair.
    if (s.channels == 1 && channels == 2) s.channels = 2;
    // Two interleaved channels without a partner hold both sides in one record, so a left or right
    // role no longer applies.
    if (s.channels == 2 && s.interleaved && s.partner == 0) s.stereo_role = 0;
  }
  return true;
}

}  // namespace vrlp::tools
