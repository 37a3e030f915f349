/*
 * Reads a Varian VNMR experiment. parse_procpar turns the procpar text file into a Procpar of
 * optional values: it matches the first token of each line against a fixed key table and takes the
 * second token of the line after it. apply_procpar converts those values into the data set's
 * Bruker-style records, frequency scale and sequence defaults. The fid readers open the file
 * through open_fid, decode its 32-byte header, and let varian_layout work out element type, block
 * stride and how many complete blocks the file size allows. read_varian_fid then reads one block
 * into the raw FID, while read_varian_fid_2d reads every held block as one grid row; procpar
 * should be applied first, since the layout takes its values per block from F2Data.TD, which np
 * sets.
 */
#include "import/varian_reader.h"

#include "import/binary_file.h"
#include "import/bruker_reader.h"

#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace vt {
namespace {

// Buffer size handed to LineReader for each procpar line.
constexpr std::size_t procpar_line_size = 4096;
// The same separators split header lines and value lines, so '=' and ':' count as blanks alongside
// tabs, commas and semicolons.
constexpr std::string_view delimiters = "= \t:;,";

// How a matched key's value is kept: real and integer are parsed, text is stored as written, and
// shown_only is never stored in Procpar but is still recorded as a vendor parameter by
// parse_procpar.
enum class Kind { real, integer, text, shown_only };

// One row of the key table. In every row only the member pointer that fits kind is set and the
// others stay nullptr, so store must only dereference the pointer its kind selects.
struct ProcparKey {
  std::string_view name;
  Kind kind;
  std::optional<double> Procpar::*real = nullptr;
  std::optional<std::int32_t> Procpar::*integer = nullptr;
  std::optional<std::string> Procpar::*text = nullptr;
};

using P = Procpar;

// Aggregate initialisation fills the pointers in the order real, integer, text, hence the nullptr
// placeholders in integer and text rows. Lookup is by exact, case-sensitive name.
constexpr std::array procpar_keys{
  ProcparKey{"sfrq", Kind::real, &P::sfrq},
  ProcparKey{"dfrq", Kind::real, &P::dfrq},
  ProcparKey{"dfrq2", Kind::real, &P::dfrq2},
  ProcparKey{"np", Kind::integer, nullptr, &P::np},
  ProcparKey{"ct", Kind::integer, nullptr, &P::ct},
  ProcparKey{"fn", Kind::integer, nullptr, &P::fn},
  ProcparKey{"fn1", Kind::integer, nullptr, &P::fn1},
  ProcparKey{"sw", Kind::real, &P::sw},
  ProcparKey{"sw1", Kind::real, &P::sw1},
  ProcparKey{"rfl", Kind::real, &P::rfl},
  ProcparKey{"rfp", Kind::real, &P::rfp},
  ProcparKey{"rfl1", Kind::real, &P::rfl1},
  ProcparKey{"rfp1", Kind::real, &P::rfp1},
  ProcparKey{"refsource1", Kind::text, nullptr, nullptr, &P::refsource1},
  ProcparKey{"seqfil", Kind::text, nullptr, nullptr, &P::seqfil},
  ProcparKey{"rp", Kind::real, &P::rp},
  ProcparKey{"lp", Kind::real, &P::lp},
  ProcparKey{"reffrq", Kind::shown_only},
  ProcparKey{"reffrq1", Kind::shown_only},
  ProcparKey{"tof", Kind::shown_only},
  ProcparKey{"phase", Kind::shown_only},
};

// Linear search; returns the first row whose name equals the token, or nullptr for any parameter
// the reader does not track.
const ProcparKey* find_key(std::string_view name)
{
  for (const auto& k : procpar_keys)
    if (k.name == name) return &k;
  return nullptr;
}

// A value that parse_bruker_double or parse_bruker_int rejects leaves the member as it was. For a
// duplicated name, the last parsable value wins.
void store(Procpar& p, const ProcparKey& key, std::string_view value)
{
  switch (key.kind) {
    case Kind::real:
      if (auto v = parse_bruker_double(value)) p.*key.real = *v;
      break;
    case Kind::integer:
      if (auto v = parse_bruker_int(value)) p.*key.integer = *v;
      break;
    // Text keeps the token as written, double quotes included, which is why the sequence and
    // refsource comparisons use quoted names.
    case Kind::text: p.*key.text = std::string(value); break;
    case Kind::shown_only: break;
  }
}

// The values of a value line after its count, as the user would read them: "1,2".
std::string shown_values(const std::vector<std::string_view>& tokens)
{
  std::string out;
  // Index 0 is skipped: tokens {"2", "1", "2"} give "1,2", and a line with only the count gives an
  // empty string.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (i > 1) out += ',';
    out += tokens[i];
  }
  return out;
}

