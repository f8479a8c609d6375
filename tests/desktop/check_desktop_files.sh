#!/bin/sh
# Every desktop entry passes desktop-file-validate, and the file-type table
# is well-formed XML that update-mime-database takes and reads back as our
# three types. Skipped (77) when the validator is not installed.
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
  for type in encrypted archive key; do
    [ -f "$tmp/application/x-quillmark-$type.xml" ] || { echo "x-quillmark-$type missing"; status=1; }
  done
  for ext in qmp qma qmk; do
    grep -q "\*\.$ext\$" "$tmp/globs" || { echo "*.$ext has no type"; status=1; }
  done
fi

# Each entry's MimeType names only types the table defines.
for entry in "$data"/desktop/*.desktop; do
  for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
    grep -q "type=\"$type\"" "$xml" || { echo "$entry: $type is not defined"; status=1; }
  done
done
exit $status
