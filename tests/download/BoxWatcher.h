#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the program's modal boxes (message boxes and confirmation boxes) as soon as they run, and records
// what each one said. The code under test runs the boxes in nested event loops, so a test can only reach them
// from a timer. Without a planned answer a box is confirmed (OK, or the first button).
class BoxWatcher : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString kind; // "message" or "confirm"
        QString title;
        QString text;
    };

    explicit BoxWatcher(QObject* parent = nullptr);

    // The answer for the next box that comes: true confirms, false cancels.
    void answerNext(bool confirm);
    // Called with each box before it is answered (for screenshots). The hook may wait: the box is seen and
    // answered once.
    void onBox(std::function<void(QWidget* box, const Box& seen)> hook);

    const QList<Box>& boxes() const { return m_boxes; }
    QStringList texts() const;
    void clear();

private:
    void poll();
    void runHook(QWidget* box, const Box& seen);

    QTimer m_timer;
    QList<Box> m_boxes;
    QList<bool> m_answers;
    std::function<void(QWidget*, const Box&)> m_hook;
    bool m_inHook = false;
};
