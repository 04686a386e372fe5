// Every keyword statement, dialog item and function of the shipped table, in
// every argument shape its template allows: the translator takes the source
// form, writes that row with its q byte, and records the stack depth that
// the translator's count gives when replayed over the code it wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optable/builtin_tables.h"
#include "optable/opsource.h"
#include "procedure/stack_depth.h"
#include "reader/records.h"
#include "translate/translate.h"

namespace {

using kestren::Alternative;
using kestren::ArgMode;
using kestren::ArgType;
using kestren::Argument;
using kestren::Form;
using kestren::OpSource;
using kestren::Shape;

// A variable of this procedure for an argument: LOCAL i%,l&,f,s$(10),
// ai%(3),al&(3),af(3),as$(3,10).
std::string variable_for(const Argument& a) {
  static const char* const simple[] = {"i%", "l&", "f", "s$"};
  static const char* const arrays[] = {"ai%()", "al&()", "af()", "as$()"};
  int type = 0;
  switch (a.type) {
    case ArgType::Int: type = 0; break;
    case ArgType::Long: type = 1; break;
    case ArgType::Float: type = 2; break;
    case ArgType::String: type = 3; break;
    case ArgType::AnyNumeric: type = 2; break;
    case ArgType::Any: type = 0; break;
  }
  if (a.mode == ArgMode::Unsigned) type = 1;  // a long, to be made unsigned
  return a.array ? arrays[type] : simple[type];
}

struct Form_ {
  const OpSource* row;
  std::string source;  // the statement
  Shape shape;
};

std::vector<Form_> every_form() {
  std::vector<Form_> forms;
  for (const OpSource& row : kestren::OpSourceTable::builtin().rows()) {
    if (row.form != Form::Statement && row.form != Form::Function && row.form != Form::DialogItem) continue;
    if (row.special != kestren::Special::None) continue;          // own syntax, tested on its own
    if (!row.in_layout(kestren::OpSource::layout_er5)) continue;  // Series 3 rows: not in ER5 modules
    std::vector<const Alternative*> alternatives;
    for (const Alternative& a : row.alternatives) alternatives.push_back(&a);
    if (alternatives.empty()) alternatives.push_back(nullptr);
    for (const Alternative* alternative : alternatives) {
      for (size_t n = 0; n <= 12; ++n) {
        Shape shape;
        if (alternative) {
          std::optional<Shape> s = kestren::shape_for_arguments(*alternative, n);
          if (!s) continue;
          shape = *s;
        } else if (n > 0) {
          break;
        }
        std::string args;
        if (alternative && !alternative->word.empty()) args = std::string(alternative->word);
        for (const Argument* a : shape.arguments) args += (args.empty() ? "" : ",") + variable_for(*a);
        std::string text(row.keyword);
        if (row.form == Form::Function)
          text += args.empty() ? "" : "(" + args + ")";
        else if (!args.empty())
          text += " " + args;
        forms.push_back(Form_{&row, text, shape});
      }
    }
  }
  return forms;
}

TEST(TranslateTable, EveryStatementAndFunctionInEveryShape) {
  kestren::OpTable oplcmd = kestren::table_from_text(kestren::builtin_oplcmd_tab());
  size_t checked = 0;
  for (const Form_& form : every_form()) {
    SCOPED_TRACE(form.source + " (" + std::string(form.row->mnemonic) + ")");
    std::string source =
        "PROC main:\n  LOCAL i%,l&,f,s$(10),ai%(3),al&(3),af(3),as$(3,10)\n  " + form.source + "\nENDP\n";
    kestren::TranslateOptions options;
    options.file_name = "t.opl";
    kestren::TranslateResult r = kestren::translate(source, options);
    ASSERT_TRUE(r.ok()) << r.errors.front();
    const kestren::Procedure& p = r.records.procedures.at(0);
    // The row's bytes and q byte end the statement (a function's value is
    // dropped after it), before the default return.
    std::vector<uint8_t> tail = {form.row->code};
    if (form.row->extension >= 0) tail.push_back(static_cast<uint8_t>(form.row->extension));
    if (form.shape.q) tail.push_back(*form.shape.q);
    size_t end = p.code.size() - 1 - (form.row->form == Form::Function ? 1 : 0);
    ASSERT_GE(end, tail.size());
    EXPECT_EQ(std::vector<uint8_t>(p.code.begin() + static_cast<long>(end - tail.size()),
                                   p.code.begin() + static_cast<long>(end)),
              tail);
    std::vector<kestren::Instruction> code = kestren::decode_code(p.code, oplcmd);
    kestren::StackDepth replay = kestren::translator_stack_depth(p, code);
    EXPECT_TRUE(replay.complete()) << replay.problem << " at " << replay.offset;
    EXPECT_EQ(replay.max_depth, p.stack_depth);
    ++checked;
  }
  // Statements, functions and dialog items of the ER5 table, some in
  // several shapes.
  EXPECT_GT(checked, 250u);
}

}  // namespace
