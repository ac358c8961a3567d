// Small growable arrays used by single modules. Each push reallocates to
// exactly count + 1 elements, so a pointer taken from an array is invalid
// after the next push. The arrays own their storage, not the pointees.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace detail {
template <typename T>
T* grow_by_one(T* array, int32_t count) {
  void* p = std::realloc(array, sizeof(T) * (size_t(count) + 1));
  if (!p) throw std::bad_alloc();
  return static_cast<T*>(p);
}
}  // namespace detail

class VCXArray {
 public:
  void** array = nullptr;
  int32_t count = 0;
  VCXArray() = default;
  VCXArray(const VCXArray&) = delete;
  VCXArray& operator=(const VCXArray&) = delete;
  ~VCXArray() { clear(); }
  void push(void* p) {
    array = detail::grow_by_one(array, count);
    array[count++] = p;
  }
  void clear() {
    std::free(array);
    array = nullptr;
    count = 0;
  }
};

class VCXVoid {
 public:
  void** array = nullptr;
  int32_t count = 0;
  VCXVoid() = default;
  VCXVoid(const VCXVoid&) = delete;
  VCXVoid& operator=(const VCXVoid&) = delete;
  ~VCXVoid() { clear(); }
  void push(void* p) {
    array = detail::grow_by_one(array, count);
    array[count++] = p;
  }
  void clear() {
    std::free(array);
    array = nullptr;
    count = 0;
  }
};

class VCXTripleArray {
 public:
  struct Triple {
    int32_t a, b, c;
  };
  Triple* array = nullptr;
  int32_t count = 0;
  VCXTripleArray() = default;
  VCXTripleArray(const VCXTripleArray&) = delete;
  VCXTripleArray& operator=(const VCXTripleArray&) = delete;
  ~VCXTripleArray() { clear(); }
  void push(int32_t a, int32_t b, int32_t c) {
    array = detail::grow_by_one(array, count);
    array[count++] = Triple{a, b, c};
  }
  void clear() {
    std::free(array);
    array = nullptr;
    count = 0;
  }
};

// Count, array and capacity; growth and element layout belong to its user.
class TMultiList {
 public:
  int32_t count = 0;
  void* array = nullptr;
  int32_t capacity = 0;
  TMultiList() = default;
  TMultiList(const TMultiList&) = delete;
  TMultiList& operator=(const TMultiList&) = delete;
  ~TMultiList() { std::free(array); }
};
