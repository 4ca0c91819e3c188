#!/usr/bin/env bash
# The installed tree and the Debian packages of one build, as a consumer meets them:
#   install_test.sh <build dir> <source dir> <work dir> <Debian arch> <version> <toolchain|-> [emulator...]
# Installs the build, checks the tree (versioned shared object, SONAME, no RUNPATH, public
# headers only), builds the example host against it through the CMake package and through
# pkg-config and runs it, checks that asking for the next major version fails at configure
# time, then makes the packages with CPack and checks their contents.
set -euo pipefail
build=$1 src=$2 work=$3 arch=$4 version=$5 toolchain=$6
shift 6
emulator=("$@")
major=${version%%.*}

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

case $arch in
  armhf) triplet=arm-linux-gnueabihf elf="ELF 32-bit LSB shared object, ARM" ;;
  amd64) triplet=x86_64-linux-gnu elf="ELF 64-bit LSB shared object, x86-64" ;;
  *) fail "no expectations for architecture $arch" ;;
esac
cross=()
[ "$toolchain" != "-" ] && cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")

rm -rf "$work"
mkdir -p "$work"
prefix=$work/stage/usr
libdir=$prefix/lib/$triplet

# What the two packages hold, apart from the API reference (under html/).
runtime_files="usr/lib/$triplet/libsensordll.so.$major
usr/lib/$triplet/libsensordll.so.$version
usr/share/doc/libsensordll$major/copyright"
dev_files="usr/include/sensordll/ISensorController.h
usr/include/sensordll/KvRuntimeError.h
usr/include/sensordll/SafePointer.h
usr/include/sensordll/SensorExport.h
usr/include/sensordll/SensorEvents.h
usr/include/sensordll/SensorKeyTable.h
usr/include/sensordll/SensorKeyVal.h
usr/include/sensordll/SensorParamFile.h
usr/include/sensordll/SensorTypes.h
usr/include/sensordll/SensorVersion.h
usr/include/sensordll/framework/GThread.h
usr/include/sensordll/framework/KvMutex.h
usr/include/sensordll/framework/KvTypes.h
usr/include/sensordll/framework/MachineInfo.h
usr/include/sensordll/framework/ModuleConfigure.h
usr/include/sensordll/framework/RefCount.h
usr/include/sensordll/framework/SensorZoomFocusParam.h
usr/include/sensordll/framework/VideoStream.h
usr/include/sensordll/function.h
usr/lib/$triplet/cmake/sensordll/sensordllConfig.cmake
usr/lib/$triplet/cmake/sensordll/sensordllConfigVersion.cmake
usr/lib/$triplet/cmake/sensordll/sensordllTargets-relwithdebinfo.cmake
usr/lib/$triplet/cmake/sensordll/sensordllTargets.cmake
usr/lib/$triplet/libsensordll.so
usr/lib/$triplet/pkgconfig/sensordll.pc
usr/share/doc/libsensordll-dev/CHANGELOG.md
usr/share/doc/libsensordll-dev/copyright"
sim_files="usr/lib/$triplet/cmake/sensordll/sensordllSimTargets-relwithdebinfo.cmake
usr/lib/$triplet/cmake/sensordll/sensordllSimTargets.cmake
usr/lib/$triplet/libiasim.so
usr/lib/$triplet/libkvframework.so
usr/lib/$triplet/pkgconfig/sensordll-sim.pc"

# Files and links under a directory, relative, without the API reference.
listing() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | grep -v '/html/' | LC_ALL=C sort); }
same() {  # name expected actual
  if [ "$2" != "$3" ]; then
    diff <(echo "$2") <(echo "$3") >&2 || true
    fail "$1 differs from what is expected (< expected, > found)"
  fi
}

step "install"
for component in runtime dev sim; do
  cmake --install "$build" --prefix "$prefix" --component "$component" > /dev/null
done
same "installed tree" "$(printf '%s\n' "$runtime_files" "$dev_files" "$sim_files" | LC_ALL=C sort)" \
  "$(listing "$work/stage")"
[ -f "$prefix/share/doc/libsensordll-dev/html/index.html" ] || fail "no API reference installed"

