// Memory of a conversion: while one runs, what it frees stays with the
// program and serves its next allocations, instead of going back to the
// system after each file and coming back as fresh pages that are faulted in
// (and zeroed) one by one. The heap is given back when the conversion ends.
#pragma once

namespace vrlp {

// Scopes nest; the outermost one decides.
class KeepHeapScope {
 public:
  KeepHeapScope();
  ~KeepHeapScope();
  KeepHeapScope(const KeepHeapScope&) = delete;
  KeepHeapScope& operator=(const KeepHeapScope&) = delete;
};

}  // namespace vrlp
