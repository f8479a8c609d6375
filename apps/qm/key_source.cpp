/*
 * Turns a command's key options into key material for the library and resolves its cipher code.
 * AddKeySourceOptions makes the sources exclusive; KeySource's constructor then takes the session
 * key, a key file path, a passphrase from a file or descriptor, or one asked on the terminal,
 * storing it with a trailing byte and a kind code that CopyTo later hands to an operation's
 * request. ResolveCode builds the algorithm/mode code from --code or from names laid over the MODE
 * setting, and the two warnings judge that code and a chosen passphrase.
 */
#include "key_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>

#include "cli_common.h"
#include "config/qm_registry.h"
#include "console/console_progress.h"
#include "crypto/algorithm.h"
#include "crypto/key_files.h"
#include "crypto/passphrase_strength.h"
#include "crypto/sym_key.h"
#include "platform/ui_port.h"
#include "quick/session_key.h"

namespace qmcli {

namespace {

constexpr size_t kMaxPassphrase = 1024;
// Kind codes held in m_kind and turned into the library's KeyKind by CopyTo.
constexpr int32_t kKindPassphrase = 0;
constexpr int32_t kKindKeyFile = 1;
constexpr int32_t kKindKeyBlock = 2;

// Reads one line from `fd` a byte at a time, so nothing after the line end
// is consumed: the rest of the descriptor may still be the command's data.
void ReadLine(int fd, qm::platform::Secret& line, const std::string& source) {
  line.Clear();
  for (;;) {
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    // A signal during the read retries it instead of failing.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure("cannot read the passphrase from " + source + ": " + std::strerror(errno));
    // End of input without a newline still keeps what was read, so a file with no final line end
    // works.
    if (got == 0 || c == '\n') break;
    // The library takes a passphrase up to its first zero byte: one inside
    // the line would quietly shorten it.
    if (c == '\0') throw Failure("the passphrase from " + source + " holds a zero byte");
    // The length is checked before Push, so byte 1025 fails; a refused Push is reported as the
    // same overlength.
    if (line.size() == kMaxPassphrase || !line.Push(uint8_t(c)))
      throw Failure("the passphrase from " + source + " is longer than " + std::to_string(kMaxPassphrase) + " bytes");
  }
  // A CRLF line end loses its carriage return too; only one trailing '\r' is removed.
  if (!line.empty() && line.data()[line.size() - 1] == '\r') line.Pop();
}

bool AlgorithmByName(const std::string& name, unsigned* algorithm) {
  unsigned mode = 0;
  // ParseAlgMode needs a mode in the text, so ECB is added and its parsed mode thrown away: "aes"
  // is checked as "aes/ecb".
  return ParseAlgMode(name + "/ecb", algorithm, &mode);
}

bool ModeByName(const std::string& name, unsigned* mode) {
  unsigned algorithm = 0;
  // A mode name is checked by pairing it with AES; the parsed algorithm is discarded.
  return ParseAlgMode("aes/" + name, &algorithm, mode);
}

}  // namespace

void AddKeySourceOptions(CLI::App& command, KeySourceOptions& options) {
  auto* keyFile = command.add_option("-k,--key-file", options.keyFile, "Key file (.qmk) to use as the key");
  auto* file = command.add_option("--passphrase-file", options.passphraseFile,
                                  "Take the passphrase from the first line of this file");
  auto* fd = command.add_option("--passphrase-fd", options.passphraseFd,
                                "Take the passphrase from the first line read from this file descriptor");
  auto* session = command.add_flag("--session", options.session,
                                   "Use the key or passphrase held by the session key manager (qm session set)");
  // Together these three lines cover all six pairs among the four options, so any two given
  // together are a usage error.
  keyFile->excludes(file)->excludes(fd)->excludes(session);
  file->excludes(fd)->excludes(session);
  fd->excludes(session);
}

namespace {

// The library's words for a key file of the wrong length speak of an
// archive whatever the run; the hint says what the file is and, when new
// data is encrypted, what the run's cipher takes.
void HintAboutKeyFileLength(const std::string& path, uint8_t newDataCode) {
  qm::crypto::KeyFileFacts facts;
  // A file whose facts cannot be read is taken as shorter than a key ID; a path that is missing or
  // not a regular file gets no hint at all.
  if (!qm::crypto::ReadKeyFileFacts(path, facts)) {
    // Shorter than a key ID: its length alone says it fits no cipher.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    facts = {};
    facts.size = status.st_size;
  }
  std::string hint = qm::console::PrintableText(path) + " is " + std::to_string(facts.size) + " bytes, ";
  if (facts.algorithms.empty()) {
    hint += "the length of no cipher's key file";
  } else {
    hint += "a key file for";
    // A space goes before the first name, " or " before the last and ", " between the others:
    // three names read " A, B or C".
    for (size_t i = 0; i < facts.algorithms.size(); ++i)
      hint += std::string(i == 0 ? " " : i + 1 == facts.algorithms.size() ? " or " : ", ") +
              qm::crypto::FindAlgorithm(facts.algorithms[i])->cliName;
  }
  unsigned algorithm = 0, mode = 0;
  qm::crypto::SplitAlgMode(newDataCode, algorithm, mode);
  // A code of 0 means nothing new is encrypted, so no cipher is named and the hint speaks of the
  // data being opened.
  if (const qm::crypto::AlgorithmInfo* info = newDataCode ? qm::crypto::FindAlgorithm(algorithm) : nullptr)
    hint += "; encrypting with " + std::string(info->cliName) + " takes one of " +
            std::to_string(CSymKey::kKeyIdSize + info->maxKeyLength + info->blockSize) +
            " bytes ('qm key generate --algorithm " + info->cliName + " FILE' makes one)";
  else
    hint += "; what it opens was encrypted with a cipher whose key files have another length";
  // The hint is paired with the library's message for a key file of the wrong size.
  HintOnMessage(CSymKey::kWrongKeyFileSize, hint);
}

}  // namespace

KeySource::KeySource(const KeySourceOptions& options, bool confirm, uint8_t newDataCode) {
  // --session returns before the other options are looked at; AddKeySourceOptions already refuses
  // them together.
  if (options.session) {
    TakeSessionKey(newDataCode);
    return;
  }
  if (!options.keyFile.empty()) {
    m_kind = kKindKeyFile;
    // For a key file the material is its path, not its bytes, kept with one byte more like every
    // kind here.
    m_material.Assign(reinterpret_cast<const uint8_t*>(options.keyFile.c_str()), options.keyFile.size() + 1);
    HintAboutKeyFileLength(options.keyFile, newDataCode);
    return;
  }
  qm::platform::Secret line;
  // The passphrase options are read first; the terminal is asked only when neither was given, and
  // a failed or declined ask ends the command.
  if (!ReadPassphraseOption(options.passphraseFile, options.passphraseFd, line) &&
      !qm::platform::Ui().AskPassphrase("Passphrase: ", confirm, line))
    throw Failure("no passphrase was given; without a terminal use -k, --passphrase-file or --passphrase-fd");
  // A passphrase typed twice is being chosen for new data; a session
  // passphrase was judged when it was set.
  if (confirm) WarnAboutWeakPassphrase(line);
  TakePassphrase(line.c_str(), line.size());
}

bool ReadPassphraseOption(const std::string& file, int fd, qm::platform::Secret& passphrase) {
  if (!file.empty()) {
    // O_CLOEXEC keeps the passphrase file's descriptor out of any program this process starts.
    const int opened = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) throw Failure("cannot open the passphrase file " + file + ": " + std::strerror(errno));
    // The descriptor is closed on both paths, the catch rethrowing the read's Failure.
    try {
      ReadLine(opened, passphrase, file);
    } catch (...) {
      close(opened);
      throw;
    }
    close(opened);
    return true;
  }
  // -1, the option's default, means no descriptor was given.
  if (fd < 0) return false;
  // This descriptor is not closed: it belongs to the caller, and any bytes after the first line
  // stay in it.
  ReadLine(fd, passphrase, "descriptor " + std::to_string(fd));
  return true;
}

