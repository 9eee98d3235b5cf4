#!/usr/bin/env bash
# A manual page renders with man without a warning from the formatter, and its text holds each
# phrase of the list, one a line: the things a user looks for there (the keys, the modes, the
# options, every message and exit status).
#
#   manual_page_test.sh MANUAL_PAGE PHRASES
set -euo pipefail
page=$1
phrases=$2

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$errors" | col -bx)
if [ -s "$errors" ]; then
  echo "man reported:"
  cat "$errors"
  exit 1
fi
# Each phrase must appear in the rendered text (lines joined, blanks squeezed).
flat=$(echo "$text" | tr -s ' \t\n' '   ')
missing=0
while IFS= read -r phrase; do
  [ -z "$phrase" ] && continue
  if [[ "$flat" != *"$phrase"* ]]; then
    echo "not in the rendered page: $phrase"
    missing=1
  fi
done <"$phrases"
[ "$missing" -eq 0 ] || exit 1
echo "manual page: renders, every phrase present"
