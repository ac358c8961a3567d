// The "VST Folders" dialog: the folders searched for VST plug-ins, each with
// a tick, with buttons to add and remove folders. It edits a folder list
// (the program's, vst_folders(), unless another is given) and stores it in
// the settings when the program ends.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/vcl/vcl.h"
#include "plugins/vst_folders.h"

class TFormVSTFolders : public vcl::TForm {
 public:
  explicit TFormVSTFolders(QWidget* owner = nullptr, vrlp::VstFolderList* list = nullptr);

  vcl::TListBox* CheckListBox1;
  vcl::TButton *Button1, *Button2, *Button3;

  // Answers the folder browser instead of the user when set (tests): true
  // with the chosen folder, false for a cancel.
  std::function<bool(std::string& folder)> FolderDialogOverride;

  vrlp::VstFolderList& folders() { return *list_; }

  void FormShow();
  // Stores the list in the program's settings (at program exit).
  void FormDestroy();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void CheckListBox1Click(int index);

 private:
  void Fill();
  vrlp::VstFolderList* list_;
  bool filling_ = false;
};

extern TFormVSTFolders* FormVSTFolders;
