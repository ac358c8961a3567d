// DirectX audio-effect filters for the tests of the filter host, the DX
// wrapper and the effects rack, registered in the stand-in registry under
// fixed class ids. Every filter records the blocks it received.
//
//   kStereoGain       one stereo input, one stereo output, × 0.5; one property page (240 × 120)
//   kMonoIn           one mono input, one mono output, × 2
//   kMonoInStereoOut  one mono input, one stereo output: left x, right -x
//   kTwoOutputs       one stereo input, two stereo outputs (the second -x); two pages (240 × 120, 260 × 90)
//   kTwoMonoInputs    two mono inputs (the first is fed), one mono output, × 3
//   kPartial          stereo pass-through rendering at most 1024 frames per block
//   kPartialSmall     stereo pass-through rendering at most 512 frames per block
//   kOverrun          stereo pass-through rendering 16 frames more than it was given
//   kNoConnectIn      its input takes only 16-bit PCM
//   kNoConnectOut     its output gives only 16-bit PCM
//   kNoPages          stereo pass-through without property pages
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/dshow.h"

namespace vrlp::test::dx {

using dshow::Guid;

inline constexpr Guid kStereoGain{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr Guid kMonoIn{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
inline constexpr Guid kMonoInStereoOut{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
inline constexpr Guid kTwoOutputs{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
inline constexpr Guid kTwoMonoInputs{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};
inline constexpr Guid kPartial{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x06}};
inline constexpr Guid kPartialSmall{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x07}};
inline constexpr Guid kOverrun{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x08}};
inline constexpr Guid kNoConnectIn{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x09}};
inline constexpr Guid kNoConnectOut{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x0A}};
inline constexpr Guid kNoPages{0x51A70001, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x0B}};
// Property pages.
inline constexpr Guid kGainPage{0x51A70002, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr Guid kWidePage{0x51A70002, 0x7E57, 0x4D58, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

// One block a test filter received.
struct Received {
  int64_t start = 0;
  bool has_time = false;
  int32_t frames = 0;
  int channels = 0;
  bool discontinuity = false;
  std::vector<float> samples;  // interleaved
};

// What the test filters have in common: their block record.
class TestFilter : public dshow::BaseFilter {
 public:
  using BaseFilter::BaseFilter;
  std::vector<Received> received;
};

// The most recently created test filter (null when none lives).
std::shared_ptr<TestFilter> last_filter();

// What the test pages were asked to do.
struct PageLog {
  int live = 0;  // pages in existence
  int activated = 0, shown = 0, deactivated = 0;
  void* parent = nullptr;  // of the last activation
  dshow::PageRect rect;  // of the last activation
  std::string site_locale_answer;  // "ok" when the page site answered its locale
};
PageLog& page_log();

// Registers every test filter and page above, each under a friendly name
// "Vrlp Test <name>", with the "Filter" key values Process "Vrlp", Installer
// "Tests", Version "1.0".
void register_test_filters(dshow::FilterRegistry& registry);

// Empties the registry and brings the layer down to nothing on construction
// and destruction, with the test filters registered in between.
class RegistryFixture {
 public:
  RegistryFixture();
  ~RegistryFixture();
  RegistryFixture(const RegistryFixture&) = delete;
  RegistryFixture& operator=(const RegistryFixture&) = delete;
};

}  // namespace vrlp::test::dx
