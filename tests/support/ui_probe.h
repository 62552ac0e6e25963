// For looks and accessibility checks of screens: ink found in a grabbed widget, the accessibility
// events the wizard sends, and the accessible tree below a widget.
#pragma once

#include "features/installer/presentation/widgets/accessibility.h"

#include <QAccessible>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cmath>
#include <functional>
#include <optional>

namespace orvak::testing {

// The bounding box of the pixels in `area` of `image` that differ from the background colour (the
// pixel at the area's top-left corner, unless given) by more than `tolerance` in any channel.
inline QRect inkBounds(const QImage &image, QRect area = QRect(),
                       std::optional<QRgb> background = {}, int tolerance = 40) {
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    if (area.isNull())
        area = img.rect();
    area &= img.rect();
    const QRgb base = background.value_or(img.pixel(area.topLeft()));
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - qRed(base)) > tolerance ||
                std::abs(qGreen(p) - qGreen(base)) > tolerance ||
                std::abs(qBlue(p) - qBlue(base)) > tolerance)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

// One accessibility event as sent: its type and what its object told assistive technology then.
struct SeenEvent {
    QAccessible::Event type;
    QPointer<QObject> object;
    QString name;
    QString description;
    QAccessible::State changedStates;
};

// Records the events the wizard sends while it lives.
class AccessibilityRecorder {
public:
    AccessibilityRecorder() {
        setAccessibilityObserver([this](QAccessibleEvent &event) {
            SeenEvent seen{event.type(), event.object(), {}, {}, {}};
            if (QAccessibleInterface *iface = event.accessibleInterface()) {
                seen.name = iface->text(QAccessible::Name);
                seen.description = iface->text(QAccessible::Description);
            }
            if (event.type() == QAccessible::StateChanged)
                seen.changedStates =
                    static_cast<QAccessibleStateChangeEvent &>(event).changedStates();
            events.append(seen);
        });
    }
    ~AccessibilityRecorder() { setAccessibilityObserver({}); }
    AccessibilityRecorder(const AccessibilityRecorder &) = delete;
    AccessibilityRecorder &operator=(const AccessibilityRecorder &) = delete;

    QList<SeenEvent> of(QAccessible::Event type) const {
        QList<SeenEvent> found;
        for (const SeenEvent &event : events)
            if (event.type == type)
                found.append(event);
        return found;
    }

    QList<SeenEvent> events;
};

// The invalid-entry state where this Qt has it; nothing where it does not.
template <typename State> std::optional<bool> invalidEntryOf(const State &state) {
    if constexpr (requires { state.invalidEntry; })
        return bool(state.invalidEntry);
    else
        return std::nullopt;
}

// Every text that assistive technology can reach below `root`: names, descriptions and values.
inline QStringList accessibleTexts(QWidget *root) {
    QStringList texts;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *iface) {
        if (!iface || iface->state().invisible)
            return;
        for (const auto kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
            if (const QString text = iface->text(kind); !text.isEmpty())
                texts.append(text);
        if (QAccessibleTextInterface *text = iface->textInterface())
            texts.append(text->text(0, text->characterCount()));
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return texts;
}

} // namespace orvak::testing
