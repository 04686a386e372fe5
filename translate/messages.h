// How the command line shows the translator's messages: as a compiler's
// text, or one JSON object a line for editors and CI.
#pragma once

#include <string>

#include "translate/translate.h"

namespace kestren {

// FILE:LINE:COLUMN: error: message [-Wname]
// the source line, cut to at most 100 characters around the column, tabs
// shown as one space and control bytes as \xHH
// a caret under the column
// and the notes, each the same way (an INCLUDE chain's note without a
// place). Every line ends in '\n'; with `colour`, ANSI colours.
std::string format_message(const SourceMessage& message, bool colour);

// {"file":...,"line":...,"column":...,"severity":...,"message":...,
//  "warning":...,"notes":[{"file":...,"line":...,"column":...,"message":...}]}
// on one line, ended by '\n'. Texts are UTF-8.
std::string message_json(const SourceMessage& message);

// The quoted line and the caret line of `line` at `column` (without line
// ends), as format_message writes them.
void quote_line(const std::string& line, uint32_t column, std::string& quoted, std::string& caret);

}  // namespace kestren
