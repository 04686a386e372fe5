// The round trip over the modules of the corpus: each module read, its
// source rebuilt, that source translated again with the path the module
// records, and the bytes compared with the module's. The corpus holds the
// output of two translators, told apart by the path a module records: the
// ER5 translator's (a path with a drive letter, D:\OPL\ARRAYS.OPL) come back
// byte for byte; another translator's (a relative path, key.txt) differ from
// every ER5 translation in its two habits (the TRAP byte first, a recorded
// stack depth above the ER5 count), and are rebuilt whole to a source that
// translates. In process for every module (one test each); through the two
// programs' command lines for a few; and for a program of the constructs the
// corpus has no instance of, translated first.
//
// A failure says what to fix without another run: the rebuilder's problems,
// the translator's errors with the source lines they point at, or the first
// differing field of the records, for code the first differing offset with
// the instructions around it on both sides, and the procedure's source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "harness.h"
#include "module_difference.h"
#include "optable/builtin_tables.h"
#include "optable/optable.h"
#include "reader/code_lines.h"
#include "reader/records.h"
#include "source/rebuild.h"
#include "translate/translate.h"
#include "verify/checked_source.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// The modules of the corpus by file name: those of the ER5 translator and
// the Series 3 ones (`er5`), or those of another translator; one empty name
// when there is no corpus, so that the test shows as skipped.
std::vector<std::string> corpus_modules(bool er5) {
  std::vector<std::string> names;
  std::string dir = fixture::corpus_dir();
  if (!dir.empty()) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      std::string extension = entry.path().extension().string();
      if (extension != ".opo" && extension != ".app") continue;
      Bytes bytes = fixture::read_file(entry.path().string());
      if (kestren::read_module(std::span<const uint8_t>(bytes), "module").layout ==
          kestren::Layout::series3) {
        if (er5) names.push_back(entry.path().filename().string());
      } else if (bytes.size() >= 4 && bytes[0] == 0x37 && bytes[1] == 0 && bytes[2] == 0 &&
                 bytes[3] == 0x10) {
        std::string path = kestren::read_module(std::span<const uint8_t>(bytes), "module").path;
        bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
        if (drive == er5) names.push_back(entry.path().filename().string());
      }
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");
  return names;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  if (info.param.empty()) return "no_corpus";
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

const kestren::OpTable& opcode_table() {
  static const kestren::OpTable table = kestren::table_from_text(kestren::builtin_oplcmd_tab());
  return table;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The listing lines of the instructions around a code offset (five on
// either side), the one that holds the offset marked with '>', each followed
// by its bytes.
std::string instructions_around(const kestren::Procedure& procedure, uint32_t offset) {
  std::vector<kestren::Instruction> code = kestren::decode_code(procedure.code, opcode_table());
  if (code.empty()) return "    (no code)\n";
  size_t at = 0;
  while (at + 1 < code.size() && code[at + 1].offset <= offset) ++at;
  size_t first = at >= 5 ? at - 5 : 0, last = std::min(code.size() - 1, at + 5);
  std::vector<std::string> lines =
      split_lines(kestren::list_code(procedure, opcode_table(), code[first].offset, code[last].offset + 1u));
  std::string text;
  for (size_t i = first; i <= last; ++i) {
    const kestren::Instruction& ins = code[i];
    std::string line = i - first < lines.size() ? lines[i - first] : "";
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::string bytes;
    for (uint32_t k = 0; k < ins.size && k < 12 && ins.offset + k < procedure.code.size(); ++k) {
      char byte[4];
      std::snprintf(byte, sizeof byte, " %02x", procedure.code[ins.offset + k]);
      bytes += byte;
    }
    if (ins.size > 12) bytes += " ..";
    bool marked = i == at && offset < procedure.code.size();
    text += std::string(marked ? "  > " : "    ") + line +
            std::string(line.size() < 44 ? 44 - line.size() : 1, ' ') + "|" + bytes + "\n";
  }
  if (offset >= procedure.code.size())
    text += "    (the code ends at " + std::to_string(procedure.code.size()) + ")\n";
  return text;
}

// The decoder kestren-src uses, on the built-in opcode table, with the
// listing lines for its REM lines.
kestren::CodeDecoder decoder(const kestren::Module& module) {
  kestren::CodeDecoder d;
  d.decode = [&module](size_t i) { return kestren::decode_code(module.procedures[i].code, opcode_table()); };
  d.listing = [&module](size_t i, uint32_t from, uint32_t to) {
    return split_lines(kestren::list_code(module.procedures[i], opcode_table(), from, to));
  };
  return d;
}

// Source lines `first` to `last` (1-based), numbered.
std::string numbered(const std::vector<std::string>& lines, size_t first, size_t last) {
  std::string text;
  for (size_t n = std::max<size_t>(first, 1); n <= last && n <= lines.size(); ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "  %5zu| ", n);
    text += number + lines[n - 1] + "\n";
  }
  return text;
}

// The rebuilt source of a procedure: from its PROC line (the procedure table
// counts from 0) to its ENDP, at most 60 lines.
std::string procedure_source(const std::string& source, const kestren::Procedure& procedure) {
  std::vector<std::string> lines = split_lines(source);
  size_t first = procedure.line + 1u, last = first;
  while (last < lines.size() && last < first + 59) {
    std::string upper;
    for (char c : lines[last - 1]) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("ENDP") != std::string::npos) break;
    ++last;
  }
  return numbered(lines, first, last);
}

// The translator's errors, each with the source line it points at and two
// on either side.
std::string errors_with_source(const std::vector<std::string>& errors, const std::string& source) {
  std::vector<std::string> lines = split_lines(source);
  std::string text;
  for (const std::string& error : errors) {
    text += error + "\n";
    // FILE:LINE:COLUMN: message; the file name may hold colons (C:\...).
    size_t colon = error.find(": ");
    std::string place = error.substr(0, colon);
    size_t column_at = place.rfind(':');
    size_t line_at = column_at == std::string::npos ? std::string::npos : place.rfind(':', column_at - 1);
    if (line_at == std::string::npos) continue;
    size_t line = std::strtoul(place.c_str() + line_at + 1, nullptr, 10);
    if (line > 0) text += numbered(lines, line > 2 ? line - 2 : 1, line + 2);
  }
  return text;
}

kestren::TranslateOptions translate_options(const std::string& file, const kestren::Module& module) {
  kestren::TranslateOptions options;
  options.file_name = fs::path(file).stem().string() + ".opl";
  options.recorded_path = module.path;
  // The target the module's layout and translator version name (the
  // source's last line says it too, for people).
  options.target = &kestren::target_of(module.layout, module.second.translator);
  // The rebuilt source includes nothing: no OPX headers are given to it.
  options.include = [](const std::string&, std::string&, std::string&) { return false; };
  return options;
}

// The round trip of one module: "" when it comes back byte for byte, else
// what went wrong. `name` names the module in the messages.
std::string round_trip(const Bytes& original, const std::string& name) {
  kestren::Module module = kestren::read_module(std::span<const uint8_t>(original), name);
  std::string failure;
  kestren::CheckedSource checked = kestren::checked_source(module, decoder(module), {});
  const kestren::SourceReport& report = checked.report;
  const std::string& source = checked.text;
  for (size_t i = 0; i < checked.forms.size(); ++i)
    if (checked.forms[i] != kestren::CodeForm::Structured)
      failure += "kestren-src writes procedure " + module.procedures[i].name + " in a plainer form\n";
  for (const kestren::SourceProblem& p : report.problems) {
    failure += "kestren-src cannot express procedure " + p.procedure + " from code offset " +
               std::to_string(p.offset) + ": " + p.reason + "\n";
  }
  for (const kestren::SourceProblem& p : report.foreign)
    failure += "kestren-src takes procedure " + p.procedure + " for another translator's: " + p.reason + "\n";
  for (const std::string& p : report.module_problems) failure += "kestren-src: " + p + "\n";

  kestren::TranslateResult translated = kestren::translate(source, translate_options(name, module));
  if (!translated.ok()) {
    return failure + "kestren-tran rejects the rebuilt source of " + name + ":\n" +
           errors_with_source(translated.errors, source);
  }
  if (translated.module == original) return failure;

  std::string difference;
  const kestren::Procedure* where = nullptr;
  try {
    kestren::Module got = kestren::read_module(std::span<const uint8_t>(translated.module), "translated");
    difference = fixture::first_difference(module, got, instructions_around);
    for (size_t i = 0; i < module.procedures.size() && i < got.procedures.size(); ++i) {
      if (difference.find("procedure " + module.procedures[i].name + " (") != std::string::npos) {
        where = &module.procedures[i];
      }
    }
    if (difference.empty()) difference = fixture::first_byte_difference(original, module, translated.module);
  } catch (const std::exception& e) {
    difference = std::string("the translated module cannot be read: ") + e.what() + "\n" +
                 fixture::first_byte_difference(original, module, translated.module);
  }
  return failure + name +
         " does not come back byte for byte (expected: the module; got: the translation of " +
         "its rebuilt source)\n" + difference +
         (where ? "rebuilt source of " + where->name + ":\n" + procedure_source(source, *where) : "");
}

class RoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, SameBytes) {
  if (GetParam().empty()) GTEST_SKIP() << "skipped: no field modules at ../shared/corpus";
  Bytes original = fixture::read_file((fs::path(fixture::corpus_dir()) / GetParam()).string());
  EXPECT_EQ(round_trip(original, GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTrip, testing::ValuesIn(corpus_modules(true)), test_name);

// Another translator's modules: the whole module as source, status 0 or 3
// (only that tool's habits differ), and that source translates.
class OtherTranslator : public testing::TestWithParam<std::string> {};

TEST_P(OtherTranslator, RebuiltWhole) {
  if (GetParam().empty()) GTEST_SKIP() << "skipped: no field modules at ../shared/corpus";
  Bytes original = fixture::read_file((fs::path(fixture::corpus_dir()) / GetParam()).string());
  kestren::Module module = kestren::read_module(std::span<const uint8_t>(original), GetParam());
  kestren::CheckedSource checked = kestren::checked_source(module, decoder(module), {});
  const kestren::SourceReport& report = checked.report;
  const std::string& source = checked.text;
  for (const kestren::SourceProblem& p : report.problems)
    ADD_FAILURE() << p.procedure << " at " << p.offset << ": " << p.reason;
  for (const std::string& p : report.module_problems) ADD_FAILURE() << p;
  EXPECT_NE(report.status(), 2);
  // Structured as usual: that tool's habits need no plainer form.
  for (size_t i = 0; i < checked.forms.size(); ++i)
    EXPECT_EQ(checked.forms[i], kestren::CodeForm::Structured) << module.procedures[i].name;
  kestren::TranslateResult translated = kestren::translate(source, translate_options(GetParam(), module));
  EXPECT_TRUE(translated.ok()) << errors_with_source(translated.errors, source);
}

INSTANTIATE_TEST_SUITE_P(Corpus, OtherTranslator, testing::ValuesIn(corpus_modules(false)), test_name);

// kestren-src M > M.opl; kestren-tran -p PATH -o M2 M.opl, with the
// programs' own files and streams, on every module of the corpus. The ER5
// translator's (and the Series 3 ones): status 0, nothing on standard
// error, M2 = M. Another translator's: status 0 (then M2 = M) or 3 with
// only that tool's differences on standard error, and the source
// translates.
TEST(RoundTripCommandLine, SrcThenTranGiveTheModuleBack) {
  std::string dir = fixture::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "skipped: no field modules at ../shared/corpus";
  std::vector<std::string> names = corpus_modules(true), others = corpus_modules(false);
  names.insert(names.end(), others.begin(), others.end());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    bool er5 = std::find(others.begin(), others.end(), name) == others.end();
    Bytes original = fixture::read_file((fs::path(dir) / name).string());
    kestren::Module module = kestren::read_module(std::span<const uint8_t>(original), name);
    fixture::ScratchDir scratch;
    scratch.write("M.opo", original);
    fixture::Launch src;
    src.program = KESTREN_SRC_BIN;
    fixture::Result rebuilt = fixture::run_in(scratch.path(), {"M.opo"}, src);
    if (er5 || rebuilt.status != 3) {
      EXPECT_EQ(rebuilt.status, 0);
      EXPECT_EQ(rebuilt.err, "");
    } else {
      std::istringstream lines(rebuilt.err);
      for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.find("(made by another translator)") != std::string::npos ||
                    line.find("placed as another translator places it") != std::string::npos)
            << line;
    }
    scratch.write("M.opl", rebuilt.out);
    fixture::Launch tran;
    tran.program = KESTREN_TRAN_BIN;
    // A Series 3 module's source ends with the command that translates it.
    std::vector<std::string> arguments = {"-p", module.path, "-o", "M2.opo", "M.opl"};
    const std::string rem = "REM translate with: kestren-tran ";
    if (size_t at = rebuilt.out.rfind(rem); at != std::string::npos) {
      std::string target = rebuilt.out.substr(at + rem.size());
      target = target.substr(0, target.find('\n'));
      EXPECT_EQ(target,
                "--target=" + std::string(kestren::target_of(module.layout, module.second.translator).name));
      arguments.insert(arguments.begin(), target);
    }
    EXPECT_EQ(module.layout == kestren::Layout::series3, arguments.size() == 6) << rebuilt.out;
    fixture::Result translated = fixture::run_in(scratch.path(), arguments, tran);
    EXPECT_EQ(translated.status, 0) << translated.err;
    EXPECT_EQ(translated.out, "");
    EXPECT_EQ(translated.err, "");
    ASSERT_TRUE(fs::exists(scratch.path() / "M2.opo"));
    Bytes again = fixture::read_file((scratch.path() / "M2.opo").string());
    if (rebuilt.status == 0)
      EXPECT_TRUE(again == original) << fixture::first_byte_difference(original, module, again);
    else
      EXPECT_FALSE(again == original) << "status 3, yet its source gives the module back";
  }
}

