/*
 * Writes go to a temporary path beside the target, and a rename puts the result in place.
 * prepare() makes the folders and picks that path, then commit() or commitFilesInto() ends the
 * job, or discard() undoes it. The active flag and the list of created folders record what
 * discard() still has to remove, and a successful commit clears both.
 */
#include "tools/vyr-render/OutputFiles.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace vyrrender {

namespace fs = std::filesystem;

bool makeFolders(const std::string& folder, std::vector<std::string>* created, std::string* error) {
  std::error_code ec;
  const fs::path target = folder.empty() ? fs::path(".") : fs::path(folder);
  if (fs::exists(target, ec)) {
    if (fs::is_directory(target, ec)) return true;
    *error = "output folder '" + target.string() + "' is not a folder";
    return false;
  }
  // Every missing level, so that a failure can take back exactly those.
  std::vector<fs::path> missing;
  // Walks upwards, so the deepest level comes first: if only "out" exists, "out/a/b" gives
  // "out/a/b", then "out/a". The loop below runs in reverse, because a parent must exist before
  // its child.
  for (fs::path p = target; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so without this the walk would never end.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // A false result without an error code means the folder is already there, which is no failure.
    if (!fs::create_directory(*it, ec) && ec) {
      *error = "cannot create output folder '" + target.string() + "': " + ec.message();
      removeEmptyFolders(*created);
      return false;
    }
    created->push_back(it->string());
  }
  return true;
}

void removeEmptyFolders(const std::vector<std::string>& created) {
  // Innermost first, since a parent becomes empty only once its child is gone. Folders that hold
  // anything are kept.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    std::error_code ec;
    if (fs::is_empty(*it, ec) && !ec) fs::remove(*it, ec);
  }
}

bool PendingOutput::prepare(const std::string& finalPath, bool folder, std::string* error) {
  // Clears whatever an earlier prepare() left, so one object can serve several outputs in turn.
  discard();
  final_ = finalPath;
  const fs::path path(finalPath);
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!makeFolders(parent.string(), &createdFolders_, error)) return false;
  std::error_code ec;
  if (!folder && fs::is_directory(path, ec)) {
    *error = "cannot write '" + finalPath + "': a folder of that name is in the way";
    removeEmptyFolders(createdFolders_);
    createdFolders_.clear();
    return false;
  }
  // Hidden, and named after the process so that two renders into one folder
  // do not share it.
  temporary_ = (parent / ("." + path.filename().string() + ".partial-" + std::to_string(::getpid()))).string();
  if (folder) {
    // A leftover of the same name would make create_directory() return false, which counts as
    // failure below.
    fs::remove_all(temporary_, ec);
    if (!fs::create_directory(temporary_, ec)) {
      *error = "cannot write into output folder '" + parent.string() + "': " + ec.message();
      removeEmptyFolders(createdFolders_);
      createdFolders_.clear();
      return false;
    }
  }
  active_ = true;
  return true;
}

bool PendingOutput::commit(std::string* error) {
  std::error_code ec;
  fs::rename(temporary_, final_, ec);
  if (ec) {
    *error = "cannot move the finished output to '" + final_ + "': " + ec.message();
    return false;
  }
  // From here on discard(), which the destructor calls too, must not touch the output or its
  // folders. After a failed rename the flag stays set, so the temporary output is still removed.
  active_ = false;
  createdFolders_.clear();
  return true;
}

bool PendingOutput::commitFilesInto(const std::string& finalFolder, std::string* error) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(temporary_, ec)) {
    const fs::path to = fs::path(finalFolder) / entry.path().filename();
    fs::rename(entry.path(), to, ec);
    if (ec) {
      *error = "cannot move a finished frame to '" + to.string() + "': " + ec.message();
      return false;
    }
  }
  // If the folder cannot be opened, the loop body never runs and the error shows up only here.
  if (ec) {
    *error = "cannot list the finished frames in '" + temporary_ + "': " + ec.message();
    return false;
  }
  fs::remove(temporary_, ec);
  active_ = false;
  createdFolders_.clear();
  return true;
}

void PendingOutput::discard() {
  if (active_) {
    std::error_code ec;
    fs::remove_all(temporary_, ec);
  }
  removeEmptyFolders(createdFolders_);
  createdFolders_.clear();
  active_ = false;
}

}  // namespace vyrrender
