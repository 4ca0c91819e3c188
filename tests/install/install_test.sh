#!/usr/bin/env bash
# The installed tree and the Debian packages of one build, as an integrator meets them:
#   install_test.sh <build dir> <source dir> <work dir> <Debian arch> <version> <package version>
#                   <toolchain|-> <native build dir|-> [emulator...]
# Installs the build's components and checks the tree (versioned shared objects, SONAME,
# no RUNPATH, public headers only and all of them in include/sensordll/, each compiling
# on its own, no file-fault hook in the stand-in framework), builds the example host
# against it and runs it, and checks that asking for the next major version fails at
# configure time. Then makes the packages and checks them as a distribution would: names,
# versions, Multi-Arch, contents, stripped objects with their -dbgsym packages (and no
# file-fault hook), computed dependencies, symbols and shlibs files, the ldconfig
# trigger, lintian. Installs them with dpkg into a scratch root (a cross build's beside
# the packages of the native build dir, when given), builds the example host from the
# installed packages alone (CMake and pkg-config) and runs it, likewise a host of the
# ONVIF endpoint (CMake and pkg-config, linked with --as-needed), and checks the
# dependency a package built against them gets. A native build also checks the project as a
# subproject of another build, a cross build that its default configure leaves out what
# it cannot build.
set -euo pipefail
build=$1 src=$2 work=$3 arch=$4 version=$5 pkgversion=$6 toolchain=$7 native_build=$8
shift 8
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
binutils_prefix=""
[ "$toolchain" != "-" ] && binutils_prefix=$triplet-

rm -rf "$work"
mkdir -p "$work"
prefix=$work/stage/usr
libdir=$prefix/lib/$triplet

# The packages, named after the SONAME's version, and the install component of each.
runtime_pkg=libsensordll$major dev_pkg=libsensordll-dev doc_pkg=libsensordll-doc
sim_pkg=libsensordll-sim$major simdev_pkg=libsensordll-sim-dev
onvif_pkg=libsensordll-onvif$major onvifdev_pkg=libsensordll-onvif-dev
declare -A component_of=([$runtime_pkg]=runtime [$dev_pkg]=dev [$doc_pkg]=doc [$sim_pkg]=sim [$simdev_pkg]=sim_dev
  [$onvif_pkg]=onvif [$onvifdev_pkg]=onvif_dev)

# What each component installs, apart from the API reference (under html/).
declare -A files
files[runtime]="usr/lib/$triplet/libsensordll.so.$major
usr/lib/$triplet/libsensordll.so.$version"
files[dev]="usr/include/sensordll/ISensorController.h
usr/include/sensordll/KvRuntimeError.h
usr/include/sensordll/SafePointer.h
usr/include/sensordll/SensorDebug.h
usr/include/sensordll/SensorEvents.h
usr/include/sensordll/SensorExport.h
usr/include/sensordll/SensorKeyTable.h
usr/include/sensordll/SensorKeyVal.h
usr/include/sensordll/SensorParamFile.h
usr/include/sensordll/SensorStyle.h
usr/include/sensordll/SensorSysConf.h
usr/include/sensordll/SensorTypes.h
usr/include/sensordll/SensorVerdict.h
usr/include/sensordll/SensorVersion.h
usr/include/sensordll/platform/GThread.h
usr/include/sensordll/platform/KvMutex.h
usr/include/sensordll/platform/KvTypes.h
usr/include/sensordll/platform/MachineInfo.h
usr/include/sensordll/platform/ModuleConfigure.h
usr/include/sensordll/platform/RefCount.h
usr/include/sensordll/platform/SensorZoomFocusParam.h
usr/include/sensordll/platform/VideoStream.h
usr/include/sensordll/platform/ia_ioctrl.h
usr/include/sensordll/function.h
usr/lib/$triplet/cmake/sensordll/sensordllConfig.cmake
usr/lib/$triplet/cmake/sensordll/sensordllConfigVersion.cmake
usr/lib/$triplet/cmake/sensordll/sensordllTargets-relwithdebinfo.cmake
usr/lib/$triplet/cmake/sensordll/sensordllTargets.cmake
usr/lib/$triplet/libsensordll.so
usr/lib/$triplet/pkgconfig/sensordll.pc
usr/lib/$triplet/sensordll/sensordll-compliance"
files[doc]=""
files[sim]="usr/lib/$triplet/libiasim.so.$major
usr/lib/$triplet/libiasim.so.$version
usr/lib/$triplet/libkvframework.so.$major
usr/lib/$triplet/libkvframework.so.$version"
files[sim_dev]="usr/include/sensordll/platform/KvFile.h
usr/include/sensordll/platform/KvLogger.h
usr/include/sensordll/platform/KvTime.h
usr/include/sensordll/platform/StringHandler.h
usr/include/sensordll/sim/IaSim.h
usr/include/sensordll/sim/SimClock.h
usr/lib/$triplet/cmake/sensordll/sensordllSimTargets-relwithdebinfo.cmake
usr/lib/$triplet/cmake/sensordll/sensordllSimTargets.cmake
usr/lib/$triplet/libiasim.so
usr/lib/$triplet/libkvframework.so
usr/lib/$triplet/pkgconfig/sensordll-sim.pc"
files[onvif]="usr/lib/$triplet/libsensordll_onvif.so.$major
usr/lib/$triplet/libsensordll_onvif.so.$version"
files[onvif_dev]="usr/include/sensordll/OnvifDiscovery.h
usr/include/sensordll/OnvifEndpoint.h
usr/include/sensordll/OnvifExport.h
usr/include/sensordll/OnvifImaging.h
usr/lib/$triplet/cmake/sensordll/sensordllOnvifTargets-relwithdebinfo.cmake
usr/lib/$triplet/cmake/sensordll/sensordllOnvifTargets.cmake
usr/lib/$triplet/libsensordll_onvif.so
usr/lib/$triplet/pkgconfig/sensordll-onvif.pc"

