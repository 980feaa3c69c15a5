#include "ScrollWhenCut.h"

#include "FixedFrame.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace quillora {

namespace {

// Whether the compositor is sway (or speaks its protocol), whose sockets it
// names to every program it starts.
bool underSway()
{
    return onWayland() && qEnvironmentVariableIsSet("SWAYSOCK");
}

// Follows the window's size and the focus. It is no child of the window,
// whose children are its parts; the bars are, once they are needed.
class CutScroller : public QObject {
public:
    CutScroller(QWidget& window, QSize layout) : window_(&window), layout_(layout)
    {
        window.installEventFilter(this);
        connect(&window, &QObject::destroyed, this, &QObject::deleteLater);
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { bringIntoView(now); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
            fit();
            break;
        case QEvent::WindowActivate:
            // Mapped by now, floated or not: only then may the window shrink.
            if (underSway() && window_->minimumSize() == layout_)
                window_->setMinimumSize(0, 0);
            break;
        case QEvent::Wheel:
            // What no part under the pointer took.
            if (QScrollBar* bar = shown(vertical_) ? vertical_ : horizontal_; shown(bar)) {
                QCoreApplication::sendEvent(bar, event);
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool shown(const QScrollBar* bar) { return bar != nullptr && !bar->isHidden(); }

    // Shows the bars that the window's size needs, each taking room from the
    // other direction, and keeps the parts within their range and the focus
    // in view.
    void fit()
    {
        const QSize size = window_->size();
        if (horizontal_ == nullptr && layout_.boundedTo(size) == layout_)
            return;
        const int extent = window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        bool wide = false;
        bool tall = false;
        for (int pass = 0; pass < 2; ++pass) {
            wide = layout_.width() > size.width() - (tall ? extent : 0);
            tall = layout_.height() > size.height() - (wide ? extent : 0);
        }
        view_ = QSize(size.width() - (tall ? extent : 0), size.height() - (wide ? extent : 0));
        if (horizontal_ == nullptr) {
            horizontal_ = makeBar(Qt::Horizontal);
            vertical_ = makeBar(Qt::Vertical);
        }
        place(*horizontal_, wide, layout_.width() - view_.width(), view_.width(),
              QRect(0, view_.height(), view_.width(), extent));
        place(*vertical_, tall, layout_.height() - view_.height(), view_.height(),
              QRect(view_.width(), 0, extent, view_.height()));
        scrollTo(QPoint(horizontal_->value(), vertical_->value()));
        bringIntoView(QApplication::focusWidget());
    }

    QScrollBar* makeBar(Qt::Orientation orientation)
    {
        auto* bar = new QScrollBar(orientation, window_);
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this,
                [this] { scrollTo(QPoint(horizontal_->value(), vertical_->value())); });
        return bar;
    }

    static void place(QScrollBar& bar, bool needed, int hidden, int page, const QRect& at)
    {
        bar.setRange(0, needed ? hidden : 0);
        bar.setPageStep(page);
        bar.setSingleStep(std::max(1, page / 10));
        bar.setGeometry(at);
        bar.setVisible(needed);
        bar.raise();
    }

    // Moves every part so that `offset` of the layout is at the window's top left.
    void scrollTo(QPoint offset)
    {
        const QPoint by = offset_ - offset;
        if (by.isNull())
            return;
        offset_ = offset;
        for (QWidget* part : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (part != horizontal_ && part != vertical_ && !part->isWindow())
                part->move(part->pos() + by);
        }
    }

    void bringIntoView(QWidget* focus)
    {
        if (window_ == nullptr || focus == nullptr || (!shown(horizontal_) && !shown(vertical_)) ||
            !window_->isAncestorOf(focus))
            return;
        const QRect at(focus->mapTo(window_, QPoint(0, 0)), focus->size());
        // The near edge first: a part wider than the view shows its beginning.
        const auto step = [](int near, int far, int view) {
            return near < 0 ? near : std::min(near, std::max(0, far - view));
        };
        horizontal_->setValue(horizontal_->value() +
                              step(at.left(), at.left() + at.width(), view_.width()));
        vertical_->setValue(vertical_->value() +
                            step(at.top(), at.top() + at.height(), view_.height()));
    }

    // Null from the window's end to this one's.
    QPointer<QWidget> window_;
    const QSize layout_;
    QSize view_;
    QPoint offset_;
    QPointer<QScrollBar> horizontal_;
    QPointer<QScrollBar> vertical_;
};

} // namespace

void scrollWhenCut(QWidget& window, QSize layout)
{
    new CutScroller(window, layout);
}

} // namespace quillora
