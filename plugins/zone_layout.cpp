// The sampler's zone layout: key regions around root keys, each divided into
// velocity layers, and every operation the converter window and the sampling
// run apply to it. key_map always says which root covers each key.
#include <algorithm>
#include <cmath>

#include "plugins/vst_converter.h"

namespace vrlp {

namespace {

// add_region and carve_region write the next region into slot region_count and return without a
// change once this many exist, so the regions table must have that many slots ready.
constexpr int32_t kMaxRegions = 128;
// One layer per velocity at most. The shifts in remove_layers and step_layer_top read index 128 on
// their last step, so a region's layer table has to hold one entry more than this.
constexpr int32_t kMaxLayers = 128;

int32_t clamp_key(int32_t k) { return std::clamp<int32_t>(k, 0, 127); }

// Loops over layers take their bound from here, so a layer_count outside 0 to 128 can't lead them
// out of the table.
int32_t live_layers(const VSTCONVERTER::REGIONDATA& r) {
  return std::clamp<int32_t>(r.layer_count, 0, kMaxLayers);
}

bool has_selected(const VSTCONVERTER::REGIONDATA& r) {
  for (int32_t j = 0; j < live_layers(r); ++j)
    if (r.layers[size_t(j)].selected) return true;
  return false;
}

// A region the layer commands act on: live, marked and holding a selected layer.
bool acts_on(const VSTCONVERTER::REGIONDATA& r) { return r.used && r.has_selected_layer && has_selected(r); }

// Clips the range to the 128 keys and writes nothing when low is above high. A value of -1 marks
// the keys as uncovered.
void write_keys(int16_t* key_map, int32_t low, int32_t high, int16_t value) {
  for (int32_t k = std::max(low, 0); k <= std::min(high, 127); ++k) key_map[k] = value;
}

}  // namespace

// Appends a region with a single unselected layer over all velocities, with the current hold and
// release times. Because the layer is unselected, the layer commands pass the region over until
// something selects it.
void VSTCONVERTER::add_region(int32_t low, int32_t high, int32_t root) {
  if (region_count >= kMaxRegions) return;
  REGIONDATA& r = regions[size_t(region_count)];
  r.used = 1;
  r.key_low = int16_t(low);
  r.key_high = int16_t(high);
  r.root_key = int16_t(root);
  r.has_selected_layer = 0;
  r.layer_count = 1;
  VELDATA layer;
  layer.vel_low = 0;
  layer.vel_high = 127;
  layer.play_velocity = 127;
  layer.hold_time = fHold;
  layer.release_time = fRelease;
  layer.selected = 0;
  r.layers[0] = layer;
  write_keys(key_map, low, high, int16_t(root));
  ++region_count;
}

// A region with root k over the run of uncovered keys around k.
static void cover_uncovered_run(VSTCONVERTER& vc, int32_t k) {
  // The run grows from k in both directions and stops at the first covered key, so the new region
  // never takes a key from a neighbour. With keys 40 to 50 uncovered, k = 45 gives the region 40
  // to 50.
  int32_t low = k, high = k;
  while (low > 0 && vc.key_map[low - 1] == -1) --low;
  while (high < 127 && vc.key_map[high + 1] == -1) ++high;
  write_keys(vc.key_map, low, high, int16_t(k));
  vc.add_region(low, high, k);
}

// Removes every region with this root and uncovers its keys. The remaining regions keep their
// order but can move to lower slots, so references and indices into regions must not be used after
// the call.
void VSTCONVERTER::delete_root_regions(int32_t root) {
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    if (r.root_key != root) continue;
    r.used = 0;
    write_keys(key_map, r.key_low, r.key_high, -1);
  }
  // A partition keeps the removed regions whole behind the kept ones, where remove_if would leave
  // moved-from slots that a later add_region would have to reuse.
  auto end = std::stable_partition(regions.begin(), regions.begin() + region_count,
                                    [root](const REGIONDATA& r) { return r.root_key != root; });
  region_count = int32_t(end - regions.begin());
}