# Files and links under a directory, relative, without the API reference.
listing() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||; \|/html/|d' | LC_ALL=C sort); }
sorted() { printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort; }
same() {  # name expected actual
  if [ "$2" != "$3" ]; then
    diff <(echo "$2") <(echo "$3") >&2 || true
    fail "$1 differs from what is expected (< expected, > found)"
  fi
}
quiet() {  # log command...: runs the command, shows its log only when it fails
  local log=$1
  shift
  "$@" > "$log" 2>&1 || { cat "$log" >&2; return 1; }
}

step "install"
for component in runtime dev doc sim sim_dev onvif onvif_dev; do
  cmake --install "$build" --prefix "$work/components/$component/usr" --component "$component" > /dev/null
  same "component $component" "$(sorted "${files[$component]}")" "$(listing "$work/components/$component")"
  mkdir -p "$work/stage"
  cp -a "$work/components/$component/." "$work/stage/"
done
[ -f "$prefix/share/doc/$doc_pkg/html/index.html" ] || fail "no API reference installed"
# Every header sits in the one namespaced folder, so that none meets a camera SDK's.
same "the installed include/" "sensordll" "$(ls -A "$prefix/include")"

step "every installed header compiles on its own, as <sensordll/...> from the package's include directory"
quiet "$work/headers.log" cmake -S "$src/tests/install/headers" -B "$work/headers" -DCMAKE_PREFIX_PATH="$prefix" "${cross[@]}" \
  || fail "configuring the header check against the installed tree"
quiet "$work/headers-build.log" cmake --build "$work/headers" || fail "an installed header does not compile on its own"

step "shared objects"
for lib in sensordll kvframework iasim sensordll_onvif; do
  so=$libdir/lib$lib.so.$version
  [ "$(readlink "$libdir/lib$lib.so.$major")" = "lib$lib.so.$version" ] || fail "lib$lib.so.$major is not a link to the versioned file"
  [ "$(readlink "$libdir/lib$lib.so")" = "lib$lib.so.$major" ] || fail "the development link of lib$lib does not name the SONAME"
  grep -q "$elf" <<< "$(file -L "$so")" || fail "$(file -L "$so") is not '$elf'"
  dynamic=$(readelf -d "$so")
  grep -q "Library soname: \[lib$lib.so.$major\]" <<< "$dynamic" || fail "the SONAME of lib$lib is not lib$lib.so.$major"
  if echo "$dynamic" | grep -Eq "RPATH|RUNPATH"; then fail "the installed lib$lib carries a run path"; fi
