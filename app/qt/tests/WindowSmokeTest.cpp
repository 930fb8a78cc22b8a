// The real program on a private X server managed by a real window manager (openbox): its frame
// has the window's fixed outer size and sits in the middle of the screen, and closing it the way a
// window manager does (WM_DELETE_WINDOW) ends the program cleanly, also while an exchange waits on
// a service that has stopped answering.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/ProgramRunner.h"
#include "tests/support/TestServer.h"
#include "tools/StandInService.h"

namespace velmora {
namespace {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeReply>;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kOuterWidth = 547;
constexpr int kOuterHeight = 446;

// An Xvfb of our own on a display number it picks; killed at the end of the test.
class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen =
                std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number and its newline apart, and dies when the newline finds the pipe
        // closed: read up to the newline.
        std::string number;
        char piece[16];
        ssize_t n = 0;
        while (number.find('\n') == std::string::npos &&
               (n = read(fds[0], piece, sizeof piece)) > 0) {
            number.append(piece, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.ends_with('\n')) display_ = ":" + number.substr(0, number.size() - 1);
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// openbox managing a display, as on a user's desktop, but with nothing of the user's: a home and
// configuration directories of its own, no session manager and no D-Bus. Stopped at the end.
class WindowManager {
public:
    explicit WindowManager(const std::string& display) {
        char home[] = "/tmp/velmora-wm-XXXXXX";
        if (!mkdtemp(home)) return;
        home_ = home;
        std::vector<std::string> environment = {
            "DISPLAY=" + display,
            "HOME=" + home_,
            "XDG_CONFIG_HOME=" + home_ + "/config",
            "XDG_CACHE_HOME=" + home_ + "/cache",
            "XDG_DATA_HOME=" + home_ + "/data",
            "PATH=/usr/local/bin:/usr/bin:/bin",
            "LANG=C.UTF-8",
        };
        std::vector<char*> envp;
        envp.reserve(environment.size() + 1);
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string log = home_ + "/openbox.log";
        // openbox runs the --startup command once it has started up completely; a window mapped
        // before that may stay unmanaged and unmapped.
        std::string whenStarted = "touch " + home_ + "/started";
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"),
                            const_cast<char*>("--startup"), whenStarted.data(), nullptr};
            execvpe("openbox", argv, envp.data());
            const char failed[] = "cannot run openbox (scripts/install-deps.sh installs it)\n";
            (void)!write(2, failed, sizeof failed - 1);
            _exit(127);
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!home_.empty()) std::filesystem::remove_all(home_);
    }
    // Whether it still runs; whether it manages the display; what it wrote so far.
    bool Running() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
        return pid_ > 0;
    }
    bool Started() const { return std::filesystem::exists(home_ + "/started"); }
    std::string Output() const {
        std::ifstream file(home_ + "/openbox.log");
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    pid_t pid_ = -1;
    std::string home_;
};

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The first of property's 32-bit values on window; empty when it has none.
std::vector<uint32_t> Cardinals(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 16), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The viewable window whose WM_NAME is title, at any depth below root (a window manager puts
// each client into a frame window of its own), or XCB_WINDOW_NONE.
xcb_window_t FindWindow(xcb_connection_t* x, xcb_window_t root, const std::string& title) {
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr));
    if (!tree) return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        XcbReply<xcb_get_property_reply_t> name(xcb_get_property_reply(
            x,
            xcb_get_property(x, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr));
        if (name && std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                                xcb_get_property_value_length(name.get())) == title) {
            return children[i];
        }
        if (const xcb_window_t found = FindWindow(x, children[i], title);
            found != XCB_WINDOW_NONE) {
            return found;
        }
    }
    return XCB_WINDOW_NONE;
}

