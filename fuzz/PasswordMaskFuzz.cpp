// The password masker on any text: never fails, and a secret placed as a
// password value in the text never survives, whatever surrounds it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "log/PasswordMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)parlo::log::maskPasswords(text);
  (void)parlo::log::maskPasswordsInText(text);

  // The input split in two around a password attribute holding a marker that
  // cannot otherwise occur: the marker must be gone from the masked text.
  static const std::string kSecret = "Qz7SECRETqZ";
  if (text.find("Qz7") != std::string::npos) return 0;
  size_t cut = size ? data[0] % (size + 1) : 0;
  std::string message = text.substr(0, cut) + " password=\"" + kSecret + "\" " + text.substr(cut);
  if (parlo::log::maskPasswords(message).find(kSecret) != std::string::npos) std::abort();
  return 0;
}
