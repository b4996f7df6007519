// What the XML library lets through and XML does not: the checklist reads only documents that
// are well-formed. A file on the flash disk can be anything, so the reading is bounded the way
// the device is: its stack does not grow with the document's depth, and its time grows with the
// document's length, however many levels or attributes the file holds.
#pragma once

#include "common/Dialect.h"
#include "common/Types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace checklist {

// A character an XML document may hold.
V2_NODISCARD bool IsXmlChar(uint32_t c);

// A well-formed XML 1.0 document: one root element, nothing but blanks, comments and processing
// instructions beside it, every attribute once on its element, every reference to a character,
// no document type declaration (the checklist's files are written without one).
V2_NODISCARD bool IsWellFormedXml(const std::string& bytes);

// Whether a name is given twice among an element's attribute names. The names are looked up in
// a hash table, so the work grows with their count and not with its square; names that crowd
// the table (as names made to defeat the hash would) are sorted instead.
class RepeatedNames {
public:
    RepeatedNames() : comparisons_(0) {}

    // The names may come back in another order.
    V2_NODISCARD bool Any(std::vector<const char*>& names);
    // The name comparisons made since the object was made: the check's work.
    size_t Comparisons() const { return comparisons_; }

private:
    V2_NODISCARD bool AnyBySorting(std::vector<const char*>& names);

    std::vector<const char*> table_;
    size_t comparisons_;

    V2_NO_COPY(RepeatedNames);
};

// The hash the names are looked up by.
V2_NODISCARD uint32_t NameHash(const char* name);
// The table's size for this many names: a power of two, at least twice the count.
V2_NODISCARD size_t NameTableSize(size_t count);

} // namespace checklist
