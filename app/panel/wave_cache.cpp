#include "app/panel/wave_cache.h"

#include <algorithm>

#include "app/form_state.h"
#include "model/bank_model.h"
#include "model/sample_loader.h"

namespace vrlp::panel {

bool refresh_wave_cache(const SAMPLEBUFFERS& b, TForm1State& form, WaveCacheKey& key, int width, float zoom_factor,
                        const ViewSpan& v, uint32_t left_frames, uint32_t right_frames) {
  if (key.width == width && key.zoom == zoom_factor && key.first == v.first) return false;
  key = WaveCacheKey{width, zoom_factor, v.first};
  // The columns to clear stop at the arrays' end, however wide the panel.
  const int clear = std::min(width + 10, kCacheColumns);
  for (int lane = 0; lane < 2; ++lane)
    for (int c = 0; c < clear; ++c) {
      form.FWaveHits[lane][c] = 0;
      form.FWaveMin[lane][c] = 100000.0f;
      form.FWaveMax[lane][c] = -100000.0f;
    }
  if (!b.left.empty() && left_frames != 0)
    compute_waveform_points(b, form, 0, width, v.first, v.frames, int32_t(left_frames));
  if (!b.right.empty() && right_frames != 0)
    compute_waveform_points(b, form, 1, width, v.first, v.frames, int32_t(right_frames));
  return true;
}

}  // namespace vrlp::panel