// An uncovered key becomes the root of a new region, a root key loses its regions, and another
// covered key becomes a root that takes over the part of the region on its side of the midpoint.
void VSTCONVERTER::toggle_root_key(int32_t key) {
  const int32_t k = clamp_key(key);
  if (key_map[k] == -1) {
    cover_uncovered_run(*this, k);
    return;
  }
  const int32_t a = key_map[k];
  // Both scans end without a bounds check because key_map[k] itself equals a.
  int32_t first = 0, last = 127;
  while (key_map[first] != a) ++first;
  while (key_map[last] != a) --last;
  if (k == a) {
    write_keys(key_map, first, last, -1);
    delete_root_regions(a);
  } else if (k > a) {
    // The split lies halfway between the two roots, and a key equally far from both goes to the
    // lower root. Root 60 with k = 67 gives start 64; with k = 66 it also gives 64, so the middle
    // key 63 stays with 60.
    const int32_t d = k - a;
    const int32_t start = (d % 2) ? k - d / 2 : k - d / 2 + 1;
    carve_region(start, last, k);
  } else {
    // The mirror case, where the new root is the lower one and so gets the middle key: root 60
    // with k = 54 gives d = 6 and an end of 57, leaving 58 upwards to root 60.
    const int32_t d = a - k;
    carve_region(first, k + d / 2, k);
  }
}

// Cuts start to end out of the one region that holds both ends and the root. The old region keeps
// only one side, so the range has to reach one of its ends, as the ranges from toggle_root_key do.
void VSTCONVERTER::carve_region(int32_t start, int32_t end, int32_t root) {
  if (region_count >= kMaxRegions || root < 0 || root > 127) return;
  int32_t found = -1;
  for (int32_t i = 0; i < region_count && found < 0; ++i) {
    const REGIONDATA& r = regions[size_t(i)];
    auto inside = [&r](int32_t k) { return k >= r.key_low && k <= r.key_high; };
    if (inside(start) && inside(end) && inside(root) && key_map[root] != -1) found = i;
  }
  if (found < 0) return;
  REGIONDATA& r = regions[size_t(found)];
  const bool low_part_stays = r.key_low < start;
  // A range covering the whole region would leave the old one without keys, so nothing is changed.
  if (!low_part_stays && !(end < r.key_high)) return;
  write_keys(key_map, start, end, int16_t(root));
  REGIONDATA& n = regions[size_t(region_count)];
  n.used = 1;
  n.key_low = int16_t(start);
  n.key_high = int16_t(end);
  n.root_key = int16_t(root);
  n.has_selected_layer = 0;
  n.layer_count = r.layer_count;
  // The new region starts with the same velocity layers as the one it came from, including their
  // times and selection.
  std::copy(r.layers.begin(), r.layers.begin() + kMaxLayers, n.layers.begin());
  ++region_count;
  if (low_part_stays) r.key_high = int16_t(start - 1);
  else r.key_low = int16_t(end + 1);
}

// This only sets the flag and never clears it. A flag can therefore outlive the selection, which
// is why acts_on looks at the layers as well.
void VSTCONVERTER::mark_selected_regions() {
  for (int32_t i = 0; i < region_count; ++i)
    if (has_selected(regions[size_t(i)])) regions[size_t(i)].has_selected_layer = 1;
}

