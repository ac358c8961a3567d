/*
 * Builds chains of audio filters and passes sample buffers between them by plain calls. The
 * registry creates filters once initialize has raised the count above zero; a graph then takes
 * them in, and ConnectDirect settles a type and has the output pin size its allocator. From then
 * on a buffer goes from get_buffer through Deliver into the peer's Receive on the caller's own
 * thread, and is free again once the last outside SamplePtr lets go. Linked pins hold raw pointers
 * to each other, so disconnecting and destruction both have to clear them.
 */
#include "platform/dshow/dshow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vrlp::dshow {

// ---- class ids -----------------------------------------------------------

std::string guid_text(const Guid& id) {
  // The text form takes 38 characters and the terminating zero, so 40 bytes hold any id.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(id.data1),
                unsigned(id.data2), unsigned(id.data3), id.data4[0], id.data4[1], id.data4[2], id.data4[3],
                id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
  return text;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// n hexadecimal digits at text[at].
bool read_hex(const std::string& text, size_t at, int n, uint32_t& value) {
  value = 0;
  for (int i = 0; i < n; ++i) {
    int d = hex_digit(text[at + size_t(i)]);
    if (d < 0) return false;
    value = value << 4 | uint32_t(d);
  }
  return true;
}

}  // namespace

bool parse_guid(const std::string& text, Guid& id) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return false;
  // Parsed into a local, so id keeps its old value when a later digit turns out bad.
  Guid g;
  uint32_t v = 0;
  if (!read_hex(text, 1, 8, v)) return false;
  g.data1 = v;
  if (!read_hex(text, 10, 4, v)) return false;
  g.data2 = uint16_t(v);
  if (!read_hex(text, 15, 4, v)) return false;
  g.data3 = uint16_t(v);
  // Offsets of the last eight bytes' digit pairs; the step from 22 to 25 passes over the dash at
  // 24.
  const size_t at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!read_hex(text, at[i], 2, v)) return false;
    g.data4[i] = uint8_t(v);
  }
  id = g;
  return true;
}

// Text that does not parse gives the null id, because parse_guid leaves g untouched.
Guid make_guid(const char* text) {
  Guid g;
  parse_guid(text, g);
  return g;
}

MediaType float_audio_type(int channels, int rate) {
  WaveFormatEx w;
  w.format_tag = WAVE_FORMAT_IEEE_FLOAT;
  w.channels = uint16_t(channels);
  w.samples_per_sec = uint32_t(rate);
  // For 2 channels at 44100 a frame is 4 * 2 = 8 bytes, which makes 352800 bytes a second.
  w.avg_bytes_per_sec = uint32_t(4 * channels * rate);
  w.block_align = uint16_t(4 * channels);
  w.bits_per_sample = 32;
  w.extra_size = 0;
  MediaType t;
  t.major_type = MEDIATYPE_Audio;
  t.subtype = MEDIASUBTYPE_PCM;
  t.format_type = FORMAT_WaveFormatEx;
  t.temporal_compression = false;
  t.fixed_size_samples = true;
  t.sample_size = w.block_align;
  t.format = w;
  return t;
}

// ---- samples and allocators -----------------------------------------------

HRESULT MediaSample::set_actual_length(int32_t bytes) {
  if (bytes < 0 || bytes > size()) return VFW_E_BUFFER_OVERFLOW;
  length_ = bytes;
  return S_OK;
}

void MemAllocator::set_properties(int32_t count, int32_t size, int32_t& granted_count, int32_t& granted_size) {
  if (grant_limit > 0) count = std::min(count, grant_limit);
  count = std::max(count, 0);
  size = std::max(size, 0);
  // Buffers still held downstream outlive this through their own references, but no longer belong
  // to the pool.
  samples_.clear();
  for (int32_t i = 0; i < count; ++i) samples_.push_back(std::make_shared<MediaSample>(size));
  size_ = size;
  granted_count = count;
  granted_size = size;
}

HRESULT MemAllocator::get_buffer(SamplePtr& sample) {
  // Dropping the caller's old reference first lets that same buffer be found free below; a pool of
  // one would otherwise time out when the caller reuses its variable.
  sample.reset();
  if (samples_.empty()) return VFW_E_NO_ALLOCATOR;
  for (SamplePtr& s : samples_)
    if (s.use_count() == 1) {
      // A count of 1 means only the pool holds the buffer. Nothing here waits: with all of them
      // held, VFW_E_TIMEOUT comes back at once.
      s->reset();
      sample = s;
      return S_OK;
    }
  return VFW_E_TIMEOUT;
}

void MemAllocator::release_all() {
  samples_.clear();
  size_ = 0;
}

