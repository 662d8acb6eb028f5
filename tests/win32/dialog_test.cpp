// The Windows publisher form driven from another process, the way clicks and keys reach it:
// messages to its controls (WM_GETTEXT, WM_SETTEXT, BM_CLICK, key presses).

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dialog_workspace.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ferrowind::test;

namespace {

constexpr int kOk = 1, kCancel = 2, kSourceDir = 1000, kTestDir = 1002, kPublish = 1004,
              kProgramName = 1005, kMinVersion = 1007, kMaxVersion = 1008, kDownloadUrl = 1010,
              kProductDir = 1011, kFullPackageDir = 1012, kProgress = 1020, kOutcome = 1021, kVerify = 1022,
              kPromote = 1023;
constexpr int kMessageBoxText = 0xFFFF;

std::wstring Wide(const std::string& utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
        static_cast<int>(wide.size()))));
    return wide;
}

// Paths baked in by the build are the build host's; under wine "/x" is drive Z:.
fs::path BuildPath(const char* path)
{
    std::wstring wide = Wide(path);
    if (!wide.empty() && wide.front() == L'/')
        wide = L"Z:" + wide;
    return fs::path(wide).make_preferred();
}

std::string Narrow(const std::wstring& wide)
{
    std::string utf8(wide.size() * 3, '\0');
    utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                             utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A tool directory of its own: the executable, app.xml, ferrowind.ini and the four folders.
class Workspace {
public:
    explicit Workspace(bool withAppXml = true, bool withSettings = true)
    {
        static std::atomic<int> counter{0};
        m_dir = fs::temp_directory_path() /
                (L"ferrowind-dialog-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(counter++));
        fs::remove_all(m_dir);
        MakePublishingFolders(m_dir);
        fs::copy_file(BuildPath(FERROWIND_EXE_PATH), Exe());
        if (withAppXml)
            WriteFile(m_dir / "app.xml", kPreviousRelease);
        if (withSettings)
            WriteFile(m_dir / "ferrowind.ini", kSettings);
    }
    ~Workspace()
    {
        std::error_code ignored;  // a leftover temp folder is no test failure
        fs::remove_all(m_dir, ignored);
    }
    const fs::path& Dir() const { return m_dir; }
    fs::path Exe() const { return m_dir / L"ferrowind.exe"; }

private:
    fs::path m_dir;
};

// ferrowind.exe running from a workspace, and its form.
class RunningDialog {
public:
    // `toolDir`: the command line's argument; without one the executable's folder is the tool directory.
    explicit RunningDialog(const Workspace& workspace, const fs::path* toolDir = nullptr)
    {
        std::wstring command = L"\"" + workspace.Exe().wstring() + L"\"";
        if (toolDir)
            command += L" \"" + toolDir->wstring() + L"\"";
        const std::wstring caption = L"Ferrowind - " + (toolDir ? *toolDir : workspace.Dir()).wstring();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            workspace.Dir().c_str(), &startup, &m_process))
            return;
        WaitForInputIdle(m_process.hProcess, 20000);
        WaitFor([this, &caption] { return (m_hwnd = FindOwned(nullptr, caption.c_str())) != nullptr; });
    }
    ~RunningDialog()
    {
        if (!m_process.hProcess)
            return;
        if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
            for (HWND popup = Popup(); popup; popup = Popup())
                PostMessageW(popup, WM_CLOSE, 0, 0);
            PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(m_process.hProcess, 30000) == WAIT_TIMEOUT)
                TerminateProcess(m_process.hProcess, 1);
        }
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    RunningDialog(const RunningDialog&) = delete;
    RunningDialog& operator=(const RunningDialog&) = delete;

    HWND Window() const { return m_hwnd; }
    HWND Item(int id) const { return GetDlgItem(m_hwnd, id); }

    static std::wstring Text(HWND window)
    {
        std::wstring text(4096, L'\0');
        const LRESULT length = SendMessageW(window, WM_GETTEXT, text.size(),
                                            reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        return text;
    }
    std::wstring Text(int id) const { return Text(Item(id)); }
    void SetText(int id, const std::wstring& text) const
    {
        SendMessageW(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    void Click(int id) const { SendMessageW(Item(id), BM_CLICK, 0, 0); }
    // A click whose handler asks a question first: posted, since a sent one would wait for the answer.
    void PostClick(int id) const { PostMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id))); }

    // Waits for the question the form asks, checks that it begins with `start`, and answers it.
    void Answer(const std::wstring& start, int answer) const
    {
        ASSERT_TRUE(WaitFor([this] { return Popup() != nullptr; }));
        const std::wstring text = Text(GetDlgItem(Popup(), kMessageBoxText));
        EXPECT_EQ(text.rfind(start, 0), 0u) << Narrow(text);
        PostMessageW(Popup(), WM_COMMAND, answer, 0);
        ASSERT_TRUE(WaitFor([this] { return Popup() == nullptr; }));
    }

    // Waits until the outcome is no longer `before` nor a "正在…" of work under way, and the
    // form takes clicks again: a posted click may not have been handled yet when this begins.
    void WaitForOutcome(const std::wstring& before) const
    {
        ASSERT_TRUE(WaitFor([this, &before] {
            const std::wstring now = Text(kOutcome);
            return now != before && now.rfind(L"正在", 0) != 0 && IsWindowEnabled(Item(kPublish)) != FALSE;
        }, 120s));
    }

    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(m_process.dwThreadId, &info);
        return info.hwndFocus;
    }
    void PressKey(WPARAM key) const
    {
        HWND target = Focus() ? Focus() : m_hwnd;
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    }

    // The window the form is waiting on (about box, message box), if any.
    HWND Popup() const { return FindOwned(m_hwnd); }

    bool Exited(std::chrono::milliseconds limit = 20s) const
    {
        return WaitForSingleObject(m_process.hProcess, static_cast<DWORD>(limit.count())) ==
               WAIT_OBJECT_0;
    }

    // Clicks "发布" and waits until the buttons are back.
    void PublishAndWait() const
    {
        Click(kPublish);
        ASSERT_TRUE(WaitFor([this] { return IsWindowEnabled(Item(kPublish)) != FALSE; }, 120s));
    }

