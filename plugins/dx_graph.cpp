/*
 * Drives one audio filter synchronously: float blocks are pushed in at one end and the rendered
 * sample is picked up at the other. The player cuts a request into pieces, the graph turns a piece
 * into pushes through its source, the filter answers into the sink, and the graph copies that
 * sample out by channel layout. A new filter, rate or block size tears the connections down and
 * builds them again, since format and buffer size belong to a connection. Locks are taken from the
 * player inward to the graph, then to the source or sink.
 */
#include "plugins/dx_graph.h"

#include <algorithm>
#include <cstring>

#include "platform/host.h"

namespace vrlp {

using namespace dshow;

namespace {

constexpr const char* kLoaderCaption = "DirectX Plugin Loader";

// The float audio test both of our pins apply; the sink also wants the
// wave-format format type. The subtype is not looked at.
bool float_audio(const MediaType& t, bool need_format_type) {
  // A missing format is rejected first, because the checks below read through it.
  if (!t.format || t.major_type != MEDIATYPE_Audio) return false;
  if (need_format_type && t.format_type != FORMAT_WaveFormatEx) return false;
  if (t.temporal_compression || !t.fixed_size_samples) return false;
  const WaveFormatEx& w = *t.format;
  return w.format_tag == WAVE_FORMAT_IEEE_FLOAT && w.bits_per_sample == 32 && (w.channels == 1 || w.channels == 2);
}

// Channels of a pin: 2 when it takes stereo float, else 1 for mono, else 0.
int pin_channels(Pin* pin, const MediaType& stereo, const MediaType& mono) {
  if (!pin) return 0;
  // Stereo is asked first, so a pin that takes both layouts counts as 2; asking for mono first
  // would report it as 1.
  if (pin->QueryAccept(stereo) == S_OK) return 2;
  if (pin->QueryAccept(mono) == S_OK) return 1;
  return 0;
}

void put(float* out, int32_t i, float v, bool add) {
  if (add)
    out[i] += v;
  else
    out[i] = v;
}

}  // namespace

// ---- the source ---------------------------------------------------------------


CDxNullSourcePin::CDxNullSourcePin(CDxNullSource* filter, const WaveFormatEx& format, int32_t buffer_bytes)
    : OutputPin(filter, "Plug-in src"), format_(format), buffer_bytes_(buffer_bytes) {}

HRESULT CDxNullSourcePin::CheckMediaType(const MediaType& type) {
  return float_audio(type, false) ? S_OK : E_INVALIDARG;
}

HRESULT CDxNullSourcePin::SetMediaType(const MediaType& type) {
  // Blocks are laid out by the connected format (mono or stereo).
  if (type.format) format_ = *type.format;
  return OutputPin::SetMediaType(type);
}

HRESULT CDxNullSourcePin::GetMediaType(int position, MediaType& type) {
  // Position 0 is the single offer, higher ones end the list and negative ones are an error. The
  // offer is built from format_, so after a connection it repeats the connected format, not the
  // one given at creation.
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type = MediaType{};
  type.major_type = MEDIATYPE_Audio;
  type.subtype = MEDIASUBTYPE_PCM;
  type.format_type = FORMAT_WaveFormatEx;
  type.temporal_compression = false;
  type.fixed_size_samples = true;
  type.sample_size = format_.block_align;
  type.format = format_;
  return S_OK;
}

HRESULT CDxNullSourcePin::DecideBufferSize(MemAllocator& allocator) {
  int32_t count = 0, size = 0;
  allocator.set_properties(2, buffer_bytes_, count, size);
  // The allocator reports what it granted, which may be less than the request. Fewer than two
  // buffers, or smaller ones, fail here, because push writes a whole block into one buffer.
  return count < 2 || size < buffer_bytes_ ? E_FAIL : S_OK;
}

CDxNullSource::CDxNullSource(const WaveFormatEx& format, int32_t buffer_bytes) : BaseFilter("CDxNullSource", kClsid) {
  pin_ = std::make_unique<CDxNullSourcePin>(this, format, buffer_bytes);
}

CDxNullSource::~CDxNullSource() = default;

HRESULT CDxNullSource::Create(const WaveFormatEx& format, int32_t buffer_bytes, std::shared_ptr<CDxNullSource>& source) {
  source.reset();
  // push writes 4-byte floats, so another sample width would break its indexing. The caller's
  // pointer is already cleared and stays null on this error.
  if (format.bits_per_sample != 32) return E_INVALIDARG;
  source.reset(new CDxNullSource(format, buffer_bytes));
  return S_OK;
}

HRESULT CDxNullSource::PushMono(int64_t start, int32_t frames, const float* mono, bool discontinuity) {
  return push(start, frames, discontinuity, mono ? Fill::Mono : Fill::Silence, mono, nullptr);
}

HRESULT CDxNullSource::PushStereo(int64_t start, int32_t frames, const float* left, const float* right,
                                  bool discontinuity) {
  return push(start, frames, discontinuity, left && right ? Fill::Stereo : Fill::Silence, left, right);
}

HRESULT CDxNullSource::PushSilence(int64_t start, int32_t frames, bool discontinuity) {
  return push(start, frames, discontinuity, Fill::Silence, nullptr, nullptr);
}

// The three public forms meet here: take a buffer from the pin, stamp it, fill it interleaved and
// deliver it. The first step that fails ends the push with its error.
HRESULT CDxNullSource::push(int64_t start, int32_t frames, bool discontinuity, Fill fill, const float* a,
                            const float* b) {
  // The pin lock comes first, then the filter lock. Both are held through Deliver, so two pushes
  // cannot overlap.
  std::lock_guard pin_guard(pin_->pin_lock());
  std::lock_guard filter_guard(filter_lock());
  const WaveFormatEx& w = pin_->format();
  const int channels = w.channels;
  const int32_t bytes = frames * int32_t(w.block_align);
  SamplePtr sample;
  HRESULT hr = pin_->GetDeliveryBuffer(sample);
  if (failed(hr)) return hr;
  // Checked before the first write: 2048 stereo frames need 2048 * 8 = 16384 bytes, which must fit
  // the granted buffer.
  if (frames < 0 || bytes > sample->size()) return VFW_E_BUFFER_OVERFLOW;
  sample->set_time(start);
  sample->set_discontinuity(discontinuity);
  float* out = reinterpret_cast<float*>(sample->data());
  // The layout follows the connection: a mono block into a stereo
  // connection repeats the channel, a stereo block into a mono one keeps left.
  for (int32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // Mono input 0.5, 0.25 on a stereo connection becomes 0.5, 0.5, 0.25, 0.25. On a mono
      // connection c is only 0, so b is not read.
      float v = kDxSilence;
      if (fill == Fill::Mono)
        v = a[i];
      else if (fill == Fill::Stereo)
        v = c == 0 ? a[i] : b[i];
      out[size_t(i) * size_t(channels) + size_t(c)] = v;
    }
  // The buffer can be larger than the block; this length tells the receiver how much of it counts,
  // and the graph later derives frame counts from such lengths.
  hr = sample->set_actual_length(bytes);
  if (failed(hr)) return hr;
  return pin_->Deliver(sample);
}

// ---- the sink -----------------------------------------------------------------

CDxBufRendererPin::CDxBufRendererPin(CDxBufRenderer* renderer) : InputPin(renderer, "In"), renderer_(renderer) {}

HRESULT CDxBufRendererPin::CheckMediaType(const MediaType& type) {
  return float_audio(type, true) ? S_OK : E_INVALIDARG;
}

HRESULT CDxBufRendererPin::SetMediaType(const MediaType& type) {
  {
    // The inner scope releases the lock before the base method runs. lock_ is not recursive, so
    // base code that came back to the renderer, for instance through GetPin, would block on
    // itself.
    std::lock_guard guard(renderer_->lock_);
    if (type.format) renderer_->format_ = *type.format;
  }
  return InputPin::SetMediaType(type);
}

HRESULT CDxBufRendererPin::Receive(const SamplePtr& sample) {
  if (!sample) return S_FALSE;
  // Only the sample is stored here; its data is read later, in ProcessBlock. There is room for
  // one, so a caller that needs every result has to collect it after each push.
  std::lock_guard guard(renderer_->lock_);
  renderer_->last_ = sample;  // the previous one is released
  return S_OK;
}

CDxBufRenderer::CDxBufRenderer() : BaseFilter("CDxBufRenderer", kClsid) {
  pin_ = std::make_unique<CDxBufRendererPin>(this);
}

CDxBufRenderer::~CDxBufRenderer() = default;

Pin* CDxBufRenderer::GetPin(int n) {
  std::lock_guard guard(lock_);
  return n == 0 ? pin_.get() : nullptr;
}

SamplePtr CDxBufRenderer::take_last_sample() {
  std::lock_guard guard(lock_);
  return std::move(last_);
}

void CDxBufRenderer::release_sample() {
  std::lock_guard guard(lock_);
  last_.reset();
}

int32_t CDxBufRenderer::block_align() const {
  std::lock_guard guard(lock_);
  return format_.block_align;
}

// ---- the graph ------------------------------------------------------------------

HRESULT CDxFilterGraph::Create(std::unique_ptr<CDxFilterGraph>& graph) {
  graph.reset();
  // Built in a local and handed over only once the builder exists, so on failure the caller is
  // left with null.
  std::unique_ptr<CDxFilterGraph> g(new CDxFilterGraph());
  HRESULT hr = create_filter_graph(g->builder_);
  if (failed(hr)) return hr;
  graph = std::move(g);
  return S_OK;
}

CDxFilterGraph::~CDxFilterGraph() {
  Stop();
  // TearDown needs both the builder and the filter to undo the connections, so these are released
  // only after it.
  TearDown();
  std::lock_guard guard(lock_);
  builder_.reset();
  filter_.reset();
}

HRESULT CDxFilterGraph::SetFilter(const FilterPtr& filter) {
  std::lock_guard guard(lock_);
  if (filter == filter_) return S_OK;
  // Must run while filter_ still holds the old filter: TearDown finds the pins to disconnect and
  // the filter to remove through it.
  TearDown();
  filter_ = filter;
  // A null filter leaves the graph torn down and counts as success.
  return filter_ ? Rebuild() : S_OK;
}

HRESULT CDxFilterGraph::SetBlockSize(int32_t frames) {
  std::lock_guard guard(lock_);
  if (frames <= 0) return E_INVALIDARG;
  if (frames == block_size_) return S_OK;
  // The block size decides the source's buffer size, which is agreed while connecting, so a change
  // needs a new source and new connections. Without a filter the size is just stored and Rebuild
  // answers S_FALSE.
  TearDown();
  block_size_ = frames;
  return Rebuild();
}

HRESULT CDxFilterGraph::SetSampleRate(int32_t rate) {
  std::lock_guard guard(lock_);
  if (rate <= 0) return E_INVALIDARG;
  if (rate == sample_rate_) return S_OK;
  // The rate is part of the media types used to connect, so the old connections cannot be kept.
  TearDown();
  sample_rate_ = rate;
  return Rebuild();
}

HRESULT CDxFilterGraph::Rebuild() {
  std::lock_guard guard(lock_);
  HRESULT hr = BuildGraph();
  // BuildGraph can stop halfway, with filters added and some pins connected. Clearing that lets
  // the next attempt start from nothing.
  if (failed(hr)) TearDown();
  return hr;
}

HRESULT CDxFilterGraph::BuildGraph() {
  std::lock_guard guard(lock_);
  if (!filter_) return S_FALSE;
  // A graph that is already built keeps its connections, and the build count does not move.
  if (built_) return S_OK;
  if (!builder_) return E_FAIL;
  const MediaType src_stereo = float_audio_type(2, sample_rate_), src_mono = float_audio_type(1, sample_rate_);
  const MediaType dst_stereo = float_audio_type(2, sample_rate_), dst_mono = float_audio_type(1, sample_rate_);

  sink_ = std::make_shared<CDxBufRenderer>();
  // Sized for the widest layout: 2 channels of 4 bytes make 8 bytes a frame, so 2048 frames ask
  // for 16384 bytes. A mono connection uses half of that.
  HRESULT hr = CDxNullSource::Create(*src_stereo.format, block_size_ * 8, source_);
  if (failed(hr)) return hr;
  if (failed(hr = builder_->AddFilter(source_, "FilterGraph Src"))) return hr;
  if (failed(hr = builder_->AddFilter(filter_, "FilterGraph Xform"))) return hr;
  if (failed(hr = builder_->AddFilter(sink_, "FilterGraph Dst"))) return hr;

  Pin* filter_in = GetInputPin(0);
  // Stereo is tried first, with mono as the fallback. Input and output are settled separately, so
  // a filter may run mono in and stereo out.
  hr = builder_->ConnectDirect(source_->pin(), filter_in, src_stereo);
  if (failed(hr)) hr = builder_->ConnectDirect(source_->pin(), filter_in, src_mono);
  if (failed(hr)) {
    message_box("Can't connect source PINS", kLoaderCaption, MB_OK | MB_ICONINFORMATION);
    return failed(hr) ? hr : E_FAIL;
  }
  Pin* filter_out = GetOutputPin(0);
  hr = builder_->ConnectDirect(filter_out, sink_->GetPin(0), dst_stereo);
  if (failed(hr)) hr = builder_->ConnectDirect(filter_out, sink_->GetPin(0), dst_mono);
  if (failed(hr)) {
    message_box("Can't connect destination PINS", kLoaderCaption, MB_OK | MB_ICONINFORMATION);
    return hr;
  }
  // The block path reads the pins' channels; they are known from here on,
  // whether or not anybody asked for them.
  int inputs = 0, outputs = 0;
  fill_pin_channels(inputs, outputs);
  hr = Run();
  if (failed(hr)) return hr;
  // Set last, because ProcessBlock takes this flag as proof that connections, channel counts and
  // the running state are in place.
  built_ = true;
  ++build_count_;
  return S_OK;
}

// Also undoes a partial build, which is why the parts are tested for null. The order is stop, drop
// the sample, disconnect, remove, release. filter_ is kept, so Rebuild can use it again.
HRESULT CDxFilterGraph::TearDown() {
  std::lock_guard guard(lock_);
  Stop();
  if (sink_) sink_->release_sample();
  if (builder_) {
    if (source_) builder_->Disconnect(source_->pin());
    if (Pin* p = GetInputPin(0)) builder_->Disconnect(p);
    if (Pin* p = GetOutputPin(0)) builder_->Disconnect(p);
    if (sink_) builder_->Disconnect(sink_->GetPin(0));
    if (source_) builder_->RemoveFilter(source_.get());
    if (filter_) builder_->RemoveFilter(filter_.get());
    if (sink_) builder_->RemoveFilter(sink_.get());
  }
  source_.reset();
  sink_.reset();
  built_ = false;
  return S_OK;
}

HRESULT CDxFilterGraph::Run() {
  std::lock_guard guard(lock_);
  if (!builder_) return E_FAIL;
  // A restarted stream does not continue the old one, so the next push carries the discontinuity
  // mark.
  discontinuity_ = true;
  return builder_->Run();
}

HRESULT CDxFilterGraph::Stop() {
  std::lock_guard guard(lock_);
  if (!builder_) return E_FAIL;
  return builder_->Stop();
}

Pin* CDxFilterGraph::GetInputPin(int i) { return filter_ ? find_pin(*filter_, PinDirection::Input, i) : nullptr; }

Pin* CDxFilterGraph::GetOutputPin(int i) { return filter_ ? find_pin(*filter_, PinDirection::Output, i) : nullptr; }

// Asks the pins what they accept at the current rate. Slots from kPinsUsed on stay 0, as do those
// without a pin. One stereo and one mono input pin total 2 + 1 = 3 inputs.
void CDxFilterGraph::fill_pin_channels(int& inputs, int& outputs) {
  std::fill(std::begin(in_channels_), std::end(in_channels_), 0);
  std::fill(std::begin(out_channels_), std::end(out_channels_), 0);
  inputs = outputs = 0;
  if (!filter_) return;
  const MediaType stereo = float_audio_type(2, sample_rate_), mono = float_audio_type(1, sample_rate_);
  for (int i = 0; i < kPinsUsed; ++i) {
    in_channels_[i] = pin_channels(GetInputPin(i), stereo, mono);
    out_channels_[i] = pin_channels(GetOutputPin(i), stereo, mono);
    inputs += in_channels_[i];
    outputs += out_channels_[i];
  }
}

HRESULT CDxFilterGraph::QueryPinChannels(int& inputs, int& outputs) {
  std::lock_guard guard(lock_);
  fill_pin_channels(inputs, outputs);
  return filter_ ? S_OK : S_FALSE;
}

// A mono result is copied to both sides; a stereo one is split, with frame 3 at data[6] and
// data[7]. Side 0 leaves the right output alone and side 1 the left, which keeps the two passes of
// a mono-input filter apart. With no known channel layout nothing is written.
void CDxFilterGraph::write_rendered(const SamplePtr& sample, float* left_out, float* right_out, int32_t frames,
                                    bool add, int side) {
  const float* data = reinterpret_cast<const float*>(sample->data());
  switch (out_channels_[0]) {
    case 1:
      for (int32_t i = 0; i < frames; ++i) {
        if (left_out && side != 1) put(left_out, i, data[i], add);
        if (right_out && side != 0) put(right_out, i, data[i], add);
      }
      break;
    case 2:
      for (int32_t i = 0; i < frames; ++i) {
        if (left_out && side != 1) put(left_out, i, data[2 * size_t(i)], add);
        if (right_out && side != 0) put(right_out, i, data[2 * size_t(i) + 1], add);
      }
      break;
    default:
      break;
  }
}

HRESULT CDxFilterGraph::ProcessBlock(const float* left_in, const float* right_in, float* left_out, float* right_out,
                                     int32_t frames, bool add, int32_t& produced) {
  std::lock_guard guard(lock_);
  if (!built_ || !sink_) return E_FAIL;
  if (frames > block_size_ || frames <= 0) return E_INVALIDARG;
  // Stream time in 100 ns units, counted from frames rendered, not frames pushed: 2048 frames at
  // 44100 Hz give 464399. Multiplying before dividing keeps the precision that whole seconds would
  // lose.
  const int64_t start = frames_rendered_ * 10000000 / sample_rate_;
  const bool disc = discontinuity_;

  // Frames of the sample the sink holds now; 0 without one.
  auto rendered = [&](SamplePtr& sample) -> int32_t {
    // Taking the sample empties the sink, so -1 means that the filter delivered nothing, while 0
    // means an empty sample. 4096 bytes of stereo float are 4096 / 8 = 512 frames.
    sample = sink_->take_last_sample();
    const int32_t align = sink_->block_align();
    if (!sample || align <= 0) return -1;
    return sample->actual_length() / align;
  };

  HRESULT hr = S_OK;
  if (in_channels_[0] == 1 && left_in && right_in) {
    // A mono input fed two channels: each channel goes through on its own and
    // its result goes to its own side, so neither is lost.
    SamplePtr left_sample, right_sample;
    if (failed(hr = source_->PushMono(start, frames, left_in, disc))) return hr;
    // Collected before the right channel is pushed, since that result would replace this one in
    // the sink.
    const int32_t rl = rendered(left_sample);
    if (failed(hr = source_->PushMono(start, frames, right_in, disc))) return hr;
    const int32_t rr = rendered(right_sample);
    discontinuity_ = false;
    if (rl < 0 || rr < 0) return E_FAIL;
    // Both sides have to advance together, so the shorter result counts: 512 and 500 frames yield
    // 500.
    const int32_t r = std::min(rl, rr);
    frames_rendered_ += r;
    produced += r;
    if (rl <= frames) write_rendered(left_sample, left_out, right_out, std::min(r, rl), add, 0);
    if (rr <= frames) write_rendered(right_sample, left_out, right_out, std::min(r, rr), add, 1);
    return S_OK;
  }

  switch (in_channels_[0]) {
    case 1:
      // Two inputs at once were handled above, so at most one of these pushes runs.
      if (left_in) hr = source_->PushMono(start, frames, left_in, disc);
      if (succeeded(hr) && right_in) hr = source_->PushMono(start, frames, right_in, disc);
      break;
    case 2:
      if (left_in && right_in) {
        hr = source_->PushStereo(start, frames, left_in, right_in, disc);
      } else {
        // A lone input feeds both channels of the stereo pin.
        if (left_in) hr = source_->PushStereo(start, frames, left_in, left_in, disc);
        if (succeeded(hr) && right_in) hr = source_->PushStereo(start, frames, right_in, right_in, disc);
      }
      break;
    default:
      // With no usable input layout, silence still gives the filter a sample to answer.
      hr = source_->PushSilence(start, frames, disc);
      break;
  }
  if (failed(hr)) return hr;
  // Cleared only after the push succeeded; a failed push keeps the mark for the next attempt.
  discontinuity_ = false;

  SamplePtr sample;
  const int32_t r = rendered(sample);
  if (r < 0) return E_FAIL;
  frames_rendered_ += r;
  produced += r;
  if (r <= frames) write_rendered(sample, left_out, right_out, r, add, -1);
  return S_OK;
}

// ---- property pages --------------------------------------------------------------

CPropertyPagesView::~CPropertyPagesView() { ClosePages(); }

HRESULT CPropertyPagesView::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
    *object = static_cast<IPropertyPageSite*>(this);
    // An interface pointer handed out carries a reference, as COM requires.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CPropertyPagesView::GetLocaleID(uint32_t& locale) {
  locale = user_default_locale();
  return S_OK;
}

