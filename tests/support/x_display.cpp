/*
 * Finds or starts an X server for the test process and drives a second client on it. ensureDisplay
 * settles the display once: it accepts a usable DISPLAY, or tries numbers until an Xvfb child
 * reports that it is ready, then puts that number in DISPLAY. The Xlib connections opened
 * afterwards pass a null name and so read that variable, which is why ensureDisplay has to run
 * first. Xlib and XTEST functions are reached through pointers from dlsym, so a machine lacking
 * the libraries gets a reason in words instead of a binary that cannot load.
 */
#include "support/x_display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

// Xlib's types alone: its calls are looked up in the library, which the test
// binaries do not link.
#include <X11/Xlib.h>

namespace velotest {

namespace {

pid_t xvfbPid = 0;

// Runs at exit. Waiting after the signal reaps the child, so the server has ended before the
// process does; the reset to 0 makes a second call harmless.
void stopXvfb() {
    if (xvfbPid <= 0) return;
    kill(xvfbPid, SIGTERM);
    waitpid(xvfbPid, nullptr, 0);
    xvfbPid = 0;
}

bool onPath(const char* tool) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    const std::string rest = path;
    // The bound includes rest.size() so that an empty last entry is still tried, as the current
    // directory. For "/bin:/usr/bin" (13 characters) the entries are 0 to 4 and 5 to 13, then at
    // becomes 14 and the loop ends.
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', at), rest.size());
        if (std::filesystem::exists(std::filesystem::path(rest.substr(at, end - at)) / tool)) return true;
        at = end + 1;
    }
    return false;
}

// One Xvfb on display `number`; its pid once it accepts clients, else -1
// (the number is taken, or the server could not start).
pid_t startOn(int number) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    char fd[16], name[16];
    // The arguments are formatted before the fork, leaving the child only plain system calls to
    // make. The write end keeps its number across exec, so the server can be told it as text.
    std::snprintf(fd, sizeof fd, "%d", fds[1]);
    std::snprintf(name, sizeof name, ":%d", number);
    char* argv[] = {const_cast<char*>("Xvfb"),         name,
                    const_cast<char*>("-displayfd"),   fd,
                    const_cast<char*>("-screen"),      const_cast<char*>("0"),
                    const_cast<char*>("1280x1024x24"), const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),          nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, in which case no signal would ever
        // come; a changed parent pid reveals that.
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", argv);
        // Reached only when exec fails. _exit skips the exit handlers and buffered output that the
        // child copied from the test process.
        _exit(127);
    }
    // With the parent's copy of the write end closed, a server that exits produces end of file at
    // once; otherwise the loop below would sit out its timeout.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    // The server writes its display number once it accepts clients; a server
    // that cannot have the number exits without a word.
    std::string reported;
    pollfd wait{fds[0], POLLIN, 0};
    // The ten seconds apply to each byte, not to the whole report.
    while (poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        reported += c;
    }
    close(fds[0]);
    // For number 134 only the text "134" counts as success. A timeout or an early exit leaves the
    // text short or empty, and the child is then stopped and reaped before the caller tries
    // another number.
    if (reported != std::to_string(number)) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// Display numbers from 100 up: tests that run without a display fall back to
// ":0", so a server of ours there would be theirs too, and its end would end
// them.
std::string startXvfb() {
    if (!onPath("Xvfb")) return "DISPLAY is not set and Xvfb is not installed (scripts/setup installs it)";
    // The pid spreads parallel test processes over different starting points: pid 1234 gives 134
    // and tries 134 to 197. The highest number ever tried is 562.
    const int first = 100 + static_cast<int>(getpid() % 400);
    for (int i = 0; i < 64; ++i) {
        const int number = first + i;
        const std::string n = std::to_string(number);
        // Numbers another server holds are passed over; a server of ours holds
        // its number by its socket (there is no lock file with -displayfd).
        if (std::filesystem::exists("/tmp/.X11-unix/X" + n) ||
            std::filesystem::exists("/tmp/.X" + n + "-lock"))
            continue;
        const pid_t pid = startOn(number);
        // Another process can take the number between the check above and the start, so a failure
        // here just moves on to the next one.
        if (pid <= 0) continue;
        xvfbPid = pid;
        std::atexit(stopXvfb);
        setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
        return {};
    }
    return "Xvfb could not be started on a free display";
}

}  // namespace

// The first call's outcome stands for the whole process: a failure is returned again without a
// retry, and later changes to DISPLAY are not looked at.
std::string ensureDisplay() {
    static std::once_flag once;
    static std::string why;
    std::call_once(once, [] {
        if (const char* display = std::getenv("DISPLAY");
            display != nullptr && *display != '\0' && std::string(display) != noDisplay)
            return;
        why = startXvfb();
    });
    return why;
}

void holdWindowAtoms() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr) return;
        using Open = void* (*)(const char*);
        using Intern = unsigned long (*)(void*, const char*, int);
        auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<Intern>(dlsym(x11, "XInternAtom"));
        if (open == nullptr || intern == nullptr) return;
        void* client = open(nullptr);
        if (client == nullptr) return;
        // The final 0 asks for a missing atom to be created. Each call waits for the server's
        // reply, so the atoms exist on return.
        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE"})
            intern(client, name, 0);
    });
}

