// Key pair generation into both key rings.
#include <gtest/gtest.h>

#include <crypto++/nbtheory.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/value_names.h"
#include "frame/qm_exception.h"
#include "progress/sink.h"
#include "pubkey/key_pair.h"
#include "pubkey_test_util.h"
#include "support/doubles/scripted_ui.h"

namespace {

using qm::pubkey::GenerateKeyPair;

// BER-decodes the record's key bytes as an RSA public key; a bad encoding throws from BERDecode.
CryptoPP::RSA::PublicKey PublicKeyOf(const CAsymmKey& record) {
  CryptoPP::RSA::PublicKey key;
  CryptoPP::ArraySource source(record.GetKey(), record.GetKeyLen(), true);
  key.BERDecode(source);
  return key;
}

// Unprotects the record's key with password into der, then BER-decodes it; der belongs to the
// caller so the test can compare the plain bytes afterwards.
CryptoPP::RSA::PrivateKey PrivateKeyOf(const CAsymmKey& record, const char* password,
                                       CryptoPP::SecByteBlock* der) {
  // Protection keeps the length, so the record's key length is the DER size.
  der->resize(record.GetKeyLen());
  // Only private records can be unprotected; the caller must pass one read from the private ring.
  static_cast<const CPrivateKey&>(record).GetPrivateKey(password, der->data());
  CryptoPP::RSA::PrivateKey key;
  CryptoPP::ArraySource source(der->data(), der->size(), true);
  key.BERDecode(source);
  return key;
}

// Gives each test a temporary folder for the rings and a heap that ReadRing puts records in.
class KeyPair : public qmtest::ProfileTest {
 protected:
  qmtest::TempDir m_dir;
  QMHeap m_heap;
};

TEST_F(KeyPair, OnePairOneIdOneTimeAndMatchingKeys) {
  const pktest::RingPaths paths = pktest::ConfigureRings(m_dir);
  GenerateKeyPair("Ann Example", "ann@example.org", "secret");
  const auto pub = pktest::ReadRing(m_heap, paths.publicPath, false);
  const auto priv = pktest::ReadRing(m_heap, paths.privatePath, true);
  ASSERT_EQ(pub.count, 1) << pub.error;
  ASSERT_EQ(priv.count, 1) << priv.error;
  const CAsymmKey& p = *pub.records[0];
  const CAsymmKey& s = *priv.records[0];
  // One pair means one id and one 8-byte creation time shared by both rings.
  EXPECT_EQ(0, std::memcmp(p.GetKeyIDPbyte(), s.GetKeyIDPbyte(), 16));
  EXPECT_EQ(0, std::memcmp(p.GetCreationTimeStr(), s.GetCreationTimeStr(), 8));
  EXPECT_EQ(p.GetKeySize(), 2048u);
  EXPECT_EQ(s.GetKeySize(), 2048u);
  EXPECT_STREQ(p.GetUserName(), "Ann Example");
  EXPECT_STREQ(s.GetEmail(), "ann@example.org");

  const CryptoPP::RSA::PublicKey publicKey = PublicKeyOf(p);
  CryptoPP::SecByteBlock der;
  const CryptoPP::RSA::PrivateKey privateKey = PrivateKeyOf(s, "secret", &der);
  EXPECT_EQ(privateKey.GetModulus(), publicKey.GetModulus());
  EXPECT_EQ(publicKey.GetModulus().BitCount(), 2048u);
  // The public exponent is 17.
  EXPECT_EQ(publicKey.GetPublicExponent(), CryptoPP::Integer(17));
  CryptoPP::AutoSeededRandomPool rng;
  // Level 3 is Crypto++'s fullest validation, checking the private key's internal consistency.
  EXPECT_TRUE(privateKey.Validate(rng, 3));
  EXPECT_EQ(s.GetKeyLen(), der.size()) << "the protected key is as long as its DER";

  CryptoPP::SecByteBlock wrong;
  // Wrong-password bytes are not valid DER, so decoding throws BERDecodeErr.
  EXPECT_THROW(PrivateKeyOf(s, "not the password", &wrong), CryptoPP::BERDecodeErr);
}

TEST_F(KeyPair, EachPairAppendsOneRecordToEachRing) {
  const pktest::RingPaths paths = pktest::ConfigureRings(m_dir);
  GenerateKeyPair("A", "a@example.org", "first");
  const std::string publicBefore = qmtest::ReadFile(paths.publicPath);
  const std::string privateBefore = qmtest::ReadFile(paths.privatePath);
  GenerateKeyPair("B", "b@example.org", "second");
  const std::string publicAfter = qmtest::ReadFile(paths.publicPath);
  // The old bytes stay as the prefix of each ring: the second pair is appended, not rewritten.
  EXPECT_EQ(publicAfter.compare(0, publicBefore.size(), publicBefore), 0);
  EXPECT_EQ(qmtest::ReadFile(paths.privatePath).compare(0, privateBefore.size(), privateBefore), 0);

  const auto pub = pktest::ReadRing(m_heap, paths.publicPath, false);
  const auto priv = pktest::ReadRing(m_heap, paths.privatePath, true);
  ASSERT_EQ(pub.count, 2);
  ASSERT_EQ(priv.count, 2);
  // The second record starts exactly where the first file ended.
  EXPECT_EQ(pub.records[1]->GetOffset(), publicBefore.size());
  EXPECT_NE(0, std::memcmp(pub.records[0]->GetKeyIDPbyte(), pub.records[1]->GetKeyIDPbyte(), 16));
  CryptoPP::SecByteBlock der;
  EXPECT_EQ(PrivateKeyOf(*priv.records[1], "second", &der).GetModulus(), PublicKeyOf(*pub.records[1]).GetModulus());
  // The stored private key differs from its DER even though it has the same length.
  EXPECT_NE(0, std::memcmp(der.data(), priv.records[1]->GetKey(), der.size()));
}

// A private key under an empty password is as good as unprotected; the
// refusal comes before the slow prime search and leaves both rings alone.
TEST_F(KeyPair, AnEmptyPasswordIsRefusedBeforeAnythingIsMade) {
  const pktest::RingPaths paths = pktest::ConfigureRings(m_dir);
  const std::string publicBefore = qmtest::ReadFile(paths.publicPath);
  const std::string privateBefore = qmtest::ReadFile(paths.privatePath);
  // Both an empty string and a null pointer count as no password.
  for (const char* password : {"", static_cast<const char*>(nullptr)}) {
    try {
      GenerateKeyPair("A", "a@example.org", password);
      ADD_FAILURE() << "generated under an empty password";
    } catch (CQMException* e) {
      // The refusal carries code 0 and its text, not a cancellation code.
      EXPECT_EQ(e->Code(), 0);
      EXPECT_EQ(e->Text1(), "Enter password.");
      e->Delete();
    }
  }
  EXPECT_EQ(qmtest::ReadFile(paths.publicPath), publicBefore);
  EXPECT_EQ(qmtest::ReadFile(paths.privatePath), privateBefore);
}

// A window's sink whose user presses Cancel after a few pumps.
class CancellingSink : public qm::progress::Sink {
 public:
  explicit CancellingSink(int pumpsBeforeCancel) : m_left(pumpsBeforeCancel) {}
  void SetRange(uint64_t) override {}
  void Step(uint64_t) override {}
  void ShowLabel(const std::string&) override {}
  bool Pump() override {
    ++m_pumps;
    // Post-decrement: with 0 the first pump returns false, with n the first n pumps return true.
    return m_left-- > 0;
  }
  int Pumps() const { return m_pumps; }

