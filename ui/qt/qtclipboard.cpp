/*
 * Reads the clipboard's text through Qt, asking for its data anew on each call, so text found by
 * HasText may be gone in UnicodeText.
 */
#include "ui/qt/qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "ui/qt/qttext.h"

bool QtClipboard::HasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText();
}

std::optional<std::u16string> QtClipboard::UnicodeText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return std::nullopt;
    std::u16string text = FromQString(data->text());
    // With a NUL at index 2 of five characters, the first two are kept.
    text.resize(text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0'));
    return text;
}

void QtClipboard::Pause(int milliseconds) {
    if (OnlyWithFocus && !QGuiApplication::focusWindow()) return;
    Sleep(std::chrono::milliseconds(milliseconds));
}
