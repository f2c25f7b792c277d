#pragma once
// The shape of a configuration file as the server reads it: the attributes
// each element may have (and the type of their values) and the elements it
// may hold. A walk of a parsed file against its shape notes what the server
// would pass over without a word: elements and attributes it does not know
// (with the known name they most resemble), a section given twice (only the
// first counts), and values it cannot convert.
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "config/ConfigNotes.h"

namespace parlo::config {

enum class ValueType { Text, Bool, Int };

struct AttributeShape {
  const char* name;
  ValueType type = ValueType::Text;
};

struct ElementShape {
  const char* name;
  std::vector<AttributeShape> attributes = {};
  std::vector<ElementShape> children = {};
  bool repeats = false;      // every occurrence is read (else only the first counts)
  bool keepsPreset = false;  // a value that cannot be converted keeps its preset (else the load stops there)

  const ElementShape* child(std::string_view childName) const;
};

// Checks `element`'s attributes against `shape`, then each child element
// (recursively) except those named in `passOver`, which are known but not
// entered. Notes go to `out`, placed in `out.text`.
void checkShape(pugi::xml_node element, const ElementShape& shape, FileNotes& out,
                const std::vector<std::string_view>& passOver = {});

// The known name closest to `name` (at most two letters apart), or empty.
std::string_view closestName(std::string_view name, const std::vector<std::string_view>& known);

}  // namespace parlo::config
