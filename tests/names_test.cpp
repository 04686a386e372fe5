// The names the source rebuilder makes up keep clear of every keyword of the
// opcode table, whatever its case and type suffix, and of the words of the
// language that are not table rows.
#include "source/names.h"

#include <gtest/gtest.h>

#include "optable/opsource.h"

using kestren::OpSourceTable;
using kestren::rebuild::NameSet;

namespace {

TEST(NameSet, KeywordsAreTakenWhateverTheirCaseOrSuffix) {
  const NameSet names(OpSourceTable::builtin());
  struct Case {
    const char* name;
    bool taken;
  };
  for (const Case& c : {
           Case{"gBORDER", true}, Case{"gborder%", true},  // table keyword, any case, any suffix
           Case{"len", true}, Case{"LEN$", true},          // LEN returns %
           Case{"chr", true}, Case{"Chr&", true},          // CHR$: the key has no suffix
           Case{"print", true}, Case{"endwh", true},       // words of the language
           Case{"lenx", false}, Case{"gborders", false}, Case{"l1A%", false}, Case{"-", false},
           Case{"", false},  // operators are no names
       }) {
    EXPECT_EQ(names.taken(c.name), c.taken) << c.name;
  }
  NameSet local(&names);
  EXPECT_EQ(local.fresh("len", "%"), "lenx%");
  EXPECT_EQ(local.fresh("len", "$"), "lenxx$");  // lenx is taken now, in this set only
  EXPECT_FALSE(names.taken("lenx"));
  EXPECT_TRUE(local.taken("LENX&"));
}

}  // namespace
