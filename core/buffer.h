#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vt {

// A buffer owned by the data set. Its presence flag is the only test of whether it exists;
// allocate() always gives zeroed storage.
template <typename T>
class Buffer {
public:
  bool present() const { return present_; }
  void allocate(std::size_t n)
  {
    values_.assign(n, T{});
    present_ = true;
  }
  void release()
  {
    values_ = {};
    present_ = false;
  }
  std::size_t size() const { return values_.size(); }
  T& operator[](std::size_t i) { return values_[i]; }
  const T& operator[](std::size_t i) const { return values_[i]; }
  T* data() { return values_.data(); }
  const T* data() const { return values_.data(); }
  std::span<T> span() { return values_; }
  std::span<const T> span() const { return values_; }

private:
  std::vector<T> values_;
  bool present_ = false;
};

// A row-major matrix owned by the data set, with its own row and column counts.
template <typename T>
class Grid {
public:
  bool present() const { return present_; }
  void allocate(std::size_t rows, std::size_t cols)
  {
    values_.assign(rows * cols, T{});
    rows_ = rows;
    cols_ = cols;
    present_ = true;
  }
  void release()
  {
    values_ = {};
    rows_ = cols_ = 0;
    present_ = false;
  }
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  std::span<T> row(std::size_t r) { return std::span<T>(values_).subspan(r * cols_, cols_); }
  std::span<const T> row(std::size_t r) const { return std::span<const T>(values_).subspan(r * cols_, cols_); }
  std::span<T> span() { return values_; }
  std::span<const T> span() const { return values_; }

private:
  std::vector<T> values_;
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  bool present_ = false;
};

} // namespace vt
