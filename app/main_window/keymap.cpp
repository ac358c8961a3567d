// The preset form of the sample panel: the read-outs about the selected
// preset, layer or zone, and the key and velocity map below them.
#include <algorithm>
#include <cstdio>

#include "app/main_window/main_window.h"
#include "app/panel/key_map_math.h"
#include "app/panel/readouts.h"
#include "model/bank_model.h"

using namespace vcl;
namespace pm = vrlp::panel;

namespace {

// Rows from here up to 63 belong to the read-outs; PaintPresetInfo clears and shows just those.
constexpr int kBoxTop = 13;
constexpr TColor kBand = RGBColor(224, 240, 255);
constexpr TColor kShade = RGBColor(191, 191, 191);
constexpr TColor kBlackKey = RGBColor(111, 111, 111);
constexpr TColor kVelocityOutline = RGBColor(140, 140, 140);
constexpr TColor kInvalidZone = RGBColor(128, 192, 192);
constexpr TColor kInvalidName = RGBColor(224, 0, 0);

template <class... A>
std::string format(const char* f, A... args) {
  // Longer results are cut at 511 characters. The arguments pass through a C variadic call, so
  // strings must be given as c_str().
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// The layer a preset's n-th token names, or nullptr.
LAYERDATA* layer_of(SF2& bank, const PRESETDATA& p, int n) {
  const int li = reflist::layer_at(p.layer_list, n);
  // The index comes from the bank's own text list, so it is checked against both the declared
  // count and the real vector size; callers must expect nullptr.
  return li >= 0 && uint32_t(li) < bank.layer_count && size_t(li) < bank.layers.size() ? &bank.layers[size_t(li)]
                                                                                       : nullptr;
}

ZONEDATA* zone_of(SF2& bank, const LAYERDATA& l, int n) {
  const int zi = reflist::zone_at(l.zone_list, n);
  return zi >= 0 && uint32_t(zi) < bank.zone_count && size_t(zi) < bank.zones.size() ? &bank.zones[size_t(zi)]
                                                                                     : nullptr;
}

bool valid_sample(const SF2& bank, uint16_t s) { return s < bank.sample_count && s < bank.samples.size(); }

// Samples that stand for "no sample" in some banks are left off the map.
bool placeholder(const SAMPLEDATA& s) {
  // The name alone does not decide: a sample of 2000 bytes or more stays on the map whatever it is
  // called.
  if (s.data_bytes >= 2000) return false;
  const std::string n = get_text(s.name);
  return n == "null_sample" || n == "endsample" || n == "No Sample" || n == "zero";
}

}  // namespace

// --- the read-outs

void TForm1::PaintPresetInfo() {
  // Presets are numbered from 1, so FCurPreset may equal preset_count, and the vector must then be
  // one entry longer than the count.
  if (Bank().preset_count == 0 || FCurPreset < 1 || uint32_t(FCurPreset) > Bank().preset_count ||
      size_t(FCurPreset) >= Bank().presets.size())
    return;
  const PRESETDATA& preset = Bank().presets[size_t(FCurPreset)];
  const int W = Panel1->ClientWidth();
  TCanvas& dc = PanelSurface(63);
  dc.Pen = TPen{};
  dc.Brush = TBrush{kBand};
  dc.Rectangle(0, kBoxTop, W, 63);
  // With a clear brush the texts leave the band's colour standing behind them.
  dc.Brush.Style = TBrushStyle::bsClear;
  dc.Font = MakeFont("Tahoma", -11, false, 238);
  auto text = [&dc](int x, int y, const std::string& t, TColor colour = clBlack) {
    dc.Font.Color = colour;
    dc.TextOut(x, y, t);
  };
  const int mc = settings.MiddleC;
  auto key_name = [&](int key) { return pm::note_name(FNoteNames, key, mc); };
  // Without the lists the byte and zone counts fall back to 0, and the key and velocity ranges are
  // not shown.
  const vrlp::lists::ListsState* st = FLists ? &Lists().state() : nullptr;
  const int64_t bytes = st ? st->FPresetBytes : 0;

  // A column starts at its place, or further right where the texts left of
  // it would otherwise run into it.
  constexpr int kColumnGap = 10;
  // Gives the right edge of a label and its value as they will really be drawn, for placing the
  // column that follows.
  auto pair_right = [&dc](int label_x, int value_x, const std::string& label, const std::string& value) {
    return pm::readout_right({label_x, value_x, 0}, {dc.TextWidth(label), dc.TextWidth(value)});
  };
  // The selection picks one of three forms: no layer shows the preset, a layer without a zone
  // shows the layer, and both show the zone. A layer or zone that cannot be resolved leaves just
  // the cleared band.
  if (FCurLayer == -1) {
    const std::string program_label = Say("MIDI Program:", "Program MIDI:");
    // Programs are stored from 0 and shown from 1.
    const std::string program = std::to_string(preset.program + 1),
                      bank_label = preset.drum ? Say("DRUM Bank:", "Bank perkusji:") : Say("MIDI Bank:", "Bank MIDI:"),
                      bank_value = std::to_string(preset.bank);
    ReadoutPair(dc, 5, 78, 15, program_label, program);
    ReadoutPair(dc, 5, 78, 30, bank_label, bank_value);
    std::string count;
    if (Bank().source_format == SOURCE_AKAI_CD) {
      Label4->SetCaption("Program: " + get_text(preset.name));
      const int groups = int(preset.keygroup_count);
      count = FLanguage == 1 ? format("grup klawiszy: %i", groups) : format("%i keygroups", groups);
    } else {
      const int slot = Bank().source_format == SOURCE_GIG ? 106 : Bank().source_format == SOURCE_SOLTON ? 80 : 90;
      Label4->SetCaption(Text(slot) + ": " + get_text(preset.name));
      count = pm::fill(Text(101), st ? st->FPresetZoneCount : 0);
    }
    text(5, 45, count);
    // The second column starts at 110 unless something to its left is wider: a count text of 120
    // pixels gives 5 + 120 + 10 = 135.
    const int x2 = std::max({110, pair_right(5, 78, program_label, program) + kColumnGap,
                             pair_right(5, 78, bank_label, bank_value) + kColumnGap,
                             5 + dc.TextWidth(count) + kColumnGap});
    if (st) {
      text(x2, 15, pm::fill(pm::fill(Text(107), key_name(st->FPresetKeyLow)), key_name(st->FPresetKeyHigh)));
      text(x2, 30, pm::fill(pm::fill(Text(108), st->FPresetVelLow), st->FPresetVelHigh));
    }
    // A preset with no sample bytes has its size shown in red.
    text(x2, 45, pm::preset_size_text(bytes, Text(104), Text(105), true),
         bytes == 0 ? RGBColor(191, 0, 0) : clBlack);
  } else if (const LAYERDATA* layer = layer_of(Bank(), preset, FCurLayer)) {
    if (FCurZone == -1) {
      const std::string name = get_text(layer->name);
      // An unnamed layer is called by its position from 1, written in hexadecimal, so FCurLayer 9
      // reads "layer a".
      Label4->SetCaption(Text(100) + ": " + (name.empty() ? format(FLanguage == 1 ? "warstwa %x" : "layer %x", FCurLayer + 1) : name));
      const std::string size = pm::preset_size_text(bytes, Text(104), Text(105), false),
                        zones = pm::fill(Text(101), reflist::zone_count(layer->zone_list));
      text(5, 15, size);
      text(5, 45, zones);
      // A range holds its low end in the low byte and its high end in the high byte: 0x7F00 means
      // 0 .. 127. The cast to unsigned keeps a high byte of 0x80 or more from turning negative.
      const int kr = uint16_t(layer->gens[GEN_KEY_RANGE]), vr = uint16_t(layer->gens[GEN_VEL_RANGE]);
      const std::string pairs[3][2] = {
          {Text(102), key_name(kr & 0xFF) + " .. " + key_name(kr >> 8)},
          {Text(103), format("%i .. %i", vr & 0xFF, vr >> 8)},
          {"Pan:", pm::layer_pan_text(layer->gen_set[GEN_PAN] ? layer->gens[GEN_PAN] : 0)}};
      const int x2 = std::max({110, 5 + dc.TextWidth(size) + kColumnGap, 5 + dc.TextWidth(zones) + kColumnGap});
      int x3 = 240;
      for (int r = 0; r < 3; ++r) {
        ReadoutPair(dc, x2, x2 + 55, 15 + 15 * r, pairs[r][0], pairs[r][1]);
        // The third column has texts in the first two rows only, so the pan row may run on beneath
        // it without pushing it right.
        if (r < 2) x3 = std::max(x3, pair_right(x2, x2 + 55, pairs[r][0], pairs[r][1]) + kColumnGap);
      }
      text(x3, 15, format("%s %+i", Text(98).c_str(), int(layer->gens[GEN_FINE_TUNE])));
      text(x3, 30, format("%s %+i", Text(99).c_str(), int(layer->gens[GEN_COARSE_TUNE])));
    } else if (const ZONEDATA* z = zone_of(Bank(), *layer, FCurZone)) {
      // The global test comes first, so such a zone gets its own caption whatever its sample
      // number holds.
      if (z->global)
        Label4->SetCaption(Text(94));
      else if (valid_sample(Bank(), z->sample))
        Label4->SetCaption(Text(93) + ": " + get_text(Bank().samples[z->sample].output_name));
      else
        Label4->SetCaption(Text(92));
      const std::string word = pm::zone_loop_word(*z);
      const int root = SF2::round_int(z->gens[GEN_ROOT_KEY]);
      // Indexed by column, then row. The last cell is empty on purpose: it measures as zero width
      // and is skipped when drawing.
      const std::string texts[3][3] = {
          {Text(95) + (word.empty() ? std::string(" --") : word), format("%s %li", Text(96).c_str(), long(z->loop_start)),
           format("%s %li", Text(97).c_str(), long(z->loop_end))},
          {Say("Root:  ", "Nuta:  ") + key_name(root) + format(" (%i)", root),
           pm::zone_pan_text(SF2::round_int(z->gens[GEN_PAN])), pm::zone_volume_text(*z)},
          {format("%s %+.2f", Text(98).c_str(), double(z->gens[GEN_FINE_TUNE])),
           format("%s %+i", Text(99).c_str(), SF2::round_int(z->gens[GEN_COARSE_TUNE])), std::string()}};
      const std::string start = std::to_string(z->start_override), end = std::to_string(z->end_override);
      const std::string key_switch = pm::keyswitch_text(*z, FNoteNames, mc);
      // In a narrow panel the columns move left as far as their texts need.
      pm::ZoneWidths widths;
      // All texts are measured before any is drawn, because zone_places needs every width to
      // settle the positions for this panel width.
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) widths.text[c][r] = texts[c][r].empty() ? 0 : dc.TextWidth(texts[c][r]);
      const std::string start_label = Say("Sample Start:", "Sampel od:"),
                    end_label = Say("Sample End:", "Sampel do:");
      widths.start = {dc.TextWidth(start_label), dc.TextWidth(start)};
      widths.end = {dc.TextWidth(end_label), dc.TextWidth(end)};
      widths.key_switch = {dc.TextWidth("KeySwitch:"), dc.TextWidth(key_switch)};
      const pm::ZonePlaces at = pm::zone_places(W, widths);
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
          if (!texts[c][r].empty()) text(at.column[c], 15 + 15 * r, texts[c][r]);
      ReadoutPair(dc, at.start.label_x, at.start.value_x, at.start.y, start_label, start);
      ReadoutPair(dc, at.end.label_x, at.end.value_x, at.end.y, end_label, end);
      ReadoutPair(dc, at.key_switch.label_x, at.key_switch.value_x, at.key_switch.y, "KeySwitch:", key_switch);
    }
  }
  // Restores the solid brush and black text, since the canvas keeps its state for whatever is
  // drawn next.
  dc.Brush.Style = TBrushStyle::bsSolid;
  dc.Font.Color = clBlack;
  ShowPanelRows(kBoxTop, 63 - kBoxTop);
}

