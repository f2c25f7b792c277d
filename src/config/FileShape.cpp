/*
 * Compares a parsed configuration element with the shape the server expects and notes each
 * difference at its place in the text. checkShape handles the attributes first, then the children,
 * and calls itself for the known ones. Unknown names go through closestName, which supplies the
 * hint in the warning. Values are tested with the conversions of XmlValues.h, and the owning shape
 * decides whether a bad one is a warning or an error.
 */
#include "config/FileShape.h"

#include <algorithm>
#include <set>
#include <string>

#include "xml/XmlValues.h"

namespace parlo::config {

const ElementShape* ElementShape::child(std::string_view childName) const {
  for (const ElementShape& c : children)
    if (childName == c.name) return &c;
  return nullptr;
}

namespace {

// Counts the insertions, deletions and replacements that turn a into b, keeping one row of the
// usual table. Two swapped letters cost two: "prot" against "port" gives 2.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // This cell still holds the previous row's value, which the next column needs as its
      // diagonal, so it is saved before being overwritten.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string suggestion(std::string_view name, const std::vector<std::string_view>& known, bool element) {
  std::string_view near = closestName(name, known);
  if (near.empty()) return "";
  return element ? " (did you mean <" + std::string(near) + ">?)" : " (did you mean " + std::string(near) + "?)";
}

const char* typeName(ValueType type) { return type == ValueType::Bool ? "boolean" : "integer"; }

void checkValue(pugi::xml_attribute a, const AttributeShape& shape, const ElementShape& owner, ptrdiff_t at,
                FileNotes& out) {
  // Any string is a valid text, so there is nothing to convert.
  if (shape.type == ValueType::Text) return;
  bool converts = shape.type == ValueType::Bool ? xml::toBool(a.value()).has_value() : xml::toInt(a.value()).has_value();
  if (converts) return;
  std::string what = "'" + std::string(a.value()) + "' is not a valid " + typeName(shape.type) + " value (attribute " +
                     shape.name + ")";
  if (owner.keepsPreset)
    out.warn(at, what + "; it is ignored");
  else
    out.fail(at, what);
}

}  // namespace

std::string_view closestName(std::string_view name, const std::vector<std::string_view>& known) {
  std::string_view best;
  // Starting at 3 with a strict comparison admits distances 0 to 2; at equal distance the earlier
  // name in the list stays.
  size_t bestDistance = 3;
  for (std::string_view k : known) {
    size_t d = editDistance(name, k);
    if (d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

void checkShape(pugi::xml_node element, const ElementShape& shape, FileNotes& out,
                const std::vector<std::string_view>& passOver) {
  const ptrdiff_t at = elementOffset(element);
  std::vector<std::string_view> attributeNames;
  for (const AttributeShape& a : shape.attributes) attributeNames.push_back(a.name);
  for (pugi::xml_attribute a : element.attributes()) {
    auto known = std::find_if(shape.attributes.begin(), shape.attributes.end(),
                              [&](const AttributeShape& s) { return std::string_view(a.name()) == s.name; });
    // Falls back to the element's own offset when the walk does not find the attribute.
    ptrdiff_t place = attributeOffset(out.text, at, a.name());
    if (known == shape.attributes.end())
      out.warn(place, "unknown attribute " + std::string(a.name()) + " of <" + element.name() + "> is ignored" +
                          suggestion(a.name(), attributeNames, false));
    else
      checkValue(a, *known, shape, place, out);
  }
  std::vector<std::string_view> childNames;
  for (const ElementShape& c : shape.children) childNames.push_back(c.name);
  std::set<std::string_view> seen;
  for (pugi::xml_node c : element.children()) {
    // Comments and text between the elements are not part of the shape.
    if (c.type() != pugi::node_element) continue;
    const ElementShape* known = shape.child(c.name());
    if (!known) {
      out.warn(elementOffset(c), "unknown element <" + std::string(c.name()) + "> in <" + element.name() +
                                     "> is ignored" + suggestion(c.name(), childNames, true));
      continue;
    }
    // insert reports false when the name was already there. Repeating elements skip the set
    // altogether, so they are never taken for duplicates.
    if (!known->repeats && !seen.insert(known->name).second) {
      out.warn(elementOffset(c), "a second <" + std::string(c.name()) + "> in <" + element.name() +
                                     "> is ignored: only the first counts");
      continue;
    }
    // Tested after the duplicate check, so a second copy of a passed-over section is still noted.
    if (std::find(passOver.begin(), passOver.end(), std::string_view(c.name())) != passOver.end()) continue;
    checkShape(c, *known, out);
  }
}

}  // namespace parlo::config
