#pragma once
// A window for tests that keeps every message it is sent, so a test can check
// what an operation reported through its progress block.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace qm::platform {

class RecordingWindow : public Window {
 public:
  struct Message {
    unsigned message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;  // for WM_SETTEXT only valid during the call; see Texts()
  };

  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) override;
  void SetPathText(int id, const std::string& path) override;

  const std::vector<Message>& Messages() const { return m_messages; }
  // Every WM_SETTEXT text in order, and the last one.
  const std::vector<std::string>& Texts() const { return m_texts; }
  std::string LastText() const { return m_texts.empty() ? std::string() : m_texts.back(); }
  const std::string& LastPathText() const { return m_pathText; }
  int LastPathId() const { return m_pathId; }
  // How many messages of one kind arrived, and the sum of their wParams
  // (the bytes a run of PBM_DELTAPOS stepped).
  size_t Count(unsigned message) const;
  uint64_t SumOfWParams(unsigned message) const;
  void Clear();

 private:
  std::vector<Message> m_messages;
  std::vector<std::string> m_texts;
  std::string m_pathText;
  int m_pathId = 0;
};

}  // namespace qm::platform
