// The per-opcode source data: the shipped opsource.tab covers the shipped
// OPLCMD.TAB row for row, its templates mean what the translator writes, and
// the loader reports a bad row with its line.
#include "optable/opsource.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "optable/builtin_tables.h"

using namespace kestren;

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const OpSourceTable& table() { return OpSourceTable::builtin(); }

const OpSource& row(std::string_view mnemonic) {
  const OpSource* r = table().find_mnemonic(mnemonic);
  if (!r) throw std::runtime_error("no row " + std::string(mnemonic));
  return *r;
}

// The source form of a shape, for comparisons: word and argument names.
std::string written(const Shape& shape) {
  std::string text(shape.alternative->word);
  for (const Argument* a : shape.arguments) text += (text.empty() ? "" : ",") + std::string(a->name);
  if (!shape.supplied.empty()) {
    text += " +";
    for (const Argument* a : shape.supplied)
      text += " " + std::string(a->name) + "=" + std::to_string(*a->default_value);
  }
  return text.empty() ? "-" : text;
}

TEST(OpSource, BuiltInTextsAreTheShippedFiles) {
  EXPECT_EQ(builtin_oplcmd_tab(), read_text(KESTREN_SOURCE_DIR "/OPLCMD.TAB"));
  EXPECT_EQ(builtin_opsource_tab(), read_text(KESTREN_SOURCE_DIR "/optable/opsource.tab"));
}

TEST(OpSource, OneRowPerShippedTableRowInTheSameOrder) {
  // builtin() does not compare the rows with the built-in OPLCMD.TAB at run
  // time (the build's table maker does; its kind column is what the
  // decoder's table says): this does it again. The
  // count and a few lookups by bytes make sure the index agrees.
  ASSERT_NO_THROW(table());
  EXPECT_NO_THROW(table().check_against(builtin_oplcmd_tab()));
  EXPECT_EQ(table().rows().size(), 420u);
  std::set<std::pair<int, int>> seen;
  for (const OpSource& r : table().rows()) {
    EXPECT_EQ(table().find(r.code, r.extension), &r) << r.mnemonic;
    EXPECT_TRUE(seen.insert({r.code, r.extension}).second) << r.mnemonic;
  }
  EXPECT_EQ(table().find(0x57), nullptr);        // a selector byte is needed
  EXPECT_EQ(table().find(0x57, 0x02), nullptr);  // CALL: not in ER5
  EXPECT_EQ(table().find(0x2C), nullptr);
  EXPECT_EQ(table().find(0xFF, 0x33)->keyword, "dCHECKBOX");
}

// Every field of a row, for comparing two readings of it.
std::string describe(const OpSource& r) {
  std::ostringstream out;
  out << int(r.code) << ' ' << r.extension << ' ' << r.mnemonic << ' ' << int(r.kind) << " [" << r.keyword
      << "] " << form_name(r.form) << ' ' << int(r.type) << ' ' << int(r.stack.pops) << '>'
      << int(r.stack.push) << ' ' << special_name(r.special) << ' ' << r.trappable << r.to_unsigned
      << int(r.layouts) << r.series3_unconfirmed << r.access.left << r.access.array << r.access.indirect
      << r.access.field << ' ' << int(r.precedence) << ' ' << int(r.assoc) << ' ' << r.line;
  for (const Alternative& alt : r.alternatives) {
    out << " | " << alt.text << " =" << alt.word << ':';
    auto arguments = [&out](std::span<const Argument> list) {
      for (const Argument& a : list)
        out << a.name << int(a.type) << int(a.mode) << a.array << a.default_value.value_or(-999) << ',';
      out << ';';
    };
    arguments(alt.fixed);
    for (const auto& group : alt.chain) arguments(group);
    arguments(alt.repeat);
    out << alt.q.present << int(alt.q.counter) << alt.q.base;
  }
  return out.str();
}

