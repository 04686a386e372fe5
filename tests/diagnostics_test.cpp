// The translator's messages as a user sees them: each diagnostic whole, with
// its source line, caret and notes; the -W switches; the JSON form, parsed.
#include "translate/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "progfile/text_convert.h"
#include "translate/messages.h"
#include "translate/translate.h"
#include "translation.h"

namespace {

using Files = fixture::Headers;

// Runs the translator over a module held in a string, under the fixed name t.opl that the expected
// texts quote. Called with the source alone, it has no header to include and leaves each warning
// at its default state.
kestren::TranslateResult translate(const std::string& source, const Files& includes = {},
                                   const std::map<std::string, bool>& warnings = {}) {
  kestren::TranslateOptions options;
  options.file_name = "t.opl";
  // Keys are warning names without the -W prefix: true switches one on, false switches it off. A
  // name left out keeps its default, which is why UnusedLocalOffByDefault expects nothing while
  // UnusedLocal, with the same source, expects a warning.
  options.warnings = warnings;
  // Headers come from the list given here, so a test needs no header files of its own on disk. A
  // name that is not in the list is reported as an include that failed, which the MissingHeader
  // case relies on.
  options.include = fixture::headers_named(includes);
  return kestren::translate(source, options);
}

// Joins the formatted messages in the order the translator gave them. Nothing is put between them,
// since each formatted message brings its own line ends and its notes. A result without messages
// gives an empty string, the value expected by the cases that must stay silent.
std::string shown(const kestren::TranslateResult& r, bool colour = false) {
  std::string text;
  for (const kestren::SourceMessage& m : r.messages) text += kestren::format_message(m, colour);
  return text;
}

// One row of the table below: what goes into the translator and the whole text that must come out.
// Rows are written as brace lists filled by position, so a field added or moved here changes the
// meaning of each row.
struct MessageCase {
  // MessagesInADeviceProgramFile finds three rows by this text, so renaming one of those means
  // changing the list there too.
  const char* name;
  std::string source;
  // Pairs of header name and content; the name is matched with what the source writes after
  // INCLUDE.
  Files includes;
  std::map<std::string, bool> warnings;
  std::string expected;  // every message, as standard error shows it
};
NAMED_CASES(MessageCase)

class Messages : public testing::TestWithParam<MessageCase> {};

// The comparison is of the complete text, so an extra message, a lost note, a different order or a
// caret one column off each fails the case. An empty expected text asserts that there was no
// message at all.
TEST_P(Messages, Read) {
  const MessageCase& c = GetParam();
  EXPECT_EQ(shown(translate(c.source, c.includes, c.warnings)), c.expected);
}

// Stands before the table because objects of one source file are initialised in order, and
// LongLineCut reads it while the table is built. There the nine characters up to the opening
// quote, 200 x and the closing quote put the + at column 211 of 212. The last 100 columns, 113 to
// 212, are shown: 97 x, then "+1 after them, with the caret under the 99th, hence 98 spaces.
const std::string k200(200, 'x');

// Columns count from 1, so a caret has one space fewer before it than its column: column 12 in
// ErrorWithItsLine gives 11 spaces. Where a byte is shown escaped, the caret moves but the
// reported column does not: in TabsAndControlBytes the byte 01 takes four places instead of one,
// so column 12 is marked after 14 spaces.
const MessageCase kMessageCases[] = {
    MessageCase{"ErrorWithItsLine",
                "PROC main:\n  PRINT \"x\"+1\nENDP\n",
                {},
                {},
                "t.opl:2:12: error: type mismatch: a string and a number\n"
                "  PRINT \"x\"+1\n"
                "           ^\n"},
    // A tab is shown as one space and a control byte escaped, so that
    // the caret stays under the column; columns count characters.
    MessageCase{"TabsAndControlBytes",
                "PROC main:\n\tPRINT \"\x01\xC3\xA9\"+1\nENDP\n",
                {},
                {},
                "t.opl:2:12: error: type mismatch: a string and a number\n"
                " PRINT \"\\x01\xC3\xA9\"+1\n"
                "              ^\n"},
    // A long line is cut to 100 characters around the column.
    MessageCase{"LongLineCut",
                "PROC main:\n  PRINT \"" + k200 + "\"+1\nENDP\n",
                {},
                {},
                "t.opl:2:211: error: type mismatch: a string and a number\n" + std::string(97, 'x') +
                    "\"+1\n" + std::string(98, ' ') + "^\n"},
    MessageCase{"DeclaredTwice",
                "PROC main:\n  LOCAL a%\n  GLOBAL b,a%\nENDP\n",
                {},
                {},
                "t.opl:3:12: error: variable A% declared twice\n"
                "  GLOBAL b,a%\n"
                "           ^\n"
                "t.opl:2:9: note: first declared here\n"
                "  LOCAL a%\n"
                "        ^\n"},
    MessageCase{"ProcedureDefinedTwice",
                "PROC a:\nENDP\nPROC a:\nENDP\n",
                {},
                {},
                "t.opl:3:6: error: procedure A defined twice\n"
                "PROC a:\n"
                "     ^\n"
                "t.opl:1:6: note: first defined here\n"
                "PROC a:\n"
                "     ^\n"},
    MessageCase{"ConstantDeclaredTwiceInAHeader",
                "INCLUDE \"k.oph\"\nPROC main:\nENDP\n",
                {{"k.oph", "CONST KA%=1\nCONST KA%=2\n"}},
                {},
                "k.oph:2:7: error: constant KA% declared twice\n"
                "CONST KA%=2\n"
                "      ^\n"
                "k.oph:1:7: note: first declared here\n"
                "CONST KA%=1\n"
                "      ^\n"
                "note: in the file included from t.opl:1\n"},
    // A header included by a header: the chain, innermost first.
    MessageCase{"InAHeaderOfAHeader",
                "INCLUDE \"a.oph\"\nPROC main:\nENDP\n",
                {{"a.oph", "REM a\nINCLUDE \"b.oph\"\n"}, {"b.oph", "CONST KA%=1\nCONST KA%=2\n"}},
                {},
                "b.oph:2:7: error: constant KA% declared twice\n"
                "CONST KA%=2\n"
                "      ^\n"
                "b.oph:1:7: note: first declared here\n"
                "CONST KA%=1\n"
                "      ^\n"
                "note: in the file included from a.oph:2\n"
                "note: in the file included from t.opl:1\n"},
    // A missing end is said where the block is ended first, with the
    // innermost block left open.
    MessageCase{"IfNotClosed",
                "PROC main:\n  WHILE 1\n    IF 1\n      PRINT\n  ENDWH\nENDP\n",
                {},
                {},
                "t.opl:5:3: error: ENDIF expected, found 'ENDWH'\n"
                "  ENDWH\n"
                "  ^\n"
                "t.opl:3:5: note: the IF that is not closed\n"
                "    IF 1\n"
                "    ^\n"},
    // One fault, one error.
    MessageCase{"HeaderIncludedTwice",
                "INCLUDE \"k.oph\"\nINCLUDE \"k.oph\"\nPROC main:\nENDP\n",
                {{"k.oph", "CONST KA%=1\nCONST KB%=2\nCONST KC%=3\n"}},
                {},
                "t.opl:2:9: error: \"k.oph\" is included a second time\n"
                "INCLUDE \"k.oph\"\n"
                "        ^\n"
                "t.opl:1:9: note: first included here\n"
                "INCLUDE \"k.oph\"\n"
                "        ^\n"},
    MessageCase{"MissingHeader",
                "DECLARE EXTERNAL\nINCLUDE \"gone.oph\"\nPROC main:\n  PRINT KA%,KB%\n  PRINT KA%\nENDP\n",
                {},
                {},
                "t.opl:2:9: error: cannot include \"gone.oph\"\n"
                "INCLUDE \"gone.oph\"\n"
                "        ^\n"},
    MessageCase{"MissingHeaderWithExtern",
                "INCLUDE \"gone.oph\"\nPROC main:\n  PRINT KA%,KB%\nENDP\n",
                {},
                {{"extern", true}},
                "t.opl:1:9: error: cannot include \"gone.oph\"\n"
                "INCLUDE \"gone.oph\"\n"
                "        ^\n"},
    MessageCase{"StrayByteBeforeAnArgument",
                "PROC main:\n  BEEP\x02 5,300\nENDP\n",
                {},
                {},
                "t.opl:2:7: error: unexpected character 0x02\n"
                "  BEEP\\x02 5,300\n"
                "      ^\n"},
    // ELSE IF is ELSE and an IF of its own: written for ELSEIF, with one
    // ENDIF, the outer IF is left open; one error, which says why.
    MessageCase{"ElseIfWithOneEndif",
                "PROC main:\n  IF 1\n    PRINT 1\n  ELSE IF 2\n    PRINT 2\n  ENDIF\nENDP\n",
                {},
                {},
                "t.opl:7:1: error: ENDIF expected, found 'ENDP'\n"
                "ENDP\n"
                "^\n"
                "t.opl:2:3: note: the IF that is not closed\n"
                "  IF 1\n"
                "  ^\n"
                "t.opl:4:3: note: ELSE IF begins an IF of its own, closed by its own ENDIF (ELSEIF is one "
                "word)\n"
                "  ELSE IF 2\n"
                "  ^\n"},
    MessageCase{"ElseIfClosedTwice",
                "PROC main:\n  IF 1 : PRINT 1\n  ELSE IF 2 : PRINT 2\n  ENDIF : ENDIF\nENDP\n",
                {},
                {},
                ""},
    MessageCase{"BinaryHeader",
                "INCLUDE \"bin.oph\"\nPROC main:\nENDP\n",
                {{"bin.oph", std::string("\x37\x00\x00\x10\x73\x00", 6)}},
                {},
                "t.opl:1:9: error: cannot include \"bin.oph\": the file is neither text nor a device program "
                "file\n"
                "INCLUDE \"bin.oph\"\n"
                "        ^\n"},
    // Warnings, each with its -W name.
    MessageCase{"Overflow",
                "PROC main:\n  LOCAL a%\n  a%=40000\nENDP\n",
                {},
                {},
                "t.opl:3:6: warning: overflow at run time: 40000 does not fit an integer (-32768 to 32767) "
                "[-Woverflow]\n"
                "  a%=40000\n"
                "     ^\n"},
    MessageCase{"OverflowOfAnArgument",
                "PROC main:\n  BEEP 1,-70000\nENDP\n",
                {},
                {},
                "t.opl:2:10: warning: overflow at run time: -70000 does not fit an integer (-32768 to 32767) "
                "[-Woverflow]\n"
                "  BEEP 1,-70000\n"
                "         ^\n"},
    MessageCase{"StringLongerThanItsVariable",
                "PROC main:\n  LOCAL s$(3)\n  s$=\"four\"\nENDP\n",
                {},
                {},
                "t.opl:3:6: warning: a string of 4 characters assigned to S$, which holds 3: an error at run "
                "time [-Wstring-length]\n"
                "  s$=\"four\"\n"
                "     ^\n"},
    MessageCase{"Unreachable",
                "PROC main:\n  RETURN\n  PRINT 1\n  PRINT 2\nx::\n  PRINT 3\nENDP\n",
                {},
                {},
                "t.opl:3:3: warning: this statement can never run [-Wunreachable]\n"
                "  PRINT 1\n"
                "  ^\n"},
    // Once a block: after GOTO up to the label, after STOP to the end.
    MessageCase{"UnreachableAfterGotoAndStop",
                "PROC main:\n  GOTO x\n  PRINT 1\nx::\n  STOP\n  PRINT 2\n  PRINT 3\nENDP\n",
                {},
                {},
                "t.opl:3:3: warning: this statement can never run [-Wunreachable]\n"
                "  PRINT 1\n"
                "  ^\n"
                "t.opl:6:3: warning: this statement can never run [-Wunreachable]\n"
                "  PRINT 2\n"
                "  ^\n"},
    MessageCase{"UnreachableAfterEndlessLoop",
                "PROC main:\n  DO\n    PRINT\n  UNTIL 0\n  STOP\nENDP\n",
                {},
                {},
                "t.opl:5:3: warning: this statement can never run [-Wunreachable]\n"
                "  STOP\n"
                "  ^\n"},
    MessageCase{
        "ALoopWithABreakEnds", "PROC main:\n  WHILE 1\n    BREAK\n  ENDWH\n  PRINT\nENDP\n", {}, {}, ""},
    MessageCase{"UnusedLocalOffByDefault", "PROC main:\n  LOCAL a%,b%\n  b%=1\nENDP\n", {}, {}, ""},
    MessageCase{"UnusedLocal",
                "PROC main:\n  LOCAL a%,b%\n  b%=1\nENDP\n",
                {},
                {{"unused-local", true}},
                "t.opl:2:9: warning: LOCAL A% is never used [-Wunused-local]\n"
                "  LOCAL a%,b%\n"
                "        ^\n"},
    MessageCase{"ExternOffByDefault", "PROC main:\n  PRINT g%\nENDP\n", {}, {}, ""},
    MessageCase{
        "Extern",
        "PROC main:\n  GLOBAL g%\n  sub:\nENDP\nPROC sub:\n  PRINT g%,h%\nENDP\n",
        {},
        {{"extern", true}},
        "t.opl:6:12: warning: H% is neither declared in SUB nor a GLOBAL of a procedure of this module "
        "that can call it: it must be a global of a module that calls this one, or a misspelling "
        "[-Wextern]\n"
        "  PRINT g%,h%\n"
        "           ^\n"},
    MessageCase{
        "AifNotWritten",
        "APP demo,&10001234\n  CAPTION \"Demo\",1\n  ICON \"d.mbm\"\nENDA\nPROC main:\nENDP\n",
        {},
        {},
        "t.opl:2:3: warning: CAPTION belongs to the application information file (.aif), which is not "
        "written: the device shows a default icon and name [-Waif]\n"
        "  CAPTION \"Demo\",1\n"
        "  ^\n"},
    MessageCase{
        "CallMismatch",
        "PROC main:\n  sq:(1)\nENDP\nPROC sq:(x)\nENDP\n",
        {},
        {},
        "t.opl:2:3: warning: argument 1 of SQ: is an integer, but PROC SQ (line 4) takes a float: the "
        "call fails when it runs (an EXTERNAL SQ:(...) before the call converts it) [-Wcall-mismatch]\n"
        "  sq:(1)\n"
        "  ^\n"},
    MessageCase{
        "Suffix",
        "PROC main:\n  sq:(1)\nENDP\nPROC sq%:(x)\nENDP\n",
        {},
        {},
        "t.opl:2:3: warning: SQ: is not a procedure of this module, SQ%: is (the type suffix is part of "
        "the name; an EXTERNAL SQ says it is in another module) [-Wsuffix]\n"
        "  sq:(1)\n"
        "  ^\n"},
    MessageCase{
        "WarningSwitchedOff", "PROC main:\n  LOCAL a%\n  a%=40000\nENDP\n", {}, {{"overflow", false}}, ""},
};

// Makes a separate test of each row, so a new row needs no other code and one failing row does not
// hide the rest.
INSTANTIATE_TEST_SUITE_P(Translate, Messages, testing::ValuesIn(kMessageCases),
                         fixture::case_name<MessageCase>);

// In a device program file, whose lines end in 06, the quoted line is the
// line of the message: the cases of messages in headers give the same
// messages with their headers made device program files.
TEST(Translate, MessagesInADeviceProgramFile) {
  // These rows have their faults or their repeated include in headers. Reusing their expected text
  // unchanged shows that line numbers, columns and quoted lines do not depend on the form of the
  // header.
  for (const char* name : {"ConstantDeclaredTwiceInAHeader", "InAHeaderOfAHeader", "HeaderIncludedTwice"}) {
    // The three rows share the same assertions, so without the trace a failure would not tell
    // which row it came from.
    SCOPED_TRACE(name);
    // The name is turned into a std::string because comparing two char pointers with == would
    // compare addresses, not text.
    const MessageCase* c = std::find_if(std::begin(kMessageCases), std::end(kMessageCases),
                                        [&](const MessageCase& m) { return std::string(m.name) == name; });
    // Stops the test if a row was renamed, before the end pointer could be dereferenced below.
    ASSERT_NE(c, std::end(kMessageCases));
    Files devices;
    for (const auto& [header, text] : c->includes) {
      // Converts the text of each header and keeps its name, so the INCLUDE lines still find it. A
      // conversion that fails ends the test with its own message, instead of showing up later as a
      // wrong diagnostic.
      kestren::Conversion device = kestren::text_to_device_file(text);
      ASSERT_TRUE(device.ok) << device.message;
      devices.emplace_back(header, device.output);
    }
    // The main source stays plain text; just the headers have changed form.
    EXPECT_EQ(shown(translate(c->source, devices, c->warnings)), c->expected);
  }
}

// -Werror makes each warning an error (no module); -w gives none.
TEST(Translate, WarningsAsErrorsAndNoWarnings) {
  // The options are built by hand because the translate helper above has no parameter for these
  // two switches.
  kestren::TranslateOptions options;
  options.file_name = "t.opl";
  const std::string source = "PROC main:\n  LOCAL a%\n  a%=40000\nENDP\n";
  options.warnings_are_errors = true;
  kestren::TranslateResult r = kestren::translate(source, options);
  EXPECT_FALSE(r.ok());
  // A promoted warning has the full effect of an error: the source would otherwise translate, as
  // the second half of the test shows, yet here no module comes out.
  EXPECT_TRUE(r.module.empty());
  // Apart from the severity and the added -Werror in the brackets, the text is that of the
  // Overflow case, so the reader can still see which -W name to switch off.
  EXPECT_EQ(shown(r),
            "t.opl:3:6: error: overflow at run time: 40000 does not fit an integer (-32768 to 32767) "
            "[-Werror,-Woverflow]\n"
            "  a%=40000\n"
            "     ^\n");
  // The same options object is used again, so this switch has to be cleared for the second run to
  // test no_warnings alone.
  options.warnings_are_errors = false;
  options.no_warnings = true;
  r = kestren::translate(source, options);
  EXPECT_TRUE(r.ok());
  // The result carries warnings in a list of their own as well as among the messages, and both
  // must be empty.
  EXPECT_TRUE(r.messages.empty() && r.warnings.empty());
}

// --max-errors: that many, then the line that says translation stopped.
TEST(Translate, MaxErrors) {
  kestren::TranslateOptions options;
  options.file_name = "t.opl";
  options.max_errors = 2;
  std::string source = "PROC main:\n";
  for (int i = 0; i < 5; ++i) source += "  BEEP\n";
  kestren::TranslateResult r = kestren::translate(source + "ENDP\n", options);
  // Must be an ASSERT, as the next line indexes the third entry.
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_EQ(r.errors[2], "t.opl:4:3: too many errors, translation stopped");
  // Zero means no limit: all five errors are given and no stop message is added.
  options.max_errors = 0;
  EXPECT_EQ(kestren::translate(source + "ENDP\n", options).errors.size(), 5u);
}

// Colour for a terminal: the place bold, the kind and the caret coloured.
TEST(Translate, ColouredMessages) {
  // The source is that of ErrorWithItsLine, and with the escape sequences taken out the text is
  // the same. Each coloured run is closed by a reset before the line ends, so no colour leaks into
  // the quoted source line or into what the terminal prints next.
  kestren::TranslateResult r = translate("PROC main:\n  PRINT \"x\"+1\nENDP\n");
  EXPECT_EQ(
      shown(r, true),
      "\033[1mt.opl:2:12:\033[0m \033[1;31merror:\033[0m \033[1mtype mismatch: a string and a number\033[0m\n"
      "  PRINT \"x\"+1\n"
      "           \033[1;32m^\033[0m\n");
}

// A reader of the JSON the messages are written as, enough for them:
// objects, arrays, strings with escapes, integers.
struct Json {
  // Tells which of the members below holds the value; the others keep their defaults. Null is also
  // what a missing field looks like.
  enum class Kind { Null, Number, String, Array, Object } kind = Kind::Null;
  long long number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
  // Looks a field up without adding it. A missing key gives a shared empty value, so a chain such
  // as header["notes"].items works on any input and an absent field fails in the comparison rather
  // than by an exception. The value is static so that the returned reference stays valid.
  const Json& operator[](const std::string& key) const {
    static const Json none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
};

// A recursive reader that walks the text once from left to right. Its parsing methods return false
// at the first thing they cannot read and do not go back, so after a failure the output may be
// partly filled and the reader is of no further use.
class JsonReader {
 public:
  // Keeps a reference, not a copy: the string must outlive the reader.
  explicit JsonReader(const std::string& text) : text_(text) {}
  // The whole text has to be one value. White space after it is skipped, which lets the closing
  // newline of a message pass, but a second value on the line makes the read fail.
  bool read(Json& out) { return value(out) && (space(), at_ == text_.size()); }

