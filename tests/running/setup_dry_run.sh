#!/usr/bin/env bash
# scripts/setup's install commands as root and as a user, printed instead of
# run: as root apt-get is the command itself (an empty sudo once left "-E" as
# the command), as a user it runs through sudo -E; the comma-decimal locale
# the tests need is made as well.
set -uo pipefail
setup=$1
fail() { echo "FAIL: $*"; exit 1; }

as_root=$(VELO_SETUP_DRY_RUN=1 VELO_SETUP_MISSING=1 VELO_SETUP_UID=0 bash "$setup") || fail "setup failed as root"
echo "$as_root" | grep -q '^apt-get update -qq$' || fail "as root the update line is: $(echo "$as_root" | grep update)"
echo "$as_root" | grep -q '^apt-get install -y -qq --no-install-recommends .*xdotool' \
  || fail "as root the install line is: $(echo "$as_root" | grep install)"
echo "$as_root" | grep -q -- '^-E' && fail "as root a command starts with -E"
# A failing running test prints the app's stacks through gdb; the console
# test's options cases run under openbox, and its other program's window is
# xmessage's (x11-utils, with xwininfo and xprop).
for tool in gdb openbox x11-utils; do
  echo "$as_root" | grep -q "^apt-get install .* $tool\\( \\|\$\\)" ||
    fail "as root the install line has no $tool: $(echo "$as_root" | grep install)"
done

as_user=$(VELO_SETUP_DRY_RUN=1 VELO_SETUP_MISSING=1 VELO_SETUP_UID=1000 bash "$setup") || fail "setup failed as a user"
echo "$as_user" | grep -q '^sudo -E apt-get update -qq$' || fail "as a user the update line is: $(echo "$as_user" | grep update)"
echo "$as_user" | grep -q '^sudo -E apt-get install -y -qq --no-install-recommends .*jackd2' \
  || fail "as a user the install line is: $(echo "$as_user" | grep install)"
# The number-reading tests need a locale whose decimal separator is a comma.
echo "$as_user" | grep -q '^sudo -E localedef -i de_DE -f UTF-8 de_DE.UTF-8$' \
  || fail "as a user the locale line is: $(echo "$as_user" | grep localedef)"

echo "passed"
