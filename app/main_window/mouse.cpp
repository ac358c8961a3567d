// Mouse editing in the sample panel: the pointer's shape over each zone,
// dragging the markers and loop handles, selecting a range, playing from a
// click, the control strip's buttons with their auto-repeat, the thumb and
// split drags, dragging in the loop view, and key-map notes. The rules live
// in app/edit/mouse_edit.
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "app/main_window/main_window.h"
#include "app/panel/key_map_math.h"
#include "app/panel/markers.h"
#include "model/bank_model.h"
#include "model/loops.h"

using namespace vcl;
namespace ed = vrlp::edit;
namespace pm = vrlp::panel;

namespace {

// The sign is tested before the cast to unsigned. Callers pass uint16_t(FCurSample), so a current
// sample of -1 arrives as 65535 and fails in a smaller bank. Both the count and the vector's size
// must allow the index, because callers go straight on to samples[i].
bool valid_sample(const SF2& bank, int64_t i) {
  return i >= 0 && uint64_t(i) < bank.sample_count && uint64_t(i) < bank.samples.size();
}

// The order in which a press looks for a handle: markers first, then loops.
constexpr int kPressOrder[HANDLE_SLOTS] = {0, 1, 4, 5, 2, 3, 6, 7};

// Slots 0 and 1 are the start markers, 4 and 5 the end markers, 2 and 3 the loop starts, 6 and 7
// the loop ends. Even slots belong to the shown sample, odd ones to its partner.
bool is_marker(int slot) { return slot == 0 || slot == 1 || slot == 4 || slot == 5; }

}  // namespace

void TForm1::BindMouseEditing() {
  // Without tracking Qt reports moves only while a button is down. The press handler relies on the
  // zone that hovering stored in FHoverZone, so moves must arrive with no button held too.
  PaintBox1->setMouseTracking(true);
  PaintBox1->OnMouseDown = [this](QObject* s, TMouseButton b, int shift, int x, int y) {
    PaintBox1MouseDown(s, b, shift, x, y);
  };
  PaintBox1->OnMouseMove = [this](QObject* s, int shift, int x, int y) { PaintBox1MouseMove(s, shift, x, y); };
  PaintBox1->OnMouseUp = [this](QObject* s, TMouseButton b, int shift, int x, int y) {
    PaintBox1MouseUp(s, b, shift, x, y);
  };
  TimerZoom->OnTimer = [this](QObject*) { TimerZoomTimer(); };
}

// --- helpers

ed::MouseGeometry TForm1::PanelGeometry() const {
  return ed::mouse_geometry(Panel1->ClientWidth(), PaintBox1->Top(), Panel_play->Visible(), Panel_play->Top(),
                            Panel1->ClientHeight(), FLoopViewShown != 0, FSplitHeight);
}

// Both lanes share one view, scaled to the longer of them. Buffer sizes are in bytes and a frame
// takes two, hence the halving.
pm::ViewSpan TForm1::PanelView() const {
  const SAMPLEBUFFERS& vb = ViewBuffers();
  return pm::view_span(std::max(vb.left_bytes, vb.right_bytes) / 2, Panel1->ClientWidth(), FZoomStep, FZoomFactor,
                       FScrollPos, FScrollRange);
}

// Returns -1 when there is no valid current sample, when the partner field is 0, or when the
// partner's index lies outside the bank. Callers test for >= 0 before indexing.
int TForm1::CurrentPartner() const {
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return -1;
  const SAMPLEDATA& s = Bank().samples[cur];
  const int p = s.partner_index();
  return s.partner != 0 && valid_sample(Bank(), p) ? p : -1;
}

void TForm1::SetPanelPointer(ed::Pointer p) {
  int own = 0;
  switch (p) {
    case ed::Pointer::IBeam: PaintBox1->setCursor(Qt::IBeamCursor); return;
    case ed::Pointer::Default: PaintBox1->setCursor(Qt::ArrowCursor); return;
    case ed::Pointer::MidiHand: own = 1; break;
    case ed::Pointer::DxHand: own = 2; break;
    case ed::Pointer::LoopStart: own = 3; break;
    case ed::Pointer::LoopEnd: own = 4; break;
    case ed::Pointer::FourWay: own = 5; break;
    case ed::Pointer::Bar: own = 6; break;
  }
  PaintBox1->setCursor(Screen()->CursorFor(own));
}

