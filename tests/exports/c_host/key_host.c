/* A plain C program that calls the key exports, as any host may: built as
 * C and linked against the library alone. It calls the export named by its
 * argument once with a filled block and prints the result and whether the
 * block came back as it went in. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

struct QMKeyInfo {
  uint16_t length;
  uint8_t keyId[16];
  uint8_t secret[310];
};

int QMEnterKey(struct QMKeyInfo* info);
int QMDecryptKeyPrompt(struct QMKeyInfo* info, const char* encryptedFile);
int QMEnterPassphrase(struct QMKeyInfo* info);

int main(int argc, char** argv) {
  struct QMKeyInfo info, before;
  int result;
  if (argc < 2 || sizeof info != 328) return 2;
  memset(&info, 0x5C, sizeof info);
  info.length = 7;
  memcpy(&before, &info, sizeof info);
  if (strcmp(argv[1], "enter-key") == 0)
    result = QMEnterKey(&info);
  else if (strcmp(argv[1], "decrypt-key") == 0)
    result = QMDecryptKeyPrompt(&info, argc > 2 ? argv[2] : "none.qmp");
  else if (strcmp(argv[1], "passphrase") == 0)
    result = QMEnterPassphrase(&info);
  else
    return 2;
  printf("%d %s\n", result, memcmp(&info, &before, sizeof info) == 0 ? "unchanged" : "changed");
  return 0;
}
