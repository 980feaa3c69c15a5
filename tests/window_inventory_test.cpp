// The window as built: every part with its class, parent, place, caption and
// font; the capability numbering; the window's own settings.
#include "app/TForm1.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowTestSupport.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace quillora;

namespace {

// One expected row of the inventory. Rows are matched with the list from form.parts() by position,
// so the place of a row in the table is checked as well as its content.
struct Part {
    const char* name;
    const char* className;
    const char* parent;
    QRect geometry; // empty for the menu and its item
    // Null leaves the caption unchecked, as for Label2. An empty string is still compared and
    // demands an empty caption, as for ComboBox1 and Edit1.
    const char* caption;
    // Read only for a widget whose geometry is given. Label2's false is therefore a real
    // expectation, while the false of MainMenu1 and Aide1 checks nothing.
    bool bold;
};

// In creation order: each group box's boxes right after it, CheckBox14 last of
// the controls, then the menu.
const Part kParts[] = {
    {"Label2", "QLabel", "Form1", {456, 8, 137, 26}, nullptr, false},
    {"GroupBox1", "QGroupBox", "Form1", {0, 40, 593, 41}, "Apertures Capabilities", true},
    {"CheckBox1", "QCheckBox", "GroupBox1", {48, 16, 97, 17}, "1", true},
    {"CheckBox2", "QCheckBox", "GroupBox1", {80, 16, 97, 17}, "1,4", true},
    {"CheckBox3", "QCheckBox", "GroupBox1", {120, 16, 97, 17}, "2", true},
    {"CheckBox4", "QCheckBox", "GroupBox1", {152, 16, 97, 17}, "2,8", true},
    {"CheckBox5", "QCheckBox", "GroupBox1", {192, 16, 97, 17}, "4", true},
    {"CheckBox6", "QCheckBox", "GroupBox1", {224, 16, 97, 17}, "5,6", true},
    {"CheckBox7", "QCheckBox", "GroupBox1", {264, 16, 97, 17}, "8", true},
    {"CheckBox8", "QCheckBox", "GroupBox1", {296, 16, 97, 17}, "11", true},
    {"CheckBox9", "QCheckBox", "GroupBox1", {336, 16, 97, 17}, "16", true},
    {"CheckBox10", "QCheckBox", "GroupBox1", {376, 16, 97, 17}, "22", true},
    {"CheckBox11", "QCheckBox", "GroupBox1", {416, 16, 97, 17}, "32", true},
    {"CheckBox12", "QCheckBox", "GroupBox1", {456, 16, 40, 17}, "45", true},
    {"CheckBox13", "QCheckBox", "GroupBox1", {496, 16, 41, 17}, "64", true},
    {"GroupBox2", "QGroupBox", "Form1", {0, 88, 593, 65}, "Shutter Speed Capabilities", true},
    {"CheckBox15", "QCheckBox", "GroupBox2", {8, 16, 81, 17}, "8000", true},
    {"CheckBox16", "QCheckBox", "GroupBox2", {64, 16, 65, 17}, "4000", true},
    {"CheckBox17", "QCheckBox", "GroupBox2", {120, 16, 65, 17}, "2000", true},
    {"CheckBox18", "QCheckBox", "GroupBox2", {176, 16, 65, 17}, "1000", true},
    {"CheckBox19", "QCheckBox", "GroupBox2", {232, 16, 97, 17}, "500", true},
    {"CheckBox20", "QCheckBox", "GroupBox2", {280, 16, 97, 17}, "250", true},
    {"CheckBox21", "QCheckBox", "GroupBox2", {328, 16, 97, 17}, "125", true},
    {"CheckBox22", "QCheckBox", "GroupBox2", {376, 16, 97, 17}, "60", true},
    {"CheckBox23", "QCheckBox", "GroupBox2", {416, 16, 97, 17}, "30", true},
    {"CheckBox24", "QCheckBox", "GroupBox2", {456, 16, 57, 17}, "15", true},
    {"CheckBox25", "QCheckBox", "GroupBox2", {496, 16, 30, 17}, "8", true},
    {"CheckBox26", "QCheckBox", "GroupBox2", {528, 16, 30, 17}, "4", true},
    {"CheckBox27", "QCheckBox", "GroupBox2", {560, 16, 30, 17}, "2", true},
    {"CheckBox28", "QCheckBox", "GroupBox2", {184, 40, 97, 17}, "1s", true},
    {"CheckBox29", "QCheckBox", "GroupBox2", {224, 40, 97, 17}, "2s", true},
    {"CheckBox30", "QCheckBox", "GroupBox2", {264, 40, 97, 17}, "4s", true},
    {"CheckBox31", "QCheckBox", "GroupBox2", {304, 40, 97, 17}, "8s", true},
    {"CheckBox32", "QCheckBox", "GroupBox2", {344, 40, 97, 17}, "15s", true},
    {"CheckBox33", "QCheckBox", "GroupBox2", {392, 40, 65, 17}, "30s", true},
    {"CheckBox34", "QCheckBox", "GroupBox2", {440, 40, 57, 17}, "60s", true},
    {"ComboBox1", "QComboBox", "Form1", {8, 8, 257, 21}, "", true},
    {"Button1", "QPushButton", "Form1", {280, 8, 75, 21}, "SAVE", true},
    {"Button2", "QPushButton", "Form1", {360, 8, 75, 21}, "DELETE", true},
    {"Button3", "QPushButton", "Form1", {208, 217, 75, 25}, "&OK", true},
    {"Button4", "QPushButton", "Form1", {296, 216, 75, 25}, "&Cancel", true},
    {"Button5", "QPushButton", "Form1", {384, 216, 75, 25}, "&Help", true},
    {"GroupBox3", "QGroupBox", "Form1", {0, 160, 593, 49}, "Remarks", true},
    {"Edit1", "QLineEdit", "GroupBox3", {8, 16, 577, 21}, "", true},
    {"CheckBox14", "QCheckBox", "Form1", {536, 56, 41, 17}, "91", true},
    {"MainMenu1", "QMenuBar", "Form1", {}, nullptr, false},
    {"Aide1", "QAction", "MainMenu1", {}, "Aide", false},
};

// Reads the caption from where each class keeps it. Labels, check boxes, buttons, edit boxes and
// actions share a "text" property, but a group box has a title and a combo box a current entry, so
// these two are cast first. An object without the property would give an empty string.
QString caption(const QObject* part)
{
    if (const auto* group = qobject_cast<const QGroupBox*>(part))
        return group->title();
    if (const auto* list = qobject_cast<const QComboBox*>(part))
        return list->currentText();
    return part->property("text").toString();
}

} // namespace

