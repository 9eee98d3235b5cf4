#!/usr/bin/env bash
# CPack builds the Debian package from the build into OUT_DIR (kept there for the tests that
# run the packaged program); its Depends, worked out from the linked shared libraries, list
# Qt and libpng, and the package holds the installed files under /usr.
#
#   debian_package_test.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1
out=$2

rm -rf "$out"
mkdir -p "$out"
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
debs=("$out"/glowpeek_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "not one package in $out: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = glowpeek ] || { echo "package name differs"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Each name must stand as a whole entry of the comma-separated list, with or without a version.
for package in libqt6core6 libqt6gui6 libqt6widgets6 libpng16-16 libqt6svg6; do
  if ! tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$package"; then
    echo "Depends lacks $package"
    exit 1
  fi
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/glowpeek ./usr/bin/glowpeek-convert ./usr/share/applications/glowpeek.desktop \
  ./usr/share/icons/hicolor/scalable/apps/glowpeek.svg ./usr/share/man/man1/glowpeek.1 \
  ./usr/share/man/man1/glowpeek-convert.1; do
  grep -qxF "$file" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done
echo "package: $(basename "$deb")"
