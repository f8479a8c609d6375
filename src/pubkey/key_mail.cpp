// Key exchange by mail. On this platform the mail hand-off is the desktop's
// xdg-email, which opens the user's mail program with a prepared message,
// and incoming keys are read from the user's local mailbox.
#include <spawn.h>
#include <sys/wait.h>

#include <crypto++/cryptlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "frame/call_frame.h"
#include "frame/qm_exception.h"
#include "pubkey/armor.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_exchange.h"
#include "pubkey/mailbox.h"
#include "pubkey/pubkey_exports.h"

extern char** environ;

namespace qm::pubkey {

namespace {

const char kMailProgram[] = "xdg-email";
const char kSubject[] = "Quillmark Public Key";
const char kNoteText[] =
    "This message contains Quillmark public key. To import this public key into your public keys "
    "file start Quillmark Zavuduziviru Wizard and select \"Receive a public key from other user\" "
    "task.";
const char kNoMailSystem[] = "Unable to load mail system support.";
// xdg-email's exit status when no mail program is set up.
constexpr int kNoMailTool = 3;

// Runs the mail hand-off with an argument list and no shell, so nothing in
// the message can become an option or a command. Returns the exit status,
// or -1 with `error` set when it could not be started.
int RunMailProgram(const std::string& body, int* error) {
  std::vector<std::string> args = {kMailProgram, "--utf8", "--subject", kSubject, "--body", body};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int started = ::posix_spawnp(&child, kMailProgram, nullptr, nullptr, argv.data(), environ);
  if (started != 0) {
    *error = started;
    return -1;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string KeyMailText(const CAsymmKey& record) {
  return std::string(kNoteText) + "\n\n" + ArmorPublicKey(record);
}

}  // namespace

int SendPublicKey(const CPublicKey* record, char* err, uint32_t errSize) {
  if (!record) {
    qm::frame::ReportErrorText("Invalid key record.", err, errSize);
    return 0;
  }
  int error = 0;
  const int status = RunMailProgram(KeyMailText(*record), &error);
  if (status < 0 && error) {
    qm::frame::ReportErrorText(std::string(kNoMailSystem) + "\nThe mail hand-off program " +
                                   kMailProgram + " cannot be started: " + std::strerror(error) + ".",
                               err, errSize);
    return 0;
  }
  if (status == kNoMailTool) {
    qm::frame::ReportErrorText(std::string(kNoMailSystem) + "\nNo mail program is set up on this desktop.",
                               err, errSize);
    return 0;
  }
  // A message the user cancelled or the mail program refused has no text.
  return status == 0 ? 1 : 0;
}

int ReadKeyMail(CPublicKey** records, uint32_t* count, char* err, uint32_t errSize, const BadMailKey& onBadKey) {
  if (!records || !count || (!*records && *count)) {
    qm::frame::ReportErrorText("Invalid arguments.", err, errSize);
    return 0;
  }
  const uint32_t capacity = *count;
  uint32_t filled = 0;
  *count = 0;
  // Nothing fits: no record may be written, so no message needs reading.
  if (capacity == 0) return 1;
  std::string where;
  MailboxStatus status = MailboxStatus::Read;
  qm::frame::GuardPolicy policy;
  policy.lastResort = "Unhandled error";
  uint32_t message = 0;
  const int done = qm::frame::GuardFormB(policy, err, errSize, [&] {
    status = ReadMailbox(
        [&](const std::string& body) {
          ++message;
          const std::string envelope = ExtractArmoredKey(body, nullptr);
          if (envelope.empty()) return true;
          const auto* bytes = reinterpret_cast<const uint8_t*>(envelope.data());
          if (!onBadKey) {
            ParseKeyEnvelope(bytes, uint32_t(envelope.size()), (*records)[filled]);
            return ++filled < capacity;
          }
          // A failed decode may have set some fields of the slot; the next
          // key found sets them all again.
          try {
            ParseKeyEnvelope(bytes, uint32_t(envelope.size()), (*records)[filled]);
          } catch (const CryptoPP::Exception& failure) {
            onBadKey(message, failure.what());
            return true;
          } catch (CException* failure) {
            failure->Delete();
            onBadKey(message, "its format version is not 1");
            return true;
          }
          return ++filled < capacity;
        },
        &where);
  });
  *count = filled;
  if (!done) return 0;
  if (status == MailboxStatus::Missing) {
    qm::frame::ReportErrorText(
        "No local mailbox was found. Set MAIL to a mailbox file or keep the mail in ~/Maildir.", err,
        errSize);
    return 0;
  }
  if (status == MailboxStatus::Unreadable) {
    qm::frame::ReportErrorText("Cannot read the mailbox:\n" + where, err, errSize);
    return 0;
  }
  return 1;
}

}  // namespace qm::pubkey
