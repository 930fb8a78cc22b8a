// A long reply through the chat window against the same reply through the terminal front-end,
// and the delay from the service writing an event to the window showing its text. The stand-in
// service runs in this process over HTTPS on 127.0.0.1.
//
// Keeping up: N events (default 100000) to a whole exchange, in R rounds (default 5) that take
// turns between the terminal front-end writing to a file and the Qt window (offscreen unless a
// platform is chosen); the window is on screen and painted before its time starts, and its time
// ends when it has painted the whole reply. Prints the median of each, and the median of the
// rounds' ratios: each round's window time over the terminal's in the same round, so that a busier
// spell of a shared machine weighs on both sides of a ratio. Fails when the two transcripts differ.
//
// Delay: 2000 events, one a millisecond, three times. The stand-in notes when it wrote each
// event, and the window side when the event's text was in the transcript (applied on the UI
// thread) and when the transcript was next painted (shown), on the same clock. The stand-in notes
// the time once its write has returned, so a delay can come out a little below zero.
//
//   bench_window_stream [EVENTS [ROUNDS [DELAY_RUNS]]]
//
// DELAY_RUNS (default 3) is how often the delay is measured; 0 leaves it out, for profiling the
// long reply alone.

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/conversation/ChatExchange.h"
#include "app/conversation/LineBreaks.h"
#include "app/conversation/StartUp.h"
#include "app/qt/ChatWindow.h"
#include "app/terminal/TerminalWindow.h"
#include "bench/WindowRun.h"
#include "encoding/Utf8Text.h"
#include "tests/support/TestServer.h"
#include "tools/StandInService.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCharsPerEvent = 4;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

ChatConfig ConfigFor(const testsupport::TestServer& server) {
    return {.url = server.Url("/v1/chat/completions"),
            .key = "sk-bench",
            .model = "gpt-3.5-turbo",
            .configFile = "/nowhere/velmora.conf",
            .proxy = {}};
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;    // the whole process's, the service's included
    double uiCpuSeconds = 0;  // the window's UI thread
    bool completed = false;
    std::string transcript;  // UTF-8 with "\n" breaks, as the terminal writes it
};

Run ThroughTheTerminal(const ChatConfig& config, const std::filesystem::path& output) {
    Run run;
    {
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        TerminalWindow terminal(file);
        OnChatWindowCreated(terminal);
        terminal.SetControlText(Control::InputBox, "hi");
        const auto start = Clock::now();
        const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        run.completed = SendChatMessage(terminal, config);
        run.cpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    run.transcript = ReadFile(output);
    return run;
}

Run ThroughTheWindow(const ChatConfig& config) {
    ChatWindow window([](WindowOperations&, std::stop_token) { return true; });
    ShowPainted(window);
    Run run;
    const double uiCpuBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    WhileTheWindowRuns([&] {
        WindowOperations& operations = *window.Operations();
        operations.SetControlText(Control::InputBox, "hi");
        const auto start = Clock::now();
        const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        run.completed = SendChatMessage(operations, config);
        // Every append is in (the exchange's last operation waits for them): paint it.
        QMetaObject::invokeMethod(
            &window, [&window] { window.repaint(); }, Qt::BlockingQueuedConnection);
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.cpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        run.transcript =
            TextToUtf8(ToNewlineBreaks(operations.ReadControlText(Control::TranscriptBox)));
    });
    run.uiCpuSeconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - uiCpuBefore;
    return run;
}

// How long each paced event's text took to reach the window, in milliseconds.
struct Delays {
    std::vector<double> appliedMs;
    std::vector<double> shownMs;
};

// Notes the times the transcript's text grows and the times it is painted, on the UI thread.
class TranscriptWatch final : public QObject {
public:
    explicit TranscriptWatch(QPlainTextEdit* transcript) : document_(transcript->document()) {
        connect(document_, &QTextDocument::contentsChanged, this, [this] {
            // Characters without the line breaks: a break is one character and one block.
            const long long text = document_->characterCount() - document_->blockCount();
            if (changes_.empty() || changes_.back().second != text) {
                changes_.emplace_back(Clock::now().time_since_epoch().count(), text);
            }
        });
        transcript->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            paints_.push_back(Clock::now().time_since_epoch().count());
        }
        return false;
    }

    // Event i of the reply is in once the reply holds (i + 1) * kCharsPerEvent characters; the
    // reply ends the transcript, which ends with line breaks only.
    Delays DelaysOf(const std::string& sendLog, int events) const {
        Delays delays;
        if (changes_.empty()) return delays;
        const long long replyStart = changes_.back().second - 1LL * events * kCharsPerEvent;
        std::istringstream lines(sendLog);
        long long index = 0;
        long long sent = 0;
        auto change = changes_.begin();
        while (lines >> index >> sent) {
            const long long needed = replyStart + (index + 1) * kCharsPerEvent;
            change = std::find_if(change, changes_.end(),
                                  [needed](const auto& c) { return c.second >= needed; });
            if (change == changes_.end()) break;
            delays.appliedMs.push_back(static_cast<double>(change->first - sent) / 1e6);
            const auto paint = std::lower_bound(paints_.begin(), paints_.end(), change->first);
            if (paint != paints_.end()) {
                delays.shownMs.push_back(static_cast<double>(*paint - sent) / 1e6);
            }
        }
        return delays;
    }

private:
    QTextDocument* document_;
    std::vector<std::pair<long long, long long>> changes_;  // time, characters
    std::vector<long long> paints_;
};