// F1 in magnitude after sine bells, F2 not phased, no detection mode: the COSY and HMBC defaults.
void magnitude_defaults(Workspace& ws, double shift)
{
  // The shift goes to both sine-bell shifts (0 for the COSY group, 90 for gHMBC), and F1 reversal
  // is switched off.
  auto& d = ws.data;
  d.F1SineShift = d.F2SineShift = shift;
  d.F1Proc.WDW = d.F2Proc.WDW = 3;
  d.F1Proc.PH_mod = 2;
  d.F2Proc.PH_mod = 0;
  d.F1Proc.MC2 = 0;
  ws.proc.f1_reverse = false;
}

// Processing defaults for the 2D sequences whose name procpar gives.
void apply_sequence_defaults(Workspace& ws, const std::string& seqfil)
{
  // seqfil is compared with its quotes, so "\"gCOSY\"" matches but a bare gCOSY would not; an
  // unlisted sequence leaves every setting as it was.
  auto& d = ws.data;
  auto& f1 = d.F1Proc;
  auto& f2 = d.F2Proc;
  // True when seqfil equals any of the listed quoted names.
  const auto is = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return seqfil == n; });
  };
  if (is({"\"gCOSY\"", "\"COSY\"", "\"gCOSY45\""})) {
    magnitude_defaults(ws, 0.0);
  } else if (is({"\"gHSQC\"", "\"HSQC\"", "\"TOCSY\"", "\"gDQCOSY\"", "\"gNhsqc\""})) {
    // The HSQC and TOCSY group: both dimensions get a 90 sine shift and the same window, and F1 is
    // reversed unless gNhsqc undoes it below.
    d.F1SineShift = d.F2SineShift = 90.0;
    f1.WDW = f2.WDW = 4;
    f1.PH_mod = f2.PH_mod = 0;
    ws.proc.f1_reverse = true;
    // Only gHSQC and gNhsqc take MC2 5; HSQC, TOCSY and gDQCOSY take 3.
    const bool echo_antiecho = is({"\"gHSQC\"", "\"gNhsqc\""});
    f1.MC2 = echo_antiecho ? 5 : 3;
    // gNhsqc then overrides three of the group's settings: no F1 reversal, a zero-order F1 phase
    // of 90 and PH_mod 1.
    if (seqfil == "\"gNhsqc\"") {
      ws.proc.f1_reverse = false;
      f1.PHC0 = 90.0f;
      f1.PH_mod = 1;
    }
  }
  // Tested apart from the chain above; gHMBC gets the magnitude settings with a 90 shift.
  if (seqfil == "\"gHMBC\"") magnitude_defaults(ws, 90.0);
}

// Shows a refusal of the fid file and fails the read.
long long refuse(Workspace& ws, const std::string& text)
{
  // Always returns 0 so that readers reporting bytes read can write return refuse(...).
  ws.platform.message(Icon::error, text);
  return 0;
}

// The open file and its decoded header travel together; every later read seeks to an absolute
// offset, so the position left after the header does not matter.
struct OpenedFid {
  DataFile file;
  VarianFileHeader header;
};

// Opens the fid file and reads its header; nullopt after telling the user why not.
std::optional<OpenedFid> open_fid(Workspace& ws, const std::filesystem::path& path)
{
  auto file = open_data_file(path);
  if (!file) {
    ws.platform.message(Icon::error, "ERROR: cannot open file: " + path.string() + "\n");
    return std::nullopt;
  }
  // A short read means the file cannot even hold the header, and the load is refused.
  std::array<unsigned char, varian_file_header_bytes> bytes{};
  if (std::fread(bytes.data(), 1, bytes.size(), file->file.get()) != bytes.size()) {
    refuse(ws, "The fid file " + path.string() + " is shorter than its 32-byte header");
    return std::nullopt;
  }
  // The file is moved into the result so it stays open for the block reads that follow.
  return OpenedFid{std::move(*file), decode_varian_header(bytes.data())};
}

