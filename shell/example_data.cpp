#include "shell/example_data.h"

#include "core/text_file.h"

#include <charconv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vt {

const std::vector<ExampleMultiplet>& example_multiplets()
{
  // Ethyl 4-aminobenzoate (benzocaine) in CDCl3 with the usual company: TMS, residual CHCl3 and
  // the water dissolved in the solvent. The aromatic AA'XX' system is 490 Hz wide at 400 MHz,
  // so first-order doublets describe it well.
  static const std::vector<ExampleMultiplet> lines = {
      {"H-2,6 (d)", 7.86, 2.0, 1.2, 8.7, 1},
      {"CHCl3 (s)", 7.26, 0.4, 0.7, 0.0, 0},
      {"H-3,5 (d)", 6.64, 2.0, 1.2, 8.7, 1},
      {"OCH2 (q)", 4.32, 2.0, 0.9, 7.1, 3},
      {"NH2 (br s)", 4.04, 2.0, 3.0, 0.0, 0},
      {"H2O (s)", 1.56, 0.3, 1.5, 0.0, 0},
      {"CH3 (t)", 1.36, 3.0, 0.9, 7.1, 2},
      {"TMS (s)", 0.00, 1.5, 0.6, 0.0, 0},
      // 29Si satellites of TMS (4.7 % 29Si, 2J(Si,H) = 6.6 Hz).
      {"TMS 29Si satellites", 0.00, 1.5 * 0.047, 0.6, 6.6, 1},
  };
  return lines;
}

const ExampleParameters& example_parameters()
{
  // Carrier at 6.0 ppm (O1 = 6.0 × BF1), a 15 ppm window from 13.5 to -1.5 ppm, referenced so
  // that TMS sits at BF1. SI = 32768 zero-fills the 16384 complex points once.
  static const ExampleParameters p{400.13, 2400.78, 400.13240078, 400.13, 15.0, 32768, 32768, 16};
  return p;
}

namespace {

// Counts of the stored integers per proton of intensity, and the noise per channel: a proton
// singlet rises some 500 times above the noise, about what 16 scans of 10 mg give at 400 MHz.
constexpr double kCountsPerProton = 2.0e5;
constexpr double kNoiseSigma = 6.0e3;
constexpr double kPi = 3.14159265358979323846;

// A fixed generator of our own, so that the file is the same with every standard library.
class NoiseSource {
public:
  explicit NoiseSource(std::uint64_t seed) : state_(seed) {}

