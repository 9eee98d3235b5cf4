#!/usr/bin/env bash
# `cmake --install` of the build into a temporary prefix puts exactly the program, the converter,
# the desktop entry, the icon, both manual pages and the MIME definition in their places, both
# programs executable.
#
#   install_tree_test.sh BUILD_DIR
set -euo pipefail
build=$1

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expected='bin/glowpeek
bin/glowpeek-convert
share/applications/glowpeek.desktop
share/icons/hicolor/scalable/apps/glowpeek.svg
share/man/man1/glowpeek-convert.1
share/man/man1/glowpeek.1
share/mime/packages/glowpeek.xml'
found=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$found" != "$expected" ]; then
  echo "installed files differ from the expected ones:"
  diff <(echo "$expected") <(echo "$found") || true
  exit 1
fi
for program in glowpeek glowpeek-convert; do
  [ -x "$prefix/bin/$program" ] || { echo "bin/$program is not executable"; exit 1; }
done
echo "install tree: 7 files in place"
