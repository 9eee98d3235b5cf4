#!/usr/bin/env bash
# The converter's manual page renders with man without a warning from the formatter, and its text
# names every option and every exit status.
#
#   converter_manual_page_test.sh MANUAL_PAGE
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
flat=$(echo "$text" | tr -s ' \t\n' '   ')
missing=0
for phrase in "glowpeek-convert - rewrite an environment map in another layout" \
  --from --to --size --yaw --pitch --fov --width --height --rotate --filter --samples --exposure \
  --tone --float --info --json \
  "EXIT STATUS" "0 The output was written" "1 Bad arguments" "2 The input cannot be read" \
  "3 The output cannot be written" "130 SIGINT, SIGTERM or SIGHUP"; do
  if [[ "$flat" != *"$phrase"* ]]; then
    echo "not in the rendered page: $phrase"
    missing=1
  fi
done
exit $missing
