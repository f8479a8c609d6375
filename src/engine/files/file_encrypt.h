#pragma once
// Encrypting single files: the record of a source as the entry writer needs
// it and the checks that an entry fits the format.
#include <cstdint>
#include <string>

#include "platform/file_processor.h"
#include "qmprocs/qmprocs.h"

class CCryptProcessor;

namespace qm::engine {

// The record of one source: full path, file name, size and times from its
// directory entry. Throws code 3 with the path when it cannot be examined.
CFileInfo MakeFileInfo(const std::string& path);

// The refusals of entries that do not fit the format.
std::string TooLargeText(const std::string& path);
std::string NameTooLongText(const std::string& name);

// Refuses, before anything is written, an entry of the current file that
// cannot fit the format at `entryPosition`: a name over 255 bytes, a source
// of 4 GiB or more, or an entry that would end past 4 GiB.
void CheckEntryFits(const CCryptProcessor& processor, uint64_t sourceSize, uint64_t entryPosition);

}  // namespace qm::engine