 private:
  // The cast matters for bytes from 0x80 up, which are negative where char is signed and are not
  // valid arguments to isspace.
  void space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Takes c if it is the next character after any white space. On a mismatch the white space stays
  // consumed but the character does not, so a caller can go on to try another one, as with a comma
  // and then a closing bracket.
  bool eat(char c) {
    space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Appends to out without clearing it, so callers pass an empty string.
  bool string(std::string& out) {
    if (!eat('"')) return false;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      // JSON wants control characters escaped, so a raw one means the writer failed to do it.
      // Without the cast, a byte such as 0xC3 would be -61 where char is signed and UTF-8 text
      // would be refused here.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      if (e == 'n')
        out.push_back('\n');
      else if (e == 't')
        out.push_back('\t');
      else if (e == 'u') {
        if (at_ + 4 > text_.size()) return false;
        unsigned code = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
        at_ += 4;
        if (code >= 0x80) return false;  // only control characters are escaped
        out.push_back(static_cast<char>(code));
      } else if (e == '"' || e == '\\' || e == '/')
        out.push_back(e);
      else
        return false;
    }
    // The loop ends at a quote or at the end of the text; in the second case this fails, so an
    // unterminated string is not accepted.
    return eat('"');
  }
  // Chooses the kind from the next character and leaves it in place for strings and numbers, whose
  // readers need it. The words true, false and null match no branch and make the read fail.
  bool value(Json& out) {
    space();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '"') {
      out.kind = Json::Kind::String;
      return string(out.text);
    }
    if (c == '[') {
      ++at_;
      out.kind = Json::Kind::Array;
      // The empty array is handled first because the loop below demands at least one value. For
      // the same reason a comma before the closing bracket is an error: the loop goes round again
      // and finds no value.
      if (eat(']')) return true;
      do {
        // The element is created first and filled in place. The reference stays good during the
        // recursion, as nested calls add to the element's own lists and not to this one.
        out.items.emplace_back();
        if (!value(out.items.back())) return false;
      } while (eat(','));
      return eat(']');
    }
    if (c == '{') {
      ++at_;
      out.kind = Json::Kind::Object;
      if (eat('}')) return true;
      do {
        std::string key;
        // The order of the tests is what parses the pair: key, colon, value. The field is created
        // under its key after both the key and the colon have been read.
        if (!string(key) || !eat(':') || !value(out.fields[key])) return false;
      } while (eat(','));
      return eat('}');
    }
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      size_t used = 0;
      out.kind = Json::Kind::Number;
      // The conversion stops at the first character that is not part of an integer and reports how
      // many it used: for 12, followed by a comma it is 2, and at_ moves to the comma. A fraction
      // leaves its point unread, and the caller then fails on it.
      out.number = std::stoll(text_.substr(at_), &used);
      at_ += used;
      return used > 0;
    }
    return false;
  }
  const std::string& text_;
  // Index of the next byte not yet read; it does not pass the end of the text.
  size_t at_ = 0;
};

