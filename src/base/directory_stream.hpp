// The entries of a directory, read one at a time through a stream that the
// value owns: closed when it goes, on every path.
#pragma once

#include <dirent.h>

#include <string>

namespace ombu {

class directory_stream {
public:
    // Opens the directory; is_open tells whether it could be.
    explicit directory_stream(const std::string& path);
    ~directory_stream();
    directory_stream(const directory_stream&) = delete;
    directory_stream& operator=(const directory_stream&) = delete;

    bool is_open() const { return stream_ != nullptr; }

    // The next entry's name ("." and ".." among them), valid until the next
    // call; null at the end, on a failed read, or when it is not open.
    const char* next();

private:
    DIR* stream_;
};

}  // namespace ombu
