// Replacing a file so that a reader, a crash or a full disk never leaves it
// half written: the new bytes go to a file beside it, reach the disk, and
// only then take its name.
#pragma once

#include <string>
#include <vector>

// Writes `bytes` as `path`. Throws, naming `what` and the path and why, when
// it cannot; the old file is then untouched and no temporary file is left.
void replace_file(const std::string& path, const std::string& bytes, const std::string& what);

// Several files replaced together: every new file is written and reaches the
// disk first (`add`), and only when all have does each take its name
// (`commit`). A failed write throws with no file replaced; what was staged
// and not committed is removed when the set goes.
class replacement_set {
 public:
  replacement_set() = default;
  ~replacement_set();
  replacement_set(const replacement_set&) = delete;
  replacement_set& operator=(const replacement_set&) = delete;

  // Throws as replace_file, naming `what` and the path.
  void add(const std::string& path, const std::string& bytes, const std::string& what);
  // The staged file of `path`, to be read back before the commit.
  const std::string& staged(const std::string& path) const;
  // Throws when a rename fails; the files renamed before it stay replaced.
  void commit();

 private:
  struct entry {
    std::string path, temporary, what;
  };
  std::vector<entry> entries_;
};
