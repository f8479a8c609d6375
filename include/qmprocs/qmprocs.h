#pragma once
// Public interface of the Quillmark encryption library.
//
// The operations are plain functions; each is also reachable by its ordinal
// through QMGetOrdinal, the stand-in for a table of exports by number. Text
// is narrow (UTF-8 on Linux); paths are at most 260 bytes. Results: 1 success,
// 0 failure, or a count with -1 for failure. Where an operation takes Err and
// ErrSize, a failure text lands in that buffer instead of a message box.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace qm::platform {
class Window;
class File;
}
using HWND = qm::platform::Window*;

class CAsymmKey;
class CPublicKey;
class CSymKey;
struct QMHeap;

struct QMProgress;
using QMPumpCallback = void (*)(QMProgress*);

// The caller's progress block. Field order is fixed; handle and callback
// fields are pointer-sized on a 64-bit build.
struct QMProgress {
  QMPumpCallback pump = nullptr;  // called between pieces of work; may clear `running`
  uint32_t reserved = 0;
  HWND bar = nullptr;             // receives PBM_SETRANGE32 and PBM_DELTAPOS
  HWND label = nullptr;           // receives the current path as its text
  uint32_t labelId = 0;           // when non-zero: control of labelDialog that shows the path
  HWND labelDialog = nullptr;
  uint32_t running = 1;           // the operation stops with "Operation canceled." when 0
};

// A window of the caller's that the progress block can name as its bar,
// label or label dialog, or Proc as its owner, made with QMWindowFromCalls. The library drives it
// only through these calls, on the thread that runs the operation; any of
// them may be null. `context` is passed back unchanged.
struct QMWindowCalls {
  void* context;
  void (*setRange)(void* context, uint32_t total);    // a bar's range: 0 .. total
  void (*step)(void* context, uint32_t amount);        // a bar advanced by `amount`
  void (*setText)(void* context, const char* text);    // a label's text: the item's path
  // The path in control `id` of a label dialog, fitted to the control's
  // width; when null the dialog gets the path through setText.
  void (*setPathText)(void* context, int32_t id, const char* path);
  // The X11 id of the caller's window, for Proc's owner: the windows a
  // command opens stay above it where the desktop allows; 0 for none.
  uintptr_t nativeWindow;
};

// Key-information block: a symmetric key or a passphrase passed between the
// library and its callers.
struct QMKeyInfo {
  uint16_t length;       // bytes of `secret` in use; 0 = empty block
  uint8_t keyId[16];     // zero for a passphrase
  uint8_t secret[310];   // key bytes then IV bytes, or the passphrase and a zero
};
static_assert(sizeof(QMKeyInfo) == 328, "the key-information block is 328 bytes");

// A list of paths or entry names.
using CStringArray = std::vector<std::string>;

