// The device's program files in process: the reader against damage, the
// writer against the device's own files, the text conversion both ways, and
// the translator reading device files as it reads their texts.
#include "progfile/device_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "kit/device_builder.h"
#include "objfile/codepage.h"
#include "progfile/editor_codes.h"
#include "progfile/program_text.h"
#include "progfile/text_convert.h"
#include "translate/translate.h"
#include "translation.h"

namespace {

using fixture::Bytes;
using fixture::device_text;
using fixture::DeviceProgram;

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The real device files beside the repository, or "" (the test is skipped).
std::string device_dir() {
  std::filesystem::path dir = KESTREN_DEVICE_FILES;
  std::error_code error;
  return std::filesystem::is_directory(dir, error) ? dir.string() : std::string();
}
std::string no_device_files() {
  return std::string("no real device files at ") + KESTREN_DEVICE_FILES +
         " (an optional folder; the CMake setting KESTREN_DEVICE_FILES names it)";
}
std::string real_file(const std::string& name) {
  return as_string(fixture::read_file((std::filesystem::path(device_dir()) / name).string()));
}

kestren::Conversion to_text(const std::string& bytes, bool crlf = false, bool plain = false) {
  kestren::TextOptions options;
  options.crlf = crlf;
  options.plain_spaces = plain;
  return kestren::device_file_to_text(bytes, options);
}

// kestren-tran given `bytes` as its SOURCE, named `source_name`, and as the
// file that an INCLUDE of `header` reads: in each, `why` is the one error,
// and there is no module.
void expect_translator_refuses(const std::string& bytes, const std::string& source_name,
                               const std::string& header, const std::string& why) {
  kestren::TranslateOptions options;
  options.file_name = source_name;
  kestren::TranslateResult source = kestren::translate(bytes, options);
  EXPECT_EQ(source.errors, std::vector<std::string>{source_name + ": " + why});
  EXPECT_TRUE(source.module.empty());

  options.file_name = "main.opl";
  options.include = fixture::every_include_reads(bytes);
  kestren::TranslateResult include =
      kestren::translate("INCLUDE \"" + header + "\"\nPROC main:\nENDP\n", options);
  EXPECT_EQ(include.errors,
            std::vector<std::string>{"main.opl:1:9: cannot include \"" + header + "\": " + why});
  EXPECT_TRUE(include.module.empty());
}

// ---- The device's own files --------------------------------------------

TEST(DeviceFile, ConstOphGoesToTextAndBackToTheSameBytes) {
  if (device_dir().empty()) GTEST_SKIP() << no_device_files();
  const std::string original = real_file("Const.oph");
  ASSERT_EQ(original.size(), 17598u);
  kestren::DeviceFile file;
  ASSERT_EQ(kestren::read_device_file(original, file), "");
  EXPECT_EQ(file.shape, kestren::DeviceFile::Shape::Device);
  EXPECT_EQ(file.length_bytes, 4u);
  EXPECT_EQ(file.text.size(), 17367u);
  EXPECT_EQ(kestren::write_device_file(file.text), original);
  kestren::Conversion text = to_text(original);
  ASSERT_TRUE(text.ok) << text.message;
  EXPECT_EQ(text.output.rfind("rem CONST.OPH version 1.02\nrem Constants", 0), 0u);
  kestren::Conversion back = kestren::text_to_device_file(text.output);
  ASSERT_TRUE(back.ok) << back.message;
  EXPECT_EQ(back.output, original);
  // With CR LF line ends too.
  kestren::Conversion crlf = to_text(original, true);
  EXPECT_EQ(kestren::text_to_device_file(crlf.output).output, original);
}

// Headers shipped for a PC have the shorter shape: they come back in the
// device's, with the same text.
TEST(DeviceFile, PcHeadersComeBackInDeviceShape) {
  if (device_dir().empty()) GTEST_SKIP() << no_device_files();
  for (const char* name : {"System.oxh", "dBase.oxh"}) {
    SCOPED_TRACE(name);
    const std::string original = real_file(name);
    kestren::DeviceFile file;
    ASSERT_EQ(kestren::read_device_file(original, file), "");
    EXPECT_EQ(file.shape, kestren::DeviceFile::Shape::PcHeader);
    EXPECT_EQ(file.length_bytes, 2u);
    kestren::Conversion text = to_text(original);
    ASSERT_TRUE(text.ok) << text.message;
    kestren::Conversion back = kestren::text_to_device_file(text.output);
    ASSERT_TRUE(back.ok);
    kestren::DeviceFile again;
    ASSERT_EQ(kestren::read_device_file(back.output, again), "");
    EXPECT_EQ(again.shape, kestren::DeviceFile::Shape::Device);
    EXPECT_EQ(again.text, file.text);
    EXPECT_EQ(back.output, kestren::write_device_file(file.text));
  }
}

// The builder's PC shape is the real headers' layout.
TEST(DeviceFile, TheBuildersPcShapeIsTheRealOne) {
  if (device_dir().empty()) GTEST_SKIP() << no_device_files();
  const std::string original = real_file("dBase.oxh");
  kestren::DeviceFile file;
  ASSERT_EQ(kestren::read_device_file(original, file), "");
  DeviceProgram built;
  built.text = file.text;
  built.shape = DeviceProgram::Shape::PcHeader;
  // The real file's application-id section holds other bytes than the
  // builder's; the rest is the same.
  std::string bytes = as_string(built.build());
  ASSERT_EQ(bytes.size(), original.size());
  EXPECT_EQ(bytes.substr(0, bytes.size() - 22), original.substr(0, original.size() - 22));
  EXPECT_EQ(bytes.substr(bytes.size() - 17), original.substr(original.size() - 17));
}

// ---- The length forms ----------------------------------------------------

struct LengthCase {
  const char* name;
  size_t length;
  unsigned form;
  const char* first_bytes;  // the compact length as written
};
NAMED_CASES(LengthCase)

class LengthForms : public testing::TestWithParam<LengthCase> {};

// A text of each length becomes a device file with the shortest form, and
// gives its text back, through the text conversion too.
TEST_P(LengthForms, ComeBack) {
  const LengthCase& c = GetParam();
  std::string text;
  for (size_t i = 0; text.size() < c.length; ++i)
    text += (i % 40 == 39) ? '\x06' : static_cast<char>('a' + i % 26);
  text.resize(c.length);
  if (c.length > 0) text.back() = '\x06';
  std::string bytes = kestren::write_device_file(text);
  EXPECT_EQ(bytes.size(), 36 + c.form + c.length + 191);
  EXPECT_EQ(as_string(fixture::hex(c.first_bytes)), bytes.substr(36, c.form));
  kestren::DeviceFile file;
  ASSERT_EQ(kestren::read_device_file(bytes, file), "");
  EXPECT_EQ(file.text, text);
  EXPECT_EQ(file.length_bytes, c.form);
  EXPECT_EQ(file.shape, kestren::DeviceFile::Shape::Device);
  kestren::Conversion as_text = to_text(bytes);
  ASSERT_TRUE(as_text.ok);
  kestren::Conversion back = kestren::text_to_device_file(as_text.output);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.output, bytes);
  EXPECT_EQ(to_text(back.output).output, as_text.output);
  // A longer form than the shortest is read all the same.
  if (c.form < 4) {
    DeviceProgram longer;
    longer.text = text;
    longer.length_bytes = 4;
    kestren::DeviceFile read;
    ASSERT_EQ(kestren::read_device_file(as_string(longer.build()), read), "");
    EXPECT_EQ(read.text, text);
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceFile, LengthForms,
                         testing::Values(LengthCase{"Empty", 0, 1, "00"},
                                         LengthCase{"TwoLines19Bytes", 19, 1, "26"},
                                         LengthCase{"OneByteLongest127", 127, 1, "fe"},
                                         LengthCase{"TwoByteShortest128", 128, 2, "01 02"},
                                         LengthCase{"TwoByteLongest16383", 16383, 2, "fd ff"},
                                         LengthCase{"FourByteShortest16384", 16384, 4, "03 00 02 00"},
                                         LengthCase{"FourByte100000", 100000, 4, "03 35 0c 00"}),
                         fixture::case_name<LengthCase>);

// The 19-byte text of a two-line file, as the device writes it.
TEST(DeviceFile, TheShortestFileLaysOutAsTheDevicesDo) {
  std::string text = device_text({"PROC main:", "ENDP"});
  text += std::string(19 - text.size(), ' ');
  std::string bytes = kestren::write_device_file(text);
  // UIDs, checksum, table at E + 166, the text section.
  EXPECT_EQ(bytes.substr(0, 37), as_string(fixture::hex("37 00 00 10 6d 00 00 10 85 00 00 10 f4 63 08 55"
                                                        "de 00 00 00 5c 00 00 10 63 00 00 10 00 00 00 00"
                                                        "64 00 00 10 26")));
  const size_t end = 56;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                 static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                 static_cast<uint8_t>(bytes[at + 3]) << 24);
  };
  EXPECT_EQ(u32(end + 65), end);
  EXPECT_EQ(u32(end + 112), end + 8);
  EXPECT_EQ(u32(end + 179), end + 16);
  EXPECT_EQ(u32(end + 187), end + 151);
  EXPECT_EQ(static_cast<uint8_t>(bytes[end + 166]), 6);
}

