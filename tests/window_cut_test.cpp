// The window given a smaller size than its layout, as a tiling window manager
// or compositor imposes a tile: every control within reach, and every part
// back in its place at the window's own size.
#include "app/TForm1.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <map>

using namespace quillora;
using namespace quillora::test;

namespace {

constexpr QSize kLayout(598, 247);

class WindowCut : public testing::Test {
protected:
    void SetUp() override
    {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // The size the window system gives, whatever the window's own limits.
    void impose(QSize size)
    {
        form.windowHandle()->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == size; }));
    }

    QScrollBar* bar(Qt::Orientation orientation) const
    {
        for (QScrollBar* bar : form.findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
            if (bar->orientation() == orientation && !bar->isHidden())
                return bar;
        return nullptr;
    }

    // What the bars leave of the window.
    QRect view() const
    {
        const QScrollBar* across = bar(Qt::Horizontal);
        const QScrollBar* down = bar(Qt::Vertical);
        return QRect(0, 0, down != nullptr ? down->x() : form.width(),
                     across != nullptr ? across->y() : form.height());
    }

    std::map<QString, QRect> places() const
    {
        std::map<QString, QRect> at;
        for (QObject* part : form.parts())
            if (auto* widget = qobject_cast<QWidget*>(part))
                at[widget->objectName()] = widget->geometry();
        return at;
    }

    ToolDirectory directory;
    ScriptedDialogs dialogs;
    TForm1 form;
};

struct Cut {
    QSize size;
    bool across; // a bar along the bottom
    bool down;   // a bar along the right
};

const Cut kCuts[] = {
    {{300, 200}, true, true},
    {{598, 150}, true, true}, // the bar down takes width: then it is too narrow
    {{400, 300}, true, false},
    {{700, 120}, false, true},
};

} // namespace

TEST_F(WindowCut, everyControlComesIntoViewWithTheFocusAndEveryPartGoesBackAtTheWindowsSize)
{
    const std::map<QString, QRect> before = places();
    EXPECT_TRUE(form.findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly).isEmpty());
    for (const Cut& cut : kCuts) {
        SCOPED_TRACE(testing::Message() << cut.size.width() << "x" << cut.size.height());
        impose(cut.size);
        ASSERT_EQ(bar(Qt::Horizontal) != nullptr, cut.across);
        ASSERT_EQ(bar(Qt::Vertical) != nullptr, cut.down);
        const QRect shown = view();
        if (cut.across) {
            EXPECT_EQ(bar(Qt::Horizontal)->maximum() + shown.width(), kLayout.width());
        }
        if (cut.down) {
            EXPECT_EQ(bar(Qt::Vertical)->maximum() + shown.height(), kLayout.height());
        }

        // Tab through every control, as the keyboard does, back to the first.
        form.Button3->setFocus();
        QWidget* first = QApplication::focusWidget();
        ASSERT_EQ(first, form.Button3);
        int visited = 0;
        do {
            QWidget* focus = QApplication::focusWidget();
            const QRect at(focus->mapTo(&form, QPoint(0, 0)), focus->size());
            // A control wider than the view shows its beginning.
            EXPECT_TRUE(shown.contains(at) ||
                        (at.width() > shown.width() && shown.contains(at.topLeft())))
                << focus->objectName().toStdString();
            QTest::keyClick(focus, Qt::Key_Tab);
            ++visited;
        } while (QApplication::focusWidget() != first && visited < 100);
        EXPECT_EQ(visited, 6 + TForm1::kCapabilityCount + 1);
    }
    impose(kLayout);
    EXPECT_EQ(bar(Qt::Horizontal), nullptr);
    EXPECT_EQ(bar(Qt::Vertical), nullptr);
    EXPECT_EQ(places(), before);
}

TEST_F(WindowCut, theWheelScrollsWhatNoControlTakes)
{
    impose(QSize(300, 200));
    form.ComboBox1->setFocus();
    const int top = form.CheckBox1->mapTo(&form, QPoint(0, 0)).y();
    const int scrolled = bar(Qt::Vertical)->value();
    QWheelEvent down(QPointF(150, 100), form.mapToGlobal(QPointF(150, 100)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&form, &down);
    const int by = bar(Qt::Vertical)->value() - scrolled;
    EXPECT_GT(by, 0);
    EXPECT_EQ(form.CheckBox1->mapTo(&form, QPoint(0, 0)).y(), top - by);
}
