// Stable 32-bit ids for objects the program keeps in 32-bit fields or prints
// with "%08x" (window and tree-node handles). An id never names a pointer, so
// a saved or printed id cannot be turned into an address by a file or a user.
#pragma once
#include <cstdint>

namespace vrlp {

// Returns a new id (never 0) for object; the same object registered twice gets two ids.
uint32_t register_handle(void* object);
// The object of id, or nullptr when id is unknown or released.
void* lookup_handle(uint32_t id);
void release_handle(uint32_t id);

}  // namespace vrlp
