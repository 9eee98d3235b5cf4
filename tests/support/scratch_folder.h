// A folder of a test's own under the system's temporary directory, fresh and removed with
// everything in it however the test ends.
#pragma once

#include <string>
#include <vector>

class scratch_folder {
 public:
  // Named prefix_ and six random characters; the process aborts when it cannot be made.
  explicit scratch_folder(const std::string& prefix = "glowpeek");
  ~scratch_folder();
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  // The folder's canonical path, as a file requester shows it (no link on the way).
  const std::string& path() const { return path_; }

  // The path of name inside the folder; nothing is made.
  std::string file(const std::string& name) const;

  // Makes the folder name inside this one, with any folders on the way; its path.
  std::string make_folder(const std::string& name) const;

  // The names of what the folder holds, sorted.
  std::vector<std::string> entries() const;

  // The names of the temporary files that a save leaves beside its target while it writes
  // (".glowpeek-" and more), sorted.
  std::vector<std::string> temporary_files() const;

 private:
  std::string path_;
};