void PrintDelays(const char* what, std::vector<double> delays) {
    if (delays.empty()) {
        std::printf("  %s: no event measured\n", what);
        return;
    }
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) {
        return delays[std::min(delays.size() - 1, static_cast<std::size_t>(q * delays.size()))];
    };
    std::printf("  %s: events %zu median %.2f ms p90 %.2f ms max %.2f ms\n", what, delays.size(),
                at(0.5), at(0.9), delays.back());
}

bool MeasureDelays(const std::filesystem::path& sendLog) {
    constexpr int kEvents = 2000;
    testsupport::TestServer server(
        [&sendLog](const testsupport::ReceivedRequest& request,
                   testsupport::ResponseWriter& response) {
            standin::ServeChatCompletions({.events = kEvents,
                                           .charsPerEvent = kCharsPerEvent,
                                           .pause = std::chrono::milliseconds(1),
                                           .sendLog = sendLog.string()},
                                          request, response);
        },
        &testsupport::TestCertificates().localhost);
    std::filesystem::remove(sendLog);
    ChatWindow window([](WindowOperations&, std::stop_token) { return true; });
    ShowPainted(window);
    TranscriptWatch watch(
        static_cast<QPlainTextEdit*>(window.ControlWidget(Control::TranscriptBox)));
    bool completed = false;
    WhileTheWindowRuns([&] {
        window.Operations()->SetControlText(Control::InputBox, "hi");
        completed = SendChatMessage(*window.Operations(), ConfigFor(server));
    });
    const Delays delays = watch.DelaysOf(ReadFile(sendLog), kEvents);
    PrintDelays("applied", delays.appliedMs);
    PrintDelays("shown  ", delays.shownMs);
    return completed && static_cast<int>(delays.appliedMs.size()) == kEvents;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
    using namespace velmora;
    const int events = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int delayRuns = argc > 3 ? std::max(0, std::atoi(argv[3])) : 3;
    testsupport::TrustTestCa();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                          ("velmora-window-stream-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);

    testsupport::TestServer server(
        [events](const testsupport::ReceivedRequest& request,
                 testsupport::ResponseWriter& response) {
            standin::ServeChatCompletions({.events = events,
                                           .charsPerEvent = bench::kCharsPerEvent,
                                           .pause = {},
                                           .sendLog = {}},
                                          request, response);
        },
        &testsupport::TestCertificates().localhost);
    const ChatConfig config = bench::ConfigFor(server);

    std::vector<double> terminalSeconds;
    std::vector<double> terminalCpu;
    std::vector<double> windowSeconds;
    std::vector<double> windowCpu;
    std::vector<double> windowUiCpu;
    std::vector<double> ratios;
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
        const bench::Run inTerminal = bench::ThroughTheTerminal(config, scratch / "terminal.out");
        const bench::Run inWindow = bench::ThroughTheWindow(config);
        terminalSeconds.push_back(inTerminal.seconds);
        terminalCpu.push_back(inTerminal.cpuSeconds);
        windowSeconds.push_back(inWindow.seconds);
        windowCpu.push_back(inWindow.cpuSeconds);
        windowUiCpu.push_back(inWindow.uiCpuSeconds);
        ratios.push_back(inWindow.seconds / inTerminal.seconds);
        same = same && inTerminal.completed && inWindow.completed &&
               inTerminal.transcript == inWindow.transcript;
    }
    const double terminal = bench::Median(terminalSeconds);
    const double window = bench::Median(windowSeconds);
    std::printf("%d events, median of %d rounds taking turns\n", events, rounds);
    std::printf(
        "  terminal (to a file): %.3f s (CPU %.3f s, the service in this process included)\n",
        terminal, bench::Median(terminalCpu));
    std::printf("  window (painted):     %.3f s (CPU %.3f s, of it the UI thread %.3f s)\n", window,
                bench::Median(windowCpu), bench::Median(windowUiCpu));
    std::printf(
        "  window / terminal:    %.2fx (median of the rounds' ratios, which run from %.2fx to "
        "%.2fx)\n",
        bench::Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()));

    bool delaysMeasured = true;
    if (delayRuns > 0) {
        std::printf(
            "delay from the service writing an event to the window (2000 events, one per ms)\n");
    }
    for (int run = 0; run < delayRuns; ++run) {
        delaysMeasured = bench::MeasureDelays(scratch / "sent") && delaysMeasured;
    }
    std::filesystem::remove_all(scratch);

    if (!same) {
        std::fprintf(stderr,
                     "bench_window_stream: the exchanges did not give the same transcript\n");
        return 1;
    }
    if (!delaysMeasured) {
        std::fprintf(stderr, "bench_window_stream: not every paced event reached the window\n");
        return 1;
    }
    return 0;
}
