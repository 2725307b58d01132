/*
 * Gives assistive technology its own interfaces for marked widgets through Qt's accessibility
 * factory. RowsAreCheckBoxes and IsAFrame install the factory and set a dynamic property on the
 * widget; when Qt later asks for that widget's interface, Factory reads the mark and builds the
 * matching one. The list's interface makes row interfaces on demand and finds them again by row
 * number, so it drops them when the rows are renumbered. Ticks live in the model alone: rows read
 * and write them there, and the model's change signal is what gets announced.
 */
#include "ui/qt/qtaccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

#include <unordered_map>
#include <vector>

namespace {

constexpr char CheckBoxRows[] = "tamsurinCheckBoxRows";
constexpr char Frame[] = "tamsurinFrame";

// A partly checked row counts as unticked, so Toggle ticks it.
bool Ticked(const QModelIndex& index) {
    return index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// One row: a check box named by the row's text.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    RowAccessible(QListView& list, const QModelIndex& index) : List(&list), Index(index) {}

    bool isValid() const override { return List && Index.isValid(); }
    // No QObject stands behind a row, so Qt cannot find its interface by object; ListAccessible
    // registers it and keeps the id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return List ? List->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return List ? QAccessible::queryAccessibleInterface(List) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name && isValid() ? Index.data(Qt::DisplayRole).toString()
                                                      : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        // visualRect is in viewport coordinates, while assistive technology expects screen
        // coordinates. An empty rectangle stays empty instead of becoming a point on the screen.
        const QRect row = List->visualRect(Index);
        return row.isEmpty() ? QRect()
                             : QRect(List->viewport()->mapToGlobal(row.topLeft()), row.size());
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.checkable = true;
        state.checked = Ticked(Index);
        state.selectable = true;
        state.focusable = true;
        state.selected = List->selectionModel() && List->selectionModel()->isSelected(Index);
        state.focused = List->hasFocus() && List->currentIndex() == QModelIndex(Index);
        state.disabled = !List->isEnabled();
        // A row scrolled out of view remains a child with its other states intact; offscreen is
        // merely added.
        if (!List->viewport()->rect().intersects(List->visualRect(Index))) state.offscreen = true;
        return state;
    }

    // Qt reaches the action methods through this cast. The pointer must be that of the second base
    // class, which differs from the object's own, hence the static_cast before it becomes void*.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        // What a click on the row's box does: the tick changes in the model, nothing else.
        if (name != toggleAction() || !isValid() || !List->isEnabled()) return;
        // The model's dataChanged then reaches the handler in ListAccessible, which announces the
        // new tick, so nothing is announced here.
        List->model()->setData(Index, Ticked(Index) ? Qt::Unchecked : Qt::Checked,
                               Qt::CheckStateRole);
    }

    int Row() const { return isValid() ? Index.row() : -1; }
    const QListView* View() const { return List; }

  private:
    // Assistive technology may ask about a row after it is gone. The QPointer turns null with the
    // list and the persistent index turns invalid with the row; isValid checks both.
    QPointer<QListView> List;
    QPersistentModelIndex Index;
};

