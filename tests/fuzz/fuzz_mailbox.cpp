// The local mailbox from outside, read for armored public keys as the key
// exchange reads it: the mbox split into messages, each message's transfer
// encoding undone, the armor found and the envelope parsed.
#include <cstdlib>

#include "fuzz_support.h"
#include "operations/keyring_ops.h"
#include "pubkey/mailbox.h"

namespace {
std::string g_mailbox;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  g_mailbox = qmfuzz::Root() + "/home/mbox";
  ::setenv("MAIL", g_mailbox.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qmfuzz::WriteFile(g_mailbox, data, size);
  constexpr uint32_t kCapacity = 4;
  qm::ops::KeyRecords records;
  qm::ops::ReadKeyMail(kCapacity, records);
  if (records.records.size() > kCapacity) qmfuzz::Fail("more records than asked for");
  // The input as one message, for the decoder alone.
  qm::pubkey::MessageBody(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