TEST(Window, holdsEveryPartWithItsClassParentPlaceCaptionAndFont)
{
    TForm1 form;
    const QList<QObject*> parts = form.parts();
    // Has to end the test on a mismatch: the loop below runs over the table's length and would
    // index past the end of a shorter list.
    ASSERT_EQ(parts.size(), std::size(kParts));
    for (std::size_t i = 0; i < std::size(kParts); ++i) {
        const Part& expected = kParts[i];
        const QObject* part = parts[static_cast<qsizetype>(i)];
        // Adds the part's name to each failure in this pass, since the checks below print only the
        // values.
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(part->objectName().toStdString(), expected.name);
        // Compares the characters, not the pointers. A subclass with its own Q_OBJECT would report
        // its own name and fail here.
        EXPECT_STREQ(part->metaObject()->className(), expected.className);
        EXPECT_EQ(part->parent()->objectName().toStdString(), expected.parent);
        // The cast leaves out Aide1, which is an action and no widget. The null geometry leaves
        // out MainMenu1, which is a widget but has no place in the table.
        if (const auto* widget = qobject_cast<const QWidget*>(part);
            widget != nullptr && !expected.geometry.isNull()) {
            // The geometry is relative to the parent: CheckBox1 at (48, 16) in GroupBox1 at (0,
            // 40) lies at (48, 56) in the window.
            EXPECT_EQ(widget->geometry(), expected.geometry);
            EXPECT_EQ(widget->font().bold(), expected.bold);
        }
        if (expected.caption != nullptr) {
            EXPECT_EQ(caption(part).toStdString(), expected.caption);
        }
    }
}

