/*
 * Writes a tag as text and reads it back; the parser accepts a text only as a whole, and after a
 * refusal the tag may already be partly overwritten.
 */
#include "tags.hpp"

#include <charconv>

#include "numbers.hpp"

namespace bench {

void append_tag(std::string& out, const Tag& tag) {
    out.push_back(tag.kind);
    append_number(out, tag.client);
    out.push_back(':');
    append_number(out, tag.seq);
    if (tag.padding > 0) {
        out.push_back(':');
        out.append(tag.padding, 'x');
    }
}

bool parse_tag(std::string_view text, Tag& tag) {
    // The shortest tag is a kind, a digit, the colon and a digit.
    if (text.size() < 4) return false;
    tag.kind = text[0];
    const char* p = text.data() + 1;
    const char* end = text.data() + text.size();
    auto r1 = std::from_chars(p, end, tag.client);
    if (r1.ec != std::errc() || r1.ptr == end || *r1.ptr != ':') return false;
    auto r2 = std::from_chars(r1.ptr + 1, end, tag.seq);
    if (r2.ec != std::errc() || r2.ptr == r1.ptr + 1) return false;
    tag.padding = 0;
    if (r2.ptr == end) return true;
    if (*r2.ptr != ':') return false;
    for (const char* q = r2.ptr + 1; q < end; ++q)
        if (*q != 'x') return false;
    tag.padding = static_cast<std::size_t>(end - r2.ptr - 1);
    // A second colon must be followed by padding, as the writer adds it only then. "E4:9:xxxxxxxx"
    // leaves 9 characters from that colon, so padding is 8.
    return tag.padding > 0;
}

}  // namespace bench