// --- the map

void TForm1::PaintKeyMap() {
  if (Bank().preset_count == 0 || FCurPreset < 1 || uint32_t(FCurPreset) > Bank().preset_count ||
      size_t(FCurPreset) >= Bank().presets.size())
    return;
  const PRESETDATA& preset = Bank().presets[size_t(FCurPreset)];
  const vrlp::lists::ListsState* st = FLists ? &Lists().state() : nullptr;
  // Without the lists the map is laid out for all keys, 0 to 127.
  const pm::KeyRange range = pm::key_map_range(st ? st->FKeyMapLow : 0, st ? st->FKeyMapHigh : 127);
  // PaintVelocityZone builds its own layout from these two fields, so they must be set before the
  // first zone is drawn.
  FKeyMapK0 = range.k0;
  FKeyMapK1 = range.k1;
  const int Wm = Panel1->ClientWidth();
  const int Bm = Panel1->ClientHeight() - PaintBox1->Top() - 1;
  // A panel too small for the key column and a little map height is left as it is, before any
  // layout or image is sized from it.
  if (Wm <= pm::kKeyColumn || Bm <= pm::kMapTop + 12) return;
  const pm::KeyMapLayout map(Wm, Bm, range);
  const int KX = pm::kKeyColumn, KL = pm::kLabelStrip, KB = pm::kBlackKeys, top = pm::kMapTop;
  FKeyMapImage.SetSize(Wm, Bm + 1);
  TCanvas& dc = FKeyMapImage.Canvas();
  // The image outlives this call, so a clip left from an earlier paint must not limit the frame.
  dc.ClearClip();

  // Frame.
  dc.Pen = TPen{};
  dc.Brush = TBrush{clWhite};
  dc.Rectangle(0, top, KX, Bm);
  dc.Rectangle(0, map.Tk, KX, Bm);
  dc.Font = MakeFont("Tahoma", -9, false, 238);
  dc.Font.Color = clBlack;
  dc.Brush.Style = TBrushStyle::bsClear;
  dc.TextOut(3, map.Tk, Say("Velocity", "Dynam."));
  dc.Brush.Style = TBrushStyle::bsSolid;
  OutlineRect(dc, KX - 1, top, Wm, Bm);

  // Keyboard.
  dc.SetClipRect(Rect(0, top + 1, KX, map.Tk));
  dc.Brush = TBrush{clWhite};
  dc.Rectangle(0, top, KL + 1, map.Bk);
  auto line = [&dc](TColor c, int x0, int y0, int x1, int y1) {
    dc.Pen = TPen{c};
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y1);
  };
  line(kShade, KX - 2, top, KX - 2, map.Bk);
  const bool zone_selected = FCurLayer != -1 && FCurZone != -1;
  // Key 60 is marked unless the selected zone sets a root key of its own. The colour tells the
  // cases apart: blue while a zone is selected, dark red otherwise.
  int root = 60;
  if (zone_selected)
    if (const LAYERDATA* l = layer_of(Bank(), preset, FCurLayer))
      if (const ZONEDATA* z = zone_of(Bank(), *l, FCurZone))
        if (z->gen_set[GEN_ROOT_KEY]) root = SF2::round_int(z->gens[GEN_ROOT_KEY]);
  // The value comes from the bank, so it is brought into the MIDI range before the layout uses it.
  root = std::clamp(root, 0, 127);
  const TColor root_colour = zone_selected ? RGBColor(0, 0, 191) : RGBColor(127, 0, 0);
  // A white root is filled before the key loop so that the key lines and neighbouring black keys
  // are drawn over it. A black root has to wait until after the loop, whose own box would hide it.
  if (!pm::is_black_key(root)) {
    dc.Brush = TBrush{root_colour};
    dc.FillRect(Rect(KL + 1, map.key_upper(root), KX - 1, map.key_lower(root)));
  }
  // One key more is drawn on each side so that keys cut by the edge of the range still get their
  // lines; the clip removes the excess.
  for (int k = std::max(range.k0 - 1, 0); k <= std::min(range.k1 + 1, 127); ++k) {
    const int pc = k % 12;
    const int lower = map.key_lower(k), upper = map.key_upper(k);
    // C and F have no black key directly below them, so their lower line runs the full key width.
    // The other white keys start theirs at KB, right of the black key.
    if (pc == 0 || pc == 5) {
      line(clBlack, KL, lower, KX, lower);
      line(kShade, KL + 1, lower - 1, KX - 1, lower - 1);
    } else if (!pm::is_black_key(k)) {
      line(clBlack, KB, lower, KX, lower);
      line(kShade, KB, lower - 1, KX - 1, lower - 1);
    } else {
      line(kShade, KL + 1, upper - 1, KB, upper - 1);
      if (k == 61) {
        line(kShade, KB, upper, KB, lower);
        line(kShade, KL + 1, lower, KB + 1, lower);
      } else {
        line(kShade, KB, upper, KB, lower - 1);
      }
      dc.Pen = TPen{clBlack};
      dc.Brush = TBrush{kBlackKey};
      dc.Rectangle(KL, upper, KB, lower);
    }
  }
  if (pm::is_black_key(root)) {
    dc.Brush = TBrush{root_colour};
    dc.FillRect(Rect(KL, map.key_upper(root) - 1, KB, map.key_lower(root) + 1));
  }
  TBitmap& digits = Image5->Picture();
  // One pass for each octave, from its C up to the B above, draws the label strip at the left of
  // the keys.
  for (int m = 0; m <= 120; m += 12) {
    const int lower = map.key_lower(m), upper = map.key_upper(m + 11);
    line(clBlack, 0, lower, KX, lower);
    dc.Pen = TPen{kShade};
    dc.Polyline({QPoint(1, upper + 1), QPoint(KL - 1, upper + 1), QPoint(KL - 1, lower)});
    if (lower > top && upper < map.Tk) {
      // Shifts the octave number by the middle C setting: with MiddleC at 48, key 60 gives (60 +
      // 48 - 48) / 12 = 5, taken from rows 80 to 90 of the digit picture.
      const int r = (m + settings.MiddleC - 48) / 12;
      // Centres the digit in the visible part of the octave, so it stays readable when the range
      // cuts the octave off.
      const int centre = (std::max(upper, top) + std::min(lower, map.Tk)) / 2;
      // Numbers outside the digit picture are left out. The AND copy keeps the strip's background
      // wherever the picture is white.
      if (r >= 0 && r <= 12)
        dc.CopyRect(Rect(1, centre - 4, 8, centre + 6), digits.Canvas(), Rect(1, 130 - 10 * r, 8, 140 - 10 * r),
                    TCopyMode::cmSrcAnd);
    }
  }

  // Velocity axis.
  dc.SetClipRect(Rect(KX, top + 1, Wm - 1, Bm - 1));
  // Eight bands of 16 velocities each, the blue part falling from 240 to 156. Bands after the
  // first carry their lowest velocity as a label, 16 to 112.
  for (int i = 0; i < 8; ++i) {
    const int left = map.velocity_left(i), right = map.velocity_right(i);
    const TColor colour = RGBColor(255, 230, 240 - 12 * i);
    dc.Pen = TPen{kVelocityOutline};
    dc.Brush = TBrush{colour};
    dc.Rectangle(left, top, right, map.Bk);
    dc.FillRect(Rect(left, map.Bk, right, Bm));
    if (i >= 1) {
      dc.Brush.Style = TBrushStyle::bsClear;
      dc.TextOut(left - 3, map.Tk, std::to_string(16 * i));
      dc.Brush.Style = TBrushStyle::bsSolid;
    }
  }
  line(clBlack, KX, map.Tk, Wm - 1, map.Tk);

  // Zones: every layer of the preset, or the selected one.
  dc.Font = MakeFont("MS Sans Serif", -9, false, 238);
  // Draws one zone over the given ranges. With test_name set, a placeholder sample is skipped and
  // the result is false; a zone whose sample number is invalid is still drawn, as "N/A".
  auto draw_zone = [&](const ZONEDATA& z, int kl, int kh, int vl, int vh, bool test_name) {
    const pm::KeyMapLayout::Rect r = map.zone_rect(kl, kh, vl, vh);
    const TRect inner = Rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
    // A zone lower than a line of text shows no name: a sliver of its
    // letters could not be read.
    auto name = [&dc, &inner](const std::string& t) {
      if (inner.Height() >= dc.TextHeight(t)) dc.TextCentered(inner, t);
    };
    dc.Pen = TPen{clBlack};
    dc.Brush.Style = TBrushStyle::bsSolid;
    if (valid_sample(Bank(), z.sample)) {
      const SAMPLEDATA& s = Bank().samples[z.sample];
      if (test_name && placeholder(s)) return false;
      const TColor colour = pm::zone_colour(kl, kh, vl);
      dc.Brush.Color = colour;
      dc.Rectangle(r.left, r.top, r.right, r.bottom);
      dc.SetPixel(r.left, r.top, clBlack);
      // The fades go on before the name, which would otherwise be covered by them.
      PaintVelocityZone(dc, colour, z, kl, kh, vl, vh);
      dc.Font.Color = clWhite;
      dc.Brush.Style = TBrushStyle::bsClear;
      name(get_text(s.output_name));
    } else {
      dc.Brush.Color = kInvalidZone;
      dc.Rectangle(r.left, r.top, r.right, r.bottom);
      dc.Font.Color = kInvalidName;
      dc.Brush.Style = TBrushStyle::bsClear;
      name("N/A");
    }
    // The name needed a clear brush; the next filled shape needs a solid one.
    dc.Brush.Style = TBrushStyle::bsSolid;
    return true;
  };
  const int layers = reflist::layer_count(preset.layer_list);
  for (int n = 0; n < layers; ++n) {
    // FCurLayer is a position in the preset's layer list, not an index into the bank's layers, so
    // it is compared with n.
    if (FCurLayer != -1 && n != FCurLayer) continue;
    const LAYERDATA* l = layer_of(Bank(), preset, n);
    if (!l) continue;
    const int lk = uint16_t(l->gens[GEN_KEY_RANGE]), lv = uint16_t(l->gens[GEN_VEL_RANGE]);
    const int zones = reflist::zone_count(l->zone_list);
    for (int m = 0; m < zones; ++m) {
      const ZONEDATA* z = zone_of(Bank(), *l, m);
      if (!z || z->global) continue;
      const int kr = SF2::round_int(z->gens[GEN_KEY_RANGE]), vr = SF2::round_int(z->gens[GEN_VEL_RANGE]);
      // A zone sounds only where its range and its layer's overlap. Zone keys 0x4830 (48 to 72) in
      // a layer of 0x3C00 (0 to 60) give 48 to 60.
      const int kl = std::max(kr & 0x7F, lk & 0x7F), kh = std::min((kr / 256) & 0xFF, lk >> 8);
      const int vl = std::max(vr & 0x7F, lv & 0x7F), vh = std::min((vr / 256) & 0xFF, lv >> 8);
      // Ranges that do not overlap leave nothing to draw.
      if (kl > kh || vl > vh) continue;
      draw_zone(*z, kl, kh, vl, vh, true);
    }
  }
  // The selected zone is drawn again last, so that no overlapping zone hides it. This time its own
  // range is used without the layer's limits, and a placeholder sample is not skipped.
  if (zone_selected)
    if (const LAYERDATA* l = layer_of(Bank(), preset, FCurLayer))
      if (const ZONEDATA* z = zone_of(Bank(), *l, FCurZone); z && !z->global) {
        const int kr = SF2::round_int(z->gens[GEN_KEY_RANGE]), vr = SF2::round_int(z->gens[GEN_VEL_RANGE]);
        const int kl = kr & 0x7F, kh = (kr / 256) & 0xFF, vl = vr & 0x7F, vh = (vr / 256) & 0xFF;
        draw_zone(*z, kl, kh, vl, vh, false);
        // The white outline lies one pixel inside the zone's black border, so both stay visible.
        const pm::KeyMapLayout::Rect r = map.zone_rect(kl, kh, vl, vh);
        dc.Pen = TPen{clWhite};
        OutlineRect(dc, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
      }
  // The clip and pen are put back to neutral for the next user of the image.
  dc.ClearClip();
  dc.Pen = TPen{};

  // Onto the panel, the map's top row at the panel's key-map row.
  TCanvas& panel = PanelSurface(pm::kKeyMapTop + Bm - top);
  panel.CopyRect(Rect(0, pm::kKeyMapTop, Wm, pm::kKeyMapTop + Bm - top), dc, Rect(0, top, Wm, Bm));
  ShowPanelRows(pm::kKeyMapTop, Bm - top);
}

