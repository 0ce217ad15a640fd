#!/usr/bin/env bash
# The Debian package: its name, control fields and file list, and lintian
# finding no error. Skipped (77) where the packaging tools are missing.
#   package_test.sh BUILD_DIR VERSION APP_ID MODULE
# MODULE: the sound servers' module, relative to /usr.
set -euo pipefail
build=$1
version=$2
app=$3
module=$4
for tool in cpack dpkg-deb dpkg-shlibdeps lintian file; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
arch=$(dpkg --print-architecture)
deb=$work/veltrano_${version}_${arch}.deb
[[ -f $deb ]] || { ls "$work"; fail "no $(basename "$deb")"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == veltrano ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == sound ]] || fail "Section: $(field Section)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
# Depends comes from the libraries the programs and their module link,
# versioned by shlibs: the package of every library they need is there.
depends=" $(field Depends | sed 's/ ([^)]*)//g; s/,/ /g') "
for program in Veltrano veltrano-cli "$(basename "$module")"; do
  objdump -p "$build/app/$program" | awk '$1 == "NEEDED" { print $2 }'
done | sort -u | while read -r library; do
  owner=$({ dpkg -S "/usr/lib/$(gcc -print-multiarch)/$library" "/lib/$(gcc -print-multiarch)/$library" 2>/dev/null ||
    true; } | head -1 | cut -d: -f1)
  [[ -n $owner ]] || { echo "FAIL: no package owns $library"; exit 1; }
  # shlibs may name a package that brings the owner in (libtag1v5 for
  # libtag1v5-vanilla): one level of its own Depends counts.
  covered=$depends
  for package in $depends; do
    covered+=" $(dpkg-query -W -f='${Depends}' "$package" 2>/dev/null | sed 's/ ([^)]*)//g; s/[,|]/ /g') "
  done
  [[ $covered == *" $owner "* ]] || { echo "FAIL: Depends lacks $owner (for $library):$depends"; exit 1; }
done || fail "Depends does not cover the linked libraries"
for package in libqt6widgets6 libasound2 libpipewire-0.3-0 libpulse0 libc6; do
  [[ $depends == *" $package "* ]] || fail "Depends lacks $package:$depends"
done

# Exactly these files, and nothing else.
expected=$(sort <<EOF_FILES
./usr/bin/Veltrano
./usr/bin/veltrano-cli
./usr/$module
./usr/share/applications/$app.desktop
./usr/share/bash-completion/completions/veltrano-cli
./usr/share/doc/veltrano/changelog.gz
./usr/share/doc/veltrano/copyright
./usr/share/fish/vendor_completions.d/veltrano-cli.fish
./usr/share/icons/hicolor/16x16/apps/$app.png
./usr/share/icons/hicolor/256x256/apps/$app.png
./usr/share/icons/hicolor/32x32/apps/$app.png
./usr/share/icons/hicolor/48x48/apps/$app.png
./usr/share/icons/hicolor/scalable/apps/$app.svg
./usr/share/man/man1/Veltrano.1.gz
./usr/share/man/man1/veltrano-cli.1.gz
./usr/share/man/man5/veltrano.ini.5.gz
./usr/share/metainfo/$app.metainfo.xml
EOF_FILES
)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[[ $files == "$expected" ]] || fail "files differ:
$(diff <(echo "$expected") <(echo "$files") || true)"
# Owned by root, as installed files are.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print "owner:", $0 } END { exit bad }' || fail "files not owned by root"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log"
  fail "lintian reports errors"
}
grep '^E:' "$work/lintian.log" && fail "lintian errors"

((failures == 0)) || exit 1
echo "package: $(basename "$deb") as expected"
