#!/usr/bin/env bash
# `cmake --install` into a fresh prefix gives a program that runs from there:
# bin/sorrelby-amp, the factory folder below share/ with the notice and the
# licences it names, a desktop entry that validates and names the program and
# an icon of the hicolor theme; then the installed program, started from the
# prefix with a fresh home folder, finds its factory folder and opens the
# full faceplate (editor_opens.sh, which stops what it starts by its pid).
# usage: installed_app.sh <build folder> <editor_opens.sh> <screenshot.png>
set -uo pipefail
build=$1
opens=$2
shot=$3

. "$(dirname "$0")/running_lib.sh"
need cmake desktop-file-validate
prefix_root=$(mktemp -d)
trap 'rm -rf "$prefix_root"' EXIT
prefix=$prefix_root/prefix
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix_root/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -5 "$prefix_root/install.log")"
app=$prefix/bin/sorrelby-amp
[ -x "$app" ] || fail "no program at bin/sorrelby-amp"

factory="$prefix/share/Quillfen/Amps/Sorrelby Amp/Factory"
[ -f "$factory/sets/SorrelbyAmp.txt" ] || fail "no factory folder below the prefix"
notice=$factory/NOTICE.txt
for licence in LICENSE-GPL-3.0.txt LICENSE-OFL-1.1.txt LICENSE-MPL-2.0.txt LICENSE-MIT-nlohmann-json.txt; do
  [ -s "$factory/$licence" ] || fail "$licence is not installed"
  grep -q "$licence" "$notice" || fail "the installed notice does not name $licence"
done

entry=$prefix/share/applications/sorrelby-amp.desktop
[ -f "$entry" ] || fail "no desktop entry in share/applications"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "${exec_line%% *}" = "$(basename "$app")" ] || fail "the desktop entry starts \"$exec_line\", not the installed program"
icon=$(sed -n 's/^Icon=//p' "$entry")
for file in 48x48/apps/$icon.png 256x256/apps/$icon.png scalable/apps/$icon.svg; do
  [ -s "$prefix/share/icons/hicolor/$file" ] || fail "no icon $file in the hicolor theme"
done
size=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/48x48/apps/$icon.png" 2>/dev/null)
[ "$size" = 48x48 ] || fail "the 48x48 icon is $size"

# Nothing of the build folder is left to lean on: the program runs from a
# copy of the prefix in another place.
moved=$prefix_root/moved
mv "$prefix" "$moved"
cd "$prefix_root" || fail "no folder"
bash "$opens" "$moved/bin/sorrelby-amp" "$shot"