struct OtherProgram::Calls {
    void* x11 = nullptr;
    void* xtest = nullptr;
    Display* display = nullptr;
    Window window = 0;
    // decltype takes only the type from the Xlib header and never refers to the function itself,
    // so nothing needs linking.
    decltype(&::XOpenDisplay) open = nullptr;
    decltype(&::XCloseDisplay) close = nullptr;
    decltype(&::XDefaultRootWindow) root = nullptr;
    decltype(&::XCreateSimpleWindow) create = nullptr;
    decltype(&::XStoreName) name = nullptr;
    decltype(&::XMapWindow) map = nullptr;
    decltype(&::XDestroyWindow) destroy = nullptr;
    decltype(&::XGetWindowAttributes) attributes = nullptr;
    decltype(&::XSetInputFocus) setFocus = nullptr;
    decltype(&::XGetInputFocus) getFocus = nullptr;
    decltype(&::XStringToKeysym) keysym = nullptr;
    decltype(&::XKeysymToKeycode) keycode = nullptr;
    decltype(&::XSync) sync = nullptr;
    // XTEST's, as its header declares them.
    int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton)(Display*, unsigned int, Bool, unsigned long) = nullptr;
    int (*fakeKey)(Display*, unsigned int, Bool, unsigned long) = nullptr;

    template <typename Call>
    bool find(void* library, Call& call, const char* symbol) {
        call = reinterpret_cast<Call>(dlsym(library, symbol));
        return call != nullptr;
    }
    // Stops at the first missing symbol, leaving later pointers null, so none may be called unless
    // this returns true.
    bool load() {
        x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtest = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        return x11 != nullptr && xtest != nullptr && find(x11, open, "XOpenDisplay") &&
               find(x11, close, "XCloseDisplay") && find(x11, root, "XDefaultRootWindow") &&
               find(x11, create, "XCreateSimpleWindow") && find(x11, name, "XStoreName") &&
               find(x11, map, "XMapWindow") && find(x11, destroy, "XDestroyWindow") &&
               find(x11, attributes, "XGetWindowAttributes") && find(x11, setFocus, "XSetInputFocus") &&
               find(x11, getFocus, "XGetInputFocus") && find(x11, keysym, "XStringToKeysym") &&
               find(x11, keycode, "XKeysymToKeycode") && find(x11, sync, "XSync") &&
               find(xtest, fakeMotion, "XTestFakeMotionEvent") &&
               find(xtest, fakeButton, "XTestFakeButtonEvent") && find(xtest, fakeKey, "XTestFakeKeyEvent");
    }
    // The query waits for a reply, which also sends the buffered map request on its way.
    // IsViewable requires the window and its ancestors to be mapped.
    bool viewable() {
        XWindowAttributes a{};
        return attributes(display, window, &a) != 0 && a.map_state == IsViewable;
    }
};

// Failures are recorded in why, not thrown. Callers must check problem() first, because the other
// methods use the display unchecked.
OtherProgram::OtherProgram() : x(std::make_unique<Calls>()) {
    if (!x->load()) {
        why = "libX11 or libXtst cannot be loaded (scripts/setup installs xdotool, which brings them)";
        return;
    }
    x->display = x->open(nullptr);
    if (x->display == nullptr) {
        why = "no connection to the display";
        return;
    }
    x->window = x->create(x->display, x->root(x->display), 0, 0, 200, 100, 0, 0, 0xffffff);
    x->name(x->display, x->window, "Another program");
    x->map(x->display, x->window);
    // A window manager maps it in its own time; the server alone at once.
    for (int i = 0; i < 200 && !x->viewable(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts about two seconds at most (200 times 10 ms).
    if (!x->viewable()) why = "the other program's window did not show";
}

// The display is null when loading or connecting failed, and then there is nothing to release.
OtherProgram::~OtherProgram() {
    if (x->display == nullptr) return;
    x->destroy(x->display, x->window);
    x->close(x->display);
}

// The X server rejects focus on a window that is not viewable, so this relies on the constructor
// having succeeded.
void OtherProgram::takeFocus() {
    x->setFocus(x->display, x->window, RevertToParent, CurrentTime);
    x->sync(x->display, False);
}

bool OtherProgram::hasFocus() {
    Window focused = 0;
    int revert = 0;
    x->getFocus(x->display, &focused, &revert);
    return focused == x->window;
}

// Coordinates are relative to the screen, with -1 meaning the one the pointer is on. The sync
// ensures the server has processed the events, not that the receiving program has.
void OtherProgram::click(int px, int py) {
    x->fakeMotion(x->display, -1, px, py, 0);
    x->fakeButton(x->display, 1, True, 0);
    x->fakeButton(x->display, 1, False, 0);
    x->sync(x->display, False);
}

// No modifier is held, so a key is typed unshifted.
void OtherProgram::press(const char* key) {
    const auto code = x->keycode(x->display, x->keysym(key));
    x->fakeKey(x->display, code, True, 0);
    x->fakeKey(x->display, code, False, 0);
    x->sync(x->display, False);
}

}  // namespace velotest
