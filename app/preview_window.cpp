#include "app/preview_window.h"

#include "app/frame/layout.h"
#include "app/main_window/main_window.h"
#include "app/resources.h"

using namespace vcl;

namespace {
constexpr TColor kDarkBlue = RGBColor(0, 64, 128);
}

TFormDual::TFormDual(QWidget* owner) : TForm(owner, "FormDual") {
  QWidget* c = Client();
  PanelControls& p = controls;
  p.Panel1 = new TPanel(c, "Panel1");
  p.Panel1->SetBevel(false);
  p.PaintBox1 = new TPaintBox(p.Panel1, "PaintBox1");
  p.PaintBox1->SetOpaque(true);
  p.Panel3 = new TPanel(p.Panel1, "Panel3");
  p.Label1 = new TLabel(p.Panel3, "Label1");
  p.Label4 = new TLabel(p.Panel3, "Label4");
  p.Panel_play = new TPanel(p.Panel1, "Panel_play");
  p.SpeedButton1 = new TSpeedButton(p.Panel_play, "SpeedButton1");
  p.SpeedButton2 = new TSpeedButton(p.Panel_play, "SpeedButton2");
  p.SpeedButton_Loops = new TSpeedButton(p.Panel_play, "SpeedButton_Loops");
  p.SpeedButton_AutoLoop = new TSpeedButton(p.Panel_play, "SpeedButton_AutoLoop");
  p.Loops_Undo = new TSpeedButton(p.Panel_play, "Loops_Undo");
  p.SpeedButton7 = new TSpeedButton(p.Panel_play, "SpeedButton7");
  p.SpeedButton6 = new TSpeedButton(p.Panel_play, "SpeedButton6");
  p.Label_XFade = new TLabel(p.Panel_play, "Label_XFade");
  p.PaintBox_XFade = new TPaintBox(p.Panel_play, "PaintBox_XFade");
  p.PaintBox_XFade->SetOpaque(true);
  p.Loops_Zoom = new TUpDown(p.Panel_play, "Loops_Zoom");
  p.Loops_Scale = new TStaticText(p.Panel_play, "Loops_Scale");
  p.XFade_Zoom = new TUpDown(p.Panel_play, "XFade_Zoom");

  SetClientSize(356, 434);
  setMinimumSize(300, 300);
  p.PaintBox1->SetBounds(0, 13, Screen()->Width(), Screen()->Height());
  p.SpeedButton1->SetGlyph(vrlp::resource_bitmap(201));
  p.SpeedButton_Loops->SetGlyph(vrlp::resource_bitmap(203));
  p.SpeedButton_AutoLoop->SetGlyph(vrlp::resource_bitmap(252));
  p.Loops_Undo->SetGlyph(vrlp::resource_bitmap(204));
  p.SpeedButton2->SetGlyph(vrlp::resource_bitmap(205));
  p.Panel_play->SetBounds(0, 0, 356, 169);
  p.Panel_play->SetColor(RGBColor(128, 128, 128));
  p.PaintBox_XFade->SetBounds(50, p.Panel_play->ClientHeight() - 74, 140, 18);
  p.Panel3->SetBounds(0, 0, 356, 13);
  for (TLabel* l : {p.Label1, p.Label4}) {
    l->SetColor(kDarkBlue);
    l->Font.Color = clWhite;
    l->Font.Height = -11;
    l->ApplyFont();
    l->AutoSize = false;
    l->hide();
  }
  p.Panel3->SetColor(kDarkBlue);
  p.Panel3->Font = p.Label4->Font;
  p.Label1->SetBounds(0, 0, 120, 13);
  p.Label_XFade->SetCaption("XFade:");
  p.Label_XFade->Font.Color = clWhite;
  p.Label_XFade->Font.Bold = true;
  p.Label_XFade->ApplyFont();
  p.PaintBox_XFade->setCursor(Screen()->CursorFor(crHandPoint));
  p.Loops_Scale->SetCaption("1:1");
  p.Loops_Scale->AutoSize = false;
  p.Loops_Scale->SetAlignment(TAlignment::taCenter);
  p.SpeedButton_Loops->GroupIndex = 10;
  p.SpeedButton7->GroupIndex = 2;
  p.SpeedButton6->GroupIndex = 1;
  for (TSpeedButton* b : {p.SpeedButton_Loops, p.SpeedButton_AutoLoop, p.SpeedButton7, p.SpeedButton6}) {
    b->AllowAllUp = true;
    b->setCheckable(true);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{p.Panel_play, p.Loops_Undo, p.SpeedButton7, p.SpeedButton6,
                                                    p.Loops_Zoom, p.Loops_Scale, p.XFade_Zoom})
    w->hide();

  OnResize = [this](QObject*) { FormResize(); };
  p.Panel_play->OnResize = [this](QObject*) { Panel_playResize(); };
  // The sample panel's size changed: the play-position tick draws nothing until it is painted anew.
  p.Panel1->OnResize = [](QObject*) {
    if (Form1) Form1->FResizeHold = 1;
  };
  OnShow = [this](QObject*) {
    const bool pl = Form1 && Form1->FLanguage == 1;
    SetCaption(pl ? "Podgląd" : "Preview");
    controls.SpeedButton7->SetCaption(pl ? "Blokuj długość" : "Length Lock");
    controls.SpeedButton6->SetCaption(pl ? "Tryb Mono" : "Mono Mode");
  };
  // Closing by the system button returns to the single view; the window is
  // only hidden until the program ends.
  OnClose = [](QObject*, TCloseAction& action) {
    action = TCloseAction::caHide;
    if (Form1 && Form1->FDualView) Form1->Menu_DualClick(nullptr);
  };
  if (Form1) Bind(*Form1);
}

