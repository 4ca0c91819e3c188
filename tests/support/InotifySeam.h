// A seam at the C library for the tests of this executable: the library's inotify_init1
// resolves to the definition in InotifySeam.cpp, which passes the call on to the kernel
// unless a test has it fail, as a spent instance limit would.
#ifndef TESTS_SUPPORT_INOTIFY_SEAM_H
#define TESTS_SUPPORT_INOTIFY_SEAM_H

namespace inotifyseam {

// From now on every inotify_init1 of this process fails with error (0: none fails).
void failSetup(int error);

}  // namespace inotifyseam

#endif
