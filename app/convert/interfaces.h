// The small services the conversion driver runs over. The main window
// implements them with its real controls and dialogs; tests and the
// benchmark use plain implementations. Message boxes, the progress window's
// bars, status list and Cancel flag, and the message pump are the host
// services of platform/host.h.
#pragma once
#include <cstdint>
#include <string>

#include "formats/wiring.h"
#include "app/form_state.h"

namespace vrlp::convert {

// The browser's bank list (ListBox1): item texts and the multi-selection.
class IBankList {
 public:
  virtual ~IBankList() = default;
  virtual int count() const = 0;
  virtual std::string text(int i) const = 0;
  virtual bool selected(int i) const = 0;
  virtual void set_selected(int i, bool on) = 0;
  // Makes item i the list's current item (and selects it).
  virtual void set_current(int i) = 0;
  virtual int current() const = 0;
};

// One save dialog: what the driver asks for. The extra panel of a template
// is filled and read through SaveDialogRules (names.h).
struct SaveDialogRequest {
  std::string title;
  std::string filter;        // file type description
  std::string pattern;       // "*.ext"
  std::string default_ext;   // without the dot; empty none
  std::string initial_folder;
  std::string file_name;     // proposed name
  std::string dialog_template;  // the key's option panel ("" none)
  bool file_name_enabled = true;  // FSingleOutputFile: the user types a file name
  bool overwrite_prompt = false;
  // Only a folder is chosen (the files take names of their own): the
  // chosen path is that folder.
  bool folder_only = false;
};

class ISaveDialog {
 public:
  virtual ~ISaveDialog() = default;
  // Shows the dialog; true with the chosen full path, false when cancelled.
  virtual bool run(const SaveDialogRequest& request, std::string& chosen_path) = 0;
};

// Milliseconds of a monotonic clock (the driver's waits between banks).
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint32_t tick_ms() = 0;
};

// One writer call as the driver makes it (formats/wiring.h).
using WriterCall = formats::WriterCall;

// The writers by destination key. A key without a writer is shown disabled.
class IWriterRegistry {
 public:
  virtual ~IWriterRegistry() = default;
  virtual bool has(const std::string& key) const = 0;
  // Runs the key's writer on bank (the run's); what it wrote, or why it could not.
  // call.run is the conversion's state, which the writers keep from file
  // to file (see formats/conversion_run.h).
  virtual formats::WriteResult write(SF2& bank, TForm1State& form, WriterCall& call) = 0;
};

// The model operations the driver calls in a run (opening a bank, stereo
// preparation). The default model_ops() binds the model's own routines;
// tests may substitute their own.
class IModelOps {
 public:
  virtual ~IModelOps() = default;
  // Opens bank n of the bank list into bank (the run's); false when it could
  // not be read, with the reason in error (when given). On success extras
  // holds what the reader found beside the bank.
  virtual bool open_bank(SF2& bank, TForm1State& form, int n, BankExtras& extras, std::string* error) = 0;
  // The stereo and name passes on the bank the run converts (model/stereo.h).
  // The split refuses a bank it would take beyond 65535 samples (false, the
  // reason in refusal).
  virtual bool split_stereo_for_destination(SF2& bank, const std::string& dest_key, uint8_t always_split,
                                            std::string& refusal) {
    return true;
  }
  virtual void make_sample_names_unique(SF2& bank) {}
  virtual void make_selected_names_unique(SF2& bank) {}
  virtual void name_stereo_halves(SF2& bank) {}
  // Puts the values that the window's resampled loop preview replaced back
  // into bank (a run's copy of the user's bank); the preview stays the window's.
  virtual void restore_resampled_sample(SF2& bank, const SampleEdits& edits) {}
  // The samples of a source whose format asks for it (complete_samples) are
  // completed before the bank is written.
  virtual void complete_samples(SF2& bank, TForm1State& form) {}
  virtual void release_audition(TForm1State& form) {}
  // The writer pipeline: sample index into the caller's writer buffers. said
  // is the bank's memory of the damaged FLAC stream said last (nullptr: none).
  virtual void fetch_sample_for_writer(SF2& bank, TForm1State& form, std::string* said, uint16_t index,
                                       int channel_mode, int depth, SAMPLEBUFFERS& writer_buffers) = 0;
};

// Model operations that hand every call on to others: a base for those that
// change one step (the bank opened) and keep the rest.
class ForwardingModelOps : public IModelOps {
 public:
  explicit ForwardingModelOps(IModelOps& ops) : ops_(ops) {}
  bool open_bank(SF2& bank, TForm1State& form, int n, BankExtras& extras, std::string* error) override {
    return ops_.open_bank(bank, form, n, extras, error);
  }
  bool split_stereo_for_destination(SF2& bank, const std::string& dest_key, uint8_t always_split,
                                    std::string& refusal) override {
    return ops_.split_stereo_for_destination(bank, dest_key, always_split, refusal);
  }
  void make_sample_names_unique(SF2& bank) override { ops_.make_sample_names_unique(bank); }
  void make_selected_names_unique(SF2& bank) override { ops_.make_selected_names_unique(bank); }
  void name_stereo_halves(SF2& bank) override { ops_.name_stereo_halves(bank); }
  void restore_resampled_sample(SF2& bank, const SampleEdits& edits) override {
    ops_.restore_resampled_sample(bank, edits);
  }
  void complete_samples(SF2& bank, TForm1State& form) override { ops_.complete_samples(bank, form); }
  void release_audition(TForm1State& form) override { ops_.release_audition(form); }
  void fetch_sample_for_writer(SF2& bank, TForm1State& form, std::string* said, uint16_t index, int channel_mode,
                               int depth, SAMPLEBUFFERS& writer_buffers) override {
    ops_.fetch_sample_for_writer(bank, form, said, index, channel_mode, depth, writer_buffers);
  }

 protected:
  IModelOps& ops_;
};

// Parts of the progress window beyond IProgress: captions and the end state,
// and disabling the main window while a run goes on.
class IProgressFrame {
 public:
  virtual ~IProgressFrame() = default;
  // Shows the window (not modal): caption, Label1, StatusBar1 panel 0, button text.
  virtual void start(const std::string& caption, const std::string& label1, const std::string& file_label,
                     const std::string& button) = 0;
  virtual void set_file_text(const std::string& text) = 0;  // StatusBar1 panel 1
  virtual void finish(const std::string& button) = 0;        // "OK", tab stop back
  virtual void set_main_enabled(bool enabled) = 0;
};

}  // namespace vrlp::convert