// Name recorded as the "stored as" vendor parameter; "?" covers a value outside the three
// enumerators.
std::string element_name(VarianElement e)
{
  switch (e) {
    case VarianElement::float32: return "float32";
    case VarianElement::int32: return "int32";
    case VarianElement::int16: return "int16";
  }
  return "?";
}

// The layout for this data set, with TD cut to what a block holds; nullopt after a refusal.
std::optional<VarianLayout> fid_layout(Workspace& ws, const OpenedFid& fid)
{
  auto& d = ws.data;
  std::string problem;
  // TD, set from procpar's np, is the number of values per block the layout expects; on refusal
  // varian_layout writes its reason into problem.
  auto layout = varian_layout(fid.header, d.F2Data.TD, fid.file.size, problem);
  if (!layout) {
    refuse(ws, problem);
    return std::nullopt;
  }
  // When a block holds fewer values than np, both TD records shrink to what is read: np 16384 with
  // blocks of 28 + 4 * 8192 bytes of float data gives 8192.
  if (layout->values < static_cast<std::size_t>(d.F2Data.TD)) {
    ws.platform.message(Icon::warning, "procpar's np (" + std::to_string(d.F2Data.TD) + ") is more than a block of the fid file holds; " +
                                           std::to_string(layout->values) + " values are read");
    d.F2Data.TD = d.F2Proc.TD = static_cast<std::int32_t>(layout->values);
  }
  const auto& h = fid.header;
  // The decoded header fields become vendor parameters; status is shown in hex because it is read
  // bit by bit.
  set_vendor_param(d, "nblocks", std::to_string(h.nblocks));
  set_vendor_param(d, "fid np", std::to_string(h.np));
  set_vendor_param(d, "ebytes", std::to_string(h.ebytes));
  set_vendor_param(d, "bbytes", std::to_string(h.bbytes));
  // 16 bytes hold "0x", up to four hex digits of the 16-bit status and the terminator.
  char status[16];
  std::snprintf(status, sizeof status, "0x%04x", h.status);
  set_vendor_param(d, "status", status);
  set_vendor_param(d, "nbheaders", std::to_string(h.nbheaders));
  set_vendor_param(d, "stored as", element_name(layout->element));
  return layout;
}

// Warns once per load when the file ends before its last block (an acquisition stopped early).
void warn_if_short(Workspace& ws, const VarianFileHeader& h, const VarianLayout& layout)
{
  // The presence test must run before set_vendor_param writes the entry, or the entry would always
  // be found and no warning would ever show.
  auto& d = ws.data;
  const bool warned = std::any_of(d.vendor_params.begin(), d.vendor_params.end(),
                                  [](const auto& p) { return p.first == "blocks held"; });
  set_vendor_param(d, "blocks held", std::to_string(layout.blocks_held));
  // blocks_held is capped at nblocks, so equality means every block is complete.
  if (warned || layout.blocks_held >= h.nblocks) return;
  ws.platform.message(Icon::warning, "The fid file holds " + std::to_string(layout.blocks_held) + " of its " +
                                         std::to_string(h.nblocks) +
                                         " blocks in full (the acquisition may have stopped early)");
}

