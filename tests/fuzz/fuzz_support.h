#pragma once
// What the fuzz targets and their seed generator share: one private folder
// per process that holds the profile (HOME, XDG folders) and a work folder
// emptied for every input, the fixed key material the seeds are made with,
// and a disk whose syncs cost nothing (a fuzz run needs no durability).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qmfuzz {

// The passphrase that opens every passphrase seed, and the password of the
// fixed private key.
inline constexpr char kPassphrase[] = "fuzz passphrase";
// The name of the plain file inside every seed archive and seed entry.
inline constexpr char kEntryName[] = "a.txt";

// Makes the private folder and points the profile at it; idempotent.
// Installs a quiet notice port and the sync-free disk.
void Setup();
const std::string& Root();

// An empty folder for one input (the same path each time, emptied first).
const std::string& FreshWork();

// Writes `size` bytes to `path`; aborts when it cannot (the harness is broken).
void WriteFile(const std::string& path, const uint8_t* data, size_t size);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// The names of the files below `folder` (anything but folders), recursively,
// relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);

// The fixed symmetric key file the key-based seeds are encrypted with.
std::string FixedKeyFile();
// Copies the fixed key pair's rings into the profile and points the
// settings at the copies (the private one owner-only).
void InstallFixedKeyRings();

// Aborts with `what` on standard error: a property the target checks failed.
[[noreturn]] void Fail(const std::string& what);

}  // namespace qmfuzz