// The library hides everything it does not offer; these are its interface.
#pragma GCC visibility push(default)
extern "C" {

// ---- Archives, ordinals 1-8. Each returns 1, or 0 after a failure its
// call frame reported; some failures are shown and still return 1.

// 1: one zero-filled 288-byte record per entry, in file order, allocated
// from `heap` and stored in `records` (room for one pointer per entry).
// A CQMException is passed on to the caller.
int ExportArchiveContent(QMHeap* heap, void** records, const char* archive, const void* material,
                         int32_t kind);
// 2: adds files and folders. A missing archive is created with `algMode`
// (4 x algorithm + mode, 1-40); with 0 the archive must exist, and a missing
// one fails with code 7 ("Archive not found"). An archive that holds entries
// keeps the code of its first entry whatever `algMode` says.
int AFTA(const char* archive, const char* baseFolder, const CStringArray* files,
         const void* material, int32_t kind, QMProgress* progress, int32_t algMode, char* err,
         uint32_t errSize);
// 3: extracts every entry into `destination`.
int DAF(const char* archive, const char* destination, const void* material, int32_t kind,
        QMProgress* progress);
// 4: extracts the named entries.
int DSF(const char* archive, const CStringArray* names, const char* destination,
        const void* material, int32_t kind, QMProgress* progress);
// 5: removes the named entries; code 57 (the archive emptied and deleted) is
// passed on to the caller.
int DELF(const char* archive, const CStringArray* names, const void* material, int32_t kind,
         QMProgress* progress);
// 6: extracts, then removes the named entries; code 57 as for 5.
int DRF(const char* archive, const CStringArray* names, const char* destination,
        const void* material, int32_t kind, QMProgress* progress);
// 7: decrypts one entry to `tempPath` and opens it with the desktop's program.
// The parentheses keep zlib's OF() macro off the name.
int (OF)(const char* archive, const char* name, const char* tempPath, const void* material, int32_t kind,
       QMProgress* progress);
// 8: replaces the entry `name` by the file `source`.
int REFR(const char* archive, const char* name, const char* source, const void* material, int32_t kind,
         QMProgress* progress);


// Ordinal 30 / 31: encrypt or decrypt a byte string in memory. kind: 0 the
// material is a passphrase, 1 a key file path, other values a raw key block
// (16-byte key ID, key bytes, IV bytes). algMode: 4 x algorithm + mode, 0 = 1.
int QMEncryptString(const uint8_t* input, int32_t inputLength, uint8_t* output,
                    uint32_t* outputLength, const void* material, int32_t kind, int32_t algMode,
                    QMProgress* progress, char* err, uint32_t errSize);
int QMDecryptString(const uint8_t* input, int32_t inputLength, uint8_t* output,
                    uint32_t* outputLength, const void* material, int32_t kind, int32_t algMode,
                    QMProgress* progress, char* err, uint32_t errSize);

// Ordinal 32: encrypts one file into one encrypted file, replacing the
// destination. Key material and code as for string encryption.
int QMEncryptFile(const char* source, const char* destination, const void* material, int32_t kind,
                  int32_t algMode, QMProgress* progress, char* err, uint32_t errSize);

// Ordinal 9: wipes the file `path` names, or every file matching the '*'
// pattern of its last component; passes 0 = the configured count.
int WPF(const char* path, char* err, uint32_t errSize, int passes);

// Ordinals 10-12: the key dialog, the key dialog for an encrypted file and
// the new-passphrase dialog. `info` brings the previous key or passphrase
// (10, 12; length 0 for none) and receives the chosen one. 1 after OK; 0
// after Cancel, or when no window can be shown, with `info` untouched.
int QMEnterKey(QMKeyInfo* info);
int QMDecryptKeyPrompt(QMKeyInfo* info, const char* encryptedFile);
int QMEnterPassphrase(QMKeyInfo* info);

// Ordinal 13: the key generation wizard ("Key Wizard"), run modally; its
// modal result: 1 (IDOK) after Finish, 2 (IDCANCEL) after Cancel, 0 when no
// window can be shown.
int QMKeyWizard(void);

// Ordinal 33: runs the first-run set-up when its marker is present.
int QMFirstRunSetup(void);

// Ordinal 36: the folder for Quick Encrypt's key files. 1 copied; 0 buffer too
// small (*size set to the size needed); -1 the value could not be read.
int GetKeyFolder(char* buffer, unsigned long* size);

// Caller-owned arenas for key records: destroying one releases every record
// allocated from it.
QMHeap* QMHeapCreate(void);
void* QMHeapAlloc(QMHeap* heap, size_t size);
void QMHeapFree(QMHeap* heap, void* block);
void QMHeapDestroy(QMHeap* heap);

// A caller-sized array of record pointers: readers store the i-th record
// read at items[i] and never more than `size` records.
struct QMKeyVector {
  CAsymmKey** items;
  uint32_t size;
};


// Ordinals 14 / 15: read the configured public (private) keys file. An
// empty configured path gives -1 without a message. Records are
// CPublicKey (CPrivateKey) objects allocated from and bound to `heap`.
int32_t QMReadPublicKeys(QMHeap* heap, QMKeyVector* keys, char* err, uint32_t errSize);
int32_t QMReadPrivateKeys(QMHeap* heap, QMKeyVector* keys, char* err, uint32_t errSize);
// Ordinals 16 / 18: the same for a key ring file given by its path.
int32_t QMReadPublicKeysFile(QMHeap* heap, QMKeyVector* keys, const char* path, char* err,
                             uint32_t errSize);
int32_t QMReadPrivateKeysFile(QMHeap* heap, QMKeyVector* keys, const char* path, char* err,
                              uint32_t errSize);
// Ordinals 17 / 19: the same from an open file, read from offset 0. After a
// failure the file is closed (closing it again does no harm).
int32_t QMReadPublicKeysHandle(QMHeap* heap, QMKeyVector* keys, qm::platform::File* file,
                               char* err, uint32_t errSize);
int32_t QMReadPrivateKeysHandle(QMHeap* heap, QMKeyVector* keys, qm::platform::File* file,
                                char* err, uint32_t errSize);

// Ordinals 20 / 21: decode one zero-terminated envelope text into `record`;
// 1 or 0. Ordinal 21 reports only the library's own exceptions among the
// framework ones.
int QMParseKeyEnvelope(const char* envelope, CAsymmKey* record, char* err, uint32_t errSize);
int QMParseKeyEnvelope2(const char* envelope, CAsymmKey* record, char* err, uint32_t errSize);

// Ordinal 22: hands the armored public key to the user's mail program with
// the subject and note text filled in and no recipient; 1 when the mail
// program accepted it.
int QMSendPublicKey(const CPublicKey* record, char* err, uint32_t errSize);
// Ordinal 23: fills (*records)[0 .. *count) with the armored public keys of
// the local mailbox's messages, in order; *count is the capacity on entry
// and the number filled on return. The records keep the heap they have.
int QMReadKeyMail(CPublicKey** records, uint32_t* count, char* err, uint32_t errSize);
// Ordinal 24: every armored public key of a text file, in order, as
// CPublicKey records from `heap`; the count or -1.
int32_t QMImportKeyFile(const char* path, QMHeap* heap, QMKeyVector* keys, char* err,
                        uint32_t errSize);

// Ordinals 25 / 26: remove the record at `offset` of the configured private
// (public) keys file when its key ID is `keyId`; 1 or 0. The file is
// replaced as a whole, so it holds either the old or the new set of records.
int DeletePrivateKey(uint32_t offset, const uint8_t* keyId, char* err, uint32_t errSize);
int DeletePublicKey(uint32_t offset, const uint8_t* keyId, char* err, uint32_t errSize);
// Ordinal 27: appends `record` to the configured public keys file; 1 or 0.
int QMAddPublicKey(const CAsymmKey* record, char* err, uint32_t errSize);

// Ordinal 28: a public-key archive of `files` for `recipient`: the archive
// key (`archiveKey`, or a new random one when null) wrapped with the
// recipient's RSA key, then the files as AES entries under that key.
int QMCreatePKArchive(const char* archive, const CStringArray* files, const CSymKey* archiveKey,
                      const CPublicKey* recipient, QMProgress* progress, char* err, uint32_t errSize);
// Ordinal 29: turns a public-key archive into a key file and a plain archive,
// with the user's private key; its password and the two names are asked
// through the user-interface port. 1 also when the user cancels.
int QMDecryptPKArchive(const char* archive, QMProgress* progress, char* err, uint32_t errSize);

// By name: the file manager's commands on a selection. 0 the command ran
// (or ended in a reported error), or the first-run set-up ran, or the
// command is not served; 1 nothing to do (no list or an empty one, for a
// command other than 6); 2 the user declined the wipe. Served: 2 decrypts
// (an archive as the first path is handed to the desktop's opener) and 3
// wipes after asking.
int Proc(const CStringArray* files, int command, HWND owner);

// By name: SHA-1 of the data into a buffer of at least 20 bytes; 1 or 0.
int HashSHA(const uint8_t* data, uint32_t length, uint8_t* digest, uint32_t digestSize);

// A window handle for a progress block that forwards to `calls` (copied; the
// context it names must outlive the handle); null when `calls` is null.
// Release each with QMWindowRelease once no operation uses it.
HWND QMWindowFromCalls(const QMWindowCalls* calls);
void QMWindowRelease(HWND window);

// Address of the operation exported as `ordinal`, or null when the library
// has none under that number.
void* QMGetOrdinal(int ordinal);

}  // extern "C"
#pragma GCC visibility pop