TFormDual::~TFormDual() {
  // Nothing of the main window may name these controls once they are gone.
  if (Form1) Form1->PointPanelAt(Form1->FOwnPanelControls);
}

void TFormDual::Bind(TForm1& main) {
  SetCaption("Preview");
  if (main.FDualMaximized) SetWindowState(TWindowState::wsMaximized);
  const PanelControls& own = main.FOwnPanelControls;
  const PanelControls& p = controls;
  // Each twin's event runs the handler of its namesake in the main window,
  // which reaches the panel through the references that now name the twins.
  auto click = [](TSpeedButton* twin, TSpeedButton* own_button) {
    twin->OnClick = [own_button](QObject* s) {
      if (own_button->OnClick) own_button->OnClick(s);
    };
  };
  click(p.SpeedButton1, own.SpeedButton1);
  click(p.SpeedButton_Loops, own.SpeedButton_Loops);
  click(p.Loops_Undo, own.Loops_Undo);
  click(p.SpeedButton7, own.SpeedButton7);
  click(p.SpeedButton6, own.SpeedButton6);
  click(p.SpeedButton_AutoLoop, own.SpeedButton_AutoLoop);
  // The preview's edit button sends the sample to the audio editor.
  p.SpeedButton2->OnClick = [&main](QObject*) { main.Menu_WaveEditorClick(main.Menu("Menu_WaveEditor")); };
  p.Loops_Scale->OnClick = [&own](QObject* s) {
    if (own.Loops_Scale->OnClick) own.Loops_Scale->OnClick(s);
  };
  p.Loops_Zoom->OnClick = [&own](QObject* s, TUpDown::Direction d) {
    if (own.Loops_Zoom->OnClick) own.Loops_Zoom->OnClick(s, d);
  };
  p.XFade_Zoom->OnClick = [&own](QObject* s, TUpDown::Direction d) {
    if (own.XFade_Zoom->OnClick) own.XFade_Zoom->OnClick(s, d);
  };
  for (auto [twin, box] : {std::pair{p.PaintBox1, own.PaintBox1}, std::pair{p.PaintBox_XFade, own.PaintBox_XFade}}) {
    TPaintBox* b = box;
    twin->OnPaint = [b](QObject* s) {
      if (b->OnPaint) b->OnPaint(s);
    };
    twin->OnMouseDown = [b](QObject* s, TMouseButton m, int shift, int x, int y) {
      if (b->OnMouseDown) b->OnMouseDown(s, m, shift, x, y);
    };
    twin->OnMouseMove = [b](QObject* s, int shift, int x, int y) {
      if (b->OnMouseMove) b->OnMouseMove(s, shift, x, y);
    };
    twin->OnMouseUp = [b](QObject* s, TMouseButton m, int shift, int x, int y) {
      if (b->OnMouseUp) b->OnMouseUp(s, m, shift, x, y);
    };
  }
  p.PaintBox1->Overlay = own.PaintBox1->Overlay;
}

void TFormDual::FormResize() {
  const int margin = Form1 ? Form1->FPanelMargin : 5;
  controls.Panel1->SetBounds(2, 2, ClientWidth() - 4, ClientHeight() - margin);
  if (Form1 && Form1->FDualView) Form1->ArrangePanels();
  controls.PaintBox1->Invalidate();
}

void TFormDual::Panel_playResize() {
  const PanelControls& c = controls;
  const int w = c.Panel_play->ClientWidth(), h = c.Panel_play->ClientHeight();
  c.PaintBox_XFade->SetBounds(50, h - 74, 140, 18);
  const vrlp::frame::PlayPanel p = vrlp::frame::play_panel(w, h, {50, h - 74, 140, 18});
  auto put = [](QWidget* wd, const vrlp::frame::Box& b) { wd->setGeometry(b.left, b.top, b.width, b.height); };
  put(c.SpeedButton1, p.play);
  put(c.SpeedButton_Loops, p.loops);
  put(c.SpeedButton_AutoLoop, p.auto_loop);
  put(c.Loops_Undo, p.undo);
  put(c.SpeedButton2, p.send);
  put(c.Loops_Scale, p.scale);
  put(c.Loops_Zoom, p.zoom);
  put(c.SpeedButton7, p.lock);
  put(c.SpeedButton6, p.mono);
  put(c.XFade_Zoom, p.xfade_zoom);
  // As in the main window: without the loop view the caption stays above
  // its crossfade box, never over the play button.
  if (Form1 && Form1->FLoopViewShown) c.Label_XFade->move(8, 4);
  else c.Label_XFade->move(8, h - 74 - c.Label_XFade->height() - 2);
}
