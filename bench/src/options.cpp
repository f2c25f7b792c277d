/*
 * Turns argv into an Options value, then lets a scenario read its own numeric sizes from it. The
 * parser does not know which sizes a scenario declares, so it stores an unrecognised flag as a
 * number under its name. Sizes::validate later compares those names with the declared list, and
 * Sizes::operator[] picks between the given value and a default. Bad input surfaces as UsageError.
 */
#include "options.hpp"

#include <charconv>

namespace bench {
namespace {

// from_chars takes a leading minus, hence the separate sign check, but no plus sign or blanks.
// Comparing ptr with the end rejects trailing text: "12x" parses as 12 and stops one character
// early. Empty and overflowing text fail through ec.
std::int64_t to_number(std::string_view flag, std::string_view text) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value < 0)
        throw UsageError("--" + std::string(flag) + " wants a non-negative integer, got '" +
                         std::string(text) + "'");
    return value;
}

// A list separated by commas, at least one.
std::vector<std::int64_t> to_numbers(std::string_view flag, std::string_view text) {
    std::vector<std::int64_t> values;
    for (std::string_view rest = text;;) {
        size_t comma = rest.find(',');
        // With no comma left, comma is npos and substr takes the whole rest. "1,,2" and "1," yield
        // an empty piece, which to_number rejects, so a returned list has at least one element.
        values.push_back(to_number(flag, rest.substr(0, comma)));
        if (comma == std::string_view::npos) return values;
        rest = rest.substr(comma + 1);
    }
}

}  // namespace

Options Options::parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!arg.starts_with("--")) throw UsageError("unexpected argument '" + std::string(arg) + "'");
        std::string_view flag = arg.substr(2);
        if (flag == "quick") { o.quick = true; continue; }
        if (flag == "websocket") { o.websocket = true; continue; }
        if (flag == "help") { o.help = true; continue; }
        if (i + 1 >= argc) throw UsageError("--" + std::string(flag) + " needs a value");
        std::string_view value = argv[++i];

        if (flag == "host") o.host = value;
        else if (flag == "port") o.port = static_cast<int>(to_number(flag, value));
        else if (flag == "domain") o.domain = value;
        else if (flag == "password") o.password = value;
        else if (flag == "scenario") o.scenario = value;
        else if (flag == "prefix") o.prefix = value;
        else if (flag == "server-pid") {
            // One pid, or several (the nodes of a cluster).
            for (std::int64_t pid : to_numbers(flag, value)) o.server_pids.push_back(static_cast<pid_t>(pid));
            // front() relies on to_numbers never returning an empty list. A repeated --server-pid
            // appends, so the first pid given stays the main one.
            o.server_pid = o.server_pids.front();
        } else if (flag == "more-ports") {
            for (std::int64_t port : to_numbers(flag, value)) o.more_ports.push_back(static_cast<int>(port));
        }
        else if (flag == "timeout") o.timeout_s = to_number(flag, value);
        else if (flag == "connect-window") o.connect_window = to_number(flag, value);
        else o.sizes[std::string(flag)] = to_number(flag, value);
    }
    // Help wins over the required options, so --help works without --port or --scenario.
    if (o.help) return o;
    if (o.port <= 0 || o.port > 65535) throw UsageError("--port is required");
    if (o.scenario.empty()) throw UsageError("--scenario is required");
    if (o.connect_window < 1) throw UsageError("--connect-window must be at least 1");
    if (o.prefix.size() > 12) throw UsageError("--prefix is at most 12 characters");
    return o;
}

void Sizes::validate(const Options& options, std::span<const SizeOption> declared) {
    for (const auto& [name, value] : options.sizes) {
        bool known = false;
        for (const auto& d : declared) known = known || d.name == name;
        if (!known) {
            std::string list;
            for (const auto& d : declared) list.append(" --").append(d.name);
            throw UsageError("scenario " + options.scenario + " has no option --" + name +
                             " (it knows:" + list + ")");
        }
    }
}

std::int64_t Sizes::operator[](std::string_view name) const {
    // A value from the command line wins even with --quick. The declared list is consulted only
    // after that, so validate must have rejected foreign names beforehand.
    if (auto it = options_.sizes.find(name); it != options_.sizes.end()) return it->second;
    for (const auto& d : declared_)
        if (d.name == name) return options_.quick ? d.quick : d.full;
    throw std::logic_error("undeclared size " + std::string(name));
}

}  // namespace bench
