/*
 * Checks a link against the allowed schemes, then hands it to xdg-open from a detached thread that
 * waits for the child. The caller returns at once, and no zombie is left behind.
 */
#include "native/open_url.h"

#include "native/spawn.h"

#include <cctype>
#include <string>
#include <system_error>
#include <sys/wait.h>
#include <thread>

namespace native {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool url_allowed(std::string_view url) {
    for (char c : url) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    // A mail link needs something after its scheme: "mailto:" alone is 7 characters and is
    // refused.
    return starts_with_nocase(url, "https://") || starts_with_nocase(url, "http://") ||
           (starts_with_nocase(url, "mailto:") && url.size() > 7);
}

void open_url(std::string_view url) {
    if (url.empty() || !url_allowed(url)) return;
    std::string copy(url);
    try {
        std::thread([copy = std::move(copy)] {
            int* no_output = nullptr;
            pid_t pid = spawn_program({"xdg-open", copy}, no_output);
            if (pid < 0) return;
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the link stays unopened, as any failure here.
    }
}

}  // namespace native
