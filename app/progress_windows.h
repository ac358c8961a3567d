// The progress windows (TForm4, TForm2) and the four-button question box.
#pragma once
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/convert/sample_export.h"
#include "platform/host.h"
#include "platform/vcl/vcl.h"

// The main window's language for the progress windows and the question box:
// its UI texts by slot and whether it speaks Polish. The window services set
// it; without it the windows speak English.
struct ProgressLanguage {
  std::function<std::string(int slot)> text;
  std::function<bool()> polish;
};
ProgressLanguage& progress_language();

// Draws a bar of v per mille into a W x H canvas with its percentage, white
// over the filled part and black over the rest.
void paint_progress_bar(vcl::TCanvas& canvas, int W, int H, int v, bool inner_frame, int text_dx);

class TForm4 : public vcl::TForm, public vrlp::IProgress {
 public:
  explicit TForm4(QWidget* owner = nullptr);

  vcl::TLabel *Label1, *Label2, *Label3, *Label4;
  vcl::TPanel *Panel1, *Panel2;
  vcl::TPaintBox *PaintBox1, *PaintBox2;
  vcl::TButton* Button1;
  vcl::TStaticText* StaticText1;
  vcl::TListBox* ListBoxStatus;
  vcl::TStatusBar* StatusBar1;

  int32_t FBankProgress = 0;
  int32_t FSampleProgress = 0;
  int32_t FStepSpan = 0, FStepBase = 0;
  int32_t FSubBase = 0, FSubSpan = 0;
  uint8_t FCancel = 0;
  uint8_t FFinished = 0;

  // What a job owner does at the start and at the end of a job.
  void StartJob(const std::string& caption);
  void EndJob();
  // The main window, disabled while a job runs, and what keeps its sample
  // panel as it looks now while the job runs (called when the window shows).
  QWidget* MainWindow = nullptr;
  std::function<void()> KeepMainPanel;

  void Button1Click(QObject* sender);
  void FormShow();
  // Close request: refused (and taken as Cancel) while the job runs.
  bool FormCloseQuery();
  // Escape stops a running job as Cancel does; Escape or Enter closes a finished one.
  void EscapeKey(char& key);
  void FormResize();

  // vrlp::IProgress
  void set_bank_caption(const std::string& text) override;
  void set_item_caption(const std::string& text) override;
  void set_bank_progress(int per_mille) override;
  void set_sample_progress(int per_mille) override;
  void add_status(const std::string& line) override;
  void clear_status() override;
  std::size_t status_count() const override;
  bool cancelled() const override { return FCancel != 0; }
  void set_finished(bool finished) override;
  void request_cancel() override { FCancel = 1; }
  void set_file_text(const std::string& text) override;
  bool visible() const override { return isVisible(); }

  // While a job runs, new status lines and bar values are shown at most
  // every kShowEveryMs milliseconds, the lines of the meantime together, so
  // that a job that reports every sample is not slowed down by repainting.
  static constexpr int kShowEveryMs = 50;
  // Shows what is waiting at once.
  void ShowPending();

 private:
  void ShowSoon();
  std::vector<std::string> pending_lines_;
  bool bars_pending_ = false;
  QElapsedTimer last_shown_;
  QTimer* show_timer_ = nullptr;
};

// The "Export to ..." window: exports the marked samples one file each.
class TForm2 : public vcl::TForm, public vrlp::convert::IExportWindow {
 public:
  explicit TForm2(QWidget* owner = nullptr);
  vcl::TLabel *Label1, *Label2;
  vcl::TPanel* Panel1;
  vcl::TPaintBox* PaintBox1;
  vcl::TButton* Button1;
  vcl::TStatusBar* StatusBar1;

  int32_t FProgress = 0;
  uint8_t FDone = 0;  // the export has ended: the button is OK and closes the window
  int32_t FCount = 0;
  uint8_t FCancel = 0;
  // The run the window shows and the export's own bank whose marked samples
  // it writes; set by the sample export before it is shown.
  vrlp::convert::ConvertEnv* Env = nullptr;
  SF2* ExportBank = nullptr;
  vrlp::convert::ExportJob Job;

  void FormActivate();

  // vrlp::convert::IExportWindow
  void set_caption(const std::string& text) override;
  void set_sample_text(const std::string& text) override;
  void set_progress(int per_mille) override;
  void set_file_text(const std::string& text) override;
  bool cancelled() const override { return FCancel != 0; }
  void show_summary(const std::string& text) override;
  void finish() override;
};

class TForm_MsgBox : public vcl::TForm, public vrlp::IMessageBox {
 public:
  explicit TForm_MsgBox(QWidget* owner = nullptr);
  vcl::TImage* Image1;
  vcl::TLabel* Label1;
  vcl::TButton *Button1, *Button2, *Button3, *Button4;
  int32_t FResult = 0;
  uint8_t FAnswered = 0;

  void FormShow();
  void ButtonClick(QObject* sender);

  // vrlp::IMessageBox: a standard message box owned by the progress window
  // while it is shown, else by the main window.
  int show(const std::string& text, const std::string& caption, int flags) override;
  int choose(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons) override;
  QWidget* MainWindow = nullptr;
  TForm4* Progress = nullptr;
};

extern TForm4* Form4;
extern TForm2* Form2;
extern TForm_MsgBox* Form_MsgBox;
