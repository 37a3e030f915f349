#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// The synthetic proton spectrum behind the built-in example: ethyl 4-aminobenzoate in CDCl3 with
// TMS, at 400 MHz. Exposed so that tests and users can compare the processed spectrum with what
// was put into the FID.
struct ExampleMultiplet {
  const char* label;
  double ppm;          // centre of the multiplet
  double protons;      // total intensity, in protons
  double width_hz;     // full width at half height of each line
  double j_hz;         // first-order coupling; 0 for a singlet
  int coupled_spins;   // equivalent partners of j_hz: n spins give n + 1 lines, binomial 1:n:…:1
};

const std::vector<ExampleMultiplet>& example_multiplets();

// Acquisition and processing parameters of the example, as written to acqus and procs.
struct ExampleParameters {
  double bf1;       // MHz
  double o1;        // Hz, carrier offset from BF1
  double sfo1;      // MHz, carrier
  double sf;        // MHz, 0 ppm reference
  double sw;        // ppm (relative to SFO1, as Bruker keeps it)
  int td;           // stored values (real and imaginary counted separately)
  int si;           // complex points of the transform
  int ns;
  double sw_h() const { return sw * sfo1; }
  // Hz of the leftmost spectrum point, measured from the reference; the carrier sits in the middle.
  double left_hz() const { return sw_h() / 2.0 + (sfo1 - sf) * 1e6; }
  double offset_ppm() const { return left_hz() / sf; }
};

const ExampleParameters& example_parameters();

// Writes a Bruker 1D data set under dir: dir/1/fid, dir/1/acqus, dir/1/pdata/1/procs and
// dir/1/pdata/1/title, creating the folders. The output is the same on every run.
// Returns false with a message in error when a folder or file cannot be written.
bool write_example_data_set(const std::filesystem::path& dir, std::string& error);

} // namespace vt
