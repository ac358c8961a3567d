// The sample-folder layout window: one of six pictured layouts for the
// sample files that the SFZ, Kontakt and HALion writers put beside a
// program, and an optional fixed folder under which the layout is made.
#pragma once
#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/vcl/vcl.h"

struct SETTINGS;
struct FormOptions;

class TForm7 : public vcl::TForm {
 public:
  explicit TForm7(QWidget* owner = nullptr);

  // A layout picture that chooses its layout when clicked.
  class TLayoutImage : public vcl::TImage {
   public:
    using vcl::TImage::TImage;
    vcl::TNotifyEvent OnClick;

   protected:
    void mousePressEvent(QMouseEvent*) override;
  };
  // A rectangle outlined with a pen.
  class TShape : public vcl::Ctl<QWidget> {
   public:
    TShape(QWidget* parent, const std::string& name);
    vcl::TColor PenColor = vcl::clBlack;
    int PenWidth = 1;

   protected:
    void paintEvent(QPaintEvent*) override;
  };

  TLayoutImage *Image1, *Image2, *Image3, *Image5, *Image6, *Image7;
  TShape *Shape1, *Shape2;
  vcl::TLabel *Label1, *LabelAbsPath;
  vcl::TCheckBox* CheckBox1;
  vcl::TButton *Button1, *Button2;

  // The chosen layout; taken from and given back to "FolderSetupMode" by the main window.
  int32_t FLayout = 1;
  // Answers the folder browser instead of the user when set (tests): true
  // with the chosen folder, false for a cancel.
  std::function<bool(std::string& folder)> FolderDialogOverride;
  // The options whose settings the window shows and changes, and whose
  // language it speaks: the main window's, handed over when the windows
  // are made.
  FormOptions* Options = nullptr;

  void FormCreate();
  // Gives each layout its picture.
  void SetLayoutPictures(const std::function<QImage(int32_t layout)>& picture);
  void FormShow();
  void Image1Click(QObject* sender);
  void CheckBox1Click();
  void Button2Click();
  void Button1Click();
  // Whether the window may close; says why not.
  bool FormCloseQuery();
  void Refresh();

 private:
  TLayoutImage* ImageOf(int32_t layout) const;
  void ShowAbsolutePathState();
  SETTINGS& settings();
  bool polish() const;
};

extern TForm7* Form7;