TEST(OpSource, BuiltInRowsAreTheRowsParsedFromTheText) {
  // builtin() is the build's constants; parse() reads the shipped text now.
  // Lookups first, then the whole table, every field of every row.
  const OpSourceTable full = OpSourceTable::parse(builtin_opsource_tab());
  const OpSource* gborder = table().keyword_rows("GBORDER").front();
  EXPECT_EQ(describe(*gborder), describe(*full.keyword_rows("gBORDER").front()));
  EXPECT_EQ(describe(*table().find(0x57, 0x1F)), describe(*full.find(0x57, 0x1F)));
  EXPECT_EQ(describe(*table().find_mnemonic("dCHECKBOX")), describe(*full.find_mnemonic("dCHECKBOX")));
  ASSERT_EQ(table().rows().size(), full.rows().size());
  for (size_t i = 0; i < full.rows().size(); ++i)
    EXPECT_EQ(describe(table().rows()[i]), describe(full.rows()[i]));
  EXPECT_EQ(gborder, table().keyword_rows("gBORDER").front());

  // keywords(): each keyword once; rows_of_form(): the rows of the form.
  std::multiset<std::string> words, expected;
  for (std::string_view w : table().keywords()) {
    std::string upper(w);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.insert(upper);
  }
  for (const OpSource& r : full.rows()) {
    std::string upper(r.keyword);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!upper.empty() && full.keyword_rows(r.keyword).front() == &r) expected.insert(upper);
  }
  EXPECT_EQ(words, expected);
  std::vector<const OpSource*> variables = table().rows_of_form(Form::Variable);
  ASSERT_EQ(variables.size(), 40u);  // 00-27
  for (size_t i = 0; i < variables.size(); ++i) EXPECT_EQ(variables[i], &table().rows()[i]);
}

