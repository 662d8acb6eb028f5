#include "publisher_dialog.h"

#include <commctrl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "dialog_core.h"
#include "resource.h"
#include "wide_text.h"

namespace ferrowind::win32 {

namespace {

// Posted by the publish thread; the form reads the state they announce under its lock.
constexpr UINT WM_PUBLISH_PROGRESS = WM_APP + 1;
constexpr UINT WM_PUBLISH_FINISHED = WM_APP + 2;
constexpr UINT WM_TASK_FINISHED = WM_APP + 3;  // 校验 or 转正 ended
constexpr UINT WM_RETIME_QUESTION = WM_APP + 4;  // sent by the publish: lParam the files' names


INT_PTR CALLBACK AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hwnd, LOWORD(wParam));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(hwnd, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

class CFerrowindDlg {
public:
    CFerrowindDlg(HINSTANCE instance, std::string toolDir)
        : m_hInstance(instance), m_hIcon(LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME))),
          m_strToolDir(std::move(toolDir))
    {
    }

    ~CFerrowindDlg()
    {
        // The worker reads m_pManifest; it must end before the record goes.
        m_stop = true;
        if (m_worker.joinable())
            m_worker.join();
    }

    CFerrowindDlg(const CFerrowindDlg&) = delete;
    CFerrowindDlg& operator=(const CFerrowindDlg&) = delete;

