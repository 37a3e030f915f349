#pragma once

#include "numeric/message_sink.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

namespace vt {

// A vector addressable from nl to nh inclusive (normally 1-based).
template <typename T>
class OffsetVector {
public:
  OffsetVector() = default;
  OffsetVector(long nl, long nh, std::unique_ptr<T[]> data) : nl_(nl), nh_(nh), data_(std::move(data)) {}

  T& operator[](long i) { return data_[i - nl_]; }
  const T& operator[](long i) const { return data_[i - nl_]; }
  long lower() const { return nl_; }
  long upper() const { return nh_; }
  long size() const { return data_ ? nh_ - nl_ + 1 : 0; }
  bool present() const { return data_ != nullptr; }
  std::span<T> span() { return {data_.get(), static_cast<std::size_t>(size())}; }
  std::span<const T> span() const { return {data_.get(), static_cast<std::size_t>(size())}; }

  // Sets elements lo..hi (inclusive, clipped to the bounds) to value.
  void fill(long lo, long hi, T value)
  {
    for (long i = std::max(lo, nl_); i <= std::min(hi, nh_) && data_; ++i) (*this)[i] = value;
  }
  void release() { data_.reset(); }

private:
  long nl_ = 1;
  long nh_ = 0;
  std::unique_ptr<T[]> data_;
};

// A row-major matrix addressable [nrl..nrh][ncl..nch].
template <typename T>
class OffsetMatrix {
public:
  class Row {
  public:
    Row(T* p, long ncl) : p_(p), ncl_(ncl) {}
    T& operator[](long c) const { return p_[c - ncl_]; }
  private:
    T* p_;
    long ncl_;
  };

  OffsetMatrix() = default;
  OffsetMatrix(long nrl, long nrh, long ncl, long nch, std::unique_ptr<T[]> data)
    : nrl_(nrl), nrh_(nrh), ncl_(ncl), nch_(nch), data_(std::move(data)) {}

  Row operator[](long r) { return {data_.get() + (r - nrl_) * cols(), ncl_}; }
  Row operator[](long r) const { return {data_.get() + (r - nrl_) * cols(), ncl_}; }
  long row_lower() const { return nrl_; }
  long row_upper() const { return nrh_; }
  long col_lower() const { return ncl_; }
  long col_upper() const { return nch_; }
  long rows() const { return data_ ? nrh_ - nrl_ + 1 : 0; }
  long cols() const { return data_ ? nch_ - ncl_ + 1 : 0; }
  bool present() const { return data_ != nullptr; }

  // Sets the sub-rectangle [r0..r1][c0..c1] (clipped to the bounds) to value.
  void fill(long r0, long r1, long c0, long c1, T value)
  {
    if (!data_) return;
    for (long r = std::max(r0, nrl_); r <= std::min(r1, nrh_); ++r)
      for (long c = std::max(c0, ncl_); c <= std::min(c1, nch_); ++c) (*this)[r][c] = value;
  }
  void release() { data_.reset(); }

private:
  long nrl_ = 1, nrh_ = 0, ncl_ = 1, nch_ = 0;
  std::unique_ptr<T[]> data_;
};

using IntVector = OffsetVector<std::int32_t>;
using DoubleVector = OffsetVector<double>;
using DoubleMatrix = OffsetMatrix<double>;
using FloatMatrix = OffsetMatrix<float>;
using IntMatrix = OffsetMatrix<std::int32_t>;

// The allocators zero their elements. On failure they report through the sink and throw
// AllocationFailed.
IntVector ivector(MessageSink& sink, long nl, long nh);
DoubleVector dvector(MessageSink& sink, long nl, long nh);
DoubleMatrix matrix(MessageSink& sink, long nrl, long nrh, long ncl, long nch);
FloatMatrix fmatrix(MessageSink& sink, long nrl, long nrh, long ncl, long nch);
IntMatrix imatrix(MessageSink& sink, long nrl, long nrh, long ncl, long nch);

// Largest element count a single allocator hands out; beyond it the request counts as failed
// rather than trying the system allocator with an absurd size.
inline constexpr long long max_array_elements = 1LL << 31;

} // namespace vt
