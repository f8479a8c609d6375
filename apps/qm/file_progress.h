#pragma once
// The progress block of `qm encrypt` and `qm decrypt`: a bar on stderr when it
// is a terminal, and Ctrl-C turned into the library's cancel, so an
// interrupted run ends through its cancel path and leaves no partial output.
#include <cstdint>

#include "platform/console_progress.h"
#include "progress/sink.h"
#include "qmprocs/qmprocs.h"

namespace qmcli {

class FileProgress {
 public:
  FileProgress();
  // Puts the previous Ctrl-C handling back and ends the bar's line.
  ~FileProgress();
  FileProgress(const FileProgress&) = delete;
  FileProgress& operator=(const FileProgress&) = delete;

  qm::progress::Sink& Sink() { return m_sink; }
  QMProgress& Block() { return m_block; }

 private:
  static void Pump(QMProgress* block);

  qm::platform::ConsoleProgressBar m_bar{2};
  qm::platform::ConsoleLabel m_label{&m_bar};
  QMProgress m_block;
  qm::progress::BlockSink m_sink{&m_block};
};

}  // namespace qmcli
