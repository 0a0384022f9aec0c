#include "web/FastDownloader.h"

#include "core/AppConfig.h"
#include "log/ZorvikLogger.h"
#include "platform/SystemHelper.h"

#include <QDebug>
#include <QTimer>
#include <QWebEngineDownloadItem>

namespace {
constexpr int kStateSourcePage = 0;
constexpr int kStateLinkClicked = 3;
constexpr int kMaxClicks = 3;
constexpr int kReloadDelayMs = 1000;
// Entries of the list that the page's check script returns.
constexpr int kScanEntry = 0;
constexpr int kPrintEntry = 1;

// Clicks the first of up to three entries from %1 that fits this system, else entry %1.
const char* const kClickScript
    = "(function () {"
      " var lies = document.getElementsByClassName('xiazai')[0].getElementsByTagName('li');"
      " var index = %1;"
      " if (index >= lies.length) return;"
      " var dst = lies[index];"
      " for (var i = index; i < lies.length && i < 3; i++) {"
      "  var text = lies[i].innerText;"
      "  if (text.indexOf('32/64') >= 0 || text.indexOf('%2') >= 0 || text.indexOf('电信下载') >= 0) {"
      "   dst = lies[i]; break; }"
      " }"
      " dst.getElementsByTagName('a')[0].click();"
      "})();";
} // namespace

FastDownloader::FastDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent)
    : BaseDownloader(info, destDir, parent)
{
}

FastDownloader::~FastDownloader()
{
    qDebug() << "fast downloader destroy";
}

QString FastDownloader::bitness()
{
    return SystemHelper::is64BitSystem() ? QStringLiteral("64") : QStringLiteral("32");
}

void FastDownloader::onLoadFinished(bool ok)
{
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"fast downloader load finished");
    // A page flow that has ended (time-out, no usable link, the download offered) reloads and clicks nothing
    // more; while the user chooses between scanner and printer driver, the page waits for the answer.
    if (pageFlowEnded() || m_choicePending)
        return;
    if (ok && pageState == kStateLinkClicked) {
        pagePlainText([this](const QString& text) {
            if (pageFlowEnded())
                return;
            if (text.contains(QStringLiteral("404 Page Not Found")) && clickIndex < kMaxClicks)
                start(destDir);
            if (clickIndex > kMaxClicks - 1)
                failPage(QStringLiteral("源文件无法下载！"));
        });
    }
    if (!ok && pageState != kStateLinkClicked)
        reloadSoon();
    if (ok && pageState == kStateSourcePage) {
        const QString bits = bitness();
        const QString script = readFile(QStringLiteral(":/js/checkscan.js")).arg(bits, bits);
        runScript(script, [this](const QVariant& value) {
            if (pageFlowEnded() || m_choicePending || pageState != kStateSourcePage)
                return;
            choices = value.toStringList();
            // A question only when the list offers both a scanner and a printer driver.
            if (choiceIndex(kScanEntry) < 0 || choiceIndex(kPrintEntry) < 0) {
                runClickScript();
            } else {
                Zorvik::logger::write(Zorvik::logger::Error, __FILE__, __LINE__, L"check scan is too many");
                m_choicePending = true;
                emit signalShowSelect();
            }
        });
    }
}

void FastDownloader::reloadSoon()
{
    // A failed load may be the row's page turning into the download itself, which the engine offers a
    // moment later; and a page that keeps failing is not asked again at once.
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(kReloadDelayMs, this, [this] {
        m_reloadPending = false;
        if (!pageFlowEnded())
            start(destDir);
    });
}

int FastDownloader::choiceIndex(int entry) const
{
    bool ok = false;
    const int index = choices.value(entry).toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

void FastDownloader::runClickScript()
{
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__,
        L"load download source page finished, run javacript code to enter download");
    const QString script = QString::fromUtf8(kClickScript).arg(clickIndex).arg(bitness());
    clickIndex += 1;
    runScript(script);
    pageState = kStateLinkClicked;
}

void FastDownloader::onSelectDev(bool isScan)
{
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__,
        isScan ? L"fast download select scan" : L"fast download select printer");
    // An answer counts once, and only to a question that was asked.
    if (!m_choicePending || pageFlowEnded()) {
        qDebug() << "no scanner or printer choice pending";
        return;
    }
    m_choicePending = false;
    const int index = choiceIndex(isScan ? kScanEntry : kPrintEntry);
    if (index < 0) {
        failPage(QStringLiteral("源文件无法下载！"));
        return;
    }
    // Only a number from the page's list goes into the script.
    const QString script = readFile(QStringLiteral(":/js/downloadSelect.js")).arg(index);
    pageState = kStateLinkClicked;
    runScript(script, [this](const QVariant& clicked) {
        // The entry has gone from the page: nothing else is clicked in its place.
        if (!clicked.toBool())
            failPage(QStringLiteral("源文件无法下载！"));
    });
}

void FastDownloader::onFinished()
{
    Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"fast download finished");
    if (timer)
        timer->stop();
    // Only a complete download is reported as downloaded.
    if (item && item->state() == QWebEngineDownloadItem::DownloadCompleted) {
        QUrl home(AppConfig::getString(QStringLiteral("dyjqdSite")));
        home.setScheme(QStringLiteral("https"));
        syncDriver.update(info.name, home.toString(), item->url().toDisplayString());
    }
    finishCommon();
}