private:
    // A visible top-level window of the program, owned by `owner`; with `caption` when given.
    HWND FindOwned(HWND owner, const wchar_t* caption = nullptr) const
    {
        struct Search {
            DWORD pid;
            HWND owner;
            const wchar_t* caption;
            HWND found;
        } search{m_process.dwProcessId, owner, caption, nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD pid = 0;
                GetWindowThreadProcessId(hwnd, &pid);
                if (pid != s->pid || GetWindow(hwnd, GW_OWNER) != s->owner ||
                    !IsWindowVisible(hwnd) || (s->caption && Text(hwnd) != s->caption))
                    return TRUE;
                s->found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    PROCESS_INFORMATION m_process{};
    HWND m_hwnd = nullptr;
};

TEST(WindowsDialogTest, FillsTheFormFromTheToolDirectory)
{
    struct Case {
        bool withFiles;  // app.xml and ferrowind.ini
        const wchar_t* name;
        const wchar_t* minVer;
        const wchar_t* maxVer;
        const wchar_t* address;
    };
    for (const Case& c : {Case{true, L"演示程序 & Co", L"1.2.0", L"2.0.7", L"http://update.example.com:86/"},
                          Case{false, L"", L"", L"", L""}}) {
        Workspace workspace(c.withFiles, c.withFiles);
        RunningDialog dlg(workspace);
        ASSERT_NE(dlg.Window(), nullptr) << "no form, app.xml " << c.withFiles;
        const std::wstring dir = workspace.Dir().wstring();
        EXPECT_EQ(dlg.Text(kSourceDir), dir + L"\\source");
        EXPECT_EQ(dlg.Text(kTestDir), dir + L"\\test");
        EXPECT_EQ(dlg.Text(kProductDir), dir + L"\\product");
        EXPECT_EQ(dlg.Text(kFullPackageDir), dir + L"\\zip");
        EXPECT_EQ(dlg.Text(kProgramName), c.name);
        EXPECT_EQ(dlg.Text(kMinVersion), c.minVer);
        EXPECT_EQ(dlg.Text(kMaxVersion), c.maxVer);
        EXPECT_EQ(dlg.Text(kDownloadUrl), c.address);
        EXPECT_EQ(dlg.Focus(), dlg.Item(kOk));
        EXPECT_EQ(dlg.Text(kOk), L"确定");
        EXPECT_FALSE(IsWindowVisible(dlg.Item(kProgress)));
    }
}

TEST(WindowsDialogTest, EveryWayOfClosingEndsTheProgram)
{
    struct Case {
        const char* name;
        std::function<void(const RunningDialog&)> close;
    };
    const Case cases[] = {
        {"Enter", [](const RunningDialog& d) { d.PressKey(VK_RETURN); }},
        {"Escape", [](const RunningDialog& d) { d.PressKey(VK_ESCAPE); }},
        {"title bar", [](const RunningDialog& d) { PostMessageW(d.Window(), WM_CLOSE, 0, 0); }},
        {"OK", [](const RunningDialog& d) { d.Click(kOk); }},
        {"Cancel", [](const RunningDialog& d) { d.Click(kCancel); }},
    };
    for (const Case& c : cases) {
        Workspace workspace;
        RunningDialog dlg(workspace);
        ASSERT_NE(dlg.Window(), nullptr) << c.name;
        c.close(dlg);
        EXPECT_TRUE(dlg.Exited()) << c.name;
        EXPECT_EQ(Contents(workspace.Dir() / "test").size(), 0u) << c.name;
    }
}

TEST(WindowsDialogTest, WindowMenuCommands16To31OpenTheAboutBox)
{
    Workspace workspace;
    RunningDialog dlg(workspace);
    ASSERT_NE(dlg.Window(), nullptr);

    // Windows shares menus across processes; wine keeps them in their own process, so there
    // only the commands are tried.
    HMENU menu = GetSystemMenu(dlg.Window(), FALSE);
    if (const int count = GetMenuItemCount(menu); count >= 0) {
        ASSERT_GE(count, 2);
        wchar_t entry[64] = {};
        GetMenuStringW(menu, 16, entry, 64, MF_BYCOMMAND);
        EXPECT_STREQ(entry, L"关于 Ferrowind(&A)...");
        EXPECT_EQ(GetMenuItemID(menu, count - 1), 16u);
        EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR,
                  static_cast<UINT>(MF_SEPARATOR));
    }

    for (const WPARAM id : {16, 17, 31}) {
        PostMessageW(dlg.Window(), WM_SYSCOMMAND, id, 0);
        ASSERT_TRUE(WaitFor([&] { return dlg.Popup() != nullptr; })) << id;
        EXPECT_EQ(RunningDialog::Text(dlg.Popup()), L"关于 Ferrowind") << id;
        EXPECT_EQ(RunningDialog::Text(GetDlgItem(dlg.Popup(), kOk)), L"确定");
        PostMessageW(dlg.Popup(), WM_COMMAND, kOk, 0);
        ASSERT_TRUE(WaitFor([&] { return dlg.Popup() == nullptr; })) << id;
    }
    for (const WPARAM id : {0, 15, 32}) {
        PostMessageW(dlg.Window(), WM_SYSCOMMAND, id, 0);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(dlg.Popup(), nullptr) << id;
        EXPECT_TRUE(IsWindow(dlg.Window())) << id;
    }
}

