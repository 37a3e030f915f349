/*
 * Opens an NMR data set in several stages. The chosen path is resolved to a fid or ser file, a
 * recognised file picks its own reader, and the program switches between 1D and 2D mode where the
 * file calls for it. Parameters and data are then loaded through the reader slots in ws.loaders.
 * load_1d and load_2d first free the old spectrum or 2D space and the vendor parameters, then call
 * the format's readers. On success they set the plotted region from the reference frequencies.
 * open_path then clears peaks and integrals and redraws, whether or not the load worked.
 */
#include "core/open_data_set.h"

#include "core/format_detect.h"
#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vt {
namespace {

// DataDir ends with '/' or is empty, so the name is appended directly; e.g. "/data/exp/1/" and
// "acqus" give "/data/exp/1/acqus".
std::string companion(const Workspace& ws, const std::string& name)
{
  return ws.data.DataDir + name;
}

// Processed-data file of processing number n; e.g. n = 2 and "procs" give DataDir +
// "pdata/2/procs".
std::string pdata_file(const Workspace& ws, int n, const char* name)
{
  return ws.data.DataDir + "pdata/" + std::to_string(n) + "/" + name;
}

// Title keeps its earlier value when the file cannot be read; open_path clears it before loading.
void read_title(Workspace& ws, const std::string& path)
{
  if (auto line = read_first_line(path, 79)) ws.data.Title = *line;
}

// An empty slot answers 0, the same as a reader that could not open its file.
int call(const Loaders::ParamReader& reader, Workspace& ws, const std::string& path)
{
  return reader ? reader(ws, path) : 0;
}

long long call(const Loaders::DataReader& reader, Workspace& ws, const std::string& path)
{
  return reader ? reader(ws, path) : 0;
}

// Readers that come with later parts of the program leave their slots empty; a load that needs
// one fails at once instead of reporting every missing file.
bool readers_present(const Loaders& l, int format, bool two_d)
{
  switch (format) {
    case format_bruker:
      // A 2D Bruker load needs the F1 parameter reader and the ser reader; the fid reader is not
      // used in 2D.
      return two_d ? l.bruker_params && l.bruker_params_f1 && l.bruker_ser : l.bruker_params && l.bruker_fid;
    case format_varian:
      return l.varian_procpar && (two_d ? static_cast<bool>(l.varian_fid_2d) : static_cast<bool>(l.varian_fid));
    case format_disnmr:
    case format_dismsl: return static_cast<bool>(l.disnmr);
    case format_jeol: return l.jeol_header && l.jeol_data;
    case format_tecmag: return two_d ? static_cast<bool>(l.tecmag_2d) : static_cast<bool>(l.tecmag);
    case format_jcamp: return static_cast<bool>(l.jcamp);
    // JEOL Delta has no 2D reader, so a 2D load of it always fails here.
    case format_jeol_delta: return !two_d && l.jeol_delta;
    default: return false;
  }
}

double left_hz(const ParamRecord& data, const ParamRecord& proc)
{
  // Takes the processing record's SF as the reference frequency.
  return reference_left_hz(data, proc.SF);
}

// The reference must lie within 10 % of the carrier; beyond that the carrier stands in for it.
void check_reference(Workspace& ws, ParamRecord& data, ParamRecord& proc, const ParamRecord& tested,
                     double sfo1, const char* text)
{
  // Relative distance from the carrier; e.g. SF 500.2 against sfo1 500.0 gives 0.0004 and nothing
  // changes, while 560 against 500 gives 0.12 and sets both records' SF to sfo1.
  if (std::fabs(tested.SF - sfo1) / sfo1 > 0.1) {
    ws.platform.message(Icon::none, text);
    data.SF = sfo1;
    proc.SF = sfo1;
  }
}

// Used when no processing file was read. Both records get half the spectral width as OFFSET, TD as
// SI and SFO1 as SF. The point spacing becomes SW * SFO1 / (TD - 1); e.g. SW 10, SFO1 500 and TD
// 16384 give 5000 / 16383, about 0.305 Hz per point.
void default_processing(ParamRecord& data, ParamRecord& proc, double& hz_per_point)
{
  for (auto* r : {&data, &proc}) {
    r->OFFSET = static_cast<float>(data.SW / 2.0);
    r->SI = data.TD;
    r->SF = data.SFO1;
  }
  hz_per_point = data.SW * data.SFO1 / (data.TD - 1);
}

bool load_1d_bruker(Workspace& ws)
{
  auto& d = ws.data;
  auto& l = ws.loaders;
  // A missing acqus is reported but does not stop the load; only the fid read below decides
  // success.
  if (call(l.bruker_params, ws, companion(ws, "acqus")) == 0) ws.platform.message(Icon::none, "Cannot read 'acqus'");
  bool procs_read = false;
  // Processing numbers 1 to 3 are tried in turn, and the first procs that reads also supplies the
  // title from the same folder.
  for (int n = 1; n <= 3 && !procs_read; ++n) {
    if (call(l.bruker_params, ws, pdata_file(ws, n, "procs")) != 0) {
      read_title(ws, pdata_file(ws, n, "title"));
      procs_read = true;
    }
  }
  if (!procs_read) default_processing(d.F2Data, d.F2Proc, d.F2HzPerPoint);
  // Recomputes the spacing from the processed size whenever F2Data holds a non-zero SI, replacing
  // the default spacing set above.
  if (d.F2Data.SI != 0) d.F2HzPerPoint = d.F2Data.SW * d.F2Data.SFO1 / (d.F2Proc.SI - 1);
  check_reference(ws, d.F2Data, d.F2Proc, d.F2Proc, d.F2Proc.SFO1,
                  "Reference frequency out of range!\n Manual referencing required");
  d.F2LeftHz = left_hz(d.F2Data, d.F2Proc);
  // Both 0 (no values) and -1 (not opened, or TD far beyond the file) count as failure.
  if (call(l.bruker_fid, ws, d.DataPath) <= 0) {
    ws.platform.message(Icon::none, "Cannot read 'fid'");
    return false;
  }
  return true;
}

bool load_1d_other(Workspace& ws)
{
  auto& d = ws.data;
  auto& l = ws.loaders;
  switch (d.DataFormat) {
    case format_varian: {
      // procpar is not required for success; only the FID read decides the result.
      if (call(l.varian_procpar, ws, companion(ws, "procpar")) == 0)
        ws.platform.message(Icon::none, "Cannot read 'procpar'");
      read_title(ws, companion(ws, "text"));
      return call(l.varian_fid, ws, d.DataPath) > 0;
    }
    case format_disnmr:
    case format_dismsl:
      if (call(l.disnmr, ws, d.DataPath) == 0) {
        ws.platform.message(Icon::none, "This does not appear to be DISNMR/DISMSL data!");
        return false;
      }
      // Line broadening is set to 2 * SW * SF / TD; e.g. SW 10, SF 500 and TD 8192 give 10000 /
      // 8192, about 1.22.
      d.F2Proc.LB = static_cast<float>(2.0 * d.F2Data.SW * d.F2Data.SF / d.F2Data.TD);
      return true;
    case format_jeol: {
      // Both files are tried and each failure is reported on its own before the two results are
      // combined.
      const bool header = call(l.jeol_header, ws, d.DataPath) != 0;
      if (!header) ws.platform.message(Icon::none, "Cannot read parameter (*.hdr) file");
      const bool data = call(l.jeol_data, ws, d.DataPath) > 0;
      if (!data) ws.platform.message(Icon::none, "Cannot read data (*.bin) file");
      return header && data;
    }
    case format_tecmag: return call(l.tecmag, ws, d.DataPath) != 0;
    case format_jeol_delta: return call(l.jeol_delta, ws, d.DataPath) != 0;
    case format_jcamp: {
      const long long points = call(l.jcamp, ws, d.DataPath);
      // The point count is shown even when it is 0, just before the load fails.
      ws.platform.message(Icon::information, "points read = " + std::to_string(points));
      return points > 0;
    }
    default: return false;
  }
}

// Replaces the spectrum arrays with fresh ones. Auto Load may fill them with processed data;
// otherwise the raw FID is copied in as integers, and fid_on_show records that a FID is displayed.
void show_raw_fid(Workspace& ws)
{
  auto& d = ws.data;
  free_spectrum_arrays(d);
  alloc_spectrum_arrays(ws);
  if (ws.live.auto_load && ws.loaders.load_processed_1d && ws.loaders.load_processed_1d(ws) > 0) return;
  ws.proc.fid_on_show = true;
  // Copies at most min(SI, TD) values and never more than the spectrum array or the raw FID holds;
  // e.g. SI 8192, TD 16384, a 16384-value FID and an 8192-slot SpecRe give 8192.
  const long long wanted = std::min<long long>(d.F2Data.SI, d.F2Data.TD);
  const std::size_t limit = std::min(d.SpecRe.size(), d.raw_fid.size());
  const std::size_t n = wanted <= 0 ? 0 : std::min(static_cast<std::size_t>(wanted), limit);
  for (std::size_t k = 0; k < n; ++k) d.SpecRe[k] = d.raw_fid.as_int(k);
}

bool is_exactly(const std::string& name, const char* wanted)
{
  return name == wanted;
}

void free_2d_space(DataSet& d)
{
  // Frees both the transformed 2D grids and the raw rows, then marks the map as not displayed.
  free_all_2d(d);
  free_raw_2d(d);
  d.Display2D = 0;
}

// An allocation failure has been reported already; it ends the load as a failed one.
int guarded_load(Workspace& ws, int (*load)(Workspace&))
{
  // Only AllocationFailed is caught; any other exception passes on to the caller.
  try {
    return load(ws);
  } catch (const AllocationFailed&) {
    return 0;
  }
}

// Gives the refusal text for formats that cannot be read in 2D, and nullptr for those that can.
const char* refusal_in_2d(int format)
{
  switch (format) {
    case format_disnmr: return "Data type DISNMR not available in 2D mode";
    case format_dismsl: return "Data type DISMSL not available in 2D mode";
    case format_jeol: return "Data type JEOL not available in 2D mode";
    case format_jcamp: return "Data type JCAMP DX not available in 2D mode";
    case format_jeol_delta: return "Data type JEOL Delta not available in 2D mode";
    default: return nullptr;
  }
}

// A file that shows its format is read by that format's reader for this data set only: the
// setting stays, and no format-change notice interrupts the open. False when the program's mode
// cannot read it (the refusal has been shown).
bool adopt_recognised_format(Workspace& ws, std::string& path)
{
  auto& d = ws.data;
  if (d.format_forced) return true;
  const auto found = recognise_data_file(path);
  // An unrecognised file keeps both the current format setting and its path.
  if (!found) return true;
  // The path can change here; e.g. a JEOL .hdr chosen by the user becomes its .bin.
  path = found->path;
  // The 2D refusal is checked before the format or phases change, so a refused file leaves them as
  // they were.
  if (d.ProgramMode == 1) {
    if (const char* refusal = refusal_in_2d(found->format)) {
      ws.platform.message(Icon::none, refusal);
      return false;
    }
  }
  if (found->format != d.DataFormat) {
    // Phases of a data set of another format mean nothing for this one.
    for (auto* r : {&d.F2Data, &d.F2Proc}) r->PHC0 = r->PHC1 = 0.0f;
    d.DataFormat = static_cast<std::uint16_t>(found->format);
  }
  // The status shows the format even when it was already the current one.
  ws.platform.status_pane(format_text(d.DataFormat));
  ws.platform.status(std::string("Reading ") + format_text(d.DataFormat) + " data");
  return true;
}

// Steps 2 to 5 of opening, shared by File Open and the framework's document open.
int open_path(Workspace& ws, const std::string& given, bool from_framework)
{
  // A folder becomes its fid or ser file; a plain file path passes through unchanged.
  auto resolved = experiment_data_file(given);
  if (!resolved) {
    ws.platform.message(Icon::error, "'" + given + "' holds neither a 'fid' nor a 'ser' file");
    return 0;
  }
  if (!adopt_recognised_format(ws, *resolved)) return 0;
  const std::string& path = *resolved;
  auto& d = ws.data;
  d.DataPath = path;
  // DataDir keeps the trailing slash that companion() relies on; a path with no slash gives an
  // empty DataDir.
  const auto slash = path.find_last_of('/');
  d.DataFileName = slash == std::string::npos ? path : path.substr(slash + 1);
  d.DataDir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Whichever way it was opened, the data set is offered again in the recent-file list.
  ws.platform.add_recent_file(path);

  // For Bruker data the file name picks the mode: ser means 2D and fid means 1D. The framework
  // path frees the data and sets ProgramMode directly, while File Open goes through set_2d_mode or
  // set_1d_mode, which also close the other mode's panel.
  if (d.DataFormat == format_bruker) {
    if (is_exactly(d.DataFileName, "ser") && d.ProgramMode == 0) {
      if (from_framework) {
        free_spectrum(d);
        d.ProgramMode = 1;
      } else {
        set_2d_mode(ws);
      }
    } else if (is_exactly(d.DataFileName, "fid") && d.ProgramMode == 1) {
      if (from_framework) {
        free_2d_space(d);
        d.ProgramMode = 0;
        ws.platform.message(Icon::information, "Data format changed to 1D,\nall 2D data space freed");
      } else {
        set_1d_mode(ws);
      }
    }
  } else if (d.DataFormat == format_varian) {
    // sw1 > 0 in procpar means 2D, and the user decides whether to switch; declining loads in the
    // current mode. An unreadable procpar gives -1, which asks nothing.
    const int dims = varian_dimensions(companion(ws, "procpar"));
    if (d.ProgramMode == 1 && dims == 1) {
      if (ws.platform.ask_yes_no("This appears to be 1D data, change to 1D mode?")) set_1d_mode(ws);
    } else if (d.ProgramMode == 0 && dims == 2) {
      if (ws.platform.ask_yes_no("This appears to be 2D data, change to 2D mode?")) set_2d_mode(ws);
    }
  }

  d.Title.clear();
  int loaded = 0;
  if (d.ProgramMode == 0) {
    // guarded_load turns an allocation failure into 0, so the cleanup below still runs.
    loaded = guarded_load(ws, load_1d);
    if (!loaded)
      ws.platform.message(Icon::error, from_framework ? "Could not load requested NMR data set" : "Could not load selected data set");
  } else {
    loaded = guarded_load(ws, load_2d);
    if (!loaded)
      ws.platform.message(Icon::error,
                          from_framework ? "Could not load requested 2D NMR data set" : "Could not load selected 2D data set");
  }
  ws.platform.set_document_title(document_title(ws));

  // Peaks and integrals from the previous data set are dropped even after a failed load.
  ws.peaks.clear();
  ws.integrals.clear();
  ws.proc.keep_fid = false;
  // The FID is on show only after a successful 1D load.
  if (!loaded || d.ProgramMode != 0) ws.proc.fid_on_show = false;
  ws.platform.redraw();
  return loaded;
}

} // namespace

