// What the job-server tests share: a fixture that closes the descriptors a
// test opened, and a job server of the test's own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "jobserver/job_slot.hpp"
#include "jobserver/jobserver.hpp"
#include "support/reporters.hpp"

namespace ombu_unit {

inline int bytes_in(int fd) {
    int count = -1;
    ioctl(fd, FIONREAD, &count);
    return count;
}

inline bool is_nonblocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

class job_server_fixture : public testing::Test {
protected:
    void TearDown() override {
        for (int fd : {server_.fds[0], server_.fds[1]}) keep(fd);
        for (int fd : opened_) close(fd);
    }
    // Closed at the end of the test.
    int keep(int fd) {
        if (fd >= 0 && std::find(opened_.begin(), opened_.end(), fd) == opened_.end()) {
            opened_.push_back(fd);
        }
        return fd;
    }
    void make_pipe(int fds[2]) {
        ASSERT_EQ(pipe(fds), 0);
        keep(fds[0]);
        keep(fds[1]);
    }

    ombu::build_watch watch_;                       // none: this process is no build's member
    ombu::job_server server_{ombu_report, watch_};  // this process's view, fresh for each test
    std::vector<int> opened_;
};

}  // namespace ombu_unit
