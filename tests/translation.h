// The translator as tests set it up: a source's module, and INCLUDE readers
// (TranslateOptions::include) that hold the headers in memory instead of
// files on disk.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/module_builder.h"
#include "translate/translate.h"

namespace fixture {

// The module that `source` translates to, named and recording `path`, as
// kestren-tran writes it; a source with errors fails the test.
inline Bytes translation(const std::string& source, const std::string& path) {
  kestren::TranslateOptions options;
  options.file_name = path;
  kestren::TranslateResult r = kestren::translate(source, options);
  EXPECT_TRUE(r.ok()) << r.errors.front();
  return r.module;
}

// Headers in memory: the name an INCLUDE statement writes, and the text.
using Headers = std::vector<std::pair<std::string, std::string>>;
using IncludeReader = std::function<bool(const std::string& name, std::string& text, std::string& file_name)>;

// Each INCLUDE finds the header of the name it writes among `headers`,
// named so in messages; any other name is no file.
inline IncludeReader headers_named(Headers headers) {
  return [headers = std::move(headers)](const std::string& name, std::string& text, std::string& file_name) {
    for (const auto& [header, header_text] : headers)
      if (header == name) {
        text = header_text;
        file_name = header;
        return true;
      }
    return false;
  };
}

// Every INCLUDE reads `text`, named `file_name` in messages (when empty,
// the name the INCLUDE statement writes).
inline IncludeReader every_include_reads(std::string text, std::string file_name = "") {
  return [text = std::move(text), file_name = std::move(file_name)](
             const std::string& name, std::string& included, std::string& named) {
    included = text;
    named = file_name.empty() ? name : file_name;
    return true;
  };
}

}  // namespace fixture
