// The about box.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/vcl/vcl.h"

class TForm_About : public vcl::TForm {
 public:
  explicit TForm_About(QWidget* owner = nullptr);
  vcl::TPanel *Panel1, *Panel2, *Shape1;
  vcl::TImage* Image1;
  vcl::TLabel *Label1, *LabelBuild, *Label8, *Label2, *Label4, *Label6, *Label10, *Label7;
  vcl::TButton* Button1;

  // What the box shows, from the window that opens it: its UI texts by slot
  // in its language (1 Polish), the version text ("0.1.0.7", the build
  // last) and the build's version, whose last number is the build.
  struct Content {
    std::function<std::string(int slot)> text;
    int32_t language = 0;
    std::string version;
    std::string build;
  };
  // Fills the texts and shows the box modally, centred over owner.
  void Open(const Content& content, const QWidget* owner);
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
  void Fill(const Content& content);
};

extern TForm_About* Form_About;