// -1 blanks the pointer over the paint box only, and the other values set the application's
// cursor. 0 also gives the paint box its arrow back, which is how a release ends the blanking that
// a held handle began.
void TForm1::SetBusyCursor(int cursor) {
  if (cursor == -1) {
    // Hidden over the panel while a handle is held.
    PaintBox1->setCursor(Qt::BlankCursor);
    return;
  }
  Screen()->SetCursor(cursor == -11 ? crHourGlass : crDefault);
  if (cursor == 0) PaintBox1->setCursor(Qt::ArrowCursor);
}

// Entries 0 and 1 hold the shown sample's loop, 2 and 3 the partner's. Without a partner the last
// two keep their earlier values, so they mean something only when CurrentPartner() is >= 0.
void TForm1::StoreLoopAtPress() {
  const uint16_t cur = uint16_t(FCurSample);
  if (!valid_sample(Bank(), cur)) return;
  FLoopAtPress[0] = Bank().samples[cur].loop_start;
  FLoopAtPress[1] = Bank().samples[cur].loop_end;
  const int p = CurrentPartner();
  if (p >= 0) {
    FLoopAtPress[2] = Bank().samples[size_t(p)].loop_start;
    FLoopAtPress[3] = Bank().samples[size_t(p)].loop_end;
  }
}

void TForm1::PlayFromClick(int32_t left, int32_t right) {
  // The hold spans the stop, the drawing of the new start and the restart, and is dropped only
  // after Play has returned.
  FCursorHold = 1;
  // The looping buffer's audio thread reads the start positions and the
  // fade-in: they change only once it has stopped.
  StopPlayback(false);
  FPlayFrom[0] = left;
  FPlayFrom[1] = right;
  DrawSelection(left, right, false);
  FFadeInCount = FFadeInLength;
  FPlayFromPending = 1;
  Play(true);
  FCursorHold = 0;
}

// --- hover

void TForm1::HoverPanel(int x, int y) {
  const ed::MouseGeometry g = PanelGeometry();
  const bool sample = valid_sample(Bank(), uint16_t(FCurSample));
  const SAMPLEBUFFERS& vb = ViewBuffers();

  // The key map of a preset.
  if (!sample && !Panel_play->Visible() && KeyMapAuditionReady()) {
    // kKeyMapTop is measured from the top of Panel1 while mouse positions are relative to
    // PaintBox1, so the box's own offset comes off.
    const int kt = pm::kKeyMapTop - PaintBox1->Top();
    if (pm::kKeyColumn <= x && x < g.W && kt < y && y < g.H - 12) {
      SetPanelPointer(KeyMapThroughDirectMusic() ? ed::Pointer::DxHand : ed::Pointer::MidiHand);
      if (FKeyNote.sounding) {
        const ed::KeyHit hit = ed::key_map_hit(x, y, g.W, pm::kKeyColumn, kt, g.H - 12, FKeyMapK0, FKeyMapK1);
        if (ed::glide_resends(FKeyNote.note, FKeyNote.velocity, hit.note, hit.velocity)) {
          // The old note is ended before the new one starts. Status 128 is a MIDI note-off; the
          // other route sends 144 with velocity 0, which MIDI also takes as a note-off.
          SendKeyMapNote(KeyMapThroughDirectMusic() ? 128 : 144, FKeyNote.note, 0);
          SendKeyMapNote(144, hit.note, hit.velocity);
          FKeyNote.note = int16_t(hit.note);
          FKeyNote.velocity = int16_t(hit.velocity);
        }
      }
      return;
    }
  }

  if (sample && Panel_play->Visible() && g.T <= y && y <= g.H) {
    // Cleared before the handles are tested, so over a handle the zone stays ZONE_NONE and a press
    // there cannot fall through to the strip, loop view or waveform branches.
    FHoverZone = ZONE_NONE;
    for (const HandleSlot& h : FHandles)
      if (h.drawn && PointInRect(x, y, h.left, h.top, h.right, h.bottom)) {
        SetPanelPointer(ed::Pointer::Default);
        return;
      }
    if (vb.left_bytes == 0 && vb.right_bytes == 0) return;
    const ed::Hover h = ed::hover_at(g, x, y, vb.right_bytes > 0, FLockLength != 0);
    FHoverZone = h.zone;
    SetPanelPointer(h.pointer);
    return;
  }
  SetPanelPointer(ed::Pointer::Default);
}

