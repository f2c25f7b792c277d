#pragma once
// Facts about this machine and process, and identifiers made from them.
#include <cstdint>
#include <string>
#include <vector>

namespace parlo {

// A new random identifier: 36 upper-case hex digits and hyphens, 8-4-4-4-12.
std::string newClientId();

// The host's name (gethostname); "localhost" when it cannot be read.
std::string hostName();

// The host's own IPv4 addresses in dotted form, in the resolver's order;
// empty when the host name does not resolve.
std::vector<std::string> localAddresses();
// The host's own addresses, each followed by CR LF; empty when they cannot
// be read.
std::string localAddressText();

// Resident set size of this process in bytes; 0 when it cannot be read.
uint64_t residentSetBytes();

// Tunes the C allocator for a server that frees and allocates much at a
// steady rate (queued frames, log lines): memory freed stays with the
// process for reuse instead of being handed back to the system and asked
// for again page by page; the XML parser keeps its pages (ParserPages.h).
// Called once, first thing in main.
void tuneMemoryAllocator();

// CRC-32 over the bytes (reflected table of 0xEDB88320, register starting at
// 0xFFFFFFFF) without the final inversion.
uint32_t crc32NoFinalXor(const std::string& bytes);

// The installation identifier "dddd-dddd-dddd-dddd" made from the machine text
// (file-system id + CPU name + CPU clock); throws when the machine text cannot
// be read at all.
std::string machineServerId();
std::string serverIdFromMachineText(const std::string& machineText);

// True when another process runs a program named `programName` (the other
// edition of the server), compared without regard to letter case.
bool otherProgramRunning(const std::string& programName);

}  // namespace parlo
