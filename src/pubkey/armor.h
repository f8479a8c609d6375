#pragma once
// Armored public keys: a record envelope between two marker lines, as users
// hand them to each other in files and mail.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/api.h"

class CAsymmKey;

namespace qm::pubkey {

inline constexpr char kArmorBegin[] = "-----BEGIN QUILLMARK PUBLIC KEY-----";
inline constexpr char kArmorEnd[] = "-----END QUILLMARK PUBLIC KEY-----";
inline constexpr char kArmorComment[] = "Comment: Quillmark public key <https://www.quillmark.invalid/>";

// The envelope of the first armored key in `text`, or an empty text when
// there is none. `consumed`, when given, receives the offset of that key's
// end marker in `text` (npos when only a begin marker was found); it is not
// touched when there is no begin marker.
QM_API std::string ExtractArmoredKey(std::string_view text, size_t* consumed);

// The armored form of the record: begin line, comment line, empty line, the
// envelope (as stored, or encoded from the fields when the record has none),
// end line; every line ends with a line feed.
QM_API std::string ArmorPublicKey(const CAsymmKey& record);

}  // namespace qm::pubkey
