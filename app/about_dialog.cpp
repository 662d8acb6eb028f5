/*
 * Builds the about box once in its constructor: a fixed-size window measured in dialog units of
 * the font it sets, holding an icon, two lines of text and a default OK button that accepts the
 * dialog.
 */
#include "about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "dialog_texts.h"
#include "publisher_dialog.h"

namespace ferrowind {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("about"));
    // CustomizeWindowHint drops the default title bar hints, so the window asks for just the ones
    // listed: no minimise, maximise or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(DialogText(DialogTextId::AboutCaption)));
    const QFont font = DialogFont();
    setFont(font);
    const DialogUnits du(font);
    setFixedSize(du.X(170), du.Y(62));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    // With base units of 6 by 13 pixels this is 32 by 33 pixels, room for the 32-pixel image
    // aligned to its top left corner.
    const QRect iconRect = du.Rect(14, 14, 21, 20);
    icon->setGeometry(iconRect);
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setPixmap(FerrowindIcon().pixmap(32, 32));

    auto text = [&](const QString& line, QRect rect) {
        auto* l = new QLabel(line, this);
        l->setTextFormat(Qt::PlainText);  // an '&' shows as itself
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setGeometry(rect);
        return l;
    };
    text(QString::fromStdString(DialogText(DialogTextId::AboutVersion)), du.Rect(42, 14, 114, 8))
        ->setObjectName(QStringLiteral("version"));
    text(QString::fromStdString(DialogText(DialogTextId::AboutTagline)), du.Rect(42, 26, 114, 8))
        ->setObjectName(QStringLiteral("tagline"));

    auto* ok = new QPushButton(QString::fromStdString(DialogText(DialogTextId::OkButton)), this);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setGeometry(du.Rect(113, 41, 50, 14));
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace ferrowind
