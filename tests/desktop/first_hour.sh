#!/usr/bin/env bash
# A new user's first hour with quillmark on a real X server: Preferences at
# the first start, a folder encrypted into an archive, the archive opened and
# extracted, a file decrypted after a mistyped passphrase, a folder wiped and
# a friend's public-key archive opened. Every step types and clicks as a user
# would and is judged by the files it leaves and the program's exit status.
#
#   first_hour.sh QUILLMARK QM
#
# Prints "step N: NAME ... ok" or "... FAILED (reason)" per step and runs all
# of them; exits 1 when any failed, 77 (skipped) without Xvfb or xdotool.
# A failed step's output, windows and screenshot stay in the printed folder.
set -u

# Steps that wait for behaviour still being mended: they run and are shown as
# "pending (reason)" without failing the run; one that passes fails the run
# until it is taken out of this list. QM_FIRST_HOUR_PENDING overrides it.
# None waits today.
PENDING_STEPS=(${QM_FIRST_HOUR_PENDING-})

QUILLMARK=${1:?usage: first_hour.sh QUILLMARK QM}
QM=${2:?usage: first_hour.sh QUILLMARK QM}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qm-first-hour.XXXXXX")
APP_RUNS=0
. "$(dirname "$0")/x11_driver.sh"

FAILED=0
cleanup() {
  stop_app
  stop_x
  if [ "$FAILED" -eq 0 ]; then rm -rf "$WORK"; else echo "what the failed steps left: $WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

PASSPHRASE='mill by the river 7'
PASSFILE=$WORK/passphrase
printf '%s\n' "$PASSPHRASE" >"$PASSFILE"
HOME_A=$WORK/profile-A/home
DOCS=$HOME_A/Docs

fail() { REASON=$1; return 1; }

# A small tree: text, a binary file of more than one piece, a subfolder.
make_tree() {
  mkdir -p "$1/sub"
  printf 'Meet at the old mill at noon.\n' >"$1/a.txt"
  head -c 150000 /dev/urandom >"$1/b.bin"
  printf 'gamma\n' >"$1/sub/c.txt"
}

same_tree() { diff -r "$1" "$2" >/dev/null 2>&1; }

# The new-passphrase prompt: typed twice, then OK.
answer_new_passphrase() {
  wait_window "Quillmark: Enter Passphrase" && focus_window "$WINDOW" || return 1
  type_text "$1" && press Tab && type_text "$1" && press Return
}

# A passphrase prompt with one field, then OK; the prompt's window stays in
# PROMPT.
answer_passphrase() {
  wait_window "Quillmark: Enter Passphrase" && focus_window "$WINDOW" || return 1
  PROMPT=$WINDOW
  type_text "$1" && press Return
}

exited_with() {
  wait_app || return 1
  [ "$APP_STATUS" -eq "$1" ] || fail "$2 exited with status $APP_STATUS, not $1"
}

# "Extract All..." in the archive window titled $1: the folder offered is the
# archive's own. Waits until $2 exists and the progress window has gone, then
# closes the archive window.
extract_all_from() {
  local title=$1 last=$2 window
  wait_window "$title" && focus_window "$WINDOW" || return 1
  window=$WINDOW
  # The keyboard starts in the entry list; Tab leaves it for "Extract All...".
  press Tab space
  press_in "Extract to" Return || return 1
  wait_until "extracting $last" test -f "$last" || return 1
  wait_until "the progress window closing" test -z "$(other_titles "$window")" || return 1
  focus_window "$window" && press Escape
}

# ---- the steps ----

step_preferences() {
  local settings tab other
  settings=$(settings_file A)
  [ ! -e "$settings" ] || fail "the new profile has settings already" || return 1
  start_app A
  wait_window "Preferences" && focus_window "$WINDOW" || return 1
  local sheet=$WINDOW
  # Every tab in turn and back to the first; leaving a page checks it, and a
  # refusal shows in a box of its own.
  for tab in 2 3 4 5 6 7 1; do
    press ctrl+Tab
    sleep 0.3
    other=$(other_titles "$sheet")
    [ -z "$other" ] || fail "going to tab $tab showed \"$other\"" || return 1
  done
  press Return
  exited_with 0 "Preferences after OK" || return 1
  [ -f "$settings" ] || fail "no settings file after OK" || return 1
  # Only the Paths page's OK writes the key folder.
  grep -qi '^"KEY FOLDER"=' "$settings" || fail "OK stored no Paths page: no KEY FOLDER in $settings"
}

step_encrypt_folder() {
  make_tree "$DOCS"
  as_profile A "$QM" config set "CREATE ARCHIVE" 1 >/dev/null 2>&1 || fail "qm config set failed" || return 1
  start_app A encrypt "$DOCS"
  answer_new_passphrase "$PASSPHRASE" || return 1
  wait_window "Encrypt" && focus_window "$WINDOW" || return 1
  # The output offered is kept; Alt+E is the Encrypt button, and a box says
  # what was written before the dialog closes.
  press alt+e
  press_in "Quillmark" Return || return 1
  exited_with 0 "the Encrypt dialog" || return 1
  [ -f "$DOCS.qma" ] || fail "no archive $DOCS.qma (folder holds: $(ls "$HOME_A" | tr '\n' ' '))" || return 1
  local listing name
  listing=$(as_profile A "$QM" archive list "$DOCS.qma" --passphrase-file "$PASSFILE" 2>&1) ||
    fail "qm archive list failed: $listing" || return 1
  for name in Docs/a.txt Docs/b.bin Docs/sub/c.txt; do
    grep -q " $name\$" <<<"$listing" || fail "the archive lists no $name: $listing" || return 1
  done
}

step_open_archive() {
  local folder=$HOME_A/Opened
  mkdir -p "$folder"
  # The archive of the step before; made here when that step made none.
  if [ -f "$DOCS.qma" ]; then
    cp "$DOCS.qma" "$folder/"
  else
    [ -d "$DOCS" ] || make_tree "$DOCS"
    as_profile A "$QM" encrypt --archive "$DOCS" -o "$folder/Docs.qma" --passphrase-file "$PASSFILE" >/dev/null 2>&1 ||
      fail "qm could not make the archive to open" || return 1
  fi
  start_app A "$folder/Docs.qma"
  answer_passphrase "$PASSPHRASE" || return 1
  extract_all_from "Docs.qma - Quillmark" "$folder/Docs/sub/c.txt" || return 1
  exited_with 0 "the archive window" || return 1
  same_tree "$DOCS" "$folder/Docs" || fail "the extracted Docs differ from the originals"
}

answered_wrong_passphrase() {
  ! window_shown "$PROMPT" || [ -n "$(xdotool search --onlyvisible --name "$(title_pattern Quillmark)" 2>/dev/null)" ]
}

# Waits for the passphrase to be asked again after a wrong one; a box that
# tells of the mistake first is closed.
wait_asked_again() {
  local deadline=$((SECONDS + WAIT)) prompt box
  while [ $SECONDS -lt $deadline ]; do
    prompt=$(xdotool search --onlyvisible --name "$(title_pattern "Quillmark: Enter Passphrase")" 2>/dev/null | head -n1)
    [ -n "$prompt" ] && { WINDOW=$prompt; return 0; }
    box=$(xdotool search --onlyvisible --name "$(title_pattern Quillmark)" 2>/dev/null | head -n1)
    if [ -n "$box" ]; then
      focus_window "$box" && press Return && wait_window_gone "$box" || return 1
      continue
    fi
    app_running || fail "the program ended without asking for the passphrase again" || return 1
    sleep 0.1
  done
  fail "the passphrase was not asked again within ${WAIT}s (windows: $(visible_titles))"
}

step_decrypt_after_mistake() {
  local letter=$HOME_A/letter.txt
  printf 'Dear friend,\nthe key is under the mat.\n' >"$letter"
  cp "$letter" "$WORK/letter.original"
  as_profile A "$QM" encrypt "$letter" --passphrase-file "$PASSFILE" >/dev/null 2>&1 || fail "qm encrypt failed" || return 1
  rm "$letter"
  start_app A decrypt "$letter.qmp"
  answer_passphrase "not the passphrase" || return 1
  # The prompt closes, or a box tells of the mistake over it.
  wait_until "an answer to the wrong passphrase" answered_wrong_passphrase || return 1
  wait_asked_again && focus_window "$WINDOW" || return 1
  # A prompt kept open may still hold the wrong text.
  press ctrl+a && type_text "$PASSPHRASE" && press Return
  exited_with 0 "the decryption" || return 1
  cmp -s "$WORK/letter.original" "$letter" || fail "letter.txt was not restored with its bytes"
}

step_wipe_folder() {
  local old=$HOME_A/Old
  mkdir -p "$old/drafts"
  printf 'one\n' >"$old/one.txt"
  printf 'two\n' >"$old/drafts/two.txt"
  head -c 70000 /dev/urandom >"$old/drafts/three.bin"
  start_app A wipe "$old"
  # Return alone takes the default answer, which must be No.
  press_in "Quillmark Wipe" Return || return 1
  exited_with 2 "the declined wipe" || return 1
  [ "$(find "$old" -type f | wc -l)" -eq 3 ] || fail "Return alone wiped files" || return 1
  start_app A wipe "$old"
  press_in "Quillmark Wipe" alt+y || return 1
  exited_with 0 "the wipe" || return 1
  # A wipe overwrites and deletes the files; the emptied folders stay.
  local left
  left=$(find "$old" -type f)
  [ -z "$left" ] || fail "files left after the wipe: $left"
}

step_public_key_archive() {
  local friend=$WORK/profile-B/home friendPass=$WORK/friend-key-password
  make_profile B
  printf 'friend key password\n' >"$friendPass"
  as_profile B "$QM" keypair generate --name "Robin Friend" --email robin@example.invalid \
    --passphrase-file "$friendPass" >/dev/null 2>&1 || fail "the friend's qm keypair generate failed" || return 1
  as_profile B "$QM" keyring export robin@example.invalid -o "$WORK/robin.asc" >/dev/null 2>&1 ||
    fail "the friend's qm keyring export failed" || return 1
  as_profile A "$QM" setup >/dev/null 2>&1 &&
    as_profile A "$QM" keyring import "$WORK/robin.asc" >/dev/null 2>&1 || fail "qm keyring import failed" || return 1
  local gift=$HOME_A/Gift
  make_tree "$gift"
  as_profile A "$QM" pk-archive create --to robin@example.invalid -o "$HOME_A/Gift.qma" "$gift" >/dev/null 2>&1 ||
    fail "qm pk-archive create failed" || return 1
  mkdir -p "$friend/Inbox"
  cp "$HOME_A/Gift.qma" "$friend/Inbox/"
  start_app B "$friend/Inbox/Gift.qma"
  wait_window "Quillmark: Enter Password" && focus_window "$WINDOW" || return 1
  type_text "$(head -n1 "$friendPass")" && press Return
  extract_all_from "Gift.qma - Quillmark" "$friend/Inbox/Gift/sub/c.txt" || return 1
  exited_with 0 "the public-key archive's window" || return 1
  same_tree "$gift" "$friend/Inbox/Gift" || fail "the extracted Gift differs from what was sent"
}

# ---- the run ----

run_step() {
  local number=$1 name=$2 function=$3 pending=no
  [[ " ${PENDING_STEPS[*]} " == *" $number "* ]] && pending=yes
  REASON=
  APP_LOG=
  if "$function"; then
    stop_app
    if [ $pending = yes ]; then
      echo "step $number: $name ... passes now: take it out of PENDING_STEPS"
      FAILED=$((FAILED + 1))
    else
      echo "step $number: $name ... ok"
    fi
    return
  fi
  if [ $pending = yes ]; then
    echo "step $number: $name ... pending ($REASON)"
  else
    echo "step $number: $name ... FAILED ($REASON)"
    dump_failure "step-$number"
    FAILED=$((FAILED + 1))
  fi
  stop_app
}

start_x || { FAILED=1; exit 1; }
make_profile A
run_step 1 "first start shows Preferences, OK saves them" step_preferences
run_step 2 "Encrypt dialog makes Docs.qma" step_encrypt_folder
run_step 3 "archive window extracts everything" step_open_archive
run_step 4 "decrypt asks again after a wrong passphrase" step_decrypt_after_mistake
run_step 5 "wipe asks with No as default, then wipes" step_wipe_folder
run_step 6 "a friend's public-key archive opens with the key's password" step_public_key_archive
[ "$FAILED" -eq 0 ] || exit 1
exit 0
