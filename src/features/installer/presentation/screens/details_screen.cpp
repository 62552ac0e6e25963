#include "features/installer/presentation/screens/details_screen.h"

#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "core/text/white_space.h"
#include "core/theme/app_theme.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/providers/run_finish.h"
#include "features/installer/presentation/widgets/orvak_icon.h"
#include "features/installer/presentation/widgets/panel_box.h"
#include "features/installer/presentation/widgets/validated_field.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvak {

namespace {

// Used for the button's size, its placement and the text margin of the key field, which must agree
// or the key would run under the button.
constexpr int eyeButtonSize = 28;
constexpr int eyeIconSize = 18;
constexpr int eyeInset = 6;

// Where the details come from: a panel-coloured box with the info icon and a note.
class InfoBox : public PanelBox {
public:
    InfoBox(const TextStyle &style, QWidget *parent = nullptr) : PanelBox(6, parent) {
        setObjectName(QStringLiteral("infoBox"));
        // Widgets added to this row are created without a parent, and the layout hands them to the
        // box, which then owns them.
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *icon = new OrvakIcon(OrvakIcons::info, QColor::fromRgba(OrvakColors::accent), 18);
        icon->setObjectName(QStringLiteral("infoIcon"));
        auto *note = new QLabel;
        note->setObjectName(QStringLiteral("infoText"));
        setStyledText(note,
                      QStringLiteral("These come from the Orvak portal under Tunnel Connections. "
                                     "Contact support if you don't have them."),
                      style);
        // Top alignment keeps the icon beside the first line when the note wraps.
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(note, 1);
    }
};

QLabel *fieldLabel(const QString &text, const QString &objectName, const TextStyle &style) {
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    applyTextStyle(label, style);
    return label;
}

// Makes an empty, hidden message row. `showMessage` fills and reveals it, and while hidden it
// takes no room in the column.
QLabel *messageLabel(const QString &objectName, const TextStyle &style) {
    auto *label = new QLabel;
    label->setObjectName(objectName);
    setStyledText(label, QString(), style);
    label->setContentsMargins(0, 4, 0, 0); // clear of the field's outline
    label->hide();
    return label;
}

// Shows one field's check result in its outline and its label. Until the user has edited the field
// the result is withheld, so the page does not open with errors.
void showMessage(ValidatedField *field, QLabel *label, const TextStyle &style, bool edited,
                 const std::optional<QString> &message) {
    const std::optional<QString> shown = edited ? message : std::nullopt;
    field->setError(shown);
    // Compares the accessible name because the label's text is styled HTML, not the plain message.
    // An unchanged message is not set again on every keystroke.
    if (label->accessibleName() != shown.value_or(QString())) {
        label->setText(styledHtml(shown.value_or(QString()), style));
        label->setAccessibleName(shown.value_or(QString()));
    }
    // The row appears and disappears with the message, so the fields below shift by its height.
    label->setVisible(shown.has_value());
}

// Longer than the checks accept, so that an over-long paste is refused with a message rather than
// cut by the field to a length that might pass; short enough to keep typing in the field quick.
constexpr int fieldLengthLimit(qsizetype accepted) {
    // A check that accepts 100 characters gives a field that takes 200, so a paste of 150 arrives
    // whole and is refused with a message.
    return int(accepted * 2);
}

} // namespace

