/*
 * Finds the user's local mailbox and passes each message body, oldest first, to a callback until
 * the callback returns false. ReadMailbox takes the path from LocateMailbox and chooses the
 * maildir or mbox reader by whether that path is a folder. Each reader cuts out whole messages.
 * MessageBody splits headers from body at the first empty line and undoes a quoted-printable or
 * base64 transfer encoding named in the headers.
 */
#include "pubkey/mailbox.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <crypto++/base64.h>
#include <crypto++/filters.h>

#include "platform/file.h"
#include "platform/paths.h"

namespace qm::pubkey {

namespace {

// Gives a digit's value in either case and -1 for anything else; for example, 'b' gives 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "=\r\n" and "=\n" vanish. An '=' followed by neither a line end nor two hex digits is kept as it
// is, so a trailing "=4" stays "=4".
std::string DecodeQuotedPrintable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
      continue;
    }
    // A soft line break joins two lines of one long line.
    if (text.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;
    } else if (text.compare(i + 1, 1, "\n") == 0) {
      i += 1;
    } else if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      // For example, "=C3" gives 12 * 16 + 3 = 195.
      out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += '=';
    }
  }
  return out;
}

std::string DecodeBase64(const std::string& text) {
  std::string out;
  CryptoPP::StringSource source(text, true,
                                new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
  return out;
}

// The value of the Content-Transfer-Encoding header, folded lines joined.
std::string TransferEncoding(const std::string& headers) {
  std::istringstream in(headers);
  std::string line, value;
  bool inHeader = false;
  const std::string name = "content-transfer-encoding:";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool continued = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (inHeader && continued) {
      value += line;
      continue;
    }
    inHeader = line.size() >= name.size() && ::strncasecmp(line.c_str(), name.c_str(), name.size()) == 0;
    if (inHeader) value = line.substr(name.size());
  }
  value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t'; }),
              value.end());
  return value;
}

// Lines before the first "From " line are ignored, and the "From " lines themselves belong to no
// message. Each line gets a '\n', and lines from a CRLF file keep their '\r'. The last message is
// passed after the loop, and the callback's answer is not needed there because nothing follows.
MailboxStatus ReadMbox(const std::string& path, const std::function<bool(const std::string&)>& onBody) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return MailboxStatus::Unreadable;
  std::string line, message;
  bool previousEmpty = true, inMessage = false;
  while (std::getline(in, line)) {
    // A message starts at a "From " line at the top or after an empty line.
    if (previousEmpty && line.compare(0, 5, "From ") == 0) {
      if (inMessage && !onBody(MessageBody(message))) return MailboxStatus::Read;
      message.clear();
      inMessage = true;
    } else if (inMessage) {
      message.append(line).append("\n");
    }
    // "\r" counts as empty, so CRLF mailboxes separate their messages too.
    previousEmpty = line.empty() || line == "\r";
  }
  // bad() is checked rather than fail(), because reaching the end of the file in getline sets
  // failbit and is the normal end.
  if (in.bad()) return MailboxStatus::Unreadable;
  if (inMessage) onBody(MessageBody(message));
  return MailboxStatus::Read;
}

// Subfolders and names starting with '.' are skipped. The status is Read even when neither cur nor
// new lists anything.
MailboxStatus ReadMaildir(const std::string& folder, const std::function<bool(const std::string&)>& onBody) {
  std::vector<std::string> names;
  for (const char* sub : {"cur", "new"}) {
    for (const platform::FindData& entry : platform::FindFiles(platform::JoinPath(folder, sub) + "/*"))
      if (!entry.isFolder && entry.name[0] != '.') names.push_back(std::string(sub) + "/" + entry.name);
  }
  // Maildir names begin with the delivery time, so their order is the
  // order of arrival.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // substr(4) drops "cur/" or "new/", which are both four characters long, so messages from both
    // folders interleave by their own names.
    return a.substr(4) < b.substr(4);
  });
  for (const std::string& name : names) {
    std::ifstream in(platform::JoinPath(folder, name), std::ios::binary);
    if (!in) continue;  // taken away by the mail program meanwhile
    std::ostringstream message;
    message << in.rdbuf();
    if (!onBody(MessageBody(message.str()))) break;
  }
  return MailboxStatus::Read;
}

// Where the headers end and how long the empty line after them is.
std::pair<size_t, size_t> HeaderEnd(const std::string& message) {
  if (message.compare(0, 1, "\n") == 0) return {0, 1};
  if (message.compare(0, 2, "\r\n") == 0) return {0, 2};
  const size_t lf = message.find("\n\n");
  const size_t crlf = message.find("\r\n\r\n");
  if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) return {crlf, 4};
  return {lf, 2};
}

}  // namespace

std::string LocateMailbox() {
  const char* mail = std::getenv("MAIL");
  if (mail && *mail && platform::FileExists(mail)) return mail;
  const std::string home = platform::HomeFolder();
  if (home.empty()) return {};
  const std::string maildir = platform::JoinPath(home, "Maildir");
  return platform::FolderExists(maildir) ? maildir : std::string();
}

MailboxStatus ReadMailbox(const std::function<bool(const std::string& body)>& onBody, std::string* where) {
  const std::string path = LocateMailbox();
  if (where) *where = path;
  if (path.empty()) return MailboxStatus::Missing;
  return platform::FolderExists(path) ? ReadMaildir(path, onBody) : ReadMbox(path, onBody);
}

std::string MessageBody(const std::string& message) {
  const auto [split, skip] = HeaderEnd(message);
  // A message without an empty line after its headers yields an empty body.
  if (split == std::string::npos) return {};
  const std::string headers = message.substr(0, split);
  // For example, "A: b\n\nhi" gives headers "A: b" at split 4 and body "hi", which starts at 4 +
  // 2.
  const std::string body = message.substr(split + skip);
  const std::string encoding = TransferEncoding(headers);
  if (::strcasecmp(encoding.c_str(), "quoted-printable") == 0) return DecodeQuotedPrintable(body);
  if (::strcasecmp(encoding.c_str(), "base64") == 0) return DecodeBase64(body);
  return body;
}

}  // namespace qm::pubkey
