/*
 * Hands an address to a shell script that tries browsers in turn, run by a grandchild process. The
 * middle child exits at once, and its exit status carries the result of the second fork back to
 * the caller.
 */
#include "app/open_in_browser.h"

#include <cerrno>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnwick::appkit {

bool openInBrowser(const juce::URL& url) {
    juce::String address = url.toString(true);
    if (address.containsChar('@') && !address.containsChar(':')) address = "mailto:" + address;
    address = address.trim();
    if (address.isEmpty()) return false;

    // Everything the children use is made before the fork: after it only
    // async-signal-safe calls are allowed.
    const std::string target = address.toStdString();
    static const char* const tryBrowsers =
        "for b in xdg-open /etc/alternatives/x-www-browser firefox mozilla google-chrome chromium-browser "
        "opera konqueror; do command -v \"$b\" >/dev/null 2>&1 && \"$b\" \"$1\" && exit 0; done; exit 1";
    // "sh" becomes $0 and the address $1, so the shell expands it as quoted data and never parses
    // it as script text.
    const char* const argv[] = {"/bin/sh", "-c", tryBrowsers, "sh", target.c_str(), nullptr};

    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setsid();
        const pid_t browser = fork();
        if (browser == 0) {
            execve(argv[0], const_cast<char* const*>(argv), environ);
            _exit(127);
        }
        _exit(browser < 0 ? 1 : 0);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // With SIGCHLD ignored the system reaps the child itself.
    if (waited < 0) return errno == ECHILD;
    // True means that the second fork worked; whether a browser was found is not known here.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tarnwick::appkit
