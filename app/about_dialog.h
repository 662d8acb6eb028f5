#pragma once

#include <QDialog>

namespace ferrowind {

// The about box: icon, name and version, and an OK button that closes it.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace ferrowind
