#pragma once
// A multipart/form-data body (RFC 7578): one part per field, in the given
// order, each with the single header line
//   Content-Disposition: form-data; name="{field}"
// then an empty line and the value's bytes as they are.
#include <string>
#include <utility>
#include <vector>

namespace parlo::outside {

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct MultipartBody {
  std::string contentType;  // "multipart/form-data; boundary=..."
  std::string body;
};

// The boundary is random and checked not to occur in any value.
MultipartBody buildMultipartForm(const FormFields& fields);

}  // namespace parlo::outside
