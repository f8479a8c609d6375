#pragma once
// The step from the kernel's extended status to the three file times; shared
// by the handle and path flavours of the time queries.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/file.h"

namespace qm::platform {

// What every time query asks of statx; the birth time is only a request.
constexpr unsigned kStatxTimesMask = STATX_BASIC_STATS | STATX_BTIME;

// Creation is the birth time where the file system keeps one, else the
// change time, which is the nearest thing an older file system offers.
FileTimes TimesFromStatx(const struct statx& status);

// statx of a path; `follow` resolves a final symbolic link. Sets LastError().
bool StatxPath(const std::string& path, bool follow, struct statx* status);

}  // namespace qm::platform
