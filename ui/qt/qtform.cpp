#include "ui/qt/qtform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QShortcutEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>

#include <array>
#include <optional>

#include "app/centring.h"
#include "ui/qt/qtaccessible.h"
#include "ui/qt/qtapplication.h"
#include "ui/qt/qttext.h"
#include "ui/qt/qtx11.h"

namespace {

// The characters that end a block when Qt takes a text in (QTextCursor::insertText): CR LF as one,
// then LF, CR, the paragraph separator and the two frame marks. A block remembers which of them
// came before it: in its user state where the text was set (cheap for a text of megabytes), in a
// property of its block format where it was pasted (the format is what undo and redo restore). A
// block the user made by typing Enter has neither: CR LF.
constexpr std::array<std::u16string_view, 6> Breaks = {u"\r\n",   u"\n",     u"\r",
                                                       u"\u2029", u"\uFDD0", u"\uFDD1"};
constexpr int BreakProperty = QTextFormat::UserProperty + 1;

// The break before `block`, as an index into Breaks.
size_t BreakBefore(const QTextBlock& block) {
    int kind = block.userState();
    if (kind < 0) {
        const QVariant pasted = block.blockFormat().property(BreakProperty);
        kind = pasted.isValid() ? pasted.toInt() : 0;
    }
    return kind >= 0 && kind < static_cast<int>(Breaks.size()) ? static_cast<size_t>(kind) : 0;
}

// The break at `at`, as an index into Breaks, or -1.
int BreakAt(const std::u16string& text, size_t at) {
    if (text.compare(at, 2, Breaks[0]) == 0) return 0;
    for (size_t i = 1; i < Breaks.size(); ++i)
        if (text[at] == Breaks[i][0]) return static_cast<int>(i);
    return -1;
}

// Qt's own text for the tick-box rows keeps NULs: a QString is counted, not terminated.
QListWidgetItem* NewRow(const std::u16string& text) {
    auto* row = new QListWidgetItem(ToQString(text));
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Unchecked);
    return row;
}

void SetOwnSize(QWidget& widget, int points) {
    QFont font = widget.font();
    font.setPointSize(points);
    // The control keeps this whole font from now on instead of following the form's.
    font.setResolveMask(QFont::AllPropertiesResolved);
    widget.setFont(font);
}

}  // namespace

// ---- QtMemo

QtMemo::QtMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("MemoClip"));
    // What a screen reader says of the box, as on Windows.
    setAccessibleName(QString::fromUtf16(FormTexts::MemoName));
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

std::u16string QtMemo::Text() const {
    std::u16string text;
    const QTextDocument* document = this->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) text += Breaks[BreakBefore(block)];
        text += FromQString(block.text());
    }
    return text;
}

void QtMemo::SetText(const std::u16string& text) {
    if (text == Text()) return;
    {
        const QSignalBlocker quiet(this);
        setPlainText(ToQString(text));
        QTextBlock block = document()->begin();
        for (size_t at = 0; at < text.size() && block.isValid(); ++at) {
            const int kind = BreakAt(text, at);
            if (kind < 0) continue;
            if (kind == 0) ++at;
            block = block.next();
            if (block.isValid()) block.setUserState(kind);
        }
    }
    if (OnChange) OnChange();
}

void QtMemo::SetFontSize(int points) { SetOwnSize(*this, points); }

