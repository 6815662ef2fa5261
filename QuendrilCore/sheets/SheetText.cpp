/*
 * Decodes sheet bytes as UTF-8 in one stateless pass, giving none as soon as the decoder reports
 * any invalid sequence.
 */
#include "QuendrilCore/sheets/SheetText.h"

#include <QStringDecoder>

std::optional<QString> SheetText::strictUTF8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