std::optional<std::string> experiment_data_file(const std::string& path)
{
  std::error_code ec;
  // An empty path, or anything that is not a folder, comes back unchanged even if it does not
  // exist; the readers report that later.
  if (path.empty() || !std::filesystem::is_directory(path, ec)) return path;
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != "/") dir += '/';
  // fid is preferred when a folder holds both files.
  for (const char* name : {"fid", "ser"})
    if (std::filesystem::is_regular_file(dir + name, ec)) return dir + name;
  return std::nullopt;
}

int varian_dimensions(const std::filesystem::path& procpar)
{
  // sw1 is the second token of the line after a line whose first token is sw1; e.g. a following
  // line "1 5000" gives sw1 5000 and the answer 2. A later sw1 overrides an earlier one, and -1
  // means the file could not be opened.
  LineReader reader(procpar, 4096);
  if (!reader.is_open()) return -1;
  double sw1 = 0.0;
  bool take_next = false;
  std::string line;
  while (reader.next(line)) {
    const auto tokens = split_tokens(line, "= \t:;,");
    if (take_next) {
      take_next = false;
      if (tokens.size() >= 2) sw1 = std::atof(std::string(tokens[1]).c_str());
    }
    if (!tokens.empty() && tokens[0] == "sw1") take_next = true;
  }
  return sw1 > 0.0 ? 2 : 1;
}

