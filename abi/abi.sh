#!/usr/bin/env bash
# The ABI of a built shared library against its committed baseline:
#   abi.sh check|update <library> <source dir> <build dir> <headers dir> <baseline> <work dir>
#                       <components> <class>
# <headers dir> is where the public headers install, relative to the prefix: the build's
# install components (<components>, separated by commas: those holding the library's
# headers and the headers they include) are staged in <work dir>, and abidw keeps only the
# types declared there. <class> is a class of the library's API whose layout the dump must
# hold (the proof that the library carries debug information).
#
# check   fails on an incompatible change (abidiff: a function or variable removed), on
#         any change to an existing function or variable (a type's size, layout or
#         members; abidiff reports these without calling them incompatible, and a host
#         built against the baseline would break on most of them), and when the SONAME
#         is not the baseline's (a new major version starts a new baseline). Added
#         functions and variables are reported and pass.
# update  writes the baseline from the library.
#
# The steps on their own, for any library and headers:
#   abi.sh dump <library> <source dir> <build dir> <headers dir> <abixml> [<class>]
#   (<class> ISensorController unless given)
#   abi.sh compare <baseline abixml> <abixml>
#
# A dump does not depend on where the tree is: the library's debug information is
# rewritten to fixed source and build paths first (abidw orders declarations by their
# files' paths), and no path, location or DT_NEEDED entry is written. It does depend on
# the compiler and its standard library, whose types the API uses (std::string,
# std::vector): the baseline is made with the toolchain of the Makefile's packages.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
regenerate="make abi-baseline"

# dump <library> <source dir> <build dir> <headers dir> <abixml> [<class>]: the library's
# ABI with the types of the headers in <headers dir> only.
dump() {
  local library=$1 src=$2 build=$3 headers=$4 out=$5 class=${6:-ISensorController}
  compgen -G "$headers/*.h" > /dev/null \
    || fail "no header in $headers: SENSOR_ABI_HEADERS_DIR (abi/CMakeLists.txt) must name the installed public headers"
  local copy=$out.so
  cp "$library" "$copy"
  # The build directory first: it may lie inside the source directory.
  debugedit --base-dir="$build" --dest-dir=/sensordll-build "$copy"
  debugedit --base-dir="$src" --dest-dir=/sensordll "$copy"
  abidw --headers-dir "$headers" --drop-private-types --no-corpus-path --no-comp-dir-path \
    --no-show-locs --short-locs --no-elf-needed --type-id-style hash --out-file "$out" "$copy"
  rm -f "$copy"
  # Without debug information abidw writes the symbols alone, and nothing would compare.
  grep -q "<class-decl name='$class' size-in-bits=" "$out" \
    || fail "$out holds no layout of $class: the library has no debug information, or $class is not among the headers"
}

soname() { sed -n "1s/^<abi-corpus [^>]*soname='\([^']*\)'.*/\1/p" "$1"; }

# compare <baseline> <abixml>: the verdict, with abidiff's report.
compare() {
  local baseline=$1 fresh=$2
  local was now status=0 rest=0
  was=$(soname "$baseline") now=$(soname "$fresh")
  [ "$was" = "$now" ] || fail "the library's SONAME is $now, the baseline's $was: a new major version starts a new baseline; $regenerate"
  abidiff --no-default-suppression "$baseline" "$fresh" || status=$?
  (( status & 3 )) && fail "abidiff could not compare (exit status $status)"
  (( status & 8 )) && fail "incompatible ABI change in $now: restore the interface, or raise the major version in CMakeLists.txt and $regenerate"
  if (( status & 4 )); then
    # The same comparison without the additions: whatever remains changed an existing interface.
    abidiff --no-default-suppression --no-added-syms "$baseline" "$fresh" > /dev/null || rest=$?
    (( rest & 3 )) && fail "abidiff could not compare (exit status $rest)"
    (( rest & 4 )) && fail "an existing function or variable of $now changed (the report above): keep its types as they are, or raise the major version in CMakeLists.txt and $regenerate"
    echo "ABI of $now: additions only, compatible (passes); the baseline takes them in with $regenerate"
  else
    echo "ABI of $now matches the baseline"
  fi
}

# The library's dump, from its build's public headers as installed.
dump_installed() {  # <library> <source dir> <build dir> <headers dir> <work dir> <abixml> <components> <class>
  local stage=$5/stage component
  rm -rf "$stage"
  mkdir -p "$5"
  : > "$5/stage.log"
  for component in ${7//,/ }; do
    cmake --install "$3" --component "$component" --prefix "$stage" >> "$5/stage.log" \
      || { cat "$5/stage.log"; fail "staging the public headers ($component)"; }
  done
  dump "$1" "$2" "$3" "$stage/$4" "$6" "$8"
}

mode=${1:-}
case $mode in
  check | update)
    library=$2 src=$3 build=$4 headers_rel=$5 baseline=$6 work=$7 components=$8 class=$9
    regenerate="make abi-baseline (or cmake --build $build --target abi-baseline), then commit ${baseline#"$src"/}"
    if [ "$mode" = check ] && [ ! -f "$baseline" ]; then fail "no baseline $baseline: $regenerate"; fi
    dump_installed "$library" "$src" "$build" "$headers_rel" "$work" "$work/fresh.abi" "$components" "$class"
    if [ "$mode" = check ]; then
      compare "$baseline" "$work/fresh.abi"
    else
      cp "$work/fresh.abi" "$baseline"
      echo "written $baseline ($(soname "$baseline")); commit it"
    fi
    ;;
  dump) dump "$2" "$3" "$4" "$5" "$6" "${7:-}" ;;
  compare) compare "$2" "$3" ;;
  *) fail "usage: abi.sh check|update|dump|compare ... (see the head of abi.sh)" ;;
esac
