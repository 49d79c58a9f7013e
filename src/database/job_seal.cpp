#include "database/job_seal.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/file_status.hpp"
#include "base/file_system.hpp"
#include "base/write_lock.hpp"

namespace ombu {

namespace {

constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

bool parent_job_ended(int pending_fd) {
    const std::optional<struct stat> status = status_of(pending_fd);
    return status && job_ended(*status);
}

// Only the owner's bit counts: a sealed file has none, a new one has it.
bool job_ended(const struct stat& pending_status) {
    return pending_status.st_nlink == 0 || (pending_status.st_mode & S_IWUSR) == 0;
}

bool parent_job_left_unsealed(int pending_fd) {
    const std::optional<struct stat> status = status_of(pending_fd);
    return status && status->st_nlink == 0 && (status->st_mode & S_IWUSR) != 0;
}

bool open_to_records(int pending_fd) {
    const std::optional<struct stat> status = status_of(pending_fd);
    if (!status) return false;
    if ((status->st_mode & S_IWUSR) != 0) return true;
    return set_mode(pending_fd, (status->st_mode & 07777) | S_IWUSR);
}

int seal_pending_file(int pending_fd, const struct timespec* launched_at) {
    if (!take_write_lock(pending_fd)) return errno;
    const std::optional<struct stat> status = status_of(pending_fd);
    const bool sealed = status && set_mode(pending_fd, status->st_mode & 07777 & ~write_bits);
    const int error = sealed ? 0 : errno;
    // A recorder that could not restore the time (another user's command)
    // left a later one: the launch's moment is the bound that the records
    // were written for.
    if (sealed && launched_at != nullptr) set_modification_time(pending_fd, *launched_at);
    release_write_lock(pending_fd);
    return error;
}

}  // namespace ombu