std::string document_title(const Workspace& ws)
{
  const auto& d = ws.data;
  // Bruker and Varian data sets are titled by their folder, other formats by the file name.
  return d.DataFormat == format_bruker || d.DataFormat == format_varian ? d.DataDir : d.DataFileName;
}

int open_data_set(Workspace& ws)
{
  FileChoice choice;
  choice.start_folder = get_setting_text(ws, "Default Folder");
  choice.filter = "all files (*.*)";
  // The dialog title and filter follow the current format, but a recognised file is still read by
  // its own reader.
  switch (ws.data.DataFormat) {
    case format_bruker:
      choice.title = "Select a UXNMR/XwinNMR fid file";
      choice.filter += ";;Bruker fid/ser (fid ser)";
      break;
    case format_varian: choice.title = "Select a Varian VNMR fid file"; break;
    case format_disnmr: choice.title = "Select a DISNMR format file"; break;
    case format_dismsl: choice.title = "Select a DISMSL format file"; break;
    case format_jcamp:
      choice.title = "Select a JCAMP DX format file";
      choice.filter = jcamp_file_filter;
      break;
    default: choice.title = "Select an NMR data set"; break;
  }
  const auto path = ws.platform.choose_file(choice);
  // Cancelling the dialog returns 0 and changes nothing.
  if (!path) return 0;
  return open_path(ws, *path, false);
}