TEST(Window, numbersTheCapabilityBoxesByTheirNames)
{
    TForm1 form;
    for (int n = 1; n <= TForm1::kCapabilityCount; ++n) {
        QCheckBox* box = form.capabilityBox(n);
        // Stops here on null because the lines below dereference the box.
        ASSERT_NE(box, nullptr) << n;
        EXPECT_EQ(box->objectName(), QStringLiteral("CheckBox%1").arg(n));
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(box->isTristate());
        // Tests the Tab bit alone, so a box that also takes focus by a click passes too.
        EXPECT_TRUE(box->focusPolicy() & Qt::TabFocus);
    }
    // The numbering begins at 1 and ends at 34; the nearest number outside each end gives null
    // rather than a neighbouring box.
    EXPECT_EQ(form.capabilityBox(0), nullptr);
    EXPECT_EQ(form.capabilityBox(35), nullptr);
    // CheckBox14 is created after CheckBox34, on the form itself. Counting boxes in creation order
    // would give CheckBox15 for 14, so the number has to follow the name.
    EXPECT_EQ(form.capabilityBox(14), form.CheckBox14);
    EXPECT_EQ(form.capabilityBox(15), form.CheckBox15);
}

TEST(Window, hasTheWindowSettingsOfTheTool)
{
    TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quillora"));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(form.minimumSize(), QSize(598, 247));
    EXPECT_EQ(form.maximumSize(), QSize(598, 247));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // pixelSize() gives -1 for a font set in points, so this also proves that the size is set in
    // pixels and does not grow with the screen's dots per inch.
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_FALSE(form.font().bold());

    // The form is not shown in this test, so isVisible() would be false for its other parts as
    // well. isHidden() tells that the menu bar itself is hidden.
    EXPECT_TRUE(form.MainMenu1->isHidden());
    EXPECT_EQ(form.Aide1->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(form.Aide1->isEnabled());

    EXPECT_FALSE(form.ComboBox1->isEditable());
    EXPECT_EQ(form.ComboBox1->count(), 0);
    EXPECT_EQ(form.ComboBox1->maxVisibleItems(), 8);
    EXPECT_TRUE(form.Edit1->text().isEmpty());
    // QLineEdit starts with a limit of 32767 characters, so this value holds only if the form
    // raises the limit.
    EXPECT_EQ(form.Edit1->maxLength(), std::numeric_limits<int>::max());

    // One line break means two lines, the number on which theLabelIsAsTallAsItsTwoLinesNeed bases
    // its height.
    EXPECT_EQ(form.Label2->text().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(form.Label2->alignment(), Qt::AlignCenter);
    EXPECT_EQ(form.Label2->focusPolicy(), Qt::NoFocus);
    for (const QGroupBox* group : {form.GroupBox1, form.GroupBox2, form.GroupBox3})
        EXPECT_EQ(group->focusPolicy(), Qt::NoFocus);
}

TEST(Window, dropsDownEightEntriesOfTheList)
{
    // Declared before the form so that both outlive it: locals are destroyed in reverse order.
    test::ToolDirectory directory;
    test::ScriptedDialogs dialogs;
    TForm1 form;
    form.show();
    // Twenty entries are well above the limit of 8, so the count below is bounded by the list's
    // setting and not by a lack of entries.
    for (int i = 0; i < 20; ++i)
        form.ComboBox1->addItem(QString::number(i));
    form.ComboBox1->showPopup();
    const QAbstractItemView* view = form.ComboBox1->view();
    // The popup is a top-level window of its own. Its rows are measured only once it is on the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    int shown = 0;
    for (int i = 0; i < 20; ++i) {
        const QRect row = view->visualRect(form.ComboBox1->model()->index(i, 0));
        // Both rectangles are in viewport coordinates. A row counts only if it lies wholly inside,
        // so one that is cut off at the edge or has to be scrolled to adds nothing.
        shown += view->viewport()->rect().contains(row) ? 1 : 0;
    }
    EXPECT_EQ(shown, 8);
    form.ComboBox1->hidePopup();
}

// What a screen reader is told: the window is a frame; every check box,
// button and edit box has a name of its own, the capability boxes their
// group's; the hidden menu and its item are not there at all.
TEST(Window, isAFrameWhoseControlsAScreenReaderTellsApart)
{
    test::ToolDirectory directory;
    test::ScriptedDialogs dialogs;
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Qt keeps and frees the interface, so the test does not delete it.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Quillora"));

    std::map<QString, int> named; // name of each check box, button and edit box: count
    // A std::function, because the lambda has to call itself by name. An ASSERT inside it returns
    // from that one call only: the walk goes on with the siblings of the node that failed.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            ASSERT_NE(child, nullptr);
            // child() and indexOfChild() have to agree, or a reader that asks a control for its
            // position would be led to another one.
            EXPECT_EQ(node->indexOfChild(child), i);
            EXPECT_NE(child->role(), QAccessible::MenuBar);
            EXPECT_NE(child->role(), QAccessible::MenuItem);
            EXPECT_FALSE(child->state().invisible) << child->role();
            if (child->role() == QAccessible::CheckBox || child->role() == QAccessible::Button ||
                child->role() == QAccessible::EditableText)
                ++named[child->text(QAccessible::Name)];
            // A closed list's entries are hidden, as in every drop-down list.
            if (child->role() != QAccessible::ComboBox)
                walk(child);
        }
    };
    walk(window);
    // 34 capability boxes, 5 buttons and the remark box make 40 different names. Named by their
    // captions alone, the boxes for 2, 4 and 8 would each share a name between aperture and
    // shutter speed, and only 37 would be left.
    EXPECT_EQ(named.size(), 34u + 5u + 1u);
    for (const auto& [name, count] : named) {
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(count, 1) << name.toStdString();
    }
    for (const char* name : {"Aperture 8", "Shutter speed 8", "Aperture 1,4", "Shutter speed 60s",
                             "Aperture 91", "Remark"})
        EXPECT_EQ(named.count(QLatin1String(name)), 1u) << name;
    // The longer names are for the screen reader only; on the screen both boxes still show a plain
    // 8.
    EXPECT_EQ(form.CheckBox7->text(), QStringLiteral("8"));
    EXPECT_EQ(form.CheckBox25->text(), QStringLiteral("8"));
}

