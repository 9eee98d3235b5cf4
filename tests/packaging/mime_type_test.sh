#!/usr/bin/env bash
# The package makes Radiance pictures known to the desktop: it ships their MIME type where
# update-mime-database reads the packages' definitions, and recommends shared-mime-info, whose
# dpkg trigger on that folder rebuilds the database when the package is installed or removed.
# The package is unpacked beside a copy of the system's definitions, the database is built from
# them as the trigger does, and xdg-mime (xdg-utils, through mimetype from
# libfile-mimeinfo-perl) then types a .hdr file and a Radiance file without an extension as
# image/vnd.radiance, and names the package's desktop entry as the type's default program.
#
#   mime_type_test.sh PACKAGE_DIR
set -euo pipefail
package_dir=$1

debs=("$package_dir"/glowpeek_*.deb)
[ -f "${debs[0]}" ] || { echo "no package in $package_dir"; exit 1; }
deb=${debs[0]}
definition=usr/share/mime/packages/glowpeek.xml

# In the package, and the database kept up to date for it.
dpkg-deb -c "$deb" | awk '{print $NF}' | grep -qxF "./$definition" ||
  { echo "the package lacks /$definition"; exit 1; }
recommends=$(dpkg-deb -f "$deb" Recommends)
tr ',' '\n' <<<"$recommends" | sed 's/^ *//; s/ .*//' | grep -qxF shared-mime-info ||
  { echo "Recommends lacks shared-mime-info: $recommends"; exit 1; }
triggers=/var/lib/dpkg/info/shared-mime-info.triggers
grep -qE '^interest(-noawait)? /usr/share/mime/packages$' "$triggers" ||
  { echo "shared-mime-info has no trigger on /usr/share/mime/packages ($triggers)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"
cp /usr/share/mime/packages/*.xml "$root/usr/share/mime/packages/"
update-mime-database "$root/usr/share/mime"
# What desktop-file-utils' trigger builds: the types each desktop entry opens.
update-desktop-database "$root/usr/share/applications"

# Only the unpacked tree is looked at, and nobody's own settings.
export XDG_DATA_DIRS=$root/usr/share XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_CONFIG_DIRS=$work/config_dirs HOME=$work/home
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$HOME"

# Named .hdr, with content that no other type claims; and a Radiance header without a name to go
# by, once with each identification line.
printf 'not a picture\n' >"$work/x.hdr"
printf '#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x81' >"$work/radiance"
printf '#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x81' >"$work/rgbe"
status=0
for file in x.hdr radiance rgbe; do
  type=$(xdg-mime query filetype "$work/$file")
  echo "$file: $type"
  [ "$type" = image/vnd.radiance ] || { echo "  expected image/vnd.radiance"; status=1; }
done
default=$(xdg-mime query default image/vnd.radiance)
echo "default for image/vnd.radiance: $default"
[ "$default" = glowpeek.desktop ] || { echo "  expected glowpeek.desktop"; status=1; }
exit $status
