/*
 * Writes one journal event per call in place of any window or network exchange; the product id and
 * version come from the QUser singleton at call time, so they reflect whatever setProduct last
 * stored.
 */
#include "QUserHelp.h"

#include "HalvornJournal.h"
#include "QUser.h"

// The widget is held in a QPointer, which turns null if the widget is destroyed first.
QUserHelp::QUserHelp(QWidget* parent, QObject* owner)
    : QObject(owner)
    , m_widget(parent)
{
}

QUserHelp::~QUserHelp() = default;

void QUserHelp::login()
{
    HalvornJournal::record(QStringLiteral("halvorn.login"),
                           { { QStringLiteral("productId"), QUser::Instance()->getProduct().getId() } });
}

bool QUserHelp::loginByWechat(QWidget* parent)
{
    Q_UNUSED(parent)
    HalvornJournal::record(QStringLiteral("halvorn.loginByWechat"),
                           { { QStringLiteral("productId"), QUser::Instance()->getProduct().getId() } });
    return false;
}

void QUserHelp::preLogin()
{
    HalvornJournal::record(QStringLiteral("halvorn.preLogin"),
                           { { QStringLiteral("productId"), QUser::Instance()->getProduct().getId() } });
}

void QUserHelp::showUserWidget(const QPoint& pos)
{
    // The position is journaled as two plain integers.
    HalvornJournal::record(QStringLiteral("halvorn.showUserWidget"),
                           { { QStringLiteral("x"), pos.x() }, { QStringLiteral("y"), pos.y() } });
}

void QUserHelp::checkUpdate(bool manual)
{
    // One copy, so the id and version come from the same product.
    const QDtaProduct product = QUser::Instance()->getProduct();
    HalvornJournal::record(QStringLiteral("halvorn.checkUpdate"),
                           { { QStringLiteral("manual"), manual },
                             { QStringLiteral("productId"), product.getId() },
                             { QStringLiteral("version"), product.getVersion() } });
}
