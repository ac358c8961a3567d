// The on-screen keyboard below the preset tree: drawn from the octave
// pictures into Image350 and shown scrolled in PaintBox3; clicks and drags
// play the auditioned preset.
#include <algorithm>

#include "app/audition/keyboard.h"
#include "app/main_window/main_window.h"
#include "model/bank_model.h"

using namespace vcl;
namespace au = vrlp::audition;

namespace {

// Copies columns [left, right) of rows [top, bottom) of an octave picture
// to the same rows at x in the keyboard picture.
void copy_columns(TCanvas& to, int x, const TCanvas& from, int left, int right, int top, int bottom) {
  // An empty or reversed span copies nothing, so callers need not test for one.
  if (right <= left || bottom <= top) return;
  to.CopyRect(Rect(x + left, top, x + right, bottom), from, Rect(left, top, right, bottom));
}

}  // namespace

bool TForm1::KeyboardActive() const { return dmusic.loaded || FCardBankLoaded; }

// Every paint rebuilds the whole keyboard in Image350: plain octaves first, then the coloured keys
// over them, and last the part starting at FKeyboardScroll goes to the paint box.
void TForm1::PaintBox3Paint() {
  TCanvas& dc = Image350->Picture().Canvas();
  const int Wk = au::kOctaveWidth;
  const int Hk = std::min(Image30x[0]->Picture().Height(), Image350->Picture().Height());
  const bool active = KeyboardActive();
  PaintBox3->setCursor(Screen()->CursorFor(active ? crHandPoint : crDefault));
  const TCanvas& octave = Image30x[active ? 0 : 3]->Picture().Canvas();
  // Eleven octaves make 132 keys but notes stop at 127, so the copy after the loop puts the
  // right-end strip over the surplus. copy_columns adds the left column to x, hence the
  // subtraction there, which lands the strip exactly at kRightEndX.
  for (int i = 0; i < 11; ++i) copy_columns(dc, i * Wk, octave, 0, Wk, 0, Hk);
  copy_columns(dc, au::kRightEndX - au::kRightEndFrom, octave, au::kRightEndFrom, au::kRightEndTo, 0, Hk);
  if (!active) {
    dc.Pen = TPen{RGBColor(128, 128, 128)};
    dc.Brush = TBrush{RGBColor(128, 128, 128)};
    dc.RoundRect(423, Hk - 10, 431, Hk - 5, 4, 4);
  } else {
    const TCanvas& pressed = Image30x[2]->Picture().Canvas();
    const TCanvas& marked = Image30x[dmusic.alt_key_pictures ? 1 : 5]->Picture().Canvas();
    for (int k = 0; k < 128; ++k) {
      // A held key takes precedence over membership in the preset; a key that is neither keeps the
      // plain octave picture.
      const TCanvas* from = FKeysDown[size_t(k)] ? &pressed : FKeysInPreset[size_t(k)] ? &marked : nullptr;
      const int x = Wk * (k / 12);
      if (from) {
        const au::KeyParts& p = au::drawn_parts(k % 12);
        copy_columns(dc, x, *from, p.upper.left, p.upper.right, 0, 43);
        if (!p.lower.empty()) copy_columns(dc, x, *from, p.lower.left, p.lower.right, 42, Hk);
      }
      // Key 60 opens octave 60 / 12 = 5, hence Wk * 5. The mark is drawn after the key's own
      // picture, which would otherwise cover it.
      if (k == 60) {
        dc.Pen = TPen{RGBColor(127, 127, 100)};
        dc.Brush = TBrush{RGBColor(127, 127, 100)};
        dc.FillRect(Rect(Wk * 5 + 3, Hk - 10, Wk * 5 + 13 - 2, Hk - 5));
      }
    }
    // The loop has drawn key 127 with the ordinary parts of its pitch class, so the right-end
    // strip is laid over it in the same colour.
    const TCanvas* end = FKeysDown[127] ? &pressed : FKeysInPreset[127] ? &marked : nullptr;
    if (end) copy_columns(dc, au::kRightEndX - au::kRightEndFrom, *end, au::kRightEndFrom, au::kRightEndTo, 0, Hk);
  }
  const int W = PaintBox3->ClientWidth();
  PaintBox3->EnsureBacking();
  PaintBox3->Canvas().CopyRect(Rect(0, 0, W, Hk), dc, Rect(FKeyboardScroll, 0, FKeyboardScroll + W, Hk));
}

int TForm1::KeyAt(int x, int y) const {
  return au::key_at(x, y, PaintBox3->ClientWidth(), FKeyboardScroll, Image30x[0]->Picture().Height());
}

int TForm1::VelocityAt(int note, int y) const { return au::velocity_at(note, y, Image30x[0]->Picture().Height()); }

void TForm1::MarkPresetKeys(int32_t preset) { au::mark_preset_keys(Bank(), preset, FKeysInPreset); }

void TForm1::ScrollBar1Scroll(TScrollCode, int& position) {
  // The position is a reference, so the clamped value also goes back to the caller.
  position = au::clamp_keyboard_scroll(position, PaintBox3->Width());
  FKeyboardScroll = position;
  PaintBox3->Invalidate();
}

void TForm1::PaintBox3MouseDown(TMouseButton button, int, int x, int y) {
  if (button != TMouseButton::mbLeft || FKeyboardLocked) return;
  // Set before the note is tested, so a press between keys can still start playing once it is
  // dragged onto one.
  FKbdHeld = 1;
  const int note = KeyAt(x, y);
  if (note == FKbdNote || note < 0 || note > 127) return;
  FKbdVelocity = VelocityAt(note, y);
  FKbdNote = note;
  FKeysDown[size_t(note)] = 1;
  PaintBox3->Repaint();
  WaitTicks(20);
  // After the wait the array is reduced to this one note again.
  FKeysDown.fill(0);
  FKeysDown[size_t(note)] = 1;
  PaintBox3->Invalidate();
  SendKeyMapNote(0x90, note, FKbdVelocity);
}

void TForm1::PaintBox3MouseMove(int, int x, int y) {
  if (!FKbdHeld || FKeyboardLocked) return;
  // A drag past either side keeps acting on the key at that edge.
  x = std::clamp(x, 0, PaintBox3->ClientWidth());
  const int note = KeyAt(x, y);
  if (note == -1 || note == FKbdNote) return;
  const int previous = FKbdNote;
  FKbdNote = note;
  FKeysDown.fill(0);
  FKeysDown[size_t(note)] = 1;
  PaintBox3->Invalidate();
  // Here the key is already highlighted and FKbdNote updated; only the note messages are left out.
  if (DirectMusicMode() && !dmusic.loaded) return;
  // A press that began between keys has no note to release.
  if (previous >= 0) SendKeyMapNote(0x80, previous, 0);
  // Dragged notes reuse the velocity stored at the press, so moving up or down a key does not
  // change it.
  SendKeyMapNote(0x90, note, FKbdVelocity);
}

void TForm1::PaintBox3MouseUp(TMouseButton, int, int, int) {
  if (!FKbdHeld) return;
  FKbdHeld = 0;
  FKeysDown.fill(0);
  PaintBox3->Invalidate();
  if (FKbdNote >= 0) SendKeyMapNote(0x80, FKbdNote, 0);
  // PaintBox3MouseDown ignores a press on the note in FKbdNote, so without this reset the same key
  // could not be played twice running.
  FKbdNote = -1;
}
