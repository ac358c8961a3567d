// An in-process stand-in for the media-filter layer audio effects were
// written against on the original platform: filters with input and output
// pins, media types of 32-bit float audio, samples handed downstream by the
// pin that produced them, a filter graph that connects pins directly and runs
// or stops its filters, property pages, and a registry of the filters and
// pages this process offers (the system's list of installed filters there).
//
// Filters here are C++ objects registered by class id; nothing is loaded
// from outside the process. Everything is Qt-free. Calls into a graph from
// several threads are ordered by the graph's owner (see plugins/dx_graph.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vrlp::dshow {

// ---- results -------------------------------------------------------------

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
constexpr HRESULT E_POINTER = int32_t(0x80004003u);
constexpr HRESULT E_FAIL = int32_t(0x80004005u);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
constexpr HRESULT CO_E_NOTINITIALIZED = int32_t(0x800401F0u);
constexpr HRESULT REGDB_E_CLASSNOTREG = int32_t(0x80040154u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = int32_t(0x80040204u);
constexpr HRESULT VFW_E_NOT_CONNECTED = int32_t(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = int32_t(0x8004020Au);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = int32_t(0x8004020Fu);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = int32_t(0x8004020Du);
constexpr HRESULT VFW_E_WRONG_STATE = int32_t(0x80040227u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = int32_t(0x8004022Au);
constexpr HRESULT VFW_E_TIMEOUT = int32_t(0x8004022Eu);

inline bool failed(HRESULT hr) { return hr < 0; }
inline bool succeeded(HRESULT hr) { return hr >= 0; }

// ---- class ids -----------------------------------------------------------

// A 16-byte class or type id, laid out as the original platform laid it out.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const Guid& other) const = default;
  bool is_null() const { return *this == Guid{}; }
};
static_assert(sizeof(Guid) == 16);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits.
std::string guid_text(const Guid& id);
// Reads that form (either letter case); false for anything else.
bool parse_guid(const std::string& text, Guid& id);
// A literal id from its text form; text must be valid.
Guid make_guid(const char* text);

inline constexpr Guid MEDIATYPE_Audio{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid MEDIASUBTYPE_PCM{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid MEDIASUBTYPE_IEEE_FLOAT{0x00000003, 0x0000, 0x0010,
                                              {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid FORMAT_WaveFormatEx{0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid IID_IPropertyPageSite{0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// The class id of the system's proxy filter, which effect lists pass over.
inline constexpr Guid CLSID_Proxy{0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// ---- media types ----------------------------------------------------------

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

struct WaveFormatEx {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t samples_per_sec = 0;
  uint32_t avg_bytes_per_sec = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  uint16_t extra_size = 0;
};

struct MediaType {
  Guid major_type;
  Guid subtype;
  bool fixed_size_samples = false;
  bool temporal_compression = false;
  uint32_t sample_size = 0;
  Guid format_type;
  std::optional<WaveFormatEx> format;  // the format block; none for a type without one
};

// Interleaved 32-bit float audio of channels at rate, as the effect host offers it.
MediaType float_audio_type(int channels, int rate);

// ---- samples and allocators -----------------------------------------------

class MediaSample {
 public:
  explicit MediaSample(int32_t size) : buffer_(size_t(size)) {}
  uint8_t* data() { return buffer_.data(); }
  const uint8_t* data() const { return buffer_.data(); }
  int32_t size() const { return int32_t(buffer_.size()); }
  int32_t actual_length() const { return length_; }
  // Fails with VFW_E_BUFFER_OVERFLOW beyond the buffer's size.
  HRESULT set_actual_length(int32_t bytes);
  void set_time(int64_t start) {
    start_ = start;
    has_time_ = true;
  }
  bool has_time() const { return has_time_; }
  int64_t start_time() const { return start_; }
  void set_discontinuity(bool on) { discontinuity_ = on; }
  bool discontinuity() const { return discontinuity_; }
  // Back to no length, no time and no flags (the allocator hands it out again).
  void reset() {
    length_ = 0;
    start_ = 0;
    has_time_ = false;
    discontinuity_ = false;
  }

 private:
  std::vector<uint8_t> buffer_;
  int32_t length_ = 0;
  int64_t start_ = 0;
  bool has_time_ = false;
  bool discontinuity_ = false;
};
using SamplePtr = std::shared_ptr<MediaSample>;

// A fixed set of equal buffers; a buffer is free again when nobody but the
// allocator holds it.
class MemAllocator {
 public:
  // Asks for count buffers of size bytes; answers what was granted.
  void set_properties(int32_t count, int32_t size, int32_t& granted_count, int32_t& granted_size);
  int32_t buffer_count() const { return int32_t(samples_.size()); }
  int32_t buffer_size() const { return size_; }
  // A free buffer, cleared of its time, length and flags; VFW_E_TIMEOUT when
  // every buffer is held downstream, VFW_E_NO_ALLOCATOR before set_properties.
  HRESULT get_buffer(SamplePtr& sample);
  void release_all();

  // Test hook: the most buffers this allocator grants (0 = as asked).
  int32_t grant_limit = 0;

 private:
  std::vector<SamplePtr> samples_;
  int32_t size_ = 0;
};

// ---- pins and filters -------------------------------------------------------

class BaseFilter;
class FilterGraph;
using FilterPtr = std::shared_ptr<BaseFilter>;

enum class PinDirection { Input, Output };
enum class FilterState { Stopped, Running };

class Pin {
 public:
  Pin(BaseFilter* filter, std::string name, PinDirection direction)
      : filter_(filter), name_(std::move(name)), direction_(direction) {}
  virtual ~Pin();
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;

  // S_OK when the pin takes the type; anything else refuses it.
  virtual HRESULT CheckMediaType(const MediaType& type) = 0;
  // The type of a new connection.
  virtual HRESULT SetMediaType(const MediaType& type) {
    type_ = type;
    return S_OK;
  }
  // After both sides took the type: the pin's own work of a connection.
  virtual HRESULT CompleteConnect(Pin* peer) { return S_OK; }
  // S_OK when the pin would take the type, S_FALSE when not.
  HRESULT QueryAccept(const MediaType& type) { return CheckMediaType(type) == S_OK ? S_OK : S_FALSE; }

  BaseFilter* filter() const { return filter_; }
  const std::string& name() const { return name_; }
  PinDirection direction() const { return direction_; }
  Pin* connected() const { return peer_; }
  const MediaType& connection_type() const { return type_; }
  // Breaks this side of a connection; S_FALSE when there was none.
  virtual HRESULT Disconnect();

 protected:
  friend class FilterGraph;
  BaseFilter* filter_;
  std::string name_;
  PinDirection direction_;
  Pin* peer_ = nullptr;
  MediaType type_;
};

class InputPin : public Pin {
 public:
  InputPin(BaseFilter* filter, std::string name) : Pin(filter, std::move(name), PinDirection::Input) {}
  // A sample from upstream; the pin may keep it.
  virtual HRESULT Receive(const SamplePtr& sample) = 0;
};

class OutputPin : public Pin {
 public:
  OutputPin(BaseFilter* filter, std::string name) : Pin(filter, std::move(name), PinDirection::Output) {}
  // The types the pin offers, by position; VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT GetMediaType(int position, MediaType& type) { return VFW_S_NO_MORE_ITEMS; }
  // Sizes the pin's allocator for a new connection.
  virtual HRESULT DecideBufferSize(MemAllocator& allocator) = 0;
  MemAllocator& allocator() { return allocator_; }
  HRESULT GetDeliveryBuffer(SamplePtr& sample) { return allocator_.get_buffer(sample); }
  // Hands a sample to the connected input pin.
  HRESULT Deliver(const SamplePtr& sample);
  HRESULT Disconnect() override;

 private:
  MemAllocator allocator_;
};

// What a filter offers besides its pins: its property pages.
class ISpecifyPropertyPages {
 public:
  virtual ~ISpecifyPropertyPages() = default;
  virtual HRESULT GetPages(std::vector<Guid>& pages) = 0;
};

class BaseFilter {
 public:
  BaseFilter(std::string object_name, const Guid& clsid) : object_name_(std::move(object_name)), clsid_(clsid) {}
  virtual ~BaseFilter() = default;
  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  virtual int GetPinCount() = 0;
  virtual Pin* GetPin(int n) = 0;
  virtual HRESULT Run();
  virtual HRESULT Stop();
  FilterState state() const { return state_; }
  // The filter's property pages, or null for a filter without any.
  virtual ISpecifyPropertyPages* property_pages() { return nullptr; }

  const std::string& object_name() const { return object_name_; }
  const Guid& clsid() const { return clsid_; }
  FilterGraph* graph() const { return graph_; }
  const std::string& name_in_graph() const { return name_in_graph_; }
  std::recursive_mutex& filter_lock() { return lock_; }

 private:
  friend class FilterGraph;
  std::string object_name_;
  Guid clsid_;
  std::atomic<FilterState> state_{FilterState::Stopped};
  FilterGraph* graph_ = nullptr;
  std::string name_in_graph_;
  std::recursive_mutex lock_;
};

// The graph: the filters added to it, direct connections between their
// pins, and running or stopping them all (its media control).
class FilterGraph {
 public:
  FilterGraph() = default;
  ~FilterGraph();
  FilterGraph(const FilterGraph&) = delete;
  FilterGraph& operator=(const FilterGraph&) = delete;

  // Holds one reference to the filter while it is in the graph.
  HRESULT AddFilter(const FilterPtr& filter, const std::string& name);
  HRESULT RemoveFilter(BaseFilter* filter);
  // Connects output to input with exactly the given type.
  HRESULT ConnectDirect(Pin* output, Pin* input, const MediaType& type);
  HRESULT Disconnect(Pin* pin);
  HRESULT Run();
  HRESULT Stop();
  bool running() const { return running_; }
  const std::vector<FilterPtr>& filters() const { return filters_; }

 private:
  std::vector<FilterPtr> filters_;
  bool running_ = false;
};

// The i-th pin of a direction of a filter, counted from 0 in pin order; null when none.
Pin* find_pin(BaseFilter& filter, PinDirection direction, int index);

// ---- property pages ---------------------------------------------------------

struct PageRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What a page says of itself.
struct PageInfo {
  uint32_t size = 28;
  std::string title;
  int32_t width = 0, height = 0;
  std::string doc_string;
  std::string help_file;
  uint32_t help_context = 0;
};

class IPropertyPageSite {
 public:
  virtual ~IPropertyPageSite() = default;
  virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual HRESULT OnStatusChange(uint32_t flags) = 0;
  virtual HRESULT GetLocaleID(uint32_t& locale) = 0;
  virtual HRESULT GetPageContainer(void** container) = 0;
  virtual HRESULT TranslateAccelerator(void* message) = 0;
};

// A filter's settings page. It draws itself into the window it is activated
// in (a native window handle of the program's window layer).
class PropertyPage {
 public:
  virtual ~PropertyPage() = default;
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT SetObjects(const std::vector<FilterPtr>& objects) = 0;
  virtual HRESULT GetPageInfo(PageInfo& info) = 0;
  virtual HRESULT Activate(void* parent, const PageRect& rect, bool modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT Show(int command) = 0;
};
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNORMAL = 1;
using PagePtr = std::shared_ptr<PropertyPage>;

// ---- the layer's initialisation ------------------------------------------------

// Counted: every initialize needs its uninitialize; the layer stays up while
// the count is above zero. Objects are created only while it is up.
void initialize();
void uninitialize();
bool initialized();
int initialize_count();
// The user's default locale id, as pages are told it.
uint32_t user_default_locale();

// ---- the registry ------------------------------------------------------------

// One installed filter as the system's registry describes it.
struct FilterEntry {
  Guid clsid;
  std::string friendly_name;
  // The filter's pin kinds, as the system's filter list records them.
  bool audio_input = true;
  bool audio_output = true;
  // Registered as a software synthesiser (the "MfxSoftSynths" key).
  bool soft_synth = false;
  // The "Filter\{clsid}" key and its text values; a filter may lack the key.
  bool has_filter_key = true;
  std::string process, installer, version;
  std::function<FilterPtr()> create;
};

class FilterRegistry {
 public:
  // Adds the entry, replacing one with the same class id.
  void add(FilterEntry entry);
  void remove(const Guid& clsid);
  void add_page(const Guid& clsid, std::function<PagePtr()> create);
  void clear();
  const std::vector<FilterEntry>& entries() const { return entries_; }
  const FilterEntry* find(const Guid& clsid) const;

  // The filters with an audio input and an output, in registration order, at
  // most max of them (the filter mapper's matching enumeration).
  std::vector<const FilterEntry*> enumerate_audio_effects(size_t max = 1024) const;
  // True when "MfxSoftSynths\{clsid}" exists.
  bool is_soft_synth(const Guid& clsid) const;
  // The values "Process", "Installer" and "Version" of "Filter\{clsid}";
  // false when that key does not exist.
  bool filter_key(const Guid& clsid, std::string& process, std::string& installer, std::string& version) const;

  // Creating objects: CO_E_NOTINITIALIZED while the layer is down,
  // REGDB_E_CLASSNOTREG for an unknown class id or a factory that fails.
  HRESULT create_filter(const Guid& clsid, FilterPtr& filter) const;
  HRESULT create_page(const Guid& clsid, PagePtr& page) const;

 private:
  std::vector<FilterEntry> entries_;
  std::vector<std::pair<Guid, std::function<PagePtr()>>> pages_;
};

// The process's registry. GUI thread only.
FilterRegistry& filter_registry();

// A new, empty graph; CO_E_NOTINITIALIZED while the layer is down.
HRESULT create_filter_graph(std::unique_ptr<FilterGraph>& graph);

}  // namespace vrlp::dshow
