/*
 * Runs the publisher form and the work it starts. Publish, verify and promote read the fields on
 * the form's thread, then run on the single worker thread, which touches no widget and reports
 * back through queued calls. A joinable m_worker means busy; the finish handlers join it first,
 * then enable the buttons, show the outcome and carry out a close put off meanwhile. A publish is
 * stopped through the atomic m_stop, which is set after a question or by the destructor. The
 * previous release is shared with the publishing thread and is refreshed just when no worker runs.
 */
#include "publisher_dialog.h"

#include <QAction>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include <exception>
#include <system_error>
#include <utility>

#include "about_dialog.h"
#include "default_folders.h"
#include "dialog_texts.h"
#include "promote.h"
#include "publish_settings.h"
#include "verify_archive.h"

// Painting the minimised window and its drag icon is the window manager's job here.

// The images live in a static library; nothing else would pull them into the program.
static void InitIconResources()
{
    // The macro declares an external function, so it has to be used outside any namespace; inside
    // ferrowind the link would fail.
    Q_INIT_RESOURCE(ferrowind);
}

namespace ferrowind {

namespace {

constexpr unsigned kAboutCommand = 16;

int MulDiv(int number, int numerator, int denominator)
{
    // Adding half the denominator before dividing rounds to nearest: 50 units at base 7 give (350
    // + 2) / 4 = 88, where plain division gives 87. The product is formed in long long so it
    // cannot overflow int.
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

QStringList FromUtf8(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const auto& line : lines)
        list << FromUtf8(line);
    return list;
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
    // Average letter width, rounded: the width of 52 letters divided by 26 is twice the average,
    // and (n + 1) / 2 halves it. A width of 390 pixels gives 15, then 8.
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
    // Position and size are rounded separately, so edges can differ by a pixel: at base 7, X(42) +
    // X(50) is 74 + 88 = 162, while X(92) is 161.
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
    // CreateControls comes first because OnInitDialog writes into the fields it makes. The caption
    // it sets already needs m_strToolDir, so the initialiser list has to fill that.
    CreateControls();
    OnInitDialog();
}

CFerrowindDlg::~CFerrowindDlg()
{
    // The worker reads m_pManifest; it must end before the record goes. A publish still
    // running is stopped: nothing is left to say its outcome to.
    m_stop = true;
    // Destroying a joinable std::thread would call std::terminate. A check or a promote is not
    // given m_stop and runs to its end here.
    if (m_worker.joinable())
        m_worker.join();
}

void CFerrowindDlg::CreateControls()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(FromUtf8(RenderCaption(m_strToolDir)));
    const QFont font = DialogFont();
    setFont(font);
    const DialogUnits du(font);
    setFixedSize(du.X(320), du.Y(200));

    // Created in the order of the form's template, which Qt takes as the tab order.
    auto button = [&](const char* name, const QString& text, QRect rect) {
        // The parent owns each widget made by these helpers and deletes it, so the members are
        // plain pointers.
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
    // The rest of the release cycle, beside 发布 in the row's free space; after the template's
    // controls, so their focus order stays.
    m_btnVerify = button("id1022", Text(DialogTextId::VerifyButton), du.Rect(96, 175, 50, 14));
    m_btnPromote = button("id1023", Text(DialogTextId::PromoteButton), du.Rect(150, 175, 50, 14));

    // Publish feedback lives in the free band between the version row and the address.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setGeometry(du.Rect(43, 104, 215, 12));
    m_progress->setRange(0, kProgressSteps);
    m_progress->setValue(0);
    m_progress->hide();
    // The whole outcome, however long: read-only text that wraps anywhere (a path has no
    // spaces to wrap at) and scrolls; it can be selected and copied, and takes no focus.
    m_outcome = new QPlainTextEdit(this);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    m_outcome->setGeometry(du.Rect(43, 119, 215, 31));
    m_outcome->setReadOnly(true);
    m_outcome->setFrameShape(QFrame::NoFrame);
    m_outcome->setFocusPolicy(Qt::NoFocus);
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_outcome->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_outcome->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outcome->setBackgroundVisible(false);
    // With the viewport unfilled, the form's own background shows through, and the text looks like
    // a label.
    m_outcome->viewport()->setAutoFillBackground(false);
    m_outcome->document()->setDocumentMargin(0);

    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &CFerrowindDlg::OnCancel);
    connect(m_btnPublish, &QPushButton::clicked, this, &CFerrowindDlg::OnPublish);
    connect(m_btnVerify, &QPushButton::clicked, this, &CFerrowindDlg::OnVerify);
    connect(m_btnPromote, &QPushButton::clicked, this, &CFerrowindDlg::OnPromote);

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
    // Allocated once and later refreshed in place, so a reference to its manifest stays valid for
    // the publishing thread.
    m_pManifest = std::make_unique<PreviousRelease>(ReadPreviousRelease(m_strToolDir));

