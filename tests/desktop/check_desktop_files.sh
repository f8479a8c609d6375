#!/bin/sh
# Every desktop entry passes desktop-file-validate, and the file-type table
# is well-formed XML that update-mime-database takes and reads back as our
# five types; where gio is installed, files are typed by it as the desktop
# types them: a public-key archive apart from an ordinary archive, by name
# and by its bytes alone. Skipped (77) when the validator is not installed.
set -u
data=$1
command -v desktop-file-validate >/dev/null 2>&1 || { echo "desktop-file-validate is not installed"; exit 77; }
status=0
for entry in "$data"/desktop/*.desktop; do
  # Hints are advice; errors and warnings fail.
  out=$(desktop-file-validate "$entry" 2>&1 | grep -v ': hint: ')
  if [ -n "$out" ]; then echo "$out"; status=1; fi
done

xml=$data/mime/quillmark.xml
if command -v xmllint >/dev/null 2>&1; then
  xmllint --noout "$xml" || status=1
fi
if command -v update-mime-database >/dev/null 2>&1; then
  tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/packages" && cp "$xml" "$tmp/packages/"
  update-mime-database "$tmp" 2>&1 | grep -i -E 'warn|error|invalid|unknown' && status=1
  for type in encrypted archive pk-archive key public-key; do
    [ -f "$tmp/application/x-quillmark-$type.xml" ] || { echo "x-quillmark-$type missing"; status=1; }
  done
  for ext in qmp qma qmk; do
    grep -q "\*\.$ext\$" "$tmp/globs" || { echo "*.$ext has no type"; status=1; }
  done
  if command -v gio >/dev/null 2>&1; then
    # Headers as the formats lay them out, zero-filled where only lengths matter:
    # an entry (version 22, flags 0, code 3), and a public-key archive for a
    # 2048-bit key (version 32, key ID, L = 256, the wrapped key, an entry).
    entry() { printf '\026\072\000\000\000\000\003'; head -c 55 /dev/zero; }
    pk() { printf '\040'; head -c 16 /dev/zero; printf '\000\001\000\000'; head -c 256 /dev/zero; entry; }
    mkdir "$tmp/share" && ln -s "$tmp" "$tmp/share/mime"
    pk >"$tmp/sent.qma"; pk >"$tmp/sent.bin"; entry >"$tmp/plain.qma"; entry >"$tmp/one.qmp"
    # An armored key as the key manager exports it, under the usual name and none.
    printf -- '-----BEGIN QUILLMARK PUBLIC KEY-----\nComment: x\n\nAQID\n-----END QUILLMARK PUBLIC KEY-----\n' >"$tmp/ann.asc"
    cp "$tmp/ann.asc" "$tmp/ann"
    for case in sent.qma:pk-archive sent.bin:pk-archive plain.qma:archive one.qmp:encrypted ann.asc:public-key \
                ann:public-key; do
      file=${case%%:*} want=application/x-quillmark-${case#*:}
      got=$(XDG_DATA_DIRS="$tmp/share:/usr/share" XDG_DATA_HOME="$tmp/none" gio info -a standard::content-type "$tmp/$file" |
            sed -n 's/.*content-type: //p')
      [ "$got" = "$want" ] || { echo "$file is typed $got, not $want"; status=1; }
    done
  fi
fi

# Each entry's MimeType names only types the table defines.
for entry in "$data"/desktop/*.desktop; do
  for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
    grep -q "type=\"$type\"" "$xml" || { echo "$entry: $type is not defined"; status=1; }
  done
done
exit $status