// Drops dead regions, then rebuilds key_map from the rest. Where ranges overlap, the later region
// wins the key.
void VSTCONVERTER::compact_regions() {
  int32_t kept = 0;
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    // The range test has to come first because root_key indexes key_map. The map is still the old
    // one here: a region whose root key now belongs to another root is dropped, so this test must
    // run before the map is refilled.
    const bool root_ok = r.root_key >= 0 && r.root_key <= 127 && key_map[r.root_key] == r.root_key;
    if (!r.used || r.layer_count == 0 || r.key_high < r.key_low || !root_ok) continue;
    // Swapped, not moved: the dropped region's slot keeps its layer table,
    // so every slot stays ready for the next region added there.
    if (kept != i) std::swap(regions[size_t(kept)], r);
    ++kept;
  }
  region_count = kept;
  std::fill(std::begin(key_map), std::end(key_map), int16_t(-1));
  for (int32_t i = 0; i < region_count; ++i) {
    const REGIONDATA& r = regions[size_t(i)];
    write_keys(key_map, r.key_low, r.key_high, r.root_key);
  }
}

// Replaces the layers of each selected region with n velocity bands of nearly equal width. An n
// outside 1 to 128 changes nothing.
void VSTCONVERTER::divide_layers(int32_t n) {
  if (n < 1 || n > kMaxLayers) return;
  auto divide = [this, n] {
    const bool was_empty = region_count == 0;
    if (was_empty) current_key = 60;
    current_key = clamp_key(current_key);
    mark_selected_regions();
    if (was_empty) {
      std::fill(std::begin(key_map), std::end(key_map), int16_t(current_key));
      add_region(0, 127, current_key);
      mark_selected_regions();
      regions[size_t(region_count - 1)].has_selected_layer = 1;
    }
    // The region added for an uncovered current key has an unselected layer, so the loop below
    // leaves it undivided.
    if (key_map[current_key] == -1) {
      cover_uncovered_run(*this, current_key);
      mark_selected_regions();
    }
    for (int32_t i = 0; i < region_count; ++i) {
      REGIONDATA& r = regions[size_t(i)];
      if (!acts_on(r)) continue;
      for (int32_t k = 0; k < n; ++k) {
        VELDATA& l = r.layers[size_t(k)];
        // Multiplying before dividing makes each band start right after the one before and the
        // last end at 127. For n = 3 the bands are 0 to 41, 42 to 84 and 85 to 127.
        l.vel_low = int16_t(128 * k / n);
        l.vel_high = int16_t(128 * (k + 1) / n - 1);
        l.play_velocity = l.vel_high;
        l.low_edge_grab = l.high_edge_grab = 0;
        l.selected = 1;
        l.release_time = fRelease;
        l.hold_time = fHold;
      }
      r.layer_count = n;
    }
    compact_regions();
  };
  const bool was_empty = region_count == 0;
  // On an empty layout this pass only creates the region: its layer is unselected, so acts_on
  // rejects it. Hence the second pass below, with the layers selected.
  divide();
  if (!was_empty) return;
  // The empty layout has its one region now: divide it as a selected one.
  select_all_layers(true);
  divide();
  select_all_layers(false);
}

// Splits, in each selected region, the first selected layer that has the current velocity strictly
// between its ends. With no regions, or with the current key uncovered, it only adds a region and
// splits nothing.
void VSTCONVERTER::split_layers() {
  const int32_t v = current_velocity;
  current_key = clamp_key(current_key);
  if (region_count == 0) {
    std::fill(std::begin(key_map), std::end(key_map), int16_t(current_key));
    add_region(0, 127, current_key);
    compact_regions();
    return;
  }
  if (key_map[current_key] == -1) {
    cover_uncovered_run(*this, current_key);
    compact_regions();
    return;
  }
  mark_selected_regions();
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    // At most 127 layers may exist here, so that one slot is free for the upper half.
    if (!acts_on(r) || r.layer_count < 1 || r.layer_count > 127) continue;
    int32_t j = 0;
    while (j < r.layer_count && !(r.layers[size_t(j)].selected && r.layers[size_t(j)].vel_low < v &&
                                  v < r.layers[size_t(j)].vel_high))
      ++j;
    if (j == r.layer_count) continue;
    // Runs from the top down so that no layer is overwritten before it has been copied, and frees
    // slot j + 1.
    for (int32_t s = 127; s > j + 1; --s) r.layers[size_t(s)] = r.layers[size_t(s - 1)];
    VELDATA& low = r.layers[size_t(j)];
    VELDATA up = low;
    up.vel_low = int16_t(v + 1);
    // The old top must be read before low is cut below. Splitting 0 to 127 at 63 gives 0 to 63 and
    // 64 to 127, each played at its own top.
    up.vel_high = up.play_velocity = low.vel_high;
    up.low_edge_grab = up.high_edge_grab = 0;
    up.selected = 1;
    r.layers[size_t(j + 1)] = up;
    low.vel_high = low.play_velocity = int16_t(v);
    low.selected = 1;
    ++r.layer_count;
  }
  compact_regions();
}

