/*
 * Tests how LoadChatConfig merges the environment, the settings file and the defaults, how
 * ConfigFilePath places that file, and how ParseContextCount reads a count. The fixture's
 * environment is a plain map served through an EnvironmentLookup, so no test reads the real
 * process environment. SetUp points both XDG_CONFIG_HOME and APPDATA at a fresh temporary
 * directory, and WriteFile puts text where ConfigFilePath says the file lives, so each Load reads
 * the file the test just wrote. The table tests reset the map, point it at the directory again and
 * rewrite the file for every case, because the map and the file persist between cases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/conversation/ChatConfig.h"
#include "encoding/Utf8Text.h"

namespace velmora {
namespace {

class ChatConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name make the directory unique, so tests run in separate
        // processes never share a settings file.
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-config-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The environment must name the directory before FilePath is called, because the file's
        // place is derived from it.
        PointAtDirectory();
        std::filesystem::create_directories(FilePath().parent_path());
    }
    // remove_all takes the directory together with everything written under it.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The settings file in the test's directory, on every platform: its place follows
    // XDG_CONFIG_HOME on Linux and APPDATA on Windows.
    void PointAtDirectory() {
        // u8string keeps the path as UTF-8 bytes whatever the system's code page, so a non-ASCII
        // directory reaches ConfigFilePath unchanged. One value serves the variables of both
        // platforms.
        const std::u8string dir = dir_.u8string();
        env_["XDG_CONFIG_HOME"] = env_["APPDATA"] = std::string(dir.begin(), dir.end());
    }
    std::string File() { return ConfigFilePath(Lookup()); }
    std::filesystem::path FilePath() {
        // The string that ConfigFilePath returns is read back as UTF-8 through u8string, so the
        // file is created at the same non-ASCII path the loader opens.
        const std::string file = File();
        return std::u8string(file.begin(), file.end());
    }

    // The temporary stream is flushed and closed at the end of the expression. An empty text
    // leaves an empty file, which replaces the previous case's file.
    void WriteFile(const std::string& text) { std::ofstream(FilePath()) << text; }

    EnvironmentLookup Lookup() {
        // Captures this, so a lookup made earlier still sees later changes to env_. An absent name
        // gives nullopt, while a name set to the empty string gives an empty value.
        return [this](const char* name) -> std::optional<std::string> {
            auto it = env_.find(name);
            if (it == env_.end()) return std::nullopt;
            return it->second;
        };
    }
    ChatConfig Load() { return LoadChatConfig(Lookup()); }

    std::filesystem::path dir_;
    std::map<std::string, std::string> env_;
};

// With no variables and no file, the configuration lacks a URL and a key, keeps the default model
// and still reports where the file is expected.
TEST_F(ChatConfigTest, NothingConfigured) {
    ChatConfig config = Load();
    EXPECT_FALSE(config.IsComplete());
    EXPECT_EQ(config.model, "gpt-3.5-turbo");
    EXPECT_EQ(TextToUtf8(config.configFile), File());
}

TEST_F(ChatConfigTest, FileValues) {
    // Lines starting with '#', unknown keys and lines without '=' are skipped. Spaces around the
    // key, the '=' and the value are trimmed, as the leading space before url and the trailing
    // space after the URL show.
    WriteFile(
        "# comment\n url = https://example.test/v1/chat/completions \nkey=sk-file\n"
        "model = m-file\nunknown = x\nnot a pair\n");
    ChatConfig config = Load();
    EXPECT_TRUE(config.IsComplete());
    EXPECT_EQ(config.url, "https://example.test/v1/chat/completions");
    EXPECT_EQ(config.key, "sk-file");
    EXPECT_EQ(config.model, "m-file");
}

// A user whose name is outside the system's code page still has their settings read.
TEST_F(ChatConfigTest, FileInADirectoryNamedInChinese) {
    // A directory name with Chinese characters and a character beyond U+FFFF, outside any
    // single-byte code page.
    dir_ /= std::filesystem::path(u8"用户张三😀");
    PointAtDirectory();
    std::filesystem::create_directories(FilePath().parent_path());
    WriteFile("url = https://file.test/v1\nkey = sk-file\n");
    const ChatConfig config = Load();
    EXPECT_EQ(config.url, "https://file.test/v1");
    EXPECT_EQ(TextToUtf8(config.configFile), File());
    // dir_ goes back to the test's own directory, so TearDown removes the whole tree created for
    // this test.
    dir_ = dir_.parent_path();
}

// Each VELMORA_ variable replaces the file's value for the same setting.
TEST_F(ChatConfigTest, EnvironmentWinsOverFile) {
    WriteFile("url = https://file.test/x\nkey = sk-file\nmodel = m-file\n");
    env_["VELMORA_API_URL"] = "https://env.test/api/v1/chat/completions";
    env_["VELMORA_API_KEY"] = "sk-env";
    env_["VELMORA_MODEL"] = "m-env";
    ChatConfig config = Load();
    EXPECT_EQ(config.url, "https://env.test/api/v1/chat/completions");
    EXPECT_EQ(config.key, "sk-env");
    EXPECT_EQ(config.model, "m-env");
}

TEST_F(ChatConfigTest, OpenAiVariablesAsFallback) {
    // A base URL gets chat/completions appended, and its trailing slash is not doubled, as the
    // expected URL shows.
    env_["OPENAI_BASE_URL"] = "http://127.0.0.1:8080/v1/";
    env_["OPENAI_API_KEY"] = "sk-openai";
    ChatConfig config = Load();
    EXPECT_EQ(config.url, "http://127.0.0.1:8080/v1/chat/completions");
    EXPECT_EQ(config.key, "sk-openai");

    // Once set, VELMORA_ variables take over from the OpenAI ones, and VELMORA_API_URL is used as
    // given with nothing appended.
    env_["VELMORA_API_KEY"] = "sk-velmora";
    env_["VELMORA_API_URL"] = "https://direct.test/chat/completions";
    config = Load();
    EXPECT_EQ(config.key, "sk-velmora");
    EXPECT_EQ(config.url, "https://direct.test/chat/completions");
}

// An empty variable counts as unset, so the file's key is used.
TEST_F(ChatConfigTest, EmptyEnvironmentValueDoesNotHideTheFile) {
    WriteFile("key = sk-file\n");
    env_["VELMORA_API_KEY"] = "";
    EXPECT_EQ(Load().key, "sk-file");
}

// The cases show this order: VELMORA_PROXY, then the file's proxy, then the scheme's own variable
// (lower case before upper case, and HTTP_PROXY never), then all_proxy and ALL_PROXY. A value of
// none, in either letter case, means a direct connection. no_proxy, NO_PROXY or the file's
// no_proxy (which wins even when empty) bypass the environment's proxies and VELMORA_PROXY.
// Loopback hosts bypass only the environment's proxies, not VELMORA_PROXY or the file's proxy.
TEST_F(ChatConfigTest, ProxySelection) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* file;
        const char* url;
        const char* proxy;  // "" for a direct connection
    } cases[] = {
        {"nothing set", {}, "", "https://api.test/v1", ""},
        {"https_proxy for https",
         {{"https_proxy", "http://p1:1"}},
         "",
         "https://api.test/v1",
         "http://p1:1"},
        {"HTTPS_PROXY for https",
         {{"HTTPS_PROXY", "http://p2:2"}},
         "",
         "https://api.test/v1",
         "http://p2:2"},
        {"lower case first",
         {{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}},
         "",
         "https://api.test/v1",
         "http://lower:1"},
        {"https_proxy not for http",
         {{"https_proxy", "http://p1:1"}},
         "",
         "http://api.test/v1",
         ""},
        {"http_proxy for http",
         {{"http_proxy", "http://p3:3"}},
         "",
         "http://api.test/v1",
         "http://p3:3"},
        {"HTTP_PROXY ignored", {{"HTTP_PROXY", "http://p4:4"}}, "", "http://api.test/v1", ""},
        {"http_proxy not for https",
         {{"http_proxy", "http://p3:3"}},
         "",
         "https://api.test/v1",
         ""},
        {"all_proxy last",
         {{"all_proxy", "socks5h://all:5"}, {"ALL_PROXY", "socks5://ALL:6"}},
         "",
         "https://api.test/v1",
         "socks5h://all:5"},
        {"ALL_PROXY",
         {{"ALL_PROXY", "socks5://ALL:6"}},
         "",
         "http://api.test/v1",
         "socks5://ALL:6"},
        {"scheme's variable before all_proxy",
         {{"all_proxy", "socks5://all:5"}, {"https_proxy", "http://p1:1"}},
         "",
         "https://api.test/v1",
         "http://p1:1"},
        {"empty variable is unset",
         {{"https_proxy", ""}, {"HTTPS_PROXY", "http://p2:2"}},
         "",
         "https://api.test/v1",
         "http://p2:2"},
        {"file before environment",
         {{"https_proxy", "http://p1:1"}},
         "proxy = http://file:7\n",
         "https://api.test/v1",
         "http://file:7"},
        {"VELMORA_PROXY before file",
         {{"VELMORA_PROXY", "socks5://v:8"}},
         "proxy = http://file:7\n",
         "https://api.test/v1",
         "socks5://v:8"},
        {"none in VELMORA_PROXY",
         {{"VELMORA_PROXY", "none"}, {"https_proxy", "http://p1:1"}},
         "proxy = http://file:7\n",
         "https://api.test/v1",
         ""},
        {"none in the file",
         {{"https_proxy", "http://p1:1"}},
         "proxy = None\n",
         "https://api.test/v1",
         ""},
        // Bypass.
        {"no_proxy",
         {{"https_proxy", "http://p1:1"}, {"no_proxy", "corp.test, .api.test"}},
         "",
         "https://x.api.test/v1",
         ""},
        {"NO_PROXY",
         {{"https_proxy", "http://p1:1"}, {"NO_PROXY", "api.test"}},
         "",
         "https://api.test/v1",
         ""},
        {"no_proxy before NO_PROXY",
         {{"https_proxy", "http://p1:1"}, {"no_proxy", "other.test"}, {"NO_PROXY", "api.test"}},
         "",
         "https://api.test/v1",
         "http://p1:1"},
        {"no_proxy with a port",
         {{"https_proxy", "http://p1:1"}, {"no_proxy", "api.test:8443"}},
         "",
         "https://api.test:8443/v1",
         ""},
        {"no_proxy for another port",
         {{"https_proxy", "http://p1:1"}, {"no_proxy", "api.test:8443"}},
         "",
         "https://api.test/v1",
         "http://p1:1"},
        {"file's no_proxy wins",
         {{"https_proxy", "http://p1:1"}, {"no_proxy", "other.test"}},
         "no_proxy = api.test\n",
         "https://api.test/v1",
         ""},
        {"file's empty no_proxy wins",
         {{"https_proxy", "http://p1:1"}, {"no_proxy", "api.test"}},
         "no_proxy =\n",
         "https://api.test/v1",
         "http://p1:1"},
        {"no_proxy also for VELMORA_PROXY",
         {{"VELMORA_PROXY", "http://v:8"}, {"no_proxy", "*"}},
         "",
         "https://api.test/v1",
         ""},
        // Local services.
        {"localhost direct", {{"https_proxy", "http://p1:1"}}, "", "https://localhost:8443/v1", ""},
        {"127.0.0.0/8 direct", {{"http_proxy", "http://p3:3"}}, "", "http://127.1.2.3:8080/v1", ""},
        {"all_proxy not for loopback",
         {{"all_proxy", "socks5://all:5"}},
         "",
         "http://127.0.0.1:8080/v1",
         ""},
        {"VELMORA_PROXY for localhost too",
         {{"VELMORA_PROXY", "http://v:8"}},
         "",
         "https://localhost:8443/v1",
         "http://v:8"},
        {"file proxy for localhost too",
         {},
         "proxy = http://file:7\n",
         "http://127.0.0.1:8080/v1",
         "http://file:7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole map is replaced for each case, so PointAtDirectory must run again before the
        // file is written. VELMORA_API_URL only chooses the scheme, host and port being tested.
        env_ = c.environment;
        PointAtDirectory();
        env_["VELMORA_API_URL"] = c.url;
        // Writing even an empty file clears the previous case's settings.
        WriteFile(c.file);
        EXPECT_EQ(Load().proxy, c.proxy);
    }
}

// A value holding a control character is refused and named: an environment variable by its name,
// and a file setting by the file path followed by the setting's key. Non-ASCII characters pass
// unless they are C1 controls, so a no-break space is accepted. White space around a value is
// trimmed before the check.
TEST_F(ChatConfigTest, ValuesWithControlCharactersAreRefusedByName) {
    const std::string file = File();
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string fileText;
        std::string refused;  // UTF-8
    } cases[] = {
        {"key with CR LF", {{"VELMORA_API_KEY", "sk-a\r\nX-Injected: 1"}}, "", "VELMORA_API_KEY"},
        {"OpenAI key with LF", {{"OPENAI_API_KEY", "sk-a\nb"}}, "", "OPENAI_API_KEY"},
        {"URL with ESC", {{"VELMORA_API_URL", "https://a.test/\x1b[2J"}}, "", "VELMORA_API_URL"},
        {"base URL with BEL", {{"OPENAI_BASE_URL", "https://a.test\a/v1"}}, "", "OPENAI_BASE_URL"},
        {"model with DEL", {{"VELMORA_MODEL", "gpt\x7f"}}, "", "VELMORA_MODEL"},
        {"model with a C1 control (U+0085)",
         {{"VELMORA_MODEL", "gpt\xC2\x85"}},
         "",
         "VELMORA_MODEL"},
        {"key in the file with CR", {}, "key = sk-a\rX-Injected: 1\n", file + " 中的 key"},
        {"URL in the file with a tab", {}, "url = https://a.test/\tx\n", file + " 中的 url"},
        {"surrounding white space is trimmed, not refused",
         {{"VELMORA_API_KEY", " sk-a\r\n"}, {"VELMORA_API_URL", "\thttps://a.test/\n"}},
         "",
         ""},
        {"other characters are fine", {{"VELMORA_MODEL", "模型\xC2\xA0x"}}, "", ""},
    };
    for (const Case& c : cases) {
        env_ = c.environment;
        PointAtDirectory();
        WriteFile(c.fileText);
        const ChatConfig config = Load();
        // refusedSetting is program text, so it is converted to UTF-8 before comparing. The empty
        // string means nothing was refused.
        EXPECT_EQ(TextToUtf8(config.refusedSetting), c.refused) << c.name;
    }
}

// context defaults to 0, so each exchange is sent alone unless configured otherwise.
TEST_F(ChatConfigTest, ContextAndSystemMessage) {
    ChatConfig config = Load();
    EXPECT_EQ(config.context, 0) << "each exchange stands alone unless asked";
    EXPECT_EQ(config.system, "");
    EXPECT_EQ(config.invalidContext, "");

    // The system message keeps its commas and quotes as written, converted from UTF-8 into program
    // text.
    WriteFile("context = 3\nsystem = 你是助手, \"brief\"\n");
    config = Load();
    EXPECT_EQ(config.context, 3);
    EXPECT_EQ(config.system, Utf8ToText("你是助手, \"brief\""));

    // The environment's value is trimmed and wins over the file's context = 3.
    env_["VELMORA_CONTEXT"] = " 12 ";
    env_["VELMORA_SYSTEM"] = "env system";
    config = Load();
    EXPECT_EQ(config.context, 12);
    EXPECT_EQ(config.system, "env system");
}

// A value that is not a count is reported as it appeared: as VELMORA_CONTEXT=value from the
// environment, or as the file's line. context then falls back to 0. An invalid variable is
// reported even when the file holds a valid count, so the file does not hide the bad variable.
TEST_F(ChatConfigTest, ContextThatIsNoCountIsNamed) {
    struct Case {
        const char* environment;  // nullptr: from the file
        const char* file;
        const char* named;
    };
    const Case cases[] = {
        {"-1", nullptr, "VELMORA_CONTEXT=-1"},
        {"two", "context = 2", "VELMORA_CONTEXT=two"},
        {nullptr, "context = 1001", "context = 1001"},
        {nullptr, "context = 3 exchanges", "context = 3 exchanges"},
    };
    for (const Case& c : cases) {
        // Erased first, because the map still holds the previous case's variable.
        env_.erase("VELMORA_CONTEXT");
        if (c.environment) env_["VELMORA_CONTEXT"] = c.environment;
        WriteFile(c.file ? std::string(c.file) + "\n" : "");
        const ChatConfig config = Load();
        EXPECT_EQ(config.invalidContext, c.named);
        EXPECT_EQ(config.context, 0);
    }
}

TEST(ContextCount, WholeNumbersFromZeroToTheMost) {
    EXPECT_EQ(ParseContextCount("0"), 0);
    EXPECT_EQ(ParseContextCount(" 7\t"), 7);
    // 1000 is the largest count accepted, and the loop below refuses 1001.
    EXPECT_EQ(ParseContextCount("1000"), kMaxContext);
    // Blanks, signs, fractions, hex, two numbers and a value far beyond the limit are all refused
    // rather than cut short or clamped.
    for (const char* refused : {"", " ", "1001", "99999999999", "-1", "+1", "1.5", "0x10", "2 3"}) {
        EXPECT_EQ(ParseContextCount(refused), std::nullopt) << refused;
    }
}

}  // namespace
}  // namespace velmora
