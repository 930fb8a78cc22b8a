// The program's code page to and from UTF-8: our table-driven codec against glibc's iconv, the
// converter the program used before, in the same run. Texts of the reply's kind: Chinese with
// some ASCII, and English with a few Chinese words (ASCII runs are copied, not converted).
// scripts/bench.sh prints the ratios codec / iconv.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "encoding/Utf8Text.h"
#include "encoding/detail/Gb18030.h"
#include "encoding/platform/linux/Iconv.h"

namespace velmora::bench {
namespace {

constexpr std::size_t kTextBytes = 64 * 1024;

std::string Utf8Sample(std::int64_t chinese) {
    const std::string_view piece =
        chinese != 0
            ? std::string_view("流式回复：Velmora 以流式方式显示这段中文回复，每个事件四个字符。\n")
            : std::string_view("Velmora streams this reply, 中文 mixed in now and then.\n");
    std::string text;
    while (text.size() < kTextBytes) text += piece;
    return text;
}

const char* KindName(std::int64_t chinese) {
    return chinese != 0 ? "chinese" : "english";
}

void Report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(KindName(state.range(0)));
}

void Utf8ToTextCodec(benchmark::State& state) {
    const std::string utf8 = Utf8Sample(state.range(0));
    std::string text;
    for (auto _ : state) {
        text.clear();
        detail::AppendUtf8AsGb18030(utf8, kReplacementText, text);
        benchmark::DoNotOptimize(text.data());
    }
    Report(state, utf8.size());
}

void Utf8ToTextIconv(benchmark::State& state) {
    const std::string utf8 = Utf8Sample(state.range(0));
    iconv_t handle = detail::CachedIconv("GB18030", "UTF-8");
    std::string text;
    for (auto _ : state) {
        text.clear();
        detail::ConvertAppend(handle, utf8, {kReplacementText, kReplacementText}, nullptr, text);
        benchmark::DoNotOptimize(text.data());
    }
    Report(state, utf8.size());
}

void TextToUtf8Codec(benchmark::State& state) {
    const std::string text = Utf8ToText(Utf8Sample(state.range(0)));
    std::string utf8;
    for (auto _ : state) {
        utf8.clear();
        detail::AppendGb18030AsUtf8(text, utf8);
        benchmark::DoNotOptimize(utf8.data());
    }
    Report(state, text.size());
}

void TextToUtf8Iconv(benchmark::State& state) {
    const std::string text = Utf8ToText(Utf8Sample(state.range(0)));
    iconv_t handle = detail::CachedIconv("UTF-8", "GB18030");
    std::string utf8;
    for (auto _ : state) {
        utf8.clear();
        detail::ConvertAppend(handle, text, {kReplacementUtf8, {}}, nullptr, utf8);
        benchmark::DoNotOptimize(utf8.data());
    }
    Report(state, text.size());
}

BENCHMARK(Utf8ToTextCodec)->ArgName("chinese")->Arg(0)->Arg(1);
BENCHMARK(Utf8ToTextIconv)->ArgName("chinese")->Arg(0)->Arg(1);
BENCHMARK(TextToUtf8Codec)->ArgName("chinese")->Arg(0)->Arg(1);
BENCHMARK(TextToUtf8Iconv)->ArgName("chinese")->Arg(0)->Arg(1);

}  // namespace
}  // namespace velmora::bench
