#pragma once
// IPv4 addresses and CIDR ranges ("10.0.0.5", "10.0.0.0/8"), as an operator
// lists the hosts it trusts. Built before use, then only read: reading is
// thread safe.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parlo {

class AddressRanges {
 public:
  // Adds one entry; false (nothing added) when it is neither an IPv4
  // address nor an IPv4 address with a prefix length from 0 to 32.
  bool add(std::string_view entry);
  bool empty() const { return ranges_.empty(); }
  // Whether the dotted IPv4 `address` lies in one of the ranges.
  bool contains(const std::string& address) const;

 private:
  struct Range {
    uint32_t base;  // host order, masked
    uint32_t mask;
  };
  std::vector<Range> ranges_;
};

}  // namespace parlo