  double gaussian()
  {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    double u1 = uniform();
    double u2 = uniform();
    double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(2.0 * kPi * u2);
    has_spare_ = true;
    return r * std::cos(2.0 * kPi * u2);
  }

private:
  std::uint64_t next()  // splitmix64
  {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In (0, 1]: never 0, so the logarithm stays finite.
  double uniform() { return (static_cast<double>(next() >> 11) + 1.0) * 0x1.0p-53; }

  std::uint64_t state_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

struct Line {
  double freq_hz;  // in the FID, relative to the carrier
  double amplitude;
  double decay;    // 1/s
};

// Binomial weights of n + 1 lines.
std::vector<double> binomial(int n)
{
  std::vector<double> w{1.0};
  for (int k = 0; k < n; ++k) {
    std::vector<double> next(w.size() + 1, 0.0);
    for (std::size_t i = 0; i < w.size(); ++i) {
      next[i] += w[i];
      next[i + 1] += w[i];
    }
    w = std::move(next);
  }
  return w;
}

std::vector<Line> fid_lines(const ExampleParameters& p)
{
  const double sw_h = p.sw_h();
  // The processed scale spreads SW over SI - 1 intervals while the transform's bins are SW / SI
  // apart; placing each line by the scale keeps it on its chemical shift to a fraction of a point
  // over the whole window.
  const double hz_per_point = sw_h / (p.si - 1);
  std::vector<Line> out;
  for (const auto& m : example_multiplets()) {
    auto weights = binomial(m.coupled_spins);
    double total = 0.0;
    for (double w : weights) total += w;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      double hz = m.ppm * p.sf + (static_cast<double>(i) - m.coupled_spins / 2.0) * m.j_hz;
      double point = (p.left_hz() - hz) / hz_per_point;
      // The transform's exp(+2πi jk/n) puts a line rotating at +f in bin -f; after the half swap
      // point 0, the high-frequency end, holds +SW/2: a line above the carrier rotates forwards.
      double freq = (p.si / 2.0 - point) * sw_h / p.si;
      out.push_back({freq, kCountsPerProton * m.protons * weights[i] / total, kPi * m.width_hz});
    }
  }
  return out;
}

std::int32_t to_int32(double v)
{
  double r = std::nearbyint(v);
  if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (r < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::string fid_bytes(const ExampleParameters& p)
{
  const int points = p.td / 2;
  const double dt = 1.0 / p.sw_h();
  std::vector<std::complex<double>> fid(static_cast<std::size_t>(points));
  for (const auto& line : fid_lines(p)) {
    for (int k = 0; k < points; ++k) {
      double t = k * dt;
      fid[static_cast<std::size_t>(k)] +=
          std::polar(line.amplitude * std::exp(-line.decay * t), 2.0 * kPi * line.freq_hz * t);
    }
  }
  NoiseSource noise(20240611u);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(p.td) * 4);
  auto put = [&bytes](std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((u >> (8 * b)) & 0xFFu));  // BYTORDA 0
  };
  for (const auto& z : fid) {
    put(to_int32(z.real() + kNoiseSigma * noise.gaussian()));
    put(to_int32(z.imag() + kNoiseSigma * noise.gaussian()));
  }
  return bytes;
}

// Shortest text that reads back as the same double.
std::string num(double v)
{
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string param(const std::string& key, const std::string& value)
{
  return "##$" + key + "= " + value + "\n";
}

std::string array_param(const std::string& key, const std::vector<double>& values)
{
  std::string out = "##$" + key + "= (0.." + std::to_string(values.size() - 1) + ")\n";
  std::string line;
  for (double v : values) {
    std::string item = num(v);
    if (!line.empty() && line.size() + 1 + item.size() > 72) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += item;
  }
  return out + line + "\n";
}

std::string header(const std::string& what)
{
  return "##TITLE= Parameter file, Veltrosan " + what +
         "\n"
         "##JCAMPDX= 5.0\n"
         "##DATATYPE= Parameter Values\n"
         "##ORIGIN= Veltrosan synthetic example\n"
         "##OWNER= veltrosan\n"
         "$$ Ethyl 4-aminobenzoate in CDCl3, simulated acquisition\n";
}

std::string acqus_text(const ExampleParameters& p)
{
  std::vector<double> d(64, 0.0), pulses(64, 0.0);
  d[1] = 1.0;       // relaxation delay, s
  pulses[1] = 10.0;  // 90 degree pulse, us
  std::string s = header("acquisition");
  s += param("AQ_mod", "1");
  s += param("BF1", num(p.bf1));
  s += param("BYTORDA", "0");
  s += array_param("D", d);
  s += param("DATE", "1718100000");
  s += param("DE", "6.5");
  s += param("DECIM", "1");
  s += param("DIGMOD", "0");
  s += param("DS", "2");
  s += param("DSPFVS", "0");
  s += param("DTYPA", "0");
  s += param("DW", num(1e6 / (2.0 * p.sw_h())));
  s += param("INSTRUM", "<spect>");
  s += param("NS", std::to_string(p.ns));
  s += param("NUC1", "<1H>");
  s += param("O1", num(p.o1));
  s += array_param("P", pulses);
  s += param("PULPROG", "<zg30>");
  s += param("RG", "64");
  s += param("SFO1", num(p.sfo1));
  s += param("SOLVENT", "<CDCl3>");
  s += param("SW", num(p.sw));
  s += param("SW_h", num(p.sw_h()));
  s += param("TD", std::to_string(p.td));
  s += param("TE", "298");
  s += "##END=\n";
  return s;
}

std::string procs_text(const ExampleParameters& p)
{
  std::string s = header("processing");
  s += param("BC_mod", "0");
  s += param("BYTORDP", "0");
  s += param("DTYPP", "0");
  s += param("FT_mod", "6");
  s += param("GB", "0");
  s += param("LB", "0.3");
  s += param("NC_proc", "0");
  s += param("OFFSET", num(p.offset_ppm()));
  s += param("PHC0", "0");
  s += param("PHC1", "0");
  s += param("PH_mod", "1");
  s += param("SF", num(p.sf));
  s += param("SI", std::to_string(p.si));
  s += param("SSB", "0");
  s += param("SW_p", num(p.sw_h()));
  s += param("TDeff", "0");
  s += param("WDW", "1");
  s += "##END=\n";
  return s;
}

} // namespace

bool write_example_data_set(const std::filesystem::path& dir, std::string& error)
{
  const auto& p = example_parameters();
  const auto expno = dir / "1";
  const auto procno = expno / "pdata" / "1";
  std::error_code ec;
  std::filesystem::create_directories(procno, ec);
  if (ec || !std::filesystem::is_directory(procno)) {
    error = "Cannot create folder '" + procno.string() + "'" + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  const std::pair<std::filesystem::path, std::string> files[] = {
      {expno / "fid", fid_bytes(p)},
      {expno / "acqus", acqus_text(p)},
      {procno / "procs", procs_text(p)},
      {procno / "title", "Ethyl 4-aminobenzoate in CDCl3, 1H, 400 MHz (synthetic example)\n"},
  };
  for (const auto& [path, bytes] : files) {
    if (!write_file_atomically(path, bytes)) {
      error = "Cannot write '" + path.string() + "'";
      return false;
    }
  }
  return true;
}

} // namespace vt