// ---- Damaged files -------------------------------------------------------

struct DamageCase {
  const char* name;
  DeviceProgram file;
  const char* damage;
};
NAMED_CASES(DamageCase)

DeviceProgram small(DeviceProgram p) {
  if (p.text.empty()) p.text = device_text({"PROC main:", "  PRINT \"\xE9t\xE9\"", "ENDP"});
  return p;
}

DeviceProgram cut(size_t to) {
  DeviceProgram p;
  p.cut_to = to;
  return small(p);
}

const DamageCase kDamaged[] = {
    {"CutInTheUids", cut(12), "it is cut short (12 bytes)"},
    {"CutBeforeTheTableOffset", cut(18), "it is cut short (18 bytes)"},
    {"CutInTheTextSection", cut(30), "it is cut short (30 bytes)"},
    {"CutInTheText", cut(45), "the section table's offset points past the end (is it cut short?)"},
    {"CutInTheTable", cut(36 + 1 + 30 + 166 + 10), "the section table runs past the end"},
    {"WrongThirdUid",
     [] {
       DeviceProgram p;
       p.uid3 = 0x10000086;
       return small(p);
     }(),
     "the third UID is 10000086, not 10000085"},
    {"WrongChecksum",
     [] {
       DeviceProgram p;
       p.checksum = 0x550863F5;
       return small(p);
     }(),
     "the checksum is wrong (was it converted as text?)"},
    {"TextLengthPastTheEnd",
     [] {
       DeviceProgram p;
       p.text_length = 2000;
       p.length_bytes = 2;
       return small(p);
     }(),
     "the text length points past the end"},
    {"TextIntoTheTable",
     [] {
       DeviceProgram p;
       p.text_length = 200;
       p.length_bytes = 2;
       return small(p);
     }(),
     "the text runs into the section table"},
    {"TableOffsetPastTheEnd",
     [] {
       DeviceProgram p;
       p.table_offset = 100000;
       return small(p);
     }(),
     "the section table's offset points past the end (is it cut short?)"},
    {"TableOffsetIntoTheHeader",
     [] {
       DeviceProgram p;
       p.table_offset = 8;
       return small(p);
     }(),
     "the section table's offset points into the text section"},
    {"SectionOffsetPastTheEnd",
     [] {
       DeviceProgram p;
       p.last_section_offset = 0x7FFFFFFF;
       return small(p);
     }(),
     "a section offset points past the end"},
    {"NoTextSection",
     [] {
       DeviceProgram p;
       p.text_section_offset = 24;
       return small(p);
     }(),
     "the section table has no text section at 20"},
    {"PcShapeSectionPastTheEnd",
     [] {
       DeviceProgram p;
       p.shape = DeviceProgram::Shape::PcHeader;
       p.last_section_offset = 5000;
       return small(p);
     }(),
     "a section offset points past the end"},
    {"ConvertedAsText",
     [] {
       DeviceProgram p;
       p.converted_as_text = true;
       return small(p);
     }(),
     "its bytes above 127 were replaced by EF BF BD, as a conversion to text does (copy it again as binary)"},
};

