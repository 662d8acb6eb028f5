#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "publish.h"
#include "release_manifest.h"

class QAction;
class QLabel;
class QLineEdit;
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
// Escape and the title bar close it; "发布" publishes on a worker thread.
class CFerrowindDlg : public QDialog {
    Q_OBJECT

public:
    explicit CFerrowindDlg(std::string toolDir, QWidget* parent = nullptr);
    ~CFerrowindDlg() override;

    // Window-menu command: ids 16 to 31 run the about box modally, others do nothing.
    void OnSysCommand(unsigned id);

    // Reads the form and starts a publish unless one is running.
    void OnPublish();

    bool isPublishing() const { return m_worker.joinable(); }

    // A close requested during a publish is carried out once the publish has ended.
    void done(int result) override;

signals:
    // Emitted on the UI thread once a publish has ended and the form shows its outcome.
    void publishFinished();

private:
    bool OnInitDialog();
    void CreateControls();
    void OnPublishProgress(const PublishProgress& progress);
    void OnPublishFinished(const PublishReport& report);
    void ShowOutcome(const QStringList& lines);
    void SetPublishing(bool publishing);

    QIcon m_hIcon;
    QLineEdit* m_editTestDir = nullptr;
    QLineEdit* m_editProductDir = nullptr;
    QLineEdit* m_editFullPackageDir = nullptr;
    QLineEdit* m_editProgramName = nullptr;
    QLineEdit* m_editMinVersion = nullptr;
    QLineEdit* m_editMaxVersion = nullptr;
    QLineEdit* m_editDownloadUrl = nullptr;
    QLineEdit* m_editSourceDir = nullptr;
    std::unique_ptr<CReleaseManifest> m_pManifest;
    std::string m_strToolDir;

    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnPublish = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_outcome = nullptr;
    QAction* m_aboutAction = nullptr;
    QPointer<QWidget> m_focusBeforePublish;

    std::thread m_worker;
    std::optional<int> m_pendingResult;  // close requested while publishing
};

}  // namespace ferrowind
