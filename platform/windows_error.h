// Windows only: the errno value closest to a Windows error code
// (GetLastError()), so that messages give the same reasons as on POSIX.
#pragma once

namespace platform {

int errno_of(unsigned long error);

}  // namespace platform