// Each pass removes one selected layer per region, and passes repeat until no selection is left. A
// region that loses its last layer goes, together with any others of the same root.
void VSTCONVERTER::remove_layers() {
  auto any_selected = [this] {
    for (int32_t i = 0; i < region_count; ++i)
      if (has_selected(regions[size_t(i)])) return true;
    return false;
  };
  while (any_selected()) {
    bool restart = true;
    while (restart) {
      restart = false;
      mark_selected_regions();
      for (int32_t i = 0; i < region_count && !restart; ++i) {
        REGIONDATA& r = regions[size_t(i)];
        if (!r.has_selected_layer || r.layer_count < 1) continue;
        int32_t j = 0;
        while (j < live_layers(r) && !r.layers[size_t(j)].selected) ++j;
        if (j == live_layers(r)) continue;
        const int16_t low = r.layers[size_t(j)].vel_low;
        for (int32_t s = j; s < kMaxLayers; ++s) r.layers[size_t(s)] = r.layers[size_t(s + 1)];
        // The layer that moved down takes over the removed one's lower end, so no gap opens:
        // removing 42 to 84 turns 85 to 127 into 42 to 127. Removing the top layer leaves its
        // velocities uncovered.
        r.layers[size_t(j)].vel_low = low;
        --r.layer_count;
        if (r.layer_count == 0) {
          r.used = 0;
          // This reorders regions and ends the use of r, so the scan starts again from the first
          // region.
          delete_root_regions(r.root_key);
          restart = true;
        }
      }
    }
    compact_regions();
  }
}

void VSTCONVERTER::clear_zones() {
  std::fill(std::begin(key_map), std::end(key_map), int16_t(-1));
  region_count = 0;
}

void VSTCONVERTER::select_all_layers(bool flag) {
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    for (int32_t j = 0; j < live_layers(r); ++j) r.layers[size_t(j)].selected = flag ? 1 : 0;
  }
}

// Writes value into the selected layers, or into every layer when none is selected.
static void apply_time(VSTCONVERTER& vc, float VSTCONVERTER::VELDATA::*field, float value) {
  bool any = false;
  // All regions are searched before anything is written, because one selected layer anywhere
  // limits the change to selected layers everywhere.
  for (int32_t i = 0; i < vc.region_count; ++i) any = any || has_selected(vc.regions[size_t(i)]);
  for (int32_t i = 0; i < vc.region_count; ++i) {
    VSTCONVERTER::REGIONDATA& r = vc.regions[size_t(i)];
    for (int32_t j = 0; j < live_layers(r); ++j)
      if (!any || r.layers[size_t(j)].selected) r.layers[size_t(j)].*field = value;
  }
}

void VSTCONVERTER::apply_hold_time() { apply_time(*this, &VELDATA::hold_time, fHold); }
void VSTCONVERTER::apply_release_time() { apply_time(*this, &VELDATA::release_time, fRelease); }

