#pragma once
// OpenAL reads its configuration once, when it first starts: a test that needs
// another device (the wave writer, none at all) runs this program again for a
// child test alone, with its own configuration.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A configuration whose only device writes 8 kHz mono 16-bit samples to `wav`.
inline std::string waveDeviceConf(const std::string& wav) {
    return "[general]\ndrivers = wave\nfrequency = 8000\nchannels = mono\nsample-type = int16\n"
           "dither = false\n[wave]\nfile = " +
           wav + "\n";
}

// Writes `confText` to `confPath`, runs the tests `filter` of this program with
// ALSOFT_CONF naming it and `childVariable`=1 set, and answers whether the
// child ended with 0.
inline bool runSelfWithOpenALConf(const std::string& filter, const std::string& confPath, const std::string& confText,
                                  const std::string& childVariable) {
    std::ofstream(confPath) << confText;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("ALSOFT_CONF=")) env.emplace_back(*e);
    env.push_back("ALSOFT_CONF=" + confPath);
    env.push_back(childVariable + "=1");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string filterArg = "--gtest_filter=" + filter;
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filterArg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
