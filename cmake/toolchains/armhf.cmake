# Debian's arm-linux-gnueabihf cross compiler (crossbuild-essential-armhf) with the
# dependencies' armhf builds installed as multiarch packages (dpkg --add-architecture armhf).
# Programs of the build run under qemu-user; "-L /" lets the ARM loader find the multiarch
# libraries (its own /usr/arm-linux-gnueabihf copy of libc is older and breaks threads).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Libraries, CMake packages and pkg-config files come from the multiarch directories.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")

find_program(SENSOR_QEMU_ARM qemu-arm)
if(SENSOR_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SENSOR_QEMU_ARM} -L /)
endif()
