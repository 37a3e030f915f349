#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vt::fuzz {

// One reader or text format driven by arbitrary bytes. Inputs that stand for several files are
// split at separator; the parts beyond those given are empty files.
struct Target {
  std::string_view name;
  void (*run)(std::span<const std::uint8_t> input);
};

inline constexpr std::string_view separator = "\n#####\n";
// Inputs are cut to this size, so one run stays fast whatever the fuzzer makes.
inline constexpr std::size_t max_input_bytes = std::size_t{1} << 20;

std::span<const Target> targets();
const Target* find_target(std::string_view name);

} // namespace vt::fuzz
