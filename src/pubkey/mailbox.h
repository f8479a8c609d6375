#pragma once
// The user's local mailbox as the key exchange reads it: the message bodies,
// oldest first, with their transfer encoding undone.
#include <functional>
#include <string>

#include "platform/api.h"

namespace qm::pubkey {

enum class MailboxStatus { Read, Missing, Unreadable };

// Where the mailbox is: $MAIL when it names an existing file (mbox form),
// else ~/Maildir when it is a folder; empty when neither.
std::string LocateMailbox();

// Calls `onBody` with the body of each message in order until it returns
// false. `where` receives the mailbox's path, for messages.
MailboxStatus ReadMailbox(const std::function<bool(const std::string& body)>& onBody,
                          std::string* where);

// One message (headers, an empty line, the body) to the body as its sender
// wrote it: quoted-printable and base64 transfer encodings are undone.
QM_API std::string MessageBody(const std::string& message);

}  // namespace qm::pubkey
