// The wizard's page frame: header band, body over the backdrop, footer bar of action buttons; and
// the keyboard bindings every page shares.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace orvak {

class OrvakBackdrop;

// The distance of every page's content from the window's sides; the footer buttons end there too.
inline constexpr int pageMargin = 24;

// The bar of action buttons along the bottom of every page: buttons at the right end, in order.
class FooterBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 60;
    static constexpr int buttonGap = 12;
    static constexpr int sideMargin = pageMargin;

    // The buttons are reparented into the bar.
    explicit FooterBar(const QList<QAbstractButton *> &actions, QWidget *parent = nullptr);

    const QList<QAbstractButton *> &actions() const { return m_actions; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QAbstractButton *> m_actions;
};

// The frame of the inner steps: a header band with title and subtitle, the step's body over the
// backdrop with a margin, and a footer bar with the step's buttons.
class WizardScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 64;
    static constexpr int stripWidth = 72;
    static constexpr int bodyMargin = pageMargin;

    WizardScaffold(const QString &title, const QString &subtitle, QWidget *body,
                   const QList<QAbstractButton *> &actions, QWidget *parent = nullptr);

    QWidget *header() const { return m_header; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *body() const { return m_body; }
    OrvakBackdrop *backdrop() const { return m_backdrop; }
    FooterBar *footer() const { return m_footer; }

private:
    QWidget *m_header;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_body;
    OrvakBackdrop *m_backdrop;
    FooterBar *m_footer;
};

// Enter/Return clicks `primary` while it is enabled and visible (or the page's button that has the
// keyboard focus, as Windows does); Esc clicks `cancel` while it is enabled. Either may be null.
// The bindings live as long as `page` and only while its window is active.
void bindPageKeys(QWidget *page, QAbstractButton *primary, QAbstractButton *cancel);

// Each time `page` is shown, the keyboard focus goes to `control`, so that a screen reader
// announces the new page by its natural control.
void focusWhenShown(QWidget *page, QWidget *control);

// The frame of the pages without a header band (welcome, finish): `content` over the backdrop,
// filling all the height above a footer bar with `actions`.
void layOutBackdropPage(QWidget *page, QWidget *content, const QList<QAbstractButton *> &actions);

} // namespace orvak
