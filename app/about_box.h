// The about box.
#pragma once
#include "platform/vcl/vcl.h"

class TForm1;

class TForm_About : public vcl::TForm {
 public:
  explicit TForm_About(QWidget* owner = nullptr);
  vcl::TPanel *Panel1, *Panel2, *Shape1;
  vcl::TImage* Image1;
  vcl::TLabel *Label1, *LabelBuild, *Label8, *Label2, *Label4, *Label6, *Label10, *Label7;
  vcl::TButton* Button1;

  // Fills the texts for the main window's language and shows the box modally.
  void Open(TForm1& main);
  void Label4Click();
  void Label6Click();
  void Label10Click();
  void Label4MouseMove(QObject* sender);
  void Panel1MouseMove();

  // The maker's addresses shown and opened by the three link labels.
  static const char* const kWebAddress;
  static const char* const kInfoAddress;
  static const char* const kSupportAddress;
  // Fills the texts without showing the box.
  void Fill(TForm1& main);
};

extern TForm_About* Form_About;