 private:
  int m_left;
  int m_pumps = 0;
};

TEST_F(KeyPair, CancelDuringThePrimeSearchStopsItAndWritesNothing) {
  const auto rings = pktest::ConfigureRings(m_dir);
  // Zero allowed pumps: the first pump cancels.
  CancellingSink sink(0);
  int code = -1;
  try {
    // The fourth argument is left empty; the sink comes fifth.
    GenerateKeyPair("Ann", "ann@example.org", "pw", {}, &sink);
  } catch (CException* failure) {
    // Catches the base type and casts, so a different exception is recorded as -2 instead of
    // escaping the test.
    auto* qm = dynamic_cast<CQMException*>(failure);
    code = qm ? qm->Code() : -2;
    failure->Delete();
  }
  EXPECT_EQ(code, QM_CANCELED);
  EXPECT_EQ(sink.Pumps(), 1) << "the search stops at the first refused pump";
  // ConfigureRings made both files empty, and they stay so.
  EXPECT_EQ(qmtest::ReadFile(rings.publicPath), "");
  EXPECT_EQ(qmtest::ReadFile(rings.privatePath), "");
}

// Checks IsBase2StrongProbablePrime against Crypto++'s strong probable prime test to base 2.
TEST(PrimeSearch, BaseTwoTestAgreesWithTheCipherLibrary) {
  // Small cases: primes, composites, and 2047 and 3277, which are strong
  // pseudoprimes to base 2, and 561, a Carmichael number that is not.
  for (long n : {2L, 3L, 5L, 7L, 9L, 15L, 561L, 2047L, 3277L, 65537L, 65539L, 1000001L})
    EXPECT_EQ(qm::pubkey::IsBase2StrongProbablePrime(CryptoPP::Integer(n)),
              CryptoPP::IsStrongProbablePrime(CryptoPP::Integer(n), 2))
        << n;
  CryptoPP::AutoSeededRandomPool rng;
  for (int i = 0; i < 200; ++i) {
    CryptoPP::Integer n(rng, 1024);
    // Setting bit 0 makes each random number odd.
    n.SetBit(0);
    ASSERT_EQ(qm::pubkey::IsBase2StrongProbablePrime(n), CryptoPP::IsStrongProbablePrime(n, 2)) << n;
  }
  for (int i = 0; i < 5; ++i) {
    CryptoPP::Integer prime;
    // Real primes of the size used for a 2048-bit two-prime modulus must pass.
    prime.GenerateRandom(rng, CryptoPP::MakeParametersForTwoPrimesOfEqualSize(2048));
    EXPECT_TRUE(qm::pubkey::IsBase2StrongProbablePrime(prime));
  }
}

TEST_F(KeyPair, StandardToolsReadTheEncodings) {
  // Runs only where the openssl command is found.
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl here";
  const qm::pubkey::RsaKeyPair pair = qm::pubkey::GenerateRsaKeyPair();
  const std::string priv = m_dir.Write("key.p8", std::string(reinterpret_cast<const char*>(pair.privateDer.data()),
                                                             pair.privateDer.size()));
  const std::string pub = m_dir.Write("key.spki", pair.publicDer);
  // openssl pkey must read the private DER and pass -check, and read the public DER with -pubin,
  // both exiting 0.
  EXPECT_EQ(std::system(("openssl pkey -inform DER -in " + priv + " -check -noout >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(std::system(("openssl pkey -pubin -inform DER -in " + pub + " -noout >/dev/null 2>&1").c_str()), 0);
}

TEST_F(KeyPair, AMissingKeyRingPathOffersThePathsPage) {
  // Without a documents folder the key ring settings have no default, so
  // empty values stay empty.
  std::ofstream(std::string(std::getenv("HOME")) + "/Documents") << "a file, not a folder";
  // With no documents folder these empty values have no default to fall back on.
  pktest::SetSetting(encreg::szFilePK, "");
  pktest::SetSetting(encreg::szFileSK, "");
  // The scripted UI records message boxes while the scope lives.
  qm::platform::ScriptedUi ui;
  qm::platform::ScopedUi scope(ui);

  try {
    GenerateKeyPair("A", "a@example.org", "pw");
    FAIL() << "generated without key ring paths";
  } catch (CQMException* e) {
    EXPECT_EQ(e->Code(), 0);
    EXPECT_EQ(e->Text1(), "To generate key pair you should specify names of key files.");
    e->Delete();
  }
  // One box only: the public path is reported first and the run stops there.
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "The public keys file is not specified.");
  EXPECT_EQ(ui.Boxes()[0].caption, "Quillmark");
  EXPECT_EQ(ui.Boxes()[0].flags & MB_ICONMASK, MB_ICONINFORMATION);

  int pages = 0;
  const std::string publicPath = m_dir.File("p.qpk"), privatePath = m_dir.File("s.qsk");
  // The callback runs once per missing path, filling the public setting first and the secret one
  // second; returning true lets generation go on.
  GenerateKeyPair("A", "a@example.org", "pw", [&] {
    ++pages;
    pktest::SetSetting(pages == 1 ? encreg::szFilePK : encreg::szFileSK, pages == 1 ? publicPath : privatePath);
    return true;
  });
  EXPECT_EQ(pages, 2);
  // One box from the first call plus two from this one; the third names the secret file.
  ASSERT_EQ(ui.Boxes().size(), 3u);
  EXPECT_EQ(ui.Boxes()[2].text, "The secret keys file is not specified.");
  // Both newly named rings hold one record.
  EXPECT_EQ(pktest::ReadRing(m_heap, publicPath, false).count, 1);
  EXPECT_EQ(pktest::ReadRing(m_heap, privatePath, true).count, 1);
}

// A path the user cleared is asked for even where a default could be made:
// no default file or setting appears behind the user's back.
TEST_F(KeyPair, AClearedKeyRingPathIsAskedForNotRefilled) {
  // Only the public setting is cleared, and the documents folder is not blocked here.
  pktest::SetSetting(encreg::szFilePK, "");
  qm::platform::ScriptedUi ui;
  qm::platform::ScopedUi scope(ui);
  try {
    GenerateKeyPair("A", "a@example.org", "pw");
    ADD_FAILURE() << "generated without a public key ring";
  } catch (CQMException* e) {
    e->Delete();
  }
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "The public keys file is not specified.");
  // The setting stays empty and no default path is written into it.
  EXPECT_EQ(pktest::Setting(encreg::szFilePK), "");
  EXPECT_FALSE(std::filesystem::exists(std::string(std::getenv("HOME")) + "/Documents/QMKeys/pubkeys.qpk"));
}

}  // namespace
