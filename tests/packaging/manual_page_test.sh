#!/usr/bin/env bash
# The manual page renders with man without a warning from the formatter, and the text holds each
# thing a user looks for: the keywords, every key, the modes, the tone, the saves, every start-up
# message and the exit statuses.
#
#   manual_page_test.sh MANUAL_PAGE
set -euo pipefail
page=$1

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$errors" | col -bx)
if [ -s "$errors" ]; then
  echo "man reported:"
  cat "$errors"
  exit 1
fi
# One phrase a line; each must appear in the rendered text (lines joined, blanks squeezed).
flat=$(echo "$text" | tr -s ' \t\n' '   ')
missing=0
while IFS= read -r phrase; do
  [ -z "$phrase" ] && continue
  if [[ "$flat" != *"$phrase"* ]]; then
    echo "not in the rendered page: $phrase"
    missing=1
  fi
done <<'PHRASES'
glowpeek - look around inside a high-dynamic-range picture
glowpeek picture [width n] [height n]
SYNOPSIS
KEYS
MODES
TONE
SAVING
EXIT STATUS
DIAGNOSTICS
STATUS LINE
width n
height n
/dev/stdin
Cursor left / Cursor right
Cursor up / Cursor down
Z / X
C / V
Space
S Save as PNG
I Show or hide a panel of the picture's statistics
B Turn the camera so that the centre of the view shows the brightest pixel
F Clipping markers
H, F1 Every key and mouse action
O Open another picture
Page Down / Page Up Open the next / previous picture
1, light probe
2, panorama
0, whole picture
a quarter of the picture's width from its left edge, half way down
(c × 0.5)^(1/2.2)
255 shows as 186
EXPOSURE=x multiplies every pixel by 2 to the power x
8-bit RGB PNG
"file: reason"
You didn't select any picture
Couldn't open file
Couldn't read file
Cannot open muimaster.library!
Cannot open cybergraphics.library!
Cannot allocate memory for picture!
Cannot create MUI application!
run-length compressed BMP read as uncompressed indices
interrupted while reading file
interrupted while saving file
glowpeek: no X11 or Wayland display to open a window on
255 The picture file cannot be opened or cannot be read
PHRASES
[ "$missing" -eq 0 ] || exit 1
echo "manual page: renders, every phrase present"
