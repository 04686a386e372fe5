// Run sequence: table loading, listing mode, banner, and the module.
#include "driver/run.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "optable/optable.h"
#include "output/console.h"
#include "output/error.h"
#include "output/listing.h"
#include "platform/platform.h"
#include "reader/decode.h"
#include "reader/run.h"

const char* const kestren_banner =
    "KESTREN " KESTREN_VERSION " - listing of translated OPL modules (.opo, .app)\n";

namespace {

using namespace kestren;

// The usage line, written in listing mode and after the message for a
// module that cannot be opened.
const char kUsage[] = "Usage KESTREN infile.[app|opo] >outfile.txt";

// Ends the run with a message line, after what was listed so far (a listing
// that cannot be written is the message then).
int stop(Listing& out, std::string_view message) {
  try {
    out.flush();
    write_stderr_line(message);
  } catch (const Error& error) {
    write_stderr_line(error.what());
  }
  return 1;
}

int run(int argc, char** argv, Listing& out, StdoutSink& sink) {
  bool listing_mode = argc - 1 != 1;
  OpTable table;
  try {
    getoplcmdtable(table, listing_mode ? &out : nullptr);
  } catch (const Error& error) {
    return stop(out, error.what());
  } catch (const std::bad_alloc&) {
    return stop(out, "Cannot allocate memory for OPLCMD.TAB");
  }
  if (listing_mode) {
    // A table that cannot be written still gets the usage line and the
    // banner, and then the one line that says so.
    std::string failure;
    try {
      print_table(table, out);
      out.flush();
    } catch (const Error& error) {
      failure = error.what();
    }
    write_stderr_line(kUsage);
    write_stderr(kestren_banner);
    if (failure.empty()) return 0;
    write_stderr_line(failure);
    return 1;
  }
  write_stderr(kestren_banner);
  Outcome outcome = list_module(argv[1], table, sink);
  if (outcome.status != 0)
    write_stderr_line(outcome.cannot_open ? outcome.message + "; " + kUsage : outcome.message);
  return outcome.status;
}

}  // namespace

int kestren_main(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not become
  // the module file.
  platform::hold_standard_descriptors();
  // The listing has a buffer of its own and goes out byte for byte.
  platform::binary_output();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Not on the stack: a run that runs out of memory must have room to
  // unwind without growing it.
  static StdoutSink sink;
  static Listing out(sink);
  try {
    return run(argc, argv, out, sink);
  } catch (const std::bad_alloc&) {
    return stop(out, "Out of memory");
  }
}
