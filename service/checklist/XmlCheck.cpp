#include "service/checklist/XmlCheck.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

namespace checklist {

namespace {

// Up to this many attributes, each name is compared with the ones before it: no table to fill
// for the few attributes of a real report's elements.
const size_t kFewNames = 8;

// The length of the reference at text[0] == '&' ("&amp;", "&#60;", "&#x3C;"), or 0 when it
// names no character: the document declares no entities of its own.
size_t ReferenceLength(const char* text)
{
    static const char* const kPredefined[] = {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"};
    for (size_t i = 0; i < V2_COUNT_OF(kPredefined); ++i) {
        const size_t length = std::strlen(kPredefined[i]);
        if (std::strncmp(text, kPredefined[i], length) == 0)
            return length;
    }
    if (text[1] != '#')
        return 0;
    const bool hex = text[2] == 'x';
    size_t at = hex ? 3 : 2;
    uint32_t value = 0;
    const size_t first = at;
    for (;; ++at) {
        const char c = text[at];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF)
            return 0;
    }
    if (at == first || text[at] != ';' || !IsXmlChar(value))
        return 0;
    return at + 1;
}

// Raw character data or an attribute value as it stands in the file: every "&" begins a
// reference to a character, no control character but tab and line ends, no "<" in a value and
// no "]]>" in text.
bool IsWellFormedText(const char* text, bool attribute)
{
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        if (c == '<' && attribute)
            return false;
        // U+FFFE and U+FFFF, in UTF-8.
        if (c == 0xEF && static_cast<unsigned char>(p[1]) == 0xBF &&
            (static_cast<unsigned char>(p[2]) & 0xFE) == 0xBE)
            return false;
        if (c == ']' && !attribute && std::strncmp(p, "]]>", 3) == 0)
            return false;
        if (c == '&') {
            const size_t length = ReferenceLength(p);
            if (length == 0)
                return false;
            p += length - 1;
        }
    }
    return true;
}

// One node of the tree, without what lies below it.
class NodeCheck {
public:
    bool IsWellFormed(const pugi::xml_node& node)
    {
        switch (node.type()) {
        case pugi::node_element: return IsWellFormedElement(node);
        case pugi::node_pcdata: return IsWellFormedText(node.value(), false);
        default: return true;
        }
    }

private:
    bool IsWellFormedElement(const pugi::xml_node& element)
    {
        names_.clear();
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            if (!IsWellFormedText(attribute.value(), true))
                return false;
            names_.push_back(attribute.name());
        }
        return !repeated_.Any(names_);
    }

    std::vector<const char*> names_; // kept from element to element, as the table is
    RepeatedNames repeated_;
};

// The element and everything below it, in document order. The walk goes down and back up by
// the tree's own links, so its stack stays the same however deep the file is nested: a file
// can hold hundreds of thousands of levels, more than any stack of the device has room for
// frames.
bool IsWellFormedTree(const pugi::xml_node& top, NodeCheck& check)
{
    pugi::xml_node node = top;
    for (;;) {
        if (!check.IsWellFormed(node))
            return false;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != top && !node.next_sibling())
            node = node.parent();
        if (node == top)
            return true;
        node = node.next_sibling();
    }
}

bool IsBlank(const char* text)
{
    for (; *text != '\0'; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;
    }
    return true;
}

// Orders names by their bytes and counts the comparisons.
class NameLess {
public:
    explicit NameLess(size_t* comparisons) : comparisons_(comparisons) {}
    bool operator()(const char* a, const char* b) const
    {
        ++*comparisons_;
        return std::strcmp(a, b) < 0;
    }

private:
    size_t* comparisons_;
};

} // namespace

bool IsXmlChar(uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

uint32_t NameHash(const char* name)
{
    // FNV-1a, 32 bits.
    uint32_t hash = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
        hash = (hash ^ *p) * 16777619u;
    return hash;
}

size_t NameTableSize(size_t count)
{
    size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    return size;
}

bool RepeatedNames::Any(std::vector<const char*>& names)
{
    const size_t count = names.size();
    if (count <= kFewNames) {
        for (size_t i = 1; i < count; ++i) {
            for (size_t j = 0; j < i; ++j) {
                ++comparisons_;
                if (std::strcmp(names[i], names[j]) == 0)
                    return true;
            }
        }
        return false;
    }
    // Open addressing, at most half full: a name finds its place after one or two slots on
    // average. Slots looked at beyond a few per name mean the names crowd the table.
    table_.assign(NameTableSize(count), NULL);
    const size_t mask = table_.size() - 1;
    size_t probesLeft = 4 * count;
    for (size_t i = 0; i < count; ++i) {
        size_t slot = NameHash(names[i]) & mask;
        while (table_[slot] != NULL) {
            if (probesLeft-- == 0)
                return AnyBySorting(names);
            ++comparisons_;
            if (std::strcmp(table_[slot], names[i]) == 0)
                return true;
            slot = (slot + 1) & mask;
        }
        table_[slot] = names[i];
    }
    return false;
}

bool RepeatedNames::AnyBySorting(std::vector<const char*>& names)
{
    std::sort(names.begin(), names.end(), NameLess(&comparisons_));
    for (size_t i = 1; i < names.size(); ++i) {
        ++comparisons_;
        if (std::strcmp(names[i - 1], names[i]) == 0)
            return true;
    }
    return false;
}

// The XML library reads more than XML allows: several root elements, text beside the root,
// an attribute given twice, references to entities nobody declared. A second reading keeps the
// document as it stands in the file (no references replaced, text beside the root kept) and
// looks for what the library lets through. A document type declaration is refused with them:
// ours are written without one, and the library would not expand the entities it declares.
bool IsWellFormedXml(const std::string& bytes)
{
    pugi::xml_document raw;
    const unsigned options =
        pugi::parse_cdata | pugi::parse_eol | pugi::parse_doctype | pugi::parse_fragment;
    if (!raw.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto))
        return false;
    NodeCheck check;
    int elements = 0;
    for (pugi::xml_node node = raw.first_child(); node; node = node.next_sibling()) {
        switch (node.type()) {
        case pugi::node_element:
            if (++elements > 1 || !IsWellFormedTree(node, check))
                return false;
            break;
        case pugi::node_pcdata:
            if (!IsBlank(node.value()))
                return false;
            break;
        case pugi::node_cdata:
        case pugi::node_doctype: return false;
        default: break;
        }
    }
    return elements == 1;
}

} // namespace checklist