done
if readelf -d "$libdir/libsensordll.so.$version" | grep -Eq "libkvframework|libiasim"; then
  fail "the library names the stand-in platform"
fi

# The file-fault hook belongs to the tests' build of the framework only; the pattern is
# checked against that build, so that a renamed hook cannot slip past.
fault_hook=kvfilefaults::
exports() { "${binutils_prefix}nm" -DC --defined-only "$1"; }
no_fault_hook() {  # shared object
  if grep -q "$fault_hook" <<< "$(exports "$1")"; then fail "$1 exports the file-fault hook"; fi
}
grep -q "${fault_hook}setHook" <<< "$(exports "$build/sim/framework/libkvframework_testing.so")" \
  || fail "the tests' framework exports no ${fault_hook}setHook: the check below would see nothing"
no_fault_hook "$libdir/libkvframework.so.$version"
# Likewise the pipeline's misbehaviours, in its tests' build only.
ia_fault_hook=iasim::injectMisbehaviour
grep -q "$ia_fault_hook" <<< "$(exports "$build/sim/ia/libiasim_testing.so")" \
  || fail "the tests' pipeline exports no $ia_fault_hook: the check below would see nothing"
if grep -q "$ia_fault_hook" <<< "$(exports "$libdir/libiasim.so.$version")"; then fail "libiasim exports $ia_fault_hook"; fi

# A copy of the sample camera file system for the example host to run on.
mkdir -p "$work/root"
cp -r "$src/data/rootfs/." "$work/root/"
run_host() {  # library dir binary
  SENSOR_ROOT=$work/root LD_LIBRARY_PATH=$1 "${emulator[@]}" "$2"
}

step "example host through find_package"
quiet "$work/host-cmake.log" cmake -S "$src/examples/host" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" "${cross[@]}" \
  || fail "configuring the example host against the installed tree"
quiet "$work/host-cmake-build.log" cmake --build "$work/host-cmake" || fail "building the example host"
grep -q "${elf%%shared object*}" <<< "$(file "$work/host-cmake/sensor-host")" || fail "the example host is not built for $arch"
run_host "$libdir" "$work/host-cmake/sensor-host" || fail "the example host (CMake package) failed"

step "the example host refuses a missing camera file system"
for root in "" "$work/no-such-root"; do
  if out=$(SENSOR_ROOT=$root LD_LIBRARY_PATH=$libdir "${emulator[@]}" "$work/host-cmake/sensor-host" 2>&1); then
    fail "the example host ran with SENSOR_ROOT='$root': $out"
  fi
  grep -q "set SENSOR_ROOT to a copy of the sample file system" <<< "$out" || fail "no advice from the example host: $out"
done

step "a host asking for version $((major + 1)) fails at configure time"
if cmake -S "$src/examples/host" -B "$work/host-next" -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SENSORDLL_VERSION=$((major + 1)) \
  "${cross[@]}" > "$work/host-next.log" 2>&1; then
  fail "find_package(sensordll $((major + 1))) succeeded against $version"
fi
grep -q "compatible with requested version \"$((major + 1))\"" "$work/host-next.log" \
  || { cat "$work/host-next.log"; fail "no version message from CMake"; }

step "Debian packages"
packages=$work/packages
quiet "$work/packages.log" cmake -DOUT="$packages" -P "$build/DebianPackages.cmake" || fail "making the packages"
deb() { echo "$packages/${1}_${pkgversion}_${2:-$arch}.deb"; }
ctrl() { dpkg-deb --ctrl-tarfile "$(deb "$@")" | tar -xO "./$3" 2>/dev/null; }  # package arch member
expected=("$runtime_pkg" "$runtime_pkg-dbgsym" "$dev_pkg" "$dev_pkg-dbgsym" "$sim_pkg" "$sim_pkg-dbgsym" "$simdev_pkg"
  "$onvif_pkg" "$onvif_pkg-dbgsym" "$onvifdev_pkg")
[ "$toolchain" = "-" ] && expected+=("$doc_pkg")
found=$(cd "$packages" && ls -- *.deb | sed 's/_.*//' | LC_ALL=C sort)
same "the packages" "$(sorted "${expected[@]}")" "$found"

