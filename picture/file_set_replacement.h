// Several files that replace their targets together: each is written to a staging file of its
// own beside its target, and only once every one of them is complete are they renamed into
// place, so that a failure or a stop request before that leaves every target as it was.
#pragma once

#include <string>
#include <vector>

class file_set_replacement {
 public:
  file_set_replacement() = default;
  // Removes every staging file that commit() did not rename.
  ~file_set_replacement();
  file_set_replacement(const file_set_replacement&) = delete;
  file_set_replacement& operator=(const file_set_replacement&) = delete;

  // Makes an empty staging file beside each target (a symbolic link is followed; a folder, a
  // device or an existing file the user may not write is refused). False with failed set to the
  // target and reason to why.
  bool open(const std::vector<std::string>& targets, std::string& failed, std::string& reason);

  // The name a writer writes target i to; its writer replaces that file as it would the target.
  const std::string& staging(std::size_t i) const { return staging_[i]; }

  // Gives each staging file the mode its target would have got and renames them over the
  // targets, in order. A stop request (stop_request.h) before the first rename abandons them all
  // with reason "interrupted"; after it the renames, a few system calls, run to the end. False
  // with failed and reason set when a rename fails (the targets renamed before it stay renamed).
  bool commit(std::string& failed, std::string& reason);

 private:
  std::vector<std::string> destinations_;
  std::vector<std::string> staging_;
  std::vector<bool> renamed_;
};
