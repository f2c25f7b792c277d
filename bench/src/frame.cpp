/*
 * Cuts a raw message into views of its parts by plain text search, without copying or decoding
 * entities. parse_frame() finds the element inside the protocol tag, its attributes and its body,
 * and leaves text fields it cannot find empty. The views point into raw, so a frame is usable as
 * long as that buffer is.
 */
#include "frame.hpp"

#include <charconv>

namespace bench {
namespace {

constexpr std::string_view kOpen = "<protocol>";

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == ':';
}

// Text inside the first <data>...</data> of body.
std::string_view data_text(std::string_view body) {
    std::size_t open = body.find("<data>");
    if (open == std::string_view::npos) return {};
    open += 6;
    std::size_t close = body.find("</data>", open);
    if (close == std::string_view::npos) return {};
    return body.substr(open, close - open);
}

}  // namespace

// Returns the text between the quotes, or empty when absent. A hit inside a longer name is
// skipped: looking for id in sid="7" id="9" passes over the end of sid and returns 9. name must
// not be empty, since the search advances by its length.
std::string_view find_attr(std::string_view attrs, std::string_view name) {
    std::size_t from = 0;
    while (true) {
        std::size_t at = attrs.find(name, from);
        if (at == std::string_view::npos) return {};
        std::size_t after = at + name.size();
        bool starts_word = at == 0 || !is_name_char(attrs[at - 1]);
        if (starts_word && after + 1 < attrs.size() && attrs[after] == '=' &&
            attrs[after + 1] == '"') {
            std::size_t vstart = after + 2;
            std::size_t vend = attrs.find('"', vstart);
            if (vend == std::string_view::npos) return {};
            return attrs.substr(vstart, vend - vstart);
        }
        from = after;
    }
}

std::string_view Frame::attr(std::string_view name) const { return find_attr(head, name); }

int Frame::error() const {
    int value = -1;
    auto [ptr, ec] = std::from_chars(error_code.data(), error_code.data() + error_code.size(), value);
    // Trailing characters make the code malformed: 12x gives -1, not 12.
    if (ec != std::errc() || ptr != error_code.data() + error_code.size() || error_code.empty())
        return -1;
    return value;
}

bool Frame::sid_number(std::uint64_t& out) const {
    // out may be changed even when the result is false, as with 12x.
    auto [ptr, ec] = std::from_chars(sid.data(), sid.data() + sid.size(), out);
    return !sid.empty() && ec == std::errc() && ptr == sid.data() + sid.size();
}

Frame parse_frame(std::string_view raw) {
    Frame f;
    f.raw = raw;
    // raw is set even for text that is not a protocol message, so a caller can still quote it;
    // kind stays other.
    if (!raw.starts_with(kOpen)) return f;
    std::string_view rest = raw.substr(kOpen.size());
    if (rest.size() < 2 || rest[0] != '<') return f;

    std::size_t name_end = 1;
    while (name_end < rest.size() && is_name_char(rest[name_end])) ++name_end;
    std::string_view name = rest.substr(1, name_end - 1);
    if (name == "response") f.kind = FrameKind::response;
    else if (name == "received") f.kind = FrameKind::received;

    std::size_t tag_end = rest.find('>', name_end);
    if (tag_end == std::string_view::npos) return f;
    bool self_closing = tag_end > 0 && rest[tag_end - 1] == '/';
    f.head = rest.substr(name_end, tag_end - name_end - (self_closing ? 1 : 0));

    if (!self_closing) {
        std::size_t body_start = tag_end + 1;
        std::size_t close = rest.rfind("</");
        if (close != std::string_view::npos && close >= body_start) {
            // rest ends with </name></protocol>; the element's own closing tag is
            // the last but one.
            std::size_t own_close = rest.rfind("</", close == 0 ? 0 : close - 1);
            // For a response with sid="1" and the data hi, body_start is 18, close 44 and
            // own_close 33, so body is the 15 characters of the data element. Without a closing
            // tag of its own, the element keeps an empty body.
            if (own_close != std::string_view::npos && own_close >= body_start)
                f.body = rest.substr(body_start, own_close - body_start);
        }
        f.data = data_text(f.body);
    }

    f.action = find_attr(f.head, "action");
    f.sid = find_attr(f.head, "sid");
    f.sent_from = find_attr(f.head, "sentFrom");
    f.error_code = find_attr(f.head, "errorCode");
    return f;
}

}  // namespace bench
