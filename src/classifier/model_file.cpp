#include "classifier/model_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/input_file.h"
#include "common/replace_file.h"

namespace {

std::string temporary_name(const std::string& path) { return path + ".tmp"; }

std::runtime_error write_error(const std::string& path, int reason) {
  return std::runtime_error("cannot write model file \"" + path + "\": " + std::strerror(reason));
}

// A model of this network is a few megabytes; anything far larger is not one.
constexpr std::size_t largest_model_bytes = 64u << 20;
// What parsing a damaged file may allocate, and how long it may take.
constexpr rlim_t parse_memory_budget = 512u << 20;
constexpr unsigned parse_seconds = 30;

// In plain words: the library's own ("Unexpected version found while
// deserializing dlib::add_loss_layer.") tells a user nothing. `why`, when
// known, in the same words.
dlib::serialization_error not_a_model(const std::string& path, const std::string& why = "") {
  return dlib::serialization_error("model file \"" + path +
                                   "\" is not a model this program wrote, or it is damaged" +
                                   (why.empty() ? "" : ": " + why));
}

dlib::matrix<unsigned char> blank_input() {
  dlib::matrix<unsigned char> input(net_input_side, net_input_side);
  input = 0;
  return input;
}

std::vector<std::size_t> parameter_sizes(occupancy_net& net) {
  std::vector<std::size_t> sizes;
  dlib::visit_layer_parameters(net, [&](dlib::tensor& t) { sizes.push_back(t.size()); });
  return sizes;
}

// The parameter sizes of this network's learning layers, once set up.
const std::vector<std::size_t>& expected_parameter_sizes() {
  static const std::vector<std::size_t> sizes = [] {
    occupancy_net reference;
    reference(blank_input());
    return parameter_sizes(reference);
  }();
  return sizes;
}

// Parses the bytes and checks that every learning layer has the parameters
// this network has, then labels one input: a network that passes can be used.
void parse_and_check(occupancy_net& net, const std::string& bytes, const std::string& path) {
  const std::vector<std::size_t>& expected = expected_parameter_sizes();
  try {
    std::istringstream in(bytes);
    dlib::deserialize(net, in);
  } catch (const std::bad_alloc&) {
    throw not_a_model(path, "it asks for more memory than a model can need");
  } catch (const dlib::serialization_error&) {
    throw not_a_model(path, bytes.empty() ? "it is empty" : "");
  } catch (const std::exception& e) {
    throw not_a_model(path, e.what());
  }
  if (parameter_sizes(net) != expected) {
    throw not_a_model(path, "it holds a network of other layer sizes");
  }
  try {
    classify(net, blank_input());
  } catch (const std::bad_alloc&) {
    throw not_a_model(path, "it asks for more memory than a model can need");
  } catch (const std::exception& e) {
    throw not_a_model(path, e.what());
  }
}

// Parses the bytes in a child process with a memory and time limit, so that
// damaged bytes cost at most a refusal; returns why they were refused, or ""
// when they make a usable network.
std::string refusal_in_child(const std::string& bytes, const std::string& path) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("cannot check model file: pipe failed");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot check model file: fork failed");
  if (child == 0) {
    close(channel[0]);
    std::string verdict;
    try {
      long pages = 0;
      if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      if (pages > 0) {
        const rlim_t limit =
            static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + parse_memory_budget;
        const rlimit memory{limit, limit};
        setrlimit(RLIMIT_AS, &memory);
      }
      alarm(parse_seconds);
      occupancy_net net;
      parse_and_check(net, bytes, path);
    } catch (const std::exception& e) {
      verdict = e.what();
    }
    if (!verdict.empty() && write(channel[1], verdict.data(), verdict.size()) < 0) verdict.clear();
    _exit(verdict.empty() ? 0 : 1);
  }
  close(channel[1]);
  std::string verdict;
  char buffer[512];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    verdict.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (!verdict.empty()) return verdict;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    return not_a_model(path, "reading it did not finish").what();
  }
  return not_a_model(path, "reading it failed").what();
}

}  // namespace

void check_model_writable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw std::runtime_error("cannot write model file \"" + path +
                             "\": a folder or other non-file of that name stands there; move it "
                             "away");
  }
  const std::string probe = temporary_name(path);
  std::FILE* file = std::fopen(probe.c_str(), "wb");
  if (!file) throw write_error(path, errno);
  std::fclose(file);
  std::remove(probe.c_str());
}

std::string keep_model_elsewhere(occupancy_net& net, const std::string& path) {
  const std::string name =
      std::filesystem::path(path).filename().string() + ".saved-" + std::to_string(::getpid());
  for (const std::filesystem::path& folder :
       {std::filesystem::path(path).parent_path(), std::filesystem::temp_directory_path()}) {
    const std::string kept = (folder / name).string();
    try {
      dlib::serialize(kept) << net;
      return kept;
    } catch (const std::exception&) {
      std::remove(kept.c_str());  // try the next folder
    }
  }
  return "";
}

void write_model(occupancy_net& net, const std::string& path) {
  std::ostringstream bytes;
  dlib::serialize(net, bytes);
  replace_file(path, bytes.str(), "model file");
}

void read_model_bytes(occupancy_net& net, const std::string& bytes, const std::string& path) {
  if (bytes.size() > largest_model_bytes) {
    throw not_a_model(path, "it is " + std::to_string(bytes.size() >> 20) + " MiB long");
  }
  expected_parameter_sizes();  // made once here rather than in every child
  const std::string refusal = refusal_in_child(bytes, path);
  if (!refusal.empty()) throw dlib::serialization_error(refusal);
  // The child has parsed and checked these very bytes; reading them again
  // here gives the same network.
  std::istringstream in(bytes);
  dlib::deserialize(net, in);
}

void check_model_readable(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw std::runtime_error("cannot read model file \"" + path + "\": it is a folder");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    const int reason = errno;
    throw std::runtime_error("cannot read model file \"" + path + "\": " + std::strerror(reason));
  }
}

void read_model(occupancy_net& net, const std::string& path) {
  if (!std::ifstream(path, std::ios::binary)) {
    throw dlib::serialization_error("Unable to open " + path + " for reading.");
  }
  const std::optional<std::string> bytes = read_whole_file(path);
  if (!bytes) throw dlib::serialization_error("Unable to read " + path + ".");
  read_model_bytes(net, *bytes, path);
}
