/*
 * Builds audio filters from small descriptions instead of one class apiece: each registration
 * keeps a Shape in a factory, and the ShapedFilter it creates turns the lists of pin kinds into
 * pins. A block arrives at ShapedInput::Receive, which hands it to ShapedFilter::receive; that
 * records it, then renders and delivers a block to the connected outputs in turn. Two pieces of
 * state are shared by the whole program: the pointer to the filter made last, and the log the
 * property pages count into. RegistryFixture resets the registry and the log around a test.
 */
#include "tests/support/dx_filters.h"

#include <algorithm>
#include <cstring>

namespace vrlp::test::dx {

using namespace dshow;

namespace {

// Weak, so remembering the filter does not keep it alive once its owners let go.
std::weak_ptr<TestFilter> g_last;

bool is_float(const MediaType& t, int channels) {
  return t.major_type == MEDIATYPE_Audio && t.format && t.format->format_tag == WAVE_FORMAT_IEEE_FLOAT &&
         t.format->bits_per_sample == 32 && t.format->channels == channels;
}

bool is_pcm16(const MediaType& t) {
  return t.major_type == MEDIATYPE_Audio && t.format && t.format->format_tag == WAVE_FORMAT_PCM &&
         t.format->bits_per_sample == 16;
}

// The filter's description.
struct Shape {
  std::vector<int> inputs;  // per input pin: 1 mono, 2 stereo, 3 either, 0 16-bit PCM only
  std::vector<int> outputs;  // per output pin: 1 mono, 2 stereo, 0 16-bit PCM only
  float gain = 1;
  bool invert_right = false;  // mono to stereo: right is -x
  int32_t max_frames = 0;  // at most this many frames rendered per block (0: all)
  int32_t extra_frames = 0;  // frames rendered beyond those given
  std::vector<Guid> pages;
};

// Input and output pins share these kinds, and an unknown kind refuses every type.
bool takes(int kind, const MediaType& t) {
  switch (kind) {
    case 0:
      return is_pcm16(t);
    case 1:
      return is_float(t, 1);
    case 2:
      return is_float(t, 2);
    case 3:
      return is_float(t, 1) || is_float(t, 2);
    default:
      return false;
  }
}

class ShapedFilter;

class ShapedInput final : public InputPin {
 public:
  ShapedInput(ShapedFilter* f, int kind, std::string name);
  HRESULT CheckMediaType(const MediaType& t) override { return takes(kind_, t) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT Receive(const SamplePtr& sample) override;

 private:
  // Not owned: the filter holds this pin in pins_, so it outlives the pin.
  ShapedFilter* owner_;
  int kind_;
};

class ShapedOutput final : public OutputPin {
 public:
  ShapedOutput(ShapedFilter* f, int kind, std::string name);
  HRESULT CheckMediaType(const MediaType& t) override { return takes(kind_, t) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT DecideBufferSize(MemAllocator& allocator) override;

 private:
  int kind_;
};

class ShapedFilter final : public TestFilter, public ISpecifyPropertyPages {
 public:
  // Inputs are added before outputs, and numbering restarts for the outputs: two inputs and one
  // output give In0, In1, Out0.
  ShapedFilter(const Guid& clsid, Shape shape) : TestFilter("Vrlp test filter", clsid), shape_(std::move(shape)) {
    int n = 0;
    for (int kind : shape_.inputs)
      pins_.push_back(std::make_unique<ShapedInput>(this, kind, "In" + std::to_string(n++)));
    n = 0;
    for (int kind : shape_.outputs)
      pins_.push_back(std::make_unique<ShapedOutput>(this, kind, "Out" + std::to_string(n++)));
  }
  int GetPinCount() override { return int(pins_.size()); }
  Pin* GetPin(int n) override { return n >= 0 && n < int(pins_.size()) ? pins_[size_t(n)].get() : nullptr; }
  // The class implements the interface for every shape, so null is how a filter without pages says
  // that it has none.
  ISpecifyPropertyPages* property_pages() override { return shape_.pages.empty() ? nullptr : this; }
  HRESULT GetPages(std::vector<Guid>& pages) override {
    pages = shape_.pages;
    return S_OK;
  }

