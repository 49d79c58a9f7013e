/*
 * Writes and checks the "FD:DEVICE:INODE" names of handed-down descriptors: descriptor_reference
 * builds one from fstat, and named_descriptor accepts a descriptor only when fstat still reports
 * that device, inode and kind.
 */
#include "base/named_descriptor.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace ombu {

std::string descriptor_reference(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) return {};
    return std::to_string(fd) + ':' +
           std::to_string(static_cast<unsigned long long>(status.st_dev)) + ':' +
           std::to_string(static_cast<unsigned long long>(status.st_ino));
}

int named_descriptor(const char* reference, mode_t kind) {
    const char* text = reference;
    if (text == nullptr) return -1;
    int fd = -1;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char end = 0;
    // The trailing %c catches text after the inode: "5:2049:77x" converts four items and is
    // refused.
    if (std::sscanf(text, "%d:%llu:%llu%c", &fd, &device, &inode, &end) != 3 || fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || (status.st_mode & S_IFMT) != kind ||
        static_cast<unsigned long long>(status.st_dev) != device ||
        static_cast<unsigned long long>(status.st_ino) != inode) {
        return -1;
    }
    return fd;
}

}  // namespace ombu