DetailsScreen::DetailsScreen(ProviderContainer &container, AppRouter &router, QWidget *parent)
    : QWidget(parent), m_container(container), m_router(router) {
    setObjectName(QStringLiteral("detailsScreen"));
    const OrvakTheme theme = OrvakTheme::build();
    const QString example = QString::fromUtf16(examplePbxDomain);
    m_messageStyle = theme.fieldError;

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("detailsBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(new InfoBox(theme.bodySmall));
    column->addSpacing(20);

    column->addWidget(fieldLabel(QStringLiteral("PBX Domain (e.g. %1):").arg(example),
                                 QStringLiteral("domainLabel"), theme.labelLarge));
    column->addSpacing(6);
    m_domain = new ValidatedField;
    m_domain->setObjectName(QStringLiteral("domainField"));
    m_domain->setAccessibleName(QStringLiteral("PBX Domain"));
    m_domain->setPlaceholderText(example);
    m_domain->setFont(theme.bodyMedium.font);
    m_domain->setMaxLength(fieldLengthLimit(InstallConfig::maxDomainLength));
    column->addWidget(m_domain);
    m_domainMessage = messageLabel(QStringLiteral("domainMessage"), m_messageStyle);
    column->addWidget(m_domainMessage);
    column->addSpacing(16);

    column->addWidget(fieldLabel(QStringLiteral("Tunnel Auth Key:"), QStringLiteral("keyLabel"),
                                 theme.labelLarge));
    column->addSpacing(6);
    m_key = new ValidatedField;
    m_key->setObjectName(QStringLiteral("keyField"));
    m_key->setAccessibleName(QStringLiteral("Tunnel Auth Key"));
    m_key->setPlaceholderText(QStringLiteral("Paste the tunnel auth key"));
    m_key->setFont(theme.bodyMedium.font);
    m_key->setMaxLength(fieldLengthLimit(InstallConfig::maxAuthKeyLength));
    m_key->setTextMargins(0, 0, eyeButtonSize + eyeInset, 0);
    m_eye = new QToolButton(m_key);
    m_eye->setObjectName(QStringLiteral("eyeButton"));
    m_eye->setCursor(Qt::ArrowCursor);
    m_eye->setFixedSize(eyeButtonSize, eyeButtonSize);
    m_eye->setFocusPolicy(Qt::TabFocus);
    m_eye->setStyleSheet(
        QStringLiteral(
            "QToolButton { border: none; background: transparent; padding: 0; border-radius: 4px; }"
            "QToolButton:focus { border: 1px solid %1; }")
            .arg(QColor::fromRgba(OrvakColors::primary).name()));
    m_key->installEventFilter(this);
    column->addWidget(m_key);
    m_keyMessage = messageLabel(QStringLiteral("keyMessage"), m_messageStyle);
    column->addWidget(m_keyMessage);
    column->addStretch(1);

    m_back = makeSecondaryButton(QStringLiteral("&Back"));
    m_back->setObjectName(QStringLiteral("backButton"));
    m_next = makePrimaryButton(QStringLiteral("&Next"));
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_cancel = makeSecondaryButton(QStringLiteral("&Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));

    auto *scaffold =
        new WizardScaffold(QStringLiteral("PBX Connection Details"),
                           QStringLiteral("Enter the details for this office's Orvak tunnel"), body,
                           {m_back, m_next, m_cancel});
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(scaffold);

    setTabOrder(m_domain, m_key);
    setTabOrder(m_key, m_eye);
    setTabOrder(m_eye, m_back);
    setTabOrder(m_back, m_next);
    setTabOrder(m_next, m_cancel);

    // textEdited comes from the user only; textChanged from every change.
    connect(m_domain, &QLineEdit::textEdited, this, [this] { m_domainEdited = true; });
    connect(m_key, &QLineEdit::textEdited, this, [this] { m_keyEdited = true; });
    connect(m_domain, &QLineEdit::textChanged, this, &DetailsScreen::refresh);
    connect(m_key, &QLineEdit::textChanged, this, &DetailsScreen::refresh);
    connect(m_eye, &QToolButton::clicked, this, &DetailsScreen::toggleKeyVisibility);
    connect(m_next, &QAbstractButton::clicked, this, &DetailsScreen::startInstall);
    connect(m_back, &QAbstractButton::clicked, this,
            [this] { m_router.go(QStringLiteral("/welcome")); });
    connect(m_cancel, &QAbstractButton::clicked, this,
            [this] { finishRun(m_container, FailureKind::cancelled); });
    bindPageKeys(this, m_next, m_cancel);
    focusWhenShown(this, m_domain);

    showKeyVisibility();
    refresh();
    m_domain->setFocus(Qt::OtherFocusReason);
}

void DetailsScreen::refresh() {
    const auto domainMessage = InstallConfig::validateDomain(m_domain->text());
    const auto keyMessage = InstallConfig::validateAuthKey(m_key->text());
    showMessage(m_domain, m_domainMessage, m_messageStyle, m_domainEdited, domainMessage);
    showMessage(m_key, m_keyMessage, m_messageStyle, m_keyEdited, keyMessage);
    // Follows the check results, not the messages on screen. A field the user has not touched can
    // therefore hold Next disabled without an explanation under it.
    m_next->setEnabled(!domainMessage && !keyMessage);
}

void DetailsScreen::toggleKeyVisibility() {
    m_obscureKey = !m_obscureKey;
    showKeyVisibility();
}

void DetailsScreen::showKeyVisibility() {
    // Changes only how the key is drawn. The text stays the same, so no check runs again.
    m_key->setEchoMode(m_obscureKey ? QLineEdit::Password : QLineEdit::Normal);
    setButtonIcon(m_eye, m_obscureKey ? OrvakIcons::eyeOff : OrvakIcons::eye,
                  QColor::fromRgba(OrvakColors::textMuted), eyeIconSize);
    // The icon shows the present state, but the name and tooltip say what a click will do: a
    // masked key has the crossed eye and offers "Show auth key".
    const QString action =
        m_obscureKey ? QStringLiteral("Show auth key") : QStringLiteral("Hide auth key");
    m_eye->setAccessibleName(action);
    m_eye->setToolTip(action);
}

void DetailsScreen::placeEyeButton() {
    // Sits at the right edge, centred vertically. In a field 400 by 40 the button goes to x = 400
    // - 28 - 6 = 366 and y = (40 - 28) / 2 = 6.
    m_eye->move(m_key->width() - eyeButtonSize - eyeInset, (m_key->height() - eyeButtonSize) / 2);
}

bool DetailsScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_key && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeEyeButton();
    // The event is only observed. Passing it on lets the field handle its own resize and show.
    return QWidget::eventFilter(watched, event);
}

void DetailsScreen::startInstall() {
    // Repeats the button's condition, so a call that does not come from a click cannot start with
    // details that failed the checks.
    if (!m_next->isEnabled())
        return;
    // Spaces and line ends around a pasted value are removed here, while the fields keep the text
    // as entered.
    InstallConfig config(trimWhiteSpace(m_domain->text()), trimWhiteSpace(m_key->text()));
    // start runs on by itself; its task is not awaited here.
    m_container.read(installerProvider)->start(std::move(config));
    m_router.go(QStringLiteral("/progress"));
}

} // namespace orvak
