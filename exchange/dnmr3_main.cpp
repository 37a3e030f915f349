// dnmr3: reads a DNMR3 input file on standard input and writes the exchange-broadened spectrum
// as "dnmr.out" (Hz, intensity; tallest point 1.0) in the current folder. What it reports goes
// to standard output, which the caller keeps as its report.
#include "exchange/program_io.h"

#include <cstdio>

int main()
{
  using namespace vt::exchange;
  const auto text = read_stream(stdin);
  if (!text) {
    std::printf("dnmr3: cannot read the input (at most %zu bytes)\n", max_input_bytes);
    return 1;
  }
  std::string error;
  const auto job = parse_dnmr3_input(*text, error);
  if (!job) {
    std::printf("dnmr3: %s\n", error.c_str());
    std::fprintf(stderr, "dnmr3: %s\n", error.c_str());
    return 1;
  }
  const auto values = normalised_spectrum(*job);
  if (!write_whole_file("dnmr.out", two_column_text(job->grid, values))) {
    std::printf("dnmr3: cannot write dnmr.out\n");
    return 1;
  }
  std::printf("dnmr3: %s\n  %d nuclei, %zu configuration(s), %zu exchange process(es), %d points from %f Hz over %f Hz\n",
              job->title.c_str(), job->system.spins, job->system.configs.size(), job->system.transfers.size(),
              job->grid.points, job->grid.first_hz, job->grid.width_hz);
  return 0;
}
