#pragma once
// The library's side of the session key manager: where its socket lives, the
// requests it answers, and how it is started. Nothing here shows a message;
// session_key.h turns the results into the product's messages.
#include <cstdint>
#include <string>

#include "platform/api.h"
#include "quick/session_protocol.h"

namespace qm::quick {

// One key-information block in storage that is wiped when it goes away.
class QM_API KeyInfoBlock {
 public:
  KeyInfoBlock() = default;
  ~KeyInfoBlock() { Clear(); }
  KeyInfoBlock(const KeyInfoBlock&) = delete;
  KeyInfoBlock& operator=(const KeyInfoBlock&) = delete;

  uint8_t* data() { return m_bytes; }
  const uint8_t* data() const { return m_bytes; }
  uint16_t Length() const { return BlockLength(m_bytes); }
  void Clear();
  // Zeroes the block, then sets length, key ID (null: zero) and secret. False,
  // with the block left zero, when the secret does not fit (a passphrase
  // keeps room for its zero byte).
  bool Fill(SecretKind kind, const uint8_t* keyId, const void* secret, size_t length);

 private:
  uint8_t m_bytes[kBlockSize] = {};
};

// The manager's folder: $XDG_RUNTIME_DIR/quillmark, or /tmp/quillmark-UID
// where that variable is unset. With `create` a missing folder is made with
// mode 0700. The folder is used only when it is a real folder (not a link),
// owned by this user and open to nobody else; otherwise false and `why`.
QM_API bool SessionFolder(std::string& folder, bool create, std::string* why = nullptr);
// The socket inside it.
QM_API std::string SocketPathIn(const std::string& folder);

struct ManagerStatus {
  SecretKind kind = SecretKind::None;
  uint32_t remainingSeconds = 0;  // 0: no time-out
};

// Each is one request; false when no manager answers (none runs, the folder
// is refused, the peer is not this user or the answer is malformed).
// "The manager runs" means it answers a status request.
QM_API bool QueryManager(ManagerStatus* status = nullptr);
QM_API bool ReadBlock(KeyInfoBlock& block, SecretKind& kind);
QM_API bool WriteBlock(const KeyInfoBlock& block, SecretKind kind, uint32_t timeoutSeconds);
// The length-0 block: the manager wipes what it holds and ends.
QM_API bool StopManager();

// The manager program: beside this library's installed helper programs, or,
// in the build tree, beside the library itself; never looked up in PATH.
// Empty when it is in neither place.
QM_API std::string ManagerProgram();

// How long a starting manager is waited for.
constexpr int kStartWaitMs = 5000;

enum class StartResult {
  Started,       // its socket accepts
  NotConfirmed,  // it did not say so within kStartWaitMs
  NotStarted,    // the process could not be created; `error` holds errno
};
// Starts the manager on the session folder (created when missing) and waits
// up to kStartWaitMs until its socket accepts.
StartResult StartManager(int& error);

}  // namespace qm::quick
