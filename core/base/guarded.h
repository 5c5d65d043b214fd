// A value behind its own mutex; the value is reached only through a lock.
#pragma once

#include <mutex>
#include <utility>

namespace ostramere {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    Lock(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Lock lock() const { return Lock(mutex_, value_); }

  // Runs f on the value under the lock and answers what f answers.
  template <class F>
  auto with(F&& f) const {
    std::lock_guard guard(mutex_);
    return f(value_);
  }

 private:
  mutable std::mutex mutex_;
  mutable T value_;
};

}  // namespace ostramere
