#include "publisher_dialog.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <exception>
#include <system_error>
#include <utility>

#include "about_dialog.h"
#include "dialog_texts.h"
#include "settings.h"

// Painting the minimised window and its drag icon is the window manager's job here.

// The images live in a static library; nothing else would pull them into the program.
static void InitIconResources()
{
    Q_INIT_RESOURCE(ferrowind);
}

namespace ferrowind {

namespace {

constexpr unsigned kAboutCommand = 16;
constexpr int kOutcomeFailureLines = 2;  // the rest goes to the tooltip

int MulDiv(int number, int numerator, int denominator)
{
    return static_cast<int>((static_cast<long long>(number) * numerator + denominator / 2) /
                            denominator);
}

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

QString Text(DialogTextId id)
{
    return FromUtf8(DialogText(id));
}

}  // namespace

QFont DialogFont()
{
    return QFont(QStringLiteral("MS Shell Dlg"), 9);
}

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = (width / 26 + 1) / 2;
    m_nBaseY = metrics.height();
}

int DialogUnits::X(int units) const
{
    return MulDiv(units, m_nBaseX, 4);
}

int DialogUnits::Y(int units) const
{
    return MulDiv(units, m_nBaseY, 8);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const
{
    return QRect(X(x), Y(y), X(width), Y(height));
}

QIcon FerrowindIcon()
{
    InitIconResources();  // registering again is a no-op
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/ferrowind-%1.png").arg(size), QSize(size, size));
    return icon;
}

CFerrowindDlg::CFerrowindDlg(std::string toolDir, QWidget* parent)
    : QDialog(parent), m_hIcon(FerrowindIcon()), m_strToolDir(std::move(toolDir))
{
    CreateControls();
    OnInitDialog();
}

CFerrowindDlg::~CFerrowindDlg()
{
    // The worker reads m_pManifest; it must end before the record goes.
    if (m_worker.joinable())
        m_worker.join();
}

void CFerrowindDlg::CreateControls()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Text(DialogTextId::Caption));
    const QFont font = DialogFont();
    setFont(font);
    const DialogUnits du(font);
    setFixedSize(du.X(320), du.Y(200));

    // Created in the order of the form's template, which Qt takes as the tab order.
    auto button = [&](const char* name, const QString& text, QRect rect) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(rect);
        return b;
    };
    auto edit = [&](const char* name, QRect rect) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(rect);
        return e;
    };
    auto label = [&](const char* name, const QString& text, QRect rect) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setGeometry(rect);
        return l;
    };

    m_btnOk = button("id1", Text(DialogTextId::OkButton), du.Rect(209, 179, 50, 14));
    m_btnOk->setDefault(true);
    m_btnCancel = button("id2", Text(DialogTextId::CancelButton), du.Rect(263, 179, 50, 14));
    m_editSourceDir = edit("id1000", du.Rect(43, 15, 215, 14));
    label("label1000", Text(DialogTextId::SourceDirLabel), du.Rect(10, 17, 28, 8));
    label("label1011", Text(DialogTextId::ProductDirLabel), du.Rect(11, 53, 28, 8));
    m_editTestDir = edit("id1002", du.Rect(42, 33, 215, 14));
    m_btnPublish = button("id1004", Text(DialogTextId::PublishButton), du.Rect(42, 175, 50, 14));
    label("label1005", Text(DialogTextId::ProgramNameLabel), du.Rect(11, 87, 28, 8));
    m_editProgramName = edit("id1005", du.Rect(42, 85, 67, 14));
    label("id1006", Text(DialogTextId::MinVersionLabel), du.Rect(115, 88, 28, 8));
    m_editMinVersion = edit("id1007", du.Rect(143, 85, 40, 14));
    m_editMaxVersion = edit("id1008", du.Rect(217, 85, 40, 14));
    label("id1009", Text(DialogTextId::MaxVersionLabel), du.Rect(189, 88, 28, 8));
    label("label1010", Text(DialogTextId::DownloadUrlLabel), du.Rect(10, 156, 28, 8));
    m_editDownloadUrl = edit("id1010", du.Rect(43, 154, 215, 14));
    m_editProductDir = edit("id1011", du.Rect(43, 51, 215, 14));
    label("label1002", Text(DialogTextId::TestDirLabel), du.Rect(11, 35, 28, 8));
    label("label1012", Text(DialogTextId::FullPackageLabel), du.Rect(11, 71, 28, 8));
    m_editFullPackageDir = edit("id1012", du.Rect(43, 69, 215, 14));

    // Publish feedback lives in the free band between the version row and the address.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setGeometry(du.Rect(43, 104, 215, 12));
    m_progress->setRange(0, kProgressSteps);
    m_progress->setValue(0);
    m_progress->hide();
    m_outcome = label("outcome", QString(), du.Rect(43, 119, 215, 31));
    m_outcome->setWordWrap(true);

    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnPublish, &QPushButton::clicked, this, &CFerrowindDlg::OnPublish);

    // Qt has no window menu to extend; the form's context menu stands in for it.
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    m_aboutAction = new QAction(Text(DialogTextId::AboutMenuItem), this);
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(m_aboutAction, &QAction::triggered, this, [this] { OnSysCommand(kAboutCommand); });
    addAction(separator);
    addAction(m_aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_btnOk->setFocus();
}

