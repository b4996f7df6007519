// Batch files of configuration commands ("setconfig", "saveconfig", "clearconfig"), as the
// device applies its configuration file at start and as the dialog's Run Batch runs them.
#pragma once

#include "common/Dialect.h"

#include "bootcfgeditor/ConfigBlock.h"

#include <cstdio>
#include <string>

namespace bootcfg {

// Lines are read with a buffer of this size: a line of up to 255 characters and its line end is
// one line; a longer line comes in pieces of 255 characters, each piece a line of its own.
const size_t kBatchLineBuffer = 256;

// The longest token of each kind; a longer one, and every token after it, counts as missing.
const size_t kMaxCommandToken = 49;
const size_t kMaxSectionToken = 49;
const size_t kMaxFieldToken = 49; // the "." that leads it included
const size_t kMaxValueToken = 255;

struct BatchLine {
    std::string command;
    std::string section; // up to the first ".", CR or LF; blanks inside stay
    std::string field;   // without its leading "."
    std::string value;
};

BatchLine SplitBatchLine(const char* line);

// False when the line fails; comments, blank lines and unknown commands succeed.
V2_NODISCARD bool RunBatchLine(ConfigBlock& block, const char* line);

// 0 when the file was processed to its end, else the number of the line that failed (the first
// line is 1; comment and blank lines count). The lines before a failing one keep their effect.
// The file is read as bytes: open it in binary mode.
V2_NODISCARD int RunBatch(ConfigBlock& block, std::FILE* file);

} // namespace bootcfg
