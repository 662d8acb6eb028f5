/*
 * Drives the real publishing dialog by its object names (its fields, buttons, outcome band and
 * progress bar) and checks both what it says and what lands on disk. Each fixture test works in
 * its own temporary tool directory, which the dialog receives as a path. A test sets fields,
 * clicks a button, then waits for publishFinished or taskFinished, because the work goes on after
 * click() returns. Only then does it read the outcome text and compare folders.
 * PublishFromDialogTest adds files to pack, and StopFromDialogTest adds enough more that a publish
 * can be interrupted.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "about_dialog.h"
#include "dialog_workspace.h"
#include "file.h"
#include "publisher_dialog.h"

// Failures show the text, not its UTF-16 units.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << text.toStdString();
}

namespace fs = std::filesystem;
using ferrowind::CFerrowindDlg;
using namespace ferrowind::test;

namespace {

// Takes the names directly inside the folder, subfolders included but not entered. The set sorts
// them, so a comparison does not depend on the order in which the system lists them. A folder that
// does not exist makes directory_iterator throw.
std::set<std::string> Listing(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// findChild searches the whole tree below the dialog and matches both the object name and the type
// T, so a control of another class counts as not found. The miss is recorded with EXPECT because
// ASSERT needs a function returning void. The test therefore goes on with a null pointer unless
// the caller checks it.
template <typename T = QWidget>
T* Control(const QWidget& dlg, const char* name)
{
    auto* w = dlg.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QString Text(const QWidget& dlg, const char* name)
{
    return Control<QLineEdit>(dlg, name)->text();
}

// Every line the outcome band holds.
QString OutcomeText(const QWidget& dlg)
{
    auto* outcome = Control<QPlainTextEdit>(dlg, "outcome");
    return outcome ? outcome->toPlainText() : QString();
}

// Runs `action`; if it brings up a modal window, records its title and closes it.
QString ModalTitleDuring(const std::function<void()>& action)
{
    // Two ways lead to the check. If the action blocks in a modal window's event loop, the timer
    // fires inside that loop and closes the window, which lets the action return. If no window
    // opens, the timer is still pending when the action returns, and the loop below runs it. An
    // empty title means that no modal window was active.
    bool checked = false;
    QString title;
    // Must be queued before the action runs: a blocking modal window would otherwise hold the test
    // for good, with nothing left to close it.
    QTimer::singleShot(0, [&] {
        checked = true;
        if (auto* modal = QApplication::activeModalWidget()) {
            title = modal->windowTitle();
            modal->close();
        }
    });
    action();
    // The timer's lambda refers to this function's locals, so the function must not return before
    // it has run.
    while (!checked)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return title;
}

// googletest builds a new fixture object for each test, so no test sees another's files.
class PublisherDialogTest : public ::testing::Test {
protected:
    // Makes the folders but no app.xml and no ferrowind.ini. A test that wants a previous release
    // or stored settings writes them before it constructs the dialog.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_dir = m_tmp.path().toStdString();
        MakePublishingFolders(m_dir);
    }

    void WriteAppXml(const std::string& text = kPreviousRelease)
    {
        WriteFile(m_dir / "app.xml", text);
    }

    // Owns the directory on disk and removes it with its contents when the fixture is destroyed.
    // m_dir is only its path.
    QTemporaryDir m_tmp;
    fs::path m_dir;
};

TEST_F(PublisherDialogTest, FillsFieldsFromToolDirectoryAndItsManifest)
{
    WriteAppXml();
    WriteFile(m_dir / "ferrowind.ini", kSettings);
    CFerrowindDlg dlg(m_dir.string());
    const QString dir = QString::fromStdString(m_dir.string());

    EXPECT_EQ(dlg.windowTitle(), "Ferrowind - " + dir);
    EXPECT_EQ(Text(dlg, "id1000"), dir + "/source");
    EXPECT_EQ(Text(dlg, "id1002"), dir + "/test");
    EXPECT_EQ(Text(dlg, "id1011"), dir + "/product");
    EXPECT_EQ(Text(dlg, "id1012"), dir + "/zip");
    EXPECT_EQ(Text(dlg, "id1005"), QStringLiteral("演示程序 & Co"));
    EXPECT_EQ(Text(dlg, "id1007"), "1.2.0");
    EXPECT_EQ(Text(dlg, "id1008"), "2.0.7");
    EXPECT_EQ(Text(dlg, "id1010"), "http://update.example.com:86/");

    // The two version labels have control numbers of their own, 1006 and 1009. The others are
    // named after the field they stand beside, so label1000 belongs to id1000.
    const std::pair<const char*, const char*> labels[] = {
        {"label1000", "程序目录"}, {"label1002", "测试目录"}, {"label1011", "产品目录"},
        {"label1012", "全压缩包"}, {"label1005", "程序名称"}, {"id1006", "最低版本"},
        {"id1009", "最高版本"},    {"label1010", "下载地址"}};
    for (const auto& [name, text] : labels)
        EXPECT_EQ(Control<QLabel>(dlg, name)->text(), QString::fromUtf8(text)) << name;
    const std::pair<const char*, const char*> buttons[] = {
        {"id1", "确定"}, {"id2", "取消"}, {"id1004", "发布"}, {"id1022", "校验"}, {"id1023", "转正"}};
    for (const auto& [name, text] : buttons)
        EXPECT_EQ(Control<QPushButton>(dlg, name)->text(), QString::fromUtf8(text)) << name;
}

// Neither app.xml nor ferrowind.ini exists here. The folder fields must still get their defaults
// under the tool directory, while name, versions and address stay empty.
TEST_F(PublisherDialogTest, MissingManifestLeavesNameAndVersionsEmptySilently)
{
    CFerrowindDlg dlg(m_dir.string());
    // The dialog is shown and its events are run so that a message box queued for after the start
    // would have come up before the checks.
    dlg.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(Text(dlg, "id1000"), QString::fromStdString((m_dir / "source").string()));
    EXPECT_EQ(Text(dlg, "id1012"), QString::fromStdString((m_dir / "zip").string()));
    for (const char* name : {"id1005", "id1007", "id1008", "id1010"})
        EXPECT_EQ(Text(dlg, name), "") << name;
    // Looks for a visible box among the top-level windows, which also finds one without a parent.
    // The check after the loop finds the dialog's own boxes, even hidden ones.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible());
    EXPECT_TRUE(dlg.findChildren<QMessageBox*>().isEmpty());
}

TEST_F(PublisherDialogTest, OpensWithFocusOnTheDefaultOkButton)
{
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();
    // focusWidget() is null until the window is active, so the focus can only be read after this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto* ok = Control<QPushButton>(dlg, "id1");
    EXPECT_EQ(QApplication::focusWidget(), ok);
    EXPECT_TRUE(ok->isDefault());
}

TEST_F(PublisherDialogTest, EnterAcceptsAndEscapeOrTitleBarCancels)
{
    struct Case {
        const char* target;  // nullptr: the widget holding the focus at start
        Qt::Key key;
        QDialog::DialogCode expected;
    };
    // Key_Return is the main Enter key and Key_Enter the one on the keypad; both have to accept.
    // Enter is also tried from inside line edits, where it must still reach the default button.
    const Case cases[] = {
        {nullptr, Qt::Key_Return, QDialog::Accepted},
        {"id1005", Qt::Key_Return, QDialog::Accepted},
        {"id1010", Qt::Key_Enter, QDialog::Accepted},
        {nullptr, Qt::Key_Escape, QDialog::Rejected},
        {"id1000", Qt::Key_Escape, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        CFerrowindDlg dlg(m_dir.string());
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        QWidget* target = c.target ? Control(dlg, c.target) : QApplication::focusWidget();
        target->setFocus();
        // A new dialog's result is already 0, which equals QDialog::Rejected. With -1 in its
        // place, the Escape cases pass only if the key really sets the result.
        dlg.setResult(-1);
        QTest::keyClick(target, c.key);
        EXPECT_FALSE(dlg.isVisible()) << (c.target ? c.target : "focus");
        EXPECT_EQ(dlg.result(), c.expected) << (c.target ? c.target : "focus");
    }

    // The title bar case needs a dialog of its own, as close() replaces the key press. close()
    // returning true means that the dialog did not refuse the close event, which it may do while a
    // publish runs.
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();
    dlg.setResult(-1);
    EXPECT_TRUE(dlg.close());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(PublisherDialogTest, TabVisitsControlsInTemplateOrder)
{
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QStringList visited;
    // There are thirteen controls to visit, and the fourteenth round shows that the chain wraps to
    // id1. The name is noted before Tab is sent, so the list begins with the control that has the
    // focus at start.
    for (int i = 0; i < 14; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // 校验 (1022) and 转正 (1023) come after every control of the template.
    EXPECT_EQ(visited.join(' '),
              "id1 id2 id1000 id1002 id1004 id1005 id1007 id1008 id1010 id1011 id1012 id1022 id1023 id1");
}

// Works out the expected pixels from the font instead of fixing them, so the test holds whatever
// font the machine gives the dialog.
TEST_F(PublisherDialogTest, GeometryFollowsDialogUnitsOfTheDialogFont)
{
    CFerrowindDlg dlg(m_dir.string());
    const QFontMetrics fm(dlg.font());
    // The average letter width, rounded to the nearest pixel: 52 letters 364 pixels wide give 364
    // / 26 = 14, then (14 + 1) / 2 = 7.
    const int avg =
        (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    const int height = fm.height();
    // A horizontal unit is a quarter of the average width and a vertical one an eighth of the font
    // height, both rounded to the nearest pixel. With a width of 7, x(50) is (350 + 2) / 4 = 88;
    // with a height of 16, y(14) is (224 + 4) / 8 = 28. The dialog must round the same way, or
    // sizes differ by a pixel.
    auto x = [&](int du) { return (du * avg + 2) / 4; };
    auto y = [&](int du) { return (du * height + 4) / 8; };

    EXPECT_EQ(dlg.size(), QSize(x(320), y(200)));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_EQ(Control(dlg, "id1000")->geometry(), QRect(x(43), y(15), x(215), y(14)));
    EXPECT_EQ(Control(dlg, "id1")->geometry(), QRect(x(209), y(179), x(50), y(14)));
    EXPECT_EQ(Control(dlg, "id1004")->geometry(), QRect(x(42), y(175), x(50), y(14)));
    EXPECT_EQ(Control(dlg, "id1022")->geometry(), QRect(x(96), y(175), x(50), y(14)));
    EXPECT_EQ(Control(dlg, "id1023")->geometry(), QRect(x(150), y(175), x(50), y(14)));
    EXPECT_FALSE(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

// The numbers 16 to 31 are the ones that equal 16 once their low four bits are dropped, so each
// must open the About box. 15 and 32 lie just outside that range and must open nothing.
TEST_F(PublisherDialogTest, AboutBoxOpensFromTheContextMenuAndCommands16To31)
{
    CFerrowindDlg dlg(m_dir.string());
    QAction* about = nullptr;
    for (QAction* action : dlg.actions())
        if (action->text() == QStringLiteral("关于 Ferrowind(&A)..."))
            about = action;
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(dlg.contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(dlg.actions().front()->isSeparator());

    EXPECT_EQ(ModalTitleDuring([&] { about->trigger(); }), QStringLiteral("关于 Ferrowind"));
    for (unsigned id : {16u, 17u, 31u})
        EXPECT_EQ(ModalTitleDuring([&] { dlg.OnSysCommand(id); }), QStringLiteral("关于 Ferrowind"))
            << id;
    for (unsigned id : {0u, 15u, 32u, 0xF060u})
        EXPECT_EQ(ModalTitleDuring([&] { dlg.OnSysCommand(id); }), QString()) << id;
}

TEST(AboutDialog, ShowsVersionLiterallyAndClosesWithOk)
{
    ferrowind::CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Ferrowind"));
    auto* version = about.findChild<QLabel*>("version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Ferrowind，1.0 版"));
    // Plain text is set explicitly, so the label does not guess from its content whether to render
    // it as rich text.
    EXPECT_EQ(version->textFormat(), Qt::PlainText);
    auto* ok = about.findChild<QPushButton*>("id1");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    about.show();
    ok->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

class PublishFromDialogTest : public PublisherDialogTest {
protected:
    // The base class must run first, since it makes the folders these files go into. The stale.zip
    // in each channel shows afterwards whether a publish cleared that folder, and full.zip shows
    // that the package folder kept what it held.
    void SetUp() override
    {
        PublisherDialogTest::SetUp();
        WriteAppXml();
        WriteFile(m_dir / "ferrowind.ini", kSettings);
        // The sizes matter to the progress text: 70000 + 12 + 9 = 70021 bytes, and 70021 / 1024
        // gives 68.4 KiB.
        WriteFile(m_dir / "source" / "demo.exe", std::string(70000, 'x'));
        WriteFile(m_dir / "source" / "core.dll", "core library");
        WriteFile(m_dir / "source" / "readme.txt", "read me\r\n");
        WriteFile(m_dir / "test" / "stale.zip", "old");
        WriteFile(m_dir / "product" / "stale.zip", "old");
        WriteFile(m_dir / "zip" / "full.zip", "untouched");
    }

    // Presses "发布" and waits for the outcome.
    static void PublishAndWait(CFerrowindDlg& dlg)
    {
        // The spy is connected before the click, but wait() counts only signals that arrive while
        // it waits. The publish must therefore end from the event loop and not inside click(),
        // which the isPublishing() check right after the click also demands. A failed ASSERT here
        // leaves only this helper, and the calling test goes on.
        QSignalSpy finished(&dlg, &CFerrowindDlg::publishFinished);
        Control<QPushButton>(dlg, "id1004")->click();
        EXPECT_TRUE(dlg.isPublishing());
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_FALSE(dlg.isPublishing());
    }
};

// The typed address has no final slash. The dialog adds one before it uses or stores the address,
// which the URLs and the ini text below both show.
TEST_F(PublishFromDialogTest, PublishesEveryNewFileIntoBothChannels)
{
    CFerrowindDlg dlg(m_dir.string());
    // The address gives both channels' URLs; an empty full-package field means no package.
    Control<QLineEdit>(dlg, "id1010")->setText("http://elsewhere.example/app");
    Control<QLineEdit>(dlg, "id1012")->clear();
    dlg.show();

    PublishAndWait(dlg);

    // Each archive is named after its source file with .zip in place of the extension. The
    // stale.zip of the fixture is gone from both channels because a publish clears them first.
    const std::set<std::string> expected{"app.xml", "core.zip", "demo.zip", "readme.zip"};
    EXPECT_EQ(Listing(m_dir / "test"), expected);
    EXPECT_EQ(Listing(m_dir / "product"), expected);
    EXPECT_EQ(Listing(m_dir / "zip"), std::set<std::string>{"full.zip"});
    // The fixture's app.xml names no archive: a first release keeps its version unwarned.
    EXPECT_EQ(OutcomeText(dlg), QStringLiteral("发布完成：已生成 3 个压缩包，0 个文件无改动，0 个失败"));
    // 70000 + 12 + 9 bytes.
    EXPECT_EQ(Control<QProgressBar>(dlg, "progress")->format(), QStringLiteral("3 / 3 个文件，68.4 KiB / 68.4 KiB"));
    for (const char* name : {"id1", "id2", "id1004"})
        EXPECT_TRUE(Control(dlg, name)->isEnabled()) << name;
    EXPECT_TRUE(dlg.isVisible());

    // Each channel's manifest gets the address followed by the channel's own folder name, so the
    // two app.xml files differ at least in this element.
    for (const char* channel : {"test", "product"})
        EXPECT_NE(ReadFile(m_dir / channel / "app.xml").find(std::string("<url>http://elsewhere.example/app/") + channel + "/</url>"),
                  std::string::npos) << channel;
    // Kept for the next start, the comment with it.
    EXPECT_EQ(ReadFile(m_dir / "ferrowind.ini"),
              "; where releases are uploaded\r\ndownload_address = http://elsewhere.example/app/\r\n");
    // A second dialog on the same directory stands for the next start; it can know the address
    // only from what was written to disk.
    CFerrowindDlg next(m_dir.string());
    EXPECT_EQ(Text(next, "id1010"), "http://elsewhere.example/app/");
}

TEST_F(PublishFromDialogTest, SaysWhatItWentOnWithout)
{
    // Without app.xml the name and version fields start empty, and the publish is still accepted.
    // The new docs folder is not entered, only counted as one skipped subfolder.
    fs::remove(m_dir / "app.xml");
    fs::create_directories(m_dir / "source" / "docs");
    CFerrowindDlg dlg(m_dir.string());
    Control<QLineEdit>(dlg, "id1012")->clear();
    dlg.show();

    PublishAndWait(dlg);

    EXPECT_EQ(OutcomeText(dlg),
              QStringLiteral("发布完成：已生成 3 个压缩包，0 个文件无改动，0 个失败，跳过 1 个子目录；没有上一版：“") +
                  QString::fromStdString((m_dir / "app.xml").string()) +
                  QStringLiteral("”不存在，所有文件都按新文件打包，也不带启动程序"));
}

TEST_F(PublishFromDialogTest, WritesTheSameBytesAsTheCommandLine)
{
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();
    PublishAndWait(dlg);
    // Both folders are read into memory before the command line publishes into the same ones. A
    // publish leaves the tool directory's app.xml alone, so both runs compare against the same
    // previous release.
    const auto test = Contents(m_dir / "test");
    const auto product = Contents(m_dir / "product");

    QProcess cli;
    cli.setWorkingDirectory(QString::fromStdString(m_dir.string()));
    cli.start(QStringLiteral(FERROWIND_CLI_PATH), {QStringLiteral("publish")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    EXPECT_EQ(Contents(m_dir / "test"), test);
    EXPECT_EQ(Contents(m_dir / "product"), product);
    // Guards against two empty folders passing as equal: app.xml and three archives must be there.
    EXPECT_EQ(test.size(), 4u);
}

TEST_F(PublishFromDialogTest, RefusalNamesTheFieldAndTouchesNothing)
{
    CFerrowindDlg dlg(m_dir.string());
    Control<QLineEdit>(dlg, "id1011")->setText(Text(dlg, "id1002"));
    Control<QLineEdit>(dlg, "id1010")->setText("dl.example.test/app/");
    dlg.show();

    // A refused publish sends publishFinished too, so the usual helper also works here. It returns
    // while the refusal box is still open, which means that the box does not block.
    PublishAndWait(dlg);

    // stale.zip still being there shows that the fields are checked before either channel is
    // cleared.
    EXPECT_EQ(Listing(m_dir / "test"), std::set<std::string>{"stale.zip"});
    EXPECT_EQ(Listing(m_dir / "product"), std::set<std::string>{"stale.zip"});
    const QString outcome = OutcomeText(dlg);
    // Every refusal at once, one a line.
    EXPECT_EQ(outcome, QStringLiteral("产品目录：“") + Text(dlg, "id1002") + QStringLiteral("”与测试目录是同一个目录\n") +
                           QStringLiteral("下载地址：“dl.example.test/app/”，它不是有效的下载地址：必须以 http:// 或 "
                                          "https:// 开头，含有主机名，并以“/”结尾"));
    // The address is stored only by a publish that is accepted; a refused one must leave the
    // settings file byte for byte as it was.
    EXPECT_EQ(ReadFile(m_dir / "ferrowind.ini"), kSettings);
    auto* box = dlg.findChild<QMessageBox*>("refusal");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), outcome);
    box->close();
}

// Another run holding the tool directory: the dialog says so and touches nothing.
TEST_F(PublishFromDialogTest, APublishRunningElsewhereIsSaid)
{
    // Holds the lock until the test ends. It is taken in the test's own process, so the lock has
    // to shut out a second taker within one process as well as one in another.
    std::optional<ferrowind::platform::FileLock> other;
    ASSERT_EQ(ferrowind::platform::FileLock::Take((m_dir / "ferrowind.lock").string(), other),
              ferrowind::platform::FileLock::Outcome::Held);
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();

    PublishAndWait(dlg);

    EXPECT_EQ(Listing(m_dir / "test"), std::set<std::string>{"stale.zip"});
    EXPECT_EQ(Listing(m_dir / "product"), std::set<std::string>{"stale.zip"});
    EXPECT_EQ(OutcomeText(dlg),
              QStringLiteral("工具目录：正被另一次发布或转正使用（它持有“") +
                  QString::fromStdString((m_dir / "ferrowind.lock").string()) + QStringLiteral("”）；请等它结束后再试"));
    // Only tidies up: the test asks for the outcome text and does not insist on a box.
    if (auto* box = dlg.findChild<QMessageBox*>("refusal"))
        box->close();
}

TEST_F(PublishFromDialogTest, LeavesOutWhatExcludeTxtNamesAndSaysHowMany)
{
    // The first line is a comment and must not count as a pattern. The second must match
    // readme.txt although its case differs, and the \r at the line's end must not become part of
    // it.
    WriteFile(m_dir / "exclude.txt", "# not shipped\r\n*.TXT\r\n");
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();

    PublishAndWait(dlg);

    const std::set<std::string> expected{"app.xml", "core.zip", "demo.zip"};
    EXPECT_EQ(Listing(m_dir / "test"), expected);
    EXPECT_EQ(Listing(m_dir / "product"), expected);
    EXPECT_EQ(OutcomeText(dlg),
              QStringLiteral("发布完成：已生成 2 个压缩包，0 个文件无改动，0 个失败，1 个文件已排除，全压缩包“演示程序 & Co-2.0.7.zip”"));
}

// Field 1012: empty gives no package, a folder that does not exist no package and a word on it,
// an existing folder the package beside what it held, counted in the progress bar.
TEST_F(PublishFromDialogTest, FullPackageFieldEmptyMissingAndValid)
{
    const QString missing = QString::fromStdString((m_dir / "nozip").string());
    const QString base = QStringLiteral("发布完成：已生成 3 个压缩包，0 个文件无改动，0 个失败");
    struct Case {
        QString field;
        QString outcome;
        std::set<std::string> zip;
        QString progress;
    };
    // The rows run in this order on the same folders. The valid folder comes last because its
    // package stays in zip, where the first two rows expect full.zip alone. Each run packs all
    // three files again, as the previous release in the tool directory does not change.
    const Case cases[] = {
        {QString(), base, {"full.zip"}, QStringLiteral("3 / 3 个文件，68.4 KiB / 68.4 KiB")},
        {missing, base + QStringLiteral("，全压缩包目录“") + missing + QStringLiteral("”不存在，未生成全压缩包"),
         {"full.zip"}, QStringLiteral("3 / 3 个文件，68.4 KiB / 68.4 KiB")},
        {QString::fromStdString((m_dir / "zip").string()),
         base + QStringLiteral("，全压缩包“演示程序 & Co-2.0.7.zip”"),
         {"full.zip", "演示程序 & Co-2.0.7.zip"}, QStringLiteral("3 / 3 个文件，68.4 KiB / 68.4 KiB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        CFerrowindDlg dlg(m_dir.string());
        Control<QLineEdit>(dlg, "id1012")->setText(c.field);
        dlg.show();
        PublishAndWait(dlg);
        EXPECT_EQ(OutcomeText(dlg), c.outcome);
        EXPECT_EQ(Listing(m_dir / "zip"), c.zip);
        EXPECT_EQ(Control<QProgressBar>(dlg, "progress")->format(), c.progress);
    }
    EXPECT_EQ(ReadFile(m_dir / "zip" / "full.zip"), "untouched");
    // PK\x03\x04 is the signature that opens a ZIP archive's first entry, so the package is a real
    // archive and not an empty file of the right name.
    EXPECT_EQ(ReadFile(m_dir / "zip" / "演示程序 & Co-2.0.7.zip").substr(0, 4), std::string("PK\x03\x04", 4));
}

TEST_F(PublishFromDialogTest, AFileThatFailsIsNamedInTheOutcome)
{
    // A link whose target does not exist is listed with the folder but cannot be opened, not even
    // by a user whom file permissions would not stop.
    fs::create_symlink(m_dir / "vanished", m_dir / "source" / "gone.dll");  // cannot be read
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();

    PublishAndWait(dlg);

    const QStringList lines = OutcomeText(dlg).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    // One failure does not end the run: the other three files are still packed and counted. Only
    // app.xml is held back, so no manifest describes an incomplete release.
    EXPECT_EQ(lines[0], QStringLiteral("发布不完整，未写入 app.xml：已生成 3 个压缩包，0 个文件无改动，1 个失败"));
    const QString archive = QString::fromStdString((m_dir / "test" / "gone.zip").string());
    // The text after the colon is left open; only the file, the kind of failure and the archive it
    // concerns are fixed.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("gone.dll：无法读取源文件，压缩包“") + archive + QStringLiteral("”未完成：")))
        << lines[1].toStdString();
}

// A publish large enough that a question asked right after the click comes well before its end.
class StopFromDialogTest : public PublishFromDialogTest {
protected:
    void SetUp() override
    {
        PublishFromDialogTest::SetUp();
        // Eight more files bring the total to 11, the number the stop test expects. 2u << 20 is
        // 2097152, and the second argument differs from file to file.
        for (unsigned n = 0; n < 8; ++n)
            WriteFile(m_dir / "source" / ("big" + std::to_string(n) + ".bin"), SlowToPack(2u << 20, n + 1));
    }
};

// The question `name` the form has open; one answered before may linger until deleted.
QMessageBox* OpenQuestion(const QWidget& dlg, const char* name)
{
    for (auto* box : dlg.findChildren<QMessageBox*>(QString::fromLatin1(name)))
        if (box->isVisible())
            return box;
    return nullptr;
}

// Clicks `button` of the question `name` the form has open.
bool Answer(const QWidget& dlg, const char* name, QMessageBox::StandardButton button)
{
    // Returns false when no such question is open, so callers wrap the call in ASSERT_TRUE. The
    // real button is clicked, so the form reacts as it would to the user.
    auto* box = OpenQuestion(dlg, name);
    if (!box)
        return false;
    box->button(button)->click();
    return true;
}

// 取消 and closing the window during a publish ask first. Stopped: no app.xml in either folder,
// said on the outcome line; a close goes on to close. Not stopped: the publish ends as usual.
TEST_F(StopFromDialogTest, CancelOrCloseDuringAPublishAsksWhetherToStop)
{
    struct Case {
        const char* what;
        std::function<void(CFerrowindDlg&)> ask;
        const char* question;
        QMessageBox::StandardButton answer;
        bool stopped;
        bool closed;
    };
    // The two stopped cases have to come first. A run stopped before the folders were cleared
    // leaves them as they were, so an app.xml or full package from an earlier completed run would
    // still be there and the checks for their absence would fail.
    const Case cases[] = {
        {"取消, stop", [](CFerrowindDlg& d) { Control<QPushButton>(d, "id2")->click(); }, "要停止发布吗？",
         QMessageBox::Yes, true, false},
        {"title bar, stop", [](CFerrowindDlg& d) { d.close(); }, "正在发布。要停止发布并关闭窗口吗？", QMessageBox::Yes,
         true, true},
        {"Escape, go on", [](CFerrowindDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, "要停止发布吗？",
         QMessageBox::No, false, false},
        {"title bar, go on", [](CFerrowindDlg& d) { d.close(); }, "正在发布。要停止发布并关闭窗口吗？",
         QMessageBox::No, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFerrowindDlg dlg(m_dir.string());
        dlg.show();
        QSignalSpy finished(&dlg, &CFerrowindDlg::publishFinished);
        Control<QPushButton>(dlg, "id1004")->click();
        EXPECT_TRUE(Control(dlg, "id2")->isEnabled()) << "取消 stays, to stop";
        c.ask(dlg);
        // The question is already open when ask() returns, so it does not block, and packing goes
        // on behind it.
        auto* box = OpenQuestion(dlg, "stopQuestion");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().startsWith(QString::fromUtf8(c.question))) << box->text().toStdString();
        ASSERT_TRUE(Answer(dlg, "stopQuestion", c.answer));
        // A yes only requests the stop. The run is still winding down at this point and its end
        // comes later through publishFinished, also when the window is to close.
        EXPECT_TRUE(dlg.isPublishing());
        if (c.stopped) {
            EXPECT_EQ(OutcomeText(dlg), QStringLiteral("正在停止发布…"));
        }

        ASSERT_TRUE(finished.wait(120000));
        EXPECT_EQ(dlg.isVisible(), !c.closed);
        const QString outcome = OutcomeText(dlg);
        for (const char* channel : {"test", "product"})
            EXPECT_EQ(fs::exists(m_dir / channel / "app.xml"), !c.stopped) << channel;
        // Stopped while packing, or before the folders were cleared when the stop came first
        // (the plan still reading): then nothing was counted either.
        const bool untouched = outcome.startsWith(QStringLiteral("发布已停止，测试目录和产品目录都未改动"));
        if (c.stopped) {
            EXPECT_TRUE(outcome.startsWith(QStringLiteral("发布已停止，测试目录和产品目录不完整，未写入 app.xml：已生成 ")) ||
                        untouched)
                << outcome.toStdString();
            EXPECT_FALSE(fs::exists(m_dir / "zip" / "演示程序 & Co-2.0.7.zip"));
        } else {
            EXPECT_TRUE(outcome.startsWith(QStringLiteral("发布完成：已生成 11 个压缩包，0 个文件无改动，0 个失败"))) << outcome.toStdString();
        }
        // The bar and its words show what was done: a stopped run's bar is not full.
        const auto* bar = Control<QProgressBar>(dlg, "progress");
        // Takes the counts out of the bar's text: "3 / 11 个文件，…" is cut to "3 / 11", of which the
        // part before the slash gives done = 3 and the part after it the total, 11.
        const QString counted = bar->format().section(QStringLiteral(" 个文件"), 0, 0);
        const int done = counted.section(QStringLiteral(" / "), 0, 0).toInt();
        if (!untouched) {
            EXPECT_EQ(counted.section(QStringLiteral(" / "), 1), QStringLiteral("11")) << bar->format().toStdString();
        }
        // Comparing two truth values checks both directions: a completed run must reach 11, and a
        // stopped one must not.
        EXPECT_EQ(done == 11, !c.stopped) << bar->format().toStdString();
        EXPECT_EQ(bar->value() == bar->maximum(), !c.stopped) << bar->value();
        // Names with ~ferrowind belong to files still being written. A stopped run must remove
        // them just as a completed one does.
        for (const auto& name : Listing(m_dir / "test"))
            EXPECT_EQ(name.find("~ferrowind"), std::string::npos) << name;
    }
}

// The window asked to close during a publish and answered only after the publish ended: the
// question stays open, and its yes still closes the window; the release it did not stop is whole.
TEST_F(StopFromDialogTest, ACloseAnsweredAfterThePublishEndedStillCloses)
{
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();
    QSignalSpy finished(&dlg, &CFerrowindDlg::publishFinished);
    Control<QPushButton>(dlg, "id1004")->click();
    dlg.close();
    ASSERT_NE(OpenQuestion(dlg, "stopQuestion"), nullptr);
    // Waiting here with the question unanswered is the point of the test: when the yes comes, no
    // publish is left to stop, yet the wish to close still counts.
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_TRUE(Answer(dlg, "stopQuestion", QMessageBox::Yes)) << "the question is still open";
    EXPECT_FALSE(dlg.isVisible());
    for (const char* channel : {"test", "product"})
        EXPECT_TRUE(fs::exists(m_dir / channel / "app.xml")) << channel;
}

// The tool directory's app.xml replaced behind the open dialog (ferrowind-cli promote, a copy
// from the server): the next publish compares against it, and says it read it again.
// Every line of the outcome is there to read, however many: the verdict first, each failure
// below it, the band scrolling to the last one. Many failing files with long names make the
// longest outcome a publish can end with.
TEST_F(PublishFromDialogTest, TheWholeOutcomeScrollsIntoView)
{
    const std::string longName(60, 'n');
    const int failing = 12;
    // Twelve dangling links, told apart by the number at the end, give twelve failure lines below
    // the verdict, 13 lines in all.
    for (int n = 0; n < failing; ++n)
        fs::create_symlink(m_dir / "vanished", m_dir / "source" / (longName + std::to_string(n) + ".dll"));
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();

    PublishAndWait(dlg);
    QCoreApplication::processEvents();  // the band lays out the new text

    auto* band = Control<QPlainTextEdit>(dlg, "outcome");
    ASSERT_NE(band, nullptr);
    const QStringList lines = band->toPlainText().split(QLatin1Char('\n'));
    // Must stop the test on a mismatch, since the loop below indexes lines up to 12.
    ASSERT_EQ(lines.size(), 1 + failing) << band->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("发布不完整，未写入 app.xml："))) << lines[0].toStdString();
    for (int n = 1; n <= failing; ++n)
        EXPECT_TRUE(lines[n].contains(QString::fromStdString(longName))) << lines[n].toStdString();
    EXPECT_TRUE(band->toolTip().isEmpty()) << "nothing is kept for a tooltip alone";
    EXPECT_TRUE(band->isReadOnly());
    EXPECT_EQ(band->geometry(), ferrowind::DialogUnits(dlg.font()).Rect(43, 119, 215, 31));
    // Wrapped at the band's width, never wider; it shows its start and scrolls to its end.
    QWidget* view = band->viewport();
    // A document no wider than the viewport, together with a horizontal range of 0, means that the
    // long names are broken across lines and not cut off at the edge.
    EXPECT_LE(band->document()->idealWidth(), view->width());
    EXPECT_EQ(band->horizontalScrollBar()->maximum(), 0);
    QScrollBar* bar = band->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    // A new QTextCursor stands at the start of the document, and cursorRect() gives its place in
    // viewport coordinates. If that rectangle lies inside the view, the first line can be seen
    // without scrolling.
    EXPECT_TRUE(view->rect().contains(band->cursorRect(QTextCursor(band->document())))) << "the verdict shown first";
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QTextCursor end(band->document());
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(view->rect().contains(band->cursorRect(end))) << band->cursorRect(end).y() << " of " << view->height();
}

// Qt's own buttons speak the dialogs' language: the questions' and the refusal's.
TEST_F(PublishFromDialogTest, QtsOwnButtonsAreInChinese)
{
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();
    Control<QPushButton>(dlg, "id1023")->click();
    auto* question = OpenQuestion(dlg, "promoteQuestion");
    ASSERT_NE(question, nullptr);
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } buttons[] = {{QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}};
    for (const auto& b : buttons) {
        // Only the start is compared, so a translation may add a keyboard mnemonic after the word.
        // The Chinese text comes from the InstallQtTranslations call in main(), not from the
        // dialog.
        const QString text = question->button(b.button)->text();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(b.text))) << text.toStdString();
    }
    // Answering no starts no promotion, so the publish below finds the dialog idle.
    ASSERT_TRUE(Answer(dlg, "promoteQuestion", QMessageBox::No));

    // An empty source folder field makes the publish refuse, which brings up the box whose button
    // is checked next.
    Control<QLineEdit>(dlg, "id1000")->clear();
    PublishAndWait(dlg);
    auto* refusal = dlg.findChild<QMessageBox*>("refusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    refusal->close();
}

TEST_F(PublishFromDialogTest, APreviousReleaseChangedOnDiskIsReadAgain)
{
    CFerrowindDlg dlg(m_dir.string());
    Control<QLineEdit>(dlg, "id1012")->clear();
    Control<QLineEdit>(dlg, "id1008")->setText("2.0.8");
    dlg.show();
    PublishAndWait(dlg);
    EXPECT_EQ(OutcomeText(dlg), QStringLiteral("发布完成：已生成 3 个压缩包，0 个文件无改动，0 个失败"));

    // Stands for a promotion made outside the dialog. The copied manifest names the three archives
    // just made, so the next publish finds all three files unchanged. The target exists, and
    // without overwrite_existing copy_file would throw.
    fs::copy_file(m_dir / "product" / "app.xml", m_dir / "app.xml", fs::copy_options::overwrite_existing);
    // The tab makes the version invalid. A refused publish must not use up the note about the new
    // reading; the next one that runs still has to give it.
    Control<QLineEdit>(dlg, "id1008")->setText("2.0\t9");  // refused first: the reading is said by the publish that runs
    PublishAndWait(dlg);
    if (auto* box = dlg.findChild<QMessageBox*>("refusal"))
        box->close();
    // Higher than the 2.0.8 now recorded as the previous release; an equal version would add a
    // warning to the outcome.
    Control<QLineEdit>(dlg, "id1008")->setText("2.0.9");
    const QString delta = QStringLiteral("发布完成：已生成 0 个压缩包，3 个文件无改动，0 个失败，未核对文件内容（没有全压缩包目录）");
    PublishAndWait(dlg);
    EXPECT_EQ(OutcomeText(dlg), delta + QStringLiteral("；工具目录的 app.xml 已改变，已重新读取上一版"));
    PublishAndWait(dlg);  // read once: not said again
    EXPECT_EQ(OutcomeText(dlg), delta);
}

// 转正 asks first, naming the product folder; promoted, the next publish is a delta against
// the release just made, and warns while the maximum version is not raised.
TEST_F(PublishFromDialogTest, PromoteAsksThenMakesTheNextPublishADelta)
{
    CFerrowindDlg dlg(m_dir.string());
    Control<QLineEdit>(dlg, "id1012")->clear();
    Control<QLineEdit>(dlg, "id1008")->setText("2.0.8");
    dlg.show();
    PublishAndWait(dlg);
    // Kept to compare with app.xml.previous, which must hold exactly the manifest that the
    // promotion replaced.
    const std::string before = ReadFile(m_dir / "app.xml");
    const QString product = QString::fromStdString((m_dir / "product").string());

    QSignalSpy finished(&dlg, &CFerrowindDlg::taskFinished);
    // No comes first, so that the single taskFinished counted below can only stem from the yes.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        Control<QPushButton>(dlg, "id1023")->click();
        auto* box = OpenQuestion(dlg, "promoteQuestion");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("产品目录“") + product + QStringLiteral("”"))) << box->text().toStdString();
        ASSERT_TRUE(Answer(dlg, "promoteQuestion", answer));
    }
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.size(), 1) << "the first answer was no";
    EXPECT_EQ(OutcomeText(dlg),
              QStringLiteral("已转正：产品目录“") + product + QStringLiteral("”的 app.xml 已成为上一版，原来的保留为“") +
                  QString::fromStdString((m_dir / "app.xml.previous").string()) + QStringLiteral("”"));
    EXPECT_EQ(ReadFile(m_dir / "app.xml"), ReadFile(m_dir / "product" / "app.xml"));
    EXPECT_EQ(ReadFile(m_dir / "app.xml.previous"), before);

    // The maximum version is still 2.0.8, the same as the release just promoted, and that draws
    // the warning. All three files are unchanged, so the product folder is cleared and gets only
    // app.xml.
    PublishAndWait(dlg);
    EXPECT_EQ(OutcomeText(dlg),
              QStringLiteral("发布完成：已生成 0 个压缩包，3 个文件无改动，0 个失败，未核对文件内容（没有全压缩包目录）；最高版本“2.0.8”"
                             "不高于上一版的“2.0.8”，请提高版本号，以免本版的全压缩包占用上一版的文件名"));
    EXPECT_EQ(Listing(m_dir / "product"), std::set<std::string>{"app.xml"});

    // Promoting the same release again changes nothing; a folder that is no release is refused.
    Control<QPushButton>(dlg, "id1023")->click();
    ASSERT_TRUE(Answer(dlg, "promoteQuestion", QMessageBox::Yes));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(OutcomeText(dlg).startsWith(QStringLiteral("无需转正：")));
    const std::string promoted = ReadFile(m_dir / "app.xml");
    // Without its app.xml the product folder is no release. The promotion must be refused before
    // it touches the tool directory's own manifest.
    fs::remove(m_dir / "product" / "app.xml");
    Control<QPushButton>(dlg, "id1023")->click();
    ASSERT_TRUE(Answer(dlg, "promoteQuestion", QMessageBox::Yes));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(OutcomeText(dlg).startsWith(QStringLiteral("未转正：产品目录“") + product))
        << OutcomeText(dlg).toStdString();
    EXPECT_EQ(ReadFile(m_dir / "app.xml"), promoted);
}

// 校验 checks both folders as the CLI's verify does, each finding on a line of its own in Chinese.
TEST_F(PublishFromDialogTest, VerifyChecksBothFoldersAndNamesEachFinding)
{
    CFerrowindDlg dlg(m_dir.string());
    Control<QLineEdit>(dlg, "id1012")->clear();
    dlg.show();
    PublishAndWait(dlg);
    const QString test = QString::fromStdString((m_dir / "test").string());
    const QString product = QString::fromStdString((m_dir / "product").string());
    QSignalSpy finished(&dlg, &CFerrowindDlg::taskFinished);

    Control<QPushButton>(dlg, "id1022")->click();
    // Publishing is disabled while a check runs, so the folders cannot change under it.
    EXPECT_FALSE(Control(dlg, "id1004")->isEnabled());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(OutcomeText(dlg),
              QStringLiteral("校验通过：测试目录“") + test + QStringLiteral("”完好，产品目录“") + product + QStringLiteral("”完好"));

    // Two different faults, one in each folder: a file that begins like an archive but is none,
    // and a leftover temporary file. The outcome then has three lines, the verdict first, then the
    // test folder's finding, then the product folder's.
    WriteFile(m_dir / "product" / "core.zip", "PK but not an archive");
    WriteFile(m_dir / "test" / "~ferrowind-1-0.tmp", "");  // left by a run that did not finish
    Control<QPushButton>(dlg, "id1022")->click();
    ASSERT_TRUE(finished.wait(60000));
    const QStringList lines = OutcomeText(dlg).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("校验未通过：测试目录“") + test + QStringLiteral("”有 1 个问题，产品目录“") + product +
                            QStringLiteral("”有 1 个问题"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("“") + test + QStringLiteral("/~ferrowind-1-0.tmp”"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("“") + product + QStringLiteral("/core.zip”"))) << lines[2].toStdString();
}

// A fresh tool directory: the default folders are made and said; a refused publish makes none.
TEST_F(PublishFromDialogTest, MissingDefaultFoldersAreMadeAndSaid)
{
    // Only source is left. The dialog is built after the removal, so it starts with default paths
    // that do not exist.
    for (const char* sub : {"test", "product", "zip"})
        fs::remove_all(m_dir / sub);
    CFerrowindDlg dlg(m_dir.string());
    dlg.show();

    // A tab is not allowed in a version. The refusal has to come before any folder is made, which
    // the loop below checks.
    Control<QLineEdit>(dlg, "id1007")->setText("1\t0");  // refused: no folder is made
    PublishAndWait(dlg);
    if (auto* box = dlg.findChild<QMessageBox*>("refusal"))
        box->close();
    for (const char* sub : {"test", "product", "zip"})
        EXPECT_FALSE(fs::exists(m_dir / sub)) << sub;

    Control<QLineEdit>(dlg, "id1007")->setText("1.2.0");
    Control<QLineEdit>(dlg, "id1008")->setText("2.0.8");
    PublishAndWait(dlg);
    const auto path = [this](const char* sub) { return QString::fromStdString((m_dir / sub).string()); };
    EXPECT_EQ(OutcomeText(dlg),
              QStringLiteral("发布完成：已生成 3 个压缩包，0 个文件无改动，0 个失败，全压缩包“演示程序 & Co-2.0.8.zip”；已新建目录“") +
                  path("test") + QStringLiteral("”、“") + path("product") + QStringLiteral("”、“") + path("zip") +
                  QStringLiteral("”"));
    // app.xml and three archives, so the folder just made was also published into.
    EXPECT_EQ(Listing(m_dir / "product").size(), 4u);
}

}  // namespace

// A file whose bytes changed while its time went back: the publish asks, and only a yes gives it
// the current time; the other files keep theirs.
TEST_F(PublishFromDialogTest, AStaleFileGetsTheCurrentTimeOnlyOnYes)
{
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        // Each round rebuilds its start, because the one before leaves a newer app.xml, a changed
        // core.dll and a full package behind. The fields for the package folder stay filled, since
        // without one a publish does not check file contents.
        WriteAppXml();
        WriteFile(m_dir / "source" / "core.dll", "core library");
        fs::remove_all(m_dir / "zip");
        fs::create_directory(m_dir / "zip");
        CFerrowindDlg dlg(m_dir.string());
        dlg.show();
        Control<QLineEdit>(dlg, "id1008")->setText("2.0.8");
        PublishAndWait(dlg);
        fs::copy_file(m_dir / "product" / "app.xml", m_dir / "app.xml", fs::copy_options::overwrite_existing);
        // One hour before the time the first publish recorded. It is computed before the file is
        // rewritten and set afterwards, because writing gives the file a new time.
        const auto old = fs::last_write_time(m_dir / "source" / "core.dll") - std::chrono::hours(1);
        WriteFile(m_dir / "source" / "core.dll", "core library, restored");
        fs::last_write_time(m_dir / "source" / "core.dll", old);
        // The reference for the file that did not change; its time must be the same after either
        // answer.
        const auto readme = fs::last_write_time(m_dir / "source" / "readme.txt");

        Control<QLineEdit>(dlg, "id1008")->setText("2.0.9");
        QSignalSpy finished(&dlg, &CFerrowindDlg::publishFinished);
        // The question runs an event loop of its own: it is answered from a timer in that loop.
        QString asked;
        QTimer answering;
        // Looks for the question every 20 ms and clicks the answer once it is open. The text is
        // copied first, so it can be checked after the box is gone.
        QObject::connect(&answering, &QTimer::timeout, [&] {
            if (auto* box = OpenQuestion(dlg, "retimeQuestion")) {
                asked = box->text();
                box->button(answer)->click();
            }
        });
        answering.start(20);
        Control<QPushButton>(dlg, "id1004")->click();
        ASSERT_TRUE(finished.wait(60000));
        answering.stop();
        EXPECT_TRUE(asked.contains(QStringLiteral("“core.dll”"))) << asked.toStdString();
        // The publish completes with either answer; a no only leaves the file's old time in place,
        // with the warning checked below.
        EXPECT_TRUE(OutcomeText(dlg).startsWith(QStringLiteral("发布完成"))) << OutcomeText(dlg).toStdString();
        EXPECT_EQ(fs::last_write_time(m_dir / "source" / "readme.txt"), readme);
        if (answer == QMessageBox::Yes) {
            // A yes must both move the time forward and replace the warning with a note that names
            // the file.
            EXPECT_GT(fs::last_write_time(m_dir / "source" / "core.dll"), old);
            EXPECT_TRUE(OutcomeText(dlg).contains(QStringLiteral("已将“core.dll”的时间改为当前时间")));
            EXPECT_FALSE(OutcomeText(dlg).contains(QStringLiteral("不晚于客户端已有的时间"))) << OutcomeText(dlg).toStdString();
        } else {
            EXPECT_EQ(fs::last_write_time(m_dir / "source" / "core.dll"), old);
            EXPECT_TRUE(OutcomeText(dlg).contains(QStringLiteral("不晚于客户端已有的时间")));
        }
    }
}