// Marks the layer edges that meet at this velocity, for move_velocity_edges to move. Old marks are
// cleared first, so a key outside all regions leaves nothing grabbed.
void VSTCONVERTER::grab_velocity_edge(int32_t key, int32_t velocity) {
  int32_t found = -1;
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    if (key >= r.key_low && key <= r.key_high) found = i;
    for (VELDATA& l : r.layers) l.low_edge_grab = l.high_edge_grab = 0;
  }
  if (found < 0) return;
  const REGIONDATA& model = regions[size_t(found)];
  const int32_t count = live_layers(model);
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& s = regions[size_t(i)];
    // Only regions with exactly the same layer bounds and play velocities as the one under the key
    // take part, so that equal layouts move together.
    if (s.layer_count != model.layer_count) continue;
    bool same = true;
    for (int32_t j = 0; j < count && same; ++j) {
      const VELDATA &a = s.layers[size_t(j)], &b = model.layers[size_t(j)];
      same = a.vel_low == b.vel_low && a.vel_high == b.vel_high && a.play_velocity == b.play_velocity;
    }
    if (!same) continue;
    for (int32_t j = 0; j < count; ++j) {
      VELDATA& l = s.layers[size_t(j)];
      if (!l.selected) continue;
      // A boundary at velocity 63 is the low edge of a layer starting at 64 and the high edge of
      // one ending at 63. Both can be grabbed, and they then stay adjacent while moving.
      if (l.vel_low == velocity + 1) l.low_edge_grab = 1;
      if (l.vel_high == velocity) l.high_edge_grab = 1;
    }
  }
}

void VSTCONVERTER::move_velocity_edges(int32_t velocity) {
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    for (int32_t j = 0; j < live_layers(r); ++j) {
      VELDATA& l = r.layers[size_t(j)];
      if (l.low_edge_grab) l.vel_low = int16_t(velocity + 1);
      if (l.high_edge_grab) l.vel_high = l.play_velocity = int16_t(velocity);
    }
  }
}

// Makes the layers cover 0 to 127 in order, without gaps or overlaps. Layers 0 to 40 and 64 to
// 127, played at their tops, gain a layer 41 to 63 played at 63. All layers take the current hold
// and release times.
void VSTCONVERTER::rebuild_layers() {
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    // Holds the play velocity for each velocity, or -1 in a gap. It is filled before any layer is
    // rewritten, as the result goes into the same slots; on overlaps the later layer wins.
    int32_t table[128];
    std::fill(std::begin(table), std::end(table), -1);
    for (int32_t j = 0; j < live_layers(r); ++j) {
      const VELDATA& l = r.layers[size_t(j)];
      for (int32_t e = std::max<int32_t>(l.vel_low, 0); e <= std::min<int32_t>(l.vel_high, 127); ++e)
        table[e] = l.play_velocity;
    }
    int32_t count = 0;
    for (int32_t a = 0; a < 128;) {
      int32_t b = a;
      while (b < 127 && table[b + 1] == table[a]) ++b;
      // Each run covers at least one velocity, so count can't pass 128. Neighbouring layers with
      // the same play velocity form one run and merge.
      VELDATA& l = r.layers[size_t(count++)];
      l.vel_low = int16_t(a);
      l.vel_high = int16_t(b);
      l.play_velocity = int16_t(table[a] == -1 ? b : table[a]);
      if (table[a] == -1) l.selected = 1;
      l.release_time = fRelease;
      l.hold_time = fHold;
      a = b + 1;
    }
    r.layer_count = count;
  }
}

void VSTCONVERTER::start_key_edge_drag(int32_t region, bool right_edge) {
  // Cleared first, so a region index out of range leaves no drag active and drag_key_edge does
  // nothing.
  drag_region = -1;
  if (region < 0 || region >= region_count) return;
  const REGIONDATA& r = regions[size_t(region)];
  // The limits reach over the uncovered keys on both sides and stop at the neighbouring regions.
  // They are fixed for the whole drag.
  int32_t low = clamp_key(r.key_low), high = clamp_key(r.key_high);
  while (low > 0 && key_map[low - 1] == -1) --low;
  while (high < 127 && key_map[high + 1] == -1) ++high;
  drag_region = region;
  drag_right_edge = right_edge ? 1 : 0;
  drag_limit_low = low;
  drag_limit_high = high;
}

