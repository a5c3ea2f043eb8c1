#pragma once
// A scratch system root for one test: $root/opt/set exists, the simulated
// platform is selected, and everything is removed afterwards.

#include <memory>
#include <string>

#include "core/works.h"

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return root_; }
    // Absolute path of a system path inside this root.
    std::string At(const std::string& systemPath) const;
    void Write(const std::string& systemPath, const std::string& contents) const;
    std::string Read(const std::string& systemPath) const;
    bool Exists(const std::string& systemPath) const;
    // Shell commands starting with `prefix` fail from now on (the simulated runner's control file).
    void FailCommand(const std::string& prefix) const;

private:
    std::string root_;
};

// A zeroed record with its setup record attached and the defaults applied.
struct TestWorks {
    TestWorks();
    works* operator->() { return w.get(); }
    works* get() { return w.get(); }
    std::unique_ptr<works> w;
    std::unique_ptr<SetupRecord> setup;
};
