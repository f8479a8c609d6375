// qm string encrypt|decrypt: a byte string from stdin through the library's
// string encryption, to stdout.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "key_source.h"
#include "operations/file_operations.h"

using namespace qmcli;

namespace {

// The largest block of the catalogue: room for the zero fill of modes 1 and 2.
constexpr size_t kMaxFill = 16;

// One footer serves the group and both subcommands; decrypt appends kDecryptFooter to it.
constexpr const char* kKeyFooter =
    "Without -k, --passphrase-file or --passphrase-fd the passphrase is asked on the terminal (twice when "
    "encrypting). Without --code, --algorithm or --mode the MODE setting chooses the cipher; --algorithm or "
    "--mode alone takes the other half from it.";
constexpr const char* kDecryptFooter =
    "\nModes ecb and cbc keep the zero fill of the last block. A wrong key is not detected: the output is then "
    "meaningless bytes.";

struct StringOptions {
  KeySourceOptions key;
  CipherOptions cipher;
  bool hex = false;
};

// Standard input is read in 64 KiB chunks until end of file, and an interrupted read is retried.
std::vector<uint8_t> ReadStdin() {
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure(std::string("cannot read standard input: ") + std::strerror(errno));
    if (got == 0) return data;
    data.insert(data.end(), chunk, chunk + got);
    // The size is capped so that the input plus kMaxFill fits in an int32, which StringRequest's
    // inputLength requires.
    if (data.size() > size_t(INT32_MAX) - kMaxFill) throw Failure("the input is too large for string encryption");
  }
}

void WriteStdout(const uint8_t* data, size_t size) {
  // An empty output skips fwrite but is still flushed, so a write error that shows only at flush
  // is also reported.
  if ((size && std::fwrite(data, 1, size, stdout) != size) || std::fflush(stdout) != 0)
    throw Failure(std::string("cannot write standard output: ") + std::strerror(errno));
}

std::string ToHex(const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : data) {
    // The high nibble comes first: 0xA5 gives "a5".
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text + "\n";
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digits with any white space between them.
std::vector<uint8_t> FromHex(const std::vector<uint8_t>& text) {
  std::vector<uint8_t> data;
  // high holds the first digit of the pending pair, or -1 when no digit is pending; white space
  // may fall anywhere, even inside a pair.
  int high = -1;
  for (uint8_t c : text) {
    if (std::isspace(c)) continue;
    const int digit = HexDigit(c);
    if (digit < 0) throw Failure("the input is not hexadecimal text");
    if (high < 0) {
      high = digit;
    } else {
      // For example, "a" then "5" gives 0xA5.
      data.push_back(uint8_t(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) throw Failure("the hexadecimal input has an odd number of digits");
  return data;
}

void RunString(const StringOptions& options, bool encrypt) {
  const uint8_t code = ResolveCode(options.cipher);
  // The key first: --passphrase-fd 0 takes the first line of the input.
  const KeySource key(options.key, encrypt, encrypt ? code : 0);
  const std::vector<uint8_t> raw = ReadStdin();
  // --hex changes the input only when decrypting; when encrypting, it changes only the output.
  const std::vector<uint8_t> input = !encrypt && options.hex ? FromHex(raw) : raw;

  // The buffer leaves room for up to kMaxFill bytes of block fill. length goes in as the capacity
  // and comes back as the size written, which the resize below applies.
  std::vector<uint8_t> output(input.size() + kMaxFill);
  uint32_t length = uint32_t(output.size());
  qm::ops::StringRequest request;
  request.direction = encrypt ? qm::ops::Direction::Encrypt : qm::ops::Direction::Decrypt;
  request.input = input.data();
  // The cast stays within range because of ReadStdin's cap, and hex decoding only shrinks the
  // input.
  request.inputLength = int32_t(input.size());
  request.output = output.data();
  request.outputLength = &length;
  request.algMode = code;
  key.CopyTo(request.key);
  const qm::ops::Outcome outcome = qm::ops::TransformString(request);
  if (!outcome.Ok()) {
    const std::string message = outcome.Message();
    // An outcome that is not OK but has an empty message still ends with some text.
    throw Failure(message.empty() ? "Unknown error." : message);
  }
  output.resize(length);
  // Only encrypted output is written as hex plus a line end; decrypted bytes are always written
  // raw.
  if (encrypt && options.hex) {
    const std::string text = ToHex(output);
    WriteStdout(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  } else {
    WriteStdout(output.data(), output.size());
  }
}

// Each direction gets its own options object, so the encrypt and decrypt flags do not share
// storage.
void AddDirection(CLI::App& group, bool encrypt) {
  auto options = std::make_shared<StringOptions>();
  CLI::App* command = group.add_subcommand(encrypt ? "encrypt" : "decrypt",
                                           encrypt ? "Encrypt standard input to standard output"
                                                   : "Decrypt standard input to standard output");
  // Only decrypt carries the note on zero fill and undetected wrong keys.
  command->footer(kKeyFooter + std::string(encrypt ? "" : kDecryptFooter));
  AddCipherOptions(*command, options->cipher, true);
  AddKeySourceOptions(*command, options->key);
  command->add_flag("--hex", options->hex,
                    encrypt ? "Write the encrypted bytes as hexadecimal text and a line end"
                            : "Read the encrypted bytes as hexadecimal text");
  command->callback([options, encrypt] { RunString(*options, encrypt); });
}

}  // namespace

void AddStringCommands(CLI::App& app) {
  CLI::App* group = app.add_subcommand("string", "Encrypt or decrypt bytes in memory: no header, no salt, no checksum");
  group->footer(kKeyFooter);
  // Exactly one of encrypt and decrypt must be named.
  group->require_subcommand(1);
  AddDirection(*group, true);
  AddDirection(*group, false);
}