TEST(WindowsDialogTest, RefusalIsShownBeforeAnythingIsTouched)
{
    Workspace workspace;
    WriteFile(workspace.Dir() / "product" / "keep.txt", "previous release");
    RunningDialog dlg(workspace);
    ASSERT_NE(dlg.Window(), nullptr);
    dlg.SetText(kTestDir, (workspace.Dir() / "missing").wstring());
    dlg.SetText(kDownloadUrl, L"dl.example.test/app/");

    dlg.Click(kPublish);
    ASSERT_TRUE(WaitFor([&] { return dlg.Popup() != nullptr; }));
    EXPECT_EQ(RunningDialog::Text(dlg.Popup()), L"Ferrowind");
    // Every refusal at once, one a line.
    const std::wstring message = RunningDialog::Text(GetDlgItem(dlg.Popup(), kMessageBoxText));
    const std::wstring first = L"测试目录：“" + (workspace.Dir() / "missing").wstring() + L"”不是已有的目录";
    const std::wstring second =
        L"下载地址：“dl.example.test/app/”，它不是有效的下载地址：必须以 http:// 或 https:// 开头，含有主机名，并以“/”结尾";
    EXPECT_EQ(message, first + L"\n" + second);
    EXPECT_EQ(dlg.Text(kOutcome), first + L"\r\n" + second);
    PostMessageW(dlg.Popup(), WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return dlg.Popup() == nullptr; }));

    EXPECT_EQ(ReadFile(workspace.Dir() / "product" / "keep.txt"), "previous release");
    EXPECT_EQ(ReadFile(workspace.Dir() / "ferrowind.ini"), kSettings);
    EXPECT_TRUE(IsWindowEnabled(dlg.Item(kPublish)));
}

class WindowsPublishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path source = m_workspace.Dir() / "source";
        WriteFile(source / L"程序.exe", std::string(300000, 'x'));
        WriteFile(source / "readme.txt", "hello\r\n");
        WriteFile(source / "empty.dat", "");
        std::string large(3 << 20, '\0');
        for (std::size_t i = 0; i < large.size(); ++i)
            large[i] = static_cast<char>((i * 2654435761u) >> 13);
        WriteFile(source / "data.bin", large);

        // Archives record the access time, which a publish asks to leave as it was. Wine
        // ignores that, and a Linux host moves the access time on the first read after a
        // change (relatime): that read happens here, so both runs below see the same time.
        for (const auto& entry : fs::directory_iterator(source))
            ReadFile(entry.path());
    }

    Workspace m_workspace;
};

TEST_F(WindowsPublishTest, WritesTheSameBytesAsTheCommandLine)
{
    std::map<fs::path, std::string> test, product, zip;
    {
        RunningDialog dlg(m_workspace);
        ASSERT_NE(dlg.Window(), nullptr);
        dlg.SetText(kProgramName, L"发布演示");
        dlg.SetText(kDownloadUrl, L"http://elsewhere.example/app");
        dlg.PublishAndWait();
        EXPECT_EQ(dlg.Text(kOutcome), L"发布完成：已生成 4 个压缩包，0 个文件无改动，0 个失败，全压缩包“发布演示-2.0.7.zip”");
        EXPECT_TRUE(IsWindowVisible(dlg.Item(kProgress)));
        EXPECT_EQ(SendMessageW(dlg.Item(kProgress), 0x0408 /* PBM_GETPOS */, 0, 0), 1000);
        dlg.Click(kOk);  // Enter would press "发布" again: the click left the focus there
        EXPECT_TRUE(dlg.Exited());
    }
    test = Contents(m_workspace.Dir() / "test");
    product = Contents(m_workspace.Dir() / "product");
    zip = Contents(m_workspace.Dir() / "zip");
    EXPECT_EQ(test.size(), 5u);
    EXPECT_NE(test[L"app.xml"].find("<url>http://elsewhere.example/app/test/</url>"), std::string::npos);
    // The address is kept for the next start, the comment with it; the command line then
    // publishes to it too.
    EXPECT_EQ(ReadFile(m_workspace.Dir() / "ferrowind.ini"),
              "; where releases are uploaded\r\ndownload_address = http://elsewhere.example/app/\r\n");
    EXPECT_EQ(zip.size(), 1u);

    std::wstring command = L"\"" + BuildPath(FERROWIND_CLI_PATH).wstring() +
                           L"\" publish --program-name \"发布演示\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION cli{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, m_workspace.Dir().c_str(), &startup,
                               &cli));
    ASSERT_EQ(WaitForSingleObject(cli.hProcess, 120000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(cli.hProcess, &status);
    CloseHandle(cli.hThread);
    CloseHandle(cli.hProcess);
    EXPECT_EQ(status, 0u);

    EXPECT_EQ(Contents(m_workspace.Dir() / "test"), test);
    EXPECT_EQ(Contents(m_workspace.Dir() / "product"), product);
    EXPECT_EQ(Contents(m_workspace.Dir() / "zip"), zip);
}

// Field 1012: empty gives no package, a folder that does not exist no package and a word on
// it, an existing folder the package beside what it held.
TEST_F(WindowsPublishTest, FullPackageFieldEmptyMissingAndValid)
{
    WriteFile(m_workspace.Dir() / "zip" / "notes.txt", "the user's");
    const std::wstring missing = (m_workspace.Dir() / "nozip").wstring();
    const std::wstring base = L"发布完成：已生成 4 个压缩包，0 个文件无改动，0 个失败";
    struct Case {
        std::wstring field;
        std::wstring outcome;
        std::size_t zipFiles;
    };
    const Case cases[] = {
        {L"", base, 1},
        {missing, base + L"，全压缩包目录“" + missing + L"”不存在，未生成全压缩包", 1},
        {(m_workspace.Dir() / "zip").wstring(), base + L"，全压缩包“演示程序 & Co-2.0.7.zip”", 2},
    };
    for (const auto& c : cases) {
        RunningDialog dlg(m_workspace);
        ASSERT_NE(dlg.Window(), nullptr);
        dlg.SetText(kFullPackageDir, c.field);
        dlg.PublishAndWait();
        EXPECT_EQ(dlg.Text(kOutcome), c.outcome) << c.field.size();
        EXPECT_EQ(Contents(m_workspace.Dir() / "zip").size(), c.zipFiles) << c.field.size();
        dlg.Click(kOk);
        EXPECT_TRUE(dlg.Exited());
    }
    EXPECT_EQ(ReadFile(m_workspace.Dir() / "zip" / "notes.txt"), "the user's");
    EXPECT_EQ(ReadFile(m_workspace.Dir() / "zip" / L"演示程序 & Co-2.0.7.zip").substr(0, 4), std::string("PK\x03\x04", 4));
}

TEST_F(WindowsPublishTest, FailedFilesAreListedUnderTheOutcome)
{
    // Source files held open without sharing cannot be read by the publish.
    const std::map<std::wstring, std::wstring> archives = {
        {L"程序.exe", L"程序.zip"}, {L"readme.txt", L"readme.zip"}, {L"empty.dat", L"empty.zip"}};
    std::vector<HANDLE> held;
    for (const auto& [name, archive] : archives) {
        held.push_back(CreateFileW((m_workspace.Dir() / L"source" / name).c_str(), GENERIC_READ, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
    }
    std::wstring outcome;
    LRESULT shownLines = 0;
    LRESULT firstAtTheEnd = 0;
    {
        RunningDialog dlg(m_workspace);
        ASSERT_NE(dlg.Window(), nullptr);
        dlg.PublishAndWait();
        outcome = dlg.Text(kOutcome);
        // The band shows its start and scrolls down to its last line.
        HWND band = dlg.Item(kOutcome);
        EXPECT_EQ(SendMessageW(band, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
        EXPECT_TRUE(GetWindowLongW(band, GWL_STYLE) & WS_VSCROLL) << "a scroll bar where the text overflows";
        shownLines = SendMessageW(band, EM_GETLINECOUNT, 0, 0);
        SendMessageW(band, EM_LINESCROLL, 0, shownLines);
        firstAtTheEnd = SendMessageW(band, EM_GETFIRSTVISIBLELINE, 0, 0);
    }
    for (HANDLE file : held)
        CloseHandle(file);
    EXPECT_GT(shownLines, 4) << "more lines than the band's height, wrapped";
    EXPECT_GT(firstAtTheEnd, 0);
    EXPECT_LT(firstAtTheEnd, shownLines);

    // The outcome line, then every failure: nothing is left for a tooltip alone.
    std::vector<std::wstring> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = outcome.find(L"\r\n", start);
        lines.push_back(outcome.substr(start, end - start));
        if (end == std::wstring::npos)
            break;
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u) << outcome.size();
    EXPECT_EQ(lines[0], L"发布不完整，未写入 app.xml：已生成 1 个压缩包，0 个文件无改动，3 个失败");
    for (const std::wstring& line : {lines[1], lines[2], lines[3]}) {
        const std::wstring name = line.substr(0, line.find(L'：'));
        ASSERT_EQ(archives.count(name), 1u) << line.size();
        const std::wstring archive = (m_workspace.Dir() / "test" / archives.at(name)).wstring();
        EXPECT_EQ(line.rfind(name + L"：无法读取源文件，压缩包“" + archive + L"”未完成：", 0), 0u)
            << line.size();
    }
    EXPECT_EQ(std::set<std::wstring>(lines.begin() + 1, lines.end()).size(), 3u) << "each failure once";
}

// The argument names the tool directory; the executable's own folder is then not used.
TEST(WindowsDialogTest, TheArgumentIsTheToolDirectory)
{
    Workspace exeFolder(false, false);
    Workspace tool;
    const fs::path dir = tool.Dir();
    RunningDialog dlg(exeFolder, &dir);
    ASSERT_NE(dlg.Window(), nullptr);
    EXPECT_EQ(dlg.Text(kSourceDir), dir.wstring() + L"\\source");
    EXPECT_EQ(dlg.Text(kFullPackageDir), dir.wstring() + L"\\zip");
    EXPECT_EQ(dlg.Text(kProgramName), L"演示程序 & Co");
    EXPECT_EQ(dlg.Text(kVerify), L"校验");
    EXPECT_EQ(dlg.Text(kPromote), L"转正");
}

// A fresh tool directory: the default folders are made, and the outcome says so.
TEST_F(WindowsPublishTest, MissingDefaultFoldersAreMade)
{
    for (const char* sub : {"test", "product", "zip"})
        fs::remove_all(m_workspace.Dir() / sub);
    RunningDialog dlg(m_workspace);
    ASSERT_NE(dlg.Window(), nullptr);
    dlg.SetText(kMaxVersion, L"2.0.8");
    dlg.PublishAndWait();
    const std::wstring dir = m_workspace.Dir().wstring();
    EXPECT_EQ(dlg.Text(kOutcome), L"发布完成：已生成 4 个压缩包，0 个文件无改动，0 个失败，全压缩包“演示程序 & Co-2.0.8.zip”；已新建目录“" +
                                      dir + L"\\test”、“" + dir + L"\\product”、“" + dir + L"\\zip”");
    EXPECT_EQ(Contents(m_workspace.Dir() / "product").size(), 5u);
}

// 校验 and 转正 through messages: the release checks out, 转正 asks naming the product folder,
// and the next publish is a delta against the release promoted.
TEST_F(WindowsPublishTest, VerifyAndPromoteTurnTheNextPublishIntoADelta)
{
    RunningDialog dlg(m_workspace);
    ASSERT_NE(dlg.Window(), nullptr);
    dlg.SetText(kFullPackageDir, L"");
    dlg.SetText(kMaxVersion, L"2.0.8");
    dlg.PublishAndWait();
    EXPECT_EQ(dlg.Text(kOutcome), L"发布完成：已生成 4 个压缩包，0 个文件无改动，0 个失败");
    EXPECT_FALSE(GetWindowLongW(dlg.Item(kOutcome), GWL_STYLE) & WS_VSCROLL) << "no scroll bar for one line";
    const std::wstring test = (m_workspace.Dir() / "test").wstring();
    const std::wstring product = (m_workspace.Dir() / "product").wstring();

    dlg.PostClick(kVerify);
    dlg.WaitForOutcome(dlg.Text(kOutcome));
    EXPECT_EQ(dlg.Text(kOutcome), L"校验通过：测试目录“" + test + L"”完好，产品目录“" + product + L"”完好");

    const std::string before = ReadFile(m_workspace.Dir() / "app.xml");
    dlg.PostClick(kPromote);
    dlg.Answer(L"要转正吗？\n产品目录“" + product + L"”中的 app.xml", IDNO);
    EXPECT_EQ(ReadFile(m_workspace.Dir() / "app.xml"), before);
    dlg.PostClick(kPromote);
    const std::wstring verified = dlg.Text(kOutcome);
    dlg.Answer(L"要转正吗？", IDYES);
    dlg.WaitForOutcome(verified);
    EXPECT_EQ(dlg.Text(kOutcome).rfind(L"已转正：产品目录“" + product + L"”的 app.xml 已成为上一版", 0), 0u);
    EXPECT_EQ(ReadFile(m_workspace.Dir() / "app.xml"), ReadFile(m_workspace.Dir() / "product" / "app.xml"));

    dlg.SetText(kMaxVersion, L"2.0.9");
    dlg.PublishAndWait();
    EXPECT_EQ(dlg.Text(kOutcome), L"发布完成：已生成 0 个压缩包，4 个文件无改动，0 个失败，未核对文件内容（没有全压缩包目录）");
    EXPECT_EQ(Contents(m_workspace.Dir() / "product").size(), 1u);
    // The version of the release promoted, whose archives clients have: warned.
    dlg.SetText(kMaxVersion, L"2.0.8");
    dlg.PublishAndWait();
    EXPECT_EQ(dlg.Text(kOutcome), L"发布完成：已生成 0 个压缩包，4 个文件无改动，0 个失败，未核对文件内容（没有全压缩包目录）；"
                                  L"最高版本“2.0.8”不高于上一版的“2.0.8”，请提高版本号，以免本版的全压缩包占用上一版的文件名");

    // A damaged archive app.xml names fails the check.
    WriteFile(m_workspace.Dir() / "product" / "readme.zip", "not an archive");
    dlg.PostClick(kVerify);
    dlg.WaitForOutcome(dlg.Text(kOutcome));
    EXPECT_EQ(dlg.Text(kOutcome).rfind(L"校验未通过：测试目录“" + test + L"”完好，产品目录“" + product + L"”有 ", 0), 0u);
}

// A file whose bytes changed while its time went back: the publish asks, naming it; no keeps
// its time and the warning, yes gives it the current time and leaves no warning.
TEST_F(WindowsPublishTest, AStaleFileGetsTheCurrentTimeOnlyOnYes)
{
    RunningDialog dlg(m_workspace);
    ASSERT_NE(dlg.Window(), nullptr);
    dlg.SetText(kMaxVersion, L"2.0.8");
    dlg.PublishAndWait();
    ASSERT_EQ(dlg.Text(kOutcome).rfind(L"发布完成", 0), 0u);
    WriteFile(m_workspace.Dir() / "app.xml", ReadFile(m_workspace.Dir() / "product" / "app.xml"));  // promoted
    const fs::path readme = m_workspace.Dir() / "source" / "readme.txt";
    const auto old = fs::last_write_time(readme) - std::chrono::hours(1);
    WriteFile(readme, "hello again\r\n");
    fs::last_write_time(readme, old);
    const auto untouched = fs::last_write_time(m_workspace.Dir() / "source" / "empty.dat");

    const struct {
        int answer;
        const wchar_t* version;
        bool retimed;
    } answers[] = {{IDNO, L"2.0.9", false}, {IDYES, L"2.0.10", true}};
    for (const auto& a : answers) {
        dlg.SetText(kMaxVersion, a.version);
        const std::wstring before = dlg.Text(kOutcome);
        dlg.PostClick(kPublish);
        dlg.Answer(L"这些文件与上一版不同，但时间不晚于上一版：“readme.txt”", a.answer);
        dlg.WaitForOutcome(before);
        const std::wstring outcome = dlg.Text(kOutcome);
        EXPECT_EQ(outcome.rfind(L"发布完成", 0), 0u) << Narrow(outcome);
        EXPECT_EQ(outcome.find(L"已将“readme.txt”的时间改为当前时间") != std::wstring::npos, a.retimed) << Narrow(outcome);
        EXPECT_EQ(outcome.find(L"不晚于客户端已有的时间") == std::wstring::npos, a.retimed) << Narrow(outcome);
        EXPECT_EQ(fs::last_write_time(readme) > old, a.retimed);
        EXPECT_EQ(fs::last_write_time(m_workspace.Dir() / "source" / "empty.dat"), untouched);
    }
}

class WindowsStopTest : public WindowsPublishTest {
protected:
    void SetUp() override
    {
        WindowsPublishTest::SetUp();
        for (unsigned n = 0; n < 16; ++n)
            WriteFile(m_workspace.Dir() / "source" / ("big" + std::to_string(n) + ".bin"), SlowToPack(2u << 20, n + 1));
    }
};

// 取消 during a publish asks whether to stop: stopped, neither folder gets app.xml and the
// outcome says so. Closing the window asks whether to stop and close; answered no, the publish
// goes on to its end.
TEST_F(WindowsStopTest, CancelOrCloseDuringAPublishAsksWhetherToStop)
{
    RunningDialog dlg(m_workspace);
    ASSERT_NE(dlg.Window(), nullptr);
    dlg.Click(kPublish);
    EXPECT_TRUE(IsWindowEnabled(dlg.Item(kCancel))) << "取消 stays, to stop";
    dlg.PostClick(kCancel);
    dlg.Answer(L"要停止发布吗？", IDYES);
    dlg.WaitForOutcome(L"正在");
    const std::wstring outcome = dlg.Text(kOutcome);
    // Stopped while packing, or before the folders were cleared when the stop came first.
    EXPECT_TRUE(outcome.rfind(L"发布已停止，测试目录和产品目录不完整，未写入 app.xml：已生成 ", 0) == 0 ||
                outcome.rfind(L"发布已停止，测试目录和产品目录都未改动", 0) == 0)
        << Narrow(outcome);
    for (const char* channel : {"test", "product"})
        EXPECT_FALSE(fs::exists(m_workspace.Dir() / channel / "app.xml")) << channel;
    EXPECT_EQ(Contents(m_workspace.Dir() / "zip").size(), 0u);
    // The bar shows what was done, not a full bar under a stopped run.
    EXPECT_LT(SendMessageW(dlg.Item(kProgress), 0x0408 /* PBM_GETPOS */, 0, 0), 1000);

    dlg.Click(kPublish);
    PostMessageW(dlg.Window(), WM_CLOSE, 0, 0);
    dlg.Answer(L"正在发布。要停止发布并关闭窗口吗？", IDNO);
    dlg.WaitForOutcome(L"正在");
    EXPECT_EQ(dlg.Text(kOutcome).rfind(L"发布完成：已生成 20 个压缩包，0 个文件无改动，0 个失败", 0), 0u) << Narrow(dlg.Text(kOutcome));
    EXPECT_TRUE(fs::exists(m_workspace.Dir() / "product" / "app.xml"));

    dlg.Click(kPublish);
    PostMessageW(dlg.Window(), WM_CLOSE, 0, 0);
    dlg.Answer(L"正在发布。要停止发布并关闭窗口吗？", IDYES);
    ASSERT_TRUE(dlg.Exited(120s));
    for (const char* channel : {"test", "product"})
        EXPECT_FALSE(fs::exists(m_workspace.Dir() / channel / "app.xml")) << channel;
}

}  // namespace
