/*
 * Command-line front end: parse turns the argument list into Options, checking each option against
 * the command it belongs to, and run_cli sends the result to one runner per command. The runners
 * build a Session (console platform, settings store, workspace) in a checked working folder, open
 * the data set, and pass command words through a Router before any 2D steps, measuring or output.
 * Measuring and output set display fields (cursor, plot region, units) the way the desktop dialogs
 * do and then call the shared operations, so the order of those steps matters. Listings go to the
 * out stream, errors to err, and the exit status is 0, 1 or 2.
 */
#include "shell/cli.h"

#include "shell/cli_dynamic.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "display/display_ops.h"
#include "display/plot_options.h"
#include "display/print_page.h"
#include "import/integral_file.h"
#include "import/register_readers.h"
#include "jcamp/jcamp_reader.h"
#include "jcamp/jcamp_writer.h"
#include "proc1d/measure.h"
#include "proc2d/contours.h"
#include "proc2d/kernels_2d.h"
#include "proc2d/proc2d.h"
#include "shell/command_line.h"
#include "shell/console_platform.h"
#include "shell/example_data.h"
#include "shell/processing_params.h"
#include "sim/block_structure.h"
#include "sim/run_simulation.h"
#include "sim/sim_options.h"
#include "sim/spectrum_synthesis.h"
#include "sim/spin_file.h"
#include "sim/spin_system.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

