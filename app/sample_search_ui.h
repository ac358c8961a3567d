// The main window's side of the sample-folder search of the HALION and
// Kontakt readers: the folder dialog and the progress panel over the window.
#pragma once
#include "formats/program_samples/search.h"

namespace vcl {
class TPanel;
class TLabel;
}  // namespace vcl

class WindowSampleSearchUi : public vrlp::formats::SampleSearchUi {
 public:
  std::string choose_folder(const std::string& title) override;
  void show_progress(bool highlight) override;
  void progress_folder(const std::string& folder) override;
  void hide_progress() override;

 private:
  vcl::TPanel* panel_ = nullptr;
  vcl::TLabel* label_ = nullptr;
};

// True while a reader's folder dialog is open: the sample panels draw nothing then.
bool sample_folder_dialog_open();
// The readers forget the folders where they found samples (another browser folder, or a refresh).
void forget_sample_folders();
