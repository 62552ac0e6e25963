/*
 * Lets one process-wide observer see each event before Qt's platform bridge does.
 */
#include "features/installer/presentation/widgets/accessibility.h"

namespace orvak {

namespace {

// A function-local static is built on first use, whatever the order of static initialisation.
std::function<void(QAccessibleEvent &)> &observer() {
    static std::function<void(QAccessibleEvent &)> instance;
    return instance;
}

} // namespace

void notifyAccessibility(QAccessibleEvent &event) {
    if (observer())
        observer()(event);
    QAccessible::updateAccessibility(&event);
}

void setAccessibilityObserver(std::function<void(QAccessibleEvent &)> observer) {
    orvak::observer() = std::move(observer);
}

} // namespace orvak
