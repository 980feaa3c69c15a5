// The baseline of the start-up benchmark: the least a Qt 6 program does to
// show a window with the same controls as Quillora's (three group boxes, 34
// check boxes, a drop-down list, five buttons, a label, an edit box and a
// hidden menu with an F1 item), closed the same way. No application object of
// our own, no event filters, no files.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillora"));
    window.setFixedSize(598, 247);

    auto* label = new QLabel(QStringLiteral("Baseline\nwindow"), &window);
    label->setGeometry(456, 8, 137, 26);
    auto* apertures = new QGroupBox(QStringLiteral("Apertures Capabilities"), &window);
    apertures->setGeometry(0, 40, 593, 41);
    for (int i = 0; i < 13; ++i)
        (new QCheckBox(QString::number(i + 1), apertures))->setGeometry(48 + 40 * i, 16, 40, 17);
    auto* speeds = new QGroupBox(QStringLiteral("Shutter Speed Capabilities"), &window);
    speeds->setGeometry(0, 88, 593, 65);
    for (int i = 0; i < 20; ++i)
        (new QCheckBox(QString::number(i + 15), speeds))
            ->setGeometry(8 + 56 * (i % 10), 16 + 24 * (i / 10), 56, 17);
    (new QComboBox(&window))->setGeometry(8, 8, 257, 21);
    const char* captions[] = {"SAVE", "DELETE", "&OK", "&Cancel", "&Help"};
    for (int i = 0; i < 5; ++i)
        (new QPushButton(QLatin1String(captions[i]), &window))
            ->setGeometry(200 + 80 * i, 216, 75, 25);
    auto* remarks = new QGroupBox(QStringLiteral("Remarks"), &window);
    remarks->setGeometry(0, 160, 593, 49);
    (new QLineEdit(remarks))->setGeometry(8, 16, 577, 21);
    (new QCheckBox(QStringLiteral("91"), &window))->setGeometry(536, 56, 41, 17);
    auto* menu = new QMenuBar(&window);
    menu->hide();
    auto* help = new QAction(QStringLiteral("Aide"), menu);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    menu->addAction(help);
    window.addAction(help);

    window.show();
    return application.exec();
}
