#!/usr/bin/env bash
# Installs the build into a temporary prefix and makes its Debian package, then checks what they
# hold: the desktop entry and AppStream metadata validate, the icons are there at every size, the
# package names the libraries the program links and holds the same files, and the installed and
# the packaged program each play the boot example from another folder to the trace the build's own
# program writes.
set -uo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
export ASAN_OPTIONS=detect_leaks=0

"$build/app/lookback" script "$source/examples/boot.txt" --trace "$work/expected.trace" >/dev/null ||
  fail "the build's program does not play the boot example"

# Plays the boot example with the program at $1 from an empty folder with no resources in sight.
plays_boot() {
  local program=$1 name=$2
  mkdir -p "$work/elsewhere-$name"
  (cd "$work/elsewhere-$name" && env -u LOOKBACK_RESOURCES "$program" script "$source/examples/boot.txt" \
    --trace "$work/$name.trace" >"$work/$name.log" 2>&1) ||
    { fail "$name: the boot example did not play:"; cat "$work/$name.log"; return; }
  cmp -s "$work/expected.trace" "$work/$name.trace" ||
    fail "$name: the boot example's trace differs from the build's"
  # The resources it read are its own: with its first scene spoilt it says so, naming its file.
  local scenes
  scenes=$(dirname "$program")/../share/lookback/resources/scenes
  cp "$scenes/Boot.json" "$work/Boot.json.kept"
  echo "not a scene" >"$scenes/Boot.json"
  (cd "$work/elsewhere-$name" && env -u LOOKBACK_RESOURCES "$program" script "$source/examples/boot.txt" \
    --trace - >"$work/$name.spoilt" 2>&1)
  grep -q "share/lookback/resources/scenes/Boot.json" "$work/$name.spoilt" ||
    fail "$name: the program did not read the resources installed beside it"
  cp "$work/Boot.json.kept" "$scenes/Boot.json"
}

# The files every installed game has, under a prefix.
check_tree() {
  local root=$1 name=$2
  local id=org.lookback.lookback
  for f in bin/lookback share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/lookback/resources/scenes; do
    [ -e "$root/$f" ] || fail "$name: $f is missing"
  done
  for size in 16 24 32 48 64 128 256 512; do
    local png="$root/share/icons/hicolor/${size}x${size}/apps/$id.png"
    if [ ! -s "$png" ]; then
      fail "$name: no ${size}x${size} icon"
    elif ! file "$png" | grep -q "$size x $size"; then
      fail "$name: the ${size}x${size} icon is $(file -b "$png")"
    fi
  done
  if find "$root/share/lookback" \( -name CMakeFiles -o -name Makefile -o -name '*.cmake' \) | grep -q .; then
    fail "$name: build files among the resources"
  fi
  desktop-file-validate "$root/share/applications/$id.desktop" || fail "$name: the desktop entry does not validate"
  appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" >"$work/as.log" 2>&1 ||
    { fail "$name: the AppStream metadata does not validate"; cat "$work/as.log"; }
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install failed"
check_tree "$work/prefix" "install tree"
plays_boot "$work/prefix/bin/lookback" "install tree"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { fail "cpack -G DEB failed"; cat "$work/cpack.log"; }
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  fail "no package made"
else
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "package depends: $depends"
  # The libraries the program is linked with, each as the package Debian ships it in (one look
  # into dpkg's lists for all of them).
  paths=()
  for lib in $(readelf -d "$build/app/lookback" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')
    # Debian keeps some libraries' names under /lib, some under /usr/lib: every spelling is asked.
    [ -n "$path" ] && paths+=("$path" "$(readlink -f "$path")" "/usr${path#/usr}" "${path#/usr}")
  done
  [ ${#paths[@]} -gt 0 ] || fail "no library of the program found"
  named=$(tr "," "\n" <<<"$depends" | sed 's/^ *//; s/ .*//')
  owners=$(dpkg -S "${paths[@]}" 2>/dev/null | cut -d: -f1 | sort -u)
  grep -qxF libc6 <<<"$owners" || fail "the C library's package was not found"
  for pkg in $owners; do
    grep -qxF "$pkg" <<<"$named" || fail "the package does not depend on $pkg, whose library the program links"
  done
  for font in fonts-dejavu-core fonts-wqy-microhei; do
    grep -q "$font" <<<"$depends" || fail "the package does not depend on $font"
  done
  # The package holds what the install tree holds, under /usr.
  (cd "$work/prefix" && find . -type f | sort) >"$work/tree.files"
  dpkg-deb -x "$deb" "$work/root"
  (cd "$work/root/usr" && find . -type f | sort) >"$work/package.files"
  cmp -s "$work/tree.files" "$work/package.files" ||
    { fail "the package's files are not the install tree's:"; diff "$work/tree.files" "$work/package.files" | head -20; }
  check_tree "$work/root/usr" "package"
  plays_boot "$work/root/usr/bin/lookback" "package"
fi

[ "$failures" -eq 0 ] && echo "install tree and package: all checks hold"
exit $((failures > 0))
