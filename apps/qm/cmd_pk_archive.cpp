// qm pk-archive create|decrypt: archives that only the holder of a private
// key can open, and their way back to a key file and a plain archive.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <optional>

#include <cryptopp/misc.h>

#include "cli_common.h"
#include "commands.h"
#include "file_progress.h"
#include "key_rings.h"
#include "key_source.h"
#include "console/console_ui.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "pubkey/pubkey_exports.h"

using namespace qmcli;

namespace {

struct CreateOptions {
  std::string recipient;
  std::string output;
  std::vector<std::string> paths;
};

struct DecryptOptions {
  std::string archive;
  std::string keyOut;
  std::string archiveOut;
  KeySourceOptions key;
};

// Answers the decryption's questions from the command line: the password
// from the key source when one was given (else the terminal), and the output
// names once, so a refused name ends the run instead of asking again.
class DecryptAnswers : public qm::console::ConsoleUi {
 public:
  enum class Stage { Started, NoPassword, NamesRefused, Named };

  DecryptAnswers(const DecryptOptions& options, std::optional<KeySource> password)
      : m_options(options), m_password(std::move(password)) {}

  bool AskPrivateKeyPassword(const std::string& recipient, std::string& password) override {
    if (m_password) {
      password = static_cast<const char*>(m_password->Material());
    } else if (!ConsoleUi::AskPrivateKeyPassword(recipient, password)) {
      m_stage = Stage::NoPassword;
      return false;
    }
    return true;
  }

  bool AskArchiveOutputs(std::string& keyPath, std::string& archivePath) override {
    if (m_stage == Stage::Named) {
      m_stage = Stage::NamesRefused;
      return false;
    }
    if (!m_options.keyOut.empty()) keyPath = m_options.keyOut;
    if (!m_options.archiveOut.empty()) archivePath = m_options.archiveOut;
    m_keyPath = keyPath;
    m_archivePath = archivePath;
    m_stage = Stage::Named;
    return true;
  }

  Stage GetStage() const { return m_stage; }
  const std::string& KeyPath() const { return m_keyPath; }
  const std::string& ArchivePath() const { return m_archivePath; }

 private:
  const DecryptOptions& m_options;
  std::optional<KeySource> m_password;
  Stage m_stage = Stage::Started;
  std::string m_keyPath, m_archivePath;
};

std::string DefaultOutput(const std::vector<std::string>& paths) {
  if (paths.size() != 1) throw UsageError("several paths go into one archive: name it with -o");
  std::string path = paths.front();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + qmmisc::szQMArcExt;
}

void Create(const CreateOptions& options) {
  KeyRingSnapshot ring(false);
  const CAsymmKey& recipient = FindKey(ring.Records(), options.recipient);
  const std::string output = options.output.empty() ? DefaultOutput(options.paths) : options.output;
  char err[1024] = {};
  int done = 0;
  {
    FileProgress progress;
    done = QMCreatePKArchive(output.c_str(), &options.paths, nullptr, static_cast<const CPublicKey*>(&recipient),
                             &progress.Block(), err, sizeof err);
  }
  if (!done) throw Failure(err[0] ? err : "the archive could not be made");
  // Failures while adding are shown and leave no archive behind.
  if (!qm::platform::FileExists(output)) throw Failure("no archive was made");
  std::cout << "Made " << output << " for " << recipient.GetUserName() << " <" << recipient.GetEmail() << "> "
            << KeyIdText(recipient) << "\n";
}

void Decrypt(const DecryptOptions& options) {
  std::optional<KeySource> password;
  if (!options.key.passphraseFile.empty() || options.key.passphraseFd >= 0) password.emplace(options.key, false);
  DecryptAnswers answers(options, std::move(password));
  char err[1024] = {};
  int done = 0;
  {
    const qm::platform::ScopedUi scope(answers);
    FileProgress progress;
    done = QMDecryptPKArchive(options.archive.c_str(), &progress.Block(), err, sizeof err);
  }
  if (!done) throw Failure(err[0] ? err : "the archive could not be decrypted");
  switch (answers.GetStage()) {
    case DecryptAnswers::Stage::Started: throw Failure("nothing was written");
    case DecryptAnswers::Stage::NoPassword:
      throw Failure("no password was given; without a terminal use --passphrase-file or --passphrase-fd");
    case DecryptAnswers::Stage::NamesRefused:
      throw Failure("nothing was written; choose free names with --key-out and --archive-out");
    case DecryptAnswers::Stage::Named: break;
  }
  std::cout << "Wrote the key file " << answers.KeyPath() << " and the archive " << answers.ArchivePath()
            << "\nOpen it with: qm archive list " << answers.ArchivePath() << " -k " << answers.KeyPath() << "\n";
}

}  // namespace

void AddPKArchiveCommands(CLI::App& app) {
  CLI::App* pk = app.add_subcommand("pk-archive", "Archives for the holder of a private key");
  pk->require_subcommand(1);

  auto create = std::make_shared<CreateOptions>();
  CLI::App* createCmd = pk->add_subcommand("create", "Encrypt files and folders for a key of the public key ring");
  createCmd->add_option("--to", create->recipient, "Recipient's key ID (GUID or unique prefix) or e-mail address")
      ->required();
  createCmd->add_option("-o,--output", create->output, "The archive to write (default: PATH.qma for one PATH)");
  createCmd->add_option("PATH", create->paths, "Files and folders to put in the archive")->required();
  createCmd->callback([create] { Create(*create); });

  auto decrypt = std::make_shared<DecryptOptions>();
  CLI::App* decryptCmd =
      pk->add_subcommand("decrypt", "Turn a public-key archive into a key file and a plain archive");
  decryptCmd->add_option("FILE", decrypt->archive, "The public-key archive")->required();
  decryptCmd->add_option("--key-out", decrypt->keyOut, "The key file to write (default: FILE.qmk)");
  decryptCmd->add_option("--archive-out", decrypt->archiveOut, "The plain archive to write (default: FILE.qma)");
  auto* file = decryptCmd->add_option("--passphrase-file", decrypt->key.passphraseFile,
                                      "Take the private key's password from the first line of this file");
  auto* fd = decryptCmd->add_option("--passphrase-fd", decrypt->key.passphraseFd,
                                    "Take the private key's password from the first line read from this descriptor");
  file->excludes(fd);
  decryptCmd->callback([decrypt] { Decrypt(*decrypt); });
}
