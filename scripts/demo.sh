#!/usr/bin/env bash
# A first run: encrypt a file with a passphrase, decrypt it again and compare.
set -euo pipefail
qm="${QM:-$(cd "$(dirname "$0")/.." && pwd)/build/apps/qm}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf 'Meet at the old mill at noon.\n' > notes.txt
( umask 077; printf 'correct horse battery staple\n' > pass.txt )

run() { printf '$ %s\n' "$*"; "$@"; }
run "$qm" encrypt notes.txt --passphrase-file pass.txt
run "$qm" decrypt notes.txt.qmp -C decrypted --passphrase-file pass.txt
run cmp notes.txt decrypted/notes.txt
echo "notes.txt went through encryption and back unchanged ($(stat -c %s notes.txt.qmp) bytes encrypted)."
