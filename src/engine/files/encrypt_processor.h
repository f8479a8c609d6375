#pragma once
// The encrypt command's processing object: a file list whose files are
// encrypted into one file each or all into one new archive.
#include <functional>
#include <string>
#include <vector>

#include "engine/files/crypt_processor.h"
#include "platform/api.h"
#include "platform/file_processor.h"

namespace qm::progress {
class Sink;
}

class QM_API CEncryptProcessor : public CFileProcessor {
 public:
  // Removes one source for good once its encrypted copy stands.
  using WipeHook = std::function<void(const std::string& path)>;

  explicit CEncryptProcessor(HWND owner = nullptr);

  CCryptProcessor& Crypt() { return m_crypt; }
  void SetProgress(qm::progress::Sink* progress);
  void SetWipeHook(WipeHook hook) { m_wipe = std::move(hook); }
  // Whether each source is wiped once its output stands (the operations
  // layer reads the "WIPE" setting when the caller leaves it open).
  void SetWipeOriginal(bool wipe) { m_wipeOriginal = wipe; }

  // The processing with the settings already in the embedded processor:
  // into one archive when names carry folders, else one file per source.
  void Run(std::string& target);
  // The outputs a run to `target` would write: the archive, or each file's
  // encrypted file.
  std::vector<std::string> Outputs(const std::string& target) const;
  // With several files `target` is a folder, below which each output keeps
  // its source's relative folders; an empty one puts each output beside its
  // source. With one file it is the output path.
  void EncryptSeparately(const std::string& target);
  void EncryptIntoArchive(std::string archivePath);

  // Outputs written and outputs the user chose to keep, over this object's runs.
  unsigned Written() const { return m_written; }
  unsigned Kept() const { return m_kept; }
  // Sources of the last archive kept out because another source's entry
  // name equals theirs without regard to case ("FILE EXISTS" chose the
  // other). They are never wiped.
  const std::vector<std::string>& LeftOut() const { return m_leftOut; }

 private:
  std::string OutputPathFor(const CFileInfo& info, const std::string& target) const;
  void ShowFile(const CFileInfo& info);
  // The sources to write into one archive, one per name without regard to case.
  std::vector<CFileInfo*> ArchiveEntries();

  CCryptProcessor m_crypt;
  unsigned m_written = 0;
  unsigned m_kept = 0;
  bool m_wipeOriginal = false;
  qm::progress::Sink* m_progress = nullptr;
  WipeHook m_wipe;
  std::vector<std::string> m_leftOut;
};