int open_document(Workspace& ws, const std::string& path)
{
  return open_path(ws, path, true);
}

void select_varian_block(Workspace& ws)
{
  const auto answer = ws.platform.prompt_value("Select FID (block) Number", "FID (block) number:",
                                               std::to_string(ws.data.varian_block));
  if (!answer) return;
  int block = 0;
  const auto* end = answer->data() + answer->size();
  const auto [ptr, ec] = std::from_chars(answer->data(), end, block);
  // Requiring ptr == end rejects trailing text such as "2a", and from_chars also rejects a leading
  // '+' or blank; 0 and negative numbers are refused as well.
  if (ec != std::errc() || ptr != end || block < 1) {
    ws.platform.message(Icon::warning, "FID (block) number must be a whole number of 1 or more");
    return;
  }
  ws.data.varian_block = block;
  // Reloads in 1D with the new block; peaks are cleared but integrals are kept.
  if (!guarded_load(ws, load_1d)) ws.platform.message(Icon::error, "Could not load selected data set");
  ws.peaks.clear();
  ws.platform.redraw();
}

void set_data_format(Workspace& ws, int code)
{
  auto& d = ws.data;
  // Choosing the current format does nothing, and an unknown code returns without any change.
  if (d.DataFormat == code) return;
  const char* name = nullptr;
  switch (code) {
    case format_bruker: name = "UXNMR"; break;
    case format_disnmr: name = "DISNMR"; break;
    case format_dismsl: name = "DISMSL"; break;
    case format_varian: name = "VARIAN"; break;
    case format_jeol: name = "JEOL"; break;
    case format_tecmag: name = "TECMAG"; break;
    case format_jcamp: name = "JCAMP DX"; break;
    case format_jeol_delta: name = "JEOL Delta"; break;
    default: return;
  }
  // A refusal leaves the format and the loaded data unchanged.
  if (d.ProgramMode == 1) {
    if (const char* refusal = refusal_in_2d(code)) {
      ws.platform.message(Icon::none, refusal);
      return;
    }
  }
  // Switching to Bruker or Varian frees an existing 2D map and closes the 2D panel.
  if ((code == format_bruker || code == format_varian) && d.RR.present()) {
    free_2d_space(d);
    ws.platform.close_panel(Panel::process_2d);
  }
  ws.platform.status_pane(name);
  // The loaded spectrum, title and phases are cleared, so the next open starts without any state
  // from the old format.
  free_spectrum(d);
  d.Title.clear();
  for (auto* r : {&d.F2Data, &d.F2Proc}) r->PHC0 = r->PHC1 = 0.0f;
  d.DataFormat = static_cast<std::uint16_t>(code);
  ws.platform.message(Icon::information, std::string("data format changed to ") + name);
  ws.platform.redraw();
}

