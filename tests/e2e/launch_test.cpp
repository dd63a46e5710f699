// Starts the real application the way a user does: with files on the command
// line, then again with another file while it runs. Runs on its own Xvfb
// display and its own runtime, settings and data folders.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string> &argv,
            const std::vector<std::string> &environment,
            const fs::path &workingDirectory,
            int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
        _exit(126);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    if (keepFd != 1)
        dup2(devNull, 1);
    for (const std::string &assignment : environment)
        putenv(const_cast<char *>(assignment.c_str()));
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// The exit code, or nothing when the process still runs after the bound.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!waitForExit(pid, 5s)) {
        kill(pid, SIGKILL);
        waitForExit(pid, 5s);
    }
}

template<typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::vector<std::string> lines(const fs::path &file)
{
    std::ifstream in(file);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

void touch(const fs::path &file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "<Project xmlns=\"http://schemas.microsoft.com/project\"/>\n";
}

class Launch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velmora-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        for (const char *folder : {"run", "config", "data", "home"})
            fs::create_directory(m_root / folder);
        chmod((m_root / "run").c_str(), 0700);
        startDisplay();
    }

    void TearDown() override
    {
        stop(m_app);
        stop(m_display);
        if (m_displayPipe >= 0)
            close(m_displayPipe);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Xvfb picks a free display number and writes it to the pipe. Its own
    // output goes to /dev/null: a write into a closed pipe would end it. Without
    // -noreset it resets when its last client goes (a killed application), and
    // refuses the next one while it does.
    void startDisplay()
    {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            dup2(pipeFds[1], 3);
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen",
                   "0", "1600x1200x24", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        m_display = pid;
        m_displayPipe = pipeFds[0];
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (number.find('\n') == std::string::npos
               && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_displayPipe, POLLIN, 0};
            if (poll(&ready, 1, 1000) != 1)
                continue;
            std::array<char, 32> buffer{};
            const ssize_t n = read(m_displayPipe, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            number.append(buffer.data(), static_cast<size_t>(n));
        }
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
        m_displayName = ":" + number.substr(0, number.find('\n'));
        // The number can arrive a moment before the display takes clients.
        const std::string probe = "xwininfo -root -display " + m_displayName + " >/dev/null 2>&1";
        ASSERT_TRUE(eventually([&] { return std::system(probe.c_str()) == 0; }))
            << "the display never came up";
    }

    std::vector<std::string> environment() const
    {
        return {
            "DISPLAY=" + m_displayName,
            "QT_QPA_PLATFORM=xcb",
            "XDG_RUNTIME_DIR=" + (m_root / "run").string(),
            "XDG_CONFIG_HOME=" + (m_root / "config").string(),
            "XDG_DATA_HOME=" + (m_root / "data").string(),
            "HOME=" + (m_root / "home").string(),
            "DBUS_SESSION_BUS_ADDRESS=disabled:",
            "VELMORA_TEST_PENDING_OPENS_LOG=" + log().string(),
        };
    }

    fs::path log() const { return m_root / "pending-opens.log"; }

    // How many main windows of the application the display shows.
    int mainWindows() const
    {
        const std::string command
            = "xwininfo -root -tree -display " + m_displayName + " 2>/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        int count = 0;
        std::array<char, 4096> line{};
        while (fgets(line.data(), line.size(), pipe)) {
            if (std::string(line.data()).find("(\"velmora-schedule\" \"Velmora Schedule\")")
                != std::string::npos)
                ++count;
        }
        pclose(pipe);
        return count;
    }

    // Types on the test display as a user would (xdotool); answers its exit code.
    int xdotool(const std::string &arguments) const
    {
        const std::string command
            = "DISPLAY=" + m_displayName + " xdotool " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }

    // Starts the application on a plan and focuses its window once the plan
    // has loaded and the grid has the focus.
    bool openFocused(const fs::path &plan, const fs::path &work)
    {
        m_app = spawn({VELMORA_BIN, plan.string()}, environment(), work);
        if (!eventually([&] { return mainWindows() == 1; }))
            return false;
        if (xdotool("search --sync --onlyvisible --name \"Velmora Schedule\" windowfocus --sync")
            != 0)
            return false;
        std::this_thread::sleep_for(2s);
        return true;
    }

    fs::path m_root;
    std::string m_displayName;
    pid_t m_display = -1;
    int m_displayPipe = -1;
    pid_t m_app = -1;
};

