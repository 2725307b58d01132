#pragma once
// The core's UTF-16 texts as Qt's and back: a QChar is one UTF-16 code unit, so both ways copy the
// units as they are (unpaired surrogates included).

#include <QString>

#include <string>

inline QString ToQString(const std::u16string& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

inline std::u16string FromQString(const QString& text) { return text.toStdU16String(); }
