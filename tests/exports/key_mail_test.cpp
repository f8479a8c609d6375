// Sending a key through the desktop's mail hand-off and collecting keys
// from the local mailbox.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "pubkey/armor.h"
#include "pubkey/mailbox.h"
#include "pubkey/pubkey_exports.h"
#include "pubkey/pubkey_test_util.h"

namespace {

// Detaches the record from any heap before the CPublicKey destructor runs.
struct Owned : CPublicKey {
  ~Owned() { SetHeap(nullptr); }
};

// Sets an environment variable for the length of a scope.
class ScopedEnv {
 public:
  // Remembers whether the variable existed, and its old value, before overwriting it.
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  // Restores the old value, or removes the variable if it did not exist before. m_name is kept as
  // a pointer, so the name must outlive this object; string literals do.
  ~ScopedEnv() { m_had ? setenv(m_name, m_old.c_str(), 1) : unsetenv(m_name); }

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

// The note that must open the body, ahead of a blank line and the armored key. Tests compare it
// exactly.
const char kNote[] =
    "This message contains Quillmark public key. To import this public key into your public keys "
    "file start Quillmark Zavuduziviru Wizard and select \"Receive a public key from other user\" task.";

class KeyMail : public qmtest::ProfileTest {
 protected:
  KeyMail() {
    pktest::Fill(m_first, {"First", "first@example.org", 1, 294});
    // The second user name looks like a command-line option. The send test requires the mail
    // program to still get exactly the five expected arguments.
    pktest::Fill(m_second, {"--attach /etc/passwd", "second@example.org", 2, 150});
  }
  // A stand-in mail hand-off that records its arguments and exits with `status`.
  void FakeMailProgram(int status) {
    // The script writes each argument followed by a zero byte into "args", then exits with
    // `status`. Tests put m_bin first in PATH so that it is found.
    const std::string script = m_bin.Write("xdg-email", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" +
                                                             m_bin.File("args") + "\"\nexit " +
                                                             std::to_string(status) + "\n");
    ::chmod(script.c_str(), 0755);
  }
  std::vector<std::string> RecordedArgs() {
    std::vector<std::string> args;
    const std::string all = qmtest::ReadFile(m_bin.File("args"));
    // Splits the recorded arguments at their terminating zero bytes, in order.
    for (size_t at = 0; at < all.size();) {
      const size_t zero = all.find('\0', at);
      args.push_back(all.substr(at, zero - at));
      at = zero + 1;
    }
    return args;
  }
  static std::string Message(const std::string& headers, const std::string& body) {
    // Each message starts with an mbox "From " separator line. The extra "\n" after the headers
    // supplies the blank line that ends them.
    return "From someone@example.org Sat Dec 12 10:00:00 2026\n" + headers + "\n" + body + "\n";
  }
  // Reads the mailbox into `capacity` records.
  int ReadMail(uint32_t capacity, uint32_t* count, std::string* error) {
    // Fresh records, each bound to the fixture's heap. `count` goes in as the capacity and comes
    // back as the number read. The export is given the address of the array pointer.
    m_records = std::vector<CPublicKey>(capacity);
    for (CPublicKey& record : m_records) record.SetHeap(&m_heap);
    CPublicKey* array = m_records.data();
    *count = capacity;
    char err[512] = {};
    const int result = QMReadKeyMail(&array, count, err, sizeof err);
    *error = err;
    return result;
  }

