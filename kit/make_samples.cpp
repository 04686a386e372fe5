// Writes the sample modules into a directory: make_samples DIR
#include <cstdio>
#include <fstream>

#include "kit/samples.h"

// Rebuilds each shipped sample in memory and writes it to the given directory, returning 1 at the
// first failure.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples DIR\n");
    return 2;
  }
  for (const fixture::Sample& sample : fixture::shipped_samples()) {
    fixture::Bytes bytes = fixture::shipped_file(sample);
    std::string path = std::string(argv[1]) + "/" + sample.name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers both steps.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
