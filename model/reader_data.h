// Data a reader keeps with the bank it filled.
#pragma once
#include <memory>
#include <typeinfo>
#include <utility>

// What a reader made beside the records that belongs to the bank it filled
// (a sound's decoded sample memory, which the bank's samples are played
// from): one object of the reader's own type, never changed after the read,
// shared by the bank's copies and gone with the last of them.
class ReaderData {
 public:
  template <class T>
  void set(std::shared_ptr<const T> data) {
    type_ = data ? &typeid(T) : nullptr;
    data_ = std::move(data);
  }
  // The object when it is of type T, else nullptr.
  template <class T>
  const T* get() const {
    return data_ && *type_ == typeid(T) ? static_cast<const T*>(data_.get()) : nullptr;
  }
  void clear() {
    data_.reset();
    type_ = nullptr;
  }

 private:
  std::shared_ptr<const void> data_;
  const std::type_info* type_ = nullptr;
};