// --- press

void TForm1::PaintBox1MouseDown(QObject*, TMouseButton button, int shift, int x, int y) {
  FLastShift = shift;
  // A right press leaves before the drag state is cleared, so it does not disturb a left drag in
  // progress.
  if (button == TMouseButton::mbRight) return;
  FSplitDrag = 0;
  FStripMode = STRIP_NONE;
  FDragMode = DRAG_NONE;
  for (HandleSlot& h : FHandles) h.pressed = 0;

  const uint16_t cur = uint16_t(FCurSample);
  const bool sample = valid_sample(Bank(), cur) && Panel_play->Visible();
  const int16_t channel = FLists ? Lists().state().FLoopPanelChannel : 0;
  const ed::MouseGeometry g = PanelGeometry();

  // A handle: markers first, then the loop handles.
  if (sample) {
    // The first hit ends the search, so where a marker and a loop handle overlap the marker is
    // taken.
    for (int slot : kPressOrder) {
      HandleSlot& h = FHandles[slot];
      if (!h.drawn || !PointInRect(x, y, h.left + 1, h.top, h.right - 1, h.bottom)) continue;
      h.pressed = 1;
      // The pointer's x and the handle's left edge are kept together so that the move handler can
      // preserve the spot where the handle was gripped.
      h.press_x = x;
      h.left_at_press = h.left;
      // Loop drags are worked out from the loop as it stood at the press. Markers need no such
      // copy, since their frame comes straight from the pointer's position.
      if (!is_marker(slot)) StoreLoopAtPress();
      PaintSamplePanel(slot % 2 == 0 ? 1 : 2);
      SetBusyCursor(-1);
      return;
    }
  }

  // The control strip.
  if (FHoverZone == ZONE_STRIP && valid_sample(Bank(), cur)) {
    const int32_t action = ed::strip_action(x, g.W, FScrollPos, FThumbWidth);
    switch (action) {
      case STRIP_RESET:
        FZoomStep = 0;
        FScrollPos = 0.0f;
        FLevelZoom = 1.0f;
        break;
      case STRIP_LEVEL_PEAK: LevelToPeak(); break;
      case STRIP_LEVEL_UP: StepLevelZoom(1); break;
      case STRIP_LEVEL_DOWN: StepLevelZoom(-1); break;
      case STRIP_ZOOM_IN:
        ++FZoomStep;
        ApplyZoomStep();
        break;
      case STRIP_ZOOM_OUT:
        FZoomStep = std::max(FZoomStep - 1, 0);
        ApplyZoomStep();
        break;
      case STRIP_THUMB:
        FThumbLastX = x;
        FThumbRefPos = FScrollPos;
        break;
      default:
        // An x that matches none of the strip's buttons nor the thumb grabs the split line. The
        // height at the press is kept because the drag adds the pointer's whole travel to it.
        FSplitDrag = 1;
        FSplitPressY = y;
        FSplitAtPress = FSplitHeight;
        FSplitLast = FSplitHeight;
        break;
    }
    if (action > 0) FStripMode = action;
    if (action == STRIP_ZOOM_OUT || action == STRIP_ZOOM_IN || action == STRIP_LEVEL_DOWN || action == STRIP_LEVEL_UP) {
      // The press has already made one step; this is the pause before repeating. TimerZoomTimer
      // recognises its first tick by the interval still being 300, so the two values must agree.
      TimerZoom->SetInterval(300);
      TimerZoom->SetEnabled(true);
    }
    PaintSamplePanel(channel);
    return;
  }

  // The loop view.
  if (FLoopViewShown && valid_sample(Bank(), cur) &&
      (FHoverZone == ZONE_LOOP_VIEW || FHoverZone == ZONE_LOOP_VIEW_LOCKED)) {
    // The view is cut at its middle: the upper half edits the shown sample, the lower half the
    // partner. With y0 = 120 and g.H = 300, ym is 210, so y from 123 to 209 is the sample and 211
    // to 299 the partner; row 210 itself starts nothing.
    const int y0 = g.T + FSplitHeight;
    const int ym = (g.H + y0) / 2;
    if (y0 + 2 < y && y < ym) {
      PaintSamplePanel(1);
      if (FLoopViewDrag != VIEW_DRAG_SAMPLE) {
        FLoopViewDrag = VIEW_DRAG_SAMPLE;
        FDragStartX = x;
        // The left half of the view drags the loop's end and the right half its start.
        FLoopViewSide = x < g.W / 2 ? VIEW_SIDE_END : VIEW_SIDE_START;
        StoreLoopAtPress();
      }
    } else if (ym < y && y < g.H) {
      PaintSamplePanel(CurrentPartner() >= 0 ? 2 : 1);
      FLoopViewDrag = VIEW_DRAG_PARTNER;
      FDragStartX = x;
      FLoopViewSide = x < g.W / 2 ? VIEW_SIDE_END : VIEW_SIDE_START;
      StoreLoopAtPress();
    }
    return;
  }

  // The waveform: a selection in the middle band, playback from the click outside it.
  const SAMPLEBUFFERS& vb = ViewBuffers();
  const uint32_t L = vb.left_bytes / 2, R = vb.right_bytes / 2;
  if (FHoverZone == ZONE_WAVE && valid_sample(Bank(), cur) && (L || R) && g.T < y && y < g.B) {
    const int64_t f = ed::frame_at(x - 1, PanelView(), g.W);
    // Each lane is limited to its own length. With L = 48000, R = 44100 and a click at frame
    // 46000, fl is 46000 and fr 44100; playback still starts because the left lane has frames
    // left. A click past both ends plays nothing.
    const int32_t fl = int32_t(std::clamp<int64_t>(f, 0, L)), fr = int32_t(std::clamp<int64_t>(f, 0, R));
    if (ed::middle_band(g.T, g.B, R > 0).contains(y)) {
      if (shift & ssCtrl) {
        FSelecting = 0;
        FWaveSelection.present = 0;
        FSelMoved = 0;
        PaintSamplePanel(channel);
      } else {
        FSelecting = 1;
        FSelPressX = x;
        // The selection begins empty at the click. Its present flag is left alone here: a move
        // that reaches another frame sets it, and a release without a move clears it.
        FWaveSelection.start = FWaveSelection.end = fl;
        FSelMoved = 0;
        FSelFrames = int32_t(L);
      }
    } else if (uint32_t(fl) < L || uint32_t(fr) < R) {
      PaintSamplePanel(y < (g.T + g.B) / 2 ? 1 : 2);
      FLoopViewDrag = VIEW_DRAG_NONE;
      PlayFromClick(fl, fr);
    }
    return;
  }

  // A note on the key map.
  if (button == TMouseButton::mbLeft && !FLoopViewShown && !Panel_play->Visible() && !valid_sample(Bank(), cur) &&
      KeyMapAuditionReady()) {
    const int kt = pm::kKeyMapTop - PaintBox1->Top(), kb = g.H - 12;
    if (pm::kKeyColumn < x && x < g.W && kt < y && y < kb) {
      const ed::KeyHit hit = ed::key_map_hit(x, y, g.W, pm::kKeyColumn, kt, kb, FKeyMapK0, FKeyMapK1);
      SendKeyMapNote(144, hit.note, hit.velocity);
      // Remembered so that a glide or the release can send the matching note-off.
      FKeyNote = {int16_t(hit.note), int16_t(hit.velocity), 1};
    }
  }
}