namespace vt {
namespace {

// The whole help text. It is printed to out for --help and to err after every parse error. It
// describes the option rules that parse, decode_measuring, decode_sim and the runners enforce, so
// a new option or rule needs a line here as well.
constexpr const char* usage_text =
  "usage:\n"
  "  veltrosan-cli info PATH [--format FORMAT] [--block N] [--workdir DIR] [--settings FILE]\n"
  "  veltrosan-cli process PATH [--param NAME=VALUE]... [--cmd \"WORDS; WORDS\"]... [--2d \"STEP; STEP\"]\n"
  "                             [--no-autosave] [--threads N]\n"
  "                             [--format FORMAT] [--block N] [--workdir DIR] [--settings FILE]\n"
  "                             [--calibrate PPM=PPM]\n"
  "                             [--pick [--pick-min FRACTION] [--peaks FILE]]\n"
  "                             [--integrate PPM:PPM,... [--integral-ref VALUE] [--integrals FILE]]\n"
  "                             [--region PPM:PPM] [--units ppm|hz] [--plot-size CMxCM] [--title TEXT]\n"
  "                             [--xy FILE [--row R | --column C]] [--plot FILE.svg]\n"
  "                             [--region-f1 PPM:PPM] [--levels pos|posneg] [--fine] [--image] [--floor VALUE]\n"
  "  veltrosan-cli shell PATH [--param ...] [--cmd ...] [--no-autosave] [--format FORMAT] [--workdir DIR]\n"
  "                           [--settings FILE]\n"
  "  veltrosan-cli params [PATH] [--param NAME=VALUE]... [--format FORMAT] [--workdir DIR] [--settings FILE]\n"
  "  veltrosan-cli sim [--workdir DIR] [--data PATH [--param ...] [--cmd \"WORDS\"]... [--no-autosave]\n"
  "                    [--format FORMAT]]\n"
  "                    [--width HZ] [--shape lorentz|gauss] [--plot FILE.svg] [--trans FILE] [--settings FILE]\n"
  "                    [--grid LEFT:RIGHT:POINTS] [--xy FILE]\n"
  "  veltrosan-cli sim --dnmr|--mexico [--workdir DIR] [--data PATH ...] [--k12 RATE] [--grid LEFT:RIGHT:POINTS]\n"
  "                    [--xy FILE] [--plot FILE.svg] [--settings FILE]\n"
  "  veltrosan-cli sim --dry-run [--workdir DIR] [--settings FILE]\n"
  "  veltrosan-cli example DIR\n"
  "  veltrosan-cli --help\n"
  "\n"
  "commands:\n"
  "  info PATH     open the data set PATH as the program does (a Bruker \"ser\" file opens in 2D,\n"
  "                \"fid\" in 1D; an experiment folder opens its fid, else its ser) and print its\n"
  "                parameter records, acquisition mode, sizes, frequency scale, title and status text;\n"
  "                for Varian and Tecmag data also the file's own parameters as the reader found\n"
  "                them (procpar values, fid header, block)\n"
  "  process PATH  open the data set, run the command words of --cmd in order, then calibrate,\n"
  "                pick peaks and integrate as asked, write the lists, and print a summary:\n"
  "                SI, the applied phases, the transform divisor, the largest point, the status,\n"
  "                then the picked peaks and the integrals; after --2d steps also the 2D matrix\n"
  "                sizes, the 2D peak value with its row, column and F1/F2 ppm, and the 2D noise\n"
  "  shell PATH    open the data set, run the --cmd words, then read command lines from standard\n"
  "                input until its end, one command per line; print the summary at the end\n"
  "  sim           run the spin simulation of the file \"spin_system\" in the working folder (with\n"
  "                \"asn_trans\" when its options ask for a fit): writes sim_out.txt and the line\n"
  "                list TRANS01 there and prints the transitions and the lines listed per\n"
  "                species; after a fit also the RMS, the iterations, how the fit ended and\n"
  "                the fitted parameters with their standard errors; with --dry-run only the\n"
  "                block structure of the basis\n"
  "  params [PATH] list every processing parameter that --param sets, one per line: name, value\n"
  "                (the start-up value, or that of the data set PATH once opened, after any\n"
  "                --param), range and meaning\n"
  "  example DIR   write the built-in synthetic 400 MHz proton data set into DIR (DIR/1/fid ...)\n"
  "\n"
  "command words (one per line, or one per ';'-separated item of --cmd; arguments after\n"
  "blanks, '=', ':' or ','):\n"
  "  ft ef efp wft gf gfp pk trafft em gm traf trafs rev   1D processing\n"
  "  apk           automatic phase correction\n"
  "  abs fabs      baseline correction: least squares over the defined baseline points\n"
  "                (desktop only: the points are clicked), fully automatic\n"
  "  lb N  gb N  si N (size, fn)  ph0 N (phc0)  ph1 N (phc1)   processing parameters of F2\n"
  "                (si is rounded up to a power of two of at least 64)\n"
  "  re N (read)   read experiment N of the same sample (the folder N beside the current one)\n"
  "  bruker (xwinnmr, uxnmr), varian (vnmr), jdf (JEOL Delta)   data format\n"
  "  sim           run the spin simulation (as Run NUMMRIT Simulation)\n"
  "  lpf lpb       linear prediction: extend the FID forward, rebuild its first points backward\n"
  "                (the next ft, ef, efp ... transforms the predicted FID)\n"
  "  hw (hogwash)  HOGWASH enhancement of the displayed region (the HOGWASH parameters:\n"
  "                mask, widths, loop gain, threshold; edhw sets them in the desktop program)\n"
  "  edshifts edj edd edsim   the spin system tables and simulation options: dialogs of the\n"
  "                desktop program (here they say so)\n"
  "  dnmr mexico   run DNMR3 or MEXICO (dynamic-NMR mode: \"Sim Mode\" 1)\n"
  "  edp ...       recognised; not available in this build\n"
  "\n"
  "options:\n"
  "  --format FORMAT   bruker, varian, jeol, jdf (JEOL Delta), tecmag, disnmr, dismsl or jcamp\n"
  "                    (default: the \"Data Format\" setting)\n"
  "  --block N         the FID (block) of a multi-FID Varian file to open, 1 for the first, as\n"
  "                    Select Block (Varian) does; a number beyond the file's blocks reads block 1\n"
  "  --param NAME=VALUE   set a processing parameter for this run, e.g. lb=0.3, wdw=gm, lp.method=burg,\n"
  "                    hw.gain=0.05 (names, ranges and meanings: veltrosan-cli params; f2.NAME is NAME);\n"
  "                    applied after the data set is opened, so over its own values, and before\n"
  "                    the --cmd words; may be repeated; an unknown name or a value outside the\n"
  "                    range is a usage error\n"
  "  --cmd WORDS       command items separated by ';', e.g. \"lb 0.3; si 65536; efp\"; may be repeated\n"
  "  --2d STEPS        2D processing of a ser data set after the --cmd words, steps separated by ';':\n"
  "                    f2 (rows), f1 (columns), both, phase-f2, phase-f1 (whole-matrix phasing with\n"
  "                    the stored constants), magnitude (F1); post-processing of the real matrix:\n"
  "                    smooth, sym-magnitude, sym-phase (symmetrize), abs-f1, abs-f2 (automatic\n"
  "                    baseline along F1 / F2), drift-f1, drift-f2, hogwash-f1 (displayed F2 region,\n"
  "                    f1.hw.* parameters, log hogwash_log.txt beside the data); the F1/F2\n"
  "                    parameters are the f1.* and f2.* names of --param; the matrices are saved as\n"
  "                    2D_par, 2D_rr ... (Auto Save)\n"
  "  --threads N       threads of the 2D steps (rows, columns, whole-matrix phasing and magnitude)\n"
  "                    for this run: 0 for one per core, 1 for none beside the main one (default:\n"
  "                    the \"Threads\" setting, 0 unless set); the results are the same for any N\n"
  "  --no-autosave     do not write the processed data files (1D_par, 1D_real, 1D_imag; 2D_par,\n"
  "                    2D_rr ...) beside the data set for this run, whatever \"Auto Save\" says\n"
  "  --workdir DIR     working folder for sw_error.txt, errlog_bser and other work files\n"
  "                    (default: the current folder)\n"
  "  --settings FILE   settings file (default: $XDG_CONFIG_HOME/Veltrosan Software/Veltrosan.ini)\n"
  "  --no              answer questions with No/Cancel (default: Yes/OK)\n"
  "  -h, --help        show this text\n"
  "\n"
  "measuring (process only; 1D data; every position in ppm):\n"
  "  --calibrate MEASURED=TRUE  move the axis so that the point at MEASURED ppm reads TRUE ppm;\n"
  "                    the calibrated spectrum is saved beside the data set even with\n"
  "                    --no-autosave, as the desktop program's Calibrate command does\n"
  "  --pick            pick peaks (both signs) in the displayed region, by default the whole\n"
  "                    spectrum, and print them after the summary (ppm, intensity relative to\n"
  "                    the largest point)\n"
  "  --region LEFT:RIGHT   the displayed region, e.g. 8.5:6.5: where --pick looks, what --xy\n"
  "                    writes and --plot shows (default: the whole spectrum)\n"
  "  --pick-min FRACTION   smallest peak picked, as a fraction of the largest point\n"
  "                    (the \"Peak pick minimum int:\" parameter, 0.1 unless given)\n"
  "  --peaks FILE      write the peak list to FILE (the format of peaks.lst)\n"
  "  --integrate L:R,L:R,...  integral regions; the first is the reference, 1.0 unless\n"
  "                    --integral-ref says otherwise; printed after the summary\n"
  "  --integral-ref VALUE   the value of the first region\n"
  "  --integrals FILE  write the integral list to FILE (the format of integ.lst)\n"
  "                    (with Auto Save on, the regions are also kept in 1D_integ beside the data)\n"
  "  Calibration comes first, then picking, then integration, whatever the order given.\n"
  "\n"
  "output (process only; 1D data; after measuring):\n"
  "  --xy FILE         write the displayed region to FILE as X,Y lines (Hz, intensity / 1000);\n"
  "                    on 2D data one row (--row R, F2 axis, --region) or column (--column C,\n"
  "                    F1 axis, --region-f1) of the real matrix, numbered from 0\n"
  "  --plot FILE       write the printed page (A4 landscape) as an SVG file: spectrum, axis,\n"
  "                    integrals, picked peaks, parameter block, frame and title\n"
  "  --jdx FILE        write the real spectrum to FILE as JCAMP-DX, scaled so that its largest\n"
  "                    point is 32760, four ordinates a line (as File, Save As (JDX Format))\n"
  "  --jdx-full        with --jdx: 32-bit integers as held, DIFDUP compressed (full resolution)\n"
  "  --title TEXT      the plot title; the page's title line reads \"Veltrosan 2.2: TEXT\"\n"
  "                    (the data set's title when not given)\n"
  "  --units ppm|hz    the units of the plot's axis (default: ppm)\n"
  "  --plot-size LENGTHxHEIGHT   the plot area in cm, e.g. 25x17 (the default)\n"
  "                    (--title, --units and --plot-size go with --plot)\n"
  "\n"
  "2D plot (process only; after --2d steps, or processed 2D data loaded by Auto Load):\n"
  "  --plot FILE       the printed 2D page: the contour map of the displayed region with the F2\n"
  "                    axis under it and the F1 axis on its right, the 2D parameter block and title\n"
  "  --region LEFT:RIGHT     the displayed F2 region in ppm (default: the full width)\n"
  "  --region-f1 LEFT:RIGHT  the displayed F1 region in ppm (default: the full width)\n"
  "  --levels pos|posneg     positive contours only (12 levels) or both signs (16, the default)\n"
  "  --fine            trace every level (default: every second, coarse)\n"
  "  --image           draw the map as an image of the level colours instead of contours\n"
  "  --floor VALUE     the lowest contour level in matrix units; the levels are spread up to\n"
  "                    the unchanged top level, as the Floor buttons do\n"
  "  (--units, --plot-size and --title apply to the 2D page as to the 1D one; in 2D the plot\n"
  "  size includes 1.5 cm for the F1 axis and 2 cm for the F2 axis, as the plot dialog keeps)\n"
  "\n"
  "simulation (sim only):\n"
  "  --data PATH       open this 1D data set (as process does; a raw FID needs --cmd, e.g.\n"
  "                    --cmd efp) and calculate the spectrum on its frequency grid; without it\n"
  "                    the grid spans the lines with a margin of ten widths\n"
  "  --width HZ        line width of the calculated spectrum, greater than 0\n"
  "                    (default: the linewidth option of the run)\n"
  "  --shape lorentz|gauss   line shape (default: lorentz)\n"
  "  --plot FILE       write the printed page with the calculated trace drawn above the\n"
  "                    experimental one (axis in Hz without --data)\n"
  "  --trans FILE      copy the line list (TRANS01) to FILE\n"
  "  --grid LEFT:RIGHT:POINTS   without --data: the grid in Hz, e.g. 300:-200:16384\n"
  "  --xy FILE         write the calculated spectrum as lines \"Hz intensity\" (six decimals,\n"
  "                    the tallest point 1.0)\n"
  "  --dnmr, --mexico  dynamic NMR: read spin_system with its exchange keys (##$T2=, ##$RC[1][2]=,\n"
  "                    ...) as the dynamic-NMR mode does, write dnmr.mch and mexico.mch in the\n"
  "                    scratch folder (spin_system itself is not rewritten) and run dnmr3 or\n"
  "                    mexico of the module folder as Run DNMR Simulation / Run MEXICO\n"
  "                    simulation do; with --data prints chi squared and RMS against the\n"
  "                    experimental spectrum. Without --data or --grid the grid spans the\n"
  "                    shifts with a margin, 16384 points\n"
  "  --k12 RATE        replace K(1,2) for this run (0 to 1e7 1/s), as the Simulation panel's\n"
  "                    k(1,2)= does\n"
  "  --dry-run         read the parameters and build the basis only, then print the block\n"
  "                    structure: the groups by species, the number of spin states, subspectra\n"
  "                    (mat(2)), basis functions, M blocks (mat(3)) and diagonalised blocks\n"
  "                    (mat(4)) with the largest, the possible transitions per species, the\n"
  "                    store sizes, and one line per subspectrum: weight, symmetry, functions,\n"
  "                    composite spins F per group and the M block sizes from the highest M\n"
  "                    down (a block split by species M as 2+1). No transitions are calculated\n"
  "                    and no TRANS01 is written; sim_out.txt holds the stages' report\n"
  "\n"
  "Messages go to stderr prefixed by their kind (error:, warning:, info:, message:); the status\n"
  "line goes there too, as status: TEXT.\n"
  "The exit status is 0 on success, 1 when the data set cannot be loaded, a command was\n"
  "abandoned after an error or a measuring or output step failed (sim: no spin system, a\n"
  "spin system file the reader refuses - more than 10 groups, 20 options or 78 varied\n"
  "parameters -, the simulation or the data set failed), 2 on a usage error.\n";

// The 2D panel's transform side as --2d steps.
struct Step2d {
  // The step word as typed after --2d, compared exactly and case-sensitively once trimmed of
  // blanks.
  std::string_view name;
  // The router action the step stands for; run_2d_steps hands it to its run callback unchanged.
  Action action;
};

// The fourteen --2d words. parse_2d_steps searches this table and step_names lists it in this
// order for the error message, so a new step needs only a row here.
constexpr Step2d steps_2d[] = {
  {"f2", Action::transform_f2},          {"f1", Action::transform_f1},
  {"both", Action::transform_both},      {"phase-f2", Action::phase_f2_constants},
  {"phase-f1", Action::phase_f1_constants}, {"magnitude", Action::magnitude_f1},
  {"smooth", Action::smooth_2d},         {"sym-magnitude", Action::symmetrize_magnitude},
  {"sym-phase", Action::symmetrize_phase_sensitive}, {"abs-f1", Action::baseline_f1},
  {"abs-f2", Action::baseline_f2},       {"drift-f1", Action::drift_f1},
  {"drift-f2", Action::drift_f2},        {"hogwash-f1", Action::hogwash_f1},
};

// Drops blanks from both ends, so ' f1 ' matches 'f1' and a blank-only item becomes empty, which
// parse_2d_steps skips. The cast to unsigned char keeps isspace defined for bytes above 127.
std::string_view trimmed(std::string_view t)
{
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// The step words joined by ', ' in table order, as 'f2, f1, both, ...'. The first name gets no
// separator because names is still empty at that point.
std::string step_names()
{
  std::string names;
  for (const auto& s : steps_2d) names += (names.empty() ? "" : ", ") + std::string(s.name);
  return names;
}

// Everything parse learned from the arguments. Plain fields are filled as options are met.
// Measuring, output and sim values are decoded only once the command is known, and the predicates
// below decide which runner steps run and which combinations are refused.
struct Options {
  std::string command;
  std::string path;
  std::string format;
  std::string workdir;
  std::string settings;
  std::optional<std::int32_t> block;  // --block: the Varian block to open
  std::optional<std::int32_t> threads;  // --threads: 2D worker threads, 0 for one per core
  std::vector<std::string> commands;  // --cmd values, in order
  std::vector<ParamAssignment> params;  // --param values, checked, in order
  std::vector<Action> steps_2d;         // --2d steps, in order
  // --no-autosave: Session sets the workspace's auto save to 0 for this run, after the start-up
  // settings are loaded.
  bool no_autosave = false;
  // Cleared by --no; Session hands it to the console platform as the answer it gives to questions.
  bool answer_yes = true;
  // --help: parse returns as soon as it has read the arguments, before any other check.
  bool help = false;

  // Measuring after the command words; positions in ppm, region pairs left to right as given.
  std::optional<std::pair<double, double>> calibration;  // measured, true
  // --pick: measure_and_write runs peak picking over the displayed region, and print_peaks lists
  // the result after the summary.
  bool pick = false;
  std::optional<std::pair<double, double>> region;
  std::optional<double> pick_minimum;  // "Peak pick minimum int:", a fraction of the maximum
  std::string peaks_file;
  // The --integrate regions in ppm, each pair in the order typed; the first one becomes the
  // integral reference.
  std::vector<std::pair<double, double>> integral_regions;
  std::optional<double> integral_reference;
  std::string integrals_file;

  // Output after measuring.
  std::optional<std::uint16_t> units;                   // DisplayUnits
  // --plot-size, length then height in cm; each side passed plot_side's range check.
  std::optional<std::pair<double, double>> plot_size;   // cm, length and height
  std::optional<std::string> title;
  // The --xy target. process writes the displayed 1D region or one 2D trace there; sim writes the
  // calculated spectrum.
  std::string xy_file;
  std::string plot_file;
  // --jdx: process writes the real spectrum here, by write_jdx or by write_jdx_full when jdx_full
  // is set.
  std::string jdx_file;
  // --jdx-full; decode_measuring refuses it without --jdx.
  bool jdx_full = false;

  // The 2D map: the F1 region (ppm), the contour sign, spacing and style, a new floor.
  std::optional<std::pair<double, double>> region_f1;
  // --levels, contour_positive_only or contour_positive_negative; write_2d_outputs applies it and
  // then rebuilds the levels from the data.
  std::optional<std::uint16_t> contour_sign;
  // --fine: write_2d_outputs sets the contour spacing to 1.
  bool fine = false;
  // --image: write_2d_outputs switches the contour style to contour_style_image.
  bool image = false;
  // --floor in matrix units. decode_measuring limits it to above 0 and at most 2147483647 before
  // write_2d_outputs casts it to long long.
  std::optional<double> floor;
  // True when any 2D map option was given. These need --plot, except a lone --region-f1 together
  // with --xy --column.
  bool map_options() const { return region_f1 || contour_sign || fine || image || floor; }
  // --xy on 2D data: one row (F2 axis) or one column (F1 axis) of the real matrix, 0-based.
  std::optional<long long> xy_row;
  // --column. At most one of xy_row and xy_column is set, because decode_measuring refuses both
  // together.
  std::optional<long long> xy_column;
  // True for --row or --column: --xy then dumps one trace of the 2D real matrix instead of the
  // displayed 1D region.
  bool xy_trace() const { return xy_row || xy_column; }

  // sim: the data set whose grid the calculated spectrum takes, its line width and shape, and
  // where the line list is copied.
  std::string data_path;
  // --width in Hz, greater than 0. Without it run_sim takes the run's linewidth option.
  std::optional<double> width;  // Hz
  // --shape. Stays lorentzian unless --shape says gauss or gaussian.
  LineShape shape = LineShape::lorentzian;
  // --trans: after a full simulation, run_sim copies the line list here unless this is the same
  // file.
  std::string trans_file;
  bool dry_run = false;  // sim: the parameters and the basis only
  // sim --dnmr / --mexico: the exchange program to run, the K(1,2) that replaces the file's, and
  // the grid without a data set (also for the spin simulation).
  std::optional<DynamicProgram> dynamic;
  // --k12, from 0 to 1e7; accepted only with --dnmr or --mexico and passed to run_dynamic_sim.
  std::optional<double> k12;
  // --grid, decoded by parse_cli_grid. It is refused together with --data, because a data set
  // brings its own grid.
  std::optional<CliGrid> grid;

  // True when any measuring step was asked for. On 1D data these run before the output files; on
  // 2D data measure_and_write refuses them.
  bool measuring() const { return calibration || pick || !integral_regions.empty(); }
  // Steps that read the displayed region.
  bool uses_region() const { return pick || region || !xy_file.empty() || !plot_file.empty(); }
  // True when measure_and_write has output work; run_processing calls it when this or measuring()
  // holds.
  bool output() const
  {
    return units || plot_size || title || region || !xy_file.empty() || !plot_file.empty() || !jdx_file.empty() || map_options();
  }
  // Options that only process takes (--plot is shared with sim).
  bool process_only(bool any_values) const
  {
    // Any_values is true when any measuring or map option was given at all, so every option
    // decode_measuring handles (--region-f1, --row, --floor ... included) counts as process-only.
    // A bare --xy is allowed with sim.
    return measuring() || units || plot_size || title || region || (!xy_file.empty() && command != "sim") || any_values ||
           !peaks_file.empty() || !integrals_file.empty() || map_options() || xy_trace();
  }
};

// "A<separator>B" with two numbers; nullopt for anything else.
std::optional<std::pair<double, double>> parse_pair(std::string_view text, char separator)
{
  // The second number may be negative, so split at the first separator after the first character.
  const auto at = text.find(separator, 1);
  // Example: '-3:-5' splits at index 2 into -3 and -5. ':5' finds no separator after the first
  // character and gives nullopt.
  if (at == std::string_view::npos) return std::nullopt;
  const auto a = parse_number(text.substr(0, at));
  const auto b = parse_number(text.substr(at + 1));
  // If either half fails to parse, the whole pair is refused.
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

// "LEFT:RIGHT" in ppm; a region must have a width.
std::optional<std::pair<double, double>> parse_region(std::string_view text)
{
  const auto pair = parse_pair(text, ':');
  // Equal ends such as '7:7' are refused. The ends keep the order typed; the code that uses a
  // region takes max and min itself.
  if (!pair || pair->first == pair->second) return std::nullopt;
  return pair;
}

// One plot side in cm: at least 0.01 mm, and no more than page units can hold.
bool plot_side(double cm)
{
  // 0.001 cm is 0.01 mm. A NaN side fails both comparisons and is refused.
  return cm >= 0.001 && cm <= 2.0e6;
}

// Checks and decodes the values of the measuring and output options; false with error set.
bool decode_measuring(Options& o, const std::vector<std::pair<std::string, std::string>>& values, std::string& error)
{
  // Options are decoded in the order given. A repeated option overwrites the earlier value, and
  // --integrate clears its list first. The first bad value sets error and returns false.
  for (const auto& [option, text] : values) {
    if (option == "--calibrate") {
      o.calibration = parse_pair(text, '=');
      if (!o.calibration) error = "--calibrate needs MEASURED_PPM=TRUE_PPM, not '" + text + "'";
    } else if (option == "--region") {
      o.region = parse_region(text);
      if (!o.region) error = "--region needs LEFT_PPM:RIGHT_PPM (two different numbers), not '" + text + "'";
    } else if (option == "--integrate") {
      // A later --integrate replaces the regions of an earlier one; it does not add to them.
      o.integral_regions.clear();
      std::string_view rest = text;
      // Walks the comma-separated list: '7.3:7.1,3.9:3.7' gives two regions. An empty item, as
      // from a trailing comma, fails parse_region and refuses the whole option.
      while (error.empty()) {
        const auto comma = rest.find(',');
        const auto region = parse_region(rest.substr(0, comma));
        if (!region) {
          error = "--integrate needs LEFT_PPM:RIGHT_PPM,... (two different numbers each), not '" + text + "'";
          break;
        }
        o.integral_regions.push_back(*region);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (option == "--pick-min") {
      o.pick_minimum = parse_number(text);
      // The fraction must lie between 0 and 1; both ends themselves are accepted.
      if (!o.pick_minimum || *o.pick_minimum < 0.0 || *o.pick_minimum > 1.0)
        error = "--pick-min needs a fraction from 0 to 1, not '" + text + "'";
    } else if (option == "--integral-ref") {
      o.integral_reference = parse_number(text);
      // A zero reference would make every scaled value infinite.
      if (!o.integral_reference || *o.integral_reference == 0.0)
        error = "--integral-ref needs a number other than 0, not '" + text + "'";
    } else if (option == "--units") {
      // Case-insensitive, so 'PPM' and 'Hz' both match. ppm is stored as units code 3 and hz as 0,
      // the values apply_plot_settings puts into DisplayUnits.
      std::string lower;
      for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "ppm") o.units = 3;
      else if (lower == "hz") o.units = 0;
      else error = "--units needs ppm or hz, not '" + text + "'";
    } else if (option == "--region-f1") {
      o.region_f1 = parse_region(text);
      if (!o.region_f1) error = "--region-f1 needs LEFT_PPM:RIGHT_PPM (two different numbers), not '" + text + "'";
    } else if (option == "--levels") {
      // Case-sensitive, unlike --units.
      if (text == "pos") o.contour_sign = contour_positive_only;
      else if (text == "posneg") o.contour_sign = contour_positive_negative;
      else error = "--levels needs pos or posneg, not '" + text + "'";
    } else if (option == "--floor") {
      o.floor = parse_number(text);
      // Levels are 32-bit matrix values.
      if (!o.floor || !(*o.floor > 0.0) || *o.floor > 2147483647.0)
        error = "--floor needs a level greater than 0 (matrix units), not '" + text + "'";
    } else if (option == "--row" || option == "--column") {
      // '3' gives 3. '3.5', '-1' and NaN are refused, and the upper limit keeps the number within
      // 32-bit range. The conditional picks which optional receives the value.
      const auto n = parse_number(text);
      if (!n || !(*n >= 0.0) || *n != std::floor(*n) || *n > 2147483647.0)
        error = option + " needs a row or column number from 0, not '" + text + "'";
      else (option == "--row" ? o.xy_row : o.xy_column) = static_cast<long long>(*n);
    } else if (option == "--plot-size") {
      // 'x' is the separator, so '25x17' gives 25 cm by 17 cm; each side must pass plot_side.
      o.plot_size = parse_pair(text, 'x');
      if (!o.plot_size || !plot_side(o.plot_size->first) || !plot_side(o.plot_size->second))
        error = "--plot-size needs LENGTHxHEIGHT in cm (positive numbers, e.g. 25x17), not '" + text + "'";
    }
    // Stops at the first bad option, so error names that one.
    if (!error.empty()) return false;
  }
  // The rules between options follow, checked only after every value is decoded. The first rule
  // that fails sets error.
  if (o.process_only(!values.empty()) && o.command != "process") {
    error = "--calibrate, --pick, --region, --peaks, --integrate, --integral-ref, --integrals, --units, "
            "--plot-size, --title, --xy, --region-f1, --levels, --fine, --image and --floor belong to process";
    return false;
  }
  if (!o.jdx_file.empty() && o.command != "process") {
    error = "--jdx belongs to process";
    return false;
  }
  if (o.jdx_full && o.jdx_file.empty()) {
    error = "--jdx-full needs --jdx";
    return false;
  }
  // --plot is shared: sim draws the calculated spectrum, process draws the 1D or 2D page.
  if (!o.plot_file.empty() && o.command != "process" && o.command != "sim") {
    error = "--plot belongs to process and sim";
    return false;
  }
  if (o.pick_minimum && !o.pick) {
    error = "--pick-min needs --pick";
    return false;
  }
  if ((o.units || o.plot_size || o.title) && o.plot_file.empty()) {
    error = "--units, --plot-size and --title need --plot";
    return false;
  }
  if (o.xy_trace() && o.xy_file.empty()) {
    error = "--row and --column need --xy";
    return false;
  }
  if (o.xy_row && o.xy_column) {
    error = "--xy takes either --row or --column, not both";
    return false;
  }
  // Map options without --plot are allowed in one case: --region-f1 is the only map option given,
  // and it comes with --xy --column. write_2d_outputs then sets the F1 region before dumping the
  // column.
  if (o.map_options() && o.plot_file.empty() && !(o.region_f1 && !o.contour_sign && !o.fine && !o.image && !o.floor && o.xy_column)) {
    error = "--region-f1, --levels, --fine, --image and --floor need --plot (--region-f1 also goes with --xy --column)";
    return false;
  }
  if (!o.peaks_file.empty() && !o.pick) {
    error = "--peaks needs --pick";
    return false;
  }
  if ((o.integral_reference || !o.integrals_file.empty()) && o.integral_regions.empty()) {
    error = "--integral-ref and --integrals need --integrate";
    return false;
  }
  return true;
}

// Checks and decodes --width and --shape; false with error set.
bool decode_sim(Options& o, const std::vector<std::pair<std::string, std::string>>& values, std::string& error)
{
  // Unlike decode_measuring, each bad value returns at once. A repeated option overwrites the
  // earlier value.
  for (const auto& [option, text] : values) {
    if (option == "--width") {
      o.width = parse_number(text);
      if (!o.width || !(*o.width > 0.0)) {
        error = "--width needs a line width in Hz greater than 0, not '" + text + "'";
        return false;
      }
    } else if (option == "--k12") {
      o.k12 = parse_number(text);
      // The negated range test also refuses NaN.
      if (!o.k12 || !(*o.k12 >= 0.0 && *o.k12 <= 1e7)) {
        error = "--k12 needs a rate constant from 0 to 1e7 1/s, not '" + text + "'";
        return false;
      }
    } else if (option == "--grid") {
      o.grid = parse_cli_grid(text);
      if (!o.grid) {
        error = "--grid needs LEFT_HZ:RIGHT_HZ:POINTS (LEFT above RIGHT, 2 to 16777216 points), not '" + text + "'";
        return false;
      }
    } else if (option == "--shape") {
      std::string lower;
      for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Case-insensitive, and both the short and long spellings are accepted.
      if (lower == "lorentz" || lower == "lorentzian") {
        o.shape = LineShape::lorentzian;
      } else if (lower == "gauss" || lower == "gaussian") {
        o.shape = LineShape::gaussian;
      } else {
        error = "--shape needs lorentz or gauss, not '" + text + "'";
        return false;
      }
    }
  }
  // Rules between the sim options, checked after all values are decoded.
  if (o.k12 && !o.dynamic) {
    error = "--k12 needs --dnmr or --mexico";
    return false;
  }
  if (o.grid && !o.data_path.empty()) {
    error = "--grid is for a run without --data (the data set gives the grid)";
    return false;
  }
  // The exchange branch of run_sim computes its own spectrum, so --width and --trans apply only to
  // the spin simulation.
  if (o.dynamic && (o.width || !o.trans_file.empty())) {
    error = "--width and --trans belong to the spin simulation, not to --dnmr or --mexico";
    return false;
  }
  return true;
}

// Walks the arguments once. Flags set fields, value options take the next argument, and words not
// starting with '-' are positional wherever they stand. It returns nullopt with error set at the
// first problem, and run_cli prints that error with the usage text.
std::optional<Options> parse(const std::vector<std::string>& args, std::string& error)
{
  Options o;
  std::vector<std::string> positional;
  // Kept as raw option/text pairs, because which of them are allowed depends on the command, which
  // may come after them.
  std::vector<std::pair<std::string, std::string>> measuring_values;  // decoded once the command is known
  std::vector<std::pair<std::string, std::string>> sim_values;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    // Takes the next argument as the value and moves i past it. A value starting with '-', as in
    // '--floor -1', is therefore read as a value and not as an option.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--format") {
      if (!value(o.format)) return std::nullopt;
    } else if (a == "--workdir") {
      if (!value(o.workdir)) return std::nullopt;
    } else if (a == "--block") {
      // --block: from_chars must consume the whole text as a decimal integer, so '2x', ' 2' and
      // '+2' fail, as do 0 and negative numbers.
      std::string value_text;
      if (!value(value_text)) return std::nullopt;
      std::int32_t n = 0;
      const char* end = value_text.data() + value_text.size();
      const auto [ptr, ec] = std::from_chars(value_text.data(), end, n);
      if (ec != std::errc() || ptr != end || n < 1) {
        error = "--block needs a block number of 1 or more, not '" + value_text + "'";
        return std::nullopt;
      }
      o.block = n;
    } else if (a == "--threads") {
      // --threads: the same strict parse as --block, except that 0 is allowed.
      std::string value_text;
      if (!value(value_text)) return std::nullopt;
      std::int32_t n = 0;
      const char* end = value_text.data() + value_text.size();
      const auto [ptr, ec] = std::from_chars(value_text.data(), end, n);
      if (ec != std::errc() || ptr != end || n < 0) {
        error = "--threads needs a thread count of 0 (one per core) or more, not '" + value_text + "'";
        return std::nullopt;
      }
      o.threads = n;
    } else if (a == "--settings") {
      if (!value(o.settings)) return std::nullopt;
    } else if (a == "--cmd") {
      std::string value_text;
      if (!value(value_text)) return std::nullopt;
      o.commands.push_back(value_text);
    } else if (a == "--2d") {
      std::string value_text;
      // Steps from repeated --2d options accumulate, in order; an unknown step word makes it a
      // usage error.
      if (!value(value_text) || !parse_2d_steps(value_text, o.steps_2d, error)) return std::nullopt;
    } else if (a == "--param") {
      std::string value_text;
      if (!value(value_text)) return std::nullopt;
      // parse_param_assignment checks the name and the value now, so a bad --param is a usage
      // error before anything is opened.
      const auto assignment = parse_param_assignment(value_text, error);
      if (!assignment) return std::nullopt;
      o.params.push_back(*assignment);
    } else if (a == "--no-autosave") {
      o.no_autosave = true;
    } else if (a == "--pick") {
      o.pick = true;
    } else if (a == "--peaks") {
      if (!value(o.peaks_file)) return std::nullopt;
    } else if (a == "--integrals") {
      if (!value(o.integrals_file)) return std::nullopt;
    } else if (a == "--xy") {
      if (!value(o.xy_file)) return std::nullopt;
    } else if (a == "--jdx") {
      if (!value(o.jdx_file)) return std::nullopt;
    } else if (a == "--jdx-full") {
      o.jdx_full = true;
    } else if (a == "--plot") {
      if (!value(o.plot_file)) return std::nullopt;
    } else if (a == "--title") {
      std::string value_text;
      if (!value(value_text)) return std::nullopt;
      o.title = value_text;
    } else if (a == "--calibrate" || a == "--region" || a == "--pick-min" || a == "--integrate" ||
               a == "--integral-ref" || a == "--units" || a == "--plot-size" || a == "--region-f1" ||
               a == "--levels" || a == "--floor" || a == "--row" || a == "--column") {
      std::string value_text;
      if (!value(value_text)) return std::nullopt;
      // Decoded later by decode_measuring, once the command is known.
      measuring_values.emplace_back(a, value_text);
    } else if (a == "--data") {
      if (!value(o.data_path)) return std::nullopt;
    } else if (a == "--trans") {
      if (!value(o.trans_file)) return std::nullopt;
    } else if (a == "--dnmr" || a == "--mexico") {
      const auto program = a == "--dnmr" ? DynamicProgram::dnmr3 : DynamicProgram::mexico;
      // Repeating the same option is accepted; giving both is refused.
      if (o.dynamic && *o.dynamic != program) {
        error = "--dnmr and --mexico exclude each other";
        return std::nullopt;
      }
      o.dynamic = program;
    } else if (a == "--width" || a == "--shape" || a == "--k12" || a == "--grid") {
      std::string value_text;
      if (!value(value_text)) return std::nullopt;
      // Decoded later by decode_sim, and only when the command is sim.
      sim_values.emplace_back(a, value_text);
    } else if (a == "--fine") {
      o.fine = true;
    } else if (a == "--image") {
      o.image = true;
    } else if (a == "--dry-run") {
      o.dry_run = true;
    } else if (a == "--no") {
      o.answer_yes = false;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      positional.push_back(a);
    }
  }
  // --help wins over every other check, even an unknown command or a missing path.
  if (o.help) return o;
  if (positional.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  // The first positional word is the command; the rest are paths.
  o.command = positional[0];
  if (o.command != "info" && o.command != "example" && o.command != "process" && o.command != "shell" &&
      o.command != "sim" && o.command != "params") {
    error = "unknown command " + o.command;
    return std::nullopt;
  }
  // Per-command rules follow; each refuses an option given to a command it does not belong to.
  const bool sim = o.command == "sim";
  if ((!o.commands.empty() || o.no_autosave) && o.command != "process" && o.command != "shell" &&
      !(sim && !o.data_path.empty())) {
    error = "--cmd and --no-autosave belong to process and shell, and to sim with --data";
    return std::nullopt;
  }
  if (!o.steps_2d.empty() && o.command != "process") {
    error = "--2d belongs to process";
    return std::nullopt;
  }
  if (o.threads && o.command != "process") {
    error = "--threads belongs to process";
    return std::nullopt;
  }
  if (!o.params.empty() && o.command != "process" && o.command != "shell" && o.command != "params" &&
      !(sim && !o.data_path.empty())) {
    error = "--param belongs to process, shell and params, and to sim with --data";
    return std::nullopt;
  }
  // Sim-only options given to any other command are refused.
  if (!sim && (!o.data_path.empty() || !o.trans_file.empty() || !sim_values.empty() || o.dry_run || o.dynamic)) {
    error = "--data, --width, --shape, --trans, --dry-run, --dnmr, --mexico, --k12 and --grid belong to sim";
    return std::nullopt;
  }
  // A dry run computes no spectrum, so every option about a spectrum or its output is refused.
  if (o.dry_run && (!o.data_path.empty() || !o.trans_file.empty() || !sim_values.empty() || !o.plot_file.empty() ||
                    o.dynamic || (!o.xy_file.empty() && sim))) {
    error = "--dry-run calculates no spectrum: it takes none of --data, --width, --shape, --plot, --xy, --trans, --dnmr, "
            "--mexico, --k12 and --grid";
    return std::nullopt;
  }
  // Path counts: sim takes none, params takes zero or one, and the other commands exactly one.
  if (sim) {
    // The spin system is read from the working folder; a data set comes with --data.
    if (positional.size() != 1) {
      error = "sim takes no path (it reads spin_system in the working folder; give a data set with --data)";
      return std::nullopt;
    }
    if (!decode_sim(o, sim_values, error)) return std::nullopt;
  } else if (o.command == "params") {
    // The start-up values, or those of a data set.
    if (positional.size() > 2) {
      error = "params takes at most one path";
      return std::nullopt;
    }
    if (positional.size() == 2) o.path = positional[1];
  } else {
    if (positional.size() != 2) {
      error = o.command + " takes exactly one path";
      return std::nullopt;
    }
    o.path = positional[1];
  }
  // The format name is checked here so that an unknown one is a usage error; Session converts it
  // again when it starts the run.
  if (!o.format.empty() && format_code(o.format) < 0) {
    error = "unknown format " + o.format;
    return std::nullopt;
  }
  // Measuring and output values come last, because their rules depend on the command and on the
  // other options.
  if (!decode_measuring(o, measuring_values, error)) return std::nullopt;
  return o;
}

// One table row per parameter, with the four records F2Data, F2Proc, F1Data and F1Proc as columns.
// Each row helper takes a getter and prints the field as a %g double, an int or a string.
void print_record_table(const DataSet& d, std::FILE* out)
{
  const ParamRecord* r[4] = {&d.F2Data, &d.F2Proc, &d.F1Data, &d.F1Proc};
  std::fprintf(out, "%-10s %20s %20s %20s %20s\n", "parameter", "F2Data", "F2Proc", "F1Data", "F1Proc");
  auto row_d = [&](const char* name, auto get) {
    std::fprintf(out, "%-10s", name);
    // The cast gives printf a double whatever the type of the field the getter returns.
    for (auto* p : r) std::fprintf(out, " %20.10g", static_cast<double>(get(*p)));
    std::fprintf(out, "\n");
  };
  auto row_i = [&](const char* name, auto get) {
    std::fprintf(out, "%-10s", name);
    for (auto* p : r) std::fprintf(out, " %20d", static_cast<int>(get(*p)));
    std::fprintf(out, "\n");
  };
  auto row_s = [&](const char* name, auto get) {
    std::fprintf(out, "%-10s", name);
    for (auto* p : r) std::fprintf(out, " %20s", get(*p).c_str());
    std::fprintf(out, "\n");
  };
  row_d("SF", [](const ParamRecord& p) { return p.SF; });
  row_d("SFO1", [](const ParamRecord& p) { return p.SFO1; });
  row_d("SW", [](const ParamRecord& p) { return p.SW; });
  row_d("OFFSET", [](const ParamRecord& p) { return p.OFFSET; });
  row_i("TD", [](const ParamRecord& p) { return p.TD; });
  row_i("SI", [](const ParamRecord& p) { return p.SI; });
  row_d("LB", [](const ParamRecord& p) { return p.LB; });
  row_d("GB", [](const ParamRecord& p) { return p.GB; });
  row_i("WDW", [](const ParamRecord& p) { return p.WDW; });
  row_d("PHC0", [](const ParamRecord& p) { return p.PHC0; });
  row_d("PHC1", [](const ParamRecord& p) { return p.PHC1; });
  row_i("PH_mod", [](const ParamRecord& p) { return p.PH_mod; });
  row_d("SSB", [](const ParamRecord& p) { return p.SSB; });
  row_i("NS", [](const ParamRecord& p) { return p.NS; });
  row_i("DECIM", [](const ParamRecord& p) { return p.DECIM; });
  row_i("DSPFVS", [](const ParamRecord& p) { return p.DSPFVS; });
  row_d("GRPDLY", [](const ParamRecord& p) { return p.GRPDLY; });
  row_i("BYTORDA", [](const ParamRecord& p) { return p.BYTORDA; });
  row_i("AQ_mod", [](const ParamRecord& p) { return p.AQ_mod; });
  row_i("DIGMOD", [](const ParamRecord& p) { return p.DIGMOD; });
  row_i("DTYPA", [](const ParamRecord& p) { return p.DTYPA; });
  row_i("MC2", [](const ParamRecord& p) { return p.MC2; });
  row_s("NUC1", [](const ParamRecord& p) { return p.NUC1; });
  row_s("INSTRUM", [](const ParamRecord& p) { return p.INSTRUM; });
}

// The element type of the raw values, for raw FIDs and raw 2D rows alike.
template <typename Raw>
const char* raw_type(const Raw& f)
{
  // Checks the four element buffers in this order and names the first one present; 'none' when no
  // raw data is loaded.
  if (f.i32.present()) return "int32";
  if (f.i16.present()) return "int16";
  if (f.f64.present()) return "float64";
  if (f.f32.present()) return "float32";
  return "none";
}

// Without a window the program draws for a virtual view of this size, so that the vertical
// scale set on loading and the printed page agree.
constexpr double virtual_view_width = 1200.0;
// Session sets both before loading, so the vertical scales and the plot fractions used later, such
// as those in write_sim_plot, work on 800 units of height.
constexpr double virtual_view_height = 800.0;

// The program's state for one run: console platform, settings and the workspace.
struct Session {
  // Members are built in declaration order, and ws takes the platform and store, so platform and
  // store must stay declared before ws.
  ConsolePlatform platform;
  SettingsStore store;
  Workspace ws;

  // Registers the readers and the 2D steps before anything is opened, sets the virtual view, and
  // loads the start-up settings. It then applies the command-line values, so --format, --block,
  // --no-autosave and --threads override the settings.
  Session(const Options& o, std::FILE* err, const std::filesystem::path& work_dir)
    : platform(o.answer_yes, err),
      store(o.settings.empty() ? SettingsStore::default_path() : std::filesystem::path(o.settings)),
      ws(platform, store, work_dir)
  {
    register_readers(ws.loaders);
    register_jcamp_readers(ws.loaders);
    register_2d_steps(ws.loaders);
    ws.display.view_width = virtual_view_width;
    ws.display.view_height = virtual_view_height;
    load_startup_settings(ws);
    // format_code cannot return -1 here, because parse has already refused unknown names.
    if (!o.format.empty()) {
      ws.data.DataFormat = static_cast<std::uint16_t>(format_code(o.format));
      ws.data.format_forced = true;
    }
    if (o.block) ws.data.varian_block = *o.block;
    if (o.no_autosave) ws.live.auto_save = 0;
    if (o.threads) ws.live.threads = *o.threads;
  }
};

std::optional<std::filesystem::path> working_folder(const Options& o, std::FILE* err)
{
  // Without --workdir the current folder is used. A folder that is missing or not a directory is
  // reported, and every caller then exits with 2.
  const std::filesystem::path work_dir = o.workdir.empty() ? std::filesystem::current_path() : std::filesystem::path(o.workdir);
  std::error_code ec;
  if (!std::filesystem::is_directory(work_dir, ec)) {
    std::fprintf(err, "error: working folder %s does not exist\n", work_dir.c_str());
    return std::nullopt;
  }
  return work_dir;
}

int run_info(const Options& o, std::FILE* out, std::FILE* err)
{
  const auto work_dir = working_folder(o, err);
  if (!work_dir) return 2;
  Session s(o, err, *work_dir);
  // The information is printed even when opening failed, showing whatever was read; the exit
  // status is then 1.
  const int loaded = open_document(s.ws, o.path);
  print_info(s.ws, out);
  return loaded ? 0 : 1;
}

// The --param values over what the opened data set brought, before any command word; false,
// reported as a usage error, when together they break a rule between parameters.
bool apply_params(const Options& o, Workspace& ws, std::FILE* err)
{
  if (o.params.empty()) return true;
  // Every assignment is applied before the rules are checked, so a rule between two parameters is
  // judged on the combined result rather than on each value alone.
  for (const auto& a : o.params) apply_param(ws, a);
  const auto broken = param_rule_error(ws);
  if (broken.empty()) return true;
  std::fprintf(err, "veltrosan-cli: --param: %s\n", broken.c_str());
  return false;
}

int run_params(const Options& o, std::FILE* out, std::FILE* err)
{
  const auto work_dir = working_folder(o, err);
  if (!work_dir) return 2;
  Session s(o, err, *work_dir);
  // Without a path the listing shows the start-up values. A path that fails to open exits with 1
  // before any listing.
  if (!o.path.empty() && !open_document(s.ws, o.path)) return 1;
  if (!apply_params(o, s.ws, err)) return 2;
  std::fputs(param_listing(s.ws).c_str(), out);
  return 0;
}

// Runs one line through the command interpreter; false when its operation was abandoned.
bool run_command(Router& router, std::string_view line)
{
  // Only a failed status counts as abandoned; every other status lets the run go on.
  return apply_command_line(router, line).status != RunStatus::failed;
}

// Reads one line of any length, keeping at most a few thousand characters of it (the
// interpreter looks at far fewer); false at the end of the input.
bool read_line(std::FILE* in, std::string& line)
{
  // Characters past 4096 are still read and dropped, so the next call starts on the next line.
  constexpr std::size_t keep = 4096;
  line.clear();
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < keep) line += static_cast<char>(c);
  }
  // A carriage return before the newline, from CRLF input, is removed.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // True when anything was read, even an empty line, and a last line without a newline is still
  // returned. False comes only at end of input with nothing read.
  return any;
}

// Each ';'-separated item of --cmd is one line of the command window; false when any was abandoned.
bool run_command_words(Router& router, const std::vector<std::string>& commands)
{
  bool all_ran = true;
  for (const auto& text : commands) {
    std::size_t start = 0;
    // Splits at ';' without trimming: 'lb 0.3; si 65536' runs 'lb 0.3' and ' si 65536'. Empty
    // items from ';;' or a trailing ';' are passed on as well. Every item runs even after one
    // fails.
    while (start <= text.size()) {
      std::size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      all_ran &= run_command(router, std::string_view(text).substr(start, end - start));
      start = end + 1;
    }
  }
  return all_ran;
}

// The tallest integral curve of a written plot rises this part of the view height: the command
// line has no "*2" and "/2".
constexpr double integral_curve_height = 0.25;

// The plot options of the command line, as the "Plot and MetaFile Parameters" dialog would
// store them.
void apply_plot_settings(const Options& o, Workspace& ws)
{
  // Only the plot size goes through the dialog's fields; units and title are set directly.
  if (o.plot_size) {
    auto fields = plot_options_fields(ws);
    fields.length_cm = o.plot_size->first;
    fields.height_cm = o.plot_size->second;
    // The dialog also stores the region it shows; the command line sets its own afterwards.
    const double left = ws.display.PlotLeftHz, right = ws.display.PlotRightHz;
    apply_plot_options(ws, fields);
    ws.display.PlotLeftHz = left;
    ws.display.PlotRightHz = right;
  }
  if (o.units) ws.display.DisplayUnits = *o.units;
  if (o.title) apply_plot_title(ws, *o.title);
}

// The printed 2D page of the processed matrix: the displayed regions, the contour settings of
// the command line, then the map. False without processed 2D data (reported).
// The X,Y dump of one row or column and the printed 2D page, over the displayed F2 x F1 region.
bool write_2d_outputs(const Options& o, Workspace& ws)
{
  auto& d = ws.data;
  auto& v = ws.display;
  // Without an RR matrix nothing is written; the message goes through the platform.
  if (!d.RR.present()) {
    ws.platform.message(Icon::error, "There is no 2D processed data");
    return false;
  }
  // The map is what is displayed: the plot dialog then keeps the room of the 2D axes.
  d.Display2D = 1;
  // Comes after Display2D is set, so the plot options are applied for the 2D map.
  apply_plot_settings(o, ws);
  // Sets one axis region. With a ppm pair, the larger end times SF becomes left and the smaller
  // right, so '2:8' and '8:2' agree (at SF 400: 3200 and 800 Hz). Without a pair it takes the full
  // width, from the left edge down by SW * SFO1 Hz.
  const auto set_region = [](const auto& ppm, double sf, double full_left, double full_right, double& left,
                             double& right) {
    left = ppm ? std::max(ppm->first, ppm->second) * sf : full_left;
    right = ppm ? std::min(ppm->first, ppm->second) * sf : full_right;
  };
  set_region(o.region, d.F2Data.SF, d.F2LeftHz, d.F2LeftHz - d.F2Data.SW * d.F2Data.SFO1, v.PlotLeftHz, v.PlotRightHz);
  set_region(o.region_f1, d.F1Data.SF, d.F1LeftHz, d.F1LeftHz - d.F1Data.SW * d.F1Data.SFO1, v.PlotF1LeftHz,
             v.PlotF1RightHz);
  v.RedrawRescale = 1;
  bool ok = true;
  // A dump result below 0 counts as a failure, but the plot is still attempted afterwards.
  if (o.xy_trace()) {
    const bool column = o.xy_column.has_value();
    ok &= dump_xy_trace(ws, o.xy_file, column ? RefAxis::f1 : RefAxis::f2, column ? *o.xy_column : *o.xy_row) >= 0;
  }
  // With only --xy and --row or --column, the contour settings are left as they are.
  if (o.plot_file.empty()) return ok;
  auto& c = ws.contours;
  // Setting the sign changes the level count, so the levels are rebuilt from the data's peak and
  // noise.
  if (o.contour_sign) {
    // As the panel's sign buttons do: the level count of the sign, the levels rebuilt for it.
    set_contour_sign(c, *o.contour_sign);
    contour_levels_from_data(ws);
  }
  // Spacing, style and floor are set after the level rebuild, so the rebuild cannot undo the
  // floor. The cast to long long drops any fraction of the floor.
  if (o.fine) c.spacing = 1;
  if (o.image) c.style = contour_style_image;
  if (o.floor) set_floor(c, static_cast<long long>(*o.floor));
  // Success needs both the plot and any earlier dump.
  return write_plot_svg(ws, o.plot_file) == 1 && ok;
}

// Calibration, the displayed region, peak picking and integration after the command words,
// then the list files, the X,Y dump and the plot. False when a step failed (reported by the step).
bool measure_and_write(const Options& o, Router& router, std::FILE* err)
{
  Workspace& ws = router.workspace();
  auto& d = ws.data;
  auto& v = ws.display;
  // The 2D path is taken on 2D data with no measuring, when --xy is absent or comes with a trace,
  // and a plot or a trace is wanted. Everything else falls through to the checks below, which
  // refuse what 2D data cannot do.
  if (d.ProgramMode == 1 && !o.measuring() && (o.xy_file.empty() || o.xy_trace()) && (!o.plot_file.empty() || o.xy_trace()))
    return write_2d_outputs(o, ws);
  // A trace reaches this point only on 1D data, or on 2D data together with measuring.
  if (o.xy_trace()) {
    std::fprintf(err, "error: --row and --column pick a trace of 2D data\n");
    return false;
  }
  if (o.map_options()) {
    std::fprintf(err, "error: --region-f1, --levels, --fine, --image and --floor work on 2D data only\n");
    return false;
  }
  // On 2D data, --xy without --row or --column, or --region without --plot, ends here, as does any
  // measuring.
  if (d.ProgramMode == 1 && (o.measuring() || o.uses_region())) {
    if (o.measuring())
      std::fprintf(err, "error: --calibrate, --pick and --integrate work on 1D data only\n");
    else
      std::fprintf(err, "error: --xy on 2D data needs --row R or --column C, and --region goes with --plot or --xy\n");
    return false;
  }
  apply_plot_settings(o, ws);
  bool ok = true;
  // Calibration works through the cursor: one cursor at the measured ppm times SF, the typed value
  // read in ppm, then the cursor count and peak units put back. Example: --calibrate 7.30=7.26 at
  // SF 400 puts the cursor at 2920 Hz and asks for 7.26 ppm there.
  if (o.calibration) {
    // The point at the measured position takes the cursor; the value is typed in ppm.
    v.CursorCount = 1;
    v.Cursor2Hz = o.calibration->first * d.F2Data.SF;
    const auto units = ws.proc.peak_units;
    ws.proc.peak_units = units_ppm;
    ok &= calibrate_to(ws, o.calibration->second) == 1;
    ws.proc.peak_units = units;
    v.CursorCount = 0;
  }
  if (o.uses_region()) {
    // After the calibration, so that the region is read on the new axis.
    if (o.region) {
      v.PlotLeftHz = std::max(o.region->first, o.region->second) * d.F2Data.SF;
      v.PlotRightHz = std::min(o.region->first, o.region->second) * d.F2Data.SF;
    } else {
      v.PlotLeftHz = d.F2LeftHz;
      v.PlotRightHz = hz_of_point(d, static_cast<long long>(d.SpecRe.size()));
    }
    v.RedrawRescale = 1;
  }
  if (o.pick) {
    // --pick-min replaces the workspace's minimum only when given; otherwise its current value is
    // used.
    if (o.pick_minimum) ws.proc.peak_min_intensity = *o.pick_minimum;
    ok &= router.run(Action::pick_peaks_in_region) == RunStatus::done;
  }
  if (!o.integral_regions.empty()) {
    // Each region's ends are converted to Hz with SF, in the order given.
    for (const auto& [left, right] : o.integral_regions) append_integral(ws, left * d.F2Data.SF, right * d.F2Data.SF);
    // The first region is the reference: the cursor inside it selects it.
    const auto& first = o.integral_regions.front();
    ws.integrals.reference_value = o.integral_reference.value_or(1.0);
    v.CursorCount = 1;
    // The cursor at the middle of the first region picks that region as the reference: 7.3:7.1 at
    // SF 400 puts the cursor at 2880 Hz.
    v.Cursor2Hz = 0.5 * (first.first + first.second) * d.F2Data.SF;
    ok &= set_integral_reference(ws) == 1;
    v.CursorCount = 0;
    // Computed after the reference is set, so every value is scaled to it, and then kept.
    compute_integrals(ws);
    keep_integrals(ws);
  }
  // The list and data files come after measuring, so they hold the calibrated axis, the picked
  // peaks and the computed integrals. Each failure clears ok, but the remaining files are still
  // written.
  if (!o.peaks_file.empty()) ok &= write_peak_list(ws, o.peaks_file) >= 0;
  if (!o.integrals_file.empty()) ok &= write_integral_list(ws, o.integrals_file) >= 0;
  if (!o.xy_file.empty()) ok &= dump_xy(ws, std::filesystem::path(o.xy_file)) >= 0;
  // The two writers share a signature, so the conditional picks which one to call; only a result
  // above 0 counts as success.
  if (!o.jdx_file.empty()) ok &= (o.jdx_full ? write_jdx_full : write_jdx)(ws, o.jdx_file) > 0;
  if (!o.plot_file.empty()) {
    // Scales the integral curves so the tallest rises a quarter of the view height, 200 of the 800
    // virtual units. A factor of 0 or less keeps the current scale.
    const double k = integral_scale_to_fit(ws, integral_curve_height * v.view_height);
    if (k > 0.0) ws.integrals.curve_scale = k;
    ok &= write_plot_svg(ws, o.plot_file) == 1;
  }
  return ok;
}

// The picked peaks after the summary: slot number, ppm and intensity relative to the largest
// point, as the peak list shows them (empty and deleted slots are left out).
void print_peaks(const Workspace& ws, std::FILE* out)
{
  const auto& d = ws.data;
  // The points open to lookup: the spectrum's size limited by SI, or 0 when either is empty or SI
  // is negative.
  const auto n = static_cast<long long>(std::min(d.SpecRe.size(), static_cast<std::size_t>(std::max(d.F2Data.SI, 0))));
  // The slot count is clamped to the slot array, so a stray count can neither be negative nor run
  // past the array.
  const auto count = static_cast<std::size_t>(std::clamp<long long>(ws.peaks.count, 0, peak_slots));
  const auto slots = std::span<const double>(ws.peaks.hz.data(), count);
  // Slots holding 0, or values at or below -1e9, are not listed; the printed count uses the same
  // test.
  auto listed = [](double f) { return f != 0.0 && f > -1e9; };
  std::fprintf(out, "Peaks:             %td\n", std::count_if(slots.begin(), slots.end(), listed));
  std::fprintf(out, "   #          ppm    intensity\n");
  for (std::size_t k = 0; k < count; ++k) {
    const double f = slots[k];
    if (!listed(f)) continue;
    double value = 0.0;
    if (n > 0) {
      // The peak's Hz becomes a point index through trunc_point, clamped to the spectrum so that a
      // peak at an edge reads the first or last point.
      const long long point = std::clamp(trunc_point(d.F2LeftHz, d.F2HzPerPoint, f), 0LL, n - 1);
      value = d.SpecRe[static_cast<std::size_t>(point)];
    }
    // Relative to spectrum_max, and 0 when that is 0. The ppm is 0 when SF is 0, so neither
    // division can be by zero.
    const double relative = d.spectrum_max != 0.0 ? value / d.spectrum_max : 0.0;
    // Numbered by slot, so skipped slots leave gaps in the numbers.
    std::fprintf(out, "%4zu   %10.4f   %10.6f\n", k + 1, d.F2Data.SF != 0.0 ? f / d.F2Data.SF : 0.0, relative);
  }
}

// The integral regions after the summary, sorted as the integral list shows them.
void print_integrals(Workspace& ws, std::FILE* out)
{
  // Sorts and recomputes first, so the printed order and values match the integral list. The
  // numbers are consecutive among the regions shown.
  sort_integrals(ws.integrals);
  compute_integrals(ws);
  // When SF is 0 the divisor is 1, and the positions come out in Hz.
  const double sf = ws.data.F2Data.SF != 0.0 ? ws.data.F2Data.SF : 1.0;
  std::fprintf(out, "Integrals:\n");
  std::fprintf(out, "   #     start ppm     stop ppm        value\n");
  int number = 0;
  for (const auto& e : ws.integrals.entries) {
    if (!(e.start_hz > integral_deleted_limit)) continue;
    std::fprintf(out, "%4d   %10.4f   %10.4f   %10.4f\n", ++number, e.start_hz / sf, e.stop_hz / sf, e.scaled);
  }
}


// Runs process and shell: open, --param values, --cmd words, and in shell mode standard input line
// by line; then the --2d steps, measuring and output, and the summary. A failure after loading
// lets the later steps and the summary still run and only turns the exit status to 1.
int run_processing(const Options& o, std::FILE* in, std::FILE* out, std::FILE* err)
{
  const auto work_dir = working_folder(o, err);
  if (!work_dir) return 2;
  Session s(o, err, *work_dir);
  // Tecmag files decide nothing about 1D or 2D themselves: 2D steps ask for the 2D load.
  if (!o.steps_2d.empty() && s.ws.data.DataFormat == format_tecmag) s.ws.data.ProgramMode = 1;
  // A failed open ends the run with 1 before any parameter or command is applied.
  if (!open_document(s.ws, o.path)) return 1;
  if (!apply_params(o, s.ws, err)) return 2;

  Router router(s.ws);
  bool all_ran = run_command_words(router, o.commands);
  if (o.command == "shell") {
    // Shell mode opens the command window first, and after the input ends sends the window-closed
    // request, as closing the window would.
    router.open_window(ShellWindow::command_window);
    std::string line;
    while (read_line(in, line)) all_ran &= run_command(router, line);
    router.send(Message::LWIDCMDmsg, request::window_closed);
  }
  // The lambda makes run_2d_steps run each step through this router.
  if (!o.steps_2d.empty()) all_ran &= run_2d_steps(s.ws, o.steps_2d, [&](Action a) { return router.run(a); }, err);
  // measure_and_write runs only when an option asks for measuring or output.
  if (o.measuring() || o.output()) all_ran &= measure_and_write(o, router, err);
  // The summary shows the platform's last status line.
  print_summary(s.ws, s.platform.last_status(), out);
  if (o.pick) print_peaks(s.ws, out);
  if (!o.integral_regions.empty()) print_integrals(s.ws, out);
  return all_ran ? 0 : 1;
}

// The name a parameter listing gives a group: its name, or its number when it has none.
std::string group_label(const SpinSystem& s, int g)
{
  // g is used as an index without a check; print_sim_summary passes only group numbers already
  // checked by in_range.
  const auto& name = s.groups[static_cast<std::size_t>(g)].name;
  return name.empty() ? std::to_string(g) : name;
}

const char* shape_name(LineShape shape)
{
  // Any shape other than gaussian is printed as lorentz.
  return shape == LineShape::gaussian ? "gauss" : "lorentz";
}

// The plot of a simulation: the whole grid, the calculated trace lifted clear of the
// experimental one, as the Calc shift buttons would place it.
int write_sim_plot(Workspace& ws, const std::filesystem::path& file, bool with_data)
{
  auto& d = ws.data;
  auto& v = ws.display;
  // Always the whole grid: from the left edge to the point at index SI - 1, with SI taken as at
  // least 1.
  v.PlotLeftHz = d.F2LeftHz;
  v.PlotRightHz = hz_of_point(d, static_cast<long long>(std::max(d.F2Data.SI, 1) - 1));
  v.RedrawRescale = 1;
  if (with_data) {
    // The calculated trace stands on its own base line a gap above the tallest experimental
    // point. The experimental scale is the one set before any phasing, so a phased line may
    // rise higher than planned: it is brought down when the two would not fit under the title.
    const double calc_height = 0.28 * v.view_height;  // as show_calculated_spectrum scales it
    const double gap = 0.04 * v.view_height;
    const double title_room = 0.1 * v.view_height;
    const double room = (v.view_height - 20.0) - title_room - v.ExptOffset - gap - calc_height;
    std::int32_t highest = 0;
    const auto n = std::min(d.SpecRe.size(), static_cast<std::size_t>(std::max(d.F2Data.SI, 0)));
    // highest starts at 0, so only positive points count and an all-negative spectrum gives a
    // height of 0.
    for (std::size_t k = 0; k < n; ++k) highest = std::max(highest, d.SpecRe[k]);
    double expt_height = highest * v.ExptScale;
    // When the tallest experimental point would rise above room, ExptScale shrinks by room /
    // height. With ExptOffset 0 and a height of 600 it is multiplied by 0.74 and the height
    // becomes 444, which puts SimOffset at 0 + 444 + 32 = 476.
    if (room > 0.0 && expt_height > room) {
      v.ExptScale *= room / expt_height;
      expt_height = room;
    }
    // Clamped to the view, so the calculated base line never leaves it.
    v.SimOffset = static_cast<std::int32_t>(std::clamp(v.ExptOffset + std::max(expt_height, 0.0) + gap, 0.0, v.view_height));
  } else {
    // There is no spectrometer frequency to make ppm of.
    v.DisplayUnits = 0;
    // Without a data set the spin system's title, when it has one, becomes the plot title.
    if (!ws.sim.title.empty()) apply_plot_title(ws, ws.sim.title);
  }
  v.ShowSimulated = 1;
  return write_plot_svg(ws, file);
}

// Runs the spin simulation or an exchange program on spin_system in the working folder. It can
// work on the grid of a 1D data set after that set's --param and --cmd words, and then writes the
// summary, the line list copy, the X,Y file and the plot as asked.
int run_sim(const Options& o, std::FILE* out, std::FILE* err)
{
  const auto work_dir = working_folder(o, err);
  if (!work_dir) return 2;
  Session s(o, err, *work_dir);
  Workspace& ws = s.ws;
  // The command line runs the NUMMRIT engine whatever simulation mode the settings hold; the
  // exchange mode would also rewrite the user's file.
  ws.data.SimMode = 0;

  const auto spin_path = *work_dir / "spin_system";
  std::error_code ec;
  // Checked before any data set is opened, so a missing file fails at once with 1.
  if (!std::filesystem::is_regular_file(spin_path, ec)) {
    std::fprintf(err, "error: no spin system file %s\n", spin_path.c_str());
    return 1;
  }

  if (!o.data_path.empty()) {
    if (!open_document(ws, o.data_path)) {
      std::fprintf(err, "error: cannot read the data set %s\n", o.data_path.c_str());
      return 1;
    }
    // The calculated spectrum is drawn on a 1D grid, so a data set that opens in 2D is refused.
    if (ws.data.ProgramMode == 1) {
      std::fprintf(err, "error: --data needs a 1D data set\n");
      return 1;
    }
    if (!apply_params(o, ws, err)) return 2;
    Router router(ws);
    // Any abandoned command word stops the run before anything is simulated.
    if (!run_command_words(router, o.commands)) {
      std::fprintf(err, "error: a --cmd command was abandoned; nothing simulated\n");
      return 1;
    }
  }

  if (o.dynamic) {
    // The exchange branch has its own runner; the X,Y file and the plot follow only when it
    // returns 0.
    if (run_dynamic_sim(ws, spin_path, *o.dynamic, o.k12, o.grid, out, err) != 0) return 1;
    bool ok = true;
    if (!o.xy_file.empty()) ok &= write_simulated_xy(ws.data, o.xy_file, err);
    if (!o.plot_file.empty()) ok &= write_sim_plot(ws, o.plot_file, !o.data_path.empty()) == 1;
    return ok ? 0 : 1;
  }

  // The file on disk is the input and stays as written: the engine reads it itself. Reading it
  // here first only tells whether a fit has anything to vary, as the desktop checks.
  if (read_spin_system(ws, spin_path, 1, 0) != 0) {
    // The file is read here only to learn the options and the varied parameters; the engine reads
    // it again itself.
    std::fprintf(err, "error: cannot read the spin system file %s\n", spin_path.c_str());
    return 1;
  }
  // An optimization with nothing to vary is refused with a warning and exit status 1, before
  // anything runs.
  if (settings_from_options(ws.sim.options).optimize && ws.sim.param_count == 0) {
    ws.platform.message(Icon::warning, "You have asked for an optimization,\n but there are no parameters selected to optimize!");
    return 1;
  }
  BlockStructure structure;
  // The dry run builds only the basis into structure; the full run writes sim_out.txt and the line
  // list.
  if ((o.dry_run ? simulate_basis_only(ws, structure) : simulate(ws)) != 0) {
    ws.platform.message(Icon::error, "Simulation returns an error");
    std::fprintf(err, "error: see %s\n", (*work_dir / "sim_out.txt").c_str());
    return 1;
  }
  if (o.dry_run) {
    // A dry run prints only the title, a note and the block structure, and ends with 0.
    std::fprintf(out, "Spin system:       %s\n", ws.sim.title.c_str());
    std::fprintf(out, "Dry run:           parameters and basis only; no transitions calculated, no line list written\n");
    std::fputs(block_structure_text(structure).c_str(), out);
    return 0;
  }

  // The line list sits in the working folder under the workspace's trans_file name.
  const auto trans_path = *work_dir / ws.trans_file;
  print_sim_summary(ws, out);
  std::fprintf(out, "Line list:         %s\n", trans_path.c_str());

  bool ok = true;
  if (!o.trans_file.empty()) {
    const std::filesystem::path target(o.trans_file);
    std::error_code copy_ec;
    // When --trans names the line list itself, no copy is made, so the file is never copied onto
    // itself.
    if (!std::filesystem::equivalent(trans_path, target, copy_ec))
      std::filesystem::copy_file(trans_path, target, std::filesystem::copy_options::overwrite_existing, copy_ec);
    // A copy error is reported, but the run goes on to the spectrum; the exit status becomes 1.
    if (copy_ec) {
      std::fprintf(err, "error: cannot copy the line list to %s: %s\n", target.c_str(), copy_ec.message().c_str());
      ok = false;
    }
  }

  // Without --data, --plot or --xy no spectrum is calculated: the summary and the line list are
  // the whole result.
  if (o.data_path.empty() && o.plot_file.empty() && o.xy_file.empty()) return ok ? 0 : 1;

  // --width takes precedence over the run's linewidth option. A linewidth from the file that is 0,
  // negative or not finite is caught here too.
  const double width = o.width.value_or(ws.sim.settings.linewidth);
  if (!(width > 0.0) || !std::isfinite(width)) {
    std::fprintf(err, "error: the line width must be greater than 0 Hz, not %g\n", width);
    return 1;
  }
  // Grid choice: --grid first; otherwise, without a data set, a grid spanning the lines; with a
  // data set, its own frequency grid stays.
  if (o.grid) {
    set_cli_grid(ws.data, *o.grid);
  } else if (o.data_path.empty()) {
    const auto lines = read_synthesis_lines(trans_path);
    if (!make_line_grid(ws.data, lines, width)) {
      std::fprintf(err, "error: the line list is empty: no calculated spectrum to draw\n");
      return 1;
    }
  }
  // Draws the calculated spectrum on the grid now held in ws.data and returns how many lines went
  // into it.
  const std::size_t drawn = show_calculated_spectrum(ws, width, o.shape);
  std::fprintf(out, "Calculated spectrum: %zu lines, width %g Hz (%s), %d points from %.4f to %.4f Hz\n", drawn, width,
               shape_name(o.shape), ws.data.F2Data.SI, ws.data.F2LeftHz,
               hz_of_point(ws.data, static_cast<long long>(std::max(ws.data.F2Data.SI, 1) - 1)));
  if (!o.xy_file.empty()) ok &= write_simulated_xy(ws.data, o.xy_file, err);
  if (!o.plot_file.empty()) ok &= write_sim_plot(ws, o.plot_file, !o.data_path.empty()) == 1;
  return ok ? 0 : 1;
}

int run_example(const Options& o, std::FILE* out, std::FILE* err)
{
  std::string error;
  // Writes the built-in data set under o.path; the reported file is DIR/1/fid.
  if (!write_example_data_set(o.path, error)) {
    std::fprintf(err, "error: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(out, "example data set written: %s\n", (std::filesystem::path(o.path) / "1" / "fid").c_str());
  return 0;
}

} // namespace

std::optional<std::pair<double, double>> parse_ppm_region(std::string_view text)
{
  // Makes parse_region available outside this file, with the same rules: two numbers and ends that
  // differ.
  return parse_region(text);
}

// Appends to out, so earlier steps stay. Example: 'f2; f1 ;' gives transform_f2 then transform_f1.
// The first unknown word stops parsing with the valid words listed; the steps before it are
// already appended.
bool parse_2d_steps(std::string_view text, std::vector<Action>& out, std::string& error)
{
  std::size_t start = 0;
  // start <= size lets a final empty item be seen and skipped; start = end + 1 then passes the
  // size and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const auto word = trimmed(text.substr(start, end - start));
    start = end + 1;
    // Items left empty by ';;' or a trailing ';' are skipped.
    if (word.empty()) continue;
    const auto* step = std::find_if(std::begin(steps_2d), std::end(steps_2d), [&](const Step2d& s) { return s.name == word; });
    if (step == std::end(steps_2d)) {
      error = "--2d: unknown step '" + std::string(word) + "' (" + step_names() + ")";
      return false;
    }
    out.push_back(step->action);
  }
  return true;
}

bool run_2d_steps(Workspace& ws, std::span<const Action> steps, const std::function<RunStatus(Action)>& run,
                  std::FILE* err)
{
  // The steps need 2D mode; on 1D data none of them runs.
  if (ws.data.ProgramMode != 1) {
    std::fprintf(err, "error: --2d needs a 2D data set (a Bruker ser file)\n");
    return false;
  }
  bool ok = true;
  // Every step runs even after one fails. The result is true only if all succeeded and an RR
  // matrix exists at the end.
  for (const Action a : steps) ok &= run(a) == RunStatus::done;
  return ok && ws.data.RR.present();
}

// Maps each --format name to its format constant. Names are case-sensitive, and anything else
// gives -1, which parse treats as a usage error.
int format_code(const std::string& name)
{
  if (name == "bruker") return format_bruker;
  if (name == "disnmr") return format_disnmr;
  if (name == "dismsl") return format_dismsl;
  if (name == "varian") return format_varian;
  if (name == "jeol") return format_jeol;
  if (name == "tecmag") return format_tecmag;
  if (name == "jcamp") return format_jcamp;
  if (name == "jdf") return format_jeol_delta;
  return -1;
}

namespace {

// The processed 2D matrices: sizes, the largest |RR| with its place, and the corner noise.
void print_2d_values(const Workspace& ws, std::FILE* out)
{
  const auto& d = ws.data;
  // Prints nothing without RR, so a summary of 1D data has no 2D lines.
  if (!d.RR.present()) return;
  std::fprintf(out, "2D matrices:       %zu x %zu (F1 x F2):%s%s%s%s\n", d.RR.rows(), d.RR.cols(), " RR",
               d.RI.present() ? " RI" : "", d.IR.present() ? " IR" : "", d.II.present() ? " II" : "");
  const auto all = d.RR.span();
  if (!all.empty() && d.RR.cols() > 0) {
    // A linear search for the largest absolute value that keeps the first one on ties. Widening to
    // long long lets the smallest int32 be negated without overflow.
    std::size_t best = 0;
    for (std::size_t i = 1; i < all.size(); ++i)
      if (std::llabs(static_cast<long long>(all[i])) > std::llabs(static_cast<long long>(all[best]))) best = i;
    // The flat index splits into row and column: with 1024 columns, index 5000 is row 4, column
    // 904. The Hz on each axis falls from its left edge by one step per point.
    const std::size_t row = best / d.RR.cols(), col = best % d.RR.cols();
    const double f1_hz = d.F1LeftHz - static_cast<double>(row) * d.F1HzPerPoint;
    const double f2_hz = d.F2LeftHz - static_cast<double>(col) * d.F2HzPerPoint;
    // The ppm on an axis is 0 when its SF is 0.
    std::fprintf(out, "2D peak:           %d at row %zu, column %zu: F1 %.4f ppm, F2 %.4f ppm\n", all[best], row, col,
                 d.F1Data.SF != 0.0 ? f1_hz / d.F1Data.SF : 0.0, d.F2Data.SF != 0.0 ? f2_hz / d.F2Data.SF : 0.0);
  }
  // The peak value and the noise come from the 2D kernels, measured over the whole RR matrix.
  std::fprintf(out, "2D peak value:     %d\n", max_abs_2d(d.RR.span()));
  std::fprintf(out, "2D noise value:    %d\n", noise_2d(d.RR));
}

} // namespace

// Prints what open_document left in the data set, whether or not loading succeeded: paths, format,
// mode, the raw data's type and size, the scales, the record table, the file's own parameters when
// any were read, the 2D values when RR exists, and the data type status.
void print_info(const Workspace& ws, std::FILE* out)
{
  const auto& d = ws.data;
  std::fprintf(out, "Data path:     %s\n", d.DataPath.c_str());
  std::fprintf(out, "Data folder:   %s\n", d.DataDir.c_str());
  std::fprintf(out, "Title:         %s\n", d.Title.c_str());
  std::fprintf(out, "Data format:   %s\n", format_text(d.DataFormat));
  std::fprintf(out, "Program mode:  %s\n", d.ProgramMode == 1 ? "2D" : "1D");
  std::fprintf(out, "PULPROG:       %s\n", d.PULPROG.c_str());
  std::fprintf(out, "AcqMode:       %d\n", d.AcqMode);
  // 2D data shows the shape of the raw rows, 1D data the length of the FID.
  if (d.ProgramMode == 1)
    std::fprintf(out, "Raw rows:      %zu x %zu values (%s)\n", d.raw_2d.rows(), d.raw_2d.cols(), raw_type(d.raw_2d));
  else
    std::fprintf(out, "Raw FID:       %zu values (%s)\n", d.raw_fid.size(), raw_type(d.raw_fid));
  std::fprintf(out, "Spectrum:      %zu points%s\n", d.SpecRe.size(), d.SpecRe.present() ? "" : " (none)");
  std::fprintf(out, "F2LeftHz:      %.6f\n", d.F2LeftHz);
  std::fprintf(out, "F2HzPerPoint:  %.9f\n", d.F2HzPerPoint);
  if (d.ProgramMode == 1) {
    std::fprintf(out, "F1LeftHz:      %.6f\n", d.F1LeftHz);
    std::fprintf(out, "F1HzPerPoint:  %.9f\n", d.F1HzPerPoint);
  }
  std::fprintf(out, "Sine shift:    F2 %g, F1 %g degrees\n", d.F2SineShift, d.F1SineShift);
  std::fprintf(out, "Noise level:   %d\n", d.noise_level);
  std::fprintf(out, "Maximum:       %.0f\n", d.spectrum_max);
  std::fprintf(out, "\n");
  print_record_table(d, out);
  if (!d.vendor_params.empty()) {
    std::fprintf(out, "\nParameters of the file, as read:\n");
    for (const auto& [name, value] : d.vendor_params) std::fprintf(out, "  %-12s %s\n", name.c_str(), value.c_str());
  }
  if (d.RR.present()) {
    std::fprintf(out, "\n");
    print_2d_values(ws, out);
  }
  std::fprintf(out, "\n%s\n", data_type_status(d).c_str());
}

void print_summary(const Workspace& ws, std::string_view status, std::FILE* out)
{
  const auto& d = ws.data;
  // The 2D lines come first, then the F2 values; on 1D data print_2d_values prints nothing.
  print_2d_values(ws, out);
  std::fprintf(out, "SI:                %d\n", d.F2Data.SI);
  std::fprintf(out, "PHC0 (F2Data):     %.3f\n", d.F2Data.PHC0);
  std::fprintf(out, "PHC1 (F2Data):     %.3f\n", d.F2Data.PHC1);
  std::fprintf(out, "Transform divisor: %g\n", ws.proc.transform_divisor);
  if (d.SpecRe.present() && d.SpecRe.size() > 0) {
    std::size_t best = 0;
    long long best_abs = -1;
    // A linear search for the largest absolute point that keeps the first index on ties. best_abs
    // starts at -1, so index 0 wins when every point is 0.
    for (std::size_t k = 0; k < d.SpecRe.size(); ++k) {
      const long long a = std::llabs(static_cast<long long>(d.SpecRe[k]));
      if (a > best_abs) {
        best_abs = a;
        best = k;
      }
    }
    const double hz = hz_of_point(d, static_cast<long long>(best));
    std::fprintf(out, "Largest point:     %d at index %zu, %.3f Hz, %.4f ppm\n", d.SpecRe[best], best, hz,
                 d.F2Data.SF != 0.0 ? hz / d.F2Data.SF : 0.0);
  } else {
    std::fprintf(out, "Largest point:     none (no spectrum)\n");
  }
  // status is a string_view and need not end in a null character, so its length is passed to
  // printf.
  std::fprintf(out, "Status:            %.*s\n", static_cast<int>(status.size()), status.data());
}

// Builds a grid for the synthesized lines. It returns false for no lines, a width that is not
// positive and finite, or a span that is not finite and positive.
bool make_line_grid(DataSet& d, std::span<const SynthesisLine> lines, double width_hz)
{
  if (lines.empty() || !(width_hz > 0.0) || !std::isfinite(width_hz)) return false;
  double low = lines.front().hz, high = lines.front().hz;
  for (const auto& l : lines) {
    low = std::min(low, l.hz);
    high = std::max(high, l.hz);
  }
  // The margin is line_grid_margin_widths widths, or 5% of the spread between the outermost lines
  // when that is larger: lines at 100 and 300 Hz give a margin of at least 10 Hz.
  const double margin = std::max(line_grid_margin_widths * width_hz, 0.05 * (high - low));
  const double left = high + margin;
  const double span = left - (low - margin);
  if (!std::isfinite(left) || !std::isfinite(span) || !(span > 0.0)) return false;
  // The points needed for line_grid_points_per_width points per line width across the span, plus
  // one for the far edge.
  const double wanted = span / (width_hz / line_grid_points_per_width) + 1.0;
  long long points = line_grid_min_points;
  while (points < wanted && points < line_grid_max_points) points *= 2;
  d.F2Data.SI = static_cast<std::int32_t>(points);
  d.F2LeftHz = left;
  // Dividing by points - 1 puts the first point at left and the last one at the low edge of the
  // span.
  d.F2HzPerPoint = span / static_cast<double>(points - 1);
  // The synthesis and the scales look over SW * SFO1 Hz from the left edge.
  if (!(d.F2Data.SFO1 > 0.0)) d.F2Data.SFO1 = 1.0;
  d.F2Data.SW = span / d.F2Data.SFO1;
  return true;
}

void print_sim_summary(const Workspace& ws, std::FILE* out)
{
  // Prints the transitions and the lines listed per species. After a fit it also prints the fit's
  // figures and, when parameters were fitted, each one with its standard error.
  const SpinModel& m = ws.sim;
  const SpinSystem& system = m.system();
  const SimRunSummary& run = m.last_run;
  std::fprintf(out, "Spin system:       %s\n", m.title.c_str());
  std::fprintf(out, "Transitions:       %d\n", run.transitions);
  const auto species = run_species_names(system);
  // Index 0 of listed is skipped. A species name labels each count where one exists, otherwise its
  // index does.
  for (std::size_t k = 1; k < run.listed.size(); ++k) {
    const std::string label = "Lines " + (k < species.size() && !species[k].empty() ? species[k] : std::to_string(k)) + ":";
    std::fprintf(out, "%-18s %d\n", label.c_str(), run.listed[k]);
  }
  if (!run.fitting) return;
  const FittedParameters& fit = m.fitted;
  std::fprintf(out, "Assigned:          %d\n", run.assigned);
  std::fprintf(out, "RMS:               %.6f Hz\n", fit.rms);
  std::fprintf(out, "Grouped RMS:       %.6f Hz\n", run.grouped_rms);
  std::fprintf(out, "Iterations:        %d\n", fit.iterations);
  std::fprintf(out, "Fit ended:         %s\n", fit.outcome.c_str());
  if (!fit.present) {
    std::fprintf(out, "Parameters:        none fitted\n");
    return;
  }
  std::fprintf(out, "Parameters:        value and standard error, Hz\n");
  // Map entries that name a group outside 1..max_groups are skipped; a shift uses only group1.
  auto in_range = [](int g) { return g >= 1 && g <= max_groups; };
  // Entry 0 of the map is skipped, as index 0 of the listed counts is.
  for (std::size_t k = 1; k < m.map.entries.size(); ++k) {
    const ParamMapEntry& e = m.map.entries[k];
    if (!in_range(e.group1) || (e.kind != ParamKind::shift && !in_range(e.group2))) continue;
    const auto a = static_cast<std::size_t>(e.group1), b = static_cast<std::size_t>(e.group2);
    std::string name;
    double value = 0.0, error = 0.0;
    switch (e.kind) {
    case ParamKind::shift:
      name = "shift(" + group_label(system, e.group1) + ")";
      value = fit.shift[a];
      error = fit.shift_error[a];
      break;
    case ParamKind::j:
      name = "J(" + group_label(system, e.group1) + "," + group_label(system, e.group2) + ")";
      value = fit.J[a][b];
      error = fit.J_error[a][b];
      break;
    case ParamKind::d:
      name = "D(" + group_label(system, e.group1) + "," + group_label(system, e.group2) + ")";
      value = fit.D[a][b];
      error = fit.D_error[a][b];
      break;
    }
    std::fprintf(out, "  %-22s %14.4f +/- %.4f\n", name.c_str(), value, error);
  }
}

// Parse errors print the message and the usage on err and return 2; --help prints the usage on out
// and returns 0. Otherwise one runner per command, with example as the remaining case because
// parse allows no other. A std::exception thrown by a runner is reported and gives 1.
int run_cli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, std::FILE* in)
{
  std::string error;
  const auto options = parse(args, error);
  if (!options) {
    std::fprintf(err, "veltrosan-cli: %s\n\n%s", error.c_str(), usage_text);
    return 2;
  }
  if (options->help) {
    std::fputs(usage_text, out);
    return 0;
  }
  try {
    if (options->command == "info") return run_info(*options, out, err);
    if (options->command == "process" || options->command == "shell") return run_processing(*options, in, out, err);
    if (options->command == "sim") return run_sim(*options, out, err);
    if (options->command == "params") return run_params(*options, out, err);
    return run_example(*options, out, err);
  } catch (const std::exception& e) {
    std::fprintf(err, "error: %s\n", e.what());
    return 1;
  }
}

} // namespace vt
