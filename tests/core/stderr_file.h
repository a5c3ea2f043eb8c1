#pragma once
// Standard error sent to a file for the life of the object, so that a test
// can watch the trace of threads while they run.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int saved_ = -1;
};
