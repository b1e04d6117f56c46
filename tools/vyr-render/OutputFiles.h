// Output that appears under its real name only once it is complete: written
// under a temporary name beside it and renamed at the end, so that a failed
// or interrupted render leaves neither a partial file nor a folder it made.
#pragma once

#include <string>
#include <vector>

namespace vyrrender {

class PendingOutput {
 public:
  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() { discard(); }

  // Makes the folder that will hold `finalPath` (and any missing parent,
  // remembered for discard()) and picks a hidden temporary name in it. With
  // `folder`, the temporary name is made as a folder for many files.
  bool prepare(const std::string& finalPath, bool folder, std::string* error);
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& finalPath() const { return final_; }

  // Renames the temporary file to the final name (replacing an older file).
  // For a folder, moves every file in it to `finalFolder` instead.
  bool commit(std::string* error);
  bool commitFilesInto(const std::string& finalFolder, std::string* error);
  // Removes the temporary file or folder and the folders prepare() made.
  void discard();

 private:
  std::string final_;
  std::string temporary_;
  std::vector<std::string> createdFolders_;  // outermost first
  bool active_ = false;
};

// Makes `folder` and its missing parents; the ones made are appended to
// `created`, outermost first. False with a message naming the folder.
bool makeFolders(const std::string& folder, std::vector<std::string>* created, std::string* error);
// Removes the folders of `created` that are empty, innermost first.
void removeEmptyFolders(const std::vector<std::string>& created);

}  // namespace vyrrender