// Every window below root with its map state and WM_NAME, one a line, for failure messages.
std::string DescribeWindows(xcb_connection_t* x, xcb_window_t root, int depth = 0) {
    std::string description;
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr));
    if (!tree) return description;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr));
        XcbReply<xcb_get_property_reply_t> name(xcb_get_property_reply(
            x,
            xcb_get_property(x, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr));
        description +=
            std::string(2 * depth, ' ') + std::to_string(children[i]) + " map state " +
            std::to_string(attributes ? attributes->map_state : -1) + " name \"" +
            (name ? std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                                xcb_get_property_value_length(name.get()))
                  : std::string()) +
            "\"\n";
        description += DescribeWindows(x, children[i], depth + 1);
    }
    return description;
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// What the user sees of the window: the frame the window manager drew around it, border
// included, in root coordinates, and the same rectangle as the client window plus the frame
// extents the window manager announces for it.
struct OuterGeometry {
    Rect frame;
    Rect clientWithExtents;
};

// The program's window on a private X server, and the calls a window manager and a user make.
class RunningWindow {
public:
    // Starts openbox, then the program once openbox manages the display; Ready() tells whether
    // the program's window has appeared.
    explicit RunningWindow(const std::vector<std::string>& environment = {}) {
        if (server_.Display().empty()) return;
        x_.reset(xcb_connect(server_.Display().c_str(), nullptr));
        if (xcb_connection_has_error(x_.get()) != 0) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_.get())).data->root;
        const xcb_atom_t wmCheck = Atom(x_.get(), "_NET_SUPPORTING_WM_CHECK");
        for (int i = 0; i < 2000 && windowManager_.Running() && !managed_; ++i) {
            managed_ = windowManager_.Started() && !Cardinals(x_.get(), root_, wmCheck).empty();
            if (!managed_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!managed_) return;

        std::vector<std::string> all = {"DISPLAY=" + server_.Display(), "QT_QPA_PLATFORM=xcb"};
        all.insert(all.end(), environment.begin(), environment.end());
        program_ = testing::StartProgram({VELMORA_BINARY}, all, in_, out_, err_);
        for (int i = 0; i < 2000 && window_ == XCB_WINDOW_NONE; ++i) {
            window_ = FindWindow(x_.get(), root_, "Velmora");
            if (window_ == XCB_WINDOW_NONE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    bool Ready() const { return window_ != XCB_WINDOW_NONE; }
    // What went wrong: whether openbox came up, and what the program wrote to its error output.
    std::string Errors() {
        std::string errors = testing::Slurp(err_);
        if (!managed_) {
            errors += "\nopenbox did not take over the display: " + windowManager_.Output();
        } else if (!Ready()) {
            errors += "\nno window named Velmora is shown; the windows on the display:\n" +
                      DescribeWindows(x_.get(), root_) +
                      "openbox wrote: " + windowManager_.Output();
        }
        return errors;
    }

    OuterGeometry Outer() {
        xcb_connection_t* x = x_.get();
        OuterGeometry outer;
        xcb_window_t topLevel = window_;
        for (;;) {
            XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(x, xcb_query_tree(x, topLevel), nullptr));
            if (!tree || tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) break;
            topLevel = tree->parent;
        }
        XcbReply<xcb_get_geometry_reply_t> frame(
            xcb_get_geometry_reply(x, xcb_get_geometry(x, topLevel), nullptr));
        if (frame) {
            outer.frame = {frame->x, frame->y, frame->width + 2 * frame->border_width,
                           frame->height + 2 * frame->border_width};
        }

        XcbReply<xcb_get_geometry_reply_t> client(
            xcb_get_geometry_reply(x, xcb_get_geometry(x, window_), nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            x, xcb_translate_coordinates(x, window_, root_, 0, 0), nullptr));
        const std::vector<uint32_t> extents =
            Cardinals(x, window_, Atom(x, "_NET_FRAME_EXTENTS"));  // left, right, top, bottom
        if (client && origin && extents.size() == 4) {
            const int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]),
                      top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
            outer.clientWithExtents = {origin->dst_x - left, origin->dst_y - top,
                                       client->width + left + right, client->height + top + bottom};
        }
        return outer;
    }

    // A left click at a point of the window (in its own coordinates).
    void Click(int x, int y) {
        for (const auto type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
            xcb_button_press_event_t button{};
            button.response_type = type;
            button.detail = 1;
            button.time = XCB_CURRENT_TIME;
            button.root = root_;
            button.event = window_;
            button.event_x = static_cast<int16_t>(x);
            button.event_y = static_cast<int16_t>(y);
            button.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
            button.same_screen = 1;
            xcb_send_event(x_.get(), 0, window_, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&button));
        }
        xcb_flush(x_.get());
    }

    // What a window manager sends when the user closes the window.
    void Close() {
        xcb_client_message_event_t close{};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.format = 32;
        close.window = window_;
        close.type = Atom(x_.get(), "WM_PROTOCOLS");
        close.data.data32[0] = Atom(x_.get(), "WM_DELETE_WINDOW");
        close.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x_.get(), 0, window_, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&close));
        xcb_flush(x_.get());
    }

    // The exit status; nothing when the program crashed or had to be killed after 20 s.
    std::optional<int> WaitForExit() {
        exited_ = true;
        return testing::WaitForExit(program_);
    }

