// Telling the two file layouts apart.
#include "objfile/header.h"

namespace kestren {

bool starts_as_series3(InStream& stream) {
  bool series3 = true;
  stream.seek(0);
  for (size_t i = 0; series3 && i < series3_signature.size() && i < stream.length(); ++i) {
    series3 = getbyte(stream) == static_cast<uint8_t>(series3_signature[i]);
  }
  stream.seek(0);
  return series3;
}

}  // namespace kestren
