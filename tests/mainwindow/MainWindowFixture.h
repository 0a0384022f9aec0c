#pragma once

// What the main window's tests share: a home folder and a simulated machine per test, the product the
// program announces, and the way a user picks an entry of a menu that the code under test runs.
#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/AppStartup.h"
#include "mainwindow/MainWidget.h"
#include "ModalAnswer.h"
#include "QDtaProduct.h"
#include "QUIScale.h"
#include "QUser.h"
#include "settings/InitManager.h"
#include "tasks/ThreadPool.h"
#include "TestMachine.h"

namespace MainWindowTest {
template <typename T = QWidget> T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Once for the test program: a home of its own (settings file, download folder) and the product record
// that start-up hands to the user object.
inline void initProgram(QTemporaryDir& home)
{
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    QUIScale::m_scale = 1;
    registerMetaTypes(); // as start-up does: the pages hand inventory values across threads
    ThreadPool::instance()->start(3);
    InitManager* manager = InitManager::instance();
    QUser::Instance()->setProduct(QDtaProduct(32, manager->softId(), manager->appName(), manager->version()));
}

// Runs action on the next menu that opens (a menu's run is modal: the test can only reach it from inside). The action
// is the test's answer: a menu it does not end fails the test with unended.
inline void whenMenuOpens(std::function<void(QMenu*)> action,
    const QString& unended = QStringLiteral("the test's answer did not end the menu"))
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action, unended] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        TestSupport::answerModal(menu, std::bind(action, menu), unended);
    });
    timer->start();
}

inline QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Picks the entry as a user does with the keyboard: the menu closes and the entry's action runs.
inline void choose(QMenu* menu, const QString& text)
{
    QAction* action = entry(menu, text);
    if (!action) {
        qWarning("no menu entry %s", qPrintable(text));
        menu->close();
        return;
    }
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
}

inline void whenMenuOpensChoose(const QString& text)
{
    whenMenuOpens([text](QMenu* menu) { choose(menu, text); }, QStringLiteral("the chosen entry did not end the menu"));
}
} // namespace MainWindowTest
