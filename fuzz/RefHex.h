// A second reader of Intel HEX text, written from the format's definition and sharing no code
// with the service's reader, for the fuzz targets to check the service's reader against.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace fuzz {

enum class RefHexResult {
    Usable,    // bytes holds the file's data
    Unusable,  // the file must be refused
    Undecided, // the file uses a form whose reading the device leaves open: nothing to compare
};

// The device's conventions around the records: lines end at CR or LF, blank lines are skipped,
// a line of at least 11 characters that starts with ';' is a comment, only comments follow the
// end-of-file record, the last line is read with or without its line end, and a file without
// data or without an end-of-file record is unusable.
RefHexResult ReadRefHex(const std::string& text, std::map<uint32_t, uint8_t>& bytes);

} // namespace fuzz
