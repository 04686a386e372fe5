// Generated OPL source.
#include "bench/opl_program.h"

#include <random>
#include <vector>

namespace bench {
namespace {

// A procedure's name and return type; every one takes (a%,b&,s$).
struct Signature {
  std::string name;
  char type;  // '%', '&', '$' or 0 for a float
};

// Builds the text line by line while every choice draws from one generator, so adding, removing or
// reordering a draw changes all the text after it for the same seed. The expression methods use
// the parameter and local names that procedure declares, and are valid only inside its body.
class Writer {
 public:
  Program program;
  std::mt19937 random;

  explicit Writer(uint32_t seed) : random(seed) {}

  // Adds one to the count per call, so text must not hold a newline of its own.
  void line(int depth, const std::string& text) {
    program.text.append(static_cast<size_t>(depth) * 2, ' ');
    program.text += text;
    program.text += '\n';
    ++program.lines;
  }
  // Gives 0 to count - 1. A count of 0 would wrap to the largest unsigned value, so callers pass
  // at least 1.
  unsigned pick(unsigned count) { return std::uniform_int_distribution<unsigned>(0, count - 1)(random); }
  std::string number(unsigned limit) { return std::to_string(pick(limit)); }

  std::string int_expression() {
    switch (pick(5)) {
      case 0: return "i%+" + number(100);
      case 1: return "a%*" + number(9) + "-i%";
      case 2: return "LEN(t$)+" + number(10);
      case 3: return "(i%+" + number(50) + ")/2";
      default: return "ABS(i%-a%)";
    }
  }
  std::string long_expression() {
    switch (pick(4)) {
      case 0: return "n&+i%*" + number(1000);
      // The number runs from 256 to 4095, so three or four digits follow the &.
      case 1: return "b&-&" + std::to_string(0x100 + pick(0xF00));
      case 2: return "n&*2+b&";
      default: return "INT(x)+" + number(70000);
    }
  }
  std::string float_expression() {
    switch (pick(4)) {
      case 0: return "x*1.5+i%";
      // The fixed .25 keeps the divisor above zero even when number gives 0.
      case 1: return "x/" + number(9) + ".25-n&";
      case 2: return "(x+.5)*(x-1E2)";
      default: return "ABS(x)+0.001";
    }
  }
  std::string string_expression() {
    switch (pick(4)) {
      case 0: return "LEFT$(t$,3)+\"ab\"";
      case 1: return "s$+CHR$(65+i%)";
      case 2: return "UPPER$(t$)";
      // Quotes inside an OPL string are doubled: a draw of 7 writes "say ""7""", which stands for
      // say "7".
      default: return "\"say \"\"" + number(1000) + "\"\"\"";
    }
  }
  std::string condition() {
    switch (pick(4)) {
      case 0: return "i%<" + number(40);
      case 1: return "n&>=b& AND i%<>" + number(9);
      case 2: return "x>" + number(500) + ".0 OR LEN(t$)=0";
      default: return "NOT (a%=i%)";
    }
  }
  std::string assignment() {
    switch (pick(4)) {
      case 0: return "i%=" + int_expression();
      case 1: return "n&=" + long_expression();
      case 2: return "x=" + float_expression();
      default: return "t$=" + string_expression();
    }
  }
  // Needs a non-empty list. The result goes to the local whose type matches the callee's suffix,
  // and the arguments follow the shared (a%,b&,s$) order.
  std::string call(const std::vector<Signature>& earlier) {
    const Signature& s = earlier[pick(static_cast<unsigned>(earlier.size()))];
    std::string target = s.type == '%' ? "i%" : s.type == '&' ? "n&" : s.type == '$' ? "t$" : "x";
    return target + "=" + s.name + ":(i%," + long_expression() + ",t$)";
  }

  // Writes 29 lines, or 28 when earlier is empty: the call in the ELSE branch then becomes an
  // assignment and the one before RETURN is dropped.
  void procedure(const Signature& self, const std::vector<Signature>& earlier) {
    line(0, "PROC " + self.name + ":(a%,b&,s$)");
    line(1, "LOCAL i%,n&,x,t$(40),v%(8)");
    line(1, "REM " + self.name + " works on its arguments");
    line(1, "i%=a% : n&=b& : x=" + number(100) + ".5 : t$=s$");
    line(1, "WHILE " + condition());
    line(2, assignment());
    line(2, "IF " + condition());
    line(3, assignment());
    // i% AND 7 lies in 0 to 7, so the index stays in 1 to 8, the bounds of v%(8), whatever i%
    // holds.
    line(3, "v%(1+(i% AND 7))=i%");
    line(2, "ELSEIF " + condition());
    line(3, assignment());
    line(3, assignment());
    line(2, "ELSE");
    line(3, earlier.empty() ? assignment() : call(earlier));
    line(3, "BREAK");
    line(2, "ENDIF");
    line(2, "i%=i%+1");
    line(1, "ENDWH");
    line(1, "DO");
    line(2, assignment());
    line(2, "n&=n&-1");
    line(1, "UNTIL n&<=0 OR " + condition());
    line(1, "PRINT \"" + self.name + "\";i%,n&,x;");
    line(1, "PRINT t$");
    line(1, assignment());
    if (!earlier.empty()) line(1, call(earlier));
    // The value returned has to agree with the type suffix in the procedure's name.
    switch (self.type) {
      case '%': line(1, "RETURN i%+v%(2)"); break;
      case '&': line(1, "RETURN n&"); break;
      case '$': line(1, "RETURN t$"); break;
      default: line(1, "RETURN x*2"); break;
    }
    line(0, "ENDP");
    line(0, "");
  }
};

}  // namespace

Program opl_program(unsigned procedures, uint32_t seed) {
  Writer w(seed);
  static const char types[] = {'%', '&', '$', 0};
  std::vector<Signature> signatures;
  for (unsigned i = 0; i < procedures; ++i) {
    char type = types[i % 4];
    // Types rotate with the index: work0%, work1&, work2$, work3, then work4% again. The float
    // type is 0 and adds no suffix.
    signatures.push_back({"work" + std::to_string(i) + (type ? std::string(1, type) : std::string()), type});
  }
  w.line(0, "REM generated for the benchmark");
  w.line(0, "PROC main:");
  w.line(1, "LOCAL r%");
  // With fewer than four procedures, main calls just those that exist.
  for (unsigned i = 0; i < procedures && i < 4; ++i) {
    w.line(1, "PRINT " + signatures[i].name + ":(" + std::to_string(i) + ",&" + std::to_string(1000 + i) +
                  ",\"go\")");
  }
  w.line(1, "GET");
  w.line(0, "ENDP");
  w.line(0, "");
  // Each procedure calls procedures defined before it, near it in the text.
  for (unsigned i = 0; i < procedures; ++i) {
    // Holds at most the eight procedures before this one: for i = 10, numbers 2 to 9. It is empty
    // for i = 0, and calls only go backwards, so the generated program has no recursion.
    std::vector<Signature> earlier(signatures.begin() + (i > 8 ? i - 8 : 0), signatures.begin() + i);
    w.procedure(signatures[i], earlier);
  }
  // The extra one is main. The lines were counted as they were written: two procedures give 8 + 28
  // + 29 = 65.
  w.program.procedures = procedures + 1;
  return w.program;
}

}  // namespace bench