void set_1d_mode(Workspace& ws)
{
  auto& d = ws.data;
  // Does nothing when the program is already in 1D.
  if (d.ProgramMode != 1) return;
  free_2d_space(d);
  ws.platform.close_panel(Panel::process_2d);
  d.Title.clear();
  d.ProgramMode = 0;
  ws.platform.redraw();
  ws.platform.message(Icon::information, "Data format changed to 1D,\nall 2D data space freed");
}

void set_2d_mode(Workspace& ws)
{
  auto& d = ws.data;
  if (d.ProgramMode != 0) return;
  // Entering 2D drops the 1D spectrum and closes the 1D processing panel; unlike set_1d_mode it
  // shows no message.
  free_spectrum(d);
  ws.platform.close_panel(Panel::process);
  d.Title.clear();
  d.ProgramMode = 1;
  ws.platform.redraw();
}

int load_1d(Workspace& ws)
{
  auto& d = ws.data;
  // The old spectrum and vendor parameters go before any reader runs, so a failed load leaves
  // neither behind.
  free_spectrum(d);
  d.vendor_params.clear();
  ws.proc.fid_on_show = false;
  bool ok = false;
  // Missing reader slots fail the load without calling any reader.
  if (readers_present(ws.loaders, d.DataFormat, false))
    ok = d.DataFormat == format_bruker ? load_1d_bruker(ws) : load_1d_other(ws);
  if (ok) {
    const int f = d.DataFormat;
    // A JCAMP-DX FID is shown raw like a spectrometer's; a JCAMP-DX spectrum fills the arrays itself.
    const bool jcamp_fid = f == format_jcamp && d.raw_fid.present();
    // No raw copy is made for DISNMR, DISMSL or a JCAMP-DX spectrum.
    if (f == format_bruker || f == format_varian || f == format_jeol || f == format_tecmag || f == format_jeol_delta ||
        jcamp_fid)
      show_raw_fid(ws);
    // The region spans SW * SF to the right of F2LeftHz; e.g. F2LeftHz 5000, SW 10 and SF 500 give
    // 5000 to 0.
    ws.display.PlotLeftHz = d.F2LeftHz;
    ws.display.PlotRightHz = d.F2LeftHz - d.F2Data.SW * d.F2Data.SF;
    update_scale(ws);
  }
  // The transition file name resets on every load, whether it failed or not.
  ws.trans_file = "TRANS01";
  return ok ? 1 : 0;
}

