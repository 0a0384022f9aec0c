#pragma once

#include <functional>

#include <QApplication>
#include <QTimer>

#include "ModalAnswer.h"

// Runs an action on the modal box of type T as soon as its modal run has started (the boxes are run
// by code under test, so the test can only reach them from inside their own event loop). The action is the
// test's answer: a box it does not end fails the test.
template <typename T>
void whenModal(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* box = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            TestSupport::answerModal(box, std::bind(action, box),
                QStringLiteral("the test's answer did not end the %1").arg(T::staticMetaObject.className()));
        }
    });
    timer->start();
}
