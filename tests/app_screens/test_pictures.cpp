// Every picture the app's code names loads from the bundle: a missing one would
// leave a screen with an empty place or a silent placeholder.
//
// The names are collected from the source: each quoted text ending in ".png" or
// "@2x" in the app's folders. Formats ("%@.png", filled in at run time) and bare
// extensions are left out; a name in a file that also names a resource folder
// ("ProgressHud.bundle") may live in that folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/Image.h"

namespace {

namespace fs = std::filesystem;

// The folders of the app's own code (those that exist so far).
const char* const kFolders[] = {"app", "ui", "chat", "net", "devices", "live", "messages", "posts"};

// Quoted texts that end in ".png" without naming a picture of the bundle.
const std::set<std::string> kNotPictures = {
    "head.png",  // the file name the avatar upload gives its part
};

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

struct Named {
    std::set<std::string> folders;  // resource folders the file names
    std::set<std::string> names;
};

// Picture names and resource folders quoted in one source file.
Named scan(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    static const std::regex quoted(R"re("((?:[^"\\\n]|\\.)*)")re");
    Named out;
    for (std::sregex_iterator it(source.begin(), source.end(), quoted), end; it != end; ++it) {
        const std::string s = (*it)[1];
        if (s.empty() || s.find('%') != std::string::npos || s.find("://") != std::string::npos) continue;
        if (endsWith(s, ".bundle") || endsWith(s, ".Bundle")) {
            out.folders.insert(s);
            continue;
        }
        if (s.front() == '.' || kNotPictures.count(s)) continue;
        if (endsWith(s, ".png") || endsWith(s, "@2x")) out.names.insert(s);
    }
    return out;
}

// Every picture name and the files that name it.
std::map<std::string, std::vector<std::string>> namedPictures(std::map<std::string, std::set<std::string>>& folders) {
    std::map<std::string, std::vector<std::string>> where;
    const fs::path root(SF_SOURCE_DIR);
    for (const char* folder : kFolders) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const Named found = scan(entry.path());
            const std::string relative = fs::relative(entry.path(), root).string();
            for (const auto& name : found.names) {
                where[name].push_back(relative);
                folders[name].insert(found.folders.begin(), found.folders.end());
            }
        }
    }
    return where;
}

bool loads(const std::string& name, const std::set<std::string>& folders) {
    if (platform::media::Image::named(name)) return true;
    for (const auto& folder : folders)
        if (platform::media::Image::named(folder + "/" + name)) return true;
    return false;
}

TEST(Pictures, EveryPictureTheCodeNamesLoads) {
    std::map<std::string, std::set<std::string>> folders;
    const auto where = namedPictures(folders);
    // The screens name a few dozen pictures; far fewer means the scan went wrong.
    ASSERT_GT(where.size(), 30u);
    std::string missing;
    for (const auto& [name, files] : where) {
        if (loads(name, folders[name])) continue;
        missing += "\n  " + name + "  (" + files.front() + (files.size() > 1 ? ", ..." : "") + ")";
    }
    EXPECT_TRUE(missing.empty()) << "pictures named in the code that do not load:" << missing;
}

}  // namespace
