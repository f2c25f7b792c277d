#pragma once
// pugixml's memory. Every message received is parsed into a document of its
// own, whose nodes pugixml places in a page of 32 KiB; asking the C library
// for a block of that size and giving it back, once for every message, takes
// its slow path each time. With keepParserPages(), a thread keeps the last
// such page it gave back and hands it out again for its next document.
// Called once, first thing in main, before any document exists: a block must
// be given back to the functions that handed it out.
namespace parlo {

void keepParserPages();

}  // namespace parlo
