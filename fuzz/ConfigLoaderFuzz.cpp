// The configuration loader on any Parlo.config: the load either fills the
// settings or reports why not; it never fails otherwise.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzHome.h"
#include "config/ConfigLoader.h"
#include "app/ParloModule.h"
#include "xml/XmlValues.h"

namespace {
parlo::ParloModule& module() {
  static std::filesystem::path home = parlo::fuzz::makeFuzzHome("parlo-fuzz");
  // Built on the first input and kept for the whole process, so later inputs load into the same
  // module.
  static auto m = [] {
    parlo::ModuleOptions options;
    options.homeFolder = home;
    return std::make_unique<parlo::ParloModule>(options);
  }();
  return *m;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parlo::ParloModule& m = module();
  {
    // The enclosing block closes the stream, so the bytes are on file before the loaders read
    // them.
    std::ofstream out(m.identity.homePath("Parlo.config"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (bool redirect : {false, true}) {
    // Each load has its own try, so a conversion error in the socket settings does not keep the
    // HTTP settings from being loaded. An exception of another type escapes and ends the run as a
    // finding.
    try {
      parlo::config::loadSocketConfig(m.configParts(), redirect);
    } catch (const parlo::xml::ConversionError&) {
    }
    try {
      parlo::config::loadHttpConfig(m.configParts(), redirect);
    } catch (const parlo::xml::ConversionError&) {
    }
  }
  return 0;
}
