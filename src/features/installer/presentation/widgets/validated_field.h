// ValidatedField: a single-line text field that shows a validation error in its outline and
// tells assistive technology about it (description and invalid state).
#pragma once

#include <QLineEdit>

#include <optional>

namespace orvak {

class ValidatedField : public QLineEdit {
    Q_OBJECT
public:
    explicit ValidatedField(QWidget *parent = nullptr);

    // Shows `message` as the field's error, or clears it when absent.
    void setError(const std::optional<QString> &message);
    bool hasError() const { return m_hasError; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_hasError = false;
};

} // namespace orvak