step "shared object"
so=$libdir/libsensordll.so.$version
[ "$(readlink "$libdir/libsensordll.so.$major")" = "libsensordll.so.$version" ] || fail "libsensordll.so.$major is not a link to the versioned file"
[ "$(readlink "$libdir/libsensordll.so")" = "libsensordll.so.$major" ] || fail "the development link does not name the SONAME"
file -L "$so" | grep -q "$elf" || fail "$(file -L "$so") is not '$elf'"
dynamic=$(readelf -d "$so")
echo "$dynamic" | grep -q "Library soname: \[libsensordll.so.$major\]" || fail "SONAME is not libsensordll.so.$major"
if echo "$dynamic" | grep -Eq "RPATH|RUNPATH"; then fail "the installed library carries a run path"; fi
if echo "$dynamic" | grep -Eq "libkvframework|libiasim"; then fail "the library names the stand-in platform"; fi

# A copy of the sample camera file system for the example host to run on.
mkdir -p "$work/root"
cp -r "$src/data/rootfs/." "$work/root/"
run_host() {  # binary
  SENSOR_ROOT=$work/root LD_LIBRARY_PATH=$libdir "${emulator[@]}" "$1"
}

step "example host through find_package"
cmake -S "$src/examples/host" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" "${cross[@]}" > "$work/host-cmake.log" 2>&1 \
  || { cat "$work/host-cmake.log"; fail "configuring the example host against the installed package"; }
cmake --build "$work/host-cmake" > "$work/host-cmake-build.log" 2>&1 \
  || { cat "$work/host-cmake-build.log"; fail "building the example host"; }
file "$work/host-cmake/sensor-host" | grep -q "${elf%%shared object*}" || fail "the example host is not built for $arch"
run_host "$work/host-cmake/sensor-host" || fail "the example host (CMake package) failed"

step "example host through pkg-config"
PKG_CONFIG_PATH=$libdir/pkgconfig cmake -S "$src/examples/host" -B "$work/host-pc" -DHOST_USE_PKGCONFIG=ON "${cross[@]}" \
  > "$work/host-pc.log" 2>&1 || { cat "$work/host-pc.log"; fail "configuring the example host through pkg-config"; }
cmake --build "$work/host-pc" > "$work/host-pc-build.log" 2>&1 \
  || { cat "$work/host-pc-build.log"; fail "building the example host through pkg-config"; }
run_host "$work/host-pc/sensor-host" || fail "the example host (pkg-config) failed"

step "a host asking for version $((major + 1)) fails at configure time"
if cmake -S "$src/examples/host" -B "$work/host-next" -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SENSORDLL_VERSION=$((major + 1)) \
  "${cross[@]}" > "$work/host-next.log" 2>&1; then
  fail "find_package(sensordll $((major + 1))) succeeded against $version"
fi
grep -q "compatible with requested version \"$((major + 1))\"" "$work/host-next.log" \
  || { cat "$work/host-next.log"; fail "no version message from CMake"; }

step "Debian packages"
(cd "$build" && cpack --config CPackConfig.cmake -B "$work/packages") > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }
check_package() {  # package expected-files
  local deb=$work/packages/${1}_${version}_${arch}.deb
  [ -f "$deb" ] || { ls "$work/packages" >&2; fail "no package $deb"; }
  [ "$(dpkg-deb -f "$deb" Package)" = "$1" ] || fail "$deb: wrong package name"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: wrong architecture"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: wrong version"
  same "contents of $1" "$2" \
    "$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | grep -v '/html/' | LC_ALL=C sort)"
}
check_package "libsensordll$major" "$runtime_files"
check_package libsensordll-dev "$(echo "$dev_files" | LC_ALL=C sort)"
dev_contents=$(dpkg-deb --contents "$work/packages/libsensordll-dev_${version}_${arch}.deb")
echo "$dev_contents" | grep -q '/html/index.html$' || fail "the -dev package lacks the API reference"
dpkg-deb -f "$work/packages/libsensordll-dev_${version}_${arch}.deb" Depends | grep -q "libsensordll$major (= $version)" \
  || fail "the -dev package does not depend on its runtime package"

echo "install test passed ($arch)"
