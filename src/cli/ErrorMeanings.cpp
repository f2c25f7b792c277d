#include "cli/ErrorMeanings.h"

#include <utility>

namespace parlo::cli {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

constexpr Entry kErrors[] = {
    {"-1", "malformed message"},
    {"-2", "unknown action"},
    {"-3", "not logged in"},
    {"-4", "not in a room"},
    {"11", "wrong domain or password"},
    {"12", "nickname taken or reserved"},
    {"13", "nickname must have 4 to 25 characters"},
    {"14", "domain full"},
    {"15", "already logged in"},
    {"21", "no such room or wrong password"},
    {"22", "room full"},
    {"31", "no recipient given"},
    {"32", "no data"},
    {"33", "no such user"},
    {"41", "no data"},
    {"42", "nobody else in the room"},
    {"101", "no rooms may be created in this domain"},
    {"102", "room limit reached"},
    {"103", "room name must have 4 to 25 characters"},
    {"104", "a room of that name exists"},
    {"111", "no such room"},
    {"112", "the room is not yours to remove"},
    {"201", "no public variables"},
    {"211", "no such variable"},
    {"212", "no variable name given"},
    {"221", "no such variable"},
    {"231", "no variables may be created in this domain"},
    {"232", "variable limit reached"},
    {"233", "variable name must have 4 to 25 characters"},
    {"234", "a variable of that name exists"},
    {"241", "no such variable"},
    {"242", "the variable is not yours to remove"},
    {"501", "no such plug-in"},
    {"502", "plug-in not allowed in this domain"},
    {"503", "plug-in refused"},
    {"504", "plug-in not found or does not load"},
    {"505", "plug-in has no such function"},
    {"-1000", "not an administrator"},
    {"1001", "no such administrator account"},
    {"1002", "password shorter than 7 characters"},
    {"1003", "user or password empty"},
    {"1004", "more than three tries from this address"},
    {"1005", "already logged in"},
    {"1010", "no audience (who) given"},
    {"1011", "no recipient given"},
    {"1012", "no data"},
    {"1014", "nobody else is logged in"},
    {"1021", "no such user"},
    {"1022", "the ban failed"},
};

constexpr Entry kDisconnects[] = {
    {"1", "server stopping"},
    {"2", "too many connections"},
    {"3", "server out of memory"},
    {"4", "malformed message"},
};

template <size_t N>
std::string_view lookUp(const Entry (&table)[N], std::string_view code) {
  for (const auto& [key, meaning] : table)
    if (key == code) return meaning;
  return {};
}

}  // namespace

std::string_view errorMeaning(std::string_view code) { return lookUp(kErrors, code); }

std::string_view disconnectReason(std::string_view code) { return lookUp(kDisconnects, code); }

}  // namespace parlo::cli
