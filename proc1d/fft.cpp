#include "proc1d/fft.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vt {

namespace {

// One complex value (real, imaginary) as a two-lane vector; unaligned loads, so any buffer will do.
using v2d = double __attribute__((vector_size(16), aligned(8)));

// The transform has always turned with this value of 2 pi; the twiddle factors keep it so that
// spectra stay what they were.
constexpr double two_pi = 6.283185307179;

// Spans (in complex points) up to this size are finished block by block while the block is in
// the level-1/level-2 cache; only the wider stages walk the whole array.
constexpr std::size_t cached_span = std::size_t{1} << 11;

inline v2d swap_lanes(v2d a)
{
  return __builtin_shufflevector(a, a, 1, 0);
}

// A twiddle factor w = (c, s) kept as the two vectors (c, c) and (-s, s), so that a product with w
// is two packed multiplications and one addition.
struct Twiddle {
  v2d cos_cos;
  v2d minus_sin_sin;
};

inline v2d times(v2d a, const Twiddle& w)
{
  return a * w.cos_cos + swap_lanes(a) * w.minus_sin_sin;
}

// A radix-4 stage joins four transforms of h points each into one of 4h points; the stage of
// h = 1 needs no twiddle factors, and neither does the radix-2 stage that comes first when the
// number of points is an odd power of two.
struct Stage {
  std::size_t h;
  bool radix2;
  std::size_t twiddle_offset; // into Plan::twiddles: three factors for each j = 1 ... h - 1
};

struct Plan {
  std::vector<std::uint32_t> swaps; // pairs (i, j), i < j, of the bit-reversal permutation
  std::vector<Stage> stages;
  std::vector<Twiddle> twiddles;
  v2d quarter_turn; // sign mask that, after swap_lanes, multiplies by +i or by -i
};

Twiddle twiddle(double angle)
{
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return {v2d{c, c}, v2d{-s, s}};
}

std::unique_ptr<Plan> make_plan(unsigned bits, int sign)
{
  auto plan = std::make_unique<Plan>();
  const std::size_t n = std::size_t{1} << bits;

  std::vector<std::uint32_t> reversed(n, 0);
  for (std::size_t i = 1; i < n; ++i)
    reversed[i] = (reversed[i >> 1] >> 1) | static_cast<std::uint32_t>((i & 1) << (bits - 1));
  for (std::size_t i = 0; i < n; ++i) {
    if (i < reversed[i]) {
      plan->swaps.push_back(static_cast<std::uint32_t>(i));
      plan->swaps.push_back(reversed[i]);
    }
  }

  const double direction = sign > 0 ? 1.0 : -1.0;
  plan->quarter_turn = sign > 0 ? v2d{-1.0, 1.0} : v2d{1.0, -1.0};
  std::size_t h = 1;
  if (bits % 2 == 1) {
    plan->stages.push_back({1, true, 0});
    h = 2;
  }
  for (; h < n; h *= 4) {
    plan->stages.push_back({h, false, plan->twiddles.size()});
    const double step = direction * two_pi / static_cast<double>(4 * h);
    for (std::size_t j = 1; j < h; ++j) {
      const double jd = static_cast<double>(j);
      plan->twiddles.push_back(twiddle(step * jd));
      plan->twiddles.push_back(twiddle(step * 2.0 * jd));
      plan->twiddles.push_back(twiddle(step * 3.0 * jd));
    }
  }
  return plan;
}

// Plans are made once for each size and direction and kept for the life of the program; 2D
// processing asks for them from several threads at once.
const Plan& plan_for(unsigned bits, int sign)
{
  static std::array<std::atomic<const Plan*>, 2 * 64> made{};
  static std::array<std::unique_ptr<Plan>, 2 * 64> owned;
  static std::mutex making;
  const std::size_t slot = 2 * bits + (sign > 0 ? 1 : 0);
  if (const Plan* p = made[slot].load(std::memory_order_acquire)) return *p;
  std::lock_guard lock(making);
  if (!owned[slot]) {
    owned[slot] = make_plan(bits, sign);
    made[slot].store(owned[slot].get(), std::memory_order_release);
  }
  return *owned[slot];
}

void bit_reverse(v2d* x, const std::vector<std::uint32_t>& swaps)
{
  const std::uint32_t* s = swaps.data();
  const std::size_t count = swaps.size();
  for (std::size_t k = 0; k < count; k += 2) {
    const v2d a = x[s[k]];
    x[s[k]] = x[s[k + 1]];
    x[s[k + 1]] = a;
  }
}

void radix2_stage(v2d* x, std::size_t len)
{
  for (std::size_t i = 0; i < len; i += 2) {
    const v2d a = x[i];
    const v2d b = x[i + 1];
    x[i] = a + b;
    x[i + 1] = a - b;
  }
}

inline void butterfly4(v2d* x0, v2d* x1, v2d* x2, v2d* x3, v2d b1, v2d b2, v2d b3, v2d quarter_turn)
{
  const v2d a = *x0;
  const v2d t0 = a + b1;
  const v2d t1 = a - b1;
  const v2d t2 = b2 + b3;
  const v2d t3 = swap_lanes(b2 - b3) * quarter_turn;
  *x0 = t0 + t2;
  *x1 = t1 + t3;
  *x2 = t0 - t2;
  *x3 = t1 - t3;
}

// In bit-reversed order the four quarters of a block hold the transforms of the points whose
// index is 0, 2, 1 and 3 modulo 4, hence the twiddle exponents 2j, j and 3j.
void radix4_stage(v2d* x, std::size_t len, std::size_t h, const Twiddle* tw, v2d quarter_turn)
{
  const std::size_t span = 4 * h;
  for (std::size_t base = 0; base < len; base += span) {
    v2d* __restrict q0 = x + base;
    v2d* __restrict q1 = q0 + h;
    v2d* __restrict q2 = q1 + h;
    v2d* __restrict q3 = q2 + h;
    butterfly4(q0, q1, q2, q3, q1[0], q2[0], q3[0], quarter_turn);
    for (std::size_t j = 1; j < h; ++j) {
      const Twiddle* w = tw + 3 * (j - 1);
      butterfly4(q0 + j, q1 + j, q2 + j, q3 + j, times(q1[j], w[1]), times(q2[j], w[0]), times(q3[j], w[2]),
                 quarter_turn);
    }
  }
}

void run_stage(v2d* x, std::size_t len, const Stage& stage, const Plan& plan)
{
  if (stage.radix2) radix2_stage(x, len);
  else radix4_stage(x, len, stage.h, plan.twiddles.data() + stage.twiddle_offset, plan.quarter_turn);
}

} // namespace

void fft_inplace(std::span<double> data, std::size_t n, int sign)
{
  if (n == 0 || (n & (n - 1)) != 0 || data.size() / 2 < n || sign == 0) return;
  if (n == 1) return;
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  const Plan& plan = plan_for(bits, sign);
  auto* x = reinterpret_cast<v2d*>(data.data());
  bit_reverse(x, plan.swaps);

  // Narrow stages block by block, then the wide ones over the whole array.
  const std::size_t block = std::min(n, cached_span);
  std::size_t first_wide = 0;
  while (first_wide < plan.stages.size() && plan.stages[first_wide].h * (plan.stages[first_wide].radix2 ? 2 : 4) <= block)
    ++first_wide;
  for (std::size_t start = 0; start < n; start += block)
    for (std::size_t s = 0; s < first_wide; ++s) run_stage(x + start, block, plan.stages[s], plan);
  for (std::size_t s = first_wide; s < plan.stages.size(); ++s) run_stage(x, n, plan.stages[s], plan);
}

} // namespace vt
