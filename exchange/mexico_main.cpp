// mexico: reads the mechanism file named by its argument and writes the spectrum as "1r"
// (little-endian 32-bit integers, tallest point 10 000 000) into the folder the file names.
#include "exchange/program_io.h"

#include <cstdio>

int main(int argc, char** argv)
{
  using namespace vt::exchange;
  if (argc != 2) {
    std::printf("usage: mexico MECHANISM_FILE\n");
    return 2;
  }
  const auto text = read_file(argv[1]);
  if (!text) {
    std::printf("mexico: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string error;
  const auto job = parse_mechanism(*text, error);
  if (!job) {
    std::printf("mexico: %s\n", error.c_str());
    std::fprintf(stderr, "mexico: %s\n", error.c_str());
    return 1;
  }
  const auto values = normalised_spectrum(*job);
  const auto out = std::filesystem::path(job->output_folder) / "1r";
  if (!write_whole_file(out, int32_bytes(values, 10'000'000.0))) {
    std::printf("mexico: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("mexico: %s\n  %d nuclei, %zu site(s), %d points written to %s\n", job->title.c_str(), job->system.spins,
              job->system.configs.size(), job->grid.points, out.c_str());
  return 0;
}
