// How long the chat window's UI thread is kept from its events while a reply that is one long
// paragraph without a line break streams in at full speed: a 1 ms timer on the UI thread notes
// how late each of its ticks comes, in wall time and in the UI thread's own CPU time (the machine
// may be shared, and a thread that waits for a core is not a thread at work). A service in this
// process streams the paragraph over HTTPS on 127.0.0.1, 4 characters an event, once in Latin
// letters with spaces and once in Chinese without any. Fails when the transcript does not read
// back the paragraph exactly. Offscreen unless a platform is chosen.
//
//   bench_window_long_paragraph [KB]     (default 1024: a paragraph of 1 MB in the program's text)

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/conversation/ChatExchange.h"
#include "app/qt/ChatWindow.h"
#include "bench/WindowRun.h"
#include "encoding/Utf8Text.h"
#include "tests/support/TestServer.h"
#include "tools/StandInService.h"

namespace velmora::bench {
namespace {

constexpr std::chrono::milliseconds kTick{1};

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double WallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A phrase repeated until the paragraph holds `bytes` bytes of the program's text.
std::string Paragraph(std::string_view utf8Phrase, std::size_t bytes) {
    const std::size_t phraseBytes = Utf8ToText(utf8Phrase).size();
    std::string paragraph;
    for (std::size_t size = 0; size + phraseBytes <= bytes; size += phraseBytes) {
        paragraph += utf8Phrase;
    }
    return paragraph;
}

// The UTF-8 text in pieces of 4 characters, each as one event.
std::string EventsOf(std::string_view utf8) {
    std::string events;
    std::size_t start = 0;
    int chars = 0;
    for (std::size_t i = 0; i <= utf8.size(); ++i) {
        const bool boundary =
            i == utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
        if (!boundary) continue;
        if (chars == 4 || (i == utf8.size() && i > start)) {
            events += standin::ContentEvent(utf8.substr(start, i - start));
            start = i;
            chars = 0;
        }
        ++chars;
    }
    return events;
}

// Notes how long the UI thread takes over each event it handles, outermost calls only: while one
// runs, no input, paint or timer of the window is handled.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0 || !timing_) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const double wall = WallMs();
        const double cpu = ThreadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        longestWallMs_ = std::max(longestWallMs_, WallMs() - wall);
        longestCpuMs_ = std::max(longestCpuMs_, ThreadCpuMs() - cpu);
        --depth_;
        return handled;
    }

    void StartTiming() {
        timing_ = true;
        longestWallMs_ = longestCpuMs_ = 0;
    }
    void StopTiming() { timing_ = false; }
    double LongestWallMs() const { return longestWallMs_; }
    double LongestCpuMs() const { return longestCpuMs_; }

private:
    int depth_ = 0;
    bool timing_ = false;
    double longestWallMs_ = 0;
    double longestCpuMs_ = 0;
};

struct Stalls {
    double longestWallMs = 0;
    double longestCpuMs = 0;
    double p99WallMs = 0;
    int over50Ms = 0;
    std::size_t ticks = 0;
    double longestEventWallMs = 0;
    double longestEventCpuMs = 0;
    double seconds = 0;
    bool exact = false;
};

Stalls Measure(TimedApplication& application, const std::string& paragraph) {
    const std::string events = EventsOf(paragraph);
    testsupport::TestServer server(
        [&events](const testsupport::ReceivedRequest&, testsupport::ResponseWriter& response) {
            response.Write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                "Transfer-Encoding: chunked\r\n\r\n");
            constexpr std::size_t kBatch = 16 * 1024;
            for (std::size_t at = 0; at < events.size(); at += kBatch) {
                if (!response.Write(testsupport::ChunkedPiece(events.substr(at, kBatch)))) return;
            }
            response.Write(testsupport::ChunkedPiece("data: [DONE]\n\n"));
            response.Write(testsupport::kLastChunk);
        },
        &testsupport::TestCertificates().localhost);
    const ChatConfig config{.url = server.Url("/v1/chat/completions"),
                            .key = "sk-bench",
                            .model = "gpt-3.5-turbo",
                            .configFile = "/nowhere/velmora.conf",
                            .proxy = {}};

    ChatWindow window([](WindowOperations&, std::stop_token) { return true; });
    window.show();
    std::vector<double> wallGaps;
    std::vector<double> cpuGaps;
    double lastWall = WallMs();
    double lastCpu = ThreadCpuMs();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double wall = WallMs();
        const double cpu = ThreadCpuMs();
        wallGaps.push_back(wall - lastWall - static_cast<double>(kTick.count()));
        cpuGaps.push_back(cpu - lastCpu);
        lastWall = wall;
        lastCpu = cpu;
    });
    tick.start(kTick);
    application.StartTiming();

    Stalls stalls;
    TextBuffer transcript;
    WhileTheWindowRuns([&] {
        WindowOperations& operations = *window.Operations();
        operations.SetControlText(Control::InputBox, "hi");
        const auto start = std::chrono::steady_clock::now();
        (void)SendChatMessage(operations, config);
        stalls.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The ticks of the stream only, not the read-back's.
        QMetaObject::invokeMethod(
            &tick,
            [&] {
                tick.stop();
                application.StopTiming();
            },
            Qt::BlockingQueuedConnection);
        transcript = operations.ReadControlText(Control::TranscriptBox);
    });

    stalls.longestEventWallMs = application.LongestWallMs();
    stalls.longestEventCpuMs = application.LongestCpuMs();
    stalls.exact = TextToUtf8(transcript).ends_with("AI说：" + paragraph + "\r\n\r\n");
    if (!wallGaps.empty()) {
        stalls.longestWallMs = *std::max_element(wallGaps.begin(), wallGaps.end());
        stalls.longestCpuMs = *std::max_element(cpuGaps.begin(), cpuGaps.end());
        stalls.over50Ms = static_cast<int>(
            std::count_if(wallGaps.begin(), wallGaps.end(), [](double gap) { return gap > 50; }));
        stalls.ticks = wallGaps.size();
        std::sort(wallGaps.begin(), wallGaps.end());
        stalls.p99WallMs = wallGaps[wallGaps.size() * 99 / 100];
    }
    return stalls;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
    using namespace velmora;
    const std::size_t kb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    testsupport::TrustTestCa();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bench::TimedApplication application(argc, argv);

    const struct {
        const char* name;
        std::string_view phrase;
    } kinds[] = {
        {"Latin, with spaces", "Velmora streams this reply. "},
        {"Chinese, no spaces", "流式回复的一段很长的文字没有换行也没有空格"},
    };
    bool exact = true;
    for (const auto& kind : kinds) {
        const std::string paragraph = bench::Paragraph(kind.phrase, kb * 1024);
        const bench::Stalls stalls = bench::Measure(application, paragraph);
        std::printf("%zu KB paragraph (%s), streamed in %.2f s\n", kb, kind.name, stalls.seconds);
        std::printf(
            "  a 1 ms timer's lateness: longest %.1f ms (the UI thread's own CPU in it %.1f "
            "ms), p99 %.1f ms, %d of %zu ticks over 50 ms late\n",
            stalls.longestWallMs, stalls.longestCpuMs, stalls.p99WallMs, stalls.over50Ms,
            stalls.ticks);
        std::printf("  longest single event on the UI thread: %.1f ms (its own CPU %.1f ms)\n",
                    stalls.longestEventWallMs, stalls.longestEventCpuMs);
        if (!stalls.exact) {
            std::fprintf(stderr,
                         "bench_window_long_paragraph: the transcript does not read back "
                         "the paragraph exactly\n");
            exact = false;
        }
    }
    return exact ? 0 : 1;
}
