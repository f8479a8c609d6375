// Ordinals 33 and 36, and HashSHA by name: no guard of the call frame.
#include "config/first_run.h"
#include "crypto/sym_key.h"
#include "qmprocs/qmprocs.h"

extern "C" int QMFirstRunSetup(void) { return qm::config::RunFirstRunSetup() ? 1 : 0; }

extern "C" int GetKeyFolder(char* buffer, unsigned long* size) {
  return qm::config::CopyKeyFolder(buffer, size);
}

extern "C" int HashSHA(const uint8_t* data, uint32_t length, uint8_t* digest, uint32_t digestSize) {
  return qm::crypto::Sha1(data, length, digest, digestSize) ? 1 : 0;
}
