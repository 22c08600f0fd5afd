#pragma once
// What the app may know of the machine it runs on, read once from the system.

#include <string>

namespace platform::device {

struct Info {
    // The hardware identifier ("x86_64", "aarch64"): the model the app names.
    std::string model;
    // The system's release ("6.1.0-18-amd64").
    std::string systemVersion;
};

const Info& info();

}  // namespace platform::device
