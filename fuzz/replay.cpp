// Replays saved inputs through a fuzz target without libFuzzer, so that
// every build (and the sanitizer build) runs the regressions and the seeds.
// Arguments are files or directories; a directory contributes its regular
// files, in name order, except those whose names start with '.' or README.
// Exits with 77 (CTest's skip code here) when there was nothing to replay.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replayable(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  return name.rfind('.', 0) != 0 && name.rfind("README", 0) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    fs::path arg = argv[i];
    std::error_code error;
    if (fs::is_directory(arg, error)) {
      std::vector<fs::path> found;
      for (const fs::directory_entry& entry : fs::directory_iterator(arg)) {
        if (entry.is_regular_file() && replayable(entry.path())) found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
      if (found.empty()) std::printf("skipped: nothing to replay: no inputs in %s\n", arg.string().c_str());
      inputs.insert(inputs.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(arg, error)) {
      inputs.push_back(arg);
    } else {
      std::printf("skipped: nothing to replay: %s is not present\n", arg.string().c_str());
    }
  }
  if (inputs.empty()) return 77;

  LLVMFuzzerInitialize(&argc, &argv);
  double slowest = 0;
  std::string slowest_name;
  for (const fs::path& path : inputs) {
    // Exactly the input's size, so that the address sanitizer sees any read
    // past its end.
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    std::vector<uint8_t> bytes(error ? 0 : static_cast<size_t>(size));
    std::ifstream in(path, std::ios::binary);
    if (error ||
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
      std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
      return 1;
    }
    auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds >= slowest) {
      slowest = seconds;
      slowest_name = path.filename().string();
    }
  }
  std::printf("replayed %zu inputs, slowest %.3f s (%s)\n", inputs.size(), slowest, slowest_name.c_str());
  return 0;
}
