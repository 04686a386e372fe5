// The translator's seed sources.
#include "fuzz/source_seeds.h"

namespace fuzzing {

namespace {

// One statement `x%=` a chain of `terms` additions, left-associative.
std::string chain(int terms) {
  // The leading 1 is an operand of its own, so `terms` counts the plus signs: chain(2) gives
  // x%=1+1+1, and chain(0) still gives a complete assignment.
  std::string text = "PROC main:\n  LOCAL x%\n  x%=1";
  for (int i = 0; i < terms; ++i) text += "+1";
  return text + "\nENDP\n";
}

// `levels` of operators, calls and brackets one inside another.
std::string nested(int levels) {
  std::string text = "PROC main:\n  LOCAL x%\n  x%=";
  // The three openings take turns and each opens exactly one bracket, which is why `levels`
  // closing brackets balance them: nested(3) gives x%=1+(-ABS(NOT (1))).
  for (int i = 0; i < levels; ++i) text += i % 3 == 0 ? "1+(" : i % 3 == 1 ? "-ABS(" : "NOT (";
  text += "1";
  text += std::string(static_cast<size_t>(levels), ')');
  return text + "\nENDP\n";
}

}  // namespace

// The first string of each pair becomes a file name in the seed writer's translate directory,
// where an existing file is truncated, so of two seeds with one name just the later would remain.
std::vector<std::pair<std::string, std::string>> source_seeds() {
  // Each plain literal becomes a std::string up to its first NUL, so a NUL byte would end that
  // text early. A hex escape takes in every hex digit after it, so the next character must not be
  // one: in \x1b[2J the bracket ends it. For the INCLUDE in app.opl the fuzz target hands back its
  // own input, so app.opl includes itself there.
  return {
      // Past the height the later stages recurse to: refused, not a crash.
      {"long_chain.opl", chain(40000)},
      {"deep_nesting.opl", nested(1000)},
      // What a message echoes: a token past 64 characters, and names with
      // control bytes (escaped, so that a message stays one line).
      {"huge_token.opl", "PROC main:\n  " + std::string(5000, 'a') + "\nENDP\n"},
      {"control_bytes.opl", "INCLUDE \"a\x1b[2J\nb\x7f\"\nPROC m\x1b:\n  x\x01%=1\nENDP\n"},
      {"hello.opl", "PROC main:\n  PRINT \"Hello, world!\"\n  GET\nENDP\n"},
      {"frame.opl",
       "PROC main:\n  GLOBAL count%,names$(3,10)\n  LOCAL total&,t$(4),f(5)\n  total&=count%\n"
       "  show$:(t$,2)\nENDP\nPROC show$:(s$,n%)\n  PRINT s$,n%,count%;names$(n%)\n  RETURN s$\nENDP\n"},
      {"control.opl",
       "PROC main:\n  LOCAL i%,l&,f\n  IF l& : i%=1 : ELSEIF f : i%=2 : ELSE : i%=3 : ENDIF\n"
       "  WHILE i%<10\n    i%=i%+1\n    IF i%=5 : CONTINUE : ENDIF\n    BREAK\n  ENDWH\n"
       "  DO\n    i%=i%-1\n  UNTIL i%=0\n  ONERR oops\n  VECTOR i%\n    one,two\n  ENDV\n  GOTO two::\n"
       "one::\n  TRAP INPUT i%\ntwo:: oops::\n  ONERR OFF\nENDP\n"},
      {"expressions.opl",
       "PROC main:\n  LOCAL i%,l&,f,s$(5)\n  i%=1+2*3-(4/2)**2**-1\n  f=i%+l&*2.5E3-.5\n  l&=&7FFF+$FF+%A\n"
       "  i%=i%<3 AND l&>0 OR NOT f\n  f=f+10% : f=f<5%\n  s$=\"a\"\"b\"+s$\n  i%=- -i%\nENDP\n"},
      {"calls.opl",
       "EXTERNAL ext%:(a&,b$)\nPROC main:\n  ext%:(1,\"x\")\n  later:(1,2.5)\n  later:(3,4)\n  main:\n"
       "  @%(\"ext\"):(5)\n  @(\"later\"):(1,2.0)\nENDP\nPROC later:(a%,b)\nENDP\n"},
      {"app.opl",
       "APP demo,&10001234\n  CAPTION \"Demo\",1\nENDA\nDECLARE OPX DATE,&1000025A,$101\n  DTNow&: : 11\n"
       "  DTSet:(BYREF t&,v%) : 12\nEND DECLARE\nINCLUDE \"const.oph\"\nCONST KLocal&=-70000\nPROC main:\n"
       "  LOCAL t&\n  t&=DTNow&:\n  DTSet:(t&,1.5)\n  PRINT KLocal&\nENDP\n"},
      {"statements.opl",
       "PROC main:\n  LOCAL s$(8),a%(3),l&\n  PRINT \"a\";1,\n  PRINT\n  LPRINT s$\n  gPRINT \"x\",2\n"
       "  CURSOR OFF\n  CURSOR 1\n  gUPDATE\n  dINIT \"t\"\n  dFILE s$,\"f\",0\n  dBUTTONS "
       "\"OK\",13,\"No\",27\n"
       "  DIALOG\n  KEYA(a%(1),a%())\n  gPEEKLINE 1,0,0,a%(),8\n  SCREEN 10,5\n  EDIT s$\n  gCLOCK ON,1,l&\n "
       " gPOLY #ADDR(a%(1))\n"
       "  CREATE \"f\",A,n%,st$\n  A.n%=1\n  PRINT a.st$\n  TRAP CLOSE\n  USE B\n  mINIT\n"
       "  mCARD \"File\",\"New\",%n,\"Open\",%o\n  l&=MENU\n  f=MAX(1,2,3)\nENDP\n"},
      {"errors.opl",
       "PROC main:\n  IF 1\n  PRINT (1\n  BEEP\n  GOTO nowhere\n  LOCAL a%,a%\n  x%=\"a\"\n  PRINT "
       "\"unterminated\nENDP\n"},
  };
}

}  // namespace fuzzing