  HRESULT receive(ShapedInput* pin, const SamplePtr& sample) {
    // Comes before the recording, so a block refused here does not show up in received.
    if (state() != FilterState::Running) return VFW_E_WRONG_STATE;
    const MediaType& in_type = pin->connection_type();
    const int cin = in_type.format ? in_type.format->channels : 0;
    if (cin <= 0) return E_FAIL;
    // Lengths are in bytes and a float takes 4: 8192 bytes of stereo are 1024 frames.
    const int32_t frames = sample->actual_length() / (4 * cin);
    const auto* in = reinterpret_cast<const float*>(sample->data());
    Received r;
    r.start = sample->start_time();
    r.has_time = sample->has_time();
    r.frames = frames;
    r.channels = cin;
    r.discontinuity = sample->discontinuity();
    r.samples.assign(in, in + size_t(frames) * size_t(cin));
    // Recorded before the pin is checked, so blocks sent to a second input are kept too, though
    // they are not rendered.
    received.push_back(std::move(r));
    if (pin != find_pin(*this, PinDirection::Input, 0)) return S_OK;  // only the first input is used

    // The extra frames are added first and the cap applied after: 100 frames with 16 extra give
    // 116, and 4096 with a cap of 1024 give 1024.
    int32_t out_frames = frames + shape_.extra_frames;
    if (shape_.max_frames > 0) out_frames = std::min(out_frames, shape_.max_frames);
    for (int o = 0;; ++o) {
      auto* out = static_cast<OutputPin*>(find_pin(*this, PinDirection::Output, o));
      if (!out) break;
      // o still counts an unconnected output, so the second output keeps its inverted sign when
      // the first is not connected.
      if (!out->connected()) continue;
      const int cout = out->connection_type().format->channels;
      SamplePtr s;
      HRESULT hr = out->GetDeliveryBuffer(s);
      if (failed(hr)) return hr;
      // Checked before anything is written, as extra frames can need more room than the buffer
      // has. Outputs served earlier in the loop have already had their block.
      if (size_t(out_frames) * size_t(cout) * 4 > size_t(s->size())) return VFW_E_BUFFER_OVERFLOW;
      auto* dst = reinterpret_cast<float*>(s->data());
      const float sign = o == 0 ? 1.0f : -1.0f;
      for (int32_t i = 0; i < out_frames; ++i)
        for (int c = 0; c < cout; ++c) {
          const int32_t j = std::min(i, frames - 1);  // past the end: the last frame again
          // An output channel beyond the input's takes the last input channel, so mono feeds both
          // sides of a stereo output; a mono output takes the left channel of stereo.
          float v = in[size_t(j) * size_t(cin) + size_t(std::min(c, cin - 1))] * shape_.gain * sign;
          // Only mono input is inverted here: with gain 1, a sample of 0.25 gives 0.25 left and
          // -0.25 right.
          if (c == 1 && shape_.invert_right && cin == 1) v = -v;
          dst[size_t(i) * size_t(cout) + size_t(c)] = v;
        }
      s->set_actual_length(out_frames * cout * 4);
      // The output starts at the input block's time even when fewer or more frames were rendered.
      s->set_time(sample->start_time());
      hr = out->Deliver(s);
      if (failed(hr)) return hr;
    }
    return S_OK;
  }

 private:
  Shape shape_;
  std::vector<std::unique_ptr<Pin>> pins_;
};

ShapedInput::ShapedInput(ShapedFilter* f, int kind, std::string name)
    : InputPin(f, std::move(name)), owner_(f), kind_(kind) {}

HRESULT ShapedInput::Receive(const SamplePtr& sample) { return owner_->receive(this, sample); }

ShapedOutput::ShapedOutput(ShapedFilter* f, int kind, std::string name) : OutputPin(f, std::move(name)), kind_(kind) {}

HRESULT ShapedOutput::DecideBufferSize(MemAllocator& allocator) {
  // Room for as many frames as the upstream buffers hold, plus some.
  int32_t frames = 8192;
  // Dividing by 4 counts samples, not frames, so a stereo input gets twice the room it needs: 8192
  // bytes give 2048 + 64 = 2112 frames. The added 64 cover the 16 frames that kOverrun renders
  // beyond its input.
  if (Pin* in = find_pin(*filter(), PinDirection::Input, 0); in && in->connected())
    frames = static_cast<OutputPin*>(in->connected())->allocator().buffer_size() / 4 + 64;
  const int channels = connection_type().format ? connection_type().format->channels : 2;
  int32_t count = 0, size = 0;
  // count and size receive the allocator's answer, and only the count decides the result.
  allocator.set_properties(2, frames * channels * 4, count, size);
  return count >= 1 ? S_OK : E_FAIL;
}

class TestPage final : public PropertyPage {
 public:
  // Pages must be gone before the log is reset, or their destructors take the fresh count below
  // zero.
  TestPage(std::string title, int32_t w, int32_t h) : title_(std::move(title)), w_(w), h_(h) { ++page_log().live; }
  ~TestPage() override { --page_log().live; }
  // A null site replaces the old one without asking for a locale, so the last answer stays in the
  // log.
  HRESULT SetPageSite(IPropertyPageSite* site) override {
    site_ = site;
    if (site) {
      uint32_t locale = 0;
      page_log().site_locale_answer = site->GetLocaleID(locale) == S_OK ? "ok" : "failed";
    }
    return S_OK;
  }
  HRESULT SetObjects(const std::vector<FilterPtr>& objects) override {
    objects_ = objects;
    return S_OK;
  }
  HRESULT GetPageInfo(PageInfo& info) override {
    info.title = title_;
    info.width = w_;
    info.height = h_;
    return S_OK;
  }
  HRESULT Activate(void* parent, const PageRect& rect, bool modal) override {
    ++page_log().activated;
    // Only the latest parent and rectangle are kept, while the counter adds up every activation.
    page_log().parent = parent;
    page_log().rect = rect;
    return S_OK;
  }
  HRESULT Deactivate() override {
    ++page_log().deactivated;
    return S_OK;
  }
  // Counts each call whatever its argument, so a call that hides the page counts as well.
  HRESULT Show(int) override {
    ++page_log().shown;
    return S_OK;
  }

