/*
 * Picks a boundary that the fields do not contain, then writes the parts between boundary lines.
 * The same boundary goes into contentType, so both strings must be sent together.
 */
#include "outside/MultipartForm.h"

#include <random>

namespace parlo::outside {

namespace {

std::string randomBoundary() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // One engine per thread, seeded at its first use, so no lock is needed.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::string b = "--------ParloFormBoundary";
  for (int i = 0; i < 16; ++i) b += kDigits[engine() % 36];
  return b;
}

// Names are searched as well as values, since both end up in the body.
bool occursIn(const FormFields& fields, const std::string& boundary) {
  for (auto& [name, value] : fields)
    if (value.find(boundary) != std::string::npos || name.find(boundary) != std::string::npos) return true;
  return false;
}

}  // namespace

MultipartBody buildMultipartForm(const FormFields& fields) {
  std::string boundary = randomBoundary();
  while (occursIn(fields, boundary)) boundary = randomBoundary();
  MultipartBody out;
  out.contentType = "multipart/form-data; boundary=" + boundary;
  for (auto& [name, value] : fields) {
    out.body += "--" + boundary + "\r\n";
    out.body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    out.body += value;
    // This CR LF belongs to the boundary that follows, not to the value.
    out.body += "\r\n";
  }
  out.body += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace parlo::outside
