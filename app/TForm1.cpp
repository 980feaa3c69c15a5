// The window description of Form1: its parts with their places, captions and
// fonts, the capability index table, the tab order and the event bindings.
#include "TForm1.h"

#include "FormAccessibility.h"
#include "WindowBehaviour.h"
#include "capabilities/Capabilities.h"
#include "gui/FixedFrame.h"
#include "gui/ScrollWhenCut.h"
#include "gui/TApplication.h"
#include "gui/Windows1252Text.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStringListModel>

#include <algorithm>
#include <limits>

namespace quillora {

namespace {

constexpr int kClientWidth = 598;
constexpr int kClientHeight = 247;
constexpr int kBoxHeight = 17;
constexpr int kVisibleNames = 8;

// A capability box: its index, its member and place in its parent. Its
// caption is the capability's own (capabilityCaption).
struct CapabilityPlace {
    int n;
    QCheckBox* TForm1::*box;
    int left;
    int top;
    int width;
};

// Apertures, in GroupBox1. Capability 14 continues the row from the window itself.
constexpr CapabilityPlace kApertures[] = {
    {1, &TForm1::CheckBox1, 48, 16, 97},    {2, &TForm1::CheckBox2, 80, 16, 97},
    {3, &TForm1::CheckBox3, 120, 16, 97},   {4, &TForm1::CheckBox4, 152, 16, 97},
    {5, &TForm1::CheckBox5, 192, 16, 97},   {6, &TForm1::CheckBox6, 224, 16, 97},
    {7, &TForm1::CheckBox7, 264, 16, 97},   {8, &TForm1::CheckBox8, 296, 16, 97},
    {9, &TForm1::CheckBox9, 336, 16, 97},   {10, &TForm1::CheckBox10, 376, 16, 97},
    {11, &TForm1::CheckBox11, 416, 16, 97}, {12, &TForm1::CheckBox12, 456, 16, 40},
    {13, &TForm1::CheckBox13, 496, 16, 41},
};
constexpr CapabilityPlace kLastAperture = {14, &TForm1::CheckBox14, 536, 56, 41};

// Shutter speeds, in GroupBox2: fractions of a second by their denominator,
// then whole seconds on the second row.
constexpr CapabilityPlace kSpeeds[] = {
    {15, &TForm1::CheckBox15, 8, 16, 81},   {16, &TForm1::CheckBox16, 64, 16, 65},
    {17, &TForm1::CheckBox17, 120, 16, 65}, {18, &TForm1::CheckBox18, 176, 16, 65},
    {19, &TForm1::CheckBox19, 232, 16, 97}, {20, &TForm1::CheckBox20, 280, 16, 97},
    {21, &TForm1::CheckBox21, 328, 16, 97}, {22, &TForm1::CheckBox22, 376, 16, 97},
    {23, &TForm1::CheckBox23, 416, 16, 97}, {24, &TForm1::CheckBox24, 456, 16, 57},
    {25, &TForm1::CheckBox25, 496, 16, 30}, {26, &TForm1::CheckBox26, 528, 16, 30},
    {27, &TForm1::CheckBox27, 560, 16, 30}, {28, &TForm1::CheckBox28, 184, 40, 97},
    {29, &TForm1::CheckBox29, 224, 40, 97}, {30, &TForm1::CheckBox30, 264, 40, 97},
    {31, &TForm1::CheckBox31, 304, 40, 97}, {32, &TForm1::CheckBox32, 344, 40, 97},
    {33, &TForm1::CheckBox33, 392, 40, 65}, {34, &TForm1::CheckBox34, 440, 40, 57},
};

QString capabilityName(int n)
{
    return QStringLiteral("CheckBox%1").arg(n);
}

template <typename Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// The window font with the bold style, set on each control that shows it: a
// style sheet (a dark theme) stops fonts from passing from a parent to its
// children.
template <typename Control> Control* bold(Control* control)
{
    QFont font = control->font();
    font.setBold(true);
    control->setFont(font);
    return control;
}

// A label of `lines` lines as tall as the font in use needs (a CJK font's
// lines are taller than the band was drawn for): it grows upwards from the
// bottom of its band, which ends where the group below begins.
void growToItsLines(QLabel& label, int lines)
{
    const QRect band = label.geometry();
    const int needed = lines * label.fontMetrics().lineSpacing();
    if (needed <= band.height())
        return;
    const int bottom = band.bottom();
    const int top = std::max(0, bottom + 1 - needed);
    label.setGeometry(band.left(), top, band.width(), bottom + 1 - top);
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, int left, int top,
                    int width, int height)
{
    auto* button = bold(
        place(new QPushButton(QLatin1String(caption), parent), name, left, top, width, height));
    // Enter presses the focused button only: the window is no dialog, so it has
    // no default button for Enter to fall back on.
    button->setAutoDefault(true);
    return button;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quillora"));
    // Every part has its place: mirrored right to left (-reverse, an Arabic or
    // Hebrew desktop), the captions that overlap their neighbours would collide.
    setLayoutDirection(Qt::LeftToRight);
    keepFixedSize(*this, QSize(kClientWidth, kClientHeight));
    if (TApplication::mainWindow() == nullptr)
        TApplication::setMainWindow(this);
    createParts();
    scrollWhenCut(*this, QSize(kClientWidth, kClientHeight));
    describeForScreenReaders(*this);
    orderTabs();
    bindEvents();
    Button3->setFocus();
}

void TForm1::createParts()
{
    auto makeBox = [this](const CapabilityPlace& at, QWidget* parent) {
        const std::string_view caption = capabilityCaption(static_cast<std::size_t>(at.n));
        auto* box = new QCheckBox(
            QLatin1String(caption.data(), static_cast<qsizetype>(caption.size())), parent);
        box->setObjectName(capabilityName(at.n));
        box->setGeometry(at.left, at.top, at.width, kBoxHeight);
        bold(box);
        this->*at.box = box;
    };

    Label2 = place(new QLabel(this), "Label2", 456, 8, 137, 26);
    Label2->setText(
        QStringLiteral("Quillora %1\ncamera capabilities").arg(QLatin1String(QUILLORA_VERSION)));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    growToItsLines(*Label2, 2);

    GroupBox1 = bold(place(new QGroupBox(QStringLiteral("Apertures Capabilities"), this),
                           "GroupBox1", 0, 40, 593, 41));
    for (const CapabilityPlace& at : kApertures)
        makeBox(at, GroupBox1);
    GroupBox2 = bold(place(new QGroupBox(QStringLiteral("Shutter Speed Capabilities"), this),
                           "GroupBox2", 0, 88, 593, 65));
    for (const CapabilityPlace& at : kSpeeds)
        makeBox(at, GroupBox2);

    ComboBox1 = bold(place(new QComboBox(this), "ComboBox1", 8, 8, 257, 21));
    // A list model takes a whole store's names in one step.
    ComboBox1->setModel(new QStringListModel(ComboBox1));
    ComboBox1->setMaxVisibleItems(kVisibleNames);
    showListPopup(*ComboBox1);
    Button1 = button(this, "Button1", "SAVE", 280, 8, 75, 21);
    Button2 = button(this, "Button2", "DELETE", 360, 8, 75, 21);
    Button3 = button(this, "Button3", "&OK", 208, 217, 75, 25);
    Button4 = button(this, "Button4", "&Cancel", 296, 216, 75, 25);
    Button5 = button(this, "Button5", "&Help", 384, 216, 75, 25);

    GroupBox3 =
        bold(place(new QGroupBox(QStringLiteral("Remarks"), this), "GroupBox3", 0, 160, 593, 49));
    Edit1 = bold(place(new QLineEdit(GroupBox3), "Edit1", 8, 16, 577, 21));
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Edit1->setValidator(new RemarkValidator(Edit1));

    // Created last, so that it lies above GroupBox1, whose row it continues.
    makeBox(kLastAperture, this);
    QList<QWidget*> boxes;
    for (int n = 1; n <= kCapabilityCount; ++n)
        boxes.append(capabilityBox(n));
    sizeBoxesByText(boxes);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);
    MainMenu1->hide();
    // The menu bar is never shown, so its one item is never seen; the item
    // itself stays visible, since Qt disables the shortcut of a hidden action.
    Aide1 = new QAction(QStringLiteral("Aide"), MainMenu1);
    Aide1->setObjectName(QStringLiteral("Aide1"));
    Aide1->setShortcut(QKeySequence(Qt::Key_F1));
    Aide1->setShortcutContext(Qt::WindowShortcut);
    MainMenu1->addAction(Aide1);
    addAction(Aide1);
}

void TForm1::orderTabs()
{
    QList<QWidget*> order = {Button3, Button4, Button5, ComboBox1, Button1, Button2};
    for (const CapabilityPlace& at : kApertures)
        order.append(this->*at.box);
    for (const CapabilityPlace& at : kSpeeds)
        order.append(this->*at.box);
    order.append({Edit1, CheckBox14});
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::bindEvents()
{
    auto handler = [this](void (TForm1::*method)()) {
        return [this, method] { TApplication::runHandler([this, method] { (this->*method)(); }); };
    };
    connect(Button1, &QPushButton::clicked, this, handler(&TForm1::Button1Click));
    connect(Button2, &QPushButton::clicked, this, handler(&TForm1::Button2Click));
    connect(Button3, &QPushButton::clicked, this, handler(&TForm1::Button3Click));
    connect(Button4, &QPushButton::clicked, this, handler(&TForm1::Button4Click));
    connect(Button5, &QPushButton::clicked, this, handler(&TForm1::Aide1Click));
    connect(Aide1, &QAction::triggered, this, handler(&TForm1::Aide1Click));
    onUserSelection(*ComboBox1, handler(&TForm1::ComboBox1Change));
    onFirstActivation(*this, handler(&TForm1::FormActivate));
    pressButtonsByLetter(*this);
}

QList<QObject*> TForm1::parts() const
{
    QList<QObject*> list = {Label2, GroupBox1};
    for (const CapabilityPlace& at : kApertures)
        list.append(this->*at.box);
    list.append(GroupBox2);
    for (const CapabilityPlace& at : kSpeeds)
        list.append(this->*at.box);
    list.append({ComboBox1, Button1, Button2, Button3, Button4, Button5, GroupBox3, Edit1,
                 CheckBox14, MainMenu1, Aide1});
    return list;
}

QCheckBox* TForm1::capabilityBox(int n) const
{
    const QString name = capabilityName(n);
    for (QObject* part : parts()) {
        if (part->objectName() == name)
            return qobject_cast<QCheckBox*>(part);
    }
    return nullptr;
}

} // namespace quillora