void QtMemo::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Alt with a letter is an access key, never typing: with the button disabled, Alt+S must not
    // put an "s" into the text (Qt would). AltGr arrives without the Alt modifier and still types.
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
        !event->text().isEmpty()) {
        event->ignore();
        return;
    }
    // Shift+Enter and Ctrl+Enter break the line as Enter does (Qt would put U+2028 in for the one
    // and nothing for the other): every typed break is CR LF.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier))) {
        QKeyEvent plain(event->type(), event->key(), modifiers & Qt::KeypadModifier,
                        QStringLiteral("\r"), event->isAutoRepeat(),
                        static_cast<quint16>(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        // The new block took the format of the one it was split from, a pasted break with it; a
        // typed break is CR LF. Joined to the same edit, so one undo takes both back.
        QTextCursor cursor = textCursor();
        if (cursor.blockFormat().hasProperty(BreakProperty)) {
            QTextBlockFormat format = cursor.blockFormat();
            format.clearProperty(BreakProperty);
            cursor.joinPreviousEditBlock();
            cursor.setBlockFormat(format);
            cursor.endEditBlock();
        }
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void QtMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    InsertKeepingBreaks(FromQString(source->text()));
    ensureCursorVisible();
}

void QtMemo::InsertKeepingBreaks(const std::u16string& text) {
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    size_t start = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const int kind = BreakAt(text, at);
        if (kind < 0) continue;
        cursor.insertText(ToQString(text.substr(start, at - start)));
        // The new block is the line after the break: it remembers which break came before it.
        QTextBlockFormat format = cursor.blockFormat();
        format.setProperty(BreakProperty, kind);
        cursor.insertBlock(format);
        if (kind == 0) ++at;
        start = at + 1;
    }
    cursor.insertText(ToQString(text.substr(start)));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

// ---- QtTickList

QtTickList::QtTickList(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("ListBoxSearch"));
    // Before anything that tells assistive technology of the list, which makes its interface.
    QtAccessible::RowsAreCheckBoxes(*this);
    setAccessibleName(QString::fromUtf16(FormTexts::ListName));
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
}

std::u16string QtTickList::Text(int index) const { return FromQString(item(index)->text()); }

void QtTickList::SetText(int index, const std::u16string& text) {
    item(index)->setText(ToQString(text));
}

bool QtTickList::Ticked(int index) const { return item(index)->checkState() == Qt::Checked; }

void QtTickList::SetTicked(int index, bool ticked) {
    item(index)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void QtTickList::ReplaceAll(const std::vector<std::u16string>& texts) {
    setUpdatesEnabled(false);
    clear();
    for (const std::u16string& text : texts) addItem(NewRow(text));
    setUpdatesEnabled(true);
}

void QtTickList::SetFontSize(int points) { SetOwnSize(*this, points); }

// ---- QtButton

QtButton::QtButton(QWidget* parent)
    : QPushButton(QString::fromUtf16(FormTexts::ButtonCaption), parent) {
    setObjectName(QStringLiteral("BtnExecute"));
    // Neither default nor cancel button: Enter in the text box is a line break.
    setAutoDefault(false);
    setDefault(false);
}

void QtButton::SetFontSize(int points) { SetOwnSize(*this, points); }

bool QtButton::event(QEvent* event) {
    // Qt's access key animates a press and clicks 100 ms later. A close in that time (Alt+S, then
    // Alt+F4 at once) would end the program first and open nothing; and every search by keyboard
    // would wait. The only shortcut a button has is its access key.
    if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        if (isEnabled()) click();
        return true;
    }
    return QPushButton::event(event);
}

