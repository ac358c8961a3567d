// The image creator window: copies a disc in a drive (whole, or chosen AKAI
// partitions) to an .nrg or .iso image, or writes an image onto a removable
// disk. The work is disks::ImageCreator's; the window shows its state and
// reports, and asks through the host's boxes.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "disks/image_creator.h"
#include "platform/vcl/vcl.h"

class TForm_Image : public vcl::TForm {
 public:
  explicit TForm_Image(QWidget* owner = nullptr);

  vcl::TGroupBox *GroupBox1, *GroupBox2;
  vcl::TComboBox* ComboBox1;
  vcl::TEdit* Edit1;
  vcl::TButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4;
  vcl::TSpeedButton* SpeedButton1;
  vcl::TCheckBox *CheckBox1, *CheckBox2;
  vcl::TLabel* StaticText1;
  vcl::TLabel* StaticText2;
  vcl::TPanel *Panel3, *Panel4, *Panel5, *Panel6;
  std::array<vcl::TPanel*, 16> Shapes{};
  std::array<vcl::TLabel*, 16> Labels{};
  vcl::TPaintBox *PaintBox1, *PaintBox2;
  vcl::TStatusBar* StatusBar1;
  vcl::TTimer* Timer1;

  // show_image_creator without the modal loop: false, after its message,
  // when there is no drive to use. Prepare, then ShowModal. caption: the
  // main window's, which the messages and the creator's status lines carry.
  bool Prepare(const std::string& caption, bool copy_mode);
  void FormShow();
  void SpeedButton1Click();
  void ComboBox1Click();
  void Label1Click(int tile);
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void Timer1Timer();
  void PaintBox1Paint();
  void PaintBox2Paint();

  std::unique_ptr<vrlp::disks::ImageCreator> FCreator;
  std::string FPath;
  uint8_t FCopyMode = 0;
  int32_t FSeconds = 0;
  std::string FCaption;

 private:
  int32_t language() const;
  std::string T(int id) const { return vrlp::disks::image_creator_text(id, language()); }
  void Refresh(int extra_tries);
  void ShowState();
  void SetStatus(const std::string& text);
  void FormResize();
  void Start(bool test_only);
  void SetBusy(bool busy);
  void StoreFolder(const std::string& path);
  int last_drive_ = -1;
  uint8_t updating_ = 0;
  std::vector<uint64_t> written_cells_;
};

extern TForm_Image* Form_Image;
