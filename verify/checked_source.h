// kestren-src's source of a module, proved: before anything is written, the
// text about to be written (after layout, names, charset and the -I headers)
// is translated in process with the core's translator, and each procedure of
// the translation is compared with the module's (verify/compare.h). A
// procedure whose translation differs is written again in its plain form
// (source/structure.h, plain_structure) and the text translated again; one
// whose plain form still differs is written as REM lines, with a problem
// that says so. So status 0 means the source gives the module back byte for
// byte, status 3 that it does except for the differences named, and a
// status 2 source never holds structured code that means something else.
//
// Used by kestren-src, its fuzz target and the web page.
#pragma once

#include <string>
#include <vector>

#include "objfile/module.h"
#include "source/rebuild.h"

namespace kestren {

struct CheckedSource {
  std::string text;             // the source, as it is to be written
  SourceReport report;          // problems and differences: report.status()
  std::vector<CodeForm> forms;  // the form each procedure's code was written in
  int translations = 0;         // times the text was translated
  size_t plain() const;         // procedures written in the plain form
};

// The source of `module`, its code decoded with the opcode table built in.
CheckedSource checked_source(const Module& module, const SourceOptions& options);
// The same with the code decoded by `decoder`.
CheckedSource checked_source(const Module& module, const CodeDecoder& decoder, const SourceOptions& options);

}  // namespace kestren
