#include "fuzz/fuzz_targets.h"

#include "core/open_data_set.h"
#include "core/settings_store.h"
#include "core/workspace.h"
#include "dnmr/sim_output.h"
#include "exchange/input_files.h"
#include "import/aspect_reader.h"
#include "import/bruker_reader.h"
#include "import/integral_file.h"
#include "import/jeol_delta.h"
#include "import/jeol_reader.h"
#include "import/processed_files.h"
#include "import/register_readers.h"
#include "import/tecmag_reader.h"
#include "import/varian_reader.h"
#include "jcamp/jcamp_file.h"
#include "jcamp/jcamp_reader.h"
#include "shell/command_line.h"
#include "shell/router.h"
#include "sim/assignments.h"
#include "sim/line_list.h"
#include "sim/spin_file.h"
#include "support/recording_platform.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vt::fuzz {
namespace {

namespace fs = std::filesystem;

// One folder per process, emptied before each input, so that no input sees another's files.
const fs::path& scratch_root()
{
  static const fs::path root = [] {
    const fs::path p = fs::temp_directory_path() / ("vt-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return root;
}

fs::path fresh_folder()
{
  const fs::path& root = scratch_root();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
  return root;
}

std::vector<std::string> split(std::span<const std::uint8_t> input)
{
  std::string_view all(reinterpret_cast<const char*>(input.data()), std::min(input.size(), max_input_bytes));
  std::vector<std::string> parts;
  for (;;) {
    const auto at = all.find(separator);
    parts.emplace_back(all.substr(0, at));
    if (at == std::string_view::npos) break;
    all.remove_prefix(at + separator.size());
  }
  return parts;
}

std::string part(const std::vector<std::string>& parts, std::size_t i)
{
  return i < parts.size() ? parts[i] : std::string();
}

void write(const fs::path& path, const std::string& bytes)
{
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A workspace over the fresh folder, with the real readers and nothing loaded.
struct Session {
  fs::path dir = fresh_folder();
  test::RecordingPlatform platform;
  SettingsStore store{dir / "settings.ini"};
  Workspace ws{platform, store, dir};
  Session()
  {
    register_readers(ws.loaders);
    platform.set_work_dir(dir);
  }

  // Writes the parts of the input, in order, as the named files of the folder.
  void write_files(std::span<const std::uint8_t> input, std::initializer_list<const char*> names)
  {
    const auto parts = split(input);
    std::size_t i = 0;
    for (const char* name : names) write(dir / name, part(parts, i++));
  }
};

void bruker_params(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"acqus", "acqu2s"});
  (void)read_bruker_params(s.ws, s.dir / "acqus");
  (void)read_bruker_params_f1(s.ws, s.dir / "acqu2s");
}

// acqus, then the fid: the sizes the parameters claim against the bytes there are.
void bruker_fid(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"acqus", "fid"});
  (void)read_bruker_params(s.ws, s.dir / "acqus");
  (void)read_bruker_fid(s.ws, s.dir / "fid");
}

void bruker_ser(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"acqus", "acqu2s", "ser"});
  (void)read_bruker_params(s.ws, s.dir / "acqus");
  (void)read_bruker_params_f1(s.ws, s.dir / "acqu2s");
  (void)read_bruker_ser(s.ws, s.dir / "ser");
}

// A whole 1D or 2D experiment opened as a user opens it, Auto Load on.
void open_bruker(std::span<const std::uint8_t> input)
{
  Session s;
  const auto parts = split(input);
  const fs::path exp = s.dir / "exp/1";
  write(exp / "acqus", part(parts, 0));
  write(exp / "pdata/1/procs", part(parts, 1));
  write(exp / "pdata/1/title", part(parts, 2));
  const bool two_d = !part(parts, 4).empty();
  write(exp / (two_d ? "ser" : "fid"), part(parts, 3));
  if (two_d) {
    write(exp / "acqu2s", part(parts, 4));
    write(exp / "pdata/1/proc2s", part(parts, 5));
  }
  s.ws.live.auto_load = 1;
  (void)open_document(s.ws, (exp / (two_d ? "ser" : "fid")).string());
}