// Each box's caption ends before the next box of its row begins and its
// square fits its height, whatever the screen's dots per inch: the test runs
// at 96 and, without scaling, at 192 (window_test_192dpi).
TEST(Window, noCheckBoxCoversACaption)
{
    test::ToolDirectory directory;
    test::ScriptedDialogs dialogs;
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    std::map<int, std::vector<QCheckBox*>> rows; // by top in the window
    for (int n = 1; n <= TForm1::kCapabilityCount; ++n) {
        QCheckBox* box = form.capabilityBox(n);
        // The top is taken in window coordinates because CheckBox14 has another parent than its
        // neighbours. It sits at 56 in the form, and GroupBox1's boxes at 40 + 16 = 56, so they
        // fall into one row. GroupBox2 gives the other two, at 88 + 16 = 104 and 88 + 40 = 128.
        rows[box->mapTo(&form, QPoint(0, 0)).y()].push_back(box);
    }
    EXPECT_EQ(rows.size(), 3u);
    for (auto& [top, row] : rows) {
        // The boxes were added by number. Sorting by left edge makes row[i + 1] the neighbour on
        // the right, whatever the numbers are.
        std::sort(row.begin(), row.end(), [&](QCheckBox* a, QCheckBox* b) {
            return a->mapTo(&form, QPoint(0, 0)).x() < b->mapTo(&form, QPoint(0, 0)).x();
        });
        for (std::size_t i = 0; i < row.size(); ++i) {
            QCheckBox* box = row[i];
            QStyleOptionButton option;
            // initFrom() copies the size, state, direction and font metrics of the widget but not
            // its caption, which is set by hand on the next line.
            option.initFrom(box);
            option.text = box->text();
            const QRect caption =
                box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            const QRect square =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            // Measures the end of the text and not of the box, because the boxes overlap by
            // design: CheckBox1 is 97 wide from 48 and so reaches 145, while CheckBox2 begins at
            // 80. The sum is the box's left edge, the start of the caption within it and the width
            // of the text.
            const int captionEnd = box->mapTo(&form, QPoint(0, 0)).x() + caption.left() +
                                   box->fontMetrics().horizontalAdvance(box->text());
            EXPECT_LE(square.height(), box->height()) << box->objectName().toStdString();
            // The last box of a row has no neighbour to run into, so only the height of its square
            // is checked.
            if (i + 1 < row.size()) {
                EXPECT_LE(captionEnd, row[i + 1]->mapTo(&form, QPoint(0, 0)).x())
                    << box->objectName().toStdString() << " at " << box->logicalDpiX() << " dpi";
            }
        }
    }
}

