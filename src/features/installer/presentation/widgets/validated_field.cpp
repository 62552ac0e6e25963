/*
 * A line edit whose error state reaches both its outline and assistive technology. setError
 * updates the styling and the description, then announces the change of state; a reader that asks
 * for details gets them from FieldAccessible, which holds no data of its own and reads the field
 * at each call. The first field constructed installs the factory that creates this interface. Text
 * handed to a reader goes through shownText, so a masked field gives out what it displays instead
 * of its content.
 */
#include "features/installer/presentation/widgets/validated_field.h"

#include "core/theme/app_theme.h"
#include "features/installer/presentation/widgets/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>

namespace orvak {

namespace {

// The invalid-entry state came to QAccessible::State in a later Qt than some builds use; where it
// is missing the error reaches assistive technology through the description alone.
template <typename State>
auto setInvalidEntry(State &state, bool value, int) -> decltype(void(state.invalidEntry = value)) {
    state.invalidEntry = value;
}
// Fallback chosen by overload resolution: callers pass 0, an int, so the version above wins when
// it compiles; if State has no invalidEntry that version drops out and 0 converts to long here.
template <typename State> void setInvalidEntry(State &, bool, long) {}

// The field as assistive technology sees it: an editable text like any line edit, marked invalid
// while it shows an error. Qt's own line-edit interface is private, so the text parts are here.
class FieldAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit FieldAccessible(ValidatedField *field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    ValidatedField *field() const { return static_cast<ValidatedField *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override {
        // Each interface is a separate base with its own address inside the object, so the cast
        // has to come before the conversion to a void pointer.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !field()->isReadOnly();
        state.readOnly = field()->isReadOnly();
        state.selectableText = true;
        state.passwordEdit = field()->echoMode() != QLineEdit::Normal;
        setInvalidEntry(state, field()->hasError(), 0);
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return shownText();
        return QAccessibleWidget::text(kind);
    }

    void setText(QAccessible::Text kind, const QString &text) override {
        if (kind == QAccessible::Value && !field()->isReadOnly())
            field()->setText(text);
        else
            QAccessibleWidget::setText(kind, text);
    }

    // QAccessibleTextInterface
    void selection(int index, int *start, int *end) const override {
        *start = *end = 0;
        if (index != 0 || !field()->hasSelectedText())
            return;
        *start = field()->selectionStart();
        *end = field()->selectionEnd();
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0)
            field()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        // QLineEdit wants a length, not an end: 2 to 5 selects 3 characters.
        if (index == 0)
            field()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        const QString shown = shownText();
        // The end is exclusive: 1 to 4 of "abcde" gives "bcd", and a range outside the shown text
        // gives a null string.
        if (start < 0 || end > shown.size() || start > end)
            return QString();
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return int(shownText().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &point) const override {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override {
        *start = *end = offset;
        return QString();
    }

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override {
        // Checked against the real text, not the shown one. Deleting and inserting come here too,
        // as an empty replacement and an empty range; replacing 1 to 3 of "abcd" with "X" gives
        // "aXd".
        if (field()->isReadOnly() || start < 0 || start > end || end > field()->text().size())
            return;
        // setText also clears the selection and undo history and puts the cursor at the end.
        field()->setText(QString(field()->text()).replace(start, end - start, text));
    }

private:
    // A masked key is read out as its mask characters, never as the key.
    QString shownText() const {
        return field()->echoMode() == QLineEdit::Normal ? field()->text() : field()->displayText();
    }
};

QAccessibleInterface *fieldAccessibleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String(ValidatedField::staticMetaObject.className()))
        if (auto *field = qobject_cast<ValidatedField *>(object))
            return new FieldAccessible(field);
    return nullptr;
}

} // namespace

ValidatedField::ValidatedField(QWidget *parent) : QLineEdit(parent) {
    // A static local is initialised once, so the factory is installed a single time however many
    // fields are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(fieldAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setStyleSheet(controlStyleSheet());
}

void ValidatedField::keyPressEvent(QKeyEvent *event) {
    // Alt with a letter is a mnemonic, never text: some platforms would type the letter into the
    // field when no enabled button takes it. AltGr arrives as Ctrl+Alt on Windows and still types.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers.testFlag(Qt::AltModifier) && !modifiers.testFlag(Qt::ControlModifier) &&
        !event->text().isEmpty()) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ValidatedField::setError(const std::optional<QString> &message) {
    const bool hasError = message.has_value();
    // Done on every call, since the message may change while the error stays; only the event below
    // is limited to a real change of state.
    setFieldError(this, hasError);
    setAccessibleDescription(message.value_or(QString()));
    if (hasError == m_hasError)
        return;
    // Stored before the event goes out, because a listener may ask for state(), which reads
    // hasError().
    m_hasError = hasError;
    QAccessible::State changed;
    // The event names the flags that changed, not their new values, so this is true for a cleared
    // error as well.
    setInvalidEntry(changed, true, 0);
    QAccessibleStateChangeEvent stateEvent(this, changed);
    notifyAccessibility(stateEvent);
}

} // namespace orvak
