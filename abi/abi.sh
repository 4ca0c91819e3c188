#!/usr/bin/env bash
# The ABI of the built libsensordll against its committed baseline:
#   abi.sh check|update <library> <source dir> <build dir> <headers dir> <baseline> <work dir>
# <headers dir> is where the public headers install, relative to the prefix: the build's
# dev component is staged in <work dir> and abidw keeps only the types declared there.
#
# check   fails on an incompatible change (abidiff: a function or variable removed), on
#         any change to an existing function or variable (a type's size, layout or
#         members; abidiff reports these without calling them incompatible, and a host
#         built against the baseline would break on most of them), and when the SONAME
#         is not the baseline's (a new major version starts a new baseline). Added
#         functions and variables are reported and pass.
# update  writes the baseline from the library.
#
# The dump does not depend on where the tree is: the library's debug information is
# rewritten to fixed source and build paths first (abidw orders declarations by their
# files' paths), and no path, location or DT_NEEDED entry is written. It does depend on
# the compiler and its standard library, whose types the API uses (std::string,
# std::vector): the baseline is made with the toolchain of the Makefile's packages.
set -euo pipefail
mode=$1 library=$2 src=$3 build=$4 headers_rel=$5 baseline=$6 work=$7

fail() { echo "FAIL: $*" >&2; exit 1; }
regenerate="make abi-baseline (or cmake --build $build --target abi-baseline), then commit ${baseline#"$src"/}"

# The ABI of the library as abixml in $1, with the types of the public headers only.
dump() {
  local stage=$work/stage copy=$work/${library##*/}
  rm -rf "$stage"
  cmake --install "$build" --component dev --prefix "$stage" > "$work/stage.log" \
    || { cat "$work/stage.log"; fail "staging the public headers"; }
  local headers=$stage/$headers_rel
  [ -f "$headers/ISensorController.h" ] \
    || fail "no ISensorController.h in $headers: SENSOR_ABI_HEADERS_DIR (abi/CMakeLists.txt) must name the installed public headers"
  cp "$library" "$copy"
  # The build directory first: it may lie inside the source directory.
  debugedit --base-dir="$build" --dest-dir=/sensordll-build "$copy"
  debugedit --base-dir="$src" --dest-dir=/sensordll "$copy"
  abidw --headers-dir "$headers" --drop-private-types --no-corpus-path --no-comp-dir-path \
    --no-show-locs --short-locs --no-elf-needed --type-id-style hash --out-file "$1" "$copy"
  # Without debug information abidw writes the symbols alone, and nothing would compare.
  grep -q "<class-decl name='ISensorController' size-in-bits=" "$1" \
    || fail "$1 holds no layout of ISensorController: the library has no debug information"
}

soname() { sed -n "1s/^<abi-corpus [^>]*soname='\([^']*\)'.*/\1/p" "$1"; }

mkdir -p "$work"
case $mode in
  update)
    dump "$work/fresh.abi"
    cp "$work/fresh.abi" "$baseline"
    echo "written $baseline ($(soname "$baseline")); commit it"
    ;;
  check)
    [ -f "$baseline" ] || fail "no baseline $baseline: $regenerate"
    dump "$work/fresh.abi"
    was=$(soname "$baseline") now=$(soname "$work/fresh.abi")
    [ "$was" = "$now" ] || fail "the library's SONAME is $now, the baseline's $was: a new major version starts a new baseline; $regenerate"
    status=0
    abidiff --no-default-suppression "$baseline" "$work/fresh.abi" > "$work/report.txt" || status=$?
    cat "$work/report.txt"
    (( status & 3 )) && fail "abidiff could not compare (exit status $status)"
    (( status & 8 )) && fail "incompatible ABI change in $now: restore the interface, or raise the major version in CMakeLists.txt and $regenerate"
    if (( status & 4 )); then
      # The same comparison without the additions: whatever remains changed an existing interface.
      rest=0
      abidiff --no-default-suppression --no-added-syms "$baseline" "$work/fresh.abi" > /dev/null || rest=$?
      (( rest & 3 )) && fail "abidiff could not compare (exit status $rest)"
      (( rest & 4 )) && fail "an existing function or variable of $now changed (the report above): keep its types as they are, or raise the major version in CMakeLists.txt and $regenerate"
      echo "ABI of $now: additions only, compatible (passes); the baseline takes them in with $regenerate"
    else
      echo "ABI of $now matches the baseline"
    fi
    ;;
  *) fail "mode must be check or update, not '$mode'" ;;
esac