contents() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||; \|/html/|d' | LC_ALL=C sort; }
for pkg in $runtime_pkg $dev_pkg $sim_pkg $simdev_pkg $onvif_pkg $onvifdev_pkg $doc_pkg; do
  pkg_arch=$arch multiarch=same
  if [ "$pkg" = "$doc_pkg" ]; then
    [ "$toolchain" = "-" ] || continue
    pkg_arch=all multiarch=foreign
  fi
  file=$(deb $pkg $pkg_arch)
  for field in "Package=$pkg" "Version=$pkgversion" "Architecture=$pkg_arch" "Multi-Arch=$multiarch"; do
    [ "$(dpkg-deb -f "$file" "${field%%=*}")" = "${field#*=}" ] || fail "$pkg: ${field%%=*} is not ${field#*=}"
  done
  extra=(usr/share/doc/$pkg/changelog.gz usr/share/doc/$pkg/copyright)
  # The stand-ins' package says why lintian's fortify tag does not apply to it.
  if [ $pkg = $sim_pkg ]; then extra+=(usr/share/lintian/overrides/$pkg); fi
  same "contents of $pkg" "$(sorted "${files[${component_of[$pkg]}]}" "${extra[@]}")" "$(contents "$file")"
  # Maintainer scripts would run ldconfig by hand or need a chroot; none are needed.
  for script in preinst postinst prerm postrm; do
    if ctrl $pkg $pkg_arch $script > /dev/null; then fail "$pkg has a $script script"; fi
  done
done
if [ "$toolchain" = "-" ]; then
  grep -q "/html/index.html$" <<< "$(dpkg-deb --contents "$(deb $doc_pkg all)")" || fail "$doc_pkg lacks the API reference"
fi
grep -q "$runtime_pkg (= $pkgversion)" <<< "$(dpkg-deb -f "$(deb $dev_pkg)" Depends)" || fail "$dev_pkg does not depend on its runtime package"
grep -q "$sim_pkg (= $pkgversion)" <<< "$(dpkg-deb -f "$(deb $simdev_pkg)" Depends)" || fail "$simdev_pkg does not depend on $sim_pkg"
for dep in $onvif_pkg $dev_pkg; do
  grep -q "$dep (= $pkgversion)" <<< "$(dpkg-deb -f "$(deb $onvifdev_pkg)" Depends)" || fail "$onvifdev_pkg does not depend on $dep"
done

step "stripped shared objects, debug symbols in -dbgsym"
mkdir -p "$work/unpacked"
for pkg in $runtime_pkg $sim_pkg $onvif_pkg; do
  unpacked=$work/unpacked/$pkg
  dpkg-deb -R "$(deb $pkg)" "$unpacked"
  dbgsym=$(contents "$(deb $pkg-dbgsym)")
  for so in "$unpacked"/usr/lib/$triplet/*.so.$version; do
    if grep -q '\.debug_info' <<< "$("${binutils_prefix}readelf" -S "$so")"; then fail "$so is not stripped"; fi
    id=$("${binutils_prefix}readelf" -n "$so" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
    grep -qx "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<< "$dbgsym" || fail "$pkg-dbgsym lacks the debug file of $so"
  done
  [ "$(dpkg-deb -f "$(deb $pkg-dbgsym)" Multi-Arch)" = same ] || fail "$pkg-dbgsym is not Multi-Arch: same"
  # The debug information names the trees by fixed paths, not by where they were built.
  dpkg-deb -x "$(deb $pkg-dbgsym)" "$work/unpacked/$pkg-dbgsym"
  paths=$(find "$work/unpacked/$pkg-dbgsym" -name '*.debug' -exec "${binutils_prefix}readelf" -z \
    -p .debug_str -p .debug_line_str {} + 2> /dev/null | sed '/^File: /d')
  grep -q "/sensordll/" <<< "$paths" || fail "$pkg-dbgsym names no source file: the check below would see nothing"
  if grep -qF -e "$src" -e "$build" <<< "$paths"; then fail "$pkg-dbgsym names the build machine's paths ($src)"; fi
  # The ldconfig trigger, and a shlibs line at this version for each shared object.
  grep -qx "activate-noawait ldconfig" <<< "$(ctrl $pkg "" triggers)" || fail "$pkg does not activate the ldconfig trigger"
done
no_fault_hook "$work/unpacked/$sim_pkg/usr/lib/$triplet/libkvframework.so.$version"
shlibs_of_sim=$(ctrl $sim_pkg "" shlibs)
for lib in kvframework iasim; do
  grep -qx "lib$lib $major $sim_pkg (>= $pkgversion)" <<< "$shlibs_of_sim" || fail "$sim_pkg: no shlibs line for lib$lib"
done
grep -qx "libsensordll $major $runtime_pkg (>= $pkgversion)" <<< "$(ctrl $runtime_pkg "" shlibs)" || fail "$runtime_pkg: no shlibs line"
grep -qx "libsensordll_onvif $major $onvif_pkg (>= $pkgversion)" <<< "$(ctrl $onvif_pkg "" shlibs)" || fail "$onvif_pkg: no shlibs line"

step "the symbols files list what the shared objects export"
for entry in "$runtime_pkg sensor/libsensordll" "$onvif_pkg onvif/libsensordll_onvif"; do
  read -r pkg built <<< "$entry"
  exported=$("${binutils_prefix}nm" -D --defined-only "$build/$built.so.$version" | awk '{print $3}' | LC_ALL=C sort)
  symbols=$(ctrl $pkg "" symbols)
  same "symbols of $pkg" "$exported" \
    "$(sed -n 's/^ \([^@ ]*\)@Base '"$pkgversion"'$/\1/p' <<< "$symbols" | LC_ALL=C sort)"
  [ "$(head -1 <<< "$symbols")" = "${built##*/}.so.$major $pkg #MINVER#" ] || fail "the symbols file of $pkg does not open with its library"
