// The waveform view's column cache: per lane and pixel column the lowest and
// highest value and the frame count. It is rebuilt only when the panel
// width, the zoom factor or the first frame in view changed, so markers,
// loops, the selection and the level zoom repaint without reading the audio.
#pragma once
#include <cstdint>

#include "app/form_state.h"
#include "app/panel/panel_state.h"
#include "app/panel/wave_math.h"
#include "model/bank_model.h"

namespace vrlp::panel {

// Columns the cache holds; a wider panel draws no waveform past them.
constexpr int kCacheColumns = 4096;
inline int cached_columns(int width) { return width < kCacheColumns ? width : kCacheColumns; }

// Brings the cache up to date for the view; the lanes are filled from the
// current sample's view buffers (left: L frames, right: R frames). True when
// it was rebuilt.
bool refresh_wave_cache(const SAMPLEBUFFERS& view_buffers, TForm1State& form, WaveCacheKey& key, int width,
                        float zoom_factor, const ViewSpan& v, uint32_t left_frames, uint32_t right_frames);
// The next paint rebuilds the cache (a new sample became current).
inline void invalidate_wave_cache(WaveCacheKey& key) { key.first = -1; }

}  // namespace vrlp::panel