// The list: its children are its rows, nothing else.
class ListAccessible : public QAccessibleWidget {
  public:
    explicit ListAccessible(QListView& list) : QAccessibleWidget(&list, QAccessible::List) {
        // The model is taken once, here, so the list must already have it.
        QAbstractItemModel* model = list.model();
        const auto forget = [this] { Forget(); };
        Connections = {
            QObject::connect(model, &QAbstractItemModel::modelReset, &list, forget),
            QObject::connect(model, &QAbstractItemModel::rowsInserted, &list, forget),
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, &list, forget),
            QObject::connect(model, &QAbstractItemModel::rowsMoved, &list, forget),
            QObject::connect(model, &QAbstractItemModel::layoutChanged, &list, forget),
            // A tick changed (a click, Space, the action, the program): said of the row, for a row
            // that assistive technology has been told of.
            QObject::connect(
                model, &QAbstractItemModel::dataChanged, &list,
                [this](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
                    // An empty role list means that any role may have changed, so it counts as a
                    // tick change too.
                    if (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole)) return;
                    // The ids are copied first because announcing can call back into child or
                    // Forget, which change Rows during the loop. A change of rows 2 to 4, with
                    // interfaces for 1, 3 and 9, tells of row 3 alone.
                    std::vector<QAccessible::Id> told;
                    for (const auto& [row, id] : Rows)
                        if (row >= top.row() && row <= bottom.row()) told.push_back(id);
                    for (const QAccessible::Id id : told) {
                        QAccessibleInterface* row = QAccessible::accessibleInterface(id);
                        if (!row) continue;
                        QAccessible::State changed;
                        // In this event a set bit names the state that changed, not its new value;
                        // the listener reads that from state().
                        changed.checked = true;
                        QAccessibleStateChangeEvent event(row, changed);
                        QAccessible::updateAccessibility(&event);
                    }
                }),
        };
    }
    ~ListAccessible() override {
        // The connections belong to the list, which can outlive this interface; left in place,
        // their lambdas would use a dead `this`.
        for (const QMetaObject::Connection& connection : Connections)
            QObject::disconnect(connection);
        Forget();
    }

    int childCount() const override {
        return View() ? View()->model()->rowCount(View()->rootIndex()) : 0;
    }

    QAccessibleInterface* child(int index) const override {
        const QListView* view = View();
        if (!view || index < 0 || index >= childCount()) return nullptr;
        if (const auto found = Rows.find(index); found != Rows.end())
            if (QAccessibleInterface* row = QAccessible::accessibleInterface(found->second))
                return row;
        auto* row =
            new RowAccessible(*const_cast<QListView*>(view),
                              view->model()->index(index, view->modelColumn(), view->rootIndex()));
        // Registering hands the interface to Qt's cache, which owns it until Forget deletes it by
        // id.
        Rows[index] = QAccessible::registerAccessibleInterface(row);
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        // A row of another list, or one whose index is no longer valid, gives -1.
        return row && row->View() == View() ? row->Row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QListView* view = View();
        if (!view) return nullptr;
        const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const QListView* view = View();
        if (!view || !view->hasFocus() || !view->currentIndex().isValid()) return nullptr;
        return child(view->currentIndex().row());
    }

  private:
    const QListView* View() const { return static_cast<const QListView*>(widget()); }

    // Rows numbered anew: the interfaces of the old numbering go.
    void Forget() {
        // Rows is emptied before the deletions, so a call back into child meanwhile cannot find an
        // id that is about to go.
        const auto rows = std::move(Rows);
        Rows.clear();
        for (const auto& entry : rows) QAccessible::deleteAccessibleInterface(entry.second);
    }

    // Keyed by the row number at creation. After an insertion at row 0, the interface under key 3
    // would follow its row to 4 and answer for the wrong child, hence Forget.
    mutable std::unordered_map<int, QAccessible::Id> Rows;
    std::vector<QMetaObject::Connection> Connections;
};

// Returning null sends Qt on to the factories installed earlier, so unmarked widgets keep their
// usual interfaces.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (auto* list = qobject_cast<QListView*>(object);
        list && list->property(CheckBoxRows).toBool())
        return new ListAccessible(*list);
    if (auto* window = qobject_cast<QWidget*>(object); window && window->property(Frame).toBool())
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

void InstallFactory() {
    // Consulted before Qt's own factory, which was installed with the QApplication.
    static const bool installed = (QAccessible::installFactory(Factory), true);
    (void)installed;
}

}  // namespace

namespace QtAccessible {

// Qt caches the interface it makes for an object, so a mark set after that changes nothing.
void RowsAreCheckBoxes(QListView& list) {
    InstallFactory();
    list.setProperty(CheckBoxRows, true);
}

void IsAFrame(QWidget& window) {
    InstallFactory();
    window.setProperty(Frame, true);
}

}  // namespace QtAccessible
