/*
 * Polls for the active modal widget from a timer owned by the application, and hands the first
 * visible one to the action. The box runs its own event loop, so the timer keeps firing while the
 * caller is blocked in it.
 */
#include "ModalBox.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace quillora::test {

namespace {

constexpr int kPollMilliseconds = 5;
constexpr int kWaitMilliseconds = 5000;

} // namespace

void onNextModalBox(std::function<void(QWidget& box)> action)
{
    auto* poll = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, action] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || !box->isVisible()) {
            *waited += kPollMilliseconds;
            if (*waited < kWaitMilliseconds)
                return;
            ADD_FAILURE() << "no modal box opened within " << kWaitMilliseconds << " ms";
        } else {
            action(*box);
        }
        poll->stop();
        // Deleting the timer here would destroy the lambda that is still running.
        poll->deleteLater();
    });
    poll->start(kPollMilliseconds);
}

} // namespace quillora::test
