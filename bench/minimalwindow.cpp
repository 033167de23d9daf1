// The start-up reference: a bare Qt Widgets program that shows one empty main window,
// with the same first-shown probe as the program.
#include "platform/firstshown.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    platform::reportFirstShown(window);
    window.show();
    return app.exec();
}