// --diagnostics=json: one object a line, with the place, the severity, the
// message, the -W name of a warning and the notes.
TEST(Translate, MessagesAsJson) {
  kestren::TranslateResult r =
      translate("INCLUDE \"k.oph\"\nPROC main:\n  LOCAL a%\n  a%=40000\n  PRINT \"\xC3\xA9\"+1\nENDP\n",
                {{"k.oph", "CONST KA%=1\nCONST KA%=2\n"}});
  ASSERT_EQ(r.messages.size(), 3u);
  std::vector<Json> lines;
  for (const kestren::SourceMessage& m : r.messages) {
    std::string line = kestren::message_json(m);
    ASSERT_EQ(line.back(), '\n');
    // The first newline must also be the last character, so a newline inside a message cannot
    // split an object over two lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    lines.emplace_back();
    EXPECT_TRUE(JsonReader(line).read(lines.back())) << line;
  }
  const Json& header = lines[0];
  EXPECT_EQ(header["file"].text, "k.oph");
  EXPECT_EQ(header["line"].number, 2);
  EXPECT_EQ(header["column"].number, 7);
  EXPECT_EQ(header["severity"].text, "error");
  EXPECT_EQ(header["message"].text, "constant KA% declared twice");
  // The note on the first declaration comes before the include chain, as in the text form; the
  // size is asserted because both entries are indexed below.
  ASSERT_EQ(header["notes"].items.size(), 2u);
  EXPECT_EQ(header["notes"].items[0]["message"].text, "first declared here");
  EXPECT_EQ(header["notes"].items[0]["line"].number, 1);
  EXPECT_EQ(header["notes"].items[1]["message"].text, "in the file included from t.opl:1");
  // The text form prints this note without a place in front, but in JSON the including file is a
  // field of its own.
  EXPECT_EQ(header["notes"].items[1]["file"].text, "t.opl");
  EXPECT_EQ(lines[1]["message"].text, "type mismatch: a string and a number");
  // The + follows two spaces, PRINT, a space and the quoted é: column 12 in characters, where a
  // count of bytes would give 13.
  EXPECT_EQ(lines[1]["column"].number, 12);  // characters, not bytes
  EXPECT_EQ(lines[2]["severity"].text, "warning");
  EXPECT_EQ(lines[2]["warning"].text, "-Woverflow");
  // A missing field would read as Null, so this requires the notes to be written as an array.
  EXPECT_EQ(lines[2]["notes"].kind, Json::Kind::Array);
}