// ---- pins and filters -------------------------------------------------------

Pin::~Pin() {
  // The peer is cleared only if it still points here, since Disconnect breaks one side and the
  // peer may have a new partner by now.
  if (peer_ && peer_->peer_ == this) peer_->peer_ = nullptr;
}

HRESULT Pin::Disconnect() {
  if (!peer_) return S_FALSE;
  peer_ = nullptr;
  type_ = MediaType{};
  return S_OK;
}

HRESULT OutputPin::Deliver(const SamplePtr& sample) {
  // The cast of a null peer is null too, so an unconnected pin ends in VFW_E_NOT_CONNECTED.
  auto* input = dynamic_cast<InputPin*>(peer_);
  if (!input) return VFW_E_NOT_CONNECTED;
  return input->Receive(sample);
}

HRESULT OutputPin::Disconnect() {
  HRESULT hr = Pin::Disconnect();
  // Only a real disconnect empties the pool; on S_FALSE the buffers stay.
  if (hr == S_OK) allocator_.release_all();
  return hr;
}

HRESULT BaseFilter::Run() {
  state_ = FilterState::Running;
  return S_OK;
}

HRESULT BaseFilter::Stop() {
  state_ = FilterState::Stopped;
  return S_OK;
}

Pin* find_pin(BaseFilter& filter, PinDirection direction, int index) {
  int seen = 0;
  for (int i = 0, n = filter.GetPinCount(); i < n; ++i) {
    Pin* p = filter.GetPin(i);
    // The count moves on only for pins of the wanted direction. With pins in, out, out, output
    // index 1 is the third pin.
    if (p && p->direction() == direction && seen++ == index) return p;
  }
  return nullptr;
}

FilterGraph::~FilterGraph() {
  Stop();
  while (!filters_.empty()) RemoveFilter(filters_.back().get());
}

HRESULT FilterGraph::AddFilter(const FilterPtr& filter, const std::string& name) {
  if (!filter) return E_POINTER;
  // A filter belongs to one graph at a time, so adding it twice, even to the same graph, is
  // refused.
  if (filter->graph_) return E_INVALIDARG;
  filter->graph_ = this;
  filter->name_in_graph_ = name;
  filters_.push_back(filter);
  // A filter that joins a running graph has to be started here, as Run has already gone through
  // the list.
  if (running_) filter->Run();
  return S_OK;
}

HRESULT FilterGraph::RemoveFilter(BaseFilter* filter) {
  auto it = std::find_if(filters_.begin(), filters_.end(), [&](const FilterPtr& f) { return f.get() == filter; });
  if (it == filters_.end()) return VFW_E_NOT_IN_GRAPH;
  // The filter leaves stopped and with no connection.
  filter->Stop();
  for (int i = 0, n = filter->GetPinCount(); i < n; ++i)
    if (Pin* p = filter->GetPin(i); p && p->connected()) {
      // Read before p disconnects, which clears the pointer to the other side.
      Pin* peer = p->connected();
      p->Disconnect();
      peer->Disconnect();
    }
  filter->graph_ = nullptr;
  filter->name_in_graph_.clear();
  FilterPtr keep = *it;  // released after the list no longer names it
  filters_.erase(it);
  return S_OK;
}

