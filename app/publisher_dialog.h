#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QRect>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <thread>
#include <vector>

#include "previous_release.h"
#include "dialog_texts.h"
#include "publish.h"

class QAction;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace ferrowind {

// The font every dialog of the tool is laid out in: "MS Shell Dlg" at 9 points, or the
// system's fallback family for it.
QFont DialogFont();

// Dialog units of one font: x is a quarter of its average character width, y an eighth
// of its height, rounded the way dialog templates are mapped to pixels.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

private:
    int m_nBaseX;
    int m_nBaseY;
};

// The application icon at 16, 32 and 48 pixels.
QIcon FerrowindIcon();

// The publisher form. Fills itself from `toolDir` when constructed; OK, Cancel, Enter,
// Escape and the title bar close it; "发布" publishes on a worker thread, "校验" checks both
// publishing folders and "转正" promotes the product folder's app.xml, each on a worker thread
// too. During a publish 取消 asks whether to stop it, and closing asks whether to stop and close.
class CFerrowindDlg : public QDialog {
    Q_OBJECT

public:
    explicit CFerrowindDlg(std::string toolDir, QWidget* parent = nullptr);
    ~CFerrowindDlg() override;

    // Window-menu command: ids 16 to 31 run the about box modally, others do nothing.
    void OnSysCommand(unsigned id);

    // Reads the form and starts a publish unless the form is busy.
    void OnPublish();
    // Checks the test and product folders as ferrowind-cli verify does.
    void OnVerify();
    // Asks first, naming the product folder; then promotes it and reads the previous release again.
    void OnPromote();
    // 取消: closes the form; during a publish, asks whether to stop it instead.
    void OnCancel();

    bool isPublishing() const { return m_worker.joinable() && m_task == Task::Publish; }
    bool isBusy() const { return m_worker.joinable(); }

    // During a publish, asks whether to stop it and close; a close requested during a check
    // or a promote is carried out once it has ended.
    void done(int result) override;

protected:
    // Escape is 取消, as in a Windows dialog: during a publish it asks whether to stop.
    void keyPressEvent(QKeyEvent* event) override;

signals:
    // Emitted on the UI thread once a publish has ended and the form shows its outcome.
    void publishFinished();
    // Likewise for 校验 and 转正.
    void taskFinished();

private:
    bool OnInitDialog();
    void CreateControls();
    void OnPublishProgress(const PublishProgress& progress);
    // Asks whether the files named may be given the current time; true for yes.
    bool AskRetime(const std::vector<std::string>& files);
    void OnPublishFinished(const PublishReport& report, const QStringList& clauses);
    void ShowOutcome(const QStringList& lines);
    void SetBusy(bool busy);
    enum class Task { Publish, Verify, Promote };
    // Runs `work` on the worker thread, then `finished` with its lines on the UI thread.
    void RunTask(Task task, const QString& running, std::function<QStringList()> work);
    void OnTaskFinished(const QStringList& lines);
    // A question about the running publish; `stop` runs when it is answered yes while the
    // publish still runs.
    void AskToStop(DialogTextId question, std::function<void()> stop);
    void RequestStop();

    QIcon m_hIcon;
    QLineEdit* m_editTestDir = nullptr;
    QLineEdit* m_editProductDir = nullptr;
    QLineEdit* m_editFullPackageDir = nullptr;
    QLineEdit* m_editProgramName = nullptr;
    QLineEdit* m_editMinVersion = nullptr;
    QLineEdit* m_editMaxVersion = nullptr;
    QLineEdit* m_editDownloadUrl = nullptr;
    QLineEdit* m_editSourceDir = nullptr;
    // The manifest read from the tool directory's app.xml, with its bytes: read again before a
    // publish when the file changed, and after a promote.
    std::unique_ptr<PreviousRelease> m_pManifest;
    std::string m_strToolDir;
    bool m_rereadUnsaid = false;  // the previous release was read again; no outcome said so yet

    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnPublish = nullptr;
    QPushButton* m_btnVerify = nullptr;
    QPushButton* m_btnPromote = nullptr;
    QProgressBar* m_progress = nullptr;
    PublishProgress m_lastProgress;  // of the publish under way or last ended
    QPlainTextEdit* m_outcome = nullptr;  // every line of the last outcome, scrolling
    QAction* m_aboutAction = nullptr;
    QPointer<QWidget> m_focusBeforePublish;

    std::thread m_worker;
    Task m_task = Task::Publish;
    std::atomic<bool> m_stop{false};     // the running publish is asked to stop
    QPointer<QMessageBox> m_question;    // the open question about the running publish
    bool m_closeAsked = false;           // that question asks to close the window too
    std::optional<int> m_pendingResult;  // close requested while busy
};

}  // namespace ferrowind
