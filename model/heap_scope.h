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

// A large array about to be filled (the records of a bank of tens of
// thousands of zones): asks the system to back it with huge pages where it
// offers them on request, so that it is faulted in once per 2 MB instead of
// once per page. A hint only; the array behaves the same without it.
void hint_large_array(void* data, unsigned long bytes);

}  // namespace vrlp
