#!/usr/bin/env bash
# scripts/install_deps with dpkg-query, id and apt-get replaced by stand-ins on PATH: which
# packages each set-up asks for (OpenImageIO and pfstools in the benchmark's alone), that a user
# other than root gets the list and the sudo command and a failure without apt-get being called,
# that root gets apt-get install of exactly the missing packages, and that nothing happens when
# nothing is missing.
#
#   install_deps_test.sh SCRIPT
set -euo pipefail
script=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# dpkg-query: installed are the packages listed in $work/installed.
cat >"$work/bin/dpkg-query" <<STAND_IN
#!/usr/bin/env bash
package=\${@: -1}
grep -qxF "\$package" "$work/installed" && printf 'install ok installed'
true
STAND_IN
# id -u: the number in $work/uid.
printf '#!/usr/bin/env bash\ncat "%s/uid"\n' "$work" >"$work/bin/id"
# apt-get: each call's arguments as one line of $work/apt-get.log.
printf '#!/usr/bin/env bash\necho "$*" >>"%s/apt-get.log"\n' "$work" >"$work/bin/apt-get"
chmod +x "$work/bin/"*

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Runs the script for a set-up; sets status and output. $1: uid, $2: set-up.
run() {
  echo "$1" >"$work/uid"
  rm -f "$work/apt-get.log"
  status=0
  output=$(PATH="$work/bin:$PATH" bash "$script" "$2" 2>&1) || status=$?
}

# What each set-up asks for: with nothing installed, root's apt-get install names them all.
: >"$work/installed"
for setup in run package test bench; do
  run 0 "$setup"
  [ "$status" -eq 0 ] || fail "$setup as root: status $status"
  asked=$(sed -n 's/^install -y -q //p' "$work/apt-get.log" | head -1)
  printf '%s\n' $asked | LC_ALL=C sort >"$work/$setup.list"
done
for p in cmake g++ qt6-base-dev libqt6svg6 qt6-wayland libpng-dev libjpeg62-turbo-dev libsleef-dev \
  libopenexr-dev fonts-dejavu-core; do
  for setup in run package test; do
    grep -qxF "$p" "$work/$setup.list" || fail "$setup does not ask for $p"
  done
done
for p in libgtest-dev libbenchmark-dev xvfb xdotool openbox wmctrl weston clang \
  desktop-file-utils man-db dpkg-dev shared-mime-info xdg-utils libfile-mimeinfo-perl; do
  grep -qxF "$p" "$work/run.list" && fail "run asks for the test package $p"
  grep -qxF "$p" "$work/test.list" || fail "test does not ask for $p"
done
for p in dpkg-dev file; do
  grep -qxF "$p" "$work/package.list" || fail "package does not ask for $p"
done
grep -qxF libgtest-dev "$work/package.list" && fail "package asks for libgtest-dev"
# The benchmark's set is the test set and the benchmarks' own packages: OpenImageIO and pfstools
# (the comparisons' competitors), which no other set asks for, and GNU time.
bench_only=(-e libopenimageio-dev -e pfstools -e time)
[ "$(grep -vxF "${bench_only[@]}" "$work/bench.list")" = "$(cat "$work/test.list")" ] ||
  fail "bench is not the test set and its own packages: $(cat "$work/bench.list")"
for p in libopenimageio-dev pfstools time; do
  grep -qxF "$p" "$work/bench.list" || fail "bench does not ask for $p"
done
for setup in run package test; do
  for p in libopenimageio-dev pfstools; do
    grep -qxF "$p" "$work/$setup.list" && fail "$setup asks for $p"
  done
done

# Not root, two packages missing: the list and the command, status non-zero, no apt-get.
grep -vxF -e libqt6svg6 -e libpng-dev "$work/test.list" >"$work/installed"
run 1000 run
[ "$status" -ne 0 ] || fail "not root with packages missing: status 0"
[ -e "$work/apt-get.log" ] && fail "not root: apt-get was called: $(cat "$work/apt-get.log")"
grep -qF "Missing Debian packages: libqt6svg6 libpng-dev" <<<"$output" ||
  fail "not root: no list of the missing packages in: $output"
grep -qxF "    sudo apt-get install libqt6svg6 libpng-dev" <<<"$output" ||
  fail "not root: no sudo command in: $output"
grep -qiF "root" <<<"$output" || fail "not root: does not say that root is needed: $output"

# Root, the same two missing: apt-get installs exactly those.
run 0 run
[ "$status" -eq 0 ] || fail "root: status $status"
[ "$(head -1 "$work/apt-get.log" 2>/dev/null)" = "install -y -q libqt6svg6 libpng-dev" ] ||
  fail "root: apt-get calls: $(cat "$work/apt-get.log" 2>/dev/null)"

# Nothing missing: no output, no apt-get, status 0, whoever runs it.
cp "$work/test.list" "$work/installed"
for uid in 0 1000; do
  run "$uid" test
  [ "$status" -eq 0 ] && [ -z "$output" ] && [ ! -e "$work/apt-get.log" ] ||
    fail "uid $uid, nothing missing: status $status, output '$output'"
done

# No set-up named: a usage line and status 2.
run 0 ""
[ "$status" -eq 2 ] || fail "no set-up: status $status"

[ "$failures" -eq 0 ] || exit 1
echo "install_deps: every case as expected"