private:
    PrivateXServer server_;
    WindowManager windowManager_{server_.Display()};
    bool managed_ = false;
    const std::string in_ = testing::TempFile(""), out_ = testing::TempFile(""),
                      err_ = testing::TempFile("");
    pid_t program_ = -1;
    bool exited_ = false;
    XcbConnection x_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t window_ = XCB_WINDOW_NONE;
};

TEST(WindowSmoke, TheWindowAppearsAndClosingItEndsTheProgram) {
    RunningWindow program;
    ASSERT_TRUE(program.Ready()) << program.Errors();
    program.Close();
    EXPECT_EQ(program.WaitForExit(), 0) << program.Errors();
}

// The window manager learns the window's size before it draws a frame around it, and the program
// learns the frame's size only afterwards: the frame, border and title bar included, must still
// end up at the window's outer size, in the middle of the screen.
TEST(WindowSmoke, TheFrameHasTheOuterSizeAndIsCentred) {
    RunningWindow program;
    ASSERT_TRUE(program.Ready()) << program.Errors();
    const Rect expected{(kScreenWidth - kOuterWidth) / 2, (kScreenHeight - kOuterHeight) / 2,
                        kOuterWidth, kOuterHeight};
    OuterGeometry outer;
    for (int i = 0; i < 1000; ++i) {
        outer = program.Outer();
        if (outer.frame == expected && outer.clientWithExtents == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(outer.frame, expected) << "the frame window";
    EXPECT_EQ(outer.clientWithExtents, expected) << "the window and its _NET_FRAME_EXTENTS";
    program.Close();
    EXPECT_EQ(program.WaitForExit(), 0) << program.Errors();
}

TEST(WindowSmoke, ClosingTheWindowDuringAnExchangeEndsTheProgram) {
    using namespace std::chrono_literals;
    testsupport::TrustTestCa();  // the program inherits SSL_CERT_FILE
    // A service that sends the start of a reply and then takes its time.
    testsupport::TestServer service(
        [](const testsupport::ReceivedRequest& request, testsupport::ResponseWriter& response) {
            standin::ServeChatCompletions({.events = 10, .pause = testsupport::kLongestWait},
                                          request, response);
        },
        &testsupport::TestCertificates().localhost);
    RunningWindow program({"VELMORA_API_URL=" + service.Url("/v1/chat/completions"),
                           "VELMORA_API_KEY=sk-window-smoke", "XDG_CONFIG_HOME=/nonexistent"});
    ASSERT_TRUE(program.Ready()) << program.Errors();

    program.Click(492, 369);  // the middle of the Send button
    bool asked = false;
    for (int i = 0; i < 1000 && !asked; ++i) {
        asked = !service.Requests().empty();
        if (!asked) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(asked) << "the click sent no request";

    const auto closed = std::chrono::steady_clock::now();
    program.Close();
    EXPECT_EQ(program.WaitForExit(), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - closed);
    ::testing::Test::RecordProperty("exit_ms_after_close", std::to_string(took.count()));
}

}  // namespace
}  // namespace velmora
