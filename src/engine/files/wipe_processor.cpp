/*
 * Hands each file to the wipe engine and gives that engine the processor's own progress sink.
 */
#include "engine/files/wipe_processor.h"

void CWipeProcessor::ProcessFile(const std::string& path, const std::string& folder) {
  m_wipe.ProcessFile(path, folder);
}

void CWipeProcessor::SetProgress(qm::progress::Sink* progress) {
  CCryptProcessor::SetProgress(progress);
  m_wipe.SetProgress(progress);
}
