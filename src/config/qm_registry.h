#pragma once
// The product's settings. Reading a value that is missing creates it with its
// default first, so every later reader finds it; for the two key ring files
// the default file is even made to exist on disk. Nothing is cached: each
// getter reads the store anew.
#include <string>

#include "platform/api.h"
#include "platform/rz_registry.h"

namespace qm::config {

// Creates an empty key ring file unless one is there (the private one
// readable by the user only, the public one writable by the user only);
// true when the file exists afterwards.
QM_API bool EnsureKeyRingFile(const std::string& path, bool isPrivate);

// The key rings' default folder, "QMKeys" in the documents folder, made
// owner-only when it is created; empty when it cannot be had.
std::string KeyRingFolder();

}  // namespace qm::config

class QM_API CQMRegistry : public CRegistry {
 public:
  // The main settings key.
  CQMRegistry();
  // Any key, such as the Quick Encrypt key.
  CQMRegistry(HKEY root, const char* subKey);

  // Stores MODE = algorithm x 4 + mode; throws a CRZException (code 0,
  // "Wrong value of Algorithm or Mode") for an algorithm above 9 or a mode
  // outside 1-4, writing nothing.
  void SetMode(unsigned algorithm, unsigned mode);
  // MODE, 1-40; a stored value outside 1-40 or unreadable as a byte reads as
  // the default (2, AES/CBC), so callers never see an algorithm or mode that
  // does not exist.
  unsigned char GetMode();
  // MODE split into its parts.
  void GetAlgMode(unsigned* algorithm, unsigned* mode);

  // Each returns the value's default when the value cannot be read.
  unsigned char GetObscure();
  unsigned char GetRestoreTime();
  unsigned char GetHideKey();
  unsigned char GetOverwrite();
  unsigned char GetWipeOriginal();
  unsigned char GetCompress();
  unsigned char GetIntoSingle();
  unsigned char GetEncArch();
  unsigned char GetRecDirs();
  unsigned char GetDefFolder();
  unsigned char GetSession();
  unsigned char GetFileExists();
  // These two take a value outside the range Preferences accepts as the default.
  unsigned long GetWipeIterations();
  unsigned long GetMashIterations();
  // Reads "USER ADD FOLDER" into `buffer` (at least 259 bytes) and returns
  // the size read, its zero included; 0 with an empty text when unreadable.
  unsigned long GetUserFolder(char* buffer);

  // Read a value, writing its default first when it does not exist (a text
  // also when it is empty). Nonzero when read; `error`, when given, receives
  // the code of the last call. With no open key they return 0 and touch
  // nothing. A text too long for the buffer fails with ERROR_MORE_DATA and
  // the size needed in `*size`, and the stored text is kept.
  int ReadBYTEEx(const char* name, unsigned char* value, unsigned long* error);
  int ReadDWORDEx(const char* name, unsigned long* value, unsigned long* error);
  int ReadStringEx(const char* name, char* buffer, unsigned long* size, unsigned long* error);

  // Defaults by value name, compared without regard to case; 0 or an empty
  // text for names that have none. The key ring paths lie in the documents
  // folder's "QMKeys" folder, which this creates (private to the user).
  static unsigned char GetDefaultBYTEValue(const char* name);
  static unsigned long GetDefaultDWORDValue(const char* name);
  static std::string GetDefaultStringValue(const char* name);

  // Write the default; nonzero when written. For "PUBLIC KEYS FILE" and
  // "PRIVATE KEYS FILE", spelled exactly so, the key ring file is created
  // empty first (the private one readable by the user only); an existing
  // file is kept, and when there is none and it cannot be made nothing is
  // written.
  int SetDefaultBYTEValue(const char* name);
  int SetDefaultDWORDValue(const char* name);
  int SetDefaultStringValue(const char* name);

 private:
  unsigned char ByteOrDefault(const char* name);
  unsigned long DwordOrDefault(const char* name);
  unsigned long DwordInRange(const char* name);
};
