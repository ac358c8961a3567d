#include "app/sample_search_ui.h"

#include <QFileDialog>

#include "app/main_window/main_window.h"
#include "app/progress_windows.h"
#include "formats/halion/halion.h"
#include "formats/kontakt/kontakt.h"

std::string WindowSampleSearchUi::choose_folder(const std::string& title) {
  // The dialog belongs to the progress window that is shown, else to the main window.
  QWidget* owner = Form1;
  if (Form4 && Form4->Visible()) owner = Form4;
  if (Form2 && Form2->Visible()) owner = Form2;
  const QString chosen = vcl::ChooseFolder(owner, QString::fromStdString(title), QString());
  if (Form1) Form1->repaint();
  return chosen.toStdString();
}

void WindowSampleSearchUi::show_progress(bool highlight) {
  if (!Form1 || panel_) return;
  panel_ = new vcl::TPanel(Form1, "Panel9");
  auto* inner = new vcl::TPanel(panel_, "Panel9b");
  if (highlight) inner->SetColor(vcl::RGBColor(255, 255, 0));
  label_ = new vcl::TLabel(inner, "Label9");
  label_->AutoSize = false;
  const int W = Form1->ClientWidth(), S = Form1->StatusBar1->Height();
  panel_->SetBevel(false);
  // 80 pixels above the status bar, centred.
  panel_->SetBounds((W - 600) / 2, Form1->height() - S - 80, 600, 40);
  inner->SetBounds(0, 0, 600, 40);
  label_->SetBounds(6, 4, 588, 32);
  panel_->Show();
  panel_->raise();
  panel_->Repaint();
}

void WindowSampleSearchUi::progress_folder(const std::string& folder) {
  if (!label_) return;
  label_->SetCaption(folder);
  label_->Repaint();
}

void WindowSampleSearchUi::hide_progress() {
  delete panel_;
  panel_ = nullptr;
  label_ = nullptr;
  if (Form1) Form1->repaint();
}

bool sample_folder_dialog_open() {
  return halion_module().folder_dialog_open != 0 || kontakt_module().folder_dialog_open != 0;
}

void forget_sample_folders() {
  halion_module().sample_folders.clear();
  kontakt_module().sample_folders.clear();
}
