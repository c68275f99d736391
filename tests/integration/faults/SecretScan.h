// For the secrets tests: a private home with its XDG folders and temporary folder, and a search
// of everything written there (and of new files in /tmp) for a secret.
#pragma once

#include "ChildProcess.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace faulttest {

class TPrivateHome {
public:
    TPrivateHome() {
        char pattern[] = "/tmp/qorkiv-secrets-XXXXXX";
        if (::mkdtemp(pattern)) Root = pattern;
        for (const auto& [name, dir] : Dirs()) {
            std::filesystem::create_directories(Root / dir);
            Changes.push_back(name + "=" + (Root / dir).string());
        }
        std::filesystem::permissions(Root / "runtime", std::filesystem::perms::owner_all);
        for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
            TmpBefore.insert(entry.path());
    }
    ~TPrivateHome() {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
    TPrivateHome(const TPrivateHome&) = delete;
    TPrivateHome& operator=(const TPrivateHome&) = delete;

    // The variables that point a program here.
    const qortest::TEnvironment& Environment() const { return Changes; }
    // Points this process there too (before anything reads them).
    void Apply() const {
        for (const auto& [name, dir] : Dirs())
            ::setenv(name.c_str(), (Root / dir).c_str(), 1);
    }
    const std::filesystem::path& Path() const { return Root; }

    // Every regular file under the private home, and every new one in /tmp (other than the
    // home itself), that holds one of the secrets; "path: secret" each.
    std::vector<std::string> FilesHolding(const std::vector<std::string>& secrets) const {
        std::vector<std::string> found;
        Search(Root, secrets, found);
        for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
            if (!TmpBefore.count(entry.path()) && entry.path() != Root)
                Search(entry.path(), secrets, found);
        return found;
    }
    std::size_t FileCount() const {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(Root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            n += it->is_regular_file(ec) ? 1 : 0;
        return n;
    }

    static bool Holds(const std::string& text, const std::vector<std::string>& secrets) {
        for (const auto& s : secrets)
            if (text.find(s) != std::string::npos) return true;
        return false;
    }

private:
    static std::vector<std::pair<std::string, std::string>> Dirs() {
        return {{"HOME", "home"},
                {"XDG_CONFIG_HOME", "config"},
                {"XDG_CACHE_HOME", "cache"},
                {"XDG_DATA_HOME", "data"},
                {"XDG_STATE_HOME", "state"},
                {"XDG_RUNTIME_DIR", "runtime"},
                {"TMPDIR", "tmp"}};
    }

    static void Search(const std::filesystem::path& where, const std::vector<std::string>& secrets,
                       std::vector<std::string>& found) {
        std::error_code ec;
        auto check = [&](const std::filesystem::path& file) {
            // Large files are not ours: the tool writes nothing big.
            if (!std::filesystem::is_regular_file(file, ec) ||
                std::filesystem::file_size(file, ec) > (std::uintmax_t{8} << 20))
                return;
            std::ifstream in(file, std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
            for (const auto& s : secrets)
                if (content.find(s) != std::string::npos) found.push_back(file.string() + ": " + s);
        };
        if (!std::filesystem::is_directory(where, ec)) {
            check(where);
            return;
        }
        for (auto it = std::filesystem::recursive_directory_iterator(
                 where, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            check(it->path());
    }

    std::filesystem::path Root;
    qortest::TEnvironment Changes;
    std::set<std::filesystem::path> TmpBefore;
};

} // namespace faulttest
