// The start-up references: a bare Qt Widgets program that shows one empty main window,
// with the same first-shown probe as the program. With "--label" the window shows one
// Japanese word in the program's font instead, which is what any window with Japanese
// text pays for at least: reading the system's fonts and loading one.
#include "platform/firstshown.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (QApplication::arguments().contains(QStringLiteral("--label"))) {
        auto *label = new QLabel(QStringLiteral("ファイル"), &window);
        label->setFont(QFont(QStringLiteral("Noto Sans CJK JP"), 9));
        window.setCentralWidget(label);
    }
    platform::reportFirstShown(window);
    window.show();
    return app.exec();
}
