/*
 * Writes the processed spectrum, or one row or column of the 2D matrix RR, as JCAMP-DX text, and
 * provides the File menu commands that pick a path and report the outcome. Each writer fills a
 * TraceOut with the values, the parameter record that gives the axis, and the scaling. header()
 * turns that into labelled records, and then write_four_per_line or the DIFDUP encoder adds the
 * ordinates. The whole text is built in memory and passed once to write_file_atomically. Every
 * writer returns the number of points written, 0 when there are none, and -1 when the write fails,
 * and the save commands turn those results into messages.
 */
#include "jcamp/jcamp_writer.h"

#include "core/settings.h"
#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "jcamp/asdf.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace vt {
namespace {

// Lines end in CR LF, as a text-mode write on the system the format comes from gives them.
std::string line(const char* format, ...)
{
  // vsnprintf cuts a formatted line longer than 511 characters short.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string s(buffer);
  // Only a trailing newline gets a CR before it, so "##END=\n" becomes "##END=\r\n". A piece
  // without a newline, such as the "%11.3f" abscissa, passes through unchanged and can be joined
  // with others into one line.
  if (!s.empty() && s.back() == '\n') s.insert(s.size() - 1, "\r");
  return s;
}

std::string spectrometer_line(const DataSet& d)
{
  // Only the first case takes the instrument name from the F2 record. The others write fixed text,
  // and an unlisted format writes UNKNOWN.
  switch (d.DataFormat) {
    case format_bruker: return line("##SPECTROMETER/DATA SYSTEM= %s\n", d.F2Data.INSTRUM.c_str());
    case format_varian: return line("##SPECTROMETER/DATA SYSTEM= VARIAN Unity/Inova\n");
    case format_jeol: return line("##SPECTROMETER/DATA SYSTEM= JEOL GENERIC\n");
    case format_tecmag: return line("##SPECTROMETER/DATA SYSTEM= TECMAG NTNMR\n");
    case format_disnmr:
    case format_dismsl: return line("##SPECTROMETER/DATA SYSTEM= BRUKER ASPECT 3000\n");
    default: return line("##SPECTROMETER/DATA SYSTEM= UNKNOWN\n");
  }
}

int trunc_int(double v)
{
  // Truncates toward zero, then clamps to plus or minus INT_MAX so the cast cannot overflow: 1e12
  // gives 2147483647 and -3.9 gives -3.
  constexpr double lim = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(std::trunc(v), -lim, lim));
}

// One trace to write: its values, the record that gives its axis and "##$" block, and its axis.
struct TraceOut {
  std::string title;
  const char* data_type;
  const ParamRecord* axis_record;
  // Hz of point 0. The axis falls by hz_per_point for each later point.
  double left_hz;
  double hz_per_point;
  std::vector<std::int32_t> values;
  // File units per spectrum unit as full / M, applied as v x full / M so that M itself gives full.
  double full = 32760.0;
  double max = 0.0;     // M and min of the scaling
  double min = 0.0;
  double divisor = 1.0; // M, or what stands for it when M gives no scale
  // LASTX from the points' own spacing instead of SW x SF, which differs from it by SF / SFO1.
  bool exact_last_x = false;

  // With full at 32760 and a divisor M of 1e6, a value of 5e5 becomes 16380 and M itself becomes
  // 32760.
  int scaled(double v) const { return trunc_int(v * full / divisor); }
};

