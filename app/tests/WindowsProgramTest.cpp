// The Windows program, velmora.exe, run under Wine against the stand-in service in this process,
// over HTTPS on the loopback. scripts/test-windows.sh builds this on Linux and hands it the
// program and Wine's prefix; without them every test is skipped.
//
// Wine itself now and then dies of a segmentation fault after the program has done its work: a
// run whose Wine process a signal ended is run once more. A fault of ours ends the program with a
// Windows exception code as its exit status instead, and fails the test.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/conversation/tests/FaultyServices.h"
#include "app/tests/ProgramRunner.h"
#include "tests/support/TestServer.h"

namespace velmora {
namespace {

using namespace testing;
using namespace testsupport;

constexpr const char* kKey = "sk-windows-7e57c0ffee";

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Wine's WinHTTP does not match a certificate's IP-address names: the server is named.
std::string LocalUrl(const TestServer& server) {
    return "https://localhost:" + std::to_string(server.Port()) + "/v1/chat/completions";
}

// Nothing configured but what the test gives.
std::vector<std::string> Environment(const std::string& url, const std::string& key = kKey) {
    std::vector<std::string> environment = {
        "VELMORA_MODEL", "VELMORA_CONTEXT", "VELMORA_SYSTEM", "OPENAI_API_KEY", "OPENAI_BASE_URL",
        "VELMORA_PROXY", "https_proxy",     "HTTPS_PROXY",    "http_proxy",     "HTTP_PROXY",
        "all_proxy",     "ALL_PROXY",       "no_proxy",       "NO_PROXY"};
    environment.push_back(url.empty() ? "VELMORA_API_URL" : "VELMORA_API_URL=" + url);
    environment.push_back(key.empty() ? "VELMORA_API_KEY" : "VELMORA_API_KEY=" + key);
    return environment;
}

class WindowsProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Setting("VELMORA_WINDOWS_PROGRAM").empty()) return;
        // The prefix trusts this process's test CA: a step of the tests, never of the program.
        const std::string pem = TempFile(TestCertificates().caCertificatePem);
        const auto run = RunUnderWine(Setting("VELMORA_TRUST_TEST_CA"), {"Z:" + pem});
        std::remove(pem.c_str());
        trusted_ = run.out.starts_with("trusted");  // a console program: "\r\n" ends the line
        if (!trusted_)
            std::fprintf(stderr, "trust-test-ca: %s%s", run.out.c_str(), run.err.c_str());
    }

    void SetUp() override {
        if (Setting("VELMORA_WINDOWS_PROGRAM").empty()) {
            GTEST_SKIP() << "VELMORA_WINDOWS_PROGRAM is not set: run scripts/test-windows.sh";
        }
        ASSERT_TRUE(trusted_) << "the test CA could not be put into the Wine prefix";
    }

    // program under Wine; a run that Wine's own crash ended is run once more.
    static ProgramResult RunUnderWine(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment = {},
                                      const std::string& in = "") {
        std::vector<std::string> argv = {Setting("VELMORA_WINE"), program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ProgramResult run = RunProgram(argv, environment, in);
        if (!run.status || *run.status == 128 + SIGSEGV) {
            std::fprintf(stderr, "Wine ended by a signal; running once more\n");
            run = RunProgram(argv, environment, in);
        }
        return run;
    }

    static ProgramResult RunVelmora(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment = {},
                                    const std::string& in = "") {
        return RunUnderWine(Setting("VELMORA_WINDOWS_PROGRAM"), arguments, environment, in);
    }

    static inline bool trusted_ = false;
};

TEST_F(WindowsProgram, VersionHelpAndRefusedOptions) {
    auto run = RunVelmora({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "velmora " VELMORA_VERSION "\n");
    run = RunVelmora({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\n  --terminal        chat in this terminal"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    run = RunVelmora({"--terminal", "--nonsense"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "velmora: unknown option --nonsense (try --help)\n");
    EXPECT_EQ(run.out, "");
}

// Chinese, a character of four UTF-8 bytes and a line break, on the command line and in the
// environment, there and back.
TEST_F(WindowsProgram, MessageOverHttps) {
    TestServer server(EchoingService(), &TestCertificates().localhost);
    std::vector<std::string> environment = Environment(LocalUrl(server));
    environment.emplace_back("VELMORA_SYSTEM=简短😀");
    const auto run = RunVelmora({"--terminal", "--message", "你好\nworld 😀"}, environment);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("我说：你好\nworld 😀\n\nAI说：你好\nworld 😀\n\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ((run.out + run.err).find(kKey), std::string::npos);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].body.find("\"content\":\"你好\\r\\nworld 😀\""),
              std::string::npos)
        << server.Requests()[0].body;
    EXPECT_NE(server.Requests()[0].body.find(R"({"role":"system","content":"简短😀"})"),
              std::string::npos);
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), std::string("Bearer ") + kKey);
}

TEST_F(WindowsProgram, LinesFromStandardInputAreExchangesInTurn) {
    TestServer server(EchoingService(), &TestCertificates().localhost);
    const auto run =
        RunVelmora({"--terminal"}, Environment(LocalUrl(server)), "第一\r\n😀 second\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const auto first = run.out.find("我说：第一\n\nAI说：第一\n\n");
    const auto second = run.out.find("我说：😀 second\n\nAI说：😀 second\n\n");
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(second, std::string::npos) << run.out;
    EXPECT_LT(first, second);
}

TEST_F(WindowsProgram, AnErrorStatusEndsWithANotice) {
    TestServer server(RefusingTheKey(std::string("Incorrect API key: ") + kKey),
                      &TestCertificates().localhost);
    const auto run = RunVelmora({"--terminal", "--message", "hi"}, Environment(LocalUrl(server)));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("AI说：（请求失败：HTTP 401 Incorrect API key: ***）\n\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ((run.out + run.err).find(kKey), std::string::npos);
}

// A service whose certificate no trusted CA signed is refused, and nothing is sent to it.
TEST_F(WindowsProgram, AnUntrustedCertificateIsRefused) {
    TestServer server(EchoingService(), &TestCertificates().unknownCa);
    const auto run = RunVelmora({"--terminal", "--message", "hi"}, Environment(LocalUrl(server)));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("AI说：（请求失败："), std::string::npos) << run.out;
    EXPECT_TRUE(server.Requests().empty());
}

// The settings file in %APPDATA%\Velmora, read as UTF-8.
TEST_F(WindowsProgram, SettingsFromTheFileInAppData) {
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const std::filesystem::path roaming = std::filesystem::path(Setting("WINEPREFIX")) /
                                          "drive_c/users" / user->pw_name / "AppData/Roaming";
    ASSERT_TRUE(std::filesystem::is_directory(roaming)) << roaming;
    const std::filesystem::path directory = roaming / "Velmora";
    std::filesystem::create_directories(directory);
    TestServer server(EchoingService(), &TestCertificates().localhost);
    std::ofstream(directory / "velmora.conf")
        << "# 设置\nurl = " << LocalUrl(server) << "\nkey = " << kKey << "\nsystem = 你是助手😀\n";
    const auto run = RunVelmora({"--terminal", "--message", "hi"}, Environment("", ""));
    std::filesystem::remove_all(directory);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].body.find(R"({"role":"system","content":"你是助手😀"})"),
              std::string::npos)
        << server.Requests()[0].body;
}

}  // namespace
}  // namespace velmora