    m_editSourceDir->setText(FromUtf8(m_strToolDir + "/source"));
    m_editTestDir->setText(FromUtf8(m_strToolDir + "/test"));
    m_editProductDir->setText(FromUtf8(m_strToolDir + "/product"));
    m_editFullPackageDir->setText(FromUtf8(m_strToolDir + "/zip"));

    m_editMaxVersion->setText(FromUtf8(m_pManifest->manifest.m_strMaxVer));
    m_editMinVersion->setText(FromUtf8(m_pManifest->manifest.m_strMinVer));
    m_editProgramName->setText(FromUtf8(m_pManifest->manifest.m_strProgramName));
    m_editDownloadUrl->setText(FromUtf8(AddressFieldText(m_strToolDir)));
    return true;
}

void CFerrowindDlg::OnSysCommand(unsigned id)
{
    // Clearing the low four bits maps 16 to 31 onto 16; 32 stays 32 and is ignored.
    if ((id & ~0xFu) == kAboutCommand) {
        CAboutDlg about(this);
        // exec runs its own event loop, so progress and results of a running worker still reach
        // the form behind the box.
        about.exec();
    }
}

void CFerrowindDlg::OnPublish()
{
    // Assigning to m_worker while it is joinable would call std::terminate. m_worker is used on
    // the form's thread alone, so this test needs no lock.
    if (isBusy())
        return;

    // A promote or a copy from the server since the last read: the release on disk is the base.
    QStringList clauses;
    // Said once a publish runs; a refused one says nothing of it.
    m_rereadUnsaid = RefreshPreviousRelease(m_strToolDir, *m_pManifest) || m_rereadUnsaid;
    // The refresh stands first in that expression so that it runs on every attempt; with the flag
    // first, a true flag would skip it. The flag outlives a refused publish, so the next one that
    // runs still mentions the new base.
    if (m_rereadUnsaid)
        clauses << FromUtf8(RenderPreviousReleaseReread());

    // The fields are copied here because the worker must not read widgets; edits made during the
    // publish do not affect it.
    PublishInputs inputs;
    inputs.strProductDir = ToUtf8(m_editProductDir);
    inputs.strTestDir = ToUtf8(m_editTestDir);
    inputs.strSourceDir = ToUtf8(m_editSourceDir);
    inputs.strFullPackageDir = ToUtf8(m_editFullPackageDir);
    inputs.fields.strProgramName = ToUtf8(m_editProgramName);
    inputs.fields.strMinVer = ToUtf8(m_editMinVersion);
    inputs.fields.strMaxVer = ToUtf8(m_editMaxVersion);
    inputs.strToolDir = m_strToolDir;
    // Points at the form's own flag, which outlives the worker because the destructor joins it.
    inputs.stopRequest = &m_stop;
    // The publishing thread waits for the answer, which the form's thread asks.
    inputs.askRetime = [this](const std::vector<std::string>& files) {
        bool yes = false;
        // Blocking the worker until the answer is in keeps the captured references to files and
        // yes valid. Called from the form's own thread, this would deadlock.
        QMetaObject::invokeMethod(
            this, [this, &files, &yes] { yes = AskRetime(files); }, Qt::BlockingQueuedConnection);
        return yes;
    };
    std::string address = ToUtf8(m_editDownloadUrl);
    const std::vector<std::string> folders = MissingDefaultFolders(
        m_strToolDir, {inputs.strTestDir, inputs.strProductDir, inputs.strFullPackageDir});

    // Cleared before the thread starts, or a stop asked of an earlier publish would still stand
    // for this one.
    m_stop = false;
    // Set before SetBusy, which reads m_task to decide whether Cancel stays enabled.
    m_task = Task::Publish;
    SetBusy(true);
    // OnPublishFinished places the bar from the last progress, so one left from an earlier publish
    // must not remain.
    m_lastProgress = {};
    m_progress->setValue(0);
    m_progress->setFormat(QString());
    m_progress->show();
    ShowOutcome({Text(DialogTextId::Publishing)});

    // Bound by reference, not copied: the record is refreshed only while no worker runs, and the
    // destructor joins before it goes.
    const CReleaseManifest& previous = m_pManifest->manifest;
    auto work = [this, inputs = std::move(inputs), address = std::move(address), folders, clauses, &previous] {
        const auto progress = [this](const PublishProgress& p) {
            // Queued calls from one thread arrive in the order posted, so every progress report is
            // handled before the final OnPublishFinished. p is copied, as the worker has moved on
            // by then.
            QMetaObject::invokeMethod(
                this, [this, p] { OnPublishProgress(p); }, Qt::QueuedConnection);
        };
        PublishReport report;
        // Declared outside the try so that folders made before an exception are still reported.
        std::vector<std::string> made;
        try {
            report = PublishMakingFolders(
                folders, [&] { return PublishFromForm(inputs, address, previous, progress); }, made);
        } catch (const std::exception& e) {
            // An exception leaving the thread function would end the program; it becomes a failure
            // in an otherwise untouched report and is shown as an outcome.
            report.failures.push_back({FailureKind::Stopped, {}, {}, e.what()});
        }
        QStringList said = clauses;
        if (!made.empty())
            said << FromUtf8(RenderFoldersMade(made));
        if (const std::string late = RenderStopCameLate(report, m_stop); !late.empty())
            said << FromUtf8(late);
        QMetaObject::invokeMethod(
            this, [this, report = std::move(report), said] { OnPublishFinished(report, said); },
            Qt::QueuedConnection);
    };
    try {
        m_worker = std::thread(std::move(work));
    } catch (const std::system_error& e) {
        // No thread was started, so no finish handler will come: the buttons have to be enabled
        // again here.
        SetBusy(false);
        ShowOutcome({FromUtf8(RenderNotStarted(QString::fromLocal8Bit(e.what()).toStdString()))});
    }
}

bool CFerrowindDlg::AskRetime(const std::vector<std::string>& files)
{
    QMessageBox box(QMessageBox::Question, Text(DialogTextId::Caption), FromUtf8(RenderRetimeQuestion(files)),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("retimeQuestion"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CFerrowindDlg::OnVerify()
{
    if (isBusy())
        return;
    const std::string testDir = ToUtf8(m_editTestDir);
    const std::string productDir = ToUtf8(m_editProductDir);
    RunTask(Task::Verify, Text(DialogTextId::Verifying), [testDir, productDir] {
        return FromUtf8(RenderVerify({{PublishField::TestDir, testDir, VerifyPublishingDirectory(testDir)},
                                      {PublishField::ProductDir, productDir, VerifyPublishingDirectory(productDir)}}));
    });
}

void CFerrowindDlg::OnPromote()
{
    if (isBusy())
        return;
    const std::string productDir = ToUtf8(m_editProductDir);
    auto* box = new QMessageBox(QMessageBox::Question, Text(DialogTextId::Caption),
                                FromUtf8(RenderPromoteQuestion(productDir)), QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("promoteQuestion"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open returns at once, so the answer arrives here later. The folder named in the question is
    // the one captured, and busy is tested again because other work may have started meanwhile.
    connect(box, &QMessageBox::finished, this, [this, box, productDir] {
        if (box->clickedButton() != box->button(QMessageBox::Yes) || isBusy())
            return;
        const std::string toolDir = m_strToolDir;
        RunTask(Task::Promote, Text(DialogTextId::Promoting), [toolDir, productDir] {
            const PromoteResult result = Promote(toolDir, productDir);
            return FromUtf8(RenderPromote(result, productDir));
        });
    });
    box->open();
}

// Common path of check and promote, which take no stop request and report no progress: mark the
// form busy, run the work, and post its lines to OnTaskFinished. The text of an exception becomes
// the outcome line.
void CFerrowindDlg::RunTask(Task task, const QString& running, std::function<QStringList()> work)
{
    m_task = task;
    SetBusy(true);
    m_progress->hide();
    ShowOutcome({running});
    auto run = [this, work = std::move(work)] {
        QStringList lines;
        try {
            lines = work();
        } catch (const std::exception& e) {
            lines << FromUtf8(RenderNotStarted(e.what()));
        }
        QMetaObject::invokeMethod(this, [this, lines] { OnTaskFinished(lines); }, Qt::QueuedConnection);
    };
    try {
        m_worker = std::thread(std::move(run));
    } catch (const std::system_error& e) {
        SetBusy(false);
        ShowOutcome({FromUtf8(RenderNotStarted(QString::fromLocal8Bit(e.what()).toStdString()))});
    }
}

void CFerrowindDlg::OnTaskFinished(const QStringList& lines)
{
    m_worker.join();
    // After a promote the tool directory's app.xml is another release's: read it now, so the
    // form shows the base the next publish compares against.
    if (m_task == Task::Promote)
        RefreshPreviousRelease(m_strToolDir, *m_pManifest);
    SetBusy(false);
    ShowOutcome(lines);
    emit taskFinished();
    // exchange clears the request before closing, so it is carried out once. The base class's done
    // is called directly, as the outcome is already shown and nothing is left to ask.
    if (m_pendingResult)
        QDialog::done(*std::exchange(m_pendingResult, std::nullopt));
}

void CFerrowindDlg::OnPublishProgress(const PublishProgress& progress)
{
    m_lastProgress = progress;
    m_progress->setValue(ProgressPosition(progress));
    m_progress->setFormat(FromUtf8(RenderProgress(progress)));
}

void CFerrowindDlg::OnPublishFinished(const PublishReport& report, const QStringList& clauses)
{
    // From here isPublishing is false, so a question still open that is answered yes no longer
    // sets m_stop.
    m_worker.join();
    // Nothing is left to stop; a question about closing stays, as the window was asked to close.
    if (m_question && !m_closeAsked)
        m_question->close();
    SetBusy(false);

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
        // Reset here and not on a refusal, whose message leaves the clauses out.
        m_rereadUnsaid = false;
        m_progress->setValue(FinishedPosition(m_lastProgress, report.ReleaseComplete()));
        QString outcome = FromUtf8(RenderOutcome(report));
        // Clauses join the first line: two of them give outcome；first；second. Each failure then
        // gets a line of its own.
        for (const QString& clause : clauses)
            outcome += QStringLiteral("；") + clause;
        QStringList lines{outcome};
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
    m_outcome->setPlainText(lines.join(QLatin1Char('\n')));
    m_outcome->verticalScrollBar()->setValue(0);  // the verdict first
}

void CFerrowindDlg::SetBusy(bool busy)
{
    // Disabling the focused button pushes the focus on; give it back afterwards.
    if (busy)
        m_focusBeforePublish = focusWidget();
    // The fields stay enabled, since running work uses copies of them.
    for (QPushButton* b : {m_btnPublish, m_btnOk, m_btnVerify, m_btnPromote})
        b->setEnabled(!busy);
    // 取消 stops a publish; a check or a promote is short and runs to its end.
    m_btnCancel->setEnabled(!busy || m_task == Task::Publish);
    if (!busy && m_focusBeforePublish)
        m_focusBeforePublish->setFocus();
}

void CFerrowindDlg::AskToStop(DialogTextId question, std::function<void()> stop)
{
    // The first question stands: a close request while the stop question is open is dropped, not
    // added to it.
    if (m_question)
        return;  // already asked
    auto* box = new QMessageBox(QMessageBox::Question, Text(DialogTextId::Caption), Text(question),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("stopQuestion"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Yes runs stop without testing the publish, which may have ended while the box was open; each
    // caller's function tests isPublishing itself.
    connect(box, &QMessageBox::finished, this, [this, box, stop = std::move(stop)] {
        m_closeAsked = false;
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            stop();
    });
    m_closeAsked = question == DialogTextId::CloseQuestion;
    m_question = box;
    box->open();
}

void CFerrowindDlg::RequestStop()
{
    // Only sets the flag; the form stays busy until the publishing thread ends and
    // OnPublishFinished runs.
    m_stop = true;
    ShowOutcome({Text(DialogTextId::Stopping)});
}

void CFerrowindDlg::OnCancel()
{
    if (isPublishing()) {
        AskToStop(DialogTextId::StopQuestion, [this] {
            if (isPublishing())
                RequestStop();
        });
        return;
    }
    reject();
}

void CFerrowindDlg::keyPressEvent(QKeyEvent* event)
{
    // QDialog turns Escape into reject, which would ask about closing the window; OnCancel asks
    // just about stopping the publish.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isPublishing()) {
        OnCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

// accept, reject and the title bar's close all lead here. While publishing it asks first, while
// another task runs it remembers the result, and when idle it closes.
void CFerrowindDlg::done(int result)
{
    if (isPublishing()) {
        // Closing now would abandon a half-written release: stop it first, and close once it has.
        AskToStop(DialogTextId::CloseQuestion, [this, result] {
            if (!isPublishing()) {  // it ended while the question was open: close as asked
                done(result);
                return;
            }
            // Stored before the stop; OnPublishFinished closes with it once the worker has ended,
            // whatever the outcome.
            m_pendingResult = result;
            RequestStop();
        });
        return;
    }
    if (isBusy()) {
        m_pendingResult = result;
        return;
    }
    QDialog::done(result);
}

}  // namespace ferrowind
