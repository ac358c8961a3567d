// The preview window: a second top-level window that can take over the main
// window's sample panel (the waveform with its two captions and the loop
// panel), so the main window can be narrowed to its lists. It owns a twin of
// each sample-panel control; while the dual view is on, the main window's
// references name these twins, and every event of a twin goes to the
// handler of its namesake in the main window.
#pragma once
#include "platform/vcl/vcl.h"

class TForm1;

// The main window's sample-panel controls, by the names both windows give them.
struct PanelControls {
  vcl::TLabel *Label1 = nullptr, *Label4 = nullptr, *Label_XFade = nullptr;
  vcl::TPanel *Panel1 = nullptr, *Panel3 = nullptr, *Panel_play = nullptr;
  vcl::TPaintBox *PaintBox1 = nullptr, *PaintBox_XFade = nullptr;
  vcl::TSpeedButton *SpeedButton7 = nullptr, *SpeedButton6 = nullptr, *SpeedButton1 = nullptr,
                    *SpeedButton2 = nullptr, *SpeedButton_Loops = nullptr, *Loops_Undo = nullptr,
                    *SpeedButton_AutoLoop = nullptr;
  vcl::TUpDown *Loops_Zoom = nullptr, *XFade_Zoom = nullptr;
  vcl::TStaticText* Loops_Scale = nullptr;
};

class TFormDual : public vcl::TForm {
 public:
  explicit TFormDual(QWidget* owner = nullptr);
  ~TFormDual() override;

  PanelControls controls;
  // Places the loop panel's buttons for its size.
  void Panel_playResize();
  void FormResize();

 private:
  void Bind(TForm1& main);
};

extern TFormDual* FormDual;