HRESULT CPropertyPagesView::LoadPages(const FilterPtr& filter) {
  if (loaded_) return S_OK;
  if (!filter) return S_FALSE;
  ISpecifyPropertyPages* specify = filter->property_pages();
  if (!specify) return E_NOINTERFACE;
  std::vector<Guid> ids;
  HRESULT hr = specify->GetPages(ids);
  if (failed(hr)) return hr;
  if (ids.empty()) return E_FAIL;
  ids_ = ids;
  for (const Guid& id : ids_) {
    Page p;
    hr = filter_registry().create_page(id, p.page);
    if (succeeded(hr)) hr = p.page->SetPageSite(this);
    if (succeeded(hr)) hr = p.page->SetObjects({filter});
    if (succeeded(hr)) {
      p.info.size = 28;
      hr = p.page->GetPageInfo(p.info);
    }
    // One failing page cancels the whole load: this page and those made before it let go of the
    // filter and the site. loaded_ stays false, so a later call can try again.
    if (failed(hr)) {
      if (p.page) {
        p.page->SetObjects({});
        p.page->SetPageSite(nullptr);
      }
      for (Page& made : pages_) {
        made.page->SetObjects({});
        made.page->SetPageSite(nullptr);
      }
      pages_.clear();
      ids_.clear();
      return hr;
    }
    pages_.push_back(std::move(p));
  }
  rect_ = PageRect{};
  // Width and height are maximized separately, so the area fits every page: 300 x 200 and 250 x
  // 400 give 300 x 400.
  for (const Page& p : pages_) {
    rect_.right = std::max(rect_.right, p.info.width);
    rect_.bottom = std::max(rect_.bottom, p.info.height);
  }
  loaded_ = true;
  return S_OK;
}

