// Path-based navigation that owns exactly one page: going to a path replaces the page, and the
// old page goes with all its local state.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace orvak {

class ProviderContainer;
class AppRouter;

// Builds the page for one route; the router parents it into its host widget.
using RouteBuilder = std::function<QWidget *(ProviderContainer &, AppRouter &)>;

class AppRouter : public QObject {
    Q_OBJECT
public:
    AppRouter(ProviderContainer &container, QWidget *host);

    void addRoute(const QString &path, RouteBuilder builder);
    // The route the router starts with: "/" means the start location.
    const QString &startLocation() const { return m_startLocation; }

    // Shows the route's page in place of the current one; the old page is deleted later in the
    // event loop (it may be the caller). An unknown path changes nothing.
    void go(const QString &path);

    QWidget *currentPage() const { return m_page; }
    const QString &currentPath() const { return m_path; }
    ProviderContainer &container() const { return m_container; }

Q_SIGNALS:
    void pageChanged(const QString &path);

private:
    ProviderContainer &m_container;
    QWidget *m_host;
    QHash<QString, RouteBuilder> m_routes;
    QString m_startLocation = QStringLiteral("/");
    QPointer<QWidget> m_page;
    QString m_path;
};

} // namespace orvak