class Damaged : public testing::TestWithParam<DamageCase> {};

// Each damage has its own message, the same from every reader: the
// in-process reader, kestren-tran's SOURCE and INCLUDE, kestren-text. The
// file is held in a string of exactly its size, so that a read past its end
// is one the address sanitizer sees.
TEST_P(Damaged, Named) {
  const DamageCase& c = GetParam();
  const std::string bytes = as_string(c.file.build());
  ASSERT_TRUE(kestren::is_device_program_file(bytes));
  kestren::DeviceFile file;
  EXPECT_EQ(kestren::read_device_file(bytes, file), c.damage);
  const std::string expected = std::string("a damaged device program file: ") + c.damage;
  kestren::Conversion text = to_text(bytes);
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.output, "");
  EXPECT_EQ(text.message, expected);
  EXPECT_EQ(kestren::text_to_device_file(bytes).message, expected);
  expect_translator_refuses(bytes, "damaged.opl", "h.oph", expected);
}

INSTANTIATE_TEST_SUITE_P(DeviceFile, Damaged, testing::ValuesIn(kDamaged), fixture::case_name<DamageCase>);

// Every cut of a small file, of either shape, is a damaged file (never a
// crash, never a read past the end), and the whole one is not.
TEST(DeviceFile, EveryCutIsDamaged) {
  for (auto shape : {DeviceProgram::Shape::Device, DeviceProgram::Shape::PcHeader}) {
    DeviceProgram p = small({});
    p.shape = shape;
    const std::string whole = as_string(p.build());
    kestren::DeviceFile file;
    EXPECT_EQ(kestren::read_device_file(whole, file), "");
    for (size_t size = 8; size < whole.size(); ++size) {
      const std::string part = whole.substr(0, size);
      EXPECT_NE(kestren::read_device_file(part, file), "") << size;
    }
  }
}

