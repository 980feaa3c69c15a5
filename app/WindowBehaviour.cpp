#include "WindowBehaviour.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QProxyStyle>

#include <algorithm>

namespace quillora {

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// The keys that step through the dropped-down list: the arrows and their
// kin, and a typed character, which moves to the next entry that starts with
// what was typed (type-ahead).
bool isArrowStep(const QEvent& event)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    if (!key.text().isEmpty() && key.text().at(0).isPrint() &&
        !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return true;
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// QComboBox emits activated() only from its handling of user input: a key or
// the wheel on the closed list, or a pick in the dropped-down list. Each such
// input arrives as an event to the list or to the dropped-down list's frame,
// view or viewport, and this filter sees it first, before the list acts on it.
// Keeping the selected index at that moment tells a change from a pick of the
// same entry.
//
// In the dropped-down list the arrow keys and type-ahead only move the
// highlight; here each step to another entry selects it and is a change of
// its own, so that the boxes follow the highlight. Enter or a click then picks
// the entry already selected (no second change); Esc keeps it too, as the
// boxes already show it and going back would overwrite them once more. The mouse moving over the
// list moves the highlight too, but that is no step.
class UserSelectionWatch : public QObject {
public:
    UserSelectionWatch(QComboBox& list, std::function<void()> handler)
        : QObject(&list), list_(list), handler_(std::move(handler))
    {
        // Installed after the list's own filters, so this one runs first.
        QAbstractItemView* view = list.view();
        for (QObject* watched :
             {static_cast<QObject*>(&list), static_cast<QObject*>(view),
              static_cast<QObject*>(view->viewport()), static_cast<QObject*>(view->parentWidget())})
            watched->installEventFilter(this);
        connect(&list, &QComboBox::activated, this, [this](int index) {
            if (index != indexBefore_)
                handler_();
        });
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& highlighted) {
                    if (!stepping_ || !highlighted.isValid() || highlighted.row() == indexBefore_)
                        return;
                    stepping_ = false;
                    indexBefore_ = highlighted.row();
                    list_.setCurrentIndex(highlighted.row());
                    handler_();
                });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isUserInput(event->type()) || event->type() == QEvent::MouseMove) {
            indexBefore_ = list_.currentIndex();
            stepping_ = watched != &list_ && isArrowStep(*event);
        }
        return false;
    }

private:
    QComboBox& list_;
    std::function<void()> handler_;
    int indexBefore_ = -1;
    bool stepping_ = false; // an arrow key in the dropped-down list is being handled
};

class FirstActivation : public QObject {
public:
    FirstActivation(QWidget& window, std::function<void()> handler)
        : QObject(&window), handler_(std::move(handler))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            // Gone before the handler runs, so that no activation during it or
            // after it can run it again.
            watched->removeEventFilter(this);
            deleteLater();
            const std::function<void()> handler = std::move(handler_);
            handler();
        }
        return false;
    }

private:
    std::function<void()> handler_;
};

// Key presses that no control took travel up to the window, where this filter sees them.
class LetterAccessKeys : public QObject {
public:
    explicit LetterAccessKeys(QWidget& window) : QObject(&window), window_(window)
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
        if (!plain || key->key() < Qt::Key_A || key->key() > Qt::Key_Z)
            return false;
        const QKeySequence accessKey(Qt::ALT | key->key());
        for (QAbstractButton* button : window_.findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->isEnabled() &&
                QKeySequence::mnemonic(button->text()) == accessKey) {
                button->click();
                return true;
            }
        }
        return false;
    }

private:
    QWidget& window_;
};

class ListPopupStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The design resolution of the window, in dots per inch.
constexpr int kDesignDpi = 96;

class TextSizedBoxStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        const int dpi = widget != nullptr ? widget->logicalDpiX() : kDesignDpi;
        if (dpi <= kDesignDpi)
            return value;
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight: {
            const QFontMetrics text =
                widget != nullptr ? widget->fontMetrics() : QFontMetrics(QApplication::font());
            return std::min(value, text.height());
        }
        case PM_CheckBoxLabelSpacing:
            return value * kDesignDpi / dpi;
        default:
            return value;
        }
    }
};

} // namespace

void onUserSelection(QComboBox& list, std::function<void()> handler)
{
    new UserSelectionWatch(list, std::move(handler));
}

void onFirstActivation(QWidget& window, std::function<void()> handler)
{
    new FirstActivation(window, std::move(handler));
}

void pressButtonsByLetter(QWidget& window)
{
    new LetterAccessKeys(window);
}

void sizeBoxesByText(const QList<QWidget*>& boxes)
{
    if (boxes.isEmpty())
        return;
    auto* style = new TextSizedBoxStyle;
    style->setParent(boxes.first()->window());
    for (QWidget* box : boxes)
        box->setStyle(style);
}

void showListPopup(QComboBox& list)
{
    auto* style = new ListPopupStyle;
    style->setParent(&list);
    list.setStyle(style);
}

} // namespace quillora