// The table of warnings: each name once, and every warning given has one.
TEST(Translate, EveryWarningHasAName) {
  // Counts the rows for each name, so a name used by two rows shows up as a count of 2.
  std::map<std::string, int> names;
  for (const kestren::tran::WarningKind& w : kestren::tran::kWarnings) ++names[w.name];
  for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name;
  // One module sets off several kinds at once, such as 40000 put in an integer and two characters
  // in a string variable that holds one. The two kinds that are off by default are switched on so
  // that they can take part.
  kestren::TranslateResult r = translate(
      "APP a,&10001234\nICON \"x\"\nENDA\nPROC main:\n  LOCAL a%,s$(1)\n  a%=40000 : s$=\"ab\"\n  sq:(1)\n  "
      "RETURN\n"
      "  PRINT\nENDP\nPROC sq%:(x)\nENDP\nPROC later:\n  sq%:(1)\nENDP\nPROC sq:(x%,y%)\nENDP\n",
      {}, {{"unused-local", true}, {"extern", true}});
  for (const kestren::SourceMessage& m : r.messages) {
    // An error carries another severity and would fail here, so the source above has to stay free
    // of errors when it is extended.
    EXPECT_EQ(m.severity, "warning") << m.message;
    EXPECT_NE(kestren::tran::find_warning(m.warning), nullptr) << m.message;
  }
}

