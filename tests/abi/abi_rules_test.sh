#!/usr/bin/env bash
# The verdicts of abi/abi.sh on a miniature library (fixture/): each variant is compared
# with the plain build as the ABI check compares libsensordll with its baseline.
#   abi_rules_test.sh <abi.sh> <work dir> <C++ compiler>
set -euo pipefail
abi=$1 work=$2 cxx=$3
fixture=$(cd "$(dirname "$0")" && pwd)/fixture

fail() { printf 'FAIL: %b\n' "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
# build <variant> <SONAME major> [defines...]: the variant's library and its dump, made
# from the source tree $tree in the build directory $out.
tree=$fixture out=$work
build() {
  local name=$1 major=$2
  shift 2
  "$cxx" -g -O2 -fPIC -shared -fvisibility=hidden -I"$tree/include" "$@" \
    -Wl,-soname,libfixture.so."$major" -o "$out/$name.so" "$tree/src/fixture.cpp"
  bash "$abi" dump "$out/$name.so" "$tree" "$out" "$tree/include" "$out/$name.abi"
}

# The same dump from trees elsewhere: abidw orders declarations by their files' paths,
# so one copy lies before /usr/include and one after it.
moved=()
trap 'rm -rf "${moved[@]}"' EXIT
for parent in /tmp /var/tmp; do
  moved+=("$(mktemp -d "$parent/abi-rules.XXXXXX")")
  cp -r "$fixture" "${moved[-1]}/tree"
  mkdir "${moved[-1]}/build"
  tree=${moved[-1]}/tree out=${moved[-1]}/build build baseline 1
done
cmp "${moved[0]}/build/baseline.abi" "${moved[1]}/build/baseline.abi" \
  || fail "the dump depends on the tree's place: diff ${moved[0]}/build/baseline.abi ${moved[1]}/build/baseline.abi"
echo "ok: the same dump from /tmp and /var/tmp"

build baseline 1
# variant | SONAME major | defines | exit status | what the verdict says
cases=(
  "same|1||0|matches the baseline"
  "added function|1|-DFIXTURE_ADDED|0|additions only"
  "private type grown|1|-DFIXTURE_DETAIL_FIELD|0|matches the baseline"
  "private member added|1|-DFIXTURE_MEMBER|1|an existing function or variable of libfixture.so.1 changed"
  "function removed|1|-DFIXTURE_REMOVED|1|incompatible ABI change"
  "new SONAME|2||1|SONAME is libfixture.so.2, the baseline's libfixture.so.1"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name major defines want_status want_text <<< "$c"
  # shellcheck disable=SC2086  # no define, or one
  build "${name// /-}" "$major" $defines
  status=0
  verdict=$(bash "$abi" compare "$work/baseline.abi" "$work/${name// /-}.abi" 2>&1) || status=$?
  if [ "$status" != "$want_status" ] || ! grep -qF "$want_text" <<< "$verdict"; then
    fail "$name: exit status $status, expected $want_status and '$want_text':\n$verdict"
  fi
  echo "ok: $name"
done