// Another translator's module through kestren-src: status 3, the whole
// source, one line on standard error per difference.
TEST(RoundTripCommandLine, OtherTranslatorsModuleIsStatus3) {
  std::string dir = fixture::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "skipped: no field modules at ../shared/corpus";
  fixture::ScratchDir scratch;
  scratch.write("key.opo", fixture::read_file((fs::path(dir) / "key.opo").string()));
  fixture::Launch src;
  src.program = KESTREN_SRC_BIN;
  fixture::Result rebuilt = fixture::run_in(scratch.path(), {"key.opo"}, src);
  EXPECT_EQ(rebuilt.status, 3);
  EXPECT_EQ(
      rebuilt.err,
      "key.opo: procedure MAIN: the module records a stack depth of 12 where its source translates to 10 "
      "(made by another translator)\n");
  EXPECT_NE(rebuilt.out.find("ENDP"), std::string::npos);
}

// A source saved as UTF-8 with é and £ in a string: kestren-tran writes
// their code page 1252 bytes (E9, A3), and kestren-src gives the same UTF-8
// source back; with --charset=cp1252 on both sides, the bytes themselves.
TEST(RoundTripCommandLine, Utf8SourceComesBackAsUtf8) {
  const std::string utf8 = "PROC MAIN:\n\tPRINT \"caf\xC3\xA9 \xC2\xA3\"\nENDP\n";
  const std::string cp1252 = "PROC MAIN:\n\tPRINT \"caf\xE9 \xA3\"\nENDP\n";
  fixture::ScratchDir scratch;
  scratch.write("utf8.opl", utf8);
  scratch.write("cp1252.opl", cp1252);
  fixture::Launch tran, src;
  tran.program = KESTREN_TRAN_BIN;
  src.program = KESTREN_SRC_BIN;
  for (const auto& [file, charset, text] :
       {std::tuple{"utf8", "--charset=auto", utf8}, std::tuple{"cp1252", "--charset=cp1252", cp1252}}) {
    SCOPED_TRACE(file);
    const std::string name = file;
    fixture::Result translated =
        fixture::run_in(scratch.path(), {charset, "-o", name + ".opo", name + ".opl"}, tran);
    ASSERT_EQ(translated.status, 0) << translated.err;
    Bytes module = fixture::read_file((scratch.path() / (name + ".opo")).string());
    EXPECT_NE(std::string(module.begin(), module.end())
                  .find("\x06"
                        "caf\xE9 \xA3"),
              std::string::npos);
    std::vector<std::string> arguments = {name + ".opo"};
    if (name == "cp1252") arguments.insert(arguments.begin(), charset);
    fixture::Result rebuilt = fixture::run_in(scratch.path(), arguments, src);
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_EQ(rebuilt.out, text);
  }
}

