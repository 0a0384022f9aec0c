#include "ModalAnswer.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace TestSupport {
namespace {
const char kName[] = "modalRunBound";

// A child of the watched widget, so that it goes with it.
class ModalRunBound : public QObject
{
public:
    ModalRunBound(QWidget* modal, const QString& unended, int ms)
        : QObject(modal)
        , modal(modal)
        , unended(unended)
        , ms(ms)
    {
        setObjectName(QLatin1String(kName));
        modal->installEventFilter(this);
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, &ModalRunBound::expire);
        timer.start(ms);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == modal && event->type() == QEvent::Hide)
            end();
        return false;
    }

private:
    void end()
    {
        timer.stop();
        setObjectName(QString());
        modal->removeEventFilter(this);
        deleteLater();
    }

    void expire()
    {
        end();
        const QString failure = QStringLiteral("%1 (it still showed %2 ms after the answer)").arg(unended).arg(ms);
        QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
        modal->hide();
    }

    QWidget* modal;
    QString unended;
    int ms;
    QTimer timer;
};
} // namespace

void answerModal(QWidget* modal, const std::function<void()>& answer, const QString& unended, int ms)
{
    // The answer may end the run and let the widget go at once.
    const QPointer<QWidget> answered(modal);
    answer();
    // A widget answered again while its run goes on keeps the bound of its first answer.
    if (answered && answered->isVisible()
        && !answered->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        new ModalRunBound(answered, unended, ms);
}
} // namespace TestSupport