namespace {

bool load_2d_bruker(Workspace& ws)
{
  auto& d = ws.data;
  auto& l = ws.loaders;
  // Parameter read failures are reported, but only the ser read decides success.
  if (call(l.bruker_params, ws, companion(ws, "acqus")) == 0) ws.platform.message(Icon::error, "Cannot read 'acqus'");
  if (call(l.bruker_params_f1, ws, companion(ws, "acqu2s")) == 0) ws.platform.message(Icon::error, "Cannot read 'acqu2s'");
  bool proc_read = false;
  bool proc2_read = false;
  // The first of processing numbers 1 to 3 that has a proc file also supplies proc2 and the title
  // from the same folder.
  for (int n = 1; n <= 3 && !proc_read; ++n) {
    if (call(l.bruker_params, ws, pdata_file(ws, n, "proc")) != 0) {
      proc_read = true;
      proc2_read = call(l.bruker_params_f1, ws, pdata_file(ws, n, "proc2")) != 0;
      if (!proc2_read) ws.platform.message(Icon::error, "Cannot read 'proc2'");
      read_title(ws, pdata_file(ws, n, "title"));
    }
  }
  if (!proc_read) {
    ws.platform.message(Icon::none, "creating default F2 processing parameters");
    default_processing(d.F2Data, d.F2Proc, d.F2HzPerPoint);
  }
  if (!proc2_read) {
    ws.platform.message(Icon::none, "creating default F1 processing parameters");
    default_processing(d.F1Data, d.F1Proc, d.F1HzPerPoint);
  }
  if (d.F2Data.SI != 0) d.F2HzPerPoint = d.F2Data.SW * d.F2Data.SFO1 / (d.F2Proc.SI - 1);
  if (d.F1Data.SI != 0) d.F1HzPerPoint = d.F1Data.SW * d.F1Data.SFO1 / (d.F1Proc.SI - 1);
  // In 2D, each dimension is tested with the acquisition record's SF against its own SFO1.
  check_reference(ws, d.F2Data, d.F2Proc, d.F2Data, d.F2Data.SFO1,
                  "Reference frequency out of range(F2)!\n Manual referencing required");
  d.F2LeftHz = left_hz(d.F2Data, d.F2Proc);
  check_reference(ws, d.F1Data, d.F1Proc, d.F1Data, d.F1Data.SFO1,
                  "Reference frequency out of range(F1)!\n Manual referencing required");
  d.F1LeftHz = left_hz(d.F1Data, d.F1Proc);
  if (call(l.bruker_ser, ws, d.DataPath) <= 0) {
    ws.platform.message(Icon::error, "Cannot read 'ser'");
    return false;
  }
  return true;
}

bool load_2d_other(Workspace& ws)
{
  auto& d = ws.data;
  auto& l = ws.loaders;
  switch (d.DataFormat) {
    case format_varian:
      // In 2D a missing procpar ends the load at once.
      if (call(l.varian_procpar, ws, companion(ws, "procpar")) == 0) {
        ws.platform.message(Icon::error, "Cannot read 'procpar'");
        return false;
      }
      read_title(ws, companion(ws, "text"));
      if (call(l.varian_fid_2d, ws, d.DataPath) <= 0) {
        ws.platform.message(Icon::none, "Cannot read 2D Varian 'fid' file");
        return false;
      }
      return true;
    case format_tecmag: return call(l.tecmag_2d, ws, d.DataPath) != 0;
    default: return false;
  }
}

} // namespace

