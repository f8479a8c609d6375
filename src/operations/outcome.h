#pragma once
// What every user-level operation hands back to its front end: a value that
// says how it ended, the library's own code and text when it did not end
// well, and counts. The front ends decide how to show it: the C exports turn
// it into 1/0 and the message boxes of their guard, `qm` into its messages
// and exit status, the windows into their own boxes.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/key_kind.h"
#include "platform/api.h"
#include "platform/secret.h"

class CException;

namespace qm::ops {

enum class Status {
  Done,       // everything asked for was done
  Cancelled,  // the user stopped it (a cancelled question, the running flag, code 56)
  Refused,    // nothing was done: the input was not acceptable (no files, a newer version, ...)
  Failed,     // it failed part-way or at the start; code and text say why
};

// The failure an operation caught, kept whole so that a front end that must
// report it exactly as the library always did (the C exports' guards) can
// throw it again. Deletes the exception when nobody took it.
struct QM_API FailureDeleter {
  void operator()(CException* failure) const;
};
using HeldFailure = std::unique_ptr<CException, FailureDeleter>;

struct QM_API Outcome {
  Status status = Status::Done;
  int code = 0;          // the library's error code; 0 for a failure of another kind
  std::string text;      // the message when no failure is held
  unsigned done = 0;     // files, entries or keys handled
  unsigned skipped = 0;  // left out on the user's word (an existing file kept)
  std::string subject;   // what the outcome is about: the source refused, the key file found, ...
  bool reported = false; // the failure was already shown through the UI port
  HeldFailure failure;   // the library's exception, when one was caught
  std::exception_ptr other;  // any other exception that was caught

  bool Ok() const { return status == Status::Done; }
  // The message as the library words it: the held failure's text, else `text`.
  // A held failure's text is worked out on each call (it may name the last
  // system error), so a front end asks once.
  std::string Message() const;
  // Throws what was caught (a held failure's ownership passes to whoever
  // catches it); does nothing when nothing was.
  void Rethrow();
};

// Key material as every request carries it: the kind and the bytes, held in
// wiped storage. For a passphrase or a key-file path the bytes are the text
// (zero-terminated); for a key block, the block.
struct KeyMaterial {
  crypto::KeyKind kind = crypto::KeyKind::Passphrase;
  platform::Secret bytes;

  // Material that stays with the caller, used instead of `bytes`: the C
  // exports' key blocks, whose length only the algorithm knows. May be null,
  // which the processing objects refuse as they always did.
  void Borrow(crypto::KeyKind borrowedKind, const void* material) {
    kind = borrowedKind;
    m_borrowed = material;
    m_borrowing = true;
  }

  // The pointer the processing objects take with the kind.
  const void* Pointer() const { return m_borrowing ? m_borrowed : bytes.data(); }
  uint8_t KindByte() const { return uint8_t(kind); }

 private:
  const void* m_borrowed = nullptr;
  bool m_borrowing = false;
};

// Runs `work` and turns how it ended into an outcome: Done when it returned;
// whatever it threw is kept, Cancelled for code 56 and Failed otherwise. The operations build on this and refine the
// status where they know more.
QM_API Outcome Attempt(const std::function<void()>& work);
// The same for work that fills in the outcome as it goes (counts, subject,
// a status it knows better); what it filled stays when it throws.
QM_API Outcome Attempt(const std::function<void(Outcome&)>& work);

}  // namespace qm::ops