bool CFerrowindDlg::OnInitDialog()
{
    setWindowIcon(m_hIcon);
    m_pManifest = std::make_unique<CReleaseManifest>(LoadAppXml(m_strToolDir + "/app.xml"));

    m_editSourceDir->setText(FromUtf8(m_strToolDir + "/source"));
    m_editTestDir->setText(FromUtf8(m_strToolDir + "/test"));
    m_editProductDir->setText(FromUtf8(m_strToolDir + "/product"));
    m_editFullPackageDir->setText(FromUtf8(m_strToolDir + "/zip"));

    m_editMaxVersion->setText(FromUtf8(m_pManifest->m_strMaxVer));
    m_editMinVersion->setText(FromUtf8(m_pManifest->m_strMinVer));
    m_editProgramName->setText(FromUtf8(m_pManifest->m_strProgramName));
    m_editDownloadUrl->setText(FromUtf8(AddressFieldText(m_strToolDir)));
    return true;
}

void CFerrowindDlg::OnSysCommand(unsigned id)
{
    if ((id & ~0xFu) == kAboutCommand) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CFerrowindDlg::OnPublish()
{
    if (isPublishing())
        return;

    PublishInputs inputs;
    inputs.strProductDir = ToUtf8(m_editProductDir);
    inputs.strTestDir = ToUtf8(m_editTestDir);
    inputs.strSourceDir = ToUtf8(m_editSourceDir);
    inputs.strFullPackageDir = ToUtf8(m_editFullPackageDir);
    inputs.fields.strProgramName = ToUtf8(m_editProgramName);
    inputs.fields.strMinVer = ToUtf8(m_editMinVersion);
    inputs.fields.strMaxVer = ToUtf8(m_editMaxVersion);
    inputs.strToolDir = m_strToolDir;
    std::string address = ToUtf8(m_editDownloadUrl);

    SetPublishing(true);
    m_progress->setValue(0);
    m_progress->setFormat(QString());
    m_progress->show();
    ShowOutcome({Text(DialogTextId::Publishing)});

    const CReleaseManifest& previous = *m_pManifest;
    auto work = [this, inputs = std::move(inputs), address = std::move(address), &previous] {
        const auto progress = [this](const PublishProgress& p) {
            QMetaObject::invokeMethod(
                this, [this, p] { OnPublishProgress(p); }, Qt::QueuedConnection);
        };
        PublishReport report;
        try {
            report = PublishFromForm(inputs, address, previous, progress);
        } catch (const std::exception& e) {
            report.failures.push_back({FailureKind::Stopped, {}, {}, e.what()});
        }
        QMetaObject::invokeMethod(
            this, [this, report = std::move(report)] { OnPublishFinished(report); },
            Qt::QueuedConnection);
    };
    try {
        m_worker = std::thread(std::move(work));
    } catch (const std::system_error& e) {
        SetPublishing(false);
        ShowOutcome({FromUtf8(RenderNotStarted(QString::fromLocal8Bit(e.what()).toStdString()))});
    }
}

void CFerrowindDlg::OnPublishProgress(const PublishProgress& progress)
{
    m_progress->setValue(ProgressPosition(progress));
    m_progress->setFormat(FromUtf8(RenderProgress(progress)));
}

void CFerrowindDlg::OnPublishFinished(const PublishReport& report)
{
    m_worker.join();
    SetPublishing(false);

    if (!report.refusals.empty()) {
        const QString message = FromUtf8(RenderRefusals(report.refusals));
        m_progress->hide();
        ShowOutcome({message});
        if (!m_pendingResult) {
            auto* box = new QMessageBox(QMessageBox::Warning, Text(DialogTextId::Caption),
                                        message, QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("refusal"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    } else {
        m_progress->setValue(kProgressSteps);
        QStringList lines{FromUtf8(RenderOutcome(report))};
        for (const auto& failure : report.AllFailures())
            lines << FromUtf8(RenderFailure(failure));
        ShowOutcome(lines);
    }

    emit publishFinished();
    if (m_pendingResult)
        QDialog::done(*std::exchange(m_pendingResult, std::nullopt));
}

void CFerrowindDlg::ShowOutcome(const QStringList& lines)
{
    QStringList shown = lines.mid(0, 1 + kOutcomeFailureLines);
    if (lines.size() > shown.size())
        shown << FromUtf8(RenderMoreLines(static_cast<std::size_t>(lines.size() - shown.size())));
    m_outcome->setText(shown.join(QLatin1Char('\n')));
    m_outcome->setToolTip(lines.size() > 1 ? lines.join(QLatin1Char('\n')) : QString());
}

void CFerrowindDlg::SetPublishing(bool publishing)
{
    // Disabling the focused button pushes the focus on; give it back afterwards.
    if (publishing)
        m_focusBeforePublish = focusWidget();
    m_btnPublish->setEnabled(!publishing);
    m_btnOk->setEnabled(!publishing);
    m_btnCancel->setEnabled(!publishing);
    if (!publishing && m_focusBeforePublish)
        m_focusBeforePublish->setFocus();
}

void CFerrowindDlg::done(int result)
{
    if (isPublishing()) {
        // Closing now would abandon a half-written release; close once it is complete.
        m_pendingResult = result;
        ShowOutcome({Text(DialogTextId::ClosingAfterPublish)});
        return;
    }
    QDialog::done(result);
}

}  // namespace ferrowind