void TForm1::PaintVelocityZone(TCanvas& dc, TColor colour, const ZONEDATA& zone, int key_low, int key_high,
                               int vel_low, int vel_high) {
  // This layout must match the one in PaintKeyMap, or the fades would miss their zones: same width
  // and height formulas, and the key range stored there.
  const pm::KeyMapLayout map(Panel1->ClientWidth(), Panel1->ClientHeight() - PaintBox1->Top() - 1,
                             pm::KeyRange{FKeyMapK0, FKeyMapK1});
  pm::ZoneFades fades;
  std::copy(std::begin(zone.fades), std::end(zone.fades), fades.bytes);
  fades.key_swap = zone.key_invert != 0;
  fades.vel_swap = zone.vel_invert != 0;
  // The caller goes on drawing with this canvas, so its pen and brush are saved here and restored
  // at the end.
  const TPen pen = dc.Pen;
  const TBrush brush = dc.Brush;
  // Without a pen the triangles get no outline and show as plain areas of the fade colour.
  dc.Pen.Style = TPenStyle::psClear;
  dc.Brush = TBrush{pm::fade_colour(colour)};
  // The triangles use the same key and velocity limits as the zone's rectangle, so they follow it
  // when a layer has narrowed it.
  for (const pm::Triangle& t : pm::fade_triangles(map, fades, key_low, key_high, vel_low, vel_high))
    dc.Polygon({QPoint(t.x[0], t.y[0]), QPoint(t.x[1], t.y[1]), QPoint(t.x[2], t.y[2])});
  dc.Pen = pen;
  dc.Brush = brush;
}
