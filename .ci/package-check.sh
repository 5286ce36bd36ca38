#!/usr/bin/env bash
# Checks a built Debian package of VEK: lists its control fields and contents, checks
# that the program, the manual page and the copyright file are where they belong,
# unpacks it into a scratch root, sorts a small input with the unpacked program and
# compares the output byte for byte. lintian runs too when it is installed.
#
#   .ci/package-check.sh path/to/vek_<version>_<arch>.deb
set -euo pipefail
deb=${1:?usage: .ci/package-check.sh PACKAGE.deb}
[ -f "$deb" ] || { echo "no such package: $deb" >&2; exit 1; }

fail() { echo "package check: $*" >&2; exit 1; }

echo "=== dpkg-deb -I $deb"
dpkg-deb -I "$deb"
echo "=== dpkg-deb -c $deb"
listing=$(dpkg-deb -c "$deb")
echo "$listing"

for path in ./usr/bin/vek ./usr/share/man/man1/vek.1.gz ./usr/share/doc/vek/copyright; do
  grep -q " $path\$" <<< "$listing" || fail "$path is missing"
done
[ "$(dpkg-deb -f "$deb" Package)" = vek ] || fail "the package is not named vek"
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -f "$deb" Depends | grep -q libc6 ||
  fail "no shared-library dependencies (dpkg-shlibdeps did not run?)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

gzip -t "$root/usr/share/man/man1/vek.1.gz" || fail "the manual page is not gzip data"
head -n 1 "$root/usr/share/doc/vek/copyright" | grep -q '^Format: ' ||
  fail "the copyright file is not in the Debian copyright format"

# Three lines in, sorted byte by byte: each line ends in CR LF, the text in one Ctrl-Z.
# The program stages standard input in the current directory: run it in the scratch root.
echo "=== the unpacked usr/bin/vek on a small input"
printf 'delta\r\nAlpha\r\ncharlie\r\n' > "$root/in.txt"
status=0
(cd "$root" && env -u VEKHEAP -u VEKEMS -u VEKTMP ./usr/bin/vek < in.txt > out.txt 2> err.txt) ||
  status=$?
[ "$status" -eq 0 ] || { cat "$root/err.txt" >&2; fail "vek ended with exit code $status"; }
printf 'Alpha\r\ncharlie\r\ndelta\r\n\032' > "$root/want.txt"
if ! cmp -s "$root/want.txt" "$root/out.txt"; then
  echo "expected:" >&2; od -c "$root/want.txt" >&2
  echo "got:" >&2; od -c "$root/out.txt" >&2
  fail "the sorted output differs"
fi
grep -aq "VEK  V $version  " "$root/err.txt" || fail "the banner does not show version $version"
echo "sorted 3 lines as expected; the banner shows version $version"

if command -v lintian >/dev/null 2>&1; then
  echo "=== lintian"
  lintian --fail-on error "$deb"
fi
echo "=== $deb: fine"