TEST_F(Launch, ASecondLaunchHandsItsFileToTheRunningInstance)
{
    const fs::path work = m_root / "work";
    const fs::path later = m_root / "later";
    touch(work / "Plan.xml");
    touch(work / "sub" / "Other.MPP");
    touch(work / "notes.txt");
    touch(later / "Third.xer");

    m_app = spawn(
        {VELMORA_BIN, "Plan.xml", "--verbose", "notes.txt", "./sub/Other.MPP", "Missing.xml"},
        environment(), work);
    const std::vector<std::string> firstFiles
        = {(work / "Plan.xml").string(), (work / "./sub/Other.MPP").string()};
    ASSERT_TRUE(eventually([&] { return lines(log()).size() >= 2; }))
        << "the first launch delivered nothing";
    EXPECT_EQ(lines(log()), firstFiles);
    ASSERT_TRUE(eventually([&] { return mainWindows() == 1; })) << "no main window appeared";

    const pid_t second = spawn({VELMORA_BIN, "Third.xer"}, environment(), later);
    const std::optional<int> secondExit = waitForExit(second, 30s);
    if (!secondExit)
        stop(second);
    ASSERT_EQ(secondExit, 0) << "the second launch did not hand over and exit";

    // Handed over before the second launch ended: the file is already queued, after the first two.
    std::vector<std::string> expected = firstFiles;
    expected.push_back((later / "Third.xer").string());
    EXPECT_EQ(lines(log()), expected);
    EXPECT_EQ(mainWindows(), 1);
    EXPECT_FALSE(waitForExit(m_app, 0ms)) << "the first instance ended";
}

TEST_F(Launch, ASecondLaunchWithNothingToOpenChangesNothing)
{
    const fs::path work = m_root / "work";
    touch(work / "Plan.xml");
    m_app = spawn({VELMORA_BIN, "Plan.xml"}, environment(), work);
    ASSERT_TRUE(eventually([&] { return lines(log()).size() == 1; }));
    ASSERT_TRUE(eventually([&] { return mainWindows() == 1; }));

    const pid_t second = spawn({VELMORA_BIN, "Missing.xml", "notes.txt"}, environment(), work);
    const std::optional<int> secondExit = waitForExit(second, 30s);
    if (!secondExit)
        stop(second);
    EXPECT_EQ(secondExit, 0);
    EXPECT_EQ(lines(log()).size(), 1u);
    EXPECT_EQ(mainWindows(), 1);
}

} // namespace

TEST_F(Launch, EditADurationAndSaveIt)
{
    const fs::path work = m_root / "work";
    fs::create_directories(work);
    const fs::path plan = work / "Office move.xml";
    fs::copy_file(fs::path(VS_SOURCE_DIR) / "samples" / "Office move.xml", plan);
    const auto bytes = [&] {
        std::ifstream in(plan, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Task 3 of the sample, "Kick-off meeting with leadership team", takes one day.
    const std::string before = bytes();
    ASSERT_NE(before.find("<UID>3</UID>"), std::string::npos);

    ASSERT_TRUE(openFocused(plan, work));

    // The grid opens on the first task's name: down two rows to task 3, right to Days.
    ASSERT_EQ(xdotool("key --delay 150 Down Down Right 4 Return"), 0);
    ASSERT_EQ(xdotool("key --delay 150 ctrl+s"), 0);
    // The sample carries parts of a plan the program does not write back, so
    // the first save asks; focus starts on "Save a copy…", one back is
    // "Overwrite Office move.xml".
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(xdotool("key --delay 200 shift+Tab space"), 0);

    // Four working days of eight hours.
    ASSERT_TRUE(eventually(
        [&] {
            const std::string after = bytes();
            const auto task = after.find("<UID>3</UID>");
            return task != std::string::npos
                   && after.find("<Duration>PT32H0M0S</Duration>", task)
                          < after.find("</Task>", task);
        },
        20s))
        << "the saved file does not hold the new duration";
}

TEST_F(Launch, KilledAfterAnEditThenReopenedRecoversTheChange)
{
    const fs::path work = m_root / "work";
    fs::create_directories(work);
    const fs::path plan = work / "Office move.xml";
    const fs::path copy = work / "Office move.xml.velmora-recovery.xml";
    fs::copy_file(fs::path(VS_SOURCE_DIR) / "samples" / "Office move.xml", plan);
    const auto holdsNewDuration = [&] {
        std::ifstream in(plan, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const auto task = text.find("<UID>3</UID>");
        return task != std::string::npos
               && text.find("<Duration>PT32H0M0S</Duration>", task) < text.find("</Task>", task);
    };

    ASSERT_TRUE(openFocused(plan, work));
    ASSERT_EQ(xdotool("key --delay 150 Down Down Right 4 Return"), 0);
    // The recovery copy is written a moment after the change; then the process dies.
    ASSERT_TRUE(eventually([&] { return fs::exists(copy); }, 10s));
    kill(m_app, SIGKILL);
    waitForExit(m_app, 5s);
    m_app = -1;
    ASSERT_FALSE(holdsNewDuration());

    // Opening the file again asks first; "Recover changes" has the focus.
    ASSERT_TRUE(openFocused(plan, work));
    ASSERT_EQ(xdotool("key --delay 200 space"), 0);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(xdotool("key --delay 150 ctrl+s"), 0);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(xdotool("key --delay 200 shift+Tab space"), 0); // "Overwrite", as above
    ASSERT_TRUE(eventually(holdsNewDuration, 20s)) << "the recovered change was not saved";
    // Saved, the copy has done its work.
    EXPECT_TRUE(eventually([&] { return !fs::exists(copy); }, 10s));
}