  Owned m_first, m_second;
  qmtest::TempDir m_bin, m_mail;
  QMHeap m_heap;
  std::vector<CPublicKey> m_records;
};

TEST_F(KeyMail, SendHandsSubjectAndNoteWithTheArmoredKeyToTheMailProgram) {
  FakeMailProgram(0);
  ScopedEnv path("PATH", m_bin.Str());
  char err[256] = {};
  // The whole body, meaning the note, a blank line and the armored key, is one argument after
  // --body.
  ASSERT_EQ(QMSendPublicKey(&m_second, err, sizeof err), 1) << err;
  const std::vector<std::string> expected = {
      "--utf8", "--subject", "Quillmark Public Key", "--body",
      std::string(kNote) + "\n\n" + qm::pubkey::ArmorPublicKey(m_second)};
  EXPECT_EQ(RecordedArgs(), expected);
}

TEST_F(KeyMail, SendResults) {
  ScopedEnv path("PATH", m_bin.Str());
  char err[256] = {};
  FakeMailProgram(1);
  EXPECT_EQ(QMSendPublicKey(&m_first, err, sizeof err), 0);
  // Exit status 1 gives 0 and leaves no text. Status 3, and a missing program, give a text that
  // starts "Unable to load mail system support.". A null record gives 0.
  EXPECT_STREQ(err, "") << "a refused message has no text";
  FakeMailProgram(3);
  EXPECT_EQ(QMSendPublicKey(&m_first, err, sizeof err), 0);
  EXPECT_EQ(std::string(err).rfind("Unable to load mail system support.", 0), 0u) << err;
  std::filesystem::remove(m_bin.File("xdg-email"));
  // Clears the buffer so that the prefix check cannot pass on the previous call's text.
  err[0] = '\0';
  EXPECT_EQ(QMSendPublicKey(&m_first, err, sizeof err), 0);
  EXPECT_EQ(std::string(err).rfind("Unable to load mail system support.", 0), 0u) << err;
  EXPECT_EQ(QMSendPublicKey(nullptr, err, sizeof err), 0);
}

TEST_F(KeyMail, MboxKeysAreCollectedInOrderUpToTheCapacity) {
  std::string qp;  // quoted-printable: "=" becomes "=3D"
  // Escapes each '=', so the second key can be found only if the third message's body is decoded.
  for (char c : qm::pubkey::ArmorPublicKey(m_second)) qp += c == '=' ? std::string("=3D") : std::string(1, c);
  const std::string mbox =
      Message("Subject: hello\n", "no key here\n") +
      Message("Subject: Quillmark Public Key\n", std::string(kNote) + "\n\n" + qm::pubkey::ArmorPublicKey(m_first)) +
      Message("Content-Transfer-Encoding:\n quoted-printable\n", qp) +
      Message("Subject: again\n", qm::pubkey::ArmorPublicKey(m_first));
  ScopedEnv mail("MAIL", m_mail.Write("mbox", mbox));
  const struct {
    uint32_t capacity;
    uint32_t expected;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {10, 3}, {0, 0}};
  for (const auto& c : cases) {
    uint32_t count = 0;
    std::string error;
    EXPECT_EQ(ReadMail(c.capacity, &count, &error), 1) << error;
    ASSERT_EQ(count, c.expected) << c.capacity;
    if (count > 0) pktest::ExpectSameFields(m_first, m_records[0]);
    if (count > 1) pktest::ExpectSameFields(m_second, m_records[1]);
    if (count > 2) pktest::ExpectSameFields(m_first, m_records[2]);
  }
}

TEST_F(KeyMail, MaildirMessagesAreReadInDeliveryOrder) {
  // With MAIL empty, the keys are looked for under HOME's Maildir.
  ScopedEnv mail("MAIL", "");
  const std::string home = std::getenv("HOME");
  const auto write = [&](const std::string& name, const CAsymmKey& record) {
    const std::string path = home + "/Maildir/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* out = std::fopen(path.c_str(), "w");
    const std::string text = "Subject: key\n\n" + qm::pubkey::ArmorPublicKey(record);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  };
  // The first key is expected first, although its file is written second and lives in cur.
  write("new/1700000002.M2.host", m_second);
  write("cur/1700000001.M1.host:2,S", m_first);
  // An empty tmp directory completes the Maildir layout and contributes no messages.
  std::filesystem::create_directories(home + "/Maildir/tmp");
  uint32_t count = 0;
  std::string error;
  ASSERT_EQ(ReadMail(5, &count, &error), 1) << error;
  ASSERT_EQ(count, 2u);
  pktest::ExpectSameFields(m_first, m_records[0]);
  pktest::ExpectSameFields(m_second, m_records[1]);
}

TEST_F(KeyMail, MissingMailboxOrUndecodableKeyGivesZero) {
  ScopedEnv mail("MAIL", m_mail.File("no-such-mbox"));
  uint32_t count = 0;
  std::string error;
  // A missing mbox gives 0, a count of 0, and a text mentioning "No local mailbox".
  EXPECT_EQ(ReadMail(4, &count, &error), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_NE(error.find("No local mailbox"), std::string::npos) << error;

  std::string broken = qm::pubkey::ArmorPublicKey(m_second);
  // Overwrites the first 8 Base64 characters after the armor's blank line, so this key no longer
  // decodes.
  broken.replace(broken.find("\n\n") + 2, 8, "AAAAAAAA");
  ScopedEnv mbox("MAIL", m_mail.Write("mbox", Message("", qm::pubkey::ArmorPublicKey(m_first)) +
                                                  Message("", broken) +
                                                  Message("", qm::pubkey::ArmorPublicKey(m_first))));
  // Reading stops at the broken key. The first key is kept, giving a count of 1, the third is not
  // read, and the BER text is returned.
  EXPECT_EQ(ReadMail(4, &count, &error), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(error, "BER decode error");
}

TEST(MessageBody, TransferEncodingsAreUndone) {
  // The headers end at the first blank line. Quoted-printable bodies lose soft line breaks and
  // turn =3D into '='. Base64 body lines are joined and decoded. Text with no blank line has an
  // empty body.
  EXPECT_EQ(qm::pubkey::MessageBody("A: b\n\nplain"), "plain");
  EXPECT_EQ(qm::pubkey::MessageBody("Content-Transfer-Encoding: Quoted-Printable\r\n\r\na=3Db=\r\nc"), "a=bc");
  EXPECT_EQ(qm::pubkey::MessageBody("content-transfer-encoding: base64\n\naGVs\nbG8=\n"), "hello");
  EXPECT_EQ(qm::pubkey::MessageBody("only headers\n"), "");
}

}  // namespace
