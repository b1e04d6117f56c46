#!/usr/bin/env bash
# GLEW for the Windows build, from the distribution's own "glew" source
# package: no other download, and nothing of it in the repository.
#
#   scripts/build-glew-mingw.sh DEST
#
# Unpacks the source into DEST (once; a second run finds it there) and prints
# the source folder (the one holding src/glew.c and include/GL/glew.h) as its
# last line. scripts/test-windows.sh runs it with the Windows build's other
# packages, into build-windows/glew-source, where configuring finds it; the
# build compiles src/glew.c itself, as a static library with the Windows
# toolchain's flags (cmake/GlewMingw.cmake).
#
# apt only fetches source packages from 'deb-src' entries. When it has none
# for glew, this adds them: a copy of each of the machine's own binary package
# entries with the type changed, so that the same archive and suites serve the
# source. Needs root for that step (as CI runs).
set -euo pipefail

dest=${1:?usage: $0 DEST}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

find_source() {
  local dir
  for dir in "$dest"/glew-*/; do
    if [ -f "$dir/src/glew.c" ] && [ -f "$dir/include/GL/glew.h" ]; then
      printf '%s\n' "${dir%/}"
      return 0
    fi
  done
  return 1
}

if found=$(find_source); then
  printf '%s\n' "$found"
  exit 0
fi

src_list=/etc/apt/sources.list.d/vyr-deb-src.sources

# Writes deb-src stanzas derived from the existing deb822 and one-line entries.
write_deb_src_entries() {
  local tmp
  tmp=$(mktemp)
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
    # deb822: stanzas are separated by blank lines; keep those of type deb,
    # retype them, and drop comments.
    awk '
      function flush() {
        if (n > 0 && isdeb) { for (i = 1; i <= n; i++) print lines[i]; print "" }
        n = 0; isdeb = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      /^Types:/ {
        if ($0 ~ /(^|[[:space:]])deb([[:space:]]|$)/) isdeb = 1
        lines[++n] = "Types: deb-src"; next
      }
      /^Enabled:[[:space:]]*no/ { isdeb = 0 }
      { lines[++n] = $0 }
      END { flush() }
    ' "$f" >>"$tmp"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # One-line form: "deb [options] URI suite components" becomes a stanza.
    awk '
      $1 != "deb" { next }
      {
        i = 2; opts = ""
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
        uri = $i; suite = $(i + 1); comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
        print "Types: deb-src"; print "URIs: " uri; print "Suites: " suite
        if (comps != "") print "Components: " comps
        if (match(opts, /signed-by=[^] ]+/)) print "Signed-By: " substr(opts, RSTART + 10, RLENGTH - 10)
        print ""
      }
    ' "$f" >>"$tmp"
  done
  if [ ! -s "$tmp" ]; then
    rm -f "$tmp"
    echo "build-glew-mingw: no apt 'deb' entries found to derive 'deb-src' entries from" >&2
    return 1
  fi
  install -m 0644 "$tmp" "$src_list"
  rm -f "$tmp"
}

if ! apt-cache showsrc glew 2>/dev/null | grep -q '^Package: glew'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "build-glew-mingw: apt knows no 'glew' source package; run once as root to add deb-src entries" >&2
    exit 1
  fi
  echo "build-glew-mingw: adding deb-src entries in $src_list" >&2
  write_deb_src_entries
  apt-get update -qq >&2
fi

# apt-get source unpacks with dpkg-source, which comes with dpkg-dev.
if ! command -v dpkg-source >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends dpkg-dev >&2
fi

work=$(mktemp -d "$dest/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt downloads as its own unprivileged user when it can write the folder.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$work"
fi
(cd "$work" && apt-get source -qq glew >&2)
for dir in "$work"/glew-*/; do
  [ -f "$dir/src/glew.c" ] || continue
  rm -rf "${dest:?}/$(basename "$dir")"
  mv "$dir" "$dest/"
done

if ! found=$(find_source); then
  echo "build-glew-mingw: the glew source package has no src/glew.c and include/GL/glew.h" >&2
  exit 1
fi
printf '%s\n' "$found"