// What the corpus has no instance of (an .app, CONTINUE in WHILE and DO,
// ONERR, calls by name of every type, the percent operators, an OPX
// procedure with a BYREF argument, a module-level EXTERNAL, a CONST of a
// negative float, hexadecimal integers and longs, string arrays and
// externals, VECTOR, GOTO, TRAP before DELETE and CREATE, field references
// with INPUT and EDIT, LPRINT and gPRINT with separators, ELSE with an IF in
// it, dialogs and menus, a call whose arguments the callee's PROC converts),
// translated, then rebuilt and translated again.
TEST(RoundTripSource, AProgramOfWhatTheCorpusLacksComesBack) {
  const char* const source = R"(APP Lacks,&10004321
	CAPTION "Lacks"
ENDA
REM Constructs the corpus has no instance of, in one program.
DECLARE OPX DATE,&1000023A,$100
	DTNOW&: : 1
	DTSET:(BYREF v&,s$) : 4
END DECLARE
EXTERNAL helper%:(a%,b$)
CONST KLIMIT%=12
CONST KNEG=-2.5

PROC main:
	GLOBAL count%,names$(3,16),total
	LOCAL i%,n&,x,s$(30),grid%(4)
	ONERR failed::
	i%=0
	WHILE i%<KLIMIT%
		i%=i%+1
		IF i%=3 : CONTINUE : ENDIF
		IF i%>10 : BREAK : ENDIF
		grid%(1+(i% AND 3))=i%
	ENDWH
	DO
		n&=n&+DTNOW&:
		DTSET:(n&,"now")
		IF n&=&10 : CONTINUE : ENDIF
	UNTIL n&>&7FFF
	x=100+5% : x=x-10% : total=x*2% : x=x/4% : i%=x<3% : i%=x>KNEG%
	s$=@$("NAME"):(i%,"a") : count%=@%("COUNT"): : x=@("F"):(1.5) : n&=@&("L"):
	r%=helper%:(1.5,"x")
	names$(2)=s$+names$(1)
	i%=$FFFB : n&=&10 : x=KNEG
	TRAP DELETE "c:	mp"
	TRAP CREATE "c:\db",A,n%,name$,v
	A.name$="x""y" : A.n%=grid%(2) : INPUT A.v : EDIT A.name$ : INPUT grid%(3)
	APPEND : USE A : CLOSE
	LPRINT i%,s$;x;
	LPRINT
	gPRINT x,s$;i%
	IF i%=1 : PRINT "one" : ELSEIF i%=2 : PRINT "two" : ELSE : IF x : PRINT "x" : ENDIF : ENDIF
	GOTO skip
	PRINT "never"
skip::
	VECTOR i%
		one,two
	ENDV
one::
	PRINT "first";
two::
	PRINT "second",
	dINIT "Title"
	dEDIT s$,"Name"
	dLONG n&,"Count",0,100
	IF DIALOG : PRINT s$ : ENDIF
	mINIT
	mCARD "File","New",%n,"Open",%o
	count%=MENU(i%)
	RETURN
failed::
	ONERR OFF
	PRINT ERR$(ERR)
ENDP

PROC later$:(a%,b&,c,d$)
	count%=count%+1 : names$(1)="z"
	RETURN d$+NUM$(a%+b&+c,8)
ENDP

PROC third&:
	PRINT later$:(1,2,3,"x")
	RETURN 1
ENDP
)";
  kestren::TranslateOptions options;
  options.file_name = "lacks.opl";
  kestren::TranslateResult first = kestren::translate(source, options);
  ASSERT_TRUE(first.ok()) << errors_with_source(first.errors, source);
  EXPECT_EQ(round_trip(first.module, "lacks.opo"), "");
}

}  // namespace
