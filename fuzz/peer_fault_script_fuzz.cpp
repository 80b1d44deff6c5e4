// Feeds arbitrary text to the fault-script parser of the casino's peers, as
// both servers read it, and asks the parsed script about a few connections.
// A script that parses must describe only what its limits allow.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "peers/common/FaultScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const peers::FaultSet set : {peers::FaultSet::Locator, peers::FaultSet::PackageServer}) {
    std::string error;
    const auto script = peers::FaultScript::Parse(text, set, &error);
    fuzz::Check(script.has_value() || !error.empty());
    if (!script) continue;
    for (const std::uint64_t connection : {1ull, 2ull, 1000ull}) {
      const peers::ConnectionFaults faults = script->For(connection);
      fuzz::Check(!faults.replacement || (!faults.replacement->empty() && faults.replacement->size() <= 65536));
      fuzz::Check(faults.splitSize <= 65536 && faults.slow <= std::chrono::seconds(600));
      for (const auto& name : faults.hostileNames) fuzz::Check(!name.empty() && name.size() <= 236);
      if (set == peers::FaultSet::Locator) fuzz::Check(!faults.level0 && faults.hostileNames.empty());
    }
  }
  return 0;
}