    INT_PTR DoModal()
    {
        return DialogBoxParamW(m_hInstance, MAKEINTRESOURCEW(IDD_FERROWIND_DIALOG), nullptr,
                               &CFerrowindDlg::DialogProc, reinterpret_cast<LPARAM>(this));
    }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            auto* self = reinterpret_cast<CFerrowindDlg*>(lParam);
            SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
            self->m_hWnd = hwnd;
            return self->OnInitDialog();
        }
        auto* self = reinterpret_cast<CFerrowindDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        return self ? self->HandleMessage(message, wParam, lParam) : FALSE;
    }

    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case WM_SYSCOMMAND:
            return OnSysCommand(wParam);
        case WM_PAINT:
            return OnPaint();
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_hIcon);
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case IDOK:  // the button, or Enter: disabled, and so ignored, during a publish
                if (!IsPublishing())
                    Done(IDOK);
                return TRUE;
            case IDCANCEL:  // the button, or Escape
                if (IsPublishing())
                    AskToStop(DialogTextId::StopQuestion, false);
                else
                    Done(IDCANCEL);
                return TRUE;
            case IDC_PUBLISH:
                if (HIWORD(wParam) == BN_CLICKED)
                    OnPublish();
                return TRUE;
            case IDC_VERIFY:
                if (HIWORD(wParam) == BN_CLICKED)
                    OnVerify();
                return TRUE;
            case IDC_PROMOTE:
                if (HIWORD(wParam) == BN_CLICKED)
                    OnPromote();
                return TRUE;
            }
            break;
        case WM_CLOSE:
            // Handled here rather than by the default, which ignores a disabled Cancel.
            if (IsPublishing())
                AskToStop(DialogTextId::CloseQuestion, true);
            else
                Done(IDCANCEL);
            return TRUE;
        case WM_TASK_FINISHED:
            OnTaskFinished();
            return TRUE;
        case WM_RETIME_QUESTION: {
            // The publishing thread waits in SendMessage for the answer.
            const auto& files = *reinterpret_cast<const std::vector<std::string>*>(lParam);
            const int answer = MessageBoxW(m_hWnd, Widen(RenderRetimeQuestion(files)).c_str(),
                                           Widen(DialogText(DialogTextId::Caption)).c_str(),
                                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, answer == IDYES ? 1 : 0);
            return TRUE;
        }
        case WM_PUBLISH_PROGRESS:
            OnPublishProgress();
            return TRUE;
        case WM_PUBLISH_FINISHED:
            OnPublishFinished();
            return TRUE;
        case WM_DESTROY:
            if (m_hIconSmall)
                DestroyIcon(std::exchange(m_hIconSmall, nullptr));
            break;
        }
        (void)lParam;
        return FALSE;
    }

    HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }
    std::string Field(int id) const { return WindowTextUtf8(Item(id)); }
    void SetField(int id, const std::string& text) { SetWindowTextUtf8(Item(id), text); }

    BOOL OnInitDialog()
    {
        if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
            // LoadStringW with no buffer length hands out a pointer into the resource.
            const wchar_t* text = nullptr;
            const int length =
                LoadStringW(m_hInstance, IDS_ABOUTBOX, reinterpret_cast<LPWSTR>(&text), 0);
            if (length > 0 && text) {
                const std::wstring entry(text, static_cast<std::size_t>(length));
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, entry.c_str());
            }
        }

        // The small icon comes from the 16-pixel image, not from shrinking the large one.
        m_hIconSmall = static_cast<HICON>(LoadImageW(
            m_hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
            GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(m_hIconSmall ? m_hIconSmall : m_hIcon));

        SetWindowTextUtf8(m_hWnd, RenderCaption(m_strToolDir));
        m_pManifest = std::make_unique<PreviousRelease>(LoadPreviousRelease(m_strToolDir));

        SetField(IDC_SOURCE_DIR, WorkspacePath(m_strToolDir, "source"));
        SetField(IDC_TEST_DIR, WorkspacePath(m_strToolDir, "test"));
        SetField(IDC_PRODUCT_DIR, WorkspacePath(m_strToolDir, "product"));
        SetField(IDC_FULL_PACKAGE_DIR, WorkspacePath(m_strToolDir, "zip"));

        SetField(IDC_MAX_VERSION, m_pManifest->manifest.m_strMaxVer);
        SetField(IDC_MIN_VERSION, m_pManifest->manifest.m_strMinVer);
        SetField(IDC_PROGRAM_NAME, m_pManifest->manifest.m_strProgramName);
        SetField(IDC_DOWNLOAD_URL, SavedDownloadAddress(m_strToolDir));

        SendMessageW(Item(IDC_PROGRESS), PBM_SETRANGE32, 0, kProgressSteps);
        return TRUE;  // the system puts the focus on button 1, the first focusable control
    }

    INT_PTR OnSysCommand(WPARAM id)
    {
        if ((id & ~WPARAM{0xF}) == IDM_ABOUTBOX) {
            DialogBoxParamW(m_hInstance, MAKEINTRESOURCEW(IDD_ABOUTBOX), m_hWnd, AboutProc, 0);
            return TRUE;
        }
        return FALSE;  // moving, closing and the rest: the default handling
    }

    INT_PTR OnPaint()
    {
        if (!IsIconic(m_hWnd))
            return FALSE;
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_hWnd, &paint);
        SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        RECT client;
        GetClientRect(m_hWnd, &client);
        const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(dc, x, y, m_hIcon);
        EndPaint(m_hWnd, &paint);
        return TRUE;
    }

    bool IsPublishing() const { return m_worker.joinable() && m_task == Task::Publish; }

    void OnPublish()
    {
        if (m_worker.joinable())
            return;

        PublishForm form;
        // A promote or a copy from the server since the last read: the release on disk is the base.
        form.previousReread = RefreshPreviousRelease(m_strToolDir, *m_pManifest) || m_rereadUnsaid;
        m_rereadUnsaid = form.previousReread;  // said once a publish runs; a refused one says nothing of it
        form.stopRequest = &m_stop;
        form.strProductDir = Field(IDC_PRODUCT_DIR);
        form.strTestDir = Field(IDC_TEST_DIR);
        form.strSourceDir = Field(IDC_SOURCE_DIR);
        form.strFullPackageDir = Field(IDC_FULL_PACKAGE_DIR);
        form.strProgramName = Field(IDC_PROGRAM_NAME);
        form.strMinVer = Field(IDC_MIN_VERSION);
        form.strMaxVer = Field(IDC_MAX_VERSION);
        form.strDownloadAddress = Field(IDC_DOWNLOAD_URL);
        form.askRetime = [hwnd = m_hWnd](const std::vector<std::string>& files) {
            return SendMessageW(hwnd, WM_RETIME_QUESTION, 0, reinterpret_cast<LPARAM>(&files)) == 1;
        };

        m_stop = false;
        m_task = Task::Publish;
        SetPublishing(true);
        HWND bar = Item(IDC_PROGRESS);
        SendMessageW(bar, PBM_SETPOS, 0, 0);
        ShowWindow(bar, SW_SHOW);
        ShowOutcome({DialogText(DialogTextId::Publishing)});

        {
            const std::lock_guard lock(m_mutex);
            m_status = {};
            m_progressPosted = false;
        }
        auto work = [this, form = std::move(form)] {
            const auto progress = [this](const PublishStatus& status) {
                const std::lock_guard lock(m_mutex);
                m_status = status;
                // One message in the queue at a time: the form shows the latest state.
                if (!std::exchange(m_progressPosted, true))
                    PostMessageW(m_hWnd, WM_PUBLISH_PROGRESS, 0, 0);
            };
            PublishOutcome outcome = RunPublish(form, m_strToolDir, m_pManifest->manifest, progress);
            {
                const std::lock_guard lock(m_mutex);
                m_outcome = std::move(outcome);
            }
            PostMessageW(m_hWnd, WM_PUBLISH_FINISHED, 0, 0);
        };
        try {
            m_worker = std::thread(std::move(work));
        } catch (const std::system_error& e) {
            SetPublishing(false);
            ShowOutcome({RenderNotStarted(FromAnsi(e.what()))});
        }
    }

    void OnPublishProgress()
    {
        PublishStatus status;
        {
            const std::lock_guard lock(m_mutex);
            status = m_status;
            m_progressPosted = false;
        }
        SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, ProgressPosition(ToProgress(status)), 0);
        if (!m_pendingResult && !m_stop)
            ShowOutcome({DialogText(DialogTextId::Publishing), RenderProgress(ToProgress(status))});
    }

    void OnPublishFinished()
    {
        m_worker.join();
        PublishOutcome outcome;
        PublishStatus last;
        {
            const std::lock_guard lock(m_mutex);
            outcome = std::move(m_outcome);
            last = m_status;
        }
        SetPublishing(false);

        HWND bar = Item(IDC_PROGRESS);
        if (!outcome.strRefusal)
            m_rereadUnsaid = false;
        if (outcome.strRefusal) {
            ShowWindow(bar, SW_HIDE);
            ShowOutcome(outcome.lines);
            if (!m_pendingResult)
                MessageBoxW(m_hWnd, Widen(*outcome.strRefusal).c_str(),
                            Widen(DialogText(DialogTextId::Caption)).c_str(), MB_OK | MB_ICONWARNING);
        } else {
            SendMessageW(bar, PBM_SETPOS, FinishedPosition(ToProgress(last), outcome.releaseComplete), 0);
            ShowOutcome(outcome.lines);
        }

        if (m_pendingResult)
            EndDialog(m_hWnd, *std::exchange(m_pendingResult, std::nullopt));
    }

    // A close requested during a check or a promote is carried out once it has ended.
    void Done(INT_PTR result)
    {
        if (m_worker.joinable()) {
            m_pendingResult = result;
            return;
        }
        EndDialog(m_hWnd, result);
    }

    // Asks whether to stop the running publish (and close, with `close`). The question is
    // modal: progress and the end of the publish are still handled while it is open.
    void AskToStop(DialogTextId question, bool close)
    {
        if (m_asking)
            return;
        m_asking = true;
        const int answer = MessageBoxW(m_hWnd, Widen(DialogText(question)).c_str(),
                                       Widen(DialogText(DialogTextId::Caption)).c_str(),
                                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        m_asking = false;
        if (answer != IDYES)
            return;
        if (!IsPublishing()) {  // it ended while the question was open
            if (close)
                EndDialog(m_hWnd, IDCANCEL);
            return;
        }
        // Closing now would abandon a half-written release: stop it first, and close once it has.
        if (close)
            m_pendingResult = IDCANCEL;
        m_stop = true;
        ShowOutcome({DialogText(DialogTextId::Stopping)});
    }

    void OnVerify()
    {
        if (m_worker.joinable())
            return;
        const std::string testDir = Field(IDC_TEST_DIR);
        const std::string productDir = Field(IDC_PRODUCT_DIR);
        RunTask(Task::Verify, DialogTextId::Verifying, [testDir, productDir] { return RunVerify(testDir, productDir); });
    }

    void OnPromote()
    {
        if (m_worker.joinable())
            return;
        const std::string productDir = Field(IDC_PRODUCT_DIR);
        const int answer = MessageBoxW(m_hWnd, Widen(RenderPromoteQuestion(productDir)).c_str(),
                                       Widen(DialogText(DialogTextId::Caption)).c_str(),
                                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        if (answer != IDYES || m_worker.joinable())
            return;
        const std::string toolDir = m_strToolDir;
        RunTask(Task::Promote, DialogTextId::Promoting,
                [toolDir, productDir] { return RunPromote(toolDir, productDir); });
    }

    enum class Task { Publish, Verify, Promote };

    void RunTask(Task task, DialogTextId running, std::function<std::vector<std::string>()> work)
    {
        m_task = task;
        SetPublishing(true);
        ShowWindow(Item(IDC_PROGRESS), SW_HIDE);
        ShowOutcome({DialogText(running)});
        auto run = [this, work = std::move(work)] {
            std::vector<std::string> lines = work();
            {
                const std::lock_guard lock(m_mutex);
                m_taskLines = std::move(lines);
            }
            PostMessageW(m_hWnd, WM_TASK_FINISHED, 0, 0);
        };
        try {
            m_worker = std::thread(std::move(run));
        } catch (const std::system_error& e) {
            SetPublishing(false);
            ShowOutcome({RenderNotStarted(FromAnsi(e.what()))});
        }
    }

    void OnTaskFinished()
    {
        m_worker.join();
        std::vector<std::string> lines;
        {
            const std::lock_guard lock(m_mutex);
            lines = std::move(m_taskLines);
        }
        // After a promote the tool directory's app.xml is another release's: the next publish's base.
        if (m_task == Task::Promote)
            RefreshPreviousRelease(m_strToolDir, *m_pManifest);
        SetPublishing(false);
        ShowOutcome(lines);
        if (m_pendingResult)
            EndDialog(m_hWnd, *std::exchange(m_pendingResult, std::nullopt));
    }

    void ShowOutcome(const std::vector<std::string>& lines)
    {
        // Every line, however many: the edit control scrolls, starting at the verdict.
        std::string all;
        for (std::size_t i = 0; i < lines.size(); ++i)
            all += (i > 0 ? "\r\n" : "") + lines[i];
        SetField(IDC_OUTCOME, all);
        ShowOutcomeScrollBarWhenNeeded();
    }

    // A multiline edit control keeps its scroll bar whether or not the text overflows; an
    // outcome of one or two lines reads better without it.
    void ShowOutcomeScrollBarWhenNeeded()
    {
        HWND band = Item(IDC_OUTCOME);
        ShowScrollBar(band, SB_VERT, TRUE);  // the width the text wraps at when it overflows
        int lineHeight = 0;
        if (HDC dc = GetDC(band)) {
            const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(band, WM_GETFONT, 0, 0)));
            TEXTMETRICW metrics{};
            if (GetTextMetricsW(dc, &metrics))
                lineHeight = metrics.tmHeight;
            SelectObject(dc, old);
            ReleaseDC(band, dc);
        }
        RECT text{};
        SendMessageW(band, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
        if (lineHeight <= 0)
            return;  // no measure: the bar stays, which hides nothing
        const LRESULT shown = (text.bottom - text.top) / lineHeight;
        ShowScrollBar(band, SB_VERT, SendMessageW(band, EM_GETLINECOUNT, 0, 0) > shown);
    }

    void SetPublishing(bool publishing)
    {
        // Disabling the focused button would strand the keyboard; give the focus back after.
        if (publishing)
            m_focusBeforePublish = GetFocus();
        for (const int id : {IDC_PUBLISH, IDOK, IDC_VERIFY, IDC_PROMOTE})
            EnableWindow(Item(id), !publishing);
        // 取消 stops a publish; a check or a promote is short and runs to its end.
        EnableWindow(Item(IDCANCEL), !publishing || m_task == Task::Publish);
        if (publishing && GetFocus() && !IsWindowEnabled(GetFocus()))
            SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, FALSE);
        if (!publishing && m_focusBeforePublish && IsWindow(m_focusBeforePublish)) {
            SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_focusBeforePublish),
                         TRUE);
            m_focusBeforePublish = nullptr;
        }
    }

    HINSTANCE m_hInstance;
    HICON m_hIcon;
    HICON m_hIconSmall = nullptr;
    HWND m_hWnd = nullptr;
    // The manifest read from the tool directory's app.xml, with its bytes: read again before a
    // publish when the file changed, and after a promote.
    std::unique_ptr<PreviousRelease> m_pManifest;
    std::string m_strToolDir;
    Task m_task = Task::Publish;
    std::atomic<bool> m_stop{false};  // the running publish is asked to stop
    bool m_asking = false;            // a question about the running publish is open
    bool m_rereadUnsaid = false;      // the previous release was read again; no outcome said so yet

    HWND m_focusBeforePublish = nullptr;
    std::optional<INT_PTR> m_pendingResult;  // close requested while publishing

    std::thread m_worker;
    std::mutex m_mutex;  // guards the three below, written by the worker
    PublishStatus m_status;
    bool m_progressPosted = false;
    PublishOutcome m_outcome;
    std::vector<std::string> m_taskLines;  // 校验's or 转正's outcome
};

}  // namespace

INT_PTR RunPublisherDialog(HINSTANCE instance, const std::string& toolDir)
{
    CFerrowindDlg dlg(instance, toolDir);
    return dlg.DoModal();
}

}  // namespace ferrowind::win32
