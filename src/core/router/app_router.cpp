#include "core/router/app_router.h"

#include <QLayout>
#include <QVBoxLayout>

namespace orvak {

AppRouter::AppRouter(ProviderContainer &container, QWidget *host)
    : QObject(host), m_container(container), m_host(host) {
    if (!m_host->layout()) {
        auto *layout = new QVBoxLayout(m_host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
}

void AppRouter::addRoute(const QString &path, RouteBuilder builder) {
    m_routes.insert(path, std::move(builder));
}

void AppRouter::go(const QString &path) {
    const auto route = m_routes.constFind(path);
    if (route == m_routes.constEnd())
        return;
    if (m_page) {
        // The old page may be running the handler that navigates: let it finish first.
        QWidget *old = m_page;
        m_host->layout()->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    QWidget *page = (*route)(m_container, *this);
    page->setParent(m_host);
    m_host->layout()->addWidget(page);
    m_page = page;
    m_path = path;
    page->show();
    Q_EMIT pageChanged(path);
}

} // namespace orvak