HRESULT CPropertyPagesView::ShowPages(void* parent) {
  if (!loaded_ || pages_.empty()) return S_FALSE;
  active_ = 0;
  HRESULT hr = pages_[0].page->Activate(parent, rect_, false);
  if (failed(hr)) return hr;
  return pages_[0].page->Show(SW_SHOW);
}

void CPropertyPagesView::ClosePages() {
  // The shown page is deactivated while it still has its objects and site. With active_ at -1 no
  // page was shown and this step is skipped.
  if (active_ >= 0 && active_ < int(pages_.size())) pages_[size_t(active_)].page->Deactivate();
  active_ = -1;
  for (Page& p : pages_) {
    p.page->SetObjects({});
    p.page->SetPageSite(nullptr);
  }
  pages_.clear();
  ids_.clear();
  loaded_ = false;
}

// ---- the player ---------------------------------------------------------------------

CDXiPlayer::~CDXiPlayer() { Close(); }

// Belongs before SetFilter: the new graph starts without a filter, and one already stored in the
// player is not passed on to it.
HRESULT CDXiPlayer::CreateGraph() {
  std::lock_guard guard(lock_);
  if (graph_) return S_OK;
  return CDxFilterGraph::Create(graph_);
}

HRESULT CDXiPlayer::SetFilter(const FilterPtr& filter) {
  std::lock_guard guard(lock_);
  if (filter == filter_) return S_OK;
  HRESULT hr = S_OK;
  if (graph_) {
    graph_->Stop();
    hr = graph_->SetFilter(filter);
  }
  filter_ = filter;
  return hr;
}