std::string header(const Workspace& ws, const TraceOut& t)
{
  const auto& d = ws.data;
  const ParamRecord& a = *t.axis_record;
  std::string s;
  s += line("##TITLE= %s\n", t.title.c_str());
  s += line("##JCAMPDX= 5.0\n");
  s += line("##DATA TYPE= %s\n", t.data_type);
  s += line("##DATA CLASS= XYDATA\n");
  s += line("##ORIGIN= Veltrosan 2.1, Veltrosan Software, NMR workstation for Linux\n");
  s += line("##OWNER= undefined\n");
  // The observe frequency and the "##$" block come from the axis record, so a column uses the F1
  // parameters and a row or spectrum uses the F2 ones. Nucleus and scans always come from F2, and
  // the pulse program from the data set.
  s += line("##.OBSERVE FREQUENCY= %f\n", a.SFO1);
  s += line("##.OBSERVE NUCLEUS= %s\n", d.F2Data.NUC1.c_str());
  s += line("##.AVERAGES= %d\n", d.F2Data.NS);
  s += line(d.AcqMode == acq_sequential ? "##.ACQUISITION MODE= SEQUENTIAL\n" : "##.ACQUISITION MODE= SIMULTANEOUS\n");
  s += line("##.DIGITISER RES= 16\n");
  s += spectrometer_line(d);
  s += line("$$ Bruker Specific parameters\n");
  s += line("$$ for XwinNMR compatibility\n");
  s += line("##$SFO1= %18.12f\n", a.SFO1);
  s += line("##$SF= %18.12f\n", a.SF);
  s += line("##$OFFSET = %16.8f\n", static_cast<double>(a.OFFSET));
  s += line("##$SI= %d\n", a.SI);
  s += line("##$TD= %d\n", a.TD);
  s += line("##$SW= %16.6f\n", a.SW);
  s += line("##$PULPROG= %s\n", d.PULPROG.c_str());
  s += line("$$ End of Bruker specific parameters\n");
  s += line("##XUNITS= Hz\n");
  s += line("##YUNITS= ARBITRARY UNITS\n");
  s += line("##XFACTOR= 1\n");
  s += line("##YFACTOR= 1\n");
  s += line("##FIRSTX= %18.10f\n", t.left_hz);
  // Callers reach this only with at least one value, so size() - 1 cannot wrap. With 4 points from
  // 1000 Hz at 2 Hz a point, the exact form gives 1000 - 3 x 2 = 994.
  const double last_x = t.exact_last_x ? t.left_hz - static_cast<double>(t.values.size() - 1) * t.hz_per_point
                                       : t.left_hz - a.SW * a.SF;
  s += line("##LASTX= %18.10f\n", last_x);
  // DELTAX is negative because the abscissa falls from FIRSTX.
  s += line("##DELTAX= %18.14f\n", -t.hz_per_point);
  // MAXY and MINY go through the same scaling as the ordinates, so with the spectrum's default
  // scaling and a nonzero maximum, MAXY comes out as 32760.
  s += line("##MAXY= %d\n", t.scaled(t.max));
  s += line("##MINY= %d\n", t.scaled(t.min));
  s += line("##NPOINTS= %d\n", static_cast<int>(t.values.size()));
  s += line("##FIRSTY= %d\n", t.values.empty() ? 0 : t.scaled(t.values[0]));
  return s;
}

// Four ordinates a line. A size that is not a multiple of 4 ends in a shorter line: padding
// would hold more points than NPOINTS says, and a reader would drop the whole last line.
long long write_four_per_line(const Workspace& ws, const std::filesystem::path& path, const TraceOut& t)
{
  // An empty trace creates no file and returns 0.
  if (t.values.empty()) return 0;
  std::string s = header(ws, t);
  s += line("##XYDATA=(X++(Y..Y))\n");
  for (std::size_t i = 0; i < t.values.size(); i += 4) {
    // Each line opens with the abscissa of its first point. With 10 points, the lines start at
    // points 0, 4 and 8, and the last line holds two ordinates.
    std::string data = line("%11.3f", t.left_hz - static_cast<double>(i) * t.hz_per_point);
    for (std::size_t k = i; k < i + 4 && k < t.values.size(); ++k) data += line(" %6d", t.scaled(t.values[k]));
    s += data + line(" \n");
  }
  s += line("##END=\n");
  return write_file_atomically(path, s) ? static_cast<long long>(t.values.size()) : -1;
}

std::vector<std::int32_t> real_values(const DataSet& d)
{
  const auto re = real_spectrum(d);
  return {re.begin(), re.end()};
}

TraceOut spectrum_trace(const Workspace& ws)
{
  const auto& d = ws.data;
  // The aggregate fills title through values in declaration order. full, max, min and divisor keep
  // their defaults until they are set below.
  TraceOut t{d.Title, "NMR Spectrum", &d.F2Data, d.F2LeftHz, d.F2HzPerPoint, real_values(d)};
  t.max = d.spectrum_max;
  // min is a running minimum that starts at 1e8 and moves down over the values.
  t.min = 100000000.0;
  for (const auto v : t.values) t.min = std::min(t.min, static_cast<double>(v));
  // The divisor is the stored spectrum maximum, not the largest value in this trace. When that
  // maximum is 0, the divisor 32760 cancels full and leaves the values unscaled.
  t.divisor = t.max != 0.0 ? t.max : 32760.0;
  return t;
}