done
so=$build/sensor/libsensordll.so.$version
# Every exported name is one the export list names (the class, a free function, a global).
patterns=$(sed -n 's/^ *"\{0,1\}\([^";{}]*\)"\{0,1\};$/\1/p' "$src/sensor/libsensordll.map" | grep -v '^\*$')
while read -r name; do
  matched=""
  while read -r pattern; do
    # shellcheck disable=SC2053  # the export list's patterns are globs
    [[ $name == $pattern ]] && { matched=1; break; }
  done <<< "$patterns"
  [ -n "$matched" ] || fail "$name is exported but the export list does not name it"
done < <("${binutils_prefix}nm" -DC --defined-only "$so" | cut -d' ' -f3-)

step "dependencies as dpkg-shlibdeps computes them"
shlibdeps() {  # dir binary: the shlibs:Depends dpkg-shlibdeps gives for the binary
  (cd "$1" && mkdir -p debian && touch debian/control &&
    DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${@:2}" 2> /dev/null | sed -n 's/^shlibs:Depends=//p')
}
for pkg in $runtime_pkg $sim_pkg $onvif_pkg; do
  computed=$(shlibdeps "$work/unpacked/$pkg" -l"$work/unpacked/$runtime_pkg/usr/lib/$triplet" \
    "$work/unpacked/$pkg"/usr/lib/$triplet/*.so.$version)
  [ -n "$computed" ] || fail "dpkg-shlibdeps computed nothing for $pkg"
  same "Depends of $pkg" "$computed" "$(dpkg-deb -f "$(deb $pkg)" Depends)"
done
for dep in "$runtime_pkg (>= $pkgversion)" libtinyxml2; do
  grep -q "$dep" <<< "$(dpkg-deb -f "$(deb $onvif_pkg)" Depends)" || fail "$onvif_pkg does not depend on $dep"
done

step "lintian"
lintian_out=$(lintian -I --pedantic --fail-on none "$packages"/*.deb 2>&1 | grep -v "running with root privileges" || true)
echo "$lintian_out"
if grep -q '^E: ' <<< "$lintian_out"; then fail "lintian reports errors"; fi
# The binaries are built as Debian hardens its own (dpkg-buildflags).
if grep -q ': hardening-' <<< "$lintian_out"; then fail "lintian finds binaries built without hardening"; fi
# Every warning lintian still gives is explained in the README.
for tag in $(echo "$lintian_out" | sed -n 's/^W: [^:]*: \([a-z0-9-]*\).*/\1/p' | sort -u); do
  grep -q "\`$tag\`" "$src/README.md" || fail "lintian warns '$tag', which the README does not explain"
done

step "dpkg -i into a scratch root"
# dpkg's own database in a scratch root, seeded with the status of the packages ours depend
# on and of libc-bin with its interest in the ldconfig trigger, so that dpkg checks every
# dependency and records the trigger as a real system would.
scratch=$work/scratch admin=$work/scratch/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/available"
debs=("$packages"/*.deb)
if [ "$native_build" != "-" ]; then
  quiet "$work/native-packages.log" cmake -DOUT="$work/native-packages" -P "$native_build/DebianPackages.cmake" \
    || fail "making the packages of $native_build"
  debs+=("$work/native-packages"/*.deb)
fi
ours=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | sort -u)
for foreign in $(for d in "${debs[@]}"; do dpkg-deb -f "$d" Architecture; done | sort -u); do
  [ "$foreign" = "$(dpkg --print-architecture)" ] || [ "$foreign" = all ] \
    || dpkg --admindir="$admin" --add-architecture "$foreign"
done
{ dpkg-query -s libc-bin; echo; } > "$admin/status"
echo "libc-bin" > "$admin/triggers/ldconfig"
for d in "${debs[@]}"; do
  deb_arch=$(dpkg-deb -f "$d" Architecture)
  dpkg-deb -f "$d" Depends | tr ',' '\n' | sed 's/(.*//; s/ //g; /^$/d' | while read -r dep; do
    grep -qx "$dep" <<< "$ours" && continue
    [ "$deb_arch" = all ] && echo "$dep" || echo "$dep:$deb_arch"
  done
done | sort -u > "$work/dependencies"
while read -r dep; do
  { dpkg-query -s "$dep" && echo; } >> "$admin/status" || fail "$dep, which the packages depend on, is not installed"
done < "$work/dependencies"
quiet "$work/dpkg.log" dpkg --instdir="$scratch" --admindir="$admin" --force-not-root --no-triggers -i "${debs[@]}" \
  || fail "dpkg -i of ${debs[*]##*/}"
for d in "${debs[@]}"; do
  name=$(dpkg-deb -f "$d" Package):$(dpkg-deb -f "$d" Architecture)
  [ "$(dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}' "${name%:all}")" = "ii " ] || fail "$name is not installed"
done
[ "$(dpkg-query --admindir="$admin" -W -f='${Triggers-Pending}' libc-bin | xargs)" = ldconfig ] \
  || fail "installing the packages did not trigger ldconfig"
[ -f "$scratch/usr/lib/$triplet/libsensordll.so.$major" ] || fail "no libsensordll.so.$major in the scratch root"

step "example host from the installed packages"
sysroot=$scratch/usr
quiet "$work/pkg-cmake.log" cmake -S "$src/examples/host" -B "$work/pkg-cmake" -DCMAKE_PREFIX_PATH="$sysroot" \
  -DCMAKE_SKIP_BUILD_RPATH=ON "${cross[@]}" || fail "configuring the example host against the packages"
quiet "$work/pkg-cmake-build.log" cmake --build "$work/pkg-cmake" || fail "building the example host against the packages"
run_host "$sysroot/lib/$triplet" "$work/pkg-cmake/sensor-host" || fail "the example host (packages, CMake) failed"
quiet "$work/pkg-pc.log" env PKG_CONFIG_PATH="$sysroot/lib/$triplet/pkgconfig" \
  cmake -S "$src/examples/host" -B "$work/pkg-pc" -DHOST_USE_PKGCONFIG=ON "${cross[@]}" \
  || fail "configuring the example host through pkg-config against the packages"
quiet "$work/pkg-pc-build.log" cmake --build "$work/pkg-pc" || fail "building the example host through pkg-config"
run_host "$sysroot/lib/$triplet" "$work/pkg-pc/sensor-host" || fail "the example host (packages, pkg-config) failed"
# A package of this host would depend on the library at this version or later.
consumer=$(shlibdeps "$work/unpacked" -l"$work/unpacked/$runtime_pkg/usr/lib/$triplet" \
  -l"$work/unpacked/$sim_pkg/usr/lib/$triplet" "$work/pkg-cmake/sensor-host")
for pkg in $runtime_pkg $sim_pkg; do
  grep -q "$pkg (>= $pkgversion)" <<< "$consumer" || fail "a host built against the packages gets '$consumer', not $pkg (>= $pkgversion)"
done

step "the compliance tool from the installed packages passes on a camera root and leaves it as it was"
tree() { (cd "$1" && find . -printf '%y %p\n' | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort); }
before=$(tree "$work/root")
LD_LIBRARY_PATH=$sysroot/lib/$triplet "${emulator[@]}" "$sysroot/lib/$triplet/sensordll/sensordll-compliance" \
  --root "$work/root" > "$work/compliance.log" 2>&1 || { cat "$work/compliance.log" >&2; fail "the installed sensordll-compliance failed"; }
grep -q " 0 failed, " "$work/compliance.log" || { cat "$work/compliance.log" >&2; fail "no closing line from sensordll-compliance"; }
same "the camera root after sensordll-compliance" "$before" "$(tree "$work/root")"

step "ONVIF host from the installed packages, linked with --as-needed (CMake and pkg-config)"
for how in cmake pc; do
  configure=(cmake -S "$src/tests/install/onvif" -B "$work/onvif-$how" "${cross[@]}")
  if [ $how = cmake ]; then
    configure+=(-DCMAKE_PREFIX_PATH="$sysroot" -DCMAKE_SKIP_BUILD_RPATH=ON)
  else
    configure=(env PKG_CONFIG_PATH="$sysroot/lib/$triplet/pkgconfig" "${configure[@]}" -DHOST_USE_PKGCONFIG=ON)
  fi
  quiet "$work/onvif-$how.log" "${configure[@]}" || fail "configuring the ONVIF host against the packages ($how)"
  quiet "$work/onvif-$how-build.log" cmake --build "$work/onvif-$how" || fail "building the ONVIF host against the packages ($how)"
  run_host "$sysroot/lib/$triplet" "$work/onvif-$how/onvif-host" || fail "the ONVIF host (packages, $how) failed"
done
consumer=$(shlibdeps "$work/unpacked" -l"$work/unpacked/$runtime_pkg/usr/lib/$triplet" \
  -l"$work/unpacked/$sim_pkg/usr/lib/$triplet" -l"$work/unpacked/$onvif_pkg/usr/lib/$triplet" "$work/onvif-cmake/onvif-host")
grep -q "$onvif_pkg (>= $pkgversion)" <<< "$consumer" || fail "the ONVIF host built against the packages gets '$consumer', not $onvif_pkg (>= $pkgversion)"

if [ "$toolchain" = "-" ]; then
  step "a subproject of another build gets the library and nothing else"
  parent=$work/parent
  quiet "$work/parent.log" cmake -S "$src/tests/install/parent" -B "$parent" -DSENSORDLL_SOURCE_DIR="$src" \
    || fail "configuring a parent project"
  targets=$(cmake --build "$parent" --target help)
  for target in docs sensor-sim sensor_sim_test bench_sensor simhost sensordll_static sensordll_onvif_static; do
    if grep -qx "\.\.\. $target" <<< "$targets"; then fail "the parent build has the target $target"; fi
  done
  grep -q 'CPACK_PACKAGE_NAME "camera_app"' "$parent/CPackConfig.cmake" || fail "the parent's CPack configuration is not its own"
  [ "$(cd "$parent" && ctest -N | sed -n 's/^Total Tests: //p')" = 0 ] || fail "the parent build has sensordll's tests"
  quiet "$work/parent-build.log" cmake --build "$parent" --parallel 4 || fail "building the parent project"
  cmake --install "$parent" --prefix "$work/parent-install" > /dev/null
  same "the parent's install" "bin/camera-app" "$(listing "$work/parent-install")"
  run_host "$parent/sensordll" "$parent/camera-app" || fail "the parent's host failed"
  run_host "$parent/sensordll" "$parent/camera-onvif" || fail "the parent's ONVIF host failed"
else
  step "a default cross build leaves out what it cannot build"
  quiet "$work/cross-default.log" cmake -S "$src" -B "$work/cross-default" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    || fail "configuring a default cross build"
  grep -q "Google Benchmark not found for .*: the benchmarks are left out" "$work/cross-default.log" \
    || fail "the default cross build does not say that it leaves the benchmarks out"
fi

echo "install test passed ($arch)"
