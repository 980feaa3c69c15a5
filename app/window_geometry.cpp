// Writes where the window's parts stand, in the window's own coordinates, as
// JSON: {"ComboBox1": [left, top, width, height], ...}. Run at build time, so
// that the scripts that drive the window by mouse take the places from the
// window itself and not from a copy.
#include "TForm1.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.json\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    quillora::TForm1 form;
    QJsonObject places;
    for (QObject* part : form.parts()) {
        const auto* widget = qobject_cast<QWidget*>(part);
        if (widget == nullptr)
            continue;
        const QPoint corner = widget->mapTo(&form, QPoint(0, 0));
        places.insert(part->objectName(),
                      QJsonArray{corner.x(), corner.y(), widget->width(), widget->height()});
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(QJsonDocument(places).toJson()) < 0)
        return 1;
    return 0;
}
