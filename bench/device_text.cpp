// Measure 10: kestren-text both ways. A device program file of a generated
// program at two sizes (1.1 and 11 MB of text), made text and made a device
// file again: the time (fastest of 3) and the peak resident memory of each
// direction, which should both grow with the file alone.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/measures.h"
#include "bench/runner.h"
#include "progfile/device_file.h"

namespace bench {

void device_text(Bench& b) {
  std::printf("10. kestren-text: device program file to text and back\n");
  const std::string kestren_text = (fs::path(b.kestren).parent_path() / "kestren-text").string();
  if (!present(kestren_text)) return;
  try {
    for (int copies : {30000, 300000}) {
      std::string text;
      const std::string procedure =
          "PROC main:\x06\tPRINT \"Hello\x10world\"\x06"
          "ENDP\x06";
      text.reserve(procedure.size() * static_cast<size_t>(copies));
      for (int i = 0; i < copies; ++i) text += procedure;
      const std::string name = "device" + std::to_string(copies);
      write_file(b.dir / (name + ".opl"), kestren::write_device_file(text));
      const std::vector<std::string> to_text = {kestren_text, "-o", (b.dir / (name + ".txt")).string(),
                                                (b.dir / (name + ".opl")).string()};
      const std::vector<std::string> to_device = {kestren_text, "--device", "-o",
                                                  (b.dir / (name + ".back")).string(),
                                                  (b.dir / (name + ".txt")).string()};
      run(to_text, b.dir);
      std::vector<Run> best = fastest({{to_text, b.dir}, {to_device, b.dir}}, 3);
      long text_kib = peak_kib(to_text, b.dir), device_kib = peak_kib(to_device, b.dir);
      std::printf("   %s of text: to text %.1f ms, %s peak; back %.1f ms, %s peak; same bytes: %s\n",
                  mib(static_cast<double>(text.size())).c_str(), best[0].seconds * 1e3,
                  mib(static_cast<double>(text_kib) * 1024).c_str(), best[1].seconds * 1e3,
                  mib(static_cast<double>(device_kib) * 1024).c_str(),
                  read_file(b.dir / (name + ".opl")) == read_file(b.dir / (name + ".back")) ? "yes" : "NO");
    }
  } catch (const std::exception& e) {
    std::printf("   not measured: %s\n", e.what());
  }
  std::printf("\n");
}

}  // namespace bench
