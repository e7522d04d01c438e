#include <QApplication>
#include <QMainWindow>

// Placeholder until the application shell lands.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.show();
    return app.exec();
}
