/*
 * Picks model files by looking in fixed places on disk. shipped_model() does the search, and
 * default_model() and shipped_guessers() build on its answer, passing its empty string on as their
 * own "not found". model_files_in() stands apart and lists a folder the caller names.
 */
#include "classifier/shipped_model.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "common/log_line.h"

namespace fs = std::filesystem;

std::string shipped_model() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  std::vector<fs::path> places;
  if (!error) {
    // Two parents up from the program: /usr/bin/tool gives /usr, then
    // /usr/share/parking_occupancy/models/general.dat.
    places.push_back(program.parent_path().parent_path() / "share" / "parking_occupancy" /
                     "models" / "general.dat");
  }
  places.push_back(fs::path(PARKING_SOURCE_MODELS) / "general.dat");
  for (const fs::path& place : places) {
    // With an error code the check doesn't throw, so a place that cannot be examined counts as
    // absent and the next is tried.
    if (fs::is_regular_file(place, error)) return place.string();
  }
  return "";
}

std::string default_model(const std::string& program, const std::string& local) {
  std::error_code error;
  if (fs::exists(local, error)) return local;
  const std::string shipped = shipped_model();
  if (shipped.empty()) return "";
  // One whole line with its level and the camera's name: several cameras of
  // one monitor may say it at once.
  log_line(log_level::info, program + ": no \"" + local +
                                "\" here: labelling with the shipped model " + shipped +
                                " (a general model; train this camera's own for the best answer)");
  return shipped;
}

std::string shipped_guessers() {
  const std::string general = shipped_model();
  return general.empty() ? "" : (fs::path(general).parent_path() / "guessers").string();
}

std::vector<std::string> model_files_in(const std::string& folder, const std::string& what) {
  std::vector<std::string> files;
  // Looks at this folder only, not its subfolders, and throws if it cannot be opened.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".dat") files.push_back(entry.path().string());
  }
  if (files.empty()) {
    throw std::runtime_error(what + " \"" + folder + "\" holds no model (*.dat)");
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}
