/*
 * Allocates the zero-filled offset vectors and matrices declared in arrays.h. Every request goes
 * through allocate, which refuses counts outside 1..max_array_elements and turns bad_alloc into a
 * null result. On any failure the vector and matrix builders show the requested bounds through the
 * sink and throw AllocationFailed, so a builder that returns always hands back a present array.
 */
#include "numeric/arrays.h"

#include <cstdio>
#include <new>
#include <string>

namespace vt {
namespace {

std::string format_bounds(const char* fmt, long a, long b)
{
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// Zeroed storage for count elements, or nullptr when count is out of range or memory is short.
template <typename T>
std::unique_ptr<T[]> allocate(long long count)
{
  if (count <= 0 || count > max_array_elements) return nullptr;
  try {
    // The trailing () value-initialises every element, which gives zero for the arithmetic types
    // used here.
    return std::unique_ptr<T[]>(new T[static_cast<std::size_t>(count)]());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

template <typename T>
OffsetVector<T> vector_of(MessageSink& sink, long nl, long nh, const char* what)
{
  // The count is formed in long long, so nl = 1, nh = 0 gives 0 and fails instead of wrapping,
  // while nl = 1, nh = 10 gives 10 elements.
  auto data = allocate<T>(static_cast<long long>(nh) - nl + 1);
  if (!data) {
    // The second placeholder is part of the message as users know it: it prints literally.
    sink.error_box(format_bounds((std::string("cannot allocate %ld  to  &d ") + what).c_str(), nl, nh));
    throw AllocationFailed(what);
  }
  return {nl, nh, std::move(data)};
}

template <typename T>
OffsetMatrix<T> matrix_of(MessageSink& sink, long nrl, long nrh, long ncl, long nch, const char* prefix,
                          const char* what)
{
  const long long rows = static_cast<long long>(nrh) - nrl + 1;
  const long long cols = static_cast<long long>(nch) - ncl + 1;
  std::unique_ptr<T[]> data;
  if (rows <= 0 || rows > max_array_elements) {
    sink.report_error(std::string(prefix) + "(): cannot allocate pointer to rows");
  } else if (cols <= 0 || cols > max_array_elements / rows || !(data = allocate<T>(rows * cols))) {
    sink.report_error(std::string(prefix) + "(): cannot allocate row");
  }
  // Either failure also shows the bounds box, and the report_error text tells which check failed.
  if (!data) {
    sink.error_box(format_bounds((std::string("cannot allocate %ld  by  &d ") + what).c_str(), nrh - nrl + 1,
                                 nch - ncl + 1));
    throw AllocationFailed(what);
  }
  return {nrl, nrh, ncl, nch, std::move(data)};
}

} // namespace

IntVector ivector(MessageSink& sink, long nl, long nh) { return vector_of<std::int32_t>(sink, nl, nh, "integer vector"); }
DoubleVector dvector(MessageSink& sink, long nl, long nh) { return vector_of<double>(sink, nl, nh, "double vector"); }
DoubleMatrix matrix(MessageSink& sink, long nrl, long nrh, long ncl, long nch)
{
  return matrix_of<double>(sink, nrl, nrh, ncl, nch, "matrix", "double matrix");
}
FloatMatrix fmatrix(MessageSink& sink, long nrl, long nrh, long ncl, long nch)
{
  // Float matrices share the double-matrix texts.
  return matrix_of<float>(sink, nrl, nrh, ncl, nch, "matrix", "double matrix");
}
IntMatrix imatrix(MessageSink& sink, long nrl, long nrh, long ncl, long nch)
{
  return matrix_of<std::int32_t>(sink, nrl, nrh, ncl, nch, "imatrix", "integer matrix");
}

} // namespace vt