// Offset of a block's first value: the file header, then block whole strides, then that block's
// own headers. Block 0 with one header starts at 32 + 28 = 60; block 2 with stride 32796 at 32 +
// 65592 + 28 = 65652.
bool seek_block_values(std::FILE* f, const VarianLayout& layout, std::int64_t block)
{
  const auto offset = varian_file_header_bytes + static_cast<std::uint64_t>(block) * layout.stride + layout.header_bytes;
  // fseeko takes an off_t, so offsets past the range of a long can still be reached where long is
  // 32 bits.
  return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Returns the count read_values reports, or 0 when the seek fails; the true flag is the same one
// decode_varian_header passes for the big-endian header fields.
template <typename T>
std::size_t read_block(std::FILE* f, const VarianLayout& layout, std::int64_t block, std::span<T> out)
{
  if (!seek_block_values(f, layout, block)) return 0;
  return read_values<T>(f, out, true);
}

// Allocates the per-block value count, reads block (0-based) into it and returns bytes read, n
// times the element size. A read of nothing releases the buffer again, so no empty FID is left
// allocated.
template <typename T>
long long read_one_block(Buffer<T>& buffer, std::FILE* f, const VarianLayout& layout, std::int64_t block)
{
  buffer.allocate(layout.values);
  const std::size_t n = read_block<T>(f, layout, block, buffer.span());
  if (n == 0) buffer.release();
  return static_cast<long long>(n * sizeof(T));
}

// Every held block into rows of T; 16-bit values are widened to the 32-bit rows.
template <typename Stored, typename T>
void read_all_blocks(Grid<T>& grid, std::FILE* f, const VarianLayout& layout)
{
  // One row per held block, each values long.
  grid.allocate(static_cast<std::size_t>(layout.blocks_held), layout.values);
  // Scratch space used only when Stored differs from T, that is, int16 blocks widened into int32
  // rows.
  std::vector<Stored> block(layout.values);
  for (std::int64_t b = 0; b < layout.blocks_held; ++b) {
    auto row = grid.row(static_cast<std::size_t>(b));
    if constexpr (std::is_same_v<Stored, T>) {
      read_block<T>(f, layout, b, row);
    } else {
      const std::size_t n = read_block<Stored>(f, layout, b, std::span<Stored>(block));
      // Only the n values actually read are copied; the rest of the row keeps what it held.
      std::copy_n(block.begin(), n, row.begin());
    }
  }
}

} // namespace

std::optional<Procpar> parse_procpar(const std::filesystem::path& path, Workspace* ws)
{
  std::error_code ec;
  // The error_code overload reports a missing path as not a regular file instead of throwing, and
  // a directory is refused too.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  LineReader reader(path, procpar_line_size);
  if (!reader.is_open()) return std::nullopt;
  Procpar p;
  std::string line;
  while (reader.next(line)) {
    const auto tokens = split_tokens(line, delimiters);
    if (tokens.empty()) continue;
    // Only the first token can name a parameter; lines whose first token is not in the table, such
    // as value lines of untracked parameters, are skipped.
    const ProcparKey* key = find_key(tokens[0]);
    if (!key) continue;
    // The value line belongs to this header and is never read as a header itself.
    const std::string name(tokens[0]);
    // A header on the last line with no value line ends parsing; what was stored so far is
    // returned.
    if (!reader.next(line)) break;
    const auto values = split_tokens(line, delimiters);
    // values[0] is the count and values[1] the first value. A line with only the count stores
    // nothing and records no vendor parameter. Of an array parameter, only the first value reaches
    // Procpar, while shown_values records them all.
    if (values.size() < 2) continue;
    store(p, *key, values[1]);
    if (ws) set_vendor_param(ws->data, name, shown_values(values));
  }
  // A readable file with no known keys still yields a Procpar whose members are all nullopt.
  return p;
}

