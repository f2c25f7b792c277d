// Message text carrying who sent it and its sequence number, so receivers can
// tell a missing, duplicated or reordered message from a good one:
//   <kind><client id>:<seq>[:<padding>]     e.g. S1002:17  or  E4:9:xxxxxxxx
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

struct Tag {
    char kind = 0;
    std::uint32_t client = 0;
    std::uint64_t seq = 0;
    std::size_t padding = 0;  // number of 'x' after the second colon
};

void append_tag(std::string& out, const Tag& tag);
bool parse_tag(std::string_view text, Tag& tag);

}  // namespace bench
