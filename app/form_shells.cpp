#include "app/form_shells.h"

#include "app/main_window/main_window.h"
#include "app/about_box.h"
#include "app/progress_windows.h"
#include "app/resources.h"
#include "app/sample_search_ui.h"
#include "app/window_services.h"

TForm_Image* Form_Image = nullptr;
TForm_Preferences* Form_Preferences = nullptr;
TForm_Qedit* Form_Qedit = nullptr;
TForm_AudioBuf* Form_AudioBuf = nullptr;
TForm_Opcje1* Form_Opcje1 = nullptr;
TForm_Opcje2* Form_Opcje2 = nullptr;
TFormDual* FormDual = nullptr;
TForm7* Form7 = nullptr;
TForm20* Form20 = nullptr;
TFormVSTFolders* FormVSTFolders = nullptr;
TForm21* Form21 = nullptr;
TForm_DimensionEditor* Form_DimensionEditor = nullptr;

namespace {

// The main window's status bar.
class StatusBarText : public vrlp::IStatusText {
 public:
  void set_status_text(int panel, const std::string& text) override {
    if (Form1) Form1->StatusBar1->SetPanelText(panel, text);
  }
};

QtMessagePump pump;
StatusBarText status;
WindowSampleSearchUi sample_search;

}  // namespace

void install_window_services() {
  vcl::Application()->InstallHooks();
  progress_language() = {[](int slot) { return Form1 ? Form1->Text(slot) : std::string(); },
                         [] { return Form1 && Form1->FLanguage == 1; }};
  if (Form4) {
    Form4->MainWindow = Form1;
    Form4->KeepMainPanel = [] {
      if (Form1) Form1->CapturePanel();
    };
  }
  if (Form_MsgBox) {
    Form_MsgBox->MainWindow = Form1;
    Form_MsgBox->Progress = Form4;
  }
  vrlp::host() = vrlp::Host{Form_MsgBox, Form4, &status, &pump};
  if (Form1) vrlp::host().caption = Form1->caption;
  vrlp::formats::set_sample_search_ui(&sample_search);
}

void remove_window_services() {
  vrlp::host() = vrlp::Host{};
  progress_language() = {};
  vrlp::formats::set_sample_search_ui(nullptr);
}

void create_forms() {
  Form1 = new TForm1();
  vcl::Application()->MainForm = Form1;
  Form2 = new TForm2();
  Form_About = new TForm_About();
  Form4 = new TForm4();
  Form_Image = new TForm_Image();
  Form_Preferences = new TForm_Preferences();
  Form_Preferences->Host = Form1;
  Form_MsgBox = new TForm_MsgBox();
  Form_Qedit = new TForm_Qedit();
  Form_AudioBuf = new TForm_AudioBuf();
  Form_Opcje1 = new TForm_Opcje1();
  Form_Opcje1->Options = Form1;
  Form_Opcje2 = new TForm_Opcje2();
  Form_Opcje2->Options = Form1;
  // Owned by the main window, so it stays above it.
  FormDual = new TFormDual(Form1);
  Form1->SetButtonHints();  // the preview's twins say what their namesakes say
  Form7 = new TForm7();
  Form7->SetLayoutPictures([](int32_t layout) { return vrlp::resource_bitmap("FOLDERS_SETUP_" + std::to_string(layout)); });
  Form7->Options = Form1;
  Form20 = new TForm20();
  FormSolton7 = new TFormSolton7();
  FormSolton8 = new TFormSolton8();
  FormVSTFolders = new TFormVSTFolders();
  Form21 = new TForm21();
  Form_DimensionEditor = new TForm_DimensionEditor();
  Form_AutoLoop = new TForm_AutoLoop();
  install_window_services();
}

template <class T>
static void destroy(T*& form) {
  delete form;
  form = nullptr;
}

void destroy_forms() {
  remove_window_services();
  destroy(Form_AutoLoop);
  destroy(Form_DimensionEditor);
  destroy(Form21);
  destroy(FormVSTFolders);
  destroy(FormSolton8);
  destroy(FormSolton7);
  destroy(Form20);
  destroy(Form7);
  destroy(FormDual);
  destroy(Form_Opcje2);
  destroy(Form_Opcje1);
  destroy(Form_AudioBuf);
  destroy(Form_Qedit);
  destroy(Form_MsgBox);
  destroy(Form_Preferences);
  destroy(Form_Image);
  destroy(Form4);
  destroy(Form_About);
  destroy(Form2);
  destroy(Form1);
  vcl::Application()->MainForm = nullptr;
}
