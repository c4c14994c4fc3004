#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;
class TextHolder;

// Builds the credential form block and its parts. Keeps no state: the text lives in the
// shared holders the fields are bound to, so any instance builds the same thing.
// formComponents, Form, boxdecp, Button and CredentialBlock keep the product's established
// names on purpose.
class formComponents {
public:
    // One field bound to controller, labelled label, with hint as its placeholder; masked
    // fields show bullets and let nothing be cut or copied out.
    QWidget* Form(TextHolder& controller, const QString& hint, const QString& label, bool masked) const;
    // The grey rounded panel behind a field.
    QWidget* boxdecp() const;
    // "Submit", named "submit": each press runs onSubmit, which does not wait. A screen whose
    // submission is still running binds its RunGate to it, so that it looks busy meanwhile.
    QPushButton* Button(std::function<void()> onSubmit) const;
    // The title, the four credential fields and Submit, centred both ways in the space given.
    // Enter in a field runs onSubmit too.
    QWidget* CredentialBlock(int titleSize, std::function<void()> onSubmit) const;

    static constexpr int panelWidth = 300;
    static constexpr int fieldGap = 14;
    static constexpr int titleGap = 28;
};

// The entry of a credential field. Its context menu offers Cut, Copy, Paste and Select All;
// masked, only Paste and Select All, and it lets no text be cut or copied out, by menu or by
// key.
class CredentialLineEdit : public QLineEdit {
    Q_OBJECT
public:
    CredentialLineEdit(bool masked, QWidget* parent = nullptr);

signals:
    void focusChanged(bool focused);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_masked;
};

// A borderless one-line field with a label that lies inside it while it is empty and
// unfocused and floats above the text otherwise. Two-way bound to a shared holder.
class CredentialField : public QWidget {
    Q_OBJECT
public:
    CredentialField(TextHolder& holder, const QString& hint, const QString& label, bool masked,
                    QWidget* parent = nullptr);

    CredentialLineEdit* lineEdit() const { return m_edit; }
    QString label() const;
    QString hint() const { return m_hint; }
    bool isLabelFloating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void pullFromHolder();
    void pushToHolder();
    void updateState();
    void placeLabel();

    TextHolder& m_holder;
    QString m_hint;
    CredentialLineEdit* m_edit;
    QLabel* m_label;
    QVariantAnimation* m_float;
    qreal m_progress = 0;
    bool m_syncing = false;
};
