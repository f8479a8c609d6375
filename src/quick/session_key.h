#pragma once
// The session key as the rest of the library sees it: loading the manager's
// block into a processing object or a request's key, and the Session page's
// three operations (open, apply, stop) without the page's controls. Every
// message goes through the UI port; "SESSION" is turned off where the
// manager turns out to be gone.
#include <cstdint>

#include "platform/api.h"
#include "quick/session_client.h"

class CCryptProcessor;
namespace qm::ops {
struct KeyMaterial;
}

namespace qm::quick {

inline constexpr char kNotFoundText[] =
    "Option of using session key or password is selected, but session key or\n"
    "password is not found in memory. To use session key, define it again.";
inline constexpr char kCannotReadText[] = "Cannot read session key.";
inline constexpr char kCannotWriteText[] = "Cannot write session key.";
inline constexpr char kZeroLengthText[] = "Length of key/password is zero.\nPlease, enter valid key or password.";
inline constexpr char kCannotTerminateText[] =
    "Cannot terminate Session Key Manager. Click right mouse button\n"
    "on the session manager tray icon and select \"Clear and Exit\"";
inline constexpr char kCannotStartText[] =
    "Cannot save key/password in memory.\nSession key manager cannot be started.";
inline constexpr char kCannotCreateProcessText[] = "Cannot create process. Error # %d";
inline constexpr char kStopQuestionText[] = "Session key manager is running. Do you want to stop it?";

// Reads the manager's block into the processor's key: with its keyBased flag
// set as key ID and key bytes (which must be exactly the cipher's key and IV),
// otherwise as a passphrase from which the key is derived with a fresh salt.
// False after the message when no manager runs (and "SESSION" is set to 0)
// or its block cannot be read or does not fit.
QM_API bool LoadSessionKey(CCryptProcessor& processor);

// The same for an operation's request: the block's secret as a key block
// (kind 2) or a passphrase, as the manager holds it. `kind` receives which.
QM_API bool LoadSessionKey(ops::KeyMaterial& key, SecretKind* kind = nullptr);

// The page's state on opening: "SESSION" and a copy of the block. When no
// manager runs the option reads 0 and "SESSION" is written 0.
struct SessionPageState {
  uint8_t option = 0;
  KeyInfoBlock block;
};
QM_API void OpenSessionPage(SessionPageState& state);

// The page's OK: option 0 none, 1 key, 2 passphrase; the time-out in minutes
// (0: none) goes to the manager with the block. True when the manager holds
// the block (option on) or was asked to end (option off); false after the
// message otherwise.
QM_API bool ApplySession(uint8_t option, const KeyInfoBlock& block, unsigned minutes);

// The page's stop button: asks, and on Yes sends the stop request. True when
// the manager was asked to end.
QM_API bool StopSession();

}  // namespace qm::quick