void KeySource::CopyTo(qm::ops::KeyMaterial& key) const {
  const auto kind = qm::crypto::KeyKind(uint8_t(m_kind));
  // The stored material ends in its terminating zero.
  if (key.bytes.Assign(m_material.data(), m_material.empty() ? 0 : m_material.size() - 1))
    key.kind = kind;
  else
    key.Borrow(kind, m_material.data());
}

// The session secret is either a passphrase, taken as it is, or a key block: a 16-byte key ID
// followed by the key and IV.
void KeySource::TakeSessionKey(uint8_t newDataCode) {
  qm::ops::KeyMaterial session;
  qm::quick::SecretKind kind = qm::quick::SecretKind::None;
  // The library has shown why (and turned the SESSION setting off).
  if (!qm::quick::LoadSessionKey(session, &kind)) throw Failure("no session key or passphrase to use");
  if (kind == qm::quick::SecretKind::Passphrase) {
    TakePassphrase(session.bytes.c_str(), session.bytes.size());
    return;
  }
  // Key ID, then the key and IV; a cipher whose key and IV are longer would
  // take the missing bytes from the zeros behind them.
  const size_t keyAndIv = session.bytes.size() - 16;
  // When only opening data (code 0) the block is taken at any size; only new data must fit its
  // cipher.
  if (newDataCode != 0) {
    CAlgorithm cipher;
    cipher.ConfigureFromCode(newDataCode);
    if (keyAndIv != cipher.MaxKeyLength() + cipher.BlockSize())
      throw Failure("the session key is not a key of the chosen cipher; choose its cipher with --algorithm, or "
                    "set a key of this cipher with: qm session set --key-file FILE");
  }
  m_kind = kKindKeyBlock;
  // The block is kept whole, key ID included, with the one byte more that CopyTo leaves off.
  m_material.Assign(session.bytes.data(), session.bytes.size() + 1);
}

