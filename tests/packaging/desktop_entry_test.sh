#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without an error, a warning or a hint, starts
# the program with the chosen file, offers it for its picture types and names the installed
# icon.
#
#   desktop_entry_test.sh DESKTOP_FILE
set -euo pipefail
entry=$1

status=0
report=$(desktop-file-validate "$entry" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ -n "$report" ]; then
  echo "desktop-file-validate (status $status):"
  echo "$report"
  exit 1
fi

# Each key=value line that must be there, whole.
for line in 'Type=Application' 'Exec=glowpeek %f' 'Icon=glowpeek' 'Terminal=false'; do
  grep -qxF "$line" "$entry" || { echo "no line \"$line\""; exit 1; }
done
mime=$(sed -n 's/^MimeType=//p' "$entry")
for type in image/vnd.radiance image/bmp image/png image/jpeg; do
  [[ ";$mime" == *";$type;"* ]] || { echo "MimeType lacks $type: $mime"; exit 1; }
done
categories=$(sed -n 's/^Categories=//p' "$entry")
[[ ";$categories" == *";Viewer;"* ]] || { echo "Categories lack Viewer: $categories"; exit 1; }
echo "desktop entry: valid"