// --- move

void TForm1::PaintBox1MouseMove(QObject*, int shift, int x, int y) {
  FLastShift = shift;
  const uint16_t cur = uint16_t(FCurSample);
  const bool sample = valid_sample(Bank(), cur);
  const SAMPLEBUFFERS& vb = ViewBuffers();
  const uint32_t L = vb.left_bytes / 2, R = vb.right_bytes / 2;
  const int16_t channel = FLists ? Lists().state().FLoopPanelChannel : 0;
  const ed::MouseGeometry g = PanelGeometry();

  // The selection follows the pointer once it has moved 2 pixels.
  if (FSelecting && sample) {
    // The distance is measured from the press, not from the last move, so coming back to within a
    // pixel of the press leaves the last drawn end in place.
    if (std::abs(x - FSelPressX) <= 1) return;
    FSelMoved = 1;
    // The end is limited to the left lane's length, even where the right lane is longer.
    const int32_t e = int32_t(std::clamp<int64_t>(ed::frame_at(x - 1, PanelView(), g.W), 0, L));
    if (e != FWaveSelection.end) {
      FWaveSelection.present = 1;
      FWaveSelection.end = e;
      FSelFrames = int32_t(L);
      // Dragging back onto the starting frame leaves an empty range, which counts as no selection.
      if (e == FWaveSelection.start) FWaveSelection.present = 0;
      PaintSamplePanel(channel);
    }
    return;
  }

  // Held handles.
  bool held = false;
  const int partner = CurrentPartner();
  for (int slot = 0; slot < HANDLE_SLOTS; ++slot) {
    HandleSlot& h = FHandles[slot];
    if (!h.pressed || !sample) continue;
    held = true;
    // The handle keeps its offset from the pointer. Gripped at 205 with its left edge at 200 and
    // dragged to 225, it gives 220, so the frame is read at 218. End handles, slots 4 and up, add
    // 27: 247, read at 245.
    const int pixel = x + (h.left_at_press - h.press_x) + (slot >= 4 ? 27 : 0);
    const int64_t f = ed::frame_at(pixel - 2, PanelView(), g.W);
    if (slot == 0 || slot == 4) {
      // A marker stops a frame short of the other one, and of the partner's when they move together.
      SAMPLEDATA& s = Bank().samples[cur];
      int32_t v = pm::dragged_marker(f, slot == 0, s, L);
      if (FStereoLink && partner >= 0) v = pm::dragged_marker(v, slot == 0, Bank().samples[size_t(partner)], R);
      int32_t& marker = slot == 0 ? s.start_marker : s.end_marker;
      if (v != marker) {
        {
          // The inner block ends the hold before the panel is painted, so it covers only the write
          // of the marker and its linked twin.
          auto hold = HoldAudio();
          marker = v;
          if (FStereoLink && partner >= 0)
            (slot == 0 ? Bank().samples[size_t(partner)].start_marker : Bank().samples[size_t(partner)].end_marker) = v;
        }
        PaintSamplePanel(1);
      }
    } else if (slot == 1 || slot == 5) {
      // A partner's marker with no partner to write to is still counted as held but changes
      // nothing.
      if (partner >= 0) {
        SAMPLEDATA& p = Bank().samples[size_t(partner)];
        int32_t v = pm::dragged_marker(f, slot == 1, p, R);
        if (FStereoLink) v = pm::dragged_marker(v, slot == 1, Bank().samples[cur], L);
        int32_t& marker = slot == 1 ? p.start_marker : p.end_marker;
        if (v != marker) {
          {
            auto hold = HoldAudio();
            marker = v;
            if (FStereoLink) (slot == 1 ? Bank().samples[cur].start_marker : Bank().samples[cur].end_marker) = v;
          }
          PaintSamplePanel(2);
        }
      }
    } else {
      // Decided again on each move, so pressing or letting go of a modifier during the drag
      // switches between moving the whole loop and moving one end. Only the mode and start x are
      // set here; the loop itself changes in the loop-handle step further down.
      const bool whole = (shift & (ssShift | ssCtrl | ssAlt)) || FLockLength;
      const bool lower = slot == 3 || slot == 7;
      if (whole)
        FDragMode = lower ? DRAG_PARTNER_LOOP : DRAG_LOOP;
      else if (slot == 2 || slot == 3)
        FDragMode = lower ? DRAG_PARTNER_START : DRAG_START;
      else
        FDragMode = lower ? DRAG_PARTNER_END : DRAG_END;
      FDragStartX = h.press_x;
    }
    if (slot == 0 || slot == 1) return;
  }

  // The split line between the waveform and the loop view.
  if (FSplitDrag && FLoopViewShown && sample) {
    // Gripped at y 152 with a split of 150 and dragged to 172, the new height is 170; with g.H =
    // 340 the ratio is 0.5. The max keeps a panel of no height from dividing by zero.
    SetSplitHeight(float(y - FSplitPressY + FSplitAtPress) / float(std::max(g.H, 1)));
    if (FSplitHeight != FSplitLast) {
      FSplitLast = FSplitHeight;
      // Invalidate only queues the paint, so this stays set until PaintSamplePanel has shown the
      // new picture and resets it.
      FResizeHold = 1;
      PaintBox1->Invalidate();
    }
    return;
  }

  // The strip's thumb.
  if (FStripMode == STRIP_THUMB) {
    if (ed::drag_thumb(FThumbLastX, FThumbRefPos, x, (shift & ssShift) != 0, FScrollPos, FScrollRange))
      PaintSamplePanel(channel);
    return;
  }

  // A loop handle.
  if (FDragMode != DRAG_NONE && sample) {
    // The distance counts from the press and is applied with the loop saved then, so rounding in
    // one move does not add up over the next ones.
    const int32_t d = ed::frame_distance(x - FDragStartX, PanelView(), g.W);
    {
      auto hold = HoldAudio();
      ed::apply_loop_drag(Bank(), *this, cur, partner, FDragMode, d, FStereoLink != 0, FLoopAtPress, L, R,
                          FPlayLoopSaved);
    }
    PaintBox_XFadePaint();
    // This leans on the order of the drag modes: those of the shown sample must be numbered up to
    // DRAG_END and the partner's after it.
    PaintSamplePanel(FDragMode <= DRAG_END ? 1 : 2);
    return;
  }

  // The loop view.
  if (FLoopViewDrag != VIEW_DRAG_NONE && sample) {
    // The loop view has its own scale, independent of the panel's zoom and scroll.
    const int32_t d = ed::loop_view_frames(x - FDragStartX, FLoopViewScale);
    {
      auto hold = HoldAudio();
      ed::apply_loop_view_drag(Bank(), *this, cur, partner, FLoopViewDrag, FLoopViewSide, d, FLockLength != 0,
                               FStereoLink != 0, FLoopAtPress, L, R, FPlayLoopSaved);
    }
    PaintLoopView(nullptr);
    return;
  }

  // Hovering would set a pointer shape and undo the blank cursor of a held handle.
  if (!held) HoverPanel(x, y);
}

