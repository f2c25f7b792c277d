#pragma once
// adminBan's work on this node's clients, shared by the action and by a ban
// another node of a cluster publishes.
#include <string>
#include <vector>

namespace parlo::socket {

struct SocketParts;

struct BanOutcome {
  bool banned = false;                 // a client of that nickname was found
  bool failed = false;                 // a step of a ban failed
  std::vector<std::string> addresses;  // the addresses put on the black list
};

// Bans every logged-in client of this node called `nickName` (exactly, in
// any domain): the server line "Ban: {nick} [{address}] by {byNick}", the
// notice `noticeText` to it, its address on the black list, the clean-up of
// its rooms and variables, and its close once the notice is out; the other
// members of its room on this node hear it leave.
BanOutcome banHere(SocketParts& m, const std::string& nickName, const std::string& noticeText,
                   const std::string& byNick);

// <received action="adminBan" sentFrom="admin">{reason}</received>, the
// reason escaped.
std::string adminBanNotice(const std::string& reason);

// Puts `address` on the black list unless it is there (an address another
// node of a cluster banned).
void blackListAddress(SocketParts& m, const std::string& address);

}  // namespace parlo::socket