void KeySource::TakePassphrase(const char* data, size_t size) {
  m_kind = kKindPassphrase;
  // One byte beyond the passphrase holds the zero that CopyTo leaves off.
  m_material.New(size + 1);
  std::memcpy(m_material.data(), data, size);
  m_material[size] = 0;
}

void AddCipherOptions(CLI::App& command, CipherOptions& options, bool withMode) {
  auto* algorithm = command.add_option("--algorithm", options.algorithm, "Cipher: " + AlgorithmNames());
  if (!withMode) return;
  auto* mode = command.add_option("--mode", options.mode, "Cipher mode: " + ModeNames());
  auto* code = command.add_option("--code", options.code, "Algorithm/mode code, 4 x algorithm + mode (1-40)");
  // --algorithm and --mode may be given together, but neither with --code; without withMode there
  // is no --code either.
  code->excludes(algorithm)->excludes(mode);
}

uint8_t ResolveCode(const CipherOptions& options) {
  if (!options.code.empty()) {
    unsigned long code = 0;
    // ParseNumber caps the value at 40; 0 is refused on its own, leaving 1 to 40.
    if (!ParseNumber(options.code, 40, &code) || code == 0)
      throw UsageError("--code takes a number from 1 to 40, not \"" + options.code + "\"");
    // A --code is used as given, without the MODE setting.
    return uint8_t(code);
  }
  unsigned algorithm = 0, mode = 0;
  // The MODE setting fills in first; --algorithm and --mode then replace only the part they name,
  // so --mode cbc keeps the configured cipher.
  CQMRegistry().GetAlgMode(&algorithm, &mode);
  if (!options.algorithm.empty() && !AlgorithmByName(options.algorithm, &algorithm))
    throw UsageError("unknown algorithm \"" + options.algorithm + "\"; use one of " + AlgorithmNames());
  if (!options.mode.empty() && !ModeByName(options.mode, &mode))
    throw UsageError("unknown mode \"" + options.mode + "\"; use one of " + ModeNames());
  return qm::crypto::MakeAlgMode(algorithm, mode);
}

void WarnAboutSharedKeyMode(uint8_t code, bool archiveKeepsIt) {
  // Code 0 names no cipher, so there is nothing to warn about.
  if (code == 0) return;
  unsigned algorithm = 0, mode = 0;
  qm::crypto::SplitAlgMode(code, algorithm, mode);
  const char* caution = qm::crypto::SharedKeyCaution(mode);
  const qm::crypto::AlgorithmInfo* info = qm::crypto::FindAlgorithm(algorithm);
  // A mode with no caution, or an algorithm the table lacks, prints nothing.
  if (!caution || !info) return;
  // The advice names this run's cipher with CBC, such as "aes/cbc" for aes.
  const std::string safe = std::string(info->cliName) + "/cbc";
  PrintWarning(std::string(caution) +
               (archiveKeepsIt ? " The archive keeps its mode: for CBC, move its entries into a new archive made "
                                 "with --mode cbc."
                               : " Choose CBC with --mode cbc, or for every run with: qm config set MODE " + safe +
                                     "."));
}

void WarnAboutWeakPassphrase(const qm::platform::Secret& passphrase) {
  const qm::crypto::PassphraseEstimate estimate = qm::crypto::EstimatePassphrase(passphrase);
  // Only the within-a-day verdict prints; the passphrase is used either way.
  if (estimate.FallsWithinADay()) PrintWarning(qm::crypto::StrengthWords(estimate));
}

}  // namespace qmcli
