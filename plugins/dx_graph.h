// Running a DirectX audio-effect filter block by block: a private graph of
// our own push source, the filter and our own sink (CDxFilterGraph), and the
// player that owns such a graph with its filter and property pages
// (CDXiPlayer). The DX wrapper (dx_wrapper.h) presents a player as a VST 2
// effect.
//
// Audio in the graph is interleaved 32-bit float. A block goes in through the
// source and, on the same thread, the filter's output reaches the sink before
// the block call reads it. Building, tearing down and processing all hold the
// graph's lock, so a block never runs while the GUI thread changes the graph.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/dshow.h"

namespace vrlp {

using dshow::HRESULT;

// Every sample of a silent block, and of output the filter did not render.
constexpr float kDxSilence = 1.0e-30f;

class CDxNullSource;

// The source's one output pin: it offers the stored float format and asks
// for two buffers of its buffer size.
class CDxNullSourcePin final : public dshow::OutputPin {
 public:
  CDxNullSourcePin(CDxNullSource* filter, const dshow::WaveFormatEx& format, int32_t buffer_bytes);
  HRESULT CheckMediaType(const dshow::MediaType& type) override;
  HRESULT SetMediaType(const dshow::MediaType& type) override;
  HRESULT GetMediaType(int position, dshow::MediaType& type) override;
  HRESULT DecideBufferSize(dshow::MemAllocator& allocator) override;

  const dshow::WaveFormatEx& format() const { return format_; }
  int32_t buffer_bytes() const { return buffer_bytes_; }
  std::recursive_mutex& pin_lock() { return lock_; }

 private:
  dshow::WaveFormatEx format_;
  int32_t buffer_bytes_;
  std::recursive_mutex lock_;
};

// The push source: blocks handed to it go downstream at once.
class CDxNullSource final : public dshow::BaseFilter {
 public:
  static constexpr dshow::Guid kClsid{0xD8B2A4C4, 0xD817, 0x489E, {0xA6, 0xB0, 0xE4, 0xAE, 0x8B, 0xDB, 0xF5, 0xB3}};
  // E_INVALIDARG for a format whose samples are not 32 bits.
  static HRESULT Create(const dshow::WaveFormatEx& format, int32_t buffer_bytes,
                        std::shared_ptr<CDxNullSource>& source);
  ~CDxNullSource() override;

  int GetPinCount() override { return 1; }
  dshow::Pin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
  CDxNullSourcePin* pin() { return pin_.get(); }

  // f frames of one channel; without a buffer a silent block instead.
  HRESULT PushMono(int64_t start, int32_t frames, const float* mono, bool discontinuity);
  // f frames of two channels interleaved; without both buffers a silent block.
  HRESULT PushStereo(int64_t start, int32_t frames, const float* left, const float* right, bool discontinuity);
  // f frames of every connected channel at kDxSilence.
  HRESULT PushSilence(int64_t start, int32_t frames, bool discontinuity);

 private:
  CDxNullSource(const dshow::WaveFormatEx& format, int32_t buffer_bytes);
  enum class Fill { Mono, Stereo, Silence };
  HRESULT push(int64_t start, int32_t frames, bool discontinuity, Fill fill, const float* a, const float* b);
  std::unique_ptr<CDxNullSourcePin> pin_;
};

class CDxBufRenderer;

class CDxBufRendererPin final : public dshow::InputPin {
 public:
  explicit CDxBufRendererPin(CDxBufRenderer* renderer);
  HRESULT CheckMediaType(const dshow::MediaType& type) override;
  HRESULT SetMediaType(const dshow::MediaType& type) override;
  HRESULT Receive(const dshow::SamplePtr& sample) override;

 private:
  CDxBufRenderer* renderer_;
};

// The sink: keeps the last sample the filter rendered.
class CDxBufRenderer final : public dshow::BaseFilter {
 public:
  static constexpr dshow::Guid kClsid{0xD8B2A4C3, 0xD817, 0x489E, {0xA6, 0xB0, 0xE4, 0xAE, 0x8B, 0xDB, 0xF2, 0xB2}};
  CDxBufRenderer();
  ~CDxBufRenderer() override;

  int GetPinCount() override { return 1; }
  dshow::Pin* GetPin(int n) override;

  // Hands out the last sample received and forgets it (null when none came
  // since the last call), so a block the filter did not answer is never
  // mistaken for the one before.
  dshow::SamplePtr take_last_sample();
  void release_sample();
  // Bytes per frame of the accepted format.
  int32_t block_align() const;
  const dshow::WaveFormatEx& format() const { return format_; }

 private:
  friend class CDxBufRendererPin;
  dshow::SamplePtr last_;
  dshow::WaveFormatEx format_;
  mutable std::mutex lock_;
  std::unique_ptr<CDxBufRendererPin> pin_;
};

// The private graph around one filter.
class CDxFilterGraph {
 public:
  static constexpr int kPinSlots = 128;
  static constexpr int kPinsUsed = 16;

  // Creates the graph builder; its failure is the answer.
  static HRESULT Create(std::unique_ptr<CDxFilterGraph>& graph);
  ~CDxFilterGraph();
  CDxFilterGraph(const CDxFilterGraph&) = delete;
  CDxFilterGraph& operator=(const CDxFilterGraph&) = delete;