// Every warning is documented under its -W name: in the manual page's
// WARNINGS (as .B \-Wname) and in the README's table.
TEST(Translate, EveryWarningIsDocumented) {
  // Both documents are read from the source tree, whose path the build supplies as a macro, so the
  // tree must be present when the test runs.
  const fixture::Bytes man = fixture::read_file(std::string(KESTREN_SOURCE_DIR) + "/man/kestren-tran.1");
  const fixture::Bytes readme = fixture::read_file(std::string(KESTREN_SOURCE_DIR) + "/README.md");
  std::string man_text(man.begin(), man.end());
  const std::string readme_text(readme.begin(), readme.end());
  // The search below wants a newline directly after a name, which a file checked out with CRLF
  // line ends would not have. The README search stays within a line and needs no such step.
  man_text.erase(std::remove(man_text.begin(), man_text.end(), '\r'), man_text.end());
  for (const kestren::tran::WarningKind& w : kestren::tran::kWarnings) {
    std::string roff = "\\-W";  // roff writes each '-' as \-
    // For example, unused-local is looked for as \-Wunused\-local.
    for (const char* c = w.name; *c; ++c) roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
    // Accepts the name alone on a .B line, or followed by more text on a .BR line. The newline in
    // front ties the match to the start of a line, and the newline or space behind keeps a name
    // from matching as the beginning of a longer one.
    const bool listed = man_text.find("\n.B " + roff + "\n") != std::string::npos ||
                        man_text.find("\n.BR " + roff + " ") != std::string::npos;
    EXPECT_TRUE(listed) << roff;
    // The name must open a table row, and the closing backtick keeps a longer name from standing
    // in for it.
    EXPECT_NE(readme_text.find(std::string("| `-W") + w.name + "`"), std::string::npos) << w.name;
  }
}

}  // namespace