void apply_procpar(Workspace& ws, const Procpar& p)
{
  auto& d = ws.data;
  // Sets one member of an acquisition record and of its processing twin together (F2Data.TD and
  // F2Proc.TD, say), keeping the pair in step.
  const auto both = [](ParamRecord& a, ParamRecord& b, auto ParamRecord::*field, auto value) {
    a.*field = b.*field = value;
  };
  // Counts are applied only when present; absent ones leave the earlier values.
  if (p.np) both(d.F2Data, d.F2Proc, &ParamRecord::TD, *p.np);
  if (p.ct) d.F2Data.NS = *p.ct;
  if (p.fn) both(d.F2Data, d.F2Proc, &ParamRecord::SI, *p.fn);
  if (p.fn1) both(d.F1Data, d.F1Proc, &ParamRecord::SI, *p.fn1);
  if (p.seqfil) {
    d.PULPROG = *p.seqfil;
    apply_sequence_defaults(ws, *p.seqfil);
  }

  // A parameter VNMR always writes but this procpar lacks counts as 0.
  const double sfrq = p.sfrq.value_or(0.0);
  // A missing sw falls back to the current F2 width in Hz, SW times SFO1; this must be computed
  // before SFO1 is overwritten below.
  const double sw = p.sw.value_or(d.F2Data.SW * d.F2Data.SFO1);
  const double sw1 = p.sw1.value_or(0.0);
  const double rfl = p.rfl.value_or(0.0), rfp = p.rfp.value_or(0.0);
  const double rfl1 = p.rfl1.value_or(0.0), rfp1 = p.rfp1.value_or(0.0);
  const std::string refsource = p.refsource1.value_or("");

  both(d.F2Data, d.F2Proc, &ParamRecord::SFO1, sfrq);
  // refsource1 picks F1's base frequency: "\"dfrq\"" or "\"dfrq2\"" take that channel and
  // "\"sfrq\"" names the observe channel. Anything else, including no refsource1, uses sfrq
  // without marking F1 as named, which makes F1's SF copy F2's below.
  double f1_base = sfrq;
  bool f1_named = refsource == "\"sfrq\"";
  if (refsource == "\"dfrq\"") {
    f1_base = p.dfrq.value_or(0.0);
    f1_named = true;
  } else if (refsource == "\"dfrq2\"") {
    f1_base = p.dfrq2.value_or(0.0);
    f1_named = true;
  }
  both(d.F1Data, d.F1Proc, &ParamRecord::SFO1, f1_base);

  // rfl is where the reference line lies, in Hz from the right-hand end; rfp the frequency it
  // stands for. The left end is thus sw - rfl + rfp from 0 ppm, and the middle (the carrier)
  // sw / 2 - rfl + rfp.
  d.F2LeftHz = sw - rfl + rfp;
  d.F1LeftHz = sw1 - rfl1 + rfp1;
  // Hz per point over SI points spanning sw; an SI of 1 or less would divide by zero, so the
  // previous step stays.
  if (d.F2Data.SI > 1) d.F2HzPerPoint = sw / (d.F2Data.SI - 1);
  // F1 takes fn1 from procpar rather than F1Data.SI, so without fn1 the F1 step is left unchanged.
  if (p.fn1 && *p.fn1 > 1) d.F1HzPerPoint = sw1 / (*p.fn1 - 1);
  // SF is the frequency of 0 ppm in MHz: the carrier sfrq minus the carrier's offset from 0 ppm.
  // With sfrq 400, sw 8000, rfl 1000 and rfp 0, the carrier lies 4000 - 1000 = 3000 Hz above 0
  // ppm, so SF = 400 - 0.003 = 399.997.
  const double sf = sfrq - (sw / 2.0 - rfl + rfp) * 1e-6;
  both(d.F2Data, d.F2Proc, &ParamRecord::SF, sf);
  const double sf1 = f1_named ? f1_base - (sw1 / 2.0 - rfl1 + rfp1) * 1e-6 : sf;
  both(d.F1Data, d.F1Proc, &ParamRecord::SF, sf1);
  // sfrq is 0 when procpar lacks it; the guard keeps OFFSET and SW from dividing by it. With the
  // numbers above, F2LeftHz is 7000, OFFSET 7000 / 400 = 17.5 ppm and SW 8000 / 400 = 20 ppm.
  if (sfrq > 0.0) {
    both(d.F2Data, d.F2Proc, &ParamRecord::OFFSET, static_cast<float>(d.F2LeftHz / sfrq));
    both(d.F2Data, d.F2Proc, &ParamRecord::SW, sw / sfrq);
  }
  // F1 uses 0.1 MHz rather than 0 as its threshold, so a tiny or absent base frequency leaves F1's
  // OFFSET and SW untouched.
  if (f1_base > 0.1) {
    both(d.F1Data, d.F1Proc, &ParamRecord::OFFSET, static_cast<float>(d.F1LeftHz / f1_base));
    both(d.F1Data, d.F1Proc, &ParamRecord::SW, sw1 / f1_base);
  }
  // 0 - x rather than -x: a phase of 0 must not become -0.
  d.F2Proc.PHC0 = static_cast<float>(0.0 - p.rp.value_or(0.0));
  d.F2Proc.PHC1 = static_cast<float>(0.0 - p.lp.value_or(0.0));
  // The acquisition mode is set whatever procpar held.
  d.AcqMode = acq_simultaneous;
  d.params_read = true;
}

