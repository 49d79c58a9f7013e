/*
 * Wraps one DIR stream, null when opendir failed, which next and the destructor both check.
 */
#include "base/directory_stream.hpp"

namespace ombu {

directory_stream::directory_stream(const std::string& path) : stream_(opendir(path.c_str())) {}

directory_stream::~directory_stream() {
    if (stream_ != nullptr) closedir(stream_);
}

const char* directory_stream::next() {
    if (stream_ == nullptr) return nullptr;
    const dirent* entry = readdir(stream_);
    return entry == nullptr ? nullptr : entry->d_name;
}

}  // namespace ombu