  HRESULT SetFilter(const dshow::FilterPtr& filter);
  HRESULT SetBlockSize(int32_t frames);
  HRESULT SetSampleRate(int32_t rate);
  HRESULT Rebuild();
  HRESULT BuildGraph();
  HRESULT TearDown();
  HRESULT Run();
  HRESULT Stop();
  dshow::Pin* GetInputPin(int i);
  dshow::Pin* GetOutputPin(int i);
  // Channels of the filter's first 16 input and output pins (2 stereo,
  // 1 mono, 0 neither) and their totals.
  HRESULT QueryPinChannels(int& inputs, int& outputs);
  // One block through the filter: pushes the inputs given, then writes what
  // the filter rendered into the outputs given (added with add, else copied)
  // and adds the frames rendered to produced.
  HRESULT ProcessBlock(const float* left_in, const float* right_in, float* left_out, float* right_out,
                       int32_t frames, bool add, int32_t& produced);

  bool built() const { return built_; }
  int32_t block_size() const { return block_size_; }
  int32_t sample_rate() const { return sample_rate_; }
  int64_t frames_rendered() const { return frames_rendered_; }
  const dshow::FilterPtr& filter() const { return filter_; }
  // Channels of the i-th input and output pin as last queried.
  int input_channels(int i) const { return in_channels_[i]; }
  int output_channels(int i) const { return out_channels_[i]; }
  // How often the graph was built (tests see rebuilds through it).
  int build_count() const { return build_count_; }

 private:
  CDxFilterGraph() = default;
  void fill_pin_channels(int& inputs, int& outputs);
  // Writes the rendered sample's frames into the outputs by the output pin's
  // channels: left (and right) output for a side of -1 (both), 0 or 1.
  void write_rendered(const dshow::SamplePtr& sample, float* left_out, float* right_out, int32_t frames, bool add,
                      int side);

  bool built_ = false;
  int in_channels_[kPinSlots] = {};
  int out_channels_[kPinSlots] = {};
  std::recursive_mutex lock_;
  dshow::FilterPtr filter_;
  std::unique_ptr<dshow::FilterGraph> builder_;  // also the graph's media control
  int32_t block_size_ = 2048;
  int32_t sample_rate_ = 44100;
  std::shared_ptr<CDxNullSource> source_;
  std::shared_ptr<CDxBufRenderer> sink_;
  int64_t frames_rendered_ = 0;
  bool discontinuity_ = false;
  int build_count_ = 0;
};

// The property pages of a filter, loaded as objects and shown in a window.
class CPropertyPagesView final : public dshow::IPropertyPageSite {
 public:
  CPropertyPagesView() = default;
  ~CPropertyPagesView() override;

  HRESULT LoadPages(const dshow::FilterPtr& filter);
  // Shows page 0 in the parent window.
  HRESULT ShowPages(void* parent);
  void ClosePages();

  HRESULT QueryInterface(const dshow::Guid& iid, void** object) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }  // never frees the view
  HRESULT OnStatusChange(uint32_t flags) override { return dshow::S_OK; }
  HRESULT GetLocaleID(uint32_t& locale) override;
  HRESULT GetPageContainer(void** container) override { return dshow::E_NOTIMPL; }
  HRESULT TranslateAccelerator(void* message) override { return dshow::S_FALSE; }

  bool loaded() const { return loaded_; }
  int page_count() const { return int(pages_.size()); }
  int active_page() const { return active_; }
  const dshow::PageRect& page_rect() const { return rect_; }

 private:
  struct Page {
    dshow::PagePtr page;
    dshow::PageInfo info;
  };
  uint32_t refs_ = 0;
  std::vector<dshow::Guid> ids_;
  std::vector<Page> pages_;
  int active_ = -1;
  bool loaded_ = false;
  dshow::PageRect rect_;
};

// A graph, its filter and its pages; the DX wrapper's audio engine.
class CDXiPlayer {
 public:
  static constexpr int kPoolSize = 130;

  CDXiPlayer() = default;
  ~CDXiPlayer();
  CDXiPlayer(const CDXiPlayer&) = delete;
  CDXiPlayer& operator=(const CDXiPlayer&) = delete;

  HRESULT CreateGraph();
  HRESULT SetFilter(const dshow::FilterPtr& filter);
  HRESULT SetSampleRate(int32_t rate);
  HRESULT SetBlockSize(int32_t frames);
  // Channel totals of the filter's pins; both 0 (answer S_FALSE) without a graph.
  HRESULT GetChannels(int& inputs, int& outputs);
  void Close();
  // Processes frames: the mono-input forms pass no right input, the
  // mono-output forms no right output. add 1 adds to the outputs, 0 replaces.
  // A block longer than the graph's block size goes through in pieces.
  HRESULT Process(const float* left_in, const float* right_in, float* left_out, float* right_out, int32_t frames,
                  int add);

  CDxFilterGraph* graph() const { return graph_.get(); }
  const dshow::FilterPtr& filter() const { return filter_; }
  CPropertyPagesView& pages() { return pages_; }

 private:
  std::unique_ptr<CDxFilterGraph> graph_;
  dshow::FilterPtr filter_;
  CPropertyPagesView pages_;
  std::mutex lock_;
};

}  // namespace vrlp