TEST(OpSource, DisagreementWithOplcmdIsReported) {
  std::string oplcmd(builtin_oplcmd_tab());
  const OpSourceTable shipped = OpSourceTable::parse(builtin_opsource_tab());
  struct Case {
    std::string from, to, message;
  };
  for (const Case& c : std::vector<Case>{
           {"c3 ff SCREEN/2 0", "c3 ff SCREEN2 0",
            "row SCREEN/2 does not match OPLCMD.TAB entry c3 ff SCREEN2 0"},
           {"a6 ff CURSOR 5", "a6 ff CURSOR 8", "does not match OPLCMD.TAB entry a6 ff CURSOR 8"},
           {"ff 37 gCOLORBACKGROUND 0\n", "", "row gCOLORBACKGROUND is not in OPLCMD.TAB"},
           {"ff 37 gCOLORBACKGROUND 0\n", "ff 37 gCOLORBACKGROUND 0\nff 38 NEW 0\n",
            "no row for OPLCMD.TAB entry ff 38 NEW"},
       }) {
    std::string text = oplcmd;
    size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    try {
      shipped.check_against(text);
      ADD_FAILURE() << "accepted: " << c.to;
    } catch (const OpSourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(OpSource, BadRowsAreReportedWithTheirLine) {
  struct Case {
    std::string row, message;
  };
  const std::string good = "a0 ff BEEP 0 BEEP statement - args>- - - time%,pitch%\n";
  for (const Case& c : std::vector<Case>{
           {"a0 ff BEEP 0 BEEP statement - args>- - -", "missing template"},
           {"a0 ff BEEP 0 BEEP sentence - args>- - - -", "unknown form 'sentence'"},
           {"a0 ff BEEP 0 BEEP statement - 3>- - - -", "bad stack pops '3'"},
           {"a0 ff BEEP 0 BEEP statement - args>- - odd -", "unknown flag 'odd'"},
           {"a0 ff BEEP 0 BEEP statement - args>- - - time%,[pitch%]", "expected an argument name"},
           {"a0 ff BEEP 0 BEEP statement - args>- - - time%[pitch%]", "starts with '[,'"},
           {"a0 ff BEEP 0 BEEP statement - args>- - - time%[,pitch%", "missing ']'"},
           {"a0 ff BEEP 0 BEEP statement - args>- - - time% q=args",
            "has a q rule but the row carries no byte"},
           {"a0 ff BEEP 0 BEEP statement - args>- - - time%[,pitch%]", "needs a default: pitch%"},
           {"f4 ff gBORDER 5 gBORDER statement - args>- - - flags%[,w%,h%]", "needs a q rule"},
           {"f4 ff gBORDER 5 gBORDER statement - args>- - - flags%{,w%} q=opt",
            "q=opt without optional groups"},
           {"f4 ff gBORDER 5 gBORDER statement - args>- - - flags% q=twice", "bad q rule"},
           {"48 ff AddInt 0 + binary % 2>% - - -", "an operator needs prec="},
           {"48 ff AddInt 0 + binary % 2>% - prec=4,assoc=left x%", "have templates"},
           {"57 0a GET 0 GET function - args>- - - -", "needs its result type"},
           {"57 0a GET 0 GET function % args>% - - var v", ""},  // valid: a var argument of float type
       }) {
    std::string text = "# comment\n\n" + good + c.row + "\n";
    try {
      OpSourceTable::parse(text);
      EXPECT_EQ(c.message, "") << "accepted: " << c.row;
    } catch (const OpSourceError& e) {
      std::string what = e.what();
      EXPECT_EQ(what.rfind("opsource.tab:4: ", 0), 0u) << what;
      EXPECT_NE(c.message, "") << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
  }
}

// The q byte (or function count byte) a source form gives, and back: the
// cases the corpus shows or the translator's parser fixes.
TEST(OpSource, QualifierBytesMeanTheirSourceForms) {
  struct Case {
    const char* mnemonic;
    int q;
    const char* source;  // written(): word, argument names, supplied defaults
  };
  for (const Case& c : std::vector<Case>{
           {"CURSOR", 0, "OFF"},
           {"CURSOR", 1, "ON"},
           {"CURSOR", 2, "id%"},
           {"CURSOR", 3, "id%,ascent%,width%,height%"},
           {"CURSOR", 4, "id%,ascent%,width%,height%,type%"},
           {"gUPDATE", 255, "-"},
           {"gUPDATE", 0, "OFF"},
           {"ESCAPE", 1, "ON"},
           {"BUSY", 0, "OFF"},
           {"BUSY", 3, "text$,corner%,delay%"},
           {"gCLOCK", 1, "ON"},
           {"gCLOCK", 3, "ON,mode%,offset&"},
           {"gCLOCK", 6, "ON,mode%,offset&,format$,font&,style%"},
           {"gSAVEBIT", 1, "name$,width%,height%"},
           {"gSETWIN", 4, "x%,y%,width%,height%"},
           {"gPRINTB", 1, "text$,width%"},
           {"gPRINTB", 5, "text$,width%,align%,top%,bottom%,margin%"},
           {"gBORDER", 1, "flags%"},
           {"gBORDER", 3, "flags%,width%,height%"},
           {"dINIT", 0, "-"},
           {"dINIT", 2, "title$,flags%"},
           {"dTEXT", 1, "prompt$,body$,flags%"},
           {"dBUTTONS", 2, "prompt$,key%,prompt$,key%"},
           {"mCARD", 1, "title$,item$,key%"},
           {"gBUTTON", 2, "text$,type%,width%,height%,state%,bitmap&,mask&"},
           {"gCREATEBIT", 2, "width%,height%"},
           {"ALERT", 1, "message1$"},
           {"IOC", 5, "handle%,function%,status%,arg1?,arg2?"},
           {"mPOPUP", 7, "x%,y%,position%,item$,key%,item$,key%"},
           {"MAX", 0, "list,count%"},
           {"MAX", 3, "x,x,x"},
           // No byte: what is on the stack, the translator's defaults apart.
           {"gPEEKLINE", 0, "id%,x%,y%,data%,length% + mode%=-1"},
           {"dFILE", 0, "file$,prompt$,flags% + uid1&=0 uid2&=0 uid3&=0"},
           {"BEEP", 0, "time%,pitch%"},
       }) {
    SCOPED_TRACE(std::string(c.mnemonic) + " q=" + std::to_string(c.q));
    const OpSource& r = row(c.mnemonic);
    std::optional<Shape> shape = shape_for_q(r, static_cast<uint8_t>(c.q));
    ASSERT_TRUE(shape);
    EXPECT_EQ(written(*shape), c.source);
    if (r.kind == 5 || r.kind == 8) {
      std::optional<Shape> back = shape_for_arguments(*shape->alternative, shape->arguments.size());
      ASSERT_TRUE(back);
      EXPECT_EQ(back->q, c.q);
    }
  }
  // Bytes no source gives.
  EXPECT_FALSE(shape_for_q(row("CURSOR"), 5));
  EXPECT_FALSE(shape_for_q(row("gBORDER"), 2));
  EXPECT_FALSE(shape_for_q(row("dBUTTONS"), 0));
  EXPECT_FALSE(shape_for_q(row("gUPDATE"), 2));
}

// Every q byte any row can have leads to a shape that gives that byte back,
// and every shape with up to 12 arguments gives a q its row turns back into
// the same shape: the two directions agree on every row.
TEST(OpSource, QualifierRulesAreInvertibleOnEveryRow) {
  for (const OpSource& r : table().rows()) {
    if (!r.has_template() || !r.alternatives.front().q.present) continue;
    SCOPED_TRACE(r.mnemonic);
    int shapes = 0;
    for (int q = 0; q < 256; ++q) {
      std::optional<Shape> shape = shape_for_q(r, static_cast<uint8_t>(q));
      if (!shape) continue;
      ++shapes;
      EXPECT_EQ(shape->q, q);
      std::optional<Shape> back = shape_for_arguments(*shape->alternative, shape->arguments.size());
      ASSERT_TRUE(back);
      EXPECT_EQ(back->q, q);
      EXPECT_TRUE(shape->supplied.empty());
    }
    EXPECT_GT(shapes, 0);
    for (const Alternative& alt : r.alternatives) {
      for (size_t n = 0; n <= 12; ++n) {
        std::optional<Shape> shape = shape_for_arguments(alt, n);
        if (!shape) continue;
        std::optional<Shape> again = shape_for_q(r, *shape->q);
        ASSERT_TRUE(again) << alt.text << " with " << n;
        EXPECT_EQ(again->alternative, &alt) << alt.text << " with " << n;
        EXPECT_EQ(again->arguments.size(), n) << alt.text;
      }
    }
  }
}

// Keywords spelled by more than one row of statements, functions and items
// are the translator's variants; each pair differs in what the source writes
// (argument count, or the type of one argument), never in nothing.
TEST(OpSource, VariantsPairUp) {
  std::map<std::string, std::vector<std::string>> groups;
  for (const OpSource& r : table().rows()) {
    if (r.form != Form::Statement && r.form != Form::Function && r.form != Form::DialogItem) continue;
    auto rows = table().keyword_rows(r.keyword);
    if (rows.size() > 1 && rows.front() == &r)
      for (const OpSource* v : rows) groups[std::string(r.keyword)].push_back(std::string(v->mnemonic));
  }
  std::map<std::string, std::vector<std::string>> expected{
      {"SCREEN", {"SCREEN/2", "SCREEN/4"}},
      {"DELETE", {"DELETE/1", "DELETE/2"}},
      {"OFF", {"OFF/0", "OFF/1"}},
      {"dEDIT", {"dEDIT/2", "dEDIT/3"}},
      {"gCREATE", {"gCREATE/5", "gCREATE/6"}},
      {"MENU", {"MENU/0", "MENU/1"}},
      {"IOOPEN", {"IOOPENStr", "IOOPEN"}},
      {"ADDR", {"ADDR", "ADDRStr"}},
  };
  EXPECT_EQ(groups, expected);
  for (const auto& [keyword, mnemonics] : expected) {
    SCOPED_TRACE(keyword);
    const Alternative& a = row(mnemonics[0]).alternatives[0];
    const Alternative& b = row(mnemonics[1]).alternatives[0];
    if (a.fixed.size() != b.fixed.size()) continue;  // told apart by the count
    size_t differences = 0;
    for (size_t i = 0; i < a.fixed.size(); ++i)
      differences += a.fixed[i].type != b.fixed[i].type || a.fixed[i].mode != b.fixed[i].mode;
    EXPECT_EQ(differences, 1u);
  }
  // Keywords are found without regard to case; operators by their symbol.
  EXPECT_EQ(table().keyword_rows("gborder").size(), 1u);
  EXPECT_EQ(table().keyword_rows("-").size(), 7u);  // Sub x3, Neg x3, PercentSub
  EXPECT_TRUE(table().keyword_rows("NOSUCH").empty());
}

// The columns against each other and against what the opcodes say.
TEST(OpSource, ColumnsAgreeWithTheOpcodes) {
  for (const OpSource& r : table().rows()) {
    SCOPED_TRACE(r.mnemonic);
    if (r.code < 0x20 && r.extension < 0) {
      EXPECT_EQ(r.form, Form::Variable);
      EXPECT_EQ(static_cast<int>(r.type), r.code & 3);
      EXPECT_EQ(r.access.left, (r.code & 4) != 0);
      EXPECT_EQ(r.access.indirect, (r.code & 8) != 0);
      EXPECT_EQ(r.access.array, (r.code & 0x10) != 0);
      EXPECT_EQ(r.stack.pops, r.access.array ? 1 : 0);
      EXPECT_EQ(r.stack.push == StackEffect::Push::Reference, r.access.left);
    }
    if (r.form == Form::Function) {
      // The name's suffix is the result type.
      EXPECT_EQ(r.keyword.back() == '$', r.type == ValueType::String) << r.keyword;
      EXPECT_EQ(static_cast<int>(r.stack.push) - 1, static_cast<int>(r.type));
    }
    if (r.form == Form::Statement || r.form == Form::DialogItem) {
      EXPECT_EQ(r.stack.push, StackEffect::Push::Nothing);
    }
    if (r.form == Form::Conversion) {
      EXPECT_NE(static_cast<int>(r.stack.push) - 1, static_cast<int>(r.type));
    }
    if (r.form == Form::DialogItem) {
      EXPECT_EQ(r.keyword.front(), 'd');
    }
    // A var argument (the runtime writes the variable, no ADDR) belongs to
    // dialog items, INPUT/EDIT and the MAX family's array form only.
    for (const Alternative& alt : r.alternatives) {
      for (const Argument& a : alt.fixed) {
        if (a.mode == ArgMode::Var) {
          EXPECT_NE(r.form, Form::Statement) << a.name;
        }
      }
    }
  }
  // TRAP may prefix exactly these statements.
  std::set<std::string> trappable;
  for (const OpSource& r : table().rows())
    if (r.trappable) trappable.insert(std::string(r.keyword));
  std::set<std::string> expected;
  std::istringstream words(
      "APPEND BACK CANCEL CLOSE COPY CREATE DELETE EDIT ERASE FIRST gCLOSE gCOPY gFONT gPATT gSAVEBIT "
      "gUNLOADFONT gUSE INPUT INSERT IOSIGNAL LAST LCLOSE LOADM LOPEN MKDIR MODIFY NEXT OPEN OPENR POSITION "
      "PUT RAISE RENAME RMDIR UNLOADM UPDATE USE");
  for (std::string w; words >> w;) expected.insert(w);
  EXPECT_EQ(trappable, expected);
  // Precedence as the translator's table has it.
  EXPECT_EQ(row("PowInt").precedence, 1);
  EXPECT_EQ(row("PowInt").assoc, Assoc::Right);
  EXPECT_EQ(row("NOTInt").precedence, 2);
  EXPECT_EQ(row("NOTFloat").stack.push, StackEffect::Push::Int);
  EXPECT_EQ(row("ANDFloat").stack.push, StackEffect::Push::Int);
  EXPECT_EQ(row("ORInt").precedence, row("ANDInt").precedence);
  EXPECT_LT(row("AddInt").precedence, row("LessThanInt").precedence);
  EXPECT_EQ(row("PercentAdd").precedence, row("AddInt").precedence);
}

}  // namespace
