// The floor of the program's start-up and memory: a bare Qt dialog of the given size, shown;
// with TEXT, a label of it in the dialog, so that the toolkit loads its fonts as for any words.
//
//   bench_bare_dialog WIDTH HEIGHT [TEXT]
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        return 2;
    }
    QDialog dialog;
    if (arguments.size() == 4) {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(arguments[3], &dialog));
    }
    dialog.resize(arguments[1].toInt(), arguments[2].toInt());
    dialog.show();
    return app.exec();
}