void QtButton::keyPressEvent(QKeyEvent* event) {
    // A focused push button takes Enter as a press, as on Windows; Qt does so only for default
    // buttons of dialogs.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// ---- QtForm

QtForm::QtForm(QtApplication& application) : QWidget(nullptr), Application(application) {
    setObjectName(QStringLiteral("MainForm"));
    QtAccessible::IsAFrame(*this);
    setWindowTitle(QString::fromUtf16(FormTexts::Title));
    // A fixed single border with the system menu, minimise and close, and no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);

    // Pixmaps rather than files: QIcon::addFile would first look for an icon-engine plugin for
    // the file's suffix, a directory scan at every start. The window manager gets every size at
    // once anyway (_NET_WM_ICON), so nothing is decoded that would not be.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap(QStringLiteral(":/icon/tamsurin-%1.png").arg(size), "PNG"));
    setWindowIcon(icon);

    // Created in the order of the description: button, text box, list.
    Button = new QtButton(this);
    Memo = new QtMemo(this);
    List = new QtTickList(this);
    const int memoHeight = ClientHeight - ListHeight - ButtonHeight;
    Memo->setGeometry(0, 0, ClientWidth, memoHeight);
    List->setGeometry(0, memoHeight, ClientWidth, ListHeight);
    Button->setGeometry(0, memoHeight + ListHeight, ClientWidth, ButtonHeight);
    // Typing and pasting raise the change event here (SetText raises its own, with signals
    // blocked); each event runs under the application's dispatch, which catches failures.
    connect(Memo, &QPlainTextEdit::textChanged, this, [this] {
        if (Memo->OnChange) Application.Dispatch(Memo->OnChange);
    });
    connect(Button, &QPushButton::clicked, this, [this] {
        if (Button->OnClick) Application.Dispatch(Button->OnClick);
    });
    setTabOrder(Memo, Button);
    setTabOrder(Button, List);
    Memo->setFocus(Qt::OtherFocusReason);
}

void QtForm::SetFontFace(const std::u16string& face) {
    QFont font = this->font();
    font.setFamily(ToQString(face));
    setFont(font);
}

void QtForm::AskForTheFrame() {
    // The window manager answers while the list is read and the window filled.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    winId();
    FrameAsked = QtX11::RequestFrameExtents(*windowHandle());
    // GNOME ties the window to its desktop entry by WM_CLASS; KDE Plasma by this property.
    QtX11::SetDesktopFileName(*windowHandle(), QGuiApplication::desktopFileName());
}

QPoint QtForm::CentredIn(const QRect& area, const QSize& outer) {
    return {CentredStart(area.left(), area.width(), outer.width()),
            CentredStart(area.top(), area.height(), outer.height())};
}

void QtForm::PlaceCentred() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // Centred by the outer frame, as Windows centres it: the client area and the frame the window
    // manager will put around it, which it tells before the window is mapped where it can.
    QMargins frame;
    if (FrameAsked) {
        if (const std::optional<QMargins> extents = QtX11::FrameExtents(*windowHandle())) {
            const qreal ratio = windowHandle()->devicePixelRatio();
            frame = QMargins(qRound(extents->left() / ratio), qRound(extents->top() / ratio),
                             qRound(extents->right() / ratio), qRound(extents->bottom() / ratio));
        }
    }
    const QPoint at = CentredIn(area, size().grownBy(frame));
    move(at.x() + frame.left(), at.y() + frame.top());
}

void QtForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Window managers on X keep a fixed-size window from maximising, but Qt's own title bar on a
    // Wayland desktop without server-side decorations (GNOME) draws a maximise button whatever the
    // window's flags, and the compositor then maximises the window it cannot grow, moving it to
    // the top-left corner. The window asks back for the normal state, and the compositor puts it
    // where it was.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
}

void QtForm::closeEvent(QCloseEvent* event) {
    // The window never closes itself: the close request decides, and at most posts a quit request.
    event->ignore();
    RequestClose();
}

void QtForm::RequestClose() {
    if (OnCloseRequest) Application.Dispatch(OnCloseRequest);
}

bool QtForm::event(QEvent* event) {
    // The window manager's close comes to the native window first. Qt's widget layer takes a
    // second one that comes while the first is still being handled (its save waiting for the
    // list's lock) as accepted, and destroys the native window under the close: the process would
    // go on without a window. Every such close is the program's close request instead.
    if (event->type() == QEvent::WinIdChange && windowHandle()) {
        windowHandle()->removeEventFilter(this);
        windowHandle()->installEventFilter(this);
    }
    return QWidget::event(event);
}

bool QtForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched == windowHandle()) {
        event->ignore();
        RequestClose();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void QtForm::ShowSaving(bool saving) {
    setWindowTitle(QString::fromUtf16(saving ? FormTexts::SavingTitle : FormTexts::Title));
}
