#include "core/format_detect.h"

#include "core/data_set.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace vt {
namespace {

namespace fs = std::filesystem;

bool ends_with_nocase(const std::string& s, std::string_view tail)
{
  if (s.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char t, char c) { return std::tolower(static_cast<unsigned char>(c)) == t; });
}

bool regular(const fs::path& p)
{
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The first bytes of the file; fewer when it is shorter, none when it cannot be read.
std::string head(const fs::path& p, std::size_t n)
{
  std::ifstream in(p, std::ios::binary);
  std::string s(n, '\0');
  if (!in) return {};
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

std::uint32_t be32(const std::string& s, std::size_t at)
{
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// A Varian file header: blocks, traces per block, values per trace, bytes per value (2 or 4),
// bytes per trace and per block agreeing with each other and with the file size.
bool varian_file_header(const fs::path& p)
{
  const std::string h = head(p, 32);
  if (h.size() < 32) return false;
  const std::uint64_t nblocks = be32(h, 0), ntraces = be32(h, 4), np = be32(h, 8), ebytes = be32(h, 12);
  const std::uint64_t tbytes = be32(h, 16), bbytes = be32(h, 20);
  const std::uint64_t nbheaders = static_cast<unsigned char>(h[30]) << 8 | static_cast<unsigned char>(h[31]);
  if ((ebytes != 2 && ebytes != 4) || np == 0 || ntraces == 0 || nblocks == 0) return false;
  if (tbytes != np * ebytes || bbytes != ntraces * tbytes + nbheaders * 28) return false;
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  // An acquisition stopped early holds fewer blocks; a file with not even one is not this one.
  return !ec && size >= 32 + bbytes;
}

// A label as JCAMP-DX compares them: case, blanks, '-', '/' and '_' do not count.
std::string label_key(std::string_view label)
{
  std::string key;
  for (const char c : label)
    if (c != ' ' && c != '\t' && c != '-' && c != '/' && c != '_') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// JCAMP-DX with data: the text opens with a label, names its JCAMP-DX version and, unless the name
// says so, a data class or table. Bruker parameter files (acqus, procs) are JCAMP-DX too, but hold
// no data.
bool jcamp_data_file(const fs::path& p, const std::string& name)
{
  // Most files opened are binary FIDs: look at the opening before reading the labels.
  const std::string opening = head(p, 256);
  const auto first = opening.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || opening.compare(first, 2, "##") != 0) return false;
  const std::string text = head(p, 65536);
  const auto start = text.find_first_not_of(" \t\r\n");
  bool version = false, data = false;
  for (std::size_t at = text.find("##", start); at != std::string::npos; at = text.find("##", at + 2)) {
    if (at != start && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
    const auto equals = text.find('=', at);
    const auto line_end = text.find_first_of("\r\n", at);
    if (equals == std::string::npos || equals > line_end) continue;
    const std::string key = label_key(std::string_view(text).substr(at + 2, equals - at - 2));
    version = version || key == "JCAMPDX";
    data = data || key == "DATACLASS" || key == "XYDATA" || key == "XYPOINTS" || key == "NTUPLES" ||
           key == "DATATABLE" || key == "PEAKTABLE";
  }
  const bool dx_name = ends_with_nocase(name, ".dx") || ends_with_nocase(name, ".jdx") ||
                       ends_with_nocase(name, ".jcamp");
  return version && (data || dx_name);
}

} // namespace

std::optional<RecognisedFile> recognise_data_file(const std::string& path)
{
  if (!regular(path)) return std::nullopt;
  const fs::path p(path);
  const std::string name = p.filename().string();
  const std::string magic = head(p, 8);

  if (ends_with_nocase(name, ".jdf") || magic == "JEOL.NMR") return RecognisedFile{format_jeol_delta, path};
  if (ends_with_nocase(name, ".tnt") || magic.rfind("TNT1", 0) == 0) return RecognisedFile{format_tecmag, path};
  if (jcamp_data_file(p, name)) return RecognisedFile{format_jcamp, path};

  // JEOL generic: the header is the data path less four characters, then ".hdr".
  if (name.size() > 4 && (ends_with_nocase(name, ".bin") || ends_with_nocase(name, ".hdr"))) {
    const std::string stem = path.substr(0, path.size() - 4);
    if (regular(stem + ".hdr") && regular(stem + ".bin")) return RecognisedFile{format_jeol, stem + ".bin"};
  }

  if (name == "fid") {
    const fs::path dir = p.parent_path();
    // A Bruker experiment has its acqus beside the fid.
    if (regular(dir / "acqus")) return std::nullopt;
    const bool procpar = regular(dir / "procpar");
    const bool fid_folder = ends_with_nocase(fs::path(dir).filename().string(), ".fid");
    if ((procpar || fid_folder) && varian_file_header(p)) return RecognisedFile{format_varian, path};
  }
  return std::nullopt;
}

} // namespace vt
