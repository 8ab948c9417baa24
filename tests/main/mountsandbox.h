#pragma once

#include <QByteArray>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Small file systems of the test's own (read-only, nearly full) where the system lets the process
// mount them: as root, in a private mount namespace that ends with the process. Permissions alone
// cannot make a save fail for root.
namespace mountsandbox {

inline bool& Available() {
    static bool available = false;
    return available;
}

// Call first thing in main, before any thread exists: the namespace can only be left single-threaded.
inline void Enter() {
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
        return;
    // Nothing mounted here may reach the rest of the system.
    Available() = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of the given size on dir.
inline bool MountTmpfs(const QString& dir, int kilobytes) {
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + 'k';
    return Available() && mount("tmpfs", dir.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) == 0;
}

inline bool RemountReadOnly(const QString& dir) {
    return mount("tmpfs", dir.toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

inline void Unmount(const QString& dir) {
    umount2(dir.toLocal8Bit().constData(), MNT_DETACH);
}

} // namespace mountsandbox