// ---- The text, its spellings and the code page ----------------------------

// Every byte: the codes below 32 but the line end and the tab as their
// spellings, the rest as code page 1252 characters, and back.
TEST(DeviceText, EveryByteComesBack) {
  std::string text;
  for (int b = 0; b < 256; ++b)
    if (b != 0x06) text.push_back(static_cast<char>(b));
  text += '\x06';
  const std::string bytes = kestren::write_device_file(text);
  kestren::Conversion utf8 = to_text(bytes);
  ASSERT_TRUE(utf8.ok);
  EXPECT_TRUE(kestren::is_utf8(utf8.output));
  // Nothing below 32 but the tab and the line end is written as it is.
  for (char c : utf8.output) {
    if (static_cast<unsigned char>(c) < 32) {
      EXPECT_TRUE(c == '\t' || c == '\n') << static_cast<int>(c);
    }
  }
  EXPECT_EQ(utf8.output.back(), '\n');
  kestren::Conversion back = kestren::text_to_device_file(utf8.output);
  ASSERT_TRUE(back.ok) << back.message;
  EXPECT_EQ(back.output, bytes);
}

TEST(DeviceText, SpellingsAndOptions) {
  const std::string bytes =
      kestren::write_device_file(device_text({"PRINT\x10\"a\x07\x10\x0f\"\t\x80\xA0", "REM \x0a\x0d"}));
  EXPECT_EQ(to_text(bytes).output, "PRINT\u237D\"a\u2407\u237D\u2423\"\t\u20AC\u00A0\nREM \u240A\u240D\n");
  EXPECT_EQ(to_text(bytes, true).output,
            "PRINT\u237D\"a\u2407\u237D\u2423\"\t\u20AC\u00A0\r\nREM \u240A\u240D\r\n");
  // Plain spaces: the information is gone, the rest comes back.
  std::string plain = to_text(bytes, false, true).output;
  EXPECT_EQ(plain, "PRINT \"a\u2407 \u2423\"\t\u20AC\u00A0\nREM \u240A\u240D\n");
  EXPECT_EQ(kestren::text_to_device_file(plain).output,
            kestren::write_device_file(device_text({"PRINT \"a\x07 \x0f\"\t\x80\xA0", "REM \x0a\x0d"})));
}

struct TextCase {
  const char* name;
  std::string text;
  std::string device_text;  // the device file's text, or "" with the message
  std::string message;
};
NAMED_CASES(TextCase)

class TextToDevice : public testing::TestWithParam<TextCase> {};

