#include "core/codecvt_gbk.h"

#include "core/WideText.h"

#include <QTextCodec>

#include <stdexcept>

namespace {
constexpr unsigned char kLeadFirst = 0x81;
constexpr unsigned char kLeadLast = 0xFE;
constexpr char16_t kReplacement = 0xFFFD;

// A double-byte lead byte as the very last byte: the codec would silently drop it.
bool endsInsideACharacter(const std::string& gbk)
{
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto byte = static_cast<unsigned char>(gbk[i]);
        if (byte >= kLeadFirst && byte <= kLeadLast) {
            if (i + 1 >= gbk.size())
                return true;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

QTextCodec* gbkCodec()
{
    QTextCodec* codec = QTextCodec::codecForName("GBK");
    if (!codec)
        throw std::range_error("bad conversion");
    return codec;
}
} // namespace

std::wstring codecvt_gbk::toWide(const std::string& gbk)
{
    QTextCodec::ConverterState state;
    const QString text = gbkCodec()->toUnicode(gbk.data(), int(gbk.size()), &state);
    // The codec substitutes U+FFFD for byte pairs it cannot map; GBK itself has no such character.
    if (state.invalidChars > 0 || state.remainingChars > 0 || text.contains(QChar(kReplacement))
        || endsInsideACharacter(gbk))
        throw std::range_error("bad conversion");
    return text.toStdWString();
}

std::string codecvt_gbk::fromWide(const std::wstring& text)
{
    const QString unicode = WideText::toQString(text);
    QTextCodec::ConverterState state;
    const QByteArray bytes = gbkCodec()->fromUnicode(unicode.constData(), unicode.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw std::range_error("bad conversion");
    return bytes.toStdString();
}