int read_procpar(Workspace& ws, const std::filesystem::path& path)
{
  // Passing ws records every parameter found as a vendor parameter before the values are applied.
  const auto p = parse_procpar(path, &ws);
  if (!p) return 0;
  apply_procpar(ws, *p);
  return 1;
}

// Fixed offsets: six 32-bit fields at 0 to 20, the 16-bit vers_id and status at 24 and 26,
// nbheaders at 28. b must point at the full 32 bytes.
VarianFileHeader decode_varian_header(const unsigned char* b)
{
  VarianFileHeader h;
  h.nblocks = decode<std::int32_t>(b + 0, true);
  h.ntraces = decode<std::int32_t>(b + 4, true);
  h.np = decode<std::int32_t>(b + 8, true);
  h.ebytes = decode<std::int32_t>(b + 12, true);
  h.tbytes = decode<std::int32_t>(b + 16, true);
  h.bbytes = decode<std::int32_t>(b + 20, true);
  h.vers_id = decode<std::int16_t>(b + 24, true);
  h.status = decode<std::uint16_t>(b + 26, true);
  h.nbheaders = decode<std::int32_t>(b + 28, true);
  return h;
}

VarianElement varian_element(std::uint16_t status)
{
  if (status & 0x8) return VarianElement::float32;
  if (status & 0x4) return VarianElement::int32;
  return VarianElement::int16;
}

std::optional<VarianLayout> varian_layout(const VarianFileHeader& h, std::int32_t td, std::uintmax_t file_size,
                                          std::string& problem)
{
  VarianLayout l;
  l.element = varian_element(h.status);
  // The element size follows from the status word alone; ebytes is only a cross-check, and 0 there
  // passes as unstated.
  l.value_bytes = l.element == VarianElement::int16 ? 2 : 4;
  if (h.ebytes != 0 && h.ebytes != static_cast<std::int32_t>(l.value_bytes)) {
    // snprintf cuts the message to 160 bytes, enough for the fixed text and three numbers.
    char text[160];
    std::snprintf(text, sizeof text, "The fid file's status word (0x%04x) gives %zu-byte values, but its ebytes is %d",
                  h.status, l.value_bytes, h.ebytes);
    problem = text;
    return std::nullopt;
  }
  if (h.nblocks <= 0) {
    problem = "The fid file holds no blocks (nblocks = " + std::to_string(h.nblocks) + ")";
    return std::nullopt;
  }
  if (td <= 0) {
    problem = "procpar gives no np: the number of values in each fid block is not known";
    return std::nullopt;
  }
  // Any nbheaders other than 2, including 0, counts as one block header.
  l.header_bytes = varian_block_header_bytes * (h.nbheaders == 2 ? 2 : 1);
  // Real files state the block size; a header that leaves it out gets the size np implies.
  l.stride = h.bbytes > 0 ? static_cast<std::uint64_t>(h.bbytes)
                          : l.header_bytes + static_cast<std::uint64_t>(td) * l.value_bytes;
  // A block must have room for its headers and one value; bbytes 28 with one header is refused.
  if (l.stride < l.header_bytes + l.value_bytes) {
    problem = "The fid file's blocks (bbytes = " + std::to_string(h.bbytes) + ") hold no values";
    return std::nullopt;
  }
  // np capped by what a stride holds after its headers.
  l.values = static_cast<std::size_t>(
    std::min<std::uint64_t>(static_cast<std::uint64_t>(td), (l.stride - l.header_bytes) / l.value_bytes));
  // Only whole strides after the file header count, capped at nblocks: a 100000-byte file with
  // stride 32796 holds 99968 / 32796 = 3 blocks, and a file no larger than its header holds none.
  const std::uint64_t body = file_size > varian_file_header_bytes ? file_size - varian_file_header_bytes : 0;
  l.blocks_held = static_cast<std::int64_t>(std::min<std::uint64_t>(body / l.stride, static_cast<std::uint64_t>(h.nblocks)));
  return l;
}