void processed_1d(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"1D_par", "1D_real", "1D_imag"});
  s.ws.data.DataDir = s.dir.string() + "/";
  s.ws.data.F2Data.SW = s.ws.data.F2Data.SFO1 = 1.0;
  (void)read_processed_1d(s.ws);
}

void processed_2d(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"2D_par", "2D_rr", "2D_ri", "2D_ir", "2D_ii"});
  s.ws.data.DataDir = s.dir.string() + "/";
  s.ws.data.ProgramMode = 1;
  (void)read_processed_2d(s.ws);
}

void integrals(std::span<const std::uint8_t> input)
{
  Session s;
  auto& d = s.ws.data;
  d.DataDir = s.dir.string() + "/";
  d.F2Data.SI = 64;
  d.F2LeftHz = 1000.0;
  d.F2HzPerPoint = 10.0;
  d.SpecRe.allocate(64);
  write(s.dir / "1D_integ", split(input)[0]);
  (void)read_integrals(s.ws);
}

void settings(std::span<const std::uint8_t> input)
{
  const std::string text = split(input)[0];
  auto ini = IniFile::parse(text);
  (void)ini.get("Preferences", "Data Format");
  ini.set("Preferences", "Default Folder", "/tmp");
  (void)IniFile::parse(ini.serialize());
}

void spin_system(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"spin_system"});
  (void)read_spin_system(s.ws, s.dir / "spin_system", 1, 1);
  (void)spin_file_text(s.ws);
}

void asn_trans(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"asn_trans"});
  AssignedTransitions read;
  (void)get_trans(s.ws, s.dir / "asn_trans", read);
  (void)read_assignments(s.ws);
}

void trans01(std::span<const std::uint8_t> input)
{
  Session s;
  write(s.dir / s.ws.trans_file, split(input)[0]);
  (void)load_line_list(s.ws);
}

// The parameter words decode their numbers into F2Proc; action words are not run here.
void command_line(std::span<const std::uint8_t> input)
{
  Session s;
  Router router(s.ws);
  const std::string text = split(input)[0];
  std::size_t start = 0;
  for (int lines = 0; start <= text.size() && lines < 64; ++lines) {
    const auto end = std::min(text.find('\n', start), text.size());
    const std::string_view line(text.data() + start, end - start);
    const auto tokens = command_tokens(line);
    const CommandWord* word = tokens.empty() ? nullptr : find_command_word(tokens[0]);
    if (word && word->code == 0) (void)apply_command_line(router, line);
    start = end + 1;
  }
}

// procpar, then the fid: one block as 1D (the block number is the third part, 1 when absent)
// and every block as 2D, with the sizes procpar claims against the bytes there are.
void varian(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"procpar", "fid"});
  const std::string block = part(split(input), 2);
  int n = 1;
  std::from_chars(block.data(), block.data() + block.size(), n);
  (void)read_procpar(s.ws, s.dir / "procpar");
  s.ws.data.varian_block = n;
  (void)read_varian_fid(s.ws, s.dir / "fid");
  (void)read_varian_fid_2d(s.ws, s.dir / "fid");
}

// The text header, then the float64 data it sizes.
void jeol(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"d.hdr", "d.bin"});
  (void)read_jeol_header(s.ws, s.dir / "d.bin");
  (void)read_jeol_data(s.ws, s.dir / "d.bin");
}

// One binary file, read whole and then for its FID alone, as the transform re-reads it.
void jeol_delta(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"d.jdf"});
  (void)read_jeol_delta(s.ws, s.dir / "d.jdf");
  (void)read_jeol_delta_fid(s.ws, s.dir / "d.jdf");
}

void tecmag(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"d.tnt"});
  (void)read_tecmag_1d(s.ws, s.dir / "d.tnt");
  (void)read_tecmag_2d(s.ws, s.dir / "d.tnt");
}

// Read with the header, re-read for the transform, and re-read keeping the spectrum size.
void aspect(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"d.dis"});
  (void)read_disnmr(s.ws, s.dir / "d.dis", true);
  (void)reread_disnmr_fid(s.ws, s.dir / "d.dis");
  (void)read_disnmr(s.ws, s.dir / "d.dis", false);
}

