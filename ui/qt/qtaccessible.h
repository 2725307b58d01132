#pragma once
// What assistive technology (AT-SPI on Linux) is told about the tick-box list. Qt's own rows are
// plain list items: an unticked one reads like a row that cannot be ticked, and their one action,
// Toggle, selects the row and leaves its tick as it was. Here each row is a check box whose state
// carries its tick, and Toggle ticks and unticks it as a click on its box does (the change lands in
// the list's model, which the close writes back).

class QListView;
class QWidget;

namespace QtAccessible {

// Makes `list`'s rows check boxes for assistive technology, whose items are ticked through
// Qt::CheckStateRole. Call it before anything tells assistive technology of the list (a name, a
// showing), which makes Qt's own interface for it; the QApplication must exist.
void RowsAreCheckBoxes(QListView& list);

// Makes the top-level `window` a frame, as desktops and screen readers know an application's
// window (Qt makes a plain QWidget a filler, whose title a screen reader does not announce). Call
// it first thing, as RowsAreCheckBoxes.
void IsAFrame(QWidget& window);

}  // namespace QtAccessible