// --- release

void TForm1::PaintBox1MouseUp(QObject*, TMouseButton button, int shift, int, int) {
  FLastShift = shift;
  const uint16_t cur = uint16_t(FCurSample);
  const bool sample = valid_sample(Bank(), cur);
  const int16_t channel = FLists ? Lists().state().FLoopPanelChannel : 0;
  auto repaint = [&](int16_t c) {
    if (sample) PaintSamplePanel(c);
  };

  if (FSelecting && !FSelMoved) {
    // A click without a drag removes the selection.
    FWaveSelection.present = 0;
    FSelecting = 0;
    repaint(channel);
  } else {
    FSelecting = 0;
    FSelMoved = 0;
    TimerZoom->SetEnabled(false);
    if (button != TMouseButton::mbRight && KeyMapAuditionReady() && !sample && !FLoopViewShown &&
        FKeyNote.sounding) {
      SendKeyMapNote(KeyMapThroughDirectMusic() ? 128 : 144, FKeyNote.note, 0);
      FKeyNote.sounding = 0;
    }
    // Loop changes reach the zones when the drag ends.
    const bool loop_handle = FHandles[2].pressed || FHandles[3].pressed || FHandles[6].pressed || FHandles[7].pressed;
    // Both steps run under one hold, and the loop backup is pruned before the zones are written.
    auto commit = [this] {
      auto hold = HoldAudio();
      prune_loop_backup(*this);
      apply_loop_edits_to_zones(Bank(), *this);
    };
    // The handles' pressed flags are still set at this point. That is why the last case catches a
    // handle drag made with nothing playing and the loop view closed, as well as a handle pressed
    // and let go unmoved.
    if (FDragMode != DRAG_NONE && FPlaying && sample) {
      DrawSelection(FPlayFrom[0], FPlayFrom[1], false);
      FCursorHold = 0;
      TreeList->viewport()->update();
      commit();
    } else if (FLoopViewShown && sample && (FDragMode != DRAG_NONE || FLoopViewDrag != VIEW_DRAG_NONE)) {
      commit();
      TreeList->viewport()->update();
      PaintBox1->Invalidate();
    } else if (loop_handle) {
      TreeList->viewport()->update();
      commit();
    }
  }

  const bool marker = FHandles[0].pressed || FHandles[1].pressed || FHandles[4].pressed || FHandles[5].pressed;
  if (marker && sample) {
    // This must come before the flags are cleared, because it is handed FHandles along with the
    // sample.
    CopyMarkersToZones(cur);
    for (int slot : {0, 1, 4, 5}) FHandles[slot].pressed = 0;
    repaint(channel);
  }
  // Read before the next line clears every pressed flag; the repaint then draws the handles as
  // released.
  const bool loop = FHandles[2].pressed || FHandles[3].pressed || FHandles[6].pressed || FHandles[7].pressed;
  for (HandleSlot& h : FHandles) h.pressed = 0;
  if (loop) repaint(channel);
  if (FSplitDrag) {
    FSplitDrag = 0;
    repaint(channel);
  }
  FLoopViewDrag = VIEW_DRAG_NONE;
  FDragMode = DRAG_NONE;
  if (FStripMode != STRIP_NONE) {
    FStripMode = STRIP_NONE;
    repaint(channel);
  }
  // Runs for each release, whatever was held, so the blank pointer cannot outlive a drag.
  SetBusyCursor(0);
}

// --- the strip's auto-repeat

void TForm1::TimerZoomTimer() {
  switch (FStripMode) {
    case STRIP_ZOOM_OUT:
      // At step 0 the zoom is already fully out, so the held button changes nothing more.
      if (FZoomStep > 0) {
        --FZoomStep;
        ApplyZoomStep();
      }
      break;
    case STRIP_ZOOM_IN:
      ++FZoomStep;
      ApplyZoomStep();
      break;
    case STRIP_LEVEL_DOWN: StepLevelZoom(-1); break;
    case STRIP_LEVEL_UP: StepLevelZoom(1); break;
    // Any other mode means that no repeating button is held, so the timer switches itself off.
    default: TimerZoom->SetEnabled(false); return;
  }
  if (valid_sample(Bank(), uint16_t(FCurSample))) PaintSamplePanel(FLists ? Lists().state().FLoopPanelChannel : 0);
  // After the first 300 ms the repeats speed up, to 100 ms for zoom and 20 ms for level. Later
  // ticks find another interval and leave it alone.
  if (TimerZoom->Interval() == 300)
    TimerZoom->SetInterval(FStripMode == STRIP_ZOOM_OUT || FStripMode == STRIP_ZOOM_IN ? 100 : 20);
}
