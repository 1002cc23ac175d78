/*
 * Finds the OpenCV module's entry and keeps what it returns for the rest of the process. An entry
 * linked into the program wins; otherwise two places are tried in order, beside the program and
 * then the install's library folder. Whatever goes wrong on the way ends in an exception, so a
 * caller holding the reference can use it without a check.
 */
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "common/opencv_module.h"

namespace fs = std::filesystem;

// A program with the module linked in (the tests) takes it from itself.
extern "C" const opencv_module* parking_opencv_module() __attribute__((weak));

namespace {

const char* const module_file = "parking_opencv_module.so";

const opencv_module& load() {
  // A weak symbol that nothing defines has a null address.
  if (parking_opencv_module) return *parking_opencv_module();
  // For a program at /usr/bin/monitor the second place becomes /usr/lib/parking_occupancy.
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
  const std::vector<fs::path> places{
      program / module_file,
      (program / ".." / "lib" / "parking_occupancy" / module_file).lexically_normal()};
  for (const fs::path& place : places) {
    // Only a missing file leads on to the next place; one that exists but does not load throws at
    // once.
    if (!fs::exists(place)) continue;
    // Never closed: the module's objects live as long as the process.
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      throw std::runtime_error("cannot load \"" + place.string() + "\": " + dlerror());
    }
    using entry = const opencv_module* (*)();
    const auto find = reinterpret_cast<entry>(dlsym(handle, "parking_opencv_module"));
    if (!find) {
      throw std::runtime_error("\"" + place.string() + "\" is not the project's OpenCV module");
    }
    return *find();
  }
  throw std::runtime_error(
      "the OpenCV module, which reads cameras by number, writes videos, shows the window and "
      "reads pictures other than JPEG and PNG, is not installed: neither \"" +
      places[0].string() + "\" nor \"" + places[1].string() + "\" exists");
}

}  // namespace

const opencv_module& loaded_opencv_module() {
  // Initialised once, even with several threads calling; when load() throws, the next call tries
  // again.
  static const opencv_module& module = load();
  return module;
}
