#include "publisher_dialog.h"

#include <commctrl.h>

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

constexpr int kOutcomeFailureLines = 2;  // the rest goes to the tooltip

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
    explicit CFerrowindDlg(HINSTANCE instance)
        : m_hInstance(instance), m_hIcon(LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME)))
    {
    }

    ~CFerrowindDlg()
    {
        // The worker reads m_pManifest; it must end before the record goes.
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
            case IDOK:
            case IDCANCEL:
                Done(LOWORD(wParam));
                return TRUE;
            case IDC_PUBLISH:
                if (HIWORD(wParam) == BN_CLICKED)
                    OnPublish();
                return TRUE;
            }
            break;
        case WM_CLOSE:
            // Handled here rather than by the default, which ignores a disabled Cancel.
            Done(IDCANCEL);
            return TRUE;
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

        m_strToolDir = ToolDirectory();
        m_pManifest = std::make_unique<CReleaseManifest>(LoadPreviousRelease(m_strToolDir));

        SetField(IDC_SOURCE_DIR, WorkspacePath(m_strToolDir, "source"));
        SetField(IDC_TEST_DIR, WorkspacePath(m_strToolDir, "test"));
        SetField(IDC_PRODUCT_DIR, WorkspacePath(m_strToolDir, "product"));
        SetField(IDC_FULL_PACKAGE_DIR, WorkspacePath(m_strToolDir, "zip"));

        SetField(IDC_MAX_VERSION, m_pManifest->m_strMaxVer);
        SetField(IDC_MIN_VERSION, m_pManifest->m_strMinVer);
        SetField(IDC_PROGRAM_NAME, m_pManifest->m_strProgramName);
        SetField(IDC_DOWNLOAD_URL, SavedDownloadAddress(m_strToolDir));

        SendMessageW(Item(IDC_PROGRESS), PBM_SETRANGE32, 0, kProgressSteps);
        CreateOutcomeTooltip();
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

    void OnPublish()
    {
        if (m_worker.joinable())
            return;

        PublishForm form;
        form.strProductDir = Field(IDC_PRODUCT_DIR);
        form.strTestDir = Field(IDC_TEST_DIR);
        form.strSourceDir = Field(IDC_SOURCE_DIR);
        form.strFullPackageDir = Field(IDC_FULL_PACKAGE_DIR);
        form.strProgramName = Field(IDC_PROGRAM_NAME);
        form.strMinVer = Field(IDC_MIN_VERSION);
        form.strMaxVer = Field(IDC_MAX_VERSION);
        form.strDownloadAddress = Field(IDC_DOWNLOAD_URL);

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
            PublishOutcome outcome = RunPublish(form, m_strToolDir, *m_pManifest, progress);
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
        if (!m_pendingResult)
            ShowOutcome({DialogText(DialogTextId::Publishing), RenderProgress(ToProgress(status))});
    }

    void OnPublishFinished()
    {
        m_worker.join();
        PublishOutcome outcome;
        {
            const std::lock_guard lock(m_mutex);
            outcome = std::move(m_outcome);
        }
        SetPublishing(false);

        HWND bar = Item(IDC_PROGRESS);
        if (outcome.strRefusal) {
            ShowWindow(bar, SW_HIDE);
            ShowOutcome(outcome.lines);
            if (!m_pendingResult)
                MessageBoxW(m_hWnd, Widen(*outcome.strRefusal).c_str(),
                            Widen(DialogText(DialogTextId::Caption)).c_str(), MB_OK | MB_ICONWARNING);
        } else {
            SendMessageW(bar, PBM_SETPOS, kProgressSteps, 0);
            ShowOutcome(outcome.lines);
        }

        if (m_pendingResult)
            EndDialog(m_hWnd, *std::exchange(m_pendingResult, std::nullopt));
    }

    // A close requested during a publish is carried out once the publish has ended:
    // closing now would abandon a half-written release.
    void Done(INT_PTR result)
    {
        if (m_worker.joinable()) {
            m_pendingResult = result;
            ShowOutcome({DialogText(DialogTextId::ClosingAfterPublish)});
            return;
        }
        EndDialog(m_hWnd, result);
    }

    void ShowOutcome(const std::vector<std::string>& lines)
    {
        std::string shown;
        std::string all;
        const std::size_t limit = 1 + kOutcomeFailureLines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                all += "\r\n";
            all += lines[i];
            if (i < limit)
                shown += (i > 0 ? "\r\n" : "") + lines[i];
        }
        if (lines.size() > limit)
            shown += "\r\n" + RenderMoreLines(lines.size() - limit);
        SetField(IDC_OUTCOME, shown);
        m_strOutcomeTip = Widen(lines.size() > 1 ? all : std::string());
        UpdateOutcomeTooltip();
    }

    void CreateOutcomeTooltip()
    {
        m_hTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                     WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd,
                                     nullptr, m_hInstance, nullptr);
        if (!m_hTooltip)
            return;  // the outcome line still shows the first lines
        SendMessageW(m_hTooltip, TTM_SETMAXTIPWIDTH, 0, 600);
        TTTOOLINFOW tool = OutcomeTool();
        SendMessageW(m_hTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }

    void UpdateOutcomeTooltip()
    {
        if (!m_hTooltip)
            return;
        TTTOOLINFOW tool = OutcomeTool();
        SendMessageW(m_hTooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        SendMessageW(m_hTooltip, TTM_ACTIVATE, !m_strOutcomeTip.empty(), 0);
    }

    TTTOOLINFOW OutcomeTool()
    {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_hWnd;
        tool.uId = reinterpret_cast<UINT_PTR>(Item(IDC_OUTCOME));
        tool.lpszText = m_strOutcomeTip.empty() ? const_cast<wchar_t*>(L"")
                                                : m_strOutcomeTip.data();
        return tool;
    }

    void SetPublishing(bool publishing)
    {
        // Disabling the focused button would strand the keyboard; give the focus back after.
        if (publishing)
            m_focusBeforePublish = GetFocus();
        for (const int id : {IDC_PUBLISH, IDOK, IDCANCEL})
            EnableWindow(Item(id), !publishing);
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
    std::unique_ptr<CReleaseManifest> m_pManifest;
    std::string m_strToolDir;

    HWND m_hTooltip = nullptr;
    std::wstring m_strOutcomeTip;
    HWND m_focusBeforePublish = nullptr;
    std::optional<INT_PTR> m_pendingResult;  // close requested while publishing

    std::thread m_worker;
    std::mutex m_mutex;  // guards the three below, written by the worker
    PublishStatus m_status;
    bool m_progressPosted = false;
    PublishOutcome m_outcome;
};

}  // namespace

INT_PTR RunPublisherDialog(HINSTANCE instance)
{
    CFerrowindDlg dlg(instance);
    return dlg.DoModal();
}

}  // namespace ferrowind::win32