int load_2d(Workspace& ws)
{
  auto& d = ws.data;
  free_2d_space(d);
  d.vendor_params.clear();
  bool ok = false;
  if (readers_present(ws.loaders, d.DataFormat, true))
    ok = d.DataFormat == format_bruker ? load_2d_bruker(ws) : load_2d_other(ws);
  if (ok) {
    // The spectrum arrays are rebuilt and filled from raw row 0, the first F1 increment, as the 1D
    // trace.
    free_spectrum_arrays(d);
    alloc_spectrum_arrays(ws);
    raw_row_to_spectrum(d, 0);
    ws.display.PlotLeftHz = d.F2LeftHz;
    ws.display.PlotRightHz = d.F2LeftHz - d.F2Data.SW * d.F2Data.SFO1;
    ws.display.PlotF1LeftHz = d.F1LeftHz;
    // e.g. F1LeftHz 3000, SW 6 and SFO1 500 give an F1 region from 3000 to 0.
    ws.display.PlotF1RightHz = d.F1LeftHz - d.F1Data.SW * d.F1Data.SFO1;
    if (ws.loaders.setup_2d_scale) ws.loaders.setup_2d_scale(ws);
    // Levels are refreshed and the map shown only when processed 2D data loaded.
    if (ws.live.auto_load && ws.loaders.load_processed_2d && ws.loaders.load_processed_2d(ws) > 0) {
      if (ws.loaders.refresh_2d_levels) ws.loaders.refresh_2d_levels(ws);
      d.Display2D = 1;
      ws.platform.rescale();
    }
  }
  // These are reset whether or not the load succeeded; e.g. an F1 TD of 256 sets f1_lp_predicted
  // to 256 and f1_lp_input to 128.
  ws.proc.echo_antiecho_rearranged = false;
  ws.proc.f1_lp_predicted = d.F1Data.TD;
  ws.proc.f1_lp_input = d.F1Data.TD / 2;
  return ok ? 1 : 0;
}

} // namespace vt
