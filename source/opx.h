// OPX procedures. The module keeps only the OPX table (name, UID, version)
// and, at each call, the OPX's index and the procedure's ordinal: no names,
// no argument count, no result type. The count comes from the stack (the
// arguments pushed before the call that the statement does not otherwise
// use), the argument types from what is pushed (each converted to its
// declared type), the result type from how the result is used. An OPX
// header (.oxh) found in the include folders whose DECLARE OPX names the
// same OPX and UID supplies the real names and signatures instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "objfile/module.h"
#include "source/statement.h"

namespace kestren::rebuild {

// A header that declares one OPX of the module.
struct OpxHeader {
  std::string file;  // the file name as INCLUDE writes it
  std::string path;  // where it was read
  unsigned opx = 0;  // index in the module's OPX table
  struct Function {
    std::string name;  // suffix included
    unsigned ordinal = 0;
    std::vector<ValueType> arguments;
    std::vector<bool> by_reference;
  };
  std::vector<Function> functions;
  std::vector<std::string> names;  // every name it declares (CONSTs too)
  // What INCLUDE of the file declares: its DECLARE OPX blocks in order
  // (version -1 where it cannot be read), and this OPX's among them;
  // `plain` when the file holds nothing else but CONSTs and comments.
  struct Block {
    std::string name;
    long long uid = -1;
    long long version = -1;
  };
  std::vector<Block> blocks;
  size_t block = 0;
  bool plain = false;
};

// An integer CONST of a header in the include folders, for the values the
// source can name (source/spelling.h).
struct HeaderConstant {
  std::string name;                 // suffix included
  ValueType type = ValueType::Int;  // Int or Long
  int64_t value = 0;                // as its type holds it
  std::string file;                 // the header's file name, as INCLUDE writes it
};

// Every integer CONST of the headers (*.oph, *.oxh) in `folders`, in the
// order the folders and their files (by name) give.
std::vector<HeaderConstant> header_constants(const std::vector<std::string>& folders);

// Headers in `folders` that match the module's OPXs (name and UID compared
// without regard to case): at most one per OPX.
std::vector<OpxHeader> find_opx_headers(const Module& module, const std::vector<std::string>& folders);

// Creates an OpxFunction for every (OPX, ordinal) the code calls, with the
// signatures of `headers` where they have them, and works out the argument
// counts of the others from the stack. A header whose declarations do not
// fit the calls (a statement whose stack does not come out even with them:
// another version of the OPX) is dropped from `headers`, and its OPX's
// procedures are worked out as if there were none.
void collect_opx_functions(ModuleContext& context,
                           const std::function<std::vector<Instruction>(size_t procedure)>& decode,
                           std::vector<OpxHeader>& headers);

// The DECLARE OPX blocks (one statement a line) of the OPXs, and the
// INCLUDE line of a header instead where including it declares exactly
// these OPXs of the module's table (names, UIDs, versions) and nothing else;
// in OPX table order.
std::vector<std::string> opx_declarations(const ModuleContext& context,
                                          const std::vector<OpxHeader>& headers);

}  // namespace kestren::rebuild
