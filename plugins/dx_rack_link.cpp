/*
 * Translates between the rack's plain plug-in types and the filter layer's own. connect_dx_wrapper
 * only stores entry points and a function pointer, so the registry is read each time the rack
 * calls the lister, not when the rack is wired. A filter's id goes out to the rack and later back
 * to the wrapper byte for byte.
 */
#include "plugins/dx_rack_link.h"

#include <cstring>

#include "plugins/dx_wrapper.h"

namespace vrlp {

namespace {

// Both hold the id in the same 16-byte layout.
dshow::Guid to_guid(const Clsid& id) {
  dshow::Guid g;
  static_assert(sizeof g == sizeof(Clsid));
  std::memcpy(&g, id.data(), sizeof g);
  return g;
}

Clsid to_clsid(const dshow::Guid& g) {
  Clsid id{};
  std::memcpy(id.data(), &g, sizeof g);
  return id;
}

}  // namespace

DxWrapperEntries dx_wrapper_entries() {
  DxWrapperEntries e;
  // The wrapper does nothing with the module handle but store it, so null serves here.
  e.init = [] { DxWrapperInit(nullptr); };
  e.done = [] { DxWrapperDone(); };
  e.set_clsid = [](const Clsid& id) { DxWrapperSetClsid(to_guid(id)); };
  e.main = &DxWrapperMain;
  return e;
}

std::vector<DxFilterInfo> registry_dx_filters() {
  const dshow::FilterRegistry& registry = dshow::filter_registry();
  std::vector<DxFilterInfo> out;
  for (const dshow::FilterEntry* f : registry.enumerate_audio_effects(FXRACK::kMaxDxFilters)) {
    DxFilterInfo info;
    info.clsid = to_clsid(f->clsid);
    info.friendly_name = f->friendly_name;
    info.soft_synth = registry.is_soft_synth(f->clsid);
    info.has_filter_key = registry.filter_key(f->clsid, info.process, info.installer, info.version);
    out.push_back(std::move(info));
  }
  return out;
}

void connect_dx_wrapper(FXRACK& rack) {
  rack.dx_wrapper = dx_wrapper_entries();
  rack.dx_filters = &registry_dx_filters;
}

}  // namespace vrlp