// A style sheet (a dark theme) stops fonts from passing from a parent to its
// children, and -reverse mirrors what has no place of its own: every caption
// keeps its bold and every part its place.
TEST(Window, keepsItsBoldAndItsPlacesUnderAStyleSheetAndRightToLeft)
{
    // Both settings belong to the whole application and are made before the form exists, so it is
    // built under them.
    qApp->setStyleSheet(QStringLiteral("QWidget { background: #202020; color: #e0e0e0; }"));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    {
        // The inner scope destroys the form before the settings are put back. They have to be put
        // back because later tests in the same process would inherit them.
        TForm1 form;
        form.show();
        QList<QWidget*> captions = {form.GroupBox1, form.GroupBox2, form.GroupBox3, form.Edit1,
                                    form.ComboBox1, form.Button1,   form.Button3};
        for (int n = 1; n <= TForm1::kCapabilityCount; ++n)
            captions.append(form.capabilityBox(n));
        for (QWidget* caption : captions) {
            // A style sheet may change a widget's font when the widget is polished, so the font is
            // read only after that.
            caption->ensurePolished();
            EXPECT_TRUE(caption->font().bold()) << caption->objectName().toStdString();
        }
        EXPECT_EQ(form.layoutDirection(), Qt::LeftToRight);
        // CheckBox1 begins at 48, well left of 299, the middle of the form's 598. Mirrored, it
        // would stand in the right half.
        EXPECT_LT(form.CheckBox1->mapTo(&form, QPoint(0, 0)).x(), form.width() / 2);
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
    qApp->setStyleSheet(QString());
}

// The label's two lines fit the font in use (a CJK font's lines are taller
// than the band was drawn for): it grows up from the band's bottom, never
// into the group below.
TEST(Window, theLabelIsAsTallAsItsTwoLinesNeed)
{
    const QFont before = QApplication::font();
    QFont tall = before;
    tall.setPixelSize(16);
    QApplication::setFont(tall);
    {
        TForm1 form;
        const int needed = 2 * form.Label2->fontMetrics().lineSpacing();
        // A precondition of the test: if two lines fitted the drawn height of 26, the label would
        // not have to grow and the checks below would prove nothing.
        ASSERT_GT(needed, 26);
        // The label can be at most 34 high, from the window's top at 0 to its fixed bottom row 33.
        // A line spacing of 19 would need 38 and is held to 34.
        EXPECT_GE(form.Label2->height(), std::min(needed, 34));
        // bottom() is the last row inside the rectangle: 8 + 26 - 1 = 33, the same as for the
        // label's drawn place. Growth therefore moves the top only.
        EXPECT_EQ(form.Label2->geometry().bottom(), 33);
        EXPECT_LT(form.Label2->geometry().bottom(), form.GroupBox1->y());
    }
    QApplication::setFont(before);
}