 private:
  std::string title_;
  int32_t w_, h_;
  IPropertyPageSite* site_ = nullptr;
  std::vector<FilterPtr> objects_;
};

void add(FilterRegistry& registry, const Guid& clsid, const std::string& name, Shape shape) {
  FilterEntry e;
  e.clsid = clsid;
  e.friendly_name = "Vrlp Test " + name;
  e.process = "Vrlp";
  e.installer = "Tests";
  e.version = "1.0";
  // Captured by value because the factory is called after add has returned. Each call builds a new
  // filter from the same description and makes it the one last_filter returns.
  e.create = [clsid, shape]() -> FilterPtr {
    auto f = std::make_shared<ShapedFilter>(clsid, shape);
    g_last = f;
    return f;
  };
  registry.add(std::move(e));
}

}  // namespace

std::shared_ptr<TestFilter> last_filter() { return g_last.lock(); }

// Built on first use, so pages and tests share one log whatever the order of initialization.
PageLog& page_log() {
  static PageLog log;
  return log;
}

// Fields left out keep the Shape defaults, such as gain 1 and no frame cap. Designated
// initializers must follow the order in which Shape declares its fields.
void register_test_filters(FilterRegistry& registry) {
  add(registry, kStereoGain, "Stereo Gain", {.inputs = {2}, .outputs = {2}, .gain = 0.5f, .pages = {kGainPage}});
  add(registry, kMonoIn, "Mono In", {.inputs = {1}, .outputs = {1}, .gain = 2.0f, .pages = {}});
  add(registry, kMonoInStereoOut, "Mono In Stereo Out", {.inputs = {1}, .outputs = {2}, .invert_right = true, .pages = {}});
  add(registry, kTwoOutputs, "Two Outputs", {.inputs = {2}, .outputs = {2, 2}, .pages = {kGainPage, kWidePage}});
  add(registry, kTwoMonoInputs, "Two Mono Inputs", {.inputs = {1, 1}, .outputs = {1}, .gain = 3.0f, .pages = {}});
  add(registry, kPartial, "Partial", {.inputs = {2}, .outputs = {2}, .max_frames = 1024, .pages = {}});
  add(registry, kPartialSmall, "Partial Small", {.inputs = {2}, .outputs = {2}, .max_frames = 512, .pages = {}});
  add(registry, kOverrun, "Overrun", {.inputs = {2}, .outputs = {2}, .extra_frames = 16, .pages = {}});
  add(registry, kNoConnectIn, "No Connect In", {.inputs = {0}, .outputs = {2}, .pages = {}});
  add(registry, kNoConnectOut, "No Connect Out", {.inputs = {2}, .outputs = {0}, .pages = {}});
  add(registry, kNoPages, "No Pages", {.inputs = {2}, .outputs = {2}, .pages = {}});
  registry.add_page(kGainPage, [] { return std::make_shared<TestPage>("Gain", 240, 120); });
  registry.add_page(kWidePage, [] { return std::make_shared<TestPage>("Wide", 260, 90); });
}

RegistryFixture::RegistryFixture() {
  // After this, uninitialize is repeated until nothing is left initialized, which also undoes
  // calls an earlier test left unbalanced. Registration has to follow the clearing, or it would be
  // wiped again.
  filter_registry().clear();
  while (initialized()) uninitialize();
  register_test_filters(filter_registry());
  page_log() = PageLog{};
}

RegistryFixture::~RegistryFixture() {
  filter_registry().clear();
  while (initialized()) uninitialize();
  // Reset last, so the counts of this test do not reach the next one.
  page_log() = PageLog{};
}

}  // namespace vrlp::test::dx