// A 2D trace is scaled to its own largest value. One that never rises above 0 has no such
// scale: it is scaled by its largest magnitude instead, and an all-zero one written as it is.
void scale_to_own_maximum(TraceOut& t)
{
  // Example: values ranging from -10 up to -3 give max -3 and min -10, so m = 10 and -10 is
  // written as -32760. An all-zero trace gives m = 0 and the divisor 32760.
  t.max = -5e10;
  t.min = 5e10;
  for (const auto v : t.values) {
    t.max = std::max(t.max, static_cast<double>(v));
    t.min = std::min(t.min, static_cast<double>(v));
  }
  const double m = t.max > 0.0 ? t.max : std::max(std::fabs(t.max), std::fabs(t.min));
  t.divisor = m > 0.0 ? m : 32760.0;
}

std::string title_at(const std::string& title, const char* what, double ppm)
{
  char buffer[64];
  // The 64-byte buffer holds only the suffix. The title is joined outside it, whatever its length.
  std::snprintf(buffer, sizeof buffer, " %s at %f ppm", what, ppm);
  return title + buffer;
}

void tell_save_as_result(Workspace& ws, const std::string& path, long long n)
{
  // A negative count means the write failed, 0 means no points, and any positive count only sets
  // the status text.
  if (n < 0) ws.platform.message(Icon::error, "Cannot open " + path + " for writing");
  else if (n == 0) ws.platform.message(Icon::error, "write_jdx(): no data points written??");
  else ws.platform.status("JCAMP DX format data written");
}

std::optional<std::string> choose_save_path(Workspace& ws, const char* title)
{
  FileChoice choice;
  choice.title = title;
  choice.filter = "JCAMP DX files (*.dx)";
  choice.start_folder = get_setting_text(ws, "Default Folder");
  choice.save = true;
  auto path = ws.platform.choose_file(choice);
  // The chooser's default extension.
  if (path && std::filesystem::path(*path).extension().empty()) *path += ".dx";
  return path;
}

void save_traces(Workspace& ws, bool columns)
{
  const auto& list = ws.display.traces_2d;
  // At most max_2d_traces of the listed traces are written, each named by its matrix index: index
  // 12 gives "row12.dx" appended to DataDir.
  const std::size_t n = std::min(list.size(), max_2d_traces);
  for (std::size_t k = 0; k < n; ++k) {
    const int index = list[k].index;
    char name[64];
    std::snprintf(name, sizeof name, columns ? "column%d.dx" : "row%d.dx", index);
    const std::string path = ws.data.DataDir + name;
    const long long written = columns ? write_jdx_column(ws, path, index) : write_jdx_row(ws, path, index);
    // The first failure shows one message and leaves the remaining traces unwritten. That includes
    // an index outside the matrix, which writes 0 points.
    if (written < 1) {
      ws.platform.message(Icon::error, columns ? "write_jdx_f1(): error writing columns" : "write_jdx_f1(): error writing rows");
      return;
    }
  }
}

} // namespace

long long write_jdx(Workspace& ws, const std::filesystem::path& path)
{
  return write_four_per_line(ws, path, spectrum_trace(ws));
}

long long write_jdx_column(Workspace& ws, const std::filesystem::path& path, long long c)
{
  const auto& d = ws.data;
  // A missing matrix, or a column outside it, returns 0 without creating a file.
  if (!d.RR.present() || c < 0 || static_cast<std::size_t>(c) >= d.RR.cols()) return 0;
  // The column's F2 position in ppm. For example, a left edge of 5000 Hz at 2 Hz a point with c =
  // 500 gives 4000 Hz, which is 10 ppm at SF 400.
  const double ppm = (d.F2LeftHz - static_cast<double>(c) * d.F2HzPerPoint) / d.F2Data.SF;
  TraceOut t{title_at(d.Title, "column", ppm), "2D NMR Column", &d.F1Data, d.F1LeftHz, d.F1HzPerPoint, {}};
  // At most F1 SI rows are taken, and a negative SI counts as 0. SI 0 gives an empty trace and a
  // return of 0.
  const std::size_t rows = std::min(d.RR.rows(), static_cast<std::size_t>(std::max(d.F1Data.SI, 0)));
  for (std::size_t r = 0; r < rows; ++r) t.values.push_back(d.RR.row(r)[static_cast<std::size_t>(c)]);
  scale_to_own_maximum(t);
  return write_four_per_line(ws, path, t);
}