TEST_P(TextToDevice, Converts) {
  const TextCase& c = GetParam();
  kestren::Conversion result = kestren::text_to_device_file(c.text);
  if (c.message.empty()) {
    ASSERT_TRUE(result.ok) << result.message;
    kestren::DeviceFile file;
    ASSERT_EQ(kestren::read_device_file(result.output, file), "");
    EXPECT_EQ(file.text, c.device_text);
  } else {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.output, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    DeviceText, TextToDevice,
    testing::Values(
        TextCase{"LfAndCrLf", "a\nb\r\nc",
                 "a\x06"
                 "b\x06"
                 "c",
                 ""},
        TextCase{"LoneCarriageReturnKept", "a\rb\n", "a\rb\x06", ""},
        TextCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFPROC a:\n", "PROC a:\x06", ""},
        TextCase{"Utf8ToTheCodePage", "\"\xC3\xA9\xE2\x82\xAC\xC2\x81\"\n", "\"\xE9\x80\x81\"\x06", ""},
        TextCase{"NotUtf8ByteForByte", "\"\xE9t\xE9\"\r\n", "\"\xE9t\xE9\"\x06", ""},
        TextCase{"NoByteForTheCharacter", "PROC a:\n  PRINT \"\xE2\x86\x92\"\n", "",
                 "line 2, column 10: U+2192 has no byte in the device's code page (Windows-1252)"},
        TextCase{"LineEndByteInALine", "PRINT \x06\n", "",
                 "line 1, column 7: byte 06 is the device's line end and cannot stand inside a line"},
        TextCase{"AModule", as_string(fixture::Module{}.build()), "",
                 "an OPL module: list it with kestren, or rebuild its source with kestren-src"},
        TextCase{"ADeviceFile", kestren::write_device_file("x\x06"), "",
                 "already a device program file: kestren-text FILE writes its text"}),
    fixture::case_name<TextCase>);

// What kestren-text says of a file that is not a device program file.
TEST(DeviceText, OtherFilesAreNamed) {
  EXPECT_EQ(to_text(as_string(fixture::Module{}.build())).message,
            "an OPL module: list it with kestren, or rebuild its source with kestren-src");
  EXPECT_EQ(to_text("PROC main:\n  PRINT 1\nENDP\n").message,
            "OPL source text: translate it with kestren-tran, or make a device program file of it with "
            "kestren-text --device");
  EXPECT_EQ(to_text(std::string("\x01\x02\x00\x04", 4)).message,
            "not a device program file (it does not begin with the UIDs 10000037 1000006D)");
  EXPECT_EQ(to_text("").message,
            "OPL source text: translate it with kestren-tran, or make a device program file "
            "of it with kestren-text --device");
}

// The spellings are outside the code page, each for one code.
TEST(DeviceText, SpellingsAreOutsideTheCodePage) {
  for (const kestren::EditorCode& code : kestren::kEditorCodes) {
    uint8_t byte;
    EXPECT_EQ(kestren::cp1252_byte(code.spelling), -1) << code.name;
    ASSERT_TRUE(kestren::spelled_editor_code(code.spelling, byte));
    EXPECT_EQ(byte, code.byte);
  }
}

// ---- The translator ------------------------------------------------------

// A device file and its text translate to the same module, its editor codes
// included: the non-breaking space between tokens is a space, inside a
// string the byte; line numbers count paragraphs.
TEST(DeviceTranslate, ADeviceFileAndItsTextGiveTheSameModule) {
  const std::string header =
      device_text({"rem a header", "CONST\x10KOne%=1", "DECLARE OPX XOPX,&10001234,$100", "\tXf%:(a%) : 1",
                   "END DECLARE"});
  const std::string main = device_text({"INCLUDE \"H.OPH\"", "", "PROC main:", "\tLOCAL s$(9)",
                                        "\ts$=\"a\x10\x07\xE9\"\x10:\x10PRINT s$,KOne%,Xf%:(2)", "ENDP"});
  auto translate = [](const std::string& source, const std::string& included) {
    kestren::TranslateOptions options;
    options.file_name = "main.opl";
    options.include = fixture::every_include_reads(included, "H.OPH");
    return kestren::translate(source, options);
  };
  const std::string device_header = kestren::write_device_file(header);
  const std::string device_main = kestren::write_device_file(main);
  kestren::TranslateResult from_device = translate(device_main, device_header);
  ASSERT_TRUE(from_device.ok()) << from_device.errors[0];
  ASSERT_EQ(from_device.records.procedures.size(), 1u);
  EXPECT_EQ(from_device.records.procedures[0].line, 2u);
  const std::string text_header = to_text(device_header).output;
  const std::string text_main = to_text(device_main).output;
  kestren::TranslateResult from_text = translate(text_main, text_header);
  ASSERT_TRUE(from_text.ok()) << from_text.errors[0];
  EXPECT_EQ(from_text.module, from_device.module);
  // A device header included from a text source, and the other way round.
  EXPECT_EQ(translate(text_main, device_header).module, from_device.module);
  EXPECT_EQ(translate(device_main, text_header).module, from_device.module);
  // The string holds the bytes of the device file.
  std::string module(from_device.module.begin(), from_device.module.end());
  EXPECT_NE(module.find("\x04"
                        "a\x10\x07\xE9"),
            std::string::npos);
}

// A module given as SOURCE or INCLUDE, ER5's or a Series 3 one, is named as
// what it is, the only error.
TEST(DeviceTranslate, AModuleIsNamedNotRead) {
  fixture::Module series3;
  series3.series3 = true;
  for (const fixture::Module& m : {fixture::Module{}, series3}) {
    SCOPED_TRACE(m.series3 ? "Series 3" : "ER5");
    const std::string bytes = as_string(m.build());
    const std::string what = "an OPL module: list it with kestren, or rebuild its source with kestren-src";
    expect_translator_refuses(bytes, "m.opo", "m.opo", what);
    EXPECT_EQ(to_text(bytes).message, what);
  }
}

// In a device file the line end is 06 alone: a CR or LF byte is no line end.
TEST(DeviceTranslate, OnlyTheEditorsLineEndEndsALine) {
  kestren::TranslateOptions options;
  options.file_name = "crlf.opl";
  kestren::TranslateResult r = kestren::translate(
      kestren::write_device_file(device_text({"PROC main:", "\tPRINT 1\n", "ENDP"})), options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.errors[0], "crlf.opl:2:9: unexpected character 0x0A");
}

// A device file's text is code page 1252 even where its bytes would read as
// UTF-8: C3 A9 stays two characters, as the device shows it.
TEST(DeviceTranslate, TheTextIsAlwaysTheCodePage) {
  kestren::TranslateOptions options;
  options.file_name = "t.opl";
  kestren::TranslateResult r = kestren::translate(
      kestren::write_device_file(device_text({"PROC main:", "\tPRINT \"\xC3\xA9\"", "ENDP"})), options);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  std::string module(r.module.begin(), r.module.end());
  EXPECT_NE(module.find("\x02\xC3\xA9"), std::string::npos);
}

// Done means: a source including the real System.oxh and Const.oph in
// device form translates to the same bytes as with their texts.
TEST(DeviceTranslate, TheRealHeadersTranslateAsTheirTexts) {
  if (device_dir().empty()) GTEST_SKIP() << no_device_files();
  const std::string source =
      "INCLUDE \"System.oxh\"\nINCLUDE \"C:\\System\\Opl\\Const.oph\"\nPROC main:\n"
      "  PRINT KMaxInt%,KModifierDoubleClick&\n  SetBackLightOn:(1)\n  PRINT IsBacklightPresent&:\nENDP\n";
  auto translate = [&](bool as_text) {
    kestren::TranslateOptions options;
    options.file_name = "main.opl";
    options.include = [&](const std::string& name, std::string& text, std::string& file_name) {
      std::string last = name.substr(name.find_last_of('\\') + 1);
      text = real_file(last);
      if (as_text) text = to_text(text).output;
      file_name = last;
      return true;
    };
    return kestren::translate(source, options);
  };
  kestren::TranslateResult device = translate(false);
  ASSERT_TRUE(device.ok()) << device.errors[0];
  kestren::TranslateResult text = translate(true);
  ASSERT_TRUE(text.ok()) << text.errors[0];
  EXPECT_EQ(device.module, text.module);
  EXPECT_EQ(device.records.opx.size(), 1u);
}

// kestren-src's -I: headers of both extensions, in either form.
TEST(DeviceHeaders, ReadInEitherForm) {
  const std::string lines = "rem x\r\nCONST A%=1\r\nEND DECLARE";
  kestren::ProgramText text;
  std::string problem;
  ASSERT_TRUE(kestren::program_text(lines, text, problem));
  EXPECT_EQ(kestren::program_lines(text),
            (std::vector<std::string_view>{"rem x", "CONST A%=1", "END DECLARE"}));
  ASSERT_TRUE(kestren::program_text(kestren::write_device_file("rem x\x06"
                                                               "CONST\x10"
                                                               "A%=1\x06"),
                                    text, problem));
  EXPECT_EQ(text.form, kestren::SourceForm::Device);
  std::vector<std::string_view> device = kestren::program_lines(text);
  ASSERT_EQ(device.size(), 2u);
  EXPECT_EQ(kestren::spaced_line(device[1], text.form), "CONST A%=1");
  EXPECT_EQ(kestren::spaced_line("CONST\u237DA%=1", kestren::SourceForm::Text), "CONST A%=1");
}

}  // namespace