// The parser alone, then every reader of a .dx file: data set, FID and both reference traces.
void jcamp(std::span<const std::uint8_t> input)
{
  Session s;
  const std::string text = split(input)[0];
  (void)choose_nmr_block(parse_jcamp(text));
  write(s.dir / "d.dx", text);
  (void)read_jdx(s.ws, s.dir / "d.dx");
  (void)read_jdx_fid(s.ws, s.dir / "d.dx");
  (void)read_jdx_ref_f1(s.ws, s.dir / "d.dx");
  (void)read_jdx_ref_f2(s.ws, s.dir / "d.dx");
}

// A file opened by name and first bytes, the data-format setting left at Bruker (DISNMR and
// JCAMP-DX are read by the setting). The first byte picks the layout and the program mode; the
// parts after it are the file opened and its companion.
void open_file(std::span<const std::uint8_t> input)
{
  struct Layout {
    const char* file;
    const char* companion;
    int format;
  };
  static constexpr Layout layouts[] = {
    {"exp/fid", "exp/procpar", format_bruker}, {"x.fid/fid", "", format_bruker},
    {"d.jdf", "", format_bruker},             {"d.tnt", "", format_bruker},
    {"d.hdr", "d.bin", format_bruker},         {"d.bin", "d.hdr", format_bruker},
    {"d.dx", "", format_jcamp},                {"d.dis", "", format_disnmr},
  };
  Session s;
  const auto parts = split(input);
  const std::string head = part(parts, 0);
  const unsigned char pick = head.empty() ? 0 : static_cast<unsigned char>(head[0]);
  const Layout& l = layouts[pick % std::size(layouts)];
  write(s.dir / l.file, part(parts, 1));
  if (*l.companion) write(s.dir / l.companion, part(parts, 2));
  s.ws.data.DataFormat = static_cast<std::uint16_t>(l.format);
  s.ws.data.ProgramMode = (pick & 0x80) ? 1 : 0;
  (void)open_document(s.ws, (s.dir / l.file).string());
}

// A two-column output read with no experimental spectrum and then onto one; the binary output
// into a simulated spectrum of a fixed size.
void dnmr_output(std::span<const std::uint8_t> input)
{
  Session s;
  s.write_files(input, {"xy", "1r"});
  auto& d = s.ws.data;
  d.F2Data.SFO1 = 100.0;
  (void)read_xy_simulation(s.ws, s.dir / "xy");
  d.F2Data.SI = 64;
  d.F2LeftHz = 1000.0;
  d.F2HzPerPoint = 10.0;
  d.SpecRe.allocate(64);
  (void)read_xy_simulation(s.ws, s.dir / "xy");
  d.SimSpec.allocate(64);
  (void)read_binary_simulation(s.ws, s.dir / "1r");
}

// The same text as a DNMR3 input file and as a MEXICO mechanism file.
void exchange_input(std::span<const std::uint8_t> input)
{
  const std::string text = split(input)[0];
  std::string error;
  (void)exchange::parse_dnmr3_input(text, error);
  (void)exchange::parse_mechanism(text, error);
}

constexpr Target all_targets[] = {
  {"bruker_params", bruker_params}, {"bruker_fid", bruker_fid},     {"bruker_ser", bruker_ser},
  {"open_bruker", open_bruker},     {"processed_1d", processed_1d}, {"processed_2d", processed_2d},
  {"integrals", integrals},         {"settings", settings},         {"spin_system", spin_system},
  {"asn_trans", asn_trans},         {"trans01", trans01},           {"command_line", command_line},
  {"varian", varian},               {"jeol", jeol},                 {"jeol_delta", jeol_delta},
  {"tecmag", tecmag},               {"aspect", aspect},             {"jcamp", jcamp},
  {"open_file", open_file},         {"dnmr_output", dnmr_output},   {"exchange_input", exchange_input},
};

} // namespace

std::span<const Target> targets()
{
  return all_targets;
}

const Target* find_target(std::string_view name)
{
  for (const auto& t : all_targets)
    if (t.name == name) return &t;
  return nullptr;
}

} // namespace vt::fuzz