long long read_varian_fid(Workspace& ws, const std::filesystem::path& path)
{
  auto& d = ws.data;
  auto fid = open_fid(ws, path);
  if (!fid) return 0;
  // Once the file is open the previous raw FID is freed, so any refusal below leaves no FID
  // loaded.
  free_raw_fid(d);
  const auto& h = fid->header;
  // A request past the last block falls back to block 1 with a warning; a header with no blocks
  // skips this test and is refused by varian_layout.
  if (d.varian_block > h.nblocks && h.nblocks > 0) {
    ws.platform.message(Icon::warning, "requested block number greater than \n blocks acquired \n reset to 1");
    d.varian_block = 1;
  }
  // Zero or negative requests are refused rather than reset.
  if (d.varian_block < 1) return refuse(ws, "FID (block) number must be a whole number of 1 or more");
  const auto layout = fid_layout(ws, *fid);
  if (!layout) return 0;
  warn_if_short(ws, h, *layout);
  const std::int32_t block = d.varian_block;
  // block is 1-based, so a block counted by the header but cut off by the file's end is refused
  // here.
  if (block > layout->blocks_held)
    return refuse(ws, "The fid file holds " + std::to_string(layout->blocks_held) + " of its " +
                          std::to_string(h.nblocks) + " blocks in full: block " + std::to_string(block) + " is missing");
  set_vendor_param(d, "block", std::to_string(block));
  std::FILE* f = fid->file.file.get();
  try {
    switch (layout->element) {
      // block - 1 is the 0-based index seek_block_values expects.
      case VarianElement::float32: return read_one_block(d.raw_fid.f32, f, *layout, block - 1);
      case VarianElement::int32: return read_one_block(d.raw_fid.i32, f, *layout, block - 1);
      case VarianElement::int16: return read_one_block(d.raw_fid.i16, f, *layout, block - 1);
    }
  } catch (const std::bad_alloc&) {
    free_raw_fid(d);
  }
  return 0;
}

long long read_varian_fid_2d(Workspace& ws, const std::filesystem::path& path)
{
  auto& d = ws.data;
  auto fid = open_fid(ws, path);
  if (!fid) return 0;
  // Both the 1D and 2D raw data are freed first, so after a refusal neither is loaded.
  free_raw_fid(d);
  free_raw_2d(d);
  const auto layout = fid_layout(ws, *fid);
  if (!layout) return 0;
  warn_if_short(ws, fid->header, *layout);
  if (layout->blocks_held == 0)
    return refuse(ws, "The fid file holds none of its " + std::to_string(fid->header.nblocks) + " blocks in full");
  // F1's TD becomes the number of complete blocks, not nblocks, so a truncated acquisition yields
  // fewer rows.
  d.F1Data.TD = d.F1Proc.TD = static_cast<std::int32_t>(layout->blocks_held);
  std::FILE* f = fid->file.file.get();
  try {
    // Float data keep their fractions: VNMR scales them to a few units, which truncation would lose.
    switch (layout->element) {
      case VarianElement::float32: read_all_blocks<float>(d.raw_2d.f32, f, *layout); break;
      case VarianElement::int32: read_all_blocks<std::int32_t>(d.raw_2d.i32, f, *layout); break;
      // 16-bit values share the int32 grid with int32 data, widened in read_all_blocks.
      case VarianElement::int16: read_all_blocks<std::int16_t>(d.raw_2d.i32, f, *layout); break;
    }
  } catch (const std::bad_alloc&) {
    free_raw_2d(d);
    return 0;
  }
  // Offset reached: the file header, every held block but the last, and the last block's headers.
  // Three blocks of stride 32796 with one header give 32 + 2 * 32796 + 28 = 65652; blocks_held is
  // at least 1 here.
  return static_cast<long long>(varian_file_header_bytes + static_cast<std::uint64_t>(layout->blocks_held - 1) * layout->stride +
                                layout->header_bytes);
}

} // namespace vt
