#pragma once

#include "core/text_file.h"
#include "sim/scratch_io.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace vt {

// The debug file of a simulation stage, created anew for each calculation; writes are dropped
// when it could not be created.
class DumpFile {
public:
  explicit DumpFile(const std::filesystem::path& path) : file_(scratch_io::create_file(path, "w")) {}
  ~DumpFile()
  {
    if (file_) std::fclose(file_);
  }
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;
  void put(const std::string& text)
  {
    if (file_) std::fputs(text.c_str(), file_);
  }

private:
  std::FILE* file_ = nullptr;
};

} // namespace vt