long long write_jdx_row(Workspace& ws, const std::filesystem::path& path, long long r)
{
  const auto& d = ws.data;
  if (!d.RR.present() || r < 0 || static_cast<std::size_t>(r) >= d.RR.rows()) return 0;
  const double ppm = (d.F1LeftHz - static_cast<double>(r) * d.F1HzPerPoint) / d.F1Data.SF;
  const auto row = d.RR.row(static_cast<std::size_t>(r));
  // The row is cut to F2 SI points, with the same rule for a negative SI.
  const std::size_t n = std::min(row.size(), static_cast<std::size_t>(std::max(d.F2Data.SI, 0)));
  TraceOut t{title_at(d.Title, "row", ppm), "2D NMR Row", &d.F2Data, d.F2LeftHz, d.F2HzPerPoint,
             std::vector<std::int32_t>(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n))};
  scale_to_own_maximum(t);
  return write_four_per_line(ws, path, t);
}

long long write_jdx_full(Workspace& ws, const std::filesystem::path& path)
{
  TraceOut t = spectrum_trace(ws);
  if (t.values.empty()) return 0;
  // With full and divisor both 1, scaled() returns each held integer unchanged, so no resolution
  // is lost.
  t.full = t.divisor = 1.0;
  t.exact_last_x = true;
  // MAXY and MINY are the true extremes of the written values, whereas the 16-bit form scales the
  // stored spectrum maximum.
  t.max = *std::max_element(t.values.begin(), t.values.end());
  t.min = *std::min_element(t.values.begin(), t.values.end());
  std::string s = header(ws, t);
  s += line("##XYDATA=(X++(Y..Y))\n");
  // The encoder takes 64-bit ordinates and a line width of 80, and the callback formats the
  // abscissa of point i.
  const std::vector<long long> y(t.values.begin(), t.values.end());
  const auto lines = encode_difdup(y, 80, [&](std::size_t i) {
    char x[48];
    // The blank keeps a reader from taking an "e" or "E" after the decimals for an exponent.
    std::snprintf(x, sizeof x, "%.3f ", t.left_hz - static_cast<double>(i) * t.hz_per_point);
    return std::string(x);
  });
  // Each encoded line is ended with CR LF here, matching the line ends made by line().
  for (const auto& l : lines) s += l + "\r\n";
  s += line("##END=\n");
  return write_file_atomically(path, s) ? static_cast<long long>(t.values.size()) : -1;
}

void save_jdx(Workspace& ws)
{
  const auto& d = ws.data;
  // Folder-based formats get "spectrum.dx" in the data folder. Any other format gets the data
  // file's name with ".dx" appended.
  const bool folder = d.DataFormat == format_bruker || d.DataFormat == format_varian;
  const std::string path = folder ? d.DataDir + "spectrum.dx" : d.DataDir + d.DataFileName + ".dx";
  const long long n = write_jdx(ws, path);
  // This maps the same three outcomes as the Save As commands, but success shows a dialog with the
  // path instead of a status text.
  if (n < 0) ws.platform.message(Icon::error, "Cannot open: " + path + " \nfor writing");
  else if (n == 0) ws.platform.message(Icon::error, "write_jdx(): no data points written??");
  else ws.platform.message(Icon::information, "JCAMP-DX File Saved:\n  => " + path);
}

void save_jdx_as(Workspace& ws)
{
  const auto path = choose_save_path(ws, "Save Processed Data As:");
  if (path) tell_save_as_result(ws, *path, write_jdx(ws, *path));
}

void save_jdx_full_as(Workspace& ws)
{
  const auto path = choose_save_path(ws, "Save Processed Data As (full resolution):");
  if (path) tell_save_as_result(ws, *path, write_jdx_full(ws, *path));
}

void save_jdx_columns(Workspace& ws)
{
  save_traces(ws, true);
}

void save_jdx_rows(Workspace& ws)
{
  save_traces(ws, false);
}

} // namespace vt
