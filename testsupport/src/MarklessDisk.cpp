/*
 * Mounts a ramfs as a place without user extended attributes, and gives it up when a probe cannot
 * confirm that.
 */
#include "telvtest/MarklessDisk.h"

#include <sys/xattr.h>

#include <cerrno>

namespace telvtest {

MarklessDisk::MarklessDisk()
    : ScratchMount("telvramfs", "ramfs", "mode=0755", "cannot mount a ramfs here (",
                   "; mounting needs the superuser): the saves on a file system without user extended "
                   "attributes are not tested") {
    // Only ENOTSUP or EOPNOTSUPP shows that attributes are missing; success or another error
    // refuses the mount.
    if (Mounted() && (::setxattr(Path().c_str(), "user.telv.probe", "1", 1, 0) == 0 ||
                      (errno != ENOTSUP && errno != EOPNOTSUPP)))
        Refuse("this kernel's ramfs keeps user extended attributes: no file system without them to test on");
}

}  // namespace telvtest