HRESULT CDXiPlayer::SetSampleRate(int32_t rate) {
  std::lock_guard guard(lock_);
  return graph_ ? graph_->SetSampleRate(rate) : S_FALSE;
}

HRESULT CDXiPlayer::SetBlockSize(int32_t frames) {
  std::lock_guard guard(lock_);
  return graph_ ? graph_->SetBlockSize(frames) : S_FALSE;
}

HRESULT CDXiPlayer::GetChannels(int& inputs, int& outputs) {
  std::lock_guard guard(lock_);
  inputs = outputs = 0;
  if (!graph_) return S_FALSE;
  return graph_->QueryPinChannels(inputs, outputs);
}

void CDXiPlayer::Close() {
  // The pages were given the filter as their object, so they let go of it before the graph and the
  // player do. A second call finds nothing left to release.
  pages_.ClosePages();
  std::lock_guard guard(lock_);
  if (graph_) {
    graph_->SetFilter(nullptr);
    graph_.reset();
  }
  filter_.reset();
}

HRESULT CDXiPlayer::Process(const float* left_in, const float* right_in, float* left_out, float* right_out,
                            int32_t frames, int add) {
  std::lock_guard guard(lock_);
  if (!graph_) return S_OK;
  // The lower bound of 1 keeps the loop below from standing still.
  const int32_t piece = std::max(graph_->block_size(), 1);
  // With a block size of 2048, 5000 frames go through as 2048, 2048 and 904.
  for (int32_t at = 0; at < frames; at += piece) {
    const int32_t want = std::min(piece, frames - at);
    auto in = [&](const float* p, int32_t off) { return p ? p + at + off : nullptr; };
    auto out = [&](float* p, int32_t off) { return p ? p + at + off : nullptr; };
    // The filter may answer a block in parts: up to three calls complete it.
    int32_t produced = 0;
    // A further call continues behind what was rendered: if 1024 frames are wanted and 600 came,
    // it asks for 424 at offset 600. A failure or a call without progress ends this piece, leaving
    // its remaining output frames as they were; the next piece still starts at its own offset.
    for (int call = 0; call < 3 && produced < want; ++call) {
      const int32_t before = produced;
      HRESULT hr = graph_->ProcessBlock(in(left_in, produced), in(right_in, produced), out(left_out, produced),
                                        out(right_out, produced), want - produced, add != 0, produced);
      if (failed(hr) || produced == before) break;
    }
  }
  return S_OK;
}

}  // namespace vrlp