void VSTCONVERTER::drag_key_edge(int32_t key) {
  if (drag_region < 0 || drag_region >= region_count) return;
  REGIONDATA& r = regions[size_t(drag_region)];
  const int32_t k = std::clamp(key, drag_limit_low, drag_limit_high);
  if (drag_right_edge) r.key_high = int16_t(std::max<int32_t>(k, r.key_low));
  else r.key_low = int16_t(std::min<int32_t>(k, r.key_high));
  // The root follows an edge that passes it, since compact_regions drops a region whose root key
  // it doesn't cover. Dragging the right edge of 48 to 72 down to 55 moves root 60 to 55.
  r.root_key = std::clamp(r.root_key, r.key_low, r.key_high);
  // The map is rebuilt in full so that keys the region has given up become uncovered again.
  std::fill(std::begin(key_map), std::end(key_map), int16_t(-1));
  for (int32_t i = 0; i < region_count; ++i)
    write_keys(key_map, regions[size_t(i)].key_low, regions[size_t(i)].key_high, regions[size_t(i)].root_key);
}

// Moves the top of the first selected layer in the first region that has one, then returns; other
// regions stay as they are.
void VSTCONVERTER::step_layer_top(int32_t delta) {
  if (region_count == 0) return;
  for (int32_t i = 0; i < region_count; ++i) {
    REGIONDATA& r = regions[size_t(i)];
    const int32_t count = live_layers(r);
    int32_t s = 0;
    while (s < count && !r.layers[size_t(s)].selected) ++s;
    if (s == count) continue;
    VELDATA& l = r.layers[size_t(s)];
    const int32_t old_top = l.vel_high;
    const int32_t top = std::clamp(old_top + delta, 1, 127);
    l.vel_high = l.play_velocity = int16_t(top);
    const bool has_next = s + 1 < count;
    // Lowering the topmost layer from 127 would leave velocities uncovered, so a new layer fills
    // them: a step of -1 gives a top of 126 and a new layer 127 to 127.
    if (old_top == 127 && top < 127 && !has_next && count < kMaxLayers) {
      VELDATA added;
      added.vel_low = int16_t(top + 1);
      added.vel_high = 127;
      added.play_velocity = 127;
      added.release_time = l.release_time;
      added.hold_time = l.hold_time;
      r.layers[size_t(count)] = added;
      r.layer_count = count + 1;
    } else if (has_next) {
      VELDATA& next = r.layers[size_t(s + 1)];
      // The next layer held only velocity 127, which this one has now taken, so it is removed.
      if (top == 127 && next.vel_low == 127) {
        for (int32_t t = s + 1; t < kMaxLayers; ++t) r.layers[size_t(t)] = r.layers[size_t(t + 1)];
        --r.layer_count;
      } else if (next.vel_low == old_top + 1) {
        next.vel_low = int16_t(next.vel_low + delta);
      }
    }
    return;
  }
}

// Regions change slots here, so an index kept from before, such as drag_region, may name another
// region. Regions with equal roots keep their order.
void VSTCONVERTER::sort_regions() {
  std::stable_sort(regions.begin(), regions.begin() + region_count,
                   [](const REGIONDATA& a, const REGIONDATA& b) { return a.root_key < b.root_key; });
}

void VSTCONVERTER::normalize_take_levels() {
  const std::vector<RecordedTake> takes = recorded_takes();
  float m = 0.0f;
  for (const RecordedTake& t : takes) m = std::max(m, std::fabs(t.take().level));
  // Covers both no takes and all levels at zero, where the division would fail.
  if (!(m > 0.0f)) return;
  // One factor for all takes keeps their balance: levels 0.5 and -0.25 become 1 and -0.5.
  const float scale = 1.0f / m;
  for (const RecordedTake& t : takes) t.take().level *= scale;
}

}  // namespace vrlp
