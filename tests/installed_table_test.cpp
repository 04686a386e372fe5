// Where the table comes from: OPLCMD.TAB in the current directory wins; when
// the current directory has none, the one installed with the program, found
// from the executable's own folder (share/kestren/ of the installation, then
// beside the executable). Each case lays out a copy of the program in a
// fresh folder, so the installation is also one that has been moved.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/harness.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// One-entry tables that tell in listing mode which one was read.
std::string table_named(const std::string& mnemonic) { return "76 ff " + mnemonic + " 0\n"; }
std::string listing_of(const std::string& mnemonic) {
  return "Got 1 opl codes\nReading ... Done\n76 ff " + mnemonic + " 0\n";
}

enum class Here { none, table, directory };

struct InstalledCase {
  const char* name;
  bool in_share;     // root/bin/PROGRAM with root/share/kestren/OPLCMD.TAB
  bool beside;       // OPLCMD.TAB next to the program
  Here here;         // what the current directory has as OPLCMD.TAB
  const char* read;  // the table listed, or null for "Cannot open OPLCMD.TAB"
};
NAMED_CASES(InstalledCase)

class InstalledTable : public testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledTable, Lookup) {
  const InstalledCase& c = GetParam();
  ScratchDir root;
  fs::path bin = root.path() / "bin";
  fs::create_directories(bin);
  fs::path program = bin / fs::path(KESTREN_BIN).filename();
  fs::copy_file(KESTREN_BIN, program);
  if (c.in_share) {
    fs::path installed = bin / KESTREN_INSTALLED_TABLE;
    fs::create_directories(installed.parent_path());
    root.write(fs::relative(installed, root.path()).string(), table_named("Installed"));
  }
  if (c.beside) root.write("bin/OPLCMD.TAB", table_named("Beside"));

  ScratchDir work;
  if (c.here == Here::table) work.write("OPLCMD.TAB", table_named("Here"));
  if (c.here == Here::directory) fs::create_directory(work.path() / "OPLCMD.TAB");
  Launch launch;
  launch.program = program;
  Result r = run_in(work.path(), {}, launch);
  if (c.read != nullptr) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, listing_of(c.read));
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot open OPLCMD.TAB\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InstalledTable,
    testing::Values(InstalledCase{"Installation", true, false, Here::none, "Installed"},
                    InstalledCase{"BesideTheProgram", false, true, Here::none, "Beside"},
                    InstalledCase{"InstalledBeforeBeside", true, true, Here::none, "Installed"},
                    InstalledCase{"CurrentDirectoryWins", true, true, Here::table, "Here"},
                    InstalledCase{"UnreadableHereStops", true, true, Here::directory, nullptr},
                    InstalledCase{"NoTableAnywhere", false, false, Here::none, nullptr}),
    case_name<InstalledCase>);

}  // namespace
