#pragma once

#include "core/settings_store.h"
#include "core/workspace.h"
#include "shell/router.h"

#include <filesystem>
#include <string>

namespace vt {

// The document: the one open data set (the workspace) and the router that runs every command on
// it. The frame and the view reach the data only through it.
class CVeltrosanDoc {
public:
  CVeltrosanDoc(Platform& platform, std::filesystem::path settings_file, std::filesystem::path work_dir);
  CVeltrosanDoc(const CVeltrosanDoc&) = delete;
  CVeltrosanDoc& operator=(const CVeltrosanDoc&) = delete;

  Workspace& workspace() { return ws_; }
  const Workspace& workspace() const { return ws_; }
  Router& router() { return router_; }
  SettingsStore& settings() { return store_; }

  // Opens a data set given by path (start-up argument, recent-file list); true when loaded.
  bool open(const std::string& path);
  // The window title's document part: the data set's folder for Bruker and Varian data, the
  // file name otherwise, "Untitled" before anything was opened.
  std::string title() const;

private:
  SettingsStore store_;
  Workspace ws_;
  Router router_;
};

} // namespace vt
