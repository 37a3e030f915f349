#include "fuzz/fuzz_targets.h"

#include "core/open_data_set.h"
#include "core/settings_store.h"
#include "core/workspace.h"
#include "import/bruker_reader.h"
#include "import/integral_file.h"
#include "import/processed_files.h"
#include "import/register_readers.h"
#include "shell/command_line.h"
#include "shell/router.h"
#include "sim/assignments.h"
#include "sim/line_list.h"
#include "sim/spin_file.h"
#include "support/recording_platform.h"

#include <algorithm>
#include <filesystem>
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
};

void bruker_params(std::span<const std::uint8_t> input)
{
  Session s;
  const auto parts = split(input);
  write(s.dir / "acqus", part(parts, 0));
  write(s.dir / "acqu2s", part(parts, 1));
  (void)read_bruker_params(s.ws, s.dir / "acqus");
  (void)read_bruker_params_f1(s.ws, s.dir / "acqu2s");
}

// acqus, then the fid: the sizes the parameters claim against the bytes there are.
void bruker_fid(std::span<const std::uint8_t> input)
{
  Session s;
  const auto parts = split(input);
  write(s.dir / "acqus", part(parts, 0));
  write(s.dir / "fid", part(parts, 1));
  (void)read_bruker_params(s.ws, s.dir / "acqus");
  (void)read_bruker_fid(s.ws, s.dir / "fid");
}

void bruker_ser(std::span<const std::uint8_t> input)
{
  Session s;
  const auto parts = split(input);
  write(s.dir / "acqus", part(parts, 0));
  write(s.dir / "acqu2s", part(parts, 1));
  write(s.dir / "ser", part(parts, 2));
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
  const auto parts = split(input);
  write(s.dir / "1D_par", part(parts, 0));
  write(s.dir / "1D_real", part(parts, 1));
  write(s.dir / "1D_imag", part(parts, 2));
  s.ws.data.DataDir = s.dir.string() + "/";
  s.ws.data.F2Data.SW = s.ws.data.F2Data.SFO1 = 1.0;
  (void)read_processed_1d(s.ws);
}

void processed_2d(std::span<const std::uint8_t> input)
{
  Session s;
  const auto parts = split(input);
  write(s.dir / "2D_par", part(parts, 0));
  const char* names[] = {"2D_rr", "2D_ri", "2D_ir", "2D_ii"};
  for (std::size_t i = 0; i < 4; ++i) write(s.dir / names[i], part(parts, i + 1));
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
  write(s.dir / "spin_system", split(input)[0]);
  (void)read_spin_system(s.ws, s.dir / "spin_system", 1, 1);
  (void)spin_file_text(s.ws);
}

void asn_trans(std::span<const std::uint8_t> input)
{
  Session s;
  write(s.dir / "asn_trans", split(input)[0]);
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

constexpr Target all_targets[] = {
  {"bruker_params", bruker_params}, {"bruker_fid", bruker_fid},     {"bruker_ser", bruker_ser},
  {"open_bruker", open_bruker},     {"processed_1d", processed_1d}, {"processed_2d", processed_2d},
  {"integrals", integrals},         {"settings", settings},         {"spin_system", spin_system},
  {"asn_trans", asn_trans},         {"trans01", trans01},           {"command_line", command_line},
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
