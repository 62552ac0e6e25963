// Events for assistive technology that the wizard sends itself: alerts, changed names and states.
#pragma once

#include <QAccessible>

#include <functional>

namespace orvak {

// Hands `event` to the platform's accessibility bridge, and to the observer when one is set.
void notifyAccessibility(QAccessibleEvent &event);
// Qt drops accessibility events where no screen reader is active (always under the offscreen
// platform), so tests watch them here. Pass an empty function to stop watching.
void setAccessibilityObserver(std::function<void(QAccessibleEvent &)> observer);

} // namespace orvak
