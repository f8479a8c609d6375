#pragma once
// The wipe object as the list run loop drives it: a processing object whose
// per-file operation wipes the file instead of decrypting it.
#include <string>

#include "engine/files/crypt_processor.h"
#include "wipe/wipe_engine.h"

class CWipeProcessor : public CCryptProcessor {
 public:
  void ProcessFile(const std::string& path, const std::string& folder) override;
  void SetProgress(qm::progress::Sink* progress) override;

 private:
  qm::wipe::CWipeEngine m_wipe;
};