HRESULT FilterGraph::ConnectDirect(Pin* output, Pin* input, const MediaType& type) {
  if (!output || !input) return E_POINTER;
  if (output->direction() != PinDirection::Output || input->direction() != PinDirection::Input)
    return E_INVALIDARG;
  if (output->filter()->graph() != this || input->filter()->graph() != this) return VFW_E_NOT_IN_GRAPH;
  if (output->connected() || input->connected()) return VFW_E_ALREADY_CONNECTED;
  // Only S_OK counts as acceptance; S_FALSE would pass succeeded() but is a refusal here.
  if (output->CheckMediaType(type) != S_OK || input->CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  auto* out = static_cast<OutputPin*>(output);
  // Both sides are linked before the pins' own steps, so those can see their peer, and so the
  // Disconnect calls on failure find a connection to undo.
  out->peer_ = input;
  input->peer_ = output;
  HRESULT hr = out->SetMediaType(type);
  if (succeeded(hr)) hr = input->SetMediaType(type);
  // Buffers are sized after both pins have the type, since their size may depend on it. Each step
  // runs only if the ones before it succeeded.
  if (succeeded(hr)) hr = out->DecideBufferSize(out->allocator());
  if (succeeded(hr)) hr = out->CompleteConnect(input);
  if (succeeded(hr)) hr = input->CompleteConnect(output);
  if (failed(hr)) {
    out->Disconnect();
    input->Disconnect();
    return hr;
  }
  return S_OK;
}

// Breaks the given pin's side only; the peer needs a call of its own.
HRESULT FilterGraph::Disconnect(Pin* pin) {
  if (!pin) return E_POINTER;
  return pin->Disconnect();
}

HRESULT FilterGraph::Run() {
  running_ = true;
  for (const FilterPtr& f : filters_) f->Run();
  return S_OK;
}

HRESULT FilterGraph::Stop() {
  running_ = false;
  for (const FilterPtr& f : filters_) f->Stop();
  return S_OK;
}

// ---- initialisation ---------------------------------------------------------

namespace {
std::atomic<int> g_init_count{0};
}

void initialize() { ++g_init_count; }

void uninitialize() {
  int n = g_init_count.load();
  // A failed exchange reloads n, so the test against zero is made afresh. If two threads both read
  // 1, one stores 0 and the other then sees 0 and stops; surplus calls never take the count below
  // zero.
  while (n > 0 && !g_init_count.compare_exchange_weak(n, n - 1)) {
  }
}

bool initialized() { return g_init_count.load() > 0; }
int initialize_count() { return g_init_count.load(); }

uint32_t user_default_locale() { return 0x0409; }

// ---- the registry -------------------------------------------------------------

void FilterRegistry::add(FilterEntry entry) {
  for (FilterEntry& e : entries_)
    if (e.clsid == entry.clsid) {
      // Replaced in place, so the filter keeps its position in the enumeration order.
      e = std::move(entry);
      return;
    }
  entries_.push_back(std::move(entry));
}

void FilterRegistry::remove(const Guid& clsid) {
  std::erase_if(entries_, [&](const FilterEntry& e) { return e.clsid == clsid; });
  // The pages registered under the same id go with the filter.
  std::erase_if(pages_, [&](const auto& p) { return p.first == clsid; });
}

void FilterRegistry::add_page(const Guid& clsid, std::function<PagePtr()> create) {
  std::erase_if(pages_, [&](const auto& p) { return p.first == clsid; });
  pages_.emplace_back(clsid, std::move(create));
}

void FilterRegistry::clear() {
  entries_.clear();
  pages_.clear();
}

// The pointer leads into entries_, so it must not be kept across add, remove or clear.
const FilterEntry* FilterRegistry::find(const Guid& clsid) const {
  for (const FilterEntry& e : entries_)
    if (e.clsid == clsid) return &e;
  return nullptr;
}

std::vector<const FilterEntry*> FilterRegistry::enumerate_audio_effects(size_t max) const {
  std::vector<const FilterEntry*> out;
  for (const FilterEntry& e : entries_) {
    // Tested before adding, so a max of 0 gives an empty list.
    if (out.size() >= max) break;
    if (e.audio_input && e.audio_output) out.push_back(&e);
  }
  return out;
}

bool FilterRegistry::is_soft_synth(const Guid& clsid) const {
  const FilterEntry* e = find(clsid);
  return e && e->soft_synth;
}

bool FilterRegistry::filter_key(const Guid& clsid, std::string& process, std::string& installer,
                                std::string& version) const {
  const FilterEntry* e = find(clsid);
  // On false the three strings are left as the caller passed them.
  if (!e || !e->has_filter_key) return false;
  process = e->process;
  installer = e->installer;
  version = e->version;
  return true;
}

HRESULT FilterRegistry::create_filter(const Guid& clsid, FilterPtr& filter) const {
  // Cleared first, so no failure leaves the caller with an earlier filter. The layer check
  // precedes the lookup: while it is down even an unknown id gives CO_E_NOTINITIALIZED.
  filter.reset();
  if (!initialized()) return CO_E_NOTINITIALIZED;
  const FilterEntry* e = find(clsid);
  if (!e || !e->create) return REGDB_E_CLASSNOTREG;
  filter = e->create();
  return filter ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT FilterRegistry::create_page(const Guid& clsid, PagePtr& page) const {
  page.reset();
  if (!initialized()) return CO_E_NOTINITIALIZED;
  for (const auto& [id, create] : pages_)
    if (id == clsid && create) {
      page = create();
      return page ? S_OK : REGDB_E_CLASSNOTREG;
    }
  return REGDB_E_CLASSNOTREG;
}

FilterRegistry& filter_registry() {
  static FilterRegistry registry;
  return registry;
}

HRESULT create_filter_graph(std::unique_ptr<FilterGraph>& graph) {
  graph.reset();
  if (!initialized()) return CO_E_NOTINITIALIZED;
  graph = std::make_unique<FilterGraph>();
  return S_OK;
}

}  // namespace vrlp::dshow
